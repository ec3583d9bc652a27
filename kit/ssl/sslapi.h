// The two handle kinds behind the exported calls, the LDAP server list an
// environment keeps, the connection lock and the frame's helpers.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/ssl/ntxssl.h"

class CipherSuite;
class NTXContext;
class NTXSigAlgList;
class NTXAgent;
struct SSLHandle;
class NtxSSLSession;

// An owned text; wiped (overwritten with zero bytes) before it is changed or released
// when it may hold a secret.
struct SSLText {
  std::string value;
  bool set = false;
  void assign(const char* text, std::size_t length, bool secret);
  void clear(bool secret);
  const char* c_str() const { return set ? value.c_str() : nullptr; }
};

struct LDAPServerEntry {
  SSLText server, user, password, driverPath;
  int32_t port = 389;
  int32_t version = 2;
};

// The LDAP servers named through the attributes; every setter applies to the current
// entry, which is always the last one.
class LDAPServerList {
 public:
  LDAPServerList();
  ~LDAPServerList();
  LDAPServerList(const LDAPServerList&) = delete;
  LDAPServerList& operator=(const LDAPServerList&) = delete;
  // index counted from 1: 0 or 206 (NTX_ERROR_BAD_INDEX); count + 1 appends an entry.
  int selectEntry(int32_t index);
  void setServer(const char* text);
  void setUser(const char* text);
  void setPassword(const char* text);
  void setDriverPath(const char* text);
  void setPort(int32_t port) { current().port = port; }
  void setVersion(int32_t version) { current().version = version; }
  LDAPServerEntry& current() { return d_entries.back(); }
  const std::vector<LDAPServerEntry>& entries() const { return d_entries; }
  int32_t count() const { return static_cast<int32_t>(d_entries.size()); }

 private:
  std::vector<LDAPServerEntry> d_entries;
};

// The share of the environment each connection copies when it is opened.
struct SSLCopiedBlock {
  int32_t sessionType = NTX_CLIENT_SESSION;
  SSLText keyLabel;  // replaced by the connection's own copy
  bool v3ListsDefault = true;
  bool tlsListsDefault = true;
  int32_t protocolMask = 0;
  bool protocolMaskDefault = true;
  CipherSuite* cipherSuite = nullptr;  // the environment's or the connection's own copy
  ntx_io_callbacks io = {};
  int64_t socketTimeout = 0;
  void* callback807 = nullptr;
  void* callback803[2] = {nullptr, nullptr};
  ntx_session_type_fn sessionTypeCallback = nullptr;
  bool allowUnauthenticatedResume = false;
  bool sessionProtectionIO = true;
  bool sslv2Hello = false;
  bool certMessageNoRoot = false;
};

// The connection lock: re-entrant for its owner, with the count of socket I/O in flight.
class NTXSSLSOCMutex {
 public:
  void lock() { d_mutex.lock(); }
  void unlock() { d_mutex.unlock(); }
  void releaseForIO() {
    ++d_busy;
    d_mutex.unlock();
  }
  void reacquireAfterIO() {
    d_mutex.lock();
    --d_busy;
  }
  bool isBusy() const { return d_busy.load() != 0; }

 private:
  std::recursive_mutex d_mutex;
  std::atomic<int32_t> d_busy{0};
};

struct SSLEnvironmentHandle {
  char tag[8];
  int32_t state = 0;  // 0 open, 1 initialised, 2 close pending
  int32_t v2SessionTimeout = 100;
  int32_t v3SessionTimeout = 86400;
  int64_t v2CacheSize = 256;
  int64_t v3CacheSize = 512;
  int64_t crlCacheLifetime = 0;
  int64_t crlCacheSize = 0;
  int64_t numeric327 = 0;
  int32_t clientAuthType = NTX_CLIENT_AUTH_FULL;
  int32_t serverAuthType = NTX_SERVER_AUTH_FULL;
  std::atomic<int64_t> openConnections{0};
  int32_t closeOption = 2;
  bool closeFromConnection = false;
  SSLText keyringFile, keyringPassword, stashFile;
  LDAPServerList* ldapServers = nullptr;
  int32_t ldapRequiredAtInit = NTX_INIT_CRL_LDAP_REQUIRED_OFF;
  int32_t ldapReconnectionPeriod = -1;
  void* callback808 = nullptr;  // the LDAP initialisation function (NTXLDAPInitCallBack)
  SSLText pkcs11DriverPath;
  bool rainbowDefault = true;
  int32_t rainbow = NTX_ACCELERATOR_RAINBOW_CS_OFF;
  bool ncipherDefault = true;
  int32_t ncipher = NTX_ACCELERATOR_NCIPHER_NF_OFF;
  int32_t fipsMode = NTX_FIPS_MODE_PROCESSING_OFF;
  int32_t sslFipsMode = NTX_SSL_FIPS_MODE_PROCESSING_OFF;
  int32_t crxFipsMode = 0;
  bool suiteB = false, suiteB128 = false, suiteB192 = false;
  int32_t baseCrypto = NTX_BASE_CRYPTO_SYSTEM_DEFAULT;
  NTXContext* context = nullptr;
  ntx_sid_cache_callbacks sidCache = {};
  ntx_client_cert_fn clientCertCallback = nullptr;
  ntx_env_close_fn closeCallback = nullptr;
  ntx_validation_callback validation = {};
  ntx_trace_fn traceCallback = nullptr;
  NTXAgent* traceAgent = nullptr;
  void* userEnvironment = nullptr;
  SSLCopiedBlock block;
  int64_t ocspMaxResponse = 20480;
  int64_t cdpMaxResponse = 204800;
  SSLText tokenLabel, tokenPassword;
  bool p11Symmetric = false, p11Digest = false, p11Random = false, p11PublicKeyGen = false;
  bool p11OnlyTrusted = false;
  bool p11RsaPaddingProtection = true;
  bool ccDisableStash = false, ccStrongPassword = false, ccStrongKdb = false, ccResidualProtection = false,
       ccFips = false;
  bool restrictedCoalescing = false;
  bool pkixValidation = false;
  bool socketMutex = true;
  bool ocspEnable = false, ocspNonceCheck = false, ocspNonceGeneration = false;
  bool ocspViaPost = true;
  int32_t ocspNonceSize = 0;
  SSLText ocspSigningKeyLabel;
  int32_t ocspSignatureAlgorithm = 0;
  SSLText ocspUrl, ocspProxyName;
  int32_t ocspProxyPort = 0;
  int32_t ocspTimeout = 30;
  SSLText httpProxyName;
  int32_t httpProxyPort = 0;
  int32_t cdpTimeout = 30;
  bool ekuCheck = false, uriCdpDisable = false, nonCriticalBasicConstraint = false, binaryDnMatching = false;
  char version[32];
  bool desFipsDeprecation = false;
  SSLText factoryMap;
  int64_t maxMessageSize = 131072;
  int64_t maxFragment = 0;
  bool serverNameCritical = false;
  std::string serverName;  // with its terminating zero byte, as given
  bool serverNameListCritical = false;
  std::map<std::string, std::string> serverNameList;
  bool extendedRandomCritical = false;
  int64_t extendedRandomSize = 0;
  bool certStatusRequest = false;
  NTXSigAlgList* sigAlgs = nullptr;
  bool allowAnyRenegotiation = false, allowAbbreviated = false, onlyExtended = true, extendedIndication = true,
       criticalClient = false, criticalServer = false, peerIdentityCheck = false, indicationScsv = false,
       indicationExtension = false;
  bool clientDeflate = false, serverDeflate = false;
  int64_t prng = 0;
  int64_t trng = 0;
  bool aesniDisable = false;
  int64_t numeric326 = 0;
  bool certReqDnList = true, cryptoSelfTest = false, mscapi = false, mscng = false;
  std::string mscngCrypto, mscngStorage, mscngPin;
  bool mscngSmartCard = false;
  bool rc4Restriction = false, tdeaRestriction = false, tdeaKeyCheck = false, strictSigAlg = false,
       strictClientVersion = false;
  int32_t cbcProtection = 0;
  bool alertSpecificError = false;
  int32_t closeLockTimeout = 0;
  bool strictPad = false, strictPadSsl = false;
  bool smartPadding = false, maxPadding = false;
  int32_t minRsaKeySize = 0;
  bool sp800131a = false;
};

class NTXVALManager;
class NTXValidator;
class NTXKeyVector;

struct SSLConnectionHandle {
  char tag[8];
  int32_t size = 456;
  int32_t state = 1;  // 1 opened, 2 initialised
  int32_t keyLabelWindow = 0;
  SSLHandle* protocolHandle = nullptr;
  int32_t fd = -1;
  std::string userData;
  bool userDataSet = false;
  SSLText peerId;
  CertDataElement* certData = nullptr;
  int32_t certCount = 0;
  SSLText sessionId;
  SSLText serverName;
  char resultText[128];
  TextListNode* keyLabels = nullptr;
  TextListNode* issuerNames = nullptr;
  SSLCopiedBlock block;
  SSLEnvironmentHandle* environment = nullptr;
  NTXSSLSOCMutex* mutex = nullptr;
  int32_t alertReceived = 0;  // 1 once the peer sent an alert
  int32_t alertDescription = 0, alertLevel = 0;
  int32_t lastValidationError = 0;
  SSLText logUnknownRevocation, logUnknownRevocationNoAia, logValidationFail, logValidation;
  // The connection's validation manager and its first validator; each validator of the
  // manager holds its copy of the validation parameters and their logs.
  NTXVALManager* validationManager = nullptr;  // made on first use (ssl_connectionManager)
  NTXValidator* validator = nullptr;
  // Records of the keys the client-certificate callback chose (capacity 5, step 5);
  // made on first use, released at close.
  NTXKeyVector* ownKeys = nullptr;
};

// Tag tests: a null pointer is never a handle.
bool isEnvironmentHandle(const void* h);
bool isConnectionHandle(const void* h);

// "New error[ %d ] trace entry" when code is not 0.
void traceReturnCode(int code);
// "Handle: " and the address in hexadecimal.
void traceHandle(const void* h);
// One information (1) or error (2) record of the SSL component.
void ssl_trace(unsigned type, const char* text);
void ssl_tracef(unsigned type, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The environment defaults (the block is already zeroed and constructed).
void setEnvironmentDefaults(SSLEnvironmentHandle* env);
// The version field from the build-information text: the "FileVersion:" value, or
// "0.0.0.0".
void ssl_versionFromBuildInfo(const char* info, char out[32]);
const char* ssl_buildInfo();

// Attribute setters as the NTX_ variable reader calls them (results ignored there).
void ntx_envvar(SSLEnvironmentHandle* env);

// The protocol engine's entry: runs the handshake of an initialised connection.
// Runs the first handshake, or a renegotiation of a connected handle (internal codes).
int ssl_protocolEngineHandshake(SSLConnectionHandle* connection, int handshakeType);

// Wipes and frees the connection's certificate information.
void ssl_freeCertData(SSLConnectionHandle* connection);
void ssl_freeTextList(TextListNode*& head);

// The environment's OCSP and key settings as the context takes them.
NTXContext* ssl_makeContext(SSLEnvironmentHandle* env);

// The connection's validation manager (and its validator), made over the
// environment's context the first time the connection validates or staples: a server
// that asks for no client certificate never makes one.  Null without a context;
// throws what making it throws.
NTXVALManager* ssl_connectionManager(SSLConnectionHandle* connection);
// Resets the logs of every validator of the connection's manager (none made: nothing).
void ssl_clearValidationLogs(SSLConnectionHandle* connection);
// Before a connection's first handshake: tells every validator's parameters whether
// the hello is in SSLv3 form and resets them (none made: nothing).
void ssl_resetValidationParameters(SSLConnectionHandle* connection, bool sslv3FormHello);

// How long a close waits for I/O in flight (the connection lock held): true when the
// close may go on.
bool wantCloseLock(SSLConnectionHandle* connection, int32_t ms);
