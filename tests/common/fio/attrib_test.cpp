/*
 * Checks how file attributes are built, on three levels: real objects in a temporary directory,
 * helper functions fed hand-made structures, and directory placement against mount records. The
 * file-based tests mostly go through getAttr, which wraps a path in a request for fioGetAttribReq;
 * later ones start from a file-name object or fill the request themselves. Most expectations rest
 * on the packed type word, where kind, placement and other marks are separate bits: 0x249 is kind
 * 1, placement 0x08 and the bits 0x240. The attribute options and the NFS test flag outlive a
 * single test, so they are put back after use.
 */
#include "common/fio/attrib.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "attr_fixture.h"
#include "common/filem/fmname.h"
#include "common/fs/corrctable.h"
#include "common/unx/fs/psmnt.h"
#include "common/ut/testflag.h"

using attrtest::TempDir;
using attrtest::writeFile;

namespace {

// The request only borrows the path's characters. That is enough even for a temporary such as dir
// / "missing", which lives until the call's full expression ends.
int getAttr(const std::string& path, Attrib* a, int follow, const fsMountRec_t* mounts = nullptr,
            const char* fileName = nullptr) {
  fioAttribReq req{};
  req.fullName = path.c_str();
  req.fileName = fileName;
  // 0xFFFF stands for a type that is not known; RegularFileFieldsFromStat sees it come out as 0 in
  // a.fsType.
  req.fsType = 0xFFFF;
  req.mounts = mounts;
  return fioGetAttribReq(&req, a, follow);
}

class AttribTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running, so no test builds paths on an empty
  // directory name. The options are reset on both sides of a test, so none passes its settings on.
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    fioSetAttribOptions(nullptr);
  }
  void TearDown() override { fioSetAttribOptions(nullptr); }
  TempDir dir;
};

TEST_F(AttribTest, RegularFileFieldsFromStat) {
  std::string f = dir / "plain";
  ASSERT_TRUE(writeFile(f, std::string(100, 'x'), 0640));
  struct stat st;
  ASSERT_EQ(0, lstat(f.c_str(), &st));
  Attrib a;
  ASSERT_EQ(0, getAttr(f, &a, 0));
  EXPECT_EQ(0x249, a.type);
  EXPECT_EQ(100u, a.size);
  EXPECT_EQ(12, a.os);
  EXPECT_EQ(1, a.client);
  EXPECT_EQ(41, a.build);
  EXPECT_EQ(0, a.mod);
  EXPECT_EQ(0, a.fsType);
  EXPECT_EQ(8, a.dep.depVersion);
  EXPECT_EQ(static_cast<uint32_t>(st.st_mode), a.dep.mode);
  EXPECT_EQ(st.st_uid, a.dep.uid);
  EXPECT_EQ(st.st_gid, a.dep.gid);
  // The inode is compared after narrowing to 32 bits; a larger st_ino matches by its low half
  // only.
  EXPECT_EQ(static_cast<uint32_t>(st.st_ino), a.dep.inode);
  EXPECT_EQ(st.st_mtim.tv_sec, a.dep.mtime);
  EXPECT_EQ(st.st_ctim.tv_sec, a.dep.ctime);
  EXPECT_EQ(st.st_atim.tv_sec, a.dep.atime);
  EXPECT_EQ(0u, a.dep.aclSize);
  EXPECT_EQ(0u, a.dep.aclCheckSum);
  EXPECT_EQ(0u, a.status);
  EXPECT_EQ(0u, a.dep.allocKB);
}

// The allocated size is not filled: every file of two bytes or more carries the mark,
// with holes or without.
TEST_F(AttribTest, SparseMarkOnEveryFileOfTwoBytesOrMore) {
  struct Case {
    const char* name;
    off_t size;
    bool hole;
    bool mark;
  } cases[] = {
      {"empty", 0, false, false},
      {"one byte", 1, false, false},
      {"two bytes dense", 2, false, true},
      {"dense 100k", 100000, false, true},
      {"10 MB with one byte at the end", 10 * 1024 * 1024, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string f = dir / "s";
    // The cases share one name, and O_EXCL makes open fail if the previous case's file is still
    // there. On the first pass there is nothing to remove, so the result is ignored.
    unlink(f.c_str());
    int fd = open(f.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    if (c.hole) {
      // Extending to one byte short of the size leaves a hole, and the single write then ends the
      // file exactly at c.size: 10485759 bytes of hole, then one byte at that offset.
      ASSERT_EQ(0, ftruncate(fd, c.size - 1));
      ASSERT_EQ(1, pwrite(fd, "z", 1, c.size - 1));
    } else if (c.size > 0) {
      std::string data(static_cast<size_t>(c.size), 'd');
      ASSERT_EQ(static_cast<ssize_t>(c.size), write(fd, data.data(), data.size()));
      // File systems may put off allocating blocks, so the data is synced before the status is
      // read.
      ASSERT_EQ(0, fsync(fd));
    }
    ASSERT_EQ(0, close(fd));
    Attrib a;
    ASSERT_EQ(0, getAttr(f, &a, 0));
    EXPECT_EQ(static_cast<uint64_t>(c.size), a.size);
    EXPECT_EQ(c.mark, (a.dataFlags & ATTR_DF_SPARSE) != 0);
    EXPECT_EQ(0u, a.dep.allocKB);
  }
}

TEST_F(AttribTest, DirectoryWithoutMountRecordsIsOrdinary) {
  Attrib a;
  ASSERT_EQ(0, getAttr(dir.path(), &a, 0));
  // With no records to compare against, the placement stays 0x08: 0x240 + 0x08 + 2.
  EXPECT_EQ(0x24A, a.type);
}

TEST_F(AttribTest, SymbolicLinkItselfAndFollowed) {
  std::string target = dir / "target";
  ASSERT_TRUE(writeFile(target, std::string(5000, 't')));
  std::string link = dir / "link";
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  Attrib a;
  ASSERT_EQ(0, getAttr(link, &a, 0));
  EXPECT_EQ(0x251, a.type);
  // The size of an unfollowed link is the length of the path it stores, not the 5000 bytes of its
  // target. Following it also turns the placement bits from 0x10 back to 0x08, so 0x251 becomes
  // 0x249.
  EXPECT_EQ(target.size(), a.size);
  EXPECT_TRUE(S_ISLNK(a.dep.mode));
  ASSERT_EQ(0, getAttr(link, &a, 1));
  EXPECT_EQ(0x249, a.type);
  EXPECT_EQ(5000u, a.size);
}

TEST_F(AttribTest, FifoIsSpecialAndHardLinkCounted) {
  std::string fifo = dir / "fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  Attrib a;
  ASSERT_EQ(0, getAttr(fifo, &a, 0));
  EXPECT_EQ(0x24C, a.type);
  EXPECT_EQ(0u, a.size);
  std::string second = dir / "fifo2";
  // A second name raises the link count to 2, which adds 0x100 to the type: 0x24C becomes 0x34C.
  // HardLinkedRegularFile sees the same bit take 0x249 to 0x349.
  ASSERT_EQ(0, link(fifo.c_str(), second.c_str()));
  ASSERT_EQ(0, getAttr(fifo, &a, 0));
  EXPECT_EQ(0x34C, a.type);
}

TEST_F(AttribTest, CharacterDeviceNumbers) {
  Attrib a;
  ASSERT_EQ(0, getAttr("/dev/null", &a, 0));
  // Only the kind bits are compared, because the test does not create this node and its other bits
  // may depend on the system. Linux numbers /dev/null as major 1, minor 3.
  EXPECT_EQ(ATTR_KIND_SPECIAL, a.type & ATTR_KIND_MASK);
  EXPECT_EQ(0u, a.size);
  EXPECT_EQ(1u, a.dep.devMajor);
  EXPECT_EQ(3u, a.dep.devMinor);
}

TEST_F(AttribTest, HardLinkedRegularFile) {
  std::string f = dir / "h1";
  ASSERT_TRUE(writeFile(f, "abc"));
  ASSERT_EQ(0, link(f.c_str(), (dir / "h2").c_str()));
  Attrib a;
  ASSERT_EQ(0, getAttr(f, &a, 0));
  EXPECT_EQ(0x349, a.type);
}

TEST_F(AttribTest, SocketIsOtherKind) {
  std::string s = dir / "sock";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // The strict comparison leaves room for the terminating zero that the copy below includes.
  ASSERT_LT(s.size(), sizeof sa.sun_path);
  memcpy(sa.sun_path, s.c_str(), s.size() + 1);
  ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
  Attrib a;
  // A non-fatal check, so the descriptor is still closed when the read fails.
  EXPECT_EQ(0, getAttr(s, &a, 0));
  close(fd);
  // 0x80 + 0x08 + 6: the kind is the 6 that GetFileType gives for S_IFSOCK, and the 0x240 bits
  // seen on files and directories are absent.
  EXPECT_EQ(0x8E, a.type);
  EXPECT_EQ(0u, a.dep.aclSize);
  EXPECT_EQ(0u, a.dep.aclCheckSum);
}

TEST_F(AttribTest, MissingAndOverlongNames) {
  Attrib a;
  EXPECT_EQ(104, getAttr(dir / "missing", &a, 0));
  EXPECT_EQ(0x86, a.type);
  EXPECT_EQ(0u, a.size);
  EXPECT_EQ(104, getAttr(dir / "missing", &a, 1));
  // A component of 300 bytes is over the usual 255-byte limit, so the lookup fails differently
  // from a missing name: code 119, and a type of 0x80 without the kind bits that 0x86 has.
  EXPECT_EQ(119, getAttr(dir / std::string(300, 'n'), &a, 0));
  EXPECT_EQ(0x80, a.type);
}

TEST_F(AttribTest, NullArguments) {
  Attrib a;
  fioAttribReq req{};
  // A request that exists but has a null fullName is refused with the same code as a null request.
  EXPECT_EQ(109, fioGetAttribReq(&req, &a, 0));
  EXPECT_EQ(109, fioGetAttribReq(nullptr, &a, 0));
  EXPECT_EQ(109, fioGetAttrib(nullptr, &a, 0));
}

TEST(AttribPure, GetFileTypeTable) {
  struct {
    mode_t mode;
    uint16_t kind;
  } cases[] = {{S_IFIFO, 4}, {S_IFCHR, 4}, {S_IFDIR, 2}, {S_IFBLK, 4},
               {S_IFREG, 1}, {S_IFLNK, 0x10}, {S_IFSOCK, 6}, {0, 6}};
  // Permission bits are mixed in to show that only the format bits decide the kind. A mode with no
  // format bits falls into kind 6, as a socket does.
  for (auto& c : cases) EXPECT_EQ(c.kind, GetFileType(c.mode | 0644)) << std::oct << c.mode;
}

TEST(AttribPure, ApproxSizeTable) {
  struct {
    const char* name;
    uint16_t type;
    uint64_t size;
    uint32_t acl;
    uint64_t expect;
  } cases[] = {
      {"empty file without ACL", 0x249, 0, 0, 0},
      {"100-byte file with 120-byte ACL buffer", 0x249, 100, 120, 239},
      {"100-byte file", 0x249, 100, 0, 110},
      {"directory with ACL", 0x24A, 4096, 160, 170},
      {"directory without ACL", 0x24A, 4096, 0, 0},
  };
  // A directory's own size does not count: 4096 bytes with a 160-byte ACL give 170, and without an
  // ACL give 0. An empty file without an ACL also gives 0, while 100 bytes give 110.
  for (auto& c : cases) {
    Attrib a{};
    a.type = c.type;
    a.size = c.size;
    a.dep.aclSize = c.acl;
    EXPECT_EQ(c.expect, fioApproxSize(&a)) << c.name;
  }
}

TEST(AttribPure, CopyAndNameSpace) {
  Attrib src{}, dst{};
  src.size = 77;
  src.dep.uid = 9;
  dst.size = 5;
  EXPECT_EQ(109, fioCopyAttrib(nullptr, &src));
  EXPECT_EQ(109, fioCopyAttrib(&dst, nullptr));
  // The refused copies must leave the destination as it was, so the 5 is still there.
  EXPECT_EQ(5u, dst.size);
  EXPECT_EQ(0, fioCopyAttrib(&dst, &src));
  EXPECT_EQ(0, memcmp(&src, &dst, sizeof src));
  EXPECT_EQ(2, fioGetNameSpace(&src));
  EXPECT_EQ(2, fioGetNameSpace(nullptr));
}

TEST(AttribPure, CopyStatClearsOldFormatAndZeroesSpecialSize) {
  struct stat st{};
  st.st_mode = S_IFCHR | 0600;
  st.st_size = 1234;
  st.st_rdev = makedev(8, 17);
  Attrib a{};
  // The extra 1 shows that only the old-format bit is cleared and the rest of the status survives.
  // The size of 1234 must be dropped, since a device has no content length.
  a.status = ATTR_STATUS_OLDFMT | 1;
  CopyStatToAttrib(&a, &st, 0x24C);
  EXPECT_EQ(0u, a.size);
  EXPECT_EQ(1u, a.status);
  EXPECT_EQ(8u, a.dep.devMajor);
  EXPECT_EQ(17u, a.dep.devMinor);
}

// Placement of a directory against the mount records.
TEST(AttribPlacement, Table) {
  // Builds one record; zero initialization leaves next null, so each table row is a list of a
  // single record.
  auto rec = [](uint64_t dev, uint64_t ino, uint32_t basic, uint32_t remote, uint32_t noDev,
                uint32_t automounted, uint32_t below, const char* name) {
    fsMountRec_t r{};
    r.devId = dev;
    r.inode = ino;
    r.basicType = basic;
    r.remote = remote;
    // When set, the record is matched by fsName instead of by device and inode. A remote record
    // then also covers paths below it, but only at a delimiter: /net/a covers /net/a/b and not
    // /net/ab. A local one matches on equality alone.
    r.noDevIdCheck = noDev;
    r.automounted = automounted;
    // An automounted local record is passed over unless this is set too: /auto gives 0x20 without
    // it and 0x18 with it.
    r.belowAutomount = below;
    snprintf(r.fsName, sizeof r.fsName, "%s", name);
    return r;
  };
  struct Case {
    const char* name;
    fsMountRec_t r;
    const char* path;
    uint64_t dev, ino;
    int snapDiff;
    // 0x18 is a local mount point, 0x08 a directory inside a known file system, and 0x20 either a
    // remote mount point or a directory no record covers. With snapDiff set, that last case
    // becomes 0x08.
    uint16_t expect;
  } cases[] = {
      {"mount point of a local file system", rec(5, 2, 31, 0, 0, 0, 0, "/data"), "/data", 5, 2, 0, 0x18},
      {"mount point of a remote file system", rec(5, 2, 2, 1, 0, 0, 0, "/nfs"), "/nfs", 5, 2, 0, 0x20},
      {"inside a known file system", rec(5, 2, 31, 0, 0, 0, 0, "/data"), "/data/x", 5, 99, 0, 0x08},
      {"outside every file system", rec(5, 2, 31, 0, 0, 0, 0, "/data"), "/other", 6, 7, 0, 0x20},
      {"outside, snapshot difference", rec(5, 2, 31, 0, 0, 0, 0, "/data"), "/other", 6, 7, 1, 0x08},
      {"NFS by path, equal", rec(0, 0, 2, 1, 1, 0, 0, "/net/a"), "/net/a", 9, 9, 0, 0x20},
      {"NFS by path, trailing delimiter", rec(0, 0, 2, 1, 1, 0, 0, "/net/a"), "/net/a/", 9, 9, 0, 0x20},
      {"NFS by path, below", rec(0, 0, 2, 1, 1, 0, 0, "/net/a"), "/net/a/b", 9, 9, 0, 0x08},
      {"NFS by path, only a name prefix", rec(0, 0, 2, 1, 1, 0, 0, "/net/a"), "/net/ab", 9, 9, 0, 0x20},
      {"local by path, equality only", rec(0, 0, 31, 0, 1, 0, 0, "/loc"), "/loc", 9, 9, 0, 0x18},
      {"local by path, below is not a prefix test", rec(0, 0, 31, 0, 1, 0, 0, "/loc"), "/loc/b", 9, 9, 0, 0x20},
      {"automounted local, passed over", rec(0, 0, 31, 0, 1, 1, 0, "/auto"), "/auto", 9, 9, 0, 0x20},
      {"automounted below automounter", rec(0, 0, 31, 0, 1, 1, 1, "/auto"), "/auto", 9, 9, 0, 0x18},
  };
  for (auto& c : cases) {
    fioAttribReq req{};
    req.fullName = c.path;
    req.mounts = &c.r;
    req.snapDiff = c.snapDiff;
    EXPECT_EQ(c.expect, fioDirPlacement(&req, c.dev, c.ino)) << c.name;
  }
}

TEST(AttribPlacement, BelowNfsWithFlagGoesOnToLaterRecords) {
  // The later record is declared first because first.next points to it. Its device and inode match
  // the 9, 9 passed below, so reaching it gives 0x18, while stopping at the /net/a prefix gives
  // 0x08.
  fsMountRec_t second{};
  second.devId = 9;
  second.inode = 9;
  snprintf(second.fsName, sizeof second.fsName, "/net/a/b");
  fsMountRec_t first{};
  first.next = &second;
  first.basicType = 2;
  first.remote = 1;
  first.noDevIdCheck = 1;
  snprintf(first.fsName, sizeof first.fsName, "/net/a");
  fioAttribReq req{};
  req.fullName = "/net/a/b";
  req.mounts = &first;
  EXPECT_EQ(0x08, fioDirPlacement(&req, 9, 9));
  TEST_VMPUNDERNFSENABLED.on = 1;
  EXPECT_EQ(0x18, fioDirPlacement(&req, 9, 9));
  // The flag is global, so it is put back for later tests; the checks above are non-fatal, which
  // means this line is reached even if they fail.
  TEST_VMPUNDERNFSENABLED.on = 0;
}

TEST_F(AttribTest, RealDirectoryAsMountPoint) {
  struct stat st;
  ASSERT_EQ(0, stat(dir.path().c_str(), &st));
  fsMountRec_t r{};
  r.devId = st.st_dev;
  r.inode = st.st_ino;
  snprintf(r.fsName, sizeof r.fsName, "%s", dir.path().c_str());
  Attrib a;
  // The record carries the directory's real device and inode, so the placement changes from 0x08
  // to 0x18 and the type from 0x24A to 0x25A.
  ASSERT_EQ(0, getAttr(dir.path(), &a, 0, &r, "/x"));
  EXPECT_EQ(0x25A, a.type);
}

// Through the file-name object: full name, file system type and mount records.
TEST_F(AttribTest, ThroughFileNameObject) {
  ASSERT_TRUE(writeFile(dir / "named", "12345"));
  std::string fsName = dir.path();
  // The temporary directory plays the file system's name, and the last part carries its own
  // leading delimiter.
  fileSpec_t* fspec = fmNewFileSpec(fsName.c_str(), "/", "/named");
  ASSERT_NE(nullptr, fspec);
  Attrib a;
  ASSERT_EQ(0, fioGetAttrib(fspec, &a, 0));
  EXPECT_EQ(5u, a.size);
  EXPECT_EQ(0x249, a.type);
  EXPECT_EQ(0, a.fsType);
  fmSetFsBasicType(fspec, 41);
  ASSERT_EQ(0, fioGetAttrib(fspec, &a, 0));
  EXPECT_EQ(41, a.fsType);

  // The type of the file system's table entry comes first, the object's own after it.
  fmSetFsBasicType(fspec, 31);
  _CorrCInfo entry{};
  entry.basicType = 33;
  // The object keeps a pointer to the entry rather than a copy: the change to entry.basicType
  // below shows in the next read. The entry must therefore outlive its use through fspec.
  fmSetCorrEntry(fspec, &entry);
  ASSERT_EQ(0, fioGetAttrib(fspec, &a, 0));
  EXPECT_EQ(33, a.fsType);
  // 0xFFFF in the table entry counts as no type, so the object's own 31 is used.
  entry.basicType = 0xFFFF;
  ASSERT_EQ(0, fioGetAttrib(fspec, &a, 0));
  EXPECT_EQ(31, a.fsType);
  fmDeleteFileSpec(fspec);

  fspec = fmNewFileSpec(fsName.c_str(), "/", "/absent");
  ASSERT_NE(nullptr, fspec);
  EXPECT_EQ(104, fioGetAttrib(fspec, &a, 1));
  EXPECT_EQ(0x86, a.type);
  fmDeleteFileSpec(fspec);
}

// The status is read through the full name, whatever the directory-relative name says.
TEST_F(AttribTest, StatusReadThroughTheFullName) {
  std::string f = dir / "file";
  ASSERT_TRUE(writeFile(f, "abc"));
  ASSERT_EQ(0, mkdir((dir / "sub").c_str(), 0700));
  int dfd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dfd, 0);
  fioAttribReq req{};
  req.fullName = f.c_str();
  req.fsType = 0xFFFF;
  req.atDirFd = dfd;
  // The relative name deliberately points at a directory while fullName is a three-byte file, so a
  // lookup through atDirFd would show up as a wrong kind and size.
  req.atName = "sub";
  Attrib a;
  EXPECT_EQ(0, fioGetAttribReq(&req, &a, 0));
  close(dfd);
  EXPECT_EQ(0x249, a.type);
  EXPECT_EQ(3u, a.size);
}

// The selective, archive and preview front ends' word reaches the placement's ZFS test.
TEST_F(AttribTest, FrontEndWordGivesTheSelectiveFlag) {
  std::string fsName = dir.path();
  fileSpec_t* fspec = fmNewFileSpec(fsName.c_str(), "/", "/x");
  ASSERT_NE(nullptr, fspec);
  EXPECT_EQ(0, fioAttribReqOf(fspec).selFrontEnd);
  // The request is built afresh from the object on each call, so setting the word between the two
  // calls is enough to turn the flag from 0 to 1.
  fspec->frontEndWord[FIO_FRONTEND_SELECTIVE] = 1;
  EXPECT_EQ(1, fioAttribReqOf(fspec).selFrontEnd);
  fmDeleteFileSpec(fspec);
}

}  // namespace
