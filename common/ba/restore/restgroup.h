// Two restore preparations beyond one query per request: the restore list of a group
// restore, and the point-in-time reconciliation after an image restore.
#pragma once

#include <cstdint>

#include "common/ut/date.h"

struct RestorePrivObject_t;
struct RestoreSpec_t;
struct fileSpec_t;

// The members of the request's group (its leader found on the server unless the pick
// chose it: groupPick 1 with the leader's id in the server attributes) added to the
// restore list; groupPathName filters member groups by file space.  0, 2 when the
// object found leads no group, or a query code.
int rpBuildGroupList(RestorePrivObject_t* obj, RestoreSpec_t* req);

// Makes the file system at dest match pointInTime: with deleteFlag the local files and
// directories the server says must not exist are deleted (directories deepest first),
// then the objects that must exist are restored.  -1 when the session cannot be checked,
// 102, a query or reader code, or the restore's result.
int rpDoPitRecon(RestorePrivObject_t* obj, const char* node, fileSpec_t* srcFileSpec, fileSpec_t* destFileSpec,
                 uint32_t fsId, nfDate fromDate, nfDate pointInTime, int deleteFlag, uint8_t readerOption);

// The two specifications of one object the reconciliation restores: fresh copies of
// the caller's source and destination with the answer's code-set value, path and name,
// the source copy also with the answer's file-space id.  0, or 102 with none made.
int rpPitAnswerCopies(fileSpec_t* srcFileSpec, fileSpec_t* destFileSpec, const char* hl, const char* ll,
                      uint32_t fsId, uint8_t csType, fileSpec_t** srcCopy, fileSpec_t** destCopy);
