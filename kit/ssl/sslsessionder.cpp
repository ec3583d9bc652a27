/*
 * Turns a session record into DER bytes and rebuilds a record from such bytes, checking each field
 * on the way in. Encoding gathers the fields in one body and wraps it afterwards, because the
 * SEQUENCE header needs the body's length. Decoding reads the same fields through a Cursor whose
 * failure is sticky, so one test after the last read covers the whole run. The two field lists
 * must stay in the same order, as the bytes carry no field names. Size and range limits are
 * applied on decoding only; the encoder writes what the record holds.
 */
#include "kit/ssl/sslsessionder.h"

#include <cstdint>
#include <vector>

namespace {

constexpr unsigned char kBoolean = 0x01, kInteger = 0x02, kOctets = 0x04, kSequence = 0x30;

// Lengths below 128 take one byte; larger ones take a count byte with the top bit set, then the
// length with its high byte first. The bytes are collected low end first and written backwards:
// 300 is 0x012C, collected as 2C 01 and written as 82 01 2C.
void putLength(std::vector<unsigned char>& out, std::size_t n) {
  if (n < 0x80) {
    out.push_back(static_cast<unsigned char>(n));
    return;
  }
  unsigned char bytes[8];
  int k = 0;
  for (std::size_t v = n; v; v >>= 8) bytes[k++] = static_cast<unsigned char>(v);
  out.push_back(static_cast<unsigned char>(0x80 | k));
  while (k) out.push_back(bytes[--k]);
}

void putTLV(std::vector<unsigned char>& out, unsigned char tag, const unsigned char* p, std::size_t n) {
  out.push_back(tag);
  putLength(out, n);
  out.insert(out.end(), p, p + n);
}

void putInteger(std::vector<unsigned char>& out, int64_t v) {
  // Two's complement, minimal: drop leading bytes that only repeat the sign.
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(static_cast<uint64_t>(v) >> (56 - 8 * i));
  int start = 0;
  // Stopping at 7 keeps one byte for zero. A leading byte stays when dropping it would flip the
  // sign: 127 becomes 7F, 128 becomes 00 80 and -1 becomes FF.
  while (start < 7 && ((bytes[start] == 0x00 && !(bytes[start + 1] & 0x80)) ||
                       (bytes[start] == 0xFF && (bytes[start + 1] & 0x80))))
    ++start;
  putTLV(out, kInteger, bytes + start, 8 - start);
}

void putBool(std::vector<unsigned char>& out, bool b) {
  const unsigned char v = b ? 0xFF : 0x00;
  putTLV(out, kBoolean, &v, 1);
}

void putOctets(std::vector<unsigned char>& out, const NTXBuffer& b) { putTLV(out, kOctets, b.getValue(), b.getLength()); }

// A bounded reader: every take checks that the bytes are there.
struct Cursor {
  const unsigned char* p;
  std::size_t n;
  // Once false it stays false: take then refuses at once, so later reads fail too and leave the
  // caller's variables as they were.
  bool ok = true;

  bool take(std::size_t k, const unsigned char** out) {
    if (!ok || n < k) return ok = false;
    *out = p;
    p += k;
    n -= k;
    return true;
  }
  // One element of the tag; its content in (q, len).
  bool element(unsigned char tag, const unsigned char** q, std::size_t* len) {
    const unsigned char* h;
    // Tag and first length byte are taken together, since even an empty element has both.
    if (!take(2, &h) || h[0] != tag) return ok = false;
    std::size_t l = h[1];
    if (l & 0x80) {
      const std::size_t k = l & 0x7F;
      const unsigned char* lb;
      if (k == 0 || k > 4 || !take(k, &lb) || lb[0] == 0) return ok = false;  // X.690 10.1: minimal
      l = 0;
      for (std::size_t i = 0; i < k; ++i) l = (l << 8) | lb[i];
      // A length that fits the one-byte form must use it: 81 05 is refused, 81 80 is accepted.
      if (l < 0x80) return ok = false;
    }
    return take(l, q) && (*len = l, true);
  }
  bool integer(int64_t lo, int64_t hi, int64_t* v) {
    const unsigned char* q;
    std::size_t len;
    if (!element(kInteger, &q, &len) || len == 0 || len > 8) return ok = false;
    if (len > 1 && ((q[0] == 0x00 && !(q[1] & 0x80)) || (q[0] == 0xFF && (q[1] & 0x80)))) return ok = false;
    // Starting from all ones when the top bit is set extends the sign: FF 7F gives -129, while 00
    // 80 gives 128. With eight content bytes the starting value is shifted out completely.
    uint64_t u = (q[0] & 0x80) ? ~uint64_t(0) : 0;
    for (std::size_t i = 0; i < len; ++i) u = (u << 8) | q[i];
    const int64_t s = static_cast<int64_t>(u);
    if (s < lo || s > hi) return ok = false;
    *v = s;
    return true;
  }
  bool boolean(bool* b) {
    const unsigned char* q;
    std::size_t len;
    if (!element(kBoolean, &q, &len) || len != 1 || (q[0] != 0x00 && q[0] != 0xFF)) return ok = false;
    *b = q[0] == 0xFF;
    return true;
  }
  bool octets(std::size_t lo, std::size_t hi, NTXBuffer* b) {
    const unsigned char* q;
    std::size_t len;
    if (!element(kOctets, &q, &len) || len < lo || len > hi) return ok = false;
    b->clear();
    if (len) b->assign(len, q);
    return true;
  }
};

}  // namespace

// The leading 1 is the format version, the only one the decoder accepts. The serial number, the
// hash and the newSession and valid flags are not written.
NTXBuffer ssl_encodeSessionRecord(const NtxSSLSession& session) {
  const NtxSSLSessionData& d = *session.data();
  std::vector<unsigned char> body;
  putInteger(body, 1);
  putBool(body, d.isServer);
  putInteger(body, d.versionMajor);
  putInteger(body, d.versionMinor);
  putOctets(body, d.sessionId);
  putOctets(body, d.masterSecret);
  putOctets(body, d.keyArgument);
  putOctets(body, d.peerId);
  putOctets(body, d.peerCertificate);
  putOctets(body, d.cipherSpec);
  putInteger(body, d.expiryTime);
  putInteger(body, d.maxFragmentLength);
  putOctets(body, d.serverName);
  putBool(body, d.serverNameCritical);
  putInteger(body, d.extendedRandomLength);
  putBool(body, d.extendedRandomCritical);
  putBool(body, d.statusRequested);
  putOctets(body, d.signatureAlgorithms);
  putInteger(body, d.compressionMethod);
  std::vector<unsigned char> out;
  putTLV(out, kSequence, body.data(), body.size());
  NTXBuffer b;
  b.setSensitiveData();
  b.assign(out.size(), out.data());
  for (unsigned char& c : body) c = 0;
  for (unsigned char& c : out) c = 0;
  return b;
}

// Hands back a new record that the caller must delete, or null. The fields are read into locals
// first, so the record is not created until the input has passed.
NtxSSLSession* ssl_decodeSessionRecord(const unsigned char* der, unsigned long length) {
  if (!der) return nullptr;
  Cursor top{der, length};
  const unsigned char* q;
  std::size_t len;
  if (!top.element(kSequence, &q, &len) || top.n != 0) return nullptr;
  Cursor c{q, len};
  int64_t version = 0, major = 0, minor = 0, expiry = 0, frag = 0, extRandom = 0, compression = 0;
  bool isServer = false;
  NtxSSLSessionData d;
  c.integer(1, 1, &version);
  c.boolean(&isServer);
  c.integer(2, 3, &major);
  c.integer(0, 3, &minor);
  c.octets(1, 32, &d.sessionId);
  c.octets(0, 48, &d.masterSecret);
  d.masterSecret.setSensitiveData();
  c.octets(0, 8, &d.keyArgument);
  d.keyArgument.setSensitiveData();
  c.octets(0, 16, &d.peerId);
  c.octets(0, 65536, &d.peerCertificate);
  c.octets(3, 3, &d.cipherSpec);
  c.integer(0, INT64_MAX, &expiry);
  c.integer(512, 16384, &frag);
  c.octets(0, 255, &d.serverName);
  c.boolean(&d.serverNameCritical);
  c.integer(0, 65535, &extRandom);
  c.boolean(&d.extendedRandomCritical);
  c.boolean(&d.statusRequested);
  c.octets(0, 512, &d.signatureAlgorithms);
  c.integer(0, 1, &compression);
  // A missing or malformed field shows in ok, an extra field inside the SEQUENCE in n.
  if (!c.ok || c.n != 0) return nullptr;
  // The range read above still lets through sizes such as 1000.
  if (frag != 512 && frag != 1024 && frag != 2048 && frag != 4096 && frag != 16384) return nullptr;
  NtxSSLSession* s = new NtxSSLSession(isServer, d.peerId, d.masterSecret, d.keyArgument, d.sessionId,
                                       d.peerCertificate, d.cipherSpec, expiry);
  NtxSSLSessionData& o = *s->data();
  o.versionMajor = static_cast<int32_t>(major);
  o.versionMinor = static_cast<int32_t>(minor);
  o.newSession = false;
  o.maxFragmentLength = static_cast<int32_t>(frag);
  o.serverName = d.serverName;
  o.serverNameCritical = d.serverNameCritical;
  o.extendedRandomLength = static_cast<int32_t>(extRandom);
  o.extendedRandomCritical = d.extendedRandomCritical;
  o.statusRequested = d.statusRequested;
  o.signatureAlgorithms = d.signatureAlgorithms;
  o.compressionMethod = static_cast<int32_t>(compression);
  // The hash is computed once the key fields are in place, since the caches choose a bucket by it.
  s->computeHash();
  return s;
}
