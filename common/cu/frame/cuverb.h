// The verb frame: the short and extended headers, the size limits, the CRC verb
// and the variable-field descriptor, with the reading of one verb from a byte
// source that every receive path of the session uses.
#pragma once

#include <cstdint>

#include "common/com/wire/sharedvals.h"
#include "common/com/wire/vbcursor.h"
#include "common/com/wire/verbcodes.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"


// The short header (codes 0 to 255 but 8).
struct VerbHdr {
  unsigned char len[2];
  unsigned char code;
  unsigned char magic;
};
static_assert(sizeof(VerbHdr) == 4);

// The extended header.
struct VerbHdrExt {
  unsigned char zero[2];
  unsigned char mark;  // VB_EXT_MARK
  unsigned char magic;
  unsigned char code[4];
  unsigned char len[4];
};
static_assert(sizeof(VerbHdrExt) == VB_EXT_HDR_LEN);

// The CRC verb that precedes a protected verb.
struct CRCVerb {
  VerbHdrExt hdr;
  unsigned char crcVer;
  unsigned char crcValue[4];
  unsigned char vbFollowing[4];
};
static_assert(sizeof(CRCVerb) == VB_CRC_LEN);

// A variable field: offset from the data area and length in bytes.
struct nfVchar {
  unsigned char offset[2];
  unsigned char length[2];
};
static_assert(sizeof(nfVchar) == 4);

// Writes the header: the short form for codes below 256 but 8, else the extended one.
void SetVerbHdr(unsigned char* verb, unsigned code, unsigned totalLen);
// Writes the extended header whatever the code.
void SetVerbHdrExt(unsigned char* verb, unsigned code, unsigned totalLen);
// Code, total length and header length of a verb whose header is at hand.
inline unsigned GetVerbCode(const unsigned char* verb) {
  return verb[2] == VB_EXT_MARK ? GetFour(verb + 4) : verb[2];
}
inline unsigned GetVerbLen(const unsigned char* verb) {
  return verb[2] == VB_EXT_MARK ? GetFour(verb + 8) : GetTwo(verb);
}
inline unsigned GetVerbHdrLen(const unsigned char* verb) {
  return verb[2] == VB_EXT_MARK ? VB_EXT_HDR_LEN : VB_SHORT_HDR_LEN;
}
// Sets a descriptor.
inline void SetVchar(unsigned char* vchar, unsigned offset, unsigned length) {
  SetTwo(vchar, static_cast<unsigned short>(offset));
  SetTwo(vchar + 2, static_cast<unsigned short>(length));
}

// The fixed fields of a received verb at their offsets, each taken through the bounded
// cursor over the verb's own length.  A field past the end throws 136, as the checked
// field helpers do, for the reader's catch to return.
struct vbFields {
  vbCursor all;
  explicit vbFields(const unsigned char* verb) : all(verb, GetVerbLen(verb)) {}
  // The k bytes at off.
  const unsigned char* at(unsigned off, unsigned k) const {
    const unsigned char* q = nullptr;
    vbCursor c = all.From(off);
    if (!c.Take(k, &q)) throw static_cast<int>(RC_PROTOCOL);
    return q;
  }
  uint8_t u8(unsigned off) const { return at(off, 1)[0]; }
  uint16_t u16(unsigned off) const { return GetTwo(at(off, 2)); }
  uint32_t u32(unsigned off) const { return GetFour(at(off, 4)); }
  uint64_t u64(unsigned off) const { return GetEight(at(off, 8)); }
  // A 64-bit value sent as its high and then its low 32-bit half.
  uint64_t pair(unsigned off) const {
    const unsigned char* q = at(off, 8);
    return (static_cast<uint64_t>(GetFour(q)) << 32) | GetFour(q + 4);
  }
  const unsigned char* vchar(unsigned off) const { return at(off, sizeof(nfVchar)); }
  const unsigned char* date(unsigned off) const { return at(off, 7); }
};

// The vote (byte 4) and reason (byte 5) of a received EndTxn, through the cursor; false,
// and nothing set, when the verb ends before them.
inline bool vbEndTxnFields(const unsigned char* verb, uint8_t* vote, uint8_t* reason) {
  vbCursor c = vbFields(verb).all.From(4);
  uint8_t v = 0, r = 0;
  if (!c.U8(&v) || !c.U8(&r)) return false;
  *vote = v;
  *reason = r;
  return true;
}

// CRC of the protected verb over its total length (from 0, no final exclusive-or).
uint32_t vbCrc(const unsigned char* verb, unsigned length);
// 1 when CRC mode protects a verb of this code: mode 1 the data verbs, mode 2 all.
int vbCrcProtects(unsigned char crcMode, unsigned code);
// Builds the 21-byte CRC verb for the protected verb.
void vbBuildCRCVerb(unsigned char* out, const unsigned char* protectedVerb);

// Largest verb received without (32,768) or with (1,048,576) large buffers.
inline unsigned vbRecvLimit(int largeBuffers) { return largeBuffers ? VB_MAX_LEN_LARGE : VB_MAX_LEN; }

// Checks a received header (4 bytes, or 12 when byte 2 is 8): 0 and the code,
// length and header length, or 136 with *why set.  The length must cover the
// header, stay within the limit (but for PartialObjDataEnh) and within bufSize.
// Inline, so that the stand-in server checks headers with the same code.
inline int vbCheckHeader(const unsigned char* hdr, int largeBuffers, unsigned bufSize, unsigned* code,
                         unsigned* length, const char** why) {
  if (hdr[3] != VB_MAGIC) {
    *why = "sessRecvVerb(): Invalid verb received.\n";
    return RC_PROTOCOL;
  }
  unsigned hdrLen = GetVerbHdrLen(hdr);
  *code = GetVerbCode(hdr);
  *length = GetVerbLen(hdr);
  if (*length < hdrLen) {
    *why = "sessRecvVerb(): Verb shorter than its header.\n";
    return RC_PROTOCOL;
  }
  // PartialObjDataEnh is held only to the buffer it is read into.
  if ((*code != VB_PartialObjDataEnh && *length > vbRecvLimit(largeBuffers)) || *length > bufSize) {
    *why = "sessRecvVerb(): Verb exceeds allowed length.\n";
    return RC_PROTOCOL;
  }
  return 0;
}

// The byte source of a receive: reads exactly length bytes, 0 or the method's code.
typedef int (*vbReadFn)(void* ctx, unsigned char* buffer, unsigned length);

enum : int { VB_MAX_CRC_NESTING = 2 };  // CRC verbs accepted in a row

// The CRC verbs met by one receive.  A CRC verb names the code of the verb after it
// and, in version 0, that verb's CRC; every verb a receive reads goes through
// vbCrcNext in order, whichever byte source it came from.
struct vbCrcState {
  int crcs = 0;          // CRC verbs in a row so far
  bool check = false;    // the next verb is checked against value and following
  uint32_t value = 0;
  unsigned following = 0;
};
// Takes the verb just read (length bytes).  0 with *more false: the verb is the answer;
// 0 with *more true: it was a CRC verb, read the next one.  113 (not the verb announced)
// or 236 (CRC mismatch): the connection stays usable.  136 with *close set: a CRC verb
// shorter than 21 bytes, or more than VB_MAX_CRC_NESTING in a row.  A CRC verb of an
// unknown version clears *crcMode.
int vbCrcNext(vbCrcState* st, const unsigned char* verb, unsigned length, unsigned char* crcMode, bool* more,
              int* close);

struct vbRecvArgs {
  vbReadFn read;
  void* ctx;
  int largeBuffers;
  unsigned char* crcMode;  // cleared by a CRC verb of an unknown version
};

// Reads one verb into buffer (bufSize bytes), handling CRC verbs before it.
// 0; 113 or 236 from the CRC check (the connection stays usable); the read's
// code or 136 for a bad frame, with *closeSession set.
int vbRecvVerb(const vbRecvArgs& args, unsigned char* buffer, unsigned bufSize, int* closeSession);
// The same; *failStage tells which read failed (VB_READ_*), VB_READ_NONE otherwise.
enum : int { VB_READ_NONE = 0, VB_READ_HEADER = 1, VB_READ_EXTENSION = 2, VB_READ_BODY = 3 };
int vbRecvVerb(const vbRecvArgs& args, unsigned char* buffer, unsigned bufSize, int* closeSession, int* failStage);
