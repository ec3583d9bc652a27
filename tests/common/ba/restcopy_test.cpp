// Snapshot file-copy restores: a file copied through the reader and writer threads comes
// out byte for byte (empty, one buffer exactly, several buffers), and a scan over a
// snapshot folder restores its files and directories to the object's path; a full
// destination ends the copy with the writer's failure, a failing read with the
// reader's, and neither leaves a half-written file behind.  New folders take their
// snapshot source's mode, owner, times (also after their files are copied) and ACL; volume-reverting snapshots only report
// their volumes; ORIGFASTRESTORE makes the folders and reports without copying.
#include "common/ba/restore/restcopy.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/ba/snap/objenum.h"
#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restobj.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fiodata.h"
#include "common/fio/fiorest.h"
#include "common/fio/fiostream.h"
#include "common/mem/zormem.h"
#include "common/rs/rsrequest.h"
#include "common/cu/snaplist.h"
#include "common/ut/llist.h"
#include "common/nls/logfile.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "tests/common/snapshot_scan.h"
#include "tests/common/standin_signon.h"

namespace {

std::string rcRead(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct RcProgress {
  uint64_t bytes = 0;
  int restored = 0;
  std::vector<std::string> names;  // source -> destination of each object restored
  std::vector<int> failures;       // the codes of kind 4
  int answer = RC_CONTINUE;        // to kind 3
};
std::string rcJoin(const char* fs, const char* hl, const char* ll) {
  return std::string(fs ? fs : "") + (hl ? hl : "") + (ll ? ll : "");
}
int rcNotice(int kind, rCallBackData* d, void* ud, int code, uint64_t amount, double, int) {
  auto* p = static_cast<RcProgress*>(ud);
  if (kind == RESTCB_PROGRESS) p->bytes += amount;
  if (kind == RESTCB_FAILED) p->failures.push_back(code);
  if (kind == RESTCB_RESTORED) {
    ++p->restored;
    p->names.push_back(rcJoin(d->srcFs, d->srcHl, d->srcLl) + " -> " + rcJoin(d->destFs, d->destHl, d->destLl));
    return p->answer;
  }
  return RC_CONTINUE;
}

// Reads of a plain file fail with EIO from a chosen offset on; the hook goes with the
// guard.  Reads at or past the offset are counted, so a reader that goes on after its
// failure shows.
std::atomic<int64_t> gFailFrom{0};
std::atomic<int> gFailedReads{0};
std::atomic<int64_t> gBytesRead{0};
ssize_t failingPread(int fd, void* buf, size_t len, off_t pos) {
  const int64_t from = gFailFrom.load();
  if (pos >= from) {
    ++gFailedReads;
    errno = EIO;
    return -1;
  }
  // A read across the offset stops short of it, as a read before a bad block does.
  if (pos + static_cast<int64_t>(len) > from) len = static_cast<size_t>(from - pos);
  const ssize_t n = pread(fd, buf, len, pos);
  if (n > 0) gBytesRead += n;
  return n;
}
struct ReadFailsFrom {
  explicit ReadFailsFrom(int64_t offset) {
    gFailFrom = offset;
    gFailedReads = 0;
    gBytesRead = 0;
    fioSetPreadHook(failingPread);
  }
  ~ReadFailsFrom() { fioSetPreadHook(nullptr); }
};

// A source below dir opened for reading and a destination opened with mode, both
// closed and freed with the pair.
struct StreamPair {
  StreamPair(const std::string& dir, const char* srcHl, const char* src, const char* dstHl, const char* dst,
             uint16_t mode) {
    from = fmNewFileSpec(dir.c_str(), srcHl, src);
    to = fmNewFileSpec(dir.c_str(), dstHl, dst);
    ok = fioGetAttrib(from, &attr, 1) == 0 && fioOpen(from, &attr, FIO_OPEN_READ, nullptr, &in) == 0 &&
         fioOpen(to, &attr, mode, nullptr, &out) == 0;
  }
  ~StreamPair() {
    closeOut();
    if (in) fioClose(in);
    fmDeleteFileSpec(from);
    fmDeleteFileSpec(to);
  }
  StreamPair(const StreamPair&) = delete;
  StreamPair& operator=(const StreamPair&) = delete;
  // FileBackupCopy from the source to the destination, reporting to o.
  int copy(RestorePrivObject_t* o) {
    fileCopyReader_t r{in, nullptr};
    fileCopyWriter_t w{out, o, nullptr};
    return FileBackupCopy(&r, &w);
  }
  // Closes the destination, discarded when asked: the close's code.
  int closeOut(bool discard = false) {
    if (!out) return 0;
    if (discard) out->failed = 1;
    const int rc = fioClose(out);
    out = nullptr;
    return rc;
  }
  fileSpec_t* from = nullptr;
  fileSpec_t* to = nullptr;
  Attrib attr{};
  fioStream_t* in = nullptr;
  fioStream_t* out = nullptr;
  bool ok = false;
};

class FileCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/rcopy.XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir_ = t;
  }
  void TearDown() override { EXPECT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0); }
  // Copies src to dst through FileBackupCopy: its result.
  int copy(const std::string& src, const std::string& dst, RestorePrivObject_t* o = nullptr) {
    StreamPair pair(dir_, "", src.c_str(), "", dst.c_str(), FIO_OPEN_REPLACE);
    EXPECT_TRUE(pair.ok) << src << " -> " << dst;
    const int rc = pair.copy(o);
    EXPECT_EQ(pair.closeOut(), 0);
    return rc;
  }
  std::string dir_;
};

TEST_F(FileCopy, FilesComeOutByteForByte) {
  std::mt19937 g(3);
  const size_t sizes[] = {0, 1, FILECOPY_BUF_SIZE - 40, FILECOPY_BUF_SIZE, 3 * FILECOPY_BUF_SIZE + 7};
  for (size_t n : sizes) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(g());
    std::ofstream(dir_ + "/src", std::ios::binary | std::ios::trunc) << bytes;
    unlink((dir_ + "/dst").c_str());
    RestorePrivObject_t* o = new_RestoreObj(nullptr, 0, rcNotice, nullptr);
    RcProgress p;
    rmSetCallback(o, rcNotice, &p);
    EXPECT_EQ(copy("/src", "/dst", o), 0) << n;
    EXPECT_EQ(rcRead(dir_ + "/dst"), bytes) << n;
    EXPECT_GE(p.bytes, n) << "every buffer written is reported";
    delete_RestoreObj(o);
  }
}

TEST_F(FileCopy, AWriteFailureMidFileEndsTheCopyWithIt) {
  // The destination's file system holds two buffers; the file is sixteen.
  const std::string small = dir_ + "/small";
  ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
  const std::string opts = "size=" + std::to_string(2 * FILECOPY_BUF_SIZE) + ",mode=0755";
  if (mount("zorcopy", small.c_str(), "tmpfs", 0, opts.c_str()) != 0)
    GTEST_SKIP() << "a small file system cannot be mounted here: " << strerror(errno);
  struct Unmount {
    std::string at;
    ~Unmount() {
      fioReleaseFolderCache();  // as a restore's end does: the folder is no longer held
      EXPECT_EQ(umount(at.c_str()), 0);
    }
  } unmount{small};
  std::ofstream(dir_ + "/big", std::ios::binary) << std::string(16 * FILECOPY_BUF_SIZE, 'x');
  constexpr int kDiskFull = 111;
  StreamPair pair(dir_, "", "/big", "/small", "/big", FIO_OPEN_REPLACE);
  ASSERT_TRUE(pair.ok);
  ReadFailsFrom counting(INT64_MAX);
  EXPECT_EQ(pair.copy(nullptr), kDiskFull) << "a full file system is a failure, not a short file";
  // Two buffers fit; the reader may be the four buffers ahead and one more in hand.
  EXPECT_LE(gBytesRead.load(), int64_t{8} * FILECOPY_BUF_SIZE) << "the reader stops after the writer's failure";
  pair.closeOut(true);
}

TEST_F(FileCopy, ASnapshotScanRestoresFilesAndFolders) {
  // The snapshot holds the tree; the object names its place.
  const std::string snap = dir_ + "/snap", place = dir_ + "/live";
  ASSERT_EQ(mkdir(snap.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((snap + "/sub").c_str(), 0755), 0);
  std::ofstream(snap + "/a") << "alpha";
  std::ofstream(snap + "/sub/b") << std::string(FILECOPY_BUF_SIZE + 5, 'b');
  ASSERT_EQ(mkdir(place.c_str(), 0755), 0);

  SnapshotScan scan(place, snap);

  RcProgress p;
  RestorePrivObject_t* o = new_RestoreObj(nullptr, 0, rcNotice, &p);
  RestoreSpec_t* req = new_RestoreSpec(-1);
  req->snapVolumeList = scan.volumes;
  req->objEnumList = scan.enums;
  req->copyFromSnapshot = 1;
  EXPECT_EQ(rpDoFileCopy(o, req), 0);
  EXPECT_EQ(rcRead(place + "/a"), "alpha");
  EXPECT_EQ(rcRead(place + "/sub/b"), std::string(FILECOPY_BUF_SIZE + 5, 'b'));
  EXPECT_EQ(p.restored, 2);
  std::sort(p.names.begin(), p.names.end());
  EXPECT_EQ(p.names, (std::vector<std::string>{
                         snapshotReportedName(snap + "/a") + " -> " + snapshotReportedName(place + "/a"),
                         snapshotReportedName(snap + "/sub/b") + " -> " + snapshotReportedName(place + "/sub/b")}))
      << "each object is reported with its own names";
  EXPECT_EQ(o->busy, 0);
  llNode_t* first = scan.enums->llGetNextItem(scan.enums, nullptr);
  auto* item = static_cast<objEnum_t*>(scan.enums->llGetData(scan.enums, first));
  EXPECT_EQ(item->inUse, 1) << "the enumeration item is marked in use";

  // Without the lists: 109.
  RestoreSpec_t* bare = new_RestoreSpec(-1);
  EXPECT_EQ(rpDoFileCopy(o, bare), RC_INVALID_PARM);
  delete_RestoreSpec(bare);
  delete_RestoreSpec(req);
  delete_RestoreObj(o);
}

// Runs fn on a thread of its own and waits at most a minute: a copy that hangs ends
// the test program instead of the test run.
template <class Fn>
int cappedRun(const std::string& dir, Fn fn) {
  auto done = std::make_shared<std::promise<int>>();
  std::future<int> f = done->get_future();
  std::thread([done, fn] { done->set_value(fn()); }).detach();
  if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    fprintf(stderr, "the copy did not end within a minute\n");
    if (system(("rm -rf '" + dir + "'").c_str()) != 0) perror("rm");
    _exit(1);
  }
  return f.get();
}

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(g());
  return bytes;
}

TEST_F(FileCopy, AReadFailureMidFileStopsBothThreadsWithTheReadersCode) {
  // Six buffers' worth; every read from the third buffer's bytes on fails.
  const std::string bytes = randomBytes(6 * FILECOPY_BUF_SIZE, 11);
  std::ofstream(dir_ + "/src", std::ios::binary) << bytes;
  // Created in place, so what the writer wrote can be seen before the close.
  StreamPair pair(dir_, "", "/src", "", "/dst", FIO_OPEN_CREATE);
  ASSERT_TRUE(pair.ok);
  RcProgress p;
  RestorePrivObject_t* o = new_RestoreObj(nullptr, 0, rcNotice, &p);
  int rc;
  {
    ReadFailsFrom failing(2 * FILECOPY_BUF_SIZE);
    rc = cappedRun(dir_, [&] { return pair.copy(o); });
    EXPECT_EQ(gFailedReads.load(), 1) << "the reader reads nothing after its failure";
  }
  EXPECT_EQ(rc, RC_READ_FAILED) << "the reader's code";
  EXPECT_LE(p.bytes, 2 * FILECOPY_BUF_SIZE) << "the writer wrote no more than the two buffers read";
  const std::string written = rcRead(dir_ + "/dst");
  EXPECT_LE(written.size(), 2 * FILECOPY_BUF_SIZE);
  EXPECT_EQ(written, bytes.substr(0, written.size())) << "what was written is the file's beginning";
  pair.closeOut(true);
  struct stat st;
  EXPECT_NE(lstat((dir_ + "/dst").c_str(), &st), 0) << "a discarded new file is not left behind";
  delete_RestoreObj(o);
}

// A snapshot tree below dir/snap restored to dir/live, with the error log of the
// restore in dir/errors.log.
class SnapshotCopy : public FileCopy {
 protected:
  void SetUp() override {
    FileCopy::SetUp();
    // The process's one catalogue, which the program's other tests share.
    ASSERT_NO_FATAL_FAILURE(standintest::LoadCatalogueOnce());
    snap_ = dir_ + "/snap";
    live_ = dir_ + "/live";
    ASSERT_EQ(mkdir(snap_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(live_.c_str(), 0755), 0);
    errlog_ = dir_ + "/errors.log";
    errorLogFile.InitializeLogFile(0, "errors.pru", LOG_NEVER_PRUNE, 'D', 0, 0);
    ASSERT_NE(errorLogFile.utOpenOutputFile(errlog_.c_str()), nullptr);
    errorLogFile.loggingOn = 1;
    o_ = new_RestoreObj(nullptr, 0, rcNotice, &p_);
  }
  void TearDown() override {
    TEST_ORIGFASTRESTORE.on = 0;
    delete_RestoreObj(o_);
    if (errorLogFile.stream) fclose(errorLogFile.stream);
    errorLogFile.stream = nullptr;
    errorLogFile.loggingOn = 0;
    FileCopy::TearDown();
  }
  // rpDoFileCopy over the snapshot folder: its result.
  int restore(void* volumes = nullptr, fileSpec_t* source = nullptr) {
    SnapshotScan scan(live_, snap_);
    RestoreSpec_t* req = new_RestoreSpec(-1);
    req->snapVolumeList = volumes ? volumes : scan.volumes;
    req->objEnumList = scan.enums;
    req->copyFromSnapshot = 1;
    req->srcFileSpec = source;
    const int rc = rpDoFileCopy(o_, req);
    req->srcFileSpec = nullptr;
    delete_RestoreSpec(req);
    return rc;
  }
  std::string logged() {
    fflush(errorLogFile.stream);
    return rcRead(errlog_);
  }
  std::string snap_, live_, errlog_;
  RcProgress p_;
  RestorePrivObject_t* o_ = nullptr;
};

TEST_F(SnapshotCopy, AFailedReadLeavesTheOldFileAndIsReported) {
  std::ofstream(snap_ + "/big", std::ios::binary) << randomBytes(6 * FILECOPY_BUF_SIZE, 5);
  std::ofstream(live_ + "/big") << "old";
  int rc;
  {
    ReadFailsFrom failing(2 * FILECOPY_BUF_SIZE);
    rc = cappedRun(dir_, [&] { return restore(); });
  }
  EXPECT_EQ(rc, RC_READ_FAILED);
  EXPECT_EQ(p_.failures, std::vector<int>{RC_READ_FAILED}) << "reported with kind 4 and the code";
  EXPECT_EQ(p_.restored, 0);
  EXPECT_EQ(rcRead(live_ + "/big"), "old") << "the half copy never takes the file's name";
  EXPECT_NE(logged().find("FileBackupCopy failed with rc = 152."), std::string::npos) << logged();
}

TEST_F(SnapshotCopy, AStopAnswerEndsTheWalk) {
  std::ofstream(snap_ + "/a") << "a";
  std::ofstream(snap_ + "/b") << "b";
  p_.answer = RC_USER_QUIT;
  EXPECT_EQ(restore(), RC_USER_QUIT);
  EXPECT_EQ(p_.restored, 1) << "no object after the answer";
  EXPECT_NE(logged().find("The operation was stopped at the user's request."), std::string::npos) << logged();
}

// Objects read from the snapshot of the volume they name: with a destination the object's
// own place, without one (an object with no path of its own) the volume's actual name.
TEST_F(SnapshotCopy, AnObjectReadForAVolumeGoesBackToTheVolumesActualName) {
  ASSERT_EQ(mkdir((snap_ + "/sub").c_str(), 0755), 0);
  std::ofstream(snap_ + "/a") << "alpha";
  std::ofstream(snap_ + "/sub/b") << "beta";
  const struct {
    const char* path;  // the object's own path: live_ when set
    std::string where;
  } rows[] = {{"", live_}, {"set", dir_ + "/elsewhere"}};
  ASSERT_EQ(mkdir((dir_ + "/elsewhere").c_str(), 0755), 0);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    p_ = RcProgress{};
    kvtSnapVolumeList_t node{};
    node.volumeName = static_cast<char*>(ZORMALLOC(live_.size() + 1));
    memcpy(node.volumeName, live_.c_str(), live_.size() + 1);
    const std::string target = snap_;
    node.targetName = static_cast<char*>(ZORMALLOC(target.size() + 1));
    memcpy(node.targetName, target.c_str(), target.size() + 1);
    LinkedList_t* volumes = new_LinkedList(nullptr, 0);
    volumes->llInsertAtBottom(volumes, &node);
    SnapshotScan scan(r.path[0] ? r.where : std::string(), live_);
    auto* item = static_cast<objEnum_t*>(scan.enums->llGetData(scan.enums, scan.enums->llGetNextItem(scan.enums, nullptr)));
    item->altVolumeScan = 1;
    item->resolveByPath = 1;
    RestoreSpec_t* req = new_RestoreSpec(-1);
    req->snapVolumeList = volumes;
    req->objEnumList = scan.enums;
    req->copyFromSnapshot = 1;
    EXPECT_EQ(rpDoFileCopy(o_, req), 0) << logged();
    delete_RestoreSpec(req);
    delete_LinkedList(volumes);
    freeSnapList(&node, 0);
    EXPECT_EQ(rcRead(r.where + "/a"), "alpha");
    EXPECT_EQ(rcRead(r.where + "/sub/b"), "beta");
    EXPECT_EQ(rcRead(snap_ + "/a"), "alpha") << "the snapshot is only read";
    std::sort(p_.names.begin(), p_.names.end());
    EXPECT_EQ(p_.names, (std::vector<std::string>{snap_ + "/a -> " + snapshotReportedName(r.where + "/a"),
                                                  snap_ + "/sub/b -> " + snapshotReportedName(r.where + "/sub/b")}))
        << "the source is named on the snapshot volume itself";
  }
}

std::string statLine(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "missing";
  char line[128];
  snprintf(line, sizeof line, "mode %o owner %u:%u mtime %lld", static_cast<unsigned>(st.st_mode & 07777),
           static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid), static_cast<long long>(st.st_mtime));
  return line;
}
std::string aclOf(const std::string& path) {
  std::string out;
  FILE* f = popen(("getfacl -c -n '" + path + "' 2>/dev/null").c_str(), "r");
  if (!f) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, f)) out += buf;
  pclose(f);
  return out;
}

TEST_F(SnapshotCopy, ANewFolderTakesItsSourcesAttributesAndAnOldOneStaysAsItIs) {
  const std::string d = snap_ + "/d", e = snap_ + "/e";
  ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
  ASSERT_EQ(chmod(d.c_str(), 0751), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(d.c_str(), 1234, 2345), 0);
  }
  const bool acls = system(("setfacl -m u:4321:r-x,g:99:rwx '" + d + "' 2>/dev/null").c_str()) == 0;
  std::ofstream(d + "/f") << "in the folder";
  const struct timespec times[2] = {{999999999, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, d.c_str(), times, 0), 0);
  ASSERT_EQ(mkdir(e.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((live_ + "/e").c_str(), 0700), 0);
  const std::string oldE = statLine(live_ + "/e");

  EXPECT_EQ(restore(), 0) << logged();
  EXPECT_EQ(statLine(live_ + "/d"), statLine(d)) << "mode, owner (root runs) and times, also after its file";
  EXPECT_EQ(rcRead(live_ + "/d/f"), "in the folder");
  if (acls) {
    EXPECT_NE(aclOf(d).find("user:4321:r-x"), std::string::npos);
    EXPECT_EQ(aclOf(live_ + "/d"), aclOf(d));
  }
  EXPECT_EQ(statLine(live_ + "/e"), oldE) << "an existing folder is left as it is";
  EXPECT_EQ(p_.restored, 1) << "folders are made, not reported";
  if (!root) GTEST_SKIP() << "owner not compared without root";
  if (!acls) GTEST_SKIP() << "no ACLs on this file system";
}

TEST_F(SnapshotCopy, OrigFastRestoreMakesTheFoldersOneByOneAndCopiesNothing) {
  ASSERT_EQ(mkdir((snap_ + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((snap_ + "/sub/deep").c_str(), 0755), 0);
  std::ofstream(snap_ + "/a") << "alpha";
  std::ofstream(snap_ + "/sub/b") << "beta";
  TEST_ORIGFASTRESTORE.on = 1;
  EXPECT_EQ(restore(), 0) << logged();
  struct stat st;
  EXPECT_TRUE(stat((live_ + "/sub/deep").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  EXPECT_NE(lstat((live_ + "/a").c_str(), &st), 0) << "no data copied";
  EXPECT_NE(lstat((live_ + "/sub/b").c_str(), &st), 0) << "no data copied";
  std::sort(p_.names.begin(), p_.names.end());
  std::vector<std::string> want;
  for (const char* n : {"/a", "/sub", "/sub/b", "/sub/deep"})
    want.push_back(snapshotReportedName(snap_ + n) + " -> " + snapshotReportedName(live_ + n));
  EXPECT_EQ(p_.names, want) << "every object reported as restored";

  // A file where a folder goes ends the walk with the folder named in the log.
  ASSERT_EQ(system(("rm -rf '" + live_ + "'/*").c_str()), 0);
  std::ofstream(live_ + "/sub") << "in the way";
  RcProgress fresh;
  p_ = fresh;
  EXPECT_EQ(restore(), RC_FIO_NOT_DIR);
  EXPECT_NE(logged().find("psFileCreateDir() for directory '" + live_ + "/sub' failed."), std::string::npos)
      << logged();
}

TEST_F(SnapshotCopy, VolumeRevertingSnapshotsReportTheirVolumesOnly) {
  std::ofstream(snap_ + "/a") << "alpha";
  kvtSnapVolumeList_t v1{}, v2{};
  v1.volumeName = const_cast<char*>("/vol/one");
  v1.targetName = const_cast<char*>("/snap/one");
  v2.volumeName = const_cast<char*>("/vol/two");
  v2.targetName = const_cast<char*>("/snap/two");
  LinkedList_t* volumes = new_LinkedList(nullptr, 0);
  volumes->llInsertAtBottom(volumes, &v1);
  volumes->llInsertAtBottom(volumes, nullptr);  // an empty item is skipped
  volumes->llInsertAtBottom(volumes, &v2);
  fileSpec_t* source = fmNewFileSpec("Korvault File System Writer\\Volumes", "", "");
  struct Row {
    const char* name;
    int answer, result;
    std::vector<std::string> reported;
  };
  const Row rows[] = {
      {"every volume", RC_CONTINUE, 0, {"/snap/one -> /vol/one", "/snap/two -> /vol/two"}},
      {"a stop after the first", RC_USER_QUIT, RC_USER_QUIT, {"/snap/one -> /vol/one"}},
  };
  for (const Row& row : rows) {
    RcProgress fresh;
    p_ = fresh;
    p_.answer = row.answer;
    o_->busy = 0;
    EXPECT_EQ(restore(volumes, source), row.result) << row.name;
    EXPECT_EQ(p_.names, row.reported) << row.name;
    EXPECT_EQ(o_->busy, 0) << row.name;
    EXPECT_EQ(o_->restListCount, 0u) << row.name;
    struct stat st;
    EXPECT_NE(lstat((live_ + "/a").c_str(), &st), 0) << row.name << ": no file copied";
  }
  fmDeleteFileSpec(source);
  delete_LinkedList(volumes);
}

}  // namespace
