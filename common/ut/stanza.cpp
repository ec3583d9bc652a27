// Stanza files.
#include "common/ut/stanza.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/mem/zormem.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// A new file's permission before the umask, as a file made afresh gets it.
constexpr mode_t kNewFileMode = 0666;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

const char* skipBlanks(const char* s) {
  while (*s && isBlank(*s)) ++s;
  return s;
}

void trimRight(char* s) {
  size_t n = strlen(s);
  while (n > 0 && isBlank(s[n - 1])) s[--n] = '\0';
}

std::string upper7(const char* s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// "[SECTION]" as a header line must contain it.
std::string headerTag(const char* section) { return "[" + upper7(section ? section : "") + "]"; }

bool isHeader(const char* line, const std::string& tag) {
  const char* p = skipBlanks(line);
  if (*p == ';') return false;
  return upper7(line).find(tag) != std::string::npos;
}

// One line into buf: 1, 0 at the end of the file, -1 when it has no newline within
// the buffer (too long, or a last line without newline).
int readLine(FILE* f, char* buf) {
  if (fgets(buf, STANZA_LINE_BUF, f) == nullptr) return 0;
  return strchr(buf, '\n') != nullptr ? 1 : -1;
}

// 1 found (positioned after the header), 0 not found, -1 too-long line or error.
int findStanza(const char* section, FILE* f) {
  if (section == nullptr || f == nullptr) return -1;
  std::string tag = headerTag(section);
  char* buf = static_cast<char*>(zorMalloc(STANZA_LINE_BUF, __FILE_NAME__, __LINE__));
  if (buf == nullptr) return -1;
  int result = 0;
  if (fseek(f, 0, SEEK_SET) != 0) result = -1;
  while (result == 0) {
    int r = readLine(f, buf);
    if (r == 0) break;
    if (r < 0) {
      printf("A line longer than %d was found while searching for stanza %s. Processing for that "
             "stanza terminated.\n",
             STANZA_LINE_MAX, section);
      TRACE_VA(TR_ERROR, trSrcFile, __LINE__, "FindStanza(): input line too long in stanza %s\n",
               section);
      result = -1;
      break;
    }
    if (isHeader(buf, tag)) result = 1;
  }
  zorFree(buf, __FILE_NAME__, __LINE__);
  return result;
}

std::atomic<unsigned> gWorkFileSeq{0};

// A work file beside target, made afresh (never through a link): with keep, of the old
// file's permission bits; else 0666 less the umask.  -1 when none can be made.
int newFileBeside(const std::string& target, const mode_t* keep, std::string* name) {
  for (int tries = 0; tries < 100; ++tries) {
    *name = target + "." + std::to_string(getpid()) + "." + std::to_string(++gWorkFileSeq);
    const int fd =
        open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, keep ? 0600 : kNewFileMode);
    if (fd >= 0) {
      if (keep && fchmod(fd, *keep) != 0) {
        close(fd);
        unlink(name->c_str());
        return -1;
      }
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Writes a file's new content into a new file beside it and renames it over path, so
// that a write that fails half-way leaves the old file whole (truncating it first would
// lose it).  A path that is a symbolic link has its target replaced, so that the link
// stays.  keep: the old file's permission bits (null for a new file).
template <typename Body>
bool replaceFile(const char* path, const mode_t* keep, Body body) {
  std::string target = path;
  if (char* real = realpath(path, nullptr)) {
    target = real;
    free(real);
  }
  std::string name;
  const int fd = newFileBeside(target, keep, &name);
  if (fd < 0) return false;
  FILE* out = fdopen(fd, "w");
  if (out == nullptr) {
    close(fd);
    unlink(name.c_str());
    return false;
  }
  bool ok = body(out);
  if (fflush(out) != 0 || ferror(out)) ok = false;
  if (ok && fsync(fd) != 0) ok = false;
  if (fclose(out) != 0) ok = false;
  if (ok && rename(name.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) unlink(name.c_str());
  return ok;
}

// Writes path: into the existing file, or as a new file with the section.  1 when
// written, 0 otherwise.
int putStanza(const char* path, const char* section, const char* key, const void* data,
              stanzaInserter inserter) {
  FILE* in = stanzaOpenRead(path);
  if (in != nullptr) {
    int r = InsertStanzaStuff(path, section, in, key, data, inserter);
    fclose(in);
    return r;
  }
  // Only a missing file is made afresh: one that exists but cannot be read (or is no
  // regular file) would lose its content to the new one, or block the writer.
  if (errno != ENOENT) return 0;
  int result = 0;
  bool ok = replaceFile(path, nullptr, [&](FILE* out) {
    if (fprintf(out, "[%s]\n", section) < 0) return false;
    result = inserter(out, key, data);
    return true;
  });
  return ok ? result : 0;
}

}  // namespace

FILE* stanzaOpenRead(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  // Not blocking, and only a regular file: a FIFO named as the file would block the
  // client for ever.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  FILE* f = fdopen(fd, "r");
  if (f == nullptr) close(fd);
  return f;
}

int FindStanza(const char* section, FILE* file) { return findStanza(section, file) == 1 ? 1 : 0; }

char* ExpandEnvironmentStrings(const char* text, char* out) {
  if (out == nullptr) return nullptr;
  std::string r;
  const char* p = text ? text : "";
  while (*p) {
    const char* ref = strstr(p, "${");
    if (ref == nullptr) {
      r += p;
      break;
    }
    r.append(p, static_cast<size_t>(ref - p));
    const char* name = ref + 2;
    const char* end = strchr(name, '}');
    std::string var = end ? std::string(name, static_cast<size_t>(end - name)) : std::string(name);
    // Nothing in a set-uid process: the caller's environment would pick texts for a
    // privileged one.
    const char* v = var.empty() ? nullptr : secure_getenv(var.c_str());
    if (v) r += v;
    if (end == nullptr) break;
    p = end + 1;
  }
  if (r.size() > STANZA_EXPAND_MAX) r.resize(STANZA_EXPAND_MAX);
  memcpy(out, r.c_str(), r.size() + 1);
  return out;
}

int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                            char* value, const char* file) {
  if (value == nullptr) return 0;
  auto setDefault = [&]() {
    snprintf(value, STANZA_VALUE_BUF, "%s", defaultValue ? defaultValue : "");
  };
  setDefault();
  FILE* f = stanzaOpenRead(file);
  if (f == nullptr) return static_cast<int>(strlen(value));
  if (key != nullptr && findStanza(section, f) == 1) {
    char* buf = static_cast<char*>(zorMalloc(STANZA_LINE_BUF, __FILE_NAME__, __LINE__));
    while (buf != nullptr) {
      int r = readLine(f, buf);
      if (r == 0) break;
      if (r < 0) {
        printf("A line longer than %d was found in stanza %s. Processing of the stanza "
               "terminated.\n",
               STANZA_LINE_MAX, section);
        TRACE_VA(TR_ERROR, trSrcFile, __LINE__,
                 "GetPrivateProfileString(): input line too long in stanza %s\n", section);
        break;
      }
      const char* p = skipBlanks(buf);
      if (*p == '\0' || *p == ';') continue;
      if (*p == '[') break;
      const char* eq = strchr(p, '=');
      if (eq == nullptr) continue;
      if (static_cast<size_t>(eq - p) == strlen(key) && strncasecmp(p, key, strlen(key)) == 0) {
        snprintf(value, STANZA_VALUE_BUF, "%s", eq + 1);
        trimRight(value);
        break;
      }
    }
    if (buf) zorFree(buf, __FILE_NAME__, __LINE__);
  }
  fclose(f);
  return static_cast<int>(strlen(value));
}

int GetPrivateProfileSection(const char* section, char** values, const char* file,
                             uint16_t maxCount) {
  if (values == nullptr) return 0;
  FILE* f = stanzaOpenRead(file);
  if (f == nullptr) return 0;
  int count = 0;
  if (findStanza(section, f) == 1) {
    char* buf = static_cast<char*>(zorMalloc(STANZA_LINE_BUF, __FILE_NAME__, __LINE__));
    bool failed = buf == nullptr;
    while (!failed) {
      int r = readLine(f, buf);
      if (r == 0) break;
      if (r < 0) {
        printf("A line longer than %d was found in stanza %s. Processing terminated.\n",
               STANZA_LINE_MAX, section);
        TRACE_VA(TR_ERROR, trSrcFile, __LINE__,
                 "GetPrivateProfileSection(): input line too long in stanza %s\n", section);
        failed = true;
        break;
      }
      const char* p = skipBlanks(buf);
      if (*p == '[') break;
      if (*p == '\0' || *p == ';') continue;
      if (count >= maxCount) {
        count = maxCount + 1;
        break;
      }
      trimRight(buf);
      char* copy = StrDup(p);
      if (copy == nullptr) {
        failed = true;
        break;
      }
      if (values[count]) zorFree(values[count], __FILE_NAME__, __LINE__);
      values[count++] = copy;
    }
    if (buf) zorFree(buf, __FILE_NAME__, __LINE__);
    if (failed || count > maxCount) {
      for (int i = 0; i < count && i < maxCount; ++i) {
        if (values[i]) zorFree(values[i], __FILE_NAME__, __LINE__);
        values[i] = nullptr;
      }
      if (failed) count = 0;
    } else {
      values[count] = nullptr;
    }
  }
  fclose(f);
  return count;
}

char* psGetStanzaStringValue(const char* section, const char* key, const char* defaultValue,
                             const char* file) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__,
           "psGetStanzaStringValue(): Entry, file: %s, stanza: %s, value name: %s\n",
           file ? file : "", section ? section : "", key ? key : "");
  char* raw = static_cast<char*>(zorMalloc(STANZA_VALUE_BUF, __FILE_NAME__, __LINE__));
  if (raw == nullptr) return nullptr;
  char* result = nullptr;
  if (GetPrivateProfileString(section, key, defaultValue, raw, file) > 0) {
    char* expanded = static_cast<char*>(zorMalloc(STANZA_VALUE_BUF, __FILE_NAME__, __LINE__));
    if (expanded) {
      ExpandEnvironmentStrings(raw, expanded);
      result = StrDup(expanded);
      zorFree(expanded, __FILE_NAME__, __LINE__);
    }
  }
  zorFree(raw, __FILE_NAME__, __LINE__);
  return result;
}

int psGetStanzaStrings(const char* file, const char* section, char** values, uint16_t* count,
                       uint16_t maxCount) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "psGetStanzaStrings(): Entry, file: %s, stanza: %s\n",
           file ? file : "", section ? section : "");
  if (count) *count = 0;
  int n = GetPrivateProfileSection(section, values, file, maxCount);
  if (n > maxCount) return STANZA_TOO_MANY;
  if (n == 0) return RC_NOT_FOUND;
  char* expanded = static_cast<char*>(zorMalloc(STANZA_VALUE_BUF, __FILE_NAME__, __LINE__));
  if (expanded == nullptr) {
    for (int i = 0; i < n; ++i) {
      zorFree(values[i], __FILE_NAME__, __LINE__);
      values[i] = nullptr;
    }
    return RC_NO_MEMORY;
  }
  for (int i = 0; i < n; ++i) {
    ExpandEnvironmentStrings(values[i], expanded);
    char* copy = StrDup(expanded);
    if (copy == nullptr) continue;  // keeps the unexpanded text
    zorFree(values[i], __FILE_NAME__, __LINE__);
    values[i] = copy;
  }
  zorFree(expanded, __FILE_NAME__, __LINE__);
  if (count) *count = static_cast<uint16_t>(n);
  return 0;
}

int ArrayInsert(FILE* out, const char*, const void* data) {
  auto* const* values = static_cast<char* const*>(data);
  for (; values && *values; ++values) fprintf(out, "%s\n", *values);
  return 1;
}

int ValueInsert(FILE* out, const char* key, const void* data) {
  fprintf(out, "%s=%s\n", key, static_cast<const char*>(data));
  return 1;
}

int InsertStanzaStuff(const char* path, const char* section, FILE* in, const char* key,
                      const void* data, stanzaInserter inserter) {
  if (path == nullptr || section == nullptr || in == nullptr || inserter == nullptr) return 0;
  int found = findStanza(section, in);
  // A file that cannot be read through is left as it is.
  if (found < 0) return 0;

  struct stat st;
  const bool known = fstat(fileno(in), &st) == 0;
  const mode_t oldMode = known ? (st.st_mode & 07777) : 0;
  const mode_t* mode = known ? &oldMode : nullptr;
  std::string content;
  if (fseek(in, 0, SEEK_SET) != 0) return 0;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) content.append(chunk, n);
  if (ferror(in)) return 0;

  int result = 0;
  bool ok;
  if (found == 0) {
    ok = replaceFile(path, mode, [&](FILE* out) {
      if (fwrite(content.data(), 1, content.size(), out) != content.size()) return false;
      if (fprintf(out, "[%s]\n", section) < 0) return false;
      result = inserter(out, key, data);
      return true;
    });
    return ok ? result : 0;
  }

  std::vector<std::string> lines;
  for (size_t pos = 0; pos < content.size();) {
    size_t nl = content.find('\n', pos);
    size_t end = nl == std::string::npos ? content.size() : nl + 1;
    lines.push_back(content.substr(pos, end - pos));
    pos = end;
  }
  std::string tag = headerTag(section);
  ok = replaceFile(path, mode, [&](FILE* out) {
    size_t i = 0;
    for (; i < lines.size(); ++i) {
      fputs(lines[i].c_str(), out);
      if (isHeader(lines[i].c_str(), tag)) {
        ++i;
        break;
      }
    }
    result = inserter(out, key, data);
    bool rest = false;  // copy everything from here on
    for (; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      if (rest) {
        fputs(l.c_str(), out);
        continue;
      }
      const char* p = skipBlanks(l.c_str());
      if (*p == ';') {
        fputs(l.c_str(), out);
        continue;
      }
      if (l.find('[') != std::string::npos) {
        fputs(l.c_str(), out);
        rest = true;
        continue;
      }
      if (key == nullptr) continue;  // list form: the old plain values go
      // The old value is the line of this very key: a line whose key merely begins
      // with it (port and portnumber) belongs to another value and stays.
      const char* eq = strchr(p, '=');
      if (eq != nullptr && static_cast<size_t>(eq - p) == strlen(key) &&
          strncasecmp(p, key, strlen(key)) == 0) {
        rest = true;  // the old value goes, the rest stays
        continue;
      }
      fputs(l.c_str(), out);
    }
    return true;
  });
  return ok ? result : 0;
}

int psPutStanzaStringValue(const char* section, const char* key, const char* value,
                           const char* file) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__,
           "psPutStanzaStringValue(): Entry, file: %s, stanza: %s value Name: %s\n",
           file ? file : "", section ? section : "", key ? key : "");
  if (key == nullptr || *key == '\0' || value == nullptr || *value == '\0' || section == nullptr ||
      file == nullptr)
    return 0;
  return putStanza(file, section, key, value, ValueInsert);
}

int psPutStanzaStrings(const char* file, const char* section, char** values) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "psPutStanzaStrings(): Entry, file: %s, stanza: %s\n",
           file ? file : "", section ? section : "");
  if (file == nullptr || section == nullptr) return 0;
  return putStanza(file, section, nullptr, values, ArrayInsert);
}
