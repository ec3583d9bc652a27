// The no-query restore's verb loop: reads the stream the server sends for one request
// and hands each verb to the object reader.
#include "common/ba/restore/restnqr.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restcntl.h"
#include "common/ba/restore/restconflict.h"
#include "common/ba/restore/restlink.h"
#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restnqrstream.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restrecv.h"
#include "common/ba/restore/restwrite.h"
#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/rcsubfile.h"
#include "common/ba/restore/sysobjlist.h"
#include "common/com/sess.h"
#include "common/com/sessattr.h"
#include "common/com/sessfeat.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/keyring.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/wire/verbcodes.h"
#include "common/cu/cubackins.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cuevent.h"
#include "common/cu/cumisc.h"
#include "common/cu/cuobjset.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/curesp.h"
#include "common/cu/curestor.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/dc/dcreslst.h"
#include "common/enc/crypto.h"
#include "common/enc/digest.h"
#include "common/filem/fmname.h"
#include "common/fio/attrcmp.h"
#include "common/fio/attrib.h"
#include "common/fio/fiorest.h"
#include "common/fio/fiostream.h"
#include "common/nls/logfront.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "common/unx/psdelta.h"
#include "common/unx/fs/psrest.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/date.h"
#include "common/ut/fifo.h"
#include "common/ut/base/abortrsn.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "shared/compress/cmlzw.h"

using namespace nqr;

namespace {

constexpr uint8_t kMarkerMetadata = 1, kMarkerFlush = 2;
constexpr uint8_t kObjSetNewest = 8;
// Abort codes of the end of a stream: a failure, a stop at the client's answer.
constexpr int kAbortGeneral = 1, kAbortUser = 3;

// The stop of the exit of a termination signal.  The server's restart record moves only
// on the answers to Confirm and EndTxn, and each answer says that every object before it
// is finished here.  A stopped stream that has finished nothing since its last answer
// rests at once and keeps nothing of the object in hand; one that has goes on to its
// next answer first (the next object's Confirm, or its batch's EndTxn), so the point the
// server resumes from is the last object on disk.  Then the stream rests until the
// process ends.
struct StopState {
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;  // verb loops
  int resting = 0;  // of them, at rest
  int asking = 0;   // of them, waiting for an answer to a question (they cannot rest)
};
StopState& stopState() {
  static StopState* s = new StopState;  // never destroyed: the exit may read it late
  return *s;
}
std::atomic<bool> gStopAsked{false};
thread_local bool tInStream = false;

struct RunningStream {
  bool outer = tInStream;
  RunningStream() {
    StopState& st = stopState();
    std::lock_guard<std::mutex> g(st.mu);
    if (!outer) ++st.running;
    tInStream = true;
  }
  ~RunningStream() {
    StopState& st = stopState();
    std::lock_guard<std::mutex> g(st.mu);
    if (!outer) --st.running;
    tInStream = outer;
    st.cv.notify_all();
  }
};

// The held parent folder's times go back (with several streams, by the last that
// writes into it).
void putParentTimesBack(RestorePrivObject_t* o, RestoreData_t* rd) {
  if (o->parentAttrList)
    (void)rcSetupParentFileSpecNoqry(rd, o, 1);
  else
    rcReleaseParentFileSpec(rd);
}

// The events the session holds for the server go out now.
void flushEvents(Sess_o* sess) {
  auto* so = dynamic_cast<SessionObject*>(sess);
  if (!so) return;
  const int rc = so->sessFlushEvent();
  if (rc != 0) TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "RestoreFiles: held events not sent, rc %d\n", rc);
}

[[noreturn]] void comeToRest(Sess_o* sess) {
  if (sess) (void)sess->sessFlushVerb();
  StopState& st = stopState();
  std::unique_lock<std::mutex> g(st.mu);
  ++st.resting;
  st.cv.notify_all();
  for (;;) st.cv.wait(g);
}

// A table entry of a local set for an object not read: named and counted failed.
int reportUnread(RestorePrivObject_t* o, const View& v) {
  constexpr unsigned kTocData = 170;
  const unsigned char *fs = nullptr, *hl = nullptr, *ll = nullptr;
  unsigned fsLen = 0, hlLen = 0, llLen = 0;
  if (!v.var(26, kTocData, &fs, &fsLen) || !v.var(44, kTocData, &hl, &hlLen) || !v.var(48, kTocData, &ll, &llLen))
    return RC_PROTOCOL;
  rCallBackData* cb = o->cbData;
  if (!cb) return 0;
  std::string f(fs ? reinterpret_cast<const char*>(fs) : "", fsLen);
  std::string h(hl ? reinterpret_cast<const char*>(hl) : "", hlLen);
  std::string l(ll ? reinterpret_cast<const char*>(ll) : "", llLen);
  cb->destFileSpec = nullptr;
  cb->destFs = cb->destHl = cb->destLl = nullptr;
  cb->srcFs = f.data();
  cb->srcHl = h.data();
  cb->srcLl = l.data();
  const int a = rpCallBack(o, RESTCB_FAILED, NQR_RC_SET_UNREADABLE);
  cb->srcFs = cb->srcHl = cb->srcLl = nullptr;
  return a == RC_ANS_ABORT ? a : 0;
}

// A flush marker: the object's data so far goes to disk and the next data begins afresh.
int takeStreamMarker(Stream& s, const View& v) {
  uint8_t kind = 0;
  if (!v.u8(12, &kind)) return RC_PROTOCOL;
  int rc = 0;
  RestoreData_t* rd = s.rd;
  if (kind == kMarkerMetadata && s.open) s.keepKey = true;
  if (kind == kMarkerFlush && s.open && rd->writeFlag && !s.firstPending) {
    rc = rpFlushTransform(s);
    rd->dataHdrValid = 0;
    rd->hdrSavedCount = 0;
    rd->partialHdr = 0;
    // The data sub-stream begins with a version byte of its own.
    if (rd->handle) fioResetHandleMarkers(rd->handle);
    s.firstPending = true;
    s.keepKey = false;
  }
  return rc;
}

// A table entry from a local set: an object whose header the reader could not read,
// named by the set's table of contents, or the object in hand when the set gave out in
// it.  Named and counted in unreadNamed.  Taken as nothing, every object a damaged set
// could not give would go unnamed and uncounted and the restore end as a success.
int takeTableEntry(Stream& s, const View& v, bool localSet, int& unreadNamed) {
  TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "RestoreFiles: a table entry of the set (object in hand: %d)\n",
           s.open ? 1 : 0);
  if (!localSet) return 0;
  // With an object in hand the set gave out inside it: it goes unwritten.
  if (s.open) {
    stopWriting(s);
    dropObject(s);
  }
  const int rc = reportUnread(s.o, v);
  if (rc == 0) ++unreadNamed;
  return rc;
}

// The in-process server of a local backup set ended the stream with abort code 1 or 3
// as it could not read the set on (a volume short, damaged, or not given at its
// question): the object in hand is named and counted as not restored.
void countSetUnreadable(Stream& s, int unreadNamed) {
  RestorePrivObject_t* o = s.o;
  if (s.open && s.rd->writeFlag) {
    stopWriting(s);
    (void)rpCallBack(o, RESTCB_FAILED, NQR_RC_SET_UNREADABLE);
  } else if (!s.open && o->cbData && unreadNamed == 0) {
    // No object in hand: the reader could not read the next one (its header is
    // damaged, so its name is gone). It is counted failed, without a name.
    rCallBackData* cb = o->cbData;
    cb->destFileSpec = nullptr;
    cb->srcFs = cb->srcHl = cb->srcLl = nullptr;
    cb->destFs = cb->destHl = cb->destLl = nullptr;
    (void)rpCallBack(o, RESTCB_FAILED, NQR_RC_SET_UNREADABLE);
  }
}

}  // namespace

void nqrStopStreams() {
  StopState& st = stopState();
  std::lock_guard<std::mutex> g(st.mu);
  gStopAsked.store(true, std::memory_order_release);
}

bool nqrWaitStreamsAtRest(int ms) {
  StopState& st = stopState();
  std::unique_lock<std::mutex> g(st.mu);
  return st.cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return st.resting + st.asking >= st.running; });
}

NqrQuestion::NqrQuestion() : counted(tInStream) {
  if (!counted) return;
  StopState& st = stopState();
  std::lock_guard<std::mutex> g(st.mu);
  ++st.asking;
  st.cv.notify_all();
}

NqrQuestion::~NqrQuestion() {
  if (!counted) return;
  StopState& st = stopState();
  std::lock_guard<std::mutex> g(st.mu);
  --st.asking;
}

// ---- The verb loop ----

namespace {

// What the verb loop keeps over the stream besides the object in hand.
struct StreamLoop {
  Stream& s;
  // An object ended here since the last Confirm or EndTxn answer (the server does not
  // count it finished yet).
  bool unanswered = false;
  // A local backup set keeps no restart record: its stream rests at once.
  bool localSet = false;
  // Objects of a local set the reader named as not read.
  int unreadNamed = 0;
};

// EndTxn: events held for it sent, an abort vote traced, and the end answered.
int endTxnVerb(StreamLoop& l, const View& v) {
  RestorePrivObject_t* o = l.s.o;
  uint8_t vote = 0, reason = 0;
  if (o->sess->sessTestFuncMap(SESS_FUNC_EVENT_POLICY)) flushEvents(o->sess);
  if (v.u8(4, &vote) && v.u8(5, &reason) && vote == 2)
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "RestoreFiles: EndTxn abort vote, reason %d\n", reason);
  l.unanswered = false;
  return cuEndTxnResp(o->sess, 1, 0);
}

// EndObjData, EndFramedData: the object in hand ended, and its end told to a resumed run.
int endObjectVerb(StreamLoop& l, const View& v) {
  Stream& s = l.s;
  const bool had = s.open;
  const std::string name = had ? std::string(s.fs) + s.hl + s.ll : std::string();
  const bool folder = had && (s.rd->attrib.type & ATTR_KIND_MASK) == ATTR_KIND_DIR;
  const int rc = ProcessEndObjDataVerb(s, v);
  rpEndTransform(s);
  l.unanswered = true;
  if (had && tResume) tResume->ended(name, folder);
  return rc;
}

// EndNoQueryRestore, EndObjectNoQueryRestore: the stream ends with the server's abort code.
int streamEndVerb(StreamLoop& l, const View& v) {
  uint8_t abortCode = 0;
  (void)v.u8(v.code() == VB_EndObjectNoQueryRestore ? 12 : 4, &abortCode);
  if (abortCode)
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "RestoreFiles: Server aborted sub-transaction. Reason code: %d\n",
             abortCode);
  l.s.ended = true;
  rpEndTransform(l.s);
  return abortCode;
}

// ObjectSetInsNorm: a set written by a newer server is refused.
int objectSetVerb(const View& v) {
  uint8_t version = 0;
  if (v.u8(12, &version) && version >= kObjSetNewest) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "RestoreFiles: cannot process backupset generated by an uplevel server\n");
    return NQR_RC_UPLEVEL_SET;
  }
  return 0;
}

// One verb of the stream, taken as received: 0 or its code.
int streamVerb(StreamLoop& l, unsigned char* raw) {
  Stream& s = l.s;
  RestorePrivObject_t* o = s.o;
  RestoreSpec_t* req = s.req;
  RestoreData_t* rd = s.rd;
  const unsigned code = GetVerbCode(raw), len = GetVerbLen(raw), hdr = GetVerbHdrLen(raw);
  rd->verb = raw;
  rd->verbCode = code;
  rd->verbLen = len;
  rd->headerLen = hdr;
  rd->extHeader = hdr == VB_EXT_HDR_LEN ? 1 : 0;
  View v{raw, len};
  switch (code) {
    case VB_Data:
    case VB_ExtData:
    case VB_FramedData:
      return objectData(s, v);
    case VB_Confirm: {
      const int rc = cuConfirmRespNum(o->sess, s.open && rd->writeFlag ? NQR_CONFIRM_YES : NQR_CONFIRM_SKIP, 1);
      if (s.open && !rd->writeFlag) s.skipData = true;
      l.unanswered = false;
      return rc;
    }
    case VB_BeginTxn:
      return 0;
    case VB_EndTxn:
      return endTxnVerb(l, v);
    case VB_EndObjData:
    case VB_EndFramedData:
      return endObjectVerb(l, v);
    case VB_EndNoQueryRestore:
    case VB_EndObjectNoQueryRestore:
      return streamEndVerb(l, v);
    case VB_MediaMount:
      return HandleMediaWaitCallBack(o, req, rd);
    case VB_GetVolumeInfo:
      return HandleGetVolumeCallBack(o, req, rd);
    case VB_BackInsNorm:
    case VB_BackInsNormEnhanced:
    case VB_ObjectInsNorm:
      // A link or an empty object may be made at its header.
      l.unanswered = true;
      return ProcessInsNormVerb(o, req, rd);
    case VB_StreamMarker:
      return takeStreamMarker(s, v);
    case VB_DistDedupChunk:
      return rpDedupChunk(s, v);
    case VB_EndDataStream:
      return rpEndDataStream(s, v);
    case VB_ObjectSetInsNorm:
      return objectSetVerb(v);
    case VB_ObjectSetTOC:
      return takeTableEntry(s, v, l.localSet, l.unreadNamed);
    case VB_ObjectSetTOCIndex:
      return 0;
    case VB_RestoreObjectInfo:
      return ProcessRestObjInfoVerb(o, req, rd);
    default:
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "RestoreFiles: Out of sequence verb: verb:\n");
      LogMsg("RestoreFiles: Out of sequence verb: verb:\n");
      if (TR_RESTORE) trPrintFormattedDump(raw, len < 256 ? len : 256, 16);
      return RC_UNEXPECTED;
  }
}

// After the loop: the elapsed time, the server flushed unless the connection failed, a
// local set read no further named, the object in hand dropped and what the loop set in
// the callback record cleared.  The stream's result.
int endStream(StreamLoop& l, int rc, bool recvFailed, const timeval* startTime) {
  Stream& s = l.s;
  RestorePrivObject_t* o = s.o;
  RestoreData_t* rd = s.rd;
  if (startTime) {
    timeval now;
    gettimeofday(&now, nullptr);
    rd->elapsed = static_cast<double>(now.tv_sec - startTime->tv_sec) +
                  static_cast<double>(now.tv_usec - startTime->tv_usec) / 1e6;
  }
  if (!recvFailed && !s.ended) (void)cuFlushServer(o->sess);
  if (!recvFailed) flushEvents(o->sess);
  // A local backup set read no further: the result says what happened instead of a
  // server's refusal.
  if (s.ended && (rc == kAbortGeneral || rc == kAbortUser) && l.localSet) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "RestoreFiles: the backup set was read no further (abort code %d)\n", rc);
    countSetUnreadable(s, l.unreadNamed);
    rc = NQR_RC_SET_UNREADABLE;
  }
  if (s.open) dropObject(s);
  rpEndTransform(s);
  // A key, cipher or digest failure that ended the loop was reported with its object
  // where it arose (the writer and the code mapping): it is not reported again here.
  const fileSpec_t* src = s.req->srcFileSpec;
  if (rc == ABORT_DATA_UNAVAILABLE && o->cbData && src) {
    o->cbData->srcFs = src->fs;
    o->cbData->srcHl = src->hl;
    o->cbData->srcLl = src->ll;
    (void)rpCallBack(o, RESTCB_DATA_UNAVAILABLE, rc);
  }
  putParentTimesBack(o, rd);
  if (o->cbData) {
    o->cbData->destFileSpec = nullptr;
    o->cbData->srcFs = o->cbData->srcHl = o->cbData->srcLl = nullptr;
    o->cbData->destFs = o->cbData->destHl = o->cbData->destLl = nullptr;
    o->cbData->objAttrib = nullptr;
  }
  free(rd->restartName);
  rd->restartName = nullptr;
  return rc;
}

// The stream walks the key ring with a handle of its own, made for its session; the
// restore object's handle is given back and the copy freed at the stream's end.
struct StreamKeyRing {
  RestorePrivObject_t* o;
  keyRingObject* shared;
  keyRingObject* copy = nullptr;
  explicit StreamKeyRing(RestorePrivObject_t* obj) : o(obj), shared(obj->keyRing) {
    if (shared) copy = shared->keyDupKeyObject(shared, obj->sess);
    if (copy) o->keyRing = copy;
  }
  ~StreamKeyRing() {
    if (!copy) return;
    o->keyRing = shared;
    delete_keyRingObject(copy);
  }
  StreamKeyRing(const StreamKeyRing&) = delete;
  StreamKeyRing& operator=(const StreamKeyRing&) = delete;
};

}  // namespace

int RestoreFiles(RestorePrivObject_t* o, RestoreSpec_t* req, timeval* startTime, char* errorText) {
  if (!o || !req || !o->sess) return RC_INVALID_PARM;
  // The stream's verbs come in as the connection holds them, not one read per header and body.
  SessReadAheadScope readAhead(o->sess, COMM_READ_AHEAD_THREAD);
  std::string keptText = errorText ? errorText : "";
  StreamKeyRing keys(o);
  auto rd = std::make_unique<RestoreData_t>();
  int rc = rcSetupRestData(o, req, rd.get());
  if (rc != 0) return rc;
  Stream s;
  s.o = o;
  s.req = req;
  s.rd = rd.get();
  Stream* outer = tStream;
  tStream = &s;
  if (req->restart) rd->restartPending = 1;
  RunningStream running;
  bool recvFailed = false;
  StreamLoop l{s};
  l.localSet = o->sess->sessGetUint8(SESS_ATTR_SESS_MODE) == kObjectSetSession;
  while (!s.ended) {
    if (gStopAsked.load(std::memory_order_acquire) && (!l.unanswered || l.localSet)) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "RestoreFiles: stopped; what is on disk is answered for\n");
      if (s.open) dropObject(s);
      // The folder being written into gets its times back, as at the stream's end: a
      // restart takes them as they are then.
      putParentTimesBack(o, rd.get());
      comeToRest(o->sess);
    }
    unsigned char* raw = nullptr;
    rc = o->sess->sessRecvVerb(&raw);
    if (rc != 0) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "RestoreFiles: SessRecvVerb received rc: %d\n", rc);
      recvFailed = true;
      break;
    }
    rc = streamVerb(l, raw);
    if (rc == RC_RW_WRONG_KEY || rc == RC_RW_UNVERIFIED_DATA) rpEndTransform(s);
    if (rc != 0 && !s.ended) rc = HandleMapRestoreRC(o, rd.get(), rc);
    if (rc != 0) break;
  }
  rc = endStream(l, rc, recvFailed, startTime);
  if (recvFailed && errorText) strcpy(errorText, keptText.c_str());
  tStream = outer;
  return rc;
}
