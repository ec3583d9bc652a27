/*
 * Runs the system's `file` program over one name, a folder's entries or a ready list, and decides
 * from the words of the description whether a file passes include and exclude lists. runFile turns
 * the output into records, and lineOf joins them to lines of path, colon and description.
 * getFileTypeEx and getFileTypeEx_2 first look in their process-wide cache; on a miss they ask
 * about the folder's entries together, return the wanted line and cache the others. Cached lines
 * are taken out when served. The path is cut off before the description is split, so words in a
 * file's name do not count as its type.
 */
#include "scanner/fsscan/fscommon/FileType.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cwchar>

#include "scanner/base/Process.h"
#include "scanner/base/String.h"
#include "scanner/fsscan/fscommon/FsTrace.h"
#include "scanner/fsscan/fscommon/WideText.h"

namespace {

// Names per run of `file` when they go as arguments.
const size_t kNamesPerRun = 256;
unsigned g_batch1 = 0, g_batch2 = 0;

std::wstring toWide(const std::string& s) { return ::toWide(s.c_str()); }

// For the output "/a/b\0: ASCII text\n" name is "/a/b" and rest is ": ASCII text".
struct TypeRecord {
  std::string name;
  std::string rest;  // from the ':' after the name to the end of the line
};

// Runs `file -N -r -0` with args (the environment with LANG=C, input from /dev/null, errors
// dropped) and parses its records "name\0: description\n".  False when it cannot run.
bool runFile(const std::vector<std::string>& args, std::vector<TypeRecord>& out) {
  static const std::string program = [] {
    String found = ZPopen::findProgram(String("file"));
    return std::string(static_cast<const char*>(found));
  }();
  if (program.empty() || program[0] != '/') return false;
  std::vector<std::string> argv = {program, "-N", "-r", "-0"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // The pointers reach into the strings of argv, so argv must not change from here on. Both arrays
  // are built before the fork, which leaves the child little more than system calls to make.
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  // The caller's environment with LANG set to C.
  char lang[] = "LANG=C";
  std::vector<char*> envp;
  for (char** e = environ; e && *e; ++e)
    if (strncmp(*e, "LANG=", 5) != 0) envp.push_back(*e);
  envp.push_back(lang);
  envp.push_back(nullptr);
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) {
    close(p[0]);
    close(p[1]);
    return false;
  }
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 2);
    }
    // dup2 clears close-on-exec on the copy, so the program keeps descriptor 1 while the original
    // pipe ends close at execve.
    dup2(p[1], 1);
    execve(program.c_str(), cargv.data(), envp.data());
    _exit(127);
  }
  // While the parent held its own write end open, read would never report the end of the output.
  close(p[1]);
  std::string data;
  char buf[8192];
  for (;;) {
    ssize_t n = read(p[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(p[0]);
  int status = 0;
  // Waiting comes after the output is drained: a child blocked on a full pipe would never exit.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  size_t pos = 0;
  while (pos < data.size()) {
    // The name runs to the zero byte, so a newline inside it does not end the record; only the
    // description ends at a newline.
    size_t zero = data.find('\0', pos);
    if (zero == std::string::npos) break;
    size_t nl = data.find('\n', zero);
    if (nl == std::string::npos) nl = data.size();
    TypeRecord r{data.substr(pos, zero - pos), data.substr(zero + 1, nl - zero - 1)};
    out.push_back(r);
    pos = nl + 1;
  }
  // An exit status other than 127, which the child uses for a failed execve, counts as a run.
  // Records parsed so far stay in out either way.
  return WIFEXITED(status) && WEXITSTATUS(status) != 127;
}

std::wstring lineOf(const TypeRecord& r) { return toWide(r.name) + toWide(r.rest); }

bool isSplitChar(wchar_t c) { return c == L' ' || c == L',' || c == L':'; }

// "/etc/passwd" gives "/etc", "/core" gives "/" and "core" gives an empty string, on which the
// callers ask about the one file alone.
std::string directoryOf(const std::string& path) {
  size_t cut = path.rfind('/');
  if (cut == std::string::npos) return std::string();
  return cut == 0 ? "/" : path.substr(0, cut);
}

// The root gets no second slash: "//core" would not equal the wanted path "/core" when
// lookupInDirectory compares names.
std::string joinPath(const std::string& dir, const std::string& name) { return dir == "/" ? "/" + name : dir + "/" + name; }

std::wstring descriptionText(const wchar_t* afterPath) {
  std::wstring d = afterPath;
  for (wchar_t& c : d)
    if (c == L'\t' || c == L'\n') c = L' ';
  size_t a = d.find_first_not_of(L" \t\r\n\v\f");
  size_t b = d.find_last_not_of(L" \t\r\n\v\f");
  return a == std::wstring::npos ? std::wstring() : d.substr(a, b - a + 1);
}

}  // namespace

Element::Element(int id, const wchar_t* text, size_t pathLength) { setData(id, text, pathLength); }

Element::Element(const Element& other) { setData(other.id_, other.text_, other.pathLength_); }

Element& Element::operator=(const Element& other) {
  if (this != &other) setData(other.id_, other.text_, other.pathLength_);
  return *this;
}

Element::~Element() { free(text_); }

// The copy is made before the old text is freed, so text may point into this element itself. When
// the copy fails the element becomes empty, with id -1 and length 0.
void Element::setData(int id, const wchar_t* text, size_t pathLength) {
  wchar_t* copy = text && id >= 0 ? fscan::wcsdup(text) : nullptr;
  free(text_);
  text_ = copy;
  id_ = copy ? id : -1;
  pathLength_ = copy ? pathLength : 0;
}

FileTypeCache::FileTypeCache(unsigned size) : capacity_(size > 4096 ? size : 4096) {}

bool FileTypeCache::insert(const Element& element) {
  // Room is made by whole batches. The loop stops when the oldest batch is the one being filled,
  // so 5000 lines of one folder grow a cache of 4096 to 5000 instead of losing the first ones.
  // lastBatch_ tells that batch from an old one whose number has come round again.
  while (elements_.size() >= capacity_ && !elements_.empty()) {
    int oldest = elements_.front().getId();
    if (oldest == element.getId() && element.getId() == lastBatch_) break;
    while (!elements_.empty() && elements_.front().getId() == oldest) elements_.pop_front();
  }
  lastBatch_ = element.getId();
  elements_.push_back(element);
  return true;
}

Element FileTypeCache::find(const wchar_t* text, bool remove) {
  if (!text) return Element();
  size_t n = wcslen(text);
  for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
    if (it->getText() && wcsncmp(it->getText(), text, n) == 0) {
      Element hit = *it;
      // The base of a reverse iterator is the element after it, hence the step with std::next to
      // erase the hit itself.
      if (remove) elements_.erase(std::next(it).base());
      return hit;
    }
  }
  return Element();
}

Element FileTypeCache::findPath(const wchar_t* path, bool remove) {
  if (!path) return Element();
  size_t n = wcslen(path);
  for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
    // The stored length settles names that hold a colon: for the path "/a", the line "/a: b: data"
    // of a file named "a: b" has length 5, not 2, and is passed over.
    if (it->getText() && it->pathLength() == n && wcsncmp(it->getText(), path, n) == 0 && it->getText()[n] == L':') {
      Element hit = *it;
      if (remove) elements_.erase(std::next(it).base());
      return hit;
    }
  }
  return Element();
}

void FileTypeCache::print() const {
  for (const Element& e : elements_) FS_TRACE_MAX("FileTypeCache::print", "[%d] - %S\n", e.getId(), e.getText());
}

int makeListFile(const char* directory, const char* listFile) {
  if (!directory || !listFile) return -1;
  int fd = open(listFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  FILE* out = fdopen(fd, "w");
  if (!out) {
    close(fd);
    return -1;
  }
  std::string dir = directory;
  if (dir.empty() || dir.back() != '/') dir += '/';
  DIR* d = opendir(dir.c_str());
  if (!d) {
    FS_TRACE_MIN("::makeListFile", "::makeListFile - opendir on '%s' path failed!'\n", dir.c_str());
    fclose(out);
    return -1;
  }
  FS_TRACE_MAX("::makeListFile", "::makeListFile - opendir on '%s' correct'\n", dir.c_str());
  int count = 0;
  while (struct dirent* e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    std::string full = dir + e->d_name;
    struct stat st;
    // lstat looks at a link itself, so a link to a folder is listed while the folder is not. An
    // entry that cannot be examined is left out and the rest go on.
    if (lstat(full.c_str(), &st) != 0) {
      FS_TRACE_MIN("::makeListFile", "::makeListFile - stat on '%s' file failed!\n", full.c_str());
      continue;
    }
    if (S_ISDIR(st.st_mode)) continue;
    fprintf(out, "%s\n", full.c_str());
    ++count;
  }
  bool ok = closedir(d) == 0;
  ok = fclose(out) == 0 && ok;
  return ok ? count : -1;
}

FileTypeChecker::FileTypeChecker() = default;

FileTypeChecker::~FileTypeChecker() {
  if (!listFile_.empty()) unlink(listFile_.c_str());
  if (!listDir_.empty()) rmdir(listDir_.c_str());
}

FileTypeCache& FileTypeChecker::cache1() {
  static FileTypeCache c;
  return c;
}

FileTypeCache& FileTypeChecker::cache2() {
  static FileTypeCache c;
  return c;
}

const std::string& FileTypeChecker::listFile() {
  if (listDir_.empty()) {
    // secure_getenv gives null in a program running with raised privileges, so TMPDIR is then
    // ignored for /tmp. mkdtemp fills in the X's and makes the folder for its owner alone; when it
    // fails both names stay empty and the next call tries again.
    const char* tmp = secure_getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vep_types_XXXXXX";
    if (mkdtemp(templ.data())) {
      listDir_ = templ;
      listFile_ = listDir_ + "/list";
    }
  }
  return listFile_;
}

bool FileTypeChecker::fileTypeSplitter(const wchar_t* text, std::vector<std::wstring>& list) {
  if (!text) {
    FS_TRACE_MIN("FileTypeChecker::fileTypeSplitter", "FileTypeChecker::fileTypeSplitter - unable to split a null pointer string\n");
    return false;
  }
  bool found = false;
  std::wstring word;
  for (const wchar_t* p = text;; ++p) {
    // The end of the text closes a word like a separator does, so the last word is not lost. "ELF
    // 64-bit, x86-64" gives "ELF", "64-bit" and "x86-64"; the empty word between comma and blank
    // is dropped.
    if (!*p || isSplitChar(*p)) {
      std::wstring w = descriptionText(word.c_str());
      if (!w.empty()) {
        list.push_back(w);
        found = true;
      }
      word.clear();
      if (!*p) break;
    } else {
      word += *p;
    }
  }
  return found;
}

bool FileTypeChecker::checkTypeList(const std::vector<std::wstring>& words, const StringList& typeList) {
  for (int i = 0; i < typeList.size(); ++i) {
    std::vector<std::wstring> entry;
    if (!fileTypeSplitter(typeList.at(i), entry)) {
      FS_TRACE_MID("FileTypeChecker::checkTypeList", "FileTypeChecker::checkTypeList - fileTypeSplitter of '%S' failed!\n",
                   typeList.at(i));
      continue;
    }
    // One shared word is enough, with case counting: the entry "ASCII text" hits "XML text"
    // through "text".
    for (const std::wstring& a : entry)
      for (const std::wstring& b : words)
        if (a == b) return true;
  }
  return false;
}

bool FileTypeChecker::decide(const wchar_t* description, const StringList& include, const StringList& exclude) {
  std::vector<std::wstring> words;
  std::wstring d = descriptionText(description);
  if (!fileTypeSplitter(d.c_str(), words)) {
    FS_TRACE_MID("FileTypeChecker::check", "FileTypeChecker::check - fileTypeSplitter of '%S' failed!\n", d.c_str());
    return false;
  }
  // Exclusion wins: "ASCII text" with include "text" and exclude "ASCII" is refused. An empty
  // include list admits whatever is not excluded.
  bool excluded = exclude.size() > 0 && checkTypeList(words, exclude);
  bool included = include.size() == 0 || checkTypeList(words, include);
  return included && !excluded;
}

bool FileTypeChecker::check(const wchar_t* path, const StringList& typeList) {
  if (typeList.size() == 0) return true;
  wchar_t* line = nullptr;
  if (!path || !getFileTypeEx(path, &line)) return false;
  std::vector<std::wstring> words;
  std::wstring d = descriptionText(line + wcslen(path));
  bool ok = fileTypeSplitter(d.c_str(), words);
  if (!ok) FS_TRACE_MID("FileTypeChecker::check", "FileTypeChecker::check - fileTypeSplitter[2] of '%S' failed!\n", line);
  free(line);
  return ok && checkTypeList(words, typeList);
}

bool FileTypeChecker::check(const wchar_t* directory, const wchar_t* name, const StringList& typeList) {
  if (!directory || !name) return false;
  if (typeList.size() == 0) return true;
  wchar_t* full = getFullPathName(directory, name);
  bool r = full && check(full, typeList);
  free(full);
  return r;
}

bool FileTypeChecker::check(const wchar_t* path, const wchar_t* line, const StringList& include,
                            const StringList& exclude) {
  if (!path) return false;
  if (include.size() == 0 && exclude.size() == 0) return true;
  if (!line) return false;
  size_t n = wcslen(path);
  if (wcsncmp(line, path, n) != 0) {
    FS_TRACE_MID("FileTypeChecker::check", "FileTypeChecker::check - pathFileName '%S' not found in dataBuffer!\n", path);
    return false;
  }
  if (!line[n]) {
    FS_TRACE_MID("FileTypeChecker::check", "FileTypeChecker::check - no type info found in dataBuffer!");
    return false;
  }
  return decide(line + n, include, exclude);
}

bool FileTypeChecker::check(const wchar_t* directory, const wchar_t* name, const wchar_t* line,
                            const StringList& include, const StringList& exclude) {
  if (!directory || !name) return false;
  wchar_t* full = getFullPathName(directory, name);
  bool r = full && check(full, line, include, exclude);
  free(full);
  return r;
}

bool FileTypeChecker::checkFile(const wchar_t* directory, const wchar_t* name, const StringList& include,
                                const StringList& exclude) {
  if (include.size() == 0 && exclude.size() == 0) return true;
  if (!directory || !name) return false;
  wchar_t* full = getFullPathName(directory, name);
  wchar_t* line = nullptr;
  bool matched = full && getFileType(full, &line) && decide(line + wcslen(full), include, exclude);
  FS_TRACE_MAX("FileTypeChecker::check", "FileTypeChecker::check - matched is %s\n", matched ? "true" : "false");
  free(full);
  free(line);
  return matched;
}

bool FileTypeChecker::check(const wchar_t* listFileName, const StringList& include, const StringList& exclude,
                            std::vector<bool>& results) {
  if (!listFileName) {
    FS_TRACE_MIN("FileTypeChecker::check", "FileTypeChecker::check - pathFileName is a null pointer!\n");
    return false;
  }
  // Unlike the single-file forms, two empty lists give false here and leave results untouched.
  if (include.size() == 0 && exclude.size() == 0) return false;
  std::string list = toNarrow(listFileName);
  FILE* f = fopen(list.c_str(), "re");
  if (!f) {
    FS_TRACE_MIN("FileTypeChecker::check", "FileTypeChecker::check - cannot open '%S' data file!\n", listFileName);
    return false;
  }
  std::vector<TypeRecord> records;
  if (!runFile({"-f", list}, records)) {
    FS_TRACE_MIN("FileTypeChecker::check", "FileTypeChecker::check - cannot open '%s' cmd file!\n", list.c_str());
    fclose(f);
    return false;
  }
  char* buf = nullptr;
  size_t cap = 0;
  size_t i = 0;
  bool listEnded = false;
  for (;; ++i) {
    // Line i of the list is paired with record i. The list is read before the record count is
    // tested, so that its end is seen when both stop together: three lines and three records end
    // at i = 3 with listEnded set. With two records, the third line breaks the loop and the call
    // fails, though two results are already appended.
    ssize_t n = getline(&buf, &cap, f);
    if (n < 0) {
      listEnded = true;
      break;
    }
    if (i >= records.size()) break;
    std::wstring path = descriptionText(toWide(std::string(buf, static_cast<size_t>(n))).c_str());
    std::wstring line = lineOf(records[i]);
    results.push_back(check(path.c_str(), line.c_str(), include, exclude));
  }
  free(buf);
  fclose(f);
  if (!listEnded || i != records.size()) {
    FS_TRACE_MIN("FileTypeChecker::check", "FileTypeChecker::check - data corrupted!\n");
    return false;
  }
  return true;
}

bool FileTypeChecker::getFileType(const wchar_t* path, wchar_t** out) {
  if (!path || !out) return false;
  std::string p = toNarrow(path);
  std::vector<TypeRecord> records;
  if (!runFile({"--", p}, records)) return false;
  for (const TypeRecord& r : records) {
    if (r.name == p) {
      *out = fscan::wcsdup(lineOf(r).c_str());
      return *out != nullptr;
    }
  }
  return false;
}

namespace {

// Asks about names in runs of arguments, or else makes the one run that args describes; with both
// empty nothing runs and the result is a miss. The wanted line goes to *out and is not cached,
// while the others are stored for the following lookups.
bool lookupInDirectory(const wchar_t* path, wchar_t** out, FileTypeCache& cache, unsigned& batch,
                       const std::vector<std::string>& names, const std::vector<std::string>& args) {
  std::string p = toNarrow(path);
  std::vector<TypeRecord> records;
  bool found = false;
  const int id = static_cast<int>(batch);
  if (!names.empty()) {
    // 600 names go in runs of 256, 256 and 88, which bounds the argument list. A failed run is not
    // fatal: the records of the others still count.
    for (size_t at = 0; at < names.size(); at += kNamesPerRun) {
      std::vector<std::string> chunk = {"--"};
      for (size_t k = at; k < names.size() && k < at + kNamesPerRun; ++k) chunk.push_back(names[k]);
      runFile(chunk, records);
    }
  } else if (!args.empty()) {
    runFile(args, records);
  }
  for (const TypeRecord& r : records) {
    std::wstring line = lineOf(r);
    if (!found && r.name == p) {
      *out = fscan::wcsdup(line.c_str());
      found = *out != nullptr;
    } else {
      cache.insert(Element(id, line.c_str(), toWide(r.name).size()));
    }
  }
  // 65535 gives 65536 and 65536 gives 1, so the number never turns negative as an int, which
  // setData would take for an empty element.
  batch = batch % 65536 + 1;
  if (!found)
    FS_TRACE_MID("FileTypeChecker::getFileTypeEx", "FileTypeChecker::getFileTypeEx - path file name '%S' not found!\n", path);
  return found;
}

}  // namespace

// The line of path taken out of cache into *out; false on a miss.
static bool takeCached(FileTypeCache& cache, const wchar_t* path, wchar_t** out) {
  // Taking the line out means that a second question about the same path goes to `file` again. A
  // hit whose copy failed still returns true with *out null, which the callers test.
  Element hit = cache.findPath(path, true);
  if (hit.empty()) return false;
  *out = fscan::wcsdup(hit.getText());
  return true;
}

bool FileTypeChecker::getFileTypeEx(const wchar_t* path, wchar_t** out) {
  if (!path || !out || wcslen(path) > 1023) return false;
  if (takeCached(cache1(), path, out)) return *out != nullptr;
  std::string p = toNarrow(path);
  if (p.empty()) {
    FS_TRACE_MIN("FileTypeChecker::getFileTypeEx", "FileTypeChecker::getFileTypeEx - unable to allocate path buffer\n");
    return false;
  }
  std::string dir = directoryOf(p);
  if (dir.empty()) return getFileType(path, out);
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(joinPath(dir, e->d_name));
    closedir(d);
  }
  return lookupInDirectory(path, out, cache1(), g_batch1, names, {});
}

bool FileTypeChecker::getFileTypeEx_2(const wchar_t* path, wchar_t** out) {
  if (!path || !out || wcslen(path) > 1023) return false;
  if (takeCached(cache2(), path, out)) return *out != nullptr;
  std::string p = toNarrow(path);
  std::string dir = directoryOf(p);
  if (dir.empty()) return getFileType(path, out);
  const std::string& list = listFile();
  // A missing list file counts as -1, like a failed listing; -1 and 0 leave args empty, so nothing
  // runs. A single entry needs no list, and the path itself is passed.
  int entries = list.empty() ? -1 : makeListFile(dir.c_str(), list.c_str());
  std::vector<std::string> args;
  if (entries == 1) args = {"--", p};
  else if (entries > 1) args = {"-f", list};
  return lookupInDirectory(path, out, cache2(), g_batch2, {}, args);
}
