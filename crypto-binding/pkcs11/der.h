// The few DER structures the token builds and reads itself: the key records it hands to and
// takes from the crypto API, DSA and ECDSA signatures, and the EC point's octet string.
// Reading goes through one bounded cursor, so no reader can pass its input.
#ifndef CRYPTO_BINDING_PKCS11_DER_H
#define CRYPTO_BINDING_PKCS11_DER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tok::der {

using Bytes = std::vector<unsigned char>;

enum : unsigned char { kInteger = 0x02, kOctetString = 0x04, kNull = 0x05, kOid = 0x06, kSequence = 0x30 };

// Writers (each appends one element).
void put(Bytes& out, unsigned char tag, const Bytes& content);
// An INTEGER from unsigned big-endian bytes (leading zeros dropped, a zero byte added when the
// top bit is set; no bytes is 0).
void putUnsigned(Bytes& out, const Bytes& bigEndian);
void putSmall(Bytes& out, unsigned value);
Bytes sequence(const Bytes& content);

// A bounded cursor over DER.
class Cursor {
 public:
  Cursor(const unsigned char* p, size_t n) : p_(p), n_(n) {}
  explicit Cursor(const Bytes& b) : p_(b.data()), n_(b.size()) {}
  // The next element of that tag; its content in *content.  False (nothing taken) otherwise.
  bool get(unsigned char tag, Cursor* content);
  // The next INTEGER as unsigned minimal big-endian bytes (false for a negative one).
  bool getUnsigned(Bytes* out);
  bool getOctets(unsigned char tag, Bytes* out);
  bool skip();            // any one element
  bool empty() const { return n_ == 0; }
  const unsigned char* data() const { return p_; }
  size_t size() const { return n_; }

 private:
  bool header(unsigned char* tag, size_t* len, size_t* headerLen) const;
  const unsigned char* p_;
  size_t n_;
};

// Leading zero bytes dropped.
Bytes minimal(const unsigned char* p, size_t n);
inline Bytes minimal(const Bytes& b) { return minimal(b.data(), b.size()); }
// Left-padded with zeros to n bytes; false when the value is longer.
bool padTo(const Bytes& v, size_t n, Bytes* out);

// DSA and ECDSA signatures: SEQUENCE { r INTEGER, s INTEGER } and r || s of half bytes each.
bool sigToRaw(const unsigned char* der, size_t n, size_t half, Bytes* raw);
Bytes rawToSig(const unsigned char* raw, size_t n);

// The content of a DER OCTET STRING that spans all of b, or false.
bool unwrapOctetString(const Bytes& b, Bytes* content);

}  // namespace tok::der

#endif
