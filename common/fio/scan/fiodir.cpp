// Directory scans.
#include "common/fio/scan/fiodir.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/filem/fmname.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fiorec.h"
#include "common/fio/fsinfo.h"
#include "common/fs/fsprep.h"
#include "common/fs/fsstats.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/pol/polbind.h"
#include "common/pol/polset.h"
#include "common/string/DStringUtils.h"
#include "common/unx/errnotrans.h"
#include "common/unx/pssmall.h"
#include "common/unx/fs/psfsinfo.h"
#include "common/unx/fs/psmnt.h"
#include "common/ut/sess/evcol.h"
#include "common/ut/base/rc.h"
#include "common/nls/rcglobal.h"
#include "common/ut/trace.h"

namespace {

// Both scan modes turn this code from an attribute read into 0, so the entry goes on with whatever
// the read left in its attributes instead of ending up as a failure.
constexpr int kStaleHandle = 171;

// Narrower than isDir: the place bits must say ordinary as well. Selection, the saved device and
// inode and the choice of list use this test, while statistics and exclusion use isDir and so take
// in mount points too.
bool isOrdinaryDir(const Attrib& a) {
  return (a.type & ATTR_KIND_MASK) == ATTR_KIND_DIR && (a.type & ATTR_PLACE_MASK) == ATTR_PLACE_ORDINARY;
}
bool isDir(const Attrib& a) { return (a.type & ATTR_KIND_MASK) == ATTR_KIND_DIR; }

// Asked only after another call has failed, to tell a lost file system from trouble with one
// object. Callers then replace the first code with RC_FIO_FS_GONE.
bool fsGone(fileSpec_t* fspec) { return fsCheckAvailability(fspec, nullptr, ZMNT_ALL, 0) != 0; }

// Reads the attributes of the object named by path (its last component name); with
// atName, relative to the open directory dirFd that holds it.
int readAttrib(fileSpec_t* fspec, uint32_t fsType, const char* path, const char* name, Attrib* a, int follow,
               int dirFd = -1, const char* atName = nullptr, struct stat* st = nullptr) {
  fioAttribReq req{};
  req.atDirFd = dirFd;
  req.atName = dirFd >= 0 ? atName : nullptr;
  req.statOut = st;
  req.fullName = path;
  // Declared outside the block below because the request keeps a pointer into this string. It has
  // to live until fioGetAttribReq returns.
  std::string actual;
  if (fspec->useVolAlias) {
    const char* ap = fmGetActualFullPath(fspec);
    actual = std::string(ap ? ap : "") + name;
    req.actualFullName = actual.c_str();
  }
  req.fileName = name;
  req.fsName = fspec->fs;
  req.fsType = fsType;
  req.mounts = static_cast<const fsMountRec_t*>(fspec->mountEntry);
  req.snapDiff = fspec->snapDiffIncrFlag;
  return fioGetAttribReq(&req, a, follow);
}

void setNodeName(S_DirEntNode* node, const char* name, int* rc) {
  size_t len = strlen(name);
  node->name[0] = '/';
  // A name of up to 255 bytes fits with its delimiter and terminator. A longer one is cut to 253
  // bytes, so a 300-byte name still leaves a terminated string in the node. The caller learns of
  // the cut only when it passes rc; the failure paths pass null because they already have a code
  // to return.
  if (len > FIO_DIRENT_NAME_MAX) {
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__,
             "fioScanDirEntry(): The name of the object '%s' is too long. Skipping object ...\n", name);
    len = FIO_DIRENT_NAME_MAX - 2;
    if (rc) *rc = RC_NAME_TOO_LONG;
  }
  memcpy(node->name + 1, name, len);
  node->name[len + 1] = '\0';
}

void hexDump(const char* name) {
  // Each byte prints as two hex digits and a blank, so 64 bytes fill 192 characters and the
  // terminator takes the last one. Longer names are shown by their first 64 bytes.
  char line[3 * 64 + 1];
  size_t n = strlen(name), o = 0;
  for (size_t i = 0; i < n && i < 64; i++) o += static_cast<size_t>(snprintf(line + o, sizeof line - o, "%02x ",
                                                                              static_cast<unsigned char>(name[i])));
  line[o] = '\0';
  TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "  name bytes: %s\n", line);
}

// Writes the entry's part of the path at nameOffset (a delimiter first with slash),
// cut to the buffer as snprintf cuts.
void putAtName(fioScanHandle_t* h, const char* name, size_t len, bool slash) {
  char* to = h->pathBuf + h->nameOffset;
  // nameOffset must be below FIO_PATH_BUF, or this unsigned difference wraps. With an offset of
  // 1280 the room is 4: a delimiter, at most two bytes of the name and the terminator. With a room
  // of 1 only the terminator is written.
  const size_t room = FIO_PATH_BUF - h->nameOffset;
  size_t n = 0;
  if (slash && n + 1 < room) to[n++] = '/';
  if (len > room - 1 - n) len = room - 1 - n;
  memcpy(to + n, name, len);
  to[n + len] = '\0';
}

bool asciiOnly(const char* text) {
  for (; *text; ++text)
    if (static_cast<unsigned char>(*text) >= 0x80) return false;
  return true;
}

// Whether the locale can read the entry's full path.  In a directory scan the
// directory's part is read once: a '/' never continues a character in the code sets
// of the locales, so the path reads when both parts do, and ASCII always reads.
bool pathReads(fioScanHandle_t* h) {
  // In object mode the buffer holds one complete path that is checked once, so there is nothing to
  // remember between calls.
  if (!h->dirMode) return mbstowcs(nullptr, h->pathBuf, 0) != static_cast<size_t>(-1);
  if (h->dirReads == 0) {
    // The previous or current entry's name may stand behind the directory's part. The path is cut
    // here for the check and the byte put back, because the name is still needed below.
    const char saved = h->pathBuf[h->nameOffset];
    h->pathBuf[h->nameOffset] = '\0';
    h->dirReads = mbstowcs(nullptr, h->pathBuf, 0) != static_cast<size_t>(-1) ? 1 : 2;
    h->pathBuf[h->nameOffset] = saved;
  }
  // When the directory's own part cannot be read, no entry below it can be either, so each one is
  // refused without another conversion.
  if (h->dirReads != 1) return false;
  const char* part = h->pathBuf + h->nameOffset;
  return asciiOnly(part) || mbstowcs(nullptr, part, 0) != static_cast<size_t>(-1);
}

// Steps 5-7 of a scan on a node whose attributes are read: the node's name, the
// locale and the limits.  folderLen: the length of the folder's part of the path (in
// object mode the path holds the object's own name after it).
int finishEntry(fioScanHandle_t* h, S_DirEntNode* node, const char* name, const fileNameLimits* limits,
                int skipLimits, int rc, size_t folderLen) {
  int nameRc = 0;
  setNodeName(node, name, &nameRc);
  // Leaves before the path buffer is touched, since the node now holds a shortened name that would
  // lead to a different object.
  if (nameRc) return nameRc;
  // Directory mode rewrites the entry's part from the node, whose name already starts with the
  // delimiter, hence no extra slash. Object mode must not do this: its nameOffset is the end of
  // the full path, and the name would be appended a second time.
  if (h->dirMode) putAtName(h, node->name, strlen(node->name), false);
  const char* full = h->pathBuf;
  if (!pathReads(h)) {
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__,
             "fioScanDirEntry(): Object '%s' contains unrecognized symbols for current locale, skipping...\n",
             full);
    static const struct {
      int cat;
      const char* name;
    } cats[] = {{LC_ALL, "LC_ALL"},         {LC_CTYPE, "LC_CTYPE"},       {LC_COLLATE, "LC_COLLATE"},
                {LC_MESSAGES, "LC_MESSAGES"}, {LC_MONETARY, "LC_MONETARY"}, {LC_NUMERIC, "LC_NUMERIC"},
                {LC_TIME, "LC_TIME"}};
    for (const auto& c : cats) {
      const char* v = setlocale(c.cat, nullptr);
      TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "  %s %s\n", c.name, v ? v : "(none)");
    }
    hexDump(node->name + 1);
    // The mark travels in the type word as well as in the return code. nextEntry looks at the mark
    // first and can then list the entry with a warning instead of dropping it.
    node->attr.type |= FIO_TYPE_BAD_LOCALE;
    return RC_FIO_BAD_LOCALE;
  }
  if (!skipLimits && limits) {
    size_t nameLen = strlen(node->name);
    if (folderLen > FIO_DIR_PATH_MAX || nameLen > limits->maxName) {
      // Cuts the path to the folder so that the message shows folder and name once each. The
      // buffer loses the entry's name here, which does no harm because the next entry is written
      // at nameOffset again.
      h->pathBuf[folderLen] = '\0';
      trLogDiagMsg(trSrcFile, __LINE__, TR_FILEOPS, "fioScanDirEntry(): The filename for '%s%s%s' is too long.  Skipping file... ",
                   h->pathBuf, "", node->name);
      return RC_NAME_TOO_LONG;
    }
  }
  // Hands the attribute read's code through, so an ACL failure that did not stop the entry still
  // reaches the caller.
  return rc;
}

}  // namespace

// ---- Scan primitive -------------------------------------------------------------

int fioScanBegin(fileSpec_t* fspec, uint32_t dirMode, char* pathBuf, uint16_t pathLen, uint8_t selFlags,
                 uint32_t callerWord, fioScanHandle_t** out) {
  fioScanHandle_t* h = static_cast<fioScanHandle_t*>(ZORCALLOC(1, sizeof(fioScanHandle_t)));
  *out = h;
  if (!h) return RC_NO_MEMORY;
  // The handle borrows this buffer. fioScanEnd does not free it, so whoever allocated it must keep
  // it until the scan ends and free it afterwards.
  h->pathBuf = pathBuf;
  // Entry names are appended with their own delimiter. "/home" has offset 5 and gives "/home/a";
  // the root has offset 0, so its slash is overwritten and the result is "/a", not "//a".
  h->nameOffset = (pathLen == 1 && pathBuf[0] == '/') ? 0 : pathLen;
  h->selFlags = selFlags;
  h->dirMode = dirMode;
  h->firstCall = 1;
  h->callerWord = callerWord;
  h->fspec = fspec;
  // Every entry of the directory lies on the same file system: its type is found
  // once here instead of for each entry's ACL; the file system's table entry knows it first.
  const uint32_t corrType = fioCorrEntryType(fspec);
  // The table's type wins over the one in the file-name object. GetFSInfo is asked only when both
  // are unknown and a directory is scanned; if it fails too, the type stays unknown and the scan
  // still starts.
  h->fsBasicType = corrType != FS_BASIC_UNKNOWN ? corrType : fspec ? fspec->fsBasicType : FS_BASIC_UNKNOWN;
  if (h->fsBasicType == FS_BASIC_UNKNOWN && dirMode) {
    fioStatFSInfo info;
    memset(&info, 0, sizeof info);
    if (GetFSInfo(pathLen ? pathBuf : "/", &info) == 0) h->fsBasicType = info.basicType;
  }
  return 0;
}

namespace {

// fioOpenDir: 0, -1 with errno, or FIO_FOLDER_CHANGED when the folder its walk saw is no
// longer at the name (a link put in its place included): that one is never read.
int openScanDir(fioScanHandle_t* h) {
  // The directory has to be opened by its own path, so the buffer is cut at nameOffset for the
  // call and restored afterwards. For the root the cut leaves an empty string, which is why "/" is
  // passed instead.
  char saved = h->pathBuf[h->nameOffset];
  h->pathBuf[h->nameOffset] = '\0';
  const char* dir = h->nameOffset ? h->pathBuf : "/";
  int rc = 0;
  if (h->fspec && h->fspec->folderSeen) {
    const int fd = fioOpenSeenFolder(dir, O_RDONLY, h->fspec);
    if (fd >= 0 && !(h->dir = fdopendir(fd))) {
      // close may change errno, and the caller translates the reason fdopendir failed. The
      // descriptor is closed here because no DIR took it over.
      const int e = errno;
      close(fd);
      errno = e;
    }
    // Keeps FIO_FOLDER_CHANGED apart from a plain failure. When only fdopendir failed, rc stays 0
    // and the null dir pointer makes the result -1.
    if (fd < 0) rc = fd;
  } else {
    h->dir = opendir(dir);
  }
  h->pathBuf[h->nameOffset] = saved;
  if (rc == FIO_FOLDER_CHANGED) return rc;
  return h->dir ? 0 : -1;
}

}  // namespace

int fioOpenDir(fioScanHandle_t* h) { return openScanDir(h) == 0 ? 0 : -1; }

int fioReadDir(fioScanHandle_t* h, char* buf, size_t bufSize) {
  // readdir returns null both at the end and on an error; only errno tells them apart, so it has
  // to be cleared first. An earlier leftover value would turn a normal end into an error.
  errno = 0;
  struct dirent* d = readdir(h->dir);
  if (!d) return errno ? errno : -1;
  snprintf(buf, bufSize, "%s", d->d_name);
  return 0;
}

void fioCloseDir(fioScanHandle_t* h) {
  if (h && h->dir) closedir(h->dir);
  // Clearing the pointer lets fioScanEnd, which closes too, run after an explicit close without
  // closing the stream twice.
  if (h) h->dir = nullptr;
}

void fioScanEnd(fioScanHandle_t* h) {
  if (!h) return;
  fioCloseDir(h);
  ZORFREE(h);
}

int fioScanDirEntry(fileSpec_t* fspec, S_DirEntNode* node, size_t* nodeSize, fioScanHandle_t* h,
                    const fileNameLimits* limits, int skipLimits) {
  if (!fspec || !node || !h) return RC_INVALID_PARM;
  const int follow = (h->selFlags & FIO_SEL_FOLLOW) ? 1 : 0;
  // Clears everything up to the first byte of the name. The caller reuses one node for the whole
  // scan, so marks such as seen or flags from the entry before must not remain; the rest of the
  // name is overwritten anyway.
  memset(node, 0, offsetof(S_DirEntNode, name) + 1);
  node->name[0] = '\0';
  if (nodeSize) *nodeSize = offsetof(S_DirEntNode, name) + 1;

  if (!h->dirMode) {
    // An object scan has a single result. The first call delivers it and a second one reports the
    // end, so callers can loop in the same way as over a directory.
    if (!h->firstCall) return RC_NO_MORE;
    h->firstCall = 0;
    const char* ll = fspec->ll ? fspec->ll : "";
    const char* name = ll[0] == '/' ? ll + 1 : ll;
    int rc = readAttrib(fspec, h->fsBasicType, h->pathBuf, ll, &node->attr, follow);
    // Following a link whose target is missing gives not found although the link itself exists.
    // The second read takes the link's own attributes.
    if (rc == RC_NOT_FOUND && follow) rc = readAttrib(fspec, h->fsBasicType, h->pathBuf, ll, &node->attr, 0);
    if (rc == kStaleHandle) rc = 0;
    if (rc != 0 && rc != RC_ACL_READ_FAILED && rc != RC_ACL_READ_FAILED_TELVAR) {
      if (fsGone(fspec)) rc = RC_FIO_FS_GONE;
      setNodeName(node, name, nullptr);
      if (nodeSize) *nodeSize = fioDirEntNodeSize(node);
      return rc;
    }
    if (isOrdinaryDir(node->attr) && !(h->selFlags & (FIO_SEL_DIRS | FIO_SEL_OBJS))) return RC_NO_MORE;
    const size_t llLen = strlen(ll);
    // In object mode nameOffset is the length of the full path, so taking off the name gives the
    // folder. For "/home/a/f.txt" with the name "/f.txt" that is 13 - 6 = 7, the length of
    // "/home/a".
    rc = finishEntry(h, node, name, limits, skipLimits, rc, h->nameOffset >= llLen ? h->nameOffset - llLen : 0);
    if (nodeSize) *nodeSize = fioDirEntNodeSize(node);
    return rc;
  }

  if (h->firstCall) {
    h->firstCall = 0;
    const int opened = openScanDir(h);
    if (opened == FIO_FOLDER_CHANGED) {
      // A link put in place of the folder would make the scan read another tree under this name.
      TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "fioScanDirEntry: %s%s is not the folder its listing saw.\n",
               fspec->fs ? fspec->fs : "", fspec->hl ? fspec->hl : "");
      return RC_OBJ_CHANGED;
    }
    if (opened != 0) {
      // errno is saved before any other call can change it.
      int e = errno;
      if (e == EINVAL) return RC_ACCESS_DENIED;
      int rc = TransErrno(e, "opendir");
      if (rc != RC_ACCESS_DENIED && fsGone(fspec)) return RC_FIO_FS_GONE;
      // A missing directory gets its own code, because RC_NOT_FOUND from this method means that an
      // entry vanished between listing and reading.
      return rc == RC_NOT_FOUND ? RC_FIO_DIR_MISSING : rc;
    }
  }
  // After a failed open the first call has returned the reason and dir is still null. Later calls
  // end here, which lets a caller that skips the first error still finish its loop.
  if (!h->dir) return RC_NO_MORE;

  for (;;) {
    struct dirent entry;
    struct dirent* d = nullptr;
    const int e = psReadDir(h->dir, &entry, &d);
    if (!d) {
      if (e == 0) return RC_NO_MORE;
      h->pathBuf[h->nameOffset] = '\0';
      TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "fioScanDirEntry: readdir(%s) failed due to errno(%d), reason(%s)\n",
               h->nameOffset ? h->pathBuf : "/", e, strerror(e));
      return fsGone(fspec) ? RC_FIO_FS_GONE : RC_NO_MORE;
    }
    const char* name = d->d_name;
    // Passes over "." and "..", which would lead the scan back to the directory itself or its
    // parent. Other names with a leading dot, such as ".profile" or "..a", are kept.
    if (name[0] == '\0' || (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))) continue;

    // The entry's full path in the path buffer, its name with the delimiter; the
    // file-name object names the entry (its path part stays the directory's).
    putAtName(h, name, strlen(name), true);
    const char* entryName = h->pathBuf + h->nameOffset;
    // This changes the caller's file-name object for each entry and leaves the last name in it. A
    // caller that needs its own name afterwards must pass a copy, as fioDoSubdirsExist does.
    if (const int src = fmSetFileName(fspec, entryName); src != 0) return src;
    // The attributes are read relative to the open directory, so they belong to the entry just
    // listed even if the path leads elsewhere by now.
    const int dfd = dirfd(h->dir);
    struct stat st {};
    bool asItIs = !follow;
    int rc = readAttrib(fspec, h->fsBasicType, h->pathBuf, entryName, &node->attr, follow, dfd, name, &st);
    if (rc == RC_NOT_FOUND && follow) {
      rc = readAttrib(fspec, h->fsBasicType, h->pathBuf, entryName, &node->attr, 0, dfd, name, &st);
      asItIs = true;
    }
    if (rc == kStaleHandle) rc = 0;
    if (rc != 0 && rc != RC_ACL_READ_FAILED && rc != RC_ACL_READ_FAILED_TELVAR) {
      if (fsGone(fspec)) rc = RC_FIO_FS_GONE;
      setNodeName(node, name, nullptr);
      if (nodeSize) *nodeSize = fioDirEntNodeSize(node);
      return rc;
    }
    // Directories that are not ordinary, mount points for instance, count as objects here. A scan
    // for directories alone therefore passes over them.
    const bool wanted = isOrdinaryDir(node->attr) ? (h->selFlags & FIO_SEL_DIRS) : (h->selFlags & FIO_SEL_OBJS);
    if (!wanted) continue;
    // The identity is kept only when no link was followed and stat agrees that it is a directory.
    // After a followed link, device and inode would be those of the target, and a later walk would
    // compare against the wrong folder.
    if (asItIs && isOrdinaryDir(node->attr) && S_ISDIR(st.st_mode)) {
      node->seen = 1;
      node->dev = st.st_dev;
      node->ino = st.st_ino;
    }
    rc = finishEntry(h, node, name, limits, skipLimits, rc, h->nameOffset);
    if (nodeSize) *nodeSize = fioDirEntNodeSize(node);
    return rc;
  }
}

// ---- Lists ------------------------------------------------------------------------

int InsertNodeInList(int pool, S_DirEntNode** head, S_DirEntNode** tail, const S_DirEntNode* node, size_t size) {
  S_DirEntNode* n = static_cast<S_DirEntNode*>(mpAlloc(pool, static_cast<long>(size)));
  if (!n) return RC_NO_MEMORY;
  // Only size bytes are copied, which ends right after the name's terminator. The list node is
  // shorter than the structure, so its name must not be lengthened in place.
  memcpy(static_cast<void*>(n), node, size);
  // The copied link is the scratch node's and means nothing in the list.
  n->next = nullptr;
  if (*tail)
    (*tail)->next = n;
  else
    *head = n;
  *tail = n;
  return 0;
}

int CmpDirEntNode(void* a, void* b, void*) {
  const S_DirEntNode* x = static_cast<const S_DirEntNode*>(a);
  const S_DirEntNode* y = static_cast<const S_DirEntNode*>(b);
  return fioFsIsCaseSensitive(0) ? StrCmp(x->name, y->name) : StriCmp(x->name, y->name);
}

namespace {

// The file-space insert of a message followed by the path: the root file space
// gives no text of its own, so that "/" and "/a" read "/a".
const char* fsInsert(fileSpec_t* fspec) {
  // With the file space "/" and the path "/a" this gives an empty text, so the message reads "/a"
  // and not "//a".
  const char* fs = fspec->fs ? fspec->fs : "";
  return (strcmp(fs, "/") == 0 && fspec->hl && fspec->hl[0] == '/') ? "" : fs;
}

void auditExcluded(fileSpec_t* fspec, const char* name) {
  char* text = nullptr;
  nlsprintf(&text, 1660, fsInsert(fspec), fspec->hl ? fspec->hl : "", name);
  if (!text) return;
  // LogAuditMsg can throw an int. It is caught here so that a log that cannot be written neither
  // ends the directory read nor leaks the text.
  try {
    LogAuditMsg(text);
  } catch (int) {
    TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "fioGetDirEntries2: the audit log cannot be written.\n");
  }
  zorFree(text, __FILE_NAME__, __LINE__);
}

void logMessage(unsigned num, fileSpec_t* fspec, const char* name) {
  char* text = nullptr;
  nlLogsprintf(&text, num, fsInsert(fspec), fspec->hl ? fspec->hl : "", name);
  if (text) zorFree(text, __FILE_NAME__, __LINE__);
}

void raise(GetDirEntryData* st, int num, const char* name) {
  if (gRC) gRC->set(num);
  if (st->events) st->events->AddEvent(num, st->fspec->fs, st->fspec->hl, name);
}

S_DirEntNode** tailOf(GetDirEntryData* st, S_DirEntNode** list) {
  // When both lists are the same one, the comparison picks objTail for directories as well. A
  // single tail then serves the shared chain; two tails would overwrite each other's links.
  return list == st->objList ? &st->objTail : &st->dirTail;
}

int append(GetDirEntryData* st, S_DirEntNode** list, int pool, size_t size) {
  // A list that is not wanted counts as success, so the entry is dropped without ending the read.
  if (!list) return 0;
  return InsertNodeInList(pool, list, tailOf(st, list), st->node, size);
}

// The first eight bytes of a name as a number whose order is the names' byte order.
uint64_t namePrefix(const char* name) {
  uint64_t k = 0;
  int i = 0;
  for (; i < 8 && name[i]; i++) k = (k << 8) | static_cast<unsigned char>(name[i]);
  // Shorter names are filled with zero bytes on the right: "/ab" becomes 0x2F61620000000000 and
  // sorts before "/abc", 0x2F61626300000000, as it does with strcmp.
  return i == 0 ? 0 : k << (8 * (8 - i));  // an empty name sorts first; no shift by 64
}

// Sorts a list in CmpDirEntNode order.  With byte-order names the nodes are sorted
// through an array of name prefixes, so that most comparisons touch no node; the
// case-insensitive order takes the list merge sort.
void sortList(GetDirEntryData* st, S_DirEntNode** list) {
  if (!list || !*list) return;
  if (!fioFsIsCaseSensitive(0)) {
    void* tail = nullptr;
    *list = static_cast<S_DirEntNode*>(sortBinMerge(*list, tail, CmpDirEntNode, nullptr));
    *tailOf(st, list) = static_cast<S_DirEntNode*>(tail);
    return;
  }
  struct Key {
    uint64_t prefix;
    S_DirEntNode* node;
  };
  std::vector<Key> keys;
  for (S_DirEntNode* n = *list; n; n = n->next) keys.push_back({namePrefix(n->name), n});
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    // Names include the delimiter, so the prefix decides on their first seven bytes. "/report1"
    // and "/report2" differ in the eighth byte and need no strcmp; "/report10" and "/report11"
    // share the prefix and do.
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return strcmp(a.node->name, b.node->name) < 0;
  });
  // Only the links change. The nodes stay where they are in the pool, and the last one has to be
  // ended explicitly because its old link may point into the middle of the list.
  for (size_t i = 0; i + 1 < keys.size(); i++) keys[i].node->next = keys[i + 1].node;
  keys.back().node->next = nullptr;
  *list = keys.front().node;
  *tailOf(st, list) = keys.back().node;
}

// Ends the read: frees the scratch node, closes the scan, sorts after the last entry.
int endRead(GetDirEntryData* st, int rc, int* outCode) {
  ZORFREE(st->node);
  st->node = nullptr;
  // The scan's path buffer is reached through the handle, so it must be freed before fioScanEnd
  // frees the handle.
  if (st->scan) ZORFREE(st->scan->pathBuf);
  fioScanEnd(st->scan);
  st->scan = nullptr;
  // These codes count as a regular end: the lists are sorted and the read returns 0. With any
  // other code the lists keep what was read so far, unsorted, and the code is returned.
  if (rc == RC_NO_MORE || rc == 205 || rc == 206) {
    if (st->objList && st->sortObjs) sortList(st, st->objList);
    // A list shared by both kinds is not sorted twice; the second sort runs on it only when
    // sorting was asked for directories but not for objects.
    if (st->dirList && st->sortDirs && (st->dirList != st->objList || !st->sortObjs)) sortList(st, st->dirList);
    rc = 0;
  }
  ZORFREE(st->path);
  ZORFREE(st->actualPath);
  st->path = st->actualPath = nullptr;
  // Later calls see this and report the end at once, without touching the scan and buffers that
  // were just freed.
  st->done = 1;
  *outCode = RC_NO_MORE;
  return rc;
}

bool inSet(int rc, std::initializer_list<int> set) {
  for (int v : set)
    if (v == rc) return true;
  return false;
}

// Handles scan results until one entry is listed (0) or the read ends.
int nextEntry(GetDirEntryData* st, int* outCode) {
  if (st->done) {
    *outCode = RC_NO_MORE;
    return 0;
  }
  fileSpec_t* fspec = st->fspec;
  for (;;) {
    size_t size = 0;
    int rc = fioScanDirEntry(fspec, st->node, &size, st->scan, st->limits, st->skipLimits);
    // The directory itself could not be opened: that ends the read with its code; taken
    // as an entry of the directory it would list a nameless node.
    if (st->dirMode && !st->scan->dir && rc != 0 && rc != RC_NO_MORE) return endRead(st, rc, outCode);
    S_DirEntNode* node = st->node;
    Attrib& a = node->attr;
    const char* name = node->name;
    // These codes concern one entry, so the read can go on after them. A code outside the set,
    // RC_NO_MORE included, ends it.
    if (inSet(rc, {0, RC_NOT_FOUND, RC_ACCESS_DENIED, RC_FIO_LOOP, RC_NAME_TOO_LONG, RC_ANS_SKIP, RC_FIO_FILE_TOO_BIG,
                   RC_FIO_BAD_LOCALE, RC_BA_UNREADABLE_DIR, 434, RC_ACL_READ_FAILED, RC_ACL_READ_FAILED_TELVAR})) {
      if ((a.type & 0xF000) == FIO_TYPE_BAD_LOCALE)
        rc = RC_FIO_LOCALE_ENTRY;
      else if (rc == RC_ANS_SKIP)
        rc = RC_ACCESS_DENIED;
      else if (rc == 434)
        raise(st, 14084, name);
    } else {
      return endRead(st, rc, outCode);
    }

    // The entry's paths and the statistics (in a buffer kept for the thread's scans).
    static thread_local std::string entryPath;
    static thread_local std::string actualEntryPath;
    entryPath.assign(st->path);
    // In object mode st->path already holds the object's full name, so nothing is appended.
    if (st->dirMode) entryPath += name;
    if (st->stats) {
      fsStatsObject* s = st->stats;
      // The actual name measures the entry (it differs from the read one under an alias).
      actualEntryPath.assign(st->dirMode && strcmp(st->actualPath, "/") == 0 ? "" : st->actualPath);
      if (st->dirMode) actualEntryPath += name;
      if (actualEntryPath.size() > s->maxPath) s->maxPath = actualEntryPath.size();
      if (isDir(a))
        s->totalLocalDirs++;
      else
        s->totalLocalFiles++;
      // Counted before exclusion and the drops below, so the statistics cover entries that never
      // reach a list.
      s->workWord3++;
    }

    // Directory exclusion.
    if (isDir(a) && !st->skipLimits && !inSet(st->funcState, {3, 7, 8, 25, 26, 27, 33, 43}) && st->policy) {
      uint32_t source = 0;
      if (fioCheckDirExclude(st->policy, entryPath.c_str(), a.fsType, 0, &source) == 0) {
        // In a preview an excluded directory stays in the run and is handled like the others;
        // otherwise it is logged and left out.
        if (!fspec->frontEndWord[FM_FRONTEND_PREVIEW]) {
          auditExcluded(fspec, name);
          continue;
        }
      }
    }

    // Entries that are reported and dropped.
    if (rc == RC_FIO_FILE_TOO_BIG) {
      char* text = nullptr;
      nlsprintf(&text, 1806, fsInsert(fspec), fspec->hl ? fspec->hl : "", name);
      if (text) {
        fputs(text, stdout);
        zorFree(text, __FILE_NAME__, __LINE__);
      }
      if (gRC) gRC->set(1806);
      continue;
    }
    if (rc == RC_BA_UNREADABLE_DIR) {
      node->flags |= FIO_DE_STOPPED;
      return endRead(st, RC_NO_MORE, outCode);
    }
    // Compares with the last directory that got this far, not with all earlier names. After
    // "/docs" an entry "/Docs" is reported and dropped, while an identical spelling passes.
    if (fsubIsCaseSensitiveAware() && st->prevDirName[0] && StriCmp(name, st->prevDirName) == 0 &&
        StrCmp(name, st->prevDirName) != 0) {
      TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__,
               "fioGetDirEntries2(): Found case sensitive match in '%s' and '%s' in directory '%s'\n", name,
               st->prevDirName, st->path);
      raise(st, 14045, name);
      continue;
    }
    if (isDir(a)) snprintf(st->prevDirName, sizeof st->prevDirName, "%s", name);
    if (rc == RC_NAME_TOO_LONG) {
      a.type |= FIO_TYPE_NAME_TOO_LONG;
      raise(st, 14018, name);
      continue;
    }
    if (rc == RC_FIO_BAD_LOCALE) continue;

    if (rc == RC_NOT_FOUND || rc == RC_ACCESS_DENIED) {
      // Without readable attributes it is not certain which list the entry belongs to, so both can
      // receive a copy, each from its own pool. A shared list gets it no more than once.
      node->flags |= FIO_DE_UNREADABLE;
      int arc = 0;
      if (st->funcState != 3) arc = append(st, st->objList, st->objPool, size);
      if (arc == 0 && st->dirList != st->objList) arc = append(st, st->dirList, st->dirPool, size);
      if (arc != 0) return endRead(st, RC_NO_MEMORY, outCode);
      *outCode = rc;
      return 0;
    }
    if (rc == RC_FIO_LOOP) {
      node->flags |= FIO_DE_LOOP;
      logMessage(3008, fspec, name);
      if (gRC) gRC->set(3008);
    }
    if (rc == RC_ACL_READ_FAILED) {
      // A failed ACL read does not drop the entry. The global code is raised, and the type word
      // carries the mark into the list.
      if (gRC) gRC->set(1740);
      a.type |= ATTR_TYPE_ACLFAIL;
    } else if (rc == RC_ACL_READ_FAILED_TELVAR) {
      if (gRC) gRC->set(1741);
      a.type |= ATTR_TYPE_ACLFAIL_TELVAR;
    } else if (rc == RC_FIO_LOCALE_ENTRY) {
      if (gRC) gRC->set(14042);
    }

    int arc = 0;
    const uint16_t place = a.type & ATTR_PLACE_MASK;
    if (isOrdinaryDir(a)) {
      // Binding writes into the scratch node's attributes, so it has to come before append, which
      // copies the node. A change made afterwards would not reach the list.
      if (st->funcState != 33 && st->policy)
        pbDirBindWithName(st->policy, entryPath.c_str(), &a, st->funcState, 0);
      arc = append(st, st->dirList, st->dirPool, size);
    } else if (isDir(a) && (place == ATTR_PLACE_MOUNTPT || place == ATTR_PLACE_REMOTE)) {
      continue;  // mount points are not listed
    } else {
      if (st->funcState == 33) {
        // For this state nothing is bound here; an object whose bind bits are already set is left
        // out.
        if (a.status & ATTR_STATUS_BIND_MASK) continue;
      } else if (st->policy) {
        pbFileBind(st->policy, entryPath.c_str(), &a, st->funcState, 0, 0);
        // No bind bits after binding means that the object is logged as excluded when the audit
        // level is at least 4. It is still appended, with its status showing the result.
        if ((a.status & ATTR_STATUS_BIND_MASK) == 0 && st->policy->psqPolicyGetAuditLogging &&
            st->policy->psqPolicyGetAuditLogging(st->policy) >= 4)
          auditExcluded(fspec, name);
      }
      arc = append(st, st->objList, st->objPool, size);
    }
    if (arc != 0) return endRead(st, RC_NO_MEMORY, outCode);
    *outCode = rc;
    return 0;
  }
}

}  // namespace

int fioGetFirstDirEntry(GetDirEntryData* st, int* outCode) {
  *outCode = RC_NO_MORE;
  if (!st || !st->fspec) return RC_INVALID_PARM;
  // Nodes are allocated from the pool that belongs to each wanted list, so a negative pool is
  // refused before anything is allocated.
  if ((st->dirList && st->dirPool < 0) || (st->objList && st->objPool < 0)) return RC_INVALID_PARM;
  st->done = 0;
  // Tails and heads are reset together. InsertNodeInList takes a null tail for an empty list, and
  // a leftover tail would hook new nodes onto an old chain.
  st->dirTail = st->objTail = nullptr;
  st->prevDirName[0] = '\0';
  if (st->dirList) *st->dirList = nullptr;
  if (st->objList) *st->objList = nullptr;
  uint8_t sel = 0;
  if (st->dirList) sel |= FIO_SEL_DIRS;
  if (st->objList) sel |= FIO_SEL_OBJS;
  const clientOptions* o = optGetThreadOptionP();
  if (o && o->archSymlinkAsFile == 1 && st->funcState == 3) sel |= FIO_SEL_FOLLOW;

  st->path = static_cast<char*>(ZORMALLOC(FIO_PATH_BUF));
  st->actualPath = static_cast<char*>(ZORMALLOC(FIO_PATH_BUF));
  st->node = static_cast<S_DirEntNode*>(ZORMALLOC(sizeof(S_DirEntNode)));
  const char* full = st->dirMode ? fmGetFullPath(st->fspec) : fmGetFullName(st->fspec);
  const char* actual = st->dirMode ? fmGetActualFullPath(st->fspec) : fmGetActualFullName(st->fspec);
  if (!st->path || !st->actualPath || !st->node || !full) {
    ZORFREE(st->path);
    ZORFREE(st->actualPath);
    ZORFREE(st->node);
    st->path = st->actualPath = nullptr;
    st->node = nullptr;
    return RC_NO_MEMORY;
  }
  snprintf(st->path, FIO_PATH_BUF, "%s", full[0] ? full : "/");
  snprintf(st->actualPath, FIO_PATH_BUF, "%s", actual ? actual : st->path);
  if (st->stats) {
    fsStatsObject* s = st->stats;
    // A directory's count is settled only when the next read with the same statistics begins: the
    // larger count and its path are kept, then the counter restarts for the new directory.
    if (s->workWord3 > s->maxDirCount) {
      s->maxDirCount = s->workWord3;
      snprintf(s->maxDirName, sizeof s->maxDirName, "%s", s->workName);
    }
    s->workWord3 = 0;
    snprintf(s->workName, sizeof s->workName, "%s", st->path);
  }
  // The scan appends each name to its own copy of the path.
  char* scanPath = static_cast<char*>(ZORMALLOC(FIO_PATH_BUF));
  if (!scanPath) return endRead(st, RC_NO_MEMORY, outCode);
  snprintf(scanPath, FIO_PATH_BUF, "%s", st->path);
  size_t len = strlen(scanPath);
  int rc = fioScanBegin(st->fspec, st->dirMode, scanPath, static_cast<uint16_t>(len), sel, st->callerWord, &st->scan);
  if (rc != 0) {
    // fioScanBegin fails only without a handle, so endRead cannot reach this buffer and it has to
    // be freed here.
    ZORFREE(scanPath);
    return endRead(st, rc, outCode);
  }
  // The path the entry names are appended to: "" for the root.
  if (strcmp(st->path, "/") == 0 && st->dirMode) st->path[0] = '\0';
  return nextEntry(st, outCode);
}

int fioGetNextDirEntry(GetDirEntryData* st, int* outCode) {
  if (!st) return RC_INVALID_PARM;
  return nextEntry(st, outCode);
}

int fioGetDirEntries2(policyObject_t* policy, int dirPool, int objPool, fileSpec_t* fspec, S_DirEntNode** dirList,
                      S_DirEntNode** objList, uint8_t funcState, uint32_t dirMode, const fileNameLimits* limits,
                      int sortObjs, int sortDirs, uint32_t callerWord, int skipLimits, DEventCollector* events,
                      cliType_t clientType, fsStatsObject* stats) {
  // Zeroed, so the scan, buffers and tails start as null and the cleanup can run after a failure
  // at an early step.
  GetDirEntryData st{};
  st.policy = policy;
  st.dirPool = dirPool;
  st.objPool = objPool;
  st.fspec = fspec;
  st.dirList = dirList;
  st.objList = objList;
  st.funcState = funcState;
  st.dirMode = dirMode;
  st.limits = limits;
  st.sortObjs = sortObjs;
  st.sortDirs = sortDirs;
  st.callerWord = callerWord;
  st.skipLimits = skipLimits;
  st.events = events;
  st.clientType = clientType;
  st.stats = stats;
  int code = 0;
  int rc = fioGetFirstDirEntry(&st, &code);
  while (rc == 0 && code != RC_NO_MORE) rc = fioGetNextDirEntry(&st, &code);
  return rc;
}

int fioDoSubdirsExist(fileSpec_t* fspec, int which, uint8_t funcState, const fileNameLimits* limits, int skipLimits) {
  if (!fspec) return 0;
  // The scan renames its file-name object for each entry; the copy keeps the caller's unchanged.
  fileSpec_t* copy = fmFileSpecDup(fspec, nullptr);
  if (!copy) return 0;
  fmSetFileName(copy, "/");
  const char* full = fmGetFullPath(copy);
  char* path = static_cast<char*>(ZORMALLOC(FIO_PATH_BUF));
  int answer = 0;
  if (path && full) {
    snprintf(path, FIO_PATH_BUF, "%s", full[0] ? full : "/");
    uint8_t sel = FIO_SEL_DIRS;
    if (which == 1) sel |= FIO_SEL_OBJS;
    const clientOptions* o = optGetThreadOptionP();
    if (o && o->archSymlinkAsFile == 1 && funcState == 3) sel |= FIO_SEL_FOLLOW;
    fioScanHandle_t* h = nullptr;
    S_DirEntNode* node = static_cast<S_DirEntNode*>(ZORMALLOC(sizeof(S_DirEntNode)));
    if (node && fioScanBegin(copy, 1, path, static_cast<uint16_t>(strlen(path)), sel, 0, &h) == 0) {
      for (;;) {
        int rc = fioScanDirEntry(copy, node, nullptr, h, limits, skipLimits);
        if (rc == RC_FIO_LOOP) TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "fioDoSubdirsExist: fioScanDirEntry: RC_LOOPED_SYM_LINK\n");
        // An entry that cannot be judged does not settle the answer, so the search goes on. If it
        // was the directory itself that could not be opened, the next call finds no stream,
        // returns RC_NO_MORE and the answer is 0.
        if (rc == RC_ACCESS_DENIED || rc == RC_FIO_LOOP || rc == RC_NAME_TOO_LONG || rc == RC_FIO_BAD_LOCALE)
          continue;
        answer = rc == 0 ? 1 : 0;
        break;
      }
    }
    // Also reached when the node could not be allocated or the scan not started; the handle is
    // then null, which fioScanEnd accepts. The path is freed after it because the handle only
    // borrows it.
    fioScanEnd(h);
    ZORFREE(node);
  }
  ZORFREE(path);
  fmDeleteFileSpec(copy);
  return answer;
}
