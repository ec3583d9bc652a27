// The encryption object: one abstract class over DES-56 (the client's own code) and
// AES-128/AES-256 (through the crypto library), made by type bit with new_Crypto and
// used for one operation at a time.
#pragma once

#include <cstdint>
#include <cwchar>

#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"

// Type bits (factory argument) and encryption-type codes (written with the data).
enum : unsigned char {
  CRYPTO_STRONGEST = 0,
  CRYPTO_DES56 = 1,
  CRYPTO_AES128 = 2,
  CRYPTO_AES256 = 4,
  ENCR_TYPE_DES56 = 0x81,
  ENCR_TYPE_AES128 = 0x82,
  ENCR_TYPE_AES256 = 0x84,
};

// Stream states.
enum : unsigned char {
  ENC_STATE_READY = 'd',    // after encDataInit
  ENC_STATE_DATA = 'e',     // data in progress
  ENC_STATE_DONE = 'f',     // final data given
  ENC_STATE_ENDED = 'g',    // encDataTerm after the final data
  ENC_STATE_FAILED = 'h',   // encDataTerm in any other state
};

// Return codes of the encryption objects.
enum : int {
  ENC_RC_STREAM_ORDER = RC_UNEXPECTED,  // a call out of the stream's order, or without a buffer
  ENC_RC_CRX_CALL = 5801,
  ENC_RC_CRX_LOAD = 5802,
  ENC_RC_ENCRYPT = 5803,
  ENC_RC_DECRYPT = 5804,
  ENC_RC_DIGEST = 5805,
};

class Crypto {
 public:
  Crypto(const Crypto&) = delete;
  Crypto& operator=(const Crypto&) = delete;

  // One-shot enciphering (direction 1) or deciphering (0) of a buffer with a raw key
  // of the object's key size; outLen receives the output length; 109 without out.
  virtual int cipherData(char direction, unsigned char* key, unsigned char* in, unsigned inLen,
                         unsigned char* out, unsigned* outLen) = 0;
  // A raw key of the object's key size from a password; 109 for length 0.
  virtual int utEncKey(unsigned char* password, unsigned len, unsigned char* keyOut) = 0;
  // A fresh random key of the object's key size.
  virtual void utRandKey(unsigned char* keyOut) = 0;
  // len random bytes.
  virtual void utRand(unsigned char* buf, unsigned len) = 0;
  // Starts a stream keyed by the key password; 109 for an empty or missing one.
  virtual int encDataInit(char direction, char* keyPassword) = 0;
  // The next piece of the stream (final non-zero marks the last); outLen: written.
  virtual int encData(int final, unsigned char* in, unsigned inLen, unsigned char* out,
                      unsigned* outLen) = 0;
  // 0 after the final piece with nothing held back, else 131.
  virtual int encDataTerm() = 0;
  // The most by which one encData output can exceed its input.
  virtual unsigned encGetMaxResLen() = 0;
  // Declared after the operations, so that it follows them in the virtual table.
  virtual ~Crypto() = default;

  // Converts the wide key password to narrow text (at most 255 characters).
  int encDataInit(char direction, wchar_t* keyPassword);

  unsigned char getCryptoType() const { return cryptoType; }
  // 1, 2, 4 give 8, 16, 32; every other value 0.
  static unsigned char getKeySize(char typeBit);
  unsigned char getKeySize() const { return keySize; }
  unsigned char encGetState() const { return encState; }
  unsigned char encGetEncrType() const { return encrType; }
  // The key-check value of the stream's key (set by encDataInit).
  uint32_t encChecksum() const { return keyCheck; }
  // The data checksum over len bytes (1 for none).
  static uint32_t encChecksum(const unsigned char* buf, unsigned len);
  // Dumps a buffer under the detail trace class.
  static void printBuffer(const unsigned char* buf, unsigned len, int before, char direction);

 protected:
  Crypto(unsigned char type, unsigned char size, unsigned char code)
      : cryptoType(type), keySize(size), encrType(code) {}

  unsigned char cryptoType;
  unsigned char keySize;
  unsigned char encrType;
  unsigned char encState = 0;
  unsigned char direction = 0;
  uint32_t keyCheck = 0;
};

// The object for a type bit (0: the strongest available); null with *rc 102 or 109,
// or the AES object's construction code.
Crypto* new_Crypto(char typeBit, int* rc);
void delete_Crypto(Crypto* crypto);
// 7 when the crypto library is usable, else 1 (DES-56 only).
unsigned char getEncryptionSupportMap();

// Random bytes from the kernel (getrandom); false when it could not deliver them.
bool encKernelRandom(unsigned char* buf, unsigned len);
// encWipe, the wipe of secrets, is common/ut/base/wipe.h's.
