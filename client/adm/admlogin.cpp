// zoradmc's answers to the sign-on: the administrator ID and password prompts on
// standard error, the expired-password dialogue, notices and the session lines.
#include <cstdio>
#include <cstring>

#include "client/adm/admglob.h"
#include "common/com/pswd/psident.h"
#include "common/enc/crypto.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/opt/cllogin.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/rc.h"
#include "common/ut/date.h"

namespace adm {

namespace {

// Answers the sign-on's requests on the terminal and writes what the user types into the buffers
// of the request. gsLoginCallback is the entry: it picks the dialogue by kind and hands back its
// return code. Prompts and notices go to standard error, the session lines to standard output.
// DoLoginDialog, DoPassword and DoPasswordExpDialog return an error code when canPrompt is false;
// both psCanPrompt and admCanPrompt must agree.
bool canPrompt() { return psCanPrompt() && admCanPrompt(); }

void notice(uint16_t code) {
  switch (code) {
    case 1: nlfprintf(stderr, 1801); nlfprintf(stderr, 1507); break;
    case 2: nlfprintf(stderr, 1801); break;
    case 4: nlfprintf(stderr, 5844); break;
    case 5: nlfprintf(stderr, 11313); break;
    case 6: nlfprintf(stderr, 1144); break;
    case 10: nlfprintf(stderr, 1051); break;
    case 11: nlfprintf(stderr, 1502); break;
    // 1503's text holds an insert: printed without one it would read an argument that is
    // not there.
    case 12: nlfprintf(stderr, 1503, ""); break;
    case 15: nlfprintf(stderr, 1262); break;
    case 259: nlfprintf(stderr, 304); break;
    case 260: nlfprintf(stderr, 305); break;
    case 261: nlfprintf(stderr, 306); break;
    case 262: nlfprintf(stderr, 307); break;
    case 446: nlfprintf(stderr, 8006); break;
    default: break;
  }
}

}  // namespace

int DoLoginDialog(loginNames_t* req) {
  if (!req || !req->nodeName) return 0;
  // A name already present is kept and nothing is asked.
  if (req->nodeName[0]) return 0;
  if (!canPrompt()) return RC_USERID_UNKNOWN;
  nlfprintf(stderr, 18020);
  fflush(stderr);
  // Room for an ID of 64 characters, the newline and the terminator.
  char line[kIdMax + 2] = "";
  if (!fgets(line, sizeof line, stdin)) return RC_USERID_UNKNOWN;
  size_t n = strlen(line);
  if (n > 0 && line[n - 1] == '\n') line[--n] = '\0';
  else {
    // The buffer holds no newline: the rest of the line is read away so that the next read from
    // standard input does not get it.
    int c;
    while ((c = getchar()) != EOF && c != '\n') {
    }
  }
  if (n == 0) return RC_USERID_UNKNOWN;
  StrUpper7Bit(line);
  snprintf(req->nodeName, LOGIN_BUF, "%s", line);
  // The session's start-up takes the name from the option store.
  if (clientOptions* o = optionsP) snprintf(o->nodeName, sizeof o->nodeName, "%s", line);
  fputc('\n', stderr);
  return 0;
}

// The first parameter is ignored. An empty entry fails like a refused prompt (RC_AUTH_FAILED), so
// 0 means that buffer holds at least one character.
int DoPassword(const char*, char* buffer, uint16_t capacity) {
  fflush(stdout);
  fflush(stderr);
  if (!buffer) return RC_AUTH_FAILED;
  if (!canPrompt()) return RC_AUTH_FAILED;
  buffer[0] = '\0';
  nlfprintf(stderr, 18021);
  fflush(stderr);
  const int read = clUtReadPassword(buffer, capacity, 0);
  fputs("\n\n", stderr);
  if (read != 0) {
    fputc('\n', stdout);
    nlfprintf(stdout, 1839);
    return RC_TTY_READ_FAILED;
  }
  return buffer[0] ? 0 : RC_AUTH_FAILED;
}

// Asks for a password and its repetition, at most three times; a mismatch or an empty entry uses
// up an attempt and gives -1 after the third. A failed first read ends the dialogue at once.
int GetNewPassword(char* buffer, uint16_t capacity, unsigned prompt) {
  char again[LOGIN_BUF] = {};
  // again has a fixed size, so its read is limited by LOGIN_TEXT_MAX however large the caller's
  // capacity is.
  const uint16_t againMax = capacity < LOGIN_TEXT_MAX ? capacity : uint16_t{LOGIN_TEXT_MAX};
  int rc = -1;
  for (int attempt = 0; attempt < 3; ++attempt) {
    nlfprintf(stderr, prompt);
    fflush(stderr);
    if (clUtReadPassword(buffer, capacity, 0) != 0) {
      rc = RC_TTY_READ_FAILED;
      break;
    }
    fputc('\n', stderr);
    nlfprintf(stderr, 11346);
    fflush(stderr);
    if (clUtReadPassword(again, againMax, 0) != 0) again[0] = '\0';
    fputc('\n', stderr);
    if (strcmp(again, buffer) != 0) {
      nlfprintf(stderr, 11311);
      continue;
    }
    if (!buffer[0]) {
      nlfprintf(stderr, 1051);
      continue;
    }
    rc = 0;
    break;
  }
  // The loop is left by break rather than return so that this wipe is reached on a read failure
  // too.
  encWipe(again, sizeof again);
  return rc;
}

// Message 11344 appears even when no prompt is possible. capacity applies to both buffers, and the
// new password is asked for only after the current one was read.
int DoPasswordExpDialog(const char* user, char* current, char* newPswd, uint16_t capacity, int flag) {
  nlfprintf(stderr, 11344);
  if (!canPrompt()) return RC_PSWD_EXPIRED;
  int rc = DoPassword(user, current, capacity);
  if (rc != 0) return rc;
  if (flag) nlfprintf(stderr, 3003);
  return GetNewPassword(newPswd, capacity, 11345);
}

int DoOpenRegDialog() { return 0; }

void admLoginInit() {}

int DoLoginSuccessful(const loginSuccess_t* r) {
  if (!r || r->display != 1) return 0;
  char d1[64] = {}, t1[64] = {}, d2[64] = {}, t2[64] = {};
  dateFmt(&r->serverDate, d1, t1);
  dateFmt(&r->lastAccess, d2, t2);
  nlfprintf(stdout, 11109);
  nlfprintf(stdout, 11110, r->serverName ? r->serverName : "", r->serverType ? r->serverType : "");
  nlfprintf(stdout, 11111, r->version, r->release, r->level, r->subLevel);
  nlfprintf(stdout, 11112, d1, t1);
  nlfprintf(stdout, 11113, d2, t2);
  if (r->sessionMode == 4) nlfprintf(stdout, 14060);
  return 0;
}

}  // namespace adm

// kind decides which member of request is read. A null request and an unknown kind give 0, as do
// the notices.
int gsLoginCallback(uint16_t kind, loginStruct_t* request) {
  if (!request) return 0;
  loginStruct_t& r = *request;
  switch (kind) {
    case LOGIN_DIALOG: return adm::DoLoginDialog(&r.names);
    case LOGIN_PSWD_EXPIRED:
      return adm::DoPasswordExpDialog(r.pswdExp.nodeName, r.pswdExp.password, r.pswdExp.newPassword,
                                      r.pswdExp.passwordMax, r.pswdExp.showForced);
    case LOGIN_PASSWORD: return adm::DoPassword(r.pswd.nodeName, r.pswd.password, r.pswd.passwordMax);
    case LOGIN_NEW_PASSWORD: {
      // The current password first when it is not known, then the new one.
      loginNewPswd_t& n = r.newPswd;
      if (!n.password || !n.newPassword) return RC_AUTH_FAILED;
      // Only what is missing is asked for: with both given the answer is 0 without a prompt, with
      // only the new one given just the current is read, and with neither the current comes before
      // the new.
      if (!n.password[0]) {
        int rc = adm::DoPassword(n.nodeName, n.password, n.passwordMax);
        if (rc != 0 || n.newPassword[0]) return rc;
      } else if (n.newPassword[0]) {
        return 0;
      }
      return adm::GetNewPassword(n.newPassword, n.passwordMax, 11345);
    }
    case LOGIN_OPEN_REG: return adm::DoOpenRegDialog();
    case LOGIN_NOTICE: adm::notice(r.notice.code); return 0;
    case LOGIN_SUCCESSFUL: return adm::DoLoginSuccessful(&r.success);
    case LOGIN_DAYS_NOTICE: nlfprintf(stdout, 8004, r.daysNotice.number); return 0;
    default: return 0;
  }
}
