// Binding a communication object to a method: the slot tables of the four methods.
#include <cstring>

#include "common/com/comm.h"
#include "common/com/kvtcomm.h"
#include "common/com/shmcomm.h"
#include "common/com/tcpcomm.h"
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/ut/trace.h"

namespace {

const commSlots_t kTcpSlots = {
    TcpInit, TcpOpen, TcpRead, TcpReadAvailable, nullptr, comGetBuff, comRetBuff, TcpWrite, nullptr, TcpFlush,
    TcpClose, TcpAbort, TcpEnd, TcpInitInbound, TcpAcceptInbound, TcpTerminateInbound, TcpGetValue,
    TcpLoadCommObjOptions, TcpSetCommObjOption, TcpGetCommObjOption, TcpGetLastError,
};

const commSlots_t kV6TcpSlots = {
    TcpInit, v6TcpOpen, TcpRead, TcpReadAvailable, nullptr, comGetBuff, comRetBuff, TcpWrite, nullptr, TcpFlush,
    TcpClose, TcpAbort, TcpEnd, v6TcpInitInbound, v6TcpAcceptInbound, TcpTerminateInbound, v6TcpGetValue,
    TcpLoadCommObjOptions, TcpSetCommObjOption, TcpGetCommObjOption, TcpGetLastError,
};

const commSlots_t kShmSlots = {
    ShmInit, ShmOpen, ShmRead, nullptr, ShmRecvBuff, comGetBuff, comRetBuff, ShmWrite, nullptr, ShmFlush,
    ShmClose, nullptr, ShmEnd, nullptr, nullptr, nullptr, nullptr,
    ShmLoadCommObjOptions, ShmSetCommObjOption, ShmGetCommObjOption, nullptr,
};

const commSlots_t kKvtSlots = {
    KvtInit, KvtOpen, KvtRead, KvtReadAvailable, KvtRecvBuff, comGetBuff, comRetBuff, KvtWrite, nullptr, KvtFlush,
    KvtClose, KvtAbort, KvtEnd, KvtInitInbound, KvtAcceptInbound, KvtTerminateInbound, KvtGetValue,
    KvtLoadCommObjOptions, KvtSetCommObjOption, KvtGetCommObjOption, KvtGetLastError,
};

const commSlots_t* slotsOf(unsigned short method) {
  switch (method) {
    case COMM_TCPIP: return &kTcpSlots;
    case COMM_SHAREDMEM: return &kShmSlots;
    case COMM_KVTMEM: return &kKvtSlots;
    case COMM_V6TCPIP: return &kV6TcpSlots;
    default: return nullptr;
  }
}

}  // namespace

int commLoad(Comm_p* comm, unsigned short method) {
  if (!comm) return COMM_RC_UNSUPPORTED;
  const commSlots_t* table = slotsOf(method);
  // Slot 9 (WriteAsync) is never set by a method and is left as it is.
  auto keepAsync = comm->slots.WriteAsync;
  if (!table) {
    memset(&comm->slots, 0, sizeof comm->slots);
    comm->slots.WriteAsync = keepAsync;
    comm->loaded = 0;
    TRACE_VA(TR_COMM, trSrcFile, __LINE__, "commLoad: communication method %u is not supported\n", method);
    return COMM_RC_UNSUPPORTED;
  }
  comm->slots = *table;
  comm->slots.WriteAsync = keepAsync;
  comm->method = method;
  comm->loaded = 1;

  // Registering the termination and the initialisation is one step under the
  // communication lock, so two threads loading the method at once start it once.
  MutexDesc* lock = commGetMutex();
  MutexDescGuard hold(lock, MutexDescGuard::Kind::nested);
  commInstallGlobalFunc(method, COMM_FUNC_TERM, table->Terminate);
  int first = commInstallGlobalFunc(method, COMM_FUNC_INIT, table->Init);
  return first ? comm->commInit(method) : 0;
}
