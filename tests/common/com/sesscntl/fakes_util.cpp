// Fakes of the password, registration and authentication verbs (put in front of the
// sign-on layer's through sessSetPswdVerbs before any test runs), the event verb and
// the program's login callback (the library has neither), recording into `fake`.
#include <cstdarg>
#include <cstring>
#include <string>

#include "common/com/sess.h"
#include "common/com/ctl/sesspswd.h"
#include "common/opt/cllogin.h"
#include "ctlsess.h"

// The password verbs, the event verb and the login callback here share one pattern: write the call
// into the global `fake`, then return an answer the test put there. Password updates take their
// results from a queue, while registration, authentication and the dialogs return one fixed value.
// The verbs reach the sign-on layer through a table installed during static initialization, so a
// test has only to reset and fill `fake` before it drives a session.
Fake fake;

int countOf(const std::string& entry) {
  int n = 0;
  for (const std::string& e : fake.log) n += e == entry;
  return n;
}

namespace {
// Results are used up in order and an empty queue means success: with {5, 0} queued, three updates
// return 5, 0 and 0.
int nextUpd() {
  if (fake.updRcs.empty()) return 0;
  int rc = fake.updRcs.front();
  fake.updRcs.pop_front();
  return rc;
}
void noteUpdate(Sess_o* s) {
  fake.typeAtUpdate.push_back(s->sessGetUint8(SESS_ATTR_SESS_TYPE));
  const char* n = s->sessGetString(SESS_ATTR_NODENAME);
  fake.nameAtUpdate.push_back(n ? n : "");
}

int fakeUpdVerifier(Sess_o* s, char* newPassword) {
  fake.log.push_back(std::string("updold:") + newPassword);
  noteUpdate(s);
  return nextUpd();
}

int fakeUpdatePassword(Sess_o* s, char* newPassword, int withOld) {
  fake.log.push_back(std::string(withOld ? "updold:" : "upd:") + newPassword);
  noteUpdate(s);
  return nextUpd();
}

int fakeOpenReg(Sess_o* s, char* verifier, char* contact) {
  fake.log.push_back(std::string("openreg:") + verifier + ":" + contact);
  fake.typeAtUpdate.push_back(s->sessGetUint8(SESS_ATTR_SESS_TYPE));
  return fake.openRegRc;
}

int fakeAuthenticate(Sess_o*) {
  fake.log.push_back("auth");
  return fake.authRc;
}

// The initializer runs for its side effect. `fake` stands above it, so it is constructed before a
// verb can record into it.
const bool kVerbsInstalled = [] {
  const sessPswdVerbs_t verbs{fakeUpdVerifier, fakeUpdatePassword, fakeOpenReg, fakeAuthenticate};
  sessSetPswdVerbs(&verbs);
  return true;
}();
}  // namespace

int cuLogEvent(uint8_t set, Sess_o*, int msgNum, ...) {
  fake.events.push_back(static_cast<unsigned>(msgNum));
  fake.eventSets.push_back(set);
  std::vector<std::string> texts;
  va_list ap;
  va_start(ap, msgNum);
  // Variadic arguments carry no count, so it comes from the message number: 2107 reads three
  // strings, 14061 two. The callers must pass non-null C strings.
  unsigned n = msgNum == 2107 ? 3 : (msgNum == 14061 ? 2 : (msgNum == 2106 || msgNum == 2108 || msgNum == 2110) ? 1 : 0);
  for (unsigned i = 0; i < n; i++) texts.emplace_back(va_arg(ap, const char*));
  va_end(ap);
  fake.eventTexts.push_back(texts);
  return 0;
}

int gsLoginCallback(uint16_t kind, loginStruct_t* r) {
  fake.kinds.push_back(kind);
  fake.contexts.push_back(r->context);
  if (fake.onLogin) return fake.onLogin(kind, r);
  switch (kind) {
    case LOGIN_PSWD_EXPIRED:
      snprintf(r->pswdExp.newPassword, r->pswdExp.passwordMax + 1, "%s", fake.dialogNewPassword.c_str());
      break;
    case LOGIN_NEW_PASSWORD:
      // A password already in the buffer is kept; just an empty one is filled in.
      if (r->newPswd.newPassword[0] == '\0')
        snprintf(r->newPswd.newPassword, r->newPswd.passwordMax + 1, "%s", fake.dialogNewPassword.c_str());
      break;
    case LOGIN_PASSWORD:
      snprintf(r->pswd.password, r->pswd.passwordMax + 1, "%s", fake.dialogPassword.c_str());
      break;
    case LOGIN_OPEN_REG:
      snprintf(r->openReg.password, r->openReg.passwordMax + 1, "%s", fake.dialogPassword.c_str());
      if (r->openReg.contact)
        snprintf(r->openReg.contact, r->openReg.contactMax + 1, "%s", fake.dialogContact.c_str());
      break;
    case LOGIN_NOTICE: fake.notices.push_back(r->notice.code); break;
    case LOGIN_DAYS_NOTICE: fake.days.push_back(r->daysNotice.number); break;
    default: break;
  }
  return fake.dialogRc;
}
