// Receiving one retrieve: the object verbs and data verbs the server sends for a batch,
// handed to the file writer, up to the transaction's EndTxn.
//
// Every field is read through a bounded cursor over the verb as received: a field
// beyond the verb's length, a variable field outside its data area, a key longer than
// its buffer, an object id that was not asked for or an end without a begin ends the
// transaction with a code, never a read past the verb.  A file still open when the
// transaction fails is abandoned, so no half-written file is left under its name.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restdataverbs.h"
#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restloop.h"
#include "common/ba/restore/restnqr.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restrecv.h"
#include "common/ba/restore/restwrite.h"
#include "common/com/sess.h"
#include "common/cu/cupswdenc.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cuobjfld.h"
#include "common/cu/cuobjset.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/dc/dcreslst.h"
#include "common/enc/crypto.h"
#include "common/ut/base/wipe.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiostream.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "common/string/DStringUtils.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "shared/compress/cmlzw.h"

namespace {

constexpr int kEmptyObject = 5;
constexpr unsigned kRawKeyMax = 84, kKeyMax = 68;
constexpr uint8_t kVoteAbort = 2;
constexpr uint8_t kMarkerMetadata = 1, kMarkerFlush = 2;

// ---- The write state as the verb loop fills it ----

void rdSetVerb(RestoreData_t* rd, const unsigned char* raw, unsigned code, unsigned len, unsigned hdr) {
  rd->verb = raw;
  rd->verbCode = code;
  rd->verbLen = len;
  rd->headerLen = hdr;
  rd->extHeader = hdr == VB_EXT_HDR_LEN ? 1 : 0;
}
void rdSetKey(RestoreData_t* rd, const char* text, unsigned n) {
  if (n > RD_KEY_MAX) n = RD_KEY_MAX;
  memcpy(rd->key, text, n);
  rd->key[n] = '\0';
  rd->transparentKey = 1;
}
// The next data is the first of a new stream: its header is read again.
void rdRestartStream(RestoreData_t* rd) {
  rd->dataHdrValid = 0;
  rd->hdrSavedCount = 0;
  rd->partialHdr = 0;
  rd->noMoreInput = 0;
  // The data sub-stream begins with a version byte of its own.
  if (rd->handle) fioResetHandleMarkers(rd->handle);
}
// Written data that was abandoned after the file was opened.
bool rdAbandoned(const RestoreData_t* rd) { return !rd->openPending && !rd->writeFlag; }

// Per-transaction state beside the object's.
struct Recv : rpObjState {
  RestEntry_t** entries = nullptr;
  uint32_t count = 0;
  uint32_t cur = UINT32_MAX;     // the batch entry in hand
  bool skipped = false;          // it was skipped by an answer (it exists and stays)
  bool endTxn = false;
  dcListItem_t* item = nullptr;  // the sub-file item of a delta restore
  pairType_t pair = pairNone;
  bool delta = false;
  fileSpec_t* dest = nullptr;    // owned
  bool mountAnswered = false;    // the retrieve did not wait for mounts: the server awaits answers
};

RestEntry_t* current(Recv& r) { return r.cur < r.count ? r.entries[r.cur] : nullptr; }

// The file of the object in hand abandoned: closed and, for a file-system restore, the
// partial data removed.
void abandonFile(Recv& r) {
  if (!r.rd->handle) return;
  if (r.o->rpType == 0 || r.o->rpType == 1)
    rcAbortFileHandle(r.rd);
  else
    (void)rcCloseFileHandle(r.o, r.rd);
}

int startObject(Recv& r, const rpVerbView& v) {
  if (r.open) return RC_UNEXPECTED;
  uint64_t id = 0;
  bool ok;
  switch (v.code()) {
    case VB_BeginObjData: ok = v.u64(4, &id); break;
    case VB_BeginObjDataEnhanced: ok = v.u64(13, &id); break;
    default: ok = v.u64(83, &id); break;  // ObjectInsNorm
  }
  if (!ok) return RC_UNEXPECTED;
  if (v.code() == VB_BeginObjDataEnhanced) {
    const unsigned char* key = nullptr;
    unsigned n = 0;
    if (!v.var(21, 41, &key, &n)) return RC_UNEXPECTED;
    if (n == 0) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Zero length key in VB_BeginObjDataEnhanced verb\n");
    } else {
      const int k = rpTakeObjectKey(r.o, r.rd, key, n);
      if (k != 0) return k;
    }
  }
  uint32_t at = UINT32_MAX;
  for (uint32_t i = 0; i < r.count; ++i)
    if (!r.entries[i]->done && r.entries[i]->objId == id) {
      at = i;
      break;
    }
  if (at == UINT32_MAX) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ReceiveAndProcessVerbs(): object %llu was not asked for\n",
             static_cast<unsigned long long>(id));
    rpClearKey(r.rd);
    return RC_UNEXPECTED;
  }
  r.cur = at;
  RestEntry_t* e = r.entries[at];
  fmDeleteFileSpec(r.dest);
  r.dest = getDestFileSpec(r.req, e);
  if (!r.dest) return RC_NO_MEMORY;
  rpAdjustDestName(r.req, r.dest);
  rpStartObject(r.rd, &e->attrib, r.dest);
  SetupCallback(r.o, r.req, e);
  r.o->cbData->destFileSpec = r.dest;
  rpFillEmptyOwner(r.o, r.req, e);
  if (rcSetupParentFileSpec(r.rd) == RC_NO_MEMORY) return RC_NO_MEMORY;
  if (r.o->rpType == 0 && (e->attrib.type & ATTR_PLACE_MASK) == ATTR_PLACE_SYMLINK) return RC_ANS_RETRY;
  r.delta = false;
  r.item = nullptr;
  r.pair = pairNone;
  if (r.o->dcList && e->subFile && r.o->dcList->items && !r.o->dcList->items->llIsEmpty(r.o->dcList->items)) {
    r.item = r.o->dcList->findListItem(r.o->dcList, e->objId, &r.pair);
    if (r.item && !r.item->finished) {
      r.delta = true;
      r.o->cbData->deltaFlag = 1;
    }
  }
  r.open = true;
  r.firstPending = true;
  r.keepKey = false;
  r.skipData = false;
  r.skipped = false;
  return 0;
}

// The retrieve's steps of a data verb: a delta's component path before the write, and
// the existing-file answer after it.
int beforeWrite(rpObjState& st, bool* stop) {
  Recv& r = static_cast<Recv&>(st);
  if (rdAbandoned(r.rd)) {
    *stop = true;
    return 0;
  }
  if (!r.delta || !r.item) return 0;
  if (r.pair == pairDelta && !r.item->existsChecked && r.o->globalData && r.o->globalData->replaceMode == 1 &&
      r.item->finalPath && access(r.item->finalPath, F_OK) == 0)
    return RC_EXISTS;
  const int c = rcCheckSubFileFinalPath(r.o, r.req, r.rd, r.dest);
  if (c != 0) return c;
  r.o->dcList->calculatePath(r.o->dcList, r.item, r.dest, r.pair);
  return 0;
}

int afterWrite(rpObjState& st, int rc) {
  Recv& r = static_cast<Recv&>(st);
  if ((rc == RC_SKIP || rc == RC_ANS_SKIP) && r.rd->skipped) {
    // Skipped by the answer to the existing-file question (or reported when something
    // stands in its way): the rest of its data is dropped and the transaction goes on.
    r.skipData = true;
    r.skipped = true;
    if (RestEntry_t* e = current(r)) e->done = 1;
    rc = 0;
  }
  return rc;
}

constexpr rpDataSteps kRetrieveSteps{nullptr, nullptr, beforeWrite, afterWrite};

int partialData(Recv& r, const rpVerbView& v) {
  if (!r.open || !r.firstPending) return 0;
  rpClearKey(r.rd);
  const unsigned body = v.code() == VB_PartialObjData ? VB_SHORT_HDR_LEN : VB_EXT_HDR_LEN;
  if (v.len < body) return RC_UNEXPECTED;
  r.rd->dataPtr = v.p + body;
  r.rd->dataLen = v.len - v.hdr();
  r.rd->compressed = 0;
  r.rd->dataHdrValid = 1;
  r.rd->dataHdr = rcDataHeader_t{};
  r.rd->hdrSkip = 0;
  r.firstPending = false;
  return rcWriteFile(r.o, r.req, r.rd, nullptr, r.o->keyRing, 0);
}

// The server needs a mount for the object in hand, or else for the next one of the batch
// it has not sent yet.  The answer follows the media-wait mode; a skipped object is done
// (the server leaves it out) and was reported by its name.
int mediaMount(Recv& r) {
  RestEntry_t* e = nullptr;
  if (r.open) {
    e = current(r);
  } else {
    for (uint32_t i = r.cur == UINT32_MAX ? 0 : r.cur + 1; i < r.count && !e; ++i)
      if (!r.entries[i]->done) e = r.entries[i];
  }
  if (e && !r.open) SetupCallback(r.o, r.req, e);
  bool skipped = false;
  // The server awaits the answer exactly when the retrieve did not wait for mounts.
  const int rc = rpAnswerMediaMount(r.o, r.rd, r.mountAnswered, &skipped);
  if (skipped && e) {
    e->done = 1;
    if (r.open) {
      // The rest of its data is dropped; its end verb closes it.
      r.skipData = true;
      r.skipped = true;
    }
  }
  return rc;
}

// The object in hand ended: its cipher released, nothing of it left open.
void closeObject(Recv& r) {
  rpEndTransform(r);
  r.open = r.firstPending = r.skipped = false;
}
using ObjectScope = rpObjectScope<Recv, closeObject>;

// End status 5, an object stored without data: a directory, or an empty file, is made
// (a directory's recorded size is its entry size, never data).  0, the status when
// nothing is made, or the failure to make it; *skipped when the existing-file question
// skipped it.
int emptyObject(Recv& r, const RestEntry_t* e, bool* skipped) {
  (void)rcCloseFileHandle(r.o, r.rd);
  if (!e || (e->attrib.size != 0 && (e->attrib.type & ATTR_KIND_MASK) != ATTR_KIND_DIR)) return kEmptyObject;
  const int z = rcCreateZeroLengthFile(r.o, r.req, r.rd);
  *skipped = z == RC_ANS_SKIP || z == RC_SKIP;
  return *skipped || z == RC_CONTINUE ? 0 : z;
}

// A delta restore's half in hand is in: when both are, the file is rebuilt from base
// and delta and moved to its final place.  0, or the answer to the failure's report.
int deltaHalfEnded(Recv& r) {
  r.o->dcList->updListItemStatus(r.o->dcList, r.item, r.pair, 1, 0);
  if (!r.item->bothReceived) return 0;
  TRACE_VA(TR_DELTA, trSrcFile, __LINE__,
           "VIVAVI - ReceiveAndProcessVerbs: Reconstruct Subfile Delta Compression File: %s\n",
           r.item->finalPath ? r.item->finalPath : "");
  int d = 0;
  // An entry its maker marked as needing no rebuild (second argument 1) is moved as its
  // delta component came; its base is not needed.
  if (r.item->callerArg2 == 1 && !TEST_DISABLEVIVAVIINTEGRATION.on) {
    for (char** c : {&r.item->basePath, &r.item->rebuildPath}) {
      if (*c && (std::remove(*c) == 0 || errno == ENOENT)) *c = nullptr;
    }
  } else {
    d = r.o->dcList->reconstructDeltaBase(r.o->dcList, r.item);
  }
  if (d == 0) d = r.o->dcList->renameToFinalLocation(r.o->dcList, r.item);
  if (d == 0) return 0;
  const int a = rpCallBack(r.o, RESTCB_FAILED, d);
  return a == RC_CONTINUE ? 0 : a;
}

// The object is in and closed: done, its delta half taken, and counted as restored
// (not for restore kind 3, nor when the rebuild's answer is a failed write).
int objectRestored(Recv& r, RestEntry_t* e) {
  e->done = 1;
  int rc = r.delta && r.item ? deltaHalfEnded(r) : 0;
  if (r.o->rpType != 3 && rc != RC_WRITE_FAILED) {
    const int a = rpCallBack(r.o, RESTCB_RESTORED, 0, e->attrib.size);
    r.req->journal = r.o->cbData->journalComm;
    if (a != RC_CONTINUE) rc = a;
  }
  rpSetShortName(r.o, r.rd);
  return rc;
}

// The failures the end of an object reports itself, under the object's name.
bool reportedAtTheEnd(int rc) { return rc == RC_ACCESS_DENIED || rc == RC_EMPTY_NAME || rc == RC_HOST_LOOKUP_FAILED; }

// The end of the object in hand.
int endObject(Recv& r, const rpVerbView& v) {
  if (!r.open) return RC_UNEXPECTED;
  uint8_t status = 0;
  uint64_t id = 0;
  bool ok;
  bool checkId = true;
  switch (v.code()) {
    case VB_EndObjData: ok = v.u8(12, &status) && v.u64(4, &id); break;
    case VB_EndFramedData:
      ok = v.u8(23, &status) && v.u64(24, &id);
      checkId = id != 0;
      break;
    default: ok = v.u8(8, &status); checkId = false; break;  // MigrEndData
  }
  if (!ok) return RC_UNEXPECTED;
  RestEntry_t* e = current(r);
  if (status == 0 && checkId && (!e || id != e->objId)) return RC_UNEXPECTED;
  const ObjectScope scope(r);
  // A key kept for a data sub-stream is not needed past the object's end.
  r.keepKey = false;
  rpClearKey(r.rd);
  if (r.skipped) {
    // A skipped object ends here: nothing of it was kept to check or close.
    dropDigest(r.rd);
    r.sha.bad = false;
    return 0;
  }
  if (!r.firstPending) {
    const int f = rpFlushTransform(r);
    if (f != 0) return f;
  }
  // Skipped at the existing-file or the disk-full question, which counted it: done, and
  // not restored.  A failure is the object's code, which the restore loop reports.
  bool skipped = false;
  int rc = status == kEmptyObject ? emptyObject(r, e, &skipped) : status;
  if (rc == 0 && !skipped) rc = rpCheckObjectDigest(r);
  if (rc == 0 && !skipped) rc = rpCloseObjectFile(r, &skipped);
  if (skipped) {
    if (e) e->done = 1;
    return 0;
  }
  if (rc == 0 && e) rc = objectRestored(r, e);
  if (reportedAtTheEnd(rc)) {
    (void)rcCloseFileHandle(r.o, r.rd);
    // Reported here: a later retry of the batch one by one does not take it again.
    if (e) e->done = 1;
    const int a = rpCallBack(r.o, RESTCB_FAILED, rc);
    rc = a == RC_CONTINUE ? 0 : a;
  }
  return rc;
}

}  // namespace

void rpStartObject(RestoreData_t* rd, const Attrib* attrib, fileSpec_t* dest) {
  rd->attrib = *attrib;
  rd->destSpec = dest;
  rd->openPending = 1;
  rd->writeFlag = 0;
  rd->skipped = 0;
  rd->failed = 0;
  rd->compressed = 0;
  rd->noMoreInput = 0;
  rd->dataHdrValid = 0;
  rd->hdrSkip = 0;
  rd->hdrSavedCount = 0;
  rd->partialHdr = 0;
  rd->keyChecked = 0;
  rd->checkSkipped = 0;
  rd->cryptoKeyed = 0;
  rd->written = 0;
}

int rpTakeObjectKey(RestorePrivObject_t* o, RestoreData_t* rd, const unsigned char* key, unsigned n, int* cause) {
  if (cause) *cause = 0;
  // A longer key is refused, not cut to its first 84 bytes: a cut key that still bears
  // its mark would decipher the object's data wrongly and write it corrupt.
  if (n > kRawKeyMax) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Invalid length of clientEncrKey: %d\n", static_cast<int>(n));
    return RC_RW_WRONG_KEY;
  }
  unsigned char work[kRawKeyMax + 64] = {};
  unsigned outLen = sizeof work;
  if (o->sess->sessGetUint8(SESS_ATTR_SESSKEY_ENCRYPT) == 1) {
    unsigned char in[kRawKeyMax];
    memcpy(in, key, n);
    sessPswdDecryptFn dec = o->sess->pswdDecrypt ? o->sess->pswdDecrypt : scPswdDecrypt;
    const int d = dec(o->sess, in, n, work, &outLen);
    encWipe(in, sizeof in);
    if (d != 0) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Decrypt err %d\n", d);
      encWipe(work, sizeof work);
      if (cause) *cause = d;
      return RC_RW_WRONG_KEY;
    }
  } else {
    memcpy(work, key, n);
    outLen = n;
  }
  if (outLen > kKeyMax) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Invalid length of clientEncrKey: %d\n", static_cast<int>(outLen));
    encWipe(work, sizeof work);
    if (cause) *cause = RC_PROTOCOL;
    return RC_RW_WRONG_KEY;
  }
  if (outLen < CU_KEY_MARK_LEN || work[0] != CU_KEY_MARK || work[1] != CU_KEY_MARK || work[2] != CU_KEY_MARK ||
      work[3] != CU_KEY_MARK) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "CRC fail on key\n");
    encWipe(work, sizeof work);
    return RC_RW_WRONG_KEY;
  }
  rdSetKey(rd, reinterpret_cast<const char*>(work + CU_KEY_MARK_LEN), outLen - CU_KEY_MARK_LEN);
  encWipe(work, sizeof work);
  return 0;
}

namespace {

// The transaction's end: its time recorded; an abort's reason is the result (reason 5
// marks the object in hand done).
int endTxn(Recv& r, const rpVerbView& v) {
  uint8_t vote = 0, reason = 0;
  r.endTxn = true;
  rcElapsedNow(r.rd);
  if (!v.u8(4, &vote) || !v.u8(5, &reason)) return RC_UNEXPECTED;
  if (vote != kVoteAbort) return 0;
  if (reason == kEmptyObject && current(r)) current(r)->done = 1;
  return reason ? reason : RC_UNEXPECTED;
}

}  // namespace

int rpReceiveVerbs(RestorePrivObject_t* o, RestoreSpec_t* req, RestoreData_t* rd, RestEntry_t** entries,
                   uint32_t count, uint32_t* indexOut, rpRecvOutcome* out) {
  // The verbs of the batch come in as the connection holds them, not one read per header and body.
  SessReadAheadScope readAhead(o->sess, COMM_READ_AHEAD_THREAD);
  Recv r;
  r.o = o;
  r.req = req;
  r.rd = rd;
  r.entries = entries;
  r.count = count;
  // The retrieve's mount wait is the first open entry's (1: the server reports mounts).
  for (uint32_t i = 0; i < count; ++i)
    if (!entries[i]->done) {
      r.mountAnswered = entries[i]->mountWait != 1;
      break;
    }
  if (req->srcFileSpec && req->srcFileSpec->fs && strstr(req->srcFileSpec->fs, "SqlServerWriter"))
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ReceiveAndProcessVerbs(): SQL restore\n");
  int rc = 0;
  while (rc == 0 && !r.endTxn) {
    unsigned char* raw = nullptr;
    rc = o->sess->sessRecvVerb(&raw);
    if (rc != 0) break;
    const rpVerbView v{raw, GetVerbLen(raw)};
    rdSetVerb(rd, raw, v.code(), v.len, v.hdr());
    switch (v.code()) {
      case VB_BeginObjData:
      case VB_ObjectInsNorm:
      case VB_BeginObjDataEnhanced:
        rc = startObject(r, v);
        break;
      case VB_Data:
      case VB_ExtData:
      case VB_FramedData:
        rc = rpObjectData(r, v, kRetrieveSteps);
        break;
      case VB_PartialObjData:
      case VB_PartialObjDataEnh:
        rc = partialData(r, v);
        break;
      case VB_Confirm:
        rc = cuConfirmResp(o->sess, 1);
        break;
      case VB_EndTxn:
        rc = endTxn(r, v);
        break;
      case VB_MigrBeginData:
        r.open = true;
        r.firstPending = true;
        break;
      case VB_MigrEndData:
      case VB_EndObjData:
      case VB_EndFramedData:
        rc = endObject(r, v);
        break;
      case VB_StreamMarker: {
        uint8_t type = 0;
        if (!v.u8(12, &type)) {
          rc = RC_UNEXPECTED;
          break;
        }
        if (type == kMarkerMetadata && r.open) r.keepKey = true;
        if (type == kMarkerFlush && r.open && !r.firstPending) {
          rc = rpFlushTransform(r);
          rdRestartStream(rd);
          r.firstPending = true;
          r.keepKey = false;
        }
        break;
      }
      case VB_DistDedupChunk:
        rc = rpDedupChunk(r, v);
        break;
      case VB_EndDataStream:
        rc = rpEndDataStream(r, v);
        break;
      case VB_ObjectSetInsNorm:
        break;
      // The server asks for a mount within a classic retrieve as well; refused with
      // 131, every restore whose server waits for a mount this way would fail.
      case VB_MediaMount:
        rc = mediaMount(r);
        break;
      default:
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "ReceiveAndProcessVerbs(): unexpected verb 0x%x of %u bytes\n",
                 v.code(), v.len);
        if (TR_RESTORE) trPrintFormattedDump(raw, v.len < 256 ? v.len : 256, 16);
        rc = RC_UNEXPECTED;
        break;
    }
  }
  if (rc == RC_SKIP || rc == RC_WRITE_FAILED || rc == RC_FIO_MECH_NO_SPACE || rc == RC_FIO_MECH_QUOTA)
    if (current(r)) current(r)->done = 1;
  abandonFile(r);
  rpEndTransform(r);
  rpClearKey(r.rd);
  if (rCallBackData* cb = o->cbData; cb && r.dest) {
    // The destination goes now: a notice after the transaction (the failure of the object
    // in hand above all) names the object by its list entry.
    if (cb->destFileSpec == r.dest) cb->destFileSpec = nullptr;
    if (cb->destFs == r.dest->fs || cb->destHl == r.dest->hl || cb->destLl == r.dest->ll) {
      const RestEntry_t* e = current(r);
      cb->destFs = e ? e->destFs : nullptr;
      cb->destHl = e ? e->destHl : nullptr;
      cb->destLl = e ? e->destLl : nullptr;
    }
  }
  rd->destSpec = nullptr;
  fmDeleteFileSpec(r.dest);
  if (indexOut) *indexOut = r.cur == UINT32_MAX ? 0 : r.cur;
  if (out) {
    out->endTxnSeen = r.endTxn;
    out->bytes = r.bytes;
  }
  return rc;
}

int ReceiveAndProcessVerbs(RestorePrivObject_t* o, RestoreSpec_t* req, RestoreData_t* rd, RestEntry_t** entries,
                           uint32_t count, uint32_t* indexOut) {
  return rpReceiveVerbs(o, req, rd, entries, count, indexOut, nullptr);
}
