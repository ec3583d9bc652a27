// Authentication of the GUI's user: relayed to the server, or local with the node's
// stored password; and the verifier changes after it.  No key, token, password or
// verifier byte is ever traced; every copy is wiped when done.
#include "diagent/agent/diauth.h"

#include <cstring>

#include "common/ba/plugin/nas.h"
#include "common/com/pswdsess.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/cu/cupswdenc.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/ctl/sesspswd.h"
#include "common/cu/anscmcvt.h"
#include "common/cu/cucommon.h"
#include "common/cu/cutxn.h"
#include "common/enc/crypto.h"
#include "common/ut/base/wipe.h"
#include "common/com/pswd/psident.h"
#include "common/com/pswd/pswdf.h"
#include "common/com/sessfeat.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "diagent/common/diglobal.h"
#include "diagent/dicu/diconn.h"
#include "diagent/dicu/dicu.h"

namespace {

// A session that is not a SessionObject gives null here, so callers test the result before they
// touch a key or a date.
SessionObject* so(Sess_o* s) { return dynamic_cast<SessionObject*>(s); }

// The GUI's authentication message in either form.
struct GuiMsg {
  // The form of the last message read. The local exchange answers in this form.
  bool ex = false;
  bool userPart = false;  // the extended form's user-id part carried it
  unsigned char node[DI_AUTHMSG_MAX] = {}, user[DI_AUTHMSG_MAX] = {};
  unsigned nodeLen = 0, userLen = 0;
  // Wiping in the destructor covers every early return of the functions that keep a GuiMsg on the
  // stack.
  ~GuiMsg() {
    encWipe(node, sizeof node);
    encWipe(user, sizeof user);
  }
  // The verb code in the session's buffer picks the unpacker, so the message must already have
  // been received. A later read reuses the same buffers and lengths.
  int read(Sess_o* gui) {
    ex = diVerbCode(gui->sessGetBufferP()) == diverb::SignOnAuthEx;
    int rc = ex ? dicuGetSignOnAuthExRequest(gui, node, &nodeLen, user, &userLen)
                : dicuGetSignOnAuthRequest(gui, node, &nodeLen);
    // The node part wins when both parts are filled: userPart is set only for an empty node part
    // with a non-empty user part.
    if (rc == 0 && ex) userPart = nodeLen == 0 && userLen > 0;
    return rc;
  }
  // The single message of a local exchange.
  const unsigned char* one(unsigned* len) const {
    *len = userPart ? userLen : nodeLen;
    return userPart ? user : node;
  }
};

// The pointer diRecv returns is dropped, because GuiMsg::read takes the message from the session
// itself. A failure is passed through diLost.
int receive(Sess_o* gui) {
  unsigned char* v = nullptr;
  int rc = diRecv(gui, &v);
  return rc == 0 ? 0 : diLost(rc);
}

// The stored key has a fixed 32 bytes: a shorter one is padded with zeros and a longer one cut. A
// 16-byte key fills bytes 0 to 15 and leaves 16 to 31 zero. The cipher is stored beside it, as the
// key is of use only with that cipher.
void setKey(Sess_o* gui, const unsigned char* key, unsigned n, uint8_t cipher) {
  unsigned char k[32] = {};
  memcpy(k, key, n < sizeof k ? n : sizeof k);
  if (SessionObject* g = so(gui)) g->sessSetSignOnKey(k);
  encWipe(k, sizeof k);
  gui->sessSetUint8(SESS_ATTR_PSWD_CIPHER, cipher);
}

// The result class of the table: node results apart from 0, 52 and 61 are "other", and
// user-id results apart from 0, 52, 61 and 80.
enum Cls { C0, C52, C61, C80, COther };
// A node result of 80 falls into COther; only userClass tells it apart.
Cls nodeClass(int r) { return r == 0 ? C0 : r == RC_PSWD_EXPIRED ? C52 : r == RC_NODE_LOCKED ? C61 : COther; }
Cls userClass(int r) {
  return r == 0 ? C0 : r == RC_PSWD_EXPIRED ? C52 : r == RC_NODE_LOCKED ? C61 : r == RC_USERID_LOCKED ? C80 : COther;
}

}  // namespace

// Combines the two results into the password state, who was authenticated, whose last-access date
// counts and the result to return. For example, node 0 with user 52 gives {4, 3, kNode, 52}, while
// a failed node with user 52 gives {3, 2, kUser, 52}.
diAuthOutcome diAuthOutcomeOf(int nodeResult, int userResult) {
  const Cls n = nodeClass(nodeResult), u = userClass(userResult);
  // The value -1 means "leave the state as it is" in the first field and "return the result the
  // server gave" in the last. The callers therefore test both with >= 0.
  constexpr int kUnchanged = -1, kKept = -1, kNone = 0, kNode = 1, kUser = 2;
  // A locked node is decided before the user's result is looked at, so even a user result of 0
  // ends as an authentication failure.
  if (n == C61) return {0, 0, kNone, RC_AUTH_FAILED};
  switch (u) {
    case C52:
      if (n == COther) return {3, 2, kUser, RC_PSWD_EXPIRED};
      return {4, 3, kNode, RC_PSWD_EXPIRED};
    case C0:
      if (n == C52) return {kUnchanged, 2, kUser, kKept};
      if (n == C0) return {kUnchanged, 3, kNode, kKept};
      return {kUnchanged, 2, kUser, kKept};
    case C80:
      if (n == COther) return {6, 2, kUser, RC_USERID_LOCKED};
      return {6, 3, kNode, RC_USERID_LOCKED};
    case C61:
      if (n == C52) return {2, 1, kNode, RC_PSWD_EXPIRED};
      if (n == C0) return {kUnchanged, 1, kNode, kKept};
      return {6, 2, kUser, RC_NODE_LOCKED};
    case COther:
    default:
      if (n == C52) return {2, 1, kNode, RC_PSWD_EXPIRED};
      if (n == C0) return {kUnchanged, 1, kNode, kKept};
      return {0, 0, kNone, RC_AUTH_FAILED};
  }
}

// Relays the exchange between GUI and server: message 1 to the server, its answer back as message
// 2, message 3 to the server, then the result to the GUI. Only after the result has been sent is
// the outcome recorded in the GUI's session.
int AuthDiUserWithServer(Sess_o* server, Sess_o* gui, int first) {
  int result = 0;
  if (gui->sessGetUint8(SESS_ATTR_AUTHENTICATION) == 1) {
    // The extended form needs both the server's user-id function and a general or scheduled
    // session. This choice also decides the form of message 2 and of the result.
    const bool ex =
        server->sessTestFuncMap(SESS_FUNC_USERID_AUTH) && (server->sessGetUint8(SESS_ATTR_SESS_TYPE) == SESS_TYPE_GENERAL ||
                                        server->sessGetUint8(SESS_ATTR_SESS_TYPE) == SESS_TYPE_SCHEDULED);
    GuiMsg m;
    int rc = ex ? dicuGetSignOnAuthExRequest(gui, m.node, &m.nodeLen, m.user, &m.userLen)
                : dicuGetSignOnAuthRequest(gui, m.node, &m.nodeLen);
    if (rc != 0) return rc;
    TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "Received auth msg1 from DI side.\n");
    int nodeResult = 0, userResult = 0, kept = 0;
    nfDate nodeDate{}, userDate{};
    if (!ex) {
      rc = cuSignOnAuth(server, m.node, m.nodeLen);
      unsigned char reply[DI_AUTHMSG_MAX];
      // The length goes in as the room in the buffer and is then used as the length of the reply
      // to send on.
      unsigned rlen = sizeof reply;
      if (rc == 0) rc = cuGetSignOnAuth(server, reply, &rlen);
      TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "Sending auth msg2 to DI side.\n");
      if (rc == 0) rc = dicuSendSignOnAuth(gui, reply, rlen);
      encWipe(reply, sizeof reply);
      if (rc == 0) rc = receive(gui);
      if (rc == 0) rc = m.read(gui);
      TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "Received auth msg3 from DI side.\n");
      if (rc == 0) rc = cuSignOnAuth(server, m.node, m.nodeLen);
      if (rc != 0) return rc;
      nfDate date{};
      const int r = cuGetAuthResult(server, &date);
      // These five results are answers to the sign-on and go to the GUI. Any other is a failure of
      // the exchange and returns before a result is sent.
      if (r != 0 && r != RC_AUTH_FAILED && r != RC_PSWD_EXPIRED && r != RC_NODE_LOCKED && r != RC_USERID_LOCKED) return r;
      rc = dicuSendAuthResult(server, gui, r);
      if (rc != 0) return rc;
      // The plain form has one result, which is entered as the user's beside a failed node. A 0
      // then gives authWho 2 and the user's date, and a 52 gives state 3; this is why the one date
      // is copied to userDate as well.
      nodeResult = RC_AUTH_FAILED;
      userResult = kept = r;
      nodeDate = userDate = date;
    } else {
      rc = cuSignOnAuthEx(server, m.node, m.nodeLen, m.user, m.userLen);
      unsigned char rn[DI_AUTHMSG_MAX], ru[DI_AUTHMSG_MAX];
      unsigned ln = sizeof rn, lu = sizeof ru;
      if (rc == 0) rc = cuGetSignOnAuthEx(server, rn, &ln, ru, &lu);
      TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "Sending auth msg2 to DI side.\n");
      if (rc == 0) rc = dicuSendSignOnAuthEx(gui, rn, ln, ru, lu);
      encWipe(rn, sizeof rn);
      encWipe(ru, sizeof ru);
      if (rc == 0) rc = receive(gui);
      if (rc == 0) rc = m.read(gui);
      TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "Received auth msg3 from DI side.\n");
      if (rc == 0) rc = cuSignOnAuthEx(server, m.node, m.nodeLen, m.user, m.userLen);
      if (rc != 0) return rc;
      unsigned char key[48] = {};
      unsigned keyLen = sizeof key;
      const int r = cuGetAuthResultEx(server, &nodeResult, &userResult, &nodeDate, &userDate, key, &keyLen);
      if (r != 0 && r != RC_AUTH_FAILED && r != RC_PSWD_EXPIRED && r != RC_NODE_LOCKED && r != RC_USERID_LOCKED) {
        encWipe(key, sizeof key);
        return r;
      }
      kept = r;
      // A key is taken over only after a full success. With an expired password or a locked id the
      // GUI session's key stays as it was.
      if (r == 0 && keyLen > 0) {
        // The session key the GUI agreed with the server, enciphered under the agent's
        // own session key: the GUI's later verifiers come under it.
        int crc = 0;
        Crypto* c = new_Crypto(static_cast<char>(server->sessGetUint8(SESS_ATTR_PSWD_CIPHER)), &crc);
        if (c == nullptr) {
          encWipe(key, sizeof key);
          // A missing crypto object must not look like success, so a code of 0 is replaced by the
          // memory error.
          return crc ? crc : RC_NO_MEMORY;
        }
        unsigned char own[32], clear[64] = {};
        SessionObject* s = so(server);
        memcpy(own, s ? s->sessGetSignOnKey() : clear, sizeof own);
        unsigned clearLen = sizeof clear;
        // A first argument of 0 deciphers and 1 enciphers, as message 2 of the local exchange
        // shows. The clear key goes into the GUI's session only if this succeeds.
        crc = c->cipherData(0, own, key, keyLen, clear, &clearLen);
        delete_Crypto(c);
        encWipe(own, sizeof own);
        if (crc == 0) setKey(gui, clear, clearLen < 32 ? clearLen : 32, server->sessGetUint8(SESS_ATTR_PSWD_CIPHER));
        encWipe(clear, sizeof clear);
        // A key that cannot be deciphered ends the exchange before the results are sent to the
        // GUI.
        if (crc != 0) {
          encWipe(key, sizeof key);
          return crc;
        }
      }
      encWipe(key, sizeof key);
      rc = dicuSendAuthResultEx(server, gui, nodeResult, userResult, nodeDate, userDate);
      if (rc != 0) return rc;
    }
    const diAuthOutcome o = diAuthOutcomeOf(nodeResult, userResult);
    if (o.pswdState >= 0) gui->sessSetUint8(SESS_ATTR_PSWD_STATE, static_cast<uint8_t>(o.pswdState));
    gui->sessSetUint8(SESS_ATTR_AUTH_WHO, static_cast<uint8_t>(o.authWho));
    if (SessionObject* g = so(gui)) {
      if (o.date == 1) g->sessSetDate(SESS_ATTR_LAST_ACCESS, nodeDate);
      if (o.date == 2) g->sessSetDate(SESS_ATTR_LAST_ACCESS, userDate);
    }
    // The table's own result replaces the server's where it has one. Node 52 with a failed user
    // returns 52, for example, while node 0 with a failed user returns what the server answered.
    result = o.result >= 0 ? o.result : kept;
  }
  if (result != 0) return result;
  // The server's end of transaction is read only for the first call and only after success, also
  // when authentication is off. A vote of 2 turns that success into the server's reason code.
  if (first == 1) {
    uint8_t vote = 0;
    uint16_t reason = 0;
    int rc = cuGetEndTxn(server, &vote, &reason);
    if (rc != 0) return rc;
    if (vote == 2) return reason;
  }
  return 0;
}

// The agent plays the server's part: both sides prove that they know the node's password without
// sending it. The GUI sends S and V under the password, the agent returns V and its own Y under S,
// and the GUI returns Y under S.
int AuthDiUserLocal(Sess_o* server, Sess_o* gui) {
  if (gui->sessGetUint8(SESS_ATTR_AUTHENTICATION) == 0) return 0;
  GuiMsg m;
  // A library start that would have to update the node's password, but where psGetpswdA gives
  // nothing, is refused at once. The GUI gets the refusal as the response to a verifier update,
  // not as an authentication result.
  if (isLibrary && gui->sessGetUint8(SESS_ATTR_PSWD_STATE) == PSWD_STATE_AGENT_UPDATE && server->sessTestFuncMap(SESS_FUNC_ADMIN_SIGNON) &&
      gui->sessGetUint8(SESS_ATTR_AUTH_WHO) == AUTH_WHO_NODE && !psGetpswdA()) {
    int rc = m.read(gui);
    if (rc != 0) return rc;
    rc = dicuSendVerUpdResp(gui, RC_NOT_PSWD_AUTHORIZED);
    if (rc == 0) rc = diFlush(gui);
    // The server session is logged off even when the refusal could not be sent; the send error
    // then takes precedence as the return code.
    Logoff(server);
    return rc != 0 ? rc : RC_NOT_PSWD_AUTHORIZED;
  }
  // The session's own password routine: the password file with generated passwords.
  int rc = server->getPassword ? server->getPassword(server) : GetPassword(server);
  if (rc != 0) return rc;
  char pw[SESS_PSWD_LEN] = {};
  // The password is copied out before pswdFCleanUp runs, so the exchange depends only on this
  // local buffer. From here on each exit has to wipe it.
  snprintf(pw, sizeof pw, "%s", server->sessGetPassword());
  pswdFCleanUp(server);
  const uint8_t cipher = server->sessGetUint8(SESS_ATTR_PSWD_CIPHER);
  Crypto* c = new_Crypto(static_cast<char>(cipher), &rc);
  if (c == nullptr) {
    encWipe(pw, sizeof pw);
    return rc ? rc : RC_NO_MEMORY;
  }
  // The buffers below require a key size of at most 32: y and s hold one key each, and vy holds
  // two.
  const unsigned k = c->getKeySize();
  unsigned char y[32] = {}, s[32] = {}, plain[96] = {}, out[96] = {};
  // Y is drawn anew for each exchange, so a proof recorded from an earlier one does not match.
  c->utRandKey(y);
  // It also deletes the crypto object, so it runs once on each exit from here on, and c must not
  // be used after it.
  auto wipeAll = [&] {
    encWipe(pw, sizeof pw);
    encWipe(y, sizeof y);
    encWipe(s, sizeof s);
    encWipe(plain, sizeof plain);
    encWipe(out, sizeof out);
    delete_Crypto(c);
  };
  // Message 1: the GUI's key S and token V under the node's password.
  rc = m.read(gui);
  if (rc != 0) {
    wipeAll();
    return rc;
  }
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "Received auth msg1 from DI side.\n");
  unsigned len = 0;
  const unsigned char* msg = m.one(&len);
  unsigned plen = sizeof plain;
  rc = decryptBufferWithPswd(cipher, pw, const_cast<unsigned char*>(msg), len, plain, &plen,
                             server->sessGetUint8(SESS_ATTR_SERVER_CODESET));
  // Message 1 is the only one under the password, so its copy can go now and the rest of the
  // exchange runs on S.
  encWipe(pw, sizeof pw);
  if (rc != 0 || plen < 2 * k) {
    // A wrong password deciphers to noise or fails its padding check, by chance: ended
    // here, a wrong password would close the connection instead of telling the GUI 137.
    // As noise the proof below fails and the GUI learns 137 either way.
    if (rc != 0) c->utRand(plain, 2 * k);
    rc = 0;
  }
  // The clear text is S followed by V, each k bytes long: with k = 16, S is bytes 0 to 15 and V
  // bytes 16 to 31.
  memcpy(s, plain, k);
  setKey(gui, s, k, cipher);
  // Message 2: V followed by the agent's token Y, under S.
  unsigned char vy[64] = {};
  // Getting V back shows the GUI that the agent could decipher message 1 and so has the password.
  // Y behind it is the agent's own challenge.
  memcpy(vy, plain + k, k);
  memcpy(vy + k, y, k);
  unsigned olen = sizeof out;
  rc = c->cipherData(1, s, vy, 2 * k, out, &olen);
  encWipe(vy, sizeof vy);
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "Sending auth msg2 to DI side.\n");
  // The answer goes back in the form and in the part, node or user id, in which the GUI's message
  // came.
  if (rc == 0) rc = m.ex ? (m.userPart ? dicuSendSignOnAuthEx(gui, nullptr, 0, out, olen)
                                       : dicuSendSignOnAuthEx(gui, out, olen, nullptr, 0))
                         : dicuSendSignOnAuth(gui, out, olen);
  // Message 3: the GUI's proof, Y under S.
  if (rc == 0) rc = receive(gui);
  if (rc == 0) rc = m.read(gui);
  if (rc != 0) {
    wipeAll();
    return rc;
  }
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "Received auth msg3 from DI side.\n");
  // The pointer and length are fetched again because the second read may have changed both.
  msg = m.one(&len);
  plen = sizeof plain;
  // Clearing the S and V of message 1 makes sure that the comparison sees only bytes deciphered
  // from message 3.
  encWipe(plain, sizeof plain);
  // The order of the tests matters: the k bytes are compared only once deciphering has succeeded
  // and given at least that many.
  const bool ok = c->cipherData(0, s, const_cast<unsigned char*>(msg), len, plain, &plen) == 0 && plen >= k &&
                  memcmp(plain, y, k) == 0;
  int result = 0;
  if (!ok) {
    TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "Validation tokens do not match. User is not authenticated.\n");
    result = RC_AUTH_FAILED;
  } else {
    // The session key is marked for use only after the proof, although setKey stored the key
    // itself before message 2.
    gui->sessSetUint8(SESS_ATTR_SESSKEY_ENCRYPT, 1);
  }
  wipeAll();
  if (m.ex) {
    // The local check yields one result and no dates, so the extended answer carries the result
    // for both node and user with empty dates.
    nfDate none{};
    rc = dicuSendAuthResultEx(server, gui, result, result, none, none);
  } else {
    rc = dicuSendAuthResult(server, gui, result);
  }
  // A result that could not be delivered counts before the result itself.
  return rc != 0 ? rc : result;
}

int UpdateAdminVerifier(Sess_o* server, Sess_o*, const unsigned char* oldV, unsigned oldLen,
                        const unsigned char* newV, unsigned newLen) {
  // The verifiers are passed on just as the GUI sent them; unlike UpdateNodeVerifier, nothing is
  // deciphered or checked for zero bytes here.
  return cuSendVerUpdVerb(server, oldV, oldLen, newV, newLen);
}

// Turns the two verifiers into C strings for NewPassword. With authentication on they are first
// deciphered under the key setKey left in the GUI's session; otherwise they are taken as they
// come.
int UpdateNodeVerifier(Sess_o* server, Sess_o* gui, const unsigned char* oldV, unsigned oldLen,
                       const unsigned char* newV, unsigned newLen) {
  // The extra byte stays zero, since at most DI_VERIFIER_MAX bytes are copied in; both buffers
  // therefore end as strings.
  char oldP[DI_VERIFIER_MAX + 1] = {}, newP[DI_VERIFIER_MAX + 1] = {};
  int rc = 0;
  bool zeroInside = false;
  if (server->sessGetUint8(SESS_ATTR_AUTHENTICATION) == 1) {
    Crypto* c = new_Crypto(static_cast<char>(server->sessGetUint8(SESS_ATTR_PSWD_CIPHER)), &rc);
    if (c == nullptr) return rc ? rc : RC_NO_MEMORY;
    unsigned char key[32] = {};
    if (SessionObject* g = so(gui)) memcpy(key, g->sessGetSignOnKey(), sizeof key);
    unsigned char clear[96] = {};
    unsigned clen = sizeof clear;
    rc = c->cipherData(0, key, const_cast<unsigned char*>(oldV), oldLen, clear, &clen);
    zeroInside = zeroInside || (rc == 0 && diBytesHoldZero(clear, clen));
    if (zeroInside) rc = RC_PROTOCOL;
    if (rc == 0) memcpy(oldP, clear, clen < DI_VERIFIER_MAX ? clen : DI_VERIFIER_MAX);
    // The first call changed clen to the length of the old verifier, so the room in the buffer has
    // to be set again.
    clen = sizeof clear;
    if (rc == 0) rc = c->cipherData(0, key, const_cast<unsigned char*>(newV), newLen, clear, &clen);
    zeroInside = zeroInside || (rc == 0 && diBytesHoldZero(clear, clen));
    if (zeroInside) rc = RC_PROTOCOL;
    if (rc == 0) memcpy(newP, clear, clen < DI_VERIFIER_MAX ? clen : DI_VERIFIER_MAX);
    encWipe(clear, sizeof clear);
    encWipe(key, sizeof key);
    delete_Crypto(c);
  } else if (diBytesHoldZero(oldV, oldLen) || diBytesHoldZero(newV, newLen)) {
    zeroInside = true;
    rc = RC_PROTOCOL;
  } else {
    memcpy(oldP, oldV, oldLen < DI_VERIFIER_MAX ? oldLen : DI_VERIFIER_MAX);
    memcpy(newP, newV, newLen < DI_VERIFIER_MAX ? newLen : DI_VERIFIER_MAX);
  }
  // A password with a zero inside would be taken only up to it: refused before the
  // server is asked.
  if (zeroInside)
    TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "UpdateNodeVerifier: a verifier holds a zero byte; refused\n");
  // Reached with 0 only if both verifiers were taken over whole in order; an error from either one
  // skips the change but not the wiping.
  if (rc == 0) rc = NewPassword(server, oldP, newP);
  encWipe(oldP, sizeof oldP);
  encWipe(newP, sizeof newP);
  return rc;
}

// ---- The exchange through the NAS object ---------------------------------------------------

namespace {

// Ends a sign-on through the NAS object and resets the connection's state. With no object the
// flags and login names are still cleared, so a repeated call does no harm.
void dropNasObject(Sess_o* server, Sess_o* gui) {
  diConnState& c = diConn();
  if (auto* nas = static_cast<nasObject_t*>(c.nasObject)) {
    if (nas->signOnData) {
      encWipe(nas->signOnData, sizeof *nas->signOnData);
      delete nas->signOnData;
      // Cleared before delete_NasObject so that the object does not hold a pointer to freed
      // memory.
      nas->signOnData = nullptr;
    }
    delete_NasObject(nas);
  }
  c.nasObject = nullptr;
  c.apiSignOn = 0;
  c.apiExpired = 0;
  server->sessSetString(SESS_ATTR_LOGIN_NODE, "");
  gui->sessSetString(SESS_ATTR_LOGIN_NODE, "");
}

// Copies no more than the destination's PI_NAS_AUTH bytes and returns the number copied. Bytes
// behind it keep their old content, so the returned length must be stored with the data.
uint64_t copyAuth(uint8_t* dest, const unsigned char* src, unsigned n) {
  const unsigned k = n < unsigned{PI_NAS_AUTH} ? n : unsigned{PI_NAS_AUTH};
  memcpy(dest, src, k);
  return k;
}

}  // namespace

void diDropApiSignOn(Sess_o* server, Sess_o* gui) { dropNasObject(server, gui); }

// The same exchange as AuthDiUserWithServer, but the messages pass through the buffers of the
// connection's NAS object. That object and its sign-on data must exist before the call.
int ApiAuthDiUserWithServer(Sess_o* server, Sess_o* gui) {
  if (gui->sessGetUint8(SESS_ATTR_AUTHENTICATION) != 1) return 0;
  auto* nas = static_cast<nasObject_t*>(diConn().nasObject);
  if (!nas || !nas->signOnData) return RC_BAD_VERB;
  nasSignOnData* d = nas->signOnData;
  const uint8_t st = server->sessGetUint8(SESS_ATTR_SESS_TYPE);
  const bool ex = server->sessTestFuncMap(SESS_FUNC_NAS) && (st == SESS_TYPE_GENERAL || st == SESS_TYPE_SCHEDULED) && gui->sessGetUint8(SESS_ATTR_PSWD_STATE) != PSWD_STATE_AGENT_UPDATE;
  // The NAS side is told which form applies: one buffer for the plain form, separate node and user
  // buffers for the extended one.
  d->singleBuffer = ex ? 0 : 1;
  GuiMsg m;
  int rc = m.read(gui);
  if (rc != 0) return rc;
  d->auth1Len = copyAuth(d->auth1, m.node, m.nodeLen);
  d->auth2Len = copyAuth(d->auth2, m.user, m.userLen);
  if ((rc = nasSignOnAuthEx(nas)) != 0) return rc;
  rc = ex ? dicuSendSignOnAuthEx(gui, d->answer1, static_cast<unsigned>(d->answer1Len), d->answer2,
                                 static_cast<unsigned>(d->answer2Len))
          : dicuSendSignOnAuth(gui, d->answer1, static_cast<unsigned>(d->answer1Len));
  if (rc == 0) rc = diFlush(gui);
  if (rc == 0) rc = receive(gui);
  if (rc == 0) rc = m.read(gui);
  if (rc != 0) return diLost(rc);
  // Message 3 replaces message 1 in the same buffers, so this has to wait until nasSignOnAuthEx
  // has used the first.
  d->auth1Len = copyAuth(d->auth1, m.node, m.nodeLen);
  d->auth2Len = copyAuth(d->auth2, m.user, m.userLen);
  const int r = nasSoAuthResult(nas);
  if (r != 0 && r != RC_AUTH_FAILED && r != RC_PSWD_EXPIRED && r != RC_NODE_LOCKED) return r;
  int nodeResult = d->result1, userResult = d->result2;
  nfDate nodeDate = d->date1, userDate = d->date2;
  if (ex) {
    rc = dicuSendAuthResultEx(server, gui, nodeResult, userResult, d->date1, d->date2);
  } else {
    rc = dicuSendAuthResult(server, gui, d->result1);
    nodeResult = RC_AUTH_FAILED;
    userResult = d->result1;
    // With the node entered as failed, the table picks the user's date or none, so the single date
    // must be there too.
    userDate = nodeDate;
  }
  if (rc == 0) rc = diFlush(gui);
  if (rc != 0) return diLost(rc);
  // A user id's result of 80 counts as any other failure here.
  if (userResult == RC_USERID_LOCKED) userResult = RC_AUTH_FAILED;
  // After the change above, node 0 with user 80 counts as a plain node sign-on (authWho 1, state
  // unchanged), where AuthDiUserWithServer would set state 6 and return 80.
  const diAuthOutcome o = diAuthOutcomeOf(nodeResult, userResult);
  if (o.pswdState >= 0) gui->sessSetUint8(SESS_ATTR_PSWD_STATE, static_cast<uint8_t>(o.pswdState));
  gui->sessSetUint8(SESS_ATTR_AUTH_WHO, static_cast<uint8_t>(o.authWho));
  if (SessionObject* g = so(gui)) {
    if (o.date == 1) g->sessSetDate(SESS_ATTR_LAST_ACCESS, nodeDate);
    if (o.date == 2) g->sessSetDate(SESS_ATTR_LAST_ACCESS, userDate);
  }
  const int result = o.result >= 0 ? o.result : r;
  // Only a failed authentication discards the NAS object; an expired password or a locked node
  // leaves it in place. Its data, d included, must not be touched after this call.
  if (result == RC_AUTH_FAILED) dropNasObject(server, gui);
  return result;
}
