// The local catalog personality of the in-process server: the verb loop of one catalog
// connection and its handlers (sign-on with the catalog password's exchange, file
// spaces, transactions with inserts and deletes by policy, backup queries), answering
// from the three local databases that VSFM owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/com/wire/admcmd.h"
#include "common/ut/DFccBuffer.h"
#include "common/ut/base/rc.h"
#include "common/ut/llist.h"
#include "common/vs/server/vscu.h"
#include "common/vs/server/vssess.h"

class VSFM;
class fmDbNodeProxyDatabase;
class fmDbFilespaceDatabase;
class fmDbObjectDatabase;
struct fmDbPolicyQueryResults;
class ZccPolicyEnforcer;
struct fmbDObjectQueryResults;

enum : unsigned {
  VS_FSADD_FIXED = 35,
  VS_FSQRY_FIXED = 12,
  VS_FSUPD_FIXED = 39,
  VS_BACKQRY_FIXED = 43,
  VS_BACKQRYENH3_FIXED = 80,
  VS_BACKQRYGROUPS_FIXED = 43,
  VS_BACKINSNORMENH_FIXED = 104,
  VS_BEGINTXNENH_FIXED = 20,
  VS_ENDTXNENH_LEN = 28,
  VS_OBJRTRV_FIXED = 10,
  VS_BACKUPD_FIXED = 31,
  VS_BACKREBIND_FIXED = 25,
  VS_BACKRENAMEENH_FIXED = 43,
  VS_GROUPHANDLER_FIXED = 47,
  VS_OBJECTDEL_FIXED = 30,
  VS_BACKDEL_FIXED = 21,
  VS_SIGNONAUTH_FIXED = 8,
  VS_BACKQRYRESPENH3_FIXED = 131,
  VS_AUTHMSG_MAX = 64,
  VS_RC_RETRIEVE_REFUSED = 14,
  VS_RC_NOTHING_MATCHED = RC_NOTHING_MATCHED,
  VS_SIGNONASADMIN_FIXED = 20,
  VS_SIGNONASADMINRESP_LEN = 16,
  VS_ADMCMD_FIXED = admwire::kCmdFixed,
  VS_ADMCMD_MAX = 8193,
  // The verb header, the kind byte and the record's head.
  VS_ADMCMDRESP_FIXED = admwire::kRespData + 1 + admwire::kTextHead,
  VS_ADMCMDRESP_END_LEN = admwire::kRespData + 1 + admwire::kEndHead,
  VS_ADMCMDRESP_TEXT_MAX = 32763,
  VS_ADMCMD_WORDS_MAX = 256,
  VS_ADMCMD_WORD_MAX = 1024,
  VS_PROXYNODEQRY_FIXED = 26,
  VS_PROXYNODEQRYRESP_FIXED = 48,
  VS_REGISTERZIR_FIXED = 38,
  VS_REGISTERZIRRESP_LEN = 33,
  VS_RC_PROXY_REFUSED = 5717,
};

// AdmCmdResp kinds: one text line, or the end with the command's result code.
enum : uint8_t { VS_ADMRESP_TEXT = admwire::kRecText, VS_ADMRESP_END = admwire::kRecEnd };

// The fields of an insert the catalog uses.
struct vsBackIns_t {
  char nodeName[72];
  char domainName[32];
  char fsName[1025];
  uint8_t objType;
  char hl[1025];
  char ll[1025];
  char copyGroupName[32];
  char mgmtClassName[32];
  char owner[72];
  unsigned char objInfo[1537];
  uint16_t objInfoLen;
  uint8_t groupType;
  uint64_t groupObjId;
};

struct vsBackQry_t {
  char node[72];
  uint32_t fsID;
  uint8_t objType;
  char hl[1025];
  char ll[1025];
  uint32_t copyGroup;
  uint32_t mgmtClass;
  char owner[72];
  uint8_t objState;
  uint8_t groupType;
  nfDate pitRestDate;  // BackQry and BackQryEnhanced3: the point-in-time date
  bool enhanced;
  uint64_t groupLeader;  // BackQryGroups: the leader whose members are sought
};

// The catalog's verbs in the codec's conventions (every decoder gives the verb back).
class ZccFMVirtualServerCU : public ZccVirtualServerCU {
 public:
  int vscuGetFSAdd(ZccVirtualServerSession* sess, char* fsName, unsigned fsNameSize, char* fsType, unsigned fsTypeSize,
                   unsigned char* fsInfo, uint16_t* fsInfoLen, char* delim, uint16_t* codePage, uint64_t* occupancy,
                   uint64_t* capacity);
  int vscuGetFSUpd(ZccVirtualServerSession* sess, uint32_t* fsId, uint16_t* mask, char* fsName, unsigned fsNameSize,
                   char* fsType, unsigned fsTypeSize, unsigned char* fsInfo, uint16_t* fsInfoLen, char* delim,
                   uint64_t* occupancy, uint64_t* capacity);
  int vscuGetFSQry(ZccVirtualServerSession* sess, char* node, unsigned nodeSize, char* fsName, unsigned fsNameSize);
  int vscuGetBackInsNormEnhanced(ZccVirtualServerSession* sess, vsBackIns_t* out);
  int vscuGetBackQry(ZccVirtualServerSession* sess, vsBackQry_t* out);
  int vscuGetBackQryEnhanced3(ZccVirtualServerSession* sess, vsBackQry_t* out);
  int vscuGetBackQryGroups(ZccVirtualServerSession* sess, vsBackQry_t* out);
  int vscuGetBeginTxnEnhanced(ZccVirtualServerSession* sess);
  // One name's update, rebind or rename: the names into nameSize buffers.
  int vscuGetBackUpd(ZccVirtualServerSession* sess, uint32_t* fsId, uint8_t* objType, char* hl, char* ll, unsigned nameSize,
                     uint32_t* copyGroup, uint16_t* actions, char* owner, unsigned ownerSize, unsigned char* objInfo,
                     uint16_t* objInfoLen);
  int vscuGetBackRebind(ZccVirtualServerSession* sess, uint32_t* fsId, uint8_t* objType, char* hl, char* ll, unsigned nameSize,
                        uint32_t* copyGroup, uint32_t* newMgmtClass);
  int vscuGetBackRenameEnhanced(ZccVirtualServerSession* sess, uint32_t* fsId, char* hl, char* ll, char* newHl, char* newLl,
                                unsigned nameSize);
  // The member ids go into ids (reversed, as the list keeps them).
  int vscuGetGroupHandler(ZccVirtualServerSession* sess, uint16_t* action, uint8_t* groupType, uint64_t* leaderId,
                          uint32_t* objCount, std::vector<uint64_t>* ids);
  int vscuGetObjRtrv(ZccVirtualServerSession* sess);
  int vscuGetObjectDel(ZccVirtualServerSession* sess, uint64_t* objId);
  int vscuGetBackDel(ZccVirtualServerSession* sess, uint32_t* fsId, uint8_t* objType, char* hl, char* ll, unsigned nameSize,
                     uint32_t* copyGroup);
  // The held EndTxnEnhanced's fields (any output may be null): 0, or 136 for another verb
  // or one cut before its group leader; the verb goes back in every case.
  int vscuGetEndTxnEnhanced(ZccVirtualServerSession* sess, uint8_t* vote, uint16_t* abortReasonCode, uint8_t* deferredVote,
                            uint16_t* deferredAbortReasonCode, uint16_t* txnTune, uint64_t* grpLeader);
  int vscuSendEndTxnEnhancedResp(ZccVirtualServerSession* sess, int rc, uint8_t flag, uint64_t groupLeaderObjId);
  int vscuSendConfirmResp(ZccVirtualServerSession* sess);
  // SignOnResp with the node's own settings (compression, encryption, archive and
  // backup deletion) from its entry in the node database.
  int vscuSendFMSignOnResp(ZccVirtualServerSession* sess, uint8_t authentication, char resultCode, const unsigned char settings[5]);
  int vscuSendSignOnAuth(ZccVirtualServerSession* sess, const DFccBuffer* msg);
  int vscuGetSignOnAuth(ZccVirtualServerSession* sess, DFccBuffer* msg);
  int vscuSendAuthResult(ZccVirtualServerSession* sess, const nfDate& lastAccess, int resultCode);
  int vscuSendBackQryRespEnhanced3(ZccVirtualServerSession* sess, const fmbDObjectQueryResults* r);
  // PSQryResp with the items already at offset 8 of the held verb; -72 without one.
  int vscuSendPSQryResp(ZccVirtualServerSession* sess, unsigned psDataLen);

  // ---- Administrator sign-on and commands (vscufmadm.cpp) ----
  // Traces the held SignOnAsAdmin and gives it back: 0.
  int vscuGetSignOnAsAdmin(ZccVirtualServerSession* sess);
  int vscuSendSignOnAsAdminResp(ZccVirtualServerSession* sess);
  // The command text of the held AdmCmd, deciphered with the session key when the
  // session has one; the verb goes back in every case.  Either byte output may be null.
  int vscuGetAdmCmd(ZccVirtualServerSession* sess, DString* command, uint8_t* impliedCommit, uint8_t* confirmation);
  // kind 1: one text line (cut at 32,763 bytes); kind 0xFF: the end with resultCode.
  int vscuSendAdmCmdResp(ZccVirtualServerSession* sess, uint8_t kind, uint16_t resultCode, const char* text);

  // ---- Proxy nodes and the acceptor's address ----
  int vscuGetProxyNodeBegin(ZccVirtualServerSession* sess, DString* targetNode, DString* platform,
                            uint16_t* serverAffinityID);
  int vscuSendProxyNodeOpResp(ZccVirtualServerSession* sess, uint16_t opRc, uint8_t opType, const char* nodeName,
                              const char* platform, uint8_t compression, uint8_t encryption, uint8_t archDel,
                              uint8_t backDel, uint8_t disasterBackDel, uint16_t serverAffinityID);
  // Leaves the verb held (the caller gives it back).
  int vscuGetProxyNodeQry(ZccVirtualServerSession* sess, DString* targetNode);
  int vscuSendProxyNodeQryResp(ZccVirtualServerSession* sess, uint8_t codeSet, const char* authTargetNode,
                               const char* peerTargetNode, const char* hlAddress, const char* llAddress);
  int vscuGetRegisterZir(ZccVirtualServerSession* sess, DString* hlAddress, DString* llAddress);
  int vscuSendRegisterZirResp(ZccVirtualServerSession* sess, uint32_t opRC);
};

// 16-bit operation result of a code: above 5701 the distance to it, else the code.
uint16_t MapRCToOpRet(int rc);

// The names of every node of the node database (copies freed with the list), or null.
// why (when given): 102 when the list failed for want of memory, else 0.
LinkedList_t* BuildNodeNameList(fmDbNodeProxyDatabase* nodeProxyDb, int* why = nullptr);

// The session buffers of the catalog's handlers.
// The held verb's buffer, or null (also for a null session).
unsigned char* vsfmHeld(ZccVirtualServerSession* sess);
// Returns the held verb's buffer to the pool and drops the verb.
void vsfmGiveBack(ZccVirtualServerSession* sess);
// A fresh buffer as the session's current verb: false when the pool has none.
bool vsfmHoldFresh(ZccVirtualServerSession* sess);
// Receives the next verb and holds it as the session's current one: 0, or the receive's
// code (traced) with any buffer it left given back.
int vsfmReceive(ZccVirtualServerSession* sess, unsigned char** verb);
// The session's node name, "" before the sign-on.
const char* vsfmNodeOf(ZccVirtualServerSession* sess);

class ZccFMVirtualServerSessionManager {
 public:
  ZccFMVirtualServerSessionManager();
  ~ZccFMVirtualServerSessionManager();
  ZccFMVirtualServerSessionManager(const ZccFMVirtualServerSessionManager&) = delete;
  ZccFMVirtualServerSessionManager& operator=(const ZccFMVirtualServerSessionManager&) = delete;

  // Runs the connection to its end: 0 after SignOff, 109 for a verb the loop does not
  // take, 113 for OptQry outside a transaction, 102 / 131 without buffers or databases,
  // or the receive's code.
  int smExecuteSession(ZccVirtualServerSession* sess);

  int DoIdentify(ZccVirtualServerSession* sess);
  int DoPing(ZccVirtualServerSession* sess);
  int DoVerUpd(ZccVirtualServerSession* sess);
  int DoSignOn(ZccVirtualServerSession* sess);
  int Authenticate(ZccVirtualServerSession* sess, uint8_t sessType);
  int reportErrorFromDoSignOn(ZccVirtualServerSession* sess, uint8_t authentication, uint8_t idType, char resultCode);
  int DoBeginTxn(ZccVirtualServerSession* sess, bool enhanced);
  // Answers the transaction's end with the vote (the transaction's result, or 0).
  int DoEndTxn(ZccVirtualServerSession* sess, bool enhanced, int vote);
  // BeginTxnEnhanced and EndTxnEnhanced: the enhanced forms of the two above.
  int DoBeginTxnEnhanced(ZccVirtualServerSession* sess);
  int DoEndTxnEnhanced(ZccVirtualServerSession* sess);
  int DoConfirm(ZccVirtualServerSession* sess);
  int DoObjRtrv(ZccVirtualServerSession* sess);
  int DoObjectDel(ZccVirtualServerSession* sess);
  int DoBackDel(ZccVirtualServerSession* sess);
  int DoBackInsNormEnhanced(ZccVirtualServerSession* sess);
  int DoFSAdd(ZccVirtualServerSession* sess);
  int DoFSQry(ZccVirtualServerSession* sess);
  int DoBackQry(ZccVirtualServerSession* sess);
  // BackQryEnhanced3 and BackQryGroups: the same pattern as DoBackQry, by the verb held.
  int DoBackQryEnhanced3(ZccVirtualServerSession* sess);
  int DoBackQryGroups(ZccVirtualServerSession* sess);
  int DoPSQry(ZccVirtualServerSession* sess);
  // Append the contents of one management-class item (its copy groups as 4000 items, from
  // the open node database) or of one copy-group item; the number of bytes appended.
  // The caller writes the item head.
  unsigned FormatMgmtClass(std::string& out, const fmDbPolicyQueryResults* mcResult);
  static unsigned FormatBackupCopyGroup(std::string& out, const fmDbPolicyQueryResults* cgResult);
  // Append one item of the policy stream: its length (head included) and type, then the
  // value's bytes, or a text's bytes without the terminating zero (none for null).
  static void InsertItem(std::string& out, uint16_t type, const void* value, size_t length);
  static void InsertItem(std::string& out, uint16_t type, const char* text);
  int DoFSUpd(ZccVirtualServerSession* sess);
  int DoBackUpd(ZccVirtualServerSession* sess);
  int DoBackRebind(ZccVirtualServerSession* sess);
  int DoBackRenameEnhanced(ZccVirtualServerSession* sess);
  int DoGroupHandler(ZccVirtualServerSession* sess);
  // Assigns the listed objects to the leader's group, in list order, under the node's
  // object database: 0, 109 without a list, the open's or the first failed assignment's code.
  int DoGroupActionAssignTo(ZccVirtualServerSession* sess, uint8_t groupType, uint64_t leaderId, uint32_t count,
                            const std::vector<uint64_t>* ids);
  // Puts the active versions of a renamed name on the policy list (the database is open);
  // the file space by name when one is given, else by fsId.  The number of versions added,
  // 0 for missing arguments.
  int DoAddObjIdToPolListAfterRename(const char* fsName, uint32_t fsId, const char* hl, const char* ll);
  int DoSignOnAsAdmin(ZccVirtualServerSession* sess);
  int DoAdmCmd(ZccVirtualServerSession* sess);
  int ProcessAdminCommand(ZccVirtualServerSession* sess, DString command, uint16_t* resultCode);
  int DEFINE_Command(ZccVirtualServerSession* sess, DString* words, uint16_t count, uint16_t* resultCode);
  int UPDATE_Command(ZccVirtualServerSession* sess, DString* words, uint16_t count, uint16_t* resultCode);
  int DELETE_Command(ZccVirtualServerSession* sess, DString* words, uint16_t count, uint16_t* resultCode);
  int DUMP_Command(ZccVirtualServerSession* sess, DString* words, uint16_t count, uint16_t* resultCode);
  int HELP_Command(ZccVirtualServerSession* sess, DString* words, uint16_t count, uint16_t* resultCode);
  int QUERY_Command(ZccVirtualServerSession* sess, DString* words, uint16_t count, uint16_t* resultCode);
  int RECLAIMSPACE_Command(ZccVirtualServerSession* sess, DString* words, uint16_t count, uint16_t* resultCode);
  int REGISTER_Command(ZccVirtualServerSession* sess, DString* words, uint16_t count, uint16_t* resultCode);
  int REMOVE_Command(ZccVirtualServerSession* sess, DString* words, uint16_t count, uint16_t* resultCode);
  int SHOW_Command(ZccVirtualServerSession* sess, DString* words, uint16_t count, uint16_t* resultCode);
  int DoProxyNodeBegin(ZccVirtualServerSession* sess);
  int DoProxyNodeQry(ZccVirtualServerSession* sess);
  int DoRegisterZir(ZccVirtualServerSession* sess);
  // The node's entry: 0, 947 without one, 115 when the query cannot start.  Any output
  // may be null.
  int QueryNode(ZccVirtualServerSession* sess, const char* node, DString* ipAddress, DString* port, uint8_t* compression,
                uint8_t* encryption, uint8_t* archDel, uint8_t* backDel, uint8_t* disasterBackDel);
  // The class to bind: mcName itself, or for "DEFAULT" the domain's default class.
  int GetMCToUse(const char* domain, const char* mcName, char* mcNameToUse, size_t size);
  // Ends the transaction from the server's side: 0, 113 outside one, 136 without a buffer.
  int SendEndTxn(ZccVirtualServerSession* sess, int rc);
  // The same with EndTxnEnhanced, its flag and group leader id; no diagnostic.
  int SendEndTxnEnhanced(ZccVirtualServerSession* sess, int rc, uint8_t flag, uint64_t groupLeaderObjId);

  // The reason SendEndTxn sends for a code: 1 above 502, else the code (EndTxn carries
  // its low byte).
  static int endTxnReason(int rc);
  // The node a verb may name: the session's own (an empty name names it too).  False,
  // with a trace, for another: a session signed on as one node reads and writes no other
  // node's catalog.
  bool nodeAllowed(ZccVirtualServerSession* sess, const char* node);

  int32_t signedOn = 0;
  int32_t inTxn = 0;
  uint32_t txnRc = 0;     // the first failure of the transaction's updates; 0 commits
  uint32_t txnVerb = 0;
  uint32_t lastVerb = 0;
  uint16_t groupAction = 0;
  uint64_t groupLeaderId = 0;
  uint64_t groupLeaderObjId = 0;
  uint8_t groupType = 0;
  int32_t groupLeaderInserted = 0;

 private:
  // The prologues of the handlers: true, and the verb's buffer given back, for a verb
  // before the sign-on or outside a transaction.  The traced form names the handler.
  bool refusedOutsideTxn(ZccVirtualServerSession* sess);
  bool refusedBeforeSignOn(ZccVirtualServerSession* sess, const char* handler, bool txnToo);
  // Runs work on the session node's object database under its lock; a failure, of the
  // open or of the work, is the transaction's.
  template <class Work>
  int onObjectDb(ZccVirtualServerSession* sess, Work work);
  // One text line of a command's answer: 0 or the send's code (136 without a buffer).
  int sendLine(ZccVirtualServerSession* sess, const char* text);
  int sendLine(ZccVirtualServerSession* sess, const std::string& text) { return sendLine(sess, text.c_str()); }
  // The transaction's result is that of its last update (a successful insert does not
  // call this).
  void noteResult(int rc) { txnRc = static_cast<uint32_t>(rc); }
  void clearTxn() {
    inTxn = 0, txnRc = 0, txnVerb = 0;
    groupAction = 0, groupLeaderId = 0, groupLeaderObjId = 0, groupType = 0, groupLeaderInserted = 0;
  }

  VSFM* vsfm = nullptr;
  fmDbNodeProxyDatabase* nodeProxyDb = nullptr;
  fmDbFilespaceDatabase* filespaceDb = nullptr;
  fmDbObjectDatabase* objectDb = nullptr;
  ZccPolicyEnforcer* policyEnforcer = nullptr;
  ZccFMVirtualServerCU* cu = nullptr;
};
