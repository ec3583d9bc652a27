// The directory walk: files under one root listed straight from the file system, written
// to a result set when their folder passes the path lists, the criteria hold and, with a
// hash black box, one of their checksums is known.
#pragma once

#include <dirent.h>

#include <memory>
#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/FileChecksum.h"
#include "scanner/fsscan/fscommon/FileType.h"
#include "scanner/fsscan/fscommon/FsResultSet.h"
#include "scanner/fsscan/fscommon/PathHelper.h"
#include "scanner/fsscan/fscommon/SyntaxAnalyzer.h"

// A compiled criteria expression over a field set.
class CriteriaEvaluator {
 public:
  explicit CriteriaEvaluator(const wchar_t* criteria);
  CriteriaEvaluator(const CriteriaEvaluator&) = delete;
  CriteriaEvaluator& operator=(const CriteriaEvaluator&) = delete;

  const wchar_t* getCriteria() const { return criteria_.c_str(); }
  bool setFields(Fields* fields);
  bool setVariables(Fields* variables);
  bool addCmd(const wchar_t* name, char result, char left, char right, BinaryCmd* handler);
  bool addCmd(const wchar_t* name, char result, char operand, UnaryCmd* handler);
  bool findCmd(const wchar_t* name, char left, char right) const;
  bool findCmd(const wchar_t* name, char operand) const;
  // 1 true, 0 false, -1 not ready or not parsed; null sets mean the stored ones.
  int check(Fields* fields, Fields* variables, bool caseSensitive);
  int check(bool caseSensitive) { return check(nullptr, nullptr, caseSensitive); }
  // The equality an index lookup can serve, or null.
  const ExpValue* getHashInfo();
  bool setHashInfo(const ExpValue& value);
  bool ready() const { return ready_; }

 private:
  std::unique_ptr<SyntaxAnalyzer> analyzer_;
  std::wstring criteria_;
  bool ready_ = false;
  bool firstCheck_ = true;
  bool parseFailed_ = false;
  std::unique_ptr<ExpValue> hashInfo_;
  bool hashAsked_ = false;
  ExpValue result_;
  Fields* fields_ = nullptr;
  Fields* variables_ = nullptr;
};

// "path": the current file's full path.
class fpPathCommand : public BinaryCmd {
 public:
  int execute(ExpValue& left, ExpValue& right, ExpValue& out) override;
  const FsFileInfo* file = nullptr;  // borrowed
};

// "type": whether the file named by the left operand has a type word of the right one.
class fpTypeCommand : public BinaryCmd {
 public:
  int execute(ExpValue& left, ExpValue& right, ExpValue& out) override;

 private:
  FileTypeChecker checker_;
};

class FileProcessor {
 public:
  enum : unsigned { CHECK_MD5 = 0x20, CHECK_CRC32 = 0x40, CHECK_Q32 = 0x80, CHECK_NONE = 31 };
  FileProcessor(const wchar_t* criteria, bool caseSensitive);
  FileProcessor(const wchar_t* criteria, bool caseSensitive, unsigned checksumMask, FileHashBlackBox* box);
  FileProcessor(const FileProcessor&) = delete;
  FileProcessor& operator=(const FileProcessor&) = delete;

  bool satisfyCriteria(const FsFileInfo& file, const FileChecksumInfo& checksums, const wchar_t* shortName = nullptr);
  unsigned checksumMask() const { return checksumMask_; }
  bool caseSensitive() const { return caseSensitive_; }
  Fields& fields() { return fields_; }

 private:
  bool caseSensitive_;
  Fields fields_;
  std::unique_ptr<CriteriaEvaluator> evaluator_;
  fpTypeCommand type_;
  fpPathCommand path_;
  unsigned checksumMask_;
  FileHashBlackBox* box_;
};

enum { FS_WALK_DONE = 0, FS_WALK_TIMEOUT = 2 };

// Where a walk reports an entry it leaves out (a path of 1,024 characters or more, a folder
// whose name does not convert back), by its path as the file system has it and why.
class WalkLeftOut {
 public:
  virtual ~WalkLeftOut() = default;
  virtual void leaveOut(const std::string& path, const char* why) = 0;
};

// The walks: every entry left out is traced by its path, and given to leftOut when there
// is one.
int fs_build(FsResultSetWriter* writer, FileProcessor* processor, const PathDrive& root,
             const std::vector<PathInfo>& includes, const std::vector<PathInfo>& excludes, bool caseSensitive,
             int budgetMs, WalkLeftOut* leftOut = nullptr);
int fs_scan(FsResultSetWriter* writer, FileProcessor* processor, const PathDrive& root,
            const std::vector<PathInfo>& includes, const std::vector<PathInfo>& excludes, bool caseSensitive,
            int budgetMs, WalkLeftOut* leftOut = nullptr);
// Whether path is a folder (a link to one is not).
bool fs_isValidPath(const wchar_t* path);

// Copies of the entries of directory, in the system's order, into *entries (malloc'd, the
// caller frees each and the array); the count, or -1 (also for no entries at all). An
// overload of two arguments: the C library's scandir stays as it is.
int scandir(const char* directory, struct dirent*** entries);
