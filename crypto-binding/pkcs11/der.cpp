// The few DER structures the token builds and reads itself.
#include "crypto-binding/pkcs11/der.h"

namespace tok::der {

namespace {
// Lengths below 0x80 take one byte. Longer ones get a count byte and then the length, high byte
// first: 300 (0x012c) becomes 82 01 2c. The loop collects the low byte first, so buf is emptied
// backwards.
void putLength(Bytes& out, size_t n) {
  if (n < 0x80) {
    out.push_back(static_cast<unsigned char>(n));
    return;
  }
  unsigned char buf[sizeof(size_t)];
  int k = 0;
  while (n > 0) {
    buf[k++] = static_cast<unsigned char>(n & 0xff);
    n >>= 8;
  }
  out.push_back(static_cast<unsigned char>(0x80 | k));
  while (k > 0) out.push_back(buf[--k]);
}
}  // namespace

void put(Bytes& out, unsigned char tag, const Bytes& content) {
  out.push_back(tag);
  putLength(out, content.size());
  out.insert(out.end(), content.begin(), content.end());
}

void putUnsigned(Bytes& out, const Bytes& bigEndian) {
  Bytes v = minimal(bigEndian);
  // Zero strips down to no bytes, yet an INTEGER needs at least one. A set top bit would read as
  // negative, so 0x80 is written as 02 02 00 80.
  if (v.empty() || (v[0] & 0x80)) v.insert(v.begin(), 0);
  put(out, kInteger, v);
}

void putSmall(Bytes& out, unsigned value) {
  Bytes b;
  // The leading zero bytes pushed here are stripped in putUnsigned, so 5 ends up as 02 01 05.
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<unsigned char>(value >> shift));
  putUnsigned(out, b);
}

Bytes sequence(const Bytes& content) {
  Bytes out;
  put(out, kSequence, content);
  return out;
}

// Only looks and never moves the cursor. On true, headerLen + len fits in the bytes left, which
// get and skip rely on when they advance.
bool Cursor::header(unsigned char* tag, size_t* len, size_t* headerLen) const {
  if (n_ < 2) return false;
  *tag = p_[0];
  const unsigned char first = p_[1];
  size_t h = 2;
  size_t l = 0;
  if (first < 0x80) {
    l = first;
  } else {
    // X.690 8.1.3.5: 0x80 (indefinite) and 0xff are not DER; at most sizeof(size_t) bytes.
    const size_t k = first & 0x7f;
    if (k == 0 || k > sizeof(size_t) || n_ < 2 + k) return false;
    for (size_t i = 0; i < k; ++i) l = (l << 8) | p_[2 + i];
    // 81 05 is refused because 05 would do, and 82 00 90 because of its leading zero.
    if (l < 0x80 || p_[2] == 0) return false;   // not the shortest form
    h += k;
  }
  // Subtracting cannot wrap, since n_ >= h holds here; h + l could overflow for a huge l.
  if (l > n_ - h) return false;
  *len = l;
  *headerLen = h;
  return true;
}

// On a bad header or another tag the cursor stays put, so the caller can try a different tag.
bool Cursor::get(unsigned char tag, Cursor* content) {
  unsigned char t;
  size_t len, h;
  if (!header(&t, &len, &h) || t != tag) return false;
  if (content != nullptr) *content = Cursor(p_ + h, len);
  p_ += h + len;
  n_ -= h + len;
  return true;
}

bool Cursor::skip() {
  unsigned char t;
  size_t len, h;
  if (!header(&t, &len, &h)) return false;
  p_ += h + len;
  n_ -= h + len;
  return true;
}

bool Cursor::getUnsigned(Bytes* out) {
  Cursor c(nullptr, 0);
  // get has already stepped past the element when the empty or negative test fails, so the
  // position must be restored.
  const Cursor save = *this;
  if (!get(kInteger, &c) || c.size() == 0 || (c.data()[0] & 0x80)) {
    *this = save;
    return false;
  }
  *out = minimal(c.data(), c.size());
  return true;
}

bool Cursor::getOctets(unsigned char tag, Bytes* out) {
  Cursor c(nullptr, 0);
  if (!get(tag, &c)) return false;
  out->assign(c.data(), c.data() + c.size());
  return true;
}

// An all-zero input gives an empty result, which putUnsigned and padTo both handle.
Bytes minimal(const unsigned char* p, size_t n) {
  size_t i = 0;
  while (i < n && p[i] == 0) ++i;
  return Bytes(p + i, p + n);
}

// Leading zeros don't count towards the width: 00 01 02 fits n = 2, and with n = 4 gives 00 00 01
// 02.
bool padTo(const Bytes& v, size_t n, Bytes* out) {
  const Bytes m = minimal(v);
  if (m.size() > n) return false;
  out->assign(n - m.size(), 0);
  out->insert(out->end(), m.begin(), m.end());
  return true;
}

bool sigToRaw(const unsigned char* der, size_t n, size_t half, Bytes* raw) {
  Cursor all(der, n), seq(nullptr, 0);
  Bytes r, s, pr, ps;
  // The two empty() tests refuse bytes trailing the SEQUENCE or following s inside it.
  if (!all.get(kSequence, &seq) || !all.empty() || !seq.getUnsigned(&r) || !seq.getUnsigned(&s) || !seq.empty())
    return false;
  // Padding into locals leaves *raw untouched if either number is wider than half.
  if (!padTo(r, half, &pr) || !padTo(s, half, &ps)) return false;
  *raw = pr;
  raw->insert(raw->end(), ps.begin(), ps.end());
  return true;
}

Bytes rawToSig(const unsigned char* raw, size_t n) {
  const size_t half = n / 2;
  Bytes content;
  putUnsigned(content, Bytes(raw, raw + half));
  putUnsigned(content, Bytes(raw + half, raw + n));
  return sequence(content);
}

bool unwrapOctetString(const Bytes& b, Bytes* content) {
  Cursor c(b);
  Cursor inner(nullptr, 0);
  // The octet string must fill b exactly; trailing bytes make it fail.
  if (!c.get(kOctetString, &inner) || !c.empty()) return false;
  content->assign(inner.data(), inner.data() + inner.size());
  return true;
}

}  // namespace tok::der
