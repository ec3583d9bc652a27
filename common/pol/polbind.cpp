// The include-exclude binding: excluded or not, and the management class.
#include "common/pol/polbind.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "common/opt/ie/inclexcl.h"
#include "common/opt/ie/matchx.h"
#include "common/fio/attrib.h"
#include "common/fio/fsinfo.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/unx/psproc.h"
#include "common/nls/rcglobal.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// The matcher's special characters of one caller, chosen on its first call: the NAS
// set when that call is for the NAS function.  A NAS call matches without case while
// the NAS set is in use; every other call by its file system's case rule.
struct charChoice {
  // The first get fixes both nas and set for the life of the object. After a backup has come
  // first, a later NAS call still receives the standard set. Nothing writes set again, so the copy
  // returned outside call_once needs no lock.
  std::once_flag once;
  specialchars set{};
  bool nas = false;
  specialchars get(uint8_t function) {
    std::call_once(once, [&] {
      nas = function == CLI_FUNC_NAS;
      mxSetSpecialChars(nas ? MX_SET_NAS : MX_SET_STANDARD, &set);
    });
    return set;
  }
  // Reads nas without going through the once flag, so get has to run first; until then nas is
  // false and a NAS call would be judged by its file system's case rule.
  int caseRule(uint8_t function, uint8_t fsType) const {
    return nas && function == CLI_FUNC_NAS ? 0 : fioFsIsCaseSensitive(fsType) != 0;
  }
};
// One choice for each asking function: IncludeObj, pbGetIEFilePattern and pbGetIEDirPattern. They
// are fixed independently, by whichever call reaches each of them first.
charChoice gIncludeChars, gFileReportChars, gDirReportChars;

// Reduces a rule's source to the server, the other source or 0; a rule from anywhere else reports
// 0.
uint32_t sourceOf(uint32_t sourceNumber) {
  return sourceNumber == IE_SRC_SERVER || sourceNumber == IE_SRC_OTHER ? sourceNumber : 0;
}

bool caseSensitive(uint8_t fsType) { return fioFsIsCaseSensitive(fsType) != 0; }

// The result may be null for an empty list; the loops over it then simply do not run.
mxInclExcl* listFor(policyObject_t* p, uint8_t fsType) {
  return p->psqGetInclExcl(p, fsType == PB_FSTYPE_DFS ? PS_LIST_DFSINCLEXCL : PS_LIST_INCLEXCL);
}

S_mclass* defaultMC(policyObject_t* p) { return p->psqGetMC(p, nullptr, 0); }

// The class an include rule binds to: the one the query resolved, else by name.
S_mclass* ruleClass(policyObject_t* p, const mxInclExcl* r) {
  // A rule whose class name is empty or cannot be found still decides the object: it binds to the
  // default class instead of being passed over.
  if (r->boundClass) return static_cast<S_mclass*>(r->boundClass);
  S_mclass* mc = r->mgmtClass && *r->mgmtClass ? p->psqGetMC(p, r->mgmtClass, 0) : nullptr;
  return mc ? mc : defaultMC(p);
}

bool oneOf(uint8_t v, std::initializer_list<uint8_t> set) {
  for (uint8_t x : set)
    if (x == v) return true;
  return false;
}

bool imageFunction(uint8_t f) { return oneOf(f, {14, 15, 21}); }

// Whether an exclude rule of function rf applies to client function f; *implicit
// for the implicit space-management exclusion.
bool excludeFits(uint8_t f, uint8_t rf, bool* implicit) {
  *implicit = false;
  // False does not mean included. It tells IncludeObj that this rule has no say for the function,
  // and the search goes on with the next rule.
  switch (rf) {
    // An exclude for all functions spares archive and image work; these are excluded just by rules
    // written for them. The include counterpart in includeFits does reach archive.
    case IE_FN_ALL: return f != CLI_FUNC_ARCHIVE && !imageFunction(f);
    case IE_FN_BACKUP:
    case IE_FN_FILE:
    case IE_FN_FILE_BACKUP: return f == 0 || f == 1;
    case IE_FN_ARCHIVE: return f == CLI_FUNC_ARCHIVE;
    case IE_FN_HSM:
    case IE_FN_FILE_SPACEMGMT: return f == CLI_FUNC_SPACEMGMT;
    case IE_FN_NAS: return f == CLI_FUNC_NAS;
    case IE_FN_IMAGE: return imageFunction(f);
    // Assigns and returns the same value: for space management the rule fits and is marked
    // implicit, for any other function it does neither.
    case IE_FN_HSMIMPL: return *implicit = f == CLI_FUNC_SPACEMGMT;
    default: return false;
  }
}

bool includeFits(uint8_t f, uint8_t rf) {
  switch (rf) {
    case IE_FN_ALL: return !imageFunction(f);
    case IE_FN_BACKUP:
    // Wider than the backup case of excludeFits, because IncludeObj settles functions 25, 26 and
    // 27 on a matching exclude before it asks excludeFits.
    case IE_FN_FILE: return oneOf(f, {0, 1, 25, 26, 27});
    case IE_FN_ARCHIVE: return f == CLI_FUNC_ARCHIVE;
    case IE_FN_NAS: return f == CLI_FUNC_NAS;
    case IE_FN_IMAGE: return imageFunction(f);
    default: return false;
  }
}

// Prefers the text stored with the rule and rebuilds it from the compiled pattern when there is
// none, so traces and reports can name either kind of rule.
std::string patternText(const mxInclExcl* r) {
  if (r->hasText && r->text) return r->text;
  char buf[1280] = "";
  mxDisplayPattern(r->compiled, buf, sizeof buf);
  return buf;
}

std::string dirPatternText(const mxDirExcl* d) {
  if (d->text && *d->text) return d->text;
  char buf[1280] = "";
  mxDisplayPattern(d->compiled, buf, sizeof buf);
  return buf;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string modeText(uint16_t mode) {
  char b[16] = "";
  mxGetDisplayMode(mode, b);
  return b;
}

std::string functionText(uint8_t fn) {
  char b[32] = "";
  mxGetDisplayFunction(fn, b);
  return b;
}

// Compares the whole three-bit field, not one bit: 0x210 masked with 0x38 gives 0x10 and is a
// link, while 0x18 is another value of the field and is not.
bool isSymlink(uint16_t flags) { return (flags & PB_FLAGS_PLACE_MASK) == PB_FLAGS_SYMLINK; }

// Replaces the binding bits and keeps the rest of the status word. The second mask stops a state
// that is too large from spilling into neighbouring bits.
void setState(Attrib* a, uint32_t state) {
  a->status = (a->status & ~ATTR_STATUS_BIND_MASK) | ((state << ATTR_STATUS_BIND_SHIFT) & ATTR_STATUS_BIND_MASK);
}

void setSource(Attrib* a, uint32_t source) {
  a->status = (a->status & ~ATTR_STATUS_SRC_MASK) | ((source << ATTR_STATUS_SRC_SHIFT) & ATTR_STATUS_SRC_MASK);
}

// Keeps class pointer, class number and copy-group number in step. A class without the wanted copy
// group gives group number 0, and no class gives 0 for both numbers. The state bits are left to
// the caller.
void bindClass(Attrib* a, S_mclass* mc, bool archive) {
  a->mgmtClass = mc;
  a->mcNum = mc ? mc->number : 0;
  if (!mc) a->cgNum = 0;
  else if (archive) a->cgNum = mc->archiveCG ? mc->archiveCG->number : 0;
  else a->cgNum = mc->backupCG ? mc->backupCG->number : 0;
}

// Null means there is no override record or it holds no class; callers treat both alike.
S_mclass* overrideClass(policyObject_t* p, int kind) {
  overRideMC* rec = p->psqGetOverRideMC(p, kind);
  return rec ? rec->mcP : nullptr;
}

}  // namespace

uint32_t pbGetState(const Attrib* a) { return (a->status & ATTR_STATUS_BIND_MASK) >> ATTR_STATUS_BIND_SHIFT; }
uint32_t pbGetSource(const Attrib* a) { return (a->status & ATTR_STATUS_SRC_MASK) >> ATTR_STATUS_SRC_SHIFT; }

// The first deciding rule ends the search. Symbolic-link rules are asked first, then the special
// case of full virtual machine backups, then the list in its order, and last the default class.
// For an implicit inclusion *source is not written, so the caller has to initialise it.
uint32_t IncludeObj(policyObject_t* p, uint32_t sysObjType, const char* name, S_mclass** mc, uint8_t function,
                    uint8_t fsType, uint16_t objFlags, uint32_t* source, int bypass) {
  *mc = nullptr;
  uint32_t dummy = 0;
  if (!source) source = &dummy;
  mxInclExcl* list = listFor(p, fsType);
  const specialchars set = gIncludeChars.get(function);
  const int cs = gIncludeChars.caseRule(function, fsType);

  // A link that matches none of the symbolic-link rules is not settled here; it falls through to
  // the ordinary rules below.
  if (isSymlink(objFlags) && function < CLI_FUNC_ARCHIVE && list) {
    for (mxInclExcl* r = list; r; r = r->next) {
      if (r->function != IE_FN_SYMLINK || !mxMatch(r->compiled, name, set, cs)) continue;
      *source = sourceOf(r->sourceNumber);
      if (r->mode == IE_MODE_INCLUDE) {
        *mc = ruleClass(p, r);
        return PB_INCLUDED;
      }
      return PB_EXCLUDED;
    }
  }

  // Returns before the list is walked, so include and exclude rules have no effect on this
  // function.
  if (function == CLI_FUNC_VMFULL) {
    overRideMC* vm = p->psqGetOverRideMC(p, PS_OVR_VMMC);
    S_mclass* pick = vm && vm->name ? p->psqGetMC(p, vm->name, 0) : nullptr;
    *mc = pick ? pick : defaultMC(p);
    return PB_INCLUDED_IMPLICIT;
  }

  for (mxInclExcl* r = list; r; r = r->next) {
    // Type 0 goes by name patterns. Types 0x20 and 0x40 enter neither branch, so they pass through
    // the whole list undecided and end with the default class.
    if (sysObjType == 0) {
      if (!mxMatch(r->compiled, name, set, cs)) continue;
      if (r->mode == IE_MODE_EXCLUDE) {
        // Stands before the function check, so any matching exclude, whatever function it was
        // written for, ends the search with the default class. Include rules further down are not
        // reached.
        if (oneOf(function, {25, 26, 27})) {
          *mc = defaultMC(p);
          if (!bypass)
            TRACE_VA(TR_POLICY, trSrcFile, __LINE__, "Group object '%s' is implicitly included, mc='%s'\n", name,
                     *mc ? (*mc)->name : "");
          return PB_INCLUDED_IMPLICIT;
        }
        // As with group objects, the ignored exclude still ends the search: the object gets the
        // default class, not that of a later include rule.
        if (bypass) {
          TRACE_VA(TR_POLICY, trSrcFile, __LINE__, "bypassExclude enabled exclude will be ignored\n");
          *mc = defaultMC(p);
          return PB_INCLUDED_IMPLICIT;
        }
        bool implicit = false;
        if (!excludeFits(function, r->function, &implicit)) continue;
        if (implicit) {
          TRACE_VA(TR_POLICY, trSrcFile, __LINE__, "File '%s' implicitly excluded.\n", name);
          *source = sourceOf(r->sourceNumber);
          return PB_EXCLUDED_IMPLICIT;
        }
        // Both bits of 0x600 must be set; flags with 0x200 alone do not count as a virtual file
        // system.
        if (r->sourceNumber == IE_SRC_OTHER && (objFlags & PB_FLAGS_VIRTFS) == PB_FLAGS_VIRTFS) {
          // An exclusion the system dictates holds for a virtual machine's files only
          // when the user's or the server's rules exclude them too.
          for (mxInclExcl* u = r->next; u; u = u->next) {
            // Looks at the rules after r alone, since the earlier ones have already failed to
            // decide. Includes in between are passed over, and the function of the exclude is not
            // compared.
            if (u->mode != IE_MODE_EXCLUDE || u->sourceNumber == IE_SRC_OTHER) continue;
            if (!mxMatch(u->compiled, name, set, cs)) continue;
            TRACE_VA(TR_POLICY, trSrcFile, __LINE__, "Found %s %s in %s list, will honor\n",
                     modeText(u->mode).c_str(), patternText(u).c_str(),
                     u->sourceNumber == IE_SRC_SERVER ? "SERVER" : "OPTFILE");
            *source = sourceOf(u->sourceNumber);
            return PB_EXCLUDED;
          }
          TRACE_VA(TR_POLICY, trSrcFile, __LINE__, "Include file '%s', it's from virtual FS\n", name);
          *mc = defaultMC(p);
          return PB_INCLUDED_IMPLICIT;
        }
        *source = sourceOf(r->sourceNumber);
        return PB_EXCLUDED;
      }
      if (r->mode == IE_MODE_INCLUDE && includeFits(function, r->function)) {
        *mc = ruleClass(p, r);
        *source = sourceOf(r->sourceNumber);
        TRACE_VA(TR_POLICY, trSrcFile, __LINE__, "File '%s' is included by pattern '%s %s %s', mc='%s'\n", name,
                 modeText(r->mode).c_str(), functionText(r->function).c_str(), patternText(r).c_str(),
                 *mc ? (*mc)->name : "");
        return PB_INCLUDED;
      }
    } else if (sysObjType != 0x20 && sysObjType != 0x40) {
      // No system state on this platform: its objects go by the system-object rules.
      if (r->mode == IE_MODE_INCLUDE && r->function == IE_FN_SYSOBJECT &&
          (r->value == 0x80000000u || r->value == sysObjType)) {
        *mc = ruleClass(p, r);
        *source = sourceOf(r->sourceNumber);
        return PB_INCLUDED;
      }
    }
  }
  *mc = defaultMC(p);
  TRACE_VA(TR_POLICY, trSrcFile, __LINE__, "File '%s' implicitly included.\n", name);
  return PB_INCLUDED_IMPLICIT;
}

// List order decides, not the closest size: with matching rules of sizes 100 and 1000 in that
// order, an object of size 5000 takes the class of the first. If no rule fits, the binding made
// earlier stays.
void IncludeSizeObj(policyObject_t* p, const char* name, Attrib* attr, uint8_t function) {
  specialchars set{};
  mxSetSpecialChars(MX_SET_STANDARD, &set);
  const int cs = caseSensitive(attr->fsType);
  const bool archive = function == CLI_FUNC_ARCHIVE;
  for (mxInclExcl* r = p->psqGetSizeIncl(p); r; r = r->next) {
    if (!mxMatch(r->compiled, name, set, cs) || r->size > attr->size) continue;
    S_mclass* mc = ruleClass(p, r);
    if (!mc) continue;
    // A class that lacks the copy group this operation needs could not hold the object, so the
    // rule is reported with message 7500 and the next one is tried.
    if (archive ? !mc->archiveCG : !mc->backupCG) {
      char* text = nullptr;
      if (nlsprintf(&text, 7500, name, mc->name, "INCLUDE.SIZE") > 0 && text) LogMsg(text);
      free(text);
      if (gRC) gRC->set(7500);
      continue;
    }
    bindClass(attr, mc, archive);
    TRACE_VA(TR_POLICY, trSrcFile, __LINE__, "%s(): Binding file '%s' to mgmtclass '%s' based on file size.\n",
             "IncludeSizeObj", name, mc->name);
    return;
  }
}

void pbFileBind(policyObject_t* p, const char* name, Attrib* attr, uint8_t function, uint32_t sysObjType,
                int bypassExclude) {
  if (!p || !name || !attr) return;
  S_mclass* mc = nullptr;
  uint32_t source = 0;
  // The attributes' type word serves as the object flags, which is how the link and virtual file
  // system bits reach IncludeObj.
  uint32_t state = IncludeObj(p, sysObjType, name, &mc, function, attr->fsType, attr->type, &source, bypassExclude);
  setState(attr, state);
  // An implicit inclusion has no deciding rule, so the source bits keep their earlier value.
  if (state != PB_INCLUDED_IMPLICIT) setSource(attr, source);
  // The test value counts units of 1024 * 1024 bytes and is widened before the multiplication, so
  // the product is formed in 64 bits. A value of 10 gives 10485760; an object of exactly that size
  // is not excluded.
  if (TEST_EXCLUDESIZE.on && attr->size > static_cast<uint64_t>(TEST_EXCLUDESIZE.value) * 1024 * 1024) {
    state = PB_EXCLUDED;
    setState(attr, state);
  }
  const bool excluded = state == PB_EXCLUDED || state == PB_EXCLUDED_IMPLICIT;
  // An excluded object still receives a class pointer. The archive and selective backup branches
  // below also set its numbers, while the other functions leave mcNum and cgNum as they were.
  if (excluded) mc = defaultMC(p);
  attr->mgmtClass = mc;
  if (function == CLI_FUNC_ARCHIVE || function == CLI_FUNC_ARCHIVE_LIKE) {
    // The override replaces the class a rule chose, but not the state.
    if (S_mclass* o = overrideClass(p, PS_OVR_ARCHMC)) mc = o;
    bindClass(attr, mc, true);
  } else if (function == CLI_FUNC_BACKUP_SEL) {
    if (S_mclass* o = overrideClass(p, PS_OVR_BACKMC)) mc = o;
    bindClass(attr, mc, false);
  } else if (!excluded) {
    // These functions use no copy group, so the number is cleared lest a value from an earlier
    // binding remain.
    if (function == CLI_FUNC_SPACEMGMT || function == CLI_FUNC_IMAGE || function == CLI_FUNC_IMAGE_21) {
      attr->mgmtClass = mc;
      attr->mcNum = mc ? mc->number : 0;
      attr->cgNum = 0;
    } else {
      bindClass(attr, mc, false);
    }
  }
  // Runs last so that a fitting size rule wins over both the rule's class and the override. It
  // changes the class but not the state, so an excluded object stays excluded.
  if (function < CLI_FUNC_ARCHIVE_LIKE) IncludeSizeObj(p, name, attr, function);
}

// Directories take their class from an override record and never from the default class: without a
// record the directory is marked excluded and its numbers become 0.
void pbDirBind(policyObject_t* p, Attrib* attr, uint8_t function) {
  if (!p || !attr) return;
  const bool archive = function == CLI_FUNC_ARCHIVE || function == CLI_FUNC_ARCHIVE_LIKE;
  S_mclass* mc = overrideClass(p, archive ? PS_OVR_ARCHDIRMC : PS_OVR_DIRMC);
  bindClass(attr, mc, archive);
  setState(attr, mc ? PB_INCLUDED_IMPLICIT : PB_EXCLUDED);
  // The virtual machine class, when there is one, replaces the result above and also lifts an
  // exclusion caused by a missing directory class.
  if (function == CLI_FUNC_VMFULL) {
    if (S_mclass* vm = overrideClass(p, PS_OVR_VMMC)) {
      bindClass(attr, vm, false);
      setState(attr, PB_INCLUDED_IMPLICIT);
    }
  }
}

void pbDirBindWithName(policyObject_t* p, const char* name, Attrib* attr, uint8_t function, uint16_t dirFlags) {
  if (!p || !attr) return;
  pbDirBind(p, attr, function);
  // Archive keeps the result of pbDirBind; the directory exclude rules are not consulted for it.
  if (function == CLI_FUNC_ARCHIVE || function == CLI_FUNC_ARCHIVE_LIKE) return;
  // Without a backup copy group the directory cannot be backed up, so the binding is cleared as a
  // whole and no stale class or number stays behind.
  if (!attr->mgmtClass || !attr->mgmtClass->backupCG) {
    attr->mgmtClass = nullptr;
    attr->mcNum = attr->cgNum = 0;
    setState(attr, PB_EXCLUDED);
    return;
  }
  uint32_t source = 0;
  const int excl = fioCheckDirExclude(p, name, attr->fsType, dirFlags, &source);
  // The check answers 0 for excluded and 3 for not excluded, the reverse of a usual truth value.
  setState(attr, excl == 0 ? PB_EXCLUDED : PB_INCLUDED_IMPLICIT);
  setSource(attr, source);
}

// Goes beyond the stored state: an object that the rules include still counts as excluded when its
// class lacks the copy group the function needs. Missing attributes or a missing class count as
// not excluded.
bool pbIsConsideredExcluded(const Attrib* attr, uint8_t function) {
  if (!attr) return false;
  uint32_t state = pbGetState(attr);
  if (state == PB_EXCLUDED || state == PB_EXCLUDED_IMPLICIT) return true;
  const S_mclass* mc = attr->mgmtClass;
  if (!mc) return false;
  if (oneOf(function, {0, 1, 2, 14, 15, 21, 25, 26, 27, 32, 43})) return mc->backupCG == nullptr;
  if (function == CLI_FUNC_ARCHIVE) return mc->archiveCG == nullptr;
  return false;
}

// Follows the order of IncludeObj, symbolic-link rules first, but leaves the function test to
// mxIEFuncMatches. The caller's text buffer must hold 1280 bytes; longer text is cut to 1279
// characters and a terminator.
int pbGetIEFilePattern(policyObject_t* p, const char* name, uint8_t function, uint8_t fsType, uint16_t objFlags,
                       char* text, uint32_t* source) {
  if (!p || !name || !text) return 0;
  mxInclExcl* list = listFor(p, fsType);
  const specialchars set = gFileReportChars.get(function);
  const int cs = gFileReportChars.caseRule(function, fsType);
  if (isSymlink(objFlags) && function < CLI_FUNC_ARCHIVE) {
    for (mxInclExcl* r = list; r; r = r->next) {
      if (r->function != IE_FN_SYMLINK || !mxMatch(r->compiled, name, set, cs)) continue;
      std::string t = modeText(r->mode) + " " + functionText(r->function) + " " + patternText(r);
      snprintf(text, 1280, "%s", t.c_str());
      if (source) *source = sourceOf(r->sourceNumber);
      return 1;
    }
  }
  for (mxInclExcl* r = list; r; r = r->next) {
    TRACE_VA(TR_POLICY, trSrcFile, __LINE__, "   Comparing pattern: %s\n", patternText(r).c_str());
    if (!mxMatch(r->compiled, name, set, cs) || !mxIEFuncMatches(function, r->function)) continue;
    std::string t = upper(modeText(r->mode));
    // Rules of other functions show the mode alone, without a suffix.
    if (oneOf(r->function, {IE_FN_ARCHIVE, IE_FN_BACKUP, IE_FN_FILE, IE_FN_FILE_BACKUP}))
      t += "." + upper(functionText(r->function));
    t += " \"" + patternText(r) + "\"";
    snprintf(text, 1280, "%s", t.c_str());
    if (source) *source = sourceOf(r->sourceNumber);
    // The class is looked up for the trace line alone and is not returned.
    S_mclass* mc = r->mode == IE_MODE_INCLUDE ? ruleClass(p, r) : nullptr;
    TRACE_VA(TR_POLICY, trSrcFile, __LINE__, "File '%s' is %sd by pattern '%s', mc='%s'\n", name,
             modeText(r->mode).c_str(), t.c_str(), mc ? mc->name : "");
    return 1;
  }
  return 0;
}

// The object flags are accepted but not used. The text buffer needs 1280 bytes here too. The list
// holds nothing but excludes, so the first match settles the answer and the keyword can be fixed.
int pbGetIEDirPattern(policyObject_t* p, const char* name, uint8_t function, uint8_t fsType, uint16_t,
                      char* text, uint32_t* source) {
  if (!p || !name || !text) return 0;
  const specialchars set = gDirReportChars.get(function);
  const int cs = gDirReportChars.caseRule(function, fsType);
  for (mxDirExcl* d = p->psqGetDirExcl(p, fsType == PB_FSTYPE_DFS ? PS_LIST_DFSDIREXCL : PS_LIST_DIREXCL); d;
       d = d->next) {
    if (!mxMatch(d->compiled, name, set, cs)) continue;
    std::string pattern = dirPatternText(d);
    snprintf(text, 1280, "EXCLUDE.DIR \"%s\"", pattern.c_str());
    if (source) *source = sourceOf(d->sourceNumber);
    TRACE_VA(TR_POLICY, trSrcFile, __LINE__, "Directory '%s' explicitly excluded by pattern '%s'\n", name,
             pattern.c_str());
    return 1;
  }
  return 0;
}

int fioCheckDirExclude(policyObject_t* p, const char* dirName, uint8_t fsType, uint16_t sysObjType,
                       uint32_t* source) {
  if (!p || !dirName) return FIO_DIR_NOT_EXCLUDED;
  if (sysObjType != 0 && sysObjType != 32 && sysObjType != 64) return FIO_DIR_NOT_EXCLUDED;
  // Builds the standard set on each call, so an earlier NAS call has no influence on this check.
  specialchars set{};
  mxSetSpecialChars(MX_SET_STANDARD, &set);
  const int cs = caseSensitive(fsType);
  // The rules of distributed file systems apply only where the system-information record
  // asks for them (one of its first two flag words is 1; never on this platform).
  const osSystemInfo_t* si = dsGetSystemInfo();
  const bool dfsRules = fsType == PB_FSTYPE_DFS && si && (si->clientFlags == 1 || si->dirExclFlags == 1);
  for (mxDirExcl* d = p->psqGetDirExcl(p, dfsRules ? PS_LIST_DFSDIREXCL : PS_LIST_DIREXCL); d; d = d->next) {
    if (mxMatch(d->compiled, dirName, set, cs)) {
      if (source) *source = sourceOf(d->sourceNumber);
      return 0;
    }
  }
  return FIO_DIR_NOT_EXCLUDED;
}
