// Sessions: the one-call open, the stepwise administrative sign-on, the verifier update
// and the close.  Every copy of a password or sign-on buffer made here is wiped after the
// API call, and none reaches a message.
#include <cstring>

#include <strings.h>

#include "common/ut/base/rc.h"
#include "plugin/nas/nasglobal.h"

namespace {

// The texts of the sign-on records, copied bounded out of the caller's fixed fields.
struct SignOnTexts {
  char node[PI_NAS_NAME], owner[PI_NAS_NAME], password[PI_NAS_NAME], user[PI_NAS_NAME], userPassword[PI_NAS_NAME];
  char applType[PI_NAS_FSTYPE];
  char options[PI_NAS_FS + 1];
  ~SignOnTexts() { explicit_bzero(this, sizeof *this); }
};

template <typename In>
bool takeTexts(const In& in, SignOnTexts* t, const char** bad) {
  struct Field {
    const char* name;
    const char* src;
    size_t size;
    char* dst;
    size_t dstSize;
  } fields[] = {
      {"client node name", in.clientNodeName, sizeof in.clientNodeName, t->node, sizeof t->node},
      {"client owner name", in.clientOwnerName, sizeof in.clientOwnerName, t->owner, sizeof t->owner},
      {"client password", in.clientOwnerPassword, sizeof in.clientOwnerPassword, t->password, sizeof t->password},
      {"user name", in.userName, sizeof in.userName, t->user, sizeof t->user},
      {"user password", in.userPassword, sizeof in.userPassword, t->userPassword, sizeof t->userPassword},
      {"application type", in.applicationType, sizeof in.applicationType, t->applType, sizeof t->applType},
      {"options", in.options, sizeof in.options, t->options, sizeof t->options},
  };
  for (const Field& f : fields)
    if (!nasTextOf(f.src, f.size, f.dst, f.dstSize)) {
      *bad = f.name;
      return false;
    }
  return true;
}

bool tooLong(const piNasHiLo& len) { return piNasGet64(len) > PI_NAS_AUTH; }

}  // namespace

extern "C" uint16_t piNasOpen(piNasOpenIn_t* in, piNasOpenOut_t* out) {
  out->structVersion = 1;
  if (in->structVersion > 1) {
    nasFail("piNasOpen(): %s", nasRCText(PINAS_RC_STRUCT_VERSION));
    return PINAS_RC_STRUCT_VERSION;
  }
  if (nasMakeGlobal() != 0) {
    nasFail("nasopen(): %s", nasRCText(PINAS_RC_NO_MEMORY));
    return PINAS_RC_NO_MEMORY;
  }
  SignOnTexts t;
  const char* bad = "";
  if (!takeTexts(*in, &t, &bad)) {
    nasFail("piNasOpen(): the %s is not terminated in its field.  rc = %d", bad, ZOR_RC_NULL_PARM);
    return ZOR_RC_NULL_PARM;
  }
  kvtApiVersionEx apiVer = {};
  apiVer.stVersion = kvtApiVersionExVersion;
  GetapiLibVer(&apiVer);
  kvtInitExIn_t init;
  std::memset(&init, 0, sizeof init);
  kvtInitExOut_t initOut;
  std::memset(&initOut, 0, sizeof initOut);
  init.stVersion = kvtInitExInVersion;
  init.callerApiVersion = &apiVer;
  init.nodeName = t.node;
  init.ownerName = t.owner;
  init.password = t.password;
  init.userName = t.user;
  init.userPassword = t.userPassword;
  init.applType = t.applType;
  init.configfile = nullptr;
  init.options = t.options;
  init.dirDelimiter = '/';
  init.useUnicode = 0;
  init.crossPlatform = 1;
  initOut.stVersion = kvtInitExOutVersion;
  uint32_t apiHandle = 0;
  int rc = kvtInitEx(&apiHandle, &init, &initOut);
  explicit_bzero(&init, sizeof init);
  if (rc != 0) {
    nasFail("piNasOpen(): zorInitEx() failed.  rc = %d", rc);
    return static_cast<uint16_t>(rc);
  }
  uint32_t handle = 0;
  rc = nasInsertSlot(CtrlObject{0, apiHandle, NAS_STATE_OPEN, NAS_NO_QUERY}, &handle);
  if (rc == PINAS_RC_DEADLOCK) {
    nasFail("nasopen(): %s rc = %d", nasRCText(PINAS_RC_DEADLOCK), PINAS_RC_DEADLOCK);
    return PINAS_RC_INTERNAL;
  }
  if (rc != 0) {
    nasFail("nasopen(): InsertItem() failed.  %s rc = %d", nasRCText(PINAS_RC_NO_MEMORY), PINAS_RC_NO_MEMORY);
    return PINAS_RC_NO_MEMORY;
  }
  out->handle = handle;
  return 0;
}

extern "C" uint16_t piNasSignOnAsAdmin(piNasSignOnAsAdminIn_t* in, piNasSignOnAsAdminOut_t* out) {
  out->structVersion = 1;
  if (in->structVersion > 1) {
    nasFail("piNasSignOnAsAdmin(): %s", nasRCText(PINAS_RC_STRUCT_VERSION));
    return PINAS_RC_STRUCT_VERSION;
  }
  if (nasMakeGlobal() != 0) {
    nasFail("nasauth(): %s", nasRCText(PINAS_RC_NO_MEMORY));
    return PINAS_RC_NO_MEMORY;
  }
  SignOnTexts t;
  const char* bad = "";
  if (!takeTexts(*in, &t, &bad)) {
    nasFail("piNasSignOnAsAdmin(): the %s is not terminated in its field.  rc = %d", bad, ZOR_RC_NULL_PARM);
    return ZOR_RC_NULL_PARM;
  }
  kvtSignOnIn_t so;
  std::memset(&so, 0, sizeof so);
  so.stVersion = 1;
  so.nodeName = t.node;
  so.ownerName = t.owner;
  so.reserved1 = t.password;
  so.userName = t.user;
  so.reserved2 = t.userPassword;
  so.applType = t.applType;
  so.configfile = nullptr;
  so.options = t.options;
  so.dirDelimiter = '/';
  so.useUnicode = 0;
  so.crossPlatform = 1;
  kvtSignOnOut_t soOut = {};
  uint32_t apiHandle = 0;
  int rc = kvtSignOnAsAdmin(&apiHandle, &so, &soOut);
  explicit_bzero(&so, sizeof so);
  out->structVersion = soOut.stVersion;
  out->adminAuthority = soOut.authorityInfo;
  if (rc != 0 && rc != ZOR_RC_PWD_EXPIRED) {
    nasFail("piNasSignOnAsAdmin(): kvtSignOnAsAdmin() failed. rc = %d", rc);
    return static_cast<uint16_t>(rc);
  }
  uint32_t handle = 0;
  const int irc = nasInsertSlot(CtrlObject{0, apiHandle, NAS_STATE_SETUP, NAS_NO_QUERY}, &handle);
  if (irc == PINAS_RC_DEADLOCK) {
    nasFail("nasauth(): %s rc = %d", nasRCText(PINAS_RC_DEADLOCK), PINAS_RC_DEADLOCK);
    return PINAS_RC_INTERNAL;
  }
  if (irc != 0) {
    nasFail("nasauth(): InsertItem() failed.  %s rc = %d", nasRCText(PINAS_RC_NO_MEMORY), PINAS_RC_NO_MEMORY);
    return PINAS_RC_NO_MEMORY;
  }
  out->handle = handle;
  return static_cast<uint16_t>(rc);
}

extern "C" uint16_t piNasSignOnAuthEx(piNasAuthExchangeIn_t* in, piNasSignOnAuthExOut_t* out) {
  out->structVersion = 1;
  CtrlObject slot;
  int rc = nasCheckSession({"piNasSignOnAsAuthEx(): %s", "piNasSignOnAuthEx(): %s  nasHandle = %d.",
                            "piNasSignOnAsAuthEx(): %s  index = %d."},
                           in->structVersion, in->handle, &slot);
  if (rc != 0) return static_cast<uint16_t>(rc);
  const bool two = in->singleBuffer == 0;
  if (tooLong(in->data1Len) || (two && tooLong(in->data2Len))) {
    nasFail("piNasSignOnAuthEx(): a buffer length above %d.  %s", PI_NAS_AUTH, nasRCText(PINAS_RC_STRUCT_VERSION));
    return PINAS_RC_STRUCT_VERSION;
  }
  kvtSignOnAuthExIn_t a;
  std::memset(&a, 0, sizeof a);
  kvtSignOnAuthExOut_t aOut;
  std::memset(&aOut, 0, sizeof aOut);
  a.stVersion = 1;
  a.authDataLen = piNasGet64(in->data1Len);
  std::memcpy(a.authData, in->data1, a.authDataLen);
  a.legacyAuth = static_cast<zorBool_t>(in->singleBuffer);
  if (two) {
    a.authData2Len = piNasGet64(in->data2Len);
    std::memcpy(a.authData2, in->data2, a.authData2Len);
  }
  aOut.stVersion = 1;
  rc = kvtSignOnAuthEx(slot.apiHandle, &a, &aOut);
  explicit_bzero(&a, sizeof a);
  out->structVersion = aOut.stVersion;
  if (rc != 0) {
    explicit_bzero(&aOut, sizeof aOut);
    nasFail("piNasSignOnAuthEx(): kvtSignOnAuthEx() failed.  rc = %d", rc);
    return static_cast<uint16_t>(rc);
  }
  if (aOut.authDataLen > PI_NAS_AUTH || (two && aOut.authData2Len > PI_NAS_AUTH)) {
    explicit_bzero(&aOut, sizeof aOut);
    nasFail("piNasSignOnAuthEx(): the API answered a buffer length above %d.  %s", PI_NAS_AUTH,
            nasRCText(PINAS_RC_STRUCT_VERSION));
    return PINAS_RC_STRUCT_VERSION;
  }
  piNasSet64(&out->answer1Len, aOut.authDataLen);
  std::memcpy(out->answer1, aOut.authData, aOut.authDataLen);
  if (two) {
    piNasSet64(&out->answer2Len, aOut.authData2Len);
    std::memcpy(out->answer2, aOut.authData2, aOut.authData2Len);
  }
  explicit_bzero(&aOut, sizeof aOut);
  return 0;
}

extern "C" uint16_t piNasSoAuthResult(piNasAuthExchangeIn_t* in, piNasSoAuthResultOut_t* out) {
  out->structVersion = 1;
  CtrlObject slot;
  int rc = nasCheckSession({"piNasSoAuthResult(): %s", "piNasSoAuthResult(): %s  nasHandle = %d.",
                            "piNasSoAuthResult(): %s  index = %d."},
                           in->structVersion, in->handle, &slot);
  if (rc != 0) return static_cast<uint16_t>(rc);
  const bool two = in->singleBuffer == 0;
  if (tooLong(in->data1Len) || (two && tooLong(in->data2Len))) {
    nasFail("piNasSoAuthResult(): a buffer length above %d.  %s", PI_NAS_AUTH, nasRCText(PINAS_RC_STRUCT_VERSION));
    return PINAS_RC_STRUCT_VERSION;
  }
  kvtSoAuthResultIn_t a;
  std::memset(&a, 0, sizeof a);
  kvtSoAuthResultOut_t aOut = {};
  a.stVersion = 1;
  a.legacyAuth = static_cast<zorBool_t>(in->singleBuffer);
  a.authDataLen = piNasGet64(in->data1Len);
  std::memcpy(a.authData, in->data1, a.authDataLen);
  if (two) {
    a.authData2Len = piNasGet64(in->data2Len);
    std::memcpy(a.authData2, in->data2, a.authData2Len);
  }
  aOut.stVersion = 1;
  uint32_t apiHandle = slot.apiHandle;
  rc = kvtSoAuthResult(&apiHandle, &a, &aOut);
  explicit_bzero(&a, sizeof a);
  out->structVersion = aOut.stVersion;
  out->result1 = aOut.result;
  out->result2 = aOut.reason;
  std::memcpy(out->date1, aOut.date1, sizeof out->date1);
  if (two) std::memcpy(out->date2, aOut.date2, sizeof out->date2);
  if (!two) return static_cast<uint16_t>(rc);
  if (rc == 0) {
    const int urc = nasUpdateSlot(in->handle, apiHandle, NAS_STATE_OPEN, NAS_NO_QUERY);
    if (urc == PINAS_RC_DEADLOCK) {
      nasTraceOnly("piNasSoAuthResult(): %s rc = %d", nasRCText(PINAS_RC_DEADLOCK), PINAS_RC_DEADLOCK);
      return PINAS_RC_INTERNAL;
    }
    if (urc != 0) {
      nasFail("piNasSoAuthResult(): UpdateItem() failed.%s  handle = %d.", nasRCText(PINAS_RC_BAD_HANDLE),
              static_cast<int>(in->handle));
      return PINAS_RC_BAD_HANDLE;
    }
    return 0;
  }
  if (rc == ZOR_RC_PWD_EXPIRED || rc == ZOR_RC_AUTH_FAILED || rc == RC_NODE_LOCKED) return static_cast<uint16_t>(rc);
  nasFail("piNasSoAuthResult(): kvtSoAuthResult() failed.  rc = %d", rc);
  return static_cast<uint16_t>(rc);
}

extern "C" uint16_t piNasBeginVerifierUpdate(piNasBeginVerifierUpdateIn_t* in, piNasVersionOut_t* out) {
  out->structVersion = 1;
  CtrlObject slot;
  int rc = nasCheckSession({"piNasBeginVerifierUpdate(): %s", "piNasBeginVerifierUpdate(): %s  nasHandle = %d.",
                            "piNasBeginVerifierUpdate(): %s  index = %d."},
                           in->structVersion, in->handle, &slot);
  if (rc != 0) return static_cast<uint16_t>(rc);
  char name[PI_NAS_NAME];
  if (!nasTextOf(in->adminName, sizeof in->adminName, name, sizeof name)) {
    nasFail("piNasBeginVerifierUpdate(): the name is not terminated in its field.  rc = %d", ZOR_RC_NULL_PARM);
    return ZOR_RC_NULL_PARM;
  }
  kvtBeginVerifierUpdateIn_t v;
  std::memset(&v, 0, sizeof v);
  v.stVersion = 1;
  v.nodeName = name;
  v.skipSignOn = in->authWho;
  kvtVerifierUpdateOut_t vOut = {1};
  rc = kvtBeginVerifierUpdate(slot.apiHandle, &v, &vOut);
  out->structVersion = vOut.stVersion;
  if (rc != 0) {
    nasFail("piNasBeginVerifierUpdate(): kvtBeginVerifierUpdate(() failed.  rc = %d", rc);
    return static_cast<uint16_t>(rc);
  }
  return 0;
}

extern "C" uint16_t piNasVerifierUpdate(piNasVerifierUpdateIn_t* in, piNasVersionOut_t* out) {
  out->structVersion = 1;
  CtrlObject slot;
  int rc = nasCheckSession({"piNasVerifierUpdate(): %s", "piNasVerifierUpdate(): %s  nasHandle = %d.",
                            "piNasVerifierUpdate(): %s  index = %d."},
                           in->structVersion, in->handle, &slot);
  if (rc != 0) return static_cast<uint16_t>(rc);
  if (tooLong(in->verifier1Len) || tooLong(in->verifier2Len)) {
    nasFail("piNasVerifierUpdate(): a buffer length above %d.  %s", PI_NAS_AUTH, nasRCText(PINAS_RC_STRUCT_VERSION));
    return PINAS_RC_STRUCT_VERSION;
  }
  kvtVerifierUpdateIn_t v;
  std::memset(&v, 0, sizeof v);
  v.stVersion = 1;
  v.verifierLen = piNasGet64(in->verifier1Len);
  std::memcpy(v.verifier, in->verifier1, v.verifierLen);
  v.verifier2Len = piNasGet64(in->verifier2Len);
  std::memcpy(v.verifier2, in->verifier2, v.verifier2Len);
  kvtVerifierUpdateOut_t vOut = {1};
  rc = kvtVerifierUpdate(slot.apiHandle, &v, &vOut);
  explicit_bzero(&v, sizeof v);
  out->structVersion = vOut.stVersion;
  if (rc != 0) {
    nasFail("piNasVerifierUpdate(): kvtVerifierUpdate() failed.  rc = %d", rc);
    return static_cast<uint16_t>(rc);
  }
  return 0;
}

extern "C" uint16_t piNasClose(piNasHandleIn_t* in, piNasStatusOut_t* out) {
  out->structVersion = 1;
  CtrlObject slot;
  int rc = nasCheckSession({"piNasClose(): %s", "piNasClose(): %s  nasHandle = %d.", "piNasClose(): %s  index = %d."},
                           in->structVersion, in->handle, &slot);
  if (rc != 0) return static_cast<uint16_t>(rc);
  rc = nasCloseSlot(in->handle);
  if (rc == PINAS_RC_DEADLOCK) {
    nasFail("nasget(): %s rc = %d", nasRCText(PINAS_RC_DEADLOCK), PINAS_RC_DEADLOCK);
    return PINAS_RC_INTERNAL;
  }
  return static_cast<uint16_t>(rc);
}
