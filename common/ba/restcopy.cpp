/*
 * Copies the objects of a snapshot enumeration to their destinations, each one that is not a
 * directory through two threads sharing a ring of buffers. rpDoFileCopy walks the objects, makes
 * missing directories itself and hands an opened source and destination to FileBackupCopy. That
 * function builds the shared state on its stack, starts both threads and waits for them.
 * ReaderThread takes free buffers in index order and posts them full; WriterThread writes them in
 * the same order and posts them free. Each side stores its failure code in the shared state so
 * that the other can stop.
 */
#include "common/ba/restcopy.h"

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <string>

#include "common/ba/objenum.h"
#include "common/ba/restcb.h"
#include "common/ba/restobj.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fiorec.h"
#include "common/fio/fiorest.h"
#include "common/fio/fiostream.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/rs/rsrequest.h"
#include "common/thrd/mutex.h"
#include "common/unx/psthread.h"
#include "common/ut/llist.h"
#include "common/ut/oper.h"
#include "common/ut/rc.h"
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
  // One post releases one wait, because the flag is taken back before the mutex is released. A
  // post that comes before the wait is kept in the flag, so the two sides may arrive in either
  // order. Two posts without a wait between them count as one.
  int wait() {
    int rc = pkAcquireMutex(cb.mutex);
    if (rc != 0) return rc;
    while (rc == 0 && !__atomic_load_n(&cb.posted, __ATOMIC_SEQ_CST)) rc = pkWaitCb(&cb);
    __atomic_store_n(&cb.posted, 0u, __ATOMIC_SEQ_CST);
    pkReleaseMutex(cb.mutex);
    return rc;
  }
  // Events that were not initialised are passed over, which lets a half-built context be destroyed
  // after a failed set-up.
  ~copyEvent_t() {
    if (made) pkDeleteCb(&cb);
  }
};

// Buffer i belongs to the reader from the post of freeEv[i] and to the writer from the post of
// fullEv[i]; buf[i] and count[i] have no lock and rest on that hand-over. A count of 0 in a full
// buffer marks the end of the data. The two codes are shared by the running threads, so these go
// through get and set.
struct fileCopyCtx_t {
  unsigned char* buf[FILECOPY_BUFFERS] = {};
  uint32_t count[FILECOPY_BUFFERS] = {};
  copyEvent_t freeEv[FILECOPY_BUFFERS];
  copyEvent_t fullEv[FILECOPY_BUFFERS];
  copyEvent_t readerDone, writerDone;
  MutexDesc* mutex = nullptr;
  int readerRc = 0, writerRc = 0;

  int get(const int* rc) {
    pkAcquireMutex(mutex);
    const int v = *rc;
    pkReleaseMutex(mutex);
    return v;
  }
  void set(int* rc, int v) {
    pkAcquireMutex(mutex);
    *rc = v;
    pkReleaseMutex(mutex);
  }
};

namespace {

constexpr unsigned kMsgUnexpected = 5250;
constexpr int kAnswerQuit = 101;

void* readerStart(void* p) {
  ReaderThread(static_cast<fileCopyReader_t*>(p));
  return nullptr;
}
void* writerStart(void* p) {
  WriterThread(static_cast<fileCopyWriter_t*>(p));
  return nullptr;
}

void logFailure(const char* what, int rc) {
  char* text = nullptr;
  nlLogMessage(&text, kMsgUnexpected, "rpDoFileCopy", what, rc, trSrcFile, __LINE__);
  if (text) ZORFREE(text);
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
    // The check comes after the wait because a writer whose write fails posts its buffer free just
    // to wake the reader. Taking over the writer's code makes both sides report the same failure.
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
      // RC_NO_MORE may come with a last piece of data. With 100 bytes placed, the writer gets a
      // buffer with count 100 and the loop goes round once more; when the next read places 0
      // bytes, the post carries count 0, which ends the writer.
      if (placed > 0) continue;
      TRACE_VA(TR_RESTORE, trSrcFile, __LINE__, "%s(): End of file reached.\n", "ReaderThread");
      break;
    }
    // The code is stored before the post, so the writer that wakes on this buffer finds it and
    // does not take count 0 for a normal end.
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
    // The clock starts before the wait, so the seconds reported include the time spent waiting for
    // the reader.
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
    // The callback runs on the writer's thread and has to come before the post, because the reader
    // may overwrite count[i] once the buffer is free.
    if (w->obj) rpCallBack(w->obj, RP_CB_PROGRESS, 0, c->count[i], seconds, 1);
    c->freeEv[i].post();
  }
  const int result = c->get(&c->writerRc);
  c->writerDone.post();
  return result;
}

// Returns 0 or the code of a failed set-up, thread start, read or write. Both parameter blocks get
// a pointer to state on this stack, valid only during the call; the two streams are left open for
// the caller to close.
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
    // The reader sleeps on buffer 0 until that buffer is posted free, so no data is read before
    // the writer's start has succeeded.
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
      // Both codes are looked at because one side may have ended before the other failed: a reader
      // done at the end of the file keeps 0 while the last write fails.
      rc = c.writerRc ? c.writerRc : c.readerRc;
    }
  }
  for (unsigned char* b : c.buf)
    if (b) ZORFREE(b);
  if (c.mutex) pkDestroyMutex(c.mutex);
  return rc;
}

int rpDoFileCopy(RestorePrivObject_t* o, RestoreSpec_t* req) {
  if (!o || !req) return RC_INVALID_PARM;
  SetupCallback(o, req, nullptr);
  LinkedList_t* enums = req->objEnumList;
  auto* volumes = static_cast<LinkedList_t*>(req->snapVolumeList);
  if (!enums || !volumes) {
    logFailure("No object enum or snap volume list passed as parameter.", RC_INVALID_PARM);
    return RC_INVALID_PARM;
  }
  char source[OBJENUM_NAME_BUF], dest[OBJENUM_NAME_BUF], volume[OBJENUM_NAME_BUF];
  int rc = 0;
  for (llNode_t* n = enums->llGetNextItem(enums, nullptr); n && rc == 0; n = enums->llGetNextItem(enums, n)) {
    auto* item = static_cast<objEnum_t*>(enums->llGetData(enums, n));
    objEnumScanHandle_t* scan = nullptr;
    if ((rc = objEnumScanBegin(&scan, volumes)) != 0) {
      logFailure("objEnumScanBegin() failed.", rc);
      break;
    }
    for (;;) {
      // The names are emptied in each round, because an empty dest after the call means that the
      // object goes to its source name.
      source[0] = dest[0] = volume[0] = '\0';
      rc = objEnumGetNextObj(scan, item, source, dest, volume);
      if (rc == RC_NO_MORE) {
        rc = 0;
        break;
      }
      if (rc != 0) {
        if (rc == 105) rc = 974;
        logFailure("objEnumGetNextObj() failed.", rc);
        break;
      }
      int prc = 0;
      fileSpec_t* from = parseBackOperand(source, &prc, 0);
      fileSpec_t* to = parseBackOperand(dest[0] ? dest : source, &prc, 0);
      if (!from || !to) {
        logFailure("parseBackOperand for file failed.", prc ? prc : RC_NO_MEMORY);
        if (from) fmDeleteFileSpec(from);
        if (to) fmDeleteFileSpec(to);
        rc = prc ? prc : RC_NO_MEMORY;
        break;
      }
      if (req->objType == 4) from->fsIsVMP = 0;
      Attrib attr{};
      rc = fioGetAttrib(from, &attr, 1);
      noteObject(o, from, to, &attr);
      const bool isDir = rc == 0 && (attr.type & ATTR_KIND_MASK) == ATTR_KIND_DIR;
      if (rc == 0 && isDir) {
        struct stat st;
        const char* full = fmGetFullName(to);
        if (!full || stat(full, &st) != 0) {
          char failed[OBJENUM_NAME_BUF] = "";
          rc = fioMkDirPath(to, failed);
          if (rc != 0) logFailure("fioMkDirPath for directory failed.", rc);
        }
      } else if (rc == 0) {
        fioStream_t* in = nullptr;
        fioStream_t* out = nullptr;
        // The source is opened first, so the destination is not opened at all when the source
        // cannot be.
        rc = fioOpen(from, &attr, FIO_OPEN_READ, nullptr, &in);
        if (rc == 0) {
          const uint16_t mode = o->replaceAnswer == 2 ? FIO_OPEN_REPLACE_RO : 2;
          rc = fioOpen(to, &attr, mode, nullptr, &out);
          if (rc == 104 || rc == 105) rc = 266;
        }
        if (rc != 0) logFailure("fioOpen for file failed.", rc);
        if (rc == 0) {
          fileCopyReader_t r{in, nullptr};
          fileCopyWriter_t w{out, o, nullptr};
          rc = FileBackupCopy(&r, &w);
          if (rc != 0) {
            rpCallBack(o, RP_CB_FAILED, rc);
            logFailure("FileBackupCopy failed.", rc);
          }
        }
        if (out && fioClose(out) != 0 && rc == 0) logFailure("fioClose for file failed.", rc);
        if (in) fioClose(in);
        if (rc == 0) {
          // 0 and RP_CONTINUE go on to the next object. An answer of 101 ends the whole copy with
          // 101, and any other answer is logged and returned as the failure.
          const int answer = rpCallBack(o, RP_CB_RESTORED, 0, attr.size);
          if (answer == kAnswerQuit) {
            char* text = nullptr;
            nlLogMessage(&text, 1074);
            if (text) ZORFREE(text);
            rc = kAnswerQuit;
          } else if (answer != 0 && answer != RP_CONTINUE) {
            logFailure("rpNotify() failed.", answer);
            rc = answer;
          }
        }
      }
      // The record still points at names held by from and to and at attr, which ends with this
      // round, so it is emptied before they are deleted.
      forgetObject(o);
      fmDeleteFileSpec(from);
      fmDeleteFileSpec(to);
      if (rc != 0) break;
    }
    objEnumScanEnd(scan);
  }
  o->busy = 0;
  o->restListCount = 0;
  return rc;
}
