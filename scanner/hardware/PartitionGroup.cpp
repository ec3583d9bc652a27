// The Partition table: the mounted local, CD-ROM and remote file systems with their sizes.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <mntent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statvfs.h>

#include <string>

#include "platform/dkio/dkio.h"
#include "platform/hostroot/hostroot.h"
#include "scanner/base/MountList.h"
#include "scanner/frontends/config/VepCfg.h"
#include "scanner/hardware/Collectors.h"
#include "scanner/logging/wrapper/CLogWrapper.h"

namespace {

// Turns the mount table into rows of local, CD-ROM and remote file systems, with sizes in whole
// kilobytes. PartitionGroup::getTable reads one entry at a time, lets KindOf choose the branch,
// asks statvfs for the used and free space, and for some local types asks PhysicalSize for the
// size of the device underneath. PhysicalSize goes through a disk label for /dev/dsk and
// /dev/vx/dsk names and through the block layer for other names. A size that cannot be found stays
// 0 and the row is still added. The path of the mount table is shared state, so setMountTablePath
// must run before getTable to have an effect on it.
const char kUnit[] = "hardware/PartitionGroup";
const char kDefaultTable[] = "/proc/self/mounts";

TraceWrap* Hw() { return TraceWrap::getKivoHw(); }

// One path for the whole process, read when getTable opens the table and guarded by no lock.
std::string g_tablePath = kDefaultTable;

enum Kind { KIND_NONE, KIND_LOCAL, KIND_CDROM, KIND_REMOTE };

// The kind picks the branch in getTable, and fsType is written unchanged into column 6. The
// physical flag is looked at only in the local branch, so it has no effect on CD-ROM and remote
// rows.
struct KindRow {
  const char* fstype;
  Kind kind;
  unsigned long fsType;
  bool physical;  // Physical Size read from the device
};

// Exact names; the Linux names follow the ones of the original table.
const KindRow kKinds[] = {
    {"ufs", KIND_LOCAL, 262, true},      {"vxfs", KIND_LOCAL, 66, true},
    {"tmpfs", KIND_LOCAL, 267, false},   {"pcfs", KIND_LOCAL, 265, false},
    {"lofs", KIND_LOCAL, 266, false},    {"cachefs", KIND_LOCAL, 268, false},
    {"zfs", KIND_LOCAL, 288, false},     {"samfs", KIND_LOCAL, 291, false},
    {"ext2", KIND_LOCAL, 259, true},     {"ext3", KIND_LOCAL, 259, true},
    {"ext4", KIND_LOCAL, 259, true},     {"xfs", KIND_LOCAL, 65535, false},
    {"btrfs", KIND_LOCAL, 65535, false}, {"vfat", KIND_LOCAL, 265, false},
    {"hsfs", KIND_CDROM, 269, false},    {"iso9660", KIND_CDROM, 269, false},
    {"udf", KIND_CDROM, 269, false},     {"nfs", KIND_REMOTE, 260, false},
    {"nfs4", KIND_REMOTE, 260, false},   {"mvfs", KIND_REMOTE, 287, false},
    {"cifs", KIND_REMOTE, 282, false},
};

// Compares whole names, so "nfs" does not catch "nfs4"; each needs its own row. The result points
// into the static table and must not be freed. Null means that getTable adds no row.
const KindRow* KindOf(const mntent& e) {
  for (const KindRow& k : kKinds) {
    if (strcmp(e.mnt_type, k.fstype) != 0) continue;
    // The three-character compare covers both nfs and nfs4. A source containing ":vold(" is
    // treated like an unknown type although its name is in the table.
    if (k.kind == KIND_REMOTE && strncmp(k.fstype, "nfs", 3) == 0 && strstr(e.mnt_fsname, ":vold(")) return nullptr;
    return &k;
  }
  return nullptr;
}

// n blocks of unit bytes in whole kilobytes, without overflow.
unsigned long long Kilobytes(unsigned long long n, unsigned long long unit) {
  // Splitting n into 1024 * q + r keeps the product small while giving the same result as n * unit
  // / 1024. For n = 2500 and unit = 4096: 2 * 4096 + 452 * 4096 / 1024 = 8192 + 1808 = 10000.
  return (n / 1024) * unit + ((n % 1024) * unit) / 1024;
}

// Copies at most max bytes and stops earlier at the terminator; text must not be null.
std::string Cut(const char* text, size_t max) { return std::string(text, strnlen(text, max)); }

// The numbers 1 to 12 are the column ids of the table. The neighbouring parameters share types, so
// a swapped pair at a call still compiles; keep the argument order in step with the ids.
KelTableRow* Row(unsigned long index, unsigned long type, unsigned long media, const std::string& device,
                 unsigned long long physical, unsigned long fsType, const std::string& resource,
                 const std::string& mountPoint, unsigned long long total, unsigned long long free,
                 const std::string& server, const std::string& path) {
  KelTableRow* row = new KelTableRow();
  row->addAttrib(new KelTableAttrib(1, index));
  row->addAttrib(new KelTableAttrib(2, type));
  row->addAttrib(new KelTableAttrib(3, media));
  row->addAttrib(new KelTableAttrib(4, device.c_str()));
  row->addAttrib(new KelTableAttrib(5, physical));
  row->addAttrib(new KelTableAttrib(6, fsType));
  row->addAttrib(new KelTableAttrib(7, resource.c_str()));
  row->addAttrib(new KelTableAttrib(8, mountPoint.c_str()));
  row->addAttrib(new KelTableAttrib(9, total));
  row->addAttrib(new KelTableAttrib(10, free));
  row->addAttrib(new KelTableAttrib(11, server.c_str()));
  row->addAttrib(new KelTableAttrib(12, path.c_str()));
  return row;
}

}  // namespace

// Null or an empty string brings the default table back, which lets a caller undo an earlier
// setting.
void PartitionGroup::setMountTablePath(const char* path) { g_tablePath = path && *path ? path : kDefaultTable; }

// The default applies when the configuration reports an error or the key is empty. Other text goes
// through atoi, so text that does not begin with a number gives 0, not the default.
unsigned long GetVEPMaxTimeout() {
  if (VepCfg::getError() != 0) return 5000000UL;
  String value = VepCfg::getKey(String(L"hwscanner.timeout"));
  if (value.length() == 0) return 5000000UL;
  return static_cast<unsigned long>(atoi(static_cast<const char*>(value)));
}

// A missing attribute means that remote systems are listed. Trimming and lower-casing come before
// the comparison, so " Yes " counts as yes, while "1" does not.
bool PartitionGroup::skipRemote() {
  const wchar_t* attr = getGroupAttr(L"skipRemote");
  if (!attr) return false;
  String value(attr);
  value.trim();
  value.toLowerCase();
  return value.compareTo(L"true") == 0 || value.compareTo(L"yes") == 0 || value.compareTo(L"on") == 0;
}

namespace {

// When s is shorter than the prefix, compare works on the whole of s and reports a difference, so
// short names need no length check.
bool StartsWith(const std::string& s, const char* prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }

// The size in kilobytes of the slice behind a raw disk path, from its disk label.
unsigned long long LabelSliceSize(const char* m, const std::string& name, const std::string& raw) {
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "Opening ", raw.c_str());
  // From here on the descriptor is open, and both failed requests below fall through to the single
  // close at the end instead of returning early.
  int fd = dkio::open(raw.c_str(), O_RDONLY);
  if (fd < 0) {
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s %s %i", "Can't open", name.c_str(), ": error", errno);
    return 0;
  }
  unsigned long long size = 0;
  dk_cinfo info;
  dk_vtoc label;
  int rc = dkio::ioctl(fd, DKIOCINFO, &info);
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %d", "ioctl DKIOCINFO returned", rc);
  if (rc != 0) {
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s", "Can't get DKIOCINFO.");
  } else {
    // The label is requested only after DKIOCINFO has succeeded, because that answer tells which
    // slice of the label belongs to this device. rc then holds the failure of either request, and
    // the label is read only when it is 0.
    rc = dkio::ioctl(fd, DKIOCGVTOC, &label);
  }
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %d", "ioctl DKIOCGVTOC returned: %d ", rc);
  if (rc != 0) {
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s", "Can't get VTOC.");
  } else if (info.dki_partition < DK_NSLICES) {
    // The index comes from the driver's answer; the DK_NSLICES test just before keeps it inside
    // v_part. An index outside that range leaves the size at 0.
    const dk_slice& slice = label.v_part[info.dki_partition];
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %i %s %i %s %i", "partition tag:", static_cast<int>(slice.p_tag),
                   "partition size:", static_cast<int>(slice.p_size), "sector size:",
                   static_cast<int>(label.v_sectorsz));
    // Converts the slice to 512-byte units and halves them into kilobytes. With 2048-byte sectors
    // and p_size 1000: 4 * 1000 / 2 = 2000. The cast comes before the multiplication so that it is
    // done in 64 bits.
    size = static_cast<unsigned long long>(label.v_sectorsz / 512) * slice.p_size / 2;
  }
  dkio::close(fd);
  return size;
}

// The size in kilobytes of a Linux block device, from the block layer.
unsigned long long BlockDeviceSize(const char* m, std::string name) {
  // On the host itself the name may be a link (/dev/mapper/x, /dev/disk/by-uuid/y).
  if (hostroot::root().empty()) {
    // If realpath fails, the name is kept as it was. With another root set this step is skipped,
    // since realpath would follow the links of the running system and not those under that root.
    char real[PATH_MAX];
    if (realpath(name.c_str(), real)) name = real;
  }
  // Keeps what follows the last slash, or the whole name if there is none: /dev/sda1 gives sda1,
  // and so /sys/class/block/sda1/size.
  std::string base = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
  std::string sizeFile = "/sys/class/block/" + base + "/size";
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "Opening ", sizeFile.c_str());
  long sectors = 0;
  // The name tests come first, so an empty name, "." or ".." is turned down before a file is read.
  // A negative count is refused because the unsigned cast below would make it huge.
  if (base.empty() || base == "." || base == ".." || !hostroot::readInt(sizeFile, sectors) || sectors < 0) {
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s %s %i", "Can't open", name.c_str(), ": error", ENOENT);
    return 0;
  }
  // The block layer counts sectors of 512 bytes.
  return static_cast<unsigned long long>(sectors) / 2;
}

}  // namespace

// A slice name of /dev/dsk or /dev/vx/dsk is read through its raw device and disk label;
// any other name is taken as a Linux block device.
unsigned long long PhysicalSize(char* deviceName) {
  // Null is handled as an empty name, which ends in BlockDeviceSize with 0. The result is in
  // kilobytes, and 0 stands for a size that could not be read.
  const char* m = "PhysicalSize()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware %s %s", "DevName=", deviceName ? deviceName : "");
  std::string name = deviceName ? deviceName : "";
  unsigned long long size = 0;
  if (StartsWith(name, "/dev/dsk/")) {
    // Only the directory changes and the rest is kept: /dev/dsk/c0t0d0s0 is opened as
    // /dev/rdsk/c0t0d0s0.
    size = LabelSliceSize(m, name, "/dev/rdsk/" + name.substr(strlen("/dev/dsk/")));
  } else if (StartsWith(name, "/dev/vx/dsk/")) {
    size = LabelSliceSize(m, name, "/dev/vx/rdsk/" + name.substr(strlen("/dev/vx/dsk/")));
  } else {
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s %s", "Path doesn't have", "/dev/dsk/",
                   "prefix, BUT STILL  checking for physical size.");
    size = BlockDeviceSize(m, name);
  }
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s %llu", "Return =", size);
  return size;
}

// Returns null only when the mount table cannot be opened. A table with no usable entries gives an
// empty KelTable instead.
KelTable* PartitionGroup::getTable() {
  const char* m = "getTable()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware %s", "PartitionGroup");
  FILE* f = setmntent(g_tablePath.c_str(), "r");
  if (!f) {
    Hw()->traceMIN(__LINE__, kUnit, m, "hardware %s %s", "Can't open", g_tablePath.c_str());
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "PartitionGroup Return NULL");
    return nullptr;
  }
  KelTable* table = new KelTable(getGroupId(), getGroupVersion());
  // Raised just before a row is made, so skipped entries leave no gaps and the first row has
  // number 1.
  unsigned long index = 0;
  struct mntent entry;
  // The strings of entry point into this buffer and are overwritten by the next read, so what a
  // row needs is copied within the same pass.
  char buf[8192];
  // This host's mount table: its entries name the kind mnt_type and the mount point
  // mnt_dir.
  while (getmntent_r(f, &entry, buf, sizeof buf)) {
    const KindRow* k = KindOf(entry);
    Hw()->traceMID(__LINE__, kUnit, m, "hardware %s %s %s %s %s %s", "Looking at", entry.mnt_fsname, " on ",
                   entry.mnt_dir, ". FSType: ", entry.mnt_type);
    // These shortened copies go into the row and to PhysicalSize. The statvfs calls below use the
    // full entry.mnt_dir, because a cut mount point would name another path.
    std::string resource = Cut(entry.mnt_fsname, 63);
    std::string mountPoint = Cut(entry.mnt_dir, 254);
    if (k && k->kind == KIND_LOCAL) {
      Hw()->traceMAX(__LINE__, kUnit, m,
                     "hardware  -->if ( ufs || vxfs || tmpfs || pcfs || lofs || cachefs || zfs || samfs)<--");
      struct statvfs sv;
      unsigned long long total = 0, free = 0;
      if (timeout_statvfs(entry.mnt_dir, &sv, static_cast<int>(GetVEPMaxTimeout())) == 0) {
        // f_blocks and f_bavail count fragments of f_frsize bytes; f_bsize steps in when a file
        // system reports 0 there.
        unsigned long long unit = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
        total = Kilobytes(sv.f_blocks, unit);
        // f_bavail leaves out the blocks reserved for the superuser, so total minus free can be
        // more than the space in use.
        free = Kilobytes(sv.f_bavail, unit);
        Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %i %s %i %s %i", "buf.f_frsize:",
                       static_cast<int>(sv.f_frsize), "buf.f_blocks:", static_cast<int>(sv.f_blocks),
                       "buf.f_bavail:", static_cast<int>(sv.f_bavail));
        Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %llu %s %llu",
                       "UFS/VXFS/TMPFS/PCFS/LOFS/CACHEFS.\n  Total size: ", total, "Free size:", free);
      } else {
        Hw()->traceMAX(__LINE__, kUnit, m, "hardware use64 hack");
      }
      unsigned long long physical = 0;
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "Mount point:", mountPoint.c_str());
      if (k->physical) {
        Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "Enter: Checking for physical size of ", resource.c_str());
        // PhysicalSize takes a char pointer but copies the name first, so resource is unchanged
        // when it goes into the row.
        physical = PhysicalSize(&resource[0]);
        Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %d", "Exit: Returned from physical size. Value:",
                       static_cast<int>(physical));
      }
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s", "Adding row to table");
      table->addRow(Row(++index, 1, 3, resource, physical, k->fsType, resource, mountPoint, total, free, "", ""));
    } else if (k && k->kind == KIND_CDROM) {
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware  -->if ( hsfs )<--");
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "Mount point:", mountPoint.c_str());
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s", "Adding row to table");
      // The medium is not queried, so the physical, total and free sizes are 0.
      table->addRow(Row(++index, 1, 5, resource, 0, k->fsType, resource, mountPoint, 0, 0, "", ""));
    } else if (skipRemote()) {
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s", "Skipping remote or unknown drive");
    } else if (k && k->kind == KIND_REMOTE) {
      Hw()->traceMAX(__LINE__, kUnit, m,
                     "hardware  -->if ( nfs && (strstr( mentry.mnt_special, ... )==NULL ))<--");
      unsigned long long total = 0, free = 0;
      struct statvfs64 sv64;
      struct statvfs sv;
      // The 64-bit call is tried first and the plain one only if it fails, so an unresponsive
      // server can cost two waits for one mount.
      if (timeout_statvfs64(entry.mnt_dir, &sv64, static_cast<int>(GetVEPMaxTimeout())) == 0) {
        total = Kilobytes(sv64.f_blocks, sv64.f_frsize);
        free = Kilobytes(sv64.f_bavail, sv64.f_frsize);
      } else if (timeout_statvfs(entry.mnt_dir, &sv, static_cast<int>(GetVEPMaxTimeout())) == 0) {
        total = Kilobytes(sv.f_blocks, sv.f_frsize);
        free = Kilobytes(sv.f_bavail, sv.f_frsize);
      } else {
        Hw()->traceMAX(__LINE__, kUnit, m, "hardware Cannot determine NFS totalsize/freesize");
      }
      std::string server, path;
      if (strncmp(k->fstype, "nfs", 3) == 0) {
        // Splits at the first colon: "host:/export/home" gives server "host" and path
        // "/export/home". Without a colon both stay empty, as they do for mvfs and cifs.
        size_t colon = resource.find(':');
        if (colon != std::string::npos) {
          server = resource.substr(0, colon);
          path = resource.substr(colon + 1);
        }
      }
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "Mount point:", mountPoint.c_str());
      Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s", "Adding row to table");
      table->addRow(Row(++index, 2, 4, "remote", 0, k->fsType, resource, mountPoint, total, free, server, path));
    }
  }
  endmntent(f);
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "PartitionGroup");
  return table;
}
