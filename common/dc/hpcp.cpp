// Byte-differential delta: a rolling hash of every 16-byte window of the base maps
// to the first base offset that has it; the new file is scanned, matches of at least
// 16 bytes become Copies, the rest Adds.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/dc/dcpriv.h"
#include "common/mem/zormem.h"
#include "common/unx/psfile.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr uint32_t kRadix = 256;
constexpr unsigned char kHeader[2] = {0xC5, 0x01};

void KRInit(uint32_t* dm, uint32_t q, uint32_t d, uint32_t m) {
  uint32_t v = 1;
  for (uint32_t i = 0; i < m; ++i) v = (v * d) % q;
  *dm = v;
}

uint32_t KRHash(uint32_t q, uint32_t d, uint32_t m, const unsigned char* p) {
  uint32_t h = 0;
  for (uint32_t i = 0; i < m; ++i) h = (h * d + p[i]) % q;
  return h % q;
}

uint32_t KRHashInc(uint32_t dm, uint32_t q, uint32_t d, uint32_t* h, uint32_t m, const unsigned char* p) {
  const uint32_t t = (p[-1] * dm) % q;
  *h = (p[m - 1] - t + d * *h) % q;
  return *h;
}

uint32_t InitCheckPoint(uint64_t, uint32_t) { return 1; }

int BuildHashList(uint32_t** table, uint32_t m, uint32_t tableSize, uint32_t q, const unsigned char* base,
                  uint64_t baseLen, uint32_t c, uint32_t* dm) {
  if (*table != nullptr) return RC_INVALID_PARM;
  KRInit(dm, q, kRadix, m);
  auto* t = static_cast<uint32_t*>(zorMalloc(static_cast<size_t>(tableSize) * 4, trSrcFile, __LINE__));
  if (t == nullptr) return RC_NO_MEMORY;
  std::memset(t, 0xFF, static_cast<size_t>(tableSize) * 4);
  *table = t;
  if (baseLen <= m) return 0;
  uint32_t h = KRHash(q, kRadix, m, base);
  for (uint64_t i = 0; i < baseLen - m; ++i) {
    if (h % c == 0 && t[h / c] == 0xFFFFFFFFu) t[h / c] = static_cast<uint32_t>(i);
    KRHashInc(*dm, q, kRadix, &h, m, base + i + 1);
  }
  return 0;
}

// The rolling state of the scan over the new file.
struct Scan {
  const unsigned char* base;
  uint64_t baseLen;
  const unsigned char* data;
  uint64_t newLen;
  const uint32_t* table;
  uint32_t q, m, c, dm;
  int64_t prevPos = -2;
  uint32_t hash = 0;
};

// Length of the match at pos against the table's candidate (0: none), with its base
// offset in *b.
uint64_t FindFirstPrefix(Scan& s, uint64_t pos, uint32_t* b) {
  if (static_cast<int64_t>(pos) == s.prevPos + 1) KRHashInc(s.dm, s.q, kRadix, &s.hash, s.m, s.data + pos);
  else s.hash = KRHash(s.q, kRadix, s.m, s.data + pos);
  s.prevPos = static_cast<int64_t>(pos);
  if (s.hash % s.c != 0) return 0;
  const uint32_t cand = s.table[s.hash / s.c];
  if (cand == 0xFFFFFFFFu) return 0;
  uint64_t k = 0;
  while (pos + k < s.newLen && cand + k < s.baseLen && s.data[pos + k] == s.base[cand + k]) ++k;
  *b = cand;
  return k;
}

// Maps a whole file for reading: the view (a non-null view also for an empty file)
// or null with *rc set.
const unsigned char* mapWhole(int fd, uint64_t* size, int* rc) {
  *rc = 0;
  const int map = psCreateFileMap(fd, 0);
  if (map < 0 || psFileGetFileSize(fd, size) != 0) {
    *rc = DC_RC_MAP;
    return nullptr;
  }
  if (*size >> 32) {
    *rc = DC_RC_TOO_BIG;
    return nullptr;
  }
  const auto* v = static_cast<const unsigned char*>(psFileMap(map, 0, 0));
  if (v == nullptr) *rc = DC_RC_MAP;
  return v;
}

}  // namespace

int dcHPCPDiff(dcObject* obj, const char* basePath, const char* newPath, const char* deltaPath) {
  if (obj == nullptr || basePath == nullptr || newPath == nullptr || deltaPath == nullptr) return RC_INVALID_PARM;
  fixupQueue queue = {};
  int rc = obj->dcInitFixup(obj, &queue);
  if (rc != 0) return rc;
  uint32_t m = 0, tableSize = 0;
  obj->ccGetCacheField(obj, CC_FIELD_WINDOW, &m);
  obj->ccGetCacheField(obj, CC_FIELD_HASHLISTSIZE, &tableSize);
  const unsigned char* base = nullptr;
  const unsigned char* data = nullptr;
  uint64_t baseLen = 0, newLen = 0;
  uint32_t* table = nullptr;
  int delta = -1;
  const int bfd = dcOpenRead(basePath);
  const int nfd = dcOpenRead(newPath);
  if (bfd < 0) rc = DC_RC_MAP;
  else base = mapWhole(bfd, &baseLen, &rc);
  if (rc == 0) {
    // A new file that cannot be mapped fails: nothing is reported as done that was not.
    if (nfd < 0) rc = DC_RC_MAP;
    else data = mapWhole(nfd, &newLen, &rc);
  }
  if (rc == 0) {
    delta = open(deltaPath, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (delta < 0) {
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "dcHPCPDiff: ERROR - delta file %s already exists!\n", deltaPath);
      rc = DC_RC_DELTA_EXISTS;
    }
  }
  if (rc == 0) {
    int wrc = 0;
    if (!dcWriteAll(delta, kHeader, 2, &wrc)) {
      TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "%s(): ERROR dsFileWrite() bytes '%d' != deltaFileHdrSize '%d'; rc=%d\n",
               "dcHPCPDiff", 0, 2, wrc);
      rc = DC_RC_WRITE;
    }
  }
  uint32_t c = 1, dm = 0;
  if (rc == 0) {
    c = InitCheckPoint(baseLen > newLen ? baseLen : newLen, tableSize);
    rc = BuildHashList(&table, m, tableSize, c * tableSize, base, baseLen, c, &dm);
  }
  if (rc == 0) {
    Scan s{base, baseLen, data, newLen, table, c * tableSize, m, c, dm};
    uint64_t pos = 0, emitted = 0;
    while (rc == 0 && newLen > m && pos < newLen - m) {
      uint32_t b = 0;
      const uint64_t n = FindFirstPrefix(s, pos, &b);
      if (n < m) {
        ++pos;
        continue;
      }
      if (emitted < pos) {
        rc = obj->dcFlushFixup(obj, &queue, data, delta);
        if (rc == 0) rc = obj->dcEmitAdd(obj, static_cast<uint32_t>(emitted), static_cast<uint32_t>(pos - emitted), data, delta);
      }
      if (rc == 0)
        rc = obj->dcCacheCommand(obj, DC_CMD_COPY, b, static_cast<uint32_t>(n), static_cast<uint32_t>(pos), data, base,
                                 delta, &queue);
      pos += n;
      emitted = pos;
    }
    if (rc == 0) rc = obj->dcFlushFixup(obj, &queue, data, delta);
    if (rc == 0 && emitted < newLen)
      rc = obj->dcEmitAdd(obj, static_cast<uint32_t>(emitted), static_cast<uint32_t>(newLen - emitted), data, delta);
    if (rc == 0) rc = obj->dcEmitEnd(obj, delta);
  }
  if (delta >= 0 && close(delta) != 0 && rc == 0) rc = DC_RC_WRITE;
  if (rc != 0) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "dcHPCPDiff: Exiting with rc = %d\n", rc);
    if (rc != DC_RC_DELTA_EXISTS && delta >= 0) std::remove(deltaPath);
  }
  obj->dcTerminateFixup(obj, &queue);
  if (base) psFileUnmap(const_cast<unsigned char*>(base), static_cast<size_t>(baseLen));
  if (data) psFileUnmap(const_cast<unsigned char*>(data), static_cast<size_t>(newLen));
  if (bfd >= 0) close(bfd);
  if (nfd >= 0) close(nfd);
  if (table) zorFree(table, trSrcFile, __LINE__);
  return rc;
}
