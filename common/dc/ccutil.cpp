// Sub-file cache: field accessors, the cache lock, file names and small file helpers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <initializer_list>

#include "common/dc/dcpriv.h"
#include "common/unx/errnotrans.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

// Provides the low-level helpers of the sub-file cache: whole-buffer file I/O that resumes after
// interrupted calls, access to header and private fields by numeric code, and conversion between
// slot numbers and file names. The field accessors work directly on the object's live header and
// take no lock themselves. Names drawn from a counter do lock, through ccMutexLock, so that two
// threads do not draw the same number. Full path names are put together by dcCopyName, which
// bounds the result by DC_NAME_BUF.
bool dcWriteAll(int fd, const void* bytes, size_t n, int* rc) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  *rc = 0;
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // Zero counts as a failure as well: nothing was written, so looping on it would never bring n
    // down.
    if (w <= 0) {
      *rc = w < 0 ? TransErrno(errno, "write") : DC_RC_WRITE;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Reads until n bytes have arrived or the file ends. A short count with *rc at 0 means end of
// file; with *rc set, the bytes counted before the error are still in the buffer.
size_t dcReadAll(int fd, void* bytes, size_t n, int* rc) {
  auto* p = static_cast<unsigned char*>(bytes);
  size_t got = 0;
  *rc = 0;
  while (got < n) {
    const ssize_t r = read(fd, p + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      *rc = TransErrno(errno, "read");
      break;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

int dcOpenRead(const char* path) { return open(path, O_RDONLY | O_CLOEXEC); }

// With excl an existing file makes the open fail; without it the file is emptied. Mode 0600 gives
// access to the owner alone.
int dcCreate(const char* path, bool excl) {
  return open(path, O_RDWR | O_CREAT | O_CLOEXEC | (excl ? O_EXCL : O_TRUNC), 0600);
}

// Joins up to three parts, skipping null ones. buf must hold DC_NAME_BUF bytes; after a false
// return it may contain some parts without a terminator.
bool dcCopyName(char* buf, const char* a, const char* b, const char* c) {
  size_t n = 0;
  for (const char* part : {a, b, c}) {
    if (part == nullptr) continue;
    const size_t l = std::strlen(part);
    // Equality is refused too, because the terminating zero needs the last byte.
    if (n + l >= DC_NAME_BUF) return false;
    std::memcpy(buf + n, part, l);
    n += l;
  }
  buf[n] = '\0';
  return true;
}

int64_t dcFileSize(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Any nonzero lock value acquires and zero releases. Before DcPrivInit has set lockMade the call
// is refused.
int ccMutexLock(dcObject* obj, int lock) {
  if (obj == nullptr || obj->priv == nullptr || !obj->priv->lockMade) return RC_INVALID_PARM;
  return lock ? psMutexLock(&obj->priv->cacheLock, 1) : psMutexUnlock(&obj->priv->cacheLock);
}

// The caller must supply room of the field's own width: 2 bytes for the version, otherwise 4, 8 or
// a pointer. memcpy spares out any alignment demand. Pointer fields hand out the object's own
// storage, not a copy, so they last no longer than the object.
int ccGetCacheField(dcObject* obj, uint8_t code, void* out) {
  if (obj == nullptr || obj->priv == nullptr || out == nullptr) return RC_INVALID_PARM;
  dcPrivate* p = obj->priv;
  ccDbHeader* h = p->cacheHeader;
  auto put32 = [out](uint32_t v) { std::memcpy(out, &v, 4); };
  auto put64 = [out](uint64_t v) { std::memcpy(out, &v, 8); };
  auto putPtr = [out](const void* v) { std::memcpy(out, &v, sizeof v); };
  switch (code) {
    // Widened through int64_t first, so a closed handle of -1 arrives as 64 one bits, not as
    // 0xFFFFFFFF.
    case CC_FIELD_DBHANDLE: put64(static_cast<uint64_t>(static_cast<int64_t>(p->cacheDbHandle))); return 0;
    case CC_FIELD_DBNAME: putPtr(p->dbName); return 0;
    case CC_FIELD_CACHEPATH: putPtr(p->cachePath); return 0;
    case CC_FIELD_BYTESUSED: put64(h->bytesUsed); return 0;
    case CC_FIELD_NUMENTRIES: put32(h->numEntries); return 0;
    case CC_FIELD_EPOCH: put32(h->epoch); return 0;
    case CC_FIELD_NUMRECORDS: put32(h->numRecords); return 0;
    case CC_FIELD_CACHESIZE: put64(h->cacheSize); return 0;
    case CC_FIELD_LRUBOTTOM: put32(static_cast<uint32_t>(h->lruBottom)); return 0;
    case CC_FIELD_LRUTOP: put32(static_cast<uint32_t>(h->lruTop)); return 0;
    case CC_FIELD_VERSION: std::memcpy(out, &h->version, 2); return 0;
    case CC_FIELD_HEADER: putPtr(h); return 0;
    case CC_FIELD_HEADERSIZE: put32(CC_HEADER_SIZE); return 0;
    case CC_FIELD_WINDOW: put32(p->diffWindowLength); return 0;
    case CC_FIELD_HASHLISTSIZE: put32(p->diffHashListSize); return 0;
    case CC_FIELD_TABLE: putPtr(p->entryTable); return 0;
    case CC_FIELD_FSIDLIST: putPtr(p->fsIdList); return 0;
    default: return RC_INVALID_PARM;
  }
}

int ccGetCacheUint64(dcObject* obj, uint8_t code, uint64_t* out) {
  if (code != CC_FIELD_BYTESUSED && code != CC_FIELD_CACHESIZE && code != CC_FIELD_DBHANDLE) {
    // A 32-bit field fills only half of *out, so it is read into a local and widened from there.
    // The widening is unsigned: an lruTop of -1 comes back as 4294967295.
    uint32_t v = 0;
    const int rc = ccGetCacheField(obj, code, &v);
    if (rc == 0 && out) *out = v;
    return rc;
  }
  return ccGetCacheField(obj, code, out);
}

// code is unsigned rather than uint8_t because va_start needs a last parameter whose type is not
// changed by default promotion. The value must be passed in exactly the type its case reads; a
// plain int for CC_FIELD_BYTESUSED would be undefined behaviour. Cases leave by break so that
// va_end is reached.
int ccSetCacheField(dcObject* obj, unsigned code, ...) {
  if (obj == nullptr || obj->priv == nullptr) return RC_INVALID_PARM;
  dcPrivate* p = obj->priv;
  ccDbHeader* h = p->cacheHeader;
  va_list ap;
  va_start(ap, code);
  int rc = 0;
  switch (code) {
    case CC_FIELD_DBHANDLE: p->cacheDbHandle = va_arg(ap, int); break;
    case CC_FIELD_BYTESUSED: h->bytesUsed = va_arg(ap, uint64_t); break;
    case CC_FIELD_EPOCH: h->epoch = va_arg(ap, uint32_t); break;
    case CC_FIELD_NUMRECORDS: h->numRecords = va_arg(ap, uint32_t); break;
    case CC_FIELD_CACHESIZE: h->cacheSize = va_arg(ap, uint64_t); break;
    case CC_FIELD_LRUBOTTOM: h->lruBottom = va_arg(ap, int32_t); break;
    case CC_FIELD_LRUTOP: h->lruTop = va_arg(ap, int32_t); break;
    case CC_FIELD_TABLE: p->entryTable = va_arg(ap, ccHashEntry**); break;
    default: rc = RC_INVALID_PARM; break;
  }
  va_end(ap);
  return rc;
}

int ccIncrCacheField(dcObject* obj, int op, uint8_t code, uint64_t value) {
  if (obj == nullptr || obj->priv == nullptr || (op != 0 && op != 1)) return RC_INVALID_PARM;
  ccDbHeader* h = obj->priv->cacheHeader;
  // Keeps only the low 32 bits of value and wraps, unlike the byte count: 0 minus 1 becomes
  // 4294967295.
  auto apply32 = [op, value](uint32_t& f) { f = op == 0 ? f + static_cast<uint32_t>(value) : f - static_cast<uint32_t>(value); };
  switch (code) {
    case CC_FIELD_BYTESUSED:
      // IncrDecrUint64: a subtraction below zero stops at zero.
      h->bytesUsed = op == 0 ? h->bytesUsed + value : (h->bytesUsed > value ? h->bytesUsed - value : 0);
      return 0;
    case CC_FIELD_EPOCH: apply32(h->epoch); return 0;
    case CC_FIELD_NUMRECORDS: apply32(h->numRecords); return 0;
    default: return RC_INVALID_PARM;
  }
}

// buffer needs 9 bytes, eight uppercase hex digits and the zero; key 26 gives 0000001A.
int ccKey2String(dcObject*, int32_t key, char* buffer) {
  if (buffer == nullptr || key < 0) return RC_INVALID_PARM;
  std::snprintf(buffer, 9, "%.8X", static_cast<unsigned>(key));
  return 0;
}

// Kind 1 names the base file, kind 2 the meta file. Key 26, kind 1 and the path /c give
// /c/0000001A.base; the separator is dropped when the path already ends in a slash.
int ccGetLocalName(dcObject* obj, int32_t key, int kind, char* buffer) {
  if (obj == nullptr || buffer == nullptr || key < 0 || (kind != 1 && kind != 2)) return RC_INVALID_PARM;
  dcPrivate* p = obj->priv;
  char digits[9];
  ccKey2String(obj, key, digits);
  const size_t n = std::strlen(p->cachePath);
  const char* sep = n > 0 && p->cachePath[n - 1] == '/' ? "" : "/";
  char tail[16];
  std::snprintf(tail, sizeof tail, "%s%s", digits, kind == 1 ? p->baseSuffix : p->metaSuffix);
  return dcCopyName(buffer, p->cachePath, sep, tail) ? 0 : DC_RC_NAME;
}

int ccPathName2Index(dcObject* obj, const char* path, int32_t* key) {
  if (obj == nullptr || path == nullptr || key == nullptr) return RC_INVALID_PARM;
  const char* base = std::strrchr(path, '/');
  base = base ? base + 1 : path;
  const char* dot = std::strrchr(base, '.');
  if (dot == nullptr || dot == base) return RC_INVALID_PARM;
  uint64_t v = 0;
  for (const char* c = base; c < dot; ++c) {
    int d;
    if (*c >= '0' && *c <= '9') d = *c - '0';
    else if (*c >= 'a' && *c <= 'f') d = *c - 'a' + 10;
    else if (*c >= 'A' && *c <= 'F') d = *c - 'A' + 10;
    else return DC_RC_NOT_SLOT_NAME;
    v = v * 16 + static_cast<uint64_t>(d);
    // Tested after each digit, so v cannot overflow 64 bits however long the name is.
    if (v > 0xFFFFFFFFull) return DC_RC_NOT_SLOT_NAME;
  }
  // Only slots inside the table count; with 1024 entries the highest accepted name is 000003FF.
  if (v >= obj->priv->cacheHeader->numEntries) return DC_RC_NOT_SLOT_NAME;
  *key = static_cast<int32_t>(v);
  return 0;
}

int ccIsBaseName(dcObject*, const char* path) {
  if (path == nullptr) return 0;
  const size_t n = std::strlen(path);
  return n >= 5 && std::strcmp(path + n - 5, ".base") == 0 ? 1 : 0;
}

// Names from one of the object's counters under the cache lock.
static int counterName(dcObject* obj, char* buffer, const char* prefix, uint32_t* counter) {
  if (obj == nullptr || obj->priv == nullptr || buffer == nullptr) return RC_INVALID_PARM;
  ccMutexLock(obj, 1);
  // The number is taken inside the lock and formatted from the local copy after it. It stays used
  // up even if the name then proves too long.
  const uint32_t n = (*counter)++;
  ccMutexLock(obj, 0);
  char digits[9];
  std::snprintf(digits, sizeof digits, "%.8x", n);
  return dcCopyName(buffer, prefix, digits) ? 0 : DC_RC_NAME;
}

// The tests on obj keep the arguments from dereferencing a null pointer before counterName can
// reject it. A template of /c/.d with the counter at 0 gives /c/.d00000000.
int ccGetDeltaFileName(dcObject* obj, char* buffer) {
  return counterName(obj, buffer, obj ? obj->priv->deltaTemplate : nullptr, obj ? &obj->priv->deltaCounter : nullptr);
}

int ccGetTempEfsFileName(dcObject* obj, char* buffer) {
  return counterName(obj, buffer, obj ? obj->priv->tempTemplate : nullptr, obj ? &obj->priv->tempCounter : nullptr);
}
