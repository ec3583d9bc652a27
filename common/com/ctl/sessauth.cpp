// Sign-on and authentication.
#include "common/com/ctl/sessauth.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/com/pswdsess.h"
#include "common/com/sessattr.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/ctl/sesspswd.h"
#include "common/com/sessfuncs.h"
#include "common/com/wire/sharedvals.h"
#include "common/cu/anscmcvt.h"
#include "common/cu/cuclinfo.h"
#include "common/cu/cucommon.h"
#include "common/cu/cupswdenc.h"
#include "common/enc/crypto.h"
#include "common/opt/cllogin.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/com/pswd/psident.h"
#include "common/com/pswd/pswdf.h"
#include "common/com/sessfeat.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// Yields null for a null pointer as well as for a session of another class; the entry points below
// turn that into RC_INVALID_PARM before they touch any attribute.
SessionObject* so(Sess_o* s) { return dynamic_cast<SessionObject*>(s); }

// Ends the session: closes the connection (back to sInit).
void endSession(Sess_o* s) { Logoff(s); }

// A session without options gets 1. The two SSL rules read that differently: authSimple refuses an
// unsecured connection for every value but 3, while scAuthenticateTheSession refuses one for 2 and
// 4.
int sslRequired(Sess_o* s) {
  clientOptions* o = s->sessGetOptions();
  return o != nullptr ? o->sslRequired : 1;
}

// The session counts as secured as soon as its security description is not empty; the text itself
// is not looked at.
bool underSsl(Sess_o* s) { return textOr(s->sessGetString(SESS_ATTR_SECURE_DESC))[0] != '\0'; }

// The connection is one the SSL rule looks at: a TCP method or a storage agent.
bool sslRuleApplies(SessionObject* s) {
  uint8_t m = static_cast<uint8_t>(s->sessGetUint16(SESS_ATTR_COMM_METHOD));
  return m == 1 || m == 6 || s->sessGetUint8(SESS_ATTR_SESS_MODE) == SESS_MODE_STORAGE_AGENT;
}

// The session's own hook goes before the default routine. outLen goes in as the room at out and
// comes back as the length written, so a caller has to set it before each call.
int pswdEncrypt(Sess_o* s, unsigned char* in, unsigned inLen, unsigned char* out, unsigned* outLen, int kind) {
  if (s->pswdEncrypt) return s->pswdEncrypt(s, in, inLen, out, outLen, kind);
  return scPswdEncrypt(s, in, inLen, out, outLen, kind);
}

// Asks the program's login callback for names and a password (kinds 9, 10 and 11).
int askNames(Sess_o* s, int kind, char* node, char* uid, char* pw, bool passwordAsked, bool askUserId) {
  // The three buffers stay the caller's and the callback's answers land in them, so each must hold
  // 64 characters and a terminator. Zeroing the request first leaves the fields not set below at
  // zero or null.
  loginStruct_t req;
  memset(static_cast<void*>(&req), 0, sizeof req);
  req.names.useEAuth = kind == LOGIN_DIALOG_USERID || kind == LOGIN_DIALOG_ALL ? 1 : 0;
  // A password state of 0 is how the callback learns that an earlier try failed, so the state must
  // not be changed before the user has been asked.
  req.names.authFailed = s->sessGetUint8(SESS_ATTR_PSWD_STATE) == 0 ? 1 : 0;
  req.names.nodeName = node;
  req.names.nodeNameMax = 64;
  req.names.userId = uid;
  req.names.userIdMax = 64;
  req.names.password = pw;
  req.names.passwordMax = 64;
  req.names.enablePassword = passwordAsked;
  req.names.connInfo = s->sessGetConnInfo();
  req.names.askUserId = askUserId;
  req.context = s->loginContext;
  return gsLoginCallback(static_cast<uint16_t>(kind), &req);
}

// Asks for the password of a name (kind 3).
int askPassword(Sess_o* s, const char* name, char* pw) {
  // The request's field is not const, hence the cast; the name is lent for the length of the call
  // and is not copied here.
  loginStruct_t req;
  memset(static_cast<void*>(&req), 0, sizeof req);
  req.pswd.nodeName = const_cast<char*>(name);
  req.pswd.password = pw;
  req.pswd.passwordMax = 64;
  req.context = s->loginContext;
  return gsLoginCallback(LOGIN_PASSWORD, &req);
}

// A random 32-byte key and validation token, and the crypto object of attribute 79.
struct Exchange {
  // Made by start and freed by the destructor, so an Exchange must not be copied: two objects
  // would free the same one.
  Crypto* c = nullptr;
  // The cipher's key size in bytes, which is also the length used of the key and of each token.
  // The callers of answer hand over 16-byte arrays, so it must not exceed 16 there.
  unsigned n = 0;
  unsigned char k[32] = {}, v[32] = {};
  // Runs on each return of the authentication routines, so their early exits need no wiping of the
  // key and token of their own.
  ~Exchange() {
    encWipe(k, sizeof k);
    encWipe(v, sizeof v);
    if (c) delete_Crypto(c);
  }
  // The crypto object comes first because both the key size and the random bytes are taken from
  // it. The other methods rely on start having returned 0.
  int start(SessionObject* s) {
    int rc = 0;
    c = new_Crypto(static_cast<char>(s->sessGetUint8(SESS_ATTR_PSWD_CIPHER)), &rc);
    // A failed creation may leave the code at 0; 102 then stands in, so that the caller does not
    // go on without a cipher.
    if (c == nullptr) return rc ? rc : 102;
    n = c->getKeySize();
    c->utRand(k, sizeof k);
    c->utRand(v, sizeof v);
    // The session gets the key before the server has proved anything. It is put to use only later,
    // when a matching token sets SESS_ATTR_SESSKEY_ENCRYPT.
    s->sessSetSignOnKey(k);
    return 0;
  }
  // M1 = K[0..n) || V[0..n), enciphered with the session password.
  int firstMessage(SessionObject* s, unsigned char* out, unsigned* outLen) {
    // Room for two parts of up to 32 bytes. With a key size of 16, the key fills bytes 0 to 15,
    // the token bytes 16 to 31, and 32 bytes are enciphered.
    unsigned char m1[64];
    memcpy(m1, k, n);
    memcpy(m1 + n, v, n);
    int rc = pswdEncrypt(s, m1, 2 * n, out, outLen, 0);
    // Wiped before the code is returned, so a failed encipherment leaves no clear key on the stack
    // either.
    encWipe(m1, sizeof m1);
    return rc;
  }
  // Deciphers the server's answer under K into V2 and Y; the cipher's code.
  int answer(unsigned char* in, unsigned len, unsigned char* v2, unsigned char* y) {
    // plen carries the room in and the number of deciphered bytes out. A first argument of 0 makes
    // cipherData decipher; the callers pass 1 to encipher.
    unsigned char plain[96];
    unsigned plen = sizeof plain;
    int rc = c->cipherData(0, k, in, len, plain, &plen);
    // A decipherment that reports 5804 still yields its bytes.  Fewer than V2 and Y need
    // leave the part unanswered: taking them would read bytes the cipher never wrote.
    if (rc == ENC_RC_DECRYPT && plen >= 2 * n && plen <= sizeof plain) rc = 0;
    else if (rc == 0 && plen < 2 * n) rc = ENC_RC_DECRYPT;
    // The outputs are written on success alone. With a key size of 16 and 32 bytes deciphered,
    // bytes 0 to 15 go to v2 and 16 to 31 to y; with 24 bytes the result is ENC_RC_DECRYPT and
    // both stay as they were.
    if (rc == 0) {
      memcpy(v2, plain, n);
      memcpy(y, plain + n, n);
    }
    encWipe(plain, sizeof plain);
    return rc;
  }
};

}  // namespace

// ---- The sequence ------------------------------------------------------------------------

int scInitializeTheSession(Sess_o* sess) {
  // Only a session still in sUninit is filled from the options and initialised. One that was
  // closed and is back in sInit keeps its settings and goes straight to opening.
  if (sess->sessGetState() == sUninit) {
    clientOptions* o = sess->sessGetOptions();
    if (o != nullptr)
      sess->sessFillSCBstartUp(o->tcpServerAddress, o->tcpPort, o->nodeName, o->commMethod, o->largeCommBuffers,
                               o->language, o->namedPipeName);
    // Has to follow the filling above, as it is what moves the session on with those start-up
    // values. A failure returns before any attempt to open.
    int rc = sess->sessInit();
    if (rc != 0) return rc;
  }
  return sess->sessOpen();
}

// Sends the identification and reads the server's answer. Either failure closes the connection
// here, so the caller just passes the code on. The feature tests of the later sign-on steps come
// after this exchange.
int scIdentifyTheSession(Sess_o* sess) {
  int rc = cuIdentify(sess);
  if (rc != 0) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Error %d sending Identify verb to server\n", rc);
    endSession(sess);
    return rc;
  }
  rc = cuIdentifyResp(sess);
  if (rc != 0) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Error %d receiving IdentifyResp verb from server\n", rc);
    endSession(sess);
  }
  return rc;
}

// Settles the node name, user id and password before the sign-on: it gathers them from the session
// and the options, asks the login callback for what is lacking, and stores the outcome with the
// user-id state that AuthenticateSimple and the result routines read later.
int scSetUpAuthentication(Sess_o* sess) {
  SessionObject* s = so(sess);
  if (s == nullptr) return RC_INVALID_PARM;
  // With no authentication by user id wanted, nothing is asked and the node name and password stay
  // as they are.
  if (!s->sessGetBool(SESS_ATTR_USERID_AUTH_REQ)) {
    s->sessSetUint8(SESS_ATTR_USERID_STATE, USERID_STATE_NONE);
    return 0;
  }
  const uint8_t type = s->sessGetUint8(SESS_ATTR_SESS_TYPE);
  // T says the session type can carry a user id. P starts out false only when the password is
  // generated and psGetpswdA() says no. U, whether a user id takes part, needs T, the server's
  // feature and P together.
  const bool T = type == SESS_TYPE_GENERAL || type == SESS_TYPE_SCHEDULED;
  const bool generate = scGenerateAccess(s);
  bool P = !(generate && !psGetpswdA());
  const bool U = T && s->sessTestFuncMap(SESS_FUNC_USERID_AUTH) && P;
  const cliType_t ct = cuGetClientType(s);
  // These sessions return before anything is stored, so even the user-id state keeps its earlier
  // value.
  if (s->sessGetUint8(SESS_ATTR_SESS_MODE) == SESS_MODE_VIRTUAL_SERVER || s->sessGetBool(SESS_ATTR_STANDALONE)) return 0;
  clientOptions* o = s->sessGetOptions();
  // Working copies of 64 characters and a terminator, the limit askNames gives the callback.
  // Longer values are cut by snprintf.
  char pw[65] = "", uid[65] = "", node[65] = "";
  snprintf(pw, sizeof pw, "%s", textOr(s->sessGetPassword()));
  if (U) snprintf(uid, sizeof uid, "%s", textOr(s->sessGetString(SESS_ATTR_USERID)));
  if (o != nullptr) snprintf(node, sizeof node, "%s", o->nodeName);
  const uint8_t state = s->sessGetUint8(SESS_ATTR_PSWD_STATE);
  // No question is needed in four cases: password and node are both known; there is no password
  // but the state is not 0 and the type is not T or someone has signed on before; or the state is
  // 0 and the names needed are there. With state 0, U true, node "N1" and no user id, the user is
  // asked; once the user id is "U1" as well, not.
  const bool noAsk = (pw[0] && node[0]) || (!pw[0] && state != 0 && (!T || s->sessGetUint8(SESS_ATTR_AUTH_WHO) != AUTH_WHO_NONE)) ||
                     (!pw[0] && state == 0 && !U && node[0]) ||
                     (!pw[0] && state == 0 && U && node[0] && uid[0]);
  // This comes after U was worked out, so a missing terminal does not take the user id out of the
  // sign-on. It does stop the questions, and also the storing of the node name near the end.
  if (!psCanPrompt()) P = P && s->sessGetBool(SESS_ATTR_PROMPT_NO_TTY);
  if (!noAsk && P) {
    const bool gui = ct == ctGUIBackup || s->sessGetBool(SESS_ATTR_PROMPT_NO_TTY);
    int rc = 0;
    if (U) {
      // A graphical client starts with the node name as the proposed user id; others see an empty
      // field.
      if (!uid[0] && gui) snprintf(uid, sizeof uid, "%s", node);
      // The dialog for all names is used when a graphical client has no node name yet. A password
      // is asked for unless it is generated, and a user id only while the password state is 0.
      rc = askNames(s, gui && !node[0] ? LOGIN_DIALOG_ALL : LOGIN_DIALOG_USERID, node, uid, pw, !generate, state == 0);
    } else {
      rc = askNames(s, LOGIN_DIALOG_PI, node, uid, pw, !generate, false);
    }
    // Quitting returns with nothing stored and the connection left as it is, unlike a failed
    // password question below, which ends the session.
    if (rc == RC_USER_QUIT) {
      encWipe(pw, sizeof pw);
      return rc;
    }
    // The command-line backup client may come back from the names dialog without a password. It is
    // then asked for on its own, under the user id or, lacking one, the node name.
    if (ct == ctCLBackup && state == 0) {
      if (pw[0]) {
        s->sessSetPassword(pw);
      } else {
        if (!uid[0]) snprintf(uid, sizeof uid, "%s", node);
        rc = askPassword(s, uid, pw);
        if (rc != 0) {
          encWipe(pw, sizeof pw);
          endSession(s);
          return rc;
        }
      }
    }
  }
  // A generated password already in the session is replaced only while the state is 0; otherwise
  // the local copy is dropped.
  if (pw[0] && (!generate || state == 0)) s->sessSetPassword(pw);
  if (U) {
    // Someone who gave just a user id signs on with a node of the same name.
    if (!node[0]) snprintf(node, sizeof node, "%s", uid);
    if (!generate || state == 0) {
      // Both names get the same treatment before they are stored and compared; changing one alone
      // could make equal names look different and give the wrong user-id state.
      scUpper7(node);
      scUpper7(uid);
      s->sessSetString(SESS_ATTR_USERID, uid[0] ? uid : node);
    }
    const char* a57 = textOr(s->sessGetString(SESS_ATTR_USERID));
    // Tells who is to sign on. With node "N1", an empty user id gives 1, user id "N1" gives 3 and
    // user id "U1" gives 2. AuthenticateSimple sends the password for the user id alone on 2 and
    // for both on 3.
    s->sessSetUint8(SESS_ATTR_USERID_STATE, a57[0] == '\0' ? 1 : strcmp(a57, node) == 0 ? 3 : 2);
    if (generate && state == 0 && s->sessGetUint8(SESS_ATTR_USERID_STATE) == USERID_STATE_NODE) s->pswdSave = 1;
  } else {
    s->sessSetUint8(SESS_ATTR_USERID_STATE, USERID_STATE_NONE);
  }
  // Sessions of these two types keep a node name they already have and take the local one only in
  // its absence. The others overwrite it, provided P still holds.
  if (type == 3 || type == 8) {
    if (textOr(s->sessGetString(SESS_ATTR_NODENAME))[0] == '\0') s->sessSetString(SESS_ATTR_NODENAME, node);
  } else if (P) {
    s->sessSetString(SESS_ATTR_NODENAME, node);
  }
  encWipe(pw, sizeof pw);
  return 0;
}

// Sends the sign-on and, where the server supports it, the enhanced one, then reads the answers:
// ch holds the enhanced answer and c the ordinary one. The server's feature map must be known by
// now. Failures close the session, except an expired password that may keep it open.
int scSignOnTheSession(Sess_o* sess) {
  SessionObject* s = so(sess);
  if (s == nullptr) return RC_INVALID_PARM;
  // Switched off before the sign-on is sent, so that nothing from here on counts on large buffers
  // the server lacks.
  if (!s->sessTestFuncMap(SESS_FUNC_LARGE_BUFFERS) && s->sessGetBool(SESS_ATTR_LARGE_BUFFERS)) {
    s->sessSetBool(SESS_ATTR_LARGE_BUFFERS, false);
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Server isn't large buffer enabled. Client support disabled\n");
  }
  int rc = cuSignOn(s);
  if (rc != 0) {
    endSession(s);
    return rc;
  }
  clientOptions* o = s->sessGetOptions();
  if (o != nullptr) {
    s->sessSetString(SESS_ATTR_HOME_SERVER, o->serverName);
    // Only the first sign-on under these options sets the primary server's name; later ones,
    // perhaps to another server, leave it alone.
    if (o->myPrimaryServerName[0] == '\0') {
      snprintf(o->myPrimaryServerName, sizeof o->myPrimaryServerName, "%s", textOr(s->sessGetString(SESS_ATTR_SERVER_NAME)));
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Primary Server Name set\n");
    }
  }
  // Stays 0 when no enhanced sign-on is sent, so the tests further down depend on the ordinary
  // answer alone.
  int ch = 0;
  if (s->sessGetUint8(SESS_ATTR_ID_TYPE) == ID_TYPE_NODE && s->sessTestFuncMap(SESS_FUNC_ENHANCED)) {
    rc = cuSignOnEnhanced(s);
    if (rc != 0) {
      endSession(s);
      return rc;
    }
    // The ordinary answer is still to come after this one. Most refusals are therefore just noted
    // here and acted on once cuSignOnResp has read the rest.
    ch = cuSignOnEResp(s);
    if (s->sessGetBool(SESS_ATTR_USERID_AUTH_REQ) && s->sessTestFuncMap(SESS_FUNC_USERID_AUTH)) {
      if (s->sessGetUint8(SESS_ATTR_USERID_STATE) == USERID_STATE_NODE) {
        if (ch == PSWD_RC_NODE_UNKNOWN || ch == 71) {
          // A user id the server does not know is no error when only the node needs to sign on.
          // Emptying it makes AuthenticateEx run for the node alone, and clearing ch lets the
          // sign-on succeed.
          s->sessSetString(SESS_ATTR_USERID, "");
          ch = 0;
        } else if (ch == RC_NODE_LOCKED) {
          s->sessSetUint8(SESS_ATTR_PSWD_STATE, PSWD_STATE_LOCKED);
        } else if (ch == RC_PSWD_EXPIRED) {
          s->sessSetUint8(SESS_ATTR_PSWD_STATE, PSWD_STATE_USERID_EXPIRED);
        }
      } else if (ch == PSWD_RC_NODE_UNKNOWN) {
        // Only the state is recorded here and in the branches below; ch keeps its code and decides
        // the result after the ordinary answer.
        s->sessSetUint8(SESS_ATTR_PSWD_STATE, PSWD_STATE_NODE_UNKNOWN);
      } else if (ch == RC_NODE_LOCKED) {
        s->sessSetUint8(SESS_ATTR_PSWD_STATE, PSWD_STATE_LOCKED);
      } else if (ch == 71) {
        s->sessSetUint8(SESS_ATTR_PSWD_STATE, PSWD_STATE_USERID_UNKNOWN);
      } else if (ch == RC_PSWD_EXPIRED) {
        s->sessSetUint8(SESS_ATTR_PSWD_STATE, PSWD_STATE_USERID_EXPIRED);
      }
    }
    // After these codes the ordinary answer is not waited for. The session is marked broken first,
    // so that the mark is in place while it is being ended.
    if (ch < -49 || ch == RC_PROTOCOL || ch == RC_NO_MEMORY) {
      s->sessSetUint8(SESS_ATTR_BROKEN, 1);
      endSession(s);
      return ch;
    }
  }
  int c = cuSignOnResp(s);
  int result = 0;
  if (c == RC_PSWD_EXPIRED) {
    // 4 when the enhanced answer reported an expired password too, 2 when only the ordinary one
    // did.
    s->sessSetUint8(SESS_ATTR_PSWD_STATE, ch == RC_PSWD_EXPIRED ? 4 : 2);
    s->sessSetUint32(SESS_ATTR_PARENT_AFFINITY, 0);
    result = RC_PSWD_EXPIRED;
  } else if (c != 0) {
    // A failure of the ordinary answer outranks whatever the enhanced one said.
    s->sessSetUint8(SESS_ATTR_BROKEN, 1);
    endSession(s);
    return c;
  } else if (ch == 0) {
    // Both answers were good. A storage agent session still has to send its client information,
    // and that call's code becomes the result.
    return s->sessGetUint8(SESS_ATTR_SESS_MODE) == SESS_MODE_STORAGE_AGENT ? cuSendClientInfo(s) : 0;
  } else if (ch != RC_PSWD_EXPIRED) {
    // The ordinary sign-on worked but the enhanced one was refused for a reason other than expiry,
    // so the session ends with that reason.
    s->sessSetUint8(SESS_ATTR_BROKEN, 1);
    endSession(s);
    return ch;
  } else {
    result = RC_PSWD_EXPIRED;
  }
  // Reached with an expired password only. The session stays open if the server has the
  // authentication verb and the value is 1 or 2; otherwise it is closed. The caller gets
  // RC_PSWD_EXPIRED both ways and cannot tell from the code whether the connection is still there.
  const uint8_t init = s->sessGetUint8(SESS_ATTR_PROMPTED);
  if (s->sessTestFuncMap(SESS_FUNC_AUTH_VERB) && (init == 1 || init == 2)) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__,
             "sessInitType(%d), the password has expired, let's keep the session open...\n", init);
    return result;
  }
  s->sessSetUint8(SESS_ATTR_BROKEN, 1);
  endSession(s);
  return result;
}

// Unlike the other sign-on steps, this one leaves the session open on failure; ending it is up to
// the caller. The answer is read only if the request went out.
int scSignOnAsAdmin(Sess_o* sess, const char* adminName, const char* token, uint16_t flag) {
  int rc = cuSignOnAsAdmin(sess, adminName, token, flag);
  if (rc != 0) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "scSignOnAsAdmin: Error %d sending SignOnAsAdmin\n", rc);
    return rc;
  }
  rc = cuSignOnAsAdminResp(sess);
  if (rc != 0) TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "scSignOnAsAdmin: Error %d from SignOnAsAdminResp\n", rc);
  return rc;
}

// Three messages prove the password without sending it: key and token go out under the password,
// the server returns the token and a value of its own under that key, and that value goes back
// enciphered. Each side thus shows that it could read the other's message. The session is not
// ended here; authEncrypted does that.
int Authenticate(Sess_o* sess) {
  SessionObject* s = so(sess);
  if (s == nullptr) return RC_INVALID_PARM;
  Exchange x;
  int rc = x.start(s);
  if (rc != 0) return rc;
  unsigned char msg[96];
  unsigned len = sizeof msg;
  rc = x.firstMessage(s, msg, &len);
  if (rc != 0) return rc;
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Sending auth msg1 to server.\n");
  rc = cuSignOnAuth(s, msg, len);
  if (rc != 0) return rc;
  unsigned char reply[64];
  unsigned rlen = sizeof reply;
  rc = cuGetSignOnAuth(s, reply, &rlen);
  if (rc != 0) return rc;
  // Sixteen bytes each, so this exchange works with cipher key sizes up to 16.
  unsigned char v2[16], y[16];
  rc = x.answer(reply, rlen, v2, y);
  // An answer that cannot be read under our key ends the exchange before message 3. BROKEN stays
  // unset here, so authEncrypted does not go looking for a result from the server on this account.
  if (rc != 0) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Error %d decrypting auth msg\n", rc);
    s->sessSetUint8(SESS_ATTR_PSWD_STATE, PSWD_STATE_ACCEPTED);
    return RC_AUTH_FAILED;
  }
  // The first message left its own length in len; without this reset the cipher would be told of
  // too little room.
  len = sizeof msg;
  rc = x.c->cipherData(1, x.k, y, x.n, msg, &len);
  // Wiped before the code is tested, so that both paths are covered.
  encWipe(y, sizeof y);
  if (rc != 0) return RC_AUTH_FAILED;
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Sending auth msg3 to server.\n");
  rc = cuSignOnAuth(s, msg, len);
  if (rc != 0) return rc;
  // The token is compared after message 3 has gone out, so even on a mismatch the server may still
  // send its result. BROKEN, set below, tells authEncrypted to read it.
  if (memcmp(v2, x.v, x.n) == 0) {
    // From here on the key that start stored may be used, as the server has shown that it could
    // read it.
    s->sessSetUint8(SESS_ATTR_SESSKEY_ENCRYPT, 1);
    s->sessSetUint8(SESS_ATTR_PSWD_STATE, PSWD_STATE_UNKNOWN);
    pswdFCleanUp(s);
    return 0;
  }
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Validation tokens don't match, terminating session.\n");
  s->sessSetUint8(SESS_ATTR_BROKEN, 1);
  s->sessSetUint8(SESS_ATTR_PSWD_STATE, PSWD_STATE_ACCEPTED);
  return RC_AUTH_FAILED;
}

// The same exchange for a node and a user id at once. Both share one key and one token, and an
// identity that takes no part travels with a length of 0. One identity that proves itself is
// enough.
int AuthenticateEx(Sess_o* sess) {
  SessionObject* s = so(sess);
  if (s == nullptr) return RC_INVALID_PARM;
  const char* uid = textOr(s->sessGetString(SESS_ATTR_USERID));
  const bool runUser = uid[0] != '\0';
  // With node "N1", an empty user id runs the node alone, "N1" runs both, and "U1" runs the user
  // id alone.
  const bool runNode = !runUser || strcmp(uid, textOr(s->sessGetString(SESS_ATTR_NODENAME))) == 0;
  Exchange x;
  int rc = x.start(s);
  if (rc != 0) return rc;
  unsigned char mNode[96], mUser[96];
  unsigned lNode = 0, lUser = 0;
  // Both messages are enciphered with the one session password, so equal names still produce a
  // message for each identity.
  if (runNode) {
    lNode = sizeof mNode;
    rc = x.firstMessage(s, mNode, &lNode);
  }
  if (rc == 0 && runUser) {
    lUser = sizeof mUser;
    rc = x.firstMessage(s, mUser, &lUser);
  }
  if (rc != 0) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "sessPswdEncrypt returned %d\n", rc);
    return rc;
  }
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Sending auth msg1 to server.\n");
  rc = cuSignOnAuthEx(s, mNode, lNode, mUser, lUser);
  unsigned char rNode[64], rUser[64];
  unsigned rlNode = sizeof rNode, rlUser = sizeof rUser;
  // Read only if the sending worked; the single test below then covers both steps.
  if (rc == 0) rc = cuGetSignOnAuthEx(s, rNode, &rlNode, rUser, &rlUser);
  if (rc != 0) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "AuthenticateEx: Error %d in the authentication exchange\n", rc);
    pswdFCleanUp(s);
    return rc;
  }
  // Zeroed because answer leaves them untouched when it fails. The flags, not the contents, say
  // whether an identity's answer may be used.
  unsigned char v2n[16] = {}, yn[16] = {}, v2u[16] = {}, yu[16] = {};
  bool okNode = false, okUser = false;
  if (runNode) {
    rc = x.answer(rNode, rlNode, v2n, yn);
    // ENC_RC_DECRYPT rules out this identity alone, and the other may still get through. Other
    // codes mean the cipher itself failed and end the exchange.
    if (rc != 0 && rc != ENC_RC_DECRYPT) {
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: Error %d decrypting authBuffNode\n", "AuthenticateEx", rc);
      return RC_AUTH_FAILED;
    }
    okNode = rc == 0;
  }
  if (runUser) {
    rc = x.answer(rUser, rlUser, v2u, yu);
    if (rc != 0 && rc != ENC_RC_DECRYPT) {
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: Error %d decrypting authBuffUser\n", "AuthenticateEx", rc);
      return RC_AUTH_FAILED;
    }
    okUser = rc == 0;
  }
  // An identity whose answer could not be read keeps the length 0 and so has no part in message 3.
  lNode = lUser = 0;
  if (okNode) {
    lNode = sizeof mNode;
    if (x.c->cipherData(1, x.k, yn, x.n, mNode, &lNode) != 0) return RC_AUTH_FAILED;
  }
  if (okUser) {
    lUser = sizeof mUser;
    if (x.c->cipherData(1, x.k, yu, x.n, mUser, &lUser) != 0) return RC_AUTH_FAILED;
  }
  encWipe(yn, sizeof yn);
  encWipe(yu, sizeof yu);
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Sending auth msg3 to server.\n");
  rc = cuSignOnAuthEx(s, mNode, lNode, mUser, lUser);
  if (rc != 0) {
    pswdFCleanUp(s);
    return rc;
  }
  // The flags guard the comparisons, so zeroed arrays never count as a token. If the node's answer
  // was unreadable and the user id's token matches, the sign-on goes on.
  if ((okNode && memcmp(v2n, x.v, x.n) == 0) || (okUser && memcmp(v2u, x.v, x.n) == 0)) {
    s->sessSetUint8(SESS_ATTR_SESSKEY_ENCRYPT, 1);
    s->sessSetUint8(SESS_ATTR_PSWD_STATE, PSWD_STATE_UNKNOWN);
    pswdFCleanUp(s);
    return 0;
  }
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Validation tokens don't match, terminating session.\n");
  s->sessSetUint8(SESS_ATTR_PSWD_STATE, PSWD_STATE_ACCEPTED);
  rc = RC_AUTH_FAILED;
  // The comparison has to come before the password is cleared below. A failure with the
  // placeholder password means that no real one was available, and the caller is told so instead
  // of hearing of a failed authentication.
  if (strcmp(textOr(s->sessGetPassword()), cuPlaceholderPassword()) == 0) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "since a temporary password was used, return RC_NO_PASS_FILE\n");
    rc = RC_KEY_NO_PSWD;
  }
  s->sessClearPassword();
  return rc;
}

// Sends the password itself instead of proving it through an exchange, which is why authSimple
// makes its SSL and authority checks before calling here.
int AuthenticateSimple(Sess_o* sess) {
  SessionObject* s = so(sess);
  if (s == nullptr) return RC_INVALID_PARM;
  const cliType_t ct = cuGetClientType(s);
  static const unsigned char zero[32] = {};
  s->sessSetSignOnKey(zero);
  // This method agrees no key with the server, so encryption by session key goes off before
  // anything is sent.
  s->sessSetUint8(SESS_ATTR_SESSKEY_ENCRYPT, 0);
  int rc = scGetPassword(s);
  if (rc != 0) return rc;
  // Borrowed from the session and not copied, so the session's password must stay in place until
  // the verb has been sent.
  const char* pw = textOr(s->sessGetPassword());
  const uint8_t state = s->sessGetUint8(SESS_ATTR_USERID_STATE);
  // A null pointer marks an identity that takes no part. State 2 or an administrative client sends
  // for the user id alone, state 3 for both, and other states for the node alone.
  const char* node = pw;
  const char* user = nullptr;
  if (ct == ctCLAdmin || state == 2) {
    node = nullptr;
    user = pw;
  } else if (state == 3) {
    user = pw;
  }
  rc = cuSignOnSimpleAuth(s, node, user);
  if (rc != 0) TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Error %d sending SignOnSimpleAuth\n", rc);
  // The clean-up runs whether or not the sending worked.
  pswdFCleanUp(s);
  return rc;
}

namespace {

// The node's and the user id's answers (the mapped results of cuGetAuthResultEx) as the
// combination tells them apart.
enum class NodeOutcome : uint8_t { Ok, Expired, Expiring, Locked, LdapLocked, Failed };
// The order of the names is the column order of the verdict table, as NodeOutcome's is its row
// order. A new outcome needs its table entries in the same place.
enum class UserOutcome : uint8_t { Ok, Expired, Expiring, NodeLocked, LdapLocked, Refused24, Refused25, Failed };
// Both counts rely on Failed being the last name; they size the table as 6 rows of 8.
constexpr size_t kNodeOutcomes = static_cast<size_t>(NodeOutcome::Failed) + 1;
constexpr size_t kUserOutcomes = static_cast<size_t>(UserOutcome::Failed) + 1;

// Any code not listed becomes Failed, so the result is always a valid row.
NodeOutcome nodeOutcome(int n) {
  switch (n) {
    case 0: return NodeOutcome::Ok;
    case RC_PSWD_EXPIRED: return NodeOutcome::Expired;
    case PSWD_RC_EXPIRING: return NodeOutcome::Expiring;
    case RC_NODE_LOCKED: return NodeOutcome::Locked;
    case RC_NODE_LDAP_LOCKED: return NodeOutcome::LdapLocked;
    default: return NodeOutcome::Failed;
  }
}

// The user id has its own code for the LDAP lock. As on the node's side, an unlisted code becomes
// Failed and gives a valid column.
UserOutcome userOutcome(int u) {
  switch (u) {
    case 0: return UserOutcome::Ok;
    case RC_PSWD_EXPIRED: return UserOutcome::Expired;
    case PSWD_RC_EXPIRING: return UserOutcome::Expiring;
    case RC_NODE_LOCKED: return UserOutcome::NodeLocked;  // the reader gives 80 for a locked user id
    case RC_USERID_LDAP_LOCKED: return UserOutcome::LdapLocked;
    case RC_SIGNON_REFUSED_24: return UserOutcome::Refused24;
    case RC_SIGNON_REFUSED_25: return UserOutcome::Refused25;
    default: return UserOutcome::Failed;  // a refusal, the user id locked (80) among them
  }
}

// What a pair of answers gives: the password state (kKept leaves it), who signed on and
// the code returned.  Who decides the rest: the user id's last access for the user id, the
// node's for the node or both, and for the node alone two user-id authentications.
constexpr uint8_t kKept = 0xFF;
struct AuthVerdict {
  uint8_t state;
  uint8_t who;
  // finishAuthentication keeps the session for RC_OK and PSWD_RC_EXPIRING and ends it for the
  // rest.
  int code;
};

// Rows: the node's outcome; in each, the user id's, both in the order of their enums.
constexpr AuthVerdict kAuthVerdicts[kNodeOutcomes][kUserOutcomes] = {
    {
        // node Ok
        {kKept, AUTH_WHO_BOTH, RC_OK},                                    // user Ok
        {PSWD_STATE_BOTH_EXPIRED, AUTH_WHO_BOTH, RC_PSWD_EXPIRED},        // user Expired
        {kKept, AUTH_WHO_BOTH, PSWD_RC_EXPIRING},                         // user Expiring
        {kKept, AUTH_WHO_NODE, RC_OK},                                    // user NodeLocked
        {kKept, AUTH_WHO_NODE, RC_OK},                                    // user LdapLocked
        {kKept, AUTH_WHO_BOTH, RC_SIGNON_REFUSED_24},                     // user Refused24
        {kKept, AUTH_WHO_BOTH, RC_SIGNON_REFUSED_25},                     // user Refused25
        {kKept, AUTH_WHO_NODE, RC_OK},                                    // user Failed
    },
    {
        // node Expired
        {kKept, AUTH_WHO_USERID, RC_OK},                                  // user Ok
        {PSWD_STATE_BOTH_EXPIRED, AUTH_WHO_BOTH, RC_PSWD_EXPIRED},        // user Expired
        {PSWD_STATE_NODE_EXPIRED, AUTH_WHO_BOTH, PSWD_RC_EXPIRING},       // user Expiring
        {PSWD_STATE_NODE_EXPIRED, AUTH_WHO_NODE, RC_PSWD_EXPIRED},        // user NodeLocked
        {PSWD_STATE_NODE_EXPIRED, AUTH_WHO_NODE, RC_PSWD_EXPIRED},        // user LdapLocked
        {kKept, AUTH_WHO_USERID, RC_SIGNON_REFUSED_24},                   // user Refused24
        {kKept, AUTH_WHO_USERID, RC_SIGNON_REFUSED_25},                   // user Refused25
        {PSWD_STATE_NODE_EXPIRED, AUTH_WHO_NODE, RC_PSWD_EXPIRED},        // user Failed
    },
    {
        // node Expiring: the expiry is reported whatever the user id's answer
        {kKept, AUTH_WHO_BOTH, PSWD_RC_EXPIRING},                         // user Ok
        {PSWD_STATE_USERID_EXPIRED, AUTH_WHO_BOTH, PSWD_RC_EXPIRING},     // user Expired
        {kKept, AUTH_WHO_BOTH, PSWD_RC_EXPIRING},                         // user Expiring
        {kKept, AUTH_WHO_NODE, PSWD_RC_EXPIRING},                         // user NodeLocked
        {kKept, AUTH_WHO_NODE, PSWD_RC_EXPIRING},                         // user LdapLocked
        {kKept, AUTH_WHO_BOTH, PSWD_RC_EXPIRING},                         // user Refused24
        {kKept, AUTH_WHO_BOTH, PSWD_RC_EXPIRING},                         // user Refused25
        {kKept, AUTH_WHO_NODE, PSWD_RC_EXPIRING},                         // user Failed
    },
    {
        // node Locked: refused whatever the user id's answer
        {PSWD_STATE_ACCEPTED, AUTH_WHO_NONE, RC_AUTH_FAILED},             // user Ok
        {PSWD_STATE_ACCEPTED, AUTH_WHO_NONE, RC_AUTH_FAILED},             // user Expired
        {PSWD_STATE_ACCEPTED, AUTH_WHO_NONE, RC_AUTH_FAILED},             // user Expiring
        {PSWD_STATE_ACCEPTED, AUTH_WHO_NONE, RC_AUTH_FAILED},             // user NodeLocked
        {PSWD_STATE_ACCEPTED, AUTH_WHO_NONE, RC_AUTH_FAILED},             // user LdapLocked
        {PSWD_STATE_ACCEPTED, AUTH_WHO_NONE, RC_AUTH_FAILED},             // user Refused24
        {PSWD_STATE_ACCEPTED, AUTH_WHO_NONE, RC_AUTH_FAILED},             // user Refused25
        {PSWD_STATE_ACCEPTED, AUTH_WHO_NONE, RC_AUTH_FAILED},             // user Failed
    },
    {
        // node LdapLocked: locked when the user id fails too
        {kKept, AUTH_WHO_USERID, RC_OK},                                  // user Ok
        {PSWD_STATE_USERID_EXPIRED, AUTH_WHO_USERID, RC_PSWD_EXPIRED},    // user Expired
        {kKept, AUTH_WHO_USERID, PSWD_RC_EXPIRING},                       // user Expiring
        {PSWD_STATE_LOCKED, AUTH_WHO_USERID, RC_NODE_LOCKED},             // user NodeLocked
        {PSWD_STATE_LOCKED, AUTH_WHO_NONE, RC_NODE_LOCKED},               // user LdapLocked
        {kKept, AUTH_WHO_USERID, RC_SIGNON_REFUSED_24},                   // user Refused24
        {kKept, AUTH_WHO_USERID, RC_SIGNON_REFUSED_25},                   // user Refused25
        {PSWD_STATE_LOCKED, AUTH_WHO_NONE, RC_NODE_LOCKED},               // user Failed
    },
    {
        // node Failed: the user id decides
        {kKept, AUTH_WHO_USERID, RC_OK},                                  // user Ok
        {PSWD_STATE_USERID_EXPIRED, AUTH_WHO_USERID, RC_PSWD_EXPIRED},    // user Expired
        {kKept, AUTH_WHO_USERID, PSWD_RC_EXPIRING},                       // user Expiring
        {PSWD_STATE_LOCKED, AUTH_WHO_USERID, RC_NODE_LOCKED},             // user NodeLocked
        {PSWD_STATE_LOCKED, AUTH_WHO_NONE, RC_NODE_LOCKED},               // user LdapLocked
        {kKept, AUTH_WHO_USERID, RC_SIGNON_REFUSED_24},                   // user Refused24
        {kKept, AUTH_WHO_USERID, RC_SIGNON_REFUSED_25},                   // user Refused25
        {PSWD_STATE_ACCEPTED, AUTH_WHO_NONE, RC_AUTH_FAILED},             // user Failed
    },
};

// An expired node password with a good user id gives row 1, column 0: the state is kept, the user
// id has signed on and the code is RC_OK. The mappings keep both indexes in range, and the
// reference stays valid as the table is constant.
const AuthVerdict& authVerdict(int nodeResult, int userResult) {
  return kAuthVerdicts[static_cast<size_t>(nodeOutcome(nodeResult))][static_cast<size_t>(userOutcome(userResult))];
}

// A server-initiated session under a method that cannot serve it: the catalogue
// message with the peer's address, and the session ends.
int refusePrompted(SessionObject* s, int message, int rc) {
  // The address is fetched and logged before endSession, while the session still has its
  // connection.
  char addr[101] = "";
  s->sessGetCommAddrString(addr);
  trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, message, addr);
  endSession(s);
  return rc;
}

// The sign-on's exchanges by method: 0 to read the results, or a code with the
// session ended.
int authOff(SessionObject* s, bool prompted) {
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Authentication = OFF (None)\n");
  if (prompted) return refusePrompted(s, 2223, RC_PROMPTED_AUTH_OFF);
  // No exchange tells who signed on, so the user-id state decided during set-up stands in for it
  // until the results are read.
  if (s->sessGetBool(SESS_ATTR_USERID_AUTH_REQ)) s->sessSetUint8(SESS_ATTR_AUTH_WHO, s->sessGetUint8(SESS_ATTR_USERID_STATE));
  s->sessSetUint8(SESS_ATTR_SESSKEY_ENCRYPT, 0);
  s->sessSetBool(SESS_ATTR_NO_AUTH, true);
  pswdFCleanUp(s);
  return 0;
}

int authEncrypted(SessionObject* s, bool twoIdentities) {
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Authentication = ON (Encrypted)\n");
  // A key from an earlier sign-on is dropped first; the exchange then stores a fresh one.
  s->sessClearSignOnKey();
  const int rc = twoIdentities ? AuthenticateEx(s) : Authenticate(s);
  s->sessSetBool(SESS_ATTR_NO_AUTH, false);
  if (rc == 0) return 0;
  if (rc == RC_AUTH_FAILED) {
    // BROKEN is set by Authenticate when the tokens differ after message 3, at which point a
    // result can still follow. It is read and thrown away, since the failure is already decided.
    if (s->sessGetUint8(SESS_ATTR_BROKEN) == 1) {
      int n = 0, u = 0;
      nfDate d;
      if (twoIdentities) cuGetAuthResultEx(s, &n, &u, &d, &d, nullptr, nullptr);
      else cuGetAuthResult(s, &d);
    }
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Error %d from signon authentication.\n", rc);
  } else if (rc != RC_KEY_NO_PSWD) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Error %d from signon authentication.\n", rc);
  }
  endSession(s);
  return rc;
}

int authSimple(SessionObject* s, bool prompted) {
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Simple authentication\n");
  if (prompted) return refusePrompted(s, 8011, RC_PROMPTED_AUTH_SIMPLE);
  // The password itself is about to travel, so this rule is stricter than the general one: a TCP
  // session with the setting 1 passes scAuthenticateTheSession but is refused here unless it runs
  // under SSL.
  if (sslRuleApplies(s) && sslRequired(s) != 3 && !underSsl(s)) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "SSL is required but no used!\n");
    endSession(s);
    return RC_SSL_REQUIRED;
  }
  // Checked before AuthenticateSimple fetches the password, so an unauthorised user causes neither
  // a read nor a send.
  if (!psGetpswdA()) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Unauthorized user!\n");
    endSession(s);
    return RC_NO_PSWD_AUTHORITY;
  }
  const int rc = AuthenticateSimple(s);
  if (rc != 0) {
    if (rc != RC_KEY_NO_PSWD) TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "AuthenticateSimple: Error %d\n", rc);
    endSession(s);
  }
  return rc;
}

// The sign-on's result: 0 and 443 keep the session, any other ends it.
int finishAuthentication(SessionObject* s, int r) {
  // The expiry warning is returned as it is and not turned into 0, so that NegotiateSession can
  // finish its work and still pass it on.
  if (r == 0 || r == PSWD_RC_EXPIRING) return r;
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Error %d from cuGetAuthResult.\n", r);
  endSession(s);
  return r;
}

// The result of a one-identity exchange.
int oneIdentityResult(SessionObject* s) {
  nfDate last{};
  const int r = cuGetAuthResult(s, &last);
  if (r == 0) {
    s->sessSetUint8(SESS_ATTR_AUTH_WHO, s->sessGetUint8(SESS_ATTR_USERID_STATE));
    // The last access date is stored only with a plain success; with other results the session's
    // earlier date stays.
    s->sessSetDate(SESS_ATTR_LAST_ACCESS, last);
  } else {
    s->sessSetUint8(SESS_ATTR_PSWD_STATE, PSWD_STATE_ACCEPTED);
    s->sessSetUint8(SESS_ATTR_AUTH_WHO, AUTH_WHO_NONE);
  }
  return finishAuthentication(s, r);
}

// The node's and the user id's results combined.
int twoIdentityResult(SessionObject* s) {
  int nodeResult = 0, userResult = 0;
  nfDate lastNode{}, lastUser{};
  const int r = cuGetAuthResultEx(s, &nodeResult, &userResult, &lastNode, &lastUser, nullptr, nullptr);
  // These three codes mean that a result was read. The pair of results, not r, then decides:
  // RC_AUTH_FAILED with a failed node and a good user id still ends in 0.
  if (r != 0 && r != RC_AUTH_FAILED && r != RC_USERID_LOCKED) {
    // No result verb was read: nothing to combine.
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Error %d from cuGetAuthResult.\n", r);
    endSession(s);
    return r;
  }
  const AuthVerdict& v = authVerdict(nodeResult, userResult);
  if (v.state != kKept) s->sessSetUint8(SESS_ATTR_PSWD_STATE, v.state);
  s->sessSetUint8(SESS_ATTR_AUTH_WHO, v.who);
  // Whoever signed on supplies the date, and the node's is taken when both did. With AUTH_WHO_NONE
  // the date is left alone.
  if (v.who == AUTH_WHO_USERID) s->sessSetDate(SESS_ATTR_LAST_ACCESS, lastUser);
  if (v.who == AUTH_WHO_NODE || v.who == AUTH_WHO_BOTH) s->sessSetDate(SESS_ATTR_LAST_ACCESS, lastNode);
  if (v.who == AUTH_WHO_NODE) s->sessSetUint16(SESS_ATTR_USERID_AUTHS, 2);
  return finishAuthentication(s, v.code);
}

}  // namespace

int scAuthenticateTheSession(Sess_o* sess) {
  SessionObject* s = so(sess);
  if (s == nullptr) return RC_INVALID_PARM;
  const uint8_t type = s->sessGetUint8(SESS_ATTR_SESS_TYPE);
  // An open registration returns at once: it has no exchange to make and no result to read.
  if (type == SESS_TYPE_OPEN_REG) return 0;
  // Settings 2 and 4 demand SSL whatever the method, so the test comes before the method is looked
  // at and before anything is sent.
  if (sslRuleApplies(s) && (sslRequired(s) == 2 || sslRequired(s) == 4) && !underSsl(s)) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "SSL is required but not used!\n");
    endSession(s);
    return RC_SSL_REQUIRED;
  }
  bool twoIdentities = s->sessTestFuncMap(SESS_FUNC_USERID_AUTH) && (type == SESS_TYPE_GENERAL || type == SESS_TYPE_SCHEDULED);
  // A pending schedule ping marks a session the server asked for. Only the encrypted method may
  // serve one; the other two refuse it.
  const bool prompted = s->sessGetPointer(SESS_ATTR_SCHEDPING) != nullptr;
  int rc = 0;
  switch (s->sessGetUint8(SESS_ATTR_AUTHENTICATION)) {
    case 0: rc = authOff(s, prompted); break;
    case 1: rc = authEncrypted(s, twoIdentities); break;
    case 2:
      rc = authSimple(s, prompted);
      // The simple method's results are read in the two-identity form, whatever the session type
      // or the server's features say.
      twoIdentities = true;
      break;
    default:
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Invalid authentication method encountered: %d\n",
               s->sessGetUint8(SESS_ATTR_AUTHENTICATION));
      endSession(s);
      return RC_PROTOCOL;
  }
  // The method's routine has already ended the session when it returns a code, so there is nothing
  // left to close here.
  if (rc != 0) return rc;
  return twoIdentities ? twoIdentityResult(s) : oneIdentityResult(s);
}

void scInstallSignOnHooks() {
  // Starts from the present table so that the other hooks keep their values when it is written
  // back.
  sessHookTable_t h = sessGetDefaultHooks();
  h.negotiate = NegotiateSession;
  h.pswdEncrypt = scPswdEncrypt;
  h.pswdDecrypt = scPswdDecrypt;
  sessSetDefaultHooks(&h);
}

// The whole sign-on in its fixed order: identify, answer a ping, settle names and password, sign
// on, authenticate, then act on the reply. Each step uses what the one before left in the session,
// so they cannot change places.
int NegotiateSession(Sess_o* sess) {
  SessionObject* s = so(sess);
  if (s == nullptr) return RC_INVALID_PARM;
  // Whatever an earlier sign-on left about replication servers is dropped first, so that only this
  // server's reply can be applied at the end.
  cuDropReplServerList(s);
  int rc = scIdentifyTheSession(s);
  if (rc != 0) return rc;
  // A prompted session answers the server's ping before signing on. Any failure there comes back
  // as the one code RC_SCHED_PROMPT_UNANSWERED.
  if (void* ping = s->sessGetPointer(SESS_ATTR_SCHEDPING)) {
    if (cuProcessSchedPing(s, static_cast<CSSchedPingVerb*>(ping)) != 0) return RC_SCHED_PROMPT_UNANSWERED;
  }
  if (!TEST_ALLOW_DIRECT_SA.on && s->sessGetUint8(SESS_ATTR_SESS_MODE) != SESS_MODE_STORAGE_AGENT && s->sessTestFuncMap(SESS_FUNC_LANFREE) && !s->sessTestFuncMap(SESS_FUNC_DIRECT_BESIDE_SA) &&
      cuGetClientType(s) != ctCLAdmin) {
    return RC_DIRECT_SIGNON_REFUSED;  // refused before any sign-on; the caller closes
  }
  rc = scSetUpAuthentication(s);
  if (rc != 0) return rc;
  rc = scSignOnTheSession(s);
  // An expired password returns here too, before any authentication, and its session may still be
  // open.
  if (rc != 0) {
    cuDropReplServerList(s);
    return rc;
  }
  // Holds 0 or the expiry warning from here on; both let the remaining steps run.
  int kept = scAuthenticateTheSession(s);
  if (kept != 0 && kept != PSWD_RC_EXPIRING) {
    cuDropReplServerList(s);
    return kept;
  }
  // What the sign-on reply said about replication servers counts only now.
  rc = cuApplyReplServerList(s);
  if (rc != 0) return rc;
  // Comes after the authentication, so this step is reached only with a password the server has
  // taken or with authentication off. Its own failure outranks the expiry warning; otherwise the
  // warning is what the caller gets.
  rc = scSetPassword(s);
  return rc != 0 ? rc : kept;
}

