#include "scanner/fsscan/fscommon/FsFileInfo.h"

#include <sys/stat.h>

#include <cwchar>
#include <new>
#include <utility>

#include "scanner/fsscan/fscommon/FsSerializator.h"
#include "scanner/fsscan/fscommon/FsTrace.h"
#include "scanner/fsscan/fscommon/PathHelper.h"
#include "scanner/fsscan/fscommon/WideText.h"

FsFileInfo::FsFileInfo() : md5_(duplicateString(L"0")) {}

FsFileInfo::FsFileInfo(const FsFileInfo& o)
    : path_(duplicateString(o.path_)),
      name_(duplicateString(o.name_)),
      md5_(duplicateString(o.md5_)),
      attr_(o.attr_),
      size_(o.size_),
      device_(o.device_),
      group_(o.group_),
      user_(o.user_),
      inode_(o.inode_),
      atime_(o.atime_),
      ctime_(o.ctime_),
      mtime_(o.mtime_),
      links_(o.links_),
      mask_(o.mask_),
      statFailed_(o.statFailed_),
      crc32_(o.crc32_),
      q32_(o.q32_) {}

FsFileInfo& FsFileInfo::operator=(const FsFileInfo& o) {
  if (this == &o) return *this;
  FsFileInfo copy(o);
  std::swap(path_, copy.path_);
  std::swap(name_, copy.name_);
  std::swap(md5_, copy.md5_);
  attr_ = o.attr_, size_ = o.size_, device_ = o.device_, group_ = o.group_, user_ = o.user_, inode_ = o.inode_;
  atime_ = o.atime_, ctime_ = o.ctime_, mtime_ = o.mtime_, links_ = o.links_, mask_ = o.mask_;
  statFailed_ = o.statFailed_, crc32_ = o.crc32_, q32_ = o.q32_;
  return *this;
}

FsFileInfo::~FsFileInfo() {
  delete[] path_;
  delete[] name_;
  delete[] md5_;
}

void FsFileInfo::clear() { *this = FsFileInfo(); }

wchar_t* FsFileInfo::duplicateString(const wchar_t* text) {
  if (!text) return nullptr;
  size_t n = wcslen(text) + 1;
  wchar_t* out = new wchar_t[n];
  wmemcpy(out, text, n);
  return out;
}

wchar_t* FsFileInfo::getPathName(const wchar_t* directory, const wchar_t* name) {
  if (!directory || !name) return nullptr;
  size_t ld = wcslen(directory), ln = wcslen(name);
  wchar_t* out = new (std::nothrow) wchar_t[ld + ln + 2];
  if (!out) return nullptr;
  wmemcpy(out, directory, ld);
  if (ld && directory[ld - 1] != PathHelper::PathSeparator) out[ld++] = PathHelper::PathSeparator;
  wmemcpy(out + ld, name, ln + 1);
  return out;
}

void FsFileInfo::setFilePath(const wchar_t* path) {
  wchar_t* c = duplicateString(path);
  delete[] path_;
  path_ = c;
}

void FsFileInfo::setFileName(const wchar_t* name) {
  wchar_t* c = duplicateString(name);
  delete[] name_;
  name_ = c;
}

void FsFileInfo::setMD5(const wchar_t* md5) {
  wchar_t* c = duplicateString(md5);
  delete[] md5_;
  md5_ = c;
}

bool FsFileInfo::updateInfo() const {
  if ((mask_ & FSI_STAT_ALL) == FSI_STAT_ALL) return true;
  if (!path_ || !name_) return false;
  wchar_t* full = getPathName(path_, name_);
  if (!full) return false;
  char* narrow = myWcsToMbs(full);
  const bool ok = narrow && statInto(narrow, full);
  delete[] full;
  delete[] narrow;
  return ok;
}

bool FsFileInfo::updateInfoAt(const char* narrowPath) const {
  if ((mask_ & FSI_STAT_ALL) == FSI_STAT_ALL) return true;
  return statInto(narrowPath, nullptr);
}

bool FsFileInfo::statInto(const char* narrowPath, const wchar_t* shown) const {
  struct stat st;
  if (!narrowPath || lstat(narrowPath, &st) != 0) {
    // The wide form only for the trace of a failure: the walk stats every entry.
    FS_TRACE_MAX("FsFileInfo::updateInfo", "FsFileInfo::updateInfo - lstat(...) failed on '%S' path\n",
                 shown ? shown : toWide(narrowPath ? narrowPath : "").c_str());
    statFailed_ = 1;
    return false;
  }
  if (!(mask_ & FSI_SIZE)) size_ = static_cast<uint64_t>(st.st_size);
  if (!(mask_ & FSI_ATTR)) {
    uint32_t a = 0;
    if (S_ISCHR(st.st_mode)) a |= FSA_CHARDEV;
    if (S_ISREG(st.st_mode)) a |= FSA_REGULAR;
    if (S_ISDIR(st.st_mode)) a |= FSA_DIRECTORY;
    if (S_ISLNK(st.st_mode)) a |= FSA_LINK;
    static const struct {
      mode_t bit;
      uint32_t attr;
    } perms[] = {{S_IRUSR, FSA_OWNER_READ}, {S_IWUSR, FSA_OWNER_WRITE}, {S_IXUSR, FSA_OWNER_EXEC},
                 {S_IRGRP, FSA_GROUP_READ}, {S_IWGRP, FSA_GROUP_WRITE}, {S_IXGRP, FSA_GROUP_EXEC},
                 {S_IROTH, FSA_OTHER_READ}, {S_IWOTH, FSA_OTHER_WRITE}, {S_IXOTH, FSA_OTHER_EXEC}};
    for (const auto& p : perms)
      if (st.st_mode & p.bit) a |= p.attr;
    attr_ = a;
  }
  if (!(mask_ & FSI_LINKS)) links_ = static_cast<uint32_t>(st.st_nlink);
  if (!(mask_ & FSI_GROUP)) group_ = static_cast<uint32_t>(st.st_gid);
  if (!(mask_ & FSI_USER)) user_ = static_cast<uint32_t>(st.st_uid);
  if (!(mask_ & FSI_DEVICE)) device_ = static_cast<uint32_t>(st.st_dev);
  if (!(mask_ & FSI_INODE)) inode_ = static_cast<uint32_t>(st.st_ino);
  if (!(mask_ & FSI_ATIME)) atime_ = static_cast<int32_t>(st.st_atime);
  if (!(mask_ & FSI_CTIME)) ctime_ = static_cast<int32_t>(st.st_ctime);
  if (!(mask_ & FSI_MTIME)) mtime_ = static_cast<int32_t>(st.st_mtime);
  mask_ |= FSI_STAT_ALL;
  return true;
}

#define FSI_GETTER(type, fn, member, bit) \
  type FsFileInfo::fn() const {           \
    if (!(mask_ & (bit))) updateInfo();   \
    return member;                        \
  }
FSI_GETTER(uint32_t, getAttr, attr_, FSI_ATTR)
FSI_GETTER(uint64_t, getSize, size_, FSI_SIZE)
FSI_GETTER(int32_t, getCreateTime, ctime_, FSI_CTIME)
FSI_GETTER(int32_t, getLastAccessTime, atime_, FSI_ATIME)
FSI_GETTER(int32_t, getLastModifyTime, mtime_, FSI_MTIME)
FSI_GETTER(uint32_t, getINode, inode_, FSI_INODE)
FSI_GETTER(uint32_t, getUserId, user_, FSI_USER)
FSI_GETTER(uint32_t, getGroupId, group_, FSI_GROUP)
#undef FSI_GETTER

bool FsFileInfo::compare(const FsFileInfo& other, int field, unsigned op, bool caseSensitive) const {
  switch (field) {
    // A missing text compares as nothing: every operator answers false.
    case FSF_PATH: return checkSimpleExpression(path_, op, other.path_, caseSensitive);
    case FSF_NAME: return checkSimpleExpression(name_, op, other.name_, caseSensitive);
    case FSF_FULLNAME: {
      wchar_t* a = getPathName(path_, name_);
      wchar_t* b = getPathName(other.path_, other.name_);
      bool r = a && b && checkSimpleExpression(a, op, b, caseSensitive);
      delete[] a;
      delete[] b;
      return r;
    }
    case FSF_SIZE: return checkSimpleExpression(getSize(), op, other.getSize());
    default: return false;
  }
}

int FsFileInfo::saveObject(FsSerializator& s) const {
  s.saveString(path_);
  s.saveString(name_);
  s.saveString(md5_);
  s.saveUnsigned32(mask_);
  if (mask_ & FSI_ATTR) s.saveUnsigned32(attr_);
  if (mask_ & FSI_SIZE) s.saveUnsigned64(size_);
  if (mask_ & FSI_DEVICE) s.saveUnsigned32(device_);
  if (mask_ & FSI_GROUP) s.saveUnsigned32(group_);
  if (mask_ & FSI_USER) s.saveUnsigned32(user_);
  if (mask_ & FSI_INODE) s.saveUnsigned32(inode_);
  if (mask_ & FSI_ATIME) s.saveUnsigned32(static_cast<uint32_t>(atime_));
  if (mask_ & FSI_CTIME) s.saveUnsigned32(static_cast<uint32_t>(ctime_));
  if (mask_ & FSI_MTIME) s.saveUnsigned32(static_cast<uint32_t>(mtime_));
  if (mask_ & FSI_LINKS) s.saveUnsigned32(links_);
  if (mask_ & FSI_CRC32) s.saveUnsigned32(crc32_);
  if (mask_ & FSI_Q32) s.saveUnsigned32(q32_);
  return s.getLastError();
}

int FsFileInfo::loadObject(FsSerializator& s) {
  clear();
  delete[] md5_;
  path_ = s.loadString();
  name_ = s.loadString();
  md5_ = s.loadString();
  mask_ = s.loadUnsigned32();
  if (mask_ & FSI_ATTR) attr_ = s.loadUnsigned32();
  if (mask_ & FSI_SIZE) size_ = s.loadUnsigned64();
  if (mask_ & FSI_DEVICE) device_ = s.loadUnsigned32();
  if (mask_ & FSI_GROUP) group_ = s.loadUnsigned32();
  if (mask_ & FSI_USER) user_ = s.loadUnsigned32();
  if (mask_ & FSI_INODE) inode_ = s.loadUnsigned32();
  if (mask_ & FSI_ATIME) atime_ = static_cast<int32_t>(s.loadUnsigned32());
  if (mask_ & FSI_CTIME) ctime_ = static_cast<int32_t>(s.loadUnsigned32());
  if (mask_ & FSI_MTIME) mtime_ = static_cast<int32_t>(s.loadUnsigned32());
  if (mask_ & FSI_LINKS) links_ = s.loadUnsigned32();
  if (mask_ & FSI_CRC32) crc32_ = s.loadUnsigned32();
  if (mask_ & FSI_Q32) q32_ = s.loadUnsigned32();
  return s.getLastError();
}
