// The set-up of a request before a consumer runs it.
#pragma once

struct RestorePrivObject_t;
struct RestoreSpec_t;

// Gives the request and the restore object their settings for the request's function:
// 0, 131 for an unknown function, or the first failing step's code.
int rpSetupRestSpec(RestorePrivObject_t* obj, RestoreSpec_t* req);
int DefaultSetupRestSpec(RestorePrivObject_t* obj, RestoreSpec_t* req);
int ImageSetupRestSpec(RestorePrivObject_t* obj, RestoreSpec_t* req);
int VrnSetupRestSpec(RestorePrivObject_t* obj, RestoreSpec_t* req);
int BackupSetSetupRestSpec(RestorePrivObject_t* obj, RestoreSpec_t* req);
int SystemObjectsSetupRestSpec(RestorePrivObject_t* obj, RestoreSpec_t* req);
// Builds the restore list of one classic request: 0 (also when nothing matched), 131
// for a function without a list, or the list building's code.
int rpPreRestoreProcessing(RestorePrivObject_t* obj, RestoreSpec_t* req);

// Pick kinds: how a pick window titles its list and lays out its lines.
enum : int {
  PICK_KIND_RESTORE = 0,
  PICK_KIND_RETRIEVE = 1,
  PICK_KIND_ARCHIVE_DELETE = 2,
  PICK_KIND_IMAGE = 3,
  PICK_KIND_EXPIRE = 4,
  PICK_KIND_NAS = 5,
  PICK_KIND_GROUP_DELETE = 6,
  PICK_KIND_IMAGE_TYPE = 7,  // lines as the group delete's, titled by none
  PICK_KIND_VM = 8,
  PICK_KIND_EVENT_ACTIVATE = 9,
  PICK_KIND_EVENT_HOLD = 10,
  PICK_KIND_EVENT_RELEASE = 11,
  PICK_KIND_BACKUP_DELETE = 12,
};

// The program's pick window over a restore list (the command-line client installs its
// pkPickHandler): it marks every entry of restoreObj's list that was not picked done.
// 0 (also for an empty list), 101 when the user cancels, 102 out of memory.  text plays
// no part; kind is the request's pick kind (rpPickKind).
typedef int (*rpPickHandler_t)(void* restoreObj, const char* text, int kind);
// Installs the handler (null: none; a pick request then answers 131).
void rpSetPickHandler(rpPickHandler_t handler);
// The handler installed, or null.
rpPickHandler_t rpGetPickHandler();
// The pick kind of a request: retrieve, archive delete, expire, group delete, the three
// retention events and backup delete have their own, the rest PICK_KIND_RESTORE.
int rpPickKind(const RestoreSpec_t* req);

// The single-threaded request path on the restore object's own request-list object
// (obj->reqList): with done 0 the request is set up and collected (AddRequestToList),
// with done nonzero everything collected runs (ProcessRequests).  The consumers of the
// restore controller do not take this path; it serves a caller that drives one restore
// object itself.
int rpRequestHandler(void* restoreObj, RestoreSpec_t* req, int done);
// Sets the request up for its function and adds it to the list of its kind: 0, 131 for
// a function this path does not take (a mail-database restore among them), or the
// first failing step's code.
int AddRequestToList(void* restoreObj, RestoreSpec_t* req);
// Runs the images, the backup sets, the system objects, then the other collected
// requests: the largest of the five results (a negative first one counts as 0).
int ProcessRequests(void* restoreObj);
// The collected requests of one kind, their lists built and run by function: 0 when
// none were collected, 131 for a function without a handler, else the run's code.
int DefaultRequestHandler(void* restoreObj, int kind);
int ImageRequestHandler(void* restoreObj);
int BackupSetRequestHandler(void* restoreObj);
int SystemObjectsRequestHandler(void* restoreObj);
