// The process-wide message object: catalogue lookup, message caches and the
// output callbacks through which finished messages leave it.
#pragma once

#include <nl_types.h>

#include <cstddef>

#include "common/ut/base/clitype.h"

enum : int {
  NLS_SCRATCH_SIZE = 5184,    // message and insert scratch
  NLS_OUT_SIZE = 5181,        // copy handed to an output callback
  NLS_PATH_MAX = 1280,        // whole catalogue path, exclusive
  NLS_MSG_INFO_SIZE = 1024,   // nlsReturnInfo_t::message
  NLS_DIR_MAX = 1024,         // catalogue directory
  NLS_RESP_SIZE = 16,         // response tag field (at most 14 characters)
  NLS_CALLBACKS = 9,          // one per severity code
  NLS_RC_BAD_LANG = 610,      // nlinit / initMsgSys failures
};

extern const char NLS_CAT_NAME[];  // "zorclientV3.cat"

typedef void (*nlsOutFn)(char* text);

// One cached catalogue message; allocated with its text room in one block.
struct nlsMsg {
  nlsMsg* next;
  nlsMsg* prev;
  unsigned short number;
  unsigned char sev;            // severity code 0..8
  char resp[NLS_RESP_SIZE];     // response tag, empty when none
  unsigned textLen;             // bytes of text (NULs of the template included)
  char text[1];                 // decoded text; room = stored length + 10
};

struct nlsReturnInfo_t {
  char language[NLS_PATH_MAX];
  int dateFmt;
  int timeFmt;
  int numberFmt;
  char message[NLS_MSG_INFO_SIZE];  // a text for the caller to log; empty when none
};

struct nlsObject_t {
  nlsOutFn out[NLS_CALLBACKS];
  char prefix[8];
  nlsMsg* curCache;       // messages of the current language (and English stand-ins)
  nlsMsg* engCache;       // messages read while English-only lookup was asked for
  char* reposName;        // shown in the QJS0102W message
  char msgScratch[NLS_SCRATCH_SIZE];
  unsigned cacheLimit;
  nl_catd curCat;         // (nl_catd)-1 while closed
  nl_catd engCat;
  int englishOnly;        // next lookup reads the English catalogue only
  int initialised;
  char insScratch[NLS_SCRATCH_SIZE];
  int schedLineStart;     // last schedule-log text ended with a line break
  cliType_t clientType;
};

// Code-page switches set from test flags at nlinit (conversions are empty here).
extern int logMsgCodepage;
extern int msgReposCodepage;
extern int displayCodepage;
extern int inputCodepage;

nlsObject_t* newNlsGlobalObject(const nlsOutFn* callbacks, int codeSetChoice);
nlsObject_t* newDefaultNlsGlobalObject();
nlsObject_t* getNlsGlobalObjectHandle();
void setNlsGlobalObjectMsgPrefix(const char* prefix);

int nlinit(const char* language, unsigned cacheLimit, const char* catDir, cliType_t clientType,
           int dateFmt, int timeFmt, int numberFmt, nlsReturnInfo_t* info, const char* catFile);
int nlinit(const wchar_t* language, unsigned cacheLimit, const wchar_t* catDir, cliType_t clientType,
           int dateFmt, int timeFmt, int numberFmt, nlsReturnInfo_t* info, const wchar_t* catFile);
// Opens the English catalogue and, for a language and a file, the language's: 0 or 610.
// An empty language leaves the English catalogue as the current one.
int initMsgSys(const char* language, const char* catFile, cliType_t clientType, unsigned cacheLimit,
               const char* dir, nlsReturnInfo_t* info);
void nlterm();
void destroyNlsGlobalObject();
void destroyNlsGlobalCache();

// Hands a copy of text to the output callback of severity code sev.
void msgOut(int sev, const char* text);
void outDeflt(char* text);
void getDefaultLangAbbrev(char* out);
char* getDefaultLangRepos(char* out);
int queryRegistryForLanguages(void* list);

// Message lookup; the caller holds the message mutex.  Null when there is none.
nlsMsg* GetMsg(unsigned msgNum);
// Sets English-only lookup for the next GetMsg.
void nlSetEnglishOnly();

// The nestable message mutex (nls_mutex); null until the first catalogue
// initialisation and after termination.
struct MutexDesc;
MutexDesc* nlInitMutex();
void nlDestroyMutex();
// 0 when taken/released; the mutex must exist.
int nlLock();
int nlUnlock();
bool nlHaveMutex();
// Takes the message mutex on the calling thread for the rest of the process: a thread
// that tears the process down while others still run keeps them out of the catalogue
// and its cache, and the mutex is no longer destroyed (the others wait on it).  A
// holder that keeps it more than two seconds is not waited for any longer.
void nlHoldForExit();

// Replaces the pseudo-null bytes of a stored template (len measured before).
void ReplacePseudoNull(char* text, size_t len);
