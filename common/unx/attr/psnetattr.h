// Network form of the platform attributes (AttribDep), and owner and group
// names for display.
//
// Block version 8, 114 bytes, big-endian:
//   0 dep version | 1 inode | 5 mode | 9 uid | 13 gid | 17 mtime | 21 ctime |
//   25 ACL size | 29 atime | 33 allocated KB | 37 28 platform bytes |
//   65 ACL checksum | 69 dev major | 73 dev minor | 77 tag byte | 78 tag word 1 |
//   80 tag word 2 | 82 0 | 86 0 | 90 xattr size | 98 xattr checksum |
//   102 64-bit platform word | 110 32-bit platform word
// (times and the allocated size keep their low 32 bits).  Dep versions 201 and
// 202 travel as the 28-byte local-backup block.
#pragma once

#include <cstdint>

#include "common/ut/date.h"

struct Attrib;
struct AttribDep;

constexpr int PS_ATTRDEP_NET_LEN = 114;
constexpr int PS_ATTRDEP_OLD_LEN = 28;  // block from an older server
constexpr int PS_OBJ_NAME_MAX = 64;     // owner and group names, without the terminator

// Writes the block for dep into out (at least 114 bytes); the length written.
int transCliAttribDep(unsigned char* out, const AttribDep* dep);

// Fills the platform part of attrib from block (blockLen bytes there).  hdr is
// the network common header (at least 8 bytes): its first byte below 5 or its
// eighth byte other than 1 marks the older form.  0, or 109 when the block is
// shorter than its version's fields.
int transSrvAttribDep(const unsigned char* hdr, Attrib* attrib, const unsigned char* block,
                      uint32_t blockLen);

// Converting another client platform's attributes: not supported here (922);
// the platform part is cleared.
int psCrossClientCnvtAttribs(AttribDep* dep, ...);

// Hard-link hashes are not kept here: 0.
int psSetObjHardLinkHash(AttribDep* dep, uint64_t hash);

// Owner, group and ctime of a platform part, for display.
struct psObjInfo_t {
  char owner[PS_OBJ_NAME_MAX + 1];
  char group[PS_OBJ_NAME_MAX + 1];
  nfDate date;
};
int psGetObjAttributes(const AttribDep* dep, psObjInfo_t* info);

// Name of uid / gid into out (PS_OBJ_NAME_MAX + 1 bytes): the database name,
// "root" for uid 0, the number when unknown, and for a name longer than 64
// its first 53 characters, "/" and the number.
void UidToName(uint32_t uid, char* out);
void GidToName(uint32_t gid, char* out);

// The display form of a database name (as UidToName): out PS_OBJ_NAME_MAX + 1 bytes.
void psObjNameForm(const char* name, uint32_t id, char* out);
