// Trace-listener pipe protocol and the thread that serves it.
#include "common/ut/start/trlisten.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/thrd/thrmgr.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/date.h"
#include "common/nls/logfile.h"
#include "common/nls/rcglobal.h"
#include "common/ut/trace.h"

// Lets another process control tracing in this one through a pair of named pipes whose names carry
// the process id. The listener thread makes the In_ pipe, reads a sign-on verb, answers on the
// requester's Out_ pipe, reads one command, runs it against the trace and sends the result, then
// closes both pipes, pauses and starts again. The requester side in the same code builds the
// matching verbs and makes and removes the Out_ pipe. Two condition bundles tie the threads
// together: zortraceWaitCb tells the starter that the listener listens or gave up, and
// zortraceShutdownCb confirms a shutdown. Both must be initialised and their mutex taken before
// the action that leads to the post.
conditionBundle zortraceWaitCb;
conditionBundle zortraceShutdownCb;

namespace {

// Eleven characters plus the terminator. sendSignOn sends all 12 bytes, while sendSignOnResp sends
// 11 without the terminator, so a change of this text also means changing the fixed 62-byte
// sign-on and its length field.
const char kPlatform[] = "SUN SOLARIS";
// How long a writer waits for the listener to come back to its inbound pipe.
constexpr int kOpenWaitMs = 15000;
constexpr unsigned kShutdownWaitMs = 3000;  // for the listener to confirm a shutdown
// Upper bound on shutdown verbs sent by one call; after the fifth the pipe is not opened again.
constexpr int kShutdownTries = 5;
constexpr unsigned kCharSet = 21;
// Seconds between closing the pipes and listening again: this one after a failed exchange,
// gDonePause after a command was handled. Both are atomic because trListenSetPauses can change
// them while the listener runs.
std::atomic<unsigned> gErrorPause{60};
std::atomic<unsigned> gDonePause{2};

// The listener's inbound pipe, named once it listens; the lock is held while it makes the
// pipe, and once the process ends no pipe is made again.
std::mutex gPipeLock;
// Set once by trListenRemovePipeAtExit and never cleared here; the listener tests it under
// gPipeLock just before it makes its pipe.
std::atomic<bool> gPipeEnded{false};
// Sized to the longest name createPipeName accepts plus its terminator, so the copy made by the
// listener is not cut. It stays empty until the first pipe has been made, which the exit code uses
// as the sign that there is nothing to remove.
char gInPipe[NP_NAME_MAX + 1];

// Allocated by startListener and deleted by the listener at its end; if the thread does not start,
// startListener deletes it instead.
struct ListenArgs {
  std::string dir;
  pid_t pid;
};

// Bytes of the verb getVerb left in buffer: its whole length for a good header, else
// only the header.
uint32_t verbLength(const unsigned char* buffer) {
  // The length field is believed only behind the right magic bytes. getVerb stops after 12 bytes
  // when they are wrong, so a length taken from such a header would cover bytes of an earlier verb
  // still in the buffer.
  return buffer[2] == 8 && buffer[3] == 0xA5 ? GetFour(buffer + 8) : 12;
}

// Writes 14 bytes, so v must have at least that many: the 12-byte header (its own length, two
// magic bytes, code, total length) and the version that opens the body. total counts the whole
// verb, header included, because getVerb reads total - 12 more bytes.
void header(unsigned char* v, uint32_t code, uint32_t total) {
  SetTwo(v, 12);
  v[2] = 8;
  v[3] = 0xA5;
  SetFour(v + 4, code);
  SetFour(v + 8, total);
  SetTwo(v + 12, 1);  // verbVersion
}

// Mode 1 goes to the trace and the diagnostic log, for code running inside the listener or a
// service; other modes print to standard output.
void logLine(int logMode, const char* text) {
  if (logMode == 1) {
    TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "%s\n", text);
    trLogDiagMsg(trSrcFile, __LINE__, TR_UTIL, "%s\n", text);
  } else {
    std::printf("%s\n", text);
  }
}

// Response text: catalogue texts appended, refused past 65,535 bytes.
struct Response {
  int code = 0;
  std::string msg;
  // Keeps the highest code seen: an 8 for file options on a running trace followed by a 12 for bad
  // flags gives 12, and the reverse order gives the same.
  void set(int c) {
    if (c > code) code = c;
  }
  int add(unsigned msgNum, ...) {
    va_list ap;
    va_start(ap, msgNum);
    char* text = nullptr;
    nlvsprintf(&text, msgNum, ap);
    va_end(ap);
    if (!text) return 0;
    int rc = 0;
    // The extra 1 is the terminator, which the senders count in the 16-bit message length. A text
    // that does not fit is dropped whole, and what was collected before stays.
    if (msg.size() + std::strlen(text) + 1 > TL_MSG_MAX) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_UTIL, "QJS9999E %s(%d): Trace listener thread buffer overflow.\n",
                   trSrcFile, __LINE__);
      rc = 151;
    } else {
      msg += text;
    }
    zorFree(text, trSrcFile, __LINE__);
    return rc;
  }
};

// Builds the answer to a sign-on: fixed fields, then the platform text at byte 55, then the
// message directly behind it. With no message the verb is 56 + 11 = 67 bytes; a message "abc" adds
// 4, its terminator included.
int sendSignOnResp(Comm_p* out, const Response& r) {
  size_t typeLen = std::strlen(kPlatform);
  size_t msgLen = r.msg.empty() ? 0 : r.msg.size() + 1;
  size_t total = 56 + typeLen + msgLen;
  std::vector<unsigned char> v(total, 0);
  header(v.data(), VB_ClientTraceSignOnResp, static_cast<uint32_t>(total));
  v[14] = static_cast<unsigned char>(r.code);
  SetTwo(&v[15], static_cast<unsigned short>(typeLen));
  SetTwo(&v[17], static_cast<unsigned short>(msgLen));
  v[19] = kCharSet;
  nfDate now;
  dateLocal(&now);
  // The date fills bytes 20 to 26; the pairs that follow are offset and length of the platform
  // text, then four version numbers from byte 31, where processSignOnResp reads them.
  std::memcpy(&v[20], &now, sizeof now);
  SetTwo(&v[27], 0);
  SetTwo(&v[29], static_cast<unsigned short>(typeLen));
  SetTwo(&v[31], 7);
  SetTwo(&v[33], 1);
  SetTwo(&v[35], 1);
  SetTwo(&v[37], 0);
  std::memcpy(&v[55], kPlatform, typeLen);
  if (msgLen) std::memcpy(&v[55 + typeLen], r.msg.c_str(), msgLen);
  int rc = NpWrite(out, v.data(), static_cast<unsigned>(total));
  return rc ? rc : NpFlush(out);
}

int sendCmdResp(Comm_p* out, const Response& r) {
  // The response has a fixed size of TL_RECV_BUF whatever the message length. Zeroed memory keeps
  // the unused tail and the fields not set here from carrying old heap contents to the requester.
  auto* v = static_cast<unsigned char*>(zorCalloc(1, TL_RECV_BUF, trSrcFile, __LINE__));
  if (!v) return RC_NO_MEMORY;
  header(v, VB_ClientTraceCmdResp, TL_RECV_BUF);
  v[14] = static_cast<unsigned char>(r.code);
  size_t msgLen = r.msg.empty() ? 0 : r.msg.size() + 1;
  // Offset 0 counts from byte 64, where the variable part starts; trListenReadCmdResp adds the
  // same 64.
  SetTwo(v + 28, 0);
  SetTwo(v + 30, static_cast<unsigned short>(msgLen));
  if (msgLen) std::memcpy(v + 64, r.msg.c_str(), msgLen);
  int rc = NpWrite(out, v, TL_RECV_BUF);
  if (!rc) rc = NpFlush(out);
  zorFree(v, trSrcFile, __LINE__);
  return rc;
}

// The zero-terminated texts of a list field, ended by an empty text.
std::vector<std::string> texts(const unsigned char* verb, uint32_t total, uint32_t varBase, uint32_t at) {
  std::vector<std::string> out;
  // at names a pair of 16-bit fields, offset and length; both must lie inside the verb before they
  // are read.
  if (at + 4 > total) return out;
  uint32_t off = GetTwo(verb + at), len = GetTwo(verb + at + 2);
  uint64_t start = static_cast<uint64_t>(varBase) + off;
  // start is compared first, so total - start cannot go below zero. A list reaching past the verb
  // yields no texts at all, not a shortened list.
  if (start > total || len > total - start) return out;
  const char* p = reinterpret_cast<const char*>(verb + start);
  const char* end = p + len;
  while (p < end) {
    const char* z = static_cast<const char*>(std::memchr(p, '\0', end - p));
    // A last text without a terminator ends at the end of the field. For the area "ALL\0\0" at
    // byte 50 the first pass takes "ALL", and the second finds an empty text and stops.
    size_t n = z ? static_cast<size_t>(z - p) : static_cast<size_t>(end - p);
    if (n == 0) break;
    out.emplace_back(p, n);
    p += n + 1;
  }
  return out;
}

// Accepts a decimal number from 0 to max and leaves *value untouched otherwise. Testing against
// max after each digit keeps v small: with max 1000, "1001" reaches 100, then 1001, and is
// refused. An empty text, a sign or a blank is refused too, as are more than 20 characters even
// when they are leading zeros.
bool allDigits(const std::string& s, unsigned long long max, unsigned long long* value) {
  if (s.empty() || s.size() > 20) return false;
  unsigned long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > max) return false;
  }
  *value = v;
  return true;
}

void upper(std::string& s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// Commas outside quotes separate classes like blanks do.
std::string commasToBlanks(std::string s) {
  // Holds the quote character that opened the current quoted part, so the other kind of quote
  // inside it does not close it. For example a,"b,c",d becomes a "b,c" d; after an unclosed quote
  // the remaining commas stay.
  char quote = 0;
  for (auto& c : s) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ',') {
      c = ' ';
    }
  }
  return s;
}

// Checks every option before touching the trace, so one bad option leaves tracing as it was. A
// non-zero return is a handler failure; refusals the requester should see are put into r, and some
// cases do both.
int handleEnable(const unsigned char* verb, uint32_t total, Response& r) {
  auto list = texts(verb, total, 50, 14);
  if (list.empty()) {
    r.set(12);
    return r.add(400);
  }
  std::string file, flags;
  bool haveFile = false, haveMax = false, haveSeg = false, haveFlags = false;
  unsigned long long maxMb = 0, segMb = 0;
  for (const auto& t : list) {
    char* name = nullptr;
    char* value = nullptr;
    int rc = getFlagAndValue(t.c_str(), &name, &value);
    if (rc) return rc;
    // One leading dash is optional: "-tracemax=100" and "TRACEMAX=100" select the same option once
    // upper has run. The text is copied here because name is freed two lines further on.
    std::string n = name + (name[0] == '-' ? 1 : 0);
    std::string v = value ? value : "";
    zorFree(name, trSrcFile, __LINE__);
    if (value) zorFree(value, trSrcFile, __LINE__);
    upper(n);
    bool ok = true;
    if (n == "TRACEFILE") {
      file = v;
      haveFile = true;
    } else if (n == "TRACEFLAGS") {
      flags = v;
      haveFlags = true;
    } else if (n == "TRACEMAX") {
      // A missing value arrives as an empty string and fails allDigits, so TRACEMAX without a
      // number is refused. The limit is the largest 32-bit value, which makes the later cast to
      // unsigned lossless on this platform.
      ok = allDigits(v, 4294967295ULL, &maxMb);
      haveMax = true;
    } else if (n == "TRACESEGSIZE") {
      ok = allDigits(v, 1000, &segMb);
      haveSeg = true;
    } else {
      ok = false;
    }
    if (!ok) {
      r.set(12);
      // The option is reported as it was received, before the dash was removed and the case
      // changed.
      r.add(1107, t.c_str());
      return RC_NO_MAPPING;
    }
  }
  if (trIsStarted()) {
    // File and size options apply only when the trace is started. On a running trace they are
    // answered with code 8 and ignored, while flags in the same command still take effect below.
    if (haveFile || haveMax || haveSeg) {
      r.set(8);
      r.add(2804);
    }
  } else {
    // Both limits are set before trBegin opens the file, and also when the command did not name
    // them, in which case they are 0.
    trSetMaxTraceSegSize(static_cast<unsigned>(segMb));
    trSetMaxTraceSize(static_cast<unsigned>(maxMb));
    // Only the owner (or root) can reach the listener's pipe in its private folder, so
    // the file is taken where the command names it; it is opened without following a
    // link (trBegin).
    if (haveFile && trBegin(file.c_str(), 1) != 0) {
      r.set(12);
      r.add(426);
      return 0;
    }
  }
  // Reached for a running trace as well as for one just started, and also without TRACEFILE, so a
  // command with flags alone changes the classes.
  if (haveFlags && trEnable(commasToBlanks(flags).c_str(), 0) != 0) {
    r.set(12);
    r.add(1107, flags.c_str());
  }
  return 0;
}

int handleQuery(const unsigned char* verb, uint32_t total, Response& r) {
  // Mode passed to trStatus when no selecting word is given or only ALL is; of several words, the
  // last of ON, OFF and BASIC decides. An unknown word ends the query with code 12 and no status
  // text.
  char mode = 'g';
  for (auto t : texts(verb, total, 50, 14)) {
    std::string n = t.substr(t[0] == '-' ? 1 : 0);
    upper(n);
    if (n == "ALL") continue;
    if (n == "ON") mode = 'e';
    else if (n == "OFF") mode = 'f';
    else if (n == "BASIC") mode = 'h';
    else {
      r.set(12);
      return r.add(1107, t.c_str());
    }
  }
  auto* buf = static_cast<char*>(zorCalloc(1, TL_MSG_MAX, trSrcFile, __LINE__));
  if (!buf) return RC_NO_MEMORY;
  trStatus(mode, buf, TL_MSG_MAX);
  r.msg += buf;
  zorFree(buf, trSrcFile, __LINE__);
  return 0;
}

// One command verb of total bytes (header included): its response in r; 0, 102 or
// the enable handler's code.
int handleCommand(const unsigned char* verb, uint32_t total, Response& r) {
  // Fewer than 12 bytes hold no complete header, so the code becomes 0 and the verb takes the path
  // for an unknown one.
  uint32_t code = total >= 12 ? GetFour(verb + 4) : 0;
  int hrc = 0;
  if (code == VB_ClientTraceEnableCmd) {
    hrc = handleEnable(verb, total, r);
  } else if (code == VB_ClientTraceDisableCmd) {
    trReset(1);
  } else if (code == VB_ClientTraceQueryCmd) {
    hrc = handleQuery(verb, total, r);
  } else {
    r.set(12);
    char t[64];
    std::snprintf(t, sizeof t, "Invalid verb = %#08x received.", code);
    logLine(1, t);
  }
  return hrc;
}

void pause(unsigned seconds) { psThreadDelay(seconds * 1000); }

}  // namespace

// Runs one command verb held in memory without any pipes. The length is capped at TL_RECV_BUF, a
// null verb gives response 12 with return code 0, and resp and msg may each be null.
int trListenHandleCommand(const unsigned char* verb, size_t length, int* resp, std::string* msg) {
  Response r;
  uint32_t total = length > TL_RECV_BUF ? static_cast<uint32_t>(TL_RECV_BUF) : static_cast<uint32_t>(length);
  int rc = verb ? handleCommand(verb, total, r) : (r.set(12), 0);
  if (resp) *resp = r.code;
  if (msg) *msg = r.msg;
  return rc;
}

// The user id in the name gives each user a separate folder. Listener and requester must compute
// the same name, so the requester passes the id of the target process's owner.
std::string trListenPipeDir(uid_t uid) { return "/tmp/KvtTraceTarget." + std::to_string(uid) + "/"; }

int trListenMakePipeDir(const char* dir) { return utMakePrivateDir(dir); }

void trListenSetPauses(unsigned errorSeconds, unsigned doneSeconds) {
  gErrorPause = errorSeconds;
  gDonePause = doneSeconds;
}

int createPipeName(char** name, pipeDirection direction, const char* pid, const char* directory) {
  if (!name || !pid) return -1;
  std::string dir = directory ? directory : trListenPipeDir(geteuid());
  std::string full = dir + (direction == PIPE_IN ? "In_" : "Out_") + pid;
  // The limit protects the fixed-size name buffers such as gInPipe. On success the caller owns
  // *name and frees it with zorFree; on this return *name has not been set.
  if (full.size() > NP_NAME_MAX) return RC_INVALID_PARM;
  *name = static_cast<char*>(zorMalloc(full.size() + 1, trSrcFile, __LINE__));
  if (!*name) return RC_NO_MEMORY;
  std::memcpy(*name, full.c_str(), full.size() + 1);
  return 0;
}

int getFlagAndValue(const char* flag, char** name, char** value) {
  if (!flag) return RC_NO_MAPPING;
  *name = nullptr;
  *value = nullptr;
  // The search starts at the second character, so a leading '=' belongs to the name: "=x" gives
  // the name "=x" and no value. The test of *flag keeps the search from starting behind the
  // terminator of an empty text.
  const char* eq = *flag ? std::strchr(flag + 1, '=') : nullptr;
  size_t n = eq ? static_cast<size_t>(eq - flag) : std::strlen(flag);
  *name = static_cast<char*>(zorMalloc(n + 1, trSrcFile, __LINE__));
  if (!*name) return RC_NO_MEMORY;
  std::memcpy(*name, flag, n);
  (*name)[n] = '\0';
  // "TRACEFILE=" and "TRACEFILE" both leave *value null. For "-TRACEMAX=100" the name is the first
  // 9 characters, dash included, and the value is "100". Both results belong to the caller.
  if (eq && eq[1]) {
    size_t vn = std::strlen(eq + 1);
    *value = static_cast<char*>(zorMalloc(vn + 1, trSrcFile, __LINE__));
    if (!*value) {
      zorFree(*name, trSrcFile, __LINE__);
      *name = nullptr;
      return RC_NO_MEMORY;
    }
    std::memcpy(*value, eq + 1, vn + 1);
  }
  return 0;
}

// Reads one verb in two steps, the 12-byte header and then the rest by its length field. buffer
// must hold TL_RECV_BUF bytes.
int getVerb(Comm_p* pipe, unsigned char* buffer) {
  int rc = NpRead(pipe, buffer, 12);
  if (rc) return rc;
  if (buffer[2] != 8 || buffer[3] != 0xA5) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_UTIL, "QJS9999E %s(%d): Invalid verb = 0x%02x, magic = 0x%02x received.\n",
                 trSrcFile, __LINE__, buffer[2], buffer[3]);
    // Wrong magic still returns 0 with only the header read, so callers must look at the verb code
    // and take the length from verbLength, which gives 12 here.
    return 0;
  }
  uint32_t total = GetFour(buffer + 8);
  uint32_t head = GetTwo(buffer);
  // A verb must fit the receive buffer and hold its own header.
  if (head != 12 || total < 12 || total > TL_RECV_BUF) return RC_PROTOCOL;
  return total > 12 ? NpRead(pipe, buffer + 12, total - 12) : 0;
}

// Sends the fixed 62-byte sign-on: 50 bytes of fields and the 12-byte platform text behind them.
// The function map at bytes 34 to 49 stays zero.
int sendSignOn(Comm_p* pipe, int logMode) {
  unsigned char v[62] = {};
  header(v, VB_ClientTraceSignOn, sizeof v);
  v[14] = kCharSet;
  nfDate now;
  dateLocal(&now);
  std::memcpy(v + 15, &now, sizeof now);
  SetTwo(v + 22, 0);
  SetTwo(v + 24, 12);
  SetTwo(v + 26, 7);
  SetTwo(v + 28, 1);
  SetTwo(v + 30, 1);
  SetTwo(v + 32, 0);
  std::memcpy(v + 50, kPlatform, 12);
  int rc = NpWrite(pipe, v, sizeof v);
  if (!rc) rc = NpFlush(pipe);
  if (rc) logLine(logMode, "Unable to send ClientTraceSignOn.");
  return rc;
}

int processSignOnResp(const unsigned char* verb) {
  TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "target resp: %d, version %u.%u.%u.%u\n", verb[14], GetTwo(verb + 31),
           GetTwo(verb + 33), GetTwo(verb + 35), GetTwo(verb + 37));
  return verb[14];
}

int sendShutdown(Comm_p* pipe, int logMode) {
  unsigned char v[46] = {};
  header(v, VB_ClientTraceShutdown, sizeof v);
  int rc = NpWrite(pipe, v, sizeof v);
  if (!rc) rc = NpFlush(pipe);
  if (rc) {
    if (logMode == 1) {
      if (gRC) gRC->set(1235);
    } else {
      nlprintf(1235);
    }
  }
  return rc;
}

// Turns the response byte into a message: 0 means accepted, anything else also sets 2803 in gRC
// when that exists. The byte itself is returned, so the caller can decide on it.
int processShutdownResp(const unsigned char* verb, int logMode) {
  int resp = verb[14];
  if (resp) {
    if (logMode == 0) std::printf("Listen thread not shut down.\n");
    if (gRC) gRC->set(2803);
  } else if (logMode == 0) {
    std::printf("Listen thread shutdown command received.\n");
  }
  return resp;
}

// Takes over both names and frees them, so the caller must not use them afterwards. Only the
// inbound pipe is removed from the file system; any argument may be null.
void cleanUpCommObjsAndPipes(Comm_p* in, Comm_p* out, char* inName, char* outName, int) {
  if (in) NpClose(in);
  if (out) NpClose(out);
  if (inName) {
    unlink(inName);
    zorFree(inName, trSrcFile, __LINE__);
  }
  if (outName) zorFree(outName, trSrcFile, __LINE__);
}

namespace {

// The sign-on's time, type and function map; the type is read only where it lies inside
// the verb.
void traceSignOnFields(const unsigned char* buf, uint32_t total) {
  nfDate when;
  std::memcpy(&when, buf + 15, sizeof when);
  char stamp[DATE_TIME_TEXT_SIZE];
  TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "requester time: %s\n", dateNfDateToString(&when, stamp));
  const uint32_t off = GetTwo(buf + 22), len = GetTwo(buf + 24);
  std::string type;
  // The sum is made in 64 bits and checked against the received length, not the buffer size, since
  // bytes behind the verb can be left from an earlier one. strnlen then allows a text without a
  // terminator.
  if (uint64_t{TL_SIGNON_FIXED} + off + len <= total)
    type.assign(reinterpret_cast<const char*>(buf + TL_SIGNON_FIXED + off),
                strnlen(reinterpret_cast<const char*>(buf + TL_SIGNON_FIXED + off), len));
  TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "requester type: %s\n", type.c_str());
  // Two hex digits for each of the 16 bytes, plus one terminator.
  char map[16 * 2 + 1];
  for (int i = 0; i < 16; ++i) std::snprintf(map + 2 * i, 3, "%02x", buf[34 + i]);
  TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "requester function map: %s\n", map);
}

}  // namespace

// Serves one connection. The return value is 0 or RC_NO_MEMORY, and only the latter ends the
// listener; other failures are logged and leave *waitAfter at the caller's error pause. The caller
// closes the pipes and must close out only when *outOpen is true. openOut is a parameter so that
// the way the reply pipe is opened can be replaced.
int trListenServe(Comm_p* in, Comm_p* out, unsigned char* buf, int (*openOut)(Comm_p*), bool* outOpen,
                  unsigned* waitAfter, bool* shutdown) {
  *outOpen = false;
  *shutdown = false;
  Response r;
  int vrc = getVerb(in, buf);
  uint32_t code = vrc == 0 ? GetFour(buf + 4) : 0;
  const uint32_t got = vrc == 0 ? verbLength(buf) : 0;
  if (vrc != 0) {
    char t[160];
    std::snprintf(t, sizeof t, "getVerb() returned %d. Pipes will be closed, then reopened in %lu seconds.", vrc,
                  static_cast<unsigned long>(*waitAfter));
    logLine(1, t);
    return 0;
  }
  // A shutdown needs no sign-on and gets no verb in reply, so it is tested before the outbound
  // pipe is opened. The sender is told through zortraceShutdownCb once the listener has cleaned
  // up.
  if (code == VB_ClientTraceShutdown) {
    *shutdown = true;
    return 0;
  }
  if (openOut(out) != 0) {
    char t[256];
    std::snprintf(t, sizeof t,
                  "errno %d \"%s\" creating outbound pipe. Inbound pipe will be closed, then reopened in %lu "
                  "seconds.",
                  out->np.lastErrno, std::strerror(out->np.lastErrno), static_cast<unsigned long>(*waitAfter));
    logLine(1, t);
    return 0;
  }
  *outOpen = true;
  // A sign-on without its whole fixed part is not one: its fields are not there.
  if (code != VB_ClientTraceSignOn || got < TL_SIGNON_FIXED) {
    r.set(12);
    r.add(113);
    char t[200];
    std::snprintf(t, sizeof t,
                  "Trace listener thread expected ClientTraceSignOn verb, but instead received verb %#08x. Pipes "
                  "will be closed then reopened in %lu seconds.",
                  code, static_cast<unsigned long>(*waitAfter));
    logLine(1, t);
    sendSignOnResp(out, r);
    return 0;
  }
  TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "requester charSet: %u\n", buf[14]);
  TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "requester verb version: %u\n", GetTwo(buf + 12));
  if (TR_UTIL) traceSignOnFields(buf, got);
  TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "requester version: %u.%u.%u.%u\n", GetTwo(buf + 26), GetTwo(buf + 28),
           GetTwo(buf + 30), GetTwo(buf + 32));
  int src = sendSignOnResp(out, r);
  // The command is read only after the sign-on response went out, because the requester waits for
  // that response before it writes the command.
  int crc = src ? src : getVerb(in, buf);
  if (crc != 0) return 0;
  // The command is what arrived of it: a header of another magic is all that was read,
  // the rest of the buffer is what an earlier verb left there.
  int hrc = handleCommand(buf, verbLength(buf), r);
  // Handler codes other than RC_NO_MEMORY do not stop the reply: a refused option returns
  // RC_NO_MAPPING, yet its message and code 12 are still sent.
  int srs = hrc == RC_NO_MEMORY ? RC_NO_MEMORY : sendCmdResp(out, r);
  if (srs == RC_NO_MEMORY) return RC_NO_MEMORY;
  *waitAfter = gDonePause;
  return 0;
}

// Thread body: makes the pipe, serves one requester, closes and pauses, until a shutdown, a pipe
// failure or lack of memory ends the loop. It owns arguments and deletes them at the end.
int listenForTraceNotification(void* arguments) {
  auto* args = static_cast<ListenArgs*>(arguments);
  TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "Entering listenForTraceNotification().\n");
  int rc = 0;
  bool shutdown = false;
  bool posted = false;
  auto* buf = static_cast<unsigned char*>(zorMalloc(TL_RECV_BUF, trSrcFile, __LINE__));
  char pid[32];
  std::snprintf(pid, sizeof pid, "%d", static_cast<int>(args->pid));
  char* inName = nullptr;
  char* outName = nullptr;
  NpPipeObject inObj, outObj;
  Comm_p* in = inObj.get();
  Comm_p* out = outObj.get();
  if (!buf || !in || !out) {
    logLine(1, "Unable to allocate memory for bufP.");
    rc = RC_NO_MEMORY;
  } else if ((rc = trListenMakePipeDir(args->dir.c_str())) != 0 ||
             (rc = createPipeName(&inName, PIPE_IN, pid, args->dir.c_str())) != 0 ||
             (rc = createPipeName(&outName, PIPE_OUT, pid, args->dir.c_str())) != 0) {
    // nothing to listen on
  } else {
    inObj.setName(inName);
    outObj.setName(outName);
    for (;;) {
      int made;
      {
        std::lock_guard<std::mutex> hold(gPipeLock);
        // An ended process is treated like a failed pipe, which leaves the loop. Test, creation
        // and the copy of the name share one lock, so the exit code sees either no pipe or a pipe
        // with its name recorded.
        made = gPipeEnded.load() ? NP_RC_FAILED : NpInitInbound(in, 0);
        if (made == 0) std::snprintf(gInPipe, sizeof gInPipe, "%s", inName);
      }
      if (made != 0) {
        rc = NP_RC_FAILED;
        break;
      }
      // Posted for the first pipe only; the starter deletes the bundle after its wait, so later
      // rounds must not post to it.
      if (!posted) {
        pkPostCb(&zortraceWaitCb);
        posted = true;
      }
      if (NpAcceptInbound(in) != 0) {
        rc = NP_RC_FAILED;
        break;
      }
      unsigned waitAfter = gErrorPause;
      bool outOpen = false, stop = false;
      int src = trListenServe(in, out, buf, NpOpen, &outOpen, &waitAfter, &stop);
      if (stop) {
        shutdown = true;
        break;
      }
      if (src == RC_NO_MEMORY) {
        rc = RC_NO_MEMORY;
        NpClose(out);
        NpClose(in);
        break;
      }
      if (outOpen) NpClose(out);
      if (NpClose(in) != 0) {
        rc = NP_RC_FAILED;
        break;
      }
      pause(waitAfter);
    }
  }
  NpClose(in);
  NpClose(out);
  // The pipe is removed before the shutdown is confirmed below, so the waiting thread does not
  // continue while the old name is still there.
  if (inName) unlink(inName);
  if (inName) zorFree(inName, trSrcFile, __LINE__);
  if (outName) zorFree(outName, trSrcFile, __LINE__);
  if (buf) zorFree(buf, trSrcFile, __LINE__);
  // The starter waits for the first post: a listener that never listened says so.
  if (!posted) {
    pkPostCb(&zortraceWaitCb);
  }
  if (shutdown) pkPostCb(&zortraceShutdownCb);
  TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "Exiting listenForTraceNotification(), rc = %d.\n", rc);
  delete args;
  return rc;
}

namespace {

// Starts the listener thread through start(args), which owns args once it returns
// 0, and waits until the listener listens or has given up; 1 when it listens.
template <class Start>
int startListener(Start start, int* whyNot) {
  int unused = 0;
  if (!whyNot) whyNot = &unused;
  *whyNot = 0;
  int rc = pkInitCb(&zortraceWaitCb);
  if (rc) {
    *whyNot = rc;
    trLogDiagMsg(trSrcFile, __LINE__, TR_UTIL, "QJS9999E %s(%d): pkInitCb() for wait cb failed, rc = %d.\n",
                 trSrcFile, __LINE__, rc);
    return 0;
  }
  // Taken before the thread is started and held up to pkWaitCb, so the starter is in place for the
  // listener's post, however early it comes.
  rc = pkAcquireMutex(zortraceWaitCb.mutex);
  if (rc) {
    TRACE_VA(TR_UTIL, trSrcFile, __LINE__,
             "Unable to acquire zortraceWaitCb mutex, rc = %d.\nlistenForTraceNotification thread cannot start.\n", rc);
    *whyNot = rc;
    pkDeleteCb(&zortraceWaitCb);
    return 0;
  }
  auto* args = new ListenArgs;
  args->dir = trListenPipeDir(geteuid());
  args->pid = getpid();
  rc = start(args);
  // A non-zero code means no thread took the arguments, so they are freed here; after 0 they must
  // not be touched, as the listener may already have deleted them.
  if (rc) {
    TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "listenForTraceNotification thread did not start, rc = %d.\n", rc);
    *whyNot = rc;
    pkReleaseMutex(zortraceWaitCb.mutex);
    pkDeleteCb(&zortraceWaitCb);
    delete args;
    return 0;
  }
  pkWaitCb(&zortraceWaitCb);
  pkReleaseMutex(zortraceWaitCb.mutex);
  pkDeleteCb(&zortraceWaitCb);
  // The listener owns args now; whether it listens is told by the inbound pipe.
  char* inName = nullptr;
  char pid[32];
  std::snprintf(pid, sizeof pid, "%d", static_cast<int>(getpid()));
  int listening = 0;
  if (createPipeName(&inName, PIPE_IN, pid, nullptr) == 0) {
    struct stat st;
    // The post alone does not tell success from giving up, so the pipe itself is looked for. lstat
    // and S_ISFIFO make sure that a link or plain file of that name does not count.
    listening = lstat(inName, &st) == 0 && S_ISFIFO(st.st_mode);
    zorFree(inName, trSrcFile, __LINE__);
  }
  // A listener that ran but gave up before it listened.
  if (!listening) *whyNot = -1;
  return listening;
}

// Fits the listener to the routine type of ThreadCreate; its return code is dropped, since
// startListener judges by the pipe.
void* apiListenStart(void* arguments) {
  listenForTraceNotification(arguments);
  return nullptr;
}

}  // namespace

// Returns 1 when the listener listens, else 0 with the reason in *whyNot if given: a code from the
// setup or thread start, or -1 for a null manager or a listener that gave up.
int startTraceListenThread(Thread_o* manager, int* whyNot) {
  if (!manager) {
    if (whyNot) *whyNot = -1;
    return 0;
  }
  return startListener(
      [manager](ListenArgs* args) {
        return manager->thrd_BeginNamedThread(manager, listenForTraceNotification, args, nullptr,
                                              "psListenForTraceNotification", 0);
      },
      whyNot);
}

int startAPITraceListenThread(ThreadCreate* request, const char* name) {
  if (!request) return 0;
  return startListener([request, name](ListenArgs* args) {
    // The caller's request with the listener as its routine: its attributes, stack
    // size and receivers of the thread id and handle apply.
    ThreadCreate own = *request;
    own.start = apiListenStart;
    own.argument = args;
    return psAPIthreadCreate(&own, name);
  }, nullptr);
}

void trListenRemovePipeAtExit() {
  // The listener makes its pipe again after every request: once the end is marked under
  // the lock it makes none, and a pipe it made before is the one removed here.  The lock
  // is held only around the making, so the wait is short (and bounded: the exit goes on).
  bool held = false;
  // At most 200 tries 10 ms apart, about 2 seconds. The end mark is set even if the lock was never
  // obtained, and only a lock really held is released.
  for (int i = 0; i < 200 && !(held = gPipeLock.try_lock()); ++i) usleep(10000);
  gPipeEnded = true;
  char name[sizeof gInPipe];
  std::memcpy(name, gInPipe, sizeof name);
  if (held) gPipeLock.unlock();
  name[sizeof name - 1] = '\0';
  struct stat st;
  // Only a pipe owned by this user is removed, and lstat does not follow a link put under that
  // name.
  if (name[0] && lstat(name, &st) == 0 && S_ISFIFO(st.st_mode) && st.st_uid == geteuid()) unlink(name);
}

// Stops the listener of the calling process, since the pipe name is built from its own pid and the
// confirmation is a condition in its own memory. Returns 0 when confirmed, 1235 when the pipe
// could not be opened, 2803 when no confirmation came, or an earlier setup code.
int shutdownTraceListenThread(const char* directory, int logMode) {
  char pid[32];
  std::snprintf(pid, sizeof pid, "%d", static_cast<int>(getpid()));
  char* inName = nullptr;
  int rc = createPipeName(&inName, PIPE_IN, pid, directory);
  if (rc == RC_INVALID_PARM) {
    char t[80];
    std::snprintf(t, sizeof t, "pipeNameOut exceeds %d characters.", NP_NAME_MAX);
    logLine(logMode, t);
  }
  if (rc) return rc;
  NpPipeObject pipeObj;
  Comm_p* pipe = pipeObj.get();
  bool named = pipe && pipeObj.setName(inName);
  zorFree(inName, trSrcFile, __LINE__);
  if (!named) return RC_NO_MEMORY;
  if (NpOpenWait(pipe, kOpenWaitMs) != 0) {
    if (logMode == 1) {
      char t[200];
      std::snprintf(t, sizeof t, "NpOpen() failed, errno: %d \"%s\".", pipe->np.lastErrno, std::strerror(pipe->np.lastErrno));
      logLine(logMode, t);
    } else {
      nlprintf(1235);
    }
    NpClose(pipe);
    TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "Exiting shutdownTraceListenThread() %s.\n", "with failure");
    return 1235;
  }
  // Initialised and locked before the first verb is sent, because the listener can confirm as soon
  // as it has read it.
  pkInitCb(&zortraceShutdownCb);
  pkAcquireMutex(zortraceShutdownCb.mutex);
  // The listener closes and makes its pipe again after every request: a shutdown
  // written while it is closing the previous request's pipe is lost with that pipe,
  // so it is sent again on the new one until the listener confirms.
  for (int attempt = 1;; ++attempt) {
    rc = sendShutdown(pipe, logMode);
    if (rc == 0 && pkTimedWaitCb(&zortraceShutdownCb, kShutdownWaitMs) == 0) break;
    NpClose(pipe);
    if (attempt >= kShutdownTries || NpOpenWait(pipe, kOpenWaitMs) != 0) {
      // One last wait before giving up: the listener may have taken a shutdown already sent and
      // removed its pipe, which makes the reopening fail although the shutdown worked.
      if (pkTimedWaitCb(&zortraceShutdownCb, kShutdownWaitMs) == 0) {
        rc = 0;
        break;
      }
      char t[64];
      std::snprintf(t, sizeof t, "sendShutdown() failed, rc = %d", rc);
      logLine(logMode, t);
      rc = 2803;
      break;
    }
  }
  pkReleaseMutex(zortraceShutdownCb.mutex);
  pkDeleteCb(&zortraceShutdownCb);
  NpClose(pipe);
  TRACE_VA(TR_UTIL, trSrcFile, __LINE__, "Exiting shutdownTraceListenThread() %s.\n", rc ? "with failure" : "successfully");
  return rc;
}

namespace {

// The verb in buffer must be the expected one and hold its fixed part: 0 or 136.
int checkResp(const unsigned char* buffer, uint32_t code, const char* name, uint32_t fixedLen) {
  if (GetFour(buffer + 4) != code) {
    std::printf("%s verb was expected, but instead received verb %#08x.\n", name, GetFour(buffer + 4));
    return RC_PROTOCOL;
  }
  // The length is checked so that the callers can read the fixed fields without meeting bytes the
  // verb did not bring.
  if (verbLength(buffer) < fixedLen) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_UTIL, "QJS9999E %s(%d): %s of %u bytes is shorter than its fixed part.\n",
                 trSrcFile, __LINE__, name, verbLength(buffer));
    return RC_PROTOCOL;
  }
  return 0;
}

}  // namespace

int trListenReadSignOnResp(Comm_p* pipe, unsigned char* buffer, int* signOnResp) {
  int rc = getVerb(pipe, buffer);
  if (!rc) rc = checkResp(buffer, VB_ClientTraceSignOnResp, "ClientTraceSignOnResp", TL_SIGNON_RESP_FIXED);
  if (!rc) *signOnResp = processSignOnResp(buffer);
  return rc;
}

int trListenReadCmdResp(Comm_p* pipe, unsigned char* buffer, trListenReply* reply) {
  int rc = getVerb(pipe, buffer);
  if (!rc) rc = checkResp(buffer, VB_ClientTraceCmdResp, "ClientTraceCmdResp", TL_CMD_RESP_FIXED);
  if (rc) return rc;
  reply->resp = buffer[14];
  uint32_t total = verbLength(buffer);
  uint32_t off = GetTwo(buffer + 28), len = GetTwo(buffer + 30);
  // A text reaching past the verb is ignored and reply->msg keeps its former content; the call
  // still returns 0 with the response code set.
  if (64ULL + off + len <= total && len > 0)
    reply->msg.assign(reinterpret_cast<char*>(buffer + 64 + off), strnlen(reinterpret_cast<char*>(buffer + 64 + off), len));
  return 0;
}

// Performs one whole exchange with the listener of process pid. Return code 0 means the exchange
// itself went through: the caller must also look at reply->signOnResp, because a refused sign-on
// ends with 0 and no command sent, and then at reply->resp.
int trListenRequest(pid_t pid, uint32_t command, const std::vector<std::string>& list, trListenReply* reply,
                    const char* directory) {
  char p[32];
  std::snprintf(p, sizeof p, "%d", static_cast<int>(pid));
  std::string dir;
  if (directory) {
    dir = directory;
  } else {
    struct stat st;
    std::string proc = "/proc/" + std::string(p);
    // The listener names its folder by its own user, so a requester running as another user, such
    // as root, takes the owner of the target's /proc entry; without that entry its own id is used.
    dir = trListenPipeDir(stat(proc.c_str(), &st) == 0 ? st.st_uid : geteuid());
  }
  char* listenIn = nullptr;
  char* listenOut = nullptr;
  if (createPipeName(&listenIn, PIPE_IN, p, dir.c_str()) || createPipeName(&listenOut, PIPE_OUT, p, dir.c_str()))
    return RC_NO_MEMORY;
  NpPipeObject toObj, fromObj;
  Comm_p* toListener = toObj.get();
  Comm_p* fromListener = fromObj.get();
  bool named = toListener && fromListener && toObj.setName(listenIn) && fromObj.setName(listenOut);
  zorFree(listenIn, trSrcFile, __LINE__);
  zorFree(listenOut, trSrcFile, __LINE__);
  if (!named) return RC_NO_MEMORY;
  // The reply pipe is made and given a reader before the sign-on is sent, since the listener opens
  // it for writing as soon as it has read that verb.
  int rc = NpInitInbound(fromListener, 0);
  if (!rc) rc = NpOpenReader(fromListener);
  if (!rc) rc = NpOpenWait(toListener, kOpenWaitMs);
  auto* buf = static_cast<unsigned char*>(zorMalloc(TL_RECV_BUF, trSrcFile, __LINE__));
  if (!buf) rc = RC_NO_MEMORY;
  if (!rc) rc = sendSignOn(toListener, 0);
  if (!rc) rc = trListenReadSignOnResp(fromListener, buf, &reply->signOnResp);
  if (!rc && reply->signOnResp == 0) {
    std::vector<unsigned char> v(command == VB_ClientTraceDisableCmd ? 46 : 50, 0);
    if (command != VB_ClientTraceDisableCmd) {
      std::string area;
      // Each text keeps its terminator and an empty text closes the list, as texts expects. A list
      // holding only "ALL" makes 5 bytes, so the verb is 50 + 5 = 55 bytes long.
      for (const auto& t : list) area += t + '\0';
      area += '\0';
      SetTwo(&v[14], 0);
      SetTwo(&v[16], static_cast<unsigned short>(area.size()));
      v.insert(v.end(), area.begin(), area.end());
    }
    // Written after the list is added, so that the total length covers it.
    header(v.data(), command, static_cast<uint32_t>(v.size()));
    rc = NpWrite(toListener, v.data(), static_cast<unsigned>(v.size()));
    if (!rc) rc = NpFlush(toListener);
    if (!rc) rc = trListenReadCmdResp(fromListener, buf, reply);
  }
  if (buf) zorFree(buf, trSrcFile, __LINE__);
  NpClose(toListener);
  NpClose(fromListener);
  // The requester made the reply pipe and removes it on success and failure alike; the listener's
  // inbound pipe is left to the listener.
  unlink(fromObj.name());
  return rc;
}
