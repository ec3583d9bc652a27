// The NAS operation object: the client's handle on the NAS plug-in.  It loads the
// plug-in, opens a session for the NAS node, asks the server to run image backups and
// restores of filer file systems as server-side processes (and follows them when asked),
// queries images, file spaces, filer file systems and option values, and carries the
// stepwise administrative sign-on, the file-space delete and the table-of-contents load.
// One object per operation, used by one thread at a time.
#pragma once

#include <cstdint>

#include "common/ba/status/txnblock.h"
#include "common/rs/rscallback.h"
#include "common/ut/base/clitype.h"
#include "common/ut/base/rc.h"
#include "common/ut/date.h"
#include "common/ut/pinas.h"

class Sess_o;
struct Plugin_t;
struct fileSpec_t;
struct LinkedList_t;

enum : int {
  NAS_RC_FS_NOT_FOUND = RC_FIO_NO_PATH,  // the file system is not on the filer
  NAS_RC_DEST_TOO_SMALL = 4184,
  NAS_RC_INVALID_SPEC = RC_EMPTY_NAME,  // an operand whose file space or path is empty
  NAS_RC_OPTIONS_TOO_LONG = RC_INVALID_PARM,  // the options text is longer than NAS_OPTIONS_MAX
  NAS_OPTIONS_MAX = 1024,     // characters of the plug-in's options text
};

// The exchange record of the stepwise sign-on; wiped and freed with the object.
struct nasSignOnData {
  Sess_o* sess;
  uint8_t auth1[PI_NAS_AUTH];
  uint64_t auth1Len;
  uint8_t auth2[PI_NAS_AUTH];
  uint64_t auth2Len;
  uint8_t answer1[PI_NAS_AUTH];
  uint64_t answer1Len;
  uint8_t answer2[PI_NAS_AUTH];
  uint64_t answer2Len;
  uint16_t result1;
  uint16_t result2;
  nfDate date1;
  nfDate date2;
  uint8_t verifier1[PI_NAS_AUTH];
  uint64_t verifier1Len;
  uint8_t verifier2[PI_NAS_AUTH];
  uint64_t verifier2Len;
  uint32_t singleBuffer;  // 1: one data buffer each way
  uint32_t passwordChange;  // 0; 1 once a password change through the agent began
};
static_assert(sizeof(nasSignOnData) == 472, "the agent's sign-on record");

// The transaction object record of a NAS backup request.
struct nasTxnObject_t {
  int32_t imageType;  // 1 full, 2 differential
  uint8_t remoteProcessId[PI_NAS_TOKEN];
  uint8_t moverType;
};

typedef int (*nasBackupCallback_t)(int code, TxnBlock* block, void* cbData);

struct nasObject_t {
  Sess_o* sess;
  Plugin_t* piObj;
  fileSpec_t* srcSpec;
  fileSpec_t* dstSpec;
  uint32_t piHandle;
  piNasGetQueryRespOut selectedImage;
  piNasQueryType_t queryType;
  uint32_t deleteType;
  char queryName[PI_NAS_FS];
  uint8_t repository;
  uint32_t objTypeCount;
  uint8_t objTypeFilter;
  void* fileList;           // piNasImageObj_t entries of a file restore
  uint32_t tocSetToken;     // of a file restore
  uint8_t objKind;          // of a file restore: 1 file, 2 directory, else 0
  char errorLogName[1280];
  char zorDir[1280];
  char zorConfig[1280];
  char zorLog[1280];
  nfDate pitDate;
  uint8_t tocMode;  // 0 NO, 1 YES, 2 PREFERRED
  uint32_t tocGiven;
  int32_t inactive;
  int32_t restoreStarted;    // set when a restore through the object begins
  void* cbData;
  rCallBackData* rcbData;
  nasBackupCallback_t backupCallback;
  TxnBlock* txnBlock;
  nasTxnObject_t* txnObject;
  rsStatusCallback_t restoreCallback;
  int32_t monitor;
  uint8_t remoteProcessId[PI_NAS_TOKEN];
  char adminName[PI_NAS_NAME];
  char adminPassword[PI_NAS_NAME];
  char nodeName[PI_NAS_NAME];
  nasSignOnData* signOnData;
  // Working state.
  unsigned monitorPollMs;    // between progress polls of a followed process; 0 the default
  RemoteOpRecord remoteOp;   // what the status output hears of a started process
  char remoteNames[2][PI_NAS_FS];
  char restoreNames[2][PI_NAS_FS];  // source and destination of a restore
  char remoteObject[3][PI_NAS_FS];  // the started process's object: file space, path, name
};

// A new object for sess, or null; *rc 0, 58 (server without NAS support), 102, 4004
// (no NAS plug-in) or the plug-in's initialisation code.
nasObject_t* new_NasObject(Sess_o* sess, int* rc);
// Frees the object, wiping the administrator password and the sign-on record; null is
// ignored.
void delete_NasObject(nasObject_t* obj);
// The plug-in's options text from the program's arguments into out (size at least
// NAS_OPTIONS_MAX + 1): 0, or 109 when it would exceed NAS_OPTIONS_MAX characters.
// Secret values (PASSWORD and every keyword ending in PW or PASSWORD) are left out and
// embedded quotes are escaped.
int nasBuildOptions(int argc, char** argv, char* out);
// The session's administrative user id (string attribute 57), when it has one, and
// the session's password as the plug-in session's user.
void nasTakeSessionAdmin(nasObject_t* obj, Sess_o* sess);
int nasOpen(nasObject_t* obj);
int nasClose(nasObject_t* obj);
// 0 once the server has started the backup (or the result of following it), 124, or
// the plug-in's code.
int nasSelective(nasObject_t* obj);
// The same for a restore of selectedImage, plus 4184 for a destination too small.
int nasRestorePick(nasObject_t* obj);
void nasSetCallback(nasObject_t* obj, nasBackupCallback_t callback);
void nasSetCBData(nasObject_t* obj, void* cbData);
void nasSetRCallback(nasObject_t* obj, rsStatusCallback_t callback, void* cbData, rCallBackData* rcbData);
uint16_t NasCallback(piNasCallBackIn* in, piNasCallBackOut* out);

// ---- Queries and lists ---------------------------------------------------------

// One element of a NAS list.
struct nasListData {
  int32_t selected;
  piNasGetQueryRespOut resp;
};
typedef int nasListSearchEnum_t;  // 0 the file-space name, 1 the option value
enum : int { NAS_SEARCH_FSNAME = 0, NAS_SEARCH_OPTION = 1 };

struct nasDomainIterator_t {
  uint32_t operandIndex;
  uint32_t operandCount;
  char** operands;
  cliType_t clientType;
  char nodeName[PI_NAS_NAME];
  char fileSpace[PI_NAS_FS];
  uint32_t listCounter;
  LinkedList_t* list;
  char currentName[PI_NAS_FS];
  nasListSearchEnum_t searchKind;
};

int nasBeginQuery(nasObject_t* obj);
int nasEndQuery(nasObject_t* obj);
// 4123 with an answer in resp, 4122 at the end, or an error.
int nasGetNextResp(nasObject_t* obj, piNasGetQueryRespOut* resp);
// Appends every answer of the object's query to *list (made when null): 0 or the
// query's code; the query is ended also after a read error.
int nasMakeNasList(nasObject_t* obj, LinkedList_t** list);
int nasDeleteListItem(void* item);
// The last answer of the image query into selectedImage.
int nasGetNasInfo(nasObject_t* obj);
// 0 with the answer for name in resp, 124 when the filer does not list it, or the
// query's code.
int nasIsFileSystemValid(nasObject_t* obj, const char* name, piNasGetQueryRespOut* resp);
int nasGetOptionValue(Sess_o* sess, LinkedList_t** list, const char* optionName);
int nasGetAllLocal(Sess_o* sess, LinkedList_t** list);
int SearchFSInList(LinkedList_t* list, const char* name, int caseFlag, nasListSearchEnum_t searchKind);
// 0 with the next file system in currentName, 121 at the end, 935 for an unusable
// operand (in currentName), -1 for bad arguments or a broken list.
int StartNasDomainIterator(nasDomainIterator_t* it, uint32_t operandCount, cliType_t clientType, char** operands,
                           const char* nodeName, const char* fileSpace, LinkedList_t* list,
                           nasListSearchEnum_t searchKind);
int GetNextNasDomain(nasDomainIterator_t* it);
// A DOMAIN.NAS value as a file-system name of nodeName: a pointer into optionValue,
// or null.
const char* getNasFSName(const char* optionValue, const char* nodeName);

// ---- Sign-on, delete, table of contents ----------------------------------------

int nasSignOnAsAdmin(nasObject_t* obj);
int nasSignOnAuthEx(nasObject_t* obj);
int nasSoAuthResult(nasObject_t* obj);
int nasBeginVerifierUpdate(nasObject_t* obj);
int nasVerifierUpdate(nasObject_t* obj);
int nasDelete(nasObject_t* obj);
int nasLoadToc(nasObject_t* obj, uint8_t action, LinkedList_t* list, uint32_t* tocSetToken, uint8_t* status,
               uint16_t* abortReasonCode, uint8_t* percentComplete, uint16_t* statusQryDelay, int value);
