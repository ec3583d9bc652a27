// AES-128 and AES-256 encryption objects in cipher-block-chaining mode over the crypto
// library's process-wide context.
#pragma once

#include "common/enc/crypto.h"

class CRXlib;

class CRXCrypt : public Crypto {
 public:
  // cryptoType 2 or 4; *rc receives 0 or the failure code (never throws).
  CRXCrypt(unsigned char cryptoType, int* rc);
  ~CRXCrypt() override;

  int cipherData(char direction, unsigned char* key, unsigned char* in, unsigned inLen, unsigned char* out,
                 unsigned* outLen) override;
  int utEncKey(unsigned char* password, unsigned len, unsigned char* keyOut) override;
  void utRandKey(unsigned char* keyOut) override;
  void utRand(unsigned char* buf, unsigned len) override;
  int encDataInit(char direction, char* keyPassword) override;
  using Crypto::encDataInit;
  int encData(int final, unsigned char* in, unsigned inLen, unsigned char* out, unsigned* outLen) override;
  int encDataTerm() override;
  unsigned encGetMaxResLen() override { return 16; }

  // The iterated SHA-256 derivation of AES-256; -1 for a password over 64 bytes.
  int utKeyDerivation(unsigned char* password, unsigned len, unsigned iterations, unsigned char* keyOut);
  void loadFunctions() {}

 private:
  CRXlib* lib = nullptr;
  void* cipher = nullptr;      // the library's cipher object
  void* ctx = nullptr;         // the one cipher context: the stream and the one-shot calls
  unsigned char key[32] = {};
  int cipherTypeNum = 0;
  int blockSize = 16;
};
