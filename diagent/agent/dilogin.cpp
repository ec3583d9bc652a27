// The session layer's questions while it signs on.  Serving the graphical client (the
// minimal mode) the agent forwards each question to the GUI of the asking connection as
// a login-information request and copies the answer back; serving the web client it
// never asks: it goes on with what it has, or fails the request.  Passwords are never
// traced and the agent's own copies are wiped.
#include <cstring>

#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/nls/nlmsg.h"
#include "common/opt/cllogin.h"
#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "diagent/agent/dilisten.h"
#include "diagent/common/diglobal.h"
#include "diagent/dicu/dicu.h"

namespace {

enum : int { kMsgCannotAsk = 1835 };

// The anchor is process-wide, but the slot read through its thread manager belongs to the calling
// thread, so each connection thread gets its own sessions. The result is null when there is no
// anchor, no thread manager or nothing in the slot, and callers must allow for that.
Sess_o* slot(int index) {
  auto* mgr = GAnchorP ? static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR)) : nullptr;
  return mgr ? static_cast<Sess_o*>(mgr->thrd_returnTSD(mgr, index)) : nullptr;
}

void wipe(char* p, size_t n) {
  // The volatile pointer keeps the compiler from dropping these writes. A plain memset on an array
  // about to go out of scope could be optimised away.
  volatile char* v = p;
  for (size_t i = 0; i < n; ++i) v[i] = 0;
}

// Copies at most max characters and then adds the terminator, so dest needs max + 1 bytes. With
// max 8, a source of ten characters puts eight into dest[0] to dest[7] and the zero into dest[8].
// A max of 0 means LOGIN_TEXT_MAX, a null dest is skipped, and src must not be null.
void copyInto(char* dest, unsigned max, const char* src) {
  if (!dest) return;
  const unsigned cap = max ? max : unsigned{LOGIN_TEXT_MAX};
  size_t n = strnlen(src, cap);
  memcpy(dest, src, n);
  dest[n] = '\0';
}

const char* text(const char* s) { return s ? s : ""; }
bool empty(const char* s) { return !s || !*s; }

// One request and its answer; the answer's texts into the buffers of a.
struct Answer {
  // dicuGetGetLoginInfoResp is handed these arrays without their sizes, so they may not be made
  // smaller without checking what it stores in them.
  char nodeName[65] = "", userId[65] = "", password[65] = "", newPassword[65] = "", contact[256] = "";
  // As a destructor this runs on every way out of the Get functions, also when the answer was only
  // partly read.
  ~Answer() {
    wipe(password, sizeof password);
    wipe(newPassword, sizeof newPassword);
  }
};

// One round trip on the GUI connection: build the request, flush it, wait for the answer, unpack
// it. The flush must come before diRecv, or the GUI could be left without the question while this
// thread waits for its reply. Failures to send go through diLost; the codes of the receive and of
// the unpacking are returned as they are.
int ask(Sess_o* gui, unsigned msg, const char* node, unsigned nodeMax, const char* user, unsigned userMax,
        unsigned verifierMax, unsigned contactMax, int enablePassword, int useEAuth, int caseSensitive, Answer* a) {
  if (!gui) return DI_RC_LOST;
  int rc = dicuSendGetLoginInfo(gui, msg, node, nodeMax, user, userMax, verifierMax, contactMax, enablePassword,
                                useEAuth, caseSensitive);
  if (rc == 0) rc = diFlush(gui);
  if (rc != 0) return diLost(rc);
  // Only the call's result matters here; the unpacking below works from the session and not from
  // this pointer.
  unsigned char* v = nullptr;
  if ((rc = diRecv(gui, &v)) != 0) return rc;
  return dicuGetGetLoginInfoResp(gui, a->nodeName, a->userId, a->password, a->newPassword, a->contact);
}

}  // namespace

// The node name, user id and password are both the proposal shown to the user and the place for
// the answer. They are overwritten only after a complete answer, so a failed request leaves the
// caller's values as they were.
int GetLoginInfo(Sess_o* gui, unsigned msg, char* nodeName, unsigned nodeNameMax, char* userId, unsigned userIdMax,
                 char* password, unsigned passwordMax, int enablePassword, int useEAuth) {
  Answer a;
  const int rc = ask(gui, msg, text(nodeName), nodeNameMax, text(userId), userIdMax, passwordMax, 0, enablePassword,
                     useEAuth, 0, &a);
  if (rc != 0) return rc;
  copyInto(nodeName, nodeNameMax, a.nodeName);
  copyInto(userId, userIdMax, a.userId);
  copyInto(password, passwordMax, a.password);
  return 0;
}

// Neither a user id nor a new node name is asked for, so a null user and zero limits go out and
// only the two passwords are taken from the answer. The password entry is always enabled.
int GetPasswordExpInfo(Sess_o* gui, unsigned msg, const char* nodeName, char* currentPassword, char* newPassword,
                       unsigned passwordMax, int useEAuth, int caseSensitive) {
  Answer a;
  const int rc = ask(gui, msg, text(nodeName), 0, nullptr, 0, passwordMax, 0, 1, useEAuth, caseSensitive, &a);
  if (rc != 0) return rc;
  copyInto(currentPassword, passwordMax, a.password);
  copyInto(newPassword, passwordMax, a.newPassword);
  return 0;
}

int GetPasswordInfo(Sess_o* gui, unsigned msg, const char* nodeName, char* password, unsigned passwordMax,
                    int useEAuth) {
  Answer a;
  const int rc = ask(gui, msg, text(nodeName), 0, nullptr, 0, passwordMax, 0, 1, useEAuth, 0, &a);
  if (rc != 0) return rc;
  copyInto(password, passwordMax, a.password);
  return 0;
}

// Sends the same request as GetPasswordInfo, told apart by msg alone, but takes both passwords
// from the answer.
int GetNewPasswordInfo(Sess_o* gui, unsigned msg, const char* nodeName, char* currentPassword, char* newPassword,
                       unsigned passwordMax, int useEAuth) {
  Answer a;
  const int rc = ask(gui, msg, text(nodeName), 0, nullptr, 0, passwordMax, 0, 1, useEAuth, 0, &a);
  if (rc != 0) return rc;
  copyInto(currentPassword, passwordMax, a.password);
  copyInto(newPassword, passwordMax, a.newPassword);
  return 0;
}

// The only question with a contact limit above zero, and extended authentication is always set in
// it.
int GetOpenRegInfo(Sess_o* gui, unsigned msg, const char* nodeName, char* password, unsigned passwordMax,
                   char* contactInfo, unsigned contactInfoMax) {
  Answer a;
  const int rc = ask(gui, msg, text(nodeName), 0, nullptr, 0, passwordMax, contactInfoMax, 1, 1, 0, &a);
  if (rc != 0) return rc;
  copyInto(password, passwordMax, a.password);
  if (contactInfo) {
    // copyInto does not fit here, because its limit for a zero maximum is LOGIN_TEXT_MAX and not
    // LOGIN_CONTACT_MAX. The buffer needs one byte beyond the limit for the terminator.
    const size_t n = strnlen(a.contact, contactInfoMax ? contactInfoMax : unsigned{LOGIN_CONTACT_MAX});
    memcpy(contactInfo, a.contact, n);
    contactInfo[n] = '\0';
  }
  return 0;
}

// The kind decides which member of the login record is used. A return of 0 lets the sign-on go on
// with what the record now holds, and another code fails it. If the GUI can be asked but the
// thread has no GUI session, ask answers DI_RC_LOST.
int diLoginCallback(uint16_t kind, loginStruct_t* login) {
  Sess_o* server = slot(DI_SLOT_SERVER);
  Sess_o* gui = slot(DI_SLOT_GUI);
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "gsLoginCallback: Received message %d.\n", kind);
  // The graphical client of the minimal mode can be asked; the web client cannot.
  const bool canAsk = isLibrary != 0;
  if (!login) return 0;
  switch (kind) {
    case LOGIN_DIALOG:
    case LOGIN_DIALOG_PI:
    case LOGIN_DIALOG_USERID:
    case LOGIN_DIALOG_ALL: {
      loginNames_t& n = login->names;
      if (kind == LOGIN_DIALOG_USERID) {
        TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "     bUseEAuth: %s.\n", n.useEAuth ? "True" : "False");
        TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "   bAuthFailed: %s.\n", n.authFailed ? "True" : "False");
        TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "enablePassword: %s.\n", n.enablePassword ? "True" : "False");
        TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "        userid: %s.\n", text(n.userId));
        TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "      nodename: %s.\n", text(n.nodeName));
        TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Password empty: %s.\n", empty(n.password) ? "True" : "False");
        // After a failed authentication the password is asked for even for a known user id.
        if (n.authFailed) n.enablePassword = 1;
      }
      if (!canAsk) return 0;
      // The GUI is not troubled when the record already suffices. A LOGIN_DIALOG_USERID record
      // with user id "admin" and enablePassword 0 returns here. After a failed authentication
      // enablePassword is 1, so the same record is asked about unless it already holds a password.
      // LOGIN_DIALOG_ALL skips this test.
      if (kind != LOGIN_DIALOG_ALL) {
        const char* known = kind == LOGIN_DIALOG_USERID ? n.userId : n.nodeName;
        if ((!empty(known) && !n.enablePassword) || !empty(n.password)) return 0;
      }
      return GetLoginInfo(gui, kind, n.nodeName, n.nodeNameMax, n.userId, n.userIdMax, n.password, n.passwordMax,
                          n.enablePassword, n.useEAuth);
    }
    case LOGIN_PSWD_EXPIRED: {
      loginPswdExp_t& e = login->pswdExp;
      if (!canAsk) return 0;
      // The record's prompt style is the session's extended-authentication mode; its last
      // flag (the forced-change mark of the expired password) goes as the case-sensitivity flag.
      return GetPasswordExpInfo(gui, kind, e.nodeName, e.password, e.newPassword, e.passwordMax, e.promptStyle,
                                e.showForced);
    }
    case LOGIN_PASSWORD: {
      loginPswd_t& p = login->pswd;
      if (canAsk) return GetPasswordInfo(gui, kind, p.nodeName, p.password, p.passwordMax, p.promptStyle);
      // The message prefers the node name of the server session and falls back to the record's,
      // which may be null and is then shown as empty.
      nlprintf(kMsgCannotAsk, server && server->sessGetString(SESS_ATTR_NODENAME)
                                  ? server->sessGetString(SESS_ATTR_NODENAME) : text(p.nodeName));
      return RC_AUTH_FAILED;
    }
    case LOGIN_NEW_PASSWORD: {
      loginNewPswd_t& p = login->newPswd;
      // Both passwords must be present to skip the question. If either is missing, the GUI is
      // asked and its answer replaces both.
      if (!empty(p.password) && !empty(p.newPassword)) return 0;
      if (canAsk)
        return GetNewPasswordInfo(gui, kind, p.nodeName, p.password, p.newPassword, p.passwordMax, p.promptStyle);
      nlprintf(kMsgCannotAsk, server && server->sessGetString(SESS_ATTR_NODENAME)
                                  ? server->sessGetString(SESS_ATTR_NODENAME) : text(p.nodeName));
      return RC_AUTH_FAILED;
    }
    case LOGIN_OPEN_REG: {
      loginOpenReg_t& r = login->openReg;
      if (canAsk) return GetOpenRegInfo(gui, kind, r.nodeName, r.password, r.passwordMax, r.contact, r.contactMax);
      trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION,
                   "Remote Client Agent process is unable to perform open registration since it is running in the "
                   "background.\n");
      return RC_OPEN_REG_NO_PROMPT;
    }
    // A kind not handled above counts as nothing to ask, and the record stays unchanged.
    default:
      return 0;
  }
}
