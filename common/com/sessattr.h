// The session's typed attributes, feature maps, event vector, protocol levels,
// password and clone data; the session lock and reference count; the
// process-wide session table with its counters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "common/com/commglobal.h"
#include "common/com/sess.h"
#include "common/ut/base/clitype.h"
#include "common/ut/date.h"

struct MutexDesc;
struct clientOptions;
struct policyObject_t;
class ZccSessionRequestor;
struct replSvrConnData_t;
struct dsTimer;
struct CRCVerb;
struct VerbHdr;

enum : int {
  SESS_TEXT_MAX = 101,          // largest inline text buffer
  SESS_PSWD_LEN = 65,
  SESS_FUNCMAP_LEN = 16,        // 128 bits, most significant first
  SESS_EVENT_VECTOR_LEN = 125,  // events 14000 to 14999
  SESS_TABLE_SIZE = SESS_MAX,
  SESS_CLIENT_CAPS = 37,
};

// The bits of the client map a new session announces, in table order.
extern const unsigned char clientCapabilityTable[SESS_CLIENT_CAPS];

// What a worker session takes over from the main one.
struct sessCloneData {
  int32_t useridAuthReq;        // 55
  uint8_t useridState;          // 53
  uint8_t authWho;              // 54
  int32_t noAuth;               // 67
  uint16_t serverAffinityID;    // 59
  int32_t sessMode;             // 61
  policyObject_t* policy;
  char userid[SESS_PSWD_LEN];   // 57
  char password[SESS_PSWD_LEN];
  char loginNode[SESS_PSWD_LEN];  // 63
  char asNode[SESS_PSWD_LEN];   // 75
  int32_t proxy;                // 74
  uint16_t proxyAffinityID;     // 87
  uint32_t parentAffinityID;    // 95
  char encryptKeyPswd[SESS_PSWD_LEN];  // 93, only when set
};
static_assert(sizeof(sessCloneData) == 376, "the clone record is 376 bytes");
static_assert(offsetof(sessCloneData, policy) == 24 && offsetof(sessCloneData, userid) == 32 &&
              offsetof(sessCloneData, password) == 97 && offsetof(sessCloneData, loginNode) == 162 &&
              offsetof(sessCloneData, asNode) == 227 && offsetof(sessCloneData, proxy) == 292 &&
              offsetof(sessCloneData, proxyAffinityID) == 296 && offsetof(sessCloneData, parentAffinityID) == 300 &&
              offsetof(sessCloneData, encryptKeyPswd) == 304,
              "clone record offsets");

// How a session's open reaches the server-prompted mode's persistent requestor; the
// session's maker sets it.
struct sessRequestorLink_t {
  // The persistent requestor serving the process, or null.
  ZccSessionRequestor* (*persistent)();
  // The connection the requestor takes from the server, into comm: 0 or its code.
  int (*getConnection)(ZccSessionRequestor* requestor, Comm_p* comm);
  // The first verb of a server-started session: 0 for NewClientSession, else 136.
  int (*firstVerb)(Sess_o* sess);
};

// The session.  An accessor given an index outside its family is a program error
// (an assertion); with assertions off it answers its fallback (0, null, all ones).
class SessionObject : public Sess_o {
 public:
  // An unconnected session registered in the global table; check constructed().
  SessionObject(clientOptions* options, int serverSession);
  ~SessionObject() override;
  SessionObject(const SessionObject&) = delete;
  SessionObject& operator=(const SessionObject&) = delete;
  bool constructed() const { return constructed_; }

  // ---- Attributes ----
  char sessGetChar(int a);
  int sessSetChar(int a, char v);
  char* sessGetCharP(int a);
  const char* sessGetString(int a) override;
  int sessSetString(int a, const char* text) override;
  bool sessGetBool(int a) override;
  int sessSetBool(int a, bool v) override;
  uint8_t sessGetUint8(int a) override;
  int sessSetUint8(int a, uint8_t v) override;
  uint16_t sessGetUint16(int a);
  int sessSetUint16(int a, uint16_t v);
  uint32_t sessGetUint32(int a);
  int sessSetUint32(int a, uint32_t v);
  uint64_t sessGetUint64(int a);
  int sessSetUint64(int a, uint64_t v);
  nfDate sessGetDate(int a);
  int sessSetDate(int a, nfDate v);
  void* sessGetVoid(int a);
  int sessSetVoid(int a, void* v);
  void* sessGetPointer(int a) override { return sessGetVoid(a); }
  int sessSetPointer(int a, void* v) override { return sessSetVoid(a, v); }

  void sessSetPassword(const char* text);
  const char* sessGetPassword() const { return password_; }
  void sessClearPassword();
  void sessClearEncryptKey();
  // The 32-byte key the sign-on exchange agreed on (all zero when none).
  const unsigned char* sessGetSignOnKey() override { return signOnKey_; }
  void sessSetSignOnKey(const unsigned char key[32]);
  void sessClearSignOnKey();
  // What a sign-on reply left for after the authentication (owned: release frees it
  // when it is replaced and with the session).
  void* sessGetSignOnPending() { return signOnPending_; }
  void sessSetSignOnPending(void* data, void (*release)(void*));

  void sessGetApplicationLevel(unsigned short* v, unsigned short* r, unsigned short* l, unsigned short* s);
  void sessSetApplicationLevel(unsigned short v, unsigned short r, unsigned short l, unsigned short s);
  void sessGetServerLevel(unsigned short* v, unsigned short* r, unsigned short* l, unsigned short* s);
  void sessSetServerLevel(unsigned short v, unsigned short r, unsigned short l, unsigned short s);
  void sessGetSALevel(unsigned short* v, unsigned short* r, unsigned short* l, unsigned short* s);
  void sessSetSALevel(unsigned short v, unsigned short r, unsigned short l, unsigned short s);

  // ---- Sign-on fills ----
  void sessFillSCBsignon(uint8_t regMethod, uint8_t compression, uint8_t encryption, uint8_t archDel,
                         uint8_t backDel, uint8_t disasterBackDel, uint8_t authentication, uint16_t txnGroupLimit);
  void sessFillSCBsignonE(uint32_t commTimeout, uint8_t subfileBackup);
  void sessFillSCBproxyResp(uint8_t compression, uint8_t encryption, uint8_t archDel, uint8_t backDel,
                            uint8_t disasterBackDel, uint16_t txnGroupLimit, uint8_t subfileBackup,
                            uint8_t autofsrename, uint16_t maxNumMP, uint8_t protocol);
  void sessFillSCBadmin(char anyMatchChar, char exactMatchChar, uint8_t matchMethod);
  int sessFillSCBstartUp(const char* address, int port, const char* nodeName, int method, int largeBuffers,
                         const char* language, const char* ignored) override;
  int sessGetPort() const { return port_; }

  // ---- Feature maps ----
  bool sessTestFuncMap(int bit) override;
  int sessTestSAFuncMap(int bit);
  int sessTestClientFuncMap(int bit);
  int sessHaveSAFuncMap();
  void sessSetClientFuncMap(int bit);
  void sessResetClientFuncMap(int bit);
  void sessCopyFuncMap(const unsigned char* map);
  void sessCopySAFuncMap(const unsigned char* map);
  int sessFuncMapReasonRCToRC(int reason, int bit);
  void sessSetEventVector(const unsigned char* bytes, unsigned short length);
  int sessTestEventVector(unsigned short event);
  void sessShowSess();
  void sessDisplayOpt(clientOptions* options);

  // ---- Sharing and clone data ----
  int sessLock(int lockType) override;
  int sessRequestToShare();
  sessCloneData* sessExtractCloneData();
  void sessCopyCloneData(sessCloneData* data);
  int refCount() const { return refCount_; }
  int sessGetState() override { return static_cast<int>(num_[SESS_ATTR_STATE]); }
  void sessSetState(int state) override { num_[SESS_ATTR_STATE] = static_cast<uint64_t>(state); }

  // Releases one reference; the last destroys the session and nulls the pointer.
  static void release(SessionObject*& session);

  // ---- Life cycle and verbs (0 or a code; 136 when the state table refuses) ----
  int sessInit() override;
  int sessOpen();
  int sessClose() override;
  int sessTerminate() override;
  Comm_p* sessGetCommObj() override { return comm_; }
  clientOptions* sessGetOptions() override { return options_; }
  int sessGetCommAddrString(char* text) override;
  unsigned char* sessGetBufferP() override;
  void sessRetBuffer(unsigned char* buffer) override;
  int sessSendVerb(unsigned char* verb) override;
  int sessRecvVerb(unsigned char** verb) override;
  // With attribute 68 set: the verb goes into *verb, a buffer of callerSize bytes.
  int sessRecvVerb(unsigned char** verb, unsigned callerSize);
  int sessRecvBuff(unsigned char** verb);
  int sessSetReadAhead(int mode) override;
  int sessFlushVerb() override;
  int sessResetVerbP();
  int sessCacheEvent(unsigned char* verb);
  int sessFlushEvent();
  int sessIsUnicodeEnabled() override { return 0; }
  policyObject_t* sessGetPolicyObject() override { return policy_; }
  int sessPoolMode() const { return poolMode_; }
  void sessSetRecvThruMethod(int on) { recvThruMethod_ = on; }

  int sessRecvThruMethod() const { return recvThruMethod_; }
  // Shuts the TCP connection down in both directions; nothing without a connection object.
  void sessTcpShutDown();
  // Seconds a TCP receive waits for its peer before it fails (0: as long as it takes).
  void sessSetRecvLimit(uint32_t seconds);
  // With password access GENERATE: the password file's reader when this user may read
  // the file directly, else the trusted agent's routines (and attribute 24 := 1).
  void sessSetPswdFuncs();
  // A server session of the local catalog server: mode 0 then goes to the in-process
  // server's catalog listener.
  void sessSetLocalCatalog(int on) { localCatalog_ = on; }
  // The API anchor a deduplication session is opened for (null for any other session).
  void sessSetApiAnchor(void* anchor) { apiAnchor_ = anchor; }
  void* sessGetApiAnchor() const { return apiAnchor_; }
  // The CRC test hook: under the test flag CRC, may corrupt one byte of the CRC verb
  // just built or of the verb it protects.
  void TestlfagCRC(CRCVerb* crc, VerbHdr* verb);

 protected:
  uint64_t num_[SESS_ATTR_MAX + 1] = {};  // numeric, flag and character attributes
  char* pooled_[SESS_ATTR_MAX + 1] = {};   // current pooled text per index
  char text_[SESS_ATTR_MAX + 1][SESS_TEXT_MAX] = {};  // inline texts
  void* ptr_[SESS_ATTR_MAX + 1] = {};
  nfDate date_[SESS_ATTR_MAX + 1] = {};
  char charBuf_[16] = {};                  // attribute 3's view
  char** pool_ = nullptr;                  // every pooled copy, freed with the session
  unsigned poolCount_ = 0, poolCap_ = 0;
  unsigned char srvMap_[SESS_FUNCMAP_LEN] = {}, saMap_[SESS_FUNCMAP_LEN] = {}, cliMap_[SESS_FUNCMAP_LEN] = {};
  unsigned char events_[SESS_EVENT_VECTOR_LEN] = {};
  unsigned short appLevel_[4] = {}, srvLevel_[4] = {}, saLevel_[4] = {};
  char password_[SESS_PSWD_LEN] = {};
  unsigned char signOnKey_[32] = {};
  void* signOnPending_ = nullptr;
  void (*signOnPendingRelease_)(void*) = nullptr;
  time_t commStart_ = 0;                   // seconds of attribute 36
  int port_ = 0;
  int refCount_ = 1;
  int serverSession_ = 0;
  int displayPending_ = 1;
  int registered_ = 0;
  bool constructed_ = false;
  // sessLock's.  Taken before a server file-space table's lock and the backup
  // controller's mutex, never under them (the engine's order: corrstable.h).
  MutexDesc* lock_ = nullptr;
  clientOptions* options_ = nullptr;
  cliType_t clientType_ = ctCLBackup;
  policyObject_t* policy_ = nullptr;
  void (*policyRelease_)(policyObject_t*) = nullptr;  // frees policy_ (set with it)
  const sessRequestorLink_t* requestorLink_ = nullptr;  // null: no requestor
  // Session object proper.
  int memPool_ = -1;
  Comm_p* comm_ = nullptr;
  unsigned char* ownBuf_ = nullptr;        // VB_BUFFER_SIZE bytes
  unsigned char* savedRecv_ = nullptr;     // pool buffer of the last received verb
  int poolMode_ = 0;
  int recvThruMethod_ = 0;
  int shmServerCtl_ = 0;
  unsigned char** events_cache_ = nullptr; // verbs kept by sessCacheEvent
  unsigned eventCount_ = 0, eventCap_ = 0;
  int localCatalog_ = 0;
  void* apiAnchor_ = nullptr;
  unsigned crcTestCount_ = 0;              // verbs counted by the CRC test hook
  dsTimer* crcTestTimer_ = nullptr;        // its timer

  // Applies an event of the state table: 0, or 136 after the refusal messages.
  int transition(int event, unsigned message = 0);
  int recvInto(unsigned char* buffer, unsigned size);
  // Builds and writes the CRC verb before a verb CRC mode protects: 0, or -72 when no pool
  // buffer can be had (the write's own result is not looked at).
  int SendCRC(VerbHdr* verb);
  // Receives the next verb the method delivers whole into *verb (a pool buffer) with the
  // CRC steps: a CRC verb is followed by the verb it protects, which is received and
  // checked against it.  0 with that verb in *verb; 113 or 236 when the check fails
  // (the session then closes); 136 for a buffer that is no verb; or the method's code.
  int CheckCRC(unsigned char** verb);
  // setCommInfo and the settings the session passes beside it.
  int applyCommInfo(unsigned short method, const char* address, int port, const char* modeName);
  // The replication server the options name as usable, or null.
  const replSvrConnData_t* activeReplServer() const;
  void traceProxyStatus();

 private:
  // Enters the session in the process-wide table: false when the table is full.
  bool registerInTable();
  const char* poolCopy(int a, const char* text);
  void setAsNode(const char* text);
};

// The state table: next state per event (0 init .. 5 terminate) and state;
// sTRANSERR refuses the operation.
enum : int { SESS_EV_INIT, SESS_EV_OPEN, SESS_EV_SIGNON, SESS_EV_VERB, SESS_EV_CLOSE, SESS_EV_TERMINATE };
extern const int sessTransition[6][5];
extern const char* const sessStateNames[5];
void PrintTransition(const char* operation, int from, int to, int log);

// Display texts of the feature-map bits ("<unknown>" for the others).
void ServerBitMapToString(int bit, char* out);
void ClientBitMapToString(int bit, char* out);

// ---- Process-wide ----
// The session table, its mutex and their set-up are in commglobal.h.
int getnumServerSessions();
void resetNumServerSessions();
int getsessionThreshold();
void setsessionThreshold(int threshold);
void sessClearCloneDataPwd(sessCloneData* data);
// Called with every session object as it is destroyed, when set: lets the session
// control drop what it keeps per session.
extern void (*gSessDestroyHook)(Sess_o* sess);
