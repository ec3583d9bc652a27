// The session object's life cycle: the state table, init, open, close and terminate.
// Its making is session control's (common/com/ctl/session.cpp), its verb traffic is in
// sesstraffic.cpp.
#include <cstdio>

#include "common/com/comm.h"
#include "common/com/sessattr.h"
#include "common/com/wire/sharedvals.h"
#include "common/cu/frame/cuverb.h"
#include "common/opt/optstore.h"
#include "common/unx/net/pssocket.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

// The row is the event and the column the current state, in the order of sessStateNames; the cell
// is the next state, and sTRANSERR there means refusal. Open in sInit (row 1, column 1) gives
// sOpened, while a second open in sOpened gives sTRANSERR. Out of sTRANSERR only init leads back,
// to sInit.
const int sessTransition[6][5] = {
    {sInit, sTRANSERR, sTRANSERR, sTRANSERR, sInit},          // init
    {sTRANSERR, sOpened, sTRANSERR, sTRANSERR, sTRANSERR},    // open
    {sTRANSERR, sTRANSERR, sSignedOn, sTRANSERR, sTRANSERR},  // sign-on
    {sTRANSERR, sInit, sOpened, sSignedOn, sTRANSERR},        // verb traffic
    {sUninit, sInit, sInit, sInit, sTRANSERR},                // close
    {sUninit, sUninit, sTRANSERR, sTRANSERR, sTRANSERR},      // terminate
};

// Indexed by the state number, so the order must stay that of the table's columns.
const char* const sessStateNames[5] = {"sUninit", "sInit", "sOpened", "sSignedOn", "sTRANSERR"};

namespace {

// Indexed by event like the table's rows and kRefusalMsg: a new event needs an entry in all three,
// at the same place.
const char* const kEventNames[6] = {"sessInit", "sessOpen", "sessSignOn", "sessVerb", "sessClose",
                                    "sessTerminate"};
// Refusal message per event (the verb event names its own below).
const unsigned kRefusalMsg[6] = {20052, 20007, 20007, 20023, 20033, 20037};

// Bits count from the high end of each byte. Bit 26 is in byte 3 (26 / 8) under mask 0x20 (0x80 >>
// 2), and bit 27 is next to it under 0x10.
void setBit(unsigned char* map, int bit, bool on) {
  if (on)
    map[bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
  else
    map[bit / 8] &= static_cast<unsigned char>(~(0x80 >> (bit % 8)));
}

const char* stateName(int s) { return s >= 0 && s <= 4 ? sessStateNames[s] : "?"; }

}  // namespace

// With log set the change goes to the logging call whether or not session tracing is on; otherwise
// it is traced, and only under TR_SESSION.
void PrintTransition(const char* operation, int from, int to, int log) {
  if (log)
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20051, operation, stateName(from), stateName(to));
  else if (TR_SESSION)
    trNlsPrintf(trSrcFile, __LINE__, 20051, operation, stateName(from), stateName(to));
}

// Looks up the event in the table and sets the new state, or refuses with RC_PROTOCOL. A nonzero
// message replaces the event's own refusal message. The event itself must be a valid row, as it is
// used as an index unchecked.
int SessionObject::transition(int event, unsigned message) {
  int from = sessGetState();
  // A state outside the table counts as sTRANSERR, which keeps the column index in range.
  if (from < sUninit || from > sTRANSERR) from = sTRANSERR;
  int to = sessTransition[event][from];
  if (to != sTRANSERR) {
    // Init, open and close trace their change once they have succeeded.
    bool tracedLater = event == SESS_EV_INIT || event == SESS_EV_OPEN || event == SESS_EV_CLOSE;
    // Verb traffic leaves the state as it was, so it passes here without a trace line for each
    // verb.
    if (to != from && !tracedLater) PrintTransition(kEventNames[event], from, to, 0);
    sessSetState(to);
    return 0;
  }
  // Only the first refusal is logged and moves the state. Once in sTRANSERR, further refused
  // events just return RC_PROTOCOL, so the log shows the event that began the trouble.
  if (from != sTRANSERR) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, message ? message : kRefusalMsg[event], stateName(from));
    PrintTransition(kEventNames[event], from, sTRANSERR, 1);
    sessSetState(sTRANSERR);
  }
  return RC_PROTOCOL;
}

// ---- Life cycle -----------------------------------------------------------------

const replSvrConnData_t* SessionObject::activeReplServer() const {
  if (options_ == nullptr) return nullptr;
  // The first entry marked used wins; the result is null when there are no options, no list or no
  // used entry. It points into the options' list.
  for (const replSvrConnData_t* r = options_->replServerList; r != nullptr; r = r->next)
    if (r->used) return r;
  return nullptr;
}

// Both sessInit and sessOpen come through here, so the connection's fields are set afresh at open
// from attributes that may have changed since init. The fields below are filled even when
// setCommInfo fails; its result is handed on at the end.
int SessionObject::applyCommInfo(unsigned short method, const char* address, int port, const char* modeName) {
  int rc = setCommInfo(comm_, options_, method, static_cast<int>(num_[SESS_ATTR_USE_SSL]), address, port,
                       static_cast<uint8_t>(num_[SESS_ATTR_EXTRA_BUFFERS]));
  comm_->clientSharedBuffers = shmServerCtl_;
  // The method hands out each received buffer through the saved-receive field; a
  // buffer named there goes back to the pool when the connection closes.
  comm_->currentBufOut = &savedRecv_;
  // Init passes no mode name, so the listener name is written only at open. A name too long for
  // the field is cut off, still with its ending zero.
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
  // Bits 26 and 27 of the client map are set or cleared together, so a session used again does not
  // keep the earlier setting.
  setBit(cliMap_, 26, num_[SESS_ATTR_SMALL_BUSINESS] != 0);
  setBit(cliMap_, 27, num_[SESS_ATTR_SMALL_BUSINESS] != 0);
  shmServerCtl_ = 0;
  unsigned short method = static_cast<unsigned short>(num_[SESS_ATTR_COMM_METHOD]);
  int mode = static_cast<int>(num_[SESS_ATTR_SESS_MODE]);
  // Modes 1 and 2 use the in-process method whatever was configured, as does mode 0 for a server
  // session with a local catalog. The configured method then counts only in the other cases.
  if (mode == 1 || mode == 2 || (mode == 0 && serverSession_ && localCatalog_)) {
    method = COMM_KVTMEM;
    if (options_ != nullptr && options_->lanFreeCommMethod == COMM_SHAREDMEM && !TEST_SHM_SERVER_CTL.on)
      shmServerCtl_ = 1;
  } else if (method == COMM_SHAREDMEM && !TEST_SHM_SERVER_CTL.on) {
    shmServerCtl_ = 1;
  }
  const char* address = pooled_[SESS_ATTR_PEER_ADDRESS];
  int port = port_;
  // Mode 3 takes its own address and port and runs over TCP/IP: version 6 only if the options name
  // it, version 4 otherwise, also when there are no options.
  if (mode == 3) {
    address = text_[SESS_ATTR_C2C_ADDRESS];
    port = static_cast<int>(num_[SESS_ATTR_C2C_PORT]);
    method = options_ != nullptr && options_->commMethod == COMM_V6TCPIP ? COMM_V6TCPIP : COMM_TCPIP;
  }
  const replSvrConnData_t* repl = activeReplServer();
  if (repl != nullptr) sessSetString(SESS_ATTR_REPL_SERVER, repl->serverName);
  // Failover needs mode 4, the permission attribute and a used replication server; lacking one of
  // them, the normal peer address stays. The port follows the SSL attribute.
  if (mode == 4 && num_[SESS_ATTR_MAY_FAIL_OVER] && repl != nullptr) {
    address = repl->address;
    port = num_[SESS_ATTR_USE_SSL] ? repl->sslPort : repl->tcpPort;
    num_[SESS_ATTR_FAILOVER] = 1;
  }
  // Stored back because sessOpen reads its method from this attribute and must open the method
  // that is loaded here.
  num_[SESS_ATTR_COMM_METHOD] = method;
  // A failure here is only traced; the result of commLoad decides whether init succeeds.
  if (applyCommInfo(method, address, port, nullptr) != 0)
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Error returned from setCommInfo().\n");
  comm_->largeBuffers = static_cast<int32_t>(num_[SESS_ATTR_LARGE_BUFFERS]);
  comm_->abortFlag = static_cast<int32_t>(num_[SESS_ATTR_BROKEN]);
  int rc = comm_->commLoad(comm_, method);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "sessInit(): commLoad returned %d.\n", rc);
    // The state is still the one init started from, since it was put back above, so a failed init
    // can be tried again.
    num_[SESS_ATTR_BROKEN] = 1;
    return rc;
  }
  num_[SESS_ATTR_BROKEN] = 0;
  // sessOpen takes a non-null pointer here as a connection that exists already, so it must be
  // cleared before the session is used anew.
  ptr_[SESS_ATTR_SCHEDPING] = nullptr;
  num_[SESS_ATTR_PROMPTED] = 0;
  sessSetState(sInit);
  PrintTransition("sessInit", from, sInit, 0);
  num_[SESS_ATTR_INVENTORY_DAYS] = 9999;
  if (TR_SESSION) trNlsPrintf(trSrcFile, __LINE__, 20006);
  return 0;
}

// Ends an open connection, with a sign-off when that is possible, then resets the receive and pool
// settings. From sInit or sUninit there is no connection to end and only the reset is done. The
// send and receive methods call this too when they fail.
int SessionObject::sessClose() {
  int from = sessGetState();
  if (transition(SESS_EV_CLOSE) != 0) return RC_PROTOCOL;
  if (from == sOpened || from == sSignedOn) {
    // The transition has already moved the state to sInit, where the table refuses verbs. The old
    // state is put back so that the sign-off can be sent.
    sessSetState(from);
    // A broken session gets no sign-off. This also ends the recursion: a failed send sets the
    // broken attribute before it calls sessClose again, and that inner call goes straight to
    // commClose.
    if (!num_[SESS_ATTR_BROKEN] && serverSession_) {
      if (TR_SESSION) trNlsPrintf(trSrcFile, __LINE__, 20034);
      unsigned char* b = sessGetBufferP();
      if (b == nullptr) return RC_PROTOCOL;  // sessGetBufferP has closed the session
      // The sign-off is a bare header, 4 bytes long.
      SetVerbHdr(b, VB_SignOff, 4);
      comm_->endOfSession = 1;
      int rc = sessSendVerb(b);
      if (rc == 0) rc = sessFlushVerb();
      // A failed send or flush has closed the session already.
      if (rc != 0) return rc;
    }
    // Set ahead of commClose, so that the session is in sInit even if closing the connection
    // fails.
    sessSetState(sInit);
    comm_->abortFlag = static_cast<int32_t>(num_[SESS_ATTR_BROKEN]);
    int rc = commClose(comm_);
    if (rc != 0) {
      trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20035, rc);
      num_[SESS_ATTR_BROKEN] = 1;
      return rc;
    }
    PrintTransition("sessClose", from, sInit, 0);
  }
  // This must come before pool mode is turned off below, as the buffer belongs to the pool.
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

int SessionObject::sessTerminate() {
  if (TR_SESSION) {
    trNlsPrintf(trSrcFile, __LINE__, 20038);
    trNlsPrintf(trSrcFile, __LINE__, 20040);
  }
  // The table accepts this only in sUninit and sInit. An open session must be closed first;
  // otherwise it ends in sTRANSERR and its pool is not freed here.
  if (transition(SESS_EV_TERMINATE) != 0) return RC_PROTOCOL;
  if (comm_->method != COMM_KVTMEM) deallocateBufferPool(comm_);
  num_[SESS_ATTR_RECONNECTS] = 0;
  return 0;
}

int SessionObject::sessGetCommAddrString(char* text) {
  // commGetValue answers nonzero for success, which is turned into the 0 of a return code.
  return commGetValue(comm_, COMM_ADDR_STRING, text) ? 0 : RC_UNEXPECTED;
}

void SessionObject::sessTcpShutDown() {
  // The state table is not consulted and the state stays as it is; sessClose is still needed to
  // end the session.
  if (comm_ != nullptr) psTcpShutDown(comm_);
}

void SessionObject::sessSetRecvLimit(uint32_t seconds) {
  if (comm_ != nullptr) comm_->tcp.recvLimitSeconds = seconds;
}

// ---- Open -----------------------------------------------------------------------

int SessionObject::sessOpen() {
  if (TR_SESSION) trNlsPrintf(trSrcFile, __LINE__, 20009);
  int from = sessGetState();
  if (transition(SESS_EV_OPEN) != 0) return RC_PROTOCOL;
  // The state goes back to sInit until the connection stands. If the open fails, the sessClose
  // below then finds nothing open and only resets the settings.
  sessSetState(from);
  savedRecv_ = nullptr;
  // The test value is used only when no extra buffers were configured, and only its low 8 bits
  // count: 0x105 would give 5.
  if (num_[SESS_ATTR_EXTRA_BUFFERS] == 0 && TEST_FORCEBUFFPOOL.on) num_[SESS_ATTR_EXTRA_BUFFERS] = static_cast<uint8_t>(TEST_FORCEBUFFPOOL.value);
  if (num_[SESS_ATTR_EXTRA_BUFFERS] > 0)
    poolMode_ = 1;
  else
    recvThruMethod_ = 0;
  ZccSessionRequestor* requestor = requestorLink_ != nullptr ? requestorLink_->persistent() : nullptr;
  bool persistent = requestor != nullptr;
  // A persistent requestor turns the pool off, but the mode switch below runs later and can turn
  // it on again.
  if (persistent) poolMode_ = 0;

  unsigned short method = static_cast<unsigned short>(num_[SESS_ATTR_COMM_METHOD]);
  const char* address = pooled_[SESS_ATTR_PEER_ADDRESS];
  int port = port_;
  const char* modeName = nullptr;
  switch (static_cast<int>(num_[SESS_ATTR_SESS_MODE])) {
    case 1:
      // The in-process modes receive whole verbs in pool buffers, so both flags are set together
      // and the listener name tells which mode it is.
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
      // This has to precede applyCommInfo, which passes the SSL attribute on to setCommInfo.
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
    rc = requestorLink_->getConnection(requestor, comm_);
    if (rc != 0) {
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "sessOpen(): getConnection() failed with rc(%d)\n", rc);
    } else {
      // Noted before the first verb is tried: if that fails, the connection is already there and
      // has to be closed below.
      connected = true;
      rc = requestorLink_->firstVerb(this);
      if (rc != 0) {
        TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "sessOpen(): cuGetNewClientSession() failed with rc(%d)\n", rc);
      } else {
        num_[SESS_ATTR_PROMPTED] = 2;
        char peer[128] = {};
        // The peer address becomes that of the connection really obtained; if it cannot be read,
        // the old one stays.
        if (sessGetCommAddrString(peer) == 0) sessSetString(SESS_ATTR_PEER_ADDRESS, peer);
      }
    }
  }
  // Only a session that makes its own connection opens one here; a prompted or requested one has
  // it already.
  if (rc == 0 && !prompted && !persistent) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "sessOpen(): calling the communication specific open routine\n");
    rc = commOpen(comm_);
    if (rc == 0 && num_[SESS_ATTR_USE_SSL]) {
      char info[101] = {};
      if (commGetValue(comm_, COMM_SSL_INFO_STRING, info)) sessSetString(SESS_ATTR_SECURE_DESC, info);
    }
  }
  // sessRecvVerb takes the whole-verb path only with both flags on, so pool mode must follow
  // whatever turned it off above.
  if (recvThruMethod_) poolMode_ = 1;
  if (rc != 0) {
    // The caller reports the failure, or tries again while it reconnects.
    trNlsLogOnlyPrintf(trSrcFile, __LINE__, TR_SESSION, 9020, rc);
    num_[SESS_ATTR_BROKEN] = 1;
    // A connection taken from the requestor is not open in the state table: end it here.
    if (connected) {
      comm_->abortFlag = 1;
      commClose(comm_);
    }
    sessClose();
    return rc;
  }
  sessSetState(sOpened);
  PrintTransition("sessOpen", sInit, sOpened, 0);
  // The sign-on event follows at once, so a successful open leaves the session in sSignedOn, not
  // sOpened.
  transition(SESS_EV_SIGNON);
  num_[SESS_ATTR_BROKEN] = 0;
  if (TR_SESSION) {
    trNlsPrintf(trSrcFile, __LINE__, 20012);
    trNlsPrintf(trSrcFile, __LINE__, 20022);
  }
  return 0;
}
