// The building of a classic restore list from the server's inventory.
#pragma once

struct PrivDirTree;
struct RestorePrivObject_t;
struct RestoreSpec_t;
struct fileSpec_t;

// Queries the server for one request and fills the restore list: 0 (also when nothing
// matched once anything was added), 2 when nothing matched, or the failing code.
int rpBuildRestList(RestorePrivObject_t* obj, RestoreSpec_t* req);
// Reads the answers of a query already sent and adds each wanted object: 0 at the end
// of the answers, or the failing code.
int GetFiles2RestoreRetrieve(RestorePrivObject_t* obj, RestoreSpec_t* req, fileSpec_t* srcFileSpec,
                             fileSpec_t* destFileSpec, PrivDirTree* dirTree, int func, void* a, void* b,
                             fileSpec_t* filterFileSpec);
