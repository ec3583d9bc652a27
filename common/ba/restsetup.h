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

// The program's pick window over a restore list (the command-line client installs its
// pkPickHandler): it marks every entry of restoreObj's list that was not picked done.
// 0 (also for an empty list), 101 when the user cancels, 102 out of memory.  text plays
// no part; kind is the request's pick kind (rpPickKind).
typedef int (*rpPickHandler_t)(void* restoreObj, const char* text, int kind);
// Installs the handler (null: none; a pick request then answers 131).
void rpSetPickHandler(rpPickHandler_t handler);
// The pick kind of a request: 1 retrieve, 2 archive delete, 4 backup expire, 6 group
// delete, 9 to 11 the retention events activate, hold and release, 12 backup delete,
// 0 for the rest (a restore).
int rpPickKind(const RestoreSpec_t* req);
