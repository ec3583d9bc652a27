// The option store: construction and reset, sources, validation, errors, queries,
// and the deep copies its shadow copies are made of.
#include "common/opt/optstore.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <strings.h>

#include "common/opt/ie/inclexcl.h"
#include "common/fio/fiorec.h"
#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/nls/nlmsg.h"
#include "common/opt/base/optutil.h"
#include "common/opt/opttable.h"
#include "common/string/tokutil.h"
#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

clientOptions* optionsP = nullptr;

namespace {

constexpr int kSourceCount = 1000;

uint32_t bitOfClientType(int type) {
  switch (type) {
    case ctCLBackup: return 0x0001;
    case ctCLAdmin: return 0x0002;
    case ctGUIBackup: return 0x0004;
    case ctODBCDriver: return 0x0008;
    case ctCLAPI: return 0x0040;
    case ctCLSpaceMGT: return 0x0020;
    case ctDICAD: return 0x0080;
    case ctDIWebClien: return 0x0100;
    case ctDIJavaGUI: return 0x0200;
    default: return 0;
  }
}

// Unit of a size text from its last character: G 3, M 2, else 1.
int unitOf(const char* value) {
  size_t n = value ? strlen(value) : 0;
  while (n > 0 && optIsBlank(value[n - 1])) --n;
  if (n == 0) return 1;
  char c = value[n - 1];
  if (c == 'G' || c == 'g') return 3;
  if (c == 'M' || c == 'm') return 2;
  return 1;
}

DomainEntryList* copyNameList(const DomainEntryList* src, const DomainEntryList* srcTail, DomainEntryList** tailCopy,
                              bool* ok) {
  DomainEntryList* head = nullptr;
  DomainEntryList** link = &head;
  if (tailCopy) *tailCopy = nullptr;
  for (const DomainEntryList* n = src; n; n = n->next) {
    DomainEntryList* c = optNewNameNode(n->name);
    if (!c) {
      *ok = false;
      return head;
    }
    *link = c;
    link = &c->next;
    if (tailCopy && n == srcTail) *tailCopy = c;
  }
  return head;
}

replSvrConnData_t* copyReplList(const replSvrConnData_t* src, const replSvrConnData_t* srcCur,
                                replSvrConnData_t** curCopy, bool* ok) {
  replSvrConnData_t* head = nullptr;
  replSvrConnData_t** link = &head;
  *curCopy = nullptr;
  for (const replSvrConnData_t* n = src; n; n = n->next) {
    auto* c = static_cast<replSvrConnData_t*>(zorMalloc(sizeof(replSvrConnData_t), trSrcFile, __LINE__));
    if (!c) {
      *ok = false;
      return head;
    }
    *c = *n;
    c->next = nullptr;
    *link = c;
    link = &c->next;
    if (n == srcCur) *curCopy = c;
  }
  return head;
}

}  // namespace

// ---- Name lists ------------------------------------------------------------------

DomainEntryList* optNewNameNode(const char* name) {
  size_t n = name ? strlen(name) : 0;
  auto* node = static_cast<DomainEntryList*>(zorMalloc(sizeof(DomainEntryList) + n, trSrcFile, __LINE__));
  if (!node) return nullptr;
  node->next = nullptr;
  if (n) memcpy(node->name, name, n);
  node->name[n] = '\0';
  return node;
}

void optFreeNameList(DomainEntryList** list) {
  if (!list) return;
  DomainEntryList* n = *list;
  while (n) {
    DomainEntryList* next = n->next;
    zorFree(n, trSrcFile, __LINE__);
    n = next;
  }
  *list = nullptr;
}

bool optAppendName(DomainEntryList** list, const char* name) {
  DomainEntryList* node = optNewNameNode(name);
  if (!node) return false;
  DomainEntryList** link = list;
  while (*link) link = &(*link)->next;
  *link = node;
  return true;
}

void optFreeReplList(replSvrConnData_t** list) {
  if (!list) return;
  replSvrConnData_t* n = *list;
  while (n) {
    replSvrConnData_t* next = n->next;
    zorFree(n, trSrcFile, __LINE__);
    n = next;
  }
  *list = nullptr;
}

// ---- Construction and reset --------------------------------------------------------

clientOptions::clientOptions(cliType_t type) : clientOptions(type, optionTable, OPT_LAST_ID, optSharedOptionTable) {}

clientOptions::clientOptions(cliType_t type, const optionEntry* rows, int16_t last,
                             const optSharedOptionTableEntry_t* shared)
    : optStoreValues(), optionObject(rows, last, shared) {
  if (!initialised) return;
  if (static_cast<void*>(static_cast<optionObject*>(this)) != static_cast<void*>(this)) abort();
  if (initializeControlInfo(type) != 0 || optSetOptionDefaults(1) != 0) {
    if (index) zorFree(index, trSrcFile, __LINE__);
    index = nullptr;
    delete sharedTable;
    sharedTable = nullptr;
    initialised = 0;
  }
}

clientOptions::~clientOptions() {
  if (shadow) {
    // A shadow copy owns its copies only; the table objects are its store's.
    releaseOwned();
    optFreeSavedErrors();
    delete_InclExclObject(includeExclude);
    includeExclude = nullptr;
    index = nullptr;
    sharedTable = nullptr;
  } else {
    optFreeOptions();
  }
  if (sources) zorFree(sources, trSrcFile, __LINE__);
  sources = nullptr;
}

int clientOptions::initializeControlInfo(cliType_t type) {
  int rc = optSetClientType(type);
  if (rc != 0) return rc;
  validMode = VM_USERFILE;
  currentSource = SRC_NONE_GIVEN;
  domainInsertHere = 0;
  localDomainCount = 0;
  refreshLocal = 0;
  controlWords[0] = controlWords[1] = controlWords[2] = 0;
  if (sources) zorFree(sources, trSrcFile, __LINE__);
  sources = static_cast<uint16_t*>(zorCalloc(kSourceCount, sizeof(uint16_t), trSrcFile, __LINE__));
  return sources ? 0 : RC_NO_MEMORY;
}

int clientOptions::optReset() {
  int rc = initializeControlInfo(static_cast<cliType_t>(clientType));
  if (rc != 0) return rc;
  return optSetOptionDefaults(0);
}

void clientOptions::releaseFieldData(const optionEntry* row, void* field) {
  if (row->type == T_OWNED) {
    optionObject::releaseFieldData(row, field);
    return;
  }
  if (row->type != T_LIST) return;
  if (field == &replServerList) {
    optFreeReplList(&replServerList);
    optFreeNameList(&myReplServers);
    myReplCursor = nullptr;
    replCurrent = nullptr;
    return;
  }
  auto** list = static_cast<DomainEntryList**>(field);
  optFreeNameList(list);
  if (field == &domain) {
    domainTail = nullptr;
    optFreeNameList(&domainRemoved);
  } else if (field == &fileSpaceList) {
    optFreeNameList(&vmpNames);
  }
}

int clientOptions::optSetOptionDefaults(int initial) {
  delete_InclExclObject(includeExclude);
  includeExclude = nullptr;
  setDefaults(initial);
  if (initial == 1) {
    char repos[1300];
    getDefaultLangRepos(repos);
    optCopyText(language, sizeof language, repos);
    clusterDisksOnly = fsubClusterDisksOnly();
    errorLogMode = schedLogMode = hsmLogMode = 'D';
  }
  domainTail = nullptr;
  replCurrent = nullptr;
  if (dirMcOverride) zorFree(dirMcOverride, trSrcFile, __LINE__);
  dirMcOverride = nullptr;
  archMcRecord = backMcRecord = dirMcRecord = archDirMcRecord = vmMcRecord = overRideMC{};
  maxTxnByteLimit = 2097152;
  txnLimitWord = 0;
  virtualNodeInUse = 0;
  domainKeywords = 0;
  allLocal = allLofs = allNfs = allAutoNfs = allAutoLofs = 0;
  allLocalDefault = 1;
  serverClearedPostCmd = serverClearedPreCmd = 0;
  srvClearedPreSnap = srvClearedPostSnap = 0;
  migWords[0] = -1;
  migWords[1] = -1;
  migWords[2] = 0;
  txnByteLimitUnit = 1;
  imageGapSizeUnit = 1;
  imageGapSizeGiven = 0;
  fsIdleWaitUnit = 4;
  fsIdleWaitMin = 50;
  fsIdleWaitMinUnit = 5;
  fsIdleWaitMinGiven = 1;
  computerName[0] = '\0';
  if (clientType == ctCLSpaceMGT) passwordAccess = 1;
  if (!preNodeName) nodeName[0] = '\0';
  if (clientType == ctCLAPI) {
    encryptKey = 3;
    enableDedupCache = 0;
  }
  lanFreeCommMethod = geteuid() == 0 ? 3 : 1;
  vmBackupType = optGetVMDefaultBackupType();
  includeExclude = new_InclExclObject();
  inclExclGiven = 0;
  return includeExclude ? 0 : RC_NO_MEMORY;
}

void clientOptions::optFreeOptions() {
  encWipe(password, sizeof password);
  encWipe(vmcPw, sizeof vmcPw);
  encWipe(vcdPw, sizeof vcdPw);
  delete_InclExclObject(includeExclude);
  includeExclude = nullptr;
  if (attached) {
    attached->release();
    delete attached;
    attached = nullptr;
  }
  optFreeSavedErrors();
  releaseOwned();
}

// Everything owned outside the block except the sources array and the saved
// errors' reporting order; shared by the release, the reset and the shadow copies.
void clientOptions::releaseOwned() {
  if (table) {
    for (const optionEntry* r = table; r->id != lastId && r->parseKind != K_END; ++r) {
      if (r->fieldOffset == 0 || (r->type != T_OWNED && r->type != T_LIST)) continue;
      void* f = GetFieldAddress(r->fieldOffset);
      releaseFieldData(r, f);
      *static_cast<void**>(f) = nullptr;
    }
  }
  optFreeNameList(&domainRemoved);
  optFreeNameList(&vmpNames);
  optFreeNameList(&dfsMountList);
  optFreeNameList(&myReplServers);
  myReplCursor = nullptr;
  domainTail = nullptr;
  replCurrent = nullptr;
  if (dirMcOverride) zorFree(dirMcOverride, trSrcFile, __LINE__);
  dirMcOverride = nullptr;
}

// A shadow copy owns a copy of every owned text and list, not only of the DOMAIN and "-"
// lists.  Sharing the rest is a use after free: a schedule's or a command's option that
// replaces an owned text while the copy is out (ARCHMC given in the file and again on the
// schedule) frees the text the copy still points at, and the reset puts that freed pointer
// back into the store; an API session's or a thread's copy that reads options frees the
// process store's texts the same way.
int clientOptions::copyOwnedFrom(const clientOptions& other) {
  // First own nothing, so that a failure part-way leaves only this copy's own data.
  if (table) {
    for (const optionEntry* r = table; r->id != lastId && r->parseKind != K_END; ++r)
      if (r->fieldOffset && (r->type == T_OWNED || r->type == T_LIST))
        *static_cast<void**>(GetFieldAddress(r->fieldOffset)) = nullptr;
  }
  domainRemoved = vmpNames = dfsMountList = myReplServers = myReplCursor = nullptr;
  domainTail = nullptr;
  replCurrent = nullptr;
  dirMcOverride = nullptr;
  sources = nullptr;
  savedErrors = nullptr;
  includeExclude = nullptr;
  attached = nullptr;

  bool ok = true;
  auto& src = const_cast<clientOptions&>(other);
  for (const optionEntry* r = table; ok && r->id != lastId && r->parseKind != K_END; ++r) {
    if (r->fieldOffset == 0 || (r->type != T_OWNED && r->type != T_LIST)) continue;
    void* f = GetFieldAddress(r->fieldOffset);
    void* sf = src.GetFieldAddress(r->fieldOffset);
    if (*static_cast<void**>(f)) continue;  // a shared field already copied
    if (r->type == T_OWNED) {
      const char* t = *static_cast<char**>(sf);
      if (!t) continue;
      char* c = optStrDup(t);
      if (!c) ok = false;
      *static_cast<char**>(f) = c;
    } else if (r->type == T_LIST) {
      if (sf == &src.replServerList) {
        replServerList = copyReplList(src.replServerList, src.replCurrent, &replCurrent, &ok);
      } else if (sf == &src.domain) {
        domain = copyNameList(src.domain, src.domainTail, &domainTail, &ok);
      } else {
        *static_cast<DomainEntryList**>(f) =
            copyNameList(*static_cast<DomainEntryList**>(sf), nullptr, nullptr, &ok);
      }
    }
  }
  if (ok) domainRemoved = copyNameList(src.domainRemoved, nullptr, nullptr, &ok);
  if (ok) vmpNames = copyNameList(src.vmpNames, nullptr, nullptr, &ok);
  if (ok) dfsMountList = copyNameList(src.dfsMountList, nullptr, nullptr, &ok);
  if (ok) myReplServers = copyNameList(src.myReplServers, src.myReplCursor, &myReplCursor, &ok);
  if (ok && src.dirMcOverride && !(dirMcOverride = optStrDup(src.dirMcOverride))) ok = false;
  if (ok && src.sources) {
    sources = static_cast<uint16_t*>(zorMalloc(kSourceCount * sizeof(uint16_t), trSrcFile, __LINE__));
    if (sources) memcpy(sources, src.sources, kSourceCount * sizeof(uint16_t));
    else ok = false;
  }
  for (const optSavedError* e = src.savedErrors; ok && e; e = e->next)
    if (addError(&e->error) != 0) ok = false;
  includeExclude = inclExclRetain(src.includeExclude);
  return ok ? 0 : RC_NO_MEMORY;
}

// ---- Client type and sources -------------------------------------------------------

int clientOptions::optGetClientType(cliType_t* type) const {
  if (type) *type = static_cast<cliType_t>(clientType);
  return 0;
}

int clientOptions::optSetClientType(int type) {
  clientType = type;
  clientBit = bitOfClientType(type);
  return clientBit ? 0 : RC_INVALID_PARM;
}

bool clientOptions::optGetSourceEntry(int id, uint16_t* code) const {
  if (!sources || id < 0 || id >= OPT_LAST_ID) return false;
  if (code) *code = sources[id];
  return true;
}

int clientOptions::optIsOptServerForced(int id, int* forced) const {
  if (forced) *forced = 0;
  if (id < 0 || id >= OPT_LAST_ID) return OPT_RC_INVALID;
  if (forced && sources) *forced = (sources[id] & SRC_SERVER_FORCED) ? 1 : 0;
  return 0;
}

bool clientOptions::optFromCL(int id) const {
  if (!sources || id < 0 || id >= OPT_LAST_ID) return true;
  uint16_t c = sources[id];
  return c != SRC_SERVER_FORCED && c != SRC_SERVER && c != SRC_FILE;
}

// ---- Validation ---------------------------------------------------------------------

int clientOptions::optValidateOption(const char* value, const char* keyword, int line, int store, uint16_t source) {
  if (!keyword || !*keyword) return OPT_RC_INVALID;
  char token[1284];
  optCopyText(token, 1280, keyword);
  optUpper7(token);
  int id = optionObject::optGetOptionId(token);
  if (id < 0 || id >= lastId) return OPT_RC_INVALID;

  // Values taken from the command line win over later sources.
  if (id == OPTID_CLUSTERNODE && preClusterNode) return 0;
  if (id == OPTID_SERVERNAME && preServerName) return 0;
  if (id == OPTID_NODENAME && preNodeName && clientType != ctCLAPI) return 0;
  if (id == OPTID_OPTFILE && optFile[0]) return 0;
  if (id == OPTID_ENABLELANFREE && !psSupportsLanFree()) return 0;

  int rc;
  if (clientType == ctCLBackup && id == OPTID_COMPRESSION && source == SRC_FILE && sources &&
      (sources[id] & SRC_APPL)) {
    rc = optValidateOption2(value, token, line, 0, source, id);
    if (rc != OPT_RC_NOT_HERE) return rc;
  } else {
    rc = optValidateOption2(value, token, line, store, source, id);
  }
  if (rc == OPT_RC_NOT_HERE) {
    if (validMode == VM_SYSFILE) return rc;
    if (clientType == ctCLAPI && source == SRC_APPL) return rc;
    if (validMode == VM_IEFILE) {
      std::string file = includeExclude ? GetIEFileName(includeExclude, includeExclude->currentSourceNumber, this) : "";
      if (file.size() >= 2 && file.front() == '"' && file.back() == '"') file = file.substr(1, file.size() - 2);
      nlprintf(2998, token, file.c_str(), line);
    } else {
      nlprintf(1691, token, optFileInUse, line);
    }
    return 0;
  }
  if (rc != 0) return rc;
  if (store != 1) return 0;
  if (sources) sources[id] |= source;

  if (virtualNodeInUse == 1) {
    passwordAccess = 0;
    if (encryptKey == 1) encryptKey = 0;
  }
  switch (id) {
    case OPTID_ERRORPROG: trSetErrorProg(errorProg); break;
    case OPTID_AUDITLOGNAME: preAudLogName = 1; break;
    case OPTID_HSMLOGNAME: preHsmLogName = 1; break;
    case OPTID_SCHEDLOGNAME: preSchLogName = 1; break;
    case OPTID_TRACEMAX:
      if (traceMax) trSetMaxTraceSize(traceMax);
      break;
    case OPTID_TRACESEGSIZE:
      if (traceSegSize) trSetMaxTraceSegSize(traceSegSize);
      break;
    case OPTID_TXNBYTELIMIT: txnByteLimitUnit = unitOf(value); break;
    case OPTID_IMAGEGAPSIZE:
      if (!psSupportsImage()) return OPT_RC_INVALID;
      imageGapSizeGiven = 1;
      imageGapSizeUnit = unitOf(value);
      break;
    case OPTID_SNAPSHOTFSIDLERETRIES: nlprintf(1832, "SNAPSHOTFSIDLERETRIES"); break;
    default: break;
  }
  return 0;
}

int clientOptions::optValidateOptionCL(const char* value, const char* keyword, int line, int store,
                                       uint16_t source) {
  uint32_t saved = validMode;
  validMode = VM_ANY;
  int rc = optValidateOption(value, keyword, line, store, source);
  validMode = saved;
  return rc;
}

int clientOptions::optValidateOptionStr(const char* option, int store, uint16_t source) {
  if (!option) return OPT_RC_INVALID;
  std::string copy(option);
  char* cur = copy.data();
  char keyword[1284];
  GetToken(&cur, keyword, 1280);
  while (optIsBlank(*cur)) ++cur;
  return optValidateOption(cur, keyword, 0, store, source);
}

int clientOptions::optValidateAnyOptionStr(const char* option, int store, uint16_t source) {
  uint32_t savedMode = validMode;
  int savedType = clientType;
  clientBit = 0xFFFF;
  validMode = VM_ANY;
  int rc = optValidateOptionStr(option, store, source);
  optSetClientType(savedType);
  validMode = savedMode;
  return rc;
}

int clientOptions::optValidateAnyOptionStr(const wchar_t* option, int store, uint16_t source) {
  if (!option) return OPT_RC_INVALID;
  std::string narrow;
  mbstate_t st{};
  char buf[MB_LEN_MAX];
  for (const wchar_t* p = option; *p; ++p) {
    size_t n = wcrtomb(buf, *p, &st);
    if (n == static_cast<size_t>(-1)) return OPT_RC_INVALID;
    narrow.append(buf, n);
  }
  return optValidateAnyOptionStr(narrow.c_str(), store, source);
}

// ---- Errors -------------------------------------------------------------------------

int clientOptions::addError(const optError* error) {
  if (!error) return RC_INVALID_PARM;
  auto* node = static_cast<optSavedError*>(zorMalloc(sizeof(optSavedError), trSrcFile, __LINE__));
  if (!node) return RC_NO_MEMORY;
  node->next = nullptr;
  node->error = *error;
  optSavedError** link = &savedErrors;
  while (*link) link = &(*link)->next;
  *link = node;
  return 0;
}

void clientOptions::optFreeSavedErrors() {
  while (savedErrors) {
    optSavedError* n = savedErrors->next;
    zorFree(savedErrors, trSrcFile, __LINE__);
    savedErrors = n;
  }
}

// ---- Queries ------------------------------------------------------------------------

bool clientOptions::optIsSnapriftManager() const {
  if (strcasecmp(tcpServerAddress, "SNAPRIFTMANAGER") != 0) return false;
  return TEST_ENABLEVS.on || clientType == ctCLAdmin || clientType == ctCLAPI || clientType == ctDICAD ||
         clientType == ctDIWebClien || clientType > 12;
}

void clientOptions::optGetCachePath(char* out, size_t size) const {
  if (!out || size == 0) return;
  if (clientDir[0]) {
    optCopyText(out, size, clientDir);
    return;
  }
  const char* pwd = getenv("PWD");
  if (pwd && *pwd) {
    optCopyText(out, size, pwd);
    return;
  }
  char cwd[1025];
  if (getcwd(cwd, sizeof cwd)) {
    optCopyText(out, size, cwd);
    return;
  }
  out[0] = '\0';
}

int clientOptions::optValidateMinMaxSlaves() const {
  return minRecallDaemons > maxRecallDaemons ? OPT_RC_MINMAX_DAEMONS : 0;
}

// ---- Free functions -------------------------------------------------------------------

clientOptions* optGetThreadOptionP() {
  if (GAnchorP) {
    auto* mgr = static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR));
    if (mgr && mgr->thrd_returnTSD) {
      auto* own = static_cast<clientOptions*>(mgr->thrd_returnTSD(mgr, 1));
      if (own) return own;
    }
  }
  return optionsP;
}

int optGetClientType(cliType_t* type) {
  clientOptions* o = optGetThreadOptionP();
  if (type) *type = o ? static_cast<cliType_t>(o->clientType) : ctCLBackup;
  return 0;
}

uint16_t optGetOptionId(const char* word) {
  if (!word) return OPT_LAST_ID;
  for (const optSharedOptionTableEntry_t* r = optSharedOptionTable; r->id < OPT_LAST_ID; ++r)
    if (Abbrev(word, r->keyword, r->minimum)) return r->id;
  return OPT_LAST_ID;
}

void replaceNonQuotedCommas(char* text) {
  if (!text) return;
  char quote = 0;
  mbstate_t st{};
  for (char* p = text; *p;) {
    size_t len = 1;
    if (static_cast<unsigned char>(*p) >= 0x80) {
      len = mbrlen(p, MB_CUR_MAX, &st);
      if (len == static_cast<size_t>(-1) || len == static_cast<size_t>(-2) || len == 0) {
        len = 1;
        st = mbstate_t{};
      }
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
