#include "common/ba/restore/restcopy.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/ba/snap/objenum.h"
#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restvss.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fiorec.h"
#include "common/fio/fiorest.h"
#include "common/fio/fiostream.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/rs/rsrequest.h"
#include "common/string/DStringUtils.h"
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/unx/psfile.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/llist.h"
#include "common/ut/svc/oper.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

// A posted flag with its condition: posting sets it, waiting takes it.
struct copyEvent_t {
  conditionBundle cb{};
  bool made = false;
  int init() {
    made = pkInitCb(&cb) == 0;
    return made ? 0 : RC_NO_MEMORY;
  }
  void post() { pkPostCb(&cb); }
  int wait() {
    MutexDescGuard g(cb.mutex);
    int rc = g.result();
    if (rc != 0) return rc;
    while (rc == 0 && !__atomic_load_n(&cb.posted, __ATOMIC_SEQ_CST)) rc = pkWaitCb(&cb);
    __atomic_store_n(&cb.posted, 0u, __ATOMIC_SEQ_CST);
    return rc;
  }
  ~copyEvent_t() {
    if (made) pkDeleteCb(&cb);
  }
};

struct fileCopyCtx_t {
  unsigned char* buf[FILECOPY_BUFFERS] = {};
  uint32_t count[FILECOPY_BUFFERS] = {};
  copyEvent_t freeEv[FILECOPY_BUFFERS];
  copyEvent_t fullEv[FILECOPY_BUFFERS];
  copyEvent_t readerDone, writerDone;
  MutexDesc* mutex = nullptr;
  int readerRc = 0, writerRc = 0;

  int get(const int* rc) {
    MutexDescGuard g(mutex);
    return *rc;
  }
  void set(int* rc, int v) {
    MutexDescGuard g(mutex);
    *rc = v;
  }
};

namespace {

constexpr unsigned kMsgUnexpected = 5250;
constexpr unsigned kMsgStopped = 1074;
constexpr int kRcNoDestination = 266;
constexpr int kRcEnumFailed = 974;

void* readerStart(void* p) {
  ReaderThread(static_cast<fileCopyReader_t*>(p));
  return nullptr;
}
void* writerStart(void* p) {
  WriterThread(static_cast<fileCopyWriter_t*>(p));
  return nullptr;
}

// Error-log message 5250 of rpDoFileCopy: the formatted information and the code.
__attribute__((format(printf, 2, 3))) void logFailure(int rc, const char* format, ...) {
  char info[OBJENUM_NAME_BUF + 128];
  va_list ap;
  va_start(ap, format);
  vsnprintf(info, sizeof info, format, ap);
  va_end(ap);
  char* text = nullptr;
  nlLogMessage(&text, kMsgUnexpected, "rpDoFileCopy", info, rc, trSrcFile, __LINE__);
  if (text) ZORFREE(text);
}

// A destination that cannot be opened or made: missing (104) or on no volume (105).
int destinationCode(int rc) { return rc == RC_NOT_FOUND || rc == RC_NO_VOLUME_MATCH ? kRcNoDestination : rc; }

// Reports the object in hand as restored: 0 to go on, 101 when the user stopped the
// copy, or the callback's other answer.
int notifyRestored(RestorePrivObject_t* o, uint64_t size) {
  const int answer = rpCallBack(o, RESTCB_RESTORED, 0, size);
  if (answer == 0 || answer == RC_CONTINUE) return 0;
  char* text = nullptr;
  if (answer == RC_USER_QUIT) {
    nlLogMessage(&text, kMsgStopped);
  } else {
    logFailure(answer, "rpNotify() failed.");
  }
  if (text) ZORFREE(text);
  return answer;
}

// Points the callback record at the object in hand; the names stay the file names'
// until the next object.
void noteObject(RestorePrivObject_t* o, fileSpec_t* from, fileSpec_t* to, Attrib* attr) {
  rCallBackData* d = o->cbData;
  if (!d) return;
  d->srcFs = from->fs;
  d->srcHl = from->hl;
  d->srcLl = from->ll;
  d->destFs = to->fs;
  d->destHl = to->hl;
  d->destLl = to->ll;
  d->objAttrib = attr;
}

// Leaves the callback record with no object.
void forgetObject(RestorePrivObject_t* o) {
  rCallBackData* d = o->cbData;
  if (!d) return;
  d->srcFs = d->srcHl = d->srcLl = d->destFs = d->destHl = d->destLl = nullptr;
  d->objAttrib = nullptr;
}

}  // namespace

int ReaderThread(fileCopyReader_t* r) {
  fileCopyCtx_t* c = r->ctx;
  for (int i = 0;; i = (i + 1) % FILECOPY_BUFFERS) {
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Waiting for buffer '%d' to FREE up...\n", "ReaderThread", i);
    int rc = c->freeEv[i].wait();
    if (rc != 0) {
      c->set(&c->readerRc, rc);
      break;
    }
    if (const int w = c->get(&c->writerRc)) {
      c->set(&c->readerRc, w);
      break;
    }
    uint32_t placed = 0;
    rc = fioRead(r->source, c->buf[i], FILECOPY_BUF_SIZE, &placed, nullptr);
    c->count[i] = placed;
    if (rc == 0) {
      c->fullEv[i].post();
      continue;
    }
    if (rc == RC_NO_MORE) {
      c->fullEv[i].post();
      if (placed > 0) continue;
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): End of file reached.\n", "ReaderThread");
      break;
    }
    c->set(&c->readerRc, rc);
    c->count[i] = 0;
    c->fullEv[i].post();
    break;
  }
  // The copy's state lives on the caller's stack and goes once both threads said so:
  // nothing of it is touched after the post.
  const int result = c->get(&c->readerRc);
  c->readerDone.post();
  return result;
}

int WriterThread(fileCopyWriter_t* w) {
  fileCopyCtx_t* c = w->ctx;
  for (int i = 0;; i = (i + 1) % FILECOPY_BUFFERS) {
    const auto start = std::chrono::steady_clock::now();
    int rc = c->fullEv[i].wait();
    if (rc != 0) {
      c->set(&c->writerRc, rc);
      break;
    }
    if (const int r = c->get(&c->readerRc)) {
      c->set(&c->writerRc, r);
      break;
    }
    if (c->count[i] == 0) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): No more data to process.\n", "WriterThread");
      break;
    }
    uint32_t used = 0;
    rc = fioWrite(w->destination, c->buf[i], c->count[i], &used);
    if (rc != 0) {
      c->set(&c->writerRc, rc);
      c->freeEv[i].post();
      break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (w->obj) rpCallBack(w->obj, RESTCB_PROGRESS, 0, c->count[i], seconds, 1);
    c->freeEv[i].post();
  }
  const int result = c->get(&c->writerRc);
  c->writerDone.post();
  return result;
}

int FileBackupCopy(fileCopyReader_t* reader, fileCopyWriter_t* writer) {
  fileCopyCtx_t c;
  c.mutex = pkCreateMutex();
  int rc = c.mutex ? 0 : RC_NO_MEMORY;
  for (int i = 0; i < FILECOPY_BUFFERS && rc == 0; ++i) {
    c.buf[i] = static_cast<unsigned char*>(ZORCALLOC(1, FILECOPY_BUF_SIZE));
    if (!c.buf[i]) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Cannot allocate memory for buffer\n", "FileBackupCopy");
      rc = RC_NO_MEMORY;
      break;
    }
    if ((rc = c.freeEv[i].init()) == 0) rc = c.fullEv[i].init();
  }
  if (rc == 0 && (rc = c.readerDone.init()) != 0)
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Could not create readCondition event.\n", "FileBackupCopy");
  if (rc == 0 && (rc = c.writerDone.init()) != 0)
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Could not create writerCondition event.\n", "FileBackupCopy");
  if (rc == 0) {
    reader->ctx = &c;
    writer->ctx = &c;
    uint32_t rid = 0, wid = 0;
    ThreadCreate rt;
    rt.threadId = &rid;
    rt.start = readerStart;
    rt.argument = reader;
    rc = psThreadCreate(&rt);
    if (rc != 0) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Unable to start thread.  RC=%d\n", "FileBackupCopy", rc);
    } else {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): ReaderThread started. tid = %d.\n", "FileBackupCopy",
               static_cast<int>(rid));
      ThreadCreate wt;
      wt.threadId = &wid;
      wt.start = writerStart;
      wt.argument = writer;
      const int wrc = psThreadCreate(&wt);
      if (wrc != 0) {
        // The reader ends at its first buffer.
        c.set(&c.writerRc, wrc);
        c.freeEv[0].post();
        c.readerDone.wait();
      } else {
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): WriterThread started. tid = %d.\n", "FileBackupCopy",
                 static_cast<int>(wid));
        for (int i = 0; i < FILECOPY_BUFFERS; ++i) c.freeEv[i].post();
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Waiting for Read/Write threads to complete...\n",
                 "FileBackupCopy");
        if (c.readerDone.wait() != 0)
          trLogDiagMsg(trSrcFile, __LINE__, TR_RESTORE, "%s(): Error waiting on reader condition variable.\n",
                       "FileBackupCopy");
        if (c.writerDone.wait() != 0)
          trLogDiagMsg(trSrcFile, __LINE__, TR_RESTORE, "%s(): Error waiting on writer condition variable.\n",
                       "FileBackupCopy");
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Read/Write threads are COMPLETE!\n", "FileBackupCopy");
      }
      rc = c.writerRc ? c.writerRc : c.readerRc;
    }
  }
  for (unsigned char* b : c.buf)
    if (b) ZORFREE(b);
  if (c.mutex) pkDestroyMutex(c.mutex);
  return rc;
}

namespace {

const char* nameOf(fileSpec_t* f) {
  const char* n = fmGetFullName(f);
  return n ? n : "";
}

// True when the request's snapshots revert whole volumes instead of copying files.
bool revertsVolumes(const RestoreSpec_t* req) { return req->snapVolumeList && rpIsFsWriterSource(req); }

// Reports every volume of the list as restored from its snapshot (the snapshot
// provider reverts them); the restore object's list is ended either way.
int revertVolumes(RestorePrivObject_t* o, RestoreSpec_t* req, LinkedList_t* volumes) {
  static char empty[] = "";
  int rc = 0;
  for (llNode_t* n = volumes->llGetNextItem(volumes, nullptr); n && rc == 0; n = volumes->llGetNextItem(volumes, n)) {
    auto* v = static_cast<kvtSnapVolumeList_t*>(volumes->llGetData(volumes, n));
    if (!v || !v->volumeName) {
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Empty dataItem found. Skipping...'\n", "rpDoFileCopy");
      continue;
    }
    char* volume = StrDup(v->volumeName);
    if (!volume) {
      logFailure(RC_NO_MEMORY, "Unable to allocate memory for volume Name.");
      rc = RC_NO_MEMORY;
      break;
    }
    char* snapshot = v->targetName ? v->targetName : empty;
    TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): Restoring volume '%s' from snapshot '%s'...\n", "rpDoFileCopy",
             volume, snapshot);
    if (rCallBackData* d = o->cbData) {
      d->srcFs = snapshot;
      d->destFs = volume;
      d->srcHl = d->srcLl = d->destHl = d->destLl = empty;
      d->objAttrib = nullptr;
    }
    rc = notifyRestored(o, 0);
    forgetObject(o);
    ZORFREE(volume);
  }
  o->busy = 0;
  o->restListCount = 0;
  const int arc = rpAbort(o, req);
  return rc != 0 ? rc : arc;
}

// Makes the destination's folders one at a time below its file space: the folder
// part of a file's name, a directory's whole name.  A link or a file standing for a
// folder on the way is refused (126), ".." too (109).
int makeFoldersOneByOne(fileSpec_t* to, bool isDir) {
  // The root file space adds no "/" of its own before the folder part.
  std::string fs = to->fs ? to->fs : "";
  if (fs == "/") fs.clear();
  std::string path = fs + (to->hl ? to->hl : "");
  if (isDir) path += to->ll ? to->ll : "";
  size_t pos = fs.size();
  while (pos < path.size()) {
    while (pos < path.size() && path[pos] == '/') ++pos;
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    if (end == pos) break;
    const std::string comp = path.substr(pos, end - pos);
    const std::string folder = path.substr(0, end);
    pos = end;
    if (comp == ".") continue;
    int rc = 0;
    struct stat st;
    if (comp == "..") {
      rc = RC_INVALID_PARM;
    } else if (lstat(folder.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) rc = RC_FIO_NOT_DIR;
    } else {
      rc = psFileCreateDir(folder.c_str());
    }
    if (rc != 0) {
      logFailure(rc, "psFileCreateDir() for directory '%s' failed.", folder.c_str());
      return rc;
    }
  }
  return 0;
}

// Copies one object's stream (a file's data; a directory's ACL and extended
// attributes) from the snapshot to its place.  A failed copy is discarded at the
// close, so nothing half-written takes the destination's name.
int copyObject(RestorePrivObject_t* o, fileSpec_t* from, fileSpec_t* to, Attrib* attr, bool isDir) {
  fioStream_t* in = nullptr;
  fioStream_t* out = nullptr;
  int rc = fioOpen(from, attr, FIO_OPEN_READ, nullptr, &in);
  if (rc != 0) {
    logFailure(rc, "fioOpen for file '%s' failed with rc = %d.", nameOf(from), rc);
    return rc;
  }
  const uint16_t mode = o->replaceAnswer == 2 ? FIO_OPEN_REPLACE_RO : FIO_OPEN_REPLACE;
  rc = fioOpen(to, attr, mode, nullptr, &out);
  if (rc != 0) {
    rc = destinationCode(rc);
    logFailure(rc, "fioOpen for file '%s' failed with rc = %d.", nameOf(to), rc);
    fioClose(in);
    return rc;
  }
  // A folder's few metadata bytes are not reported as progress.
  fileCopyReader_t r{in, nullptr};
  fileCopyWriter_t w{out, isDir ? nullptr : o, nullptr};
  rc = FileBackupCopy(&r, &w);
  if (rc != 0) {
    rpCallBack(o, RESTCB_FAILED, rc);
    logFailure(rc, "FileBackupCopy failed with rc = %d.", rc);
    out->failed = 1;
  }
  const int crc = fioClose(out);
  if (crc != 0 && rc == 0) {
    logFailure(crc, "fioClose for file '%s' failed with rc = %d.", nameOf(to), crc);
    rc = crc;
  }
  fioClose(in);
  // The stream's close leaves a folder's owner, mode and times as they were made.
  if (rc == 0 && isDir && (rc = FIOChgAttrib(to, attr)) != 0)
    logFailure(rc, "fioClose for file '%s' failed with rc = %d.", nameOf(to), rc);
  return rc;
}

// The folders a walk made, with their sources' attributes: the files copied into them
// afterwards change their times, which putTimesBack sets again once the walk is over.
struct madeFolders_t {
  std::vector<std::pair<fileSpec_t*, Attrib>> folders;
  void add(fileSpec_t* to, const Attrib& attr) {
    if (fileSpec_t* copy = fmFileSpecDup(to, nullptr)) folders.emplace_back(copy, attr);
  }
  void putTimesBack() {
    for (auto& [folder, attr] : folders)
      if (FIOChgUtime(folder, &attr, nullptr) != 0)
        TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): times of '%s' not put back\n", "rpDoFileCopy", nameOf(folder));
  }
  ~madeFolders_t() {
    for (auto& entry : folders) fmDeleteFileSpec(entry.first);
  }
};

// The source named on its snapshot volume with the volume it was read for: the snapshot
// volume is its file space and alias, the volume its actual name, so that its actual full
// name is the place the object came from.  Without a volume, or with a source that is on
// no snapshot volume of the list, the plain name.  Null on failure (*prc the code).
fileSpec_t* sourceSpec(const char* source, const char* volume, LinkedList_t* volumes, int* prc) {
  fileSpec_t* from = parseBackOperand(source, prc, 0);
  if (!from || !volume[0] || !volumes) return from;
  llNode_t* n = volumes->llFindItem(volumes, const_cast<char*>(volume), SearchOnVolume);
  const auto* v = n ? static_cast<const kvtSnapVolumeList_t*>(volumes->llGetData(volumes, n)) : nullptr;
  if (!v || !v->targetName || !v->targetName[0]) return from;
  std::string snap = v->targetName, actual = volume;
  while (snap.size() > 1 && snap.back() == '/') snap.pop_back();
  while (actual.size() > 1 && actual.back() == '/') actual.pop_back();
  const std::string name = source;
  if (name.compare(0, snap.size(), snap) != 0 || (name.size() > snap.size() && name[snap.size()] != '/'))
    return from;
  const std::string rest = name.substr(snap.size());
  const size_t leaf = rest.rfind('/');
  const std::string hl = leaf == std::string::npos ? "" : rest.substr(0, leaf);
  const std::string ll = leaf == std::string::npos ? rest : rest.substr(leaf);
  if (fmSetFileSpace(from, actual.c_str()) != 0 || fmSetPathName(from, hl.c_str()) != 0 ||
      fmSetFileName(from, ll.c_str()) != 0 || fmSetVolNameAlias(from, snap.c_str()) != 0 ||
      fmUseVolNameAlias(from) != 0) {
    fmDeleteFileSpec(from);
    *prc = RC_NO_MEMORY;
    return nullptr;
  }
  return from;
}

// Restores one object of a scan: 0 or the failure that ends the walk.
int restoreObject(RestorePrivObject_t* o, RestoreSpec_t* req, const char* source, const char* dest,
                  const char* volume, madeFolders_t* made) {
  int prc = 0;
  fileSpec_t* from = sourceSpec(source, volume, static_cast<LinkedList_t*>(req->snapVolumeList), &prc);
  // Without a destination the object goes back to the source's actual full name.
  const char* destName = dest[0] ? dest : from ? fmGetActualFullName(from) : nullptr;
  fileSpec_t* to = destName ? parseBackOperand(destName, &prc, 0) : nullptr;
  if (!from || !to) {
    struct stat st;
    const bool folder = stat(source, &st) == 0 && S_ISDIR(st.st_mode);
    const int rc = prc ? prc : RC_NO_MEMORY;
    logFailure(rc, folder ? "parseBackOperand for directory '%s' failed." : "parseBackOperand for file '%s' failed.",
               from && destName ? destName : source);
    if (from) fmDeleteFileSpec(from);
    return rc;
  }
  if (req->objType == 4) from->fsIsVMP = 0;
  Attrib attr{};
  int rc = fioGetAttrib(from, &attr, 1);
  if (rc != 0) logFailure(rc, "fioOpen for file '%s' failed with rc = %d.", nameOf(from), rc);
  noteObject(o, from, to, &attr);
  const bool isDir = (attr.type & ATTR_KIND_MASK) == ATTR_KIND_DIR;
  if (rc == 0 && TEST_ORIGFASTRESTORE.on) {
    if ((rc = makeFoldersOneByOne(to, isDir)) == 0) rc = notifyRestored(o, attr.size);
  } else if (rc == 0 && isDir) {
    struct stat st;
    if (stat(nameOf(to), &st) != 0) {
      char failed[OBJENUM_NAME_BUF] = "";
      if ((rc = fioMkDirPath(to, failed)) != 0) {
        rc = destinationCode(rc);
        logFailure(rc, "fioMkDirPath for directory '%s' failed with rc = %d.", failed[0] ? failed : nameOf(to), rc);
      } else {
        if ((rc = copyObject(o, from, to, &attr, true)) == 0) made->add(to, attr);
      }
    }
  } else if (rc == 0 && (rc = copyObject(o, from, to, &attr, false)) == 0) {
    rc = notifyRestored(o, attr.size);
  }
  forgetObject(o);
  fmDeleteFileSpec(from);
  fmDeleteFileSpec(to);
  return rc;
}

}  // namespace

int rpDoFileCopy(RestorePrivObject_t* o, RestoreSpec_t* req) {
  // Without them the routine would dereference null.
  if (!o || !req) return RC_INVALID_PARM;
  SetupCallback(o, req, nullptr);
  auto* volumes = static_cast<LinkedList_t*>(req->snapVolumeList);
  if (revertsVolumes(req)) return revertVolumes(o, req, volumes);
  LinkedList_t* enums = req->objEnumList;
  if (!enums || !volumes) {
    logFailure(RC_INVALID_PARM, "No object enum or snap volume list passed as parameter.");
    return RC_INVALID_PARM;
  }
  char* source = static_cast<char*>(ZORMALLOC(OBJENUM_NAME_BUF));
  char* dest = static_cast<char*>(ZORMALLOC(OBJENUM_NAME_BUF));
  if (!source || !dest) {
    if (source) ZORFREE(source);
    if (dest) ZORFREE(dest);
    logFailure(RC_NO_MEMORY, "Unable to allocate memory for file name.");
    return RC_NO_MEMORY;
  }
  char volume[OBJENUM_NAME_BUF];
  madeFolders_t made;
  int rc = 0;
  for (llNode_t* n = enums->llGetNextItem(enums, nullptr); n && rc == 0; n = enums->llGetNextItem(enums, n)) {
    auto* item = static_cast<objEnum_t*>(enums->llGetData(enums, n));
    item->inUse = 1;
    objEnumScanHandle_t* scan = nullptr;
    if ((rc = objEnumScanBegin(&scan, volumes)) != 0) {
      logFailure(rc, "objEnumScanBegin() failed.");
      break;
    }
    for (;;) {
      source[0] = dest[0] = volume[0] = '\0';
      rc = objEnumGetNextObj(scan, item, source, dest, volume);
      if (rc == RC_NO_MORE) {
        rc = 0;
        break;
      }
      if (rc != 0) {
        if (rc == RC_NO_VOLUME_MATCH) rc = kRcEnumFailed;
        logFailure(rc, "objEnumGetNextObj() failed.");
        break;
      }
      if ((rc = restoreObject(o, req, source, dest, volume, &made)) != 0) break;
    }
    objEnumScanEnd(scan);
  }
  made.putTimesBack();
  o->busy = 0;
  o->restListCount = 0;
  ZORFREE(source);
  ZORFREE(dest);
  return rc;
}
