// The restore roads a consumer hands its requests to: request set-up, the building of
// the restore list, the classic restore loop, the no-query restore and the delete,
// expire and retention routines.  Those not built yet answer 131 with a trace line
// naming what is missing; a test installs its own table to show a path.
#pragma once

struct RestEntry_t;
struct RestorePrivObject_t;
struct RestoreSpec_t;

struct rpRoadFuncs_t {
  int (*setupRestSpec)(RestorePrivObject_t* obj, RestoreSpec_t* req);
  int (*preRestoreProcessing)(RestorePrivObject_t* obj, RestoreSpec_t* req);
  // The classic restore loop of the collected requests.
  int (*doIt)(RestorePrivObject_t* obj, RestoreSpec_t* req);
  int (*noQryRestore)(RestorePrivObject_t* obj, RestoreSpec_t* req);
  int (*notifyEndOfNoQryRestore)(RestorePrivObject_t* obj, RestoreSpec_t* req, int finishRc, int last);
  // One list entry restored alone (the loop's per-file restore), which the hard-link
  // code hands a member to when it cannot be linked; null answers 131.
  int (*processFile)(RestorePrivObject_t* obj, RestoreSpec_t* req, RestEntry_t* entry);
};

// Installs the table (null restores the built-in one).  It must outlive every restore.
void rpInstallRoadFuncs(const rpRoadFuncs_t* funcs);
const rpRoadFuncs_t* rpRoads();

// The answer of a road not built yet: a trace naming it and 131.
int rpNotBuilt(const char* what);
