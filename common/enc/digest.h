// MD5, SHA-1 and SHA-256 over data given in pieces, through the crypto library.
#pragma once

#include "common/enc/crxlib.h"

enum cryptoDigestType_t : int { cryptoDigestMD5 = 1, cryptoDigestSHA1 = 2, cryptoDigestSHA256 = 3 };

// Receives a digest (at least the digest length: 16, 20 or 32 bytes).
struct cryptoDigestValue {
  unsigned char value[64];
};

class Digest {
 public:
  // rc: 0, 102, -1 for an unknown type, or a mapped library code.
  Digest(cryptoDigestType_t type, int& rc);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  // Starts a computation (again); 0 or a code.
  int DigestInit();
  int DigestData(unsigned char* data, unsigned len);
  // Writes the digest; 109 without out, -1 when the library gave the wrong length.
  int DigestFinal(cryptoDigestValue* out);
  int DigestAlloc(cryptoDigestType_t type);
  void DigestFree();
  void loadFunctions() {}
  // The digest length in bytes.
  int length() const { return digestLen; }

 private:
  int setUp(cryptoDigestType_t type);
  int digestUpdate(unsigned char* data, unsigned len);
  int digestFinish(cryptoDigestValue* out);

  CRXlib* lib = nullptr;   // owned; constructing it loads the library
  const void* md = nullptr;  // the library's algorithm
  void* ctx = nullptr;       // the computation, owned
  int digestType = 0;
  int digestLen = 0;
};
