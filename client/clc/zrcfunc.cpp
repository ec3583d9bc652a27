// Running one command: DoFunc with its log lines and handler table, the scheduler's
// command callback, the administrative and NAS sign-on preparations and the option
// settings of the instrumentation report.
#include "client/clc/zrcfunc.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/clc/clcglob.h"
#include "client/clc/clcparse.h"
#include "client/clc/clctab.h"
#include "client/clc/zrcmain.h"
#include "client/clc/zrcback.h"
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
#include "client/clc/zrctop.h"
#include "common/ba/plugin/nas.h"
#include "common/com/sessattr.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfeat.h"
#include "common/hlp/help.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/opt/con/cldialog.h"
#include "common/opt/clreport.h"
#include "common/opt/optcb.h"
#include "common/opt/optmgr.h"
#include "common/opt/optstore.h"
#include "common/sch/schobj.h"
#include "common/ut/svc/instr.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/base/rc.h"
#include "common/ut/sess/sysobj.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/rs/rsquery.h"

// Carries one parsed command from its log lines to its handler and back, and prepares the sign-ons
// that administrative and NAS commands need. The state is shared through the global control block:
// schCallBack parses a schedule's text into it, calls DoFunc on it and repeats while a macro is
// open, and DoFunc picks the handler from its command code. The sign-on functions share
// adminPromptDone there, which lets a second call skip the prompt until one of them clears it. The
// table here gives the options that DoFunc has WriteInstrOptions print, in this order; the call
// passes 36 as a literal, so a changed table needs both numbers changed.
const uint16_t instrOptList[36] = {
    OPTID_BACKUPREGISTRY,    OPTID_CHANGINGRETRIES,     OPTID_COLLOCATEBYFILESPEC,    OPTID_COMMMETHOD,
    OPTID_COMPRESSALWAYS,    OPTID_COMPRESSION,         OPTID_DISKBUFFSIZE,           OPTID_ENABLELANFREE,
    OPTID_ENCRYPTIONTYPE,    OPTID_FOLLOWSYMBOLIC,      OPTID_IMAGEGAPSIZE,           OPTID_LANFREECOMMMETHOD,
    OPTID_MAKESPARSEFILE,    OPTID_MAXCMDRETRIES,       OPTID_MEMORYEFFICIENTBACKUP,  OPTID_PASSWORDACCESS,
    OPTID_PRESERVELASTACCESSDATE, OPTID_PROCESSORUTILIZATION, OPTID_REPLACE,          OPTID_RESOURCEUTILIZATION,
    OPTID_SKIPMIGRATED,      OPTID_SKIPNTPERMISSIONS,   OPTID_SKIPNTSECURITYCRC,      OPTID_SNAPSHOTCACHESIZE,
    OPTID_SUBDIR,            OPTID_SUBFILEBACKUP,       OPTID_SUBFILECACHESIZE,       OPTID_TAPEPROMPT,
    OPTID_TCPBUFFSIZE,       OPTID_TCPNODELAY,          OPTID_TCPSENDBUFFSIZE,        OPTID_TCPWINDOWSIZE,
    OPTID_TXNBYTELIMIT,      OPTID_VERBOSE,             OPTID_DEDUPLICATION,          OPTID_ENABLEDEDUPCACHE,
};

namespace {

// The sign-on refusals after which the administrator is asked again.
bool signOnRefusal(int rc) {
  // ZrcInitializeAdmin and ZrcInitializeNas ask for the identity again on these codes and give up
  // at once on others, so a code added here gains up to three prompts in the first and three
  // attempts in the second.
  return rc == RC_PSWD_EXPIRED || rc == 54 || rc == 59 || rc == RC_NODE_LOCKED || rc == 71 || rc == RC_AUTH_FAILED;
}

// Writes catalogue message msg with its inserts to the schedule log.
template <typename... A>
void schedLog(unsigned msg, A... inserts) {
  // The text is made by nlsprintf and freed here once it is logged. Without a text nothing is
  // logged and the command goes on. The inserts pass through a variable argument list, so strings
  // must come as C strings, not as std::string.
  char* text = nullptr;
  nlsprintf(&text, msg, inserts...);
  if (!text) return;
  LogSchedMsg(text);
  zorFree(text, trSrcFile, __LINE__);
}

// DoFunc sets cb->schedLog from this answer, and the restore set-up of the image commands receives
// that flag too. A scheduled command outside the list, such as QUERY, runs without the start and
// end lines.
bool writesSchedLog(int cmd) {
  return cmd == CMD_ARCHIVE || cmd == CMD_INCREMENTAL || cmd == CMD_RESTORE || cmd == CMD_RETRIEVE ||
         cmd == CMD_SELECTIVE || cmd == CMD_EXPIRE;
}

// A wider list than the one for the schedule log: BACKUP, CREATE, DELETE and RELEASE are added. It
// counts only when the auditLogging option is 1 or more.
bool audited(int cmd) {
  switch (cmd) {
    case CMD_ARCHIVE: case CMD_BACKUP: case CMD_CREATE: case CMD_DELETE: case CMD_EXPIRE: case CMD_INCREMENTAL:
    case CMD_RELEASE: case CMD_RESTORE: case CMD_RETRIEVE: case CMD_SELECTIVE:
      return true;
    default:
      return false;
  }
}

// An answer of 1 clears loopFlag just as QUIT does; another answer leaves the loop as it was.
// Message 11326 follows in both cases and the result is 0.
int escapeKey(ZorcGlobalCB_t* cb) {
  nlprintf(11325);
  if (CheckResp(11325, nullptr) == 1) cb->loopFlag = 0;
  nlprintf(11326);
  return 0;
}

// Some handlers take the session as an argument and the rest find their input elsewhere, such as
// in the global control block. A command code without a case gives 0, which callers read as
// success, so a new command needs its case here.
int handler(ZorcGlobalCB_t* cb) {
  Sess_o* s = cb->sess;
  switch (cb->cmd) {
    case CMD_ARCHIVE:
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "\tInvoking zrcArchiveTop\n");
      return ZrcArchiveTop(s);
    case CMD_HELP: return Help(1, cb->opCount, cb->operands);
    case CMD_INCREMENTAL: return ZrcIncrBack(s);
    case CMD_RESTORE: {
      if (!cb->toDateGiven) return ZrcRestoreTop(s);
      // The to-date is set for the duration of the restore. The result is held in rc so that the
      // reset runs whatever the restore returned; a direct return would leave the date set for
      // later commands.
      hlSettoDate(&cb->toDate);
      int rc = ZrcRestoreTop(s);
      hlResettoDate(&cb->toDate);
      return rc;
    }
    case CMD_RETRIEVE: return ZrcRetrieve(s);
    case CMD_SELECTIVE: return ZrcSelBack(s);
    case CMD_QUERY: return ZrcQueryTop();
    case CMD_LOOP: cb->loopFlag = 1; return 0;
    case CMD_DELETE: return ZrcDeleteTop();
    case CMD_SET: return ZrcSetTop();
    case CMD_MACRO: return ZrcMacro();
    case CMD_CANCEL: return ZrcCancelTop();
    case CMD_RESTART: return ZrcRestartTop();
    case CMD_SHOW: return ZrcShowTop();
    case CMD_BACKUP: return ZrcBackupTop(s);
    // EXPIRE has two handlers: the object type decides between virtual machines and files.
    case CMD_EXPIRE: return cb->objType == OBJTYPE_VM ? ZrcBackExpireVM(s) : ZrcBackExpire(s);
    case CMD_MONITOR: return ZrcMonitorTop();
    case CMD_LIST: return ZrcListTop();
    case CMD_TEST: return ZrcTestTop();
    case CMD_CREATE: return ZrcCreateTop();
    case CMD_RELEASE: return ZrcReleaseTop();
    // The preview's own outcome is not passed on: the command gives 0 in any case.
    case CMD_PREVIEW: ZrcPreview(s); return 0;
    case CMD_ESCAPE: return escapeKey(cb);
    case CMD_QUIT: cb->loopFlag = 0; return 0;
    default: return 0;
  }
}

}  // namespace

// Works in a fixed order: schedule start line, audit line, instrumentation, fail-over check,
// handler, schedule end line. The audit line is written before the handler runs, so it records the
// command line and not its outcome.
int DoFunc(ZorcGlobalCB_t* cb) {
  cb->schedLog = 0;
  std::string schedName, schedDate;
  // Name and start time are copied into strings here because the end line needs them again after
  // the handler has run, when the schedule object may no longer hold the same entry.
  if (ScheduleMode == 1 && cb->sched && cb->sched->GetCurrentSchedule) {
    ScheduledCmd* current = cb->sched->GetCurrentSchedule(cb->sched);
    if (current) {
      char date[DATE_TEXT_SIZE] = "", time[DATE_TEXT_SIZE] = "";
      dateFmt(&current->startDateToken, date, time);
      // strnlen bounds the read by the size of the array, so a name that fills it without a
      // terminating zero is still copied correctly.
      schedName.assign(current->scheduleName, strnlen(current->scheduleName, sizeof current->scheduleName));
      schedDate = std::string(date) + " " + time;
    }
    // This stands outside the test for a current schedule: when the scheduler has none to give,
    // the lines are still written, with an empty name and date.
    if (writesSchedLog(cb->cmd)) cb->schedLog = 1;
    if (cb->schedLog) schedLog(11432, schedName.c_str(), schedDate.c_str());
  }
  clientOptions* o = optGetThreadOptionP();
  if (o && o->auditLogging >= 1 && audited(cb->cmd)) {
    // The line is logged masked: as it stands, a password on it would be written in clear
    // to the audit log.
    std::string masked;
    // Masking builds a string and can run out of memory. The command then ends before its handler
    // is called, so it does not run without its audit line having been tried.
    try {
      masked = clcMaskLine(cb->cmdLine ? cb->cmdLine : "");
    } catch (...) {
      return RC_NO_MEMORY;
    }
    char* text = nullptr;
    nlsprintf(&text, 1650, masked.c_str());
    if (text) {
      // The audit log throws its failures: uncaught, one would end the program.
      try {
        LogAuditMsg(text);
      } catch (int err) {
        TRACE_VA(TR_AUDIT, trSrcFile, __LINE__, "DoFunc: the audit log refused the command line, errno %d\n", err);
      }
      zorFree(text, trSrcFile, __LINE__);
    }
  }
  instrObj.instrStart(instrDETAIL);
  // Written only under the test flag with a value other than 0, and only when the thread has
  // options to print.
  if (TEST_INSTRUMENT.on && TEST_INSTRUMENT.value != 0 && o) WriteInstrOptions(o, instrOptList, 36);
  // Read by the signal thread: a signal that meets a command stops it. A scheduled
  // command runs inside SCHEDULE: its end leaves the flag as SCHEDULE had it.
  const int outer = __atomic_load_n(&cb->cmdRunning, __ATOMIC_ACQUIRE);
  // The earlier value is put back on both ways out below. For a command typed directly it is 0 and
  // the flag returns to 0; for a command inside SCHEDULE it is 1 and stays 1, so a signal between
  // two scheduled commands still finds a command running.
  __atomic_store_n(&cb->cmdRunning, 1, __ATOMIC_RELEASE);
  // Commands that getCmdName's message refuses on the fail-over server stop here with -1, before a
  // handler can change anything.
  if (cmdSupportsFailOver(cb->cmd) != 0) {
    const char* name = getCmdName();
    nlfprintf(stderr, 2113, name ? name : "");
    __atomic_store_n(&cb->cmdRunning, outer, __ATOMIC_RELEASE);
    return -1;
  }
  // The handler's result is cut to a signed 16-bit value: 5749 passes unchanged, while 65535
  // becomes -1. Codes outside -32768 to 32767 therefore do not reach the caller as they were.
  int rc = static_cast<int16_t>(handler(cb));
  if (ScheduleMode == 1 && cb->schedLog) {
    schedLog(11433, schedName.c_str(), schedDate.c_str());
    // These two commands get two further lines in the schedule log after the end line.
    if (cb->cmd == CMD_RESTORE || cb->cmd == CMD_RETRIEVE) {
      schedLog(11434);
      schedLog(11435);
    }
  }
  __atomic_store_n(&cb->cmdRunning, outer, __ATOMIC_RELEASE);
  // Cleared so that work done after this command does not still count as logging to the schedule.
  cb->schedLog = 0;
  return rc;
}

// Each pass parses one line, runs it and cleans up. A plain command takes one pass. While
// macroDepth is above 0 the loop comes back to clcParseCmdLine with the same argument, and the
// last line's result becomes the callback's result.
int schCallBack(char* commandText, void*) {
  ZorcGlobalCB_t& cb = zorcCB;
  const char* tag = "schCallBack():";
  // Traced masked: a password on the line would otherwise stand in clear in the trace file.
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s Arrived at zrc callback, cmd = %s\n", tag,
           clcMaskLine(commandText).c_str());
  clientOptions* o = optGetThreadOptionP();
  int rc = 0;
  for (;;) {
    char* argv[1] = {commandText};
    // Read before parsing, so that a MACRO line met inside a macro can be told from the one that
    // opens the outermost macro. Only the latter needs a copy of the options below.
    const bool macroOpen = cb.macroDepth > 0;
    rc = clcParseCmdLine(0, argv, 1);
    if (rc != 0) {
      if (cb.macroDepth > 0) {
        LoopCleanup();
        continue;  // the bad line is skipped
      }
      // The copy is made here too when a MACRO command fails to parse. It is released before the
      // function returns, by one of the two deletions further down.
      if (cb.cmd == CMD_MACRO && o && !cb.shadowOpts) ouCloneOptions(o, &cb.shadowOpts);
    } else {
      if (cb.cmd == CMD_MACRO && !macroOpen && o && !cb.shadowOpts) ouCloneOptions(o, &cb.shadowOpts);
      // An empty FROMNODE is filled with the session's own node name. The image commands compare
      // the two names without regard to case, so this default counts there as the own node and not
      // as a foreign one.
      if (!cb.fromNode[0] && cb.sess) {
        const char* node = cb.sess->sessGetString(SESS_ATTR_NODENAME);
        snprintf(cb.fromNode, sizeof cb.fromNode, "%s", node ? node : "");
      }
      // The as-node name is placed on the session for this one command and blanked again after it,
      // so it does not carry over to the next use of the session.
      if (cb.asNodeOnSched && cb.sess && o) cb.sess->sessSetString(SESS_ATTR_ASNODE, o->asNodeName);
      if (cb.cmdLine && cb.cmdLine[0]) {
        TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s Call DoFunc() with cmd = <%s>\n", tag,
                 clcMaskLine(cb.cmdLine).c_str());
        rc = DoFunc(&cb);
      } else {
        TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s Do NOT call DoFunc() cmd is EMPTY\n", tag);
      }
      if (cb.asNodeOnSched && cb.sess) cb.sess->sessSetString(SESS_ATTR_ASNODE, "");
    }
    // Noted before LoopCleanup so that the test after it rests on the command that has just run,
    // whatever the clean-up does to the control block.
    const bool wasMacro = cb.cmd == CMD_MACRO;
    LoopCleanup();
    // A MACRO command that leaves no macro open, for example because its file gave nothing to run,
    // needs its option copy no longer.
    if (wasMacro && cb.macroDepth == 0 && cb.shadowOpts) ouDeleteShadowOpts(&cb.shadowOpts);
    // Results 0 and 4 let a macro go on. With 8 from its third line, the remaining lines are
    // dropped, the open files are closed below and 8 is returned.
    if (cb.macroDepth > 0 && (rc == 0 || rc == 4)) continue;
    // A macro stopped early is closed: its remaining lines are not the next schedule's.
    while (cb.macroDepth > 0) {
      // The depth counts the open files, so the innermost one sits at depth - 1. With a depth of
      // 2, slot 1 is closed first and then slot 0.
      --cb.macroDepth;
      if (cb.macroStack[cb.macroDepth]) fclose(cb.macroStack[cb.macroDepth]);
      cb.macroStack[cb.macroDepth] = nullptr;
    }
    // Input returns to the terminal because cb.input could otherwise still point to a macro file
    // that was just closed.
    cb.input = stdin;
    if (cb.shadowOpts) ouDeleteShadowOpts(&cb.shadowOpts);
    return rc;
  }
}

// adminPromptDone makes this a single prompt: once set, the call returns 0 and leaves the session
// alone. A caller that wants new credentials clears the flag first, as both sign-on functions
// below do after a refusal.
int LogoffAndPrompt(Sess_o* sess, const char* userName) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering LogoffAndPrompt()\n");
  ZorcGlobalCB_t& cb = zorcCB;
  if (cb.adminPromptDone) return 0;
  if (sess->sessGetState() == sSignedOn) Logoff(sess);
  clientOptions* o = optGetThreadOptionP();
  // This changes the thread's own options and is not undone here, so password access stays at
  // prompting after the return.
  if (o) o->passwordAccess = 0;  // PROMPT
  if (userName && *userName) sess->sessSetString(SESS_ATTR_LOGIN_NODE, userName);
  return clPromptForAdminUser(sess, &cb.adminPromptDone);
}

// Tries one sign-on with the prompted identity and, after a refusal, up to three more, each with a
// new prompt. A signed-on session must then belong to a server of level 4.2.1 or later, or the
// result is RC_NO_GROUPS.
int ZrcInitializeAdmin(Sess_o* sess, const char* adminName) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering ZrcInitializeAdmin()\n");
  ZorcGlobalCB_t& cb = zorcCB;
  // A user id or password that could not be asked for ends the command here: a sign-on
  // without them would be another identity's, or none.
  if (const int prc = LogoffAndPrompt(sess, adminName)) return prc;
  int rc = CheckSession(sess, SESS_LOAD_POLICY);
  for (int prompts = 0; rc != 0;) {
    ProcessError2(rc, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    // prompts counts the repeated questions: 0, 1 and 2 lead to another one, and 3 ends with the
    // code of the fourth sign-on.
    if (!signOnRefusal(rc) || prompts >= 3) return rc;
    // Both steps are needed for a real second question: the flag would mark the prompt as done,
    // and the refused user id would stay on the session.
    cb.adminPromptDone = 0;
    sess->sessSetString(SESS_ATTR_USERID, "");
    if (const int prc = clPromptForAdminUser(sess, &cb.adminPromptDone)) return prc;
    ++prompts;
    rc = CheckSession(sess, SESS_LOAD_POLICY);
  }
  // The level starts at 0.0.0, so a session that is not a SessionObject is refused like an old
  // server. For example, 4.1.5 and 4.2.0 are refused, while 4.2.1, 4.3.0 and 5.1.0 pass.
  unsigned short v = 0, r = 0, l = 0, sub = 0;
  if (auto* so = dynamic_cast<SessionObject*>(sess)) so->sessGetServerLevel(&v, &r, &l, &sub);
  if (v < 4 || (v == 4 && r < 2) || (v == 4 && r == 2 && l == 0)) return RC_NO_GROUPS;
  return rc;
}

// The plug-in, the proxy state and the NAS node name are checked before the user is asked for
// anything. Then a probe object is opened and closed again: the function leaves a signed-on
// session behind but no NAS object.
int ZrcInitializeNas(Sess_o* sess) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering ZrcInitializeNas()\n");
  ZorcGlobalCB_t& cb = zorcCB;
  if (!IsPluginAvailable(8)) {
    nlfprintf(stderr, 1445);
    return -1;
  }
  if (sess->sessGetBool(SESS_ATTR_ASNODE_WANTED) || sess->sessGetBool(SESS_ATTR_PROXY)) {
    nlfprintf(stderr, 1538);
    return CLM_RC_PROXY;
  }
  clientOptions* o = optGetThreadOptionP();
  if (!o || !o->nasNodeName[0]) {
    nlfprintf(stderr, 1286);
    return -1;
  }
  char nasNode[65];
  snprintf(nasNode, sizeof nasNode, "%s", o->nasNodeName);
  const char* held = sess->sessGetString(SESS_ATTR_LOGIN_NODE);
  // An earlier prompt for another login node does not count for this one, so the flag is cleared
  // and the user is asked again. With the same node, or none held yet, an earlier prompt is kept.
  if (held && *held && strcmp(held, nasNode) != 0) cb.adminPromptDone = 0;
  sess->sessSetString(SESS_ATTR_LOGIN_NODE, nasNode);
  int rc = -1;
  // A probe only: the plug-in must load, accept this server and sign the NAS node on.
  nasObject_t* probe = nullptr;
  // The loop is left with break only after a successful nasOpen; the other ways out return -1.
  // Below it, probe is therefore never null and rc is 0.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    LogoffAndPrompt(sess, nasNode);
    rc = CheckSession(sess, SESS_LOAD_POLICY);
    if (rc == 0) {
      probe = new_NasObject(sess, &rc);
      if (!probe) {
        ProcessError2(rc, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
        return -1;
      }
      // The probe gets its session and administrator before nasOpen, which does the sign-on of the
      // NAS node.
      probe->sess = sess;
      nasTakeSessionAdmin(probe, sess);
      rc = nasOpen(probe);
      if (rc == 0) break;
      // An object whose open failed is deleted without nasClose, and the next attempt makes a new
      // one.
      delete_NasObject(probe);
      probe = nullptr;
    }
    ProcessError2(rc, sess, nullptr, nullptr, nullptr, 0, trSrcFile, __LINE__);
    // Failures other than a refused sign-on are not repeated, since a new password would not cure
    // them. The code was reported just above; the caller sees -1.
    if (!signOnRefusal(rc) || attempt == 3) return -1;
    cb.adminPromptDone = 0;
    sess->sessClearPassword();
  }
  // The function map is tested once the sign-on has succeeded. A server without NAS support gives
  // -1, but the probe is still closed and deleted below.
  if (!sess->sessTestFuncMap(SESS_FUNC_NAS)) {
    nlfprintf(stderr, 1943);
    rc = -1;
  }
  nasClose(probe);
  delete_NasObject(probe);
  return rc;
}

// Each option yields a keyword, a type and a pointer to its value. Options with a unit or named
// values are formatted by their id first; the rest are printed according to their type.
void WriteInstrOptions(clientOptions* options, const uint16_t* ids, int count) {
  if (!options || !ids) return;
  instrObj.writeToReport("\nOptions settings:\n");
  char line[512];
  for (int i = 0; i < count; ++i) {
    int32_t type = 0;
    void* value = nullptr;
    const char* kw = options->optGetOptionInfo(ids[i], &type, &value);
    const uint16_t id = ids[i];
    if (!value) {
      snprintf(line, sizeof line, "%30s: %s\n", kw, "Unknown data type");
    } else if (id == OPTID_COMMMETHOD || id == OPTID_LANFREECOMMMETHOD) {
      // The value is read as 32 bits whatever type was reported. A number without a name in this
      // chain, such as 4, prints as Unknown.
      int m = *static_cast<int32_t*>(value);
      const char* name = m == 1 ? "TCP/IP" : m == 2 ? "NAMED PIPE" : m == 3 ? "SHARED MEMORY" : m == 6 ? "v6TCP/IP" : "Unknown";
      snprintf(line, sizeof line, "%30s: %s\n", kw, name);
    } else if (id == OPTID_TCPBUFFSIZE || id == OPTID_TCPSENDBUFFSIZE || id == OPTID_TCPWINDOWSIZE) {
      // The type decides how many bytes are read and whether they are signed. The division drops
      // the remainder: 32768 prints as 32 KB and 1023 as 0 KB.
      if (type == T_I16 || type == T_I32)
        snprintf(line, sizeof line, "%30s: %d KB\n", kw,
                 (type == T_I16 ? *static_cast<int16_t*>(value) : *static_cast<int32_t*>(value)) / 1024);
      else
        snprintf(line, sizeof line, "%30s: %u KB\n", kw,
                 (type == T_U16 ? *static_cast<uint16_t*>(value) : *static_cast<uint32_t*>(value)) / 1024u);
    } else if (id == OPTID_MEMORYEFFICIENTBACKUP) {
      // A set diskCacheMethod takes precedence over the option's own yes or no.
      snprintf(line, sizeof line, "%30s: %s\n", kw,
               options->diskCacheMethod ? "DISKCACHEMETHOD" : *static_cast<int32_t*>(value) ? "YES" : "NO");
    } else if (id == OPTID_TXNBYTELIMIT) {
      // The value is held in bytes and shown in the unit it was given in. With unit 2, 26214400 is
      // shifted right by 20 and prints as 25M; a unit outside 1 to 3 falls back to K with a shift
      // of 10.
      uint64_t bytes = *static_cast<uint64_t*>(value);
      int unit = options->txnByteLimitUnit;
      int shift = unit == 1 ? 10 : unit == 2 ? 20 : unit == 3 ? 30 : 10;
      const char* suffix = unit == 2 ? "M" : unit == 3 ? "G" : "K";
      char num[32];
      snprintf(num, sizeof num, "%" PRIu64, bytes >> shift);
      snprintf(line, sizeof line, "%30s: %s%s\n", kw, num, suffix);
    } else if (id == OPTID_ENCRYPTIONTYPE) {
      int t = *static_cast<int32_t*>(value);
      snprintf(line, sizeof line, "%30s: %s\n", kw, t == 2 ? "AES256" : t == 1 ? "AES128" : "DES56");
    } else if (id == OPTID_SUBFILECACHESIZE) {
      // Bytes to megabytes, rounded down: 1073741824 prints as 1024 MB.
      snprintf(line, sizeof line, "%30s: %d MB\n", kw, static_cast<int>(*static_cast<uint32_t*>(value) / 1048576u));
    } else {
      // The type must match the width of the stored value, because the pointer is read through it.
      // A type without a case prints as unknown and its value is not touched.
      switch (type) {
        case T_I16: snprintf(line, sizeof line, "%30s: %d\n", kw, *static_cast<int16_t*>(value)); break;
        case T_U16: snprintf(line, sizeof line, "%30s: %u\n", kw, *static_cast<uint16_t*>(value)); break;
        case T_I32: snprintf(line, sizeof line, "%30s: %d\n", kw, *static_cast<int32_t*>(value)); break;
        case T_U32: snprintf(line, sizeof line, "%30s: %u\n", kw, *static_cast<uint32_t*>(value)); break;
        case T_U64: snprintf(line, sizeof line, "%30s: %" PRIu64 "\n", kw, *static_cast<uint64_t*>(value)); break;
        case T_BOOL: snprintf(line, sizeof line, "%30s: %s\n", kw, *static_cast<int32_t*>(value) ? "YES" : "NO"); break;
        default: snprintf(line, sizeof line, "%30s: %s\n", kw, "Unknown data type"); break;
      }
    }
    // One write per option, whichever branch filled the buffer; snprintf has cut a setting that
    // would exceed it.
    instrObj.writeToReport(line);
  }
  instrObj.writeToReport("\n-------------------------\n\n");
}
