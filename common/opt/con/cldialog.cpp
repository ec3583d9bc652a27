// Console dialogs of the command-line client.
#include "common/opt/con/cldialog.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "common/com/sess.h"
#include "common/com/ctl/sesspswd.h"
#include "common/enc/crypto.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clcutil.h"
#include "common/opt/cllogin.h"
#include "common/opt/optstore.h"
#include "common/com/pswd/psident.h"
#include "common/com/sessfeat.h"
#include "common/unx/psprompt.h"
#include "common/ut/svc/misc.h"
#include "common/ut/base/rc.h"
#include "common/nls/rcglobal.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// Runs console dialogs for an encryption key, a volume mount, a password change and an
// administrator's sign-on, and grows the pointer arrays used in parsing. The key and mount dialogs
// repeat until they have a usable answer, and both have a way out when input has ended. The
// sign-on dialog asks through gsLoginCallback with buffers of its own, then hands the results to
// the session.
constexpr unsigned kKeyMax = 64;

void raiseRC(int msg) {
  if (gRC) gRC->set(msg);
}

// Nothing more can be read: no terminal for the password, or scripted input at its end.
bool inputGone() { return !psCanPrompt() || (TEST_ENABLE_SCRIPT_INPUT.on && feof(stdin)); }

// The menu of the key dialog: 0 to go on to the key entry, else the dialog's result.
int keyMenu(int mode) {
  // Mode 0 offers only going on or quitting; the longer menu adds two ways to skip. In that menu
  // answer 3 gives RC_SKIP_KEY and 4 gives RC_USER_QUIT, while an answer without a case leads on
  // to the key entry.
  if (mode == 0) {
    nlfprintf(stdout, 11401);
    nlfprintf(stdout, 18510, 1);
    nlfprintf(stdout, 11410);
    nlfprintf(stdout, 11418);
    fflush(stdout);
    return CheckResp(11418, nullptr) == 2 ? RC_USER_QUIT : 0;
  }
  nlfprintf(stdout, 11401);
  nlfprintf(stdout, 18510, 1);
  nlfprintf(stdout, 13045, 2);
  nlfprintf(stdout, 13046, 3);
  nlfprintf(stdout, 11410);
  nlfprintf(stdout, 11421);
  fflush(stdout);
  switch (CheckResp(11421, nullptr)) {
    case 2: return RC_SKIP;
    case 3: return RC_SKIP_KEY;
    case 4: return RC_USER_QUIT;
    default: return 0;
  }
}

// Wipes each whole buffer before freeing it, so no key text is left in released memory. Either
// pointer may be null, which covers a failed allocation.
void releaseKeyBuffers(char* key, char* confirm) {
  if (key) {
    encWipe(key, kKeyMax + 1);
    zorFree(key, trSrcFile, __LINE__);
  }
  if (confirm) {
    encWipe(confirm, kKeyMax + 1);
    zorFree(confirm, trSrcFile, __LINE__);
  }
}

}  // namespace

// Asks for a key twice and copies it to out once both entries agree. out must hold 65 bytes and is
// written only on success. Modes 0 and 1 show the menu before each attempt, and mode 0 also checks
// the key's form.
int zrcKeyPrompt(char* out, int mode) {
  if (!out) return RC_INVALID_PARM;
  char* key = static_cast<char*>(zorCalloc(1, kKeyMax + 1, trSrcFile, __LINE__));
  char* confirm = key ? static_cast<char*>(zorCalloc(1, kKeyMax + 1, trSrcFile, __LINE__)) : nullptr;
  if (!key || !confirm) {
    releaseKeyBuffers(key, confirm);
    return RC_NO_MEMORY;
  }
  const bool menu = mode == 0 || mode == 1;
  // A negative rc means that the loop goes on. A continue after rc has been set to
  // RC_TTY_READ_FAILED therefore ends it.
  int rc = -1;
  while (rc < 0) {
    if (menu) {
      int choice = keyMenu(mode);
      if (choice != 0) {
        rc = choice;
        break;
      }
    }
    // Nothing from a rejected attempt may be left over for the comparison.
    key[0] = confirm[0] = '\0';
    fputc('\n', stderr);
    nlfprintf(stderr, 11413);
    fflush(stderr);
    if (clUtReadPassword(key, kKeyMax, 0) != 0) {
      nlfprintf(stderr, 11415);
      // A failed read is tried again as long as more input can come; otherwise the loop would
      // never end.
      if (inputGone()) rc = RC_TTY_READ_FAILED;
      continue;
    }
    fputc('\n', stderr);
    nlfprintf(stderr, 11414);
    fflush(stderr);
    if (clUtReadPassword(confirm, kKeyMax, 0) != 0) {
      nlfprintf(stderr, 11415);
      raiseRC(11415);
      fputs("\n\n", stderr);
      if (inputGone()) rc = RC_TTY_READ_FAILED;
      continue;
    }
    if (strcmp(key, confirm) != 0) {
      nlfprintf(stderr, 296);
      raiseRC(296);
      fputs("\n\n", stderr);
      continue;
    }
    if (mode == 0 && !TEST_DISABLE_VALID_ENCR_KEY.on && !isValidEncryptPwd(key)) {
      nlfprintf(stderr, 5196);
      raiseRC(5196);
      fputs("\n\n", stderr);
      continue;
    }
    // Two empty entries agree with each other, so the comparison above does not catch them.
    if (key[0] == '\0') {
      if (inputGone()) rc = RC_TTY_READ_FAILED;
      continue;
    }
    memcpy(out, key, strlen(key) + 1);
    rc = 0;
  }
  releaseKeyBuffers(key, confirm);
  return rc;
}

// Shows the choices once and repeats only the question until an answer is allowed.
int ciDoMountPrompt(const char* objName, const char* volName, const char* devName, int skipAllOk, int continueOk) {
  auto text = [](const char* t) { return t ? t : ""; };
  nlfprintf(stdout, 11381);
  nlfprintf(stdout, 11382);
  nlfprintf(stdout, 11383, text(objName));
  nlfprintf(stdout, 11384, text(volName));
  nlfprintf(stdout, 11385, text(devName));
  nlfprintf(stdout, 11401);
  nlfprintf(stdout, 11387, 1);
  nlfprintf(stdout, 11388, 2);
  // Choices 3 and 4 keep their numbers when they are not allowed, and only their text changes.
  // With skipAllOk 0 an answer of 3 falls out of the switch and the question is asked again.
  nlfprintf(stdout, skipAllOk == 1 ? 11406 : 11393, 3);
  nlfprintf(stdout, continueOk == 1 ? 11390 : 11394, 4);
  nlfprintf(stdout, 11391, 5);
  nlfprintf(stdout, 11410);
  for (;;) {
    nlfprintf(stdout, 11423);
    fflush(stdout);
    const int choice = CheckResp(11423, nullptr);
    switch (choice) {
      case 1: return MOUNT_WAIT;
      case 2: return MOUNT_WAIT_ALL;
      case 3:
        if (skipAllOk == 1) return MOUNT_SKIP;
        break;
      case 4:
        if (continueOk == 1) return MOUNT_SKIP_VOLUME;
        break;
      case 5: return MOUNT_SKIP_ALL;
      case 6: return RC_USER_QUIT;
      default: break;
    }
    // The end of input can give no other answer: abort instead of asking for ever.
    if (clUtInputEnded()) return RC_USER_QUIT;
  }
}

int SetPassword(cliType_t clientType, char** operands, uint16_t count, Sess_o* sess) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "SetPassword: client type %d, %u operands\n", static_cast<int>(clientType),
           static_cast<unsigned>(count));
  if (count > 2) {
    nlfprintf(stderr, 1102);
    return 1;
  }
  // Operands are optional: one gives the current password, two give the new one as well, and a
  // missing one is passed on as null.
  const char* current = count >= 1 && operands ? operands[0] : nullptr;
  const char* newPswd = count >= 2 && operands ? operands[1] : nullptr;
  return NewPassword(sess, current, newPswd);
}

// Signs an administrator on by user id, once for each prompted flag: a flag that is already 1
// returns 0 at once, without touching the session.
int clPromptForAdminUser(Sess_o* sess, int* prompted) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering clPromptForAdminUser()\n");
  if (!sess || !prompted) return RC_INVALID_PARM;
  if (*prompted == 1) return 0;
  clientOptions* o = sess->sessGetOptions();
  if (!o) o = optGetThreadOptionP();
  // The requests below point into these arrays, so the answers arrive here. Each has one byte more
  // than the LOGIN_TEXT_MAX passed as its size, for the terminator.
  char node[LOGIN_BUF] = {}, user[LOGIN_BUF] = {}, pw[LOGIN_BUF] = {}, nas[LOGIN_BUF] = {};
  // A node name filled in here keeps the dialog from asking for it.
  if (o) snprintf(node, sizeof node, "%s", o->nodeName);
  const char* nasName = sess->sessGetString(SESS_ATTR_LOGIN_NODE);
  loginStruct_t req;
  // The members share one union, so only the one that belongs to the chosen kind may be filled.
  if (nasName && *nasName) {
    snprintf(nas, sizeof nas, "%s", nasName);
    req.nasUser.nodeName = node;
    req.nasUser.nodeNameMax = LOGIN_TEXT_MAX;
    req.nasUser.nasNodeName = nas;
    req.nasUser.nasNodeNameMax = LOGIN_TEXT_MAX;
    req.nasUser.userId = user;
    req.nasUser.userIdMax = LOGIN_TEXT_MAX;
    req.nasUser.password = pw;
    req.nasUser.passwordMax = LOGIN_TEXT_MAX;
    req.nasUser.askUserId = 1;
    req.nasUser.connInfo = sess->sessGetConnInfo();
    req.nasUser.one = 1;
    req.context = sess->loginContext;
    gsLoginCallback(LOGIN_NAS_USERID, &req);
  } else {
    req.names.nodeName = node;
    req.names.nodeNameMax = LOGIN_TEXT_MAX;
    req.names.userId = user;
    req.names.userIdMax = LOGIN_TEXT_MAX;
    req.names.password = pw;
    req.names.passwordMax = LOGIN_TEXT_MAX;
    req.names.connInfo = sess->sessGetConnInfo();
    req.names.askUserId = 1;
    req.context = sess->loginContext;
    gsLoginCallback(LOGIN_DIALOG_USERID, &req);
  }
  // Without a user id the node name serves as one. Both arrays have the same size, so copying the
  // whole array stays in bounds and brings the terminator along.
  if (user[0] == '\0') memcpy(user, node, sizeof user);
  sess->sessSetBool(SESS_ATTR_USERID_AUTH_REQ, true);
  sess->sessSetUint8(SESS_ATTR_AUTH_WHO, AUTH_WHO_USERID);
  sess->sessSetString(SESS_ATTR_USERID, user);
  int rc = 0;
  // The password in the options is taken only when the user id is the node name. Case is ignored
  // because a typed id is upper-cased: node "alpha" matches the entry "ALPHA".
  if (o && o->password[0] && strcasecmp(user, node) == 0 && !psCanPrompt()) {
    // Without a terminal the password the command gives is the only answer there can be:
    // asking would refuse an administrative command whose password was given.
    snprintf(pw, sizeof pw, "%s", o->password);
  } else {
    // A fresh record starts zero-filled, free of the name fields set in the first one.
    loginStruct_t ask;
    ask.pswd.nodeName = user;
    ask.pswd.password = pw;
    ask.pswd.passwordMax = LOGIN_TEXT_MAX;
    ask.pswd.promptStyle = 1;
    ask.context = sess->loginContext;
    rc = gsLoginCallback(LOGIN_PASSWORD, &ask);
  }
  // The session must be given the password before the local copy is wiped.
  sess->sessSetPassword(pw);
  encWipe(pw, sizeof pw);
  *prompted = 1;
  return rc;
}

namespace {
// Makes sure there is room for one more pointer; call it before each entry is added. A null array
// gets its first CL_PARSE_STEP slots, and a full one grows by the same step. The caller keeps
// inUse up to date and starts it at 0, since success does not change it.
template <typename C>
int growParsingSpace(C*** array, int* inUse, int* allocated, int freeOnFailure) {
  if (!array || !inUse || !allocated) return RC_INVALID_PARM;
  if (!*array) {
    *array = static_cast<C**>(zorCalloc(CL_PARSE_STEP, sizeof(C*), trSrcFile, __LINE__));
    if (*array) {
      *allocated = CL_PARSE_STEP;
      return 0;
    }
    *inUse = 0;
    return RC_NO_MEMORY;
  }
  if (*inUse < *allocated) return 0;
  const int grown = *allocated + CL_PARSE_STEP;
  C** bigger = static_cast<C**>(zorRealloc(*array, static_cast<size_t>(grown) * sizeof(C*), trSrcFile, __LINE__));
  if (!bigger) {
    // The array is freed in either case, so without freeOnFailure the entries must have another
    // owner that frees them.
    if (freeOnFailure)
      for (int i = 0; i < *inUse; ++i)
        if ((*array)[i]) zorFree((*array)[i], trSrcFile, __LINE__);
    zorFree(*array, trSrcFile, __LINE__);
    *array = nullptr;
    *inUse = 0;
    return RC_NO_MEMORY;
  }
  // Reallocated memory is not cleared; null marks the new slots as empty, as in the zero-filled
  // first allocation.
  for (int i = *inUse; i < grown; ++i) bigger[i] = nullptr;
  *array = bigger;
  *allocated = grown;
  return 0;
}
}  // namespace

// The narrow and wide forms differ only in their element type and share one set of rules.
int clGetParsingSpace(char*** array, int* inUse, int* allocated, int freeOnFailure) {
  return growParsingSpace(array, inUse, allocated, freeOnFailure);
}

int clGetParsingSpace(wchar_t*** array, int* inUse, int* allocated, int freeOnFailure) {
  return growParsingSpace(array, inUse, allocated, freeOnFailure);
}
