// Feeds arbitrary node replication table files to the table: look-ups, a store and its
// read-back, and the text dump.  Byte 0 chooses the file: 0 the rest of the input is the
// file; 1 a table the harness made (three records) with the rest as patches, each three
// bytes: a big-endian offset into the file and a byte XORed there.
//
// Properties: a date stored is read back (it or a later one); the dump prints no name
// longer than its record field holds.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ba/db/nrtable.h"
#include "common/ut/base/byteorder.h"
#include "fuzz/fuzz_util.h"

namespace {

nrOptionValues gOpt;

int options(nrOptionValues* out) {
  *out = gOpt;
  return 0;
}

nfDate date(int year, int month, int day) {
  nfDate d = {};
  SetTwo(d.year, static_cast<unsigned short>(year));
  d.mon = static_cast<unsigned char>(month);
  d.day = static_cast<unsigned char>(day);
  d.hour = 12;
  return d;
}

const char* const kFs[] = {"/home", "/data", "/"};

// Every name line of the dump fits its field (server 64, node 66, file space 1,031).
void checkDump(const std::string& path) {
  const std::string text = zorfuzz::ReadFile(path);
  static const struct {
    const char* label;
    size_t max;
  } kFields[] = {{"server    : ", 64}, {"node      : ", 66}, {"file space: ", 1031}};
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    for (const auto& f : kFields)
      if (text.compare(at, strlen(f.label), f.label) == 0 && end - at - strlen(f.label) > f.max) __builtin_trap();
    at = end + 1;
  }
}

// A table of three records, made once.
const std::string& made(const std::string& file) {
  static const std::string bytes = [&] {
    for (int i = 0; i < 3; i++) {
      nfDate d = date(2024, i + 1, 10);
      NodeReplicationTable::setLastStoreDate(NR_BACKUP_DATA << i, kFs[i], "SERVER1", "NODEA", &d);
    }
    NodeReplicationTable::releaseInstance();
    return zorfuzz::ReadFile(file);
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static const std::string dir = [] {
    std::string d = zorfuzz::TempDir("nrtable");
    std::snprintf(gOpt.path, sizeof gOpt.path, "%s/nr", d.c_str());
    nrSetOptionSource(options);
    return d;
  }();
  const std::string file = std::string(gOpt.path) + "/kvtnrtable.DB", dump = dir + "/dump.txt";
  std::string bytes;
  if (data[0] & 1) {
    zorfuzz::EmptyDir(dir);
    bytes = made(file);
    for (size_t i = 1; i + 3 <= size && !bytes.empty(); i += 3)
      bytes[GetTwo(data + i) % bytes.size()] ^= static_cast<char>(data[i + 2]);
  } else {
    bytes.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  }
  zorfuzz::EmptyDir(dir);
  mkdir(gOpt.path, 0700);
  if (!zorfuzz::WriteFile(file, bytes.data(), bytes.size())) return 0;
  nfDate d;
  for (int i = 0; i < 3; i++) NodeReplicationTable::getLastStoreDate(NR_BACKUP_DATA << i, "SERVER1", "NODEA", kFs[i], &d);
  if (NodeReplicationTable::dump(dump.c_str()) == 0) checkDump(dump);
  const nfDate when = date(2030, 6, 1);
  if (NodeReplicationTable::setLastStoreDate(NR_ARCHIVE_DATA, "/data", "SERVER1", "NODEA", &when)) {
    nfDate back;
    if (!NodeReplicationTable::getLastStoreDate(NR_ARCHIVE_DATA, "SERVER1", "NODEA", "/data", &back) ||
        dateCmp(&back, &when) < 0)
      __builtin_trap();
  }
  NodeReplicationTable::dump(dump.c_str());
  NodeReplicationTable::releaseInstance();
  return 0;
}
