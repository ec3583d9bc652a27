// The catalog personality's verb loop and handlers.
#include "common/vs/server/vsfmmgr.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/cu/frame/cuverb.h"
#include "common/enc/crypto.h"
#include "common/ut/base/wipe.h"
#include "common/pol/polenfrc.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/vs/fmdb/fmdbobj.h"
#include "common/vs/fmdb/fmdbsetting.h"
#include "common/vs/server/vsfm.h"
#include "common/vs/vserver.h"

// Runs one client session of the catalog: it receives verbs in a loop, dispatches them by code and
// answers from the node-proxy, file space and object databases. A received verb sits in a buffer
// held by the session, where handlers decode it before a reply goes out in a held buffer. State
// carried between verbs is the sign-on flag, the transaction flag and its result, and the group
// settings that steer later inserts. A client signs on and begins a transaction before the object
// and file space verbs are accepted. Objects inserted or renamed are collected for the policy
// enforcer, which runs when the transaction commits.
unsigned char* vsfmHeld(ZccVirtualServerSession* sess) {
  DFccBuffer* b = sess ? sess->getSessionBufferObject() : nullptr;
  return b ? b->base : nullptr;
}

// Does nothing when the session is null or holds no buffer, so error paths may call it without
// checking first. The pointer is fetched once, the buffer goes back to the session, and then the
// session drops its reference to the verb.
void vsfmGiveBack(ZccVirtualServerSession* sess) {
  unsigned char* v = vsfmHeld(sess);
  if (!v) return;
  sess->returnSessionBuffer(v);
  sess->sessDropVerb();
}

// Takes a new buffer and makes it the held one, ready for the next reply. On false nothing has
// been held and no reply can be built, which handlers mostly report as RC_PROTOCOL.
bool vsfmHoldFresh(ZccVirtualServerSession* sess) {
  unsigned char* fresh = sess->getSessionBuffer();
  if (!fresh) return false;
  sess->sessHoldVerb(fresh);
  return true;
}

// On success the received buffer becomes the session's held verb, which is how handlers that get
// just the session find it. On failure the pointer left in *verb must not be used, because that
// buffer may already have been returned.
int vsfmReceive(ZccVirtualServerSession* sess, unsigned char** verb) {
  *verb = nullptr;
  int rc = sess->sessRecvVerb(verb);
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "Rc from sessRecv() = %d\n", rc);
    // This buffer has not been held yet, so vsfmGiveBack would not find it; it has to be returned
    // directly.
    if (*verb) sess->returnSessionBuffer(*verb);
    return rc;
  }
  sess->sessHoldVerb(*verb);
  return 0;
}

// Gives empty text until DoSignOn has stored the node name. Database opens and node checks in the
// handlers use this name rather than one taken from a verb, so a request works on the session's
// own node.
const char* vsfmNodeOf(ZccVirtualServerSession* sess) {
  DString* n = sess->sessGetString(vsaNodeName);
  return n ? n->getAsString() : "";
}

namespace {

// The buffer given back and the code returned.
int givenBack(ZccVirtualServerSession* sess, int rc) {
  vsfmGiveBack(sess);
  return rc;
}

}  // namespace

// Gate for verbs that need both a sign-on and an open transaction. When it returns true the verb's
// buffer has already been given back, so the caller must return without decoding.
bool ZccFMVirtualServerSessionManager::refusedOutsideTxn(ZccVirtualServerSession* sess) {
  if (inTxn && signedOn) return false;
  vsfmGiveBack(sess);
  return true;
}

// Like refusedOutsideTxn, but traces the reason and can check the sign-on alone when txnToo is
// false. The sign-on is tested first, so a session with neither sign-on nor transaction is
// reported as lacking the sign-on. True means the buffer is already given back.
bool ZccFMVirtualServerSessionManager::refusedBeforeSignOn(ZccVirtualServerSession* sess, const char* handler,
                                                           bool txnToo) {
  if (!signedOn) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s protocol violation , received verb before signon\n", handler);
  } else if (txnToo && !inTxn) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s protocol violation , received verb outside of transaction\n",
             handler);
  } else {
    return false;
  }
  vsfmGiveBack(sess);
  return true;
}

template <class Work>
int ZccFMVirtualServerSessionManager::onObjectDb(ZccVirtualServerSession* sess, Work work) {
  // The unlock is paired with a successful lock alone, so work runs with the object database
  // locked and a failed open skips both. Either way the code reaches noteResult, so a failed open
  // counts against the transaction just as failed work does.
  int rc = vsfm->ObjDbLockAndOpen(vsfmNodeOf(sess));
  if (rc == 0) {
    rc = work();
    vsfm->ObjDbUnlock();
  }
  noteResult(rc);
  return rc;
}

// A constructor can't return a code, so a failed allocation or a missing VSFM leaves pointers that
// smExecuteSession tests before it reads a verb. The databases and the policy enforcer are
// borrowed from the process-wide VSFM object.
ZccFMVirtualServerSessionManager::ZccFMVirtualServerSessionManager() {
  cu = new (std::nothrow) ZccFMVirtualServerCU();
  vsfm = VSFM::vsfmForProcess();
  if (vsfm) {
    nodeProxyDb = vsfm->getNodeProxyDb();
    filespaceDb = vsfm->getFilespaceDb();
    objectDb = vsfm->getObjectDb();
    policyEnforcer = vsfm->getPolicyEnforcer();
  }
}

ZccFMVirtualServerSessionManager::~ZccFMVirtualServerSessionManager() {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Enter ZccFMVirtualServerSessionManager destructor\n");
  // The cu object is the one thing allocated by this class; the databases stay with VSFM and must
  // not be deleted here.
  delete cu;
}

// Narrows a result code to what SendEndTxn puts in the reply: codes above 502 become 1 and the
// rest pass unchanged. So 0 stays 0, 502 stays 502, 503 becomes 1 and -1 stays -1.
int ZccFMVirtualServerSessionManager::endTxnReason(int rc) { return rc > 502 ? 1 : rc; }

namespace {
// The verbs whose failure leaves the transaction (the rest of its state stays).
bool leavesTxnOnFailure(unsigned code) {
  return code == VB_BackDel || code == VB_ObjectDel || code == VB_BackRebind || code == VB_PSQry ||
         code == VB_RegisterZir;
}
}  // namespace

// An absent or empty name is accepted and stands for the session's own node. Otherwise the names
// are compared without regard to case, so a verb naming "NODE1" passes in a session signed on as
// "node1". Passing does not switch nodes: the callers still open databases by the session's node.
bool ZccFMVirtualServerSessionManager::nodeAllowed(ZccVirtualServerSession* sess, const char* node) {
  if (!node || !*node) return true;
  if (strcasecmp(node, vsfmNodeOf(sess)) == 0) return true;
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "the verb names node '%s', not the session's node '%s': refused\n", node,
           vsfmNodeOf(sess));
  return false;
}

// Two codes are kept apart here. A handler's result goes to hrc, which is traced and may end the
// transaction but leaves the session running. The session's own result is rc, set by a failed
// receive, a sign-off, a verb that isn't handled, or VB_OptQry outside a transaction; these are
// what end the loop.
int ZccFMVirtualServerSessionManager::smExecuteSession(ZccVirtualServerSession* sess) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=============> Entering smExecuteSession()\n");
  if (!sess) return RC_NO_MEMORY;
  vsFuncMapSet(sess->sessOwnFuncMapW(), 33);
  sess->sessSetUint8(vsaCodeSet, VS_CODESET);
  if (!sess->getSessionBufferObject() || !cu) return RC_NO_MEMORY;
  if (!vsfm || !nodeProxyDb || !filespaceDb || !objectDb || !policyEnforcer) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "the catalog's databases could not be made\n");
    return RC_UNEXPECTED;
  }
  // A failed database start does not end the session. The flag makes DoIdentify answer with the
  // default function map and makes DoSignOn refuse, so the client gets proper replies instead of a
  // dropped connection.
  if (int irc = vsfm->getInitResult()) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "Failed to initialize virtual server database classes RC:%d\n", irc);
    sess->sessSetBool(vsaDbUnavailable, 1);
  }
  int rc = 0;
  for (;;) {
    unsigned char* verb = nullptr;
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "About to get next verb from client\n");
    rc = vsfmReceive(sess, &verb);
    if (rc != 0) break;
    const unsigned code = GetVerbCode(verb);
    // Feeds the trace alone, which reports 12 for the extended form and 4 for the other; dispatch
    // depends on the code.
    const bool ext = verb[2] == 8;
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
             "Got the verb: verbType = %X %s, verbLen = %d, verbIsExt = %s, verbSize= %d\n", code,
             ZccVirtualServerCU::GetVerbName(code), static_cast<int>(GetVerbLen(verb)), ext ? "TRUE" : "FALSE",
             ext ? 12 : 4);
    // The end-of-transaction verbs are not recorded, so lastVerb keeps naming the verb that did
    // the work. After an insert, VB_EndTxn and VB_SignOff, the sign-off trace therefore names the
    // insert. The old value must be saved before the update, or the sign-off would name itself.
    const uint32_t previous = lastVerb;
    if (code != VB_EndTxn && code != VB_EndTxnEnhanced) lastVerb = code;
    int hrc = 0;
    bool end = false;
    switch (code) {
      case VB_Data:
      case VB_ExtData:
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
                 code == VB_ExtData ? "received extended data verb\n" : "received data verb\n");
        // Data sent by the client is dropped without being read or answered; giving the buffer
        // back is the whole handling.
        vsfmGiveBack(sess);
        break;
      case VB_Confirm: hrc = DoConfirm(sess); break;
      case VB_BeginTxn:
      case VB_BeginTxnEnhanced:
        hrc = code == VB_BeginTxnEnhanced ? DoBeginTxnEnhanced(sess) : DoBeginTxn(sess, false);
        inTxn = 1;
        txnVerb = code;
        break;
      case VB_EndTxn:
      case VB_EndTxnEnhanced:
        // The transaction is cleared after the reply, because DoEndTxn still reads inTxn, the
        // collected result txnRc and the group fields to decide on policy enforcement and to fill
        // the answer.
        hrc = code == VB_EndTxnEnhanced ? DoEndTxnEnhanced(sess) : DoEndTxn(sess, false, txnRc);
        clearTxn();
        break;
      case VB_SignOff:
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "VB_SignOff received after verb %X %s\n", previous,
                 ZccVirtualServerCU::GetVerbName(previous));
        // A sign-off gets no reply. The session then ends with rc 0, a normal end.
        vsfmGiveBack(sess);
        signedOn = 0;
        end = true;
        rc = 0;
        break;
      case VB_Ping: hrc = DoPing(sess); break;
      case VB_SignOn:
        hrc = DoSignOn(sess);
        // DoSignOn returns 0 after the whole exchange, including Authenticate, has succeeded.
        // Setting the flag earlier would open the transaction verbs to a client that has not
        // proved it knows the password.
        if (hrc == 0) signedOn = 1;
        break;
      case VB_Identify: hrc = DoIdentify(sess); break;
      case VB_BackQry: hrc = DoBackQry(sess); break;
      case VB_BackQryEnhanced3: hrc = DoBackQryEnhanced3(sess); break;
      case VB_BackQryGroups: hrc = DoBackQryGroups(sess); break;
      case VB_ObjRtrv: hrc = DoObjRtrv(sess); break;
      case VB_BackDel: hrc = DoBackDel(sess); break;
      case VB_ObjectDel: hrc = DoObjectDel(sess); break;
      case VB_OptQry:
        // The query's buffer is given back first because the answer is built in a fresh one.
        // Inside a transaction this acts as a commit, policy enforcement included, so inTxn may be
        // cleared only after DoEndTxn has tested it. Outside a transaction the session ends with
        // RC_BAD_VERB.
        vsfmGiveBack(sess);
        if (inTxn) {
          // The query ends the transaction with vote 0; the rest of its state stays.
          if (vsfmHoldFresh(sess)) DoEndTxn(sess, false, 0);
          inTxn = 0;
        } else {
          hrc = rc = RC_BAD_VERB;
          end = true;
        }
        break;
      case VB_FSAdd: hrc = DoFSAdd(sess); break;
      case VB_PSQry: hrc = DoPSQry(sess); break;
      case VB_FSQry: hrc = DoFSQry(sess); break;
      case VB_FSUpd: hrc = DoFSUpd(sess); break;
      case VB_BackUpd: hrc = DoBackUpd(sess); break;
      case VB_BackRebind: hrc = DoBackRebind(sess); break;
      case VB_BackRenameEnhanced: hrc = DoBackRenameEnhanced(sess); break;
      case VB_GroupHandler: hrc = DoGroupHandler(sess); break;
      case VB_BackInsNormEnhanced: hrc = DoBackInsNormEnhanced(sess); break;
      case VB_VerUpd: hrc = DoVerUpd(sess); break;
      case VB_SignOnAsAdmin: hrc = DoSignOnAsAdmin(sess); break;
      case VB_AdmCmd: hrc = DoAdmCmd(sess); break;
      case VB_ProxyNodeBegin: hrc = DoProxyNodeBegin(sess); break;
      case VB_ProxyNodeQry: hrc = DoProxyNodeQry(sess); break;
      case VB_RegisterZir: hrc = DoRegisterZir(sess); break;
      default:
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
                 "received unimplemented or unexpected verb %x received, killing session (note: client may crash, hang "
                 "or attempt a re-connection)\n",
                 code);
        // There is no reply for a verb the switch doesn't know, so the session is ended rather
        // than leaving the client and server out of step.
        vsfmGiveBack(sess);
        rc = RC_INVALID_PARM;
        end = true;
        break;
    }
    // With inTxn cleared, later verbs of the same transaction are turned away by
    // refusedOutsideTxn, and DoEndTxn skips policy enforcement. The client's own VB_EndTxn is
    // still answered.
    if (hrc != 0 && leavesTxnOnFailure(code)) inTxn = 0;
    // RC_NO_MORE and VS_RC_NOTHING_MATCHED are ordinary outcomes, such as a query without matches,
    // and are not traced as errors.
    if (hrc != 0 && hrc != RC_NO_MORE && hrc != VS_RC_NOTHING_MATCHED)
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "Verb %x %s returned error %d\n", code, ZccVirtualServerCU::GetVerbName(code),
               hrc);
    if (end) break;
  }
  // Handlers pair their locks with ObjDbUnlock; the close is done once here, whichever way the
  // loop ended. The early returns above skip it because no handler has run by then.
  vsfm->ObjDbClose();
  return rc;
}

// Answers with the function map this session will use: the one in the node-proxy database's
// control record, or the default map when that database can't be opened. An open failure is not an
// error for the client, but it marks the session, so a later sign-on is refused without another
// attempt.
int ZccFMVirtualServerSessionManager::DoIdentify(ZccVirtualServerSession* sess) {
  int rc = cu->vscuGetIdentifyRequest(sess);
  if (rc != 0) {
    vsfmGiveBack(sess);
    return rc;
  }
  if (!sess->sessGetBool(vsaDbUnavailable)) {
    rc = nodeProxyDb->fmDbNodeProxyDbOpen(1, 60, 0);
    if (rc != 0) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoIdentify() cannot open node-proxy data base rc=%d\n", rc);
      std::memcpy(sess->sessOwnFuncMapW(), fmDbFuncBitmapDefault, VS_FUNCMAP_LEN);
      sess->sessSetBool(vsaDbUnavailable, 1);
    } else {
      // The record is reached through the open database, so the map is copied out before the
      // close. The reply is sent afterwards, without keeping the database open during the send.
      std::memcpy(sess->sessOwnFuncMapW(), nodeProxyDb->fmDbNodeProxyDbGetCntrlRecord()->funcBitmap, VS_FUNCMAP_LEN);
      nodeProxyDb->fmDbNodeProxyDbClose(0, 0);
    }
  } else {
    // The database could not be opened for this session: its control record, unread or
    // being read by another session, is not looked at; a new database's map is sent.
    std::memcpy(sess->sessOwnFuncMapW(), fmDbFuncBitmapDefault, VS_FUNCMAP_LEN);
  }
  return cu->vscuSendIdentifyResp(sess);
}

// The verb is taken and nothing else happens: no field read, no reply.
int ZccFMVirtualServerSessionManager::DoVerUpd(ZccVirtualServerSession* sess) {
  vsfmGiveBack(sess);
  return 0;
}

int ZccFMVirtualServerSessionManager::DoPing(ZccVirtualServerSession* sess) {
  int rc = cu->vscuGetPingRequest(sess);
  if (rc != 0) {
    vsfmGiveBack(sess);
    return rc;
  }
  return cu->vscuSendPingResp(sess);
}

// Refuses a sign-on without breaking the message order. A client with an idType other than 1 sends
// a second sign-on verb, which must be taken and answered before the final response. Its decoding
// result doesn't matter, as the answer is a refusal whatever it contains.
int ZccFMVirtualServerSessionManager::reportErrorFromDoSignOn(ZccVirtualServerSession* sess, uint8_t authentication,
                                                              uint8_t idType, char resultCode) {
  if (idType != 1) {
    unsigned char* verb = nullptr;
    int rc = vsfmReceive(sess, &verb);
    if (rc != 0) return rc;
    vsSignOnEnh2_t e2;
    cu->vscuGetSignOnEnhanced2(sess, verb, VS_CODESET, &e2);
    rc = cu->vscuSendSignOnEnhancedResp(sess, resultCode);
    if (rc != 0) return rc;
  }
  if (!vsfmHoldFresh(sess)) return RC_PROTOCOL;
  return cu->vscuSendSignOnResp(sess, authentication, resultCode);
}

// Decodes the sign-on, enters the node in the node-proxy database and loads its settings, then
// answers and hands over to Authenticate. With idType 1 there is one sign-on verb; otherwise a
// second one carrying the user id is received and answered in between. A zero return is what makes
// the loop set signedOn.
int ZccFMVirtualServerSessionManager::DoSignOn(ZccVirtualServerSession* sess) {
  DFccBuffer* bo = sess->getSessionBufferObject();
  unsigned char* verb = bo->base;
  DString platform, id;
  uint8_t sessType = 0, idType = 0;
  int rc = cu->vscuGetSignOn(sess, verb, VS_CODESET, nullptr, &platform, &sessType, &idType, &id, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr);
  // Given back before rc is tested, which covers both outcomes. The steps below work from platform
  // and id, which hold the decoded text apart from the buffer.
  vsfmGiveBack(sess);
  if (rc != 0) return rc;
  const char* node = id.getAsString();
  // The sign-on answer carries the node's own settings as its entry holds them (a new
  // node's when there is none): the fixed settings of the other personalities would
  // forbid the client's deletion and expiry of backups in the catalog.
  unsigned char settings[5] = {3, 3, 1, 1, 2};  // a new node's settings
  // A name longer than the database key holds would overflow the key.
  bool refuse = sess->sessGetBool(vsaDbUnavailable) != 0 || !node || std::strlen(node) > FMDB_NODE_NAME_MAX;
  if (!refuse) {
    rc = nodeProxyDb->fmDbNodeProxyDbOpen(1, 60, 0);
    if (rc != 0) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoSignOn() cannot open node-proxy data base rc=%d\n", rc);
      refuse = true;
    } else {
      rc = nodeProxyDb->fmDbNodeProxyDbAddUser(node, 0, platform.getAsString(), nullptr, nullptr, nullptr, 1);
      char key[FMDB_KEY_SIZE];
      fmDBRecord user;
      // The settings are replaced only if the entry can be read; otherwise the new node's values
      // stay. The copy takes five consecutive bytes starting at compression, so those members must
      // stay adjacent and in the order the sign-on response expects.
      if (rc == 0 && buildUserKey(node, key, nullptr) && nodeProxyDb->readEntry(key, &user) == 0)
        std::memcpy(settings, &user.u.user.compression, 5);
      if (rc != 0) {
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoSignOn call to fmDbNodeProxyDbAddUser failed returned %d, node %s\n", rc,
                 node);
        refuse = true;
      } else {
        nodeProxyDb->fmDbNodeProxyDbAddProxyRulesForUser(node, proxyRulesBoth);
      }
      nodeProxyDb->fmDbNodeProxyDbClose(0, 0);
    }
  }
  // Every cause of refusal looks the same to the client, result code 16, while the trace tells
  // them apart. The outcome of sending the refusal is not used; the sign-on has failed either way.
  if (refuse) {
    reportErrorFromDoSignOn(sess, 1, idType, 16);
    return RC_AUTH_FAILED;
  }
  // Stored before Authenticate, which learns the node through vsfmNodeOf. Refused sign-ons have
  // returned above and do not change the session's node.
  sess->sessSetString(vsaNodeName, id);
  if (idType != 1) {
    rc = vsfmReceive(sess, &verb);
    if (rc != 0) return rc;
    vsSignOnEnh2_t e2;
    rc = cu->vscuGetSignOnEnhanced2(sess, verb, VS_CODESET, &e2);
    if (rc != 0) {
      vsfmGiveBack(sess);
      return rc;
    }
    sess->sessSetString(vsaUserId, e2.userid);
    rc = cu->vscuSendSignOnEnhancedResp(sess, 0);
    if (rc != 0) return rc;
  }
  // The buffer held before was used up by the previous reply or given back, so the response needs
  // a new one. The same step is repeated below so that Authenticate starts with a held buffer.
  if (!vsfmHoldFresh(sess)) return RC_PROTOCOL;
  rc = cu->vscuSendFMSignOnResp(sess, 1, 0, settings);
  if (rc != 0) return rc;
  if (!vsfmHoldFresh(sess)) return RC_PROTOCOL;
  return Authenticate(sess, sessType);
}

// Both sides prove they know the catalog password without sending it. The client sends a session
// key and a nonce encrypted under a key made from the password. The server returns the nonce with
// its own challenge, encrypted under the session key. The client must then send the challenge back
// under that key. sessType chooses between the plain and extended message forms.
int ZccFMVirtualServerSessionManager::Authenticate(ZccVirtualServerSession* sess, uint8_t sessType) {
  const std::string node = vsfmNodeOf(sess);
  DFccBuffer authMsg(VS_AUTHMSG_MAX), authMsgUser(VS_AUTHMSG_MAX);
  if (!authMsg.base || !authMsgUser.base) return RC_NO_MEMORY;
  int rc = nodeProxyDb->fmDbNodeProxyDbOpen(1, 60, 0);
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "Authenticate() cannot open node-proxy data base rc=%d\n", rc);
    return rc;
  }
  // Closes the node-proxy database on every return below, and after the final call has used it. It
  // is declared after the successful open, so a failed open is not followed by a close.
  struct Closer {
    fmDbNodeProxyDatabase* db;
    ~Closer() { db->fmDbNodeProxyDbClose(0, 0); }
  } closer{nodeProxyDb};
  nfDate lastAccess{};
  fmDbUserQueryCriteria crit{};
  fmDbCopyText(crit.nodeName, sizeof crit.nodeName, node.c_str());
  if (fmQueryHandle* h = nodeProxyDb->fmDbNodeProxyDbQueryBegin(fmDbQueryUserNode, &crit)) {
    void* r;
    // Read before the node's entry is touched again at the end, so the client is told the access
    // date stored before this sign-on. Without a matching entry the date stays zero. A result must
    // be freed after its date is copied.
    while (nodeProxyDb->fmDbNodeProxyDbGetNextQueryResult(h, &r) == 0) {
      lastAccess = static_cast<fmDbUserQueryResults*>(r)->info.lastAccess;
      nodeProxyDb->fmDbNodeProxyDbFreeQueryResult(fmDbQueryUserNode, r);
    }
    nodeProxyDb->fmDbNodeProxyDbQueryEnd(h);
  }
  unsigned char password[FMDB_PASSWORD_MAX + 1] = {};
  WipeOnExit wipePassword(password);
  rc = fmDbCatalogPassword(vsfm->stagingDir(), reinterpret_cast<char*>(password), sizeof password);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_VERBINFO, "Authenticate(): the catalog password is not available, rc=%d\n", rc);
    return RC_AUTH_FAILED;
  }
  // DES-56 is the one cipher the client's exchange with a catalog takes.
  sess->sessSetUint8(vsaAuthCipher, CRYPTO_DES56);
  int crc = 0;
  std::unique_ptr<Crypto, void (*)(Crypto*)> crypto(new_Crypto(CRYPTO_DES56, &crc), delete_Crypto);
  // A code set by the factory is passed on; a null object without a code is reported as lack of
  // memory.
  if (!crypto) return crc ? crc : RC_NO_MEMORY;
  const unsigned ks = crypto->getKeySize();
  // These arrays have 32 bytes each and the reply below 64, so the cipher's key size must not
  // exceed 32.
  unsigned char passKey[32] = {}, challenge[32] = {}, clientKey[32] = {}, clearText[VS_AUTHMSG_MAX] = {};
  WipeOnExit wipePassKey(passKey), wipeChallenge(challenge), wipeClientKey(clientKey), wipeClear(clearText);
  crypto->utRandKey(challenge);
  rc = crypto->utEncKey(password, static_cast<unsigned>(std::strlen(reinterpret_cast<char*>(password))), passKey);
  // The password is wiped as soon as the key is made, not just at scope exit, so it does not stay
  // in memory while the code waits for the client. The length was taken before this, in the call
  // above.
  encWipe(password, sizeof password);
  if (rc != 0) return rc;
  // True for session types 4 and 5 alone. The cast makes smaller values wrap: type 3 gives -1,
  // which becomes 255 and fails the test, while 5 gives 1 and passes.
  const bool extended = static_cast<uint8_t>(sessType - 4) <= 1;
  // The two message buffers are used for both client messages, so they are reset before each
  // receive, or old contents would mix with the new. In the plain form authMsgUser takes no part.
  auto receive = [&]() {
    authMsg.ResetBuffer();
    authMsgUser.ResetBuffer();
    return extended ? cu->vscuGetSignOnAuthEx(sess, vsReceiveVerb, &authMsg, &authMsgUser) : cu->vscuGetSignOnAuth(sess, &authMsg);
  };
  if ((rc = receive()) != 0) return rc;
  unsigned outLen = 0;
  rc = crypto->cipherData(0, passKey, authMsg.base, authMsg.dataLen, clearText, &outLen);
  if (rc != 0) return rc;
  if (outLen < 2 * ks) return RC_AUTH_FAILED;  // the nonce would be read past the decrypted bytes
  // The clear text is the session key followed by the nonce, each ks bytes long. If ks is 8, bytes
  // 0 to 7 are the key and bytes 8 to 15 the nonce, hence the minimum of 16 tested above.
  std::memcpy(clientKey, clearText, ks);
  sess->sessSetSessKey(clientKey);
  sess->sessSetUint8(vsaSessKeySet, 1);
  unsigned char reply[64];
  WipeOnExit wipeReply(reply);
  // The nonce goes first and the server's challenge second. Returning the nonce shows the client
  // that the server could decrypt its message, and so has the password too.
  std::memcpy(reply, clearText + ks, ks);
  std::memcpy(reply + ks, challenge, ks);
  authMsg.ResetBuffer();
  authMsgUser.ResetBuffer();
  rc = crypto->cipherData(1, clientKey, reply, 2 * ks, authMsg.base, &outLen);
  if (rc != 0) return rc;
  authMsg.dataLen = outLen;
  rc = extended ? cu->vscuSendSignOnAuthEx(sess, &authMsg, &authMsgUser) : cu->vscuSendSignOnAuth(sess, &authMsg);
  if (rc != 0) return rc;
  if ((rc = receive()) != 0) return rc;
  // The result stays 2, a refusal, unless the message decrypts, has exactly ks bytes and equals
  // the challenge. The length test rejects a message that is longer but begins with the right
  // bytes.
  int result = 2;
  if (crypto->cipherData(0, clientKey, authMsg.base, authMsg.dataLen, clearText, &outLen) == 0 && outLen == ks &&
      std::memcmp(clearText, challenge, ks) == 0)
    result = 1;
  // The client is told the outcome in both cases, so a result of 2 is sent before RC_AUTH_FAILED
  // is returned.
  if (!vsfmHoldFresh(sess)) return RC_PROTOCOL;
  nfDate zero{};
  rc = extended ? cu->vscuSendAuthResultEx(sess, lastAccess, zero, result, RC_AUTH_FAILED)
                : cu->vscuSendAuthResult(sess, lastAccess, result);
  if (rc != 0) return rc;
  if (result != 1) return RC_AUTH_FAILED;
  // Reached after a proven password. The return value becomes that of DoSignOn, so a failure to
  // update the node's entry keeps the loop from setting signedOn.
  return nodeProxyDb->fmDbNodeProxyDbAddUser(node.c_str(), 1, nullptr, nullptr, nullptr, FMDB_DEFAULT_POLICY, 1);
}

// Decodes the request and nothing more; the loop sets inTxn and txnVerb. Before a sign-on the verb
// is given back unread.
int ZccFMVirtualServerSessionManager::DoBeginTxn(ZccVirtualServerSession* sess, bool enhanced) {
  if (!signedOn) return givenBack(sess, RC_BAD_VERB);
  return enhanced ? cu->vscuGetBeginTxnEnhanced(sess) : cu->vscuGetBeginTxnRequest(sess);
}

// Shared by both end-of-transaction verbs and by VB_OptQry. A vote of 0 commits, other votes abort
// and are passed to the client. The held buffer is used for the reply, so the caller must have one
// in place.
int ZccFMVirtualServerSessionManager::DoEndTxn(ZccVirtualServerSession* sess, bool enhanced, int vote) {
  // The client waits for the answer: an EndTxn outside a transaction or before the
  // sign-on is answered with an abort, never left unanswered.
  if (!signedOn && vote == 0) vote = RC_BAD_VERB;
  // Policy is enforced at a commit that has collected objects. With three objects and vote 0 the
  // enforcer runs; with vote 115, or no objects, the database isn't even opened. A failed open or
  // enforcement is traced and does not change the vote.
  if (vote == 0 && inTxn && policyEnforcer->getNumberOfObjectsInTxn() > 0) {
    int rc = vsfm->ObjDbLockAndOpen(vsfmNodeOf(sess));
    if (rc != 0) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s - failed to open database to call EnforcePolicy, rc=%d\n",
               enhanced ? "DoEndTxnEnhanced" : "DoEndTxn", rc);
    } else {
      rc = policyEnforcer->EnforcePolicy();
      if (rc != 0)
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s - failed to EnforcePolicy, rc=%d\n",
                 enhanced ? "DoEndTxnEnhanced" : "DoEndTxn", rc);
      vsfm->ObjDbUnlock();
    }
  }
  if (enhanced) {
    // The object id of the group leader is reported when action 1 was set and its first insert
    // succeeded. In other cases both the flag and the id go out as 0.
    const bool leader = groupLeaderInserted && groupAction == 1;
    return cu->vscuSendEndTxnEnhancedResp(sess, vote, leader ? 1 : 0, leader ? groupLeaderObjId : 0);
  }
  return cu->vscuSendEndTxnResp(sess, vote);
}

int ZccFMVirtualServerSessionManager::DoBeginTxnEnhanced(ZccVirtualServerSession* sess) { return DoBeginTxn(sess, true); }

int ZccFMVirtualServerSessionManager::DoEndTxnEnhanced(ZccVirtualServerSession* sess) {
  return DoEndTxn(sess, true, txnRc);
}

// Sends an end of transaction that the handler starts itself, in a fresh buffer. Unlike SendEndTxn
// it passes rc through without endTxnReason.
int ZccFMVirtualServerSessionManager::SendEndTxnEnhanced(ZccVirtualServerSession* sess, int rc, uint8_t flag,
                                                         uint64_t groupLeaderObjId) {
  if (!inTxn || !signedOn) return RC_BAD_VERB;
  if (!vsfmHoldFresh(sess)) return RC_PROTOCOL;
  return cu->vscuSendEndTxnEnhancedResp(sess, rc, flag, groupLeaderObjId);
}

// Lets a handler end the transaction by itself, as the queries do after their last reply. It
// refuses when no transaction is open, so callers must clear inTxn after this call and not before
// it.
int ZccFMVirtualServerSessionManager::SendEndTxn(ZccVirtualServerSession* sess, int rc) {
  if (rc != 0 && rc != VS_RC_NOTHING_MATCHED)
    trLogDiagMsg(trSrcFile, __LINE__, TR_VERBINFO, "Virtual Server failed to process verb %x , result code is %d\n", lastVerb,
                 rc);
  if (!inTxn || !signedOn) return RC_BAD_VERB;
  if (!vsfmHoldFresh(sess)) return RC_PROTOCOL;
  return cu->vscuSendEndTxnResp(sess, endTxnReason(rc));
}

int ZccFMVirtualServerSessionManager::DoConfirm(ZccVirtualServerSession* sess) { return cu->vscuSendConfirmResp(sess); }

int ZccFMVirtualServerSessionManager::DoObjRtrv(ZccVirtualServerSession* sess) {
  if (refusedOutsideTxn(sess)) return RC_BAD_VERB;
  int rc = cu->vscuGetObjRtrv(sess);
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoObjRtrv failure getting message data vscuGetObjRtrv rc=%d\n", rc);
    return rc;
  }
  // The catalog keeps no data to retrieve.
  SendEndTxn(sess, VS_RC_RETRIEVE_REFUSED);
  inTxn = 0;
  return VS_RC_RETRIEVE_REFUSED;
}

// Deletes one version by its object id, whereas DoBackDel addresses an object by file space and
// name and expires it. A failure also takes the session out of the transaction, through
// leavesTxnOnFailure.
int ZccFMVirtualServerSessionManager::DoObjectDel(ZccVirtualServerSession* sess) {
  if (refusedOutsideTxn(sess)) return RC_BAD_VERB;
  uint64_t id = 0;
  int rc = cu->vscuGetObjectDel(sess, &id);
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoObjectDel failure getting message data vscuGetObjectDel rc=%d\n", rc);
    return rc;
  }
  return onObjectDb(sess, [&] {
    const int drc = objectDb->fmDbObjDbDeleteObjectVersion(id, 1);
    if (drc != 0)
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoObjectDel fmDbObjDbDeleteObjectVersion failed t, rc=%d\n", drc);
    return drc;
  });
}

int ZccFMVirtualServerSessionManager::DoBackDel(ZccVirtualServerSession* sess) {
  if (refusedOutsideTxn(sess)) return RC_BAD_VERB;
  uint32_t fsId = 0, cg = 0;
  uint8_t type = 0;
  // The name buffers are too variable in purpose to be shared and are allocated without throwing,
  // so a shortage becomes RC_NO_MEMORY with the verb given back.
  std::unique_ptr<char[]> hl(new (std::nothrow) char[VS_WORK_TEXT]), ll(new (std::nothrow) char[VS_WORK_TEXT]);
  if (!hl || !ll) return givenBack(sess, RC_NO_MEMORY);
  int rc = cu->vscuGetBackDel(sess, &fsId, &type, hl.get(), ll.get(), VS_WORK_TEXT, &cg);
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoBackDel failure getting message data vscuGetBackDel rc=%d\n", rc);
    return rc;
  }
  return onObjectDb(sess, [&] {
    const int erc = objectDb->fmDbObjDbExpireObject(fsId, hl.get(), ll.get(), cg, type);
    if (erc != 0)
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoObjectDel fmDbObjDbExpireObjectVersion failed t, rc=%d\n", erc);
    return erc;
  });
}

// Settles the management class and the group membership, inserts the object and queues it for
// policy. It does not use onObjectDb, so each return after the lock must unlock by hand, and each
// failure after decoding must reach noteResult to affect the commit.
int ZccFMVirtualServerSessionManager::DoBackInsNormEnhanced(ZccVirtualServerSession* sess) {
  if (refusedOutsideTxn(sess)) return RC_BAD_VERB;
  auto in = std::make_unique<vsBackIns_t>();
  int rc = cu->vscuGetBackInsNormEnhanced(sess, in.get());
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoBackInsNormEnhanced failure getting message data vscuGetBackInsNormEnhanced rc=%d\n",
             rc);
    return rc;
  }
  if (!nodeAllowed(sess, in->nodeName)) {
    noteResult(RC_NOT_AUTHORIZED);
    return RC_NOT_AUTHORIZED;
  }
  rc = vsfm->ObjDbLockAndOpen(vsfmNodeOf(sess));
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoBackInsNormEnhanced failed to open object database for node %s, rc=%d\n",
             in->nodeName, rc);
    noteResult(rc);
    return rc;
  }
  const char* domain = in->domainName;
  char mcBuf[40] = "";
  // Opens the node-proxy database while the object database is locked. The handlers here do not
  // take the two in the opposite order, and new code must keep to that, or two sessions could wait
  // for each other.
  rc = GetMCToUse(domain, in->mgmtClassName, mcBuf, sizeof mcBuf);
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
             "DoBackInsNormEnhanced failed to GetMCToUse for node %s,domain %s,mc %s,name to use %s rc=%d\n",
             in->nodeName, domain, in->mgmtClassName, mcBuf, rc);
    vsfm->ObjDbUnlock();
    noteResult(rc);
    return rc;
  }
  const std::string mc = mcBuf;
  const char* cg = in->copyGroupName;
  uint8_t leader = 0, gType = in->groupType;
  uint64_t gId = in->groupObjId;
  // Applies the action stored by DoGroupHandler. With action 1 the first insert is the leader; if
  // it gets id 70, the following inserts are stored with group id 70 and leader 0. With action 4
  // they join the group named in the handler verb but keep their own type. With no action the
  // verb's own fields stand.
  if (groupAction == 1 && !groupLeaderInserted) {
    leader = 1;
    gId = groupLeaderId;
    gType = groupType;
  } else if (groupAction == 1) {
    gId = groupLeaderObjId;
    gType = groupType;
  } else if (groupAction == 4) {
    gId = groupLeaderId;
  } else if (groupAction != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoBackInsNormEnhanced - insert after unexpected group action %d\n",
             static_cast<int>(groupAction));
  }
  const uint64_t id = objectDb->fmDbObjDbInsertObject(in->fsName, in->hl, in->ll, in->objType, gType, leader, gId,
                                                      in->objInfoLen, in->owner, domain, mc.c_str(), cg, in->objInfo);
  // An id of 0 is the sign of failure. The database's last code is used if it is set, and 115
  // otherwise, so a failed insert can't be reported as 0.
  if (id == 0) {
    rc = objectDb->lastRC ? objectDb->lastRC : 115;
    vsfm->ObjDbUnlock();
    noteResult(rc);
    return rc;
  }
  // Done after the insert, since the new id is what later members refer to. Setting the flag also
  // moves the next insert to the member branch above.
  if (groupAction == 1 && !groupLeaderInserted) {
    groupLeaderInserted = 1;
    groupLeaderObjId = id;
  }
  // Objects that belong to a group are not queued, nor those whose file space name contains
  // MAILBOXINFO in exactly this case. The rest wait in the enforcer's list until DoEndTxn runs it.
  // Failing to queue is traced and leaves the insert valid.
  if (gType == 0 && gId == 0 && !std::strstr(in->fsName, "MAILBOXINFO")) {
    const int prc = policyEnforcer->AddObjectToPolicyList(id);
    if (prc != 0) TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoBackInsNormEnhanced - failed to AddObjectToPolicyList, rc=%d\n", prc);
  }
  vsfm->ObjDbUnlock();
  return 0;
}

int ZccFMVirtualServerSessionManager::DoFSAdd(ZccVirtualServerSession* sess) {
  if (refusedOutsideTxn(sess)) return RC_BAD_VERB;
  char name[1025], type[40];
  unsigned char info[FMDB_FSINFO_MAX + 1];
  uint16_t infoLen = 0, codePage = 0;
  char delim = 0;
  uint64_t occupancy = 0, capacity = 0;
  int rc = cu->vscuGetFSAdd(sess, name, sizeof name, type, sizeof type, info, &infoLen, &delim, &codePage, &occupancy, &capacity);
  if (rc != 0) return rc;
  rc = filespaceDb->fmDbFSDbOpen(vsfmNodeOf(sess), 1, 60, 0);
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoFSAdd failed to open filespace database for node %s, rc=%d\n", vsfmNodeOf(sess), rc);
    noteResult(rc);
    return rc;
  }
  // An fsid of 0 means the add failed. The error code is read before the close, so that it still
  // belongs to the add.
  const uint32_t fsid = filespaceDb->fmDbFSDbAdd(name, type, delim, codePage, capacity, occupancy, infoLen, info);
  rc = fsid ? 0 : (filespaceDb->lastRC ? filespaceDb->lastRC : 115);
  filespaceDb->fmDbFSDbClose(0, 0);
  // An object database that is already open has its own list of file spaces; refreshing it lets
  // later inserts in the session find the new one.
  if (rc == 0 && objectDb->isOpen()) objectDb->refreshFSList();
  // A file space that could not be added is the transaction's failure.
  noteResult(rc);
  return rc;
}

// Applies the changes selected by mask to a file space of the session's node. refusedOutsideTxn
// traces nothing itself, so the reason for a refusal is traced here, and the refusal is noted like
// other failures.
int ZccFMVirtualServerSessionManager::DoFSUpd(ZccVirtualServerSession* sess) {
  if (refusedOutsideTxn(sess)) {
    if (!signedOn)
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoFSUpd protocol violation , received verb outside of signon\n");
    else
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoFSUpd protocol violation , received verb outside of transaction\n");
    noteResult(RC_BAD_VERB);
    return RC_BAD_VERB;
  }
  char name[1025], type[40];
  unsigned char info[FMDB_FSINFO_MAX + 1];
  uint16_t infoLen = 0, mask = 0;
  uint32_t fsId = 0;
  char delim = 0;
  uint64_t occupancy = 0, capacity = 0;
  int rc = cu->vscuGetFSUpd(sess, &fsId, &mask, name, sizeof name, type, sizeof type, info, &infoLen, &delim, &occupancy,
                            &capacity);
  if (rc == 0) {
    rc = filespaceDb->fmDbFSDbOpen(vsfmNodeOf(sess), 1, 60, 0);
    if (rc != 0) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoFSUpd failed to open filespace database for node %s, rc=%d\n", vsfmNodeOf(sess), rc);
    } else {
      rc = filespaceDb->fmDbFSDbUpdate(fsId, mask, name, type, &delim, nullptr, nullptr, nullptr, &capacity, &occupancy,
                                       infoLen, info);
      if (rc != 0) TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoFSUpd failed call to fmDbFSDbUpdate for node %s, rc=%d\n", vsfmNodeOf(sess), rc);
      filespaceDb->fmDbFSDbClose(0, 0);
      // Only a changed name makes the object database's list stale. The file space database is
      // closed before the lock is taken. If the lock can't be had the refresh is skipped and the
      // update still counts as done.
      if (rc == 0 && (mask & FSUPD_NAME) && vsfm->ObjDbLockAndOpen(vsfmNodeOf(sess)) == 0) {
        objectDb->refreshFSList();
        vsfm->ObjDbUnlock();
      }
    }
  }
  noteResult(rc);
  return rc;
}

// Sends one reply for each matching file space and closes the exchange with an end of transaction.
// After a successful decode, refusals and open failures run on to that same ending, so the client
// gets an answer to its query.
int ZccFMVirtualServerSessionManager::DoFSQry(ZccVirtualServerSession* sess) {
  if (refusedOutsideTxn(sess)) {
    if (!signedOn)
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoFSQry protocol violation , received verb before signon\n");
    else
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoFSQry protocol violation , received verb outside of transaction\n");
    return RC_BAD_VERB;
  }
  char node[72], name[1025];
  int rc = cu->vscuGetFSQry(sess, node, sizeof node, name, sizeof name);
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoFSQry failure getting message data vscuGetFSQry rc=%d\n", rc);
    return rc;
  }
  int sent = 0;
  if (!nodeAllowed(sess, node)) {
    rc = RC_NOT_AUTHORIZED;
  } else if ((rc = filespaceDb->fmDbFSDbOpen(vsfmNodeOf(sess), 1, 60, 0)) != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoFSQry failed to open filespace database for node %s, rc=%d\n",
             vsfmNodeOf(sess), rc);
  } else {
    const bool all = std::strcmp(name, "*") == 0;
    if (all)
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoFSQry query ALL filespaces [%s]\n", name);
    else
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoFSQry query filespaces matching [%s]\n", name);
    // A lone "*" is turned into a null pattern, which asks for every file space; other names are
    // passed as the pattern.
    fmQueryHandle* h = filespaceDb->fmDbFSDbQueryBegin(all ? nullptr : name);
    if (!h) TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoFSQry fmDbFSDbQueryBegin failed for node %s\n", node);
    if (h) {
      fmDbFSQueryResults* r;
      int qrc;
      while ((qrc = filespaceDb->fmDbFSDbGetNextQueryResult(h, &r)) == 0) {
        // Each reply uses up its buffer, so a new one is needed per result. The result has to be
        // freed on this exit too.
        if (!vsfmHoldFresh(sess)) {
          filespaceDb->fmDbFSDbFree(r);
          rc = RC_PROTOCOL;
          TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoFSQry failed to get new buffer %d\n", rc);
          break;
        }
        vsFsEntry_t e;
        e.fsName = r->fsName;
        e.fsID = r->info.fsid;
        e.fsType = r->info.fsType;
        e.fsInfo = r->info.fsInfo;
        e.fsInfoLen = r->info.fsInfoLength;
        e.dirDelimiter = static_cast<uint8_t>(r->info.dirDelimiter);
        e.codePage = r->info.codePage;
        // The entry takes pointers to the dates, so these copies must live until the send is done.
        // The names and info in the entry still point into r, which is why r is freed after the
        // send.
        nfDate start = r->info.backupStartDate, done = r->info.backupCompleteDate;
        e.backStartDate = &start;
        e.backCompleteDate = &done;
        e.unicode = r->info.codePage == 0x7000;
        rc = cu->vscuSendObjectSetFsQueryResp(sess, &e);
        filespaceDb->fmDbFSDbFree(r);
        if (rc != 0) {
          TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoFSQry failed to send FSQryResp\n");
          break;
        }
        ++sent;
      }
      filespaceDb->fmDbFSDbQueryEnd(h);
    }
    filespaceDb->fmDbFSDbClose(0, 0);
  }
  // An empty but otherwise good query is reported as nothing matched. If three replies went out
  // and then a buffer was missing, rc is RC_PROTOCOL and is kept.
  if (sent == 0 && rc == 0) rc = VS_RC_NOTHING_MATCHED;
  if (int erc = SendEndTxn(sess, rc)) TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoFSQry SendEndTxn returned rc=%d\n", erc);
  inTxn = 0;
  return rc;
}

int ZccFMVirtualServerSessionManager::DoBackQryEnhanced3(ZccVirtualServerSession* sess) { return DoBackQry(sess); }

int ZccFMVirtualServerSessionManager::DoBackQryGroups(ZccVirtualServerSession* sess) { return DoBackQry(sess); }

// Serves three query verbs that differ in decoding and in the criteria they fill, but share the
// search, the reply format and the ending. The verb code is read from the held buffer before the
// decoder runs, because the form decides which decoder is called.
int ZccFMVirtualServerSessionManager::DoBackQry(ZccVirtualServerSession* sess) {
  if (refusedOutsideTxn(sess)) return RC_BAD_VERB;
  auto q = std::make_unique<vsBackQry_t>();
  const unsigned code = vscuVerbCode(vsfmHeld(sess));
  const bool enhanced = code == VB_BackQryEnhanced3, groups = code == VB_BackQryGroups;
  int rc = groups     ? cu->vscuGetBackQryGroups(sess, q.get())
           : enhanced ? cu->vscuGetBackQryEnhanced3(sess, q.get())
                      : cu->vscuGetBackQry(sess, q.get());
  // The traces of the three forms: decode, open, expiration, begin, buffer, send.
  static const char* const kBackQryTraces[3][6] = {
      {"DoBackQry failure getting message data vscuGetBackQry rc=%d\n",
       "DoBackQry failed to open backup database for node %s, rc=%d\n",
       "DoBackQry failed to PerformDataStoreExpiration, rc=%d\n", "DoBackQry fmDbObjDbQueryBegin failed for node %s\n",
       "DoBackQry failed to get new buffer %d\n", "DoBackQry failed to send vscuSendBackQryRespEnhanced3\n"},
      {"DoBackQryEnhanced3 failure getting message data vscuGetBackQryEnhanced3 rc=%d\n",
       "DoBackQryEnhanced3 failed to open backup object database for node %s, rc=%d\n",
       "DoBackQryEnhanced3 failed to PerformDataStoreExpiration, rc=%d\n",
       "DoBackQryEnhanced3 fmDbObjDbQueryBegin failed for node %s\n", "DoBackQryEnhanced3 failed to get new buffer %d\n",
       "DoBackQry failed to send BackQryRespEnhanced3\n"},
      {"DoBackQryGroups failure getting message data vscuGetBackQryGroups rc=%d\n",
       "DoBackQryGroups failed to open backup object database for node %s, rc=%d\n",
       "DoBackQryGroups failed to PerformDataStoreExpiration, rc=%d\n",
       "DoBackQryGroups fmDbObjDbQueryBegin failed for node %s\n", "DoBackQryGroups failed to get new buffer %d\n",
       "DoBackQryGroups failed to send BackQryRespEnhanced3\n"}};
  // The row is the form of the query and the column the step that failed. The texts serve as
  // format strings, so a column must take the same arguments in all three rows: column 1, for
  // example, takes a node name and a code.
  const char* const* tr = kBackQryTraces[groups ? 2 : enhanced ? 1 : 0];
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, tr[0], rc);
    return rc;
  }
  int sent = 0;
  if (!nodeAllowed(sess, q->node)) {
    rc = RC_NOT_AUTHORIZED;
  } else if ((rc = vsfm->ObjDbLockAndOpen(vsfmNodeOf(sess))) != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, tr[1], vsfmNodeOf(sess), rc);
  } else {
    // Overdue expiration is caught up before the search and under the same lock, so the results
    // already reflect it. The flag is cleared on success alone; after a failure the query still
    // runs and the next one tries again.
    if (policyEnforcer->expirationRequired) {
      const int erc = policyEnforcer->PerformDataStoreExpiration();
      if (erc == 0) policyEnforcer->expirationRequired = 0;
      else TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, tr[2], erc);
    }
    auto c = std::make_unique<fmDbObjectQueryCriteria>();
    // Fields not set below stay zero. That matters for the group type and the point-in-time date,
    // which are filled for some of the three forms only.
    std::memset(c.get(), 0, sizeof *c);
    c->fsid = q->fsID;
    fmDbCopyText(c->hl, sizeof c->hl, q->hl);
    fmDbCopyText(c->ll, sizeof c->ll, q->ll);
    c->objState = q->objState;
    c->objType = q->objType;
    c->mcNum = q->mgmtClass;
    c->cgNum = q->copyGroup;
    if (enhanced || groups) c->groupType = q->groupType;
    if (!groups) c->pitDate = q->pitRestDate;
    if (groups) {
      // The members of one group: any name below the hl, any class and group of policy.
      c->groupId = q->groupLeader;
      c->ll[0] = '\0';
      c->mcNum = c->cgNum = 0;
    }
    fmQueryHandle* h = objectDb->fmDbObjDbQueryBegin(c.get());
    if (!h) {
      // A file space the object database does not list (-1) holds no objects: the query
      // matched nothing, which is no failure of the transaction.
      rc = objectDb->lastRC == -1 ? 0 : (objectDb->lastRC ? objectDb->lastRC : int{115});
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, tr[3], q->node);
    } else {
      fmbDObjectQueryResults* r;
      int qrc;
      while ((qrc = objectDb->fmDbObjDbGetNextQueryResult(h, &r)) == 0) {
        if (!vsfmHoldFresh(sess)) {
          freeQueryResult(r);
          rc = RC_PROTOCOL;
          TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, tr[4], rc);
          break;
        }
        rc = cu->vscuSendBackQryRespEnhanced3(sess, r);
        // Freed before rc is looked at, which covers the failed and the successful send with one
        // call.
        freeQueryResult(r);
        if (rc != 0) {
          TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s", tr[5]);
          break;
        }
        ++sent;
      }
      objectDb->fmDbObjDbQueryEnd(h);
    }
    // The lock is released before the end of transaction is sent, so other users of the object
    // database don't wait for this client.
    vsfm->ObjDbUnlock();
  }
  if (sent == 0 && rc == 0) rc = VS_RC_NOTHING_MATCHED;
  SendEndTxn(sess, rc);
  inTxn = 0;
  return rc;
}

namespace {

void item(std::string& out, uint16_t type, const void* value, size_t n) {
  ZccFMVirtualServerSessionManager::InsertItem(out, type, value, n);
}
void itemText(std::string& out, uint16_t type, const char* t) { ZccFMVirtualServerSessionManager::InsertItem(out, type, t); }
void item8(std::string& out, uint16_t type, uint8_t v) { item(out, type, &v, 1); }
// Numbers are stored through SetTwo and SetFour, as the item heads are, instead of copying the
// variable's memory.
void item16(std::string& out, uint16_t type, uint16_t v) {
  unsigned char b[2];
  SetTwo(b, v);
  item(out, type, b, 2);
}
void item32(std::string& out, uint16_t type, uint32_t v) {
  unsigned char b[4];
  SetFour(b, v);
  item(out, type, b, 4);
}

// Every result of a policy query (0), or its failure.
template <class F>
int eachPolicy(const char* who, fmDbNodeProxyDatabase* db, fmDbQueryType_t type, const void* crit, F f) {
  fmQueryHandle* h = db->fmDbNodeProxyDbQueryBegin(type, crit);
  if (!h) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Error in fmDbNodeProxyDbQueryBegin, qhp is NULL\n", who);
    return -1;
  }
  void* r;
  int rc;
  // The result is freed as soon as f returns, so f must copy what it wants to keep, as the callers
  // do with their strings.
  while ((rc = db->fmDbNodeProxyDbGetNextQueryResult(h, &r)) == 0) {
    f(r);
    db->fmDbNodeProxyDbFreeQueryResult(type, r);
  }
  db->fmDbNodeProxyDbQueryEnd(h);
  // Running out of results is the normal end and becomes 0. A query with no results at all
  // therefore also returns 0, and callers that need one must check for it themselves.
  return rc == FMDB_RC_NO_MORE_RESULTS ? 0 : rc;
}

// Upper limit for the data of one policy reply. DoPSQry starts another reply when it would be
// passed, and sendPsQryReplies refuses a larger one.
constexpr size_t kPsDataMax = 32728;
constexpr size_t kMgmtClassScratch = 589;  // the room one class item is measured in

const char* orNull(const char* s) { return s ? s : "null"; }

// The replies of a policy query: the first in the buffer the session holds, each further
// one in a fresh one.
int sendPsQryReplies(ZccFMVirtualServerCU* cu, ZccVirtualServerSession* sess, const std::vector<std::string>& replies,
                     const char* who) {
  for (size_t i = 0; i < replies.size(); ++i) {
    const std::string& r = replies[i];
    if (i > 0 && !vsfmHoldFresh(sess)) return RC_PROTOCOL;
    DFccBuffer* b = sess->getSessionBufferObject();
    // Checked before the copy. The data begins 8 bytes into the buffer, so 100 bytes of data need
    // a capacity of at least 108.
    if (r.size() > kPsDataMax || !b || !b->base || b->capacity < 8 + r.size()) return RC_PROTOCOL;
    std::memcpy(b->base + 8, r.data(), r.size());
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, i == 0 ? "%s(): Sending first response\n" : "%s(): Sending next response\n",
             who);
    int rc = cu->vscuSendPSQryResp(sess, static_cast<unsigned>(r.size()));
    if (rc != 0) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Error in vscuSendPSQryResp, rc=%d\n", who, rc);
      return rc;
    }
  }
  return 0;
}

}  // namespace

// Appends one item: two bytes of length, two bytes of type, then the value. The length counts the
// 4-byte head, so a one-byte value gives 5 and an empty value 4. It has 16 bits, so n must not
// exceed 65531.
void ZccFMVirtualServerSessionManager::InsertItem(std::string& out, uint16_t type, const void* value, size_t n) {
  unsigned char head[4];
  SetTwo(head, static_cast<uint16_t>(n + 4));
  SetTwo(head + 2, type);
  out.append(reinterpret_cast<char*>(head), 4);
  if (n) out.append(static_cast<const char*>(value), n);
}

// The terminator is not stored. Null text gives an item with no value, the same as empty text.
void ZccFMVirtualServerSessionManager::InsertItem(std::string& out, uint16_t type, const char* text) {
  InsertItem(out, type, text, text ? std::strlen(text) : 0);
}

// Resolves the class name for an insert. A name other than "DEFAULT", compared with case, is
// copied without being looked up. For "DEFAULT" the domain's classes are searched for one marked
// as default, and its name is written to out. out is left alone if the search fails.
int ZccFMVirtualServerSessionManager::GetMCToUse(const char* domain, const char* mcName, char* out, size_t size) {
  static const char* const who = "GetMCToUse";
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
           "%s(): Entered....\n   domain       = %s\n   mcName       = %s\n   mcNameToUse  = %s\n", who, orNull(domain),
           orNull(mcName), out ? out : "null");
  if (!mcName || !*mcName || !out) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Invalid Paramenters Entered. Exiting", who);
    return RC_INVALID_PARM;
  }
  if (std::strcmp(mcName, "DEFAULT") != 0) {
    return fmDbCopyText(out, size, mcName) ? 0 : RC_INVALID_PARM;
  }
  int rc = nodeProxyDb->fmDbNodeProxyDbOpen(1, 60, 0);
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Cannot open proxy node data base rc=%d\n", who, rc);
    return rc;
  }
  fmDbPolicyQueryCriteria c{};
  fmDbCopyText(c.domain, sizeof c.domain, domain);
  std::string found;
  rc = eachPolicy(who, nodeProxyDb, fmDbQueryMgmtClass, &c, [&](void* r) {
    auto* p = static_cast<fmDbPolicyQueryResults*>(r);
    if (p->info.isDefault == 1) found = p->mgmtClass;
  });
  nodeProxyDb->fmDbNodeProxyDbClose(0, 0);
  // The search returns 0 even when it saw no default class, so the empty name has to be turned
  // into an error here.
  if (rc == 0 && found.empty()) rc = -1;
  if (rc == 0) fmDbCopyText(out, size, found.c_str());
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Exiting ... rc = <%d>.\n", who, rc);
  return rc;
}

// Appends the items of one copy group and returns how many bytes were added, not the size of out.
// The name, number and four version limits come from the database; the remaining items are fixed
// values.
unsigned ZccFMVirtualServerSessionManager::FormatBackupCopyGroup(std::string& out, const fmDbPolicyQueryResults* cg) {
  const size_t start = out.size();
  const policyDbInfo& i = cg->info;
  itemText(out, 4010, cg->copyGroup);
  item32(out, 4020, i.cgNumber);
  item16(out, 4030, 0);
  item16(out, 4040, i.verDataExists);
  item16(out, 4050, i.verDataDeleted);
  item16(out, 4060, i.verRetainExtra);
  item16(out, 4070, i.verRetainOnly);
  item8(out, 4090, 1);
  item8(out, 4100, 1);
  itemText(out, 4110, "BACKUPPOOL");
  itemText(out, 4126, "");
  item8(out, 4120, 0);
  item8(out, 4125, 0);
  item8(out, 4130, 0);
  return static_cast<unsigned>(out.size() - start);
}

// Appends the items of one management class, followed by a 4000 item for each of its copy groups.
// It needs nodeProxyDb open, and its copy group query runs inside the caller's class query, so two
// queries are active on that database at once.
unsigned ZccFMVirtualServerSessionManager::FormatMgmtClass(std::string& out, const fmDbPolicyQueryResults* p) {
  static const char* const who = "ZccFMVirtualServerSessionManager::FormatMgmtClass";
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Entered...\n", who);
  const size_t start = out.size();
  itemText(out, 3010, p->mgmtClass);
  itemText(out, 3030, p->info.description);
  item32(out, 3020, p->info.mcNumber);
  item8(out, 3040, 3);
  item16(out, 3050, 0);
  item8(out, 3060, 1);
  itemText(out, 3070, "SPACEMGPOOL");
  item8(out, 3080, 0);
  item8(out, 3085, 0);
  item8(out, 3090, 0);
  fmDbPolicyQueryCriteria gc{};
  fmDbCopyText(gc.domain, sizeof gc.domain, p->domain);
  fmDbCopyText(gc.policySet, sizeof gc.policySet, p->policySet);
  fmDbCopyText(gc.mgmtClass, sizeof gc.mgmtClass, p->mgmtClass);
  const int rc = eachPolicy(who, nodeProxyDb, fmDbQueryCopyGroup, &gc, [&](void* g) {
    // The group is built in a string of its own because the head of the enclosing item carries the
    // length. If the group takes 90 bytes, the 4000 item takes 94.
    std::string cg;
    FormatBackupCopyGroup(cg, static_cast<const fmDbPolicyQueryResults*>(g));
    item(out, 4000, cg.data(), cg.size());
  });
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Exiting ...  rc=%d\n", who, rc);
  return static_cast<unsigned>(out.size() - start);
}

// Sends the policy that applies to the session's node. It goes from the node to its domain, to the
// domain's active policy set, to the default class, and then formats the classes of that set. The
// replies are built in memory first and sent after the database is closed.
int ZccFMVirtualServerSessionManager::DoPSQry(ZccVirtualServerSession* sess) {
  static const char* const who = "ZccFMVirtualServerSessionManager::DoPSQry";
  if (!inTxn) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Protocol violation, not in a transaction\n", who);
    return givenBack(sess, RC_BAD_VERB);
  }
  // Every ending that owes the client an answer goes through here. SendEndTxn needs inTxn set, so
  // the flag is cleared after it; the code is returned so that callers can end and return in one
  // statement.
  auto endTxn = [&](int code) {
    if (int erc = SendEndTxn(sess, code)) TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s() SendEndTxn returned rc=%d\n", who, erc);
    inTxn = 0;
    return code;
  };
  DString node;
  int rc = cu->vscuGetPSQry(sess, VS_CODESET, vsfmHeld(sess), &node);
  // The decoded name is in node, so the buffer isn't needed any more and is released on both
  // outcomes.
  vsfmGiveBack(sess);
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Error from vscuGetPSQry, received rc=%d\n", who, rc);
    return rc;
  }
  // Only the session's own node: a client signed on as one node reads nothing of
  // another node's entries.
  if (!nodeAllowed(sess, node.getAsString())) return endTxn(RC_NOT_AUTHORIZED);
  rc = nodeProxyDb->fmDbNodeProxyDbOpen(1, 60, 0);
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Cannot open proxy node data base rc=%d\n", who, rc);
    return endTxn(rc);
  }
  // The first reply's buffer, taken before the queries.
  if (!vsfmHoldFresh(sess)) {
    nodeProxyDb->fmDbNodeProxyDbClose(0, 0);
    // Without a buffer no end of transaction can be sent either. The loop clears inTxn for this
    // verb through leavesTxnOnFailure.
    return RC_PROTOCOL;
  }
  std::string domain, set, defMc;
  uint16_t backRet = 0;
  uint32_t defNum = 0;
  fmDbUserQueryCriteria uc{};
  fmDbCopyText(uc.nodeName, sizeof uc.nodeName, vsfmNodeOf(sess));
  rc = eachPolicy(who, nodeProxyDb, fmDbQueryUserNode, &uc, [&](void* r) { domain = static_cast<fmDbUserQueryResults*>(r)->info.domain; });
  fmDbPolicyQueryCriteria c{};
  fmDbCopyText(c.domain, sizeof c.domain, domain.c_str());
  // Each lookup depends on the one before, so a failure skips the rest. The criteria grow along
  // the way: the domain is set first and the active policy set after this query, which limits the
  // class queries to that set.
  if (rc == 0)
    rc = eachPolicy(who, nodeProxyDb, fmDbQueryPolicySet, &c, [&](void* r) {
      auto* p = static_cast<fmDbPolicyQueryResults*>(r);
      if (p->info.active == 1) {
        set = p->policySet;
        backRet = p->info.backRetDays;
      }
    });
  fmDbCopyText(c.policySet, sizeof c.policySet, set.c_str());
  if (rc == 0)
    rc = eachPolicy(who, nodeProxyDb, fmDbQueryMgmtClass, &c, [&](void* r) {
      auto* p = static_cast<fmDbPolicyQueryResults*>(r);
      if (p->info.isDefault == 1) {
        defMc = p->mgmtClass;
        defNum = p->info.mcNumber;
      }
    });
  // The first reply's psData, then the further replies; a class is never split.
  std::vector<std::string> replies(1);
  if (rc == 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Starting Policy Information Formatting\n", who);
    std::string& first = replies[0];
    itemText(first, 2010, domain.c_str());
    itemText(first, 2020, set.c_str());
    const unsigned char zero[7] = {};
    item(first, 2030, zero, 7);
    itemText(first, 2040, defMc.c_str());
    item32(first, 2050, defNum);
    item32(first, 2060, defNum);
    item16(first, 2070, backRet);
    item16(first, 2080, 0);
    rc = eachPolicy(who, nodeProxyDb, fmDbQueryMgmtClass, &c, [&](void* r) {
      if (rc != 0) return;
      try {
        std::string mc;
        FormatMgmtClass(mc, static_cast<fmDbPolicyQueryResults*>(r));
        std::string whole;
        item(whole, 3000, mc.data(), mc.size());
        if (replies.size() == 1) {
          // The threshold is 32728 - 589 = 32139 bytes. It selects the trace text and nothing
          // else; the split is decided below from the real sizes.
          if (replies[0].size() < kPsDataMax - kMgmtClassScratch)
            TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): All Mgmt Class info fits in first buffer.\n", who);
          else
            TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): All Mgmt Class may not fit in first buffer.\n", who);
        }
        // With 32000 bytes in the last reply and a class of 900, the sum of 32900 passes 32728 and
        // the class opens a new reply. The general items, 2010 to 2080, are in the first reply
        // alone.
        if (replies.back().size() + whole.size() > kPsDataMax) {
          TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Start using extra buffers for mgmt class info.\n", who);
          replies.emplace_back();
        }
        replies.back() += whole;
      } catch (const std::bad_alloc&) {
        rc = RC_NO_MEMORY;
      }
    });
  }
  nodeProxyDb->fmDbNodeProxyDbClose(0, 0);
  if (rc == 0) rc = sendPsQryReplies(cu, sess, replies, who);
  // Releases the buffer taken before the queries if no reply used it; otherwise the call may find
  // nothing to do. The end of transaction takes a fresh buffer.
  vsfmGiveBack(sess);
  endTxn(rc);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Exiting ...  rc=%d\n", who, rc);
  return rc;
}

namespace {

// Four text buffers of VS_WORK_TEXT bytes for names from a verb. Allocation does not throw, so
// ok() must be checked before any of them is used.
struct Names {
  std::unique_ptr<char[]> a{new (std::nothrow) char[VS_WORK_TEXT]}, b{new (std::nothrow) char[VS_WORK_TEXT]},
      c{new (std::nothrow) char[VS_WORK_TEXT]}, d{new (std::nothrow) char[VS_WORK_TEXT]};
  bool ok() const { return a && b && c && d; }
};

}  // namespace

// Changes the attributes selected by actions on a named object. A failure is noted for the commit,
// but the session stays in the transaction, unlike a failed rebind or delete.
int ZccFMVirtualServerSessionManager::DoBackUpd(ZccVirtualServerSession* sess) {
  if (refusedOutsideTxn(sess)) return RC_BAD_VERB;
  Names n;
  auto info = std::make_unique<unsigned char[]>(FMDB_OBJINFO_MAX + 1);
  std::unique_ptr<char[]> owner(new (std::nothrow) char[VS_WORK_TEXT]);
  if (!n.ok() || !owner) return givenBack(sess, RC_NO_MEMORY);
  uint32_t fsId = 0, cg = 0;
  uint8_t type = 0;
  uint16_t actions = 0, infoLen = 0;
  int rc = cu->vscuGetBackUpd(sess, &fsId, &type, n.a.get(), n.b.get(), VS_WORK_TEXT, &cg, &actions, owner.get(),
                              VS_WORK_TEXT, info.get(), &infoLen);
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoBackUpd failure getting message data vscuGetBackUpd rc=%d\n", rc);
    return rc;
  }
  if ((rc = vsfm->ObjDbLockAndOpen(vsfmNodeOf(sess))) != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoBackUpd failed to open backup object database , rc=%d\n", rc);
    noteResult(rc);
    return rc;
  }
  rc = objectDb->fmDbObjDbUpdateObject(fsId, n.a.get(), n.b.get(), type, cg, actions, owner.get(), infoLen, info.get());
  if (rc != 0) TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoBackUpd fmDbObjDbUpdateObject failed t, rc=%d\n", rc);
  vsfm->ObjDbUnlock();
  noteResult(rc);
  return rc;
}

// Moves an object, named by file space, hl and ll, to another management class number under the
// object database lock.
int ZccFMVirtualServerSessionManager::DoBackRebind(ZccVirtualServerSession* sess) {
  if (refusedOutsideTxn(sess)) return RC_BAD_VERB;
  Names n;
  if (!n.ok()) return givenBack(sess, RC_NO_MEMORY);
  uint32_t fsId = 0, cg = 0, mc = 0;
  uint8_t type = 0;
  int rc = cu->vscuGetBackRebind(sess, &fsId, &type, n.a.get(), n.b.get(), VS_WORK_TEXT, &cg, &mc);
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoBackRebind failure getting message data vscuGetBackRebind rc=%d\n", rc);
    return rc;
  }
  return onObjectDb(sess, [&] {
    int brc = objectDb->fmDbObjDbRebind(fsId, n.a.get(), n.b.get(), type, cg, mc);
    if (brc != 0)
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
               "DoBackRebind failure returned from fmDbObjDbRebind rc=%d hl[%s] ll[%s] objType:%d copyGroup:%d "
               "newMgmtClass:%d\n",
               brc, n.a.get(), n.b.get(), type, static_cast<int>(cg), static_cast<int>(mc));
    // An object that isn't there counts as done. Returned as an error, it would be noted against
    // the transaction and the loop would leave it.
    return brc == RC_NOT_FOUND ? 0 : brc;  // nothing to rebind
  });
}

// Renames an object from the pair in a and b to the pair in c and d, and then queues what now
// carries the new name for policy enforcement.
int ZccFMVirtualServerSessionManager::DoBackRenameEnhanced(ZccVirtualServerSession* sess) {
  if (refusedOutsideTxn(sess)) return RC_BAD_VERB;
  Names n;
  if (!n.ok()) return givenBack(sess, RC_NO_MEMORY);
  uint32_t fsId = 0;
  int rc = cu->vscuGetBackRenameEnhanced(sess, &fsId, n.a.get(), n.b.get(), n.c.get(), n.d.get(), VS_WORK_TEXT);
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
             "DoBackRenameEnhanced failure getting message data vscuGetBackRenameEnhanced rc=%d\n", rc);
    return rc;
  }
  return onObjectDb(sess, [&] {
    int mrc = objectDb->fmDbObjDbRenameObject("", fsId, n.a.get(), n.b.get(), n.c.get(), n.d.get());
    // Runs inside the lock, because it queries the same object database, and after a successful
    // rename, because it searches for the new name. The count it returns isn't needed.
    if (mrc == 0) DoAddObjIdToPolListAfterRename("", fsId, n.c.get(), n.d.get());
    return mrc;
  });
}

// The caller must hold the object database lock. Returns how many active versions were found under
// the name, including those the enforcer failed to take; 0 also stands for unusable parameters or
// a query that could not start.
int ZccFMVirtualServerSessionManager::DoAddObjIdToPolListAfterRename(const char* fsName, uint32_t fsId, const char* hl,
                                                                    const char* ll) {
  static const char kFn[] = "DoAddObjIdToPolListAfterRename";
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): fsName=%s fsId=%u hl=%s ll=%s\n", kFn, fsName ? fsName : "null", fsId,
           hl ? hl : "null", ll ? ll : "null");
  // The file space may be given by name or by a number above 0. If both are given, the name is
  // used for the search.
  const bool haveFs = (fsName && *fsName) || fsId > 0;
  if (!haveFs || !hl || !ll) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Invalid Paramenters Entered. Exiting\n", kFn);
    return 0;
  }
  // The renamed name's active versions take the version limit at the commit.
  auto c = std::make_unique<fmDbObjectQueryCriteria>();
  std::memset(c.get(), 0, sizeof *c);
  if (fsName && *fsName) fmDbCopyText(c->fsName, sizeof c->fsName, fsName);
  else c->fsid = fsId;
  fmDbCopyText(c->hl, sizeof c->hl, hl);
  fmDbCopyText(c->ll, sizeof c->ll, ll);
  c->objState = OBJ_STATE_ACTIVE;
  c->objType = OBJ_TYPE_ANY;
  int added = 0;
  if (fmQueryHandle* h = objectDb->fmDbObjDbQueryBegin(c.get())) {
    fmbDObjectQueryResults* r;
    while (objectDb->fmDbObjDbGetNextQueryResult(h, &r) == 0) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Adding objId = %lld to our Policy List.\n", kFn,
               static_cast<long long>(r->info.objId));
      const int prc = policyEnforcer->AddObjectToPolicyList(r->info.objId);
      if (prc != 0)
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s() - failed to AddObjectToPolicyList, rc=%d\n", kFn, prc);
      freeQueryResult(r);
      ++added;
    }
    objectDb->fmDbObjDbQueryEnd(h);
  } else {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): fmDbObjDbQueryBegin failed with rc = <%d>.\n", kFn,
             objectDb->lastRC ? objectDb->lastRC : 115);
  }
  return added;
}

// Actions 1 and 4 just store settings that take effect at the following inserts, while action 5
// assigns existing objects at once. When decoding or assigning fails, the handler sends an end of
// transaction with the code itself.
int ZccFMVirtualServerSessionManager::DoGroupHandler(ZccVirtualServerSession* sess) {
  if (refusedOutsideTxn(sess)) {
    if (!signedOn)
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoGroupHandler protocol violation , received verb outside of signon\n");
    else
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
               "DoGroupHandler protocol violation , received verb outside of transaction\n");
    SendEndTxn(sess, RC_BAD_VERB);
    return RC_BAD_VERB;
  }
  uint16_t action = 0;
  uint8_t type = 0;
  uint64_t leader = 0;
  uint32_t count = 0;
  std::vector<uint64_t> ids;
  int rc = cu->vscuGetGroupHandler(sess, &action, &type, &leader, &count, &ids);
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoGroupHandler failure getting message data vscuGetGroupHandler rc=%d\n", rc);
    SendEndTxn(sess, rc);
    return rc;
  }
  if (action == 1 || action == 4) {
    // Read by DoBackInsNormEnhanced to choose the group fields of an insert. The leader's object
    // id is reset because it becomes known when the leader is inserted.
    groupAction = action;
    groupLeaderId = leader;
    groupLeaderObjId = 0;
    groupType = type;
  } else if (action == 5) {
    rc = DoGroupActionAssignTo(sess, type, leader, count, &ids);
    if (rc != 0) SendEndTxn(sess, rc);
  }
  return rc;
}

// Assigns the listed objects to the group one by one under one lock and stops at the first
// failure. Assignments made before it are not undone here, and the failing code is returned.
int ZccFMVirtualServerSessionManager::DoGroupActionAssignTo(ZccVirtualServerSession* sess, uint8_t type, uint64_t leader,
                                                           uint32_t count, const std::vector<uint64_t>* ids) {
  if (!ids) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoGroupActionAssignTo - objListP is null, invalid parameter\n");
    return RC_INVALID_PARM;
  }
  int rc = vsfm->ObjDbLockAndOpen(vsfmNodeOf(sess));
  if (rc != 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
             "DoGroupActionAssignTo failed to open backup object database for node %s, rc=%d\n", vsfmNodeOf(sess), rc);
    return rc;
  }
  uint32_t assigned = 0;
  for (uint64_t id : *ids) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "DoGroupActionAssignTo Assign object %lld to group %lld group type %d\n",
             static_cast<long long>(id), static_cast<long long>(leader), type);
    rc = objectDb->fmDbObjDbAssignToGroup(leader, id, type);
    if (rc != 0) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
               "DoGroupActionAssignTo Assign failed object %lld to group %lld group type %d rc=%d\n",
               static_cast<long long>(id), static_cast<long long>(leader), type, rc);
      break;
    }
    ++assigned;
  }
  // The count from the verb is compared for the trace and doesn't affect the result. With a count
  // of 3 and two ids that are both assigned, the difference is traced and 0 is returned.
  if (assigned != count)
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
             "DoGroupActionAssignTo object count in verb indicates %d objects but only %d were in the list\n",
             static_cast<int>(count), static_cast<int>(assigned));
  vsfm->ObjDbUnlock();
  return rc;
}
