// The session ciphers of the sign-on exchange, run through OpenSSL's libcrypto.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sv {

enum class Cipher { DES56 = 1, AES128 = 2 };

// Loads the providers DES needs; returns false when they cannot be loaded.
bool CryptoInit();

// Key size in bytes: 8 for DES-56, 16 for AES-128.
inline size_t KeySize(Cipher c) { return c == Cipher::DES56 ? 8 : 16; }

// One-shot cipher of a whole buffer under a raw key (first KeySize bytes used).
// DES-56: CBC from the fixed chaining value, a tail shorter than a block combined with the
// encryption of the last cipher block; the output keeps the input's length.
// AES-128: CBC from a zero vector with PKCS#7 padding.
// Returns 0, or non-zero when the cipher fails (a wrong padding on decryption).
int CipherData(Cipher c, bool encrypt, const unsigned char* key, const unsigned char* in, size_t n,
               std::vector<unsigned char>* out);

// Derives a 32-byte key (the first KeySize bytes set, the rest zero) from a password given
// in its final form (upper-cased, in the conversation's code set).  Empty passwords fail.
int DeriveKey(Cipher c, const unsigned char* pw, size_t n, unsigned char key[32]);

// Fills n random bytes.
bool RandomBytes(unsigned char* p, size_t n);

// Upper-cases 7-bit letters.
void Upper7(std::vector<unsigned char>* s);

// An incremental SHA-1 digest.
class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;
  void Reset();
  void Update(const unsigned char* p, size_t n);
  // The 20-byte digest of everything since the last Reset.
  std::vector<unsigned char> Final();

 private:
  void* ctx_;
};

// One-shot digests.
std::vector<unsigned char> Sha1Of(const unsigned char* p, size_t n);
std::vector<unsigned char> Md5Of(const unsigned char* p, size_t n);

}  // namespace sv
