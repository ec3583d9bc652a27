// The ZIP reader of the scanner base library over an archive made of the input: the
// entries are listed and every stream is read to its end.  A stream never gives more
// than its entry's size.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "scanner/base/ZipFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = zorfuzz::TempDir("zipentries") + "/archive.zip";
  if (!zorfuzz::WriteFile(path, data, size)) return 0;
  ZipFile zip(String(path.c_str()));
  PlainArray<ZipEntry*> entries;
  ZipFile::readArchive(String(path.c_str()), entries);
  for (int i = 0; i < entries.length(); ++i) {
    const ZipEntry* e = zip.getEntry(entries[i]->name);
    InputStream* in = zip.getEntryStream(e);
    if (!in) continue;
    char buf[4096];
    uint64_t total = 0;
    int n;
    while ((n = in->read(buf, sizeof buf)) > 0) {
      total += (uint64_t)n;
      if (total > e->size) __builtin_trap();
    }
    in->read();
    delete in;
  }
  ZipFile::clearEntries(entries);
  ZipFile::isValid(String(path.c_str()));
  return 0;
}
