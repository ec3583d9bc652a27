#include "scanner/base/MountList.h"

#include <errno.h>
#include <mntent.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "scanner/base/ErrorManager.h"
#include "scanner/base/Process.h"

namespace {

std::mutex tableLock;
// The mount table; where the system keeps none there, the kernel's list of mounts.
const char kMountTable[] = "/etc/mnttab";
const char kKernelMounts[] = "/proc/self/mounts";
std::string tablePath = kMountTable;

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// prefix holds path when it equals it or ends at a separator of it.  Whole components
// only: as plain text /mnt/a would also claim /mnt/ab/x, which another mount serves.
bool HoldsPath(const String& prefix, const String& path) {
  if (prefix.length() == 0 || !path.startsWith(prefix, 0)) return false;
  if (path.length() == prefix.length()) return true;
  wchar_t last = prefix.charAt(prefix.length() - 1);
  wchar_t next = path.charAt(prefix.length());
  return last == L'/' || last == L'\\' || next == L'/' || next == L'\\';
}

// Splits "server:path" (at most 254 characters) at its first ':'.
bool SplitRemote(const char* name, String* server, String* path) {
  if (!name) return false;
  char copy[255];
  strncpy(copy, name, sizeof copy - 1);
  copy[sizeof copy - 1] = 0;
  char* colon = strchr(copy, ':');
  if (!colon) return false;
  *colon = 0;
  server->assign(copy);
  path->assign(colon + 1);
  return true;
}

}  // namespace

mountlist::mountlist() : initialized(false) {}

void mountlist::setMountTablePath(const char* path) {
  std::lock_guard<std::mutex> g(tableLock);
  tablePath = path ? path : kMountTable;
}

long mountlist::Initialize() {
  initialized = true;
  return RecognizeAllMounts();
}

long mountlist::RecognizeAllMounts() {
  std::string path;
  {
    std::lock_guard<std::mutex> g(tableLock);
    path = tablePath;
  }
  FILE* table = setmntent(path.c_str(), "r");
  if (!table && errno == ENOENT && path == kMountTable) table = setmntent(kKernelMounts, "r");
  if (!table) {
    SetError(__FILE__, __LINE__, "fopen(MNTTAB,'rb') failed");
    ErrorManager::setError(BASE_ERR_OPEN, "RecognizeAllMounts()", __FILE__, __LINE__);
    return BASE_ERR_OPEN;
  }
  struct mntent entry;
  char buf[4096];
  while (getmntent_r(table, &entry, buf, sizeof buf)) {
    if (strcmp(entry.mnt_type, "nfs") != 0 && strcmp(entry.mnt_type, "nfs4") != 0) continue;
    if (strstr(entry.mnt_fsname, ":vold(")) continue;
    char resource[255];
    strncpy(resource, entry.mnt_fsname, sizeof resource - 1);
    resource[sizeof resource - 1] = 0;
    String server(L"localhost"), remote;
    if (char* colon = strchr(resource, ':')) {
      *colon = 0;
      server.assign(resource);
      remote.assign(colon + 1);
    }
    AddMountPoint(String(entry.mnt_dir), server, remote, FS_NFS);
  }
  endmntent(table);
  return BASE_OK;
}

void mountlist::AddMountPoint(String mountPoint, String server, String remotePath, eFileSystemType type) {
  if (remotePath.length() > 2 && remotePath.charAt(remotePath.length() - 1) == L'/')
    remotePath.deleteCharAt(remotePath.length() - 1);
  items[mountPoint] = CMountItem{server, remotePath, type};
}

void mountlist::getMountPoints(std::list<String>* out) {
  if (!initialized || !out) return;
  for (const auto& kv : items) out->push_back(kv.first);
}

void mountlist::GetAllMountPoints(const char* nfsName, std::list<String>* out) {
  if (!initialized || !out) return;
  String server, path;
  if (!SplitRemote(nfsName, &server, &path)) return;
  for (const auto& kv : items) {
    const CMountItem& item = kv.second;
    if (item.server.compareTo(server, 0) != 0 || !HoldsPath(item.remotePath, path)) continue;
    // The mount point and the rest of the path, with one separator between them: joined as
    // they stand, a remote path "/" would turn "srv:/u/x" under /home into "/homeu/x".
    String local(kv.first);
    String rest = path.substring(item.remotePath.length());
    bool left = local.length() > 0 && IsSeparator(local.charAt(local.length() - 1));
    bool right = rest.length() > 0 && IsSeparator(rest.charAt(0));
    if (left && right)
      rest.deleteCharAt(0);
    else if (!left && !right && rest.length() > 0)
      local.concat(L'/');
    local.concat(rest);
    out->push_back(local);
  }
}

String mountlist::GetMountPoint(const char* nfsName) {
  std::list<String> all;
  GetAllMountPoints(nfsName, &all);
  return all.empty() ? String() : all.front();
}

const mountlist::CMountItem* mountlist::findHolder(const wchar_t* localPath, String* mountPoint) const {
  if (!initialized || !localPath || !*localPath) return nullptr;
  String path(localPath);
  for (const auto& kv : items)
    if (HoldsPath(kv.first, path)) {
      if (mountPoint) *mountPoint = kv.first;
      return &kv.second;
    }
  return nullptr;
}

String mountlist::GetMountServer(const wchar_t* localPath) {
  const CMountItem* item = findHolder(localPath, nullptr);
  return item ? item->server : String();
}

String mountlist::GetMountPath(const wchar_t* localPath) {
  const CMountItem* item = findHolder(localPath, nullptr);
  return item ? item->remotePath : String();
}

String mountlist::GetExportPath(const wchar_t* mountPoint) {
  if (!initialized || !mountPoint) return String();
  auto it = items.find(String(mountPoint));
  if (it == items.end()) return String();
  String path(it->second.remotePath);
  if (!path.endsWith(L"/")) path.concat(L'/');
  return path;
}

String mountlist::GetMountRemotePath(const wchar_t* localPath) {
  String mountPoint;
  const CMountItem* item = findHolder(localPath, &mountPoint);
  if (!item) return String();
  String rest = String(localPath).substring(mountPoint.length());
  String result(item->remotePath);
  bool left = result.length() > 0 && IsSeparator(result.charAt(result.length() - 1));
  bool right = rest.length() > 0 && IsSeparator(rest.charAt(0));
  if (left && right)
    rest.deleteCharAt(0);
  else if (!left && !right)
    result.concat(L'/');
  result.concat(rest);
  return result;
}

void mountlist::SetError(const char* file, int line, const char* format, ...) {
  char text[1024];
  int n = snprintf(text, sizeof text, "FILE=%s LINE=%d ", file ? file : "", line);
  if (n < 0) n = 0;
  if (n < (int)sizeof text) {
    va_list ap;
    va_start(ap, format);
    vsnprintf(text + n, sizeof text - n, format, ap);
    va_end(ap);
  }
  error.assign(text);
}

// ---- GuestFsList

ObjectArray<GuestFsList::FsEntry> GuestFsList::s_fsTable;
bool GuestFsList::s_isInitialized = false;

int GuestFsList::getCount() const {
  if (!s_isInitialized) refresh();
  return s_fsTable.length();
}

String GuestFsList::getGuestId(int i) const {
  if (i < 0 || i >= s_fsTable.length()) return String();
  return s_fsTable[i]->zoneName;
}

String GuestFsList::getMountPoint(int i) const {
  if (i < 0 || i >= s_fsTable.length()) return String();
  return s_fsTable[i]->rootPath;
}

// The table is emptied first: appended to, a second listing would count every zone twice.
bool GuestFsList::refresh() const {
  s_fsTable.clear();
  addZones();
  s_isInitialized = true;
  return true;
}

bool GuestFsList::addZones() const {
  ZPopen zoneadm(String(L"zoneadm"), String(L"list -c -p"));
  if (zoneadm.run(nullptr) != 0) return false;
  String line;
  while (zoneadm.getline(line)) {
    std::string text = (const char*)line;
    size_t first = text.find(':');
    if (first == std::string::npos) continue;
    size_t second = text.find(':', first + 1);
    if (second == std::string::npos) continue;
    String zone(text.substr(first + 1, second - first - 1).c_str());
    zone.trim();
    if (zone.compareTo(L"global") == 0) continue;
    size_t root = text.find(":/", second + 1);
    if (root == std::string::npos) continue;
    size_t end = text.find(':', root + 1);
    String path(text.substr(root + 1, end == std::string::npos ? std::string::npos : end - root - 1).c_str());
    path.trim();
    if (path.compareTo(L"/") == 0) continue;
    s_fsTable.add(FsEntry{zone, path}, nullptr);
  }
  return true;
}

// ---- time-limited statvfs

namespace {

std::atomic<int (*)(const char*, struct statvfs*)> query32{nullptr};
std::atomic<int (*)(const char*, struct statvfs64*)> query64{nullptr};

// Shared by the caller and the helper thread; the last of the two frees it.  A query
// that ran out of time is not cancelled: statvfs may be inside the C library's reading of
// the mount table, and a cancel there would leave its locks or an open file behind; the
// thread ends by itself once the server answers.  The caller looks at the done flag
// every 50 ms.
struct ThreadParams {
  char* path;
  struct statvfs result;
  struct statvfs64 result64;
  int rc;
  bool wide;
  std::atomic<bool> done;
  std::atomic<int> refs;
};

void Release(ThreadParams* p) {
  if (p->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete[] p->path;
    delete p;
  }
}

void* Query(void* arg) {
  ThreadParams* p = static_cast<ThreadParams*>(arg);
  if (p->wide) {
    auto q = query64.load();
    p->rc = q ? q(p->path, &p->result64) : statvfs64(p->path, &p->result64);
  } else {
    auto q = query32.load();
    p->rc = q ? q(p->path, &p->result) : statvfs(p->path, &p->result);
  }
  p->done.store(true, std::memory_order_release);
  Release(p);
  return nullptr;
}

// Runs the query and waits for it; true when it finished in time and succeeded.
bool TimedQuery(const char* path, bool wide, int limit, void* out, size_t outSize) {
  if (!path) return false;
  ThreadParams* p = new ThreadParams();
  size_t len = strlen(path);
  p->path = new char[len + 1];
  memcpy(p->path, path, len + 1);
  memset(&p->result, 0, sizeof p->result);
  memset(&p->result64, 0, sizeof p->result64);
  p->rc = -1;
  p->wide = wide;
  p->done.store(false);
  p->refs.store(2);
  pthread_attr_t attr;
  pthread_t thread;
  bool started = pthread_attr_init(&attr) == 0;
  if (started) {
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    started = pthread_create(&thread, &attr, Query, p) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) {
    delete[] p->path;
    delete p;
    return false;
  }
  for (long waited = 0; !p->done.load(std::memory_order_acquire) && waited < limit; waited += 50000) usleep(50000);
  bool ok = p->done.load(std::memory_order_acquire) && p->rc == 0;
  if (ok) memcpy(out, wide ? (void*)&p->result64 : (void*)&p->result, outSize);
  Release(p);
  return ok;
}

}  // namespace

void timeout_statvfs_set_queries(int (*q)(const char*, struct statvfs*),
                                 int (*q64)(const char*, struct statvfs64*)) {
  query32.store(q);
  query64.store(q64);
}

int timeout_statvfs(const char* path, struct statvfs* result, int timeoutMicroseconds) {
  if (!result) return 1;
  return TimedQuery(path, false, timeoutMicroseconds, result, sizeof *result) ? 0 : 1;
}

int timeout_statvfs64(const char* path, struct statvfs64* result, int timeoutMicroseconds) {
  if (!result) return 1;
  return TimedQuery(path, true, timeoutMicroseconds, result, sizeof *result) ? 0 : 1;
}
