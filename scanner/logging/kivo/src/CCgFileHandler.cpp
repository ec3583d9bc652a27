// File handlers: the shared class variables, names and properties, and the handler for a
// file written by one process.  Log files often lie in directories others can write, so
// the active and the rolled files are opened without following a link and used only when
// they are regular files; new files and directories get no rights for others.
#include "scanner/logging/kivo/src/CCgFileHandler.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scanner/logging/kivo/src/CCgFileHandlerIntl.h"
#include "scanner/logging/kivo/src/CCgHandler.h"
#include "scanner/logging/kivo/src/CCgLogger.h"
#include "scanner/logging/kivo/src/CCgObject.h"
#include "scanner/logging/kivo/src/CxReport.h"
#include "scanner/logging/kivo/src/CxStringBuff.h"
#include "scanner/logging/kivo/src/util/CxFile.h"
#include "scanner/logging/kivo/src/util/CxProcess.h"
#include "scanner/logging/kivo/src/util/Tos.h"

namespace {

const size_t kNameMax = 255;
const int32_t kDefaultSizeLimit = 1048576;
const int32_t kDefaultFileCount = 3;

// The last "." of the file's own name (not of a directory), or null: a dot in a directory
// name would make the rest of the path the extension, and the "_" for a trailing digit would
// land inside the directory.
const char* ExtensionDot(const char* name) {
  const char* dot = strrchr(name, '.');
  const char* slash = strrchr(name, '/');
  const char* back = strrchr(name, '\\');
  if (back && (!slash || back > slash)) slash = back;
  return dot && (!slash || dot > slash) ? dot : nullptr;
}

void Report(const CxStatus& s) {
  if (!CxStatusIsOK(s)) CCgReportPlatformErr(s.kind, s.code);
}

// A mode of at most four octal digits.
bool ParseMode(const char* value, int32_t* mode) {
  unsigned parsed = 0;
  if (!value || sscanf(value, "%4o", &parsed) != 1) return false;
  *mode = (int32_t)parsed;
  return true;
}

void CfgPerms(CCgObject* h, const char* value, int32_t* field) {
  if (!ParseMode(value, field)) {
    CCgFileHandlerVars* v = FHVars(h);
    if (v->logInternalErrs)
      ccgIntlLogMsg(CCG_LEVEL_WARN, kCcgMsgBadPermission, CCG_PARM_STRING, value, CCG_PARM_STRING, h->name);
  }
}

}  // namespace

// ---- shared helpers (CCgFileHandlerIntl.h)

CCgFileHandlerVars* FHVars(CCgObject* h) { return h ? static_cast<CCgFileHandlerVars*>(h->vars) : nullptr; }

bool FHFilePath(const CCgFileHandlerVars* v, int32_t n, char* out) {
  return ccgSetFileNameParts(out, v->directory, v->baseName, n, v->extension);
}

// Not through a link, and only a regular file: a link or FIFO planted under the name in a
// shared folder would have a scanner running as root write into (or hang on) any file.
CxStatus FHOpenRegular(int* fd, const char* path, int flags, int32_t mode) {
  CxStatus s = CxFileOpenMode(fd, path, flags | O_NOFOLLOW, mode);
  if (!CxStatusIsOK(s)) return s;
  struct stat st;
  if (fstat(*fd, &st) != 0) {
    int err = errno;
    CxFileClose(fd);
    return CxStatusErr(err);
  }
  if (!S_ISREG(st.st_mode)) {  // a FIFO or device planted under the name
    CxFileClose(fd);
    return CxStatusErr(EINVAL);
  }
  return s;
}

void FHReadSize(CCgFileHandlerVars* v) {
  struct stat st;
  if (v->file >= 0 && fstat(v->file, &st) == 0) v->currentSize = (uint64_t)st.st_size;
}

void FHMakeDirectory(CCgFileHandlerVars* v) {
  CxFilePath dir;
  if (v->directory && CxInitFilePath(&dir, v->directory) && CxFilePathMkdirs(&dir, v->dirPermission) == 0) return;
  if (v->logInternalErrs)
    ccgIntlLogMsg(CCG_LEVEL_ERROR, kCcgMsgBadFilePath, CCG_PARM_STRING, "fileName", CCG_PARM_STRING,
                  v->directory ? v->directory : "NULL");
}

bool FHWriteAll(CCgFileHandlerVars* v, const char* text, size_t length) {
  size_t done = 0;
  while (done < length) {
    int32_t count = 0;
    CxStatus s = CxFileWrite(&v->file, text + done, (int32_t)(length - done), &count);
    if (!CxStatusIsOK(s)) {
      Report(s);
      return false;
    }
    if (count <= 0) {
      Report(CxStatusErr(EIO));
      return false;
    }
    done += (size_t)count;
  }
  v->currentSize += length;
  return true;
}

bool FHEncode(CCgFileHandlerVars* v, const char* text, CxStringBuff* out) {
  if (!text || !CxStringBuffAppendStr(out, text)) return false;
  if (v->codeSet) CxStringBuffChangeFromUTF8(v->codeSet, out);  // a failure keeps UTF-8
  return true;
}

bool FHWriteText(CCgFileHandlerVars* v, const char* text) {
  if (!text) return false;
  if (!v->codeSet) return FHWriteAll(v, text, strlen(text));  // UTF-8 as it is
  CxStringBuff b{};
  if (!FHEncode(v, text, &b)) return false;
  bool ok = FHWriteAll(v, b.text, (size_t)b.length);
  CxStringBuffDiscard(&b);
  return ok;
}

void FHRemoveAndShift(CCgFileHandlerVars* v, int32_t lowest) {
  int32_t n = v->fileCount - 1;
  char from[256], to[256];
  if (FHFilePath(v, n, to)) {
    CxStatus s = CxFileNameRemove(to);
    if (!CxStatusIsOK(s) && s.code != ENOENT) Report(s);
  }
  for (int32_t i = n - 1; i >= lowest; --i) {
    if (!FHFilePath(v, i, from) || !FHFilePath(v, i + 1, to)) continue;
    CxStatus s = CxFileNameRename(from, to);
    if (!CxStatusIsOK(s) && s.code != ENOENT) Report(s);
  }
}

// ---- names

bool ccgGetNativePath(const char* name, char* buffer) {
  return CxFileNameLocalize(name, buffer, kNameMax + 1) != 0;
}

bool ccgSetFileNameParts(char* result, const char* directory, const char* base, int32_t index,
                         const char* extension) {
  if (!result) return false;
  result[0] = 0;
  char number[16] = "";
  if (index != 0) snprintf(number, sizeof number, "%d", (int)index);
  int n = snprintf(result, kNameMax + 1, "%s%s%s%s%s%s", directory ? directory : "", directory ? "/" : "",
                   base ? base : "", number, extension ? "." : "", extension ? extension : "");
  if (n < 0 || (size_t)n > kNameMax) {
    result[0] = 0;
    return false;
  }
  return true;
}

int32_t ccgFHTrailingBaseDigit(const char* name) {
  if (!name || !*name) return -1;
  const char* dot = ExtensionDot(name);
  const char* end = dot ? dot : name + strlen(name);
  if (end == name || end[-1] == '/' || end[-1] == '\\') return -1;
  return CxIsASCIIDigit((unsigned char)end[-1]) ? (int32_t)(end - 1 - name) : -1;
}

void ccgFHGetFileNameParts(const char* name, CCgFileHandlerVars* v) {
  if (!v) return;
  TosMemoryFree(v->directory);
  TosMemoryFree(v->baseName);
  TosMemoryFree(v->extension);
  v->directory = v->baseName = v->extension = nullptr;
  v->index = 0;
  if (!name) {
    if (v->logInternalErrs) ccgIntlLogMsg(CCG_LEVEL_ERROR, kCcgMsgValueRequired, CCG_PARM_STRING, "fileName");
    return;
  }
  char buffer[kNameMax + 1];
  if (strlen(name) > kNameMax || !ccgGetNativePath(name, buffer)) {
    if (v->logInternalErrs)
      ccgIntlLogMsg(CCG_LEVEL_ERROR, kCcgMsgValueTooLong, CCG_PARM_STRING, "fileName", CCG_PARM_INT, (int)kNameMax);
    return;
  }
  if (char* dot = const_cast<char*>(ExtensionDot(buffer))) {
    v->extension = TosStringDup(dot + 1);
    *dot = 0;
  }
  char* slash = strrchr(buffer, '/');
  char* baseStart = slash ? slash + 1 : buffer;
  size_t len = strlen(baseStart);
  size_t digits = 0;
  while (digits < len && CxIsASCIIDigit((unsigned char)baseStart[len - 1 - digits])) ++digits;
  if (digits > 0) {
    char* run = baseStart + len - digits;
    errno = 0;
    long value = strtol(run, nullptr, 10);
    v->index = errno == 0 && value <= 0x7fffffffL ? (int32_t)value : 0;
    *run = 0;
  }
  v->baseName = TosStringDup(baseStart);
  if (!slash || slash == buffer) {
    char cwd[256];
    CxStatus s;
    CxProcessGetCwd(&s, cwd, sizeof cwd);
    if (CxStatusIsOK(s))
      v->directory = TosStringDup(cwd);
    else
      Report(s);
  } else {
    *slash = 0;
    v->directory = TosStringDup(buffer);
  }
}

void ccgFileHandlerCfgPerms(CCgObject* h, const char* value) {
  if (CCgFileHandlerVars* v = FHVars(h)) CfgPerms(h, value, &v->filePermission);
}

void ccgFileHandlerCfgDirPerms(CCgObject* h, const char* value) {
  if (CCgFileHandlerVars* v = FHVars(h)) CfgPerms(h, value, &v->dirPermission);
}

// ---- class variables and properties

void* CCgFileHandlerFAllocVars() {
  CCgFileHandlerVars* v = static_cast<CCgFileHandlerVars*>(TosMemoryCalloc(1, sizeof(CCgFileHandlerVars)));
  if (!v) return nullptr;
  v->file = -1;
  v->sizeLimit = kDefaultSizeLimit;
  v->fileCount = kDefaultFileCount;
  v->filePermission = CCG_FH_FILE_MODE;
  v->dirPermission = CCG_FH_DIR_MODE;
  v->appending = 1;
  v->semKey = CCG_FH_DEFAULT_SEM_KEY;
  v->sem = -1;
  v->logInternalErrs = 1;
  ccgFHGetFileNameParts("default.log", v);
  char path[256];
  if (v->baseName && FHFilePath(v, 0, path)) v->path = TosStringDup(path);
  return v;
}

void CCgFileHandlerFFreeVars(void* vars) {
  CCgFileHandlerVars* v = static_cast<CCgFileHandlerVars*>(vars);
  if (!v) return;
  if (v->open) {
    Report(CxFileClose(&v->file));
    v->open = 0;
  }
  TosMemoryFree(v->path);
  TosMemoryFree(v->directory);
  TosMemoryFree(v->baseName);
  TosMemoryFree(v->extension);
  if (v->codeSet) pur_cs_free(v->codeSet);
  TosMemoryFree(v);
}

void CCgFileHandlerFCfgChange(CCgObject* h, const char* property) {
  CCgFileHandlerVars* v = FHVars(h);
  if (!v || !property) return;
  bool mp = h->cls->close == CCgMultiProcFileHandlerFClose;
  auto closeFile = [&] { (mp ? CCgMultiProcFileHandlerFClose : CCgFileHandlerFClose)(h); };
  bool found = false;
  if (strcmp(property, "maxFileSize") == 0 || strcmp(property, "maxFileBytes") == 0) {
    int32_t limit = ccgIntlGetObjPropInt(h, property, &found);
    closeFile();
    v->sizeLimit = found ? limit : 1024;
  } else if (strcmp(property, "maxFiles") == 0) {
    int32_t count = ccgIntlGetObjPropInt(h, property, &found);
    closeFile();
    v->fileCount = found ? count : kDefaultFileCount;
  } else if (strcmp(property, "fileName") == 0) {
    char* name = ccgIntlGetObjProp(h, property, &found);
    int32_t digit = ccgFHTrailingBaseDigit(name);
    if (digit >= 0) {
      // trace1.log becomes trace1_.log: the rollover numbers never run into the name.
      size_t len = strlen(name);
      char* longer = static_cast<char*>(TosMemoryMalloc(len + 2));
      if (longer) {
        memcpy(longer, name, (size_t)digit + 1);
        longer[digit + 1] = '_';
        memcpy(longer + digit + 2, name + digit + 1, len - (size_t)digit);
        TosMemoryFree(name);
        name = longer;
      }
    }
    closeFile();
    ccgFHGetFileNameParts(name, v);
    TosMemoryFree(v->path);
    v->path = nullptr;
    char path[256];
    if (v->baseName) {
      if (FHFilePath(v, 0, path))
        v->path = TosStringDup(path);
      else if (v->logInternalErrs)
        ccgIntlLogMsg(CCG_LEVEL_ERROR, kCcgMsgValueTooLong, CCG_PARM_STRING, "fileName", CCG_PARM_INT, (int)kNameMax);
    }
    TosMemoryFree(name);
  } else if (strcmp(property, "appending") == 0) {
    bool value = ccgIntlGetObjPropBool(h, property, &found);
    closeFile();
    v->appending = found ? value : 1;
  } else if (strcmp(property, "filePermission") == 0 || strcmp(property, "dirPermission") == 0) {
    char* value = ccgIntlGetObjProp(h, property, &found);
    if (found) {
      closeFile();
      (property[0] == 'f' ? ccgFileHandlerCfgPerms : ccgFileHandlerCfgDirPerms)(h, value);
    }
    TosMemoryFree(value);
  } else if (strcmp(property, "fileEncoding") == 0) {
    char* value = ccgIntlGetObjProp(h, property, &found);
    closeFile();
    if (v->codeSet) pur_cs_free(v->codeSet);
    v->codeSet = nullptr;
    if (found) {
      v->codeSet = pur_cs_new(value);
      if (!v->codeSet && v->logInternalErrs)
        ccgIntlLogMsg(CCG_LEVEL_WARN, kCcgMsgBadCodeset, CCG_PARM_STRING, value ? value : "");
    }
    TosMemoryFree(value);
  } else if (strcmp(property, "MPFileSemKey") == 0) {
    int32_t key = ccgIntlGetObjPropInt(h, property, &found);
    closeFile();
    // 0 would be a private set per process, ordering nothing: the key in force stays.
    if (found && key != 0) v->semKey = key;
  } else if (strcmp(property, "logInternalErrs") == 0) {
    bool value = ccgIntlGetObjPropBool(h, property, &found);
    v->logInternalErrs = found ? value : 1;
  } else {
    CCgBasicHandlerFCfgChange(h, property);
  }
}

// ---- one process

void ccgFileHandlerDoRollover(CCgFileHandlerVars* v) { FHRemoveAndShift(v, 0); }

namespace {

// Opens the path as step 3 says and reads its size.
bool OpenActive(CCgFileHandlerVars* v) {
  int flags = O_RDWR | O_CREAT | (v->appending ? O_APPEND : O_TRUNC);
  CxStatus s = FHOpenRegular(&v->file, v->path, flags, v->filePermission);
  if (!CxStatusIsOK(s)) {
    Report(s);
    return false;
  }
  FHReadSize(v);
  return true;
}

}  // namespace

namespace {

// Opens the file, or checks the open one at every event: whether its name still leads to
// it, whether it reached the size limit.
void OpenAt(CCgObject* h) {
  CCgFileHandlerVars* v = FHVars(h);
  if (!v || !v->path) return;
  if (v->open) {
    // The path must still name this regular file: removed, renamed away or replaced, the
    // file is closed and the path opened anew.
    struct stat named;
    const bool regular = lstat(v->path, &named) == 0 && S_ISREG(named.st_mode);
    struct stat st;
    const bool sized = regular && fstat(v->file, &st) == 0;
    if (regular && !sized) Report(CxStatusErr(errno));  // the size could not be read: reopened below
    const bool same = sized && st.st_nlink > 0 && st.st_dev == named.st_dev && st.st_ino == named.st_ino;
    if (same) v->currentSize = (uint64_t)st.st_size;
    if (same) {
      if (v->fileCount < 2 || v->currentSize < (uint64_t)(int64_t)v->sizeLimit) return;
      CCgFileHandlerFClose(h);
      ccgFileHandlerDoRollover(v);
      v->currentSize = 0;
    } else {
      CCgFileHandlerFClose(h);  // removed or replaced: its trailer goes to the old file
    }
  }
  FHMakeDirectory(v);
  if (!OpenActive(v)) return;
  if (v->fileCount >= 2 && v->currentSize >= (uint64_t)(int64_t)v->sizeLimit) {
    v->open = 1;
    CCgFileHandlerFClose(h);
    ccgFileHandlerDoRollover(v);
    v->currentSize = 0;
    if (!OpenActive(v)) return;
  }
  char* header = ccgIntlHandlerGetFmtHeader(h);
  bool ok = !header || FHWriteText(v, header);
  TosMemoryFree(header);
  if (!ok) {
    Report(CxFileClose(&v->file));
    return;
  }
  v->open = 1;
}

}  // namespace

void CCgFileHandlerFOpen(CCgObject* h) { OpenAt(h); }

void CCgFileHandlerFProcess(CCgObject* h, CCgEvent* e) {
  CCgFileHandlerVars* v = FHVars(h);
  if (!v || !e || !h->enabled.load(std::memory_order_relaxed)) return;
  OpenAt(h);
  char* text = ccgIntlHandlerDoFmt(h, e);
  // Also without an open file: the failure is reported.  The size is then the file's own.
  if (text && FHWriteText(v, text)) FHReadSize(v);
  TosMemoryFree(text);
  CCgBasicObjectFLog(h, e);
}

void CCgFileHandlerFClose(CCgObject* h) {
  CCgFileHandlerVars* v = FHVars(h);
  if (!v || !v->open) return;
  char* trailer = ccgIntlHandlerGetFmtTrailer(h);
  if (trailer) FHWriteText(v, trailer);
  TosMemoryFree(trailer);
  Report(CxFileClose(&v->file));
  v->open = 0;
}
