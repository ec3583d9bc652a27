// A record table opened over files made of the input and walked record by record: the
// first byte picks compression, the next two 16-bit little-endian numbers the lengths of
// the data file and of the position file, the rest is the index list file.  Every record
// read stays inside the data, and a walk ends.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_util.h"
#include "scanner/fsscan/fscommon/FsTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const bool compressed = data[0] & 1;
  size_t dat = data[1] | (data[2] << 8), pxx = data[3] | (data[4] << 8);
  data += 5;
  size -= 5;
  if (dat > size) dat = size;
  if (pxx > size - dat) pxx = size - dat;
  const std::string dir = zorfuzz::TempDir("fstable");
  static bool once = [&] { return LinuxSharedMutex::setStorePath(dir.c_str()); }();
  (void)once;
  if (!zorfuzz::WriteFile(dir + "/t.dat", data, dat) || !zorfuzz::WriteFile(dir + "/t.pxx", data + dat, pxx) ||
      !zorfuzz::WriteFile(dir + "/t_idx.dat", data + dat + pxx, size - dat - pxx))
    return 0;
  std::wstring wdir(dir.begin(), dir.end());
  FS_Table t(L"t", wdir.c_str(), compressed);
  if (!t.open()) return 0;
  Fields rec = t.fields();
  uint32_t id, steps = 0;
  for (bool more = t.moveFirst(&id); more && steps < 100000; more = t.moveNext(&id), ++steps) t.read(id, rec);
  uint32_t last, pos;
  if (t.moveLast(&last, &pos)) t.movePrevious(&last);
  uint32_t n;
  t.count(0, &n);
  for (size_t i = 0; i < rec.count(); ++i) {
    Index* idx = t.searchHashIndexForFieldName(rec.at(i)->getName(), false);
    uint32_t next;
    std::wstring key;
    if (!idx || !FS_Table::keyText(*rec.at(i), key)) continue;
    uint32_t hops = 0;
    for (bool m = t.hashIndex_moveFirst(idx, key.c_str(), &id, &next); m; m = t.hashIndex_moveNext(idx, &id, &next))
      if (++hops > 100000) __builtin_trap();  // a chain always ends
  }
  t.close();
  return 0;
}
