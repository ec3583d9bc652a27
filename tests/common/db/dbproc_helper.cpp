// A second process for the database tests.
//   dbproc_helper hold DB            opens DB with its lock file, prints "ready", waits
//                                    for a line on standard input, closes
//   dbproc_helper open DB LOCK RETRIES DELAY
//                                    prints "OK RESULTCODE MILLISECONDS" of one open
//   dbproc_helper restart DB         opens DB with its lock file; when the open fails
//                                    restarts it; prints "OK RESULTCODE"
//   dbproc_helper nrset DIR COUNT PREFIX
//                                    stores COUNT node-replication dates for the file
//                                    spaces PREFIX0 ...; prints "stored N"
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/ba/db/nrtable.h"
#include "common/db/cacheobj.h"

namespace {

char gNrDir[1025];

int nrOptions(nrOptionValues* out) {
  std::snprintf(out->path, sizeof out->path, "%s", gNrDir);
  out->sizeMB = 0;
  return 0;
}

long nowMs() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return tv.tv_sec * 1000L + tv.tv_usec / 1000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s hold|open|restart DB ...\n", argv[0]);
    return 2;
  }
  const std::string cmd = argv[1];
  const char* db = argv[2];
  if (cmd == "nrset" && argc >= 5) {
    std::snprintf(gNrDir, sizeof gNrDir, "%s", db);
    nrSetOptionSource(nrOptions);
    const int count = std::atoi(argv[3]);
    int stored = 0;
    for (int i = 0; i < count; ++i) {
      nfDate d;
      dateLocal(&d);
      const std::string fs = std::string(argv[4]) + std::to_string(i);
      if (NodeReplicationTable::setLastStoreDate(NR_BACKUP_DATA, fs.c_str(), "SRV", "NODE", &d)) ++stored;
    }
    std::printf("stored %d\n", stored);
    NodeReplicationTable::releaseInstance();
    return 0;
  }
  cacheObject c(16, 110, dbTypeBaCache, nullptr, 0);
  if (cmd == "hold") {
    const int ok = c.dbOpen(db, 0, 1, 0, 0);
    if (ok) c.dbUpdEntry("held", "0123456789abcdef");
    std::printf("ready %d %d\n", ok, c.resultCode);
    std::fflush(stdout);
    char line[16];
    if (std::fgets(line, sizeof line, stdin) == nullptr) return 1;
    c.dbClose();
    return 0;
  }
  if (cmd == "open" && argc >= 6) {
    const long start = nowMs();
    const int ok = c.dbOpen(db, 0, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    std::printf("%d %d %ld\n", ok, c.resultCode, nowMs() - start);
    if (ok) c.dbClose();
    return 0;
  }
  if (cmd == "restart") {
    int ok = c.dbOpen(db, 0, 1, 0, 0);
    int rc = c.resultCode;
    if (!ok) {
      ok = c.dbRestart(1);
      rc = c.resultCode;
    }
    const bool empty = ok && c.dbQueryEntry("held") == nullptr;
    std::printf("%d %d %d\n", ok, rc, empty ? 1 : 0);
    c.dbClose();
    return 0;
  }
  std::fprintf(stderr, "unknown command %s\n", cmd.c_str());
  return 2;
}
