// A session object whose connection and sign-on are a script, and the recorder of the
// sign-on entry points, dialogs and events the fakes of this folder stand in for.
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// <limits.h> names a macro LOGIN_NAME_MAX that the login record also names.
#undef LOGIN_NAME_MAX
#include "common/opt/cllogin.h"
#include "common/com/sessattr.h"

// What the fakes saw and what they answer.
struct Fake {
  std::vector<std::string> log;       // "open", "close", "negotiate", "upd:PW", "updold:PW", ...
  std::deque<int> negotiateRcs;       // results of the sign-on sequence (0 when empty)
  std::deque<int> openRcs;            // results of the connection open (0 when empty)
  std::deque<int> updRcs;             // results of the password-update verbs (0 when empty)
  int openRegRc = 0;
  int authRc = 0;
  std::vector<unsigned> events;       // cuLogEvent message numbers
  std::vector<unsigned char> eventSets;
  std::vector<std::vector<std::string>> eventTexts;
  std::vector<uint16_t> kinds;        // login callback kinds
  std::vector<uint16_t> notices;      // kind 6 codes
  std::vector<void*> contexts;        // the login context of each request
  std::vector<uint16_t> days;         // kind 14 numbers
  std::vector<uint8_t> typeAtUpdate;  // session type when a password update was sent
  std::vector<std::string> nameAtUpdate;
  std::string dialogNewPassword = "NEWPW1";
  std::string dialogPassword = "DLGPW";
  std::string dialogContact = "contact text";
  int dialogRc = 0;
  std::function<int(uint16_t, loginStruct_t*)> onLogin;  // replaces the default answers
  void reset() { *this = Fake(); }
};
extern Fake fake;

int countOf(const std::string& entry);

class CtlSess : public SessionObject {
 public:
  explicit CtlSess(clientOptions* o) : SessionObject(o, 1) {
    negotiate = &CtlSess::scriptedNegotiate;
  }
  int sessInit() override {
    fake.log.push_back("init");
    sessSetState(sInit);
    return 0;
  }
  int sessOpen() override {
    fake.log.push_back("open");
    int rc = 0;
    if (!fake.openRcs.empty()) {
      rc = fake.openRcs.front();
      fake.openRcs.pop_front();
    }
    if (rc == 0) sessSetState(sOpened);
    return rc;
  }
  int sessClose() override {
    fake.log.push_back("close");
    if (sessGetState() > sInit) sessSetState(sInit);
    return 0;
  }
  int sessTerminate() override {
    fake.log.push_back("terminate");
    sessSetState(sUninit);
    return 0;
  }
  int sessFillSCBstartUp(const char* address, int port, const char* node, int method, int large,
                         const char* language, const char* pipe) override {
    fake.log.push_back(std::string("startup:") + (address ? address : "") + ":" + std::to_string(port));
    return SessionObject::sessFillSCBstartUp(address, port, node, method, large, language, pipe);
  }
  void serverBits(std::initializer_list<int> bits) {
    unsigned char map[SESS_FUNCMAP_LEN] = {};
    for (int b : bits) map[b / 8] |= static_cast<unsigned char>(0x80 >> (b % 8));
    sessCopyFuncMap(map);
  }
  // Sets an attribute the session keeps read-only for its callers.
  void force(int a, uint64_t v) { num_[a] = v; }

  static int scriptedNegotiate(Sess_o* s) {
    fake.log.push_back("negotiate");
    int rc = 0;
    if (!fake.negotiateRcs.empty()) {
      rc = fake.negotiateRcs.front();
      fake.negotiateRcs.pop_front();
    }
    if (rc == 0 || rc == 443) s->sessSetState(sSignedOn);
    return rc;
  }
};
