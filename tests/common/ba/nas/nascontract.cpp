// A NAS plug-in that keeps the contract of the real one for the tests.  It answers
// queries from a control file, hands out the remote processes a test started on the
// stand-in server, plays progress events through the callback, and records every
// record it gets, one line per call, in the control file's name plus ".log".
//
// Control file (ZOR_NAS_CONTRACT names it), one entry a line:
//   filer  <fs> <type> <occupancy> <capacity>      answers of query 7
//   space  <fs> <type> <occupancy> <capacity> [<fsid>]  answers of query 2
//   option <name> <value>                          answers of query 8 for that name
//   image  <fs> <state> <objid> <size> <toc 0|1> <info>   answers of queries 1 and 9
//          [<fsid> <type> <copy group> <base id> <stored> <expires> <base info>]
//          (dates as YYYYMMDDhhmmss)
//   remote <process id> <token> <total bytes>      the next piNasSend or piNasGet answer
//   event  <restore 0|1> <type> <bytes> <size> <name>     callbacks of piNasGet
//   fail   <entry> <code>                          the entry answers code
//   failinit <n> <code>                            the n-th initialisation and later answer code
//   readfail <n> <code>                            the n-th get of a query answers code
//   signon <authority> <handle>                    the first sign-on step
//   results <node result> <user result>            the authentication's results (7 9)
//   toc    <polls>                                 loading completes at that poll
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/ut/pinas.h"
#include "common/ut/svc/plugin.h"

namespace {

struct Image {
  std::string fs;
  int state = 1;
  uint64_t id = 0, size = 0;
  int toc = 0;
  std::string info;
  uint32_t fsId = 0, type = 0, copyGroup = 0;
  uint64_t baseId = 0;
  std::string stored, expires, baseInfo;
};
struct Fs {
  std::string name, type;
  uint64_t occupancy = 0, capacity = 0;
  uint32_t fsId = 0;
};
struct Remote {
  uint32_t id = 0;
  std::string token;
  uint64_t total = 0;
};
struct Event {
  uint32_t restore = 0, type = 0;
  uint64_t bytes = 0, size = 0;
  std::string name;
};

// A YYYYMMDDhhmmss text as the plug-in's date record (host-order year, then the bytes).
void putDate(uint8_t (&out)[8], const std::string& t) {
  if (t.size() != 14) return;
  const uint16_t year = static_cast<uint16_t>(std::stoi(t.substr(0, 4)));
  std::memcpy(out, &year, sizeof year);
  for (int k = 0; k < 5; ++k) out[2 + k] = static_cast<uint8_t>(std::stoi(t.substr(4 + 2 * k, 2)));
}

struct Control {
  std::vector<Fs> filer, spaces;
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<Image> images;
  std::vector<Remote> remotes;
  std::vector<Event> events;
  std::map<std::string, int> fail;
  int readFailAt = 0, readFailCode = 0;
  int initFailFrom = 0, initFailCode = 0;
  uint16_t authority = 0;
  uint32_t signOnHandle = 0;
  uint16_t authResult1 = 7, authResult2 = 9;
  uint32_t tocPolls = 1;
};

std::string controlPath() {
  const char* p = std::getenv("ZOR_NAS_CONTRACT");
  return p ? p : "";
}

Control load() {
  Control c;
  std::ifstream f(controlPath());
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "filer" || kind == "space") {
      Fs x;
      in >> x.name >> x.type >> x.occupancy >> x.capacity >> x.fsId;
      (kind == "filer" ? c.filer : c.spaces).push_back(x);
    } else if (kind == "option") {
      std::string n, v;
      in >> n >> v;
      c.options.emplace_back(n, v);
    } else if (kind == "image") {
      Image x;
      in >> x.fs >> x.state >> x.id >> x.size >> x.toc >> x.info;
      in >> x.fsId >> x.type >> x.copyGroup >> x.baseId >> x.stored >> x.expires >> x.baseInfo;
      c.images.push_back(x);
    } else if (kind == "remote") {
      Remote r;
      in >> r.id >> r.token >> r.total;
      c.remotes.push_back(r);
    } else if (kind == "event") {
      Event e;
      in >> e.restore >> e.type >> e.bytes >> e.size >> e.name;
      c.events.push_back(e);
    } else if (kind == "fail") {
      std::string entry;
      int code = 0;
      in >> entry >> code;
      c.fail[entry] = code;
    } else if (kind == "failinit") {
      in >> c.initFailFrom >> c.initFailCode;
    } else if (kind == "readfail") {
      in >> c.readFailAt >> c.readFailCode;
    } else if (kind == "signon") {
      in >> c.authority >> c.signOnHandle;
    } else if (kind == "results") {
      in >> c.authResult1 >> c.authResult2;
    } else if (kind == "toc") {
      in >> c.tocPolls;
    }
  }
  return c;
}

void record(const std::string& line) {
  std::ofstream f(controlPath() + ".log", std::ios::app);
  f << line << "\n";
}

int failOf(const Control& c, const char* entry) {
  auto it = c.fail.find(entry);
  return it == c.fail.end() ? 0 : it->second;
}

std::string text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }
#define TEXT(f) text(f, sizeof f)

std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// The state of the plug-in's one session.
struct State {
  uint32_t nextHandle = 100;
  uint32_t handle = 0;
  std::vector<piNasGetQueryRespOut> answers;
  size_t next = 0;
  int reads = 0;
  uint32_t tocPolls = 0;
} g;

void fill(char* dst, size_t size, const std::string& s) { std::snprintf(dst, size, "%s", s.c_str()); }

void fillRemote(piNasRemoteHead_t* h, const Remote& r, uint8_t op, const char* fs) {
  h->structVersion = 1;
  h->processId = r.id;
  h->startTime = dsDate_t{2026, 12, 1, 10, 20, 30};
  std::memcpy(h->remoteProcessId, r.token.data(), std::min<size_t>(r.token.size(), PI_NAS_TOKEN));
  h->moverType = 1;
  h->opType = op;
  fill(h->fsName, sizeof h->fsName, fs);
  fill(h->hlName, sizeof h->hlName, "/NAS");
  fill(h->llName, sizeof h->llName, "/IMAGE");
}

// Remote processes handed out so far, kept beside the control file: the plug-in is
// initialised again for every operation object.
bool nextRemote(const Control& c, Remote* r) {
  const std::string used = controlPath() + ".used";
  size_t n = 0;
  std::ifstream(used) >> n;
  if (n >= c.remotes.size()) return false;
  *r = c.remotes[n];
  std::ofstream(used) << n + 1;
  return true;
}

}  // namespace

extern "C" int piQueryApp(piQueryAppIn_t* in, piQueryAppOut_t* out) {
  if (!in || in->structVersion != 1) return 1;
  out->structVersion = 3;
  std::snprintf(out->pluginName, sizeof out->pluginName, "NasContract");
  std::snprintf(out->libraryName, sizeof out->libraryName, "libPiNasContract");
  std::snprintf(out->banner, sizeof out->banner, "NAS contract plug-in for tests");
  out->version = 7;
  out->release = 1;
  out->level = 1;
  out->type = PI_TYPE_NAS;
  return 0;
}

extern "C" uint16_t piNasInit(piNasInitIn_t* in, piNasInitOut_t* out) {
  record("init version=" + std::to_string(in->structVersion) + " pi=" + std::to_string(in->piVersion) + "." +
         std::to_string(in->piRelease) + "." + std::to_string(in->piLevel) + " dir=" + TEXT(in->zorDir) +
         " argv=" + (in->argv ? "set" : "null"));
  out->structVersion = 1;
  Control c = load();
  // Initialisations so far, kept beside the control file like the processes handed out.
  const std::string count = controlPath() + ".inits";
  int n = 0;
  std::ifstream(count) >> n;
  std::ofstream(count) << ++n;
  if (c.initFailFrom && n >= c.initFailFrom) return static_cast<uint16_t>(c.initFailCode);
  return static_cast<uint16_t>(failOf(c, "init"));
}

extern "C" void piTerminate() {}

extern "C" uint16_t piNasOpen(piNasOpenIn_t* in, piNasOpenOut_t* out) {
  Control c = load();
  record("open node=" + TEXT(in->clientNodeName) + " user=" + TEXT(in->userName) + " password=" +
         TEXT(in->userPassword) + " type=" + TEXT(in->applicationType) + " options=" + TEXT(in->options));
  if (int rc = failOf(c, "open")) return static_cast<uint16_t>(rc);
  out->structVersion = 1;
  out->handle = g.handle = ++g.nextHandle;
  return 0;
}

extern "C" uint16_t piNasClose(piNasHandleIn_t* in, piNasStatusOut_t* out) {
  record("close handle=" + std::to_string(in->handle));
  out->structVersion = 1;
  return 0;
}

extern "C" uint16_t piNasBeginQuery(piNasBeginQueryIn_t* in, piNasStatusOut_t* out) {
  Control c = load();
  const std::string fs = TEXT(in->fsName), option = TEXT(in->optionName);
  record("query type=" + std::to_string(in->queryType) + " handle=" + std::to_string(in->handle) + " fs=" + fs +
         " hl=" + TEXT(in->hlName) + " ll=" + TEXT(in->llName) + " node=" + TEXT(in->nodeName) +
         " option=" + option + " objtype=" + std::to_string(in->objType) + " state=" +
         std::to_string(in->objState));
  out->structVersion = 1;
  if (int rc = failOf(c, "query")) return static_cast<uint16_t>(rc);
  g.answers.clear();
  g.next = 0;
  g.reads = 0;
  auto add = [&](piNasGetQueryRespOut r) {
    r.structVersion = 2;
    r.handle = in->handle;
    r.queryType = in->queryType;
    g.answers.push_back(r);
  };
  switch (in->queryType) {
    case PI_NAS_QRY_IMAGES:
    case PI_NAS_QRY_TOC_IMAGES:
      for (const Image& i : c.images) {
        if (!fs.empty() && fs != i.fs) continue;
        if (in->objState != PI_NAS_STATE_ANY && in->objState != i.state) continue;
        if (in->queryType == PI_NAS_QRY_TOC_IMAGES && !i.toc) continue;
        piNasGetQueryRespOut r = {};
        fill(r.fsName, sizeof r.fsName, i.fs);
        fill(r.hlName, sizeof r.hlName, "/NAS");
        fill(r.llName, sizeof r.llName, "/IMAGE");
        r.objState = static_cast<uint8_t>(i.state);
        piNasSet64(&r.objId, i.id);
        r.objInfoLen = static_cast<uint16_t>(std::min<size_t>(i.info.size(), PI_NAS_OBJINFO));
        std::memcpy(r.objInfo, i.info.data(), r.objInfoLen);
        piNasSet64(&r.sizeEstimate, i.size);
        r.fsValue2 = i.fsId;
        r.objType = static_cast<uint8_t>(i.type);
        r.copyGroup = i.copyGroup;
        piNasSet64(&r.baseObjId, i.baseId);
        putDate(r.insDate, i.stored);
        putDate(r.expDate, i.expires);
        r.baseObjInfoLen = static_cast<uint16_t>(std::min<size_t>(i.baseInfo.size(), sizeof r.baseObjInfo));
        std::memcpy(r.baseObjInfo, i.baseInfo.data(), r.baseObjInfoLen);
        add(r);
      }
      break;
    case PI_NAS_QRY_FILESPACES:
    case PI_NAS_QRY_FILER_FS:
      for (const Fs& f : in->queryType == PI_NAS_QRY_FILER_FS ? c.filer : c.spaces) {
        piNasGetQueryRespOut r = {};
        fill(r.fsName, sizeof r.fsName, f.name);
        fill(r.fsType, sizeof r.fsType, f.type);
        piNasSet64(&r.fsOccupancy, f.occupancy);
        piNasSet64(&r.fsCapacity, f.capacity);
        r.fsValue2 = f.fsId;
        add(r);
      }
      break;
    case PI_NAS_QRY_OPTION:
      for (const auto& [name, value] : c.options) {
        if (name != option) continue;
        piNasGetQueryRespOut r = {};
        fill(r.optionValue, sizeof r.optionValue, value);
        add(r);
      }
      break;
    default:
      return 109;
  }
  return 0;
}

extern "C" uint16_t piNasGetQueryResp(piNasHandleIn_t* in, piNasGetQueryRespOut* out) {
  Control c = load();
  ++g.reads;
  if (out->structVersion != 2) record("get bad-version=" + std::to_string(out->structVersion));
  if (c.readFailAt && g.reads == c.readFailAt) {
    record("get failed=" + std::to_string(c.readFailCode));
    return static_cast<uint16_t>(c.readFailCode);
  }
  if (g.next >= g.answers.size()) return PI_NAS_RC_DONE;
  *out = g.answers[g.next++];
  out->handle = in->handle;
  return PI_NAS_RC_MORE;
}

extern "C" uint16_t piNasEndQuery(piNasHandleIn_t* in, piNasStatusOut_t* out) {
  record("endquery handle=" + std::to_string(in->handle));
  out->structVersion = 1;
  return static_cast<uint16_t>(failOf(load(), "endquery"));
}

extern "C" uint16_t piNasSend(piNasSendIn_t* in, piNasSendOut_t* out) {
  Control c = load();
  record("send handle=" + std::to_string(in->handle) + " fs=" + TEXT(in->fsName) + " hl=" + TEXT(in->hlName) +
         " ll=" + TEXT(in->llName) + " fstype=" + TEXT(in->fsType) + " op=" + std::to_string(in->opType) +
         " occupancy=" + std::to_string(piNasGet64(in->fsOccupancy)) + " capacity=" +
         std::to_string(piNasGet64(in->fsCapacity)) + " node=" + TEXT(in->nodeName) +
         " toc=" + std::to_string(in->tocMode) + "/" + std::to_string(in->tocGiven));
  if (int rc = failOf(c, "send")) return static_cast<uint16_t>(rc);
  Remote r;
  if (!nextRemote(c, &r)) return 131;
  fillRemote(&out->head, r, in->opType, in->fsName);
  piNasSet64(&out->totalBytes, r.total);
  fill(out->nodeName, sizeof out->nodeName, TEXT(in->nodeName));
  out->status[0] = 1;
  return 0;
}

extern "C" uint16_t piNasGet(piNasGetIn_t* in, piNasGetOut_t* out, piNasCallbackFn cb) {
  Control c = load();
  record("restore handle=" + std::to_string(in->handle) + " src=" + TEXT(in->srcFsName) + " dst=" +
         TEXT(in->dstFsName) + " flags=" + std::string(1, in->flag1) + std::string(1, in->flag2) +
         " objid=" + std::to_string(piNasGet64(in->objId)) + " info=" + TEXT(reinterpret_cast<char*>(in->objInfo)) +
         " fixed=" + std::to_string(in->reserved1) + std::to_string(in->reserved2) + std::to_string(in->reserved3) +
         " interval=" + std::to_string(in->progressInterval) + " size=" + std::to_string(piNasGet64(in->sizeEstimate)) +
         " node=" + TEXT(in->nodeName));
  size_t listed = 0;
  for (const auto* e = static_cast<const piNasImageObj_t*>(in->fileList); e && listed < 100; e = e->next, ++listed)
    record("file fsid=" + std::to_string(e->fsId) + " kind=" + std::to_string(e->objType) + " hl=" + TEXT(e->hl) +
           " ll=" + TEXT(e->ll) + " objid=" + std::to_string(e->objIdHi) + "-" + std::to_string(e->objIdLo) +
           " state=" + std::to_string(e->objState) + " toc=" + std::to_string(e->tocSetToken));
  if (int rc = failOf(c, "restore")) return static_cast<uint16_t>(rc);
  for (const Event& e : c.events) {
    piNasCallBackIn ci = {};
    piNasCallBackOut co = {};
    ci.structVersion = 1;
    piNasSet64(&ci.bytes, e.bytes);
    ci.msgType = e.type;
    ci.restoreFlag = e.restore;
    ci.objName = const_cast<char*>(e.name.c_str());
    piNasSet64(&ci.objSize, e.size);
    ci.userData = in->userData;
    cb(&ci, &co);
    record("event type=" + std::to_string(e.type) + " answer=" + std::to_string(co.structVersion) + "/" +
           std::to_string(co.abortFlag));
    if (co.abortFlag) return 101;
  }
  Remote r;
  if (!nextRemote(c, &r)) return 131;
  fillRemote(&out->head, r, 2, in->srcFsName);
  fill(out->dstFsName, sizeof out->dstFsName, TEXT(in->dstFsName));
  piNasSet64(&out->totalBytes, r.total);
  return 0;
}

extern "C" uint16_t piNasSignOnAsAdmin(piNasSignOnAsAdminIn_t* in, piNasSignOnAsAdminOut_t* out) {
  Control c = load();
  record("signon node=" + TEXT(in->clientNodeName) + " user=" + TEXT(in->userName) + " password=" +
         TEXT(in->userPassword) + " type=" + TEXT(in->applicationType));
  out->structVersion = 1;
  out->handle = c.signOnHandle;
  out->adminAuthority = c.authority;
  return static_cast<uint16_t>(failOf(c, "signon"));
}

extern "C" uint16_t piNasSignOnAuthEx(piNasAuthExchangeIn_t* in, piNasSignOnAuthExOut_t* out) {
  Control c = load();
  record("authex handle=" + std::to_string(in->handle) + " d1=" + hex(in->data1, piNasGet64(in->data1Len)) +
         " d2=" + hex(in->data2, 4) + " len2=" + std::to_string(piNasGet64(in->data2Len)) +
         " single=" + std::to_string(in->singleBuffer));
  if (int rc = failOf(c, "authex")) return static_cast<uint16_t>(rc);
  out->structVersion = 1;
  for (int i = 0; i < 4; ++i) {
    out->answer1[i] = static_cast<uint8_t>(0xA0 + i);
    out->answer2[i] = static_cast<uint8_t>(0xB0 + i);
  }
  piNasSet64(&out->answer1Len, 4);
  piNasSet64(&out->answer2Len, 4);
  return 0;
}

extern "C" uint16_t piNasSoAuthResult(piNasAuthExchangeIn_t* in, piNasSoAuthResultOut_t* out) {
  Control c = load();
  record("authresult handle=" + std::to_string(in->handle) + " d1=" + hex(in->data1, piNasGet64(in->data1Len)));
  out->structVersion = 1;
  out->result1 = c.authResult1;
  out->result2 = c.authResult2;
  for (int i = 0; i < 7; ++i) {
    out->date1[i] = static_cast<uint8_t>(i + 1);
    out->date2[i] = static_cast<uint8_t>(i + 11);
  }
  return static_cast<uint16_t>(failOf(c, "authresult"));
}

extern "C" uint16_t piNasBeginVerifierUpdate(piNasBeginVerifierUpdateIn_t* in, piNasVersionOut_t* out) {
  record("beginverifier handle=" + std::to_string(in->handle) + " admin=" + TEXT(in->adminName) + " who=" +
         std::to_string(in->authWho));
  out->structVersion = 1;
  return 0;
}

extern "C" uint16_t piNasVerifierUpdate(piNasVerifierUpdateIn_t* in, piNasVersionOut_t* out) {
  record("verifier handle=" + std::to_string(in->handle) + " v1=" + hex(in->verifier1, piNasGet64(in->verifier1Len)) +
         " v2=" + hex(in->verifier2, piNasGet64(in->verifier2Len)));
  out->structVersion = 1;
  return 0;
}

extern "C" uint16_t piNasDelete(piNasDeleteIn_t* in, piNasVersionOut_t* out) {
  Control c = load();
  record("delete handle=" + std::to_string(in->handle) + " fs=" + TEXT(in->fsName) + " type=" +
         std::to_string(in->deleteType) + " repository=" + std::to_string(in->repository) + " objid=" +
         std::to_string(in->objId.hi) + "-" + std::to_string(in->objId.lo));
  out->structVersion = 1;
  return static_cast<uint16_t>(failOf(c, "delete"));
}

extern "C" uint16_t piNasLoadToc(piNasLoadTocIn_t* in, piNasLoadTocOut_t* out) {
  Control c = load();
  record("loadtoc handle=" + std::to_string(in->handle) + " action=" + std::to_string(in->action) + " token=" +
         std::to_string(in->tocSetToken) + " value=" + std::to_string(in->value));
  if (int rc = failOf(c, "loadtoc")) return static_cast<uint16_t>(rc);
  out->structVersion = 1;
  if (in->action == 5) {
    g.tocPolls = 0;
    out->tocSetToken = 77;
    out->status = 1;
  } else {
    ++g.tocPolls;
    out->tocSetToken = in->tocSetToken;
    out->status = g.tocPolls >= c.tocPolls ? 2 : 1;
    out->percentComplete = static_cast<uint8_t>(g.tocPolls >= c.tocPolls ? 100 : 100 * g.tocPolls / c.tocPolls);
  }
  out->statusQryDelay = 0;
  return 0;
}
