// NtxSSLSession: the record of one SSL session (id, master secret, peer, version,
// cipher, expiry, what the hello extensions agreed) that the session caches copy.
#pragma once

#include <cstdint>
#include <ctime>

#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxstring.h"

struct NtxSSLSessionData {
  NTXBuffer sessionId;
  NTXBuffer masterSecret;  // sensitive
  NTXBuffer keyArgument;   // sensitive, SSLv2 only
  NTXBuffer peerId;
  NTXBuffer peerCertificate;
  NTXBuffer cipherSpec;  // three bytes: SSLv2 kind, or 0 and the two-byte suite
  int32_t versionMajor = 0;
  int32_t versionMinor = 0;
  int32_t sessionHash = 0;
  int64_t expiryTime = 0;
  bool newSession = true;
  bool isServer = false;
  bool valid = true;
  int32_t serialNumber = 0;
  int32_t maxFragmentLength = 16384;
  NTXBuffer serverName;
  bool serverNameCritical = false;
  int32_t extendedRandomLength = 0;
  bool extendedRandomCritical = false;
  bool statusRequested = false;
  NTXBuffer signatureAlgorithms;
  int32_t compressionMethod = 0;
};

class NtxSSLSession {
 public:
  NtxSSLSession(bool isServer, const NTXBuffer& peerId);
  NtxSSLSession(bool isServer, const NTXBuffer& peerId, const NTXBuffer& masterSecret,
                const NTXBuffer& keyArgument, const NTXBuffer& sessionId, const NTXBuffer& peerCertificate,
                const NTXBuffer& cipherSpec, int64_t expiryTime);
  NtxSSLSession(const NtxSSLSession& other);
  NtxSSLSession& operator=(const NtxSSLSession& other);

  // The ELF hash of the cache key (sessionId on a server, peerId on a client).
  virtual void computeHash();
  virtual ~NtxSSLSession();
  virtual bool operator==(const NtxSSLSession& other) const;
  virtual bool isEqual(const NtxSSLSession& other) const;
  // False from the first time the clock reaches expiryTime on.
  virtual bool isValid();
  virtual int32_t getHash() const;
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;

  void releaseData();
  // Server side: pid (4, host order), peer id (4 bytes for SSLv2, 16 for SSLv3/TLS),
  // "XXXX" (SSLv3/TLS), time (4, host order), serial number (4, big-endian).
  void generateSessionID();

  NtxSSLSessionData* data() { return d_data; }
  const NtxSSLSessionData* data() const { return d_data; }

 private:
  void init(bool isServer, const NTXBuffer& peerId);
  NtxSSLSessionData* d_data;
};

// The ELF hash of n bytes.
uint32_t ssl_elfHash(const unsigned char* p, unsigned long n);

// The clock the session records read (seconds since 1970); null restores time().
typedef int64_t (*NtxSSLClock)();
void ssl_setSessionClock(NtxSSLClock clock);
int64_t ssl_sessionNow();

// setSessionProtocolFamily: versionMajor 2 for family 20, 3 for 30, else 0.
void setSessionProtocolFamily(NtxSSLSession& session, int family);
// Stores size when it is 512, 1024, 2048, 4096 or 16384; ignores any other value.
void setNegotiatedMaxFragmentLength(NtxSSLSession& session, int size);
