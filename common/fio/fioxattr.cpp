// Extended-attribute sub-stream.
#include "common/fio/fioxattr.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "common/ut/base/byteorder.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/mem/zormem.h"
#include "common/ut/svc/misc.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/unx/errnotrans.h"

namespace {

// Turns a file's extended attributes into a byte stream and back, reaching the platform through a
// replaceable table of calls. psXattrOpen prepares a caller's handle, psXattrRead or psXattrWrite
// is then called repeatedly with buffers of whatever size, and psXattrClose releases what the
// handle holds. Both directions run a state machine kept in the handle (header, name, data, entry
// complete, START again), so an entry may be split at any byte. psGetXattrAttribPath walks the
// same attributes beforehand to record their total size and checksum. The service table is shared
// by all handles under a mutex; the handles have no lock of their own.
const psXattrServices kPlatform = {psGetXattrNameList, psGetXattrData, psSetXattrData,
                                   psRemoveXattr};
std::mutex gSvcMutex;
psXattrServices gSvc = kPlatform;

// Returns a copy, so the lock covers only the copying and the platform call itself runs without
// it. A table put in place meanwhile takes effect at the next svc().
psXattrServices svc() {
  std::lock_guard<std::mutex> g(gSvcMutex);
  return gSvc;
}

// The list is a run of zero-terminated names closed by an empty one, on which the cursor stays.
// With "user.a" and "user.b" the offsets go 0, 7, 14, and 14 is the empty name that ends every
// walk.
void nextName(XattrHandle* h) {
  if (h->currentName && *h->currentName) h->currentName += strlen(h->currentName) + 1;
}

// Cursor and capacity are cleared with the buffer because reserveData and psXattrWrite decide from
// them whether there is room. dataLength is left alone, as it belongs to the entry and not to the
// buffer.
void freeData(XattrHandle* h) {
  if (h->dataBuffer) ZORFREE(h->dataBuffer);
  h->dataBuffer = nullptr;
  h->dataCursor = nullptr;
  h->dataCapacity = 0;
}

// Makes room for n data bytes; false when it cannot be had.
bool reserveData(XattrHandle* h, uint64_t n) {
  // A buffer that is large enough is reused; otherwise the old one is dropped together with its
  // contents. That suits getAttrData, which refills the whole value, but not psXattrWrite, which
  // grows its buffer itself to keep the bytes already collected.
  if (h->dataBuffer && h->dataCapacity >= n) return true;
  freeData(h);
  if (n == 0) return true;
  h->dataBuffer = static_cast<unsigned char*>(ZORMALLOC(n));
  if (!h->dataBuffer) return false;
  h->dataCapacity = n;
  TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__, "Reset XattrDataLength to %d\n", static_cast<int>(n));
  return true;
}

// The two sets do not overlap. A type in neither, such as the 0 that psXattrOpen uses when there
// is no object handle, opens no direction.
bool isReadType(uint16_t t) { return t == 1 || t == 8 || t == 16 || t == 128; }
bool isWriteType(uint16_t t) { return t == 2 || t == 4 || t == 32 || t == 64 || t == 256; }

// Reading names the object itself; writing names the file being restored, which may
// still be its temporary copy.
const char* pathOf(XattrHandle* h) {
  if (h->objHandle && isWriteType(h->objHandle->type)) {
    if (h->objHandle->tempPath) return h->objHandle->tempPath;
    if (h->objHandle->path) return h->objHandle->path;
  }
  // Reached for reading, and for writing when the object has neither path. The result can be null;
  // psXattrOpen refuses to read then, and psXattrRead finishes at once.
  if (h->fspec) return fmGetFullName(h->fspec);
  if (h->objHandle) return h->objHandle->path;
  return nullptr;
}


// A file's capabilities go when its data is written or its owner changed: the entry is
// kept on the object handle, which sets it last (HlClose).  True when kept.
bool defer(XattrHandle* h, const char* path, uint32_t flag) {
  fioObjHandle_t* o = h->objHandle;
  // An empty value cannot be kept, since the psXattrEntry constructor throws for length 0; it is
  // set directly by psXattrWrite instead.
  if (!o || !isWriteType(o->type) || !path || !h->names || strcmp(h->names, "security.capability") != 0 ||
      !h->dataBuffer || h->dataLength == 0)
    return false;
  try {
    // The new entry is built before the old one is deleted, so a throwing constructor leaves an
    // earlier kept entry in place. An object holds at most one; a later capability replaces it.
    // The 0, flag and platform word are the same trailing arguments that a direct setData would
    // get.
    auto* e = new psXattrEntry(path, h->names, h->dataBuffer, h->dataLength, 0, flag, h->platformWords[0]);
    delete o->pendingXattr;
    o->pendingXattr = e;
    return true;
  } catch (...) {
    // The constructor throws plain int codes; false makes the caller set the attribute at once
    // instead of losing it.
    return false;
  }
}

// Copies from src (left bytes still to go) into the caller's room.
uint32_t take(uint32_t room, uint64_t left) { return left < room ? static_cast<uint32_t>(left) : room; }

}  // namespace

// The table is copied, so the caller's structure need not outlive the call.
void psXattrSetServices(const psXattrServices* services) {
  std::lock_guard<std::mutex> g(gSvcMutex);
  gSvc = services ? *services : kPlatform;
}

bool psXattrServicesArePlatform() {
  std::lock_guard<std::mutex> g(gSvcMutex);
  return gSvc.nameList == kPlatform.nameList && gSvc.getData == kPlatform.getData;
}

// Passes no buffer and length 0, and the result is taken as the value's length; a negative result
// means failure.
int64_t getXattrDataSize(const char* path, const char* name, uint32_t flag, uint32_t platformWord) {
  return svc().getData(path, name, nullptr, 0, 0, static_cast<int>(flag), platformWord);
}

int64_t getXattrListSize(const char* path, uint32_t platformWord) {
  return svc().nameList(path, nullptr, 0, 1, platformWord);
}

// Leaves handle and flag untouched, so the flag of 1 set in psXattrWrite is what reaches defer and
// setData.
int prepareXattrToWrite(const char*, XattrHandle*, uint32_t*) { return 0; }

// Measures the name list, then fetches it into a block that the handle owns from then on. An
// object without attributes returns 0 and leaves the name pointers as they were, so callers pass a
// handle in which they are null; a null currentName then reads as an empty list.
int getListOfAttrName(const char* path, XattrHandle* h) {
  int64_t size = getXattrListSize(path, h->platformWords[0]);
  if (size == 0) {
    TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "object has no Extended Attributes: %s.\n", path);
    return 0;
  }
  if (size < 0) {
    // Saved first, because the trace call may change errno before it is translated.
    int e = errno;
    TRACE_VA(TR_XATTR, trSrcFile, __LINE__,
             "getListOfAttrName(%s): getXattrListSize() failed, errno(%d), reason(%s)\n", path, e,
             strerror(e));
    return TransErrno(e, "getXattrListSize");
  }
  // The extra byte, zeroed below and not offered to the platform call, guarantees the empty name
  // that stops nextName. A list of 14 bytes gets a block of 15, with offset 14 staying zero.
  char* block = static_cast<char*>(ZORMALLOC(static_cast<size_t>(size) + 1));
  if (!block) {
    TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "getListOfAttrName(%s): no memory for %lld bytes, errno(%d)\n",
             path, static_cast<long long>(size), errno);
    return RC_NO_MEMORY;
  }
  memset(block, 0, static_cast<size_t>(size) + 1);
  int64_t got = svc().nameList(path, block, static_cast<uint64_t>(size), 1, h->platformWords[0]);
  if (got < 0) {
    // Taken before ZORFREE and the trace, either of which could overwrite it.
    int e = errno;
    ZORFREE(block);
    TRACE_VA(TR_XATTR, trSrcFile, __LINE__,
             "getListOfAttrName(%s): psGetXattrNameList() failed, errno(%d), reason(%s)\n", path, e,
             strerror(e));
    int rc = TransErrno(e, "psGetXattrNameList");
    TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "getListOfAttrName(): return rc(%d)\n", rc);
    return rc;
  }
  h->names = h->currentName = h->nameCursor = block;
  return 0;
}

// Loads the value of the current name into the handle. On 0 the name stays current and the caller
// steps on when it has finished with the entry; on RC_XATTR_SKIP after a failure the cursor has
// already moved, so callers simply loop. Advancing in both places would lose an attribute.
int getAttrData(const char* path, XattrHandle* h) {
  const char* name = h->currentName;
  h->nameLength = name ? static_cast<uint32_t>(strlen(name)) : 0;
  TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__, "Entered Attribute Name: %s\n", name ? name : "");
  skipXattrData(h);
  // The end of the list also gives RC_XATTR_SKIP but moves nothing; the callers test for an empty
  // name themselves before calling.
  if (!name || !*name) return RC_XATTR_SKIP;
  int64_t size = getXattrDataSize(path, name, 1, h->platformWords[0]);
  if (size < 0) {
    TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "getXattrDataSize() failed for: %s\n", name);
    // Without this step the caller's loop would try the same unreadable attribute forever.
    nextName(h);
    return RC_XATTR_SKIP;
  }
  h->dataLength = static_cast<uint64_t>(size);
  TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__, "XattrDataLength for %s is %d bytes.\n", name,
           static_cast<int>(size));
  // An attribute with an empty value is still an entry: it is sent as header and name alone.
  if (size == 0) return 0;
  if (!reserveData(h, static_cast<uint64_t>(size))) {
    nextName(h);
    return RC_XATTR_SKIP;
  }
  // The value may have changed since it was measured, so the length comes from this call: 40 bytes
  // measured but 30 read gives a dataLength of 30.
  int64_t n = svc().getData(path, name, h->dataBuffer, static_cast<uint64_t>(size), 0, 1,
                            h->platformWords[0]);
  if (n < 0) {
    TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "psGetXattrData() failed for: %s\n", name);
    freeData(h);
    nextName(h);
    return RC_XATTR_SKIP;
  }
  // a value that grew after it was measured is cut to the buffer
  h->dataLength = static_cast<uint64_t>(n) > h->dataCapacity ? h->dataCapacity : static_cast<uint64_t>(n);
  if (TR_XATTR_DETAIL) {
    trPrintf(trSrcFile, __LINE__, "Extended Attribute size: %d.  %s\n", static_cast<int>(n),
             n > 256 ? "First 256 data bytes follows:" : "Data follows: ");
    trPrintStr(h->dataBuffer, static_cast<int>(h->dataLength > 256 ? 256 : h->dataLength), 3);
    trPrint("\n");
  }
  return 0;
}

int psGetXattrAttrib(fileSpec_t* fspec, Attrib* attrib) {
  // Cleared before the parameter checks, so a failure further down leaves zeros in the record
  // rather than old figures.
  if (attrib) {
    attrib->dep.xattrSize = 0;
    attrib->dep.xattrCheckSum = 0;
  }
  if (!fspec || !attrib) {
    TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "fileSpec is NULL!\n");
    return RC_INVALID_PARM;
  }
  const char* path = fmGetFullName(fspec);
  if (!path) {
    TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "fmGetFullName() failed!\n");
    return RC_NO_MEMORY;
  }
  return psGetXattrAttribPath(path, attrib, fspec->eaWord[0], fspec->eaWord[1]);
}

// Adds up what psXattrRead would produce for the same attributes, without building the stream. The
// caller must have filled in the mode, and the size recorded here is what psXattrOpen later
// reports. Attributes that cannot be read count for nothing, just as they are left out of the
// stream.
int psGetXattrAttribPath(const char* path, Attrib* attrib, uint32_t word0, uint32_t word1) {
  if (!path || !attrib) return RC_INVALID_PARM;
  attrib->dep.xattrSize = 0;
  attrib->dep.xattrCheckSum = 0;
  // The top four mode bits give the file type: 0x8000 regular file, 0x4000 directory, 0xA000
  // symbolic link. Mode 0x81A4 (octal 100644) yields 0x8000 and goes on; a FIFO, 0x1000, returns
  // with both fields at 0.
  uint32_t ft = attrib->dep.mode & 0xF000;
  if (ft != 0x8000 && ft != 0x4000 && ft != 0xA000) {
    TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "psGetXattrAttrib returning 0 for special file or link %s\n",
             path);
    return 0;
  }
  TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "fullname '%s' is a %s.\n", path,
           ft == 0x4000 ? "directory" : "file");
  XattrHandle h;
  // Needed because getListOfAttrName sets no pointers when there are no attributes, and the loop
  // and the freeing below test them.
  memset(&h, 0, sizeof h);
  h.platformWords[0] = word0;
  h.platformWords[1] = word1;
  int rc = getListOfAttrName(path, &h);
  if (rc != 0) {
    TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "psGetXattrAttrib(%s): getListOfAttrName() got rc(%d)\n",
             path, rc);
    return rc;
  }
  h.currentName = h.names;
  h.version = 2;
  h.magic = XATTR_MAGIC;
  uint32_t entry = 1;
  while (h.currentName && *h.currentName) {
    if (getAttrData(path, &h) == RC_XATTR_SKIP) {
      TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "continuing after call to getAttrData: %s\n",
               h.currentName && *h.currentName ? h.currentName : "empty");
      continue;
    }
    // The sum runs on from one entry to the next, so it depends on the order of the names. It
    // covers the values only, not names or headers.
    uint32_t sum = h.checksum;
    if (h.dataLength) CheckSumBuff(h.dataBuffer, static_cast<uint32_t>(h.dataLength), &sum, h.checksum);
    h.checksum = sum;
    // A 6-byte name with a 10-byte value counts 10 + 6 + 17 = 33 bytes. The name's terminating
    // zero is not counted because it is not sent.
    h.bytesTransferred += static_cast<uint32_t>(h.dataLength) + h.nameLength + XATTR_HDR_LEN;
    TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__,
             "EA Entry %u Complete. Name Length is %3d. Data Length is %4d. Name '%s'.\n", entry,
             static_cast<int>(h.nameLength), static_cast<int>(h.dataLength), h.currentName);
    entry++;
    h.entries++;
    nextName(&h);
  }
  // names still points at the start of the block, whereas currentName has walked to its end and
  // could not be freed.
  if (h.names) ZORFREE(h.names);
  freeData(&h);
  attrib->dep.xattrSize = h.bytesTransferred;
  attrib->dep.xattrCheckSum = h.checksum;
  TRACE_VA(TR_XATTR, trSrcFile, __LINE__,
           "Checksum: %u. %u total Extended Attribute entries with %llu bytes for %s.\n", h.checksum,
           h.entries, static_cast<unsigned long long>(attrib->dep.xattrSize), path);
  return 0;
}

// Starts a sub-stream on memory the caller supplies and keeps. A file specification or object
// handle already in the handle wins over the arguments. The buffer pointers are overwritten
// without being freed, so a used handle has to go through psXattrClose before it is opened again.
// The object's type decides the direction.
int psXattrOpen(fileSpec_t* fspec, Attrib* attrib, uint64_t* size, XattrHandle** handle,
                fioObjHandle_t* obj) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering psXattrOpen()\n");
  if (!handle || !*handle) return RC_INVALID_PARM;
  XattrHandle* h = *handle;
  if (!h->fspec) h->fspec = fspec;
  if (!h->objHandle) h->objHandle = obj;
  if (h->fspec) {
    h->platformWords[0] = h->fspec->eaWord[0];
    h->platformWords[1] = h->fspec->eaWord[1];
  }
  h->state = START;
  h->checksum = h->bytesTransferred = h->entries = 0;
  h->version = 2;
  h->magic = XATTR_MAGIC;
  h->nameLength = 0;
  h->dataLength = 0;
  h->dataBuffer = h->dataCursor = nullptr;
  h->dataCapacity = 0;
  h->invalid = 0;
  const char* path = pathOf(h);
  uint16_t type = h->objHandle ? h->objHandle->type : 0;
  if (isReadType(type)) {
    TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "opening for read\n");
    if (size) *size = 0;
    if (!path) return RC_NO_MEMORY;
    // The names are fixed here for the whole read, while each value is fetched only when
    // psXattrRead reaches it.
    int rc = getListOfAttrName(path, h);
    if (rc != 0) {
      TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "psXattrOpen(%s): getListOfAttrName() got rc(%d)\n", path,
               rc);
      return rc;
    }
    // Taken from the record, where psGetXattrAttrib put it earlier; nothing is measured again at
    // this point.
    if (size && attrib) *size = attrib->dep.xattrSize;
  } else if (isWriteType(type)) {
    TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "opening for write\n");
    h->currentName = nullptr;
    // When writing, names is no list but a buffer for one name at a time, reused by each entry:
    // 127 bytes and the terminating zero.
    h->names = static_cast<char*>(ZORMALLOC(XATTR_MAX_NAME + 1));
    if (!h->names) return RC_NO_MEMORY;
    memset(h->names, 0, XATTR_MAX_NAME + 1);
    h->nameCursor = h->names;
    h->firstByte = 0;
  } else {
    TRACE_VA(TR_ERROR, trSrcFile, __LINE__, "psXattrOpen() Unknown open type detected!\n");
  }
  return 0;
}

// Fills the buffer as far as it can and returns 0 in every case, so progress shows only in used.
// On an open handle, fewer than len bytes means the attributes are exhausted; if the last entry
// fills the buffer exactly, the next call yields 0 bytes.
int psXattrRead(XattrHandle* h, unsigned char* buf, uint32_t len, uint32_t* used) {
  if (used) *used = 0;
  if (!h || !buf || !used) return 0;
  const char* path = pathOf(h);
  for (;;) {
    uint32_t room = len - *used;
    switch (h->state) {
      case START: {
        h->header[0] = 0;
        h->headerCursor = h->header;
        // Looks for the next attribute that can be read. Skipped ones leave no trace in the
        // stream, and getAttrData has already moved past them.
        for (;;) {
          if (!h->currentName || !*h->currentName || !path) {
            h->state = FINISHED;
            return 0;
          }
          if (getAttrData(path, h) == 0) break;
          TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "continuing after call to getAttrData: %s\n",
                   h->currentName && *h->currentName ? h->currentName : "empty");
        }
        TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__,
                 "%s SDB entry version %d Magic Number %x Name length is %3d. Data length is %4d \n",
                 path, h->version, h->magic, static_cast<int>(h->nameLength),
                 static_cast<int>(h->dataLength));
        h->nameCursor = h->currentName;
        h->dataCursor = h->dataBuffer;
        // Offsets are 0 for the version, 1 for the magic, 5 for the name length and 9 for the data
        // length, 17 bytes in all. A 6-byte name with a 10-byte value gives 6 at offset 5 and 10
        // at offset 9.
        h->header[0] = h->version;
        SetFour(h->header + 1, h->magic);
        SetFour(h->header + 5, h->nameLength);
        SetEight(h->header + 9, h->dataLength);
        h->state = COPYING_SDB;
        break;
      }
      case COPYING_SDB: {
        if (room == 0) {
          TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__, "     comm buffer exhausted.\n");
          return 0;
        }
        // The cursor remembers how far the header got: with 10 bytes of room the first call sends
        // 10 and stays in this state, and the next sends the other 7.
        uint32_t n = take(room, XATTR_HDR_LEN - (h->headerCursor - h->header));
        memcpy(buf + *used, h->headerCursor, n);
        h->headerCursor += n;
        *used += n;
        h->bytesTransferred += n;
        if (h->headerCursor - h->header < XATTR_HDR_LEN) return 0;
        h->state = COPYING_NAME;
        break;
      }
      case COPYING_NAME: {
        // The name goes out without its terminating zero, since the header carries its length.
        uint64_t left = h->nameLength - static_cast<uint64_t>(h->nameCursor - h->currentName);
        if (left && room == 0) return 0;
        uint32_t n = take(room, left);
        memcpy(buf + *used, h->nameCursor, n);
        h->nameCursor += n;
        *used += n;
        h->bytesTransferred += n;
        if (n < left) return 0;
        h->state = COPYING_DATA;
        break;
      }
      case COPYING_DATA: {
        uint64_t left = h->dataLength - static_cast<uint64_t>(h->dataCursor - h->dataBuffer);
        if (left && room == 0) return 0;
        uint32_t n = take(room, left);
        // An empty value may have no buffer, and memcpy must not be given null pointers even for
        // zero bytes.
        if (n) memcpy(buf + *used, h->dataCursor, n);
        h->dataCursor += n;
        *used += n;
        h->bytesTransferred += n;
        if (n < left) return 0;
        h->state = ENTRY_COMPLETE;
        break;
      }
      case ENTRY_COMPLETE:
        h->entries++;
        TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__,
                 "EA Entry %u Complete. Name Length is %3d. Data Length is %4d. Name '%s'.\n",
                 h->entries, static_cast<int>(h->nameLength), static_cast<int>(h->dataLength),
                 h->currentName);
        // Only now may the name be left behind, because the name state and the trace above still
        // read it.
        nextName(h);
        h->state = START;
        break;
      case FINISHED:
        return 0;
      case XATTR_UNINIT:
        TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "ERROR: UNINITIALIZED\n");
        return 0;
      default:
        TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "ERROR: default\n");
        return 0;
    }
  }
}

// Rebuilds entries from pieces of any size and sets each attribute as soon as its last byte is in.
// It returns 0 in every case; a malformed stream is reported only in the trace, and its remaining
// bytes are counted as used so that the caller can carry on.
int psXattrWrite(XattrHandle* h, const unsigned char* buf, uint32_t len, uint32_t* used) {
  if (used) *used = 0;
  if (!h || !used || (!buf && len)) return 0;
  // After a bad header the start of the next entry can no longer be found, so everything that
  // follows is swallowed.
  if (h->invalid) {
    *used = len;
    return 0;
  }
  const char* path = pathOf(h);
  // Reports the whole buffer as used, releases the buffers and marks the handle, so that later
  // calls return before touching the null pointers.
  auto invalidate = [&](const char* what) {  // what null: the caller traced it
    if (what) TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "%s %s\n", what, path ? path : "");
    *used = len;
    if (h->names) ZORFREE(h->names);
    h->names = h->currentName = h->nameCursor = nullptr;
    freeData(h);
    h->invalid = 1;
    return 0;
  };
  for (;;) {
    uint32_t room = len - *used;
    switch (h->state) {
      case START:
        // Checked first because the version byte is read from the buffer just below.
        if (room == 0) return 0;
        h->header[0] = 0;
        h->headerCursor = h->header;
        h->nameCursor = h->names;
        h->dataCursor = h->dataBuffer;
        // Only looked at, not consumed: the version decides whether the header has 13 or 17 bytes,
        // and the byte is then copied with the rest of the header.
        h->firstByte = buf[*used];
        h->state = COPYING_SDB;
        break;
      case COPYING_SDB: {
        if (room == 0) return 0;
        uint32_t want;
        if (h->firstByte == 1) want = XATTR_HDR_LEN_V1;
        else if (h->firstByte == 2) want = XATTR_HDR_LEN;
        else {
          TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "psXattrWrite: invalid SDB version (%d) detected! %s\n",
                   h->firstByte, path ? path : "");
          return invalidate(nullptr);
        }
        uint32_t have = static_cast<uint32_t>(h->headerCursor - h->header);
        // With 5 bytes of a 17-byte header in this call, n is 5 and the call returns; the next one
        // finds have at 5 and takes up to 12 more.
        uint32_t n = take(room, want - have);
        memcpy(h->headerCursor, buf + *used, n);
        h->headerCursor += n;
        *used += n;
        h->bytesTransferred += n;
        if (have + n < want) return 0;
        h->version = h->header[0];
        h->magic = GetFour(h->header + 1);
        h->nameLength = GetFour(h->header + 5);
        // In version 1 the data length is only 4 bytes wide, and reading eight would run into
        // bytes outside that header.
        h->dataLength = h->version == 1 ? GetFour(h->header + 9) : GetEight(h->header + 9);
        if (h->magic != XATTR_MAGIC) return invalidate("psXattrWrite: invalid magic number detected!");
        // Must come before the name is copied, because the name buffer is fixed at this size plus
        // one for the terminating zero.
        if (h->nameLength > XATTR_MAX_NAME) return invalidate("psXattrWrite: invalid name length detected!");
        TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__,
                 "     SDB entry version %d Magic Number %x Name length: %d. Data length: %d \n",
                 h->version, h->magic, static_cast<int>(h->nameLength), static_cast<int>(h->dataLength));
        // the value is collected as its bytes arrive, never sized up front by
        // the length field alone
        h->dataCursor = h->dataBuffer;
        h->state = COPYING_NAME;
        break;
      }
      case COPYING_NAME: {
        if (!h->names) return invalidate("psXattrWrite: no name buffer");
        uint32_t have = static_cast<uint32_t>(h->nameCursor - h->names);
        uint32_t left = h->nameLength - have;
        if (left && room == 0) return 0;
        uint32_t n = take(room, left);
        memcpy(h->nameCursor, buf + *used, n);
        h->nameCursor += n;
        *used += n;
        h->bytesTransferred += n;
        // The zero goes in only after the last byte, as the stream has none. It also cuts off what
        // a longer name from the previous entry left in the buffer.
        if (n < left) return 0;
        *h->nameCursor = 0;
        h->state = COPYING_DATA;
        break;
      }
      case COPYING_DATA: {
        uint64_t have = h->dataBuffer ? static_cast<uint64_t>(h->dataCursor - h->dataBuffer) : 0;
        uint64_t left = h->dataLength - have;
        if (left && room == 0) return 0;
        uint32_t n = take(room, left);
        if (n) {
          // A buffer grown for an earlier entry is used again if it is large enough; only the
          // bytes at hand count, not the announced length.
          if (have + n > h->dataCapacity) {
            // grow to what is really there, at most the entry's length
            uint64_t cap = h->dataCapacity ? h->dataCapacity : 256;
            while (cap < have + n) cap *= 2;
            // For a 1000-byte value, 300 bytes on hand give 512; when 700 are reached, 1024 is cut
            // to 1000. The cap cannot fall below have + n, since n is at most what the entry still
            // lacks.
            if (cap > h->dataLength) cap = h->dataLength;
            auto* nb = static_cast<unsigned char*>(ZORMALLOC(cap));
            if (!nb) return invalidate("psXattrWrite: no memory for the value");
            if (have) memcpy(nb, h->dataBuffer, have);
            ZORFREE(h->dataBuffer);
            TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__,
                     "     Resetting XattrDataLength from %d to %d\n", static_cast<int>(h->dataCapacity),
                     static_cast<int>(cap));
            h->dataBuffer = nb;
            h->dataCapacity = cap;
            // The cursor pointed into the freed block and must be set again at the same offset.
            h->dataCursor = nb + have;
          }
          memcpy(h->dataCursor, buf + *used, n);
          h->dataCursor += n;
        }
        *used += n;
        h->bytesTransferred += n;
        if (n < left) return 0;
        h->state = ENTRY_COMPLETE;
        break;
      }
      case ENTRY_COMPLETE: {
        h->entries++;
        TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__,
                 "     EA Entry %u Complete. Name Length is %d. Data Length is %d. Name '%s'.\n",
                 h->entries, static_cast<int>(h->nameLength), static_cast<int>(h->dataLength), h->names);
        uint32_t flag = 1;
        prepareXattrToWrite(path, h, &flag);
        // A security.capability value is held back on the object handle; other attributes are set
        // now. A refused one is only traced, and the restore goes on with the next entry.
        if (defer(h, path, flag)) {
          TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__, "     EA Entry %u set when the object is closed\n",
                   h->entries);
        } else if (svc().setData(path, h->names, h->dataBuffer, h->dataLength, 0, static_cast<int>(flag),
                                 h->platformWords[0]) != 0)
          TRACE_VA(TR_XATTR, trSrcFile, __LINE__,
                   "     Error writing EA Entry %u. Name Length is %d. Data Length is %d. Name '%s'.\n",
                   h->entries, static_cast<int>(h->nameLength), static_cast<int>(h->dataLength), h->names);
        // The loop goes on in the same call, so one buffer may hold several entries; START returns
        // once nothing is left.
        h->state = START;
        break;
      }
      case FINISHED:
        return 0;
      case XATTR_UNINIT:
        TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "ERROR: UNINITIALIZED\n");
        return 0;
      default:
        TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "ERROR: default\n");
        return 0;
    }
  }
}

// Releases the buffers but not the handle, which is the caller's. An entry still incomplete is
// dropped, as attributes are set only once complete; a kept capability lives on the object handle
// and is not affected.
int psXattrClose(XattrHandle* h) {
  TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "psXattrClose()\n");
  if (!h || !h->objHandle) {
    TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "psXattrClose: invalid handle passed.\n");
    // Without an object handle there is no type or path to trace, but the buffers still have to be
    // released.
    if (h) {
      if (h->names) ZORFREE(h->names);
      h->names = h->currentName = h->nameCursor = nullptr;
      freeData(h);
    }
    return 0;
  }
  TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "fullname '%s'\n", h->objHandle->path);
  if (h->names) ZORFREE(h->names);
  h->names = h->currentName = h->nameCursor = nullptr;
  freeData(h);
  if (!isReadType(h->objHandle->type) && !isWriteType(h->objHandle->type))
    TRACE_VA(TR_ERROR, trSrcFile, __LINE__, "psXattrClose() Unknown open type detected!\n");
  return 0;
}

// Removes the attributes named in a list taken beforehand, so the removals cannot disturb the
// walk. One that cannot be removed does not stop the others, and the result is still 0.
int psXattrReset(const char* path, uint32_t, uint32_t platformWord) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering psXattrReset()\n");
  if (!path) return RC_INVALID_PARM;
  XattrHandle h;
  memset(&h, 0, sizeof h);
  h.platformWords[0] = platformWord;
  int rc = getListOfAttrName(path, &h);
  if (rc != 0) {
    TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "psXattrReset(%s): getListOfAttrName() got rc(%d)\n", path, rc);
    return rc;
  }
  for (char* n = h.names; n && *n; n += strlen(n) + 1) {
    TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__, "Removing Attribute Name: %s\n", n);
    svc().remove(path, n, 1, platformWord);
  }
  if (h.names) ZORFREE(h.names);
  return 0;
}

// Takes its own copies of path, name and value, because psXattrWrite reuses or frees its buffers
// long before the object is closed.
psXattrEntry::psXattrEntry(const char* p, const char* n, const void* d, uint64_t len, uint32_t f,
                           uint32_t i1, uint32_t i2)
    : path(nullptr), name(nullptr), data(nullptr), dataLength(len), flags(f), int1(i1), int2(i2) {
  if (!p || !n || !d || len == 0) {
    TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "%s: ERROR: the parameters are inconsistent.\n",
             "psXattrEntry::psXattrEntry()");
    throw RC_INVALID_PARM;
  }
  size_t pl = strlen(p) + 1, nl = strlen(n) + 1;
  path = static_cast<char*>(ZORMALLOC(pl));
  name = static_cast<char*>(ZORMALLOC(nl));
  data = static_cast<unsigned char*>(ZORMALLOC(len));
  if (!path || !name || !data) {
    TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "%s: ERROR: there is not enough memory to save the parameters\n",
             "psXattrEntry::psXattrEntry()");
    // A destructor does not run for an object whose constructor throws, so whatever was allocated
    // has to be released here.
    ZORFREE(path);
    ZORFREE(name);
    ZORFREE(data);
    throw RC_NO_MEMORY;
  }
  memcpy(path, p, pl);
  memcpy(name, n, nl);
  memcpy(data, d, len);
}

psXattrEntry::~psXattrEntry() {
  TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "psXattrEntry::~psXattrEntry() entry\n");
  ZORFREE(path);
  ZORFREE(name);
  ZORFREE(data);
  TRACE_VA(TR_XATTR, trSrcFile, __LINE__, "psXattrEntry::~psXattrEntry() exit\n");
}
