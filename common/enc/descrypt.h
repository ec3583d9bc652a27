// DES-56 encryption object: DES (FIPS 46-3) in the client's own code, chained over
// whole blocks with an exclusive-or tail, so the output always has the input's length.
#pragma once

#include <cstdint>

#include "common/enc/crypto.h"

// Flags of desCipherData.
enum : int {
  DES_ENCIPHER = 0x01,  // else decipher
  DES_CARRY = 0x10,     // read the chaining value from chain and write it back
};

// One DES key schedule (sixteen 48-bit round keys as eight 6-bit chunks each).
struct desSchedule {
  unsigned char sub[16][8];
};
// Builds the schedule of an 8-byte key (parity bits ignored).
void desSetKey(const unsigned char key[8], desSchedule* schedule);
// One block, in place: encipher (1) or decipher (0).
void desBlock(const desSchedule* schedule, unsigned char block[8], int encipher);

class DESCrypt : public Crypto {
 public:
  DESCrypt();
  ~DESCrypt() override;

  int cipherData(char direction, unsigned char* key, unsigned char* in, unsigned inLen, unsigned char* out,
                 unsigned* outLen) override;
  int utEncKey(unsigned char* password, unsigned len, unsigned char* keyOut) override;
  void utRandKey(unsigned char* keyOut) override;
  void utRand(unsigned char* buf, unsigned len) override;
  int encDataInit(char direction, char* keyPassword) override;
  using Crypto::encDataInit;
  int encData(int final, unsigned char* in, unsigned inLen, unsigned char* out, unsigned* outLen) override;
  int encDataTerm() override;
  unsigned encGetMaxResLen() override { return 8; }

  // Chained ciphering of len bytes from in to out (they may be the same buffer).
  void desCipherData(int flags, const unsigned char* key, unsigned char* chain, const unsigned char* in,
                     unsigned char* out, unsigned len);

 private:
  void schedule(const unsigned char* key);

  uint32_t heldCount = 0;
  unsigned char held[8] = {};
  unsigned char streamKey[8] = {};
  desSchedule sched{};
  unsigned char schedKey[8] = {};
  unsigned char chain[8] = {};
};
