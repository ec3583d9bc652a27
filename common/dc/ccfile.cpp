// Sub-file cache files: base copies and their removal.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/dc/dcpriv.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

// Fills and deletes the two local files that belong to a cache key, the base and the meta file.
// ccCopy stores a whole copy as the base, while ccBlockCopy stores block signatures under the same
// name, so removal need not know which kind it meets. A failed copy can leave a partial target
// behind; ccAddFile then destroys the entry together with its files. Removal also reports the
// file's bytes back to the cache's usage count.
int CcCopyFile(const char* source, const char* target) {
  if (source == nullptr || target == nullptr) return RC_INVALID_PARM;
  const int out = open(target, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "CcCopyFile: Unable to open file %s for copy.\n", target);
    return DC_RC_COPY;
  }
  const int in = dcOpenRead(source);
  if (in < 0) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "CcCopyFile: Unable to open file %s for copy.\n", source);
    close(out);
    return DC_RC_COPY;
  }
  std::vector<unsigned char> buf(65536);
  int rc = 0;
  for (;;) {
    const size_t n = dcReadAll(in, buf.data(), buf.size(), &rc);
    if (rc != 0) {
      rc = DC_RC_COPY;
      break;
    }
    if (n == 0) break;
    if (!dcWriteAll(out, buf.data(), n, &rc)) {
      rc = DC_RC_COPY;
      break;
    }
    // A short read ends the copy without another call: 100000 bytes arrive as 65536 and 34464. A
    // file of exactly 131072 bytes needs a third read, which returns 0.
    if (n < buf.size()) break;
  }
  close(in);
  // close can be the first call to report a failed write, so its result counts unless an error is
  // already set.
  if (close(out) != 0 && rc == 0) rc = DC_RC_COPY;
  return rc;
}

int ccCopy(dcObject* obj, int32_t key, const char* source, uint64_t* size) {
  if (obj == nullptr || source == nullptr || size == nullptr) return RC_INVALID_PARM;
  char base[DC_NAME_BUF];
  if (ccGetLocalName(obj, key, 1, base) != 0) return DC_RC_NAME;
  const int rc = CcCopyFile(source, base);
  if (rc != 0) return rc;
  const int64_t s = dcFileSize(base);
  *size = s > 0 ? static_cast<uint64_t>(s) : 0;
  return 0;
}

int ccBlockCopy(dcObject* obj, int32_t key, uint64_t size, const char* source, uint64_t* bytes) {
  if (obj == nullptr || source == nullptr || bytes == nullptr) return RC_INVALID_PARM;
  char base[DC_NAME_BUF];
  if (ccGetLocalName(obj, key, 1, base) != 0) return DC_RC_NAME;
  const int rc = ccBlockCache(obj, ccGetBlockSize(obj, size), source, base, size, bytes);
  if (rc != 0) TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccBlockCopy: Error %d from ccBlockCache().\n", rc);
  return rc;
}

int CcRemoveFile(dcObject* obj, int32_t key, int which) {
  if (which != 0 && which != 1) return RC_INVALID_PARM;
  char name[DC_NAME_BUF];
  if (ccGetLocalName(obj, key, which == 1 ? 1 : 2, name) != 0) return DC_RC_NAME;
  // The size has to be taken before the removal. A file that is already missing is not an error.
  const int64_t size = dcFileSize(name);
  if (std::remove(name) != 0 && errno != ENOENT) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "Remove File: Failed to remove file %s\n", name);
    return DC_RC_REMOVE;
  }
  if (size > 0) ccIncrCacheField(obj, 1, CC_FIELD_BYTESUSED, static_cast<uint64_t>(size));
  return 0;
}

int ccRemoveFiles(dcObject* obj, int32_t key) {
  // The meta file goes first; if that fails, the base is not tried.
  if (CcRemoveFile(obj, key, 0) != 0) return DC_RC_REMOVE;
  if (CcRemoveFile(obj, key, 1) != 0) return DC_RC_REMOVE;
  return 0;
}
