// NFS mounts from fixture mount tables and the real one, and the zones' table from a
// stand-in zoneadm.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <list>
#include <string>
#include <vector>

#include "scanner/base/ErrorManager.h"
#include "scanner/base/MountList.h"
#include "scanner/base/Process.h"
#include "scanner/scanner_testutil.h"
#include "string_testutil.h"

namespace {

using scannertest::TempDir;
using scannertest::WriteFile;
using scannertest::N;

// Feeds mount tables to mountlist and a scripted zoneadm to GuestFsList, then checks the lookups.
// The table path is a static setting, so it is set before Initialize and reset after each fixture
// test. Initialize fills the list, and the lookups translate local paths to server paths and back
// by whole path components. The zone tests swap PATH instead, so that refresh runs the script.
class MountListTest : public testing::Test {
 protected:
  void SetUp() override {
    // The ext4 and ufs lines are there to be dropped by type, and the vold line is dropped
    // although its type is nfs. "noserver" has no colon, and \040 is the mount table's octal
    // escape for a blank.
    ASSERT_TRUE(WriteFile(dir / "mounts",
                          "srv:/export/home/ /home nfs rw 0 0\n"
                          "srv:/ /mnt/root nfs4 rw 0 0\n"
                          "/dev/sda1 /data ext4 rw 0 0\n"
                          "srv:/vol /mnt/ufs ufs rw 0 0\n"
                          "srv:vold(abc) /vol nfs rw 0 0\n"
                          "noserver /mnt/x nfs rw 0 0\n"
                          "other:/export/a /mnt/a nfs rw 0 0\n"
                          "spaced:/e /mnt/with\\040space nfs rw 0 0\n"));
    mountlist::setMountTablePath((dir / "mounts").c_str());
    ASSERT_EQ(list.Initialize(), BASE_OK);
  }
  // Null selects the system's own table again, which the test of the real table relies on.
  void TearDown() override { mountlist::setMountTablePath(nullptr); }
  TempDir dir;
  mountlist list;
};

TEST_F(MountListTest, KeepsOnlyNfsEntries) {
  std::list<String> points;
  list.getMountPoints(&points);
  std::vector<std::string> got;
  for (const String& p : points) got.push_back(N(p));
  // The points come back sorted by name, not in table order.
  EXPECT_EQ(got, (std::vector<std::string>{"/home", "/mnt/a", "/mnt/root", "/mnt/with space", "/mnt/x"}));
  EXPECT_FALSE(list.IsError());
}

TEST_F(MountListTest, LocalToRemote) {
  EXPECT_EQ(N(list.GetMountServer(L"/home/u")), "srv");
  // GetMountPath drops the trailing slash of "/export/home/", while GetExportPath returns it as
  // written, and only for the mount point itself.
  EXPECT_EQ(N(list.GetMountPath(L"/home/u")), "/export/home");
  EXPECT_EQ(N(list.GetMountRemotePath(L"/home/u")), "/export/home/u");
  EXPECT_EQ(N(list.GetExportPath(L"/home")), "/export/home/");
  EXPECT_EQ(N(list.GetExportPath(L"/home/u")), "");
  EXPECT_EQ(N(list.GetMountPath(L"/mnt/root/x")), "/");  // two characters or fewer stay
  // The export "/" and the rest "/x" join to "/x", without a doubled slash.
  EXPECT_EQ(N(list.GetMountRemotePath(L"/mnt/root/x")), "/x");
  EXPECT_EQ(N(list.GetExportPath(L"/mnt/root")), "/");
  // Without a colon the server is taken as localhost and the export as empty, so the remote path
  // is just the rest, "/y".
  EXPECT_EQ(N(list.GetMountServer(L"/mnt/x/y")), "localhost");
  EXPECT_EQ(N(list.GetMountRemotePath(L"/mnt/x/y")), "/y");
  EXPECT_EQ(N(list.GetMountServer(L"/data/f")), "");
  EXPECT_EQ(N(list.GetMountServer(L"")), "");
  EXPECT_EQ(N(list.GetMountServer(nullptr)), "");
  // Whole components only: /mnt/a does not hold /mnt/ab/x.
  EXPECT_EQ(N(list.GetMountServer(L"/mnt/ab/x")), "");
  EXPECT_EQ(N(list.GetMountServer(L"/mnt/a")), "other");
  EXPECT_EQ(N(list.GetMountRemotePath(L"/mnt/a/f")), "/export/a/f");
  // "/home" is a prefix of this text but not a whole component of it.
  EXPECT_EQ(N(list.GetMountServer(L"/homework")), "");
}

TEST_F(MountListTest, RemoteToLocal) {
  // The export "/export/home" is cut off and the mount point put in its place: "/u/x" follows
  // "/home". The server name has to match as well.
  EXPECT_EQ(N(list.GetMountPoint("srv:/export/home/u/x")), "/home/u/x");
  EXPECT_EQ(N(list.GetMountPoint("elsewhere:/export/home/u/x")), "");
  EXPECT_EQ(N(list.GetMountPoint("no colon")), "");
  EXPECT_EQ(N(list.GetMountPoint("other:/export/ab")), "");  // whole components
  std::list<String> all;
  list.GetAllMountPoints("srv:/export/home/v", &all);
  std::vector<std::string> got;
  for (const String& p : all) got.push_back(N(p));
  // Both the export and the server's root hold the name.
  EXPECT_EQ(got, (std::vector<std::string>{"/home/v", "/mnt/root/export/home/v"}));
  EXPECT_EQ(N(list.GetMountPoint("srv:/export/home")), "/home");
}

TEST_F(MountListTest, AddMountPointAndErrors) {
  // Added entries get the same slash handling as those read from a table.
  list.AddMountPoint(String(L"/m"), String(L"s"), String(L"/p/"), mountlist::FS_NFS);
  EXPECT_EQ(N(list.GetExportPath(L"/m")), "/p/");
  EXPECT_EQ(N(list.GetMountPath(L"/m")), "/p");
  mountlist::setMountTablePath((dir / "missing").c_str());
  mountlist broken;
  // The failure is kept twice: as text in the object, with file, line and the failing call, and as
  // a code in the error manager.
  EXPECT_EQ(broken.Initialize(), BASE_ERR_OPEN);
  EXPECT_TRUE(broken.IsError());
  std::string text = N(broken.GetError());
  EXPECT_EQ(text.rfind("FILE=", 0), 0u);
  EXPECT_NE(text.find(" LINE="), std::string::npos);
  EXPECT_NE(text.find("fopen(MNTTAB,'rb') failed"), std::string::npos);
  long code = 0;
  ErrorManager::getError(&code);
  EXPECT_EQ(code, BASE_ERR_OPEN);
  EXPECT_EQ(N(broken.GetMountServer(L"/home/u")), "");
  mountlist fresh;  // not initialised: nothing is found
  fresh.AddMountPoint(String(L"/m"), String(L"s"), String(L"/p"), mountlist::FS_NFS);
  EXPECT_EQ(N(fresh.GetMountServer(L"/m/x")), "");
}

TEST(MountListBadInputTest, DamagedTables) {
  TempDir dir;
  std::string garbage;
  // 131 is odd, so the products run through all 256 byte values before repeating. The text
  // therefore holds zero bytes and newlines too.
  for (int i = 0; i < 4000; ++i) garbage.push_back((char)((i * 131) % 256));
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"binary bytes", garbage},
      {"fields missing", "srv:/x\n/only nfs\n\n   \n"},
      {"long resource", std::string(5000, 'r') + ":/p /mnt/long nfs rw 0 0\n"},
      {"long mount point", "s:/p /" + std::string(5000, 'm') + " nfs rw 0 0\n"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFile(dir / "mounts", c.text));
    mountlist::setMountTablePath((dir / "mounts").c_str());
    mountlist list;
    // Damaged lines must not make the whole table fail.
    EXPECT_EQ(list.Initialize(), BASE_OK) << c.name;
    std::list<String> points;
    list.getMountPoints(&points);
    // The results are not compared; the lookups just have to get through whatever entries were
    // kept.
    for (const String& p : points) list.GetMountRemotePath(p.getBuffer());
  }
  // There is no fixture here to reset the path.
  mountlist::setMountTablePath(nullptr);
}

TEST(MountListRealTest, ReadsTheSystemTable) {
  mountlist real;
  EXPECT_EQ(real.Initialize(), BASE_OK);
  EXPECT_FALSE(real.IsError());
}

TEST(GuestFsListTest, ZonesFromTheStandIn) {
  TempDir dir;
  // The script exits with 2 unless called with exactly these arguments. It uses only shell
  // built-ins, so it still works when PATH holds nothing but its own directory.
  ASSERT_TRUE(WriteFile(dir / "zoneadm",
                        "#!/bin/sh\n"
                        "[ \"$1 $2 $3\" = \"list -c -p\" ] || exit 2\n"
                        "echo '0:global:running:/::native:shared'\n"
                        "echo '1:z1:running:/zones/z1:1234:native:shared'\n"
                        "echo '2: z2 :installed:/zones/z2 :5678:native:excl'\n"
                        "echo 'a line without separators'\n"
                        "echo '3:onlyname'\n"
                        "echo '4:noroot:configured::x'\n"
                        "echo '5:rooted:running:/:x'\n"
                        "echo '6:z3:/odd:/zones/z3:x'\n",
                        0755));
  // Copied into a string because setenv may invalidate the pointer from getenv.
  const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", dir.path().c_str(), 1);
  GuestFsList zones;
  EXPECT_TRUE(zones.refresh());
  // Three of the eight lines count. The global zone and "rooted" have the root "/", "noroot" has
  // an empty one, and two lines lack the fields.
  ASSERT_EQ(zones.getCount(), 3);
  EXPECT_EQ(N(zones.getGuestId(0)), "z1");
  EXPECT_EQ(N(zones.getMountPoint(0)), "/zones/z1");
  // The blanks around the name and after the path in the z2 line are trimmed.
  EXPECT_EQ(N(zones.getGuestId(1)), "z2");
  EXPECT_EQ(N(zones.getMountPoint(1)), "/zones/z2");
  // The root is the first ":/" after the state field's ':', not that ':' itself.
  EXPECT_EQ(N(zones.getGuestId(2)), "z3");
  EXPECT_EQ(N(zones.getMountPoint(2)), "/zones/z3");
  // An index outside the table gives an empty string, below zero as well as past the end.
  EXPECT_EQ(N(zones.getGuestId(-1)), "");
  EXPECT_EQ(N(zones.getGuestId(3)), "");
  EXPECT_EQ(N(zones.getMountPoint(3)), "");
  EXPECT_TRUE(zones.refresh());  // listed again in place, not appended
  EXPECT_EQ(zones.getCount(), 3);
  // Without zoneadm the table is empty.
  TempDir empty;
  setenv("PATH", empty.path().c_str(), 1);
  // A command that can't be found is not a failure: refresh returns true and the earlier entries
  // are gone.
  EXPECT_TRUE(zones.refresh());
  EXPECT_EQ(zones.getCount(), 0);
  // PATH belongs to the whole process, so it is put back for later tests.
  setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
