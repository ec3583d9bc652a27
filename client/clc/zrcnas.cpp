// BACKUP NAS and RESTORE NAS: the server runs the image backups and restores of the
// filer's file systems; the client finds them through the NAS plug-in and queues one
// request per file system or image.
#include "client/clc/zrcnas.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "client/clc/clbstat.h"
#include "client/clc/clcglob.h"
#include "client/clc/zrcback.h"
#include "client/clc/zrcfunc.h"
#include "client/clc/zrcdisp.h"
#include "client/clc/zrcpick.h"
#include "common/fio/attrib.h"
#include "common/ut/date.h"
#include "client/clc/zrcrest.h"
#include "common/ba/engine/bacontrl.h"
#include "common/ba/rec/baspec.h"
#include "common/ba/plugin/nas.h"
#include "common/ba/restore/restcntl.h"
#include "common/ba/restore/restsetup.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/filem/fmname.h"
#include "common/fs/corrctable.h"
#include "common/fs/corrstable.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/opt/clreport.h"
#include "common/opt/con/clerror.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "common/thrd/anchor.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/funcstate.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr int32_t kNasObjectType = 0x80000;
constexpr const char* kNasPath = "/NAS";
constexpr const char* kNasName = "/IMAGE";

const char* textOr(const char* s) { return s ? s : ""; }

void error(int rc, Sess_o* sess, const char* text) {
  ProcessError2(rc, sess, text, nullptr, nullptr, 0, trSrcFile, __LINE__);
}

void closeAndDelete(nasObject_t* obj) {
  if (!obj) return;
  nasClose(obj);
  delete_NasObject(obj);
}

// fs, path and name of from into to: 0 or the setter's code.
int copyNames(fileSpec_t* to, const fileSpec_t* from) {
  int rc = fmSetFileSpace(to, textOr(from->fs));
  if (rc == 0) rc = fmSetPathName(to, textOr(from->hl));
  if (rc == 0) rc = fmSetFileName(to, textOr(from->ll));
  return rc;
}

void pitOf(nasObject_t* obj) {
  if (zorcCB.pitDateGiven || zorcCB.pitTimeGiven)
    obj->pitDate = zorcCB.pitDate;
  else
    dateSetPlusInfinite(&obj->pitDate);
  obj->inactive = zorcCB.inactive;
}

// What a backup command holds from its set-up to its tear-down.
struct NasBack {
  ZccBackupController* ctl = nullptr;
  ZclBStatusOutput* out = nullptr;
  corrCTable_t* ct = nullptr;
  corrSTable_t* st = nullptr;
  int32_t abortFlag = 0;
  LinkedList_t* list = nullptr;

  int fail(int rc, const char* trace) {
    if (rc) ProcessError2(rc, nullptr, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    TRACE_VA(TR_NAS, trSrcFile, __LINE__, "%s", trace);
    cleanup();
    return -1;
  }
  void cleanup() {
    delete_LinkedList(list);
    list = nullptr;
    zrcBackCleanup(ctl, out, -1, ct, st);
    ctl = nullptr;
    out = nullptr;
    ct = nullptr;
    st = nullptr;
  }
};

}  // namespace

int DoNasBackup(Sess_o* sess, ZccBackupController* controller, char* fsName, backupSpec* req) {
  int rc = 0;
  nasObject_t* obj = new_NasObject(sess, &rc);
  if (!obj) {
    error(rc, sess, fsName);
    return rc;
  }
  obj->sess = sess;
  obj->signOnData = nullptr;
  nasTakeSessionAdmin(obj, sess);
  if ((rc = nasOpen(obj)) != 0) {
    delete_NasObject(obj);
    error(rc, sess, fsName);
    return rc;
  }
  obj->monitor = zorcCB.monitor;
  obj->tocMode = zorcCB.tocValue;
  obj->tocGiven = static_cast<uint32_t>(zorcCB.tocSet);  // given with a valid value
  TRACE_VA(TR_NAS_DETAIL, trSrcFile, __LINE__, "DoNasBackup() Monitor = %s.\n", obj->monitor ? "Yes" : "No");
  req->pluginObject = obj;
  req->fileSpec = fmNewFileSpec(fsName, "", "");
  if (!req->fileSpec) {
    error(RC_NO_MEMORY, sess, fsName);
    closeAndDelete(obj);
    return RC_NO_MEMORY;
  }
  rc = controller->bacRequestHandler(sess, req);
  if (rc != 0) {
    HandleRequestErrors(rc, req->fileSpec);
    closeAndDelete(obj);
  }
  // A queued request owns its name from now on.
  if (rc != 0) fmDeleteFileSpec(req->fileSpec);
  req->fileSpec = nullptr;
  req->pluginObject = nullptr;
  TRACE_VA(TR_NAS, trSrcFile, __LINE__, "DoNasBackup() Exit. rc = %d\n", rc);
  return rc;
}

namespace {

// An empty first operand is refused with 1081: the domain iterator would take it for "no
// file system named" and turn to the (empty) list.
bool refusedEmptyOperand(const char* first) {
  if (!first || *first) return false;
  nlfprintf(stderr, 1081, first);
  TRACE_VA(TR_NAS, trSrcFile, __LINE__, "ZrcSelNas() Exit.  Invalid file spec %s.\n", first);
  return true;
}

}  // namespace

int ZrcSelNas(Sess_o* sess) {
  TRACE_VA(TR_NAS, trSrcFile, __LINE__, "ZrcSelNas() Entry.\n");
  int rc = ZrcInitializeNas(sess);
  if (rc != 0) {
    TRACE_VA(TR_NAS, trSrcFile, __LINE__, "ZrcSelNas() Exit.  ZrcInitializeNas() failed.  rc = %d\n", rc);
    return rc;
  }
  const bool full = zorcCB.mode == MODE_FULL;
  if (!IsQuietModeSet()) nlprintf(full ? 1280 : 1281);
  NasBack c;
  c.ctl = new (std::nothrow) ZccBackupController;
  zorcCB.backupObj[0] = c.ctl;
  if (!c.ctl) return c.fail(RC_NO_MEMORY, "ZrcSelNas() Exit.  ZrcBackupController() failed.  No memory left.\n");
  backPublish(c.ctl);
  clientOptions* opts = sess->sessGetOptions();
  Thread_o* mgr = GAnchorP ? static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR)) : nullptr;
  uint32_t flags = BAC_OWN_CONSUMER_SESSIONS;
  if (opts && opts->collocateByFileSpec) flags |= BAC_COLLOCATE;
  rc = c.ctl->bacInit(mgr, &c.abortFlag, sess, sess, flags, opts ? opts->resourceUtilization : 0, CLI_FUNC_NAS, 0);
  if (rc != 0) {
    TRACE_VA(TR_NAS, trSrcFile, __LINE__, "ZrcSelNas() Exit.  bacInit() failed.  rc = %d\n", rc);
    return c.fail(rc, "");
  }
  c.out = new (std::nothrow) ZclBStatusOutput;
  zorcCB.backupObj[1] = c.out;
  if (!c.out) return c.fail(RC_NO_MEMORY, "ZrcSelNas() Exit.  ZclBStatusOutput() failed.  No memory left.\n");
  c.ctl->bacSetOutputObject(c.out, 1, IsQuietModeSet(), zorcCB.schedLog);
  c.ct = new_CorrCTable();
  c.st = new_CorrSTable(sess->sessGetString(SESS_ATTR_NODENAME), nullptr, 0, 0, nullptr, 0);
  if (!c.ct || !c.st) return c.fail(RC_NO_MEMORY, "ZrcSelNas() Exit.  new_CorrcTable() failed.  No memory left.\n");
  if ((rc = c.ct->ctGetTable(1, nullptr, nullptr, nullptr)) != 0) {
    TRACE_VA(TR_NAS, trSrcFile, __LINE__, "ZrcSelNas() Exit.  ctGetTable() failed.  rc = %d.\n", rc);
    return c.fail(rc, "");
  }
  backupSpec req = baInitDefaultSpec(nullptr, full ? backType_NasFull : backType_NasDifferential);
  req.objectType = kNasObjectType;
  req.isFullyWildcarded = 1;
  req.isWildcarded = 1;
  req.isSubdirsIncluded = 1;
  req.isEntireFilespace = 1;
  req.startsAtFsRoot = 1;
  req.processStartDir = 1;
  req.sparseTree = zorcCB.filesOnly;
  req.serverFsTable = c.st;
  req.clientFsTable = c.ct;
  TRACE_VA(TR_NAS_DETAIL, trSrcFile, __LINE__, full ? "ZrcSelNas(): backing up NAS Full image.\n"
                                                    : "ZrcSelNas(): backing up NAS Differential image.\n");

  const unsigned count = static_cast<unsigned>(zorcCB.opCount);
  nasListSearchEnum_t kind = NAS_SEARCH_OPTION;
  if (count == 0) {
    rc = nasGetOptionValue(sess, &c.list, "DOMAIN.NAS");
    if (rc != 0 && rc != 2) {
      TRACE_VA(TR_NAS, trSrcFile, __LINE__, "ZrcSelNas() Exit.  nasGetOptionValue() failed.  rc = %d.\n", rc);
      return c.fail(rc, "");
    }
    if (!c.list || c.list->llGetNumItems(c.list) == 0 || SearchFSInList(c.list, "/ALL-NAS", 1, NAS_SEARCH_OPTION)) {
      delete_LinkedList(c.list);
      c.list = nullptr;
      kind = NAS_SEARCH_FSNAME;
      if ((rc = nasGetAllLocal(sess, &c.list)) != 0) {
        TRACE_VA(TR_NAS, trSrcFile, __LINE__, "ZrcSelNas() Exit.  nasGetAllLocal() failed.  rc = %d.\n", rc);
        return c.fail(rc, "");
      }
    }
  }
  nasDomainIterator_t it;
  const char* first = count ? zorcCB.operands[0] : nullptr;
  if (refusedEmptyOperand(first)) return c.fail(0, "");
  rc = StartNasDomainIterator(&it, count, ctCLBackup, zorcCB.operands, sess->sessGetString(SESS_ATTR_LOGIN_NODE),
                              first, c.list, kind);
  if (rc != 0) {
    if (rc == NAS_RC_INVALID_SPEC)
      nlfprintf(stderr, 1081, textOr(first));
    else
      nlfprintf(stderr, 1079);
    TRACE_VA(TR_NAS, trSrcFile, __LINE__, "ZrcSelNas() Exit.  StartNasDomainIterator() failed.  rc = %d.\n", rc);
    return c.fail(0, "");
  }
  // A file system that cannot be queued is reported by DoNasBackup; the walk goes on.
  for (;;) {
    if (rc == 0) {
      TRACE_VA(TR_NAS_DETAIL, trSrcFile, __LINE__, "ZrcSelNas()  Queuing %s for backup.\n", it.currentName);
      DoNasBackup(sess, c.ctl, it.currentName, &req);
    } else {
      nlfprintf(stderr, 1081, it.currentName);
      TRACE_VA(TR_NAS, trSrcFile, __LINE__, "ZrcSelNas()  Invalid file spec %s.\n", it.currentName);
    }
    rc = GetNextNasDomain(&it);
    if (rc == RC_NO_MORE) break;
    if (rc == -1) {
      c.cleanup();
      TRACE_VA(TR_NAS, trSrcFile, __LINE__, "ZrcSelNas() Exit.  rc = %d\n", -1);
      return -1;
    }
  }
  c.ctl->bacBoolRequest(baC_SetAllQueued);
  rc = c.ctl->bacWaitTillComplete(1);
  c.cleanup();
  TRACE_VA(TR_NAS, trSrcFile, __LINE__, "ZrcSelNas() Exit.  rc = %d\n", rc);
  return rc;
}

// ---------------------------------------------------------------------------
// RESTORE NAS

namespace {

// A restore request of the command's pool for src and dst: the request, or null.
RestoreSpec_t* makeRequest(Sess_o* sess, int pool, fileSpec_t* src, fileSpec_t* dst, bool withTable) {
  RestoreSpec_t* req = new_RestoreSpec(pool);
  if (!req) return nullptr;
  if (req->initDefaultSpec(req, sess, nullptr, nullptr, func_NasRestore, 1) != 0) return nullptr;
  req->inactive = zorcCB.inactive;
  req->pitPresent = zorcCB.pitDateGiven || zorcCB.pitTimeGiven;
  req->pitDate = zorcCB.pitDate;
  if (withTable) req->serverFsTable = zorcCB.stable;
  if (src && !(req->srcFileSpec = fmMPCopyFileSpec(pool, src))) return nullptr;
  if (dst && !(req->destFileSpec = fmMPCopyFileSpec(pool, dst))) return nullptr;
  return req;
}

// The restore object of an image: 0 with *out, or the failing code (reported).
int makeRestoreObject(Sess_o* sess, fileSpec_t* src, fileSpec_t* dst, nasObject_t** out) {
  int rc = 0;
  nasObject_t* obj = new_NasObject(sess, &rc);
  if (!obj) {
    error(RC_NO_MEMORY, sess, nullptr);
    nlprintf(1445);
    return rc ? rc : RC_NO_MEMORY;
  }
  pitOf(obj);
  nasTakeSessionAdmin(obj, sess);
  obj->signOnData = nullptr;
  if ((rc = copyNames(obj->srcSpec, src)) != 0 || (rc = copyNames(obj->dstSpec, dst)) != 0) {
    error(rc, sess, textOr(src->fs));
    delete_NasObject(obj);
    return rc;
  }
  if ((rc = nasOpen(obj)) != 0) {
    error(rc, sess, textOr(src->fs));
    delete_NasObject(obj);
    return rc;
  }
  obj->queryType = PI_NAS_QRY_IMAGES;
  obj->monitor = zorcCB.monitor;
  *out = obj;
  return 0;
}

// The warning and the question: true for yes.
bool confirm(fileSpec_t* dst) {
  nlprintf(11021);
  nlprintf(11348, textOr(dst->fs));
  return PromptYN() != 0;
}

}  // namespace

namespace {

nasListData* nasAt(LinkedList_t* list, uint32_t i) {
  llNode_t* node = list->llGetItemAt(list, i);
  return node ? static_cast<nasListData*>(node->data) : nullptr;
}

// More than one image picked with a destination: 109.
int nasPickCount(LinkedList_t* list, int withDestination) {
  const uint32_t n = list ? list->llGetNumItems(list) : 0;
  uint32_t picked = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (nasListData* e = nasAt(list, i); e && e->selected) ++picked;
  return withDestination && picked > 1 ? RC_INVALID_PARM : 0;
}

// The next picked element from *at on, checked against the later ones: 0 with *one (null
// at the end), or -1 (message 1059) for two images of one file system in the same state.
int nasPickNext(LinkedList_t* list, uint32_t* at, nasListData** one) {
  *one = nullptr;
  const uint32_t n = list ? list->llGetNumItems(list) : 0;
  for (; *at < n; ++*at) {
    nasListData* e = nasAt(list, *at);
    if (!e || !e->selected) continue;
    // Images of one file system picked together make one request: the active one when
    // an active and an inactive image are picked.
    nasListData* pick = e;
    for (uint32_t j = *at + 1; j < n; ++j) {
      nasListData* l = nasAt(list, j);
      if (!l || !l->selected || std::strcmp(l->resp.fsName, e->resp.fsName) != 0) continue;
      if (l->resp.objState == e->resp.objState) {
        nlfprintf(stderr, 1059, e->resp.fsName);
        return -1;
      }
      if (l->resp.objState == PI_NAS_STATE_ACTIVE) pick = l;
      l->selected = 0;
    }
    e->selected = 0;
    ++*at;
    *one = pick;
    return 0;
  }
  return 0;
}

}  // namespace

int NasPickChoose(LinkedList_t* list, int withDestination, nasListData** chosen, uint32_t* count) {
  *count = 0;
  if (const int rc = nasPickCount(list, withDestination)) return rc;
  uint32_t at = 0;
  for (;;) {
    nasListData* one = nullptr;
    if (nasPickNext(list, &at, &one) != 0) {
      *count = 0;
      return -1;
    }
    if (!one) return 0;
    chosen[(*count)++] = one;
  }
}

int NasPick(Sess_o* sess, int pool, ZccRestoreController* controller, fileSpec_t* src, fileSpec_t* dst) {
  int rc = 0;
  nasObject_t* query = new_NasObject(sess, &rc);
  if (!query) {
    error(rc, sess, nullptr);
    nlfprintf(stderr, 1445);
    return rc;
  }
  query->queryType = PI_NAS_QRY_IMAGES;
  pitOf(query);
  nasTakeSessionAdmin(query, sess);
  query->signOnData = nullptr;
  if ((rc = nasOpen(query)) != 0) {
    error(rc, sess, nullptr);
    delete_NasObject(query);
    return rc;
  }
  LinkedList_t* list = nullptr;
  if ((rc = copyNames(query->srcSpec, src)) == 0 && (rc = copyNames(query->dstSpec, dst)) == 0)
    rc = nasMakeNasList(query, &list);
  if (rc != 0) error(rc, sess, textOr(query->srcSpec->fs));
  const uint32_t n = list ? list->llGetNumItems(list) : 0;
  // A pick left without a choice restores nothing and ends 0.
  bool picked = false;
  if (rc == 0 && n && pkNasPickHandler(list) != 0) {
    picked = true;
    rc = nasPickCount(list, zorcCB.opCount >= 2);
  }
  // Element by element: those before a refused pair are asked for and queued.
  uint32_t at = 0;
  while (rc == 0 && picked) {
    nasListData* one = nullptr;
    if ((rc = nasPickNext(list, &at, &one)) != 0 || !one) break;
    if ((rc = fmSetFileSpace(src, one->resp.fsName)) != 0) break;
    if (!confirm(dst)) {
      nlprintf(1074);
      continue;
    }
    RestoreSpec_t* req = makeRequest(sess, pool, src, dst, true);
    if (!req) {
      error(RC_NO_MEMORY, sess, nullptr);
      rc = RC_NO_MEMORY;
      break;
    }
    nasObject_t* obj = nullptr;
    if ((rc = makeRestoreObject(sess, src, dst, &obj)) != 0) break;
    obj->selectedImage = one->resp;
    req->operationObject = obj;
    if ((rc = controller->addRequest(req, 1)) != 0) {
      closeAndDelete(obj);
      req->operationObject = nullptr;
    }
  }
  delete_LinkedList(list);
  closeAndDelete(query);
  return rc;
}

int ZrcNasRestore(Sess_o* sess) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering ZrcNasRestore()\n");
  if (!IsQuietModeSet()) nlprintf(9785);
  if (zorcCB.opCount == 0) {
    nlprintf(1079);
    return -1;
  }
  int rc = ZrcInitializeNas(sess);
  if (rc != 0) return rc;
  const int pool = zorpCreate(1, trSrcFile, __LINE__);
  if (pool == -1) {
    error(RC_NO_MEMORY, sess, nullptr);
    return RC_NO_MEMORY;
  }
  int state = 0;
  ZccRestoreController* controller = nullptr;
  ZclBStatusOutput* output = nullptr;
  fileSpec_t* src = nullptr;
  fileSpec_t* dst = nullptr;
  auto release = [&](int code) {
    ZrcRestCleanup(controller, output);
    fmDeleteFileSpec(src);
    fmDeleteFileSpec(dst);
    zorpDestroy(pool, trSrcFile, __LINE__);
    return code;
  };
  rc = RestoreInit(sess, sess, 1, &state, CLI_FUNC_NAS_RESTORE, 0, zorcCB.stable, 1, IsQuietModeSet(),
                   zorcCB.schedLog, &controller, &output);
  if (rc != 0) {
    error(rc, sess, nullptr);
    return release(rc);
  }
  char** typed = zorcCB.operandsTyped ? zorcCB.operandsTyped : zorcCB.operands;
  const char* srcName = typed[0];
  const char* dstName = zorcCB.opCount >= 2 ? typed[1] : srcName;
  src = fmNewFileSpec(textOr(srcName), kNasPath, kNasName);
  dst = fmNewFileSpec(textOr(dstName), kNasPath, kNasName);
  if (!src || !dst) {
    error(RC_NO_MEMORY, sess, nullptr);
    return release(RC_NO_MEMORY);
  }
  for (fileSpec_t* f : {src, dst}) {
    char parsed[2 * PI_NAS_FS] = {};
    char in[PI_NAS_FS];
    std::snprintf(in, sizeof in, "%s", textOr(f->fs));
    psParseBrackets(in, parsed);
    if (!parsed[0]) {
      nlfprintf(stderr, 1081, textOr(f->fs));
      return release(-1);
    }
    if (fmSetFileSpace(f, parsed) != 0) {
      error(RC_NO_MEMORY, sess, nullptr);
      return release(RC_NO_MEMORY);
    }
  }
  bool queueFailed = false;
  if (zorcCB.pick) {
    if ((rc = NasPick(sess, pool, controller, src, dst)) != 0) return release(rc);
  } else {
    RestoreSpec_t* req = makeRequest(sess, pool, src, dst, false);
    if (!req) {
      error(RC_NO_MEMORY, sess, nullptr);
      return release(RC_NO_MEMORY);
    }
    nasObject_t* obj = nullptr;
    if ((rc = makeRestoreObject(sess, src, dst, &obj)) != 0) return release(rc);
    if ((rc = nasGetNasInfo(obj)) != 0) {
      error(rc, sess, textOr(src->fs));
      closeAndDelete(obj);
      return release(rc);
    }
    req->operationObject = obj;
    if (confirm(dst)) {
      // A request that could not be queued is reported and fails the run; the wait
      // follows as for a queued one.
      if ((rc = controller->addRequest(req, 1)) != 0) {
        closeAndDelete(obj);
        req->operationObject = nullptr;
        error(rc, sess, textOr(src->fs));
        queueFailed = true;
      }
    } else {
      nlprintf(1074);
      closeAndDelete(obj);
      req->operationObject = nullptr;
    }
  }
  bool failed = queueFailed;
  controller->boolRequest(rC_SetAllQueued);
  rc = controller->waitTillComplete();
  if (rc != 0) {
    HandleRequestErrors(rc, nullptr, nullptr);
    failed = true;
  }
  if (RestFailedCount(controller) > 0) failed = true;
  return release(failed ? RC_SOME_FAILED : 0);
}

int pkNasPickHandler(LinkedList_t* list) {
  const uint32_t n = list ? list->llGetNumItems(list) : 0;
  if (n == 0) return 0;
  auto* entries = static_cast<pickTextEntry_t*>(ZORCALLOC(n, sizeof(pickTextEntry_t)));
  if (!entries) {
    pkReportNoMemory();
    return 0;
  }
  for (uint32_t i = 0; i < n; ++i) {
    llNode_t* node = list->llGetItemAt(list, i);
    const auto* d = node ? static_cast<nasListData*>(node->data) : nullptr;
    Attrib attr{};
    if (d) {
      attr.size = piNasGet64(d->resp.sizeEstimate);
      dateDsdateToNfdate(&d->resp.fullBackupDate, &attr.insDate);
    }
    char line[PI_NAS_FS + 128];
    pkFormatEntry(PICK_KIND_NAS, d && d->resp.objState == PI_NAS_STATE_ACTIVE, &attr, nullptr, d ? d->resp.fsName : "",
                  "", "", line, sizeof line, 0, nullptr);
    entries[i].text = static_cast<char*>(ZORMALLOC(std::strlen(line) + 1));
    if (!entries[i].text) {
      DeletePickArray(entries, static_cast<int>(n));
      pkReportNoMemory();
      return 0;
    }
    std::memcpy(entries[i].text, line, std::strlen(line) + 1);
  }
  pickHeaders_t headers = {};
  std::snprintf(headers.title, sizeof headers.title, "%s", clcMsgText(1178).c_str());
  std::snprintf(headers.column, sizeof headers.column, "%s", clcMsgText(1179).c_str());
  const int answer = ProcessPick(entries, static_cast<int>(n), &headers, SCROLL_PICK, 0);
  for (uint32_t i = 0; i < n; ++i) {
    llNode_t* node = list->llGetItemAt(list, i);
    if (node && node->data) static_cast<nasListData*>(node->data)->selected = answer == PICK_OK && entries[i].selected;
  }
  DeletePickArray(entries, static_cast<int>(n));
  return static_cast<int>(n);
}
