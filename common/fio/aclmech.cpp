// The two ACL mechanisms of the block table over an object handle.
#include <atomic>
#include <cstring>

#include "common/fio/acl.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fsinfo.h"
#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Atomic, so opens running at the same time get different numbers. fetch_add returns the old
// value, hence the + 1 in openCommon: the first handle is number 1.
std::atomic<uint32_t> gSeq{0};

// These are the types for which an open reports a size and the two Read calls work. With another
// type a handle is given at once, and reading from it ends in RC_ACCESS_DENIED.
bool isReadType(uint16_t t) { return t == 1 || t == 8 || t == 16 || t == 128; }

bool valid(const aclHandle_t* h) { return h && h->magic == ACL_HANDLE_MAGIC && h->obj; }

int openCommon(fileSpec_t* fspec, Attrib* attrib, uint16_t type, uint64_t* size,
               aclHandle_t** handle, fioAclObject* obj, const char* who) {
  if (!handle || !obj) return RC_INVALID_PARM;
  *handle = nullptr;
  if (isReadType(type)) {
    // The caller's record wins over the one held by the object. With neither, the size counts as 0
    // and no sub-stream is opened.
    const Attrib* a = attrib ? attrib : obj->attrib;
    uint64_t s = a ? a->dep.aclSize : 0;
    if (size) *size = s;
    // Success with *handle still null, so a caller has to test the handle as well as the return
    // code.
    if (s == 0) return 0;
  }
  // The zeroed memory matters: bit 0 of flags must start clear, or the first read would report the
  // end at once.
  auto* h = static_cast<aclHandle_t*>(ZORCALLOC(1, sizeof(aclHandle_t)));
  if (!h) return RC_NO_MEMORY;
  h->magic = ACL_HANDLE_MAGIC;
  h->seq = gSeq.fetch_add(1) + 1;
  // Borrowed, not copied: closeCommon frees the handle alone, so obj must outlive it.
  h->obj = obj;
  h->fspec = fspec;
  TRACE_VA(TR_ACL, trSrcFile, __LINE__, "%s: handle %u for %s, type %u\n", who, h->seq,
           obj->path ? obj->path : "", static_cast<unsigned>(type));
  *handle = h;
  return 0;
}

int closeCommon(aclHandle_t* h) {
  if (!valid(h)) return RC_BAD_HANDLE;
  h->magic = 0xFFFFFFFFu;
  ZORFREE(h);
  return 0;
}

uint32_t fsTypeOf(aclHandle_t* h) {
  uint32_t t = FS_BASIC_UNKNOWN;
  // The value is set again on failure because the call may already have stored something else in
  // t.
  if (h->fspec && psDetermineFsBasicType(h->fspec, &t) != 0) t = FS_BASIC_UNKNOWN;
  return t;
}

}  // namespace

int psACLOpen() {
  TRACE_VA(TR_ACL, trSrcFile, __LINE__, "psACLOpen\n");
  return 0;
}
int psACLClose() {
  TRACE_VA(TR_ACL, trSrcFile, __LINE__, "psACLClose\n");
  return 0;
}
int psStructACLOpen() {
  TRACE_VA(TR_ACL, trSrcFile, __LINE__, "psStructACLOpen\n");
  return 0;
}
int psStructACLClose() {
  TRACE_VA(TR_ACL, trSrcFile, __LINE__, "psStructACLClose\n");
  return 0;
}

int StructACLOpen(fileSpec_t* fspec, Attrib* attrib, uint16_t type, uint64_t* size,
                  aclHandle_t** handle, fioAclObject* obj) {
  psStructACLOpen();
  return openCommon(fspec, attrib, type, size, handle, obj, "StructACLOpen");
}

int StructACLRead(aclHandle_t* h, unsigned char* buf, uint32_t len, uint32_t* count) {
  if (!valid(h)) return RC_BAD_HANDLE;
  if (!count || !buf) return RC_INVALID_PARM;
  *count = 0;
  if (!isReadType(h->obj->type)) return RC_ACCESS_DENIED;
  // A second call returns 0 with *count 0, which ends the sub-stream. The bit is set before the
  // reading, so a read that fails is not repeated on this handle either.
  if (h->flags & 1) return 0;
  h->flags |= 1;
  // The sub-block names the type of the file's table entry, 0 without one.
  const uint64_t corrType = h->fspec && h->fspec->corrEntry ? fioCorrEntryType(h->fspec) : 0;
  return psStructACLReadBuffer(h->obj->path, h->obj->fd, fsTypeOf(h), corrType, buf, len, count);
}

int StructACLWrite(aclHandle_t* h, const unsigned char* buf, uint32_t len, uint32_t* count) {
  if (!valid(h)) return RC_BAD_HANDLE;
  if (!count) return RC_INVALID_PARM;
  int restored = 0;
  int rc = psStructACLWrite(h->obj->path, h->obj->fd, h->obj->attrib, h->obj->type, fsTypeOf(h), buf,
                            len, count, &restored);
  // The bit is raised only when the write succeeded and the ACL is really on the object. The OR
  // keeps the handle's other flags.
  if (rc == 0 && restored && h->obj->flags) *h->obj->flags |= FIO_OBJ_FLAG_ACL_RESTORED;
  return rc;
}

int StructACLClose(aclHandle_t* h) {
  psStructACLClose();
  return closeCommon(h);
}

int ACLOpen(fileSpec_t* fspec, Attrib* attrib, uint16_t type, uint64_t* size, aclHandle_t** handle,
            fioAclObject* obj) {
  psACLOpen();
  return openCommon(fspec, attrib, type, size, handle, obj, "ACLOpen");
}

int ACLRead(aclHandle_t* h, unsigned char* buf, uint32_t len, uint32_t* count) {
  if (!valid(h)) return RC_BAD_HANDLE;
  if (!count || !buf) return RC_INVALID_PARM;
  *count = 0;
  if (!isReadType(h->obj->type)) return RC_ACCESS_DENIED;
  // Same one-shot rule as in StructACLRead: the entries come in a single call, then 0 bytes.
  if (h->flags & 1) return 0;
  h->flags |= 1;
  return psACLReadEntries(h->obj->path, h->obj->fd, buf, len, count);
}

int ACLWrite(aclHandle_t* h, const unsigned char* buf, uint32_t len, uint32_t* count) {
  if (!valid(h)) return RC_BAD_HANDLE;
  if (!count) return RC_INVALID_PARM;
  int restored = 0;
  int rc = psACLWrite(h->obj->path, h->obj->fd, h->obj->attrib, h->obj->type, buf, len, count, &restored);
  if (rc == 0 && restored && h->obj->flags) *h->obj->flags |= FIO_OBJ_FLAG_ACL_RESTORED;
  return rc;
}

int ACLClose(aclHandle_t* h) {
  psACLClose();
  return closeCommon(h);
}
