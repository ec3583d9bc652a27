// The command-line client's login callback and its console dialogs.
#include "common/opt/cllogin.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/enc/crypto.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/opt/optstore.h"
#include "common/unx/psprompt.h"
#include "common/ut/svc/instr.h"
#include "common/ut/base/rc.h"
#include "common/nls/rcglobal.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// Answers sign-on requests on the console. gsLoginCallback picks a dialog by kind, and the dialog
// writes the answers straight into the buffers that the caller's record points to. Names are asked
// for only while their buffer is empty, so a caller suppresses a question by filling it in
// beforehand. The name dialogs return 0 even when nothing was typed, while the password dialogs
// report a refused or failed entry through their return code. Questions go to standard error,
// reports to standard output.
enum : int { PW_GENERATE = 1 };

// Changes only ASCII a to z, whatever the locale, so the bytes of other characters stay as they
// are.
void upper7(char* text) {
  for (char* p = text; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}

// One line of standard input, at most max characters kept; the rest of a longer line is
// dropped so that it does not answer the next prompt.  False at end of input.
bool readLine(char* buf, size_t max) {
  // buf needs max + 1 bytes. With max 3 the line "abcdef" is stored as "abc", and "def" is read
  // and dropped.
  size_t n = 0;
  int c;
  bool any = false;
  while ((c = getchar()) != EOF) {
    // Set for an empty line too, which sets it apart from the end of input.
    any = true;
    if (c == '\n') break;
    if (n < max) buf[n++] = static_cast<char>(c);
  }
  buf[n] = '\0';
  return any;
}

// The name dialog: the prompt on standard error, one line read, upper-cased, then a
// newline on standard error.
void readName(char* buf, size_t max) {
  // A prompt without a newline has to be visible before the read waits.
  fflush(stderr);
  readLine(buf, max);
  upper7(buf);
  fputc('\n', stderr);
}

void readNamePrompt(char* buf, size_t max, unsigned msg) {
  nlfprintf(stderr, msg);
  readName(buf, max);
}

// The text of a message with its inserts, for the instrumentation record.
void addMisc(unsigned msg, ...) {
  // The formatted text is allocated by nlvsprintf and freed here once it has been recorded. When
  // no text comes back, nothing is recorded.
  char* text = nullptr;
  va_list ap;
  va_start(ap, msg);
  nlvsprintf(&text, msg, ap);
  va_end(ap);
  if (text) {
    instrObj.addMiscData(text);
    zorFree(text, trSrcFile, __LINE__);
  }
}

clientOptions* options() { return optGetThreadOptionP(); }

// Message inserts are printed as strings, and a null pointer is no valid argument for that.
const char* orEmpty(const char* t) { return t ? t : ""; }

// A code without a case, such as LOGIN_NOTE_CONNECTING, prints nothing and is no error.
void notice(const loginNotice_t& n) {
  const uint16_t code = n.code;
  switch (code) {
    case LOGIN_NOTE_REG_NOT_AUTH: nlfprintf(stderr, 1801); nlfprintf(stderr, 1507); break;
    case LOGIN_NOTE_REG_FAILED: nlfprintf(stderr, 1801); break;
    case LOGIN_NOTE_PSWD_CHG_FAILED: nlfprintf(stderr, 5844); break;
    case LOGIN_NOTE_PSWD_CHANGED: nlfprintf(stderr, 11313); break;
    case LOGIN_NOTE_NO_PSWD_NEEDED: nlfprintf(stderr, 1144); break;
    case LOGIN_NOTE_BAD_PSWD_PROMPT:
      // The hint is of use only where the user can be asked again.
      if (psCanPrompt()) nlfprintf(stderr, 1051);
      break;
    case LOGIN_NOTE_11: nlfprintf(stderr, 1502); break;
    // 1503 names the server: printed bare, its insert would read an argument not passed.
    case LOGIN_NOTE_12: nlfprintf(stderr, 1503, options() ? options()->serverName : ""); break;
    case LOGIN_NOTE_NOT_AUTH: nlfprintf(stderr, 1507); break;
    case LOGIN_NOTE_PSWD_NOT_SAVED: nlfprintf(stderr, 1834, orEmpty(n.text)); break;
    case LOGIN_NOTE_INVALID_PSWD: nlfprintf(stderr, 1262); break;
    case LOGIN_NOTE_AGENT_COMM:
      nlfprintf(stderr, 9201);
      if (gRC) gRC->set(9201);
      break;
    case LOGIN_NOTE_GENERATE_GAVE_UP: nlfprintf(stderr, 8006); break;
    default:
      // The four rule codes map onto consecutive messages: 259 gives 304, 261 gives 306 and 262
      // gives 307. New codes in this range need their messages in the same order.
      if (code >= LOGIN_NOTE_PSWD_RULE_FIRST && code <= LOGIN_NOTE_PSWD_RULE_LAST)
        nlfprintf(stderr, 304u + (code - LOGIN_NOTE_PSWD_RULE_FIRST));
      break;
  }
}

}  // namespace

// Asks only for a missing node name. The buffer must hold LOGIN_BUF bytes, because up to
// LOGIN_TEXT_MAX characters and a terminator are written.
int DoLoginDialogPI(loginNames_t* req) {
  if (!req || !req->nodeName) return 0;
  if (req->nodeName[0] == '\0') readNamePrompt(req->nodeName, LOGIN_TEXT_MAX, 11083);
  return 0;
}

int DoLoginDialog(loginNames_t* req) {
  if (!req || !req->nodeName) return 0;
  if (req->nodeName[0] == '\0') {
    readNamePrompt(req->nodeName, LOGIN_TEXT_MAX, 11083);
  } else if (!req->nodeFromSession) {
    nlfprintf(stdout, 11084, req->nodeName);
  }
  return 0;
}

int DoUserIdLoginDialog(loginNames_t* req) {
  if (!req || !req->userId || req->userId[0] != '\0') return 0;
  char work[128] = {};
  // The test for 0 keeps the subtraction from wrapping round to a huge length. With userIdMax 64
  // up to 63 characters are kept, and the next line caps the length to what work can hold with its
  // terminator.
  size_t max = req->userIdMax ? req->userIdMax - 1u : 0;
  if (max > sizeof work - 1) max = sizeof work - 1;
  nlfprintf(stderr, 11221, orEmpty(req->nodeName));
  readName(work, max);
  memcpy(req->userId, work, strlen(work) + 1);
  return 0;
}

// Works like DoUserIdLoginDialog but reads directly into the caller's buffer, and the prompt names
// both the NAS node and the node signing on.
int DoNasUserIdLoginDialog(loginNasUser_t* req) {
  if (!req || !req->userId || req->userId[0] != '\0') return 0;
  fputc('\n', stderr);
  const char* node = orEmpty(req->nodeName);
  nlfprintf(stderr, 11148, orEmpty(req->nasNodeName), node, node);
  readName(req->userId, req->userIdMax ? req->userIdMax - 1u : 0);
  return 0;
}

int DoPassword(const char* node, char* buffer, uint16_t capacity, int style) {
  // Pending output comes out first, so that the prompt does not appear ahead of earlier messages.
  fflush(stdout);
  fflush(stderr);
  if (!buffer) return RC_AUTH_FAILED;
  if (!psCanPrompt()) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "DoPassword: prompting is not possible\n");
    nlfprintf(stdout, 2050);
    return RC_AUTH_FAILED;
  }
  // An old password in the buffer must not pass the final test as if it had just been typed.
  buffer[0] = '\0';
  nlfprintf(stderr, style == 0 ? 11085 : 11219, orEmpty(node));
  fflush(stderr);
  if (clUtReadPassword(buffer, capacity, 0) != 0) {
    fputc('\n', stdout);
    nlfprintf(stdout, 1839);
    return RC_TTY_READ_FAILED;
  }
  fputs("\n\n", stderr);
  // An empty entry is treated as a refusal, with the same code as when no prompt is possible.
  return buffer[0] ? 0 : RC_AUTH_FAILED;
}

// Reads a new password and has it confirmed, in at most three rounds. The first entry is read
// before the loop; each failed round but the last asks for a fresh password, so every confirmation
// is compared with the latest entry. Typing A then B, C then D, and E then F ends with message
// 5845 and -1.
int GetNewPassword(char* buffer, uint16_t capacity, unsigned promptMsg) {
  if (!buffer) return RC_AUTH_FAILED;
  if (!psCanPrompt()) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "GetNewPassword: prompting is not possible\n");
    nlfprintf(stdout, 2050);
    return RC_AUTH_FAILED;
  }
  nlfprintf(stderr, promptMsg);
  fflush(stderr);
  if (clUtReadPassword(buffer, capacity, 0) != 0) return RC_TTY_READ_FAILED;
  char again[LOGIN_BUF] = {};
  // The confirmation buffer holds 64 characters and a terminator, so a larger capacity from the
  // caller must not reach the read.
  const uint16_t againMax = capacity < LOGIN_TEXT_MAX ? capacity : uint16_t{LOGIN_TEXT_MAX};
  int rc = -1;
  for (int round = 1; round <= 3; ++round) {
    fputc('\n', stderr);
    nlfprintf(stderr, 11346);
    fflush(stderr);
    // A confirmation that cannot be read counts as an empty one and costs a round, whereas a
    // failed read of the password itself ends the dialog.
    if (clUtReadPassword(again, againMax, 0) != 0) again[0] = '\0';
    fputc('\n', stderr);
    const bool same = strcmp(again, buffer) == 0;
    // Two empty entries are equal but are not accepted; they get message 1051 instead of the
    // mismatch message 11311.
    if (same && buffer[0]) {
      rc = 0;
      break;
    }
    nlfprintf(stderr, same ? 1051 : 11311);
    // After the last round there must be no further password prompt, since no confirmation would
    // follow it.
    if (round == 3) {
      nlfprintf(stderr, 5845);
      rc = -1;
      break;
    }
    nlfprintf(stderr, promptMsg);
    fflush(stderr);
    if (clUtReadPassword(buffer, capacity, 0) != 0) {
      rc = RC_TTY_READ_FAILED;
      break;
    }
  }
  // Every way out of the loop passes here, so no copy of the password stays on the stack. The
  // caller's buffer is the caller's to wipe.
  encWipe(again, sizeof again);
  return rc;
}

// Asks only for what is missing. With both passwords filled in it returns 0 without a prompt; with
// only the current one it goes straight to the new one; with only the new one it asks for the
// current one and stops.
int DoNewPassword(const char* node, char* current, char* newPswd, uint16_t capacity, int style) {
  if (!current || !newPswd) return RC_AUTH_FAILED;
  if (current[0] == '\0') {
    int rc = DoPassword(node, current, capacity, style);
    // This return also covers success: when the new password was supplied, rc is 0 and nothing is
    // left to ask.
    if (rc != 0 || newPswd[0] != '\0') return rc;
  } else if (newPswd[0] != '\0') {
    return 0;
  }
  return GetNewPassword(newPswd, capacity, 11345);
}

// Asks for both passwords whatever the buffers hold, since DoPassword empties the current one
// first. The new password is not asked for unless the current one was entered.
int DoPasswordExpDialog(const char* node, char* current, char* newPswd, uint16_t capacity, int style, int flag) {
  nlfprintf(stderr, 11344);
  clientOptions* o = options();
  // With generated passwords the message names the server concerned; it is left out while a
  // virtual node is in use.
  if (o && o->passwordAccess == PW_GENERATE && !o->virtualNodeInUse) nlfprintf(stderr, 1835, o->serverName);
  int rc = DoPassword(node, current, capacity, style);
  if (rc != 0) return rc;
  if (flag) nlfprintf(stderr, 3003);
  return GetNewPassword(newPswd, capacity, 11345);
}

// The contact is asked for only after the password has been confirmed, and may be left empty. A
// null contact means that the question is not wanted.
int DoOpenRegDialog(const char* node, char* password, uint16_t capacity, char* contact, uint16_t contactCapacity) {
  nlfprintf(stderr, 11329, orEmpty(node));
  int rc = GetNewPassword(password, capacity, 11086);
  if (rc != 0) return rc;
  if (!contact) return 0;
  nlfprintf(stderr, 11087);
  fflush(stderr);
  // The capacity does not count the terminator: 255 keeps up to 255 characters and needs a buffer
  // of 256 bytes.
  size_t max = contactCapacity < LOGIN_CONTACT_MAX ? contactCapacity : size_t{LOGIN_CONTACT_MAX};
  readLine(contact, max);
  fputc('\n', stderr);
  return 0;
}

int DoLoginSuccessful(const loginSuccess_t* req) {
  if (!req) return 0;
  char d1[64] = {}, t1[64] = {}, d2[64] = {}, t2[64] = {};
  // The dates are formatted before either output is chosen, because the console summary and the
  // instrumentation record both use them.
  dateFmt(&req->serverDate, d1, t1);
  // A first session has no last access: formatted, the unset date would read as a day that
  // never was.
  dateFmtShown(&req->lastAccess, d2, t2);
  const char* name = orEmpty(req->serverName);
  const char* type = orEmpty(req->serverType);
  // 0 stands for no compression line, so any value other than 1 or 2 prints nothing.
  const unsigned compressionMsg = req->compression == 1 ? 11114u : req->compression == 2 ? 11115u : 0u;
  if (req->display == 1) {
    nlfprintf(stdout, 11109);
    nlfprintf(stdout, 11110, name, type);
    nlfprintf(stdout, 11111, req->version, req->release, req->level, req->subLevel);
    if (compressionMsg) nlfprintf(stdout, compressionMsg);
    nlfprintf(stdout, 11112, d1, t1);
    nlfprintf(stdout, 11113, d2, t2);
    if (req->sessionMode == 4) nlfprintf(stdout, 14060);
  }
  // The record does not depend on display: a sign-on that shows no summary is still recorded.
  if (TEST_INSTRUMENT.on) {
    addMisc(11109);
    addMisc(11110, name, type);
    addMisc(11111, req->version, req->release, req->level, req->subLevel);
    if (compressionMsg) addMisc(compressionMsg);
    addMisc(11112, d1, t1);
    addMisc(11113, d2, t2);
  }
  return 0;
}

void DoConnectionInfo(const loginConnInfo_t* req) {
  if (!req) return;
  // Maps the numbers T1 to T21 onto the two arrays: T(14) is text[13], T(15) is text2[0] and T(21)
  // is text2[6]. n must stay within 1 to 21. A null text becomes empty, which lets the tests below
  // look at the first character.
  auto T = [req](int n) -> const char* {
    const char* t = n <= 14 ? req->text[n - 1] : req->text2[n - 15];
    return t ? t : "";
  };
  nlfprintf(stdout, 11370);
  nlfprintf(stdout, 10900, T(1));
  nlfprintf(stdout, 11361, T(2));
  nlfprintf(stdout, 11367, T(14));
  nlfprintf(stdout, 11362, T(3));
  nlfprintf(stdout, 11365, T(4));
  nlfprintf(stdout, 11363, T(5));
  nlfprintf(stdout, 11364, T(6));
  nlfprintf(stdout, 10895, T(20));
  nlfprintf(stdout, 11281);
  nlfprintf(stdout, 11366, T(7));
  // An empty eighth text is shown as "root".
  nlfprintf(stdout, 11368, T(8)[0] ? T(8) : "root");
  nlfprintf(stdout, 11281);
  // This text only decides whether the line appears; its content is not printed. T(18) below is
  // used the same way.
  if (T(19)[0]) {
    nlfprintf(stdout, 11441);
    nlfprintf(stdout, 11281);
  }
  if (req->agentInUse) {
    nlfprintf(stdout, 1982, T(15));
    nlfprintf(stdout, 1983, T(16));
    nlfprintf(stdout, 1984, T(17));
    if (T(18)[0]) nlfprintf(stdout, 11589);
    nlfprintf(stdout, 11281);
  }
  nlfprintf(stdout, 11669);
  fprintf(stdout, "%s\n", T(21));
  nlfprintf(stdout, 11281);
}

// Kinds without a case, LOGIN_DIALOG_ALL among them, return 0 and leave the record untouched. The
// kind must match the union member the caller filled, because nothing in the record tells which
// one that is.
int gsLoginCallback(uint16_t kind, loginStruct_t* request) {
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "gsLoginCallback: kind %u\n", kind);
  if (!request) return 0;
  loginStruct_t& r = *request;
  switch (kind) {
    case LOGIN_DIALOG: return DoLoginDialog(&r.names);
    case LOGIN_PSWD_EXPIRED:
      return DoPasswordExpDialog(r.pswdExp.nodeName, r.pswdExp.password, r.pswdExp.newPassword,
                                 r.pswdExp.passwordMax, r.pswdExp.promptStyle, r.pswdExp.showForced);
    case LOGIN_PASSWORD: return DoPassword(r.pswd.nodeName, r.pswd.password, r.pswd.passwordMax, r.pswd.promptStyle);
    case LOGIN_NEW_PASSWORD:
      return DoNewPassword(r.newPswd.nodeName, r.newPswd.password, r.newPswd.newPassword, r.newPswd.passwordMax,
                           r.newPswd.promptStyle);
    case LOGIN_OPEN_REG:
      return DoOpenRegDialog(r.openReg.nodeName, r.openReg.password, r.openReg.passwordMax, r.openReg.contact,
                             r.openReg.contactMax);
    case LOGIN_NOTICE: notice(r.notice); return 0;
    case LOGIN_SUCCESSFUL: return DoLoginSuccessful(&r.success);
    case LOGIN_CONN_INFO: DoConnectionInfo(&r.connInfo); return 0;
    case LOGIN_DIALOG_USERID: {
      int rc = DoLoginDialogPI(&r.names);
      // The node name comes first because the user id prompt shows it.
      if (rc == 0 && (r.names.enablePassword || r.names.askUserId)) rc = DoUserIdLoginDialog(&r.names);
      return rc;
    }
    case LOGIN_DIALOG_PI: return DoLoginDialogPI(&r.names);
    case LOGIN_NAS_USERID:
      if (r.nasUser.askUserId || r.nasUser.pswdStateUnknown) return DoNasUserIdLoginDialog(&r.nasUser);
      return 0;
    case LOGIN_NODE_NOTICE:
      nlfprintf(stdout, r.nodeNotice.code == 0 ? 1833 : 2031, orEmpty(r.nodeNotice.name));
      return 0;
    case LOGIN_DAYS_NOTICE: nlfprintf(stdout, 8004, static_cast<unsigned>(r.daysNotice.number)); return 0;
    default: return 0;
  }
}
