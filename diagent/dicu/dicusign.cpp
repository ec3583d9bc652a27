// Identify, sign-on and authentication verbs of the GUI conversation.
#include <cstring>

#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/enc/crypto.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/fio/fiorec.h"
#include "common/opt/optstore.h"
#include "common/unx/psproc.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/sess/sysobj.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "diagent/common/diglobal.h"
#include "diagent/dicu/dicu.h"
#include "diagent/dicu/diconn.h"

namespace {

// Handles the opening of the GUI conversation: identify, sign-on, and the authentication messages
// and results. Request functions check the verb code first, then copy fields out of the GUI
// session's buffer into caller storage or session attributes. Send functions overwrite that same
// buffer, drawing most values from the server session, so a request must be fully read before its
// answer is built. The identify answer is the largest: helpers work out capability bits, host
// indicators and permitted system-object kinds, which are packed at fixed offsets beside the
// session's own data.
SessionObject* so(Sess_o* s) { return dynamic_cast<SessionObject*>(s); }

// Never returns null: a missing session or an unset attribute becomes the empty string, so callers
// can pass the result straight to the packer.
const char* str(Sess_o* s, int a) {
  const char* t = s ? s->sessGetString(a) : nullptr;
  return t ? t : "";
}

// A received verb of the expected code, else 136.
int expect(const unsigned char* v, uint32_t code, const char* who) {
  if (diVerbCode(v) == code) return 0;
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "%s: verb %#x where %#x was expected\n", who, diVerbCode(v), code);
  return RC_PROTOCOL;
}

}  // namespace

// Null counts as an empty string. Characters beyond either string's end are compared as zero, so
// the loop runs DI_TOKEN_CHARS times for every input.
bool dicuTokenMatches(const char* given) {
  // Every byte is looked at, whatever the first difference: the time taken says
  // nothing about how much of the token was right.
  const size_t want = strlen(gAgentToken);
  const size_t got = given ? strlen(given) : 0;
  // Seeding with the lengths makes a length difference count by itself: lengths 4 and 3 give 4 ^ 3
  // = 7, and since later steps only OR bits in, the result can no longer be zero.
  unsigned diff = static_cast<unsigned>(want ^ got);
  for (size_t i = 0; i < DI_TOKEN_CHARS; ++i) {
    const unsigned char a = i < want ? static_cast<unsigned char>(gAgentToken[i]) : 0;
    const unsigned char b = i < got ? static_cast<unsigned char>(given[i]) : 0;
    diff |= static_cast<unsigned>(a ^ b);
  }
  return diff == 0;
}

// ---- diIdentify / diIdentifyResp -----------------------------------------------------

int dicuGetIdentifyRequest(Sess_o* server, Sess_o* gui, char* nodeName, unsigned nodeNameSize, int* forceDES,
                           int* standAlone) {
  const unsigned char* v = gui->sessGetBufferP();
  int rc = expect(v, diverb::Identify, "dicuGetIdentifyRequest");
  if (rc != 0) return rc;
  try {
    diReader r(v, diReader::FromDataOffset{});
    *forceDES = r.u8(19) != 0 ? 1 : 0;
    if (*forceDES) TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "dicuGetIdentifyRequest: DES forced by the GUI\n");
    char multi[DI_NODENAME_MAX + 1] = "";
    r.text(24, multi, sizeof multi, "multiNodeName");
    // Only a name that was really sent reaches the server session; an empty one leaves the
    // attribute as it was.
    if (multi[0]) {
      TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "dicuGetIdentifyRequest: multi-node name %s\n", multi);
      server->sessSetString(SESS_ATTR_ASNODE, multi);
    }
    r.text(20, nodeName, nodeNameSize, "nodeName");
    if (nodeName && nodeName[0]) TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "dicuGetIdentifyRequest: node %s\n", nodeName);
    TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "dicuGetIdentifyRequest: charSet %u\n", r.u16(16));
    *standAlone = r.u8(30) != 0 ? 1 : 0;
  } catch (int code) {
    return code;
  }
  return 0;
}

namespace {

// The capability bits the GUI enables its menus by.
void agentFuncMap(Sess_o* server, unsigned char map[16]) {
  memset(map, 0, 16);
  // This bit and 0x40 in byte 1 are set unconditionally. With no optional feature present the map
  // therefore begins 80 40 and the other bytes are zero.
  map[0] = 0x80;
  if (server->sessTestFuncMap(SESS_FUNC_PROXY)) map[0] |= 0x08;
  // Plug-in presence alone is not enough here: the server session must offer the matching function
  // too, or the bit stays clear.
  if (IsPluginAvailable(8) && server->sessTestFuncMap(SESS_FUNC_NAS)) map[0] |= 0x40;
  // Plug-in 11 yields two bits. Its presence sets 0x10, while 0x01 also depends on the version of
  // the first entry found.
  if (IsPluginAvailable(11)) {
    map[0] |= 0x10;
    piTable* t = getPiGlobalTableHandle();
    uint16_t handles[32] = {};
    if (t && piGetPluginEntries(t, 0, 11, handles) > 0) {
      piInfoBlock info{};
      // A non-zero return is taken as success here, unlike the rc convention of the verb
      // functions. The level must be 5.4 or higher: 5.3 fails, 5.4 passes, and 6.0 passes whatever
      // its release.
      if (piGetPluginInfo(t, handles[0], &info) != 0 &&
          (info.version >= 6 || (info.version == 5 && info.release >= 4)))
        map[0] |= 0x01;
    }
  }
  if (IsPluginAvailable(12) && server->sessTestFuncMap(SESS_FUNC_PROXY)) map[0] |= 0x04;
  // Either of the two bits in the mask is enough: support maps 0x02, 0x04 and 0x06 all turn the
  // bit on, 0x01 does not.
  if (getEncryptionSupportMap() & 0x06) map[0] |= 0x02;
  if (TEST_VMBACKUPTEST2.on) {
    map[1] |= 0x80;
    TRACE_VA(TR_COMGUI, trSrcFile, __LINE__,
             "dicuSendIdentifyResp() VM Backup - Enable Restore VM Menu item.WMware VCB Framework installed or No "
             "Env check override(vmbackuptest2) set.\n");
  } else {
    TRACE_VA(TR_COMGUI, trSrcFile, __LINE__,
             "dicuSendIdentifyResp() VM Backup - Disable Restore VM Menu item.WMware VCB Framkework Not installed "
             "and vmList or vmBackupType options NOT set.\n");
  }
  map[1] |= 0x40;
}

// The host's names (its two texts, appended here, before the storage agent's) and the
// host's indicators from the system-information and file-subsystem records.
void hostIndicators(diPacker& p, Sess_o* server, unsigned maxChars) {
  const osSystemInfo_t* si = dsGetSystemInfo();
  p.text(121, si->winComputerName, maxChars);
  p.text(125, si->winUserName, maxChars);
  p.u8(129, si->localSystemAcct);
  // Comparing with 1 reduces the record's value to a strict 0 or 1; any value other than 1 is sent
  // as 0.
  p.u8(132, si->win2000 == 1 ? 1 : 0);
  p.u8(137, si->dotNet == 1 && server->sessTestFuncMap(SESS_FUNC_EVENT_POLICY) ? 1 : 0);
  // The test flag turns all four directory indicators on, whatever the host record says. Without
  // it, each follows its own dirService entry.
  const auto ad = [si](int i) { return TEST_ADLDAPSERVER.on || si->dirService[i] != 0 ? 1u : 0u; };
  p.u8(159, ad(0));
  p.u8(160, ad(1));
  p.u8(161, si->readOnlyDomainController);
  p.u8(162, ad(2));
  p.u8(163, ad(3));
  p.u8(165, si->vssAsrSupport);
  p.u8(168, si->administrator);
  // The sense is inverted: a bootDriveIndicator of 0 is sent as 1, and anything else as 0.
  p.u8(175, getFileSubsystemInfoHandle()->bootDriveIndicator == 0 ? 1 : 0);
  p.u8(182, si->win2008 == 1 ? 1 : 0);
  p.u8(197, si->win2012 == 1 ? 1 : 0);
}

// The system-object kinds the session may process.
void supportedBits(Sess_o* server, unsigned char bits[4]) {
  memset(bits, 0, 4);
  // The check returns 0 for a permitted type, so the comparison turns it into a plain yes or no.
  auto allowed = [server](uint32_t type) { return clmCheckSysObjectType(type, server) == 0; };
  // Kind 0 is decided without the server session, so it stays outside the table below.
  if (IsSupportedSystemObjType(0)) bits[0] |= 0x80;
  // Each row names the answer byte, the bit in it and the type to ask about. The row {1, 0x80,
  // 0x1000} sets the top bit of bits[1] when type 0x1000 is allowed. The low two bits of byte 0
  // are missing from the table because the node-type checks after the loop set them.
  static const struct {
    int byte;
    unsigned char bit;
    uint32_t type;
  } kTypes[] = {{0, 0x40, 0x200},   {0, 0x20, 0x20},    {0, 0x10, 0x40},    {0, 0x08, 0x100},
                {0, 0x04, 0x80},    {1, 0x80, 0x1000},  {1, 0x40, 0x2000},  {1, 0x20, 0x4000},
                {1, 0x10, 0x8000},  {1, 0x08, 0x10000}, {1, 0x04, 0x20000}, {1, 0x02, 0x40000},
                {1, 0x01, 0x200000}};
  for (const auto& t : kTypes)
    if (allowed(t.type)) bits[t.byte] |= t.bit;
  if (clmCheckNodeType(0, 22, server) == 0) bits[0] |= 0x02;
  if (clmCheckNodeType(5, 12, server) == 0) bits[0] |= 0x01;
  const int nt = clmCheckNodeType(21, 22, server);
  // Return code 665 counts as permission here as well as 0; the two node-type checks above accept
  // 0 alone.
  if (nt == 0 || nt == 665) bits[2] |= 0x80;
}

}  // namespace

// Builds the whole identify answer from the server session, the GUI session's options and the host
// records. The order of the text calls matters as well as their offsets, since each text is
// appended to the verb as it is packed.
int dicuSendIdentifyResp(Sess_o* server, Sess_o* gui, int resultCode) {
  unsigned char* b = gui->sessGetBufferP();
  // Several fields below are packed only under a condition, such as the storage agent's names, the
  // expiry days and the replication server. Clearing the buffer first makes a skipped field read
  // as zero rather than as remains of the request just received.
  memset(b, 0, DI_VERB_MAX);
  // The cast gives null when the session is not a SessionObject. The last-access date and the
  // server's function map are then left out, and the level numbers go out as zeros.
  SessionObject* s = so(server);
  clientOptions* go = gui->sessGetOptions();
  diPacker p(b, DI_IDENTIFYRESP_LEN, DI_IDENTIFYRESP_LEN);
  constexpr unsigned kText = 8193;
  p.u16(12, 1);
  p.u16(14, DI_IDENTIFYRESP_LEN);
  p.u8(16, server->sessGetUint8(SESS_ATTR_SERVER_VERSION));
  if (s) p.date(17, s->sessGetDate(SESS_ATTR_LAST_ACCESS));
  p.text(24, str(server, SESS_ATTR_SERVER_NAME), kText);
  p.text(28, str(server, SESS_ATTR_SERVER_TYPE), kText);
  unsigned short lv[4] = {};
  if (s) s->sessGetServerLevel(&lv[0], &lv[1], &lv[2], &lv[3]);
  // The four level numbers sit two bytes apart, at 32, 34, 36 and 38, ending where the next text
  // field begins at 40.
  for (int i = 0; i < 4; ++i) p.u16(32 + 2 * i, lv[i]);
  p.text(40, "SUN SOLARIS", kText);
  p.u32(44, 1024);
  p.u32(48, 255);
  p.u32(52, 1024);
  p.u32(56, 1024);
  p.u8(60, '/');
  p.u8(61, '/');
  p.u8(62, '.');
  p.u8(63, '\\');
  p.u8(64, 1);
  unsigned char map[16];
  agentFuncMap(server, map);
  // The agent's own map takes bytes 68 to 83 and the server's map the 16 bytes after it, up to 99.
  p.raw(68, map, 16);
  if (s) p.raw(84, s->sessGetCharP(SESS_ATTR_SERVER_FUNCMAP), 16);
  p.u8(100, '*');
  p.u8(101, '?');
  p.u16(102, 21);
  p.u16(104, server->sessGetUint8(SESS_ATTR_SERVER_CODESET));
  // With a virtual node in use the owner is reported as root instead of the session's owner.
  p.text(106, go && go->virtualNodeInUse ? "root" : str(server, SESS_ATTR_OWNER), kText);
  p.text(110, str(server, SESS_ATTR_NODENAME), kText);
  p.text(114, str(server, SESS_ATTR_AUTH_NODE), kText);
  p.u8(118, server->sessGetUint8(SESS_ATTR_AUTHENTICATION));
  p.u16(119, static_cast<unsigned>(resultCode));
  hostIndicators(p, server, kText);
  p.u8(130, fsubIsClusterEnabled() ? 1 : 0);
  p.u8(131, fsubClusterDisksOnly() ? 1 : 0);
  unsigned char bits[4];
  supportedBits(server, bits);
  p.raw(133, bits, 4);
  p.u8(138, server->sessGetBool(SESS_ATTR_PROXY) ? 1 : 0);
  p.u8(139, go ? static_cast<unsigned>(go->localBackupSet) : 0);
  // This one test governs both the storage-agent block at 140 to 155 and the flag at 156, so the
  // flag tells the GUI whether that block was filled.
  const bool lanFree = server->sessGetUint8(SESS_ATTR_SESS_MODE) == SESS_MODE_STORAGE_AGENT;
  if (lanFree) {
    p.text(140, str(server, SESS_ATTR_SA_NAME), kText);
    p.text(144, str(server, SESS_ATTR_SA_TYPE), kText);
    unsigned short sa[4] = {};
    if (s) s->sessGetSALevel(&sa[0], &sa[1], &sa[2], &sa[3]);
    for (int i = 0; i < 4; ++i) p.u16(148 + 2 * i, sa[i]);
  }
  p.u8(156, lanFree ? 1 : 0);
  p.u8(157, DI_AGENT_BUILD);
  p.u8(158, 0);
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "dicuSendIdentifyResp() HSM for Windows is NOT installed\n");
  p.u8(166, server->sessGetBool(SESS_ATTR_LANFREE_FAILED) ? 1 : 0);
  p.emptyAt(169);
  p.u8(177, go && go->vmBackupType == 3 ? 1 : 0);
  p.text(178, str(server, SESS_ATTR_SECURE_DESC), kText);
  p.u8(183, fsubIsClusterAvailable() ? 1 : 0);
  // Days left are told only to a user who types the password.
  clientOptions* so2 = server->sessGetOptions();
  const unsigned node = server->sessGetUint16(SESS_ATTR_DAYS_TIL_EXP_NODE);
  const unsigned user = server->sessGetUint16(SESS_ATTR_DAYS_TIL_EXP_USERID);
  // At most one of the two day counts is packed, and the other stays zero from the clearing above.
  if (so2 && so2->passwordAccess == 0 && (node > 0 || user > 0)) {
    switch (server->sessGetUint8(SESS_ATTR_AUTH_WHO)) {
      case 1: p.u16(184, node); break;
      case 2: p.u16(186, user); break;
      case 3:
        // When both apply, the nearer expiry wins: node 5 and user 9 send 5 at 184. A tie goes to
        // the user field, so 7 and 7 send 7 at 186.
        if (node < user) p.u16(184, node);
        else p.u16(186, user);
        break;
      default: break;
    }
  }
  p.text(188, str(server, SESS_ATTR_SA_SECURE_DESC), kText);
  p.u8(192, server->sessGetBool(SESS_ATTR_FAILOVER) ? 1 : 0);
  const char* repl = go && go->replServerList ? go->replServerList->serverName : nullptr;
  // A missing list and an empty name are treated alike: nothing is packed and the trace notes it.
  if (repl && *repl) p.text(193, repl, kText);
  else TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "No repl server name found\n");
  int rc = p.finish(diverb::IdentifyResp);
  return rc != 0 ? rc : diSend(gui, b);
}

// ---- diSignOnThruApi -----------------------------------------------------------------

int dicuGetSignOnThruApiRequest(Sess_o* gui) {
  const unsigned char* v = gui->sessGetBufferP();
  int rc = expect(v, diverb::SignOnThruApi, "dicuGetSignOnThruApiRequest");
  if (rc != 0) return rc;
  try {
    diReader r(v, 35);
    // Any other value in this byte is still a successful request, but it changes neither the
    // connection nor the session.
    if (r.u8(14) == 1) {
      diConn().apiSignOn = 1;
      char node[DI_NODENAME_MAX + 1] = "";
      r.text(15, node, sizeof node, "nodeName");
      // Signing on through the API needs a node name, so an empty one is refused as a bad verb.
      if (!node[0]) return RC_BAD_VERB;
      gui->sessSetString(SESS_ATTR_LOGIN_NODE, node);
    }
  } catch (int code) {
    return code;
  }
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "dicuGetSignOnThruApiRequest: Got a SignOnThruApiRequest\n");
  return 0;
}

// The answer carries nothing but its version; the remaining bytes of its 31 are not set here.
int dicuSendSignOnThruApiResp(Sess_o* gui) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 31, 31);
  p.u16(12, 1);
  int rc = p.finish(diverb::SignOnThruApiResp);
  return rc != 0 ? rc : diSend(gui, b);
}

// ---- diSignOn / diSignOnResp ---------------------------------------------------------

int dicuGetSignOnRequest(Sess_o* gui, unsigned char* cert, unsigned* certLen) {
  const unsigned char* v = gui->sessGetBufferP();
  int rc = expect(v, diverb::SignOn, "dicuGetSignOnRequest");
  if (rc != 0) return rc;
  diTraceVerb(v);
  try {
    diReader r(v, diReader::FromDataOffset{});
    char id[DI_NODENAME_MAX + 1] = "";
    r.text(16, id, sizeof id, "id");
    gui->sessSetString(SESS_ATTR_USERID, id);
    *certLen = r.bin(20, cert, *certLen, "certificate");
    char token[DI_TOKEN_CHARS + 1] = "";
    r.text(54, token, sizeof token, "agentToken");
    const bool ok = dicuTokenMatches(token);
    // The local copy is wiped before the result is looked at, so the accepting and refusing paths
    // both leave it cleared.
    encWipe(token, sizeof token);
    if (!ok) {
      TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "dicuGetSignOnRequest: the agent token is not valid\n");
      return RC_PROTOCOL;
    }
    char host[DI_NODENAME_MAX + 1] = "", user[DI_NODENAME_MAX + 1] = "", pw[DI_NODENAME_MAX + 1] = "";
    r.text(58, host, sizeof host, "vmcHostAddress");
    r.text(62, user, sizeof user, "vmcUser");
    try {
      r.text(66, pw, sizeof pw, "vmcPassword");
    } catch (int) {
      // A failed read may already have put part of the password into pw. It is wiped before the
      // rethrow, and the outer handler then turns the code into the return value.
      encWipe(pw, sizeof pw);
      throw;
    }
    // The three values are stored only after all of them were read, so a malformed field does not
    // leave a mix of old and new ones in the session.
    gui->sessSetString(SESS_ATTR_VMC_HOST, host);
    gui->sessSetString(SESS_ATTR_VMC_USER, user);
    gui->sessSetString(SESS_ATTR_VMC_PASSWORD, pw);
    encWipe(pw, sizeof pw);
  } catch (int code) {
    return code;
  }
  return 0;
}

// Answers the sign-on with the server's registration, compression, encryption and deletion
// settings beside the result code. All values come from the server session; the GUI session
// supplies only the buffer and the connection.
int dicuSendSignOnResp(Sess_o* server, Sess_o* gui, int resultCode) {
  unsigned char* b = gui->sessGetBufferP();
  memset(b, 0, DI_VERB_MAX);
  diPacker p(b, DI_SIGNONRESP_BASE, DI_SIGNONRESP_BASE);
  p.u16(12, 1);
  p.u16(14, DI_SIGNONRESP_BASE);
  p.text(16, str(server, SESS_ATTR_SERVER_PLATFORM), 16);
  p.u16(20, static_cast<unsigned>(resultCode));
  p.u8(22, server->sessGetUint8(SESS_ATTR_REG_METHOD));
  p.u8(23, server->sessGetUint8(SESS_ATTR_COMPRESSION));
  p.u8(24, server->sessGetUint8(SESS_ATTR_ENCRYPTION));
  p.u8(25, server->sessGetUint8(SESS_ATTR_ARCH_DEL));
  p.u8(26, server->sessGetUint8(SESS_ATTR_BACK_DEL));
  p.u8(27, server->sessGetUint8(SESS_ATTR_DISASTER_BACK_DEL));
  p.u16(28, server->sessGetUint16(SESS_ATTR_USERID_AUTHS));
  p.u8(30, 0);
  p.u8(31, server->sessGetUint8(SESS_ATTR_DIST_DEDUP));
  int rc = p.finish(diverb::SignOnResp);
  return rc != 0 ? rc : diSend(gui, b);
}

// ---- Authentication messages and results ---------------------------------------------

int dicuGetSignOnAuthRequest(Sess_o* gui, unsigned char* msg, unsigned* msgLen) {
  const unsigned char* v = gui->sessGetBufferP();
  if (diVerbCode(v) != diverb::SignOnAuth) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_COMGUI, "dicuGetSignOnAuthRequest: Out of sequence verb received. Verb # %hd: ",
                 static_cast<short>(v[2]));
    return RC_PROTOCOL;
  }
  try {
    // msg must have room for DI_AUTHMSG_MAX bytes. Unlike certLen in the sign-on request, msgLen
    // is output only and its value on entry is ignored.
    diReader r(v, 34);
    *msgLen = r.bin(14, msg, DI_AUTHMSG_MAX, "authMsg");
  } catch (int code) {
    return code;
  }
  return 0;
}

// Takes two messages in one verb, one for the node and one for the user ID. Both buffers need room
// for DI_AUTHMSG_MAX bytes, and both lengths are valid only after a return of 0.
int dicuGetSignOnAuthExRequest(Sess_o* gui, unsigned char* nodeMsg, unsigned* nodeLen, unsigned char* userMsg,
                               unsigned* userLen) {
  const unsigned char* v = gui->sessGetBufferP();
  if (diVerbCode(v) != diverb::SignOnAuthEx) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_COMGUI,
                 "dicuGetSignOnAuthExRequest: Out of sequence verb received. Verb # %hd: ", static_cast<short>(v[2]));
    return RC_PROTOCOL;
  }
  try {
    diReader r(v, diReader::FromDataOffset{});
    *nodeLen = r.bin(16, nodeMsg, DI_AUTHMSG_MAX, "authMsgNode");
    *userLen = r.bin(20, userMsg, DI_AUTHMSG_MAX, "authMsgUserid");
  } catch (int code) {
    return code;
  }
  return 0;
}

// Uses the same verb code and message offset as dicuGetSignOnAuthRequest, so the two must stay in
// step.
int dicuSendSignOnAuth(Sess_o* gui, const unsigned char* msg, unsigned len) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 34, 34);
  p.u16(12, 1);
  p.bin(14, msg, len);
  int rc = p.finish(diverb::SignOnAuth);
  return rc != 0 ? rc : diSend(gui, b);
}

// Counterpart of dicuGetSignOnAuthExRequest, with the node message at 16 and the user message at
// 20. The 24 at offset 14 repeats the fixed length given to the packer, so a new fixed field means
// changing both.
int dicuSendSignOnAuthEx(Sess_o* gui, const unsigned char* nodeMsg, unsigned nodeLen, const unsigned char* userMsg,
                         unsigned userLen) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 24, 24);
  p.u16(12, 1);
  p.u16(14, 24);
  p.bin(16, nodeMsg, nodeLen);
  p.bin(20, userMsg, userLen);
  int rc = p.finish(diverb::SignOnAuthEx);
  return rc != 0 ? rc : diSend(gui, b);
}

int dicuSendAuthResult(Sess_o* server, Sess_o* gui, int result) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 38, 38);
  p.u16(12, 1);
  // The date is packed only for a SessionObject; the result at 21 is sent either way.
  if (SessionObject* s = so(server)) p.date(14, s->sessGetDate(SESS_ATTR_LAST_ACCESS));
  p.u8(21, static_cast<unsigned>(result));
  int rc = p.finish(diverb::AuthResult);
  return rc != 0 ? rc : diSend(gui, b);
}

// Both dates come from the caller, so the server session is not consulted. A date takes seven
// bytes, which places the second at 23 and the two results at 30 and 31.
int dicuSendAuthResultEx(Sess_o*, Sess_o* gui, int nodeResult, int userResult, const nfDate& nodeDate,
                         const nfDate& userDate) {
  unsigned char* b = gui->sessGetBufferP();
  diPacker p(b, 32, 32);
  p.u16(12, 1);
  p.u16(14, 32);
  p.date(16, nodeDate);
  p.date(23, userDate);
  p.u8(30, static_cast<unsigned>(nodeResult));
  p.u8(31, static_cast<unsigned>(userResult));
  int rc = p.finish(diverb::AuthResultEx);
  return rc != 0 ? rc : diSend(gui, b);
}
