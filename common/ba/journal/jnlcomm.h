// The journal daemon's protocol, client side: verbs in host byte order over named pipes.
// One outbound connection carries every request; each answered request names a response
// pipe of its own, which the client creates in a folder private to its user and reads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/ut/base/rc.h"

struct Comm_p;
struct fifoObject;
struct fileSpec_t;

// The client's notification, state and result codes.
enum : int {
  JF_JOURNAL_VALID = 0,
  JF_JOURNAL_INVALID_ACTIVE = 1,
  JF_JOURNAL_INACTIVE = 2,
  JF_FS_NOT_JOURNALED = 3,
  JF_NOT_ENTIRE_FS = 4,
  JF_ENTIRE_FS_INCR = 5,
  JF_SUCCESSFUL_FS_INCR = 6,
  JF_ADD_JOURNAL_ENTRY = 7,
  JF_DELETE_JOURNAL_ENTRY = 8,
  JF_DELETE_RESTORE_ENTRY = 9,
  JF_RESET_JOURNAL = 10,
  JF_ADD_EXPIRE_DIR = 11,
  JF_DELETE_EXPIRE_DIR = 12,
  JF_DELETE_ALL_EXPIRE_DIR = 13,
  JF_EXPIRE_DIR_LIST = 14,
  JF_EXPIRE_DIR_COUNT = 15,
  JF_RENAME_DIR_OLD = 16,
  JF_RENAME_DIR_NEW = 17,
  JF_EXPIRE_OBJECT = 18,
  JF_BACKUP_OBJECT = 19,
  JF_ATTRIB_CHANGE = 20,
  JF_NO_MORE_ENTRIES = 21,
  JF_READ_ERROR = 22,
  JF_QUERY_IN_PROGRESS = 23,
  JF_QUERY_RESULTS = 24,
  JF_QUERY_HEARTBEAT = 25,
  JF_QUERY_FAILURE = 26,
  JF_STARTING_INITIAL_BACKUP = 27,
  JF_IGNORE_EVENT = 28,
};

// Event types on the wire.
enum : int {
  JE_NONE = 0,
  JE_RENAME_DIR_OLD = 1,
  JE_RENAME_DIR_NEW = 2,
  JE_DEL = 3,
  JE_ADD = 4,
  JE_ATTRIB = 5,
  JE_FILE_CHANGE = 6,
  JE_FULL_INCR = 7,
  JE_ADD_ENTRY = 9,
  JE_DEL_ENTRY = 10,
  JE_DEL_RESTORE_ENTRY = 11,
  JE_ADD_INC_NEEDED = 12,
  JE_DEL_INC_NEEDED = 13,
  JE_RESTART_INC_DB = 14,
  JE_SUBDIRS_YES = 15,
  JE_SUBDIRS_NO = 16,
  JE_SUBDIRS_NO_NO_EOF = 17,
  JE_QUERY_IN_PROGRESS = 18,
  JE_QUERY_RESULTS = 19,
  JE_QUERY_HEARTBEAT = 20,
  JE_QUERY_FAILED = 21,
  JE_STARTING_BACKUP = 22,
  JE_RESET_JOURNAL = 23,
};

// Verb codes.
enum : int {
  JV_FILE_SPACE_ID = 1,
  JV_FILE_SPACE_ID_RESP = 2,
  JV_QUERY_OBJ = 3,
  JV_QUERY_OBJ_RESP = 4,
  JV_NOTIFY = 5,
  JV_QUERY_INC_NEEDED = 6,
  JV_QUERY_INC_NEEDED_RESP = 7,
  JV_PIPE_CLOSE = 8,
  JV_PING = 9,
  JV_PING_RESP = 10,
  JV_LOCK_JOURNAL = 11,
  JV_UNLOCK_JOURNAL = 12,
  JV_LOCK_JOURNAL_RESP = 13,
  JV_SIGNON = 14,
  JV_SIGNON_RESP = 15,
  JV_CLOSE_SESSION = 16,
  JV_SHUTDOWN = 255,
};

// Return codes.
enum : int {
  JNL_RC_NO_ANSWER = RC_INVALID_CALL,  // no answer of the journal daemon could be read
  JNL_RC_QUERY_PIPE = -190,
  JNL_RC_WRITE = -191,
};

inline constexpr unsigned JNL_HDR_LEN = 8;
inline constexpr unsigned JNL_PIPE_FIELD = 256;
inline constexpr unsigned JNL_MAX_VERB = 2351;  // every receive buffer holds at least this
inline constexpr unsigned JNL_MAX_NAME = 1279;

// The record shared by a query's caller and its response thread (the caller owns it).
struct jnlQueryRespThreadArgs {
  uint32_t threadId;
  uint32_t handle;
  std::atomic<int32_t> running;  // 1 while the thread runs
  std::atomic<int32_t> finalRc;
  fifoObject* fifo;
  Comm_p* jnl;
  Comm_p* resp;
};

// An entry of the response queue (zorMalloc'd by the thread, zorFree'd by the consumer).
struct jnlQueryRespEntry {
  int32_t event;  // JF_*
  int32_t rc;
  uint32_t dataLen;
  unsigned char data[1];
};

// ---- Names and checks ----
const char* jnlFlagToStr(int flag);
const char* jnlVerbToStr(int code);
// 1 for the six answer verbs, else 0; the name (or "???Unknown???") into name when given.
int isValidVerb(int code, char* name);
// 1 for event types 0 to 23, else 0; the name likewise.
int isValidEventType(int type, char* name);
// 1 when a zero byte stands within the first max bytes of field (its position in *len).
int checkField(const char* field, unsigned max, unsigned* len);
// 1 when the whole answer verb meets its rule.
int validateResponseVerb(const unsigned char* verb);

// ---- Pipes ----
// A connection to path in a pool of its own: inbound creates the FIFO, outbound opens
// an existing one for writing.  Null on failure.
Comm_p* jnlInitComm(const char* path, int inbound);
// A new response pipe "<folder>/kvtjddb.pipe.<stem>_<pid>_<tid>" (without a stem
// "<folder>/kvtjbbd.pipe.jnlResponse_<pid>_<tid>"), the folder private to this user; its
// path is written back into stem (256 bytes) when given.
Comm_p* jnlInitInbound(char* stem);
// The folder of the response pipes (default /tmp/zor-journal.<uid>); null restores it.
void jnlSetPipeFolder(const char* folder);
// Writes the verb (its length field's bytes): 0 or -191.
int jnlWrite(Comm_p* comm, unsigned char* verb, int async);
// Reads one answer from resp into buf (JNL_MAX_VERB bytes), pinging jnl while the daemon
// is silent: 0, a communication code, 113 or -1.  Its length in *len when given.
int jnlRead(Comm_p* jnl, Comm_p* resp, unsigned char* buf, unsigned* len);
// Gives up a response pipe: PipeClose on jnl, then closed and its pool destroyed.
int jnlClose(Comm_p* jnl, Comm_p* resp);

// ---- Requests ----
// Signs on at the JOURNALPIPE path; the journal connection, or null.
Comm_p* jnlProtoSignon();
int jnlProtoContact(Comm_p* jnl, const char* serverName, const char* nodeName, fileSpec_t* fspec, int wholeFs,
                    int* state);
int jnlProtoClose(Comm_p* jnl);
int jnlProtoNotify(Comm_p* jnl, const char* serverName, const char* nodeName, const char* path, int64_t objTime,
                   int objType, int flag, int64_t insTime, int async);
// Starts the object query of fspec; the response pipe in *resp (given up by the caller).
int jnlQuery(Comm_p* jnl, Comm_p** resp, const char* serverName, const char* nodeName, fileSpec_t* fspec,
             int subDirs);
int JnlQueryName(Comm_p* jnl, const char* respPath, const char* serverName, const char* nodeName, char* name,
                 int action);
int JnlStartQueryResponseThread(Comm_p* jnl, Comm_p* resp, fifoObject* fifo, jnlQueryRespThreadArgs* args);
// The next changed object, or null with *action telling why (JF_NO_MORE_ENTRIES,
// JF_READ_ERROR, JF_QUERY_FAILURE, or progress 23 to 25).
fileSpec_t* jnlNextQueryResp(Comm_p* jnl, Comm_p* resp, int64_t* objTime, int* objType, uint32_t* hits, int* action,
                             char** nameParts, fifoObject* fifo);
int jnlQueryExpireDirs(Comm_p* jnl, Comm_p* resp, const char* serverName, const char* nodeName, const char* fsName,
                       int kind);
// Count mode (count given): the count, the pipe given up, null.  List mode: the next
// directory, or null at the end.
fileSpec_t* jnlNextExpireResp(Comm_p* jnl, Comm_p* resp, uint32_t* count);
int jnlLock(Comm_p* jnl, Comm_p* resp, uint16_t duration, fileSpec_t* fspec, const char* fsName);
int jnlUnlock(Comm_p* jnl, Comm_p* resp, fileSpec_t* fspec);
// 1 when the daemon answered a ping, else 0.
int jnlPing(Comm_p* jnl);
void jnlProtoShortPing(Comm_p* jnl);
// A copy of the file-space name in the file name's pool.
char* JnlGetRealVolume(fileSpec_t* fspec);
