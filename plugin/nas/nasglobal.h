// The NAS plug-in's one global object, its handle table and what every entry point
// shares: record checks, messages to the API trace and the event log, object names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "api/zorapi.h"
#include "common/ut/pinas.h"
#include "plugin/image/common/num64.h"
#include "plugin/nas/nasrc.h"

// The plug-in library's own version.
struct piNasVersion_t {
  uint16_t version;
  uint16_t release;
  uint16_t level;
};

// One entry of the handle table; a NAS handle is the slot index of its entry.
struct CtrlObject {
  uint32_t slotIndex;
  uint32_t apiHandle;  // 0 for slot 0
  uint16_t state;      // NAS_STATE_*
  uint32_t queryType;  // NAS_NO_QUERY outside a query
};

enum : uint16_t {
  NAS_STATE_SETUP = 2,  // slot 0, or an administrative sign-on begun
  NAS_STATE_OPEN = 3,
  NAS_STATE_QUERY_BEGUN = 6,
  NAS_STATE_QUERY_READ = 7,
  NAS_STATE_QUERY_ENDED = 8,
};
enum : uint32_t { NAS_NO_QUERY = 16 };

class piNasGlobalObj;
extern piNasGlobalObj* piNasglobalObjP;

// Creates the global object when there is none: 0, or 4169.
int nasMakeGlobal();

// The table, under the global object's mutex.  Each returns 0, 4156 when the mutex could
// not be taken, 4169 when the table is full or memory ran out (insert), 4106 when the
// slot is not in use (update, lookup, free).
int nasInsertSlot(const CtrlObject& entry, uint32_t* handle);
int nasUpdateSlot(uint32_t handle, uint32_t apiHandle, uint16_t state, uint32_t queryType);
int nasLookupSlot(uint32_t handle, CtrlObject* out);
// zorTerminate on the API handle (when not 0) and frees the slot: 0, or 4106.
int cleanUp(uint32_t apiHandle, uint32_t slotIndex);
// Runs cleanUp under the mutex: cleanUp's result, or 4156.
int nasCloseSlot(uint32_t handle);

// The API library's version as the global object read it.
void GetapiLibVer(kvtApiVersionEx* out);
// The caller's version against the plug-in's 7.1.1: 0, or 4104 when the caller's is higher.
int CmppiNasLibVer(const piNasVersion_t& caller);

// The API trace (handle 0) and the event log ("NAS0001", log type 1).
void nasTrace(uint32_t handle, const char* text);
void LogEvent(uint32_t apiHandle, uint32_t logType, const char* text);
// A formatted failure message: traced and logged, or traced only.
void nasFail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void nasTraceOnly(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The API's text of an API code (a text of its own when the API gives none).
const char* nasApiText(int code, char* buffer);

// The checks of a session entry point, in this order: the input version (above 1: the
// first message with the text of 4105, 4105), handle 0 (the second message, 4106), a slot
// not in use (the third message, 4106); each message takes the text and, for the last
// two, the handle.  0 with the slot's entry in *out.
struct NasCheckTexts {
  const char* version;  // "...: %s"
  const char* zero;     // "...: %s  nasHandle = %d."
  const char* unused;   // "...: %s  index = %d."
};
int nasCheckSession(const NasCheckTexts& t, uint16_t version, uint32_t handle, CtrlObject* out);

// Bounded copy of a fixed text field: false when src holds no terminator within size.
bool nasTextOf(const char* src, size_t size, char* dst, size_t dstSize);
// Copies src (terminated within srcSize or not) into dst of dstSize, always terminated;
// true when it had to cut.
bool nasCopyBounded(char* dst, size_t dstSize, const char* src, size_t srcSize);

// Object names.
int parseObjName(const kvtObjName* name, char* fs, char* hl, char* ll, uint8_t* objType);
void fillObjName(const char* fs, const char* hl, const char* ll, uint8_t objType, kvtObjName* out);
struct tm* psNasLocalTime(const time_t* t, struct tm* out);

// Test seam: the table's mutex fails to be taken while set.
void nasTestFailMutex(bool fail);
