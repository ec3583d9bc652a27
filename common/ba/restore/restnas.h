// The restore step of a NAS request: the request's NAS operation object asks the server
// to restore the chosen image and reports through the restore object's callback.
#pragma once

struct RestoreSpec_t;

// The pick's result once the operation object ran (its progress goes through the
// callback), 102 when the callback record or the names cannot be made, 131 without an
// operation object.  The operation object is closed and deleted in every case.
int DoNasRestore(void* restoreObj, RestoreSpec_t* req);
