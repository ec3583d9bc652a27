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
