// Conflicts met while a restored object is written (the destination exists, is
// read-only or in use, the disk is full, a file system refuses another hard link, a
// session is reopened) put to the restore status callback, and the replace modes the
// answers act on.
//
// The replace modes live in the restore's ZccRestoreGlobalData, shared by its
// consumers: replaceMode is the standing mode (RC_REPLACE_*, the REPLACE option;
// answers 904 and 905 change it for every later object) and overwriteMode the
// per-file mode of the open in hand (RC_OVERWRITE_*), reset from the standing mode by
// rcSetOverWrite after every open attempt.
//
// A file in use is never diverted to a temporary name for a replacement at reboot:
// the stream writer replaces a busy file by rename, so a retry simply opens it again.
#pragma once

#include <cstdint>

#include "common/ba/status/restcbkind.h"
#include "common/ut/base/rc.h"

class Sess_o;
struct RestorePrivObject_t;
struct RestoreSpec_t;
struct RestoreData_t;

// Standing replace modes.
enum : uint8_t { REPLACE_MODE_PROMPT = 1, REPLACE_MODE_YES = 2, REPLACE_MODE_NO = 3, REPLACE_MODE_ALL = 4 };
// Per-file overwrite modes.
enum : uint8_t { OVERWRITE_MODE_CREATE = 0, OVERWRITE_MODE_REPLACE = 1, OVERWRITE_MODE_RESET_RO = 2 };
// The callback record's copy of the replace answer (rCallBackData::replaceAnswer).
enum : uint8_t { REPLACE_ANSWER_NONE = 0, REPLACE_ANSWER_REPLACE_ALL = 2, REPLACE_ANSWER_SKIP_ALL = 3 };

// Sends one status message to the restore object's callback: its answer, or 140 when
// there is none (the same call as rpCallBack).
int rcStatusMsg(RestorePrivObject_t* obj, int kind, int code, uint64_t amount = 0, double seconds = 0.0,
                int flag = 0);
// The standing and per-file modes, read and written whole while other consumers of
// the restore run.
uint8_t rcReplaceMode(RestorePrivObject_t* obj);
void rcSetReplaceMode(RestorePrivObject_t* obj, uint8_t mode);
uint8_t rcOverwriteMode(RestorePrivObject_t* obj);
void rcSetOverwriteMode(RestorePrivObject_t* obj, uint8_t mode);
// Points the callback record at the object in hand (its destination and attributes).
void rcRecordObject(RestorePrivObject_t* obj, RestoreData_t* data);

// Per-file overwrite mode from the standing mode: 1 for YES, 2 for ALL, else 0.
void rcSetOverWrite(RestorePrivObject_t* obj);

// Each handler puts its event to the status callback and returns the decision: 0 go
// on, 143 retry, 159 skipped by the answer, 144 skip, 101 abort, or a failure code.
int rcHandleAccessCallBack(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* data);
int rcHandleInUseCallBack(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* data);
int rcHandleFileExistsCallBack(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* data);
// code: 111 or 431.
int rcHandleDiskFullCallBack(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* data, int code);
int rcHandleTooManyLinksCallBack(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* data);

// The reopen callback the restore loops hand to ReopenSess (arg: the restore object):
// events 1 to 5 become status messages 20 to 24, the text is kept in the callback
// record, and the callback's answer goes back to the session layer.
int rcHandleReopenCallBack(Sess_o* sess, uint8_t event, void* obj, const char* text);
