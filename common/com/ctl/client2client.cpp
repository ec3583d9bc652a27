// Client-to-client sessions: the connection sequence with its challenge exchange, the
// session table, the worker threads and the keep-alive monitor.
#include "common/com/ctl/client2client.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/com/pswdsess.h"
#include "common/com/sessattr.h"
#include "common/cu/cupswdenc.h"
#include "common/com/sessfuncs.h"
#include "common/com/wire/sharedvals.h"
#include "common/cu/anscmcvt.h"
#include "common/cu/frame/cuverb.h"
#include "common/cu/iccu.h"
#include "common/enc/crypto.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/ut/codeset.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/base/build.h"
#include "common/ut/fifo.h"
#include "common/ut/llist.h"
#include "common/ut/pkprint.h"
#include "common/com/pswd/pswdf.h"
#include "common/com/sessfeat.h"
#include "common/ut/base/rc.h"
#include "common/ut/svc/timer.h"
#include "common/ut/trace.h"

namespace {

// How often the monitor looks at the handles. A keep-alive timer that runs out just after one look
// is noticed at the next, so a ping can come about five seconds late.
constexpr unsigned kMonitorSeconds = 5;

// The list calls this for each record it drops. It deletes the record alone: queues, timer and
// lock must have gone through freeRecordParts before.
void freeRecord(void* data) { delete static_cast<C2CWorkerStruct*>(data); }

// The session's password-encrypt operation (the sign-on's by default).
int pswdEncrypt(Sess_o* s, unsigned char* in, unsigned inLen, unsigned char* out, unsigned* outLen) {
  if (s->pswdEncrypt) return s->pswdEncrypt(s, in, inLen, out, outLen, 0);
  return scPswdEncrypt(s, in, inLen, out, outLen, 0);
}

// Appends a binary field to a packed client-to-client verb: its descriptor at off
// names the bytes after the verb's current end; the total length grows by n.
int appendBinary(unsigned char* verb, unsigned off, const unsigned char* data, unsigned n) {
  const unsigned total = GetVerbLen(verb);
  const unsigned dataOffset = GetTwo(verb + 14);
  // The first test keeps the unsigned subtraction from wrapping. For a verb of 100 bytes whose
  // data part starts at 70, adding 40 bytes gives a descriptor with offset 30 and length 40 and a
  // new total of 140; offset plus length must fit 16 bits and the total must fit the verb buffer.
  if (total < dataOffset || total - dataOffset + n > 0xFFFF || total + n > VB_BUFFER_SIZE) return RC_PROTOCOL;
  SetVchar(verb + off, total - dataOffset, n);
  memcpy(verb + total, data, n);
  // The header is rewritten last, with the same verb code, because the old total is what placed
  // the new bytes.
  SetVerbHdrExt(verb, GetVerbCode(verb), total + n);
  return 0;
}

// The wire Unicode form of a local text (two bytes a character); false when it cannot
// be converted or does not fit convBuf bytes.
bool wireText(const char* s, unsigned convBuf, std::vector<unsigned char>* out) {
  std::vector<wchar_t> w(convBuf / sizeof(wchar_t) + 1, L'\0');
  size_t bytes = 0;
  if (psLocalToUcs(s, strlen(s), w.data(), convBuf, &bytes) != 0) return false;
  const size_t units = bytes / sizeof(wchar_t);
  // convBuf counts bytes and includes the terminator: with a 4-byte wchar_t and 64 bytes, 15
  // characters fit and 16 are refused.
  if ((units + 1) * sizeof(wchar_t) > convBuf) return false;
  w[units] = L'\0';
  // The conversion works in place and leaves two-byte units packed at the front of w, hence the
  // units * 2 bytes taken from it below.
  Cvt2NfUcs(w.data());
  const unsigned char* b = reinterpret_cast<const unsigned char*>(w.data());
  out->assign(b, b + units * 2);
  // The scratch copy is wiped once out has the bytes. What is in out is still readable text, and
  // wiping it is left to the caller.
  encWipe(w.data(), w.size() * sizeof(wchar_t));
  return true;
}

// Sends the verb in buf and receives the answer into *answer.
int exchange(SessionObject* s, unsigned char* buf, unsigned char** answer) {
  // The answer may lie in the same session buffer as buf, so callers unpack it before they pack
  // another verb.
  int rc = s->sessSendVerb(buf);
  if (rc != 0) return rc;
  return s->sessRecvVerb(answer);
}

// Steps 1 to 4 of the connection sequence: acceptor daemon, agent, identify.
int openAgent(SessionObject* s, clientOptions* options, const char* localNodeName, const char* multiNodeName,
              const char* address, const char* cadPort, diIdentifyResp_t* identify) {
  // One session object serves two connections in turn: the first, to cadPort, is used to learn the
  // agent's port, the second goes to that port. The object is closed and terminated in between so
  // that C2COpenSession can initialise it again. A failure leaves it as it is; both callers finish
  // with EndSession.
  int rc = C2C::C2COpenSession(s, options, address, cadPort);
  if (rc != 0) return rc;
  // The size matches the 513 bytes that C2CContactZIR allows the unpacking to fill.
  char port[513] = {};
  rc = C2C::C2CContactZIR(s, port);
  if (rc != 0) return rc;
  s->sessClose();
  s->sessTerminate();
  rc = C2C::C2COpenSession(s, options, address, port);
  if (rc != 0) return rc;
  return C2C::C2CContactAgent(s, localNodeName, multiNodeName, identify);
}

}  // namespace

// ---- Construction --------------------------------------------------------------------

void C2C::init(int shared) {
  sharedMode_ = shared;
  int rc = psMutexInit(&lock_, nullptr, "C2C");
  if (rc == 0) rc = psMutexInit(&tableLock_, nullptr, "C2C table");
  if (rc == 0) rc = psMutexInit(&monLock_, nullptr, "C2C monitor");
  if (rc == 0) rc = psCreateCondition(&monCond_);
  // One flag stands for all three locks and the condition. C2CInitSession refuses to work without
  // it and getItemAt then finds no record, so the other methods do not reach a lock that was not
  // made.
  locksMade_ = rc == 0;
  if (!locksMade_) TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2C: object lock not made, rc %d\n", rc);
}

// This form collects the notifications of all handles in one queue, read by the C2CRecvVerbBuffer
// that returns a handle. The C2C(int) form gives each handle a queue of its own, whatever number
// is passed.
C2C::C2C() { init(1); }
C2C::C2C(int) { init(0); }

// Takes things down in the order of their users: the monitor and the workers are told to stop and
// waited for, then the record parts, the table, the shared queue and finally the object's own
// locks go. Freeing a record earlier would pull its lock and queue from under a running thread.
C2C::~C2C() {
  if (tTable_ != nullptr) {
    C2CWorkerStruct* r0 = getItemAt(0);
    if (r0 != nullptr) {
      // Cleared under the monitor's lock because monitorPhase tests the value and starts its wait
      // under that same lock; the signal cannot fall between the two.
      psMutexLock(&monLock_, 1);
      r0->C2CUserInitState = 0;
      psSignalCondition(&monCond_);
      psMutexUnlock(&monLock_);
    }
    const uint16_t n = count_.load();
    for (uint16_t h = 1; h <= n; h++) {
      C2CWorkerStruct* r = getItemAt(h);
      if (r != nullptr && r->C2CThrdInitState == 1) {
        // The token lets an idle worker say goodbye to its agent. It is taken in turn, after the
        // requests already queued, and the delay gives the worker time for that.
        r->requestQ->fifoQinsert(FIFO_DEATH_TOKEN);
        psThreadDelay(100);
      }
    }
    while (r0 != nullptr && r0->C2CThrdInitState == 1) psThreadDelay(100);
    // Workers still running here may be stuck in a send or receive, where they do not look at
    // their queue. Shutting the connection down makes that call return.
    for (uint16_t h = 1; h <= n; h++) {
      C2CWorkerStruct* r = getItemAt(h);
      if (r != nullptr && r->C2CThrdInitState == 1) {
        psMutexLock(&r->lock, 1);
        // The state is tested again under the lock, since the worker deletes its session and
        // clears sess while holding it.
        if (r->C2CThrdInitState == 1 && r->sess) r->sess->sessTcpShutDown();
        psMutexUnlock(&r->lock);
        while (r->C2CThrdInitState == 1) psThreadDelay(100);
      }
    }
    for (uint16_t h = 1; h <= n; h++) {
      C2CWorkerStruct* r = getItemAt(h);
      if (r != nullptr) freeRecordParts(r);
    }
    delete_LinkedList(tTable_);
    tTable_ = nullptr;
  }
  if (sharedQ_ != nullptr) {
    void* e = nullptr;
    // Entries left here point at notify members of records that are already deleted, so they are
    // just taken off and not looked into.
    while (sharedQ_->fifoQreturnNumEntries() > 0 && sharedQ_->fifoQFlushing(&e) == 0) {
    }
    deletefifoObject(sharedQ_);
  }
  if (locksMade_) {
    psDestroyCondition(&monCond_);
    psMutexDestroy(&monLock_);
    psMutexDestroy(&tableLock_);
    psMutexDestroy(&lock_);
  }
  encWipe(adminPassword_, sizeof adminPassword_);
}

// Each part is tested on its own because C2CInitSession also calls this for half-built records,
// and each is marked as gone, so a second call finds nothing to do. The queued entries are not
// freed, as they are tokens or pointers to memory owned elsewhere. sess and verbBuf are not
// touched: they go with the session.
void C2C::freeRecordParts(C2CWorkerStruct* r) {
  void* e = nullptr;
  if (r->requestQ != nullptr) {
    while (r->requestQ->fifoQreturnNumEntries() > 0 && r->requestQ->fifoQFlushing(&e) == 0) {
    }
    deletefifoObject(r->requestQ);
    r->requestQ = nullptr;
  }
  if (r->recvQ != nullptr) {
    while (r->recvQ->fifoQreturnNumEntries() > 0 && r->recvQ->fifoQFlushing(&e) == 0) {
    }
    deletefifoObject(r->recvQ);
    r->recvQ = nullptr;
  }
  if (r->keepAliveTimer != nullptr) {
    dsDestroyTimer(r->keepAliveTimer);
    r->keepAliveTimer = nullptr;
  }
  if (r->lockMade) {
    // The worker's last signal is made under the lock: once it is free, nobody uses it.
    psMutexLock(&r->lock, 1);
    psMutexUnlock(&r->lock);
    psDestroyCondition(&r->cond);
    psMutexDestroy(&r->lock);
    r->lockMade = false;
  }
}

// ---- Configuration ---------------------------------------------------------------------

void C2C::C2CSetAdminCredentials(const char* id, const char* password) {
  // Half a pair is ignored and the earlier credentials stay. Once stored, a non-empty adminId_
  // makes the sessions opened afterwards prove the administrator's password instead of the node's.
  if (id == nullptr || password == nullptr || *id == '\0' || *password == '\0') return;
  StrCopyTrunc(adminId_, sizeof adminId_, id);
  StrCopyTrunc(adminPassword_, sizeof adminPassword_, password);
}

void C2C::C2CSetKeepAliveInterval(int16_t minutes) {
  // Kept between 0 and 15 minutes: -3 becomes 0 and 20 becomes 15. With 0 the monitor sends no
  // pings. A handle that is already idle keeps its running timer, and the new length counts from
  // its next idle spell.
  if (minutes < 0) minutes = 0;
  if (minutes > 15) minutes = 15;
  keepAlive_ = minutes;
}

// ---- Record access ---------------------------------------------------------------------

C2CWorkerStruct* C2C::getItemAt(uint16_t position) {
  // Position 0 is the monitor's record and position h the record of handle h. The table lock
  // covers the search alone; the pointer stays good afterwards because the record of an opened
  // handle remains in the list until the destructor.
  if (tTable_ == nullptr || !locksMade_) return nullptr;
  psMutexLock(&tableLock_, 1);
  llNode_t* node = tTable_->llGetItemAt(tTable_, position);
  auto* r = node ? static_cast<C2CWorkerStruct*>(node->data) : nullptr;
  psMutexUnlock(&tableLock_);
  return r;
}

// The state changes and is signalled under the record's lock, since other threads test it and wait
// on the condition under that lock. Not for record 0, which has no lock.
void C2C::setTxnState(C2CWorkerStruct* r, int32_t state) {
  psMutexLock(&r->lock, 1);
  r->C2CTxnState = state;
  psSignalCondition(&r->cond);
  psMutexUnlock(&r->lock);
}

void C2C::setThrdInitState(C2CWorkerStruct* r, int32_t state) {
  psMutexLock(&r->lock, 1);
  r->C2CThrdInitState = state;
  psSignalCondition(&r->cond);
  psMutexUnlock(&r->lock);
}

void C2C::setUserInitState(C2CWorkerStruct* r, int32_t state) {
  psMutexLock(&r->lock, 1);
  r->C2CUserInitState = state;
  psSignalCondition(&r->cond);
  psMutexUnlock(&r->lock);
}

C2CWorkerStruct* C2C::openRecord(uint16_t handle) {
  // Handles start at 1, so the monitor's record cannot be reached through one. The record comes
  // back unlocked: the worker may end right after the test, and callers that depend on its state
  // must test again under the record's lock.
  if (handle == 0 || handle > count_.load()) return nullptr;
  C2CWorkerStruct* r = getItemAt(handle);
  if (r == nullptr || r->C2CUserInitState != 1) return nullptr;
  return r;
}

// ---- Opening a handle ------------------------------------------------------------------

int C2C::startTable() {
  // Runs under lock_ for the first session. If a later step fails, the queue is kept and tTable_
  // stays null, so the next call tries again and finds the queue already made.
  if (sharedMode_ && sharedQ_ == nullptr) {
    sharedQ_ = newfifoObject();
    if (sharedQ_ == nullptr) return RC_NO_MEMORY;
  }
  LinkedList_t* table = new_LinkedList(freeRecord, 0);
  if (table == nullptr) return RC_NO_MEMORY;
  auto* r0 = new (std::nothrow) C2CWorkerStruct{};
  // The monitor's record has to be the first in the list, because the handles are positions
  // counted from it.
  if (r0 == nullptr || table->llInsertAtBottom(table, r0) == nullptr) {
    delete r0;
    delete_LinkedList(table);
    return RC_NO_MEMORY;
  }
  psMutexLock(&tableLock_, 1);
  tTable_ = table;
  psMutexUnlock(&tableLock_);
  // The monitor's states are polled, not waited on: record 0 has no lock of its own.
  ThreadCreate req;
  req.threadId = &r0->threadId;
  req.start = C2C::C2CMonitorThread;
  req.argument = this;
  r0->C2CThrdInitState = 1;
  r0->C2CUserInitState = 1;
  int rc = psThreadCreate(&req);
  r0->threadResult = rc;
  if (rc != 0) {
    // Only keep-alive pinging ends: the sessions go on without the monitor.
    TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CInitSession: the monitor thread did not start, rc %d\n", rc);
    // Both marks are withdrawn, or the destructor would wait for ever for a thread that does not
    // exist.
    r0->C2CThrdInitState = 0;
    r0->C2CUserInitState = 0;
  }
  psThreadDelay(1);
  return 0;
}

int C2C::C2CInitSession(uint16_t* handle, const char* localNodeName, const char* multiNodeName,
                        const char* destNodeName, const char* destIpAddress, const char* destCADportNum,
                        clientOptions* options, Sess_o* callerSession, const char* vmcHostAddress,
                        const char* vmcUser, const char* vmcPassword, unsigned char* agentBuild,
                        unsigned char* agentMod) {
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CInitSession: node %s, to %s at %s:%s\n", textOr(localNodeName),
           textOr(destNodeName), textOr(destIpAddress), textOr(destCADportNum));
  if (!locksMade_) return RC_NO_MEMORY;
  if (handle == nullptr || callerSession == nullptr) return RC_INVALID_PARM;
  // Held through the whole opening, network exchange included, so sessions open one after another.
  // Both the new worker and the handle returned at the end are taken from count_, which must not
  // move in between.
  psMutexLock(&lock_, 1);
  int rc = 0;
  if (tTable_ == nullptr) rc = startTable();
  SessionObject* sess = nullptr;
  if (rc == 0)
    rc = AuthenticateSess(this, &sess, localNodeName, multiNodeName, destIpAddress, destCADportNum, options,
                          callerSession, vmcHostAddress, vmcUser, vmcPassword, agentBuild, agentMod);
  C2CWorkerStruct* r = nullptr;
  if (rc == 0) {
    r = new (std::nothrow) C2CWorkerStruct{};
    if (r == nullptr) rc = RC_NO_MEMORY;
  }
  if (rc == 0) {
    StrCopyTrunc(r->localNodeName, sizeof r->localNodeName, localNodeName);
    StrCopyTrunc(r->multiNodeName, sizeof r->multiNodeName, multiNodeName);
    StrCopyTrunc(r->destNodeName, sizeof r->destNodeName, destNodeName);
    StrCopyTrunc(r->destIpAddress, sizeof r->destIpAddress, destIpAddress);
    StrCopyTrunc(r->destCADportNum, sizeof r->destCADportNum, destCADportNum);
    r->sess = sess;
    r->requestQ = newfifoObject();
    // This is the session's own buffer, shared by the callers' verbs and the closing disconnect.
    // It is not freed with the record.
    r->verbBuf = sess->sessGetBufferP();
    r->keepAliveTimer = dsCreateTimer();
    bool made = psMutexInit(&r->lock, nullptr, "C2C record") == 0;
    if (made && psCreateCondition(&r->cond) != 0) {
      psMutexDestroy(&r->lock);
      made = false;
    }
    r->lockMade = made;
    if (!sharedMode_) r->recvQ = newfifoObject();
    if (r->requestQ == nullptr || r->verbBuf == nullptr || r->keepAliveTimer == nullptr || !made ||
        (!sharedMode_ && r->recvQ == nullptr))
      rc = RC_NO_MEMORY;
  }
  llNode_t* node = nullptr;
  if (rc == 0) {
    psMutexLock(&tableLock_, 1);
    // The position at the bottom becomes the handle. With handles 1 and 2 open the list holds
    // records 0 to 2; the new one lands at position 3, and count_ then goes from 2 to 3.
    node = tTable_->llInsertAtBottom(tTable_, r);
    psMutexUnlock(&tableLock_);
    if (node == nullptr) rc = RC_NO_MEMORY;
  }
  if (rc == 0) {
    // Raised before the thread is made, because the worker reads count_ to learn which record is
    // its own.
    count_.fetch_add(1);
    ThreadCreate req;
    req.threadId = &r->threadId;
    req.start = C2C::C2CWorkerThread;
    req.argument = this;
    rc = psThreadCreate(&req);
    r->threadResult = rc;
    if (rc != 0) {
      TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CInitSession: worker thread not started, rc %d\n", rc);
      count_.fetch_sub(1);
      psMutexLock(&tableLock_, 1);
      // llDeleteItem runs the element destructor: free the parts first.
      freeRecordParts(r);
      tTable_->llDeleteItem(tTable_, node);
      psMutexUnlock(&tableLock_);
      // The list has deleted the record, so both pointers are cleared to keep the clean-up below
      // from freeing it a second time.
      r = nullptr;
      node = nullptr;
    }
  }
  if (rc == 0) {
    // The worker goes idle before it can fail; it signals the change under the lock.
    psMutexLock(&r->lock, 1);
    while (r->C2CTxnState != C2C_TXN_IDLE) psWaitCondition(&r->cond, &r->lock);
    psMutexUnlock(&r->lock);
    *handle = count_.load();
  } else {
    // A record without a node did not get into the table and is still owned here. After a failed
    // AuthenticateSess both r and sess are null and there is nothing to release.
    if (r != nullptr && node == nullptr) {
      freeRecordParts(r);
      delete r;
    }
    if (sess != nullptr) EndSession(sess);
  }
  psMutexUnlock(&lock_);
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CInitSession: rc %d, handle %u\n", rc,
           rc == 0 ? static_cast<unsigned>(*handle) : 0u);
  return rc;
}

// ---- The connection sequence -----------------------------------------------------------

int C2C::C2COpenSession(SessionObject* s, clientOptions* o, const char* address, const char* port) {
  // Mode, address and port have to be on the session before sessInit and sessOpen, which are given
  // no arguments. On failure the session is left to the caller to end.
  s->sessSetUint8(SESS_ATTR_SESS_MODE, SESS_MODE_CLIENT_TO_CLIENT);
  if (o != nullptr)
    s->sessFillSCBstartUp(o->tcpServerAddress, o->tcpPort, o->nodeName, o->commMethod, o->largeCommBuffers,
                          o->language, o->namedPipeName);
  s->sessSetString(SESS_ATTR_C2C_ADDRESS, textOr(address));
  s->sessSetUint32(SESS_ATTR_C2C_PORT, static_cast<uint32_t>(atoi(textOr(port))));
  int rc = s->sessInit();
  if (rc == 0) rc = s->sessOpen();
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2COpenSession: %s:%s rc %d\n", textOr(address), textOr(port), rc);
  return rc;
}

int C2C::C2CContactZIR(SessionObject* s, char* port) {
  unsigned char* buf = s->sessGetBufferP();
  if (buf == nullptr) return RC_SESSION_GONE;
  int rc = iccuPackConnectionRequest(buf);
  unsigned char* v = nullptr;
  if (rc == 0) rc = exchange(s, buf, &v);
  uint16_t result = 0;
  if (rc == 0) rc = iccuUnpackConnectionResp(v, &result, port, 513);
  // A code refused by the acceptor becomes the method's own result, so a caller has one value to
  // test. port must have room for 513 bytes and is to be read on 0 only.
  if (rc == 0 && result != 0) rc = result;
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CContactZIR: rc %d, agent port %s\n", rc, rc == 0 ? port : "-");
  return rc;
}

int C2C::C2CContactAgent(SessionObject* s, const char* localNodeName, const char* multiNodeName,
                         diIdentifyResp_t* out) {
  unsigned char* buf = s->sessGetBufferP();
  if (buf == nullptr) return RC_SESSION_GONE;
  int rc = iccuPackIdentify(buf, localNodeName, multiNodeName);
  unsigned char* v = nullptr;
  if (rc == 0) rc = exchange(s, buf, &v);
  // Cleared even if the exchange failed, so the caller does not find stale values in it.
  memset(out, 0, sizeof *out);
  if (rc == 0) rc = iccuUnpackIdentifyResp(v, out);
  if (rc == 0 && out->resultCode != 0) rc = out->resultCode;
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CContactAgent: rc %d\n", rc);
  return rc;
}

int C2C::AuthenticateSess(C2C* self, SessionObject** out, const char* localNodeName, const char* multiNodeName,
                          const char* destIpAddress, const char* destCADportNum, clientOptions* options,
                          Sess_o* caller, const char* vmcHostAddress, const char* vmcUser, const char* vmcPassword,
                          unsigned char* agentBuild, unsigned char* agentMod) {
  *out = nullptr;
  // The connection sequence needs a SessionObject. If the object made is of another type it is
  // deleted again, and that case is reported with the same code as no object.
  Sess_o* made = new_SessionObject(options, 0);
  auto* s = dynamic_cast<SessionObject*>(made);
  if (s == nullptr) {
    if (made != nullptr) delete_SessionObject(made);
    return RC_NO_MEMORY;
  }
  // The connection sequence's answers wait as long as the handles' receives do.
  s->sessSetRecvLimit(self->recvLimit_.load());
  // The login callback sees this session's requests as the caller's.
  s->loginContext = caller->loginContext;
  // The caller's password operations serve this session too.
  s->getPassword = caller->getPassword;
  s->promptPassword = caller->promptPassword;
  s->pswdEncrypt = caller->pswdEncrypt;
  s->pswdDecrypt = caller->pswdDecrypt;
  // A caller that holds its password (the API library's sessions) lends it to the
  // challenge; otherwise the password operation fetches it.
  if (textOr(caller->sessGetPassword())[0] != '\0')
    s->sessSetPassword(caller->sessGetPassword());

  diIdentifyResp_t id;
  int rc = openAgent(s, options, localNodeName, multiNodeName, destIpAddress, destCADportNum, &id);
  if (rc == 0) {
    // Passed on before the comparison, so the caller can still tell which level the agent has when
    // it gets C2C_RC_VERSION.
    if (agentBuild) *agentBuild = id.agentBuild;
    if (agentMod) *agentMod = id.agentMod;
    vrlmInfo local, agent;
    vrlmGetInfo(VRLM_CURRENT_BUILD, 0, &local);
    vrlmGetInfo(id.agentBuild, id.agentMod, &agent);
    // Version, release and level must agree; a build that differs in none of the three is
    // accepted.
    if (local.version != agent.version || local.release != agent.release || local.level != agent.level) {
      TRACE_VA(TR_C2C, trSrcFile, __LINE__, "AuthenticateSess: agent level %u.%u.%u, ours %u.%u.%u\n",
               agent.version, agent.release, agent.level, local.version, local.release, local.level);
      rc = C2C_RC_VERSION;
    }
  }
  if (rc == 0) {
    // Caller and agent must name the same server, compared exactly and with regard to case.
    if (strcmp(id.serverName, textOr(caller->sessGetString(SESS_ATTR_SERVER_NAME))) != 0) {
      TRACE_VA(TR_C2C, trSrcFile, __LINE__, "AuthenticateSess: agent's server '%s', ours '%s'\n", id.serverName,
               textOr(caller->sessGetString(SESS_ATTR_SERVER_NAME)));
      rc = C2C_RC_SERVER;
    } else {
      s->sessSetString(SESS_ATTR_SERVER_NAME, id.serverName);
      // Just the low byte is kept, so 0x0115 would be stored as 0x15. The value is needed before
      // the sign-on, as enciphering with the administrator's password takes it as an argument.
      s->sessSetUint8(SESS_ATTR_SERVER_CODESET, static_cast<uint8_t>(id.serverCharSet & 0xFF));
    }
  }
  if (rc == 0) {
    // The home server is carried over only if the caller's session and the agent are both in
    // failover mode.
    if (caller->sessGetBool(SESS_ATTR_FAILOVER) && id.isFailOverMode != 0) s->sessSetString(SESS_ATTR_HOME_SERVER, textOr(caller->sessGetString(SESS_ATTR_HOME_SERVER)));
    // The caller's cipher is taken over before anything is enciphered: the sealing below, the
    // challenge and later CipherBuffer read it from this session.
    s->sessSetUint8(SESS_ATTR_PSWD_CIPHER, caller->sessGetUint8(SESS_ATTR_PSWD_CIPHER));
    // An agent that does not authenticate is turned down here, before the sign-on carries any
    // credentials to it.
    if (id.authentication == 0) {
      TRACE_VA(TR_C2C, trSrcFile, __LINE__, "AuthenticateSess: the agent does not authenticate\n");
      rc = C2C_RC_NO_AUTH;
    }
  }
  const bool admin = self->adminId_[0] != '\0';
  if (rc == 0) {
    // The VM-center password travels enciphered under the key of the password the
    // challenge proves (the administrator's or the node's), never in clear.
    unsigned char* buf = s->sessGetBufferP();
    if (buf == nullptr) rc = RC_SESSION_GONE;
    // Packed without a password; a non-empty one is sealed and appended afterwards, so an empty or
    // missing one leaves the verb as packed here.
    if (rc == 0) rc = iccuPackSignOn(buf, admin ? self->adminId_ : localNodeName, vmcHostAddress, vmcUser, nullptr);
    if (rc == 0 && vmcPassword != nullptr && *vmcPassword != '\0') {
      std::vector<unsigned char> plain;
      unsigned char sealed[IC_CONV_BUF_VMC + 32];
      // Goes in as the room in sealed and comes back as the length used, which is what
      // appendBinary adds to the verb.
      unsigned sealedLen = sizeof sealed;
      if (!wireText(vmcPassword, IC_CONV_BUF_VMC, &plain)) {
        rc = RC_PROTOCOL;
      } else if (admin) {
        rc = encryptBufferWithPswd(s->sessGetUint8(SESS_ATTR_PSWD_CIPHER), self->adminPassword_, plain.data(),
                                   static_cast<unsigned>(plain.size()), sealed, &sealedLen, s->sessGetUint8(SESS_ATTR_SERVER_CODESET), 0);
      } else {
        rc = pswdEncrypt(s, plain.data(), static_cast<unsigned>(plain.size()), sealed, &sealedLen);
      }
      encWipe(plain.data(), plain.size());
      if (rc == 0) rc = appendBinary(buf, 66, sealed, sealedLen);
      encWipe(sealed, sizeof sealed);
      if (rc != 0) TRACE_VA(TR_C2C, trSrcFile, __LINE__, "AuthenticateSess: sealing the VM password: rc %d\n", rc);
    }
    unsigned char* v = nullptr;
    if (rc == 0) rc = exchange(s, buf, &v);
    diSignOnResp_t so;
    memset(&so, 0, sizeof so);
    if (rc == 0) rc = iccuUnpackSignOnResp(v, &so);
    // The packed verb held the sealed password: not left in the buffer (the answer,
    // read into the same buffer, is unpacked by now).
    if (buf != nullptr) encWipe(buf, 512);
    if (rc == 0 && so.resultCode != 0) rc = so.resultCode;
  }
  // The password is proved last, after sign-on. Whatever step failed, the session is ended just
  // below and *out stays null.
  if (rc == 0) rc = C2CValidateCredentials(s, admin ? self->adminId_ : nullptr, admin ? self->adminPassword_ : nullptr);
  if (rc != 0) {
    EndSession(s);
    TRACE_VA(TR_C2C, trSrcFile, __LINE__, "AuthenticateSess: rc %d\n", rc);
    return rc;
  }
  *out = s;
  return 0;
}

// Proves the password both ways. R1, a new key, and R2, a challenge, go out under the password's
// key; the agent answers with R2 and a token of its own under R1; the token goes back enciphered
// under R1. Success needs R2 to have come back intact and the agent to have accepted the token.
int C2C::C2CValidateCredentials(SessionObject* s, const char* adminId, const char* adminPassword) {
  int rc = 0;
  Crypto* c = new_Crypto(static_cast<char>(s->sessGetUint8(SESS_ATTR_PSWD_CIPHER)), &rc);
  if (c == nullptr) return rc ? rc : RC_NO_MEMORY;
  const unsigned k = c->getKeySize();
  const bool admin = adminId != nullptr && *adminId != '\0';
  unsigned char r1[32] = {}, r2[32] = {}, m[64] = {};
  c->utRandKey(r1);
  // R1 outlives this method on the session, where CipherBuffer uses it as the key for the handle's
  // data.
  s->sessSetSignOnKey(r1);
  c->utRandKey(r2);
  // The two halves are k bytes each: with k 16, R1 fills bytes 0 to 15 and R2 bytes 16 to 31. k
  // may be 32 at most, which fills m exactly.
  memcpy(m, r1, k);
  memcpy(m + k, r2, k);
  unsigned char msg[96] = {};
  unsigned msgLen = sizeof msg;
  if (admin)
    rc = encryptBufferWithPswd(s->sessGetUint8(SESS_ATTR_PSWD_CIPHER), adminPassword, m, 2 * k, msg, &msgLen, s->sessGetUint8(SESS_ATTR_SERVER_CODESET), 0);
  else
    rc = pswdEncrypt(s, m, 2 * k, msg, &msgLen);
  encWipe(m, sizeof m);
  unsigned char x[96] = {};
  bool kept = false;
  if (rc != 0) TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CValidateCredentials: enciphering rc %d\n", rc);
  unsigned char* buf = rc == 0 ? s->sessGetBufferP() : nullptr;
  if (rc == 0 && buf == nullptr) rc = RC_SESSION_GONE;
  unsigned char* v = nullptr;
  if (rc == 0) {
    // The administrator's proof travels in the second slot and the node's in the first, with the
    // other left empty. The answer and the result code must be read from the same slot as was
    // filled.
    rc = admin ? iccuPackSignOnAuthEx(buf, nullptr, 0, msg, static_cast<uint16_t>(msgLen))
               : iccuPackSignOnAuthEx(buf, msg, static_cast<uint16_t>(msgLen), nullptr, 0);
    if (rc == 0) rc = exchange(s, buf, &v);
  }
  unsigned char nodeMsg[64], userMsg[64];
  uint16_t nodeLen = sizeof nodeMsg, userLen = sizeof userMsg;
  if (rc == 0) rc = iccuUnPackSignOnAuthEx(v, nodeMsg, &nodeLen, userMsg, &userLen);
  if (rc == 0) {
    // The agent's answer: R2 and its own token, enciphered under R1.
    unsigned xLen = sizeof x;
    int crc = admin ? c->cipherData(0, r1, userMsg, userLen, x, &xLen) : c->cipherData(0, r1, nodeMsg, nodeLen, x, &xLen);
    unsigned char y[64] = {};
    unsigned yLen = sizeof y;
    // The answer has to hold R2 and the token, k bytes each. Anything shorter counts as a failed
    // decryption, since the token is taken from x + k.
    if (crc == 0 && xLen < 2 * k) crc = ENC_RC_DECRYPT;
    if (crc == 0) crc = c->cipherData(1, r1, x + k, k, y, &yLen);
    if (crc != 0) {
      TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CValidateCredentials: cipher rc %d\n", crc);
      rc = crc;
    } else {
      kept = true;
      rc = admin ? iccuPackSignOnAuthEx(buf, nullptr, 0, y, static_cast<uint16_t>(yLen))
                 : iccuPackSignOnAuthEx(buf, y, static_cast<uint16_t>(yLen), nullptr, 0);
      if (rc == 0) rc = exchange(s, buf, &v);
    }
    encWipe(y, sizeof y);
  }
  if (rc != 0) {
    encWipe(x, sizeof x);
    encWipe(r2, sizeof r2);
    encWipe(r1, sizeof r1);
    delete_Crypto(c);
    TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CValidateCredentials: rc %d\n", rc);
    return rc;
  }
  diAuthResult_t res;
  memset(&res, 0, sizeof res);
  rc = iccuUnpackAuthResultEx(v, &res);
  const uint8_t slotRc = admin ? res.resultCodeUserid : res.resultCodeNode;
  // Both sides have to agree: x begins with the R2 sent, which shows that the agent could open the
  // challenge, and the agent reports 0 for the slot in use.
  if (rc == 0 && !(kept && memcmp(x, r2, k) == 0 && slotRc == 0)) {
    TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CValidateCredentials: validation failed, agent result %u\n", slotRc);
    rc = RC_AUTH_FAILED;
  }
  encWipe(x, sizeof x);
  encWipe(r2, sizeof r2);
  encWipe(r1, sizeof r1);
  pswdFCleanUp(s);
  delete_Crypto(c);
  if (rc == 0) {
    // Set just on success, so a session that failed the proof does not carry the mark.
    s->sessSetUint8(SESS_ATTR_SESSKEY_ENCRYPT, 1);
    s->sessSetUint8(SESS_ATTR_PSWD_STATE, PSWD_STATE_UNKNOWN);
  }
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CValidateCredentials: rc %d\n", rc);
  return rc;
}

// Closes, terminates and deletes, in that order, and ignores null. Failure paths call it at
// whatever stage the session has reached. The pointer is dead afterwards.
void C2C::EndSession(Sess_o* s) {
  if (s == nullptr) return;
  s->sessClose();
  s->sessTerminate();
  delete_SessionObject(s);
}

int C2C::C2CVerifyRemoteClient(const char* localNodeName, const char* multiNodeName, const char* remNodeName,
                               const char* destIpAddress, const char* destCADportNum, clientOptions* options,
                               diIdentifyResp_t* out) {
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CVerifyRemoteClient: %s at %s:%s\n", textOr(remNodeName),
           textOr(destIpAddress), textOr(destCADportNum));
  if (out == nullptr) return RC_INVALID_PARM;
  Sess_o* made = new_SessionObject(options, 0);
  auto* s = dynamic_cast<SessionObject*>(made);
  if (s == nullptr) {
    if (made != nullptr) delete_SessionObject(made);
    return RC_NO_MEMORY;
  }
  // Stops after the identify step: no sign-on, no challenge, no table entry and no worker. The
  // session exists for this question alone and is ended whatever the result.
  int rc = openAgent(s, options, localNodeName, multiNodeName, destIpAddress, destCADportNum, out);
  EndSession(s);
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CVerifyRemoteClient: rc %d\n", rc);
  return rc;
}

// ---- Driving a handle ------------------------------------------------------------------

unsigned char* C2C::C2CGetVerbBuffer(uint16_t handle) {
  // Null when there is no such record. The buffer belongs to the session, so it is to be used only
  // while the handle is open.
  C2CWorkerStruct* r = getItemAt(handle);
  return r ? r->verbBuf : nullptr;
}

int C2C::C2CSendVerbBuffer(uint16_t handle) {
  C2CWorkerStruct* r = openRecord(handle);
  if (r == nullptr) return C2C_RC_BAD_HANDLE;
  // Waits for the worker to be idle and claims the handle by setting the sending state under the
  // same lock. A second sender then waits its turn, and the monitor sees a handle that is not
  // idle.
  psMutexLock(&r->lock, 1);
  while (r->C2CTxnState != C2C_TXN_IDLE && r->C2CThrdInitState == 1) psWaitCondition(&r->cond, &r->lock);
  const bool gone = r->C2CThrdInitState == 0;
  // The count is noted before the verb is queued. If it was 7, the wait below ends when the worker
  // makes it 8.
  const uint32_t before = r->sendsDone;
  if (!gone) r->C2CTxnState = C2C_TXN_SENDING;
  psMutexUnlock(&r->lock);
  if (gone) return C2C_RC_BAD_HANDLE;
  int rc = r->requestQ->fifoQinsert(r->verbBuf);
  if (rc != 0) return rc;
  // Done when the worker has handled this verb (a keep-alive ping queued just before
  // it passes through the idle state too), or has ended.
  psMutexLock(&r->lock, 1);
  while (r->sendsDone == before && r->C2CThrdInitState == 1) psWaitCondition(&r->cond, &r->lock);
  // If the worker ended without handling this verb, the count has not moved: the error it left
  // behind is returned, or C2C_RC_BAD_HANDLE when it left none.
  rc = r->notify.rc;
  if (r->sendsDone == before && rc == 0) rc = C2C_RC_BAD_HANDLE;
  psMutexUnlock(&r->lock);
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CSendVerbBuffer: handle %u rc %d\n", static_cast<unsigned>(handle), rc);
  return rc;
}

int C2C::C2CPutSessInRecvState(uint16_t handle) {
  C2CWorkerStruct* r = openRecord(handle);
  if (r == nullptr) return C2C_RC_BAD_HANDLE;
  // Returns once the request is queued, without waiting for the agent. The request is a small
  // number in a pointer's place, and the result arrives later as a notification.
  return r->requestQ->fifoQinsert(reinterpret_cast<void*>(C2C_REQ_RECV));
}

int C2C::C2CRecvVerbBuffer(uint16_t handle) {
  C2CWorkerStruct* r = openRecord(handle);
  if (r == nullptr) return C2C_RC_BAD_HANDLE;
  // In shared mode a handle has no queue of its own, and -1 says that the other form must be used.
  if (r->recvQ == nullptr) return -1;
  void* e = nullptr;
  int rc = r->recvQ->fifoQget(&e);
  if (rc != 0) return rc;
  // A handle has a single notification record, which later sends and receives overwrite, so the
  // result should be fetched before more work is given to the handle.
  return static_cast<C2CNotify*>(e)->rc;
}

int C2C::C2CRecvVerbBuffer(uint16_t* handle, uint16_t* rc) {
  if (!sharedMode_ || sharedQ_ == nullptr) return -1;
  void* e = nullptr;
  int qrc = sharedQ_->fifoQget(&e);
  if (qrc != 0) return qrc;
  // The return value tells how the queue did, and *rc how the receive did. That one is handed out
  // unsigned, so -1 shows as 65535.
  auto* n = static_cast<C2CNotify*>(e);
  *handle = n->handle;
  *rc = static_cast<uint16_t>(n->rc);
  return 0;
}

int C2C::C2CEndSession(uint16_t handle) {
  if (!locksMade_) return 0;
  psMutexLock(&lock_, 1);
  C2CWorkerStruct* r = openRecord(handle);
  // An unknown or already closed handle counts as success, so closing twice does no harm.
  if (r == nullptr) {
    psMutexUnlock(&lock_);
    return 0;
  }
  int rc = r->requestQ->fifoQinsert(FIFO_DEATH_TOKEN);
  // From here on openRecord refuses the handle, so no new request joins the queue through a later
  // call while the worker winds down.
  setUserInitState(r, 0);
  psMutexLock(&r->lock, 1);
  // A worker waiting for the agent would never take the token: its receive is ended
  // (the notification says so) rather than the caller waiting for ever.
  if (r->C2CTxnState == C2C_TXN_RECEIVING && r->C2CThrdInitState == 1 && r->sess != nullptr) {
    TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CEndSession: handle %u ends its pending receive\n",
             static_cast<unsigned>(handle));
    r->sess->sessTcpShutDown();
  }
  while (r->C2CThrdInitState == 1) psWaitCondition(&r->cond, &r->lock);
  psMutexUnlock(&r->lock);
  // The record's lock and condition stay until the object goes: the monitor may
  // still be looking at the record.
  psMutexUnlock(&lock_);
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CEndSession: handle %u rc %d\n", static_cast<unsigned>(handle), rc);
  return rc;
}

int C2C::C2CCipherBuffer(uint16_t handle, int direction, unsigned char* in, unsigned length, unsigned char** out,
                         unsigned* outLength) {
  C2CWorkerStruct* r = openRecord(handle);
  if (r == nullptr) return C2C_RC_BAD_HANDLE;
  // The lock is held for the whole operation, because the worker deletes the session and clears
  // sess under it.
  psMutexLock(&r->lock, 1);
  int rc = r->sess ? CipherBuffer(r->sess, direction, in, length, out, outLength) : C2C_RC_BAD_HANDLE;
  psMutexUnlock(&r->lock);
  return rc;
}

int C2C::CipherBuffer(Sess_o* s, int direction, unsigned char* in, unsigned length, unsigned char** out,
                      unsigned* outLength) {
  // In the enciphering direction, text with a first byte of 0 returns 0 without touching *out or
  // *outLength, so the caller must have set both beforehand.
  if (in == nullptr || out == nullptr || outLength == nullptr) return RC_INVALID_PARM;
  // An empty text is left alone; a sealed buffer may start with any byte.
  if (direction != 0 && in[0] == 0) return 0;
  *out = static_cast<unsigned char*>(ZORCALLOC(1, length + 16));
  if (*out == nullptr) return RC_NO_MEMORY;
  int rc = 0;
  Crypto* c = new_Crypto(static_cast<char>(s->sessGetUint8(SESS_ATTR_PSWD_CIPHER)), &rc);
  if (c == nullptr) {
    // The output buffer stays the caller's to free; its length is not set.
    TRACE_VA(TR_C2C, trSrcFile, __LINE__, "CipherBuffer: no cipher object, rc %d\n", rc);
    return rc ? rc : RC_NO_MEMORY;
  }
  unsigned char key[32];
  memcpy(key, s->sessGetSignOnKey(), sizeof key);
  // The output may be longer than the input, hence 16 spare bytes: 100 bytes of input get a buffer
  // of 116. n goes in as that room and comes back as the length produced. On success the caller
  // owns the buffer.
  unsigned n = length + 16;
  rc = c->cipherData(static_cast<char>(direction ? 1 : 0), key, in, length, *out, &n);
  encWipe(key, sizeof key);
  delete_Crypto(c);
  if (rc == 0) *outLength = n;
  if (rc != 0) {
    // Nothing half-made is handed back: the buffer goes and the length says so.
    TRACE_VA(TR_C2C, trSrcFile, __LINE__, "CipherBuffer: rc %d\n", rc);
    ZORFREE(*out);
    *out = nullptr;
    *outLength = 0;
  }
  return rc;
}

void C2C::copyOut(uint16_t handle, int field, char* out) {
  C2CWorkerStruct* r = openRecord(handle);
  if (r == nullptr || out == nullptr) return;
  const char* src = field == 0   ? r->localNodeName
                    : field == 1 ? r->multiNodeName
                    : field == 2 ? r->destNodeName
                    : field == 3 ? r->destIpAddress
                                 : r->destCADportNum;
  // No length is passed, so out must hold the record's field with its terminator. With a bad
  // handle out is left as it was.
  strcpy(out, src);
}

void C2C::C2CGetLocalKvtNodeName(uint16_t handle, char* out) { copyOut(handle, 0, out); }
// Gives back the multiNodeName passed to C2CInitSession, the one sent in the identify verb, and
// not a name reported by the agent.
void C2C::C2CGetRemoteMultiNodeName(uint16_t handle, char* out) { copyOut(handle, 1, out); }
void C2C::C2CGetRemoteNodeName(uint16_t handle, char* out) { copyOut(handle, 2, out); }
void C2C::C2CGetRemoteHostIP(uint16_t handle, char* out) { copyOut(handle, 3, out); }
// This is the acceptor's port as given at opening. The session itself runs on the port that
// C2CContactZIR returned.
void C2C::C2CGetRemoteHostPortNum(uint16_t handle, char* out) { copyOut(handle, 4, out); }

// ---- Threads ---------------------------------------------------------------------------

void* C2C::C2CWorkerThread(void* arg) {
  auto* self = static_cast<C2C*>(arg);
  // The newest handle is this thread's own: the creator raised count_ before starting it and holds
  // lock_ until the record is idle.
  const uint16_t handle = self->count_.load();
  C2CWorkerStruct* r = self->getItemAt(handle);
  SessionObject* s = r->sess;
  char name[160];
  pkSprintf(0, name, "%s:%d:%d", r->destIpAddress, static_cast<int>(s->sessGetUint32(SESS_ATTR_C2C_PORT)),
            static_cast<int>(handle));
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CWorkerThread(%s): started\n", name);
  psMutexLock(&r->lock, 1);
  r->C2CThrdInitState = 1;
  r->C2CUserInitState = 1;
  psSignalCondition(&r->cond);
  psMutexUnlock(&r->lock);
  int rc = 0;
  bool death = false;
  do {
    psMutexLock(&r->lock, 1);
    // Minutes become seconds here, 15 giving 900. The timer runs just while the worker waits for a
    // request and starts afresh each time, so it measures unbroken idleness.
    dsStartTimer(r->keepAliveTimer, static_cast<uint32_t>(self->keepAlive_.load()) * 60u);
    r->C2CTxnState = C2C_TXN_IDLE;
    psSignalCondition(&r->cond);
    psMutexUnlock(&r->lock);
    void* req = nullptr;
    rc = r->requestQ->fifoQget(&req);
    psMutexLock(&r->lock, 1);
    dsStopTimer(r->keepAliveTimer);
    psMutexUnlock(&r->lock);
    if (rc != 0) break;
    if (req == FIFO_DEATH_TOKEN) {
      death = true;
      break;
    }
    const auto value = reinterpret_cast<uintptr_t>(req);
    // Verb addresses and requests share one queue. The two request numbers have to be recognised
    // first, as whatever is left is taken for a verb's address.
    if (value == C2C_REQ_PING) {
      // A ping has its own small buffer, because the caller may be filling verbBuf while the
      // handle is idle.
      unsigned char ping[16];
      iccuPackPing(ping);
      self->setTxnState(r, C2C_TXN_SENDING);
      rc = s->sessSendVerb(ping);
      if (rc != 0) {
        psMutexLock(&r->lock, 1);
        // Left for a sender whose verb is queued behind the ping: the worker ends without reaching
        // that verb, and C2CSendVerbBuffer returns this code.
        r->notify.rc = static_cast<int16_t>(rc);
        r->notify.handle = handle;
        psMutexUnlock(&r->lock);
        break;
      }
      rc = s->sessFlushVerb();
      TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CWorkerThread(%s): keep-alive ping rc %d\n", name, rc);
    } else if (value == C2C_REQ_RECV) {
      self->setTxnState(r, C2C_TXN_RECEIVING);
      unsigned char* v = nullptr;
      // Read again for each receive, so a changed limit counts from the next one.
      s->sessSetRecvLimit(self->recvLimit_.load());
      rc = s->sessRecvVerb(&v);
      // The agent's own pings are not for the caller.
      while (rc == 0 && GetVerbCode(v) == VB_diPing) rc = s->sessRecvVerb(&v);
      psMutexLock(&r->lock, 1);
      r->notify.rc = static_cast<int16_t>(rc);
      r->notify.handle = handle;
      psMutexUnlock(&r->lock);
      TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CWorkerThread(%s): received rc %d\n", name, rc);
      // Failures are queued as well, so a caller waiting for the notification hears of them; the
      // loop then ends on the same rc.
      fifoObject* q = self->sharedMode_ ? self->sharedQ_ : r->recvQ;
      q->fifoQinsert(&r->notify);
    } else {
      self->setTxnState(r, C2C_TXN_SENDING);
      rc = s->sessSendVerb(static_cast<unsigned char*>(req));
      if (rc == 0) rc = s->sessFlushVerb();
      psMutexLock(&r->lock, 1);
      r->notify.rc = static_cast<int16_t>(rc);
      r->notify.handle = handle;
      // Raised in the same locked section that stores the result, so the waiting sender finds the
      // rc of its own verb.
      r->sendsDone++;
      psSignalCondition(&r->cond);
      psMutexUnlock(&r->lock);
      TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CWorkerThread(%s): sent rc %d\n", name, rc);
    }
  } while (rc == 0);
  self->setUserInitState(r, 0);
  if (death) {
    // A disconnect is sent after a death token only. After an error or a failed queue the session
    // is closed without one.
    unsigned char* buf = r->verbBuf;
    if (iccuPackDisconnect(buf) == 0 && s->sessSendVerb(buf) == 0) s->sessFlushVerb();
  }
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CWorkerThread(%s): ends, rc %d\n", name, rc);
  psMutexLock(&r->lock, 1);
  // The session ends under the lock and sess becomes null with it, so C2CEndSession,
  // C2CCipherBuffer and the destructor, which test sess under the lock, do not meet a deleted
  // session. The thread state goes to 0 last, as waiting threads take that for the end.
  EndSession(s);
  r->sess = nullptr;
  r->C2CThrdInitState = 0;
  psSignalCondition(&r->cond);
  psMutexUnlock(&r->lock);
  return nullptr;
}

namespace {

// Carries the monitor's record, lock and condition into the sleep callback. It owns none of them
// and lives on monitorSleep's stack for the length of one sleep.
struct MonitorWait {
  C2CWorkerStruct* r0;
  zorMutex_t* lock;
  zorCond_t* cond;
};

// Phase 1 of the monitor's sleep: a short real wait, cancelled when the object goes.
int monitorPhase(unsigned char phase, dsTimer*, void* data) {
  auto* w = static_cast<MonitorWait*>(data);
  if (phase != SLEEP_PHASE_WAIT) return 0;
  psMutexLock(w->lock, 1);
  // Tested before the wait as well as after it: a stop that came between two waits has already
  // been signalled and would not wake this one.
  int open = w->r0->C2CUserInitState;
  if (open == 1) {
    int never = 0;
    psTimedWaitCondition(w->cond, w->lock, 100, &never);
    open = w->r0->C2CUserInitState;
  }
  psMutexUnlock(w->lock);
  return open == 1 ? 0 : SLEEP_CANCEL;
}

}  // namespace

bool C2C::monitorSleep(C2CWorkerStruct* r0) {
  // The period runs on the timer clock, so that the keep-alive timers and the
  // monitor see one time.
  MonitorWait w{r0, &monLock_, &monCond_};
  // True only if the full period passed and the object is still open, so the monitor does no round
  // once the destructor has begun.
  return zorSleep(kMonitorSeconds, monitorPhase, &w) == 1 && r0->C2CUserInitState == 1;
}

void* C2C::C2CMonitorThread(void* arg) {
  auto* self = static_cast<C2C*>(arg);
  C2CWorkerStruct* r0 = self->getItemAt(0);
  // The starter marked the monitor running before it made the thread: an object that goes
  // before the thread runs has cleared the mark already, and the thread ends at once.
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CMonitorThread: started\n");
  while (r0->C2CUserInitState == 1) {
    if (!self->monitorSleep(r0)) break;
    // Read on each round, so pings can be turned on or off while handles are open.
    if (self->keepAlive_.load() == 0) continue;
    const uint16_t n = self->count_.load();
    for (uint16_t h = 1; h <= n; h++) {
      C2CWorkerStruct* r = self->getItemAt(h);
      if (r == nullptr || r->C2CThrdInitState != 1 || r->C2CTxnState != C2C_TXN_IDLE) continue;
      psMutexLock(&r->lock, 1);
      // The quick test above was made without the lock, so the state is tested again here. The
      // timer is read under the lock because the worker starts and stops it there.
      const bool popped = r->C2CTxnState == C2C_TXN_IDLE && dsHasTimerPopped(r->keepAliveTimer);
      psMutexUnlock(&r->lock);
      if (popped) {
        TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CMonitorThread: handle %u idle, ping\n", static_cast<unsigned>(h));
        // The ping goes through the worker's queue and not straight to the session, so it cannot
        // cut into a verb being sent. Once it is handled, the worker starts the timer anew.
        r->requestQ->fifoQinsert(reinterpret_cast<void*>(C2C_REQ_PING));
      }
    }
  }
  TRACE_VA(TR_C2C, trSrcFile, __LINE__, "C2CMonitorThread: ends\n");
  // The thread's last access to the record: the destructor polls this value and goes on to free
  // the table once it is 0.
  r0->C2CThrdInitState = 0;
  return nullptr;
}
