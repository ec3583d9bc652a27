// A path of a scan or query list, and a name with a type.
#pragma once

class PathInfo {
 public:
  PathInfo() = default;
  // Copies name (null stays null).
  PathInfo(const wchar_t* name, bool recursive);
  PathInfo(const PathInfo& other);
  PathInfo& operator=(const PathInfo& other);
  ~PathInfo();

  // Frees the old name and copies the other's name and flag.
  void setPathInfo(const PathInfo& other);
  // Both names null or equal (case-sensitive), and the flags agree.
  bool operator==(const PathInfo& other) const;
  const wchar_t* getPathName() const { return name_; }
  bool getRecursive() const { return recursive_; }

 private:
  wchar_t* name_ = nullptr;  // malloc'd, or null
  bool recursive_ = false;   // also covers everything below the path
};

class FileInfo {
 public:
  FileInfo(const wchar_t* entry, unsigned type);
  FileInfo(const FileInfo&) = delete;
  FileInfo& operator=(const FileInfo&) = delete;
  ~FileInfo();
  const wchar_t* getEntry() const { return entry_; }
  unsigned getType() const { return type_; }

 private:
  wchar_t* entry_;  // malloc'd, or null
  unsigned type_;
};
