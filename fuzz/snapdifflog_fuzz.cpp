// Feeds arbitrary change-log files of the snapshot-difference incremental to the check
// that decides whether a log can be used, and a usable one to the walk that the run
// reads its records through.  Byte 0 chooses the file: bit 0 clear, the rest of the
// input is the file; set, a log the harness made (five records) with the rest as
// patches, each three bytes: a big-endian offset into the file and a byte XORed there.
//
// Properties: the check answers 0, -1 or one of 691-697; the made log unpatched walks
// exactly its five records, each the one stored under its name; every walked name is
// one terminated string no longer than the log's key.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "common/ba/db/snapdiffdb.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "fuzz/fuzz_util.h"

namespace {

constexpr uint16_t kKey = 1100;

struct Made {
  const char* name;
  uint32_t type;
  uint8_t kind;
};
const Made kMade[] = {{"/fs/a.txt", SNAPDIFF_MODIFY, SNAPDIFF_FILE},
                      {"/fs/d2", SNAPDIFF_DELETE, SNAPDIFF_DIR},
                      {"/fs/d2/f3", SNAPDIFF_DELETE, SNAPDIFF_FILE},
                      {"/fs/new", SNAPDIFF_CREATE, SNAPDIFF_DIR},
                      {"/fs/\xc3\xbc", SNAPDIFF_CREATE, SNAPDIFF_FILE}};

struct Walk {
  std::map<std::string, snapdiffChangeRec> seen;
};

int take(void* key, void* record, void* data) {
  const char* k = static_cast<const char*>(key);
  if (!k || !record) __builtin_trap();
  if (strnlen(k, kKey + 1) > kKey) __builtin_trap();
  // What the run reads of a record: its name split at the last delimiter and its fields.
  snapdiffChangeRec r;
  memcpy(&r, record, sizeof r);
  const std::string name = k;
  const size_t at = name.rfind('/');
  const std::string hl = at == std::string::npos ? "" : name.substr(0, at);
  const std::string ll = at == std::string::npos ? name : name.substr(at);
  if (hl + ll != name) __builtin_trap();
  static_cast<Walk*>(data)->seen[name] = r;
  return 0;
}

const std::string& made(const std::string& dir, const std::string& file) {
  static const std::string bytes = [&] {
    SnapdiffDB db(kKey, SNAPDIFF_RECORD_SIZE);
    if (db.SnapdiffDBInit("vol1", "snapA", "snapB", "/fs", 0, dir.c_str(), 1) != 0) abort();
    for (const Made& m : kMade)
      if (db.SnapdiffDBAddEntry(m.name, m.type, m.kind, 1, '/', 0, 2, 1) != 0) abort();
    if (db.SnapdiffDBClose(0) != 0) abort();
    return zorfuzz::ReadFile(file);
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static const std::string dir = zorfuzz::TempDir("snapdifflog");
  const std::string logs = dir + "/logs";
  mkdir(logs.c_str(), 0700);
  char file[CACHE_NAME_BUF];
  if (!SnapdiffDBGetDBFileName(file, logs.c_str(), "vol1")) abort();
  std::string bytes;
  const bool fromMade = data[0] & 1;
  if (fromMade) {
    bytes = made(logs, file);
    for (size_t i = 1; i + 3 <= size && !bytes.empty(); i += 3)
      bytes[GetTwo(data + i) % bytes.size()] ^= static_cast<char>(data[i + 2]);
  } else {
    bytes.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  }
  zorfuzz::EmptyDir(logs);
  if (!zorfuzz::WriteFile(file, bytes.data(), bytes.size())) return 0;
  const int check = SnapdiffCheckDB("vol1", logs.c_str());
  if (check != 0 && check != -1 && (check < RC_SNAPDIFF_RESET || check > RC_SNAPDIFF_RESET_ASKED)) __builtin_trap();
  if (check != 0) return 0;
  SnapdiffDB db(kKey, SNAPDIFF_RECORD_SIZE);
  if (db.SnapdiffDBInit("vol1", "snapA", "snapB", "/fs", 0, logs.c_str(), 0) != 0) return 0;
  Walk w;
  const int rc = db.SnapdiffDBQuery(take, &w, nullptr);
  if (fromMade && size < 4 && rc == 0) {
    if (w.seen.size() != sizeof kMade / sizeof kMade[0]) __builtin_trap();
    for (const Made& m : kMade) {
      auto it = w.seen.find(m.name);
      snapdiffChangeRec stored;
      if (it == w.seen.end() || it->second.changeType != m.type || it->second.objectKind != m.kind ||
          db.SnapdiffDBQueryEntry(m.name, &stored) != 0 || memcmp(&stored, &it->second, sizeof stored) != 0)
        __builtin_trap();
    }
  }
  db.SnapdiffDBClose(1);
  return 0;
}
