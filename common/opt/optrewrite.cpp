// Options files as line lists, and the rewrite of the system options file with the
// replication servers the client may fail over to.
//
// The rewrite never truncates the file in place: the new text goes to a temporary
// file beside it, which is synced and renamed over the old one with its mode (and,
// for root, its owner) kept; on any failure the old file stays as it was.
#include "common/opt/optrewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/opt/optstore.h"
#include "common/opt/base/optutil.h"
#include "common/string/tokutil.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

const char kReplMarker1[] =
    "*** The MYREPLICATIONServer and MYPRIMARYServername options are automatically updated and should not be "
    "changed manually";
const char kReplMarker2[] = "*** The following replication server connection information is automatically updated";
const char kReplMarker3[] = "*** These options should not be changed manually";
const char kReplMarker4[] = "*** end of automatically updated options";

namespace {

constexpr size_t kLine = 3585;

template <typename E>
E* makeElement(const char* text, size_t len, char term) {
  auto* e = static_cast<E*>(zorCalloc(1, sizeof(E), trSrcFile, __LINE__));
  if (!e) return nullptr;
  e->text = static_cast<char*>(zorMalloc(len + 1, trSrcFile, __LINE__));
  if (!e->text) {
    zorFree(e, trSrcFile, __LINE__);
    return nullptr;
  }
  if (len) memcpy(e->text, text, len);
  e->text[len] = '\0';
  e->length = len;
  e->terminator = term;
  return e;
}

template <typename E>
void deleteList(E* head) {
  while (head) {
    E* n = head->next;
    if (head->text) zorFree(head->text, trSrcFile, __LINE__);
    zorFree(head, trSrcFile, __LINE__);
    head = n;
  }
}

template <typename E>
void freeAll(E** head, E** tail, E** cursor, uint32_t* count) {
  if (head) {
    deleteList(*head);
    *head = nullptr;
  }
  if (tail) *tail = nullptr;
  if (cursor) *cursor = nullptr;
  if (count) *count = 0;
}

template <typename E>
int getFile(FILE* stream, E** head, E** tail, E** cursor, uint32_t* count) {
  freeAll(head, tail, cursor, count);
  if (!stream || !head) return 0;
  std::string piece;
  piece.reserve(kLine);
  E* last = nullptr;
  uint32_t n = 0;
  for (;;) {
    piece.clear();
    int c = 0;
    while (piece.size() < kLine - 1 && (c = getc(stream)) != EOF) {
      piece += static_cast<char>(c);
      if (c == '\n') break;
    }
    if (piece.empty()) break;
    char term = 0;
    if (piece.back() == '\n' || piece.back() == '\r') {
      term = piece.back();
      piece.pop_back();
    }
    E* e = makeElement<E>(piece.data(), piece.size(), term);
    if (!e) {
      freeAll(head, tail, cursor, count);
      return 0;
    }
    if (last) last->next = e;
    else *head = e;
    last = e;
    ++n;
    if (c == EOF) break;
  }
  if (ferror(stream)) {
    freeAll(head, tail, cursor, count);
    return 0;
  }
  if (tail) *tail = last;
  if (cursor) *cursor = *head;
  if (count) *count = n;
  return 1;
}

// A line as trace lines show it: the value of a secret option is not shown, since the
// trace would otherwise hold a password in the clear.
std::string shownLine(const char* text) {
  if (!text) return "";
  const char* p = text;
  while (*p && optIsBlank(*p)) ++p;
  const char* e = p;
  while (*e && !optIsBlank(*e)) ++e;
  if (e > p && optIsSecretKeyword(p, static_cast<size_t>(e - p))) return std::string(text, e) + " ****";
  return text;
}

template <typename E>
bool writeList(FILE* stream, E* head) {
  for (E* e = head; e; e = e->next) {
    if (!e->text) continue;
    if (e->length && fwrite(e->text, 1, e->length, stream) != e->length) return false;
    if (e->terminator && putc(e->terminator, stream) == EOF) return false;
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "setFile(): Wrote: '%s'\n", shownLine(e->text).c_str());
  }
  return true;
}

template <typename E>
int setFile(FILE* stream, E* head) {
  if (!stream) return 0;
  bool ok = writeList(stream, head);
  if (fflush(stream) != 0) ok = false;
  if (ok && fsync(fileno(stream)) != 0 && errno != EINVAL && errno != EROFS) ok = false;
  // A failed write, flush or close gives 0 as a missing stream does: 1 would report a
  // file that was not written as written.
  if (fclose(stream) != 0) ok = false;
  return ok ? 1 : 0;
}

// Keyword of a line (upper case) and its value.
void keywordOf(const char* text, std::string* kw, std::string* value) {
  std::string copy = text ? text : "";
  char* cur = copy.data();
  char tok[1284];
  GetToken(&cur, tok, 1280);
  optUpper7(tok);
  *kw = tok;
  if (value) {
    while (optIsBlank(*cur)) ++cur;
    std::string v = cur;
    while (!v.empty() && optIsBlank(v.back())) v.pop_back();
    *value = v;
  }
}

bool abbrevOf(const std::string& kw, uint16_t id) {
  for (const optSharedOptionTableEntry_t* r = optSharedOptionTable; r->id < OPT_LAST_ID; ++r)
    if (r->id == id) return Abbrev(kw.c_str(), r->keyword, r->minimum) != 0;
  return false;
}

bool hasMarker(const char* text) {
  return text && (strstr(text, kReplMarker1) || strstr(text, kReplMarker2) || strstr(text, kReplMarker3) ||
                  strstr(text, kReplMarker4));
}

bool isEmptyLine(const osListElement_t* e) {
  if (!e || !e->text) return false;
  for (const char* p = e->text; *p; ++p)
    if (!optIsBlank(*p)) return false;
  return true;
}

// Unlinks e (previous element prev, or the head) and an empty line after it when
// withEmpty; returns the element now after prev.
osListElement_t* unlink(osListElement_t** head, osListElement_t* prev, osListElement_t* e, bool withEmpty) {
  osListElement_t* next = e->next;
  if (withEmpty && isEmptyLine(next)) {
    osListElement_t* after = next->next;
    next->next = nullptr;
    deleteList(next);
    next = after;
  }
  e->next = nullptr;
  deleteList(e);
  if (prev) prev->next = next;
  else *head = next;
  return next;
}

// A value the rewrite may write into the root-owned file: no control characters (a line
// end in a server-sent name would add option lines of the server's choosing), no quotes
// and not longer than its option allows (the options' quoted-text parser refuses an
// unbalanced quote or an over-long value, so the next reading of the file, at every
// start, would fail on the line written).
bool safeValue(const char* v, size_t max) {
  if (!v) return true;
  size_t n = strlen(v);
  if (n > max) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(v); *p; ++p)
    if (*p < 0x20 || *p == 0x7F || *p == '"' || *p == '\'') return false;
  return true;
}

}  // namespace

// ---- Line lists ------------------------------------------------------------------------

int optGetFile(FILE* stream, osListElement_t** head, osListElement_t** tail, osListElement_t** cursor,
               uint32_t* count) {
  return getFile(stream, head, tail, cursor, count);
}
int optGetFile(FILE* stream, listElement_t** head, listElement_t** tail, listElement_t** cursor, uint32_t* count) {
  return getFile(stream, head, tail, cursor, count);
}
int optSetFile(FILE* stream, osListElement_t* head) { return setFile(stream, head); }
int optSetFile(FILE* stream, listElement_t* head, int) { return setFile(stream, head); }

osListElement_t* newElement(const char* text) {
  const char* t = text ? text : "";
  osListElement_t* e = makeElement<osListElement_t>(t, strlen(t), '\n');
  if (e) TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "newElement(): Added: '%s'\n", shownLine(t).c_str());
  return e;
}
osListElement_t* newElement(osListElement_t*, const char* text) { return newElement(text); }
listElement_t* newElement(listElement_t*, const char* text, int) {
  const char* t = text ? text : "";
  listElement_t* e = makeElement<listElement_t>(t, strlen(t), '\n');
  if (e) TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "newElement(): Added: '%s'\n", shownLine(t).c_str());
  return e;
}

void freeResources(osListElement_t** head, osListElement_t** tail, osListElement_t** cursor, uint32_t* count) {
  freeAll(head, tail, cursor, count);
}
void freeResources(listElement_t** head, listElement_t** tail, listElement_t** cursor, uint32_t* count) {
  freeAll(head, tail, cursor, count);
}
void listElementListDelete(osListElement_t* head) { deleteList(head); }

char* getNextString(osListElement_t* head, osListElement_t** cursor) {
  if (!head || !cursor || !head->text) return nullptr;
  if (!*cursor) {
    *cursor = head;
  } else {
    if (!(*cursor)->next) return nullptr;
    *cursor = (*cursor)->next;
  }
  return (*cursor)->text;
}

char* optCommentOutString(osListElement_t* element) {
  if (!element || !element->text) return nullptr;
  char* t = static_cast<char*>(zorMalloc(element->length + 2, trSrcFile, __LINE__));
  if (!t) return nullptr;
  t[0] = '*';
  memcpy(t + 1, element->text, element->length + 1);
  zorFree(element->text, trSrcFile, __LINE__);
  element->text = t;
  element->length += 1;
  return t;
}

bool optEndLine(osListElement_t* element) {
  if (!element || element->terminator == '\n') return true;
  if (element->terminator == '\r' && element->text) {
    char* t = static_cast<char*>(zorMalloc(element->length + 2, trSrcFile, __LINE__));
    if (!t) return false;
    memcpy(t, element->text, element->length);
    t[element->length] = '\r';
    t[element->length + 1] = '\0';
    zorFree(element->text, trSrcFile, __LINE__);
    element->text = t;
    element->length += 1;
  }
  element->terminator = '\n';
  return true;
}

// ---- The rewrite ----------------------------------------------------------------------------

void clientOptions::optTraceServerConnData(const replSvrConnData_t* r) const {
  if (!r) return;
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__,
           "Fail Over TCP Server Name: %s Address: %s Port: %d SSL Port: %d GUID: %s Used: %s\n",
           r->serverName[0] ? r->serverName : "N/A", r->address[0] ? r->address : "N/A", r->tcpPort, r->sslPort,
           r->guid[0] ? r->guid : "N/A", r->used ? "yes" : "no");
}

namespace {

// The longest server name, address and GUID the rewrite writes.
constexpr size_t kReplNameMax = 64;
constexpr size_t kReplGuidMax = 48;
constexpr size_t kFileNameSize = 1284;
constexpr const char kReplIndent[] = "   ";

// Server data goes into a root-owned file: nothing that could change the meaning of its
// lines or make them unreadable.
bool replDataSafe(const char* primary, const DomainEntryList* mine, const replSvrConnData_t* servers) {
  bool safe = safeValue(primary, kReplNameMax);
  for (const DomainEntryList* m = mine; m; m = m->next) safe = safe && safeValue(m->name, kReplNameMax);
  for (const replSvrConnData_t* r = servers; r; r = r->next)
    safe = safe && safeValue(r->serverName, kReplNameMax) && safeValue(r->address, kReplNameMax) &&
           safeValue(r->guid, kReplGuidMax);
  return safe;
}

// A temporary file beside target with the mode (and, for root, the owner) of st; removed
// unless renamed over target.
class TempBeside {
 public:
  TempBeside(const std::string& target, const struct stat& st) : target_(target), path_(target + ".XXXXXX") {
    int fd = mkostemp(path_.data(), O_CLOEXEC);
    if (fd < 0) return;
    bool ok = fchmod(fd, st.st_mode & 07777) == 0;
    if (ok && geteuid() == 0 && fchown(fd, st.st_uid, st.st_gid) != 0) ok = false;
    out_ = ok ? fdopen(fd, "w") : nullptr;
    if (!out_) {
      close(fd);
      ::unlink(path_.c_str());
    }
  }
  ~TempBeside() { discard(); }
  TempBeside(const TempBeside&) = delete;
  TempBeside& operator=(const TempBeside&) = delete;

  FILE* out() const { return out_; }
  // Writes head and renames the file over the target; false (the file removed) on failure.
  bool commit(osListElement_t* head) {
    FILE* f = out_;
    out_ = nullptr;
    if (!optSetFile(f, head) || rename(path_.c_str(), target_.c_str()) != 0) {
      ::unlink(path_.c_str());
      return false;
    }
    return true;
  }
  void discard() {
    if (!out_) return;
    fclose(out_);
    out_ = nullptr;
    ::unlink(path_.c_str());
  }

 private:
  std::string target_;
  std::string path_;
  FILE* out_ = nullptr;
};

// Before the stanza of server the old markers go; in it, the markers and this node's old
// replication lines.  Returns the stanza's SERVERNAME line, null when there is none.
osListElement_t* dropOldReplLines(osListElement_t** head, const char* server) {
  osListElement_t *prev = nullptr, *e = *head, *stanzaLine = nullptr;
  while (e) {
    std::string kw, value;
    keywordOf(e->text, &kw, &value);
    if (abbrevOf(kw, OPTID_SERVERNAME) && strcasecmp(value.c_str(), server) == 0) {
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "optSaveReplConnInfo: Parsed to beginning of stanza for %s.\n",
               server);
      stanzaLine = e;
      break;
    }
    if (hasMarker(e->text)) {
      e = unlink(head, prev, e, false);
      continue;
    }
    prev = e;
    e = e->next;
  }
  if (!stanzaLine) return nullptr;
  prev = stanzaLine;
  e = stanzaLine->next;
  while (e) {
    std::string kw;
    keywordOf(e->text, &kw, nullptr);
    if (abbrevOf(kw, OPTID_SERVERNAME)) break;
    if (hasMarker(e->text)) {
      e = unlink(head, prev, e, false);
      continue;
    }
    if (abbrevOf(kw, OPTID_MYREPLICATIONSERVER) || abbrevOf(kw, OPTID_MYPRIMARYSERVERNAME)) {
      e = unlink(head, prev, e, true);
      continue;
    }
    prev = e;
    e = e->next;
  }
  return stanzaLine;
}

// The stanza's new lines after its SERVERNAME line: the marker, then each replication
// server with the primary.  False when memory runs out.
bool insertStanzaLines(osListElement_t* stanzaLine, const DomainEntryList* mine, const char* primary) {
  const std::string indent = kReplIndent;
  osListElement_t* at = stanzaLine;
  auto insert = [&](const std::string& text) {
    osListElement_t* n = newElement(text.c_str());
    if (!n) return false;
    n->next = at->next;
    at->next = n;
    at = n;
    return true;
  };
  bool ok = insert(stanzaLine->terminator ? indent + kReplMarker1 : "\n" + indent + kReplMarker1);
  for (const DomainEntryList* m = mine; ok && m; m = m->next)
    ok = insert(indent + "MYREPLICATIONServer " + m->name) && insert(indent + "MYPRIMARYServername " + primary);
  return ok;
}

// The block at the top of the file (to out, when open): every replication server a
// MYREPLICATIONSERVER line names, marked used.  False when a write failed.
bool writeServerBlock(FILE* out, osListElement_t* head, replSvrConnData_t* servers) {
  for (replSvrConnData_t* r = servers; r; r = r->next) r->written = 0;
  bool anyWritten = false, writeOk = true;
  for (osListElement_t* e = head; e; e = e->next) {
    std::string kw, value;
    keywordOf(e->text, &kw, &value);
    if (!abbrevOf(kw, OPTID_MYREPLICATIONSERVER)) continue;
    optUpper7(value.data());
    for (replSvrConnData_t* r = servers; r; r = r->next) {
      if (r->written || strcasecmp(value.c_str(), r->serverName) != 0) continue;
      r->used = 1;
      r->written = 1;
      if (out) {
        if (!anyWritten && fprintf(out, "%s\n%s\n", kReplMarker2, kReplMarker3) < 0) writeOk = false;
        if (fprintf(out,
                    "REPLSERVERNAME          %s\n   REPLTCPSERVERADDRESS %s\n   REPLTCPPORT          %d\n"
                    "   REPLSERVERGUID       %s\n",
                    r->serverName, r->address, r->tcpPort, r->guid) < 0)
          writeOk = false;
        if (r->sslPort != 0 ? fprintf(out, "   REPLSSLPORT          %d\n\n", r->sslPort) < 0
                            : fprintf(out, "\n") < 0)
          writeOk = false;
      }
      anyWritten = true;
    }
  }
  if (out && anyWritten && fprintf(out, "%s\n", kReplMarker4) < 0) writeOk = false;
  return writeOk;
}

// The old replication lines of the prolog go.
void dropOldServerBlock(osListElement_t** head) {
  osListElement_t *prev = nullptr, *e = *head;
  while (e) {
    std::string kw;
    keywordOf(e->text, &kw, nullptr);
    if (abbrevOf(kw, OPTID_REPLSERVERNAME) || abbrevOf(kw, OPTID_REPLTCPSERVERADDRESS) ||
        abbrevOf(kw, OPTID_REPLTCPPORT) || abbrevOf(kw, OPTID_REPLSSLPORT) || abbrevOf(kw, OPTID_REPLSERVERGUID)) {
      e = unlink(head, prev, e, true);
      continue;
    }
    prev = e;
    e = e->next;
  }
}

}  // namespace

int clientOptions::optSaveReplConnInfo() {
  if (clientType == ctCLAPI && TEST_REPLDISABLEAPIFAILOVER.on) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "optSaveReplConnInfo: fail over is disabled for the API client.\n");
    return 0;
  }
  if (clientType == ctCLSpaceMGT) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "optSaveReplConnInfo: not supported by the HSM client.\n");
    return 0;
  }
  if (clientType == ctCLAdmin && !TEST_REPLENABLEADMINFAILOVER.on) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "optSaveReplConnInfo: not supported by the admin client.\n");
    return 0;
  }
  if (!replDataSafe(myPrimaryServerName, myReplServers, replServerList)) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__,
             "optSaveReplConnInfo: refused replication data with control characters, quotes or over-long values.\n");
    return RC_INVALID_PARM;
  }

  char name[kFileNameSize] = "";
  FILE* in = optOpenSystemOptionFile(name, "r");
  if (!in) return RC_READ_FAILED;
  osListElement_t *head = nullptr, *tail = nullptr, *cursor = nullptr;
  uint32_t count = 0;
  int got = optGetFile(in, &head, &tail, &cursor, &count);
  struct stat st{};
  bool statOk = fstat(fileno(in), &st) == 0;
  fclose(in);
  if (!got || !statOk) {
    freeResources(&head, &tail, &cursor, &count);
    return RC_READ_FAILED;
  }

  char real[PATH_MAX];
  TempBeside temp(realpath(name, real) ? real : name, st);
  int rc = 0;
  if (!temp.out()) {
    int e = errno;
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "optSaveReplConnInfo: %d file could not be reopened for writing:\n(%s) %s",
             e, name, strerror(e));
    char* msg = nullptr;
    nlLogsprintf(&msg, 1521, name, e, strerror(e));
    if (msg) zorFree(msg, trSrcFile, __LINE__);
    rc = RC_WRITE_FAILED;
  }

  osListElement_t* stanzaLine = dropOldReplLines(&head, serverName);
  if (stanzaLine && myReplServers && !insertStanzaLines(stanzaLine, myReplServers, myPrimaryServerName)) {
    freeResources(&head, &tail, &cursor, &count);
    return RC_NO_MEMORY;
  }
  bool writeOk = writeServerBlock(temp.out(), head, replServerList);
  dropOldServerBlock(&head);
  if (temp.out()) {
    if (!writeOk) {
      temp.discard();
      rc = RC_WRITE_FAILED;
    } else if (!temp.commit(head)) {
      rc = RC_WRITE_FAILED;
    } else {
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "optSaveReplConnInfo: Finished writing.\n");
    }
  }
  freeResources(&head, &tail, &cursor, &count);
  optDecideFailover(this, "optSaveReplConnInfo: fail over mode is supported\n",
                    "optSaveReplConnInfo: fail over mode is not supported\n");
  return rc;
}
