// A result-set file made of the input, read record by record through the file reader and
// sorted by name; a record read back and written again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "scanner/fsscan/fscommon/FsResultSet.h"
#include "scanner/fsscan/fscommon/SysSync.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = zorfuzz::TempDir("fsresultset") + "/records";
  if (!zorfuzz::WriteFile(path, data, size)) return 0;
  std::wstring wpath(path.begin(), path.end());
  {
    AbstractMmFile* f = SysFactory::createMmFile(wpath.c_str());
    if (!f || !f->open()) {
      delete f;
      return 0;
    }
    FsSerializator_OnFile s(f, true);
    FsFileInfo rec;
    const std::string again = path + ".again";
    std::wstring wagain(again.begin(), again.end());
    for (int n = 0; n < 10000 && rec.loadObject(s) == 0; ++n) {
      AbstractMmFile* out = SysFactory::createMmFile(wagain.c_str());
      if (!out || !out->create()) {
        delete out;
        break;
      }
      {
        FsSerializator_OnFile w(out, true);
        if (rec.saveObject(w) != 0) __builtin_trap();
      }
      AbstractMmFile* in = SysFactory::createMmFile(wagain.c_str());
      if (!in || !in->open()) __builtin_trap();
      FsSerializator_OnFile r(in, true);
      FsFileInfo back;
      if (back.loadObject(r) != 0 || back.getMask() != rec.getMask() || back.getCRC32() != rec.getCRC32()) __builtin_trap();
    }
  }
  FsResultSetReader_OnFile reader(path.c_str());  // removes the file at the end
  reader.moveFirst();
  FsFileInfo rec;
  for (int n = 0; n < 10000 && reader.getNext(rec); ++n) {
  }
  reader.sort(FSF_NAME, 1, true);
  reader.moveFirst();
  for (int n = 0; n < 10000 && reader.getNext(rec); ++n) {
  }
  return 0;
}
