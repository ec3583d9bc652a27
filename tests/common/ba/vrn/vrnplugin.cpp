// A scripted mail-server plug-in (type 11) for the tests: the script named by the option
// text of the init record gives each entry point's answer and the progress events the
// send and receive calls play through the client's callback; every call, and the
// answer of every callback, is recorded one line each in the script's log file.
//
// Script lines:
//   log PATH                       where the record goes
//   init RC HANDLE [MSGFILE]       the init answer (a failing init leaves its message)
//   open RC | close RC CODE | send RC | recv RC COUNT
//   ev DIR TYPE VER NAME COUNT1 RUNNING SENT BYTES SIZE RC LANFREE MSG
//                                  an event ("-" for no name or message, "_" a blank)
//   sleep MS                       a pause between two events
#include <time.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/ba/plugin/vrnobj.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/pivrn.h"

namespace {

struct Event {
  bool sleep = false;
  long ms = 0;
  piVrnCallBackIn in{};
  std::string name, msg;
};

struct Script {
  std::string log;
  int initRc = 0, openRc = 0, closeRc = 0, closeCode = 0, sendRc = 0, recvRc = 0, recvCount = 0;
  uint32_t handle = 0;
  std::string msgFile;
  std::vector<Event> events;
} g;

vrnObject_t* gObj = nullptr;

void record(const std::string& line) {
  std::ofstream(g.log, std::ios::app) << line << "\n";
}

std::string text(const char* s) { return s ? s : "(null)"; }

std::string undash(const std::string& s) {
  if (s == "-") return "";
  std::string out = s;
  for (char& c : out)
    if (c == '_') c = ' ';
  return out;
}

piVrnSplit64 split(unsigned long long v) { return {static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v)}; }

void load(const char* path) {
  g = Script{};
  std::ifstream f(path ? path : "");
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string k;
    in >> k;
    if (k == "log") in >> g.log;
    else if (k == "init") in >> g.initRc >> g.handle >> g.msgFile;
    else if (k == "open") in >> g.openRc;
    else if (k == "close") in >> g.closeRc >> g.closeCode;
    else if (k == "send") in >> g.sendRc;
    else if (k == "recv") in >> g.recvRc >> g.recvCount;
    else if (k == "sleep") {
      Event e;
      e.sleep = true;
      in >> e.ms;
      g.events.push_back(e);
    } else if (k == "ev") {
      Event e;
      unsigned dir = 0, type = 0, ver = 0, count1 = 0;
      unsigned long long running = 0, sent = 0, bytes = 0, size = 0, lanFree = 0;
      int rc = 0;
      in >> dir >> type >> ver >> e.name >> count1 >> running >> sent >> bytes >> size >> rc >> lanFree >> e.msg;
      e.name = undash(e.name);
      e.msg = undash(e.msg);
      e.in.structVersion = static_cast<uint16_t>(ver);
      e.in.direction = dir;
      e.in.msgType = type;
      e.in.count1 = count1;
      e.in.runningTotal = split(running);
      e.in.sent = split(sent);
      e.in.byteCount = split(bytes);
      e.in.dbSize = split(size);
      e.in.rc = rc;
      e.in.lanFree = split(lanFree);
      g.events.push_back(e);
    }
  }
}

// Plays the events; false when the client asked to abort.
bool play(piVrnCallbackFn cb) {
  for (Event& e : g.events) {
    if (e.sleep) {
      timespec t{e.ms / 1000, (e.ms % 1000) * 1000000L};
      nanosleep(&t, nullptr);
      continue;
    }
    piVrnCallBackIn in = e.in;
    in.vrnObj = gObj;
    in.dbName = e.name.empty() ? nullptr : const_cast<char*>(e.name.c_str());
    in.msgText = e.msg.empty() ? nullptr : const_cast<char*>(e.msg.c_str());
    piVrnCallBackOut out{};
    out.abort = 7;  // the client must set it
    cb(&in, &out);
    record("ev " + std::to_string(in.msgType) + " abort=" + std::to_string(out.abort) +
           " version=" + std::to_string(out.structVersion));
    if (out.abort) return false;
  }
  return true;
}

void failMessage(char* buf) {
  if (buf) std::snprintf(buf, PI_VRN_MSG_SIZE, "scripted failure");
}

}  // namespace

extern "C" int piQueryApp(piQueryAppIn_t* in, piQueryAppOut_t* out) {
  if (!in || in->structVersion != 1) return 1;
  out->structVersion = 3;
  std::snprintf(out->pluginName, sizeof out->pluginName, "VrnScript");
  std::snprintf(out->libraryName, sizeof out->libraryName, "libPiVrnScript");
  std::snprintf(out->banner, sizeof out->banner, "Scripted mail-server test plug-in");
  out->version = 7;
  out->release = 1;
  out->level = 1;
  out->type = PI_TYPE_VARNEL;
  return 0;
}

extern "C" uint16_t piVarnelInitUNX(piVrnInitIn_t* in, piVrnInitOut_t* out) {
  load(in->options);
  gObj = in->vrnObj;
  std::ostringstream l;
  l << "init v=" << in->structVersion << " level=" << in->version << "." << in->release << "." << in->level
    << " obj=" << (in->vrnObj ? 1 : 0) << " flags=" << in->traceFlags << " msgbuf=" << (in->msgBuf ? 1 : 0);
  record(l.str());
  if (g.initRc != 0) {
    if (in->msgBuf) std::snprintf(in->msgBuf, PI_VRN_INIT_MSG_SIZE, "init refused by script");
    std::snprintf(out->msgFile, sizeof out->msgFile, "%s", g.msgFile.c_str());
    return static_cast<uint16_t>(g.initRc);
  }
  out->structVersion = 1;
  out->handle = g.handle;
  return 0;
}

extern "C" void piTerminateUNX() {}

extern "C" uint16_t piVarnelOpenUNX(piVrnOpenIn* in, piVrnOpenOut* out) {
  record("open h=" + std::to_string(in->handle));
  out->structVersion = 1;
  if (g.openRc) failMessage(in->msgBuf);
  return static_cast<uint16_t>(g.openRc);
}

extern "C" uint16_t piVarnelCloseUNX(piVrnHandleIn* in, piVrnCloseOut* out) {
  record("close h=" + std::to_string(in->handle));
  out->structVersion = 1;
  out->closeCode = g.closeCode;
  return static_cast<uint16_t>(g.closeRc);
}

extern "C" uint16_t piVarnelBeginQueryUNX(piVrnBeginQueryIn* in, piVrnBeginQueryOut* out) {
  record("begin v=" + std::to_string(in->structVersion) + " type=" + std::to_string(in->queryType) +
         " pattern=" + text(in->pattern));
  out->structVersion = 1;
  out->queryRc = 0;
  return 0;
}

extern "C" uint16_t piVarnelEndQueryUNX(piVrnEndQueryIn* in, piVrnEndQueryOut* out) {
  record("end type=" + std::to_string(in->queryType));
  out->structVersion = 1;
  return 0;
}

extern "C" uint16_t piVarnelGetNextQObjUNX(piVrnEndQueryIn*, piVrnGetNextQObjOut*) {
  record("next");
  return 121;  // the list is empty
}

extern "C" uint16_t piVarnelSendUNX(piVrnSendIn* in, piVrnSendOut* out, piVrnCallbackFn cb) {
  record("send h=" + std::to_string(in->handle) + " action=" + std::to_string(in->action) + " name=" +
         text(in->dbName) + " last=" + std::to_string(in->lastDatabase));
  out->structVersion = 1;
  if (!play(cb)) return 101;
  if (g.sendRc) failMessage(in->msgBuf);
  return static_cast<uint16_t>(g.sendRc);
}

extern "C" uint16_t piVarnelRecvUNX(piVrnRecvIn* in, piVrnRecvOut* out, piVrnCallbackFn cb) {
  std::ostringstream l;
  l << "recv v=" << in->structVersion << " action=" << in->action << " name=" << text(in->dbName)
    << " second=" << text(in->secondName) << " t1=" << text(in->text1) << " t4=" << text(in->text4)
    << " year=" << in->date.year << " values=" << in->value1 << "," << in->value4 << "," << in->value5 << ","
    << in->value8;
  record(l.str());
  out->structVersion = 1;
  if (!play(cb)) return 101;
  out->restoredCount = g.recvCount;
  if (g.recvRc) failMessage(in->msgBuf);
  return static_cast<uint16_t>(g.recvRc);
}

extern "C" uint16_t piVarnelTermUNX(piVrnHandleIn* in, piVrnTermOut* out) {
  bool wiped = true;
  if (gObj)
    for (char c : gObj->password) wiped = wiped && c == 0;
  record("term h=" + std::to_string(in->handle) + (wiped ? " password=wiped" : " password=kept"));
  out->structVersion = 1;
  gObj = nullptr;
  return 0;
}
