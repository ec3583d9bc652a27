// The session object's life cycle and verb traffic: the state table, init, open,
// close and terminate, the send and receive operations with their CRC steps, the
// verb buffers and the event cache.
#include <sys/time.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/com/comm.h"
#include "common/com/sessattr.h"
#include "common/com/sessfuncs.h"
#include "common/com/sharedvals.h"
#include "common/cu/cuverb.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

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

int testBit(const unsigned char* map, int bit) {
  return bit >= 0 && bit <= 127 && (map[bit / 8] & (0x80 >> (bit % 8))) != 0;
}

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

int SessionObject::transition(int event, unsigned message) {
  int from = sessGetState();
  if (from < sUninit || from > sTRANSERR) from = sTRANSERR;
  int to = sessTransition[event][from];
  if (to != sTRANSERR) {
    if (to != from) PrintTransition(kEventNames[event], from, to, 0);
    sessSetState(to);
    return 0;
  }
  if (from != sTRANSERR) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, message ? message : kRefusalMsg[event], stateName(from));
    PrintTransition(kEventNames[event], from, sTRANSERR, 1);
    sessSetState(sTRANSERR);
  }
  return 136;
}

// ---- Life cycle -----------------------------------------------------------------

int SessionObject::sessInit() {
  int from = sessGetState();
  if (transition(SESS_EV_INIT) != 0) return 136;
  // The state becomes sInit only on success.
  sessSetState(from);
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "sessInit(): starting\n");
  setBit(cliMap_, 26, num_[91] != 0);
  setBit(cliMap_, 27, num_[91] != 0);
  shmServerCtl_ = 0;
  unsigned short method = static_cast<unsigned short>(num_[26]);
  int mode = static_cast<int>(num_[61]);
  if (mode == 1 || mode == 2) method = COMM_KVTMEM;
  if (method == COMM_SHAREDMEM && !TEST_SHM_SERVER_CTL.on) shmServerCtl_ = 1;
  const char* address = pooled_[9];
  int port = port_;
  if (mode == 3) {
    address = text_[77];
    port = static_cast<int>(num_[78]);
  }
  if (setCommInfo(comm_, options_, method, static_cast<int>(num_[126]), address, port,
                  static_cast<uint8_t>(num_[72])) != 0)
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Error returned from setCommInfo().\n");
  comm_->largeBuffers = static_cast<int32_t>(num_[40]);
  comm_->abortFlag = static_cast<int32_t>(num_[31]);
  int rc = commLoad(comm_, method);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "sessInit(): commLoad returned %d.\n", rc);
    num_[31] = 1;
    return rc;
  }
  num_[31] = 0;
  ptr_[71] = nullptr;
  num_[4] = 0;
  sessSetState(sInit);
  PrintTransition("sessInit", from, sInit, 0);
  num_[115] = 9999;
  return 0;
}

int SessionObject::sessOpen() {
  int from = sessGetState();
  if (transition(SESS_EV_OPEN) != 0) return 136;
  sessSetState(from);
  savedRecv_ = nullptr;
  if (num_[72] == 0 && TEST_FORCEBUFFPOOL.on) num_[72] = static_cast<uint8_t>(TEST_FORCEBUFFPOOL.value);
  if (num_[72] > 0)
    poolMode_ = 1;
  else
    recvThruMethod_ = 0;
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "sessOpen(): calling the communication specific open routine\n");
  int rc = commOpen(comm_);
  if (rc == 0 && num_[126]) {
    char info[101] = {};
    if (commGetValue(comm_, COMM_SSL_INFO_STRING, info) == 0) sessSetString(120, info);
  }
  if (recvThruMethod_) poolMode_ = 1;
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 9020, rc);
    num_[31] = 1;
    sessClose();
    return rc;
  }
  sessSetState(sOpened);
  PrintTransition("sessOpen", sInit, sOpened, 0);
  transition(SESS_EV_SIGNON);
  num_[31] = 0;
  return 0;
}

int SessionObject::sessClose() {
  int from = sessGetState();
  if (transition(SESS_EV_CLOSE) != 0) return 136;
  if (from == sOpened || from == sSignedOn) {
    sessSetState(from);
    if (!num_[31] && serverSession_) {
      unsigned char* b = sessGetBufferP();
      if (b == nullptr) return 136;  // sessGetBufferP has closed the session
      SetVerbHdr(b, VB_SignOff, 4);
      comm_->endOfSession = 1;
      int rc = sessSendVerb(b);
      if (rc == 0) rc = sessFlushVerb();
      // A failed send or flush has closed the session already.
      if (rc != 0) return rc;
    }
    sessSetState(sInit);
    comm_->abortFlag = static_cast<int32_t>(num_[31]);
    int rc = commClose(comm_);
    if (rc != 0) {
      trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20035, rc);
      num_[31] = 1;
      return rc;
    }
  }
  if (poolMode_ && savedRecv_ != nullptr) {
    commRetBuff(comm_, savedRecv_);
    savedRecv_ = nullptr;
  }
  recvThruMethod_ = 0;
  poolMode_ = 0;
  comm_->endOfSession = 0;
  return 0;
}

int SessionObject::sessTerminate() {
  if (transition(SESS_EV_TERMINATE) != 0) return 136;
  if (comm_->method != COMM_KVTMEM) deallocateBufferPool(comm_);
  num_[46] = 0;
  return 0;
}

int SessionObject::sessGetCommAddrString(char* text) { return commGetValue(comm_, COMM_ADDR_STRING, text); }

// ---- Buffers --------------------------------------------------------------------

unsigned char* SessionObject::sessGetBufferP() {
  unsigned char* b = poolMode_ ? commGetBuff(comm_) : ownBuf_;
  if (b == nullptr) {
    num_[31] = 1;
    sessClose();
  }
  return b;
}

void SessionObject::sessRetBuffer(unsigned char* buffer) {
  if (poolMode_ && buffer != nullptr) commRetBuff(comm_, buffer);
}

int SessionObject::sessResetVerbP() {
  savedRecv_ = nullptr;
  return 0;
}

// ---- Sending --------------------------------------------------------------------

int SessionObject::sendCRC(unsigned char* verb) {
  if (!testBit(srvMap_, 23) || !vbCrcProtects(static_cast<unsigned char>(num_[64]), GetVerbCode(verb))) return 0;
  unsigned char local[VB_CRC_LEN];
  unsigned char* crc = local;
  if (poolMode_) {
    crc = commGetBuff(comm_);
    if (crc == nullptr) return -72;
  }
  vbBuildCRCVerb(crc, verb);
  int rc = commWrite(comm_, crc, VB_CRC_LEN);
  if (poolMode_ && (!recvThruMethod_ || rc != 0)) commRetBuff(comm_, crc);
  return rc;
}

int SessionObject::sessSendVerb(unsigned char* verb) {
  if (transition(SESS_EV_VERB, 20027) != 0) return 136;
  if (!num_[50]) commStart_ = time(nullptr);
  num_[36] = 1;
  // A CRC verb that cannot be written fails the send: the protected verb would
  // otherwise arrive without its announced check.
  int rc = sendCRC(verb);
  unsigned code = GetVerbCode(verb), len = GetVerbLen(verb);
  TRACE_VA(TR_SESSVERB, trSrcFile, __LINE__, "sessSendVerb: length %u, verb 0x%x (%s)\n", len, code,
           trVerbType(code));
  if (rc == 0) rc = commWrite(comm_, verb, len);
  num_[36] = 0;
  if (poolMode_ && (!recvThruMethod_ || rc != 0)) commRetBuff(comm_, verb);
  if (rc == 0) return 0;
  if (rc != -72) trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20028, rc);
  num_[31] = 1;
  sessClose();
  return rc;
}

int SessionObject::sessFlushVerb() {
  if (transition(SESS_EV_VERB, 20030) != 0) return 136;
  if (!num_[50]) commStart_ = time(nullptr);
  num_[36] = 1;
  int rc = commFlush(comm_, nullptr, 0);
  num_[36] = 0;
  if (rc == 0) return 0;
  trNlsPrintf(trSrcFile, __LINE__, 20031, rc);
  num_[31] = 1;
  sessClose();
  return rc;
}

// ---- Receiving ------------------------------------------------------------------

int SessionObject::recvInto(unsigned char* buffer, unsigned size) {
  if (transition(SESS_EV_VERB) != 0) return 136;
  if (!num_[50]) commStart_ = time(nullptr);
  num_[36] = 1;
  unsigned char mode = static_cast<unsigned char>(num_[64]);
  vbRecvArgs args{readComm, comm_, comm_->largeBuffers, &mode};
  int close = 0;
  int rc = vbRecvVerb(args, buffer, size, &close);
  num_[64] = mode;
  num_[36] = 0;
  if (rc != 0 && close) {
    num_[31] = 1;
    sessClose();
  }
  return rc;
}

int SessionObject::sessRecvVerb(unsigned char** verb) { return sessRecvVerb(verb, VB_BUFFER_SIZE); }

int SessionObject::sessRecvVerb(unsigned char** verb, unsigned callerSize) {
  if (recvThruMethod_ && poolMode_) return sessRecvBuff(verb);
  if (poolMode_ && savedRecv_ != nullptr) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "sessRecvVerb returned BUFFER to fifo %p\n",
             static_cast<void*>(savedRecv_));
    commRetBuff(comm_, savedRecv_);
    savedRecv_ = nullptr;
  }
  if (num_[68]) return recvInto(*verb, callerSize);
  unsigned char* b = sessGetBufferP();
  if (b == nullptr) return -72;
  *verb = b;
  if (poolMode_) savedRecv_ = b;
  return recvInto(b, VB_BUFFER_SIZE);
}

int SessionObject::sessRecvBuff(unsigned char** verb) {
  bool check = false;
  uint32_t value = 0;
  unsigned following = 0;
  for (int crcs = 0;; crcs++) {
    if (savedRecv_ != nullptr) {
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "sessRecvBuff returned BUFFER to fifo %p\n",
               static_cast<void*>(savedRecv_));
      commRetBuff(comm_, savedRecv_);
      savedRecv_ = nullptr;
    }
    if (transition(SESS_EV_VERB) != 0) return 136;
    if (!num_[50]) commStart_ = time(nullptr);
    num_[36] = 1;
    int rc = commRecvBuff(comm_, verb);
    num_[36] = 0;
    if (rc == 0) savedRecv_ = *verb;
    unsigned code = rc == 0 ? GetVerbCode(*verb) : 0;
    if (rc == 0 && (*verb)[3] != VB_MAGIC) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "sessRecvBuff(): Invalid verb received.\n");
      rc = 136;
    } else if (rc == 0 && code == VB_CRCverb && (GetVerbLen(*verb) < VB_CRC_LEN || crcs >= VB_MAX_CRC_NESTING)) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "sessRecvBuff(): CRC verb refused.\n");
      rc = 136;
    }
    if (rc != 0) {
      num_[31] = 1;
      sessClose();
      return rc;
    }
    if (check) {
      if (code != following) {
        trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSVERB, 1867, trVerbType(following), trVerbType(code));
        return 113;
      }
      if (vbCrc(*verb, GetVerbLen(*verb)) != value) return 236;
    }
    if (code != VB_CRCverb) return 0;
    const CRCVerb* cv = reinterpret_cast<const CRCVerb*>(*verb);
    value = GetFour(cv->crcValue);
    following = GetFour(cv->vbFollowing);
    check = cv->crcVer == 0;
    if (!check && num_[64] != 0) {
      num_[64] = 0;
      trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSVERB, 1871, static_cast<int>(cv->crcVer));
    }
  }
}

// ---- Event cache ----------------------------------------------------------------

int SessionObject::sessCacheEvent(unsigned char* verb) {
  if (eventCount_ == eventCap_) {
    unsigned cap = eventCap_ ? eventCap_ * 2 : 8;
    unsigned char** grown = static_cast<unsigned char**>(realloc(events_cache_, cap * sizeof(unsigned char*)));
    if (grown == nullptr) return 102;
    events_cache_ = grown;
    eventCap_ = cap;
  }
  events_cache_[eventCount_++] = verb;
  return 0;
}

int SessionObject::sessFlushEvent() {
  int rc = 0;
  unsigned i = 0;
  for (; i < eventCount_; i++) {
    unsigned char* b = sessGetBufferP();
    if (b == nullptr) {
      rc = -72;
      break;
    }
    memcpy(b, events_cache_[i], GetVerbLen(events_cache_[i]));
    free(events_cache_[i]);
    events_cache_[i] = nullptr;
    rc = sessSendVerb(b);
    if (rc != 0) {
      i++;
      break;
    }
  }
  for (; i < eventCount_; i++) free(events_cache_[i]);
  eventCount_ = 0;
  return rc;
}

// ---- Creation through the session layer's table ---------------------------------

namespace {

Sess_o* newSessionObjectImpl(clientOptions* options, int serverSession) {
  SessionObject* s = new (std::nothrow) SessionObject(options, serverSession);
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
  sessLayerFuncs_t f{};
  f.newSessionObject = newSessionObjectImpl;
  f.deleteSessionObject = deleteSessionObjectImpl;
  sessInstallLayerFuncs(&f);
}
