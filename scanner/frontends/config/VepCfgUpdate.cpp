// Changing a configuration key: the rules of each key, and rewriting Vep.properties and
// the trace properties VepTrace.properties.
//
// A rewrite never leaves a properties file half-written or missing: the copy goes to the
// scratch name beside it (Vep.tmp, Trace.tmp), created anew so that nothing already lying
// under that name (a stale copy, a link planted there) is written through, synced, and
// renamed over the old name in one step; then the folder is synced.  A failed copy is
// removed and the old file stays.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "scanner/base/File.h"
#include "scanner/base/Process.h"
#include "scanner/frontends/config/VepCfg.h"
#include "scanner/frontends/config/VepProperties.h"

namespace {

const char kTraceHeader[] = "#VEP_TRACE_PROPERTIES_FILE";
const unsigned kFileMode = 0644;
const unsigned kNoMode = ~0u;  // leave the mode the creation gave

// The eight level lines and the components trace_comp names.
struct Component {
  const wchar_t* code;   // trace_comp value
  const wchar_t* level;  // its level line
  bool inAll;            // set by "All"
  bool settable;         // accepted by an update
};
const Component kComponents[] = {
    {L"HW", L"hw.loggers.trcLogger.level", true, true},
    {L"VPD", L"vpd.loggers.trcLogger.level", true, true},
    {L"USE", L"use.loggers.trcLogger.level", true, false},
    {L"NET", L"net.loggers.trcLogger.level", true, false},
    {L"FSS", L"fscanner.loggers.trcLogger.level", false, true},
    {L"SWS", L"sigeval.loggers.trcLogger.level", true, true},
    {L"PLG", L"plugin.loggers.trcLogger.level", true, true},
    {L"COM", L"common.loggers.trcLogger.level", true, true},
};

const wchar_t kFileNameKey[] = L"handlers.traceFile.fileName";
const wchar_t kMaxFilesKey[] = L"handlers.traceFile.maxFiles";
const wchar_t kMaxSizeKey[] = L"handlers.traceFile.maxFileSize";
const wchar_t kFilePermKey[] = L"handlers.traceFile.filePermission";
const wchar_t kDirPermKey[] = L"handlers.traceFile.dirPermission";

bool Is(const String& s, const wchar_t* text) { return s.compareTo(text) == 0; }

bool OnlyDigits(const String& s) {
  for (int i = 0; i < s.length(); ++i)
    if (s.charAt(i) < L'0' || s.charAt(i) > L'9') return false;
  return true;
}

bool IsLevelKey(const String& lineKey) {
  for (const Component& c : kComponents)
    if (Is(lineKey, c.level)) return true;
  return false;
}

const Component* ComponentOf(const String& code) {
  for (const Component& c : kComponents)
    if (Is(code, c.code)) return &c;
  return nullptr;
}

// "trace" ... ".log", at most 255 characters, no folder, and no digit right before the
// first ".log" (the toolkit numbers the rolled-over files that way).
bool TraceFileNameOk(const String& v) {
  if (v.length() > 255) return false;
  if (v.indexOf(L'\\', 0) >= 0 || v.indexOf(L'/', 0) >= 0 || v.indexOf(L':', 0) >= 0) return false;
  if (!v.startsWith(L"trace", 0) || !v.endsWith(L".log")) return false;
  int at = v.indexOf(String(L".log"), 0);
  wchar_t before = v.charAt(at - 1);
  return !(before >= L'0' && before <= L'9');
}

const wchar_t* LevelText(const String& v) {
  if (Is(v, L"MAX")) return L"DEBUG_MAX";
  if (Is(v, L"MIN")) return L"DEBUG_MIN";
  if (Is(v, L"MID")) return L"DEBUG_MID";
  return nullptr;
}

// "key=value\n" (and the trace file name's "key=dir/name\n") in the locale's encoding.
bool PutLine(FILE* out, const String& key, const String& value) {
  std::string line(static_cast<const char*>(key));
  line += '=';
  line += static_cast<const char*>(value);
  line += '\n';
  return fputs(line.c_str(), out) >= 0;
}

int OpenCode(int err) { return err == EACCES ? VEPCFG_ACCESS_DENIED : VEPCFG_OPEN_FAILED; }

void SyncFolderOf(const char* path) {
  std::string dir(path);
  size_t slash = dir.find_last_of('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// The process's file-creation mask for the length of one call.
class MaskScope {
 public:
  explicit MaskScope(unsigned mask) : active_(mask != kNoMode), old_(active_ ? umask(mask) : 0) {}
  ~MaskScope() {
    if (active_) umask(old_);
  }

 private:
  bool active_;
  mode_t old_;
};

// What one line of the trace properties becomes for an update: copied, replaced, left out,
// or the update fails with a code.
enum LineAction { kCopy, kReplace, kDrop, kFail };

}  // namespace

// ---- the two rewrites

int VepCfg::rewrite(const String& path, const char* scratch, unsigned mode, unsigned mask, bool trace,
                    const String& key, const String& value) {
  MaskScope maskScope(mask);
  FILE* in = fopen(path, "r");
  if (!in) return trace ? VEPCFG_OPEN_FAILED : OpenCode(errno);
  // A new file under the scratch name: whatever lay there before is removed, never
  // written through (O_NOFOLLOW, O_EXCL).
  if (unlink(scratch) != 0 && errno != ENOENT) {
    int err = errno;
    fclose(in);
    return trace ? VEPCFG_OPEN_FAILED : OpenCode(err);
  }
  int fd = open(scratch, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                mode != kNoMode ? (mode & 0666) : 0666);
  FILE* out = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!out) {
    int err = errno;
    if (fd >= 0) close(fd);
    fclose(in);
    if (fd >= 0) unlink(scratch);
    return trace ? VEPCFG_OPEN_FAILED : OpenCode(err);
  }

  int result = trace ? VEPCFG_OK : VEPCFG_KEY_NOT_FOUND;
  bool failed = false;
  char line[vepprops::kLinePiece];
  if (trace) {
    if (!fgets(line, sizeof line, in) || strncmp(line, kTraceHeader, sizeof kTraceHeader - 1) != 0) {
      result = VEPCFG_BAD_TRACE_PROPERTIES;
      failed = true;
    } else if (fputs(line, out) < 0) {
      failed = true;
      result = VEPCFG_OPEN_FAILED;
    }
  }
  while (!failed && fgets(line, sizeof line, in)) {
    bool ok = true;
    if (line[0] == '=') {
      ok = fputs(line, out) >= 0;
    } else if (!trace) {
      if (vepprops::LineKey(line).compareTo(key, 0) == 0) {
        ok = PutLine(out, key, value);
        result = VEPCFG_OK;
      } else {
        ok = fputs(line, out) >= 0;
      }
    } else {
      String lineKey = vepprops::LineKey(line);
      LineAction action = kCopy;
      String written;
      String writtenKey = lineKey;
      if (Is(key, L"trace_file")) {
        if (Is(lineKey, kFileNameKey)) {
          String dir = instGetKey(String(L"common_trace_path"), nullptr);
          dir.replace(L'\\', L'/');
          if (dir.length() == 0) {
            action = kFail;
            result = VEPCFG_BAD_PROPERTIES;
          } else {
            written = dir;
            written.concat(L"/");
            written.concat(value);
            action = kReplace;
          }
        }
      } else if (Is(key, L"trace_level")) {
        if (IsLevelKey(lineKey)) {
          const wchar_t* level = LevelText(value);
          action = level ? kReplace : kDrop;
          if (level) written = String(level);
        }
      } else if (Is(key, L"trace_comp")) {
        const Component* c = ComponentOf(value);
        bool all = Is(value, L"All");
        for (const Component& each : kComponents) {
          if (Is(lineKey, each.level) && ((all && each.inAll) || c == &each)) {
            action = kReplace;
            written = String(L"DEBUG_MAX");
          }
        }
      } else if (Is(key, L"trace_file_num") || Is(key, L"trace_file_size")) {
        if (Is(lineKey, Is(key, L"trace_file_num") ? kMaxFilesKey : kMaxSizeKey)) {
          action = kReplace;
          written = value;
        }
      } else if (Is(key, kFilePermKey) || Is(key, kDirPermKey)) {
        // The line may stand commented out behind one character; it becomes active.
        if (lineKey.compareTo(key, 0) == 0 || lineKey.substring(1).compareTo(key, 0) == 0) {
          action = kReplace;
          written = value;
          writtenKey = key;
        }
      }
      if (action == kFail) {
        failed = true;
        break;
      }
      if (action == kReplace) ok = PutLine(out, writtenKey, written);
      else if (action == kCopy) ok = fputs(line, out) >= 0;
    }
    if (!ok) {
      failed = true;
      result = VEPCFG_OPEN_FAILED;
    }
  }
  if (!failed && ferror(in)) {
    failed = true;
    result = VEPCFG_OPEN_FAILED;
  }
  fclose(in);
  if (!failed && (fflush(out) != 0 || fsync(fileno(out)) != 0)) {
    failed = true;
    result = VEPCFG_OPEN_FAILED;
  }
  if (!failed && mode != kNoMode) fchmod(fileno(out), mode);  // not reported
  if (fclose(out) != 0 && !failed) {
    failed = true;
    result = VEPCFG_OPEN_FAILED;
  }
  if (failed) {
    unlink(scratch);
    return result;
  }
  if (rename(scratch, path) != 0) {
    unlink(scratch);
    return VEPCFG_RENAME_FAILED;
  }
  SyncFolderOf(path);
  return result;
}

int VepCfg::writeToVepFile(const String& key, const String& value, const String& path) {
  return rewrite(path, tmpFileName, kNoMode, kNoMode, false, key, value);
}
int VepCfg::writeToVepFile(const String& key, const String& value, const String& path, unsigned mode) {
  return rewrite(path, tmpFileName, mode, kNoMode, false, key, value);
}
int VepCfg::writeToVepFile(const String& key, const String& value, const String& path, unsigned mode,
                           unsigned mask) {
  return rewrite(path, tmpFileName, mode, mask, false, key, value);
}

int VepCfg::writeToTraceFile(const String& key, const String& value, const String& path) {
  return rewrite(path, tmpLogFileName, kNoMode, kNoMode, true, key, value);
}
int VepCfg::writeToTraceFile(const String& key, const String& value, const String& path, unsigned mode) {
  return rewrite(path, tmpLogFileName, mode, kNoMode, true, key, value);
}
int VepCfg::writeToTraceFile(const String& key, const String& value, const String& path, unsigned mode,
                             unsigned mask) {
  return rewrite(path, tmpLogFileName, mode, mask, true, key, value);
}

// ---- the update

int VepCfg::instSetKey(const String& key, String& value) {
  if (value.indexOf(L'%', 0) >= 0) return VEPCFG_VALUE_REFUSED;
  // A rewrite replaces the lines whose key equals this one and writes key "=" value: the
  // empty key would take every line without "=" (the header too), a key holding "=" would
  // read back as another key, and a line end would write lines of other keys (fixed ones
  // among them).  Such keys and values are refused before anything changes.
  if (key.length() == 0 || key.indexOf(L'=', 0) >= 0 || key.indexOf(L'\n', 0) >= 0 || value.indexOf(L'\n', 0) >= 0)
    return VEPCFG_VALUE_REFUSED;
  if (!vepFileName[0]) return VEPCFG_NO_CONFIG_DIR;
  // The update needs to read and to write the file (no file is created here).
  for (int flags : {O_RDONLY, O_WRONLY | O_APPEND}) {
    int fd = open(vepFileName, flags | O_CLOEXEC);
    if (fd < 0) return VEPCFG_ACCESS_DENIED;
    close(fd);
  }
  const String vep(vepFileName);
  const String trace(vepLogFileName);
  auto writeVep = [&](const String& k, const String& v) { return writeToVepFile(k, v, vep, kFileMode, 0); };
  auto writeTrace = [&](const String& k, const String& v) { return writeToTraceFile(k, v, trace, kFileMode, 0); };
  auto traceThenVep = [&]() {
    setInMemory(key, value);
    int rc = writeTrace(key, value);
    return rc == VEPCFG_OK ? writeVep(key, value) : rc;
  };

  if (Is(key, L"trace_file")) {
    if (!TraceFileNameOk(value)) return VEPCFG_VALUE_REFUSED;
    return traceThenVep();
  }
  if (Is(key, L"trace_level")) {
    if (!LevelText(value)) return VEPCFG_VALUE_REFUSED;
    return traceThenVep();
  }
  if (Is(key, L"trace_comp")) {
    const Component* c = ComponentOf(value);
    if (!Is(value, L"All") && !(c && c->settable)) return VEPCFG_VALUE_REFUSED;
    return traceThenVep();
  }
  if (Is(key, L"trace_file_num") || Is(key, L"trace_file_size")) {
    if (!OnlyDigits(value)) return VEPCFG_VALUE_REFUSED;
    return traceThenVep();
  }
  if (Is(key, L"fscanner.provider")) {
    bool known = false;
    for (const wchar_t* p : {L"provider_standard", L"provider_cache", L"provider_monitor", L"provider_remote_cache"})
      known = known || Is(value, p);
    if (!known) return VEPCFG_VALUE_REFUSED;
    if (Is(value, L"provider_monitor")) {
      if (installationType() != VEP_INSTALL_GLOBAL) return VEPCFG_VALUE_REFUSED;
      if (!UserInfo::isUserAdministrator()) return VEPCFG_NOT_ADMINISTRATOR;
    }
    return updateProvider(value);
  }
  if (Is(key, L"swscanner.default_input_file") || Is(key, L"swscanner.default_config_file")) {
    value.replace(L'\\', L'/');
    setInMemory(key, value);
    return writeVep(key, value);
  }
  if (Is(key, L"hwscanner.timeout")) {
    if (!OnlyDigits(value)) return VEPCFG_VALUE_REFUSED;
    setInMemory(key, value);
    return writeVep(key, value);
  }
  for (const wchar_t* fixed :
       {L"fscanner.home", L"version", L"config_dir", L"swscanner.xss_schema_location", L"trace_file_path"})
    if (Is(key, fixed)) return VEPCFG_KEY_FIXED;
  if (Is(key, L"hwscanner.config_file")) {
    value.replace(L'\\', L'/');
    setInMemory(key, value);
    return writeVep(key, value);
  }
  if (Is(key, L"common_trace_path")) {
    value.replace(L'\\', L'/');
    setInMemory(key, value);
    return updateTracePath(value);
  }
  if (Is(key, L"fscanner.provider_cache.home") || Is(key, L"fscanner.provider_monitor.home")) {
    struct stat st;
    if (stat(value, &st) != 0) return VEPCFG_NO_DIRECTORY;
    setInMemory(key, value);
    return writeVep(key, value);
  }
  setInMemory(key, value);
  return writeVep(key, value);
}

int VepCfg::updateProvider(const String& value) {
  const String key(L"fscanner.provider");
  KeyMap::iterator it = m_Keys.find(key);
  if (it == m_Keys.end()) return VEPCFG_OK;
  if (it->second.compareTo(value, 0) == 0) return VEPCFG_OK;
  bool cacheSwap = (Is(it->second, L"provider_cache") && Is(value, L"provider_remote_cache")) ||
                   (Is(it->second, L"provider_remote_cache") && Is(value, L"provider_cache"));
  if (!cacheSwap) {
    // The running file-system scanner stops when its program is started with -shutdown:
    // directly, without a shell, its output drained and the program waited for.
    String program = instGetKey(String(L"fscanner.home"), nullptr);
    program.concat(L"/fssurvey");
    ZPopen::ZPopenOutBuf out = {nullptr, 0, 0, 0};
    ZPopen::collect(Process::createProcess(program.getBuffer(), L"-shutdown", nullptr), out, nullptr);
    free(out.data);
  }
  setInMemory(key, value);
  return writeToVepFile(key, value, String(vepFileName), kFileMode, 0);
}

int VepCfg::updateTracePath(const String& value) {
  const String vep(vepFileName);
  const String trace(vepLogFileName);
  int first = writeToVepFile(String(L"common_trace_path"), value, vep, kFileMode, 0);
  if (first == VEPCFG_OK) first = writeToVepFile(String(L"trace_file_path"), value, vep, kFileMode, 0);
  if (first == VEPCFG_OK) {
    String traceFile = instGetKey(String(L"trace_file"), nullptr);
    first = writeToTraceFile(String(L"trace_file"), traceFile, trace, kFileMode, 0);
  }
  // A single-user installation owns its trace folder: it is made and opened up.
  String marker(m_VepConfigDir);
  marker.concat(L"SingleUserMode");
  if (FILE* f = fopen(marker, "r")) {
    fclose(f);
    makeDirectoryPath(value, 0755);
    int rc = writeToTraceFile(String(kDirPermKey), String(L"0755"), trace, kFileMode, 0);
    if (first == VEPCFG_OK) first = rc;
    rc = writeToTraceFile(String(kFilePermKey), String(L"0755"), trace, kFileMode, 0);
    if (first == VEPCFG_OK) first = rc;
  }
  return first;
}

bool makeDirectoryPath(const char* path, unsigned mode) {
  if (!path || !*path) return true;
  if (mode == 0) mode = 0777;
  std::string p(path);
  size_t pos = p[0] == '/' ? 1 : 0;
  while (pos <= p.size()) {
    size_t slash = p.find('/', pos);
    if (slash == std::string::npos) slash = p.size();
    std::string prefix = p.substr(0, slash);
    if (slash > pos) {
      struct stat st;
      if (stat(prefix.c_str(), &st) != 0) {
        if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return false;
        chmod(prefix.c_str(), mode);
      }
    }
    pos = slash + 1;
  }
  return true;
}
