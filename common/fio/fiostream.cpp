// Backup stream of a file: reading it for the sender, parsing it on restore.
#include "common/fio/fiostream.h"

#include "common/fio/fioxattr.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "common/filem/fmname.h"
#include "common/fio/acl.h"
#include "common/fio/fiodata.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fiopath.h"
#include "common/fio/fiorest.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/unx/errnotrans.h"
#include "common/ut/trace.h"

namespace {

int dataOpen(fileSpec_t* s, Attrib* a, uint16_t t, uint64_t* size, void** m, fioObjHandle_t* o) {
  fioDataHandle_t* d = nullptr;
  int rc = FileOpen(s, a, t, size, &d, o);
  *m = d;
  return rc;
}

// An ACL kind opens into the object's ACL slot.
template <auto Open>
int aclOpen(fileSpec_t* s, Attrib* a, uint16_t t, uint64_t* size, void** m, fioObjHandle_t* o) {
  aclHandle_t* h = nullptr;
  int rc = Open(s, a, t, size, &h, &o->aclObj);
  *m = h;
  return rc;
}

// Close, read and write of a kind forward the untyped handle to its own calls.
template <typename H, auto Close>
int kindClose(void* m) {
  return Close(static_cast<H*>(m));
}
template <typename H, auto Read>
int kindRead(void* m, unsigned char* b, uint32_t l, uint32_t* c) {
  return Read(static_cast<H*>(m), b, l, c);
}
template <typename H, auto Write>
int kindWrite(void* m, const unsigned char* b, uint32_t l, uint32_t* c) {
  return Write(static_cast<H*>(m), b, l, c);
}

constexpr auto dataClose = kindClose<fioDataHandle_t, FileClose>;
constexpr auto dataRead = kindRead<fioDataHandle_t, FileRead>;
constexpr auto dataWrite = kindWrite<fioDataHandle_t, FileWrite>;
constexpr auto saclOpen = aclOpen<StructACLOpen>;
constexpr auto saclClose = kindClose<aclHandle_t, StructACLClose>;
constexpr auto saclRead = kindRead<aclHandle_t, StructACLRead>;
constexpr auto saclWrite = kindWrite<aclHandle_t, StructACLWrite>;
constexpr auto paclOpen = aclOpen<ACLOpen>;
constexpr auto paclClose = kindClose<aclHandle_t, ACLClose>;
constexpr auto paclRead = kindRead<aclHandle_t, ACLRead>;
constexpr auto paclWrite = kindWrite<aclHandle_t, ACLWrite>;

bool isReadType(uint16_t t);

// The extended-attribute kind: the handle is the stream's own, zeroed, freed at close.
// A read sends as many bytes as the attributes counted, so with none counted the kind
// has nothing to send and the names are not listed.
int xattrOpen(fileSpec_t* s, Attrib* a, uint16_t t, uint64_t* size, void** m, fioObjHandle_t* o) {
  *m = nullptr;
  if (isReadType(t) && (!a || a->dep.xattrSize == 0)) {
    if (size) *size = 0;
    return 0;
  }
  auto* h = static_cast<XattrHandle*>(ZORCALLOC(1, sizeof(XattrHandle)));
  if (!h) return RC_NO_MEMORY;
  const int rc = psXattrOpen(s, a, size, &h, o);
  if (rc != 0) {
    psXattrClose(h);
    ZORFREE(h);
    return rc;
  }
  *m = h;
  return 0;
}
int xattrClose(void* m) {
  auto* h = static_cast<XattrHandle*>(m);
  const int rc = psXattrClose(h);
  ZORFREE(h);
  return rc;
}
constexpr auto xattrRead = kindRead<XattrHandle, psXattrRead>;
constexpr auto xattrWrite = kindWrite<XattrHandle, psXattrWrite>;

enum : uint32_t { ROW_DATA = 4 };

// A catalogue message into the trace.
void traceMsg(unsigned num, ...) {
  if (!TR_FILEOPS) return;
  char* text = nullptr;
  va_list ap;
  va_start(ap, num);
  nlvsprintf(&text, num, ap);
  va_end(ap);
  if (text) {
    trPrintf(trSrcFile, __LINE__, "%s", text);
    zorFree(text, trSrcFile, __LINE__);
  } else {
    trPrintf(trSrcFile, __LINE__, "message %u\n", num);
  }
}

// A catalogue message to the error log.
void logMsg(unsigned num, ...) {
  char* text = nullptr;
  va_list ap;
  va_start(ap, num);
  nlLogvsprintf(&text, num, ap);
  va_end(ap);
  if (text) zorFree(text, trSrcFile, __LINE__);
}

bool valid(const fioStream_t* h) { return h && h->magic == FIO_STREAM_MAGIC; }

bool isReadType(uint16_t t) { return t == 1 || t == 8 || t == 16 || t == 128; }
bool isWriteType(uint16_t t) { return t == 2 || t == 4 || t == 32 || t == 256; }

const char* nameOf(fioStream_t* h) {
  const char* n = h->fspec ? fmGetFullName(h->fspec) : nullptr;
  return n ? n : "";
}

uint16_t kindOf(const fioStream_t* h) {
  if (h->flags & FIO_SF_NO_ATTRIB) return ATTR_KIND_FILE;
  return h->attrib.type & ATTR_KIND_MASK;
}

bool isSysObj(const fioStream_t* h) {
  return h->fspec && (h->fspec->systemObjectType == 512 || h->fspec->systemObjectType == 65536);
}

bool applies(const fioStream_t* h, const sdbRow_t& r) {
  if (isSysObj(h)) return false;  // no system-object rows in this table
  uint16_t k = kindOf(h);
  switch (r.appliesTo) {
    case SDB_ALL: return true;
    case SDB_FILES: return k == ATTR_KIND_FILE || k == ATTR_KIND_SPECIAL;
    case SDB_DIRS: return k == ATTR_KIND_DIR;
    default: return false;
  }
}

void putHeader(unsigned char* p, uint8_t type, uint64_t len) {
  p[0] = type;
  SetFour(p + 1, static_cast<unsigned>(len >> 32));
  SetFour(p + 5, static_cast<unsigned>(len & 0xFFFFFFFFu));
}

int closeMech(fioStream_t* h, int row) {
  int rc = 0;
  if (h->flags & FIO_SF_MECH_OPEN) {
    if (h->mech) rc = sdbVector[row].close(h->mech);
    h->mech = nullptr;
    h->flags &= ~FIO_SF_MECH_OPEN;
  }
  h->mechRow = -1;
  return rc;
}

// Makes room for n bytes of a whole block.
bool reserveBlock(fioStream_t* h, uint64_t n) {
  if (n <= h->blockCap && h->blockBuf) return true;
  // The buffer's size is held in 32 bits: a larger block cannot be had.
  if (n > UINT32_MAX) return false;
  uint64_t cap = h->blockCap ? h->blockCap : FIO_WHOLE_BLOCK_MIN;
  while (cap < n) cap *= 2;
  if (cap > UINT32_MAX) cap = UINT32_MAX;
  auto* nb = static_cast<unsigned char*>(ZORMALLOC(cap));
  if (!nb) return false;
  if (h->blockBuf) {
    if (h->bufPos) memcpy(nb, h->blockBuf, h->bufPos);
    ZORFREE(h->blockBuf);
  }
  h->blockBuf = nb;
  h->blockCap = static_cast<uint32_t>(cap);
  return true;
}

// Opens the stream's object the way given, its own resolution of the name (h->parent)
// for a write type.  A write type whose folder is missing gets its folders made and is
// opened once more.
int openObject(fioStream_t* h, const fioHlOpenWay& given) {
  uint64_t size = 0;
  Attrib* a = (h->flags & FIO_SF_NO_ATTRIB) ? nullptr : &h->attrib;
  fioHlOpenWay way = given;
  way.parent = h->parent;
  int rc = fioHlOpenAt(h->fspec, a, h->type, h->hookArg, &size, &h->obj, way);
  if (rc == RC_NOT_FOUND && (h->type == FIO_OPEN_REPLACE || h->type == FIO_OPEN_CREATE) &&
      fioMkParentPath(h->fspec) == 0) {
    // the folder made, the name is resolved again, once
    if (h->parent) fioOpenParentRef(h->fspec, h->parent, *way.cache);
    rc = fioHlOpenAt(h->fspec, a, h->type, h->hookArg, &size, &h->obj, way);
  }
  if (rc != 0) return rc;
  h->remaining = size;
  h->flags |= FIO_SF_OBJ_OPEN;
  return 0;
}

// fioGetAttrib of the object ref names, read relative to its folder.
int getAttribAt(fileSpec_t* fspec, const ParentRef& ref, Attrib* a) {
  fioAttribReq req = fioAttribReqOf(fspec);
  if (!req.fullName || !ref.valid()) return fioGetAttrib(fspec, a, 0);
  req.atDirFd = ref.dirFd;
  req.atName = ref.base.c_str();
  return fioGetAttribReq(&req, a, 0);
}

// Puts a type-64 restore's saved attributes back on its object.
void putSavedBack(fileSpec_t* fspec, const ParentRef* ref, Attrib* saved) {
  if (ref) {
    fioChgAttribAt(*ref, fmGetFullName(fspec), saved);
  } else {
    FIOChgAttrib(fspec, saved);
  }
}

// The checks of a read open before its object is opened.  *attrib is read when not
// given (into local).  0 or the code.
int readOpenChecks(fileSpec_t* fspec, uint16_t type, Attrib** attrib, Attrib* local) {
  int rc;
  switch (type) {
    case FIO_OPEN_READ:
    case FIO_OPEN_READ_LOCKED:
      if (!*attrib) {
        memset(local, 0, sizeof *local);
        if ((rc = fioGetAttrib(fspec, local, 1)) != 0) return rc;
        *attrib = local;
      }
      return fioCheckFileAccess(fspec, R_OK);
    case FIO_OPEN_READ_DMI:
      return fioGetOptions().dmiSessId <= 0 ? RC_INVALID_PARM : 0;
    default:
      return 0;
  }
}

// The checks of a restore open on the name ref resolved.  A read-only object that
// *type (REPLACE_RO) may make writable has its attributes kept in *saved
// (*restoreSaved set) to be put back, and *type becomes REPLACE.  0 or the code.
int restoreOpenChecks(fileSpec_t* fspec, uint16_t* type, const Attrib* attrib, ParentRef* ref, Attrib* saved,
                      bool* restoreSaved) {
  const uint16_t kind = attrib ? (attrib->type & ATTR_KIND_MASK) : ATTR_KIND_FILE;
  const bool fileLike = kind == ATTR_KIND_FILE || kind == ATTR_KIND_SPECIAL;
  int rc;
  switch (*type) {
    case FIO_OPEN_REPLACE:
      if (fileLike) {
        rc = fioCheckWriteAt(*ref, fspec);
        if (rc == RC_ACCESS_DENIED || rc == RC_FIO_READONLY_ROOT) return RC_ACCESS_DENIED;
        if (rc == RC_FIO_FILE_BUSY) return rc;
      }
      return 0;
    case FIO_OPEN_CREATE:
      // A taken name is found by the object handle, in the folder it opens beneath the
      // destination root.
      return 0;
    case FIO_OPEN_WRITE_DMI:
      return fioGetOptions().dmiSessId <= 0 ? RC_INVALID_PARM : 0;
    case FIO_OPEN_REPLACE_RO:
      if (fileLike) {
        rc = fioCheckWriteAt(*ref, fspec);
        if (rc == RC_FIO_FILE_BUSY) return rc;
        if (rc == RC_ACCESS_DENIED || rc == RC_FIO_READONLY_ROOT) {
          if (getAttribAt(fspec, *ref, saved) != 0 || fioResetAttribAt(*ref) != 0) return RC_ACCESS_DENIED;
          *restoreSaved = true;
          rc = fioCheckWriteAt(*ref, fspec);
          if (rc == RC_FIO_FILE_BUSY) {
            putSavedBack(fspec, ref, saved);
            return rc;
          }
        }
      }
      *type = FIO_OPEN_REPLACE;
      return 0;
    default:
      return 0;
  }
}

void finishBlock(fioStream_t* h) {
  h->flags &= ~FIO_SF_IN_BLOCK;
  h->remaining = 0;
  h->blockDone = 0;
}

}  // namespace

const sdbRow_t sdbVector[] = {
    {SDB_PLAIN_ACL, SDB_ALL, SDB_OP_SKIP, SDB_OP_WHOLE, paclOpen, paclClose, paclRead, paclWrite, 1, 1},
    {SDB_STRUCT_ACL, SDB_ALL, SDB_OP_WHOLE, SDB_OP_WHOLE, saclOpen, saclClose, saclRead, saclWrite, 1, 1},
    // The extended attributes travel as a block of their own: without it a restore would lose them.
    {SDB_XATTR, SDB_ALL, SDB_OP_WHOLE, SDB_OP_WHOLE, xattrOpen, xattrClose, xattrRead, xattrWrite, 1, 1},
    {SDB_END_METADATA, SDB_ALL, SDB_OP_SKIP, SDB_OP_SKIP, nullptr, nullptr, nullptr, nullptr, 1, 1},
    {SDB_DATA, SDB_FILES, SDB_OP_STREAM, SDB_OP_STREAM, dataOpen, dataClose, dataRead, dataWrite, 1, 2},
    {SDB_EOF, SDB_ALL, SDB_OP_END, SDB_OP_END, nullptr, nullptr, nullptr, nullptr, 1, 0},
    {SDB_END_TABLE, SDB_ALL, SDB_OP_SKIP, SDB_OP_SKIP, nullptr, nullptr, nullptr, nullptr, 1, 0},
};

int SearchVector(uint32_t blockType) {
  for (int i = 0; sdbVector[i].blockType != SDB_END_TABLE; i++)
    if (sdbVector[i].blockType == blockType) return i;
  return -1;
}

int fioOpen(fileSpec_t* fspec, Attrib* attrib, uint16_t type, void* hookArg, fioStream_t** handle) {
  return fioOpenAt(fspec, attrib, type, hookArg, handle, nullptr);
}

namespace {

// fioOpenAt the way given: way.parent is copied for a write type (null: the name is
// resolved here through way.cache).
int openStream(fileSpec_t* fspec, Attrib* attrib, uint16_t type, void* hookArg, fioStream_t** handle,
               const fioHlOpenWay& way) {
  if (!handle || !fspec) return RC_INVALID_PARM;
  const ParentRef* parent = way.parent;
  if (*handle) {
    fioResetHandleMarkers(*handle);
    return 0;
  }
  // A write type resolves its object's name here, once, for its checks, its object
  // handle and its close.
  std::unique_ptr<ParentRef> ref;
  if (type == FIO_OPEN_REPLACE || type == FIO_OPEN_CREATE || type == FIO_OPEN_REPLACE_RO) {
    ref.reset(new (std::nothrow) ParentRef);
    if (!ref) return RC_NO_MEMORY;
    if (parent) {
      fioCopyParentRef(*parent, ref.get());
    } else {
      fioOpenParentRef(fspec, ref.get(), *way.cache);
    }
  }
  Attrib local;
  bool restoreSaved = false;
  Attrib saved;
  memset(&saved, 0, sizeof saved);
  int rc = fioOpenTypeClass(type) == 1 ? readOpenChecks(fspec, type, &attrib, &local)
                                       : restoreOpenChecks(fspec, &type, attrib, ref.get(), &saved, &restoreSaved);
  if (rc != 0) return rc;
  auto* h = static_cast<fioStream_t*>(ZORMALLOC(sizeof(fioStream_t)));
  if (!h) {
    if (restoreSaved) putSavedBack(fspec, ref.get(), &saved);
    return RC_NO_MEMORY;
  }
  memset(static_cast<void*>(h), 0, sizeof *h);
  h->magic = FIO_STREAM_MAGIC;
  h->type = type;
  h->row = 0;
  h->flags = FIO_SF_NO_DATA;
  if (attrib) h->attrib = *attrib; else h->flags |= FIO_SF_NO_ATTRIB;
  h->markersAllowed = 1;
  h->fspec = fspec;
  h->hookArg = hookArg;
  h->mechRow = -1;
  h->savedAttrib = saved;
  h->restoreSaved = restoreSaved ? 1 : 0;
  h->parent = ref.get();
  if ((rc = openObject(h, way)) != 0) {
    if (restoreSaved) putSavedBack(fspec, ref.get(), &saved);
    ZORFREE(h);
    return rc;
  }
  // the size the object handle reported is the read side's first remaining;
  // rows set their own
  h->remaining = 0;
  ref.release();  // the stream's now
  *handle = h;
  return 0;
}

}  // namespace

int fioOpenAt(fileSpec_t* fspec, Attrib* attrib, uint16_t type, void* hookArg, fioStream_t** handle,
              const ParentRef* parent) {
  fioHlOpenWay way;
  way.parent = parent;
  way.cache = &fioThreadFolderCache();
  return openStream(fspec, attrib, type, hookArg, handle, way);
}

int fioOpenRegular(fileSpec_t* fspec, Attrib* attrib, uint16_t type, uint32_t inode, fioStream_t** handle,
                   struct stat* st) {
  if (!fspec || !handle || *handle || !st) return RC_INVALID_PARM;
  if (type != FIO_OPEN_READ && type != FIO_OPEN_READ_LOCKED) return RC_INVALID_PARM;
  memset(st, 0, sizeof *st);
  const char* full = fmGetFullName(fspec);
  if (!full) return RC_NO_MEMORY;
  auto theFileSeen = [inode](const struct stat& s) {
    return S_ISREG(s.st_mode) && (inode == 0 || static_cast<uint32_t>(s.st_ino) == inode);
  };
  // Whether the name holds the regular file seen, without following a link and without
  // needing read access: asked only when there is no descriptor to ask.
  auto nameHoldsTheFile = [&]() {
    struct stat seen;
    return fstatat(AT_FDCWD, full, &seen, AT_SYMLINK_NOFOLLOW) == 0 && theFileSeen(seen);
  };
  // A miss through the folder the cache kept from an earlier read (it may have been
  // replaced since) is tried once more, the folder looked up again by its name.
  fioFolderCache& cache = fioThreadFolderCache();
  for (bool again = true;; again = false) {
    int rc;
    bool otherFolder;
    {
      // Opened as the name is: a link put at the name fails the open, and the
      // descriptor's status says what was opened.  The folder must be the one seen.
      fioReadNoFollow asItIs(fspec);
      fioHlOpenWay way;
      way.asItIs = &asItIs;
      way.cache = &cache;
      rc = openStream(fspec, attrib, type, nullptr, handle, way);
      otherFolder = asItIs.folderRefused();
    }
    if (otherFolder) {
      TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "fioOpenRegular(%s): not in the folder seen.\n", full);
      return RC_FIO_NOT_THE_FILE;
    }
    bool other = false;  // opened, but not the file seen
    if (rc == 0) {
      fioStream_t* h = *handle;
      const bool described = h->obj && h->obj->fd >= 0;
      if (described ? fstat(h->obj->fd, st) == 0 && theFileSeen(*st) : nameHoldsTheFile()) {
        // A file with a block for every byte has no hole for its data read to look for.
        if (described)
          h->obj->noHoles = static_cast<uint64_t>(st->st_blocks) * 512 >= static_cast<uint64_t>(st->st_size);
        return 0;
      }
      fioClose(h);
      *handle = nullptr;
      memset(st, 0, sizeof *st);
      other = true;
    }
    if (again && cache.read.release()) continue;
    // Nothing at the name any more: the file was deleted since the walk saw it.
    struct stat gone;
    if (!other && rc == RC_NOT_FOUND && fstatat(AT_FDCWD, full, &gone, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
      return RC_NOT_FOUND;
    if (other || !nameHoldsTheFile()) {
      TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "fioOpenRegular(%s): not the regular file seen.\n", full);
      return RC_FIO_NOT_THE_FILE;
    }
    return rc;
  }
}

int fioGetAttribSeen(fileSpec_t* fspec, Attrib* a) {
  if (!fspec || !a) return RC_INVALID_PARM;
  const char* ll = fspec->ll ? fspec->ll : "";
  if (!fspec->folderSeen || ll[0] != '/' || ll[1] == '\0') return fioGetAttrib(fspec, a, 0);
  const char* folder = fmGetFullPath(fspec);
  if (!folder) return RC_NO_MEMORY;
  // The folder is kept for the next name of it (the thread's read folder, which the
  // data reads share).
  const int dfd = fioKeptSeenFolder(folder[0] ? folder : "/", fspec, fioThreadFolderCache().read);
  if (dfd == FIO_FOLDER_CHANGED) return RC_FIO_NOT_THE_FILE;
  if (dfd < 0) return TransErrno(errno, "open");
  fioAttribReq req = fioAttribReqOf(fspec);
  req.atDirFd = dfd;
  req.atName = ll + 1;
  return req.fullName ? fioGetAttribReq(&req, a, 0) : RC_NO_MEMORY;
}

int fioStreamStat(fioStream_t* h, struct stat* st) {
  if (!h || !st || !h->obj || h->obj->fd < 0) return RC_BAD_HANDLE;
  return fstat(h->obj->fd, st) == 0 ? 0 : TransErrno(errno, "fstat");
}

void fioResetHandleMarkers(fioStream_t* h) {
  if (!h) {
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "fioResetHandleMarkers: NULL handle\n");
    return;
  }
  h->flags &= ~(FIO_SF_VERSION_DONE | FIO_SF_IN_BLOCK);
  h->headerCollected = 0;
  h->dataHdrCollected = 0;
}

namespace {

// One fioRead call: the caller's buffer, how much of it is placed, and the result
// once a step ends the call.
struct ReadCall {
  fioStream_t* h = nullptr;
  unsigned char* buf = nullptr;
  uint32_t len = 0;
  sendMarkerState* sm = nullptr;
  bool markers = false;
  uint32_t cap = 0;  // the largest single read of a mechanism, 0 for any
  uint32_t used = 0;
  int rc = 0;

  uint32_t room() const { return len - used; }
};

// Ends the call with rc; true so that a step can return it.
bool stopRead(ReadCall& c, int rc) {
  c.rc = rc;
  return true;
}

// The buffer filled inside a metadata block: the engine sends its marker first.
void markMetadataPending(sendMarkerState* sm) {
  sm->metadataPending = 1;
  if (!sm->bSentMetadataMarker) sm->bSendMetadataMarker = 1;
}

// Row 99 with send markers: a metadata part already placed is closed and the call
// ends (true); else the row is passed.
bool readEndMetadata(ReadCall& c) {
  fioStream_t* h = c.h;
  sendMarkerState* sm = c.sm;
  if (c.used == 0) {
    sm->bInMetadata = 0;
    sm->metadataEnded = 1;
    sm->metadataPending = 0;
    h->row++;
    return false;
  }
  // close the metadata part: the data part gets its own version byte
  if (c.room() < FIO_BLOCK_HDR_LEN) return stopRead(c, 0);
  sm->bInMetadata = 1;
  markMetadataPending(sm);
  h->flags &= ~FIO_SF_VERSION_DONE;
  putHeader(c.buf + c.used, SDB_END_METADATA, 0);
  c.used += FIO_BLOCK_HDR_LEN;
  sm->metadataEnded = 1;
  h->row++;
  return stopRead(c, 0);
}

// Performs a row: opens its mechanism and places the version byte once.  A row with
// nothing to send is passed; true when the open failed.
bool readOpenRow(ReadCall& c, const sdbRow_t& r) {
  fioStream_t* h = c.h;
  sendMarkerState* sm = c.sm;
  h->remaining = 0;
  void* mech = nullptr;
  Attrib* a = (h->flags & FIO_SF_NO_ATTRIB) ? nullptr : &h->attrib;
  const int rc = r.open(h->fspec, a, h->type, &h->remaining, &mech, h->obj);
  if (rc != 0) return stopRead(c, rc);
  if (h->remaining == 0 || !mech) {
    if (mech) r.close(mech);
    h->row++;
    return false;
  }
  h->mech = mech;
  h->flags |= FIO_SF_MECH_OPEN;
  h->padding = 0;
  const bool dataRow = h->row == ROW_DATA;
  if (dataRow && c.markers) sm->dataBegun = 1;
  if (!(h->flags & FIO_SF_VERSION_DONE)) {
    if (dataRow && c.markers && sm->cacheHeaders) sm->versionCache = FIO_STREAM_VERSION;
    else c.buf[c.used++] = FIO_STREAM_VERSION;
    if (dataRow && sm) sm->sendDataMarker = 1;
    h->flags |= FIO_SF_VERSION_DONE;
  }
  return false;
}

// Until a mechanism is open: true when the call ends (end of the table, a failure,
// or the metadata part closed).
bool readFindRow(ReadCall& c) {
  fioStream_t* h = c.h;
  while (!(h->flags & FIO_SF_MECH_OPEN)) {
    const sdbRow_t& r = sdbVector[h->row];
    if (r.readOp == SDB_OP_END) return stopRead(c, c.used == 0 ? RC_NO_MORE : 0);
    if (r.blockType == SDB_END_METADATA && c.markers) {
      if (readEndMetadata(c)) return true;
      continue;
    }
    if (!applies(h, r) || r.readOp == SDB_OP_SKIP) {
      h->row++;
      continue;
    }
    if (readOpenRow(c, r)) return true;
  }
  return false;
}

// The streamed block's header, into the buffer or the marker record's cache; true
// when the call ends here.
bool readStreamHeader(ReadCall& c, const sdbRow_t& r) {
  fioStream_t* h = c.h;
  sendMarkerState* sm = c.sm;
  if (h->flags & FIO_SF_IN_BLOCK) return false;
  unsigned char hdr[FIO_BLOCK_HDR_LEN];
  putHeader(hdr, static_cast<uint8_t>(r.blockType), h->remaining);
  if (c.markers && sm->cacheHeaders && !sm->dataHeaderCached) {
    memcpy(sm->headerCache, hdr, FIO_BLOCK_HDR_LEN);
    sm->dataHeaderCached = 1;
  } else {
    if (c.room() < FIO_BLOCK_HDR_LEN) return stopRead(c, 0);
    memcpy(c.buf + c.used, hdr, FIO_BLOCK_HDR_LEN);
    c.used += FIO_BLOCK_HDR_LEN;
  }
  h->flags |= FIO_SF_IN_BLOCK;
  return c.used == c.len ? stopRead(c, 0) : false;
}

// A streamed row (the data): as much as fits, in reads of at most cap bytes.
bool readStreamBlock(ReadCall& c, const sdbRow_t& r, bool* finished) {
  fioStream_t* h = c.h;
  if (readStreamHeader(c, r)) return true;
  uint64_t want = c.room();
  if (want > h->remaining) want = h->remaining;
  while (want > 0) {
    uint32_t piece = static_cast<uint32_t>(want);
    if (c.cap && piece > c.cap) piece = c.cap;
    uint32_t got = 0;
    int rc = 0;
    if (!h->padding) rc = r.read(h->mech, c.buf + c.used, piece, &got);
    if (rc != 0 && rc != RC_NO_MORE) {
      traceMsg(20525, rc, nameOf(h));
      return stopRead(c, rc);
    }
    if (got == 0) {
      // The file is shorter than its header says.  Ending the block early would leave a
      // header whose length the bytes after it do not have: the restore would take the
      // next block's header as file data and write a wrong file.  The block keeps its
      // length and is filled with zeros.
      if (!h->padding) {
        h->padding = 1;
        traceMsg(20531, nameOf(h), static_cast<unsigned long long>(h->remaining));
      }
      memset(c.buf + c.used, 0, piece);
      got = piece;
      h->padded += got;
    }
    c.used += got;
    h->remaining -= got;
    want -= got;
  }
  if (h->remaining == 0) *finished = true;
  return false;
}

// A whole-block row's start: the sub-stream read at once, its header placed.
bool readWholeBlockStart(ReadCall& c, const sdbRow_t& r, bool* finished) {
  fioStream_t* h = c.h;
  if (c.room() < FIO_BLOCK_HDR_LEN) return stopRead(c, 0);
  uint64_t need = h->remaining > uint64_t{FIO_WHOLE_BLOCK_MIN} ? h->remaining : uint64_t{FIO_WHOLE_BLOCK_MIN};
  h->bufPos = 0;
  if (!reserveBlock(h, need)) return stopRead(c, RC_NO_MEMORY);
  uint32_t count = 0;
  const int rc = r.read(h->mech, h->blockBuf, h->blockCap, &count);
  if (rc != 0 && rc != RC_NO_MORE) {
    traceMsg(20525, rc, nameOf(h));
    return stopRead(c, rc);
  }
  if (count > h->blockCap) count = h->blockCap;
  h->blockLen = count;
  h->bufPos = 0;
  if (count == 0) {
    *finished = true;
    return false;
  }
  putHeader(c.buf + c.used, static_cast<uint8_t>(r.blockType), count);
  c.used += FIO_BLOCK_HDR_LEN;
  h->flags |= FIO_SF_IN_BLOCK;
  if (c.used != c.len) return false;
  if (c.markers && r.streamKind == 1) markMetadataPending(c.sm);
  return stopRead(c, 0);
}

// A whole-block row (the structured ACL): copied out of the block buffer.
bool readWholeBlock(ReadCall& c, const sdbRow_t& r, bool* finished) {
  fioStream_t* h = c.h;
  if (!(h->flags & FIO_SF_IN_BLOCK) && readWholeBlockStart(c, r, finished)) return true;
  if (*finished) return false;
  uint32_t n = h->blockLen - h->bufPos;
  if (n > c.room()) n = c.room();
  memcpy(c.buf + c.used, h->blockBuf + h->bufPos, n);
  c.used += n;
  h->bufPos += n;
  if (h->bufPos == h->blockLen) *finished = true;
  return false;
}

// A finished block closes its mechanism; the call ends when too little room is left.
bool readEndBlock(ReadCall& c, const sdbRow_t& r, bool finished) {
  fioStream_t* h = c.h;
  if (finished) {
    const int rc = r.close(h->mech);
    h->mech = nullptr;
    h->flags &= ~(FIO_SF_MECH_OPEN | FIO_SF_IN_BLOCK);
    h->row++;
    if (rc != 0) return stopRead(c, rc);
  } else if (c.markers && r.streamKind == 1) {
    markMetadataPending(c.sm);
  }
  return c.room() < FIO_BLOCK_HDR_LEN ? stopRead(c, 0) : false;
}

}  // namespace

int fioRead(fioStream_t* h, unsigned char* buf, uint32_t len, uint32_t* placed, sendMarkerState* sm) {
  if (placed) *placed = 0;
  if (!valid(h)) {
    traceMsg(20524);
    return RC_BAD_HANDLE;
  }
  if (!isReadType(h->type)) return RC_ACCESS_DENIED;
  if (!buf || !placed) return RC_INVALID_PARM;
  if (len < FIO_BLOCK_HDR_LEN) return 0;
  ReadCall c;
  c.h = h;
  c.buf = buf;
  c.len = len;
  c.sm = sm;
  c.markers = sm && sm->enabled;
  c.cap = fioGetOptions().diskBuffSizeKB * 1024u;
  for (;;) {
    if (readFindRow(c)) break;
    const sdbRow_t& r = sdbVector[h->row];
    bool finished = false;
    const bool stop =
        r.readOp == SDB_OP_STREAM ? readStreamBlock(c, r, &finished) : readWholeBlock(c, r, &finished);
    if (stop || readEndBlock(c, r, finished)) break;
  }
  *placed = c.used;
  return c.rc;
}

int MakeEmptyFile(fioStream_t* h) {
  if (!valid(h) || !h->obj) return RC_BAD_HANDLE;
  fioDataHandle_t* d = nullptr;
  Attrib* a = (h->flags & FIO_SF_NO_ATTRIB) ? nullptr : &h->attrib;
  int rc = FileOpen(h->fspec, a, h->type, nullptr, &d, h->obj);
  if (rc != 0) return rc;
  return d ? FileClose(d) : 0;
}

namespace {

// One fioWrite call: the bytes given and how far they are taken.
struct WriteCall {
  fioStream_t* h = nullptr;
  const unsigned char* buf = nullptr;
  uint32_t len = 0;
  uint32_t p = 0;

  uint32_t left() const { return len - p; }
};

// A failed write leaves the stream refused from then on.
int writeFail(fioStream_t* h, int rc) {
  h->failed = 1;
  return rc;
}

// A mechanism's failure to write, logged with the object's name.
int writeMechFail(fioStream_t* h, int rc) {
  traceMsg(20529, rc, nameOf(h));
  if (rc == RC_FIO_MECH_NO_SPACE) logMsg(2048, nameOf(h));
  if (rc == RC_FIO_MECH_QUOTA) logMsg(2628, nameOf(h));
  return writeFail(h, rc);
}

// Opens the row's mechanism for writing; it stays open over the row's blocks.
int openWriteMech(fioStream_t* h, const sdbRow_t& r, int row) {
  void* mech = nullptr;
  Attrib* a = (h->flags & FIO_SF_NO_ATTRIB) ? nullptr : &h->attrib;
  const int rc = r.open(h->fspec, a, h->type, nullptr, &mech, h->obj);
  if (rc != 0) {
    traceMsg(20529, rc, nameOf(h));
    return writeFail(h, rc);
  }
  h->mech = mech;
  h->mechRow = row;
  h->flags |= FIO_SF_MECH_OPEN;
  return 0;
}

// The stream's first byte: its version, which sets the block header's size.
int writeVersion(WriteCall& c) {
  fioStream_t* h = c.h;
  const uint8_t v = c.buf[c.p++];
  if (v < 1 || v > 5) {
    logMsg(20527, static_cast<int>(v), nameOf(h));
    return writeFail(h, RC_FIO_BAD_STREAM);
  }
  h->streamVersion = v;
  h->headerSize = v == 1 ? FIO_BLOCK_HDR_LEN_V1 : FIO_BLOCK_HDR_LEN;
  h->flags |= FIO_SF_VERSION_DONE;
  return 0;
}

// A complete stream data header: kept on the handle and traced.
void takeDataHeader(fioStream_t* h) {
  const unsigned char* d = h->dataHdrBytes;
  memset(h->dataHdr, 0, sizeof h->dataHdr);
  memcpy(h->dataHdr, d, 10);
  if (h->dataHdrLen == 12) {
    h->dataHdr[10] = d[10];
    h->dataHdr[11] = d[11];
  } else {
    h->dataHdr[11] = d[10];
  }
  h->dataHdrVersion = d[1];
  TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__,
           "fioWrite(): on DATA Restore fdb: vers: %d, build: %d, mod: %d, comp: %#2.2x, encr: "
           "%#2.2x, checksum: %#8.8x clientDedup: %#2.2x, DataMainHdr %d\n",
           d[1], h->dataHdr[4], h->dataHdr[5], h->dataHdr[2], h->dataHdr[3], GetFour(h->dataHdr + 6), h->dataHdr[10],
           h->dataHdr[11]);
  h->dataHdrCollected = 0;
}

// Collects a stream data header across calls; its own version byte sets its length.
void writeDataHeader(WriteCall& c) {
  fioStream_t* h = c.h;
  if (h->dataHdrCollected < 2) {
    h->dataHdrBytes[h->dataHdrCollected++] = c.buf[c.p++];
    if (h->dataHdrCollected == 2) {
      const uint8_t dv = h->dataHdrBytes[1];
      h->dataHdrLen = dv >= 1 && dv <= 3 ? 11 : 12;
    }
    return;
  }
  uint32_t n = h->dataHdrLen - h->dataHdrCollected;
  if (n > c.left()) n = c.left();
  memcpy(h->dataHdrBytes + h->dataHdrCollected, c.buf + c.p, n);
  h->dataHdrCollected += n;
  c.p += n;
  if (h->dataHdrCollected == h->dataHdrLen) takeDataHeader(h);
}

// A complete block header begins its block: the row found, another row's mechanism
// closed, the file made before the first ACL block, a streamed row's mechanism opened.
int writeBeginBlock(fioStream_t* h) {
  uint8_t type = h->header[0];
  if (isSysObj(h)) type = SDB_DATA;
  const int row = SearchVector(type);
  if (row < 0) {
    logMsg(20527, static_cast<int>(type), nameOf(h));
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "fioWrite(): Unknown block type\n");
    return writeFail(h, RC_FIO_BAD_STREAM);
  }
  const uint64_t length = h->streamVersion == 1
                              ? GetFour(h->header + 1)
                              : (static_cast<uint64_t>(GetFour(h->header + 1)) << 32) | GetFour(h->header + 5);
  if (h->mechRow >= 0 && h->mechRow != row) {
    const int rc = closeMech(h, h->mechRow);
    if (rc != 0) {
      traceMsg(20528, rc, nameOf(h));
      return writeFail(h, rc);
    }
  }
  if (type == SDB_EOF) {
    h->ended = 1;
    return 0;
  }
  const sdbRow_t& r = sdbVector[row];
  if (type == SDB_DATA) {
    h->flags &= ~FIO_SF_NO_DATA;
  } else if (type != SDB_END_TABLE && type != SDB_END_METADATA && (h->flags & FIO_SF_NO_DATA) &&
             kindOf(h) == ATTR_KIND_FILE && (h->type == FIO_OPEN_REPLACE || h->type == FIO_OPEN_CREATE)) {
    const int rc = MakeEmptyFile(h);
    if (rc != 0) return writeFail(h, rc);
  }
  h->row = static_cast<uint32_t>(row);
  h->remaining = length;
  h->blockDone = 0;
  h->bufPos = 0;
  h->flags |= FIO_SF_IN_BLOCK;
  if (r.writeOp == SDB_OP_STREAM && !(h->flags & FIO_SF_MECH_OPEN)) {
    const int rc = openWriteMech(h, r, row);
    if (rc != 0) return rc;
  }
  if (length == 0) finishBlock(h);
  return 0;
}

// At a block boundary: a stream data header, or the block header collected across calls.
int writeBoundary(WriteCall& c) {
  fioStream_t* h = c.h;
  if (h->dataHdrCollected > 0 || (h->headerCollected == 0 && c.buf[c.p] == 0x80)) {
    writeDataHeader(c);
    return 0;
  }
  uint32_t n = h->headerSize - h->headerCollected;
  if (n > c.left()) n = c.left();
  memcpy(h->header + h->headerCollected, c.buf + c.p, n);
  h->headerCollected += n;
  c.p += n;
  if (h->headerCollected < h->headerSize) return 0;
  h->headerCollected = 0;
  return writeBeginBlock(h);
}

// A whole block is collected as its bytes really arrive and written in one call.
int writeWholeBlock(WriteCall& c, const sdbRow_t& r, uint32_t n) {
  fioStream_t* h = c.h;
  if (!reserveBlock(h, static_cast<uint64_t>(h->bufPos) + n)) return writeFail(h, RC_NO_MEMORY);
  memcpy(h->blockBuf + h->bufPos, c.buf + c.p, n);
  h->bufPos += n;
  c.p += n;
  h->remaining -= n;
  if (h->remaining != 0) return 0;
  if (!(h->flags & FIO_SF_MECH_OPEN)) {
    const int rc = openWriteMech(h, r, static_cast<int>(h->row));
    if (rc != 0) return rc;
  }
  uint32_t w = 0;
  const int rc = r.write(h->mech, h->blockBuf, h->bufPos, &w);
  if (rc != 0) return writeMechFail(h, rc);
  if (w < h->bufPos) return writeFail(h, RC_FIO_WRONG_LENGTH);
  h->bufPos = 0;
  return 0;
}

// Inside a block: the bytes dropped, streamed to the mechanism, or collected.
int writeInBlock(WriteCall& c) {
  fioStream_t* h = c.h;
  const sdbRow_t& r = sdbVector[h->row];
  const uint64_t n64 = h->remaining < c.left() ? h->remaining : c.left();
  const uint32_t n = static_cast<uint32_t>(n64);
  if (r.writeOp == SDB_OP_SKIP || r.writeOp == SDB_OP_END) {
    c.p += n;
    h->remaining -= n;
  } else if (r.writeOp == SDB_OP_STREAM) {
    uint32_t w = 0;
    const int rc = r.write(h->mech, c.buf + c.p, n, &w);
    if (rc != 0) return writeMechFail(h, rc);
    if (w == 0 || w > n) return writeFail(h, RC_UNEXPECTED);  // no progress
    c.p += w;
    h->remaining -= w;
    h->blockDone += w;
  } else {
    const int rc = writeWholeBlock(c, r, n);
    if (rc != 0) return rc;
  }
  if (h->remaining == 0) finishBlock(h);
  return 0;
}

}  // namespace

int fioWrite(fioStream_t* h, const unsigned char* buf, uint32_t len, uint32_t* consumed) {
  if (consumed) *consumed = 0;
  if (!h) {
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "fioWrite(): handleP == NULL.\n");
    return RC_BAD_HANDLE;
  }
  if (!valid(h)) {
    traceMsg(20526);
    return RC_BAD_HANDLE;
  }
  if (!isWriteType(h->type)) return RC_ACCESS_DENIED;
  if (!consumed || (!buf && len)) return RC_INVALID_PARM;
  if (h->failed) return RC_FIO_BAD_STREAM;
  WriteCall c;
  c.h = h;
  c.buf = buf;
  c.len = len;
  while (c.p < len) {
    if (h->ended) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FILEOPS,
                   "fioWrite(): Unrecoverable error: %d Bytes left in receive buffer with a BLOCK_EOF sdb type.\n",
                   static_cast<int>(c.left()));
      return writeFail(h, RC_UNEXPECTED);
    }
    int rc = 0;
    if (!(h->flags & FIO_SF_VERSION_DONE)) {
      rc = writeVersion(c);
    } else if (!(h->flags & FIO_SF_IN_BLOCK)) {
      rc = writeBoundary(c);
    } else {
      rc = writeInBlock(c);
      if (rc == 0) *consumed = c.p;
    }
    if (rc != 0) return rc;
  }
  *consumed = c.p;
  return 0;
}

int fioPrepareForPFR(fioStream_t* h, uint64_t length) {
  if (!valid(h)) return RC_BAD_HANDLE;
  if (!isWriteType(h->type)) return RC_ACCESS_DENIED;
  h->flags |= FIO_SF_VERSION_DONE | FIO_SF_IN_BLOCK;
  h->flags &= ~FIO_SF_NO_DATA;
  h->streamVersion = FIO_STREAM_VERSION;
  h->headerSize = FIO_BLOCK_HDR_LEN;
  h->row = ROW_DATA;
  h->remaining = length;
  if (!(h->flags & FIO_SF_MECH_OPEN)) {
    void* mech = nullptr;
    Attrib* a = (h->flags & FIO_SF_NO_ATTRIB) ? nullptr : &h->attrib;
    int rc = sdbVector[ROW_DATA].open(h->fspec, a, h->type, nullptr, &mech, h->obj);
    if (rc != 0) return rc;
    h->mech = mech;
    h->mechRow = ROW_DATA;
    h->flags |= FIO_SF_MECH_OPEN;
  }
  if (length == 0) finishBlock(h);
  return 0;
}

int fioGotoStart(fioStream_t* h) {
  if (!valid(h)) {
    traceMsg(20530);
    return RC_BAD_HANDLE;
  }
  if (h->flags & FIO_SF_MECH_OPEN) {
    int row = h->mechRow >= 0 ? h->mechRow : static_cast<int>(h->row);
    closeMech(h, row);
  }
  if (h->obj) {
    // a restore that starts again discards what it wrote so far
    if (isWriteType(h->type)) HlAbort(h->obj);
    HlClose(h->obj);
    h->obj = nullptr;
  }
  h->flags &= ~FIO_SF_OBJ_OPEN;
  if (isWriteType(h->type)) {
    h->flags |= FIO_SF_NO_DATA;
    h->failed = 0;
    h->ended = 0;
    h->dataHdrCollected = 0;
  }
  fioHlOpenWay way;
  way.cache = &fioThreadFolderCache();
  int rc = openObject(h, way);
  if (rc != 0) return rc;
  h->remaining = 0;
  h->row = 0;
  h->flags &= ~(FIO_SF_MECH_OPEN | FIO_SF_VERSION_DONE | FIO_SF_IN_BLOCK);
  h->flags |= FIO_SF_OBJ_OPEN;
  h->headerCollected = 0;
  h->padding = 0;
  if (h->blockBuf) ZORFREE(h->blockBuf);
  h->blockBuf = nullptr;
  h->blockCap = 0;
  h->bufPos = 0;
  return 0;
}

int fioClose(fioStream_t* h) {
  if (!valid(h)) {
    traceMsg(20532);
    return RC_BAD_HANDLE;
  }
  int first = 0;
  const bool write = h->type == FIO_OPEN_REPLACE || h->type == FIO_OPEN_CREATE;
  // a restore that stops inside a block or inside a header is incomplete
  const bool incomplete = (h->flags & FIO_SF_IN_BLOCK) || h->headerCollected || h->dataHdrCollected;
  if (h->flags & FIO_SF_MECH_OPEN) {
    int row = h->mechRow >= 0 ? h->mechRow : static_cast<int>(h->row);
    first = closeMech(h, row);
  }
  int rc = 0;
  if (h->obj) {
    if (isWriteType(h->type) && (h->failed || incomplete || first != 0)) {
      HlAbort(h->obj);
    } else if (write && (h->flags & FIO_SF_NO_DATA)) {
      uint16_t k = kindOf(h);
      if (k == ATTR_KIND_FILE || k == ATTR_KIND_SPECIAL) rc = MakeEmptyFile(h);
    }
    int crc = HlClose(h->obj);
    if (rc == 0) rc = crc;
    h->obj = nullptr;
  }
  if (h->restoreSaved && (h->failed || incomplete || first != 0 || rc != 0))
    putSavedBack(h->fspec, h->parent, &h->savedAttrib);
  delete h->parent;
  h->parent = nullptr;
  if ((h->type == FIO_OPEN_READ || h->type == FIO_OPEN_READ_LOCKED) && !(h->flags & FIO_SF_NO_ATTRIB) &&
      kindOf(h) == ATTR_KIND_FILE && fioGetOptions().preserveLastAccessDate == 1) {
    int r = fioResetBackupDate(&h->attrib, h->fspec);
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "fioClose(): fioResetBackupDate() rc(%d).\n", r);
  }
  h->magic = FIO_CLOSED_MAGIC;
  if (h->blockBuf) ZORFREE(h->blockBuf);
  ZORFREE(h);
  if (first != 0) return first;
  if (write && (incomplete) && rc == 0) return RC_UNEXPECTED;
  return rc;
}
