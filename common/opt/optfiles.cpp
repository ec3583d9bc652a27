// Options files, server stanzas and the environment: where the files are, the line
// grammar, the prescans, the full readings, the line-list form, the language look-up,
// the stanza reset and the USERS and GROUPS check.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "common/ba/inclexcl.h"
#include "common/fio/fiorec.h"
#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/opt/optrewrite.h"
#include "common/opt/optstore.h"
#include "common/opt/optutil.h"
#include "common/string/tokutil.h"
#include "common/unx/psproc.h"
#include "common/ut/rc.h"
#include "common/ut/rcglobal.h"
#include "common/ut/trace.h"

namespace {

constexpr size_t kLine = 3585;
constexpr size_t kName = 1280;
const char kInstallDir[] = "/opt/vantor/kvt/client/ba/bin";
const char kApiInstallDir[] = "/opt/vantor/kvt/client/api/bin64";

const uint16_t kLogOptsOutOfUserFile[] = {
    OPTID_ERRORLOGMAX, OPTID_ERRORLOGRETENTION, OPTID_SCHEDLOGMAX,     OPTID_SCHEDLOGRETENTION,
    OPTID_ERRORLOGNAME, OPTID_AUDITLOGNAME,     OPTID_HSMLOGMAX,       OPTID_HSMLOGSAMPLEINTERVAL,
    OPTID_HSMLOGNAME,   OPTID_HSMLOGRETENTION,  OPTID_SCHEDLOGNAME,
};

// Options allowed before the first stanza, in this order; the list form takes the
// first 18.
const uint16_t kProlog[] = {
    OPTID_DEFAULTSERVER,     OPTID_MIGRATESERVER,   OPTID_CHECKTHRESHOLDS,      OPTID_RECONCILEINTERVAL,
    OPTID_CANDIDATESINTERVAL, OPTID_MAXTHRESHOLDPROC, OPTID_MAXRECONCILEPROC,  OPTID_MINRECALLDAEMONS,
    OPTID_MAXRECALLDAEMONS,  OPTID_MIGFILEEXPIRATION, OPTID_MINMIGFILESIZE,    OPTID_MAXMIGRATORS,
    OPTID_MAXCANDPROCS,      OPTID_OVERLAPRECALL,   OPTID_CHECKFORORPHANS,      OPTID_HSMDISTRIBUTEDRECALL,
    OPTID_KERNELMESSAGES,    OPTID_HSMMAXRECALLTAPEDRIVES, OPTID_REPLTCPSERVERADDRESS, OPTID_REPLTCPPORT,
    OPTID_REPLSERVERNAME,    OPTID_REPLSERVERGUID,  OPTID_HSMBACKENDMODE,       OPTID_REPLSSLPORT,
};
const uint16_t kPrologAfterKvtFree[] = {OPTID_HSMLOGEVENTFLAGS, OPTID_HSMLOGFORMAT, OPTID_HSMLOGMAX,
                                        OPTID_HSMLOGNAME,       OPTID_HSMLOGRETENTION, OPTID_HSMLOGSAMPLEINTERVAL};

const uint16_t kStanzaOptions[] = {
    OPTID_ASNODENAME,     OPTID_COMMMETHOD,       OPTID_COMMRESTARTDURATION, OPTID_COMMRESTARTINTERVAL,
    OPTID_COMPRESSALWAYS, OPTID_COMPRESSION,      OPTID_ENABLELANFREE,      OPTID_ENCRYPTIONTYPE,
    OPTID_ENCRYPTKEY,     OPTID_HSMLOGEVENTFLAGS, OPTID_HSMLOGFORMAT,       OPTID_HSMLOGMAX,
    OPTID_HSMLOGNAME,     OPTID_HSMLOGRETENTION,  OPTID_HSMLOGSAMPLEINTERVAL, OPTID_LANFREECOMMMETHOD,
    OPTID_LANFREESHMPORT, OPTID_LANFREETCPPORT,   OPTID_LANFREETCPSERVERADDRESS, OPTID_LANFREESSL,
    OPTID_NODENAME,       OPTID_PASSWORD,         OPTID_PASSWORDACCESS,     OPTID_PASSWORDDIR,
    OPTID_SHMPORT,        OPTID_SSL,              OPTID_SSLDISABLELEGACYTLS, OPTID_SSLFIPSMODE,
    OPTID_SSLREQUIRED,    OPTID_TCPADMINPORT,     OPTID_TCPBUFFSIZE,        OPTID_TCPCADADDRESS,
    OPTID_TCPCLIENTADDRESS, OPTID_TCPCLIENTPORT,  OPTID_TCPDEBUG,           OPTID_TCPNODELAY,
    OPTID_TCPPORT,        OPTID_TCPRECVDELAY,     OPTID_TCPSENDDELAY,       OPTID_TCPSERVERADDRESS,
    OPTID_TCPWINDOWSIZE,
};

template <size_t N>
bool inList(const uint16_t (&list)[N], int id, size_t count = N) {
  for (size_t i = 0; i < count && i < N; ++i)
    if (list[i] == id) return true;
  return false;
}

// One significant line, split into its keyword (upper case) and value.
struct Line {
  std::string keyword;
  std::string value;
  std::string text;
};

void splitLine(const char* buf, Line& l) {
  l.text = buf;
  std::string copy = buf;
  char* cur = copy.data();
  char kw[kName + 4];
  GetToken(&cur, kw, kName);
  optUpper7(kw);
  l.keyword = kw;
  while (optIsBlank(*cur)) ++cur;
  l.value = cur;
  while (!l.value.empty() && optIsBlank(l.value.back())) l.value.pop_back();
}

// The next line that is neither empty nor a comment; false at the end.
bool nextLine(FILE* f, char* buf, int* counter, Line& l) {
  if (!utGetNextLine(buf, kLine, f, counter, 0, 0)) return false;
  splitLine(buf, l);
  return true;
}

void fillError(optError* e, const Line& l, const char* file, int line) {
  if (!e) return;
  optErrorFill(e, l.keyword.c_str(), l.value.c_str(), file, line);
}

std::string stripOneSlash(const char* dir) {
  std::string d = dir ? dir : "";
  if (!d.empty() && d.back() == '/') d.pop_back();
  return d;
}

std::string logBase(const clientOptions* o) {
  if (o->logDir[0]) return o->logDir;
  const char* pwd = secure_getenv("PWD");
  if (pwd && *pwd) return pwd;
  char cwd[1025];
  if (getcwd(cwd, sizeof cwd)) return cwd;
  return "";
}

// User-file value form: white space up to the first double quote becomes single blanks.
std::string normaliseValue(const std::string& v) {
  if (v.empty() || v[0] == '"') return v;
  std::string out;
  size_t q = v.find('"');
  size_t stop = q == std::string::npos ? v.size() : q;
  for (size_t i = 0; i < stop; ++i) {
    char c = optIsBlank(v[i]) ? ' ' : v[i];
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  out.append(v, stop, std::string::npos);
  return out;
}

bool serverNameValid(const std::string& v) { return !v.empty() && v.size() <= 64; }

std::string upper(std::string s) {
  optUpper7(s.data());
  return s;
}

}  // namespace

// ---- Environment ----------------------------------------------------------------------

int clientOptions::optEnvVarInit() { return optEnvVarInitialize(); }

int clientOptions::optEnvVarInitialize() {
  if (clientType == ctODBCDriver) {
    if (envODBC_DIR && *envODBC_DIR) optCopyText(clientDir, sizeof clientDir, envODBC_DIR);
    else if (envSAGUI && *envSAGUI) optCopyText(clientDir, sizeof clientDir, envSAGUI);
  } else if (clientType == ctCLAPI) {
    struct stat st;
    if (!clientDir[0]) {
      if (envZORI_DIR && *envZORI_DIR && stat(envZORI_DIR, &st) == 0 && S_ISDIR(st.st_mode))
        optCopyText(clientDir, sizeof clientDir, envZORI_DIR);
      else
        optCopyText(clientDir, sizeof clientDir, kApiInstallDir);
    }
    if (!optFile[0] && envZORI_CONFIG) optCopyText(optFile, sizeof optFile, envZORI_CONFIG);
    if (!logDir[0] && envZORI_LOG) optCopyText(logDir, sizeof logDir, envZORI_LOG);
  } else {
    if (envZOR_DIR) optCopyText(clientDir, sizeof clientDir, envZOR_DIR);
    if (envZOR_LOG) optCopyText(logDir, sizeof logDir, envZOR_LOG);
  }
  if (clientDir[0]) optCopyText(clientDir, sizeof clientDir, stripOneSlash(clientDir).c_str());
  if (!clientDir[0]) optCopyText(clientDir, sizeof clientDir, clientType == ctCLAPI ? kApiInstallDir : kInstallDir);
  char repos[1300];
  getDefaultLangRepos(repos);
  optBuildFullName(clientDir, repos, "/", language, sizeof language);
  if (logDir[0]) {
    optCopyText(logDir, sizeof logDir, stripOneSlash(logDir).c_str());
    optCopyText(logDirCopy, sizeof logDirCopy, logDir);
  }
  if (clientType == ctCLAPI) {
    if (!errorLogName[0]) {
      if (logDir[0]) optBuildFullName(logDir, "zorierror.log", "/", errorLogName, sizeof errorLogName);
      else optCopyText(errorLogName, sizeof errorLogName, "zorierror.log");
    } else if (!strchr(errorLogName, '/') && logDir[0]) {
      std::string bare = errorLogName;
      optBuildFullName(logDir, bare.c_str(), "/", errorLogName, sizeof errorLogName);
    }
    return 0;
  }
  std::string base = logBase(this);
  optBuildFullName(base.c_str(), "zorerror.log", "/", errorLogName, sizeof errorLogName);
  optBuildFullName(base.c_str(), "zorsched.log", "/", schedLogName, sizeof schedLogName);
  optBuildFullName(base.c_str(), "zoraudit.log", "/", auditLogName, sizeof auditLogName);
  optBuildFullName(base.c_str(), "zorhsm.log", "/", hsmLogName, sizeof hsmLogName);
  return 0;
}

// ---- Openers --------------------------------------------------------------------------

FILE* clientOptions::optOpenUserOptionFile(char* name, const char* mode) {
  if (!name) return nullptr;
  if (!name[0]) {
    std::string chosen;
    if (clientType == ctCLAPI) {
      if (optFile[0]) chosen = optFile;
      else if (envZORI_CONFIG && *envZORI_CONFIG) chosen = envZORI_CONFIG;
      else chosen = std::string(kApiInstallDir) + "/zor.opt";
    } else if (envZOR_CONFIG && *envZOR_CONFIG) {
      chosen = envZOR_CONFIG;
    } else if (envZOR_DIR && *envZOR_DIR) {
      chosen = stripOneSlash(envZOR_DIR) + "/zor.opt";
    } else {
      chosen = std::string(kInstallDir) + "/zor.opt";
    }
    optCopyText(name, kName, chosen.c_str());
  }
  optCopyText(optFileInUse, sizeof optFileInUse, name);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "optOpenUserOptionFile(): Opening user options file '%s' .\n", name);
  return fopen(name, mode);
}

FILE* clientOptions::optOpenSystemOptionFile(char* name, const char* mode) {
  if (!name) return nullptr;
  if (!name[0]) {
    std::string dir = clientDir[0] ? clientDir : (clientType == ctCLAPI ? kApiInstallDir : kInstallDir);
    optBuildFullName(dir.c_str(), "zor.sys", "/", name, kName);
  }
  FILE* f = fopen(name, mode);
  if (!f) trNlsPrintf(trSrcFile, __LINE__, 21301, name);
  return f;
}

// ---- Prescan of the user options file ----------------------------------------------------

int clientOptions::prescanOptFile(const char* path, optError* err) {
  char name[kName + 4];
  optCopyText(name, kName, path);
  FILE* f = optOpenUserOptionFile(name, "r");
  if (!f) {
    optErrorFill(err, "", "", name, 0);
    if (err) {
      err->rc = OPT_RC_FILE_NOT_FOUND;
      addError(err);
    }
    return OPT_RC_FILE_NOT_FOUND;
  }
  std::vector<char> buf(kLine);
  int counter = 0;
  Line l;
  int rc = 0;
  while (nextLine(f, buf.data(), &counter, l)) {
    optError rec;
    optErrorReset(&rec);
    fillError(&rec, l, name, counter);
    fillError(err, l, name, counter);
    int id = optionObject::optGetOptionId(l.keyword.c_str());
    const optionEntry* row = id > 0 && id < lastId ? optGetOptEntry(id) : nullptr;
    if (!row) {
      rec.rc = OPT_RC_INVALID;
      if (addError(&rec) != 0) {
        rc = RC_NO_MEMORY;
        break;
      }
      continue;
    }
    if (!row->keepOnReset) continue;
    if (inList(kLogOptsOutOfUserFile, id)) {
      rec.rc = OPT_RC_INVALID;
      if (addError(&rec) != 0) {
        rc = RC_NO_MEMORY;
        break;
      }
      continue;
    }
    if (row->type == T_TEXT && row->fieldOffset) {
      const char* have = static_cast<const char*>(GetFieldAddress(row->fieldOffset));
      bool taken = (id == OPTID_LANGUAGE && !preLanguage) || (id == OPTID_SERVERNAME && !preServerName);
      if (have[0] && !taken) continue;
    }
    if (id == OPTID_TRACEMAX && traceMax) continue;
    if (id == OPTID_TRACESEGSIZE && traceSegSize) continue;
    int v = optValidateOption(l.value.c_str(), l.keyword.c_str(), counter, 1, SRC_APPL);
    if (v != 0) {
      rec.rc = v;
      if (addError(&rec) != 0) {
        rc = RC_NO_MEMORY;
        break;
      }
    }
  }
  fclose(f);
  fsubSetClusterNodeFlag(clusterNode);
  fsubSetClusterDisksOnlyFlag(clusterDisksOnly);
  if (rc) return rc;
  return savedErrors ? OPT_RC_INVALID : 0;
}

int clientOptions::optPrescanTrOpt(const char* fileName, optError* error) {
  int rc = prescanOptFile(fileName ? fileName : "", error);
  if (rc == 0 && traceFile[0] && !trIsStarted()) {
    int t = trBegin(traceFile, 1);
    if (t != 0) return t == -1 ? OPT_RC_INVALID : t;
  }
  return rc;
}

int clientOptions::optPrescanTrOpt(const char* fileName) {
  optError* e = new_optError();
  if (!e) return RC_NO_MEMORY;
  int rc = optPrescanTrOpt(fileName, e);
  delete_optError(e);
  return rc;
}

// ---- Server prescan of the system options file -----------------------------------------------

int clientOptions::optPrescanSysOptFile(optError* err) {
  if (!err) return RC_INVALID_PARM;
  currentError = err;
  err->fileName[0] = '\0';
  char name[kName + 4] = "";
  FILE* f = optOpenSystemOptionFile(name, "r");
  if (!f) {
    optErrorFill(err, nullptr, nullptr, name, 0);
    err->rc = OPT_RC_FILE_NOT_FOUND;
    return OPT_RC_FILE_NOT_FOUND;
  }
  optCopyText(err->fileName, sizeof err->fileName, name);
  uint16_t code = currentSource == SRC_NONE_GIVEN ? static_cast<uint16_t>(SRC_FILE) : currentSource;
  std::vector<char> buf(kLine);
  int counter = 0, rc = 0;
  bool sawServerLine = false, migrateTaken = false;
  enum { OUTSIDE, CHOSEN, PASSED, DONE } where = OUTSIDE;
  Line l;
  while (rc == 0 && where != DONE && nextLine(f, buf.data(), &counter, l)) {
    fillError(err, l, name, counter);
    int id = optionObject::optGetOptionId(l.keyword.c_str());
    if (id == OPTID_SERVERNAME) {
      sawServerLine = true;
      std::string v = upper(l.value);
      if (!serverNameValid(v)) {
        optCopyText(err->keyword, sizeof err->keyword, l.value.c_str());
        rc = OPT_RC_INVALID;
        break;
      }
      if (where == CHOSEN) {
        where = DONE;
        break;
      }
      if (!serverName[0]) optCopyText(serverName, sizeof serverName, v.c_str());
      if (v == serverName) {
        where = CHOSEN;
        validMode = VM_SYSFILE;
        TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Processing options for server: %s\n", serverName);
      } else {
        where = PASSED;
      }
      continue;
    }
    if (where == OUTSIDE) {
      if (!sawServerLine && !serverName[0] && id == OPTID_DEFAULTSERVER) {
        std::string v = upper(l.value);
        if (!serverNameValid(v)) {
          optCopyText(err->keyword, sizeof err->keyword, l.value.c_str());
          rc = OPT_RC_INVALID;
          break;
        }
        optCopyText(defaultServer, sizeof defaultServer, v.c_str());
        optCopyText(serverName, sizeof serverName, v.c_str());
        TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "DEFAULTSERVER: set serverName to %s\n", serverName);
      } else if (!serverName[0] && !migrateTaken && id == OPTID_MIGRATESERVER) {
        std::string v = upper(l.value);
        if (!serverNameValid(v)) {
          optCopyText(err->keyword, sizeof err->keyword, l.value.c_str());
          rc = OPT_RC_INVALID;
          break;
        }
        optCopyText(migrateServer, sizeof migrateServer, v.c_str());
        migrateTaken = true;
        TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "MIGRATESERVER: set serverName to %s\n", migrateServer);
      }
      continue;
    }
    if (where != CHOSEN) continue;
    const optionEntry* row = id > 0 && id < lastId ? optGetOptEntry(id) : nullptr;
    if (!row) {
      rc = OPT_RC_INVALID;
      break;
    }
    if (!row->keepOnReset) continue;
    if ((id == OPTID_ERRORLOGNAME && preErrLogName) || (id == OPTID_SCHEDLOGNAME && preSchLogName) ||
        (id == OPTID_HSMLOGNAME && preHsmLogName) || (id == OPTID_AUDITLOGNAME && preAudLogName))
      continue;
    if ((id == OPTID_ERRORLOGMAX && errorLogMax) || (id == OPTID_HSMLOGMAX && hsmLogMax) ||
        (id == OPTID_SCHEDLOGMAX && schedLogMax))
      continue;
    bool logName = id == OPTID_ERRORLOGNAME || id == OPTID_SCHEDLOGNAME || id == OPTID_HSMLOGNAME ||
                   id == OPTID_AUDITLOGNAME;
    if (!logName && row->type == T_TEXT && row->fieldOffset &&
        static_cast<const char*>(GetFieldAddress(row->fieldOffset))[0])
      continue;
    rc = optValidateOption(l.value.c_str(), l.keyword.c_str(), counter, 1, code);
  }
  validMode = VM_USERFILE;
  fclose(f);
  if (rc != 0) {
    err->rc = rc;
    return rc;
  }
  if (where != CHOSEN && where != DONE) {
    optCopyText(err->keyword, sizeof err->keyword, serverName);
    err->rc = OPT_RC_NO_STANZA;
    return OPT_RC_NO_STANZA;
  }
  return 0;
}

// ---- Full readings -------------------------------------------------------------------------------

int clientOptions::optProcOptions(const char* path, optError* err, int skip) {
  optSetOptionDefaults(0);
  currentError = err;
  mxSetSpecialChars(MX_SET_STANDARD, &specialChars);
  if (clientType != ctCLAdmin && !nodeName[0]) {
    char host[1025] = "";
    psGetComputerName(host);
    optUpper7(host);
    optCopyText(nodeName, sizeof nodeName, host);
  }
  FILE* f = fopen(path, "r");
  if (!f) {
    optErrorFill(err, nullptr, nullptr, path, 0);
    return OPT_RC_FILE_NOT_FOUND;
  }
  if (!optFile[0]) optCopyText(optFile, sizeof optFile, path);
  uint16_t code = currentSource == SRC_NONE_GIVEN ? static_cast<uint16_t>(SRC_FILE) : currentSource;
  std::vector<char> buf(kLine);
  int counter = 0, rc = 0;
  Line l;
  while (nextLine(f, buf.data(), &counter, l)) {
    fillError(err, l, path, counter);
    int id = optionObject::optGetOptionId(l.keyword.c_str());
    if (skip) {
      const optionEntry* row = id > 0 && id < lastId ? optGetOptEntry(id) : nullptr;
      if (!row) {
        rc = OPT_RC_INVALID;
        break;
      }
      if (row->keepOnReset) continue;
    }
    std::string value = normaliseValue(l.value);
    rc = optValidateOption(value.c_str(), l.keyword.c_str(), counter, 1, code);
    if (rc != 0) break;
  }
  fclose(f);
  return rc;
}

int clientOptions::optProcessOptions(int kind, char* fileName, uint16_t source, optError* err, int skip) {
  if (!err) return RC_INVALID_PARM;
  uint16_t saved = currentSource;
  currentSource = source;
  currentError = err;
  char local[kName + 4] = "";
  char* name = fileName ? fileName : local;
  optCopyText(err->fileName, sizeof err->fileName, name);
  int rc;
  switch (kind) {
    case OPT_STORE_NAMED_FILE:
      if (includeExclude) includeExclude->currentSourceNumber = 0;
      validMode = VM_CMDLINE;
      rc = optProcOptions(name, err, skip);
      validMode = VM_USERFILE;
      break;
    case OPT_STORE_USER_FILE:
      if (includeExclude) includeExclude->currentSourceNumber = 0;
      rc = optProcUserOptions(err, name, skip);
      break;
    case OPT_STORE_SYS_FILE:
      if (includeExclude) includeExclude->currentSourceNumber = 0;
      rc = optProcSysOptions(err, name, skip);
      break;
    case OPT_STORE_UPDATE_FILE:
      rc = optProcUpdateOptions(err, name);
      break;
    default:
      currentSource = saved;
      return RC_INVALID_PARM;
  }
  if (!err->fileName[0]) optCopyText(err->fileName, sizeof err->fileName, name);
  if (err->rc != OPT_RC_IE_FILE) err->rc = rc;
  currentSource = saved;
  return rc;
}

int clientOptions::optProcessOptions(int kind, char* fileName, uint16_t source, optError* err) {
  return optProcessOptions(kind, fileName, source, err, 0);
}

int clientOptions::optProcUserOptions(optError* err, char* name, int skip) {
  validMode = VM_USERFILE;
  bool named = name && name[0];
  if (clientType == ctCLAPI && optFile[0]) named = true;
  char local[kName + 4] = "";
  char* buf = name ? name : local;
  FILE* probe = optOpenUserOptionFile(buf, "r");
  if (!probe) {
    bool isError = named || (clientType != ctCLAPI && envZOR_CONFIG && *envZOR_CONFIG);
    optErrorFill(err, nullptr, nullptr, buf, 0);
    if (!isError) {
      // No options file was asked for: the program runs on its defaults.
      optSetOptionDefaults(0);
      return 0;
    }
    return OPT_RC_FILE_NOT_FOUND;
  }
  fclose(probe);
  return optProcOptions(buf, err, skip);
}

int clientOptions::optProcSysOptions(optError* err, char* name, int skip) {
  char local[kName + 4] = "";
  char* buf = name ? name : local;
  FILE* f = optOpenSystemOptionFile(buf, "r");
  if (!f) {
    optErrorFill(err, nullptr, nullptr, buf, 0);
    return OPT_RC_FILE_NOT_FOUND;
  }
  uint16_t code = currentSource == SRC_NONE_GIVEN ? static_cast<uint16_t>(SRC_FILE) : currentSource;
  std::vector<char> lb(kLine);
  int counter = 0, rc = 0;
  Line l;
  bool kvtFree = false, sawStanza = false;
  validMode = VM_SYSFILE;
  // The prolog.
  while (nextLine(f, lb.data(), &counter, l)) {
    fillError(err, l, buf, counter);
    int id = optionObject::optGetOptionId(l.keyword.c_str());
    bool prolog = inList(kProlog, id) || (kvtFree && inList(kPrologAfterKvtFree, id));
    if (!prolog) {
      if (id != OPTID_SERVERNAME) {
        rc = id > 0 && id < lastId && optGetOptEntry(id) ? OPT_RC_BEFORE_STANZA : OPT_RC_INVALID;
        break;
      }
      sawStanza = true;
      std::string v = upper(l.value);
      if (!serverName[0] && defaultServer[0]) optCopyText(serverName, sizeof serverName, defaultServer);
      if (!migrateServer[0]) {
        if (defaultServer[0]) optCopyText(migrateServer, sizeof migrateServer, defaultServer);
        else if (!serverNameValid(v)) rc = OPT_RC_INVALID;
        else optCopyText(migrateServer, sizeof migrateServer, v.c_str());
      }
      break;
    }
    if (optValidateOption(l.value.c_str(), l.keyword.c_str(), counter, 1, code) != 0) {
      rc = OPT_RC_INVALID;
      break;
    }
    if (id == OPTID_HSMBACKENDMODE && upper(l.value) == "KVTFREE") kvtFree = true;
  }
  if (rc == 0 && !sawStanza) {
    optCopyText(err->keyword, sizeof err->keyword, serverName);
    rc = OPT_RC_NO_STANZA;
  }
  // The chosen stanza.
  if (rc == 0) {
    rewind(f);
    counter = 0;
    bool inStanza = false, found = false;
    while (nextLine(f, lb.data(), &counter, l)) {
      fillError(err, l, buf, counter);
      int id = optionObject::optGetOptionId(l.keyword.c_str());
      if (id == OPTID_SERVERNAME) {
        if (inStanza) break;
        std::string v = upper(l.value);
        if (!serverNameValid(v)) {
          rc = OPT_RC_INVALID;
          break;
        }
        if (!serverName[0]) optCopyText(serverName, sizeof serverName, v.c_str());
        if (v == serverName) inStanza = found = true;
        continue;
      }
      if (!inStanza) continue;
      if (skip) {
        const optionEntry* row = id > 0 && id < lastId ? optGetOptEntry(id) : nullptr;
        if (!row || !(row->whereValid() & VM_SYSFILE)) {
          rc = OPT_RC_INVALID;
          break;
        }
        if (row->keepOnReset) continue;
      }
      rc = optValidateOption(l.value.c_str(), l.keyword.c_str(), counter, 1, code);
      if (rc != 0) break;
    }
    if (rc == 0 && !found) {
      optCopyText(err->keyword, sizeof err->keyword, serverName);
      rc = OPT_RC_NO_STANZA;
    }
  }
  fclose(f);
  validMode = VM_USERFILE;
  if (rc != 0) return rc;
  if (clientBit & 0x325) {
    bool selection = allLocal || allLofs || allNfs || allAutoNfs || allAutoLofs;
    if (!(domain && !selection)) {
      DomainEntryList* last = domain;
      while (last && last->next) last = last->next;
      domainTail = last;
      refreshLocal = 1;
    }
  }
  return 0;
}

int clientOptions::optProcUpdateOptions(optError* err, char* name) {
  validMode = VM_USERFILE;
  char local[kName + 4] = "";
  char* buf = name ? name : local;
  FILE* f = optOpenUserOptionFile(buf, "r");
  if (!f) {
    optErrorFill(err, nullptr, nullptr, buf, 0);
    return OPT_RC_FILE_NOT_FOUND;
  }
  uint16_t code = currentSource == SRC_NONE_GIVEN ? static_cast<uint16_t>(SRC_FILE) : currentSource;
  std::vector<char> lb(kLine);
  int counter = 0, rc = 0;
  Line l;
  while (nextLine(f, lb.data(), &counter, l)) {
    fillError(err, l, buf, counter);
    rc = optValidateOption(l.value.c_str(), l.keyword.c_str(), counter, 1, code);
    if (rc != 0) break;
  }
  fclose(f);
  return rc;
}

// ---- Options held as a list of lines ---------------------------------------------------------------

int clientOptions::optGetNextErrorString(osListElement_t* head, osListElement_t*, osListElement_t** cursor,
                                         int* lineCounter, int modeFlag, int sysFlag) {
  if (!cursor) return RC_INVALID_PARM;
  if (includeExclude) includeExclude->currentSourceNumber = 0;
  if (modeFlag == 0) validMode = VM_CMDLINE;
  uint16_t code = currentSource == SRC_NONE_GIVEN ? static_cast<uint16_t>(SRC_FILE) : currentSource;
  int dummy = 0;
  int* counter = lineCounter ? lineCounter : &dummy;
  auto isComment = [](const char* t) {
    while (optIsBlank(*t)) ++t;
    return *t == '\0' || *t == '*';
  };
  auto step = [&](osListElement_t* e) { return e ? e->next : head; };

  if (!sysFlag) {
    for (osListElement_t* e = step(*cursor); e; e = e->next) {
      *cursor = e;
      ++*counter;
      if (!e->text || isComment(e->text)) continue;
      Line l;
      splitLine(e->text, l);
      std::string v;
      for (size_t i = 0; i < l.value.size(); ++i) {
        if (optIsBlank(l.value[i])) {
          v += ' ';
          while (i + 1 < l.value.size() && optIsBlank(l.value[i + 1])) ++i;
        } else {
          v += l.value[i];
        }
      }
      fillError(currentError, l, "", *counter);
      int rc = optValidateOption(v.c_str(), l.keyword.c_str(), *counter, 1, code);
      if (rc != 0) return rc;
    }
    return 0;
  }

  uint32_t savedMode = validMode;
  validMode = VM_SYSFILE;
  auto finish = [&](int rc) {
    validMode = savedMode;
    return rc;
  };
  osListElement_t* e = nullptr;
  if (!*cursor) {
    // The prolog, then the defaults of the server names, then back to the top.
    osListElement_t* first = nullptr;
    for (e = head; e; e = e->next) {
      ++*counter;
      if (!e->text || isComment(e->text)) continue;
      Line l;
      splitLine(e->text, l);
      int id = optionObject::optGetOptionId(l.keyword.c_str());
      if (inList(kProlog, id, 18)) {
        *cursor = e;
        fillError(currentError, l, "", *counter);
        if (optValidateOption(l.value.c_str(), l.keyword.c_str(), *counter, 1, code) != 0)
          return finish(OPT_RC_INVALID);
        continue;
      }
      if (id != OPTID_SERVERNAME) {
        *cursor = e;
        fillError(currentError, l, "", *counter);
        return finish(OPT_RC_BEFORE_STANZA);
      }
      first = e;
      std::string v = upper(l.value);
      if (!serverName[0] && defaultServer[0]) optCopyText(serverName, sizeof serverName, defaultServer);
      if (!migrateServer[0]) {
        if (defaultServer[0]) optCopyText(migrateServer, sizeof migrateServer, defaultServer);
        else if (!serverNameValid(v)) return finish(OPT_RC_INVALID);
        else optCopyText(migrateServer, sizeof migrateServer, v.c_str());
      }
      break;
    }
    if (!first) return finish(0);
    *counter = 0;
    osListElement_t* stanza = nullptr;
    for (e = head; e; e = e->next) {
      ++*counter;
      if (!e->text || isComment(e->text)) continue;
      Line l;
      splitLine(e->text, l);
      if (optionObject::optGetOptionId(l.keyword.c_str()) != OPTID_SERVERNAME) continue;
      std::string v = upper(l.value);
      if (!serverNameValid(v)) return finish(OPT_RC_INVALID);
      if (!serverName[0]) optCopyText(serverName, sizeof serverName, v.c_str());
      if (v == serverName) {
        stanza = e;
        break;
      }
    }
    if (!stanza) {
      if (currentError) optCopyText(currentError->keyword, sizeof currentError->keyword, serverName);
      return finish(OPT_RC_NO_STANZA);
    }
    *cursor = stanza;
  }
  for (e = (*cursor)->next; e; e = e->next) {
    *cursor = e;
    ++*counter;
    if (!e->text || isComment(e->text)) continue;
    Line l;
    splitLine(e->text, l);
    if (optionObject::optGetOptionId(l.keyword.c_str()) == OPTID_SERVERNAME) break;
    fillError(currentError, l, "", *counter);
    int rc = optValidateOption(l.value.c_str(), l.keyword.c_str(), *counter, 1, code);
    if (rc != 0) return finish(rc);
  }
  return finish(0);
}

// ---- Language --------------------------------------------------------------------------------------

bool optGetLanguage(char* out, const char* userOptFile) {
  if (!out) return false;
  getDefaultLangAbbrev(out);
  auto* tmp = new (std::nothrow) clientOptions(ctCLBackup);
  if (!tmp) return false;
  bool ok = tmp->usable() && tmp->optEnvVarInitialize() == 0;
  FILE* f = nullptr;
  char name[kName + 4] = "";
  if (ok) {
    optCopyText(name, kName, userOptFile);
    f = tmp->optOpenUserOptionFile(name, "r");
    ok = f != nullptr;
  }
  if (ok) {
    std::vector<char> buf(kLine);
    int counter = 0;
    Line l;
    while (nextLine(f, buf.data(), &counter, l)) {
      if (!Abbrev(l.keyword.c_str(), "LANGUAGE", 4)) continue;
      std::string v = l.value;
      if (v.size() == 3) {
        optCopyText(out, 27, v.c_str());
        ok = true;
      } else {
        char code[27];
        ok = optLangToken2Abbrev(v.data(), code, 0) == 0;
        if (ok) optCopyText(out, 27, code);
      }
    }
    fclose(f);
  }
  delete tmp;
  return ok;
}

void clientOptions::optSetLanguage() {
  char repos[1300];
  getDefaultLangRepos(repos);
  for (char* p = repos; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  optBuildFullName(clientDir, repos, "/", language, sizeof language);
}

// ---- Stanza reset --------------------------------------------------------------------------------

void clientOptions::optResetServerStanza() {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "optResetServerStanzas: entering...\n");
  for (uint16_t id : kStanzaOptions) {
    const optionEntry* r = optGetOptEntry(id);
    if (!r || r->fieldOffset == 0) continue;
    void* f = GetFieldAddress(r->fieldOffset);
    switch (r->type) {
      case T_TEXT:
        memset(f, 0, r->size);
        optCopyText(static_cast<char*>(f), r->size, r->defaultText ? r->defaultText : "");
        break;
      case T_OWNED:
      case T_LIST:
        releaseFieldData(r, f);
        *static_cast<void**>(f) = nullptr;
        break;
      case T_DATE: memset(f, 0, 7); break;
      case T_BLOCK: memset(f, 0, r->size); break;
      case T_BYTE: *static_cast<uint8_t*>(f) = static_cast<uint8_t>(r->defaultNumber); break;
      case T_I16: *static_cast<int16_t*>(f) = static_cast<int16_t>(r->defaultNumber); break;
      case T_U16: *static_cast<uint16_t*>(f) = static_cast<uint16_t>(r->defaultNumber); break;
      case T_U32: *static_cast<uint32_t*>(f) = static_cast<uint32_t>(r->defaultNumber); break;
      case T_U64: *static_cast<uint64_t*>(f) = static_cast<uint64_t>(r->defaultNumber); break;
      default: *static_cast<int32_t*>(f) = static_cast<int32_t>(r->defaultNumber); break;
    }
  }
  if (clientType == ctCLSpaceMGT) passwordAccess = 1;
  if (!preNodeName) nodeName[0] = '\0';
  nodeNameGiven = 0;
  lanFreeCommMethod = geteuid() == 0 ? 3 : 1;
}

// ---- USERS and GROUPS ------------------------------------------------------------------------------

int clientOptions::optCheckUser() {
  if (!(platformBits & 0x02)) return RC_INVALID_PARM;
  if (!(clientBit & 0x305)) return OPT_RC_USER_ALLOWED;
  if (getuid() == 0) return OPT_RC_USER_ALLOWED;
  if (!users && !groups) return OPT_RC_USER_ALLOWED;
  auto framedIn = [](const char* list, const char* name) {
    if (!list || !name || !*name) return false;
    std::string framed = std::string(" ") + name + " ";
    return strstr(list, framed.c_str()) != nullptr;
  };
  if (users) {
    struct passwd pw, *res = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && framedIn(users, pw.pw_name))
      return OPT_RC_USER_ALLOWED;
    if (!groups) return OPT_RC_USER_REFUSED;
  }
  std::vector<gid_t> gids;
  gids.push_back(getgid());
  int n = getgroups(0, nullptr);
  if (n > 0) {
    std::vector<gid_t> sup(static_cast<size_t>(n));
    n = getgroups(n, sup.data());
    for (int i = 0; i < n && i < 16; ++i) gids.push_back(sup[static_cast<size_t>(i)]);
  }
  for (gid_t g : gids) {
    struct group gr, *res = nullptr;
    std::vector<char> buf(16384);
    if (getgrgid_r(g, &gr, buf.data(), buf.size(), &res) == 0 && res && framedIn(groups, gr.gr_name))
      return OPT_RC_USER_ALLOWED;
  }
  return OPT_RC_USER_REFUSED;
}
