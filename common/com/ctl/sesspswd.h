// Password dialogs and maintenance around the sign-on: asking for the session password,
// changing it on request, expired and expiring passwords (by the user, or generated with
// PASSWORDACCESS GENERATE), the node password after an administrator's sign-on, and open
// registration.  Each returns 0 or a code.
#pragma once

#include "common/ut/base/rc.h"

class Sess_o;
struct clientOptions;

enum : int {
  PSWD_RC_TOO_LONG = 6,           // a password over 63 characters
  PSWD_RC_NODE_UNKNOWN = RC_OPEN_REG_NO_PROMPT,  // the sign-on: the server does not know the node
  PSWD_RC_SIGNON_REFUSED_21 = 71,  // the sign-on: the server refused it with its reason 21
  PSWD_RC_EXPIRING = 443,
  PSWD_MAX = 63,                  // longest password a dialog accepts
  PSWD_LOCK_RETRIES = 50,
  PSWD_LOCK_WAIT_MS = 200,
};

// The server verbs the password maintenance sends: the sign-on layer's unless a test
// puts its own in their place (null entries, or a null table, keep the sign-on layer's).
struct sessPswdVerbs_t {
  int (*updVerifier)(Sess_o* sess, char* newPassword);
  int (*updatePassword)(Sess_o* sess, char* newPassword, int withOld);
  int (*openReg)(Sess_o* sess, char* verifier, char* contact);
  int (*authenticate)(Sess_o* sess);
};
void sessSetPswdVerbs(const sessPswdVerbs_t* verbs);

// The session's options, else (also for no session) the thread's.
clientOptions* sessOptions(Sess_o* sess);
// PASSWORDACCESS GENERATE in those options.
bool sessPasswordGenerated(Sess_o* sess);
// The default get-password operation: 0 when a password is held or the user gave one.
int GetPassword(Sess_o* sess);
// Changes the password on the server (either text may be null); 0, 6, 137, 168 or the
// logon's failure.
int NewPassword(Sess_o* sess, const char* current, const char* newPswd);
// After sign-on: sets the node password when an administrative user id signed on for it.
int scSetPassword(Sess_o* sess);
// Sign-on result 52: 0 once the password was changed and the session reopened.
int PasswordExpired(Sess_o* sess);
int PasswordExpiredGenerate(Sess_o* sess);
int PasswordExpiredPrompt(Sess_o* sess);
// Sign-on result 443.
int PasswordExpiring(Sess_o* sess);
// Registers the node when the server allows open registration.
int OpenRegistration(Sess_o* sess);
