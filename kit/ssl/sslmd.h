// Digests and HMAC of the record layer and the handshake, over the context's crypto
// provider or a digest engine; constant-time comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class NTXContext;
class NTXKRYAlgorithmFactory;
class NTXKRYDigestAlgorithm;

typedef std::vector<unsigned char> SSLBytes;

// Overwrites the bytes with zero bytes, then empties the vector.
void ssl_wipe(SSLBytes& bytes);

// A byte vector that is wiped when it goes away (secrets).
struct SSLSecret {
  SSLBytes bytes;
  SSLSecret() = default;
  explicit SSLSecret(SSLBytes b) : bytes(std::move(b)) {}
  SSLSecret(const SSLSecret&) = default;
  SSLSecret& operator=(const SSLSecret& other) {
    if (this != &other) {
      ssl_wipe(bytes);
      bytes = other.bytes;
    }
    return *this;
  }
  ~SSLSecret() { ssl_wipe(bytes); }
};

enum class SSLHash : int { NONE = 0, MD5 = 1, SHA1 = 2, SHA256 = 4, SHA384 = 5 };

// Digest length in bytes (0 for NONE).
std::size_t ssl_hashLength(SSLHash kind);
SSLBytes MD_Hash(SSLHash kind, const unsigned char* data, std::size_t length, const NTXKRYAlgorithmFactory* provider);
SSLBytes HMAC_Hash(SSLHash kind, const SSLBytes& key, const unsigned char* data, std::size_t length,
                  const NTXKRYAlgorithmFactory* provider);

// HMAC under one key, its provider object made once and restarted per message: the
// MAC of head followed by data (the record MAC without joining the two).
class SSLHmac {
 public:
  SSLHmac(SSLHash kind, const SSLBytes& key, const NTXKRYAlgorithmFactory* provider);
  ~SSLHmac();
  SSLHmac(const SSLHmac&) = delete;
  SSLHmac& operator=(const SSLHmac&) = delete;
  SSLBytes mac(const unsigned char* head, std::size_t headLength, const unsigned char* data, std::size_t length);

 private:
  SSLHash d_kind;
  SSLSecret d_key;  // kept only when no provider was given
  const NTXKRYAlgorithmFactory* d_provider;
  NTXKRYDigestAlgorithm* d_alg = nullptr;
};

// The compression-function calls of the digest (MD5, SHA-1, SHA-256, SHA-384) over n
// bytes, its padding byte and length field included: the digest's work.
std::size_t MD_CompressionCalls(SSLHash kind, std::size_t n);
// The length of bytes whose digest alone takes calls (at least 1) compression calls.
std::size_t MD_LengthOfCalls(SSLHash kind, std::size_t calls);
// The bytes the inner digest of a record MAC takes before the record's data: the key
// block and the 13-byte header of a TLS HMAC, or the SSLv3 secret, pad and 11 bytes.
std::size_t MD_MacHeadLength(SSLHash kind, bool tls);

// Equal lengths and equal bytes; the time depends on the length only.
bool ssl_constantTimeEqual(const unsigned char* a, const unsigned char* b, std::size_t length);

// Branch-free comparisons: 0xFF for "non-zero" / "differ", else 0x00.
unsigned char CT_NonZeroMask(unsigned char x);
unsigned char CT_ByteDiffers(unsigned char a, unsigned char b);
// Visits every one of the length bytes whatever they hold; length 0 gives 0x00.
unsigned char CT_MemDiffers(const unsigned char* a, const unsigned char* b, std::size_t length);

// A plain digest object of kind (MD5 or SHA-1 only) from provider, already started;
// null for another kind or when the provider has none.  MD_DestroyContext frees it.
NTXKRYDigestAlgorithm* MD_CreateContext(const NTXKRYAlgorithmFactory* provider, SSLHash kind);
void MD_DestroyContext(NTXKRYDigestAlgorithm* digest);

// The same over the context's provider by digest kind (1 MD5, 2 SHA-1); null for any
// other kind or a failure.  The slot form deletes the object the slot holds and empties it.
NTXKRYDigestAlgorithm* MD_CreateContext(NTXContext* context, int32_t kind);
void MD_DestroyContext(NTXKRYDigestAlgorithm** slot);
inline void MD_DestroyContext(std::nullptr_t) {}

// One computation on a ready digest engine over up to five byte ranges (a null or empty
// range is skipped); out gets min(outSize, digest length) bytes.  The engine is left
// ready for the next computation.  0, or the status of the failure caught.
int32_t MD_Hash(NTXKRYDigestAlgorithm* digest, unsigned char* out, std::size_t outSize, const unsigned char* d1,
                std::size_t l1, const unsigned char* d2 = nullptr, std::size_t l2 = 0, const unsigned char* d3 = nullptr,
                std::size_t l3 = 0, const unsigned char* d4 = nullptr, std::size_t l4 = 0,
                const unsigned char* d5 = nullptr, std::size_t l5 = 0);
// HMAC with a 64-byte block (MD5 and SHA-1 engines) over up to four ranges.
int32_t HMAC_Hash(NTXKRYDigestAlgorithm* digest, unsigned char* out, std::size_t outSize, const unsigned char* key,
                  std::size_t keyLength, const unsigned char* d1, std::size_t l1, const unsigned char* d2 = nullptr,
                  std::size_t l2 = 0, const unsigned char* d3 = nullptr, std::size_t l3 = 0,
                  const unsigned char* d4 = nullptr, std::size_t l4 = 0);
