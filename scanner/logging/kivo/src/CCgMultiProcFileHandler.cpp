// The file handler for a file several processes append to.  A System V semaphore orders
// them: the size check, the rollover and the write of one record happen while it is
// held.  The active file is copied, not renamed, at rollover, because the other processes
// keep it open; only a set this user created is trusted to order the writers.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scanner/logging/kivo/src/CCgFileHandler.h"
#include "scanner/logging/kivo/src/CCgFileHandlerIntl.h"
#include "scanner/logging/kivo/src/CCgHandler.h"
#include "scanner/logging/kivo/src/CCgLogger.h"
#include "scanner/logging/kivo/src/CCgObject.h"
#include "scanner/logging/kivo/src/CxReport.h"
#include "scanner/logging/kivo/src/util/CxFile.h"
#include "scanner/logging/kivo/src/util/CxMutex.h"
#include "scanner/logging/kivo/src/util/Tos.h"

namespace {

void Report(const CxStatus& s) {
  if (!CxStatusIsOK(s)) CCgReportPlatformErr(s.kind, s.code);
}

bool Exists(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

}  // namespace

bool ccgMultiProcFileHandlerInitSem(CCgFileHandlerVars* v) {
  if (!v) return false;
  int id = -1;
  CxStatus s = CxSemOpen(&id, v->semKey);
  if (!CxStatusIsOK(s)) {
    Report(s);
    return false;
  }
  v->sem = id;
  v->semOpened = 1;
  return true;
}

bool ccgMultiProcFileHandlerLockSem(CCgFileHandlerVars* v) {
  CxStatus s = CxSemLock(&v->sem);
  Report(s);
  return CxStatusIsOK(s);
}

bool ccgMultiProcFileHandlerUnlockSem(CCgFileHandlerVars* v) {
  CxStatus s = CxSemUnlock(&v->sem);
  Report(s);
  return CxStatusIsOK(s);
}

bool ccgMultiProcFileHandlerRollActiveLog(CCgFileHandlerVars* v) {
  char first[256];
  if (!FHFilePath(v, 1, first)) return false;
  bool readFailed = !CxStatusIsOK(CxFileSeek(&v->file, 0, SEEK_SET));
  bool writeFailed = false;
  if (!readFailed) {
    int out = -1;
    // File 1 is free here (shifted away, or removed as the last one): made anew, never a
    // file or link someone left under its name.
    CxStatus s = FHOpenRegular(&out, first, O_RDWR | O_CREAT | O_EXCL, v->filePermission);
    if (!CxStatusIsOK(s)) {
      // Standard error, not output: the programs' standard output carries their data.
      fprintf(stderr, "ERR opening %s pre rollover\n", first);
      writeFailed = true;
    } else {
      char buffer[8192];
      for (;;) {
        int32_t got = 0, put = 0;
        if (!CxStatusIsOK(CxFileRead(&v->file, buffer, sizeof buffer, &got))) {
          readFailed = true;
          break;
        }
        if (got == 0) break;
        if (!CxStatusIsOK(CxFileWrite(&out, buffer, got, &put)) || put != got) {
          writeFailed = true;
          break;
        }
      }
      if (!CxStatusIsOK(CxFileFlush(&out))) writeFailed = true;
      if (!CxStatusIsOK(CxFileClose(&out))) writeFailed = true;
      // A copy that did not complete is no record of the active file: it goes.
      if (readFailed || writeFailed) CxFileNameRemove(first);
    }
  }
  if (v->logInternalErrs) {
    if (readFailed) ccgIntlLogMsg(CCG_LEVEL_WARN, kCcgMsgRollRead, CCG_PARM_STRING, v->path);
    if (writeFailed) ccgIntlLogMsg(CCG_LEVEL_WARN, kCcgMsgRollWrite, CCG_PARM_STRING, first);
  }
  if (readFailed || writeFailed) return false;
  Report(CxFileTrunc(&v->file));
  Report(CxFileSeek(&v->file, 0, SEEK_SET));
  return true;
}

void ccgMultiProcFileHandlerDoRollover(CCgFileHandlerVars* v) {
  char first[256];
  // After a rollover whose copy failed, file 1 is free already: the older files are not
  // shifted again (and the oldest not removed) until a copy succeeds.
  if (FHFilePath(v, 1, first) && Exists(first)) FHRemoveAndShift(v, 1);
  ccgMultiProcFileHandlerRollActiveLog(v);
}

void CCgMultiProcFileHandlerFOpen(CCgObject* h) {
  CCgFileHandlerVars* v = FHVars(h);
  if (!v || !v->path || v->open) return;
  if (!v->semOpened && !ccgMultiProcFileHandlerInitSem(v)) return;
  FHMakeDirectory(v);
  CxStatus s = FHOpenRegular(&v->file, v->path, O_RDWR | O_CREAT | O_APPEND, v->filePermission);
  if (!CxStatusIsOK(s)) {
    Report(s);
    return;
  }
  FHReadSize(v);
  v->open = 1;
}

void CCgMultiProcFileHandlerFProcess(CCgObject* h, CCgEvent* e) {
  CCgFileHandlerVars* v = FHVars(h);
  if (!v || !e || !h->enabled.load(std::memory_order_relaxed)) return;
  CCgMultiProcFileHandlerFOpen(h);
  if (!v->open) return;
  char* text = ccgIntlHandlerDoFmt(h, e);
  CxStringBuff b{};
  if (text && FHEncode(v, text, &b) && ccgMultiProcFileHandlerLockSem(v)) {
    int64_t size = 0;
    CxStatus s = CxFileGetSize(&v->file, &size);
    Report(s);
    if (CxStatusIsOK(s) && v->fileCount >= 2 && size >= (int64_t)v->sizeLimit) ccgMultiProcFileHandlerDoRollover(v);
    FHWriteAll(v, b.text, (size_t)b.length);
    ccgMultiProcFileHandlerUnlockSem(v);
  }
  CxStringBuffDiscard(&b);
  TosMemoryFree(text);
  CCgBasicObjectFLog(h, e);
}

void CCgMultiProcFileHandlerFClose(CCgObject* h) {
  CCgFileHandlerVars* v = FHVars(h);
  if (!v || !v->open) return;
  Report(CxFileClose(&v->file));
  v->open = 0;
}
