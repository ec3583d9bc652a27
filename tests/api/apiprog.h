/* What the modes of the C test program in other files share with apiprog.c. */
#ifndef APIPROG_H
#define APIPROG_H

#include "zorapi.h"

/* The node's password, read from the program's password file. */
extern char gPassword[128];

/* One line per check: OK or FAIL, what, the thread and the code. */
void report(int ok, const char* what, int tid, int rc);
#define CHECK(cond, what, tid, rc) report((cond) ? 1 : 0, what, tid, rc)

/* 1 once a check failed. */
int gFailedFlag(void);

/* The process set-up (multi: multithread mode) with an empty environment record. */
int16_t setUpProcess(zorBool_t multi);

/* The session start's records for the current interface level: the password and the
   application type; the caller adds its own fields. */
void initRecords(kvtApiVersionEx* ver, kvtInitExIn_t* in, kvtInitExOut_t* out, const char* password,
                 const char* applType);

/* A session of the node with the password: 0 or the failing code. */
int16_t startSession(kvtUint32_t* handle);

/* The process set-up and a session of the node, each checked (what names the session's
   check): 0 or the session's failing code. */
int16_t setUpAndStart(zorBool_t multi, kvtUint32_t* handle, const char* what);

/* A query of the active backup objects that match name: kvtBeginQuery's code. */
int16_t beginBackupQuery(kvtUint32_t handle, kvtObjName* name);

/* The query's next answer into rec (len bytes, a kvtQryRespBackupData at least):
   kvtGetNextQObj's code. */
int16_t nextBackupAnswer(kvtUint32_t handle, char* rec, size_t len);

/* A get of the one backup object id: kvtBeginGetData's code. */
int16_t beginGetOne(kvtUint32_t handle, dsStruct64_t* id);

/* The end of the handle's get: kvtEndGetDataEx's code, its answer in *out. */
int16_t endGetData(kvtUint32_t handle, kvtEndGetDataExOut_t* out);

/* remote STEP: the remote operations and backup-set queries (apiremote.c). */
int remoteOps(char** args, int n);
/* buffers: library-owned buffers (apibuffers.c). */
int bufferOps(char** args, int n);
/* chunks good|wrong: the application's own chunks (apichunks.c). */
int chunkOps(char** args, int n);
/* fromnode: another node's objects through FROMNODE (apifromnode.c). */
int fromNodeOps(char** args, int n);
/* lanfree SIZE: an object backed up and restored through the storage agent (apilanfree.c). */
int lanFreeOps(char** args, int n);

#endif
