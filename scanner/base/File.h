// The path object of the scanner base library: one normalised path and questions about
// the file system object there.
#pragma once

#include <wchar.h>

#include "scanner/base/Arrays.h"
#include "scanner/base/Object.h"
#include "scanner/base/String.h"

class File;

// Chooses the names a listing keeps.
class FilenameFilter {
 public:
  virtual ~FilenameFilter() {}
  virtual int accept(const File& directory, const String& name) const = 0;
};

class File : public Object {
 public:
  // 1 files only (everything but directories), 2 directories only, else everything.
  enum ListTypes { LIST_ALL = 0, LIST_FILES = 1, LIST_DIRECTORIES = 2 };

  static const wchar_t* separator;
  static const wchar_t separatorChar;
  static const wchar_t* pathSeparator;
  static const wchar_t pathSeparatorChar;

  File(const char* path, const char* name);
  File(const wchar_t* path, const wchar_t* name);
  File(const File& directory, const wchar_t* name);
  File(const String& path, const wchar_t* name);
  File(const String& path, const String& name);
  File(const File& other);
  File& operator=(const File& other);
  ~File() override;

  Object* clone() const override;
  bool equals(const Object* other) const override;
  long hashCode() const override;
  String toString() const override;

  // The text after the last '/', or the whole path.
  virtual String getName() const;
  virtual String getPath() const;
  // Against the working directory ("/" when it cannot be read), normalised.
  virtual String getAbsolutePath() const;
  // getAbsolutePath(): links are not resolved.
  virtual String getCanonicalPath() const;
  // Up to and including the last '/'; empty for the root or a path without '/'.
  virtual String getParent() const;
  virtual bool exists() const;
  virtual bool canWrite() const;
  virtual bool canRead() const;
  virtual bool isFile() const;
  virtual bool isSymbolicLink() const;
  virtual bool isDirectory() const;
  virtual bool isAbsolute() const;
  // Seconds since 1970, 0 when the status cannot be read.
  virtual long lastModified() const;
  // Bytes, 0 when the status cannot be read or the size does not fit a long.
  virtual long length() const;
  // Permissions 0755 before the umask.
  virtual bool mkdir() const;
  // On success the path becomes the target's.
  virtual bool renameTo(const File& target);
  virtual bool mkdirs() const;
  // Appends the directory's names; a directory that cannot be opened gives none.
  virtual long list(ObjectArray<String>& names, ListTypes type) const;
  // As list(), then drops the names the filter refuses.
  virtual long list(ObjectArray<String>& names, const FilenameFilter& filter, ListTypes type) const;
  virtual bool del() const;

  static String ToAbsolutePath(const String& path);
  static String NormalizePath(const String& path);

 private:
  void build(const String& path, const wchar_t* name);
  long listInto(ObjectArray<String>& names, ListTypes type) const;

  String path;
};
