// The start-up shared by the remote agent and the acceptor daemon: the common
// initialisation and the hooks it calls back (command-line options, option overrides,
// option errors, memory exhaustion, console).
#include "diagent/agent/diinit.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/opt/clhooks.h"
#include "common/opt/cllogin.h"
#include "common/opt/clreport.h"
#include "common/opt/optstore.h"
#include "common/ba/restore/restsetup.h"
#include "common/sch/clbetween.h"
#include "common/string/tokutil.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/ut/start/startup.h"
#include "common/ut/svc/instr.h"
#include "common/unx/errnotrans.h"
#include "common/ut/svc/console.h"
#include "common/nls/logfile.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "diagent/agent/dilisten.h"
#include "diagent/common/diglobal.h"
#include "diagent/common/options/dopterr.h"

namespace {

enum : int {
  OPT_RC_GENERAL = RC_NO_MAPPING,  // a command-line option the store refuses
  ARG_MAX_CHARS = 1278,
  MSG_ARG_TOO_LONG = 1246,
  MSG_BAD_OPTION = 267,
};

// Every catalogue message goes through the console: standard error until the options
// are in, then the web-client console log.  Warnings and errors reach the error log as
// well, by the message layer's own rule.
void toConsole(char* text) { diConsoleMsgHandler(text); }
const dsOutputFn kOutputs[9] = {toConsole, toConsole, toConsole, toConsole, toConsole,
                                toConsole, toConsole, toConsole, toConsole};

const char* consolePrefix(const dsInitInfo* info) { return info && info->clientType == ctDICAD ? "zorcad" : "zoragent"; }

thrdCleanUp_t gCleanUps[THRD_NUM_KEYS];

void noMemAbort() { diNoMemAbortHandler(); }

// Reports a command-line option on standard error with a catalogue message.
void badArgument(unsigned msg, const char* insert) {
  nlfprintf(stderr, msg, insert);
}
void badArgument(unsigned msg, int insert) {
  nlfprintf(stderr, msg, insert);
}

}  // namespace

// ---- Program hooks -------------------------------------------------------------------

int clConsoleInit(dsInitInfo* info) {
  clUtConsoleInit();
  std::string name = "zorwebcl.log";
  if (info && info->argc > 0 && info->argv && info->argv[0]) {
    const std::string program = info->argv[0];
    const size_t slash = program.rfind('/');
    if (slash != std::string::npos) name = program.substr(0, slash + 1) + name;
  }
  consoleObjectP = new_ConsoleObj(1, consolePrefix(info), name.c_str(), nullptr, 0);
  return consoleObjectP ? 0 : RC_NO_MEMORY;
}

int clConsoleReset(dsInitInfo* info) {
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "clConsoleReset() Entry\n");
  clientOptions* o = optionsP;
  std::string dir;
  if (o && o->errorLogName[0] && strchr(o->errorLogName, '/')) {
    dir = o->errorLogName;
    dir.erase(dir.rfind('/'));
  } else if (const char* pwd = getenv("PWD"); pwd && *pwd) {
    dir = pwd;
  } else {
    dir = "/opt/vantor/kvt/client/ba/bin";
  }
  if (!dir.empty() && dir.back() != '/') dir += '/';
  const std::string log = dir + "zorwebcl.log", prune = dir + "zorwebcl.pru";
  webLogFile.InitializeLogFile(o ? o->schedLogMax : 0, prune.c_str(),
                               o ? static_cast<unsigned>(o->schedLogRetention) : unsigned{LOG_NEVER_PRUNE}, 'S',
                               0, 0);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Opening cad console log: %s\n", log.c_str());
  if (!webLogFile.utOpenOutputFile(log.c_str())) {
    const int err = errno;
    if (info) info->rc = TransErrno(err, "fopen");
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Open failed for the web log, errno: %d, %sexitcode: %d\n", err,
             strerror(err), info ? info->rc : 0);
    return -1;
  }
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "The web log file handle is: %p\n", static_cast<void*>(webLogFile.stream));
  if (consoleObjectP) {
    resetConsObj(consoleObjectP, consolePrefix(info), log.c_str(), prune.c_str(),
                 static_cast<uint16_t>(o ? o->schedLogRetention : 0));
    if (TEST_INSTALLCONSOLE.on) {
      if (TEST_INSTALLCONSOLE.value == 0) {
        installConsoleCallback(consoleObjectP, consolePrintfCallback, nullptr);
      } else if (TEST_INSTALLCONSOLE.value == 1) {
        if (psdiInstallConsoleCallback(consoleObjectP, info ? info->clientType : ctDICAD) != 0)
          writeMessage(consoleObjectP, "Error installing console callback function.\n");
      } else {
        writeMessage(consoleObjectP, "Invalid value for INSTALLCONSOLE testflag.\n");
      }
    }
  }
  return 0;
}

void clConsoleTerm() {
  fflush(stdout);
  if (consoleObjectP) {
    consoleObj_o* c = consoleObjectP;
    consoleObjectP = nullptr;
    delete_ConsoleObj(c);
  }
  clUtConsoleTerm();
}

void diConsoleMsgHandler(char* text) {
  if (!text) return;
  // Without a console the text is dropped.
  if (consoleObjectP) writeMessage(consoleObjectP, text);
}

void clOutOfMemory(int line) {
  printf("CRITICAL ERROR: unable to allocate memory for initialization.\n");
  printf("                file (%s), line (%d)\n", "diinit", line);
  fflush(stdout);
}

void clOverrideOptions(clientOptions* options) {
  if (!options) return;
  options->nfsTimeout = 0;
  if (!isLibrary) options->passwordAccess = 1;
}

int clBetweenFiles(int argc, char** argv) {
  if (argc <= 6 || argv[6] == nullptr || argv[6][0] == '\0') return 0;
  clientOptions* o = optionsP;
  for (int i = 6; i < argc; ++i) {
    char* arg = argv[i];
    if (!arg) continue;
    if (strlen(arg) > ARG_MAX_CHARS) {
      badArgument(MSG_ARG_TOO_LONG, ARG_MAX_CHARS + 1);
      return -1;
    }
    std::string name = arg, value;
    const size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.erase(eq);
    }
    for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    // The value is never traced: it may be a password.
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Argument %d is: '%s'\n", i, name.c_str());
    if (name.empty() || name[0] != '-') {
      // Only what comes before the value: the value may be a secret.
      badArgument(MSG_BAD_OPTION, std::string(arg).substr(0, eq).c_str());
      return -1;
    }
    const char* word = name.c_str() + 1;
    if (Abbrev(word, "NOTRACE", 3)) {
      trReset(1);
      continue;
    }
    if (Abbrev(word, "PASSWORD", 3) && !value.empty()) {
      // The password does not stay in the process's argument list.
      encWipe(arg + eq + 1, strlen(arg + eq + 1));
    } else if (Abbrev(word, "NODENAME", 3)) {
      badArgument(MSG_BAD_OPTION, arg);
      return -1;
    } else if (Abbrev(word, "OPTFILE", 3)) {
      continue;
    }
    const int rc = o ? o->optValidateOptionCL(value.c_str(), word, 0, 1, SRC_APPL) : OPT_RC_GENERAL;
    encWipe(value.data(), value.size());
    if (rc != 0 && rc != 408) {
      badArgument(MSG_BAD_OPTION, name.c_str());
      return OPT_RC_GENERAL;
    }
    if (strncmp(word, "CLUSTER", 7) == 0 && o) o->optSetPreparsedClusterNode();
  }
  return 0;
}

// The start-up's option-error hook.
void clReportOptionError(optError* err) { diReportOptionError(err); }

// ---- The memory handlers -------------------------------------------------------------

int diNoMemAlertHandler() {
  if (GAnchorP) GAnchorP->storeInt(DI_ANCHOR_SHUTDOWN, 1);
  // The listeners by the names they are started with: no thread is named "Agent TCP
  // Acceptor", so that name would end none of them.
  thrdKillAllThreadsByName("Agent TCP V4 Acceptor");
  thrdKillAllThreadsByName("Agent TCP V6 Acceptor");
  return 1;
}

int diNoMemAbortHandler() { return RC_NO_MEMORY; }

int pkPickHandler(void*, const char*, int) { return RC_NOT_AVAILABLE; }
unsigned long pkPickTopGroup(void*, const char*) { return RC_NOT_AVAILABLE; }
void diInstallPickHandler() { rpSetPickHandler(pkPickHandler); }

// ---- The common initialisation -------------------------------------------------------

void diCliSetCleanUp(thrdCleanUp_t* table, cliType_t type) {
  if (type != ctDICAD) agentCliSetCleanUp(table);
}

int diInit(ZccAnchor** anchor, int argc, char** argv, cliType_t type) {
  for (thrdCleanUp_t& c : gCleanUps) c = nullptr;
  gCleanUps[DI_SLOT_SERVER] = diCleanUpSess;
  gCleanUps[DI_SLOT_GUI] = diCleanUpDiSess;
  gCleanUps[DI_SLOT_VSSESS] = diCleanUpVSSess;
  diCliSetCleanUp(gCleanUps, type);
  diInstallPickHandler();
  static dsInitInfo info;
  memset(&info, 0, sizeof info);
  info.clientType = type;
  info.argc = argc;
  info.argv = argv;
  info.tsdCleanUps = gCleanUps;
  info.outputFuncs = kOutputs;
  int rc = dsCommonInit(&info);
  if (rc == 0) {
    instrObj.instrStart(instrDETAIL);
    instrObj.instrStart(instrAPI);
    if (anchor) *anchor = info.anchor ? info.anchor : GAnchorP;
  } else {
    rc = info.rc != 0 ? info.rc : rc;
  }
  if (GAnchorP) {
    GAnchorP->storeInt(DI_ANCHOR_EXIT_CODE, rc);
    GAnchorP->storeInt(DI_ANCHOR_SHUTDOWN, 0);
  }
  zorSetNoMemHandler(diNoMemAlertHandler);
  zorSetAbortHandler(noMemAbort);
  return rc;
}

// ---- Login callbacks -----------------------------------------------------------------

// The session layer's call for the user, answered by the agent's login dialogue with its
// GUI (diagent/agent/dilogin.cpp).  Defined here, with the other program hooks, so that
// it takes the place of the console client's.
int gsLoginCallback(uint16_t kind, loginStruct_t* login) { return diLoginCallback(kind, login); }
