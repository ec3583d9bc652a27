// The library's options: the option string, the filling order of a session's store and
// the option calls.
#include "api/common/apioptions.h"

#include <pthread.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/common/apianchor.h"
#include "api/common/apisetup.h"
#include "api/zorapi.h"
#include "common/nls/nlmsg.h"
#include "common/opt/base/optshared.h"
#include "common/opt/base/optutil.h"
#include "common/opt/ie/inclexcl.h"
#include "common/opt/opterr.h"
#include "common/opt/opterrmsg.h"
#include "common/opt/optmgr.h"
#include "common/opt/optstore.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Reading options files runs one store at a time: the readers keep process-wide state
// (test flags, cluster marks) beside the store they fill.
pthread_mutex_t optReadMutex = PTHREAD_MUTEX_INITIALIZER;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// value is a non-empty abbreviation of word (both in capitals).
bool abbrevOf(const std::string& value, const char* word) {
  return !value.empty() && value.size() <= strlen(word) && strncmp(word, value.c_str(), value.size()) == 0;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// A yes/no abbreviation: 1, 0, or -1 for anything else.
int yesNo(const std::string& v) {
  const std::string u = upper(v);
  if (abbrevOf(u, "YES")) return 1;
  if (abbrevOf(u, "NO")) return 0;
  return -1;
}

// Removes the quotes of a quoted word: 0, or 177 when the quote is not closed.
int unquote(std::string* v) {
  if (v->empty()) return 0;
  const char q = (*v)[0];
  if (q != '"' && q != '\'') return 0;
  if (v->size() < 2 || v->back() != q) return ZOR_RC_UNMATCHED_QUOTE;
  *v = v->substr(1, v->size() - 2);
  return 0;
}

// Text of 1 to max characters into out.
bool textOption(const std::string& v, size_t max, char* out, size_t outSize) {
  if (v.empty() || v.size() > max || v.size() >= outSize) return false;
  memcpy(out, v.data(), v.size());
  out[v.size()] = '\0';
  return true;
}

// The options the library takes itself: 0, 400, or -1 when the option is not one of them.
int libraryOption(clientOptions* o, uint16_t id, const std::string& v, apiStringOptions* extra) {
  int yn;
  switch (id) {
    case OPTID_ENABLECLIENTENCRYPTKEY:
      if ((yn = yesNo(v)) < 0) return ZOR_RC_INVALID_OPT;
      o->enableClientEncryptKey = yn;
      return 0;
    case OPTID_ENCRYPTKEY: {
      const std::string u = upper(v);
      if (abbrevOf(u, "PROMPT")) o->encryptKey = 0;
      else if (abbrevOf(u, "SAVE")) o->encryptKey = 1;
      else if (abbrevOf(u, "GENERATE")) o->encryptKey = 2;
      else if (abbrevOf(u, "NONE")) o->encryptKey = 3;
      else return ZOR_RC_INVALID_OPT;
      return 0;
    }
    case OPTID_ENABLEDEDUPCACHE:
      if ((yn = yesNo(v)) < 0) return ZOR_RC_INVALID_OPT;
      o->enableDedupCache = yn;
      return 0;
    case OPTID_DEDUPCACHEPATH:
      return textOption(v, 1023, o->dedupCachePath, sizeof o->dedupCachePath) ? 0 : ZOR_RC_INVALID_OPT;
    case OPTID_FORCEFAILOVER:
      if ((yn = yesNo(v)) < 0) return ZOR_RC_INVALID_OPT;
      o->forceFailover = yn;
      return 0;
    case OPTID_ENABLEARCHIVERETENTIONPROTECTION:
      if ((yn = yesNo(v)) < 0) return ZOR_RC_INVALID_OPT;
      o->enableArchiveRetentionProtection = yn;
      return 0;
    case OPTID_ENABLELANFREE:
      if ((yn = yesNo(v)) < 0) return ZOR_RC_INVALID_OPT;
      o->enableLanFree = yn;
      return 0;
    case OPTID_TCPSERVERADDRESS:
      return textOption(v, 63, o->tcpServerAddress, sizeof o->tcpServerAddress) ? 0 : ZOR_RC_INVALID_OPT;
    case OPTID_TCPPORT: {
      if (v.empty() || v.size() > 5) return ZOR_RC_INVALID_OPT;
      for (char c : v)
        if (!isdigit(static_cast<unsigned char>(c))) return ZOR_RC_INVALID_OPT;
      const long p = strtol(v.c_str(), nullptr, 10);
      if (p < 1 || p > 32767) return ZOR_RC_INVALID_OPT;
      o->tcpPort = static_cast<int32_t>(p);
      return 0;
    }
    case OPTID_FROMNODE:
    case OPTID_FROMOWNER: {
      char scratch[64];
      char* out = extra ? (id == OPTID_FROMNODE ? extra->fromNode : extra->fromOwner) : scratch;
      return textOption(v, 63, out, 64) ? 0 : ZOR_RC_INVALID_OPT;
    }
    case OPTID_ASNODENAME:
      return textOption(v, 63, o->asNodeName, sizeof o->asNodeName) ? 0 : ZOR_RC_INVALID_OPT;
    case OPTID_FASTQUERYBACKUP:
    case OPTID_ALLOWWILDCARDCH:
    case OPTID_E2AOBJNAME: {
      int val;
      if (v == "yes" || v == "YES") val = 1;
      else if (v == "no" || v == "NO") val = 2;
      else return ZOR_RC_INVALID_OPT;
      if (id == OPTID_FASTQUERYBACKUP) o->fastQueryBackup = val;
      else if (id == OPTID_ALLOWWILDCARDCH) o->allowWildcardCh = val;
      else o->e2aObjName = val;
      return 0;
    }
    case OPTID_EXCLUDE_ENCRYPTION: return 0;
    default: return -1;
  }
}

void fillCliOptions(const clientOptions* o, kvtCliOptions* r) {
  const uint16_t version = r->stVersion;
  memset(r, 0, sizeof *r);
  r->stVersion = version;
  optCopyText(r->zoriDir, sizeof r->zoriDir, o->clientDir);
  optCopyText(r->zoriConfig, sizeof r->zoriConfig, o->optFile);
  optCopyText(r->serverName, sizeof r->serverName, o->serverName);
  r->commMethod = static_cast<int16_t>(o->commMethod);
  const char* address = o->commMethod == 1 ? o->tcpServerAddress
                        : o->commMethod == 2 ? o->namedPipeName
                        : o->commMethod == 3 ? o->shmQueueName
                                             : "";
  optCopyText(r->commAddress, sizeof r->commAddress, address);
  optCopyText(r->nodeName, sizeof r->nodeName, o->nodeName);
  r->compression = o->compression;
  r->compressAlways = o->compressAlways;
  r->passwordAccess = o->passwordAccess == 1 ? 1 : 0;
}

void copyOldCliOptions(const kvtCliOptions* k, zorCliOptions* z) {
  memcpy(z->zoriDir, k->zoriDir, sizeof z->zoriDir);
  memcpy(z->zoriConfig, k->zoriConfig, sizeof z->zoriConfig);
  memcpy(z->serverName, k->serverName, sizeof z->serverName);
  z->commMethod = k->commMethod;
  memcpy(z->commAddress, k->commAddress, sizeof z->commAddress);
  memcpy(z->nodeName, k->nodeName, sizeof z->nodeName);
  z->compression = k->compression;
  z->compressAlways = k->compressAlways;
  z->passwordAccess = k->passwordAccess;
}

}  // namespace

int GetFullToken(char** cursor, char* out, size_t outSize) {
  char* p = *cursor;
  while (*p && isBlank(*p)) ++p;
  size_t o = 0;
  char quote = 0;
  int rc = 0;
  for (;;) {
    if (!*p) {
      if (quote) rc = ZOR_RC_UNMATCHED_QUOTE;
      break;
    }
    const char c = *p;
    if (!quote && isBlank(c)) break;
    if (o + 1 < outSize) out[o++] = c;
    ++p;
    if (quote) {
      if (c == quote) break;  // the token ends right after its closing quote
    } else if (c == '"' || c == '\'') {
      quote = c;
    }
  }
  if (outSize) out[o] = '\0';
  *cursor = p;
  return rc;
}

int ParseOptString(clientOptions* store, char* text, optError* err, apiStringOptions* extra) {
  if (!store || !text) return ZOR_RC_NULL_PARM;
  const std::string whole = text;
  // The count of tokens: one more than the runs of blanks after the leading ones.
  char* p = text;
  while (*p && isBlank(*p)) ++p;
  int count = *p ? 1 : 0;
  for (char* q = p; *q;) {
    if (isBlank(*q)) {
      while (*q && isBlank(*q)) ++q;
      if (*q) ++count;
    } else {
      ++q;
    }
  }
  std::vector<char> token(whole.size() + 2);
  bool ignore = false;
  for (int round = 0; round < count; ++round) {
    int rc = GetFullToken(&p, token.data(), token.size());
    if (rc != 0) return rc;
    if (!token[0]) continue;
    std::string tok = token.data();
    std::string value;
    const size_t eq = tok.find('=');
    if (eq != std::string::npos) {
      value = tok.substr(eq + 1);
      tok.resize(eq);
      if ((rc = unquote(&value)) != 0) return rc;
    }
    // The first character is the leading '-'; a token written without it loses its
    // first letter.
    const std::string name = tok.size() > 1 ? upper(tok.substr(1)) : std::string();
    if (name == "IGNOREFAIL") {
      ignore = true;
      continue;
    }
    const uint16_t id = name.empty() ? static_cast<uint16_t>(OPT_LAST_ID) : optGetOptionId(name.c_str());
    if (id == OPT_LAST_ID) {
      rc = ZOR_RC_INVALID_OPT;
    } else {
      rc = libraryOption(store, id, value, extra);
      if (rc < 0) rc = store->optValidateOptionCL(value.c_str(), name.c_str(), 0, 1, SRC_APPL);
    }
    if (rc == 0) continue;
    if (rc == 429) {
      if (!ignore) nlprintf(1704, name.c_str());
      continue;
    }
    if (ignore) continue;
    TRACE_VA(TR_API, trSrcFile, __LINE__, "ParseOptString: option >%s< refused, rc = %d\n", name.c_str(), rc);
    if (err) {
      optErrorFill(err, name.c_str(), whole.c_str(), "", 0);
      err->rc = rc;
    }
    return rc;
  }
  return 0;
}

static_assert(OPT_RC_LIB_NO_STANZA == ZOR_RC_NO_STANZA);

void ApiReportOptionError(int rc, optError* err) {
  const optErrorRow& row = optErrorRowOf(rc);
  // The refused value, or the option when it is unknown, misplaced or has no value.
  const char* refused = err ? optErrorToken(err) : "";
  const optErrorInserts in{err ? err->keyword : "", err ? err->fileName : "", err ? err->line : 0,
                           err ? err->value : "", err ? err->value : "", refused};
  if (row.api.msg == OPT_MSG_GENERAL) {
    optErrorPrintGeneral(nullptr, row, OPT_REPORT_API, in);
  } else {
    optErrorPrint(nullptr, row.api, in);
    optErrorPrint(nullptr, row.apiThen, in);
  }
  if (err && err->log) err->log(err);
}

namespace {

// The system options file is read again, for the stanza of the server now named: into an
// include-exclude list of the store's own (a handle's store shares the process's until
// then), and from the stanza's defaults when the options file or string chose another
// server.
int rereadSystemOptions(clientOptions* store, const char* serverBefore, const char* configfile, optError* err) {
  inclExclObj* fresh = new_InclExclObject();
  if (!fresh) return ZOR_RC_NO_MEMORY;
  delete_InclExclObject(store->includeExclude);
  store->includeExclude = fresh;
  if (strcmp(serverBefore, store->serverName) != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "SetAPIConfigOptions: server >%s< instead of >%s<\n", store->serverName,
             serverBefore);
    store->optResetServerStanza();
  }
  int rc = store->optPrescanSysOptFile(err);
  if (rc != 0) optCopyText(err->fileName, sizeof err->fileName, configfile ? configfile : "");
  if (rc == 0) {
    char name[1284] = "";
    rc = store->optProcessOptions(OPT_STORE_SYS_FILE, name, SRC_FILE, err);
  }
  if (store == optionsP) store->optFeedFileLayer();
  if (rc == ZOR_RC_NULL_PARM) rc = ZOR_RC_INVALID_OPT;
  if (rc == 406) rc = ZOR_RC_NO_STANZA;
  return rc;
}

}  // namespace

int SetAPIConfigOptions(clientOptions* store, const char* configfile, const char* optString,
                        apiStringOptions* extra) {
  if (!store) return ZOR_RC_NULL_PARM;
  // The store as it was: a file or string refused in any part leaves it so. In
  // single-thread mode the store is the process's, and the options a refused string set
  // before its bad token would silently apply to every later session.
  clientOptions* saved = nullptr;
  if (ouCloneOptions(store, &saved) != 0) {
    ouDeleteShadowOpts(&saved);
    return ZOR_RC_NO_MEMORY;
  }
  optError* err = new_optError();
  if (!err) {
    ouDeleteShadowOpts(&saved);
    return 18;
  }
  int rc = 0;
  char serverBefore[sizeof store->serverName];
  optCopyText(serverBefore, sizeof serverBefore, store->serverName);
  std::string traceBefore = store->traceFile;
  {
    // The options file the store names comes first.
    char name[1284] = "";
    pthread_mutex_lock(&optReadMutex);
    rc = store->optProcessOptions(OPT_STORE_USER_FILE, name, SRC_FILE, err);
    pthread_mutex_unlock(&optReadMutex);
    if (rc == ZOR_RC_NULL_PARM) rc = ZOR_RC_INVALID_OPT;
  }
  if (rc == 0 && configfile && configfile[0]) {
    std::string name = configfile;
    name.resize(name.size() + 1284);
    pthread_mutex_lock(&optReadMutex);
    rc = store->optProcessOptions(OPT_STORE_UPDATE_FILE, name.data(), SRC_FILE, err);
    pthread_mutex_unlock(&optReadMutex);
    if (rc != 0) {
      if (!err->fileName[0]) optCopyText(err->fileName, sizeof err->fileName, configfile);
      if (rc == ZOR_RC_NULL_PARM) rc = ZOR_RC_INVALID_OPT;
    }
  }
  if (rc == 0 && optString && optString[0]) {
    std::vector<char> copy(optString, optString + strlen(optString) + 1);
    rc = ParseOptString(store, copy.data(), err, extra);
    if (rc != 0) optCopyText(err->fileName, sizeof err->fileName, "OPTIONS STRING");
  }
  // A trace file the session's file or string named is opened; the one the process's
  // options named was opened at set-up and is not opened again (the trace keeps running).
  if (rc == 0 && store->traceFile[0] && traceBefore != store->traceFile) {
    rc = trBegin(store->traceFile, 1);
    if (rc != 0) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "SetAPIConfigOptions: the trace file cannot be opened, rc = %d\n", rc);
      optCopyText(err->fileName, sizeof err->fileName, configfile && configfile[0] ? configfile : "OPTIONS STRING");
    }
  }
  // The system options file is read again for the server now named.
  if (rc == 0) {
    pthread_mutex_lock(&optReadMutex);
    rc = rereadSystemOptions(store, serverBefore, configfile, err);
    pthread_mutex_unlock(&optReadMutex);
    // The option string overrides the system options file again.
    if (rc == 0 && optString && optString[0]) {
      std::vector<char> copy(optString, optString + strlen(optString) + 1);
      rc = ParseOptString(store, copy.data(), err, extra);
      if (rc != 0) optCopyText(err->fileName, sizeof err->fileName, "OPTIONS STRING");
    }
  }
  // The node replication table of the process follows the first session that names one,
  // as long as the process's options left it in the installation folder.
  if (rc == 0 && optionsP && store != optionsP && store->nrTablePath[0]) {
    pthread_mutex_lock(&optReadMutex);
    if (strcmp(optionsP->nrTablePath, optionsP->clientDir) == 0 && strcmp(store->nrTablePath, optionsP->nrTablePath) != 0)
      optCopyText(optionsP->nrTablePath, sizeof optionsP->nrTablePath, store->nrTablePath);
    pthread_mutex_unlock(&optReadMutex);
  }
  if (rc == 0) {
    pthread_mutex_lock(&optReadMutex);
    rc = store->optPostProcessOptions(err);
    pthread_mutex_unlock(&optReadMutex);
    if (rc != 0) optCopyText(err->fileName, sizeof err->fileName, "OPTIONS POSTPROC");
    if (rc == 0 && err->log) err->log(err);
  }
  if (rc != 0) {
    ApiReportOptionError(rc, err);
    pthread_mutex_lock(&optReadMutex);
    const int rrc = ouResetOptions(store, saved);
    pthread_mutex_unlock(&optReadMutex);
    if (rrc != 0)
      TRACE_VA(TR_API, trSrcFile, __LINE__, "SetAPIConfigOptions: the store could not be put back, rc = %d\n", rrc);
  }
  ouDeleteShadowOpts(&saved);
  delete_optError(err);
  return rc;
}

extern "C" {

int16_t kvtQuerySessOptions(kvtUint32_t handle, kvtCliOptions* r) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorQuerySessoptions ENTRY:\n");
  S_DSANCHOR* a = nullptr;
  int16_t rc = anFindAnchor(handle, &a);
  if (rc == 0) rc = anRunStateMachine(a, EV_QUERY_SESS_OPTIONS);
  if (rc == 0 && !r) rc = ZOR_RC_NULL_PARM;
  if (rc == 0 && !a->dsData->optP) rc = ZOR_RC_NO_SESS_BLK;
  if (rc == 0) {
    fillCliOptions(a->dsData->optP, r);
    rc = anFinishStateMachine(a);
  }
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorQuerySessOptions", rc);
  return rc;
}

int16_t zorQuerySessOptions(zorUint32_t handle, zorCliOptions* old) {
  if (!old) return ZOR_RC_NULL_PARM;
  kvtCliOptions r;
  memset(&r, 0, sizeof r);
  r.stVersion = kvtCliOptionsVersion;
  int16_t rc = kvtQuerySessOptions(handle, &r);
  if (rc == 0) copyOldCliOptions(&r, old);
  return rc;
}

int16_t kvtQueryCliOptions(kvtCliOptions* r) {
  int16_t rc = static_cast<int16_t>(psIsEntryAllowed(1));
  if (rc != 0) return rc;
  if (!r) return ZOR_RC_NULL_PARM;
  bool own = false;
  if (APISingleThread) {
    if (anCount() > 0) return ZOR_RC_BAD_CALL_SEQUENCE;
    if (!apiProcessSetUp()) {
      rc = ApiSetUp(0, nullptr, nullptr, nullptr, "zorQueryCliOptions");
      if (rc != 0) {
        ApiCleanUp(nullptr, rc);
        return rc;
      }
      own = true;
    }
  } else if (!apiProcessSetUp()) {
    // Multithread mode reads the store of kvtSetUp; without it there is none to read.
    return ZOR_RC_BAD_CALL_SEQUENCE;
  }
  fillCliOptions(optionsP, r);
  if (own) ApiCleanUp(nullptr, 0);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorQueryCliOptions", 0);
  return 0;
}

int16_t zorQueryCliOptions(zorCliOptions* old) {
  if (!old) return ZOR_RC_NULL_PARM;
  kvtCliOptions r;
  memset(&r, 0, sizeof r);
  r.stVersion = kvtCliOptionsVersion;
  int16_t rc = kvtQueryCliOptions(&r);
  if (rc == 0) copyOldCliOptions(&r, old);
  return rc;
}

}  // extern "C"
