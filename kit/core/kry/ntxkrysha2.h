// The kit's own SHA-2 engine (FIPS 180-4): a 32-bit engine for SHA-256 and SHA-224
// in plain 32-bit arithmetic, a 64-bit engine for SHA-512 and SHA-384 that runs on
// ntxint64 (two 32-bit words), and the identifier that tells each built-in algorithm
// object what it computes.
//
// digestData hashes a whole message in one call: the message is copied into a padded
// work area, which is wiped afterwards.  The padding writes the full length field of
// FIPS 180-4, 64 bits (SHA-256) and 128 bits (SHA-512), so no message length gives a
// wrong digest.
#pragma once

#include <cstdint>

#include "kit/core/runtime/ntxbuffer.h"

class NTXRorevazeKRYUtility {
 public:
  // What a built-in algorithm object computes.  0-3 digests, 4-7 RSA signatures over
  // the same digests.
  enum AlgorithmCID {
    SHA256 = 0,
    SHA384 = 1,
    SHA512 = 2,
    SHA224 = 3,
    SHA256WithRSA = 4,
    SHA384WithRSA = 5,
    SHA512WithRSA = 6,
    SHA224WithRSA = 7
  };
};

// An unsigned 64-bit value as two 32-bit words, low word first.  The destructor is
// its one virtual operation.
class ntxint64 {
 public:
  ntxint64() : d_low(0), d_high(0) {}
  ntxint64(uint32_t high, uint32_t low) : d_low(low), d_high(high) {}
  ntxint64(const ntxint64&) = default;
  ntxint64& operator=(const ntxint64&) = default;
  virtual ~ntxint64();

  // Addition modulo 2^64, the carry passing from the low word into the high word.
  ntxint64& operator+=(const ntxint64& o) {
    const uint32_t low = d_low + o.d_low;
    d_high += o.d_high + (low < d_low ? 1u : 0u);
    d_low = low;
    return *this;
  }
  // Logical shift right by n (1 to 31).
  ntxint64 operator>>(unsigned n) const { return ntxint64(d_high >> n, (d_low >> n) | (d_high << (32 - n))); }
  // Rotation right by n (1 to 63, not 32).
  ntxint64 rotr(unsigned n) const {
    if (n < 32) return ntxint64((d_high >> n) | (d_low << (32 - n)), (d_low >> n) | (d_high << (32 - n)));
    n -= 32;
    return ntxint64((d_low >> n) | (d_high << (32 - n)), (d_high >> n) | (d_low << (32 - n)));
  }
  ntxint64 operator&(const ntxint64& o) const { return ntxint64(d_high & o.d_high, d_low & o.d_low); }
  ntxint64 operator^(const ntxint64& o) const { return ntxint64(d_high ^ o.d_high, d_low ^ o.d_low); }
  ntxint64 operator~() const { return ntxint64(~d_high, ~d_low); }
  // n = 8: the eight bytes big-endian; n = 6: the six most significant; else nothing.
  void get(unsigned char* out, int n) const;

  uint32_t low() const { return d_low; }
  uint32_t high() const { return d_high; }

 private:
  uint32_t d_low;
  uint32_t d_high;
};

// Base of both engines: the flag selects the full-length member of the family
// (SHA-256, SHA-512) or the short one (SHA-224, SHA-384).
class ntxRorevazeKRYUtilitySHA2 {
 public:
  explicit ntxRorevazeKRYUtilitySHA2(bool full) : d_full(full) {}
  virtual ~ntxRorevazeKRYUtilitySHA2();
  // The digest of the cursor's remaining bytes; each call is complete in itself.
  virtual NTXBuffer digestData(const NTXASNCBuffer& message) = 0;
  bool isFull() const { return d_full; }

 protected:
  bool d_full;
};

class ntxRorevazeKRYUtilitySHA256 : public ntxRorevazeKRYUtilitySHA2 {
 public:
  static constexpr unsigned kBlock = 64;

  explicit ntxRorevazeKRYUtilitySHA256(bool full);
  ~ntxRorevazeKRYUtilitySHA256() override;
  NTXBuffer digestData(const NTXASNCBuffer& message) override;
  // The initial hash value of the selected variant.
  void digestDataInit();
  // The compression function over one 64-byte block.
  void digestDataUpdate(const unsigned char* block);
  // The state words big-endian (7 for SHA-224, 8 for SHA-256); no padding.
  NTXBuffer digestDataFinal() const;

 private:
  uint32_t d_state[8];
};

class ntxRorevazeKRYUtilitySHA512 : public ntxRorevazeKRYUtilitySHA2 {
 public:
  static constexpr unsigned kBlock = 128;

  explicit ntxRorevazeKRYUtilitySHA512(bool full);
  ~ntxRorevazeKRYUtilitySHA512() override;
  NTXBuffer digestData(const NTXASNCBuffer& message) override;
  void digestDataInit();
  // The compression function over one 128-byte block.
  void digestDataUpdate(const unsigned char* block);
  // The state words big-endian (6 for SHA-384, 8 for SHA-512); no padding.
  NTXBuffer digestDataFinal() const;

 private:
  ntxint64 d_state[8];
};
