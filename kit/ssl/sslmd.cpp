/*
 * Computes digests, HMACs and constant-time comparisons through the crypto provider, in two
 * styles. The calls taking an SSLHash make one digest or MAC per call and return it as a vector,
 * with SSLHmac keeping a keyed object across messages. The calls taking a digest engine feed
 * several ranges into an object from MD_CreateContext and write into the caller's buffer. That
 * engine must already be started, and each computation relies on the previous final step having
 * left it ready again. The MD_ length functions only do arithmetic on block sizes, and the CT_
 * functions build masks without branching on the data.
 */
#include "kit/ssl/sslmd.h"

#include <cstring>

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryfactory.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/ssl/sslcontext.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslframe.h"

void ssl_wipe(SSLBytes& bytes) {
  // A memset here could be dropped by the compiler as a dead store, which explicit_bzero rules
  // out. It has to run before clear(), after which size() is 0 and nothing would be overwritten.
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
  bytes.clear();
}

std::size_t ssl_hashLength(SSLHash kind) {
  switch (kind) {
    case SSLHash::MD5: return 16;
    case SSLHash::SHA1: return 20;
    case SSLHash::SHA256: return 32;
    case SSLHash::SHA384: return 48;
    default: return 0;
  }
}

namespace {

// The digest's block and the length field its padding ends with.
std::size_t blockOf(SSLHash kind) { return kind == SSLHash::SHA384 ? 128 : 64; }
std::size_t lengthFieldOf(SSLHash kind) { return kind == SSLHash::SHA384 ? 16 : 8; }

}  // namespace

// With SHA-1, 55 bytes give (55 + 8 + 64) / 64 = 1 call, while 56 bytes give 128 / 64 = 2, because
// the padding no longer fits in the first block.
std::size_t MD_CompressionCalls(SSLHash kind, std::size_t n) {
  // The data, one 0x80 byte and the length field, rounded up to whole blocks.
  return (n + lengthFieldOf(kind) + blockOf(kind)) / blockOf(kind);
}

// The inverse of MD_CompressionCalls, giving the longest length that still takes that many calls:
// for SHA-1, 1 call gives 64 - 8 - 1 = 55 bytes and 2 calls give 119. With calls at 0 the unsigned
// subtraction would wrap, hence the minimum of 1.
std::size_t MD_LengthOfCalls(SSLHash kind, std::size_t calls) {
  return calls * blockOf(kind) - lengthFieldOf(kind) - 1;
}

// For SHA-1 this is 64 + 13 = 77 bytes under TLS and 20 + 40 + 11 = 71 under SSLv3; for MD5 under
// SSLv3 it is 16 + 48 + 11 = 75.
std::size_t MD_MacHeadLength(SSLHash kind, bool tls) {
  if (tls) return blockOf(kind) + 13;
  return ssl_hashLength(kind) + (kind == SSLHash::MD5 ? 48 : 40) + 11;
}

namespace {

SSLBytes bytesOf(const NTXBuffer& b) { return SSLBytes(b.getValue(), b.getValue() + b.getLength()); }

// An empty vector's data() may be null, so a zero length is given the address of a static byte
// instead; the length stays 0 and that byte is not counted as input.
NTXASNCBuffer view(const unsigned char* p, std::size_t n) {
  static const unsigned char kEmpty[1] = {0};
  return NTXASNCBuffer(n ? p : kEmpty, static_cast<unsigned>(n));
}

}  // namespace

SSLBytes MD_Hash(SSLHash kind, const unsigned char* data, std::size_t length, const NTXKRYAlgorithmFactory* provider) {
  SSL_SENTRY("MD_Hash");
  const NTXASNCBuffer in = view(data, length);
  switch (kind) {
    case SSLHash::MD5: return bytesOf(NTXKRYUtility::digestData_MD5(in, provider));
    case SSLHash::SHA1: return bytesOf(NTXKRYUtility::digestData_SHA1(in, provider));
    case SSLHash::SHA256: return bytesOf(NTXKRYUtility::digestData_SHA256(in, provider));
    case SSLHash::SHA384: return bytesOf(NTXKRYUtility::digestData_SHA384(in, provider));
    default: return SSLBytes();
  }
}

SSLBytes HMAC_Hash(SSLHash kind, const SSLBytes& key, const unsigned char* data, std::size_t length,
                  const NTXKRYAlgorithmFactory* provider) {
  SSL_SENTRY("HMAC_Hash");
  // An empty HMAC key is the block of zero bytes a one-byte zero key pads to as well
  // (the export IV block of TLS 1.0 uses one); the provider takes no empty key.
  static const unsigned char kZero[1] = {0};
  const NTXASNCBuffer k = key.empty() ? NTXASNCBuffer(kZero, 1) : view(key.data(), key.size());
  const NTXASNCBuffer in = view(data, length);
  switch (kind) {
    case SSLHash::MD5: return bytesOf(NTXKRYUtility::digestData_MD5(k, in, provider));
    case SSLHash::SHA1: return bytesOf(NTXKRYUtility::digestData_SHA1(k, in, provider));
    case SSLHash::SHA256: return bytesOf(NTXKRYUtility::digestData_SHA256(k, in, provider));
    case SSLHash::SHA384: return bytesOf(NTXKRYUtility::digestData_SHA384(k, in, provider));
    default: return SSLBytes();
  }
}

SSLHmac::SSLHmac(SSLHash kind, const SSLBytes& key, const NTXKRYAlgorithmFactory* provider)
    : d_kind(kind), d_provider(provider) {
  // Without a provider there is no object to hold the key, so the key itself is kept and mac()
  // runs a complete HMAC_Hash for each message.
  if (!provider) {
    d_key.bytes = key;
    return;
  }
  // As HMAC_Hash: an empty key is the one zero byte.
  static const unsigned char kZero[1] = {0};
  const NTXASNCBuffer k = key.empty() ? NTXASNCBuffer(kZero, 1) : view(key.data(), key.size());
  switch (kind) {
    case SSLHash::MD5: d_alg = provider->make_MD5_KeyedDigestAlgorithm(k); break;
    case SSLHash::SHA1: d_alg = provider->make_SHA1_KeyedDigestAlgorithm(k); break;
    case SSLHash::SHA256: d_alg = provider->make_SHA256_KeyedDigestAlgorithm(k); break;
    case SSLHash::SHA384: d_alg = provider->make_SHA384_KeyedDigestAlgorithm(k); break;
    // NONE leaves d_alg null, so mac() falls back to HMAC_Hash, whose default case returns an
    // empty vector.
    default: return;
  }
  // For a supported kind, null means the provider has no such algorithm. Throwing here leaks
  // nothing although the destructor will not run, since d_alg is null.
  if (!d_alg) throw NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "");
}

SSLHmac::~SSLHmac() { delete d_alg; }

SSLBytes SSLHmac::mac(const unsigned char* head, std::size_t headLength, const unsigned char* data,
                      std::size_t length) {
  if (!d_alg) {
    // HMAC_Hash takes a single range, so head and data are joined in a temporary copy, which is
    // wiped once the MAC is made because it repeats the message's bytes.
    SSLBytes in(head, head + headLength);
    in.insert(in.end(), data, data + length);
    SSLBytes out = HMAC_Hash(d_kind, d_key.bytes, in.data(), in.size(), d_provider);
    ssl_wipe(in);
    return out;
  }
  // The restart drops any state of the previous message while the key stays in the object, so one
  // SSLHmac can serve many messages one after another, but not two at once.
  d_alg->digestDataInit();
  d_alg->digestDataUpdate(view(head, headLength));
  if (length) d_alg->digestDataUpdate(view(data, length));
  return bytesOf(d_alg->digestDataFinal());
}

// There is one length for both ranges, so the caller must have compared the lengths already and
// both ranges must hold that many bytes.
bool ssl_constantTimeEqual(const unsigned char* a, const unsigned char* b, std::size_t length) {
  return CT_MemDiffers(a, b, length) == 0;
}

unsigned char CT_NonZeroMask(unsigned char x) {
  // (x != 0) as 0 or 1 without a branch: the high bit of (x | -x) over a wide word.
  const unsigned v = x;
  // For x = 5, v | -v has its high bit set and the shift gives 1; only x = 0 leaves that bit clear
  // and gives 0.
  const unsigned nonZero = (v | (0u - v)) >> (sizeof(unsigned) * 8 - 1);
  // Turns 1 into (1 ^ 1) - 1, all ones and so 0xFF, and 0 into (0 ^ 1) - 1 = 0x00.
  return static_cast<unsigned char>((nonZero ^ 1u) - 1u);
}

unsigned char CT_ByteDiffers(unsigned char a, unsigned char b) {
  // The difference goes through two atomic adds on a local word, so the compiler cannot
  // turn the comparison into a branch.
  long word = 0;
  const long before = ntx_atomic_swap(&word, static_cast<long>(a ^ b));
  const long after = ntx_atomic_swap(&word, 0);
  // Joining both returned values keeps the difference whether the atomic call hands back the
  // word's old or new value. For 0x41 and 0x43 the difference is 0x02, so the mask is 0xFF.
  return CT_NonZeroMask(static_cast<unsigned char>(before | after));
}

unsigned char CT_MemDiffers(const unsigned char* a, const unsigned char* b, std::size_t length) {
  unsigned char diff = 0;
  std::size_t i = 0;
  // Differences are gathered with OR and there is no early exit, so the time does not show where
  // the first mismatch lies. With length 10 this loop covers bytes 0 to 7 and the next one bytes 8
  // and 9.
  for (; i + 4 <= length; i += 4)
    diff = static_cast<unsigned char>(diff | CT_ByteDiffers(a[i], b[i]) | CT_ByteDiffers(a[i + 1], b[i + 1]) |
                                      CT_ByteDiffers(a[i + 2], b[i + 2]) | CT_ByteDiffers(a[i + 3], b[i + 3]));
  for (; i < length; ++i) diff = static_cast<unsigned char>(diff | CT_ByteDiffers(a[i], b[i]));
  return CT_NonZeroMask(diff);
}

NTXKRYDigestAlgorithm* MD_CreateContext(const NTXKRYAlgorithmFactory* provider, SSLHash kind) {
  SSL_SENTRY("MD_CreateContext");
  if (!provider) return nullptr;
  NTXKRYDigestAlgorithm* digest = nullptr;
  switch (kind) {
    case SSLHash::MD5: digest = provider->make_MD5_DigestAlgorithm(); break;
    case SSLHash::SHA1: digest = provider->make_SHA1_DigestAlgorithm(); break;
    default: return nullptr;
  }
  // The engine form of MD_Hash feeds its ranges without starting the digest itself, so the object
  // has to be handed out started.
  if (digest) digest->digestDataInit();
  return digest;
}

void MD_DestroyContext(NTXKRYDigestAlgorithm* digest) { delete digest; }

NTXKRYDigestAlgorithm* MD_CreateContext(NTXContext* context, int32_t kind) {
  SSL_SENTRY("MD_CreateContext");
  try {
    if (kind != 1 && kind != 2) throw NTXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, "type");
    const NTXKRYAlgorithmFactory* p = context ? context->provider() : nullptr;
    // A null context, or one without a provider, falls back to the library's default factory, so
    // neither case is a failure.
    const NTXKRYAlgorithmFactory& f = p ? *p : NTXKRYUtility::getDefaultAlgorithmFactory();
    return MD_CreateContext(&f, kind == 1 ? SSLHash::MD5 : SSLHash::SHA1);
  } catch (...) {
    // No exception leaves this function; the status is not passed on, and the caller sees only the
    // null pointer.
    ssl_currentExceptionToStatus();
    return nullptr;
  }
}

// Emptying the slot makes a second call on it harmless, as deleting null does nothing.
void MD_DestroyContext(NTXKRYDigestAlgorithm** slot) {
  SSL_SENTRY("MD_DestroyContext");
  if (!slot) return;
  delete *slot;
  *slot = nullptr;
}

namespace {

void updateRange(NTXKRYDigestAlgorithm* digest, const unsigned char* d, std::size_t l) {
  if (d && l) digest->digestDataUpdate(view(d, l));
}

// A 20-byte digest with outSize 16 is cut to its first 16 bytes; with outSize 32 the last 12 bytes
// of out stay as they were.
void copyOut(const NTXBuffer& b, unsigned char* out, std::size_t outSize) {
  const std::size_t n = b.getLength() < outSize ? b.getLength() : outSize;
  if (n) std::memcpy(out, b.getValue(), n);
}

}  // namespace

int32_t MD_Hash(NTXKRYDigestAlgorithm* digest, unsigned char* out, std::size_t outSize, const unsigned char* d1,
                std::size_t l1, const unsigned char* d2, std::size_t l2, const unsigned char* d3, std::size_t l3,
                const unsigned char* d4, std::size_t l4, const unsigned char* d5, std::size_t l5) {
  SSL_SENTRY("MD_Hash");
  try {
    // Thrown rather than returned, so that a missing engine goes through the same status
    // translation as a provider failure.
    if (!digest) throw static_cast<int>(SSL_STATUS_INTERNAL);
    updateRange(digest, d1, l1);
    updateRange(digest, d2, l2);
    updateRange(digest, d3, l3);
    updateRange(digest, d4, l4);
    updateRange(digest, d5, l5);
    copyOut(digest->digestDataFinal(), out, outSize);
    return 0;
  } catch (...) {
    return ssl_currentExceptionToStatus();
  }
}

int32_t HMAC_Hash(NTXKRYDigestAlgorithm* digest, unsigned char* out, std::size_t outSize, const unsigned char* key,
                  std::size_t keyLength, const unsigned char* d1, std::size_t l1, const unsigned char* d2,
                  std::size_t l2, const unsigned char* d3, std::size_t l3, const unsigned char* d4, std::size_t l4) {
  SSL_SENTRY("HMAC_Hash");
  unsigned char k[64], ipad[64], opad[64];
  // HMAC pads a short key with zero bytes up to the block size, so the block is cleared before the
  // key is copied in. The three arrays sit outside the try block so that the handler can wipe them
  // too.
  std::memset(k, 0, sizeof k);
  try {
    if (!digest) throw static_cast<int>(SSL_STATUS_INTERNAL);
    // A key longer than the block is replaced by its digest: an 80-byte key on a SHA-1 engine
    // becomes 20 digest bytes and 44 zero bytes. This uses the same engine, so it has to be done
    // before the inner digest starts.
    if (keyLength > 64) {
      const NTXBuffer kd = digest->digestData(view(key, keyLength));
      std::memcpy(k, kd.getValue(), kd.getLength() < 64 ? kd.getLength() : 64);
    } else if (keyLength) {
      std::memcpy(k, key, keyLength);
    }
    for (int i = 0; i < 64; ++i) {
      ipad[i] = static_cast<unsigned char>(k[i] ^ 0x36);
      opad[i] = static_cast<unsigned char>(k[i] ^ 0x5C);
    }
    digest->digestDataInit();
    digest->digestDataUpdate(view(ipad, 64));
    updateRange(digest, d1, l1);
    updateRange(digest, d2, l2);
    updateRange(digest, d3, l3);
    updateRange(digest, d4, l4);
    const NTXBuffer inner = digest->digestDataFinal();
    // The outer digest starts without another digestDataInit, relying on digestDataFinal having
    // left the engine ready. The inner result was taken into its own buffer first, because the
    // engine is now reused.
    digest->digestDataUpdate(view(opad, 64));
    digest->digestDataUpdate(view(inner.getValue(), inner.getLength()));
    copyOut(digest->digestDataFinal(), out, outSize);
    explicit_bzero(k, sizeof k);
    explicit_bzero(ipad, sizeof ipad);
    explicit_bzero(opad, sizeof opad);
    return 0;
  } catch (...) {
    explicit_bzero(k, sizeof k);
    explicit_bzero(ipad, sizeof ipad);
    explicit_bzero(opad, sizeof opad);
    return ssl_currentExceptionToStatus();
  }
}


