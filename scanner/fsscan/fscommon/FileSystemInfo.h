// File-system name records, ordered string lists and the distributed-file-system hooks.
#pragma once

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <utility>
#include <vector>

class FileSystemInfo {
 public:
  explicit FileSystemInfo(const wchar_t* name = nullptr);
  FileSystemInfo(const FileSystemInfo& other);
  FileSystemInfo& operator=(const FileSystemInfo& other);
  ~FileSystemInfo();
  bool operator==(const FileSystemInfo& other) const;
  const wchar_t* getFileSystemName() const { return name_; }

 private:
  wchar_t* name_;  // malloc'd, or null
};

// Whether an entry's name equals name (case-sensitive when caseSensitive).
bool checkFileSystems(const wchar_t* name, const std::vector<FileSystemInfo>& list, bool caseSensitive);

// An ordered list of owned string copies.
template <class Char>
class StringListT {
 public:
  StringListT() = default;
  StringListT(const StringListT&) = delete;
  StringListT& operator=(const StringListT&) = delete;
  StringListT(StringListT&& other) noexcept : items_(std::move(other.items_)) { other.items_.clear(); }
  ~StringListT() { clear(); }
  // Appends a copy; false for null or without memory.
  bool insert(const Char* text) {
    if (!text) return false;
    size_t n = length(text) + 1;
    Char* copy = static_cast<Char*>(malloc(n * sizeof(Char)));
    if (!copy) return false;
    memcpy(copy, text, n * sizeof(Char));
    items_.push_back(copy);
    return true;
  }
  void clear() {
    for (Char* s : items_) free(s);
    items_.clear();
  }
  int size() const { return static_cast<int>(items_.size()); }
  const Char* at(int index) const {
    return index >= 0 && index < size() ? items_[static_cast<size_t>(index)] : nullptr;
  }
  // Index of the first entry equal to text, or -1.
  int find(const Char* text) const {
    if (!text) return -1;
    for (int i = 0; i < size(); ++i)
      if (equal(items_[static_cast<size_t>(i)], text)) return i;
    return -1;
  }

 private:
  static size_t length(const char* s) { return strlen(s); }
  static size_t length(const wchar_t* s) { return wcslen(s); }
  static bool equal(const char* a, const char* b) { return strcmp(a, b) == 0; }
  static bool equal(const wchar_t* a, const wchar_t* b) { return wcscmp(a, b) == 0; }
  std::vector<Char*> items_;
};
using StringList = StringListT<wchar_t>;
using StringListA = StringListT<char>;

// The hooks of a distributed file system; this platform has none, so every path is in no
// file set.
class FileSystemHelper {
 public:
  // The file-set name of path (new[]), or null.
  static char* dfs_mount(const char* path);
  // The host name of the file system (new[]), or null.
  static char* dfs_hname();
  static int load_dfs_local(const char* hostName, StringListA& list);
  static int dfs_local(const char* fileSet, const char* hostName);
  // Whether the file set is local to this host.  The host's local file sets are loaded
  // once per process, by the first call (its outcome traced); a loaded list that lacks the
  // file set says not local, else dfs_local decides.  scope begins the traces (the caller's name).
  static bool isLocalFileSet(const char* fileSet, const char* scope);
};
