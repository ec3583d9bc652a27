// File types through the system's `file` program, a directory at a time, with a cache of
// the answers for the following lookups.  `file` runs without a shell: LANG=C, names as
// arguments after "--" or in a list file of a private folder, output read with names ended
// by a zero byte, so no name can run a command or take another file's line.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/FileSystemInfo.h"

// One line of `file` output ("path: description") of a batch.
class Element {
 public:
  Element() = default;
  // pathLength: characters of the path at the start of text.
  Element(int id, const wchar_t* text, size_t pathLength = 0);
  Element(const Element& other);
  Element& operator=(const Element& other);
  ~Element();
  // A null text or a negative id gives the empty element.
  void setData(int id, const wchar_t* text, size_t pathLength = 0);
  int getId() const { return id_; }
  const wchar_t* getText() const { return text_; }
  size_t pathLength() const { return pathLength_; }
  bool empty() const { return !text_; }

 private:
  int id_ = -1;
  wchar_t* text_ = nullptr;  // malloc'd, or null
  size_t pathLength_ = 0;
};

class FileTypeCache {
 public:
  explicit FileTypeCache(unsigned size = 4096);
  // Appends element, first dropping whole batches from the oldest end while full (never
  // the batch being filled); true.
  bool insert(const Element& element);
  // The newest element whose text starts with text (taken out with remove), or the empty one.
  Element find(const wchar_t* text, bool remove);
  // The same for the line of exactly this path.
  Element findPath(const wchar_t* path, bool remove);
  void print() const;
  size_t count() const { return elements_.size(); }
  unsigned capacity() const { return capacity_; }

 private:
  unsigned capacity_;
  int lastBatch_ = -1;
  std::list<Element> elements_;  // oldest first
};

// Writes the full names of the non-folder entries of directory, one a line, into listFile
// (created); the number written, or -1.
int makeListFile(const char* directory, const char* listFile);

class FileTypeChecker {
 public:
  FileTypeChecker();
  FileTypeChecker(const FileTypeChecker&) = delete;
  FileTypeChecker& operator=(const FileTypeChecker&) = delete;
  // Removes the list file and its folder.
  ~FileTypeChecker();

  // The words of text split at blanks, commas and colons, appended to list; true when any.
  bool fileTypeSplitter(const wchar_t* text, std::vector<std::wstring>& list);
  // Whether a word of an entry of typeList equals a word of words.
  bool checkTypeList(const std::vector<std::wstring>& words, const StringList& typeList);

  // The "type" test: true for an empty list, else whether the file's words hit the list.
  bool check(const wchar_t* path, const StringList& typeList);
  bool check(const wchar_t* directory, const wchar_t* name, const StringList& typeList);
  // The include/exclude decision over a given output line.
  bool check(const wchar_t* path, const wchar_t* line, const StringList& include, const StringList& exclude);
  bool check(const wchar_t* directory, const wchar_t* name, const wchar_t* line, const StringList& include,
             const StringList& exclude);
  // The same with the line of a `file` run (a name of its own: the form above has the same
  // argument types).
  bool checkFile(const wchar_t* directory, const wchar_t* name, const StringList& include, const StringList& exclude);
  // One decision per line of listFile, appended to results; false when the output and the
  // list do not end together.
  bool check(const wchar_t* listFile, const StringList& include, const StringList& exclude, std::vector<bool>& results);

  // A new copy (malloc) of the output line of path into *out.
  bool getFileType(const wchar_t* path, wchar_t** out);
  bool getFileTypeEx(const wchar_t* path, wchar_t** out);
  bool getFileTypeEx_2(const wchar_t* path, wchar_t** out);

  // The process-wide caches (tests).
  static FileTypeCache& cache1();
  static FileTypeCache& cache2();

 private:
  bool decide(const wchar_t* description, const StringList& include, const StringList& exclude);
  bool wordsAfterPath(const wchar_t* path, const wchar_t* line, std::vector<std::wstring>& words, bool& split);
  const std::string& listFile();

  std::string listDir_;   // private folder of the list file, made on first use
  std::string listFile_;
};
