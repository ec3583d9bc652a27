// ACL sub-streams: the structured ACL buffer (block 35), the plain ACL
// (block 17), and the ACL size and checksum of the attribute record.
//
// Structured buffer, every integer 64 bits least significant byte first:
//   header   version 1 | total length | sub-block count           (24 bytes)
//   sub-block length | OsId 2 | OsVersion | FsType | 0 | AclType | 0 | 0 |
//             AclSize | entries | zero padding to a multiple of 8  (72 + data)
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ut/base/rc.h"

struct Attrib;
struct fileSpec_t;
struct LinkedList_t;

enum : uint32_t {
  ACL_BUF_VERSION = 1,
  ACL_BUF_HDR_LEN = 24,
  ACL_SUBBLOCK_HDR_LEN = 72,
  ACL_ENTRY_LEN = 12,
  ACL_OSID_THIS = 2,
  ACL_TYPE_POSIX = 0,
  ACL_TYPE_NFSV4 = 1,
  ACL_MAX_READ_ENTRIES = 1024,
  ACL_POSIX_BASE_ENTRIES = 4,
  ACL_HANDLE_MAGIC = 0xACACACACu,
};

// One sub-block in memory: its eight fields and the data.
struct structuredAclSubblock_t {
  uint64_t length;     // 72 + AclSize rounded up to 8
  uint64_t osId;       // 2
  uint64_t osVersion;
  uint64_t fsType;
  uint64_t reserved1;
  uint64_t aclType;    // 0 POSIX draft, 1 NFSv4
  uint64_t reserved2;
  uint64_t reserved3;
  uint64_t aclSize;    // bytes of entries
  void* data;          // the entries (aclSize bytes)
};

// ---- Buffer functions -------------------------------------------------------

uint64_t AlignTo8Bytes(uint64_t n);
// Little-endian 64-bit store and load.
void uint64ToBuffer(uint64_t value, unsigned char* out);
uint64_t bufferToUint64(const unsigned char* in);

// Buffer length for one sub-block of dataLen bytes: round8(dataLen) + 96.
uint64_t psStructAcl_SimpleLenght(uint64_t dataLen);
// Buffer length for several: 24 + sum(round8(len) + 72) over non-zero lengths;
// 0 when all are 0.
uint64_t psStructAcl_MultipleLenght(const uint64_t* lengths, size_t count);

// Fills a sub-block's fields (OsId 2, the system's OsVersion, the rest given).
void makeAclStruct(structuredAclSubblock_t* sb, uint64_t aclType, uint64_t fsType,
                   void* data, uint64_t aclSize);
// 0 for a sub-block of this operating system (OsId 2), else -1.
int checkAclStruct(const structuredAclSubblock_t* sb);

// Packs one sub-block at out (outLen bytes of room): 0, or 109 when it does
// not fit.  The length field is computed from aclSize.
int psStructAcl_StructToBuffer(const structuredAclSubblock_t* sb, unsigned char* out,
                               uint64_t outLen);
// Unpacks the sub-block at in (inLen bytes there); data points into in.
// 0, or 109 when the sub-block's lengths exceed the bytes there.
int psStructAcl_BufferToStruct(const unsigned char* in, uint64_t inLen,
                               structuredAclSubblock_t* sb);

// New buffers from the checked allocator, owned by the caller: 0 or 102/109.
int psStructAcl_SingleSubblockToBuffer(const structuredAclSubblock_t* sb, unsigned char** out,
                                       uint64_t* outLen);
// Items are structuredAclSubblock_t*.
int psStructAcl_SubblockListToBuffer(LinkedList_t* list, unsigned char** out, uint64_t* outLen);
// A new list (items freed with the checked allocator, each holding its data)
// from len bytes: 0, 102, or 109 when the count or a sub-block length exceeds
// the bytes really there.
int psStructAcl_BufferToSubblockList(const unsigned char* buf, uint64_t len, LinkedList_t** out);

// ---- Type of ACL -----------------------------------------------------------

// Correlation type, else fsBasicType, else fioStatFS; 109 and 0xFFFF for null.
int psDetermineFsBasicType(fileSpec_t* fspec, uint32_t* type);
// Basic type 59 -> NFSv4 (1), else POSIX (0); entry size 12.
void psGetACLTypeAndSize(uint32_t fsBasicType, uint32_t* aclType, uint32_t* entrySize);
uint32_t psGetACLStructSize();

// ---- Attribute readers -------------------------------------------------------

// ACL size (structured buffer length) and checksum into the record: 0 or a code.
int StructACLGetAttrib(fileSpec_t* fspec, Attrib* attrib);
// The same for a path on a file system of the given basic type (0xFFFF: ask).
int psStructACLGetAttribPath(const char* path, uint32_t fsBasicType, Attrib* attrib);
// The same for the object path that is also name inside the open directory dirFd: the
// count of its entries is asked relative to the directory (one name look-up).  With
// noXattrs, an object whose POSIX ACL was found to be its base entries because it has no
// extended attributes at all sets *noXattrs (left alone otherwise).
int psStructACLGetAttribAt(int dirFd, const char* name, const char* path, uint32_t fsBasicType, Attrib* attrib,
                           bool* noXattrs = nullptr);
// Plain ACL: adds the entries' length when more than 4, stores their checksum.
int fioGetACL_Attrib(fileSpec_t* fspec, Attrib* attrib);
int psGetACLAttrib(const char* path, Attrib* attrib);

// ---- Reading and writing (object level) --------------------------------------

// Reads the ACL of path (through fd when fd >= 0) as a one-sub-block structured
// buffer into buf (bufLen bytes); *outLen 0 when there is no ACL to carry.
int psStructACLReadBuffer(const char* path, int fd, uint32_t fsBasicType, uint64_t corrFsType,
                          unsigned char* buf, uint32_t bufLen, uint32_t* outLen);
// Plain form: bare entries; *outLen 0 when not more than 4.
int psACLReadEntries(const char* path, int fd, unsigned char* buf, uint32_t bufLen,
                     uint32_t* outLen);

// Restores a structured buffer onto the object (owner, mode and times first
// when allowed).  openType as in the object handle; fd the object's descriptor
// or -1 (directories, special files).  *written gets the bytes taken;
// *aclRestored 1 when the object now carries the restored ACL.
int psStructACLWrite(const char* path, int fd, const Attrib* attrib, uint16_t openType,
                     uint32_t fsBasicType, const unsigned char* buf, uint32_t len,
                     uint32_t* written, int* aclRestored);
// Plain ACL restore of bare entries.
int psACLWrite(const char* path, int fd, const Attrib* attrib, uint16_t openType,
               const unsigned char* buf, uint32_t len, uint32_t* written, int* aclRestored);

// ---- Mechanisms of the block table (structured ACL 35, plain ACL 17) ----------

// What the ACL mechanisms use of an object handle (filled by the object-handle
// layer from its own handle).
struct fioAclObject {
  uint16_t type;          // open type of the object handle
  const char* path;       // full name
  int fd;                 // descriptor, -1 when none (directories, special files)
  const Attrib* attrib;   // record copy, null when none was given
  uint32_t* flags;        // the handle's flags: bit 1 set when an ACL was restored
};

constexpr uint32_t FIO_OBJ_FLAG_ACL_RESTORED = 0x2;

// One ACL handle per open mechanism.
struct aclHandle_t {
  uint32_t magic;         // ACL_HANDLE_MAGIC while valid, all ones after close
  uint32_t seq;           // from the counter shared by both ACL kinds
  uint32_t flags;         // bit 0: the ACL has been read
  uint32_t reserved;
  fioAclObject* obj;
  fileSpec_t* fspec;       // structured ACL only
};

// Read types report the record's ACL size in *size; 0 means no sub-stream and
// no handle.  Other types get a handle at once.  0, 102.
int StructACLOpen(fileSpec_t* fspec, Attrib* attrib, uint16_t type, uint64_t* size,
                  aclHandle_t** handle, fioAclObject* obj);
// First call: the structured buffer into buf, its length in *count; later 0.
int StructACLRead(aclHandle_t* handle, unsigned char* buf, uint32_t len, uint32_t* count);
// The whole structured buffer at once.
int StructACLWrite(aclHandle_t* handle, const unsigned char* buf, uint32_t len, uint32_t* count);
int StructACLClose(aclHandle_t* handle);

int ACLOpen(fileSpec_t* fspec, Attrib* attrib, uint16_t type, uint64_t* size, aclHandle_t** handle,
            fioAclObject* obj);
int ACLRead(aclHandle_t* handle, unsigned char* buf, uint32_t len, uint32_t* count);
int ACLWrite(aclHandle_t* handle, const unsigned char* buf, uint32_t len, uint32_t* count);
int ACLClose(aclHandle_t* handle);

// Trace only; 0.
int psACLOpen();
int psACLClose();
int psStructACLOpen();
int psStructACLClose();
