/*
 * Gives eight scanner components their own trace logger and filters trace calls by level before
 * they reach the logging toolkit. initializeWrapper stores the properties path, and createWrapper
 * reads it when it first makes a component's record, so the path has to be set before that
 * component's first trace. The trace functions check the record, format the text into a fixed
 * buffer and hand it to the toolkit. TraceWrap objects put a member-call interface over the same
 * static records, pointing at them without owning them.
 */
#include "scanner/logging/wrapper/CLogWrapper.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "scanner/base/Assert.h"
#include "scanner/base/VepIni.h"
#include "scanner/logging/kivo/src/CCgFormatter.h"
#include "scanner/logging/kivo/src/CCgLogManager.h"
#include "scanner/logging/kivo/src/CCgLogger.h"
#include "scanner/logging/kivo/src/CCgObjConfig.h"
#include "scanner/logging/kivo/src/CCgObject.h"
#include "scanner/logging/kivo/src/CCgToolkit.h"

char g_LogPropertiesFile[TRACEWRAP_PATH_MAX] = "";

namespace {

// Indexed by component number, in the order of TraceWrap::KivoType and of the getCLog functions;
// moving an entry sends a component's lines to another logger.
const char* const kLoggerNames[8] = {
    "hw.loggers.trcLogger",      "vpd.loggers.trcLogger",     "common.loggers.trcLogger",
    "sigeval.loggers.trcLogger", "fscanner.loggers.trcLogger", "plugin.loggers.trcLogger",
    "use.loggers.trcLogger",     "net.loggers.trcLogger",
};

LogWrapperRecord records[8];
// Set once creation has been attempted, whether or not it worked, which is why it is kept apart
// from the record's initialised field.
bool made[8];

struct passwd* (*passwdLookup)(uid_t) = getpwuid;

typedef void (*DebugCall)(CCgObject*, const char*, const char*, int32_t, const char*, ...);

// The toolkit call of a trace line: the method name with its prefix, the text filled
// and cut, passed as the argument of "%s" so that its "%" stay as they are.
void TraceLine(LogWrapperRecord* r, int need, DebugCall call, const char* prefix, int line, const char* file,
           const char* method, const char* format, va_list ap) __attribute__((format(printf, 8, 0)));
void TraceLine(LogWrapperRecord* r, int need, DebugCall call, const char* prefix, int line, const char* file,
           const char* method, const char* format, va_list ap) {
  if (!r || !r->initialised || r->level < need) return;
  // The name is a heap copy with XML entities, so it is freed once the toolkit call returns.
  char* name = createMethodName(prefix, method);
  char text[TRACEWRAP_TEXT_MAX];
  text[0] = 0;
  if (format) vsnprintf(text, sizeof text, format, ap);
  call(r->logger, file, name, line, "%s", text);
  free(name);
}

// The trace file's directory, when the user cannot write there, is replaced by the
// user's home directory.
void MoveTraceFileHome() {
  CCgObjCfg* cfg = CCgLogMgrGetCfg("handlers.traceFile");
  if (!cfg) return;
  bool found = false;
  char* name = CCgGetObjCfgProp(cfg, "fileName", &found);
  if (found && name) {
    std::string full = name;
    // The cut keeps the separator with the base name: "/var/log/trace.log" splits into "/var/log"
    // and "/trace.log", which under the home "/home/u" becomes "/home/u/trace.log". A name without
    // a separator is left alone.
    size_t cut = full.find_last_of("/\\");
    if (cut != std::string::npos) {
      std::string directory = full.substr(0, cut), base = full.substr(cut);
      struct stat st;
      // isWriteBlocked also reports 1 for a directory that does not exist, so stat comes first and
      // a missing directory leaves the configured name unchanged.
      if (stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
          isWriteBlocked(full.c_str(), directory.c_str()) == 1) {
        if (char* home = getHomeDir()) {
          CCgSetObjCfgProp(cfg, "fileName", (std::string(home) + base).c_str());
          free(home);
        }
      }
    }
  }
  free(name);
  CCgReleaseObjCfg(cfg);
}

void Copy(char* out, size_t size, const char* text) {
  snprintf(out, size, "%s", text ? text : "");
}

}  // namespace

void initializeWrapper(const char* path) {
  if (path) {
    Copy(g_LogPropertiesFile, sizeof g_LogPropertiesFile, path);
  } else {
    char dir[TRACEWRAP_PATH_MAX];
    get_config_directory_path(dir);
    // A path longer than the buffer is cut to fit.
    Copy(g_LogPropertiesFile, sizeof g_LogPropertiesFile, (std::string(dir) + "VepTrace.properties").c_str());
  }
  convertSlashes(g_LogPropertiesFile);
}

char* get_config_directory_path(char* buffer) {
  if (!buffer) return buffer;
  buffer[0] = 0;
  // VEP_TEST wins as soon as it is set, even to an empty text; the ini file is then not opened.
  if (const char* test = getenv("VEP_TEST")) {
    Copy(buffer, TRACEWRAP_PATH_MAX, test);
  } else if (VepIniFile ini; ini.isOpen()) {
    char line[TRACEWRAP_PATH_MAX];
    while (ini.next(line, sizeof line)) {
      char* eq = strchr(line, '=');
      // Lines without "=" are skipped. Otherwise the line is split in place, so "VEP_HomeDirectory
      // = /opt/vep" yields the key "VEP_HomeDirectory" and the value "/opt/vep" after trimming,
      // and the first matching key ends the search.
      if (!eq) continue;
      *eq = 0;
      trim(line);
      trim(eq + 1);
      if (strcmp(line, "VEP_HomeDirectory") == 0) {
        Copy(buffer, TRACEWRAP_PATH_MAX, eq + 1);
        break;
      }
    }
  }
  size_t n = strlen(buffer);
  // The suffix is limited to the room left after the base, so a very long base cuts the suffix
  // short instead of running past the buffer. With no base found the result is just "/config/".
  snprintf(buffer + n, TRACEWRAP_PATH_MAX - n, "%s", "/config/");
  return buffer;
}

LogWrapperRecord* createWrapper(int component) {
  if (component < 0 || component > 7) return nullptr;
  LogWrapperRecord* r = &records[component];
  if (made[component]) return r;
  // Marked before the toolkit is opened, so a failed attempt is not repeated: later calls get the
  // same record with initialised 0, and the trace functions drop their lines. Only
  // resetWrapperRecords allows another attempt.
  made[component] = true;
  *r = LogWrapperRecord{nullptr, 0, 0};
  if (!CCgOpenToolkit(g_LogPropertiesFile)) return r;
  // Needs the opened toolkit's configuration, and runs before the logger is requested so that the
  // changed file name is already in place.
  MoveTraceFileHome();
  r->logger = CCgGetObject(kLoggerNames[component], nullptr);
  if (!r->logger) return r;
  // Tested from the most detailed level down, and the first match wins. If none matches, the level
  // stays 0 while initialised still becomes 1, and each trace call is then stopped by the level
  // test.
  if (CCgIsLoggable(r->logger, CCG_LEVEL_DEBUG_MAX))
    r->level = 4;
  else if (CCgIsLoggable(r->logger, CCG_LEVEL_DEBUG_MID))
    r->level = 2;
  else if (CCgIsLoggable(r->logger, CCG_LEVEL_DEBUG_MIN))
    r->level = 1;
  r->initialised = 1;
  return r;
}

LogWrapperRecord* getCLogHw() { return createWrapper(0); }
LogWrapperRecord* getCLogSw() { return createWrapper(1); }
LogWrapperRecord* getCLogCom() { return createWrapper(2); }
LogWrapperRecord* getCLogXse() { return createWrapper(3); }
LogWrapperRecord* getCLogFs() { return createWrapper(4); }
LogWrapperRecord* getCLogPlugin() { return createWrapper(5); }
LogWrapperRecord* getCLogUse() { return createWrapper(6); }
LogWrapperRecord* getCLogNet() { return createWrapper(7); }

// An equality test, not a threshold: at level 4, asking for 2 gives false.
bool istraceActive(LogWrapperRecord* r, int level) { return r && r->level == level; }
int getTrcLevel(LogWrapperRecord* r) { return r ? r->level : 0; }

// The early test spares a disabled call the argument list setup. The prefix becomes part of the
// method name, so traceEntry for "run" logs the name "Entry run".
#define TRACEWRAP_PLAIN(Name, need, call, prefix)                                                            \
  void Name(LogWrapperRecord* r, int line, const char* file, const char* method, const char* format, ...) { \
    if (!r || !r->initialised || r->level < need) return;                                                   \
    va_list ap;                                                                                             \
    va_start(ap, format);                                                                                   \
    TraceLine(r, need, call, prefix, line, file, method, format, ap);                                           \
    va_end(ap);                                                                                             \
  }
TRACEWRAP_PLAIN(traceMIN, 1, CCgLogDebugMin, "")
TRACEWRAP_PLAIN(traceMID, 2, CCgLogDebugMid, "")
TRACEWRAP_PLAIN(traceMAX, 4, CCgLogDebugMax, "")
TRACEWRAP_PLAIN(traceEntry, 4, CCgLogDebugMax, "Entry ")
TRACEWRAP_PLAIN(traceExit, 4, CCgLogDebugMax, "Exit ")

char* createMethodName(const char* prefix, const char* method) {
  CK_ASSERT(prefix != nullptr, "prefix != NULL");
  std::string name = std::string(prefix) + (method ? method : "");
  // A first pass adds the extra bytes each entity needs beyond the character it replaces: "a<b"
  // has 3 characters, "<" grows to the 4 of "&lt;", so escapedLen is 6. These increments must
  // match the entity table of the second pass, or the buffer size is wrong.
  size_t len = name.size(), escapedLen = len;
  for (char c : name) {
    if (c == '"' || c == '\'') escapedLen += 5;
    if (c == '&') escapedLen += 4;
    if (c == '<' || c == '>') escapedLen += 3;
  }
  CK_ASSERT(escapedLen >= len, "escapedLen >= len");
  char* out = static_cast<char*>(malloc(escapedLen + 1));
  CK_ASSERT(out != nullptr, "out != NULL");
  size_t j = 0;
  // Reads from the unescaped copy, so the "&" of an entity just written is not escaped again.
  for (char c : name) {
    const char* entity = c == '"' ? "&quot;" : c == '&' ? "&amp;" : c == '\'' ? "&apos;" : c == '<' ? "&lt;"
                       : c == '>' ? "&gt;" : nullptr;
    if (entity) {
      size_t n = strlen(entity);
      memcpy(out + j, entity, n);
      j += n;
    } else {
      CK_ASSERT(j < escapedLen, "j < escapedLen");
      out[j++] = c;
    }
    CK_ASSERT(j <= escapedLen, "j <= escapedLen");
  }
  out[j] = 0;
  return out;
}

void trim(char* text) {
  if (!text) return;
  // The tail is cut first, which bounds the search for the start. For "  ab " n drops from 5 to 4,
  // start becomes 2 and 3 bytes move, the terminator included. The ranges can overlap, hence
  // memmove.
  size_t n = strlen(text);
  while (n > 0 && isspace((unsigned char)text[n - 1])) --n;
  text[n] = 0;
  size_t start = 0;
  while (start < n && isspace((unsigned char)text[start])) ++start;
  memmove(text, text + start, n - start + 1);
}

char* getHomeDir() {
  struct passwd* pw = passwdLookup(getuid());
  if (!pw)
    if (const char* login = getlogin()) pw = getpwnam(login);
  // The entry's memory belongs to the password functions and may be overwritten by a later lookup,
  // so the caller gets its own copy.
  return pw && pw->pw_dir ? strdup(pw->pw_dir) : nullptr;
}

int isWriteBlocked(const char* file, const char* directory) {
  // access checks with the real user id, matching getHomeDir's getuid. A file that does not exist
  // yet does not block by itself; the directory test decides then.
  if (file && access(file, F_OK) == 0 && access(file, W_OK) != 0) return 1;
  if (directory && access(directory, W_OK) != 0) return 1;
  return 0;
}

void convertSlashes(char* text) {
  for (char* p = text; p && *p; ++p)
    if (*p == '\\') *p = '/';
}

int replaceInvalidXMLChars(char replacement, char* text) {
  if (!text) return 0;
  // Checked first, because a control byte as replacement would put back what the loop is meant to
  // remove.
  if (ccgXMLControlByte((unsigned char)replacement)) replacement = ' ';
  int replaced = 0;
  for (int i = 0; i < TRACEWRAP_TEXT_MAX && text[i]; ++i)
    if (ccgXMLControlByte((unsigned char)text[i])) {
      text[i] = replacement;
      ++replaced;
    }
  return replaced;
}

void setWrapperPasswdLookup(struct passwd* (*lookup)(uid_t)) { passwdLookup = lookup ? lookup : getpwuid; }

void setWrapperRoot(const char* r) { vepIniSetRoot(r); }

// The records are emptied in place, so TraceWrap objects still point at valid memory but stay
// silent. getInstance does not refill the record of an existing instance; a createWrapper call for
// that component does.
void resetWrapperRecords() {
  for (int i = 0; i < 8; ++i) {
    CCgReleaseObject(records[i].logger);
    records[i] = LogWrapperRecord{nullptr, 0, 0};
    made[i] = false;
  }
}

// ---- TraceWrap

TraceWrap* TraceWrap::HardwareWrapper = nullptr;
TraceWrap* TraceWrap::VpdWrapper = nullptr;
TraceWrap* TraceWrap::ComWrapper = nullptr;
TraceWrap* TraceWrap::XseWrapper = nullptr;
TraceWrap* TraceWrap::FsWrapper = nullptr;
TraceWrap* TraceWrap::PluginWrapper = nullptr;
TraceWrap* TraceWrap::UseWrapper = nullptr;
TraceWrap* TraceWrap::NetWrapper = nullptr;

namespace {

// Maps a component number to its public static pointer, so getInstance, cleanupInstances and
// direct users of those pointers share one state. The table follows KivoType order.
TraceWrap** Slot(int component) {
  static TraceWrap** const slots[8] = {&TraceWrap::HardwareWrapper, &TraceWrap::VpdWrapper,
                                       &TraceWrap::ComWrapper,      &TraceWrap::XseWrapper,
                                       &TraceWrap::FsWrapper,       &TraceWrap::PluginWrapper,
                                       &TraceWrap::UseWrapper,      &TraceWrap::NetWrapper};
  return component >= 0 && component < 8 ? slots[component] : nullptr;
}

}  // namespace

TraceWrap::~TraceWrap() {}

TraceWrap* TraceWrap::getInstance(KivoType component) {
  TraceWrap** slot = Slot(component);
  if (!slot) return nullptr;
  // Slot and createWrapper accept the same range 0..7, so the record passed here is not null,
  // though it may be uninitialised.
  if (!*slot) *slot = new TraceWrap(createWrapper(component));
  return *slot;
}

TraceWrap* TraceWrap::getKivoHw() { return getInstance(KIVO_HW); }
TraceWrap* TraceWrap::getKivoSw() { return getInstance(KIVO_SW); }
TraceWrap* TraceWrap::getKivoCom() { return getInstance(KIVO_COM); }
TraceWrap* TraceWrap::getKivoXse() { return getInstance(KIVO_XSE); }
TraceWrap* TraceWrap::getKivoFs() { return getInstance(KIVO_FS); }
TraceWrap* TraceWrap::getKivoPlugin() { return getInstance(KIVO_PLUGIN); }
TraceWrap* TraceWrap::getKivoUse() { return getInstance(KIVO_USE); }
TraceWrap* TraceWrap::getKivoNet() { return getInstance(KIVO_NET); }

void TraceWrap::initialize(const char* path) { initializeWrapper(path); }

void TraceWrap::cleanupInstances() {
  static const int order[8] = {KIVO_SW, KIVO_HW, KIVO_XSE, KIVO_COM, KIVO_FS, KIVO_PLUGIN, KIVO_USE, KIVO_NET};
  for (int c : order) {
    TraceWrap** slot = Slot(c);
    // Deleting an empty slot does nothing. Clearing the pointer lets getInstance build a new
    // object later, bound to the same record.
    delete *slot;
    *slot = nullptr;
  }
}

// The level is tested before anything is formatted.
#define TRACEWRAP_MEMBER(Name, need, plain)                                                        \
  void TraceWrap::Name(int line, const char* file, const char* method, const char* format, ...) {  \
    if (!record || !record->initialised || record->level < need) return;                         \
    char text[TRACEWRAP_TEXT_MAX];                                                                 \
    va_list ap;                                                                                    \
    va_start(ap, format);                                                                          \
    text[0] = 0;                                                                                   \
    if (format) vsnprintf(text, sizeof text, format, ap);                                          \
    va_end(ap);                                                                                    \
    ::plain(record, line, file, method, "%s", text);                                               \
  }
// The text is already formatted when it goes on as the argument of "%s", so a "%" in it is not
// read again. The "::" in the macro picks the free function; without it the member of the same
// name would be found.
TRACEWRAP_MEMBER(traceMIN, 1, traceMIN)
TRACEWRAP_MEMBER(traceMID, 2, traceMID)
TRACEWRAP_MEMBER(traceMAX, 4, traceMAX)
TRACEWRAP_MEMBER(traceMidEntry, 4, traceEntry)
TRACEWRAP_MEMBER(traceMidExit, 4, traceExit)

bool TraceWrap::istraceActive(int level) { return ::istraceActive(record, level); }
int TraceWrap::getTrcLevel() { return ::getTrcLevel(record); }
