// Local attributes: filling the record from the file system, copying it and
// the small questions asked of it.
#include "common/unx/fs/psfsinfo.h"
#include "common/fio/attrib.h"

#include "common/fio/fioxattr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "common/filem/fmname.h"
#include "common/fio/acl.h"
#include "common/fio/fsinfo.h"
#include "common/unx/errnotrans.h"
#include "common/unx/fs/psmnt.h"
#include "common/unx/statguard.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

bool isRemote(const fsMountRec_t* r) { return r->remote != 0; }

uint16_t mountPlacement(const fsMountRec_t* r) {
  return isRemote(r) ? ATTR_PLACE_REMOTE : ATTR_PLACE_MOUNTPT;
}

// The file system of the file-space name is ZFS and on the device dev.
bool fsNameIsZfsOnDev(const char* fsName, uint64_t dev) {
  // Both the type and the device must match. A missing name or a failed query counts as no.
  if (!fsName || !*fsName) return false;
  fioStatFSInfo info{};
  return GetFSInfo(fsName, &info) == 0 && info.basicType == FS_BASIC_ZFS && info.devId == dev;
}

}  // namespace

// A link yields a placement value where the other cases yield a kind, so callers must treat that
// result apart before combining it with a placement.
uint16_t GetFileType(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFIFO:
    case S_IFCHR:
    case S_IFBLK:
      return ATTR_KIND_SPECIAL;
    case S_IFDIR:
      return ATTR_KIND_DIR;
    case S_IFREG:
      return ATTR_KIND_FILE;
    case S_IFLNK:
      return ATTR_PLACE_SYMLINK;
    default:
      return ATTR_KIND_OTHER;
  }
}

void CopyStatToAttrib(Attrib* a, const struct stat* st, uint16_t type) {
  a->type = type;
  // The size depends on the kind bits, so type must be final before this call. Special files are
  // recorded with size 0 whatever stat reports.
  a->size = (type & ATTR_KIND_MASK) == ATTR_KIND_SPECIAL ? 0 : static_cast<uint64_t>(st->st_size);
  a->dep.mtime = st->st_mtim.tv_sec;
  a->dep.ctime = st->st_ctim.tv_sec;
  a->dep.atime = st->st_atim.tv_sec;
  a->dep.mode = st->st_mode;
  a->dep.uid = st->st_uid;
  a->dep.gid = st->st_gid;
  // Only the low 32 bits are kept, and later comparisons of records see no more than these.
  a->dep.inode = static_cast<uint32_t>(st->st_ino);
  // st_rdev is the device that a special file stands for, not the one the object lies on.
  a->dep.devMajor = major(st->st_rdev);
  a->dep.devMinor = minor(st->st_rdev);
  a->dep.tagByte = 0;
  a->dep.tagWord1 = 0;
  a->dep.tagWord2 = 0;
  // The allocated size is not filled here: every object of two bytes or more
  // carries the sparse mark.
  a->dep.allocKB = 0;
  if (a->size > 1 && a->dep.allocKB * 1024 < a->size)
    a->dataFlags |= ATTR_DF_SPARSE;
  else
    a->dataFlags &= ~static_cast<uint32_t>(ATTR_DF_SPARSE);
  a->status &= ~ATTR_STATUS_OLDFMT;
}

int fioCopyAttrib(Attrib* dest, const Attrib* src) {
  if (!dest || !src) return RC_INVALID_PARM;
  // memcpy must not be given overlapping memory, so copying a record onto itself is skipped.
  if (dest != src) memcpy(dest, src, sizeof *dest);
  return 0;
}

// Each part present adds its length plus 9, and a non-empty total adds 1 more. A file of 1000
// bytes with 100 bytes of extended attributes and no ACL gives 1009 + 109 + 1 = 1119. A
// directory's own size is left out, so one without ACL and extended attributes gives 0.
uint64_t fioApproxSize(const Attrib* a) {
  if (!a) return 0;
  uint64_t total = 0;
  if ((a->type & ATTR_KIND_MASK) != ATTR_KIND_DIR && a->size > 0) total += a->size + 9;
  if (a->dep.aclSize > 0) total += static_cast<uint64_t>(a->dep.aclSize) + 9;
  if (a->dep.xattrSize > 0) total += a->dep.xattrSize + 9;
  if (total > 0) total += 1;
  return total;
}

int fioGetNameSpace(const Attrib*) { return 2; }

// Walks the mount list until a record settles the answer, so the order of the list matters. mark
// remembers that some record accounts for the directory's file system; a directory left unmarked
// at the end is taken as remote.
uint16_t fioDirPlacement(const fioAttribReq* req, uint64_t dev, uint64_t ino) {
  if (!req->mounts) return ATTR_PLACE_ORDINARY;
  const char* name = req->fullName ? req->fullName : "";
  bool mark = false;
  for (const fsMountRec_t* r = req->mounts; r; r = r->next) {
    // Such a record is judged by numbers alone. Device and inode equal means the directory is the
    // mount point itself; the device alone means it lies somewhere below.
    if (!r->noDevIdCheck) {
      if (r->devId == dev) {
        mark = true;
        if (r->inode == ino) return mountPlacement(r);
      }
      continue;
    }
    // Records without a usable device check are judged by path. Without automount, equality is
    // tested for all and the prefix for NFS only. With automount, both tests apply to NFS and to
    // records below an automount, and the rest are passed over.
    bool prefixTest, eqTest;
    if (!r->automounted) {
      prefixTest = r->basicType == FS_BASIC_NFS;
      eqTest = true;
    } else if (r->belowAutomount || r->basicType == FS_BASIC_NFS) {
      prefixTest = eqTest = true;
    } else {
      continue;
    }
    const char* mp = r->fsName;
    size_t mlen = strlen(mp);
    // For the mount path /mnt/nfs, the name /mnt/nfs/ leaves "/" and is the mount point,
    // /mnt/nfs/a lies below it, and /mnt/nfs2 leaves "2" and does not match.
    if (prefixTest && mlen > 0 && strncmp(name, mp, mlen) == 0) {
      const char* rest = name + mlen;
      if (*rest == '\0' || strcmp(rest, "/") == 0) return mountPlacement(r);
      if (*rest == '/' || mp[mlen - 1] == '/') {
        mark = true;
        // With the flag on the search goes on, because a later record may show that this directory
        // is itself a mount point.
        if (!TEST_VMPUNDERNFSENABLED.on) return ATTR_PLACE_ORDINARY;
      }
    }
    if (eqTest) {
      if (TEST_VMPFSIDCOMPARE.on && r->devId == dev) mark = true;
      if (strcmp(mp, name) == 0 || (req->actualFullName && strcmp(mp, req->actualFullName) == 0))
        return mountPlacement(r);
    }
  }
  // A last chance for selective operations. The file system is queried only when no record has set
  // mark.
  if (req->selFrontEnd && !mark && fsNameIsZfsOnDev(req->fsName, dev)) mark = true;
  return (mark || req->snapDiff) ? ATTR_PLACE_ORDINARY : ATTR_PLACE_REMOTE;
}

int fioGetAttribReq(const fioAttribReq* req, Attrib* a, int follow) {
  if (!req || !a || !req->fullName) return RC_INVALID_PARM;
  const char* name = req->fullName;
  // Cleared first, so an early return leaves zeros apart from client and type.
  memset(a, 0, sizeof *a);
  a->client = ATTR_CLIENT_THIS;

  int rc = psGetFileAccessName(req->fsName, name);
  if (rc != 0) {
    a->type = ATTR_TYPE_OTHER;
    return rc;
  }

  struct stat st;
  int err = 0;
  const int statRc = zorNFSsyscalls(name, 0, &st, follow ? NFS_OP_STAT : NFS_OP_LSTAT, &err);
  // The ACL's count is read relative to the directory only without the stat guard's time-out thread.
  const bool at = req->atName && psNfsGetTimeout() == 0;
  if (statRc != 0) {
    a->type = ATTR_TYPE_OTHER;
    if (err != ENOENT)
      TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "fioGetAttrib: stat error for %s, errno = %d\n", name, err);
    // Handled before TransErrno, so this errno gets a fixed code instead of the general
    // translation.
    if (err == EINVAL) {
      TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "fioGetAttrib: mapping EINVAL to RC_ACCESS_DENIED\n");
      a->type |= ATTR_KIND_OTHER;
      return RC_ACCESS_DENIED;
    }
    rc = TransErrno(err, follow ? "stat" : "lstat");
    // For a name that is too long, the type stays ATTR_TYPE_OTHER without a kind bit.
    if (rc != RC_NAME_TOO_LONG) a->type |= ATTR_KIND_OTHER;
    return rc;
  }

  // Filled as soon as stat succeeds, so the caller has it even if the ACL step below fails.
  if (req->statOut) *req->statOut = st;
  uint16_t type;
  uint16_t kind;
  // A link that is not followed is recorded as a file with link placement. The placement, not the
  // kind, tells it from a regular file.
  if (!follow && S_ISLNK(st.st_mode)) {
    type = ATTR_PLACE_SYMLINK | ATTR_KIND_FILE;
    kind = ATTR_KIND_FILE;
  } else {
    kind = GetFileType(st.st_mode);
    if (kind == ATTR_PLACE_SYMLINK) kind = ATTR_KIND_OTHER;  // cannot happen after stat
    type = kind;
    if (kind == ATTR_KIND_FILE || kind == ATTR_KIND_SPECIAL || kind == ATTR_KIND_OTHER)
      type |= ATTR_PLACE_ORDINARY;
    else if (kind == ATTR_KIND_DIR)
      type |= fioDirPlacement(req, st.st_dev, st.st_ino);
  }
  if (kind == ATTR_KIND_FILE || kind == ATTR_KIND_DIR || kind == ATTR_KIND_SPECIAL)
    type |= ATTR_TYPE_NORMAL;
  else
    type |= ATTR_TYPE_OTHER;
  // Directories are left out because their link count can exceed 1 through their subdirectories,
  // and links because their placement is not ordinary.
  bool ordinaryFile = kind == ATTR_KIND_FILE && (type & ATTR_PLACE_MASK) == ATTR_PLACE_ORDINARY;
  if ((ordinaryFile || kind == ATTR_KIND_SPECIAL) && st.st_nlink > 1) type |= ATTR_TYPE_HARDLINK;

  CopyStatToAttrib(a, &st, type);
  a->os = ATTR_OS_THIS;
  a->build = ATTR_BUILD_THIS;
  a->mod = 0;
  a->fsType = req->fsType != FS_BASIC_UNKNOWN ? static_cast<uint8_t>(req->fsType) : 0;
  a->dep.depVersion = ATTR_DEPVER_THIS;
  a->dep.aclSize = 0;
  a->dep.aclSize2 = 0;
  a->dep.aclCheckSum = 0;

  // The record still returns with its stat values and code 0; only the ACL and extended attributes
  // are not read.
  if (fioGetAttribOptions().dirsOnly && kind != ATTR_KIND_DIR) {
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "fioGetAttrib: The entry %s of type %o is not a directory\n",
             name, static_cast<unsigned>(a->type));
    return 0;
  }
  // A mount point named "/" is the exception and has its ACL and extended attributes read.
  if (kind == ATTR_KIND_DIR && (type & ATTR_PLACE_MASK) == ATTR_PLACE_MOUNTPT &&
      !(req->fileName && strcmp(req->fileName, "/") == 0)) {
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__,
             "fioGetAttrib: getting of acl and extended attributes for mount point (%s) excluded\n", name);
    return 0;
  }
  // The ACL's count finds out whether the object has extended attributes at all; with
  // none there are no names to list below.
  bool noXattrs = false;
  rc = psStructACLGetAttribAt(at ? req->atDirFd : -1, at ? req->atName : nullptr, name, req->fsType, a, &noXattrs);
  // The stat values stay in the record and a type bit marks the failure, so a caller can tell this
  // from an object that could not be read at all.
  if (rc != 0) {
    bool telvar = a->fsType == ATTR_FSTYPE_TELVAR;
    a->type |= telvar ? ATTR_TYPE_ACLFAIL_TELVAR : ATTR_TYPE_ACLFAIL;
    return telvar ? RC_ACL_READ_FAILED_TELVAR : RC_ACL_READ_FAILED;
  }
  // The extended attributes of files and directories (links carry none here); measured,
  // not left 0, because the stream carries them and a restore would otherwise lose them.
  if (kind == ATTR_KIND_FILE && (type & ATTR_PLACE_MASK) == ATTR_PLACE_SYMLINK) return 0;
  if (kind != ATTR_KIND_FILE && kind != ATTR_KIND_DIR) return 0;
  // The shortcut holds only for the platform's own services; with others in place the attributes
  // are still asked for.
  if (noXattrs && psXattrServicesArePlatform()) {
    a->dep.xattrSize = 0;
    a->dep.xattrCheckSum = 0;
    return 0;
  }
  // Nothing is taken back from this call, so its outcome does not change the return code.
  psGetXattrAttribPath(name, a, 0, 0);
  return 0;
}

// atName stays null here, so the ACL is read by full path. The request points at names rather than
// owning them, so use it while fspec is unchanged.
fioAttribReq fioAttribReqOf(fileSpec_t* fspec) {
  fioAttribReq req{};
  req.fullName = fmGetFullName(fspec);
  // fioGetAttrib turns this null name into RC_NO_MEMORY.
  if (!req.fullName) return req;
  req.actualFullName = fspec->useVolAlias ? fmGetActualFullName(fspec) : nullptr;
  req.fileName = fspec->ll;
  req.fsName = fspec->fs;
  const uint32_t corrType = fioCorrEntryType(fspec);
  // The type from the correlation entry wins; the one in fspec is used only when that is unknown.
  req.fsType = corrType != FS_BASIC_UNKNOWN ? corrType : fspec->fsBasicType;
  req.mounts = static_cast<const fsMountRec_t*>(fspec->mountEntry);
  req.snapDiff = fspec->snapDiffIncrFlag;
  req.selFrontEnd = fspec->frontEndWord[FIO_FRONTEND_SELECTIVE] != 0;
  return req;
}

int fioGetAttrib(fileSpec_t* fspec, Attrib* a, int follow) {
  if (!fspec || !a) return RC_INVALID_PARM;
  const fioAttribReq req = fioAttribReqOf(fspec);
  if (!req.fullName) {
    memset(a, 0, sizeof *a);
    a->type = ATTR_TYPE_OTHER;
    return RC_NO_MEMORY;
  }
  return fioGetAttribReq(&req, a, follow);
}

namespace {

// What a virtual mount point's path is, for the mount table's check.
int vmpKind(fileSpec_t* fspec, int follow, fsVmpKind_t* kind) {
  Attrib a;
  memset(&a, 0, sizeof a);
  const int rc = fioGetAttrib(fspec, &a, follow);
  // A failed ACL read also ends here, with *kind left untouched.
  if (rc != 0) return rc;
  const uint16_t objKind = a.type & ATTR_KIND_MASK;
  if (objKind == ATTR_KIND_DIR)
    *kind = FS_VMP_DIR;
  else if (objKind == ATTR_KIND_FILE && (a.type & ATTR_PLACE_MASK) == ATTR_PLACE_SYMLINK)
    *kind = FS_VMP_LINK;
  else
    *kind = FS_VMP_OTHER;
  return 0;
}

// Installed with the attribute reader itself, so that a program without it (the
// trusted agent) does not take it in for the mount table's check.
struct VmpAttribInstall {
  // Runs during static initialisation, so the check is in place before main starts.
  VmpAttribInstall() { fsInstallVmpAttrib(vmpKind); }
} gVmpAttribInstall;

}  // namespace

// Empty on purpose: a reference to this symbol makes the linker take this object out of a static
// library, and with it the installer above.
extern "C" void zorLinkAttributeReader() {}
