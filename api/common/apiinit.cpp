// Session start and sign-on: a handle, its own option store (multithread mode), its own
// session object, the sign-on, and the session's encryption choice.  A handle keeps
// everything of its own in its session block; the facts later handles read of the first
// one are recorded under the anchor mutex.
#include "api/common/apiinit.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "api/common/apianchor.h"
#include "api/common/apibuf.h"
#include "api/common/apibind.h"
#include "api/common/apioptions.h"
#include "api/common/apisetup.h"
#include "api/zorapi.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfuncs.h"
#include "common/com/ctl/sesscntl.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/enc/crypto.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/com/pswd/pswdf.h"
#include "common/com/ctl/keyring.h"
#include "common/com/sessfeat.h"
#include "common/opt/base/optutil.h"
#include "common/opt/optmgr.h"
#include "common/opt/optstore.h"
#include "common/pm/perfmon.h"
#include "common/ut/trace.h"

namespace {

// The passwordAccess value that means a generated password; ApiInitEx sets 0 instead for a sign-on
// with user name and password.
enum : int { PA_GENERATE = 1 };
enum : uint8_t { API_SESS_TYPE = 4, SESS_MODE_LANFREE = 1, SESS_MODE_REPLICA = 4 };
// Cipher bytes of the session: DES-56, AES-128 and AES-256, with the high bit of the key
// checksum.
enum CipherByte : uint8_t { ENCR_DES56 = 0x81, ENCR_AES128 = 0x82, ENCR_AES256 = 0x84, ENCR_GENERATED_KEY = 0x40 };

SessionObject* sessOf(DSDATA* ds) { return static_cast<SessionObject*>(ds->sessP); }

// Looks at no more than max + 1 characters, so a result above max means "too long": 70 characters
// with max 64 give 65. Null counts as empty.
size_t boundedLen(const char* s, size_t max) { return s ? strnlen(s, max + 1) : 0; }

bool isEmpty(const char* s) { return !s || !s[0]; }

// Releases the handle with rc (ApiCleanUp) and returns rc.
int16_t release(uint32_t* handleP, int16_t rc) {
  ApiCleanUp(handleP, rc);
  return rc;
}

// The cipher of the session's object data as ENCRYPTIONTYPE asks: DES-56, or AES-256 or
// AES-128 when the crypto layer offers it; 0 for an AES the layer lacks (the data would
// otherwise go out under a weaker cipher than the one asked for, and nobody would know).
uint8_t sessionCipher(const clientOptions* o) {
  // Bit 0x04 of the map stands for AES-256 and 0x02 for AES-128. With type 2, a map of 0x06 gives
  // 0x84, while 0x02 gives 0 rather than falling back to AES-128.
  const unsigned char map = getEncryptionSupportMap();
  if (o->encryptionType == 2) return (map & 0x04) ? ENCR_AES256 : 0;
  if (o->encryptionType == 1) return (map & 0x02) ? ENCR_AES128 : 0;
  return ENCR_DES56;
}

// An encryption the options or the caller ask for whose AES cipher the crypto layer lacks:
// refused with the unsupported-encryption code and a line in the error log.
int16_t refuseCipher(const clientOptions* o) {
  char text[200];
  snprintf(text, sizeof text, "ENCRYPTIONTYPE %s: the cipher is not available; the session is not started.\n",
           o->encryptionType == 2 ? "AES256" : "AES128");
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s", text);
  LogMsg(text);
  return RC_RW_CIPHER_UNSUPPORTED;
}

// The stored key password of the session's key ring, or with save and a given one not
// stored yet, that one stored: 0 with encrKey set, 2052 when none, or the ring's code.
int16_t keyFromRing(DSDATA* ds, const char* given) {
  clientOptions* o = ds->optP;
  int rc = 0;
  // A generated-password session asks for the ring with 1 as second argument, others with 0; the
  // outcome arrives both as a pointer and in rc, and both are tested.
  keyRingObject* ring = new_keyRingObject(ds->sessP, o->passwordAccess == PA_GENERATE ? 1 : 0, o->runAsService, &rc);
  if (!ring || rc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "error %d creating keyRing.\n", rc);
    // An object can come back together with an error code, so it still has to be deleted here.
    if (ring) delete_keyRingObject(ring);
    // A null ring with rc 0 is reported as a lack of memory, so that the caller never sees success
    // without a key.
    return static_cast<int16_t>(rc ? rc : ZOR_RC_NO_MEMORY);
  }
  int16_t out = 0;
  const char* stored = keyGetKeyFromRing(ring);
  if (stored && stored[0]) {
    // A stored password wins: one given by the caller is used only when the ring holds none.
    optCopyText(ds->encrKey, sizeof ds->encrKey, stored);
  } else if (given) {
    // The key goes into keyBuffer first, because the add call receives nothing but the ring. The
    // limit of 65 is 64 characters and the terminator.
    optCopyText(ring->keyBuffer, 65, given);
    const char* added = keyAddKeyToRing(ring);
    optCopyText(ds->encrKey, sizeof ds->encrKey, given);
    // Failing to store the password does not fail the sign-on, since encrKey already holds the
    // given one for this session.
    if (!added) TRACE_VA(TR_API, trSrcFile, __LINE__, "the key password could not be kept in the key ring\n");
  } else {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "No encryption password in keyRing\n");
    out = ZOR_RC_ENC_KEY_MISSING;
  }
  // Comes after the copies into encrKey, because stored was obtained from the ring.
  delete_keyRingObject(ring);
  return out;
}

// The session's encryption from the options and the caller's key: 0 or a code.
int16_t chooseEncryption(DSDATA* ds, const kvtInitExIn_t* in) {
  clientOptions* o = ds->optP;
  // Starts at no encryption, so a refusal further down leaves no cipher set.
  ds->encrType = 0;
  keyInitGlobalKeyRing();
  // Worked out early but tested only in the branches that encrypt; a missing AES cipher does not
  // stop a session that asked for no encryption.
  const uint8_t cipher = sessionCipher(o);
  // Generated keys come first, chosen by either option. They need a server function and exclude a
  // key managed by the application or saved in the ring.
  if (o->enableClientEncryptKey || o->encryptKey == 2) {
    if (!ds->sessP->sessTestFuncMap(SESS_FUNC_PROXY)) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "the server keeps no client-generated keys (function 33)\n");
      return ZOR_RC_FUNC_NOT_SUPPORTED;
    }
    // The flag is looked at only from structure version 4 on; with an older version it counts as
    // not set.
    if (in->stVersion >= 4 && in->encryptKeyEnabled) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "enableClientEncryptKey and bEncryptKeyEnabled specified\n");
      return ZOR_RC_ENC_KEY_CONFLICT;
    }
    // encryptKey counts 0 PROMPT, 1 SAVE, 2 GENERATE, 3 NONE. SAVE can get here only through
    // enableClientEncryptKey.
    if (o->encryptKey == 1) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "enableClientEncryptKey and ENCRYPT_SAVE spcified\n");
      return ZOR_RC_ENC_KEY_CONFLICT;
    }
    if (!cipher) return refuseCipher(o);
    char work[65] = "";
    const int grc = pswdFGeneratePswd(work);
    if (grc != 0) {
      // The work buffer held key material, so it is wiped on the failure path as well as after the
      // copy.
      encWipe(work, sizeof work);
      return static_cast<int16_t>(grc);
    }
    optCopyText(ds->clientEncrKey, sizeof ds->clientEncrKey, work);
    encWipe(work, sizeof work);
    // The added bit marks the key as generated: AES-256 becomes 0x84 | 0x40 = 0xC4.
    ds->encrType = static_cast<uint8_t>(cipher | ENCR_GENERATED_KEY);
    return 0;
  }
  if (in->stVersion >= 4 && in->encryptKeyEnabled) {
    if (!cipher) return refuseCipher(o);
    int16_t rc = 0;
    if (isEmpty(in->encryptionPassword)) {
      // With PROMPT nothing is stored, so the caller has to bring the password. The other settings
      // look in the key ring, which answers 2052 when it is empty.
      if (o->encryptKey == 0) {
        TRACE_VA(TR_API, trSrcFile, __LINE__, "Required encryption key not provided\n");
        return ZOR_RC_ENC_KEY_MISSING;
      }
      rc = keyFromRing(ds, nullptr);
    } else if (o->encryptKey == 1) {
      rc = keyFromRing(ds, in->encryptionPassword);
    } else {
      // ApiInitEx has already refused passwords above 64 characters, so n is at most 64 here and
      // the terminator lands at index 64 at the latest.
      const size_t n = boundedLen(in->encryptionPassword, 64);
      memcpy(ds->encrKey, in->encryptionPassword, n);
      ds->encrKey[n] = '\0';
    }
    if (rc != 0) return rc;
    // Set only once encrKey is filled, so a cipher is never recorded without its key.
    ds->encrType = cipher;
  }
  return 0;
}

// The caller's stVersion tells which fields its structure has; writing a field of a later version
// could run past the end of an older structure.
void fillOutput(DSDATA* ds, kvtInitExOut_t* out) {
  SessionObject* s = sessOf(ds);
  if (out->stVersion >= 2) {
    optCopyText(out->serverName, sizeof out->serverName, s->sessGetString(SESS_ATTR_SERVER_NAME));
    s->sessGetServerLevel(&out->serverVer, &out->serverRel, &out->serverLev, &out->serverSubLev);
  }
  if (out->stVersion >= 3) {
    optCopyText(out->replServerName, sizeof out->replServerName, s->sessGetString(SESS_ATTR_REPL_SERVER));
    optCopyText(out->homeServerName, sizeof out->homeServerName, s->sessGetString(SESS_ATTR_HOME_SERVER));
    out->connectedToReplica = s->sessGetUint8(SESS_ATTR_SESS_MODE) == SESS_MODE_REPLICA ? 1 : 0;
    if (out->connectedToReplica) out->infoCode = 178;
  }
}

}  // namespace

// Makes the anchor and its handle number. In single-thread mode the first call also performs the
// process set-up, while in multithread mode that must have been done beforehand. On failure it
// undoes its own work, so callers just return the code.
int16_t apiNewHandle(uint32_t* handleP, const char* configfile, const char* options, const char* caller,
                     S_DSANCHOR** anchor) {
  bool ownSetUp = false;
  int16_t rc = 0;
  if (APISingleThread && !globalSetup) {
    // Process options that exist although the global set-up flag is off mean the calls came in the
    // wrong order.
    if (apiProcessSetUp()) return ZOR_RC_BAD_CALL_SEQUENCE;
    rc = ApiSetUp(0, nullptr, configfile ? configfile : "", options ? options : "", caller);
    if (rc != 0) {
      // There is no handle yet, so the clean-up gets null.
      ApiCleanUp(nullptr, rc);
      return rc;
    }
    ownSetUp = true;
  }
  if (!apiProcessSetUp()) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: options block is NULL!\n", caller);
    return ZOR_RC_BAD_CALL_SEQUENCE;
  }
  S_DSANCHOR* a = nullptr;
  rc = anCreateAnchor(&a);
  if (rc != 0) {
    // Only a set-up made by this very call is undone; an earlier one stays in place.
    if (ownSetUp) ApiCleanUp(nullptr, rc);
    return rc;
  }
  *handleP = static_cast<uint32_t>(a->handle);
  // Remembered in the handle, so that it is known which handle brought the process set-up with it.
  a->dsData->hadSetUp = ownSetUp;
  *anchor = a;
  return 0;
}

// Fills the handle's option store and must run before the session object is created, which is
// built from that store. On failure the handle is left for the caller to release.
int16_t apiHandleOptions(S_DSANCHOR* a, const char* applType, char dirDelimiter, int useUnicode,
                         const char* configfile, const char* options, const char* caller) {
  DSDATA* ds = a->dsData;
  // The handle's option store: its own copy in multithread mode, the process's otherwise.
  if (APISingleThread) {
    ds->optP = optionsP;
  } else {
    if (ouCloneOptions(optionsP, &ds->optP) != 0) {
      // A failed clone may still have left a partial store, which is deleted before returning.
      if (ds->optP) ouDeleteShadowOpts(&ds->optP);
      TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: options block is NULL!\n", caller);
      return ZOR_RC_NO_MEMORY;
    }
    // Marks the store as the handle's own copy, in contrast to the shared one taken in
    // single-thread mode.
    ds->ownOptions = 1;
  }
  if (!isEmpty(applType)) {
    const size_t n = boundedLen(applType, 16);
    // 16 characters pass and 17 are refused; boundedLen stops at 17, so a longer name is not
    // scanned to its end.
    if (n > 16) return ZOR_RC_APPLTYPE_TOOLONG;
    memcpy(ds->applType, applType, n);
    ds->applType[n] = '\0';
  }
  // A caller that leaves the delimiter zero gets a slash.
  ds->dirDelimiter = dirDelimiter ? dirDelimiter : '/';
  ds->useUnicode = useUnicode;
  // Zeroed, so that a fromNode or fromOwner the options do not set reaches the handle empty.
  apiStringOptions extra{};
  const int16_t rc = static_cast<int16_t>(SetAPIConfigOptions(ds->optP, configfile, options, &extra));
  if (rc != 0) return rc;
  memcpy(ds->fromNode, extra.fromNode, sizeof ds->fromNode);
  memcpy(ds->fromOwner, extra.fromOwner, sizeof ds->fromOwner);
  return 0;
}

// Stores the node name in upper case and checks node and owner against passwordAccess. It reads
// ds->applType and the option store, so apiHandleOptions has to come first.
int16_t CheckNodeName(S_DSANCHOR* anchor, const char* node, const char* owner) {
  DSDATA* ds = anchor->dsData;
  clientOptions* o = ds->optP;
  if (!isEmpty(node)) {
    if (boundedLen(node, 64) > 64) return ZOR_RC_INVALID_OPT;
    o->virtualNodeInUse = 0;
    char upper[65];
    size_t i = 0;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 may have.
    for (; node[i] && i < 64; ++i) upper[i] = static_cast<char>(toupper(static_cast<unsigned char>(node[i])));
    upper[i] = '\0';
    optCopyText(o->nodeName, sizeof o->nodeName, upper);
  }
  // With a generated password no owner may be named. When both names are given, this code is
  // returned and not the one for the node.
  if (!isEmpty(owner) && o->passwordAccess == PA_GENERATE) return ZOR_RC_NO_OWNER_REQD;
  // The node name is refused likewise, except for the application type KVTNAS and for the snaprift
  // manager.
  if (!isEmpty(node) && o->passwordAccess == PA_GENERATE && strcmp(ds->applType, "KVTNAS") != 0 &&
      !o->optIsSnapriftManager())
    return ZOR_RC_NO_NODE_REQD;
  return 0;
}

int16_t apiSessionPrep(S_DSANCHOR* anchor, const char* owner, const char* applType, int crossPlatform) {
  DSDATA* ds = anchor->dsData;
  // The login hook finds the session's password through its anchor.
  ds->sessP->loginContext = anchor;
  SessionObject* s = sessOf(ds);
  clientOptions* o = ds->optP;
  // A generated password of a user other than root goes through the trusted agent, a
  // child of this process: the child-process signal must not be blocked.
  if (o->passwordAccess == PA_GENERATE && geteuid() != 0) OxuUnblockSigcld();
  // Under generated passwords the owner is not taken from the caller, so the attribute is left
  // alone.
  if (!isEmpty(owner) && o->passwordAccess != PA_GENERATE) s->sessSetString(SESS_ATTR_OWNER, owner);
  if (!isEmpty(applType))
    s->sessSetString(SESS_ATTR_PLATFORM, strcmp(applType, "KVTIMG") == 0 ? "SUN SOLARIS" : applType);
  if (crossPlatform) {
    // Cross-platform use and Unicode exclude each other; without the conflict, the session's
    // Unicode function bit is cleared below.
    if (ds->useUnicode) return ZOR_RC_NULL_PARM;
    s->sessResetClientFuncMap(SESS_CLIENT_FUNC_UNICODE);
  }
  return 0;
}

// Needs the transparent-set function together with at least one of the two client-view functions;
// neither part is enough by itself.
bool isValidTransparentOBjSet(Sess_o* sess) {
  return sess->sessTestFuncMap(SESS_FUNC_TRANSPARENT_SETS) && (sess->sessTestFuncMap(SESS_FUNC_CLIENT_VIEW) || sess->sessTestFuncMap(SESS_FUNC_CLIENT_VIEW_ALT));
}

// The Exchange name must match exactly, while the other two are prefixes: "XOQ MSSQL" followed by
// more text passes, "XOQ MSExchg" followed by more does not.
bool isValidTocSetApp(const char* applType) {
  if (!applType) return false;
  return strcmp(applType, "XOQ MSExchg") == 0 || strncmp(applType, "XOQ MSSQL", 9) == 0 ||
         strncmp(applType, "VWQ", 3) == 0;
}

// Order matters throughout: options, session object, session attributes, sign-on, then encryption.
// The callers hold the init mutex around the whole call. isEx is 0 for zorInit, which rules out
// the sign-on by user name.
int16_t ApiInitEx(uint32_t* handleP, kvtInitExIn_t* in, kvtInitExOut_t* out, int isEx) {
  const char* name = isEx ? "zorInitEx" : "zorInit";
  // Asked before the parameters are looked at, so a refusal here leaves *handleP untouched.
  int16_t rc = static_cast<int16_t>(psIsEntryAllowed(1));
  if (rc != 0) return rc;
  if (!handleP || !in || !out) return ZOR_RC_NULL_PARM;
  *handleP = 0;
  // Tested before a handle exists, since callerApiVersion is dereferenced further down without
  // another test.
  if (!in->callerApiVersion) return ZOR_RC_NEEDS_VERSION;
  S_DSANCHOR* a = nullptr;
  rc = apiNewHandle(handleP, in->configfile, in->options, name, &a);
  if (rc != 0) return rc;
  DSDATA* ds = a->dsData;

  if (!isEmpty(in->password)) {
    const size_t n = boundedLen(in->password, 64);
    if (n > 64) return release(handleP, ZOR_RC_PASSWD_TOOLONG);
    // 65 zeroed bytes leave a terminator even after a password of the full 64 characters.
    ds->clientPassword = static_cast<char*>(calloc(1, 65));
    if (!ds->clientPassword) return release(handleP, ZOR_RC_NO_MEMORY);
    memcpy(ds->clientPassword, in->password, n);
  }

  rc = apiHandleOptions(a, in->applType, in->dirDelimiter, in->useUnicode, in->configfile, in->options,
                        "ApiInitEx");
  if (rc != 0) return release(handleP, rc);
  clientOptions* o = ds->optP;
  // The session's own store only: other handles copy the process-wide one as they sign on.
  if (in->stVersion >= 3) o->runAsService = in->runAsService;
  const bool enhanced = isEx && !isEmpty(in->userName) && !isEmpty(in->userPassword);
  // Switching off the generated password has effects below: CheckNodeName then accepts node and
  // owner names, and apiSessionPrep sets the owner and skips the trusted-agent step.
  if (enhanced) o->passwordAccess = 0;

  ds->sessP = new_SessionObject(o, 1);
  if (!ds->sessP) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "ApiInitEx: new_SessionObject() failed!\n");
    return release(handleP, ZOR_RC_NO_MEMORY);
  }
  SessionObject* s = sessOf(ds);

  if (in->stVersion >= 4 && in->useKvtBuffers) {
    // Encryption is refused from three sides: the caller's flag, enableClientEncryptKey and
    // ENCRYPTKEY GENERATE.
    if (in->encryptKeyEnabled || o->enableClientEncryptKey || o->encryptKey == 2) return release(handleP, ZOR_RC_BUFF_ENCRYPT_CONFLICT);
    // Unlike encryption, deduplication is not refused but turned off in the option store, with a
    // line in the error log.
    if (o->deduplication) {
      o->deduplication = 0;
      TRACE_VA(TR_API, trSrcFile, __LINE__, "useKvtBuffers is true and deduplication is set to true, set dedup off.\n");
      char* text = nullptr;
      nlLogsprintf(&text, 7901, "<useKvtBuffers>");
      // The message text is allocated by nlLogsprintf and stays null if that fails; the session
      // goes on without the log line then.
      if (text) {
        LogMsg(text);
        zorFree(text, trSrcFile, __LINE__);
      }
    }
    if (in->numKvtBuffers == 0) return release(handleP, ZOR_RC_NULL_PARM);
    int16_t brc = 0;
    // Capped at 127, the largest int8_t value. Without the cap, 200 buffers would turn into -56 in
    // the cast.
    ds->bufArray = new_sbArray(static_cast<int8_t>(in->numKvtBuffers > 127 ? 127 : in->numKvtBuffers), &brc);
    if (!ds->bufArray) return release(handleP, brc);
    ds->useKvtBuffers = 1;
    ds->numKvtBuffers = in->numKvtBuffers > 127 ? 127 : in->numKvtBuffers;
    // The lent buffers come from the session's pool; they are sent as large verbs.
    s->sessSetUint8(SESS_ATTR_EXTRA_BUFFERS, ds->numKvtBuffers);
    o->largeCommBuffers = 1;
  }
  if (in->stVersion >= 5 && in->appVersion) {
    const kvtAppVersion* v = in->appVersion;
    s->sessSetApplicationLevel(v->applicationVersion, v->applicationRelease, v->applicationLevel,
                               v->applicationSubLevel);
    TRACE_VA(TR_API, trSrcFile, __LINE__, "Version of the calling Application(XOQ) = %d/%d/%d/%d\n",
             v->applicationVersion, v->applicationRelease, v->applicationLevel, v->applicationSubLevel);
  }
  s->sessSetUint8(SESS_ATTR_SESS_TYPE, API_SESS_TYPE);
  if (o->enableLanFree) {
    // LAN-free sessions are for multithread mode; in single-thread mode the option ends the call
    // and releases the handle.
    if (APISingleThread) {
      const char* text =
          "ApiInitEx: Error: ENABLELANFREE option not valid for                      single threaded applications.\n";
      TRACE_VA(TR_API, trSrcFile, __LINE__, "%s", text);
      LogMsg(text);
      return release(handleP, ZOR_RC_NULL_PARM);
    }
    s->sessSetUint8(SESS_ATTR_SESS_MODE, SESS_MODE_LANFREE);
  }
  // Done ahead of the sign-on, so that the session starts with the reduced function map of a
  // version 2 caller.
  if (in->callerApiVersion->version == 2) s->sessResetClientFuncMap(SESS_CLIENT_FUNC_API_V2);

  rc = CheckNodeName(a, in->nodeName, in->ownerName);
  if (rc != 0) return release(handleP, rc);
  // Refused before the sign-on; chooseEncryption relies on this check when it copies the password.
  if (in->stVersion >= 4 && boundedLen(in->encryptionPassword, 64) > 64) return release(handleP, ZOR_RC_PASSWD_TOOLONG);

  const kvtApiVersionEx* cv = in->callerApiVersion;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s ENTRY:\n", name);
  TRACE_VA(TR_API, trSrcFile, __LINE__,
           "caller's ver/rel/lev = %d/%d/%d/%d  library's ver/rel/lev = %d/%d/%d/%d. \n", cv->version, cv->release,
           cv->level, cv->subLevel, ZOR_API_VERSION, ZOR_API_RELEASE, ZOR_API_LEVEL, ZOR_API_SUBLEVEL);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "applType : >%s<, configfile : >%s<, options >%s<\n", ds->applType,
           in->configfile ? in->configfile : "", in->options ? in->options : "");

  rc = apiSessionPrep(a, in->ownerName, ds->applType, in->crossPlatform);
  if (rc != 0) return rc;

  if (enhanced) {
    if (boundedLen(in->userPassword, 64) > 64) return release(handleP, ZOR_RC_PASSWD_TOOLONG);
    s->sessSetBool(SESS_ATTR_USERID_AUTH_REQ, true);
    s->sessSetString(SESS_ATTR_USERID, in->userName);
    // Zeroed, so the copy is terminated; the password is wiped from the stack once the session has
    // it.
    char pw[65] = {};
    memcpy(pw, in->userPassword, boundedLen(in->userPassword, 64));
    s->sessSetPassword(pw);
    encWipe(pw, sizeof pw);
    TRACE_VA(TR_API, trSrcFile, __LINE__, "Use Enhanced Auth userName >%s<\n", in->userName);
  } else if (ds->clientPassword) {
    // Reached only without the sign-on by user name: when both passwords are given, userPassword
    // is used and this one is not.
    s->sessSetPassword(ds->clientPassword);
  }
  s->sessSetBool(SESS_ATTR_NO_PSWD_RETRY, true);

  // Fail-over of a further handle follows the first handle's session, whose facts are
  // read under the anchor mutex.
  int firstSignedOn = 0, firstOnReplica = 0;
  // Three outcomes: a first handle on the replica puts this one in replica mode with fail-over
  // allowed, one signed on elsewhere forbids fail-over, and one not signed on leaves the session's
  // defaults. Replica mode replaces a LAN-free mode set above.
  if (anFirstHandleFacts(a, &firstSignedOn, &firstOnReplica)) {
    if (firstOnReplica) {
      s->sessSetUint8(SESS_ATTR_SESS_MODE, SESS_MODE_REPLICA);
      s->sessSetBool(SESS_ATTR_MAY_FAIL_OVER, true);
      TRACE_VA(TR_API, trSrcFile, __LINE__, "zorinit(): sessions allowed to failover\n");
    } else if (firstSignedOn) {
      s->sessSetBool(SESS_ATTR_MAY_FAIL_OVER, false);
      TRACE_VA(TR_API, trSrcFile, __LINE__, "zorinit():sessions no longer allowed to failover\n");
    }
  }

  // The sign-on also loads the policy, so the policy lock is held across it. It is taken inside
  // the init mutex; keep that order.
  apiPolicyLock();
  rc = static_cast<int16_t>(CheckSession(s, SESS_LOAD_POLICY));
  apiPolicyUnlock();
  // Before the result is looked at, so a caller whose sign-on failed still gets the server fields
  // its structure has room for.
  fillOutput(ds, out);
  if (rc != 0) {
    // An expired password keeps the handle: it goes to ST_IDLE and is not released. No session
    // facts are recorded and no encryption is chosen on this path.
    if (rc == ZOR_RC_PWD_EXPIRED) {
      ds->state = ST_IDLE;
      return rc;
    }
    return release(handleP, rc);
  }
  // Recorded only after a successful sign-on; later handles read these facts through
  // anFirstHandleFacts to decide on fail-over.
  anSetSessionFacts(a, 1, s->sessGetUint8(SESS_ATTR_SESS_MODE) == SESS_MODE_REPLICA);

  // Has to follow the sign-on, because generated keys depend on the functions the server offers.
  rc = chooseEncryption(ds, in);
  if (rc != 0) return rc;

  const bool onReplica = s->sessGetUint8(SESS_ATTR_SESS_MODE) == SESS_MODE_REPLICA;
  // Indexed by encryptKey, so the order must match its values; the trace tests the range first and
  // prints UNKNOWN outside 0 to 3.
  static const char* const kEncryptKey[] = {"PROMPT", "SAVE", "GENERATE", "NONE"};
  const auto yesNo = [](bool b) { return b ? "Yes" : "No"; };
  TRACE_VA(TR_API, trSrcFile, __LINE__,
           "zorInit Session started Handle= %d. Use TrustedAgent= %s.\nzorInit: node parm= >%s<.\n         owner "
           "parm= >%s<.\n         ArchiveRetentionProtection: client= %s server= %s.\n         useKvtBuffers= >%d< "
           "numKvtBuffers= >%d<\n         enableClientEncrKey= %s encryptKeyEnabled= %s, encryptKey= %s\n         "
           "useUnicode= %s, crossPlatform= %s\n         txnGroupMax= %d, archdel= %s, backdel= %s.\n",
           a->handle, yesNo(s->sessGetBool(SESS_ATTR_TRUSTED_AGENT)), in->nodeName ? in->nodeName : "",
           in->ownerName ? in->ownerName : "", yesNo(o->enableArchiveRetentionProtection != 0),
           yesNo(s->sessTestFuncMap(SESS_FUNC_RETENTION_PROT)), ds->useKvtBuffers, ds->numKvtBuffers,
           yesNo(o->enableClientEncryptKey != 0), yesNo(in->stVersion >= 4 && in->encryptKeyEnabled),
           o->encryptKey >= 0 && o->encryptKey <= 3 ? kEncryptKey[o->encryptKey] : "UNKNOWN", yesNo(ds->useUnicode),
           yesNo(in->crossPlatform), static_cast<int>(s->sessGetUint16(SESS_ATTR_TXN_GROUP_LIMIT)),
           yesNo(s->sessGetUint8(SESS_ATTR_ARCH_DEL) != 0), yesNo(s->sessGetUint8(SESS_ATTR_BACK_DEL) != 0));
  TRACE_VA(TR_API, trSrcFile, __LINE__,
           "\n         Replication Server name: %s\n         Home Server name: %s\n         Connected to %s server\n",
           s->sessGetString(SESS_ATTR_REPL_SERVER), s->sessGetString(SESS_ATTR_HOME_SERVER),
           onReplica ? "replication" : "home");
  // Only now is the handle ready for other calls: signed on, with its encryption settled.
  ds->state = ST_IDLE;
  out->authorityInfo = s->sessGetUint16(SESS_ATTR_USERID_AUTHS);
  if (out->stVersion >= 2) out->infoCode = s->sessGetBool(SESS_ATTR_RC19_ACCEPTED) ? ZOR_RC_INFO_TOLERATED : 0;
  // Monitoring is an extra: in single-thread mode or when the connection fails, the call logs a
  // line and still succeeds. Only a lack of memory for the object releases the handle.
  if (!isEmpty(o->perfMonTcpServerAddress)) {
    if (APISingleThread) {
      const char* text = "Performance monitoring not supported for single threaded applications.\n";
      TRACE_VA(TR_API, trSrcFile, __LINE__, "%s", text);
      LogMsg(text);
    } else {
      ds->perfMonP = new (std::nothrow) PerfMon();
      if (!ds->perfMonP) {
        TRACE_VA(TR_API, trSrcFile, __LINE__, "zorInit failed to initialize PerfMonObj.\n");
        return release(handleP, ZOR_RC_NO_MEMORY);
      }
      const int prc = ds->perfMonP->Init(o->perfMonTcpServerAddress, o->perfMonTcpPort, o->perfMonCommTimeout);
      if (prc == 0) {
        ds->perfMonP->recordSessionData(ds->applType, s->sessGetString(SESS_ATTR_SERVER_NAME),
                                        s->sessGetString(SESS_ATTR_FROM_NODE), getpid(),
                                        static_cast<uint32_t>(a->handle), static_cast<uint32_t>(time(nullptr)), "B");
      } else {
        char text[160];
        snprintf(text, sizeof text,
                 "Initializing Performance Monitor connection failed with rc >%d<. Please check settings\n", prc);
        TRACE_VA(TR_API, trSrcFile, __LINE__, "%s", text);
        LogMsg(text);
        // The pointer is cleared after the delete, so the handle carries no monitor from here on.
        delete ds->perfMonP;
        ds->perfMonP = nullptr;
      }
    }
  }
  return 0;
}

extern "C" {

// The mutex lets one start run at a time in the process; the exit trace is written after it is
// released.
int16_t kvtInitEx(kvtUint32_t* handleP, kvtInitExIn_t* in, kvtInitExOut_t* out) {
  zorInitMutexLock();
  const int16_t rc = ApiInitEx(handleP, in, out, 1);
  zorInitMutexUnLock();
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorInitEx", rc);
  return rc;
}

// Converts the older structures to the current ones and back. The input is declared to be of the
// newest version, and fields the caller's version lacks stay zero: a version 2 caller gets no lent
// buffers and no encryption.
int16_t zorInitEx(zorUint32_t* handleP, zorInitExIn_t* old, zorInitExOut_t* oldOut) {
  if (!handleP || !old || !oldOut) return ZOR_RC_NULL_PARM;
  if (!old->callerApiVersion) return ZOR_RC_NEEDS_VERSION;
  kvtApiVersionEx ver = *old->callerApiVersion;
  kvtAppVersion app{};
  kvtInitExIn_t in;
  memset(&in, 0, sizeof in);
  in.stVersion = kvtInitExInVersion;
  in.callerApiVersion = &ver;
  in.nodeName = old->nodeName;
  in.ownerName = old->ownerName;
  in.password = old->password;
  in.userName = old->userName;
  in.userPassword = old->userPassword;
  in.applType = old->applType;
  in.configfile = old->configfile;
  in.options = old->options;
  // A version 1 structure carries neither field, so both get fixed values.
  if (old->stVersion <= 1) {
    in.dirDelimiter = '/';
    in.crossPlatform = 0;
  } else {
    in.dirDelimiter = old->dirDelimiter;
    in.crossPlatform = old->crossPlatform;
  }
  if (old->stVersion >= 3) in.runAsService = old->runAsService;
  if (old->stVersion >= 4) {
    in.useKvtBuffers = old->useKvtBuffers;
    in.numKvtBuffers = old->numKvtBuffers;
    in.encryptKeyEnabled = old->encryptKeyEnabled;
    in.encryptionPassword = old->encryptionPassword;
  }
  // A version 5 caller with a null appVersion passes the zeroed app, so the level is recorded as
  // 0/0/0/0.
  if (old->stVersion >= 5 && old->appVersion) app = *old->appVersion;
  in.appVersion = old->stVersion >= 5 ? &app : nullptr;
  kvtInitExOut_t out;
  memset(&out, 0, sizeof out);
  out.stVersion = kvtInitExOutVersion;
  zorInitMutexLock();
  const int16_t rc = ApiInitEx(handleP, &in, &out, 1);
  zorInitMutexUnLock();
  // Copied back whatever rc is; after a failure ahead of the sign-on these are the zeros from the
  // memset.
  oldOut->authorityInfo = out.authorityInfo;
  if (oldOut->stVersion >= 2) {
    oldOut->infoCode = out.infoCode;
    memcpy(oldOut->serverName, out.serverName, sizeof out.serverName);
    oldOut->serverVer = out.serverVer;
    oldOut->serverRel = out.serverRel;
    oldOut->serverLev = out.serverLev;
    oldOut->serverSubLev = out.serverSubLev;
  }
  if (oldOut->stVersion >= 3) {
    oldOut->connectedToReplica = out.connectedToReplica;
    memcpy(oldOut->replServerName, out.replServerName, sizeof out.replServerName);
    memcpy(oldOut->homeServerName, out.homeServerName, sizeof out.homeServerName);
  }
  return rc;
}

// The oldest entry: there is no output structure, so what ApiInitEx fills in is dropped and the
// caller gets just the handle and the code. User name, lent buffers and encryption password stay
// zero.
int16_t zorInit(zorUint32_t* handleP, zorApiVersion* v, char* node, char* owner, char* password, char* applType,
                char* configfile, char* options) {
  if (!handleP) return ZOR_RC_NULL_PARM;
  if (!v) return ZOR_RC_NEEDS_VERSION;
  kvtApiVersionEx ver{};
  ver.stVersion = 2;
  ver.version = v->version;
  ver.release = v->release;
  ver.level = v->level;
  kvtInitExIn_t in;
  memset(&in, 0, sizeof in);
  in.stVersion = kvtInitExInVersion;
  in.callerApiVersion = &ver;
  in.nodeName = node;
  in.ownerName = owner;
  in.password = password;
  in.applType = applType;
  in.configfile = configfile;
  in.options = options;
  in.dirDelimiter = '/';
  kvtInitExOut_t out;
  memset(&out, 0, sizeof out);
  out.stVersion = kvtInitExOutVersion;
  zorInitMutexLock();
  const int16_t rc = ApiInitEx(handleP, &in, &out, 0);
  zorInitMutexUnLock();
  return rc;
}

}  // extern "C"
