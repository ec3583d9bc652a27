// Drives from fixture mount tables and from real mounts in a mount namespace, pruning,
// alias drives through symbolic links and the list helpers.
#include <errno.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/Drives.h"
#include "scanner/scanner_testutil.h"
#include "widen_testutil.h"

namespace {

using scannertest::TempDir;

using scannertest::W;

// Writes one line per drive: name, file system and type number, where 2 is local and 4 is remote.
// Each wide character is cut to a char, which suits ASCII only, and both strings must be non-null
// because std::wstring cannot be built from a null pointer.
std::string describe(const std::vector<DriveInfo>& drives) {
  std::string out;
  for (const DriveInfo& d : drives) {
    std::wstring n = d.getDriveName(), f = d.getFileSystem();
    out += std::string(n.begin(), n.end()) + " " + std::string(f.begin(), f.end()) + " " +
           std::to_string(d.getDriveType()) + "\n";
  }
  return out;
}

class DrivesTest : public testing::Test {
 protected:
  // Points the process-wide mount table at a fixture whose lines each exercise one rule: remote by
  // type, remote by device, automounter maps, pseudo file systems, dfs, an unknown type and a
  // colon in the mount point.
  void SetUp() override {
    ASSERT_TRUE(scannertest::WriteFile(dir / "mounts",
                                       "/dev/sda1 / ext4 rw 0 0\n"
                                       "srv:/export/home /export/home nfs rw 0 0\n"
                                       "//srv/share /mnt/smb smbfs rw 0 0\n"
                                       "srv/share /mnt/smb2 smbfs rw 0 0\n"
                                       "anything /mnt/cifs cifs rw 0 0\n"
                                       "-hosts /net autofs rw 0 0\n"
                                       "-xfn/x /xfn autofs rw 0 0\n"
                                       "auto.home /home2 autofs rw 0 0\n"
                                       "proc /proc proc rw 0 0\n"
                                       "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
                                       "dfsdev /dfs dfs rw 0 0\n"
                                       "custom /mnt/c myfs rw 0 0\n"
                                       "drive: /ends: ext4 rw 0 0\n"));
    MountTableManager::setMountTablePath((dir / "mounts").c_str());
    helper.setNoAutoFS(1);
  }
  // The table path and the list of extra remote types are static. Left set, they would point later
  // tests at this fixture's file, or turn the myfs drive at /mnt/c from local into remote.
  void TearDown() override {
    MountTableManager::setMountTablePath(nullptr);
    MountTableManager::remoteFileSystems.clear();
  }
  TempDir dir{"fsdrives"};
  DriveHelper helper;
};

TEST_F(DrivesTest, RemoteAndPseudoRules) {
  struct {
    const char *device, *type;
    bool remote;
  } cases[] = {
      {"host:/path", "nfs", true},  {"/dev/x", "nfs4", true},     {"//srv/s", "smbfs", true}, {"srv/s", "smbfs", false},
      {"x", "cifs", true},          {"x", "ncpfs", true},         {"x", "mvfs", true},        {"/dev/sda1", "ext4", false},
      {"x", "myfs", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MountTableManager::isRemoteFileSystem(c.device, c.type), c.remote) << c.device;
  // The list extends the built-in rules at run time: the same device and type were local in the
  // table above.
  MountTableManager::remoteFileSystems.push_back("myfs");
  EXPECT_TRUE(MountTableManager::isRemoteFileSystem("x", "myfs"));
  for (const char* t : {"autofs", "proc", "sysfs", "devpts", "cgroup", "cgroup2", "devtmpfs", "mqueue", "tracefs",
                        "bpf", "pstore", "configfs", "hugetlbfs", "binfmt_misc", "nsfs", "securityfs", "debugfs"})
    EXPECT_TRUE(MountTableManager::isDummyFileSystem(t)) << t;
  for (const char* t : {"ext4", "tmpfs", "nfs", "xfs", "overlay"}) EXPECT_FALSE(MountTableManager::isDummyFileSystem(t)) << t;
  EXPECT_TRUE(MountTableManager::isSpecialAutomountDevice("-hosts"));
  EXPECT_TRUE(MountTableManager::isSpecialAutomountDevice("-xfn/a"));
  EXPECT_FALSE(MountTableManager::isSpecialAutomountDevice("-xf"));
}

TEST_F(DrivesTest, DriveListOfAMask) {
  std::vector<DriveInfo> all;
  EXPECT_TRUE(helper.buildDriveList(all, mdAllDrives));
  // The 13 entries give 11 drives: /home2, /proc and the cgroup2 mount drop out, and /dfs appears
  // twice, once as remote and once as local. The rest keep the table's order.
  EXPECT_EQ(describe(all),
            "/: ext4 2\n/export/home: nfs 4\n/mnt/smb: smbfs 4\n/mnt/smb2: smbfs 2\n/mnt/cifs: cifs 4\n"
            "/net: autofs 4\n/xfn: autofs 4\n/dfs: dfs 4\n/dfs: dfs 2\n/mnt/c: myfs 2\n/ends: ext4 4\n");  // "drive:" holds a colon
  std::vector<DriveInfo> remote;
  helper.buildDriveList(remote, mdRemoteDriveGroup);
  // The six are /export/home, /mnt/smb, /mnt/cifs, /net, /xfn and the remote /dfs.
  EXPECT_EQ(remote.size(), 6u);  // a local dfs entry is not in the remote mask
  // An assumed type makes every pseudo entry a drive of that type.
  DriveHelper assumed;
  assumed.setAssumeAutoFSDriveType(mdLocalDrive);
  std::vector<DriveInfo> local;
  assumed.buildDriveList(local, mdLocalDriveGroup);
  std::string text = describe(local);
  EXPECT_NE(text.find("/proc: proc 2\n"), std::string::npos);
  EXPECT_NE(text.find("/home2: autofs 2\n"), std::string::npos);
  EXPECT_EQ(text.find("/net:"), std::string::npos);  // -hosts stays remote
  // This lookup takes the mount point without the colon that drive names end in. A pseudo entry
  // and an unknown path give the same answer, mdNoDrive.
  EXPECT_EQ(helper.getDriverType("/export/home"), mdRemoteDrive);
  EXPECT_EQ(helper.getDriverType("/"), mdLocalDrive);
  EXPECT_EQ(helper.getDriverType("/proc"), mdNoDrive);
  EXPECT_EQ(helper.getDriverType("/nowhere"), mdNoDrive);
  // A table that cannot be found counts as an empty one: the call still succeeds.
  MountTableManager::setMountTablePath((dir / "missing").c_str());
  std::vector<DriveInfo> none;
  EXPECT_TRUE(helper.buildDriveList(none, mdAllDrives));
  EXPECT_TRUE(none.empty());
}

TEST_F(DrivesTest, PruningByFileSystemAndExclusion) {
  std::vector<DriveInfo> all, pruned;
  helper.buildDriveList(all, mdAllDrives);
  std::vector<PathInfo> ex = {PathInfo(L"/mnt/*", true), PathInfo(L"/export/", true), PathInfo(L"/d*", false)};
  // Exclusion takes 7 of the 11 drives. Of the four left, /net and /xfn go because their file
  // system is autofs, matched here despite the upper case, so / and /ends remain.
  helper.fileSystemDriveListPruning(all, pruned, {}, {FileSystemInfo(L"AUTOFS")}, true, ex);
  EXPECT_EQ(describe(pruned), "/: ext4 2\n/ends: ext4 4\n");
  int excluded = 0;
  // The flags are set on the input list itself, and only by path exclusion: the autofs drives are
  // dropped without being flagged.
  for (const DriveInfo& d : all) excluded += d.isExcluded();
  EXPECT_EQ(excluded, 7);  // /export/home, the four /mnt drives and /dfs twice
  std::vector<DriveInfo> onlyNfs;
  // A non-empty first list keeps only the file systems it names. The earlier call flagged
  // /export/home in this same list, yet it is returned, so an old flag does not carry over.
  helper.fileSystemDriveListPruning(all, onlyNfs, {FileSystemInfo(L"nfs")}, {}, true, {});
  EXPECT_EQ(describe(onlyNfs), "/export/home: nfs 4\n");
}

TEST_F(DrivesTest, AliasesThroughLinks) {
  ASSERT_EQ(mkdir((dir / "c").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "c/b").c_str(), 0700), 0);
  ASSERT_EQ(symlink((dir / "c").c_str(), (dir / "a").c_str()), 0);
  // A relative target is resolved from the directory that holds the link, so "rel" leads to the
  // same place as the absolute link "a".
  ASSERT_EQ(symlink("c", (dir / "rel").c_str()), 0);
  ASSERT_TRUE(scannertest::WriteFile(dir / "mounts", "/dev/x " + dir / "a/b" + " ext4 rw 0 0\n/dev/y " + dir / "rel/b" +
                                                         " xfs rw 0 0\n/dev/z " + dir / "c" + " ext4 rw 0 0\n"));
  std::vector<DriveInfo> all, aliases;
  helper.buildDriveList(all, mdAllDrives);
  ASSERT_EQ(all.size(), 3u);
  // Only drives whose type is in the mask are followed. All three are local, so the remote mask
  // gives nothing.
  helper.buildExcludeLinkList(all, mdRemoteDriveGroup, aliases);
  EXPECT_TRUE(aliases.empty());
  helper.buildExcludeLinkList(all, mdLocalDriveGroup, aliases);
  // Both links lead to c/b, but the aliases stay separate because their file systems differ. The
  // third drive passes through no link and adds none.
  EXPECT_EQ(describe(aliases), dir / "c/b: ext4 2\n" + dir / "c/b: xfs 2\n");
  helper.appendDriveList(aliases, all, true);
  EXPECT_EQ(all.size(), 5u);
  // Drives already in the list are not added again, so the count stays at 3 + 2 = 5.
  helper.appendDriveList(aliases, all, true);
  EXPECT_EQ(all.size(), 5u);
  // The first alias sits right after the three mounted drives, at index 3. The name must include
  // the colon; without it the result is -1.
  EXPECT_EQ(helper.checkDrive(all, W(dir / "c/b:").c_str(), true), 3);
  EXPECT_EQ(helper.checkDrive(all, W(dir / "C/B:").c_str(), false), 3);
  EXPECT_EQ(helper.checkDrive(all, W(dir / "c/b").c_str(), true), -1);
  DriveInfo unnamed;
  // A drive without a name is reported as a failure, unlike a drive that merely has no alias.
  EXPECT_FALSE(helper.driveEnumerator(unnamed, aliases, false));
}

// A drive that is the link itself: its alias is the canonical path, a separator and ':'.
TEST_F(DrivesTest, AliasOfALinkItself) {
  ASSERT_EQ(mkdir((dir / "c").c_str(), 0700), 0);
  ASSERT_EQ(symlink((dir / "c").c_str(), (dir / "a").c_str()), 0);
  ASSERT_TRUE(scannertest::WriteFile(dir / "mounts", "/dev/x " + dir / "a" + " ext4 rw 0 0\n"));
  std::vector<DriveInfo> all, aliases;
  helper.buildDriveList(all, mdAllDrives);
  ASSERT_EQ(all.size(), 1u);
  helper.buildExcludeLinkList(all, mdLocalDriveGroup, aliases);
  EXPECT_EQ(describe(aliases), dir / "c/: ext4 2\n");
}

// A link whose read never ends counts as unreadable once the limit passes.
long slowReader(const char*, char*, unsigned long) {
  // The callback has the shape of readlink: path, buffer and size in, -1 with errno on failure.
  sleep(2);
  errno = EIO;
  return -1;
}

TEST_F(DrivesTest, HangingLinkReadIsAbandoned) {
  // The limit and the reader are static, so they are put back at the end. The checks between are
  // EXPECT ones, which do not leave the test early and skip that.
  DriveHelper::setLinkReadLimit(50);
  DriveHelper::setLinkReader(slowReader);
  std::vector<DriveInfo> aliases;
  // An unreadable link is no error for the caller: the call succeeds and simply adds no alias.
  EXPECT_TRUE(helper.driveEnumerator(DriveInfo(L"/a/b:", L"ext4", mdLocalDrive), aliases, false));
  EXPECT_TRUE(aliases.empty());
  DriveHelper::setLinkReader(nullptr);
  DriveHelper::setLinkReadLimit(10000);
}

TEST(DriveList, EqualityCopiesAndDuplicates) {
  DriveInfo a(L"/x:", L"ext4", mdLocalDrive), b(L"/x:", L"ext4", mdRemoteDrive), c(a);
  EXPECT_TRUE(a == c);
  EXPECT_FALSE(a == b);
  c.setExcluded(true);
  c = b;
  EXPECT_TRUE(c.isExcluded());  // assignment keeps the flag
  EXPECT_TRUE(c == b);
  DriveInfo half(L"/y:", nullptr, mdLocalDrive);
  // Copying a drive whose file system is null leaves the copy without a name too, and the old
  // "/x:" is gone.
  c = half;
  EXPECT_EQ(c.getDriveName(), nullptr);
  DriveHelper h;
  std::vector<DriveInfo> list = {a, b, a, DriveInfo(L"/z:", L"xfs", mdLocalDrive), b};
  EXPECT_TRUE(h.removeDriveListDuplicate(list));
  // The last of each set of equals survives: from a, b, a, z, b the entries at 2, 3 and 4 remain,
  // giving a, z, b. Keeping the first ones would give a, b, z.
  EXPECT_EQ(describe(list), "/x: ext4 2\n/z: xfs 2\n/x: ext4 4\n");
  // The result tells whether anything was removed, so a second pass returns false.
  EXPECT_FALSE(h.removeDriveListDuplicate(list));
}

// Real mounts in a private mount namespace: the drive list names exactly the mounts
// findmnt lists that are not pseudo file systems.
TEST(DriveList, AgreesWithFindmntInAMountNamespace) {
  TempDir dir("fsns");
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // The mounts are made in a child so that they vanish with its namespace and the test process
  // keeps its own view. Failed expectations in the child would not reach the parent, so it reports
  // one text through the pipe.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(p[0]);
    // Sends the verdict and ends the child at once. _exit skips destructors and exit handlers, so
    // the child neither tears down the parent's dir nor goes on into the remaining tests.
    auto say = [&](const std::string& s) {
      if (write(p[1], s.data(), s.size()) < 0) _exit(2);
      _exit(0);
    };
    // A mount namespace alone needs privilege. Adding a user namespace lets an ordinary user have
    // one where the system permits it.
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) say("skip");
    // Makes every mount private first, so that the new ones do not propagate back to the parent's
    // namespace.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) say("skip");
    mkdir((dir / "t").c_str(), 0700);
    mkdir((dir / "b").c_str(), 0700);
    if (mount("fsns", (dir / "t").c_str(), "tmpfs", 0, nullptr) != 0) say("skip");
    // A bind mount is listed as a mount of its own with the source's type, so the same tmpfs must
    // appear under both t and b.
    if (mount((dir / "t").c_str(), (dir / "b").c_str(), nullptr, MS_BIND, nullptr) != 0) say("skip");
    DriveHelper h;
    h.setNoAutoFS(1);
    std::vector<DriveInfo> drives;
    h.buildDriveList(drives, mdAllDrives);
    // Multisets, because several mounts can be stacked on one target and the number of entries has
    // to agree as well.
    std::multiset<std::string> got, want;
    for (const DriveInfo& d : drives) {
      std::wstring n = d.getDriveName(), f = d.getFileSystem();
      got.insert(std::string(n.begin(), n.end()) + " " + std::string(f.begin(), f.end()));
    }
    // Started from the child, findmnt sees the same namespace. Raw output without a heading gives
    // space-separated fields with blanks inside names escaped, which the sscanf below depends on.
    FILE* f = popen("findmnt -rn -o TARGET,SOURCE,FSTYPE", "r");
    char line[4096];
    while (f && fgets(line, sizeof line, f)) {
      char target[2048], source[1024], type[256];
      if (sscanf(line, "%2047s %1023s %255s", target, source, type) != 3) continue;
      if (MountTableManager::isDummyFileSystem(type)) continue;
      want.insert(std::string(target) + ": " + type);
    }
    if (f) pclose(f);
    // Checked apart from the comparison, because two lists that both lacked the new mounts would
    // still be equal.
    if (!got.count(dir / "t: tmpfs") || !got.count(dir / "b: tmpfs")) say("missing own mounts");
    if (got != want) {
      std::string diff = "differ:";
      for (const std::string& g : got) diff += " got[" + g + "]";
      for (const std::string& w : want) diff += " want[" + w + "]";
      say(diff);
    }
    say("ok");
  }
  // The parent has to close its copy of the write end, or the read loop would never see the end of
  // the pipe.
  close(p[1]);
  std::string answer;
  char buf[4096];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) answer.append(buf, static_cast<size_t>(n));
  // The pipe is drained before waiting: a long difference text could fill it, and the child would
  // then block in write while the parent waited for it.
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (answer == "skip") GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(answer, "ok");
}

}  // namespace
