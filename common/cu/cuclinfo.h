// Small exchanges outside a larger conversation: client information and statistics for
// a storage agent, its transaction setting, the first verb of a server-started session,
// the check of the scheduler's prompt, the node query and the deduplication parameters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/com/wire/verbcodes.h"
#include "common/ut/base/rc.h"

class Sess_o;
struct CSSchedPingVerb;

enum : unsigned {
  CU_SCHEDPING_FIXED = 8,
  CU_DEDUPPARMSQRY_LEN = 15,
  CU_DEDUPPARMSRESP_LEN = 85,
  CU_GETCLIENTINFORESP_FIXED = 37,
  CU_GETSTATS_LEN = 33,
  CU_GETSTATSRESP_LEN = 81,
  CU_VSTXNMCSETTING_LEN = 41,
  CU_QRYNODES_FIXED = 52,
  CU_QRYNODESRESP_FIXED = 68,
  CU_QRYNODES_MAX_NAME = 64,
  CU_LANFREE_OPTIONS_LEN = 4720,
};

enum : int { CU_RC_SCHEDPING = RC_SCHED_PROMPT_UNANSWERED,  // the scheduler prompt of a server-started session
             CU_DEDUP_T1_FILESIZE_MB = 1023998976 };

// The client's record for a storage agent: integers in this host's byte order, texts
// zero-terminated in fixed slots.  The three references of the sender's memory go out
// as 0: a storage agent in another process cannot follow them.
struct lanFreeOptions {
  int32_t useTrustedAgent;
  char passwordDir[1024];
  char clientDir[1024];
  char pad1[4];
  uint64_t serverNameRef;
  char serverName[65];
  char language[1025];
  char errorLogName[1280];
  char pad2[2];
  int32_t clientType;
  uint64_t pswdFileRef;
  uint64_t nodeNameRef;
  int32_t tcpPort, tcpClientPort, tcpWindowSize, tcpSendBuffSize, tcpDebug, tcpNoDelay, tcpBuffSize;
  char icssName[8];
  char tcpServerAddress[65];
  char tcpClientAddress[65];
  char pad3[2];
  int32_t commMethod, lanFreeSsl, enableLanFree, lanFreeCommMethod, lanFreeTcpPort;
  char lanFreeTcpServerAddress[65];
  char pad4[3];
  int32_t lanFreeShmPort;
  char pad5[4];
};
static_assert(sizeof(lanFreeOptions) == CU_LANFREE_OPTIONS_LEN, "the record is 4,720 bytes");
static_assert(offsetof(lanFreeOptions, clientDir) == 1028 && offsetof(lanFreeOptions, serverNameRef) == 2056 &&
                  offsetof(lanFreeOptions, serverName) == 2064 && offsetof(lanFreeOptions, language) == 2129 &&
                  offsetof(lanFreeOptions, errorLogName) == 3154 && offsetof(lanFreeOptions, clientType) == 4436 &&
                  offsetof(lanFreeOptions, pswdFileRef) == 4440 && offsetof(lanFreeOptions, nodeNameRef) == 4448 &&
                  offsetof(lanFreeOptions, tcpPort) == 4456 && offsetof(lanFreeOptions, tcpBuffSize) == 4480 &&
                  offsetof(lanFreeOptions, icssName) == 4484 && offsetof(lanFreeOptions, tcpServerAddress) == 4492 &&
                  offsetof(lanFreeOptions, tcpClientAddress) == 4557 && offsetof(lanFreeOptions, commMethod) == 4624 &&
                  offsetof(lanFreeOptions, lanFreeTcpServerAddress) == 4644 &&
                  offsetof(lanFreeOptions, lanFreeShmPort) == 4712,
              "record offsets");

// Fills the record from the session and its options and sends GetClientInfoResp with the
// session password.  Only a session through a storage agent (attribute 61 is 1) answers;
// any other gets 136 and nothing is sent.
int sendClientInfo(Sess_o* sess);
int cuSendClientInfo(Sess_o* sess);
// Builds and sends GetClientInfoResp: 136 without a buffer, the insertion's or the send's code.
int cuSendGetClientInfoResp(Sess_o* sess, char* verifier, lanFreeOptions* record);
// Asks the storage agent for its byte counters; 136 without a buffer.
int cuGetStats(Sess_o* sess);
// Reads GetStatsResp: 0 with the four counters, 136 for another or a short verb.
int cuGetStatsRespVerb(Sess_o* sess, unsigned long* bytesSent, unsigned long* bytesRecv, unsigned long* dataSent,
                       unsigned long* dataRecv);
// Tells the storage agent the class, copy group and kind of the transaction; -72 without a buffer.
int cuSendVsTxnMcSetting(Sess_o* sess, unsigned mgmtClass, unsigned copyGroup, int archive);
// The first verb of a server-started session: 0 for NewClientSession, else 136.
int cuGetNewClientSession(Sess_o* sess);
// The real check of the scheduler's prompt (the session layer's table may stand in for
// it in tests): 0 when it names this node (or the as-node asked for), else 307.
int cuCheckSchedPing(Sess_o* sess, CSSchedPingVerb* verb);
// The prompt check of the session layer's table, or cuCheckSchedPing when the table
// has none.
int cuProcessSchedPing(Sess_o* sess, CSSchedPingVerb* verb);
// The node query: -72 without a buffer, 109 for a name over 64 bytes, or the send's code.
int cuSendQryNodes(Sess_o* sess, char* nodeName, unsigned char nodeType);
// One answer: 0 with the outputs, 121 at the list's end, the abort reason (2: no match),
// 113 for another verb or version, 136 for a bad field.
int cuGetQryNodesResp(Sess_o* sess, char* nodeName, unsigned char* nodeType, char* platform, char* policyDomain,
                      unsigned* daysSinceLastAccess, unsigned* daysSincePasswordSet, int* locked);
// The deduplication parameters: -72 without a buffer or without server function 46.
int cuSendDedupParmsQry(Sess_o* sess);
// Reads DedupParmsQryResp into attributes 96 to 110: 0, the receive's code, or 136 for
// another or a short verb (nothing stored).
int cuGetDedupParmsQryResp(Sess_o* sess);
