#include "kit/keymgmt/ntxkmutil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/keymgmt/ntxkmapi.h"

KMDebugLogState KMDebugLog = {0, 0, nullptr, nullptr};

namespace {

// The log is closed when the process ends.
struct KMDebugLogCloser {
  KMDebugLogCloser() { std::atexit(KMDebugLog_Close); }
} kmDebugLogCloser;

}  // namespace

bool KMDebugLog_Open(const char* request) {
  if (!request) return false;
  if (KMDebugLog.file) std::fclose(KMDebugLog.file);
  KMDebugLog.file = nullptr;
  KMDebugLog.on = 1;
  KMDebugLog.depth = 0;
  // Made or cut to length 0 as "w+" does (the umask applies), but never through a link:
  // one planted under the name would have the open cut another file of the user.
  int fd = ::open(KM_DEBUG_LOG_FILE, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) {
    KMDebugLog.file = ::fdopen(fd, "w+");
    if (!KMDebugLog.file) ::close(fd);
  }
  // A log that cannot be written stays off.
  if (!KMDebugLog.file) KMDebugLog.on = 0;
  return true;
}

void KMDebugLog_Close() {
  KMDebugLog.on = 0;
  if (KMDebugLog.file) std::fclose(KMDebugLog.file);
  KMDebugLog.file = nullptr;
  std::free(KMDebugLog.line);
  KMDebugLog.line = nullptr;
  KMDebugLog.depth = 0;
}

FILE* KMDebugLog_File() { return KMDebugLog.file; }

const char* KMDebugLog_FormatLine(const char* text, int kind) {
  if (!text) text = "";
  std::free(KMDebugLog.line);
  const std::size_t textLen = std::strlen(text);
  if (kind == -1) --KMDebugLog.depth;
  const std::size_t blanks = KMDebugLog.depth > 0 ? static_cast<std::size_t>(KMDebugLog.depth) : 0;
  // The blanks come on top of the 300 spare bytes: a deep nesting would overrun them.
  KMDebugLog.line = static_cast<char*>(std::malloc(textLen + blanks + 300));
  if (!KMDebugLog.line) {
    if (kind == 1) ++KMDebugLog.depth;
    return "";
  }
  char stamp[128];
  std::time_t now = std::time(nullptr);
  struct tm parts;
  localtime_r(&now, &parts);
  if (std::strftime(stamp, sizeof stamp, "m%d|%H:%M:%S", &parts) == 0) stamp[0] = '\0';
  char* p = KMDebugLog.line;
  p += std::sprintf(p, "%s | ", stamp);
  std::memset(p, ' ', blanks);
  p += blanks;
  *p++ = kind == 1 ? '>' : kind == -1 ? '<' : ' ';
  std::memcpy(p, text, textLen);
  p += textLen;
  *p++ = '\n';
  *p = '\0';
  if (kind == 1) ++KMDebugLog.depth;
  return KMDebugLog.line;
}

void KMDebugLog_Write(const char* text, int kind) {
  if (!KMDebugLog.on) return;
  const char* line = KMDebugLog_FormatLine(text, kind);
  // The line is data: it is never used as a format.
  if (KMDebugLog.file) std::fputs(line, KMDebugLog.file);
}

void KMDebugLog_Mark(const char* format, ...) {
  if (!KMDebugLog.on) return;
  // Formatted first, the whole text at any length; the line made of it is never used as
  // a format (a "%" in a label or module name would read arguments that are not there).
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  KMDebugLog_Write(text.c_str(), 0);
}

KMDebugScope::KMDebugScope(const char* name) : d_name(name ? ::strdup(name) : nullptr) {
  if (KMDebugLog.on && d_name) KMDebugLog_Write(d_name, 1);
}

KMDebugScope::~KMDebugScope() {
  if (KMDebugLog.on && d_name) KMDebugLog_Write(d_name, -1);
  std::free(d_name);
}

char* KMUtil_ReadPassword(const char* prompt) {
  char ttyName[L_ctermid];
  if (!ctermid(ttyName) || !ttyName[0]) return nullptr;
  FILE* tty = std::fopen(ttyName, "r+");
  if (!tty) return nullptr;
  std::setvbuf(tty, nullptr, _IONBF, 0);
  sigset_t block, saved;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTSTP);
  const bool masked = pthread_sigmask(SIG_BLOCK, &block, &saved) == 0;
  const int fd = ::fileno(tty);
  struct termios old;
  const bool haveAttrs = tcgetattr(fd, &old) == 0;
  if (haveAttrs) {
    struct termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  if (prompt) std::fputs(prompt, tty);
  char buffer[129];
  ntx_memset(buffer, 0, sizeof buffer, nullptr);
  std::fflush(tty);
  std::size_t n = 0;
  for (;;) {
    int c = std::fgetc(tty);
    if (c == EOF || c == '\n') break;
    if (n < sizeof buffer - 1) buffer[n++] = static_cast<char>(c);
  }
  buffer[n] = '\0';
  std::fflush(tty);
  std::fputc('\n', tty);
  if (haveAttrs) tcsetattr(fd, TCSAFLUSH, &old);
  if (masked) pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  std::fclose(tty);
  char* result = n ? NTXKM_Strdup(buffer) : nullptr;
  ntx_memset(buffer, 0, sizeof buffer, nullptr);
  return result;
}

void KMUtil_FreeWiped(void* block, unsigned long length) {
  if (!block || !length) return;
  ntx_memset(block, 0, length, nullptr);
  NTXKM_Free(block);
}

int KMUtil_ReadFile(const char* fileName, unsigned char** buffer, unsigned long* length) {
  if (!buffer || !length) return NTXKM_ERR_NULL_PARAMETER;
  *buffer = nullptr;
  *length = 0;
  FILE* in = fileName ? std::fopen(fileName, "rb") : nullptr;
  if (!in) return NTXKM_ERR_FILE_OPEN_TO_READ;
  unsigned char* grow = nullptr;
  unsigned long total = 0;
  unsigned char chunk[1024];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
    void* bigger = grow ? NTXKM_Realloc(grow, total + got) : NTXKM_Malloc(total + got);
    if (!bigger) {
      NTXKM_Free(grow);
      std::fclose(in);
      return NTXKM_ERR_MEMORY_ALLOCATE;
    }
    grow = static_cast<unsigned char*>(bigger);
    std::memcpy(grow + total, chunk, got);
    total += got;
  }
  std::fclose(in);
  if (total == 0) return NTXKM_OK;
  unsigned char* exact = static_cast<unsigned char*>(NTXKM_Malloc(total));
  if (!exact) {
    NTXKM_Free(grow);
    return NTXKM_ERR_MEMORY_ALLOCATE;
  }
  std::memcpy(exact, grow, total);
  NTXKM_Free(grow);
  *buffer = exact;
  *length = total;
  return NTXKM_OK;
}

int KMUtil_GetTimeFields(int* year, int* month, int* day, int* hour, int* minute, int* second, long offset,
                         bool utc) {
  std::setlocale(LC_ALL, "");
  tzset();
  const std::time_t when = std::time(nullptr) + offset;
  struct tm parts;
  if (utc)
    gmtime_r(&when, &parts);
  else
    localtime_r(&when, &parts);
  if (year) *year = parts.tm_year;
  if (month) *month = parts.tm_mon + 1;
  if (day) *day = parts.tm_mday;
  if (hour) *hour = parts.tm_hour;
  if (minute) *minute = parts.tm_min;
  if (second) *second = parts.tm_sec;
  return 0;
}

char* KMUtil_FormatTime(char* year, char* monthName, char* day, char* weekdayName, char* minute, char* second,
                        long time, bool utc) {
  std::setlocale(LC_ALL, "");
  const std::time_t when = time;
  struct tm parts;
  if (utc)
    gmtime_r(&when, &parts);
  else
    localtime_r(&when, &parts);
  char scratch[200];
  const std::pair<char*, const char*> fields[] = {{year, "%Y"},        {monthName, "%B"}, {day, "%d"},
                                                  {weekdayName, "%A"}, {minute, "%M"},    {second, "%S"}};
  for (const auto& f : fields) {
    if (!f.first) continue;
    if (std::strftime(scratch, sizeof scratch, f.second, &parts) == 0) scratch[0] = '\0';
    std::strcpy(f.first, scratch);
  }
  if (std::strftime(scratch, sizeof scratch, "%x", &parts) == 0) scratch[0] = '\0';
  const std::size_t n = std::strlen(scratch);
  char* out = static_cast<char*>(NTXKM_Malloc(n + 1));
  if (out) std::memcpy(out, scratch, n + 1);
  return out;
}

char* KMUtil_GetCwd(char* buffer, unsigned long size) {
  if (!buffer || !size) return nullptr;
  return ::getcwd(buffer, size);
}

int KMUtil_ReplaceExtension(char* out, unsigned long outSize, const char* name, const char* ext) {
  if (!out || !name || !ext) return NTXKM_ERR_NULL_PARAMETER;
  if (outSize) out[0] = '\0';
  const std::size_t nameLen = std::strlen(name);
  const std::size_t extLen = std::strlen(ext);
  if (nameLen == 0 || nameLen + 1 + extLen > outSize) return NTXKM_ERR_INVALID_KEYDB_NAME;
  std::memcpy(out, name, nameLen + 1);
  // The last dot of the last path component.
  std::size_t dot = nameLen;
  for (std::size_t i = nameLen; i > 0; --i) {
    if (out[i - 1] == '/') break;
    if (out[i - 1] == '.') {
      dot = i - 1;
      break;
    }
  }
  if (dot == nameLen) {
    std::memcpy(out + nameLen, ext, extLen + 1);
  } else if (dot == 0) {
    out[0] = '\0';
    return NTXKM_ERR_INVALID_KEYDB_NAME;
  } else if (std::strcmp(out + dot, ext) == 0) {
    // A request database never gets the name of its own key file.
    std::memcpy(out + nameLen, ext, extLen + 1);
  } else {
    std::memcpy(out + dot, ext, extLen + 1);
  }
  return NTXKM_OK;
}
