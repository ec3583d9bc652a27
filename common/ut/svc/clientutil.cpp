// The service interface handed to plug-ins and the client's implementation of it.
#include "common/ut/svc/clientutil.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/string/DStringUtils.h"
#include "common/string/psStrUtils.h"
#include "common/thrd/tsd.h"
#include "common/unx/psproc.h"
#include "common/ut/base/rc.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

// Gives plug-ins one object through which they reach the client's string, memory, message, mutex
// and plug-in-table functions. Most operations forward straight to a client function; the work
// done here is the narrowing of results, the upper and lower casing of wide texts, the conversion
// of wide trace text and the search for a plug-in to create. The object also carries copies of the
// client's trace switches and test flags, which stay zero until suSetTraceArray is called. The
// constructor does not set ClientUtilP: whoever creates the object stores it there, and the
// destructor clears it.
ClientUtil* ClientUtilP = nullptr;

namespace {

// The copy belongs to the caller, who releases it with zorFree. Null has three causes that the
// caller cannot tell apart: a null source, an empty source when keepEmpty is false, or a failed
// allocation.
char* dupOrNull(const char* s, bool keepEmpty) {
  if (!s || (!keepEmpty && !*s)) return nullptr;
  size_t n = std::strlen(s) + 1;
  char* p = static_cast<char*>(zorMalloc(n, trSrcFile, __LINE__));
  if (p) std::memcpy(p, s, n);
  return p;
}

// First plug-in of a type, created with the init records its type needs.
Plugin_t* createFirst(ClientUtil* self, uint8_t type, uint16_t handle, int* rc) {
  // Both records start zeroed, and for a type other than PI_TYPE_SNAPSHOT they are passed on that
  // way. A snapshot plug-in also gets version numbers and a pointer to this object, through which
  // it can call back, so the object has to outlive the plug-ins made from it.
  piInitIn_t in{};
  piInitOut_t out{};
  if (type == PI_TYPE_SNAPSHOT) {
    in.structVersion = 1;
    in.util = self;
    out.structVersion = 1;
  }
  return new_PiObj(getPiGlobalTableHandle(), handle, &in, &out, rc);
}

}  // namespace

ClientUtil::ClientUtil() {
  // The flags must be zero before anything calls freeTexts, which would otherwise hand
  // uninitialised text pointers to zorFree.
  std::memset(trace, 0, sizeof trace);
  std::memset(testFlag, 0, sizeof testFlag);
  // A failed allocation leaves env null and the constructor does not report it, so code that fills
  // or reads the environment has to test the pointer first.
  env = static_cast<suEnvironment*>(zorCalloc(1, sizeof(suEnvironment), trSrcFile, __LINE__));
}

ClientUtil::~ClientUtil() {
  freeTexts();
  if (env) zorFree(env, trSrcFile, __LINE__);
  // Cleared only when it points to this very object, so destroying a second ClientUtil does not
  // take the service interface away from the rest of the process.
  if (ClientUtilP == this) ClientUtilP = nullptr;
}

// Runs from the destructor and at each refill by suSetTraceArray. Setting the pointer to null
// after the release is what keeps a second run from freeing the same text again.
void ClientUtil::freeTexts() {
  for (auto& f : testFlag) {
    if (f.text) zorFree(f.text, trSrcFile, __LINE__);
    f.text = nullptr;
  }
}

// The su prefix keeps the member names apart from the client functions, so the plain StrCpy inside
// resolves to the client's overload set and the argument types pick the match. The same pattern
// carries the string forwarders below.
wchar_t* ClientUtil::suStrCpy(wchar_t* d, const wchar_t* s) { return StrCpy(d, s); }
wchar_t* ClientUtil::suStrCpy(wchar_t* d, const char* s) { return StrCpy(d, s); }
char* ClientUtil::suStrCpy(char* d, const wchar_t* s) { return StrCpy(d, s); }
char* ClientUtil::suStrCpy(char* d, const char* s) { return StrCpy(d, s); }
wchar_t* ClientUtil::suStrnCpy(wchar_t* d, const wchar_t* s, unsigned long n) { return StrnCpy(d, s, n); }
wchar_t* ClientUtil::suStrnCpy(wchar_t* d, const char* s, unsigned long n) { return StrnCpy(d, s, n); }
char* ClientUtil::suStrnCpy(char* d, const wchar_t* s, unsigned long n) { return StrnCpy(d, s, n); }
char* ClientUtil::suStrnCpy(char* d, const char* s, unsigned long n) { return StrnCpy(d, s, n); }
wchar_t* ClientUtil::suStrCat(wchar_t* d, const wchar_t* s) { return StrCat(d, s); }
wchar_t* ClientUtil::suStrCat(wchar_t* d, const char* s) { return StrCat(d, s); }
char* ClientUtil::suStrCat(char* d, const wchar_t* s) { return StrCat(d, s); }
char* ClientUtil::suStrCat(char* d, const char* s) { return StrCat(d, s); }
// The character arrives as int in both versions, as in the C library; the wide one casts it to
// wchar_t to match its text.
wchar_t* ClientUtil::suStrChr(wchar_t* s, int c) { return StrChr(s, static_cast<wchar_t>(c)); }
char* ClientUtil::suStrChr(char* s, int c) { return StrChr(s, c); }
wchar_t* ClientUtil::suStrrChr(wchar_t* s, int c) { return StrrChr(s, static_cast<wchar_t>(c)); }
char* ClientUtil::suStrrChr(char* s, int c) { return StrrChr(s, c); }
int ClientUtil::suStrCmp(const wchar_t* a, const wchar_t* b) { return StrCmp(a, b); }
int ClientUtil::suStrCmp(const wchar_t* a, const char* b) { return StrCmp(a, b); }
int ClientUtil::suStrCmp(const char* a, const wchar_t* b) { return StrCmp(a, b); }
int ClientUtil::suStrCmp(const char* a, const char* b) { return StrCmp(a, b); }
int ClientUtil::suStriCmp(const wchar_t* a, const wchar_t* b) { return StriCmp(a, b); }
int ClientUtil::suStriCmp(const wchar_t* a, const char* b) { return StriCmp(a, b); }
int ClientUtil::suStriCmp(const char* a, const wchar_t* b) { return StriCmp(a, b); }
int ClientUtil::suStriCmp(const char* a, const char* b) { return StriCmp(a, b); }
// A negative count converts to a huge one, as the client function takes it: the whole texts.
int ClientUtil::suStrnCmp(const wchar_t* a, const wchar_t* b, int n) { return StrnCmp(a, b, static_cast<size_t>(n)); }
int ClientUtil::suStrnCmp(const wchar_t* a, const char* b, int n) { return StrnCmp(a, b, static_cast<size_t>(n)); }
int ClientUtil::suStrnCmp(const char* a, const char* b, int n) { return StrnCmp(a, b, static_cast<size_t>(n)); }
wchar_t* ClientUtil::suStrStr(wchar_t* hay, const wchar_t* needle) { return StrStr(hay, needle); }
char* ClientUtil::suStrStr(char* hay, const char* needle) { return StrStr(hay, needle); }
// The type of the tag, not that of the source, decides the type of the copy: a narrow tag with a
// wide source gives a char* result.
char* ClientUtil::suStrDup(const char* tag, const char* s) { return StrDup(tag, s); }
char* ClientUtil::suStrDup(const char* tag, const wchar_t* s) { return StrDup(tag, s); }
wchar_t* ClientUtil::suStrDup(const wchar_t* tag, const char* s) { return StrDup(tag, s); }
wchar_t* ClientUtil::suStrDup(const wchar_t* tag, const wchar_t* s) { return StrDup(tag, s); }
// The length is cut to unsigned int, while suStrLenInByte keeps the full unsigned long.
unsigned int ClientUtil::suStrLen(const wchar_t* s) { return static_cast<unsigned>(StrLen(s)); }
unsigned int ClientUtil::suStrLen(const char* s) { return static_cast<unsigned>(StrLen(s)); }
unsigned long ClientUtil::suStrLenInByte(const wchar_t* s) { return StrLenInByte(s); }
unsigned long ClientUtil::suStrLenInByte(const char* s) { return StrLenInByte(s); }

// Changes the caller's text in place, one wide character for one, so the length never changes. A
// null text is returned as null. The result depends on the current locale, through towupper.
wchar_t* ClientUtil::suStrUpper(wchar_t* s) {
  for (wchar_t* p = s; p && *p; ++p) *p = static_cast<wchar_t>(std::towupper(*p));
  return s;
}
wchar_t* ClientUtil::suStrnUpper(wchar_t* s, int n) {
  // The count falls with each character and the loop also stops at the terminator, so n may exceed
  // the length. With "abc" and n = 2 the text becomes "ABc"; zero or a negative n changes nothing.
  for (wchar_t* p = s; p && *p && n > 0; ++p, --n) *p = static_cast<wchar_t>(std::towupper(*p));
  return s;
}
wchar_t* ClientUtil::suStrLower(wchar_t* s) {
  for (wchar_t* p = s; p && *p; ++p) *p = static_cast<wchar_t>(std::towlower(*p));
  return s;
}
char* ClientUtil::suStrUpper(char* s) { return psStrUpper(s); }
// Folded in place over the whole text: a wide copy cut at 2,303 characters and written
// back would lose the end of a longer text, and a capital longer in bytes than its
// small letter would run past the caller's buffer.
char* ClientUtil::suStrnUpper(char* s, int n) { return StrnUpper(s, static_cast<size_t>(n < 0 ? 0 : n)); }
char* ClientUtil::suStrLower(char* s) { return psStrLower(s); }

// The result is narrowed to int. A number that can pass 2147483647 belongs in suStrToLL, which
// returns a long.
int ClientUtil::suStrToL(const wchar_t* s, wchar_t** end, int base) {
  return static_cast<int>(StrToL(s, end, base));
}
int ClientUtil::suStrToL(const char* s, char** end, int base) {
  return static_cast<int>(StrToL(s, end, base));
}
// Narrowed to unsigned int in the same way; suStrToUll is the one for values above 4294967295.
unsigned int ClientUtil::suStrToUl(const wchar_t* s, wchar_t** end, int base) {
  return static_cast<unsigned>(StrToUl(s, end, base));
}
unsigned int ClientUtil::suStrToUl(const char* s, char** end, int base) {
  return static_cast<unsigned>(StrToUl(s, end, base));
}
long ClientUtil::suStrToLL(const wchar_t* s, wchar_t** end, int base) { return StrToLL(s, end, base); }
long ClientUtil::suStrToLL(const char* s, char** end, int base) { return StrToLL(s, end, base); }
unsigned long ClientUtil::suStrToUll(const wchar_t* s, wchar_t** end, int base) {
  return StrToUll(s, end, base);
}
unsigned long ClientUtil::suStrToUll(const char* s, char** end, int base) { return StrToUll(s, end, base); }
double ClientUtil::suStrToD(const wchar_t* s, wchar_t** end) { return StrToD(s, end); }
double ClientUtil::suStrToD(const char* s, char** end) { return StrToD(s, end); }
wchar_t* ClientUtil::suStrTok(wchar_t* s, const wchar_t* delims) { return StrTok(s, delims); }
char* ClientUtil::suStrTok(char* s, const char* delims) { return StrTok(s, delims); }

// The file and line given to the allocator are those of this forwarder, not of the plug-in that
// asked for the memory.
void* ClientUtil::suMemAlloc(int size) { return zorMalloc(static_cast<size_t>(size), trSrcFile, __LINE__); }
// Null is accepted and ignored. The release goes to zorFree, so pass only memory that came from
// the client's allocator, such as that of suMemAlloc or suMemCalloc.
void ClientUtil::suMemFree(void* p) {
  if (p) zorFree(p, trSrcFile, __LINE__);
}
void* ClientUtil::suMemCalloc(int count, int size) {
  return zorCalloc(static_cast<size_t>(count), static_cast<size_t>(size), trSrcFile, __LINE__);
}

// Takes a snapshot of the client's settings: a switch or flag changed later reaches the plug-ins
// only after another call. The index numbers are the contract with the plug-ins, so an entry must
// keep its slot; slots not assigned here, such as trace[10] or testFlag[6], read as off.
int ClientUtil::suSetTraceArray() {
  std::memset(trace, 0, sizeof trace);
  trace[1] = TR_DISKMAP;
  trace[2] = TR_DISKMAP_DETAIL;
  trace[3] = TR_HCI;
  trace[4] = TR_HCI_DETAIL;
  trace[5] = TR_SNAPDIFFDUMPNAME;
  trace[6] = TR_SNAPSHOT;
  trace[7] = TR_SNAPSHOT_DETAIL;
  trace[8] = TR_SNAPSHOT_DRIVER;
  trace[9] = TR_SNAPSHOT_DRIVER_DETAIL;
  trace[12] = TR_VRN;
  trace[14] = TR_ORX;
  trace[16] = TR_VSS;
  for (auto& f : testFlag) f.on = 0;
  // The old copies go before new ones are made, or a repeated call would leak them. A text pointer
  // that a plug-in kept from an earlier call is therefore no longer valid.
  freeTexts();
  // One row per flag: its slot in testFlag, its source, and whether the number is copied as well.
  // Rows with false, slots 17 and 18, pass on only the on/off state and leave value untouched.
  struct Copy {
    int index;
    const TestFlag* flag;
    bool withValue;
  } copies[] = {{1, &TEST_SNAP_KSPA_DEBUG, true},        {2, &TEST_SNAP_KSPA_TEST1, true},
                {3, &TEST_SNAP_KSPA_TEST2, true},        {4, &TEST_SNAP_KSPA_TEST3, true},
                {5, &TEST_SNAP_KSPA_CACHESIZE, true},    {7, &TEST_SNAP_USER_INTERACT, true},
                {9, &TEST_SNAP_VSS_QUERY, true},         {10, &TEST_NAS_OFS, true},
                {11, &TEST_SKIPVFILER, true},            {12, &TEST_FILTER_BUSY_SNAPSHOTS, true},
                {13, &TEST_FILTER_SNAPSHOTS_WITH_DEPS, true}, {14, &TEST_MATCHDIFFSNAPSHOTNAME, true},
                {15, &TEST_MATCHBASESNAPSHOTNAME, true}, {16, &TEST_USEEXISTINGBASESNAPSHOT, true},
                {17, &TEST_SNAPDIFF_USEHTTPS, false},    {18, &TEST_CHECK_SNAPDIFFAPI, false},
                {19, &TEST_VMTASK_MAX_WAIT_TIME, true},  {20, &TEST_VMBACKUP_MAX_VMDK_SIZE, true},
                {21, &TEST_SNAPDIFF_HEARTBEAT, true},    {22, &TEST_SNAPDIFF_BATCHSIZE, true}};
  for (const auto& c : copies) {
    testFlag[c.index].on = c.flag->on;
    if (c.withValue) testFlag[c.index].value = c.flag->value;
  }
  // Slot 13 keeps an empty text as an empty string, so a plug-in can tell it from a missing one.
  // In slots 14, 15 and 22 an empty text becomes null.
  testFlag[13].text = dupOrNull(TEST_FILTER_SNAPSHOTS_WITH_DEPS.text, true);
  testFlag[14].text = dupOrNull(TEST_MATCHDIFFSNAPSHOTNAME.text, false);
  testFlag[15].text = dupOrNull(TEST_MATCHBASESNAPSHOTNAME.text, false);
  testFlag[22].text = dupOrNull(TEST_SNAPDIFF_BATCHSIZE.text, false);
  return 0;
}

// Writes to stderr directly, unlike suTrPrintf, which goes through trVPrintf. The wide text is
// converted with the current locale and cut at 4095 bytes.
int ClientUtil::suTrPuts(const char* file, int line, const wchar_t* text) {
  char narrow[4096];
  narrow[0] = '\0';
  if (text) {
    size_t n = std::wcstombs(narrow, text, sizeof narrow - 1);
    // wcstombs returns -1 for a character the locale cannot represent, and the text is then
    // printed as empty. It also adds no terminator when it fills all 4095 bytes, so the zero is
    // written here in either case.
    narrow[n == static_cast<size_t>(-1) ? 0 : n] = '\0';
  }
  return std::fprintf(stderr, "%s:%d: %s\n", file, line, narrow);
}

int ClientUtil::suTrPuts(const char* file, int line, const char* text) {
  return std::fprintf(stderr, "%s:%d: %s\n", file, line, text ? text : "");
}

int ClientUtil::suTrPrintf(const char* file, int line, const wchar_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  // The variable arguments can only be passed on as a va_list, hence the v-form of the trace
  // function. The type of format selects its narrow or wide version.
  int n = trVPrintf(file, static_cast<unsigned>(line), format, ap);
  va_end(ap);
  return n;
}

int ClientUtil::suTrPrintf(const char* file, int line, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = trVPrintf(file, static_cast<unsigned>(line), format, ap);
  va_end(ap);
  return n;
}

int ClientUtil::suLogMsg(const char* text) { return LogMsg(text); }

int ClientUtil::suLogMsg(const wchar_t* text) { return LogMsg(text); }

int ClientUtil::suNlsprintf(char** out, unsigned msgNum, ...) {
  va_list ap;
  va_start(ap, msgNum);
  char* text = nullptr;
  int n = nlLogvsprintf(&text, msgNum, ap);
  va_end(ap);
  // The message is built in memory that nlLogvsprintf provides, copied into the buffer *out
  // already points to, and released here. The copy has no length limit, so that buffer must have
  // room for the whole message and its terminator. Without a buffer or a text nothing is copied,
  // but n is still returned.
  if (out && *out && text) std::strcpy(*out, text);
  if (text) zorFree(text, trSrcFile, __LINE__);
  return n;
}

int ClientUtil::suNlsprintf(wchar_t** out, unsigned msgNum, ...) {
  va_list ap;
  va_start(ap, msgNum);
  wchar_t* text = nullptr;
  int n = nlLogvsprintf(&text, msgNum, ap);
  va_end(ap);
  // The buffer is measured in wide characters here, not in bytes.
  if (out && *out && text) std::wcscpy(*out, text);
  if (text) zorFree(text, trSrcFile, __LINE__);
  return n;
}

int ClientUtil::suNlprintf(unsigned msgNum, ...) {
  va_list ap;
  va_start(ap, msgNum);
  int rc = nlvfprintf(msgNum, ap);
  va_end(ap);
  return rc;
}

int ClientUtil::suNlfprintf(FILE* stream, unsigned msgNum, ...) {
  va_list ap;
  va_start(ap, msgNum);
  // A null stream would crash the write: it goes to standard output.
  int rc = nlvfprintf(stream ? stream : stdout, msgNum, ap);
  va_end(ap);
  return rc;
}

int ClientUtil::suCmdExecute(const char* command, int flag) { return psCmdExecute(command, flag, nullptr, 0); }
int ClientUtil::suMutexInit(zorMutex_t* m, const zorMutexAttr_t* a) { return psMutexInit(m, a, nullptr); }
int ClientUtil::suMutexDestroy(zorMutex_t* m) { return psMutexDestroy(m); }
int ClientUtil::suMutexLock(zorMutex_t* m) { return psMutexLock(m, 1); }
int ClientUtil::suMutexUnlock(zorMutex_t* m) { return psMutexUnlock(m); }

Plugin_t* ClientUtil::suCreatePluginObj(uint8_t type, int* rc) {
  uint16_t handles[256];
  // When rc is null or no plug-in of the type is registered, the result is null and *rc is left as
  // it was, so set it before the call. Otherwise the first handle listed is used.
  if (!rc || piGetPluginEntries(getPiGlobalTableHandle(), 0, type, handles) == 0) return nullptr;
  return createFirst(this, type, handles[0], rc);
}

void ClientUtil::suDestroyPluginObj(Plugin_t* obj) { destroy_PiObj(obj); }

// The key is unsigned in this interface and int in the thread-data function, hence the cast.
void* ClientUtil::suTSD_getspecific(unsigned key) { return pkTSD_getspecific(static_cast<int>(key)); }
int ClientUtil::suIsPluginAvailable(uint8_t) { return 0; }
void* ClientUtil::suNewHdwPluginObj(void*, int) { return nullptr; }
void ClientUtil::suDeleteHdwPluginObj(void*) {}
int ClientUtil::suOpenHdwPluginObj(void*) { return 0; }
int ClientUtil::suCloseHdwPluginObj(void*) { return 0; }
int ClientUtil::suGetHdwObjStatus(void*) { return 0; }
int ClientUtil::suPerformActionHdwObj(void*) { return 0; }

// Chooses by provider, where suCreatePluginObj takes the first entry of a type. With no snapshot
// plug-in registered at all, the result is null and *rc keeps its old value.
Plugin_t* ClientUtil::suCreateSnapshotPluginObj(int* rc, uint8_t provider) {
  piTable* t = getPiGlobalTableHandle();
  if (!rc || piGetPluginEntries(t, 0, PI_TYPE_SNAPSHOT, nullptr) == 0) return nullptr;
  for (piTableEntry* e = t->first; e; e = e->next) {
    // An entry without its type-specific record has no provider to compare, so it is passed over.
    if (e->info.type != PI_TYPE_SNAPSHOT || !e->info.specific) continue;
    piSnapSpecific_t s;
    // Copied into a local record instead of being read through a cast, so the alignment of the
    // stored data does not matter. The stored record must be at least as long as piSnapSpecific_t.
    std::memcpy(&s, e->info.specific, sizeof s);
    // The version is tested first because provider is only known to have its place in a version 1
    // record. The first match wins.
    if (s.structVersion == 1 && s.provider == provider) return createFirst(this, PI_TYPE_SNAPSHOT, e->handle, rc);
  }
  *rc = PI_RC_NO_SNAP_PROVIDER;
  return nullptr;
}
