// The first verbs of every GUI connection: identify, sign-on and the verifier update.
// Each handler answers the GUI with a response verb carrying its code, then returns
// what drives the state table (0 next state, 3002 alternate state, else the end).
#include <cstring>
#include <string>

#include "common/ba/plugin/nas.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sessauth.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfeat.h"
#include "common/cu/cutxn.h"
#include "common/nls/nlmsg.h"
#include "common/opt/base/optshared.h"
#include "common/opt/optmgr.h"
#include "common/opt/optstore.h"
#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/ut/trace.h"
#include "diagent/agent/diauth.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/distate.h"
#include "diagent/common/diglobal.h"
#include "diagent/common/dimap.h"
#include "diagent/dicu/diconn.h"
#include "diagent/dicu/dicu.h"

namespace {

// Two of these are aliases of library codes, so comparing a result with DI_RC_NOT_ADMIN really
// tests for RC_OPEN_REG_NO_PROMPT. The DI_RC values are returned or sent to the GUI, the MSG
// values go to nlprintf; the 3002 here is a message number, not the state-table code.
enum : int {
  DI_RC_NO_AUTHORITY = 71,
  DI_RC_ADMIN_MODE2 = 451,
  DI_RC_NOT_ADMIN = RC_OPEN_REG_NO_PROMPT,  // the administrator sign-on: the user is no administrator
  DI_RC_CREDENTIAL_REFUSED = 926,
  DI_RC_NOT_THE_NODE = RC_FSP_WITNESS,      // a sign-on user id that is not the configured node name
  DI_RC_AUTH_AT_IDENTIFY = 3028,
  MSG_DOWNLEVEL = 1358,
  MSG_SIGNON = 3002,
};

// A null session or an unset attribute becomes "", so callers can hand the result straight to
// strcmp, a %s insert or a first-character test. No copy is made here.
const char* str(Sess_o* s, int a) {
  const char* t = s ? s->sessGetString(a) : nullptr;
  return t ? t : "";
}

// Does nothing when the session is not a SessionObject, since the cast then gives null. The value
// is cut to 16 bits.
void setAuths(Sess_o* s, unsigned v) {
  if (auto* o = dynamic_cast<SessionObject*>(s)) o->sessSetUint16(SESS_ATTR_USERID_AUTHS, static_cast<uint16_t>(v));
}

// Either function-map bit is enough; a server with neither is reported as down-level by the
// handlers.
bool version3(Sess_o* server) { return server->sessTestFuncMap(SESS_FUNC_ENHANCED) || server->sessTestFuncMap(SESS_FUNC_ADMIN_SIGNON); }

// Gives 0, the same as success, when there is no anchor or no thread manager to ask.
int threadResult() {
  auto* mgr = GAnchorP ? static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR)) : nullptr;
  return mgr ? mgr->thrd_returnResult(mgr) : 0;
}

// The later handlers choose between the node's and an administrator's path by the GUI session's
// copy of this attribute, so it has to be carried over at identify.
void copy54(Sess_o* server, Sess_o* gui) { gui->sessSetUint8(SESS_ATTR_AUTH_WHO, server->sessGetUint8(SESS_ATTR_AUTH_WHO)); }

// The authorities that may work through the agent: REVOKEREMOTEACCESS keeps the mask of
// the authorities not revoked (NONE: all; ACCESS: all but client access), and without
// the option every authority may.
unsigned allowedAuthorities(Sess_o* server) {
  clientOptions* o = server->sessGetOptions();
  if (!o) return 0xFFFF;
  uint16_t source = 0;
  // A source of 0 counts like a missing entry: all 16 bits are set and the mask filters nothing.
  if (!o->optGetSourceEntry(OPTID_REVOKEREMOTEACCESS, &source) || source == 0) return 0xFFFF;
  return static_cast<unsigned>(o->revokeRemoteAccess) & 0xFFFF;
}

// The refusal of a user without the authority to work on this machine, traced as the caller's.
int noAuthority(const char* caller, Sess_o* gui) {
  trLogDiagMsg(trSrcFile, __LINE__, TR_COMGUI,
               "%s: Session with remote client rejected: Userid (%s) specified does not have the correct level of "
               "authority to access the client machine.\n",
               caller, str(gui, SESS_ATTR_USERID));
  // Returning the code from here lets a check log and refuse in one return statement.
  return DI_RC_NO_AUTHORITY;
}

int authorityCheck(Sess_o* server, Sess_o* gui) {
  const unsigned auth = server->sessGetUint16(SESS_ATTR_USERID_AUTHS);
  // One common bit is enough. Authorities 3 against a mask of 2 give 2 and pass; against a mask of
  // 4 they give 0 and end in 71. A user with no authority bits is refused even under the mask
  // 0xFFFF. The GUI session receives the full authorities, not the masked ones.
  if ((auth & allowedAuthorities(server)) != 0) {
    setAuths(gui, static_cast<uint16_t>(auth));
    return 0;
  }
  return noAuthority("diSignOn()", gui);
}

// A sign-on through the API: REVOKEREMOTEACCESS set to anything but 0 and an authority
// of at least 2 on the server (the user's authorities go to the GUI session), else 71.
int apiAuthorityCheck(Sess_o* server, Sess_o* gui) {
  const clientOptions* o = server->sessGetOptions();
  const unsigned auth = server->sessGetUint16(SESS_ATTR_USERID_AUTHS);
  // Unlike authorityCheck this compares numbers and applies no mask: authorities of 1 are refused,
  // 2 and 3 pass. Missing options refuse here, while allowedAuthorities lets everybody through
  // without them.
  if (o && o->revokeRemoteAccess != 0 && auth >= 2) {
    setAuths(gui, static_cast<uint16_t>(auth));
    return 0;
  }
  return noAuthority("diApiSignOn()", gui);
}

// The GUI's stand-alone request counts only where the local configuration allows a
// GUI without a server: in the minimal-configuration mode, whose launcher proved
// itself with the agent's token.
bool standAloneAllowed() { return isLibrary == 1; }

}  // namespace

// ---- diIdentify ----------------------------------------------------------------------

int diIdentify(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diIdentify()\n");
  if (isLibrary) {
    server->sessSetBool(SESS_ATTR_PROMPT_NO_TTY, true);
    gui->sessSetBool(SESS_ATTR_PROMPT_NO_TTY, true);
  }
  char node[DI_NODENAME_MAX + 1] = "";
  int forceDES = 0, standAlone = 0;
  // When the request cannot be read the handler returns at once, without sending a response.
  int rc = dicuGetIdentifyRequest(server, gui, node, sizeof node, &forceDES, &standAlone);
  if (rc != 0) return rc;
  // The request is not rejected: clearing the flag sends it down the ordinary path through
  // CheckSession.
  if (standAlone && !standAloneAllowed()) {
    TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "diIdentify(): the stand-alone request is ignored outside the "
                                             "minimal configuration\n");
    standAlone = 0;
  }
  // Both settings have to be in place before CheckSession runs below.
  if (forceDES) {
    if (auto* s = dynamic_cast<SessionObject*>(server)) s->sessResetClientFuncMap(SESS_CLIENT_FUNC_AES);
    server->sessSetBool(SESS_ATTR_NO_AES, true);
  }
  // Kept on the server session because diSignOn reads it there to skip authentication.
  server->sessSetBool(SESS_ATTR_STANDALONE, standAlone != 0);
  int x = 0;
  if (standAlone) {
    if (isLibrary) copy54(server, gui);
  } else {
    // The server is contacted only on this branch; a stand-alone identify leaves x at 0 without
    // it.
    const int r = CheckSession(server, SESS_LOAD_POLICY);
    if (r != 0) {
      // The return-code texts name what failed in their three inserts: here the node.
      std::string node = str(server, SESS_ATTR_NODENAME);
      const clientOptions* so = server->sessGetOptions();
      if (node.empty() && so) node = so->nodeName;
      diMsgPrint(diMap(r), node.c_str());
      // An authentication failure is reported as 3028 at identify, here and for the thread result
      // below; other codes pass unchanged.
      x = r == RC_AUTH_FAILED ? DI_RC_AUTH_AT_IDENTIFY : r;
    } else {
      // A successful CheckSession is not the whole answer: the thread manager may still hold a
      // failure, and it becomes the code sent to the GUI.
      x = threadResult();
      if (x == RC_AUTH_FAILED) x = DI_RC_AUTH_AT_IDENTIFY;
      if (x == 0 && isLibrary) copy54(server, gui);
      clientOptions* o = gui->sessGetOptions();
      // The level of the server matters only if nothing failed before and the GUI's options do not
      // have localBackupSet.
      if (x == 0 && !(o && o->localBackupSet) && !version3(server)) {
        nlprintf(MSG_DOWNLEVEL);
        trLogDiagMsg(trSrcFile, __LINE__, TR_COMGUI,
                     "%s: Session with remote client rejected: Server is downlevel (Pre Version 3).\n",
                     "diIdentify()");
        x = RC_NO_CAPABILITY;
      }
    }
  }
  // A new identify ends a sign-on through the API.
  diDropApiSignOn(server, gui);
  // With this pointer null, diApiSignOn and diBeginVerUpdThruApi answer RC_BAD_VERB until
  // diSignOnThruApi stores a new object.
  diConn().nasObject = nullptr;
  gui->sessSetUint8(SESS_ATTR_AUTHENTICATION, server->sessGetUint8(SESS_ATTR_AUTHENTICATION));
  rc = dicuSendIdentifyResp(server, gui, x);
  // This comes after the send, so the response is built while the GUI session still holds the
  // server's mode. Afterwards a 2 becomes 1 in the GUI session only; diSignOn goes on reading the
  // 2 from the server session.
  if (!isLibrary && server->sessGetUint8(SESS_ATTR_AUTHENTICATION) == 2) gui->sessSetUint8(SESS_ATTR_AUTHENTICATION, 1);
  // A failed send outranks x, because the GUI never got the answer.
  if (rc != 0) return rc;
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "=========> Exiting %s with agentLogonRC = %d\n", "diIdentify()", x);
  return x;
}

// ---- diSignOn ------------------------------------------------------------------------

namespace {

// The sign-on code of a server that signs administrators on (its function-map bit 7);
// *sent when the response went out here (the node's owner, authenticated next), its
// send failure in *sendRc.
int adminSignOnCode(Sess_o* server, Sess_o* gui, unsigned char* cred, unsigned len, const char* userId,
                    bool* sent, int* sendRc) {
  // In library mode no administrator sign-on is sent; the authorities already on the server
  // session decide.
  if (isLibrary) return authorityCheck(server, gui);
  int rc = cuBeginTxn(server);
  if (rc != 0) return rc;
  if (len > 0 && cred[0] != 0) {
    // A credential with content: not acceptable here.
    encWipe(cred, DI_CREDENTIAL_MAX);
    return RC_AUTH_FAILED;
  }
  const int a = scSignOnAsAdmin(server, userId, reinterpret_cast<const char*>(cred), len);
  // Tested before the sign-on's own result, so mode 2 gives 451 whatever scSignOnAsAdmin returned.
  if (server->sessGetUint8(SESS_ATTR_AUTHENTICATION) == 2) return DI_RC_ADMIN_MODE2;
  if (len != 0) {
    // The server ends the sign-on's transaction: its vote and reason judge it.
    uint8_t vote = 0;
    uint16_t reason = 0;
    // Called before a is judged, so the transaction's end is taken in for a failed sign-on too.
    // The order of precedence is then the sign-on's code, the failure to get the end, and the
    // reason that comes with a vote of 2.
    const int e = cuGetEndTxn(server, &vote, &reason);
    // With a credential there is no falling back to the node's owner, so "no administrator" is
    // turned into an authentication failure.
    if (a != 0) return a == DI_RC_NOT_ADMIN ? RC_AUTH_FAILED : a;
    if (e != 0) return e;
    if (vote == 2) return reason;
    return authorityCheck(server, gui);
  }
  // Reached only with a length of 0. The user must be no administrator, the server must have the
  // user id function, and the id must equal the node name exactly, since strcmp heeds case.
  if (a == DI_RC_NOT_ADMIN && server->sessTestFuncMap(SESS_FUNC_USERID_AUTH) &&
      strcmp(str(server, SESS_ATTR_NODENAME), userId) == 0) {
    // The node's owner: the node's own authentication follows.
    gui->sessSetString(SESS_ATTR_USERID, "");
    setAuths(gui, 3);
    setAuths(server, 3);
    *sendRc = dicuSendSignOnResp(server, gui, DI_RC_NOT_ADMIN);
    *sent = true;
    // The GUI has been told DI_RC_NOT_ADMIN, yet the caller gets 0: diSignOn then finds x 0 and
    // len 0 and returns 0, the next state, where the node is authenticated.
    return 0;
  }
  if (a != 0) return a;
  return authorityCheck(server, gui);
}

}  // namespace

int diSignOn(Sess_o* server, Sess_o* gui, void** data) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diSignOn()\n");
  // Mode and stand-alone flag are read from the server session as diIdentify left them, so an
  // identify has to come first.
  const unsigned m = server->sessGetUint8(SESS_ATTR_AUTHENTICATION);
  const bool s = server->sessGetBool(SESS_ATTR_STANDALONE);
  // The hand-over must happen before the request is read, because diApiSignOn reads the same
  // request itself.
  if (diConn().apiSignOn) return diApiSignOn(server, gui);
  *data = nullptr;
  unsigned char cred[DI_CREDENTIAL_MAX] = {};
  // Covers the early returns; the explicit wipe further down clears the credential before the
  // response is sent.
  WipeOnExit wipeCred(cred);
  // Goes in as the size of the buffer and is used afterwards as the length of the credential
  // received.
  unsigned len = sizeof cred;
  int rc = dicuGetSignOnRequest(gui, cred, &len);
  if (rc != 0) return rc;
  clientOptions* so = server->sessGetOptions();
  if (so) {
    // Values the GUI sent are entered into the server session's options as if given by the
    // application. An empty one is skipped, which keeps the option's present value.
    const struct {
      int attr;
      const char* option;
    } vm[] = {{SESS_ATTR_VMC_HOST, "VMCHOST"}, {SESS_ATTR_VMC_USER, "VMCUSER"}, {SESS_ATTR_VMC_PASSWORD, "VMCPW"}};
    for (const auto& e : vm) {
      const char* v = str(gui, e.attr);
      if (*v) so->optValidateOptionCL(v, e.option, 0, 1, SRC_APPL);
    }
  }
  const char* userId = str(gui, SESS_ATTR_USERID);
  diActivitySetUser(userId);
  int x = 0;
  bool sent = false;
  int sendRc = 0;
  if (s) {
    TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "%s: User requested Stand Alone mode; No authentication needed.\n",
             "diSignOn()");
  } else if (m != 1 && m != 2) {
    if (version3(server)) {
      // Without authentication there are no user authorities to judge, so the GUI session gets the
      // fixed value 3.
      setAuths(gui, 3);
    } else {
      TRACE_VA(TR_COMGUI, trSrcFile, __LINE__,
               "%s: Session with remote client rejected: Server is down-level (Pre Version 3).\n", "diSignOn()");
      x = RC_NO_CAPABILITY;
    }
  } else if (server->sessTestFuncMap(SESS_FUNC_ADMIN_SIGNON)) {
    // This branch comes before the enhanced one, so a server with both function bits takes the
    // administrator path.
    x = adminSignOnCode(server, gui, cred, len, userId, &sent, &sendRc);
    if (sent && sendRc != 0) return sendRc;
  } else if (server->sessTestFuncMap(SESS_FUNC_ENHANCED)) {
    // Without administrator sign-on only the node itself can sign on: library mode is judged by
    // its authorities, a credential is refused with 926, and an id other than the node name is
    // refused as well.
    if (isLibrary) {
      x = authorityCheck(server, gui);
    } else if (len != 0) {
      x = DI_RC_CREDENTIAL_REFUSED;
    } else if (strcmp(str(server, SESS_ATTR_NODENAME), userId) == 0) {
      setAuths(gui, 3);
      setAuths(server, 3);
    } else {
      trLogDiagMsg(trSrcFile, __LINE__, TR_COMGUI,
                   "%s: Session with remote client rejected: Userid (%s) specified does not match configured node "
                   "name (%s).\n",
                   "diSignOn()", userId, str(server, SESS_ATTR_NODENAME));
      x = DI_RC_NOT_THE_NODE;
    }
  } else {
    TRACE_VA(TR_COMGUI, trSrcFile, __LINE__,
             "%s: Session with remote client rejected: Server is down-level (Pre Version 3).\n", "diSignOn()");
    x = RC_NO_CAPABILITY;
  }
  encWipe(cred, sizeof cred);
  // The node's owner was already answered in adminSignOnCode; a second response would put the GUI
  // out of step.
  if (!sent) sendRc = dicuSendSignOnResp(server, gui, x);
  // The GUI has been told of the expiry. The mark in *data carries it on to diSignOnAuth, and
  // clearing x keeps the expiry from ending the sign-on as a rejection.
  if (x == RC_PSWD_EXPIRED) {
    *data = &diPasswordExpiredMark;
    x = 0;
  }
  // A server that asks no authentication goes straight on; every other rejection ends
  // the sign-on, in the minimal configuration too (a user the authority check refused
  // would reach smReady); a sign-on that needs no separate authentication goes on.
  int result;
  // The order of the tests matters. With mode 1, x 0 and len 0 outside library mode the result is
  // 0, the next state; the same request with len 8 gives the alternate state; an x of 71 is
  // returned as it is, whatever the length.
  if (m == 0) result = DI_RC_ALTERNATE;
  else if (x != 0) result = x;
  else if (len != 0 || isLibrary || s) result = DI_RC_ALTERNATE;
  else result = 0;
  char peer[80] = "";
  gui->sessGetCommAddrString(peer);
  nlprintf(MSG_SIGNON, userId, "TCP/IP", peer);
  return sendRc != 0 ? sendRc : result;
}

// ---- diSignOnAuth --------------------------------------------------------------------

int diSignOnAuth(Sess_o* server, Sess_o* gui, void** data) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diSignOnAuth()\n");
  // Uses the GUI session's copy of the mode, set at identify; 0 means there is nothing to prove,
  // for the API sign-on too.
  if (gui->sessGetUint8(SESS_ATTR_AUTHENTICATION) == 0) return 0;
  if (diConn().apiSignOn) return diApiSignOnAuth(server, gui);
  // The mark comes from diSignOn or from an earlier pass through the expired case below.
  const bool expired = diOpTagOf(*data) == DI_OP_EXPIRED;
  int rc;
  // The node is authenticated locally during a password update by the agent, and everyone is when
  // the server has no administrator sign-on. Otherwise the server decides.
  if ((gui->sessGetUint8(SESS_ATTR_PSWD_STATE) == PSWD_STATE_AGENT_UPDATE && gui->sessGetUint8(SESS_ATTR_AUTH_WHO) == AUTH_WHO_NODE) ||
      !server->sessTestFuncMap(SESS_FUNC_ADMIN_SIGNON))
    rc = AuthDiUserLocal(server, gui);
  else
    rc = AuthDiUserWithServer(server, gui, expired ? 0 : 1);
  switch (rc) {
    case RC_PSWD_EXPIRED:
      *data = &diPasswordExpiredMark;
      return DI_RC_ALTERNATE;
    case 0:
      // A correct password that has expired still leads to the alternate state: with the mark set,
      // rc 0 becomes DI_RC_ALTERNATE.
      return expired ? DI_RC_ALTERNATE : 0;
    case RC_AUTH_FAILED:
      nlprintf(3004, str(gui, SESS_ATTR_USERID));
      return RC_AUTH_FAILED;
    case RC_USERID_LOCKED:
      nlprintf(298, str(gui, SESS_ATTR_USERID));
      return RC_USERID_LOCKED;
    default:
      return rc;
  }
}

// ---- diBeginVerUpd / diVerUpd -----------------------------------------------------------

int diBeginVerUpd(Sess_o* server, Sess_o* gui, void** data) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diBeginVerUpd()\n");
  if (diConn().apiSignOn) return diBeginVerUpdThruApi(server, gui);
  *data = &diPasswordExpiredMark;
  int rc = dicuGetBeginVerUpdRequest(gui);
  if (rc != 0) return rc;
  // Together with AUTH_WHO_NODE this state makes diSignOnAuth choose the local check.
  gui->sessSetUint8(SESS_ATTR_PSWD_STATE, PSWD_STATE_AGENT_UPDATE);
  // The session stops acting for the node before it logs off; ASNODE_WANTED records that it did
  // so.
  if (server->sessGetBool(SESS_ATTR_PROXY)) {
    server->sessSetBool(SESS_ATTR_PROXY, false);
    server->sessSetBool(SESS_ATTR_ASNODE_WANTED, true);
    // The session's own options come back from the copy kept while it acted for the node.
    clientOptions* shadow = sessTakeProxyShadow(server);
    // The options are restored only if both copies exist, but the shadow taken from the session is
    // deleted here in either case.
    if (shadow && server->sessGetOptions()) ouResetOptions(server->sessGetOptions(), shadow);
    if (shadow) ouDeleteShadowOpts(&shadow);
  }
  // Comes before the session type and identity are changed for the new sign-on below.
  Logoff(server);
  if (server->sessTestFuncMap(SESS_FUNC_ADMIN_SIGNON) && gui->sessGetUint8(SESS_ATTR_AUTH_WHO) != AUTH_WHO_NODE) {
    // An administrator: the server session signs on again as that user.
    server->sessSetUint8(SESS_ATTR_SESS_TYPE, SESS_TYPE_ADMIN_UPDATE);
    const uint8_t idType = server->sessGetUint8(SESS_ATTR_ID_TYPE);
    server->sessSetUint8(SESS_ATTR_ID_TYPE, ID_TYPE_ADMIN);
    // A std::string copy is needed because the attribute is overwritten by the next statement and
    // str only returns a pointer.
    const std::string node = str(server, SESS_ATTR_NODENAME);
    server->sessSetString(SESS_ATTR_NODENAME, str(gui, SESS_ATTR_USERID));
    // Each step runs only if the one before succeeded; the first failure is kept in rc.
    rc = scInitializeTheSession(server);
    if (rc == 0) rc = scIdentifyTheSession(server);
    if (rc == 0) rc = scSignOnTheSession(server);
    // The id type and node name are put back before rc is looked at, so a failed sign-on does not
    // leave the administrator's identity on the session.
    server->sessSetUint8(SESS_ATTR_ID_TYPE, idType);
    server->sessSetString(SESS_ATTR_NODENAME, node.c_str());
    if (rc == 0 && isLibrary && server->sessGetUint8(SESS_ATTR_AUTHENTICATION) == 2)
      rc = scAuthenticateTheSession(server);
    if (rc != 0) return rc;
  }
  return isLibrary && server->sessGetUint8(SESS_ATTR_AUTHENTICATION) == 2 ? DI_RC_ALTERNATE : 0;
}

int diVerUpd(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diVerUpd()\n");
  if (diConn().apiSignOn) return diVerUpdThruApi(server, gui);
  unsigned char oldV[DI_VERIFIER_MAX + 1] = {}, newV[DI_VERIFIER_MAX + 1] = {};
  unsigned oldLen = sizeof oldV, newLen = sizeof newV;
  int rc = dicuGetVerUpdRequest(gui, oldV, &oldLen, newV, &newLen);
  if (rc != 0) {
    // A failed read may have filled part of the buffers, so both are wiped on this path as well.
    encWipe(oldV, sizeof oldV);
    encWipe(newV, sizeof newV);
    return rc;
  }
  int u;
  // A server without administrator sign-on always takes the node path, whatever AUTH_WHO says.
  if (!server->sessTestFuncMap(SESS_FUNC_ADMIN_SIGNON) ||
             gui->sessGetUint8(SESS_ATTR_AUTH_WHO) == AUTH_WHO_NODE) {
    u = UpdateNodeVerifier(server, gui, oldV, oldLen, newV, newLen);
  } else {
    u = UpdateAdminVerifier(server, gui, oldV, oldLen, newV, newLen);
  }
  encWipe(oldV, sizeof oldV);
  encWipe(newV, sizeof newV);
  // The GUI is answered before the logoff, and the passwords are wiped before either.
  rc = dicuSendVerUpdResp(gui, u);
  const int f = Logoff(server);
  if (rc != 0) return rc;
  // A failed send has already won. A refused update gives the alternate state if the logoff
  // worked, otherwise the logoff's own code.
  if (u != 0) return f != 0 ? f : DI_RC_ALTERNATE;
  if (f != 0) return f;
  // Undoes the type diBeginVerUpd set for an administrator, before CheckSession works on the
  // session that was just logged off.
  server->sessSetUint8(SESS_ATTR_SESS_TYPE, SESS_TYPE_GENERAL);
  return CheckSession(server, SESS_LOAD_SESSION);
}

// ---- Sign-on through the API (a NAS file server) --------------------------------------------

int diSignOnThruApi(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diSignOnThruApi()\n");
  int rc = dicuGetSignOnThruApiRequest(gui);
  if (rc != 0) {
    diDropApiSignOn(server, gui);
    return rc;
  }
  // Set before new_NasObject is called with this session.
  server->sessSetString(SESS_ATTR_LOGIN_NODE, str(gui, SESS_ATTR_LOGIN_NODE));
  // Any object of an earlier sign-on goes first.
  if (auto* old = static_cast<nasObject_t*>(diConn().nasObject)) {
    diConn().nasObject = nullptr;
    // This file allocates signOnData with new, so it deletes it here and clears the pointer before
    // the object itself goes.
    if (old->signOnData) delete old->signOnData;
    old->signOnData = nullptr;
    delete_NasObject(old);
  }
  int made = 0;
  nasObject_t* nas = new_NasObject(server, &made);
  // The nothrow form gives null instead of throwing, and a null nas gives null too, so one test
  // below covers both failures.
  auto* signOn = nas ? new (std::nothrow) nasSignOnData{} : nullptr;
  if (!signOn) {
    if (nas) delete_NasObject(nas);
    TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "diSignOnThruApi(): the NAS object cannot be made: %d\n", made);
    diDropApiSignOn(server, gui);
    return RC_NO_MEMORY;
  }
  // The NAS object works with the server session, while its sign-on data points to the GUI
  // session.
  nas->sess = server;
  signOn->sess = gui;
  nas->signOnData = signOn;
  snprintf(nas->nodeName, sizeof nas->nodeName, "%s", str(gui, SESS_ATTR_LOGIN_NODE));
  // Stored only once the object is filled in. From apiSignOn = 1 on, the sign-on, authentication
  // and update handlers branch to their API variants.
  diConn().nasObject = nas;
  diConn().apiSignOn = 1;
  diConn().apiExpired = 0;
  rc = dicuSendSignOnThruApiResp(gui);
  if (rc == 0) rc = diFlush(gui);
  // If the GUI did not get the answer, the sign-on just set up is taken back.
  if (rc != 0) diDropApiSignOn(server, gui);
  return diLost(rc);
}

int diApiSignOn(Sess_o* server, Sess_o* gui) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diApiSignOn()\n");
  unsigned char cred[DI_CREDENTIAL_MAX] = {};
  unsigned len = sizeof cred;
  int rc = dicuGetSignOnRequest(gui, cred, &len);
  // Must be worked out before the wipe, which clears the byte it tests.
  const bool credential = len > 0 && cred[0] != 0;
  encWipe(cred, sizeof cred);
  if (rc != 0) return rc;
  auto* nas = static_cast<nasObject_t*>(diConn().nasObject);
  if (!nas) return RC_BAD_VERB;
  const char* userId = str(gui, SESS_ATTR_USERID);
  const unsigned m = server->sessGetUint8(SESS_ATTR_AUTHENTICATION);
  int x = 0;
  bool sent = false;
  if (m != 1) {
    if (version3(server)) {
      setAuths(gui, 3);
      setAuths(server, 3);
    } else {
      trLogDiagMsg(trSrcFile, __LINE__, TR_COMGUI,
                   "%s: Session with remote client rejected: Server is down-level (Pre Version 3).\n", "diApiSignOn()");
      x = RC_NO_CAPABILITY;
    }
  } else if (!server->sessTestFuncMap(SESS_FUNC_NAS)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_COMGUI,
                 "%s: Session with remote client rejected: Server is down-level (Pre Version 3).\n", "diApiSignOn()");
    x = RC_NO_CAPABILITY;
  } else if (credential) {
    x = DI_RC_CREDENTIAL_REFUSED;
  } else {
    // An empty user id leaves adminName as it is; a long one is cut to the field by snprintf.
    if (*userId) snprintf(nas->adminName, sizeof nas->adminName, "%s", userId);
    const int a = nasSignOnAsAdmin(nas);
    if (a == 0) {
      x = apiAuthorityCheck(server, gui);
    } else if (a == RC_PSWD_EXPIRED) {
      // The expiry is answered here and x stays 0, so unless the send fails the handler returns 0
      // and the flow goes on to diApiSignOnAuth, which apiExpired then sends to the alternate
      // state.
      rc = dicuSendSignOnResp(server, gui, RC_PSWD_EXPIRED);
      if (rc == 0) rc = diFlush(gui);
      sent = true;
      diConn().apiExpired = 1;
    } else {
      // Any other failure ends the API sign-on without a response from this handler.
      diDropApiSignOn(server, gui);
      return a;
    }
  }
  if (!sent) {
    rc = dicuSendSignOnResp(server, gui, x);
    if (rc == 0) rc = diFlush(gui);
  }
  char peer[80] = "";
  gui->sessGetCommAddrString(peer);
  nlprintf(MSG_SIGNON, userId, "TCP/IP", peer);
  if (rc != 0) return diLost(rc);
  return m == 0 ? DI_RC_ALTERNATE : x;
}

int diApiSignOnAuth(Sess_o* server, Sess_o* gui) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diApiSignOnAuth()\n");
  if (!server->sessTestFuncMap(SESS_FUNC_NAS)) return 0;
  int rc = ApiAuthDiUserWithServer(server, gui);
  // An expired password counts as authenticated: rc becomes 0, and the flag turns the final return
  // into DI_RC_ALTERNATE. The flag may also have been set earlier by diApiSignOn.
  if (rc == RC_PSWD_EXPIRED) {
    diConn().apiExpired = 1;
    rc = 0;
  } else if (rc == RC_AUTH_FAILED) {
    nlprintf(3004, str(gui, SESS_ATTR_USERID));
    return rc;
  }
  if (rc != 0) return rc;
  return diConn().apiExpired ? DI_RC_ALTERNATE : 0;
}

int diBeginVerUpdThruApi(Sess_o*, Sess_o* gui) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diBeginVerUpdThruApi()\n");
  int rc = dicuGetBeginVerUpdRequest(gui);
  if (rc != 0) return rc;
  auto* nas = static_cast<nasObject_t*>(diConn().nasObject);
  if (!nas || !nas->signOnData) return RC_BAD_VERB;
  gui->sessSetUint8(SESS_ATTR_PSWD_STATE, PSWD_STATE_AGENT_UPDATE);
  diConn().apiExpired = 1;
  const char* userId = str(gui, SESS_ATTR_USERID);
  if (*userId) snprintf(nas->adminName, sizeof nas->adminName, "%s", userId);
  // Set before the call below, which receives nothing but the NAS object.
  nas->signOnData->passwordChange = 1;
  return nasBeginVerifierUpdate(nas);
}

int diVerUpdThruApi(Sess_o* server, Sess_o* gui) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diVerUpdThruApi()\n");
  unsigned char oldV[DI_VERIFIER_MAX + 1] = {}, newV[DI_VERIFIER_MAX + 1] = {};
  unsigned oldLen = sizeof oldV, newLen = sizeof newV;
  int rc = dicuGetVerUpdRequest(gui, oldV, &oldLen, newV, &newLen);
  if (rc != 0) {
    encWipe(oldV, sizeof oldV);
    encWipe(newV, sizeof newV);
    return rc;
  }
  auto* nas = static_cast<nasObject_t*>(diConn().nasObject);
  if (!server->sessTestFuncMap(SESS_FUNC_NAS) || gui->sessGetUint8(SESS_ATTR_AUTH_WHO) == AUTH_WHO_NODE || !nas || !nas->signOnData) {
    encWipe(oldV, sizeof oldV);
    encWipe(newV, sizeof newV);
    return -1;
  }
  nasSignOnData* d = nas->signOnData;
  // Bounds both copies to PI_NAS_AUTH bytes, so a longer input is cut and the stored lengths match
  // what was copied.
  const unsigned cap = PI_NAS_AUTH, o = oldLen < cap ? oldLen : cap, n = newLen < cap ? newLen : cap;
  memcpy(d->verifier1, oldV, o);
  d->verifier1Len = o;
  memcpy(d->verifier2, newV, n);
  d->verifier2Len = n;
  encWipe(oldV, sizeof oldV);
  encWipe(newV, sizeof newV);
  // The result is kept in u because the sign-on is dropped before the response goes out; nas and d
  // are not used after that.
  const int u = nasVerifierUpdate(nas);
  // The change ends the sign-on through the API.
  diDropApiSignOn(server, gui);
  rc = dicuSendVerUpdResp(gui, u);
  if (rc == 0) rc = diFlush(gui);
  if (rc != 0) return diLost(rc);
  // A refused change is reported to the GUI through u and leads to the alternate state, not to an
  // error return.
  return u != 0 ? DI_RC_ALTERNATE : 0;
}
