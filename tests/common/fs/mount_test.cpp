// Mount table: classification into file spaces, selections, iterators, look-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/opt/ie/inclexcl.h"
#include "common/fio/attrib.h"
#include "common/fio/fsinfo.h"
#include "common/filem/fmname.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/opt/optstore.h"
#include "common/ut/codeset.h"
#include "common/unx/fs/psmnt.h"
#include "common/unx/statguard.h"
#include "tests/common/test_files.h"

// The virtual mount points' check reads through the attribute reader, which installs
// itself where it is linked in: this program takes it in as the client programs do.
[[maybe_unused]] const bool kAttributeReaderLinked = (zorLinkAttributeReader(), true);

namespace {

// The lines stand in the same order as the rows of the classification test, which compares them by
// position, so a line added here needs a row there. The \\040 reaches the file as \040, the escape
// mount tables use for a space in a path.
const char kTable[] =
    "/dev/sda1 / ext4 rw,relatime 0 0\n"
    "/dev/sda2 /home xfs rw 0 0\n"
    "proc /proc proc rw,nosuid 0 0\n"
    "sysfs /sys sysfs rw 0 0\n"
    "server:/export /net/data nfs4 rw,vers=4.2 0 0\n"
    "server:/old /mnt/old nfs rw,vers=3 0 0\n"
    "tmpfs /tmp tmpfs rw 0 0\n"
    "tank/data /tank zfs rw 0 0\n"
    "/dev/sr0 /media/cd iso9660 ro 0 0\n"
    "auto.home /auto autofs rw 0 0\n"
    "server:/home/u /auto/u nfs rw 0 0\n"
    "/dev/sdd1 /auto/disk ext4 rw 0 0\n"
    "overlay /var/lib/c overlay rw 0 0\n"
    "/dev/sdb1 /data ext4 rw,ignore 0 0\n"
    "sshfs#h: /mnt/fuse fuse.sshfs rw 0 0\n"
    "/dev/pidx /mnt/pid ext4 rw 0 0\n"
    "/dev/sdc1 /mnt/space\\040name ext4 rw 0 0\n"
    "/dev/vx/dmp /dev/vx/dmp ext4 rw 0 0\n"
    "/dev/sde1 /vfat vfat rw 0 0\n";

// Every stat through the guard answers a small directory.
int fakeCall(int op, const char*, int, void* result) {
  if (op == NFS_OP_STATVFS) {
    auto* r = static_cast<struct statvfs*>(result);
    r->f_blocks = 100;
    r->f_frsize = 4096;
    r->f_bavail = 50;
  } else if (op == NFS_OP_STATFS) {
    static_cast<struct statfs*>(result)->f_type = 0xEF53;
  } else {
    static_cast<struct stat*>(result)->st_mode = S_IFDIR | 0755;
    static_cast<struct stat*>(result)->st_ino = 2;
  }
  return 0;
}

// Takes over a null-terminated list: frees each text, then the array. A null list becomes an empty
// vector, so a test that cares about the difference has to look at the pointer itself.
std::vector<std::string> takeList(char** list) {
  std::vector<std::string> out;
  if (list == nullptr) return out;
  for (char** p = list; *p; ++p) {
    out.emplace_back(*p);
    ZORFREE(*p);
  }
  ZORFREE(list);
  return out;
}

// Replaces the host's mount table with a text file in a temporary directory, so that
// classification, selection and look-up give fixed results. Tests read the table through
// GetMountList, GetFSList or an iterator, and may add virtual mount points, exclusions or the fake
// stat calls. These settings belong to the process, and the fixture clears them after each test.
class MountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mounttestXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    table = write("mounts", kTable);
    psMntSetTablePath(table.c_str());
  }
  void TearDown() override {
    psMntSetTablePath(nullptr);
    psMntSetOptions(nullptr, nullptr, 0);
    psNfsSetStatCall(nullptr);
    // The exclusion list came from a store local to its test and is gone by now, so the pointer to
    // it must not stay installed.
    baSetInclExclObj(nullptr);
    // Goes backwards, so what lies in a directory is removed before the directory. On a symbolic
    // link remove deletes the link and not its target.
    for (auto it = made.rbegin(); it != made.rend(); ++it) remove(it->c_str());
    rmdir(dir.c_str());
  }
  std::string write(const std::string& name, const std::string& text) {
    std::string p = dir + "/" + name;
    EXPECT_TRUE(testWriteFile(p, text)) << p;
    made.push_back(p);
    return p;
  }
  // Makes a single level, so "fs" has to be made before "fs/vmp".
  std::string mkdirIn(const std::string& name) {
    std::string p = dir + "/" + name;
    EXPECT_EQ(mkdir(p.c_str(), 0700), 0);
    made.push_back(p);
    return p;
  }
  // Entries of one query; the pool is destroyed by the caller through pool.
  std::vector<mountEntry_t> read(int* countOut = nullptr) {
    privFsQuery_t q;
    memset(&q, 0, sizeof(q));
    q.pool = ZORPCREATE(100);
    int n = GetMountList(&q);
    if (countOut) *countOut = n;
    std::vector<mountEntry_t> out;
    // The entries are copied before the query's pool is destroyed below.
    for (int i = 0; i < n; ++i) out.push_back(*q.entries[i]);
    // With no entries the array may be null. When there is one, it ends with a null pointer after
    // the n entries.
    if (q.entries) {
      EXPECT_EQ(q.entries[n], nullptr);
    }
    ZORPDESTROY(q.pool);
    return out;
  }
  std::string dir, table;
  std::vector<std::string> made;
};

TEST_F(MountTest, ClassificationOfEachEntry) {
  struct Row {
    const char* mp;
    const char* type;
    uint32_t mntType;
    int ignored, nfs, loopback, automounted, below, noDevId;
  };
  // File-system types are folded into a few names: ext4 and xfs become ufs, sysfs becomes proc,
  // vfat becomes pcfs. A type without such a name, fuse.sshfs, keeps its own and gets mntType
  // 0x100 without being marked ignored. The two mounts under /auto count as automounted because of
  // where they lie, though their own types are nfs and ext4.
  const Row rows[] = {
      {"/", "ufs", 1, 0, 0, 0, 0, 0, 0},
      {"/home", "ufs", 1, 0, 0, 0, 0, 0, 0},
      {"/proc", "proc", 0x100, 1, 0, 0, 0, 0, 0},
      {"/sys", "proc", 0x100, 1, 0, 0, 0, 0, 0},
      {"/net/data", "nfs", 2, 0, 1, 0, 0, 0, 1},
      {"/mnt/old", "nfs", 2, 0, 1, 0, 0, 0, 1},
      {"/tmp", "tmpfs", 1, 0, 0, 0, 0, 0, 0},
      {"/tank", "zfs", 1, 0, 0, 0, 0, 0, 0},
      {"/media/cd", "hsfs", 4, 0, 0, 0, 0, 0, 0},
      {"/auto", "autofs", 0x100, 1, 0, 0, 1, 0, 1},
      {"/auto/u", "nfs", 2, 0, 1, 0, 1, 1, 1},
      {"/auto/disk", "ufs", 1, 0, 0, 0, 1, 1, 1},
      {"/var/lib/c", "lofs", 1, 0, 0, 1, 0, 0, 1},
      {"/data", "ufs", 1, 1, 0, 0, 0, 0, 0},
      {"/mnt/fuse", "fuse.sshfs", 0x100, 0, 0, 0, 0, 0, 0},
      {"/mnt/pid", "ufs", 1, 1, 0, 0, 0, 0, 0},
      {"/mnt/space name", "ufs", 1, 0, 0, 0, 0, 0, 0},
      {"/dev/vx/dmp", "ufs", 0x100, 1, 0, 0, 0, 0, 0},
      {"/vfat", "pcfs", 1, 0, 0, 0, 0, 0, 0},
  };
  int n = 0;
  std::vector<mountEntry_t> e = read(&n);
  ASSERT_EQ(n, static_cast<int>(sizeof(rows) / sizeof(rows[0])));
  for (size_t i = 0; i < e.size(); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.mp);
    EXPECT_STREQ(e[i].mountPoint, r.mp);
    EXPECT_STREQ(e[i].name, r.mp);
    EXPECT_STREQ(e[i].fsType, r.type);
    EXPECT_EQ(e[i].mntType, r.mntType);
    EXPECT_EQ(e[i].ignored, r.ignored);
    EXPECT_EQ(e[i].nfs, r.nfs);
    EXPECT_EQ(e[i].loopback, r.loopback);
    EXPECT_EQ(e[i].automounted, r.automounted);
    EXPECT_EQ(e[i].belowAutomount, r.below);
    EXPECT_EQ(e[i].noDevIdCheck, r.noDevId);
    EXPECT_EQ(e[i].isVmp, 0);
    // With 0 as second argument an ignored entry is reported as 0x100, and with 1 it keeps its
    // real type. For /data that is 0x100 and then 1.
    EXPECT_EQ(DetermineMntType(&e[i], 0), r.ignored ? 0x100u : r.mntType);
    EXPECT_EQ(DetermineMntType(&e[i], 1), r.mntType);
  }
  EXPECT_STREQ(e[4].device, "server:/export");
  EXPECT_STREQ(e[4].options, "rw,vers=4.2");
}

TEST_F(MountTest, SelectionMasks) {
  using V = std::vector<std::string>;
  // The automounted mounts are kept out of the plain masks: /auto/u is missing under 0x02 and
  // listed under 0x10, and /auto/disk likewise under 0x01 and 0x20. Ignored entries such as /data
  // are still listed here, unlike by the iterator. 0x200 selects nothing by itself; the iterator
  // test shows it as an addition to another mask.
  const struct {
    const char* name;
    uint32_t mask;
    V expect;
  } cases[] = {
      {"local", 0x01, {"/", "/home", "/tmp", "/tank", "/data", "/mnt/pid", "/mnt/space name", "/vfat"}},
      {"local only", 0x40, {"/", "/home", "/tmp", "/tank", "/data", "/mnt/pid", "/mnt/space name", "/vfat"}},
      {"nfs", 0x02, {"/net/data", "/mnt/old"}},
      {"nfs not automounted", 0x80, {"/net/data", "/mnt/old"}},
      {"cd-rom", 0x04, {"/media/cd"}},
      {"loopback", 0x08, {"/var/lib/c"}},
      {"automounted nfs", 0x10, {"/auto/u"}},
      {"automounted local", 0x20, {"/auto/disk"}},
      {"other", 0x100, {"/proc", "/sys", "/auto", "/mnt/fuse", "/dev/vx/dmp"}},
      {"every mount point", 0xFFFF,
       {"/", "/home", "/proc", "/sys", "/net/data", "/mnt/old", "/tmp", "/tank", "/media/cd", "/auto", "/auto/u",
        "/auto/disk", "/var/lib/c", "/data", "/mnt/fuse", "/mnt/pid", "/mnt/space name", "/dev/vx/dmp", "/vfat"}},
      {"nothing selected", 0x200, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(takeList(GetFSList(c.mask)), c.expect);
  }
}

TEST_F(MountTest, SmallTableOfTheEdgeCases) {
  psMntSetTablePath(write("small", "/dev/dsk/c0t0d0s0 / ufs rw 0 0\n/dev/dsk/c0t0d0s7 /home ufs rw 0 0\n"
                                    "proc /proc proc rw 0 0\n").c_str());
  // The proc line is left out here and appears only under the full mask below.
  EXPECT_EQ(takeList(GetFSList(0x01)), (std::vector<std::string>{"/", "/home"}));
  EXPECT_EQ(takeList(GetFSList(0xFFFF)), (std::vector<std::string>{"/", "/home", "/proc"}));
}

TEST_F(MountTest, ExcludedFileSystemsAreSkippedByTheIteratorOnly) {
  clientOptions store;
  ASSERT_TRUE(store.usable());
  ASSERT_EQ(mxAddExcludeEntry(&store, "/home", 0), 0);
  // A pattern this time, so that /mnt/space name is excluded without being named in full.
  ASSERT_EQ(mxAddExcludeEntry(&store, "/mnt/sp*", 0), 0);
  baSetInclExclObj(store.includeExclude);
  // The iterator asks for the information of each file system before handing it out, and most of
  // these mount points do not exist on the host.
  psNfsSetStatCall(fakeCall);

  std::vector<std::string> all = takeList(GetFSList(0xFFFF));
  EXPECT_NE(std::find(all.begin(), all.end(), "/home"), all.end());

  fileSpec_t* fspec = fmNewFileSpec(static_cast<const char*>(""), nullptr, nullptr);
  ASSERT_NE(fspec, nullptr);
  // Under 0x01 four names are missing: /home and /mnt/space name are excluded, /data and /mnt/pid
  // are ignored. Adding 0x200 brings all four back.
  const struct {
    uint32_t mask;
    std::vector<std::string> expect;
  } cases[] = {
      {0x01, {"/", "/tmp", "/tank", "/vfat"}},
      {0x01 | 0x200, {"/", "/home", "/tmp", "/tank", "/data", "/mnt/pid", "/mnt/space name", "/vfat"}},
      {0x10, {"/auto/u"}},
      {0x80, {"/net/data", "/mnt/old"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    FileSystemQuery_t* list = new_FileSpaceList(c.mask);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> got;
    fioStatFSInfo info;
    for (;;) {
      memset(&info, 0, sizeof(info));
      int rc = list->fsGetNextFileSpace(list, &info, fspec);
      // The code for the end of the list. Asking once more after the end, as done below, must give
      // it again.
      if (rc == 121) break;
      ASSERT_EQ(rc, 0);
      got.emplace_back(fspec->fs);
      EXPECT_STREQ(info.fsName, fspec->fs);
      EXPECT_EQ(info.fsCapacity, 409600u);
      EXPECT_EQ(info.automounted, got.back() == "/auto/u" ? 1u : 0u);
    }
    EXPECT_EQ(got, c.expect);
    EXPECT_EQ(list->fsGetNextFileSpace(list, &info, fspec), 121);
    delete_FileSpaceList(list);
  }
  fmDeleteFileSpec(fspec);
}

// The iterator asks whatever check is installed; without one it leaves nothing out.
TEST_F(MountTest, TheInstalledExclusionCheckDecidesWhatTheIteratorSkips) {
  psNfsSetStatCall(fakeCall);
  // Makes a new list for each call, since an iterator goes through its entries only once.
  const auto names = [] {
    FileSystemQuery_t* list = new_FileSpaceList(0x01);
    std::vector<std::string> got;
    if (list == nullptr) return got;
    fileSpec_t* fspec = fmNewFileSpec(static_cast<const char*>(""), nullptr, nullptr);
    fioStatFSInfo info;
    memset(&info, 0, sizeof(info));
    while (fspec != nullptr && list->fsGetNextFileSpace(list, &info, fspec) == 0) {
      got.emplace_back(fspec->fs);
      memset(&info, 0, sizeof(info));
    }
    fmDeleteFileSpec(fspec);
    delete_FileSpaceList(list);
    return got;
  };
  // Answers 1 only when the flag is 1 as well, so the missing /tmp also shows that the case
  // sensitivity was passed on.
  psMntSetFsExcludeCheck([](const char* fs, int caseSensitive) {
    return caseSensitive == 1 && strcmp(fs, "/tmp") == 0 ? 1 : 0;
  });
  EXPECT_EQ(names(), (std::vector<std::string>{"/", "/home", "/tank", "/mnt/space name", "/vfat"}));
  // Cleared by hand, as TearDown makes no call for this check. The two lists differ only in /tmp;
  // /data and /mnt/pid are absent from both because they are ignored.
  psMntSetFsExcludeCheck(nullptr);
  EXPECT_EQ(names(), (std::vector<std::string>{"/", "/home", "/tmp", "/tank", "/mnt/space name", "/vfat"}));
}

TEST_F(MountTest, EntriesWhoseInformationFailsAreSkipped) {
  // Without the seam the fixture's mount points do not exist here, except "/".
  FileSystemQuery_t* list = new_FileSpaceList(0x01);
  ASSERT_NE(list, nullptr);
  fioStatFSInfo info;
  char name[ZMNT_TEXT];
  std::vector<std::string> got;
  memset(&info, 0, sizeof(info));
  // A null file-name object is allowed, and the name is then read from the record.
  while (list->fsGetNextFileSpace(list, &info, nullptr) == 0) {
    got.emplace_back(info.fsName);
    memset(&info, 0, sizeof(info));
  }
  struct stat st;
  for (const std::string& g : got) EXPECT_EQ(stat(g.c_str(), &st), 0) << g;
  EXPECT_NE(std::find(got.begin(), got.end(), "/"), got.end());
  // The iterator and this function share one query, so the query is already used up and answers
  // with the end code.
  EXPECT_EQ(GetNextFSName(list->query, name, &info), 121);
  delete_FileSpaceList(list);
  delete_FileSpaceList(nullptr);
}

TEST_F(MountTest, MountRecords) {
  psNfsSetStatCall(fakeCall);
  int pool = ZORPCREATE(100);
  // A value that is neither null nor a real record, so the walk below works only if the call has
  // replaced it.
  fsMountRec_t* head = reinterpret_cast<fsMountRec_t*>(1);
  ASSERT_EQ(fsGetMountEntries(&head, pool), 0);
  std::vector<std::string> names;
  for (fsMountRec_t* r = head; r; r = r->next) {
    names.emplace_back(r->fsName);
    // The inode number that fakeCall gives out.
    EXPECT_EQ(r->inode, 2u);
    EXPECT_EQ(r->platformWord, 0u);
    if (names.back() == "/auto/u") {
      EXPECT_EQ(r->automounted, 1u);
      EXPECT_EQ(r->belowAutomount, 1u);
      EXPECT_EQ(r->noDevIdCheck, 1u);
    }
  }
  EXPECT_EQ(names, takeList(GetFSList(0xFFFF)));  // every entry, in table order
  ZORPDESTROY(pool);
}

TEST_F(MountTest, MissingTable) {
  psMntSetTablePath((dir + "/none").c_str());
  int n = -1;
  EXPECT_TRUE(read(&n).empty());
  EXPECT_EQ(n, 0);
  EXPECT_EQ(GetFSList(0xFFFF), nullptr);
  EXPECT_EQ(new_FileSpaceList(0xFFFF), nullptr);
  fsMountRec_t* head = reinterpret_cast<fsMountRec_t*>(1);
  int pool = ZORPCREATE(10);
  // The failure leaves head as it was, which the marker value makes visible.
  EXPECT_EQ(fsGetMountEntries(&head, pool), 102);
  EXPECT_EQ(head, reinterpret_cast<fsMountRec_t*>(1));
  ZORPDESTROY(pool);
  EXPECT_EQ(GetMountNumber(), 0);
  char mp[ZMNT_TEXT];
  EXPECT_EQ(psMntFindMountPoint("/x", mp), 104);
}

TEST_F(MountTest, LongestPrefixLookups) {
  // A mount point matches only up to a slash or the end of the path: /homer/x begins with the
  // letters of /home but belongs to "/". Among several matches the longest wins, so /auto/u/docs
  // gives /auto/u, while /auto/v falls back to /auto. A path that does not start with a slash is
  // refused with 109.
  const struct {
    const char* path;
    int rc;
    const char* mp;
    const char* type;
  } cases[] = {
      {"/home/u/x", 0, "/home", "ufs"},
      {"/home", 0, "/home", "ufs"},
      {"/homer/x", 0, "/", "ufs"},
      {"/auto/u/docs", 0, "/auto/u", "nfs"},
      {"/auto/v", 0, "/auto", "autofs"},
      {"/net/data", 0, "/net/data", "nfs"},
      {"/mnt/space name/f", 0, "/mnt/space name", "ufs"},
      {"/", 0, "/", "ufs"},
      {"relative/x", 109, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    char mp[ZMNT_TEXT], type[ZMNT_TEXT];
    ASSERT_EQ(psMntFindEntry(c.path, mp, type), c.rc);
    if (c.rc == 0) {
      EXPECT_STREQ(mp, c.mp);
      EXPECT_STREQ(type, c.type);
    }
  }
  psMntSetTablePath(write("over", "/dev/a /m ext4 rw 0 0\nserver:/x /m nfs rw 0 0\n").c_str());
  char mp[ZMNT_TEXT], type[ZMNT_TEXT];
  ASSERT_EQ(psMntFindEntry("/m/f", mp, type), 0);
  EXPECT_STREQ(type, "nfs") << "the later mount of a point hides the earlier one";
  EXPECT_EQ(psMntFindMountPoint(nullptr, mp), 109);
}

TEST_F(MountTest, VirtualMountPoints) {
  std::string base = mkdirIn("fs");
  std::string vmp = mkdirIn("fs/vmp");
  std::string autoDir = mkdirIn("fs/auto");
  std::string underAuto = mkdirIn("fs/auto/x");
  std::string file = write("fs/file", "x");
  std::string linkToVmp = dir + "/fs/lnk";
  ASSERT_EQ(symlink(vmp.c_str(), linkToVmp.c_str()), 0);
  // Noted by hand, since mkdirIn and write do this only for what they make themselves.
  made.push_back(linkToVmp);
  psMntSetTablePath(write("vmptab", "/dev/sda1 / ext4 rw 0 0\n/dev/sdx1 " + base + " xfs rw 0 0\nauto.x " +
                                        autoDir + " autofs rw 0 0\n").c_str());
  const char* vmps[] = {vmp.c_str(), base.c_str(), underAuto.c_str(), file.c_str(),
                        (dir + "/fs/none").c_str(), nullptr};
  // Has its own name so that the text lives as long as the array that points to it; the array is
  // handed over only after the next line.
  std::string none = dir + "/fs/none";
  vmps[4] = none.c_str();
  ASSERT_EQ(psMntSetOptions(nullptr, vmps, 0), 0);
  int n = 0;
  std::vector<mountEntry_t> e = read(&n);
  // Three mounts and one virtual mount point. The others are refused: base is itself a mount,
  // underAuto lies below an autofs mount, file is no directory and none does not exist.
  ASSERT_EQ(n, 4) << "only the valid virtual mount point is added";
  const mountEntry_t& v = e[3];
  EXPECT_STREQ(v.mountPoint, vmp.c_str());
  EXPECT_STREQ(v.name, vmp.c_str());
  EXPECT_STREQ(v.fsType, "ufs");
  // Type and device are those of the file system the directory lies in, here the xfs mount on
  // base.
  EXPECT_STREQ(v.device, "/dev/sdx1");
  EXPECT_EQ(v.mntType, 1u);
  EXPECT_EQ(v.isVmp, 1);
  EXPECT_EQ(v.noDevIdCheck, 1);
  EXPECT_EQ(v.automounted, 0);
  EXPECT_EQ(v.ignored, 0);

  // A symbolic link is refused unless links are allowed; then it resolves to its target.
  const char* links[] = {linkToVmp.c_str(), nullptr};
  ASSERT_EQ(psMntSetOptions(nullptr, links, 0), 0);
  EXPECT_EQ(read(&n).size(), 3u);
  // The last argument allows links. With 0 the list stays at the three mounts, and with 1 the link
  // becomes the fourth entry, under its own path but with the device of the file system its target
  // lies in.
  ASSERT_EQ(psMntSetOptions(nullptr, links, 1), 0);
  e = read(&n);
  ASSERT_EQ(n, 4);
  EXPECT_STREQ(e[3].name, linkToVmp.c_str());
  EXPECT_STREQ(e[3].device, "/dev/sdx1");
}

TEST_F(MountTest, VirtualMountPointChecks) {
  std::string d = mkdirIn("d");
  std::string f = write("f", "x");
  std::string l = dir + "/l";
  ASSERT_EQ(symlink(d.c_str(), l.c_str()), 0);
  made.push_back(l);
  // The second argument says whether a symbolic link may be followed: the same link gives 959 with
  // 0 and passes with 1. A plain file, a missing path and an empty name are refused as well, the
  // last two with the same code.
  EXPECT_EQ(fsIsVmpValid(d.c_str(), 0, 0), 0);
  EXPECT_EQ(fsIsVmpValid(l.c_str(), 0, 0), 959);
  EXPECT_EQ(fsIsVmpValid(l.c_str(), 1, 0), 0);
  EXPECT_EQ(fsIsVmpValid(f.c_str(), 0, 0), -1);
  EXPECT_EQ(fsIsVmpValid((dir + "/none").c_str(), 0, 0), 104);
  EXPECT_EQ(fsIsVmpValid("", 0, 0), 104);

  char target[ZMNT_TEXT + 1];
  EXPECT_EQ(psIsFSSymLink(l.c_str(), target), 1);
  EXPECT_STREQ(target, d.c_str());
  EXPECT_EQ(psIsFSSymLink(d.c_str(), target), 0);
  // Without a buffer the call only tells whether the path is a link.
  EXPECT_EQ(psIsFSSymLink(l.c_str(), nullptr), 1);
}

// The check reads through the file layer's attribute reader: its codes are the check's,
// and the object it reads has the mount-point flag cleared.
TEST_F(MountTest, VirtualMountPointCheckReadsThroughTheAttributeReader) {
  // Static, so the function installed below can reach them without a capture; a lambda with a
  // capture does not convert to a plain function pointer.
  static std::string seen;
  static int flagSeen = -1;
  const fsVmpAttribFn_t before = fsInstallVmpAttrib([](fileSpec_t* fspec, int, fsVmpKind_t*) {
    seen = fspec->fs ? fspec->fs : "";
    flagSeen = fspec->fsIsVMP;
    // A code the check has to hand back unchanged.
    return 438;
  });
  EXPECT_EQ(fsIsVmpValid("/some/vmp", 1, 0), 438);
  // The earlier reader is put back, since other tests need the real one.
  fsInstallVmpAttrib(before);
  EXPECT_EQ(seen, "/some/vmp");
  EXPECT_EQ(flagSeen, 0);
}

TEST_F(MountTest, AutomountList) {
  const char* autos[] = {"/auto/u", nullptr};
  ASSERT_EQ(psMntSetOptions(autos, nullptr, 0), 0);
  EXPECT_EQ(isAutomountedFS("/auto/u"), 1);
  // The list is matched by the whole name, so the parent of a listed path is not itself listed.
  EXPECT_EQ(isAutomountedFS("/auto"), 0);
  EXPECT_EQ(isAutomountedFS(""), 0);
  EXPECT_EQ(isAutomountedFS(nullptr), 0);
  EXPECT_EQ(mountAutoFS(""), 109);
  int rc = mountAutoFS("/auto/u");
  // The outcome depends on the host, so any of these three codes is accepted.
  EXPECT_TRUE(rc == 948 || rc == 949 || rc == 0) << rc;
}

// The output callbacks are plain functions and reach the collecting vector through this pointer.
// While it is null, text is dropped.
std::vector<std::string>* gShown = nullptr;
void showText(char* text) {
  if (gShown) gShown->emplace_back(text);
}

// The virtual-mount-point refusals reach the user as catalogue messages.
TEST_F(MountTest, VirtualMountPointMessages) {
  std::vector<std::string> shown;
  gShown = &shown;
  // Language settings and the stored locale are reset before the catalogue is opened, so the
  // host's own settings do not decide the outcome.
  setenv("LANG", "C", 1);
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  zorLocale[0] = '\0';
  nlsOutFn cbs[NLS_CALLBACKS];
  // All callback slots get the same function, so a message is caught whichever slot it is sent
  // through.
  for (auto& cb : cbs) cb = showText;
  newNlsGlobalObject(cbs, 1);
  nlsReturnInfo_t info{};
  ASSERT_EQ(nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, &info, "zorclientV3.cat"), 0);

  std::string base = mkdirIn("fs");
  std::string autoDir = mkdirIn("fs/auto");
  std::string underAuto = mkdirIn("fs/auto/x");
  std::string file = write("fs/file", "x");
  std::string none = dir + "/fs/none";
  std::string outside = mkdirIn("outside");
  // There is no line for "/" here, unlike in the earlier test, and that is why a directory next to
  // base lies in no mounted file system.
  psMntSetTablePath(write("vmptab", "/dev/sdx1 " + base + " xfs rw 0 0\nauto.x " + autoDir +
                                        " autofs rw 0 0\n").c_str());
  const struct {
    std::string vmp;
    const char* id;
  } cases[] = {
      {base, "QJS1278W"}, {underAuto, "QJS1279W"}, {none, "QJS1492E"},
      {file, "QJS1495E"}, {outside, "does not lie in any mounted file system"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vmp);
    shown.clear();
    const char* vmps[] = {c.vmp.c_str(), nullptr};
    ASSERT_EQ(psMntSetOptions(nullptr, vmps, 0), 0);
    // Both mounts are still listed and the refused directory is not. Exactly one message must come
    // out, naming the directory.
    EXPECT_EQ(read().size(), 2u);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(c.id), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find(c.vmp), std::string::npos) << shown[0];
  }
  nlterm();
  destroyNlsGlobalObject();
  // The vector ends with this function, so the pointer is cleared once the message system has been
  // shut down and can no longer write to it.
  gShown = nullptr;
  setlocale(LC_ALL, "C");
}

// Both the first character of the name and the type count. UFS passes with a slash or with no name
// at all, but not with c, while an API: type passes with either. A null type is accepted.
TEST(MountMisc, FileSpaceTypesSupported) {
  const struct {
    char first;
    const char* type;
    int expect;
  } cases[] = {
      {'/', "NFS", 1},          {'/', "UFS", 1},       {'c', "UFS", 0},       {'\0', "UFS", 1},
      {'c', "API:KVTVM", 1},    {'/', "API:VCDVM", 1}, {'/', "API:VCDVAPP", 1}, {'/', "NTWFS", 0},
      {'/', "NovellSMS", 0},    {'/', "NDS", 0},       {'/', "NWOS2TSA", 0},  {'/', nullptr, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(fsIsFSTypeSupported(c.first, c.type), c.expect) << c.type;
}

TEST(MountMisc, NamesWithoutUnc) {
  char out[64];
  // Start at values other than 0, so the checks below show that the call clears both.
  int f1 = 5, f2 = 6;
  EXPECT_EQ(psGetNonUncName("/a/b", out, &f1, &f2), 0);
  EXPECT_STREQ(out, "/a/b");
  EXPECT_EQ(f1, 0);
  EXPECT_EQ(f2, 0);
  EXPECT_EQ(psGetNonUncName(nullptr, out, &f1, &f2), 109);
  EXPECT_EQ(psGetUncName(out, "/c"), 0);
  EXPECT_STREQ(out, "/c");
  EXPECT_EQ(psGetUncName(nullptr, "/c"), 109);
  EXPECT_STREQ(psGetZoneName(), "global");
}

TEST(MountMisc, RealMountTable) {
  psMntSetTablePath(nullptr);
  EXPECT_STREQ(psMntGetTablePath(), "/proc/self/mounts");
  EXPECT_STREQ(psMntGetFsTablePath(), "/etc/fstab");
  // Reads the mounts of the machine the test runs on, so it needs /proc to be mounted there.
  std::vector<std::string> all = takeList(GetFSList(0xFFFF));
  EXPECT_NE(std::find(all.begin(), all.end(), "/"), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "/proc"), all.end());
}

}  // namespace
