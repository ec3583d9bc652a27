// ACL sub-streams: structured buffer, attribute readers, read and restore.
#include "common/unx/fs/psfsinfo.h"
#include "common/fio/acl.h"

#include "common/unx/psxattr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fioowner.h"
#include "common/fio/fsinfo.h"
#include "common/mem/zormem.h"
#include "common/unx/errnotrans.h"
#include "common/unx/psacl.h"
#include "common/unx/psproc.h"
#include "common/ut/llist.h"
#include "common/ut/svc/misc.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

// ---- Buffer functions -------------------------------------------------------

uint64_t AlignTo8Bytes(uint64_t n) { return (n + 7) & ~static_cast<uint64_t>(7); }

// Stores the value lowest byte first whatever the byte order of the host, so 0x0102 becomes 02 01
// followed by six zero bytes. It works byte by byte, so out needs no alignment but must have room
// for 8 bytes.
void uint64ToBuffer(uint64_t value, unsigned char* out) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The inverse of uint64ToBuffer: it starts at the highest byte, in[7], and shifts each lower byte
// in behind it, so 02 01 and six zeros give 0x0102 again.
uint64_t bufferToUint64(const unsigned char* in) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}

// Size of a buffer with one sub-block. The data is rounded up to 8 bytes while the headers are
// added as they are: 60 bytes of entries count as 64 plus both headers.
uint64_t psStructAcl_SimpleLenght(uint64_t dataLen) {
  return AlignTo8Bytes(dataLen) + ACL_BUF_HDR_LEN + ACL_SUBBLOCK_HDR_LEN;
}

// Zero lengths take no room, not even a sub-block header. With lengths 60, 0 and 8 the sum is 64 +
// 8 plus two sub-block headers and one buffer header. A null array or all-zero lengths give 0, not
// the size of an empty buffer.
uint64_t psStructAcl_MultipleLenght(const uint64_t* lengths, size_t count) {
  uint64_t total = 0;
  for (size_t i = 0; lengths && i < count; ++i)
    if (lengths[i] != 0) total += AlignTo8Bytes(lengths[i]) + ACL_SUBBLOCK_HDR_LEN;
  return total ? total + ACL_BUF_HDR_LEN : 0;
}

// Fills a sub-block that borrows data: nothing is copied, so data must stay valid until the
// sub-block has been written out. length holds the rounded size with header and aclSize the exact
// size, which is how a reader tells entries from padding.
void makeAclStruct(structuredAclSubblock_t* sb, uint64_t aclType, uint64_t fsType, void* data,
                   uint64_t aclSize) {
  osSystemInfo_t* si = dsGetSystemInfo();
  memset(sb, 0, sizeof *sb);
  sb->length = ACL_SUBBLOCK_HDR_LEN + AlignTo8Bytes(aclSize);
  sb->osId = ACL_OSID_THIS;
  // The step through uint32_t keeps a negative level from spreading its sign into the upper 32
  // bits. Without system information the version is stored as 0.
  sb->osVersion = si ? static_cast<uint64_t>(static_cast<uint32_t>(si->osLevelNum)) : 0;
  sb->fsType = fsType;
  sb->aclType = aclType;
  sb->aclSize = aclSize;
  sb->data = data;
}

// Compares the system id alone; the version and file system type have no say. A null sub-block is
// refused like a foreign one.
int checkAclStruct(const structuredAclSubblock_t* sb) {
  if (sb && sb->osId == ACL_OSID_THIS) return 0;
  TRACE_VA(TR_ACL, trSrcFile, __LINE__, "checkAclStruct:ACL not for this machine\n");
  return -1;
}

// Writes nine 8-byte fields, then the data, then zeros up to the next multiple of 8. The length
// field is computed afresh from aclSize and sb->length is ignored, so a sub-block whose length was
// never set still comes out right.
int psStructAcl_StructToBuffer(const structuredAclSubblock_t* sb, unsigned char* out,
                               uint64_t outLen) {
  if (!sb || !out || (sb->aclSize && !sb->data)) return RC_INVALID_PARM;
  uint64_t len = ACL_SUBBLOCK_HDR_LEN + AlignTo8Bytes(sb->aclSize);
  // The limit on aclSize also catches sizes so large that rounding them up would wrap len round to
  // a small number and pass the room test.
  if (sb->aclSize > UINT32_MAX || outLen < len) return RC_INVALID_PARM;
  // The order of this array is the stored layout. psStructAcl_BufferToStruct reads the same order
  // by index, so a change here must be made there too.
  const uint64_t fields[9] = {len, sb->osId, sb->osVersion, sb->fsType, sb->reserved1,
                              sb->aclType, sb->reserved2, sb->reserved3, sb->aclSize};
  for (int i = 0; i < 9; ++i) uint64ToBuffer(fields[i], out + 8 * i);
  if (sb->aclSize) memcpy(out + ACL_SUBBLOCK_HDR_LEN, sb->data, sb->aclSize);
  // Zeroing the padding makes equal sub-blocks give equal bytes. With 60 bytes of data this clears
  // 4, with 64 none.
  memset(out + ACL_SUBBLOCK_HDR_LEN + sb->aclSize, 0, len - ACL_SUBBLOCK_HDR_LEN - sb->aclSize);
  return 0;
}

// Reads one sub-block from the start of in; inLen may reach past it into the following ones.
// sb->data ends up pointing into in, so the result is usable no longer than that buffer and must
// not be written through. On failure sb is left untouched.
int psStructAcl_BufferToStruct(const unsigned char* in, uint64_t inLen,
                               structuredAclSubblock_t* sb) {
  if (!in || !sb || inLen < ACL_SUBBLOCK_HDR_LEN) return RC_INVALID_PARM;
  uint64_t f[9];
  for (int i = 0; i < 9; ++i) f[i] = bufferToUint64(in + 8 * i);
  // The sub-block must lie within the bytes there and hold its data.
  if (f[0] < ACL_SUBBLOCK_HDR_LEN || f[0] > inLen) return RC_INVALID_PARM;
  // The subtraction cannot wrap because the length was checked against the header size just
  // before. A sub-block with 64 bytes behind its header may claim 60 bytes of data but not 65.
  if (f[8] > f[0] - ACL_SUBBLOCK_HDR_LEN) return RC_INVALID_PARM;
  sb->length = f[0];
  sb->osId = f[1];
  sb->osVersion = f[2];
  sb->fsType = f[3];
  sb->reserved1 = f[4];
  sb->aclType = f[5];
  sb->reserved2 = f[6];
  sb->reserved3 = f[7];
  sb->aclSize = f[8];
  sb->data = const_cast<unsigned char*>(in + ACL_SUBBLOCK_HDR_LEN);
  return 0;
}

// The buffer header is three 8-byte numbers: version, total size including this header, and number
// of sub-blocks.
static void putHeader(unsigned char* out, uint64_t total, uint64_t count) {
  uint64ToBuffer(ACL_BUF_VERSION, out);
  uint64ToBuffer(total, out + 8);
  uint64ToBuffer(count, out + 16);
}

// Builds a complete buffer around one sub-block. On success the caller owns *out; on failure after
// the parameter check *out is null and *outLen 0, so there is nothing to release.
int psStructAcl_SingleSubblockToBuffer(const structuredAclSubblock_t* sb, unsigned char** out,
                                       uint64_t* outLen) {
  if (!sb || !out || !outLen) return RC_INVALID_PARM;
  *out = nullptr;
  *outLen = 0;
  // Must come before the size is computed, since rounding up a huge aclSize could wrap and lead to
  // an allocation that is too small.
  if (sb->aclSize > UINT32_MAX) return RC_INVALID_PARM;
  uint64_t total = psStructAcl_SimpleLenght(sb->aclSize);
  unsigned char* buf = static_cast<unsigned char*>(ZORMALLOC(total));
  if (!buf) {
    TRACE_VA(TR_ACL, trSrcFile, __LINE__, "psStructAcl_SingleSubblockToBuffer: no memory!\n");
    return RC_NO_MEMORY;
  }
  putHeader(buf, total, 1);
  int rc = psStructAcl_StructToBuffer(sb, buf + ACL_BUF_HDR_LEN, total - ACL_BUF_HDR_LEN);
  if (rc != 0) {
    ZORFREE(buf);
    return rc;
  }
  *out = buf;
  *outLen = total;
  return 0;
}

// Goes through the list twice, first to add up the size and then to write, so the list must not
// change in between. The list and its items stay with the caller. An empty list gives a buffer
// that is just a header with count 0.
int psStructAcl_SubblockListToBuffer(LinkedList_t* list, unsigned char** out, uint64_t* outLen) {
  if (!list || !out || !outLen) return RC_INVALID_PARM;
  *out = nullptr;
  *outLen = 0;
  uint64_t total = ACL_BUF_HDR_LEN, count = 0;
  for (llNode_t* n = list->llGetNextItem(list, nullptr); n; n = list->llGetNextItem(list, n)) {
    auto* sb = static_cast<structuredAclSubblock_t*>(list->llGetData(list, n));
    // The size limit is tested before the size goes into total, which keeps the rounding from
    // wrapping.
    if (!sb || sb->aclSize > UINT32_MAX) return RC_INVALID_PARM;
    total += ACL_SUBBLOCK_HDR_LEN + AlignTo8Bytes(sb->aclSize);
    ++count;
  }
  unsigned char* buf = static_cast<unsigned char*>(ZORMALLOC(total));
  if (!buf) {
    TRACE_VA(TR_ACL, trSrcFile, __LINE__, "psStructAcl_SubblockListToBuffer: no memory!\n");
    return RC_NO_MEMORY;
  }
  putHeader(buf, total, count);
  uint64_t off = ACL_BUF_HDR_LEN;
  for (llNode_t* n = list->llGetNextItem(list, nullptr); n; n = list->llGetNextItem(list, n)) {
    auto* sb = static_cast<structuredAclSubblock_t*>(list->llGetData(list, n));
    int rc = psStructAcl_StructToBuffer(sb, buf + off, total - off);
    if (rc != 0) {
      ZORFREE(buf);
      return rc;
    }
    // Advances by the amount the first pass counted for this item and StructToBuffer wrote, so off
    // ends exactly at total.
    off += ACL_SUBBLOCK_HDR_LEN + AlignTo8Bytes(sb->aclSize);
  }
  *out = buf;
  *outLen = total;
  return 0;
}

// Turns a buffer back into a list of sub-blocks that no longer depends on buf. Bounds come from
// len and not from the total stored in the header. A count of 0 gives an empty list, not an error,
// and on failure *out stays null.
int psStructAcl_BufferToSubblockList(const unsigned char* buf, uint64_t len, LinkedList_t** out) {
  if (!out) return RC_INVALID_PARM;
  *out = nullptr;
  if (!buf || len < ACL_BUF_HDR_LEN) return RC_INVALID_PARM;
  // The count is tested by dividing the room left, because multiplying an arbitrary 64-bit count
  // by the header size could overflow. With room for 144 bytes after the buffer header, 2
  // sub-blocks pass and 3 are refused.
  uint64_t count = bufferToUint64(buf + 16);
  // Every sub-block takes at least its 72-byte header.
  if (count > (len - ACL_BUF_HDR_LEN) / ACL_SUBBLOCK_HDR_LEN) {
    TRACE_VA(TR_ACL, trSrcFile, __LINE__,
             "psStructAcl_BufferToSubblockList: %llu sub-blocks do not fit in %llu bytes\n",
             (unsigned long long)count, (unsigned long long)len);
    return RC_INVALID_PARM;
  }
  LinkedList_t* list = new_LinkedList(StandardFreeDestructor, 0);
  if (!list) {
    TRACE_VA(TR_ACL, trSrcFile, __LINE__, "psStructAcl_BufferToSubblockList: no memory!\n");
    return RC_NO_MEMORY;
  }
  uint64_t off = ACL_BUF_HDR_LEN;
  for (uint64_t i = 0; i < count; ++i) {
    structuredAclSubblock_t sb;
    // Passing len - off limits each sub-block to the bytes that are left, so a sub-block cannot
    // claim data beyond the end of the buffer.
    int rc = psStructAcl_BufferToStruct(buf + off, len - off, &sb);
    if (rc != 0) {
      TRACE_VA(TR_ACL, trSrcFile, __LINE__,
               "psStructAcl_BufferToSubblockList: sub-block %llu at offset %llu is malformed\n",
               (unsigned long long)i, (unsigned long long)off);
      delete_LinkedList(list);
      return rc;
    }
    // The item holds its own copy of the data right after the fields.
    auto* item = static_cast<structuredAclSubblock_t*>(ZORMALLOC(sizeof sb + sb.aclSize));
    if (!item) {
      TRACE_VA(TR_ACL, trSrcFile, __LINE__, "psStructAcl_BufferToSubblockList: no memory!\n");
      delete_LinkedList(list);
      return RC_NO_MEMORY;
    }
    *item = sb;
    // The copied fields still point into the caller's buffer, so data is turned to the item's own
    // bytes. Fields and data share one allocation and are released together.
    item->data = reinterpret_cast<unsigned char*>(item) + sizeof sb;
    if (sb.aclSize) memcpy(item->data, sb.data, sb.aclSize);
    // An item that could not be inserted does not belong to the list yet, so it has to be freed
    // separately from it.
    if (!list->llInsertAtBottom(list, item)) {
      ZORFREE(item);
      delete_LinkedList(list);
      TRACE_VA(TR_ACL, trSrcFile, __LINE__, "psStructAcl_BufferToSubblockList: no memory!\n");
      return RC_NO_MEMORY;
    }
    // The stored length was checked to be at least a header and at most the bytes left, so off
    // always moves forward and never passes len.
    off += sb.length;
  }
  *out = list;
  return 0;
}

// ---- Type of ACL -----------------------------------------------------------

int psDetermineFsBasicType(fileSpec_t* fspec, uint32_t* type) {
  if (!fspec) {
    if (type) *type = FS_BASIC_UNKNOWN;
    return RC_INVALID_PARM;
  }
  // A type from fioCorrEntryType comes first, then the one kept in the file specification; the
  // file system is asked just when both are unknown. The answer is not stored back into fspec.
  const uint32_t corrType = fioCorrEntryType(fspec);
  uint32_t t = corrType != FS_BASIC_UNKNOWN ? corrType : fspec->fsBasicType;
  if (t == FS_BASIC_UNKNOWN) {
    fioStatFSInfo info;
    memset(&info, 0, sizeof info);
    int rc = fioStatFS(fspec, &info);
    if (rc != 0) {
      *type = FS_BASIC_UNKNOWN;
      return rc;
    }
    t = info.basicType;
  }
  *type = t;
  return 0;
}

// Everything except ZFS, an unknown type included, is treated as having POSIX ACLs. The entry size
// is the same for both kinds, and either output may be null.
void psGetACLTypeAndSize(uint32_t fsBasicType, uint32_t* aclType, uint32_t* entrySize) {
  if (aclType) *aclType = fsBasicType == FS_BASIC_ZFS ? ACL_TYPE_NFSV4 : ACL_TYPE_POSIX;
  if (entrySize) *entrySize = ACL_ENTRY_LEN;
}

uint32_t psGetACLStructSize() { return ACL_ENTRY_LEN; }

// ---- Reading ----------------------------------------------------------------

namespace {

// A known type is taken as given and saves the file system query. A failed query yields unknown,
// which psGetACLTypeAndSize then maps to POSIX.
uint32_t pathBasicType(const char* path, uint32_t given) {
  if (given != FS_BASIC_UNKNOWN) return given;
  fioStatFSInfo info;
  memset(&info, 0, sizeof info);
  if (GetFSInfo(path, &info) != 0) return FS_BASIC_UNKNOWN;
  return info.basicType;
}

// Errors taken to mean that the file system has no such ACLs, as opposed to a failure to reach
// them. Callers turn these into success without an ACL.
bool unsupportedErrno(int e) { return e == ENOTSUP || e == EOPNOTSUPP || e == ENOSYS || e == EINVAL; }

// Entry count of path's ACL (cmd GETACLCNT or ACE_GETACLCNT); -1 and errno.
int countEntries(const char* path, int fd, uint32_t aclType) {
  if (aclType == ACL_TYPE_NFSV4) {
    psAclFn_t fn;
    if (psGetACLFunctionPointer(&fn) != 0) {
      // Callers look at errno after -1 just as for a failed system call, so it has to be set by
      // hand here.
      errno = ENOSYS;
      return -1;
    }
    return fn(path, ACE_GETACLCNT, 0, nullptr);
  }
  return fd >= 0 ? facl(fd, GETACLCNT, 0, nullptr) : acl(path, GETACLCNT, 0, nullptr);
}

// Reads up to max entries into area and returns how many there are, or -1 with errno. The NFSv4
// function takes a path, so fd is ignored for that type; POSIX ACLs are read over fd if it is 0 or
// higher.
int readEntries(const char* path, int fd, uint32_t aclType, int max, void* area) {
  if (aclType == ACL_TYPE_NFSV4) {
    psAclFn_t fn;
    if (psGetACLFunctionPointer(&fn) != 0) {
      errno = ENOSYS;
      return -1;
    }
    return fn(path, ACE_GETACL, max, area);
  }
  return fd >= 0 ? facl(fd, GETACL, max, area) : acl(path, GETACL, max, area);
}

// The permission takes bytes 8 and 9 of each 12-byte entry and leaves 10 and 11 unused; for the
// second entry those are bytes 22 and 23. Stray values there would change the checksum and the
// saved bytes of an otherwise unchanged ACL.
void clearPadding(void* area, int n) {
  static_assert(sizeof(aclent_t) == 12 && offsetof(aclent_t, a_perm) == 8, "POSIX entry layout");
  auto* p = static_cast<unsigned char*>(area);
  for (int i = 0; i < n; ++i) {
    p[12 * i + 10] = 0;
    p[12 * i + 11] = 0;
  }
}

// A POSIX object reports its base entries even without an ACL, and these say no more than the mode
// bits, so the count must exceed them. For NFSv4 one entry is enough.
bool aclExists(uint32_t aclType, int n) {
  return aclType == ACL_TYPE_NFSV4 ? n > 0 : n > static_cast<int>(ACL_POSIX_BASE_ENTRIES);
}

// For a user other than root, denied access counts as no ACL and does not fail the object. Root
// still gets the error, as do all callers for other codes.
int remapForUser(int rc, const char* who) {
  if (rc == RC_ACCESS_DENIED && geteuid() != 0) {
    TRACE_VA(TR_ACL, trSrcFile, __LINE__, "%s: rc(%d) remapped to rc(%d)\n", who, rc, 0);
    return 0;
  }
  return rc;
}

}  // namespace

// With no directory descriptor and no entry name, all lookups go through the full path.
int psStructACLGetAttribPath(const char* path, uint32_t fsBasicType, Attrib* attrib) {
  return psStructACLGetAttribAt(-1, nullptr, path, fsBasicType, attrib);
}

// Puts size and checksum of the ACL into attrib by counting the entries, reading them and summing
// them. Return code 0 with aclSize 0 covers no ACL, an unsupported one and a skipped one alike.
// attrib->type and dep.mode must be filled in beforehand, since they decide whether the object is
// looked at. noXattrs may be null and is never set to false here, so the caller has to initialize
// it.
int psStructACLGetAttribAt(int dirFd, const char* atName, const char* path, uint32_t fsBasicType, Attrib* attrib,
                           bool* noXattrs) {
  if (!path || !attrib) return RC_INVALID_PARM;
  // Cleared before the first early return, so later exits without an ACL leave no values from an
  // earlier object.
  attrib->dep.aclSize = 0;
  attrib->dep.aclCheckSum = 0;
  if (fioGetAttribOptions().skipAcl) {
    TRACE_VA(TR_ACL, trSrcFile, __LINE__, "StructACLGetAttrib: skipACL is set, skipping ACL CRC\n");
    return 0;
  }
  uint16_t kind = attrib->type & ATTR_KIND_MASK;
  // A FIFO keeps its ACL as a file does (one made in a folder with default entries
  // inherits them); devices and links have none of their own.  Its ACL is read by name,
  // never through an open that would wait for a writer.
  const bool fifo = kind == ATTR_KIND_SPECIAL && S_ISFIFO(attrib->dep.mode);
  if ((kind != ATTR_KIND_FILE && kind != ATTR_KIND_DIR && !fifo) ||
      (attrib->type & ATTR_PLACE_MASK) == ATTR_PLACE_SYMLINK)
    return 0;

  uint32_t aclType;
  psGetACLTypeAndSize(pathBasicType(path, fsBasicType), &aclType, nullptr);
  if (aclType == ACL_TYPE_NFSV4) {
    psAclFn_t fn;
    int rc = psGetACLFunctionPointer(&fn);
    if (rc != 0) return rc;
    if (TEST_SKIPTRIVIALZFSNFSV4ACLS.on) {
      psAclTrivialFn_t triv;
      rc = psGetACLTrivialFctPointer(&triv);
      if (rc != 0) return rc;
      int t = triv(path);
      if (t == 1) {
        TRACE_VA(TR_ACL, trSrcFile, __LINE__, "psStructACLGetAttrib: skipping trivial acls for '%s'.\n", path);
        return 0;
      }
      if (t < 0) return -1;
    }
  }
  // POSIX ACLs beyond the base entries are kept as extended attributes: an object with
  // none has only the base entries, which is what the count would answer.
  if (noXattrs && aclType == ACL_TYPE_POSIX && psHasAnyXattr(dirFd, atName, path) == 0) {
    *noXattrs = true;
    return 0;
  }
  const char* op = aclType == ACL_TYPE_NFSV4 ? "acl(ACE_GETACL)" : "acl(GETACL)";
  // With an entry name the POSIX count is taken relative to dirFd; the NFSv4 count, and the
  // reading of entries further down, use the full path.
  int n = atName && aclType == ACL_TYPE_POSIX ? aclat(dirFd, atName, GETACLCNT, 0, nullptr)
                                              : countEntries(path, -1, aclType);
  if (n < 0) {
    // errno is saved first because the trace call may change it.
    int e = errno;
    if (unsupportedErrno(e)) {
      TRACE_VA(TR_ACL, trSrcFile, __LINE__, "Cannot get acl, errno = %d. Skipping acl\n", e);
      return 0;
    }
    return remapForUser(TransErrno(e, op), "StructACLGetAttrib");
  }
  if (!aclExists(aclType, n)) return 0;
  void* area = ZORCALLOC(static_cast<size_t>(n), ACL_ENTRY_LEN);
  if (!area) return RC_NO_MEMORY;
  int got = readEntries(path, -1, aclType, n, area);
  // A read can still fail after a successful count. EINVAL is again taken as no ACL, while other
  // errors go through TransErrno; area is freed either way.
  if (got < 0) {
    int e = errno;
    ZORFREE(area);
    if (e == EINVAL) {
      TRACE_VA(TR_ACL, trSrcFile, __LINE__, "Cannot get acl, errno = %d. Skipping acl\n", e);
      return 0;
    }
    return remapForUser(TransErrno(e, op), "StructACLGetAttrib");
  }
  // The ACL may have changed between count and read, so the number really read is tested again and
  // used for the sums.
  if (aclExists(aclType, got)) {
    if (aclType == ACL_TYPE_POSIX) clearPadding(area, got);
    uint32_t crc = 0;
    // The checksum covers the bare entries, while the size below is that of the wrapped form
    // psStructACLReadBuffer produces. Five 12-byte entries are summed over 60 bytes but counted as
    // 64 plus both headers.
    CheckSumBuff(area, static_cast<uint32_t>(got) * ACL_ENTRY_LEN, &crc, 0);
    attrib->dep.aclCheckSum = crc;
    attrib->dep.aclSize =
        static_cast<uint32_t>(psStructAcl_SimpleLenght(static_cast<uint64_t>(got) * ACL_ENTRY_LEN));
  }
  ZORFREE(area);
  return 0;
}

int StructACLGetAttrib(fileSpec_t* fspec, Attrib* attrib) {
  if (!fspec || !attrib) return RC_INVALID_PARM;
  uint32_t type = FS_BASIC_UNKNOWN;
  // A failure here is not fatal: with an unknown type psStructACLGetAttribAt asks the file system
  // again by name.
  if (psDetermineFsBasicType(fspec, &type) != 0) type = FS_BASIC_UNKNOWN;
  const char* name = fmGetFullName(fspec);
  if (!name) return RC_NO_MEMORY;
  return psStructACLGetAttribPath(name, type, attrib);
}

// The plain counterpart of psStructACLGetAttribAt, for POSIX entries without headers. It adds the
// raw size to aclSize and replaces aclCheckSum; where there is no ACL both keep their values, so
// the caller must have set them.
int psGetACLAttrib(const char* path, Attrib* attrib) {
  if (!path || !attrib) return RC_INVALID_PARM;
  int n = acl(path, GETACLCNT, 0, nullptr);
  if (n < 0) {
    int e = errno;
    if (unsupportedErrno(e)) return 0;
    return TransErrno(e, "acl(GETACL)");
  }
  if (n <= static_cast<int>(ACL_POSIX_BASE_ENTRIES)) return 0;
  void* area = ZORCALLOC(static_cast<size_t>(n), ACL_ENTRY_LEN);
  if (!area) return RC_NO_MEMORY;
  int got = acl(path, GETACL, n, area);
  if (got < 0) {
    int e = errno;
    ZORFREE(area);
    return TransErrno(e, "acl(GETACL)");
  }
  if (got > static_cast<int>(ACL_POSIX_BASE_ENTRIES)) {
    clearPadding(area, got);
    uint32_t crc = 0;
    CheckSumBuff(area, static_cast<uint32_t>(got) * ACL_ENTRY_LEN, &crc, 0);
    attrib->dep.aclSize += static_cast<uint32_t>(got) * ACL_ENTRY_LEN;
    attrib->dep.aclCheckSum = crc;
  }
  ZORFREE(area);
  return 0;
}

// Gives the same leniency as remapForUser: a user other than root gets success where access to the
// ACL is denied.
int fioGetACL_Attrib(fileSpec_t* fspec, Attrib* attrib) {
  if (!fspec || !attrib) return RC_INVALID_PARM;
  const char* name = fmGetFullName(fspec);
  if (!name) return RC_NO_MEMORY;
  int rc = psGetACLAttrib(name, attrib);
  if (rc == RC_ACCESS_DENIED && geteuid() != 0) {
    TRACE_VA(TR_ACL, trSrcFile, __LINE__, "fioGetACL_Attrib: rc(%d) remapped to rc(%d)\n", rc, 0);
    rc = 0;
  }
  return rc;
}

// Reads the ACL and writes it to buf as a buffer with one sub-block, over fd for POSIX if one is
// given. Return code 0 with *outLen 0 means there is no ACL beyond the base entries. corrFsType is
// merely recorded in the sub-block and does not influence how the entries are read.
int psStructACLReadBuffer(const char* path, int fd, uint32_t fsBasicType, uint64_t corrFsType,
                          unsigned char* buf, uint32_t bufLen, uint32_t* outLen) {
  if (!path || !buf || !outLen) return RC_INVALID_PARM;
  *outLen = 0;
  uint32_t aclType;
  psGetACLTypeAndSize(pathBasicType(path, fsBasicType), &aclType, nullptr);
  // The wrapped form must fit where the entries were read.
  const uint32_t wrap = ACL_BUF_HDR_LEN + ACL_SUBBLOCK_HDR_LEN;
  if (bufLen < wrap + ACL_ENTRY_LEN) return RC_INVALID_PARM;
  // Dividing alone ignores the padding. With 60 bytes behind the headers 5 entries seem to fit,
  // but they are padded to 64, so the loop goes down to 4 entries with 48 bytes.
  uint32_t fit = (bufLen - wrap) / ACL_ENTRY_LEN;
  while (fit > 0 && wrap + AlignTo8Bytes(static_cast<uint64_t>(fit) * ACL_ENTRY_LEN) > bufLen) --fit;
  int max = static_cast<int>(std::min<uint32_t>(fit, ACL_MAX_READ_ENTRIES));
  void* area = ZORCALLOC(static_cast<size_t>(max), ACL_ENTRY_LEN);
  if (!area) return RC_NO_MEMORY;
  int n = readEntries(path, aclType == ACL_TYPE_NFSV4 ? -1 : fd, aclType, max, area);
  if (n < 0) {
    int e = errno;
    ZORFREE(area);
    return TransErrno(e, aclType == ACL_TYPE_NFSV4 ? "acl(ACE_GETACL)" : "acl(GETACL)");
  }
  int rc = 0;
  if (aclExists(aclType, n)) {
    if (aclType == ACL_TYPE_POSIX) clearPadding(area, n);
    structuredAclSubblock_t sb;
    // The sub-block points at area, so area may be freed only after StructToBuffer has copied it.
    makeAclStruct(&sb, aclType, corrFsType, area, static_cast<uint64_t>(n) * ACL_ENTRY_LEN);
    uint64_t total = psStructAcl_SimpleLenght(sb.aclSize);
    putHeader(buf, total, 1);
    rc = psStructAcl_StructToBuffer(&sb, buf + ACL_BUF_HDR_LEN, bufLen - ACL_BUF_HDR_LEN);
    if (rc == 0) *outLen = static_cast<uint32_t>(total);
  }
  ZORFREE(area);
  return rc;
}

// Reads POSIX entries without any header, as psACLWrite takes them. Since max is derived from
// bufLen, the copy into buf fits. *outLen stays 0 if there are just base entries.
int psACLReadEntries(const char* path, int fd, unsigned char* buf, uint32_t bufLen,
                     uint32_t* outLen) {
  if (!path || !buf || !outLen) return RC_INVALID_PARM;
  *outLen = 0;
  int max = static_cast<int>(std::min<uint32_t>(bufLen / ACL_ENTRY_LEN, ACL_MAX_READ_ENTRIES));
  if (max == 0) return RC_INVALID_PARM;
  void* area = ZORCALLOC(static_cast<size_t>(max), ACL_ENTRY_LEN);
  if (!area) return RC_NO_MEMORY;
  int n = fd >= 0 ? facl(fd, GETACL, max, area) : acl(path, GETACL, max, area);
  if (n < 0) {
    int e = errno;
    ZORFREE(area);
    return TransErrno(e, "acl(GETACL)");
  }
  if (n > static_cast<int>(ACL_POSIX_BASE_ENTRIES)) {
    clearPadding(area, n);
    memcpy(buf, area, static_cast<size_t>(n) * ACL_ENTRY_LEN);
    *outLen = static_cast<uint32_t>(n) * ACL_ENTRY_LEN;
  }
  ZORFREE(area);
  return 0;
}

// ---- Restore ----------------------------------------------------------------

namespace {

// One ACL setting call, retried under the owner's identity.
struct SetCall {
  const char* path;
  int fd;            // -1: by path
  uint32_t kind;     // ACL_TYPE_* of the entries
  bool viaLibrary;   // NFSv4 file system: acl_set / facl_set
  bool isDir;
  int count;
  // Borrowed from the caller, who must keep the entries until setWithRetry has returned.
  void* entries;
  // The two function pointers are used by doSet just when viaLibrary is set and may be null
  // otherwise.
  psAclSetFn_t setFn;
  psFaclSetFn_t fsetFn;
};

// Takes an untyped pointer so that psRunAsFsUid can call it under another identity. Returns the
// result of the system or library call, with errno set by it.
int doSet(void* arg) {
  auto* c = static_cast<SetCall*>(arg);
  if (c->viaLibrary) {
    acl_info_t info;
    // An NFSv4 file system is also handed POSIX entries through the library, so the entry kind is
    // named here and not derived from the file system.
    info.acl_type = c->kind == ACL_TYPE_NFSV4 ? ACE_T : ACLENT_T;
    info.acl_cnt = c->count;
    info.acl_entry_size = ACL_ENTRY_LEN;
    info.acl_flags = c->isDir ? ACL_IS_DIR : 0;
    info.acl_aclp = c->entries;
    return c->fd >= 0 ? c->fsetFn(c->fd, &info) : c->setFn(c->path, &info);
  }
  return c->fd >= 0 ? facl(c->fd, SETACL, c->count, c->entries)
                    : acl(c->path, SETACL, c->count, c->entries);
}

// 0 set; 1 refused by the file system (not restored, success); else an error code.
// With plainEntries only EINVAL is such a refusal, and the caller traces it.
int setWithRetry(SetCall* c, uid_t owner, const char* who, const char* op, bool plainEntries = false) {
  // The first try runs under the current identity, and the switch to the owner is made just when
  // that fails. The result then depends on the errno of the second try alone.
  if (doSet(c) == 0) return 0;
  TRACE_VA(TR_ACL, trSrcFile, __LINE__, "%s: ACL Write %s failed, errno:%d, retrying ....\n", who,
           c->isDir ? "DIR" : "FILE", errno);
  if (psRunAsFsUid(owner, doSet, c) == 0) return 0;
  int e = errno;
  // With plain entries, ENOTSUP or ENOSYS becomes an error code, whereas for structured ones it
  // counts as a refusal and gives 1.
  if (plainEntries) return e == EINVAL ? 1 : TransErrno(e, op);
  if (unsupportedErrno(e)) {
    TRACE_VA(TR_ACL, trSrcFile, __LINE__,
             "%s: tried to write an ACL to a FS  that doesn't support them.\n", who);
    return 1;
  }
  return TransErrno(e, op);
}

// Owner, mode and times, over fd or else by path; a link at the path is changed as
// itself, never the object it points to.
void restoreOwnerModeTimes(const char* path, int fd, const Attrib* a, const char* who) {
  fioApplyResult r;
  (void)fioApplyOwnerModeTimes(fd, AT_FDCWD, path, a, FIO_APPLY_OWNER | FIO_APPLY_MODE | FIO_APPLY_TIMES, false, &r);
  // Failures are traced and go no further, so the ACL is still attempted when owner, mode or times
  // could not be set.
  if (r.chownErr != 0)
    TRACE_VA(TR_ACL, trSrcFile, __LINE__, "%s: chown failed with errno %d. This should never happen.\n", who,
             r.chownErr);
  if (r.chmodErr != 0) TRACE_VA(TR_ACL, trSrcFile, __LINE__, "%s: chmod failed with errno %d\n", who, r.chmodErr);
  if (r.utimeErr != 0) TRACE_VA(TR_ACL, trSrcFile, __LINE__, "%s: utime failed with errno %d\n", who, r.utimeErr);
}

// Directories and special files are set by path even when a descriptor is open, and so is
// everything without an attribute record. For other kinds fd is used if it is valid.
bool setsByPath(const Attrib* a, int fd) {
  if (fd < 0 || !a) return true;
  uint16_t kind = a->type & ATTR_KIND_MASK;
  return kind == ATTR_KIND_DIR || kind == ATTR_KIND_SPECIAL;
}

// The record decides if there is one. Otherwise lstat looks at the object itself, so a link to a
// directory is no directory; a failed lstat also gives false.
bool isDirRecord(const char* path, const Attrib* a) {
  if (a) return (a->type & ATTR_KIND_MASK) == ATTR_KIND_DIR;
  struct stat st;
  return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Restores a structured ACL: owner, mode and times first, then each sub-block in turn. *written
// equal to len means the bytes are dealt with, even if the ACL was dropped; *aclRestored tells the
// two apart. On an error code both stay 0.
int psStructACLWrite(const char* path, int fd, const Attrib* attrib, uint16_t openType,
                     uint32_t fsBasicType, const unsigned char* buf, uint32_t len,
                     uint32_t* written, int* aclRestored) {
  static const char who[] = "psStructACLWrite";
  if (!path || !written || !aclRestored || (len && !buf)) return RC_INVALID_PARM;
  *written = 0;
  *aclRestored = 0;
  // For these open types the data is reported as consumed and the object is not touched at all.
  if (openType == 32 || openType == 256) {
    TRACE_VA(TR_ACL, trSrcFile, __LINE__, "%s: skipping %hu bytes, recall op\n", who,
             static_cast<unsigned short>(len));
    *written = len;
    return 0;
  }
  // Without a record the effective user stands in as owner, both for the permission test and for
  // the retry in setWithRetry.
  uid_t owner = attrib ? attrib->dep.uid : geteuid();
  bool allowed = psIsRootOrOwner(owner);
  // This has to precede the ACL: a chmod on an object with a POSIX ACL changes its mask entry and
  // so would alter what was just restored.
  if (attrib && allowed) restoreOwnerModeTimes(path, fd, attrib, who);
  // Other open types end here, after owner, mode and times have been applied.
  if (openType != 2 && openType != 4) return RC_ACCESS_DENIED;

  uint32_t localType;
  psGetACLTypeAndSize(pathBasicType(path, fsBasicType), &localType, nullptr);
  psAclSetFn_t setFn = nullptr;
  psFaclSetFn_t fsetFn = nullptr;
  // The library setters are needed just for an NFSv4 file system, and fetching them before the
  // buffer is parsed means there is no list to free on failure.
  if (localType == ACL_TYPE_NFSV4) {
    int rc = psGetACLSETFctPointers(&setFn, &fsetFn);
    if (rc != 0) return rc;
  }
  LinkedList_t* list = nullptr;
  int rc = psStructAcl_BufferToSubblockList(buf, len, &list);
  if (rc != 0) return rc;

  bool byPath = setsByPath(attrib, fd);
  bool isDir = isDirRecord(path, attrib);
  for (llNode_t* n = list->llGetNextItem(list, nullptr); n; n = list->llGetNextItem(list, n)) {
    auto* sb = static_cast<structuredAclSubblock_t*>(list->llGetData(list, n));
    // NFSv4 entries cannot be set on a POSIX file system, so the whole buffer is dropped and
    // reported as consumed. The opposite case goes on, since the library call accepts either kind.
    if (sb->aclType != localType && localType == ACL_TYPE_POSIX) {
      TRACE_VA(TR_ACL, trSrcFile, __LINE__, "%s: acl type mismatch, acls are not restored.\n", who);
      TRACE_VA(TR_ACL, trSrcFile, __LINE__,
               "%s: tried to write an ACL to a FS  that doesn't support them.\n", who);
      delete_LinkedList(list);
      *written = len;
      return 0;
    }
    // A sub-block from another system is passed over, and the ones after it still get their turn.
    if (checkAclStruct(sb) != 0) continue;
    // Bytes that do not make a whole entry are ignored: 62 bytes of 12-byte entries count as 5.
    int count = static_cast<int>(sb->aclSize / ACL_ENTRY_LEN);
    if (!allowed || count == 0) continue;
    // The entries belong to the list item, so the list must not be deleted before the call is
    // finished.
    SetCall c{path, byPath ? -1 : fd, static_cast<uint32_t>(sb->aclType),
              localType == ACL_TYPE_NFSV4, isDir, count, sb->data, setFn, fsetFn};
    const char* op = sb->aclType == ACL_TYPE_NFSV4 ? "acl(ACE_SETACL)" : "acl(SETACL)";
    int src = setWithRetry(&c, owner, who, op);
    // A refusal by the file system ends the loop with success; the remaining sub-blocks are not
    // tried.
    if (src == 1) {
      delete_LinkedList(list);
      *written = len;
      return 0;
    }
    if (src != 0) {
      delete_LinkedList(list);
      return src;
    }
  }
  delete_LinkedList(list);
  *aclRestored = 1;
  *written = len;
  return 0;
}

// Restores plain POSIX entries without headers, with the same order of steps and the same meaning
// of *written and *aclRestored as psStructACLWrite.
int psACLWrite(const char* path, int fd, const Attrib* attrib, uint16_t openType,
               const unsigned char* buf, uint32_t len, uint32_t* written, int* aclRestored) {
  static const char who[] = "ACLWrite";
  if (!path || !written || !aclRestored || (len && !buf)) return RC_INVALID_PARM;
  *written = 0;
  *aclRestored = 0;
  if (openType == 32 || openType == 256) {
    TRACE_VA(TR_ACL, trSrcFile, __LINE__, "%s: skipping %hu bytes, recall op\n", who,
             static_cast<unsigned short>(len));
    *written = len;
    return 0;
  }
  uid_t owner = attrib ? attrib->dep.uid : geteuid();
  bool allowed = psIsRootOrOwner(owner);
  if (attrib && allowed) restoreOwnerModeTimes(path, fd, attrib, who);
  if (openType != 2 && openType != 4) return RC_ACCESS_DENIED;
  // Whole entries only: a remainder is no entry.
  const uint32_t count = len / ACL_ENTRY_LEN;
  // Without the right to set the ACL, or without a whole entry, the bytes count as consumed while
  // *aclRestored stays 0.
  if (!allowed || count == 0) {
    *written = len;
    return 0;
  }
  // Aligned copy of the entries.
  void* area = ZORMALLOC(count * ACL_ENTRY_LEN);
  if (!area) return RC_NO_MEMORY;
  memcpy(area, buf, count * ACL_ENTRY_LEN);
  // viaLibrary is false, so doSet goes straight to acl or facl and never touches the null function
  // pointers.
  SetCall c{path, setsByPath(attrib, fd) ? -1 : fd, ACL_TYPE_POSIX, false,
            isDirRecord(path, attrib), static_cast<int>(count), area, nullptr, nullptr};
  int src = setWithRetry(&c, owner, who, "acl(SETACL)", true);
  // Freed before the result is examined, since both tries are over and all the exits below would
  // otherwise need to do it.
  ZORFREE(area);
  if (src == 1) {
    TRACE_VA(TR_ACL, trSrcFile, __LINE__, "ACLWrite: Tried to write an ACL to a FS that doesn't support them\n");
    *written = len;
    return 0;
  }
  if (src != 0) return src;
  *aclRestored = 1;
  *written = len;
  return 0;
}
