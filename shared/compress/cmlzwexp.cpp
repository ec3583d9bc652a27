// LZW expander.  Reads every stream the compressor writes (version 2) and streams of
// version-1 writers that did not pad the group holding a clear code.
#include <atomic>
#include <cstring>

#include "shared/base/hostsvc.h"
#include "shared/compress/cmlzw.h"

struct cmExpandState {
  uint32_t numBits;
  uint32_t maxBits;     // the expander's limit, then the stream's width
  uint32_t streamBits;
  uint32_t clearFlag;
  uint16_t* prefix;
  unsigned char* suffix;
  unsigned char* stack;
  const unsigned char* inBuf;
  uint64_t maxCode;
  uint64_t maxMaxCode;  // 2^streamBits
  uint64_t freeEnt;
  uint32_t compressState;
  uint32_t inOffset;
  uint32_t inLen;
  uint32_t missing;     // bytes still missing from a group split between inputs
  uint32_t stackSize;
  int32_t groupSize;    // usable bit positions of the current group
  uint32_t bitOffset;
  uint32_t stackDepth;  // decode stack pointer (entries in use)
  uint32_t finChar;
  uint64_t oldCode;
  uint32_t outActSize;
  unsigned char group[16];
  uint32_t groupBytes;  // bytes in group
  uint32_t v1;
  uint64_t codeCount;
  unsigned char savedGroup[16];
  uint32_t savedValid;
  uint32_t carryOffset;  // carried-over bytes, in savedGroup
  uint32_t carryCount;
  uint32_t groupsAtWidth;
  unsigned char header[3];
  uint32_t headerBytes;
  uint32_t allocBits;    // the tables' size
  uint32_t afterClear;   // the code following a clear is still to be read
};

namespace {

enum : int64_t { kNeedInput = -1, kEnd = -2 };
enum : uint32_t { sRun = 0, sStart = 1, sFirstCode = 2, sNeedInput = 3, sOutFull = 4, sEnd = 5 };
enum : uint32_t { kClear = 256, kFirst = 257 };

// Codes found out of sequence by every expander of the process while EXPANSIONRETRYLIMIT
// is on.
std::atomic<int64_t> outOfSequence{0};

// Largest code at width n; 2^maxBits at the widest, 9 bits too (see the writer: a
// 9-bit stream read from 511 would grow to 10 bits and index the tables at 512).
inline uint64_t codeLimit(const cmExpandState* s, uint32_t n) {
  return n >= s->maxBits ? s->maxMaxCode : (1ull << n) - 1;
}

inline bool haveInput(const cmExpandState* s) { return s->inBuf != nullptr && s->inOffset < s->inLen; }

// Takes up to n bytes for the group at offset at: carried-over bytes first, then input.
uint32_t fill(cmExpandState* s, uint32_t at, uint32_t n) {
  uint32_t got = 0;
  while (got < n && s->carryCount > 0) {
    s->group[at + got++] = s->savedGroup[s->carryOffset++];
    --s->carryCount;
  }
  if (s->inBuf != nullptr) {
    const uint32_t avail = s->inLen - s->inOffset;
    const uint32_t take = n - got < avail ? n - got : avail;
    std::memcpy(s->group + at + got, s->inBuf + s->inOffset, take);
    s->inOffset += take;
    got += take;
  }
  return got;
}

inline void setUsable(cmExpandState* s, uint32_t bytes) {
  s->groupBytes = bytes;
  const int32_t usable = static_cast<int32_t>(bytes * 8) - static_cast<int32_t>(s->numBits) + 1;
  s->groupSize = usable > 0 ? usable : 0;
  s->bitOffset = 0;
}

// A group at the current width is complete: version-1 streams remember the last
// full group at the widest width before a clear.
void groupDone(cmExpandState* s, bool v1) {
  if (!v1 || s->groupBytes != s->numBits) return;
  ++s->groupsAtWidth;
  if (s->numBits == s->maxBits && s->groupsAtWidth == (1u << (s->maxBits - 4))) {
    std::memcpy(s->savedGroup, s->group, s->maxBits);
    s->savedValid = 1;
  }
}

// Next code, kNeedInput, or kEnd; v1 adds the recovery of version 1.
// The input is "ended" when the caller called without input; an input that is only
// used up asks for more.
int64_t getCode(cmExpandState* s, bool v1) {
  ++s->codeCount;
  const bool ended = s->inBuf == nullptr;
  if (s->missing > 0) {
    const uint32_t at = s->groupBytes;
    const uint32_t got = fill(s, at, s->missing);
    s->missing -= got;
    s->groupBytes = at + got;
    if (s->missing > 0) {
      if (!ended) return kNeedInput;
      s->missing = 0;  // the final group, as far as it came
      if (s->groupBytes == 0) return kEnd;
      setUsable(s, s->groupBytes);
      if (s->groupSize == 0) return kEnd;
    } else {
      setUsable(s, s->numBits);
      groupDone(s, v1);
    }
  } else if (ended && s->carryCount == 0) {
    // No more bytes: what the current group still holds is all there is, and bits
    // before a width change or a clear are padding.  The end is answered at once, not
    // after one more request for input: the restore flushes with one call at its end,
    // and the bytes of that call would not be written.
    if (s->bitOffset >= static_cast<uint32_t>(s->groupSize) || s->clearFlag || s->freeEnt > s->maxCode) return kEnd;
  }
  if (s->clearFlag || s->bitOffset >= static_cast<uint32_t>(s->groupSize) || s->freeEnt > s->maxCode) {
    if (s->freeEnt > s->maxCode && s->numBits < s->maxBits) {
      ++s->numBits;
      s->maxCode = codeLimit(s, s->numBits);
      s->groupsAtWidth = 0;
    }
    if (s->clearFlag) {
      s->numBits = 9;
      s->maxCode = codeLimit(s, 9);
      s->clearFlag = 0;
      s->groupsAtWidth = 0;
      if (v1 && s->savedValid && s->maxBits > 2) {
        // The group of the clear code: bytes 2 on equal to the saved group are padding,
        // otherwise they are the start of the next groups.
        const uint32_t n = s->maxBits - 2;
        if (s->groupBytes >= s->maxBits && std::memcmp(s->group + 2, s->savedGroup + 2, n) != 0) {
          std::memcpy(s->savedGroup + 2, s->group + 2, n);
          s->carryOffset = 2;
          s->carryCount = n;
        }
      }
      s->savedValid = 0;
    }
    s->bitOffset = 0;
    s->groupSize = 0;
    const uint32_t got = fill(s, 0, s->numBits);
    s->groupBytes = got;
    if (got < s->numBits) {
      if (!ended) {
        s->missing = s->numBits - got;
        return kNeedInput;
      }
      if (got == 0) return kEnd;
      setUsable(s, got);
      if (s->groupSize == 0) return kEnd;
    } else {
      setUsable(s, s->numBits);
      groupDone(s, v1);
    }
  }
  uint32_t byte = s->bitOffset >> 3;
  const uint32_t r = s->bitOffset & 7u;
  uint32_t code = static_cast<uint32_t>(s->group[byte]) >> r;
  uint32_t bits = 8 - r;
  while (bits < s->numBits) {
    code |= static_cast<uint32_t>(s->group[++byte]) << bits;
    bits += 8;
  }
  code &= (1u << s->numBits) - 1;
  s->bitOffset += s->numBits;
  return code;
}

// Version 2 streams.
int64_t GetCodeV2(cmExpandState* s) { return getCode(s, false); }

// Version 1 streams: writers of that version did not pad the group holding a clear
// code, so the group after a clear may start inside the bytes taken for it.
int64_t GetCodeV1(cmExpandState* s) { return getCode(s, true); }

int64_t nextCode(cmExpandState* s) { return s->v1 ? GetCodeV1(s) : GetCodeV2(s); }

inline bool push(cmExpandState* s, unsigned char c) {
  if (s->stackDepth >= s->stackSize) return false;
  s->stack[s->stackDepth++] = c;
  return true;
}

// Hands status and the bytes written so far to the caller, with its trace line: 0.
int report(const cmExpandState* s, int32_t st, uint32_t* outActSize, int32_t* status) {
  *status = st;
  *outActSize = s->outActSize;
  if (st == CM_OUTPUT_FULL)
    SHTRACE(SHTRACE_COMPRESS_DETAIL, __FILE_NAME__, __LINE__, "cmExpandData: CM_OUTPUT_FULL, outActSize %u\n",
            *outActSize);
  else
    SHTRACE(SHTRACE_COMPRESS_DETAIL, __FILE_NAME__, __LINE__, "cmExpandData: CM_NEED_INPUT, outActSize %u\n",
            *outActSize);
  return 0;
}

int fail176(cmExpandState* s, const char* why) {
  shLog(SHTRACE_COMPRESS_DETAIL, __FILE_NAME__, __LINE__, "cmExpandData: %s.\n", why);
  s->compressState = sRun;  // a later call gets 114
  return 176;
}

int expandRun(cmExpandState* s, unsigned char* out, uint32_t outLen, uint32_t* outActSize, int32_t* status) {
  s->compressState = sRun;
  for (;;) {
    while (s->stackDepth > 0 && s->outActSize < outLen) out[s->outActSize++] = s->stack[--s->stackDepth];
    if (s->stackDepth > 0 || (s->outActSize >= outLen && outLen > 0)) {
      s->compressState = sOutFull;
      return report(s, CM_OUTPUT_FULL, outActSize, status);
    }
    int64_t code = nextCode(s);
    // The code after a clear is taken as a code even when it is 256 again, also when
    // it arrives with the next input.
    if (code == static_cast<int64_t>(kClear) && !s->afterClear) {
      std::memset(s->prefix, 0, 256 * sizeof(uint16_t));
      s->clearFlag = 1;
      s->freeEnt = kClear;
      s->afterClear = 1;
      code = nextCode(s);
    }
    if (code != kNeedInput) s->afterClear = 0;
    if (code == kNeedInput) {
      s->compressState = sNeedInput;
      return report(s, CM_NEED_INPUT, outActSize, status);
    }
    if (code == kEnd) {
      s->compressState = sEnd;
      return report(s, CM_OUTPUT_FULL, outActSize, status);
    }
    if (static_cast<uint64_t>(code) > s->freeEnt) {
      shLog(SHTRACE_COMPRESS_DETAIL, __FILE_NAME__, __LINE__,
            "The %ldth code was found to be out of sequence.\n"
            "The code (%d) was greater than (%d), the next available slot in the string table.\n",
            static_cast<long>(s->codeCount), static_cast<int>(code), static_cast<int>(s->freeEnt));
      int limit = 0;
      if (shTestFlag(SHFLAG_EXPANSION_RETRY_LIMIT, &limit) && ++outOfSequence > limit)
        return fail176(s, "too many codes out of sequence");
      code = static_cast<int64_t>(s->freeEnt);
    }
    const uint64_t incode = static_cast<uint64_t>(code);
    uint64_t c = incode;
    if (c == s->freeEnt) {
      if (!push(s, static_cast<unsigned char>(s->finChar))) return fail176(s, "decode stack overflow");
      c = s->oldCode;
    }
    while (c >= kClear) {
      if (c >= (1ull << s->allocBits) || !push(s, s->suffix[c])) return fail176(s, "decode stack overflow");
      c = s->prefix[c];
    }
    if (!push(s, s->suffix[c])) return fail176(s, "decode stack overflow");
    s->finChar = s->suffix[c];
    if (s->freeEnt < s->maxMaxCode) {
      s->prefix[s->freeEnt] = static_cast<uint16_t>(s->oldCode);
      s->suffix[s->freeEnt] = static_cast<unsigned char>(s->finChar);
      ++s->freeEnt;
    }
    s->oldCode = incode;
  }
}

// The first code of a stream: a single byte.
int firstCode(cmExpandState* s, unsigned char* out, uint32_t outLen, uint32_t* outActSize, int32_t* status) {
  const int64_t code = nextCode(s);
  if (code == kNeedInput) {
    s->compressState = sFirstCode;
    return report(s, CM_NEED_INPUT, outActSize, status);
  }
  if (code == kEnd) {
    s->compressState = sEnd;
    return report(s, CM_OUTPUT_FULL, outActSize, status);
  }
  s->oldCode = static_cast<uint64_t>(code);
  s->finChar = static_cast<uint32_t>(code) & 0xFF;
  push(s, static_cast<unsigned char>(s->finChar));
  return expandRun(s, out, outLen, outActSize, status);
}

}  // namespace

int cmInitExpand(cmExpand_t* obj, uint16_t maxBits) {
  cmExpandState* s = obj->priv;
  const uint32_t bits = maxBits < 9 ? 9u : maxBits > CM_LZW_MAX_EXP_BITS ? uint32_t{CM_LZW_MAX_EXP_BITS} : maxBits;
  if (s->suffix != nullptr && s->allocBits < bits) cmEndExpand(obj);  // too small for this width
  if (s->suffix == nullptr) {
    const size_t n = size_t{1} << bits;
    s->suffix = static_cast<unsigned char*>(shCalloc(n, 1, __FILE_NAME__, __LINE__));
    s->prefix = static_cast<uint16_t*>(shCalloc(n, sizeof(uint16_t), __FILE_NAME__, __LINE__));
    s->stack = static_cast<unsigned char*>(shMalloc(n, __FILE_NAME__, __LINE__));
    if (s->suffix == nullptr || s->prefix == nullptr || s->stack == nullptr) {
      cmEndExpand(obj);
      return 102;
    }
    s->allocBits = bits;
    s->stackSize = static_cast<uint32_t>(n);
  }
  s->maxBits = bits;
  s->inBuf = nullptr;
  s->inLen = 0;
  s->numBits = 9;
  s->maxCode = 511;
  s->freeEnt = kFirst;
  s->compressState = sStart;
  s->inOffset = 0;
  s->missing = 0;
  s->groupSize = 0;
  s->groupBytes = 0;
  s->bitOffset = 0;
  s->carryCount = 0;
  s->carryOffset = 0;
  s->groupsAtWidth = 0;
  s->savedValid = 0;
  s->clearFlag = 0;
  s->afterClear = 0;
  s->stackDepth = 0;
  s->headerBytes = 0;
  s->outActSize = 0;
  s->codeCount = 0;
  return 0;
}

void cmEndExpand(cmExpand_t* obj) {
  if (obj == nullptr || obj->priv == nullptr) return;
  cmExpandState* s = obj->priv;
  if (s->suffix || s->prefix || s->stack)
    SHTRACE(SHTRACE_COMPRESS_DETAIL, __FILE_NAME__, __LINE__, "cmEndExpand: freeing tables.\n");
  if (s->suffix) shFree(s->suffix, __FILE_NAME__, __LINE__);
  if (s->prefix) shFree(s->prefix, __FILE_NAME__, __LINE__);
  if (s->stack) shFree(s->stack, __FILE_NAME__, __LINE__);
  s->suffix = nullptr;
  s->prefix = nullptr;
  s->stack = nullptr;
  s->allocBits = 0;
  s->stackSize = 0;
}

int cmExpandData(cmExpand_t* obj, const unsigned char* in, uint32_t inLen, unsigned char* out, uint32_t outLen,
                 uint32_t* outActSize, int32_t* status) {
  cmExpandState* s = obj->priv;
  const bool noInput = in == nullptr || inLen == 0;
  SHTRACE(SHTRACE_COMPRESS_DETAIL, __FILE_NAME__, __LINE__,
          "cmExpandData: state %u inLen %u inOffset %u outLen %u outActSize %u\n", s->compressState, inLen, s->inOffset,
          outLen, s->outActSize);
  switch (s->compressState) {
    case sStart: {
      if (s->suffix == nullptr) return 114;  // ended, not initialised again: no tables to write through
      s->inBuf = noInput ? nullptr : in;
      s->inLen = noInput ? 0 : inLen;
      s->inOffset = 0;
      while (s->headerBytes < 3 && haveInput(s)) s->header[s->headerBytes++] = s->inBuf[s->inOffset++];
      // A stream that ends inside its header is bad: asked for more input, a caller at
      // its end would take the nothing written so far for the whole object.  An empty
      // stream is an empty object: it asks for input and expands to nothing.
      if (s->headerBytes > 0 && s->headerBytes < 3 && noInput) return 129;
      if (noInput && s->headerBytes == 0) {
        *status = CM_NEED_INPUT;
        return 0;
      }
      if (!noInput && s->inOffset >= s->inLen) {
        *status = CM_NEED_INPUT;
        SHTRACE(SHTRACE_COMPRESS_DETAIL, __FILE_NAME__, __LINE__, "cmExpandData: CM_NEED_INPUT, header bytes %u\n",
                s->headerBytes);
        return 0;
      }
      if (s->header[0] != magicHeader[0] || s->header[1] != magicHeader[1]) return 129;
      s->v1 = (s->header[2] & 0x40) == 0;
      s->streamBits = s->header[2] & 0x1F;
      if (s->streamBits > s->maxBits) {
        SHTRACE(SHTRACE_COMPRESS_DETAIL, __FILE_NAME__, __LINE__,
                "cmExpandData: ERROR: %u bit expander unable to expand %u bit data.\n", s->maxBits, s->streamBits);
        return 130;
      }
      s->maxBits = s->streamBits;
      s->maxMaxCode = 1ull << s->maxBits;
      s->maxCode = codeLimit(s, 9);
      s->codeCount = 0;
      std::memset(s->prefix, 0, 256 * sizeof(uint16_t));
      for (uint32_t c = 0; c < 256; ++c) s->suffix[c] = static_cast<unsigned char>(c);
      s->freeEnt = kFirst;
      s->outActSize = 0;
      return firstCode(s, out, outLen, outActSize, status);
    }
    case sFirstCode:
      s->inBuf = noInput ? nullptr : in;
      s->inLen = noInput ? 0 : inLen;
      s->inOffset = 0;
      return firstCode(s, out, outLen, outActSize, status);
    case sNeedInput:
      s->inBuf = noInput ? nullptr : in;
      s->inLen = noInput ? 0 : inLen;
      s->inOffset = 0;
      return expandRun(s, out, outLen, outActSize, status);
    case sOutFull:
      s->outActSize = 0;
      return expandRun(s, out, outLen, outActSize, status);
    case sEnd:
      s->compressState = sEnd;
      *status = CM_FINISHED;
      *outActSize = 0;
      return 121;
    default:
      shLog(SHTRACE_COMPRESS_DETAIL, __FILE_NAME__, __LINE__,
            "cmExpandData: invalid compress state: compressState = %d\n", static_cast<int>(s->compressState));
      return 114;
  }
}

cmExpand_t* cmNewExpansion() {
  auto* obj = static_cast<cmExpand_t*>(shCalloc(1, sizeof(cmExpand_t), __FILE_NAME__, __LINE__));
  if (obj == nullptr) return nullptr;
  obj->priv = static_cast<cmExpandState*>(shCalloc(1, sizeof(cmExpandState), __FILE_NAME__, __LINE__));
  if (obj->priv == nullptr) {
    shFree(obj, __FILE_NAME__, __LINE__);
    return nullptr;
  }
  obj->cmInitExpand = cmInitExpand;
  obj->cmExpandData = cmExpandData;
  obj->cmEndExpand = cmEndExpand;
  return obj;
}

void cmDeleteExpansion(cmExpand_t* obj) {
  if (obj == nullptr) return;
  obj->cmEndExpand(obj);
  shFree(obj->priv, __FILE_NAME__, __LINE__);
  shFree(obj, __FILE_NAME__, __LINE__);
}
