// BACKUP ENUMLIST: a two-level group built by hand on the console.  The dialogue names a
// parent and a child group leader, then any number of directory and file-name patterns;
// the patterns go to the server as one object-enumeration request under the child
// leader, and the parent leader is closed once the request is done.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "client/clc/clbstat.h"
#include "client/clc/clcglob.h"
#include "client/clc/zrcback.h"
#include "client/clc/zrcaccess.h"
#include "client/clc/zrcdel.h"
#include "client/clc/zrcnas.h"
#include "client/clc/zrcprev.h"
#include "client/clc/zrcqdedup.h"
#include "client/clc/zrcqfs.h"
#include "client/clc/zrcqgrp.h"
#include "client/clc/zrcqopt.h"
#include "client/clc/zrcrest.h"
#include "client/clc/zrcshow.h"
#include "common/opt/con/clerror.h"
#include "common/ut/date.h"
#include "client/clc/zrcqvm.h"
#include "common/ba/engine/bacontrl.h"
#include "common/ba/group/bagroup.h"
#include "common/ba/rec/baspec.h"
#include "common/ba/snap/objenum.h"
#include "common/com/sess.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fs/corrctable.h"
#include "common/fs/corrstable.h"
#include "common/fs/fsprep.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clreport.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/unx/fs/psrest.h"
#include "common/thrd/anchor.h"
#include "common/ut/llist.h"
#include "common/ut/pkprint.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr int kAnswerBytes = 1024;        // one console answer, its newline included
constexpr uint8_t kLeaderMode = 20;       // temporary group leaders of an enumerated list
constexpr int kFuncEnumList = 42;
enum : unsigned { kMsgReport = 5250, kMsgInputEnded = 1611 };
enum : int { kSessStrNode = 5 };

// Message 5250 for a failed step, into the error log (and the trace, with traced).  It
// goes to the console too: the program's exit follows the messages it showed, and a
// command stopped by a failed step would otherwise end as a success.
void report(const char* description, int rc, unsigned line, bool traced = false) {
  char* text = nullptr;
  nlMessage(&text, kMsgReport, "ZrcBackupEnumList", description, rc, trSrcFile, line);
  if (text) {
    LogMsg(text);
    if (traced) TRACE_VA(TR_VSS, trSrcFile, line, "%s", text);
    ZORFREE(text);
  }
  nlprintf(kMsgReport, "ZrcBackupEnumList", description, rc, trSrcFile, line);
}

// One answer: prompt, read a line of at most kAnswerBytes - 1 bytes (the rest of a longer
// one is the next answer), drop the newline.  0, or the code of an input that ended (the
// message says which prompt): without it the entry loop would never read its "0" and
// would ask for ever.
int ask(const char* prompt, std::string* answer) {
  pkPrintf(0, "%s", prompt);
  char line[kAnswerBytes];
  if (!pkFgets(line, sizeof line, stdin)) {
    pkPrintf(0, "\n");
    nlprintf(kMsgInputEnded, prompt);
    return RC_INVALID_PARM;
  }
  size_t n = strlen(line);
  if (n > 0 && line[n - 1] == '\n') line[--n] = '\0';
  *answer = line;
  return 0;
}

// Everything the command made, released on every way out.
struct EnumCmd {
  Sess_o* sess = nullptr;
  ZccBackupController* ctl = nullptr;
  ZclBStatusOutput* out = nullptr;
  corrCTable_t* ct = nullptr;
  corrSTable_t* st = nullptr;
  fileSpec_t* parent = nullptr;
  fileSpec_t* child = nullptr;
  LinkedList_t* outer = nullptr;   // of baEnumGroupRecord
  LinkedList_t* inner = nullptr;   // until it is put into the record
  int32_t finished = 0;
  bool cleaned = false;

  ~EnumCmd() {
    if (!cleaned) zrcBackCleanup(ctl, out, -1, ct, st);
    if (inner) delete_LinkedList(inner);
    if (outer) delete_LinkedList(outer);
    if (parent) fmDeleteFileSpec(parent);
    if (child) fmDeleteFileSpec(child);
  }
};

// A leader's file name record in the virtual file space.
fileSpec_t* leaderSpec(const char* vfs, const std::string& hl, const std::string& ll) {
  fileSpec_t* f = fmNewFileSpec(vfs, hl.c_str(), ll.c_str());
  if (!f) return nullptr;
  f->fsCsType = 1;
  if (fmSetVirtualFSName(f, vfs) != 0) {
    fmDeleteFileSpec(f);
    return nullptr;
  }
  return f;
}

// The file-space id of the server table's entry for vfs, when it has one.
void takeFsId(fileSpec_t* f, const char* vfs, corrSTable_t* st) {
  if (_CorrSInfo* e = st->ctFindItem(0, vfs)) fmSetfsID(f, st->ctGetfsID(e));
}

// The file list entries, until "0", appended to inner; empty is released on a failure.
int readEntries(LinkedList_t* inner, fileSpec_t* empty) {
  int rc = 0;
  std::string path;
  if ((rc = ask("Enter path name for file list entry [0 to quit]: ", &path)) != 0) {
    fmDeleteFileSpec(empty);
    return rc;
  }
  while (path != "0") {
    auto* e = static_cast<objEnumFile_t*>(ZORCALLOC(1, sizeof(objEnumFile_t)));
    if (e) e->path = StrDup(path.c_str());
    if (!e || !e->path) {
      if (e) objEnumDeleteFileEntry(e);
      fmDeleteFileSpec(empty);
      report("No memory to allocate file enumeration", RC_NO_MEMORY, __LINE__);
      return rc = RC_NO_MEMORY;
    }
    std::string pattern, recursive;
    if ((rc = ask("Enter file name specification                  : ", &pattern)) != 0 ||
        (rc = ask("Recursive Y or N                               : ", &recursive)) != 0) {
      objEnumDeleteFileEntry(e);
      fmDeleteFileSpec(empty);
      return rc;
    }
    e->fileSpec = StrDup(pattern.c_str());
    if (!e->fileSpec || !inner->llInsertAtBottom(inner, e)) {
      objEnumDeleteFileEntry(e);
      fmDeleteFileSpec(empty);
      report("No memory to allocate file enumeration", RC_NO_MEMORY, __LINE__);
      return rc = RC_NO_MEMORY;
    }
    e->recursive = !recursive.empty() && (recursive[0] == 'Y' || recursive[0] == 'y') ? 1 : 0;
    e->attribute = 1;
    if ((rc = ask("Enter path name for file list entry [0 to quit]: ", &path)) != 0) {
      fmDeleteFileSpec(empty);
      return rc;
    }
  }
  return rc;
}

}  // namespace

int ZrcBackupEnumList(Sess_o* sess) {
  int rc = 0;
  TREnterExit scope(trSrcFile, __LINE__, "ZrcBackupEnumList", &rc);
  // 1. The two groups.
  std::string parentHl, parentLl, childHl, childLl;
  if ((rc = ask("Enter hl for parent group (with starting delim): ", &parentHl)) != 0 ||
      (rc = ask("Enter ll for parent group (no starting delim)  : ", &parentLl)) != 0 ||
      (rc = ask("Enter hl for child group (with starting delim) : ", &childHl)) != 0 ||
      (rc = ask("Enter ll for child group (no starting delim)   : ", &childLl)) != 0)
    return rc;
  // 2. The virtual file space.
  const char* vfs = zorcCB.snapRoot[0] ? zorcCB.snapRoot : "VIRTUALFSNAME";
  // 3. The controller, its output and the tables.
  EnumCmd c;
  c.sess = sess;
  auto noMemory = [&]() {
    ProcessError2(RC_NO_MEMORY, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return rc = RC_NO_MEMORY;
  };
  c.ctl = new (std::nothrow) ZccBackupController;
  if (!c.ctl) return noMemory();
  Thread_o* mgr = GAnchorP ? static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR)) : nullptr;
  const clientOptions* opts = sess ? sess->sessGetOptions() : nullptr;
  uint32_t flags = BAC_OWN_CONSUMER_SESSIONS;
  if (opts && opts->collocateByFileSpec) flags |= BAC_COLLOCATE;
  rc = c.ctl->bacInit(mgr, &c.finished, sess, sess, flags, opts ? opts->resourceUtilization : 0, kFuncEnumList, 0);
  if (rc != 0) {
    ProcessError2(rc, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return rc;
  }
  c.out = new (std::nothrow) ZclBStatusOutput;
  if (!c.out) return noMemory();
  c.ctl->bacSetOutputObject(c.out, 1, IsQuietModeSet(), zorcCB.schedLog);
  c.ct = new_CorrCTable();
  c.st = new_CorrSTable(sess->sessGetString(kSessStrNode), nullptr, 0, 0, nullptr, 0);
  if (!c.ct || !c.st) return noMemory();
  if ((rc = c.ct->ctGetTable(1, nullptr, nullptr, nullptr)) != 0) {
    ProcessError2(rc, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return rc;
  }
  // 4.-5. The parent: its file space known to the server.
  c.parent = leaderSpec(vfs, parentHl, parentLl);
  if (!c.parent) {
    report("No memory to allocate file spec", RC_NO_MEMORY, __LINE__);
    return rc = RC_NO_MEMORY;
  }
  if ((rc = c.st->ctGetTable(sess)) != 0) {
    TRACE_VA(TR_VSS, trSrcFile, __LINE__, "%s(): can't obtain server corrtab rc=%d.\n", "ZrcBackupEnumList", rc);
    report("can't obtain server corrtab", rc, __LINE__, true);
    return rc;
  }
  takeFsId(c.parent, vfs, c.st);
  if (c.parent->fsID == 0) {
    const char* fsName = nullptr;
    if ((rc = fsPrepareFilespace(sess, c.ct, c.st, c.parent, &fsName, nullptr)) != 0) {
      char text[1400];
      snprintf(text, sizeof text, "fsPrepareFilespace() returned '%d' for filespace '%s'", rc, vfs);
      report(text, rc, __LINE__);
      return rc;
    }
  }
  Attrib attr{};
  fioGetObjectAttrib(c.parent, &attr);  // not available here; the classes are set below
  attr.mcNum = 1;
  attr.cgNum = 1;
  // 6. The parent leader.
  uint64_t parentId = 0, childId = 0;
  if ((rc = baCreateGroupLeader(sess, c.parent, &attr, 0, &parentId, kLeaderMode)) != 0) {
    char text[96];
    snprintf(text, sizeof text, "baCreateGroupLeader() for parent returned rc=%d", rc);
    report(text, rc, __LINE__);
    return rc;
  }
  // 7. The child leader below it.
  c.child = leaderSpec(vfs, childHl, childLl);
  if (!c.child) {
    report("No memory to allocate file spec", RC_NO_MEMORY, __LINE__);
    return rc = RC_NO_MEMORY;
  }
  takeFsId(c.child, vfs, c.st);
  if ((rc = baCreateGroupLeader(sess, c.child, &attr, parentId, &childId, kLeaderMode)) != 0) {
    char text[96];
    snprintf(text, sizeof text, "baCreateGroupLeader() for child returned rc=%d", rc);
    report(text, rc, __LINE__);
    return rc;
  }
  // 8. The request.
  fileSpec_t* empty = fmNewFileSpec("", "", "");
  if (!empty || fmSetVirtualFSName(empty, vfs) != 0 || fmSetFileSpace(empty, vfs) != 0) {
    if (empty) fmDeleteFileSpec(empty);
    report("No memory to allocate file spec", RC_NO_MEMORY, __LINE__);
    return rc = RC_NO_MEMORY;
  }
  empty->fsCsType = 1;
  c.outer = new_LinkedList(baDeleteEnumGroupRecord, 0);
  c.inner = new_LinkedList(baDeleteEnumFile, 0);
  if (!c.outer || !c.inner) {
    fmDeleteFileSpec(empty);
    zrcBackCleanup(c.ctl, nullptr, -1, nullptr, nullptr);
    c.ctl = nullptr;  // the output object and the tables go with the command
    ProcessError2(RC_NO_MEMORY, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return rc = RC_NO_MEMORY;
  }
  backupSpec req = baInitDefaultSpec(empty, backType_EnumList);
  req.serverFsTable = c.st;
  req.clientFsTable = c.ct;
  req.groupMcNum = 1;
  req.groupCgNum = 1;
  req.filesOnly = 1;
  req.sparseTree = 0;
  req.enumAfterTables = 1;
  req.enumAfterGroup = 1;
  // 9. The entries, until "0".
  if ((rc = readEntries(c.inner, empty)) != 0) return rc;
  // 10. The group record.
  auto* g = static_cast<baEnumGroupRecord*>(ZORCALLOC(1, sizeof(baEnumGroupRecord)));
  if (!g || !c.outer->llInsertAtBottom(c.outer, g)) {
    if (g) ZORFREE(g);
    fmDeleteFileSpec(empty);
    report("No memory to allocate file enumeration", RC_NO_MEMORY, __LINE__);
    return rc = RC_NO_MEMORY;
  }
  g->childLeaderId = childId;
  g->entries = c.inner;
  c.inner = nullptr;
  req.enumList = c.outer;
  // 11.-12. The request, and the wait for it.
  int reqRc = c.ctl->bacRequestHandler(sess, &req);
  if (reqRc != 0) HandleRequestErrors(reqRc, c.ctl->bacGetErrorFileSpec());
  // The request's file specification is the controller's from here on.
  c.ctl->bacBoolRequest(baC_SetAllQueued);
  c.ctl->bacWaitTillComplete(1);
  // 13. The parent's close ends the group.
  if ((rc = baCloseGroupLeader(sess, c.parent, kLeaderMode, parentId, 1, 1)) != 0) {
    report("Error closing parent group leader", rc, __LINE__);
    return rc;
  }
  zrcBackCleanup(c.ctl, c.out, -1, c.ct, c.st);
  c.cleaned = true;
  return rc = 0;
}
