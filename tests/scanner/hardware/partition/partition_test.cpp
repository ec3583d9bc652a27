// The Partition table over mount-table fixtures (kinds, remote entries, skipRemote, cut
// names, block device sizes, time-outs), in a namespace of its own with a 20 TiB tmpfs,
// and on this host against findmnt and lsblk.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <map>
#include <set>
#include <vector>

#include "host_fixture.h"

namespace hwtest {
namespace {

// What statvfs says of a path, in the table's kilobytes.
std::pair<unsigned long long, unsigned long long> Sizes(const std::string& path) {
  struct statvfs sv;
  if (statvfs(path.c_str(), &sv) != 0) return {0, 0};
  unsigned long long unit = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
  return {static_cast<unsigned long long>(sv.f_blocks) * unit / 1024,
          static_cast<unsigned long long>(sv.f_bavail) * unit / 1024};
}

class Partition : public HostGroups {
 protected:
  // The table over a mount table with these lines, the group's configuration
  // attributes given as a Hardware document's Group element.
  std::string Rows(const std::string& mounts, const std::string& groupAttrs = "") {
    std::string table = Write("mounts", mounts);
    std::string hw = Write("bin/hw.xml", Framed("<Hardware version=\"1.0\"><Group Name=\"Partition\"" + groupAttrs + "/></Hardware>"));
    return InChild([&] {
      hostroot::setRoot(root.path().c_str());
      PartitionGroup::setMountTablePath(table.c_str());
      int loaded = GroupFactory::getInstance().loadNodeFromFile(String(hw.c_str()), 1);
      if (loaded != 0) return "load " + std::to_string(loaded) + "\n";
      return Table(GroupFactory::getInstance().getGroup(String(L"Partition")));
    });
  }
  // The free space of the test's own folder changes while the host works: left out.
  static std::string Steady(std::string rows, const std::string& mountPoint) {
    std::string key = " | 8=" + mountPoint + " | 9=";
    size_t at = 0;
    while ((at = rows.find(key, at)) != std::string::npos) {
      size_t f = rows.find(" | 10=", at) + 6;
      rows.replace(f, rows.find(" | ", f) - f, "F");
      at = f;
    }
    return rows;
  }
};

std::string LocalRow(int index, const std::string& device, unsigned long long physical, int fsType,
                     const std::string& mountPoint) {
  auto s = Sizes(mountPoint);
  return "1=" + std::to_string(index) + " | 2=1 | 3=3 | 4=" + device + " | 5=" + std::to_string(physical) +
         " | 6=" + std::to_string(fsType) + " | 7=" + device + " | 8=" + mountPoint + " | 9=" +
         std::to_string(s.first) + " | 10=" + std::to_string(s.second) + " | 11= | 12=\n";
}

TEST_F(Partition, KindsOfEntries) {
  std::string mp = dir.path();
  Put("/sys/class/block/sda1/size", "2048\n");
  std::string mounts =
      "/dev/sda1 " + mp + " ext4 rw 0 0\n"
      "swap " + mp + " tmpfs rw 0 0\n"
      "/dev/sr0 /media/cd iso9660 ro 0 0\n"
      "proc /proc proc rw 0 0\n"
      "server1:/export/home /nowhere/home nfs rw 0 0\n"
      "server1:vold(pid1) /nowhere/vold nfs rw 0 0\n"
      "host:/x:vold(1) /nowhere/vold2 nfs4 rw 0 0\n"
      "//srv/share /nowhere/smb cifs rw 0 0\n"
      "/dev/nosuch " + mp + " ext3 rw 0 0\n"
      "rpool/ROOT " + mp + " zfs rw 0 0\n";
  std::string expected = LocalRow(1, "/dev/sda1", 1024, 259, mp) + LocalRow(2, "swap", 0, 267, mp) +
                         "1=3 | 2=1 | 3=5 | 4=/dev/sr0 | 5=0 | 6=269 | 7=/dev/sr0 | 8=/media/cd | 9=0 | 10=0 | 11= | 12=\n"
                         "1=4 | 2=2 | 3=4 | 4=remote | 5=0 | 6=260 | 7=server1:/export/home | 8=/nowhere/home | 9=0 | "
                         "10=0 | 11=server1 | 12=/export/home\n"
                         "1=5 | 2=2 | 3=4 | 4=remote | 5=0 | 6=282 | 7=//srv/share | 8=/nowhere/smb | 9=0 | 10=0 | "
                         "11= | 12=\n" +
                         LocalRow(6, "/dev/nosuch", 0, 259, mp) + LocalRow(7, "rpool/ROOT", 0, 288, mp);
  EXPECT_EQ(Steady(Rows(mounts), mp), Steady(expected, mp));
  // Skipping remote drives: the nfs and cifs rows go, the others keep their order.
  std::string skipped = LocalRow(1, "/dev/sda1", 1024, 259, mp) + LocalRow(2, "swap", 0, 267, mp) +
                        "1=3 | 2=1 | 3=5 | 4=/dev/sr0 | 5=0 | 6=269 | 7=/dev/sr0 | 8=/media/cd | 9=0 | 10=0 | 11= | 12=\n" +
                        LocalRow(4, "/dev/nosuch", 0, 259, mp) + LocalRow(5, "rpool/ROOT", 0, 288, mp);
  for (const char* value : {" YES ", "true", "On"}) {
    EXPECT_EQ(Steady(Rows(mounts, std::string(" skipRemote=\"") + value + "\""), mp), Steady(skipped, mp)) << value;
  }
  EXPECT_EQ(Steady(Rows(mounts, " skipRemote=\"1\""), mp), Steady(expected, mp));
}

TEST_F(Partition, EmptyTablesAndCutNames) {
  EXPECT_EQ(Rows(""), "");
  EXPECT_EQ(Rows("proc /proc proc rw 0 0\nsysfs /sys sysfs rw 0 0\n"), "");
  std::string device(70, 'd');
  std::string cut = device.substr(0, 63);
  EXPECT_EQ(Rows(device + " /media/x hsfs ro 0 0\n"),
            "1=1 | 2=1 | 3=5 | 4=" + cut + " | 5=0 | 6=269 | 7=" + cut + " | 8=/media/x | 9=0 | 10=0 | 11= | 12=\n");
  // No mount table.
  std::string t = InChild([&] {
    PartitionGroup::setMountTablePath((dir / "none").c_str());
    return Table(new PartitionGroup());
  });
  EXPECT_EQ(t, "null\n");
}

// Slice names of /dev/dsk are read through the raw device's disk label: the slice's
// sectors in the label's sector size, in kilobytes.
TEST_F(Partition, SliceNamesReadTheDiskLabel) {
  struct Disk { const char* name; const char* scsi; unsigned block; const char* sectors; const char* part1; };
  for (const Disk& d : {Disk{"sda", "pci0000:00/host0/target0:0:1/0:0:1:0", 512, "2097152", "2048"},
                        Disk{"sdb", "pci0000:00/host0/target0:0:2/0:0:2:0", 4096, "8388608", "6000"}}) {
    std::string b = std::string("/sys/block/") + d.name;
    Put(b + "/size", std::string(d.sectors) + "\n");
    Put(b + "/queue/logical_block_size", std::to_string(d.block) + "\n");
    Folder(std::string("/sys/devices/") + d.scsi);
    ASSERT_EQ(symlink((std::string("../../devices/") + d.scsi).c_str(), (root.path() + b + "/device").c_str()), 0);
    Put(std::string("/dev/") + d.name, "");
    std::string part = std::string(d.name) + "1";
    Put(b + "/" + part + "/partition", "1\n");
    Put(b + "/" + part + "/start", "2048\n");
    Put(b + "/" + part + "/size", std::string(d.part1) + "\n");
    Put("/dev/" + part, "");
  }
  std::string mp = dir.path();
  std::string mounts =
      "/dev/dsk/c0t1d0s0 " + mp + " ufs rw 0 0\n"
      "/dev/dsk/c0t1d0s1 " + mp + " ufs rw 0 0\n"
      "/dev/dsk/c0t2d0s1 " + mp + " vxfs rw 0 0\n"
      "/dev/dsk/c9t9d9s0 " + mp + " ufs rw 0 0\n"
      "/dev/vx/dsk/dg1/vol1 " + mp + " vxfs rw 0 0\n";
  std::string expected = LocalRow(1, "/dev/dsk/c0t1d0s0", 1048576, 262, mp) +
                         LocalRow(2, "/dev/dsk/c0t1d0s1", 1024, 262, mp) +
                         LocalRow(3, "/dev/dsk/c0t2d0s1", 3000, 66, mp) +
                         LocalRow(4, "/dev/dsk/c9t9d9s0", 0, 262, mp) + LocalRow(5, "/dev/vx/dsk/dg1/vol1", 0, 66, mp);
  SetTraceLevel("DEBUG_MAX");
  std::string table = Write("mounts", mounts);
  std::string rows = InChild([&] {
    hostroot::setRoot(root.path().c_str());
    PartitionGroup::setMountTablePath(table.c_str());
    std::string t = Table(new PartitionGroup());
    CloseTracing();
    return t;
  });
  EXPECT_EQ(Steady(rows, mp), Steady(expected, mp));
  const std::string trace = TraceText();
  for (const char* line : {"hardware Opening  /dev/rdsk/c0t2d0s1", "hardware ioctl DKIOCINFO returned 0",
                           "hardware ioctl DKIOCGVTOC returned: %d  0",
                           "hardware partition tag: 0 partition size: 750 sector size: 4096",
                           "hardware Can't open /dev/dsk/c9t9d9s0 : error 2", "hardware Opening  /dev/vx/rdsk/dg1/vol1",
                           "hardware Return = 3000"})
    EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
  EXPECT_EQ(trace.find("Path doesn't have"), std::string::npos) << trace;
}

TEST_F(Partition, TimeoutSetting) {
  struct Case { const char* properties; unsigned long timeout; };
  const Case cases[] = {
      {"hwscanner.timeout=200000\n", 200000},
      {"hwscanner.timeout=abc\n", 0},
      {"hwscanner.timeout=\n", 5000000},
      {"", 5000000},
  };
  for (const Case& c : cases) {
    Configure("config_dir=" + dir / "config" + "\n" + c.properties);
    // An absent key leaves the configuration in its error state: the default holds.
    unsigned long got = GetVEPMaxTimeout();
    if (VepCfg::getError() == 0) {
      EXPECT_EQ(got, c.timeout) << c.properties;
    } else {
      EXPECT_EQ(got, 5000000UL) << c.properties;
    }
  }
}

// A mount of our own: a 20 TiB tmpfs in a user and mount namespace, reported whole.
TEST_F(Partition, LargeTmpfsInANamespace) {
  std::string mp = dir / "big";
  mkdir(mp.c_str(), 0755);
  std::string t = InChild([&] {
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("skip: unshare ") + strerror(errno);
    auto put = [](const char* file, const std::string& text) {
      int fd = open(file, O_WRONLY);
      if (fd < 0) return;
      if (write(fd, text.data(), text.size()) < 0) {}
      close(fd);
    };
    put("/proc/self/setgroups", "deny");
    put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("big", mp.c_str(), "tmpfs", 0, "size=20t") != 0)
      return std::string("skip: mount ") + strerror(errno);
    KelTable* table = PartitionGroup().getTable();
    std::string out;
    for (const std::string& row : TableRows(table))
      if (row.find(" | 8=" + mp + " | ") != std::string::npos) out += row + "\n";
    delete table;
    return out;
  });
  if (t.compare(0, 5, "skip:") == 0) GTEST_SKIP() << t;
  unsigned long long kib = 20ULL << 30;
  EXPECT_EQ(t, "1=" + Attributes(t)[1] + " | 2=1 | 3=3 | 4=big | 5=0 | 6=267 | 7=big | 8=" + mp + " | 9=" +
                   std::to_string(kib) + " | 10=" + std::to_string(kib) + " | 11= | 12=\n");
}

// The lines of two readings of the mount table that both hold alike, each of a mount
// point (the text before the first blank) listed once in each: other tests mount and
// unmount meanwhile, and a mount over another is left out.
std::vector<std::string> Stable(const std::set<std::string>& before, const std::set<std::string>& after) {
  std::map<std::string, int> listed;
  for (const std::set<std::string>* reading : {&before, &after})
    for (const std::string& line : *reading) ++listed[line.substr(0, line.find(' '))];
  std::vector<std::string> out;
  for (const std::string& line : before)
    if (after.count(line) && listed[line.substr(0, line.find(' '))] == 2) out.push_back(line);
  return out;
}

// The tmpfs mounts findmnt lists, "TARGET SIZE" each (mount points with a blank or an
// escape left out).
std::set<std::string> TmpfsMounts() {
  std::set<std::string> out;
  for (const std::string& line : hostroot::lines(scannertest::Shell("findmnt -rn -b -t tmpfs -o TARGET,SIZE")))
    if (line.find(' ') == line.rfind(' ') && line.find(' ') != std::string::npos &&
        line.find('\\') == std::string::npos)
      out.insert(line);
  return out;
}

// Every tmpfs mount findmnt lists alike before and after the table was made, with its size.
TEST_F(Partition, TmpfsMountsOfThisHost) {
  const std::set<std::string> before = TmpfsMounts();
  std::string rows = InChild([] { return Table(new PartitionGroup()); });
  size_t n = 0;
  for (const std::string& line : Stable(before, TmpfsMounts())) {
    size_t blank = line.rfind(' ');
    std::string target = line.substr(0, blank);
    unsigned long long size = Number(line.substr(blank + 1));
    EXPECT_NE(rows.find(" | 6=267 | 7="), std::string::npos);
    size_t row = rows.find(" | 8=" + target + " | 9=" + std::to_string(size / 1024) + " | ");
    EXPECT_NE(row, std::string::npos) << target << "\n" << rows;
    ++n;
  }
  if (n == 0) GTEST_SKIP() << "no tmpfs mounts";
}

// The mounts of local disk file systems on block devices that findmnt -J -b lists, one
// "TARGET SOURCE SIZE DEVICE-SIZE" line each, the device's size from lsblk -b.
std::set<std::string> BlockMounts() {
  std::string listing = scannertest::Shell(
      "findmnt -J -b -o TARGET,SOURCE,FSTYPE,SIZE | python3 -c 'import json, sys\n"
      "def walk(fs):\n"
      "  for f in fs:\n"
      "    yield f\n"
      "    yield from walk(f.get(\"children\", []))\n"
      "for f in walk(json.load(sys.stdin)[\"filesystems\"]):\n"
      "  t, s = f[\"target\"], f[\"source\"] or \"\"\n"
      "  if f[\"fstype\"] in (\"ext2\", \"ext3\", \"ext4\", \"xfs\", \"btrfs\", \"vfat\") and s.startswith(\"/dev/\") "
      "and not any(c in t + s for c in \" \\t\\\\[\"):\n"
      "    print(t, s, f[\"size\"])\n'");
  std::set<std::string> out;
  for (const std::string& line : hostroot::lines(listing)) {
    size_t b1 = line.find(' '), b2 = line.find(' ', b1 + 1);
    std::string source = line.substr(b1 + 1, b2 - b1 - 1);
    out.insert(line + " " + Trimmed(scannertest::Shell("lsblk -b -n -d -o SIZE " + scannertest::ShellQuote(source))));
  }
  return out;
}

// Every mount of a local disk file system on a block device that findmnt -J -b lists: its
// row names the device, gives findmnt's size / 1024 and, as Physical Size, the device's
// size that lsblk -b gives / 1024: the mounts listed alike before and after the table was
// made (other tests mount and unmount loop devices meanwhile).
TEST_F(Partition, BlockMountsOfThisHost) {
  const std::set<std::string> before = BlockMounts();
  std::string rows = InChild([] { return Table(new PartitionGroup()); });
  size_t n = 0;
  for (const std::string& line : Stable(before, BlockMounts())) {
    size_t b1 = line.find(' '), b2 = line.find(' ', b1 + 1), b3 = line.find(' ', b2 + 1);
    std::string target = line.substr(0, b1), source = line.substr(b1 + 1, b2 - b1 - 1);
    unsigned long long size = Number(line.substr(b2 + 1, b3 - b2 - 1));
    std::string device = line.substr(b3 + 1);
    std::map<unsigned long, std::string> a;
    for (const std::string& row : hostroot::lines(rows))
      if (row.find(" | 8=" + target + " | ") != std::string::npos) a = Attributes(row);
    ASSERT_FALSE(a.empty()) << target << "\n" << rows;
    EXPECT_EQ(a[4], source) << target;
    EXPECT_EQ(a[9], std::to_string(size / 1024)) << target;
    EXPECT_EQ(a[5], std::to_string(Number(device) / 1024)) << target << " on " << source << " of " << device;
    ++n;
  }
  if (n == 0) GTEST_SKIP() << "findmnt lists no local disk file system on a block device";
}

}  // namespace
}  // namespace hwtest
