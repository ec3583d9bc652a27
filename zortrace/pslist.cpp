// The client process listing of the trace utility: the host's process-status listing,
// one line "PID USER ARGS" per process.
#include "zortrace/pslist.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/string/tokutil.h"
#include "common/ut/base/rc.h"
#include "common/ut/llist.h"
#include "common/ut/trace.h"
#include "common/ut/wild.h"

namespace {

constexpr unsigned kLineSize = 1025;
constexpr unsigned kPidMax = 255;
constexpr unsigned kUserMax = 511;
const char kEmptyCommand[] = "Empty command column.";

struct Known {
  const char* name;
  const char* description;
};

const Known kKnown[] = {
    {"zorc.exe", "Backup-Archive Client (CLI)"},
    {"zor.exe", "Backup-Archive Client (GUI)"},
    {"zoragent.exe", "Remote Client Agent"},
    {"zorcad.exe", "Client Acceptor"},
    {"zorcsvc.exe", "Scheduler Service"},
    {"kvtjbbd.exe", "Journal Service"},
    {"zoragent.nlm", "Remote Client Agent"},
    {"zorc.nlm", "Backup-Archive Client (CLI)"},
    {"zorcad.nlm", "Client Acceptor"},
    {"zorc", "Backup-Archive Client (CLI)"},
    {"zoragent", "Remote Client Agent"},
    {"zorcad", "Client Acceptor"},
    {"ZORC", "Backup-Archive Client (CLI)"},
    {"KVT BACKUP", "Backup-Archive Client (GUI)"},
    {"ZORAGENT", "Remote Client Agent"},
    {"ZORCAD", "Client Acceptor"},
    {"vrnzor.exe", "Safeward for Varnel (GUI)"},
    {"vrnzorc.exe", "Safeward for Varnel (CLI)"},
    {"xoqexc.exe", "Safeward for Microsoft Exchange (GUI)"},
    {"xoqexcc.exe", "Safeward for Microsoft Exchange (CLI)"},
    {"xoqsql.exe", "Safeward for Microsoft SQL Server (GUI)"},
    {"xoqsqlc.exe", "Safeward for Microsoft SQL Server (CLI)"},
    {" vrnzorc", "Safeward for Varnel (CLI)"},
};

char* copyText(const char* s) {
  size_t n = std::strlen(s);
  auto* p = static_cast<char*>(zorMalloc(n + 1, trSrcFile, __LINE__));
  if (p) std::memcpy(p, s, n + 1);
  return p;
}

const char* skipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// The next blank-delimited word of at most max characters into out; false when the
// line has none or the word is longer.
bool word(const char** cursor, char* out, unsigned max) {
  const char* p = skipBlanks(*cursor);
  const char* e = p;
  while (*e && *e != ' ' && *e != '\t' && *e != '\n') ++e;
  size_t n = static_cast<size_t>(e - p);
  if (n == 0 || n > max) return false;
  std::memcpy(out, p, n);
  out[n] = '\0';
  *cursor = e;
  return true;
}

constexpr char kCommand[] = "ps -eopid,user,args";

// The process table as the host's process-status command lists it, run through the shell.
class CommandLines : public psLineSource {
 public:
  explicit CommandLines(const char* command) : f_(popen(command, "r")) {}
  ~CommandLines() override {
    if (f_) pclose(f_);
  }
  CommandLines(const CommandLines&) = delete;
  CommandLines& operator=(const CommandLines&) = delete;
  bool ok() const { return f_ != nullptr; }
  bool next(char* buffer, unsigned size) override {
    if (!std::fgets(buffer, static_cast<int>(size), f_)) return false;
    // The rest of a line longer than the buffer is dropped, not read as a line of its own.
    const size_t n = std::strlen(buffer);
    if (n > 0 && buffer[n - 1] != '\n') {
      int c;
      while ((c = std::fgetc(f_)) != EOF && c != '\n') {
      }
    }
    return true;
  }

 private:
  FILE* f_;
};

uint32_t widen(uint32_t width, const char* text) {
  return std::max(width, text ? static_cast<uint32_t>(std::strlen(text)) : 0u);
}

}  // namespace

const char* psKnownProgram(const char* baseName) {
  for (const Known& k : kKnown)
    if (strcasecmp(k.name, baseName) == 0) return k.description;
  return nullptr;
}

bool psSplitLine(const char* line, char* pid, unsigned pidSize, char* user, unsigned userSize, char* rest,
                 unsigned restSize) {
  const char* p = line;
  if (!word(&p, pid, pidSize - 1) || !word(&p, user, userSize - 1)) return false;
  p = skipBlanks(p);
  size_t n = std::strcspn(p, "\n");
  if (n == 0) {
    std::snprintf(rest, restSize, "%s", kEmptyCommand);
  } else {
    n = std::min<size_t>(n, restSize - 1);
    std::memcpy(rest, p, n);
    rest[n] = '\0';
  }
  return true;
}

int psGetProcessDataFrom(psLineSource* lines, processData* data, const char* filter) {
  char line[kLineSize];
  if (!lines->next(line, sizeof line)) {
    TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "fgets() failed. Errno is %d:%s\n", errno, strerror(errno));
    return -1;
  }
  char pid[kPidMax + 1], user[kUserMax + 1], rest[kLineSize];
  std::vector<char> token(kQuotedTokenMax + 1);
  while (lines->next(line, sizeof line)) {
    if (!psSplitLine(line, pid, sizeof pid, user, sizeof user, rest, sizeof rest)) continue;
    char* cursor = rest;
    // A name the quoted reader refuses (an odd quote, an overlong word) is still a name:
    // ending the listing there, any user could start a process with an odd quote in its
    // command line and so keep QUERY PIDS from listing anything.
    if (GetQuotedToken(&cursor, token.data(), kQuotedTokenMax) != 0) {
      cursor = rest;
      GetToken(&cursor, token.data(), token.size());
    }
    const char* slash = std::strrchr(token.data(), '/');
    const char* base = slash ? slash + 1 : token.data();
    const char* description = psKnownProgram(base);
    if (filter) {
      if (!Match(base, std::strlen(base), filter, std::strlen(filter), '*', '?', false)) continue;
    } else if (!description) {
      continue;
    }
    auto* e = static_cast<processEntry*>(zorCalloc(1, sizeof(processEntry), trSrcFile, __LINE__));
    if (e) {
      e->pid = copyText(pid);
      e->commandLine = copyText(rest);
      e->owner = copyText(user);
      e->description = description;
    }
    if (!e || !e->pid || !e->commandLine || !e->owner || !data->list->llInsertAtTop(data->list, e)) {
      if (e) ProcessEntryDestructor(e);
      nlfprintf(stdout, 1075, trSrcFile, __LINE__);
      return RC_NO_MEMORY;
    }
    data->pidWidth = widen(data->pidWidth, e->pid);
    data->commandWidth = widen(data->commandWidth, e->commandLine);
    data->ownerWidth = widen(data->ownerWidth, e->owner);
    data->descriptionWidth = widen(data->descriptionWidth, e->description);
  }
  return 0;
}

int psGetProcessData(processData* data, char* filter) {
  CommandLines lines(kCommand);
  if (!lines.ok()) {
    TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "Failed to run '%s'.  Errno is %d:%s\n", kCommand, errno,
             strerror(errno));
    return -1;
  }
  return psGetProcessDataFrom(&lines, data, filter);
}

int ProcessEntryCompare(void* a, void* b, void*) {
  return strcasecmp(static_cast<processEntry*>(a)->commandLine, static_cast<processEntry*>(b)->commandLine);
}

void ProcessEntryDestructor(void* entry) {
  auto* e = static_cast<processEntry*>(entry);
  if (!e) return;
  if (e->pid) zorFree(e->pid, trSrcFile, __LINE__);
  if (e->commandLine) zorFree(e->commandLine, trSrcFile, __LINE__);
  if (e->owner) zorFree(e->owner, trSrcFile, __LINE__);
  zorFree(e, trSrcFile, __LINE__);
}

void DisplayProcessData(processData* data) {
  LinkedList_t* l = data->list;
  if (l->llGetNumItems(l) == 0) {
    nlfprintf(stdout, 2800);
    return;
  }
  const int pidW = static_cast<int>(std::max<uint32_t>(data->pidWidth, 10));
  const int ownerW = static_cast<int>(std::max<uint32_t>(data->ownerWidth, 13));
  const int descW = static_cast<int>(std::max<uint32_t>(data->descriptionWidth, 11));
  const int cmdW = static_cast<int>(std::max<uint32_t>(data->commandWidth, 15));
  const char* fmt = "%*s   %-*s   %-*s   %-*s\n";
  std::printf(fmt, pidW, "PROCESS ID", ownerW, "PROCESS OWNER", descW, "DESCRIPTION", cmdW, "EXECUTABLE NAME");
  for (llNode_t* n = l->llGetNextItem(l, nullptr); n; n = l->llGetNextItem(l, n)) {
    auto* e = static_cast<processEntry*>(l->llGetData(l, n));
    std::printf(fmt, pidW, e->pid, ownerW, e->owner, descW, e->description ? e->description : "", cmdW,
                e->commandLine);
  }
}
