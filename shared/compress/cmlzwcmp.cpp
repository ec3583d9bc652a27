// LZW compressor.
#include <cstring>

#include "shared/base/hostsvc.h"
#include "shared/compress/cmlzw.h"

const unsigned char magicHeader[2] = {0xF1, 0xD9};
const uint32_t tabSizeArr[16] = {631, 1277, 2503, 5003, 10007, 20011, 40031, 80071,
                                 32,  64,   128,  256,  512,   1024,  2048,  4096};
const unsigned char rightBitMask[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};
const unsigned char leftBitMask[9] = {0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80, 0x00};

struct cmCompressState {
  uint32_t hashTableSize;  // slots, from tabSizeArr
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
  int32_t* hashTable;   // (byte << 16) | prefix of the string in the slot, -1 when empty
  uint16_t* codeTable;  // the code of the string in each slot
  uint32_t pending;     // the code buffer holds bytes still to be copied out
  uint32_t compressState;
  uint32_t hashShift;   // maxBits - 8
  uint32_t prefix;
  unsigned char codeBuf[CM_LZW_MAX_CMP_BITS];  // one group of eight codes
  uint32_t tableSlots;  // slots the tables were allocated for
};

namespace {

enum : uint32_t { kClear = 256, kFirst = 257 };
enum : uint32_t { sRun = 0, sStart = 1, sOutFull = 2, sOutFullClear = 3, sOutFullEnd = 4, sNeedInput = 5, sDone = 6 };

// Largest code at width n: 2^n - 1, or 2^maxBits at the widest width (at 9 bits
// too: a 9-bit stream that started at 511 would grow its codes to 10 bits, past the
// width its header gives, and index the 512-entry tables at 512).
inline uint32_t codeLimit(const cmCompressState* s, uint32_t n) {
  return n >= s->maxBits ? s->maxMaxCode : (1u << n) - 1;
}

void ClearStrTable(cmCompressState* s) {
  SHTRACE(SHTRACE_COMPRESS_DETAIL, __FILE_NAME__, __LINE__, "ClearStrTable: clearing string table.\n");
  std::memset(s->hashTable, 0xFF, static_cast<size_t>(s->hashTableSize) * sizeof(int32_t));
}

inline uint32_t freeBytes(const cmCompressState* s) { return s->outLen - s->outOffset; }

inline void copyOut(cmCompressState* s, uint32_t n) {
  std::memcpy(s->outBuf + s->outOffset, s->codeBuf, n);
  s->outOffset += n;
  s->bitOffset = 0;
}

// Hands status and the bytes written so far to the caller, with its trace line: 0.
int report(const cmCompressState* s, int32_t st, uint32_t* outActSize, int32_t* status) {
  *status = st;
  *outActSize = s->outOffset;
  if (st == CM_OUTPUT_FULL)
    SHTRACE(SHTRACE_COMPRESS_DETAIL, __FILE_NAME__, __LINE__, "cmCompressData: CM_OUTPUT_FULL, outActSize %u\n",
            *outActSize);
  else
    SHTRACE(SHTRACE_COMPRESS_DETAIL, __FILE_NAME__, __LINE__, "cmCompressData: CM_NEED_INPUT, outActSize %u\n",
            *outActSize);
  return 0;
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

// The slot of key: the slot holding it, or the empty slot where it would go (*found
// tells which).  The first slot is (byte << hash shift) XOR prefix; after it the probe
// steps back by table size - slot (1 from slot 0), wrapping at the start.
uint32_t findSlot(const cmCompressState* s, uint32_t c, uint32_t prefix, int32_t key, bool* found) {
  const int64_t size = s->hashTableSize;
  int64_t i = static_cast<int64_t>((c << s->hashShift) ^ prefix);
  if (s->hashTable[i] != key && s->hashTable[i] >= 0) {
    const int64_t step = i == 0 ? 1 : size - i;
    do {
      i -= step;
      if (i < 0) i += size;
    } while (s->hashTable[i] != key && s->hashTable[i] >= 0);
  }
  *found = s->hashTable[i] == key;
  return static_cast<uint32_t>(i);
}

// The main loop over the current input: 0 with status set.
int compressRun(cmCompressState* s, const unsigned char* in, uint32_t inLen, uint32_t* outActSize, int32_t* status) {
  s->compressState = sRun;
  while (s->inOffset < inLen) {
    const uint32_t c = in[s->inOffset++];
    const int32_t key = static_cast<int32_t>((c << 16) | s->prefix);
    bool found = false;
    const uint32_t i = findSlot(s, c, s->prefix, key, &found);
    if (found) {
      s->prefix = s->codeTable[i];
      continue;
    }
    if (OutputCode(s, static_cast<int32_t>(s->prefix)) == CM_OUTPUT_FULL) s->compressState = sOutFull;
    s->prefix = c;
    if (s->freeEnt < s->maxMaxCode) {
      s->codeTable[i] = static_cast<uint16_t>(s->freeEnt++);
      s->hashTable[i] = key;
    } else {
      ClearStrTable(s);
      s->freeEnt = kFirst;
      if (s->compressState == sOutFull)
        s->compressState = sOutFullClear;  // the clear code goes into the next output buffer
      else if (OutputCode(s, kClear) == CM_OUTPUT_FULL)
        s->compressState = sOutFull;
    }
    if (s->compressState == sOutFull || s->compressState == sOutFullClear)
      return report(s, CM_OUTPUT_FULL, outActSize, status);
  }
  s->compressState = sNeedInput;
  return report(s, CM_NEED_INPUT, outActSize, status);
}

}  // namespace

int cmInitCompress(cmCompress_t* obj, uint16_t maxBits) {
  cmCompressState* s = obj->priv;
  const uint32_t bits = maxBits < 10 ? 9u : maxBits >= CM_LZW_MAX_CMP_BITS ? uint32_t{CM_LZW_MAX_CMP_BITS} : maxBits;
  const uint32_t size = tabSizeArr[bits - 9];
  // Tables of an earlier initialisation are kept when they are large enough; smaller
  // ones would be indexed past their end by the wider codes.
  if (s->hashTable != nullptr && s->tableSlots < size) cmEndCompress(obj);
  if (s->hashTable == nullptr) {
    s->hashTable = static_cast<int32_t*>(shMalloc(size * sizeof(int32_t), __FILE_NAME__, __LINE__));
    if (s->hashTable == nullptr) return 102;
    s->codeTable = static_cast<uint16_t*>(shMalloc(size * sizeof(uint16_t), __FILE_NAME__, __LINE__));
    if (s->codeTable == nullptr) {
      cmEndCompress(obj);  // frees the hash table of this call
      return 102;
    }
    s->tableSlots = size;
  }
  s->maxBits = bits;
  s->hashTableSize = size;
  s->hashShift = bits - 8;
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
  if (s->hashTable || s->codeTable) {
    SHTRACE(SHTRACE_COMPRESS_DETAIL, __FILE_NAME__, __LINE__, "cmEndCompress: freeing tables.\n");
    if (s->hashTable) shFree(s->hashTable, __FILE_NAME__, __LINE__);
    if (s->codeTable) shFree(s->codeTable, __FILE_NAME__, __LINE__);
  }
  s->hashTable = nullptr;
  s->codeTable = nullptr;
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
      if (noInput) {
        s->compressState = sDone;
        *status = CM_FINISHED;
        *outActSize = 0;
        return 121;
      }
      if (s->hashTable == nullptr) {
        // Ended without a new initialisation: the loop would write through tables
        // that are gone, and "finished" would pass the input off as an empty stream.
        shLog(SHTRACE_COMPRESS_DETAIL, __FILE_NAME__, __LINE__,
              "cmCompressData: invalid compress state: compressState = %d\n", static_cast<int>(s->compressState));
        return 114;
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
      // A clear whose group stays pending ends this buffer too: the next code would
      // copy that group into the few bytes left, past the buffer's end.
      if (clearFirst && OutputCode(s, kClear) == CM_OUTPUT_FULL) {
        s->compressState = sOutFull;
        return report(s, CM_OUTPUT_FULL, outActSize, status);
      }
      return compressRun(s, in, inLen, outActSize, status);
    }
    case sOutFullEnd:
      s->outBuf = out;
      s->outLen = outLen;
      s->outOffset = 0;
      OutputCode(s, -1);
      s->compressState = sDone;
      return report(s, CM_OUTPUT_FULL, outActSize, status);
    case sNeedInput:
      if (!noInput) {
        s->inOffset = 0;
        return compressRun(s, in, inLen, outActSize, status);
      }
      if (OutputCode(s, static_cast<int32_t>(s->prefix)) == CM_OUTPUT_FULL || OutputCode(s, -1) == CM_OUTPUT_FULL)
        s->compressState = sOutFullEnd;
      else
        s->compressState = sDone;
      return report(s, CM_OUTPUT_FULL, outActSize, status);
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
