// Meta files: the hash, epoch and path that tell whether a cached base is still the
// one recorded.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/dc/checksum.h"
#include "common/dc/dcpriv.h"
#include "common/unx/psfile.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Writes, reads and checks the small record that ties a base file to its table entry.
// ccUpdateMetaFile hashes the base and stores the hash with the entry's epoch and path;
// ccVerifyMetaFile hashes the base again and compares all three with the record and the entry. The
// base must therefore be complete before its record is written, and the reader must take the
// fields in the order the writer laid them down.
const char kMetaMagic[4] = {'W', 'e', 'x', 'o'};

// Memory form of a record. The magic is checked but not kept, and path gains a terminator that
// nameLength does not count.
struct MetaData {
  uint32_t hash[8];
  uint32_t baseEpoch;
  uint32_t nameLength;
  char path[CC_META_MAX_PATH];
};

}  // namespace

// Maps the file and hashes its bytes into the eight words at hash. For a block entry the base is
// the signature file, so the hash covers the signatures and not the user's file.
int ccHashFile(dcObject*, const char* path, uint32_t* hash) {
  if (path == nullptr || hash == nullptr) return RC_INVALID_PARM;
  const int fd = dcOpenRead(path);
  if (fd < 0) return DC_RC_MAP;
  const int map = psCreateFileMap(fd, 0);
  uint64_t size = 0;
  int rc = map < 0 ? DC_RC_MAP : psFileGetFileSize(fd, &size);
  const unsigned char* view = nullptr;
  if (rc == 0) {
    view = static_cast<const unsigned char*>(psFileMap(map, 0, 0));
    if (view == nullptr) rc = DC_RC_MAP;
  }
  if (rc == 0) {
    // The hash is built up in place, so the words must be seeded before the data is added.
    dsHashSeed(hash);
    dsHash64(view, size, hash);
    psFileUnmap(const_cast<unsigned char*>(view), static_cast<size_t>(size));
  }
  close(fd);
  return rc;
}

int ccUpdateMetaFile(dcObject* obj, int32_t key, uint32_t* hashOut) {
  if (obj == nullptr || hashOut == nullptr) return RC_INVALID_PARM;
  char meta[DC_NAME_BUF], base[DC_NAME_BUF];
  if (ccGetLocalName(obj, key, 2, meta) != 0 || ccGetLocalName(obj, key, 1, base) != 0) return DC_RC_NAME;
  // The meta file's size must be known (a missing file counts as empty) before it is rewritten.
  uint64_t metaSize = 0;
  const int src = ccGetFileSize(obj, meta, &metaSize);
  if (src != 0) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccUpdateMetaFile: unable to get file size of %s\n", meta);
    return src;
  }
  // Truncation happens before the hash is known. If a later step fails before writing, the file
  // stays empty, and CcGetMetaFileData rejects it with DC_RC_META_MAGIC.
  const int fd = open(meta, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccUpdateMetaFile: unable to open meta file %s\n", meta);
    return DC_RC_WRITE;
  }
  int rc = ccHashFile(obj, base, hashOut);
  if (rc != 0) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "ccUpdateMetaFile: Unable to hash flie %s\n", base);
    close(fd);
    return rc;
  }
  const ccHashEntry* e = ccGetHashEntry(obj, key);
  if (e == nullptr || e->pathName == nullptr) {
    close(fd);
    return DC_RC_NO_META_ENTRY;
  }
  const uint32_t n = e->rec.nameLength;
  unsigned char rec[CC_META_FIXED + CC_META_MAX_PATH + 3] = {};
  // One byte of the path limit is kept for the terminator that the reader adds.
  if (n > CC_META_MAX_PATH - 1) {
    close(fd);
    return DC_RC_NAME;
  }
  std::memcpy(rec, kMetaMagic, 4);
  std::memcpy(rec + 4, hashOut, 32);
  std::memcpy(rec + 36, &e->rec.baseEpoch, 4);
  std::memcpy(rec + 40, &n, 4);
  std::memcpy(rec + 44, e->pathName, n);
  // The fixed fields take 44 bytes and three zero bytes follow the path. A 20-byte path gives 67
  // bytes: magic at 0, hash at 4, epoch at 36, length at 40, path at 44 to 63, zeros at 64 to 66.
  const size_t total = 47 + n;
  int wrc = 0;
  if (!dcWriteAll(fd, rec, total, &wrc)) {
    TRACE_VA(TR_DELTA, trSrcFile, __LINE__, "%s(): ERROR dsFileWrite() written %d != bytes '%d', rc=%d\n",
             "ccUpdateMetaFile", 0, static_cast<int>(total), wrc);
    rc = DC_RC_WRITE;
  }
  if (close(fd) != 0 && rc == 0) rc = DC_RC_WRITE;
  return rc;
}

// The caller must pass a MetaData as out. A null path and a file that cannot be opened give the
// same RC_INVALID_PARM.
int CcGetMetaFileData(dcObject*, const char* metaPath, void* out) {
  auto* meta = static_cast<MetaData*>(out);
  const int fd = metaPath ? dcOpenRead(metaPath) : -1;
  if (fd < 0) return RC_INVALID_PARM;
  int rc = 0;
  char magic[4];
  if (dcReadAll(fd, magic, 4, &rc) != 4 || std::memcmp(magic, kMetaMagic, 4) != 0) {
    close(fd);
    return DC_RC_META_MAGIC;
  }
  // The order of these tests matters: the length is checked before it is used to read into path.
  if (dcReadAll(fd, meta->hash, 32, &rc) != 32 || dcReadAll(fd, &meta->baseEpoch, 4, &rc) != 4 ||
      dcReadAll(fd, &meta->nameLength, 4, &rc) != 4 || meta->nameLength > CC_META_MAX_PATH - 1 ||
      dcReadAll(fd, meta->path, meta->nameLength, &rc) != meta->nameLength) {
    close(fd);
    return DC_RC_META_SHORT;
  }
  meta->path[meta->nameLength] = '\0';
  close(fd);
  return 0;
}

int ccVerifyMetaFile(dcObject* obj, const ccHashEntry* entry, uint32_t* hashOut) {
  if (obj == nullptr || entry == nullptr || hashOut == nullptr) return RC_INVALID_PARM;
  char meta[DC_NAME_BUF], base[DC_NAME_BUF];
  if (ccGetLocalName(obj, entry->rec.hashIndex, 2, meta) != 0 || ccGetLocalName(obj, entry->rec.hashIndex, 1, base) != 0)
    return DC_RC_NAME;
  // hashOut receives the current hash even when the comparison below ends in a mismatch.
  int rc = ccHashFile(obj, base, hashOut);
  if (rc != 0) return rc;
  MetaData m;
  rc = CcGetMetaFileData(obj, meta, &m);
  if (rc != 0) return rc;
  const bool same = std::memcmp(m.hash, hashOut, 32) == 0 && m.baseEpoch == entry->rec.baseEpoch &&
                    entry->pathName != nullptr && std::strcmp(m.path, entry->pathName) == 0;
  return same ? 0 : DC_RC_META_MISMATCH;
}
