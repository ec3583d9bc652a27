/*
 * Holds the state of one SSL session: its secrets, identifiers, expiry and lookup hash, in a heap
 * block that each session object owns. The hash and the equality test use the same key, the
 * session id on a server and the peer id on a client, so the hash must be recomputed when that key
 * changes. Session time comes from a replaceable clock. To make a new id, set the protocol family
 * first and then call generateSessionID, which lays the id out by major version.
 */
#include "kit/ssl/sslsession.h"

#include <atomic>
#include <cstring>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {

constexpr unsigned kSsl = NTXTRACE_COMP_SSL;

// Shared by all sessions in the process, so it is touched only through the atomic call in init.
long s_serial = 0;
std::atomic<NtxSSLClock> s_clock{nullptr};

// Copies the value as it lies in memory, so the byte order is the machine's own.
void appendHostOrder32(NTXBuffer& b, uint32_t v) {
  unsigned char bytes[4];
  std::memcpy(bytes, &v, 4);
  b.append(4, bytes);
}

}  // namespace

// Each byte shifts the hash by four bits: "ab" gives 0x61, then 0x610 + 0x62 = 0x672. An empty key
// gives 0.
uint32_t ssl_elfHash(const unsigned char* p, unsigned long n) {
  uint32_t h = 0;
  for (unsigned long i = 0; i < n; ++i) {
    h = (h << 4) + p[i];
    uint32_t g = h & 0xF0000000u;
    // Bits that reach the top four positions are folded back into bits 4 to 7 and then cleared, so
    // the result stays below 2^28 and is never negative as an int32_t.
    if (g) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

void ssl_setSessionClock(NtxSSLClock clock) { s_clock.store(clock); }

int64_t ssl_sessionNow() {
  // The pointer is loaded once, so a clock being changed at the same moment cannot turn it null
  // between the test and the call.
  NtxSSLClock c = s_clock.load();
  return c ? c() : static_cast<int64_t>(std::time(nullptr));
}

void NtxSSLSession::init(bool isServer, const NTXBuffer& peerId) {
  d_data = new NtxSSLSessionData;
  d_data->peerId = peerId;
  d_data->isServer = isServer;
  d_data->serialNumber = static_cast<int32_t>(ntx_atomic_swap(&s_serial, 1));
}

NtxSSLSession::NtxSSLSession(bool isServer, const NTXBuffer& peerId) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NtxSSLSession::NtxSSLSession");
  init(isServer, peerId);
  computeHash();
}

NtxSSLSession::NtxSSLSession(bool isServer, const NTXBuffer& peerId, const NTXBuffer& masterSecret,
                             const NTXBuffer& keyArgument, const NTXBuffer& sessionId,
                             const NTXBuffer& peerCertificate, const NTXBuffer& cipherSpec, int64_t expiryTime) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NtxSSLSession::NtxSSLSession");
  init(isServer, peerId);
  d_data->masterSecret.assign(masterSecret.getLength(), masterSecret.getValue());
  d_data->masterSecret.setSensitiveData();
  d_data->keyArgument.assign(keyArgument.getLength(), keyArgument.getValue());
  d_data->keyArgument.setSensitiveData();
  d_data->sessionId = sessionId;
  d_data->peerCertificate = peerCertificate;
  d_data->cipherSpec = cipherSpec;
  d_data->expiryTime = expiryTime;
  // Has to follow the assignment of sessionId, which is the hash key of a server session.
  computeHash();
}

// The copy gets a data block of its own, since each destructor deletes the block it holds; serial
// number, id and hash are carried over unchanged.
NtxSSLSession::NtxSSLSession(const NtxSSLSession& other) : d_data(new NtxSSLSessionData(*other.d_data)) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NtxSSLSession::copy");
}

NtxSSLSession& NtxSSLSession::operator=(const NtxSSLSession& other) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NtxSSLSession::operator=");
  if (this != &other && d_data != other.d_data) *d_data = *other.d_data;
  return *this;
}

NtxSSLSession::~NtxSSLSession() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NtxSSLSession::dtor");
  releaseData();
}

// After this the other methods must not be used, as they read d_data without a test. Running it
// again from the destructor is harmless, because deleting null does nothing.
void NtxSSLSession::releaseData() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NtxSSLSession::releaseData");
  delete d_data;  // the sensitive buffers wipe themselves
  d_data = nullptr;
}

void NtxSSLSession::computeHash() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NtxSSLSession::computeHash");
  const NTXBuffer& key = d_data->isServer ? d_data->sessionId : d_data->peerId;
  d_data->sessionHash = static_cast<int32_t>(ssl_elfHash(key.getValue(), key.getLength()));
}

bool NtxSSLSession::operator==(const NtxSSLSession& other) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NtxSSLSession::operator==");
  return isEqual(other);
}

bool NtxSSLSession::isEqual(const NtxSSLSession& other) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NtxSSLSession::isEqual");
  if (getInstanceName().compare(other.getInstanceName()) != 0) return false;
  // The role of this session picks the key for both sides, so a comparison is meaningful between
  // sessions of the same role.
  if (!d_data->isServer) return d_data->peerId.compare(other.d_data->peerId) == 0;
  return d_data->sessionId.compare(other.d_data->sessionId) == 0;
}

bool NtxSSLSession::isValid() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NtxSSLSession::isValid");
  if (!d_data->valid) return false;
  // The expiry second itself is already too late: with expiryTime 1000, a session is valid at 999
  // and not at 1000.
  if (ssl_sessionNow() < d_data->expiryTime) return true;
  // The result is remembered, so a clock that is set back does not make an expired session valid
  // again.
  d_data->valid = false;
  return false;
}

int32_t NtxSSLSession::getHash() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NtxSSLSession::getHash");
  return d_data->sessionHash;
}
bool NtxSSLSession::isKindOf(const NTXString& name) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NtxSSLSession::isKindOf");
  return name.compare(getInstanceName()) == 0;
}
NTXString NtxSSLSession::getInstanceName() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NtxSSLSession::getInstanceName");
  return NTXString("NtxSSLSession");
}

// The id is process id, peer id part, filler for version 3, time and serial number. With a long
// enough peer id that makes 4 + 16 + 4 + 4 + 4 = 32 bytes for version 3, the most an SSLv3/TLS
// session id may have, and 4 + 4 + 4 + 4 = 16 for version 2. A major version of neither kind
// leaves out peer id and filler, giving 12.
void NtxSSLSession::generateSessionID() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kSsl, "NtxSSLSession::generateSessionID");
  NtxSSLSessionData& d = *d_data;
  d.sessionId.clear();
  appendHostOrder32(d.sessionId, static_cast<uint32_t>(ntx_getpid()));
  const unsigned want = d.versionMajor == 2 ? 4 : d.versionMajor == 3 ? 16 : 0;
  // A shorter peer id is taken as it is: never read past it.
  const unsigned take = want < d.peerId.getLength() ? want : d.peerId.getLength();
  if (take) d.sessionId.append(take, d.peerId.getValue());
  if (d.versionMajor == 3) d.sessionId.append(4, "XXXX");
  appendHostOrder32(d.sessionId, static_cast<uint32_t>(ssl_sessionNow()));
  const uint32_t s = static_cast<uint32_t>(d.serialNumber);
  // The serial number is written high byte first on every machine, unlike the process id and the
  // time.
  const unsigned char be[4] = {static_cast<unsigned char>(s >> 24), static_cast<unsigned char>(s >> 16),
                               static_cast<unsigned char>(s >> 8), static_cast<unsigned char>(s)};
  d.sessionId.append(4, be);
  // On a server the hash is taken over the id just built, so the old one no longer fits.
  computeHash();
}

// Maps 20 to major version 2 and 30 to 3; another family gives 0, which generateSessionID treats
// as having no peer id part.
void setSessionProtocolFamily(NtxSSLSession& session, int family) {
  session.data()->versionMajor = family == 20 ? 2 : family == 30 ? 3 : 0;
}

// Accepts the four sizes the TLS max_fragment_length extension can name and the normal record
// limit of 16384. Another size, such as 1000, is ignored without a report and the earlier value
// stays.
void setNegotiatedMaxFragmentLength(NtxSSLSession& session, int size) {
  if (size == 512 || size == 1024 || size == 2048 || size == 4096 || size == 16384)
    session.data()->maxFragmentLength = size;
}
