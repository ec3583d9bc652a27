// A second process for the catalog database tests.
//   fmdbproc_helper lock DIR NAME WAIT   takes the named lock (lock files in DIR), prints
//                                        "locked RC", holds it until a line arrives
//   fmdbproc_helper insert STAGING NODE FS HL LL [hold]
//                                        opens NODE's object database, adds FS when
//                                        missing, inserts one version of FS HL LL and
//                                        prints "inserted ID"; with hold, prints
//                                        "holding" and waits for a line before closing
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/vs/fmdb/fmdbobj.h"
#include "common/vs/fmdb/gtex.h"

namespace {

void waitLine() {
  char buf[64];
  if (!std::fgets(buf, sizeof buf, stdin)) return;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc >= 5 && std::strcmp(argv[1], "lock") == 0) {
    gtexSetLockDirectory(argv[2]);
    gtex* g = nullptr;
    int rc = gtexInit(&g, argv[3]);
    if (rc == 0) rc = gtexLock(g, static_cast<unsigned short>(std::atoi(argv[4])));
    std::printf("locked %d\n", rc);
    waitLine();
    if (rc == 0) gtexUnlock(g);
    gtexDestroy(g);
    return 0;
  }
  if (argc >= 7 && std::strcmp(argv[1], "insert") == 0) {
    const bool hold = argc >= 8 && std::strcmp(argv[7], "hold") == 0;
    auto* db = new fmDbObjectDatabase();
    int rc = db->fmDbObjDbInit(argv[2], 7, 0);
    if (rc == 0) {
      fmDbFilespaceDatabase* fsdb = db->filespaceDatabase();
      rc = fsdb->fmDbFSDbOpen(argv[3], 1, 60, 0);
      if (rc == 0) {
        if (fsdb->fmDbFSDbAdd(argv[4], "EXT4", '/', 0, 0, 0, 0, nullptr) == 0) rc = -1;
        fsdb->fmDbFSDbClose(0, 0);
      }
    }
    if (rc == 0) rc = db->fmDbObjDbOpen(argv[3], "", 1, 0, 60, 0);
    uint64_t id = 0;
    if (rc == 0) id = db->fmDbObjDbInsertObject(argv[4], argv[5], argv[6], 2, 0, 0, 0, 0, "", "STANDARD", "STANDARD", "STANDARD",
                                                reinterpret_cast<const unsigned char*>(""));
    std::printf("inserted %llu rc %d\n", static_cast<unsigned long long>(id), rc);
    if (hold) {
      std::printf("holding\n");
      waitLine();
    }
    db->fmDbObjDbClose(0, 0);
    delete db;
    return id ? 0 : 1;
  }
  std::fprintf(stderr, "usage: fmdbproc_helper lock|insert ...\n");
  return 2;
}
