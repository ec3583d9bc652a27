// Remote-operation verbs: the operations the server runs as processes of its own for a
// node (defined, followed and cancelled by the process token it hands out), the queries
// that prepare them, and the loading of an image's table of contents.
//
// A token in memory is one length byte and that many bytes.  Senders return 0, -72
// without a verb buffer, 136 for a list or name the verb cannot hold (nothing sent), 935
// for ImageObjRtrv without a name part, or the insertion's or send's code.  Receivers
// return 0 with the outputs filled, 121 at the normal end of a listed answer, the
// server's reason when it aborted (2: nothing matched), 113 for a foreign verb or a
// version they do not accept, 136 for a field outside its verb or longer than its
// buffer, or the receive's code.  Outputs written before a failure keep their values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/com/wire/verbcodes.h"
#include "common/cu/cuanswer.h"
#include "common/ut/date.h"

class Sess_o;
struct LinkedList_t;

// Fixed lengths of the verbs sent and received.
enum : unsigned {
  RO_QRYAUTHNODES_LEN = 48,
  RO_QRYREMOTEFS_LEN = 51,
  RO_REMOTEOPINIT_LEN = 57,
  RO_REMOTEOPENDDEF_LEN = 51,
  RO_REMOTEOPPROGRESS_LEN = 51,
  RO_REMOTEOPQRY_LEN = 51,
  RO_REMOTEREFNDMPBCK_LEN = 47,
  RO_REMOTEREFNDMPRST_LEN = 58,
  RO_REMOTEDATAREF_LEN = 50,
  RO_REMOTEOPCANCEL_LEN = 51,
  RO_LOADTOC_LEN = 56,
  RO_IMAGEOBJRTRV_LEN = 73,
  RO_QRYAUTHNODESRESP_LEN = 67,
  RO_QRYREMOTEFSRESP_LEN = 70,
  RO_REMOTEOPINITRESP_LEN = 49,
  RO_REMOTEOPENDDEFRESP_LEN = 106,
  RO_REMOTEOPPROGRESSRESP_LEN = 73,
  RO_REMOTEOPQRYRESP_LEN = 117,
  RO_LOADTOCRESP_LEN = 56,
  RO_MAX_TOC_IDS = 8191,  // the identifier list's 16-bit length holds 8 bytes per id
};
enum : uint16_t { RO_DEFAULT_QRY_DELAY = 3 };  // seconds, without function 29

// ---- Nodes and file spaces --------------------------------------------------
int cuSendQryAuthNodes(Sess_o* sess, uint8_t nodeType);
int cuGetQryAuthNodesResp(Sess_o* sess, char* nodeName, uint32_t nodeNameSize, char* platform, uint32_t platformSize,
                          char* policyDomain, uint32_t policyDomainSize, uint32_t* daysSinceLastAccess,
                          uint32_t* daysSincePasswordSet, int* locked);
int cuSendQryRemoteFS(Sess_o* sess, const char* nodeName);
int cuGetQryRemoteFSResp(Sess_o* sess, char* fsName, uint32_t fsNameSize, char* fsType, uint32_t fsTypeSize,
                         uint64_t* capacity, uint64_t* occupancy);

// ---- Defining an operation ----------------------------------------------------
// One operation answer (RemoteOpQryResp or RemoteOpEndDefResp): the values read, and the
// caller's buffers the token (capacity 0: left alone) and the texts are written into.
// elapsedTime, bytesMoved and percentComplete come only with RemoteOpQryResp,
// abortReasonCode only with RemoteOpEndDefResp.
struct cuRemoteOpAnswer {
  uint32_t processID = 0;
  nfDate procStartTime{};
  uint8_t* procToken = nullptr;
  size_t tokenCapacity = 0;
  uint8_t remoteMoverType = 0;
  uint8_t operationType = 0;
  cuTextBuf sourceFsName, sourceHL, sourceLL, destFsName, destHL, destLL;
  uint32_t elapsedTime = 0;
  uint64_t bytesMoved = 0;
  uint64_t totalBytesInOp = 0;
  cuTextBuf nodeName, initiatingAdmin;
  uint8_t status = 0;
  uint8_t percentComplete = 0;
  uint8_t abortReasonCode = 0;
  uint8_t valuesToIgnore = 0;
};
// Receive one answer into *a; the codes are those of the readers below.
int cuReadRemoteOpEndDefAnswer(Sess_o* sess, cuRemoteOpAnswer* a);
int cuReadRemoteOpQryAnswer(Sess_o* sess, cuRemoteOpAnswer* a);

// diskList (diskListLength bytes, at most 65,535) is sent whenever it is given.
int cuSendRemoteOpInit(Sess_o* sess, uint8_t remoteMoverType, uint8_t operation, uint8_t mountWait,
                       const char* destinationPool, const char* nodeName, int diskListLength, const uint8_t* diskList);
// The handle-list arguments are accepted and left untouched.
int cuGetRemoteOpInitResp(Sess_o* sess, uint16_t* resultCode, int* handleCount, int handleSize, uint8_t* handles);
int cuSendRemoteRefNDMPBck(Sess_o* sess);
int cuSendRemoteRefNDMPRst(Sess_o* sess, const char* destFsName, const char* destHL, const char* destLL);
int cuSendRemoteDataRef(Sess_o* sess, uint16_t length, const uint8_t* extentList);
int cuSendRemoteOpEndDef(Sess_o* sess, const char* nodeName);
int cuGetRemoteOpEndDefResp(Sess_o* sess, uint32_t* processID, nfDate* procStartTime, uint8_t* procToken,
                            size_t tokenCapacity, uint8_t* remoteMoverType, uint8_t* operationType,
                            char* sourceFsName, uint32_t sourceFsNameSize, char* sourceHL, uint32_t sourceHLSize,
                            char* sourceLL, uint32_t sourceLLSize, char* destFsName, uint32_t destFsNameSize,
                            char* destHL, uint32_t destHLSize, char* destLL, uint32_t destLLSize,
                            uint64_t* totalBytesInOp, char* nodeName, uint32_t nodeNameSize, char* initiatingAdmin,
                            uint32_t initiatingAdminSize, uint8_t* status, uint8_t* abortReasonCode,
                            uint8_t* valuesToIgnore);

// ---- Following and cancelling -------------------------------------------------
int cuSendRemoteOpProgress(Sess_o* sess, const uint8_t* procToken);
int cuGetRemoteOpProgressResp(Sess_o* sess, uint32_t* processID, nfDate* procEndTime, uint32_t* elapsedTime,
                              uint64_t* bytesMoved, uint8_t* status, uint8_t* abortReasonCode,
                              uint8_t* percentComplete, uint16_t* statusQryDelay);
int cuSendRemoteOpQry(Sess_o* sess, const char* nodeName, uint8_t remoteMoverType);
int cuGetRemoteOpQryResp(Sess_o* sess, uint32_t* processID, nfDate* procStartTime, uint8_t* procToken,
                         size_t tokenCapacity, uint8_t* remoteMoverType, uint8_t* operationType, char* sourceFsName,
                         uint32_t sourceFsNameSize, char* sourceHL, uint32_t sourceHLSize, char* sourceLL,
                         uint32_t sourceLLSize, char* destFsName, uint32_t destFsNameSize, char* destHL,
                         uint32_t destHLSize, char* destLL, uint32_t destLLSize, uint32_t* elapsedTime,
                         uint64_t* bytesMoved, uint64_t* totalBytesInOp, char* nodeName, uint32_t nodeNameSize,
                         uint8_t* status, uint8_t* percentComplete, char* initiatingAdmin,
                         uint32_t initiatingAdminSize, uint8_t* valuesToIgnore);
// BeginTxn, RemoteOpCancel, the server's EndTxn: 0, or its reason when it aborted.
int cuRemoteOpCancel(Sess_o* sess, const uint8_t* procToken);

// ---- Tables of contents -------------------------------------------------------
// idList: items each pointing at a 64-bit object id; null or empty sends none.
int cuSendLoadToc(Sess_o* sess, uint8_t action, LinkedList_t* idList, uint32_t tocSetToken, int mergeActive);
int cuGetLoadTocResp(Sess_o* sess, uint32_t* tocSetToken, uint8_t* status, uint16_t* abortReasonCode,
                     uint8_t* percentComplete, uint16_t* statusQryDelay);
int cuSendImageObjRtrv(Sess_o* sess, uint32_t fsID, uint8_t objType, const char* hl, const char* ll, uint32_t objIdHi,
                       uint32_t objIdLo, uint8_t objState, uint32_t tocSetToken);
