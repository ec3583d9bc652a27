#include "plugin/image/unx/psvolume.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugin/image/common/imgutil.h"
#include "plugin/image/common/num64.h"
#include "plugin/image/unx/psdevtab.h"
#include "tests/common/test_files.h"

namespace {

struct ErrnoCase {
  const char* name;
  int err;
  int16_t rc;
};

TEST(ImgTransErrno, MapsByName) {
  const ErrnoCase cases[] = {
      {"none", 0, 0},           {"EPERM", EPERM, 4171},     {"EACCES", EACCES, 4171},   {"EROFS", EROFS, 4171},
      {"EDEADLK", EDEADLK, 4171}, {"ETIMEDOUT", ETIMEDOUT, 4171}, {"ENOENT", ENOENT, 4181}, {"ENODEV", ENODEV, 4181},
      {"EIO", EIO, 4168},       {"EMFILE", EMFILE, 4168},   {"ENOTEMPTY", ENOTEMPTY, 4168},
      {"EHOSTDOWN", EHOSTDOWN, 4168}, {"ENOMEM", ENOMEM, 4169}, {"E2BIG", E2BIG, 4169}, {"EAGAIN", EAGAIN, 4170},
      {"EEXIST", EEXIST, 4172}, {"ETXTBSY", ETXTBSY, 4173}, {"EFBIG", EFBIG, 4174},     {"EDQUOT", EDQUOT, 4174},
      {"ENOSPC", ENOSPC, 4175}, {"EREMOTE", EREMOTE, 4180}, {"ENAMETOOLONG", ENAMETOOLONG, 4179},
      {"ELOOP", ELOOP, 4178},   {"ESTALE", ESTALE, 4177},   {"unexpected", 200, 4167},  {"EINVAL", EINVAL, 4167},
  };
  for (const ErrnoCase& c : cases) EXPECT_EQ(img::TransErrno(c.err, "test"), c.rc) << c.name;
}

class ImgVolumeFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(tmp_.path().empty()); }
  std::string make(const std::string& name, size_t size) {
    std::string p = tmp_.file(name);
    std::ofstream(p).close();
    EXPECT_EQ(truncate(p.c_str(), static_cast<off_t>(size)), 0);
    return p;
  }
  TestTempDir tmp_{"imgvol"};
};

TEST_F(ImgVolumeFiles, AFileStandsForAVolume) {
  std::string vol = make("vol", 3u << 20);
  dsStruct64_t size;
  EXPECT_EQ(psDeviceSize(vol.c_str(), 1, &size), 0);
  EXPECT_EQ(d64Value(size), 3u << 20);
  EXPECT_EQ(psDeviceSize(tmp_.file("missing").c_str(), 0, &size), 4158);
  EXPECT_EQ(psDeviceSize(tmp_.path().c_str(), 0, &size), 4109);  // a directory
  EXPECT_EQ(psDeviceSize("", 0, &size), 4167);
  lvAttrib attr{};
  ASSERT_EQ(psGetLvAttrib(vol.c_str(), &attr), 0);
  EXPECT_EQ(attr.raw, 1);
  EXPECT_EQ(attr.fsType, 0);
  EXPECT_STREQ(attr.fsName, vol.c_str());
  char raw[LV_NAME_LEN];
  EXPECT_EQ(psGetRawName("/export/home", raw), 0);
  EXPECT_STREQ(raw, "/export/home");
}

TEST_F(ImgVolumeFiles, ReadsWritesAndSeeks) {
  std::string vol = make("vol", 8192);
  ImgFileHandle h;
  psInitFileHandle(&h);
  h.openFlags = IMG_OPEN_RDWR;
  ASSERT_EQ(psOpen(vol.c_str(), &h, 0, 0), 0);
  uint8_t data[4096];
  std::memset(data, 0x5A, sizeof data);
  EXPECT_EQ(psPutBuffer(&h, data, sizeof data), 0);
  EXPECT_EQ(psSetFilePtr(&h, -4096, 1), 0);  // back 4,096 bytes from here
  int64_t pos = -1;
  EXPECT_EQ(psGetFilePtr(&h, &pos), 0);
  EXPECT_EQ(pos, 0);
  uint8_t back[8192];
  uint32_t n = sizeof back;
  EXPECT_EQ(psGetBuffer(0, "vol", &h, back, &n), 4123);
  EXPECT_EQ(n, 8192u);
  EXPECT_EQ(back[4095], 0x5A);
  EXPECT_EQ(back[4096], 0);
  n = sizeof back;
  EXPECT_EQ(psGetBuffer(0, "vol", &h, back, &n), 4129);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(psClose(&h), 0);
  EXPECT_EQ(psClose(nullptr), 4170);
  h.openFlags = IMG_OPEN_READ;
  EXPECT_EQ(psOpen(tmp_.file("none").c_str(), &h, 1, 0), 4181);
  EXPECT_EQ(h.fd, -1);
}

TEST_F(ImgVolumeFiles, ARestoreFileHasTheImageSizeBeforeAnyData) {
  lvAttrib src{}, dst{};
  src.size = d64From(1ull << 30);
  src.fsType = -1;
  dst.restoreToFile = 1;
  const std::string out = tmp_.file("image");
  std::snprintf(dst.fsName, sizeof dst.fsName, "%s", out.c_str());
  ImgFileHandle h;
  psInitFileHandle(&h);
  ASSERT_EQ(psInitForRcv(&h, &src, &dst, 0), 0);
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1ll << 30);
  EXPECT_EQ(psTerminateRcv(&h, &dst), 0);
  // A link put in the file's place is never followed.
  ASSERT_EQ(unlink(out.c_str()), 0);
  const std::string victim = make("victim", 10);
  ASSERT_EQ(symlink(victim.c_str(), out.c_str()), 0);
  psInitFileHandle(&h);
  ASSERT_EQ(psInitForRcv(&h, &src, &dst, 0), 0);  // the link itself is removed first
  psTerminateRcv(&h, &dst);
  ASSERT_EQ(stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 10);
}

struct FitCase {
  const char* name;
  uint64_t src, dst;
  int32_t srcType, dstType;
  char srcSub, dstSub;
  int force;
  int16_t rc;
};

TEST_F(ImgVolumeFiles, DestinationsMustFitTheImage) {
  const FitCase cases[] = {
      {"equal", 8192, 8192, 0, 0, ' ', ' ', 0, 0},
      {"larger_asks", 8192, 16384, 0, 0, ' ', ' ', 0, 4186},
      {"larger_forced", 8192, 16384, 0, 0, ' ', ' ', 1, 0},
      {"smaller", 16384, 8192, 0, 0, ' ', ' ', 0, 4184},
      {"one_block_smaller_same_subtype", 8704, 8192, 0, 0, ' ', ' ', 0, 4184},
      {"one_block_smaller_other_subtype", 8704, 8192, 0, 0, 'a', 'b', 0, 4439},
      {"type_differs", 8192, 8192, 31, 32, ' ', ' ', 0, 4185},
      {"unknown_type_fits_any", 8192, 8192, -1, 32, ' ', ' ', 0, 0},
  };
  for (const FitCase& c : cases) {
    std::string dev = make(std::string("dst_") + c.name, c.dst);
    lvAttrib src{}, dst{};
    src.size = d64From(c.src);
    src.fsType = c.srcType;
    src.subType = c.srcSub;
    ASSERT_EQ(psGetLvAttrib(dev.c_str(), &dst), 0);
    dst.fsType = c.dstType;
    dst.subType = c.dstSub;
    ImgFileHandle h;
    psInitFileHandle(&h);
    EXPECT_EQ(psInitForRcv(&h, &src, &dst, c.force), c.rc) << c.name;
    psClose(&h);
  }
}

TEST(ImgMountTables, LinesAreReadThroughTheSystemReader) {
  const std::string text =
      "/dev/loop3 /mnt/a ext4 rw,relatime 0 0\n"
      "# a comment\n"
      "\n"
      "/dev/dsk/c0t0d0s7 /export ufs ro,largefiles 0 2\n"
      "incomplete\n"
      "UUID=abc /data xfs defaults\n"
      "/dev/space\\040name /mnt/with\\040space vxfs rw 0 0\n";
  std::vector<psMountEntry> e;
  ASSERT_EQ(psParseMountTable(text.data(), text.size(), &e), 0);
  ASSERT_GE(e.size(), 4u);
  EXPECT_EQ(e[0].special, "/dev/loop3");
  EXPECT_EQ(e[0].type, "ext4");
  EXPECT_EQ(e[1].dir, "/export");
  EXPECT_TRUE(psHasReadOnlyOption(e[1].opts));
  EXPECT_FALSE(psHasReadOnlyOption("rw,errors=remount-ro"));
  EXPECT_FALSE(psHasReadOnlyOption(""));
  EXPECT_EQ(e.back().dir, "/mnt/with space");
  EXPECT_EQ(psFsTypeCode("ufs"), 31);
  EXPECT_EQ(psFsTypeCode("vxfs"), 32);
  EXPECT_EQ(psFsTypeCode("udf"), 43);
  EXPECT_EQ(psFsTypeCode("ext4"), -1);
  EXPECT_STREQ(psLinuxFsType(31, nullptr), "ufs");
  EXPECT_STREQ(psLinuxFsType(-1, "ext4"), "ext4");
  EXPECT_EQ(psLinuxFsType(-1, ""), nullptr);
}

TEST(ImgMountTables, LookUpsUseTheMountTableThenTheFileSystemTable) {
  TestTempDir tmp("imgtab");
  psVolumePaths saved = psPaths();
  psPaths().mounts = tmp.file("mounts");
  psPaths().fstab = tmp.file("fstab");
  std::ofstream(psPaths().mounts) << "/dev/loop7 /mnt/seven ext4 rw 0 0\n";
  std::ofstream(psPaths().fstab) << "/dev/loop8 /mnt/eight ext4 defaults 0 0\n/dev/loop7 /mnt/seven ext4 rw 0 0\n";
  char out[LV_NAME_LEN];
  EXPECT_EQ(psFsName2DevName("/mnt/seven", out), 0);
  EXPECT_STREQ(out, "/dev/loop7");
  EXPECT_EQ(psFsName2DevName("/mnt/eight", out), 0);
  EXPECT_STREQ(out, "/dev/loop8");
  EXPECT_EQ(psFsName2DevName("/mnt/none", out), 4158);
  EXPECT_EQ(psDevName2FsName("/dev/loop8", out), 0);
  EXPECT_STREQ(out, "/mnt/eight");
  EXPECT_EQ(psDevName2FsName("/dev/loop9", out), 4158);
  EXPECT_EQ(psMountedAt("/dev/loop7", out), 0);
  EXPECT_EQ(psMountedAt("/dev/loop8", out), 4158);
  psPaths().fstab = tmp.file("nofstab");
  EXPECT_EQ(psDevName2FsName("/dev/loop8", out), -1);
  psPaths() = saved;
}

TEST(ImgVolumeManagers, ListedDisksAreTheDeviceCutBeforeItsFirstS) {
  const std::string vx =
      "c1t0d0s2 auto:sliced disk01 dg1 online\nc2t0d0s2 auto:none - - online invalid\nshort line\n"
      "c4t1d10s2 auto:sliced disk02 dg2 online\n";
  auto disks = psReadVxDiskList(vx.data(), vx.size());
  ASSERT_EQ(disks.size(), 2u);
  EXPECT_EQ(disks[0], "c1t0d0");
  EXPECT_EQ(disks[1], "c4t1d10");
  // c1t0d1 is not c1t0d10.
  EXPECT_EQ(psDiskOfSlice("c1t0d10s0"), "c1t0d10");
  EXPECT_NE(psDiskOfSlice("c1t0d10s0"), "c1t0d1");
  EXPECT_EQ(psDiskOfSlice("c1t0d0s4"), "c1t0d0");
  EXPECT_EQ(psDiskOfSlice("loop0"), "loop0");
}

TEST(ImgVolumeFileNames, ABlockNameWithADskPartIsSizedThroughItsRawTwin) {
  TestTempDir tmp("imgrawtwin");
  std::filesystem::create_directories(tmp.file("dev/dsk"));
  std::filesystem::create_directories(tmp.file("dev/rdsk"));
  const std::string block = tmp.file("dev/dsk/c0t0d0s5"), raw = tmp.file("dev/rdsk/c0t0d0s5");
  std::ofstream(block).close();
  std::ofstream(raw).close();
  ASSERT_EQ(truncate(raw.c_str(), 4096), 0);
  dsStruct64_t size;
  ASSERT_EQ(psDeviceSize(block.c_str(), 0, &size), 0);
  EXPECT_EQ(d64Value(size), 4096u);
  ASSERT_EQ(psDeviceSize(block.c_str(), 1, &size), 0);  // raw 1: the name as given
  EXPECT_EQ(d64Value(size), 0u);
  std::filesystem::remove(raw);
  EXPECT_EQ(psDeviceSize(block.c_str(), 0, &size), 4158);
}

TEST(ImgVolumeFileNames, OnlyAWholeDskFolderLeadsToARawTwin) {
  TestTempDir tmp("imgdsk");
  // Folders whose names hold the letters without being a "dsk" folder: the file is sized as named.
  for (const char* folder : {"adskq", "dsk0", "xdsk"}) {
    std::filesystem::create_directories(tmp.file(folder));
    const std::string vol = tmp.file(std::string(folder) + "/vol");
    std::ofstream(vol).close();
    ASSERT_EQ(truncate(vol.c_str(), 8192), 0);
    dsStruct64_t size;
    ASSERT_EQ(psDeviceSize(vol.c_str(), 0, &size), 0) << folder;
    EXPECT_EQ(d64Value(size), 8192u) << folder;
  }
}

TEST(ImgThreadSafeCalls, LocalTimeAndDirectoryEntries) {
  struct tm tm {};
  img::psLocalTime(0, &tm);
  struct tm want {};
  const time_t zero = 0;
  localtime_r(&zero, &want);
  EXPECT_EQ(tm.tm_year, want.tm_year);
  EXPECT_EQ(tm.tm_hour, want.tm_hour);
  TestTempDir tmp("imgreaddir");
  std::ofstream(tmp.file("one")).close();
  DIR* d = opendir(tmp.path().c_str());
  ASSERT_NE(d, nullptr);
  std::vector<std::string> names;
  struct dirent entry;
  struct dirent* result = nullptr;
  while (img::psReadDir(d, &entry, &result) == 0 && result != nullptr) {
    EXPECT_EQ(result, &entry);
    names.push_back(entry.d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "one"}));
  EXPECT_EQ(img::psReadDir(nullptr, &entry, &result), EINVAL);
  EXPECT_EQ(result, nullptr);
}

// With the build-volume-table switch the device tables are built first: a table that
// cannot be built fails the look-up, and a raw volume must be one the table holds.
class ImgVolumeTables : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = psPaths();
    root_ = tmp_.file("root");
    std::filesystem::create_directories(root_);
    device_ = make("fsdev", 2u << 20);
    raw_ = make("rawvol", 1u << 20);
    mount_ = tmp_.file("mnt");
    std::filesystem::create_directories(mount_);
    std::ofstream(tmp_.file("mounts")) << device_ << " " << mount_ << " ext4 rw 0 0\n";
    std::ofstream(tmp_.file("fstab")).close();
    psPaths().mounts = tmp_.file("mounts");
    psPaths().fstab = tmp_.file("fstab");
    psPaths().mdCf = tmp_.file("no-md.cf");
    psPaths().mdCfOld = tmp_.file("no-old-md.cf");
    psPaths().root = root_;  // no dev/dsk yet: the tables cannot be built
  }
  void TearDown() override { psPaths() = saved_; }
  std::string make(const std::string& name, size_t size) {
    std::string p = tmp_.file(name);
    std::ofstream(p).close();
    EXPECT_EQ(truncate(p.c_str(), static_cast<off_t>(size)), 0);
    return p;
  }
  TestTempDir tmp_{"imgvoltab"};
  psVolumePaths saved_;
  std::string root_, device_, raw_, mount_;
};

TEST_F(ImgVolumeTables, ABackupsTablesAreBuiltFirstWhenAsked) {
  lvAttrib attr{};
  EXPECT_EQ(psGetVolAttr(mount_.c_str(), 0, 0, &attr), 0);
  EXPECT_EQ(d64Value(attr.size), 2u << 20);
  EXPECT_EQ(psGetVolAttr(mount_.c_str(), 0, 1, &attr), 4157);
  EXPECT_EQ(psGetVolAttr(raw_.c_str(), 1, 1, &attr), 4157);
  std::filesystem::create_directories(root_ + "/dev/dsk");
  EXPECT_EQ(psGetVolAttr(mount_.c_str(), 0, 1, &attr), 0);
  // The tables hold no such volume.
  EXPECT_EQ(psGetVolAttr(raw_.c_str(), 1, 1, &attr), 4158);
  EXPECT_EQ(psGetVolAttr(raw_.c_str(), 1, 0, &attr), 0);
}

// A file system whose device cannot be looked up answers the look-up's own code: -1
// when the file-system table cannot be read.
TEST_F(ImgVolumeTables, AnUnreadableFileSystemTableIsTheLookUpsCode) {
  psPaths().fstab = tmp_.file("no-fstab");
  lvAttrib attr{}, source{}, dest{};
  EXPECT_EQ(psGetVolAttr("/nowhere", 0, 0, &attr), -1);
  EXPECT_EQ(psGetVolAttrRcv("/nowhere", &source, &dest, 0), -1);
}

TEST_F(ImgVolumeTables, ARestoresTablesAreBuiltFirstWhenAsked) {
  lvAttrib source{}, dest{};
  source.fsType = LV_FS_UNKNOWN;
  source.size = d64From(2u << 20);
  EXPECT_EQ(psGetVolAttrRcv(mount_.c_str(), &source, &dest, 0), 0);
  EXPECT_EQ(psGetVolAttrRcv(mount_.c_str(), &source, &dest, 1), 4169);
  std::filesystem::create_directories(root_ + "/dev/dsk");
  EXPECT_EQ(psGetVolAttrRcv(mount_.c_str(), &source, &dest, 1), 0);
  EXPECT_STREQ(dest.devName, device_.c_str());
}

}  // namespace

// The name a snapshot is taken of, from fixture tables: a raw volume names itself, a file
// system its device from the mount table or the file-system table, and an unknown one
// keeps what the caller had.
class ImgSnapshotNames : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = psPaths();
    std::ofstream(tmp_.file("mounts")) << "/dev/sdz1 /export ext4 rw 0 0\n";
    std::ofstream(tmp_.file("fstab")) << "/dev/sdz2 /data ext4 rw 0 2\n";
    psPaths().mounts = tmp_.file("mounts");
    psPaths().fstab = tmp_.file("fstab");
  }
  void TearDown() override { psPaths() = saved_; }
  TestTempDir tmp_{"imgsnapname"};
  psVolumePaths saved_;
};

TEST_F(ImgSnapshotNames, RawVolumesNameThemselvesFileSystemsTheirDevice) {
  struct Case {
    const char* name;
    const char* volume;
    int raw;
    const char* before;
    int16_t rc;
    const char* after;
  };
  const Case cases[] = {
      {"raw volume", "/dev/sdy", 1, "", 0, "/dev/sdy"},
      {"mounted file system", "/export", 0, "", 0, "/dev/sdz1"},
      {"listed file system", "/data", 0, "", 0, "/dev/sdz2"},
      {"unknown file system keeps the name", "/elsewhere", 0, "/dev/kept", 0, "/dev/kept"},
      {"unknown file system without a name", "/elsewhere", 0, "", 0, ""},
  };
  for (const Case& c : cases) {
    lvAttrib attr{};
    attr.raw = c.raw;
    char name[LV_NAME_LEN];
    std::snprintf(name, sizeof name, "%s", c.before);
    EXPECT_EQ(psGetVolNameToSnapshot(c.volume, name, &attr), c.rc) << c.name;
    EXPECT_STREQ(name, c.after) << c.name;
  }
  char name[LV_NAME_LEN] = "";
  lvAttrib attr{};
  EXPECT_EQ(psGetVolNameToSnapshot(nullptr, name, &attr), 4169);
  EXPECT_EQ(psGetVolNameToSnapshot("/export", nullptr, &attr), 4169);
  EXPECT_EQ(psGetVolNameToSnapshot("/export", name, nullptr), 4169);
}

TEST(ImgFileSpaceInfo, HoldsTheDiskDumpText) {
  kvtFSAttr attr;
  std::memset(&attr, 0x5a, sizeof attr);
  psinitFSAttrib(&attr);
  const uint8_t expected[13] = {'D', 'I', 'S', 'K', '_', 'D', 'U', 'M', 'P', '?', '?', '?', '?'};
  EXPECT_EQ(attr.fsInfoLength, 13);
  EXPECT_EQ(std::memcmp(attr.fsInfo, expected, sizeof expected), 0);
  EXPECT_EQ(attr.fsInfo[13], '\0');
}
