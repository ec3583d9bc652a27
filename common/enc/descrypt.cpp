// DES-56: the block cipher of FIPS 46-3 with combined substitution-permutation tables
// and byte-indexed permutation tables, both built once from the standard's tables.
#include "common/enc/descrypt.h"

#include <cstring>

#include "common/com/wire/sharedvals.h"
#include "common/mem/zormem.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// FIPS 46-3 tables; entries are 1-based bit numbers, bit 1 the most significant.
const unsigned char kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                               62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                               57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                               61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
const unsigned char kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                              2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
const unsigned char kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
const unsigned char kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
const unsigned char kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
const unsigned char kS[8][64] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7, 0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11,
     9, 5, 3, 8, 4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0, 15, 12, 8, 2, 4, 9, 1, 7, 5,
     11, 3, 14, 10, 0, 6, 13},
    {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10, 3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10,
     6, 9, 11, 5, 0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15, 13, 8, 10, 1, 3, 15, 4, 2,
     11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8, 13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14,
     12, 11, 15, 1, 13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7, 1, 10, 13, 0, 6, 9, 8, 7,
     4, 15, 14, 3, 11, 5, 2, 12},
    {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15, 13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1,
     10, 14, 9, 10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4, 3, 15, 0, 6, 10, 1, 13, 8, 9, 4,
     5, 11, 12, 7, 2, 14},
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9, 14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10,
     3, 9, 8, 6, 4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14, 11, 8, 12, 7, 1, 14, 2, 13, 6,
     15, 0, 9, 10, 4, 5, 3},
    {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11, 10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14,
     0, 11, 3, 8, 9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6, 4, 3, 2, 12, 9, 5, 15, 10, 11,
     14, 1, 7, 6, 0, 8, 13},
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1, 13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2,
     15, 8, 6, 1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2, 6, 11, 13, 8, 1, 4, 10, 7, 9, 5,
     0, 15, 14, 2, 3, 12},
    {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11,
     0, 14, 9, 2, 7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8, 2, 1, 14, 7, 4, 10, 8, 13, 15,
     12, 9, 0, 3, 5, 6, 11}};

// Bit n (1-based, 1 = most significant) of a width-bit value.
inline uint64_t bitOf(uint64_t v, unsigned width, unsigned n) { return (v >> (width - n)) & 1; }

uint64_t permute(uint64_t in, unsigned inWidth, const unsigned char* table, unsigned outWidth) {
  uint64_t out = 0;
  for (unsigned i = 0; i < outWidth; ++i) out = (out << 1) | bitOf(in, inWidth, table[i]);
  return out;
}

// The derived tables: each 64-bit permutation as one table per input byte, and the
// eight S-boxes each followed by P.
struct DesTables {
  uint64_t ip[8][256];
  uint64_t fp[8][256];
  uint32_t sp[8][64];

  DesTables() {
    unsigned char fpTable[64];
    for (unsigned i = 0; i < 64; ++i) fpTable[kIP[i] - 1] = static_cast<unsigned char>(i + 1);
    for (unsigned b = 0; b < 8; ++b) {
      for (unsigned v = 0; v < 256; ++v) {
        uint64_t in = static_cast<uint64_t>(v) << (56 - 8 * b);
        ip[b][v] = permute(in, 64, kIP, 64);
        fp[b][v] = permute(in, 64, fpTable, 64);
      }
    }
    for (unsigned j = 0; j < 8; ++j) {
      for (unsigned x = 0; x < 64; ++x) {
        unsigned row = ((x >> 4) & 2) | (x & 1);
        unsigned col = (x >> 1) & 0xF;
        uint64_t s = static_cast<uint64_t>(kS[j][row * 16 + col]) << (28 - 4 * j);
        sp[j][x] = static_cast<uint32_t>(permute(s, 32, kP, 32));
      }
    }
  }
};

const DesTables& tables() {
  static const DesTables t;
  return t;
}

inline uint64_t perm64(const uint64_t (&tab)[8][256], uint64_t v) {
  return tab[0][v >> 56] | tab[1][(v >> 48) & 0xFF] | tab[2][(v >> 40) & 0xFF] | tab[3][(v >> 32) & 0xFF] |
         tab[4][(v >> 24) & 0xFF] | tab[5][(v >> 16) & 0xFF] | tab[6][(v >> 8) & 0xFF] | tab[7][v & 0xFF];
}

// The round function f(R, K): expansion, key, substitution and permutation.
inline uint32_t feistel(const uint32_t (&sp)[8][64], uint32_t r, const unsigned char* k) {
  // 34 bits: R32, R1 .. R32, R1; chunk j of the expansion is bits 33-4j .. 28-4j.
  uint64_t x = (static_cast<uint64_t>(r & 1) << 33) | (static_cast<uint64_t>(r) << 1) | (r >> 31);
  return sp[0][((x >> 28) & 0x3F) ^ k[0]] | sp[1][((x >> 24) & 0x3F) ^ k[1]] |
         sp[2][((x >> 20) & 0x3F) ^ k[2]] | sp[3][((x >> 16) & 0x3F) ^ k[3]] |
         sp[4][((x >> 12) & 0x3F) ^ k[4]] | sp[5][((x >> 8) & 0x3F) ^ k[5]] |
         sp[6][((x >> 4) & 0x3F) ^ k[6]] | sp[7][(x & 0x3F) ^ k[7]];
}

inline void xor8(unsigned char* dst, const unsigned char* a, const unsigned char* b) {
  for (int i = 0; i < 8; ++i) dst[i] = static_cast<unsigned char>(a[i] ^ b[i]);
}

}  // namespace

void desSetKey(const unsigned char key[8], desSchedule* schedule) {
  uint64_t k = (static_cast<uint64_t>(GetFour(key)) << 32) | GetFour(key + 4);
  uint64_t cd = permute(k, 64, kPC1, 56);
  uint32_t c = static_cast<uint32_t>(cd >> 28) & 0x0FFFFFFF;
  uint32_t d = static_cast<uint32_t>(cd) & 0x0FFFFFFF;
  for (int i = 0; i < 16; ++i) {
    for (int s = 0; s < kShifts[i]; ++s) {
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
    }
    uint64_t sub = permute((static_cast<uint64_t>(c) << 28) | d, 56, kPC2, 48);
    for (int j = 0; j < 8; ++j) schedule->sub[i][j] = static_cast<unsigned char>((sub >> (42 - 6 * j)) & 0x3F);
  }
}

void desBlock(const desSchedule* schedule, unsigned char block[8], int encipher) {
  const DesTables& t = tables();
  uint64_t v = perm64(t.ip, (static_cast<uint64_t>(GetFour(block)) << 32) | GetFour(block + 4));
  uint32_t l = static_cast<uint32_t>(v >> 32), r = static_cast<uint32_t>(v);
  if (encipher) {
    for (int i = 0; i < 16; i += 2) {
      l ^= feistel(t.sp, r, schedule->sub[i]);
      r ^= feistel(t.sp, l, schedule->sub[i + 1]);
    }
  } else {
    for (int i = 15; i > 0; i -= 2) {
      l ^= feistel(t.sp, r, schedule->sub[i]);
      r ^= feistel(t.sp, l, schedule->sub[i - 1]);
    }
  }
  v = perm64(t.fp, (static_cast<uint64_t>(r) << 32) | l);
  SetFour(block, static_cast<uint32_t>(v >> 32));
  SetFour(block + 4, static_cast<uint32_t>(v));
}

// ---- The object -------------------------------------------------------------

DESCrypt::DESCrypt() : Crypto(CRYPTO_DES56, 8, ENCR_TYPE_DES56) {
  TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "DESCrypt(): entering constructor\n");
  desSetKey(schedKey, &sched);
}

DESCrypt::~DESCrypt() {
  TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "~DESCrypt(): entering the destructor\n");
  encWipe(held, sizeof held);
  encWipe(streamKey, sizeof streamKey);
  encWipe(&sched, sizeof sched);
  encWipe(schedKey, sizeof schedKey);
  encWipe(chain, sizeof chain);
}

void DESCrypt::schedule(const unsigned char* key) {
  if (memcmp(key, schedKey, 8) == 0) return;
  memcpy(schedKey, key, 8);
  desSetKey(schedKey, &sched);
}

void DESCrypt::desCipherData(int flags, const unsigned char* key, unsigned char* chainP, const unsigned char* in,
                             unsigned char* out, unsigned len) {
  schedule(key);
  const unsigned whole = len & ~7u, tail = len & 7u;
  unsigned char cv[8], ks[8];
  memcpy(cv, chainP, 8);
  if (flags & DES_ENCIPHER) {
    const unsigned char* prev = cv;
    for (unsigned at = 0; at < whole; at += 8) {
      xor8(out + at, in + at, prev);
      desBlock(&sched, out + at, 1);
      prev = out + at;
    }
    memcpy(ks, prev, 8);
    if (flags & DES_CARRY) memcpy(chainP, ks, 8);
    if (tail) {
      desBlock(&sched, ks, 1);
      for (unsigned i = 0; i < tail; ++i) out[whole + i] = static_cast<unsigned char>(in[whole + i] ^ ks[i]);
    }
  } else {
    unsigned char lastC[8];
    memcpy(lastC, whole ? in + whole - 8 : cv, 8);
    if (tail) {
      memcpy(ks, lastC, 8);
      desBlock(&sched, ks, 1);
      for (unsigned i = 0; i < tail; ++i) out[whole + i] = static_cast<unsigned char>(in[whole + i] ^ ks[i]);
    }
    // Last block first, so that in and out may be one buffer.
    for (unsigned at = whole; at > 0;) {
      at -= 8;
      unsigned char c[8];
      memcpy(c, in + at, 8);
      desBlock(&sched, c, 0);
      xor8(out + at, c, at ? in + at - 8 : cv);
    }
    if (flags & DES_CARRY) memcpy(chainP, lastC, 8);
    encWipe(lastC, sizeof lastC);
  }
  encWipe(ks, sizeof ks);
  encWipe(cv, sizeof cv);
}

int DESCrypt::cipherData(char dir, unsigned char* key, unsigned char* in, unsigned inLen, unsigned char* out,
                         unsigned* outLen) {
  TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "Entering cipherData() with inLen %d\n", inLen);
  if (!out || !outLen) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__,
             "cipherData(): outBuff or outLenP is NULL. Returning RC_INVALID_PARM\n");
    return RC_INVALID_PARM;
  }
  *outLen = inLen;
  if (inLen == 0) return 0;
  if (!key || !in) return RC_INVALID_PARM;
  unsigned char cv[8];
  memcpy(cv, ZOR_DES_ONESHOT_IV, 8);
  desCipherData(dir == 1 ? DES_ENCIPHER : 0, key, cv, in, out, inLen);
  return 0;
}

int DESCrypt::utEncKey(unsigned char* password, unsigned len, unsigned char* keyOut) {
  TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "DESCrypt: entering utEncKey()\n");
  if (len == 0 || !password || !keyOut) return RC_INVALID_PARM;
  const unsigned size = (len + 7) & ~7u;
  auto* buf = static_cast<unsigned char*>(ZORCALLOC(1, size));
  if (!buf) return RC_NO_MEMORY;
  memcpy(buf, password, len);
  unsigned char cv[8];
  memcpy(cv, ZOR_DES_PSWD_IV, 8);
  desCipherData(DES_ENCIPHER, ZOR_DES_PSWD_KEY, cv, buf, buf, size);
  memcpy(keyOut, buf + size - 8, 8);
  encWipe(buf, size);
  ZORFREE(buf);
  return 0;
}

void DESCrypt::utRand(unsigned char* buf, unsigned len) {
  TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "DESCrypt: entering utRand()\n");
  if (!buf || len == 0) return;
  // From the kernel's generator: bytes of a rand() seeded with the time could be guessed
  // by anyone who knows when a key or password was made.
  if (!encKernelRandom(buf, len)) {
    // Without a random source no key or password may be made from these bytes.
    trLogDiagMsg(trSrcFile, __LINE__, TR_ENCRYPT, "DESCrypt::utRand: no random source\n");
    abort();
  }
}

void DESCrypt::utRandKey(unsigned char* keyOut) { utRand(keyOut, 8); }

int DESCrypt::encDataInit(char dir, char* keyPassword) {
  TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "DESCrypt: entering encDataInit()\n");
  if (!keyPassword || !*keyPassword) return RC_INVALID_PARM;
  encWipe(streamKey, sizeof streamKey);
  int rc = utEncKey(reinterpret_cast<unsigned char*>(keyPassword), static_cast<unsigned>(strlen(keyPassword)),
                    streamKey);
  if (rc != 0) return rc;
  unsigned char check[sizeof ZOR_KEY_CHECK_TEXT - 1];
  unsigned checkLen = 0;
  rc = cipherData(1, streamKey, reinterpret_cast<unsigned char*>(const_cast<char*>(ZOR_KEY_CHECK_TEXT)),
                  sizeof check, check, &checkLen);
  if (rc != 0) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "encDataInit(): could not encrypt encVerify\n");
    return rc;
  }
  keyCheck = GetFour(check);
  memcpy(chain, ZOR_DES_STREAM_IV, 8);
  if (TEST_DECRYPT_BIGENDIAN.on && dir == 0) {
    for (int h = 0; h < 8; h += 4) {
      std::swap(chain[h], chain[h + 3]);
      std::swap(chain[h + 1], chain[h + 2]);
    }
  }
  memset(held, 0, sizeof held);
  heldCount = 0;
  direction = static_cast<unsigned char>(dir);
  encState = ENC_STATE_READY;
  return 0;
}

int DESCrypt::encData(int final, unsigned char* in, unsigned inLen, unsigned char* out, unsigned* outLen) {
  TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "DESCrypt: entering encData() with inLen = %d\n", inLen);
  if (encState != ENC_STATE_READY && encState != ENC_STATE_DATA) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "DESCrypt::encData: unexpected encState <%d>. Exiting...\n",
             encState);
    return ENC_RC_STREAM_ORDER;
  }
  encState = ENC_STATE_DATA;
  if ((!in && !final) || !out || !outLen) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "DESCrypt::encData: invalid buffer\n");
    return ENC_RC_STREAM_ORDER;
  }
  if (!in) inLen = 0;
  const int flags = (direction == 1 ? DES_ENCIPHER : 0) | DES_CARRY;
  unsigned written = 0;
  if (heldCount) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "%d bytes of residual data found. Will append and process\n",
             heldCount);
    while (heldCount < 8 && inLen) {
      held[heldCount++] = *in++;
      --inLen;
    }
    if (heldCount < 8 && !final) {
      TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__,
               "Deferring processing of %d bytes in the residual buffer until next call\n", heldCount);
      *outLen = 0;
      return 0;
    }
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "Processing %d bytes in the residual buffer\n", heldCount);
    if (TR_ENCRYPTDETAIL) printBuffer(held, heldCount, 1, static_cast<char>(direction));
    desCipherData(flags, streamKey, chain, held, out, heldCount);
    if (TR_ENCRYPTDETAIL) printBuffer(out, heldCount, 0, static_cast<char>(direction));
    written = heldCount;
    encWipe(held, sizeof held);
    heldCount = 0;
  }
  if (!final) {
    const unsigned keep = inLen & 7u;
    memcpy(held, in + inLen - keep, keep);
    heldCount = keep;
    inLen -= keep;
  } else {
    encState = ENC_STATE_DONE;
  }
  if (inLen) {
    if (TR_ENCRYPTDETAIL) printBuffer(in, inLen, 1, static_cast<char>(direction));
    desCipherData(flags, streamKey, chain, in, out + written, inLen);
    if (TR_ENCRYPTDETAIL) printBuffer(out + written, inLen, 0, static_cast<char>(direction));
    written += inLen;
  }
  *outLen = written;
  return 0;
}

int DESCrypt::encDataTerm() {
  TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "DESCrypt: entering encDataTerm()\n");
  if (encState == ENC_STATE_DONE && heldCount == 0) {
    encState = ENC_STATE_ENDED;
    return 0;
  }
  if (encState == ENC_STATE_DONE) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__,
             "DESCrypt::encDataTerm: Still some residual data left to be encrypted\n");
  } else {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "DESCrypt::encDataTerm: encrypt block state is not yet encDone.\n");
  }
  encState = ENC_STATE_FAILED;
  return ENC_RC_STREAM_ORDER;
}
