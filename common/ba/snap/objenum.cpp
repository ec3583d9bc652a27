// Object enumeration scans and the audit-file rewrite.
#include "common/ba/snap/objenum.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/opt/ie/matchx.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/unx/psfile.h"
#include "common/unx/fs/psmnt.h"
#include "common/unx/fs/psoper.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr unsigned kMsgUnexpected = 5250;
constexpr unsigned kMsgVolumeById = 16252;
constexpr int kEnumNothingFound = RC_BAD_HANDLE;  // the enumeration found no object
constexpr char kGlobalRoot[] = "\\\\?\\GLOBALROOT";
// This platform has no shadow-copy devices: no name is already on a snapshot.
constexpr char kShadowDevicePrefix[] = "";

void report(const char* function, const char* text, int rc, unsigned line) {
  char* msg = nullptr;
  nlLogMessage(&msg, kMsgUnexpected, function, text, rc, trSrcFile, line);
  TRACE_VA(TR_SNAPSHOT, trSrcFile, line, "%s: %s, rc %d\n", function, text, rc);
  if (msg) zorFree(msg, trSrcFile, __LINE__);
}

void copyName(char* out, const std::string& s) {
  if (out) std::snprintf(out, OBJENUM_NAME_BUF, "%s", s.c_str());
}

const char* textOf(const char* s) { return s ? s : ""; }

kvtSnapVolumeList_t* volumeAt(LinkedList_t* list, llNode_t* n) {
  return static_cast<kvtSnapVolumeList_t*>(list->llGetData(list, n));
}

// The volume (or snapshot volume) named prefix holds name: name begins with it and goes
// on with "/" or ends there, or the prefix itself ends with "/" (the root).  A text
// prefix alone is not enough: "/data" holds "/data/x", never "/database/x", which would
// otherwise be read from the snapshot of "/data" as "<snapshot>base/x", a file of another
// volume (a wrong name handed to the restore copy, a wrong audit line written).
bool holdsName(const char* prefix, const std::string& name, bool ignoreCase) {
  const size_t len = std::strlen(prefix);
  if (len == 0 || len > name.size()) return false;
  if ((ignoreCase ? strncasecmp(name.c_str(), prefix, len) : std::strncmp(name.c_str(), prefix, len)) != 0)
    return false;
  return len == name.size() || name[len] == '/' || prefix[len - 1] == '/';
}

bool hasWildcard(const char* pattern) { return pattern && (std::strchr(pattern, '*') || std::strchr(pattern, '?')); }

void freeText(char** s) {
  if (*s) zorFree(*s, trSrcFile, __LINE__);
  *s = nullptr;
}

// One walk step shared by both forms: the next name of the objects, the object it
// came from and the base path its names were enumerated under.
struct NextName {
  std::string name;
  std::string base;
  objEnumFile_t* object = nullptr;
  std::string volume;
};

// The base path of an object with its volume resolved when the list asks for it.
int resolveBase(objEnumScanHandle_t* h, objEnum_t* objects, objEnumFile_t* f, std::string* base,
                std::string* volume) {
  *base = f->altLocation && f->altLocation[0] ? f->altLocation : textOf(f->path);
  volume->clear();
  if (!objects->altVolumeScan) return 0;
  if (h->volumeList == nullptr) {
    report("objEnumGetNextObj()", "request for alt. volume scan but no volume list passeed.", RC_INVALID_PARM,
           __LINE__);
    return RC_INVALID_PARM;
  }
  if (objects->resolveByPath) {
    char vol[OBJENUM_NAME_BUF], snap[OBJENUM_NAME_BUF], rest[OBJENUM_NAME_BUF];
    std::string b = *base;
    const int rc = GetBestVolumeMatch(b.data(), h->volumeList, vol, snap, rest);
    if (rc != 0) {
      char text[OBJENUM_NAME_BUF + 64];
      std::snprintf(text, sizeof text, "GetBestVolumeMatch() for file '%s' failed.", b.c_str());
      report("objEnumGetNextObj()", text, rc, __LINE__);
      return rc;
    }
    *base = std::string(snap) + rest;
    *volume = vol;
    return 0;
  }
  char fs[PSOPER_BUF], path[PSOPER_BUF];
  const int prc = psParseLocalFS(base->c_str(), fs, path, nullptr, 0, nullptr, 0);
  if (prc != 0) return RC_NO_MEMORY;
  llNode_t* n = h->volumeList->llFindItem(h->volumeList, fs, SearchOnVolume);
  if (n == nullptr) {
    char text[2 * PSOPER_BUF + 64];
    std::snprintf(text, sizeof text, "Unable to find volume '%s' for file '%s' in snap volume list", fs,
                  base->c_str());
    report("objEnumGetNextObj()", text, RC_INVALID_PARM, __LINE__);
    return RC_INVALID_PARM;
  }
  const kvtSnapVolumeList_t* v = volumeAt(h->volumeList, n);
  // The snapshot volume stands in for the file space.
  std::string snap = textOf(v->targetName);
  if (!snap.empty() && snap.back() == '/' && path[0] == '/') snap.pop_back();
  *base = snap + path;
  *volume = fs;
  return 0;
}

int nextName(objEnumScanHandle_t* h, objEnum_t* objects, NextName* out, unsigned char* attribute) {
  if (h == nullptr || objects == nullptr) return RC_INVALID_PARM;
  for (;;) {
    if (h->expanding) {
      LinkedList_t* x = h->expansion;
      if (h->expansionIndex < x->llGetNumItems(x)) {
        llNode_t* n = x->llGetItemAt(x, h->expansionIndex++);
        const auto* e = static_cast<const psEnumEntry_t*>(x->llGetData(x, n));
        std::string name = textOf(e->path);
        int excluded = 0;
        const int rc = ExcludeFile(name.data(), objects, h->volumeList, &excluded);
        if (rc != 0) {
          report("objEnumGetNextObj()", "ExcludeFile() failed", rc, __LINE__);
          return rc;
        }
        if (excluded) continue;
        // The names of an expansion belong to the object being expanded.
        LinkedList_t* objs = objects->objects;
        auto* f = static_cast<objEnumFile_t*>(objs->llGetData(objs, objs->llGetItemAt(objs, h->objectIndex)));
        if (attribute) *attribute = f->attribute;
        out->object = f;
        const int brc = resolveBase(h, objects, f, &out->base, &out->volume);
        if (brc != 0) return brc;
        out->name = name;
        return 0;
      }
      delete_LinkedList(h->expansion);
      h->expansion = nullptr;
      h->expanding = 0;
      h->expansionIndex = 0;
      ++h->objectIndex;
    }
    LinkedList_t* objs = objects->objects;
    if (objs == nullptr || h->objectIndex >= objs->llGetNumItems(objs)) return RC_NO_MORE;
    auto* f = static_cast<objEnumFile_t*>(objs->llGetData(objs, objs->llGetItemAt(objs, h->objectIndex)));
    if (attribute) *attribute = f->attribute;
    out->object = f;
    int rc = resolveBase(h, objects, f, &out->base, &out->volume);
    if (rc != 0) return rc;
    if (hasWildcard(f->fileSpec) || f->recursive) {
      const int flags = objects->includeDirs ? (PS_ENUM_FILES | PS_ENUM_DIRS) : PS_ENUM_FILES;
      LinkedList_t* list = nullptr;
      rc = psFileEnumEntries(out->base.c_str(), textOf(f->fileSpec), f->recursive ? 1 : 0, &list, flags);
      if (rc == kEnumNothingFound || (rc == 0 && list->llGetNumItems(list) == 0)) {
        delete_LinkedList(list);
        ++h->objectIndex;
        continue;
      }
      if (rc != 0) {
        delete_LinkedList(list);
        char text[OBJENUM_NAME_BUF * 2 + 96];
        std::snprintf(text, sizeof text, "psFileEnumEntries() failed for path '%s' file '%s' recursive '%s'",
                      out->base.c_str(), textOf(f->fileSpec), f->recursive ? "YES" : "NO");
        report("objEnumGetNextObj()", text, rc, __LINE__);
        return rc;
      }
      h->expansion = list;
      h->expanding = 1;
      h->expansionIndex = 0;
      continue;
    }
    std::string name = out->base + "/" + textOf(f->fileSpec);
    ++h->objectIndex;
    int excluded = 0;
    rc = ExcludeFile(name.data(), objects, h->volumeList, &excluded);
    if (rc != 0) {
      report("objEnumGetNextObj()", "ExcludeFile() failed", rc, __LINE__);
      return rc;
    }
    if (excluded) continue;
    out->name = name;
    return 0;
  }
}

}  // namespace

int objEnumScanBegin(objEnumScanHandle_t** handle, LinkedList_t* volumeList) {
  if (handle == nullptr) return RC_INVALID_PARM;
  auto* h = static_cast<objEnumScanHandle_t*>(zorCalloc(1, sizeof(objEnumScanHandle_t), trSrcFile, __LINE__));
  *handle = h;
  if (h == nullptr) return RC_NO_MEMORY;
  h->volumeList = volumeList;
  return 0;
}

void objEnumScanEnd(objEnumScanHandle_t* handle) {
  if (handle == nullptr) return;
  delete_LinkedList(handle->expansion);
  zorFree(handle, trSrcFile, __LINE__);
}

int objEnumGetNextObj(objEnumScanHandle_t* handle, objEnum_t* objects, char* name, char* actualVolume,
                      unsigned char* attribute) {
  NextName n;
  const int rc = nextName(handle, objects, &n, attribute);
  if (rc != 0) return rc;
  copyName(name, n.name);
  if (actualVolume && !n.volume.empty()) copyName(actualVolume, n.volume);
  return 0;
}

int objEnumGetNextObj(objEnumScanHandle_t* handle, objEnum_t* objects, char* sourceName, char* destinationName,
                      char* actualVolume) {
  if (objects)
    TRACE_VA(TR_SNAPSHOT, trSrcFile, __LINE__, "objEnumGetNextObj(): writer '%s'.\n", textOf(objects->writerName));
  NextName n;
  unsigned char attribute = 0;
  const int rc = nextName(handle, objects, &n, &attribute);
  if (rc != 0) return rc;
  copyName(sourceName, n.name);
  // The destination: the same name under the object's own path; none for an object
  // without a path (the source's name would have the copy write over what it reads).
  const std::string path = textOf(n.object->path);
  std::string dest;
  if (!path.empty())
    dest = n.name.compare(0, n.base.size(), n.base) == 0 ? path + n.name.substr(n.base.size()) : n.name;
  copyName(destinationName, dest);
  if (actualVolume && !n.volume.empty()) {
    if (n.volume.rfind("\\\\?\\Volume{", 0) == 0)
      trNlsLogOnlyPrintf(trSrcFile, __LINE__, TR_SNAPSHOT, kMsgVolumeById, n.volume.c_str());
    copyName(actualVolume, n.volume);
  }
  return 0;
}

int objEnumDeleteFileEntry(objEnumFile_t* file) {
  if (file == nullptr) return 0;
  freeText(&file->path);
  freeText(&file->fileSpec);
  freeText(&file->altLocation);
  freeText(&file->text4);
  zorFree(file, trSrcFile, __LINE__);
  return 0;
}

int objEnumDeleteEnumEntry(objEnum_t* objects) {
  if (objects == nullptr) return 0;
  freeText(&objects->text1);
  freeText(&objects->text2);
  freeText(&objects->writerName);
  if (objects->objects) {
    LinkedList_t* l = objects->objects;
    for (llNode_t* n = l->llGetNextItem(l, nullptr); n; n = l->llGetNextItem(l, n))
      objEnumDeleteFileEntry(static_cast<objEnumFile_t*>(l->llGetData(l, n)));
    // The list's own destructor must not free the entries again.
    l->destructor = nullptr;
    delete_LinkedList(l);
  }
  delete_LinkedList(objects->excludes);
  zorFree(objects, trSrcFile, __LINE__);
  return 0;
}

dsCompare_t SearchOnVolume(void* entry, void* name) {
  auto* v = static_cast<kvtSnapVolumeList_t*>(entry);
  const char* n = static_cast<const char*>(name);
  if (v == nullptr || n == nullptr) return DS_CMP_LESS;
  const char* volume = textOf(v->volumeName);
  if (v->value4 != 0) {
    char a[1025], b[1025];
    int f1 = 0, f2 = 0;
    if (psGetNonUncName(volume, a, &f1, &f2) == 0 && psGetNonUncName(n, b, &f1, &f2) == 0 && strcasecmp(a, b) == 0) {
      const size_t len = std::strlen(n) + 1;
      char* copy = static_cast<char*>(zorMalloc(len, trSrcFile, __LINE__));
      if (copy != nullptr) {
        std::memcpy(copy, n, len);
        freeText(&v->volumeName);
        v->volumeName = copy;
      }
      return DS_CMP_EQUAL;
    }
  }
  const int c = strcasecmp(volume, n);
  return c == 0 ? DS_CMP_EQUAL : c > 0 ? DS_CMP_GREATER : DS_CMP_LESS;
}

int GetBestVolumeMatch(char* name, LinkedList_t* volumeList, char* volume, char* snapshotVolume, char* rest) {
  if (name == nullptr || volumeList == nullptr || volume == nullptr || snapshotVolume == nullptr || rest == nullptr) {
    report("GetBestVolumeMatch()", "Invalid parameter passed", RC_INVALID_PARM, __LINE__);
    return RC_INVALID_PARM;
  }
  const std::string n = name;
  const std::string shadow = std::string(kGlobalRoot) + kShadowDevicePrefix;
  if (kShadowDevicePrefix[0] != '\0' && n.rfind(shadow, 0) == 0) {
    copyName(volume, kShadowDevicePrefix);
    copyName(snapshotVolume, kShadowDevicePrefix);
    const size_t efi = n.find("\\EFI\\");
    copyName(rest, efi == std::string::npos ? std::string() : n.substr(efi));
    return 0;
  }
  const kvtSnapVolumeList_t* best = nullptr;
  size_t bestLen = 0;
  for (llNode_t* node = volumeList->llGetNextItem(volumeList, nullptr); node;
       node = volumeList->llGetNextItem(volumeList, node)) {
    const kvtSnapVolumeList_t* v = volumeAt(volumeList, node);
    const char* vol = v ? v->volumeName : nullptr;
    if (vol == nullptr || vol[0] == '\0') continue;
    const size_t len = std::strlen(vol);
    if (!holdsName(vol, n, true)) continue;
    if (best == nullptr || len > bestLen) {
      best = v;
      bestLen = len;
    }
  }
  if (best == nullptr) return RC_NO_VOLUME_MATCH;
  copyName(volume, best->volumeName);
  copyName(snapshotVolume, textOf(best->targetName));
  copyName(rest, n.substr(bestLen));
  return 0;
}

int ExcludeFile(char* name, objEnum_t* objects, LinkedList_t* volumeList, int* excluded) {
  if (excluded) *excluded = 0;
  if (name == nullptr || objects == nullptr || excluded == nullptr) return RC_INVALID_PARM;
  LinkedList_t* pats = objects->excludes;
  if (pats == nullptr || pats->llGetNumItems(pats) == 0) return 0;
  std::string test = name;
  if (objects->altVolumeScan) {
    const kvtSnapVolumeList_t* found = nullptr;
    if (volumeList)
      for (llNode_t* n = volumeList->llGetNextItem(volumeList, nullptr); n; n = volumeList->llGetNextItem(volumeList, n)) {
        const kvtSnapVolumeList_t* v = volumeAt(volumeList, n);
        const char* snap = v ? v->targetName : nullptr;
        if (snap && holdsName(snap, test, false)) {
          found = v;
          break;
        }
      }
    if (found == nullptr) {
      report("ExcludeFile()", "no snapshot volume holds the name", RC_INVALID_PARM, __LINE__);
      return RC_INVALID_PARM;
    }
    std::string after = test.substr(std::strlen(found->targetName));
    if (!after.empty() && after[0] == '/') after.erase(0, 1);
    std::string vol = textOf(found->volumeName);
    if (!vol.empty() && vol.back() != '/') vol += '/';
    test = vol + after;
  }
  char nonUnc[1025];
  int f1 = 0, f2 = 0;
  const int rc = psGetNonUncName(test.c_str(), nonUnc, &f1, &f2);
  if (rc != 0) return rc;
  specialchars set;
  mxSetSpecialChars(12, &set);
  for (llNode_t* n = pats->llGetNextItem(pats, nullptr); n; n = pats->llGetNextItem(pats, n)) {
    if (mxMatch(pats->llGetData(pats, n), nonUnc, set, 1)) {
      *excluded = 1;
      break;
    }
  }
  return 0;
}

int objEnumAuditFileSub(char* path, LinkedList_t* volumeList) {
  if (path == nullptr || volumeList == nullptr) return RC_INVALID_PARM;
  const std::string tmp = std::string(path) + ".tmp";
  if (std::rename(path, tmp.c_str()) != 0) {
    TRACE_VA(TR_SNAPSHOT, trSrcFile, __LINE__, "Can't open temp file '%s' for read\n", tmp.c_str());
    return RC_NOT_FOUND;
  }
  FILE* in = std::fopen(tmp.c_str(), "r");
  if (in == nullptr) {
    TRACE_VA(TR_SNAPSHOT, trSrcFile, __LINE__, "Can't open temp file '%s' for read\n", tmp.c_str());
    return RC_NOT_FOUND;
  }
  FILE* out = std::fopen(path, "w");
  if (out == nullptr) {
    TRACE_VA(TR_SNAPSHOT, trSrcFile, __LINE__, "Can't open temp file '%s' for write\n", path);
    std::fclose(in);
    return RC_NOT_FOUND;
  }
  char line[OBJENUM_NAME_BUF + 2];
  int rc = 0;
  while (std::fgets(line, sizeof line, in) != nullptr) {
    char vol[OBJENUM_NAME_BUF], snap[OBJENUM_NAME_BUF], rest[OBJENUM_NAME_BUF];
    // The name is matched without its line end, which is written back after it.
    const size_t end = std::strcspn(line, "\r\n");
    const std::string lineEnd = line + end;
    line[end] = '\0';
    rc = GetBestVolumeMatch(line, volumeList, vol, snap, rest);
    if (rc != 0) {
      report("objEnumAuditFileSub()", "GetBestVolumeMatch() failed", rc, __LINE__);
      break;
    }
    // A line whose volume has no snapshot volume is dropped.
    if (snap[0] != '\0') std::fprintf(out, "%s%s%s", snap, rest, lineEnd.c_str());
  }
  std::fclose(in);
  if (std::fclose(out) != 0 && rc == 0) rc = RC_WRITE_FAILED;
  if (rc == 0) std::remove(tmp.c_str());
  return rc;
}
