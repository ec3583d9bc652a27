// The service interface handed to plug-ins (SharedUtil) and the client's
// implementation of it (ClientUtil): each operation forwards to the client
// function of the same name.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>

#include "common/unx/sys/psthreadsync.h"

// Separates what a plug-in may call from how the client provides it: SharedUtil is an abstract
// class plus two public arrays, and ClientUtil implements it and owns the memory behind it. A
// plug-in calls the virtual functions and reads trace and testFlag directly, without a call.
// Because of that, the order of the virtual functions and the size and place of the arrays are
// part of the binary contract on common C++ platforms: inserting, moving or removing one means
// that a plug-in built with the older header must be rebuilt.
struct Plugin_t;

// One test flag as a plug-in sees it. A zeroed record means the flag is off, has the value 0 and
// has no text.
struct suTestFlag {
  uint8_t on;
  int32_t value;
  // May be null even when on is set, so test it before use. ClientUtil allocates and releases it;
  // a plug-in only reads it, and must copy it to keep it beyond the next suSetTraceArray.
  char* text;
};

// Holds no resources of its own: the implementing class manages the texts that testFlag points to.
// The mixed wide and narrow overloads let a plug-in use either kind of text without converting
// first.
class SharedUtil {
 public:
  // Virtual so that deleting an object through a SharedUtil pointer also runs the destructor of
  // the implementing class, which releases its memory.
  virtual ~SharedUtil() = default;

  virtual wchar_t* suStrCpy(wchar_t* d, const wchar_t* s) = 0;
  virtual wchar_t* suStrCpy(wchar_t* d, const char* s) = 0;
  virtual char* suStrCpy(char* d, const wchar_t* s) = 0;
  virtual char* suStrCpy(char* d, const char* s) = 0;
  virtual wchar_t* suStrnCpy(wchar_t* d, const wchar_t* s, unsigned long n) = 0;
  virtual wchar_t* suStrnCpy(wchar_t* d, const char* s, unsigned long n) = 0;
  virtual char* suStrnCpy(char* d, const wchar_t* s, unsigned long n) = 0;
  virtual char* suStrnCpy(char* d, const char* s, unsigned long n) = 0;
  virtual wchar_t* suStrCat(wchar_t* d, const wchar_t* s) = 0;
  virtual wchar_t* suStrCat(wchar_t* d, const char* s) = 0;
  virtual char* suStrCat(char* d, const wchar_t* s) = 0;
  virtual char* suStrCat(char* d, const char* s) = 0;
  // The text is not const because the result points into it and may be written through.
  virtual wchar_t* suStrChr(wchar_t* s, int c) = 0;
  virtual char* suStrChr(char* s, int c) = 0;
  virtual wchar_t* suStrrChr(wchar_t* s, int c) = 0;
  virtual char* suStrrChr(char* s, int c) = 0;
  virtual int suStrCmp(const wchar_t* a, const wchar_t* b) = 0;
  virtual int suStrCmp(const wchar_t* a, const char* b) = 0;
  virtual int suStrCmp(const char* a, const wchar_t* b) = 0;
  virtual int suStrCmp(const char* a, const char* b) = 0;
  virtual int suStriCmp(const wchar_t* a, const wchar_t* b) = 0;
  virtual int suStriCmp(const wchar_t* a, const char* b) = 0;
  virtual int suStriCmp(const char* a, const wchar_t* b) = 0;
  virtual int suStriCmp(const char* a, const char* b) = 0;
  // The count is an int here, while suStrnCpy takes an unsigned long. There is also no version
  // with a narrow first and a wide second text, although suStrCmp has one.
  virtual int suStrnCmp(const wchar_t* a, const wchar_t* b, int n) = 0;
  virtual int suStrnCmp(const wchar_t* a, const char* b, int n) = 0;
  virtual int suStrnCmp(const char* a, const char* b, int n) = 0;
  virtual wchar_t* suStrStr(wchar_t* hay, const wchar_t* needle) = 0;
  virtual char* suStrStr(char* hay, const char* needle) = 0;
  // The tag comes first and the text to copy second. With two narrow arguments the compiler cannot
  // notice a swap.
  virtual char* suStrDup(const char* tag, const char* s) = 0;
  virtual char* suStrDup(const char* tag, const wchar_t* s) = 0;
  virtual wchar_t* suStrDup(const wchar_t* tag, const char* s) = 0;
  virtual wchar_t* suStrDup(const wchar_t* tag, const wchar_t* s) = 0;
  virtual unsigned int suStrLen(const wchar_t* s) = 0;
  virtual unsigned int suStrLen(const char* s) = 0;
  // Differs from suStrLen for wide text, where one character takes several bytes: with a 4-byte
  // wchar_t, three characters take 12 bytes before any terminator.
  virtual unsigned long suStrLenInByte(const wchar_t* s) = 0;
  virtual unsigned long suStrLenInByte(const char* s) = 0;
  // The case functions change the caller's buffer and return the same pointer, so a string literal
  // must not be passed.
  virtual wchar_t* suStrUpper(wchar_t* s) = 0;
  virtual wchar_t* suStrnUpper(wchar_t* s, int n) = 0;
  virtual wchar_t* suStrLower(wchar_t* s) = 0;
  virtual char* suStrUpper(char* s) = 0;
  virtual char* suStrnUpper(char* s, int n) = 0;
  virtual char* suStrLower(char* s) = 0;
  virtual int suStrToL(const wchar_t* s, wchar_t** end, int base) = 0;
  virtual int suStrToL(const char* s, char** end, int base) = 0;
  virtual unsigned int suStrToUl(const wchar_t* s, wchar_t** end, int base) = 0;
  virtual unsigned int suStrToUl(const char* s, char** end, int base) = 0;
  virtual long suStrToLL(const wchar_t* s, wchar_t** end, int base) = 0;
  virtual long suStrToLL(const char* s, char** end, int base) = 0;
  virtual unsigned long suStrToUll(const wchar_t* s, wchar_t** end, int base) = 0;
  virtual unsigned long suStrToUll(const char* s, char** end, int base) = 0;
  virtual double suStrToD(const wchar_t* s, wchar_t** end) = 0;
  virtual double suStrToD(const char* s, char** end) = 0;
  // Takes a text that is not const, so pass a copy when the original is still needed.
  virtual wchar_t* suStrTok(wchar_t* s, const wchar_t* delims) = 0;
  virtual char* suStrTok(char* s, const char* delims) = 0;
  // Sizes and counts are int in this interface, so the caller must keep them from being negative.
  virtual void* suMemAlloc(int size) = 0;
  virtual void suMemFree(void* p) = 0;
  virtual void* suMemCalloc(int count, int size) = 0;
  // Has to run before trace and testFlag say anything: a new ClientUtil has them all zero.
  // ClientUtil returns 0 in all cases.
  virtual int suSetTraceArray() = 0;
  virtual int suTrPuts(const char* file, int line, const wchar_t* text) = 0;
  virtual int suTrPuts(const char* file, int line, const char* text) = 0;
  // The compiler does not check the arguments against format here, so a wrong conversion goes
  // unnoticed until it runs.
  virtual int suTrPrintf(const char* file, int line, const wchar_t* format, ...) = 0;
  virtual int suTrPrintf(const char* file, int line, const char* format, ...) = 0;
  virtual int suLogMsg(const char* text) = 0;
  virtual int suLogMsg(const wchar_t* text) = 0;
  // The double pointer does not mean that a new text is returned: *out must already point to the
  // caller's buffer. The arguments after msgNum must agree in type and order with what that
  // message expects.
  virtual int suNlsprintf(char** out, unsigned msgNum, ...) = 0;
  virtual int suNlsprintf(wchar_t** out, unsigned msgNum, ...) = 0;
  virtual int suNlprintf(unsigned msgNum, ...) = 0;
  // ClientUtil sends the message to standard output when stream is null.
  virtual int suNlfprintf(FILE* stream, unsigned msgNum, ...) = 0;
  virtual int suCmdExecute(const char* command, int flag) = 0;
  virtual int suMutexInit(zorMutex_t* m, const zorMutexAttr_t* attributes) = 0;
  virtual int suMutexDestroy(zorMutex_t* m) = 0;
  virtual int suMutexLock(zorMutex_t* m) = 0;
  virtual int suMutexUnlock(zorMutex_t* m) = 0;
  // rc must not be null, or ClientUtil creates nothing. Release the object with
  // suDestroyPluginObj.
  virtual Plugin_t* suCreatePluginObj(uint8_t type, int* rc) = 0;
  virtual void suDestroyPluginObj(Plugin_t* obj) = 0;

  // Indexed by fixed numbers that suSetTraceArray assigns; an unassigned slot stays 0.
  uint8_t trace[50];       // trace switches for the plug-ins
  // Numbered separately from trace: the same index in the two arrays has nothing in common.
  suTestFlag testFlag[50];  // test flags for the plug-ins
};

// Environment record of ClientUtil, filled by the common start-up.
struct suEnvironment {
  // Since the whole record is allocated zeroed, a field that has not been filled reads as an empty
  // string.
  char langAbbrev[26];
  // The sizes differ from field to field, so limit each copy by the sizeof of its own target. This
  // field holds 1024 characters and a terminator, clientDir only 1023.
  char defaultRepos[1025];
  char errorLogName[1280];
  char clientDir[1024];
  char installDir[1024];  // "/opt/vantor/kvt/client/ba/bin"
  char schedLogName[1024];
  char logDir[1280];
  char traceFile[1025];
  char traceFlags[1025];
};

// Owns env and the texts in testFlag, and releases both in its destructor. Nothing in the class
// locks, so refilling the flags while another thread reads them needs coordination outside it.
class ClientUtil : public SharedUtil {
 public:
  ClientUtil();
  ~ClientUtil() override;
  // Copying is forbidden because two objects would share env and the flag texts, and each
  // destructor would free them.
  ClientUtil(const ClientUtil&) = delete;
  ClientUtil& operator=(const ClientUtil&) = delete;

  wchar_t* suStrCpy(wchar_t* d, const wchar_t* s) override;
  wchar_t* suStrCpy(wchar_t* d, const char* s) override;
  char* suStrCpy(char* d, const wchar_t* s) override;
  char* suStrCpy(char* d, const char* s) override;
  wchar_t* suStrnCpy(wchar_t* d, const wchar_t* s, unsigned long n) override;
  wchar_t* suStrnCpy(wchar_t* d, const char* s, unsigned long n) override;
  char* suStrnCpy(char* d, const wchar_t* s, unsigned long n) override;
  char* suStrnCpy(char* d, const char* s, unsigned long n) override;
  wchar_t* suStrCat(wchar_t* d, const wchar_t* s) override;
  wchar_t* suStrCat(wchar_t* d, const char* s) override;
  char* suStrCat(char* d, const wchar_t* s) override;
  char* suStrCat(char* d, const char* s) override;
  wchar_t* suStrChr(wchar_t* s, int c) override;
  char* suStrChr(char* s, int c) override;
  wchar_t* suStrrChr(wchar_t* s, int c) override;
  char* suStrrChr(char* s, int c) override;
  int suStrCmp(const wchar_t* a, const wchar_t* b) override;
  int suStrCmp(const wchar_t* a, const char* b) override;
  int suStrCmp(const char* a, const wchar_t* b) override;
  int suStrCmp(const char* a, const char* b) override;
  int suStriCmp(const wchar_t* a, const wchar_t* b) override;
  int suStriCmp(const wchar_t* a, const char* b) override;
  int suStriCmp(const char* a, const wchar_t* b) override;
  int suStriCmp(const char* a, const char* b) override;
  int suStrnCmp(const wchar_t* a, const wchar_t* b, int n) override;
  int suStrnCmp(const wchar_t* a, const char* b, int n) override;
  int suStrnCmp(const char* a, const char* b, int n) override;
  wchar_t* suStrStr(wchar_t* hay, const wchar_t* needle) override;
  char* suStrStr(char* hay, const char* needle) override;
  char* suStrDup(const char* tag, const char* s) override;
  char* suStrDup(const char* tag, const wchar_t* s) override;
  wchar_t* suStrDup(const wchar_t* tag, const char* s) override;
  wchar_t* suStrDup(const wchar_t* tag, const wchar_t* s) override;
  unsigned int suStrLen(const wchar_t* s) override;
  unsigned int suStrLen(const char* s) override;
  unsigned long suStrLenInByte(const wchar_t* s) override;
  unsigned long suStrLenInByte(const char* s) override;
  wchar_t* suStrUpper(wchar_t* s) override;
  wchar_t* suStrnUpper(wchar_t* s, int n) override;
  wchar_t* suStrLower(wchar_t* s) override;
  char* suStrUpper(char* s) override;
  char* suStrnUpper(char* s, int n) override;
  char* suStrLower(char* s) override;
  int suStrToL(const wchar_t* s, wchar_t** end, int base) override;
  int suStrToL(const char* s, char** end, int base) override;
  unsigned int suStrToUl(const wchar_t* s, wchar_t** end, int base) override;
  unsigned int suStrToUl(const char* s, char** end, int base) override;
  long suStrToLL(const wchar_t* s, wchar_t** end, int base) override;
  long suStrToLL(const char* s, char** end, int base) override;
  unsigned long suStrToUll(const wchar_t* s, wchar_t** end, int base) override;
  unsigned long suStrToUll(const char* s, char** end, int base) override;
  double suStrToD(const wchar_t* s, wchar_t** end) override;
  double suStrToD(const char* s, char** end) override;
  wchar_t* suStrTok(wchar_t* s, const wchar_t* delims) override;
  char* suStrTok(char* s, const char* delims) override;
  void* suMemAlloc(int size) override;
  void suMemFree(void* p) override;
  void* suMemCalloc(int count, int size) override;
  int suSetTraceArray() override;
  int suTrPuts(const char* file, int line, const wchar_t* text) override;
  int suTrPuts(const char* file, int line, const char* text) override;
  int suTrPrintf(const char* file, int line, const wchar_t* format, ...) override;
  int suTrPrintf(const char* file, int line, const char* format, ...) override;
  int suLogMsg(const char* text) override;
  int suLogMsg(const wchar_t* text) override;
  int suNlsprintf(char** out, unsigned msgNum, ...) override;
  int suNlsprintf(wchar_t** out, unsigned msgNum, ...) override;
  int suNlprintf(unsigned msgNum, ...) override;
  int suNlfprintf(FILE* stream, unsigned msgNum, ...) override;
  int suCmdExecute(const char* command, int flag) override;
  int suMutexInit(zorMutex_t* m, const zorMutexAttr_t* attributes) override;
  int suMutexDestroy(zorMutex_t* m) override;
  int suMutexLock(zorMutex_t* m) override;
  int suMutexUnlock(zorMutex_t* m) override;
  Plugin_t* suCreatePluginObj(uint8_t type, int* rc) override;
  void suDestroyPluginObj(Plugin_t* obj) override;

  // From here on the functions belong to ClientUtil alone; code that holds only a SharedUtil
  // pointer cannot call them.
  virtual void* suTSD_getspecific(unsigned key);
  virtual int suIsPluginAvailable(uint8_t type);
  virtual void* suNewHdwPluginObj(void* p, int n);
  virtual void suDeleteHdwPluginObj(void* obj);
  virtual int suOpenHdwPluginObj(void* obj);
  virtual int suCloseHdwPluginObj(void* obj);
  virtual int suGetHdwObjStatus(void* obj);
  virtual int suPerformActionHdwObj(void* obj);
  // Picks the snapshot plug-in by its provider number, which suCreatePluginObj cannot do.
  virtual Plugin_t* suCreateSnapshotPluginObj(int* rc, uint8_t provider);

  suEnvironment* env;  // zero-filled, owned by the object

 private:
  // Releases only the texts; the on and value members keep their contents.
  void freeTexts();
};

extern ClientUtil* ClientUtilP;  // the process's service interface
