// The LAN-free relay: set-up, sign-on replay and authentication towards the storage
// server and the storage agent, the relay loop with its routing, and the two listen
// threads that bring the destinations' answers back to the client.
#include "common/vs/server/vslanfree.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/com/comm.h"
#include "common/com/commfunc.h"
#include "common/com/kvtcomm.h"
#include "common/cu/cumisc.h"
#include "common/ut/trverb.h"
#include "common/com/ctl/sessauth.h"
#include "common/cu/cupswdenc.h"
#include "common/com/ctl/tacli.h"
#include "common/com/sessfeat.h"
#include "common/cu/frame/cuverb.h"
#include "common/enc/crypto.h"
#include "common/ut/base/wipe.h"
#include "common/mem/mempool.h"
#include "common/opt/optstore.h"
#include "common/pol/polset.h"
#include "common/thrd/mutexguard.h"
#include "common/thrd/thrmgr.h"
#include "common/thrd/tsd.h"
#include "common/unx/net/pssocket.h"
#include "common/unx/psproc.h"
#include "common/ut/base/rc.h"
#include "common/nls/rcglobal.h"
#include "common/ut/svc/instr.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/nls/nlmsg.h"
#include "common/vs/server/vsserver.h"

namespace {

enum : int { kSslRequiredYes = 2 };
// DoLogon waits for a new listen thread in rounds of kStepMs up to this limit: 15000 / 250 gives
// 60 rounds before it reports that the thread did not start. kStepMs also caps each single wait on
// listenCb, so a post that another waiter has consumed costs 250 ms at most.
constexpr unsigned kListenStartWaitMs = 15000;
constexpr unsigned kStepMs = 250;
// How long the relay looks for the client's next verb before it sends what it holds
// back and its receive waits.
constexpr unsigned kLookForNextUs = 50;

// On x86 this tells the processor that a spin loop is running, which saves power and makes leaving
// the loop cheaper. On other processors it compiles to nothing, and the loop in clientMoreSoon
// simply polls faster.
inline void pauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void sleepMs(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

unsigned hdrLen(const unsigned char* v) { return GetVerbHdrLen(v); }

// Wipes a string's text before it is let go.
void wipe(DString& s) {
  if (s.isEmpty()) return;
  // The text is overwritten in place, through the const pointer, before clear() runs: clearing a
  // string need not erase the bytes it held.
  char* p = const_cast<char*>(s.getAsString());
  encWipe(p, static_cast<size_t>(s.length()));
  s.clear();
}

// Brackets a scope with the start and end of the data-verb timing category, so the category is
// closed on every way out of the scope, early returns included. The relay loop uses it around
// forwarding an object verb, and the listen threads use it around their receive.
class Timed {
 public:
  Timed() { instrObj.beginCategory(instrDataVerb); }
  ~Timed() { instrObj.endCategory(instrDataVerb); }
};

// The codes that take the object path of the relay: they may settle a deferred transaction by
// their management class, and their send may be put off. A new insert verb has to be added here.
// Otherwise relayClientVerb sends it down its default path, where a deferred transaction is
// settled on the server without a look at the class.
bool isInsert(unsigned code) {
  switch (code) {
    case VB_MigrIns: case VB_ArchIns: case VB_BackIns: case VB_BackInsNorm: case VB_ArchInsNorm:
    case VB_MigrInsNorm: case VB_BackInsNormEnhanced: case VB_BackInsEnhanced:
      return true;
    default:
      return false;
  }
}

// The client's SSLREQUIRED is YES: the process's option store says so (the relay's
// threads may carry a store of their own as well).
bool clientSslRequired() {
  clientOptions* own = optGetThreadOptionP();
  // Either store is enough to make SSL required, and a store that does not exist counts as not
  // requiring it.
  return (optionsP && optionsP->sslRequired == kSslRequiredYes) || (own && own->sslRequired == kSslRequiredYes);
}

// The policy data the last relay of a node was sent, for the node's other relays (a
// consumer session of the same run asks for no policy of its own).  Each relay builds an
// object of its own from these bytes: no relay frees what another routes by.
struct PolicyCache {
  // One node's data is held at a time: a relay of another node replaces it, and policyFromCache
  // compares the node name before it uses the bytes. The code set is kept beside the data because
  // the bytes can only be read with the code set of the session they came from.
  std::mutex lock;
  std::string node;
  std::vector<unsigned char> data;
  uint8_t codeSet = 0;
};
PolicyCache& policyCache() {
  // The first call creates the object, and the language makes that initialisation run once even
  // when several threads arrive together. It is never destroyed, so a listen thread that is still
  // running while the process ends cannot meet a destroyed mutex.
  static PolicyCache* c = new PolicyCache;  // lives to the end of the process
  return *c;
}

}  // namespace

// Decides which verbs count towards the data counters, and together with isInsert which verbs may
// be held back. The listen threads use the same test, so both directions agree on what data is.
bool vsIsDataVerb(unsigned code) {
  return code == VB_Data || code == VB_PartialObjData || code == VB_ExtData || code == VB_PartialObjDataEnh;
}

int setAgentWindowSize(int windowSize) {
  // Only the value 64512 is replaced; anything else is taken as the user's own choice and passed
  // through. So 64512 becomes 65536, while 32768 stays 32768. CreateSessionToServer does not call
  // this: the server connection gets the configured window size unchanged.
  if (windowSize == 64512) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "setAgentWindowSize: new size is %d old size was %d\n", 65536, windowSize);
    return 65536;
  }
  TRACE_VA(TR_COMM, trSrcFile, __LINE__, "setAgentWindowSize: using non-default: %d\n", windowSize);
  return windowSize;
}

ZccVsLanFreeProtocol::ZccVsLanFreeProtocol() {
  // A constructor cannot return an error, so a failed pool is only logged here and stays -1. The
  // two CreateSession methods test for that value and return RC_NO_MEMORY, and the destructor
  // skips the pool's release.
  pool = ZORPCREATE(8);
  if (pool == -1) trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "DoIdentify: Error allocating memory pool\n");
  pkInitCb(&listenCb);
}

// Polls once a second for up to 60 seconds until both listen flags are down, and returns true only
// when neither thread runs any more. It may be called repeatedly, as vsRunLanFreeRelay and then
// the destructor do: with the flags down it returns at once, and stuckReported keeps the messages
// and the global return code from being issued twice.
bool ZccVsLanFreeProtocol::WaitForListenThreads() {
  // Set before waiting, because a listen thread that ends with an error checks this flag before it
  // aborts the client's session.
  bProtocolEnding = 1;
  if (serverListening || agentListening) {
    TRACE_VA(TR_THREAD, trSrcFile, __LINE__, "Waiting for all threads to complete.\n");
    for (int s = 0; s < 60 && (serverListening || agentListening); ++s) sleepMs(1000);
  }
  const bool srvStuck = serverListening.load() != 0, saStuck = agentListening.load() != 0;
  if (srvStuck && !stuckReported) nlprintf(9999, trSrcFile, __LINE__, "Server listen thread could not be shut down.");
  if (saStuck && !stuckReported)
    nlprintf(9999, trSrcFile, __LINE__, "Storage agent listen thread could not be shut down.");
  if ((srvStuck || saStuck) && !stuckReported) GlobalRC::Instance()->set(9999);
  stuckReported = stuckReported || srvStuck || saStuck;
  return !srvStuck && !saStuck;
}

ZccVsLanFreeProtocol::~ZccVsLanFreeProtocol() {
  WaitForListenThreads();
  const bool srvStuck = serverListening.load() != 0, saStuck = agentListening.load() != 0;
  // The index is the listenThread_t value. A std::thread object that is still joinable when it is
  // destroyed terminates the process, so each one is either joined or, when its loop is stuck,
  // detached. Without a std::thread object the thread may have come from the thread manager, and
  // joinEnded then waits for its listenLive mark; that wait has no time limit, so it is skipped
  // for a stuck thread.
  for (int i = 0; i < 2; ++i) {
    const bool stuck = (i == listenServer && srvStuck) || (i == listenStorAgent && saStuck);
    if (threads[i].joinable()) {
      if (stuck) threads[i].detach();
      else threads[i].join();
    } else if (!stuck) {
      joinEnded(static_cast<listenThread_t>(i));
    }
  }
  clientSessP = nullptr;
  if (TR_VERBINFO)
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
             "Transfer statistics of this relay (bytes):\nThese will be zero if the client has done cuGetStats()\n"
             "sent to agent %llu, received from agent %llu, data to agent %llu, data from agent %llu,\n"
             "sent to client %llu, received from client %llu, data to client %llu, data from client %llu,\n"
             "sent to server %llu, received from server %llu, data to server %llu, data from server %llu\n",
             static_cast<unsigned long long>(counter(lfSentToAgent)),
             static_cast<unsigned long long>(counter(lfRecvFromAgent)),
             static_cast<unsigned long long>(counter(lfDataSentToAgent)),
             static_cast<unsigned long long>(counter(lfDataRecvFromAgent)),
             static_cast<unsigned long long>(counter(lfSentToClient)),
             static_cast<unsigned long long>(counter(lfRecvFromClient)),
             static_cast<unsigned long long>(counter(lfDataSentToClient)),
             static_cast<unsigned long long>(counter(lfDataRecvFromClient)),
             static_cast<unsigned long long>(counter(lfSentToServer)),
             static_cast<unsigned long long>(counter(lfRecvFromServer)),
             static_cast<unsigned long long>(counter(lfDataSentToServer)),
             static_cast<unsigned long long>(counter(lfDataRecvFromServer)));
  // A session a stuck thread still reads stays: freeing it under the thread would be worse.
  ZccVirtualServerSession* sessions[2] = {SRVSessP, SASessP};
  Comm_p* comms[2] = {srvComm, saComm};
  const bool stuck[2] = {srvStuck, saStuck};
  // Teardown goes from the outside in: close and terminate the session, delete it, then destroy
  // the comm object it worked on. The comm objects were made from the pool, so the pool can only
  // follow after them.
  for (int i = 0; i < 2; ++i) {
    if (stuck[i]) continue;
    if (sessions[i]) {
      sessions[i]->sessClose();
      sessions[i]->sessTerm();
      delete sessions[i];
    }
    if (comms[i]) commDestroyCommMethod(comms[i]);
  }
  SRVSessP = SASessP = nullptr;
  // Both comm objects come from this one pool, so a single stuck thread is enough to keep the
  // whole pool, even though the other leg was released above.
  if (pool != -1 && !srvStuck && !saStuck) ZORPDESTROY(pool);
  pkDeleteCb(&listenCb);
  wipe(hlAddress);
  encWipe(&options, sizeof options);
}

// ---- Set-up ------------------------------------------------------------------------

int ZccVsLanFreeProtocol::DoIdentify(ZccVirtualServerSession* client, ZccVirtualServerSession*, unsigned char* verb,
                                     void*) {
  // Builds both legs before the client's Identify goes anywhere. The order is fixed: the client's
  // options are needed to reach the storage agent, the agent's answers are needed to reach the
  // server, and the combined answer goes to the client last. The verb's header is copied first
  // because the next receive on the client's session may reuse the buffer that verb points into.
  unsigned char identify[VB_SHORT_HDR_LEN];
  memcpy(identify, verb, sizeof identify);
  {
    std::lock_guard<std::mutex> g(clientLock);
    (void)cu.vscuSendGetClientInfo(client);
  }
  // The record comes only from the client's own in-process session: its process
  // addresses mean nothing anywhere else.
  int rc = cu.vscuGetGetClientInfoResp(client, nullptr, VS_CODESET, nullptr, &options);
  if (rc != 0) return rc;
  rc = CreateSessionToStorageAgent();
  if (rc != 0) return rc;
  unsigned char sa[VS_SAIDENTIFYRESP_ROOM] = {};
  unsigned saLen = 0;
  rc = GetServerConnectionInfoFromStorageAgent(sa, &saLen);
  if (rc != 0) return rc;
  rc = CreateSessionToServer(sa, &saLen);
  if (rc != 0) return rc;
  {
    std::lock_guard<std::mutex> g(clientLock);
    (void)cu.vscuSendSAIdentifyResponse(client, sa);
  }
  // The listen thread is started before the Identify is passed on, so that a reader is already
  // there for the server's answer. From now on the server's verbs reach the client through that
  // thread and not through this call.
  rc = StartListenThread(listenServer);
  if (rc != 0) return rc;
  unsigned char* b = client->getSessionBuffer();
  if (!b) return RC_PROTOCOL;
  // The Identify is rebuilt from the saved header in a fresh buffer of the client's session,
  // because sendOn gives the buffer away to the server's session.
  memcpy(b, identify, sizeof identify);
  return ProxyVerbToServer(client, b, nullptr);
}

// Uses the agent session for a short question and answer only: Identify, then QueryConfig, which
// yields the server's address, port text, name and SSL setting. It then signs off and closes.
// SASessP stays allocated but unopened; CheckSession opens and signs it on again through DoLogon
// when a transaction or restore first needs the agent.
int ZccVsLanFreeProtocol::GetServerConnectionInfoFromStorageAgent(unsigned char* saResp, unsigned* saDataLen) {
  int rc = cu.vscuSendIdentify(SASessP);
  if (rc == 0) rc = SASessP->sessFlush();
  if (rc != 0) return rc;
  char sslDesc[100] = {};
  if (saComm->commGetValue) saComm->commGetValue(saComm, COMM_SSL_INFO_STRING, sslDesc);
  sslDesc[sizeof sslDesc - 1] = '\0';
  vsIdentifyInfo_t info;
  rc = cu.vscuGetIdentifyResp(SASessP, nullptr, &info, saResp, saDataLen, sslDesc);
  if (rc != 0) return rc;
  rc = cu.vscuSendQueryConfig(SASessP);
  if (rc == 0) rc = SASessP->sessFlush();
  // The agent's code set comes with its Identify answer and is recorded before the configuration
  // answer is read, since later verbs to and from the agent are converted with it.
  SASessP->sessSetUint8(vsaCodeSet, info.charSet);
  if (rc != 0) return rc;
  rc = cu.vscuGetQueryConfigResp(SASessP, info.charSet, &hlAddress, &llAddress, &ssName, &ssl);
  if (rc != 0) return rc;
  rc = cu.vscuSendSignOff(SASessP);
  if (rc == 0) rc = SASessP->sessFlush();
  if (rc != 0) return rc;
  return SASessP->sessClose();
}

// Creates the comm object and the session, fills in the options of the chosen communication
// method, and opens the connection. Nothing is freed on an error return: saComm and SASessP are
// members, so the destructor releases whatever was created up to that point.
int ZccVsLanFreeProtocol::CreateSessionToStorageAgent() {
  saComm = pool != -1 ? commNewCommMethod(pool) : nullptr;
  if (!saComm) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__,
             "CreateSessiontoStorageAgent: Error: Insufficient memory to allocate comm object.\n");
    return RC_NO_MEMORY;
  }
  const int large = clientSessP ? clientSessP->sessGetBool(vsaLargeVerbs) : 0;
  saComm->largeBuffers = large;
  SASessP = new (std::nothrow) ZccVirtualServerSession(saComm, 0);
  if (!SASessP) return RC_NO_MEMORY;
  SASessP->sessSetBool(vsaLargeVerbs, large);
  // Zero means that no method was chosen. An unknown setting is traced and leaves it at zero, and
  // commLoad is then skipped.
  unsigned short method = 0;
  switch (options.lanFreeCommMethod) {
    case COMM_TCPIP:
    case COMM_V6TCPIP: {
      tcpCommInfo_t t{};
      t.clientPort = options.tcpClientPort;
      t.windowSize = setAgentWindowSize(options.tcpWindowSize);
      t.sendBuffSize = options.tcpSendBuffSize;
      t.buffSize = options.tcpBuffSize;
      t.debug = options.tcpDebug;
      t.noDelay = options.tcpNoDelay;
      memcpy(t.icssName, options.icssName, strnlen(options.icssName, sizeof options.icssName));
      t.port = options.lanFreeTcpPort;
      // The precision limits the copy to 64 characters and also limits how far the source is read,
      // so an address field that fills its space without a terminator does no harm.
      snprintf(t.serverAddress, sizeof t.serverAddress, "%.*s", 64, options.lanFreeTcpServerAddress);
      TRACE_VA(TR_COMM, trSrcFile, __LINE__,
               "CreateSessionToStorageAgent(): will set tcpWindowSize to (%d), tcpSendBuffSize to (%d)\n",
               t.windowSize, t.sendBuffSize);
      // SSL is only checked for the TCP/IP methods; the named pipe and shared memory branches do
      // not look at the setting. The test comes before commLoad and sessOpen, so a refused
      // configuration opens no connection.
      if (clientSslRequired() && !options.lanFreeSsl) {
        TRACE_VA(TR_COMM, trSrcFile, __LINE__, "CreateSessionToStorageAgent(): SSL is required but not used\n");
        return RC_SSL_REQUIRED;
      }
      saComm->sslFlag = options.lanFreeSsl ? 1 : 0;
      method = static_cast<unsigned short>(options.lanFreeCommMethod);
      TcpLoadCommObjOptions(saComm, &t);
      break;
    }
    case COMM_NAMEDPIPE: {
      npCommInfo_t n{};
      snprintf(n.pipeName, sizeof n.pipeName, "%s", "\\\\.\\pipe\\lanfree");
      method = COMM_NAMEDPIPE;
      NpLoadCommObjOptions(saComm, &n);
      break;
    }
    case COMM_SHAREDMEM: {
      shmCommInfo_t s{};
      s.port = options.lanFreeShmPort;
      method = COMM_SHAREDMEM;
      ShmLoadCommObjOptions(saComm, &s);
      break;
    }
    default:
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "Invalid lanfree comm method %d specified.\n",
               options.lanFreeCommMethod);
      break;
  }
  if (method != 0) {
    int rc = commLoad(saComm, method);
    if (rc != 0) return rc;
  }
  // The agent session works with buffers of the client's pool. That lets a verb received from the
  // client be handed over without copying, and it is why buffers that could not be sent go back
  // through clientSessP.
  SASessP->sessBorrowPool(clientSessP, false);
  (void)SASessP->sessInit();
  return SASessP->sessOpen();
}

// Connects to the server at the address the storage agent reported and not at one from the
// client's options. It then completes the identify answer the agent gave with the SSL description
// of this new connection, ready for DoIdentify to send to the client.
int ZccVsLanFreeProtocol::CreateSessionToServer(unsigned char* saResp, unsigned* saDataLen) {
  srvComm = pool != -1 ? commNewCommMethod(pool) : nullptr;
  if (!srvComm) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__,
             "CreateSessionToServer: Error: Insufficient memory to allocate comm object.\n");
    return RC_NO_MEMORY;
  }
  // SSLREQUIRED YES holds for the server session too: without SSL the client's session
  // would go to the server in the clear.
  if (clientSslRequired() && !ssl) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "CreateSessionToServer(): SSL is required but not used\n");
    return RC_SSL_REQUIRED;
  }
  tcpCommInfo_t t{};
  t.clientPort = options.tcpClientPort;
  t.windowSize = options.tcpWindowSize;
  t.sendBuffSize = options.tcpSendBuffSize;
  t.buffSize = options.tcpBuffSize;
  t.debug = options.tcpDebug;
  t.noDelay = options.tcpNoDelay;
  memcpy(t.icssName, options.icssName, strnlen(options.icssName, sizeof options.icssName));
  snprintf(t.serverAddress, sizeof t.serverAddress, "%.64s", hlAddress.getAsString());
  char portText[32];
  // The port arrives as text. It is cut to 31 characters so that it fits the buffer, and atoi
  // turns text that does not begin with a number into 0.
  snprintf(portText, sizeof portText, "%.31s", llAddress.getAsString());
  t.port = atoi(portText);
  TRACE_VA(TR_COMM, trSrcFile, __LINE__,
           "CreateSessionToServer(): will set tcpWindowSize to (%d), tcpSendBuffSize to (%d)\n", t.windowSize,
           t.sendBuffSize);
  unsigned short method = COMM_TCPIP;
  if (options.commMethod == COMM_V6TCPIP) {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "CreateSessionToServer: Using comm method TCP/IP v6\n");
    method = COMM_V6TCPIP;
  } else {
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "CreateSessionToServer: Using comm method TCP/IP v4\n");
  }
  TcpLoadCommObjOptions(srvComm, &t);
  srvComm->sslFlag = ssl ? 1 : 0;
  int rc = commLoad(srvComm, method);
  if (rc != 0) return rc;
  SRVSessP = new (std::nothrow) ZccVirtualServerSession(srvComm, 0);
  if (!SRVSessP) return RC_NO_MEMORY;
  SRVSessP->sessBorrowPool(clientSessP, false);
  rc = SRVSessP->sessInit();
  if (rc == 0) rc = SRVSessP->sessOpen();
  if (rc != 0) return rc;
  char desc[100] = {};
  if (srvComm->commGetValue) srvComm->commGetValue(srvComm, COMM_SSL_INFO_STRING, desc);
  // Cuts the description to VS_SSLINFO_MAX characters, so that what is appended below stays within
  // the room the caller's answer buffer has for it.
  desc[VS_SSLINFO_MAX] = '\0';
  const unsigned n = static_cast<unsigned>(strlen(desc));
  if (n) {
    // The text goes behind the variable data that is already there, and the field at 45 records
    // its offset and length relative to the fixed part. With 20 bytes of data present and a
    // 10-character description, the bytes land at the fixed length + 20, the field holds offset 20
    // and length 10, and *saDataLen becomes 30.
    memcpy(saResp + VS_SAIDENTIFYRESP_FIXED + *saDataLen, desc, n);
    SetVchar(saResp + 45, *saDataLen, n);
    *saDataLen += n;
  }
  // The header is written last, because its length has to include the description that was just
  // appended.
  SetVerbHdr(saResp, VB_SAIdentifyResp, VS_SAIDENTIFYRESP_FIXED + *saDataLen);
  return 0;
}

// ---- Recording the client's sign-on ------------------------------------------------------

int ZccVsLanFreeProtocol::DoSignOn(ZccVirtualServerSession* client, ZccVirtualServerSession* srv, unsigned char* verb,
                                   void*) {
  // Reads the client's sign-on and keeps its fields on the client's session before the verb goes
  // on to the server unchanged. DoLogon later replays the sign-on from these attributes whenever
  // the relay has to log on to a destination itself. Without a server session the code set is 0.
  const uint8_t cs = srv ? srv->sessGetUint8(vsaCodeSet) : 0;
  DString platform, id, owner, language;
  uint8_t sessType = 0, idType = 0, matchMethod = 0;
  char any[2] = {}, exact[2] = {};
  unsigned char map[VS_FUNCMAP_LEN] = {};
  int rc = cu.vscuGetSignOn(client, verb, cs, nullptr, &platform, &sessType, &idType, &id, &owner, &matchMethod,
                            &language, any, exact, map);
  if (rc != 0) return rc;
  client->sessSetString(vsaPlatform, platform);
  client->sessSetString(vsaNodeName, id);
  client->sessSetString(vsaOwner, owner);
  client->sessSetString(vsaLanguage, language);
  client->sessSetUint8(vsaSessType, sessType);
  client->sessSetUint8(vsaIdType, idType);
  client->sessSetUint8(vsaMatchMethod, matchMethod);
  client->sessSetChar(vsaAnyMatchChar, any[0]);
  client->sessSetChar(vsaExactMatchChar, exact[0]);
  client->sessSetFuncMap(vsaClientFuncMap, map);
  return ProxyVerbToServer(client, verb, nullptr);
}

// Keeps just the user id, the application type and the requested authorities; the other fields of
// the verb are skipped by passing null. The three values feed the second sign-on verb that DoLogon
// sends.
int ZccVsLanFreeProtocol::DoSignOnEnhanced(ZccVirtualServerSession* client, ZccVirtualServerSession* srv,
                                           unsigned char* verb, void*) {
  const uint8_t cs = srv ? srv->sessGetUint8(vsaCodeSet) : 0;
  DString userid;
  uint8_t applType = 0;
  uint16_t reqAuths = 0;
  int rc = cu.vscuGetSignOnEnhanced(client, verb, cs, nullptr, nullptr, nullptr, nullptr, nullptr, &applType, &userid,
                                    &reqAuths, nullptr);
  if (rc != 0) return rc;
  client->sessSetString(vsaUserId, userid);
  client->sessSetUint8(vsaApplType, applType);
  client->sessSetUint16(vsaReqUseridAuths, reqAuths);
  return ProxyVerbToServer(client, verb, nullptr);
}

// Besides recording the fields for DoLogon, this adds an IP address taken from the server
// connection to the verb before it is passed on. Failing to get the address is not an error: the
// verb then goes to the server as the client sent it.
int ZccVsLanFreeProtocol::DoSignOnEnhanced2(ZccVirtualServerSession* client, ZccVirtualServerSession* srv,
                                            unsigned char* verb, void*) {
  const uint8_t cs = srv ? srv->sessGetUint8(vsaCodeSet) : 0;
  vsSignOnEnh2_t e{};
  int rc = cu.vscuGetSignOnEnhanced2(client, verb, cs, &e);
  if (rc != 0) return rc;
  char ip[NI_MAXHOST + 65] = {};
  int ipRc = srv ? psTcpGetIpString(srv->sessGetComm(), ip) : -1;
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoSignOnEnhanced2(): ipString %s\n", ip);
  const unsigned len = GetVerbLen(verb);
  // Text is appended in place behind the verb, so three limits apply: the verb must have its full
  // fixed part, 130 bytes must still be free in the buffer, and the offset must stay at or below
  // 0xFF00 so that it fits the field that holds it. If one fails, the verb is left untouched.
  if (ipRc == 0 && len >= VS_SIGNONENH2_FIXED && len + 130 <= VB_BUFFER_SIZE && len - VS_SIGNONENH2_FIXED <= 0xFF00) {
    unsigned long n = 0;
    char work[80];
    snprintf(work, sizeof work, "%.64s", ip);
    const int unicode = client->sessGetUint8(vsaIdType) == 1 ? 1 : 0;
    if (cuInsertVerb(13, NOENCODE, work, reinterpret_cast<char*>(verb + len), &n, 0,
                     static_cast<unsigned char>(unicode), cs) == 0) {
      // The offset counts from the end of the fixed part. A verb that is 20 bytes longer than
      // VS_SIGNONENH2_FIXED gets the address at offset 20, with the number of bytes cuInsertVerb
      // wrote as its length.
      SetVchar(verb + 33, len - VS_SIGNONENH2_FIXED, static_cast<unsigned>(n));
      SetTwo(verb + 95, e.applicationVersion);
      SetTwo(verb + 97, e.applicationRelease);
      SetTwo(verb + 99, e.applicationLevel);
      SetTwo(verb + 101, e.applicationSubLevel);
      const unsigned newLen = len + static_cast<unsigned>(n);
      // The total length has grown and must be corrected in the header, or the receiver would not
      // read the added text. Extended headers carry a four-byte length at 8, short ones a two-byte
      // length at 0.
      if (verb[2] == VB_EXT_MARK) SetFour(verb + 8, newLen);
      else SetTwo(verb, static_cast<unsigned short>(newLen));
    }
  } else {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "Failed to resolve host for SignOnEnhanced2 verb, rc = %d\n", ipRc);
  }
  client->sessSetString(vsaUserId, e.userid);
  client->sessSetUint8(vsaApplType, e.applType);
  client->sessSetUint16(vsaReqUseridAuths, e.reqUseridAuths);
  client->sessSetBin(vsaOwnerMsg, e.ownerMsg, e.ownerMsgLen);
  client->sessSetBin(vsaPlatformMsg, e.platformMsg, e.platformMsgLen);
  client->sessSetUint16(vsaApplVersion, e.applicationVersion);
  client->sessSetUint16(vsaApplRelease, e.applicationRelease);
  client->sessSetUint16(vsaApplLevel, e.applicationLevel);
  client->sessSetUint16(vsaApplSubLevel, e.applicationSubLevel);
  return ProxyVerbToServer(client, verb, nullptr);
}

int ZccVsLanFreeProtocol::DoGetClientInfoResp(ZccVirtualServerSession* client, ZccVirtualServerSession* srv,
                                              unsigned char* verb, void*) {
  const uint8_t cs = srv ? srv->sessGetUint8(vsaCodeSet) : 0;
  DString verifier;
  // This answer belongs to the relay and is not forwarded. It refreshes the options and delivers
  // the verifier that Authenticate needs for a later logon. An empty verifier does not replace one
  // that is already stored.
  int rc = cu.vscuGetGetClientInfoResp(client, verb, cs, &verifier, &options);
  if (rc == 0 && !verifier.isEmpty()) client->sessSetString(vsaVerifier, verifier);
  wipe(verifier);
  // The verb carried the password: its bytes do not stay in the pool.
  const unsigned len = GetVerbLen(verb);
  // The length comes from the verb itself, so the wipe is limited to the size of a buffer.
  encWipe(verb, len < VB_BUFFER_SIZE ? len : VB_BUFFER_SIZE);
  return rc;
}

// ---- Keeping a destination alive -------------------------------------------------------------

int ZccVsLanFreeProtocol::CheckSession(ProxyDest dest) {
  // A running listen thread is taken as proof of a working session, and nothing more is done.
  // Otherwise a session that still counts as signed on is closed first, and DoLogon opens it and
  // signs on again. Returns 0 only when the destination is ready to use with its listener running.
  const bool agent = dest == ProxyDestStorAgent;
  if (agent ? agentListening.load() : serverListening.load()) return 0;
  ZccVirtualServerSession* s = agent ? SASessP : SRVSessP;
  if (!s) return SESS_RC_BROKEN;
  if (s->sessIsSignedOn()) {
    int rc = s->sessClose();
    if (rc != 0) return rc;
  }
  return DoLogon(dest, agent ? listenStorAgent : listenServer, s);
}

// Replays the client's recorded sign-on to a destination and then starts its listen thread. Every
// answer up to that point is read directly on this thread, so the listener must not be running
// yet: two readers on one session would take each other's verbs. On success the listener owns the
// receiving side.
int ZccVsLanFreeProtocol::DoLogon(ProxyDest dest, listenThread_t listener, ZccVirtualServerSession* s) {
  ZccVirtualServerSession* c = clientSessP;
  // Every failure leaves through here, so that a post left on listenCb by this attempt does not
  // satisfy the next wait by mistake.
  auto fail = [&](int rc) {
    {
      MutexDescGuard hold(listenCb.mutex);
      listenCb.posted = 0;
    }
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "DoLogon: ProxyDest = %d, rc = %d\n", static_cast<int>(dest), rc);
    return rc;
  };
  if (!c || !s) return fail(SESS_RC_BROKEN);
  // The listen thread of an earlier session has ended (that is why this runs): its
  // thread object is joined before another one starts.
  joinEnded(listener);
  int rc = s->sessOpen();
  if (rc != 0) return fail(rc);
  rc = cu.vscuSendIdentify(s);
  if (rc == 0) rc = s->sessFlush();
  if (rc != 0) return fail(rc);
  vsIdentifyInfo_t id;
  rc = cu.vscuGetIdentifyResp(s, nullptr, &id, nullptr, nullptr, nullptr);
  if (rc != 0) return fail(rc);
  // The destination's own code set and function map are stored before the sign-on is built: the
  // verbs below are converted with the one, and Authenticate and the routing test the other.
  s->sessSetUint8(vsaCodeSet, id.charSet);
  s->sessSetFuncMap(vsaServerFuncMap, id.funcMap);
  const uint8_t cs = id.charSet;
  const uint8_t idType = c->sessGetUint8(vsaIdType);
  uint8_t sessType = c->sessGetUint8(vsaSessType);
  // The storage agent is signed on to with session type 4 where the client used 5; every other
  // type is passed on unchanged, and the server always gets the original.
  if (dest == ProxyDestStorAgent && sessType == 5) sessType = 4;
  rc = cu.vscuSendSignOn(s, cs, idType == 1 ? 0x67 : 0x66, c->sessGetString(vsaPlatform)->getAsString(), sessType,
                         idType, c->sessGetString(vsaSignOnNode)->getAsString(),
                         c->sessGetString(vsaOwner)->getAsString(), c->sessGetUint8(vsaMatchMethod),
                         c->sessGetString(vsaLanguage)->getAsString(), c->sessGetChar(vsaAnyMatchChar),
                         c->sessGetChar(vsaExactMatchChar), c->sessGetFuncMap(vsaClientFuncMap));
  if (rc != 0) return fail(rc);
  vsSignOnEnh2_t e{};
  e.clntVersion = 7;
  e.clntRelease = 1;
  e.clntLevel = 1;
  e.clntSubLevel = 0;
  osSystemInfo_t* si = dsGetSystemInfo();
  e.clntOSLevel = si ? si->osLevel : "";
  e.applType = c->sessGetUint8(vsaApplType);
  e.userid = *c->sessGetString(vsaUserId);
  e.reqUseridAuths = c->sessGetUint16(vsaReqUseridAuths);
  c->sessGetBin(vsaOwnerMsg, e.ownerMsg, &e.ownerMsgLen);
  c->sessGetBin(vsaPlatformMsg, e.platformMsg, &e.platformMsgLen);
  e.applicationVersion = c->sessGetUint16(vsaApplVersion);
  e.applicationRelease = c->sessGetUint16(vsaApplRelease);
  e.applicationLevel = c->sessGetUint16(vsaApplLevel);
  e.applicationSubLevel = c->sessGetUint16(vsaApplSubLevel);
  rc = cu.vscuSendSignOnEnhanced2(s, cs, e);
  if (rc == 0) rc = s->sessFlush();
  if (rc != 0) return fail(rc);
  // Both sign-on answers are looked at: a refused sign-on is no working destination.
  int eResult = 0;
  rc = cu.vscuGetSignOnEnhancedResp(s, vsReceiveVerb, cs, &eResult, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr);
  if (rc != 0) return fail(rc);
  vsSignOnRespInfo_t r;
  rc = cu.vscuGetSignOnResp(s, vsReceiveVerb, cs, &r);
  if (rc != 0) return fail(rc);
  // The results carry an offset of 50, which the trace below takes off again: 50 is reported as 0
  // and 69 as 19. These two values are accepted, and both answers must carry one of them.
  auto accepted = [](int result) { return result == 50 || result == 69; };
  if (!accepted(eResult) || !accepted(r.result)) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "DoLogon: the destination refused the sign-on (%d, %d)\n",
             eResult - 50, r.result - 50);
    return fail(RC_AUTH_FAILED);
  }
  const DString node = *c->sessGetString(vsaSignOnNode);
  const DString userid = *c->sessGetString(vsaUserId);
  // The exchange of authentication verbs takes place only when the sign-on answer asks for it with
  // 1. The authentication result below is read in either case.
  if (r.authentication == 1) {
    rc = Authenticate(node, userid, *c->sessGetString(vsaVerifier), s);
    if (rc != 0) return fail(rc);
  }
  int resNode = 0, resUser = 0;
  rc = cu.vscuGetAuthResultEx(s, vsReceiveVerb, nullptr, nullptr, &resNode, &resUser, nullptr);
  if (rc != 0) return fail(rc);
  // Selects the identities whose result counts, by the same rule as Authenticate. Without a user
  // id only the node counts; with a user id equal to the node name both do; with a different user
  // id only the user does. A result for an identity that was not chosen cannot fail the logon.
  const bool chooseUser = !userid.isEmpty();
  const bool chooseNode = !chooseUser || userid.compareTo(node) == 0;
  if ((chooseNode && resNode != 0) || (chooseUser && resUser != 0)) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "DoLogon: authentication refused (node %d, user %d)\n", resNode,
             resUser);
    return fail(resNode != 0 ? resNode : resUser);
  }
  // Where the server session works for a proxy node, the agent must be told too, before it
  // receives any transaction. The answer is not read here: it arrives on the agent's listen
  // thread, which ends the session if the request was refused.
  if (listener == listenStorAgent && SRVSessP && SRVSessP->sessGetBool(vsaProxyNodeSet)) {
    rc = cu.vscuSendProxyNodeBegin(SASessP, SRVSessP->sessGetString(vsaProxyNode)->getAsString(), 0);
    if (rc == 0) rc = SASessP->sessFlush();
    if (rc != 0) return fail(rc);
  }
  {
    MutexDescGuard hold(listenCb.mutex);
    listenCb.posted = 0;
  }
  // A thread that reported and has ended already (its destination signed off at once)
  // did start: its count of starts decides, not its flag of the moment.
  const unsigned startsBefore = listenStarts[listener].load();
  auto started = [&] { return listenStarts[listener].load() != startsBefore; };
  rc = StartListenThread(listener);
  if (rc != 0) return fail(rc);
  // Each pass counts as a full step even when a post wakes it early, so the loop ends after 60
  // passes at the latest. The start count is tested again on each pass, because listenCb is shared
  // by both listeners.
  for (unsigned waited = 0; !started() && waited < kListenStartWaitMs; waited += kStepMs) {
    MutexDescGuard hold(listenCb.mutex);
    if (!listenCb.posted) (void)pkTimedWaitCb(&listenCb, kStepMs);
    // Another listen thread's end posts the condition too: the count decides.
    listenCb.posted = 0;
  }
  if (!started()) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_THREAD, "Error starting listen thread\n");
    rc = SESS_RC_BROKEN;
  }
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "DoLogon: ProxyDest = %d, rc = %d\n", static_cast<int>(dest), rc);
  return rc;
}

// Proves to the destination that the relay knows the password, and requires the destination to
// prove the same. Two random values travel encrypted under the password; the destination must
// return the second one encrypted under the first, together with a value of its own that is sent
// back the same way. Returns 0 only if at least one chosen identity passed this test.
int ZccVsLanFreeProtocol::Authenticate(const DString& node, const DString& userid, const DString& verifier,
                                       ZccVirtualServerSession* s) {
  const uint8_t cs = s->sessGetUint8(vsaCodeSet);
  const bool chooseUser = !userid.isEmpty();
  const bool chooseNode = !chooseUser || userid.compareTo(node) == 0;
  const bool aesHere = (getEncryptionSupportMap() & 4) != 0;
  const bool aesThere = s->sessTestFuncMap(vsaServerFuncMap, SESS_FUNC_AES) && s->sessTestFuncMap(vsaServerFuncMap, SESS_FUNC_SIGNON_V3);
  // The newer cipher is used only when both sides have it: this process must support it, and the
  // destination must show both the AES and the sign-on bit in its function map. Otherwise type 1
  // is used, so an older destination still gets a form it can read.
  const unsigned char type = aesThere && aesHere ? 2 : 1;
  char password[65] = {};
  // With useTrustedAgent set the password field stays empty and a separate helper does the
  // encryption below; otherwise the stored verifier is used, cut to 64 characters.
  if (!options.useTrustedAgent) snprintf(password, sizeof password, "%.64s", verifier.getAsString());
  int rc = 0;
  std::unique_ptr<Crypto, void (*)(Crypto*)> crypto(new_Crypto(static_cast<char>(type), &rc), delete_Crypto);
  if (!crypto) {
    encWipe(password, sizeof password);
    return rc ? rc : RC_NO_MEMORY;
  }
  const unsigned k = crypto->getKeySize();
  unsigned char a[32] = {}, b[32] = {}, in[64] = {};
  crypto->utRandKey(a);
  crypto->utRandKey(b);
  // The block is the session key a followed by the challenge b. With a key size of 16, bytes 0 to
  // 15 hold a, bytes 16 to 31 hold b, and 32 bytes are encrypted. The array of 64 bytes has room
  // for keys of up to 32 bytes.
  memcpy(in, a, k);
  memcpy(in + k, b, k);
  DFccBuffer nodeBuf(64), userBuf(64);
  DFccBuffer* bufs[2] = {&nodeBuf, &userBuf};
  const bool chosen[2] = {chooseNode, chooseUser};
  // Every return from here on goes through cleanup, so that the password, both random values and
  // both work buffers are wiped whatever the outcome. A new return path has to use it as well.
  auto cleanup = [&](int result) {
    encWipe(password, sizeof password);
    encWipe(a, sizeof a);
    encWipe(b, sizeof b);
    encWipe(in, sizeof in);
    for (DFccBuffer* x : bufs)
      if (x->base) encWipe(x->base, x->capacity);
    return result;
  };
  if (!nodeBuf.base || !userBuf.base) return cleanup(RC_NO_MEMORY);
  for (int i = 0; i < 2; ++i) {
    bufs[i]->dataLen = 0;
    // An identity that was not chosen is sent with length 0: both buffers always travel in the
    // verb, and the length tells which of them is used.
    if (!chosen[i]) continue;
    unsigned outLen = bufs[i]->capacity;
    if (options.useTrustedAgent) {
      taCall_t call{type, static_cast<cliType_t>(options.clientType), options.clientDir, options.serverName,
                    options.language, node.getAsString(), options.passwordDir, nullptr};
      rc = encryptNonRootBuffer(&call, cs, in, 2 * k, bufs[i]->base, bufs[i]->capacity, &outLen);
    } else {
      rc = encryptBufferWithPswd(type, password, in, 2 * k, bufs[i]->base, &outLen, cs, 0);
    }
    if (rc != 0) return cleanup(rc);
    bufs[i]->dataLen = outLen;
  }
  rc = cu.vscuSendSignOnAuthEx(s, &nodeBuf, &userBuf);
  if (rc == 0) rc = s->sessFlush();
  if (rc == 0) rc = cu.vscuGetSignOnAuthEx(s, vsReceiveVerb, &nodeBuf, &userBuf);
  if (rc != 0) return cleanup(rc);
  bool echoed[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    if (!chosen[i]) {
      bufs[i]->dataLen = 0;
      continue;
    }
    unsigned char plain[96] = {};
    unsigned plen = sizeof plain;
    // The reply is decrypted into a fixed array of 96 bytes, so a longer one is refused before
    // decryption.
    if (bufs[i]->dataLen > sizeof plain) return cleanup(RC_AUTH_FAILED);
    rc = crypto->cipherData(0, a, bufs[i]->base, bufs[i]->dataLen, plain, &plen);
    if (rc != 0 && rc != ENC_RC_DECRYPT) {
      encWipe(plain, sizeof plain);
      return cleanup(rc);
    }
    // 5804 is the cipher's padding warning: the block is taken as it came.
    echoed[i] = plen >= 2 * k && memcmp(plain, b, k) == 0;
    unsigned outLen = bufs[i]->capacity;
    rc = crypto->cipherData(1, a, plain + k, k, bufs[i]->base, &outLen);
    encWipe(plain, sizeof plain);
    if (rc != 0) return cleanup(rc);
    bufs[i]->dataLen = outLen;
  }
  crypto.reset();
  rc = cu.vscuSendSignOnAuthEx(s, &nodeBuf, &userBuf);
  if (rc == 0) rc = s->sessFlush();
  if (rc != 0) return cleanup(rc);
  // The destination proves it knows the password with the echo of either identity.
  for (int i = 0; i < 2; ++i)
    if (chosen[i] && echoed[i]) return cleanup(0);
  return cleanup(RC_AUTH_FAILED);
}

// ---- The relay loop ---------------------------------------------------------------------------

bool ZccVsLanFreeProtocol::clientHasMore() const {
  // Looks at the connection's read queue without receiving anything, so the loop can learn whether
  // a receive would find something waiting.
  return clientSessP && KvtQueuedForRead(clientSessP->sessGetComm()) > 0;
}

// Spins instead of sleeping, because the wait is only some tens of microseconds and a sleep would
// usually last longer. The clock is read once per 32 pauses, and the queue is checked at least
// twice, even with a wait of 0.
bool ZccVsLanFreeProtocol::clientMoreSoon(unsigned us) const {
  if (clientHasMore()) return true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
  do {
    for (int k = 0; k < 32; ++k) pauseBriefly();
    if (clientHasMore()) return true;
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

// Sends the one verb whose sending was put off. Both members are cleared before the send, so a
// failure cannot lead to the same buffer being sent or returned twice. If the destination has gone
// away meanwhile, the buffer goes back to the client's pool and the caller gets SESS_RC_BROKEN.
int ZccVsLanFreeProtocol::sendPending() {
  unsigned char* v = pendingVerb;
  ZccVirtualServerSession* d = pendingDest;
  pendingVerb = nullptr;
  pendingDest = nullptr;
  if (!v) return 0;
  if (!d || !d->sessIsSignedOn()) {
    if (clientSessP) clientSessP->returnSessionBuffer(v);
    return SESS_RC_BROKEN;
  }
  return d->sessSendVerb(v);
}

// Sends the pending verb, whatever its destination, and then flushes each leg marked in heldBack
// apart from the one given in except. The destinations serve as bits of that mask, so 0 excludes
// none and empties both legs. The return code is that of the pending send; results of the flushes
// are not reported.
int ZccVsLanFreeProtocol::flushHeldBack(unsigned except) {
  // The verb whose send was put off is older than anything else held back.
  const int rc = sendPending();
  for (unsigned bit : {unsigned{ProxyDestServer}, unsigned{ProxyDestStorAgent}}) {
    if (!(heldBack & bit) || bit == except) continue;
    heldBack &= ~bit;
    ZccVirtualServerSession* s = bit == ProxyDestStorAgent ? SASessP : SRVSessP;
    if (s && s->sessIsSignedOn()) (void)s->sessFlush();
  }
  return rc;
}

// Passes a client verb to a destination without copying it. The buffer is first taken out of the
// client's receive slot, because the destination's session has it from then on. If the destination
// is not signed on, the call returns before that step and the buffer stays with the client's
// session. At most one verb is ever pending, since flushHeldBack sends the previous one before a
// new one is kept.
int ZccVsLanFreeProtocol::sendOn(ZccVirtualServerSession* dest, unsigned char* verb, bool flush) {
  if (!dest || !dest->sessIsSignedOn()) return SESS_RC_BROKEN;
  if (clientSessP) clientSessP->clearCurRecvBufferP(verb);
  const unsigned bit = dest == SASessP ? unsigned{ProxyDestStorAgent} : unsigned{ProxyDestServer};
  // What waits for the other leg leaves first, in the order the client sent it.
  int rc = flushHeldBack(bit);
  if (rc != 0) {
    if (clientSessP) clientSessP->returnSessionBuffer(verb);
    return rc;
  }
  if (flush && mayHoldBack) {
    // An insert or a data verb is sent with the client's next verb, or before the relay
    // waits for one: a GetStats that follows is answered first, and the client reads
    // its next object while this one goes out.
    pendingVerb = verb;
    pendingDest = dest;
    heldBack |= bit;
    return 0;
  }
  rc = dest->sessSendVerb(verb);
  if (flush) {
    if (rc == 0 && mayHoldBack && clientHasMore()) {
      heldBack |= bit;
    } else {
      heldBack &= ~bit;
      (void)dest->sessFlush();
    }
  }
  return rc;
}

int ZccVsLanFreeProtocol::ProxyVerbToServer(ZccVirtualServerSession*, unsigned char* verb, void*) {
  return sendOn(SRVSessP, verb, true);
}

int ZccVsLanFreeProtocol::ProxyVerbToStorageAgent(ZccVirtualServerSession*, unsigned char* verb, void*) {
  return sendOn(SASessP, verb, true);
}

// Only ProxyDestStorAgent leads to the agent. ProxyDestNone, the state between transactions,
// therefore means the server.
int ZccVsLanFreeProtocol::forward(ZccVirtualServerSession* client, unsigned char* verb) {
  return proxyTxnDest == ProxyDestStorAgent ? ProxyVerbToStorageAgent(client, verb, nullptr)
                                            : ProxyVerbToServer(client, verb, nullptr);
}

// Sends a verb from a saved copy. The original buffer may already have been given away or reused,
// so a new one is taken from the destination's session and filled. Anything held back leaves first
// to keep the client's order. These sends do not appear in the transfer counters.
int ZccVsLanFreeProtocol::resend(ZccVirtualServerSession* dest, const unsigned char* saved, unsigned len, bool flush) {
  if (!dest || !dest->sessIsSignedOn()) return SESS_RC_BROKEN;
  const int held = flushHeldBack(dest == SASessP ? unsigned{ProxyDestStorAgent} : unsigned{ProxyDestServer});
  if (held != 0) return held;
  unsigned char* b = dest->getSessionBuffer();
  if (!b) return RC_SESSION_GONE;
  memcpy(b, saved, len);
  int rc = dest->sessSendVerb(b);
  if (flush && rc == 0) rc = dest->sessFlush();
  return rc;
}

// Settles a transaction whose BeginTxn was kept back: it picks the destination and replays the
// saved BeginTxn, and the group handler if there is one, ahead of the verb that forced the
// decision. Without a deferred transaction it does nothing and leaves proxyTxnDest alone, so
// callers cannot move a transaction that is already running.
int ZccVsLanFreeProtocol::SetTxnDestination(ProxyDest dest) {
  if (!txnDeferred) return 0;
  // Losing the agent is no reason to fail: if it cannot be logged on to, the transaction goes to
  // the server. Callers that care must look at proxyTxnDest afterwards, as the destination they
  // asked for may not be the one they got.
  if (dest == ProxyDestStorAgent && CheckSession(ProxyDestStorAgent) != 0) dest = ProxyDestServer;
  txnDeferred = 0;
  proxyTxnDest = dest;
  int rc = 0;
  if (dest == ProxyDestStorAgent) {
    rc = resend(SASessP, savedBeginTxn, savedBeginTxnLen, false);
    if (rc == 0 && groupDeferred) rc = resend(SASessP, savedGroupHandler, savedGroupHandlerLen, false);
    // When the replay to the agent fails, groupDeferred stays set on purpose, so that the server
    // branch below replays the group handler along with the BeginTxn. It is cleared only once a
    // destination has received it or the server replay is over.
    if (rc != 0) {
      proxyTxnDest = ProxyDestServer;
      dest = ProxyDestServer;
    } else {
      groupDeferred = 0;
    }
  }
  if (dest == ProxyDestServer) {
    rc = resend(SRVSessP, savedBeginTxn, savedBeginTxnLen, false);
    if (rc == 0 && groupDeferred) rc = resend(SRVSessP, savedGroupHandler, savedGroupHandlerLen, false);
    groupDeferred = 0;
  }
  return rc;
}

// Decides where a deferred transaction goes from the management class named in its first object
// verb, or in a VB_VsTxnMcSetting the client sent ahead of it. The class is looked up in the
// policy of this relay's server session, and a LAN-free copy destination sends the transaction to
// the storage agent.
int ZccVsLanFreeProtocol::chooseByClass(const unsigned char* verb, unsigned code) {
  const bool mcSetting = code == VB_VsTxnMcSetting;
  if (mcSetting)
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "ExecuteProtocol(%p): got VB_VsTxnMcSetting, session <%p>\n",
             static_cast<void*>(this), static_cast<void*>(SRVSessP));
  {
    // Only this relay's own policy object routes its transactions.
    std::lock_guard<std::mutex> g(policyLock);
    policyObject_t* pol = SRVSessP ? SRVSessP->sessGetPolicy() : nullptr;
    // A session that asked for no policy itself gets an object built from the cached bytes of its
    // node. policyFromCache takes the cache's lock while policyLock is held, and loadPolicy takes
    // the two in the same order; reversing it in either place could deadlock the relay loop and
    // the listen thread.
    if (!pol && SRVSessP && (pol = policyFromCache()) != nullptr) SRVSessP->sessSetPolicy(pol);
    if (pol) {
      uint32_t mc = 0, cg = 0;
      int third = 0;
      if (mcSetting) ZccVirtualServerCU::vscuReadMCFromVerb(verb, 0, nullptr, &mc, &cg, &third);
      else ZccVirtualServerCU::vscuReadMCFromVerb(verb, SRVSessP->sessGetUint8(vsaCodeSet), pol, &mc, &cg, &third);
      S_mclass* c = pol->psqGetMC_N ? pol->psqGetMC_N(pol, mc, 1) : nullptr;
      int flag = 0;
      // Each kind of object has its own flag: archive inserts use the archive copy group,
      // migration uses flag3080, and the rest use the backup copy group. For example, VB_ArchIns
      // with an archive group whose lanFreeDest is 1 goes to the agent. An unknown class or a
      // missing copy group yields 0, which means the server.
      if (c) {
        if (code == VB_ArchIns || code == VB_ArchInsNorm || (mcSetting && third))
          flag = c->archiveCG ? c->archiveCG->lanFreeDest : 0;
        else if (code == VB_MigrIns || code == VB_MigrInsNorm)
          flag = c->flag3080;
        else
          flag = c->backupCG ? c->backupCG->lanFreeDest : 0;
      }
      bLanFreeDest = flag ? 1 : 0;
    }
  }
  if (TEST_FORCELANFREEDEST.on) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
             "ExecuteProtocol(%p):FORCELANFREEDEST test flag set. Forcing dest to StorAgent.\n",
             static_cast<void*>(this));
    bLanFreeDest = 1;
  }
  const bool migr = code == VB_MigrIns || code == VB_MigrInsNorm;
  // Migrated objects need one thing more than the class: the server must show the function bit for
  // migration through the storage agent. Without it they go to the server even when the class is
  // LAN-free.
  if (bLanFreeDest == 1 && (!migr || (SRVSessP && SRVSessP->sessTestFuncMap(vsaServerFuncMap, SESS_FUNC_SA_MIGRATION)))) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
             "ExecuteProtocol(%p):In deferred txn MC has bLanFreeDest=TRUE. Set dest to StorAgent.\n",
             static_cast<void*>(this));
    int rc = SetTxnDestination(ProxyDestStorAgent);
    // proxyTxnDest is tested again because SetTxnDestination may have fallen back to the server.
    // fetch_add returns the old value, so the message appears only for the transaction that finds
    // the count at 0.
    if (rc == 0 && proxyTxnDest == ProxyDestStorAgent && lanFreeMsgCount.fetch_add(1) == 0)
      trNlsPrintf(trSrcFile, __LINE__, 13380);
    return rc;
  }
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
           "ExecuteProtocol(%p):In deferred txn MC has bLanFreeDest=FALSE. Set dest to Server.\n",
           static_cast<void*>(this));
  return SetTxnDestination(ProxyDestServer);
}

// Routes a restore by the information in the verb itself and sets proxyTxnDest directly, because a
// restore has no saved BeginTxn to replay. The server's name and the destination's abilities are
// written into the verb before it is sent.
int ZccVsLanFreeProtocol::routeRestore(ZccVirtualServerSession* client, unsigned char* verb) {
  restoreActive = 1;
  if (!SRVSessP || !SRVSessP->sessTestFuncMap(vsaServerFuncMap, SESS_FUNC_LANFREE)) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ExecuteProtocol(%p): server is not MAP_SERVER_V42 or higher.\n",
             static_cast<void*>(this));
    proxyTxnDest = ProxyDestServer;
    return ProxyVerbToServer(client, verb, nullptr);
  }
  uint8_t processLAN = 0, restart = 0;
  nfDate ts{};
  ZccVirtualServerCU::vscuReadRestInfoFromVerb(verb, &processLAN, &restart, &ts);
  // With this restart value the verb goes to the server unchanged, after making sure that the
  // session works. proxyTxnDest is not touched.
  if (restart == 2) {
    int rc = CheckSession(ProxyDestServer);
    if (rc != 0) return rc;
    return ProxyVerbToServer(client, verb, nullptr);
  }
  nfDate minus{};
  dateSetMinusInfinite(&minus);
  ProxyDest dest = ProxyDestServer;
  // A time stamp of minus infinity sends the restore to the server; any other value selects the
  // storage agent. The test flag overrides this. If the agent cannot be logged on to, the server
  // serves the restore instead.
  if (memcmp(&ts, &minus, sizeof ts) == 0 && !TEST_FORCELANFREEDEST.on) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ExecuteProtocol(%p): timeStamp == minusInfinite. Set dest to Server.\n",
             static_cast<void*>(this));
  } else {
    if (TEST_FORCELANFREEDEST.on)
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
               "ExecuteProtocol(%p):FORCELANFREEDEST test flag set. Forcing dest to StorAgent.\n",
               static_cast<void*>(this));
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ExecuteProtocol(%p): timeStamp != minusInfinite. Set dest to StorAgent.\n",
             static_cast<void*>(this));
    dest = ProxyDestStorAgent;
    int rc = CheckSession(ProxyDestStorAgent);
    if (rc != 0) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
               "ExecuteProtocol(%p): CheckSession to Storage Agent failed with rc = %d. Set dest to Server.\n",
               static_cast<void*>(this), rc);
      dest = ProxyDestServer;
    }
  }
  proxyTxnDest = dest;
  ZccVirtualServerSession* d = dest == ProxyDestStorAgent ? SASessP : SRVSessP;
  int rc = ZccVirtualServerCU::vscuInsertRestInfoIntoVerb(verb, d->sessGetUint8(vsaCodeSet), nullptr,
                                                          ssName.getAsString(), d->sessTestFuncMap(vsaServerFuncMap, SESS_FUNC_DEDUP));
  if (rc != 0) return rc;
  return forward(client, verb);
}

int ZccVsLanFreeProtocol::AllowPingFromSignOff(ZccVirtualServerSession* client) {
  if (!client) return 0;
  const uint8_t t = client->sessGetUint8(vsaSessType);
  // A Ping may stand in for the sign-off only for session types 4 and 5, once the client has
  // signed off and no transaction is open. The destination's answering Ping then makes the listen
  // thread send the real SignOff.
  return (t == 4 || t == 5) && signOffReceived.load() && txnEnded.load() ? 1 : 0;
}

int ZccVsLanFreeProtocol::handleSignOff(ZccVirtualServerSession* client, unsigned char* verb) {
  // Set before anything is sent: the listen threads read it to tell a Ping that completes the
  // sign-off from an ordinary one, and the answer may arrive before this method returns.
  signOffReceived = 1;
  if (!SRVSessP) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "ExecuteProtocol(%p): SERVER - Not Signing Off; SRVSessP == NULL\n",
             static_cast<void*>(this));
    return 0;
  }
  if (!SRVSessP->sessIsSignedOn()) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "ExecuteProtocol(%p): SERVER - Not Signing Off; We're not Signed On\n",
             static_cast<void*>(this));
    client->returnSessionBuffer(verb);
    return 0;
  }
  int rc;
  // Three ways to sign off, by what the server can do: the enhanced verb if it knows it, else a
  // Ping if that is allowed, else the client's own SignOff. In the first two cases the relay sends
  // a verb of its own, so the client's buffer is returned; in the last one the buffer itself
  // travels on to the server.
  if (SRVSessP->sessTestFuncMap(vsaServerFuncMap, SESS_FUNC_MULTI_SESSION)) {
    client->returnSessionBuffer(verb);
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "ExecuteProtocol(%p): SERVER - Sending Enhanced SignOff()\n",
             static_cast<void*>(this));
    rc = cu.vscuSendSignOffEnhanced(SRVSessP);
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "ExecuteProtocol(%p): SERVER - RC from Enhanced SignOff() == %d\n",
             static_cast<void*>(this), rc);
    if (rc == 0) SRVSessP->sessFlush();
  } else if (AllowPingFromSignOff(client)) {
    client->returnSessionBuffer(verb);
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "ExecuteProtocol(%p): SERVER - Sending Ping for SignOff()\n",
             static_cast<void*>(this));
    rc = cu.vscuSendPing(SRVSessP);
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "ExecuteProtocol(%p): SERVER - RC from Ping for SignOff() == %d\n",
             static_cast<void*>(this), rc);
    if (rc == 0) SRVSessP->sessFlush();
  } else {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "ExecuteProtocol(%p): SERVER - Sending Regular SignOff()\n",
             static_cast<void*>(this));
    rc = ProxyVerbToServer(client, verb, nullptr);
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "ExecuteProtocol(%p): SERVER - RC from Regular SignOff() == %d\n",
             static_cast<void*>(this), rc);
  }
  return rc;
}

int ZccVsLanFreeProtocol::doGetStats(ZccVirtualServerSession* client, void*) {
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "doGetStats: Entered...\n");
  // Reading and clearing are one atomic step, so bytes counted meanwhile by a listen thread are
  // not lost but fall into the next answer. Each answer therefore covers the time since the one
  // before.
  const uint64_t s = counters[lfSentToAgent].exchange(0), r = counters[lfRecvFromAgent].exchange(0);
  const uint64_t ds = counters[lfDataSentToAgent].exchange(0), dr = counters[lfDataRecvFromAgent].exchange(0);
  // The answer goes out on the same connection the listen threads write to, and the lock keeps the
  // verbs from being mixed.
  std::lock_guard<std::mutex> g(clientLock);
  return cu.vscuGetStatsResp(client, s, r, ds, dr);
}

int ZccVsLanFreeProtocol::DoPSQry(ZccVirtualServerSession* client, ZccVirtualServerSession* srv, unsigned char* verb,
                                  void*) {
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
           "DoPSQry: Replacing VB_PSQry from client with VB_PSQryEnhanced verb and proxy to server\n");
  if (!srv) return SESS_RC_BROKEN;
  const uint8_t cs = srv->sessGetUint8(vsaCodeSet);
  DString node;
  // The client's verb is used up here and a new one is sent in its place, because the enhanced
  // form carries the storage server name that the agent reported in addition to the node.
  int rc = cu.vscuGetPSQry(client, cs, verb, &node);
  if (rc != 0) return rc;
  rc = cu.vscuSendPSQryEnhanced(srv, cs, node.getAsString(), ssName.getAsString());
  (void)srv->sessFlush();
  return rc;
}

int ZccVsLanFreeProtocol::DoCSQryPending(ZccVirtualServerSession* client, ZccVirtualServerSession* srv,
                                         unsigned char* verb, void*) {
  if (!srv) return SESS_RC_BROKEN;
  const uint8_t cs = srv->sessGetUint8(vsaCodeSet);
  DString node, hl, ll;
  uint32_t type = 0;
  int present = 0;
  int rc = cu.vscuGetCSQryPending(client, cs, verb, &node, &type, &hl, &ll, &present);
  if (rc != 0) return rc;
  bool sent = false;
  // If the client gave an address, it is replaced by the one found through the server connection,
  // and the query is rebuilt with it. If none was given or none can be found, the client's verb
  // goes on as it is.
  if (present && !hl.isEmpty()) {
    char ip[NI_MAXHOST + 65] = {};
    int ipRc = psTcpGetIpString(srv->sessGetComm(), ip);
    if (ipRc == 0) {
      rc = cu.vscuSendCSQryPending(srv, cs, node, type, DString(ip), ll);
      sent = true;
    } else {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoCSQryPending: failed to resolve host %s, rc = %d\n",
               hl.getAsString(), ipRc);
    }
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoCSQryPending: will use %s ip address\n", ip);
  }
  if (!sent) return ProxyVerbToServer(client, verb, nullptr);
  if (rc == 0) (void)srv->sessFlush();
  return rc;
}

// The verbs a CRC verb announces that are the relay's own or are held back: the CRC
// verb goes no further either.
bool crcDropped(unsigned following) {
  // A CRC verb names the verb that follows it. If that one is answered here, kept for later or
  // replaced, the announcement must not reach the destination, which would otherwise wait for a
  // verb that does not come.
  return following == VB_Ping || following == VB_BeginTxn || following == VB_BeginTxnEnhanced ||
         following == VB_GetStats || following == VB_Identify || following == VB_GetClientInfoResp ||
         following == VB_SignOff;
}

// Despite its name this does not force the server. It settles a transaction that is still deferred
// on the server; otherwise the verb follows proxyTxnDest. That is how the EndTxn of a transaction
// running on the storage agent reaches the agent.
int ZccVsLanFreeProtocol::toServer(ZccVirtualServerSession* client, unsigned char* v) {
  const int rc = SetTxnDestination(ProxyDestServer);
  return rc != 0 ? rc : forward(client, v);
}

// The BeginTxn is only copied, not sent, because the destination depends on the class in a later
// verb. Returning 0 lets the relay go on. SetTxnDestination replays the copy when the first verb
// that settles the transaction arrives.
int ZccVsLanFreeProtocol::keepBeginTxn(ZccVirtualServerSession* client, unsigned char* v, unsigned len) {
  if (len > VS_SAVED_BEGINTXN) {
    // Longer than what is kept: the transaction goes to the server as it came.
    const int rc = SetTxnDestination(ProxyDestServer);
    proxyTxnDest = ProxyDestServer;
    txnEnded = 0;
    return rc != 0 ? rc : ProxyVerbToServer(client, v, nullptr);
  }
  memcpy(savedBeginTxn, v, len);
  savedBeginTxnLen = len;
  txnDeferred = 1;
  proxyTxnDest = ProxyDestNone;
  txnEnded = 0;
  return 0;
}

int ZccVsLanFreeProtocol::relayGroupHandler(ZccVirtualServerSession* client, unsigned char* v, unsigned len) {
  // The action is read from bytes 12 and 13, so the verb must be at least 14 bytes long; a shorter
  // one counts as action 0.
  const unsigned action = len >= 14 ? GetTwo(v + 12) : 0;
  // A group handler with an object list is not cut to the part that is kept.
  if (action == 5 || action == 6 || len > VS_SAVED_GROUPHANDLER) return toServer(client, v);
  memcpy(savedGroupHandler, v, len);
  savedGroupHandlerLen = len;
  if (txnDeferred) {
    // While the transaction has no destination, its group handler waits as well and is replayed
    // right after the BeginTxn. Sent now, it would arrive ahead of the transaction it belongs to.
    groupDeferred = 1;
    return 0;
  }
  if (!SRVSessP) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "ExecuteProtocol(%p): SERVER - Not Signing Off; SRVSessP == NULL\n",
             static_cast<void*>(this));
    return 0;
  }
  return sendOn(proxyTxnDest == ProxyDestStorAgent ? SASessP : SRVSessP, v, false);
}

int ZccVsLanFreeProtocol::relayPing(ZccVirtualServerSession* client, unsigned char* v, unsigned len) {
  const unsigned n = len < VS_SAVED_PING ? len : VS_SAVED_PING;
  // The copy is made before forwarding, since the buffer is given away with the send. It allows
  // the Ping to be repeated after a new logon.
  memcpy(savedPing, v, n);
  savedPingLen = n;
  int rc = forward(client, v);
  // Codes at or below this limit mean a lost session. The relay then tries one logon to the same
  // destination and one repeat; if the logon fails, the first error is returned.
  if (rc <= SESS_BROKEN_LIMIT) {
    const ProxyDest d = proxyTxnDest;
    if (CheckSession(d) == 0) rc = resend(d == ProxyDestStorAgent ? SASessP : SRVSessP, savedPing, savedPingLen, true);
  }
  return rc;
}

int ZccVsLanFreeProtocol::relayRetrieve(ZccVirtualServerSession* client, unsigned char* v, bool migrated) {
  // Retrieves prefer the storage agent, but only for a transaction that is still deferred;
  // otherwise the destination already chosen stays. Migrated objects go to the agent only if it
  // was really chosen and the server has the function bit for it, and to the server in every other
  // case.
  const int rc = SetTxnDestination(ProxyDestStorAgent);
  if (rc != 0) return rc;
  if (!migrated) return forward(client, v);
  return proxyTxnDest == ProxyDestStorAgent && SRVSessP &&
                 SRVSessP->sessTestFuncMap(vsaServerFuncMap, SESS_FUNC_SA_MIGRATION)
             ? ProxyVerbToStorageAgent(client, v, nullptr)
             : ProxyVerbToServer(client, v, nullptr);
}

int ZccVsLanFreeProtocol::relayObjectVerb(ZccVirtualServerSession* client, unsigned char* v, unsigned code,
                                          unsigned len, bool data) {
  if (data) add(lfDataRecvFromClient, len);
  // The first object verb of a deferred transaction decides its destination, and the saved
  // BeginTxn has then been replayed by the time the verb itself is forwarded.
  const int rc = txnDeferred ? chooseByClass(v, code) : 0;
  if (rc != 0) return rc;
  Timed t;
  // Holding back is allowed only for the duration of this one call. Verbs sent by any other path
  // leave at once, because the client may be waiting for their answer.
  mayHoldBack = true;
  const int frc = forward(client, v);
  mayHoldBack = false;
  return frc;
}

// Sends each client verb to its handler. Several are consumed here and not forwarded:
// GetClientInfoResp, GetStats, VsTxnMcSetting and, as a rule, BeginTxn. A return of 0 therefore
// means handled, not necessarily sent. Codes without a case go through toServer, which also
// settles a deferred transaction.
int ZccVsLanFreeProtocol::relayClientVerb(ZccVirtualServerSession* client, unsigned char* v, bool* signOff) {
  const unsigned code = GetVerbCode(v), len = GetVerbLen(v);
  switch (code) {
    case VB_Identify: return DoIdentify(client, SRVSessP, v, nullptr);
    case VB_SignOn: return DoSignOn(client, SRVSessP, v, nullptr);
    case VB_SignOnEnhanced: return DoSignOnEnhanced(client, SRVSessP, v, nullptr);
    case VB_SignOnEnhanced2: return DoSignOnEnhanced2(client, SRVSessP, v, nullptr);
    case VB_GetClientInfoResp: return DoGetClientInfoResp(client, SRVSessP, v, nullptr);
    case VB_GetStats: return doGetStats(client, nullptr);
    case VB_PSQry: {
      const int rc = SetTxnDestination(ProxyDestServer);
      return rc != 0 ? rc : DoPSQry(client, SRVSessP, v, nullptr);
    }
    case VB_CSQryPending: return DoCSQryPending(client, SRVSessP, v, nullptr);
    case VB_BeginTxn:
    case VB_BeginTxnEnhanced: return keepBeginTxn(client, v, len);
    case VB_VsTxnMcSetting: return txnDeferred ? chooseByClass(v, code) : 0;
    case VB_EndTxn:
    case VB_EndTxnEnhanced: {
      const int rc = toServer(client, v);
      txnEnded = 1;
      return rc;
    }
    case VB_MigrRtrv:
    case VB_MigrRtrvPartial: return relayRetrieve(client, v, true);
    case VB_ObjRtrv:
    case VB_ObjRtrvPartial: return relayRetrieve(client, v, false);
    case VB_NoQueryRestore:
    case VB_NoQueryRestoreEnh: return routeRestore(client, v);
    case VB_GroupHandler: return relayGroupHandler(client, v, len);
    case VB_Ping: return relayPing(client, v, len);
    case VB_SignOff:
      *signOff = true;
      return handleSignOff(client, v);
    case VB_CRC: {
      const unsigned following = len >= VB_CRC_LEN ? GetFour(v + 17) : 0;
      // While the transaction is deferred, the verb this CRC announces cannot be sent ahead of the
      // BeginTxn, so the announcement is dropped as well.
      return txnDeferred || crcDropped(following) ? 0 : forward(client, v);
    }
    default: {
      const bool data = vsIsDataVerb(code);
      if (isInsert(code) || data) return relayObjectVerb(client, v, code, len, data);
      return toServer(client, v);
    }
  }
}

void ZccVsLanFreeProtocol::countPassedOn(unsigned len, unsigned hdr, bool data) {
  // The destination is read after the verb was handled, so a verb that settled a transaction is
  // counted for the leg it went to. Data to the agent is counted without the header and data to
  // the server with it: a data verb of 1000 bytes with a 12-byte header adds 988 to the one figure
  // or 1000 to the other.
  if (proxyTxnDest == ProxyDestStorAgent) {
    add(lfSentToAgent, len);
    if (data) add(lfDataSentToAgent, len - hdr);
  } else {
    add(lfSentToServer, len);
    if (data) add(lfDataSentToServer, len);
  }
}

int ZccVsLanFreeProtocol::ExecuteProtocol(ZccVirtualServerSession* client) {
  // The rest of the relay reaches the client through this member, listen threads included, so it
  // has to be set before the first verb can start one of them.
  clientSessP = client;
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "ExecuteProtocol(%p):Starting new LanFree Protocol - Client Listening loop.\n",
           static_cast<void*>(this));
  int rc = 0;
  for (;;) {
    unsigned char* v = nullptr;
    // The client's receive is about to wait: nothing stays held back meanwhile.
    // The client's next verb usually follows within some tens of microseconds (the data
    // after an insert, the next object after a GetStats answer): a look that long lets
    // held-back verbs leave together and spares both sides a sleep and a wake-up.
    const bool more = clientMoreSoon(kLookForNextUs);
    if (heldBack && !more) rc = flushHeldBack(0);
    if (rc != 0) {
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "ExecuteProtocol: Rc from a held-back send = %d\n", rc);
      break;
    }
    rc = client->sessRecvVerb(&v);
    if (rc != 0) {
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "ExecuteProtocol: Rc from sessRecv() = %d\n", rc);
      break;
    }
    const unsigned code = GetVerbCode(v), len = GetVerbLen(v), hdr = hdrLen(v);
    const bool data = vsIsDataVerb(code);
    // Any other verb may wait for an answer, or be one: what is held back leaves now.
    // GetStats is answered here and goes nowhere: the client waits for this loop only,
    // so the held-back verbs leave after the answer, before the next receive waits.
    if (heldBack && !(isInsert(code) || data || code == VB_GetStats)) rc = flushHeldBack(0);
    if (rc != 0) {
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "ExecuteProtocol: Rc from a held-back send = %d\n", rc);
      break;
    }
    add(lfRecvFromClient, len);
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
             "ExecuteProtocol(%p): Received Client verb: verbType: %X (%s), verbLen: %d, verbIsExt: %s, verbSize: %d\n",
             static_cast<void*>(this), code, ZccVirtualServerCU::GetVerbName(code), len,
             hdr == VB_EXT_HDR_LEN ? "true" : "false", len);
    bool signOff = false;
    rc = relayClientVerb(client, v, &signOff);
    // A verb whose handling failed (its send among them) is not counted as passed on.
    if (rc == 0) countPassedOn(len, hdr, data);
    // The loop ends at the first error or after the client's sign-off, even a successful one, as
    // nothing more is expected from the client.
    if (rc != 0 || signOff) break;
  }
  {
    // A last insert or data verb may still be pending when the loop ends. It is sent before the
    // sign-off to the agent, and its error is reported only if there was none before.
    const int frc = flushHeldBack(0);
    if (rc == 0) rc = frc;
  }
  endRelay();
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__,
           "ExecuteProtocol(%p):This LanFree Protocol and Client Listening Loop complete with rc=%d.\n",
           static_cast<void*>(this), rc);
  return rc;
}

// Waits until the selected listeners have ended or the time is up, and returns whether they have
// ended. The limit is a fixed point on the steady clock, so wake-ups caused by the other listener
// do not lengthen the wait.
bool ZccVsLanFreeProtocol::waitForListeners(bool server, bool agent, unsigned limitMs) {
  auto running = [&] { return (server && serverListening.load()) || (agent && agentListening.load()); };
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  MutexDescGuard hold(listenCb.mutex);
  // Each listen thread posts the condition as it ends; the flags are looked at again
  // at least every step, so a post another waiter took costs one step at most.
  while (running()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (!listenCb.posted)
      (void)pkTimedWaitCb(&listenCb, static_cast<unsigned>(std::min<long long>(left.count(), kStepMs)));
    listenCb.posted = 0;
  }
  hold.unlock();
  return !running();
}

// Ends both legs in stages: sign off from the agent, sign off from the server if the client did
// not, wait for the listeners, then shut down the connection of any that still runs. With the
// default of 60 seconds and two further waits of 15 seconds this takes about 90 seconds at worst.
void ZccVsLanFreeProtocol::endRelay() {
  // Raised first, so that a listener whose session now ends does not treat it as a failure and
  // abort the client's session.
  bProtocolEnding = 1;
  ZccVirtualServerSession* c = clientSessP;
  if (SASessP && SASessP->sessIsSignedOn()) {
    {
      MutexDescGuard hold(listenCb.mutex);
      listenCb.posted = 0;
    }
    int rc;
    if (SASessP->sessTestFuncMap(vsaServerFuncMap, SESS_FUNC_MULTI_SESSION)) {
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "ExecuteProtocol(%p): STAGENT - Sending Enhanced SignOff()\n",
               static_cast<void*>(this));
      rc = cu.vscuSendSignOffEnhanced(SASessP);
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "ExecuteProtocol(%p): STAGENT - RC from Enhanced SignOff() == %d\n",
               static_cast<void*>(this), rc);
    } else if (AllowPingFromSignOff(c)) {
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "ExecuteProtocol(%p): STAGENT - Sending Ping for SignOff()\n",
               static_cast<void*>(this));
      rc = cu.vscuSendPing(SASessP);
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "ExecuteProtocol(%p): STAGENT - RC from Ping for SignOff() == %d\n",
               static_cast<void*>(this), rc);
    } else {
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "ExecuteProtocol(%p): STAGENT - Sending Regular SignOff()\n",
               static_cast<void*>(this));
      rc = cu.vscuSendSignOff(SASessP);
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "ExecuteProtocol(%p): STAGENT - RC from Regular SignOff() == %d\n",
               static_cast<void*>(this), rc);
    }
    if (rc == 0) SASessP->sessFlush();
    {
      MutexDescGuard hold(listenCb.mutex);
      // Gives the agent one short step to answer before the general wait; a post that came
      // meanwhile skips it.
      if (!listenCb.posted) (void)pkTimedWaitCb(&listenCb, kStepMs);
    }
  } else {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__,
             SASessP ? "ExecuteProtocol(%p): STAGENT - Not Signing Off; We are not Signed On\n"
                     : "ExecuteProtocol(%p): STAGENT - Not Signing Off; SASessP == NULL\n",
             static_cast<void*>(this));
  }
  if (!signOffReceived && SRVSessP && c && SRVSessP->sessIsSignedOn()) {
    const uint8_t t = c->sessGetUint8(vsaSessType);
    if (t == 4 || t == 5) {
      signOffReceived = 1;
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__,
               "ExecuteProtocol(%p): SERVER - Did not receive a Sign Off.  Sending Ping\n", static_cast<void*>(this));
      if (cu.vscuSendPing(SRVSessP) == 0) SRVSessP->sessFlush();
    }
  }
  const unsigned limit = TEST_CLOSETIMEOUTLFTHREADS.on ? static_cast<unsigned>(TEST_CLOSETIMEOUTLFTHREADS.value) : 60;
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "ExecuteProtocol(%p): Waiting up to %d seconds for the listen threads to end.\n",
           static_cast<void*>(this), static_cast<int>(limit));
  (void)waitForListeners(true, true, limit * 1000);
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "ExecuteProtocol(%p): Server Listen: %d; Storage Agent Listen: %d.\n",
           static_cast<void*>(this), serverListening.load(), agentListening.load());
  // A listen thread that still runs gives its buffers back no more: the client's pool
  // goes with the client's session once the relay has ended.
  if (SRVSessP) {
    if (serverListening) {
      // The session is marked as closing before its socket is shut down, so that the mark is
      // already in place when the listener's receive returns. The session is closed here only once
      // the listener has ended, because the listener still uses it until then.
      SRVSessP->sessSetClosing(1);
      psTcpShutDown(srvComm);
      (void)waitForListeners(true, false, 15000);
    }
    if (!serverListening) SRVSessP->sessClose();
  }
  if (SASessP) {
    if (agentListening) {
      SASessP->sessSetClosing(1);
      psTcpShutDown(saComm);
      (void)waitForListeners(false, true, 15000);
    }
    if (!agentListening) SASessP->sessClose();
  }
}

// ---- Listen threads -----------------------------------------------------------------------------

void ZccVsLanFreeProtocol::joinEnded(listenThread_t which) {
  std::thread& t = threads[which];
  // Must only be called for a listener whose loop has ended or is about to end: neither the join
  // nor the wait below has a time limit. A thread that was never started passes straight through.
  if (t.joinable()) t.join();
  // A thread of the manager is not joined: its mark says it is done with the relay.
  while (listenLive[which].load()) sleepMs(1);
}

int ZccVsLanFreeProtocol::callListenOnServerInbound(void* relay) {
  if (relay) static_cast<ZccVsLanFreeProtocol*>(relay)->ListenOnServerInbound();
  return 0;
}

int ZccVsLanFreeProtocol::callListenOnStorageAgentInbound(void* relay) {
  if (relay) static_cast<ZccVsLanFreeProtocol*>(relay)->ListenOnStorageAgentInbound();
  return 0;
}

namespace {

// The entries of listen threads the thread manager runs: the loop, then the mark that
// the relay waits for before it lets go of itself (the thread's last touch of it).
int serverListenEntry(void* relay) {
  // The listening flag alone does not tell when the relay may be freed: the loop still posts
  // listenCb after clearing it. This separate mark is set to 0 when the thread has finished with
  // the relay's members, and nothing may be added after it that uses the relay.
  auto* r = static_cast<ZccVsLanFreeProtocol*>(relay);
  ZccVsLanFreeProtocol::callListenOnServerInbound(r);
  r->listenLive[listenServer].store(0);
  return 0;
}
int agentListenEntry(void* relay) {
  auto* r = static_cast<ZccVsLanFreeProtocol*>(relay);
  ZccVsLanFreeProtocol::callListenOnStorageAgentInbound(r);
  r->listenLive[listenStorAgent].store(0);
  return 0;
}

}  // namespace

int ZccVsLanFreeProtocol::StartListenThread(listenThread_t which) {
  // The slot is reused by each new logon, and assigning to a std::thread that is still joinable
  // would terminate the process, so the old thread is dealt with first.
  joinEnded(which);
  if (Thread_o* mgr = vsThreadManager()) {
    // Marked before the thread begins, because a thread that ran and ended quickly would otherwise
    // have its 0 overwritten by this 1, and joinEnded would then wait for ever. If the start
    // fails, no thread will clear the mark, so it is taken back here.
    listenLive[which] = 1;
    const int rc = mgr->thrd_BeginNamedThread(
        mgr, which == listenServer ? serverListenEntry : agentListenEntry, this, nullptr,
        which == listenServer ? "VS LanFreeProtocol ListenOnServerInbound" : "VS LanFreeProtocol ListenOnStorageAgentInbound",
        0);
    if (rc != 0) {
      listenLive[which] = 0;
      trLogDiagMsg(trSrcFile, __LINE__, TR_THREAD, "Error starting listen thread\n");
      return SESS_RC_BROKEN;
    }
    return 0;
  }
  // Without a thread manager a standard thread is used. Its constructor reports failure by an
  // exception, which is turned into the same return code as a failed start by the manager.
  try {
    threads[which] = std::thread([this, which] {
      if (which == listenServer) callListenOnServerInbound(this);
      else callListenOnStorageAgentInbound(this);
    });
  } catch (...) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_THREAD, "Error starting listen thread\n");
    return SESS_RC_BROKEN;
  }
  return 0;
}

// The common way to the client for both listen threads. clientLock covers the write and the flush
// together, so that one thread's verb is complete before the other's begins. The buffer goes back
// to the session it came from if it could not be written; after a successful write it is no longer
// touched here.
int ZccVsLanFreeProtocol::sendToClient(ZccVirtualServerSession* from, unsigned char* v) {
  std::lock_guard<std::mutex> g(clientLock);
  ZccVirtualServerSession* c = clientSessP;
  Comm_p* comm = c ? c->sessGetComm() : nullptr;
  if (!comm || c->sessIsBroken()) {
    from->returnSessionBuffer(v);
    return SESS_RC_BROKEN;
  }
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, v);
  // The buffer is handed to the client's connection as it is: it is not the one the
  // relay loop holds in the client's receive slot.
  int rc = comm->commWrite(comm, v, GetVerbLen(v));
  if (rc != 0) {
    from->returnSessionBuffer(v);
    return rc;
  }
  return comm->commFlush(comm, nullptr, 0);
}

// The policy data is kept per node for later relays of the same node, which build an
// object of their own from it: a shared object in the server's anchor would route one
// node's transactions by another node's classes, and go with the session that made it.
void ZccVsLanFreeProtocol::loadPolicy(const unsigned char* v) {
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "ListenOnServerInbound(%p): Received VB_PSQryResp.\n",
           static_cast<void*>(this));
  DFccBuffer data(VS_POLICY_DATA_MAX);
  // The server's answer is passed on to the client in any case; if it cannot be read here, only
  // the routing does without it.
  if (!data.base || cu.vscuGetPSQryResp(SRVSessP, v, &data) != 0) return;
  std::lock_guard<std::mutex> g(policyLock);
  policyObject_t* pol = SRVSessP->sessGetPolicy();
  if (pol) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "ListenOnServerInbound(): Use PolicyObject <%p> for session <%p>.\n",
             static_cast<void*>(pol), static_cast<void*>(SRVSessP));
  } else {
    pol = new_PolicyObject(nullptr);
    if (!pol) return;
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
             "ListenOnServerInbound(): Created PolicyObject <%p> for session <%p>.\n", static_cast<void*>(pol),
             static_cast<void*>(SRVSessP));
  }
  // The policy may come in several answers. The first one replaces what was there, and those after
  // it add to it, until an EndTxn from the server or a new listen thread resets policyReceived.
  // Three answers of 1000 bytes each leave 3000 bytes in the cache.
  const int keep = policyReceived.load();
  int rc = pol->psqSetObjectFromVerbPsDataBuf(pol, SRVSessP->sessGetUint8(vsaCodeSet), data.base, data.dataLen, keep);
  SRVSessP->sessSetPolicy(pol);
  if (rc == 0) {
    policyReceived = 1;
    PolicyCache& cache = policyCache();
    std::lock_guard<std::mutex> cg(cache.lock);
    const DString* node = clientSessP ? clientSessP->sessGetString(vsaSignOnNode) : nullptr;
    if (!keep) cache.data.clear();
    cache.node = node ? node->getAsString() : "";
    cache.codeSet = SRVSessP->sessGetUint8(vsaCodeSet);
    cache.data.insert(cache.data.end(), data.base, data.base + data.dataLen);
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "ListenOnServerInbound(): Set cachePolicy from <%p>, session <%p>.\n",
             static_cast<void*>(pol), static_cast<void*>(SRVSessP));
  }
}

// Returns a new object that belongs to the calling relay, or null if the cache is empty, holds
// another node's data or cannot be parsed. The caller must hold policyLock and stores the result
// in its session, so the parse happens once per relay and not once per transaction.
policyObject_t* ZccVsLanFreeProtocol::policyFromCache() {
  PolicyCache& cache = policyCache();
  std::lock_guard<std::mutex> cg(cache.lock);
  const DString* node = clientSessP ? clientSessP->sessGetString(vsaSignOnNode) : nullptr;
  if (cache.data.empty() || !node || cache.node != node->getAsString()) return nullptr;
  policyObject_t* pol = new_PolicyObject(nullptr);
  if (!pol) return nullptr;
  // The last argument is 0 because the cache already holds all parts joined together, and they are
  // loaded as one complete policy.
  if (pol->psqSetObjectFromVerbPsDataBuf(pol, cache.codeSet, cache.data.data(), cache.data.size(), 0) != 0) {
    delete_PolicyObject(pol);
    return nullptr;
  }
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
           "ExecuteProtocol(%p): PolicyObject is NULL, will use cachePolicy <%p>, session <%p>\n",
           static_cast<void*>(this), static_cast<void*>(pol), static_cast<void*>(SRVSessP));
  return pol;
}

// Receives everything the server sends and passes it to the client, while picking up what the
// relay needs for itself: code set, function map, policy and the end of a transaction. It runs on
// its own thread beside the relay loop and ends on an error or a sign-off.
int ZccVsLanFreeProtocol::ListenOnServerInbound() {
  serverListening = 1;
  // The count goes up after the flag and before the post, so that a thread waiting in DoLogon
  // finds both set when it wakes.
  ++listenStarts[listenServer];
  pkPostCb(&listenCb);
  policyReceived = 0;
  TRACE_VA(TR_THREAD, trSrcFile, __LINE__, "ListenOnServerInbound(%p):Starting new Server Listening thread.\n",
           static_cast<void*>(this));
  int rc = 0;
  for (;;) {
    unsigned char* v = nullptr;
    {
      Timed t;
      rc = SRVSessP->sessRecvVerb(&v);
    }
    if (rc != 0) {
      if (v) SRVSessP->returnSessionBuffer(v);
      sleepMs(100);
      break;
    }
    const unsigned code = GetVerbCode(v), len = GetVerbLen(v);
    add(lfRecvFromServer, len);
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "ListenOnServerInbound(%p): Received Server verb %X.\n",
             static_cast<void*>(this), code);
    bool pass = true, leave = false;
    switch (code) {
      case VB_SignOffEnhanced:
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
                 "ListenOnServerInbound(%p): Received VB_SignOffEnhanced. Protocol is ending.\n",
                 static_cast<void*>(this));
        pass = false;
        leave = true;
        break;
      case VB_EndTxn:
      case VB_EndTxnEnhanced:
        policyReceived = 0;
        txnEnded = 1;
        break;
      case VB_Ping:
        if (signOffReceived) {
          // This Ping answers the one the relay sent in place of a sign-off. The real SignOff
          // follows now, and the client, which has already left, does not see the Ping.
          if (cu.vscuSendSignOff(SRVSessP) == 0) SRVSessP->sessFlush();
          TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
                   "ListenOnServerInbound(%p): Received VB_Ping from SignOff condition; Protocol is ending.\n",
                   static_cast<void*>(this));
          pass = false;
          leave = true;
        }
        break;
      case VB_SignOnResp:
        if (len > 8 && v[8] == 2) serverSignOnRc2 = 1;
        break;
      case VB_IdentifyResp:
        if (len >= VS_IDENTIFYRESP_FIXED) {
          // In the client's own sign-on the relay does not read the server's answers itself, so
          // the code set and the function map are taken from the verb as it passes. The length
          // check makes sure the fixed part is there before bytes 5 and 29 onwards are read.
          SRVSessP->sessSetUint8(vsaCodeSet, v[5]);
          SRVSessP->sessSetFuncMap(vsaServerFuncMap, v + 29);
        }
        break;
      case VB_SignOnAuthEx: {
        // The client answers with its password, which a later re-logon needs.
        unsigned char* g = SRVSessP->getSessionBuffer();
        // The request is an extra verb in front of the server's own, which is still passed on
        // below. The client's reply comes in through the relay loop and ends in
        // DoGetClientInfoResp. If no buffer is free, the sign-on goes on without it.
        if (g) {
          memset(g, 0, VS_GETCLIENTINFO_LEN);
          SetVerbHdrExt(g, VB_GetClientInfo, VS_GETCLIENTINFO_LEN);
          (void)sendToClient(SRVSessP, g);
        }
        break;
      }
      case VB_PSQryResp: loadPolicy(v); break;
      case VB_ProxyNodeOpResp: {
        int op = 0;
        (void)cu.vscuGetProxyNodeOpResp(SRVSessP, v, SRVSessP->sessGetUint8(vsaCodeSet), &op);
        break;
      }
      case VB_CRC: {
        const unsigned following = len >= VB_CRC_LEN ? GetFour(v + 17) : 0;
        // The announced verb is withheld from the client or may be, so its announcement is
        // withheld too.
        if (following == VB_SignOffEnhanced || following == VB_SignOnAuthEx || following == VB_Ping) pass = false;
        break;
      }
      default: break;
    }
    if (!pass) {
      SRVSessP->returnSessionBuffer(v);
      if (leave) break;
      continue;
    }
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "ListenOnServerInbound(%p): Proxying verb %X to client\n",
             static_cast<void*>(this), code);
    rc = sendToClient(SRVSessP, v);
    if (rc != 0) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "ListenOnServerInbound(%p): Error %d sending verb %X to client.\n",
               static_cast<void*>(this), rc, code);
      break;
    }
    add(lfSentToClient, len);
    if (vsIsDataVerb(code)) {
      add(lfDataSentToClient, len);
      add(lfDataRecvFromServer, len);
    }
  }
  // Only the listener of the destination in use may abort the client's session. For the server
  // that is any state other than ProxyDestStorAgent, matching the way forward treats
  // ProxyDestNone; the other listener tests for exactly the opposite, so the two never both act on
  // the same state.
  if (rc != 0 && proxyTxnDest != ProxyDestStorAgent && !serverSignOnRc2 && !bProtocolEnding && clientSessP)
    clientSessP->sessAbort();
  TRACE_VA(TR_THREAD, trSrcFile, __LINE__, "ListenOnServerInbound(%p):Server Listening thread complete with rc=%d.\n",
           static_cast<void*>(this), rc);
  // The flag goes down before the post, so a waiter that wakes up finds it already cleared. Both
  // come after the last use of the sessions, because endRelay closes them as soon as it sees the
  // flag down.
  serverListening = 0;
  pkPostCb(&listenCb);
  return 0;
}

// The agent's counterpart of the server listener. It also ends transactions: the agent's answers
// put proxyTxnDest back, so that the client's next verbs no longer go to the agent. Answers to the
// sign-on that the relay made on its own are kept from the client, which signed on only once.
int ZccVsLanFreeProtocol::ListenOnStorageAgentInbound() {
  agentListening = 1;
  ++listenStarts[listenStorAgent];
  pkPostCb(&listenCb);
  TRACE_VA(TR_THREAD, trSrcFile, __LINE__,
           "ListenOnStorageAgentInbound(%p):Starting new Storage Agent Listening thread.\n", static_cast<void*>(this));
  int rc = 0;
  for (;;) {
    unsigned char* v = nullptr;
    {
      Timed t;
      rc = SASessP->sessRecvVerb(&v);
    }
    if (rc != 0) {
      if (v) SASessP->returnSessionBuffer(v);
      break;
    }
    const unsigned code = GetVerbCode(v), len = GetVerbLen(v), hdr = GetVerbHdrLen(v);
    add(lfRecvFromAgent, len);
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "ListenOnStorageAgentInbound(%p): Received Server verb %X.\n",
             static_cast<void*>(this), code);
    bool pass = true, leave = false;
    // The client already had its sign-on answers from the server. The same verbs from the agent,
    // and CRC verbs announcing them, are dropped in the default branch.
    auto signOnVerb = [](unsigned c) {
      return c == VB_AuthResult || c == VB_SignOnAuth || c == VB_SignOnResp || c == VB_IdentifyResp ||
             c == VB_SignOnEResp || c == VB_SignOnAuthEx || c == VB_AuthResultEx;
    };
    switch (code) {
      case VB_EndNoQueryRestore:
        // The restore is over, so later EndTxn verbs from the agent may reset the destination
        // again. While restoreActive is set they do not, because the restore still needs its route
        // to the agent.
        restoreActive = 0;
        proxyTxnDest = ProxyDestNone;
        break;
      case VB_EndTxnResp: proxyTxnDest = ProxyDestServer; break;
      case VB_EndTxn:
      case VB_EndTxnEnhanced:
        if (!restoreActive) proxyTxnDest = ProxyDestNone;
        txnEnded = 1;
        break;
      case VB_Ping:
        if (signOffReceived) {
          if (cu.vscuSendSignOff(SASessP) == 0) SASessP->sessFlush();
          TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
                   "ListenOnStorageAgentInbound(%p): Received VB_Ping from SignOff condition; Protocol is ending.\n",
                   static_cast<void*>(this));
          pass = false;
          leave = true;
        }
        break;
      case VB_SignOffEnhanced:
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
                 "ListenOnStorageAgentInbound(%p): Received VB_SignOffEnhanced. Protocol is ending.\n",
                 static_cast<void*>(this));
        pass = false;
        leave = true;
        break;
      case VB_ProxyNodeOpResp: {
        int op = 0;
        int drc = cu.vscuGetProxyNodeOpResp(SASessP, v, SASessP->sessGetUint8(vsaCodeSet), &op);
        // This answers the request DoLogon sent on its own, so the client must not see it. If the
        // agent refused it or the answer cannot be read, the listener ends; CheckSession then
        // finds no listener and logs on anew at the next use.
        pass = false;
        if (drc != 0 || op != 0) {
          TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
                   "ListenOnStorageAgentInbound(%p): Received opRc %d rc %d. Protocol is ending.\n",
                   static_cast<void*>(this), op, drc);
          rc = drc;
          leave = true;
        }
        break;
      }
      default: {
        const unsigned following = code == VB_CRC && len >= VB_CRC_LEN ? GetFour(v + 17) : 0;
        if (signOnVerb(code) || (code == VB_CRC && signOnVerb(following))) {
          TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "ListenOnStorageAgentInbound(%p): NOT proxying verb %X to client\n",
                   static_cast<void*>(this), code);
          pass = false;
        }
        break;
      }
    }
    if (!pass) {
      SASessP->returnSessionBuffer(v);
      if (leave) break;
      continue;
    }
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "ListenOnStorageAgentInbound(%p): Proxying verb %X to client\n",
             static_cast<void*>(this), code);
    rc = sendToClient(SASessP, v);
    if (rc != 0) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "ListenOnStorageAgentInbound(%p): Error %d sending verb to client.\n",
               static_cast<void*>(this), rc);
      break;
    }
    add(lfSentToClient, len);
    if (vsIsDataVerb(code)) {
      add(lfDataSentToClient, len);
      add(lfDataRecvFromAgent, len - hdr);
    }
  }
  if (TR_VERBINFO) {
    const ProxyDest d = proxyTxnDest;
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "proxyTxnDest %s, bProtocolEnding %s, clientSessP %x.\n",
             d == ProxyDestServer ? "ProxyDestServer   " : d == ProxyDestStorAgent ? "ProxyDestStorAgent" : "unKnown           ",
             bProtocolEnding ? "true" : "false", static_cast<unsigned>(reinterpret_cast<uintptr_t>(clientSessP)));
  }
  if (rc != 0 && proxyTxnDest == ProxyDestStorAgent && !bProtocolEnding && clientSessP) clientSessP->sessAbort();
  TRACE_VA(TR_THREAD, trSrcFile, __LINE__,
           "ListenOnStorageAgentInbound(%p):Storage Agent Listening thread complete with rc=%d.\n",
           static_cast<void*>(this), rc);
  agentListening = 0;
  pkPostCb(&listenCb);
  return 0;
}

// Runs one relay from start to end for a client session and returns the loop's result. The relay
// closes the client's session before it waits for the listeners a last time, and it is deleted
// only when both have ended.
int vsRunLanFreeRelay(ZccVirtualServerSession* client) {
  ZccVsLanFreeProtocol* relay = new (std::nothrow) ZccVsLanFreeProtocol;
  if (!relay) return RC_NO_MEMORY;
  int rc = relay->ExecuteProtocol(client);
  client->sessClose();
  pkTSD_setDonotSignal();
  // A listen thread that never ended still uses the relay: it is left to it (freeing it
  // would crash that thread).
  if (relay->WaitForListenThreads()) delete relay;
  return rc;
}
