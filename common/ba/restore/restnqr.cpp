// The no-query restore's request: sending it, the reopen and restart after a dropped
// session, the end signal, and the object requests of a backup-set restore.
#include "common/ba/restore/restnqr.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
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
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfeat.h"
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
#include "common/fio/fsinfo.h"
#include "common/fio/attrcmp.h"
#include "common/fio/attrib.h"
#include "common/fio/fiorest.h"
#include "common/nls/logfront.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "common/unx/psdelta.h"
#include "common/unx/fs/psrest.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/date.h"
#include "common/ut/fifo.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "shared/compress/cmlzw.h"

using namespace nqr;

namespace {

// The sub-file list's kind of private directory on this road, and its name's suffix.
constexpr int32_t kReconDirNoQuery = 2, kReconDirObjectStream = 3;
constexpr const char* kReconDirSuffix = "N";
constexpr uint16_t kCommInProcess = 5;

std::atomic<unsigned> gReopenDelayMs{1000};

}  // namespace

// ---- The request ----

namespace {

// The consumers of one restore that saw the session fail: the first records how many
// there are, and only the last to see it reopens.
struct FailCount {
  int consumers = 0;
  int failed = 0;
};
std::mutex gFailMu;
std::map<const void*, FailCount> gFails;

// Everything below the named directory: the name joins the path, any name below.
void addSubdirWildcard(fileSpec_t* src) {
  const char delim = src->dirDelimiter ? src->dirDelimiter : '/';
  std::string path = std::string(orEmpty(src->hl)) + orEmpty(src->ll);
  // A name of "*" alone is the folder's every object; the star of a longer name ("b*") is
  // part of the name.
  if (path == "*" || (path.size() >= 2 && path.back() == '*' && path[path.size() - 2] == delim)) path.pop_back();
  if (path.empty() || path.back() != delim) path += delim;
  path += '*';
  const char all[3] = {delim, '*', '\0'};
  fmSetPathName(src, path.c_str());
  fmSetFileName(src, all);
}

// The tape-prompt byte of the restore and the session's media prompting, from TAPEPROMPT.
void setMediaPrompt(RestorePrivObject_t* o) {
  clientOptions* co = o->sess->sessGetOptions();
  const bool prompt = co && co->tapePrompt;
  if (o->globalData) o->globalData->tapePrompt = prompt ? 1 : 2;
  o->sess->sessSetBool(SESS_ATTR_MOUNT_WAIT, prompt);
}

// Whether the request asks for the LAN-free path: only a session through a storage
// agent of a server that offers it, with LAN-free on, and never for a copy.
uint8_t lanFreeWanted(RestorePrivObject_t* o, const RestoreSpec_t* req) {
  if (req->copyFlag || !o->sess->sessTestFuncMap(SESS_FUNC_LANFREE) || TEST_NQRONESRVSESS.on) return 0;
  clientOptions* co = o->sess->sessGetOptions();
  if (!co || !co->enableLanFree) return 0;
  return isLanFree(o->sess) ? 1 : 0;
}

// Prepares the source and options and sends one request: 0 or the code; *built tells
// whether the request got as far as being sent.
int sendRequest(RestorePrivObject_t* o, RestoreSpec_t* req, uint8_t restart, bool* built = nullptr) {
  if (built) *built = false;
  RestartOpts_t opts;
  int rc = InitOptionsInfo(o, req, &opts);
  if (rc != 0) return rc;
  fileSpec_t* src = fmFileSpecDup(req->srcFileSpec, nullptr);
  if (!src) return RC_NO_MEMORY;
  if (req->subdir == 1) addSubdirWildcard(src);
  std::unique_ptr<unsigned char[]> area(new (std::nothrow) unsigned char[NQR_OPTIONS_AREA]);
  if (!area) {
    fmDeleteFileSpec(src);
    return RC_NO_MEMORY;
  }
  uint32_t size = 0;
  rc = buildOptionsInfo(o, req, area.get(), &size);
  if (rc == 0) {
    if (built) *built = true;
    nfDate pit;
    if (req->pitPresent)
      pit = req->pitDate;
    else
      dateSetMinusInfinite(&pit);
    uint8_t lanFree = lanFreeWanted(o, req);
    rc = cuNoQryRestore(o->sess, src, req->nodeName, req->ownerName, &opts, restart, area.get(),
                        static_cast<uint16_t>(size), &pit, &lanFree, &req->restartPosDate, nullptr);
  }
  fmDeleteFileSpec(src);
  return rc;
}

// After a failed stream: reopens the session (the last consumer to see the failure
// does) and asks for a retry with the restart option.
int reopenAfterFailure(RestorePrivObject_t* o, RestoreSpec_t* req, int rc) {
  ZccRestoreController* c = o->controller;
  if (c) {
    bool last = false;
    {
      NumLockGuard n(c);
      std::lock_guard<std::mutex> g(gFailMu);
      FailCount& f = gFails[c];
      if (f.failed == 0) f.consumers = c->changeReturnNum(rC_NumConsumers, 0);
      ++f.failed;
      last = f.failed >= f.consumers;
      if (last) gFails.erase(c);
    }
    if (!last) return rc;
  }
  usleep(gReopenDelayMs.load() * 1000u);
  if (isLanFree(o->sess)) return RC_NO_REOPEN;
  (void)o->sess->sessClose();
  if (c) c->resetAbortProcessing();
  const int r = ReopenSess(o->sess, rcHandleReopenCallBack, o);
  if (r != 0) {
    if (c) c->forceRetCode(r);
    return r;
  }
  dateSetMinusInfinite(&req->restartPosDate);
  if (c) c->forceRetCode(0);
  return RC_ANS_RETRY;
}

// The memo of a request, one for all consumers that run it (a consumer that joins an
// offered stream runs the request its controller holds): made by the first, dropped
// with the last.
struct MemoKey {
  const void* controller;
  std::string source, destination;
  bool operator<(const MemoKey& k) const {
    return std::tie(controller, source, destination) < std::tie(k.controller, k.source, k.destination);
  }
};
std::mutex gMemoMu;
std::map<MemoKey, std::weak_ptr<ResumeMemo>> gMemos;

std::string specText(const fileSpec_t* f) {
  if (!f) return std::string();
  return std::string(f->fs ? f->fs : "") + '\n' + (f->hl ? f->hl : "") + '\n' + (f->ll ? f->ll : "");
}

// The calling thread's memo for the request while it runs it.
struct MemoScope {
  std::shared_ptr<ResumeMemo> memo;
  ResumeMemo* outer = tResume;
  MemoScope(RestorePrivObject_t* o, RestoreSpec_t* req) {
    if (o->controller) {
      const MemoKey key{o->controller, specText(req->srcFileSpec), specText(req->destFileSpec)};
      std::lock_guard<std::mutex> g(gMemoMu);
      std::weak_ptr<ResumeMemo>& slot = gMemos[key];
      memo = slot.lock();
      if (!memo) slot = memo = std::make_shared<ResumeMemo>();
    } else {
      memo = std::make_shared<ResumeMemo>();
    }
    tResume = memo.get();
  }
  ~MemoScope() {
    tResume = outer;
    std::lock_guard<std::mutex> g(gMemoMu);
    memo.reset();
    for (auto it = gMemos.begin(); it != gMemos.end();) it = it->second.expired() ? gMemos.erase(it) : std::next(it);
  }
  MemoScope(const MemoScope&) = delete;
  MemoScope& operator=(const MemoScope&) = delete;
};

// The sub-file list for one try of the request: restore mode, the restart mark on a
// resumed request (which keeps the private directory of the earlier try), otherwise a
// fresh private directory named from the source (none for a copy), handed to the list.
// A consumer that joins an offered stream (its request holds the offer's position
// date) leaves the list, which the consumers of a restore share, as the first set it.
int setupSubFileList(RestorePrivObject_t* o, RestoreSpec_t* req) {
  dcListObj_t* l = o->dcList;
  nfDate none;
  dateSetMinusInfinite(&none);
  if (!l || !psDeltaPlatformOn() || memcmp(&req->restartPosDate, &none, sizeof none) != 0) return 0;
  l->reconDirKind = kReconDirNoQuery;
  if (req->restart) {
    l->restart = 1;
  } else if (!req->copyFlag && o->dcSubPath) {
    const char* src = fmGetFullName(req->srcFileSpec);
    if (rcBuildDcSubPath(o->dcSubPath, src, kReconDirSuffix) != 0) return RC_NO_MEMORY;
  }
  if (o->dcSubPath && *o->dcSubPath && !req->copyFlag) return l->setListObjReconDir(l, o->dcSubPath);
  return 0;
}

void nqrSubFileIncomplete(void* arg, const char*, int code) {
  (void)rpCallBack(static_cast<RestorePrivObject_t*>(arg), RESTCB_FAILED, code);
}

}  // namespace

namespace {

// The ends after which the server is told to drop the restore's restart state.
bool keptDeleted(int rc) { return rc == 0 || rc == 69 || rc == RC_ANS_ABORT || rc == RC_FIO_NOT_DIR; }

// A restore left restartable on the server: how to go on, and what it holds meanwhile.
constexpr int kMsgRestoreKept = 1340;

// An end after which no restore is left on the server: its end signal drops it, or the
// server matched nothing and so kept nothing.
bool nothingKept(int rc) { return keptDeleted(rc) || rc == RC_NOTHING_MATCHED; }

// The source of the request the server holds restartable from the moment it was sent
// until its end signal, for the notice of a process that ends before that.  A process
// runs one no-query request at a time.
struct PendingRestore {
  std::mutex mu;
  bool pending = false;
  std::string fs, hl, ll;
};
PendingRestore& pendingRestore() {
  static PendingRestore* p = new PendingRestore;  // never destroyed: the exit may read it late
  return *p;
}

void markPending(const RestoreSpec_t* req) {
  const fileSpec_t* f = req->srcFileSpec;
  PendingRestore& p = pendingRestore();
  std::lock_guard<std::mutex> g(p.mu);
  p.pending = true;
  p.fs = f && f->fs ? f->fs : "";
  p.hl = f && f->hl ? f->hl : "";
  p.ll = f && f->ll ? f->ll : "";
}

void clearPending() {
  PendingRestore& p = pendingRestore();
  std::lock_guard<std::mutex> g(p.mu);
  p.pending = false;
}

// Tells the user that the server keeps the restore restartable, and that it holds the
// file space until it is restarted or cancelled.
void noticeRestoreKept(const std::string& fs, const std::string& hl, const std::string& ll) {
  cuLogEvent(EVT_STDOUT | EVT_ERRORLOG, nullptr, kMsgRestoreKept, baFsPrefix(fs.c_str(), hl.c_str()), hl.c_str(),
             ll.c_str(), fs.c_str());
}

}  // namespace

bool nqrNoticePendingRestore() {
  PendingRestore& p = pendingRestore();
  std::string fs, hl, ll;
  {
    std::lock_guard<std::mutex> g(p.mu);
    if (!p.pending) return false;
    p.pending = false;
    fs = p.fs;
    hl = p.hl;
    ll = p.ll;
  }
  noticeRestoreKept(fs, hl, ll);
  return true;
}

void nqrSetReopenDelayForTest(unsigned ms) { gReopenDelayMs.store(ms); }

int nqrNoQryRestore(RestorePrivObject_t* o, RestoreSpec_t* req) {
  if (!o || !req || !o->sess || !req->srcFileSpec) return RC_INVALID_PARM;
  if (rpCallBack(o, RESTCB_START, 0) == RC_ANS_ABORT) return RC_ANS_ABORT;
  if (o->objectType == kRestorePathDefault) o->objectType = kRestorePathNoQuery;
  // A request rebuilt from a restart record: a destination ending in the delimiter
  // names a directory, and a pattern in the source name is a wildcard.
  fileSpec_t* d = req->destFileSpec;
  if (d && d->ll && d->ll[0] && d->ll[0] == (d->dirDelimiter ? d->dirDelimiter : '/') && d->ll[1] == '\0')
    fmSetFileName(d, "");
  if (req->srcFileSpec->ll && strpbrk(req->srcFileSpec->ll, "*?")) req->wildcard = 1;
  setMediaPrompt(o);
  timeval start;
  gettimeofday(&start, nullptr);
  // The position date is kept: a consumer started on a path offer joins the stream the
  // offer named by it.
  int rc = 0;
  int retries = 0;
  bool repeat = false;
  bool withoutRestart = false;
  MemoScope memoScope(o, req);
  ResumeMemo& memo = *memoScope.memo;
  do {
    repeat = false;
    if (rc == RC_ANS_RETRY) {
      setMediaPrompt(o);
      req->restart = 1;
      dateSetMinusInfinite(&req->restartPosDate);
      ++retries;
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "NoQryRestore: Restarting restore request, retry # %d\n", retries);
    } else if (req->restart && !withoutRestart) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "NoQryRestore: Executing restore with option restart\n");
    } else {
      req->restart = 0;
    }
    rc = setupSubFileList(o, req);
    // A restarted request is held on the server already; a new one once it is sent.
    if (rc == 0 && req->restart && !req->copyFlag) markPending(req);
    if (rc == 0) rc = sendRequest(o, req, req->restart ? NQR_RESTART_YES : NQR_RESTART_NO);
    if (rc == 0 && !req->copyFlag) markPending(req);
    if (rc == 0) {
      if (!req->copyFlag && rpCallBack(o, NQR_MSG_WAIT_FILES, 0) == RC_ANS_ABORT) {
        rc = RC_ANS_ABORT;
        break;
      }
      rc = RestoreFiles(o, req, &start, nullptr);
    }
    if (rc < 0 || (o->controller && o->controller->getRetCode() < 0)) {
      rc = reopenAfterFailure(o, req, rc);
      if (rc == RC_ANS_RETRY) memo.resume();
    } else if (rc == RC_ANS_RETRY) {
      memo.retry();
    } else if (rc == NQR_RC_RESTART_NOT_POSSIBLE) {
      const int a = rpCallBack(o, NQR_MSG_RESTART_NOT_POSSIBLE, rc);
      if (a == RC_ANS_RETRY && !withoutRestart) {
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
                 "NoQryRestore: Restarting restore request without option restart.\n");
        req->restart = 0;
        withoutRestart = true;
        repeat = true;
        rc = 0;
      } else {
        // A "continue" is not the result: passed on, the request that was not restored
        // would end as a success.
        rc = a == RC_CONTINUE ? NQR_RC_RESTART_NOT_POSSIBLE : a;
      }
    }
  } while (rc == RC_ANS_RETRY || repeat);
  if (o->sess->sessGetUint8(SESS_ATTR_SESS_MODE) == SESS_MODE_STORAGE_AGENT) {
    // The storage agent's figures for this request, for the statistics.
    const int f = rmGetLfStatsFromVS(o->sess, o->cbData);
    if (f == 0)
      (void)rpCallBack(o, RESTCB_LANFREE_STATS, 0);
    else
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "NoQryRestore: no LAN-free statistics, rc = %d\n", f);
  }
  if (!o->controller || !o->monQueue) rc = nqrNotifyEndOfNoQryRestore(o, req, rc, 1);
  // A restore the end signal is still to drop stays marked until it is sent.
  if (rc != 0 && !nothingKept(rc) && !req->copyFlag) {
    clearPending();
    const fileSpec_t* f = req->srcFileSpec;
    noticeRestoreKept(f->fs ? f->fs : "", f->hl ? f->hl : "", f->ll ? f->ll : "");
  } else if (rc == RC_NOTHING_MATCHED) {
    clearPending();
  }
  (void)rpAbort(o, req);
  return rc;
}

int nqrNotifyEndOfNoQryRestore(RestorePrivObject_t* o, RestoreSpec_t* req, int rc, int reportFinished) {
  if (!o || !req || !o->sess) return RC_INVALID_PARM;
  int endRc = 0;
  if (!o->sess->sessTestFuncMap(SESS_FUNC_NQR_END)) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "Server is DownLevel\n");
    // Such a server ends the restore with its stream: none is left for the notice.
    if (nothingKept(rc)) clearPending();
  } else if (keptDeleted(rc)) {
    bool built = false;
    endRc = sendRequest(o, req, NQR_RESTART_DELETE, &built);
    if (endRc != 0 && !built) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
               "nqrNotifyEndOfNoQryRestore: Error occured before sending EndSignal. rc = %d from buildOptionsInfo.\n",
               endRc);
    } else if (endRc != 0) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
               "nqrNotifyEndOfNoQryRestore: Error occured while sending EndSignal (rc = %d).\n", endRc);
    } else {
      unsigned char* v = nullptr;
      endRc = o->sess->sessRecvVerb(&v);
      if (endRc != 0) {
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__,
                 "nqrNotifyEndOfNoQryRestore: Error occured while receiving EndSignalResponse (rc = %d).\n", endRc);
      } else if (GetVerbCode(v) != VB_EndNoQueryRestore || GetVerbLen(v) < 5) {
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "nqrNotifyEndOfNoQryRestore: unexpected verb 0x%x\n",
                 GetVerbCode(v));
        LogMsg("nqrNotifyEndOfNoQryRestore: unexpected verb\n");
        endRc = RC_BAD_VERB;
      } else {
        endRc = v[4];
        if (endRc == 0) clearPending();
      }
    }
  }
  if (o->dcList) {
    // A pair left incomplete is reported failed, also after a stream that did not end
    // normally: kept back for a later restart, it would go unreported when none comes.
    rcDcStatusContext ctx{nqrSubFileIncomplete, o};
    o->dcList->cleanUp(&ctx, o->dcList);
    o->dcList->destroyMemPool(o->dcList);
  }
  const int result = endRc != 0 ? endRc : rc;
  if (reportFinished == 1 && result != RC_ANS_ABORT && result != RC_NOTHING_MATCHED)
    (void)rpCallBack(o, RESTCB_FINISHED, result);
  return result;
}

int nqrSendObjectNQRRequest(RestorePrivObject_t* o, RestoreSpec_t* req, int lastItem, uint32_t tocToken) {
  if (!o || !req || !o->sess || !req->srcFileSpec) return RC_INVALID_PARM;
  if (rpCallBack(o, RESTCB_START, 0) == RC_ANS_ABORT) return RC_ANS_ABORT;
  if (o->objectType == kRestorePathNoQuery) o->objectType = kRestorePathDefault;
  setMediaPrompt(o);
  RestartOpts_t opts;
  int rc = InitOptionsInfo(o, req, &opts);
  if (rc != 0) return rc;
  fileSpec_t* src = fmFileSpecDup(req->srcFileSpec, nullptr);
  if (!src) return RC_NO_MEMORY;
  if (req->subdir == 1) addSubdirWildcard(src);
  if (req->fsName) fmSetFileSpace(src, req->fsName);
  if (o->dcList) o->dcList->reconDirKind = kReconDirObjectStream;
  clientOptions* co = o->sess->sessGetOptions();
  rc = cuObjNoQryRestore(o->sess, req->nodeName, req->ownerName, req->objectSetName, req->restorePath, req->nodeName,
                         req->ownerName, o->objectType, src, opts.includeTopDir, opts.confirmsRequested,
                         co ? co->minMigFileSize : 0, co ? co->txnByteLimit : 0, lastItem == 1 ? 1 : 0, tocToken);
  fmDeleteFileSpec(src);
  if (rc != 0) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "NoQryRestore: cuNoQueryRestore received rc: %d\n", rc);
    return rc;
  }
  // The in-process server of a local backup set streams at once.
  if (o->sess->sessGetUint16(SESS_ATTR_COMM_METHOD) == kCommInProcess) return 0;
  if (rpCallBack(o, NQR_MSG_WAIT_FILES, 0) == RC_ANS_ABORT) return RC_ANS_ABORT;
  return 0;
}

void nqrEndSubFileList(RestorePrivObject_t* o) {
  dcListObj_t* l = o ? o->dcList : nullptr;
  if (!l) return;
  if (l->reconDirKind == kReconDirNoQuery && l->items && l->items->llGetNumItems(l->items) > 0) return;
  rcDcStatusContext ctx{nqrSubFileIncomplete, o};
  l->cleanUp(&ctx, l);
  l->destroyMemPool(l);
}

int nqrPerformObjectNQR(RestorePrivObject_t* o, RestoreSpec_t* req) {
  timeval start;
  gettimeofday(&start, nullptr);
  const int rc = RestoreFiles(o, req, &start, nullptr);
  if (rc != RC_ANS_ABORT && rc != RC_NOTHING_MATCHED) (void)rpCallBack(o, RESTCB_FINISHED, rc);
  return rc;
}
