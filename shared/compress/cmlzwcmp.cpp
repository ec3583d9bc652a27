// LZW compressor.
#include <algorithm>
#include <cstring>

#include "shared/base/hostsvc.h"
#include "shared/compress/cmlzw.h"

const unsigned char magicHeader[2] = {0xF1, 0xD9};
const uint32_t tabSizeArr[16] = {631, 1277, 2503, 5003, 10007, 20011, 40031, 80071,
                                 32,  64,   128,  256,  512,   1024,  2048,  4096};
const unsigned char rightBitMask[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};
const unsigned char leftBitMask[9] = {0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80, 0x00};

struct cmCompressState {
  uint32_t hashTableSize;  // slots, a power of two
  uint32_t numBits;
  uint32_t maxBits;
  uint32_t maxCode;
  uint32_t maxMaxCode;  // 2^maxBits
  uint32_t freeEnt;
  unsigned char* outBuf;
  uint32_t inOffset;
  uint32_t outOffset;
  uint32_t outLen;
  uint8_t bitOffset;
  // Each slot holds the code of a string, or kEmpty; strings[code] is the code's string
  // as (byte << 12) | prefix.  Where a string is placed never changes the codes written.
  uint16_t* hashTable;
  uint32_t* strings;
  uint32_t pending;     // the code buffer holds bytes still to be copied out
  uint32_t compressState;
  uint32_t prefix;
  // A group of eight codes; the tail lets the main loop touch a byte past a group.
  // Between calls and in OutputCode it holds every byte written last at its place.
  unsigned char codeBuf[CM_LZW_MAX_CMP_BITS + 4];
  // The main loop's copy of the group: whole words are stored into it, so bytes past
  // the last code are not kept; codeBuf gets the bytes written before it is read.
  unsigned char work[CM_LZW_MAX_CMP_BITS + 8];
  uint32_t tableSlots;  // slots the table was allocated for
};

namespace {

enum : uint32_t { kClear = 256, kFirst = 257 };
// String codes start at 257, so 0 marks an empty slot.
constexpr uint32_t kEmpty = 0;
// A string's key: its byte above the 12 bits of its prefix.
constexpr uint32_t kCodeBits = 12;
// The hash table has 2^(maxBits + 3) slots, so it is at most an eighth full: a look-up
// rarely meets another string, and its outcome is easy to predict.  A slot holds only
// the code (64 KiB of slots and 16 KiB of strings at 12 bits): the next look-up waits
// for a two-byte load from a smaller table, and the check of the string is beside it.
constexpr uint32_t kHashExtraBits = 3;
// The slot of a string is (prefix << 3) XOR a scatter value of its byte: the codes of one
// byte lie 8 slots apart, and only a shift and an XOR wait for the prefix just found.
struct ByteScatter {
  uint32_t v[256];
  constexpr ByteScatter() : v() {
    for (uint32_t c = 0; c < 256; ++c) v[c] = ((c + 1) * 0x9E3779B1u) >> 16;
  }
};
constexpr ByteScatter kByteHash;
enum : uint32_t { sRun = 0, sStart = 1, sOutFull = 2, sOutFullClear = 3, sOutFullEnd = 4, sNeedInput = 5, sDone = 6 };

// Largest code at width n: 2^n - 1, or 2^maxBits at the widest width.
inline uint32_t codeLimit(const cmCompressState* s, uint32_t n) {
  return n >= s->maxBits ? s->maxMaxCode : (1u << n) - 1;
}

void ClearStrTable(cmCompressState* s) {
  SHTRACE(SHTRACE_COMPRESS_DETAIL, __FILE_NAME__, __LINE__, "ClearStrTable: clearing string table.\n");
  // The table is an eighth full when it is cleared: one pass of wide stores over its slots
  // costs less than emptying each slot given, and the main loop keeps no list of them.
  std::memset(s->hashTable, 0, static_cast<size_t>(s->hashTableSize) * sizeof(uint16_t));
}

inline uint32_t freeBytes(const cmCompressState* s) { return s->outLen - s->outOffset; }

inline void copyOut(cmCompressState* s, uint32_t n) {
  std::memcpy(s->outBuf + s->outOffset, s->codeBuf, n);
  s->outOffset += n;
  s->bitOffset = 0;
}

// Writes one code into the group buffer (code -1 flushes it): CM_NO_ERROR, or
// CM_OUTPUT_FULL when bytes wait for the next output buffer.
int OutputCode(cmCompressState* s, int32_t code) {
  if (code >= 0) {
    if (s->pending) {
      copyOut(s, (s->bitOffset + 7u) / 8u);
      s->pending = 0;
    }
    // The bytes the code reaches are written whole; the rest of the group keeps what
    // it held, so a group padded at a clear carries the bytes of an earlier group.
    uint32_t byte = s->bitOffset >> 3;
    const uint32_t r = s->bitOffset & 7u;
    uint32_t c = static_cast<uint32_t>(code);
    s->codeBuf[byte] = static_cast<unsigned char>((s->codeBuf[byte] & rightBitMask[r]) | ((c << r) & leftBitMask[r]));
    int bits = static_cast<int>(s->numBits) - static_cast<int>(8 - r);
    c >>= (8 - r);
    while (bits > 0 && byte + 1 < CM_LZW_MAX_CMP_BITS) {  // a group never passes the buffer
      s->codeBuf[++byte] = static_cast<unsigned char>(c);
      c >>= 8;
      bits -= 8;
    }
    s->bitOffset = static_cast<uint8_t>(s->bitOffset + s->numBits);
    bool written = false;
    if (s->bitOffset == 8 * s->numBits) {
      if (freeBytes(s) > s->numBits) {
        copyOut(s, s->numBits);
        written = true;
      } else {
        s->pending = 1;
      }
    }
    if (s->freeEnt > s->maxCode || code == static_cast<int32_t>(kClear)) {
      // Close the group: a width change or a clear starts the next code on a group.
      if (s->bitOffset > 0 && !s->pending && !written) {
        if (freeBytes(s) > s->numBits) {
          copyOut(s, s->numBits);
        } else {
          s->pending = 1;
          s->bitOffset = static_cast<uint8_t>(8 * s->numBits);
        }
      }
      if (code == static_cast<int32_t>(kClear)) {
        s->numBits = 9;
      } else if (s->numBits < s->maxBits) {
        ++s->numBits;
        SHTRACE(SHTRACE_COMPRESS_DETAIL, __FILE_NAME__, __LINE__, "OutputCode: increasing numBits to %u\n", s->numBits);
      }
      s->maxCode = codeLimit(s, s->numBits);
    }
    return s->pending ? static_cast<int>(CM_OUTPUT_FULL) : static_cast<int>(CM_NO_ERROR);
  }
  if (s->bitOffset > 0) {
    const uint32_t n = (s->bitOffset + 7u) / 8u;
    if (freeBytes(s) > n) {
      copyOut(s, n);
      s->pending = 0;
      return CM_NO_ERROR;
    }
    s->pending = 1;
    return CM_OUTPUT_FULL;
  }
  return s->pending ? static_cast<int>(CM_OUTPUT_FULL) : static_cast<int>(CM_NO_ERROR);
}

// Stores v's four bytes, least significant first, at p.
inline void storeLe32(unsigned char* p, uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  std::memcpy(p, &v, sizeof v);
}

// Copies a group of n bytes (9 up to 16) as two 8-byte moves that may overlap.
inline void copyGroup(unsigned char* to, const unsigned char* from, uint32_t n) {
  uint64_t head, tail;
  std::memcpy(&head, from, 8);
  std::memcpy(&tail, from + n - 8, 8);
  std::memcpy(to, &head, 8);
  std::memcpy(to + n - 8, &tail, 8);
}

// The string want gets code in the slot at i.
inline void addString(uint16_t* table, uint32_t* strings, uint32_t i, uint32_t want, uint32_t code) {
  table[i] = static_cast<uint16_t>(code);
  strings[code] = want;
}

// The main loop over the current input.  Returns with status set.  The common case
// (a string found, or a code that neither closes its group early, nor changes the
// width, nor fills the table, nor waits for output room) runs on local copies of the
// state and writes the group in work; everything else goes through OutputCode on
// codeBuf.
int compressRun(cmCompressState* s, const unsigned char* in, uint32_t inLen, uint32_t* outActSize, int32_t* status) {
  s->compressState = sRun;
  const uint32_t mask = s->hashTableSize - 1;
  const uint32_t maxMaxCode = s->maxMaxCode;
  uint16_t* const table = s->hashTable;
  uint32_t* const strings = s->strings;
  unsigned char* const work = s->work;
  uint32_t prefix = s->prefix;
  const unsigned char* next = in + s->inOffset;  // the next input byte
  const unsigned char* const end = in + inLen;
  uint32_t freeEnt = s->freeEnt;
  uint32_t outOff = s->outOffset;
  // The group: bits written, the bits of its last partial byte, its width and size.
  uint32_t bitOff = 0, acc = 0, nb = 0, groupBits = 0;
  // Codes below lim take the fast path: no width change and no clear follow them.
  uint32_t lim = 0;
  auto fromState = [&] {
    bitOff = s->bitOffset;
    nb = s->numBits;
    groupBits = 8 * nb;
    std::memcpy(work, s->codeBuf, sizeof s->codeBuf);
    acc = work[bitOff >> 3] & ((1u << (bitOff & 7u)) - 1);
    lim = s->pending ? 0 : std::min(s->maxCode + 1, maxMaxCode);
    outOff = s->outOffset;
  };
  auto toState = [&] {
    std::memcpy(s->codeBuf, work, (bitOff + 7u) / 8u);
    s->bitOffset = static_cast<uint8_t>(bitOff);
    s->inOffset = static_cast<uint32_t>(next - in);
    s->prefix = prefix;
    s->freeEnt = freeEnt;
    s->outOffset = outOff;
  };
  auto stop = [&](int32_t st) {
    *status = st;
    *outActSize = s->outOffset;
    if (st == CM_OUTPUT_FULL) {
      SHTRACE(SHTRACE_COMPRESS_DETAIL, __FILE_NAME__, __LINE__, "cmCompressData: CM_OUTPUT_FULL, outActSize %u\n",
              *outActSize);
    } else {
      SHTRACE(SHTRACE_COMPRESS_DETAIL, __FILE_NAME__, __LINE__, "cmCompressData: CM_NEED_INPUT, outActSize %u\n",
              *outActSize);
    }
    return 0;
  };
  fromState();
  for (;;) {
    // Follow the strings found; stop at the first one the table lacks.
    uint32_t c = 0, want = 0, i = 0;
    bool missed = false;
    while (next != end) {
      c = *next++;
      want = (c << kCodeBits) | prefix;
      i = (prefix << kHashExtraBits) ^ (kByteHash.v[c] & mask);
      // A free slot always exists; a slot of another string is passed.
      uint32_t code = table[i];
      while (code != kEmpty && strings[code] != want) {
        i = (i + 1) & mask;
        code = table[i];
      }
      if (code == kEmpty) {
        missed = true;
        break;
      }
      prefix = code;
    }
    if (!missed) break;
    // A miss: the prefix is a code; the byte starts the next string.
    if (freeEnt < lim) {
      // As OutputCode: the bytes the code reaches are written, the last one with zero
      // bits above the code.
      const uint32_t v = acc | (prefix << (bitOff & 7u));
      storeLe32(work + (bitOff >> 3), v);
      const uint32_t after = bitOff + nb;
      acc = v >> ((after & ~7u) - (bitOff & ~7u));
      bitOff = after;
      addString(table, strings, i, want, freeEnt);
      ++freeEnt;
      prefix = c;
      if (bitOff == groupBits) {
        copyGroup(s->codeBuf, work, nb);
        if (s->outLen - outOff > nb) {
          copyGroup(s->outBuf + outOff, work, nb);
          outOff += nb;
          bitOff = 0;
          acc = 0;
        } else {
          // The group waits in codeBuf for the next output buffer.
          toState();
          s->pending = 1;
          s->compressState = sOutFull;
          return stop(CM_OUTPUT_FULL);
        }
      }
      continue;
    }
    toState();
    bool full = OutputCode(s, static_cast<int32_t>(prefix)) == CM_OUTPUT_FULL;
    prefix = c;
    s->prefix = prefix;
    if (freeEnt < maxMaxCode) {
      addString(table, strings, i, want, freeEnt);
      ++freeEnt;
      s->freeEnt = freeEnt;
    } else {
      ClearStrTable(s);
      freeEnt = kFirst;
      s->freeEnt = freeEnt;
      if (full) {
        s->compressState = sOutFullClear;
      } else {
        full = OutputCode(s, kClear) == CM_OUTPUT_FULL;
      }
    }
    fromState();
    if (full) {
      if (s->compressState != sOutFullClear) s->compressState = sOutFull;
      return stop(CM_OUTPUT_FULL);
    }
  }
  toState();
  s->compressState = sNeedInput;
  return stop(CM_NEED_INPUT);
}

}  // namespace

int cmInitCompress(cmCompress_t* obj, uint16_t maxBits) {
  cmCompressState* s = obj->priv;
  const uint32_t bits = maxBits < 10 ? 9u : maxBits >= CM_LZW_MAX_CMP_BITS ? uint32_t{CM_LZW_MAX_CMP_BITS} : maxBits;
  const uint32_t size = 1u << (bits + kHashExtraBits);
  // A table of an earlier initialisation is kept when it is large enough.
  if (s->hashTable != nullptr && s->tableSlots < size) cmEndCompress(obj);
  if (s->hashTable == nullptr) {
    // The strings of all codes, then the slots.
    void* block = shMalloc((size_t{1} << CM_LZW_MAX_CMP_BITS) * sizeof(uint32_t) + size * sizeof(uint16_t),
                           __FILE_NAME__, __LINE__);
    if (block == nullptr) {
      cmEndCompress(obj);  // frees what this call allocated
      return 102;
    }
    s->strings = static_cast<uint32_t*>(block);
    s->hashTable = reinterpret_cast<uint16_t*>(s->strings + (size_t{1} << CM_LZW_MAX_CMP_BITS));
    s->tableSlots = size;
  }
  s->maxBits = bits;
  s->hashTableSize = size;
  s->numBits = 9;
  s->maxMaxCode = 1u << bits;
  s->maxCode = codeLimit(s, 9);
  s->freeEnt = kFirst;
  s->bitOffset = 0;
  s->outOffset = 0;
  s->inOffset = 0;
  s->pending = 1;  // with an empty code buffer this copies nothing
  s->compressState = sStart;
  ClearStrTable(s);
  return 0;
}

void cmEndCompress(cmCompress_t* obj) {
  if (obj == nullptr || obj->priv == nullptr) return;
  cmCompressState* s = obj->priv;
  if (s->hashTable) {
    SHTRACE(SHTRACE_COMPRESS_DETAIL, __FILE_NAME__, __LINE__, "cmEndCompress: freeing tables.\n");
    shFree(s->strings, __FILE_NAME__, __LINE__);
  }
  s->hashTable = nullptr;
  s->strings = nullptr;
  s->tableSlots = 0;
}

int cmCompressData(cmCompress_t* obj, const unsigned char* in, uint32_t inLen, unsigned char* out, uint32_t outLen,
                   uint32_t* outActSize, int32_t* status) {
  cmCompressState* s = obj->priv;
  const bool noInput = in == nullptr || inLen == 0;
  SHTRACE(SHTRACE_COMPRESS_DETAIL, __FILE_NAME__, __LINE__,
          "cmCompressData: state %u inLen %u inOffset %u outLen %u outOffset %u\n", s->compressState, inLen,
          s->inOffset, outLen, s->outOffset);
  switch (s->compressState) {
    case sStart:
      if (noInput || s->hashTable == nullptr) {
        s->compressState = sDone;
        *status = CM_FINISHED;
        *outActSize = 0;
        return 121;
      }
      s->outBuf = out;
      s->outLen = outLen;
      s->outBuf[s->outOffset++] = magicHeader[0];
      s->outBuf[s->outOffset++] = magicHeader[1];
      s->outBuf[s->outOffset++] = static_cast<unsigned char>(s->maxBits | 0xC0);
      s->prefix = in[0];
      s->inOffset = 1;
      return compressRun(s, in, inLen, outActSize, status);
    case sOutFull:
    case sOutFullClear: {
      const bool clearFirst = s->compressState == sOutFullClear;
      s->outBuf = out;
      s->outLen = outLen;
      s->outOffset = 0;
      if (clearFirst && OutputCode(s, kClear) == CM_OUTPUT_FULL) {
        s->compressState = sOutFull;
        *status = CM_OUTPUT_FULL;
        *outActSize = s->outOffset;
        return 0;
      }
      return compressRun(s, in, inLen, outActSize, status);
    }
    case sOutFullEnd:
      s->outBuf = out;
      s->outLen = outLen;
      s->outOffset = 0;
      OutputCode(s, -1);
      *status = CM_OUTPUT_FULL;
      *outActSize = s->outOffset;
      s->compressState = sDone;
      return 0;
    case sNeedInput:
      if (!noInput) {
        s->inOffset = 0;
        return compressRun(s, in, inLen, outActSize, status);
      }
      if (OutputCode(s, static_cast<int32_t>(s->prefix)) == CM_OUTPUT_FULL || OutputCode(s, -1) == CM_OUTPUT_FULL)
        s->compressState = sOutFullEnd;
      else
        s->compressState = sDone;
      *status = CM_OUTPUT_FULL;
      *outActSize = s->outOffset;
      return 0;
    case sDone:
      *status = CM_FINISHED;
      *outActSize = 0;
      return 121;
    default:
      shLog(SHTRACE_COMPRESS_DETAIL, __FILE_NAME__, __LINE__,
            "cmCompressData: invalid compress state: compressState = %d\n", static_cast<int>(s->compressState));
      return 114;
  }
}

cmCompress_t* cmNewCompression() {
  auto* obj = static_cast<cmCompress_t*>(shCalloc(1, sizeof(cmCompress_t), __FILE_NAME__, __LINE__));
  if (obj == nullptr) return nullptr;
  obj->priv = static_cast<cmCompressState*>(shCalloc(1, sizeof(cmCompressState), __FILE_NAME__, __LINE__));
  if (obj->priv == nullptr) {
    shFree(obj, __FILE_NAME__, __LINE__);
    return nullptr;
  }
  obj->cmInitCompress = cmInitCompress;
  obj->cmCompressData = cmCompressData;
  obj->cmEndCompress = cmEndCompress;
  return obj;
}

void cmDeleteCompression(cmCompress_t* obj) {
  if (obj == nullptr) return;
  obj->cmEndCompress(obj);
  shFree(obj->priv, __FILE_NAME__, __LINE__);
  shFree(obj, __FILE_NAME__, __LINE__);
}
