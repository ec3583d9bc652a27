// The object-information block a stored object carries in its insert verb: the
// attribute header, the platform's dependent attributes and, for a file space that
// is not case-sensitive, the case map of its names.  common/cu/cuattr.cpp reads
// exactly what is written here (NetToAttrib, CnvtName).
//
// Times, ids and the inode travel as their low 32 bits (the wire has no room for
// more).  Whoever compares a local record with a stored one compares the wire form
// of both (attrNet32), so a time before 1970 or after 2106, or an inode above 2^32,
// reads back equal and the object stays unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/cu/curesp.h"
#include "common/fio/attrib.h"

enum : unsigned {
  NA_MAJOR_THIS = 11,          // header version written
  NA_MINOR_THIS = 9,
  NA_DEP_LEN_THIS = 114,       // platform part written
  NA_OBJINFO_FIXED = 136,      // header and platform part
  NA_CASEMAP_LONG_NAME = 1024, // a longer name announces its map length in four bytes
  NA_CASEMAP_LONG_MARK = 0xFF,
};
constexpr unsigned char NA_MOD_ATTRONLY = 0x80;

// The value a 64-bit time, id or inode has after a trip through the block.
inline uint32_t attrNet32(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); }

// Clears the 22 bytes at hdr and writes the header of attrib.
void AttribToNet(NetAttribHdr* hdr, const Attrib* attrib);
// Writes the platform part of dep at out (at least 114 bytes); the bytes written.
int AttribDepToNetDep(unsigned char* out, const AttribDep* dep);
// Stores the length of the platform part in the header.
void AttribSetDepAttribSize(NetAttribHdr* hdr, int size);

// Writes the case map of hlMapped and ll (both left as they are) at out, room bytes
// there: the bytes written, or -1 when it does not fit.
int AttribCaseMapToNet(unsigned char* out, size_t room, const char* hlMapped, const char* ll);

// The sending state of a record that a re-read of the attributes would lose.
struct SdAttrSave_t {
  S_mclass* mgmtClass;
  uint32_t mcNum;
  uint32_t cgNum;
  nfDate insDate;
  uint8_t insDateBits;
  uint32_t dataFlags;  // sparse and encrypted only
  uint32_t netFlags;   // key by session, real file space in the name, client dedup
  uint8_t encrAlg;
  uint8_t migrState;
};
void SaveAttrState(SdAttrSave_t* save, const Attrib* attrib);
void RestoreAttrState(Attrib* attrib, const SdAttrSave_t* save);
