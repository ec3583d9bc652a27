// Start and end of the text services, code-set handles, table files and search paths.
#include <ctype.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "scanner/logging/kivo/src/pur/pur_internal.h"
#include "scanner/logging/kivo/src/util/CxMutex.h"
#include "scanner/logging/kivo/src/util/Tos.h"

// Builds code-set handles from table files and keeps two shared ones, the default and the OS
// locale's. A name is reduced by get_table_name to upper-case letters and digits, then cs_new
// finds its image through LoadTable and FillFromTable copies the header into a handle. pur_init
// runs this path for the shared handles, and pur::Resolve starts it when a caller passes null.
// Both shared pointers begin at the static os_uc_ch_t and return to it in pur_uninit.
uc_ch_t utf8_uc_ch_t = {nullptr, 6, "UTF8", 0, 0, 0, 0, 0, {0}, 0, 0, 0};
uc_ch_t os_uc_ch_t = {nullptr, 9, "OS", 0, 0, 0, 0, 0, {0}, 0, 0, 0};
uc_ch_t* const utf8_cs = &utf8_uc_ch_t;
uc_ch_t* const os_cs = &os_uc_ch_t;
const char pur_version[16] = "PUR Version 2.3";

namespace {

unsigned char pur_initialized = 0;
// A static start value gives pur_get_def_cs a handle to return before pur_init, and also while
// pur_init is still loading tables.
uc_ch_t* def_cs = &os_uc_ch_t;
uc_ch_t* os_loc_cs = &os_uc_ch_t;
char* nls_path = nullptr;  // the stored "NLSPATH=..." assignment
char* pur_dir = nullptr;   // the stored "PURDIR=..." assignment

// The two static handles are not heap memory, so pur_cs_free uses this test to leave them alone.
bool BuiltIn(const uc_ch_t* h) { return h == &utf8_uc_ch_t || h == &os_uc_ch_t; }

// Puts "NAME=value" into the environment and keeps it, releasing the one stored before.
void Store(char** slot, const char* name, const char* value) {
  std::string text = std::string(name) + "=" + (value ? value : "");
  char* fresh = TosStringDup(text.c_str());
  // When the copy fails, the environment and the slot both keep the previous assignment.
  if (!fresh) return;
  // putenv stores this very string, not a copy, so it must stay allocated while it is in the
  // environment. The old string is freed only after the new one has replaced it.
  putenv(fresh);
  TosMemoryFree(*slot);
  *slot = fresh;
}

void Unstore(char** slot, const char* name) {
  // An empty slot means Store never set the variable, so a value inherited from the parent process
  // stays.
  if (!*slot) return;
  unsetenv(name);
  TosMemoryFree(*slot);
  *slot = nullptr;
}

// Fixed ASCII ranges, unlike isalnum, give the same table name under every C locale.
bool IsCLetterOrDigit(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; }
bool IsCControlOrSpace(unsigned char c) { return c < 0x20 || c == 0x7f || c == ' '; }

// Reads the whole file; null when it cannot be opened or read.
unsigned char* ReadWhole(const char* path, uint32_t* size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  // Empty files are refused, and the upper limit keeps the size within uint32_t and a positive
  // 32-bit int.
  if (fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_size > 0x7fffffff) {
    close(fd);
    return nullptr;
  }
  size_t n = (size_t)st.st_size;
  unsigned char* data = static_cast<unsigned char*>(TosMemoryMalloc(n));
  if (!data) {
    close(fd);
    return nullptr;
  }
  size_t got = 0;
  // read may deliver less than asked, so the loop collects the pieces. An error or an early end
  // leaves got below n, and the partial data is dropped.
  while (got < n) {
    ssize_t r = read(fd, data + got, n - got);
    if (r <= 0) break;
    got += (size_t)r;
  }
  close(fd);
  if (got != n) {
    TosMemoryFree(data);
    return nullptr;
  }
  *size = (uint32_t)n;
  // The caller owns the buffer and releases it with TosMemoryFree.
  return data;
}

// Multi-byte numbers of a table image: little-endian here; the LDAP client library's copy
// of these services (PUR_LDAP_COPY) reads them big-endian.
uint16_t Word16(const unsigned char* p) {
#ifdef PUR_LDAP_COPY
  return (uint16_t)((p[0] << 8) | p[1]);
#else
  // The bytes 34 12 (hex) give 0x1234.
  return (uint16_t)(p[0] | (p[1] << 8));
#endif
}

uint32_t Word32(const unsigned char* p) {
#ifdef PUR_LDAP_COPY
  // Each byte is widened to uint32_t first, because shifting a promoted int of 0x80 or more left
  // by 24 would not fit a signed int.
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
#else
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
#endif
}

// The minimum size also covers the header offsets that FillFromTable reads without checks of its
// own.
bool IsTable(const unsigned char* data, uint32_t size) {
  return size >= 1760 && data[8] == 'u' && data[9] == 'c' && data[10] == 'v';
}

// A table named name in dir (empty: as it stands), following up to four alias files.
unsigned char* LoadIn(const std::string& dir, const char* name, uint32_t* size) {
  if (dir.size() + strlen(name) + 2 > 255) return nullptr;
  std::string path = dir + name;
  // Five reads are the named file plus four aliases, so alias files that point at each other end
  // in null instead of looping.
  for (int file = 0; file < 5; ++file) {
    uint32_t n = 0;
    unsigned char* data = ReadWhole(path.c_str(), &n);
    if (!data) return nullptr;
    if (IsTable(data, n)) {
      *size = n;
      return data;
    }
    // An alias: its UTF-8 contents name another file of the same folder.
    char converted[33];
    // pur_get_def_cs does not start the services, so the handle used here is whichever one is the
    // default at this moment, even in the middle of pur_init.
    long len = pur_from_utf8(pur_get_def_cs(), reinterpret_cast<char*>(data), (long)n, converted, 32);
    TosMemoryFree(data);
    // A failed conversion becomes an empty alias, which ends the search below.
    if (len < 0) len = 0;
    converted[len] = 0;
    std::string alias;
    // Dropping blanks and control characters keeps the line end of the alias file out of the next
    // path.
    for (long i = 0; i < len; ++i)
      if (!IsCControlOrSpace((unsigned char)converted[i])) alias.push_back(converted[i]);
    if (alias.empty()) return nullptr;
    // For "/d/codeset/abc" the folder is "/d/codeset/"; a path without a slash has an empty
    // folder.
    std::string folder = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    if (folder.size() + alias.size() + 1 > 255) return nullptr;
    path = folder + alias;
  }
  return nullptr;
}

unsigned char* LoadTable(const char* name, uint32_t* size) {
  std::string dirs[4];
  int count = 0;
  std::string purdir = pur_get_dir();
  // Each added number is the length of the suffix plus a terminator: "/codeset/" has 9 characters,
  // hence 10. The order of dirs is the search order, and the first folder that yields a table
  // wins.
  if (!purdir.empty() && purdir.size() + 10 < 255) dirs[count++] = purdir + "/codeset/";
  if (!purdir.empty() && purdir.size() + 2 < 255) dirs[count++] = purdir + "/";
  const char* bindir = pur::Env("BINDIR");
  if (bindir && *bindir && strlen(bindir) + 21 < 255) dirs[count++] = std::string(bindir) + "/../generic/codeset/";
#ifdef PUR_LDAP_COPY
  if (!getauxval(AT_SECURE)) dirs[count++] = "";  // a set-uid program reads no table from "."
#else
  dirs[count++] = "";
#endif
  for (int i = 0; i < count; ++i)
    if (unsigned char* t = LoadIn(dirs[i], name, size)) return t;
  return nullptr;
}

// The handle takes ownership of table, which must have passed IsTable.
void FillFromTable(uc_ch_t* h, unsigned char* table, uint32_t size) {
  h->table = table;
  h->tableSize = size;
  uint16_t cls = Word16(table + 48);
  uint16_t scheme = Word16(table + 50);
  // Scheme 0x1100 overrides the class stored in the table; pur_mblen then counts one byte per
  // character.
  h->cls = scheme == 0x1100 ? 8 : cls;
  size_t i = 0;
  for (; i < 22 && table[16 + i]; ++i) h->name[i] = (char)table[16 + i];
  h->name[i] = 0;
  h->marker = 1;
  h->headerA = Word16(table + 62);
  h->headerB = Word16(table + 56);
  memcpy(h->headerBytes, table + 64, 16);
  h->fromState = h->toState = 0;
  h->subs = 0;
  h->shared = 0;
}

#ifdef PUR_LDAP_COPY
// The aliases file of the code-set folder: lines "name alias"; the first line whose name
// equals the normalised name (case counts) and whose alias is followed by white space
// replaces it.  Read anew at every normalisation; a set-uid program reads none from ".".
void ApplyAlias(char* name, size_t size) {
  const char* dir = pur::Env("PURDIR");
  std::string d = dir ? dir : "";
  FILE* f = nullptr;
  // Each later location is tried only when no earlier one could be opened; the files are not
  // merged.
  if (!d.empty() && d.size() + 17 < 255) f = fopen((d + "/codeset/aliases").c_str(), "re");
  if (!f && !d.empty() && d.size() + 9 < 255) f = fopen((d + "/aliases").c_str(), "re");
  if (!f && !getauxval(AT_SECURE)) f = fopen("aliases", "re");
  if (!f) return;
  char piece[128];
  while (fgets(piece, sizeof piece, f)) {
    if (piece[0] == '#') continue;
    const char* q = piece;
    while (*q && isspace((unsigned char)*q)) ++q;
    const char* t1 = q;
    while (*q && !isspace((unsigned char)*q)) ++q;
    std::string first(t1, (size_t)(q - t1));
    // The name arrives in upper case from get_table_name unless a caller's buffer cut it short, so
    // a first word in lower case does not match.
    if (first != name) continue;
    while (*q && isspace((unsigned char)*q)) ++q;
    const char* t2 = q;
    while (*q && !isspace((unsigned char)*q)) ++q;
    if (!*q || q == t2) continue;  // the alias must be followed by white space
    size_t n = (size_t)(q - t2);
    if (n > size - 1) n = size - 1;
    memcpy(name, t2, n);
    name[n] = 0;
    break;
  }
  fclose(f);
}
#endif

}  // namespace

namespace pur {

// A set-uid program takes no folder from its environment.
const char* Env(const char* name) { return secure_getenv(name); }

uc_ch_t* OsLocale() {
  pur_init();
  return os_loc_cs;
}

// A non-null handle comes back as it is, without starting the services.
uc_ch_t* Resolve(uc_ch_t* h) {
  if (h) return h;
  pur_init();
  return def_cs;
}

bool Read8(const uc_ch_t* h, size_t offset, uint8_t* out) {
  if (!h->table || offset >= h->tableSize) return false;
  *out = h->table[offset];
  return true;
}

bool Read16(const uc_ch_t* h, size_t offset, uint16_t* out) {
  // The second size test catches wrap-around: an offset of SIZE_MAX plus 2 becomes 1 and would
  // pass the first one.
  if (!h->table || offset + 2 > h->tableSize || offset + 2 < offset) return false;
  *out = Word16(h->table + offset);
  return true;
}

bool Read32(const uc_ch_t* h, size_t offset, uint32_t* out) {
  if (!h->table || offset + 4 > h->tableSize || offset + 4 < offset) return false;
  *out = Word32(h->table + offset);
  return true;
}

}  // namespace pur

int get_table_name(const char* name, char* buffer, size_t size) {
  if (size == 0) return 1;
  if (!buffer) return 1;
  char upper[128];
  size_t n = 0;
  for (; name && name[n] && n < 127; ++n) upper[n] = AsciiUpper(name[n]);
  upper[n] = 0;
  // These three names stand for the locale's own code set, whose name is upper-cased again because
  // it replaces the text already treated.
  if (strcmp(upper, "DOS") == 0 || strcmp(upper, "WIN") == 0 || strcmp(upper, "OS") == 0) {
    char codeset[128];
    get_locale_codeset(nullptr, codeset, sizeof codeset);
    for (n = 0; codeset[n] && n < 127; ++n) upper[n] = AsciiUpper(codeset[n]);
    upper[n] = 0;
  }
  const char* p = upper;
  if (strncmp(p, "QRN", 3) == 0) p += 3;
  size_t out = 0;
  // "qrnIso_8859-1" ends as "ISO88591", and "utf-8" as "UTF8", the exact spelling for which cs_new
  // returns the static handle.
  for (; *p && out + 1 < size; ++p)
    if (IsCLetterOrDigit((unsigned char)*p)) buffer[out++] = *p;
  buffer[out] = 0;
#ifdef PUR_LDAP_COPY
  // The alias is applied last, so its case and punctuation reach the file lookup unchanged.
  ApplyAlias(buffer, size);
#endif
  return 0;
}

int pur_init() {
  if (pur_initialized) return 0;
  // Set before the loading, so that a nested pur_init call returns at once instead of recursing.
  pur_initialized = 1;
  const char* wanted = pur::Env("PUR_CODESET");
  if (!wanted || !*wanted) wanted = "OS";
  char name[128];
  get_table_name(wanted, name, sizeof name);
  // If neither the wanted table nor "DEFAULT" loads, def_cs keeps its present handle.
  if (uc_ch_t* h = pur_cs_new(name))
    def_cs = h;
  else if (uc_ch_t* d = pur_cs_new("DEFAULT"))
    def_cs = d;
  get_table_name("OS", name, sizeof name);
  if (uc_ch_t* h = pur_cs_new(name))
    os_loc_cs = h;
  else if (uc_ch_t* d = pur_cs_new("OSDEFAULT"))
    os_loc_cs = d;
  return 0;
}

int pur_uninit() {
  if (!pur_initialized) return 0;
  pur_initialized = 0;
  uc_ch_t* d = def_cs;
  uc_ch_t* o = os_loc_cs;
  def_cs = &os_uc_ch_t;
  os_loc_cs = &os_uc_ch_t;
  // Both pointers may hold one handle, which must be freed only once.
  if (o != d) pur_cs_free(o);
  pur_cs_free(d);
  Unstore(&nls_path, "NLSPATH");
  Unstore(&pur_dir, "PURDIR");
  return 0;
}

int pur_os_cs_name(char* buffer, size_t size) {
  get_table_name("OS", buffer, size);
  return 0;
}

int pur_set_nlspath(const char* templates) {
  Store(&nls_path, "NLSPATH", templates);
  return 0;
}

int pur_set_dir(const char* directory) {
  Store(&pur_dir, "PURDIR", directory);
  return 0;
}

int pur_prepend_nlspath(const char* templates) {
  char* current = TosStringDup(pur_get_nlspath());
  if (!current) return -1;
  // Prepending "/a/%N" to "/b/%N" gives "/a/%N:/b/%N"; with no current value the colon remains at
  // the end.
  std::string value = std::string(templates ? templates : "") + ":" + current;
  TosMemoryFree(current);
  Store(&nls_path, "NLSPATH", value.c_str());
  return 0;
}

const char* pur_get_nlspath() {
  // The pointer leads into the environment and lasts only until the variable is next changed. In a
  // set-uid program the result is empty even after pur_set_nlspath.
  const char* v = pur::Env("NLSPATH");
  return v ? v : "";
}

const char* pur_get_dir() {
  const char* v = pur::Env("PURDIR");
  return v ? v : "";
}

uc_ch_t* cs_new(const char* name) {
  if (!name) return nullptr;
  if (strcmp(name, "UTF8") == 0) return &utf8_uc_ch_t;
  uc_ch_t* h = static_cast<uc_ch_t*>(TosMemoryCalloc(1, sizeof(uc_ch_t)));
  if (!h) return nullptr;
#ifndef PUR_LDAP_COPY
  // This handle has no table, so the pur::Read functions return false for it.
  if (strcmp(name, "INTERNAL37") == 0) {
    h->cls = 9;
    return h;
  }
#endif
  uint32_t size = 0;
  unsigned char* table = LoadTable(name, &size);
  if (!table) {
    TosMemoryFree(h);
    return nullptr;
  }
  FillFromTable(h, table, size);
  return h;
}

uc_ch_t* pur_cs_new(const char* name) {
  if (!name) return nullptr;
  // A name with a separator is a path and skips normalisation, which would strip the separators.
  if (!strchr(name, '/') && !strchr(name, '\\')) {
    char canonical[128];
    get_table_name(name, canonical, sizeof canonical);
    return cs_new(canonical);
  }
  return cs_new(name);
}

int pur_cs_free(uc_ch_t* h) {
  if (!h || BuiltIn(h)) return 0;
  // Resetting the shared pointers first keeps them from pointing at freed memory.
  if (h == def_cs) def_cs = &os_uc_ch_t;
  if (h == os_loc_cs) os_loc_cs = &os_uc_ch_t;
  // Only the owner frees the table; duplicates borrow it, so the original handle must outlive
  // them.
  if (!h->shared) TosMemoryFree(const_cast<unsigned char*>(h->table));
  TosMemoryFree(h);
  return 0;
}

uc_ch_t* pur_dup_handle(const uc_ch_t* h) {
  h = pur::Resolve(const_cast<uc_ch_t*>(h));
  uc_ch_t* d = static_cast<uc_ch_t*>(TosMemoryMalloc(sizeof(uc_ch_t)));
  if (!d) return nullptr;
  *d = *h;
  // The copy starts with fresh conversion state and does not inherit a half-finished conversion.
  d->fromState = d->toState = 0;
  d->subs = 0;
  d->shared = 1;
  return d;
}

const unsigned char* pur_cs_table(const uc_ch_t* h, uint32_t* size) {
  h = pur::Resolve(const_cast<uc_ch_t*>(h));
  if (!h->table) {
    if (size) *size = 0;
    return nullptr;
  }
  if (size) *size = h->tableSize;
  return h->table;
}

int pur_set_def_cs(uc_ch_t* h) {
  // The replaced handle is not freed here. pur_uninit frees the handle that is the default at that
  // time, so a caller must not free it again afterwards.
  def_cs = h ? h : &os_uc_ch_t;
  return 0;
}

// Unlike pur::Resolve(nullptr), this does not start the services.
uc_ch_t* pur_get_def_cs() { return def_cs; }

const char* pur_get_cs_name(const uc_ch_t* h) { return h ? h->name : pur::Resolve(nullptr)->name; }
