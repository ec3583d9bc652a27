// The trace utility: command line, the conversation with a client program's trace
// listener, and the process listing.
#include "zortrace/zortrace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/com/npcomm.h"
#include "common/com/wire/verbcodes.h"
#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/nls/nlmsg.h"
#include "common/string/DStringUtils.h"
#include "common/string/tokutil.h"
#include "common/ut/base/build.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/clitype.h"
#include "common/ut/base/rc.h"
#include "common/ut/date.h"
#include "common/ut/llist.h"
#include "common/nls/rcglobal.h"
#include "common/ut/start/startup.h"
#include "common/ut/start/trlisten.h"
#include "common/ut/trace.h"
#include "zortrace/pslist.h"

namespace {

const char kProduct[] = "Korvault";
const char kDocumentation[] = "https://docs.korvault.example/client";
// Used when ZOR_DIR is unset or empty; zortraceMain hands the chosen folder to nlinit.
const char kDefaultClientDir[] = "/opt/vantor/kvt/client/ba/bin";

// One table row: the full word in upper case, the enum value it stands for, and the fewest letters
// that still select it. The capitals in the help text show the same minimum, so change both
// together: PIPENameprefix has 5, Filter has 1.
struct Keyword {
  const char* word;
  int value;
  int minimum;
};

// lookUp takes the first row that matches, so order matters as soon as two words share their
// shortest form. At present the first letters within each table differ.
const Keyword kCommands[] = {{"ENABLE", cmdEnable, 1}, {"DISABLE", cmdDisable, 1}, {"HELP", cmdHelp, 1},
                             {"QUERY", cmdQuery, 1}};
const Keyword kQueryTypes[] = {{"PIDS", qtPids, 1}, {"TRACE", qtTrace, 1}};
const Keyword kFlags[] = {{"DEBUG", rfDebug, 3}, {"FILTER", rfFilter, 1}, {"PIPENAMEPREFIX", rfPipeNamePrefix, 5}};

// The first keyword the upper-cased word abbreviates; none, or error when the copy
// cannot be made (message 1075 printed).
template <size_t N>
int lookUp(const char* word, const Keyword (&table)[N], int none, int error) {
  // A null word leaves up null as well, so it ends in the error value and not in none.
  char* up = word ? static_cast<char*>(zorMalloc(std::strlen(word) + 1, trSrcFile, __LINE__)) : nullptr;
  if (!up) {
    nlfprintf(stdout, 1075, trSrcFile, __LINE__);
    return error;
  }
  // The comparison runs on an upper-cased copy, which lets users type either case and leaves the
  // argument itself unchanged for later messages.
  std::strcpy(up, word);
  StrUpper(up);
  int value = none;
  for (const Keyword& k : table)
    if (Abbrev(up, k.word, k.minimum)) {
      value = k.value;
      break;
    }
  zorFree(up, trSrcFile, __LINE__);
  return value;
}

// The caller owns the copy and releases it with zorFree; the result is null when memory runs out.
// s must not be null, since its length is taken first.
char* copyText(const char* s) {
  size_t n = std::strlen(s);
  auto* p = static_cast<char*>(zorMalloc(n + 1, trSrcFile, __LINE__));
  if (p) std::memcpy(p, s, n + 1);
  return p;
}

// The old text is freed before the new one is copied, so value must not point into *slot. When an
// option is repeated, the last value wins.
void replaceText(char** slot, const char* value) {
  if (*slot) zorFree(*slot, trSrcFile, __LINE__);
  *slot = copyText(value);
}

// Both fields must be tested: qtPids is 0, so a zero-filled ENABLE or DISABLE run also has
// queryType equal to qtPids. ParseFlags relies on this, so cmd and queryType have to be set before
// it runs.
bool takesFilter(const requesterParms* p) { return p->cmd == cmdQuery && p->queryType == qtPids; }
bool talksToClient(const requesterParms* p) { return !takesFilter(p); }

void internalError(int line, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Prints without the message catalog. line is the caller's __LINE__, so the output points at the
// step that failed and not at this helper.
void internalError(int line, const char* fmt, ...) {
  std::printf("QJS9999E %s(%d): ", trSrcFile, line);
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
}

// A zero-filled request of length bytes with the trace pipes' verb header.
unsigned char* newVerb(uint32_t code, unsigned length) {
  // The zero fill matters: builders set just some of the bytes and leave the rest at 0. length
  // must be at least 14, because the header fields written here reach byte 13. The caller owns the
  // block until writeVerb frees it.
  auto* v = static_cast<unsigned char*>(zorCalloc(1, length, trSrcFile, __LINE__));
  if (!v) return nullptr;
  SetTwo(v, 12);
  v[2] = 8;
  v[3] = 0xA5;
  // The code at byte 4 and the total length at byte 8 are the same places where converse and
  // responseText look in an incoming verb.
  SetFour(v + 4, code);
  SetFour(v + 8, length);
  SetTwo(v + 12, 1);
  return v;
}

// Lays out a request as 50 fixed bytes, the passed-on options, then extra zero bytes. With the
// option -TRACEMAX=5 stored as 13 bytes (11 characters and two zeros), an enable request is 63
// bytes long and a query request, with extra 1, is 64. Without options n is 0 and nothing is
// copied.
int buildWithFlags(uint32_t code, unsigned extra, const requesterParms* p, unsigned char** verb,
                   unsigned* length) {
  const unsigned n = p->targetFlags ? p->targetFlagsLen : 0;
  *length = 50 + n + extra;
  *verb = newVerb(code, *length);
  if (!*verb) return RC_NO_MEMORY;
  SetTwo(*verb + 14, 0);
  SetTwo(*verb + 16, static_cast<unsigned short>(n));
  if (n) std::memcpy(*verb + 50, p->targetFlags, n);
  return 0;
}

// Takes over verb and frees it whether or not the write succeeds, so callers must not touch it
// afterwards. The flush runs only after a successful write, and its failure is reported under the
// same NpWrite() text.
int writeVerb(Comm_p* pipe, unsigned char* verb, unsigned length) {
  int rc = NpWrite(pipe, verb, length);
  if (!rc) rc = NpFlush(pipe);
  zorFree(verb, trSrcFile, __LINE__);
  if (rc) {
    int e = NpGetLastError(pipe);
    internalError(__LINE__, "NpWrite() failed, rc: %d, errno: %d \"%s\".\n", rc, e, std::strerror(e));
    nlfprintf(stdout, 1235);
  }
  return rc;
}

// Turns a failed build into message 1075. No verb exists in that case, so there is nothing to
// free; otherwise ownership passes on to writeVerb.
int sendBuilt(Comm_p* pipe, int built, unsigned char* verb, unsigned length) {
  if (built) {
    nlfprintf(stdout, 1075, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  return writeVerb(pipe, verb, length);
}

// The text of a ClientTraceCmdResp, when it holds one within its length.
std::string responseText(const unsigned char* r) {
  uint32_t total = GetFour(r + 8);
  uint32_t off = GetTwo(r + 28), len = GetTwo(r + 30);
  // Offset and length come from the other process, so they are checked against the verb's total.
  // With total 80 and offset 0, a length of 16 just fits (64 + 0 + 16 = 80) and 17 yields an empty
  // string.
  if (len == 0 || 64ULL + off + len > total) return {};
  const char* t = reinterpret_cast<const char*>(r + 64 + off);
  // The text ends at its first zero byte or after len bytes, whichever comes first, so the sender
  // need not terminate it.
  return std::string(t, strnlen(t, len));
}

// One verb from the listener into buf; 0 or the read error (its line printed).
int readVerb(Comm_p* pipe, unsigned char* buf) {
  // The same buffer receives both responses. Clearing the first 64 bytes keeps header fields of
  // the earlier verb from being taken for those of the next one.
  std::memset(buf, 0, 64);
  int rc = getVerb(pipe, buf);
  if (rc) internalError(__LINE__, "getVerb() failed, rc = %d.\n", rc);
  return rc;
}

// The conversation with the client program of parms->pid about one command.
int converse(requesterParms* p) {
  // From here on each step runs only while rc is 0, so a failure skips the remaining steps and
  // still reaches the cleanup at the end. The return value tells whether the exchange worked; the
  // client's own result code is handled by the Process...CmdResp functions and is not returned.
  auto* buf = static_cast<unsigned char*>(zorCalloc(1, ZT_RECV_BUF, trSrcFile, __LINE__));
  if (!buf) {
    nlfprintf(stdout, 1075, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  std::string dir;
  if (p->pipeNamePrefix) {
    dir = p->pipeNamePrefix;
  } else {
    // The listener's pipes are in the private folder of the user the process runs as.
    struct stat st;
    std::string proc = std::string("/proc/") + p->pid;
    // The owner of /proc/<pid> identifies the user. When that entry cannot be read, for instance
    // because no such process exists, the current effective user's folder is tried.
    dir = trListenPipeDir(stat(proc.c_str(), &st) == 0 ? st.st_uid : geteuid());
  }
  char* outName = nullptr;
  char* inName = nullptr;
  int rc = createPipeName(&outName, PIPE_OUT, p->pid, dir.c_str());
  if (rc == RC_INVALID_PARM) internalError(__LINE__, "pipeNameOut exceeds %d characters.\n", ZT_PIPE_NAME_MAX);
  if (!rc) {
    rc = createPipeName(&inName, PIPE_IN, p->pid, dir.c_str());
    if (rc == RC_INVALID_PARM) internalError(__LINE__, "pipeNameIn exceeds %d characters.\n", ZT_PIPE_NAME_MAX);
  }
  // One message serves both createPipeName calls, since the second is skipped when the first
  // fails.
  if (rc == RC_NO_MEMORY) nlfprintf(stdout, 1075, trSrcFile, __LINE__);
  NpPipeObject fromObj, toObj;
  Comm_p* from = fromObj.get();
  Comm_p* to = toObj.get();
  if (!rc && (!from || !to || !fromObj.setName(outName) || !toObj.setName(inName))) {
    nlfprintf(stdout, 1075, trSrcFile, __LINE__);
    rc = RC_NO_MEMORY;
  }
  bool created = false;
  if (!rc) {
    // A zero mask leaves the permission bits requested for the new pipe as they are. The mask
    // applies to the whole process, so the old one is put back at once.
    mode_t old = umask(0);
    rc = NpInitInbound(from, 0);
    umask(old);
    if (rc && NpGetLastError(from) == ENOENT) {
      // No pipe folder: no listener of that user has ever run.
      TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "NpInitInbound() failed, rc: %d: no pipe folder %s.\n", rc,
               dir.c_str());
      nlfprintf(stdout, 2801);
    } else if (rc && NpGetLastError(from) != EEXIST) {
      int e = NpGetLastError(from);
      internalError(__LINE__, "NpInitInbound() failed, rc: %d, errno: %d \"%s\".\n", rc, e, std::strerror(e));
      nlfprintf(stdout, 1235);
    } else {
      // Reached on success and also for EEXIST: a pipe that is already there is used, not treated
      // as an error. created then selects the full cleanup below.
      rc = 0;
      created = true;
    }
  }
  // The response pipe is open for reading before the sign-on goes out: the listener
  // opens it for writing as soon as it has read the sign-on, and gives up when nobody
  // reads it yet.
  if (!rc) {
    rc = NpOpenReader(from);
    if (rc) {
      int e = NpGetLastError(from);
      internalError(__LINE__, "NpAcceptInbound() failed, rc: %d, errno: %d \"%s\".\n", rc, e, std::strerror(e));
      nlfprintf(stdout, 1235);
    }
  }
  if (!rc) {
    // A failure here means that no listener could be reached in that process, so the user gets the
    // same message 2801 as for a missing folder and the details go to the trace only.
    rc = NpOpenWait(to, 5000);
    if (rc) {
      int e = NpGetLastError(to);
      TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "NpOpen() failed, rc: %d, errno: %d \"%s\".\n", rc, e,
               std::strerror(e));
      nlfprintf(stdout, 2801);
    }
  }
  if (!rc) {
    rc = sendSignOn(to, 0);
    if (rc) internalError(__LINE__, "sendSignOn() failed, rc = %d.\n", rc);
  }
  if (!rc) rc = readVerb(from, buf);
  // The command may go out only after a proper sign-on response; any other verb ends the exchange
  // with RC_PROTOCOL.
  if (!rc && GetFour(buf + 4) != VB_ClientTraceSignOnResp) {
    internalError(__LINE__, "ClientTraceSignOnResp verb was expected, but instead received verb %#08x.\n",
                  GetFour(buf + 4));
    nlfprintf(stdout, 1234);
    rc = RC_PROTOCOL;
  }
  if (!rc) {
    // Must come before the next readVerb, which overwrites buf.
    processSignOnResp(buf);
    if (p->cmd == cmdEnable) {
      if ((rc = SendEnable(to, p)) != 0) {
        internalError(__LINE__, "SendEnable() failed, rc = %d.\n", rc);
        nlfprintf(stdout, 2806);
      }
    } else if (p->cmd == cmdDisable) {
      if ((rc = SendDisable(to)) != 0) nlfprintf(stdout, 2803);
    } else if ((rc = SendQuery(to, p)) != 0) {
      internalError(__LINE__, "SendQuery() failed, rc = %d.\n", rc);
    }
  }
  if (!rc) rc = readVerb(from, buf);
  // The minimum of 64 makes sure that the result at byte 14 and the text fields at bytes 28 and 30
  // lie inside the verb. A response with the right code but a length of 60 is refused as well.
  if (!rc && (GetFour(buf + 4) != VB_ClientTraceCmdResp || GetFour(buf + 8) < 64)) {
    internalError(__LINE__, "ClientTraceCmdResp verb was expected, but instead received verb %#08x.\n",
                  GetFour(buf + 4));
    nlfprintf(stdout, 1234);
    rc = RC_PROTOCOL;
  }
  if (!rc) {
    if (p->cmd == cmdEnable) ProcessEnableCmdResp(buf);
    else if (p->cmd == cmdDisable) ProcessDisableCmdResp(buf);
    else ProcessQueryCmdResp(buf);
  }
  if (created) {
    cleanUpCommObjsAndPipes(from, to, outName, inName, 0);
  } else {
    // Without a pipe the cleanup helper is not called, so the names are released here. Either may
    // still be null if createPipeName failed.
    if (outName) zorFree(outName, trSrcFile, __LINE__);
    if (inName) zorFree(inName, trSrcFile, __LINE__);
  }
  zorFree(buf, trSrcFile, __LINE__);
  return rc;
}

const char* const kHelp[] = {
    "",
    "Usage: zortrace Enable <pid> <options>",
    "",
    "                <pid>: client process ID",
    "                <options>: client trace options",
    "",
    "                   -PIPENameprefix=<pipe name prefix>",
    "                   -TRACEFIle=<trace file name>",
    "                   -TRACEFLags=<trace flags>",
    "                   -TRACEMax=<maximum trace size>",
    "                   -TRACESegsize=<maximum trace segement size",
    "",
    "       zortrace Disable <pid>",
    "",
    "                <pid>: client process ID",
    "                <options>:",
    "",
    "                   -PIPENameprefix=<pipe name prefix>",
    "",
    "       zortrace Query Pids [-Filter=[<spec>][*]]",
    "",
    "                <spec>: matches process names beginning with <spec>",
    "                *: matches 0 or more characters",
    "",
    "       zortrace Query Trace <pid> [-ALl | -ON | -OFf | -BASic]",
    "",
    "                <pid>: client process ID",
    "                <options>:",
    "",
    "                   -PIPENameprefix=<pipe name prefix>",
    "",
    "Additional information about zortrace can be found in the",
};

// Matches the whole word only, in either case: -debug counts, -deb and -DEBUG=1 do not.
bool isDebugWord(const char* a) { return a[0] == '-' && strcasecmp(a + 1, "DEBUG") == 0; }

}  // namespace

int GetCmd(char* word) { return lookUp(word, kCommands, cmdUnknown, cmdError); }
int GetQueryType(char* word) { return lookUp(word, kQueryTypes, qtUnknown, qtError); }
int GetRequesterFlag(char* word) { return lookUp(word, kFlags, rfUnknown, rfError); }

// Accepts parameters that are only partly filled in and resets each pointer to null, so a second
// call does nothing.
void freeRequesterParms(requesterParms* p) {
  for (char** t : {&p->pipeNamePrefix, &p->pid, &p->filter})
    if (*t) zorFree(*t, trSrcFile, __LINE__), *t = nullptr;
  if (p->targetFlags) zorFree(p->targetFlags, trSrcFile, __LINE__), p->targetFlags = nullptr;
  p->targetFlagsLen = 0;
}

// Sorts each argument into an option of this program or one for the client program. A refused
// option (message 1108) does not stop the loop, so all of them get reported; a malformed option or
// a missing value returns at once. Messages use p->cmdName, which the caller has to set first.
int ParseFlags(char** args, int count, int first, requesterParms* p) {
  int result = 0;
  std::string flags;
  for (int i = first; i < count; ++i) {
    const char* arg = args[i];
    int kind = rfUnknown;
    char* name = nullptr;
    char* value = nullptr;
    // Words without a dash, and a lone dash, keep the kind rfUnknown and are treated like
    // unrecognised options.
    if (std::strlen(arg) > 1 && arg[0] == '-') {
      int rc = getFlagAndValue(arg, &name, &value);
      if (rc) {
        nlfprintf(stdout, 1107, arg);
        return rc;
      }
      // name still carries its leading dash, which the keyword table does not have.
      kind = GetRequesterFlag(name + 1);
    }
    bool taken = true;
    bool missing = false;
    switch (kind) {
      case rfDebug:
        // zortraceMain removes the full word -DEBUG beforehand, so from there only other
        // spellings, such as -deb, arrive here.
        p->debug = 1;
        break;
      case rfFilter:
        if (!takesFilter(p)) taken = false;
        else if (!value) missing = true;
        else replaceText(&p->filter, value);
        break;
      case rfPipeNamePrefix:
        if (!talksToClient(p)) taken = false;
        else if (!value) missing = true;
        else replaceText(&p->pipeNamePrefix, value);
        break;
      case rfUnknown:
        // For a command sent to a client program, unknown options are passed on as typed. QUERY
        // PIDS has no recipient for them and refuses them.
        if (!talksToClient(p)) taken = false;
        else flags.append(arg).push_back('\0');
        break;
      default:
        break;
    }
    if (name) zorFree(name, trSrcFile, __LINE__);
    if (value) zorFree(value, trSrcFile, __LINE__);
    if (missing) {
      nlfprintf(stdout, 1107, arg);
      return 400;
    }
    if (!taken) {
      nlfprintf(stdout, 1108, arg, p->cmdName);
      result = 400;
    }
  }
  if (!flags.empty()) {
    // The extra zero marks the end of the list. The arguments -TRACEMAX=5 and -ON become 12 + 4 +
    // 1 = 17 bytes.
    flags.push_back('\0');
    // A list of 2048 bytes still passes and 2049 does not. The limit also keeps the size within
    // the 16-bit targetFlagsLen; a larger limit would need a wider field here and in the verb.
    if (flags.size() > ZT_TARGET_FLAGS_MAX) {
      nlfprintf(stdout, 1075, trSrcFile, __LINE__);
      return RC_NO_MEMORY;
    }
    if (p->targetFlags) zorFree(p->targetFlags, trSrcFile, __LINE__);
    p->targetFlags = static_cast<unsigned char*>(zorMalloc(flags.size(), trSrcFile, __LINE__));
    if (!p->targetFlags) {
      nlfprintf(stdout, 1075, trSrcFile, __LINE__);
      return RC_NO_MEMORY;
    }
    std::memcpy(p->targetFlags, flags.data(), flags.size());
    p->targetFlagsLen = static_cast<uint16_t>(flags.size());
  }
  return result;
}

int buildEnableVerb(const requesterParms* p, unsigned char** verb, unsigned* length) {
  return buildWithFlags(VB_ClientTraceEnableCmd, 0, p, verb, length);
}

// Carries no options: the verb is just the common header in 46 bytes, the rest zero.
int buildDisableVerb(unsigned char** verb, unsigned* length) {
  *length = 46;
  *verb = newVerb(VB_ClientTraceDisableCmd, *length);
  return *verb ? 0 : RC_NO_MEMORY;
}

// The extra byte stays zero and follows the options.
int buildQueryVerb(const requesterParms* p, unsigned char** verb, unsigned* length) {
  return buildWithFlags(VB_ClientTraceQueryCmd, 1, p, verb, length);
}

int SendEnable(Comm_p* pipe, requesterParms* p) {
  unsigned char* v = nullptr;
  unsigned n = 0;
  // Built in a statement of its own: inside the sendBuilt call, v and n could be read before the
  // builder has filled them in, because C++ does not fix the order in which arguments are
  // evaluated.
  int built = buildEnableVerb(p, &v, &n);
  return sendBuilt(pipe, built, v, n);
}

int SendDisable(Comm_p* pipe) {
  unsigned char* v = nullptr;
  unsigned n = 0;
  int built = buildDisableVerb(&v, &n);
  return sendBuilt(pipe, built, v, n);
}

int SendQuery(Comm_p* pipe, requesterParms* p) {
  unsigned char* v = nullptr;
  unsigned n = 0;
  int built = buildQueryVerb(p, &v, &n);
  return sendBuilt(pipe, built, v, n);
}

// Expects a response whose length converse has already checked. Text from the client is printed
// whatever the result is. Result 8 prints no further message and just records 2804, 12 reports
// 2806, and any other value reports 2805.
int ProcessEnableCmdResp(const unsigned char* r) {
  int result = r[14];
  std::string text = responseText(r);
  if (!text.empty()) std::printf("%s\n", text.c_str());
  if (result == 8) {
    if (gRC) gRC->set(2804);
  } else if (result == 12) {
    nlfprintf(stdout, 2806);
  } else {
    nlfprintf(stdout, 2805);
  }
  return result;
}

int ProcessDisableCmdResp(const unsigned char* r) {
  int result = r[14];
  // Only 0 counts as success; every other result byte reports 2803.
  nlfprintf(stdout, result == 0 ? 2802 : 2803);
  return result;
}

int ProcessQueryCmdResp(const unsigned char* r) {
  int result = r[14];
  std::string text = responseText(r);
  if (!text.empty()) std::printf("%s\n", text.c_str());
  // Results 8 and 12 affect only the recorded return code; no message is printed here besides the
  // client's text.
  if (result == 8 && gRC) gRC->set(1141);
  if (result == 12 && gRC) gRC->set(1235);
  return result;
}

// A command on one process: its id at args[pidAt], the flags after it, at most maxCount
// words (0: any number).
static int HandleProcessCommand(int count, char** args, requesterParms* p, const char* name, int pidAt, int maxCount) {
  p->cmdName = name;
  // count includes the command word but neither the program name nor -DEBUG. QUERY TRACE has its
  // id at position 2 and so needs three words, while DISABLE takes at most three: the command, the
  // id and one option.
  if (count < pidAt + 1 || (maxCount && count > maxCount)) {
    nlfprintf(stdout, 2807, p->cmdName);
    return 400;
  }
  // The copy belongs to the parameters and is released by freeRequesterParms, also when parsing or
  // the conversation fails.
  if (!(p->pid = copyText(args[pidAt]))) return RC_NO_MEMORY;
  int rc = ParseFlags(args, count, pidAt + 1, p);
  return rc ? rc : converse(p);
}

int HandleEnable(int count, char** args, requesterParms* p) {
  return HandleProcessCommand(count, args, p, "ENABLE", 1, 0);
}

int HandleDisable(int count, char** args, requesterParms* p) {
  return HandleProcessCommand(count, args, p, "DISABLE", 1, 3);
}

int HandleQueryTrace(int count, char** args, requesterParms* p) {
  return HandleProcessCommand(count, args, p, "QUERY TRACE", 2, 0);
}

int HandleQuery(int count, char** args, requesterParms* p) {
  // A provisional name for the message about a missing query type; the more exact name replaces it
  // once the type is known.
  p->cmdName = "QUERY";
  if (count < 2) {
    nlfprintf(stdout, 2807, p->cmdName);
    return 400;
  }
  // Has to be stored before ParseFlags runs, which decides by it whether -FILTER or
  // -PIPENAMEPREFIX is allowed.
  p->queryType = GetQueryType(args[1]);
  if (p->queryType == qtError) return RC_NO_MEMORY;
  if (p->queryType == qtTrace) return HandleQueryTrace(count, args, p);
  if (p->queryType != qtPids) {
    std::string both = std::string(args[0]) + " " + args[1];
    nlfprintf(stdout, 1141, both.c_str());
    return 400;
  }
  p->cmdName = "QUERY PIDS";
  int rc = ParseFlags(args, count, 2, p);
  if (rc) return rc;
  processData data{};
  data.list = new_LinkedList(ProcessEntryDestructor, 0);
  if (!data.list) {
    nlfprintf(stdout, 1075, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  rc = psGetProcessData(&data, p->filter);
  if (rc == 0) {
    // Sorting and printing need a complete list, so both are skipped when the listing fails. The
    // list itself is deleted in either case.
    data.list->llSortList(data.list, ProcessEntryCompare, nullptr);
    DisplayProcessData(&data);
  }
  delete_LinkedList(data.list);
  return rc;
}

void DisplayHelp() {
  for (const char* line : kHelp) std::printf("%s\n", line);
  std::printf("\"%s Problem Determination Guide\" at\n", kProduct);
  std::printf("the following URL:\n\n  %s\n\n", kDocumentation);
  std::printf("From there, choose the \"%s Messages and\n", kProduct);
  std::printf("Problem Determination\" link.\n\n");
}

// Tests the real user id, so an effective root id gained through a set-user-id program does not
// count.
bool psIsAuthorized() { return getuid() == 0; }

// Order matters here: gRC and the trace object come first, then the message catalog. Failures up
// to nlinit are therefore printed as plain text and return 12, while later ones can use nlfprintf.
int zortraceMain(int argc, char** argv) {
  if (dsCoreInit(nullptr, 1) != 0 || !gRC) {
    std::printf("QJS9999E %s(%d): newNlsGlobalObject() returned NULL. Program cannot continue.\n", trSrcFile,
                __LINE__);
    return 12;
  }
  if (int rc = new_TraceObject(static_cast<cliType_t>(9), static_cast<unsigned>(gettid()), nullptr)) {
    std::printf("QJS9999E %s(%d): new_TraceObject() rc = %d\n", trSrcFile, __LINE__, rc);
    return 12;
  }
  char lang[1024] = "";
  getDefaultLangRepos(lang);
  const char* env = std::getenv("ZOR_DIR");
  // An empty ZOR_DIR is treated like an unset one.
  std::string clientDir = env && *env ? env : kDefaultClientDir;
  if (int rc = nlinit(lang, 10, clientDir.c_str(), static_cast<cliType_t>(10), 0, 0, 0, nullptr, nullptr)) {
    std::printf("QJS9999E %s(%d): nlinit() rc = %d\n", trSrcFile, __LINE__, rc);
    return 12;
  }
  {
    nfDate now{};
    dateLocal(&now);
    char date[DATE_TEXT_SIZE] = "", time[DATE_TEXT_SIZE] = "";
    dateFmt(&now, date, time);
    std::string when = std::string(date) + " " + time;
    nlfprintf(stdout, 15002, VRLM_CURRENT_VERSION, VRLM_CURRENT_RELEASE, VRLM_CURRENT_LEVEL, 0, "", when.c_str());
    char *a = nullptr, *b = nullptr;
    nlMessage(&a, 15755, "2014");
    nlMessage(&b, 15756);
    // The line appears only when both texts were obtained; each is then freed separately, since
    // one may exist without the other.
    if (a && b) std::printf("%s %s\n\n", a, b);
    if (a) zorFree(a, trSrcFile, __LINE__);
    if (b) zorFree(b, trSrcFile, __LINE__);
    std::printf("\n");
  }
  // Checked before the arguments are looked at, so even the help text requires root.
  if (!psIsAuthorized()) {
    nlfprintf(stdout, 351);
    std::printf("\n");
    return 12;
  }
  if (argc < 2) {
    DisplayHelp();
    return 0;
  }
  std::vector<char*> args;
  bool debug = false;
  // Taking -DEBUG out wherever it stands keeps the positions of the other words fixed. For
  // "zortrace -debug query trace 123" the handlers see query at 0, trace at 1 and 123 at 2.
  for (int i = 1; i < argc; ++i) {
    if (isDebugWord(argv[i])) debug = true;
    else args.push_back(argv[i]);
  }
  if (debug) {
    // Tracing starts before the command is parsed, so the handlers and the pipe exchange are
    // covered. The log shows the original argv, -DEBUG included.
    trEnable("UTIL COMM NAMEDPIPES", 1);
    if (trBegin("zortrace.dbg", 0) == 0) {
      TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "Begin zortrace tracing.\n");
      for (int i = 0; i < argc; ++i) TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "   argv[%d]='%s'\n", i, argv[i]);
    }
  }
  // Zero filling makes every owned pointer null, which replaceText and freeRequesterParms depend
  // on.
  requesterParms parms{};
  const int count = static_cast<int>(args.size());
  // Happens when -DEBUG was the only argument.
  if (count == 0) {
    DisplayHelp();
  } else {
    parms.cmd = GetCmd(args[0]);
    switch (parms.cmd) {
      case cmdEnable:
        HandleEnable(count, args.data(), &parms);
        break;
      case cmdDisable:
        HandleDisable(count, args.data(), &parms);
        break;
      case cmdQuery:
        HandleQuery(count, args.data(), &parms);
        break;
      case cmdHelp:
        // Surplus words are reported one by one, but the help is shown all the same.
        for (int i = 1; i < count; ++i) nlfprintf(stdout, 1108, args[i], "HELP");
        DisplayHelp();
        break;
      case cmdUnknown:
        nlfprintf(stdout, 1141, args[0]);
        DisplayHelp();
        break;
      // Covers cmdError, for which lookUp has already printed message 1075.
      default:
        break;
    }
  }
  freeRequesterParms(&parms);
  std::printf("\n");
  std::fflush(stdout);
  trClose(1);
  // The handlers' return values are not used above; the exit code is whatever gRC holds at this
  // point.
  return gRC->get();
}
