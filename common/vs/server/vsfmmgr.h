// The local catalog personality of the in-process server: the verb loop of one catalog
// connection and its handlers (sign-on with the catalog password's exchange, file
// spaces, transactions with inserts and deletes by policy, backup queries), answering
// from the three local databases that VSFM owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/string/DFccBuffer.h"
#include "common/vs/server/vscu.h"
#include "common/vs/server/vssess.h"

class VSFM;
class fmDbNodeProxyDatabase;
class fmDbFilespaceDatabase;
class fmDbObjectDatabase;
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
  VS_RC_NOTHING_MATCHED = 2,
};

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
};

class ZccFMVirtualServerSessionManager {
 public:
  ZccFMVirtualServerSessionManager();
  ~ZccFMVirtualServerSessionManager();
  ZccFMVirtualServerSessionManager(const ZccFMVirtualServerSessionManager&) = delete;
  ZccFMVirtualServerSessionManager& operator=(const ZccFMVirtualServerSessionManager&) = delete;

  // Runs the connection to its end: 0 after SignOff, 109 for a verb the loop does not
  // take, 113 for OptQry outside a transaction, 131 for a verb whose handler this
  // client does not have, 102 / 131 without buffers or databases, or the receive's code.
  int smExecuteSession(ZccVirtualServerSession* sess);

  int DoIdentify(ZccVirtualServerSession* sess);
  int DoPing(ZccVirtualServerSession* sess);
  int DoSignOn(ZccVirtualServerSession* sess);
  int Authenticate(ZccVirtualServerSession* sess, uint8_t sessType);
  int reportErrorFromDoSignOn(ZccVirtualServerSession* sess, uint8_t authentication, uint8_t idType, char resultCode);
  int DoBeginTxn(ZccVirtualServerSession* sess, bool enhanced);
  int DoEndTxn(ZccVirtualServerSession* sess, bool enhanced);
  int DoConfirm(ZccVirtualServerSession* sess);
  int DoObjRtrv(ZccVirtualServerSession* sess);
  int DoObjectDel(ZccVirtualServerSession* sess);
  int DoBackDel(ZccVirtualServerSession* sess);
  int DoBackInsNormEnhanced(ZccVirtualServerSession* sess);
  int DoFSAdd(ZccVirtualServerSession* sess);
  int DoFSQry(ZccVirtualServerSession* sess);
  int DoBackQry(ZccVirtualServerSession* sess);
  int DoPSQry(ZccVirtualServerSession* sess);
  int DoFSUpd(ZccVirtualServerSession* sess);
  int DoBackUpd(ZccVirtualServerSession* sess);
  int DoBackRebind(ZccVirtualServerSession* sess);
  int DoBackRenameEnhanced(ZccVirtualServerSession* sess);
  int DoGroupHandler(ZccVirtualServerSession* sess);
  // The class to bind: mcName itself, or for "DEFAULT" the domain's default class.
  int GetMCToUse(const char* domain, const char* mcName, char* mcNameToUse, size_t size);
  // Ends the transaction from the server's side: 0, 113 outside one, 136 without a buffer.
  int SendEndTxn(ZccVirtualServerSession* sess, int rc);

  // The reason byte an EndTxn carries for a code: the code when it fits, else 1.
  static int reasonByte(int rc);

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
  // The node a verb may name: the session's own.  False (and a trace) for another.
  bool nodeAllowed(ZccVirtualServerSession* sess, const char* node);
  void noteResult(int rc) {
    if (rc != 0 && txnRc == 0) txnRc = static_cast<uint32_t>(rc);
  }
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
