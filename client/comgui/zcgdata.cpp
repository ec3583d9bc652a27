// The key-value data file and the restorable file.
#include "client/comgui/zcgdata.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "client/comgui/zcgfile.h"
#include "common/ut/trace.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool holdsLineEnd(const char* t) { return t && strpbrk(t, "\r\n") != nullptr; }

int clampInt(long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v); }

struct CopyJob {
  FILE* source;
};

bool fillCopy(FILE* out, void* context) {
  FILE* in = static_cast<CopyJob*>(context)->source;
  char buf[1024];
  bool ok = true;
  size_t n;
  while (ok && (n = fread(buf, 1, sizeof buf, in)) > 0)
    if (fwrite(buf, 1, n, out) != n) ok = false;
  if (ferror(in)) ok = false;
  if (fflush(out) != 0) ok = false;
  if (ok && fsync(fileno(out)) != 0 && errno != EINVAL && errno != EROFS) ok = false;
  if (fclose(out) != 0) ok = false;
  return ok;
}

}  // namespace

// ---- ZcgBaseDataServer ---------------------------------------------------------------------

char* ZcgBaseDataServer::NewString(const char* text) {
  const char* s = text ? text : "";
  const size_t n = strlen(s) + 1;
  char* c = new char[n];
  memcpy(c, s, n);
  return c;
}

ZcgBaseDataServer::ZcgBaseDataServer(const char* name)
    : store(new TextStoreClass), hadData(0), changed(0), fileName(nullptr) {
  if (name) {
    fileName = NewString(name);
    store->loadFromFile(fileName);
    hadData = store->getNumberOfLines() > 0 ? 1 : 0;
  }
}

ZcgBaseDataServer::~ZcgBaseDataServer() {
  delete store;
  delete[] fileName;
}

char* ZcgBaseDataServer::locateLine(const char* key, int* index) {
  if (index) *index = -1;
  if (!store || !key || !*key || store->getNumberOfLines() == 0) return nullptr;
  const size_t k = strlen(key);
  for (int i = 0; i < store->getNumberOfLines(); ++i) {
    char* line = store->getLine(i);
    if (!line || strncmp(line, key, k) != 0) continue;
    char* p = line + k;
    // The whole key: matched as a prefix, getInt of "Size" would read the value of the line
    // "SizeMax=4" and setInt of "Size" would replace that line, losing the other key's value.
    if (*p && *p != '=' && !isBlank(*p)) continue;
    while (isBlank(*p)) ++p;
    if (*p == '=') ++p;
    if (index) *index = i;
    return p;
  }
  return nullptr;
}

int ZcgBaseDataServer::getInt(const char* key, int* value) {
  const char* v = locateLine(key, nullptr);
  if (!v || !value) return 0;
  *value = clampInt(strtol(v, nullptr, 10));
  return 1;
}

int ZcgBaseDataServer::getInt(const char* key, int* value, int defaultValue) {
  if (getInt(key, value)) return 1;
  if (value) *value = defaultValue;
  return 0;
}

int ZcgBaseDataServer::getInt(const char* key, int* value, int defaultValue, int minimum, int maximum) {
  if (!getInt(key, value)) {
    if (value) *value = defaultValue;
    return 0;
  }
  // Out of range either way: the minimum.
  if (*value < minimum || *value > maximum) *value = minimum;
  return 1;
}

int ZcgBaseDataServer::getDouble(const char* key, double* value) {
  const char* v = locateLine(key, nullptr);
  if (!v || !value) return 0;
  *value = strtod(v, nullptr);
  return 1;
}

int ZcgBaseDataServer::getString(const char* key, char* value) {
  const char* v = locateLine(key, nullptr);
  if (!v || !value) return 0;
  // A line holds at most 2,047 bytes, so kZcgValueSize always suffices.
  const size_t n = strnlen(v, kZcgValueSize - 1);
  memcpy(value, v, n);
  value[n] = '\0';
  return 1;
}

int ZcgBaseDataServer::setLine(const char* key, const char* line) {
  int index = -1;
  locateLine(key, &index);
  const int done = index >= 0 ? store->changeLine(index, line) : store->addLine(line);
  if (!done) return 0;
  changed = 1;
  return 1;
}

// A key or value holding a line end is refused: it would write a second key line of the
// caller's making.  A line of kZcgValueSize bytes or more is refused: it would be read back
// as two lines.
int ZcgBaseDataServer::setInt(const char* key, int value) {
  if (!key || holdsLineEnd(key)) return 0;
  char line[kZcgValueSize];
  if (snprintf(line, sizeof line, "%s=%d", key, value) >= static_cast<int>(sizeof line)) return 0;
  return setLine(key, line);
}

int ZcgBaseDataServer::setDouble(const char* key, double value) {
  if (!key || holdsLineEnd(key)) return 0;
  char line[kZcgValueSize];
  if (snprintf(line, sizeof line, "%s=%g", key, value) >= static_cast<int>(sizeof line)) return 0;
  return setLine(key, line);
}

int ZcgBaseDataServer::setString(const char* key, const char* value) {
  if (!key || !value || holdsLineEnd(key) || holdsLineEnd(value)) return 0;
  if (strlen(key) + strlen(value) >= 490) return 0;
  const std::string line = std::string(key) + "=" + value;
  return setLine(key, line.c_str());
}

int ZcgBaseDataServer::cgDeleteItem(const char* key) {
  if (!key) return 0;
  int index = -1;
  locateLine(key, &index);
  if (index >= 0) {
    store->deleteLine(index);
    changed = 1;
  }
  return 1;
}

int ZcgBaseDataServer::saveAllData() {
  if (!changed || !fileName) return 1;
  return saveAllData(fileName);
}

int ZcgBaseDataServer::saveAllData(const char* name) {
  if (!changed) return 1;
  // A failed write is reported and the data stays unsaved: cleared, the failure would be
  // reported as success and the data counted saved.
  if (!name || store->saveToFile(name) != 0) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "saveAllData(): '%s' not written; the data stays unsaved.\n",
             name ? name : "");
    return 0;
  }
  changed = 0;
  return 1;
}

// ---- ZcgRestorableFile ---------------------------------------------------------------------

ZcgRestorableFile::ZcgRestorableFile() : modified(0), saved(nullptr) {}

ZcgRestorableFile::~ZcgRestorableFile() { delete saved; }

void ZcgRestorableFile::Backup(const DString& fileName) {
  if (!name.isEmpty() && strcmp(name.getAsString(), fileName.getAsString()) == 0) return;
  name = fileName;
  delete saved;
  saved = nullptr;
  if (FILE* f = fopen(name.getAsString(), "r")) {
    fclose(f);
    saved = new TextStoreClass;
    if (saved->loadFromFile(name.getAsString()) != 0) {
      delete saved;  // unreadable after all: absent
      saved = nullptr;
    }
  }
  modified = 0;
}

int ZcgRestorableFile::Overwrite(const DString& sourceName) {
  if (name.isEmpty() || sourceName.isEmpty()) return 0;
  if (name.compareNoCase(sourceName) == 0 || strcmp(name.getAsString(), sourceName.getAsString()) == 0) return 0;
  FILE* in = fopen(sourceName.getAsString(), "r");
  if (!in) return 0;
  CopyJob job{in};
  const int done = zcgWriteWhole(name.getAsString(), 0666, true, fillCopy, &job);
  fclose(in);
  if (!done) return 0;
  modified = 1;
  return 1;
}

// A file not deleted or not put back is reported: true would report it restored.
bool ZcgRestorableFile::Restore() {
  if (!saved && !name.isEmpty()) {
    if (unlink(name.getAsString()) != 0 && errno != ENOENT) return false;
    return true;
  }
  if (modified && saved) return saved->saveToFile(name.getAsString()) == 0;
  modified = 0;
  return false;
}
