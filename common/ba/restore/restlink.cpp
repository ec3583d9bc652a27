// Restoring hard and symbolic links on the classic road.
//
// Every link is made relative to a parent directory descriptor that
// fioOpenParentBeneath opened without following a link below the destination root, so
// a planted link in the destination cannot redirect a restore out of it.  An object
// that is already at a name is replaced by making the link under a temporary name
// beside it and renaming that over the name: the name never goes missing, and a
// directory in the way is never removed.
#include "common/ba/restore/restlink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/ba/restore/restconflict.h"
#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restroad.h"
#include "common/com/sess.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/filem/fmname.h"
#include "common/fio/fiopath.h"
#include "common/fio/fiorest.h"
#include "common/mem/mempool.h"
#include "common/nls/logfront.h"
#include "common/rs/rsrequest.h"
#include "common/unx/errnotrans.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Codes of the link table.

// The server's verbs of a link-text retrieve.
constexpr unsigned kData = 7, kExtData = 0x100, kFramedData = 0x200, kConfirm = 0x09, kEndTxn = 0x13;
constexpr unsigned kBeginObjData = VB_BeginObjData, kEndObjData = VB_EndObjData, kEndFramedData = 0x300, kObjectInsNorm = 0x1000;
constexpr unsigned kBeginObjDataEnhanced = 0x50100, kObjectSetInsNorm = 0x1100;
constexpr unsigned kFramedDataOffset = 51;
constexpr uint8_t kVoteAbort = 2;
constexpr uint8_t kRepoBackup = 11, kRepoArchive = 10;
constexpr int32_t kRetrieve = 1;

const char* orEmpty(const char* s) { return s ? s : ""; }

// What identifies one inode of a hard-link group.
struct LinkKey {
  uint32_t inode, mode, uid, gid;
  int64_t mtime;
  uint64_t size, allocKB;
  uint32_t aclCheckSum, fsId;
  bool operator==(const LinkKey& o) const {
    return inode == o.inode && mode == o.mode && uid == o.uid && gid == o.gid && mtime == o.mtime &&
           size == o.size && allocKB == o.allocKB && aclCheckSum == o.aclCheckSum && fsId == o.fsId;
  }
};

LinkKey keyOf(const Attrib& a, uint32_t fsId) {
  return LinkKey{a.dep.inode, a.dep.mode, a.dep.uid, a.dep.gid, a.dep.mtime, a.size, a.dep.allocKB,
                 a.dep.aclCheckSum, fsId};
}

struct LinkKeyHash {
  size_t operator()(const LinkKey& k) const {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(k.inode);
    mix(k.mode);
    mix(k.uid);
    mix(k.gid);
    mix(static_cast<uint64_t>(k.mtime));
    mix(k.size);
    mix(k.fsId);
    return static_cast<size_t>(h);
  }
};

}  // namespace

// The groups of the list keyed by their identity, so that finding a member's group
// does not walk every group head: open addressing over the heads, probed linearly,
// grown to keep it at most half full.
struct rpHLIndex_t {
  struct Slot {
    size_t hash;
    rpHLHead_t* head;  // null: free
  };
  std::vector<Slot> slots = std::vector<Slot>(1024, Slot{0, nullptr});
  size_t used = 0;

  // The first head whose hash is hash at or after its home slot, from *pos on (start
  // *pos at SIZE_MAX); null at the end of the probe run.
  rpHLHead_t* next(size_t hash, size_t* pos) const {
    const size_t mask = slots.size() - 1;
    size_t i = *pos == SIZE_MAX ? hash & mask : (*pos + 1) & mask;
    for (; slots[i].head; i = (i + 1) & mask) {
      if (slots[i].hash == hash) {
        *pos = i;
        return slots[i].head;
      }
    }
    return nullptr;
  }
  void put(size_t hash, rpHLHead_t* head) {
    if (2 * (used + 1) > slots.size()) {
      std::vector<Slot> old(slots.size() * 2, Slot{0, nullptr});
      old.swap(slots);
      used = 0;
      for (const Slot& s : old)
        if (s.head) put(s.hash, s.head);
    }
    const size_t mask = slots.size() - 1;
    size_t i = hash & mask;
    while (slots[i].head) i = (i + 1) & mask;
    slots[i] = Slot{hash, head};
    ++used;
  }
};

namespace {

// A path split for the *at calls: the parent opened beneath the root, the last part.
struct AtPath {
  int fd = -1;
  std::string base;
  ~AtPath() {
    if (fd >= 0) close(fd);
  }
};

// Opens the parent of fspec's full name: 0, or the errno.
int openAt(fileSpec_t* fspec, AtPath* at, std::string* full) {
  const char* f = fmGetFullName(fspec);
  if (!f) return ENOMEM;
  *full = f;
  at->fd = fioOpenParentBeneath(f, fioRestoreRootLen(fspec, f), &at->base);
  return at->fd < 0 ? errno : 0;
}

// A name beside base that is free at the moment.
std::string tempNameFor(const std::string& base) {
  static std::atomic<unsigned> seq{0};
  char suffix[48];
  snprintf(suffix, sizeof suffix, ".zorln%d.%u", static_cast<int>(getpid()), seq.fetch_add(1) + 1);
  std::string name(1, '.');
  name.append(base, 0, 200);
  name.append(suffix);
  return name;
}

// Makes the directories above fspec's name.
int makeParents(fileSpec_t* fspec) {
  fileSpec_t* dir = fmFileSpecDup(fspec, nullptr);
  if (!dir) return RC_NO_MEMORY;
  int rc = fmSetFileName(dir, "") == 0 ? fioMkDirPath(dir, nullptr) : RC_NO_MEMORY;
  fmDeleteFileSpec(dir);
  return rc;
}

// Points the callback record at a list entry and its destination.
void pointAt(RestorePrivObject_t* obj, RestEntry_t* e, fileSpec_t* dest) {
  rCallBackData* cb = obj ? obj->cbData : nullptr;
  if (!cb) return;
  cb->fsID = e->fsID;
  cb->srcFs = e->srcFs;
  cb->srcHl = e->srcHl;
  cb->srcLl = e->srcLl;
  cb->objAttrib = &e->attrib;
  cb->hasDestination = e->hasDest;
  cb->destFileSpec = dest;
  cb->destFs = dest ? dest->fs : e->destFs;
  cb->destHl = dest ? dest->hl : e->destHl;
  cb->destLl = dest ? dest->ll : e->destLl;
  cb->sess = obj->sess;
}

// Messages 2 and 3 for a member made a link; an answer other than 140 is the result.
int reportLinked(RestorePrivObject_t* obj, RestEntry_t* m) {
  int rc = 0;
  if (!m->done) {
    int answer = rcStatusMsg(obj, RESTCB_RESTORING, 0);
    if (answer == RC_CONTINUE) answer = rcStatusMsg(obj, RESTCB_RESTORED, 0);
    if (answer != RC_CONTINUE) rc = answer;
  }
  m->done = 1;
  return rc;
}

// One member restored as an ordinary file by the loop's per-file restore.
int restoreAlone(RestorePrivObject_t* obj, RestoreSpec_t* req, RestEntry_t* m) {
  const rpRoadFuncs_t* roads = rpRoads();
  int rc;
  do {
    rc = roads->processFile ? roads->processFile(obj, req, m) : rpNotBuilt("ProcessFile");
  } while (rc == RC_ANS_RETRY || rc == RC_FIO_READONLY_ROOT);
  rcSetOverWrite(obj);
  m->done = 1;
  return rc;
}

// Links first's object to member's name: 0 or the errno.  With replace set, an object
// at member's name is replaced (through a temporary name); otherwise EEXIST.
int linkMember(fileSpec_t* first, fileSpec_t* member, bool replace) {
  AtPath from, to;
  std::string fromFull, toFull;
  int err = openAt(first, &from, &fromFull);
  if (err) return err;
  err = openAt(member, &to, &toFull);
  bool retried = false;
  if (err == ENOENT || err == ENOTDIR) {
    if (makeParents(member) != 0) return err;
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "HandleHardLink: fioMkDirPath passed. Retrying link\n");
    err = openAt(member, &to, &toFull);
    retried = true;
  }
  if (err) {
    if (retried) TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "HandleHardLink: link failed again.  Errno = %d \n", err);
    return err;
  }
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "HandleHardLink: Linking '%s' and '%s'\n", fromFull.c_str(),
           toFull.c_str());
  // The member's folder may be one whose times were already put back (a member in
  // another folder is linked when its group's first member is written): the new name
  // leaves them as they were.
  struct stat dirBefore;
  const bool keepTimes = fstat(to.fd, &dirBefore) == 0;
  auto putTimesBack = [&] {
    if (!keepTimes) return;
    const struct timespec times[2] = {dirBefore.st_atim, dirBefore.st_mtim};
    if (futimens(to.fd, times) != 0)
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "HandleHardLink: the times of the folder of '%s' stay changed, errno %d\n",
               toFull.c_str(), errno);
  };
  if (!replace) {
    if (linkat(from.fd, from.base.c_str(), to.fd, to.base.c_str(), 0) != 0) {
      err = errno;
      if (retried)
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "HandleHardLink: link failed again.  Errno = %d \n", err);
      return err;
    }
    putTimesBack();
    return 0;
  }
  const std::string tmp = tempNameFor(to.base);
  if (linkat(from.fd, from.base.c_str(), to.fd, tmp.c_str(), 0) != 0) {
    err = errno;
    if (retried) TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "HandleHardLink: link failed again.  Errno = %d \n", err);
    return err;
  }
  if (renameat(to.fd, tmp.c_str(), to.fd, to.base.c_str()) != 0) {
    err = errno;
    unlinkat(to.fd, tmp.c_str(), 0);
    putTimesBack();
    return err;
  }
  putTimesBack();
  return 0;
}

bool statOf(fileSpec_t* f, struct stat* st) {
  const char* full = fmGetFullName(f);
  return full && lstat(full, st) == 0;
}

}  // namespace

int rpLinkBeneath(fileSpec_t* first, fileSpec_t* member, bool replace) { return linkMember(first, member, replace); }

void rpDestroyHLTable(RestorePrivObject_t* obj) {
  if (!obj) return;
  delete obj->hlIndex;
  obj->hlIndex = nullptr;
  obj->hlHeads = obj->hlTail = nullptr;
}

int SameLink(const RestEntry_t* e, const Attrib* a, uint32_t fsId) {
  if (!e || !a) return 0;
  return keyOf(e->attrib, e->fsID) == keyOf(*a, fsId) ? 1 : 0;
}

int createHL(RestorePrivObject_t* obj, RestoreSpec_t*, uint32_t fsId, const Attrib* attrib, uint32_t* index,
             int* found) {
  *found = 0;
  if (!obj || !attrib || obj->poolHandle == -1) return RC_INVALID_PARM;
  if (!obj->hlIndex) {
    obj->hlIndex = new (std::nothrow) rpHLIndex_t;
    if (!obj->hlIndex) return RC_NO_MEMORY;
  }
  const size_t hash = LinkKeyHash()(keyOf(*attrib, fsId));
  size_t pos = SIZE_MAX;
  for (rpHLHead_t* h = obj->hlIndex->next(hash, &pos); h; h = obj->hlIndex->next(hash, &pos)) {
    if (h->index < obj->restListCount && SameLink(obj->restList[h->index], attrib, fsId)) {
      *found = 1;
      *index = h->index;
      return 0;
    }
  }
  auto* head = static_cast<rpHLHead_t*>(mpAlloc(obj->poolHandle, sizeof(rpHLHead_t)));
  if (!head) {
    rpDestroyHLTable(obj);
    rmDestroyMemPool(obj);
    return RC_NO_MEMORY;
  }
  head->next = nullptr;
  head->index = obj->restListCount;
  try {
    obj->hlIndex->put(hash, head);
  } catch (const std::bad_alloc&) {
    return RC_NO_MEMORY;
  }
  if (obj->hlTail)
    obj->hlTail->next = head;
  else
    obj->hlHeads = head;
  obj->hlTail = head;
  *index = head->index;
  return 0;
}

fileSpec_t* GetDestName(RestEntry_t* e) { return e ? getDestFileSpec(e->req, e) : nullptr; }

int HardLinkRestore(RestorePrivObject_t* obj, RestoreSpec_t* req, RestEntry_t* first, int rc) {
  if (!obj || !first) return RC_INVALID_PARM;
  RestEntry_t* head = first;
  if (rc != 0) {
    // The first member failed: the next one that can be restored leads the group.
    head = nullptr;
    for (RestEntry_t* m = first->nextLink; m; m = m->nextLink) {
      if (m->done) continue;
      const int r = restoreAlone(obj, req, m);
      if (r == RC_ANS_ABORT) return r;
      if (r == 0) {
        head = m;
        break;
      }
    }
    if (!head) return rc;
  }
  fileSpec_t* headDest = GetDestName(head);
  if (!headDest) return RC_NO_MEMORY;
  int result = 0;
  for (RestEntry_t* m = head->nextLink; m && result == 0; m = m->nextLink) {
    if (m->done) continue;
    fileSpec_t* dest = GetDestName(m);
    if (!dest) {
      result = RC_NO_MEMORY;
      break;
    }
    pointAt(obj, m, dest);
    struct stat ms, hs;
    const bool memberThere = statOf(dest, &ms);
    const bool headThere = statOf(headDest, &hs);
    const bool sameFs = m->fsID == head->fsID && strcmp(orEmpty(m->destFs), orEmpty(head->destFs)) == 0;
    if (!sameFs) {
      char text[2300];
      snprintf(text, sizeof text,
               "RestoreFiles: Can't restore cross filesystem hardlinks. Links will be broken.\nFirst alias: %s\n"
               "Restoring alias: %s\n",
               orEmpty(fmGetFullName(headDest)), orEmpty(fmGetFullName(dest)));
      LogMsg(text);
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s", text);
      const int r = restoreAlone(obj, req, m);
      if (r == RC_ANS_ABORT) result = r;
    } else if (!memberThere || !headThere) {
      const int err = linkMember(headDest, dest, false);
      if (err == 0) {
        result = reportLinked(obj, m);
      } else {
        // Not linked (too many links, the first's file gone, ...): written as a file of
        // its own.
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "HardLinkRestore: link failed, errno %d: restored as a file\n", err);
        const int r = restoreAlone(obj, req, m);
        if (r == RC_ANS_ABORT) result = r;
      }
    } else if (ms.st_dev == hs.st_dev && ms.st_ino == hs.st_ino) {
      // Already linked to the first member.
      if (rcOverwriteMode(obj) != OVERWRITE_MODE_CREATE) {
        result = reportLinked(obj, m);
      } else if (rcReplaceMode(obj) == REPLACE_MODE_NO) {
        rCallBackData* cb = obj->cbData;
        if (cb) {
          cb->action = REPLACE_MODE_NO;
          cb->promptFlag = 0;
        }
        rcStatusMsg(obj, RESTCB_FILE_EXISTS, RC_EXISTS);
        m->done = 1;
      } else {
        rCallBackData* cb = obj->cbData;
        if (cb) {
          cb->action = rcReplaceMode(obj);
          cb->promptFlag = cb->action == REPLACE_MODE_PROMPT ? 1 : 0;
        }
        const int answer = rcStatusMsg(obj, RESTCB_FILE_EXISTS, RC_EXISTS);
        if (cb) cb->promptFlag = 0;
        if (answer == RC_ANS_YES) {
          result = reportLinked(obj, m);
        } else if (answer == RC_ANS_YES_ALL) {
          rcSetOverwriteMode(obj, OVERWRITE_MODE_REPLACE);
          result = reportLinked(obj, m);
        } else if (answer == RC_ANS_NO_ALL) {
          m->done = 1;
          break;
        } else if (answer == RC_ANS_ABORT) {
          result = answer;
        } else {
          m->done = 1;
        }
      }
    } else {
      // Both there but not linked (a restore over an older tree): restored as a file of
      // its own, through the per-file restore's existing-file rules.
      const int r = restoreAlone(obj, req, m);
      if (r == RC_ANS_ABORT) result = r;
    }
    fmDeleteFileSpec(dest);
  }
  fmDeleteFileSpec(headDest);
  if (obj->cbData) obj->cbData->destFileSpec = nullptr;
  return result;
}

int rpSymlinkErrno(int err) {
  switch (err) {
    case ENOENT: case ENOTDIR: return RC_FIO_DIR_MISSING;
    case EACCES: case EEXIST: case ETXTBSY: case EROFS: return RC_ACCESS_DENIED;
    case ENFILE: return RC_FIO_TOO_MANY_FILES;
    case ENOSPC: return RC_DISK_FULL;
    case ENAMETOOLONG: return RC_PATH_TOO_LONG;
    case ENOSYS: return RC_LINK_NO_TARGET;
    case ELOOP: return RC_FIO_LOOP;
    default: return RC_BAD_LINK_TEXT;
  }
}

// The mode is not applied through the file-creation mask: the mask is the process's,
// so changing it here would change the files other restore threads create meanwhile,
// and a link's own permission bits are not used here.  A "#" target is made as an
// ordinary link: this platform has no distributed-file-system mount points, and their
// maker here does nothing, which would report a link as made that is not there.
int rpCreateSymlink(const char* target, const char* path, uint32_t, int, size_t rootLen) {
  if (!target || !path) return RC_INVALID_PARM;
  // Linux cannot make a link with an empty target.
  if (!*target) return RC_LINK_NO_TARGET;
  std::string base;
  const int fd = fioOpenParentBeneath(path, rootLen, &base);
  if (fd < 0) {
    // A missing directory is made by the caller; a link or a non-directory in the way
    // is never gone through.
    const int e = errno;
    return e == ENOENT ? RC_FIO_DIR_MISSING : fioBeneathRc(e, "symlink");
  }
  const std::string tmp = tempNameFor(base);
  int rc = 0;
  if (symlinkat(target, fd, tmp.c_str()) != 0) {
    rc = rpSymlinkErrno(errno);
  } else if (renameat(fd, tmp.c_str(), fd, base.c_str()) != 0) {
    const int e = errno;
    unlinkat(fd, tmp.c_str(), 0);
    rc = e == EISDIR || e == ENOTEMPTY ? int{RC_ACCESS_DENIED} : rpSymlinkErrno(e);
  }
  close(fd);
  return rc;
}

namespace {

// Receives the link text of entry into buf (size + 1 bytes) up to the server's EndTxn:
// 0, 115 when more text comes than the object holds, the abort reason, or 131.
int receiveLinkText(Sess_o* sess, RestEntry_t* e, char* buf, uint64_t size, uint64_t* got) {
  *got = 0;
  bool first = true;
  int result = 0;
  for (;;) {
    unsigned char* v = nullptr;
    int rc = sess->sessRecvVerb(&v);
    if (rc != 0) return rc;
    const unsigned code = GetVerbCode(v), len = GetVerbLen(v), hdr = GetVerbHdrLen(v);
    switch (code) {
      case kData:
      case kExtData:
      case kFramedData: {
        const unsigned off = code == kFramedData ? kFramedDataOffset : hdr;
        if (len < off) {
          result = result ? result : int{RC_PROTOCOL};
          break;
        }
        const unsigned char* p = v + off;
        size_t n = len - off;
        if (first && n > 0) {
          first = false;
          if (p[0] == 0) {
            ++p;
            --n;
          }
        }
        if (result) break;  // drained after a failure
        if (n > size - *got) {
          trNlsLogPrintf(trSrcFile, __LINE__, TR_RESTORE, 5250, "RestoreSymLink",
                         "Restore/retrieve of symbolic link contents", RC_BAD_LINK_TEXT, __FILE_NAME__, __LINE__);
          result = RC_BAD_LINK_TEXT;
          break;
        }
        memcpy(buf + *got, p, n);
        *got += n;
        break;
      }
      case kConfirm:
        if ((rc = cuConfirmResp(sess, 1)) != 0) return rc;
        break;
      case kEndTxn:
        if (len > 5 && v[4] == kVoteAbort && result == 0) result = v[5];
        return result;
      case kBeginObjData:
      case kEndObjData:
        if (len >= 12) {
          const uint64_t id = (static_cast<uint64_t>(GetFour(v + 4)) << 32) | GetFour(v + 8);
          if (id != e->objId && result == 0) result = RC_UNEXPECTED;
          if (code == kEndObjData && len > 12 && v[12] != 0 && result == 0) result = v[12];
        }
        break;
      case kEndFramedData:
        if (len >= 32) {
          const uint64_t id = (static_cast<uint64_t>(GetFour(v + 24)) << 32) | GetFour(v + 28);
          if (id != 0 && id != e->objId && result == 0) result = RC_UNEXPECTED;
          if (v[23] != 0 && result == 0) result = v[23];
        }
        break;
      case kBeginObjDataEnhanced:
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Transparent encryption key length %d ignored for symbolic link\n",
                 len >= 25 ? static_cast<int>(GetTwo(v + 23)) : 0);
        break;
      case kObjectInsNorm:
      case kObjectSetInsNorm:
        break;
      default:
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "RestoreSymLink: unexpected verb 0x%x, length %u\n", code, len);
        trNlsPrintf(trSrcFile, __LINE__, 20345, code);
        if (result == 0) result = RC_UNEXPECTED;
        break;
    }
  }
}

// Makes the link, creating the directory path once when the parent is missing.
int makeLink(const char* target, fileSpec_t* dest, const char* full, uint32_t mode) {
  const size_t root = fioRestoreRootLen(dest, full);
  int rc = rpCreateSymlink(target, full, mode, 0, root);
  if (rc == RC_FIO_DIR_MISSING && makeParents(dest) == 0) rc = rpCreateSymlink(target, full, mode, 0, root);
  return rc;
}

}  // namespace

int RestoreSymLink(RestorePrivObject_t* obj, RestoreSpec_t* req, RestEntry_t* e, fileSpec_t* dest) {
  if (!obj || !e || !dest) return RC_INVALID_PARM;
  const char* fullName = fmGetFullName(dest);
  if (!fullName) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "RestoreSymLink: couldn't build destFullName!\n");
    return RC_NO_MEMORY;
  }
  const std::string full = fullName;
  rCallBackData* cb = obj->cbData;
  pointAt(obj, e, dest);
  struct stat st;
  if (lstat(full.c_str(), &st) == 0 && rcOverwriteMode(obj) == OVERWRITE_MODE_CREATE) {
    if (cb) {
      cb->action = rcReplaceMode(obj);
      cb->promptFlag = cb->action == REPLACE_MODE_PROMPT ? 1 : 0;
    }
    const int answer = rcStatusMsg(obj, RESTCB_FILE_EXISTS, RC_EXISTS);
    if (cb) cb->promptFlag = 0;
    switch (answer) {
      case RC_ANS_YES: break;
      case RC_ANS_NO: return 0;
      case RC_ANS_YES_ALL:
        rcSetOverwriteMode(obj, OVERWRITE_MODE_REPLACE);
        if (cb) cb->action = REPLACE_MODE_YES;
        break;
      case RC_ANS_NO_ALL:
        rcSetOverwriteMode(obj, OVERWRITE_MODE_CREATE);
        if (cb) cb->action = REPLACE_MODE_NO;
        return 0;
      default: return answer;
    }
  }
  const uint64_t size = e->attrib.size;
  const uint32_t mode = e->attrib.dep.mode & 0777;
  int rc;
  if (size == 0) {
    // A null link: Linux cannot make one; the caller reports it.
    rc = rcStatusMsg(obj, RESTCB_RESTORING, 0);
    if (rc != RC_CONTINUE) return rc;
    rc = RC_LINK_NO_TARGET;
  } else {
    Sess_o* sess = obj->sess;
    if (!sess || size >= kLinkTextLimit) return !sess ? RC_INVALID_PARM : RC_BAD_LINK_TEXT;
    char* buf = static_cast<char*>(calloc(1, size + 1));
    if (!buf) return RC_NO_MEMORY;
    rc = cuBeginTxn(sess);
    if (rc == 0) {
      uint64_t id = e->objId;
      const uint8_t wait = e->mountWait ? 2 : 1;
      if (obj->rpType == kRetrieve)
        rc = cuObjRtrv(sess, &id, 1, kRepoArchive, wait);
      else if (req && req->tocSetToken)
        rc = cuObjRtrvEnhanced(sess, &id, 1, kRepoBackup, wait, req->tocSetToken);
      else
        rc = cuObjRtrv(sess, &id, 1, kRepoBackup, wait);
    }
    uint64_t got = 0;
    if (rc == 0) rc = receiveLinkText(sess, e, buf, size, &got);
    if (rc == 0 && memchr(buf, '\0', got)) rc = RC_BAD_LINK_TEXT;  // a text the file system cannot hold
    if (rc == 0) {
      rc = rcStatusMsg(obj, RESTCB_RESTORING, 0);
      if (rc == RC_CONTINUE) rc = makeLink(buf, dest, full.c_str(), mode);
    }
    free(buf);
  }
  if (rc == RC_DISK_FULL) {
    const int answer = rcStatusMsg(obj, RESTCB_DISK_FULL, rc);
    return answer == RC_ANS_ABORT ? answer : rc;
  }
  // A path too long is reported by the loop (its single-object rule), once.
  if (rc != 0) return rc;
  if (getuid() == 0) {
    AtPath at;
    std::string f;
    if (openAt(dest, &at, &f) == 0 &&
        fchownat(at.fd, at.base.c_str(), e->attrib.dep.uid, e->attrib.dep.gid, AT_SYMLINK_NOFOLLOW) != 0)
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
               "RestoreSymLink : lchown() failed. errno = %d. This should never happen\n", errno);
  }
  // The link's own times, not the restore's (the link is not followed): left alone, every
  // restored link would carry the time of the restore instead of its stored one.
  if (FIOChgUtime(dest, &e->attrib, nullptr) != 0)
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "RestoreSymLink: the times of %s stay the restore's\n", full.c_str());
  rc = rcStatusMsg(obj, RESTCB_RESTORED, 0);
  return rc == RC_CONTINUE ? 0 : rc;
}
