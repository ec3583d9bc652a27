// Node, policy and proxy database.  Keys are texts with "::" between their parts; the
// record's keyCompInfo locates each name in the key, so names holding "::" parse back.
#include "common/vs/fmdb/fmdbnp.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Written by updatePolicyNumbers. It begins with none of the prefixes below, so no query by kind
// returns it.
constexpr char kGlobalKey[] = "::0::GLOBALINFO";
// Each prefix closes with "::", so none is the beginning of another, and comparing a key with a
// prefix settles its kind. The query callback and the start of its walk both depend on this.
constexpr char kDom[] = "::POLICYDOM::";
constexpr char kPS[] = "::POLICYSET::";
constexpr char kMC[] = "::POLICYMC::";
constexpr char kCG[] = "::POLICYCG::";
constexpr char kUser[] = "::USERNODE::";
constexpr char kProxy[] = "::PROXYRULE::";

// The dump goes to "nodeproxydb.out" of the working directory: ".\\" is no separator
// here, and the file would be one named with a backslash.
const fmDbFile::Kind kNpKind = {dbTypeNodeProxy, fmDbTypeNodeProxy, FMDB_NPDB_TITLE, &TR_FMDB_NPDB, "fmDbNodeProxyDb",
                                &TEST_FMDBFORCENPDBRECOVERY, &TEST_FMDBDUMPNPDB, "nodeproxydb.out",
                                "fmDbNodeProxyDatabase", "node proxy", "fmDbNodeProxyOpen"};

bool noText(const char* s) { return !s || !*s; }

// Builds prefix + names joined by "::", filling the pairs (length, offset) of each name.
char* buildKey(const char* who, const char* prefix, std::initializer_list<const char*> names, char* key, keyCompInfo* info) {
  // The key is put together in a string and copied out only once it is known to fit, so a refused
  // name leaves both key and info untouched. For the names "A::B" and "C" under the policy set
  // prefix of 13 characters the key is "::POLICYSET::A::B::C", with the pairs {4, 13} and {1, 19}.
  if (!key) return nullptr;
  for (const char* n : names)
    if (noText(n)) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "%s(): NULL or Empty string, returning NULL.\n", who);
      return nullptr;
    }
  std::string k = prefix;
  keyCompInfo ki{};
  int i = 0;
  for (const char* n : names) {
    if (i) k += "::";
    // There are four pairs, which is enough for the copy group key, the one with the most names.
    if (i < 4) {
      ki.part[i].length = static_cast<uint16_t>(std::strlen(n));
      ki.part[i].offset = static_cast<uint16_t>(k.size());
    }
    k += n;
    ++i;
  }
  // The terminating zero counts against FMDB_KEY_SIZE, so the longest key text is one character
  // shorter.
  if (k.size() + 1 > FMDB_KEY_SIZE) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "%s(): key longer than %d bytes.\n", who, FMDB_KEY_SIZE - 1);
    return nullptr;
  }
  std::memcpy(key, k.c_str(), k.size() + 1);
  if (info) *info = ki;
  return key;
}

// Splits a key into its names: by the pairs when given, else at each "::".
int parseKey(const char* who, const char* key, const char* prefix, std::initializer_list<char*> outs, const keyCompInfo* info) {
  // Only the first output is compulsory; a later one may be null when the caller doesn't want that
  // name. Each output needs room for its name and the zero, for which the length of the whole key
  // plus one is always enough. The outputs are written after the whole key has parsed, so a
  // failure leaves them as they were.
  if (noText(key) || outs.size() == 0 || *outs.begin() == nullptr) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "%s(): Empty or NULL string, returning NULL.\n", who);
    return -1;
  }
  const size_t plen = std::strlen(prefix);
  const size_t klen = std::strlen(key);
  if (std::strncmp(key, prefix, plen) != 0) return -1;
  const size_t count = outs.size();
  std::vector<std::string> parts;
  // A name starts after the prefix, so its offset can't be 0; an offset of 0 in the first pair
  // means that the pairs were not filled in, and the text has to be split instead.
  if (info && info->part[0].offset) {
    for (size_t i = 0; i < count; ++i) {
      const size_t off = info->part[i].offset;
      size_t len = info->part[i].length;
      if (off > klen) return -1;
      // The last name runs to the end of the key, whatever length its pair gives.
      if (i + 1 == count) len = klen - off;
      if (off + len > klen) return -1;
      parts.emplace_back(key + off, len);
    }
  } else {
    // Without pairs the first "::" ends a name and the last name takes all that is left. "A::B::C"
    // read as two names gives "A" and "B::C", whereas the pairs would give back "A::B" and "C".
    std::string rest(key + plen);
    for (size_t i = 0; i < count; ++i) {
      if (i + 1 == count) {
        parts.push_back(rest);
        break;
      }
      const size_t p = rest.find("::");
      if (p == std::string::npos) return -1;
      parts.push_back(rest.substr(0, p));
      rest = rest.substr(p + 2);
    }
  }
  size_t i = 0;
  for (char* o : outs) {
    if (o) std::memcpy(o, parts[i].c_str(), parts[i].size() + 1);
    ++i;
  }
  return 0;
}

// Null is not too long: the key builders refuse a missing name themselves, and a missing
// description is allowed.
bool tooLong(const char* s, size_t max) { return s && std::strlen(s) > max; }

// The flag is set on failure and never cleared, so a caller can copy several texts and test it
// once at the end. A null source is no failure.
char* dupOrNull(const char* s, bool& failed) {
  if (!s) return nullptr;
  char* c = strdup(s);
  if (!c) failed = true;
  return c;
}

// The texts come from strdup and the structure from new, hence free for the one and delete for the
// other. Names that the kind of entry doesn't have are null, which free accepts, and so a
// half-filled result can be released here too.
void freePolicy(fmDbPolicyQueryResults* r) {
  std::free(r->domain);
  std::free(r->policySet);
  std::free(r->mgmtClass);
  std::free(r->copyGroup);
  delete r;
}

void PolicyListDestructor(void* data) {
  if (data) freePolicy(static_cast<fmDbPolicyQueryResults*>(data));
}

}  // namespace

char* buildDomainKey(const char* d, char* key, keyCompInfo* info) { return buildKey("buildDomainKey", kDom, {d}, key, info); }
char* buildPSKey(const char* d, const char* s, char* key, keyCompInfo* info) {
  return buildKey("buildPSKey", kPS, {d, s}, key, info);
}
char* buildMCKey(const char* d, const char* s, const char* m, char* key, keyCompInfo* info) {
  return buildKey("buildMCKey", kMC, {d, s, m}, key, info);
}
char* buildCGKey(const char* d, const char* s, const char* m, const char* c, char* key, keyCompInfo* info) {
  return buildKey("buildCGKey", kCG, {d, s, m, c}, key, info);
}
char* buildUserKey(const char* n, char* key, keyCompInfo* info) { return buildKey("buildUserKey", kUser, {n}, key, info); }
char* buildProxyRuleKey(const char* t, const char* a, char* key, keyCompInfo* info) {
  return buildKey("buildProxyRuleKey", kProxy, {t, a}, key, info);
}
int parseDomainKey(const char* key, char* d, const keyCompInfo* info) { return parseKey("parseDomainKey", key, kDom, {d}, info); }
int parsePSKey(const char* key, char* d, char* s, const keyCompInfo* info) {
  return parseKey("parsePSKey", key, kPS, {d, s}, info);
}
int parseMCKey(const char* key, char* d, char* s, char* m, const keyCompInfo* info) {
  return parseKey("parseMCKey", key, kMC, {d, s, m}, info);
}
int parseCGKey(const char* key, char* d, char* s, char* m, char* c, const keyCompInfo* info) {
  return parseKey("parseCGKey", key, kCG, {d, s, m, c}, info);
}
int parseUserKey(const char* key, char* n, const keyCompInfo* info) { return parseKey("parseUserKey", key, kUser, {n}, info); }
int parseProxyRuleKey(const char* key, char* t, char* a, const keyCompInfo* info) {
  return parseKey("parseProxyRuleKey", key, kProxy, {t, a}, info);
}

// The type must be that of the query which produced the result, because it decides which structure
// the pointer is cast to. Domain to copy group share one structure. For a type outside the kinds
// handled here nothing is freed.
void FreePolicyQueryResult(int type, void* result) {
  if (!result) return;
  if (type >= fmDbQueryDomain && type <= fmDbQueryCopyGroup) {
    freePolicy(static_cast<fmDbPolicyQueryResults*>(result));
  } else if (type == fmDbQueryProxyRule) {
    auto* r = static_cast<fmDbProxyRuleQueryResults*>(result);
    std::free(r->targetNode);
    std::free(r->agentNode);
    delete r;
  } else if (type == fmDbQueryUserNode) {
    auto* r = static_cast<fmDbUserQueryResults*>(result);
    std::free(r->nodeName);
    delete r;
  }
}

// The list was made with PolicyListDestructor, which releases the results it holds.
void FreePolicyList(LinkedList_t* list) {
  if (list) delete_LinkedList(list);
}

// Both size arguments are ignored. The counters stay 0 until onLoad or onCreate sets them.
fmDbNodeProxyDatabase::fmDbNodeProxyDatabase(uint16_t, uint16_t)
    : fmDbFile(kNpKind), lastMCNumber(0), lastCGNumber(0) {}

// An open database is closed by force here, while the object is still whole: once a base class
// destructor runs, virtual calls no longer reach the overrides of this class.
fmDbNodeProxyDatabase::~fmDbNodeProxyDatabase() {
  if (dbOpened) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "~fmDbNodeProxyDatabase(): database open, open count=%d, forcing close.\n",
                 openCount);
    fmDbNodeProxyDbClose(1, 0);
  }
  fileSaveAll();
}

// The file name is built from dbDirectory, so it has to wait until fileInit has succeeded. There
// is one such file per directory, with no node in its name.
int fmDbNodeProxyDatabase::fmDbNodeProxyDbInit(const char* directory, uint16_t reclaim, uint16_t save) {
  const int rc = fileInit(directory, reclaim, save);
  if (rc == 0) {
    const std::string f = std::string(dbDirectory) + "/" + FMDB_FILE_PREFIX + FMDB_NPDB_NAME + FMDB_FILE_SUFFIX;
    fmDbCopyText(dbFileName, sizeof dbFileName, f.c_str());
  }
  lastMCNumber = lastCGNumber = 0;
  return rc;
}

int fmDbNodeProxyDatabase::fmDbNodeProxyDbOpen(int useLock, uint16_t wait, int force) {
  // The name is handed over as a copy, so the argument doesn't point into the member dbFileName.
  std::string file = dbFileName;
  return fileOpen(file.c_str(), FMDB_NPDB_LOCK, useLock, wait, force, nullptr);
}

void fmDbNodeProxyDatabase::fmDbNodeProxyDbClose(int force, int) { fileClose(force); }

// The numbers go back to 0 and are stored before the default entries are added, so the default
// management class and the default copy group each get number 1. Those two adds then store the
// raised counters again.
int fmDbNodeProxyDatabase::onCreate() {
  lastMCNumber = lastCGNumber = 0;
  updatePolicyNumbers();
  return addDefaultDBEntries();
}

// Takes up the counters from the control record, where updatePolicyNumbers puts them, so that
// numbering goes on after the last one given out.
void fmDbNodeProxyDatabase::onLoad() {
  lastMCNumber = controlRecord->counters.np.lastMCNumber;
  lastCGNumber = controlRecord->counters.np.lastCGNumber;
}

// Stores the counters in two places: the global entry, and the control record, from which onLoad
// and dumpStream take them. Call it after every change of a counter; otherwise numbers already
// given out could be given out again after the next load.
int fmDbNodeProxyDatabase::updatePolicyNumbers() {
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  fmDBRecord rec;
  fmDbInitRecord(&rec, fmDbEntryGlobal);
  rec.u.npGlobal.lastMCNumber = lastMCNumber;
  rec.u.npGlobal.lastCGNumber = lastCGNumber;
  const int rc = dbUpdEntry(kGlobalKey, &rec);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "UpdatePolicyNumbers():  update failed, db result code=%d .\n", rc);
    lastRC = rc;
  }
  if (controlRecord) {
    controlRecord->counters.np.lastMCNumber = lastMCNumber;
    controlRecord->counters.np.lastCGNumber = lastCGNumber;
  }
  return rc;
}

// The same name is used at all four levels, which is why the delete methods compare every part
// with it. Add-or-update with check 1 overwrites entries that are already there instead of
// refusing them. The copy group keeps 2 versions of existing and 1 of deleted data, with 30 for
// the extra and 60 for the only version.
int fmDbNodeProxyDatabase::addDefaultDBEntries() {
  const char* s = FMDB_DEFAULT_POLICY;
  fmDbNodeProxyDbAddDomain(s, 30, "Default Domain", polOpAddOrUpdate, 1);
  fmDbNodeProxyDbAddPS(s, s, 1, "Default Policy Set", polOpAddOrUpdate, 1);
  fmDbNodeProxyDbAddMC(s, s, s, 1, "Default Management Class", polOpAddOrUpdate, 1, nullptr);
  fmDbNodeProxyDbAddCG(s, s, s, s, 2, 1, 30, 60, "Default Copy Group", polOpAddOrUpdate, 1, nullptr);
  return 0;
}

int fmDbNodeProxyDatabase::readEntry(const char* key, fmDBRecord* out) {
  void* p = dbQueryEntry(key);
  // The engine has three answers: the pointer value -1 for a failure, null for a missing key,
  // otherwise the record. A failure without a result code becomes -1, so that it can't pass for
  // success.
  if (p == reinterpret_cast<void*>(-1)) return resultCode ? resultCode : -1;
  if (!p) return RC_NOT_FOUND;
  // The record is copied whole, so callers work on their own copy and not through the engine's
  // pointer.
  std::memcpy(out, p, sizeof *out);
  return 0;
}

// Decides for the add methods whether a write may go ahead. An entry that exists is refused for
// polOpAdd, and for any operation when check is 0; a missing one is refused for polOpUpdate.
// Add-or-update with check 1 passes in both cases. After a failed read *exists is not set, so
// callers must return on a nonzero code before looking at it. When the entry exists, *existing
// holds its stored record.
int fmDbNodeProxyDatabase::existenceRule(const char* who, const char* key, polOperationType_t op, int check,
                                         fmDBRecord* existing, bool* exists) {
  const int rc = readEntry(key, existing);
  if (rc != 0 && rc != RC_NOT_FOUND) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "%s(): query failure, db result = %d .\n", who, rc);
    return rc;
  }
  *exists = rc == 0;
  if (*exists && (check == 0 || op == polOpAdd)) {
    TRACE_VA(TR_FMDB_NPDB, trSrcFile, __LINE__, "key exists, returning.\n");
    return RC_EXISTS;
  }
  if (!*exists && op == polOpUpdate) {
    TRACE_VA(TR_FMDB_NPDB, trSrcFile, __LINE__, "key not found, returning.\n");
    return RC_NOT_FOUND;
  }
  return 0;
}

// Sets lastRC to the outcome, success included, so the add methods can return its value directly.
int fmDbNodeProxyDatabase::writeEntry(const char* key, const fmDBRecord* rec, const char* who) {
  const int rc = dbUpdEntry(key, rec);
  if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "%s(): updated failed, result code = %d.\n", who, rc);
  return lastRC = rc;
}

int fmDbNodeProxyDatabase::fmDbNodeProxyDbAddDomain(const char* d, uint16_t days, const char* desc, polOperationType_t op,
                                                    int check) {
  // keyBuffer is shared by the methods of the object, so the lock has to be held from building the
  // key to the last use of it.
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  fmDBRecord rec, old;
  fmDbInitRecord(&rec, fmDbEntryDomain);
  // The lengths are tested first; the builder then refuses null and empty names and fills in the
  // record's name pairs. The same trace text serves all these cases.
  if (tooLong(d, FMDB_POLICY_NAME_MAX) || tooLong(desc, 255) || !buildDomainKey(d, keyBuffer, &rec.head.keyInfo)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbAddDomain(): NULL or empty string .\n");
    return lastRC = -1;
  }
  bool exists;
  if (int rc = existenceRule("fmDbNodeProxyDbAddDomain", keyBuffer, op, check, &old, &exists)) return lastRC = rc;
  // The policy part is built anew and not taken from the old record, so an update replaces it as a
  // whole.
  rec.u.policy.backRetDays = days;
  if (!noText(desc)) fmDbCopyText(rec.u.policy.description, sizeof rec.u.policy.description, desc);
  return writeEntry(keyBuffer, &rec, "fmDbNodeProxyDbAddDomain");
}

// Works as the add of a domain does, with a key of two names. The domain itself is not looked up,
// so a policy set can be stored without one.
int fmDbNodeProxyDatabase::fmDbNodeProxyDbAddPS(const char* d, const char* s, int active, const char* desc,
                                                polOperationType_t op, int check) {
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  fmDBRecord rec, old;
  fmDbInitRecord(&rec, fmDbEntryPolicySet);
  if (tooLong(d, FMDB_POLICY_NAME_MAX) || tooLong(s, FMDB_POLICY_NAME_MAX) || tooLong(desc, 255) ||
      !buildPSKey(d, s, keyBuffer, &rec.head.keyInfo)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbAddPS(): NULL or empty string .\n");
    return lastRC = -1;
  }
  bool exists;
  if (int rc = existenceRule("fmDbNodeProxyDbAddPS", keyBuffer, op, check, &old, &exists)) return lastRC = rc;
  rec.u.policy.active = static_cast<uint32_t>(active);
  if (desc) fmDbCopyText(rec.u.policy.description, sizeof rec.u.policy.description, desc);
  return writeEntry(keyBuffer, &rec, "fmDbNodeProxyDbAddPS");
}

// A management class keeps its number for life: an update takes it over from the stored record,
// and only a new class draws the next one. With the counter at 4, a new class gets 5 and the
// counter is stored as 5. The number is reported through the pointer only for a new class, and the
// pointer may be null.
int fmDbNodeProxyDatabase::fmDbNodeProxyDbAddMC(const char* d, const char* s, const char* m, int isDefault, const char* desc,
                                                polOperationType_t op, int check, uint16_t* number) {
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  fmDBRecord rec, old;
  fmDbInitRecord(&rec, fmDbEntryMgmtClass);
  if (tooLong(d, FMDB_POLICY_NAME_MAX) || tooLong(s, FMDB_POLICY_NAME_MAX) || tooLong(m, FMDB_POLICY_NAME_MAX) ||
      tooLong(desc, 255) || !buildMCKey(d, s, m, keyBuffer, &rec.head.keyInfo)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbAddMC(): NULL or empty string .\n");
    return lastRC = -1;
  }
  bool exists;
  if (int rc = existenceRule("fmDbNodeProxyDbAddMC", keyBuffer, op, check, &old, &exists)) return lastRC = rc;
  rec.u.policy.isDefault = static_cast<uint32_t>(isDefault);
  if (!noText(desc)) fmDbCopyText(rec.u.policy.description, sizeof rec.u.policy.description, desc);
  if (exists) {
    rec.u.policy.mcNumber = old.u.policy.mcNumber;
  } else {
    // Numbers are handed out as 16-bit values, so 65535 is the last. Going on would wrap to 0,
    // which the queries read as "no number given".
    if (lastMCNumber == UINT16_MAX) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbAddMC(): no management-class number is left.\n");
      return lastRC = RC_INVALID_PARM;
    }
    rec.u.policy.mcNumber = ++lastMCNumber;
  }
  if (int rc = writeEntry(keyBuffer, &rec, "fmDbNodeProxyDbAddMC")) return rc;
  // The counter is stored only when a number was drawn; an update leaves it alone.
  if (!exists) {
    if (int rc = updatePolicyNumbers()) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "updatePolicyNumbers(): failed .\n");
      return lastRC = rc;
    }
    if (number) *number = static_cast<uint16_t>(rec.u.policy.mcNumber);
  }
  return lastRC = 0;
}

int fmDbNodeProxyDatabase::fmDbNodeProxyDbAddCG(const char* d, const char* s, const char* m, const char* c, uint16_t vde,
                                                uint16_t vdd, uint16_t vre, uint16_t vro, const char* desc,
                                                polOperationType_t op, int check, uint16_t* number) {
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  fmDBRecord rec, old;
  fmDbInitRecord(&rec, fmDbEntryCopyGroup);
  if (tooLong(d, FMDB_POLICY_NAME_MAX) || tooLong(s, FMDB_POLICY_NAME_MAX) || tooLong(m, FMDB_POLICY_NAME_MAX) ||
      tooLong(c, FMDB_POLICY_NAME_MAX) || tooLong(desc, 255) || !buildCGKey(d, s, m, c, keyBuffer, &rec.head.keyInfo)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbAddCG(): NULL or empty string .\n");
    return lastRC = -1;
  }
  bool exists;
  if (int rc = existenceRule("fmDbNodeProxyDbAddCG", keyBuffer, op, check, &old, &exists)) return lastRC = rc;
  // An update starts from the stored policy part, so the copy group's number stays, and so does
  // its description when no new one is given. The four version values are always replaced.
  if (exists) rec.u.policy = old.u.policy;
  rec.u.policy.verDataExists = vde;
  rec.u.policy.verDataDeleted = vdd;
  rec.u.policy.verRetainExtra = vre;
  rec.u.policy.verRetainOnly = vro;
  if (!noText(desc)) {
    // The field may hold the old description at this point. Clearing it first keeps the tail of a
    // longer old text out of the record.
    std::memset(rec.u.policy.description, 0, sizeof rec.u.policy.description);
    fmDbCopyText(rec.u.policy.description, sizeof rec.u.policy.description, desc);
  }
  if (!exists) {
    if (lastCGNumber == UINT16_MAX) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbAddCG(): no copy-group number is left.\n");
      return lastRC = RC_INVALID_PARM;
    }
    // Copy groups count separately from management classes, so the two kinds can carry equal
    // numbers.
    rec.u.policy.cgNumber = ++lastCGNumber;
  }
  if (int rc = writeEntry(keyBuffer, &rec, "fmDbNodeProxyDbAddCG")) return rc;
  if (!exists) {
    if (int rc = updatePolicyNumbers()) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbAddCG(): updatePolicyNumbers(): failed .\n");
      return lastRC = rc;
    }
    if (number) *number = static_cast<uint16_t>(rec.u.policy.cgNumber);
  }
  return lastRC = 0;
}

// Creates the node's entry or refreshes it. Null or empty texts leave the stored values as they
// are, while isAdmin is overwritten on each call. The access date moves only when updateAccess is
// exactly 1.
int fmDbNodeProxyDatabase::fmDbNodeProxyDbAddUser(const char* node, int updateAccess, const char* platform, const char* ip,
                                                  const char* port, const char* domain, int isAdmin) {
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  fmDBRecord rec;
  // The name pairs are kept apart from the record, because readEntry overwrites the record when
  // the node is already known.
  keyCompInfo ki{};
  if (tooLong(node, FMDB_NODE_NAME_MAX) || tooLong(platform, 79) || tooLong(ip, 63) || tooLong(port, 31) ||
      tooLong(domain, FMDB_POLICY_NAME_MAX) || !buildUserKey(node, keyBuffer, &ki)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbAddUser(): NULL or empty string .\n");
    return lastRC = -1;
  }
  const int rc = readEntry(keyBuffer, &rec);
  if (rc != 0 && rc != RC_NOT_FOUND) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbAddUser(): query failure, db result = %d .\n", rc);
    return lastRC = rc;
  }
  userDbInfo& u = rec.u.user;
  // Replaces a field only by a real, different text. The field is cleared first: "Linux" copied
  // over "Windows" would otherwise leave the final "s" behind the new terminating zero.
  auto put = [](char* field, size_t size, const char* v) {
    if (!noText(v) && std::strcmp(field, v) != 0) {
      std::memset(field, 0, size);
      fmDbCopyText(field, size, v);
    }
  };
  // After a failed look-up the record holds nothing usable, so it is initialized before the
  // starting values go in. The reference u stays valid, since the record is the same object.
  if (rc == RC_NOT_FOUND) {
    fmDbInitRecord(&rec, fmDbEntryUserNode);
    rec.head.keyInfo = ki;
    u.setting5 = 1;
    u.compression = 3;
    u.encryption = 3;
    u.archDel = 1;
    u.backDel = 1;
    u.disasterBackDel = 2;
    u.setting11 = 1;
  }
  put(u.platform, sizeof u.platform, platform);
  put(u.ipAddress, sizeof u.ipAddress, ip);
  put(u.port, sizeof u.port, port);
  put(u.domain, sizeof u.domain, domain);
  u.isAdmin = isAdmin ? 1 : 0;
  if (updateAccess == 1) fmDbNow(&u.lastAccess);
  const int wrc = dbUpdEntry(keyBuffer, &rec);
  if (wrc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbAddUser(): update failed, db result = %d .\n", wrc);
  return lastRC = wrc;
}

// The two names in the key are the whole content of a rule. It is written without asking whether
// it exists: adding the same pair again rewrites the same key and makes no second entry.
int fmDbNodeProxyDatabase::fmDbNodeProxyDbAddProxyRule(const char* target, const char* agent) {
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  fmDBRecord rec;
  fmDbInitRecord(&rec, fmDbEntryProxyRule);
  if (tooLong(target, FMDB_NODE_NAME_MAX) || tooLong(agent, FMDB_NODE_NAME_MAX) ||
      !buildProxyRuleKey(target, agent, keyBuffer, &rec.head.keyInfo)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbAddProxyRule(): NULL or empty string .\n");
    return lastRC = -1;
  }
  const int rc = dbUpdEntry(keyBuffer, &rec);
  if (rc != 0)
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbAddProxyRule(): update failed, db result = %d .\n", rc);
  return lastRC = rc;
}

namespace {

// Ignores case, so the default entries are protected however their name is spelled. Null is not
// the default name and goes on to the key builder, which refuses it.
bool isStandard(const char* s) { return s && strcasecmp(s, FMDB_DEFAULT_POLICY) == 0; }

}  // namespace

// Deletes the entry of keyBuffer, naming a failure for the operation who.
int fmDbNodeProxyDatabase::deleteEntry(const char* who) {
  // Expects the caller to hold operationMutex and to have built the key in keyBuffer.
  const int rc = dbDelEntry(keyBuffer);
  if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "%s(): Delete failed, result code = %d.\n", who, rc);
  return lastRC = rc;
}

// The common start of the delete methods. It is a macro because the lock it declares must live in
// the calling method until that returns, and because it returns from that method itself. BUILD is
// evaluated once, under the lock, and must fill keyBuffer. WHO has to be a string literal, as it
// is joined to the message text. After it, keyBuffer holds the key of an entry that exists.
#define NP_DELETE_BODY(WHO, BUILD)                                                                  \
  std::lock_guard<std::recursive_mutex> g(operationMutex);                                          \
  if (!(BUILD)) {                                                                                   \
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, WHO "(): NULL or empty string .\n");            \
    return lastRC = -1;                                                                             \
  }                                                                                                 \
  if (!dbEntryExists(keyBuffer)) {                                                                  \
    TRACE_VA(TR_FMDB_NPDB, trSrcFile, __LINE__, "key not found, returning.\n");                     \
    return lastRC = RC_NOT_FOUND;                                                                   \
  }

// Removes the domain's own entry only; policy sets, management classes and copy groups stored
// under that name stay.
int fmDbNodeProxyDatabase::fmDbNodeProxyDbDeleteDomain(const char* d) {
  if (isStandard(d)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbDeleteDomain(): Do NOT delete the default domain.\n");
    return lastRC = -1;
  }
  NP_DELETE_BODY("fmDbNodeProxyDbDeleteDomain", buildDomainKey(d, keyBuffer, nullptr))
  return deleteEntry("fmDbNodeProxyDbDeleteDomain");
}

int fmDbNodeProxyDatabase::fmDbNodeProxyDbDeletePS(const char* d, const char* s) {
  // Refused only if both names are the default one: another policy set of the default domain can
  // be deleted. The management class and copy group deletes apply the same rule to all their
  // names.
  if (isStandard(d) && isStandard(s)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbDeletePS(): Do NOT delete the default policy set.\n");
    return lastRC = -1;
  }
  NP_DELETE_BODY("fmDbNodeProxyDbDeletePS", buildPSKey(d, s, keyBuffer, nullptr))
  return deleteEntry("fmDbNodeProxyDbDeletePS");
}

int fmDbNodeProxyDatabase::fmDbNodeProxyDbDeleteMC(const char* d, const char* s, const char* m) {
  if (isStandard(d) && isStandard(s) && isStandard(m)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbDeleteMC(): Do NOT delete the default management class.\n");
    return lastRC = -1;
  }
  NP_DELETE_BODY("fmDbNodeProxyDbDeleteMC", buildMCKey(d, s, m, keyBuffer, nullptr))
  return deleteEntry("fmDbNodeProxyDbDeleteMC");
}

int fmDbNodeProxyDatabase::fmDbNodeProxyDbDeleteCG(const char* d, const char* s, const char* m, const char* c) {
  if (isStandard(d) && isStandard(s) && isStandard(m) && isStandard(c)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbDeleteCG(): Do NOT delete the default copygroup.\n");
    return lastRC = -1;
  }
  NP_DELETE_BODY("fmDbNodeProxyDbDeleteCG", buildCGKey(d, s, m, c, keyBuffer, nullptr))
  return deleteEntry("fmDbNodeProxyDbDeleteCG");
}

int fmDbNodeProxyDatabase::fmDbNodeProxyDbDeleteProxyRule(const char* t, const char* a) {
  NP_DELETE_BODY("fmDbNodeProxyDbDeleteProxyRule", buildProxyRuleKey(t, a, keyBuffer, nullptr))
  return deleteEntry("fmDbNodeProxyDbDeleteProxyRule");
}

// Removes the proxy rules that name the node as target or agent, then the node's own entry. The
// rules are collected first and deleted after the query has ended. Each rule's delete takes
// operationMutex again, which works because the mutex is recursive.
int fmDbNodeProxyDatabase::fmDbNodeProxyDbDeleteUser(const char* node) {
  NP_DELETE_BODY("fmDbNodeProxyDbDeleteUser", buildUserKey(node, keyBuffer, nullptr))
  std::string userKey = keyBuffer;
  std::vector<std::pair<std::string, std::string>> rules;
  if (fmQueryHandle* h = fmDbNodeProxyDbQueryBegin(fmDbQueryProxyRule, nullptr)) {
    void* r;
    while (fmDbNodeProxyDbGetNextQueryResult(h, &r) == 0) {
      auto* p = static_cast<fmDbProxyRuleQueryResults*>(r);
      if (strcasecmp(p->targetNode, node) == 0 || strcasecmp(p->agentNode, node) == 0) rules.emplace_back(p->targetNode, p->agentNode);
      FreePolicyQueryResult(fmDbQueryProxyRule, r);
    }
    fmDbNodeProxyDbQueryEnd(h);
  }
  // Each of these calls builds its rule's key in keyBuffer and so overwrites the node's key; that
  // is why the key was saved in userKey for the last delete.
  for (auto& rl : rules) fmDbNodeProxyDbDeleteProxyRule(rl.first.c_str(), rl.second.c_str());
  const int rc = dbDelEntry(userKey.c_str());
  if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbDeleteUser(): Delete failed, result code = %d.\n", rc);
  return lastRC = rc;
}

// Links the node with every other known node. With the nodes A and B already stored,
// proxyRulesBoth for N writes four rules as target and agent: N-A, A-N, N-B and B-N. The outcome
// of a single add is left in lastRC and doesn't change the return value.
int fmDbNodeProxyDatabase::fmDbNodeProxyDbAddProxyRulesForUser(const char* node, createUserProxyRules_t kind) {
  if (noText(node)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbAddProxyRulesForUser(): NULL/empty string .\n");
    return -1;
  }
  std::vector<std::string> others;
  if (fmQueryHandle* h = fmDbNodeProxyDbQueryBegin(fmDbQueryUserNode, nullptr)) {
    void* r;
    while (fmDbNodeProxyDbGetNextQueryResult(h, &r) == 0) {
      auto* u = static_cast<fmDbUserQueryResults*>(r);
      // The node may already be stored itself; it gets no rule with itself. The name is copied
      // because the result is freed next.
      if (std::strcmp(u->nodeName, node) != 0) others.emplace_back(u->nodeName);
      FreePolicyQueryResult(fmDbQueryUserNode, r);
    }
    fmDbNodeProxyDbQueryEnd(h);
  }
  for (const std::string& o : others) {
    if (kind == proxyRulesTarget || kind == proxyRulesBoth) fmDbNodeProxyDbAddProxyRule(node, o.c_str());
    if (kind == proxyRulesAgent || kind == proxyRulesBoth) fmDbNodeProxyDbAddProxyRule(o.c_str(), node);
  }
  return 0;
}

namespace {

// Carries the query handle through the walk's untyped argument.
struct npWalk {
  fmQueryHandle* h;
};

// A null or empty criterion matches everything; any other must be equal, case included.
bool crit(const char* c, const char* v) { return !c || !*c || std::strcmp(c, v) == 0; }

// Called for each entry of the walk that fmDbNodeProxyDbQueryBegin starts. It returns 0 to go on,
// also for entries it passes over, and anything else to stop. Entries that match are copied into
// results of their own and queued on the handle.
int nodeProxyQueryCallback(const char* key, void* data, void* arg) {
  fmQueryHandle* h = static_cast<npWalk*>(arg)->h;
  const auto* rec = static_cast<const fmDBRecord*>(data);
  static const uint32_t wanted[] = {fmDbEntryDomain,    fmDbEntryPolicySet, fmDbEntryMgmtClass,
                                    fmDbEntryCopyGroup, fmDbEntryProxyRule, fmDbEntryUserNode};
  // The tables below are indexed by the query type, so a type beyond the last kind has to be
  // stopped first.
  if (h->queryType > fmDbQueryUserNode) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "nodeProxyQueryCallback(): %d is an Unknown/unsupported query type .\n",
                 h->queryType);
    return -1;
  }
  static const char* const prefixes[] = {kDom, kPS, kMC, kCG, kProxy, kUser};
  // The walk starts at the kind's prefix, and keys with one prefix lie together, so the first key
  // without it ends the search. The caller takes RC_NO_MORE as a normal end.
  if (std::strncmp(key, prefixes[h->queryType], std::strlen(prefixes[h->queryType])) != 0) return RC_NO_MORE;
  if (rec->head.entryType != wanted[h->queryType]) return 0;
  const size_t n = std::strlen(key) + 1;
  // No name can be longer than the key it is part of, so buffers of the key's size hold whatever
  // the parsers write.
  std::vector<char> a(n), b(n), c(n), d(n);
  const keyCompInfo* ki = &rec->head.keyInfo;
  bool failed = false;
  switch (h->queryType) {
    case fmDbQueryDomain:
    case fmDbQueryPolicySet:
    case fmDbQueryMgmtClass:
    case fmDbQueryCopyGroup: {
      int prc = h->queryType == fmDbQueryDomain      ? parseDomainKey(key, a.data(), ki)
                : h->queryType == fmDbQueryPolicySet ? parsePSKey(key, a.data(), b.data(), ki)
                : h->queryType == fmDbQueryMgmtClass ? parseMCKey(key, a.data(), b.data(), c.data(), ki)
                                                     : parseCGKey(key, a.data(), b.data(), c.data(), d.data(), ki);
      if (prc != 0) return 0;
      const auto* cr = static_cast<const fmDbPolicyQueryCriteria*>(h->criteria);
      if (cr) {
        bool match;
        // A number other than 0 that equals the record's selects the entry whatever the names are.
        // In the comparison by names, levels below the kind asked for are not looked at: a query
        // of policy sets compares domain and policy set only.
        if (h->queryType == fmDbQueryMgmtClass && cr->mcNumber && cr->mcNumber == rec->u.policy.mcNumber)
          match = true;
        else if (h->queryType == fmDbQueryCopyGroup && cr->cgNumber && cr->cgNumber == rec->u.policy.cgNumber)
          match = true;
        else
          match = crit(cr->domain, a.data()) && (h->queryType < fmDbQueryPolicySet || crit(cr->policySet, b.data())) &&
                  (h->queryType < fmDbQueryMgmtClass || crit(cr->mgmtClass, c.data())) &&
                  (h->queryType < fmDbQueryCopyGroup || crit(cr->copyGroup, d.data()));
        if (!match) return 0;
      }
      auto* r = new (std::nothrow) fmDbPolicyQueryResults();
      if (!r) failed = true;
      else {
        r->domain = dupOrNull(a.data(), failed);
        r->policySet = h->queryType >= fmDbQueryPolicySet ? dupOrNull(b.data(), failed) : nullptr;
        r->mgmtClass = h->queryType >= fmDbQueryMgmtClass ? dupOrNull(c.data(), failed) : nullptr;
        r->copyGroup = h->queryType >= fmDbQueryCopyGroup ? dupOrNull(d.data(), failed) : nullptr;
        r->entryType = rec->head.entryType;
        // Names and policy part are copies, so the result stays valid independently of the record
        // and of the walk.
        r->info = rec->u.policy;
        // One failed copy makes the whole result useless, so the texts already copied are released
        // with it. Otherwise the queue takes the result over.
        if (failed) freePolicy(r);
        else queueQueryResult(h, r, 0);
      }
      break;
    }
    case fmDbQueryProxyRule: {
      if (parseProxyRuleKey(key, a.data(), b.data(), ki) != 0) return 0;
      const auto* cr = static_cast<const fmDbProxyRuleQueryCriteria*>(h->criteria);
      if (cr && !(crit(cr->targetNode, a.data()) && crit(cr->agentNode, b.data()))) return 0;
      auto* r = new (std::nothrow) fmDbProxyRuleQueryResults();
      if (!r) failed = true;
      else {
        r->targetNode = dupOrNull(a.data(), failed);
        r->agentNode = dupOrNull(b.data(), failed);
        if (failed) FreePolicyQueryResult(fmDbQueryProxyRule, r);
        else queueQueryResult(h, r, 0);
      }
      break;
    }
    default: {
      if (parseUserKey(key, a.data(), ki) != 0) return 0;
      const auto* cr = static_cast<const fmDbUserQueryCriteria*>(h->criteria);
      if (cr && !crit(cr->nodeName, a.data())) return 0;
      auto* r = new (std::nothrow) fmDbUserQueryResults();
      if (!r) failed = true;
      else {
        r->nodeName = dupOrNull(a.data(), failed);
        r->info = rec->u.user;
        if (failed) FreePolicyQueryResult(fmDbQueryUserNode, r);
        else queueQueryResult(h, r, 0);
      }
    }
  }
  if (failed) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "nodeProxyQueryCallback(): memory allocation error .\n");
    // The code goes into the queue and is also returned, which stops the walk and makes
    // fmDbNodeProxyDbQueryBegin fail.
    queueQueryResult(h, nullptr, RC_NO_MEMORY);
    return RC_NO_MEMORY;
  }
  return 0;
}

}  // namespace

// Does the whole search at once: the walk fills the handle's queue, and
// fmDbNodeProxyDbGetNextQueryResult only takes from it. Results therefore show the database as it
// was during this call. The criteria are read during the walk; null selects every entry of the
// kind. A handle that is returned must be given to fmDbNodeProxyDbQueryEnd.
fmQueryHandle* fmDbNodeProxyDatabase::fmDbNodeProxyDbQueryBegin(fmDbQueryType_t type, const void* criteria) {
  std::lock_guard<std::recursive_mutex> g(walkMutex);
  if (type < fmDbQueryDomain || type > fmDbQueryUserNode) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbQueryBegin(): Unknown/unsupported query type. \n");
    lastRC = -1;
    return nullptr;
  }
  auto* h = new (std::nothrow) fmQueryHandle();
  if (!h) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbQueryBegin(): memory allocation error. \n");
    lastRC = RC_NO_MEMORY;
    return nullptr;
  }
  h->queryType = static_cast<uint32_t>(type);
  h->criteria = criteria;
  npWalk w{h};
  // Kinds of entries lie together by their key prefix: the walk starts at the kind's first key.
  static const char* const starts[] = {kDom, kPS, kMC, kCG, kProxy, kUser};
  const int rc = dbQuery(nodeProxyQueryCallback, starts[type], &w);
  if (rc != 0 && rc != RC_NO_MORE) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbQueryBegin(): Query failed, rc=%d .\n", rc);
    // Results queued before the failure are released together with the handle.
    fmDbNodeProxyDbQueryEnd(h);
    lastRC = rc;
    return nullptr;
  }
  // This marker comes behind the last result, so a query that finds nothing still gives a handle,
  // whose first answer is the end code.
  queueQueryResult(h, nullptr, FMDB_RC_NO_MORE_RESULTS);
  return h;
}

// A result handed out belongs to the caller, who releases it with FreePolicyQueryResult and the
// type of the query. The pointer is set to null first, so it never keeps an earlier result when
// there is no new one.
int fmDbNodeProxyDatabase::fmDbNodeProxyDbGetNextQueryResult(fmQueryHandle* h, void** result) {
  if (result) *result = nullptr;
  if (!h || !result) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbQueryBegin(): NULL query handle.\n");
    return -1;
  }
  const int rc = h->take(result);
  if (rc != 0 && rc != FMDB_RC_NO_MORE_RESULTS)
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbQueryBegin(): query processing error, rc=%d .\n", rc);
  return lastRC = rc;
}

// Releases the results still queued, so a query can be dropped halfway. Entries with another code
// than 0 were queued with a null result and have nothing to free.
void fmDbNodeProxyDatabase::fmDbNodeProxyDbQueryEnd(fmQueryHandle* h) {
  if (!h) return;
  for (fmQueryEntry& e : h->queue)
    if (e.rc == 0) FreePolicyQueryResult(static_cast<int>(e.resultType), e.result);
  delete h;
}

// Runs one query for each kind from domain to copy group and gathers the results in one list, in
// that order; the entryType of each tells them apart. It is all or nothing: any failure deletes
// the list with what it holds. The caller releases the list with FreePolicyList.
LinkedList_t* fmDbNodeProxyDatabase::fmDbNodeProxyDbLoadPolicyList() {
  LinkedList_t* list = new_LinkedList(PolicyListDestructor, 0);
  if (!list) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbLoadPolicyList(): memory allocation error. \n");
    lastRC = RC_NO_MEMORY;
    return nullptr;
  }
  static const char* const failures[] = {"domain", "policy set", "management class", "management class"};
  for (int t = fmDbQueryDomain; t <= fmDbQueryCopyGroup; ++t) {
    fmQueryHandle* h = fmDbNodeProxyDbQueryBegin(static_cast<fmDbQueryType_t>(t), nullptr);
    int rc = h ? 0 : -1;
    if (h) {
      void* r;
      while ((rc = fmDbNodeProxyDbGetNextQueryResult(h, &r)) == 0)
        if (!list->llInsertAtBottom(list, r)) {
          FreePolicyQueryResult(t, r);
          rc = RC_NO_MEMORY;
          break;
        }
      fmDbNodeProxyDbQueryEnd(h);
    }
    // Reaching the end code is the only good outcome; a query that didn't start left -1 here.
    if (rc != FMDB_RC_NO_MORE_RESULTS) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_FMDB_NPDB, "fmDbNodeProxyDbLoadPolicyList(): %s query failed. \n", failures[t]);
      lastRC = -1;
      delete_LinkedList(list);
      return nullptr;
    }
  }
  lastRC = 0;
  return list;
}

namespace {

struct npDump {
  FILE* f;
};

const char* orNotSet(const char* s) { return s && *s ? s : "(not set)"; }

// Writes one line for each entry. Returning 0 every time keeps the walk going over the whole
// database.
int dumpDBCallback(const char* key, void* data, void* arg) {
  FILE* f = static_cast<npDump*>(arg)->f;
  const auto* rec = static_cast<const fmDBRecord*>(data);
  // This only names the policy view of the record; it is read just in the four policy cases.
  const policyDbInfo& p = rec->u.policy;
  std::fprintf(f, "%s ", key);
  switch (rec->head.entryType) {
    case fmDbEntryDomain:
      std::fprintf(f, "(backRetDays=%d, desc='%s')\n", p.backRetDays, orNotSet(p.description));
      break;
    case fmDbEntryPolicySet:
      std::fprintf(f, "(active=%s, desc='%s')\n", p.active ? "Yes" : "No", orNotSet(p.description));
      break;
    case fmDbEntryMgmtClass:
      std::fprintf(f, "(default=%s, mcNum=%d, desc='%s')\n", p.isDefault ? "Yes" : "No", p.mcNumber, orNotSet(p.description));
      break;
    case fmDbEntryCopyGroup:
      std::fprintf(f, "(cgNum=%d, verDataExists=%d, verDataDeleted=%d, verRetainExtra=%d, verRetainOnly=%d, desc='%s')\n",
                   p.cgNumber, p.verDataExists, p.verDataDeleted, p.verRetainExtra, p.verRetainOnly, orNotSet(p.description));
      break;
    case fmDbEntryUserNode: {
      const userDbInfo& u = rec->u.user;
      char when[40];
      std::fprintf(f, " (isAdmin=%s, platform=%s, ipAddr=%s, port=%s, last access=%s, domain=%s, desc='%s')\n",
                   u.isAdmin ? "Yes" : "No", orNotSet(u.platform), orNotSet(u.ipAddress), orNotSet(u.port),
                   fmDbDateText(&u.lastAccess, when, sizeof when), orNotSet(u.domain), orNotSet(u.description));
      break;
    }
    default:
      // Proxy rules and the global entry come here: their line consists of the key alone.
      std::fprintf(f, "\n");
  }
  return 0;
}

}  // namespace

void fmDbNodeProxyDatabase::fmDbNodeProxyDbDumpDatabase(const char* file) {
  // Opened for appending, so earlier dumps in the file are kept. A null name or a file that can't
  // be opened leaves the database undumped, without a code.
  FILE* f = file ? std::fopen(file, "a") : nullptr;
  if (!f) return;
  dumpStream(f);
  std::fclose(f);
}

// Call it only while controlRecord is set, since the heading is printed from it. The stream stays
// open and belongs to the caller.
void fmDbNodeProxyDatabase::dumpStream(FILE* f) {
  if (!f) return;
  std::lock_guard<std::recursive_mutex> g(operationMutex);
  const fmDbCntrlRecord& c = *controlRecord;
  // All three dates are arguments of one fprintf, so each needs its own buffer; with a shared one
  // they would show the same text.
  char bitmap[40], d1[40], d2[40], d3[40];
  // Each byte becomes two hex digits at offset 2 * i, byte 3 at offset 6 for example. The zero
  // written after them is overwritten by the next byte, and the last one ends the text at 32
  // characters.
  for (int i = 0; i < 16; ++i) std::snprintf(bitmap + 2 * i, 3, "%02x", c.funcBitmap[i]);
  std::fprintf(f,
               "\n\nSnaprift Manager Node Proxy Database Dump\n\n   db name        = %s\n   db platform    = %s\n   db version     = "
               "%d.%d.%d.%d\n   db magic       = 0x%04x\n   db func bitmap = 0x%s\n   last MC number = %d\n   last CG number = "
               "%d\n   reclaim interval  = %d day(s)\n   last reclaim date = %s\n   save interval     = %d %s\n   last save "
               "date    = %s\n   last access date  = %s\n\n",
               c.dbName, c.dbPlatform, c.version[0], c.version[1], c.version[2], c.version[3], c.magic, bitmap,
               c.counters.np.lastMCNumber, c.counters.np.lastCGNumber, c.reclaimInterval,
               fmDbDateText(&c.lastReclaimDate, d1, sizeof d1), c.saveInterval, c.saveInterval ? "day(s)" : "(always save)",
               fmDbDateText(&c.lastSaveDate, d2, sizeof d2), fmDbDateText(&c.lastAccessDate, d3, sizeof d3));
  npDump a{f};
  // With no start key and no filter on the kind, the walk covers all entries.
  dbQuery(dumpDBCallback, nullptr, &a);
  std::fflush(f);
}
