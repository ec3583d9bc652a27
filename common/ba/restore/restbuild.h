// The building of a classic restore list from the server's inventory.
#pragma once

struct Attrib;
struct PrivDirTree;
struct ServerAttrib;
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
// Adds the request's known object (its attribute records at hand) under its
// destination names, then for restores and retrieves the missing parents.
int rpBuildOneFile(RestorePrivObject_t* obj, RestoreSpec_t* req, Attrib* attrib, Attrib* baseAttrib,
                   ServerAttrib* srvAttrib, int func);
// Adds the file-list entry of a backup-expire request without a query.
int rpBuildExpireFileList(RestorePrivObject_t* obj, RestoreSpec_t* req);
// Parent directories and the file-space root of a request.
int GetTopLevelDir(fileSpec_t* fspec, PrivDirTree* tree);
int GetTopLevelDir2Restore(RestorePrivObject_t* obj, RestoreSpec_t* req);
int GetTopLevelDir2Retrieve(RestorePrivObject_t* obj, RestoreSpec_t* req);
int AddRemainingDirs(RestorePrivObject_t* obj, RestoreSpec_t* req, PrivDirTree* tree);
int GetVolInfo(RestorePrivObject_t* obj, RestoreSpec_t* req);
