// The acceptor: the listening end of a communication method and the sessions it accepts.
#include "common/com/acceptor.h"

#include <cstring>

#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/thrd/thrmgr.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// Carries the session function and its record to a new thread through the single pointer a thread
// start can pass. The accept loop allocates it on the heap because its own stack frame moves on to
// the next connection.
struct detachedStart {
  acceptorSessionFn function;
  void* record;
};

// Thread body for sessions started without a thread manager. The start block is copied and freed
// first, so it does not stay allocated for the length of the session. The session's return value
// is dropped.
void* runDetached(void* arg) {
  detachedStart s = *static_cast<detachedStart*>(arg);
  zorFree(arg, trSrcFile, __LINE__);
  s.function(s.record);
  return nullptr;
}

// Method information of a new listener or connection: from the options, or a copy.
int loadMethodInfo(acceptorObjPriv* p, Comm_p* c, void* methodInfo, bool inbound) {
  // Without a given record the options are the source, except for an inbound in-process object:
  // that falls through to the switch, where it loads the default name and ignores methodInfo even
  // when one was passed.
  if (!methodInfo && !(inbound && p->method == COMM_KVTMEM)) {
    if (!p->options) return COMM_RC_UNSUPPORTED;
    return setCommInfo(c, p->options, p->method, 0, nullptr, 0, 0);
  }
  switch (p->method) {
    case COMM_TCPIP:
    case COMM_V6TCPIP: TcpLoadCommObjOptions(c, methodInfo); return 0;
    case COMM_KVTMEM: KvtLoadCommObjOptions(c, inbound ? nullptr : methodInfo); return 0;
    default: return COMM_RC_UNSUPPORTED;
  }
}

}  // namespace

int acceptorPoolKB() {
  // The 256 bytes are spare room on top of the two sizes, and adding 1023 rounds up to whole KB:
  // 1024 bytes give 1, 1025 bytes give 2.
  size_t bytes = sizeof(Comm_p) + sizeofCommInfo() + 256;
  return static_cast<int>((bytes + 1023) / 1024);
}

// Builds the pool, the two heap blocks and then the listener inside the pool. Each failure
// releases what exists so far and returns null. The listener is neither loaded nor listening until
// acceptorInit.
acceptorObj_o* new_AcceptorObj(acceptorSessionFn sessionFunction, void* sessionArgument, unsigned short method,
                               int nonBlocking, int perConnectionObjects, int applyOptionsOnListen,
                               clientOptions* options) {
  int pool = ZORPCREATE(acceptorPoolKB());
  if (pool < 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "new_AcceptorObj: Error allocating memory pool\n");
    return nullptr;
  }
  // Zero-filled memory leaves admit and unadmit null, so each connection is admitted until
  // acceptorSetAdmission says otherwise.
  acceptorObj_o* a = static_cast<acceptorObj_o*>(zorCalloc(1, sizeof(acceptorObj_o), trSrcFile, __LINE__));
  acceptorObjPriv* p = static_cast<acceptorObjPriv*>(zorCalloc(1, sizeof(acceptorObjPriv), trSrcFile, __LINE__));
  if (!a || !p) {
    if (a) zorFree(a, trSrcFile, __LINE__);
    if (p) zorFree(p, trSrcFile, __LINE__);
    ZORPDESTROY(pool);
    return nullptr;
  }
  p->listener = commNewCommMethod(pool);
  if (!p->listener) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "new_AcceptorObj: Error: Insufficient memory to allocate comm object.\n");
    ZORPDESTROY(pool);
    zorFree(p, trSrcFile, __LINE__);
    zorFree(a, trSrcFile, __LINE__);
    return nullptr;
  }
  p->sessionFunction = sessionFunction;
  p->sessionArgument = sessionArgument;
  p->pool = pool;
  p->method = method;
  p->nonBlocking = nonBlocking;
  p->perConnectionObjects = perConnectionObjects;
  p->applyOptionsOnListen = applyOptionsOnListen;
  // Only the pointer is kept. loadMethodInfo reads the options again for new connections, so they
  // must outlive the accept loop.
  p->options = options;
  a->acceptorInit = acceptorInit;
  a->acceptOne = acceptOne;
  a->acceptor = acceptor;
  a->acceptorTerm = acceptorTerm;
  a->acceptorGetValue = acceptorGetValue;
  a->priv = p;
  return a;
}

// The accept loop reads these fields without a lock, so set them before it starts. unadmit is
// called only when admit is set as well.
void acceptorSetAdmission(acceptorObj_o* a, acceptorAdmitFn admit, acceptorUnadmitFn unadmit, void* argument) {
  if (!a || !a->priv) return;
  a->priv->admit = admit;
  a->priv->unadmit = unadmit;
  a->priv->admitArgument = argument;
}

void delete_AcceptorObj(acceptorObj_o* a) {
  if (!a) return;
  if (a->priv) {
    // The listener lives in this pool and is gone after this call, so acceptorTerm has to run
    // earlier if the listener was opened.
    if (a->priv->pool != -1) ZORPDESTROY(a->priv->pool);
    zorFree(a->priv, trSrcFile, __LINE__);
  }
  zorFree(a, trSrcFile, __LINE__);
}

int acceptorInit(acceptorObj_o* a, void* methodInfo) {
  acceptorObjPriv* p = a->priv;
  // Loading comes first because commInitInbound refuses an object without a loaded method with
  // 156.
  int rc = p->listener->commLoad(p->listener, p->method);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "acceptorInit: Error %d loading comm object.\n", rc);
    return rc;
  }
  rc = loadMethodInfo(p, p->listener, methodInfo, false);
  if (rc != 0) return rc;
  rc = commInitInbound(p->listener, p->applyOptionsOnListen);
  if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "acceptorInit: Error %d initializing comm object.\n", rc);
  return rc;
}

int acceptOne(acceptorObj_o* a, Comm_p* connection, unsigned waitSeconds, int applyOptions) {
  // The accept operation receives the address of this local copy, so the caller's own pointer
  // stays as it was.
  Comm_p* target = connection;
  int rc = commAcceptInbound(a->priv->listener, &target, a->priv->nonBlocking, waitSeconds, applyOptions);
  if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "acceptOne: Error %d accepting inbound connection\n", rc);
  return rc;
}

int acceptorTerm(acceptorObj_o* a) {
  int rc = commTerminateInbound(a->priv->listener);
  if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "acceptorTerm: Error %d terminating connection\n", rc);
  return rc;
}

bool acceptorGetValue(acceptorObj_o* a, unsigned char identifier, void* out) {
  // Other identifiers are refused here and never reach the method.
  if (identifier != TCP_CLIENT_IPADDRESS_STRING && identifier != TCP_PORT_STRING) return false;
  return commGetValue(a->priv->listener, identifier, out);
}

// The pool handle is stored before anything else can fail, so the caller can destroy the pool
// after an error. The connection pointer is set only on success.
int createInboundCommObject(acceptorObjPriv* p, Comm_p** connection, int* pool, void* methodInfo) {
  *pool = ZORPCREATE(acceptorPoolKB());
  if (*pool < 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "createInboundCommObject: Error allocating memory pool\n");
    return RC_NO_MEMORY;
  }
  Comm_p* c = commNewCommMethod(*pool);
  if (!c) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_COMM,
                 "createInboundCommObject: Error: Insufficient memory to allocate comm object.\n");
    return RC_NO_MEMORY;
  }
  int rc = c->commLoad(c, p->method);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "createInboundCommObject: Error %d loading comm object.\n", rc);
    return rc;
  }
  rc = loadMethodInfo(p, c, methodInfo, true);
  if (rc != 0) return rc;
  *connection = c;
  return 0;
}

// Each round prepares an object if asked to, accepts into it, asks for admission and starts a
// session thread. A failure after the object is made ends only that round; shutdown or a failure
// to make the object ends the loop.
int acceptor(acceptorObj_o* a, Thread_o* mgr, void* methodInfo) {
  acceptorObjPriv* p = a->priv;
  for (;;) {
    Comm_p* conn = nullptr;
    // -1 means this round has no pool of its own, which the cleanup paths below test before
    // destroying.
    int pool = -1;
    if (p->perConnectionObjects == 1) {
      int rc = createInboundCommObject(p, &conn, &pool, methodInfo);
      if (rc != 0) {
        if (pool >= 0) ZORPDESTROY(pool);
        TRACE_VA(TR_COMM, trSrcFile, __LINE__, "acceptor() exits: unable to create inbound comm object, rc = %d\n",
                 rc);
        return rc;
      }
    }
    int rc = commAcceptInbound(p->listener, &conn, p->nonBlocking, 0, 0);
    // This code is the normal end. The object prepared for the next connection was never used, so
    // its pool is simply destroyed.
    if (rc == RC_NO_MORE) {
      if (pool >= 0) ZORPDESTROY(pool);
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "Accept thread ending; Shutdown signaled\n");
      return 0;
    }
    if (rc != 0) {
      int err = commGetLastError(p->listener);
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "acceptor(): error %d on accept, errno = %d\n", rc, err);
      if (err != 0) nlprintf(9959, err, rc);
      if (pool >= 0) ZORPDESTROY(pool);
      continue;
    }
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "Incoming connection accepted\n");
    acceptorSessionRecord* rec =
        static_cast<acceptorSessionRecord*>(zorMalloc(sizeof(acceptorSessionRecord), trSrcFile, __LINE__));
    if (!rec) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "Error allocating %d bytes of memory.\n",
                   static_cast<int>(sizeof(acceptorSessionRecord)));
      // Closed before its pool goes: the accepted socket would otherwise stay open with
      // no owner, and enough of them make every later accept fail.
      commClose(conn);
      if (pool >= 0) ZORPDESTROY(pool);
      continue;
    }
    // A refused connection is closed without calling unadmit, because it was never admitted.
    if (p->admit && p->admit(p->admitArgument, conn) != 0) {
      commClose(conn);
      if (pool >= 0) ZORPDESTROY(pool);
      zorFree(rec, trSrcFile, __LINE__);
      continue;
    }
    rec->connection = conn;
    rec->pool = pool;
    rec->sessionArgument = p->sessionArgument;
    // Stays -1 when there is no session function or the start block cannot be allocated, so both
    // cases reach the cleanup below.
    int started = -1;
    if (p->sessionFunction) {
      if (mgr) {
        // The test value counts KB: 64 asks for a stack of 65536 bytes. It is widened before the
        // multiplication.
        size_t stack = TEST_THREADSTACKSIZE.on ? static_cast<size_t>(TEST_THREADSTACKSIZE.value) * 1024u : 0;
        started = mgr->thrd_BeginNamedThread(mgr, p->sessionFunction, rec, nullptr, "Session Function", stack);
      } else {
        detachedStart* s = static_cast<detachedStart*>(zorMalloc(sizeof(detachedStart), trSrcFile, __LINE__));
        if (s) {
          s->function = p->sessionFunction;
          s->record = rec;
          ThreadCreate req;
          uint32_t tid = 0;
          req.threadId = &tid;
          req.start = runDetached;
          req.argument = s;
          started = psThreadCreate(&req);
          // The thread frees the start block itself, so it is released here only when no thread
          // was started.
          if (started != 0) zorFree(s, trSrcFile, __LINE__);
        }
      }
    }
    // After a successful start the session owns the record, the connection and the pool and may
    // already have freed them, so nothing here touches them again. On failure, unadmit runs while
    // the connection is still open, and the close comes before the pool that may hold the object
    // is destroyed.
    if (started != 0) {
      if (p->admit && p->unadmit) p->unadmit(p->admitArgument, conn);
      commClose(conn);
      if (pool >= 0) ZORPDESTROY(pool);
      zorFree(rec, trSrcFile, __LINE__);
      trLogDiagMsg(trSrcFile, __LINE__, TR_COMM, "Error %d starting session thread.\n", started);
    }
  }
}
