// The protocol engine: cipher specs, the protocol classes of SSLv3 and TLS 1.0 to
// 1.2 with their manager, the handshake state machine and the handshake messages.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/runtime/ntxstring.h"
#include "kit/ssl/ssldes.h"
#include "kit/ssl/sslframe.h"
#include "kit/ssl/sslhandle.h"
#include "kit/ssl/sslmd.h"
#include "kit/ssl/sslreader.h"
#include "kit/ssl/tlsextns.h"

// Key-exchange kinds of a cipher suite.
enum : int { SSL_KX_RSA = 0, SSL_KX_ECDHE_RSA = 5, SSL_KX_ECDHE_ECDSA = 9 };

// The record's algorithms as the engine's kinds.
SSLBulk ssl_specBulk(const CipherSpec& spec);
SSLHash ssl_specMac(const CipherSpec& spec);
SSLHash ssl_specPrfHash(const CipherSpec& spec);

// A suite's step-up value: non-zero for the export suites a client steps up from.
inline int ssl_stepUpValue(const CipherSpec& spec) { return spec.Export_Class >= 2 ? 1 : 0; }

// The row of a two-byte suite code in the engine's suite tables (the SSLv3 one, then
// TLS 1.2's, whose rows carry a PRF hash), or null.
const CipherSpec* ssl_findCipherSpec(uint32_t code);
// True when the suite (a row of the tables, or null) can be negotiated under TLS minor
// version minor (SSLv3 0): its key exchange, MAC and export class allow it.
bool ssl_suiteFitsVersion(const CipherSpec* suite, int minor);
// True when the list of two-byte big-endian suite values holds suite; a list of odd
// length holds none.
bool GetIsV3CipherIncluded(uint16_t suite, const unsigned char* list, std::size_t length);
// The suite value a client's hello signals renegotiation protection with (RFC 5746 3.3).
constexpr uint32_t SSL_RENEGOTIATION_SIGNAL_SUITE = 0x00FF;

// The fields of a ClientHello body, each a cursor over its bytes.
struct SSLClientHelloFields {
  SSLReader sessionId{nullptr, 0};
  SSLReader suites{nullptr, 0};
  SSLReader methods{nullptr, 0};
  SSLBytes extensions;
};

// The fields of a ServerHello body: its session id a cursor over its bytes.
struct SSLServerHelloFields {
  SSLReader sessionId{nullptr, 0};
  uint32_t suite = 0;
  uint32_t compression = 0;
  SSLBytes extensions;
};

// Alert descriptions.
enum : int {
  SSL_ALERT_CLOSE_NOTIFY = 0,
  SSL_ALERT_UNEXPECTED_MESSAGE = 10,
  SSL_ALERT_BAD_RECORD_MAC = 20,
  SSL_ALERT_RECORD_OVERFLOW = 22,
  SSL_ALERT_DECOMPRESSION_FAILURE = 30,
  SSL_ALERT_HANDSHAKE_FAILURE = 40,
  SSL_ALERT_NO_CERTIFICATE = 41,
  SSL_ALERT_BAD_CERTIFICATE = 42,
  SSL_ALERT_UNSUPPORTED_CERTIFICATE = 43,
  SSL_ALERT_CERTIFICATE_EXPIRED = 45,
  SSL_ALERT_CERTIFICATE_UNKNOWN = 46,
  SSL_ALERT_ILLEGAL_PARAMETER = 47,
  SSL_ALERT_UNKNOWN_CA = 48,
  SSL_ALERT_DECODE_ERROR = 50,
  SSL_ALERT_DECRYPT_ERROR = 51,
  SSL_ALERT_PROTOCOL_VERSION = 70,
  SSL_ALERT_INTERNAL_ERROR = 80,
  SSL_ALERT_NO_RENEGOTIATION = 100,
  SSL_ALERT_UNSUPPORTED_EXTENSION = 110,
  SSL_ALERT_UNRECOGNIZED_NAME = 112,
  SSL_ALERT_BAD_CERTIFICATE_STATUS_RESPONSE = 113,
};

// Record content types and handshake message types.
enum : int { SSL_CT_CCS = 20, SSL_CT_ALERT = 21, SSL_CT_HANDSHAKE = 22, SSL_CT_APPLICATION = 23 };
enum : int {
  SSL_HT_HELLO_REQUEST = 0,
  SSL_HT_CLIENT_HELLO = 1,
  SSL_HT_SERVER_HELLO = 2,
  SSL_HT_CERTIFICATE = 11,
  SSL_HT_SERVER_KEY_EXCHANGE = 12,
  SSL_HT_CERTIFICATE_REQUEST = 13,
  SSL_HT_SERVER_DONE = 14,
  SSL_HT_CERTIFICATE_VERIFY = 15,
  SSL_HT_CLIENT_KEY_EXCHANGE = 16,
  SSL_HT_FINISHED = 20,
  SSL_HT_CERTIFICATE_STATUS = 22,
};

// Largest plain text of a record: the most one compressed record read may inflate to.
constexpr int SSL_MAX_PLAINTEXT = 16384;
// A handshake message longer than this is refused (certificate lists included).
constexpr int SSL_MAX_HANDSHAKE_MESSAGE = 131072;

// What the record layer has next for its reader (SSLV3Protocol::NextRecord).
struct SSLNextRecord {
  enum Kind {
    HELD,     // plain text of the current record not yet taken (handshake bytes, or
              // application data once the connection carries data)
    RECORD,   // a header in hand, read now or kept from a call that would block; the
              // body waits in the input (readRecordBody, or ReadHskMsg for handshakes)
    EMPTY,    // a header just read of an application data record without a body
    FOREIGN,  // a record this layer does not open: SSLv2-format
    END,      // no record: code 0 the peer closed between records, else negative
  };
  Kind kind;
  int type;    // content type (HELD, RECORD, EMPTY)
  int length;  // plain text held, or the body's length
  int code;    // END: 0, or the header read's negative code (SSL_STATUS_WOULD_BLOCK resumes)
};

class SSLProtocol {
 public:
  SSLProtocol(SSLHandle* handle, SSLProtocolManager* manager) : d_handle(handle), d_manager(manager) {}
  virtual ~SSLProtocol();
  virtual int Receive(void* buffer, int length) = 0;
  virtual int Send(const void* data, int length) = 0;
  virtual int Handshake(int type) = 0;
  virtual int ReHandshake() = 0;
  virtual int Close() = 0;
  virtual int RcvClientHello() = 0;
  virtual int RcvServerHello() = 0;
  virtual int SendAlert(int level, int description) = 0;
  // A fatal alert, and the connection ended with it; nothing on one already ended.
  void endWithAlert(int description);
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;

 protected:
  SSLHandle* d_handle;
  SSLProtocolManager* d_manager;
};

// How failures travel.  Receive, Handshake, ReHandshake and the connection layer's
// send (ssl_engineSend) are the one place where a raised failure becomes the caller's
// code (the held flight dropped first).
// Record layer (the reads, NextRecord, SSL_Read, the writes): a count or the socket's
// answer (would-block, time-out, closed, I/O failure), which its caller may act on;
// what it refuses or cannot do is raised.  Handshake layer (the steps and the message
// functions): every failure is raised, a socket answer included (require,
// sendFlight); a message function answers 0, or a verdict the step turns into its
// alert (RcvCertificate).  Only application data hands the socket's answer back to
// the caller, and an alert received is the peer's answer, returned as its code.
// SSLv2 has no alerts: ReceiveV2 and the SSLv2 handshake answer their codes.
class SSLV3Protocol : public SSLProtocol {
 public:
  using SSLProtocol::SSLProtocol;
  int Receive(void* buffer, int length) override;
  int Send(const void* data, int length) override;
  int Handshake(int type) override;
  int ReHandshake() override;
  int Close() override;
  int RcvClientHello() override;
  int RcvServerHello() override;
  int SendAlert(int level, int description) override;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;

  virtual int RcvCertificate();
  virtual int RcvCertificateRequest();
  virtual int RcvServerDone();
  virtual int RcvServerKeyExchange();
  virtual int RcvClientKeyExchange();
  virtual int RcvCertificateVerify();
  virtual int RcvChangeCipherSpec(int recordLength);
  virtual int RcvFinished();
  virtual int RcvCertificateStatus();
  virtual int SendHelloRequest();
  virtual int SendServerHello(int suite, const NTXBuffer& sessionId, const NTXBuffer& extensions);
  virtual int SendClientHello(bool lookUpSession);
  virtual int SendCertificate();
  virtual int SendCertificateRequest();
  virtual int SendServerDone();
  virtual int SendClientKeyExchange();
  virtual int SendServerKeyExchange();
  virtual int SendCertificateVerify();
  virtual int SendChangeCipherSpec();
  virtual int SendFinished();
  virtual int SendCertificateStatus();
  virtual int ProcessAlertMsg(int recordLength);
  // Appends a handshake message to the log and answers the bytes appended; after a
  // CertificateRequest no more than the current message's length is taken.
  virtual std::size_t SaveV3Msg(const unsigned char* message, std::size_t length);
  // The suite's record from this version's table into spec: 0, or -1 for a suite the
  // version does not know (spec then partly cleared).
  virtual int SetPendingCipherSpec(int32_t suite, CipherSpec& spec);
  virtual int GetV3Header();
  // The one way to the next record: held plain text first, then a header in hand,
  // then a new header (GetV3Header).  Throws the header's refusals.
  SSLNextRecord NextRecord();
  int refuseUnknownRecord(const SSLNextRecord& next);
  virtual SSLBytes CalcMAC(bool write, int type, const unsigned char* data, std::size_t length);
  // The Finished verify data of this side (ownSide) or of the peer into out; *outLength
  // is set first (36 here, 12 for TLS).  0 or the failing digest's or PRF's status.
  virtual int MakeFinishMessage(bool ownSide, unsigned char* out, std::size_t* outLength);
  // outLength bytes of key material from secret and the two seeds: MD5(secret +
  // SHA-1(salt + secret + seed1 + seed2)) blocks on the handle's engines (the label is
  // not used), or the TLS 1.0 PRF with the label for the FIPS suites.  0 or a status.
  virtual int GenerateKeyBlock(const unsigned char* label, std::size_t labelLength, const unsigned char* secret,
                               std::size_t secretLength, const unsigned char* seed1, std::size_t seed1Length,
                               const unsigned char* seed2, std::size_t seed2Length, std::size_t outLength,
                               unsigned char* out);
  // The session's master secret from premaster (the handle's premaster is wiped once
  // it is made).  0, or a status with the session unchanged.
  virtual int MakeMasterSecret(NTXASNCBuffer& premaster);
  // Derives the pending suite's key block, splits it into the handle's KeyBlock and
  // makes the pending MAC secrets and cipher contexts of both directions.  A suite
  // beyond the KeyBlock's widths gives SSL_STATUS_UNKNOWN (traced) before any key
  // material is made; otherwise 0 or the derivation's status.
  virtual int MakeWriteKeys();
  // Splits block (client MAC secret, server MAC secret, client key, server key, client
  // IV, server IV) into the KeyBlock; exportClass 0 keeps the keys as they are, any
  // other expands them (ProcessKeyBlockExport).  0; what fails is raised.
  virtual int ProcessKeyBlock(const unsigned char* block, std::size_t macLength, std::size_t keyLength,
                              std::size_t ivLength, int exportClass);
  // The keys (and IVs when ivLength is non-zero) that follow the MAC secrets, as they
  // are; keyLength 0 changes nothing.
  virtual void SaveKeyMaterial(const unsigned char* block, std::size_t macLength, std::size_t keyLength,
                               std::size_t ivLength);
  // Export keys and IVs from the key material after the MAC secrets and the randoms
  // (SSLv3: MD5 on the handle's engine); keyLength 0 changes nothing.  0 or the
  // failing digest's status.
  virtual int ProcessKeyBlockExport(const unsigned char* block, std::size_t macLength, std::size_t keyLength,
                                    std::size_t ivLength);
  // P_hash over seed s1 + s2 + s3 cut to outLength bytes: HMAC_Hash on the plain digest
  // engine of hashSize bytes (16 or 20) under secret.  0 or a failure's status.
  virtual int P_Hash(unsigned char* out, std::size_t outLength, const unsigned char* secret, std::size_t secretLength,
                     const unsigned char* s1, std::size_t s1Length, const unsigned char* s2, std::size_t s2Length,
                     const unsigned char* s3, std::size_t s3Length, NTXKRYDigestAlgorithm* digest,
                     std::size_t hashSize);
  // The TLS 1.0 function (the FIPS suites' derivation): P_MD5 over the secret's first
  // half XOR P_SHA-1 over its second, on the handle's engines.  0 or a status.
  virtual int PRF(unsigned char* out, std::size_t outLength, const unsigned char* secret, std::size_t secretLength,
                  const unsigned char* label, std::size_t labelLength, const unsigned char* s2, std::size_t s2Length,
                  const unsigned char* s3, std::size_t s3Length);
  // Put the pending suite, MAC and cipher in force on one direction: 0, or the status
  // of what failed (every exception is caught here; the suite record is copied first).
  virtual int UpdateWriteKey();
  virtual int UpdateReadKey();
  // The body of an alert or ChangeCipherSpec record into messageBuffer: its plain
  // text's length, or the socket's answer.
  virtual int ReadMsg(int recordLength);
  virtual int SSL_Read(void* buffer, int recordLength, int length);
  virtual int ReadHskMsg(int recordLength);
  // Reads handshake records until the message being assembled holds totalLength
  // bytes: totalLength, or the socket's answer (SSL_ERR_IO for a negative length).
  virtual int ReadMoreHskMsg(int totalLength);
  // The current record's body, opened but not decompressed, into the message buffer.
  virtual int ReadCompressedMsg(int recordLength);
  // The three ways a protected body of n bytes is opened into plain: its length,
  // SSL_ERR_EMPTY_RECORD when it is empty, or the record's failure.
  virtual int ReadCompressedMsg_AEADCipher(const unsigned char* body, std::size_t n, SSLBytes& plain);
  virtual int ReadCompressedMsg_BlockCipher(const unsigned char* body, std::size_t n, SSLBytes& plain);
  virtual int ReadCompressedMsg_StreamCipher(const unsigned char* body, std::size_t n, SSLBytes& plain);
  // The message buffer holds at least length bytes; the cursor goes to its start.
  virtual void GetReadBuf(std::size_t length);
  // One record of type into the pending flight: compressed when the write side
  // compresses, then protected.  The fragment's length, or throws.
  virtual int SSL_WriteFragment(int type, const unsigned char* data, std::size_t length);
  // The same for a fragment already compressed (or not to be).
  virtual int SSL_WriteCompressedFragment(int type, const unsigned char* data, std::size_t length);
  // A finished record of type into the pending flight, which FlushFlight sends whole
  // (a ChangeCipherSpec leaves with the Finished after it): length.
  virtual int WriteRecord(const unsigned char* record, std::size_t length, int type);
  virtual int SSL_Write(const void* data, int length, int type);
  virtual int WriteHskMsg(const unsigned char* message, std::size_t length);
  virtual SSLBytes getRequestExtensions();
  virtual int parseReplyExtensions(const unsigned char* data, std::size_t length);
  virtual int parseRequestExtensions(const unsigned char* data, std::size_t length);
  virtual bool IsSameSession(const unsigned char* id, std::size_t length);
  virtual bool verifySignedData(const SSLBytes& data, int hash, int signature, const SSLBytes& sig, const NTXKRYKey& key);
  // The signature of data by the own key for the TLS 1.2 pair (hash, signature);
  // raises SSL_STATUS_INTERNAL when the pair has no algorithm (below TLS 1.2 always).
  virtual SSLBytes signData(const SSLBytes& data, int hash, int signature);
  SSLBytes signOld(const SSLBytes& data);
  bool verifyOld(const SSLBytes& data, const SSLBytes& signature, const NTXKRYKey& key);
  int verifiedCertificate();
  virtual void ChangeState(int logicalState);
  virtual int StateMachine(int recordLength, void* buffer, int length, bool* done);
  // A record in SSLv2 form: the first hello of either side, else refused.  *done
  // false (result 0) when an old-form hello chose SSLv3/TLS: the caller reads on.
  virtual int ReceiveV2(bool* done);
  // The client's first hello in SSLv2 form (SSLv2 and SSLv3/TLS offered at once).
  virtual int SendV2ClientHello();
  virtual void ResetState();

  // Sends every written record that is still held.
  int FlushFlight();

 protected:
  SSLBytes deflateRecord(const unsigned char* data, std::size_t length);
  SSLBytes inflateRecord(const SSLBytes& data);
  // A failure is raised, never returned: refuse tells the peer (the alert, then the
  // exception); fail tells it nothing (Receive ends the connection with internal_error
  // unless the socket is gone or only has to wait).
  [[noreturn]] void refuse(int description, int code, const char* text);
  [[noreturn]] static void fail(int code, const char* text);
  // A hello that cannot be read or is refused without an alert: the text traced,
  // -10016 raised, and the connection ends untold.
  [[noreturn]] void malformedHello(const char* text);
  // p's MakeMasterSecret over the handle's premaster, MakeWriteKeys and
  // MakeFinishMessage, a failing status raised with its code.
  void makeMasterSecret(SSLV3Protocol* p);
  static void makeWriteKeys(SSLV3Protocol* p);
  // The verify value's length is the variant's: 36 bytes for SSLv3, 12 for TLS.
  static constexpr std::size_t kSslv3VerifyLength = 36;
  static constexpr std::size_t kTlsVerifyLength = 12;
  static SSLBytes finishedOf(SSLV3Protocol* p, bool ownSide, std::size_t verifyLength);
  // Finished sent and checked with a verify value of verifyLength bytes.
  int sendFinished(std::size_t verifyLength);
  int rcvFinished(std::size_t verifyLength);
  // A negative result of the record layer (the socket's answer) ends the handshake
  // step: raised with fail.  rc otherwise.
  static int require(int rc, const char* text);
  // Writes the held flight; a socket answer ends the step as with require.
  void sendFlight(const char* text);
  SSLHandle* h() const;
  SSLV3Protocol* current() const;
  // The pending MAC secrets, fixed IVs and cipher contexts of both directions from the
  // KeyBlock.
  void makePendingKeys(std::size_t macLength, std::size_t keyLength, std::size_t ivLength);
  // The MAC secrets at the block's start into the KeyBlock.
  void copyMacSecrets(const unsigned char* block, std::size_t macLength);
  // Reads the record's body into the message buffer, decrypted, checked and
  // decompressed.
  int readRecordBody();
  [[noreturn]] void declineRenegotiation(const char* why);
  // The fatal bad_record_mac alert, the text traced; SSL_ERR_BAD_MAC.
  int badRecordMac(const char* text);
  int deliverApplication(void* buffer, int length);
  // Runs a renegotiation under way to its end before application data is written;
  // 0, or the failure that ended it.
  int finishRenegotiation();
  // Moves the unread application data of the record in hand to the handle's held data.
  void holdApplicationData();
  void finishServerFlight();
  void finishClientFlight();
  void storeSession();
  // StateMachine's steps: one per state (or group of states), each on the record in hand.
  static int readStepMessage(SSLHandle* hd, int recordLength);
  // Runs one message operation on the object in force; a malformed message is a
  // decode_error.  The operation's verdict (the certificate check's result).  With a
  // failure text a failing operation is traced with it and a negative result raised.
  static int runStep(SSLHandle* hd, int (SSLV3Protocol::*op)(), const char* failure = nullptr);
  int stepInitial(int recordLength, bool* done);
  int stepNegotiate(int recordLength, bool* done);
  int stepServerNegotiate(int messageType);
  int stepClientNegotiate(int messageType, bool* done);
  int stepCipherChange(int recordLength);
  int stepFinished(int recordLength, void* buffer, int length, bool* done);
  int stepConnected(int recordLength, void* buffer, int length, bool* done);
  int stepRenegotiate(int messageType);
  // RcvClientHello's steps.  The body's fields, each read within what is left of it
  // (a decode_error otherwise); the client random is kept.
  SSLClientHelloFields readClientHello(SSLReader body);
  // The first usable compression method, else a handshake_failure.
  void chooseCompression(SSLReader methods);
  // Notes the renegotiation signal suite under its setting; refused in a protected
  // connection and in a renegotiation.
  void takeRenegotiationSignal(SSLReader suites);
  // The own key of the requested server name, when the environment lists names.
  void setKeyByServerName();
  // The suite to use in a new session, or -1.
  int selectSuite(SSLReader suites);
  // Resumes the session the client names when it may be: hd->resumed.
  void resumeSession(const SSLReader& sessionId, const SSLReader& suites);
  // The session-type callback on a resumption; may turn it into a full handshake.
  void askSessionType();
  // A new session with the selected suite (refused when none is).
  void startNewSession(int selected);
  // ServerHello and the rest of the server's flight.
  int sendServerFlight();
  // RcvServerHello's steps.  The body's fields (the server random kept); a field
  // longer than what is left of the body ends the handshake as undecodable.
  SSLServerHelloFields readServerHello(SSLReader body);
  // The suite and compression method the server chose, against what was offered (a
  // resumed session may keep its own suite), and the reply's extensions.
  void takeServerChoices(const SSLServerHelloFields& hello, bool resumed);
  // The offered session taken up again: the client's ChangeCipherSpec goes out.
  int resumeOfferedSession(uint32_t suite);
  // A new session under the server's id; the offered one leaves the cache.
  void startServerSession(const SSLBytes& sessionId, uint32_t suite);
  // CertificateVerify below TLS 1.2, sslv3 choosing SSLv3's keyed hashes; and the
  // message around a body made.
  int sendOldCertificateVerify(bool sslv3);
  int rcvOldCertificateVerify(bool sslv3);
  int writeCertificateVerify(const SSLBytes& body);
  // Certificate without what TLS 1.2 adds: the own chain (rc cms_getMyCertChain's
  // result) checked and sent; the peer's read, validated and its key taken, the chain
  // in *taken unless the list was empty or the verdict not 0.
  int writeCertificate(std::vector<unsigned char>& chain, int rc);
  int readCertificate(SSLBytes* taken);
  // CertificateRequest without what TLS 1.2 adds: the body so far with the CA names
  // sent; a request read, answered by the application's choice of key.
  int writeCertificateRequest(SSLBytes& body);
  int acceptCertificateRequest(const SSLReader& names, bool rsa, bool ec);
  // ServerKeyExchange: the ECDHE parameters of a new key (*signedOver what is signed),
  // the message around a body made, and the message read (pairs: a signature-algorithm
  // pair stands before the signature).
  SSLBytes ecdheParams(SSLBytes* signedOver);
  int writeServerKeyExchange(const SSLBytes& body);
  int readServerKeyExchange(bool pairs);
  // ClientKeyExchange's common ends: the message around a body made, sent, and the keys
  // derived; and, for one received, the keys derived and the state moved on.
  int writeClientKeyExchange(const SSLBytes& body);
  int finishClientKeyExchange();
  // The hello extensions, one level per version (SSLv3: renegotiation info; TLS 1.0
  // and 1.1 add theirs; TLS 1.2 signature algorithms), each level then the one below.
  // A block is read whole: each extension's length checked, a type seen twice refused
  // (and on the server the first extension traced).  The version's own level traces
  // (server) or refuses (client) a type that neither it nor a lower level takes.
  SSLExtensionList readExtensionBlock(const unsigned char* data, std::size_t length, bool server);
  void clearRequestedExtensions();
  void takeRequestExtensions(const SSLExtensionList& list);
  void takeReplyExtensions(const SSLExtensionList& list);
  // The types the levels up to level take (0 SSLv3, 1 TLS 1.0/1.1, 2 TLS 1.2).
  static bool levelTakes(int level, uint32_t type);
  void unknownRequestExtensions(const SSLExtensionList& list, int level);
  void unknownReplyExtensions(const SSLExtensionList& list, int level);
};

class TLSV10Protocol : public SSLV3Protocol {
 public:
  using SSLV3Protocol::SSLV3Protocol;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  SSLBytes CalcMAC(bool write, int type, const unsigned char* data, std::size_t length) override;
  // PRF(master, label, MD5(log) + SHA-1(log)) on the handle's engines.
  int MakeFinishMessage(bool ownSide, unsigned char* out, std::size_t* outLength) override;
  // PRF(secret, label, seed1 + seed2).
  int GenerateKeyBlock(const unsigned char* label, std::size_t labelLength, const unsigned char* secret,
                       std::size_t secretLength, const unsigned char* seed1, std::size_t seed1Length,
                       const unsigned char* seed2, std::size_t seed2Length, std::size_t outLength,
                       unsigned char* out) override;
  // Each random followed by its side's extended random block as the seed.
  int MakeMasterSecret(NTXASNCBuffer& premaster) override;
  // The FIPS suites exist for SSLv3 only.
  int SetPendingCipherSpec(int32_t suite, CipherSpec& spec) override;
  int P_Hash(unsigned char* out, std::size_t outLength, const unsigned char* secret, std::size_t secretLength,
             const unsigned char* s1, std::size_t s1Length, const unsigned char* s2, std::size_t s2Length,
             const unsigned char* s3, std::size_t s3Length, NTXKRYDigestAlgorithm* digest, std::size_t hashSize) override;
  int PRF(unsigned char* out, std::size_t outLength, const unsigned char* secret, std::size_t secretLength,
          const unsigned char* label, std::size_t labelLength, const unsigned char* s2, std::size_t s2Length,
          const unsigned char* s3, std::size_t s3Length) override;
  // Export keys from the TLS PRF ("client write key", "server write key", "IV block").
  int ProcessKeyBlockExport(const unsigned char* block, std::size_t macLength, std::size_t keyLength,
                            std::size_t ivLength) override;
  int RcvCertificateVerify() override;
  int SendCertificateVerify() override;
  int RcvCertificateStatus() override;
  int SendCertificateStatus() override;
  int RcvServerKeyExchange() override;
  int RcvFinished() override;
  int SendFinished() override;
  SSLBytes getRequestExtensions() override;
  int parseReplyExtensions(const unsigned char* data, std::size_t length) override;
  int parseRequestExtensions(const unsigned char* data, std::size_t length) override;

 protected:
  void takeTlsRequestExtensions(const SSLExtensionList& list);
  void takeTlsReplyExtensions(const SSLExtensionList& list);
};

class TLSV11Protocol : public TLSV10Protocol {
 public:
  using TLSV10Protocol::TLSV10Protocol;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  // TLSV11ProtocolProcessKeyBlock.
  int ProcessKeyBlock(const unsigned char* block, std::size_t macLength, std::size_t keyLength, std::size_t ivLength,
                      int exportClass) override;

 protected:
  // The TLS 1.1 split, also TLS 1.2's: export suites are refused (-1); the IVs
  // travel in the records, so the key block's are replaced by zeros, except an AEAD
  // suite's fixed nonce parts under TLS 1.2 (keepIVs), which has no MAC secrets.
  int TLSV11ProtocolProcessKeyBlock(const unsigned char* block, std::size_t macLength, std::size_t keyLength,
                                    std::size_t ivLength, int exportClass, bool aead);
};

class TLSV12Protocol : public TLSV11Protocol {
 public:
  using TLSV11Protocol::TLSV11Protocol;
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  // PRF(master, label, hash(log)), the hash a digest object of the pending suite's PRF
  // hash made for the call.
  int MakeFinishMessage(bool ownSide, unsigned char* out, std::size_t* outLength) override;
  // The SSLv3 table with PRF hash SHA-256, else the TLS 1.2 table.
  int SetPendingCipherSpec(int32_t suite, CipherSpec& spec) override;
  // digest is a keyed digest that holds the secret (secret is not used).
  int P_Hash(unsigned char* out, std::size_t outLength, const unsigned char* secret, std::size_t secretLength,
             const unsigned char* s1, std::size_t s1Length, const unsigned char* s2, std::size_t s2Length,
             const unsigned char* s3, std::size_t s3Length, NTXKRYDigestAlgorithm* digest, std::size_t hashSize) override;
  // P_SHA256 or P_SHA384 by the pending suite's PRF hash; any other value -41.
  int PRF(unsigned char* out, std::size_t outLength, const unsigned char* secret, std::size_t secretLength,
          const unsigned char* label, std::size_t labelLength, const unsigned char* s2, std::size_t s2Length,
          const unsigned char* s3, std::size_t s3Length) override;
  int ProcessKeyBlock(const unsigned char* block, std::size_t macLength, std::size_t keyLength, std::size_t ivLength,
                      int exportClass) override;
  int RcvCertificate() override;
  int RcvCertificateRequest() override;
  int SendCertificate() override;
  int SendCertificateRequest() override;
  int RcvServerKeyExchange() override;
  int SendServerKeyExchange() override;
  int RcvClientKeyExchange() override;
  int SendClientKeyExchange() override;
  int RcvCertificateVerify() override;
  int SendCertificateVerify() override;
  bool verifySignedData(const SSLBytes& data, int hash, int signature, const SSLBytes& sig, const NTXKRYKey& key) override;
  SSLBytes signData(const SSLBytes& data, int hash, int signature) override;
  // The hash of the ServerKeyExchange's pair for the suite's signature kind.
  int serverKeyExchangeHash(int signature);
  SSLBytes getRequestExtensions() override;
  int parseReplyExtensions(const unsigned char* data, std::size_t length) override;
  int parseRequestExtensions(const unsigned char* data, std::size_t length) override;
  // The MAC of the direction's installed keyed digest; without one SSL_STATUS_UNKNOWN
  // is raised and nothing computed.
  SSLBytes CalcMAC(bool write, int type, const unsigned char* data, std::size_t length) override;
  // The MAC is a keyed digest made here by the suite's MAC (SHA-1, SHA-256, SHA-384;
  // MD5 is refused with NTX_ERR_INVALID_ARGUMENT's status).
  int UpdateWriteKey() override;
  int UpdateReadKey() override;
};

// Holds one object of each protocol class for the life of the handle; the handle's
// protocolVersion says which one speaks.  setProtocol is called from a member function
// of the object speaking (the hello steps, ReceiveV2), which goes on running after it
// returns: replacing and deleting that object there would free it under its caller, so
// choosing the version deletes nothing and only switches which object getProtocol gives.
class SSLProtocolManager {
 public:
  static SSLProtocolManager* create(SSLHandle* handle);
  virtual ~SSLProtocolManager();
  int Receive(void* buffer, int length) {
    SSL_SENTRY("SSLProtocolManager::Receive");
    return getProtocol()->Receive(buffer, length);
  }
  int Send(const void* data, int length) {
    SSL_SENTRY("SSLProtocolManager::Send");
    return getProtocol()->Send(data, length);
  }
  int Handshake(int type) {
    SSL_SENTRY("SSLProtocolManager::Handshake");
    return getProtocol()->Handshake(type);
  }
  int ReHandshake() {
    SSL_SENTRY("SSLProtocolManager::ReHandshake");
    return getProtocol()->ReHandshake();
  }
  int Close() {
    SSL_SENTRY("SSLProtocolManager::Close");
    return getProtocol()->Close();
  }
  void Idle() {}
  // Chooses the version for the peer's two version bytes and sets the handle's
  // version fields (a major above 3 counts as 3); 0, or throws SSL_ERR_NOTHING_IN_COMMON
  // after telling the peer (an SSLv2 ERROR for a peer whose major byte is 2).
  int setProtocol(unsigned char version[2]);
  // The object of the handle's protocolVersion.
  SSLV3Protocol* getProtocol() const { return d_protocols[static_cast<int>(d_handle->protocolVersion)].get(); }
  SSLHandle* getHandle() const { return d_handle; }

 private:
  explicit SSLProtocolManager(SSLHandle* handle) : d_handle(handle) {}
  SSLHandle* d_handle;
  std::unique_ptr<SSLV3Protocol> d_protocols[4];  // by SSLProtocolVersion
};

// The version text the connection reports (attribute 405): "SSLV3", "TLSV1",
// "TLSV11", "TLSV12".
const char* ssl_versionName(const SSLHandle* handle);

// MD5 then SHA-1 of the data (36 bytes) on the handle's digest engines.  0, or the
// engines' status.
int ssl_engineHashes(SSLHandle* handle, const unsigned char* data, std::size_t length, unsigned char out[36]);
// The SSLv3 keyed form of the same over the handshake log: each hash of (log, sender,
// master secret, pad 1), then of (master secret, pad 2, that hash).  The Finished
// names its sender; a CertificateVerify has none (null, 0).
int ssl_sslv3LogHashes(SSLHandle* handle, const unsigned char* sender, std::size_t senderLength, unsigned char out[36]);

// The engine's entry points the connection layer calls.
int ssl_engineReceive(SSLConnectionHandle* connection, char* buffer, int size, bool peek);
int ssl_engineSend(SSLConnectionHandle* connection, const char* buffer, int size);
int ssl_engineClose(SSLConnectionHandle* connection);

// Advances a record sequence number; a wrap to zero throws SSL_ERR_SEQUENCE_EXHAUSTED,
// and with the RC4 restriction on a count past 2^26 under an RC4 read suite
// SSL_ERR_CIPHER_LIMIT_REACHED.
void IncrementSequenceNumber(SSLHandle* handle, uint64_t& sequence);
// The padding length of a written CBC record of m bytes before its padding, by the
// environment's padding mode (normal, smart or maximum).
std::size_t writePadding(const SSLHandle* handle, std::size_t m, std::size_t block);
// Adds count protected bytes to the direction's byte counter; with the triple-DES
// restriction on and a triple-DES read suite, reaching 2^35 bytes throws
// SSL_ERR_CIPHER_LIMIT_REACHED.
void CountCipherBytes(SSLHandle* handle, bool writeDirection, uint64_t count);

// Socket wrappers: exactly length bytes through the connection's callbacks.
// length on success, 0 peer closed, SSL_STATUS_WOULD_BLOCK, SSL_STATUS_IO_TIMEOUT, SSL_ERR_IO error.
int S_Read(SSLHandle* handle, void* buffer, unsigned length);
int S_Write(SSLHandle* handle, const void* buffer, unsigned length);
// Waits up to a second for fd to become readable (forWrite 0) or writable: -1 once
// more than timeoutMs have passed since start (seconds), else 0 to retry.
int S_IOWouldBlock(int fd, int forWrite, time_t start, int total, int done, unsigned long timeoutMs);
