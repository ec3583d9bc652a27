// Opens arbitrary deduplication cache files and uses them as a backup would: look a chunk
// up, store one, walk the entries for the attributes and close.  Every damage must end in
// a result code (the cache then emptied or not used), never a crash or a hang; a chunk the
// cache says it stored must then be found.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/dedup/dedupdb.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
  static const std::string dir = zorfuzz::TempDir("dedupcache");
  static const std::string file = DedupDBFileName(dir.c_str(), "S", "N");
  if (!zorfuzz::WriteFile(file, data, size)) return 0;
  DedupDB db;
  if (db.Initialize(dir.c_str(), "S", "N", 10) != 0) return 0;
  unsigned char digest[20];
  for (int i = 0; i < 20; i++) digest[i] = static_cast<unsigned char>(i * 13 + 1);
  (void)db.QueryEntry("POOL", digest, 4096);
  const bool stored = db.SetEntry("POOL", digest, 4096) == 0 && db.GetLock();
  if (stored && db.QueryEntry("POOL", digest, 4096) == 0) __builtin_trap();
  DedupDBAttributes_s a;
  (void)db.GetAttributes(&a);
  char key[DEDUPDB_KEY_LEN + 16];
  DedupDB::FormatKey("POOL", digest, 4096, key);
  DedupDBEntryRecord_s e;
  if (stored && db.GetLock() &&
      (db.GetEntry(key, &e) != 0 || e.ChunkSize != 4096 || memcmp(e.Digest, digest, 20) != 0))
    __builtin_trap();
  (void)db.CheckDbSize();
  db.Close();
  return 0;
}
