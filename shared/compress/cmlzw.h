// Streaming LZW compression of object data.  Codes of 9 up to 12 (compressor) or 16
// (expander) bits, clear code 256, packed least significant bit first in groups of
// eight codes; the stream starts with 0xF1 0xD9 and a flags byte (0x40 marks version
// 2, the low five bits the widest code).  Both directions take caller buffers of any
// size and resume at any byte of input or output; all state lives in the object.
#pragma once

#include <cstdint>

enum : int32_t {
  CM_NEED_INPUT = 2,  // all input used: call again with the next input
  CM_OUTPUT_FULL = 3, // take outActSize bytes, call again with a fresh output buffer
  CM_FINISHED = 4,
};

enum : int {
  CM_NO_ERROR = 1,            // OutputCode: code written
  CM_LZW_MAX_CMP_BITS = 12,   // widest compressor code; also the code buffer's size
  CM_LZW_MAX_EXP_BITS = 16,
  CM_MIN_OUTPUT = 13,         // every compressor output buffer holds at least this
};

struct cmCompressState;
struct cmExpandState;

struct cmCompress_t {
  int (*cmInitCompress)(cmCompress_t* obj, uint16_t maxBits);
  // Result 0 while work goes on, 121 when finished, or an error code; status tells
  // what to do next.  No input (null or length 0) ends the stream.
  int (*cmCompressData)(cmCompress_t* obj, const unsigned char* in, uint32_t inLen, unsigned char* out,
                        uint32_t outLen, uint32_t* outActSize, int32_t* status);
  void (*cmEndCompress)(cmCompress_t* obj);
  cmCompressState* priv;
};

struct cmExpand_t {
  int (*cmInitExpand)(cmExpand_t* obj, uint16_t maxBits);
  int (*cmExpandData)(cmExpand_t* obj, const unsigned char* in, uint32_t inLen, unsigned char* out, uint32_t outLen,
                      uint32_t* outActSize, int32_t* status);
  void (*cmEndExpand)(cmExpand_t* obj);
  cmExpandState* priv;
};

// New objects with zero-filled state, not yet initialised; null when out of memory.
cmCompress_t* cmNewCompression();
cmExpand_t* cmNewExpansion();
// End, then free; null is ignored.
void cmDeleteCompression(cmCompress_t* obj);
void cmDeleteExpansion(cmExpand_t* obj);

// The operations behind the members.
int cmInitCompress(cmCompress_t* obj, uint16_t maxBits);
int cmCompressData(cmCompress_t* obj, const unsigned char* in, uint32_t inLen, unsigned char* out, uint32_t outLen,
                   uint32_t* outActSize, int32_t* status);
void cmEndCompress(cmCompress_t* obj);
int cmInitExpand(cmExpand_t* obj, uint16_t maxBits);
int cmExpandData(cmExpand_t* obj, const unsigned char* in, uint32_t inLen, unsigned char* out, uint32_t outLen,
                 uint32_t* outActSize, int32_t* status);
void cmEndExpand(cmExpand_t* obj);

// Constant tables of the stream format.  tabSizeArr holds the compressor's hash table
// sizes (9 to 16 bits) and, in its second half, the group counts per width.
extern const unsigned char magicHeader[2];
extern const uint32_t tabSizeArr[16];
extern const unsigned char rightBitMask[9];
extern const unsigned char leftBitMask[9];
