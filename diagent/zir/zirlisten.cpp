// The acceptor daemon's TCP listeners: each connection carries one request, a GUI's
// request for the remote agent's port or the server's ping to run a prompted schedule.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <mutex>
#include <vector>

#include "common/ba/listen/sessreq.h"
#include "common/com/acceptor.h"
#include "common/com/comm.h"
#include "common/com/commfunc.h"
#include "common/com/sess.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfuncs.h"
#include "common/com/wire/verbcodes.h"
#include "common/cu/frame/cuverb.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/opt/optmgr.h"
#include "common/opt/optstore.h"
#include "common/string/tokutil.h"
#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"
#include "diagent/agent/diinit.h"
#include "diagent/agent/dilisten.h"
#include "diagent/unx/psdistart.h"
#include "diagent/zir/zir.h"

namespace {

// The traces of zirCheckRequest carry this name too, so its lines and its caller's read as one
// routine.
const char kFn[] = "zirReceiveAndProcessVerbs()";

// Gives back all that an accepted connection's record holds, for the exits of sessionThread before
// the session has taken the connection over. The record goes last because the connection and the
// pool number are read from it. A null record is accepted, and a negative pool means there is none
// to destroy.
void dropConnection(acceptorSessionRecord* rec) {
  if (!rec) return;
  if (rec->connection) commClose(rec->connection);
  if (rec->pool >= 0) ZORPDESTROY(rec->pool);
  zorFree(rec, trSrcFile, __LINE__);
}

// Each character becomes two bytes, high byte first and zero: "15" is appended as 00 31 00 35. No
// terminator is added, so the reader depends on the length field, and null text appends nothing.
void appendUcs2(std::vector<unsigned char>* v, const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
    v->push_back(0);
    v->push_back(*p);
  }
}

// The verb is copied into the session's own buffer and sent from there; a session without a buffer
// gives RC_NO_MEMORY and nothing is sent.
int sendBytes(Sess_o* session, const std::vector<unsigned char>& v) {
  unsigned char* buf = session->sessGetBufferP();
  if (!buf) return RC_NO_MEMORY;
  std::memcpy(buf, v.data(), v.size());
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, buf);
  return session->sessSendVerb(buf);
}

// Concurrent requests start one agent: the start and the cell are taken together.
std::mutex gAgentStartLock;
// The process-wide agent port cell the starts fill: the last agent's port, or 0.  Kept here
// rather than as the listeners' user cell, which the listener's clean-up frees.
int gAgentPortCell = 0;

// Starts the agent or reuses the running one: psdiStartDIAgent's code; *port is the cell
// as it stands, also after a failure, or the test flag's port, which the cell then holds.
int startAgent(int* port) {
  // Held through the whole start, so a second request waits here and then finds the cell as the
  // first one left it.
  std::lock_guard<std::mutex> g(gAgentStartLock);
  const int rc = psdiStartDIAgent(&gAgentPortCell);
  if (TEST_DIAGENTTCPPORT.on) gAgentPortCell = TEST_DIAGENTTCPPORT.value;
  *port = gAgentPortCell;
  return rc;
}

}  // namespace

// Builds the answer as 22 fixed bytes followed by the port text. For "1581" the text takes 8
// bytes, so the verb is 30 long, with 22 at byte 14, where the text begins, and 8 at byte 18. The
// return code is cut to 16 bits.
std::vector<unsigned char> zirConnectionResp(const char* portText, int rc) {
  std::vector<unsigned char> v(22, 0);
  appendUcs2(&v, portText);
  const unsigned n = static_cast<unsigned>(v.size() - 22);
  // The header is written after the text is appended, because it needs the final size and the
  // append may move the vector's storage.
  SetVerbHdrExt(v.data(), VB_diRequestConnectionResp, static_cast<unsigned>(v.size()));
  SetTwo(&v[12], 1);
  SetTwo(&v[14], 22);
  SetTwo(&v[16], 0);
  SetTwo(&v[18], static_cast<unsigned short>(n));
  SetTwo(&v[20], static_cast<unsigned short>(rc));
  return v;
}

// This layout has 36 fixed bytes, and the code stands at byte 18, not 20. With null text the verb
// is exactly 36 bytes and the fields at 14 and 16 keep their zeros.
std::vector<unsigned char> zirConnectionRespV1(const char* portText, int rc) {
  std::vector<unsigned char> v(36, 0);
  if (portText) appendUcs2(&v, portText);
  SetVerbHdrExt(v.data(), VB_diRequestConnectionResp, static_cast<unsigned>(v.size()));
  SetTwo(&v[12], 1);
  if (portText) {
    SetTwo(&v[14], 0);
    SetTwo(&v[16], static_cast<unsigned short>(v.size() - 36));
  }
  SetTwo(&v[18], static_cast<unsigned short>(rc));
  return v;
}

int dicuSendConnectionResp(Sess_o* session, char* portText, int rc) {
  const std::vector<unsigned char> v = zirConnectionResp(portText, rc);
  const int r = sendBytes(session, v);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
           "dicuSendConnectionResp: Sent a RequestConnectionResp\n                        connectionData %s\n",
           portText ? portText : "");
  return r;
}

int dicuSendConnectionRespV1(Sess_o* session, char* portText, int rc) {
  const std::vector<unsigned char> v = zirConnectionRespV1(portText, rc);
  const int r = sendBytes(session, v);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "dicuSendConnectionRespV1: Sent a RequestConnectionRespV1\n");
  return r;
}

// Receive failures are passed on unchanged; a verb of another kind that did arrive gives
// RC_PROTOCOL.
int dicuGetConnectionRequest(Sess_o* session) {
  unsigned char* verb = nullptr;
  int rc = session->sessRecvVerb(&verb);
  if (rc != 0) return rc;
  if (GetVerbCode(verb) != VB_diRequestConnection) return RC_PROTOCOL;
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "dicuGetConnectionRequest: Received a RequestConnection\n");
  return 0;
}

// Classifies a received verb without needing a session. The caller must test the return code
// before the type, since a refused ping leaves *type at zirSchedule.
int zirCheckRequest(const unsigned char* verb, unsigned length, const char* nodeName, zirVerbType_t* type) {
  *type = zirNothing;
  // The code is read only when the whole header (short or extended) is there.
  const unsigned code =
      length >= VB_SHORT_HDR_LEN && length >= GetVerbHdrLen(verb) ? GetVerbCode(verb) : 0;
  if (code == VB_CSSchedPing) {
    TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "%s: Received a pingScheduleVerb\n", kFn);
    // A ping that nobody waits for is no error: the type stays zirNothing, and sessionThread ends
    // without starting a schedule.
    if (getZirWaitingStatus() != 1) return 0;
    *type = zirSchedule;
    if (length < 8) return ZIR_RC_BAD_PING;
    const unsigned offset = GetTwo(verb + 4), n = GetTwo(verb + 6);
    TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "%s: nodeName.offset = %u\n", kFn, offset);
    TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "%s: nodeName.length = %u\n", kFn, n);
    // The name must directly follow the 8 byte head and lie within the verb: a verb of 13 bytes
    // can carry a name of 5 at most. The ZIR_PING_NAME_MAX bound also leaves room for the
    // terminator in name below.
    if (offset != 0 || n > ZIR_PING_NAME_MAX || 8 + n > length) {
      TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "%s: Error: incorrect offset or length. Exiting.\n", kFn);
      return ZIR_RC_BAD_PING;
    }
    char name[ZIR_PING_NAME_MAX + 1] = "";
    std::memcpy(name, verb + 8, n);
    name[n] = '\0';
    const char* own = nodeName ? nodeName : "";
    TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "%s: PingNode after CS_ASCII conversion = %s\n", kFn, name);
    // The test on n keeps an empty name from matching an empty node name.
    bool match = n > 0 && std::strcmp(name, own) == 0;
    if (!match) {
      // The conversion overwrites name, so the comparison of the bytes as received has to come
      // first. In EBCDIC an "A" arrives as 0xC1 and becomes 0x41.
      for (unsigned i = 0; i < n; ++i) name[i] = static_cast<char>(ebcdictoascii[static_cast<unsigned char>(name[i])]);
      TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "%s: PingNode after CS_EBCDIC conversion = %s\n", kFn, name);
      match = n > 0 && std::strcmp(name, own) == 0;
    }
    if (!match) {
      TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__,
               "%s: Both ASCII and EBCDIC conversions failed, will not start scheduler\n", kFn);
      return ZIR_RC_BAD_PING;
    }
    TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "%s: set the cad waiting status to false\n", kFn);
    // Cleared only after the name matched, so a ping for another node leaves the wait in place,
    // while a later ping takes the early exit above.
    setZirWaitingStatus(0);
    return 0;
  }
  if (code == VB_diRequestConnection) {
    // The version occupies bytes 12 and 13, hence the 14. A shorter request counts as version 0
    // and is answered in the old layout.
    const unsigned version = length >= 14 ? GetTwo(verb + 12) : 0;
    TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "%s: Received a RequestConnection, version %d\n", kFn,
             static_cast<int>(version));
    *type = version != 0 ? zirConnect : zirConnectV0;
    return 0;
  }
  // A verb too short for its header ends here as well, with code 0.
  return RC_PROTOCOL;
}

int zirReceiveAndProcessVerbs(Sess_o* session, zirVerbType_t* type) {
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "%s: Entering\n", kFn);
  *type = zirNothing;
  unsigned char* verb = nullptr;
  int rc = session->sessRecvVerb(&verb);
  if (rc != 0) return rc;
  const unsigned length = GetVerbLen(verb);
  return zirCheckRequest(verb, length, session->sessGetString(SESS_ATTR_NODENAME), type);
}

Accept_o* zir::tcpAcceptorInit(Thread_o* threads, int port, unsigned short commMethod) {
  if (commMethod != COMM_TCPIP && commMethod != COMM_V6TCPIP) {
    std::fprintf(stderr, "(commMethod == COMM_TCP) || (commMethod == COMM_TCPv6)\n");
    std::abort();
  }
  // The test flag's port replaces the caller's before the listener is set up.
  if (TEST_CADTCPPORT.on) port = TEST_CADTCPPORT.value;
  return diListenerInit(threads, port, commMethod, setTcpCommOpts, zir::sessionThread, nullptr);
}

// Serves one accepted connection and owns its record. Until the session takes over, each exit with
// a record calls waiting.release() before dropConnection closes the connection the guard was
// given. The first two exits can run with a null record, which dropConnection accepts.
int zir::sessionThread(void* arg) {
  auto* rec = static_cast<acceptorSessionRecord*>(arg);
  diWaiting waiting(rec ? rec->connection : nullptr);
  if (!GAnchorP) {
    LogMsg("sessionThread(): GAnchorP is NULL, exiting\n");
    waiting.release();
    dropConnection(rec);
    return -1;
  }
  auto* mgr = static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR));
  auto* om = static_cast<Optmgr_t*>(GAnchorP->get(ANCHOR_OPTION_MGR));
  if (!mgr || !om) {
    LogMsg("sessionThread(): thrdP or optmgrP is NULL, exiting\n");
    waiting.release();
    dropConnection(rec);
    return -1;
  }
  TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "sessionThread(): Entering\n");
  if (!rec) {
    LogMsg("sessionThread(): sessAP is NULL, exiting\n");
    return -1;
  }
  // The connection's block is a copy of the daemon's, not the files read anew: options
  // given on the daemon's command line (a node name among them) hold for its connections
  // too, so a ping names the node the daemon registered.
  clientOptions* o = nullptr;
  if (!om->optmgrReturnOptBlock() || ouCloneOptions(om->optmgrReturnOptBlock(), &o) != 0) {
    ouDeleteShadowOpts(&o);
    LogMsg("sessionThread(): Options initialization failed\n");
    waiting.release();
    dropConnection(rec);
    return -1;
  }
  mgr->thrd_setTSD(mgr, o, DI_SLOT_OPTIONS);
  const int32_t largeBuffers = o->largeCommBuffers;
  // The session object is created with this option at 0. The real value is put back at once,
  // because sessFillSCBstartUp below passes it on.
  o->largeCommBuffers = 0;
  Sess_o* s = new_SessionObject(o, 0);
  o->largeCommBuffers = largeBuffers;
  if (!s) {
    LogMsg("sessionThread(): No memory to allocate session object, exiting\n");
    waiting.release();
    dropConnection(rec);
    return RC_NO_MEMORY;
  }
  s->sessSetUint8(SESS_ATTR_SESS_MODE, 0);
  mgr->thrd_setTSD(mgr, s, DI_SLOT_GUI);
  if (auto* so = dynamic_cast<SessionObject*>(s)) so->sessSetUint16(SESS_ATTR_COMM_METHOD, 1);
  s->sessFillSCBstartUp(o->tcpServerAddress, o->tcpPort, o->nodeName, 1, o->largeCommBuffers, o->language,
                        o->namedPipeName);
  if (s->sessInit() != 0) {
    LogMsg("sessInit failed\n");
    waiting.release();
    dropConnection(rec);
    return -1;
  }
  s->sessSetState(sOpened);
  // The session continues on the accepted connection instead of opening one, and the guard is then
  // pointed at the session's communication object.
  commCopyComm(rec->connection, s->sessGetCommObj());
  waiting.reading(s->sessGetCommObj());
  // Only the pool and the record are freed; dropConnection would also close the connection, which
  // the session is about to read from.
  if (rec->pool >= 0) ZORPDESTROY(rec->pool);
  zorFree(rec, trSrcFile, __LINE__);

  zirVerbType_t type = zirNothing;
  int rc = zirReceiveAndProcessVerbs(s, &type);
  // A failed receive or a refused verb gets no answer.
  if (rc != 0) return rc;
  // The request came whole: the connection is served from here on.
  diConnectionIdentified();
  switch (type) {
    case zirConnect: {
      int port = 0;
      int answer = 0;
      const int r = startAgent(&port);
      if (r != 0) {
        trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "Error starting Remote Client Agent.\n");
        trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "return code is %d\n", r);
        // The GUI receives this general code; the start's own code goes only to the log. The port
        // text is sent in either case.
        answer = ZIR_RC_NO_AGENT;
      }
      char text[16];
      std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(port));
      TRACE_VA(TR_CADSCHED, trSrcFile, __LINE__, "agentPortString = %s\n", text);
      dicuSendConnectionResp(s, text, answer);
      s->sessFlushVerb();
      return answer;
    }
    case zirSchedule:
      s->sessFlushVerb();
      // The ping gets no reply, and its session is closed before the scheduler is called, so the
      // connection is not held open meanwhile.
      s->sessClose();
      executeSchedulerImmediately();
      return 0;
    case zirConnectV0:
      // No agent is started for a version 0 request; the answer carries just the code, without a
      // port.
      dicuSendConnectionRespV1(s, nullptr, ZIR_RC_OLD_GUI);
      s->sessFlushVerb();
      return 0;
    // Reached with zirNothing, for a ping that came while no schedule was waiting.
    default:
      s->sessFlushVerb();
      return 0;
  }
}
