// The verb encoder and decoder of the in-process server: the machinery every
// personality shares and the identify, sign-on, authentication, ping and transaction
// verbs.  Replies are built over the request in the buffer the session's buffer object
// holds and sent from there.
//
// Every decoder checks the verb's code first (136 when it is not the expected one) and
// reads the fixed part only when the verb is long enough for it; a field outside the
// verb or larger than its output is 136, no memory 102.
#pragma once

#include <cstdint>

#include "common/ut/DFccBuffer.h"
#include "common/string/DString.h"
#include "common/ut/date.h"
#include "common/unx/pspvrreq.h"
#include "common/vs/server/vsbset.h"
#include "common/vs/server/vssess.h"

// Fixed parts (the data area starts there) and lengths of the verbs this codec reads
// and writes.
enum : unsigned {
  VS_IDENTIFYRESP_FIXED = 45,
  VS_SIGNON_FIXED = 42,
  VS_SIGNONRESP_FIXED = 18,
  VS_SIGNONENH_FIXED = 33,
  VS_SIGNONENH2_FIXED = 103,
  VS_SIGNONERESP_LEN = 193,
  VS_SIGNONAUTHEX_FIXED = 32,
  VS_AUTHRESULTEX_LEN = 44,
  VS_PSQRY_FIXED = 8,
  VS_ENDTXN_LEN = 6,
  VS_WORK_TEXT = 8193,  // the work area of one extracted text field
  VS_CODESET = 21,      // the in-process server's code set
};

constexpr char VS_SERVER_NAME[] = "Virtual Server";
constexpr char VS_SERVER_TYPE[] = "Virtual Platform";
constexpr char VS_NULL_PLATFORM[] = "null_platform";

// How vscuGetSignOnAuthEx finds its verb.
enum receiveVerb_t : int { vsUseHeldVerb = 0, vsReceiveVerb = 1 };

// The fields of a SignOnEnhanced2 a decoder hands out.
struct vsSignOnEnh2_t {
  uint16_t clntVersion, clntRelease, clntLevel, clntSubLevel;
  DString clntOSLevel;
  uint8_t applType;
  DString userid;
  uint16_t reqUseridAuths, serverAffinityID;
  DString tcpipName;
  unsigned char ownerMsg[VS_OWNERMSG_MAX];
  uint16_t ownerMsgLen;
  unsigned char platformMsg[VS_PLATFORMMSG_MAX];
  uint16_t platformMsgLen;
  uint16_t applicationVersion, applicationRelease, applicationLevel, applicationSubLevel;
};

// The LAN-free relay's verbs.
enum : unsigned {
  VS_QUERYCONFIG_LEN = 29,
  VS_QUERYCONFIGRESP_FIXED = 41,
  VS_GETCLIENTINFO_LEN = 33,
  VS_GETCLIENTINFORESP_FIXED = 37,
  VS_VERIFIER_MAX = 32729,
  VS_LANFREE_OPTIONS_LEN = 4720,
  VS_SAIDENTIFYRESP_FIXED = 53,
  VS_SAIDENTIFYRESP_ROOM = 347,  // fixed part, both names and two security texts of 99
  VS_GETSTATSRESP_LEN = 81,
  VS_SIGNON_CLEAR = 442,
  VS_SIGNOFFENH_LEN = 6,
  VS_PROXYNODEEND_LEN = 25,
  VS_AUTHRESULT_LEN = 12,
  VS_PSQRYRESP_FIXED = 8,
  VS_POLICY_DATA_MAX = 32736,
  VS_PSQRYENH_FIXED = 37,
  VS_CSQRYPENDING_FIXED = 20,
  VS_PROXYNODEBEGIN_FIXED = 31,
  VS_PROXYNODEOPRESP_FIXED = 50,
  VS_NOQUERYRESTORE_FIXED = 58,
  VS_NOQUERYRESTOREENH_FIXED = 91,
  VS_VSTXNMCSETTING_LEN = 41,
  VS_SSLINFO_MAX = 99,
};

// What an IdentifyResp says (texts of up to 8,192 characters).
struct vsIdentifyInfo_t {
  uint8_t version = 0, charSet = 0;
  nfDate serverDateTime{};
  DString serverName, serverType;
  uint16_t serverVer = 0, serverRel = 0, serverLev = 0, serverSubLev = 0;
  unsigned char funcMap[VS_FUNCMAP_LEN] = {};
};

// What a SignOnResp says; result is the verb's resultCode + 50.
struct vsSignOnRespInfo_t {
  DString platform;
  int result = 0;
  uint8_t regMethod = 0, compression = 0, encryption = 0, archDel = 0, backDel = 0, disasterBackDel = 0,
          authentication = 0;
  uint16_t txnGroupLimit = 0;
};

// The result-code map of AuthResult and AuthResultEx: 1 success, 3 52, 4 61, else 137.
int vscuMapAuthResult(uint8_t code);

// The verb code (byte 2, or the 4-byte code of an extended header).
unsigned vscuVerbCode(const unsigned char* verb);

class ZccVirtualServerCU {
 public:
  ZccVirtualServerCU() = default;
  virtual ~ZccVirtualServerCU() = default;

  // The verb the session's buffer object holds is Identify: 0, else 136.
  int vscuGetIdentifyRequest(ZccVirtualServerSession* sess);
  int vscuSendIdentifyResp(ZccVirtualServerSession* sess);
  // SignOn fields; each output may be null.  The match characters as 2-byte strings.
  int vscuGetSignOn(ZccVirtualServerSession* sess, const unsigned char* verb, uint8_t codeSet, uint8_t* version,
                    DString* platform, uint8_t* sessType, uint8_t* idType, DString* id, DString* owner,
                    uint8_t* matchMethod, DString* language, char* anyMatchChar, char* exactMatchChar,
                    unsigned char* funcMap);
  int vscuSendSignOnResp(ZccVirtualServerSession* sess, uint8_t authentication, char resultCode);
  int vscuGetSignOnEnhanced(ZccVirtualServerSession* sess, const unsigned char* verb, uint8_t codeSet,
                            uint16_t* clntVersion, uint16_t* clntRelease, uint16_t* clntLevel, uint16_t* clntSubLevel,
                            DString* clntOSLevel, uint8_t* applType, DString* userid, uint16_t* reqUseridAuths,
                            uint16_t* serverAffinityID);
  int vscuGetSignOnEnhanced2(ZccVirtualServerSession* sess, const unsigned char* verb, uint8_t codeSet,
                             vsSignOnEnh2_t* out);
  int vscuSendSignOnEnhancedResp(ZccVirtualServerSession* sess, char resultCode);
  // In a fresh pool buffer (136 when none is free).
  int vscuSendSignOnAuthEx(ZccVirtualServerSession* sess, DFccBuffer* nodeMsg, DFccBuffer* userMsg);
  // Receives the verb (a CRC verb before it is skipped once) and copies the two messages.
  int vscuGetSignOnAuthEx(ZccVirtualServerSession* sess, receiveVerb_t mode, DFccBuffer* nodeMsg,
                          DFccBuffer* userMsg);
  int vscuSendAuthResultEx(ZccVirtualServerSession* sess, nfDate lastAccessNode, nfDate lastAccessUserid,
                           int resultCodeNode, int resultCodeUserid);
  int vscuGetPSQry(ZccVirtualServerSession* sess, uint8_t codeSet, const unsigned char* verb, DString* node);
  int vscuGetPingRequest(ZccVirtualServerSession* sess);
  int vscuSendPingResp(ZccVirtualServerSession* sess);
  // Gives the held verb's buffer back in every case; 0 for BeginTxn, else 136.
  int vscuGetBeginTxnRequest(ZccVirtualServerSession* sess);
  // EndTxn with vote 1 (reason 0) or vote 2 and the reason's low byte.
  int vscuSendEndTxnResp(ZccVirtualServerSession* sess, int reason);
  static const char* GetVerbName(unsigned code);

  // ---- The LAN-free relay's verbs (vsculf.cpp) ----
  // A "send" takes a fresh pool buffer of the session (136 without one, -72 for Ping,
  // PSQryEnhanced and CSQryPending) and gives the send's code.  A "get" that receives
  // takes the next verb (one CRC verb before it is skipped; QueryConfigResp skips any
  // number), gives it back when it ends and answers 136 for another verb.  Every field
  // is read through the verb's own length: a field outside it, or longer than its
  // output, is 136; no memory 102.
  int vscuSendQueryConfig(ZccVirtualServerSession* sess);
  int vscuGetQueryConfigResp(ZccVirtualServerSession* sess, uint8_t codeSet, DString* hlAddress,
                             DString* llAddress, DString* ssName, int* ssl);
  int vscuSendGetClientInfo(ZccVirtualServerSession* sess);
  // verb: the verb at hand, or null to receive one.  The verifier is read only when asked
  // for (the work area is wiped); the record must be exactly 4,720 bytes.
  int vscuGetGetClientInfoResp(ZccVirtualServerSession* sess, const unsigned char* verb, uint8_t codeSet,
                               DString* verifier, void* lanFreeOptionsRecord);
  int vscuSendSAIdentifyResponse(ZccVirtualServerSession* sess, const unsigned char* prepared);
  int vscuGetStatsResp(ZccVirtualServerSession* sess, uint64_t sentToAgent, uint64_t recvFromAgent,
                       uint64_t dataSentToAgent, uint64_t dataRecvFromAgent);
  int vscuSendPing(ZccVirtualServerSession* sess);
  int vscuSendIdentify(ZccVirtualServerSession* sess);
  // saResp (at least VS_SAIDENTIFYRESP_ROOM bytes) or null; sslText the description of the
  // agent connection or null.
  int vscuGetIdentifyResp(ZccVirtualServerSession* sess, const unsigned char* verb, vsIdentifyInfo_t* out,
                          unsigned char* saResp, unsigned* saDataLen, const char* sslText);
  int vscuSendSignOn(ZccVirtualServerSession* sess, uint8_t codeSet, uint8_t version, const char* platform,
                     uint8_t sessType, uint8_t idType, const char* id, const char* owner, uint8_t matchMethod,
                     const char* language, char anyMatchChar, char exactMatchChar, const unsigned char* funcMap);
  int vscuGetSignOnResp(ZccVirtualServerSession* sess, receiveVerb_t mode, uint8_t codeSet, vsSignOnRespInfo_t* out);
  int vscuSendSignOnEnhanced2(ZccVirtualServerSession* sess, uint8_t codeSet, const vsSignOnEnh2_t& in);
  // eventVector: the caller's buffer, *eventLen its size in and the field's length out.
  int vscuGetSignOnEnhancedResp(ZccVirtualServerSession* sess, receiveVerb_t mode, uint8_t codeSet, int* result,
                                unsigned char* eventVector, unsigned* eventLen, uint32_t* commTimeout,
                                uint16_t* useridAuths, uint16_t* serverAffinityID, uint8_t* subfileBackup);
  int vscuSendSignOff(ZccVirtualServerSession* sess);
  int vscuSendSignOffEnhanced(ZccVirtualServerSession* sess);
  int vscuGetAuthResult(ZccVirtualServerSession* sess, receiveVerb_t mode, nfDate* lastAccess, int* result);
  // The session key goes into sessKey's storage (its capacity bounds it).
  int vscuGetAuthResultEx(ZccVirtualServerSession* sess, receiveVerb_t mode, nfDate* lastAccessNode,
                          nfDate* lastAccessUserid, int* resultNode, int* resultUserid, DFccBuffer* sessKey);
  // The policy data into out's storage (at most its capacity; the relay's is 32,736 bytes).
  int vscuGetPSQryResp(ZccVirtualServerSession* sess, const unsigned char* verb, DFccBuffer* out);
  int vscuSendPSQryEnhanced(ZccVirtualServerSession* sess, uint8_t codeSet, const char* node, const char* ssName);
  static int vscuReadMCFromVerb(const unsigned char* verb, uint8_t codeSet, policyObject_t* policy,
                                uint32_t* mgmtClass, uint32_t* copyGroup, int* third);
  static int vscuReadRestInfoFromVerb(const unsigned char* verb, uint8_t* processLAN, uint8_t* restart,
                                      nfDate* timeStamp);
  // Rewrites in place; the verb's buffer must hold VB_BUFFER_SIZE bytes.
  static int vscuInsertRestInfoIntoVerb(unsigned char* verb, uint8_t codeSet, const uint8_t* processLAN,
                                        const char* agentName, int hasFunc46);
  int vscuGetCSQryPending(ZccVirtualServerSession* sess, uint8_t codeSet, const unsigned char* verb,
                          DString* nodeName, uint32_t* addressType, DString* hlAddress, DString* llAddress,
                          int* addressesPresent);
  int vscuSendCSQryPending(ZccVirtualServerSession* sess, uint8_t codeSet, const DString& nodeName,
                           uint32_t addressType, const DString& hlAddress, const DString& llAddress);
  int vscuSendProxyNodeBegin(ZccVirtualServerSession* sess, const char* targetNode, uint16_t serverAffinityID);
  int vscuSendProxyNodeEnd(ZccVirtualServerSession* sess);
  int vscuGetProxyNodeOpResp(ZccVirtualServerSession* sess, const unsigned char* verb, uint8_t codeSet, int* opRc);

  // The volume prompts of a backup set.  Each sends in, or receives into, a fresh pool
  // buffer and gives it back; a CRC verb before a reply is skipped once.
  // -72 when the pool gives no buffer; the send's code.
  int vscuSendConfirmRequest(ZccVirtualServerSession* sess);
  // accepted: 0 when the client declines (resp 2), else 1.  136 for another verb.
  int vscuGetConfirmNumResponse(ZccVirtualServerSession* sess, int& accepted);
  int vscuSendGetVolumeInfoRequest(ZccVirtualServerSession* sess, uint8_t volumeOrder, uint8_t volumeNumber);
  // 136 for another verb or a bad field, 102 for memory, 101 for an empty name.
  int vscuGetGetVolumeInfoResp(ZccVirtualServerSession* sess, pvrDeviceClass_t& devClass, unsigned char format[16],
                               char* name, unsigned nameSize);

  // Records of a backup set (the record's own code is not verified): 0 or 136 / 102.
  int vscuGetObjectSetInsNorm(const unsigned char* record, ObjectSetInsNormData& out);
  int vscuGetObjectInsNorm(const unsigned char* record, ObjectInsNormData& out);
  int vscuGetObjectSetTOC(const unsigned char* record, ObjectSetTOCData& out);
  int vscuGetObjectSetTOCIndex(const unsigned char* record, ObjectSetTOCIndexData& out);
  int vscuGetObjectSetMTOC(const unsigned char* record, ObjectSetMTOCData& out);
  int vscuGetObjectSetMTOCIndex(const unsigned char* record, ObjectSetMTOCIndexData& out);
  int vscuGetObjectSetVol(const unsigned char*, ObjectSetVolData&, unsigned) { return 0; }
  int vscuGetFramedData(const unsigned char* record, FramedDataData& out);
  int vscuGetEndFramedData(const unsigned char* record, EndFramedDataData& out);

  // Requests of the backup-set server, from the verb at hand: 0, 136 for another verb or
  // a bad field, 102.  Every output may be null.
  int vscuGetObjectDescQryRequest(ZccVirtualServerSession* sess, char* node, unsigned nodeSize,
                                  uint8_t* objectSetType);
  int vscuGetObjectSetQueryRequest(ZccVirtualServerSession* sess, char* node, unsigned nodeSize, char* owner,
                                   unsigned ownerSize, char* setName, unsigned setNameSize, char* descr,
                                   unsigned descrSize, uint8_t* objectSetType, uint8_t* objectSetDataType,
                                   uint8_t* tocReqd);
  int vscuGetObjectSetContentsQueryRequest(ZccVirtualServerSession* sess, vsContentsQuery_t& out);
  int vscuGetObjectSetFsQueryRequest(ZccVirtualServerSession* sess, char* node, unsigned nodeSize, char* fsName,
                                     unsigned fsNameSize, char* objSetName, unsigned objSetNameSize,
                                     uint8_t* volType, uint8_t* dataType, int* tagged);
  int vscuGetObjectNoQueryRestoreRequest(ZccVirtualServerSession* sess, ObjectNoQueryRestoreData& out);

  // Replies, built in the verb at hand (a fresh pool buffer) and sent.
  int vscuSendObjectDescQryResp(ZccVirtualServerSession* sess, const char* descr, unsigned descrLen);
  // The verb at hand unchanged.
  int vscuSendObjectSetQueryResp(ZccVirtualServerSession* sess);
  int vscuSendObjectSetTOCResp(ZccVirtualServerSession* sess, const char* fsName, const char* hl, const char* ll,
                               int unicode);
  int vscuSendObjectSetFsQueryResp(ZccVirtualServerSession* sess, const vsFsEntry_t* entry);
  int vscuSendEndObjectNoQueryResp(ZccVirtualServerSession* sess, int abortCode);

 protected:
  // The verb the session's buffer object holds (null when none).
  static unsigned char* heldVerb(ZccVirtualServerSession* sess);
  // Clears the reply's fixed part in the held buffer; null when there is none or it is
  // too small.
  static unsigned char* replyBuffer(ZccVirtualServerSession* sess, unsigned fixedLen);
  // Header, verb trace and send.
  static int finishAndSend(ZccVirtualServerSession* sess, unsigned char* verb, unsigned code, unsigned totalLen);
};

// A text field that may carry the Unicode tag, decoded from the wire's pattern form.
// Throws 109 for a null output, 136 for a field outside the verb.
void extractTaggedUnicodeStringAsDsCharFunc(char* out, unsigned outSize, const void* verb, const unsigned char* field,
                                            const char* dataArea, uint8_t kind, uint8_t codeSet);
// Code-set hooks of local text: the text stays as it is.
void ConvertToLocalCS(char* text, unsigned length);
void ConvertFromLocalCS(char* text, unsigned length);
