// An options file in memory: its lines through the options folder's line model, statements
// located by keyword, replaced keeping indentation and trailing comment, and the whole file
// written back beside itself and renamed over the old one.
#include "diagent/common/options/optfile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/mem/zormem.h"
#include "common/opt/base/optshared.h"
#include "common/opt/optstore.h"
#include "common/opt/base/optutil.h"
#include "common/string/tokutil.h"
#include "common/ut/trace.h"
#include "client/comgui/zcgfile.h"
#include "diagent/common/options/optfileint.h"

namespace optfile {

bool holdsLineEnd(const char* text) { return text && strpbrk(text, "\r\n") != nullptr; }

bool isClearing(const char* statement) {
  static const char* const kClearing[] = {"NODENAME ", "ASNODENAME ", "TRACEFILE ", "TRACEFLAGS "};
  for (const char* c : kClearing)
    if (statement && strcmp(statement, c) == 0) return true;
  return false;
}

std::string shownStatement(const char* statement) {
  if (!statement) return "";
  const char* p = statement;
  while (*p && optIsBlank(*p)) ++p;
  const char* e = p;
  while (*e && !optIsBlank(*e)) ++e;
  if (e > p && optIsSecretKeyword(p, static_cast<size_t>(e - p))) return std::string(statement, e) + " ****";
  return statement;
}

EntryTrace::EntryTrace(const char* n) : name(n) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering %s()\n", name);
}
EntryTrace::~EntryTrace() { TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "<========= Exiting %s()\n", name); }

// The include-exclude keywords.
const uint16_t kInclExclIds[32] = {
    OPTID_EXCLUDE,          OPTID_EXCLUDE_BACKUP,      OPTID_EXCLUDE_RESTORE,     OPTID_EXCLUDE_COMPRESSION,
    OPTID_EXCLUDE_DEDUP,    OPTID_EXCLUDE_DIR,         OPTID_EXCLUDE_ENCRYPTION,  OPTID_EXCLUDE_FILE,
    OPTID_EXCLUDE_FILE_BACKUP, OPTID_EXCLUDE_FILE_SPACEMGMT, OPTID_EXCLUDE_FS,    OPTID_EXCLUDE_IMAGE,
    OPTID_EXCLUDE_SPACEMGMT, OPTID_EXCLUDE_SUBFILE,    OPTID_EXCLUDE_ARCHIVE,     OPTID_EXCLUDE_FS_NAS,
    OPTID_INCLUDE,          OPTID_INCLUDE_COMPRESSION, OPTID_INCLUDE_DEDUP,       OPTID_INCLUDE_FILE,
    OPTID_INCLUDE_IMAGE,    OPTID_INCLUDE_FS,          OPTID_INCLUDE_BACKUP,      OPTID_INCLUDE_ENCRYPTION,
    OPTID_INCLUDE_SUBFILE,  OPTID_INCLUDE_SYSTEMOBJECT, OPTID_INCLUDE_SYSTEMSTATE, OPTID_INCLUDE_FS_NAS,
    OPTID_INCLUDE_ARCHIVE,  OPTID_INCLEXCL,            OPTID_EXCLUDE_SYSTEMSERVICE, OPTID_INCLUDE_VMKVTVSS,
};

const optSharedOptionTableEntry_t* rowOf(const clientOptions* options, int id) {
  const optSharedOptionTableEntry_t* rows = optSharedOptionTable;
  if (options && options->optGetShTabP()) rows = options->optGetShTabP()->rows();
  for (const optSharedOptionTableEntry_t* r = rows; r->id < OPT_LAST_ID; ++r)
    if (r->id == id) return r;
  return nullptr;
}

bool abbreviates(const clientOptions* options, const char* token, int id) {
  const optSharedOptionTableEntry_t* r = rowOf(options, id);
  return r && token && *token && Abbrev(token, r->keyword, r->minimum) != 0;
}

bool setText(osListElement_t* e, const std::string& text) {
  char* t = static_cast<char*>(zorMalloc(text.size() + 1, trSrcFile, __LINE__));
  if (!t) return false;
  memcpy(t, text.c_str(), text.size() + 1);
  if (e->text) zorFree(e->text, trSrcFile, __LINE__);
  e->text = t;
  e->length = text.size();
  return true;
}

void dropText(osListElement_t* e) {
  if (e->text) zorFree(e->text, trSrcFile, __LINE__);
  e->text = nullptr;
  e->length = 0;
}

}  // namespace optfile

using namespace optfile;

optionFileClass::optionFileClass(clientOptions* o)
    : file(nullptr), first(nullptr), last(nullptr), lineCount(0), cursor(nullptr), options(o) {
  fileName[0] = '\0';
  openedName[0] = '\0';
}

optionFileClass::~optionFileClass() { freeResources(); }

void optionFileClass::freeResources() {
  if (file) fclose(file);
  file = nullptr;
  listElementListDelete(first);
  first = last = cursor = nullptr;
  lineCount = 0;
  fileName[0] = '\0';
  openedName[0] = '\0';
}

int optionFileClass::unGetFile() {
  freeResources();
  return 1;
}

int optionFileClass::getFile(const char* mode) {
  EntryTrace t("optionFileClass::getFile");
  freeResources();
  if (!options || !mode || !*mode) return 0;
  // Only reading modes: a writing mode would empty the file before anything is checked.
  if (mode[0] != 'r') {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "getFile(): mode '%s' refused: the file is only read here.\n", mode);
    return 0;
  }
  FILE* f = openFile(mode, nullptr);
  if (!f) return 0;
  file = f;
  uint32_t count = 0;
  if (!optGetFile(f, &first, &last, &cursor, &count)) {
    freeResources();
    return 0;
  }
  lineCount = static_cast<int32_t>(count);
  cursor = first;
  return 1;
}

bool optionFileClass::defaultName(char*) { return false; }

int optionFileClass::setFile(const char* path) {
  EntryTrace t("optionFileClass::setFile");
  if (file) fclose(file);
  file = nullptr;
  char name[kOptFileNameSize + 4];
  if (!writeName(path, name)) return 0;
  // A last line without a line end gets one.
  osListElement_t* lastText = nullptr;
  for (osListElement_t* e = first; e; e = e->next)
    if (e->text) lastText = e;
  if (lastText && lastText->terminator == 0) lastText->terminator = '\n';
  if (!optWriteLinesWhole(name, first)) return 0;
  if (TR_ENTER) {
    // A line longer than one read stands in several elements: it is named whole.
    std::string line;
    for (osListElement_t* e = first; e; e = e->next) {
      if (!e->text) continue;
      line.append(e->text, e->length);
      if (e->terminator == 0 && e->next) continue;
      TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Wrote: %s\n", shownStatement(line.c_str()).c_str());
      line.clear();
    }
  }
  return 1;
}

namespace {

// The whole of the regular file name (a link followed); false when it cannot be read.
bool readText(const char* name, std::string* out) {
  // Not blocking: a FIFO under the name must not stop the read.
  const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool good = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  out->clear();
  char buf[8192];
  while (good) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) good = false;
    if (n <= 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return good;
}

// Writes the text, flushes, syncs and closes.
bool fillText(FILE* out, void* text) {
  const auto* t = static_cast<const std::string*>(text);
  const bool good = fwrite(t->data(), 1, t->size(), out) == t->size() && fflush(out) == 0 && fsync(fileno(out)) == 0;
  return fclose(out) == 0 && good;
}

}  // namespace

bool optionFileClass::writeName(const char* path, char* out) {
  if (path && *path) optCopyText(out, kOptFileNameSize, path);
  else if (openedName[0]) optCopyText(out, kOptFileNameSize, openedName);
  else if (!defaultName(out)) return false;
  return true;
}

int optionFileClass::keepFile() {
  char name[kOptFileNameSize + 4];
  kept = writeName(nullptr, name) && readText(name, &keptText);
  return kept ? 1 : 0;
}

int optionFileClass::putBackFile() {
  char name[kOptFileNameSize + 4];
  if (!kept || !writeName(nullptr, name)) return 0;
  return zcgWriteWhole(name, 0644, false, fillText, &keptText);
}

int optionFileClass::getPathFileName(char* out) const {
  if (!out || !fileName[0]) return 0;
  optCopyText(out, kOptFileNameSize, fileName);
  return 1;
}

char* optionFileClass::getFirstString() {
  cursor = first;
  return first ? first->text : nullptr;
}

char* optionFileClass::getNextString() {
  if (!cursor || !cursor->next) return nullptr;
  cursor = cursor->next;
  return cursor->text;
}

void optionFileClass::keywordOf(const char* text, char* token, size_t size) {
  token[0] = '\0';
  if (!text) return;
  std::string copy(text);
  char* cur = copy.data();
  GetToken(&cur, token, size);
  optUpper7(token);
}

const optSharedOptionTableEntry_t* optionFileClass::resolve(const char* keyword) const {
  if (!options || !keyword || !*keyword) return nullptr;
  const optSharedOptionTableEntry_t* rows = options->optGetShTabP() ? options->optGetShTabP()->rows()
                                                                     : optSharedOptionTable;
  for (const optSharedOptionTableEntry_t* r = rows; r->id < OPT_LAST_ID; ++r)
    if (Abbrev(keyword, r->keyword, r->minimum)) return r;
  return nullptr;
}

osListElement_t* optionFileClass::lineEnd(osListElement_t* e) {
  while (e && e->terminator == 0 && e->next) e = e->next;
  return e;
}

void optionFileClass::absorbPieces(osListElement_t* e) {
  for (osListElement_t* n = e->next; e->terminator == 0 && n; n = n->next) {
    e->terminator = n->terminator;
    dropText(n);
    n->terminator = '\n';  // a removed piece ends: the line after it starts one
  }
}

void optionFileClass::insertAfter(osListElement_t* e, osListElement_t* n) {
  osListElement_t* at = e ? lineEnd(e) : last;
  if (!at) {  // an empty list
    n->next = nullptr;
    first = last = n;
    return;
  }
  // The line before the new one ends with a line feed, or the reader would join the two
  // (out of memory, a carriage return end gives way to the line feed).
  if (!optEndLine(at)) at->terminator = '\n';
  n->next = at->next;
  at->next = n;
  if (last == at) last = n;
}

void optionFileClass::blankLine(osListElement_t* e) {
  absorbPieces(e);
  dropText(e);
}

osListElement_t* optionFileClass::newElement(const char* text) {
  if (holdsLineEnd(text)) return nullptr;
  return ::newElement(text ? text : "");
}

void optionFileClass::removeElement(osListElement_t* line) {
  if (!line) return;
  osListElement_t* prev = nullptr;
  for (osListElement_t* e = first; e; prev = e, e = e->next) {
    if (e != line) continue;
    if (prev) prev->next = e->next;
    else first = e->next;
    if (last == e) last = prev;
    if (cursor == e) cursor = prev;
    e->next = nullptr;
    listElementListDelete(e);
    return;
  }
}

osListElement_t* optionFileClass::locateOption(const char* keyword, int* known) {
  EntryTrace t("optionFileClass::locateOption");
  if (known) *known = 0;
  if (!keyword || !*keyword) return nullptr;
  const optSharedOptionTableEntry_t* row = resolve(keyword);
  if (!row) return nullptr;
  if (known) *known = 1;
  osListElement_t* match = nullptr;
  char token[1284];
  osListElement_t* prev = nullptr;
  for (osListElement_t* e = first; e; prev = e, e = e->next) {
    if (!e->text || !startsLine(prev)) continue;
    keywordOf(e->text, token, 1279);
    if (!token[0] || token[0] == '*') continue;
    if (!Abbrev(token, row->keyword, row->minimum)) continue;
    match = e;
    if (row->id == OPTID_NODENAME) break;  // the first; every other option the last
  }
  return match;
}

char* optionFileClass::getOptionString(const char* keyword) {
  int known = 0;
  osListElement_t* e = locateOption(keyword, &known);
  return e ? e->text : nullptr;
}

int optionFileClass::replaceOptionString(char** lineText, const char* statement) {
  EntryTrace t("optionFileClass::replaceOptionString");
  if (!lineText || !*lineText || !statement || holdsLineEnd(statement)) return 0;
  osListElement_t* e = first;
  while (e && &e->text != lineText) e = e->next;
  if (!e) return 0;
  const std::string old = e->text;
  size_t i = 0;
  while (i < old.size() && (old[i] == ' ' || old[i] == '\t')) ++i;
  const std::string indent = old.substr(0, i);
  // Tokens after the first: the first one starting with "*" begins the trailing comment,
  // which takes the blanks before it.
  std::string comment;
  size_t p = i;
  while (p < old.size() && !optIsBlank(old[p])) ++p;  // the keyword
  for (;;) {
    const size_t prevEnd = p;
    while (p < old.size() && optIsBlank(old[p])) ++p;
    if (p >= old.size()) break;
    if (old[p] == '*') {
      comment = old.substr(prevEnd, 2561);
      break;
    }
    while (p < old.size() && !optIsBlank(old[p])) ++p;
  }
  absorbPieces(e);
  if (isClearing(statement)) {
    dropText(e);
    return 1;
  }
  std::string text = indent + statement;
  if (!comment.empty()) text += " " + comment;
  // A line of a file with CR LF ends keeps its carriage return.
  if (!old.empty() && old.back() == '\r' && text.back() != '\r') text += '\r';
  return setText(e, text) ? 1 : 0;
}

int optionFileClass::setOptionString(const char* statement) {
  EntryTrace t("optionFileClass::setOptionString");
  if (!options || !statement || !*statement || holdsLineEnd(statement)) return 0;
  char token[1284];
  keywordOf(statement, token, 1279);
  if (!token[0] || token[0] == '*') return 0;
  int known = 0;
  osListElement_t* e = locateOption(token, &known);
  if (!known) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Option NOT located.\n");
    return 0;
  }
  const std::string shown = shownStatement(statement);
  // A clearing statement is not checked: the store refuses an option without its value,
  // so checked, no option could ever be cleared and the whole request would fail.
  if (!isClearing(statement) && options->optValidateAnyOptionStr(statement, 0, SRC_EDITOR) != 0) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Option is NOT Valid: '%s'.\n", shown.c_str());
    return 0;
  }
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Option is Valid: '%s'.\n", shown.c_str());
  if (e) return replaceOptionString(&e->text, statement);
  if (isClearing(statement)) return 1;
  osListElement_t* n = newElement(statement);
  if (!n) return 0;
  insertAfter(nullptr, n);
  return 1;
}

int optionFileClass::removeLines(const char* keyword) {
  const optSharedOptionTableEntry_t* row = resolve(keyword);
  if (!row) return 0;
  char token[1284];
  osListElement_t* prev = nullptr;
  osListElement_t* e = first;
  while (e) {
    bool lineStart = startsLine(prev);
    if (e->text && lineStart) {
      keywordOf(e->text, token, 1279);
      if (token[0] && token[0] != '*' && Abbrev(token, row->keyword, row->minimum)) {
        absorbPieces(e);
        osListElement_t* next = e->next;
        removeElement(e);
        e = next;
        continue;  // prev stays: it now precedes next
      }
    }
    prev = e;
    e = e->next;
  }
  last = nullptr;
  for (osListElement_t* x = first; x; x = x->next) last = x;
  return 1;
}

int optionFileClass::isDfsExclude(const char* statement) const {
  if (!statement) return 0;
  char token[1284];
  keywordOf(statement, token, 1279);
  return strcasecmp(token, "EXCLUDE.FS") == 0 && strstr(statement, "...") != nullptr ? 1 : 0;
}

bool optionFileClass::isInclExclLine(const char* text) const {
  char token[1284];
  keywordOf(text, token, 1279);
  if (!token[0] || token[0] == '*') return false;
  for (uint16_t id : kInclExclIds)
    if (abbreviates(options, token, id)) return true;
  return false;
}

osListElement_t* optionFileClass::removeInclExclStmt(osListElement_t*, int* found) {
  EntryTrace t("optionFileClass::removeInclExclStmt");
  if (found) *found = 0;
  osListElement_t* firstMatch = nullptr;
  osListElement_t* prev = nullptr;
  for (osListElement_t* e = first; e; prev = e, e = e->next) {
    if (!e->text || !startsLine(prev) || !isInclExclLine(e->text)) continue;
    if (!firstMatch) firstMatch = e;
    blankLine(e);
    if (found) *found = 1;
  }
  return firstMatch ? firstMatch : last;
}

int optionFileClass::insertInclExclStmt(osListElement_t* line, osListElement_t* list) {
  EntryTrace t("optionFileClass::insertInclExclStmt");
  if (!line) return 0;
  if (!list) return 1;
  for (osListElement_t* l = list; l; l = l->next)
    if (holdsLineEnd(l->text)) return 0;
  osListElement_t* copy = listElementListDuplicate(static_cast<osListElement_t*>(nullptr), list);
  // DFS exclude statements stay out.
  osListElement_t** link = &copy;
  while (*link) {
    if (isDfsExclude((*link)->text)) {
      osListElement_t* drop = *link;
      *link = drop->next;
      drop->next = nullptr;
      listElementListDelete(drop);
    } else {
      link = &(*link)->next;
    }
  }
  osListElement_t* at = line;
  while (copy) {
    osListElement_t* n = copy;
    copy = copy->next;
    insertAfter(at, n);
    at = n;
  }
  return 1;
}

// ---- The whole-file write --------------------------------------------------------------

namespace {

// optSetFile writes the lines, flushes, syncs and closes.
bool fillLines(FILE* out, void* head) { return optSetFile(out, static_cast<osListElement_t*>(head)) == 1; }

}  // namespace

int optWriteLinesWhole(const char* name, osListElement_t* head) {
  // A new file gets 0666 before the process's file-creation mask, as fopen gives it.
  return zcgWriteWhole(name, 0666, true, fillLines, head);
}
