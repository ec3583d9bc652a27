// A scripted library of the API's name for the NAS plug-in's tests.
#include "fakeapi.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "api/zorapi.h"

namespace {

struct State {
  std::mutex mu;
  std::string calls;
  std::map<std::string, std::map<int, int>> answers;  // call -> nth (0 every) -> code
  std::map<std::string, int> counts;
  uint16_t version = 7, release = 1, level = 1;
  uint8_t tokenLength = 17;
  std::atomic<uint32_t> nextHandle{100};
};
State& S() {
  static State* s = new State;
  return *s;
}

std::string hex(const uint8_t* p, size_t n) {
  std::string out;
  char b[3];
  for (size_t i = 0; i < n && i < 64; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    out += b;
  }
  return out;
}
std::string str(const char* p) { return p ? p : "(null)"; }

// Logs the call and gives its scripted answer.
int16_t call(const std::string& name, const std::string& args) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  s.calls += name + (args.empty() ? "" : " " + args) + "\n";
  const int n = ++s.counts[name];
  auto it = s.answers.find(name);
  if (it == s.answers.end()) return 0;
  auto at = it->second.find(n);
  if (at != it->second.end()) return static_cast<int16_t>(at->second);
  at = it->second.find(0);
  return at != it->second.end() ? static_cast<int16_t>(at->second) : 0;
}

}  // namespace

extern "C" {

void fakeApiReset() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.mu);
  s.calls.clear();
  s.answers.clear();
  s.counts.clear();
  s.version = 7;
  s.release = 1;
  s.level = 1;
  s.tokenLength = 17;
  s.nextHandle = 100;
}
void fakeApiAnswer(const char* name, int nth, int code) {
  std::lock_guard<std::mutex> g(S().mu);
  S().answers[name][nth] = code;
}
void fakeApiVersion(uint16_t version, uint16_t release, uint16_t level) {
  S().version = version;
  S().release = release;
  S().level = level;
}
void fakeApiTokenLength(uint8_t length) { S().tokenLength = length; }
const char* fakeApiCalls() {
  static std::string copy;
  std::lock_guard<std::mutex> g(S().mu);
  copy = S().calls;
  return copy.c_str();
}

void kvtQueryApiVersionEx(kvtApiVersionEx* v) {
  v->version = S().version;
  v->release = S().release;
  v->level = S().level;
  v->subLevel = 0;
}
void zorQueryApiVersionEx(zorApiVersionEx* v) { kvtQueryApiVersionEx(v); }

int16_t kvtSetUp(zorBool_t mt, kvtEnvSetUp* e) {
  return call("kvtSetUp", "mt=" + std::to_string(mt) + " version=" + std::to_string(e->stVersion) + " dir=" +
                              e->zoriDir + " config=" + e->zoriConfig + " log=" + e->zoriLog + " name=" + e->logName +
                              " flags=" + std::to_string(e->caseSensitive) + std::to_string(e->setUpAgain));
}
int16_t zorCleanUp(zorBool_t mt) { return call("zorCleanUp", "mt=" + std::to_string(mt)); }

int16_t kvtInitEx(kvtUint32_t* h, kvtInitExIn_t* in, kvtInitExOut_t*) {
  int16_t rc = call("kvtInitEx", "version=" + std::to_string(in->stVersion) + " node=" + str(in->nodeName) +
                                     " password=" + str(in->password) + " user=" + str(in->userName) + " type=" +
                                     str(in->applType) + " config=" + str(in->configfile) + " delim=" +
                                     std::string(1, in->dirDelimiter) + " flags=" + std::to_string(in->useUnicode) +
                                     std::to_string(in->crossPlatform) + " api=" +
                                     std::to_string(in->callerApiVersion->version) + "." +
                                     std::to_string(in->callerApiVersion->release) + "." +
                                     std::to_string(in->callerApiVersion->level));
  if (rc == 0) *h = ++S().nextHandle;
  return rc;
}
int16_t zorTerminate(zorUint32_t h) { return call("zorTerminate", "handle=" + std::to_string(h)); }

int16_t kvtSignOnAsAdmin(kvtUint32_t* h, kvtSignOnIn_t* in, kvtSignOnOut_t* out) {
  int16_t rc = call("kvtSignOnAsAdmin", "version=" + std::to_string(in->stVersion) + " user=" + str(in->userName) +
                                            " password=" + str(in->reserved2));
  out->stVersion = 1;
  out->authorityInfo = 7;
  if (rc == 0 || rc == 52) *h = ++S().nextHandle;
  return rc;
}
int16_t kvtSignOnAuthEx(kvtUint32_t h, kvtSignOnAuthExIn_t* in, kvtSignOnAuthExOut_t* out) {
  int16_t rc = call("kvtSignOnAuthEx", "handle=" + std::to_string(h) + " d1=" + hex(in->authData, in->authDataLen) +
                                           " d2=" + hex(in->authData2, in->authData2Len) +
                                           " legacy=" + std::to_string(in->legacyAuth));
  out->stVersion = 1;
  for (int i = 0; i < 4; ++i) {
    out->authData[i] = static_cast<uint8_t>(0xA0 + i);
    out->authData2[i] = static_cast<uint8_t>(0xB0 + i);
  }
  out->authDataLen = 4;
  out->authData2Len = 4;
  // A scripted answer of 900 stands for an answer with a length beyond its buffer.
  if (rc == 900) {
    out->authDataLen = 65;
    return 0;
  }
  return rc;
}
int16_t kvtSoAuthResult(kvtUint32_t* h, kvtSoAuthResultIn_t* in, kvtSoAuthResultOut_t* out) {
  int16_t rc = call("kvtSoAuthResult", "handle=" + std::to_string(*h) + " d1=" + hex(in->authData, in->authDataLen) +
                                           " legacy=" + std::to_string(in->legacyAuth));
  out->stVersion = 1;
  out->result = 7;
  out->reason = 9;
  for (int i = 0; i < 8; ++i) {
    out->date1[i] = static_cast<uint8_t>(i + 1);
    out->date2[i] = static_cast<uint8_t>(i + 11);
  }
  *h += 1000;  // the API may replace the handle
  return rc;
}
int16_t kvtBeginVerifierUpdate(kvtUint32_t h, kvtBeginVerifierUpdateIn_t* in, kvtVerifierUpdateOut_t* out) {
  out->stVersion = 1;
  return call("kvtBeginVerifierUpdate", "handle=" + std::to_string(h) + " name=" + str(in->nodeName) +
                                            " skip=" + std::to_string(in->skipSignOn));
}
int16_t kvtVerifierUpdate(kvtUint32_t h, kvtVerifierUpdateIn_t* in, kvtVerifierUpdateOut_t* out) {
  out->stVersion = 1;
  return call("kvtVerifierUpdate", "handle=" + std::to_string(h) + " v1=" + hex(in->verifier, in->verifierLen) +
                                       " v2=" + hex(in->verifier2, in->verifier2Len));
}

int16_t kvtBeginQuery(kvtUint32_t h, kvtQueryType type, void* record) {
  std::string args = "handle=" + std::to_string(h) + " type=" + std::to_string(type);
  if (type == qtKvtBackup) {
    auto* r = static_cast<kvtQryBackupData*>(record);
    args += " version=" + std::to_string(r->stVersion) + " fs=" + r->objName->fs + " objtype=" +
            std::to_string(r->objName->objType) + " state=" + std::to_string(r->objState) +
            " token=" + std::to_string(r->tocSetToken);
  } else if (type == qtTocBackup) {
    auto* r = static_cast<kvtQryTocBackupData*>(record);
    args += " fs=" + std::string(r->objName->fs) + " token=" + std::to_string(r->tocSetToken);
  } else if (type == qtRemoteFS) {
    args += " node=" + std::string(static_cast<kvtQryRemoteFSData*>(record)->nodeName);
  } else if (type == qtOption) {
    args += " option=" + std::string(static_cast<kvtQryOptionData*>(record)->optName);
  }
  return call("kvtBeginQuery", args);
}
int16_t kvtGetNextQObj(kvtUint32_t h, DataBlk* blk) {
  const uint16_t v = *reinterpret_cast<uint16_t*>(blk->bufferPtr);
  int16_t rc = call("kvtGetNextQObj", "handle=" + std::to_string(h) + " len=" + std::to_string(blk->bufferLen) +
                                          " version=" + std::to_string(v));
  if (rc == 2200 && blk->bufferLen >= sizeof(kvtQryRespFSData) && v == kvtQryRespFSDataVersion) {
    auto* r = reinterpret_cast<kvtQryRespFSData*>(blk->bufferPtr);
    std::snprintf(r->fsName, sizeof r->fsName, "/vol1");
    std::snprintf(r->fsType, sizeof r->fsType, "API:WAFL");
  }
  return rc;
}
int16_t kvtEndQuery(kvtUint32_t h) { return call("kvtEndQuery", "handle=" + std::to_string(h)); }
int16_t kvtEndGetObj(kvtUint32_t h) { return call("kvtEndGetObj", "handle=" + std::to_string(h)); }
int16_t zorEndGetData(zorUint32_t h) { return call("zorEndGetData", "handle=" + std::to_string(h)); }

int16_t kvtBindMC(kvtUint32_t h, kvtObjName* n, kvtSendType st, kvtBindMCResult* r) {
  std::snprintf(r->mcName, sizeof r->mcName, "NASCLASS");
  std::snprintf(r->backupDestination, sizeof r->backupDestination, "NASPOOL");
  return call("kvtBindMC", "handle=" + std::to_string(h) + " fs=" + n->fs + " hl=" + n->hl + " ll=" + n->ll +
                               " objtype=" + std::to_string(n->objType) + " sendtype=" + std::to_string(st));
}
int16_t kvtRegisterFS(kvtUint32_t h, kvtRegFSData* r) {
  return call("kvtRegisterFS", "handle=" + std::to_string(h) + " version=" + std::to_string(r->stVersion) + " fs=" +
                                   r->fsName + " type=" + r->fsType + " occupancy=" + std::to_string(r->occupancy.lo) +
                                   " capacity=" + std::to_string(r->capacity.lo) +
                                   " info=" + std::to_string(r->fsAttr.fsInfoLength));
}
int16_t kvtUpdateFS(kvtUint32_t h, char* fs, kvtFSUpd* u, kvtUint32_t mask) {
  char m[16];
  std::snprintf(m, sizeof m, "%#x", mask);
  return call("kvtUpdateFS", "handle=" + std::to_string(h) + " fs=" + fs + " version=" + std::to_string(u->stVersion) +
                                 " occupancy=" + std::to_string(u->occupancy.lo) +
                                 " capacity=" + std::to_string(u->capacity.lo) + " mask=" + m);
}
int16_t kvtDeleteFS(kvtUint32_t h, char* fs, unsigned char repository) {
  return call("kvtDeleteFS", "handle=" + std::to_string(h) + " fs=" + fs + " repository=" + std::to_string(repository));
}
int16_t kvtBeginTxn(kvtUint32_t h) { return call("kvtBeginTxn", "handle=" + std::to_string(h)); }
int16_t kvtEndTxn(kvtUint32_t h, uint8_t vote, uint16_t* reason) {
  const std::string args = "handle=" + std::to_string(h) + " vote=" + std::to_string(vote) +
                           " reason=" + std::to_string(reason ? *reason : 0);
  int16_t rc = call("kvtEndTxn", args);
  // A scripted answer of 2302 comes with the server's reason 11.
  if (rc == 2302 && reason) *reason = 11;
  return rc;
}
int16_t kvtSendObj(kvtUint32_t h, kvtSendType st, void* buf, kvtObjName* n, kvtObjAttr* a, DataBlk* blk) {
  return call("kvtSendObj", "handle=" + std::to_string(h) + " sendtype=" + std::to_string(st) +
                                " buffer=" + (buf ? "set" : "none") + " objtype=" + std::to_string(n->objType) +
                                " attr=" + std::to_string(a->stVersion) + " owner=" + a->owner +
                                " size=" + std::to_string(a->sizeEst.lo) + " compressed=" +
                                std::to_string(a->objCompressed) + " info=" + std::to_string(a->objInfoLen) +
                                " class=" + str(a->mcnameP) + " data=" + (blk ? "set" : "none"));
}
int16_t kvtEndSendObj(kvtUint32_t h) { return call("kvtEndSendObj", "handle=" + std::to_string(h)); }

int16_t kvtBeginGetData(kvtUint32_t h, zorBool_t mountWait, uint32_t getType, zorGetList* list) {
  return call("kvtBeginGetData", "handle=" + std::to_string(h) + " wait=" + std::to_string(mountWait) + " type=" +
                                     std::to_string(getType) + " version=" + std::to_string(list->stVersion) +
                                     " count=" + std::to_string(list->numObjId) +
                                     " id=" + std::to_string(list->objId[0].hi) + "-" + std::to_string(list->objId[0].lo));
}
int16_t kvtEndGetData(kvtUint32_t h) { return call("kvtEndGetData", "handle=" + std::to_string(h)); }

int16_t kvtRemoteInit(kvtUint32_t h, kvtRemoteInitIn_t* in, kvtRemoteInitOut_t* out) {
  int16_t rc = call("kvtRemoteInit", "handle=" + std::to_string(h) + " version=" + std::to_string(in->stVersion) +
                                         " mover=" + std::to_string(in->remoteMoverType) + " op=" +
                                         std::to_string(in->operation) + " wait=" + std::to_string(in->mountWait) +
                                         " pool=" + in->destinationPool + " node=" + in->nodeName + " fs=" +
                                         in->fsName + " toc=" + std::to_string(in->tocMode) + "/" +
                                         std::to_string(in->tocModeFixed));
  // A scripted answer of 900 stands for the server's result code 4 in the output.
  out->resultCode = rc == 900 ? 4 : 0;
  return rc == 900 ? 0 : rc;
}
int16_t kvtRemoteRef(kvtUint32_t h, kvtRemoteRefIn_t* in, kvtRemoteRefOut_t*) {
  return call("kvtRemoteRef", "handle=" + std::to_string(h) + " version=" + std::to_string(in->stVersion) + " mover=" +
                                  std::to_string(in->remoteMoverType) + " op=" + std::to_string(in->operation) +
                                  " reserved=" + std::to_string(in->reserved) + " dst=" + in->destFsName);
}
int16_t kvtSendImageObjRtrv(kvtUint32_t h, kvtImageObjRtrvIn_t* in) {
  return call("kvtSendImageObjRtrv", "handle=" + std::to_string(h) + " fsid=" + std::to_string(in->fsID) +
                                         " objtype=" + std::to_string(in->objType) + " hl=" + in->hl + " ll=" + in->ll +
                                         " id=" + std::to_string(in->objIdHi) + "-" + std::to_string(in->objIdLo) +
                                         " state=" + std::to_string(in->objState) +
                                         " token=" + std::to_string(in->tocSetToken));
}
int16_t kvtRemoteBegin(kvtUint32_t h, kvtRemoteBeginIn_t* in, kvtRemoteBeginOut_t* out) {
  int16_t rc = call("kvtRemoteBegin", "handle=" + std::to_string(h) + " node=" + in->nodeName +
                                          " version=" + std::to_string(out->stVersion));
  if (rc != 0) return rc;
  out->processID = 42;
  out->procStartTime = zorDate{2026, 12, 30, 1, 2, 3};
  out->procToken[0] = S().tokenLength;
  std::memset(out->procToken + 1, 'T', sizeof out->procToken - 1);
  out->remoteMoverType = 1;
  out->operationType = 5;
  std::snprintf(out->sourceFsName, sizeof out->sourceFsName, "/vol1");
  std::snprintf(out->destFsName, sizeof out->destFsName, "/vol2");
  out->totalBytesInOp = {1, 2};
  std::snprintf(out->nodeName, sizeof out->nodeName, "NODE1");
  std::snprintf(out->initiatingAdmin, sizeof out->initiatingAdmin, "ADM1");
  out->status = 1;
  return 0;
}
int16_t kvtLoadToc(kvtUint32_t h, kvtLoadTocIn_t* in, kvtLoadTocOut_t* out) {
  int16_t rc = call("kvtLoadToc", "handle=" + std::to_string(h) + " version=" + std::to_string(in->stVersion) +
                                      " action=" + std::to_string(in->action) + " list=" + (in->idList ? "set" : "none") +
                                      " token=" + std::to_string(in->tocSetToken) +
                                      " merge=" + std::to_string(in->mergeActive));
  out->tocSetToken = 77;
  out->status = 2;
  out->abortReasonCode = 0;
  out->percentComplete = 100;
  out->statusQryDelay = 3;
  return rc;
}

int16_t kvtRCMsg(kvtUint32_t, int16_t rc, char* msg) {
  std::snprintf(msg, ZOR_MAX_RC_MSG_LENGTH + 1, "API text of %d", rc);
  return 0;
}
int16_t kvtTrace(kvtUint32_t h, char* text) { return call("kvtTrace", "handle=" + std::to_string(h) + " " + str(text)); }
int16_t kvtTraceEx(kvtTraceExIn_t* in) { return call("kvtTraceEx", str(in->traceText)); }
int16_t kvtLogEventEx(kvtUint32_t h, kvtLogExIn_t* in, kvtLogExOut_t*) {
  return call("kvtLogEventEx", "handle=" + std::to_string(h) + " version=" + std::to_string(in->stVersion) +
                                   " id=" + in->appMsgID + " type=" + std::to_string(in->logType) + " " +
                                   str(in->message));
}

}  // extern "C"
