// Method information from the option store, and the option slots of each method.
#include <cstring>

#include "common/com/comm.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/ut/trace.h"

// ---- TCP -----------------------------------------------------------------------

void TcpLoadOptions(tcpCommInfo_t* info, clientOptions* options, const char* serverAddress, int port) {
  if (!info) return;
  memset(info, 0, sizeof *info);
  // Zero from the memset would read as a given size, so the "not given" value is set by hand; it
  // survives when there are no options.
  info->sendBuffSize = -1;
  if (options) {
    info->port = options->tcpPort;
    info->clientPort = options->tcpClientPort;
    StrCopyTrunc(info->clientAddress, sizeof info->clientAddress, options->tcpClientAddress);
    StrCopyTrunc(info->serverAddress, sizeof info->serverAddress, options->tcpServerAddress);
    StrCopyTrunc(info->icssName, sizeof info->icssName, options->icssName);
    info->windowSize = options->tcpWindowSize;
    info->sendBuffSize = options->tcpSendBuffSize;
    info->buffSize = static_cast<int32_t>(options->tcpBuffSize);
    info->debug = options->tcpDebug;
    info->noDelay = options->tcpNoDelay;
  }
  // The caller's values come after the option store's so that they win. With 1500 in the options,
  // a port of 0 or -1 leaves 1500 and a port of 1600 replaces it.
  if (port > 0) info->port = port;
  // Only a null pointer keeps the option's address; an empty string from the caller replaces it.
  if (serverAddress) StrCopyTrunc(info->serverAddress, sizeof info->serverAddress, serverAddress);
}

void TcpLoadCommObjOptions(Comm_p* comm, void* info) {
  // The whole record is copied as it stands, so info must point to a complete tcpCommInfo_t. The
  // records share one union: this overwrites whatever another method had stored there.
  if (comm && info) memcpy(&comm->info.tcp, info, sizeof(tcpCommInfo_t));
}

int TcpSetCommObjOption(Comm_p* comm, unsigned char identifier, void* value) {
  if (!comm || !value) return 0;
  tcpCommInfo_t& t = comm->info.tcp;
  const int v = *static_cast<int*>(value);
  switch (identifier) {
    case TCP_OPT_PORT: t.port = v; return 1;
    case TCP_OPT_CLIENTPORT: t.clientPort = v; return 1;
    case TCP_OPT_WINDOWSIZE: t.windowSize = v; return 1;
    case TCP_OPT_DEBUG: t.debug = v; return 1;
    case TCP_OPT_NODELAY: t.noDelay = v; return 1;
    case TCP_OPT_BUFFSIZE: t.buffSize = v; return 1;
    case TCP_OPT_SENDBUFFSIZE: t.sendBuffSize = v; return 1;
    case TCP_OPT_ICSSNAME: StrCopyTrunc(t.icssName, sizeof t.icssName, static_cast<char*>(value)); return 1;
    case TCP_OPT_SERVERADDRESS:
      StrCopyTrunc(t.serverAddress, sizeof t.serverAddress, static_cast<char*>(value));
      return 1;
    case TCP_OPT_CLIENTADDRESS:
      StrCopyTrunc(t.clientAddress, sizeof t.clientAddress, static_cast<char*>(value));
      return 1;
    default: return 0;
  }
}

int TcpGetCommObjOption(Comm_p* comm, unsigned char identifier, void* out) {
  if (!comm || !out) return 0;
  const tcpCommInfo_t& t = comm->info.tcp;
  int* n = static_cast<int*>(out);
  switch (identifier) {
    case TCP_OPT_PORT: *n = t.port; return 1;
    case TCP_OPT_CLIENTPORT: *n = t.clientPort; return 1;
    case TCP_OPT_WINDOWSIZE: *n = t.windowSize; return 1;
    case TCP_OPT_DEBUG: *n = t.debug; return 1;
    case TCP_OPT_NODELAY: *n = t.noDelay; return 1;
    case TCP_OPT_BUFFSIZE: *n = t.buffSize; return 1;
    case TCP_OPT_SENDBUFFSIZE: *n = t.sendBuffSize; return 1;
    // For the text options the limit is the size of the record's field, not of the caller's
    // buffer, which therefore needs 9 bytes for this name and 65 for either address.
    case TCP_OPT_ICSSNAME: StrCopyTrunc(static_cast<char*>(out), sizeof t.icssName, t.icssName); return 1;
    case TCP_OPT_SERVERADDRESS:
      StrCopyTrunc(static_cast<char*>(out), sizeof t.serverAddress, t.serverAddress);
      return 1;
    case TCP_OPT_CLIENTADDRESS:
      StrCopyTrunc(static_cast<char*>(out), sizeof t.clientAddress, t.clientAddress);
      return 1;
    default: return 0;
  }
}

// ---- Shared memory ---------------------------------------------------------------

void ShmLoadOptions(shmCommInfo_t* info, clientOptions* options, int32_t* sharedModeFlag) {
  if (!info) return;
  memset(info, 0, sizeof *info);
  if (options) {
    StrCopyTrunc(info->queueName, sizeof info->queueName, options->shmQueueName);
    info->port = options->shmPort;
  }
  // Set after the memset, with or without options. The record keeps the pointer and not the flag's
  // value, so the flag has to outlive each record that holds it.
  info->sharedModeFlag = sharedModeFlag;
}

void ShmLoadCommObjOptions(Comm_p* comm, void* info) {
  // The copy takes the sharedModeFlag pointer along, so both records then refer to the same flag
  // of the caller.
  if (comm && info) memcpy(&comm->info.shm, info, sizeof(shmCommInfo_t));
}

int ShmSetCommObjOption(Comm_p* comm, unsigned char identifier, void* value) {
  if (!comm || !value) return 0;
  if (identifier == SHM_OPT_QUEUENAME) {
    StrCopyTrunc(comm->info.shm.queueName, sizeof comm->info.shm.queueName, static_cast<char*>(value));
    return 1;
  }
  if (identifier == SHM_OPT_PORT) {
    comm->info.shm.port = *static_cast<int*>(value);
    return 1;
  }
  return 0;
}

int ShmGetCommObjOption(Comm_p* comm, unsigned char identifier, void* out) {
  if (!comm || !out) return 0;
  if (identifier == SHM_OPT_QUEUENAME) {
    // The caller's buffer must have room for the 33 bytes of the field, since that size is the
    // limit passed here.
    StrCopyTrunc(static_cast<char*>(out), sizeof comm->info.shm.queueName, comm->info.shm.queueName);
    return 1;
  }
  if (identifier == SHM_OPT_PORT) {
    *static_cast<int*>(out) = comm->info.shm.port;
    return 1;
  }
  return 0;
}

// ---- In-process queues -----------------------------------------------------------

void KvtLoadOptions(kvtCommInfo_t* info) {
  if (!info) return;
  memset(info, 0, sizeof *info);
  // No option feeds this name: each record filled here starts with the default listener, and
  // another name has to come through KvtSetCommObjOption.
  StrCopyTrunc(info->listenerName, sizeof info->listenerName, KVT_DEFAULT_LISTENER);
}

void KvtLoadCommObjOptions(Comm_p* comm, void* info) {
  if (!comm) return;
  // Unlike the loaders of the other methods, a null info is not ignored here: the default listener
  // name is put into the object instead.
  if (info) memcpy(&comm->info.kvt, info, sizeof(kvtCommInfo_t));
  else KvtLoadOptions(&comm->info.kvt);
}

int KvtSetCommObjOption(Comm_p* comm, unsigned char identifier, void* value) {
  // The listener name is the one option of this method and has the identifier 0; any other
  // identifier is reported as unknown.
  if (!comm || !value || identifier != 0) return 0;
  StrCopyTrunc(comm->info.kvt.listenerName, sizeof comm->info.kvt.listenerName, static_cast<char*>(value));
  return 1;
}

int KvtGetCommObjOption(Comm_p* comm, unsigned char identifier, void* out) {
  if (!comm || !out || identifier != 0) return 0;
  StrCopyTrunc(static_cast<char*>(out), sizeof comm->info.kvt.listenerName, comm->info.kvt.listenerName);
  return 1;
}

// ---- Named pipes -------------------------------------------------------------------

void NpLoadOptions(npCommInfo_t* info, clientOptions* options) {
  if (!info) return;
  memset(info, 0, sizeof *info);
  // Without options the pipe name stays empty. quietMissing is 0 from the memset in either case.
  if (options) StrCopyTrunc(info->pipeName, sizeof info->pipeName, options->namedPipeName);
}

void NpLoadCommObjOptions(Comm_p* comm, void* info) {
  if (comm && info) memcpy(&comm->info.np, info, sizeof(npCommInfo_t));
}

// ---- The session layer's entry ----------------------------------------------------

int setCommInfo(Comm_p* comm, clientOptions* options, unsigned short method, int sslFlag,
                const char* serverAddress, int port, uint8_t bufferCount) {
  if (!comm) return COMM_RC_UNSUPPORTED;
  TRACE_VA(TR_COMMDETAIL, trSrcFile, __LINE__,
           "setCommInfo: Entry: Getting information for communication method %d.\n", static_cast<int>(method));
  // These two are stored before the method is looked at, so they change even when the call ends
  // with COMM_RC_UNSUPPORTED.
  comm->sslFlag = sslFlag;
  comm->verbBufferCount = bufferCount;
  int rc = 0;
  switch (method) {
    // Both TCP methods use the same record, so the address family plays no part here. The record
    // is built on the stack and copied into the object, which keeps no pointer to it.
    case COMM_TCPIP:
    case COMM_V6TCPIP: {
      tcpCommInfo_t t;
      TcpLoadOptions(&t, options, serverAddress, port);
      TcpLoadCommObjOptions(comm, &t);
      break;
    }
    case COMM_NAMEDPIPE: {
      npCommInfo_t n;
      NpLoadOptions(&n, options);
      NpLoadCommObjOptions(comm, &n);
      break;
    }
    case COMM_SHAREDMEM: {
      shmCommInfo_t s;
      // There is no caller's flag at this point, so the record gets a null sharedModeFlag.
      ShmLoadOptions(&s, options, nullptr);
      ShmLoadCommObjOptions(comm, &s);
      break;
    }
    case COMM_KVTMEM: {
      kvtCommInfo_t k;
      KvtLoadOptions(&k);
      KvtLoadCommObjOptions(comm, &k);
      break;
    }
    default:
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "setCommInfo: unsupported communication method %u\n", method);
      // The information already in the object is left as it was; just the flag and the buffer
      // count above have changed.
      rc = COMM_RC_UNSUPPORTED;
  }
  TRACE_VA(TR_COMMDETAIL, trSrcFile, __LINE__, "setCommInfo: Exit.\n");
  return rc;
}
