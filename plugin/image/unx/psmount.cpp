// The mount table (/proc/self/mounts) and the file-system table (/etc/fstab), read
// through getmntent_r; mounting through mount(2) and umount2(2), never a shell.
#include <limits.h>
#include <mntent.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "plugin/image/common/imgrc.h"
#include "plugin/image/common/imgtrace.h"
#include "plugin/image/common/imgutil.h"
#include "plugin/image/unx/psvolume.h"

// Reads mount-table text into psMountEntry records, answers from them which device belongs to
// which mount point, and mounts, unmounts and remounts by system call. Both table readers feed
// readEntries, and each look-up reads its table afresh, so a mount made in between is seen. The
// two accessors return references to function-local statics, so a path changed through them takes
// effect in later look-ups. The look-ups give 0 when found, -1 when a table they depend on cannot
// be opened, and IMG_RC_NOT_LOCAL when nothing matches.
psPlatformAnswers& psPlatform() {
  static psPlatformAnswers answers;
  return answers;
}

psVolumePaths& psPaths() {
  static psVolumePaths paths;
  return paths;
}

namespace {

int readEntries(FILE* f, std::vector<psMountEntry>* out) {
  struct mntent ent;
  char buf[4096];
  // The strings behind ent lie in buf and are overwritten by the next round, hence the copies into
  // std::string. Entries are appended; what out already holds stays.
  while (getmntent_r(f, &ent, buf, sizeof buf) != nullptr) {
    psMountEntry e;
    e.special = ent.mnt_fsname ? ent.mnt_fsname : "";
    e.dir = ent.mnt_dir ? ent.mnt_dir : "";
    e.type = ent.mnt_type ? ent.mnt_type : "";
    e.opts = ent.mnt_opts ? ent.mnt_opts : "";
    out->push_back(e);
  }
  return 0;
}

// The device a file-system table names: UUID= and LABEL= through /dev/disk.
std::string resolveSpecial(const std::string& special) {
  std::string link;
  if (special.rfind("UUID=", 0) == 0) link = "/dev/disk/by-uuid/" + special.substr(5);
  else if (special.rfind("LABEL=", 0) == 0) link = "/dev/disk/by-label/" + special.substr(6);
  else return special;
  char real[PATH_MAX];
  // The names under /dev/disk are links, and realpath gives the device node they lead to. Without
  // such a link the UUID= or LABEL= text goes back unchanged.
  if (realpath(link.c_str(), real) == nullptr) return special;
  return real;
}

// Whole names compare equal, also through a symbolic link to the same device.
bool sameDevice(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  // stat has followed any links by now, so two block nodes are the same device when their device
  // numbers (st_rdev) agree. Regular files match only by equal text.
  if (S_ISBLK(sa.st_mode) && S_ISBLK(sb.st_mode)) return sa.st_rdev == sb.st_rdev;
  return false;
}

}  // namespace

int psReadMountTable(const std::string& path, std::vector<psMountEntry>* out) {
  FILE* f = setmntent(path.c_str(), "re");
  if (f == nullptr) return -1;
  int rc = readEntries(f, out);
  endmntent(f);
  return rc;
}

int psParseMountTable(const char* data, size_t len, std::vector<psMountEntry>* out) {
  // fmemopen may refuse a length of 0, so empty text is answered here as a table without entries.
  if (len == 0) return 0;
  FILE* f = fmemopen(const_cast<char*>(data), len, "r");
  if (f == nullptr) return -1;
  int rc = readEntries(f, out);
  fclose(f);
  return rc;
}

bool psHasReadOnlyOption(const std::string& opts) {
  size_t pos = 0;
  while (pos <= opts.size()) {
    size_t comma = opts.find(',', pos);
    // Whole tokens are compared, so "errors=remount-ro" does not count as read-only. For "rw,ro"
    // the comma is at 2, "rw" is checked, pos becomes 3 and "ro" then matches.
    std::string tok = opts.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    if (tok == "ro") return true;
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return false;
}

int32_t psFsTypeCode(const std::string& type) {
  if (type == "ufs") return LV_FS_UFS;
  if (type == "vxfs") return LV_FS_VXFS;
  if (type == "udfs" || type == "udf") return LV_FS_UDFS;
  return LV_FS_UNKNOWN;
}

// A known code wins over the recorded name, so a recorded "udfs" with code 43 is mounted as "udf".
// Null means that no type is known, and psMount then gives up before the system call.
const char* psLinuxFsType(int32_t code, const char* recorded) {
  switch (code) {
    case LV_FS_UFS: return "ufs";
    case LV_FS_VXFS: return "vxfs";
    case LV_FS_UDFS: return "udf";
    default: return recorded != nullptr && recorded[0] != '\0' ? recorded : nullptr;
  }
}

int16_t psFsName2DevName(const char* fsName, char* device) {
  if (fsName == nullptr || device == nullptr) return IMG_RC_NO_MEMORY;
  std::vector<psMountEntry> mounts;
  if (psReadMountTable(psPaths().mounts, &mounts) == 0) {
    // The mount table first, its last mount on the point being the one in effect: from
    // the file-system table alone, a point where another device is mounted now would be
    // imaged from the device that table names, and a file system mounted without an entry
    // there could not be imaged at all.
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
      // A special without a leading "/", such as tmpfs, names no device; the search then goes on
      // to older mounts on the same point.
      if (it->dir == fsName && it->special.rfind("/", 0) == 0) {
        imgStrCopy(device, LV_NAME_LEN, it->special.c_str());
        return 0;
      }
    }
  }
  std::vector<psMountEntry> fstab;
  // Also reached when the mount table could not be read: only a failure to open this second table
  // is reported as -1.
  if (psReadMountTable(psPaths().fstab, &fstab) != 0) return -1;
  for (const psMountEntry& e : fstab) {
    if (e.dir == fsName) {
      imgStrCopy(device, LV_NAME_LEN, resolveSpecial(e.special).c_str());
      return 0;
    }
  }
  return IMG_RC_NOT_LOCAL;
}

int16_t psDevName2FsName(const char* device, char* fsName) {
  if (device == nullptr || fsName == nullptr) return IMG_RC_NO_MEMORY;
  std::vector<psMountEntry> fstab;
  if (psReadMountTable(psPaths().fstab, &fstab) != 0) return -1;
  for (const psMountEntry& e : fstab) {
    if (sameDevice(resolveSpecial(e.special), device)) {
      imgStrCopy(fsName, LV_NAME_LEN, e.dir.c_str());
      return 0;
    }
  }
  return IMG_RC_NOT_LOCAL;
}

int16_t psMountedAt(const char* device, char* fsName) {
  std::vector<psMountEntry> mounts;
  if (psReadMountTable(psPaths().mounts, &mounts) != 0) return -1;
  for (const psMountEntry& e : mounts) {
    if (sameDevice(e.special, device)) {
      // The first match in table order is reported when a device is mounted at several points.
      // fsName may be null when only the yes or no matters.
      if (fsName) imgStrCopy(fsName, LV_NAME_LEN, e.dir.c_str());
      return 0;
    }
  }
  return IMG_RC_NOT_LOCAL;
}

int16_t psMount(const char* device, const char* mountPoint, int flags, int32_t fsType, const char* typeName) {
  if (device == nullptr || mountPoint == nullptr) return IMG_RC_NO_MEMORY;
  const char* type = psLinuxFsType(fsType, typeName);
  if (type == nullptr) {
    imgPlainTrace("psMount(): no file-system type known for %s", device);
    return IMG_RC_MOUNT;
  }
  // Only bit 0 of flags counts, so the accessMode of an lvAttrib can be passed as it is: 1 mounts
  // read-only, 0 read-write.
  unsigned long mflags = (flags & 1) ? MS_RDONLY : 0;
  if (mount(device, mountPoint, type, mflags, nullptr) != 0) {
    imgPlainTrace("psMount(): mount of %s on %s (%s) failed, errno %d", device, mountPoint, type, errno);
    return IMG_RC_MOUNT;
  }
  return 0;
}

int16_t psUnmount(const lvAttrib* attr) {
  if (attr == nullptr) return IMG_RC_NO_MEMORY;
  // Flag 0 asks for a plain unmount, neither forced nor lazy, so it fails with EBUSY while the
  // file system is in use.
  if (umount2(attr->fsName, 0) != 0) {
    imgPlainTrace("psUnmount(): umount of %s failed, errno %d", attr->fsName, errno);
    return IMG_RC_REMOUNT_RW;
  }
  return 0;
}

int16_t psRemount(const lvAttrib* attr, int readOnly) {
  if (attr == nullptr) return IMG_RC_NO_MEMORY;
  unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
  // With MS_REMOUNT the kernel acts on the mount at fsName and ignores the source and type
  // arguments, which is why the type can be null.
  if (mount(attr->devName, attr->fsName, nullptr, flags, nullptr) != 0) {
    imgPlainTrace("psRemount(): remount of %s %s failed, errno %d", attr->fsName, readOnly ? "ro" : "rw", errno);
    return readOnly ? IMG_RC_MOUNT : IMG_RC_REMOUNT_RW;
  }
  return 0;
}
