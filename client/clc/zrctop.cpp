// The command dispatchers: the checks a command's sub-commands share (server session,
// restricted server, fail-over server, platform support) and the routine of each
// sub-command; the MACRO command; QUERY NODE; the list printers and the object-type
// bits of the system-object sub-commands.
#include "client/clc/zrctop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/clc/clcglob.h"
#include "client/clc/clcparse.h"
#include "client/clc/clctab.h"
#include "client/clc/zrcdisp.h"
#include "client/clc/zrcfunc.h"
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
#include "client/clc/zrcqvm.h"
#include "client/clc/zrcqbset.h"
#include "client/clc/zrcsched.h"
#include "client/clc/zrcproc.h"
#include "client/clc/zrcquery.h"
#include "client/clc/zrcrefuse.h"
#include "common/opt/con/clerror.h"
#include "common/opt/ie/inclexcl.h"
#include "common/ba/restore/restartlist.h"
#include "common/ba/status/ZccRCMap.h"
#include "common/com/ctl/ictest.h"
#include "common/com/sessattr.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfeat.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/curemote.h"
#include "common/cu/curestor.h"
#include "common/cu/cutxn.h"
#include "common/dc/dcobject.h"
#include "common/fio/fiorec.h"
#include "common/fs/corrstable.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/con/cldialog.h"
#include "common/opt/clreport.h"
#include "common/opt/optstore.h"
#include "common/fs/fsbackupset.h"
#include "common/thrd/tsd.h"
#include "common/unx/fs/psoper.h"
#include "common/ut/date.h"
#include "common/ut/pkfile.h"
#include "common/ut/llist.h"
#include "common/ut/numfmt.h"
#include "common/ut/piimage.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/base/rc.h"
#include "common/nls/rcglobal.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

constexpr size_t kLineBuffer = 5182;

ZorcGlobalCB_t& cb() { return zorcCB; }
Sess_o* session() { return zorcCB.sess; }

// Session check: 0, or the failure reported and returned.
int sessionCheck(Sess_o* s) {
  int rc = CheckSession(s, SESS_LOAD_POLICY);
  if (rc != 0) ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
  return rc;
}

bool restricted(Sess_o* s) { return s && s->sessTestFuncMap(SESS_FUNC_RETENTION_PROT); }

int refuseRestricted() {
  // Masked: 1448 goes to the error log too, where a password on the line would stand in clear.
  nlprintf(1448, clcMaskLine(cb().cmdLine ? cb().cmdLine : "").c_str());
  return RC_REFUSED_FORM;
}

int refuseFailOver() {
  const char* name = getCmdName();
  nlprintf(2113, name ? name : "");
  return -1;
}

// Catalogue message 1184 names the command and the object as one text: the message also has
// one-insert callers, which would leave a second insert unpassed for the formatter to read.
int notSupported(const char* a, const char* b, int rc = RC_NOT_AVAILABLE) {
  std::string what = std::string(a) + (b && *b ? " " : "") + (b ? b : "");
  nlfprintf(stderr, 1184, what.c_str());
  return rc;
}

const char* subName() {
  const ZorcGlobalCB_t& c = cb();
  if (c.cmdIndex < 0) return "";
  const cmdtab* t = cmdTable[c.cmdIndex].subTable;
  for (; t && t->name; ++t)
    if (t->code == c.subCmd) return t->name;
  return "";
}

const char* firstOperand() { return cb().opCount > 0 ? cb().operands[0] : nullptr; }

bool systemObjectKind(int sub) {
  switch (sub) {
    case SUB_SYSTEMOBJECT: case SUB_COMPLUSDB: case SUB_CERTSERVERDB: case SUB_EVENTLOG: case SUB_FRS:
    case SUB_CLUSTERDB: case SUB_SYSVOL: case SUB_ACTIVEDIRECTORY: case SUB_REGISTRY: case SUB_RSM: case SUB_WMI:
    case SUB_SYSFILES:
      return true;
    default:
      return false;
  }
}

// QUERY ARCHIVE and QUERY BACKUP of files.
int queryObjects(int kind, const char* words) {
  const ZorcGlobalCB_t& c = cb();
  if (c.fileListGiven) {
    if (c.querySummary) {
      nlprintf(1209, "QUERYSUMMARY", words);
      return RC_NOT_AVAILABLE;
    }
    if (c.queryDetail) {
      nlprintf(1209, "QUERYDETAIL", words);
      return RC_NOT_AVAILABLE;
    }
    return QueryFileListBA(kind);
  }
  return QueryBA(kind);
}

}  // namespace

// ---- Object-type bits ----

unsigned ZrcSubfuncToObjectType(unsigned char sub) {
  switch (sub) {
    case SUB_COMPLUSDB: return 0x8000;
    case SUB_CERTSERVERDB: return 0x10000;
    case SUB_EVENTLOG: return 0x40;
    case SUB_FRS: return 0x1000;
    case SUB_CLUSTERDB: return 0x100;
    case SUB_CLUSTERVM: return 0x102;
    case SUB_SYSVOL: return 0x2000;
    case SUB_ACTIVEDIRECTORY: return 0x200;
    case SUB_REGISTRY: return 0x20;
    case SUB_RSM: return 0x80;
    case SUB_WMI: return 0x200000;
    case SUB_SYSFILES: return 0x4000;
    case SUB_ASR: return 0x800;
    default: return 0;
  }
}

void ZrcBuildObjectTypeArray(unsigned char sub, unsigned* types, unsigned char count) {
  if (!types) return;
  for (unsigned i = 0; i < count; ++i) types[i] = 0;
  if (sub == SUB_SYSTEMOBJECT) {
    unsigned n = 0;
    for (unsigned code = 0; code <= 71 && n < count; ++code) {
      unsigned bit = ZrcSubfuncToObjectType(static_cast<unsigned char>(code));
      if (bit) types[n++] = bit;
    }
  } else if (count > 0) {
    types[0] = ZrcSubfuncToObjectType(sub);
  }
}

// ---- Dispatchers ----

int ZrcDeleteTop() {
  const ZorcGlobalCB_t& c = cb();
  Sess_o* s = session();
  switch (c.subCmd) {
    case SUB_ACCESS: return PrintAccess(1);
    case SUB_ARCHIVE: return ZrcDeleteArchive(s);
    case SUB_BACKUP:
      if (c.objType == OBJTYPE_IMAGE) return ZrcDeleteImage(s);
      if (c.objType == OBJTYPE_VM) return ZrcDeleteBackupVM(s);
      return ZrcDeleteBackup(s);
    case SUB_FILESPACE: return c.objClass == CLASS_NAS ? DeleteNasFilespace() : DeleteFilespace();
    case SUB_GROUP: return ZrcDeleteGroup(s);
    case SUB_SNAPSHOT: return 0;
    default: return 1;
  }
}

int ZrcCancelTop() {
  Sess_o* s = session();
  s->sessSetString(SESS_ATTR_FROM_NODE, cb().fromNode);
  switch (cb().subCmd) {
    case SUB_RESTORE: {
      int rc = CheckSession(s, SESS_LOAD_SESSION);
      if (rc != 0) {
        ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
        return rc;
      }
      return CancelRestore();
    }
    case SUB_PROCESS: return ZrcCancelProcess();
    default: return 1;
  }
}

int ZrcMonitorTop() {
  Sess_o* s = session();
  s->sessSetString(SESS_ATTR_FROM_NODE, cb().fromNode);
  if (cb().subCmd != SUB_PROCESS) return 1;
  int rc = ZrcMonitorProcess();
  // Nothing to follow has been said already (1324): reported, 121 would end the command
  // as failed though nothing failed, where CANCEL PROCESS ends with 0.
  if (rc == RC_NO_MORE) return 0;
  if (rc != 0) ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
  return rc;
}

int ZrcListTop() {
  const ZorcGlobalCB_t& c = cb();
  return clcPrintTable(c.opCount > 0 ? c.operands[0] : nullptr, c.opCount > 1 ? c.operands[1] : nullptr);
}

int ZrcTestTop() {
  Sess_o* s = session();
  int rc = sessionCheck(s);
  if (rc != 0) return rc;
  switch (cb().subCmd) {
    case SUB_C2C: icTestShowCmd(s); return 0;
    case SUB_VMFLR: return 0;
    case SUB_DEDUPDB: return TestDedupDB(s, stdout);
    case SUB_VSS: vssTestDriver(s); return 0;
    case SUB_VM: return notSupported("TestVmBackup", "VM");
    default: return 0;
  }
}

int ZrcQueryTop() {
  ZorcGlobalCB_t& c = cb();
  Sess_o* s = session();
  const int sub = c.subCmd;
  if (commandNeedsServerSession()) {
    int rc = sessionCheck(s);
    if (rc != 0) return rc;
    if (restricted(s) || (!s->sessTestFuncMap(SESS_FUNC_TRANSPARENT_SETS) && c.backupSetName[0])) {
      switch (sub) {
        case SUB_ACCESS: case SUB_ARCHIVE: case SUB_FILESPACE: case SUB_MGMTCLASS: case SUB_OPTIONS:
        case SUB_SCHEDULE: case SUB_SESSION: case SUB_INCLEXCL: case SUB_NODE: case SUB_SYSTEMINFO:
          break;
        default:
          return refuseRestricted();
      }
    }
  }
  if (s->sessGetBool(SESS_ATTR_PROXY) &&
      (sub == SUB_ASR || (sub >= SUB_SYSTEMOBJECT && sub <= SUB_CLUSTERDB) || (sub >= SUB_SYSVOL && sub <= SUB_SYSFILES))) {
    nlfprintf(stderr, 1538);
    printf("\n");
    return RC_REFUSED_FORM;
  }
  s->sessSetString(SESS_ATTR_FROM_NODE, c.fromNode);
  if (c.fromOwner[0]) s->sessSetString(SESS_ATTR_FROM_OWNER, c.fromOwner);
  switch (sub) {
    case SUB_ACCESS: return PrintAccess(0);
    case SUB_ARCHIVE: return queryObjects(2, "QUERY ARCHIVE");
    case SUB_BACKUP: return c.objClass == CLASS_NAS ? QueryNas(1) : queryObjects(1, "QUERY BACKUP");
    case SUB_FILESPACE: return c.objClass == CLASS_NAS ? QueryNas(2) : QueryFilespace(firstOperand());
    case SUB_MGMTCLASS: return QueryMC(stdout);
    case SUB_OPTIONS: return QueryOptions(c.operands, stdout);
    case SUB_RESTORE: return QueryRE();
    case SUB_SCHEDULE: return QuerySched();
    case SUB_TRACESTATUS: return trStatus(static_cast<char>(c.traceSel), nullptr);
    case SUB_SESSION: ConnectionInfo(s); return 0;
    case SUB_INCLEXCL: {
      clientOptions* o = optGetThreadOptionP();
      DispInclExclList(o, firstOperand(), c.detail, static_cast<DisplInclExclOptions_t>(c.display), stdout,
                       ZccRCMap::ccMap);
      return 0;
    }
    case SUB_IMAGE: return QueryImage();
    case SUB_NODE: return QueryAuthNode(s);
    case SUB_BACKUPSET: return QueryBackupset();
    case SUB_BACKUPSETCONTENTS: return QueryBackupsetContents();
    case SUB_DISKINFO: return notSupported("QUERY", "DISKINFO", -1);
    case SUB_SYSTEMINFO: return QuerySystemInfo(s);
    case SUB_ADOBJECTS:
      if (TEST_ADLDAPSERVER.on) {
        nlprintf(5840);
        return -1;
      }
      return notSupported("QUERY", "ADOBJECTS");
    case SUB_ASR: return notSupported("QUERY", "ASR");
    case SUB_SYSTEMSTATE: return notSupported("QUERY", "SYSTEMSTATE");
    case SUB_GROUP: return QueryGroups(nullptr);
    case SUB_VSS: return QueryVSS(s, 0, nullptr, 0, nullptr, c.detail);
    case SUB_VM: {
      clientOptions* o = optGetThreadOptionP();
      if (o && o->vmBackupType == 3) {
        int rc = QueryHyperVBackup(s, 1);
        return rc == 0 ? QueryVmBackup(s) : rc;
      }
      return notSupported("QUERY", "VM");
    }
    case SUB_VAPP: return QueryVAppBackup(s);
    default:
      if (systemObjectKind(sub)) return notSupported("QUERY", subName());
      return 0;
  }
}

int ZrcShowTop() {
  ZorcGlobalCB_t& c = cb();
  Sess_o* s = session();
  unsigned bit = ZrcSubfuncToObjectType(static_cast<unsigned char>(c.subCmd));
  if ((c.subCmd == SUB_CLUSTERDB || c.subCmd == SUB_CLUSTERVM) && bit) return psShow(static_cast<int>(bit));
  switch (c.subCmd) {
    case SUB_BACKUPSETVERBS: ShowBackupsetVerbs(); return 0;
    case SUB_DEVELOPERS: QueryDevelopers(); return 0;
    case SUB_VERSION: QueryVersion(stdout); return 0;
    case SUB_PLUGINS: piQueryPlugin(1); return 0;
    case SUB_CACHE: {
      int n = -1;
      if (c.opCount > 0) {
        char* end = nullptr;
        long v = strtol(c.operands[0], &end, 10);
        n = end && *end == '\0' && end != c.operands[0] ? static_cast<int>(v) : -1;
      }
      return dcShowCache(s, n);
    }
    case SUB_TRACEFLAGS: return trQueryTraceFlags();
    case SUB_OPTIONS: return QueryOptions(c.operands, stdout);
    case SUB_OPTTABLE: return clcShowOptTable(firstOperand());
    case SUB_TSAPASSWORD: return c.opCount > 0 ? 0 : -1;
    default: break;
  }
  int rc = sessionCheck(s);
  if (rc != 0) return rc;
  auto* so = dynamic_cast<SessionObject*>(s);
  switch (c.subCmd) {
    case SUB_SESSION:
      if (so) so->sessShowSess();
      return 0;
    case SUB_DOMAIN: {
      clientOptions* o = optGetThreadOptionP();
      if (o) o->optDomainDisplay(stdout);
      return 0;
    }
    case SUB_PROXY:
      if (!s->sessTestFuncMap(SESS_FUNC_PROXY)) {
        nlprintf(1943);
        return RC_NO_GROUPS;
      }
      if (c.opCount > 2) return 0;
      return ShowProxyQry(s, c.opCount > 0 ? c.operands[0] : nullptr, c.opCount > 1 ? c.operands[1] : nullptr);
    case SUB_SYSTEMOBJECT: ShowSystemObject(s, stdout); return 0;
    case SUB_SYSTEMSTATE:
      nlfprintf(stderr, 1184, "SHOW SYSTEMSTATE");
      return RC_NOT_AVAILABLE;
    case SUB_DEDUPDB: return ShowDedupDB(s, stdout);
    case SUB_PVU: ShowPVU(s); return 0;
    case SUB_VSS: return QueryVSS(s, 0, nullptr, 1, nullptr, c.detail);
    case SUB_VM: {
      clientOptions* o = optGetThreadOptionP();
      if (o && o->vmBackupType == 3) {
        TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "The show vm will be processed for Hyper-V.\n");
        TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "No Hyper-V support on this system.\n");
      }
      return notSupported("Show", "VM");
    }
    case SUB_VAPP: return ShowVAPP(s);
    case SUB_VCDMAP: return ShowVCDMap(s);
    default: return 0;
  }
}

int ZrcRestartTop() {
  ZorcGlobalCB_t& c = cb();
  if (c.subCmd != SUB_RESTORE) return 1;
  c.restartFlag = 1;
  c.cmd = CMD_RESTORE;
  return ZrcRestore(session());
}

// SET PASSWORD: the node's own password, or the logon of another server or host kept
// under the store's kind of the control block's password kind.
static int setPasswordOf(ZorcGlobalCB_t& c) {
  if (c.passwordKind == 0) return SetPassword(ctCLBackup, c.operands, static_cast<uint16_t>(c.opCount), session());
  unsigned char kind = 0;
  switch (c.passwordKind) {
    case 1: kind = 3; break;
    case 3: kind = 5; break;
    case 4: kind = 8; break;
    case 5: kind = 9; break;
    default:
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "SET PASSWORD: password kind %d is not supported\n", c.passwordKind);
      return RC_NOT_AVAILABLE;
  }
  return SetLogonInfo(c.operands, c.opCount, session(), kind);
}

int ZrcSetTop() {
  ZorcGlobalCB_t& c = cb();
  switch (c.subCmd) {
    case SUB_ACCESS: return SetAccess();
    case SUB_EVENT: return ZrcSetRetentionEvent(session());
    case SUB_PASSWORD: return setPasswordOf(c);
    default: return 1;
  }
}

int ZrcCreateTop() { return 0; }
int ZrcReleaseTop() { return 0; }

int ZrcRestoreTop(Sess_o* s) {
  ZorcGlobalCB_t& c = cb();
  const int sub = c.subCmd;
  if (commandNeedsServerSession()) {
    int rc = sessionCheck(s);
    if (rc != 0) return rc;
    if (restricted(s) || (!s->sessTestFuncMap(SESS_FUNC_TRANSPARENT_SETS) && c.backupSetName[0])) return refuseRestricted();
  }
  if (resFSListKey >= 0) {
    void* list = pkTSD_getspecific(resFSListKey);
    if (list) {
      fsListCleanup(list);
      pkTSD_setspecific(resFSListKey, nullptr);
    }
  }
  c.singleSel = c.pick && sub != SUB_NONE && sub != SUB_FILE ? 1 : 0;
  switch (sub) {
    case SUB_IMAGE: return ZrcImageRestore(s);
    case SUB_NAS: return ZrcNasRestore(s);
    case SUB_BACKUPSET: return ZrcBackupsetRestore(s);
    case SUB_ADOBJECTS:
      if (TEST_ADLDAPSERVER.on) {
        nlprintf(5840);
        return -1;
      }
      return notSupported("RESTORE", "ADOBJECTS");
    case SUB_SYSTEMSTATE:
    case SUB_ASR:
      return notSupported("RESTORE", subName());
    case SUB_MACHINEASR:
      if (TEST_RESTOREMACHINEASR.on) return notSupported("RESTORE", "MACHINEASR");
      return 1;
    case SUB_VSS: return ZrcRestoreVSS(c.sess);
    case SUB_VM:
    case SUB_VERIFYVMIFSNAP: {
      clientOptions* o = optGetThreadOptionP();
      if (o && (o->vmBackupType == 3 || o->vmBackupType == 4)) {
        c.singleSel = 0;
        nlprintf(2689, "RESTORE", "VM");
        if (gRC) gRC->set(2689);
        return -1;
      }
      return notSupported("RESTORE", "VM");
    }
    case SUB_VAPP: return ZrcRestoreVApp(s);
    case SUB_SNAPSHOT: return 0;
    default:
      if (systemObjectKind(sub)) return notSupported("RESTORE", subName());
      if (c.location == LOC_FILE || c.location == LOC_TAPE) {
        TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
                 "Local backupset restore operation; Forcing to ZrcBackupsetRestore().\n");
        return ZrcBackupsetRestore(s);
      }
      return ZrcRestore(s);
  }
}

int ZrcBackupTop(Sess_o* s) {
  ZorcGlobalCB_t& c = cb();
  const int sub = c.subCmd;
  if (sub != SUB_KESTRANE) {
    int rc = sessionCheck(s);
    if (rc != 0) return rc;
    if (restricted(s)) return refuseRestricted();
    if (cmdSupportsFailOver(c.cmd) != 0) return refuseFailOver();
  }
  switch (sub) {
    case SUB_KESTRANE: return ZrcBackupKestrane(s);
    case SUB_VAPP: return ZrcBackupVAPP(s);
    case SUB_VM:
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
               "ZrcBackupTop(): Error determing which hypervisor functions are valid.\n");
      // Said: without a message the refusal raises no return code and the command would
      // end with 0, a failure reported as success.
      return notSupported("BACKUP", "VM", RC_NOT_SUPPORTED);
    case SUB_VSS: return ZrcBackupVSS(s);
    case SUB_SNAPSHOT: return 0;
    case SUB_SERVERSPECIFICINFO:
      printf("This BACKUP object not yet implemented\n");
      return 0;
    case SUB_SYSTEMSTATE:
    case SUB_ASR:
      return notSupported("BACKUP", subName());
    case SUB_NAS: return ZrcSelNas(s);
    case SUB_IMAGE: return c.mode == MODE_INCREMENTAL ? ZrcIncrByImageDate(s) : ZrcSelImage(s);
    // A group takes only FULL and DIFFERENTIAL (the parser refuses the others): the
    // differential is the group's incremental.
    case SUB_GROUP: return c.mode == MODE_DIFFERENTIAL ? ZrcIncrBack(s) : ZrcSelBack(s);
    case SUB_ENUMLIST: return ZrcBackupEnumList(s);
    default:
      if (systemObjectKind(sub)) return notSupported("BACKUP", subName());
      return c.opCount > 0 ? ZrcSelBack(s) : ZrcIncrBack(s);
  }
}

int ZrcArchiveTop(Sess_o* s) {
  ZorcGlobalCB_t& c = cb();
  if (c.subCmd != SUB_KESTRANE) {
    int rc = CheckSession(s, SESS_LOAD_POLICY);
    if (rc != 0) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Inside ArchiveTop  - rc not ok\n");
      ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
      return rc;
    }
    if (cmdSupportsFailOver(c.cmd) != 0) {
      refuseFailOver();
      ProcessError2(-1, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
      return -1;
    }
    return ZrcArchive(s);
  }
  return ZrcArchiveKestrane(s);
}

// ---- MACRO ----

int ZrcMacro() {
  ZorcGlobalCB_t& c = cb();
  bool failed = true;
  if (c.macroDepth >= CLC_MACRO_DEPTH) {
    nlfprintf(stderr, 1145);
  } else if (c.opCount < 1) {
    nlfprintf(stderr, 1079);
  } else {
    FILE* f = pkFopen(c.operandsTyped[0], "r");
    if (!f) {
      nlfprintf(stderr, 1146, c.operandsTyped[0]);
    } else {
      c.macroStack[c.macroDepth] = f;
      ++c.macroDepth;
      c.input = f;
      failed = false;
    }
  }
  if (!failed) return 0;
  if (!TEST_DISABLECONSISTENTRC.on) {
    int rc = gRC ? gRC->get() : 0;
    nlprintf(1900, rc);
    TRACE_VA(TR_EXTRC, trSrcFile, __LINE__, "External RC is %ld\n", static_cast<long>(rc));
  }
  return -1;
}

// ---- QUERY NODE ----

int QueryAuthNode(Sess_o* s) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering QueryAuthNode()\n");
  char* line = static_cast<char*>(zorMalloc(kLineBuffer, trSrcFile, __LINE__));
  if (!line) return RC_NO_MEMORY;
  int result = -1;
  int rc = ZrcInitializeAdmin(s, "");
  if (rc != 0) {
    ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
  } else if ((rc = cuBeginTxn(s)) != 0) {
    ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
  } else if ((rc = cuSendQryAuthNodes(s, static_cast<uint8_t>(cb().nodeType))) != 0) {
    ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
  } else {
    int count = 0;
    for (;;) {
      char node[65] = "", platform[17] = "", domain[31] = "";
      uint32_t sinceAccess = 0, sincePswd = 0;
      int locked = 0;
      rc = cuGetQryAuthNodesResp(s, node, sizeof node, platform, sizeof platform, domain, sizeof domain, &sinceAccess,
                                 &sincePswd, &locked);
      if (rc == RC_NO_MORE) {
        result = 0;
        break;
      }
      if (rc != 0) {
        ProcessError2(rc, s, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
        break;
      }
      snprintf(line, kLineBuffer, "%13s  %10s  %10s  %10d  %10d  %10d", node, platform, domain,
               static_cast<int>(sinceAccess), static_cast<int>(sincePswd), locked ? 1 : 0);
      if (ZrcDisplayResp(line, &count) == RC_USER_QUIT) {
        nlprintf(11323);
        cuFlushServerStream(s);
        nlprintf(11324);
        result = 0;
        break;
      }
    }
  }
  zorFree(line, trSrcFile, __LINE__);
  return result;
}

// ---- List printers ----

void ZrcPrintRestQryResp(RestartList_t* list) {
  if (!list || !list->GetNumEntries || !list->GetItemAt) return;
  char* num = static_cast<char*>(zorMalloc(1537, trSrcFile, __LINE__));
  int count = 0;
  const unsigned n = list->GetNumEntries(list);
  for (unsigned i = 1; i <= n; ++i) {
    RestartEntry_t* e = list->GetItemAt(list, i - 1);
    if (!e) continue;
    char date[DATE_TEXT_SIZE] = "", time[DATE_TEXT_SIZE] = "";
    dateFmt(&e->restStartTime, date, time);
    std::string lines[7];
    auto add = [&](int k, unsigned msg, auto... inserts) {
      char* text = nullptr;
      nlsprintf(&text, msg, inserts...);
      if (text) {
        lines[k] = text;
        zorFree(text, trSrcFile, __LINE__);
      }
    };
    add(0, 11561, static_cast<int>(i));
    add(1, 11562, date, time);
    add(2, 11563, e->ownerName);
    add(3, 11564, e->source);
    if (e->destination[0]) add(4, 11565, e->destination);
    else add(4, 11566);
    if (TR_GENERAL && num) {
      snprintf(num, 1537, "%u", e->sessionNum);
      add(5, 11620, num);
    }
    lines[6] = "\n";
    bool quit = false;
    for (const std::string& l : lines)
      if (!l.empty() && ZrcDisplayResp(l.c_str(), &count) == RC_USER_QUIT) {
        quit = true;
        break;
      }
    if (quit) break;
  }
  if (num) zorFree(num, trSrcFile, __LINE__);
}

void ZrcPrintImageList(corrSTable_t* table, LinkedList_t* list) {
  if (!list) return;
  const bool fromSet = table && table->ctGetTocSetToken() != 0;
  char line[kLineBuffer];
  int count = 0, number = 0;
  for (llNode_t* node = list->llGetNextItem(list, nullptr); node; node = list->llGetNextItem(list, node)) {
    auto* e = static_cast<imgListData*>(list->llGetData(list, node));
    if (!e) continue;
    const piImgGetQueryRespOut* r = &e->resp;
    char volume[32], image[32], date[DATE_TIME_TEXT_SIZE];
    uint64_t vol = (static_cast<uint64_t>(r->volumeSizeHi) << 32) | r->volumeSizeLo;
    uint64_t img = (static_cast<uint64_t>(r->imageSizeHi) << 32) | r->imageSizeLo;
    numFormatUint64ToMegKB(vol, volume, 14);
    if (img == 0) snprintf(image, sizeof image, "-");
    else numFormatUint64ToMegKB(img, image, 14);
    dateDsdateToString(&r->backupDate, date);
    const bool virtualName = TEST_IMGVIRTUALFSNAME.on && cb().vfsNameGiven;
    snprintf(line, sizeof line, "%2d %10s %11s  %-5s %s %-10s  %c  %s%s", ++number, volume, image, r->fsTypeName, date,
             fromSet ? "    -    " : r->mgmtClass, r->state == 1 ? 'A' : 'I', r->fsName,
             virtualName ? r->hlName : " ");
    if (ZrcDisplayResp(line, &count) == RC_USER_QUIT) return;
  }
}

void ZrcPrintImageToc(LinkedList_t* list) {
  if (!list) return;
  char* line = static_cast<char*>(zorMalloc(kLineBuffer, trSrcFile, __LINE__));
  if (!line) return;
  cb().subCmd = SUB_BACKUP;
  int count = 0;
  for (llNode_t* node = list->llGetNextItem(list, nullptr); node; node = list->llGetNextItem(list, node)) {
    auto* e = static_cast<piImgTocEntry_t*>(list->llGetData(list, node));
    if (!e) continue;
    char size[31], date[DATE_TIME_TEXT_SIZE];
    if (!numFormatUint64ToString(e->size, size, sizeof size)) snprintf(size, sizeof size, "%s", "");
    dateDsdateToString(&e->date, date);
    snprintf(line, kLineBuffer, "%17s  %20s   %-10s  %c  %s", size, date, e->mgmtClass, 'A', e->name);
    if (ZrcDisplayResp(line, &count) == RC_USER_QUIT) break;
  }
  zorFree(line, trSrcFile, __LINE__);
}

void ZrcPrintObjectSetList(LinkedList_t* list) {
  if (!list) return;
  char line[kLineBuffer];
  int count = 0, number = 0;
  for (llNode_t* node = list->llGetNextItem(list, nullptr); node; node = list->llGetNextItem(list, node)) {
    auto* e = static_cast<backupSetDesc_t*>(list->llGetData(list, node));
    if (!e) continue;
    char date[DATE_TEXT_SIZE] = "", time[DATE_TEXT_SIZE] = "", days[36];
    dateFmt(&e->insDate, date, time);
    if (e->retention == 10000) snprintf(days, sizeof days, "NOLIMIT");
    else numFormatUint32ToString(e->retention, days, 35, 0);
    snprintf(line, sizeof line, "%2d %-30s %5s %5s %-10s %s", ++number, e->name, date, time, days, e->description);
    if (ZrcDisplayResp(line, &count) == RC_USER_QUIT) return;
  }
}
