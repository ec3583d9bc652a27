#include "plugin/image/unx/psdevtab.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/test_files.h"

namespace {

std::string capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// A fixture root with slices in dev/dsk (device nodes of one small loop device), a volume
// manager's md.cf, a second manager's listing program and the two tables.
class ImgDeviceTables : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "device nodes need the superuser";
    root_ = tmp_.path();
    const std::string backing = root_ + "/backing";
    std::ofstream(backing).close();
    ASSERT_EQ(truncate(backing.c_str(), 1 << 20), 0);
    loop_ = capture("losetup --find --show " + backing + " 2>/dev/null");
    if (loop_.empty()) GTEST_SKIP() << "no loop device can be made here";
    struct stat st;
    ASSERT_EQ(stat(loop_.c_str(), &st), 0);
    for (const char* d : {"/dev/dsk", "/dev/rdsk", "/dev/vx/dsk/dg1", "/dev/vx/rdsk/dg1", "/etc/lvm",
                          "/etc/opt/SUNWmd", "/usr/sbin"})
      std::filesystem::create_directories(root_ + d);
    for (const char* n : {"c1t0d1s0", "c1t0d10s0", "c2t0d0s4", "c3t0d0s4", "c0t0d0s2", "c4t0d0s1"}) {
      ASSERT_EQ(mknod((root_ + "/dev/dsk/" + n).c_str(), S_IFBLK | 0600, st.st_rdev), 0) << n;
      // c4t0d0s1 has no raw twin.
      if (std::string(n) != "c4t0d0s1") {
        ASSERT_EQ(mknod((root_ + "/dev/rdsk/" + n).c_str(), S_IFBLK | 0600, st.st_rdev), 0) << n;
      }
    }
    // vol1 has a raw twin, vol3 none.
    for (const char* v : {"/dev/vx/dsk/dg1/vol1", "/dev/vx/rdsk/dg1/vol1", "/dev/vx/dsk/dg1/vol3"})
      ASSERT_EQ(mknod((root_ + v).c_str(), S_IFBLK | 0600, st.st_rdev), 0) << v;
    // The older volume manager's slices are left out by name; the newer one's file only
    // tells that it is there.
    std::ofstream(root_ + "/etc/opt/SUNWmd/md.cf") << "# md\nd10 -m d11 1\nd11 1 1 c1t0d1s0\n";
    std::ofstream(root_ + "/etc/lvm/md.cf") << "# md\nd20 1 1 c1t0d10s0\n";
    std::ofstream(root_ + "/usr/sbin/vxdisk") << "#!/bin/sh\necho 'c2t0d0s2 auto:sliced disk01 dg1 online'\n"
                                               << "echo 'c3t0d0s2 auto:none - - online invalid'\n";
    chmod((root_ + "/usr/sbin/vxdisk").c_str(), 0755);
    const std::string slice = root_ + "/dev/dsk/c3t0d0s4";
    // A volume the file-system table names outside the scanned folder.
    std::filesystem::create_directories(root_ + "/alt/dev/vx/dsk/dg2");
    std::filesystem::create_directories(root_ + "/alt/dev/vx/rdsk/dg2");
    ASSERT_EQ(mknod((root_ + "/alt/dev/vx/dsk/dg2/vol2").c_str(), S_IFBLK | 0600, st.st_rdev), 0);
    ASSERT_EQ(mknod((root_ + "/alt/dev/vx/rdsk/dg2/vol2").c_str(), S_IFBLK | 0600, st.st_rdev), 0);
    std::ofstream(root_ + "/fstab") << slice << " /export ufs rw 0 2\n"
                                    << root_ << "/alt/dev/vx/dsk/dg2/vol2 /data vxfs rw 0 2\n";
    std::ofstream(root_ + "/mounts") << slice << " /export ufs rw 0 0\n";
    saved_ = psPaths();
    psPaths().root = root_;
    psPaths().mdCf = root_ + "/etc/lvm/md.cf";
    psPaths().mdCfOld = root_ + "/etc/opt/SUNWmd/md.cf";
    psPaths().fstab = root_ + "/fstab";
    psPaths().mounts = root_ + "/mounts";
  }
  void TearDown() override {
    psPaths() = saved_;
    if (!loop_.empty()) std::system(("losetup -d " + loop_ + " >/dev/null 2>&1").c_str());
  }
  TestTempDir tmp_{"imgdevtab"};
  std::string root_, loop_;
  psVolumePaths saved_;
};

TEST_F(ImgDeviceTables, VolumeManagersSlicesAreLeftOutByWholeName) {
  fsDevObj t;
  ASSERT_EQ(t.BuildfsDevTab(), 0);
  ASSERT_EQ(t.BuildlvOnlyTab(), 0);
  char name[DEV_NAME_LEN];
  const std::string dsk = root_ + "/dev/dsk/";
  // Listed in the older manager's md.cf: out; c1t0d10s0, which only the newer one's
  // names, is in.
  EXPECT_EQ(t.DevName2FsName((dsk + "c1t0d1s0").c_str(), name), 4158);
  EXPECT_EQ(t.DevName2FsName((dsk + "c1t0d10s0").c_str(), name), 0);
  // A slice without a raw twin is not sized: out.
  EXPECT_EQ(t.DevName2FsName((dsk + "c4t0d0s1").c_str(), name), 4158);
  // The second manager's volumes with a raw twin are raw volumes.
  EXPECT_EQ(t.IsValidLV((root_ + "/dev/vx/dsk/dg1/vol1").c_str()), 0);
  EXPECT_EQ(t.IsValidLV((root_ + "/dev/vx/dsk/dg1/vol3").c_str()), 4158);
  // A disk of disk group dg1: out; one whose group is "-": in.
  EXPECT_EQ(t.DevName2FsName((dsk + "c2t0d0s4").c_str(), name), 4158);
  EXPECT_EQ(t.DevName2FsName((dsk + "c3t0d0s4").c_str(), name), 0);
  EXPECT_STREQ(name, "/export");
  EXPECT_EQ(t.DevName2FsName((dsk + "c0t0d0s2").c_str(), name), 4158);
  // The mounted file system is no raw volume; the free slice is.
  EXPECT_EQ(t.IsValidLV((dsk + "c3t0d0s4").c_str()), 4158);
  EXPECT_EQ(t.IsValidLV((dsk + "c1t0d10s0").c_str()), 0);
  EXPECT_EQ(t.FsName2DevName("/export", name), 0);
  EXPECT_EQ(std::string(name), dsk + "c3t0d0s4");
  lvAttrib attr{};
  ASSERT_EQ(t.GetlvAttrib((dsk + "c3t0d0s4").c_str(), &attr), 0);
  EXPECT_EQ(attr.fsType, 31);
  EXPECT_EQ(attr.raw, 0);
  EXPECT_EQ(attr.size.lo, 1u << 20);
  EXPECT_EQ(t.GetlvAttrib("/dev/none", &attr), 4158);
  // The second manager's volume named only by the file-system table: a file system, no raw volume.
  const std::string vol = root_ + "/alt/dev/vx/dsk/dg2/vol2";
  EXPECT_EQ(t.DevName2FsName(vol.c_str(), name), 0);
  EXPECT_STREQ(name, "/data");
  EXPECT_EQ(t.IsValidLV(vol.c_str()), 4158);
  ASSERT_EQ(t.GetlvAttrib(vol.c_str(), &attr), 0);
  EXPECT_EQ(attr.fsType, 32);
  EXPECT_EQ(attr.raw, 0);
  fsDevObj never;
  EXPECT_EQ(never.FsName2DevName("/export", name), 4103);
}

// The listing file's name is predictable: a link another user put there is not
// followed, the build fails with 4157, and the file the link names is left alone.
TEST_F(ImgDeviceTables, TheListingFileIsNeverALinkAndIsRemovedAfterwards) {
  char file[96];
  std::snprintf(file, sizeof file, "/tmp/kvt.vxanalysis.%ld.%ld", static_cast<long>(getpid()),
                static_cast<long>(syscall(SYS_gettid)));
  const std::string victim = root_ + "/victim";
  std::ofstream(victim) << "keep\n";
  ASSERT_EQ(symlink(victim.c_str(), file), 0);
  fsDevObj t;
  EXPECT_EQ(t.BuildfsDevTab(), 4157);
  unlink(file);
  std::ifstream in(victim);
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "keep");
  fsDevObj u;
  ASSERT_EQ(u.BuildfsDevTab(), 0);
  EXPECT_NE(access(file, F_OK), 0);
}

}  // namespace

namespace {

// A static backup of a file system mounted read-write reads it remounted read-only, and
// leaves it read-write again.
TEST(ImgStaticRemount, ReadOnlyWhileReadAndReadWriteAfter) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs the superuser";
  TestTempDir tmp("imgremount");
  const std::string backing = tmp.file("fs");
  std::ofstream(backing).close();
  ASSERT_EQ(truncate(backing.c_str(), 16 << 20), 0);
  std::string loop = capture("losetup --find --show " + backing + " 2>/dev/null");
  if (loop.empty()) GTEST_SKIP() << "no loop device can be made here";
  const std::string mp = tmp.file("mnt");
  ASSERT_EQ(mkdir(mp.c_str(), 0755), 0);
  bool mounted = std::system(("mkfs.ext4 -q -F " + loop + " >/dev/null 2>&1 && mount " + loop + " " + mp).c_str()) == 0;
  if (mounted) {
    auto options = [&] { return capture("findmnt -n -o OPTIONS " + mp); };
    char dev[LV_NAME_LEN];
    ASSERT_EQ(psFsName2DevName(mp.c_str(), dev), 0);
    lvAttrib attr{};
    ASSERT_EQ(psGetFsAttrib(mp.c_str(), dev, &attr), 0);
    EXPECT_EQ(attr.accessMode, 0);
    EXPECT_EQ(attr.mounted, 1);
    EXPECT_STREQ(attr.fsTypeName, "ext4");
    EXPECT_EQ(attr.fsType, -1);
    ImgFileHandle h;
    psInitFileHandle(&h);
    ASSERT_EQ(psInitForSend(&h, 1, &attr), 0);
    EXPECT_EQ(options().rfind("ro", 0), 0u) << options();
    EXPECT_GE(h.fd, 0);
    EXPECT_EQ(psTerminateSend(&h, &attr, 1), 0);
    EXPECT_EQ(options().rfind("rw", 0), 0u) << options();
    EXPECT_EQ(h.fd, -1);
    std::system(("umount " + mp).c_str());
  }
  std::system(("losetup -d " + loop + " >/dev/null 2>&1").c_str());
  ASSERT_TRUE(mounted) << "mkfs or mount failed";
}

// The status callback changes an entry's status and nothing else of it.
TEST(ImgDeviceTableEntry, StatusUpdateKeepsTheRestOfTheEntry) {
  DFcgArray tab;
  fsDevEntry e{};
  std::snprintf(e.devName, sizeof e.devName, "/dev/dsk/c0t0d0s5");
  std::snprintf(e.fsName, sizeof e.fsName, "/export");
  e.fsType = 31;
  const int idx = tab.InsertItem(&e, sizeof e, [](void* stored, const void* src, int) {
    std::memcpy(stored, src, sizeof(fsDevEntry));
  });
  ASSERT_GE(idx, 0);
  const int32_t status = 3;
  ASSERT_EQ(tab.UpdateItem(&status, idx, UpdFsStatus), 0);
  const auto* got = static_cast<const fsDevEntry*>(tab.GetItem(idx));
  EXPECT_EQ(got->status, 3);
  EXPECT_STREQ(got->devName, "/dev/dsk/c0t0d0s5");
  EXPECT_STREQ(got->fsName, "/export");
  EXPECT_EQ(got->fsType, 31);
  EXPECT_EQ(tab.UpdateItem(&status, idx + 1, UpdFsStatus), DFCG_NO_ITEM);
}

}  // namespace
