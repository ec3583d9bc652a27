// Mount table and file-system lists.
#include "common/string/DStringUtils.h"
#include "common/unx/fs/psmnt.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mntent.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/filem/fmname.h"
#include "common/unx/fsrec.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/unx/errnotrans.h"
#include "common/unx/fs/psfsinfo.h"
#include "common/unx/psproc.h"
#include "common/unx/statguard.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

const char kDefaultTable[] = "/proc/self/mounts";
const char kDefaultFsTable[] = "/etc/fstab";

std::mutex gSettingsMutex;
std::string gTablePath = kDefaultTable;
std::string gFsTablePath = kDefaultFsTable;
std::vector<std::string> gAutomount;
std::vector<std::string> gVmp;
int gVmpLinksAllowed = 0;
std::atomic<psMntFsExcludeFn> gFsExcludeCheck{nullptr};

bool isExcludedFs(const char* mountPoint) {
  psMntFsExcludeFn check = gFsExcludeCheck.load();
  return check != nullptr && check(mountPoint, 1) != 0;
}

std::vector<std::string> automountList() {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  return gAutomount;
}

std::vector<std::string> vmpList() {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  return gVmp;
}

// name equals dir or lies below it ("/" holds every absolute name).
bool atOrBelow(const char* name, const char* dir) {
  size_t n = strlen(dir);
  if (n == 1 && dir[0] == '/') return name[0] == '/';
  return strncmp(name, dir, n) == 0 && (name[n] == '\0' || name[n] == '/');
}

struct mntentBuf {
  struct mntent ent;
  char buf[4 * ZMNT_TEXT + 64];
};

const char* yesNo(int flag) { return flag ? "yes" : "no"; }

// Classifies one line of the table into e (Algorithm: type first, then the rules).
void classify(mountEntry_t* e, const struct mntent* m, bool globalZone) {
  const char* t = e->fsType;
  e->mntType = ZMNT_OTHER;
  if (!strcmp(t, "ufs") || !strcmp(t, "tmpfs") || !strcmp(t, "pcfs") || !strcmp(t, "vxfs") ||
      !strcmp(t, "udfs") || !strcmp(t, "samfs") || !strcmp(t, "zfs")) {
    e->mntType = ZMNT_LOCAL;
  } else if (!strcmp(t, "nfs") || !strcmp(t, "nfs3")) {
    e->mntType = ZMNT_NFS;
    e->nfs = 1;
    e->noDevIdCheck = TEST_NFSIDCOMPARE.on ? 0 : 1;
  } else if (!strcmp(t, "hsfs")) {
    e->mntType = ZMNT_CDROM;
  } else if (!strcmp(t, "autofs")) {
    e->automounted = 1;
  } else if (!strcmp(t, "lofs")) {
    e->mntType = ZMNT_LOCAL;
    e->loopback = 1;
    if (globalZone) e->noDevIdCheck = 1;
  }

  const char* label;
  if (!strcmp(t, "autofs") || !strcmp(t, "mntfs")) {
    e->ignored = 1;
    label = "Ignore  ";
  } else if (!strcmp(t, "lofs")) {
    label = "Add     ";
  } else if (!strcmp(t, "swap") || !strcmp(t, "proc") || !strcmp(t, "fd") || !strcmp(t, "fsm") ||
             (m != nullptr && hasmntopt(m, "ignore") != nullptr) || strstr(e->device, "pid") != nullptr) {
    e->ignored = 1;
    label = "Ignore  ";
  } else if (!strcmp(e->mountPoint, "/dev/vx/dmp") || !strcmp(e->mountPoint, "/dev/vx/rdmp")) {
    e->ignored = 1;
    e->mntType = ZMNT_OTHER;
    label = "Ignore  ";
  } else if (!isExcludedFs(e->mountPoint)) {
    label = "Add     ";
  } else {
    e->ignored = 1;
    label = "Exclude ";
  }
  TRACE_VA(TR_FSPS, trSrcFile, __LINE__,
           "====>%s FS mount point:%-32s, FS type:%-8s, mount options:%-32s, excluded: %3s, mntType:%4x, lofs: "
           "%3s, special:%s.\n",
           label, e->mountPoint, e->fsType, e->options, yesNo(e->ignored), e->mntType, yesNo(e->loopback),
           e->device);
}

// Resolved path of a virtual mount point: its link target, or itself.
std::string resolveVmp(const std::string& v) {
  char target[ZMNT_TEXT + 1];
  target[0] = '\0';
  // A link whose text cannot be read leaves target empty: V itself, not stack bytes.
  if (!psIsFSSymLink(v.c_str(), target) || target[0] == '\0') return v;
  if (target[0] == '/') return target;
  size_t slash = v.rfind('/');
  return (slash == std::string::npos ? std::string() : v.substr(0, slash + 1)) + target;
}

// Whether an entry of mount type `type` is selected by mask: local entries by their
// loopback and automounter bits, NFS entries likewise, any other by a shared bit.
bool meetsMask(const mountEntry_t* e, uint32_t type, uint32_t mask) {
  if (type == ZMNT_LOCAL) {
    if (e->loopback && !e->automounted) return (mask & ZMNT_LOFS) != 0;
    if (e->automounted) return (mask & ZMNT_AUTO_LOCAL) != 0;
    return (mask & (ZMNT_LOCAL | ZMNT_LOCAL_ONLY)) != 0;
  }
  if (type == ZMNT_NFS) {
    if (!e->nfs) return false;
    return e->automounted ? (mask & ZMNT_AUTO_NFS) != 0 : (mask & (ZMNT_NFS | ZMNT_NFS_ONLY)) != 0;
  }
  return (type & mask) != 0;
}

int countTable() {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    path = gTablePath;
  }
  FILE* f = setmntent(path.c_str(), "r");
  if (f == nullptr) return 0;
  int n = 0;
  mntentBuf b;
  while (getmntent_r(f, &b.ent, b.buf, sizeof(b.buf)) != nullptr) ++n;
  endmntent(f);
  return n;
}

}  // namespace

void psMntSetTablePath(const char* path) {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  gTablePath = path ? path : kDefaultTable;
}

void psMntSetFsTablePath(const char* path) {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  gFsTablePath = path ? path : kDefaultFsTable;
}

const char* psMntGetTablePath() {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  return gTablePath.c_str();
}

const char* psMntGetFsTablePath() {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  return gFsTablePath.c_str();
}

void psMntSetFsExcludeCheck(psMntFsExcludeFn check) { gFsExcludeCheck.store(check); }

int psMntSetOptions(const char* const* automount, const char* const* virtualMountPoints, int vmpLinksAllowed) {
  try {
    std::vector<std::string> a, v;
    for (const char* const* p = automount; p && *p; ++p) a.emplace_back(*p);
    for (const char* const* p = virtualMountPoints; p && *p; ++p) v.emplace_back(*p);
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    gAutomount.swap(a);
    gVmp.swap(v);
    gVmpLinksAllowed = vmpLinksAllowed;
  } catch (...) {
    return RC_NO_MEMORY;
  }
  return 0;
}

const char* psGetZoneName() { return "global"; }

int GetMountNumber() {
  mountAllAutoFS();
  return countTable();
}

int GetMountList(privFsQuery_t* query) {
  if (query == nullptr) return 0;
  query->count = 0;
  query->next = 0;
  query->entries = nullptr;
  if (TR_FSPS) trNlsPrintf(trSrcFile, __LINE__, 21856);

  int lines = GetMountNumber();
  std::vector<std::string> vmps = vmpList();
  for (const std::string& v : vmps) TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "VMP: \"%s\".\n", v.c_str());
  size_t room = static_cast<size_t>(lines) + vmps.size() + 2;
  mountEntry_t** entries = static_cast<mountEntry_t**>(mpAlloc(query->pool, static_cast<long>(room * sizeof(void*))));
  if (entries == nullptr) return 0;
  memset(entries, 0, room * sizeof(void*));
  query->entries = entries;

  std::string table;
  int linksAllowed;
  {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    table = gTablePath;
    linksAllowed = gVmpLinksAllowed;
  }
  FILE* f = setmntent(table.c_str(), "r");
  if (f == nullptr) {
    if (TR_GENERAL || TR_FILEOPS || TR_FS) trNlsPrintf(trSrcFile, __LINE__, 21850, table.c_str());
    return 0;
  }
  bool globalZone = strcmp(psGetZoneName(), "global") == 0;

  size_t n = 0;
  size_t tableRoom = room - vmps.size() - 1;  // the table may have grown since it was counted
  mntentBuf b;
  while (n < tableRoom && getmntent_r(f, &b.ent, b.buf, sizeof(b.buf)) != nullptr) {
    mountEntry_t* e = static_cast<mountEntry_t*>(mpAlloc(query->pool, sizeof(mountEntry_t)));
    if (e == nullptr) break;
    memset(e, 0, sizeof(*e));
    StrCopyCut(e->mountPoint, sizeof(e->mountPoint), b.ent.mnt_dir);
    StrCopyCut(e->device, sizeof(e->device), b.ent.mnt_fsname);
    StrCopyCut(e->fsType, sizeof(e->fsType), psFsClientType(b.ent.mnt_type));
    StrCopyCut(e->options, sizeof(e->options), b.ent.mnt_opts);
    StrCopyCut(e->name, sizeof(e->name), b.ent.mnt_dir);
    classify(e, &b.ent, globalZone);
    entries[n++] = e;
  }
  endmntent(f);
  size_t tableCount = n;

  // Automounter pass.
  for (size_t i = 0; i < tableCount; ++i) {
    mountEntry_t* a = entries[i];
    if (!a->automounted || strcmp(a->fsType, "autofs") != 0) continue;
    for (size_t j = i + 1; j < tableCount; ++j) {
      mountEntry_t* e = entries[j];
      if (!(e->nfs || e->mntType == ZMNT_LOCAL)) continue;
      if (!atOrBelow(e->mountPoint, a->mountPoint)) continue;
      e->automounted = 1;
      e->belowAutomount = 1;
      e->noDevIdCheck = 1;
      a->noDevIdCheck = 1;
      TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "GetMountList(): found %s %s(%s), i(%d), j(%d)\n",
               strcmp(e->mountPoint, a->mountPoint) == 0 ? "direct" : "indirect", e->nfs ? "AUTONFS" : "AUTOLOFS",
               e->mountPoint, static_cast<int>(i), static_cast<int>(j));
    }
  }

  // AUTOMOUNT file systems that the automounter does not manage.
  for (const std::string& fs : automountList()) {
    for (size_t i = 0; i < tableCount; ++i) {
      if (strcmp(entries[i]->mountPoint, fs.c_str()) == 0 && !entries[i]->automounted) {
        trNlsLogPrintf(trSrcFile, __LINE__, TR_FSPS, 11108, fs.c_str());
        break;
      }
    }
  }

  // Virtual mount points.
  for (const std::string& v : vmps) {
    if (n + 1 >= room) break;
    if (fsIsVmpValid(v.c_str(), linksAllowed, 1) != 0) continue;
    std::string resolved = resolveVmp(v);
    mountEntry_t* best = nullptr;
    size_t bestLen = 0;
    for (size_t i = 0; i < tableCount; ++i) {
      const char* mp = entries[i]->mountPoint;
      if (!atOrBelow(resolved.c_str(), mp)) continue;
      size_t len = strlen(mp);
      if (best == nullptr || len > bestLen) {
        best = entries[i];
        bestLen = len;
      }
    }
    if (best == nullptr) {
      nlprintf(11135, resolved.c_str());
      continue;
    }
    if (strcmp(best->mountPoint, resolved.c_str()) == 0 && best->mntType != ZMNT_OTHER) {
      nlprintf(1278, resolved.c_str());
      continue;
    }
    if (best->automounted) {
      TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "GetMountList(): VMP(%s) points to AutoFS, ignoring.\n", v.c_str());
      nlprintf(1279, v.c_str());
      continue;
    }
    mountEntry_t* e = static_cast<mountEntry_t*>(mpAlloc(query->pool, sizeof(mountEntry_t)));
    if (e == nullptr) break;
    memset(e, 0, sizeof(*e));
    StrCopyCut(e->mountPoint, sizeof(e->mountPoint), v.c_str());
    StrCopyCut(e->name, sizeof(e->name), v.c_str());
    StrCopyCut(e->device, sizeof(e->device), best->device);
    StrCopyCut(e->fsType, sizeof(e->fsType), best->fsType);
    StrCopyCut(e->options, sizeof(e->options), best->options);
    e->isVmp = 1;
    e->noDevIdCheck = 1;
    e->loopback = best->loopback;
    e->nfs = best->nfs;
    e->mntType = best->mntType == ZMNT_OTHER ? ZMNT_LOCAL : best->mntType;
    TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "Adding VMP: \"%s\"\n", v.c_str());
    entries[n++] = e;
  }

  entries[n] = nullptr;
  query->count = static_cast<uint32_t>(n);
  return static_cast<int>(n);
}

uint32_t DetermineMntType(const mountEntry_t* entry, int withIgnored) {
  if (entry == nullptr) return ZMNT_OTHER;
  if (entry->ignored && !withIgnored) return ZMNT_OTHER;
  return entry->mntType;
}

char** GetFSList(uint32_t mask) {
  TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "GetFSList(): FSType(%x) requested.\n", mask);
  int pool = ZORPCREATE(100);
  if (pool <= 0) {
    TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "GetFSList(): mpCreate() failed!\n");
    return nullptr;
  }
  privFsQuery_t q;
  memset(&q, 0, sizeof(q));
  q.mask = mask;
  q.pool = pool;
  int count = GetMountList(&q);
  if (count <= 0) {
    TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "GetFSList(): GetMountList returned %d!\n", count);
    ZORPDESTROY(pool);
    return nullptr;
  }
  char** list = static_cast<char**>(ZORCALLOC(static_cast<size_t>(count) + 1, sizeof(char*)));
  if (list == nullptr) {
    ZORPDESTROY(pool);
    return nullptr;
  }
  size_t out = 0;
  for (int i = 0; i < count; ++i) {
    const mountEntry_t* e = q.entries[i];
    bool take = meetsMask(e, e->mntType, mask);
    if (!take) continue;
    if (TR_FSPS) trNlsPrintf(trSrcFile, __LINE__, 21851, e->mountPoint, e->fsType);
    if (e->mountPoint[0] == '\0') {
      TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "GetFSList(): item %d skipped - empty domain name!\n", i);
      continue;
    }
    size_t len = strlen(e->mountPoint) + 1;
    char* copy = static_cast<char*>(ZORMALLOC(len));
    if (copy == nullptr) {
      TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "GetFSList(): item %d skipped - StrDup() failed!\n", i);
      continue;
    }
    memcpy(copy, e->mountPoint, len);
    TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "GetFSList(): adding %s to domain list\n", copy);
    list[out++] = copy;
  }
  ZORPDESTROY(pool);
  if (out == 0) {
    TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "GetFSList(): is returning empty list!\n");
    ZORFREE(list);
    return nullptr;
  }
  return list;
}

FileSystemQuery_t* new_FileSpaceList(uint32_t mask) {
  int pool = ZORPCREATE(500);
  if (pool <= 0) return nullptr;
  privFsQuery_t* q = static_cast<privFsQuery_t*>(mpAlloc(pool, sizeof(privFsQuery_t)));
  FileSystemQuery_t* list = static_cast<FileSystemQuery_t*>(ZORMALLOC(sizeof(FileSystemQuery_t)));
  if (q == nullptr || list == nullptr) {
    if (list != nullptr) ZORFREE(list);
    ZORPDESTROY(pool);
    return nullptr;
  }
  memset(q, 0, sizeof(*q));
  q->mask = mask;
  q->pool = pool;
  int count = GetMountList(q);
  if (TR_FS || TR_GENERAL) trTraceVA(trSrcFile, __LINE__, "new_FileSpaceList number of fs: %d.\n", count);
  if (count <= 0) {
    ZORFREE(list);
    ZORPDESTROY(pool);
    return nullptr;
  }
  list->fsGetNextFileSpace = fsGetNextFileSpace;
  list->query = q;
  return list;
}

void delete_FileSpaceList(FileSystemQuery_t* list) {
  if (list == nullptr) return;
  if (list->query != nullptr) ZORPDESTROY(list->query->pool);
  ZORFREE(list);
}

int GetNextFSName(privFsQuery_t* query, char* name, fioStatFSInfo* info) {
  if (query == nullptr || query->entries == nullptr) return RC_NO_MORE;
  while (query->next < query->count) {
    const mountEntry_t* e = query->entries[query->next++];
    uint32_t type = DetermineMntType(e, (query->mask & ZMNT_WITH_IGNORED) != 0);
    if (!meetsMask(e, type, query->mask)) {
      TRACE_VA(TR_FS, trSrcFile, __LINE__, "GetNextFSName: Skipping FS:%s\n", e->name);
      continue;
    }
    if (name != nullptr) StrCopyCut(name, ZMNT_TEXT, e->name);
    if (info != nullptr) {
      info->isVmp = static_cast<uint32_t>(e->isVmp);
      info->noDevIdCheck = static_cast<uint32_t>(e->noDevIdCheck);
      info->automounted = static_cast<uint32_t>(e->automounted);
      info->belowAutomount = static_cast<uint32_t>(e->belowAutomount);
    }
    TRACE_VA(TR_FS, trSrcFile, __LINE__, "GetNextFSName: Next returned FS is %s\n", e->name);
    return 0;
  }
  return RC_NO_MORE;
}

int fsGetNextFileSpace(FileSystemQuery_t* list, fioStatFSInfo* info, fileSpec_t* fspec) {
  if (list == nullptr || info == nullptr) return RC_NO_MORE;
  char name[ZMNT_TEXT];
  for (;;) {
    fioStatFSInfo found;
    memset(&found, 0, sizeof(found));
    if (GetNextFSName(list->query, name, &found) != 0) return RC_NO_MORE;
    if (GetFSInfo(name, &found) != 0) continue;
    *info = found;
    if (fspec != nullptr && fmSetFileSpace(fspec, name) != 0) return RC_NO_MEMORY;
    TRACE_VA(TR_FS, trSrcFile, __LINE__, "fsGetNextFileSpace: Returning info about fs %s.\n", name);
    return 0;
  }
}

int fsGetMountEntries(fsMountRec_t** list, int pool) {
  if (list == nullptr) return RC_INVALID_PARM;
  fileSpec_t* fspec = fmNewFileSpec(static_cast<const char*>(""), nullptr, nullptr);
  if (fspec == nullptr) return RC_NO_MEMORY;
  FileSystemQuery_t* fsl = new_FileSpaceList(ZMNT_ALL);
  if (fsl == nullptr) {
    fmDeleteFileSpec(fspec);
    return RC_NO_MEMORY;
  }
  fsMountRec_t* head = nullptr;
  fsMountRec_t** tail = &head;
  fioStatFSInfo info;
  for (;;) {
    memset(&info, 0, sizeof(info));
    if (fsl->fsGetNextFileSpace(fsl, &info, fspec) != 0) break;
    fsMountRec_t* r = static_cast<fsMountRec_t*>(mpAlloc(pool, sizeof(fsMountRec_t)));
    if (r == nullptr) break;
    memset(r, 0, sizeof(*r));
    r->inode = info.inode;
    r->devId = info.devId;
    r->basicType = info.basicType;
    r->automounted = info.automounted;
    r->belowAutomount = info.belowAutomount;
    r->isVmp = info.isVmp;
    r->remote = info.Remote;
    r->noDevIdCheck = info.noDevIdCheck;
    StrCopyCut(r->fsName, sizeof(r->fsName), fspec->fs);
    *tail = r;
    tail = &r->next;
  }
  delete_FileSpaceList(fsl);
  fmDeleteFileSpec(fspec);
  *list = head;
  return 0;
}

int isAutomountedFS(const char* path) {
  if (path == nullptr || path[0] == '\0') return 0;
  for (const std::string& fs : automountList())
    if (fs == path) return 1;
  return 0;
}

int look4AutomountDemon() {
  int rc = psCmdExecute("ps -e | grep automoun > /dev/null", 1, nullptr, 0);
  return rc == 0 ? 0 : 948;
}

int mountAutoFS(const char* path) {
  if (path == nullptr || path[0] == '\0') return RC_INVALID_PARM;
  TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "mountAutoFS: is mounting autoFS %s\n", path);
  if (look4AutomountDemon() != 0) return RC_NO_AUTOMOUNTER;
  std::string probe(path);
  probe += probe.back() == '/' ? "." : "/.";
  struct stat st;
  int err = 0;
  int rc = zorNFSsyscalls(probe.c_str(), 0, &st, NFS_OP_STAT, &err);
  TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "mountAutoFS: tried to mount autoFS(%s), rc(%d), errno(%d)\n",
           probe.c_str(), rc, err);
  return rc == 0 ? 0 : 949;
}

void mountAllAutoFS() {
  for (const std::string& fs : automountList()) {
    int rc = mountAutoFS(fs.c_str());
    if (rc != 0 && rc != RC_INVALID_PARM && TR_FSPS) trNlsPrintf(trSrcFile, __LINE__, 11108, fs.c_str());
  }
}

namespace {
std::atomic<fsVmpAttribFn_t> gVmpAttrib{nullptr};

// What path is, read with the file name object's mount-point flag cleared; 0 or the
// read's code.
int readVmpKind(const char* path, int followLinks, fsVmpKind_t* kind) {
  const fsVmpAttribFn_t read = gVmpAttrib.load();
  if (read == nullptr) {
    TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "fsIsVmpValid: no attribute reader is installed.\n");
    return RC_UNEXPECTED;
  }
  fileSpec_t* fspec = fmNewFileSpec(path, "", "");
  if (fspec == nullptr) return RC_NO_MEMORY;
  fspec->fsIsVMP = 0;
  const int rc = read(fspec, followLinks, kind);
  fmDeleteFileSpec(fspec);
  return rc;
}
}  // namespace

fsVmpAttribFn_t fsInstallVmpAttrib(fsVmpAttribFn_t fn) { return gVmpAttrib.exchange(fn); }

int fsIsVmpValid(const char* path, int followLinks, int report) {
  int rc;
  fsVmpKind_t kind = FS_VMP_OTHER;
  if (path == nullptr || path[0] == '\0') {
    rc = RC_NOT_FOUND;
  } else if ((rc = readVmpKind(path, followLinks, &kind)) != 0) {
    // the read's code
  } else if (kind == FS_VMP_DIR) {
    rc = 0;
  } else if (kind == FS_VMP_LINK) {
    rc = followLinks ? -1 : 959;
  } else {
    rc = -1;
  }
  if (rc != 0 && report) {
    const char* p = path ? path : "";
    switch (rc) {
      case RC_NOT_FOUND: nlprintf(1492, p); break;
      case RC_ACCESS_DENIED: nlprintf(1493, p); break;
      case 959: nlprintf(1494, p); break;
      default: nlprintf(1495, p, rc); break;
    }
  }
  TRACE_VA(TR_FSPS, trSrcFile, __LINE__, "fsIsVmpValid vmp = %s, returning %d\n", path ? path : "", rc);
  return rc;
}

int psIsFSSymLink(const char* path, char* target) {
  if (path == nullptr) return 0;
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
  char buf[ZMNT_TEXT + 1];
  ssize_t n = readlink(path, buf, ZMNT_TEXT);
  if (n < 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "psIsFSSymLink: Error reading symbolic link %s, errno = %d\n", path,
             errno);
    return 1;
  }
  buf[n] = '\0';
  if (target != nullptr) memcpy(target, buf, static_cast<size_t>(n) + 1);
  return 1;
}

int psGetNonUncName(const char* name, char* out, int* flag1, int* flag2) {
  if (name == nullptr || out == nullptr) return RC_INVALID_PARM;
  if (flag1) *flag1 = 0;
  if (flag2) *flag2 = 0;
  if (out != name) memmove(out, name, strlen(name) + 1);
  return 0;
}

int psGetUncName(char* out, const char* name) {
  if (name == nullptr || out == nullptr) return RC_INVALID_PARM;
  if (out != name) memmove(out, name, strlen(name) + 1);
  return 0;
}

int fsIsFSTypeSupported(char firstChar, const char* typeName) {
  const char* t = typeName ? typeName : "";
  if (!strcmp(t, "API:KVTVM") || !strcmp(t, "API:VCDVAPP") || !strcmp(t, "API:VCDVM")) return 1;
  if (firstChar != '\0' && firstChar != '/') return 0;
  static const char* const kRefusedTypes[] = {"NTWFS",    "NTW:MAC",  "NTW:NFS",   "NTW:FTAM", "NTW:LONG", "NWBINDRY",
                                         "NWDIRECT", "NovellSMS", "NWDOSTSA", "NWOS2TSA", "NDS"};
  for (const char* n : kRefusedTypes)
    if (!strcmp(t, n)) return 0;
  return 1;
}

int psMntFindEntry(const char* path, char* mountPoint, char* type) {
  if (path == nullptr || mountPoint == nullptr || path[0] != '/') return RC_INVALID_PARM;
  std::string table;
  {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    table = gTablePath;
  }
  FILE* f = setmntent(table.c_str(), "r");
  if (f == nullptr) return RC_NOT_FOUND;
  size_t bestLen = 0;
  bool found = false;
  mntentBuf b;
  while (getmntent_r(f, &b.ent, b.buf, sizeof(b.buf)) != nullptr) {
    if (!atOrBelow(path, b.ent.mnt_dir)) continue;
    size_t len = strlen(b.ent.mnt_dir);
    if (!found || len >= bestLen) {  // a later mount of the same point hides the earlier one
      found = true;
      bestLen = len;
      StrCopyCut(mountPoint, ZMNT_TEXT, b.ent.mnt_dir);
      if (type != nullptr) StrCopyCut(type, ZMNT_TEXT, psFsClientType(b.ent.mnt_type));
    }
  }
  endmntent(f);
  return found ? 0 : 104;
}

int psMntFindMountPoint(const char* path, char* out) { return psMntFindEntry(path, out, nullptr); }
