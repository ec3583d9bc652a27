// The global object, the handle table, identity, initialisation and termination, and the
// helpers every entry point shares.
#include "plugin/nas/nasglobal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include <strings.h>

#include "common/ut/svc/plugin.h"
#include "plugin/image/common/dfcgarray.h"
#include "plugin/image/common/imgthrd.h"
#include "plugin/image/common/imgutil.h"

// The one global object: identity, the API's version, the table and its mutex.
class piNasGlobalObj {
 public:
  // stVersion is set before the call so that the API library knows which record layout it fills. A
  // constructor can return no code, so the mutex's result is kept for ok(), which nasMakeGlobal
  // asks before it publishes the object.
  piNasGlobalObj() {
    apiVer_.stVersion = kvtApiVersionExVersion;
    zorQueryApiVersionEx(&apiVer_);
    mutexRc_ = mutex_.psMutexInit();
  }
  piNasGlobalObj(const piNasGlobalObj&) = delete;
  piNasGlobalObj& operator=(const piNasGlobalObj&) = delete;
  ~piNasGlobalObj() { mutex_.psMutexDestroy(); }

  bool ok() const { return mutexRc_ == 0; }
  uint32_t funcMap() const { return funcMap_; }
  // Bits are only ever added: the map starts at 1, so bit 0 stays set, and piQueryApp hands the
  // result to its caller.
  void UpdpiNasFuncMap(uint32_t bits) { funcMap_ |= bits; }
  void GetpiNasMsgFile(char* out, size_t size) const { std::snprintf(out, size, "%s", msgFile_); }
  void UpdpiNasMsgFile(const char* in) { std::snprintf(msgFile_, sizeof msgFile_, "%s", in ? in : ""); }
  const piNasVersion_t& libVer() const { return libVer_; }
  const kvtApiVersionEx& apiVer() const { return apiVer_; }
  bool initialized() const { return initialized_ != 0; }
  // piNasInit sets this as its last step; until then a further call goes through the whole set-up
  // again.
  void Updinitialize(bool on) { initialized_ = on ? 1 : 0; }
  DFcgArray* AccessctrlObj() { return &table_; }
  MutexObj& mutex() { return mutex_; }

 private:
  uint32_t funcMap_ = 1;
  char msgFile_[1025] = "";
  piNasVersion_t libVer_ = {7, 1, 1};
  kvtApiVersionEx apiVer_ = {};
  MutexObj mutex_;
  int mutexRc_ = 0;
  int32_t initialized_ = 0;
  DFcgArray table_;
};

// Null until nasMakeGlobal succeeds and again after piTerminate. TableLock and nasCheckSession
// test it for null; cleanUp and GetapiLibVer dereference it untested, so their callers need a live
// object.
piNasGlobalObj* piNasglobalObjP = nullptr;

namespace {

// While set, TableLock never takes the mutex, so the table functions that lock answer
// PINAS_RC_DEADLOCK without any real contention.
bool gFailMutex = false;

// Fill routines of the table: an insertion stores the slot index and the template's
// fields, an update replaces handle, state and query type.
void AddCtrlObj(void* storage, const void* source, int index) {
  auto* e = static_cast<CtrlObject*>(storage);
  const auto* t = static_cast<const CtrlObject*>(source);
  // The index comes from the table, not from the template, so the slotIndex a caller passes to
  // nasInsertSlot has no effect.
  e->slotIndex = static_cast<uint32_t>(index);
  e->apiHandle = t->apiHandle;
  e->state = t->state;
  e->queryType = t->queryType;
}
// The slot index stays as AddCtrlObj stored it, since an update never moves an entry.
void UpdCtrlObj(void* storage, const void* source, int) {
  auto* e = static_cast<CtrlObject*>(storage);
  const auto* t = static_cast<const CtrlObject*>(source);
  e->apiHandle = t->apiHandle;
  e->state = t->state;
  e->queryType = t->queryType;
}

// The mutex for the scope; taken() false when it could not be locked.
class TableLock {
 public:
  TableLock() : obj_(piNasglobalObjP) {
    // A missing global object counts as a mutex that was not taken. Callers must therefore test
    // taken() before they touch the table, and that one test also covers the null pointer.
    if (!obj_ || gFailMutex) return;
    taken_ = obj_->mutex().psMutexLock() == 0;
  }
  ~TableLock() {
    // Unlocks only what this object locked; after a failed lock there is nothing to release.
    if (taken_) obj_->mutex().psMutexUnlock();
  }
  bool taken() const { return taken_; }

 private:
  piNasGlobalObj* obj_;
  bool taken_ = false;
};

// A slot index the table can hold (its index is 16-bit signed).
bool validIndex(uint32_t handle) { return handle <= 32767; }

void vformat(char* out, size_t size, const char* fmt, va_list ap) { std::vsnprintf(out, size, fmt, ap); }

}  // namespace

void nasTestFailMutex(bool fail) { gFailMutex = fail; }

// The pointer is published only once the object exists and its mutex works, so a non-null
// piNasglobalObjP implies a usable table. When an object is already there the call returns 0 and
// keeps it with its slots.
int nasMakeGlobal() {
  if (piNasglobalObjP) return 0;
  auto* g = new (std::nothrow) piNasGlobalObj();
  if (!g) return PINAS_RC_NO_MEMORY;
  if (!g->ok()) {
    delete g;
    return PINAS_RC_NO_MEMORY;
  }
  piNasglobalObjP = g;
  return 0;
}

int nasInsertSlot(const CtrlObject& entry, uint32_t* handle) {
  TableLock lock;
  if (!lock.taken()) return PINAS_RC_DEADLOCK;
  // InsertItem picks the slot and calls AddCtrlObj to fill it. A negative index means that no slot
  // was made, and *handle is then left as it was.
  const int16_t index = piNasglobalObjP->AccessctrlObj()->InsertItem(&entry, sizeof(CtrlObject), AddCtrlObj);
  if (index < 0) return PINAS_RC_NO_MEMORY;
  *handle = static_cast<uint32_t>(index);
  return 0;
}

int nasUpdateSlot(uint32_t handle, uint32_t apiHandle, uint16_t state, uint32_t queryType) {
  TableLock lock;
  if (!lock.taken()) return PINAS_RC_DEADLOCK;
  // The range is checked before the cast to 16 bits. Without it a handle of 65537 would narrow to
  // 1 and change the entry of another session.
  if (!validIndex(handle)) return PINAS_RC_BAD_HANDLE;
  // The slotIndex in this template only completes the record; UpdCtrlObj does not read it.
  CtrlObject t = {static_cast<uint32_t>(handle), apiHandle, state, queryType};
  return piNasglobalObjP->AccessctrlObj()->UpdateItem(&t, static_cast<int16_t>(handle), UpdCtrlObj) == 0
             ? 0
             : PINAS_RC_BAD_HANDLE;
}

// Hands out a copy made under the mutex, so the caller never holds a pointer into the table after
// the lock is gone. The copy does not follow later updates: piNasEndQuery relies on that to know
// the query type it has just cleared.
int nasLookupSlot(uint32_t handle, CtrlObject* out) {
  TableLock lock;
  if (!lock.taken()) return PINAS_RC_DEADLOCK;
  if (!validIndex(handle)) return PINAS_RC_BAD_HANDLE;
  const auto* e = static_cast<const CtrlObject*>(piNasglobalObjP->AccessctrlObj()->GetItem(static_cast<int16_t>(handle)));
  if (!e) return PINAS_RC_BAD_HANDLE;
  *out = *e;
  return 0;
}

// Takes no lock itself, because nasCloseSlot already holds the mutex when it calls. An API handle
// of 0 returns 0 at once and leaves the entry in place, which keeps slot 0 in the table.
int cleanUp(uint32_t apiHandle, uint32_t slotIndex) {
  if (apiHandle == 0) return 0;
  zorTerminate(apiHandle);
  if (!validIndex(slotIndex)) return PINAS_RC_BAD_HANDLE;
  return piNasglobalObjP->AccessctrlObj()->DeleteItem(static_cast<int16_t>(slotIndex)) == 0 ? 0
                                                                                              : PINAS_RC_BAD_HANDLE;
}

int nasCloseSlot(uint32_t handle) {
  TableLock lock;
  if (!lock.taken()) return PINAS_RC_DEADLOCK;
  if (!validIndex(handle)) return PINAS_RC_BAD_HANDLE;
  const auto* e = static_cast<const CtrlObject*>(piNasglobalObjP->AccessctrlObj()->GetItem(static_cast<int16_t>(handle)));
  if (!e) return PINAS_RC_BAD_HANDLE;
  // The API handle is passed by value, so it outlives the entry that cleanUp deletes. The mutex
  // stays held through zorTerminate, and other table calls wait until the session has ended.
  return cleanUp(e->apiHandle, handle);
}

// Copies the four version numbers only; out->stVersion is left to the caller. Needs the global
// object to exist.
void GetapiLibVer(kvtApiVersionEx* out) {
  const kvtApiVersionEx& v = piNasglobalObjP->apiVer();
  out->version = v.version;
  out->release = v.release;
  out->level = v.level;
  out->subLevel = v.subLevel;
}

int CmppiNasLibVer(const piNasVersion_t& caller) {
  // Without a global object the same 7.1.1 stands in, so this literal and libVer_ have to change
  // together.
  const piNasVersion_t& own = piNasglobalObjP ? piNasglobalObjP->libVer() : piNasVersion_t{7, 1, 1};
  // Each version becomes one number: 7.1.1 gives 711. A caller at 7.2.0 gives 720 and is refused
  // with PINAS_RC_CALLER_NEWER, one at 7.1.0 gives 710 and passes, as does an equal version.
  const int mine = own.version * 100 + own.release * 10 + own.level;
  const int theirs = caller.version * 100 + caller.release * 10 + caller.level;
  return theirs > mine ? PINAS_RC_CALLER_NEWER : 0;
}

void nasTrace(uint32_t handle, const char* text) {
  // The text goes through a local buffer that cuts it to ZOR_MAX_LOG_MSG_LENGTH characters and
  // turns a null pointer into an empty text.
  char line[ZOR_MAX_LOG_MSG_LENGTH + 1];
  std::snprintf(line, sizeof line, "%s", text ? text : "");
  kvtTrace(handle, line);
}

void LogEvent(uint32_t apiHandle, uint32_t logType, const char* text) {
  char when[IMG_CURTIME_LEN] = "";
  getCurTime(when);
  char line[ZOR_MAX_LOG_MSG_LENGTH + 1];
  std::snprintf(line, sizeof line, "%s =>%s", when, text ? text : "");
  kvtLogExIn_t in;
  std::memset(&in, 0, sizeof in);
  kvtLogExOut_t out = {};
  in.severity = logSevInfo;
  // Eight bytes are the seven characters of the identifier and its terminator.
  std::memcpy(in.appMsgID, "NAS0001", 8);
  in.logType = logType;
  in.message = line;
  // A server log needs a session, so with API handle 0 such an event is dropped whole, the local
  // half of logBoth included. A local event goes through with handle 0.
  if ((logType == logServer || logType == logBoth) && apiHandle == 0) return;
  kvtLogEventEx(apiHandle, &in, &out);
}

// Uses handle 0 and the local log, so it works before any session exists and for handles that were
// refused. A message is cut to 1199 characters.
void nasFail(const char* fmt, ...) {
  char text[1200];
  va_list ap;
  va_start(ap, fmt);
  vformat(text, sizeof text, fmt, ap);
  va_end(ap);
  nasTrace(0, text);
  LogEvent(0, logLocal, text);
}

void nasTraceOnly(const char* fmt, ...) {
  char text[1200];
  va_list ap;
  va_start(ap, fmt);
  vformat(text, sizeof text, fmt, ap);
  va_end(ap);
  nasTrace(0, text);
}

const char* nasApiText(int code, char* buffer) {
  // The buffer needs room for ZOR_MAX_RC_MSG_LENGTH + 1 characters. It is emptied first so that an
  // untouched buffer can be told from a text: if it is still empty after the call, code 41 reads
  // "rc = 41".
  buffer[0] = '\0';
  kvtRCMsg(0, static_cast<int16_t>(code), buffer);
  buffer[ZOR_MAX_RC_MSG_LENGTH] = '\0';
  if (!buffer[0]) std::snprintf(buffer, ZOR_MAX_RC_MSG_LENGTH + 1, "rc = %d", code);
  return buffer;
}

int nasCheckSession(const NasCheckTexts& t, uint16_t version, uint32_t handle, CtrlObject* out) {
  // Version 0 passes; only versions above 1 are refused.
  if (version > 1) {
    nasFail(t.version, nasRCText(PINAS_RC_STRUCT_VERSION));
    return PINAS_RC_STRUCT_VERSION;
  }
  // No global object means no table, so every handle counts as unused. This test precedes the
  // lookup, which would otherwise report a deadlock for the missing object.
  if (!piNasglobalObjP) {
    nasFail(t.unused, nasRCText(PINAS_RC_BAD_HANDLE), static_cast<int>(handle));
    return PINAS_RC_BAD_HANDLE;
  }
  // Slot 0 is in use but belongs to the plug-in itself, so the lookup would find it; it has to be
  // refused here.
  if (handle == 0) {
    nasFail(t.zero, nasRCText(PINAS_RC_BAD_HANDLE), static_cast<int>(handle));
    return PINAS_RC_BAD_HANDLE;
  }
  int rc = nasLookupSlot(handle, out);
  // A failed lock says nothing about the handle. It is traced without a log entry and leaves as
  // PINAS_RC_INTERNAL, so callers never see 4156 from here.
  if (rc == PINAS_RC_DEADLOCK) {
    nasTraceOnly("nasLookup(): %s rc = %d", nasRCText(PINAS_RC_DEADLOCK), PINAS_RC_DEADLOCK);
    return PINAS_RC_INTERNAL;
  }
  if (rc != 0) {
    nasFail(t.unused, nasRCText(PINAS_RC_BAD_HANDLE), static_cast<int>(handle));
    return PINAS_RC_BAD_HANDLE;
  }
  return 0;
}

// Also false when the text does not fit dst with its terminator. It never cuts, and dst is left
// untouched on false: eight characters filling an 8-byte field are refused, seven pass if dst has
// at least eight bytes.
bool nasTextOf(const char* src, size_t size, char* dst, size_t dstSize) {
  const size_t n = strnlen(src, size);
  if (n == size || n >= dstSize) return false;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
  return true;
}

bool nasCopyBounded(char* dst, size_t dstSize, const char* src, size_t srcSize) {
  if (dstSize == 0) return true;
  const size_t n = strnlen(src, srcSize);
  const size_t take = n < dstSize - 1 ? n : dstSize - 1;
  std::memcpy(dst, src, take);
  dst[take] = '\0';
  // With dstSize 5 and "abcdefgh", take is 4, dst holds "abcd" and the result is true. An
  // unterminated source also gives true even when all its bytes fitted, because the text may have
  // been longer.
  return take < n || n == srcSize;
}

// The three buffers must have the full ZOR_MAX_* length plus one, since their sizes are assumed
// here and not passed. Cuts are not reported and the result is always 0.
int parseObjName(const kvtObjName* name, char* fs, char* hl, char* ll, uint8_t* objType) {
  nasCopyBounded(fs, ZOR_MAX_FSNAME_LENGTH + 1, name->fs, sizeof name->fs);
  nasCopyBounded(hl, ZOR_MAX_HL_LENGTH + 1, name->hl, sizeof name->hl);
  nasCopyBounded(ll, ZOR_MAX_LL_LENGTH + 1, name->ll, sizeof name->ll);
  *objType = name->objType;
  return 0;
}

// Puts a slash before the high-level and low-level names, so "NAS" becomes "/NAS" and a name that
// already has its slash would get a second. The file-space name is taken as it is.
void fillObjName(const char* fs, const char* hl, const char* ll, uint8_t objType, kvtObjName* out) {
  std::snprintf(out->fs, sizeof out->fs, "%s", fs);
  std::snprintf(out->hl, sizeof out->hl, "/%s", hl);
  std::snprintf(out->ll, sizeof out->ll, "/%s", ll);
  out->objType = objType;
}

// The result lies in the caller's own record, so threads do not share localtime's static one; null
// when the time cannot be converted.
struct tm* psNasLocalTime(const time_t* t, struct tm* out) { return localtime_r(t, out); }

// ---- Entry points: identity, initialisation, termination --------------------------------

extern "C" int piQueryApp(piQueryAppIn_t*, piQueryAppOut_t* out) {
  // Only the output record is used. The global object is made here if needed, but the API is not
  // set up; that is left to piNasInit.
  out->structVersion = 3;
  if (nasMakeGlobal() != 0) {
    nasFail("nasqapp(): %s", nasRCText(PINAS_RC_NO_MEMORY));
    return PINAS_RC_NO_MEMORY;
  }
  std::snprintf(out->pluginName, sizeof out->pluginName, "PINAS");
  std::snprintf(out->libraryName, sizeof out->libraryName, "libPiFiler.so");
  char stars[55];
  std::memset(stars, '*', 54);
  stars[54] = '\0';
  std::snprintf(out->banner, sizeof out->banner, "%s\nKorvault NAS Utility\n%s", stars, stars);
  const piNasVersion_t& v = piNasglobalObjP->libVer();
  out->version = v.version;
  out->release = v.release;
  out->level = v.level;
  out->funcMap = piNasglobalObjP->funcMap();
  out->type = PI_TYPE_NAS;
  out->specificInfo = nullptr;
  out->subLevel = 0;
  out->versionText[0] = '\0';
  return 0;
}

extern "C" uint16_t piNasInit(piNasInitIn_t* in, piNasInitOut_t* out) {
  // Like every entry, the output's version is set before anything can refuse the call.
  out->structVersion = 1;
  if (in->structVersion > 1) {
    nasTraceOnly("piNasInit(): %s", nasRCText(PINAS_RC_STRUCT_VERSION));
    return PINAS_RC_STRUCT_VERSION;
  }
  if (nasMakeGlobal() != 0) {
    nasTraceOnly("nasinit(): %s", nasRCText(PINAS_RC_NO_MEMORY));
    return PINAS_RC_NO_MEMORY;
  }
  if (Check_API_Level() != 0) {
    nasTraceOnly("piNasInit(): %s", nasRCText(PINAS_RC_API_LEVEL));
    return PINAS_RC_API_LEVEL;
  }
  // A repeated call stops here, so kvtSetUp runs no second time and no second plug-in slot is
  // taken.
  if (piNasglobalObjP->initialized()) return 0;
  // The flag is set only once the API is set up and slot 0 taken (below), so that a
  // failed set-up is tried again by the next call.
  const piNasVersion_t caller = {in->piVersion, in->piRelease, in->piLevel};
  if (CmppiNasLibVer(caller) != 0) {
    nasTraceOnly("nasinit(): %s", nasRCText(PINAS_RC_CALLER_NEWER));
    return PINAS_RC_CALLER_NEWER;
  }
  const piNasVersion_t& v = piNasglobalObjP->libVer();
  out->piVersion = v.version;
  out->piRelease = v.release;
  out->piLevel = v.level;

  kvtEnvSetUp env;
  std::memset(&env, 0, sizeof env);
  env.stVersion = kvtEnvSetUpVersion;
  // The caller's fixed fields may lack a terminator; the bounded copy always supplies one.
  nasCopyBounded(env.zoriDir, sizeof env.zoriDir, in->zorDir, sizeof in->zorDir);
  nasCopyBounded(env.zoriConfig, sizeof env.zoriConfig, in->zorConfig, sizeof in->zorConfig);
  nasCopyBounded(env.zoriLog, sizeof env.zoriLog, in->zorLog, sizeof in->zorLog);
  nasCopyBounded(env.logName, sizeof env.logName, in->errorLogName, sizeof in->errorLogName);
  env.argv = in->argv;
  env.caseSensitive = 1;
  env.setUpAgain = 1;
  int rc = kvtSetUp(bTrue, &env);
  if (rc != 0) {
    nasTraceOnly("nasinit(): zorSetUP failed.  rc = %d", rc);
    return static_cast<uint16_t>(rc);
  }
  uint32_t slot = 0;
  // This first entry occupies index 0, so session handles start above it and 0 can mean "no
  // handle" in nasCheckSession. Its API handle is 0 because it has no session.
  rc = nasInsertSlot(CtrlObject{0, 0, NAS_STATE_SETUP, NAS_NO_QUERY}, &slot);
  if (rc == PINAS_RC_DEADLOCK) {
    nasTraceOnly("nasinit(): %s rc = %d", nasRCText(PINAS_RC_DEADLOCK), PINAS_RC_DEADLOCK);
    return PINAS_RC_INTERNAL;
  }
  if (rc != 0) {
    nasTraceOnly("nasinit(): InsertItem() failed.  %s rc = %d", nasRCText(PINAS_RC_NO_MEMORY), PINAS_RC_NO_MEMORY);
    return PINAS_RC_NO_MEMORY;
  }
  piNasglobalObjP->Updinitialize(true);
  return 0;
}

extern "C" void piTerminate() {
  piNasGlobalObj* g = piNasglobalObjP;
  if (!g) return;
  DFcgArray* t = g->AccessctrlObj();
  // Every slot in use, wherever it lies: freed slots are taken again, so the count of
  // insertions says nothing about the highest one; every slot ever used lies below Limit().
  for (int i = 1; i < t->Limit(); ++i) {
    const auto* e = static_cast<const CtrlObject*>(t->GetItem(i));
    if (e) cleanUp(e->apiHandle, static_cast<uint32_t>(i));
  }
  // The sessions are ended before the API is cleaned up, and the global pointer is cleared only
  // after the loop because cleanUp reaches the table through it. A later nasMakeGlobal starts with
  // a fresh, uninitialised object.
  zorCleanUp(bTrue);
  piNasglobalObjP = nullptr;
  delete g;
}
