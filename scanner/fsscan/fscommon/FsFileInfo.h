// The record the scanner reports for each file; values not yet known are filled from
// lstat once, on the first getter that needs one.
#pragma once

#include <cstdint>

class FsSerializator;

enum FsFileInfoBits : uint32_t {
  FSI_ATTR = 0x001,
  FSI_SIZE = 0x002,
  FSI_DEVICE = 0x004,
  FSI_GROUP = 0x008,
  FSI_USER = 0x010,
  FSI_INODE = 0x020,
  FSI_ATIME = 0x040,
  FSI_CTIME = 0x080,
  FSI_MTIME = 0x100,
  FSI_LINKS = 0x200,
  FSI_CRC32 = 0x400,
  FSI_Q32 = 0x800,
  FSI_STAT_ALL = 0x3FF,
};

enum FsFileAttr : uint32_t {
  FSA_DIRECTORY = 0x0001,
  FSA_OWNER_READ = 0x0002,
  FSA_OWNER_WRITE = 0x0004,
  FSA_OWNER_EXEC = 0x0008,
  FSA_GROUP_READ = 0x0010,
  FSA_GROUP_WRITE = 0x0020,
  FSA_GROUP_EXEC = 0x0040,
  FSA_OTHER_READ = 0x0080,
  FSA_OTHER_WRITE = 0x0100,
  FSA_OTHER_EXEC = 0x0200,
  FSA_LINK = 0x1000,
  FSA_REGULAR = 0x2000,
  FSA_CHARDEV = 0x4000,
};

// The file fields compare can test.
enum FsFileField { FSF_PATH = 1, FSF_NAME = 2, FSF_FULLNAME = 3, FSF_SIZE = 4 };

class FsFileInfo {
 public:
  FsFileInfo();
  FsFileInfo(const FsFileInfo& other);
  FsFileInfo& operator=(const FsFileInfo& other);
  virtual ~FsFileInfo();
  void clear();
  // A new[] copy, or null.
  static wchar_t* duplicateString(const wchar_t* text);
  // directory + "/" (unless empty or ending with one) + name (new[]); null for a null argument
  // or without memory.
  static wchar_t* getPathName(const wchar_t* directory, const wchar_t* name);

  const wchar_t* getPath() const { return path_; }
  const wchar_t* getName() const { return name_; }
  const wchar_t* getMD5() const { return md5_; }
  uint32_t getCRC32() const { return crc32_; }
  uint32_t getQ32() const { return q32_; }
  uint32_t getAttr() const;
  uint64_t getSize() const;
  int32_t getCreateTime() const;
  int32_t getLastAccessTime() const;
  int32_t getLastModifyTime() const;
  uint32_t getINode() const;
  uint32_t getUserId() const;
  uint32_t getGroupId() const;
  uint32_t getMask() const { return mask_; }
  bool statFailed() const { return statFailed_ != 0; }

  void setFilePath(const wchar_t* path);
  void setFileName(const wchar_t* name);
  void setMD5(const wchar_t* md5);
  void setFileAttr(uint32_t v) { attr_ = v, mask_ |= FSI_ATTR; }
  void setFileSize(uint64_t v) { size_ = v, mask_ |= FSI_SIZE; }
  void setCreateTime(int32_t v) { ctime_ = v, mask_ |= FSI_CTIME; }
  void setLastAccessTime(int32_t v) { atime_ = v, mask_ |= FSI_ATIME; }
  void setLastModifyTime(int32_t v) { mtime_ = v, mask_ |= FSI_MTIME; }
  void setCRC32(uint32_t v) { crc32_ = v, mask_ |= FSI_CRC32; }
  void setQ32(uint32_t v) { q32_ = v, mask_ |= FSI_Q32; }

  // Fills the values not known yet from lstat (links are described, not followed).
  bool updateInfo() const;
  // The same from the file at narrowPath, the name as the file system has it (a name the
  // locale cannot convert keeps the values of its own file).
  bool updateInfoAt(const char* narrowPath) const;
  bool compare(const FsFileInfo& other, int field, unsigned op, bool caseSensitive) const;
  int saveObject(FsSerializator& s) const;
  int loadObject(FsSerializator& s);

 private:
  // lstat of narrowPath into the values not known yet; a failure is traced with shown (or,
  // when null, narrowPath's wide form).
  bool statInto(const char* narrowPath, const wchar_t* shown) const;

  wchar_t* path_ = nullptr;
  wchar_t* name_ = nullptr;
  wchar_t* md5_ = nullptr;
  mutable uint32_t attr_ = 0;
  mutable uint64_t size_ = 0;
  mutable uint32_t device_ = 0;
  mutable uint32_t group_ = 0;
  mutable uint32_t user_ = 0;
  mutable uint32_t inode_ = 0;
  mutable int32_t atime_ = 0;
  mutable int32_t ctime_ = 0;
  mutable int32_t mtime_ = 0;
  mutable uint32_t links_ = 0;
  mutable uint32_t mask_ = 0;
  mutable unsigned char statFailed_ = 0;
  uint32_t crc32_ = 0;
  uint32_t q32_ = 0;
};
