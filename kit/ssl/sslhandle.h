// The least of the per-connection protocol state that the cipher selection reads.
// The full handle of the protocol engine keeps these fields under these names.
#pragma once

#include <cstdint>

class CipherSuite;
class NtxSSLSession;
struct SSLConnectionHandle;
struct NTXOwnKeyEntry;
class NTXKRYKey;

// Protocol mask bits of an environment, a connection and a handle.
enum : int {
  SSL_PROTOCOL_SSLV2 = 1,
  SSL_PROTOCOL_SSLV3 = 2,
  SSL_PROTOCOL_TLSV10 = 4,
  SSL_PROTOCOL_TLSV11 = 8,
  SSL_PROTOCOL_TLSV12 = 16,
};

struct SSLHandle {
  CipherSuite* cipherSuite = nullptr;  // the connection's own copy
  int enabledProtocols = 0;            // protocol mask bits
  uint8_t versionMajor = 0;            // negotiated: 2 SSLv2, 3 SSLv3/TLS, 0 not yet
  uint8_t versionMinor = 0;            // 0 SSLv3, 1 TLS 1.0, 2 TLS 1.1, 3 TLS 1.2
  bool isServer = false;
  bool haveEccSuite = false;
  // What the connection calls reach until the protocol engine's handle takes over.
  SSLConnectionHandle* connection = nullptr;
  NtxSSLSession* session = nullptr;  // owned
  int handshakeType = 0;
  bool validatePeer = true;
  bool closed = false;               // close_notify sent (misc 102)
  bool handshakeComplete = false;
  bool recordHeaderValid = false;
  int bufferedBytes = 0;             // decrypted application data held
  const NTXOwnKeyEntry* ownKey = nullptr;  // the context's, chosen by cms_setSSLKey
  NTXKRYKey* peerPublicKey = nullptr;      // owned
  ~SSLHandle();
};
