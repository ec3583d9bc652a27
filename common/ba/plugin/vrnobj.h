// The mail-server database object: the client's side of a mail-server plug-in (type 11),
// which is not part of this system.  It loads and initialises the plug-in, opens and
// closes its session, relays queries, backs databases up and restores them, and turns
// the plug-in's progress messages into the backup and restore status callbacks.  One
// thread at a time; the plug-in calls VrnCallback on the thread of vrnSend / vrnRecv.
//
// Results: 0, 102 out of memory, 4004 no mail-server plug-in loaded, or the plug-in's
// own code.  The values, texts and actions of queries, sends and receives are the
// plug-in's and go to it unchanged.
#pragma once

#include <cstdint>

#include "common/ba/status/txnblock.h"
#include "common/rs/rscallback.h"
#include "common/ut/date.h"
#include "common/ut/base/rc.h"
#include "common/ut/pivrn.h"

class Sess_o;
struct Plugin_t;

// The plug-in's query result records; the object only relays pointers to them.
struct vrnApiSessInfo;
struct vrnzorApiVersion;
struct vrnServerInfo_t;
struct vrnDbInfoEnt_t;
struct vrnqryRespBackupData;
struct vrnOrxInfo_t;
typedef uint32_t vrnQueryType;

// VRN_RC_NO_PLUGIN: no VM plug-in is installed, or it lacks the function.
enum : int { VRN_RC_NO_PLUGIN = RC_VCD_REFUSED, VRN_MSG_PLUGIN = 1608, VRN_MSG_MSGFILE = 1609 };
enum : int { VRN_PASSWORD_SIZE = 65 };
// vrnRecv's action that restores databases with restore callbacks around the call.
enum : int { VRN_ACTION_RESTORE = 4 };
// A database that ended with this code is reported as committed (kind 5).
enum : int { VRN_RC_DB_COMMITTED = 1319 };

struct vrnObject_t {
  Plugin_t* piObj;
  uint32_t piHandle;
  Sess_o* sess;
  int32_t isOpen;
  char errorLogName[1280];
  char zorDir[1024];
  char zorConfig[1024];
  char zorLog[1024];
  void* cbData;
  rCallBackData* rcbData;
  baStatusCallback_t backupCallback;
  TxnBlock* txnObject;            // the transaction's item, renamed per database
  rsStatusCallback_t restoreCallback;
  uint64_t lastProcessed, lastSent, lastLanFree;
  char password[VRN_PASSWORD_SIZE];  // wiped before the object is freed
  char nodeName[65];
};

// Loads and initialises the plug-in with the session's directories, trace settings and
// options (options: the caller's option text, may be null); null with the code in rc.
vrnObject_t* new_VrnObject(Sess_o* sess, const char* options, int* rc);
// Ends the plug-in session, wipes the password area, frees the object; null is ignored.
void delete_VrnObject(vrnObject_t* obj);
int vrnOpen(vrnObject_t* obj, int msgLen, char* msgBuf);
// The call's code, or, when it succeeded, the plug-in's close code.
int vrnClose(vrnObject_t* obj);
// The call's code, or, when it succeeded, the query's own result code.
int vrnBeginQuery(vrnObject_t* obj, vrnQueryType type, int value1, int value2, int msgLen, char* msgBuf,
                  void* names, const char* pattern, piDate date, int value3, int value4, int value5);
// The next result into the caller's records: 0, or the plug-in's code at the end of the list.
int vrnGetNextQObj(vrnObject_t* obj, vrnQueryType type, vrnApiSessInfo* sessInfo, vrnzorApiVersion* apiVersion,
                   vrnServerInfo_t* serverInfo, vrnDbInfoEnt_t* dbInfo, vrnqryRespBackupData* backupData,
                   vrnOrxInfo_t* orxInfo);
int vrnEndQuery(vrnObject_t* obj, vrnQueryType type);
int vrnSend(vrnObject_t* obj, int action, const char* dbName, vrnqryRespBackupData* data, int msgLen, char* msgBuf,
            int lastDatabase);
// With action 4 the restore callback (which must be set) hears 1 before the call, then
// 2 and 3 per database restored and 9; a failure is reported with 88, whose answer
// becomes the result.
int vrnRecv(vrnObject_t* obj, int action, const char* dbName, const char* secondName, vrnqryRespBackupData* data,
            int msgLen, char* msgBuf, int value1, int value2, int value3, int value4, nfDate date, int value5,
            const char* text1, const char* text2, const char* text3, const char* text4, int value6, int value7,
            int value8);
void vrnSetCallback(vrnObject_t* obj, baStatusCallback_t cb);
void vrnSetCBData(vrnObject_t* obj, void* cbData);
void vrnSetRCallback(vrnObject_t* obj, rsStatusCallback_t cb, void* cbData, rCallBackData* rcbData);
// The callback handed to the plug-in: the answer's abort flag is 1 when the deciding
// status callback answered anything but 0 and 140.
void VrnCallback(piVrnCallBackIn* in, piVrnCallBackOut* out);
// Copies a message file into the error log (message 1609).
void logMsgFile(const char* path);
// The plug-in trace flags for a TRACEFLAGS value and the two trace classes (at least
// 256 bytes of out).
void vrnPluginTraceFlags(const char* traceFlags, bool objectClass, bool detailClass, bool apiClass, char* out,
                         size_t outSize);
