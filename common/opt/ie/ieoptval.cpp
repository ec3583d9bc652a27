// Option values of include-exclude statements.
#include "common/opt/ie/ieoptval.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "common/opt/ie/inclexcl.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/opt/base/optutil.h"
#include "common/opt/opttable.h"
#include "common/string/tokutil.h"
#include "common/ut/numfmt.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// The id no keyword names among the file-system statement's values.
constexpr uint16_t kUnnamedFsOption = 279;

// Each id list ends with 0, because InIETable scans until it meets one. A new id goes in front of
// that 0; without it the scan would run on past the array.
const uint16_t inclImageOpts[] = {OPTID_DYNAMICIMAGE, OPTID_IMAGEGAPSIZE, OPTID_SNAPSHOTPROVIDERIMAGE,
                                  OPTID_PRESNAPSHOTCMD, OPTID_POSTSNAPSHOTCMD, OPTID_SNAPSHOTCACHESIZE,
                                  OPTID_SNAPSHOTFSIDLEWAIT, OPTID_SNAPSHOTFSIDLERETRIES,
                                  OPTID_SNAPSHOTCACHELOCATION, 0};
const uint16_t inclFSOpts[] = {OPTID_METHOD, OPTID_SNAPSHOTPROVIDERFS, OPTID_PRESNAPSHOTCMD, OPTID_POSTSNAPSHOTCMD,
                               OPTID_SNAPSHOTCACHESIZE, OPTID_SNAPSHOTFSIDLEWAIT, OPTID_SNAPSHOTFSIDLERETRIES,
                               OPTID_SNAPSHOTCACHELOCATION, OPTID_SNAPSHOTPOLICY, OPTID_MEMORYEFFICIENTBACKUP,
                               OPTID_DISKCACHELOCATION, kUnnamedFsOption, 0};
const uint16_t inclNASOpts[] = {OPTID_TOC, 0};
const uint16_t inclExclDistDedupOpts[] = {OPTID_IEOBJTYPE, 0};
const uint16_t inclSizeOpts[] = {OPTID_SIZE, 0};
const uint16_t inclExclVmKvtVssOpts[] = {OPTID_OPTIONS, 0};

// One row joins a statement type, given as mode plus function, to the ids it accepts. Listing an
// id here just lets it through the gate in mxValidateOptionValue; the validator of that function
// must accept it too.
struct IeOptRow {
  int mode;
  int function;
  const uint16_t* ids;
};
// A new pair of mode and function needs a row here, its pair in mxSupportsOptionValues and a case
// in mxValidateOptionValue. If its record is a class object, it also needs a case in
// CleanUpOptValues.
const IeOptRow ieOptTab[] = {
    {IE_MODE_INCLUDE, IE_FN_IMAGE, inclImageOpts},   {IE_MODE_INCLUDE, IE_FN_FS, inclFSOpts},
    {IE_MODE_INCLUDE, IE_FN_NAS, inclNASOpts},       {IE_MODE_INCLUDE, IE_FN_DEDUP, inclExclDistDedupOpts},
    {IE_MODE_EXCLUDE, IE_FN_DEDUP, inclExclDistDedupOpts}, {IE_MODE_INCLUDE, IE_FN_SIZE, inclSizeOpts},
    {IE_MODE_INCLUDE, IE_FN_VSS, inclExclVmKvtVssOpts},
};

// Gives the position of the row, not its id list. A pair without a row gives -1, which InIETable
// turns into "not accepted", so the result can be passed on untested.
int GetIEIndex(int mode, int function) {
  for (size_t i = 0; i < sizeof ieOptTab / sizeof *ieOptTab; ++i)
    if (ieOptTab[i].mode == mode && ieOptTab[i].function == function) return static_cast<int>(i);
  return -1;
}

bool InIETable(int index, uint16_t id) {
  if (index < 0) return false;
  for (const uint16_t* p = ieOptTab[index].ids; *p; ++p)
    if (*p == id) return true;
  return false;
}

// A value word given with at least minimum letters.
bool word(const char* value, const char* w, int minimum) {
  // The comparison works on an upper-cased copy, so the caller's text keeps its case. A null value
  // is treated like an empty word.
  std::string u = value ? value : "";
  optUpper7(u.data());
  return Abbrev(u.c_str(), w, minimum) != 0;
}

// The client type a new private store is made for: that of the thread's options, or the backup
// client's when the thread has none.
int programClientType() {
  clientOptions* o = optGetThreadOptionP();
  return o ? o->clientType : ctCLBackup;
}

// Joins in a separate string first, since the statement is both source and destination of the
// copy. The copy is limited to the 1,280 bytes callers must provide, and a null statement means
// the caller does not want the text.
void appendStatement(char* statement, const char* token) {
  if (!statement) return;
  std::string s = std::string(statement) + " " + token;
  optCopyText(statement, 1280, s.c_str());
}

}  // namespace

// ---- Records --------------------------------------------------------------------------------

ZccIEOptVal::ZccIEOptVal(int clientType) : options(nullptr), valid(0) {
  // A constructor has no return code, so a failed allocation or an unusable store shows as valid
  // staying 0. Callers must test valid before they touch options, which may be null.
  options = new (std::nothrow) clientOptions(static_cast<cliType_t>(clientType));
  if (options && options->usable()) valid = 1;
}

ZccIEOptVal::~ZccIEOptVal() { delete options; }

// The ov fields all start at 0, meaning that no value was entered. dynamicImage starts at 2, its
// code for no, because 0 is not one of its values.
ZccIEOptValFs::ZccIEOptValFs(int clientType)
    : ZccIEOptVal(clientType), memEffValue(0), diskCacheMethod(0), diskCacheLocation(), ovMemEff1(0), ovMemEff2(0),
      ovDiskCacheLocation(0), ovSnapshotProviderFs(0), snapshotProviderFs(0), ovDynamicImage(0), dynamicImage(2),
      ovImageGapSize(0), ovSnapshotProviderImage(0), snapshotProviderImage(0), ovPreSnapshotCmd(0),
      ovPostSnapshotCmd(0), ovSnapshotCacheLocation(0), ovSnapshotCacheSize(0), ovSnapshotFsIdleRetries(0),
      ovSnapshotFsIdleWait(0), ovMethod(0), ovSnapshotPolicy(0) {}

// An ov flag records that the statement itself gave the option, which the value alone cannot tell:
// snapshotProviderFs is 0 both by default and after NONE. Ids without a flag are ignored.
void ZccIEOptValFs::setOverrideFlag(unsigned short id, int value) {
  switch (id) {
    case OPTID_MEMORYEFFICIENTBACKUP: ovMemEff1 = ovMemEff2 = value; break;
    case OPTID_DISKCACHELOCATION: ovDiskCacheLocation = value; break;
    case OPTID_SNAPSHOTPROVIDERFS: ovSnapshotProviderFs = value; break;
    case OPTID_DYNAMICIMAGE: ovDynamicImage = value; break;
    case OPTID_IMAGEGAPSIZE: ovImageGapSize = value; break;
    case OPTID_SNAPSHOTPROVIDERIMAGE: ovSnapshotProviderImage = value; break;
    case OPTID_PRESNAPSHOTCMD: ovPreSnapshotCmd = value; break;
    case OPTID_POSTSNAPSHOTCMD: ovPostSnapshotCmd = value; break;
    case OPTID_SNAPSHOTCACHELOCATION: ovSnapshotCacheLocation = value; break;
    case OPTID_SNAPSHOTCACHESIZE: ovSnapshotCacheSize = value; break;
    case OPTID_SNAPSHOTFSIDLERETRIES: ovSnapshotFsIdleRetries = value; break;
    case OPTID_SNAPSHOTFSIDLEWAIT: ovSnapshotFsIdleWait = value; break;
    case OPTID_METHOD: ovMethod = value; break;
    case OPTID_SNAPSHOTPOLICY: ovSnapshotPolicy = value; break;
    default: break;
  }
}

// Puts the record back to its defaults and keeps the private store. Leaving early when valid is 0
// matters because options may then be null. Command and location texts in the store are not
// touched; with their flags at 0, PrintIEDetails shows them as not entered.
void ZccIEOptValFs::resetOptVal() {
  if (!valid) return;
  memEffValue = diskCacheMethod = 0;
  diskCacheLocation[0] = '\0';
  ovMemEff1 = ovMemEff2 = ovDiskCacheLocation = ovSnapshotProviderFs = ovDynamicImage = ovImageGapSize = 0;
  ovSnapshotProviderImage = ovPreSnapshotCmd = ovPostSnapshotCmd = ovSnapshotCacheLocation = 0;
  ovSnapshotCacheSize = ovSnapshotFsIdleRetries = ovSnapshotFsIdleWait = ovMethod = ovSnapshotPolicy = 0;
  snapshotProviderFs = snapshotProviderImage = 0;
  dynamicImage = 2;
  options->snapshotCacheSize = 100;
  options->imageGapSize = 32;
  options->snapshotFsIdleRetries = 10;
  options->snapshotFsIdleWait = 2000;
  options->fsIdleWaitMin = 50;
}

// Serves both INCLUDE.FS and INCLUDE.IMAGE. It is static and works on the record hanging off the
// entry, making it at the first option, so several options of one statement collect in the same
// record.
int ZccIEOptValFs::validateOptVal(unsigned short id, char* name, char* value, mxInclExcl* entry) {
  if (entry->mode != IE_MODE_INCLUDE) return OPT_RC_INVALID;
  std::string v = value ? value : "";
  // Removes an opening quote, and a closing one just when it is the same character: "a b" in
  // double quotes becomes a b, while a value opened with a double and closed with a single quote
  // keeps the latter. A lone quote ends up empty and is refused below.
  if (!v.empty() && (v[0] == '"' || v[0] == '\'')) {
    char q = v[0];
    v.erase(0, 1);
    if (!v.empty() && v.back() == q) v.pop_back();
  }
  if (v.empty()) return OPT_RC_INVALID;
  // optValues carries no type of its own; the cast relies on entry->function being FS or IMAGE.
  // The function of an entry must therefore not change while a record is attached.
  auto* rec = static_cast<ZccIEOptValFs*>(entry->optValues);
  if (!rec) {
    rec = new (std::nothrow) ZccIEOptValFs(programClientType());
    if (!rec) return RC_NO_MEMORY;
    // A record without a usable store is deleted before it is attached, so an attached record can
    // be used without testing valid again, as the default case below and PrintIEDetails do.
    if (!rec->valid) {
      delete rec;
      return RC_NO_MEMORY;
    }
    // Attached before the value is checked: a refused first value leaves a record with defaults on
    // the entry, which CleanUpOptValues frees.
    entry->optValues = rec;
  }
  switch (id) {
    case OPTID_MEMORYEFFICIENTBACKUP: {
      std::string u = v;
      optUpper7(u.data());
      const keywordListEntry* e = optFindKeyword(kListMemoryEfficientBackup, u.c_str());
      if (!e) return OPT_RC_INVALID;
      // The keyword value 2 is split into two fields: memory-efficient 1 with disk cache method 1.
      // Any other value is kept as it is with method 0, so 1 becomes 1 and 0. Both fields are
      // written each time, so a repeated option fully replaces the earlier one.
      if (e->value == 2) {
        rec->memEffValue = 1;
        rec->diskCacheMethod = 1;
      } else {
        rec->memEffValue = e->value;
        rec->diskCacheMethod = 0;
      }
      break;
    }
    case OPTID_DISKCACHELOCATION:
      // 1,279 characters and the terminator just fill the 1,280-byte field. A longer path is
      // refused here, as a cut one would name another place.
      if (v.size() > 1279) return OPT_RC_INVALID;
      optCopyText(rec->diskCacheLocation, sizeof rec->diskCacheLocation, v.c_str());
      break;
    case OPTID_SNAPSHOTPROVIDERFS:
    case OPTID_SNAPSHOTPROVIDERIMAGE:
      // Snapshot providers of other platforms need the platform's snapshot support.
      if (!word(v.c_str(), "NONE", 4)) return OPT_RC_INVALID;
      (id == OPTID_SNAPSHOTPROVIDERFS ? rec->snapshotProviderFs : rec->snapshotProviderImage) = 0;
      break;
    case OPTID_DYNAMICIMAGE:
      if (word(v.c_str(), "YES", 3)) rec->dynamicImage = 1;
      else if (word(v.c_str(), "NO", 2)) rec->dynamicImage = 2;
      else return OPT_RC_INVALID;
      break;
    default: {
      // The remaining options go through the ordinary option check of the private store, under the
      // upper-cased name. Their values land in rec->options and apply to this statement alone, not
      // to the options of the thread.
      int rc = rec->options->optValidateOptionCL(v.c_str(), name, 0, 1, entry->optSource);
      if (rc != 0) return rc;
      break;
    }
  }
  // Reached after success only, so a refused value does not count as entered.
  rec->setOverrideFlag(id, 1);
  return 0;
}

int ZccIEOptValNAS::validateOptVal(unsigned short id, char*, char* value, mxInclExcl* entry) {
  if (entry->mode != IE_MODE_INCLUDE || id != OPTID_TOC) return OPT_RC_INVALID;
  // The word is decoded before any record is made, so a refused value leaves the entry unchanged.
  uint8_t toc;
  if (word(value, "PREFERRED", 1)) toc = 2;  // "p" is PREFERRED: neither YES nor NO starts with it
  else if (word(value, "YES", 1)) toc = 1;
  else if (word(value, "NO", 1)) toc = 0;
  else return OPT_RC_INVALID;
  auto* rec = static_cast<ZccIEOptValNAS*>(entry->optValues);
  if (!rec) {
    rec = new (std::nothrow) ZccIEOptValNAS{};
    if (!rec) return RC_NO_MEMORY;
    entry->optValues = rec;
  }
  rec->toc = toc;
  rec->optSource = entry->optSource;
  // Tells an entered NO, which is toc 0, from a record in which nothing was entered;
  // PrintIEDetails shows the TOC line on this flag.
  rec->entered = 1;
  return 0;
}

int ZccIEOptValSize::validateOptVal(unsigned short id, char*, char* value, mxInclExcl* entry) {
  if (entry->mode != IE_MODE_INCLUDE || id != OPTID_SIZE) return OPT_RC_INVALID;
  // This type has no record: the number goes into the entry and optValues stays null. Converting
  // into a local first keeps the old size when the text is refused.
  uint64_t n = 0;
  int rc = numFormatStringToUint64(value, &n);
  if (rc != 0) return rc;
  entry->size = n;
  return 0;
}

// The one validator here that does not look at the mode, since both INCLUDE and EXCLUDE have a
// DEDUP row.
int ZccIEOptValIEObjType::validateOptVal(unsigned short id, char*, char* value, mxInclExcl* entry) {
  if (id != OPTID_IEOBJTYPE) return OPT_RC_INVALID;
  uint8_t kind;
  // The two SYSTEM words need seven letters because their first six are the same: SYSTEMS gives 2
  // and SYSTEMO gives 3, while SYSTEM alone is refused. The other words start with different
  // letters, so one is enough.
  if (word(value, "FILE", 1)) kind = 0;
  else if (word(value, "IMAGE", 1)) kind = 1;
  else if (word(value, "SYSTEMSTATE", 7)) kind = 2;
  else if (word(value, "SYSTEMOBJECT", 7)) kind = 3;
  else if (word(value, "ASR", 1)) kind = 4;
  else return OPT_RC_INVALID;
  auto* rec = static_cast<uint8_t*>(entry->optValues);
  if (!rec) {
    // One byte from zorMalloc, so it must go back through zorFree, as the default case of
    // CleanUpOptValues does. A repeated option reuses the byte.
    rec = static_cast<uint8_t*>(zorMalloc(1, trSrcFile, __LINE__));
    if (!rec) return RC_NO_MEMORY;
    entry->optValues = rec;
  }
  *rec = kind;
  // The kind is also kept in the entry, where TraceIEOptValues and PrintIEDetails read it without
  // going through the untyped record.
  entry->dedupKind = kind;
  return 0;
}

int ZccIEOptValAppOpt::validateOptVal(unsigned short id, char*, char* value, mxInclExcl* entry) {
  // KEEPSQLLOG is the one value taken, from KEEPS onwards, so the record needs no more than a byte
  // set to 1.
  if (entry->mode != IE_MODE_INCLUDE || id != OPTID_OPTIONS || !word(value, "KEEPSQLLOG", 5)) return OPT_RC_INVALID;
  auto* rec = static_cast<uint8_t*>(entry->optValues);
  if (!rec) {
    rec = static_cast<uint8_t*>(zorMalloc(1, trSrcFile, __LINE__));
    if (!rec) return RC_NO_MEMORY;
    entry->optValues = rec;
  }
  *rec = 1;
  entry->vssKind = 1;
  return 0;
}

// ---- Parsing ----------------------------------------------------------------------------------

int mxSupportsOptionValues(int mode, int function) {
  // The same pairs as the rows of ieOptTab. If the two drift apart, a statement type could be
  // announced as taking values that mxValidateOptionValue then refuses, or the reverse.
  if (mode == IE_MODE_INCLUDE)
    return function == IE_FN_FS || function == IE_FN_IMAGE || function == IE_FN_NAS || function == IE_FN_SIZE ||
           function == IE_FN_DEDUP || function == IE_FN_VSS;
  return mode == IE_MODE_EXCLUDE && function == IE_FN_DEDUP;
}

int mxParseOptionValueBuffer(char** rest, char* token, char* name, char* value, char* statement) {
  // name and value need room for as much as token can hold, since nothing is measured here: either
  // part may be nearly the whole token.
  if (!rest || !*rest || !token || !name || !value) return RC_INVALID_PARM;
  // An empty token is reported as a quote error too, so a caller that loops has to test for the
  // end of the text first, as mxParseOptionValues does.
  if (GetQuotedToken(rest, token) != 0 || !token[0]) return OPT_RC_BAD_QUOTE;
  char* eq = strchr(token, '=');
  if (!eq) return OPT_RC_INVALID;
  // Splitting at the first "=" lets the value contain more of them: presnapshotcmd=a=b gives the
  // name presnapshotcmd and the value a=b.
  size_t n = static_cast<size_t>(eq - token);
  memcpy(name, token, n);
  name[n] = '\0';
  strcpy(value, eq + 1);
  // Appended before the value is validated, so after a refusal the statement text ends with the
  // token that was refused.
  appendStatement(statement, token);
  return 0;
}

// Stops at the first error. Pairs accepted before it stay in the entry, which the caller still has
// to clean up.
int mxParseOptionValues(char** rest, mxInclExcl* entry, char* statement) {
  if (!rest || !entry) return RC_INVALID_PARM;
  char token[1284], name[1284], value[1284];
  for (;;) {
    char* save = *rest;
    // Looks ahead through a copy of the cursor, so rest itself does not move. An empty probe is
    // the normal end and gives 0; without it the exhausted text would come back from
    // mxParseOptionValueBuffer as a quote error.
    char probe[1284];
    char* p = save;
    if (GetQuotedToken(&p, probe) != 0) return OPT_RC_BAD_QUOTE;
    if (!probe[0]) return 0;
    int rc = mxParseOptionValueBuffer(rest, token, name, value, statement);
    if (rc != 0) return rc;
    rc = mxValidateOptionValue(name, value, entry);
    if (rc != 0) return rc;
  }
}

int mxValidateOptionValue(char* name, char* value, mxInclExcl* entry) {
  if (!name || !value || !entry) return RC_INVALID_PARM;
  // A copy is upper-cased for the lookup and handed to the validators, so the caller's name keeps
  // the spelling it was entered with.
  std::string u = name;
  optUpper7(u.data());
  uint16_t id = optGetOptionId(u.c_str());
  if (id >= OPT_LAST_ID) return OPT_RC_INVALID;
  // An option can be known to the client and still not belong to this statement type; TOC, for
  // example, passes for INCLUDE.FS.NAS but not for INCLUDE.FS.
  int index = GetIEIndex(entry->mode, entry->function);
  if (!InIETable(index, id)) return OPT_RC_INVALID;
  // Refuses a pair such as toc= with nothing after the sign.
  if (value[0] == '\0') return OPT_RC_INVALID;
  // The function picks the validator and with it the kind of record behind optValues.
  // CleanUpOptValues and PrintIEDetails switch on the same field and must agree with this choice.
  switch (entry->function) {
    case IE_FN_FS:
    case IE_FN_IMAGE: return ZccIEOptValFs::validateOptVal(id, u.data(), value, entry);
    case IE_FN_NAS: return ZccIEOptValNAS::validateOptVal(id, u.data(), value, entry);
    case IE_FN_SIZE: return ZccIEOptValSize::validateOptVal(id, u.data(), value, entry);
    case IE_FN_DEDUP: return ZccIEOptValIEObjType::validateOptVal(id, u.data(), value, entry);
    case IE_FN_VSS: return ZccIEOptValAppOpt::validateOptVal(id, u.data(), value, entry);
    default: return OPT_RC_INVALID;
  }
}

void* checkIncludeExcludeForOptValues(const mxInclExcl* list, const char* name, unsigned char function,
                                      int caseSensitive, int* found) {
  // found is needed next to the result: a matching statement without option values also returns
  // null, but with found set to 1.
  if (found) *found = 0;
  specialchars set{};
  mxSetSpecialChars(function == IE_FN_NAS ? MX_SET_NAS : MX_SET_STANDARD, &set);
  // The first match in list order wins, so the order of the list decides between overlapping
  // patterns. The mode of the entry is not considered.
  for (const mxInclExcl* e = list; e; e = e->next) {
    if (e->function != function || !mxMatch(e->compiled, name, set, caseSensitive)) continue;
    if (found) *found = 1;
    // The record still belongs to the entry. The caller must not free it or keep it beyond
    // CleanUpOptValues.
    return e->optValues;
  }
  return nullptr;
}

int CleanUpOptValues(mxInclExcl* entry) {
  if (!entry || !entry->optValues) return 0;
  // The type has to be restored before the delete: through an untyped pointer no destructor would
  // run, and the private option store of an FS or IMAGE record would be lost.
  switch (entry->function) {
    case IE_FN_FS:
    case IE_FN_IMAGE: delete static_cast<ZccIEOptValFs*>(entry->optValues); break;
    case IE_FN_NAS: delete static_cast<ZccIEOptValNAS*>(entry->optValues); break;
    // The one-byte records, that of INCLUDE.VMKVTVSS among them: left allocated, it would
    // be lost with every such statement each time the list is freed.
    default: zorFree(entry->optValues, trSrcFile, __LINE__); break;
  }
  // Makes a second call for the same entry harmless, and lets a later option start a new record.
  entry->optValues = nullptr;
  return 0;
}

void TraceIEOptValues(unsigned char traceFlag, const mxInclExcl* entry) {
  if (!traceFlag || !entry) return;
  // For INCLUDE.SIZE the line ends in (none) even when a size was given, because that value is in
  // the entry and not in a record.
  TRACE_VA(traceFlag, trSrcFile, __LINE__, "Include-exclude option values: function %u size %llu dedup %u vss %u%s\n",
           entry->function, static_cast<unsigned long long>(entry->size), entry->dedupKind, entry->vssKind,
           entry->optValues ? "" : " (none)");
}

void PrintIEDetails(const mxInclExcl* entry, FILE* out) {
  if (!entry || !out) return;
  auto label = [out](const char* l, const std::string& v) { fprintf(out, "%24s: %s\n", l, v.c_str()); };
  const std::string none = "<not entered>";
  // Management class lines are left out for excludes and for DEDUP statements. The size is printed
  // here because it needs no record.
  if (entry->mode == IE_MODE_INCLUDE && entry->function != IE_FN_DEDUP) {
    label("MC NAME", entry->mgmtClass && entry->mgmtClass[0] ? entry->mgmtClass : none);
    if (entry->function == IE_FN_SIZE) label("SIZE", std::to_string(entry->size));
  }
  if (entry->function == IE_FN_FS || entry->function == IE_FN_IMAGE) {
    auto* r = static_cast<const ZccIEOptValFs*>(entry->optValues);
    if (!r) {
      fprintf(out, "OPTIONS: <not entered>.\n");
      return;
    }
    // Not tested for null: a record is attached only once its store proved usable.
    const clientOptions* p = r->options;
    // The ov flag decides between a value and the not-entered text, so defaults of the private
    // store are not shown as if the statement had given them.
    label("SNAPSHOT PROVIDER FS", r->ovSnapshotProviderFs ? (r->snapshotProviderFs == 0 ? "NONE" : "Unknown") : none);
    label("SNAPSHOT PROVIDER IMAGE",
          r->ovSnapshotProviderImage ? (r->snapshotProviderImage == 0 ? "NONE" : "Unknown") : none);
    label("DYNAMIC IMAGE", r->ovDynamicImage ? (r->dynamicImage == 1 ? "YES" : r->dynamicImage == 2 ? "NO" : "unknown")
                                             : none);
    label("IMAGEGAPSIZE", r->ovImageGapSize ? std::to_string(p->imageGapSize) : none);
    // A command the private store marks blocked shows so.
    auto command = [](int32_t given, int32_t blocked, const char* text) -> std::string {
      if (!given) return "<not entered>";
      return blocked ? "<blocked>" : text;
    };
    label("PRESNAPSHOTCMD", command(r->ovPreSnapshotCmd, p->srvClearedPreSnap, p->preSnapshotCmd));
    label("POSTSNAPSHOTCMD", command(r->ovPostSnapshotCmd, p->srvClearedPostSnap, p->postSnapshotCmd));
    label("SNAPSHOTCACHESIZE", r->ovSnapshotCacheSize ? std::to_string(p->snapshotCacheSize) : none);
    label("SNAPSHOTCACHELOCATION", r->ovSnapshotCacheLocation ? p->snapshotCacheLocation : none);
    label("SNAPSHOTFSIDLERETRIES", r->ovSnapshotFsIdleRetries ? std::to_string(p->snapshotFsIdleRetries) : none);
    // Three numbers on one line: the wait, its minimum, and the store's fsIdleWaitMinGiven.
    label("SNAPSHOTFSIDLEWAIT", r->ovSnapshotFsIdleWait ? std::to_string(p->snapshotFsIdleWait) + " " +
                                                              std::to_string(p->fsIdleWaitMin) + " " +
                                                              std::to_string(p->fsIdleWaitMinGiven)
                                                        : none);
  } else if (entry->function == IE_FN_NAS) {
    auto* r = static_cast<const ZccIEOptValNAS*>(entry->optValues);
    if (!r) {
      fprintf(out, "OPTIONS: <not entered>.\n");
      return;
    }
    if (r->entered) label("TOC", r->toc == 1 ? "yes" : r->toc == 2 ? "preferred" : "no");
  } else if (entry->function == IE_FN_DEDUP) {
    if (!entry->optValues) {
      fprintf(out, "OPTIONS: <not entered>.\n");
      return;
    }
    static const char* const kinds[] = {"FILE", "IMAGE", "SYSTEMSTATE", "SYSTEMOBJECT", "ASR"};
    // The bound keeps a kind above 4 from reading past the five names.
    label("IEOBJTYPE", entry->dedupKind <= 4 ? kinds[entry->dedupKind] : none);
  }
}

// ---- Recognising a statement line -----------------------------------------------------------------

int matchOptionValue(clientOptions*, const char* line, const char* keyword, const char* pattern, int anyMode) {
  // Compares one raw line of an options file with a statement, in the order comment, server
  // stanza, keyword, pattern. With anyMode set, INCLUDE and EXCLUDE count as the same keyword.
  if (!line || !keyword || !pattern) return RC_IE_OTHER_LINE;
  std::string copy = line;
  char* cur = copy.data();
  char kw[1284];
  GetToken(&cur, kw, 1280);
  if (kw[0] == '*' || !kw[0]) return RC_IE_OTHER_LINE;
  std::string lk = kw;
  optUpper7(lk.data());
  // Any leading part of SERVERNAME counts, down to the single letter S. The find at position 0
  // makes sure the word really is such a part.
  if (Abbrev(lk.c_str(), "SERVERNAME", 1) && lk.size() <= 10 && std::string("SERVERNAME").find(lk) == 0)
    return RC_IE_SERVER_STANZA;
  std::string want = keyword;
  optUpper7(want.data());
  // True for INCLUDE and EXCLUDE alike, which differ in their first two letters only. INCLEXCL has
  // CLEXC at this place and gets its own test.
  const bool clude = lk.size() >= 7 && lk.compare(2, 5, "CLUDE") == 0;
  if (lk == "INCLEXCL") return RC_IE_OTHER_PATTERN;
  bool agree = false;
  // The suffixes treat longer spellings as the same keyword: a wanted EXCLUDE also agrees with
  // EXCLUDE.FILE, EXCLUDE.FILE.BACKUP and EXCLUDE.BACKUP on the line.
  for (const char* suffix : {"", ".FILE", ".FILE.BACKUP", ".BACKUP"}) {
    std::string w = want + suffix;
    // Comparing from the third letter skips IN or EX, so a wanted INCLUDE.FS agrees with
    // EXCLUDE.FS.
    if (anyMode && clude && w.size() >= 2) agree = lk.size() >= 2 && lk.compare(2, std::string::npos, w, 2) == 0;
    else agree = lk == w;
    if (agree) break;
  }
  if (!agree) {
    if (lk.find(".DIR") != std::string::npos) return RC_IE_OTHER_LINE;
    if (!clude) return RC_IE_OTHER_LINE;
    return RC_IE_OTHER_LINE;
  }
  while (*cur == ' ' || *cur == '\t') ++cur;
  char tok[1284];
  if (GetQuotedToken(&cur, tok) != 0) return RC_IE_OTHER_LINE;
  std::string lp = tok;
  // Strips quotes and blanks still around the pattern, so a quoted and an unquoted spelling
  // compare equal.
  while (!lp.empty() && (lp.back() == '"' || lp.back() == '\'' || lp.back() == ' ' || lp.back() == '\t'))
    lp.pop_back();
  if (!lp.empty() && (lp[0] == '"' || lp[0] == '\'')) lp.erase(0, 1);
  std::string pp = pattern;
  // A wildcard drive may be written * or ? on the line while the wanted pattern has *. Dropping
  // the first character of both makes ?:\tmp and *:\tmp equal, as each leaves :\tmp.
  if (lk.compare(0, 11, "EXCLUDE.DIR") == 0 && lp.size() >= 2 && (lp[0] == '*' || lp[0] == '?') && lp[1] == ':' &&
      !pp.empty() && pp[0] == '*') {
    lp.erase(0, 1);
    pp.erase(0, 1);
  }
  if (strcasecmp(lp.c_str(), pp.c_str()) == 0) return RC_IE_SAME_STATEMENT;
  // The keyword agreed but the text did not. With anyMode this is final, and the compiled form
  // below is not tried.
  if (anyMode) return RC_IE_OTHER_PATTERN;
  // Patterns with "..." or a bracketed set can be displayed differently from how they were typed.
  // The line's pattern is compiled and turned back into display form, then compared again; a
  // failure in either step counts as no match.
  if (lp.find("...") != std::string::npos || (lp.find('[') != std::string::npos && lp.find(']') != std::string::npos)) {
    int32_t words[1024];
    int used = 0;
    specialchars set{};
    mxSetSpecialChars(MX_SET_STANDARD, &set);
    if (mxCompile(reinterpret_cast<const unsigned char*>(lp.c_str()), words, sizeof words, &used, set,
                  MX_MODE_STANDARD) == 0) {
      char shown[1280];
      if (mxDisplayPattern(words, shown, sizeof shown) == 0 && strcasecmp(shown, pp.c_str()) == 0)
        return RC_IE_SAME_STATEMENT;
    }
  }
  // Without anyMode, a line with the right keyword but another pattern ends here as well, and is
  // not told apart from an unrelated line.
  return RC_IE_OTHER_LINE;
}
