#include "scanner/fsscan/fscommon/Drives.h"

#include <dirent.h>
#include <errno.h>
#include <mntent.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cwchar>
#include <mutex>

#include "scanner/fsscan/fscommon/FsTrace.h"
#include "scanner/fsscan/fscommon/PathHelper.h"
#include "scanner/fsscan/fscommon/WideText.h"
#include "scanner/fsscan/fscommon/Wildcard.h"

std::vector<std::string> MountTableManager::remoteFileSystems;

namespace {

std::mutex g_tableLock;
std::string g_tablePath = "/proc/self/mounts";

std::atomic<unsigned> g_linkLimitMs{10000};
std::atomic<long (*)(const char*, char*, unsigned long)> g_linkReader{nullptr};

std::wstring wide(const std::string& s) { return toWide(s.c_str()); }
std::string narrow(const std::wstring& s) { return toNarrow(s.c_str()); }

// Shared by the caller and the reading thread; the last of the two frees it.
struct LinkRead {
  std::string path;
  char text[1024];
  long length;
  int error;
  std::atomic<bool> done{false};
  std::atomic<int> refs{2};
  std::mutex lock;  // with ended: the waiter is woken when the read ends
  std::condition_variable ended;
};

void releaseRead(LinkRead* r) {
  if (r->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete r;
}

void* readLinkThread(void* arg) {
  LinkRead* r = static_cast<LinkRead*>(arg);
  auto reader = g_linkReader.load();
  errno = 0;
  r->length = reader ? reader(r->path.c_str(), r->text, sizeof r->text - 1)
                     : static_cast<long>(readlink(r->path.c_str(), r->text, sizeof r->text - 1));
  r->error = errno;
  {
    std::lock_guard<std::mutex> hold(r->lock);
    r->done.store(true, std::memory_order_release);
  }
  r->ended.notify_all();
  releaseRead(r);
  return nullptr;
}

// readlink with a time limit: a read that does not finish in time is abandoned (it ends
// on its own thread, which frees the shared block) and counts as failed with ETIMEDOUT.
long timedReadLink(const std::string& path, std::string& text, int& error) {
  LinkRead* r = new LinkRead();
  r->path = path;
  r->length = -1;
  r->error = 0;
  pthread_attr_t attr;
  pthread_t thread;
  bool started = pthread_attr_init(&attr) == 0;
  if (started) {
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    started = pthread_create(&thread, &attr, readLinkThread, r) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) {
    delete r;
    error = EAGAIN;
    return -1;
  }
  {
    std::unique_lock<std::mutex> hold(r->lock);
    r->ended.wait_for(hold, std::chrono::milliseconds(g_linkLimitMs.load()),
                      [r] { return r->done.load(std::memory_order_acquire); });
  }
  long n = -1;
  if (r->done.load(std::memory_order_acquire)) {
    n = r->length;
    error = r->error;
    if (n >= 0) text.assign(r->text, static_cast<size_t>(n));
  } else {
    error = ETIMEDOUT;
  }
  releaseRead(r);
  return n;
}

}  // namespace

DriveInfo::DriveInfo(const wchar_t* name, const wchar_t* fileSystem, DriveType type)
    : name_(fscan::wcsdup(name)), fileSystem_(fscan::wcsdup(fileSystem)), type_(type) {}

DriveInfo::DriveInfo(const DriveInfo& other)
    : name_(fscan::wcsdup(other.name_)),
      fileSystem_(fscan::wcsdup(other.fileSystem_)),
      type_(other.type_),
      excluded_(other.excluded_) {}

DriveInfo& DriveInfo::operator=(const DriveInfo& other) {
  setDriveInfo(other);
  return *this;
}

DriveInfo::~DriveInfo() {
  free(name_);
  free(fileSystem_);
}

void DriveInfo::setDriveInfo(const DriveInfo& other) {
  if (this == &other) return;
  wchar_t* n = nullptr;
  wchar_t* f = nullptr;
  if (other.name_ && other.fileSystem_) {
    n = fscan::wcsdup(other.name_);
    f = fscan::wcsdup(other.fileSystem_);
  }
  free(name_);
  free(fileSystem_);
  name_ = n;
  fileSystem_ = f;
  type_ = other.type_;
}

bool DriveInfo::operator==(const DriveInfo& other) const {
  auto same = [](const wchar_t* a, const wchar_t* b) { return a && b ? wcscmp(a, b) == 0 : a == b; };
  return type_ == other.type_ && same(name_, other.name_) && same(fileSystem_, other.fileSystem_);
}

void MountTableManager::setMountTablePath(const char* path) {
  std::lock_guard<std::mutex> g(g_tableLock);
  g_tablePath = path ? path : "/proc/self/mounts";
}

bool MountTableManager::getMountEntryList(std::vector<MountEntry>& list) {
  FS_TRACE_MAX("MountTableManager::getMountEntryList", "MountTableManager::getMountEntryList - MOUNTED_GETMNTENT2 defined!\n");
  std::string path;
  {
    std::lock_guard<std::mutex> g(g_tableLock);
    path = g_tablePath;
  }
  FILE* f = setmntent(path.c_str(), "re");
  bool ok = f != nullptr;
  if (f) {
    struct mntent entry;
    char buf[4096];
    while (getmntent_r(f, &entry, buf, sizeof buf)) {
      MountEntry e;
      e.device = entry.mnt_fsname ? entry.mnt_fsname : "";
      e.directory = entry.mnt_dir ? entry.mnt_dir : "";
      e.type = entry.mnt_type ? entry.mnt_type : "";
      e.dummy = isDummyFileSystem(e.type.c_str());
      e.remote = isRemoteFileSystem(e.device.c_str(), e.type.c_str());
      list.push_back(e);
    }
    endmntent(f);
  }
  FS_TRACE_MAX("MountTableManager::getMountEntryList", "MountTableManager::getMountEntryList - mountEntryList size is %d!\n",
               static_cast<int>(list.size()));
  FS_TRACE_MAX("MountTableManager::getMountEntryList", "MountTableManager::getMountEntryList - exiting with retValue = %s!\n",
               ok ? "true" : "false");
  return ok;
}

bool MountTableManager::isRemoteFileSystem(const char* device, const char* type) {
  if (!device || !type) return false;
  for (const std::string& r : remoteFileSystems)
    if (r == type) return true;
  if (strchr(device, ':')) return true;
  if (!strncmp(device, "//", 2) && !strcmp(type, "smbfs")) return true;
  if (!strcmp(type, "ncpfs") || !strcmp(type, "cifs") || !strcmp(type, "mvfs")) return true;
  return !strncmp(type, "nfs", 3);
}

bool MountTableManager::isDummyFileSystem(const char* type) {
  // The first row are the classic pseudo file systems, the rest Linux's own.
  static const char* const kDummy[] = {
      "autofs",    "ignore",     "devfs",   "devpts",   "fdesc",     "proc",      "procfs",   "sysfs",
      "debugfs",   "fusectl",    "securityfs",
      "cgroup",    "cgroup2",    "devtmpfs", "mqueue",  "tracefs",   "bpf",       "pstore",   "configfs",
      "hugetlbfs", "binfmt_misc", "nsfs",   "efivarfs", "selinuxfs", "rpc_pipefs", "nfsd"};
  if (!type) return false;
  for (const char* d : kDummy)
    if (!strcmp(type, d)) return true;
  return false;
}

bool MountTableManager::isSpecialAutomountDevice(const char* device) {
  return device && (!strcmp(device, "-hosts") || !strcmp(device, "-xfn") || !strncmp(device, "-xfn/", 5));
}

void DriveHelper::accessToAllMountPaths() {
  std::vector<MountEntry> entries;
  MountTableManager::getMountEntryList(entries);
  for (const MountEntry& e : entries) {
    if (!e.dummy) continue;
    FS_TRACE_MAX("DriveHelper::accessToAllMountPaths", "accessToAllMountPaths - accessing path '%s' with special '%s'",
                 e.directory.c_str(), e.device.c_str());
    if (MountTableManager::isSpecialAutomountDevice(e.device.c_str())) {
      FS_TRACE_MAX("DriveHelper::accessToAllMountPaths", "accessToAllMountPaths - skipping - assuming remote");
      continue;
    }
    DIR* d = opendir(e.directory.c_str());
    if (!d) continue;
    FS_TRACE_MAX("DriveHelper::accessToAllMountPaths", "accessToAllMountPaths - path '%s' accessed\n", e.directory.c_str());
    FS_TRACE_MAX("DriveHelper::accessToAllMountPathsRead", "accessToAllMountPathsRead - directory '%s'\n", e.directory.c_str());
    while (struct dirent* de = readdir(d)) {
      FS_TRACE_MAX("DriveHelper::accessToAllMountPathsRead", "accessToAllMountPathsRead - subdirectory '%s' read\n", de->d_name);
      if (!strcmp(de->d_name, ".") || !strcmp(de->d_name, "..")) {
        FS_TRACE_MAX("DriveHelper::accessToAllMountPathsRead", "accessToAllMountPathsRead - continue\n");
        continue;
      }
      std::string probe = e.directory + "/" + de->d_name + "/__dummy__";
      struct stat st;
      stat(probe.c_str(), &st);  // the request makes the automounter mount it
    }
    closedir(d);
    FS_TRACE_MAX("DriveHelper::accessToAllMountPathsRead", "accessToAllMountPathsRead - directory '%s'\n", e.directory.c_str());
  }
}

bool DriveHelper::buildDriveList(std::vector<DriveInfo>& list, unsigned mask) {
  FS_TRACE_MAX("DriveHelper::buildDriveList", "DriveHelper::buildDriveList - entering...\n");
  FS_TRACE_MAX("DriveHelper::buildDriveList", "DriveHelper::buildDriveList - autoFSDriveType = %d\n",
               static_cast<int>(assumeAutoFSDriveType_));
  if (noAutoFS_ || assumeAutoFSDriveType_ != mdUnassignedDrive) {
    FS_TRACE_MAX("DriveHelper::buildDriveList", "DriveHelper::buildDriveList - skipping accessing all mount paths\n");
  } else {
    FS_TRACE_MAX("DriveHelper::buildDriveList", "DriveHelper::buildDriveList - accessing all mount paths\n");
    accessToAllMountPaths();
  }
  std::vector<MountEntry> entries;
  MountTableManager::getMountEntryList(entries);
  for (const MountEntry& e : entries) {
    int type = assumeAutoFSDriveType_;
    if (e.dummy && MountTableManager::isSpecialAutomountDevice(e.device.c_str())) {
      FS_TRACE_MAX("DriveHelper::buildDriveList", "accessToAllMountPaths - assuming '-hosts' drive to be remote");
      type = mdRemoteDrive;
    }
    if (e.dummy && type == mdUnassignedDrive) continue;
    FS_TRACE_MAX("DriveHelper::buildDriveList", "DriveHelper::buildDriveList - [%s] [%s] [%s]\n", e.device.c_str(),
                 e.directory.c_str(), e.type.c_str());
    if (e.dummy)
      FS_TRACE_MAX("DriveHelper::buildDriveList", "DriveHelper::buildDriveList - assuming %s to be %d\n", e.directory.c_str(), type);
    else
      type = e.remote ? mdRemoteDrive : mdLocalDrive;
    if (!(static_cast<unsigned>(type) & mask)) continue;
    std::wstring name = wide(e.directory);
    if (name.empty() || name.back() != L':') name += L':';
    std::wstring fs = wide(e.type);
    if (e.type == "dfs") {
      list.emplace_back(name.c_str(), fs.c_str(), mdRemoteDrive);
      list.emplace_back(name.c_str(), fs.c_str(), mdLocalDrive);
    } else {
      list.emplace_back(name.c_str(), fs.c_str(), static_cast<DriveType>(type));
    }
    FS_TRACE_MAX("DriveHelper::buildDriveList", "DriveHelper::buildDriveList - drive: %S, %d\n", name.c_str(), type);
  }
  FS_TRACE_MAX("DriveHelper::buildDriveList", "DriveHelper::buildDriveList - exit.\n");
  return true;
}

void DriveHelper::fileSystemDriveListPruning(std::vector<DriveInfo>& drives, std::vector<DriveInfo>& pruned,
                                             const std::vector<FileSystemInfo>& includeFS,
                                             const std::vector<FileSystemInfo>& excludeFS, bool caseSensitive,
                                             const std::vector<PathInfo>& exclusions) {
  for (DriveInfo& d : drives) {
    const wchar_t* fs = d.getFileSystem() ? d.getFileSystem() : L"";
    bool pass = (includeFS.empty() || checkFileSystems(fs, includeFS, false)) &&
                (excludeFS.empty() || !checkFileSystems(fs, excludeFS, false));
    if (!pass) {
      FS_TRACE_MAX("DriveHelper::fileSystemDriveListPruning",
                   "DriveHelper::fileSystemDriveListPruning - drive '%S' with '%S' fileSystem excluded!\n",
                   d.getDriveName() ? d.getDriveName() : L"", fs);
      continue;
    }
    std::wstring name = d.getDriveName() ? d.getDriveName() : L"";
    if (!name.empty() && name.back() == L':') name.pop_back();
    if (name.size() > 1023) name.resize(1023);
    bool covered = false;
    for (const PathInfo& x : exclusions) {
      if (!x.getPathName()) continue;
      std::wstring ex = x.getPathName();
      if (ex.size() > 1023) ex.resize(1023);
      if (ex.size() >= 2 && ex.compare(ex.size() - 2, 2, L"/*") == 0) ex.resize(ex.size() - 2);
      else if (!ex.empty() && ex.back() == L'/') ex.pop_back();
      if (wildvcpathcmp(ex.c_str(), name.c_str(), x.getRecursive(), caseSensitive)) {
        covered = true;
        break;
      }
    }
    if (covered) {
      d.setExcluded(true);
      continue;
    }
    pruned.push_back(d);
  }
}

void DriveHelper::buildExcludeLinkList(const std::vector<DriveInfo>& drives, unsigned mask,
                                       std::vector<DriveInfo>& aliases) {
  for (const DriveInfo& d : drives)
    if (static_cast<unsigned>(d.getDriveType()) & mask) driveEnumerator(d, aliases, false);
}

bool DriveHelper::driveEnumerator(const DriveInfo& drive, std::vector<DriveInfo>& aliases, bool checkPresent) {
  if (!drive.getDriveName()) {
    FS_TRACE_MID("DriveHelper::driveEnumerator", "DriveHelper::driveEnumerator - path pointer is null\n");
    return false;
  }
  FS_TRACE_MAX("DriveHelper::driveEnumerator", "DriveHelper::driveEnumerator - check [%S] path for symbolik link...\n",
               drive.getDriveName());
  if (checkPresent && checkforDriveInfo(aliases, drive)) {
    FS_TRACE_MAX("DriveHelper::driveEnumerator", "DriveHelper::driveEnumerator - path already present!\n");
    return false;
  }
  std::wstring name = drive.getDriveName();
  if (!name.empty() && name.back() == L':') name.pop_back();
  std::vector<std::wstring> prefixes, names;
  PathHelper::pathReducer(name.c_str(), prefixes, names);
  for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it) {
    const std::wstring& p = *it;
    FS_TRACE_MAX("DriveHelper::driveEnumerator", "DriveHelper::driveEnumerator - checking [%S] path...\n", p.c_str());
    std::string text;
    int error = 0;
    if (timedReadLink(narrow(p), text, error) < 0) {
      if (error == EINVAL)
        FS_TRACE_MAX("DriveHelper::driveEnumerator",
                     "DriveHelper::driveEnumerator - the path specified [%S] is not a symbolic link!\n", p.c_str());
      else
        FS_TRACE_MAX("DriveHelper::driveEnumerator",
                     "DriveHelper::driveEnumerator - unable to access path specified [%S] (error %d)\n", p.c_str(), error);
      continue;
    }
    std::wstring link = wide(text);
    FS_TRACE_MAX("DriveHelper::driveEnumerator", "DriveHelper::driveEnumerator - link is [%S]\n", link.c_str());
    // A relative link text counts from the folder holding the link.
    if (!link.empty() && link[0] != L'/') {
      size_t cut = p.rfind(L'/');
      link = (cut == 0 || cut == std::wstring::npos ? L"/" : p.substr(0, cut + 1)) + link;
    }
    wchar_t* real = PathHelper::realPath(link.c_str(), false);
    if (!real) continue;
    std::wstring canon = real;
    free(real);
    FS_TRACE_MAX("DriveHelper::driveEnumerator", "DriveHelper::driveEnumerator - real link is [%S]\n", canon.c_str());
    std::wstring rest = name.substr(p.size());
    std::wstring alias = canon;
    if ((alias.empty() || alias.back() != L'/') && (rest.empty() || rest[0] != L'/')) alias += L'/';
    alias += rest;
    alias += L':';
    FS_TRACE_MAX("DriveHelper::driveEnumerator", "DriveHelper::driveEnumerator - new drive is [%S]\n", alias.c_str());
    DriveInfo added(alias.c_str(), drive.getFileSystem(), drive.getDriveType());
    aliases.push_back(added);
    if (driveEnumerator(added, aliases, true)) break;
  }
  return true;
}

bool DriveHelper::checkforDriveInfo(const std::vector<DriveInfo>& list, const DriveInfo& drive) {
  for (const DriveInfo& d : list)
    if (d == drive) return true;
  return false;
}

bool DriveHelper::removeDriveListDuplicate(std::vector<DriveInfo>& list) { return removeEarlierDuplicates(list); }

void DriveHelper::appendDriveList(const std::vector<DriveInfo>& source, std::vector<DriveInfo>& destination,
                                  bool skipEqual) {
  FS_TRACE_MAX("DriveHelper::appendDriveList", "DriveHelper::appendDriveList - dstDriveList size is %d, srcDriveList size is %d\n",
               static_cast<int>(destination.size()), static_cast<int>(source.size()));
  removeDriveListDuplicate(destination);
  for (const DriveInfo& d : source) {
    if (skipEqual && checkforDriveInfo(destination, d)) continue;
    destination.push_back(d);
  }
  FS_TRACE_MAX("DriveHelper::appendDriveList", "DriveHelper::appendDriveList - dstDriveList new size is %d\n",
               static_cast<int>(destination.size()));
}

DriveType DriveHelper::getDriverType(const char* mountDirectory) {
  if (!mountDirectory) return mdNoDrive;
  std::vector<MountEntry> entries;
  MountTableManager::getMountEntryList(entries);
  DriveType t = mdNoDrive;
  for (const MountEntry& e : entries)
    if (!e.dummy && e.directory == mountDirectory) t = e.remote ? mdRemoteDrive : mdLocalDrive;
  return t;
}

int DriveHelper::checkDrive(const std::vector<DriveInfo>& drives, const wchar_t* name, bool caseSensitive) {
  if (!name) return -1;
  size_t n = wcslen(name);
  if (n == 0 || name[n - 1] != L':') return -1;
  for (size_t i = 0; i < drives.size(); ++i) {
    const wchar_t* d = drives[i].getDriveName();
    if (d && wcslen(d) >= n && wcsnvccmp(d, name, n, caseSensitive) == 0) return static_cast<int>(i);
  }
  return -1;
}

void DriveHelper::setLinkReadLimit(unsigned milliseconds) { g_linkLimitMs.store(milliseconds); }

void DriveHelper::setLinkReader(long (*reader)(const char*, char*, unsigned long)) { g_linkReader.store(reader); }
