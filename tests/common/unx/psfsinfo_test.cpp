// File-system information: the type table, GetFSInfo, skipped objects, raw volumes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/filem/fmname.h"
#include "common/fio/fsinfo.h"
#include "common/unx/errnotrans.h"
#include "common/unx/fs/psfsinfo.h"
#include "common/unx/fs/psmnt.h"
#include "common/unx/statguard.h"
#include "platform/vtoc/vtoc.h"
#include "tests/common/test_files.h"

namespace {

// What the seam answers for a path: statvfs figures and the statfs type.
struct FakeFs {
  // Handed back as f_type, from which the file-system type is looked up.
  long long magic;
  unsigned long blocks;
  unsigned long frsize;
  unsigned long bavail;
  mode_t mode;
};
// fakeCall is a plain function and cannot reach the fixture, so the map is passed through this
// pointer. It is set from SetUp to TearDown and must not be null while fakeCall is installed.
std::map<std::string, FakeFs>* gFakes = nullptr;

int fakeCall(int op, const char* path, int, void* result) {
  auto it = gFakes->find(path);
  // A path that no test registered behaves like a missing file, so a test has to list each path
  // that is meant to exist.
  if (it == gFakes->end()) {
    errno = ENOENT;
    return -1;
  }
  const FakeFs& f = it->second;
  switch (op) {
    case NFS_OP_STATFS: {
      auto* r = static_cast<struct statfs*>(result);
      r->f_type = f.magic;
      break;
    }
    case NFS_OP_STATVFS: {
      auto* r = static_cast<struct statvfs*>(result);
      r->f_blocks = f.blocks;
      r->f_frsize = f.frsize;
      // Both block sizes are equal, so the expected figures do not depend on which of them is
      // used.
      r->f_bsize = f.frsize;
      r->f_bavail = f.bavail;
      break;
    }
    // Any other operation is answered as a stat. The inode 77 and device 88 are fixed so that a
    // test can find them again in the result.
    default: {
      auto* r = static_cast<struct stat*>(result);
      r->st_mode = f.mode;
      r->st_ino = 77;
      r->st_dev = 88;
      break;
    }
  }
  return 0;
}

class FsInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/psfsinfoXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    gFakes = &fakes;
  }
  void TearDown() override {
    // The null arguments take back the fake call and the table paths, so later tests do not use
    // them. This comes before gFakes is cleared, because fakeCall follows that pointer without a
    // check.
    psNfsSetStatCall(nullptr);
    psMntSetTablePath(nullptr);
    psMntSetFsTablePath(nullptr);
    for (const std::string& f : files) unlink(f.c_str());
    rmdir(dir.c_str());
    gFakes = nullptr;
  }
  std::string write(const std::string& name, const std::string& text) {
    std::string p = dir + "/" + name;
    EXPECT_TRUE(testWriteFile(p, text)) << p;
    // Recorded so that TearDown can unlink the file; rmdir does not remove a folder that still
    // holds something.
    files.push_back(p);
    return p;
  }
  std::map<std::string, FakeFs> fakes;
  std::string dir;
  std::vector<std::string> files;
};

TEST(FsTypeTable, HostTypesMapOntoClientTypes) {
  const struct {
    const char* host;
    const char* client;
  } cases[] = {
      {"ext2", "ufs"},     {"ext3", "ufs"},       {"ext4", "ufs"},     {"xfs", "ufs"},
      {"btrfs", "ufs"},    {"zfs", "zfs"},        {"tmpfs", "tmpfs"},  {"vfat", "pcfs"},
      {"iso9660", "hsfs"}, {"udf", "udfs"},       {"nfs", "nfs"},      {"nfs4", "nfs"},
      {"autofs", "autofs"}, {"overlay", "lofs"},  {"proc", "proc"},    {"sysfs", "proc"},
      {"cgroup2", "proc"}, {"devpts", "proc"},    {"ufs", "ufs"},      {"hsfs", "hsfs"},
      {"lofs", "lofs"},    {"fuse.sshfs", "fuse.sshfs"}, {"cifs", "cifs"},
  };
  // A type without an entry, such as cifs or fuse.sshfs, comes back under its own name, and null
  // becomes an empty string.
  for (const auto& c : cases) EXPECT_STREQ(psFsClientType(c.host), c.client) << c.host;
  EXPECT_STREQ(psFsClientType(nullptr), "");
}

TEST(FsTypeTable, MagicNumbers) {
  EXPECT_STREQ(psFsTypeFromMagic(0xEF53), "ufs");
  EXPECT_STREQ(psFsTypeFromMagic(0x58465342), "ufs");
  EXPECT_STREQ(psFsTypeFromMagic(0x6969), "nfs");
  EXPECT_STREQ(psFsTypeFromMagic(0x9660), "hsfs");
  EXPECT_STREQ(psFsTypeFromMagic(0x2FC12FC1), "zfs");
  EXPECT_STREQ(psFsTypeFromMagic(0x01021994), "tmpfs");
  EXPECT_STREQ(psFsTypeFromMagic(0x794C7630), "lofs");
  // An unknown number gives null and not an empty string, which lets a caller turn to the mount
  // table instead.
  EXPECT_EQ(psFsTypeFromMagic(0x12345), nullptr);
  EXPECT_EQ(psFsTypeFromMagic(0), nullptr);
}

TEST(FsTypeTable, Classification) {
  const struct {
    const char* type;
    const char* name;
    uint32_t basic;
    uint32_t remote, removable;
  } cases[] = {
      {"pcfs", "PCFS", 33, 0, 0},   {"ufs", "UFS", 31, 0, 0},     {"tmpfs", "TMPFS", 34, 0, 0},
      {"hsfs", "CDROM", 5, 0, 1},   {"nfs", "NFS", 2, 1, 0},      {"nfs3", "NFS", 2, 1, 0},
      {"lofs", "LOFS", 0, 0, 0},    {"VXFS", "VxFS", 32, 0, 0},   {"udfs", "UDFS", 43, 0, 0},
      {"SamFS", "QFS", 46, 0, 0},   {"proc", "PROC", 0, 0, 0},    {"fd", "FD", 0, 0, 0},
      {"autofs", "AUTOFS", 0, 0, 0}, {"MNTFS", "MNTFS", 0, 0, 0}, {"ZFS", "ZFS", 59, 0, 0},
      {"UFS", "UNKNOWN", 0xFFFF, 0, 0}, {"cifs", "UNKNOWN", 0xFFFF, 0, 0}, {"", "UNKNOWN", 0xFFFF, 0, 0},
  };
  // Letter case matters: "ufs" is known while "UFS" is not. An unknown type gets the name UNKNOWN
  // and the basic type 0xFFFF, and counts as neither remote nor removable.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    psFsClass_t k = psFsClassify(c.type);
    EXPECT_STREQ(k.typeName, c.name);
    EXPECT_EQ(k.basicType, c.basic);
    EXPECT_EQ(k.remote, c.remote);
    EXPECT_EQ(k.removable, c.removable);
  }
}

TEST_F(FsInfoTest, StatvfsOfTheTempFolder) {
  fioStatFSInfo info;
  memset(&info, 0, sizeof(info));
  ASSERT_EQ(GetFSInfo(dir.c_str(), &info), 0);
  struct statvfs v;
  ASSERT_EQ(statvfs(dir.c_str(), &v), 0);
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  // The cast makes the product 64 bits wide even where the block count is a narrower type.
  EXPECT_EQ(info.fsCapacity, static_cast<uint64_t>(v.f_blocks) * v.f_frsize);
  EXPECT_LE(info.fsOccupancy, info.fsCapacity);
  EXPECT_EQ(info.blockSize, v.f_frsize);
  EXPECT_LE(info.fsPercntUsed, 100u);
  EXPECT_STREQ(info.fsName, dir.c_str());
  EXPECT_EQ(info.inode, st.st_ino);
  EXPECT_EQ(info.devId, st.st_dev);
  EXPECT_EQ(info.dirDelimiter, '/');
  EXPECT_EQ(info.hasOwnName, 1u);
  EXPECT_EQ(info.volumeKnown, 1u);
  EXPECT_EQ(info.bIsFSCaseSensitive, 1u);
  // The value in KB carries an added 0.5, so 8192000 bytes would give 8000.5.
  EXPECT_NEAR(info.capacityKB, info.fsCapacity / 1024.0 + 0.5, 0.001);
  // The type comes from statfs through the type table, else from the mount table.
  struct statfs sfs;
  ASSERT_EQ(statfs(dir.c_str(), &sfs), 0);
  const char* t = psFsTypeFromMagic(sfs.f_type);
  char mp[ZMNT_TEXT], mt[ZMNT_TEXT];
  // Used when the number from statfs is not in the type table. If the mount table has no entry
  // either, t stays null and the empty type below classifies as UNKNOWN.
  if (t == nullptr && psMntFindEntry(dir.c_str(), mp, mt) == 0) t = mt;
  psFsClass_t k = psFsClassify(t ? t : "");
  EXPECT_STREQ(info.fsTypeName, k.typeName);
  EXPECT_EQ(info.basicType, k.basicType);
}

TEST_F(FsInfoTest, ErrorsOfGetFSInfo) {
  fioStatFSInfo info;
  memset(&info, 0, sizeof(info));
  EXPECT_EQ(GetFSInfo("", &info), 104);
  EXPECT_EQ(GetFSInfo(nullptr, &info), 104);
  // An empty or null path has the fixed code 104, while a path that fails in the system call gives
  // the translated errno.
  EXPECT_EQ(GetFSInfo((dir + "/none").c_str(), &info), TransErrno(ENOENT, "GetFSInfo:statvfs"));
}

TEST_F(FsInfoTest, FiguresAndTypesThroughTheSeam) {
  const struct {
    const char* name;
    FakeFs fs;
    uint64_t capacity, occupancy;
    uint32_t percent;
    const char* type;
    uint32_t basic, remote, removable;
  } cases[] = {
      {"ufs 1000 blocks of 8k, 250 free", {0xEF53, 1000, 8192, 250, S_IFDIR}, 8192000, 6144000, 75, "UFS", 31, 0, 0},
      {"nfs is remote", {0x6969, 100, 4096, 100, S_IFDIR}, 409600, 0, 0, "NFS", 2, 1, 0},
      {"cd-rom is removable", {0x9660, 10, 2048, 0, S_IFDIR}, 20480, 20480, 100, "CDROM", 5, 0, 1},
      {"zfs", {0x2FC12FC1, 4, 512, 1, S_IFDIR}, 2048, 1536, 75, "ZFS", 59, 0, 0},
      {"unknown magic, no mount entry", {0x4242, 1, 512, 1, S_IFDIR}, 512, 0, 0, "UNKNOWN", 0xFFFF, 0, 0},
      {"empty file system counts as full", {0xEF53, 0, 512, 0, S_IFDIR}, 0, 0, 100, "UFS", 31, 0, 0},
  };
  // With an empty mount table the unknown number finds no second source for its type, whatever is
  // mounted on the machine running the test.
  psMntSetTablePath(write("empty.mnt", "").c_str());
  psNfsSetStatCall(fakeCall);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same path is given new figures in each round. For the first case, 1000 * 8192 is 8192000
    // bytes of capacity, (1000 - 250) * 8192 is 6144000 in use, and that is 75 percent. With 0
    // blocks there is nothing to divide by, and the answer is 100 percent.
    fakes["/fs"] = c.fs;
    fioStatFSInfo info;
    memset(&info, 0, sizeof(info));
    ASSERT_EQ(GetFSInfo("/fs", &info), 0);
    EXPECT_EQ(info.fsCapacity, c.capacity);
    EXPECT_EQ(info.fsOccupancy, c.occupancy);
    EXPECT_EQ(info.fsPercntUsed, c.percent);
    EXPECT_STREQ(info.fsTypeName, c.type);
    EXPECT_EQ(info.basicType, c.basic);
    EXPECT_EQ(info.Remote, c.remote);
    EXPECT_EQ(info.Removable, c.removable);
    EXPECT_EQ(info.inode, 77u);
    EXPECT_EQ(info.devId, 88u);
  }
}

TEST_F(FsInfoTest, UnknownMagicFallsBackToTheMountEntry) {
  // Both / and /qfs contain /qfs/a. The expected QFS shows that the closer mount point is used,
  // and that samfs is the mount table's name for that type.
  psMntSetTablePath(write("m", "qfs1 /qfs samfs rw 0 0\n/dev/sda1 / ext4 rw 0 0\n").c_str());
  psNfsSetStatCall(fakeCall);
  fakes["/qfs/a"] = {0x4242, 10, 512, 5, S_IFDIR};
  fioStatFSInfo info;
  memset(&info, 0, sizeof(info));
  ASSERT_EQ(GetFSInfo("/qfs/a", &info), 0);
  EXPECT_STREQ(info.fsTypeName, "QFS");
  EXPECT_EQ(info.basicType, 46u);
}

TEST_F(FsInfoTest, ObjectsNeverBackedUp) {
  // Gives the names below a mount entry of a fitting type, since .zfs and .inodes are special on
  // some file systems and ordinary names on others.
  psMntSetTablePath(write("m", "/dev/sda1 / ext4 rw 0 0\ntank /tank zfs rw 0 0\nu /u ext4 rw 0 0\n"
                                "q /qfs samfs rw 0 0\n").c_str());
  psNfsSetStatCall(fakeCall);
  fakes["/tank"] = {0x2FC12FC1, 1, 512, 1, S_IFDIR};
  fakes["/u"] = {0xEF53, 1, 512, 1, S_IFDIR};
  fakes["/"] = {0xEF53, 1, 512, 1, S_IFDIR};
  fakes["/qfs"] = {0x4242, 1, 512, 1, S_IFDIR};
  const struct {
    const char* fs;
    const char* name;
    int rc;
  } cases[] = {
      {nullptr, "/proc", 196},
      {nullptr, "/proc/123/as", 196},
      {nullptr, "/etc/mnttab", 196},
      {nullptr, "/dev/fd", 196},
      {nullptr, "/dev/fd/3", 196},
      {nullptr, "/etc/passwd", 0},
      {nullptr, "/procfs", 0},
      {"/tank", "/tank/.zfs/snapshot", 196},
      {"/tank", "/tank/.zfs", 196},
      {nullptr, "/tank/.zfs/snapshot", 196},
      {"/tank", "/tank/.zfsx", 0},
      {"/tank", "/tank/a/.zfs", 0},
      {"/u", "/u/.zfs/snapshot", 0},
      {"/qfs", "/qfs/.inodes", 196},
      {"/u", "/u/.inodes", 0},
      {"/gone", "/gone/.archive", 196},
  };
  // 196 means the object is skipped and 0 that it may be backed up. Whole components are compared,
  // so /procfs and /tank/.zfsx pass, and .zfs counts only directly below the mount point of a zfs
  // file system, not in /tank/a or on /u. Without a given file system, /tank/.zfs/snapshot must
  // still be recognised. /gone has no fake entry, so it cannot be examined, and its .archive is
  // skipped.
  for (const auto& c : cases) EXPECT_EQ(psGetFileAccessName(c.fs, c.name), c.rc) << c.name;

  fileSpec_t* fspec = fmNewFileSpec("/tank", "/.zfs", "/snapshot");
  ASSERT_NE(fspec, nullptr);
  EXPECT_EQ(psGetFileAccess(fspec, "/tank/.zfs/snapshot"), 196);
  // The specification still names /.zfs/snapshot, yet the answer is 0: the name passed as the
  // second argument decides.
  EXPECT_EQ(psGetFileAccess(fspec, "/tank/data"), 0);
  fmDeleteFileSpec(fspec);
}

TEST_F(FsInfoTest, DirectoriesBelowDevAreFileSystems) {
  struct stat st;
  if (stat("/dev/shm", &st) != 0 || !S_ISDIR(st.st_mode)) GTEST_SKIP() << "no /dev/shm";
  fioStatFSInfo info;
  memset(&info, 0, sizeof(info));
  ASSERT_EQ(GetFSInfo("/dev/shm", &info), 0);
  // A path below /dev might be taken for a raw device, but a folder there has to be described by
  // the file system it lies on.
  EXPECT_STRNE(info.fsTypeName, "RAW");
  memset(&info, 0, sizeof(info));
  EXPECT_EQ(GetFSInfo("/dev/null", &info), -1) << "a character device is no labelled disk";
}

TEST(RawVolume, RawDeviceNames) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/dev/dsk/c1t0d0s3", "/dev/rdsk/c1t0d0s3"},
      {"/dev/md/dsk/d10", "/dev/md/rdsk/d10"},
      {"/dev/vx/dsk/dg/vol", "/dev/vx/rdsk/dg/vol"},
      {"/dev/sda1", "/dev/sda1"},
      {"/dev/mapper/vg-lv", "/dev/mapper/vg-lv"},
      {"sda1", nullptr},
  };
  for (const auto& c : cases) {
    char out[256];
    // A dsk component becomes rdsk wherever it stands in the path. A path without one is returned
    // unchanged, and a name that does not start with a slash is refused.
    int rc = psRawDeviceName(c.in, out, sizeof(out));
    if (c.out == nullptr) {
      EXPECT_EQ(rc, -1) << c.in;
    } else {
      EXPECT_EQ(rc, 0) << c.in;
      EXPECT_STREQ(out, c.out);
    }
  }
  char small[8];
  // The result "/dev/rdsk/c1t0d0s3" needs 18 characters and an end mark, so 8 bytes are refused
  // and the name is not cut short.
  EXPECT_EQ(psRawDeviceName("/dev/dsk/c1t0d0s3", small, sizeof(small)), -1);
}

TEST_F(FsInfoTest, FileSystemTable) {
  psMntSetFsTablePath(write("fstab",
                            "# comment\n\nUUID=1234 / ext4 defaults 0 1\n/dev/sdb1\t/data  xfs defaults 0 2\n"
                            "/dev/dsk/c1t0d0s4 /export ufs rw 0 0\n").c_str());
  EXPECT_EQ(psFsTabHasDevice("/dev/sdb1"), 1);
  EXPECT_EQ(psFsTabHasDevice("UUID=1234"), 1);
  EXPECT_EQ(psFsTabHasDevice("/dev/sdc1"), 0);
  // The first field is compared as a whole, so the disk /dev/sdb is not found through its
  // partition /dev/sdb1.
  EXPECT_EQ(psFsTabHasDevice("/dev/sdb"), 0);
  // A table that cannot be opened, a missing one too, is a failure.
  psMntSetFsTablePath((dir + "/none").c_str());
  EXPECT_EQ(psFsTabHasDevice("/dev/sdb1"), -1);
}

TEST(DeviceNames, APartitionBelongsToItsDiskAndANeighbourDoesNot) {
  const struct {
    const char* whole;
    const char* device;
    int holds;
  } cases[] = {
      {"/dev/sda", "/dev/sda", 1},           {"/dev/sda", "/dev/sda1", 1},
      {"/dev/sda", "/dev/sda12", 1},         {"/dev/sda", "/dev/sdab", 0},
      {"/dev/sda1", "/dev/sda12", 0},        {"/dev/loop1", "/dev/loop12", 0},
      {"/dev/loop1", "/dev/loop1p2", 1},     {"/dev/nvme0n1", "/dev/nvme0n1p3", 1},
      {"/dev/nvme0n1", "/dev/nvme0n10", 0},  {"/dev/dsk/c1t1d0", "/dev/dsk/c1t1d0s0", 1},
      {"/dev/dsk/c1t1d0", "/dev/dsk/c1t1d01", 0}, {"/dev/loop1", "/dev/loop1p", 0},
      {"/dev/sdb", "/dev/sda1", 0},
  };
  // A common beginning is not enough. After a name ending in a letter, digits make a partition, as
  // in sda12. After one ending in a digit, a letter has to come between, as in loop1p2 or
  // c1t1d0s0, so loop12 is another device. The letter needs digits after it, which is why loop1p
  // fails.
  for (const auto& c : cases) EXPECT_EQ(psDeviceHoldsDevice(c.whole, c.device), c.holds) << c.whole << " " << c.device;
}

TEST_F(FsInfoTest, ValidVolumePaths) {
  psMntSetTablePath(
      write("m", "/dev/sda1 / ext4 rw 0 0\n/dev/dsk/c1t1d0s0 /home ufs rw 0 0\n/dev/loop12 /mnt ext4 rw 0 0\n").c_str());
  psMntSetFsTablePath(write("fstab", "/dev/dsk/c1t2d0s1 /opt ufs rw 0 0\n").c_str());
  psNfsSetStatCall(fakeCall);
  FakeFs dev{0, 0, 0, 0, S_IFBLK};
  // c1t5d0s1 is listed without its rdsk partner, and c1t9d0s1 is not listed at all, which sets up
  // the missing raw device and the device that cannot be examined.
  for (const char* p : {"/dev/dsk/c1t0d0s3", "/dev/rdsk/c1t0d0s3", "/dev/dsk/c0t0d0s2", "/dev/rdsk/c0t0d0s2",
                        "/dev/dsk/c1t2d0s1", "/dev/rdsk/c1t2d0s1", "/dev/dsk/c1t5d0s1", "/dev/sdz1", "/dev/loop1"})
    fakes[p] = dev;
  const struct {
    const char* path;
    int rc;
  } cases[] = {
      {"/home", 0},                 // a mount point
      {"/nothome", 124},            // neither device nor mount point
      {"/dev/dsk/c1t0d0s3", 0},     // raw device exists too
      {"/dev/dsk/c0t0d0s2", 3007},  // whole-disk slice
      {"/dev/dsk/c1t2d0s1", 3007},  // listed in the file-system table
      {"/dev/dsk/c1t1d0", 3007},    // a mounted device begins with it
      {"/dev/dsk/c1t9d0s1", 3007},  // cannot be examined
      {"/dev/dsk/c1t5d0s1", 3007},  // its raw device is missing
      {"/dev/sdz1", 0},             // a Linux block device is its own raw device
      {"/dev/loop1", 0},            // /dev/loop12 is mounted, not this one
      {"/dev/loop12", 3007},        // mounted
  };
  for (const auto& c : cases) EXPECT_EQ(psIsValidLVPath(c.path, nullptr), c.rc) << c.path;
  psMntSetTablePath((dir + "/none").c_str());
  // Without a readable mount table it cannot be known what is mounted, so even /home, valid
  // before, now gives 131 instead of a yes or no.
  EXPECT_EQ(psIsValidLVPath("/home", nullptr), 131);
  EXPECT_EQ(psIsValidLVPath("/dev/sdz1", nullptr), 131);
  // A missing file-system table is one that cannot be opened.
  psMntSetTablePath(
      write("m", "/dev/sda1 / ext4 rw 0 0\n/dev/dsk/c1t1d0s0 /home ufs rw 0 0\n/dev/loop12 /mnt ext4 rw 0 0\n").c_str());
  psMntSetFsTablePath((dir + "/none").c_str());
  // The mount table is readable again at this point, so the 131 comes from the file-system table.
  // /dev/sdz1 was valid while both could be read.
  EXPECT_EQ(psIsValidLVPath("/dev/sdz1", nullptr), 131);
}

TEST_F(FsInfoTest, ReadVtocAnswersNotALabelledDisk) {
  std::string f = write("plain", "data");
  int fd = open(f.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  vtoc v;
  // An open descriptor that is no disk gives VT_ENOTSUP, while a null result or a bad descriptor
  // is a wrong argument and gives VT_EINVAL.
  EXPECT_EQ(read_vtoc(fd, &v), VT_ENOTSUP);
  EXPECT_EQ(read_vtoc(fd, nullptr), VT_EINVAL);
  close(fd);
  EXPECT_EQ(read_vtoc(-1, &v), VT_EINVAL);
  fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read_vtoc(fd, &v), VT_ENOTSUP);
  close(fd);

  fioStatFSInfo info;
  memset(&info, 0, sizeof(info));
  EXPECT_EQ(GetLVAttrib("/dev/null", &info), -1);
  EXPECT_EQ(GetLVAttrib("nodev", &info), -1);
  EXPECT_EQ(GetLVAttrib("/dev/dsk/none", &info), -1);
}

TEST_F(FsInfoTest, ReadVtocOfABlockDeviceWhenOneIsReadable) {
  // Any block device this process may open describes its size.
  const char* candidates[] = {"/dev/loop0", "/dev/sda", "/dev/vda", "/dev/nvme0n1", "/dev/xvda"};
  for (const char* c : candidates) {
    // O_NONBLOCK keeps the open from waiting on a device that is not ready. A device that is
    // missing or may not be opened is passed over.
    int fd = open(c, O_RDONLY | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode)) {
      close(fd);
      continue;
    }
    vtoc v;
    int slice = read_vtoc(fd, &v);
    close(fd);
    if (slice == VT_EIO) continue;  // e.g. an unbound loop device
    // The slice number is used as an index into v_part below, so a negative error code must stop
    // the test here.
    ASSERT_GE(slice, 0) << c;
    EXPECT_EQ(v.v_sanity, VTOC_SANE);
    EXPECT_GT(v.v_sectorsz, 0);
    EXPECT_GE(v.v_part[slice].p_size, 0);
    // One readable device is enough. The skip below is reached when no candidate could be opened
    // and read.
    return;
  }
  GTEST_SKIP() << "no readable block device";
}

TEST(FsInfoMisc, FixedAnswers) {
  EXPECT_EQ(psIsFsSubvolume("/"), 0);
  EXPECT_EQ(setExtendedAttributes("/", 1, 0644, 2, 3), 0);
  // Even PCFS is reported as case sensitive, so the answer does not follow the usual behaviour of
  // that file system.
  EXPECT_EQ(fioFsIsCaseSensitive(FS_BASIC_PCFS), 1);
}

}  // namespace
