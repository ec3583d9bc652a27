// Options files and the environment: where the files are, the prescans and the full
// readings.  The line-list form, the language look-up, the stanza reset and the USERS
// and GROUPS check are in optlists.cpp, the shared line grammar in optfilesint.h.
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

#include "common/opt/ie/inclexcl.h"
#include "common/fio/fiorec.h"
#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/opt/optfilesint.h"
#include "common/opt/optrewrite.h"
#include "common/opt/optstore.h"
#include "common/opt/base/optutil.h"
#include "common/string/tokutil.h"
#include "common/unx/psproc.h"
#include "common/ut/base/rc.h"
#include "common/ut/envvars.h"
#include "common/ut/trace.h"

using namespace optfile;

namespace {

const uint16_t kLogOptsOutOfUserFile[] = {
    OPTID_ERRORLOGMAX, OPTID_ERRORLOGRETENTION, OPTID_SCHEDLOGMAX,     OPTID_SCHEDLOGRETENTION,
    OPTID_ERRORLOGNAME, OPTID_AUDITLOGNAME,     OPTID_HSMLOGMAX,       OPTID_HSMLOGSAMPLEINTERVAL,
    OPTID_HSMLOGNAME,   OPTID_HSMLOGRETENTION,  OPTID_SCHEDLOGNAME,
};

std::string stripOneSlash(const char* dir) {
  std::string d = dir ? dir : "";
  if (!d.empty() && d.back() == '/') d.pop_back();
  return d;
}

std::string logBase(const clientOptions* o) {
  if (o->logDir[0]) return o->logDir;
  const char* pwd = getenv("PWD");
  if (pwd && *pwd) return pwd;
  char cwd[1025];
  if (getcwd(cwd, sizeof cwd)) return cwd;
  return "";
}

// User-file value form: white space up to the first double quote becomes single blanks.
std::string normaliseValue(const std::string& v) {
  if (v.empty() || v[0] == '"') return v;
  return collapseBlanks(v, v.find('"'));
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
      chosen = std::string(envZOR_DIR) + "/zor.opt";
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
      noteCause(&rec, rec.rc, false);
      if (addError(&rec) != 0) {
        rc = RC_NO_MEMORY;
        break;
      }
      continue;
    }
    if (!row->keepOnReset) continue;
    if (inList(kLogOptsOutOfUserFile, id)) {
      rec.rc = OPT_RC_INVALID;
      noteCause(&rec, rec.rc, true, true);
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
      noteCause(&rec, v, true);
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
  if (rc == 0 && traceFile[0]) return trBegin(traceFile, 1);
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
  bool migrateTaken = false;
  StanzaWalk walk(serverName);
  Line l;
  while (rc == 0 && walk.at() != StanzaWalk::DONE && nextLine(f, buf.data(), &counter, l)) {
    fillError(err, l, name, counter);
    int id = optionObject::optGetOptionId(l.keyword.c_str());
    if (id == OPTID_SERVERNAME) {
      rc = walk.serverLine(upper(l.value));
      if (rc != 0) {
        optCopyText(err->keyword, sizeof err->keyword, l.value.c_str());
        break;
      }
      if (walk.at() == StanzaWalk::CHOSEN) {
        validMode = VM_SYSFILE;
        TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Processing options for server: %s\n", serverName);
      }
      continue;
    }
    if (walk.at() == StanzaWalk::PROLOG) {
      if (!serverName[0] && id == OPTID_DEFAULTSERVER) {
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
    if (walk.at() != StanzaWalk::CHOSEN) continue;
    const optionEntry* row = id > 0 && id < lastId ? optGetOptEntry(id) : nullptr;
    if (!row) {
      rc = OPT_RC_INVALID;
      noteCause(err, rc, false);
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
    if (rc != 0) noteCause(err, rc, true);
  }
  validMode = VM_USERFILE;
  fclose(f);
  if (rc != 0) {
    err->rc = rc;
    return rc;
  }
  if (!walk.found()) {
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
  // Only an empty node name takes the host's: after the defaults, a name is left only
  // when it came from the command line, and replacing it would sign on as another node
  // (its later values are passed over, so it would never come back).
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
        noteCause(err, rc, false);
        break;
      }
      if (row->keepOnReset) continue;
    }
    std::string value = normaliseValue(l.value);
    rc = optValidateOption(value.c_str(), l.keyword.c_str(), counter, 1, code);
    if (rc != 0) {
      noteCause(err, rc, id > 0 && id < lastId && optGetOptEntry(id));
      break;
    }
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
    case OPT_STORE_ALL_FILES: {
      if (includeExclude) includeExclude->currentSourceNumber = 0;
      rc = optProcUserOptions(err, name, skip);
      char system[kName + 4] = "";
      if (rc == 0) rc = optProcSysOptions(err, system, skip);
      break;
    }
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
        noteCause(err, rc, rc == OPT_RC_BEFORE_STANZA);
        break;
      }
      sawStanza = true;
      rc = takeFirstStanzaNames(upper(l.value), serverName, defaultServer, migrateServer);
      break;
    }
    if (int v = optValidateOption(l.value.c_str(), l.keyword.c_str(), counter, 1, code); v != 0) {
      rc = OPT_RC_INVALID;
      noteCause(err, v, true);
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
    StanzaWalk walk(serverName);
    while (nextLine(f, lb.data(), &counter, l)) {
      fillError(err, l, buf, counter);
      int id = optionObject::optGetOptionId(l.keyword.c_str());
      if (id == OPTID_SERVERNAME) {
        rc = walk.serverLine(upper(l.value));
        if (rc != 0 || walk.at() == StanzaWalk::DONE) break;
        continue;
      }
      if (walk.at() != StanzaWalk::CHOSEN) continue;
      if (skip) {
        const optionEntry* row = id > 0 && id < lastId ? optGetOptEntry(id) : nullptr;
        if (!row || !(row->whereValid() & VM_SYSFILE)) {
          rc = OPT_RC_INVALID;
          noteCause(err, rc, row != nullptr, true);
          break;
        }
        if (row->keepOnReset) continue;
      }
      rc = optValidateOption(l.value.c_str(), l.keyword.c_str(), counter, 1, code);
      if (rc != 0) {
        noteCause(err, rc, id > 0 && id < lastId && optGetOptEntry(id));
        break;
      }
    }
    if (rc == 0 && !walk.found()) {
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
    if (rc != 0) {
      int id = optionObject::optGetOptionId(l.keyword.c_str());
      noteCause(err, rc, id > 0 && id < lastId && optGetOptEntry(id));
      break;
    }
  }
  fclose(f);
  return rc;
}
