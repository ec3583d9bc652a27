#include "scanner/base/File.h"

#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "scanner/base/ErrorManager.h"
#include "scanner/base/WideChar.h"

const wchar_t* File::separator = L"/";
const wchar_t File::separatorChar = L'/';
const wchar_t* File::pathSeparator = L"/";
const wchar_t File::pathSeparatorChar = L'/';

// Trailing '/' go; the name follows after one '/'.  A name under the root stays absolute
// ("/" and "etc" give "/etc").
void File::build(const String& p, const wchar_t* name) {
  String full(p);
  bool rooted = full.charAt(0) == L'/';
  while (full.length() > 0 && full.charAt(full.length() - 1) == L'/')
    full.deleteCharAt(full.length() - 1);
  if (name) {
    if (full.length() > 0 || rooted) full.concat(L'/');
    full.concat(name);
  }
  path = NormalizePath(full);
}

File::File(const char* p, const char* name) {
  String n(name);
  build(String(p), name ? n.getBuffer() : nullptr);
}
File::File(const wchar_t* p, const wchar_t* name) { build(String(p), name); }
File::File(const File& directory, const wchar_t* name) { build(directory.path, name); }
File::File(const String& p, const wchar_t* name) { build(p, name); }
File::File(const String& p, const String& name) { build(p, name.getBuffer()); }
File::File(const File& other) : Object(other), path(other.path) {}

File& File::operator=(const File& other) {
  path = other.path;
  return *this;
}

File::~File() {}

Object* File::clone() const { return new File(*this); }

bool File::equals(const Object* other) const {
  // Another object, or null, read as a File would be read past its end.
  const File* f = dynamic_cast<const File*>(other);
  return f && path.compareTo(f->path, 0) == 0;
}

long File::hashCode() const { return path.hashCode() ^ 0x12D591L; }
String File::toString() const { return path; }
String File::getPath() const { return path; }

String File::getName() const {
  int slash = path.lastIndexOf(L'/', -1);
  return slash < 0 ? path : path.substring(slash + 1);
}

String File::getParent() const {
  int slash = path.lastIndexOf(L'/', -1);
  if (slash < 0 || path.length() == 1) return String();
  return path.substring(0, slash);
}

bool File::isAbsolute() const {
  wchar_t c = path.charAt(0);
  return c == L'/' || c == L'\\';
}

String File::getAbsolutePath() const {
  if (isAbsolute()) return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return String(L"/");
  String full(cwd);
  full.concat(L'/');
  full.concat(path);
  return NormalizePath(full);
}

String File::getCanonicalPath() const { return getAbsolutePath(); }

String File::ToAbsolutePath(const String& p) { return File(p, (const wchar_t*)nullptr).getAbsolutePath(); }

String File::NormalizePath(const String& p) {
  String work(p);
  work.concat(L'/');
  for (int i = work.indexOf(String(L"//"), 0); i >= 0; i = work.indexOf(String(L"//"), i))
    work.deleteCharAt(i);
  std::vector<String> parts;
  int start = 0;
  for (int i = 0; i < work.length(); ++i) {
    if (work.charAt(i) != L'/') continue;
    if (i > start) {
      String part = work.substring(start, i - 1);
      if (part.compareTo(L".") == 0) {
      } else if (part.compareTo(L"..") == 0) {
        if (!parts.empty() && parts.back().compareTo(L"..") != 0)
          parts.pop_back();
        else
          parts.push_back(part);
      } else {
        parts.push_back(part);
      }
    }
    start = i + 1;
  }
  String out;
  if (work.charAt(0) == L'/') out.concat(L'/');
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.concat(L'/');
    out.concat(parts[i]);
  }
  return out;
}

bool File::exists() const { return access(path, F_OK) == 0; }
bool File::canWrite() const { return access(path, W_OK) == 0; }
bool File::canRead() const { return access(path, R_OK) == 0; }

bool File::isFile() const {
  struct stat st;
  return stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool File::isDirectory() const {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool File::isSymbolicLink() const {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

long File::lastModified() const {
  struct stat st;
  return stat(path, &st) == 0 ? (long)st.st_mtime : 0;
}

long File::length() const {
  struct stat st;
  if (stat(path, &st) != 0 || st.st_size > (off_t)LONG_MAX) return 0;
  return (long)st.st_size;
}

bool File::mkdir() const { return ::mkdir(path, 0755) == 0; }

bool File::mkdirs() const {
  if (exists()) return false;
  if (mkdir()) return true;
  String parent = getParent();
  if (parent.length() == 0) return false;
  File(parent, (const wchar_t*)nullptr).mkdirs();
  return mkdir();
}

bool File::renameTo(const File& target) {
  if (path.compareTo(target.path, 0) == 0) return true;
  if (rename(path, target.path) != 0) return false;
  path = target.path;
  return true;
}

bool File::del() const {
  if (isFile()) return remove(path) == 0;
  return rmdir(path) == 0;
}

long File::listInto(ObjectArray<String>& names, ListTypes type) const {
  DIR* dir = opendir(path);
  if (!dir) return BASE_OK;
  long rc = BASE_OK;
  while (struct dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    if (type == LIST_FILES || type == LIST_DIRECTORIES) {
      String entry(path);
      entry.concat(L'/');
      entry.concat(e->d_name);
      struct stat st;
      if (stat(entry, &st) == 0) {
        bool dirEntry = S_ISDIR(st.st_mode);
        if (type == LIST_FILES && dirEntry) continue;
        if (type == LIST_DIRECTORIES && !dirEntry) continue;
      }
    }
    rc = names.add(String(e->d_name), nullptr);
    if (rc != BASE_OK) break;
  }
  closedir(dir);
  return rc;
}

long File::list(ObjectArray<String>& names, ListTypes type) const {
  long rc = listInto(names, type);
  if (rc != BASE_OK) ErrorManager::addFunction("File::list(ObjectArray<String>&)");
  return rc;
}

long File::list(ObjectArray<String>& names, const FilenameFilter& filter, ListTypes type) const {
  long rc = list(names, type);
  if (rc != BASE_OK) return rc;
  for (int i = 0; i < names.length();) {
    if (filter.accept(*this, *names[i])) {
      ++i;
      continue;
    }
    rc = names.removeAt(i);
    if (rc != BASE_OK) {
      ErrorManager::addFunction("File::list(ObjectArray<String>&, const FilenameFilter&)");
      return rc;
    }
  }
  return BASE_OK;
}
