// File-system information of a path, raw volumes and objects never backed up.
#include "common/string/DStringUtils.h"
#include "common/unx/fs/psfsinfo.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mntent.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "common/filem/fmname.h"
#include "common/unx/fsrec.h"
#include "common/nls/nlmsg.h"
#include "common/unx/errnotrans.h"
#include "common/unx/fs/psmnt.h"
#include "common/unx/statguard.h"
#include "common/ut/base/rc.h"
#include "common/ut/numfmt.h"
#include "common/ut/trace.h"
#include "platform/vtoc/vtoc.h"

namespace {

// Describes the file system or raw volume behind a path and decides which files and devices are to
// be left out. GetFSInfo sends device paths through psIsValidLVPath and GetLVAttrib; other paths
// go through statvfs and stat, and their type is mapped in two steps, from the host's type to the
// client's and from there to a class. psGetFileAccessName builds on that class to recognise
// internal files of QFS and ZFS. The volume checks compare a device with the file-system table and
// the mount table before touching it.
struct HostType {
  const char* host;
  long long magic;  // statfs f_type, 0 when none
  const char* client;
};

// Host type -> the client's type.  Kernel-interface file systems count as "proc".
const HostType kHostTypes[] = {
    {"ufs", 0x00011954, "ufs"},
    {"ext2", 0xEF53, "ufs"},
    {"ext3", 0xEF53, "ufs"},
    {"ext4", 0xEF53, "ufs"},
    {"xfs", 0x58465342, "ufs"},
    {"btrfs", 0x9123683E, "ufs"},
    {"jfs", 0x3153464A, "ufs"},
    {"f2fs", 0xF2F52010, "ufs"},
    {"reiserfs", 0x52654973, "ufs"},
    {"zfs", 0x2FC12FC1, "zfs"},
    {"tmpfs", 0x01021994, "tmpfs"},
    {"ramfs", 0x858458F6, "tmpfs"},
    {"vfat", 0x4D44, "pcfs"},
    {"msdos", 0x4D44, "pcfs"},
    {"exfat", 0x2011BAB0, "pcfs"},
    {"pcfs", 0, "pcfs"},
    {"vxfs", 0xA501FCF5, "vxfs"},
    {"udf", 0x15013346, "udfs"},
    {"udfs", 0, "udfs"},
    {"samfs", 0, "samfs"},
    {"iso9660", 0x9660, "hsfs"},
    {"hsfs", 0, "hsfs"},
    {"nfs", 0x6969, "nfs"},
    {"nfs3", 0, "nfs"},
    {"nfs4", 0, "nfs"},
    {"autofs", 0x0187, "autofs"},
    {"lofs", 0, "lofs"},
    {"overlay", 0x794C7630, "lofs"},
    {"proc", 0x9FA0, "proc"},
    {"sysfs", 0x62656572, "proc"},
    {"cgroup", 0x27E0EB, "proc"},
    {"cgroup2", 0x63677270, "proc"},
    {"devpts", 0x1CD1, "proc"},
    {"securityfs", 0x73636673, "proc"},
    {"debugfs", 0x64626720, "proc"},
    {"tracefs", 0x74726163, "proc"},
    {"pstore", 0x6165676C, "proc"},
    {"bpf", 0xCAFE4A11, "proc"},
    {"configfs", 0x62656570, "proc"},
    {"mqueue", 0x19800202, "proc"},
    {"fusectl", 0x65735543, "proc"},
    {"binfmt_misc", 0x42494E4D, "proc"},
    {"efivarfs", 0xDE5E81E4, "proc"},
    {"nsfs", 0x6E736673, "proc"},
    {"rpc_pipefs", 0x67596969, "proc"},
    {"fd", 0, "fd"},
    {"mntfs", 0, "mntfs"},
    {"swap", 0, "swap"},
};

// One client type and its class; anyCase makes the comparison ignore case for that row.
struct ClientClass {
  const char* client;
  bool anyCase;
  psFsClass_t cls;
};

// The keys are client types, not host types: ext4 arrives here as "ufs". A type without a row is
// classified as UNKNOWN.
const ClientClass kClasses[] = {
    {"pcfs", false, {"PCFS", FS_BASIC_PCFS, 0, 0}},
    {"ufs", false, {"UFS", FS_BASIC_UFS, 0, 0}},
    {"tmpfs", false, {"TMPFS", FS_BASIC_TMPFS, 0, 0}},
    {"hsfs", false, {"CDROM", FS_BASIC_CDROM, 0, 1}},
    {"nfs", false, {"NFS", FS_BASIC_NFS, 1, 0}},
    {"nfs3", false, {"NFS", FS_BASIC_NFS, 1, 0}},
    {"lofs", false, {"LOFS", FS_BASIC_NONE, 0, 0}},
    {"vxfs", true, {"VxFS", FS_BASIC_VXFS, 0, 0}},
    {"udfs", true, {"UDFS", FS_BASIC_UDFS, 0, 0}},
    {"samfs", true, {"QFS", FS_BASIC_QFS, 0, 0}},
    {"proc", false, {"PROC", FS_BASIC_NONE, 0, 0}},
    {"fd", false, {"FD", FS_BASIC_NONE, 0, 0}},
    {"autofs", false, {"AUTOFS", FS_BASIC_NONE, 0, 0}},
    {"mntfs", true, {"MNTFS", FS_BASIC_NONE, 0, 0}},
    {"zfs", true, {"ZFS", FS_BASIC_ZFS, 0, 0}},
};

bool startsWith(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// name equals dir or lies below it.
bool atOrBelow(const char* name, const char* dir) {
  // The character after the prefix decides: "/proc" and "/proc/1" match "/proc", while "/process"
  // does not.
  size_t n = strlen(dir);
  return strncmp(name, dir, n) == 0 && (name[n] == '\0' || name[n] == '/');
}

// The client type of the file system holding path: statfs f_type, else the entry
// of the mount table.
void typeOfPath(const char* path, char* type, size_t size) {
  struct statfs sfs;
  int err = 0;
  // The kernel's answer is preferred; the mount table is consulted when the call fails or the
  // number has no row.
  if (zorNFSsyscalls(path, 0, &sfs, NFS_OP_STATFS, &err) == 0) {
    const char* t = psFsTypeFromMagic(static_cast<long long>(sfs.f_type));
    if (t != nullptr) {
      StrCopyCut(type, size, t);
      return;
    }
  }
  // If both sources fail, the type becomes an empty text, which psFsClassify reports as UNKNOWN.
  char mp[ZMNT_TEXT], t[ZMNT_TEXT];
  if (psMntFindEntry(path, mp, t) == 0)
    StrCopyCut(type, size, t);
  else
    StrCopyCut(type, size, "");
}

}  // namespace

// An unlisted host type is returned as the caller's own pointer, so the result lives only as long
// as the argument in that case.
const char* psFsClientType(const char* hostType) {
  if (hostType == nullptr) return "";
  for (const HostType& row : kHostTypes)
    if (strcmp(row.host, hostType) == 0) return row.client;
  return hostType;
}

const char* psFsTypeFromMagic(long long magic) {
  // Rows without a number hold 0, so a zero argument would wrongly match the first of them,
  // "pcfs".
  if (magic == 0) return nullptr;
  // The mask undoes sign extension: a 32-bit f_type of 0x9123683E held as a negative number still
  // finds the btrfs row. Where rows share a number, the first decides.
  for (const HostType& row : kHostTypes)
    if (row.magic == (magic & 0xFFFFFFFFLL)) return row.client;
  return nullptr;
}

// A null type is treated like an empty one. The result is a copy, so callers may change it.
psFsClass_t psFsClassify(const char* clientType) {
  const char* t = clientType ? clientType : "";
  for (const ClientClass& row : kClasses)
    if (row.anyCase ? strcasecmp(row.client, t) == 0 : strcmp(row.client, t) == 0) return row.cls;
  return psFsClass_t{"UNKNOWN", FS_BASIC_UNKNOWN, 0, 0};
}

int fioFsIsCaseSensitive(uint32_t /*basicType*/) { return 1; }

// Returns 0 when info is filled. The failures on the ordinary route come before the first write to
// info, so it is then left as it was.
int GetFSInfo(const char* path, fioStatFSInfo* info) {
  if (path == nullptr || path[0] == '\0') {
    TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "GetFSInfo: an empty file system name passed!\n");
    return RC_NOT_FOUND;
  }
  if (info == nullptr) return RC_INVALID_PARM;
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "GetFSInfo for path %s\n", path);
  // Done before any status call, so that the figures describe the mounted file system and not the
  // automounter's placeholder.
  if (isAutomountedFS(path)) mountAutoFS(path);

  // A raw volume; a directory below /dev (/dev/shm, /dev/pts) is a mounted file system
  // here: taken as a raw volume it would fail the volume check and drop out of the file
  // spaces without a word.
  struct stat devSt;
  int devErr = 0;
  // A /dev path that cannot be examined also takes the volume route, where psIsValidLVPath decides
  // on the return code.
  if (startsWith(path, "/dev/") &&
      (zorNFSsyscalls(path, 0, &devSt, NFS_OP_STAT, &devErr) != 0 || !S_ISDIR(devSt.st_mode))) {
    int rc = psIsValidLVPath(path, nullptr);
    if (rc != 0) return rc;
    return GetLVAttrib(path, info);
  }

  struct statvfs vfs;
  struct stat st;
  int err = 0;
  if (zorNFSsyscalls(path, 0, &vfs, NFS_OP_STATVFS, &err) != 0)
    return TransErrno(err, "GetFSInfo:statvfs");
  if (zorNFSsyscalls(path, 0, &st, NFS_OP_STAT, &err) != 0) return TransErrno(err, "GetFSInfo:stat");

  // statvfs counts blocks in fragment units, so f_frsize is the right factor; f_bsize serves only
  // when the former is 0.
  uint64_t frag = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  info->dirDelimiter = '/';
  info->codeSetType = 0;
  info->fsCapacity = static_cast<uint64_t>(vfs.f_blocks) * frag;
  // Blocks reserved for the superuser count as used because f_bavail leaves them out: 1000 blocks
  // with 150 available give 850 used, or 3481600 bytes at 4096 each. The comparison keeps the
  // unsigned subtraction from wrapping when more blocks are reported available than exist.
  uint64_t usedBlocks = vfs.f_blocks >= vfs.f_bavail ? vfs.f_blocks - vfs.f_bavail : 0;
  info->fsOccupancy = usedBlocks * frag;
  // This is the fragment size used for the sums above, not the preferred transfer size.
  info->blockSize = static_cast<uint32_t>(frag);
  info->fsPercntUsed = Percent64(info->fsOccupancy, info->fsCapacity);
  info->capacityKB = static_cast<double>(info->fsCapacity) / 1024.0 + 0.5;
  StrCopyCut(info->fsName, sizeof(info->fsName), path);
  info->inode = st.st_ino;
  info->devId = st.st_dev;
  info->Remote = 0;
  info->Removable = 0;
  info->driveLetterKnown = 0;
  info->hasOwnName = 1;
  info->volumeKnown = 1;
  info->platformWord1 = info->platformWord2 = info->platformWord3 = 0;
  info->clusterVolume = 0;
  info->basicType = 0;

  char type[ZMNT_TEXT];
  // Only now is the type looked up; basicType, Remote and Removable, set to 0 above, are replaced
  // from its class.
  typeOfPath(path, type, sizeof(type));
  psFsClass_t cls = psFsClassify(type);
  StrCopyCut(info->fsTypeName, sizeof(info->fsTypeName), cls.typeName);
  info->basicType = cls.basicType;
  info->Remote = cls.remote;
  info->Removable = cls.removable;
  // An unknown type is traced but is no failure: the sizes are valid and the function still
  // returns 0.
  if (cls.basicType == FS_BASIC_UNKNOWN)
    TRACE_VA(TR_FS, trSrcFile, __LINE__, "GetFSInfo(%s): fsType(%s) is unknown to KVT client!\n", path,
             type);
  info->bIsFSCaseSensitive = static_cast<uint32_t>(fioFsIsCaseSensitive(info->basicType));

  TRACE_VA(TR_FSPS, trSrcFile, __LINE__,
           "FS mount point: %-32.32s\n\tfsCapacity: %8lld MB\n\tfsOccupancy: %8lld MB\n\tfsPercntUsed: %3d\n"
           "\tRemote: %s, Removable: %s, Type: %-8s, FLAGS: %8.8lX\n \tinode: %8ld, devid: %8ld\n",
           path, static_cast<long long>(info->fsCapacity / 1048576),
           static_cast<long long>(info->fsOccupancy / 1048576), static_cast<int>(info->fsPercntUsed),
           info->Remote ? "TRUE " : "FALSE", info->Removable ? "TRUE " : "FALSE", info->fsTypeName,
           static_cast<unsigned long>(vfs.f_flag), static_cast<long>(info->inode),
           static_cast<long>(info->devId));
  TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "FS basicType :%d\n", static_cast<int>(info->basicType));
  return 0;
}

// 0 means the file may be processed, RC_FILE_SKIPPED that it is to be left out. The fixed names
// are tested first since they need no file-system call.
int psGetFileAccessName(const char* fsName, const char* fullName) {
  if (fullName == nullptr) return 0;
  if (atOrBelow(fullName, "/proc") || strcmp(fullName, "/etc/mnttab") == 0 || atOrBelow(fullName, "/dev/fd"))
    return RC_FILE_SKIPPED;

  char mp[ZMNT_TEXT];
  // The caller's file system wins; otherwise the mount point is searched and placed in mp, which
  // must outlive the returned pointer.
  auto fsOf = [&]() -> const char* {
    if (fsName != nullptr && fsName[0] != '\0') return fsName;
    if (psMntFindMountPoint(fullName, mp) == 0) return mp;
    return nullptr;
  };
  // Runs the full GetFSInfo, so it is called only after a name looks suspicious; for ordinary
  // files the cost is avoided.
  auto basicOf = [&](const char* fs, uint32_t* basic) -> bool {
    if (fs == nullptr) return false;
    fioStatFSInfo info;
    memset(&info, 0, sizeof(info));
    if (GetFSInfo(fs, &info) != 0) return false;
    *basic = info.basicType;
    return true;
  };

  // These texts may occur anywhere in the path, so the match is only a hint: a file called
  // "a.archive" is skipped on QFS but goes on to the next test on other known types.
  if (strstr(fullName, ".inodes") || strstr(fullName, ".ioctl") || strstr(fullName, ".archive")) {
    const char* fs = fsOf();
    uint32_t basic = 0;
    // When the type cannot be found out, a suspicious name is skipped rather than processed.
    if (!basicOf(fs, &basic)) {
      TRACE_VA(TR_FS, trSrcFile, __LINE__, "File System %s not found!\n", fs ? fs : fullName);
      return RC_FILE_SKIPPED;
    }
    if (basic == FS_BASIC_QFS) {
      TRACE_VA(TR_FS, trSrcFile, __LINE__, "Internal file of QFS file system: %s being skipped!\n", fullName);
      return RC_FILE_SKIPPED;
    }
  }

  const char* fs = fsOf();
  if (fs != nullptr) {
    size_t n = strlen(fs);
    if (strncmp(fullName, fs, n) == 0) {
      const char* rest = fullName + n;
      // A file system such as "/tank" must be followed by a slash, so "/tank2/.zfs" is not taken
      // as lying in it. For "/" the slash is already part of the prefix and rest starts right
      // after it.
      if (n == 0 || fs[n - 1] != '/') {
        if (*rest != '/') return 0;
        ++rest;
      }
      // Only a whole first component counts: ".zfs" and ".zfs/snapshot" match, ".zfsold" does not,
      // nor does a .zfs directory deeper in the tree.
      if (strncmp(rest, ".zfs", 4) == 0 && (rest[4] == '\0' || rest[4] == '/')) {
        uint32_t basic = 0;
        if (!basicOf(fs, &basic)) {
          TRACE_VA(TR_FS, trSrcFile, __LINE__, "File System %s not found!\n", fs);
          return RC_FILE_SKIPPED;
        }
        // On any other type, .zfs is an ordinary directory and is processed.
        if (basic == FS_BASIC_ZFS) {
          TRACE_VA(TR_FS, trSrcFile, __LINE__, "Internal directory of ZFS file system being skipped: '%s'!\n",
                   fullName);
          return RC_FILE_SKIPPED;
        }
      }
    }
  }
  return 0;
}

// With a null fspec, the file system is determined from the path itself.
int psGetFileAccess(fileSpec_t* fspec, const char* fullName) {
  return psGetFileAccessName(fspec != nullptr ? fspec->fs : nullptr, fullName);
}

// Returns 1 when listed, 0 when not and -1 when the table cannot be opened, so callers must not
// treat the result as a plain truth value. Names are compared as text.
int psFsTabHasDevice(const char* device) {
  if (device == nullptr) return 0;
  FILE* f = setmntent(psMntGetFsTablePath(), "r");
  if (f == nullptr) return -1;
  int found = 0;
  struct mntent ent;
  char buf[4096];
  while (getmntent_r(f, &ent, buf, sizeof(buf)) != nullptr)
    if (strcmp(ent.mnt_fsname, device) == 0) { found = 1; break; }
  endmntent(f);
  return found;
}

int psRawDeviceName(const char* device, char* out, unsigned outSize) {
  if (device == nullptr || out == nullptr || outSize == 0) return -1;
  // The first "dsk" gets an "r" in front: "/dev/dsk/c1t0d0s3" becomes "/dev/rdsk/c1t0d0s3".
  const char* dsk = strstr(device, "dsk");
  int n;
  if (dsk != nullptr)
    n = snprintf(out, outSize, "%.*sr%s", static_cast<int>(dsk - device), device, dsk);
  else if (startsWith(device, "/dev/"))
    // This host has no raw character devices ("/dev/r..." does not exist): the block
    // device is read as it is.
    n = snprintf(out, outSize, "%s", device);
  else
    return -1;
  // A name that does not fit is a failure, because a shortened one could denote another device.
  return (n < 0 || static_cast<unsigned>(n) >= outSize) ? -1 : 0;
}

// Both names are compared as text only; neither device is opened. "/dev/sda" holds "/dev/sda1",
// and a device holds itself.
int psDeviceHoldsDevice(const char* whole, const char* device) {
  if (whole == nullptr || device == nullptr || !startsWith(device, whole)) return 0;
  const char* rest = device + strlen(whole);
  if (*rest == '\0') return 1;
  // Past the whole device's name comes a partition number: "1" after a name that ends in a
  // letter, "p1" or "s1" (a slice) after one that ends in a digit.  "/dev/loop1" does not
  // hold "/dev/loop12": a plain prefix would refuse an unmounted volume because another
  // whose name extends its name is mounted.
  const size_t n = strlen(whole);
  const bool endsInDigit = n > 0 && isdigit(static_cast<unsigned char>(whole[n - 1]));
  if (endsInDigit) {
    if (*rest != 'p' && *rest != 's') return 0;
    ++rest;
  }
  // A separator without a number, as in "/dev/loop1p", is no partition.
  if (*rest == '\0') return 0;
  for (; *rest != '\0'; ++rest)
    if (!isdigit(static_cast<unsigned char>(*rest))) return 0;
  return 1;
}

// Returns 0 for a usable path. Outside /dev that means an entry in the mount table; below /dev it
// means the opposite, a device that is neither listed for mounting nor mounted.
int psIsValidLVPath(const char* path, fileSpec_t* /*fspec*/) {
  if (path == nullptr || path[0] == '\0') return RC_NOT_DEVICE_OR_MNT;
  const char* table = psMntGetTablePath();
  if (!startsWith(path, "/dev/")) {
    FILE* f = setmntent(table, "r");
    if (f == nullptr) {
      trNlsPrintf(trSrcFile, __LINE__, 21850, table);
      return RC_UNEXPECTED;
    }
    int rc = RC_NOT_DEVICE_OR_MNT;
    struct mntent ent;
    char buf[4096];
    while (getmntent_r(f, &ent, buf, sizeof(buf)) != nullptr)
      if (strcmp(ent.mnt_dir, path) == 0) { rc = 0; break; }
    endmntent(f);
    return rc;
  }

  int listed = psFsTabHasDevice(path);
  if (listed < 0) {
    trNlsPrintf(trSrcFile, __LINE__, 21850, psMntGetFsTablePath());
    return RC_UNEXPECTED;
  }
  // A device in the file-system table is refused even when it is not mounted at the moment.
  if (listed) return RC_BAD_VOLUME;
  FILE* f = setmntent(table, "r");
  if (f == nullptr) {
    trNlsPrintf(trSrcFile, __LINE__, 21850, table);
    return RC_UNEXPECTED;
  }
  bool mounted = false;
  struct mntent ent;
  char buf[4096];
  // Looks for partitions as well: "/dev/sdb" is refused while "/dev/sdb1" is mounted.
  while (getmntent_r(f, &ent, buf, sizeof(buf)) != nullptr)
    if (psDeviceHoldsDevice(path, ent.mnt_fsname)) { mounted = true; break; }
  endmntent(f);
  if (mounted) return RC_BAD_VOLUME;

  struct stat st;
  int err = 0;
  if (zorNFSsyscalls(path, 0, &st, NFS_OP_STAT, &err) != 0) {
    TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "psIsValidLVPath(): stat failed for %s, errno(%d)\n", path, err);
    return RC_BAD_VOLUME;
  }
  if (strstr(path, "c0t0d0s2") != nullptr) return RC_BAD_VOLUME;
  char raw[1100];
  if (psRawDeviceName(path, raw, sizeof(raw)) != 0) return RC_BAD_VOLUME;
  // The raw name can differ from the given one, so it is examined separately; GetLVAttrib opens
  // that name and not the original.
  if (zorNFSsyscalls(raw, 0, &st, NFS_OP_STAT, &err) != 0) {
    TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "psIsValidLVPath(): stat failed for %s, errno(%d)\n", raw, err);
    return RC_BAD_VOLUME;
  }
  return 0;
}

// Failures are reported as -1, which GetFSInfo hands on unchanged. info is written only after the
// volume's table has been read.
int GetLVAttrib(const char* device, fioStatFSInfo* info) {
  if (device == nullptr || info == nullptr) return -1;
  char raw[1100];
  if (psRawDeviceName(device, raw, sizeof(raw)) != 0) {
    TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "GetLVAttrib(): device name not valid %s\n", device);
    return -1;
  }
  // O_NONBLOCK keeps the open from waiting on a device that is not ready, and O_CLOEXEC keeps the
  // descriptor out of programs started later.
  int fd = open(raw, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "GetLVAttrib(): open() failed for %s, errno(%d)\n", raw, errno);
    return -1;
  }
  vtoc v;
  int slice = read_vtoc(fd, &v);
  // Saved before close, which may overwrite errno.
  int err = errno;
  close(fd);
  if (slice < 0) {
    // The message on stderr also depends on tracing; without it the caller learns of the failure
    // only from the return code.
    if (TR_GENERAL || TR_FSPS) {
      nlfprintf(stderr, 2075, raw);
      TRACE_VA(1, trSrcFile, __LINE__, "GetLVAttrib(): read_vtoc() failed for %s, errno(%d)\n", raw, err);
    }
    return -1;
  }
  // The cast makes the product 64 bits wide: 4194304 sectors of 512 bytes are 2147483648 bytes,
  // already beyond a signed 32-bit number.
  info->fsCapacity = static_cast<uint64_t>(v.v_part[slice].p_size) * v.v_sectorsz;
  // No file system is consulted about free space, so the whole volume counts as occupied, which
  // matches the 100 percent below.
  info->fsOccupancy = info->fsCapacity;
  info->capacityKB = static_cast<double>(info->fsCapacity) / 1024.0 + 0.5;
  info->blockSize = 512;
  info->fsPercntUsed = 100;
  // The name kept is the one the caller gave, not the raw name that was opened.
  StrCopyCut(info->fsName, sizeof(info->fsName), device);
  StrCopyCut(info->fsTypeName, sizeof(info->fsTypeName), "RAW");
  info->dirDelimiter = '/';
  info->basicType = 0;
  info->hasOwnName = 1;
  info->volumeKnown = 1;
  info->Remote = info->Removable = info->driveLetterKnown = info->clusterVolume = 0;
  info->platformWord1 = info->platformWord2 = info->platformWord3 = 0;
  info->inode = 0;
  info->devId = 0;
  TRACE_VA(TR_FSPS, trSrcFile, __LINE__,
           "GetLVAttrib for %-32s, FS Type:%6s fsCapacity:%8d MB, fsOccupancy:%8d MB, fsPercntUsed:%3d, Remote: "
           "%s, Removable: %s\n",
           device, info->fsTypeName, static_cast<int>(info->fsCapacity / 1048576),
           static_cast<int>(info->fsOccupancy / 1048576), static_cast<int>(info->fsPercntUsed), "FALSE", "FALSE");
  return 0;
}

// No path is reported as a subvolume.
int psIsFsSubvolume(const char* /*path*/) { return 0; }
// Ignores its arguments and reports success without changing anything.
int setExtendedAttributes(const char*, uint8_t, uint32_t, uint16_t, uint16_t) { return 0; }
