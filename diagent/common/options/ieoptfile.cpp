// Include-exclude statements the GUI adds to or removes from the options files.
#include "diagent/common/options/ieoptfile.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "client/comgui/zcgfile.h"
#include "client/comgui/zcgstate.h"
#include "common/opt/ie/ieoptval.h"
#include "common/opt/ie/inclexcl.h"
#include "common/opt/ie/ieunicode.h"
#include "common/opt/optrewrite.h"
#include "common/opt/optstore.h"
#include "common/pol/polbind.h"
#include "common/pol/polset.h"
#include "common/ut/llist.h"
#include "common/ut/trace.h"
#include "diagent/common/options/optfile.h"

namespace {

// Converts one character at a time, carrying the shift state in st from one to the next. One
// character the locale can't express discards all that was built and returns an empty string, so
// an empty result means either no text or text that could not be converted; the callers that
// refuse an empty pattern cover both.
std::string narrow(const wchar_t* w) {
  std::string out;
  if (!w) return out;
  mbstate_t st{};
  char buf[MB_LEN_MAX];
  for (; *w; ++w) {
    size_t n = wcrtomb(buf, *w, &st);
    if (n == static_cast<size_t>(-1)) return std::string();
    out.append(buf, n);
  }
  return out;
}

// The first word of a line, upper-cased.
std::string firstWord(const char* line, const char** rest) {
  // rest is left on the blank behind the word, so a second call from there yields the next word: "
  // servername standin" gives "SERVERNAME", then "STANDIN".
  const char* p = line;
  while (*p == ' ' || *p == '\t') ++p;
  const char* e = p;
  while (*e && *e != ' ' && *e != '\t') ++e;
  std::string w(p, e);
  // toupper is undefined for negative values other than EOF, which a plain char above 0x7F can be;
  // hence the cast to unsigned char.
  for (char& c : w) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  if (rest) *rest = e;
  return w;
}

// The pattern is written between double quotes on one line, so a quote would end it early and a
// line break would split the statement in two.
bool refusedPattern(const std::string& p) { return p.empty() || p.find_first_of("\r\n\"") != std::string::npos; }

// The class of a line against the statement; a stanza ends where the class says so.
int classify(clientOptions* o, const char* line, const char* keyword, const char* pattern) {
  if (!line) return RC_IE_OTHER_LINE;
  // The last argument tells the matcher that the keyword is a directory one: true for
  // "EXCLUDE.DIR", false for "EXCLUDE.FS". The search for ".DIR" is case-sensitive, so keywords
  // are passed in upper case.
  return matchOptionValue(o, line, keyword, pattern, strstr(keyword, ".DIR") != nullptr);
}

// The stanza's SERVERNAME line of the loaded options' server, or null.
osListElement_t* stanzaOf(clientOptions* o, osListElement_t* head) {
  // The first matching stanza wins; a second one for the same server further down is not looked
  // at.
  for (osListElement_t* e = head; e; e = e->next)
    if (e->text && ieIsStanzaStart(e->text, o->serverName)) return e;
  return nullptr;
}

// Removes every line of the statement after from (up to the next stanza); *found when any.
void removeStatement(clientOptions* o, osListElement_t*& head, osListElement_t* from, const char* keyword,
                     const char* pattern, int& found) {
  // With a stanza line in from, the walk starts behind it, so that line is neither tested nor
  // removed. With null it starts at the head of the list, and prev stays null until a line is
  // kept.
  osListElement_t* prev = from;
  osListElement_t* e = from ? from->next : head;
  while (e) {
    const int c = e->text ? classify(o, e->text, keyword, pattern) : RC_IE_OTHER_LINE;
    // This stop keeps the same statement in another server's stanza untouched. It applies to a
    // walk from the head as well.
    if (c == RC_IE_SERVER_STANZA) break;
    if (c == RC_IE_SAME_STATEMENT) {
      osListElement_t* n = e->next;
      // Without a kept line before it, the removed line was the first, so the caller's head has to
      // move; that is why head is passed by reference.
      if (prev) prev->next = n;
      else head = n;
      // The delete call frees a whole list, so the line is cut loose first; otherwise the lines
      // behind it would be freed too.
      e->next = nullptr;
      listElementListDelete(e);
      found = 1;
      TRACE_VA(TR_INCLEXCL, trSrcFile, __LINE__, "ie: removed a line of %s \"%s\"\n", keyword, pattern);
      e = n;
      continue;
    }
    prev = e;
    e = e->next;
  }
}

bool readLines(FILE* f, osListElement_t** head) {
  osListElement_t *tail = nullptr, *cursor = nullptr;
  uint32_t count = 0;
  *head = nullptr;
  // A null file counts as unreadable, so callers can pass the result of a failed open straight in.
  // The reader reports success as 1, not 0.
  return f && optGetFile(f, head, &tail, &cursor, &count) == 1;
}

// The whole content of a file; false when it cannot be read.
bool readBytes(FILE* f, std::string* out) {
  out->clear();
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) out->append(chunk, n);
  // fread returns 0 at the end of the file and on an error alike; ferror tells the two apart.
  return !ferror(f);
}

// The lines as the text they were read from.
std::string joinLines(const osListElement_t* head) {
  std::string out;
  for (const osListElement_t* e = head; e; e = e->next) {
    if (!e->text) continue;
    out.append(e->text, e->length);
    // A last line without a line end gets none here either, so the text "A\nB" comes back as
    // "A\nB".
    if (e->terminator) out.push_back(e->terminator);
  }
  return out;
}

// Borrows the string: it must live until the write that calls fillBytes has returned.
struct EncodedText {
  const std::string* bytes;
};

bool fillBytes(FILE* out, void* context) {
  const std::string& b = *static_cast<EncodedText*>(context)->bytes;
  // Each call stands before "&& ok", so the later steps run even after a failure and the stream is
  // closed in every case. The flush has to come before fsync, which covers just what has left the
  // stdio buffer. The result of fclose counts too, as it can report a late write error.
  bool ok = fwrite(b.data(), 1, b.size(), out) == b.size();
  ok = fflush(out) == 0 && ok;
  ok = fsync(fileno(out)) == 0 && ok;
  ok = fclose(out) == 0 && ok;
  return ok;
}

// The removal from a UTF-16 include-exclude file: its text is searched as any other
// file's and the lines that remain are written back in the file's encoding.
int removeFromUnicodeFile(clientOptions* o, const char* name, int encoding, char* keyword, char* pattern) {
  FILE* f = fopen(name, "rbe");
  if (!f) return IE_RC_FILE_READ;
  std::string bytes, text;
  // The stream is closed before the result is tested, so no return below has to do it, and the
  // file is no longer open when its name is written again.
  const bool read = readBytes(f, &bytes);
  fclose(f);
  if (!read || !ieDecodeUnicode(bytes, encoding, &text)) {
    TRACE_VA(TR_INCLEXCL, trSrcFile, __LINE__, "ie: the Unicode file %s has no text of the local code set\n", name);
    return IE_RC_FILE_READ;
  }
  int found = 0;
  osListElement_t* rest = nullptr;
  int rc = 0;
  // fmemopen may refuse a buffer of length zero, so an empty text skips the search: found stays 0
  // and rest stays null.
  if (text.empty()) {
    rc = 0;
  } else {
    FILE* m = fmemopen(text.data(), text.size(), "r");
    if (!m) return IE_RC_FILE_READ;
    rc = searchAndRemoveFromFile(m, o, 0, keyword, pattern, found, &rest);
    fclose(m);
  }
  if (rc != 0) return rc;
  // Written back also when nothing was removed, then reported as not found.
  std::string out;
  const bool encoded = ieEncodeUnicode(joinLines(rest), encoding, &out);
  listElementListDelete(rest);
  if (!encoded) return IE_RC_REOPEN;
  EncodedText context{&out};
  if (!zcgWriteWhole(name, 0644, false, fillBytes, &context)) return IE_RC_REOPEN;
  return found ? 0 : static_cast<int>(IE_RC_UNICODE_NOT_FOUND);
}

// The name of the i-th include-exclude file (quotes stripped), or "".
std::string ieFileName(clientOptions* o, unsigned index) {
  if (!o->includeExclude || !o->includeExclude->fileNames) return "";
  LinkedList_t* l = o->includeExclude->fileNames;
  llNode_t* node = nullptr;
  // Starting from a null node, the first step gives the first item, so index 0 takes one step and
  // index 1 takes two. A list that ends sooner gives "".
  for (unsigned i = 0; i <= index; ++i) {
    node = l->llGetNextItem(l, node);
    if (!node) return "";
  }
  std::string name = static_cast<const char*>(l->llGetData(l, node));
  // The length test keeps a name that is a single quote character from being taken as both its
  // opening and closing quote.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  return name;
}

}  // namespace

bool ieIsStanzaStart(const char* line, const char* server) {
  if (!line) return false;
  const char* rest = nullptr;
  const std::string w = firstWord(line, &rest);
  // The test for an empty word is needed because find returns 0 for an empty string, which would
  // make each blank line a stanza start.
  if (w.empty() || std::string("SERVERNAME").find(w) == std::string::npos) return false;
  // A null server accepts the stanza of whichever server the line names; otherwise the second word
  // is compared without regard to case.
  if (!server) return true;
  const std::string name = firstWord(rest, nullptr);
  return strcasecmp(name.c_str(), server) == 0;
}

int searchAndRemoveFromFile(FILE* file, clientOptions* options, int inSystemFile, char* keyword, char* pattern,
                            int& found, osListElement_t** lines) {
  // Works on the lines in memory and does not write the file. Finding nothing, or no stanza for
  // the server, is still a success: the result is 0 and found tells whether a line went. On
  // success the remaining lines belong to the caller if lines is given and are freed here if not;
  // on failure *lines is not set.
  found = 0;
  osListElement_t* head = nullptr;
  if (!options || !keyword || !pattern || !readLines(file, &head)) return IE_RC_FILE_READ;
  if (inSystemFile) {
    osListElement_t* stanza = stanzaOf(options, head);
    if (stanza) removeStatement(options, head, stanza, keyword, pattern, found);
  } else {
    removeStatement(options, head, nullptr, keyword, pattern, found);
  }
  if (lines) *lines = head;
  else listElementListDelete(head);
  return 0;
}

int searchAndRemoveFromUnicodeFile(FILE* file, clientOptions* options, int inSystemFile, char* keyword,
                                   wchar_t* pattern, int& found) {
  // Reports through found whether the statement is there; the remaining lines are not handed back
  // and the file keeps its content. A file in the local code set is refused, as is a pattern that
  // narrows to nothing.
  found = 0;
  std::string bytes, text;
  if (!file || !pattern || !readBytes(file, &bytes)) return IE_RC_FILE_READ;
  const int encoding = ieTextEncoding(bytes);
  if (encoding == IE_ENC_LOCAL || !ieDecodeUnicode(bytes, encoding, &text)) return IE_RC_FILE_READ;
  std::string p = narrow(pattern);
  if (p.empty()) return IE_RC_FILE_READ;
  if (text.empty()) return 0;
  FILE* m = fmemopen(text.data(), text.size(), "r");
  if (!m) return IE_RC_FILE_READ;
  const int rc = searchAndRemoveFromFile(m, options, inSystemFile, keyword, p.data(), found);
  fclose(m);
  return rc;
}

int ieWriteToOptFile(clientOptions* options, char* keyword, char* pattern, char* ieFile, int& fileListed) {
  // The statement goes into the system options file, so fileListed stays 0 and ieFile stays empty
  // on each path.
  fileListed = 0;
  if (ieFile) ieFile[0] = '\0';
  if (!options || !keyword || !pattern) return IE_RC_FILE_READ;
  if (refusedPattern(pattern)) return OPT_RC_INVALID;
  char name[1284] = "";
  FILE* f = options->optOpenSystemOptionFile(name, "r");
  osListElement_t* head = nullptr;
  const bool read = readLines(f, &head);
  if (f) fclose(f);
  if (!read) return IE_RC_FILE_READ;
  const std::string statement = std::string(keyword) + " \"" + pattern + "\"";
  osListElement_t* line = newElement(statement.c_str());
  if (!line) {
    listElementListDelete(head);
    return IE_RC_FILE_READ;
  }
  // An existing copy in the stanza is removed before the new line is placed, so writing the same
  // statement again moves it to the stanza's end instead of doubling it. The insertion point is
  // sought afterwards, because the removal may free the line that was last.
  osListElement_t* stanza = stanzaOf(options, head);
  osListElement_t* at = nullptr;  // the line the statement follows; null: the end of the file
  if (stanza) {
    int found = 0;
    removeStatement(options, head, stanza, keyword, pattern, found);
    at = stanza;
    // Stops on the last line before the next stanza. With SERVERNAME A, TCPPORT 1500, SERVERNAME B
    // and server A, at ends on TCPPORT and the statement goes in before SERVERNAME B.
    while (at->next && !(at->next->text && classify(options, at->next->text, keyword, pattern) == RC_IE_SERVER_STANZA))
      at = at->next;
  } else {
    for (at = head; at && at->next; at = at->next) {
    }
  }
  if (at) {
    // The line before the new one ends with a line feed, or the reader would join the two.
    if (!optEndLine(at)) {
      // The new line is not linked into the list yet, so both have to be freed.
      listElementListDelete(line);
      listElementListDelete(head);
      return IE_RC_FILE_READ;
    }
    line->next = at->next;
    at->next = line;
  } else {
    // The file had no lines; the statement becomes its whole content.
    head = line;
  }
  const int ok = optWriteLinesWhole(name, head);
  // By now the new line is part of the list, so this one call frees it as well, whether or not the
  // write succeeded.
  listElementListDelete(head);
  if (!ok) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_INCLEXCL, 9779, name);
    return IE_RC_SYSFILE_WRITE;
  }
  TRACE_VA(TR_INCLEXCL, trSrcFile, __LINE__, "ieWriteToOptFile: wrote %s into %s\n", statement.c_str(), name);
  return 0;
}

int ieWriteToOptFile(clientOptions* options, char* keyword, wchar_t* pattern, char* ieFile, int& fileListed) {
  std::string p = narrow(pattern);
  // An empty result also stands for a pattern the locale can't express, so such a statement is
  // refused before a file is opened.
  if (p.empty()) return OPT_RC_INVALID;
  return ieWriteToOptFile(options, keyword, p.data(), ieFile, fileListed);
}

int ieRemoveExcludeDirFromFile(clientOptions* options, char* keyword, char* pattern, unsigned sourceIndex) {
  if (!options || !keyword || !pattern) return IE_RC_FILE_READ;
  char name[1284] = "";
  FILE* f = nullptr;
  // sourceIndex says where the statement came from: 0 is the system options file, 1 to 3 are
  // refused, and from 4 on it counts the include-exclude files, so 4 is the first and 5 the
  // second.
  if (sourceIndex == 0) {
    f = options->optOpenSystemOptionFile(name, "r");
  } else {
    if (sourceIndex < 4) return IE_RC_FILE_READ;
    const std::string file = ieFileName(options, sourceIndex - 4);
    if (file.empty()) return IE_RC_FILE_READ;
    snprintf(name, sizeof name, "%s", file.c_str());
    const int encoding = ieFileEncoding(name);
    // The UTF-16 path reads and writes the file by itself, so nothing below applies to it.
    if (encoding != IE_ENC_LOCAL) return removeFromUnicodeFile(options, name, encoding, keyword, pattern);
    f = fopen(name, "re");
  }
  if (!f) return IE_RC_FILE_READ;
  int found = 0;
  osListElement_t* rest = nullptr;
  // In the system file the search keeps to the server's stanza; an include-exclude file is
  // searched from its first line.
  int rc = searchAndRemoveFromFile(f, options, sourceIndex == 0, keyword, pattern, found, &rest);
  fclose(f);
  if (rc != 0) return rc;
  // Nothing matched, so the file is not rewritten and keeps its bytes.
  if (!found) {
    listElementListDelete(rest);
    return IE_RC_NOT_FOUND;
  }
  const int ok = optWriteLinesWhole(name, rest);
  listElementListDelete(rest);
  return ok ? 0 : static_cast<int>(IE_RC_REOPEN);
}

int ieRemoveExcludeDirFromFile(clientOptions* options, char* keyword, wchar_t* pattern, unsigned sourceIndex) {
  std::string p = narrow(pattern);
  return ieRemoveExcludeDirFromFile(options, keyword, p.data(), sourceIndex);
}

int iePrepareStatement(clientOptions* options, policyObject_t* policy, char* text, char* alternative,
                       unsigned char type, unsigned char kind) {
  if (!options || !text) return IE_RC_FILE_READ;
  // Held to the end, so the option store and the files change together. The write and remove
  // functions above don't take this lock themselves, and since the mutex is not recursive, a
  // caller must not already hold it.
  std::lock_guard<std::mutex> lock(gSoup.optionFilesLock());
  if (type == 1 && kind == 6) {
    // text is an EXCLUDE.DIR statement: the pattern between its quotes.
    std::string st = text;
    // For EXCLUDE.DIR "/tmp/x" the blank is at 11; what follows it loses its first quote and its
    // last character, leaving /tmp/x.
    size_t blank = st.find(' ');
    if (blank == std::string::npos) return IE_RC_NOT_FOUND;
    std::string pattern = st.substr(blank + 1);
    if (!pattern.empty() && pattern[0] == '"') pattern.erase(0, 1);
    if (!pattern.empty()) pattern.pop_back();
    unsigned source = 0;
    // The store goes first because it supplies source, which names the file to edit.
    if (RemoveExcludeDir(options, pattern.c_str(), source) != 0) return IE_RC_NOT_FOUND;
    char keyword[] = "EXCLUDE.DIR";
    int rc = ieRemoveExcludeDirFromFile(options, keyword, pattern.data(), source);
    // The second spelling is tried when the first was not found, not after other failures such as
    // an unreadable file.
    if (rc == IE_RC_NOT_FOUND && alternative && *alternative)
      rc = ieRemoveExcludeDirFromFile(options, keyword, alternative, source);
    // The file still holds the statement, so the exclusion goes back into the store with the same
    // source.
    if (rc != 0) AddExcludeDir(options, pattern.c_str(), source);
    return rc;
  }
  const char* keywordText = type == 1 ? (kind == 2 ? "INCLUDE.ARCHIVE \"" : "INCLUDE \"")
                                      : (kind == 2 ? "EXCLUDE.ARCHIVE \"" : kind == 6 ? "EXCLUDE.DIR \"" : "EXCLUDE \"");
  std::string keyword = keywordText;
  // Cuts the blank and the opening quote, which ieWriteToOptFile adds itself: the 9 characters of
  // EXCLUDE " become the 7 of EXCLUDE.
  keyword.resize(keyword.size() - 2);
  int listed = 0;
  char ieFile[1284] = "";
  int rc = ieWriteToOptFile(options, keyword.data(), text, ieFile, listed);
  // The store is changed after the file, so a failed write leaves the loaded options as they were.
  if (rc != 0) return rc;
  // Kind 6 with type 1 has returned above, so this is a directory exclusion. Its source 0 sends a
  // later removal to the system options file, where it was just written.
  if (kind == 6) AddExcludeDir(options, text, 0);
  else AddIncludeExcludeEntry(options, 1, text, type, kind, 8, 1, 0, 1);
  if (type == 1 && policy && policy->psqGetMC && options->includeExclude) {
    for (mxInclExcl* e = options->includeExclude->fileInExList; e; e = e->next)
      if (!e->boundClass) {
        // One entry is bound per call: the first in the list that has no class yet.
        e->boundClass = policy->psqGetMC(policy, nullptr, 0);
        break;
      }
  }
  return 0;
}

int ieGetPattern(policyObject_t* policy, char* name, unsigned char function, unsigned short flags,
                 unsigned char state, unsigned char objectKind, char* patternOut, unsigned& mcOut) {
  if (patternOut) patternOut[0] = '\0';
  if (!policy || !name || !patternOut) return 0;
  // An object kind other than 1 or 2 asks nothing: the result and mcOut are 0 and the pattern is
  // empty. Kind 2 with state 3 is looked up as a file, not as a directory. The lookups take state
  // before flags, the reverse of this function's own order.
  uint32_t source = 0;
  int rc = 0;
  if (objectKind == 1 || (objectKind == 2 && state == 3))
    rc = pbGetIEFilePattern(policy, name, function, state, flags, patternOut, &source);
  else if (objectKind == 2)
    rc = pbGetIEDirPattern(policy, name, function, state, flags, patternOut, &source);
  mcOut = source;
  return rc;
}

int ieGetPattern(policyObject_t* policy, wchar_t* name, unsigned char function, unsigned short flags,
                 unsigned char state, unsigned char objectKind, char* patternOut, unsigned& mcOut) {
  std::string n = narrow(name);
  return ieGetPattern(policy, n.data(), function, flags, state, objectKind, patternOut, mcOut);
}
