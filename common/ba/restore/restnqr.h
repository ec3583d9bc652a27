// The no-query restore road: one request names the source and the options, the server
// streams every matching object (header, data, end) on the same session, and the client
// writes each as it comes.  The request can be resumed after a dropped session (the
// restart option), and a finished one is ended with the end signal that drops the
// server's restart record.
//
// Every name the server sends is checked before use: a name with a NUL byte, or a "."
// or ".." component, is refused and reported, and every object is reached through the
// file layer below the destination root, so nothing is written outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/time.h>

#include "common/ut/base/rc.h"

struct Attrib;
struct RestartOpts_t;
struct RestorePrivObject_t;
struct RestoreSpec_t;
struct RestoreData_t;
struct ServerAttrib;
struct fileSpec_t;

// The options information area, and the codes of this road.
enum : uint32_t { NQR_OPTIONS_AREA = 3594 };
enum : int {
  NQR_RC_RESTART_NOT_POSSIBLE = 37,
  NQR_RC_BAD_PATH_FIELD = 14056,
  NQR_RC_UPLEVEL_SET = 4218,
  // A local backup set read no further: a volume short, damaged or not given.
  NQR_RC_SET_UNREADABLE = 4214,
};
// Status messages of the request.
enum : int {
  NQR_MSG_WAIT_FILES = 16,
  NQR_MSG_RESTART_NOT_POSSIBLE = 17,
  NQR_MSG_VOLUME_REQUEST = 30,  // the next volume of a local backup set
  NQR_MSG_DATA_SKIPPED = 36,
};
// Confirm answers.
enum : uint8_t { NQR_CONFIRM_YES = 1, NQR_CONFIRM_NO = 2, NQR_CONFIRM_SKIP = 3 };

// Fills the restart options sent with the request from the request, the restore object
// and the client options: 0, or 109 without an argument.
int InitOptionsInfo(RestorePrivObject_t* obj, RestoreSpec_t* req, RestartOpts_t* opts);
// Writes the options information into buffer (NQR_OPTIONS_AREA bytes) and its size into
// *size: 0, 102 without memory, 109 without an argument, or 128 when a name does not
// fit the area.
int buildOptionsInfo(RestorePrivObject_t* obj, RestoreSpec_t* req, unsigned char* buffer, uint32_t* size);

// Runs one no-query request to its end, with the reopen and restart after a dropped
// session and the end signal: the final code.
int nqrNoQryRestore(RestorePrivObject_t* obj, RestoreSpec_t* req);
// Shows the notice that the server keeps a no-query restore restartable (its request
// was sent and its end signal was not) once: true when it did.  For an exit that ends
// the process before the restore returns.
bool nqrNoticePendingRestore();
// The end signal (restart value 2) for results 0, 69, 101 and 126 when the server
// supports it; then message 9 with reportFinished 1 (not for 101 or 2).  The end signal's
// failure when there is one, else rc.
int nqrNotifyEndOfNoQryRestore(RestorePrivObject_t* obj, RestoreSpec_t* req, int rc, int reportFinished);
// The sub-file list's completion (a pair left incomplete reported failed) and reset,
// unless the list is in the no-query restore's mode and still holds entries.
void nqrEndSubFileList(RestorePrivObject_t* obj);
// The object no-query request of one collected request (lastItem 1 for the last of a
// series; tocToken 0 without a table of contents): 0, 101 or the send's code.
int nqrSendObjectNQRRequest(RestorePrivObject_t* obj, RestoreSpec_t* req, int lastItem, uint32_t tocToken);
// Receives and restores that stream; message 9 unless the result is 101 or 2.
int nqrPerformObjectNQR(RestorePrivObject_t* obj, RestoreSpec_t* req);

// For the exit of a termination signal: every running verb loop stops writing and comes
// to rest (for good) where the server's restart record names the last object it has on
// disk.  The wait is true once all are at rest (or none runs), false after ms.
void nqrStopStreams();
bool nqrWaitStreamsAtRest(int ms);
// Held while the calling thread's stream waits for the answer to a question (a file that
// exists, a mount, a volume): such a stream cannot rest, and the wait above does not wait
// for it.
struct NqrQuestion {
  NqrQuestion();
  ~NqrQuestion();
  NqrQuestion(const NqrQuestion&) = delete;
  NqrQuestion& operator=(const NqrQuestion&) = delete;

 private:
  bool counted;
};

// The verb loop of one stream.  errorText (may be null) is kept when the loop ends in a
// receive failure.  The stream's result.
int RestoreFiles(RestorePrivObject_t* obj, RestoreSpec_t* req, timeval* startTime, char* errorText);

// Per-object handlers of the verb loop.
int ProcessInsNormVerb(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* data);
int ProcessRestObjInfoVerb(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* data);
// The server's mount request for the object in hand, answered (while mount prompting is
// on) by the media-wait mode: 0, 101, or the answer's send code.
int HandleMediaWaitCallBack(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* data);
// The same answer for either road: prompting says whether the server awaits the answer
// (MediaMountResp is sent only then); *skipped (when given) tells the object was skipped;
// with req, the prompt names the destination of an object not yet in hand.
int rpAnswerMediaMount(RestorePrivObject_t* obj, RestoreData_t* data, bool prompting, bool* skipped,
                       RestoreSpec_t* req = nullptr);
// The server's request for the next backup-set volume: the status output's answer is
// sent back.  0, the callback's other answer, or the send's code.
int HandleGetVolumeCallBack(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* data);
// Whether a failure of the object in hand ends the restore: 0 to go on, else the code.
int HandleMapRestoreRC(RestorePrivObject_t* obj, RestoreData_t* data, int rc);
// 1 when the object in hand is (or becomes) the restart position, 0 while it is skipped.
int IsThisTheRestartItem(RestorePrivObject_t* obj, RestoreData_t* data);
// The destination of one streamed object (the caller deletes it), or null with the
// reason in *rc (102, 128).
fileSpec_t* SetDestination(RestoreSpec_t* req, const char* fsName, const char* path, const char* fullName,
                           const char* name, const Attrib* attrib, uint32_t fsId, uint64_t groupId,
                           RestorePrivObject_t* obj, int* rc);

// ---- Links on this road ----

// Looks the object up among the hard-link groups of the restore object and adds it: a
// later member sets *found and gets the group's first alias in *firstAlias (the caller
// deletes it).  0 or 102.
int rpAddHL(RestorePrivObject_t* obj, RestoreSpec_t* req, uint32_t fsId, const char* fsName, const char* path,
            const char* name, fileSpec_t* dest, const Attrib* attrib, const ServerAttrib* serverAttrib, int* found,
            fileSpec_t** firstAlias);
// At the end of an alias whose group's first alias was restored: makes the link by the
// overwrite and replace modes.  0, 101, or the failing code (reported).
int HandleHardLink(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* data);
// A symbolic-link object's header, data and end verbs (data->verbCode says which).
int HandleSymLink(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* data);
// Makes the link from the collected target text: 0, 102, 109, or the link table's code.
int createSymLink(RestorePrivObject_t* obj, RestoreData_t* data);

// ---- Test seams ----
// The wait before a reopen after a dropped session (1 second unless set).
void nqrSetReopenDelayForTest(unsigned milliseconds);
