// The mounted file systems as drives: the mount table, which mounts are remote or pseudo
// file systems, the drive list of a type mask, its pruning, and the alias drives that
// symbolic links above a mount directory give.
#pragma once

#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/FileSystemInfo.h"
#include "scanner/fsscan/fscommon/PathInfo.h"

enum DriveType {
  mdNoDrive = 0,
  mdLocalDrive = 2,
  mdRemoteDrive = 4,
  mdUnassignedDrive = 32,
};

enum DriveGroup {
  mdLocalDriveGroup = 27,
  mdRemoteDriveGroup = 4,
  mdOtherDriveGroup = 0,
  mdAllDrives = 31,
};

class DriveInfo {
 public:
  DriveInfo() = default;
  DriveInfo(const wchar_t* name, const wchar_t* fileSystem, DriveType type);
  DriveInfo(const DriveInfo& other);
  // setDriveInfo: the target keeps its excluded flag.
  DriveInfo& operator=(const DriveInfo& other);
  ~DriveInfo();
  void setDriveInfo(const DriveInfo& other);
  // Type, name and file system equal; the excluded flag does not count.
  bool operator==(const DriveInfo& other) const;
  const wchar_t* getDriveName() const { return name_; }
  const wchar_t* getFileSystem() const { return fileSystem_; }
  DriveType getDriveType() const { return type_; }
  bool isExcluded() const { return excluded_; }
  void setExcluded(bool excluded) { excluded_ = excluded; }

 private:
  wchar_t* name_ = nullptr;        // mount directory + ':' (malloc'd)
  wchar_t* fileSystem_ = nullptr;  // as in the mount table (malloc'd)
  DriveType type_ = mdNoDrive;
  bool excluded_ = false;
};

struct MountEntry {
  std::string device;
  std::string directory;
  std::string type;
  bool dummy = false;   // pseudo or automounter file system
  bool remote = false;
};

class MountTableManager {
 public:
  // Appends the entries of the mount table; false (list unchanged) when it cannot be read.
  static bool getMountEntryList(std::vector<MountEntry>& list);
  static bool isRemoteFileSystem(const char* device, const char* type);
  // The pseudo file systems, which never become drives of their own.
  static bool isDummyFileSystem(const char* type);
  static bool isSpecialAutomountDevice(const char* device);
  // The mount table read (tests); null restores /proc/self/mounts.
  static void setMountTablePath(const char* path);
  // Types counted as remote besides the built-in rules (process-wide).
  static std::vector<std::string> remoteFileSystems;
};

class DriveHelper {
 public:
  void setNoAutoFS(unsigned value) { noAutoFS_ = value; }
  void setAssumeAutoFSDriveType(DriveType type) { assumeAutoFSDriveType_ = type; }

  // Appends the drives of the mount table whose type is in mask; true.
  bool buildDriveList(std::vector<DriveInfo>& list, unsigned mask);
  // Drives of the file systems asked for and not covered by an exclusion path go to
  // pruned; covered ones are marked excluded in drives.
  void fileSystemDriveListPruning(std::vector<DriveInfo>& drives, std::vector<DriveInfo>& pruned,
                                  const std::vector<FileSystemInfo>& includeFS,
                                  const std::vector<FileSystemInfo>& excludeFS, bool caseSensitive,
                                  const std::vector<PathInfo>& exclusions);
  void buildExcludeLinkList(const std::vector<DriveInfo>& drives, unsigned mask, std::vector<DriveInfo>& aliases);
  // Adds drive under the names the links on its way from the root give.
  bool driveEnumerator(const DriveInfo& drive, std::vector<DriveInfo>& aliases, bool checkPresent);
  void appendDriveList(const std::vector<DriveInfo>& source, std::vector<DriveInfo>& destination, bool skipEqual);
  // Keeps the last of equal drives; whether any went.
  bool removeDriveListDuplicate(std::vector<DriveInfo>& list);
  bool checkforDriveInfo(const std::vector<DriveInfo>& list, const DriveInfo& drive);
  DriveType getDriverType(const char* mountDirectory);
  // Index of the first drive whose name starts with name (which ends with ':'), or -1.
  int checkDrive(const std::vector<DriveInfo>& drives, const wchar_t* name, bool caseSensitive);
  // Reads every automounter folder so that its file systems get mounted.
  void accessToAllMountPaths();

  // Link reads are abandoned after this many milliseconds (tests shorten it) and the read
  // function can be replaced (null restores readlink).
  static void setLinkReadLimit(unsigned milliseconds);
  static void setLinkReader(long (*reader)(const char* path, char* buffer, unsigned long size));

 private:
  unsigned noAutoFS_ = 0;
  DriveType assumeAutoFSDriveType_ = mdUnassignedDrive;
};
