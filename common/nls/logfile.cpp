// Log files: opening, the wrapping header, conversions between the wrapping and the
// pruned form, and pruning by retention days.
#include "common/nls/logfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/thrd/mutex.h"
#include "common/unx/psfile.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

// The process-wide logs. InitializeLogFile stores the limits first; openLog then creates the file
// if needed and hands it to utWrapFile, which compares the header on disk with maxSize and keeps,
// rebuilds, converts or prunes the log before leaving the stream open. In a wrapping log,
// utCheckWrap positions the stream for a message and utSetNextWrite records the end after it. The
// DLogFile methods here take no lock themselves; auditLogFile adds lock and unlock for that.
DLogFile errorLogFile;
DLogFile schedLogFile;
DAuditLogFile auditLogFile;

namespace {

constexpr unsigned kMsgLinkRemoved = 1190;
constexpr unsigned kMsgLinkKept = 1191;
constexpr unsigned kMsgLinkRefused = 1192;
constexpr unsigned kMsgCannotOpen = 1398;
constexpr unsigned kMsgCannotWrite = 1521;
constexpr unsigned kMsgToWrapping = 1528;
constexpr unsigned kMsgToPruned = 1529;
constexpr unsigned kMsgLinesCopied = 1530;
constexpr unsigned kMsgCannotSave = 2036;
constexpr unsigned kMsgAuditFailed = 2046;
constexpr unsigned kMsgEndMarker = 11143;
constexpr unsigned kMsgContMarker = 11144;
constexpr unsigned kProgressLines = 25000;
constexpr size_t kConvLine = 4096;   // line buffer of conversions
constexpr size_t kPruneLine = 512;   // line buffer of pruning
constexpr size_t kPathRoom = LOG_NAME_MAX + 32;
constexpr int kEventError = 7;

// Both texts are cut to LOG_MARKER_MAX bytes and held without a line end. Their lengths enter the
// wrap and shrink arithmetic, so they are loaded once and then stay the same for the life of the
// process.
char gEndMarker[LOG_MARKER_MAX + 1];
char gContMarker[LOG_MARKER_MAX + 1];
bool gMarkersLoaded = false;

// Copies a catalogue text into out and frees the original. Trailing line ends are cut because the
// writers of a marker add one "\n" of their own and the room calculations count exactly that one.
void loadMarker(unsigned num, char* out, const char* fallback) {
  char* text = nullptr;
  nlsprintf(&text, num);
  // A message that is absent or empty gives way to the built-in text, so a marker line is still
  // written and still has inner characters to compare.
  const char* src = text && *text ? text : fallback;
  size_t n = std::strlen(src);
  while (n > 0 && (src[n - 1] == '\n' || src[n - 1] == '\r')) --n;
  if (n > LOG_MARKER_MAX) n = LOG_MARKER_MAX;
  std::memcpy(out, src, n);
  out[n] = '\0';
  if (text) zorFree(text, trSrcFile, __LINE__);
}

void loadMarkers() {
  if (gMarkersLoaded) return;
  loadMarker(kMsgEndMarker, gEndMarker, "<<<<<<< END OF DATA >>>>>>>");
  loadMarker(kMsgContMarker, gContMarker, "<<<<<<< CONTINUED >>>>>>>");
  gMarkersLoaded = true;
}

// Length without the line end; calculations that need the whole marker line add 1.
long contLen() { return static_cast<long>(std::strlen(utContinuedMarker())); }
long endLen() { return static_cast<long>(std::strlen(utEndMarker())); }

// A catalogue message on the output (and, by its severity, in the error log); also
// in the system log when asked.
void showMsg(bool toSyslog, unsigned num, ...) {
  va_list ap;
  va_start(ap, num);
  va_list cp;
  // nlvfprintf uses up ap, so the copy for the system log has to be taken before that call.
  va_copy(cp, ap);
  nlvfprintf(num, ap);
  if (toSyslog) {
    char* text = nullptr;
    nlvsprintf(&text, num, cp);
    if (text) {
      psLogMsg(kEventError, text, 1);
      zorFree(text, trSrcFile, __LINE__);
    }
  }
  va_end(cp);
  va_end(ap);
}

// For messages whose inserts are a name, an error number and its text, in that order. The number
// is passed in rather than read from errno, which later calls may have changed.
void showErr(bool toSyslog, unsigned num, const char* name, int err) {
  showMsg(toSyslog, num, name, err, std::strerror(err));
}

// Directory part of name with its trailing "/", or "" when name has none.
void dirOf(const char* name, char* out, size_t room) {
  const char* slash = std::strrchr(name, '/');
  size_t n = slash ? static_cast<size_t>(slash - name) + 1 : 0;
  if (n >= room) n = room - 1;
  std::memcpy(out, name, n);
  out[n] = '\0';
}

// Opens with stdio mode letters but fails on a symbolic link in the last path component. openLog
// looks for a link in a separate earlier step; O_NOFOLLOW also covers a link that appears between
// that step and the open. Modes with "a" and "w" create the file, those with "r" need it to exist.
// Returns null with errno set.
FILE* openNoFollow(const char* name, const char* mode) {
  int flags = O_NOFOLLOW | O_CLOEXEC;
  if (mode[0] == 'a') flags |= O_WRONLY | O_APPEND | O_CREAT;
  else if (mode[0] == 'w') flags |= O_RDWR | O_CREAT | O_TRUNC;
  else if (std::strchr(mode, '+')) flags |= O_RDWR;
  else flags |= O_RDONLY;
  int fd = ::open(name, flags, 0666);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, mode);
  if (!f) {
    // close may overwrite errno, and the callers report the reason fdopen failed.
    int err = errno;
    ::close(fd);
    errno = err;
  }
  return f;
}

// Default for utLogReplaceFile; returns 0 or an errno value. The temporary file was made by
// mkstemps with access for its owner only, so the mode of the log is copied to it first; otherwise
// other users who could read the log would lose access after a rebuild or a prune.
int renameReplace(const char* work, const char* log) {
  struct stat st;
  if (::stat(log, &st) == 0) ::chmod(work, st.st_mode & 07777);
  return ::rename(work, log) == 0 ? 0 : errno;
}

// One line of at most room - 1 bytes; false at the end or on a read error.
bool getLine(FILE* f, char* buf, size_t room) { return std::fgets(buf, static_cast<int>(room), f) != nullptr; }

// The marker is known by its inner characters (the first and the last are not compared);
// a marker of two characters or fewer has none and is compared whole.
bool startsWithMarker(const char* line) {
  const char* marker = utContinuedMarker();
  size_t n = std::strlen(marker);
  if (n <= 2) return n > 0 && std::strncmp(line, marker, n) == 0;
  // With the built-in marker of 25 characters this compares the 23 inner ones. The test for an
  // empty line keeps line + 1 within the string.
  return line[0] != '\0' && std::strncmp(line + 1, marker + 1, n - 2) == 0;
}

// A line is dated when its first 10 bytes parse as a date. Lines that fail this, such as the
// further lines of a long message, are handled together with the dated line before them.
bool isDated(const char* line) {
  if (std::strlen(line) < 10) return false;
  char head[11];
  std::memcpy(head, line, 10);
  head[10] = '\0';
  nfDate d{};
  return dateParse(head, &d) == 0;
}

// Builds the header's time stamp once from the compile date and time and keeps it. The trip
// through timegm and gmtime_r fills in the weekday, which __DATE__ does not hold.
const char* buildStamp() {
  static char stamp[32];
  if (!stamp[0]) {
    struct tm tm{};
    char mon[4] = {};
    int day = 1, year = 1970, h = 0, m = 0, s = 0;
    std::sscanf(__DATE__, "%3s %d %d", mon, &day, &year);
    std::sscanf(__TIME__, "%d:%d:%d", &h, &m, &s);
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* at = std::strstr(months, mon);
    // Each name takes three letters, so "Mar" is found at offset 6 and gives month 2, counted from
    // 0 as struct tm wants.
    tm.tm_mon = at ? static_cast<int>(at - months) / 3 : 0;
    tm.tm_mday = day;
    tm.tm_year = year - 1900;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    time_t t = ::timegm(&tm);
    struct tm out{};
    ::gmtime_r(&t, &out);
    std::strftime(stamp, sizeof stamp, " %a %b %d %H:%M:%S %Y", &out);
  }
  return stamp;
}

// Line copier shared by the conversions: counts lines and shows the progress.
struct Copier {
  FILE* out;
  const char* outName;
  unsigned long lines = 0;
  int err = 0;
  bool put(const char* line) {
    if (std::fputs(line, out) < 0) {
      // A failed write need not set errno; EIO makes sure that err is never 0 after a failure.
      err = errno ? errno : EIO;
      return false;
    }
    if (++lines % kProgressLines == 0) nlprintf(kMsgLinesCopied, lines);
    return true;
  }
};

}  // namespace

// The step that puts a finished work file in place of the log can be exchanged here. A substitute
// must return 0 or an errno value, since the result is passed to strerror and, when pruning,
// stored in lastError.
int (*utLogReplaceFile)(const char* work, const char* log) = renameReplace;

const char* utContinuedMarker() {
  loadMarkers();
  return gContMarker;
}

const char* utEndMarker() {
  loadMarkers();
  return gEndMarker;
}

const char* utLogBuildStamp() { return buildStamp(); }

// ---- DLogFile --------------------------------------------------------------

DLogFile::DLogFile()
    : fileName{}, headerLineLen(0), lastMsgTime{}, maxSize(0), loggingOn(0), wrapping(0), nextWrite(0),
      savedName{}, retention(0), pruneMode(0), lastError(0), stream(nullptr), pruneFailed(0), extra(0),
      unicode(0), lastPruned(0) {}

DLogFile::~DLogFile() {}

// To be called before the log is opened: stream is set to null without being closed, so an open
// one would be lost. fileName and the results of the last pruning are left as they are.
void DLogFile::InitializeLogFile(unsigned max, const char* saved, unsigned days, char mode, unsigned ext,
                                 int uni) {
  maxSize = max;
  std::snprintf(savedName, sizeof savedName, "%s", saved ? saved : "");
  retention = days;
  pruneMode = mode;
  extra = ext;
  unicode = uni;
  loggingOn = 0;
  wrapping = 0;
  lastError = 0;
  stream = nullptr;
}

// Keeps child programs started with exec from inheriting the log. A failure is only traced, and
// logging goes on.
void DLogFile::SetCloseOnExec(FILE* f) {
  int fd = f ? ::fileno(f) : -1;
  if (fd < 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "psSetCloseOnExec():fileno() failed\n");
    return;
  }
  int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0)
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "psSetCloseOnExec(): fcntl(FD_CLOEXEC) failed, errno(%d), reason(%s)\n",
             errno, std::strerror(errno));
}

// Makes the work file in the directory of name, because a rename works only within one file
// system. path must have room for kPathRoom bytes and receives the final name. On failure null is
// returned, with the reason in both lastError and errno.
FILE* DLogFile::openTemp(const char* name, char* path) {
  char dir[kPathRoom];
  dirOf(name, dir, sizeof dir);
  // Six random characters, the file made exclusively: a predictable name in a log folder
  // others may write would let them plant a link and have the client overwrite its target.
  int len = std::snprintf(path, kPathRoom, "%szorprune%luXXXXXX.log", dir, static_cast<unsigned long>(::getpid()));
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "openTemp: tmp file is %s\n", path);
  if (len < 0 || static_cast<size_t>(len) >= kPathRoom) {
    lastError = ENAMETOOLONG;
    errno = ENAMETOOLONG;
    return nullptr;
  }
  // The 4 is the length of the ".log" suffix, which mkstemps must skip to find the six X
  // characters.
  int fd = ::mkstemps(path, 4);
  FILE* f = fd >= 0 ? ::fdopen(fd, "w+") : nullptr;
  if (!f) {
    int err = errno;
    if (fd >= 0) {
      ::close(fd);
      ::unlink(path);
    }
    lastError = err;
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Couldn't open temp file <%s>.\nerrno = %d, %s\n", path, err,
             std::strerror(err));
    errno = err;
    return nullptr;
  }
  SetCloseOnExec(f);
  std::setvbuf(f, nullptr, _IONBF, 0);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Temporary error file <%s> opened.\n", path);
  return f;
}

// Fixed-width fields let the numbers be rewritten in place. "LOGHEADERREC " takes 13 bytes and the
// offset 12, so the size field starts at byte 25 whatever the offset is; 5120, for example, is
// followed by eight blanks. The text ends in two line ends, so an empty line follows the header
// line.
int DLogFile::writeHeader(FILE* f, unsigned long offset) {
  if (std::fseek(f, 0, SEEK_SET) != 0) return -1;
  if (std::fprintf(f, "LOGHEADERREC %-12lu", offset) < 0) return -1;
  if (std::fprintf(f, "%-10u Korvault 7.1.1.0              %s\n\n", maxSize, buildStamp()) < 0) return -1;
  return std::fflush(f) == 0 ? 0 : -1;
}

// Takes the current stream position as the end of data, stores it in the header and writes the end
// marker there. The stored offset points at the marker and not behind it, so the next message
// overwrites the marker. Needs a stream opened for update: in append mode the header write would
// land at the end of the file.
void DLogFile::utSetNextWrite() {
  if (!wrapping || !stream) return;
  long o = std::ftell(stream);
  if (o < 0) return;
  nextWrite = static_cast<unsigned long long>(o);
  std::fseek(stream, 0, SEEK_SET);
  std::fprintf(stream, "LOGHEADERREC %-12lu", static_cast<unsigned long>(o));
  std::fflush(stream);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "utSetNextWrite(): nextWrite for END OF DATA is %d .\n",
           static_cast<int>(o));
  // Moving from the header back to the data needs this seek, as the header write left the position
  // near the top of the file.
  std::fseek(stream, o, SEEK_SET);
  std::fprintf(stream, "%s\n", utEndMarker());
  std::fflush(stream);
}

// Places the stream where a message of n bytes goes, wrapping to the top when it would not fit.
// The caller writes the message there, and utSetNextWrite then records the new end.
void DLogFile::utCheckWrap(unsigned n) {
  if (!wrapping || !stream) return;
  unsigned long o = 0;
  std::fseek(stream, 0, SEEK_SET);
  if (std::fscanf(stream, "LOGHEADERREC %lu", &o) != 1)
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "utCheckWrap: invalid header or read error (ignored)\n");
  // Counts the message plus the end marker line behind it, and keeps a continued marker line free
  // before maxSize. With markers of 27 and 25 characters and a maxSize of 1048576, the room is
  // 1048550. At offset 1048400 a message of 100 bytes needs 1048528 and stays; one of 150 needs
  // 1048578 and wraps.
  long long need = static_cast<long long>(o) + n + 1 + endLen();
  long long room = static_cast<long long>(maxSize) - contLen() - 1;
  if (need > room) {
    std::fseek(stream, static_cast<long>(o), SEEK_SET);
    std::fprintf(stream, "%s\n", utContinuedMarker());
    long pos = std::ftell(stream);
    // Fills the rest so that a wrapped file is exactly maxSize bytes long; utWrapFile takes a
    // smaller file as one that has not wrapped. Continuing the example, the marker line ends at
    // 1048426 and k is 150: the width of 149 gives 148 blanks and "*", and the line end makes 150.
    long k = static_cast<long>(maxSize) - pos;
    if (k == 1) std::fputc('\n', stream);
    else if (k > 1) std::fprintf(stream, "%*s\n", static_cast<int>(k - 1), "*");
    std::fflush(stream);
    // The first pass ended at the bottom; the next starts right after the header line, whose
    // length is found by reading it.
    std::fseek(stream, 0, SEEK_SET);
    char line[kConvLine];
    if (!getLine(stream, line, sizeof line))
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "utCheckWrap: invalid header or read error (ignored)\n");
    long after = std::ftell(stream);
    o = after > 0 ? static_cast<unsigned long>(after) : 0;
  }
  std::fseek(stream, static_cast<long>(o), SEEK_SET);
}

FILE* DLogFile::utOpenOutputFile(const char* name) { return openLog(name, true); }

// Converts the name by the current locale and opens the log without reports to the system log.
FILE* DLogFile::utOpenOutputFile(const wchar_t* name) {
  if (!name) return nullptr;
  char local[LOG_NAME_MAX * 4 + 1];
  std::mbstate_t st{};
  const wchar_t* src = name;
  size_t n = std::wcsrtombs(local, &src, sizeof local - 1, &st);
  // wcsrtombs sets src to null only once it has converted the terminating null, so a name that did
  // not fit is refused here instead of being opened in a shortened form.
  if (n == static_cast<size_t>(-1) || src != nullptr) return nullptr;
  local[n] = '\0';
  return openLog(local, false);
}

// Returns the open stream, or null. A stream already open is closed before the new name is
// checked, so a failed reopen leaves no log open and loggingOn at 0.
FILE* DLogFile::openLog(const char* name, bool toSyslog) {
  // Kept for utWrapFile and the methods it calls, which report their errors through toSyslog_.
  toSyslog_ = toSyslog;
  loadMarkers();
  if (stream) {  // reopening: the old stream goes first
    std::fclose(stream);
    stream = nullptr;
    loggingOn = 0;
  }
  if (!name || !*name || std::strlen(name) > LOG_NAME_MAX) return nullptr;
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Opening log file '%s'\n", name);
  std::snprintf(fileName, sizeof fileName, "%s", name);

  char target[PS_PATH_BUF + 1] = {};
  // Any result other than RC_NOT_FOUND counts as a link. The open fails with EBADF even when the
  // link could be removed; a later attempt then finds no link and can create a plain file.
  if (psIsFileSymLink(name, target) != RC_NOT_FOUND) {
    if (psDeleteSymLink(name) == 0) {
      showMsg(toSyslog, kMsgLinkRefused, name);
      showMsg(toSyslog, kMsgLinkRemoved, name, target);
    } else {
      nlprintf(kMsgLinkRefused, name);
      nlprintf(kMsgLinkKept, name);
      if (toSyslog) {
        char* text = nullptr;
        nlsprintf(&text, kMsgLinkRefused, name);
        if (text) psLogMsg(kEventError, text, 1), zorFree(text, trSrcFile, __LINE__);
        text = nullptr;
        nlsprintf(&text, kMsgLinkRemoved, name, target);
        if (text) psLogMsg(kEventError, text, 1), zorFree(text, trSrcFile, __LINE__);
      }
    }
    lastError = EBADF;
    return nullptr;
  }

  // Directories are built only for a missing file whose name has a path. For "logs/a/x.log", dir
  // becomes "logs/a". A new file directly under "/" leaves dir empty and is refused with EACCES.
  int newFile = psFileExists(name) ? 0 : 1;
  if (newFile && std::strchr(name, '/')) {
    char dir[kPathRoom];
    dirOf(name, dir, sizeof dir);
    size_t dl = std::strlen(dir);
    if (dl > 0) dir[dl - 1] = '\0';  // without the last "/"
    int rc = dir[0] ? utBuildPath(dir) : -1;
    if (!dir[0] || (rc != 0 && errno != EEXIST)) {
      lastError = EACCES;
      showErr(toSyslog, kMsgCannotOpen, name, EACCES);
      return nullptr;
    }
  }
  // Append mode creates a missing file and proves that the log can be written without touching
  // what it holds. The stream is closed again, as utWrapFile opens the log in the mode its form
  // needs.
  FILE* f = openNoFollow(name, unicode ? "ab" : "a");
  if (!f) {
    lastError = errno;
    showErr(toSyslog, kMsgCannotOpen, name, lastError);
    return nullptr;
  }
  // The UTF-16 little-endian byte order mark goes only into a file just created; utWrapFile steps
  // over it before looking for a header.
  if (unicode && newFile) std::fwrite("\xFF\xFE", 1, 2, f);
  if (std::fclose(f) != 0) {
    lastError = errno;
    showErr(toSyslog, kMsgCannotWrite, name, lastError);
    return nullptr;
  }
  if (utWrapFile(name, newFile) != 0) return nullptr;
  // Without a buffer each write reaches the system at once, so messages are not lost in the
  // process if it ends abruptly.
  std::setvbuf(stream, nullptr, _IONBF, 0);
  loggingOn = 1;
  return stream;
}

// Keeps the lines of in from start (the rest of its line dropped when asked) up to
// stopAt or, with untilMarker, up to the continued marker; then, with thenFromTop,
// the lines after the header line up to stopAt.  The result, under a fresh
// header, replaces the log.
int DLogFile::rebuild(const char* name, FILE* in, long start, bool dropPartial, unsigned long stopAt,
                      bool untilMarker, bool thenFromTop) {
  char work[kPathRoom];
  FILE* out = openTemp(name, work);
  if (!out) {
    showErr(toSyslog_, kMsgCannotOpen, work, lastError);
    std::fclose(in);
    return -1;
  }
  // From here on in belongs to this method, which closes it on success and on failure.
  Copier copy{out, work};
  bool ok = writeHeader(out, 0) == 0;
  if (!ok) copy.err = errno ? errno : EIO;
  // headerLineLen is one more than the length of the header line, so this is the offset of the
  // first byte after it. A start inside the header is moved there, and since that is the beginning
  // of a line, nothing is dropped.
  long headerEnd = headerLineLen > 0 ? headerLineLen - 1 : 0;
  if (start < headerEnd) {
    start = headerEnd;
    dropPartial = false;
  }
  char line[kConvLine];
  if (ok && std::fseek(in, start, SEEK_SET) == 0) {
    // start was computed in bytes and usually falls inside a line; the rest of that line goes, so
    // that the new log begins with a whole one.
    if (dropPartial) getLine(in, line, sizeof line);
    while (ok) {
      long pos = std::ftell(in);
      if (!untilMarker && pos >= static_cast<long>(stopAt)) break;
      if (!getLine(in, line, sizeof line)) break;
      if (untilMarker && startsWithMarker(line)) break;
      ok = copy.put(line);
    }
  }
  // The older pass has been copied by now; the newest pass follows it, which puts the entries back
  // in order of time.
  if (ok && thenFromTop && std::fseek(in, 0, SEEK_SET) == 0 && getLine(in, line, sizeof line)) {
    while (ok && std::ftell(in) < static_cast<long>(stopAt) && getLine(in, line, sizeof line))
      ok = copy.put(line);
  }
  std::fclose(in);
  if (ok && std::fflush(out) != 0) ok = false, copy.err = errno;
  if (!ok) {
    lastError = copy.err;
    showErr(toSyslog_, kMsgCannotWrite, work, copy.err);
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "error writing to temp pruning file.\nerrno = %d, %s\n", copy.err,
             std::strerror(copy.err));
    std::fclose(out);
    ::unlink(work);
    return -1;
  }
  // Closed before the replace, so that what takes the log's place is complete.
  std::fclose(out);
  // A failed replace leaves the log as it was, and the log goes on from there.
  if (int err = utLogReplaceFile(work, name); err != 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Couldn't copy from temp file back to <%s>. errno = %d, %s\n", name,
             err, std::strerror(err));
    ::unlink(work);
  }
  FILE* f = openNoFollow(name, "r+");
  if (!f || std::fseek(f, 0, SEEK_END) != 0) {
    lastError = errno;
    showErr(toSyslog_, kMsgCannotOpen, name, lastError);
    if (f) std::fclose(f);
    return -1;
  }
  // The new header was written with offset 0. With the stream at the end of the file,
  // utSetNextWrite puts in the real offset and adds the end marker.
  stream = f;
  utSetNextWrite();
  SetCloseOnExec(f);
  return 0;
}

// Unrolls a wrapping log into order of time, then prunes it and opens it for appending. offset is
// the end of data from the header. Takes over in and closes it on every path.
int DLogFile::convertToPlain(const char* name, FILE* in, unsigned long offset, int newFile) {
  if (!newFile) nlprintf(kMsgToPruned, name);
  char work[kPathRoom];
  FILE* out = openTemp(name, work);
  if (!out) {
    showErr(toSyslog_, kMsgCannotOpen, work, lastError);
    std::fclose(in);
    return -1;
  }
  Copier copy{out, work};
  bool ok = true;
  char line[kConvLine];
  // The older pass: from the first dated line after the end-of-data marker up to
  // the continued marker.
  if (std::fseek(in, static_cast<long>(offset), SEEK_SET) == 0) {
    // The end marker stands at offset, and behind it may lie the tail of an older entry that was
    // partly overwritten. Both are skipped until a dated line; after that, undated lines are kept
    // as parts of their entries.
    bool dated = false;
    while (ok && getLine(in, line, sizeof line)) {
      if (!dated) {
        if (!isDated(line)) continue;
        dated = true;
      }
      if (startsWithMarker(line)) break;
      ok = copy.put(line);
    }
  }
  // The newest pass: after the header line up to the end-of-data marker.
  if (ok && std::fseek(in, 0, SEEK_SET) == 0 && getLine(in, line, sizeof line)) {
    while (ok && std::ftell(in) < static_cast<long>(offset) && getLine(in, line, sizeof line))
      ok = copy.put(line);
  }
  std::fclose(in);
  if (ok && std::fflush(out) != 0) ok = false, copy.err = errno;
  std::fclose(out);
  if (!ok) {
    lastError = copy.err;
    showErr(toSyslog_, kMsgCannotWrite, work, copy.err);
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "error writing to temp pruning file.\nerrno = %d, %s\n", copy.err,
             std::strerror(copy.err));
    ::unlink(work);
    return -1;
  }
  // A failed replace leaves the log as it was, and the log goes on from there.
  if (int err = utLogReplaceFile(work, name); err != 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Couldn't copy from temp file back to <%s>. errno = %d, %s\n", name,
             err, std::strerror(err));
    ::unlink(work);
  }
  FILE* none = nullptr;
  // There is no open stream to hand over, so a null one is passed. Lines removed by retention are
  // saved only when pruneMode is 'S'.
  if (utPruneFile(name, pruneMode == 'S' ? savedName : nullptr, none, retention) != 0) return -1;
  FILE* f = openNoFollow(name, unicode ? "ab" : "a");
  if (!f) {
    lastError = errno;
    showErr(toSyslog_, kMsgCannotOpen, name, lastError);
    return -1;
  }
  std::setvbuf(f, nullptr, _IONBF, 0);
  SetCloseOnExec(f);
  stream = f;
  return 0;
}

// Appends the old contents to the saved file and starts the log afresh as a wrapping one. If
// saving fails, it returns before the log is truncated. Takes over in and closes it on every path.
int DLogFile::saveAndRecreate(const char* name, FILE* in, const char* firstLine, int newFile) {
  // Without a configured name there is no file to open: the log's directory itself
  // would be opened, and every conversion would fail.
  if (savedName[0]) {
    char saved[kPathRoom];
    // A saved name with a "/" is used as it stands; a bare one is placed beside the log.
    // utPruneFile differs: it drops any directory and always uses that of the log.
    if (std::strchr(savedName, '/')) {
      std::snprintf(saved, sizeof saved, "%s", savedName);
    } else {
      char dir[kPathRoom];
      dirOf(name, dir, sizeof dir);
      int len = std::snprintf(saved, sizeof saved, "%s%s", dir, savedName);
      if (len < 0 || static_cast<size_t>(len) >= sizeof saved) {
        lastError = ENAMETOOLONG;
        showErr(toSyslog_, kMsgCannotOpen, savedName, lastError);
        std::fclose(in);
        return -1;
      }
    }
    FILE* out = openNoFollow(saved, unicode ? "ab" : "a");
    if (!out) {
      lastError = errno;
      showErr(toSyslog_, kMsgCannotOpen, saved, lastError);
      std::fclose(in);
      return -1;
    }
    if (!newFile) nlprintf(kMsgToWrapping, name);
    Copier copy{out, saved};
    // utWrapFile has already read the first line from in, so it is written first and the loop goes
    // on behind it. It is empty for a new, empty file.
    bool ok = !*firstLine || copy.put(firstLine);
    char line[kConvLine];
    while (ok && getLine(in, line, sizeof line)) ok = copy.put(line);
    if (std::fclose(out) != 0 && ok) ok = false, copy.err = errno;
    if (!ok) {
      lastError = copy.err;
      showErr(toSyslog_, kMsgCannotWrite, saved, copy.err);
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "error writing to saved pruning recs file.\nerrno = %d, %s\n",
               copy.err, std::strerror(copy.err));
      std::fclose(in);
      return -1;
    }
  }
  std::fclose(in);
  // This truncates the log, so the saved file has to be complete and closed by now. With no saved
  // name the old entries end here.
  FILE* f = openNoFollow(name, unicode ? "wb+" : "w+");
  if (!f) {
    lastError = errno;
    showErr(toSyslog_, kMsgCannotOpen, name, lastError);
    return -1;
  }
  if (writeHeader(f, 0) != 0) {
    lastError = errno ? errno : EIO;
    showErr(toSyslog_, kMsgCannotWrite, name, lastError);
    std::fclose(f);
    return -1;
  }
  stream = f;
  utSetNextWrite();
  SetCloseOnExec(f);
  return 0;
}

// Brings the log on disk into the form asked for by maxSize, where 0 means pruned and any other
// value wrapping. Returns 0 with stream open, or -1 with stream null and the reason in lastError.
int DLogFile::utWrapFile(const char* name, int newFile) {
  stream = nullptr;
  FILE* in = openNoFollow(name, "r");
  if (!in) {
    lastError = errno;
    showErr(toSyslog_, kMsgCannotOpen, name, lastError);
    return -1;
  }
  char first[kConvLine];
  if (!getLine(in, first, sizeof first)) first[0] = '\0';
  headerLineLen = static_cast<int>(std::strlen(first)) + 1;
  const char* head = first;
  if (static_cast<unsigned char>(head[0]) == 0xFF && static_cast<unsigned char>(head[1]) == 0xFE) head += 2;
  unsigned long o = 0, h = 0;
  // Both numbers must be read for the file to count as a wrapping log: o is the end of data and h
  // the size limit it was written with. Below, s is the real size of the file and m the limit now
  // configured.
  bool header = std::sscanf(head, "LOGHEADERREC %lu %lu", &o, &h) == 2;
  struct stat st;
  unsigned long s = ::fstat(::fileno(in), &st) == 0 ? static_cast<unsigned long>(st.st_size) : 0;
  unsigned long m = maxSize;

  if (header && m == 0) {  // A: a wrapping log becomes a pruned log
    wrapping = 0;
    return convertToPlain(name, in, o, newFile);
  }
  if (header) {  // B: stays a wrapping log, perhaps of another size
    wrapping = 1;
    // No data has to move when the limit stays or grows, or when the log has not yet wrapped and
    // still fits the new one. With h = 10000 and s = 5000, a new limit of 6000 only changes the
    // header.
    if (m >= h || (s < h && m >= s)) {
      std::fclose(in);
      FILE* f = openNoFollow(name, unicode ? "rb+" : "r+");
      if (!f) {
        lastError = errno;
        showErr(toSyslog_, kMsgCannotOpen, name, lastError);
        return -1;
      }
      if (h != m) {
        std::fseek(f, LOG_HEADER_MAX_AT, SEEK_SET);
        std::fprintf(f, "%-10lu", m);
        std::fflush(f);
      }
      // Stands on the end marker, so that the next message replaces it.
      std::fseek(f, static_cast<long>(o), SEEK_SET);
      nextWrite = o;
      stream = f;
      SetCloseOnExec(f);
      return 0;
    }
    long cl = contLen();
    // Unwrapped entries run from the top to o, so the oldest bytes are cut at the front. With s =
    // 5000, m = 4000 and a marker of 25 characters, copying starts at 1026, after the rest of the
    // line there.
    if (s < h)  // shrink a log that has not wrapped
      return rebuild(name, in, static_cast<long>(s - m) + cl + 1, true, o, false, false);
    // The surplus plus one continued marker line, so that the rebuilt log leaves room for it.
    long d = static_cast<long>(h - m) + 1 + cl;  // bytes to drop
    // The newest pass alone exceeds the limit, so the whole older pass goes and the start of the
    // newest too. With o = 7000, m = 4000, headerLineLen = 100 and a marker of 25, copying runs
    // from 3125 to 7000.
    if (m < o)
      return rebuild(name, in, headerLineLen + cl + static_cast<long>(o - m), true, o, false, false);
    // The whole older pass and the start of the newest go; the newest pass begins after the
    // header line: an offset counted from the file's start would copy the header as an
    // entry and drop too few bytes.
    if (static_cast<long>(h - o) < d)
      return rebuild(name, in, (headerLineLen - 1) + d - static_cast<long>(h - o), true, o, false, false);
    // Enough is left by dropping the oldest entries, which begin at o. With h = 10000, m = 8000, o
    // = 3000 and a marker of 25, d is 2026: lines after 5026 are kept up to the continued marker,
    // then those from the header to 3000.
    return rebuild(name, in, d + static_cast<long>(o), true, o, true, true);
  }
  if (m == 0) {  // C: a pruned log
    wrapping = 0;
    std::fclose(in);
    FILE* none = nullptr;
    if (utPruneFile(name, pruneMode == 'S' ? savedName : nullptr, none, retention) != 0) return -1;
    FILE* f = openNoFollow(name, unicode ? "ab" : "a");
    if (!f) {
      lastError = errno;
      showErr(toSyslog_, kMsgCannotOpen, name, lastError);
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Couldn't reopen <%s> after pruning. errno = %d, %s\n", name,
               lastError, std::strerror(lastError));
      return -1;
    }
    std::setvbuf(f, nullptr, _IONBF, 0);
    SetCloseOnExec(f);
    stream = f;
    return 0;
  }
  wrapping = 1;  // D: a pruned log becomes a wrapping log
  return saveAndRecreate(name, in, first, newFile);
}

// Removes the leading lines older than days, by way of a work file. Except with LOG_NEVER_PRUNE,
// which changes nothing but the two result fields, a stream passed in f is closed and set to null,
// and the caller must open the log again.
int DLogFile::utPruneFile(const char* name, const char* saved, FILE*& f, unsigned days) {
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Log Pruner started.\nLog Retention Days = %u.\n", days);
  pruneFailed = 0;
  lastPruned = 0;
  if (days == LOG_NEVER_PRUNE) return 0;
  if (f) {
    std::fclose(f);
    if (f == stream) stream = nullptr;
    f = nullptr;
  }
  FILE* in = openNoFollow(name, "r");
  if (!in) {
    lastError = errno;
    pruneFailed = 1;
    showErr(toSyslog_, kMsgCannotOpen, name, lastError);
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Couldn't open <%s> for pruning. errno = %d, %s\n", name, lastError,
             std::strerror(lastError));
    return -1;
  }
  char dir[kPathRoom];
  dirOf(name, dir, sizeof dir);
  FILE* save = nullptr;
  char savePath[kPathRoom] = {};
  if (saved && *saved) {
    const char* base = std::strrchr(saved, '/');
    int len = std::snprintf(savePath, sizeof savePath, "%s%s", dir, base ? base + 1 : saved);
    if (len < 0 || static_cast<size_t>(len) >= sizeof savePath) {
      lastError = ENAMETOOLONG;
      pruneFailed = 1;
      showErr(toSyslog_, kMsgCannotSave, saved, lastError);
      std::fclose(in);
      return -1;
    }
    save = openNoFollow(savePath, "a");
    if (!save) {
      lastError = errno;
      pruneFailed = 1;
      showErr(toSyslog_, kMsgCannotSave, savePath, lastError);
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
               "Couldn't open save file <%s> to save pruned log entries.\nerrno = %d, %s\n", savePath, lastError,
               std::strerror(lastError));
      std::fclose(in);
      return -1;
    }
  }
  char work[kPathRoom];
  FILE* out = openTemp(name, work);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "utPruneFile: tmp file is %s\n", work);
  if (!out) {
    pruneFailed = 1;
    showErr(toSyslog_, kMsgCannotSave, work, lastError);
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Couldn't open temp file <%s> for pruning.\nerrno = %d, %s\n", work,
             lastError, std::strerror(lastError));
    if (save) std::fclose(save);
    std::fclose(in);
    return -1;
  }
  nfDate today;
  dateLocal(&today);
  unsigned long lines = 0, pruned = 0;
  // Entries stand in order of time, so the first dated line that is recent enough turns keeping on
  // for all the rest. Until then every line is pruned, undated ones included.
  bool keeping = false, ok = true, saveFailed = false;
  int err = 0;
  // A line of more than 511 bytes arrives in pieces, and each counts as a line: 1200 bytes count
  // as three.
  char line[kPruneLine];
  while (ok && getLine(in, line, sizeof line)) {
    ++lines;
    if (!keeping && isDated(line)) {
      char head[11];
      std::memcpy(head, line, 10);
      head[10] = '\0';
      nfDate d{};
      dateParse(head, &d);
      // With days = 7, a difference of 6 is kept and one of 7 is pruned. With days = 0 the test is
      // never true, and the whole log is pruned.
      if (static_cast<unsigned>(dateSub(&today, &d)) < days) keeping = true;
    }
    if (keeping) {
      if (std::fputs(line, out) < 0) ok = false, err = errno;
    } else {
      ++pruned;
      if (save && std::fputs(line, save) < 0) ok = false, saveFailed = true, err = errno;
    }
  }
  if (ok && std::fflush(out) != 0) ok = false, err = errno;
  // Saved lines must have left the buffer before the log is replaced; an error here keeps the log
  // whole.
  if (ok && save && std::fflush(save) != 0) ok = false, saveFailed = true, err = errno;
  std::fclose(in);
  std::fclose(out);
  if (save) std::fclose(save);
  if (!ok) {
    pruneFailed = 1;
    lastError = err;
    showErr(toSyslog_, kMsgCannotWrite, saveFailed ? savePath : work, err);
    if (saveFailed)
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "error writing to saved pruning recs file.\nerrno = %d, %s\n", err,
               std::strerror(err));
    else
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "error writing to temp pruning file.\nerrno = %d, %s\n", err,
               std::strerror(err));
    ::unlink(work);
    return -1;
  }
  // With nothing to prune, the log is not touched and the work file is simply removed below.
  if (pruned > 0) {
    int rc = utLogReplaceFile(work, name);
    if (rc != 0) {
      // A failed replace still returns 0: the log is unpruned but usable, so opening goes on.
      // pruneFailed and lastError tell the caller about it.
      pruneFailed = 1;
      lastError = rc;
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
               "Couldn't copy from temp file back to <%s> after pruning. errno = %d, %s\noriginal log not pruned.",
               name, rc, std::strerror(rc));
    } else {
      lastPruned = pruned;
    }
  }
  // After a successful rename the work file no longer exists under its name, so ENOENT is the
  // normal result.
  if (::unlink(work) != 0 && errno != ENOENT)
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Couldn't remove temporary pruning file %s. rc = %d\n", work, errno);
  else
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
             "Log Pruner: %lu lines processed. %lu lines pruned.\nLog Pruner finished.\n", lines, pruned);
  return 0;
}

// ---- DAuditLogFile ---------------------------------------------------------

DAuditLogFile::DAuditLogFile() : mutex(pkCreateMutex()) {
  if (!mutex) {
    char* text = nullptr;
    int err = errno;
    nlsprintf(&text, kMsgAuditFailed, std::strerror(err), err, fileName);
    if (text) {
      LogMsg(text);
      zorFree(text, trSrcFile, __LINE__);
    }
  }
}

// Takes the mutex against other threads of this process, then the lock file against other
// processes. The lock file's name comes from fileName, for example "audit.log.lck". On 0 the
// caller must call unlock; on -1 nothing is left held.
int DAuditLogFile::lock() {
  char name[kPathRoom];
  std::snprintf(name, sizeof name, "%s.lck", fileName);
  if (!mutex || pkAcquireMutex(mutex) != 0) return -1;
  // A lock file that cannot be opened or made leaves the entry under the mutex alone.
  if (lockFile.descriptor() < 0 && !lockFile.createLockFile(name)) return 0;
  while (!lockFile.lockExclusive(0)) {
    // EACCES and EAGAIN mean that another process holds the lock; the loop then tries again every
    // second with no limit on the wait. Other errors give up and release the mutex.
    int err = errno;
    if (err != EACCES && err != EAGAIN) {
      lockFile.closeLockFile();
      pkReleaseMutex(mutex);
      return -1;
    }
    ::sleep(1);
  }
  return 0;
}

// Releases in the reverse order of lock. lockFile is shared by the threads, so it must be closed
// while the mutex is still held. Later steps run even if an earlier one fails, and rc keeps the
// failure.
int DAuditLogFile::unlock() {
  int rc = lockFile.unlock() ? 0 : -1;
  lockFile.closeLockFile();
  if (!mutex || pkReleaseMutex(mutex) != 0) rc = -1;
  return rc;
}

// ---- directories -----------------------------------------------------------

int utMakePrivateDir(const char* dir) {
  if (!dir || !*dir) return EINVAL;
  // Trailing slashes are removed because lstat on "dir/" would follow a link, while on "dir" it
  // shows the link itself, which the directory test then refuses.
  std::string d = dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  // An existing directory is accepted at this point but must still pass the checks on type, owner
  // and mode below. Returns 0 or an errno value.
  if (mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  struct stat st;
  if (lstat(d.c_str(), &st) != 0) return errno;
  // Others must not be able to plant or swap files in it.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077)) return EPERM;
  return 0;
}

// Creates a directory along with its missing parents. For "/a/b/c" with nothing there, it fails on
// c, calls itself for "/a/b" and then "/a", and creates a, b and c on the way back. path must be
// writable memory: it is cut at its last "/" during the inner call and restored afterwards.
int utBuildPath(char* path) {
  if (!path || !*path) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "utBuildPath(): input name is empty, exiting.\n");
    return -1;
  }
  if (std::strlen(path) > 1023) return -1;
  // Cleared so that the EEXIST test below sees only an error from this call and not an old value.
  errno = 0;
  int rc = psFileCreateDir(path);
  if (rc == 0) return 0;
  int err = errno;
  if (rc == RC_INVALID_PARM || rc == RC_UNEXPECTED) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "utBuildPath(): failed to create directory, internal program error.\n");
    return -1;
  }
  if (err == EEXIST) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "utBuildPath(): directory exists.\n");
    return 0;
  }
  char* slash = std::strrchr(path, '/');
  // A relative name without a "/", or a directory directly under the root, has no parent left to
  // create, so the first error is final and is handed back in errno.
  if (!slash || slash == path) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "utBuildPath(): was unable to create path, reached root level.\n");
    errno = err;
    return -1;
  }
  *slash = '\0';
  rc = utBuildPath(path);
  *slash = '/';
  if (rc == 0) rc = psFileCreateDir(path);
  if (rc == 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "utBuildPath(): successfully created path (%s).\n", path);
    return 0;
  }
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "utBuildPath(): failed to create path (%s), rc = %d.\n", path, rc);
  return rc;
}
