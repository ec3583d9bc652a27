// The session object's verb traffic: the verb buffers, the send and receive
// operations with their CRC steps, and the event cache.
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/com/comm.h"
#include "common/com/sessattr.h"
#include "common/com/sessfuncs.h"
#include "common/com/sessint.h"
#include "common/com/wire/sharedvals.h"
#include "common/cu/frame/cuverb.h"
#include "common/opt/optstore.h"
#include "common/unx/net/pssocket.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/svc/timer.h"
#include "common/ut/trace.h"
#include "common/ut/traceaddr.h"
#include "common/ut/trverb.h"

using sessint::readComm;
using sessint::testBit;

// ---- Buffers --------------------------------------------------------------------

unsigned char* SessionObject::sessGetBufferP() {
  // In pool mode each call takes a buffer from the pool; otherwise each call gives the same
  // ownBuf_, and a new verb overwrites the last. On null the session is already closed, and since
  // it is marked broken first, that close sends no sign-off and does not come back here.
  unsigned char* b = poolMode_ ? commGetBuff(comm_) : ownBuf_;
  if (b == nullptr) {
    num_[SESS_ATTR_BROKEN] = 1;
    sessClose();
  }
  return b;
}

void SessionObject::sessRetBuffer(unsigned char* buffer) {
  // Outside pool mode there is nothing to give back, as ownBuf_ stays with the session.
  if (poolMode_ && buffer != nullptr) commRetBuff(comm_, buffer);
}

int SessionObject::sessResetVerbP() {
  // Forgets the last received buffer without returning it, so the next receive or close leaves it
  // alone and it stays with whoever holds the verb.
  savedRecv_ = nullptr;
  return 0;
}

// ---- Sending --------------------------------------------------------------------

void SessionObject::TestlfagCRC(CRCVerb* crc, VerbHdr* verb) {
  // Damages a verb or its CRC on purpose when the test flag is on. The flag's value holds, from
  // the top, 4 bits for what, 4 for when, 8 for the mask and 16 for n. With 0x14010003, what is 1,
  // when is 4, the mask 1 and n 3: every third verb gets the lowest bit of its first CRC byte
  // flipped.
  if (!TEST_CRC.on) return;
  uint32_t v = static_cast<uint32_t>(TEST_CRC.value);
  unsigned when = (v >> 24) & 0xF, what = (v >> 28) & 0xF, n = v & 0xFFFF;
  unsigned char mask = static_cast<unsigned char>((v >> 16) & 0xFF);
  // A zero mask would flip nothing.
  if (mask == 0) mask = 1;
  unsigned char* p = reinterpret_cast<unsigned char*>(verb);
  unsigned code = GetVerbCode(p);
  bool dataVerb = code == VB_Data || code == VB_ExtData || code == VB_RemoteDataRef;
  // When 0 with a count becomes "every nth", but over data verbs alone, as the others return
  // before they are counted. When 4 given directly counts all verbs that come here.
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
      // The first verb starts the timer, and the first verb after it has run out is damaged. The
      // timer is then destroyed, so the next verb starts a new round.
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
      // The test for zero guards the division. The count starts again after each hit.
      if (n != 0 && crcTestCount_ % n == 0) {
        corrupt = true;
        crcTestCount_ = 0;
      }
      break;
    default:
      corrupt = dataVerb;
      break;
  }
  if (corrupt) {
    switch (what) {
      case 1: crc->crcValue[0] ^= mask; break;
      case 2: crc->vbFollowing[0] ^= mask; break;
      case 4: crc->crcVer ^= mask; break;
      // The CRC was computed before this call, so changing the last byte of the protected verb
      // makes the two disagree.
      default: p[GetVerbLen(p) - 1] ^= mask; break;
    }
  }
  const char* whenText = when == 1 ? "verb type" : when == 2 ? "time" : when == 4 ? "every nth" : "every data";
  const char* whatText = what == 1 ? "CRC value" : what == 2 ? "vbFollow" : what == 4 ? "CRC Ver" : "following verb";
  TRACE_VA(TR_SESSVERB, trSrcFile, __LINE__,
           "Corrupted this verb? %s Testflag is when: %s, what: %s, mask: %x, n or time: %d verb count: %d\n",
           corrupt ? "yes" : "no", whenText, whatText, mask, static_cast<int>(n), static_cast<int>(crcTestCount_));
}

// Sends a CRC verb ahead of the verb it protects, if bit 23 of the server's map is set and the CRC
// mode covers this verb code. The result is 0 in every case, so a caller cannot learn from it
// whether a CRC verb went out.
int SessionObject::SendCRC(VerbHdr* hdr) {
  unsigned char* verb = reinterpret_cast<unsigned char*>(hdr);
  if (!testBit(srvMap_, 23) || !vbCrcProtects(static_cast<unsigned char>(num_[SESS_ATTR_CRC_MODE]), GetVerbCode(verb))) return 0;
  unsigned char local[VB_CRC_LEN];
  unsigned char* crc = local;
  // Without the pool a local buffer will do. In pool mode the verb is built in a pool buffer,
  // because with whole-verb delivery the buffer is not given back after a good write.
  if (poolMode_) {
    crc = commGetBuff(comm_);
    if (crc == nullptr) {
      // As for any verb buffer that cannot be had: the session is closed, no CRC verb goes.
      num_[SESS_ATTR_BROKEN] = 1;
      sessClose();
      return 0;
    }
  }
  vbBuildCRCVerb(crc, verb);
  TestlfagCRC(reinterpret_cast<CRCVerb*>(crc), hdr);
  // The write's result is not looked at: the protected verb follows in any case.
  int rc = commWrite(comm_, crc, VB_CRC_LEN);
  if (poolMode_ && (!recvThruMethod_ || rc != 0)) commRetBuff(comm_, crc);
  return 0;
}

void SessionObject::traceProxyStatus() {
  auto text = [this](int a) {
    // A null must not reach the %s of the trace format, so an attribute without a value prints as
    // empty.
    const char* t = sessGetString(a);
    return t != nullptr ? t : "";
  };
  trTraceVA(trSrcFile, __LINE__,
            "\nProxy status       :  %s \nAuthorizing Node Name:  %s \nCurrent Node         :  %s \n"
            "FromNode             :  %s \nAsNode               :  %s \n",
            num_[SESS_ATTR_PROXY] ? "YES" : "NO", text(76), text(5), text(38), text(75));
}

int SessionObject::sessSendVerb(unsigned char* verb) {
  // The verb event may run only in sOpened and sSignedOn, hence also within sessClose once that
  // has put the old state back.
  if (transition(SESS_EV_VERB, 20027) != 0) return RC_PROTOCOL;
  if (!num_[SESS_ATTR_NO_IO_START_TIME]) commStart_ = time(nullptr);
  num_[SESS_ATTR_IO_BUSY] = 1;
  // The verb's buffer goes back to the pool it came from, also when the CRC step closed
  // the session (which turns pool mode off).
  const bool pooled = poolMode_, thruMethod = recvThruMethod_;
  (void)SendCRC(reinterpret_cast<VerbHdr*>(verb));
  // Code and length are read before the write, since the traces after it need them when the buffer
  // may no longer be this session's to read.
  unsigned code = GetVerbCode(verb), len = GetVerbLen(verb);
  if (TR_PROXY_DETAIL) traceProxyStatus();
  bool verbTrace = TR_SESSVERB;
  if (verbTrace) trNlsPrintf(trSrcFile, __LINE__, 20768, len, code, trVerbType(code));
  int rc = commWrite(comm_, verb, len);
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
  // After a good write with whole-verb delivery the buffer is not returned here; in pool mode
  // every other outcome returns it. The caller must not use the verb after this call.
  if (pooled && (!thruMethod || rc != 0)) commRetBuff(comm_, verb);
  if (rc == 0) return 0;
  // The caller reports the failure, or reopens the session: the log explains it.
  if (rc != RC_SESSION_GONE) trNlsLogOnlyPrintf(trSrcFile, __LINE__, TR_SESSION, 20028, rc);
  // Marked broken first, so that sessClose does not try to send a sign-off over the failed
  // connection.
  num_[SESS_ATTR_BROKEN] = 1;
  sessClose();
  return rc;
}

// Pushes out what earlier sends left with the communication method. Any failure closes the
// session, so the caller must not close it again to clean up.
int SessionObject::sessFlushVerb() {
  if (transition(SESS_EV_VERB, 20030) != 0) return RC_PROTOCOL;
  if (!num_[SESS_ATTR_NO_IO_START_TIME]) commStart_ = time(nullptr);
  num_[SESS_ATTR_IO_BUSY] = 1;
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
  // vbRecvVerb works on a copy of the CRC mode and may change it, so the copy is stored back
  // below, after a failed receive too.
  unsigned char mode = static_cast<unsigned char>(num_[SESS_ATTR_CRC_MODE]);
  vbRecvArgs args{readComm, comm_, comm_->largeBuffers, &mode};
  // On failure, close says whether the session must end and stage how far the read got, which
  // picks the trace messages.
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
  // A failure without close leaves the session open; the caller sees only the return code.
  if (rc != 0 && close) {
    num_[SESS_ATTR_BROKEN] = 1;
    sessClose();
  }
  return rc;
}

// If the session receives into the caller's buffer, this form takes that buffer to hold
// VB_BUFFER_SIZE bytes.
int SessionObject::sessRecvVerb(unsigned char** verb) { return sessRecvVerb(verb, VB_BUFFER_SIZE); }

// Takes one of three ways: whole verbs from the method, the caller's own buffer, or a buffer of
// the session. callerSize matters only for the second.
int SessionObject::sessRecvVerb(unsigned char** verb, unsigned callerSize) {
  if (recvThruMethod_ && poolMode_) return sessRecvBuff(verb);
  // The previous verb's buffer goes back now, so a received verb is valid only until the next
  // receive, unless sessResetVerbP has released it from this.
  if (poolMode_ && savedRecv_ != nullptr) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "sessRecvVerb returned BUFFER to fifo %x\n", trAddr32(savedRecv_));
    commRetBuff(comm_, savedRecv_);
    savedRecv_ = nullptr;
  }
  // Here *verb is input: it must already point to callerSize bytes, and it is left unchanged.
  if (num_[SESS_ATTR_RECV_CALLER]) return recvInto(*verb, callerSize);
  unsigned char* b = sessGetBufferP();
  if (b == nullptr) return RC_SESSION_GONE;
  *verb = b;
  // Saved before the read, so that the buffer finds its way back to the pool even if the read
  // fails.
  if (poolMode_) savedRecv_ = b;
  return recvInto(b, VB_BUFFER_SIZE);
}

int SessionObject::sessRecvBuff(unsigned char** verb) { return CheckCRC(verb); }

int SessionObject::sessSetReadAhead(int mode) {
  if (comm_ == nullptr) return 0;
  // The former mode is returned so that a caller can restore it; without a connection the answer
  // is 0.
  const int was = comm_->readAhead;
  comm_->readAhead = mode;
  return was;
}

int SessionObject::CheckCRC(unsigned char** verb) {
  // Kept outside the loop, because what a CRC verb announces must still be known in the next pass,
  // when the verb it protects arrives.
  vbCrcState st;
  for (;;) {
    // This returns the buffer of the previous call and, in later passes, that of the verb just
    // consumed by the CRC step.
    if (savedRecv_ != nullptr) {
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "sessRecvBuff returned BUFFER to fifo %x\n", trAddr32(savedRecv_));
      commRetBuff(comm_, savedRecv_);
      savedRecv_ = nullptr;
    }
    if (transition(SESS_EV_VERB) != 0) return RC_PROTOCOL;
    if (!num_[SESS_ATTR_NO_IO_START_TIME]) commStart_ = time(nullptr);
    num_[SESS_ATTR_IO_BUSY] = 1;
    int rc = commRecvBuff(comm_, verb);
    num_[SESS_ATTR_IO_BUSY] = 0;
    // Saved before the verb is checked, so that a rejected verb's buffer is returned as well.
    if (rc == 0) savedRecv_ = *verb;
    if (rc == 0 && (*verb)[3] != VB_MAGIC) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "sessRecvBuff(): Invalid verb received.\n");
      rc = RC_PROTOCOL;
    }
    // A failed read or a wrong magic byte always closes the session; for a CRC failure vbCrcNext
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
    // With more set, the verb was not one for the caller and the loop reads the next.
    if (rc != 0 || !more) return rc;
  }
}

// ---- Event cache ----------------------------------------------------------------

int SessionObject::sessCacheEvent(unsigned char* verb) {
  // The array doubles when full: 8, 16, 32 places. The new pointer is checked before it replaces
  // the old one, so a failed realloc keeps the events cached so far, and the new verb stays with
  // the caller.
  if (eventCount_ == eventCap_) {
    unsigned cap = eventCap_ ? eventCap_ * 2 : 8;
    unsigned char** grown = static_cast<unsigned char**>(realloc(events_cache_, cap * sizeof(unsigned char*)));
    if (grown == nullptr) return RC_NO_MEMORY;
    events_cache_ = grown;
    eventCap_ = cap;
  }
  // The pointer itself is kept, not a copy. From here the cache owns the verb, which must come
  // from malloc, since sessFlushEvent releases it with free.
  events_cache_[eventCount_++] = verb;
  return 0;
}

// Every cached verb is sent in turn (none more once no buffer can be had). The first
// failure is answered, not 0: the caller learns the events did not all reach the server.
int SessionObject::sessFlushEvent() {
  int rc = 0;
  unsigned i = 0;
  for (; i < eventCount_; i++) {
    unsigned char* b = sessGetBufferP();
    if (b == nullptr) {
      if (rc == 0) rc = RC_SESSION_GONE;
      break;
    }
    // Sent from a session buffer, not from the cached memory, because sessSendVerb may give its
    // buffer to the pool.
    memcpy(b, events_cache_[i], GetVerbLen(events_cache_[i]));
    free(events_cache_[i]);
    events_cache_[i] = nullptr;
    const int sent = sessSendVerb(b);
    // Only the first failure is kept; later results do not overwrite it.
    if (rc == 0) rc = sent;
  }
  // Frees the events left over when no buffer was to be had; after a full run there are none. The
  // pointer array stays for the next events.
  for (; i < eventCount_; i++) free(events_cache_[i]);
  eventCount_ = 0;
  return rc;
}
