// NTXTrace: buffered binary records, shared trace files and their rollover.
#include "kit/core/runtime/ntxtrace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxdiag.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxutility.h"

namespace {

// Turns trace calls into binary records, gathers them in a buffer and hands full blocks to an
// attached agent and to the trace file. The public write locks the trace, works out the thread's
// sequence number and depth, and passes both to storeRecord, which lays out the record and flushes
// when needed. flushBlock appends under a file lock and calls rollover once the file is over its
// limit. The buffer, descriptor and settings live in NTXTraceImpl, whose methods take no lock of
// their own, so callers hold the trace's lock. turnOn, turnOff and the environment functions open,
// describe and close the file around this path.
const unsigned kSelfRecord = 0x80000000u;  // component flag of the trace's own records
const unsigned long kNameMax = 1024;

// Shared by the traces of the process. The first number handed out is 1, which leaves 0 to the
// trace's own records.
std::atomic<int> s_nextId{0};
int nextID() { return s_nextId.fetch_add(1) + 1; }

// Most significant byte first whatever the host's byte order: 0x12345678 is stored as 12 34 56 78.
void put32(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

void put16(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

// "a/b/c.cpp" gives "c.cpp" and a name without a slash is returned whole. The result points into
// the argument; null stays null, and storeRecord then writes a name length of 0.
const char* lastComponent(const char* file) {
  if (!file) return nullptr;
  const char* slash = strrchr(file, '/');
  return slash ? slash + 1 : file;
}

// Opens a file of the trace, created with permissions 0600.
int openTraceFile(const char* name, int flags) { return open(name, flags, 0600); }

}  // namespace

NTXAgent::~NTXAgent() {}

// State behind one NTXTrace. fd is -1 while no file is open, and bytesBuffered never exceeds
// s_maxBufSize, which storeRecord relies on when it subtracts the two.
class NTXTraceImpl {
 public:
  static constexpr unsigned long s_maxBufSize = 2048;  // bytes of records buffered
  static const char s_turnOnMsg[];
  static const char s_turnOffMsg[];

  int fd = -1;
  unsigned options = 0;
  unsigned long sizeLimit = NTXTrace::defaultFileSize;
  // Counts the live file too: 3 means the file itself, ".1" and ".2".
  unsigned long fileCount = 1;
  // Keyed by thread id. write removes an entry when its depth is back at 0, except that of
  // creatingThread.
  std::map<unsigned, NTXTraceThread> threads;
  unsigned creatingThread = 0;
  void* lock = nullptr;
  unsigned long bytesBuffered = 0;
  unsigned char buffer[s_maxBufSize];
  // Absolute, so that rollover finds the file and its backups even after the process has changed
  // its working directory.
  char fileName[kNameMax] = {0};
  NTXAgent* agent = nullptr;
  char systemLine[256] = {0};
  char versionText[1024] = {0};

  bool storeRecord(unsigned component, const char* file, unsigned long line, unsigned type, const char* text,
                   unsigned long length, int sequence, int depth);
  // The component field carries the current options beside the flag, so option 0x1 is stored as
  // 0x80000001. Sequence and depth are 0 because the record belongs to no traced function.
  bool storeSelf(unsigned long line, const char* text) {
    return storeRecord(options | kSelfRecord, NTX_SRC, line, NTXTRACE_TYPE_MESSAGE, text, strlen(text), 0, 0);
  }
  bool storeHeaders(unsigned long line);
  bool flushBuffer() { return flushBlock(buffer, bytesBuffered, true); }
  // buffered: the block is the buffer, which counts as empty once the block is handed on
  // or written (a failed byte lock keeps it for the next flush).
  bool flushBlock(const unsigned char* p, unsigned long n, bool buffered = false);
  void rollover();
  // The flush must come before the close, since flushBlock drops buffered bytes once fd is -1.
  void closeFile() {
    if (fd < 0) return;
    flushBuffer();
    close(fd);
    fd = -1;
  }
  void buildVersion();
  void buildSystem();
};

const char NTXTraceImpl::s_turnOnMsg[] = ">>>>> NTXTrace turned on  <<<<<";
const char NTXTraceImpl::s_turnOffMsg[] = ">>>>> NTXTrace turned off <<<<<";

// Copies the three chosen lines from the version block in the order of this list, each with its
// newline. A missing key is skipped, and a last line without a newline is taken to the end of the
// text.
void NTXTraceImpl::buildVersion() {
  std::string v = "\n";
  for (const char* key : {"InternalName:", "FileVersion:", "BuildComponent:"}) {
    const char* at = strstr(ntxcms_SCCSInfo, key);
    if (!at) continue;
    const char* end = strchr(at, '\n');
    v.append(at, end ? static_cast<size_t>(end - at + 1) : strlen(at));
  }
  snprintf(versionText, sizeof versionText, "%s", v.c_str());
}

void NTXTraceImpl::buildSystem() {
  struct utsname u;
  if (uname(&u) != 0)
    snprintf(systemLine, sizeof systemLine, "uname failed errno=%d", errno);
  else {
    // At most 255 characters: a longer description is cut.
    std::string line = std::string(u.sysname) + " " + u.nodename + " " + u.release + " " + u.version + " " + u.machine;
    line.resize(std::min(line.size(), sizeof systemLine - 1));
    // The extra byte is the terminating NUL, for which the cut to 255 leaves room.
    memcpy(systemLine, line.c_str(), line.size() + 1);
  }
}

// Used by turnOn and after a rollover, so that a newly started file also says which library and
// system wrote it. The result is that of the system record.
bool NTXTraceImpl::storeHeaders(unsigned long line) {
  buildVersion();
  buildSystem();
  storeSelf(line, versionText);
  return storeSelf(line, systemLine);
}

bool NTXTraceImpl::storeRecord(unsigned component, const char* file, unsigned long line, unsigned type,
                               const char* text, unsigned long length, int sequence, int depth) {
  const char* name = lastComponent(file);
  const unsigned long n = name ? strlen(name) : 0;
  // A text takes its own bytes, a NUL and 64 hex digits, hence 65 more; an empty text gets no
  // extension. With a 5-byte name and a 5-byte text, n is 5, m is 70 and the record has 36 + 5 +
  // 70 = 111 bytes.
  const unsigned long m = length ? length + 65 : 0;
  const unsigned long size = 36 + n + m;
  // A record is never split across blocks: if the rest of the buffer is too small, the older
  // records go out first. When that flush fails, the new record is dropped and false returned.
  if (s_maxBufSize - bytesBuffered < size && !flushBuffer()) return false;
  unsigned char* block = nullptr;
  unsigned char* r;
  if (size <= s_maxBufSize) {
    r = buffer + bytesBuffered;
  } else {
    // Larger than the whole buffer, so it is built in memory of its own. The test above has
    // already flushed the buffer, which keeps the records in order.
    block = static_cast<unsigned char*>(ntx_malloc(size, nullptr));
    if (!block) return false;
    r = block;
  }
  put32(r, component);
  put32(r + 4, static_cast<unsigned>(time(nullptr)));
  put32(r + 8, static_cast<unsigned>(ntx_getpid()));
  put32(r + 12, static_cast<unsigned>(sequence));
  put32(r + 16, type);
  put32(r + 20, static_cast<unsigned>(depth));
  put32(r + 24, static_cast<unsigned>(n));
  if (n) memcpy(r + 28, name, n);
  put32(r + 28 + n, static_cast<unsigned>(line));
  put32(r + 32 + n, static_cast<unsigned>(m));
  if (length) {
    unsigned char* t = r + 36 + n;
    memcpy(t, text, length);
    t[length] = 0;
    unsigned char ext[32];
    unsigned secs, ms;
    ntx_getMilliSecTime(secs, ms);
    // The extension fills exactly 32 bytes: 2 length, 4 tag, 2 version, 4 seconds, 2 milliseconds,
    // 2 text length and 16 thread id.
    put16(ext, 32);
    memcpy(ext + 2, "VELK", 4);
    put16(ext + 6, 1);
    put32(ext + 8, secs);
    put16(ext + 12, ms);
    put16(ext + 14, 16);
    char tid[17];
    snprintf(tid, sizeof tid, "%016X", static_cast<unsigned>(ntx_gettid()));
    // Copies the 16 digits without the NUL that snprintf adds.
    memcpy(ext + 16, tid, 16);
    static const char hex[] = "0123456789ABCDEF";
    char* h = reinterpret_cast<char*>(t + length + 1);
    // Two digits per byte, high half first: the length 32 becomes "0020". The thread id is already
    // text, so its digits are encoded a second time, "1" (0x31) as "31".
    for (int i = 0; i < 32; ++i) {
      h[2 * i] = hex[ext[i] >> 4];
      h[2 * i + 1] = hex[ext[i] & 0xF];
    }
  }
  if (block) {
    bool ok = flushBlock(block, size);
    ntx_free(block, nullptr);
    return ok;
  }
  bytesBuffered += size;
  // Buffering is given up when the limit is smaller than what is buffered, when the options ask
  // for it, or when an agent is attached, which thus gets each record at once.
  if (sizeLimit < bytesBuffered || (options & NTXTrace::OPTION_NOBUFFERING) || agent) return flushBuffer();
  return true;
}

bool NTXTraceImpl::flushBlock(const unsigned char* p, unsigned long n, bool buffered) {
  if (agent && n) {
    // An exception from the agent stops here; it must not leave the trace while its lock is held,
    // and the file still gets the block.
    try {
      agent->receive(NTXBuffer(n, p));
    } catch (...) {
    }
  }
  // Without a file the block counts as delivered, as when just an agent is attached.
  if (fd < 0 || n == 0) {
    if (buffered) bytesBuffered = 0;
    return true;
  }
  // Emptied before the lock, the buffered records would be lost when it fails.
  if (ntx_lockfile(fd, 0, 4, NTX_LOCK_WRITE) != 0) return false;
  // A short write counts as a failure. The buffer is emptied all the same, so a partly written
  // block is not appended a second time.
  bool ok = ::write(fd, p, n) == static_cast<ssize_t>(n);
  if (buffered) bytesBuffered = 0;
  bool rolled = false;
  // Measured after the write and still under the file lock, so the file may pass its limit by the
  // last block. A size equal to the limit does not roll over.
  const long size = ntx_filesize(fd);
  if (size > 0 && static_cast<unsigned long>(size) > sizeLimit) {
    rollover();
    rolled = true;
  }
  if (fd >= 0 && ntx_unlockfile(fd, 0, 4) != 0) {
    close(fd);
    fd = -1;
    ok = false;
  }
  // Not when the release closed the file: the header flush would then report the failed
  // release as success.
  if (rolled && sizeLimit > s_maxBufSize && fd >= 0) {
    // Runs after the release because the flush takes the file lock again. The test for a limit
    // above the buffer size keeps a tiny limit from being passed by the headers alone, which would
    // roll the file over again.
    storeHeaders(__LINE__);
    ok = flushBuffer();
  }
  return ok;
}

// Called with the file lock held, and returns with it held unless fd has become -1. With a count
// of 1, or a name too long for a suffix, no backup is made and the file is just emptied.
void NTXTraceImpl::rollover() {
  const size_t len = strlen(fileName);
  if (fileCount > 1 && len + 4 < kNameMax) {
    char from[kNameMax + 32], to[kNameMax + 32];
    snprintf(to, sizeof to, "%s.%lu", fileName, fileCount - 1);
    unlink(to);
    // Goes from the oldest backup down so that no rename overwrites one still needed. With a count
    // of 4, ".3" is deleted, ".2" becomes ".3" and ".1" becomes ".2", which frees ".1".
    for (unsigned long k = fileCount - 2; k >= 1; --k) {
      snprintf(from, sizeof from, "%s.%lu", fileName, k);
      snprintf(to, sizeof to, "%s.%lu", fileName, k + 1);
      rename(from, to);
    }
    snprintf(to, sizeof to, "%s.1", fileName);
    // The lock belongs to the old file, so the new one must be locked before flushBlock goes on
    // and releases it. Write access is enough here, as this mode never reads the file back.
    if (options & NTXTrace::OPTION_NOCOPY) {
      ntx_unlockfile(fd, 0, 4);
      close(fd);
      rename(fileName, to);
      fd = openTraceFile(fileName, O_WRONLY | O_APPEND | O_CREAT | O_TRUNC);
      if (fd >= 0 && ntx_lockfile(fd, 0, 4, NTX_LOCK_WRITE) != 0) {
        close(fd);
        fd = -1;
      }
      return;
    }
    int backup = openTraceFile(to, O_WRONLY | O_CREAT | O_TRUNC);
    if (backup >= 0) {
      unsigned char block[4096];
      off_t at = 0;
      for (;;) {
        // Reads at an explicit offset and so leaves the descriptor's position alone. It needs read
        // access, which turnOn's O_RDWR provides.
        ssize_t got = pread(fd, block, sizeof block, at);
        if (got <= 0) break;
        if (::write(backup, block, static_cast<size_t>(got)) != got) break;
        at += got;
      }
      close(backup);
    }
  }
  // Emptying the file in place keeps it the same file, so other processes that have it open for
  // appending carry on at its new start.
  if (ftruncate(fd, 0) != 0) {
    // The file keeps growing; the next flush tries again.
  }
}

NTXTrace* NTXTrace::s_defaultTracePtr = nullptr;

NTXTrace::NTXTrace() : d_enabled(false), d_componentMask(0xFFFFFFFFu), d_typeMask(0xFFFFFFFFu), d_impl(new NTXTraceImpl) {
  if (ntx_src_create(&d_impl->lock, nullptr) != 0) {
    fputs("Failed to create resource for NTXTrace, it is impossible to continue.\n", stderr);
    exit(1);
  }
  // Must be set before turnOn makes tracing possible, since write compares thread ids with it.
  d_impl->creatingThread = static_cast<unsigned>(ntx_gettid());
  turnOnEnv("NTXALL_TRACE_FILE_NOT_SUPPORTED");
}

NTXTrace::NTXTrace(const unsigned& options, const unsigned& components, const unsigned& types, const char* fileName,
                   const unsigned long& size, const unsigned long& count)
    : d_enabled(false), d_componentMask(components), d_typeMask(types), d_impl(new NTXTraceImpl) {
  d_impl->options = options;
  d_impl->sizeLimit = size;
  d_impl->fileCount = count;
  if (ntx_src_create(&d_impl->lock, nullptr) != 0) {
    // The destructor does not run for an object whose constructor throws, so the state is freed
    // here.
    delete d_impl;
    throw NTXException(NTX_SRC, __LINE__, NTX_ERR_MUTEX_CREATE_FAILED, "");
  }
  d_impl->creatingThread = static_cast<unsigned>(ntx_gettid());
  // The result is not passed on; d_enabled tells whether the trace is on. turnOn also brings the
  // count into its range.
  turnOn(options, components, types, fileName, size, count);
}

// turnOff needs both the lock and the state, so it comes first. It may still call the agent, which
// the trace does not own and which must therefore live until then or be detached.
NTXTrace::~NTXTrace() {
  turnOff();
  ntx_src_destroy(d_impl->lock, nullptr);
  delete d_impl;
}

bool NTXTrace::turnOn(const unsigned& options, const unsigned& components, const unsigned& types,
                      const char* fileName, const unsigned long& size, const unsigned long& count) {
  int fd = -1;
  char absolute[2 * NTX_PATH_MAX + 1];
  bool named = false;
  if (fileName && strlen(fileName) + 1 <= kNameMax) {
    // A name whose absolute form does not fit the name field is refused: a cut name
    // would send backups and rollovers elsewhere.
    if (ntx_fullpath(absolute, fileName) && strlen(absolute) + 1 <= kNameMax) {
      named = true;
      fd = openTraceFile(fileName, O_RDWR | O_APPEND | O_CREAT);
    }
  }
  NTXTraceImpl* s = d_impl;
  if (ntx_src_lock(s->lock, nullptr) != 0) {
    if (fd >= 0) close(fd);
    return false;
  }
  // The old file is finished before any setting changes, so its turn-off record still carries the
  // old options.
  if (d_enabled) {
    s->storeSelf(__LINE__, NTXTraceImpl::s_turnOffMsg);
    s->closeFile();
  }
  d_componentMask = components;
  d_typeMask = types;
  if (named)
    memcpy(s->fileName, absolute, strlen(absolute) + 1);  // fits: checked above
  else if (fileName)
    s->fileName[0] = '\0';
  s->fd = fd;
  s->options = options;
  s->sizeLimit = size;
  // 0 becomes 1 and 5000 becomes 1000.
  s->fileCount = count == 0 ? 1 : count > 1000 ? 1000 : count;
  s->storeSelf(__LINE__, NTXTraceImpl::s_turnOnMsg);
  d_enabled = fd >= 0 || s->agent != nullptr;
  bool stored = s->storeHeaders(__LINE__);
  if (ntx_src_unlock(s->lock, nullptr) != 0) {
    s->closeFile();
    d_enabled = false;
    return false;
  }
  // Whether tracing is on shows in d_enabled; a file that failed to open is a failure.
  return stored && d_enabled;
}

bool NTXTrace::turnOnEnv(const char* variable) {
  // Not in set-uid programs: there a caller's variable would have root create or append
  // to any file the caller names.
  const char* value = secure_getenv(variable ? variable : "NTXALL_TRACE_FILE_NOT_SUPPORTED");
  // An unset or empty variable leaves the current state as it is.
  if (!value || !*value) return false;
  return turnOnEnvWithFile(value);
}

namespace {

// YES sets, NO clears, anything else (a missing variable too) leaves the bit.
void applyFlag(unsigned& bits, const char* variable, unsigned bit) {
  const char* v = secure_getenv(variable);
  if (!v) return;
  // Holds five upper-cased characters and a NUL. Reading past the third character keeps longer
  // words apart: "yes" matches, "YESNO" does not.
  char word[6] = {0};
  for (int i = 0; i < 5 && v[i]; ++i) word[i] = static_cast<char>(v[i] >= 'a' && v[i] <= 'z' ? v[i] - 32 : v[i]);
  if (strcmp(word, "YES") == 0)
    bits |= bit;
  else if (strcmp(word, "NO") == 0)
    bits &= ~bit;
}

}  // namespace

bool NTXTrace::turnOnEnvWithFile(const char* fileName) {
  static const struct {
    const char* variable;
    unsigned bit;
  } kComponents[] = {{"NTXTRACE_COMMON", 0x1}, {"NTXTRACE_ASN", 0x2},     {"NTXTRACE_KRY", 0x4},
                     {"NTXTRACE_DB", 0x8},     {"NTXTRACE_VAL", 0x10},    {"NTXTRACE_CMS", 0x20},
                     {"NTXTRACE_SSL", 0x40},   {"NTXTRACE_QEM", 0x80},    {"NTXTRACE_DIR", 0x100},
                     {"NTXTRACE_PKCS11", 0x200}, {"NTXTRACE_CAPI", 0x800}, {"NTXTRACE_CRX", 0x1000}};
  unsigned components = 0, types = 0, options = 0;
  for (const auto& c : kComponents) applyFlag(components, c.variable, c.bit);
  // With every variable missing or NO nothing is selected, and that means all components.
  // NTXTRACE_SSL=YES alone gives 0x40. The record types below follow the same rule.
  if (components == 0) components = 0xFFFFFFFFu;
  applyFlag(types, "NTXTRACE_ENTRY", NTXTRACE_TYPE_ENTRY | NTXTRACE_TYPE_EXIT);
  applyFlag(types, "NTXTRACE_MESSAGE", NTXTRACE_TYPE_MESSAGE);
  applyFlag(types, "NTXTRACE_EXCEPTION", NTXTRACE_TYPE_EXCEPTION);
  applyFlag(types, "NTXTRACE_KRYALGORITHM", NTXTRACE_TYPE_KRYALGORITHM);
  applyFlag(types, "NTXTRACE_VALCHAIN", NTXTRACE_TYPE_VALCHAIN);
  if (types == 0) types = 0xFFFFFFFFu;
  applyFlag(options, "NTXTRACE_NOBUFFERING", OPTION_NOBUFFERING);
  applyFlag(options, "NTXTRACE_NOCOPY", OPTION_NOCOPY);
  // Unless the environment says otherwise, there is the live file and one backup.
  unsigned long size = defaultFileSize, count = 2;
  const char* v = secure_getenv("NTX_TRACE_FILE_SIZE");
  if (v && *v) size = static_cast<unsigned long>(atol(v));
  v = secure_getenv("NTX_TRACE_FILE_NUMBER");
  // Text without a leading number gives 0, which turnOn raises to 1.
  if (v && *v) count = static_cast<unsigned long>(atol(v));
  return turnOn(options, components, types, fileName, size, count);
}

// Clears the masks and settings but leaves the agent attached, so a later turnOn counts it again.
// If the lock cannot be taken, nothing changes.
bool NTXTrace::turnOff() {
  NTXTraceImpl* s = d_impl;
  if (ntx_src_lock(s->lock, nullptr) != 0) return false;
  if (d_enabled) {
    s->storeSelf(__LINE__, NTXTraceImpl::s_turnOffMsg);
    s->closeFile();
  }
  d_enabled = false;
  d_componentMask = 0;
  d_typeMask = 0;
  s->fileName[0] = '\0';
  s->options = 0;
  s->sizeLimit = 0;
  s->fileCount = 0;
  return ntx_src_unlock(s->lock, nullptr) == 0;
}

void NTXTrace::setAgent(NTXAgent* agent) {
  // Under the lock: a flush running on another thread may still call the old agent, and a
  // caller deleting it once this returns would have it called after it was freed.
  int locked = ntx_src_lock(d_impl->lock, nullptr);
  d_impl->agent = agent;
  // Detaching does not clear the flag here; the next write works it out anew. After turnOff the
  // masks are 0, so isTracing stays false until setFilter or turnOn sets them.
  if (agent) d_enabled = true;
  if (locked == 0) ntx_src_unlock(d_impl->lock, nullptr);
}

// Takes effect through isTracing, as write itself does not look at the masks. A failed unlock puts
// the old pair back.
bool NTXTrace::setFilter(const unsigned& components, const unsigned& types) {
  if (ntx_src_lock(d_impl->lock, nullptr) != 0) return false;
  const unsigned oldC = d_componentMask, oldT = d_typeMask;
  d_componentMask = components;
  d_typeMask = types;
  if (ntx_src_unlock(d_impl->lock, nullptr) != 0) {
    d_componentMask = oldC;
    d_typeMask = oldT;
    return false;
  }
  return true;
}

// Returns the limit in force afterwards, or 0 when the lock cannot be taken. A file already over
// the new limit rolls over at the next flush that writes to it.
unsigned long NTXTrace::setFileSize(const unsigned long& size) {
  if (ntx_src_lock(d_impl->lock, nullptr) != 0) return 0;
  const unsigned long old = d_impl->sizeLimit;
  d_impl->sizeLimit = size;
  if (ntx_src_unlock(d_impl->lock, nullptr) != 0) {
    d_impl->sizeLimit = old;
    return old;
  }
  return size;
}

// Returns its result in the manner of setFileSize. Lowering the count does not delete backups with
// higher numbers: going from 5 to 3 leaves ".3" and ".4" in place.
unsigned long NTXTrace::setFileCount(const unsigned long& count) {
  if (ntx_src_lock(d_impl->lock, nullptr) != 0) return 0;
  const unsigned long old = d_impl->fileCount;
  d_impl->fileCount = count;
  if (ntx_src_unlock(d_impl->lock, nullptr) != 0) {
    d_impl->fileCount = old;
    return old;
  }
  return count;
}

// 0 means either that no option is set or that the lock failed.
unsigned NTXTrace::getOptions() {
  if (ntx_src_lock(d_impl->lock, nullptr) != 0) return 0;
  const unsigned v = d_impl->options;
  return ntx_src_unlock(d_impl->lock, nullptr) == 0 ? v : 0;
}

unsigned long NTXTrace::getFileSize() {
  if (ntx_src_lock(d_impl->lock, nullptr) != 0) return 0;
  const unsigned long v = d_impl->sizeLimit;
  return ntx_src_unlock(d_impl->lock, nullptr) == 0 ? v : 0;
}

unsigned long NTXTrace::getFileCount() {
  if (ntx_src_lock(d_impl->lock, nullptr) != 0) return 0;
  const unsigned long v = d_impl->fileCount;
  return ntx_src_unlock(d_impl->lock, nullptr) == 0 ? v : 0;
}

// Empty after turnOff as well as when locking or unlocking fails.
NTXString NTXTrace::getFileName() {
  if (ntx_src_lock(d_impl->lock, nullptr) != 0) return NTXString();
  NTXString v(d_impl->fileName);
  return ntx_src_unlock(d_impl->lock, nullptr) == 0 ? v : NTXString();
}

bool NTXTrace::write(const unsigned& component, const char* file, unsigned long line, unsigned type,
                     const char* text, unsigned long length) {
  NTXTraceImpl* s = d_impl;
  if (ntx_src_lock(s->lock, nullptr) != 0) return false;
  // Tested again under the lock, because another thread may have turned the trace off since the
  // caller's isTracing.
  if (!d_enabled) {
    ntx_src_unlock(s->lock, nullptr);
    return false;
  }
  const unsigned tid = static_cast<unsigned>(ntx_gettid());
  auto it = s->threads.find(tid);
  if (it == s->threads.end())
    it = s->threads.emplace(tid, NTXTraceThread{nextID(), static_cast<unsigned>(ntx_getpid()), tid, 0}).first;
  NTXTraceThread& t = it->second;
  // An entry raises the depth before the record and an exit lowers it after, so both records of a
  // function show the same depth: 1 and 1 for an outer function, 2 and 2 for one it calls.
  if (type & NTXTRACE_TYPE_ENTRY) ++t.depth;
  const int depth = t.depth;
  if ((type & NTXTRACE_TYPE_EXIT) && t.depth != 0) --t.depth;
  // Copied out first, as t refers to the map entry that the next line may erase. A thread whose
  // entry was erased gets a new sequence number at its next record.
  const int sequence = t.sequence;
  if (t.depth == 0 && tid != s->creatingThread) s->threads.erase(it);
  bool ok = s->storeRecord(component, file, line, type, text, length, sequence, depth);
  // The flush may have closed the file, for example when its lock could not be released, so the
  // flag is worked out again.
  d_enabled = s->fd >= 0 || s->agent != nullptr;
  if (ntx_src_unlock(s->lock, nullptr) != 0) {
    s->closeFile();
    d_enabled = false;
    return false;
  }
  return ok;
}

bool NTXTrace::write(const char* file, unsigned long line, const unsigned& component, const unsigned& type,
                     std::ostrstream& text) {
  bool ok = false;
  const long n = text.pcount();
  // pcount gives the length because the stream's text need not end in a NUL. str() freezes the
  // stream's memory, and without the unfreeze below the stream would not free it.
  if (isTracing(component, type) && n > 0) ok = write(component, file, line, type, text.str(), n);
  text.freeze(false);
  return ok;
}

namespace {
// Before the default trace exists, both sink functions simply answer false.
bool sinkIsTracing(unsigned component, unsigned type) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  return t && t->isTracing(component, type);
}
bool sinkWrite(unsigned component, const char* file, unsigned long line, unsigned type, const char* text,
               unsigned long length) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  return t && t->write(component, file, line, type, text, length);
}
const NTXDiagSink kDefaultSink = {&sinkIsTracing, &sinkWrite};
}  // namespace

const NTXDiagSink* NTXTrace::defaultSink() { return &kDefaultSink; }

// Builds text of the form name(error), in file[line], followed by the message if there is one. The
// exception's own place is in that text, so the record's file and line fields stay empty.
void NTXException::trace(const unsigned& component, NTXTrace& trace) const {
  if (!trace.isTracing(component, NTXTRACE_TYPE_EXCEPTION)) return;
  NTXString text = getInstanceName();
  text += "(";
  text += NTXUtility::getErrorString(getError());
  text += "), in ";
  text += getFile();
  text += "[";
  text += NTXUtility::numToString(getLine());
  text += "]";
  if (!getMessage().empty()) {
    text += ":  ";
    text += getMessage();
  }
  trace.write(component, nullptr, 0, NTXTRACE_TYPE_EXCEPTION, text.data(), text.length());
}
