// Communication object management beside creation and loading.
#include "common/com/commfunc.h"

#include <cstring>

// Manages a communication object apart from choosing its method: it resets the dispatch entries,
// copies a connection and handles the pipe-name option. commNewCommLoad clears the slots, the
// method and the loaded mark, so commLoad has to bind a method before the slots lead anywhere.
// commCopyComm leaves those parts of the target alone, so the target needs its own method loaded.
void commNewCommLoad(Comm_p* comm) {
  if (comm == nullptr) return;
  memset(&comm->slots, 0, sizeof comm->slots);
  comm->method = 0;
  comm->loaded = 0;
  comm->commLoad = commLoad;
  comm->commInit = commInit;
  comm->commOpen = commOpen;
  comm->commRead = commRead;
  comm->commReadAvailable = commReadAvailable;
  comm->commRecvBuff = commRecvBuff;
  comm->commGetBuff = commGetBuff;
  comm->commRetBuff = commRetBuff;
  comm->commWrite = commWrite;
  comm->commWriteAsync = commWriteAsync;
  comm->commFlush = commFlush;
  comm->commClose = commClose;
  comm->commAbort = commAbort;
  comm->commTerminate = commTerminate;
  comm->commInitInbound = commInitInbound;
  comm->commAcceptInbound = commAcceptInbound;
  comm->commTerminateInbound = commTerminateInbound;
  comm->commGetValue = commGetValue;
  comm->commLoadCommOptions = commLoadCommOptions;
  comm->commSetCommOption = commSetCommOption;
  comm->commGetCommOption = commGetCommOption;
  comm->commGetLastError = commGetLastError;
}

int commDestroyCommMethod(Comm_p*) { return 0; }

void commCopyComm(const Comm_p* src, Comm_p* dst) {
  if (src == nullptr || dst == nullptr || src == dst) return;
  dst->info = src->info;
  dst->tcp = src->tcp;
  dst->shm = src->shm;
  dst->kvt = src->kvt;
  dst->np = src->np;
  dst->socket = src->socket;
  dst->sslSock = src->sslSock;
  dst->mutex = src->mutex;
}

int NpSetCommObjOption(Comm_p* comm, unsigned char identifier, void* value) {
  if (comm == nullptr || value == nullptr || identifier != NP_OPT_PIPENAME) return 0;
  char* name = comm->info.np.pipeName;
  // At most 256 characters are taken, one less than the 257-byte field, so the terminator written
  // next has a place: a 300-character name keeps its first 256.
  memcpy(name, value, strnlen(static_cast<const char*>(value), sizeof comm->info.np.pipeName - 1));
  name[strnlen(static_cast<const char*>(value), sizeof comm->info.np.pipeName - 1)] = '\0';
  return 1;
}

int NpGetCommObjOption(Comm_p* comm, unsigned char identifier, void* out) {
  if (comm == nullptr || out == nullptr || identifier != NP_OPT_PIPENAME) return 0;
  // The whole 257-byte field is copied, not just the name, so out needs that much room even for a
  // short name.
  memcpy(out, comm->info.np.pipeName, sizeof comm->info.np.pipeName);
  return 1;
}
