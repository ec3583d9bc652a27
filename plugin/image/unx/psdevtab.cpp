/*
 * Builds a table of the block devices that answer a size query, then derives from it the list of
 * those that no file-system or mount table names. Refresh empties both arrays and refills them:
 * InsertDevInfo scans slices and volumes, applyTable overlays names and types, and BuildlvOnlyTab
 * copies the entries still flagged lvOnly. That order matters, since the flag is settled only
 * after both tables are applied. The lookups at the end search these arrays and return an error
 * code while the array they need does not exist.
 */
#include "plugin/image/unx/psdevtab.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "plugin/image/common/imgrc.h"
#include "plugin/image/common/imgtrace.h"
#include "plugin/image/common/imgutil.h"

extern char** environ;

namespace {

// AddfsDevTab casts its untyped source to this struct, so an insert using that callback must pass
// one.
struct DevSource {
  std::string path;
  int32_t type;
  int32_t lvOnly;
};

// The path goes into both names, so a device that no table mentions can still be found by
// file-system name. Fields not set here start as zero.
void AddfsDevTab(void* stored, const void* source, int) {
  auto* e = static_cast<fsDevEntry*>(stored);
  auto* s = static_cast<const DevSource*>(source);
  std::memset(e, 0, sizeof *e);
  imgStrCopy(e->fsName, sizeof e->fsName, s->path.c_str());
  imgStrCopy(e->devName, sizeof e->devName, s->path.c_str());
  e->fsType = s->type;
  e->lvOnly = s->lvOnly;
}

// The source here is a finished fsDevEntry, not a DevSource; BuildlvOnlyTab passes the table's own
// entries.
void AddLvOnlyTab(void* stored, const void* source, int) {
  auto* e = static_cast<lvOnlyEntry*>(stored);
  auto* s = static_cast<const fsDevEntry*>(source);
  std::memset(e, 0, sizeof *e);
  std::memcpy(e->devName, s->devName, sizeof e->devName);
  std::memcpy(e->devData, s->devData, sizeof e->devData);
}

// An entry's file-system name, type and flags from a file-system table's line.
void UpdFsNameNType(void* stored, const void* source, int) {
  auto* e = static_cast<fsDevEntry*>(stored);
  auto* s = static_cast<const fsDevEntry*>(source);
  // devName, devData and status stay untouched, so the entry keeps the key that SearchOnDevName
  // looks for.
  std::memcpy(e->fsName, s->fsName, sizeof e->fsName);
  e->fsType = s->fsType;
  e->lvOnly = s->lvOnly;
  e->readOnly = s->readOnly;
}

// Compares the stored name with the key in that order, so dsGreater means the stored name sorts
// after the key. Swapping the two would reverse the answer.
int SearchOnDevName(const void* item, const void* key) {
  int c = std::strcmp(static_cast<const fsDevEntry*>(item)->devName, static_cast<const char*>(key));
  return c == 0 ? dsEqual : (c > 0 ? dsGreater : dsLess);
}

int SearchOnFsName(const void* item, const void* key) {
  int c = std::strcmp(static_cast<const fsDevEntry*>(item)->fsName, static_cast<const char*>(key));
  return c == 0 ? dsEqual : (c > 0 ? dsGreater : dsLess);
}

int byLvName(const void* item, const void* key) {
  int c = std::strcmp(static_cast<const lvOnlyEntry*>(item)->devName, static_cast<const char*>(key));
  return c == 0 ? dsEqual : (c > 0 ? dsGreater : dsLess);
}

// False means the file could not be opened; an empty file gives true and an empty text.
bool readWhole(const std::string& path, std::string* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  *out = s.str();
  return true;
}

bool isDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// stat follows symbolic links, so a link to a block device counts as one.
bool isBlock(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

// ok separates a directory that cannot be opened from an empty one; callers for whom both mean
// "nothing here" pass null.
std::vector<std::string> listDir(const std::string& dir, bool* ok) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (ok) *ok = d != nullptr;
  if (d == nullptr) return names;
  struct dirent entry;
  struct dirent* e = nullptr;
  while (img::psReadDir(d, &entry, &e) == 0 && e != nullptr) {
    // Without this, callers that descend into the listed names would walk into the directory
    // itself and its parent.
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.push_back(e->d_name);
  }
  closedir(d);
  return names;
}

}  // namespace

// Cuts a trailing "s" plus digits: "c1t0d10s2" becomes "c1t0d10". A name with no such ending comes
// back whole, as does one whose last "s" is its first character, such as "sda".
std::string psDiskOfSlice(const std::string& slice) {
  size_t s = slice.find_last_of('s');
  if (s == std::string::npos || s == 0 || s + 1 >= slice.size()) return slice;
  for (size_t i = s + 1; i < slice.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(slice[i]))) return slice;
  return slice.substr(0, s);
}

std::vector<std::string> psReadVxDiskList(const char* data, size_t len) {
  std::vector<std::string> out;
  std::istringstream in(std::string(data, len));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string device, type, disk, group, status;
    // Four words are enough to learn the group; a missing status does not matter, but a shorter
    // line is skipped.
    if (!(words >> device >> type >> disk >> group)) continue;
    // A dash stands for no group, so such a disk is not reported and its slices stay in the scan.
    if (group == "-") continue;
    // "c1t0d1s2" is stored as "c1t0d1", the form psDiskOfSlice gives for a slice, so the two can
    // be compared whole. With no "s" in the name, find gives npos and substr keeps it all.
    out.push_back(device.substr(0, device.find('s')));
  }
  return out;
}

namespace {

// Runs a command line through the shell: its exit status (the signal's number when one
// ended it), 901 when the shell cannot be started, 131 when waiting fails.
int runCommand(const std::string& command) {
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = -1;
  // posix_spawn returns its error number directly, so any nonzero result means no child was
  // started and there is nothing to wait for.
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return 901;
  int status = 0;
  // A signal arriving during the wait gives EINTR, which is no failure: the child still has to be
  // collected.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 131;
  return WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
}

// The listing's file is made ours before the shell writes it: its name is predictable,
// and the shell's redirection would follow another local user's link put at that name
// and overwrite the file it points to.  An existing file is taken only when it is a
// plain file of ours with no other link.
bool makeListingFile(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat st;
  // The chain stops at the first failed check, so ftruncate runs only on a file that passed them.
  // O_TRUNC in the open would have emptied the file before its owner and link count were known.
  const bool ours = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 &&
                    ftruncate(fd, 0) == 0;
  close(fd);
  return ours;
}

// The disks the second volume manager lists in a disk group, through a listing file of
// this process and thread that is read unless the shell could not be started.
int16_t readVxDisks(const std::string& root, std::set<std::string>* disks) {
  char file[96];
  std::snprintf(file, sizeof file, "/tmp/kvt.vxanalysis.%ld.%ld", static_cast<long>(getpid()),
                static_cast<long>(syscall(SYS_gettid)));
  if (!makeListingFile(file)) {
    imgPlainTrace("InsertDevInfo(): cannot open %s", file);
    return IMG_RC_SYSCALL;
  }
  const int rc = runCommand(root + "/usr/sbin/vxdisk -q list 1> " + file + " 2> /dev/null");
  std::string text;
  // With 901 the text stays empty and the call succeeds with no disks. For other statuses the
  // command's own failure is not looked at; only an unreadable listing is an error.
  const bool read = rc == 901 || readWhole(file, &text);
  // Removed before the result is tested, so the error return does not leave the file behind.
  unlink(file);
  if (!read) return IMG_RC_SYSCALL;
  for (const std::string& d : psReadVxDiskList(text.data(), text.size())) disks->insert(d);
  return 0;
}

}  // namespace

fsDevObj::~fsDevObj() {
  delete fsTab_;
  delete lvTab_;
}

void fsDevObj::insertDevice(const std::string& path, int32_t lvOnly) {
  // The first scan to find a device decides its entry; a later insert of the same path changes
  // nothing.
  if (fsTab_->FindItem(path.c_str(), SearchOnDevName) >= 0) return;
  DevSource s{path, LV_FS_RAW, lvOnly};
  // A failed insert is only traced, so one device that cannot be added does not stop the scan.
  if (fsTab_->InsertItem(&s, sizeof(fsDevEntry), AddfsDevTab) < 0)
    imgPlainTrace("Cannot add %s into fsDevTable.", path.c_str());
}

// The volume manager's disks are collected first because scanSlices needs them to leave out their
// slices. scanVxVolumes comes last, as it checks the table for what is already there.
int16_t fsDevObj::InsertDevInfo() {
  const psVolumePaths& p = psPaths();
  // For this file it is enough that it opens; the other configuration is read whole because
  // scanSlices searches its text for slice names.
  const bool svm = std::ifstream(p.mdCf).is_open();
  std::string suiteConf;
  const bool suite = readWhole(p.mdCfOld, &suiteConf);
  const std::string vxDir = p.root + "/dev/vx/dsk";
  const bool vx = isDir(vxDir);
  std::set<std::string> vxDisks;
  if (vx) {
    int16_t rc = readVxDisks(p.root, &vxDisks);
    if (rc != 0) return rc;
  }
  int16_t rc = scanSlices(p.root, suite ? &suiteConf : nullptr, vxDisks);
  if (rc != 0) return rc;
  if (svm || suite) scanMdVolumes(p.root);
  if (vx) return scanVxVolumes(p.root, vxDir);
  return 0;
}

int16_t fsDevObj::scanSlices(const std::string& root, const std::string* suiteConf,
                             const std::set<std::string>& vxDisks) {
  // The slices: the fixture's /dev/dsk, or the host's block devices (this system has no
  // /dev/dsk and no raw twins of its block devices).
  std::vector<std::string> devices;
  // A non-empty root selects the directory listing, where a missing directory is an error; an
  // empty root reads the kernel's partition list.
  if (!root.empty()) {
    bool ok = false;
    for (const std::string& n : listDir(root + "/dev/dsk", &ok)) devices.push_back(root + "/dev/dsk/" + n);
    if (!ok) return IMG_RC_SYSCALL;
  } else {
    std::ifstream parts("/proc/partitions");
    std::string line;
    while (std::getline(parts, line)) {
      std::istringstream w(line);
      std::string major, minor, blocks, name;
      // The digit test drops the heading line, whose first word is "major", and a blank line fails
      // the reads. A line "8 1 512 sda1" gives "/dev/sda1".
      if (w >> major >> minor >> blocks >> name && std::isdigit(static_cast<unsigned char>(major[0])))
        devices.push_back("/dev/" + name);
    }
  }
  for (const std::string& dev : devices) {
    const std::string name = dev.substr(dev.find_last_of('/') + 1);
    // A slice the older volume manager's configuration names belongs to it.
    if (suiteConf != nullptr && suiteConf->find(name) != std::string::npos) continue;
    // The slice's disk, named whole: a test whether the slice's name holds a listed
    // disk's name would drop the slices of c1t0d10 for a listed c1t0d1.
    if (vxDisks.count(psDiskOfSlice(name)) != 0) continue;
    // One byte is kept for the NUL. A longer path would be cut when stored and then never match
    // its full name in a lookup, so the scan ends with an error instead.
    if (dev.size() > DEV_NAME_LEN - 1) {
      imgPlainTrace("InsertDevInfo(): %d path too long", 4179);
      return IMG_RC_SYSCALL;
    }
    if (!isBlock(dev) || name == "c0t0d0s2") continue;
    const std::string raw = root.empty() ? dev : root + "/dev/rdsk/" + name;
    dsStruct64_t size;
    // The size itself is not kept; the call only tests that the device can be asked for it.
    // BuildlvAttrib asks again when the size is wanted.
    if (psDeviceSize(raw.c_str(), 1, &size) != 0) {
      imgPlainTrace("Device skipped! %s", dev.c_str());
      continue;
    }
    // Entries start with lvOnly 1 and lose it when applyTable finds the device in a table.
    insertDevice(dev, 1);
  }
  return 0;
}

void fsDevObj::scanMdVolumes(const std::string& root) {
  bool ok = false;
  for (const std::string& set : listDir(root + "/dev/md", &ok)) {
    // "dsk" directly under /dev/md holds volumes itself, while another name is a set with its own
    // dsk below, such as /dev/md/set1/dsk. A name without that directory simply lists nothing.
    std::string dir = set == "dsk" ? root + "/dev/md/dsk" : root + "/dev/md/" + set + "/dsk";
    for (const std::string& v : listDir(dir, nullptr)) {
      std::string dev = dir + "/" + v;
      // An overlong path costs only this volume here; the scan goes on with the next.
      if (dev.size() > DEV_NAME_LEN - 1) {
        imgPlainTrace("InsertDevInfo(): %d path too long, Volume skipped! %s", 4179, dev.c_str());
        continue;
      }
      dsStruct64_t size;
      if (!isBlock(dev) || psDeviceSize(dev.c_str(), 1, &size) != 0) {
        imgPlainTrace("Volume skipped! %s", dev.c_str());
        continue;
      }
      insertDevice(dev, 1);
    }
  }
}

int16_t fsDevObj::scanVxVolumes(const std::string& root, const std::string& vxDir) {
  for (const std::string& group : listDir(vxDir, nullptr)) {
    for (const std::string& v : listDir(vxDir + "/" + group, nullptr)) {
      std::string dev = vxDir + "/" + group + "/" + v;
      if (dev.size() > DEV_NAME_LEN - 1) return IMG_RC_SYSCALL;
      // The size is asked of the twin under rdsk, but the block path under dsk is what the table
      // stores.
      const std::string raw = root + "/dev/vx/rdsk/" + group + "/" + v;
      dsStruct64_t size;
      if (!isBlock(dev) || psDeviceSize(raw.c_str(), 1, &size) != 0) {
        imgPlainTrace("Volume skipped! %s", dev.c_str());
        continue;
      }
      insertDevice(dev, 1);
    }
  }
  // Volumes the file-system table names that the scan did not find; their names and
  // types come from that table's pass.
  std::vector<psMountEntry> fstab;
  // A table that cannot be read is passed over here, because BuildfsDevTab reads the same file
  // afterwards and returns the error.
  if (psReadMountTable(psPaths().fstab, &fstab) == 0) {
    for (const psMountEntry& m : fstab) {
      if (m.special.find("/dev/vx/") == std::string::npos || m.special.size() > DEV_NAME_LEN - 1) continue;
      if (fsTab_->FindItem(m.special.c_str(), SearchOnDevName) >= 0) continue;
      dsStruct64_t size;
      if (psDeviceSize(m.special.c_str(), 0, &size) != 0) {
        imgPlainTrace("Volume skipped! %s", m.special.c_str());
        continue;
      }
      // The 0 keeps these out of the lvOnly list: the file-system table already names them.
      insertDevice(m.special, 0);
    }
  }
  return 0;
}

// Adds no entries: a line whose device the scan did not store is ignored.
void fsDevObj::applyTable(const std::vector<psMountEntry>& entries) {
  for (const psMountEntry& m : entries) {
    int idx = fsTab_->FindItem(m.special.c_str(), SearchOnDevName);
    if (idx < 0) continue;
    auto* e = static_cast<fsDevEntry*>(fsTab_->GetItem(idx));
    // The mount directory is preferred, then the type, then a fixed word, so the name is not left
    // empty.
    std::string name = !m.dir.empty() ? m.dir : (!m.type.empty() ? m.type : std::string("specialdevice"));
    // Starting from a copy of the entry means the fields not changed below are written back with
    // their old values.
    fsDevEntry u = *e;
    imgStrCopy(u.fsName, sizeof u.fsName, name.c_str());
    u.fsType = psFsTypeCode(m.type);
    // A device named in a table is no longer a bare volume, so BuildlvOnlyTab will pass it by.
    u.lvOnly = 0;
    fsTab_->UpdateItem(&u, idx, UpdFsNameNType);
  }
}

// Unlike UpdFsNameNType, this takes a pointer to a bare int32_t as its source, not to an entry.
void UpdFsStatus(void* stored, const void* source, int) {
  static_cast<fsDevEntry*>(stored)->status = *static_cast<const int32_t*>(source);
}

int16_t fsDevObj::BuildfsDevTab() {
  // The nothrow form reports failed allocation as null, which the next line turns into a return
  // code; plain new would throw.
  if (fsTab_ == nullptr) fsTab_ = new (std::nothrow) DFcgArray;
  if (fsTab_ == nullptr) return IMG_RC_DM_NOT_SUPPORTED;
  int16_t rc = InsertDevInfo();
  if (rc != 0) return rc;
  std::vector<psMountEntry> fstab, mounts;
  if (psReadMountTable(psPaths().fstab, &fstab) != 0) return IMG_RC_SYSCALL;
  applyTable(fstab);
  if (psReadMountTable(psPaths().mounts, &mounts) != 0) return IMG_RC_SYSCALL;
  // Applied second so that the current mounts win: a device listed for /data but mounted on /mnt
  // ends up named /mnt.
  applyTable(mounts);
  return 0;
}

int16_t fsDevObj::BuildlvOnlyTab() {
  // Only a missing device table is built here; an existing one is used as it stands, even when
  // empty.
  if (fsTab_ == nullptr) {
    int16_t rc = BuildfsDevTab();
    if (rc != 0) return rc;
  }
  if (lvTab_ == nullptr) lvTab_ = new (std::nothrow) DFcgArray;
  if (lvTab_ == nullptr) return IMG_RC_DM_NOT_SUPPORTED;
  // New entries are added without emptying lvTab_; Refresh does that beforehand through
  // TableCleanUp.
  for (int i = 0; i < fsTab_->Limit(); ++i) {
    auto* e = static_cast<fsDevEntry*>(fsTab_->GetItem(i));
    if (e != nullptr && e->lvOnly == 1) lvTab_->InsertItem(e, sizeof(lvOnlyEntry), AddLvOnlyTab);
  }
  return 0;
}

// Both arrays are emptied before the scan, since insertDevice would otherwise keep old entries for
// paths it finds again. The list of bare volumes is built only if the device table succeeded.
int16_t fsDevObj::Refresh() {
  TableCleanUp();
  int16_t rc = BuildfsDevTab();
  if (rc == 0) rc = BuildlvOnlyTab();
  if (rc != 0) {
    char text[IMG_MSG_LEN];
    imgRCMsg(rc, text);
    imgPlainTrace("fsDevObj::Refresh(): %s (%d)", text, rc);
  }
  return rc;
}

void fsDevObj::TableCleanUp() {
  CleanfsDevTab();
  CleanlvOnlyTab();
}
void fsDevObj::CleanfsDevTab() {
  // The items go but the array stays allocated, so a lookup after this reports "not local" rather
  // than "internal".
  if (fsTab_) fsTab_->DeleteAllItems();
}
void fsDevObj::CleanlvOnlyTab() {
  if (lvTab_) lvTab_->DeleteAllItems();
}

int16_t fsDevObj::BuildlvAttrib(const char* device, lvAttrib* attr) {
  if (fsTab_ == nullptr || device == nullptr || attr == nullptr) return IMG_RC_NOT_LOCAL;
  int idx = fsTab_->FindItem(device, SearchOnDevName);
  if (idx < 0) return IMG_RC_NOT_LOCAL;
  auto* e = static_cast<fsDevEntry*>(fsTab_->GetItem(idx));
  imgStrCopy(attr->devName, LV_NAME_LEN, e->devName);
  // An entry without a file-system name is shown under its device name.
  imgStrCopy(attr->fsName, LV_NAME_LEN, e->fsName[0] ? e->fsName : e->devName);
  attr->accessMode = e->readOnly;
  attr->fsType = e->fsType;
  attr->raw = e->lvOnly;
  std::memcpy(attr->devData, e->devData, sizeof attr->devData);
  // The size is read from the device at the time of the call, and its result code becomes this
  // method's. The other fields are already filled by then, even if the size fails.
  return psDeviceSize(e->devName, 1, &attr->size);
}

// device must have room for DEV_NAME_LEN bytes. A table never built and a name not found give
// different codes.
int16_t fsDevObj::FsName2DevName(const char* fsName, char* device) {
  if (fsTab_ == nullptr) return IMG_RC_INTERNAL;
  int idx = fsTab_->FindItem(fsName, SearchOnFsName);
  if (idx < 0) return IMG_RC_NOT_LOCAL;
  imgStrCopy(device, DEV_NAME_LEN, static_cast<fsDevEntry*>(fsTab_->GetItem(idx))->devName);
  return 0;
}

int16_t fsDevObj::DevName2FsName(const char* device, char* fsName) {
  if (fsTab_ == nullptr) return IMG_RC_INTERNAL;
  int idx = fsTab_->FindItem(device, SearchOnDevName);
  if (idx < 0) return IMG_RC_NOT_LOCAL;
  // fsName also needs DEV_NAME_LEN bytes. A device that no table names yields its own path, as
  // AddfsDevTab stored it.
  imgStrCopy(fsName, DEV_NAME_LEN, static_cast<fsDevEntry*>(fsTab_->GetItem(idx))->fsName);
  return 0;
}

int16_t fsDevObj::IsValidLV(const char* device) {
  if (lvTab_ == nullptr) return IMG_RC_INTERNAL;
  // Searches only the bare volumes, so a device that is mounted or listed in the file-system table
  // is refused even though fsTab_ holds it.
  return lvTab_->FindItem(device, byLvName) >= 0 ? 0 : IMG_RC_NOT_LOCAL;
}
