// Client side of the journal daemon's protocol.
#include "common/ba/journal/jnlcomm.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "common/com/comm.h"
#include "common/com/npcomm.h"
#include "common/cu/cumisc.h"
#include "common/filem/fmname.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/unx/psproc.h"
#include "common/unx/sys/psthread.h"
#include "common/ut/fifo.h"
#include "common/ut/svc/oper.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// Speaks the journal daemon's protocol over named pipes. Requests are byte buffers with the length
// at offset 0 and the verb code at offset 4, written to the daemon's pipe. For an answer the
// caller first makes a private response pipe, names it in the request, waits for the daemon to
// connect, then reads and checks the verb through jnlRead. jnlProtoSignon trades the fixed sign-on
// pipe for a session pipe, which later requests use. Query answers come one by one, read directly
// or passed by a reader thread through a queue to jnlNextQueryResp.
constexpr char kDefaultSignonPipe[] = "/tmp/kvtjbbd.pipe.jnlSessionMgr";
constexpr char kStemPrefix[] = "kvtjddb.pipe.";
constexpr char kNoStemName[] = "kvtjbbd.pipe.jnlResponse";
constexpr int kPingRetries = 10;

// Guards gFolder, which jnlSetPipeFolder may change while another thread builds a pipe path.
std::mutex gFolderMu;
std::string gFolder;  // empty: the default

template <class T>
void put(unsigned char* v, size_t at, T x) {
  // Copied bytewise because fields lie at fixed offsets of a plain byte buffer with no alignment
  // promised; values keep the host's byte order.
  memcpy(v + at, &x, sizeof x);
}
template <class T>
T get(const unsigned char* v, size_t at) {
  T x;
  memcpy(&x, v + at, sizeof x);
  return x;
}
void header(unsigned char* v, int code, uint32_t len) {
  // Clears all len bytes first, so fields and padding a request does not set go out as zero. It
  // must therefore run before any other field is put, on a buffer of at least len bytes.
  memset(v, 0, len);
  put<uint32_t>(v, 0, len);
  v[4] = static_cast<unsigned char>(code);
}

void diag(int line, const char* fmt, const char* a = "", int b = 0) {
  // Both arguments are passed whatever the format uses, string first. A message with only a number
  // therefore writes "%s%d" and passes "" for the string.
  trLogDiagMsg(trSrcFile, line, TR_JOURNAL, fmt, a, b);
}

std::string signonPipePath() {
  if (optionsP && optionsP->journalPipe[0]) return optionsP->journalPipe;
  return kDefaultSignonPipe;
}

// The private folder of the response pipes: made 0700, and used only when it is a
// folder of this user that no one else can enter and not a link.  Fixed, predictable
// names in the shared /tmp would let another local user plant a response pipe and answer
// in the daemon's place: forged query answers would make a journal backup expire objects
// on the server or skip changed files.
bool pipeFolder(std::string* out) {
  {
    std::lock_guard<std::mutex> g(gFolderMu);
    *out = gFolder.empty() ? "/tmp/zor-journal." + std::to_string(geteuid()) : gFolder;
  }
  // An existing folder is no error here; the checks below decide whether it may be used.
  if (mkdir(out->c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  // lstat looks at a link itself, so a link to a folder fails S_ISDIR. Mode 0700 & 077 is 0 and
  // passes; 0750 & 077 is 050 and is refused.
  return lstat(out->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// A pipe the daemon made may be opened only when it is a FIFO of root or of this user:
// another local user's FIFO planted under the daemon's name would take the requests and
// answer in the daemon's place (forged answers expiring objects or hiding changes).
bool trustedPipe(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISFIFO(st.st_mode) && (st.st_uid == 0 || st.st_uid == geteuid());
}

void freeComm(Comm_p* c) {
  if (!c) return;
  // The pool handle is read out before the teardown, because c must not be touched once its
  // buffers and pool are gone.
  const int pool = c->poolHandle;
  NpClose(c);
  deallocateBufferPool(c);
  ZORPDESTROY(pool);
}

// A pipe path into a zeroed 256-byte field, terminated (names are shorter: jnlInitComm).
void putPipe(unsigned char* field, const char* pipe) {
  if (!pipe) return;
  const size_t n = strnlen(pipe, JNL_PIPE_FIELD - 1);
  memcpy(field, pipe, n);
}

// A request that carries only a pipe path.
void pipeRequest(unsigned char* v, int code, const char* pipe) {
  header(v, code, JNL_HDR_LEN + JNL_PIPE_FIELD);
  putPipe(v + JNL_HDR_LEN, pipe);
}

// FileSpaceID, QueryObj and QueryIncNeeded: the pipe, the selector and the names.
std::string namedRequest(int code, const char* pipe, const char* name, const char* server, const char* node,
                         uint32_t selector) {
  // The server name's length travels in the single byte at 264, which is what separates server
  // from node in their joint area.
  const size_t n = strlen(name), s = strlen(server) & 0xFF, d = strlen(node);
  std::string v(283 + n + s + d, '\0');
  auto* p = reinterpret_cast<unsigned char*>(v.data());
  header(p, code, static_cast<uint32_t>(v.size()));
  putPipe(p + JNL_HDR_LEN, pipe);
  p[264] = static_cast<unsigned char>(s);
  put<uint32_t>(p, 268, selector);
  // Two offset and length pairs, the offsets counted from 280: the object name at 0 with length n,
  // then server and node together at n with length s + d.
  put<uint16_t>(p, 272, 0);
  put<uint16_t>(p, 274, static_cast<uint16_t>(n));
  put<uint16_t>(p, 276, static_cast<uint16_t>(n));
  put<uint16_t>(p, 278, static_cast<uint16_t>(s + d));
  memcpy(p + 280, name, n);
  memcpy(p + 280 + n, server, s);
  memcpy(p + 280 + n + s, node, d);
  return v;
}

int writeText(Comm_p* c, std::string& v, int async) {
  return jnlWrite(c, reinterpret_cast<unsigned char*>(v.data()), async);
}

// Accepts the daemon's connection on a response pipe.
int accept(Comm_p* resp) { return NpAcceptInbound(resp); }

}  // namespace

// ---- Names and checks -----------------------------------------------------------------------

const char* jnlFlagToStr(int flag) {
  static const char* const kNames[] = {
      "journalValid", "journalInvalidActive", "journalInActive", "FSNotJournaled", "isNotEntireFilespace",
      "isEntireFilespaceIncr", "successfulFilespaceIncr", "addJournalEntry", "deleteJournalEntry",
      "deleteRestoreEntry", "resetJournal", "addExpireDirEntry", "deleteExpireDirEntry", "deleteAllExpireDir",
      "expireDirEntryList", "expireDirEntryCount", "renameDirOldName", "renameDirNewName", "expireObject",
      "backupFileorDir", "attribChange", "noMoreEntries", "journalReadError", "journalQueryInProgress",
      "journalQueryResults", "journalQueryHeartbeat", "journalQueryFailure", "startingInitialBackup",
      "ignoreEvent"};
  // The table is indexed by the flag itself, so its order must follow the flag values 0 to 28.
  return flag >= 0 && flag <= 28 ? kNames[flag] : "unknown";
}

const char* jnlVerbToStr(int code) {
  static const char* const kNames[] = {"unknown",         "FileSpaceID",    "FileSpaceIDResp", "QueryObj",
                                       "QueryObjResp",    "Notify",         "QueryIncNeeded",  "QueryIncNeededResp",
                                       "PipeClose",       "Ping",           "PingResp",        "LockJournal",
                                       "UnlockJournal",   "LockJournalResp", "Signon",         "SigonResp",
                                       "CloseSession"};
  // The shutdown code is answered ahead of the table, which covers only codes 1 to 16.
  if (code == JV_SHUTDOWN) return "Shutdown";
  return code >= 1 && code <= 16 ? kNames[code] : "unknown";
}

int isValidVerb(int code, char* name) {
  // Only verbs that answer a request count as valid here, so jnlRead refuses a request verb
  // arriving on a response pipe. name may be null; otherwise it must have room for the longest
  // verb name.
  const bool ok = code == JV_FILE_SPACE_ID_RESP || code == JV_QUERY_OBJ_RESP || code == JV_QUERY_INC_NEEDED_RESP ||
                  code == JV_PING_RESP || code == JV_LOCK_JOURNAL_RESP || code == JV_SIGNON_RESP;
  if (name) strcpy(name, ok ? jnlVerbToStr(code) : "???Unknown???");
  return ok ? 1 : 0;
}

int isValidEventType(int type, char* name) {
  static const char* const kNames[] = {
      "none", "RenameDirOld", "RenameDirNew", "Del", "Add", "Attrib", "FileChange", "FullIncr", "KillDB", "AddEntry",
      "DelEntry", "DelRestoreEntry", "AddIncNeeded", "DelIncNeeded", "RestartIncDB", "SubDirsYes", "SubDirsNo",
      "SubDirsNoNoEof", "QueryInProgress", "QueryResults", "QueryHeartbeat", "QueryFailed", "StartingBackup",
      "ResetJournal"};
  const bool ok = type >= 0 && type <= 23;
  if (name) strcpy(name, ok ? kNames[type] : "???Unknown???");
  return ok ? 1 : 0;
}

int checkField(const char* field, unsigned max, unsigned* len) {
  if (max == 0 || !field) return 0;
  // Looks for the terminator within max bytes only, so an unterminated field is refused rather
  // than read past its end. len gets the text length: "ab" in a field of 3 gives 2.
  const void* z = memchr(field, 0, max);
  if (!z) return 0;
  if (len) *len = static_cast<unsigned>(static_cast<const char*>(z) - field);
  return 1;
}

// Checks the length and the variable fields against the layout of the verb. Callers read fixed
// offsets and treat names as C strings after this, so a new response verb needs a case here as
// well as in isValidVerb.
int validateResponseVerb(const unsigned char* v) {
  const uint32_t len = get<uint32_t>(v, 0);
  switch (v[4]) {
    // The state must be 0 to 3, the range of the journal states that jnlProtoContact hands to its
    // caller.
    case JV_FILE_SPACE_ID_RESP: return len == 12 && get<uint32_t>(v, 8) <= 3;
    case JV_QUERY_OBJ_RESP: {
      if (len < 47) return 0;
      const uint32_t type = get<uint32_t>(v, 12);
      if (type > 2) return 0;
      if (type == 0 ? len != 47 : len <= 47) return 0;
      // The name field holds a name of length - 47 characters and its terminator: an
      // entry of no object (type 0) has the empty name, its terminator at offset 40.
      const uint32_t l = len - 47;
      unsigned at = 0;
      // The terminator must sit exactly at l, so a name with an earlier zero byte is refused. For
      // "/home/a" the length is 54, l is 7 and the terminator is at offset 47.
      if (l > JNL_MAX_NAME || !checkField(reinterpret_cast<const char*>(v + 40), l + 1, &at) || at != l) return 0;
      return isValidEventType(static_cast<int>(get<uint32_t>(v, 8)), nullptr);
    }
    case JV_QUERY_INC_NEEDED_RESP: {
      if (len < 15) return 0;
      // 12 bytes precede the name and 3 follow it, terminator included. "/home" gives length 20, l
      // of 5 and the terminator at offset 17; length 15 is the empty name.
      const uint32_t l = len - 15;
      unsigned at = 0;
      return l <= JNL_MAX_NAME && checkField(reinterpret_cast<const char*>(v + 12), l + 1, &at) && at == l;
    }
    case JV_PING_RESP: return len == 8;
    case JV_LOCK_JOURNAL_RESP: return len == 12;
    case JV_SIGNON_RESP:
      if (len != 268) return 0;
      // The pipe path must be terminated only when the result at offset 8 is 0, since
      // jnlProtoSignon does not use the path of a refused sign-on.
      return get<uint32_t>(v, 8) != 0 || checkField(reinterpret_cast<const char*>(v + 12), JNL_PIPE_FIELD, nullptr);
    default: return 0;
  }
}

// ---- Pipes ----------------------------------------------------------------------------------

void jnlSetPipeFolder(const char* folder) {
  std::lock_guard<std::mutex> g(gFolderMu);
  gFolder = folder ? folder : "";
}

Comm_p* jnlInitComm(const char* path, int inbound) {
  // The path must fit a pipe field with its terminator: 255 characters pass, 256 are refused.
  if (!path || strlen(path) >= JNL_PIPE_FIELD) return nullptr;
  // Each connection has a pool of its own, which freeComm destroys with it.
  const int pool = ZORPCREATE(4);
  if (pool < 0) return nullptr;
  Comm_p* c = commNewCommMethod(pool);
  if (!c) {
    ZORPDESTROY(pool);
    return nullptr;
  }
  snprintf(c->info.np.pipeName, sizeof c->info.np.pipeName, "%s", path);
  int rc;
  if (inbound) {
    rc = NpInitInbound(c, 0);
  } else {
    // Set only for the configured sign-on pipe; other daemon pipes leave it 0.
    c->info.np.quietMissing = signonPipePath() == path ? 1 : 0;
    // The daemon's pipes: FIFOs of root or of this user only, never through a link.
    rc = trustedPipe(path) ? NpOpen(c) : NP_RC_FAILED;
  }
  if (rc != 0) {
    freeComm(c);
    diag(__LINE__, "jnlInitComm: pipe '%s' cannot be opened (rc %d).\n", path, rc);
    return nullptr;
  }
  return c;
}

// Makes a response pipe and replaces stem with its full path, ready to be put in a request. stem
// must therefore be a buffer of JNL_PIPE_FIELD bytes, not a literal; null is allowed and gives the
// default name. Process and thread ids keep callers apart, but one thread must not have two pipes
// of the same stem open at once.
Comm_p* jnlInitInbound(char* stem) {
  std::string folder;
  if (!pipeFolder(&folder)) {
    diag(__LINE__, "jnlInitInbound: folder '%s' is not a private folder of this user.\n", folder.c_str());
    return nullptr;
  }
  // The 64 spare bytes let a path that is too long show up in the length test below instead of
  // being cut to one that seems to fit.
  char name[JNL_PIPE_FIELD + 64];
  const unsigned long pid = static_cast<unsigned long>(getpid()), tid = psThreadSelf();
  if (stem && stem[0])
    snprintf(name, sizeof name, "%s/%s%s_%lu_%lu", folder.c_str(), kStemPrefix, stem, pid, tid);
  else
    snprintf(name, sizeof name, "%s/%s_%lu_%lu", folder.c_str(), kNoStemName, pid, tid);
  if (strlen(name) >= JNL_PIPE_FIELD) return nullptr;
  Comm_p* c = jnlInitComm(name, 1);
  if (c && stem) memcpy(stem, name, strlen(name) + 1);  // shorter than JNL_PIPE_FIELD, checked above
  return c;
}

int jnlWrite(Comm_p* comm, unsigned char* verb, int async) {
  if (!comm || !verb) return JNL_RC_WRITE;
  // The length comes from the verb itself, so header must have filled it in before the write.
  const uint32_t len = get<uint32_t>(verb, 0);
  const int rc = async || TEST_JNLENABLEASYNCNOTIFY.on ? NpWriteAsync(comm, verb, len) : NpWrite(comm, verb, len);
  if (rc == 0 || rc == 221) return 0;
  // A missing reader is reported to the caller like other failures but not logged.
  if (rc != NP_RC_NO_READER) diag(__LINE__, "jnlWrite: write of verb %s failed (rc %d).\n", jnlVerbToStr(verb[4]), rc);
  return JNL_RC_WRITE;
}

// Waits for one answer and reads it into buf, which must hold JNL_MAX_VERB bytes. The wait only
// peeks at the header, so a timeout consumes nothing and can be repeated. *len stays 0 unless a
// complete, checked verb was read.
int jnlRead(Comm_p* jnl, Comm_p* resp, unsigned char* buf, unsigned* len) {
  if (len) *len = 0;
  if (!resp || !buf) return JNL_RC_NO_ANSWER;
  for (int retries = 0;;) {
    const int rc = NpPeek(resp, buf, JNL_HDR_LEN);
    if (rc == 0) break;
    if (rc != NP_RC_TIMEOUT) {
      diag(__LINE__, "jnlRead: waiting for the daemon's answer failed (%s%d).\n", "", rc);
      return JNL_RC_NO_ANSWER;
    }
    // Each timeout is followed by a ping to tell a slow daemon from a dead one. Ten answered pings
    // are allowed; the eleventh timeout gives up.
    if (retries >= kPingRetries) {
      diag(__LINE__, "jnlRead: the wait for the daemon's answer timed out.\n");
      return JNL_RC_NO_ANSWER;
    }
    // A null jnl makes the ping fail, so a caller without a request pipe gets just one wait.
    if (!jnlPing(jnl)) {
      diag(__LINE__, "jnlRead: the journal daemon does not respond.\n");
      return JNL_RC_NO_ANSWER;
    }
    ++retries;
  }
  int rc = NpRead(resp, buf, JNL_HDR_LEN);
  if (rc != 0) return rc;
  const uint32_t l = get<uint32_t>(buf, 0);
  // Checked before the body is read: the length decides how much goes into buf, and one above
  // JNL_MAX_VERB would overrun it.
  if (!isValidVerb(buf[4], nullptr) || l < JNL_HDR_LEN || l > JNL_MAX_VERB) {
    diag(__LINE__, "jnlRead: verb %s of length %d refused.\n", jnlVerbToStr(buf[4]), static_cast<int>(l));
    return RC_BAD_VERB;
  }
  if (l > JNL_HDR_LEN && (rc = NpRead(resp, buf + JNL_HDR_LEN, l - JNL_HDR_LEN)) != 0) return rc;
  if (!validateResponseVerb(buf)) {
    diag(__LINE__, "jnlRead: verb %s breaks its layout.\n", jnlVerbToStr(buf[4]));
    return RC_BAD_VERB;
  }
  if (len) *len = l;
  return 0;
}

// Ends a response pipe and frees it; jnl stays open. Callers must not use resp afterwards.
int jnlClose(Comm_p* jnl, Comm_p* resp) {
  if (!resp) return 0;
  NpTermInbound(resp);
  if (jnl) {
    unsigned char v[JNL_HDR_LEN + JNL_PIPE_FIELD];
    // The daemon is told by the pipe's name, so this has to happen before resp is freed. A failed
    // write is only traced, and resp is released all the same.
    pipeRequest(v, JV_PIPE_CLOSE, resp->info.np.pipeName);
    if (jnlWrite(jnl, v, 0) != 0) TRACE_VA(TR_JOURNAL, trSrcFile, __LINE__, "jnlClose: PipeClose not sent.\n");
  }
  freeComm(resp);
  return 0;
}

// ---- Requests -------------------------------------------------------------------------------

int jnlProtoClose(Comm_p* jnl) {
  if (!jnl) return 0;
  unsigned char v[12];
  // The bytes after the header stay zero. Whether or not the daemon can be told, the connection is
  // freed, so jnl is invalid after this call.
  header(v, JV_CLOSE_SESSION, sizeof v);
  if (jnlWrite(jnl, v, 0) != 0) TRACE_VA(TR_JOURNAL, trSrcFile, __LINE__, "jnlClose: CloseSession not sent.\n");
  freeComm(jnl);
  return 0;
}

// Opens the sign-on pipe, asks for a session and opens the pipe named in the answer. The sign-on
// connection is temporary and is closed on success and failure alike; the caller owns the returned
// one and ends it with jnlProtoClose.
Comm_p* jnlProtoSignon() {
  if (!psIsJournalSupported()) return nullptr;
  const std::string path = signonPipePath();
  Comm_p* out = jnlInitComm(path.c_str(), 0);
  if (!out) return nullptr;
  char stem[JNL_PIPE_FIELD] = "jnlSignonResp";
  Comm_p* resp = jnlInitInbound(stem);
  if (!resp) {
    diag(__LINE__, "jnlSignon: no response pipe.\n");
    jnlProtoClose(out);
    return nullptr;
  }
  unsigned char v[JNL_HDR_LEN + JNL_PIPE_FIELD];
  pipeRequest(v, JV_SIGNON, stem);
  unsigned char buf[JNL_MAX_VERB];
  int rc = NpWrite(out, v, sizeof v) == 0 ? 0 : JNL_RC_WRITE;
  // The daemon learns the response pipe's path from the request, so waiting for its connection
  // makes sense only once the write succeeded.
  if (rc == 0) rc = accept(resp);
  if (rc == 0) rc = jnlRead(out, resp, buf, nullptr);
  if (rc != 0) diag(__LINE__, "jnlSignon: sign-on failed (%s%d).\n", "", rc);
  // The response pipe goes first, because its PipeClose is sent through out. The answer remains
  // usable in buf, a local copy.
  jnlClose(out, resp);
  jnlProtoClose(out);
  if (rc != 0) return nullptr;
  if (buf[4] != JV_SIGNON_RESP) {
    diag(__LINE__, "jnlSignon: answered with %s.\n", jnlVerbToStr(buf[4]));
    return nullptr;
  }
  if (get<uint32_t>(buf, 8) != 0) {
    diag(__LINE__, "jnlSignon: the daemon refused the sign-on (%s%d).\n", "", static_cast<int>(get<uint32_t>(buf, 8)));
    return nullptr;
  }
  // The path was checked for its terminator by validateResponseVerb, and jnlInitComm applies the
  // owner and type checks to it as to the sign-on pipe.
  Comm_p* jnl = jnlInitComm(reinterpret_cast<const char*>(buf + 12), 0);
  if (!jnl) diag(__LINE__, "jnlSignon: session pipe '%s' cannot be opened.\n", reinterpret_cast<const char*>(buf + 12));
  return jnl;
}

char* JnlGetRealVolume(fileSpec_t* fspec) {
  if (!fspec || !fspec->fs) return nullptr;
  // The copy belongs to the fspec's pool, so callers do not free it.
  return mpStrDup(fspec->poolHandle, fspec->fs);
}

// Asks for the journal state of one file system and waits for the answer. *state is written only
// on success; the response pipe is closed on both outcomes.
int jnlProtoContact(Comm_p* jnl, const char* serverName, const char* nodeName, fileSpec_t* fspec, int wholeFs,
                    int* state) {
  const char* fs = JnlGetRealVolume(fspec);
  char stem[JNL_PIPE_FIELD] = "jnlFsIdResp";
  Comm_p* resp = jnlInitInbound(stem);
  if (!resp) return JNL_RC_NO_ANSWER;
  std::string v = namedRequest(JV_FILE_SPACE_ID, stem, fs ? fs : "", serverName ? serverName : "",
                               nodeName ? nodeName : "", wholeFs == 1 ? JF_ENTIRE_FS_INCR : JF_NOT_ENTIRE_FS);
  unsigned char buf[JNL_MAX_VERB];
  int rc = writeText(jnl, v, 0);
  if (rc == 0) rc = accept(resp);
  if (rc == 0) rc = jnlRead(jnl, resp, buf, nullptr);
  if (rc == 0 && buf[4] != JV_FILE_SPACE_ID_RESP) rc = RC_BAD_VERB;
  if (rc == 0 && state) *state = static_cast<int>(get<uint32_t>(buf, 8));
  jnlClose(jnl, resp);
  return rc;
}

int jnlProtoNotify(Comm_p* jnl, const char* serverName, const char* nodeName, const char* path, int64_t objTime,
                   int objType, int flag, int64_t insTime, int async) {
  std::string name = path ? path : "";
  // A directory's trailing slash is dropped, so "/home/" is sent as "/home"; the root "/" is kept.
  if (name.size() > 1 && name.back() == '/') name.pop_back();
  int event = JE_NONE;
  switch (flag) {
    case JF_SUCCESSFUL_FS_INCR: event = JE_FULL_INCR; break;
    case JF_ADD_JOURNAL_ENTRY: event = JE_ADD_ENTRY; break;
    case JF_DELETE_JOURNAL_ENTRY: event = JE_DEL_ENTRY; break;
    case JF_DELETE_RESTORE_ENTRY: event = JE_DEL_RESTORE_ENTRY; break;
    case JF_RESET_JOURNAL: event = JE_RESET_JOURNAL; break;
    case JF_ADD_EXPIRE_DIR: event = JE_ADD_INC_NEEDED; break;
    case JF_DELETE_EXPIRE_DIR: event = JE_DEL_INC_NEEDED; break;
    case JF_DELETE_ALL_EXPIRE_DIR: event = JE_RESTART_INC_DB; break;
    case JF_STARTING_INITIAL_BACKUP: event = JE_STARTING_BACKUP; break;
    default: break;
  }
  // Only the low three bits carry the type: 9 & 7 is 1, a file. Values other than 1 and 2 are sent
  // as 0.
  const int low = objType & 7;
  const std::string server = serverName ? serverName : "", node = nodeName ? nodeName : "";
  const size_t o = name.size(), s = server.size() & 0xFF, d = node.size();
  // 50 fixed bytes, the names and 5 zero bytes. With "/a/b" (4), a server of 3 and a node of 2
  // characters the verb is 64 bytes: server at 54, node at 57.
  std::string v(55 + o + s + d, '\0');
  auto* p = reinterpret_cast<unsigned char*>(v.data());
  header(p, JV_NOTIFY, static_cast<uint32_t>(v.size()));
  put<uint32_t>(p, 8, static_cast<uint32_t>(event));
  put<uint32_t>(p, 12, low == 1 ? 1u : low == 2 ? 2u : 0u);
  // An insert time of 0 is replaced by the current time, while objTime goes out as given.
  put<int64_t>(p, 16, insTime ? insTime : static_cast<int64_t>(time(nullptr)));
  put<int64_t>(p, 24, objTime);
  p[40] = static_cast<unsigned char>(s);
  put<uint16_t>(p, 42, 0);
  put<uint16_t>(p, 44, static_cast<uint16_t>(o));
  put<uint16_t>(p, 46, static_cast<uint16_t>(o));
  put<uint16_t>(p, 48, static_cast<uint16_t>(s + d));
  memcpy(p + 50, name.data(), o);
  memcpy(p + 50 + o, server.data(), s);
  memcpy(p + 50 + o + s, node.data(), d);
  // No response pipe is named: a notice gets no answer, so the result tells only about the write.
  return writeText(jnl, v, async || TEST_JNLENABLEASYNCNOTIFY.on);
}

int JnlQueryName(Comm_p* jnl, const char* respPath, const char* serverName, const char* nodeName, char* name,
                 int action) {
  // Works on the caller's buffer, so name must be writable; it comes first so that namedRequest
  // measures and sends the encoded text.
  cuEncodePattern(name);
  std::string v = namedRequest(JV_QUERY_OBJ, respPath, name, serverName ? serverName : "", nodeName ? nodeName : "",
                               static_cast<uint32_t>(action));
  return writeText(jnl, v, 0);
}

// Starts a query and leaves its answers to be read with jnlNextQueryResp. When an error comes
// after the pipe was made, *resp is still set, and the caller closes it with the two-argument
// jnlClose.
int jnlQuery(Comm_p* jnl, Comm_p** resp, const char* serverName, const char* nodeName, fileSpec_t* fspec,
             int subDirs) {
  char stem[JNL_PIPE_FIELD] = "jnlQryResp";
  *resp = jnlInitInbound(stem);
  if (!*resp) {
    diag(__LINE__, "jnlQuery: no response pipe.\n");
    return JNL_RC_QUERY_PIPE;
  }
  std::string name;
  const bool named = fspec && ((fspec->hl && fspec->hl[0]) || (fspec->ll && fspec->ll[0]));
  if (named) {
    const char* full = fmGetActualFullName(fspec);
    name = full ? full : "";
  } else {
    const std::string fs = fspec && fspec->fs ? fspec->fs : "";
    name = fs.size() == 1 ? fs + "*" : fs + "/*";
  }
  const int rc = JnlQueryName(jnl, stem, serverName, nodeName, name.data(), subDirs ? JE_SUBDIRS_YES : JE_SUBDIRS_NO);
  if (rc != 0) return rc;
  if (accept(*resp) != 0) {
    diag(__LINE__, "jnlQuery: the daemon did not connect the response pipe.\n");
    return JNL_RC_QUERY_PIPE;
  }
  return 0;
}

namespace {

// Reads answers until the last one and queues each as an entry. The loop's end is queued too, as
// an entry whose event tells a normal end from an error, so the consumer need not watch the
// thread. finalRc keeps the outcome: 0 after the daemon's end mark.
void* queryResponseThread(void* arg) {
  auto* a = static_cast<jnlQueryRespThreadArgs*>(arg);
  a->running = 1;
  int final = 0;
  unsigned char buf[JNL_MAX_VERB];
  for (;;) {
    memset(buf, 0, sizeof buf);
    unsigned len = 0;
    const int rc = jnlRead(a->jnl, a->resp, buf, &len);
    // Stays the event of an ordinary answer, whose real meaning jnlNextQueryResp takes from the
    // copied verb.
    int event = JF_IGNORE_EVENT, code = 0;
    bool last = false;
    if (rc != 0) {
      event = JF_READ_ERROR;
      code = rc;
      // A failed read leaves no verb worth copying, so the entry carries only its event and code.
      len = 0;
      final = -1;
      last = true;
    } else if (buf[4] != JV_QUERY_OBJ_RESP) {
      diag(__LINE__, "JnlQueryResponseThread: unexpected verb %s.\n", jnlVerbToStr(buf[4]));
      event = JF_READ_ERROR;
      code = RC_BAD_VERB;
      final = -1;
      last = true;
    } else if (get<uint32_t>(buf, 8) == JE_NONE) {
      event = JF_NO_MORE_ENTRIES;
      last = true;
    } else if (get<uint32_t>(buf, 8) == JE_QUERY_FAILED) {
      event = JF_QUERY_FAILURE;
      code = -1;
      final = -1;
      last = true;
    }
    // The verb's bytes follow the entry in one block. Once queued the block belongs to the
    // consumer, and jnlNextQueryResp frees it; only a refused entry is freed here.
    auto* e = static_cast<jnlQueryRespEntry*>(ZORMALLOC(sizeof(jnlQueryRespEntry) + len));
    if (!e) {
      diag(__LINE__, "JnlQueryResponseThread: no memory for an entry.\n");
      final = RC_NO_MEMORY;
      break;
    }
    e->event = event;
    e->rc = code;
    e->dataLen = len;
    memcpy(e->data, buf, len);
    const int q = a->fifo->fifoQinsert(e);
    if (q != 0) {
      diag(__LINE__, "JnlQueryResponseThread: the queue refused an entry (%s%d).\n", "", q);
      ZORFREE(e);
      final = q;
      break;
    }
    if (last) break;
  }
  // Set before running is cleared, because the caller takes running as the sign of the thread's
  // end.
  a->finalRc = final;
  a->running = 0;
  return nullptr;
}

}  // namespace

int JnlStartQueryResponseThread(Comm_p* jnl, Comm_p* resp, fifoObject* fifo, jnlQueryRespThreadArgs* args) {
  // The thread works on args itself, so args, the queue and both connections must last until
  // running is 0 again.
  args->fifo = fifo;
  args->jnl = jnl;
  args->resp = resp;
  ThreadCreate tc;
  tc.threadId = &args->threadId;
  tc.handle = &args->handle;
  tc.start = queryResponseThread;
  tc.argument = args;
  // Running from here on: the caller waits for the thread's end by this flag.
  args->running = 1;
  const int rc = psThreadCreate(&tc);
  if (rc != 0) {
    // No thread will clear the flag in this case, and a caller waiting on it would never return.
    args->running = 0;
    diag(__LINE__, "JnlStartQueryResponseThread: the thread did not start (%s%d).\n", "", rc);
  }
  psThreadDelay(1000);
  return rc;
}

// Turns the next answer into an object and the action for it, taken from fifo when given and
// otherwise read from resp. A null result alone does not mean the end: *action tells no more
// entries, progress, heartbeat and results from failure. It starts as a read error, so early
// returns report one.
fileSpec_t* jnlNextQueryResp(Comm_p* jnl, Comm_p* resp, int64_t* objTime, int* objType, uint32_t* hits, int* action,
                             char** nameParts, fifoObject* fifo) {
  *action = JF_READ_ERROR;
  if (hits) *hits = 0;
  unsigned char buf[JNL_MAX_VERB + 2];
  uint32_t len = 0;
  if (fifo) {
    void* item = nullptr;
    if (fifo->fifoQget(&item) != 0 || !item) {
      diag(__LINE__, "jnlNextQueryResp: the response queue failed.\n");
      return nullptr;
    }
    auto* e = static_cast<jnlQueryRespEntry*>(item);
    // Error entries may hold no verb, and a shorter one than 47 bytes lacks the fixed fields read
    // below.
    if (e->event == JF_READ_ERROR || e->event == JF_QUERY_FAILURE || e->dataLen < 47 || e->dataLen > JNL_MAX_VERB) {
      if (e->event == JF_QUERY_FAILURE) *action = JF_QUERY_FAILURE;
      ZORFREE(e);
      return nullptr;
    }
    len = e->dataLen;
    memcpy(buf, e->data, len);
    ZORFREE(e);
  } else {
    unsigned got = 0;
    if (jnlRead(jnl, resp, buf, &got) != 0 || buf[4] != JV_QUERY_OBJ_RESP) {
      diag(__LINE__, "jnlNextQueryResp: no answer read.\n");
      return nullptr;
    }
    len = got;
  }
  // buf has two bytes beyond the largest verb, so this write fits even when len is JNL_MAX_VERB.
  buf[len] = '\0';
  std::string name = reinterpret_cast<const char*>(buf + 40);
  switch (get<uint32_t>(buf, 8)) {
    case JE_NONE:
      *action = JF_NO_MORE_ENTRIES;
      // The count at offset 32 comes with the end mark and with query results, not with objects.
      if (hits) *hits = get<uint32_t>(buf, 32);
      return nullptr;
    // Both halves of a directory rename get a slash, so "/home/a" is parsed as "/home/a/".
    case JE_RENAME_DIR_OLD: *action = JF_RENAME_DIR_OLD; name += "/"; break;
    case JE_RENAME_DIR_NEW: *action = JF_RENAME_DIR_NEW; name += "/"; break;
    case JE_DEL: *action = JF_EXPIRE_OBJECT; break;
    case JE_ADD:
    // A new object and a changed one need the same action, a backup.
    case JE_FILE_CHANGE: *action = JF_BACKUP_OBJECT; break;
    case JE_ATTRIB: *action = JF_ATTRIB_CHANGE; break;
    case JE_QUERY_IN_PROGRESS: *action = JF_QUERY_IN_PROGRESS; return nullptr;
    case JE_QUERY_RESULTS:
      *action = JF_QUERY_RESULTS;
      if (hits) *hits = get<uint32_t>(buf, 32);
      return nullptr;
    case JE_QUERY_HEARTBEAT: *action = JF_QUERY_HEARTBEAT; return nullptr;
    default:
      diag(__LINE__, "jnlNextQueryResp: action %s%d is not an object's.\n", "", static_cast<int>(get<uint32_t>(buf, 8)));
      return nullptr;
  }
  // For renames *objTime is left as the caller had it.
  if (*action != JF_RENAME_DIR_OLD && *action != JF_RENAME_DIR_NEW && objTime) *objTime = get<int64_t>(buf, 24);
  if (objType) *objType = get<uint32_t>(buf, 12) == 2 ? 2 : 1;
  fileSpec_t* f = parseFullQName(name.c_str(), nameParts);
  if (f) {
    f->fromJournal = 1;
    f->journalInsertTime = get<int64_t>(buf, 16);
  }
  return f;
}

// Sends the request and waits for the connection only; jnlNextExpireResp reads the answers. The
// selector is 2 for the list of directories and 1 otherwise. resp remains the caller's on failure
// as well.
int jnlQueryExpireDirs(Comm_p* jnl, Comm_p* resp, const char* serverName, const char* nodeName, const char* fsName,
                       int kind) {
  if (!resp) return JNL_RC_QUERY_PIPE;
  std::string v = namedRequest(JV_QUERY_INC_NEEDED, resp->info.np.pipeName, fsName ? fsName : "",
                               serverName ? serverName : "", nodeName ? nodeName : "",
                               kind == JF_EXPIRE_DIR_LIST ? 2u : 1u);
  int rc = writeText(jnl, v, 0);
  if (rc == 0) rc = accept(resp);
  return rc;
}

// With count it reads one number, closes resp and returns null, so resp must not be used again. A
// failed read returns earlier and leaves resp open. Without count it gives one directory per call,
// with null for the end of the list and for a failed read alike.
fileSpec_t* jnlNextExpireResp(Comm_p* jnl, Comm_p* resp, uint32_t* count) {
  unsigned char buf[JNL_MAX_VERB + 2];
  unsigned len = 0;
  if (jnlRead(jnl, resp, buf, &len) != 0 || buf[4] != JV_QUERY_INC_NEEDED_RESP) return nullptr;
  if (count) {
    *count = get<uint32_t>(buf, 8);
    jnlClose(jnl, resp);
    return nullptr;
  }
  // Length 15 is an empty name, which ends the list.
  if (len == 15) return nullptr;
  buf[len] = '\0';
  std::string name = reinterpret_cast<const char*>(buf + 12);
  name += "/";
  return parseFullQName(name.c_str(), nullptr);
}

namespace {

// Sends a lock or unlock and returns the daemon's 16-bit result from offset 8, or a local code
// when the exchange failed. Both share the return value. resp stays open for the caller to close.
int lockRequest(Comm_p* jnl, Comm_p* resp, int code, uint16_t duration, const char* fs) {
  if (!resp) return JNL_RC_NO_ANSWER;
  const size_t f = strlen(fs);
  std::string v(280 + f, '\0');
  auto* p = reinterpret_cast<unsigned char*>(v.data());
  header(p, code, static_cast<uint32_t>(v.size()));
  putPipe(p + JNL_HDR_LEN, resp->info.np.pipeName);
  put<int64_t>(p, 264, static_cast<int64_t>(time(nullptr)));
  // Only a lock carries a duration, which moves the later fields by two bytes: the name starts at
  // 278 for a lock and at 276 for an unlock. The size is 280 + f for both, leaving 2 or 4 zero
  // bytes at the end.
  size_t at = 272;
  if (code == JV_LOCK_JOURNAL) {
    put<uint16_t>(p, 272, duration);
    at = 274;
  }
  put<uint16_t>(p, at, 0);
  put<uint16_t>(p, at + 2, static_cast<uint16_t>(f));
  memcpy(p + at + 4, fs, f);
  unsigned char buf[JNL_MAX_VERB];
  int rc = writeText(jnl, v, 0);
  if (rc == 0) rc = accept(resp);
  if (rc == 0) rc = jnlRead(jnl, resp, buf, nullptr);
  if (rc == 0 && buf[4] != JV_LOCK_JOURNAL_RESP) rc = RC_BAD_VERB;
  return rc == 0 ? get<uint16_t>(buf, 8) : rc;
}

}  // namespace

int jnlLock(Comm_p* jnl, Comm_p* resp, uint16_t duration, fileSpec_t* fspec, const char* fsName) {
  // An explicit fsName wins over the fspec's file system; with neither, an empty name is sent.
  const char* fs = fsName ? fsName : fspec && fspec->fs ? fspec->fs : "";
  if (TEST_JNLLOCKDURATION.on) duration = static_cast<uint16_t>(TEST_JNLLOCKDURATION.value);
  return lockRequest(jnl, resp, JV_LOCK_JOURNAL, duration, fs);
}

int jnlUnlock(Comm_p* jnl, Comm_p* resp, fileSpec_t* fspec) {
  return lockRequest(jnl, resp, JV_UNLOCK_JOURNAL, 0, fspec && fspec->fs ? fspec->fs : "");
}

// Answers 1 when the daemon replied with a PingResp, else 0. It uses a response pipe of its own,
// so it can run while jnlRead waits on another one.
int jnlPing(Comm_p* jnl) {
  if (!jnl) return 0;
  char stem[JNL_PIPE_FIELD] = "jnlPingResp";
  Comm_p* resp = jnlInitInbound(stem);
  if (!resp) return 0;
  unsigned char v[JNL_HDR_LEN + JNL_PIPE_FIELD];
  pipeRequest(v, JV_PING, stem);
  unsigned char buf[JNL_HDR_LEN];
  // Peeks once instead of calling jnlRead, which would ping again on a timeout and recurse.
  bool ok = jnlWrite(jnl, v, 0) == 0 && accept(resp) == 0 && NpPeek(resp, buf, JNL_HDR_LEN) == 0 &&
            NpRead(resp, buf, JNL_HDR_LEN) == 0;
  if (ok && (get<uint32_t>(buf, 0) != JNL_HDR_LEN || buf[4] != JV_PING_RESP)) {
    diag(__LINE__, "jnlPing: the answer is not a PingResp.\n");
    ok = false;
  }
  jnlClose(jnl, resp);
  return ok ? 1 : 0;
}

void jnlProtoShortPing(Comm_p* jnl) {
  if (!jnl) return;
  unsigned char v[JNL_HDR_LEN + JNL_PIPE_FIELD];
  // The empty path leaves the pipe field all zero, as no response pipe exists for this ping. The
  // write's result is dropped.
  pipeRequest(v, JV_PING, "");
  jnlWrite(jnl, v, 0);
}
