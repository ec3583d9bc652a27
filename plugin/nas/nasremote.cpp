// The API's remote operations and their records, and the mapping of a started process
// onto the client's records.
#include "plugin/nas/nasremote.h"

#include <cstring>

#include "plugin/nas/nasglobal.h"

namespace {

// The values go in by position, so this relies on the member order of dsDate_t: year, month, day,
// hour, minute, second.
void setDate(dsDate_t* dst, const zorDate& d) { *dst = dsDate_t{d.year, d.month, d.day, d.hour, d.minute, d.second}; }

// The head both records share: 0, or 4103 when the token cannot be carried.  The
// client's identifier field holds the token as the session layer does, its length byte
// first, so that the monitor's progress requests name exactly the server's process: a
// token of more than 31 bytes does not fit it, and a cut one would name another process.
int mapHead(const kvtRemoteBeginOut_t& r, piNasRemoteHead_t* h) {
  // Byte 0 of the token is its length and the bytes proper follow. A length of 31 still fits, as
  // 32 bytes with the length byte; 32 is refused. The check stands before the first write to h, so
  // a refused answer leaves the client's head as it was.
  const uint8_t len = r.procToken[0];
  if (len > PI_NAS_TOKEN - 1) {
    nasFail("kvtRemoteBegin(): the process token has the length %u, over %d.  %s", len, PI_NAS_TOKEN - 1,
            nasRCText(PINAS_RC_INTERNAL));
    return PINAS_RC_INTERNAL;
  }
  h->structVersion = 1;
  h->processId = r.processID;
  setDate(&h->startTime, r.procStartTime);
  // Clearing the whole field first leaves zeros behind a short token: with length 8, byte 0 holds
  // 8, bytes 1 to 8 the token, and the rest stay zero.
  std::memset(h->remoteProcessId, 0, sizeof h->remoteProcessId);
  std::memcpy(h->remoteProcessId, r.procToken, len + 1u);
  h->moverType = r.remoteMoverType;
  h->opType = r.operationType;
  // Both sizes are passed because the API's fields and the client's may differ in width; a name
  // that is too long is cut here, unlike the token, and the cut is not traced.
  nasCopyBounded(h->fsName, sizeof h->fsName, r.sourceFsName, sizeof r.sourceFsName);
  nasCopyBounded(h->hlName, sizeof h->hlName, r.sourceHL, sizeof r.sourceHL);
  nasCopyBounded(h->llName, sizeof h->llName, r.sourceLL, sizeof r.sourceLL);
  return 0;
}

// A template, because the send and the get record carry these fields under the same names but are
// separate types.
template <typename Out>
void mapTail(const kvtRemoteBeginOut_t& r, Out* out) {
  out->totalBytes = piNasHiLo{r.totalBytesInOp.hi, r.totalBytesInOp.lo};
  nasCopyBounded(out->nodeName, sizeof out->nodeName, r.nodeName, sizeof r.nodeName);
  nasCopyBounded(out->adminName, sizeof out->adminName, r.initiatingAdmin, sizeof r.initiatingAdmin);
  // The client reads these three by position: status, then abort reason, then the values to
  // ignore.
  out->status[0] = r.status;
  out->status[1] = r.abortReasonCode;
  out->status[2] = r.valuesToIgnore;
}

// Starts the process and leaves the raw answer in out. The version fields are set after the
// clearing, which would otherwise wipe them. Callers map the answer only when the result is 0.
// node is read with the bound PI_NAS_NAME, the size of the callers' arrays.
int begin(uint32_t apiHandle, const char* node, kvtRemoteBeginOut_t* out) {
  kvtRemoteBeginIn_t in;
  std::memset(&in, 0, sizeof in);
  in.stVersion = kvtRemoteBeginInVersion;
  nasCopyBounded(in.nodeName, sizeof in.nodeName, node, PI_NAS_NAME);
  std::memset(out, 0, sizeof *out);
  out->stVersion = kvtRemoteBeginOutVersion;
  return kvtRemoteBegin(apiHandle, &in, out);
}

}  // namespace

void nasPrepRemoteFsAnswer(nasRemoteFsAnswer* a) { a->stVersion = 1; }

// A cut file-system name is traced but is no error, and the query goes on with the shortened name.
void nasMapRemoteFsResp(const nasRemoteFsAnswer& a, piNasGetQueryRespOut* out) {
  if (nasCopyBounded(out->fsName, sizeof out->fsName, a.fsName, sizeof a.fsName))
    nasTraceOnly("piNasGetQueryResp(): the file-system name was cut to %zu characters", sizeof out->fsName - 1);
  nasCopyBounded(out->fsType, sizeof out->fsType, a.fsType, sizeof a.fsType);
  out->fsOccupancy = piNasHiLo{a.occupancy.hi, a.occupancy.lo};
  out->fsCapacity = piNasHiLo{a.capacity.hi, a.capacity.lo};
}

int nasBeginRemoteFsQuery(uint32_t apiHandle, const char* node) {
  kvtQryRemoteFSData q;
  std::memset(&q, 0, sizeof q);
  q.stVersion = kvtQryRemoteFSDataVersion;
  nasCopyBounded(q.nodeName, sizeof q.nodeName, node, PI_NAS_NAME);
  return kvtBeginQuery(apiHandle, qtRemoteFS, &q);
}

// name and owner go into the query as pointers, not as copies, so they must stay valid during the
// call. pit is read without a test and must not be null.
int nasBeginTocQuery(uint32_t apiHandle, kvtObjName* name, char* owner, uint8_t state, const dsDate_t* pit,
                     uint32_t tocSetToken) {
  kvtQryTocBackupData q;
  std::memset(&q, 0, sizeof q);
  q.stVersion = kvtQryTocBackupDataVersion;
  q.objName = name;
  q.owner = owner;
  q.objState = state;
  const dsDate_t d = *pit;
  q.pitDate = zorDate{d.year, d.mon, d.day, d.hour, d.min, d.sec};
  q.tocSetToken = tocSetToken;
  return kvtBeginQuery(apiHandle, qtTocBackup, &q);
}

// There are two results to test, in this order: the returned code says whether the call worked,
// and *reason whether the operation was accepted. A call can return 0 and still carry a nonzero
// reason. When the call fails, *reason is set to 0, so it means nothing on its own.
int nasRemoteInit(uint32_t apiHandle, uint8_t kind, const char* destination, const char* node, const char* fs,
                  uint8_t valueA, uint32_t valueB, uint16_t* reason) {
  kvtRemoteInitIn_t in;
  std::memset(&in, 0, sizeof in);
  in.stVersion = kvtRemoteInitInVersion;
  in.remoteMoverType = ZOR_REMOTE_MOVER_NDMP;
  in.operation = kind;
  in.mountWait = 1;
  nasCopyBounded(in.destinationPool, sizeof in.destinationPool, destination, ZOR_MAX_MC_LENGTH + 1);
  nasCopyBounded(in.nodeName, sizeof in.nodeName, node, PI_NAS_NAME);
  nasCopyBounded(in.fsName, sizeof in.fsName, fs, PI_NAS_FS);
  in.tocMode = valueA;
  in.tocModeFixed = valueB;
  kvtRemoteInitOut_t out = {};
  out.stVersion = 2;
  const int rc = kvtRemoteInit(apiHandle, &in, &out);
  *reason = rc == 0 ? out.resultCode : 0;
  return rc;
}

// Ties the remote operation to the send or get that is currently open. For a backup dstFs is null
// and the destination field stays zeroed.
int nasRemoteRef(uint32_t apiHandle, uint8_t kind, const char* dstFs) {
  kvtRemoteRefIn_t in;
  std::memset(&in, 0, sizeof in);
  in.stVersion = kvtRemoteRefInVersion;
  in.remoteMoverType = ZOR_REMOTE_MOVER_NDMP;
  in.operation = kind;
  in.reserved = 1;
  if (dstFs) nasCopyBounded(in.destFsName, sizeof in.destFsName, dstFs, PI_NAS_FS);
  kvtRemoteRefOut_t out = {1};
  return kvtRemoteRef(apiHandle, &in, &out);
}

// Hands over one object of a restore list; piNasGet() calls it once per element inside one
// transaction. The element's next pointer is not passed on.
int nasSendImageObj(uint32_t apiHandle, const piNasImageObj_t& obj) {
  kvtImageObjRtrvIn_t in;
  std::memset(&in, 0, sizeof in);
  in.stVersion = kvtImageObjRtrvInVersion;
  in.fsID = obj.fsId;
  in.objType = obj.objType;
  nasCopyBounded(in.hl, sizeof in.hl, obj.hl, sizeof obj.hl);
  nasCopyBounded(in.ll, sizeof in.ll, obj.ll, sizeof obj.ll);
  in.objIdHi = obj.objIdHi;
  in.objIdLo = obj.objIdLo;
  in.objState = obj.objState;
  in.tocSetToken = obj.tocSetToken;
  return kvtSendImageObjRtrv(apiHandle, &in);
}

// The tail is mapped only after the head was accepted, so with 4103 no field of out has been
// changed.
int nasMapRemoteBeginSend(const kvtRemoteBeginOut_t& r, piNasSendOut_t* out) {
  const int rc = mapHead(r, &out->head);
  if (rc == 0) mapTail(r, out);
  return rc;
}

int nasMapRemoteBeginGet(const kvtRemoteBeginOut_t& r, piNasGetOut_t* out) {
  const int rc = mapHead(r, &out->head);
  if (rc != 0) return rc;
  nasCopyBounded(out->dstFsName, sizeof out->dstFsName, r.destFsName, sizeof r.destFsName);
  nasCopyBounded(out->dstHlName, sizeof out->dstHlName, r.destHL, sizeof r.destHL);
  nasCopyBounded(out->dstLlName, sizeof out->dstLlName, r.destLL, sizeof r.destLL);
  mapTail(r, out);
  return 0;
}

// The result is either the API's code or 4103 from the mapping. In the second case the API has
// already answered the start with 0, so 4103 does not mean that no process was started.
int nasRemoteBeginSend(uint32_t apiHandle, const char* node, piNasSendOut_t* out) {
  kvtRemoteBeginOut_t r;
  const int rc = begin(apiHandle, node, &r);
  return rc != 0 ? rc : nasMapRemoteBeginSend(r, out);
}

int nasRemoteBeginGet(uint32_t apiHandle, const char* node, piNasGetOut_t* out) {
  kvtRemoteBeginOut_t r;
  const int rc = begin(apiHandle, node, &r);
  return rc != 0 ? rc : nasMapRemoteBeginGet(r, out);
}

int nasLoadTocCall(uint32_t apiHandle, uint8_t action, LinkedList_t* list, uint32_t tocSetToken,
                   piNasLoadTocOut_t* out) {
  kvtLoadTocIn_t in;
  std::memset(&in, 0, sizeof in);
  in.stVersion = kvtLoadTocInVersion;
  in.action = action;
  in.idList = list;
  in.tocSetToken = tocSetToken;
  in.mergeActive = 0;
  kvtLoadTocOut_t got;
  std::memset(&got, 0, sizeof got);
  got.stVersion = kvtLoadTocOutVersion;
  const int rc = kvtLoadToc(apiHandle, &in, &got);
  // out is written only on success and its structVersion is never touched, so the caller sets that
  // itself.
  if (rc == 0) {
    out->tocSetToken = got.tocSetToken;
    out->status = got.status;
    out->abortReasonCode = got.abortReasonCode;
    out->percentComplete = got.percentComplete;
    out->statusQryDelay = got.statusQryDelay;
  }
  return rc;
}
