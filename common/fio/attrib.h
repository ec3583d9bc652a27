// Local attributes of one file-system object: the common part and the
// platform part (AttribDep).  A record is always cleared to zero before it is
// filled; fields this platform does not fill read 0.  Times are signed
// seconds since 1970.
#pragma once

#include <cstdint>
#include <sys/stat.h>

struct fileSpec_t;
struct S_mclass;  // common/pol/polset.h

// Platform part of the attributes.
struct AttribDep {
  uint8_t depVersion;        // 8 for records made here; 201/202 local-backup block
  uint32_t inode;            // low 32 bits of the inode number
  uint32_t mode;             // full mode word (type and permission bits)
  uint32_t uid;              // owner
  uint32_t gid;              // group
  int64_t mtime;             // modification time
  int64_t ctime;             // status-change time
  uint32_t aclSize;          // length of the structured ACL buffer; 0 for none
  uint32_t aclSize2;         // second ACL word; not filled here
  int64_t atime;             // access time
  uint64_t allocKB;          // allocated size in units of 1024 bytes
  uint64_t platWord64;       // kept for the network form
  uint32_t platWord32;       // kept for the network form
  uint32_t platWord32b;      // kept for the network form
  uint8_t platBytes[28];     // kept for the network form (local-backup block)
  uint32_t aclCheckSum;      // CRC-32 of the ACL entries
  uint32_t devMajor;         // device major of a special file
  uint32_t devMinor;         // device minor of a special file
  uint8_t tagByte;           // file-tag byte, 0 here
  uint16_t tagWord1;         // 0 here
  uint16_t tagWord2;         // 0 here
  uint64_t xattrSize;        // size of the extended attributes; 0 here
  uint32_t xattrCheckSum;    // their checksum; 0 here
};

// Common part followed by the platform part.
struct Attrib {
  uint8_t os;                // record origin; 12 here
  uint8_t fsType;            // file-system basic type code; 41 = TELVAR; 0 unknown
  uint8_t client;            // kind of client; 1
  uint64_t size;             // bytes; 0 for special files; link text length for links
  uint16_t type;             // object type word (ATTR_* below)
  uint32_t rootCmp;          // root-compare word; never set here
  uint32_t status;           // bit 30: old attribute format
  uint32_t dataFlags;        // ATTR_DF_* below
  uint8_t build;             // build stamp; 41 here
  uint8_t mod;               // modification stamp; 0 here
  uint32_t attrOnly;         // 1 for an attribute-only update
  AttribDep dep;
  // Set by the policy binding: the management class (null when none), its number and
  // the number of the copy group used (0 when none).  The binding state and the
  // source of the deciding rule are bits 24-26 and 27-29 of the status word.
  S_mclass* mgmtClass;
  uint32_t mcNum;
  uint32_t cgNum;
};

// Kind, bits 0-2 of the type word.
constexpr uint16_t ATTR_KIND_MASK = 0x0007;
constexpr uint16_t ATTR_KIND_FILE = 1;
constexpr uint16_t ATTR_KIND_DIR = 2;
constexpr uint16_t ATTR_KIND_SPECIAL = 4;   // FIFO, character or block device
constexpr uint16_t ATTR_KIND_OTHER = 6;     // socket and the rest; also after a failed read

// Placement, bits 3-5 of the type word.
constexpr uint16_t ATTR_PLACE_MASK = 0x0038;
constexpr uint16_t ATTR_PLACE_ORDINARY = 0x0008;
constexpr uint16_t ATTR_PLACE_SYMLINK = 0x0010;   // only with kind 1
constexpr uint16_t ATTR_PLACE_MOUNTPT = 0x0018;   // root of a mounted local file system
constexpr uint16_t ATTR_PLACE_REMOTE = 0x0020;    // root of a remote one, or outside every file system

// Other bits of the type word.
constexpr uint16_t ATTR_TYPE_NORMAL = 0x0240;     // 0x40 | 0x200, for kinds 1, 2 and 4
constexpr uint16_t ATTR_TYPE_OTHER = 0x0080;      // other kinds; alone after a failed read
constexpr uint16_t ATTR_TYPE_HARDLINK = 0x0100;
constexpr uint16_t ATTR_TYPE_ACLFAIL = 0x4000;
constexpr uint16_t ATTR_TYPE_ACLFAIL_TELVAR = 0x8000;

// Data flags.
constexpr uint32_t ATTR_DF_COMPRESSED = 0x01;
constexpr uint32_t ATTR_DF_ENCRYPTED = 0x02;
constexpr uint32_t ATTR_DF_SPARSE = 0x04;
constexpr uint32_t ATTR_DF_ENCR_ALG_MASK = 0x18;

// Status word.
constexpr uint32_t ATTR_STATUS_OLDFMT = 0x40000000u;
constexpr uint32_t ATTR_STATUS_BIND_SHIFT = 24;       // binding state, 3 bits
constexpr uint32_t ATTR_STATUS_BIND_MASK = 0x07000000u;
constexpr uint32_t ATTR_STATUS_SRC_SHIFT = 27;        // source of the deciding rule, 3 bits
constexpr uint32_t ATTR_STATUS_SRC_MASK = 0x38000000u;

constexpr uint8_t ATTR_OS_THIS = 12;
constexpr uint8_t ATTR_CLIENT_THIS = 1;
constexpr uint8_t ATTR_BUILD_THIS = 41;
constexpr uint8_t ATTR_DEPVER_THIS = 8;
constexpr uint8_t ATTR_FSTYPE_TELVAR = 41;

// Fills *attrib for the object fspec names; follow 0 reads a link itself,
// 1 follows it.  Returns 0 or a return code (104 missing, 119 name too long,
// 106, 438/439 the ACL could not be read).
int fioGetAttrib(fileSpec_t* fspec, Attrib* attrib, int follow);

// Copies the stat fields into *attrib with the given type word.
void CopyStatToAttrib(Attrib* attrib, const struct stat* st, uint16_t type);

// Kind (1, 2, 4, 6) or 0x10 for a symbolic link, from a mode word.
uint16_t GetFileType(mode_t mode);

// Copies the whole record; 0, or 109 when either pointer is null.
int fioCopyAttrib(Attrib* dest, const Attrib* src);

// Estimate of the bytes the object's backup stream will carry.
uint64_t fioApproxSize(const Attrib* attrib);

// Name space of the record: 2 on this platform.
int fioGetNameSpace(const Attrib* attrib);

// ---- Filling from the file system ---------------------------------------

struct fsMountRec_t;  // common/unx/psmnt.h

// Option values the attribute code reads (SKIPACL, SKIPACLUPDATECHECK,
// UPDATECTIME, the dirsonly flag of the incremental front end); all 0 until
// set by the option layer.
struct fioAttribOptions {
  int skipAcl;
  int skipAclUpdateCheck;
  int updateCtime;
  int dirsOnly;
};
void fioSetAttribOptions(const fioAttribOptions* opts);
fioAttribOptions fioGetAttribOptions();

// What fioGetAttrib takes from the file-name object.
struct fioAttribReq {
  const char* fullName;          // full name of the object
  const char* actualFullName;    // actual full name when a volume alias is in use, else null
  const char* fileName;          // last component with its leading delimiter ("/" for a root)
  const char* fsName;            // file-space name, or null
  uint32_t fsType;               // correlation type, else basic type; 0xFFFF unknown
  const fsMountRec_t* mounts;    // mount records (linked by next), or null
  int selFrontEnd;               // set by the selective, archive and preview front ends
  int snapDiff;                  // snapshot-difference flag
};

// fioGetAttrib on an explicit request.
int fioGetAttribReq(const fioAttribReq* req, Attrib* attrib, int follow);

// Placement bits (ATTR_PLACE_*) of a directory with the given device and inode.
uint16_t fioDirPlacement(const fioAttribReq* req, uint64_t dev, uint64_t ino);
