// QUERY and DELETE FILESPACE, QUERY MGMTCLASS, CANCEL RESTORE and SHOW DEVELOPERS.
#include "client/clc/zrcqfs.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "client/clc/clcglob.h"
#include "client/clc/zrcdisp.h"
#include "client/clc/clctab.h"
#include "client/clc/zrcback.h"
#include "client/clc/zrcdel.h"
#include "client/clc/zrcnas.h"
#include "client/clc/zrcprev.h"
#include "client/clc/zrcqdedup.h"
#include "client/clc/zrcqgrp.h"
#include "client/clc/zrcqopt.h"
#include "client/clc/zrcrest.h"
#include "client/clc/zrcshow.h"
#include "client/clc/zrcqvm.h"
#include "client/clc/zrcpick.h"
#include "client/clc/zrctop.h"
#include "common/ba/restore/restartlist.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/cu/curestor.h"
#include "common/fs/corrstable.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clreport.h"
#include "common/opt/con/clerror.h"
#include "common/opt/optstore.h"
#include "common/pol/polset.h"
#include "common/com/pswd/psident.h"
#include "common/com/sessfeat.h"
#include "common/unx/pssmall.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/base/build.h"
#include "common/ut/date.h"
#include "common/ut/base/abortrsn.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr unsigned kMsgNotAuthorised = 1507;
constexpr unsigned kMsgFailOverRefused = 2113;
constexpr unsigned kMsgNoFilespaces = 11318;
constexpr unsigned kMsgNothingRestartable = 11046;
constexpr unsigned kMsgNoClass = 1103;
// The policy header.
constexpr unsigned kMsgDomain = 11200;
constexpr unsigned kMsgPolicySet = 11201;
constexpr unsigned kMsgActivated = 11202;
constexpr unsigned kMsgDefaultClass = 11203;
constexpr unsigned kMsgGraceBackup = 11204;
constexpr unsigned kMsgGraceArchive = 11205;
// A class.
constexpr unsigned kMsgClassName = 11175;
constexpr unsigned kMsgClassDescr = 11176;
constexpr unsigned kMsgSpaceMgmt = 11207;
constexpr unsigned kMsgSpaceMgmtAuto = 11211;
constexpr unsigned kMsgSpaceMgmtSelective = 11212;
constexpr unsigned kMsgSpaceMgmtNone = 11213;
constexpr unsigned kMsgSpaceMgmtUnknown = 11214;
constexpr unsigned kMsgMigDays = 11208;
constexpr unsigned kMsgMigBackup = 11209;
constexpr unsigned kMsgMigDest = 11210;
constexpr unsigned kMsgCopyGroups = 11177;
constexpr unsigned kMsgYes = 11088;
constexpr unsigned kMsgNo = 11089;
constexpr unsigned kMsgNoLimit = 11206;
// A copy group.
constexpr unsigned kMsgCgName = 11178;
constexpr unsigned kMsgCgBackup = 11179;
constexpr unsigned kMsgCgFrequency = 11180;
constexpr unsigned kMsgCgVerExists = 11181;
constexpr unsigned kMsgCgVerExistsNoLimit = 11182;
constexpr unsigned kMsgCgVerDeleted = 11183;
constexpr unsigned kMsgCgVerDeletedNoLimit = 11184;
constexpr unsigned kMsgCgRetExtra = 11185;
constexpr unsigned kMsgCgRetExtraNoLimit = 11186;
constexpr unsigned kMsgCgRetOnly = 11187;
constexpr unsigned kMsgCgRetOnlyNoLimit = 11188;
constexpr unsigned kMsgCgSerStatic = 11189;
constexpr unsigned kMsgCgSerSharedStatic = 11190;
constexpr unsigned kMsgCgSerSharedDynamic = 11191;
constexpr unsigned kMsgCgSerDynamic = 11192;
constexpr unsigned kMsgCgModeModified = 11193;
constexpr unsigned kMsgCgModeAbsolute = 11194;
constexpr unsigned kMsgCgDest = 11195;
constexpr unsigned kMsgCgArchive = 11196;
constexpr unsigned kMsgCgArchFrequency = 11197;
constexpr unsigned kMsgCgRetain = 11198;
constexpr unsigned kMsgCgRetainNoLimit = 11199;
constexpr unsigned kMsgCgRetInitCreation = 11220;
constexpr unsigned kMsgCgRetInitEvent = 11274;
constexpr unsigned kMsgCgRetMinimum = 11275;
constexpr unsigned kMsgCgLanFree = 11659;
constexpr unsigned kMsgCgDedup = 11660;

constexpr uint16_t kNoLimit = 10000;

clcRestartChooser restartChooser = nullptr;

std::string text(unsigned n) { return clcMsgText(n); }

// The node whose file spaces the command works on.
const char* queryNode(Sess_o* s) {
  const char* from = s->sessGetString(SESS_ATTR_FROM_NODE);
  if (from && *from) return from;
  const char* own = s->sessGetString(SESS_ATTR_NODENAME);
  return own ? own : "";
}

// The node's file-space table, loaded afresh: 0 or the load's code.
int loadTable(Sess_o* s, corrSTable_t** out) {
  corrSTable_t* t = zorcCB.stable;
  if (!t) return RC_NO_MEMORY;
  int rc = t->ctTempSetFromNode(queryNode(s));
  if (rc == 0) rc = t->ctGetTable(s);
  *out = t;
  return rc;
}

// A count with its message, or the no-limit text with the other one.
void countLine(FILE* out, uint16_t value, unsigned withNumber, unsigned withText) {
  if (value == kNoLimit) nlfprintf(out, withText, text(kMsgNoLimit).c_str());
  else nlfprintf(out, withNumber, static_cast<int>(value));
}

void serialLine(FILE* out, uint8_t serial) {
  switch (serial) {
    case 1: nlfprintf(out, kMsgCgSerStatic); break;
    case 2: nlfprintf(out, kMsgCgSerSharedStatic); break;
    case 3: nlfprintf(out, kMsgCgSerSharedDynamic); break;
    case 4: nlfprintf(out, kMsgCgSerDynamic); break;
    default: break;
  }
}

void modeLine(FILE* out, uint8_t mode) {
  if (mode == 1) nlfprintf(out, kMsgCgModeModified);
  else if (mode == 2) nlfprintf(out, kMsgCgModeAbsolute);
}

std::string yesNo(int flag) { return text(flag ? kMsgYes : kMsgNo); }

void flagLines(FILE* out, int lanFree, int dedup) {
  nlfprintf(out, kMsgCgLanFree, yesNo(lanFree).c_str());
  Sess_o* s = zorcCB.sess;
  if (s && s->sessTestFuncMap(SESS_FUNC_DEDUP)) nlfprintf(out, kMsgCgDedup, yesNo(dedup).c_str());
}

}  // namespace

void clcSetRestartChooser(clcRestartChooser chooser) { restartChooser = chooser; }

bool fsDeleteAuthorised() {
  if (psGetpswdA()) return true;
  const clientOptions* o = optGetThreadOptionP();
  return o && o->virtualNodeInUse == 1;
}

int DeleteFilespace() {
  Sess_o* s = zorcCB.sess;
  if (!fsDeleteAuthorised()) {
    nlfprintf(stderr, kMsgNotAuthorised);
    return 1;
  }
  int rc = CheckSession(s, SESS_LOAD_SESSION);
  if (rc != 0) {
    ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return 1;
  }
  if (cmdSupportsFailOver(zorcCB.cmd) != 0) {
    const char* name = getCmdName();
    nlfprintf(stderr, kMsgFailOverRefused, name ? name : "");
    ProcessError2(-1, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return -1;
  }
  corrSTable_t* t = nullptr;
  rc = loadTable(s, &t);
  if (rc != 0) return -1;
  if (t->ctGetNumEntries() == 0) {
    nlprintf(kMsgNoFilespaces, queryNode(s));
    return 0;
  }
  return PrintFilespaceTable(t, nullptr, 1);
}

int QueryFilespace(const char* name) {
  Sess_o* s = zorcCB.sess;
  std::string pattern = name ? name : "";
  if (!pattern.empty()) psRemoveUnnecessaryDelimiters(&pattern[0]);
  pattern.resize(strlen(pattern.c_str()));
  int rc = CheckSession(s, SESS_LOAD_SESSION);
  if (rc != 0) {
    ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return -1;
  }
  corrSTable_t* t = nullptr;
  rc = loadTable(s, &t);
  if (rc == ABORT_NO_BACKUP_SET) {
    ProcessError2(RC_BSET_SERVER_FAILED, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return -1;
  }
  if (rc != 0) return -1;
  if (t->ctGetNumEntries() == 0) {
    nlprintf(kMsgNoFilespaces, queryNode(s));
    return 0;
  }
  // A listing that failed has printed its message and raised the run's code.
  (void)PrintFilespaceTable(t, pattern.empty() ? nullptr : pattern.c_str(), 2);
  return 0;
}

int QueryMC(FILE* out) {
  Sess_o* s = zorcCB.sess;
  int rc = CheckSession(s, SESS_LOAD_POLICY);
  if (rc != 0) {
    ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return rc;
  }
  policyObject_t* p = s->sessGetPolicyObject();
  pmPolicyHdr* h = p && p->psqGetPolHdr ? p->psqGetPolHdr(p, 1) : nullptr;
  if (!h) {
    ProcessError2(RC_NO_MEMORY, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  char day[32] = "", time[32] = "";
  dateFmt(&h->actDate, day, time);
  nlfprintf(out, kMsgDomain, h->domainName ? h->domainName : "");
  nlfprintf(out, kMsgPolicySet, h->psName ? h->psName : "");
  nlfprintf(out, kMsgActivated, day, time);
  nlfprintf(out, kMsgDefaultClass, h->defMCName ? h->defMCName : "");
  nlfprintf(out, kMsgGraceBackup, static_cast<int>(h->gpBackRet));
  nlfprintf(out, kMsgGraceArchive, static_cast<int>(h->gpArchRet));
  char** names = p->psqGetMCList ? p->psqGetMCList(p, 1) : nullptr;
  if (!names) return RC_NO_MEMORY;
  rc = 0;
  for (char** n = names; *n && rc == 0; ++n) rc = DisplayMC(p->psqGetMC(p, *n, 1), out);
  free(names);
  return rc;
}

int DisplayMC(S_mclass* mc, FILE* out) {
  if (!mc) {
    nlfprintf(stderr, kMsgNoClass);
    return -1;
  }
  nlfprintf(out, kMsgClassName, mc->name ? mc->name : "");
  nlfprintf(out, kMsgClassDescr, mc->description ? mc->description : "");
  if (!zorcCB.detail) return 0;
  const unsigned tech = mc->spaceMgTech == 1   ? kMsgSpaceMgmtAuto
                        : mc->spaceMgTech == 2 ? kMsgSpaceMgmtSelective
                        : mc->spaceMgTech == 3 ? kMsgSpaceMgmtNone
                                               : kMsgSpaceMgmtUnknown;
  nlfprintf(out, kMsgSpaceMgmt, text(tech).c_str());
  nlfprintf(out, kMsgMigDays, static_cast<int>(mc->autoMigNonUse));
  nlfprintf(out, kMsgMigBackup, yesNo(mc->migReqBkup).c_str());
  nlfprintf(out, kMsgMigDest, mc->migDestination && *mc->migDestination ? mc->migDestination : "<NULL>");
  nlfprintf(out, kMsgCopyGroups);
  for (S_bcg* g = mc->backupCG; g; g = g->next) {
    nlfprintf(out, kMsgCgName, g->name ? g->name : "");
    nlfprintf(out, kMsgCgBackup);
    nlfprintf(out, kMsgCgFrequency, static_cast<int>(g->frequency));
    countLine(out, g->verDataExists, kMsgCgVerExists, kMsgCgVerExistsNoLimit);
    countLine(out, g->verDataDeleted, kMsgCgVerDeleted, kMsgCgVerDeletedNoLimit);
    countLine(out, g->retainExtraVers, kMsgCgRetExtra, kMsgCgRetExtraNoLimit);
    countLine(out, g->retainOnlyVers, kMsgCgRetOnly, kMsgCgRetOnlyNoLimit);
    serialLine(out, g->copySer);
    modeLine(out, g->copyMode);
    nlfprintf(out, kMsgCgDest, g->destination ? g->destination : "");
    flagLines(out, g->lanFreeDest, g->dedupData);
  }
  for (S_acg* g = mc->archiveCG; g; g = g->next) {
    nlfprintf(out, kMsgCgName, g->name ? g->name : "");
    nlfprintf(out, kMsgCgArchive);
    nlfprintf(out, kMsgCgArchFrequency);
    countLine(out, g->retainVers, kMsgCgRetain, kMsgCgRetainNoLimit);
    serialLine(out, g->copySer);
    modeLine(out, g->copyMode);
    if (g->byte4140 == 0) {
      nlfprintf(out, kMsgCgRetInitCreation);
    } else if (g->byte4140 == 1) {
      nlfprintf(out, kMsgCgRetInitEvent);
      nlfprintf(out, kMsgCgRetMinimum, static_cast<int>(g->value4150));
    }
    nlfprintf(out, kMsgCgDest, g->destination ? g->destination : "");
    flagLines(out, g->lanFreeDest, g->dedupData);
  }
  return 0;
}

int CancelRestore() {
  Sess_o* s = zorcCB.sess;
  int rc = CheckSession(s, SESS_LOAD_POLICY);
  if (rc != 0) {
    ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return rc;
  }
  RestartList_t* list = new_RestartList();
  if (!list) return RC_NO_MEMORY;
  const char* owner = s->sessGetString(SESS_ATTR_FROM_OWNER);
  rc = rmGetRestartList(s, queryNode(s), owner ? owner : "", list);
  if (rc == RC_NOTHING_MATCHED) {
    nlprintf(kMsgNothingRestartable);
    rc = RC_NO_MORE;
  } else if (rc == 0) {
    RestartEntry_t* entry = nullptr;
    clcRestartChooser choose = restartChooser ? restartChooser : ChooseRestartSession;
    rc = choose(list, &entry, 1);
    if (rc == 0 && entry) rc = cuCancelRestore(s, entry);
  }
  delete_RestartList(list);
  return rc;
}

int QueryRE() {
  Sess_o* s = zorcCB.sess;
  int rc = CheckSession(s, SESS_LOAD_POLICY);
  if (rc != 0) {
    ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    return 1;
  }
  RestartList_t* list = new_RestartList();
  if (!list) return RC_NO_MEMORY;
  const char* owner = s->sessGetString(SESS_ATTR_FROM_OWNER);
  rc = rmGetRestartList(s, queryNode(s), owner ? owner : "", list);
  if (rc == 0) {
    ZrcPrintRestQryResp(list);
  } else if (rc == RC_NOTHING_MATCHED) {
    nlprintf(kMsgNothingRestartable);
    rc = RC_NO_MORE;
  }
  delete_RestartList(list);
  return rc;
}

void QueryDevelopers() {
  // Made-up names of the project's own.
  static const char kNames[] =
      "                         The zor client was written by: Ada Quill, Bram Otter, Cleo Finch, "
      "Dov Ashgrove, Edda Wren, Felix Marr, Greta Lunde, Hal Penrose ... ";
  printf("zor %d.%d.%d\n", static_cast<int>(VRLM_CURRENT_VERSION), static_cast<int>(VRLM_CURRENT_RELEASE),
         static_cast<int>(VRLM_CURRENT_LEVEL));
  const size_t len = sizeof kNames - 1;
  // Without a terminal no key can ever stop it: the list once is all.
  if (!isatty(STDIN_FILENO)) {
    printf("%s\n", kNames + strspn(kNames, " "));
    fflush(stdout);
    return;
  }
  constexpr size_t kWindow = 25;
  char key = 0;
  for (size_t at = 0;; at = (at + 1) % len) {
    char window[kWindow + 1];
    for (size_t i = 0; i < kWindow; ++i) window[i] = kNames[(at + i) % len];
    window[kWindow] = '\0';
    fputs(window, stdout);
    fflush(stdout);
    psThreadDelay(300);
    if (psKeyhit(&key)) break;
    for (size_t i = 0; i < kWindow; ++i) fputc('\b', stdout);
  }
  fputc('\n', stdout);
  fflush(stdout);
}
