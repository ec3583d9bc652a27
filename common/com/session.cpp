// The session object's life cycle and verb traffic: the state table, init, open,
// close and terminate, the send and receive operations with their CRC steps, the
// verb buffers and the event cache.
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/ba/sessreq.h"
#include "common/com/comm.h"
#include "common/com/sessattr.h"
#include "common/com/sessfuncs.h"
#include "common/com/sharedvals.h"
#include "common/cu/cuclinfo.h"
#include "common/cu/cuverb.h"
#include "common/enc/tacli.h"
#include "common/opt/optstore.h"
#include "common/unx/psident.h"
#include "common/unx/pssocket.h"
#include "common/ut/pswdf.h"
#include "common/ut/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/timer.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

// Runs a session's connection from init through open, verb traffic and close to terminate, and
// refuses steps that come out of order. This table gives the next state by event (row) and current
// state (column), and transition() applies it. Sends and receives go through the Comm_p in comm_,
// with CRC verbs handled on the way. Buffers come from the pool or the session's own buffer as
// poolMode_ says, and savedRecv_ names the received one still held. An I/O failure that ends the
// session sets SESS_ATTR_BROKEN before sessClose, which then skips the sign-off.
const int sessTransition[6][5] = {
    {sInit, sTRANSERR, sTRANSERR, sTRANSERR, sInit},          // init
    {sTRANSERR, sOpened, sTRANSERR, sTRANSERR, sTRANSERR},    // open
    {sTRANSERR, sTRANSERR, sSignedOn, sTRANSERR, sTRANSERR},  // sign-on
    {sTRANSERR, sInit, sOpened, sSignedOn, sTRANSERR},        // verb traffic
    {sUninit, sInit, sInit, sInit, sTRANSERR},                // close
    {sUninit, sUninit, sTRANSERR, sTRANSERR, sTRANSERR},      // terminate
};

const char* const sessStateNames[5] = {"sUninit", "sInit", "sOpened", "sSignedOn", "sTRANSERR"};

namespace {

const char* const kEventNames[6] = {"sessInit", "sessOpen", "sessSignOn", "sessVerb", "sessClose",
                                    "sessTerminate"};
// Refusal message per event (the verb event names its own below).
const unsigned kRefusalMsg[6] = {20052, 20007, 20007, 20023, 20033, 20037};

// Bit 0 is the high bit of byte 0. Bit 23 is thus byte 2 (23 / 8) with mask 0x80 >> 7 = 0x01.
// Numbers outside 0 to 127 read as clear.
int testBit(const unsigned char* map, int bit) {
  return bit >= 0 && bit <= 127 && (map[bit / 8] & (0x80 >> (bit % 8))) != 0;
}

// Makes no range check, unlike testBit, so the bit must lie within the map. Bit 26 is byte 3, mask
// 0x20.
void setBit(unsigned char* map, int bit, bool on) {
  if (on)
    map[bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
  else
    map[bit / 8] &= static_cast<unsigned char>(~(0x80 >> (bit % 8)));
}

const char* stateName(int s) { return s >= 0 && s <= 4 ? sessStateNames[s] : "?"; }

int readComm(void* ctx, unsigned char* buffer, unsigned length) {
  return commRead(static_cast<Comm_p*>(ctx), buffer, length);
}

}  // namespace

void PrintTransition(const char* operation, int from, int to, int log) {
  if (log)
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20051, operation, stateName(from), stateName(to));
  else
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: %s -> %s\n", operation, stateName(from), stateName(to));
}

// Looks up the event's row and stores the new state at once, so a caller that still has work to do
// puts the old state back until it succeeds. For example, SESS_EV_CLOSE in sSignedOn gives sInit,
// while SESS_EV_OPEN in sSignedOn gives sTRANSERR. A refusal leaves the session in sTRANSERR, from
// which the table accepts only init.
int SessionObject::transition(int event, unsigned message) {
  int from = sessGetState();
  // Keeps the column index inside the table when the stored state is out of range.
  if (from < sUninit || from > sTRANSERR) from = sTRANSERR;
  int to = sessTransition[event][from];
  if (to != sTRANSERR) {
    if (to != from) PrintTransition(kEventNames[event], from, to, 0);
    sessSetState(to);
    return 0;
  }
  // Only the first refusal is logged. Later events on a session already in sTRANSERR return
  // RC_PROTOCOL quietly, so one mistake does not flood the log.
  if (from != sTRANSERR) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, message ? message : kRefusalMsg[event], stateName(from));
    PrintTransition(kEventNames[event], from, sTRANSERR, 1);
    sessSetState(sTRANSERR);
  }
  return RC_PROTOCOL;
}

// ---- Life cycle -----------------------------------------------------------------

const replSvrConnData_t* SessionObject::activeReplServer() const {
  // The server in use is the first list entry marked used; without options or a marked entry the
  // answer is null, and callers keep the primary address.
  if (options_ == nullptr) return nullptr;
  for (const replSvrConnData_t* r = options_->replServerList; r != nullptr; r = r->next)
    if (r->used) return r;
  return nullptr;
}

// Called by both sessInit and sessOpen, as the address, port and mode may change in between. The
// fields below are set even when setCommInfo fails; its code goes back for the caller to judge.
int SessionObject::applyCommInfo(unsigned short method, const char* address, int port, const char* modeName) {
  int rc = setCommInfo(comm_, options_, method, static_cast<int>(num_[SESS_ATTR_USE_SSL]), address, port,
                       static_cast<uint8_t>(num_[SESS_ATTR_EXTRA_BUFFERS]));
  comm_->clientSharedBuffers = shmServerCtl_;
  // The method hands out each received buffer through the saved-receive field; a
  // buffer named there goes back to the pool when the connection closes.
  comm_->currentBufOut = &savedRecv_;
  if (method == COMM_KVTMEM && modeName != nullptr)
    snprintf(comm_->info.kvt.listenerName, sizeof comm_->info.kvt.listenerName, "%s", modeName);
  // Only the in-process method delivers whole verbs.
  if (method != COMM_KVTMEM) recvThruMethod_ = 0;
  return rc;
}

int SessionObject::sessInit() {
  if (TR_SESSION) trNlsPrintf(trSrcFile, __LINE__, 20001);
  int from = sessGetState();
  if (transition(SESS_EV_INIT) != 0) return RC_PROTOCOL;
  // The state becomes sInit only on success.
  sessSetState(from);
  // These two announced bits follow the small-business attribute on each init, so a reused session
  // does not keep the values of its previous run.
  setBit(cliMap_, 26, num_[SESS_ATTR_SMALL_BUSINESS] != 0);
  setBit(cliMap_, 27, num_[SESS_ATTR_SMALL_BUSINESS] != 0);
  shmServerCtl_ = 0;
  unsigned short method = static_cast<unsigned short>(num_[SESS_ATTR_COMM_METHOD]);
  int mode = static_cast<int>(num_[SESS_ATTR_SESS_MODE]);
  // Modes 1 and 2, and a direct server session with a local catalog, replace the configured method
  // with the in-process one. Shared-memory server control is then decided by the LAN-free method,
  // since the session's own method no longer shows it.
  if (mode == 1 || mode == 2 || (mode == 0 && serverSession_ && localCatalog_)) {
    method = COMM_KVTMEM;
    if (options_ != nullptr && options_->lanFreeCommMethod == COMM_SHAREDMEM && !TEST_SHM_SERVER_CTL.on)
      shmServerCtl_ = 1;
  } else if (method == COMM_SHAREDMEM && !TEST_SHM_SERVER_CTL.on) {
    shmServerCtl_ = 1;
  }
  const char* address = pooled_[SESS_ATTR_PEER_ADDRESS];
  int port = port_;
  // A client-to-client session connects over TCP/IP whatever method is configured; the V6 form is
  // taken only when the options name it.
  if (mode == 3) {
    address = text_[SESS_ATTR_C2C_ADDRESS];
    port = static_cast<int>(num_[SESS_ATTR_C2C_PORT]);
    method = options_ != nullptr && options_->commMethod == COMM_V6TCPIP ? COMM_V6TCPIP : COMM_TCPIP;
  }
  const replSvrConnData_t* repl = activeReplServer();
  if (repl != nullptr) sessSetString(SESS_ATTR_REPL_SERVER, repl->serverName);
  // Switching to the replication server needs mode 4, permission to fail over and a server marked
  // used. If one is missing, the primary address stays and SESS_ATTR_FAILOVER is not set here.
  if (mode == 4 && num_[SESS_ATTR_MAY_FAIL_OVER] && repl != nullptr) {
    address = repl->address;
    port = num_[SESS_ATTR_USE_SSL] ? repl->sslPort : repl->tcpPort;
    num_[SESS_ATTR_FAILOVER] = 1;
  }
  // Stored because sessOpen reads the method from this attribute and must see the one chosen here,
  // not the configured one.
  num_[SESS_ATTR_COMM_METHOD] = method;
  if (applyCommInfo(method, address, port, nullptr) != 0)
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Error returned from setCommInfo().\n");
  comm_->largeBuffers = static_cast<int32_t>(num_[SESS_ATTR_LARGE_BUFFERS]);
  comm_->abortFlag = static_cast<int32_t>(num_[SESS_ATTR_BROKEN]);
  // A load failure returns with the state still at its old value, so sessInit can be tried again.
  int rc = commLoad(comm_, method);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "sessInit(): commLoad returned %d.\n", rc);
    num_[SESS_ATTR_BROKEN] = 1;
    return rc;
  }
  num_[SESS_ATTR_BROKEN] = 0;
  // sessOpen takes a non-null schedule-ping pointer to mean that the server has already connected.
  // One left over from an earlier session would make it skip its own connect.
  ptr_[SESS_ATTR_SCHEDPING] = nullptr;
  num_[SESS_ATTR_PROMPTED] = 0;
  sessSetState(sInit);
  PrintTransition("sessInit", from, sInit, 0);
  num_[SESS_ATTR_INVENTORY_DAYS] = 9999;
  if (TR_SESSION) trNlsPrintf(trSrcFile, __LINE__, 20006);
  return 0;
}

int SessionObject::sessOpen() {
  if (TR_SESSION) trNlsPrintf(trSrcFile, __LINE__, 20009);
  int from = sessGetState();
  if (transition(SESS_EV_OPEN) != 0) return RC_PROTOCOL;
  // The state stays sInit while connecting. A failed open then passes through sessClose without a
  // sign-off or a second commClose.
  sessSetState(from);
  savedRecv_ = nullptr;
  if (num_[SESS_ATTR_EXTRA_BUFFERS] == 0 && TEST_FORCEBUFFPOOL.on) num_[SESS_ATTR_EXTRA_BUFFERS] = static_cast<uint8_t>(TEST_FORCEBUFFPOOL.value);
  if (num_[SESS_ATTR_EXTRA_BUFFERS] > 0)
    poolMode_ = 1;
  else
    recvThruMethod_ = 0;
  ZccSessionRequestor* requestor = srP;
  bool persistent = requestor != nullptr && requestor->isPersistent();
  // A requestor's connection starts without the pool, but the modes below that receive whole verbs
  // turn it on again, so this must come before the switch.
  if (persistent) poolMode_ = 0;

  unsigned short method = static_cast<unsigned short>(num_[SESS_ATTR_COMM_METHOD]);
  const char* address = pooled_[SESS_ATTR_PEER_ADDRESS];
  int port = port_;
  const char* modeName = nullptr;
  // Modes 1 and 2, and the local catalog case of mode 0, pass a listener name to the in-process
  // method and receive whole verbs in pool buffers. Mode 3 turns the pool off and takes the peer's
  // address instead.
  switch (static_cast<int>(num_[SESS_ATTR_SESS_MODE])) {
    case 1:
      modeName = "VS_LANFreeMode";
      recvThruMethod_ = 1;
      poolMode_ = 1;
      break;
    case 2:
      modeName = "VS_ObjectSetMode";
      recvThruMethod_ = 1;
      poolMode_ = 1;
      break;
    case 3:
      poolMode_ = 0;
      address = text_[SESS_ATTR_C2C_ADDRESS];
      port = static_cast<int>(num_[SESS_ATTR_C2C_PORT]);
      break;
    case 4:
      if (num_[SESS_ATTR_MAY_FAIL_OVER]) {
        const replSvrConnData_t* repl = activeReplServer();
        if (repl != nullptr) {
          address = repl->address;
          port = num_[SESS_ATTR_USE_SSL] ? repl->sslPort : repl->tcpPort;
          num_[SESS_ATTR_FAILOVER] = 1;
        }
      }
      break;
    case 0:
      // The SSL option is taken over only for the two TCP/IP methods. This must come before
      // applyCommInfo, which passes the attribute on to setCommInfo.
      if (options_ != nullptr && options_->ssl && (method == COMM_TCPIP || method == COMM_V6TCPIP)) num_[SESS_ATTR_USE_SSL] = 1;
      if (serverSession_ && localCatalog_) {
        modeName = "VS_FMMode";
        recvThruMethod_ = 1;
        poolMode_ = 1;
      }
      break;
    default:
      break;
  }

  bool prompted = ptr_[SESS_ATTR_SCHEDPING] != nullptr;
  bool connected = false;  // a connection this open made
  int rc = applyCommInfo(method, address, port, modeName);
  if (rc != 0) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Error returned from setCommInfo().\n");
    if (!prompted) rc = 0;
  } else if (prompted) {
    // The server started this connection: it exists already.
  } else if (persistent) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "sessOpen(): requesting a server-initiated connection\n");
    rc = requestor->getConnection(comm_, 1);
    if (rc != 0) {
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "sessOpen(): getConnection() failed with rc(%d)\n", rc);
    } else {
      connected = true;
      // The connection from the requestor is not usable until this call succeeds; connected is set
      // beforehand so that a failure here still closes it.
      rc = cuGetNewClientSession(this);
      if (rc != 0) {
        TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "sessOpen(): cuGetNewClientSession() failed with rc(%d)\n", rc);
      } else {
        num_[SESS_ATTR_PROMPTED] = 2;
        char peer[128] = {};
        if (sessGetCommAddrString(peer) == 0) sessSetString(SESS_ATTR_PEER_ADDRESS, peer);
      }
    }
  }
  // Only an ordinary session dials out. A prompted one is already connected, and a persistent
  // requestor got its connection above.
  if (rc == 0 && !prompted && !persistent) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "sessOpen(): calling the communication specific open routine\n");
    rc = commOpen(comm_);
    if (rc == 0 && num_[SESS_ATTR_USE_SSL]) {
      char info[101] = {};
      if (commGetValue(comm_, COMM_SSL_INFO_STRING, info)) sessSetString(SESS_ATTR_SECURE_DESC, info);
    }
  }
  // Whole verbs arrive in pool buffers, so the pool must be on whenever recvThruMethod_ has
  // survived applyCommInfo, which clears it for other methods.
  if (recvThruMethod_) poolMode_ = 1;
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 9020, rc);
    num_[SESS_ATTR_BROKEN] = 1;
    // A connection taken from the requestor is not open in the state table: end it here.
    if (connected) {
      comm_->abortFlag = 1;
      commClose(comm_);
    }
    // Run for its cleanup: from sInit it gives back a saved buffer and resets the buffer flags.
    // Its result is ignored so that the caller gets the code of the failed open.
    sessClose();
    return rc;
  }
  sessSetState(sOpened);
  PrintTransition("sessOpen", sInit, sOpened, 0);
  // Moves straight on to sSignedOn, so a successful open never returns with the state at sOpened.
  transition(SESS_EV_SIGNON);
  num_[SESS_ATTR_BROKEN] = 0;
  if (TR_SESSION) {
    trNlsPrintf(trSrcFile, __LINE__, 20012);
    trNlsPrintf(trSrcFile, __LINE__, 20022);
  }
  return 0;
}

// Works in two parts: an open session signs off and closes its connection, then the buffer state
// is reset. From sUninit or sInit only the second part runs, so closing twice does no harm. In
// sTRANSERR it is refused.
int SessionObject::sessClose() {
  int from = sessGetState();
  if (transition(SESS_EV_CLOSE) != 0) return RC_PROTOCOL;
  if (from == sOpened || from == sSignedOn) {
    // Puts the open state back for the sign-off. If that send fails, sessSendVerb calls sessClose
    // again, and the nested call must still see an open state to reach commClose.
    sessSetState(from);
    // The broken flag also ends the recursion: the send and flush failures set it first, so the
    // nested close sends no second sign-off.
    if (!num_[SESS_ATTR_BROKEN] && serverSession_) {
      if (TR_SESSION) trNlsPrintf(trSrcFile, __LINE__, 20034);
      unsigned char* b = sessGetBufferP();
      if (b == nullptr) return RC_PROTOCOL;  // sessGetBufferP has closed the session
      SetVerbHdr(b, VB_SignOff, 4);
      comm_->endOfSession = 1;
      int rc = sessSendVerb(b);
      if (rc == 0) rc = sessFlushVerb();
      // A failed send or flush has closed the session already.
      if (rc != 0) return rc;
    }
    // Must follow the sign-off and precede commClose, so the session counts as closed even when
    // commClose fails.
    sessSetState(sInit);
    comm_->abortFlag = static_cast<int32_t>(num_[SESS_ATTR_BROKEN]);
    int rc = commClose(comm_);
    if (rc != 0) {
      trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20035, rc);
      num_[SESS_ATTR_BROKEN] = 1;
      return rc;
    }
  }
  // The saved buffer must go back while poolMode_ still says that it came from the pool; the flag
  // is cleared just below.
  if (poolMode_ && savedRecv_ != nullptr) {
    commRetBuff(comm_, savedRecv_);
    savedRecv_ = nullptr;
  }
  recvThruMethod_ = 0;
  poolMode_ = 0;
  comm_->endOfSession = 0;
  if (TR_SESSION) trNlsPrintf(trSrcFile, __LINE__, 20036);
  return 0;
}

// The table allows this only from sUninit and sInit, so an open session must be closed first.
// Terminating an open one is refused and leaves it in sTRANSERR.
int SessionObject::sessTerminate() {
  if (TR_SESSION) {
    trNlsPrintf(trSrcFile, __LINE__, 20038);
    trNlsPrintf(trSrcFile, __LINE__, 20040);
  }
  if (transition(SESS_EV_TERMINATE) != 0) return RC_PROTOCOL;
  // The in-process method is left out: its buffer pool is not released from here.
  if (comm_->method != COMM_KVTMEM) deallocateBufferPool(comm_);
  num_[SESS_ATTR_RECONNECTS] = 0;
  return 0;
}

int SessionObject::sessGetCommAddrString(char* text) {
  return commGetValue(comm_, COMM_ADDR_STRING, text) ? 0 : RC_UNEXPECTED;
}

void SessionObject::sessTcpShutDown() {
  if (comm_ != nullptr) psTcpShutDown(comm_);
}

// Picks the password source by psGetpswdA: nonzero uses pswdFGetPassword directly, zero hands the
// session to psPtrsInitTCA and marks it as using the trusted agent.
void SessionObject::sessSetPswdFuncs() {
  if (psGetpswdA()) {
    getPassword = pswdFGetPassword;
  } else {
    psPtrsInitTCA(this);
    num_[SESS_ATTR_TRUSTED_AGENT] = 1;
  }
}

// ---- Buffers --------------------------------------------------------------------

unsigned char* SessionObject::sessGetBufferP() {
  // Without the pool there is one buffer, ownBuf_, for both directions, so building a verb to send
  // overwrites the last one received. When no buffer can be had the session is closed as broken
  // before null is returned; the caller has only to report the failure.
  unsigned char* b = poolMode_ ? commGetBuff(comm_) : ownBuf_;
  if (b == nullptr) {
    num_[SESS_ATTR_BROKEN] = 1;
    sessClose();
  }
  return b;
}

void SessionObject::sessRetBuffer(unsigned char* buffer) {
  // The session's own buffer is not the pool's and must not be put into it, so without the pool
  // this does nothing.
  if (poolMode_ && buffer != nullptr) commRetBuff(comm_, buffer);
}

// Drops the saved buffer without giving it back, so the next receive does not recycle it. From
// then on whoever holds the verb must return it through sessRetBuffer.
int SessionObject::sessResetVerbP() {
  savedRecv_ = nullptr;
  return 0;
}

// ---- Sending --------------------------------------------------------------------

void SessionObject::TestlfagCRC(CRCVerb* crc, VerbHdr* verb) {
  if (!TEST_CRC.on) return;
  uint32_t v = static_cast<uint32_t>(TEST_CRC.value);
  // The flag's value packs four fields: what to damage (top four bits), when (next four), the XOR
  // mask (next eight) and a number n (low sixteen). With 0x14010005, what is 1, when is 4, the
  // mask is 0x01 and n is 5: on every fifth counted verb the first CRC byte has its low bit
  // flipped.
  unsigned when = (v >> 24) & 0xF, what = (v >> 28) & 0xF, n = v & 0xFFFF;
  unsigned char mask = static_cast<unsigned char>((v >> 16) & 0xFF);
  // XOR with zero would change nothing, so an unset mask becomes 1.
  if (mask == 0) mask = 1;
  unsigned char* p = reinterpret_cast<unsigned char*>(verb);
  unsigned code = GetVerbCode(p);
  bool dataVerb = code == VB_Data || code == VB_ExtData || code == VB_RemoteDataRef;
  // With no "when" but a number, every nth data verb is damaged: 0x00000003 hits each third one.
  // With both zero, the default case below damages each data verb.
  if (when == 0 && n != 0) {
    if (!dataVerb) return;  // only the data verbs are counted
    when = 4;
  }
  crcTestCount_++;
  bool corrupt = false;
  switch (when) {
    case 1:
      corrupt = code == n;
      break;
    case 2:
      // The first verb starts a timer of n and the first one after it pops is damaged. The timer
      // is then dropped, so the next verb starts a new round.
      if (crcTestTimer_ == nullptr) {
        crcTestTimer_ = dsCreateTimer();
        dsStartTimer(crcTestTimer_, n);
      }
      if (crcTestTimer_ != nullptr && dsHasTimerPopped(crcTestTimer_)) {
        corrupt = true;
        dsDestroyTimer(crcTestTimer_);
        crcTestTimer_ = nullptr;
      }
      break;
    case 4:
      if (n != 0 && crcTestCount_ % n == 0) {
        corrupt = true;
        crcTestCount_ = 0;
      }
      break;
    default:
      corrupt = dataVerb;
      break;
  }
  // Runs after the CRC was computed, so the damage shows as a mismatch. The default case flips the
  // last byte of the protected verb itself, in the caller's buffer, before it is written.
  if (corrupt) {
    switch (what) {
      case 1: crc->crcValue[0] ^= mask; break;
      case 2: crc->vbFollowing[0] ^= mask; break;
      case 4: crc->crcVer ^= mask; break;
      default: p[GetVerbLen(p) - 1] ^= mask; break;
    }
  }
  const char* whenText = when == 1 ? "verb type" : when == 2 ? "time" : when == 4 ? "every nth" : "every data";
  const char* whatText = what == 1 ? "CRC value" : what == 2 ? "vbFollow" : what == 4 ? "CRC Ver" : "following verb";
  TRACE_VA(TR_SESSVERB, trSrcFile, __LINE__,
           "Corrupted this verb? %s Testflag is when: %s, what: %s, mask: %x, n or time: %d verb count: %d\n",
           corrupt ? "yes" : "no", whenText, whatText, mask, static_cast<int>(n), static_cast<int>(crcTestCount_));
}

// Writes the check ahead of the verb it protects. When the server lacks feature bit 23, or the CRC
// mode does not cover this verb code, it writes nothing and returns 0, which the caller takes as
// success.
int SessionObject::SendCRC(VerbHdr* hdr) {
  unsigned char* verb = reinterpret_cast<unsigned char*>(hdr);
  if (!testBit(srvMap_, 23) || !vbCrcProtects(static_cast<unsigned char>(num_[SESS_ATTR_CRC_MODE]), GetVerbCode(verb))) return 0;
  unsigned char local[VB_CRC_LEN];
  unsigned char* crc = local;
  if (poolMode_) {
    crc = commGetBuff(comm_);
    if (crc == nullptr) return RC_SESSION_GONE;
  }
  vbBuildCRCVerb(crc, verb);
  TestlfagCRC(reinterpret_cast<CRCVerb*>(crc), hdr);
  int rc = commWrite(comm_, crc, VB_CRC_LEN);
  // After a successful write by the whole-verb method the buffer is no longer this side's to
  // return. In the other pool cases it goes back here. sessSendVerb treats the verb's own buffer
  // the same way.
  if (poolMode_ && (!recvThruMethod_ || rc != 0)) commRetBuff(comm_, crc);
  return rc;
}

void SessionObject::traceProxyStatus() {
  auto text = [this](int a) {
    const char* t = sessGetString(a);
    // A null string must not reach a %s conversion, so missing attributes print as empty.
    return t != nullptr ? t : "";
  };
  trTraceVA(trSrcFile, __LINE__,
            "\nProxy status       :  %s \nAuthorizing Node Name:  %s \nCurrent Node         :  %s \n"
            "FromNode             :  %s \nAsNode               :  %s \n",
            num_[SESS_ATTR_PROXY] ? "YES" : "NO", text(76), text(5), text(38), text(75));
}

// Once the write has been tried, a pool buffer is gone for the caller, whether it succeeded or
// not: it must not be read, reused or returned afterwards.
int SessionObject::sessSendVerb(unsigned char* verb) {
  if (transition(SESS_EV_VERB, 20027) != 0) return RC_PROTOCOL;
  if (!num_[SESS_ATTR_NO_IO_START_TIME]) commStart_ = time(nullptr);
  num_[SESS_ATTR_IO_BUSY] = 1;
  // A CRC verb that cannot be written fails the send: the protected verb would
  // otherwise arrive without its announced check.
  int rc = SendCRC(reinterpret_cast<VerbHdr*>(verb));
  // Code and length are read before the write because the traces after it need them, and by then
  // the whole-verb method may have handed the buffer on.
  unsigned code = GetVerbCode(verb), len = GetVerbLen(verb);
  if (TR_PROXY_DETAIL) traceProxyStatus();
  bool verbTrace = TR_SESSVERB;
  if (verbTrace) trNlsPrintf(trSrcFile, __LINE__, 20768, len, code, trVerbType(code));
  if (rc == 0) rc = commWrite(comm_, verb, len);
  num_[SESS_ATTR_IO_BUSY] = 0;
  if (verbTrace) {
    bool comm = trIsCommTracingEnabled();
    if (rc == 0) {
      trNlsPrintf(trSrcFile, __LINE__, comm ? 20770 : 20771, len, code, trVerbType(code));
    } else {
      if (comm) trNlsPrintf(trSrcFile, __LINE__, 20772, len, code, trVerbType(code));
      trNlsPrintf(trSrcFile, __LINE__, 20773, len, code, trVerbType(code));
    }
  }
  if (poolMode_ && (!recvThruMethod_ || rc != 0)) commRetBuff(comm_, verb);
  if (rc == 0) return 0;
  // RC_SESSION_GONE gets no log message here; other codes do. Both end the session, and the caller
  // gets the original code, not that of the close.
  if (rc != RC_SESSION_GONE) trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20028, rc);
  num_[SESS_ATTR_BROKEN] = 1;
  sessClose();
  return rc;
}

int SessionObject::sessFlushVerb() {
  if (transition(SESS_EV_VERB, 20030) != 0) return RC_PROTOCOL;
  if (!num_[SESS_ATTR_NO_IO_START_TIME]) commStart_ = time(nullptr);
  num_[SESS_ATTR_IO_BUSY] = 1;
  // Passes no data, only asks the method to push out what it holds. A failure closes the session
  // just as a failed send does, but is only traced, not logged.
  int rc = commFlush(comm_, nullptr, 0);
  num_[SESS_ATTR_IO_BUSY] = 0;
  if (rc == 0) {
    if (TR_SESSION) trNlsPrintf(trSrcFile, __LINE__, 20032);
    return 0;
  }
  if (TR_SESSION) trNlsPrintf(trSrcFile, __LINE__, 20031, rc);
  num_[SESS_ATTR_BROKEN] = 1;
  sessClose();
  return rc;
}

// ---- Receiving ------------------------------------------------------------------

int SessionObject::recvInto(unsigned char* buffer, unsigned size) {
  if (transition(SESS_EV_VERB) != 0) return RC_PROTOCOL;
  if (!num_[SESS_ATTR_NO_IO_START_TIME]) commStart_ = time(nullptr);
  num_[SESS_ATTR_IO_BUSY] = 1;
  if (TR_PROXY_DETAIL) traceProxyStatus();
  bool verbTrace = TR_SESSVERB, comm = verbTrace && trIsCommTracingEnabled();
  if (verbTrace) trNlsPrintf(trSrcFile, __LINE__, comm ? 20761 : 20762);
  // vbRecvVerb gets the CRC mode by address and may change it, so a local byte is lent and then
  // stored back, even after a failure.
  unsigned char mode = static_cast<unsigned char>(num_[SESS_ATTR_CRC_MODE]);
  vbRecvArgs args{readComm, comm_, comm_->largeBuffers, &mode};
  int close = 0, stage = VB_READ_NONE;
  int rc = vbRecvVerb(args, buffer, size, &close, &stage);
  num_[SESS_ATTR_CRC_MODE] = mode;
  num_[SESS_ATTR_IO_BUSY] = 0;
  if (verbTrace) {
    if (comm && (rc == 0 || stage != VB_READ_NONE)) trNlsPrintf(trSrcFile, __LINE__, 20762);
    if (rc == 0) {
      unsigned code = GetVerbCode(buffer);
      trNlsPrintf(trSrcFile, __LINE__, 20765, GetVerbLen(buffer), code, trVerbType(code));
    } else if (stage == VB_READ_HEADER) {
      trNlsPrintf(trSrcFile, __LINE__, 20763);
      trNlsPrintf(trSrcFile, __LINE__, 20024, rc);
    } else if (stage == VB_READ_EXTENSION) {
      trNlsPrintf(trSrcFile, __LINE__, 20763);
    } else if (stage == VB_READ_BODY) {
      trNlsPrintf(trSrcFile, __LINE__, 20764);
    }
  }
  // Not every error ends the session: only when vbRecvVerb also sets close is it marked broken and
  // closed. Callers must therefore not take a nonzero code to mean that the session is gone.
  if (rc != 0 && close) {
    num_[SESS_ATTR_BROKEN] = 1;
    sessClose();
  }
  return rc;
}

// Passes the full buffer size, so when SESS_ATTR_RECV_CALLER is set the buffer in *verb must hold
// VB_BUFFER_SIZE bytes.
int SessionObject::sessRecvVerb(unsigned char** verb) { return sessRecvVerb(verb, VB_BUFFER_SIZE); }

int SessionObject::sessRecvVerb(unsigned char** verb, unsigned callerSize) {
  if (recvThruMethod_ && poolMode_) return sessRecvBuff(verb);
  // A received verb lives only until the next receive, which gives its pool buffer back here. A
  // caller that needs it longer must copy it or call sessResetVerbP first.
  if (poolMode_ && savedRecv_ != nullptr) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "sessRecvVerb returned BUFFER to fifo %p\n",
             static_cast<void*>(savedRecv_));
    commRetBuff(comm_, savedRecv_);
    savedRecv_ = nullptr;
  }
  // With this attribute *verb is an input, the caller's own buffer of callerSize bytes. Otherwise
  // it is an output, set below to a session buffer.
  if (num_[SESS_ATTR_RECV_CALLER]) return recvInto(*verb, callerSize);
  unsigned char* b = sessGetBufferP();
  if (b == nullptr) return RC_SESSION_GONE;
  *verb = b;
  if (poolMode_) savedRecv_ = b;
  return recvInto(b, VB_BUFFER_SIZE);
}

int SessionObject::sessRecvBuff(unsigned char** verb) {
  // Lives outside the loop because the check spans verbs: what vbCrcNext learns from a CRC verb is
  // needed when the verb it protects arrives in the next pass.
  vbCrcState st;
  for (;;) {
    // Also runs on later passes, where it returns the buffer of the CRC verb just consumed before
    // another is fetched.
    if (savedRecv_ != nullptr) {
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "sessRecvBuff returned BUFFER to fifo %p\n",
               static_cast<void*>(savedRecv_));
      commRetBuff(comm_, savedRecv_);
      savedRecv_ = nullptr;
    }
    if (transition(SESS_EV_VERB) != 0) return RC_PROTOCOL;
    if (!num_[SESS_ATTR_NO_IO_START_TIME]) commStart_ = time(nullptr);
    num_[SESS_ATTR_IO_BUSY] = 1;
    int rc = commRecvBuff(comm_, verb);
    num_[SESS_ATTR_IO_BUSY] = 0;
    if (rc == 0) savedRecv_ = *verb;
    // Byte 3 of a verb header holds the magic value. It is checked before the length is read,
    // since a buffer without it has no header to rely on.
    if (rc == 0 && (*verb)[3] != VB_MAGIC) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "sessRecvBuff(): Invalid verb received.\n");
      rc = RC_PROTOCOL;
    }
    // A failed receive or a bad header always closes the session; for a CRC error vbCrcNext
    // decides.
    int close = rc != 0;
    bool more = false;
    if (rc == 0) {
      unsigned char mode = static_cast<unsigned char>(num_[SESS_ATTR_CRC_MODE]);
      rc = vbCrcNext(&st, *verb, GetVerbLen(*verb), &mode, &more, &close);
      num_[SESS_ATTR_CRC_MODE] = mode;
    }
    if (rc != 0 && close) {
      num_[SESS_ATTR_BROKEN] = 1;
      sessClose();
    }
    // Goes round again only after a success that asks for more, so the caller is handed the
    // protected verb and not the CRC verb before it.
    if (rc != 0 || !more) return rc;
  }
}

// ---- Event cache ----------------------------------------------------------------

int SessionObject::sessCacheEvent(unsigned char* verb) {
  if (eventCount_ == eventCap_) {
    // Capacity grows 8, 16, 32 and so on. If realloc fails, the old array and its events stay
    // intact and the new verb still belongs to the caller.
    unsigned cap = eventCap_ ? eventCap_ * 2 : 8;
    unsigned char** grown = static_cast<unsigned char**>(realloc(events_cache_, cap * sizeof(unsigned char*)));
    if (grown == nullptr) return RC_NO_MEMORY;
    events_cache_ = grown;
    eventCap_ = cap;
  }
  events_cache_[eventCount_++] = verb;
  return 0;
}

// Sends the cached events in the order they were added. After a failure the rest are freed, not
// kept for a retry, so the cache is empty on return either way.
int SessionObject::sessFlushEvent() {
  int rc = 0;
  unsigned i = 0;
  for (; i < eventCount_; i++) {
    unsigned char* b = sessGetBufferP();
    if (b == nullptr) {
      rc = RC_SESSION_GONE;
      break;
    }
    // Sends a copy because sessSendVerb may put its buffer into the pool, where a malloc'ed event
    // must not go.
    memcpy(b, events_cache_[i], GetVerbLen(events_cache_[i]));
    free(events_cache_[i]);
    events_cache_[i] = nullptr;
    rc = sessSendVerb(b);
    if (rc != 0) {
      // This event was freed above, so the cleanup loop starts at the next one. When no buffer
      // could be had, the event was not yet copied and the loop must free it too.
      i++;
      break;
    }
  }
  for (; i < eventCount_; i++) free(events_cache_[i]);
  // Only the count is reset; the array and its capacity stay for the next events.
  eventCount_ = 0;
  return rc;
}

// ---- Creation through the session layer's table ---------------------------------

namespace {

Sess_o* newSessionObjectImpl(clientOptions* options, int serverSession) {
  SessionObject* s = new (std::nothrow) SessionObject(options, serverSession);
  // A constructor returns no code, so constructed() tells whether the object is complete. An
  // incomplete one is deleted, and the caller sees the same null as when memory runs out.
  if (s != nullptr && !s->constructed()) {
    delete s;
    s = nullptr;
  }
  return s;
}

void deleteSessionObjectImpl(Sess_o* session) {
  SessionObject* s = static_cast<SessionObject*>(session);
  SessionObject::release(s);
}

}  // namespace

void sessInstallSessionObject() {
  // Starts from the table in force so that the logon and ping entries already installed survive.
  // Until this has run, new_SessionObject returns null unless another creator is installed.
  sessLayerFuncs_t f = sessGetLayerFuncs();
  f.newSessionObject = newSessionObjectImpl;
  f.deleteSessionObject = deleteSessionObjectImpl;
  sessInstallLayerFuncs(&f);
}
