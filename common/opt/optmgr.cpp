// The option manager and the reading of the options files.
#include "common/opt/optmgr.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/ut/rc.h"
#include "common/ut/rcglobal.h"
#include "common/ut/startup.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

const char kDefaultDir[] = "/opt/vantor/kvt/client/ba/bin";
const char kUserOptName[] = "zor.opt";
const char kSysOptName[] = "zor.sys";
const char kDefaultPasswordDir[] = "/etc/vorn/";
constexpr size_t kLineMax = 4096;

struct optKeyword {
  const char* name;
  unsigned minAbbrev;
  uint16_t id;
};

// Searched in order; the end entry has the identifier 999.
const optKeyword kKeywords[] = {
    {"AUDITLOGGING", 9, OPTID_AUDITLOGGING},
    {"AUDITLOGNAME", 9, OPTID_AUDITLOGNAME},
    {"DATEFORMAT", 4, OPTID_DATEFORMAT},
    {"DEDUPLICATION", 5, OPTID_DEDUPLICATION},
    {"ERRORLOGMAX", 9, OPTID_ERRORLOGMAX},
    {"ERRORLOGNAME", 9, OPTID_ERRORLOGNAME},
    {"ERRORLOGRETENTION", 9, OPTID_ERRORLOGRETENTION},
    {"HSMLOGMAX", 7, OPTID_HSMLOGMAX},
    {"HSMLOGRETENTION", 7, OPTID_HSMLOGRETENTION},
    {"LANGUAGE", 4, OPTID_LANGUAGE},
    {"NUMBERFORMAT", 4, OPTID_NUMBERFORMAT},
    {"OPTFILE", 7, OPTID_OPTFILE},
    {"PASSWORDDIR", 9, OPTID_PASSWORDDIR},
    {"PLUGINDIR", 7, OPTID_PLUGINDIR},
    {"SCHEDLOGMAX", 9, OPTID_SCHEDLOGMAX},
    {"SCHEDLOGNAME", 9, OPTID_SCHEDLOGNAME},
    {"SCHEDLOGRETENTION", 9, OPTID_SCHEDLOGRETENTION},
    {"SERVERNAME", 5, OPTID_SERVERNAME},
    {"TESTFLAGS", 9, OPTID_TESTFLAGS},
    {"TIMEFORMAT", 4, OPTID_TIMEFORMAT},
    {"TRACEFILE", 9, OPTID_TRACEFILE},
    {"TRACEFLAGS", 10, OPTID_TRACEFLAGS},
    {"TRACEMAX", 8, OPTID_TRACEMAX},
    {"TRACESEGSIZE", 12, OPTID_TRACESEGSIZE},
    {"ZORTRACELISTEN", 14, OPTID_TRACELISTEN},
    {"ALL", 3, OPTID_ALL},
    {"OFF", 3, OPTID_OFF},
    {"ON", 2, OPTID_ON},
    {"BASIC", 5, OPTID_BASIC},
    {"", 0, OPT_KEYWORD_END},
};

void copyText(char* out, size_t size, const char* text) {
  if (size == 0) return;
  size_t n = text ? strnlen(text, size - 1) : 0;
  if (n) memcpy(out, text, n);
  out[n] = '\0';
}

char* dupText(const char* s) {
  size_t n = strlen(s) + 1;
  char* p = static_cast<char*>(zorMalloc(n, trSrcFile, __LINE__));
  if (p) memcpy(p, s, n);
  return p;
}

// Options the prescans handle; the full reads leave them alone.
bool isPrescanOption(uint16_t id) {
  switch (id) {
    case OPTID_TRACEFILE: case OPTID_TRACEFLAGS: case OPTID_TRACEMAX: case OPTID_TRACESEGSIZE:
    case OPTID_TESTFLAGS: case OPTID_ERRORLOGNAME: case OPTID_ERRORLOGRETENTION:
    case OPTID_ERRORLOGMAX: case OPTID_SCHEDLOGNAME: case OPTID_SCHEDLOGRETENTION:
    case OPTID_SCHEDLOGMAX: case OPTID_AUDITLOGGING: case OPTID_AUDITLOGNAME:
    case OPTID_HSMLOGMAX: case OPTID_HSMLOGRETENTION:
      return true;
    default:
      return false;
  }
}

// Removes one pair of surrounding double or single quotes in place.
void unquote(char* v) {
  size_t n = strlen(v);
  if (n >= 2 && (v[0] == '"' || v[0] == '\'') && v[n - 1] == v[0]) {
    memmove(v, v + 1, n - 2);
    v[n - 2] = '\0';
  }
}

bool parseNumber(const char* v, unsigned limit, unsigned* out) {
  if (!*v) return false;
  for (const char* p = v; *p; ++p)
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
  errno = 0;
  unsigned long n = strtoul(v, nullptr, 10);
  if (errno != 0 || n > limit) return false;
  *out = static_cast<unsigned>(n);
  return true;
}

// "N" or days (0 .. 9999), optionally followed by D or S.
bool parseRetention(const char* v, unsigned* days, char* mode) {
  char first[32] = "", second[32] = "";
  int n = sscanf(v, "%31s %31s", first, second);
  if (n < 1) return false;
  if (strcasecmp(first, "N") == 0) {
    *days = OPT_NEVER_PRUNE;
  } else if (!parseNumber(first, 9999, days)) {
    return false;
  }
  if (n == 2) {
    if (strcasecmp(second, "D") == 0) *mode = 'D';
    else if (strcasecmp(second, "S") == 0) *mode = 'S';
    else return false;
  }
  return true;
}

bool parseYesNo(const char* v, int* out) {
  if (!strcasecmp(v, "YES") || !strcasecmp(v, "ON") || !strcmp(v, "1")) *out = 1;
  else if (!strcasecmp(v, "NO") || !strcasecmp(v, "OFF") || !strcmp(v, "0")) *out = 0;
  else return false;
  return true;
}

// Stores one option value; 0 or 400.
int applyOption(clientOptions* o, uint16_t id, const char* raw) {
  char v[OPT_PATH_SIZE];
  if (strlen(raw) >= sizeof v) return OPT_RC_INVALID;
  copyText(v, sizeof v, raw);
  unquote(v);
  unsigned n = 0;
  switch (id) {
    case OPTID_TRACEFILE: if (!*v) return OPT_RC_INVALID; copyText(o->traceFile, sizeof o->traceFile, v); return 0;
    case OPTID_TRACEFLAGS: copyText(o->traceFlags, sizeof o->traceFlags, v); return 0;
    case OPTID_TESTFLAGS: copyText(o->testFlags, sizeof o->testFlags, v); return 0;
    case OPTID_TRACEMAX:
      if (!parseNumber(v, 4194303, &n)) return OPT_RC_INVALID;
      o->traceMax = n;
      return 0;
    case OPTID_TRACESEGSIZE:
      if (!parseNumber(v, 4194303, &n) || n == 0) return OPT_RC_INVALID;
      o->traceSegSize = n;
      return 0;
    case OPTID_ERRORLOGNAME:
    case OPTID_SCHEDLOGNAME:
    case OPTID_AUDITLOGNAME: {
      if (!*v) return OPT_RC_INVALID;
      char* dst = id == OPTID_ERRORLOGNAME ? o->errorLogName
                  : id == OPTID_SCHEDLOGNAME ? o->schedLogName : o->auditLogName;
      copyText(dst, OPT_PATH_SIZE, v);
      return 0;
    }
    case OPTID_ERRORLOGMAX:
      if (!parseNumber(v, 2047, &n)) return OPT_RC_INVALID;
      o->errorLogMax = n;
      return 0;
    case OPTID_SCHEDLOGMAX:
      if (!parseNumber(v, 2047, &n)) return OPT_RC_INVALID;
      o->schedLogMax = n;
      return 0;
    case OPTID_HSMLOGMAX:
      if (!parseNumber(v, 2047, &n)) return OPT_RC_INVALID;
      o->hsmLogMax = n;
      return 0;
    case OPTID_ERRORLOGRETENTION:
      return parseRetention(v, &o->errorLogRet, &o->errorLogMode) ? 0 : OPT_RC_INVALID;
    case OPTID_SCHEDLOGRETENTION:
      return parseRetention(v, &o->schedLogRet, &o->schedLogMode) ? 0 : OPT_RC_INVALID;
    case OPTID_HSMLOGRETENTION: {
      char mode = 'D';
      return parseRetention(v, &o->hsmLogRet, &mode) ? 0 : OPT_RC_INVALID;
    }
    case OPTID_AUDITLOGGING:
      if (!strcasecmp(v, "OFF")) o->auditLogging = 0;
      else if (!strcasecmp(v, "ON") || !strcasecmp(v, "BASIC")) o->auditLogging = 1;
      else if (!strcasecmp(v, "FULL")) o->auditLogging = 2;
      else return OPT_RC_INVALID;
      return 0;
    case OPTID_SERVERNAME:
      if (!*v || strlen(v) > 64) return OPT_RC_INVALID;
      copyText(o->serverName, sizeof o->serverName, v);
      return 0;
    case OPTID_OPTFILE: return *v ? 0 : OPT_RC_INVALID;
    case OPTID_LANGUAGE:
      if (!*v || strlen(v) >= sizeof o->language) return OPT_RC_INVALID;
      copyText(o->language, sizeof o->language, v);
      return 0;
    case OPTID_DATEFORMAT:
      if (!parseNumber(v, 7, &n)) return OPT_RC_INVALID;
      o->dateFmt = static_cast<int>(n);
      return 0;
    case OPTID_TIMEFORMAT:
      if (!parseNumber(v, 4, &n)) return OPT_RC_INVALID;
      o->timeFmt = static_cast<int>(n);
      return 0;
    case OPTID_NUMBERFORMAT:
      if (!parseNumber(v, 8, &n)) return OPT_RC_INVALID;
      o->numberFmt = static_cast<int>(n);
      return 0;
    case OPTID_TRACELISTEN: return parseYesNo(v, &o->traceListen) ? 0 : OPT_RC_INVALID;
    case OPTID_DEDUPLICATION: return parseYesNo(v, &o->deduplication) ? 0 : OPT_RC_INVALID;
    case OPTID_PLUGINDIR: copyText(o->pluginDir, sizeof o->pluginDir, v); return 0;
    case OPTID_PASSWORDDIR:
      if (!*v) return OPT_RC_INVALID;
      copyText(o->passwordDir, sizeof o->passwordDir, v);
      return 0;
    default:
      return OPT_RC_INVALID;
  }
}

void fillError(optError* e, int code, const char* file, const char* keyword, const char* value) {
  if (!e) return;
  e->errCode = code;
  copyText(e->fileName, sizeof e->fileName, file);
  copyText(e->keyword, sizeof e->keyword, keyword);
  copyText(e->value, sizeof e->value, value);
}

// Reads "KEYWORD value" lines ('*' and '#' start comments).  For each option that
// want() accepts, applies it; a bad line becomes a pending error (pending true) or
// ends the read.  0, 406 (missing), 106 (not readable) or the first error's code.
template <typename Want>
int readOptFile(clientOptions* o, const char* path, Want want, bool pending, optError* err) {
  FILE* f = fopen(path, "re");
  if (!f) {
    int code = errno == EACCES ? 106 : OPT_RC_FILE_NOT_FOUND;
    fillError(err, code, path, "", "");
    return code;
  }
  char line[kLineMax];
  int rc = 0;
  while (fgets(line, sizeof line, f)) {
    size_t len = strlen(line);
    bool cut = len == sizeof line - 1 && line[len - 1] != '\n';
    while (len && (line[len - 1] == '\n' || line[len - 1] == '\r' || isspace(static_cast<unsigned char>(line[len - 1]))))
      line[--len] = '\0';
    char* p = line;
    while (isspace(static_cast<unsigned char>(*p))) ++p;
    if (cut) {  // skip the rest of an overlong line and report it
      int c;
      while ((c = fgetc(f)) != EOF && c != '\n') {}
    }
    if (!*p || *p == '*' || *p == '#') continue;
    char* key = p;
    while (*p && !isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p) *p++ = '\0';
    while (isspace(static_cast<unsigned char>(*p))) ++p;
    uint16_t id = optGetOptionId(key);
    if (!want(id)) continue;
    int r = cut ? OPT_RC_INVALID : applyOption(o, id, p);
    if (r == 0) continue;
    optError tmp{};
    fillError(&tmp, r, path, key, p);
    if (pending) {
      o->optAddPendingError(&tmp);
      if (rc == 0) rc = r;
      continue;
    }
    if (err) *err = tmp;
    rc = r;
    break;
  }
  fclose(f);
  return rc;
}

// Command-line values of the early pass override the options files.
void applyEarlyValues(clientOptions* o) {
  for (rawPrescan* r = rawList; r->optId != OPT_KEYWORD_END; ++r) {
    if (!*r->global || r->optId == OPTID_OPTFILE) continue;
    if (isPrescanOption(r->optId) || r->optId == OPTID_SERVERNAME) applyOption(o, r->optId, *r->global);
  }
}

// Applies the trace and test settings of the store: 0 or an option code.
int startTraceFromOptions(clientOptions* o) {
  if (o->testFlags[0] && trProcTestFlags(o->testFlags) != 0) return OPT_RC_INVALID;
  if (o->traceFlags[0]) {
    char flags[OPT_PATH_SIZE];
    copyText(flags, sizeof flags, o->traceFlags);
    replaceNonQuotedCommas(flags);
    if (trEnable(flags, 0) != 0) return OPT_RC_INVALID;
  }
  if (o->traceMax) trSetMaxTraceSize(o->traceMax);
  if (o->traceSegSize) trSetMaxTraceSegSize(o->traceSegSize);
  if (o->traceFile[0] && !trIsStarted()) {
    int r = trSetTraceFileName(o->traceFile);
    if (r == 0) r = trBegin(o->traceFile, 1);
    if (r != 0) return r == -1 ? OPT_RC_INVALID : r;
  }
  return 0;
}

int prescan(clientOptions* o, const char* path, optError* err) {
  int rc = readOptFile(o, path, isPrescanOption, true, err);
  if (rc == OPT_RC_FILE_NOT_FOUND || rc == 106) {
    applyEarlyValues(o);
    int t = startTraceFromOptions(o);
    (void)t;  // the missing file is the error to report
    return rc;
  }
  applyEarlyValues(o);
  int t = startTraceFromOptions(o);
  if (t != 0) {
    optError tmp{};
    fillError(&tmp, t, path, "TRACEFILE", o->traceFile);
    o->optAddPendingError(&tmp);
    if (rc == 0) rc = t;
  }
  return rc;
}

std::string dirOf(const char* env) {
  std::string d = env && *env ? env : kDefaultDir;
  if (d.back() != '/') d += '/';
  return d;
}

}  // namespace

uint16_t optGetOptionId(const char* keyword) {
  if (!keyword) return OPT_KEYWORD_END;
  size_t n = strlen(keyword);
  for (const optKeyword* k = kKeywords; k->id != OPT_KEYWORD_END; ++k) {
    if (n >= k->minAbbrev && n <= strlen(k->name) && strncasecmp(keyword, k->name, n) == 0)
      return k->id;
  }
  return OPT_KEYWORD_END;
}

void replaceNonQuotedCommas(char* text) {
  if (!text) return;
  char quote = 0;
  mblen(nullptr, 0);
  for (char* p = text; *p;) {
    int len = mblen(p, MB_CUR_MAX);
    if (len > 1) {
      p += len;
      continue;
    }
    if (quote) {
      if (*p == quote) quote = 0;
    } else if (*p == '"' || *p == '\'') {
      quote = *p;
    } else if (*p == ',') {
      *p = ' ';
    }
    ++p;
  }
}

optError* optError::newError() {
  auto* e = static_cast<optError*>(zorCalloc(1, sizeof(optError), trSrcFile, __LINE__));
  return e;
}
void optError::deleteError(optError* e) {
  if (e) zorFree(e, trSrcFile, __LINE__);
}
void optError::reset() {
  optError* keep = next;
  memset(this, 0, sizeof *this);
  next = keep;
}
void optError::log() const {
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Option error %d: file '%s', option '%s', value '%s'\n",
           errCode, fileName, keyword, value);
}
optError* new_optError() { return optError::newError(); }

void clientOptions::optFreePendingErrors() {
  while (pendingErrors) {
    optError* n = pendingErrors->next;
    optError::deleteError(pendingErrors);
    pendingErrors = n;
  }
}

int clientOptions::optAddPendingError(const optError* error) {
  optError* e = optError::newError();
  if (!e) return RC_NO_MEMORY;
  *e = *error;
  e->next = nullptr;
  optError** tail = &pendingErrors;
  while (*tail) tail = &(*tail)->next;
  *tail = e;
  return 0;
}

int clientOptions::optPrescanTrOpt(const char* optFileName, optError* error) {
  const char* path = optFileName && *optFileName ? optFileName : userOptFile;
  return prescan(this, path, error);
}

int clientOptions::optPrescanSysOptFile(optError* error) { return prescan(this, sysOptFile, error); }

int clientOptions::optPostProcessOptions(optError* error) {
  int rc = 0;
  if (errorLogMax != 0 && errorLogRet != OPT_NEVER_PRUNE) rc = OPT_RC_ERRLOG_MAX_RET;
  else if (schedLogMax != 0 && schedLogRet != OPT_NEVER_PRUNE) rc = OPT_RC_SCHLOG_MAX_RET;
  else if (hsmLogMax != 0 && hsmLogRet != OPT_NEVER_PRUNE) rc = OPT_RC_HSMLOG_MAX_RET;
  if (rc) fillError(error, rc, "", "", "");
  if (rc == 0 && !langAbbrev[0]) getDefaultLangAbbrev(langAbbrev);
  return rc;
}

int clientOptions::optPostProcessAdminOptions() { return optPostProcessOptions(nullptr); }

int clientOptions::optValidateOptionCL(const char* value, const char* name, int, int, int) {
  if (!value || !name) return OPT_RC_INVALID;
  if (*name == '-') ++name;
  uint16_t id = optGetOptionId(name);
  if (id == OPT_KEYWORD_END) return OPT_RC_INVALID;
  auto* scratch = new (std::nothrow) clientOptions;
  if (!scratch) return 102;
  int rc = applyOption(scratch, id, value);
  delete scratch;
  return rc;
}

int clientOptions::optGetClientType(const clientOptions* options, cliType_t* type) {
  if (options && type) *type = options->clientType;
  return 0;
}

int Optmgr_t::optmgrSetOptFileName(const char* name) {
  if (optFileName) zorFree(optFileName, trSrcFile, __LINE__);
  optFileName = nullptr;
  if (!name || !*name) return 0;
  optFileName = dupText(name);
  return optFileName ? 0 : 102;
}

int Optmgr_t::optmgrNlinit(char* text) {
  const char* lang = options->language[0] ? options->language : "en_US";
  nlsReturnInfo_t info{};
  int rc = nlinit(lang, 10, envZOR_DIR ? envZOR_DIR : kDefaultDir, clientType, options->dateFmt,
                  options->timeFmt, options->numberFmt, &info, nullptr);
  if (rc != 0) {
    if (text) snprintf(text, DS_INIT_MSG_SIZE, "The message catalogue for language '%s' could not be opened (rc %d).\n", lang, rc);
    return rc;
  }
  copyText(options->language, sizeof options->language, info.language);
  options->dateFmt = info.dateFmt;
  options->timeFmt = info.timeFmt;
  options->numberFmt = info.numberFmt;
  return 0;
}

static int readFull(Optmgr_t* m, clientOptions* store, const char* path) {
  optError* err = optError::newError();
  if (!err) return 102;
  int rc = readOptFile(store, path, [](uint16_t id) { return !isPrescanOption(id); }, false, err);
  if (rc != 0 && rc != OPT_RC_FILE_NOT_FOUND && m->reportHook) m->reportHook(err);
  optError::deleteError(err);
  if (m->overrideHook) m->overrideHook(store);
  return rc;
}

int Optmgr_t::optmgrRead_opt(clientOptions* store, int) {
  if (!store) return RC_INVALID_PARM;
  return readFull(this, store, optFileName ? optFileName : store->userOptFile);
}

int Optmgr_t::optmgrRead_sys(clientOptions* store, int) {
  if (!store) return RC_INVALID_PARM;
  return readFull(this, store, sysOptFileName ? sysOptFileName : store->sysOptFile);
}

Optmgr_t* new_OptionMgrObject(cliType_t type, optOverrideHook_t overrideHook, optReportHook_t reportHook) {
  auto* m = static_cast<Optmgr_t*>(zorCalloc(1, sizeof(Optmgr_t), trSrcFile, __LINE__));
  if (!m) return nullptr;
  auto* o = new (std::nothrow) clientOptions;
  if (!o) {
    zorFree(m, trSrcFile, __LINE__);
    return nullptr;
  }
  std::string dir = dirOf(envZOR_DIR);
  std::string logDir = envZOR_LOG && *envZOR_LOG ? dirOf(envZOR_LOG) : dir;
  o->clientType = type;
  if (envZOR_CONFIG && *envZOR_CONFIG) copyText(o->userOptFile, sizeof o->userOptFile, envZOR_CONFIG);
  else copyText(o->userOptFile, sizeof o->userOptFile, (dir + kUserOptName).c_str());
  copyText(o->sysOptFile, sizeof o->sysOptFile, (dir + kSysOptName).c_str());
  copyText(o->ds_dir, sizeof o->ds_dir, dir.c_str());
  copyText(o->errorLogName, sizeof o->errorLogName, (logDir + "zorerror.log").c_str());
  copyText(o->schedLogName, sizeof o->schedLogName, (logDir + "zorsched.log").c_str());
  copyText(o->auditLogName, sizeof o->auditLogName, (logDir + "zoraudit.log").c_str());
  copyText(o->passwordDir, sizeof o->passwordDir, kDefaultPasswordDir);
  m->overrideHook = overrideHook;
  m->reportHook = reportHook;
  m->clientType = type;
  m->options = o;
  optionsP = o;
  return m;
}

void delete_OptionMgrObject(Optmgr_t* mgr) {
  if (!mgr) return;
  if (mgr->optFileName) zorFree(mgr->optFileName, trSrcFile, __LINE__);
  if (mgr->sysOptFileName) zorFree(mgr->sysOptFileName, trSrcFile, __LINE__);
  zorFree(mgr, trSrcFile, __LINE__);
}

int executeAndParseVEP(const char* const*, int, int, int, int, const char*, const char*) {
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "executeAndParseVEP(): no inventory scanner on this platform.\n");
  return RC_NOT_AVAILABLE;
}
