// Snapshot file-copy restores: a file copied through the reader and writer threads comes
// out byte for byte (empty, one buffer exactly, several buffers), and a scan over a
// snapshot folder restores its files and directories to the object's path; a full
// destination ends the copy with the writer's failure.
#include "common/ba/restcopy.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/ba/objenum.h"
#include "common/ba/restcb.h"
#include "common/ba/restobj.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fiostream.h"
#include "common/mem/zormem.h"
#include "common/rs/rsrequest.h"
#include "common/ut/llist.h"
#include "common/ut/rc.h"
#include "tests/common/snapshot_scan.h"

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
};
std::string rcJoin(const char* fs, const char* hl, const char* ll) {
  return std::string(fs ? fs : "") + (hl ? hl : "") + (ll ? ll : "");
}
int rcNotice(int kind, rCallBackData* d, void* ud, int, uint64_t amount, double, int) {
  auto* p = static_cast<RcProgress*>(ud);
  if (kind == RP_CB_PROGRESS) p->bytes += amount;
  if (kind == RP_CB_RESTORED) {
    ++p->restored;
    p->names.push_back(rcJoin(d->srcFs, d->srcHl, d->srcLl) + " -> " + rcJoin(d->destFs, d->destHl, d->destLl));
  }
  return RP_CONTINUE;
}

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
    fileSpec_t* from = fmNewFileSpec(dir_.c_str(), "", src.c_str());
    fileSpec_t* to = fmNewFileSpec(dir_.c_str(), "", dst.c_str());
    Attrib a{};
    EXPECT_EQ(fioGetAttrib(from, &a, 1), 0);
    fioStream_t* in = nullptr;
    fioStream_t* out = nullptr;
    EXPECT_EQ(fioOpen(from, &a, FIO_OPEN_READ, nullptr, &in), 0);
    EXPECT_EQ(fioOpen(to, &a, 2, nullptr, &out), 0);
    fileCopyReader_t r{in, nullptr};
    fileCopyWriter_t w{out, o, nullptr};
    const int rc = FileBackupCopy(&r, &w);
    EXPECT_EQ(fioClose(out), 0);
    fioClose(in);
    fmDeleteFileSpec(from);
    fmDeleteFileSpec(to);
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
  // The destination's file system holds two buffers; the file is six.
  const std::string small = dir_ + "/small";
  ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
  const std::string opts = "size=" + std::to_string(2 * FILECOPY_BUF_SIZE) + ",mode=0755";
  if (mount("zorcopy", small.c_str(), "tmpfs", 0, opts.c_str()) != 0)
    GTEST_SKIP() << "a small file system cannot be mounted here: " << strerror(errno);
  std::ofstream(dir_ + "/big", std::ios::binary) << std::string(6 * FILECOPY_BUF_SIZE, 'x');
  fileSpec_t* from = fmNewFileSpec(dir_.c_str(), "", "/big");
  fileSpec_t* to = fmNewFileSpec(dir_.c_str(), "/small", "/big");
  Attrib a{};
  ASSERT_EQ(fioGetAttrib(from, &a, 1), 0);
  fioStream_t* in = nullptr;
  fioStream_t* out = nullptr;
  ASSERT_EQ(fioOpen(from, &a, FIO_OPEN_READ, nullptr, &in), 0);
  ASSERT_EQ(fioOpen(to, &a, 2, nullptr, &out), 0);
  fileCopyReader_t r{in, nullptr};
  fileCopyWriter_t w{out, nullptr, nullptr};
  EXPECT_NE(FileBackupCopy(&r, &w), 0) << "a full file system is a failure, not a short file";
  fioClose(out);
  fioClose(in);
  fmDeleteFileSpec(from);
  fmDeleteFileSpec(to);
  EXPECT_EQ(umount(small.c_str()), 0);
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

  // Without the lists: 109.
  RestoreSpec_t* bare = new_RestoreSpec(-1);
  EXPECT_EQ(rpDoFileCopy(o, bare), RC_INVALID_PARM);
  delete_RestoreSpec(bare);
  delete_RestoreSpec(req);
  delete_RestoreObj(o);
}

}  // namespace
