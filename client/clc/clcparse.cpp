// The command-line parser: where a line comes from (process arguments, prompt, macro
// file, schedule), the command and sub-command words, the options with their
// admission lists, the operands with each command's rule, and the checks of option
// combinations after the last token.
#include "client/clc/clcparse.h"

#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/clc/clcglob.h"
#include "client/clc/clctab.h"
#include "common/com/sess.h"
#include "common/fs/corrctable.h"
#include "common/fs/corrstable.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/con/cldialog.h"
#include "common/opt/cledit.h"
#include "common/opt/clcutil.h"
#include "common/opt/clreport.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/string/tokutil.h"
#include "common/com/pswd/psident.h"
#include "common/com/sessfeat.h"
#include "common/unx/fs/psmnt.h"
#include "common/unx/pstimer.h"
#include "common/ut/start/startup.h"
#include "common/ut/svc/instr.h"
#include "common/ut/svc/misc.h"
#include "common/ut/svc/oper.h"
#include "common/ut/base/wipe.h"
#include "common/ut/base/rc.h"
#include "common/nls/rcglobal.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

constexpr const char* kMask = "********";

bool isSecretOption(const char* keyword) {
  char word[kQuotedTokenMax + 1];
  snprintf(word, sizeof word, "%s", keyword);
  StrUpper7Bit(word);
  uint16_t id = optGetOptionId(word);
  return id == OPTID_PASSWORD || id == OPTID_ICATPASSWORD || id == OPTID_VMCPW || id == OPTID_VCDPW;
}

// Where the secret of one token of a line starts, or npos: the value of a secret
// option, and whatever follows "password=" (in any case) anywhere in the token,
// whatever the parser takes the token for.
size_t secretAt(const std::string& tok) {
  size_t at = std::string::npos;
  const size_t eq = tok.find('=');
  if (!tok.empty() && tok[0] == '-' && eq != std::string::npos && isSecretOption(tok.substr(1, eq - 1).c_str()))
    at = eq + 1;
  std::string upper = tok;
  StrUpper7Bit(upper.data());
  const size_t word = upper.find("PASSWORD=");
  if (word != std::string::npos && word + 9 < at) at = word + 9;
  return at;
}

// True when the argument holds a secret (see secretAt); valueAt is where it starts.
bool isPasswordArg(const char* text, size_t* valueAt) {
  if (!text) return false;
  const size_t at = secretAt(text);
  if (at == std::string::npos) return false;
  if (valueAt) *valueAt = at;
  return true;
}

// The raw extent of the next token of a line: up to a blank outside quotes, where a
// quote opens a token or follows an equals sign.
size_t rawToken(const char* p) {
  size_t i = 0;
  char quote = 0;
  while (p[i]) {
    char c = p[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == ' ' || c == '\t') {
      break;
    } else if ((c == '"' || c == '\'') && (i == 0 || p[i - 1] == '=')) {
      quote = c;
    }
    ++i;
  }
  return i;
}

ZorcGlobalCB_t& cb() { return zorcCB; }

void say(unsigned msg) { nlprintf(msg); }

constexpr unsigned kMsgNulLine = 14904;          // a macro line holding a NUL, not run

// Text of the line as a message may show it: its secrets masked (shown as typed, a
// password would stand in clear on the console and in the logs).
std::string shown(const char* text) { return clcMaskLine(text ? text : ""); }

// "not allowed": the operand may not be given with this command.
int refuseOperand(const char* token) {
  nlprintf(1038, shown(token).c_str());
  nlprintf(1820);
  HandleConsistentRC(trSrcFile, __LINE__, 1820);
  return -1;
}

int tooMany() {
  nlprintf(1102);
  nlprintf(1133);
  HandleConsistentRC(trSrcFile, __LINE__, 1133);
  return -1;
}

int tooManyPlain() {
  nlprintf(1102);
  HandleConsistentRC(trSrcFile, __LINE__, 1102);
  return -1;
}

// The operand rule of the command: 0 take it, 1 drop it, -1 refused.
int operandRule(const char* token) {
  ZorcGlobalCB_t& c = cb();
  const int n = c.opCount;
  const int sub = c.subCmd;
  auto general = [&]() -> int {
    if (!c.fromCmdLine || c.removeOperandLimit) return 0;
    if (TEST_NOOPERANDLIMIT.on) {
      if (n >= CLC_OPERANDS_NOLIMIT) {
        TRACE_VA(TR_ERROR, trSrcFile, __LINE__, "Not more then %d operands allowed with NOOPERANDLIMIT testflag\n",
                 CLC_OPERANDS_NOLIMIT);
        return tooMany();
      }
      return 0;
    }
    return n >= CLC_OPERANDS_MAX ? tooMany() : 0;
  };
  switch (c.cmd) {
    case CMD_HELP:
    case CMD_RESTORE:
    case CMD_RETRIEVE: {
      int most = sub == SUB_BACKUPSET ? 3 : sub == SUB_ADOBJECTS ? 1 : 2;
      return n >= most ? tooMany() : 0;
    }
    case CMD_QUERY:
      switch (sub) {
        case SUB_ACCESS: case SUB_MGMTCLASS: case SUB_RESTORE: case SUB_SCHEDULE: case SUB_TRACESTATUS:
        case SUB_SYSTEMSTATE:
          return refuseOperand(token);
        case SUB_SYSTEMINFO: return 0;
        default: return n >= 1 ? tooMany() : 0;
      }
    case CMD_LOOP: return refuseOperand(token);
    case CMD_DELETE:
      if (sub == SUB_ACCESS || sub == SUB_FILESPACE) return refuseOperand(token);
      return n >= 1 ? tooMany() : 0;
    case CMD_SCHEDULE:
    case CMD_MACRO: return n >= 1 ? tooMany() : 0;
    case CMD_CANCEL:
      if (sub == SUB_RESTORE || sub == SUB_PROCESS) return refuseOperand(token);
      return n >= 1 ? tooManyPlain() : 0;
    case CMD_RESTART:
      if (sub == SUB_RESTORE) return refuseOperand(token);
      return n >= 1 ? tooManyPlain() : 0;
    case CMD_MONITOR:
      if (sub == SUB_PROCESS) return refuseOperand(token);
      return n >= 1 ? tooManyPlain() : 0;
    case CMD_BACKUP:
      if (sub == SUB_KESTRANE) return refuseOperand(token);
      if (c.fileListGiven) return 0;
      return general();
    default:
      if (c.fileListGiven) {
        nlprintf(1490, shown(token).c_str());
        return 1;
      }
      return general();
  }
}

int storeOperand(const char* token) {
  ZorcGlobalCB_t& c = cb();
  int rule = operandRule(token);
  if (rule != 0) return rule < 0 ? -1 : 0;
  // Room for the operand and the null after it, in both vectors.
  int inUse = c.opCount + 1, typedInUse = c.opCount + 1;
  if (clGetParsingSpace(&c.operands, &inUse, &c.opAlloc, 1) != 0 ||
      clGetParsingSpace(&c.operandsTyped, &typedInUse, &c.opAllocTyped, 1) != 0) {
    nlprintf(1075, trSrcFile, __LINE__);
    return -1;
  }
  char* a = StrDup(token);
  char* b = StrDup(token);
  if (!a || !b) {
    if (a) zorFree(a, trSrcFile, __LINE__);
    if (b) zorFree(b, trSrcFile, __LINE__);
    nlprintf(1075, trSrcFile, __LINE__);
    return -1;
  }
  // QUERY SYSTEMINFO names its items without case.
  if (c.cmd == CMD_QUERY && c.subCmd == SUB_SYSTEMINFO) StrUpper7Bit(a);
  c.operands[c.opCount] = a;
  c.operandsTyped[c.opCount] = b;
  c.operands[c.opCount + 1] = nullptr;
  c.operandsTyped[c.opCount + 1] = nullptr;
  ++c.opCount;
  return 0;
}

void dropOperands() {
  ZorcGlobalCB_t& c = cb();
  for (int i = 0; i < c.opCount; ++i) {
    zorFree(c.operands[i], trSrcFile, __LINE__);
    zorFree(c.operandsTyped[i], trSrcFile, __LINE__);
    c.operands[i] = c.operandsTyped[i] = nullptr;
  }
  c.opCount = 0;
}

// A token the line could not give: its message, and the token error code.  A quote
// not closed shows the token up to its first blank, or the whole rest of the line
// (wholeRest, for the command word).
int tokenError(int rc, const char* rest, bool wholeRest = false) {
  if (rc == RC_TOKEN_TOO_LONG) {
    nlprintf(1246, CLC_TOKEN_MAX);
  } else if (rc == RC_QUOTE_ERROR) {
    std::string shown(rest ? rest : "");
    size_t cut = shown.find_first_of(" \t");
    if (cut != std::string::npos && !wholeRest) shown.erase(cut);
    nlprintf(1125, clcMaskLine(shown.c_str()).c_str());
  } else {
    nlprintf(1141, clcMaskLine(rest ? rest : "").c_str());
  }
  return rc;
}

// One option token: "-KEYWORD" or "-KEYWORD=value".
int parseOption(const char* token, const uint16_t* optList) {
  ZorcGlobalCB_t& c = cb();
  std::string word(token + 1);
  std::string value;
  bool hasValue = false;
  size_t eq = word.find('=');
  if (eq != std::string::npos) {
    value = word.substr(eq + 1);
    word.erase(eq);
    hasValue = true;
    if (value.empty() || value[0] == ' ' || value[0] == '\t') {
      nlprintf(1107, shown(token).c_str());
      return -1;
    }
  }
  StrUpper7Bit(word.data());
  int id = word.empty() ? OPT_LAST_ID : c.optGetOptionId(word.c_str());
  uint16_t uid = static_cast<uint16_t>(id < 0 ? -id : id);
  if (uid == OPT_LAST_ID || uid == OPTID_LANGUAGE) {
    nlprintf(1107, shown(token).c_str());
    return -1;
  }
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Argument is: '%s', value: '%s'\n", word.c_str(),
           !hasValue ? "No value supplied" : isSecretOption(word.c_str()) ? kMask : value.c_str());
  bool admitted = InTable(optList, uid) || InTable(commonOpts, uid);
  if (!admitted) {
    if (c.fromCmdLine && InTable(initialOpts, uid)) admitted = true;
    else if (ScheduleMode == 1 && InTable(schedOpts, uid)) admitted = true;
  }
  const char* name = getCmdName();
  if (!admitted) {
    if (ScheduleMode == 1) {
      nlprintf(1389, shown(token).c_str(), name ? name : "");
      return 0;
    }
    nlprintf(1108, shown(token).c_str(), name ? name : "");
    return -1;
  }
  if (id < 0) {
    int rc = c.ValidateCmdOption(hasValue ? value.c_str() : nullptr, word.data(), 1);
    if (rc != 0) {
      if (rc != -1) ReportOptionError(rc, 0, word.c_str(), hasValue ? value.c_str() : nullptr, "Command Line");
      return rc;
    }
    return clcPostProc(uid, word.c_str());
  }
  clientOptions* o = optGetThreadOptionP();
  if (!o) {
    nlprintf(1107, shown(token).c_str());
    return -1;
  }
  uint16_t source = 0;
  if (!c.fromCmdLine) o->optGetSourceEntry(uid, &source);
  int rc = o->optValidateOptionCL(hasValue ? value.c_str() : "", word.c_str(), 0, 1, SRC_APPL);
  if (rc != 0) {
    if (rc == OPT_RC_NODENAME_CONFLICT) nlprintf(1219);
    else nlprintf(1107, isSecretOption(word.c_str()) ? ("-" + word + "=" + kMask).c_str() : shown(token).c_str());
    return -1;
  }
  if (uid == OPTID_ASNODENAME && ScheduleMode == 1) c.asNodeOnSched = 1;
  if (uid == OPTID_SUBDIR) c.subdirGiven = 1;
  return 0;
}

// The checks of option combinations after the last token.
int finalChecks(int storeOperands) {
  ZorcGlobalCB_t& c = cb();
  clientOptions* o = optGetThreadOptionP();
  if (c.latest && c.pick) {
    say(1117);
    return -1;
  }
  if (c.toTimeGiven && !c.toDateGiven) {
    nlprintf(1571, "TOTIME", "TODATE");
    return -1;
  }
  if (c.fromTimeGiven && !c.fromDateGiven) {
    nlprintf(1571, "FROMTIME", "FROMDATE");
    return -1;
  }
  if (c.pitTimeGiven && !c.pitDateGiven) {
    nlprintf(1571, "PITTIME", "PITDATE");
    return -1;
  }
  if (c.pitDateGiven) {
    c.inactive = 0;
    c.latest = 0;
    if (c.fromDateGiven || c.toDateGiven) {
      say(1573);
      return -1;
    }
  }
  if (c.dirsOnly && c.filesOnly) {
    say(1143);
    return -1;
  }
  if (c.delType == DELTYPE_ALL && c.pick && !TEST_ALLOWPICK.on) {
    say(1597);
    return -1;
  }
  if (c.location == LOC_SERVER && c.backupSetName[0]) StrUpper7Bit(c.backupSetName);
  if (c.snapRootGiven && storeOperands) {
    int rc = snapShotRootCheck();
    if (rc != 0) return rc;
  }
  if (c.fileListGiven && c.opCount > 0) {
    bool destination = (c.cmd == CMD_RESTORE || c.cmd == CMD_RETRIEVE) && c.opCount == 1;
    if (!destination) {
      for (int i = 0; i < c.opCount; ++i) nlprintf(1490, shown(c.operandsTyped[i]).c_str());
      dropOperands();
    }
  }
  if (o) {
    if (ScheduleMode == 1 && o->replace == 1) o->replace = 3;  // PROMPT becomes NO
    if (c.fileListGiven && o->subDir == 1) {
      if (c.subdirGiven) say(1891);
      o->subDir = 2;
    }
  }
  if (c.v2Archive && c.dirsOnly) {
    say(1189);
    return -1;
  }
  if (o && o->asNodeName[0] && c.fromNodeGiven) {
    say(1537);
    return -1;
  }
  if (c.snapDiff && ZrcSnapdiffCheckConsistency() != 0) return -1;
  switch (c.cmd) {
    case CMD_BACKUP:
      if (c.subCmd == SUB_GROUP && (!c.groupNameGiven || !c.vfsNameGiven || !c.fileListGiven)) {
        say(1956);
        return -1;
      }
      [[fallthrough]];
    case CMD_INCREMENTAL:
      if (c.snapDiff) {
        if (c.diffSnapshotName[0] && c.diffSnapshot != 1) {
          nlprintf(1343, "DIFFSNAPSHOTNAME", "DIFFSNAPSHOT=latest");
          return -1;
        }
        if (c.baseSnapshotName[0] && !c.useExistingBase) {
          nlprintf(1343, "BASESNAPSHOTNAME", "USEEXISTINGBASE");
          return -1;
        }
      } else {
        const char* wrong = c.diffSnapshot == 1         ? "DIFFSNAPSHOT"
                            : c.useExistingBase         ? "USEEXISTINGBASE"
                            : c.diffSnapshotName[0]     ? "DIFFSNAPSHOTNAME"
                            : c.baseSnapshotName[0]     ? "BASESNAPSHOTNAME"
                            : c.createNewBase           ? "CREATENEWBASE"
                                                        : nullptr;
        if (wrong) {
          nlprintf(1343, wrong, "SNAPDIFF");
          return -1;
        }
      }
      break;
    case CMD_DELETE:
      if (c.subCmd == SUB_BACKUP) {
        if (c.objType == OBJTYPE_VM) {
          if (c.delType == DELTYPE_ALL) {
            say(2312);
            return -1;
          }
          if (c.fileListGiven) {
            say(2313);
            return -1;
          }
          if (c.delType == DELTYPE_INACTIVE || c.pick) c.inactive = 1;
        } else if (c.inactive) {
          const char* name = getCmdName();
          nlprintf(1108, "-INACTIVE", name ? name : "");
          return -1;
        }
      }
      break;
    case CMD_SET:
      if (c.subCmd == SUB_EVENT && c.eventType == 0) {
        say(1288);
        return -1;
      }
      break;
    case CMD_EXPIRE:
      if (c.objType == OBJTYPE_VM) {
        if (c.fileListGiven) {
          say(2313);
          return -1;
        }
        if (c.pick) {
          say(2315);
          return -1;
        }
      }
      break;
    default: break;
  }
  if (o && o->verbosity != 0) c.verbose = 1;
  return FinalizeOpList(&c);
}

void traceLine(const char* line) {
  if (!TR_GENERAL && !(TEST_INSTRUMENT.on && TEST_INSTRUMENT.value != 0)) return;
  // Masked: a password on the line would otherwise stand in clear in the trace file.
  std::string shown = clcMaskLine(line);
  std::string text = "Current command:\n";
  if (shown.size() + text.size() > CLC_TRACE_LINE_MAX) {
    shown.resize(CLC_TRACE_LINE_MAX - text.size() - 12);
    shown += "  (more) ...";
  }
  text += shown + "\n";
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s", text.c_str());
  if (TEST_INSTRUMENT.on && TEST_INSTRUMENT.value != 0) instrObj.writeToReport(text.c_str());
}

// Replaces the owned command line.
bool setCmdLine(const char* text) {
  char* copy = StrDup(text ? text : "");
  if (!copy) return false;
  if (cb().cmdLine) zorFree(cb().cmdLine, trSrcFile, __LINE__);
  cb().cmdLine = copy;
  return true;
}

}  // namespace

// ---- Masking ----

std::string clcMaskLine(const char* line) {
  std::string out;
  if (!line) return out;
  const char* p = line;
  int word = 0;
  bool setPassword = false;
  bool setWord = false;
  while (*p) {
    while (*p == ' ' || *p == '\t') out += *p++;
    if (!*p) break;
    size_t n = rawToken(p);
    std::string tok(p, n);
    p += n;
    if (tok[0] == '-' && tok.find('=') != std::string::npos) {
      // An option: its secret, below.
    } else if (word == 0) {
      std::string w = tok;
      StrUpper7Bit(w.data());
      setWord = Abbrev(w.c_str(), "SET", 3) == 1;
      ++word;
    } else if (word == 1) {
      std::string w = tok;
      StrUpper7Bit(w.data());
      setPassword = setWord && Abbrev(w.c_str(), "PASSWORD", 1) == 1;
      ++word;
    } else if (setPassword) {
      tok = kMask;
    }
    const size_t at = secretAt(tok);
    if (at != std::string::npos) tok = tok.substr(0, at) + kMask;
    out += tok;
  }
  return out;
}

// ---- Line sources ----

int clcReadMacroLine(FILE* in, char* buf, int size, int* cut) {
  if (cut) *cut = 0;
  if (!in || !buf || size < 2) return -1;
  int n = 0, ch;
  bool any = false, tooLong = false, nul = false;
  while ((ch = getc(in)) != EOF) {
    any = true;
    if (ch == '\n') break;
    if (ch == '\0') nul = true;
    if (n < size - 1) buf[n++] = static_cast<char>(ch);
    else tooLong = true;
  }
  if (!any) return -1;
  if (n > 0 && buf[n - 1] == '\r' && !tooLong) --n;
  buf[n] = '\0';
  if ((tooLong || nul) && cut) *cut = 1;
  return 0;
}

int argSetup(char** commandLine) {
  ZorcGlobalCB_t& c = cb();
  char buf[CLC_LINE_MAX + 2];
  buf[0] = '\0';
  bool got = false, refused = false;
  const bool fromStdin = c.macroDepth == 0 || c.input == stdin;
  if (fromStdin) {
    char* prompt = nullptr;
    if (c.macroDepth == 0 && isatty(0)) nlMessage(&prompt, 11001);
    // An editor that is off reads a plain line: the prompt is printed here, as without one.
    if (c.editor && !c.editor->off) {
      got = Edit(c.editor, buf, CLC_LINE_MAX + 1, prompt ? prompt : nullptr) != nullptr;
    } else {
      if (prompt) {
        fputs(prompt, stdout);
        fflush(stdout);
      }
      got = fgets(buf, CLC_LINE_MAX + 2, stdin) != nullptr;
    }
    if (prompt) zorFree(prompt, trSrcFile, __LINE__);
    if (got) {
      size_t len = strlen(buf);
      if (len > 0 && buf[len - 1] == '\n') {
        buf[--len] = '\0';
      } else if (len > CLC_LINE_MAX) {
        // An over-long line is cut; its rest is read and dropped, never run as the next command.
        buf[len = CLC_LINE_MAX] = '\0';
        int ch;
        while ((ch = getc(stdin)) != EOF && ch != '\n') {
        }
      }
      if (len > 0 && buf[len - 1] == '\r') buf[--len] = '\0';
    }
  } else {
    int cut = 0;
    got = clcReadMacroLine(c.input, buf, CLC_LINE_MAX + 1, &cut) == 0;
    // A line holding a NUL is not run: only the text before the NUL would run, as if it
    // were the whole command.  An over-long line is run as cut.
    if (got && cut && strlen(buf) < CLC_LINE_MAX) refused = true;
    if (!got) {
      // The innermost macro file ended: back to the one that called it.
      fclose(c.input);
      --c.macroDepth;
      c.macroStack[c.macroDepth] = nullptr;
      c.input = c.macroDepth > 0 ? c.macroStack[c.macroDepth - 1] : stdin;
      return -1;
    }
  }
  if (!got) {
    // The end of standard input ends the process.
    psTimerSleep(1);
    if (isatty(0) && !psCanPrompt()) say(1116);
    if (c.sess && c.sess->sessGetUint8(SESS_ATTR_SESS_MODE) == SESS_MODE_STORAGE_AGENT) c.sess->sessClose();
    int code = gRC ? gRC->get() : 12;
    dsCommonExit();
    clUtExit(code);
    return -1;
  }
  if (refused) {
    nlprintf(kMsgNulLine);
    buf[0] = '\0';
  }
  if (c.verbose && c.macroDepth > 0 && !refused) printf("%s\n", buf);
  const char* start = buf;
  while (*start == ' ' || *start == '\t') ++start;
  char* copy = StrDup(start);
  if (!copy) {
    nlprintf(1075, trSrcFile, __LINE__);
    return 1;
  }
  if (*commandLine) zorFree(*commandLine, trSrcFile, __LINE__);
  *commandLine = copy;
  return *copy ? 0 : 1;
}

int remakeCmdLine(int argc, char** argv, char** commandLine) {
  size_t cap = 512;
  char* line = static_cast<char*>(zorMalloc(cap, trSrcFile, __LINE__));
  if (!line) {
    nlprintf(1075, trSrcFile, __LINE__);
    return -1;
  }
  size_t len = 0;
  line[0] = '\0';
  auto append = [&](const std::string& piece) -> bool {
    if (len + piece.size() + 10 > cap) {
      size_t want = cap;
      while (len + piece.size() + 10 > want) want += 512;
      char* grown = static_cast<char*>(zorRealloc(line, want, trSrcFile, __LINE__));
      if (!grown) return false;
      line = grown;
      cap = want;
    }
    memcpy(line + len, piece.data(), piece.size());
    len += piece.size();
    line[len] = '\0';
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i] ? argv[i] : "";
    size_t alen = strlen(arg);
    if (alen > CLC_TOKEN_MAX - 1) {
      nlprintf(1246, CLC_TOKEN_MAX);
      zorFree(line, trSrcFile, __LINE__);
      return -1;
    }
    std::string piece;
    const char* eq = arg[0] == '-' ? strchr(arg, '=') : nullptr;
    std::string kw = eq ? std::string(arg + 1, static_cast<size_t>(eq - arg - 1)) : std::string();
    StrUpper7Bit(kw.data());
    if (eq && eq[1] == '\0' && Abbrev(kw.c_str(), "DESCRIPTION", 3)) {
      piece = std::string(arg) + "\"\"";
    } else if (strpbrk(arg, " \t")) {
      if (eq) {
        piece = std::string(arg, static_cast<size_t>(eq - arg + 1)) + "\"" + (eq + 1) + "\"";
      } else {
        piece = std::string("\"") + arg + "\"";
        TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "The whole argument: %s was re-quoted\n", arg);
      }
    } else {
      piece = arg;
    }
    piece += ' ';
    bool ok = append(piece);
    // The copy in hand, the value of a password option leaves the argument vector.
    size_t at = 0;
    if (argv[i] && isPasswordArg(argv[i], &at)) encWipe(argv[i] + at, strlen(argv[i] + at));
    encWipe(piece.data(), piece.size());
    if (!ok) {
      nlprintf(1075, trSrcFile, __LINE__);
      zorFree(line, trSrcFile, __LINE__);
      return -1;
    }
  }
  if (*commandLine) zorFree(*commandLine, trSrcFile, __LINE__);
  *commandLine = line;
  return 0;
}

// ---- The parse ----

namespace {

constexpr int kLineTaken = 2;

// The line to parse: kept for a second pass of the VM verification, typed or read from a
// macro, the scheduled command, or the program's arguments; kLineTaken, or the parse's
// result when there is none (1 at the end of input, 0 for an empty line, -1).
int takeCmdLine(ZorcGlobalCB_t& c, int argc, char** argv) {
  c.fromCmdLine = 0;
  c.cmd = CMD_NONE;
  c.subCmd = 0;
  c.cmdIndex = -1;
  if (!(TEST_VERIFYVMB.on && c.vmVerifyPass && c.cmdLine)) {
    if (c.loopFlag || c.macroDepth) {
      int rc = argSetup(&c.cmdLine);
      if (rc == 1) return 1;
      if (rc == -1) return 0;
    } else if (ScheduleMode == 1) {
      if (!setCmdLine(argv && argv[0] ? argv[0] : "")) {
        nlprintf(1075, trSrcFile, __LINE__);
        return -1;
      }
    } else {
      if (!c.cmdLine && remakeCmdLine(argc, argv, &c.cmdLine) != 0) return -1;
      c.fromCmdLine = 1;
    }
  }
  if (!c.cmdLine && !setCmdLine("")) return -1;
  traceLine(c.cmdLine);
  return kLineTaken;
}

}  // namespace

int clcParseCmdLine(int argc, char** argv, int storeOperands) {
  ZorcGlobalCB_t& c = cb();
  if (int taken = takeCmdLine(c, argc, argv); taken != kLineTaken) return taken;

  std::string work(c.cmdLine);
  char* cur = work.data();
  char tok[kQuotedTokenMax + 1];
  int rc = GetQuotedToken(&cur, tok);
  if (rc != 0) return tokenError(rc, rc == RC_QUOTE_ERROR ? cur : tok, true);
  int index = -1;
  int code = ParseCommand(tok, &index);
  bool pending = false;  // tok is still to be handled as an option or operand
  if (code == CMD_ESCAPE) {
    c.cmd = CMD_ESCAPE;
    return 0;
  }
  if (code == CMD_NONE) {
    if (!c.fromCmdLine) {
      nlprintf(1141, shown(tok).c_str());
      return -1;
    }
    code = ParseCommand("LOOP", &index);
    pending = tok[0] != '\0';
  }
  c.cmd = code;
  c.cmdIndex = index;
  const cmdtab& row = cmdTable[index];
  if (code == CMD_PREVIEW) {
    c.filter = 0;
    if (!c.previewFile[0] || strcmp(c.previewFile, kPreviewFileName) == 0) {
      clientOptions* o = optGetThreadOptionP();
      clcDirFile(c.previewFile, sizeof c.previewFile, o ? o->logDir : "", kPreviewFileName);
    }
  }
  const uint16_t* optList = row.options;
  // plainDash: the token right after a sub-command, where an option that does not
  // read as a quoted token (too long included) is read as a plain one.
  auto next = [&](bool plainDash = false) -> int {
    if (pending) {
      pending = false;
      return 0;
    }
    const char* before = cur;
    while (*before == ' ' || *before == '\t') ++before;
    int r = GetQuotedToken(&cur, tok);
    if (plainDash && r != 0 && before[0] == '-') {
      cur = const_cast<char*>(before);
      GetToken(&cur, tok, kQuotedTokenMax + 1);
      return 0;
    }
    if (r == RC_QUOTE_ERROR) {
      snprintf(tok, sizeof tok, "%s", before);
      return r;
    }
    return r;
  };
  // After the command word a quoted token left open refuses the line (-1); the other
  // token errors give their codes.
  auto laterTokenError = [&](int r) {
    const int out = tokenError(r, tok);
    return r == RC_QUOTE_ERROR && (tok[0] == '"' || tok[0] == '\'') ? -1 : out;
  };
  rc = next();
  // Where a sub-command must follow, only a word too long refuses the line with its own
  // message; any other word that does not read (an open quote) is no sub-command.
  if (rc != 0 && rc != RC_TOKEN_TOO_LONG && row.subMode == SUBMODE_REQUIRED) {
    nlprintf(1138, row.name);
    return -1;
  }
  if (rc != 0) return laterTokenError(rc);
  if (row.subMode == SUBMODE_NONE) {
    c.subCmd = SUB_NONE;
  } else {
    int subIndex = -1;
    int sub = tok[0] && tok[0] != '-' ? ParseSubCommand(tok, row.subTable, &subIndex) : 0;
    if (subIndex >= 0) {
      c.subCmd = sub;
      optList = row.subTable[subIndex].options;
      if (sub == SUB_SNAPSHOT && !TEST_ENABLESNAPSHOTCOMMANDS.on) {
        std::string words = std::string(row.name) + " " + tok;
        StrUpper7Bit(words.data());
        TRACE_VA(TR_SNAPSHOT, trSrcFile, __LINE__, "%s command is not available.\n", words.c_str());
        nlprintf(1141, shown(words.c_str()).c_str());
        c.cmd = CMD_NONE;
        c.subCmd = 0;
        c.cmdIndex = -1;
        return -1;
      }
      rc = next(true);
      if (rc != 0) return laterTokenError(rc);
    } else if (row.subMode == SUBMODE_REQUIRED) {
      nlprintf(1138, row.name);
      return -1;
    } else {
      c.subCmd = SUB_NONE;
    }
  }
  // Options and operands until the line is used up.
  while (tok[0]) {
    if (tok[0] == '-' && tok[1] != '"' && tok[1] != '\'') {
      rc = parseOption(tok, optList);
      if (rc != 0) return rc;
    } else if (storeOperands) {
      if (storeOperand(tok) != 0) return -1;
    }
    rc = next();
    if (rc != 0) return laterTokenError(rc);
  }
  if (c.cmd == CMD_SET) {
    if ((c.subCmd == SUB_ACCESS && c.opCount > 4) || (c.subCmd == SUB_PASSWORD && c.opCount > 2))
      return tooMany();
  }
  return finalChecks(storeOperands);
}

// ---- Follow-up of control-block options ----

int clcPostProc(int optionId, const char* keyword) {
  ZorcGlobalCB_t& c = cb();
  switch (optionId) {
    case OPTID_DESCRIPTION:
      if (c.cmd == CMD_ARCHIVE && !c.description[0]) {
        say(1261);
        GenDefaultArchDescription(c.description, sizeof c.description);
      } else {
        c.descGiven = 1;
      }
      return 0;
    case OPTID_FILELIST: c.fileListGiven = 1; return 0;
    case OPTID_FROMDATE: c.fromDateGiven = 1; return 0;
    case OPTID_FROMTIME: c.fromTimeGiven = 1; return 0;
    case OPTID_TODATE: c.toDateGiven = 1; return 0;
    case OPTID_TOTIME: c.toTimeGiven = 1; return 0;
    case OPTID_PITDATE: c.pitDateGiven = 1; return 0;
    case OPTID_PITTIME: c.pitTimeGiven = 1; return 0;
    case OPTID_FROMNODE: c.fromNodeGiven = 1; return 0;
    case OPTID_SNAPSHOTROOT: c.snapRootGiven = 1; return 0;
    case OPTID_DYNAMICIMAGE: c.dynamicImageGiven = 1; return 0;
    case OPTID_ADLOCATION: c.adLocationGiven = 1; return 0;
    case OPTID_MODE: {
      bool ok;
      switch (c.subCmd) {
        case SUB_NAS:
        case SUB_GROUP: ok = c.mode == MODE_FULL || c.mode == MODE_DIFFERENTIAL; break;
        case SUB_VM:
          ok = c.mode == MODE_INCREMENTAL || c.mode == MODE_FULL || c.mode == MODE_IFFULL ||
               c.mode == MODE_IFINCREMENTAL;
          break;
        case SUB_VAPP: ok = c.mode == MODE_IFFULL || c.mode == MODE_IFINCREMENTAL; break;
        default: ok = c.mode == MODE_INCREMENTAL || c.mode == MODE_SELECTIVE; break;
      }
      if (!ok) {
        nlprintf(1107, keyword);
        return -1;
      }
      return 0;
    }
    case OPTID_GROUPNAME:
      if (strchr(c.groupName, '/')) {
        nlprintf(1107, "GROUPNAME");
        return -1;
      }
      c.groupNameGiven = 1;
      return 0;
    case OPTID_VIRTUALFSNAME:
      if (c.snapRoot[0] != '/' || clmAnyWildCards(c.snapRoot)) {
        nlprintf(1107, "VIRTUALFSNAME");
        return -1;
      }
      c.vfsNameGiven = 1;
      return 0;
    case OPTID_BACKUPSETNAME:
      if (clmAnyWildCards(c.backupSetName) && !(c.cmd == CMD_QUERY && c.subCmd == SUB_BACKUPSET)) {
        nlprintf(1107, "BACKUPSETNAME");
        return -1;
      }
      if (c.stable) c.stable->ctSetObjSetInfo(c.stable->tableType, c.stable->dataType, c.backupSetName);
      return 0;
    default:
      return 0;
  }
}

// ---- Snapshot checks ----

namespace {

// 0 when the file space of name is a mounted local file system; 124 with the name in
// text otherwise; a parse or memory code.
int knownFileSpace(corrCTable_t* table, const char* name, char* text) {
  int rc = 0;
  fileSpec_t* f = parseBackOperand(name, &rc, 0);
  if (!f) return rc ? rc : RC_NO_MEMORY;
  int out = 0;
  if (!table->ctFindItem(nullptr, f->fs, nullptr)) {
    snprintf(text, 1025, "%s", f->fs ? f->fs : name);
    out = RC_CT_FS_NOT_FOUND;
  }
  fmDeleteFileSpec(f);
  return out;
}

bool imageBackup() { return cb().cmd == CMD_BACKUP && cb().subCmd == SUB_IMAGE; }

}  // namespace

int ZrcValidateSnapshotroot(const char* operand, const char* snapshotRoot, char* errorText) {
  if (!operand || !snapshotRoot || !errorText) return RC_INVALID_PARM;
  corrCTable_t* table = new_CorrCTable();
  if (!table) return RC_NO_MEMORY;
  int rc = table->ctGetTable(ZMNT_ALL) == 0 ? 0 : RC_NO_MEMORY;  // no table: 102, whatever the load said
  if (rc == 0) {
    TRACE_VA(TR_SNAPSHOT, trSrcFile, __LINE__, "ZrcValidateSnapshotroot(): target path='%s'; snapshot fs='%s'\n",
             operand, snapshotRoot);
    rc = knownFileSpace(table, operand, errorText);
    if (rc == 0) {
      if (imageBackup()) {
        if (strncmp(snapshotRoot, "/dev/", 5) != 0) {
          snprintf(errorText, 1025, "%s", snapshotRoot);
          rc = RC_SNAPROOT_NOT_DEVICE;
        }
      } else {
        TRACE_VA(TR_SNAPSHOT, trSrcFile, __LINE__, "ZrcValidateSnapshotroot(): validating fs '%s'\n", snapshotRoot);
        rc = knownFileSpace(table, snapshotRoot, errorText);
      }
    }
  }
  delete_CorrCTable(table);
  return rc;
}

int ZrcValidateSnapshotrootFs(const char* snapshotRoot, char* errorText) {
  if (!snapshotRoot || !errorText) return RC_INVALID_PARM;
  TRACE_VA(TR_SNAPSHOT, trSrcFile, __LINE__, "ZrcValidateSnapshotroot(): snapshot fs='%s'\n", snapshotRoot);
  if (imageBackup()) {
    if (strncmp(snapshotRoot, "/dev/", 5) == 0) return 0;
    snprintf(errorText, 1025, "%s", snapshotRoot);
    return RC_SNAPROOT_NOT_DEVICE;
  }
  corrCTable_t* table = new_CorrCTable();
  if (!table) return RC_NO_MEMORY;
  int rc = table->ctGetTable(ZMNT_ALL) == 0 ? 0 : RC_NO_MEMORY;
  if (rc == 0) rc = knownFileSpace(table, snapshotRoot, errorText);
  delete_CorrCTable(table);
  return rc;
}

int snapShotRootCheck() {
  ZorcGlobalCB_t& c = cb();
  if (c.groupNameGiven || c.vfsNameGiven) {
    say(7526);
    return -1;
  }
  if (imageBackup()) {
    clientOptions* o = optGetThreadOptionP();
    int provider = o ? o->snapshotProviderImage : 0;
    if ((provider != 2 && provider != 4) || !TEST_ENABLEIMAGESNAPSHOTROOT.on) {
      nlprintf(7529, c.snapRoot);
      return -1;
    }
  }
  char text[1025] = "";
  int rc;
  if (!c.fileListGiven) {
    if (c.opCount != 1) {
      nlprintf(7527, c.opCount);
      return -1;
    }
    rc = ZrcValidateSnapshotroot(c.operands[0], c.snapRoot, text);
  } else {
    rc = ZrcValidateSnapshotrootFs(c.snapRoot, text);
  }
  switch (rc) {
    case 0: return 0;
    case RC_NO_MEMORY: nlprintf(1075, trSrcFile, __LINE__); break;
    case RC_CT_FS_NOT_FOUND: nlprintf(7533, text); break;
    case RC_SNAPROOT_NOT_DEVICE: nlprintf(7529, text); break;
    default: nlprintf(1078, rc); break;
  }
  return -1;
}

int ZrcSnapdiffCheckConsistency() {
  ZorcGlobalCB_t& c = cb();
  clientOptions* o = optGetThreadOptionP();
  struct {
    bool on;
    const char* name;
  } conflicts[] = {
      {c.fileListGiven != 0, "FILELIST"},
      {c.incrByDate != 0, "INCRBYDATE"},
      {c.noJournal != 0, "NOJOURNAL"},
      {c.snapRootGiven != 0, "SNAPSHOTROOT"},
      {o && o->fileSpaceList != nullptr, "VIRTUALMOUNTPOINT"},
      {o && o->subfileBackup != 0, "SUBFILEBACKUP"},
      {c.vfsNameGiven != 0, "VIRTUALFSNAME"},
  };
  bool any = false;
  for (const auto& k : conflicts)
    if (k.on) {
      nlprintf(1649, k.name, "SNAPDIFF");
      any = true;
    }
  if (any) {
    HandleConsistentRC(trSrcFile, __LINE__, 1649);
    return -1;
  }
  if (c.absolute && c.createNewBase != 2) {
    say(7550);
    return -1;
  }
  return 0;
}

void HandleConsistentRC(const char* sourceName, int line, unsigned) {
  if ((zorcCB.macroDepth > 0 || TEST_SHOWALLCONSISTENTRC.on) && !TEST_DISABLECONSISTENTRC.on) {
    int rc = gRC ? gRC->get() : 0;
    nlprintf(1900, rc);
    TRACE_VA(TR_EXTRC, sourceName, static_cast<unsigned>(line), "External RC is %ld\n", static_cast<long>(rc));
  }
}

int FinalizeOpList(ZorcGlobalCB_t* c) {
  c->opsToFree = c->operands;
  c->opsToFreeCount = c->opCount;
  return 0;
}
