// Second process of the cache tests: "open DIR" opens the cache of server S node N
// and exits 0 when it got it, 3 when it runs without it; "crash DIR" stores one entry
// and exits without closing the file; "hold DIR SERVER NODE" opens that cache, creates
// DIR/held and keeps the cache until its standard input ends.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/dedup/dedupdb.h"

int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], "hold") == 0) {
    DedupDB held;
    if (held.Initialize(argv[2], argv[3], argv[4], 10) != 0) return 4;
    FILE* f = fopen((std::string(argv[2]) + "/held").c_str(), "w");
    if (f) fclose(f);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    return held.Close() == 0 ? 0 : 4;
  }
  if (argc != 3) return 2;
  DedupDB db;
  const int rc = db.Initialize(argv[2], "S", "N", 10);
  unsigned char d[20] = {5};
  if (strcmp(argv[1], "open") == 0) {
    if (rc != 0) return db.GetLock() == 0 && db.SetEntry("P", d, 1) == -1 && db.QueryEntry("P", d, 1) == 0 ? 3 : 4;
    return db.Close() == 0 ? 0 : 4;
  }
  if (strcmp(argv[1], "crash") == 0) {
    if (rc != 0 || db.SetEntry("P", d, 1) != 0) return 4;
    _exit(0);
  }
  return 2;
}
