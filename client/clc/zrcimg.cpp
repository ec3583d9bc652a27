// RESTORE IMAGE, DELETE BACKUP with OBJTYPE IMAGE and QUERY IMAGE: restore requests
// queued with the restore controller (the engine's image steps carry them out), the
// image pick list, and the server's images listed through the image plug-in.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "client/clc/clcglob.h"
#include "client/clc/clctab.h"
#include "client/clc/zrcback.h"
#include "client/clc/zrcaccess.h"
#include "client/clc/zrcdel.h"
#include "client/clc/zrcnas.h"
#include "client/clc/zrcprev.h"
#include "client/clc/zrcqdedup.h"
#include "client/clc/zrcqfs.h"
#include "client/clc/zrcqgrp.h"
#include "client/clc/zrcqopt.h"
#include "client/clc/zrcshow.h"
#include "common/opt/con/clerror.h"
#include "common/ut/date.h"
#include "client/clc/zrcqvm.h"
#include "client/clc/zrcdisp.h"
#include "client/clc/zrcpick.h"
#include "common/fio/attrib.h"
#include "common/fio/fiorest.h"
#include "client/clc/zrcrest.h"
#include "client/clc/zrctop.h"
#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/plugin/image.h"
#include "common/ba/restore/restcntl.h"
#include "common/ba/restore/restsetup.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/com/ctl/sesscntl.h"
#include "common/unx/psproc.h"
#include "common/ut/svc/misc.h"
#include "common/filem/fmname.h"
#include "common/fs/corrstable.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/opt/clreport.h"
#include "common/opt/optstore.h"
#include "common/unx/fs/psoper.h"
#include "common/rs/rsrequest.h"
#include "common/ut/llist.h"
#include "common/string/DStringUtils.h"
#include "common/ut/numfmt.h"
#include "common/ut/svc/oper.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/base/rc.h"
#include "common/nls/rcglobal.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// Client function states of the restore controller.
enum : int { kStateImageRestore = 22, kStateImageDelete = 41 };

// True for a null pointer as well as for a string of no length, so node names and file spaces can
// be tested without a separate null check.
bool empty(const char* s) { return !s || !*s; }


// Reports a code without a session or file names. The source line handed on is this one for each
// caller, so the report does not tell which step failed.
void report(int rc) { ProcessError2(rc, nullptr, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__); }

// One image command from set-up to tear-down.
struct ImgCmd {
  // Borrowed from the caller: release leaves the session alone.
  Sess_o* sess = nullptr;
  // -1 stands for no pool. Requests and their file specifications are allocated from it, so it
  // must outlive the controller that works on them.
  int pool = -1;
  int abortFlag = 0;
  ZccRestoreController* controller = nullptr;
  ZclBStatusOutput* output = nullptr;
  fileSpec_t* src = nullptr;
  fileSpec_t* dest = nullptr;
  imageObject_t* query = nullptr;
  // Set after imgOpen has succeeded, so that closeQuery does not close a query that was created
  // but never opened.
  bool queryOpen = false;
  LinkedList_t* list = nullptr;
  // The most recent request, kept for the error report in finish. It lies in the pool and is not
  // freed on its own.
  RestoreSpec_t* last = nullptr;
  // Working buffer for the functions that build file specifications; as a member it lasts as long
  // as the specifications made with it.
  char fsName[PSOPER_BUF] = "";

  // Covers the returns that do not call fail or finish. After those two it finds nothing left,
  // since release resets what it frees.
  ~ImgCmd() { release(); }
  // Can be called early and again later, because both pointers are reset. The image list goes with
  // the query, so pointers into its entries are invalid afterwards; requests carry copies from the
  // pool instead.
  void closeQuery() {
    if (list) delete_LinkedList(list);
    list = nullptr;
    if (query && queryOpen) imgClose(query);
    if (query) delete_ImageObject(query);
    query = nullptr;
    queryOpen = false;
  }
  // The order matters: the controller is shut down before the pool is destroyed, because its
  // requests live in the pool. Each member is reset to its empty value, which makes a second call
  // harmless.
  void release() {
    closeQuery();
    fmDeleteFileSpec(src);
    fmDeleteFileSpec(dest);
    src = dest = nullptr;
    if (controller || output) ZrcRestCleanup(controller, output);
    controller = nullptr;
    output = nullptr;
    if (pool != -1) zorpDestroy(pool, trSrcFile, __LINE__);
    pool = -1;
  }
  // Lets an error path tear down and return its code in one statement. Pointers into the pool, the
  // list or the specifications must not be used after it.
  int fail(int rc) {
    release();
    return rc;
  }
  // The restore controller and the server's file spaces of FROMNODE: 0, or the
  // command's result after the tear-down.
  int start(int state, bool backupSets) {
    ZorcGlobalCB_t& z = zorcCB;
    // The schedule-log flag set by DoFunc is handed on here. If the set-up fails, fail still
    // cleans up a controller or output that was already made.
    if (int r = RestoreInit(sess, sess, 1, &abortFlag, state, 0, z.stable, 1, IsQuietModeSet(), z.schedLog,
                            &controller, &output);
        r != 0) {
      report(r);
      return fail(r);
    }
    // Without a file-space table the command goes on, which is why the callers test z.stable
    // before each use of it.
    if (!z.stable) return 0;
    // The node and the backup-set type are set before ctGetTable, since the table is fetched for
    // them.
    ctTempSetFromNode(z.stable, z.fromNode);
    if (backupSets) z.stable->ctSetBackupSetDataType(1);
    if (int r = z.stable->ctGetTable(sess); r != 0) {
      report(r);
      // The actual code has been reported; the command itself ends with RC_SOME_FAILED.
      return fail(RC_SOME_FAILED);
    }
    return 0;
  }
  // Waits for the queued work: 4 when it failed or objects failed, else 0.
  int finish() {
    bool failed = false;
    controller->boolRequest(rC_SetAllQueued);
    int rc = controller->waitTillComplete();
    if (rc != 0) {
      // The error report uses src and last, so it comes before release, which frees the first and
      // destroys the pool holding the second.
      HandleRequestErrors(rc, src, last);
      failed = true;
    }
    // A wait that ends well can still hide single objects that failed, so the failure count is
    // looked at too. It is read before release takes the controller away.
    ZccTaskStatus* t = controller->getTaskObject();
    if (t && t->statusBlock && t->statusBlock->failedCount > 0) failed = true;
    release();
    return failed ? RC_SOME_FAILED : 0;
  }
};

// The shared fields of a request.
void fillCommon(RestoreSpec_t* r, func_t func) {
  // Copies the command's settings from the control block. It is called after initDefaultSpec so
  // that these values are the ones that stand. The confirm field is the reverse of the no-prompt
  // setting.
  ZorcGlobalCB_t& z = zorcCB;
  r->func = func;
  r->inactive = z.inactive;
  r->pitPresent = z.pitDateGiven;
  r->pitDate = z.pitDate;
  r->serverFsTable = z.stable;
  r->imageRestoreMode = 0;
  r->confirm = z.noPrompt ? 0 : 1;
}

// A scheduled command has nobody to answer, so it is not asked; the test flag and the no-prompt
// option have the same effect.
bool noQuestion() { return zorcCB.sched != nullptr || TEST_IMAGENOPROMPT.on || zorcCB.noPrompt; }

// Gives the operand from the typed list, which is used to build file specifications; shownOperand
// takes the other list for messages. A missing list or an index past the operand count gives an
// empty string, so callers need no test of their own.
const char* typedOperand(int i) {
  return zorcCB.operandsTyped && i < zorcCB.opCount ? textOr(zorcCB.operandsTyped[i]) : "";
}
const char* shownOperand(int i) { return zorcCB.operands && i < zorcCB.opCount ? textOr(zorcCB.operands[i]) : ""; }

// The query object of a PICK: 0 or the code (reported).
int openQuery(ImgCmd& c, bool restore) {
  ZorcGlobalCB_t& z = zorcCB;
  int rc = 0;
  // A backup set is named for a restore only; a deletion passes none.
  c.query = new_ImageObject(c.sess, &rc, 0, restore && z.backupSetName[0] ? z.backupSetName : nullptr, 0);
  if (!c.query) {
    report(rc);
    nlprintf(1168);
    return rc;
  }
  imageObject_t* q = c.query;
  q->queryType = 1;
  // Selects by state. A restore asks for 0xff when inactive images are wanted and for 1 otherwise.
  // A deletion maps its delete type: 0 to 1, 1 to 2, 2 to 0xff, and another value to 1.
  if (restore)
    q->objState = z.inactive ? 0xff : 1;
  else
    q->objState = z.delType == 0 ? 1 : z.delType == 1 ? 2 : z.delType == 2 ? 0xff : 1;
  if (z.pitDateGiven) q->pitDate = z.pitDate;
  q->tocGiven = z.tocGiven;
  if (restore && q->serverTable) q->tocSetToken = q->serverTable->ctGetTocSetToken();
  StrCopyCut(q->fromNode, sizeof q->fromNode, z.fromNode);
  StrCopyCut(q->fromOwner, sizeof q->fromOwner, textOr(c.sess->sessGetString(SESS_ATTR_FROM_OWNER)));
  // Opened last, after the fields above are filled in. On failure the query stays in c, with
  // queryOpen still false, and the caller's fail deletes it.
  rc = imgOpen(q);
  if (rc != 0) {
    report(rc);
    return rc;
  }
  c.queryOpen = true;
  return 0;
}

// A list call: 0 and 2 go on.
bool listOk(int rc) { return rc == 0 || rc == 2; }

int noImages(ImgCmd& c) {
  report(RC_NOTHING_MATCHED);
  // The code is also set in the global result, in addition to the one returned to the caller.
  GlobalRC::Instance()->set(1081);
  return c.fail(RC_NOTHING_MATCHED);
}

// Confirmation of one restore: true to go on.
bool confirmed(const char* shown, bool fileExists) {
  // Returning true here skips the question altogether. Otherwise only an answer of 1 goes on; a
  // refusal prints 1074 and leaves it to the caller whether further images follow.
  if (noQuestion()) return true;
  nlprintf(11021);
  nlprintf(fileExists ? 15548 : 11321, shown);
  if (PromptYN() == 1) return true;
  nlprintf(1074);
  return false;
}

// Lists the images, lets the user mark some, and queues one request for each file space chosen.
// Every path ends in fail or finish, so the caller must not use c afterwards.
int restorePick(ImgCmd& c) {
  ZorcGlobalCB_t& z = zorcCB;
  z.imageToFile = 0;
  if (int rc = openQuery(c, true)) return c.fail(rc);
  imageObject_t* q = c.query;
  int lrc = 0;
  if (z.opCount > 0) {
    c.src = psCreateImgRestSrcFileSpec(typedOperand(0), c.fsName);
    if (!c.src) {
      report(RC_NO_MEMORY);
      return c.fail(RC_NO_MEMORY);
    }
    // With one operand the source also serves as the destination, so the image goes back to where
    // it came from.
    const char* text = typedOperand(z.opCount >= 2 ? 1 : 0);
    c.dest = psCreateImgRestDestFileSpec(text, c.src, 0);
    if (!c.dest) {
      nlprintf(1082, text);
      return c.fail(RC_NO_MEMORY);
    }
    // The table lookup supplies the file space's id when the server knows the name; otherwise the
    // query keeps the id it had.
    _CorrSInfo* e = z.stable ? z.stable->ctFindItem(0, c.src->fs) : nullptr;
    if (e) q->tocFsId = z.stable->ctGetfsID(e);
    q->srcSpec = c.src;
    q->dstSpec = c.dest;
    lrc = imgMakeImageList(q, &c.list);
  } else {
    // Empty specifications are enough here: the file space is filled in for each listing below,
    // and again for each image picked.
    c.src = fmNewFileSpec("", "", "");
    c.dest = fmNewFileSpec("", "", "");
    if (!c.src || !c.dest) {
      report(RC_NO_MEMORY);
      return c.fail(RC_NO_MEMORY);
    }
    q->srcSpec = c.src;
    q->dstSpec = c.dest;
    // Without a table or with an empty one, a single listing is made with the file space left
    // blank.
    const uint32_t n = z.stable ? z.stable->ctGetNumEntries() : 0;
    if (n == 0) {
      lrc = imgMakeImageList(q, &c.list);
    } else {
      _CorrSInfo** index = z.stable->ctMakeIndexArray();
      if (!index) {
        nlprintf(1075, trSrcFile, static_cast<unsigned>(__LINE__));
        return c.fail(RC_NO_MEMORY);
      }
      // The listings are gathered in one list, since the same list pointer is passed in each turn.
      // The loop stops at the first failing call. The index array is this function's to free, the
      // table entries it points to are not.
      for (uint32_t i = 0; i < n && listOk(lrc); ++i) {
        q->tocFsId = z.stable->ctGetfsID(index[i]);
        fmSetFileSpace(c.src, z.stable->ctGetFilespaceName(index[i]));
        lrc = imgMakeImageList(q, &c.list);
      }
      zorFree(index, trSrcFile, __LINE__);
    }
  }
  if (!c.list || c.list->llGetNumItems(c.list) == 0) return noImages(c);
  if (!listOk(lrc)) {
    c.closeQuery();
    return c.finish();
  }
  int picked = pkImgPickHandler(c.list, 0);
  // Left without a choice: nothing is restored, and nothing failed.
  if (picked == kPickLeft || picked == 0 || picked == RC_INVALID_PARM) {
    c.closeQuery();
    return c.finish();
  }
  // The handler's count is taken again from the flags in the list, which are what the queueing
  // loop below goes by.
  int selected = 0;
  for (llNode_t* n = c.list->llGetNextItem(c.list, nullptr); n; n = c.list->llGetNextItem(c.list, n))
    if (static_cast<imgListData*>(c.list->llGetData(c.list, n))->selected) ++selected;
  // One destination cannot take several images: nothing is queued.
  if (z.opCount >= 2 && selected > 1) {
    c.closeQuery();
    return c.finish();
  }
  bool stop = false;
  for (llNode_t* n = c.list->llGetNextItem(c.list, nullptr); n && !stop; n = c.list->llGetNextItem(c.list, n)) {
    auto* e = static_cast<imgListData*>(c.list->llGetData(c.list, n));
    if (!e->selected) continue;
    // The request comes from the pool, so it needs no release of its own when the loop skips or
    // stops.
    RestoreSpec_t* r = new_RestoreSpec(c.pool);
    if (!r) {
      report(RC_NO_MEMORY);
      return c.fail(RC_NO_MEMORY);
    }
    fillCommon(r, func_ImageRestore);
    r->deleteFiles = z.deleteFiles;
    // Starts with this entry and may change to another one of the same file space below.
    piImgGetQueryRespOut* image = &e->resp;
    // Marks are cleared as entries are used up, so an image taken as the partner of an earlier one
    // is not queued a second time.
    e->selected = 0;
    // Looks ahead for a second marked image of the same file space. If entry 1 has state 1 and
    // entry 4 has state 2, both for the same file space, entry 1 is restored, entry 4 loses its
    // mark and one request results.
    for (llNode_t* m = c.list->llGetNextItem(c.list, n); m; m = c.list->llGetNextItem(c.list, m)) {
      auto* f = static_cast<imgListData*>(c.list->llGetData(c.list, m));
      if (!f->selected || std::strcmp(f->resp.fsName, e->resp.fsName) != 0) continue;
      // Two marked images of one file space in the same state leave no rule for choosing. Message
      // 1059 names the file space and the loop ends; requests queued before that are still carried
      // out.
      if (f->resp.state == e->resp.state) {
        nlprintf(1059, e->resp.fsName);
        stop = true;
        break;
      }
      image = f->resp.state == 1 ? &f->resp : &e->resp;
      f->selected = 0;
    }
    if (stop) break;
    q->selectedImage = *image;
    // The shared specifications are renamed for each image and then copied into the pool. A
    // destination given as second operand is kept as typed.
    fmSetFileSpace(c.src, image->fsName);
    if (z.opCount < 2) fmSetFileSpace(c.dest, image->fsName);
    // A refusal skips this image alone; the next marked one is still offered.
    if (!confirmed(z.opCount >= 2 ? shownOperand(1) : image->fsName, false)) continue;
    // The request outlives the list, which closeQuery frees before the wait, so the image data
    // must be a copy in the pool. The specifications are copied because the next turn renames the
    // originals.
    auto* copy = static_cast<piImgGetQueryRespOut*>(mpAlloc(c.pool, sizeof(piImgGetQueryRespOut)));
    fileSpec_t* s = fmMPCopyFileSpec(c.pool, c.src);
    fileSpec_t* d = fmMPCopyFileSpec(c.pool, c.dest);
    if (!copy || !s || !d) {
      report(RC_NO_MEMORY);
      return c.fail(RC_NO_MEMORY);
    }
    *copy = *image;
    initDefaultSpec(r, c.sess, s, d, func_ImageRestore, 1);
    fillCommon(r, func_ImageRestore);
    r->imageQueryResp = copy;
    r->incremental = z.incremental;
    r->deleteFiles = z.deleteFiles;
    r->verifyImage = z.verifyImage;
    // From a backup set, both incremental and deleteFiles are switched on, whatever the command
    // line said.
    if (z.backupSetName[0]) r->deleteFiles = r->incremental = 1;
    c.last = r;
    // When the controller takes no more requests the loop ends, and finish waits for those already
    // accepted.
    if (c.controller->addRequest(r, 1) != 0) break;
  }
  // The query and list are closed before the wait; the queued requests hold no pointers into them.
  c.closeQuery();
  return c.finish();
}

}  // namespace

// Shows the list as a pick window and writes the outcome back into each entry's selected flag.
// Returns the number marked, kPickLeft when the window was left, 0 for a null or empty list, or
// RC_NO_MEMORY. Callers tell these apart by value, since they share one int.
int pkImgPickHandler(LinkedList_t* list, int forDelete) {
  if (!list) return 0;
  const int count = static_cast<int>(list->llGetNumItems(list));
  if (count == 0) return 0;
  auto* entries = static_cast<pickTextEntry_t*>(zorCalloc(static_cast<size_t>(count), sizeof(pickTextEntry_t),
                                                           trSrcFile, __LINE__));
  if (!entries) {
    pkReportNoMemory();
    return RC_NO_MEMORY;
  }
  int i = 0;
  // One text line is built per entry, and the index i ties line and list entry together. The list
  // must keep its order and length until the second walk below.
  for (llNode_t* n = list->llGetNextItem(list, nullptr); n; n = list->llGetNextItem(list, n), ++i) {
    auto* e = static_cast<imgListData*>(list->llGetData(list, n));
    // The image's size, its second size ("-" for none), its backup date and state.
    Attrib attr{};
    // Sizes come in two halves. The cast must precede the shift, since shifting a 32-bit value by
    // 32 is undefined: high 1 and low 0 give 4294967296 bytes.
    attr.size = (static_cast<uint64_t>(e->resp.volumeSizeHi) << 32) | e->resp.volumeSizeLo;
    dateDsdateToNfdate(&e->resp.backupDate, &attr.insDate);
    const uint64_t second = (static_cast<uint64_t>(e->resp.imageSizeHi) << 32) | e->resp.imageSizeLo;
    char secondText[32] = "-", line[1400];
    if (second != 0) numFormatUint64ToMegKB(second, secondText, 11);
    pkFormatEntry(PICK_KIND_IMAGE, e->resp.state == 1, &attr, secondText, e->resp.fsName, "", "", line, sizeof line, 0,
                  nullptr);
    entries[i].text = StrDup(line);
    if (!entries[i].text) {
      // The whole count is passed although later lines have no text yet: the array was allocated
      // zeroed, so their pointers are null.
      DeletePickArray(entries, count);
      pkReportNoMemory();
      return RC_NO_MEMORY;
    }
  }
  pickHeaders_t headers{};
  std::snprintf(headers.title, sizeof headers.title, "%s", clcMsgText(forDelete ? 11462 : 1160).c_str());
  std::snprintf(headers.column, sizeof headers.column, "%s", clcMsgText(1161).c_str());
  int rc = ProcessPick(entries, count, &headers, SCROLL_PICK, 0);
  const bool left = rc != PICK_OK;
  int selected = 0;
  i = 0;
  for (llNode_t* n = list->llGetNextItem(list, nullptr); n; n = list->llGetNextItem(list, n), ++i) {
    auto* e = static_cast<imgListData*>(list->llGetData(list, n));
    // The flag is written for every entry, so marks from an earlier pick do not survive, and
    // leaving the window clears them all.
    e->selected = rc == PICK_OK && entries[i].selected ? 1 : 0;
    selected += static_cast<int>(e->selected);
  }
  // The marks have been copied into the list by now, so the lines can go.
  DeletePickArray(entries, count);
  return left ? kPickLeft : selected;
}

namespace {

// Under the test flag IMGVIRTUALFSNAME, a VIRTUALFSNAME that is not empty names the
// source's virtual file space, under the virtual path "TESTNODE".
void testVirtualFsName(fileSpec_t* f) {
  // Without the test flag, or with an empty name, the specification is left as it was.
  if (!TEST_IMGVIRTUALFSNAME.on || !zorcCB.snapRoot[0]) return;
  fmSetVirtualFSName(f, zorcCB.snapRoot);
  fmSetVirtualHLName(f, "TESTNODE");
}

}  // namespace

// Restores one image named by operand, or hands over to restorePick. The checks run from cheap to
// costly, and each refusal goes through fail, which undoes whatever has been set up so far.
int ZrcImageRestore(Sess_o* sess) {
  int rc = 0;
  ZorcGlobalCB_t& z = zorcCB;
  clientOptions* o = sess ? sess->sessGetOptions() : nullptr;
  if (o && o->verbosity != 0) nlprintf(11389);
  ImgCmd c;
  c.sess = sess;
  c.pool = zorpCreate(1, trSrcFile, __LINE__);
  if (c.pool == -1) {
    report(RC_NO_MEMORY);
    return rc = RC_NO_MEMORY;
  }
  // The session is opened before start because the file-space table is read through it.
  if (int r = SessionOpen(sess, z.fromNode, z.fromOwner); r != 0) {
    report(r);
    return rc = c.fail(-1);
  }
  if (int r = c.start(kStateImageRestore, true); r != 0) return rc = r;
  if (z.pick) return rc = restorePick(c);
  if (z.opCount == 0) {
    nlprintf(1079);
    return rc = c.fail(-1);
  }
  const char* ownNode = textOr(sess->sessGetString(SESS_ATTR_NODENAME));
  // With a single operand the image would go back to its own location. For another node's image
  // that is refused, so a destination must be given; the comparison ignores case.
  if (z.opCount == 1 && !empty(z.fromNode) && strcasecmp(z.fromNode, ownNode) != 0) {
    nlprintf(1906);
    return rc = c.fail(-1);
  }
  operSrvTable_t table{};
  // The lookup table is passed to the parser only when there is a file-space table; otherwise the
  // parser gets null.
  if (z.stable) table = ctOperTable(z.stable);
  fileSpec_t* parsed = parseRestOperand(typedOperand(0), textOr(sess->sessGetString(SESS_ATTR_FROM_NODE)), c.fsName,
                                        z.stable ? &table : nullptr, sess, -1, 1, nullptr);
  if (!parsed) {
    nlprintf(1049, typedOperand(0));
    return rc = c.fail(-1);
  }
  // The source is built from the parsed file space and not from the operand as typed. It must be
  // made before parsed is deleted, because it reads a string inside it.
  c.src = psCreateImgRestSrcFileSpec(textOr(parsed->fs), c.fsName);
  TRACE_VA(TR_IMAGE, trSrcFile, __LINE__, "ZrcImageRestore: source file space '%s'\n", textOr(parsed->fs));
  fmDeleteFileSpec(parsed);
  if (!c.src) {
    report(RC_NO_MEMORY);
    return rc = c.fail(RC_NO_MEMORY);
  }
  if (empty(c.src->fs)) {
    nlprintf(1302, typedOperand(0), "", "");
    return rc = c.fail(-1);
  }
  testVirtualFsName(c.src);
  const char* destText = typedOperand(z.opCount >= 2 ? 1 : 0);
  c.dest = psCreateImgRestDestFileSpec(destText, c.src, z.imageToFile);
  // A destination that cannot be built is an error only if the user typed one. With one operand
  // the request goes on with a null destination, which the steps below allow for.
  if (!c.dest && z.opCount >= 2) {
    nlprintf(1082, destText);
    return rc = c.fail(-1);
  }
  bool destExists = false;
  if (z.imageToFile == 1 && c.dest) {
    // A restore into a file looks at the target first: a directory is refused, and an existing
    // file leads to a question further down.
    Attrib a{};
    const bool isDir = fioGetAttrib(c.dest, &a, 1) == 0 && (a.type & ATTR_KIND_MASK) == ATTR_KIND_DIR;
    destExists = fioCheckFileAccess(c.dest, 0) == 0;
    // The last name part must have at least two characters: "/" alone is refused, while "/a"
    // passes.
    if (!c.dest->ll || std::strlen(c.dest->ll) < 2 || isDir) {
      nlfprintf(stderr, 1049, destText);
      return rc = c.fail(-1);
    }
  }
  RestoreSpec_t* r = new_RestoreSpec(c.pool);
  fileSpec_t* s = fmMPCopyFileSpec(c.pool, c.src);
  fileSpec_t* d = c.dest ? fmMPCopyFileSpec(c.pool, c.dest) : nullptr;
  // A null d is a failure only when there was a destination to copy; otherwise it is the expected
  // value.
  if (!r || !s || (c.dest && !d)) {
    report(RC_NO_MEMORY);
    return rc = c.fail(RC_NO_MEMORY);
  }
  initDefaultSpec(r, sess, s, d, func_ImageRestore, 1);
  fillCommon(r, func_ImageRestore);
  // A backup set switches on both deleteFiles and incremental, as in the pick.
  r->deleteFiles = z.deleteFiles || z.backupSetName[0] ? 1 : 0;
  r->incremental = z.incremental || z.backupSetName[0] ? 1 : 0;
  r->imageToFile = z.imageToFile;
  r->verifyImage = z.verifyImage;
  if (z.backupSetName[0]) setObjectSetName(r, z.backupSetName);
  c.last = r;
  const char* shown = shownOperand(z.opCount >= 2 ? 1 : 0);
  // Into a file: asked only when the file is there already.
  const bool intoFile = z.imageToFile == 1 && c.dest;
  // A new file is written without a question. An existing file, or a restore to a volume, needs
  // consent; a refusal goes through finish with nothing queued, so it is not reported as a
  // failure.
  if ((!intoFile || destExists) && !confirmed(shown, intoFile)) return rc = c.finish();
  c.controller->addRequest(r, 1);
  return rc = c.finish();
}

// Checks the session, the fail-over state, the server and the operands before the pool and
// controller exist, so those refusals can return directly. After start, errors go through fail.
// Both the named and the picked form then meet at the closing request and the wait.
int ZrcDeleteImage(Sess_o* sess) {
  int rc = 0;
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering ZrcDeleteImage()\n");
  ZorcGlobalCB_t& z = zorcCB;
  if (int r = SessionOpen(sess, z.fromNode, z.fromOwner); r != 0) {
    report(r);
    return rc = -1;
  }
  if (cmdSupportsFailOver(z.cmd)) {
    nlfprintf(stderr, 2113, textOr(getCmdName()));
    report(-1);
    return rc = -1;
  }
  if (sess->sessTestFuncMap(SESS_FUNC_RETENTION_PROT)) {
    nlfprintf(stderr, 1448, textOr(getCmdName()));  // its name: the line may hold a password
    return rc = RC_REFUSED_FORM;
  }
  // The session's backup-delete attribute is consulted before any work: with the value 2, nothing
  // is queued and the command ends with -1.
  if (sess->sessGetUint8(SESS_ATTR_BACK_DEL) == 2) {
    nlprintf(1519);
    return rc = -1;
  }
  clientOptions* o = sess->sessGetOptions();
  if (o && o->verbosity != 0) nlprintf(11461);
  if (z.opCount == 0) {
    nlprintf(1079);
    return rc = -1;
  }
  ImgCmd c;
  c.sess = sess;
  c.pool = zorpCreate(1, trSrcFile, __LINE__);
  if (c.pool == -1) {
    report(RC_NO_MEMORY);
    return rc = RC_NO_MEMORY;
  }
  if (int r = c.start(kStateImageDelete, false); r != 0) return rc = r;
  const char* ownNode = textOr(sess->sessGetString(SESS_ATTR_NODENAME));
  if (!z.pick) {
    // The same rule as for a restore: a single operand cannot stand for an image of another node.
    if (z.opCount == 1 && !empty(z.fromNode) && strcasecmp(z.fromNode, ownNode) != 0) {
      nlprintf(1906);
      return rc = c.fail(-1);
    }
    c.src = psCreateImgRestSrcFileSpec(typedOperand(0), c.fsName);
    if (!c.src) {
      report(RC_NO_MEMORY);
      return rc = c.fail(RC_NO_MEMORY);
    }
    testVirtualFsName(c.src);
    RestoreSpec_t* r = new_RestoreSpec(c.pool);
    // The copy is made only if the request itself could be allocated, so one test below covers
    // both.
    fileSpec_t* s = r ? fmMPCopyFileSpec(c.pool, c.src) : nullptr;
    if (!r || !s) {
      report(RC_NO_MEMORY);
      return rc = c.fail(RC_NO_MEMORY);
    }
    initDefaultSpec(r, sess, s, nullptr, func_ImageDelete, 1);
    InitRestSpec(r, c.fsName);
    // Called last of the three set-up steps, so the command's own settings stand over the
    // defaults.
    fillCommon(r, func_ImageDelete);
    r->delType = z.delType;
    c.last = r;
    c.controller->addRequest(r, 0);
  } else {
    z.imageToFile = 0;
    if (int r = openQuery(c, false)) return rc = c.fail(r);
    c.src = psCreateImgRestSrcFileSpec(typedOperand(0), c.fsName);
    if (!c.src) {
      report(RC_NO_MEMORY);
      return rc = c.fail(RC_NO_MEMORY);
    }
    c.query->srcSpec = c.src;
    // The list is filtered by date before its length is tested. Images that all lie outside the
    // range therefore end as nothing matched, with no pick window.
    int lrc = imgMakeImageList(c.query, &c.list);
    if (c.list) {
      for (llNode_t* n = c.list->llGetNextItem(c.list, nullptr); n;) {
        // The successor is fetched first, because deleting the entry would leave n invalid.
        llNode_t* next = c.list->llGetNextItem(c.list, n);
        auto* e = static_cast<imgListData*>(c.list->llGetData(c.list, n));
        nfDate when{};
        dateDsdateToNfdate(&e->resp.backupDate, &when);
        // Both limits are inclusive: an image dated exactly at the from-date or the to-date
        // compares as 0 and stays. A limit that was not given excludes nothing.
        if ((z.fromDateGiven && dateCmp(&when, &z.fromDate) < 0) || (z.toDateGiven && dateCmp(&when, &z.toDate) > 0))
          c.list->llDeleteItem(c.list, n);
        n = next;
      }
    }
    if (!c.list || c.list->llGetNumItems(c.list) == 0) return rc = noImages(c);
    // A listing that failed is treated as no choice, so nothing is deleted on the strength of an
    // incomplete list.
    const int picked = listOk(lrc) ? pkImgPickHandler(c.list, 1) : 0;
    if (picked > 0) {
      for (llNode_t* n = c.list->llGetNextItem(c.list, nullptr); n; n = c.list->llGetNextItem(c.list, n)) {
        auto* e = static_cast<imgListData*>(c.list->llGetData(c.list, n));
        if (!e->selected) continue;
        RestoreSpec_t* r = new_RestoreSpec(c.pool);
        auto* copy = static_cast<piImgGetQueryRespOut*>(mpAlloc(c.pool, sizeof(piImgGetQueryRespOut)));
        // The shared source takes the file space of this image before it is copied; the copy in
        // the pool keeps that name when the next turn changes it.
        fmSetFileSpace(c.src, e->resp.fsName);
        fileSpec_t* s = fmMPCopyFileSpec(c.pool, c.src);
        if (!r || !copy || !s) {
          report(RC_NO_MEMORY);
          return rc = c.fail(RC_NO_MEMORY);
        }
        *copy = e->resp;
        c.query->selectedImage = e->resp;
        initDefaultSpec(r, sess, s, nullptr, func_ImageDelete, 1);
        fillCommon(r, func_ImageDelete);
        r->delType = z.delType;
        r->imageQueryResp = copy;
        r->incremental = z.incremental;
        r->verifyImage = 0;
        c.last = r;
        // After a request that is not accepted no more are added; those already queued are still
        // waited for.
        if (c.controller->addRequest(r, 0) != 0) break;
      }
    }
    c.closeQuery();
  }
  // Deletions are added with a second argument of 0, and this call without a request follows once
  // with 1, even if the pick queued none.
  c.controller->addRequest(nullptr, 1);
  // A pick left without a choice deletes nothing and ends with the wait's result.
  return rc = c.finish();
}

namespace {

// The query operation of one image's table of contents.
constexpr int32_t kTocQuery = 3;

// Counts from 0 and gives null past the end, which pickTocImage's callers treat like a quit.
imgListData* imageAt(LinkedList_t* list, uint32_t i) {
  llNode_t* n = list->llGetItemAt(list, i);
  return n ? static_cast<imgListData*>(list->llGetData(list, n)) : nullptr;
}

// Keeps the images of list that carry a table of contents.
void keepImagesWithToc(LinkedList_t* list) {
  // Deletes while walking, so the next entry is fetched before the current one may go. An entry
  // without data is dropped as well, which lets later code use the data without a test.
  for (llNode_t* n = list->llGetNextItem(list, nullptr); n;) {
    llNode_t* next = list->llGetNextItem(list, n);
    const auto* e = static_cast<imgListData*>(list->llGetData(list, n));
    if (!e || e->resp.hasToc != 1) list->llDeleteItem(list, n);
    n = next;
  }
}

// The image whose table of contents is listed, picked from list: null when the user
// quit (1170 printed).
const imgListData* pickTocImage(const imageObject_t* q, LinkedList_t* list) {
  const int count = static_cast<int>(list->llGetNumItems(list));
  for (;;) {
    // The list is printed again before each question, so the numbers on screen match the entries
    // being counted.
    ZrcPrintImageList(q->serverTable, list);
    nlprintf(11006);
    fflush(stdout);
    const int answer = CheckResp(11006, nullptr);
    // Input that has ended answers nothing ever again: the pick ends as a quit would,
    // instead of asking for ever.
    if (answer == 1 || (answer == 0 && clUtInputEnded())) {
      nlprintf(1170);
      return nullptr;
    }
    // A number comes back negated.
    if (answer < 0 && -answer <= count) return imageAt(list, static_cast<uint32_t>(-answer - 1));
    nlprintf(1074);
  }
}

// The objects of a table-of-contents answer as the table's entries (size, date, class
// and full name), or null without memory.
LinkedList_t* tocEntriesOf(LinkedList_t* answer) {
  // The new list frees its entries through its destructor, so deleting it is enough for the
  // caller. The answer list is left untouched.
  LinkedList_t* out = new_LinkedList(StandardFreeDestructor, 0);
  if (!out) return nullptr;
  for (llNode_t* n = answer->llGetNextItem(answer, nullptr); n; n = answer->llGetNextItem(answer, n)) {
    const auto* e = static_cast<imgListData*>(answer->llGetData(answer, n));
    auto* t = static_cast<piImgTocEntry_t*>(zorMalloc(sizeof(piImgTocEntry_t), trSrcFile, __LINE__));
    // The list owns the entry from the moment of insertion. An entry that could not be inserted is
    // freed here by hand, and the list frees those before it.
    if (!t || !out->llInsertAtBottom(out, t)) {
      if (t) zorFree(t, trSrcFile, __LINE__);
      delete_LinkedList(out);
      return nullptr;
    }
    *t = piImgTocEntry_t{};
    const piImgGetQueryRespOut& r = e->resp;
    t->size = (static_cast<uint64_t>(r.imageSizeHi) << 32) | r.imageSizeLo;
    t->date = r.backupDate;
    imgCopyText(t->mgmtClass, r.mgmtClass);
    size_t used = 0;
    for (const char* part : {r.fsName, r.hlName, r.llName}) {
      // Each part is limited to the room left, with one byte kept for the terminator. If the name
      // holds 10 bytes and 7 are used, at most 2 more are copied; a name that is too long is cut
      // and not refused.
      const size_t n = strnlen(part, sizeof t->name - 1 - used);
      std::memcpy(t->name + used, part, n);
      used += n;
    }
    t->name[used] = '\0';
  }
  return out;
}

}  // namespace

// Lists the contents of one image from the caller's list. The list is thinned to images with a
// table of contents, and the query is reused with another type, so neither is in its former state
// afterwards. Returns 1 when the user quits the pick, which callers see as the command's result.
int ZrcQueryImageToc(imageObject_t* q, LinkedList_t* list, int noOperand) {
  keepImagesWithToc(list);
  if (list->llGetNumItems(list) == 0) {
    report(RC_NOTHING_MATCHED);
    return RC_NOTHING_MATCHED;
  }
  const imgListData* chosen =
      noOperand || list->llGetNumItems(list) > 1 ? pickTocImage(q, list) : imageAt(list, 0);
  if (!chosen) return 1;
  q->queryType = kTocQuery;
  // The image data is copied into the query; chosen itself points into the caller's list, which
  // must stay in place until the listing is done.
  q->selectedImage = chosen->resp;
  // The query names the chosen image's file space, whichever was listed last.
  if (q->srcSpec && fmSetFileSpace(q->srcSpec, chosen->resp.fsName) != 0) {
    report(RC_NO_MEMORY);
    return RC_NO_MEMORY;
  }
  LinkedList_t* answer = nullptr;
  int rc = imgMakeImageList(q, &answer);
  // A listing that worked but holds no entries prints 1169 and becomes nothing matched, which is a
  // different case from a listing that failed.
  if (listOk(rc) && answer && answer->llGetNumItems(answer) == 0) {
    nlprintf(1169);
    rc = RC_NOTHING_MATCHED;
  } else if (listOk(rc) && answer) {
    if (LinkedList_t* entries = tocEntriesOf(answer)) {
      ZrcPrintImageToc(entries);
      delete_LinkedList(entries);
      rc = 0;
    } else {
      rc = RC_NO_MEMORY;
      report(rc);
    }
  } else {
    report(rc);
  }
  // The answer is a list of its own and is freed here on success and failure alike; the caller's
  // list remains the caller's.
  if (answer) delete_LinkedList(answer);
  return rc;
}

// Checks the plug-in, the session and the server's abilities, gathers the images of one or of
// several file spaces into one list, and prints either that list or one image's table of contents.
// Once the source specification exists, the exits go through done, which frees it and the query.
int QueryImage() {
  ZorcGlobalCB_t& z = zorcCB;
  Sess_o* sess = z.sess;
  if (!IsPluginAvailable(PI_TYPE_IMAGE)) {
    nlfprintf(stderr, 1168);
    return -1;
  }
  sess->sessSetString(SESS_ATTR_FROM_NODE, z.fromNode);
  if (z.fromOwner[0]) sess->sessSetString(SESS_ATTR_FROM_OWNER, z.fromOwner);
  int rc = CheckSession(sess, SESS_LOAD_POLICY);
  if (rc != 0) {
    report(rc);
    return rc;
  }
  // A point in time needs support on the server. The query is refused here, since an answer that
  // ignored the date would show the wrong images.
  if (z.pitDateGiven && !sess->sessTestFuncMap(SESS_FUNC_POINT_IN_TIME)) {
    nlfprintf(stderr, 1093);
    return -1;
  }
  osSystemInfo_t* si = dsGetSystemInfo();
  if (si && si->imageFlag && !sess->sessTestFuncMap(SESS_FUNC_MULTI_SESSION)) {
    report(RC_NO_CAPABILITY);
    return -1;
  }
  const uint32_t token = z.stable ? z.stable->ctGetTocSetToken() : 0;
  imageObject_t* q = new_ImageObject(sess, &rc, 0, z.backupSetName[0] ? z.backupSetName : nullptr, token);
  if (!q) {
    report(rc);
    return rc;
  }
  fileSpec_t* src = fmNewFileSpec("", "", "");
  if (!src) {
    nlprintf(1075, trSrcFile, __LINE__);
    delete_ImageObject(q);
    return RC_NO_MEMORY;
  }
  q->queryType = 1;
  q->tocSetToken = token;
  q->objState = z.inactive == 1 ? 0xff : 1;
  // Without a given date the limit is set to the infinite future, so no image is left out for
  // being too recent.
  if (z.pitDateGiven) q->pitDate = z.pitDate;
  else dateSetPlusInfinite(&q->pitDate);
  StrCopyCut(q->fromNode, sizeof q->fromNode, z.fromNode);
  // Kept as a function because it is applied twice: to the empty source here and to the one built
  // from the operand later.
  auto virtualName = [&](fileSpec_t* f) {
    if (TEST_IMGVIRTUALFSNAME.on && z.vfsNameGiven && f) {
      fmSetVirtualFSName(f, z.snapRoot);
      fmSetVirtualHLName(f, "TESTNODE");
    }
  };
  virtualName(src);
  q->srcSpec = src;
  // It captures src by reference, so it frees the specification held at the time of the call,
  // including the one that replaces the first in the operand branch.
  auto done = [&](int result) {
    fmDeleteFileSpec(src);
    delete_ImageObject(q);
    return result;
  };
  LinkedList_t* list = nullptr;
  if (z.opCount == 0) {
    // No operand: the images of every file space the server holds for the node.
    _CorrSInfo* first = q->serverTable ? q->serverTable->ctGetNextItem(nullptr) : nullptr;
    if (!first) {
      report(RC_NOTHING_MATCHED);
      return done(RC_NOTHING_MATCHED);
    }
    // The query is opened after the table has shown at least one file space, so the earlier return
    // has nothing to close.
    if ((rc = imgOpen(q)) != 0) {
      report(rc);
      return done(rc);
    }
    for (_CorrSInfo* e = first; e; e = q->serverTable->ctGetNextItem(e)) {
      // A table entry without a name, or one whose name cannot be set, is passed over and the rest
      // are still listed.
      if (!e->fsName || fmSetFileSpace(src, e->fsName) != 0) continue;
      fmSetfsID(src, e->fsID);
      // The results add up in one list. A failure is reported for its file space alone and does
      // not stop the walk; rc is then set to 0, so the gathered images are still printed.
      const int one = imgMakeImageList(q, &list);
      if (!listOk(one)) report(one);
    }
    rc = 0;
  } else {
    const char* operand = typedOperand(0);
    // Wildcards are refused before the query is opened, since the operand must name a single file
    // space.
    if (clmAnyWildCards(operand)) {
      nlfprintf(stderr, 1081, operand);
      return done(-1);
    }
    if ((rc = imgOpen(q)) != 0) {
      report(rc);
      return done(rc);
    }
    fileSpec_t* spec = psCreateImgRestSrcFileSpec(operand, nullptr);
    if (!spec) {
      nlprintf(1075, trSrcFile, __LINE__);
      imgClose(q);
      return done(RC_NO_MEMORY);
    }
    // The new specification exists before the old one is freed, so the failure path above still
    // had a valid src to release. The query's pointer must be moved along, or it would refer to
    // freed memory.
    fmDeleteFileSpec(src);
    src = spec;
    virtualName(src);
    q->srcSpec = src;
    if (q->serverTable) {
      _CorrSInfo* e = q->serverTable->ctFindItem(0, src->fs ? src->fs : "");
      // With a table at hand the id is set as well as the name; an operand the table does not know
      // is still queried, by name.
      if (e) fmSetfsID(src, e->fsID);
    }
    rc = imgMakeImageList(q, &list);
    if (!listOk(rc)) report(rc);
  }
  // An open query that found nothing ends as nothing matched; a failed listing has been reported
  // already and keeps its code.
  if (listOk(rc)) {
    if (!list || list->llGetNumItems(list) == 0) {
      report(RC_NOTHING_MATCHED);
      rc = RC_NOTHING_MATCHED;
    } else if (z.tocGiven && z.tocValue != 0) {
      // The last argument tells whether the pick must be shown: 1 without an operand, 0 when the
      // user named the file space.
      rc = ZrcQueryImageToc(q, list, z.opCount == 0 ? 1 : 0);
    } else {
      ZrcPrintImageList(q->serverTable, list);
      rc = 0;
    }
  }
  // The list goes first, then the query is closed, and done deletes it together with the source
  // specification.
  if (list) delete_LinkedList(list);
  imgClose(q);
  return done(rc);
}
