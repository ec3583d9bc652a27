// Restore and retrieve calls: the begin with its request verb, the search for each
// object in the server's stream, the data calls and the ends.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "api/common/apianchor.h"
#include "api/common/apibuf.h"
#include "api/common/apiremote.h"
#include "api/common/apiget.h"
#include "api/common/apitxn.h"
#include "api/zorapi.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sess.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/cu/cuclinfo.h"
#include "common/com/wire/verbcodes.h"
#include "common/cu/cupswdenc.h"
#include "common/cu/cuobjfld.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/enc/crypto.h"
#include "common/ut/base/abortrsn.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/enc/digest.h"
#include "common/nls/logfront.h"
#include "common/opt/optstore.h"
#include "common/pm/perfmon.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/testflag.h"
#include "common/ut/svc/instr.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"
#include "shared/compress/cmlzw.h"

// Runs an application's restore: one begin call sends the request for a list of objects, then each
// object is located in the server's stream, delivered in pieces and closed, and a last call ends
// the restore. The calls share the apiGetInfo block hung on the handle's DSDATA, which the begin
// creates, each located object resets and the last call frees. The stream is read forward only, so
// objects must be asked for in the order the server sends them. Data arrives in the caller's own
// block or, in buffer mode, as a pointer into a received verb. The zor entry points forward to the
// kvt ones.
std::atomic<uint32_t> globalTocSetToken{0};

namespace {

// Repository values for ApiObjRtrv: get type 0 selects the backup one, every other get type the
// archive one.
enum : uint8_t { GET_REPOS_BACKUP = 11, GET_REPOS_ARCHIVE = 10 };

uint32_t now() { return static_cast<uint32_t>(time(nullptr)); }

// The entry points switch the instrumentation category to instrAPIGetData and this switches it to
// waiting on the application. A return taken after that first switch has to come through here, or
// the application's own time would be booked on the get call. The code passes through unchanged.
int16_t leave(const char* name, int16_t rc) {
  instrObj.chgCategory(instrWaitingOnApp);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", name, rc);
  return rc;
}

// A variable field of the begin verb being searched: false when outside it or longer than max.
bool beginField(const unsigned char* v, uint32_t descOff, uint32_t dataStart, uint32_t max, const unsigned char** p,
                uint16_t* n) {
  // The descriptor is an offset and a length of 16 bits each, and the offset counts from
  // dataStart, not from the verb's first byte. With dataStart 41, offset 0 and length 68 the field
  // covers bytes 41 to 108 of the verb. Cursors bounded by the verb's own length refuse a field
  // that runs past its end.
  vbCursor all(v, GetVerbLen(v));
  vbCursor d = all.From(descOff);
  uint16_t off = 0, len = 0;
  if (!d.U16(&off) || !d.U16(&len) || len > max) return false;
  vbCursor f = all.From(static_cast<size_t>(dataStart) + off);
  const unsigned char* q = nullptr;
  // An empty field succeeds with a null pointer and length 0, and its offset is not checked.
  // Callers therefore test the length before they use the pointer.
  if (len && !f.Take(len, &q)) return false;
  *p = q;
  *n = len;
  return true;
}

// The object key the server sends with an object of the node's generated key, deciphered
// first when the session enciphers such fields under its key.
int16_t takeObjectKey(DSDATA* ds, apiGetInfo* gi, const unsigned char* v) {
  const unsigned char* p = nullptr;
  uint16_t n = 0;
  // The key's descriptor at 21; the verb's data area begins behind its 41 fixed bytes.
  if (!beginField(v, 21, 41, 84, &p, &n)) {
    TRACE_VA(TR_API, trSrcFile, __LINE__,
             "SearchObj(): received invalid encryptrion key length from the server! rc=%d\n", 136);
    return RC_RW_WRONG_KEY;
  }
  if (n == 0) return 0;
  Sess_o* s = ds->sessP;
  unsigned char work[84 + 64] = {};
  // Goes into the decipher call as the capacity of work and is read afterwards as the length of
  // the result; the branch without enciphering sets it to the field's own length.
  unsigned outLen = sizeof work;
  if (s->sessGetUint8(SESS_ATTR_SESSKEY_ENCRYPT) == 1) {
    unsigned char in[84];
    // The field is at most 84 bytes, the limit given to beginField, so it fits. The decipher call
    // works on this copy, not on the received verb.
    memcpy(in, p, n);
    sessPswdDecryptFn dec = s->pswdDecrypt ? s->pswdDecrypt : scPswdDecrypt;
    const int d = dec(s, in, n, work, &outLen);
    // Wiped before the result is looked at, so success and failure both leave no copy behind.
    encWipe(in, sizeof in);
    if (d != 0) {
      encWipe(work, sizeof work);
      return static_cast<int16_t>(d);
    }
  } else {
    memcpy(work, p, n);
    outLen = n;
  }
  int16_t rc = 0;
  // The length is judged before the mark bytes, and both before the copy: more than 68 bytes is
  // refused, and so is anything shorter than the mark itself. The leading mark shows that
  // deciphering gave a real key; a result without it is reported as a wrong key instead of being
  // used on the object's data.
  if (outLen > 68) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "Invalid length of clientEncrKey: %d\n", static_cast<int>(outLen));
    rc = RC_RW_WRONG_KEY;
  } else if (outLen < CU_KEY_MARK_LEN || work[0] != CU_KEY_MARK || work[1] != CU_KEY_MARK ||
             work[2] != CU_KEY_MARK || work[3] != CU_KEY_MARK) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "CRC fail on key\n");
    rc = RC_RW_WRONG_KEY;
  } else {
    // The whole field is cleared first, so a key shorter than the previous one leaves no tail of
    // the old key behind it. The mark is stripped: only the bytes after it are stored.
    encWipe(gi->objEncrKey, sizeof gi->objEncrKey);
    memcpy(gi->objEncrKey, work + CU_KEY_MARK_LEN, outLen - CU_KEY_MARK_LEN);
  }
  encWipe(work, sizeof work);
  return rc;
}

// Reads the server's stream up to the beginning of the wanted object: 0, 121 at the
// stream's end, or a failure.
int16_t searchObj(S_DSANCHOR* a, const dsStruct64_t* id) {
  // Every verb taken here is consumed. An object that was passed over cannot be found by a later
  // call, and asking for it runs the search on to the end of the transaction, which gives 121. The
  // key and the cached header are stored during the search, before kvtGetObj calls resetObject.
  DSDATA* ds = a->dsData;
  auto* gi = static_cast<apiGetInfo*>(ds->getInfo);
  Sess_o* s = ds->sessP;
  for (;;) {
    if (gi->networkDelay) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "Before receive of verb calling ThreadDelay with value %d ms\n",
               gi->networkDelay);
      // The delay is in milliseconds and usleep takes microseconds: 250 becomes 250000. It is
      // nonzero only after kvtGetData took a value from a block under the network delay test flag.
      usleep(static_cast<useconds_t>(gi->networkDelay) * 1000);
      TRACE_VA(TR_API, trSrcFile, __LINE__, "AfterThreadDelay\n");
    }
    unsigned char* v = nullptr;
    const int rc = s->sessRecvVerb(&v);
    if (rc != 0) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "sessRecvVerb received rc = %d\n", rc);
      return static_cast<int16_t>(rc);
    }
    gi->lastVerb = v;
    const uint32_t code = GetVerbCode(v);
    const uint32_t total = GetVerbLen(v);
    // Compares the 8-byte object id at the given offset, high half first. A verb too short to hold
    // it simply does not match: at offset 4 it needs at least 12 bytes, at offset 13 at least 21.
    auto idAt = [&](uint32_t off) {
      return total >= off + 8 && GetFour(v + off) == id->hi && GetFour(v + off + 4) == id->lo;
    };
    switch (code) {
      case VB_Data:
      case VB_EndObjData:
      case VB_ExtData:
      case VB_FramedData:
      case VB_StreamMarker:
      case VB_DistDedupChunk:
      case VB_EndDataStream:
      // Data and end verbs of an object that was not asked for are passed over too.
      case VB_PartialObjData:
      case VB_PartialObjDataEnh:
      case VB_EndFramedData:
      case VB_BackInsNormEnhanced:
        break;
      case VB_Confirm: {
        // The server's confirm request is answered inside the search, so the caller never sees it.
        // A failed answer is only logged here; the loop goes on to the next receive.
        if (cuConfirmResp(s, CONFIRM_YES) != 0) trNlsLogPrintf(trSrcFile, __LINE__, TR_API, 20334);
        break;
      }
      case VB_EndTxn: {
        // Cleared before the fields are read, so that even a malformed end verb leaves the
        // transaction marked as over and kvtEndGetDataEx does not try to flush or end it again.
        gi->txnActive = 0;
        uint8_t vote = 0, reason = 0;
        if (!vbEndTxnFields(v, &vote, &reason)) return RC_PROTOCOL;
        // Only a vote of 2 is an abort. Any other vote means the stream ended without the wanted
        // object turning up, which the caller gets as 121.
        if (vote != 2) return ZOR_RC_FINISHED;
        TRACE_VA(TR_API, trSrcFile, __LINE__, "Server aborted transaction. Reason code: %d\n", reason);
        // An abort without a reason byte would otherwise read as success.
        return reason == ABORT_NO_MORE_DATA ? ZOR_RC_FINISHED : (reason ? reason : ZOR_RC_UNEXPECTED);
      }
      case VB_BeginObjData:
        if (idAt(4)) return 0;
        break;
      case VB_ObjectInsNorm: {
        // Dropped first, so that a verb with an empty header field does not keep the header of an
        // earlier object.
        ds->hdrCached = 0;
        const bool match = idAt(83);
        const unsigned char* p = nullptr;
        uint16_t n = 0;
        if (!beginField(v, 134, 138, 0xFFFF, &p, &n)) return RC_PROTOCOL;
        if (n) {
          memset(ds->cachedHdr, 0, sizeof ds->cachedHdr);
          // At most 11 bytes are kept. A shorter field, say 7 bytes, leaves the last 4 as zeros
          // from the memset above.
          memcpy(ds->cachedHdr, p, n < 11 ? n : 11);
          ds->hdrCached = 1;
        }
        if (match) return 0;
        break;
      }
      case VB_ObjectSetInsNorm:
        TRACE_VA(TR_API, trSrcFile, __LINE__, "SearchObj: object set insert passed over\n");
        break;
      case VB_BeginObjDataEnhanced:
        // The key is taken only from the matching object's verb, so a failure to read or decipher
        // it becomes the result of the search.
        if (idAt(13)) return takeObjectKey(ds, gi, v);
        break;
      default:
        trNlsLogPrintf(trSrcFile, __LINE__, TR_API, 20345, code);
        trPrintVerb(trSrcFile, __LINE__, v);
        // An unknown verb ends the search instead of being skipped; it is logged and traced first.
        return ZOR_RC_UNEXPECTED;
    }
  }
}

// Clears both pointers after closing, so repeated calls are harmless: kvtEndGetObj, resetObject
// and apiReleaseGetInfo may each come here for the same object.
void closeDumps(apiGetInfo* gi) {
  if (gi->dumpGet) fclose(gi->dumpGet);
  if (gi->dumpApp) fclose(gi->dumpApp);
  gi->dumpGet = gi->dumpApp = nullptr;
}

// The next object's state. What the last object left is released first: clearing the
// pointers alone would lose it until the handle ends.
void resetObject(apiGetInfo* gi) {
  closeDumps(gi);
  apiGetReleaseObject(gi);
  // These values belong to the whole restore, not to one object, and have to outlive the memset. A
  // new field that must last from object to object needs the same treatment; one that owns memory
  // or a file must be released above instead.
  const int32_t txn = gi->txnActive, wait = gi->mountWait;
  const uint32_t over = gi->hdrOverhead;
  const uint16_t delay = gi->networkDelay;
  char key[sizeof gi->objEncrKey];
  // searchObj has already stored the new object's key by the time this runs, so wiping it here
  // would lose the key that the object's data needs. The stack copy is wiped once the key is back
  // in place.
  memcpy(key, gi->objEncrKey, sizeof key);
  memset(gi, 0, sizeof *gi);
  memcpy(gi->objEncrKey, key, sizeof key);
  encWipe(key, sizeof key);
  gi->txnActive = txn;
  gi->mountWait = wait;
  gi->hdrOverhead = over;
  gi->networkDelay = delay;
  // Tells the data path that the object's first data has yet to come; bufferData uses it to strip
  // the 11 leading bytes once per object.
  gi->firstData = 1;
  gi->cmStatus = 1;
}

// The bytes handed over by a get call: the digest, the count and the dump file.
int16_t handedOver(apiGetInfo* gi, const DataBlk* blk) {
  // The digest must see exactly the bytes the application gets, in order and once each, because
  // kvtEndGetObj compares it with the server's value. The get calls therefore come here once per
  // block, after it is filled. A digest failure returns before the bytes are counted.
  if (gi->md5Active && gi->md5Digest && blk->numBytes) {
    const int rc = gi->md5Digest->DigestData(reinterpret_cast<unsigned char*>(blk->bufferPtr), blk->numBytes);
    if (rc != 0) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "Failed to digest data at %p, len = %d \n",
               static_cast<const void*>(blk->bufferPtr), static_cast<int>(blk->numBytes));
      return static_cast<int16_t>(rc);
    }
  }
  gi->totalBytes += blk->numBytes;
  if (gi->dumpApp && blk->numBytes) fwrite(blk->bufferPtr, 1, blk->numBytes, gi->dumpApp);
  return 0;
}

void openDumps(apiGetInfo* gi, const char* logDir, const dsStruct64_t* id) {
  if (!TEST_APIDATAFILE.on) return;
  if (!logDir || !logDir[0]) logDir = ".";
  char name[1100];
  // For an id with high half 0 and low half 1234 and no log directory the names are ./ID0-1234.GET
  // and ./ID0-1234.GET.APP. The first takes data as received, the second takes what the
  // application was handed.
  snprintf(name, sizeof name, "%s/ID%u-%u.GET", logDir, id->hi, id->lo);
  gi->dumpGet = fopen(name, "wb");
  snprintf(name, sizeof name, "%s/ID%u-%u.GET.APP", logDir, id->hi, id->lo);
  gi->dumpApp = fopen(name, "wb");
  // The two files are wanted as a pair. If either cannot be opened the other is closed and the
  // flag is switched off, so later objects do not try again; the restore itself goes on without
  // dumps.
  if (!gi->dumpGet || !gi->dumpApp) {
    if (gi->dumpGet) fclose(gi->dumpGet);
    if (gi->dumpApp) fclose(gi->dumpApp);
    gi->dumpGet = gi->dumpApp = nullptr;
    TEST_APIDATAFILE.on = 0;
  }
}

}  // namespace

void apiGetReleaseObject(apiGetInfo* gi) {
  // Pointers are nulled and sizes zeroed as each thing goes, because the block lives on and this
  // runs again for the next object and at the end of the restore. The object key is left alone
  // here; only apiReleaseGetInfo wipes it.
  cmDeleteExpansion(gi->expander);
  gi->expander = nullptr;
  free(gi->expandBuf);
  gi->expandBuf = nullptr;
  gi->expandBufSize = 0;
  delete_Crypto(gi->crypto);
  gi->crypto = nullptr;
  if (gi->decryptBuf) {
    // Holds the object's deciphered data, so it is wiped before the heap gets it back. The
    // residual buffer below is part of the block itself and is wiped in place.
    encWipe(gi->decryptBuf, gi->decryptBufSize);
    free(gi->decryptBuf);
  }
  gi->decryptBuf = nullptr;
  gi->decryptBufSize = 0;
  encWipe(gi->encResidualBuff, sizeof gi->encResidualBuff);
  delete gi->md5Digest;
  gi->md5Digest = nullptr;
  delete gi->chunkSha;
  gi->chunkSha = nullptr;
  // These two are cleared without being freed, so they must not own what they point to. They may
  // not outlive the buffers released above.
  gi->pend = gi->xIn = nullptr;
  gi->pendLen = gi->xInLen = 0;
}

void apiReleaseGetInfo(DSDATA* ds) {
  auto* gi = static_cast<apiGetInfo*>(ds->getInfo);
  if (!gi) return;
  apiGetReleaseObject(gi);
  closeDumps(gi);
  encWipe(gi->objEncrKey, sizeof gi->objEncrKey);
  // The block comes from calloc and goes back through free, so no constructor or destructor runs
  // for it. Whatever its fields own has to be released by the two calls above.
  free(gi);
  ds->getInfo = nullptr;
}

extern "C" {

int16_t kvtBeginGetData(kvtUint32_t handle, zorBool_t mountWait, uint32_t getType, zorGetList* getList) {
  S_DSANCHOR* a = nullptr;
  const int16_t rc = anFindAnchor(handle, &a);
  // A bad handle is turned away here and again in the extended call, which does its own lookup.
  if (rc != 0) return rc;
  kvtBeginGetDataExIn_t in;
  kvtBeginGetDataExOut_t out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.stVersion = 1;
  in.kvtHandle = handle;
  in.mountWait = mountWait;
  in.getType = getType;
  in.getList = getList;
  // The short form has no parameter for the token, so it takes the process-wide value; callers of
  // the extended form pass their own.
  in.tocSetToken = globalTocSetToken;
  out.stVersion = 1;
  return kvtBeginGetDataEx(&in, &out);
}

int16_t kvtBeginGetDataEx(kvtBeginGetDataExIn_t* in, kvtBeginGetDataExOut_t* out) {
  (void)out;
  if (!in) return ZOR_RC_NULL_PARM;
  const zorGetList* list = in->getList;
  TRACE_VA(TR_API, trSrcFile, __LINE__,
           "kvtBeginGetDataEx ENTRY: zorHandle=%d getType=%d mountWait: %d NumOfObjects=%d tocsetToken=%d\n",
           static_cast<int>(in->kvtHandle), static_cast<int>(in->getType), static_cast<int>(in->mountWait),
           list ? static_cast<int>(list->numObjId) : 0, static_cast<int>(in->tocSetToken));
  instrObj.chgCategory(instrAPIGetData);
  const char* name = "kvtBeginGetDataEx";
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(in->kvtHandle, &a);
  if (rc != 0) return leave(name, rc);
  DSDATA* ds = a->dsData;
  if (!list) return leave(name, ZOR_RC_NO_OBJID_LIST);
  // The partial data pointer is looked at only for version 3, so lists of version 1 or 2 are
  // always treated as whole-object requests. Partial requests have their own limit on the number
  // of objects and are refused in buffer mode.
  const bool partial = list->stVersion == 3 && list->partialObjData;
  if (partial) {
    if (ds->useKvtBuffers) return leave(name, ZOR_RC_PARTIAL_IN_BUFF_MODE);
    if (list->numObjId > ZOR_MAX_PARTIAL_GET_OBJ) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "zorBeginGetData: zorGetListPORVer numObjId (%ul) exceeds the max (%d).\n",
               list->numObjId, ZOR_MAX_PARTIAL_GET_OBJ);
      return leave(name, ZOR_RC_NUMOBJ_EXCEED);
    }
  } else if (list->numObjId > ZOR_MAX_GET_OBJ) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorBeginGetData: numObjId (%ul) exceeds the max (%d).\n", list->numObjId,
             ZOR_MAX_GET_OBJ);
    return leave(name, ZOR_RC_NUMOBJ_EXCEED);
  }
  // The checks above depend on the parameters and the handle alone, so a refusal there happens
  // before the state machine has been run for this call.
  rc = anRunStateMachine(a, EV_BEGIN_GETDATA);
  if (rc != 0) return leave(name, rc);
  Sess_o* s = ds->sessP;
  if (!s) return leave(name, ZOR_RC_NO_SESS_BLK);
  rc = static_cast<int16_t>(CheckSession(s, SESS_LOAD_SESSION));
  if (rc != 0) return leave(name, rc);
  if (list->stVersion < 1 || list->stVersion > 3) return leave(name, ZOR_RC_NEEDS_VERSION);
  if (!list->objId || list->numObjId == 0) return leave(name, ZOR_RC_NO_OBJID_LIST);
  // A range needs the server's partial-object function; without it nothing is sent (a
  // refusal after the begin-transaction verb would leave the server's transaction open
  // under the session's next verbs).
  if (partial && in->tocSetToken == 0 && !s->sessTestFuncMap(SESS_FUNC_PARTIAL_OBJECT)) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_API, 20129, ZOR_RC_NO_PARTIAL_RESTORE);
    return leave(name, ZOR_RC_NO_PARTIAL_RESTORE);
  }
  rc = static_cast<int16_t>(cuBeginTxn(s));
  if (rc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorBeginRestore: BeginTxn received rc = %d\n", rc);
    return leave(name, rc);
  }
  rc = ApiObjRtrv(s, list->objId, static_cast<uint16_t>(list->numObjId),
                  in->getType == 0 ? GET_REPOS_BACKUP : GET_REPOS_ARCHIVE, in->mountWait,
                  list->stVersion == 3 ? list->partialObjData : nullptr, in->tocSetToken);
  if (rc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorBeginGetData: ApiObjRtrv received rc = %d\n", rc);
    return leave(name, rc);
  }
  // Any state left on the handle is dropped only after the server has accepted the request. The
  // new block starts as all zeros, and the release functions rely on that for an object that never
  // had an expander, digest or dump file.
  apiReleaseGetInfo(ds);
  auto* gi = static_cast<apiGetInfo*>(calloc(1, sizeof(apiGetInfo)));
  if (!gi) return leave(name, ZOR_RC_NO_MEMORY);
  ds->getInfo = gi;
  gi->txnActive = 1;
  gi->mountWait = in->mountWait != 0;
  if (ds->perfMonP) {
    ds->perfMonP->updateSession(getpid(), now(), "R");
    const int prc = ds->perfMonP->openConnection(1);
    if (prc != 0) {
      char text[160];
      snprintf(text, sizeof text,
               "Initializing Performance Monitor connection failed with rc >%d<. Please check settings\n", prc);
      TRACE_VA(TR_API, trSrcFile, __LINE__, "%s", text);
      LogMsg(text);
      // A monitor that cannot connect is removed and the restore goes on. The later calls test
      // this pointer each time, so null turns monitoring off for the rest of the handle's work.
      delete ds->perfMonP;
      ds->perfMonP = nullptr;
    }
  }
  return leave(name, anFinishStateMachine(a));
}

int16_t kvtGetObj(kvtUint32_t handle, dsStruct64_t* objId, DataBlk* blk) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorGetObj ENTRY: zorHandle=%d objId:%lu %lu dataBlkPtr: %p\n",
           static_cast<int>(handle), objId ? static_cast<unsigned long>(objId->hi) : 0ul,
           objId ? static_cast<unsigned long>(objId->lo) : 0ul, static_cast<void*>(blk));
  instrObj.chgCategory(instrAPIGetData);
  const char* name = "zorGetObj";
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  if (rc != 0) return leave(name, rc);
  DSDATA* ds = a->dsData;
  if (!objId) return leave(name, ZOR_RC_NULL_PARM);
  rc = anRunStateMachine(a, EV_GETOBJ);
  if (rc != 0) return leave(name, rc);
  auto* gi = static_cast<apiGetInfo*>(ds->getInfo);
  if (!gi) return leave(name, ZOR_RC_BAD_CALL_SEQUENCE);
  // The monitor times the call and, within it, the exchange with the server.
  if (ds->perfMonP) {
    ds->perfMonP->setZORStart(now());
    ds->perfMonP->setKVTStart();
  }
  // Code 9 is tried again for as long as it comes back, but only when the begin call asked for
  // mountWait; otherwise it goes to the caller like any other failure.
  do {
    rc = searchObj(a, objId);
  } while (rc == 9 && gi->mountWait);
  if (rc != 0) return leave(name, rc);
  // Only reached when the object was found. An unsuccessful search leaves the previous object's
  // state in place.
  resetObject(gi);
  openDumps(gi, ds->optP ? ds->optP->logDir : nullptr, objId);
  // Without a block the call only positions the stream, and the data follows through kvtGetData or
  // kvtGetBufferData. Buffer mode requires this form, since a block passed in that mode is refused
  // below.
  if (!blk) {
    rc = ZOR_RC_MORE_DATA;
  } else {
    if (blk->stVersion < 1 || blk->stVersion > 3) return leave(name, ZOR_RC_NEEDS_VERSION);
    if (ds->useKvtBuffers) return leave(name, ZOR_RC_BUFF_MODE_CONFLICT);
    blk->numBytes = 0;
    rc = ZOR_RC_MORE_DATA;
    // A block without length or pointer is accepted: it gets 0 bytes and the answer that more data
    // follows.
    if (blk->bufferLen && blk->bufferPtr) {
      do {
        rc = RestoreObj(a, blk);
      } while (rc == 9 && gi->mountWait);
    }
    if (rc == ZOR_RC_MORE_DATA || rc == ZOR_RC_FINISHED) {
      const int16_t drc = handedOver(gi, blk);
      if (drc != 0) return leave(name, drc);
    }
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorGetObj: DataBlk.numBytes = %lu.\n",
             static_cast<unsigned long>(blk->numBytes));
  }
  if (ds->perfMonP) {
    char file[32];
    // Two 32-bit numbers take at most 20 digits, so the 32 bytes suffice.
    snprintf(file, sizeof file, "%u%u", objId->hi, objId->lo);
    ds->perfMonP->setKVTEnd();
    ds->perfMonP->setZOREnd();
    if (blk) ds->perfMonP->calcInfo(blk->bufferLen, blk->numBytes);
    if (rc != 0 && rc != ZOR_RC_MORE_DATA && rc != ZOR_RC_FINISHED) ds->perfMonP->recordMessage("transactionRC", "", now(), name, rc);
    ds->perfMonP->recordFileInfo(file, handle, now(), "R");
  }
  // The state change is completed only for the two good outcomes. If completing it fails, that
  // code replaces the good one.
  if (rc == ZOR_RC_MORE_DATA || rc == ZOR_RC_FINISHED) {
    const int16_t frc = anFinishStateMachine(a);
    if (frc != 0) rc = frc;
  }
  return leave(name, rc);
}

int16_t kvtGetData(kvtUint32_t handle, DataBlk* blk) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorGetData ENTRY: zorHandle=%d dataBlkPtr: %p\n", static_cast<int>(handle),
           static_cast<void*>(blk));
  instrObj.chgCategory(instrAPIGetData);
  const char* name = "zorGetData";
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  if (rc != 0) return leave(name, rc);
  DSDATA* ds = a->dsData;
  if (!blk) return leave(name, ZOR_RC_NULL_DATABLK);
  if (blk->stVersion < 1 || blk->stVersion > 3) return leave(name, ZOR_RC_NEEDS_VERSION);
  auto* gi = static_cast<apiGetInfo*>(ds->getInfo);
  // The delay is stored in the block, where it slows the later receives of searchObj and
  // bufferData until another version 3 block changes it. This comes before the check that a
  // restore has begun, hence the test of gi.
  if (gi && blk->stVersion >= 3 && TEST_APINETWORKDELAY.on) {
    gi->networkDelay = blk->networkDelay;
    TRACE_VA(TR_API, trSrcFile, __LINE__, "networkDelay is %d \n", gi->networkDelay);
  }
  if (blk->bufferLen == 0) return leave(name, ZOR_RC_ZERO_BUFFLEN);
  if (!blk->bufferPtr) return leave(name, ZOR_RC_NULL_BUFFPTR);
  // Zeroed before the state machine can refuse the call, so a refusal does not leave an old count
  // in the block.
  blk->numBytes = 0;
  rc = anRunStateMachine(a, EV_GETDATA);
  if (rc != 0) return leave(name, rc);
  if (!gi) return leave(name, ZOR_RC_BAD_CALL_SEQUENCE);
  if (ds->perfMonP) {
    ds->perfMonP->setZORStart(now());
    ds->perfMonP->setKVTStart();
  }
  // What the last call left (bytes to hand over, expansion output, an end or chunk verb's
  // work) goes first, unless the expander used up its input; held-back decrypted bytes
  // are tried once more when nothing came.
  rc = ZOR_RC_MORE_DATA;
  const bool left = gi->pendLen || gi->actSize || gi->deferred || gi->xFeeding;
  if (left && gi->cmStatus != CM_NEED_INPUT) rc = GetLeftOver(a, blk);
  if (rc == ZOR_RC_MORE_DATA && blk->numBytes == 0 && gi->encResidual > 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorGetData: Calling GetLeftOver with residual %d\n", gi->encResidual);
    rc = GetLeftOver(a, blk);
  }
  if (rc != ZOR_RC_MORE_DATA && rc != ZOR_RC_FINISHED) return leave(name, rc);
  // A leftover that finished the object must not be followed by another read, which would go into
  // the verbs behind it. A full block needs none either: with a bufferLen of 1000, 1000 leftover
  // bytes return at once, while 400 still go on to RestoreObj.
  if (rc != ZOR_RC_FINISHED && blk->numBytes < blk->bufferLen) {
    do {
      rc = RestoreObj(a, blk);
    } while (rc == 9 && gi->mountWait);
  }
  if (rc == ZOR_RC_MORE_DATA || rc == ZOR_RC_FINISHED) {
    const int16_t drc = handedOver(gi, blk);
    if (drc != 0) return leave(name, drc);
  }
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorGetData: DataBlk.numBytes = %lu.\n",
           static_cast<unsigned long>(blk->numBytes));
  if (ds->perfMonP) {
    ds->perfMonP->setKVTEnd();
    ds->perfMonP->setZOREnd();
    ds->perfMonP->calcInfo(blk->numBytes, blk->numBytes);
    if (rc != 0 && rc != ZOR_RC_MORE_DATA) ds->perfMonP->recordMessage("file", "", now(), name, rc);
  }
  if (rc == ZOR_RC_MORE_DATA || rc == ZOR_RC_FINISHED) {
    const int16_t frc = anFinishStateMachine(a);
    if (frc != 0) rc = frc;
  }
  return leave(name, rc);
}

}  // extern "C"

namespace {

// The next data of the object in buffer mode: its verb becomes a library-owned buffer
// (2200), or the object's or the restore's end (121), or the failure.
int16_t bufferData(uint32_t handle, DSDATA* ds, apiGetInfo* gi, SESSBUFFARRAY* arr, kvtGetBufferDataOut_t* out) {
  Sess_o* s = ds->sessP;
  for (;;) {
    if (gi->networkDelay) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "Before receive of verb calling ThreadDelay with value %d ms\n",
               gi->networkDelay);
      usleep(static_cast<useconds_t>(gi->networkDelay) * 1000);
      TRACE_VA(TR_API, trSrcFile, __LINE__, "AfterThreadDelay\n");
    }
    unsigned char* v = nullptr;
    int rc = s->sessRecvVerb(&v);
    if (rc == 0 && !v) rc = RC_PROTOCOL;
    if (rc != 0) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "sessRecvVerb received rc = %d\n", rc);
      return static_cast<int16_t>(rc);
    }
    const uint32_t code = GetVerbCode(v), len = GetVerbLen(v);
    // The length of the verb header: 12 bytes for codes above 0xFF or when the third byte is 8,
    // else 4. The data starts behind it, and the monitor's count leaves it out.
    const uint32_t hdr = code > 0xFF || v[2] == 8 ? 12 : 4;
    if (ds->perfMonP && len >= hdr) ds->perfMonP->addBufferDataSize(len - hdr);
    switch (code) {
      case VB_Confirm:
        if (cuConfirmResp(s, 1) != 0) trNlsLogPrintf(trSrcFile, __LINE__, TR_API, 20334);
        continue;
      case VB_EndTxn: {
        gi->txnActive = 0;
        uint8_t vote = 0, reason = 0;
        if (!vbEndTxnFields(v, &vote, &reason)) return RC_PROTOCOL;
        if (vote != 2) return ZOR_RC_FINISHED;
        TRACE_VA(TR_API, trSrcFile, __LINE__, "Server aborted transaction. Reason code: %d\n", reason);
        if (reason == ABORT_NO_MORE_DATA) return ZOR_RC_FINISHED;
        // An abort without a reason byte would otherwise read as success.
        return static_cast<int16_t>(reason ? reason : ZOR_RC_UNEXPECTED);
      }
      case VB_EndObjData:
        // Makes further kvtGetBufferData calls fail as out of sequence until kvtGetObj resets the
        // state for another object.
        gi->objEnded = 1;
        return ZOR_RC_FINISHED;
      case VB_StreamMarker:
      case VB_EndDataStream: continue;
      case VB_DistDedupChunk: {
        if (len < 24) return RC_PROTOCOL;
        // Buffer mode hands out the verb's bytes as they came, with no step to expand or decipher
        // them. Data that needs either is refused with a code of its own; the length test above
        // covers the byte read here.
        if (v[23] != 0) return ZOR_RC_BUFF_COMPRESSED;
        continue;
      }
      case VB_ExtData: {
        if (len < hdr) return RC_PROTOCOL;
        unsigned char* data = v + hdr;
        uint32_t n = len - hdr;
        if (gi->dumpGet && n) fwrite(data, 1, n, gi->dumpGet);
        if (gi->firstData) {
          // The checks on the leading bytes read up to index 3 and the strip takes 11, so a
          // shorter first piece is a protocol error.
          if (n < 11) return RC_PROTOCOL;
          if (data[0] == 0x80) {
            // The encryption header: its version and what it declares.
            if (data[1] < 4) return ZOR_RC_BUFF_ENCRYPTED;
            apiTraceDataHeader(data);
            if (data[2] != 0) return ZOR_RC_BUFF_COMPRESSED;
            if (data[3] != 0) return ZOR_RC_BUFF_ENCRYPTED;
          } else if (data[0] != 0) {
            return ZOR_RC_BUFF_COMPRESSED;
          }
          // The stream type (or the marker) and the header block stay in the library.
          gi->comprType = 0;
          gi->encrFlags = 0;
          // Example: a first verb of 1012 bytes with a 12-byte header holds 1000 data bytes. The
          // application gets 989 of them, starting at byte 23 of the verb. Later verbs of the
          // object are handed over whole.
          data += 11;
          n -= 11;
          gi->firstData = 0;
        }
        // A first verb with nothing but the 11 bytes gives the application nothing, so the loop
        // reads on instead of returning an empty buffer.
        if (n == 0) continue;
        // Waits for a block the application gives back, bounded as on the send side: with
        // every buffer held by a single-threaded caller an endless wait would never end.
        const uint8_t h = sbCreateBlock(arr, v, data, len, sbWaitSeconds(ds));
        if (h == 0) return ZOR_RC_BUFF_MISMATCH;
        // The verb's memory now belongs to the buffer block, so the session must let go of its
        // pointer before the next receive. Otherwise that receive could reuse memory the
        // application is still reading.
        if (auto* so = dynamic_cast<SessionObject*>(s)) so->sessResetVerbP();
        gi->totalBytes += n;
        out->bufferIndex = h;
        out->dataPtr = reinterpret_cast<char*>(data);
        out->numBytes = n;
        TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtGetBufferData: Handle=%d BufferHandle=%d numBytes=%d dataP=%X\n",
                 static_cast<int>(handle), h, static_cast<int>(n),
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(data)));
        return ZOR_RC_MORE_DATA;
      }
      default:
        trNlsLogPrintf(trSrcFile, __LINE__, TR_API, 20345, code);
        trPrintVerb(trSrcFile, __LINE__, v);
        return ZOR_RC_UNEXPECTED;
    }
  }
}

}  // namespace

extern "C" {

int16_t kvtGetBufferData(kvtGetBufferDataIn_t* in, kvtGetBufferDataOut_t* out) {
  if (!in || !out) return ZOR_RC_NULL_PARM;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtGetBufferData ENTRY: kvtHandle=%d \n", static_cast<int>(in->kvtHandle));
  instrObj.chgCategory(instrAPIGetData);
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(in->kvtHandle, &a);
  if (rc != 0) return leave("kvtGetBufferData", rc);
  // Cleared before anything else can fail, so an end or an error shows index 0, which is never a
  // valid buffer: bufferData treats 0 as failure.
  out->bufferIndex = 0;
  out->dataPtr = nullptr;
  out->numBytes = 0;
  DSDATA* ds = a->dsData;
  auto* gi = static_cast<apiGetInfo*>(ds->getInfo);
  auto* arr = static_cast<SESSBUFFARRAY*>(ds->bufArray);
  // This call does not run the state machine but tests the state itself: buffer mode, a buffer
  // array, a begun restore, and an object that is open and not yet at its end.
  if (!ds->useKvtBuffers || !arr || !gi || (ds->state != ST_GETOBJ && ds->state != ST_GETOBJ_MC) || gi->objEnded)
    return leave("kvtGetBufferData", ZOR_RC_BAD_CALL_SEQUENCE);
  PerfMon* pm = ds->perfMonP;
  if (pm) {
    pm->setZORStart(now());
    pm->setKVTStart();
  }
  // Held over the whole exchange, waits for a free block included. bufferData reports through its
  // return code, so the unlock follows whatever the outcome.
  sbLockRequest(arr);
  rc = bufferData(in->kvtHandle, ds, gi, arr, out);
  sbUnlockRequest(arr);
  if (pm) {
    pm->setKVTEnd();
    pm->setZOREnd();
    pm->calcInfo(out->numBytes, out->numBytes);
  }
  return leave("kvtGetBufferData", rc);
}

int16_t kvtEndGetObj(kvtUint32_t handle) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorEndGetObj ENTRY: zorHandle=%d \n", static_cast<int>(handle));
  instrObj.chgCategory(instrAPIGetData);
  const char* name = "zorEndGetObj";
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  if (rc != 0) return leave(name, rc);
  DSDATA* ds = a->dsData;
  auto* gi = static_cast<apiGetInfo*>(ds->getInfo);
  // No restore state is not an error at this point; the state machine below decides whether the
  // call is allowed.
  if (!gi) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorEndGetObj getInfoP is NULL \n");
  } else {
    if (gi->md5Active && gi->md5Digest) {
      if (TEST_VERIFYSHAONRESTORE.on && gi->chunkSha) {
        // The chunk digest is finished before the object's own, and its failure ends the call
        // before that comparison.
        const int16_t src = apiFinishChunkDigest(gi);
        if (src != 0) return leave(name, src);
      }
      cryptoDigestValue md5;
      const int frc = gi->md5Digest->DigestFinal(&md5);
      if (frc != 0) {
        TRACE_VA(TR_API, trSrcFile, __LINE__, "Failed to finalize digest %x\n", frc);
        return leave(name, static_cast<int16_t>(frc));
      }
      if (TR_DEDUP) {
        char mine[33], theirs[33];
        for (int i = 0; i < 16; ++i) {
          // Each step writes two digits and a terminator, and the next step overwrites the
          // terminator. The sixteenth starts at 30 and puts the last terminator at 32, the end of
          // the 33 bytes.
          snprintf(mine + 2 * i, 3, "%02x", md5.value[i]);
          snprintf(theirs + 2 * i, 3, "%02x", gi->serverMd5[i]);
        }
        TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "\nEnd-to-end   MD5: %s\nServer value MD5: %s\n", mine, theirs);
      }
      static const unsigned char zero[16] = {0};
      // There is nothing to compare when the server's value is all zeros or equals the chunk
      // protocol marker.
      const bool skip = memcmp(gi->serverMd5, zero, 16) == 0 || memcmp(gi->serverMd5, MD5CHUNKPROTOCOL, 16) == 0;
      if (!skip && memcmp(gi->serverMd5, md5.value, 16) != 0) {
        TRACE_VA(TR_API, trSrcFile, __LINE__, "Failed to compare MD5 digest \n");
        // Under the skip flag a mismatch is traced but the object still ends normally.
        if (!TEST_SKIPDATAVALIDATION.on) return leave(name, ZOR_RC_DIGEST_MISMATCH);
      }
    }
    delete gi->md5Digest;
    gi->md5Digest = nullptr;
    cmDeleteExpansion(gi->expander);
    gi->expander = nullptr;
    closeDumps(gi);
    TRACE_VA(TR_API, trSrcFile, __LINE__, "zorEndGetObj: totalBytes : %lu %lu\n",
             static_cast<unsigned long>(gi->totalBytes >> 32), static_cast<unsigned long>(gi->totalBytes & 0xFFFFFFFFu));
    if (ds->perfMonP) ds->perfMonP->recordFileFinishInfo(now(), gi->totalBytes, gi->totalBytes);
    gi->totalBytes = 0;
    // Adds up the header bytes of the objects closed so far, for kvtEndGetDataEx to subtract. One
    // plain and one enciphered object make 11 + 21 = 32.
    gi->hdrOverhead += gi->encrFlags ? 21 : 11;
  }
  rc = anRunStateMachine(a, EV_END_GETOBJ);
  if (rc == 0) rc = anFinishStateMachine(a);
  return leave(name, rc);
}

// The short form drops the abort reason and the LAN-free count; only the return code reaches the
// caller.
int16_t kvtEndGetData(kvtUint32_t handle) {
  kvtEndGetDataExIn_t in = {1, handle};
  kvtEndGetDataExOut_t out;
  memset(&out, 0, sizeof out);
  out.stVersion = 1;
  return kvtEndGetDataEx(&in, &out);
}

int16_t kvtEndGetDataEx(kvtEndGetDataExIn_t* in, kvtEndGetDataExOut_t* out) {
  if (!in || !out) return ZOR_RC_NULL_PARM;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorEndGetDataEx ENTRY: zorHandle=%d \n", static_cast<int>(in->kvtHandle));
  instrObj.chgCategory(instrAPIGetData);
  const char* name = "zorEndGetDataEx";
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(in->kvtHandle, &a);
  if (rc != 0) return leave(name, rc);
  rc = anRunStateMachine(a, EV_END_GETDATA);
  if (rc != 0) return leave(name, rc);
  DSDATA* ds = a->dsData;
  auto* gi = static_cast<apiGetInfo*>(ds->getInfo);
  if (gi) {
    uint16_t reason = 0;
    if (gi->txnActive && ds->sessP && apiRemoteMoverType(ds) != 0) {
      // A remote restore defined in this stream: the server waits for the end of the
      // transaction, and its vote is the definition's verdict.
      uint8_t vote = ZOR_VOTE_COMMIT;
      const int erc = cuEndTxn(ds->sessP, &vote, &reason);
      if (erc != 0 || reason != 0)
        TRACE_VA(TR_API, trSrcFile, __LINE__, "cuEndTxn: rc = %d, reason code = %d\n", erc, reason);
      // A failed exchange comes before the vote, which counts only when the exchange worked. The
      // result of apiEndTxn is used only if nothing failed earlier.
      if (erc != 0) rc = static_cast<int16_t>(erc);
      else if (vote == ZOR_VOTE_ABORT) rc = ZOR_RC_TXN_ABORTED;
      gi->txnActive = 0;
      const int trc = apiEndTxn(ds);
      if (rc == 0) rc = static_cast<int16_t>(trc);
    } else if (gi->txnActive && ds->sessP) {
      // The rest of the server's stream is not wanted.
      (void)cuFlushServerStream(ds->sessP);
      gi->txnActive = 0;
    }
    // Through a storage agent the agent counts the object bytes that came LAN-free.
    uint64_t lanFree = 0;
    unsigned long w[4] = {};
    int src = 0;
    if (apiAgentStats(ds->sessP, w, &src)) {
      if (src == 0) {
        lanFree = w[3];
        // The agent's count includes the header bytes, so they are taken off, stopping at zero:
        // with an overhead of 32, a count of 1000 gives 968 and a count of 20 gives 0.
        if (lanFree) lanFree = lanFree > gi->hdrOverhead ? lanFree - gi->hdrOverhead : 0;
      } else if (rc == 0) {
        rc = static_cast<int16_t>(src);
      }
      TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtEndGetData: totalLFBytesRecv : %lu %lu\n",
               static_cast<unsigned long>(lanFree >> 32), static_cast<unsigned long>(lanFree & 0xFFFFFFFFu));
    }
    out->reason = reason;
    out->totalLFBytesRecv.hi = static_cast<uint32_t>(lanFree >> 32);
    out->totalLFBytesRecv.lo = static_cast<uint32_t>(lanFree);
    if (ds->perfMonP) ds->perfMonP->recordFileFinishInfo(now(), gi->totalBytes, gi->totalBytes);
    // Has to stay behind the last use of gi, whose memory is gone after this.
    apiReleaseGetInfo(ds);
  }
  if (ds->perfMonP) {
    if (rc != 0) ds->perfMonP->recordMessage("transactionRC", "", now(), name, rc);
    ds->perfMonP->recordSessionFinish(in->kvtHandle, now(), 0, rc);
  }
  const int16_t frc = anFinishStateMachine(a);
  if (frc != 0) rc = frc;
  return leave(name, rc);
}

int16_t zorBeginGetData(zorUint32_t h, zorBool_t mountWait, uint32_t getType, zorGetList* getList) {
  return kvtBeginGetData(h, mountWait, getType, getList);
}
int16_t zorGetObj(zorUint32_t h, dsStruct64_t* objId, DataBlk* blk) { return kvtGetObj(h, objId, blk); }
int16_t zorGetData(zorUint32_t h, DataBlk* blk) { return kvtGetData(h, blk); }
int16_t zorGetBufferData(zorGetBufferDataIn_t* in, zorGetBufferDataOut_t* out) { return kvtGetBufferData(in, out); }
int16_t zorEndGetObj(zorUint32_t h) { return kvtEndGetObj(h); }
int16_t zorEndGetData(zorUint32_t h) { return kvtEndGetData(h); }
int16_t zorEndGetDataEx(zorEndGetDataExIn_t* in, zorEndGetDataExOut_t* out) {
  if (!in || !out) return ZOR_RC_NULL_PARM;
  kvtEndGetDataExIn_t k = {in->stVersion, in->kvtHandle};
  kvtEndGetDataExOut_t ko;
  // kvtEndGetDataEx fills in the results only after it has got past its early returns and found
  // restore state. Zeroing keeps the copies below from handing the caller stack contents when it
  // does not.
  memset(&ko, 0, sizeof ko);
  ko.stVersion = out->stVersion;
  const int16_t rc = kvtEndGetDataEx(&k, &ko);
  out->reason = ko.reason;
  out->totalLFBytesRecv = ko.totalLFBytesRecv;
  return rc;
}

}  // extern "C"
