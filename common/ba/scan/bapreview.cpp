/*
 * Scans a directory through the same entry reader for selective and archive requests, and prints
 * one tab-separated or column-aligned line per object that passes the request's filter. Preview
 * checks the request, reads the directory and file lists into memory pools, hands both to
 * displayList, then calls itself for each eligible subdirectory. displayList matches names, takes
 * the include or exclude state from the entry's attributes and looks up the rule behind it in the
 * policy lists. The recursion works by changing the path inside the shared request and putting it
 * back. Neither function prints a heading, so callers write the headings first.
 */
#include "common/ba/scan/bapreview.h"

#include <cctype>
#include <cstring>
#include <string>

#include "common/ba/rec/baspec.h"
#include "common/opt/ie/inclexcl.h"
#include "common/opt/ie/matchx.h"
#include "common/com/sess.h"
#include "common/com/sessfeat.h"
#include "common/cu/cumisc.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/scan/fiodir.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/pol/polbind.h"
#include "common/unx/fs/psrest.h"
#include "common/ut/date.h"
#include "common/nls/logfile.h"
#include "common/ut/numfmt.h"
#include "common/ut/sess/evcol.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/wild.h"

namespace {

constexpr int kPatternMax = 1280;
constexpr unsigned kMsgBadType = 5201;
constexpr unsigned kMsgFileOpen = 9100;
constexpr unsigned kMsgFileHead = 11095;
constexpr unsigned kMsgFileCols = 11581;
constexpr unsigned kMsgConsoleHead = 11582;
constexpr unsigned kMsgConsoleCols = 11583;
constexpr unsigned kMsgDirectory = 15106;
constexpr unsigned kMsgExcluded = 15284;
constexpr unsigned kMsgIncluded = 15413;

std::string msgText(unsigned n) {
  char* t = nullptr;
  std::string s;
  // The text is copied into the string before the message buffer is freed. Trailing line ends are
  // then stripped, because the result becomes one column of a line.
  if (nlsprintf(&t, n) > 0 && t) s = t;
  if (t) zorFree(t, __FILE_NAME__, __LINE__);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// The include-exclude function a preview of this request type stands for; -1 for none.
int functionOf(dsBackType_t t) {
  if (t == backType_Selective) return CLI_FUNC_BACKUP_INCR;
  if (t == backType_Archive) return CLI_FUNC_ARCHIVE;
  return -1;
}

// Both the explicit and the implicit exclusion count here; every other state is shown as included.
bool excludedState(uint32_t state) { return state == PB_EXCLUDED || state == PB_EXCLUDED_IMPLICIT; }

bool passesFilter(uint8_t filter, bool excluded) {
  if (filter == PREVIEW_FILTER_INCLUDED) return !excluded;
  if (filter == PREVIEW_FILTER_EXCLUDED) return excluded;
  return true;
}

specialchars standardSet() {
  specialchars set{};
  mxSetSpecialChars(MX_SET_STANDARD, &set);
  return set;
}

const char* sourceName(uint32_t sourceNumber) {
  // The thread's own options take precedence over the global ones. An empty name is returned as
  // null, so callers keep the "-" already in their column.
  clientOptions* o = optGetThreadOptionP();
  if (!o) o = optionsP;
  const char* n = o ? GetIEFileName(o->includeExclude, sourceNumber, o) : nullptr;
  return n && *n ? n : nullptr;
}

// The first EXCLUDE.DIR rule matching name: its display pattern and source.
bool dirRule(policyObject_t* p, const char* name, int cs, std::string* pattern, std::string* source) {
  if (!p || !p->psqGetDirExcl) return false;
  const specialchars set = standardSet();
  for (mxDirExcl* d = p->psqGetDirExcl(p, PS_LIST_DIREXCL); d; d = d->next) {
    // The list order decides: the first match ends the search, even if its pattern text or source
    // name cannot be obtained. Those outputs then keep the caller's value.
    if (!mxMatch(d->compiled, name, set, cs)) continue;
    char text[kPatternMax] = "";
    if (mxDisplayPattern(d->compiled, text, kPatternMax - 1) == 0) *pattern = text;
    if (const char* s = sourceName(d->sourceNumber)) *source = s;
    return true;
  }
  return false;
}

// The first include (for binding type 1) or exclude (binding type 0) rule of the
// preview's function that matches name.
bool fileRule(policyObject_t* p, const char* name, uint32_t state, int function, int cs, std::string* pattern,
              std::string* source) {
  if (!p || !p->psqGetInclExcl) return false;
  uint16_t mode;
  // An implicitly excluded object has no rule to look for, so it ends here with false and its
  // pattern and source columns stay "-".
  if (state == PB_INCLUDED) mode = IE_MODE_INCLUDE;
  else if (state == PB_EXCLUDED) mode = IE_MODE_EXCLUDE;
  else return false;
  const specialchars set = standardSet();
  for (mxInclExcl* r = p->psqGetInclExcl(p, PS_LIST_INCLEXCL); r; r = r->next) {
    if (r->mode != mode || !mxMatch(r->compiled, name, set, cs)) continue;
    // A rule can match the name and still belong to another function, such as an archive rule
    // during a backup preview, so the search goes on past it.
    if (!mxIEFuncMatches(static_cast<unsigned char>(function), r->function)) continue;
    char text[kPatternMax] = "";
    if (mxDisplayPattern(r->compiled, text, kPatternMax - 1) == 0) *pattern = text;
    if (const char* s = sourceName(r->sourceNumber)) *source = s;
    return true;
  }
  return false;
}

// The last three columns start as "-", so a lookup that finds nothing still leaves a visible value
// and the tab-separated fields stay aligned.
struct Line {
  std::string name, size, type, status, pattern = "-", source = "-", mgmtClass = "-";
};

// The file and the console are independent: a null out with previewToConsole set prints on the
// console alone. The console widths are minimums, so a name over 35 characters pushes its row to
// the right instead of being cut.
void writeLine(const backupSpec* req, const Line& l, FILE* out) {
  if (out)
    fprintf(out, "%s\t%s\t%s\t%s\t%s\t%s\t%s\n", l.name.c_str(), l.size.c_str(), l.type.c_str(), l.status.c_str(),
            l.pattern.c_str(), l.source.c_str(), l.mgmtClass.c_str());
  if (req->previewToConsole)
    fprintf(stdout, "%-35s   %-10s   %-10s   %-8s   %-20s   %-14s   %s\n", l.name.c_str(), l.size.c_str(),
            l.type.c_str(), l.status.c_str(), l.pattern.c_str(), l.source.c_str(), l.mgmtClass.c_str());
}

std::string sizeText(uint64_t bytes) {
  char buf[16] = "";
  const char* s = numFormatUint64ToMegKB(bytes, buf, 12);
  return s ? s : "";
}

// ".gz" of "archive.tar.gz", "-" without a dot.
std::string typeText(const char* name) {
  // The dot is searched for only after the last slash, so "/v1.2/readme" gives "-", while
  // "/.profile" gives ".profile".
  const char* base = strrchr(name, '/');
  base = base ? base + 1 : name;
  const char* dot = strrchr(base, '.');
  return dot ? dot : "-";
}

bool hasWildcard(const char* s) {
  for (; s && *s; ++s)
    if (*s == '*' || *s == '?') return true;
  return false;
}

// Frees the preview's pools on every way out.
struct Pools {
  // -1 marks a pool that was not created, so the destructor skips it when only one of the two
  // creations succeeded.
  int dirPool = -1, objPool = -1;
  ~Pools() {
    if (dirPool >= 0) ZORPDESTROY(dirPool);
    if (objPool >= 0) ZORPDESTROY(objPool);
  }
};

// The one line of a start directory that EXCLUDE.DIR excludes.
void excludedStartDir(backupSpec* req, policyObject_t* p, const char* path, int function, FILE* out) {
  // The start directory is excluded, so a listing of included objects has nothing to show for it.
  if (req->filter == PREVIEW_FILTER_INCLUDED) return;
  fileSpec_t* fs = req->fileSpec;
  Line l;
  l.name = path;
  l.size = "0";
  l.type = msgText(kMsgDirectory);
  l.status = msgText(kMsgExcluded);
  fileSpec_t* dir = fmCopyFileSpec(fs);
  Attrib a{};
  if (dir) {
    // With the file name cleared, the specification names the directory itself, whose attributes
    // the binding needs. If they cannot be read, the management class stays "-".
    fmSetFileName(dir, "");
    if (fioGetAttrib(dir, &a, 1) == 0) {
      pbDirBindWithName(p, path, &a, static_cast<uint8_t>(function), 0);
      if (a.mgmtClass && a.mgmtClass->name) l.mgmtClass = a.mgmtClass->name;
    }
  }
  dirRule(p, path, fmIsCaseSensitive(fs), &l.pattern, &l.source);
  writeLine(req, l, out);
}


}  // namespace

int IsMatch(const char* name, const char* pattern, int caseSensitive) {
  if (!name || !pattern) return 0;
  std::string n = name, p = pattern;
  if (!caseSensitive) {
    // The cast to unsigned char matters: toupper is undefined for negative values, which bytes
    // above 127 have where char is signed.
    for (char& c : n) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    for (char& c : p) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  }
  // The pattern is encoded in place, which is why a copy is used. Match gets the length of that
  // same string, so the encoding has to keep the length.
  cuEncodePattern(p.data());
  return Match(n.c_str(), n.size(), p.c_str(), p.size(), 0x18, 0x19, false);
}

int previewFileOpen(char* name, FILE** file) {
  if (!name || !file) return RC_INVALID_PARM;
  *file = fopen(name, "w");
  if (!*file && strchr(name, '/')) {
    std::string dir = name;
    // "/home/out/list.txt" leaves "/home/out" to be built. "/list.txt" leaves an empty string, and
    // no second open is tried.
    dir.erase(dir.rfind('/'));
    if (!dir.empty() && dir.size() < 1024 && utBuildPath(dir.data()) == 0) *file = fopen(name, "w");
  }
  if (!*file) {
    nlfprintf(stderr, kMsgFileOpen, name);
    return PREVIEW_RC_FILE;
  }
  nfDate now{};
  dateLocal(&now);
  char dateText[DATE_TEXT_SIZE] = "", timeText[DATE_TEXT_SIZE] = "";
  dateFmt(&now, dateText, timeText);
  nlfprintf(*file, kMsgFileHead, dateText, timeText);
  nlfprintf(*file, kMsgFileCols);
  return 0;
}

void previewFileWriteHead(FILE* file) {
  if (!file) return;
  nfDate now{};
  dateLocal(&now);
  char dateText[DATE_TEXT_SIZE] = "", timeText[DATE_TEXT_SIZE] = "";
  dateFmt(&now, dateText, timeText);
  nlfprintf(file, kMsgFileHead, dateText, timeText);
  nlfprintf(file, kMsgFileCols);
}

void previewFileClose(FILE** file) {
  // Since the pointer is cleared after closing, a second call does nothing.
  if (!file || !*file) return;
  fclose(*file);
  *file = nullptr;
}

void PrepareOutput() {
  nlfprintf(stdout, kMsgConsoleHead);
  nlfprintf(stdout, kMsgConsoleCols);
}

void displayList(backupSpec* req, S_DirEntNode* list, policyObject_t* policy, int isDirList, FILE* out) {
  if (!req || !req->fileSpec) return;
  fileSpec_t* fs = req->fileSpec;
  const int function = functionOf(req->backType);
  const int cs = fmIsCaseSensitive(fs);
  const char* namePart = fs->ll && *fs->ll ? fs->ll : "/*";
  const char* dirPath = fmGetActualFullPath(fs);
  // The root becomes an empty prefix, because "/" followed by "/etc" would give "//etc".
  const std::string base = dirPath && strcmp(dirPath, "/") != 0 ? dirPath : "";
  const std::string dirType = isDirList ? msgText(kMsgDirectory) : "";
  const std::string excludedText = msgText(kMsgExcluded), includedText = msgText(kMsgIncluded);
  for (S_DirEntNode* e = list; e; e = e->next) {
    if (!IsMatch(e->name, namePart, cs)) continue;
    const uint32_t state = pbGetState(&e->attr);
    const bool excluded = excludedState(state);
    if (!passesFilter(req->filter, excluded)) continue;
    Line l;
    l.name = base + e->name;
    l.size = sizeText(e->attr.size);
    l.type = isDirList ? dirType : typeText(e->name);
    l.status = excluded ? excludedText : includedText;
    if (isDirList) {
      dirRule(policy, l.name.c_str(), cs, &l.pattern, &l.source);
    } else {
      // Only file rules depend on the function, so a directory list gets through without one.
      // Preview has already refused such a type; this check serves direct callers.
      if (function < 0) {
        nlfprintf(stderr, kMsgBadType);
        return;
      }
      fileRule(policy, l.name.c_str(), state, function, cs, &l.pattern, &l.source);
    }
    if (e->attr.mgmtClass && e->attr.mgmtClass->name) l.mgmtClass = e->attr.mgmtClass->name;
    writeLine(req, l, out);
  }
}

int Preview(Sess_o* sess, backupSpec* req, FILE* out) {
  if (!req || !req->fileSpec) return RC_INVALID_PARM;
  fileSpec_t* fs = req->fileSpec;
  const char* actual = fmGetActualFullPath(fs);
  if (!actual) return RC_NO_MEMORY;
  const std::string path = actual;
  // A start folder longer than the scan takes ends the preview as a too-long folder
  // below does: the scan would list it as empty and the preview end as a success.
  if (path.size() > PREVIEW_PATH_MAX) return PREVIEW_RC_PATH_TOO_LONG;

  const int function = functionOf(req->backType);
  if (function < 0) {
    nlfprintf(stderr, kMsgBadType);
    return PREVIEW_RC_BAD_TYPE;
  }
  policyObject_t* policy = sess ? sess->sessGetPolicyObject() : nullptr;
  // A zero result means the start directory is excluded, and its single line is the whole preview.
  // Archive requests skip this test.
  if (function == CLI_FUNC_BACKUP_INCR && policy) {
    uint32_t source = 0;
    if (fioCheckDirExclude(policy, path.c_str(), static_cast<uint8_t>(fs->fsBasicType), 0, &source) == 0) {
      excludedStartDir(req, policy, path.c_str(), function, out);
      return 0;
    }
  }

  // The lists live in these pools, and each recursion level has its own. They must last until the
  // subdirectory loop has finished, so a deep tree keeps the lists of all its open levels in
  // memory.
  Pools pools;
  pools.dirPool = ZORPCREATE(32);
  pools.objPool = ZORPCREATE(32);
  if (pools.dirPool < 0 || pools.objPool < 0) return RC_NO_MEMORY;
  fileSpec_t* dirSpec = fmMPCopyFileSpec(pools.dirPool, fs);
  fileSpec_t* objSpec = fmMPCopyFileSpec(pools.objPool, fs);
  if (!dirSpec || !objSpec) return RC_NO_MEMORY;
  int rc = fioPathCase(fs);
  if (rc == RC_FIO_DIR_MISSING) return 0;
  if (rc != 0) return rc;
  dirSpec->frontEndWord[FM_FRONTEND_PREVIEW] = objSpec->frontEndWord[FM_FRONTEND_PREVIEW] = 1;
  dirSpec->frontEndWord[FIO_FRONTEND_SELECTIVE] = objSpec->frontEndWord[FIO_FRONTEND_SELECTIVE] = 1;

  fileNameLimits limits{};
  limits.maxName = sess && sess->sessTestFuncMap(SESS_FUNC_LONG_NAMES) ? 512 : 256;
  limits.maxPath = 6000;
  const uint8_t fn = static_cast<uint8_t>(function);
  const cliType_t ct = sess ? sess->sessGetClientType() : ctCLBackup;
  S_DirEntNode* dirs = nullptr;
  S_DirEntNode* objs = nullptr;
  DEventCollector ev(sess);
  const bool wildcard = req->isWildcarded || hasWildcard(fs->ll);
  // A plain name needs two scans: one for files with that name, and one with the name cleared to
  // find every subdirectory. A single scan would miss folders whose names differ from the file's,
  // and the descent would stop there.
  if (req->traverse && !wildcard) {
    rc = fioGetDirEntries2(policy, pools.dirPool, pools.objPool, objSpec, nullptr, &objs, fn, 1, &limits, 1, 1, 0, 0,
                           &ev, ct, nullptr);
    ev.HandleEvents(0);
    if (rc == 0) {
      fmSetFileName(dirSpec, "");
      rc = fioGetDirEntries2(policy, pools.dirPool, pools.objPool, dirSpec, &dirs, nullptr, fn, 1, &limits, 1, 1, 0,
                             0, &ev, ct, nullptr);
      ev.HandleEvents(0);
    }
  } else {
    // The scan reads the whole directory, and displayList applies the wildcard pattern afterwards.
    if (wildcard) fmSetFileName(objSpec, "");
    rc = fioGetDirEntries2(policy, pools.dirPool, pools.objPool, objSpec, &dirs, &objs, fn, 1, &limits, 1, 1, 0, 0,
                           &ev, ct, nullptr);
    ev.HandleEvents(0);
  }
  // A directory that is gone counts as empty, so one that vanishes during the run does not end the
  // preview of its siblings.
  if (rc == RC_FIO_DIR_MISSING) return 0;
  if (rc != 0) return rc;

  // Directories that do not match the name pattern get no line here, yet the loop below still
  // descends into them.
  displayList(req, dirs, policy, 1, out);
  displayList(req, objs, policy, 0, out);

  // The starting directory's subdirectories, one after the other; a wildcard
  // pattern lists its starting directory only.
  if (!req->traverse || wildcard) return 0;
  // Saved because the loop overwrites the path in the caller's request.
  const std::string hl = fs->hl ? fs->hl : "";
  const std::string base = path == "/" ? "" : path;
  for (S_DirEntNode* d = dirs; d; d = d->next) {
    if (excludedState(pbGetState(&d->attr))) continue;
    if (d->flags & (FIO_DE_UNREADABLE | FIO_DE_STOPPED | FIO_DE_LOOP)) continue;
    // Mount points and remote places are listed but not entered, which keeps the descent within
    // the starting file system.
    const uint16_t place = d->attr.type & ATTR_PLACE_MASK;
    if (place == ATTR_PLACE_MOUNTPT || place == ATTR_PLACE_REMOTE) continue;
    const std::string sub = base + d->name;
    if (fioIsPathMSDfsJunction(sub.c_str()) || fioIsPathVolMountPoint(sub.c_str())) continue;
    // A path of exactly 1024 characters still passes. A longer one ends the whole preview, not
    // just this branch, and lines already written remain.
    if (sub.size() > PREVIEW_PATH_MAX) {
      fmSetPathName(fs, hl.c_str());
      return PREVIEW_RC_PATH_TOO_LONG;
    }
    // With hl "/home" and an entry "/ann", the nested call sees "/home/ann".
    fmSetPathName(fs, (hl + d->name).c_str());
    rc = Preview(sess, req, out);
    // The path is restored before rc is tested, so the next sibling starts from the right parent
    // and the caller gets its request back unchanged after a failure too.
    fmSetPathName(fs, hl.c_str());
    if (rc != 0) return rc;
  }
  return 0;
}
