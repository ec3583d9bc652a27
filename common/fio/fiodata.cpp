// Data sub-stream mechanism (open, read, write, close).
#include "common/fio/fiodata.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fioowner.h"
#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/unx/errnotrans.h"
#include "common/unx/fs/psfsinfo.h"

// Moves a file's bytes between a buffer and an object handle that was opened elsewhere. FileOpen
// ties a data handle to that object, FileRead or FileWrite carries the bytes, and FileClose
// finishes a restored file and frees the data handle, leaving the descriptor open. Reads take
// their position from the handle's bytesDone and writes from the object's writePos, both passed
// explicitly to the system call. A hole is left by advancing writePos without writing, so the
// close must still give the file its length when it ends in one.
const unsigned char sparseBlock[FIO_SPARSE_BLOCK] = {};

namespace {

std::atomic<uint32_t> gDataSeq{0};
std::atomic<fioPreadFn> gPread{nullptr};

bool valid(const fioDataHandle_t* h) { return h && h->magic == FIO_DATA_MAGIC && h->obj; }

// Reads errno, so it must run before any other call can change it. Only the general I/O error is
// turned into the write code; other translations, such as the one for a full disk, pass through.
int writeErr(const char* op) {
  int rc = TransErrno(errno, op);
  return rc == RC_FIO_IO_ERROR ? RC_WRITE_FAILED : rc;
}

// Writes n bytes at the handle's position (or skips them when skip is set).
int put(fioDataHandle_t* h, const unsigned char* p, uint64_t n, bool skip) {
  fioObjHandle_t* o = h->obj;
  if (n == 0) return 0;
  if (o->type == FIO_OPEN_WRITE_HOOK) {
    uint32_t c = 0;
    zorFileWrite(o->hook, p, static_cast<uint32_t>(n), &c, skip ? 1 : 0);
  } else if (!skip) {
    if (o->fd < 0) return RC_WRITE_FAILED;
    uint64_t done = 0;
    while (done < n) {
      // A short write goes on where it stopped: with n 4096 and a first result of 1000, the next
      // call writes 3096 bytes at writePos + 1000.
      ssize_t w = pwrite(o->fd, p + done, n - done, static_cast<off_t>(o->writePos + done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return writeErr("write");
      }
      // No progress and no errno would keep the loop running forever, so it is reported as a full
      // disk.
      if (w == 0) {
        errno = ENOSPC;
        return writeErr("write");
      }
      done += static_cast<uint64_t>(w);
    }
  }
  // Both counters move only after the whole run went through, and skipped bytes count as well;
  // that is what places the next data behind the hole.
  h->bytesDone += n;
  o->writePos += n;
  return 0;
}

// Finds whether pos lies in data or in a hole of the file being read.
void mapSegment(fioDataHandle_t* h, int fd, int64_t pos) {
  // SEEK_DATA returns pos itself when pos lies in data, else the start of the next data. With pos
  // 0 and the first data at 8192, the segment is a hole ending at 8192. Moving the descriptor's
  // offset here does not matter, because the reads pass their own position.
  off_t d = lseek(fd, pos, SEEK_DATA);
  if (d < 0) {
    if (errno == ENXIO) {
      // nothing but hole up to the end of the file
      struct stat st;
      if (fstat(fd, &st) == 0) {
        h->segIsHole = 1;
        h->segEnd = st.st_size;
        return;
      }
    }
    // Switches the map off for the rest of this handle's life; FileRead then reads everything with
    // plain reads, holes included.
    h->holeMap = 0;
    return;
  }
  if (d > pos) {
    h->segIsHole = 1;
    h->segEnd = d;
    return;
  }
  // The end of the file counts as a hole, so a last data segment ends at the file size.
  off_t e = lseek(fd, pos, SEEK_HOLE);
  if (e < 0 || e <= pos) {
    h->holeMap = 0;
    return;
  }
  h->segIsHole = 0;
  h->segEnd = e;
}

}  // namespace

int psSpecialOpen(void** state) {
  if (!state) return RC_INVALID_PARM;
  *state = ZORMALLOC(sizeof(uint64_t));
  if (!*state) return RC_NO_MEMORY;
  *static_cast<uint64_t*>(*state) = 0;
  return 0;
}
int psSpecialRead(void* state, uint32_t len, uint32_t* count) {
  // The state is a running total of the lengths asked for; writes add to it too, since
  // psSpecialWrite comes through here.
  if (state) *static_cast<uint64_t*>(state) += len;
  if (count) *count = len;
  return 0;
}
int psSpecialWrite(void* state, uint32_t len, uint32_t* count) { return psSpecialRead(state, len, count); }
int psSpecialClose(void* state) {
  ZORFREE(state);
  return 0;
}

int IsItSparse(const unsigned char* data, uint64_t offset, uint64_t length) {
  if (!data || length == 0) return 0;
  const unsigned char* p = data + offset;
  while (length) {
    // The zero block is only 1024 bytes long, so longer ranges are compared piecewise: 2500 bytes
    // take steps of 1024, 1024 and 452.
    uint64_t n = length < uint64_t{FIO_SPARSE_BLOCK} ? length : uint64_t{FIO_SPARSE_BLOCK};
    if (memcmp(p, sparseBlock, n) != 0) return 0;
    p += n;
    length -= n;
  }
  return 1;
}

// A cheap filter before the full comparison: it looks at two bytes per block, so 1 may prove wrong
// and IsItSparse decides. A short tail after the last whole block is not looked at: with no head,
// 2500 bytes and blocks of 1024, bytes 0, 1023, 1024 and 2047 are the candidates.
int bufferMayContainSparse(const unsigned char* data, uint32_t length, uint32_t headLength,
                           uint32_t blockSize) {
  if (fioGetOptions().makeSparseFile != 1 || !data || blockSize == 0) return 0;
  if (headLength > length) headLength = 0;
  if (headLength > 0 && data[0] == 0 && data[headLength - 1] == 0) return 1;
  for (uint64_t off = headLength; off + blockSize <= length; off += blockSize)
    if (data[off] == 0 && data[off + blockSize - 1] == 0) return 1;
  return 0;
}

int FileOpen(fileSpec_t* fspec, Attrib* attrib, uint16_t type, uint64_t* size, fioDataHandle_t** out,
             fioObjHandle_t* obj) {
  (void)attrib;
  if (out) *out = nullptr;
  if (!out || !obj || obj->magic != FIO_OBJ_MAGIC) return RC_BAD_HANDLE;
  int cls = fioOpenTypeClass(type);
  if (cls == 1) {
    uint64_t s = obj->attrib.size;
    if (size) *size = s;
    // An empty file succeeds with a null handle, which FileRead and FileClose answer with
    // RC_BAD_HANDLE, so the caller has to test for it.
    if (s == 0) return 0;
  }
  auto* h = static_cast<fioDataHandle_t*>(ZORMALLOC(sizeof(fioDataHandle_t)));
  if (!h) return RC_NO_MEMORY;
  memset(static_cast<void*>(h), 0, sizeof *h);
  h->magic = FIO_DATA_MAGIC;
  h->seq = gDataSeq.fetch_add(1) + 1;
  h->flags = FIO_DF_HOLES_OK | FIO_DF_FIRST_WRITE;
  h->blockSize = FIO_SPARSE_BLOCK;
  h->obj = obj;
  // the hole map is used for files whose blocks do not cover their size (the record's,
  // and the descriptor's when its status was taken at the open)
  const Attrib& a = obj->attrib;
  // For example, a size of 1048576 with allocKB 64 gives 65536 allocated bytes, fewer than the
  // size, so the map is used.
  h->holeMap = cls == 1 && obj->fd >= 0 && !obj->noHoles && a.dep.allocKB * 1024 < a.size ? 1 : 0;
  // Lies before any position, so the first read looks up its segment.
  h->segEnd = -1;
  if (cls == 2 && fspec && fspec->fsBasicType == ATTR_FSTYPE_TELVAR && (a.dataFlags & ATTR_DF_SPARSE)) {
    struct stat st;
    if (lstat(obj->path, &st) == 0) {
      long bs = st.st_blksize / 32;
      // The block size field has 16 bits, so the value is capped before the cast. A st_blksize of
      // 262144 gives 8192, and 4194304 gives 131072, cut to 32768.
      if (bs > 32768) bs = 32768;
      if (bs > 0) h->blockSize = static_cast<uint16_t>(bs);
    } else {
      TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "FileOpen: lstat(%s) failed, errno=%d, reason='%s'\n",
               obj->path, errno, strerror(errno));
    }
  }
  *out = h;
  return 0;
}

int FileRead(fioDataHandle_t* h, unsigned char* buf, uint32_t len, uint32_t* count) {
  if (count) *count = 0;
  if (TEST_RETURNRC.on) return TEST_RETURNRC.value;
  if (!valid(h)) return RC_BAD_HANDLE;
  fioObjHandle_t* o = h->obj;
  if (fioOpenTypeClass(o->type) != 1) return RC_ACCESS_DENIED;
  if (!count || (!buf && len)) return RC_INVALID_PARM;
  if (o->type == FIO_OPEN_READ_HOOK) {
    uint32_t c = 0;
    zorFileRead(o->hook, buf, len, &c);
    *count = c;
    h->bytesDone += c;
    return 0;
  }
  // An object without a descriptor reads as empty: success with a count of 0.
  if (o->fd < 0 || len == 0) return 0;
  int64_t pos = static_cast<int64_t>(h->bytesDone);
  uint32_t want = len;
  if (h->holeMap) {
    if (pos >= h->segEnd) mapSegment(h, o->fd, pos);
    // Tested again because mapSegment may just have switched the map off.
    if (h->holeMap) {
      if (h->segEnd <= pos) return 0;  // the file ends here
      uint64_t seg = static_cast<uint64_t>(h->segEnd - pos);
      // A read stops at the segment's end, so a count below len does not mean the end of the file.
      // At position 6144 with data up to 8192, a request for 65536 bytes gets 2048; the caller
      // goes on until the count is 0.
      if (seg < want) want = static_cast<uint32_t>(seg);
      if (h->segIsHole) {
        memset(buf, 0, want);
        *count = want;
        h->bytesDone += want;
        return 0;
      }
    }
  }
  // Loaded once, so a retry after EINTR uses the same function even if the hook is changed
  // meanwhile.
  const fioPreadFn readFn = gPread.load();
  ssize_t n;
  do {
    n = readFn ? readFn(o->fd, buf, want, pos) : pread(o->fd, buf, want, pos);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno == ECONNABORTED) return RC_FIO_ACCESS_ABORTED;
    if (errno == EINVAL) return RC_READ_FAILED;
    int rc = TransErrno(errno, "read");
    return rc == RC_FIO_IO_ERROR ? RC_READ_FAILED : rc;
  }
  *count = static_cast<uint32_t>(n);
  h->bytesDone += static_cast<uint64_t>(n);
  return 0;
}

void fioSetPreadHook(fioPreadFn fn) { gPread.store(fn); }

int FileWrite(fioDataHandle_t* h, const unsigned char* buf, uint32_t len, uint32_t* count) {
  if (count) *count = 0;
  if (TEST_RETURNRC.on) return TEST_RETURNRC.value;
  if (!valid(h)) return RC_BAD_HANDLE;
  fioObjHandle_t* o = h->obj;
  if (fioOpenTypeClass(o->type) != 2) return RC_ACCESS_DENIED;
  if (!count || (!buf && len)) return RC_INVALID_PARM;
  if (len == 0) return 0;
  if (h->flags & FIO_DF_FIRST_WRITE) {
    h->flags &= ~FIO_DF_FIRST_WRITE;
    // Decided by the first non-empty buffer alone and kept until the close; a first buffer of
    // three bytes or fewer leaves holes allowed.
    if (len > 3 && buf[2] == 1 && (buf[3] == 7 || buf[3] == 8 || buf[3] == 11)) h->flags &= ~FIO_DF_HOLES_OK;
  }
  const fioOptions opts = fioGetOptions();
  const Attrib& a = o->attrib;
  const uint32_t bs = h->blockSize;
  // The bytes up to the next block boundary of the file: at writePos 1500 with blocks of 1024 that
  // is 1024 - 476 = 548. On a boundary it is a whole block.
  uint32_t head = bs - static_cast<uint32_t>(o->writePos % bs);
  if (head > len) head = len;
  // type 32: the leading mfsDataSize bytes stay as the stub has them
  auto inStub = [&](uint64_t end) {
    // The sign is tested first, since -1 cast to unsigned would put every write inside the stub.
    return o->type == FIO_OPEN_WRITE_DMI && opts.mfsDataSize >= 0 &&
           end <= static_cast<uint64_t>(opts.mfsDataSize);
  };
  const bool holes = (h->flags & FIO_DF_HOLES_OK) && opts.makeSparseFile == 1 &&
                     ((a.dataFlags & ATTR_DF_SPARSE) || (a.status & ATTR_STATUS_OLDFMT)) &&
                     bufferMayContainSparse(buf, len, head, bs);
  int rc;
  if (!holes) {
    if ((rc = put(h, buf, len, inStub(o->writePos + len))) != 0) return rc;
    h->flags &= ~FIO_DF_LAST_HOLE;
    *count = len;
    return 0;
  }
  uint32_t off = 0;
  if (h->flags & FIO_DF_LAST_HOLE) {
    // The file ends in a hole here, so zeros up to the boundary just extend it; a single nonzero
    // byte makes the whole head data.
    bool zero = IsItSparse(buf, 0, head);
    if ((rc = put(h, buf, head, zero || inStub(o->writePos + head))) != 0) return rc;
    if (!zero) h->flags &= ~FIO_DF_LAST_HOLE;
    off = head;
  } else if (head != bs && head != len) {
    // The block was begun with data, so its rest is written without a zero test and the loop
    // starts on a boundary.
    if ((rc = put(h, buf, head, inStub(o->writePos + head))) != 0) return rc;
    off = head;
  }
  // whole blocks; neighbouring data blocks go out in one write
  uint32_t runStart = off;
  while (off < len) {
    uint32_t n = len - off < bs ? len - off : bs;
    if (IsItSparse(buf, off, n)) {
      // The pending data must go first, because put places each piece at the current writePos.
      if ((rc = put(h, buf + runStart, off - runStart, false)) != 0) return rc;
      if ((rc = put(h, buf + off, n, true)) != 0) return rc;
      h->flags |= FIO_DF_LAST_HOLE;
      runStart = off + n;
    } else {
      h->flags &= ~FIO_DF_LAST_HOLE;
    }
    off += n;
  }
  if ((rc = put(h, buf + runStart, len - runStart, false)) != 0) return rc;
  *count = len;
  return 0;
}

// Once the handle is accepted it is freed, even when an error code is returned, so it must not be
// used again.
int FileClose(fioDataHandle_t* h) {
  if (!valid(h)) return RC_BAD_HANDLE;
  fioObjHandle_t* o = h->obj;
  int rc = 0;
  if (!(o->flags & FIO_OBJ_FLAG_ACL_RESTORED) && o->telvarRestore) {
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "FileClose: ACL Reset Trigger\n");
    psStructACLReset(o->path);
    o->telvarRestore = 0;
  }
  const bool write = fioOpenTypeClass(o->type) == 2;
  // With 10000 old bytes and 6000 written, the file is cut to 6000. A failed cut is only traced.
  if (o->inPlace && o->fd >= 0 && o->writePos < o->existingSize) {
    // Written over the old bytes: what is left of the old file past the new end goes.
    const std::string got = std::to_string(o->writePos), had = std::to_string(o->existingSize);
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "FileClose: Bytes received %s does not match file size %s for file %s.\n",
             got.c_str(), had.c_str(), o->path);
    if (ftruncate(o->fd, static_cast<off_t>(o->writePos)) != 0)
      TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "FileClose: ftruncate(%s) failed, errno=%d\n", o->path, errno);
  }
  // a trailing hole still needs the file's full length
  if (write && (h->flags & FIO_DF_LAST_HOLE) && o->type != FIO_OPEN_WRITE_HOOK && o->fd >= 0) {
    // One zero byte written as the last gives the file its length.
    if (lseek(o->fd, static_cast<off_t>(o->writePos) - 1, SEEK_SET) < 0)
      rc = writeErr("lseek");
    else if (::write(o->fd, "", 1) != 1)
      rc = writeErr("write");
  }
  // Comes after the last change to the data, since a later write would alter the modification time
  // set here. After a failed length step the attributes are left alone.
  if (rc == 0 && (o->type == FIO_OPEN_REPLACE || o->type == FIO_OPEN_CREATE) &&
      !(o->flags & FIO_OBJ_FLAG_NO_ATTRIB)) {
    const Attrib& a = o->attrib;
    const uid_t euid = fioEffectiveUid();
    // An owner the new file already has needs no change.
    const bool owned = o->ownerKnown && o->newUid == a.dep.uid && o->newGid == a.dep.gid;
    const bool mayOwn = (euid == 0 || euid == a.dep.uid) && !owned;
    const bool byFd = o->fd >= 0;
    const int dfd = o->dirFd;
    // A file written under a temporary name still bears it now; HlClose gives it its own name
    // later.
    const char* base = o->tempName ? o->tempName : o->baseName;
    if (euid == 0 || euid == a.dep.uid) {
      // Records before version 5 carry no tag words, before version 3 no tag at all.
      if (a.dep.depVersion >= 5) {
        setExtendedAttributes(o->path, a.dep.tagByte, a.dep.mode, a.dep.tagWord1, a.dep.tagWord2);
      } else if (a.dep.depVersion >= 3) {
        TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "FileClose: Downlevel attrib struct detected.  %s %s\n",
                 "NOT setting file tag attributes for ", o->path);
        setExtendedAttributes(o->path, a.dep.tagByte, a.dep.mode, 0, 0);
      } else {
        TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "FileClose: Downlevel attrib struct detected.  %s %s\n",
                 "NOT setting extended attributes for ", o->path);
      }
    }
    // The owner and mode stay as the ACL's restore left them.
    unsigned steps = FIO_APPLY_TIMES;
    if (!(o->flags & FIO_OBJ_FLAG_ACL_RESTORED)) {
      if (mayOwn) steps |= FIO_APPLY_OWNER;
      if (!o->tempPerm) steps |= FIO_APPLY_MODE;
    }
    fioApplyResult r;
    (void)fioApplyOwnerModeTimes(byFd ? o->fd : -1, dfd, base, &a, steps, false, &r);
    // Failures to set owner, mode or times are traced and leave the return code at 0.
    if (r.chownErr != 0)
      TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "FileClose: chown failed with errno %d. This should never happen\n",
               r.chownErr);
    if (r.chmodErr != 0) TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "FileClose: chmod failed, errno %d\n", r.chmodErr);
    if (r.utimeErr != 0) TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "FileClose: utime failed, errno %d\n", r.utimeErr);
  }
  if (h->specialState) psSpecialClose(h->specialState);
  h->magic = FIO_CLOSED_MAGIC;
  ZORFREE(h);
  return rc;
}
