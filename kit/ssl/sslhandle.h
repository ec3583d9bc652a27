// The per-connection protocol state of the engine: versions, handshake state,
// randoms, cipher specs in force and pending, key material, cipher contexts, the
// record reader's buffers, the session and what the hello extensions agreed.
// The cipher selection reads the first group of fields.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/core/kry/ntxkrykey.h"
#include "kit/ssl/sslmd.h"

class CipherSuite;
class NtxSSLSession;
struct SSLConnectionHandle;
class NTXKeyRecord;
class NTXContext;
class KRYContext;
struct SSL_C_Context;
class NTXKRYCompressionAlgorithm;
class NTXKRYDecompressionAlgorithm;
class NTXKRYDigestAlgorithm;
class SSLProtocolManager;

// The security parameters of one direction: a plain record, copied whole; all zero
// is the null suite.
struct CipherSpec {
  uint8_t FIPS_Suite = 0;      // 1 for the SSLv3-only suites 0xFEFE and 0xFEFF
  int32_t Cipher_Alg = 0;      // 0 null, 1 RC4, 2 RC2, 3 DES, 4 triple DES, 5 AES-CBC, 6 AES-GCM
  int32_t MAC_Alg = 0;         // 0 none, 1 MD5, 2 SHA-1, 3 SHA-256, 4 SHA-384
  int32_t PRF_Hash = 0;        // TLS 1.2 PRF and Finished hash: 1 SHA-256, 2 SHA-384; 0 below
  int32_t Curve_Class = 0;     // TLS 1.2 suites: 1 SHA-256 class, 2 SHA-384 class
  int32_t Cipher_Type = 0;     // 0 stream (and null), 1 block, 2 AEAD
  int32_t Export_Class = 0;    // 0 full strength, 1 null, 2 40-bit, 3 56-bit export
  int32_t Hash_Size = 0;       // MAC bytes
  int32_t Key_Size = 0;        // key material per direction (export: before expansion)
  int32_t IV_Size = 0;         // IV bytes per direction (GCM: the 4-byte fixed nonce part)
  int32_t Block_Size = 0;      // cipher block, 0 for stream and AEAD
  int32_t KeyExchange_Alg = 0; // SSL_KX_*
};

// Protocol mask bits of an environment, a connection and a handle.
enum : int {
  SSL_PROTOCOL_SSLV2 = 1,
  SSL_PROTOCOL_SSLV3 = 2,
  SSL_PROTOCOL_TLSV10 = 4,
  SSL_PROTOCOL_TLSV11 = 8,
  SSL_PROTOCOL_TLSV12 = 16,
};

// The protocol classes of the engine, one per SSLv3/TLS version (SSLv2 runs on
// SSLv3's object).
enum class SSLProtocolVersion : uint8_t { SSLV3, TLSV10, TLSV11, TLSV12 };

// Handshake states (trace names state_Initial .. state_ConnectedFinishedPending).
enum : int {
  SSL_STATE_INITIAL = 0,
  SSL_STATE_NEGOTIATE = 1,
  SSL_STATE_CCS_PENDING = 2,
  SSL_STATE_FINISHED_PENDING = 3,
  SSL_STATE_CONNECT = 4,
  SSL_STATE_CONNECTED_NEGOTIATE = 5,
  SSL_STATE_CONNECTED_CCS_PENDING = 6,
  SSL_STATE_CONNECTED_FINISHED_PENDING = 7,
};

// Both directions' key material from the last key expansion (MakeWriteKeys): the
// arrays' widths are the limits it enforces; only the lengths of the pending suite are
// used.  Wiped when the handle goes.
struct KeyBlock {
  SSLBytes bytes;               // the derived block while it is split (wiped after)
  uint64_t writeKeyLength = 0;  // length of both final bulk keys
  unsigned char clientWriteMacSecret[64] = {}, serverWriteMacSecret[64] = {};
  unsigned char clientWriteKey[32] = {}, serverWriteKey[32] = {};
  unsigned char clientWriteIV[16] = {}, serverWriteIV[16] = {};
  bool explicitIV = false;  // TLS 1.1 and 1.2: CBC records carry their IV
  KeyBlock() = default;
  KeyBlock(const KeyBlock&) = delete;
  KeyBlock& operator=(const KeyBlock&) = delete;
  ~KeyBlock();
};

struct SSLHandle {
  CipherSuite* cipherSuite = nullptr;  // the connection's own copy
  int enabledProtocols = 0;            // protocol mask bits
  uint8_t versionMajor = 0;            // negotiated: 2 SSLv2, 3 SSLv3/TLS, 0 not yet
  uint8_t versionMinor = 0;            // 0 SSLv3, 1 TLS 1.0, 2 TLS 1.1, 3 TLS 1.2
  bool isServer = false;
  bool haveEccSuite = false;
  SSLConnectionHandle* connection = nullptr;
  NtxSSLSession* session = nullptr;  // owned
  int handshakeType = 0;
  bool validatePeer = true;
  bool stepUpApproved = false;       // the validated peer certificate allows step-up
  bool closed = false;               // close_notify sent (misc 102)
  bool handshakeComplete = false;
  bool recordHeaderValid = false;
  int bufferedBytes = 0;             // decrypted application data held
  // Application data a write took off the wire while it ran a renegotiation to its end;
  // reads deliver it before anything newer.
  SSLBytes heldApplication;
  // The own key record: the context's (cms_setSSLKey), or the connection's for a key
  // the client-certificate callback chose; always one whose init succeeded.
  const NTXKeyRecord* ownKey = nullptr;
  NTXKRYKey* peerPublicKey = nullptr;      // owned

  // The engine's state.
  char headTag[4] = {'N', 'T', 'X', 'H'};
  NTXContext* context = nullptr;
  SSLProtocolManager* protocolManager = nullptr;  // owned
  // The class that speaks for the handle: the highest enabled version's until the
  // hellos choose one (SSLProtocolManager::setProtocol).
  SSLProtocolVersion protocolVersion = SSLProtocolVersion::SSLV3;
  uint8_t clientHelloMajor = 0, clientHelloMinor = 0;
  bool clientAuthRequested = false, clientAuthRequired = false, clientCertificatePresent = false;
  bool clientCertificateReceived = false, unsolicitedCertificate = false, authPassThrough = false;
  int state = SSL_STATE_INITIAL;
  bool connectionClosed = false;
  bool peerClosed = false;  // close_notify received, or the peer closed inside a record
  uint8_t lastSentType = 0, lastReceivedType = 0;
  SSLBytes handshakeMessages;  // the log Finished and CertificateVerify hash
  unsigned char clientRandom[32] = {}, serverRandom[32] = {};
  uint64_t writeSequence = 0, readSequence = 0, writeByteCount = 0, readByteCount = 0;
  // The record being read: header, and its plain text with a cursor.
  uint8_t recordType = 0, recordMajor = 0, recordMinor = 0;
  int recordLength = 0;
  SSLBytes inputBuffer;          // bytes received, not yet framed
  SSLBytes messageBuffer;        // plain text of the record being processed
  std::size_t messageOffset = 0;  // unconsumed plain text starts here
  SSLBytes handshakeAssembly;    // a handshake message spread over records
  // The read side's buffer: its size, the plain text not yet consumed at the cursor, and
  // whether a handshake record still holds bytes past the message just delivered.
  int32_t messageBufferSize() const { return static_cast<int32_t>(messageBuffer.size()); }
  int32_t handshakeMessageLength() const {
    return messageOffset < messageBuffer.size() ? static_cast<int32_t>(messageBuffer.size() - messageOffset) : 0;
  }
  bool messagePending() const { return recordType == 22 /* handshake */ && handshakeMessageLength() > 0; }
  SSLBytes handshakeMessage;     // the message being processed (type, length, body)
  SSLBytes pendingFlight;        // handshake records written but not yet sent
  SSLBytes writeScratch;         // a CBC record's plain text while it is encrypted (wiped after)
  CipherSpec pendingCipherSpec, readCipherSpec, writeCipherSpec;
  uint32_t cipherSuiteCode = 0;
  SSLSecret readMacSecret, writeMacSecret;
  SSLSecret readFixedIV, writeFixedIV;  // AEAD salt
  std::unique_ptr<KRYContext> readCipher, writeCipher;
  std::unique_ptr<SSLHmac> readMacDigest, writeMacDigest;  // TLS record MACs, made from the secrets on first use
  std::unique_ptr<KRYContext> pendingReadCipher, pendingWriteCipher;
  // SSLv2 record ciphers, owned (made when the master key is known).
  SSL_C_Context* readCipherContext = nullptr;
  SSL_C_Context* writeCipherContext = nullptr;
  // MD5 and SHA-1 engines of the handshake's one-shot digests (the TLS 1.0/1.1 key
  // derivation), owned, made with the handle.
  NTXKRYDigestAlgorithm* handshakeMd5 = nullptr;
  NTXKRYDigestAlgorithm* handshakeSha1 = nullptr;
  SSLSecret pendingReadMacSecret, pendingWriteMacSecret, pendingReadFixedIV, pendingWriteFixedIV;
  KeyBlock keyBlock;
  SSLSecret premasterSecret;
  int premasterSecretFailed = 0;
  bool tempRsaKeyInUse = false;
  bool scsvReceived = false, syntheticRenegotiationInfo = false, renegotiationProtected = false, renegotiating = false;
  SSLBytes clientVerifyData, serverVerifyData;
  SSLBytes peerCertificateChain;  // certificate_list as received
  std::vector<std::pair<int32_t, int32_t>> certRequestSigAlgs, peerSigAlgs;
  std::vector<int32_t> peerNamedCurves;
  int32_t ecdheCurve = 0;
  std::unique_ptr<NTXKRYKeyPair> ecdheKey;
  SSLBytes peerEcdhePoint;
  bool certificateStatusToSend = false, certificateStatusExpected = false;
  SSLBytes ocspResponse;  // a CertificateStatus received
  int maxFragmentLength = 16384;
  bool resumed = false;
  bool changeCipherSpecSent = false;  // this handshake's ChangeCipherSpec is out
  bool serverNameAcknowledged = false;
  std::string requestedServerName;  // server: the client's host name
  bool maxFragmentAcknowledged = false;
  bool statusRequested = false;       // server: the client sent status_request
  std::vector<SSLBytes> statusRequests;  // server: the client's status_request extensions, read once the session is chosen
  bool peerSentCurves = false;
  bool peerSentRenegotiationInfo = false;
  std::vector<uint32_t> replyExtensions;  // server: the types to answer, in the client's order
  bool pointFormatsAcknowledged = false;  // server: ec_point_formats is to be answered
  std::unique_ptr<NtxSSLSession> offeredSession;  // client: the cached session offered
  SSLBytes ocspStaple;                            // server: the status it staples
  // Record compression (0 none, 1 DEFLATE): negotiated, and in force per direction
  // from its ChangeCipherSpec; the stream states run across the direction's records.
  int32_t compressionMethod = 0, writeCompressionMethod = 0, readCompressionMethod = 0;
  std::shared_ptr<NTXKRYCompressionAlgorithm> compressor;
  std::shared_ptr<NTXKRYDecompressionAlgorithm> decompressor;
  // The digest that evens out the time of CBC records, made on first use for the read
  // MAC and kept for the handle's life.
  std::shared_ptr<NTXKRYDigestAlgorithm> timingDigest;
  SSLBytes offeredCompression;  // client: the methods its hello offered
  SSLBytes clientExtendedRandom, serverExtendedRandom;  // extended random blocks, this handshake
  std::size_t extendedRandomAsked = 0;                  // client: the block size it sent
  bool statusAsked = false;                             // client: its hello carried status_request
  SSLBytes ocspRequestExtensions;  // client: those it sent; server: those the client sent
  bool certificateStatusReceived = false;
  std::unique_ptr<NTXKRYKey> peerTemporaryKey;  // client: the export suite's server key
  std::vector<std::pair<int, SSLBytes>> helloExtensionsSeen;  // type, body of the peer's hello
  // SSLv2: the client's challenge, the server's connection id, the challenge of a
  // certificate request, and the padding count of the record just read.
  SSLBytes v2Challenge, v2ConnectionId, v2CertRequestChallenge;
  int v2Padding = 0;
  bool v2Hello = false;  // the handshake message is an SSLv2-format CLIENT-HELLO
  SSLBytes v2HelloBody;  // that hello's record body, as the Finished hash takes it
  char tailTag[4] = {'N', 'T', 'X', 'H'};

  SSLHandle();
  ~SSLHandle();
  SSLHandle(const SSLHandle&) = delete;
  SSLHandle& operator=(const SSLHandle&) = delete;

  // A new handle for the connection with its protocol manager.
  static SSLHandle* Create(int enabledProtocols, SSLConnectionHandle* connection);
  // Releases the per-handshake state.
  void Reset();
  static void Destroy(SSLHandle* handle);
};
