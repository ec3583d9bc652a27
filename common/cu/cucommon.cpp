// Identify, sign-on, authentication, server-time and verifier-update verbs.
#include "common/cu/cucommon.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "common/com/comm.h"
#include "common/com/sessattr.h"
#include "common/cu/cupswdenc.h"
#include "common/com/sessfuncs.h"
#include "common/cu/anscmcvt.h"
#include "common/cu/cuclinfo.h"
#include "common/cu/cuevent.h"
#include "common/cu/cumisc.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/enc/crypto.h"
#include "common/ut/base/wipe.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/opt/vepscan.h"
#include "common/string/DStringUtils.h"
#include "common/com/pswd/psident.h"
#include "common/com/sessfeat.h"
#include "common/unx/psproc.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// Yields null when the session is null or of another class, so the functions below test the result
// before they touch any attribute.
SessionObject* so(Sess_o* s) { return dynamic_cast<SessionObject*>(s); }

// Works in place and changes only a to z, whatever the locale is: "node-1a" becomes "NODE-1A", and
// digits, punctuation and bytes from 0x80 up stay as they are.
void upper7(char* t) {
  for (; *t; t++)
    if (*t >= 'a' && *t <= 'z') *t = static_cast<char>(*t - 'a' + 'A');
}

// Returns the error as well as tracing it, so that a caller can leave with the result of this one
// call.
int outOfSequence(const char* who, unsigned code) {
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: Out of sequence verb received. Verb: %x\n", who, code);
  return RC_PROTOCOL;
}

// A received verb shorter than its fixed part.
bool tooShort(const char* who, const unsigned char* v, unsigned fixed) {
  // A verb exactly as long as its fixed part passes: its variable area is then empty.
  if (GetVerbLen(v) >= fixed) return false;
  trLogDiagMsg(trSrcFile, __LINE__, TR_VERBINFO, "%s: verb 0x%x of %u bytes, its fixed part is %u\n", who,
               GetVerbCode(v), GetVerbLen(v), fixed);
  return true;
}

// Checks that a received verb is the one a reply is expected in and holds its fixed part.
int expectVerb(const char* who, const unsigned char* v, unsigned code, unsigned fixed) {
  // The code is judged before the length, because the fixed length holds only for the expected
  // verb. Another verb is reported as out of sequence, even when it is also short.
  if (GetVerbCode(v) != code) return outOfSequence(who, GetVerbCode(v));
  if (tooShort(who, v, fixed)) return RC_PROTOCOL;
  return 0;
}

// Receives a reply verb and checks it as expectVerb does.
int recvExpected(Sess_o* s, const char* who, unsigned code, unsigned fixed, unsigned char** v) {
  int rc = s->sessRecvVerb(v);
  // After a failed receive *v is not looked at; the caller must not use it either.
  if (rc != 0) return rc;
  return expectVerb(who, *v, code, fixed);
}

// The variable area of a verb being built: fields go one after another.
struct VarArea {
  // Builder for outgoing verbs. Descriptors in the fixed part hold offsets counted from start, not
  // from the verb's first byte. With 5 bytes of platform and 4 of id inserted, used is 9 and the
  // next field gets offset 9. The callers compute the verb length as fixed part plus used, so
  // every field must go through putText or putBytes.
  unsigned char* verb;
  unsigned start;  // first byte of the variable area
  unsigned used = 0;
};

// Inserts a text field (a copy of text, converted by kind) at the descriptor.
void putText(VarArea& a, unsigned desc, unsigned char kind, const char* text, Sess_o* s) {
  // A null or empty text still gets a descriptor, with length 0 at the current offset, and used
  // does not move.
  if (text == nullptr || text[0] == '\0') {
    SetVchar(a.verb + desc, a.used, 0);
    return;
  }
  // The insertion works on a local copy, so the caller's text is not handed to it. Text longer
  // than CU_MAX_INSERT_MB bytes is cut here.
  char work[CU_MAX_INSERT_MB + 1];
  snprintf(work, sizeof work, "%s", text);
  unsigned long len = 0;
  cuInsertVerb(kind, NOENCODE, work, reinterpret_cast<char*>(a.verb + a.start + a.used), &len, s, 0,
               cuGetClientType(s), 0);
  // The length is the one the insertion reported, not strlen of the input, since a conversion may
  // change the number of bytes.
  SetVchar(a.verb + desc, a.used, static_cast<unsigned>(len));
  a.used += static_cast<unsigned>(len);
}

// Copies bytes without any code set conversion, as needed for ciphertext and the machine guid.
// With len 0 the pointer is not read. There is no check against the buffer's end, so the caller
// must pass a bounded length.
void putBytes(VarArea& a, unsigned desc, const unsigned char* bytes, unsigned len) {
  if (len) memcpy(a.verb + a.start + a.used, bytes, len);
  SetVchar(a.verb + desc, a.used, len);
  a.used += len;
}

// A date as the traces show it: date and time.
std::string shownDate(const nfDate* d) {
  char dateText[DATE_TEXT_SIZE] = {}, timeText[DATE_TEXT_SIZE] = {};
  dateFmtShown(d, dateText, timeText);
  return std::string(dateText) + " " + timeText;
}

// Sends a verb built in the session's buffer.
int send(Sess_o* s, unsigned char* b) { return s->sessSendVerb(b); }

// Receives one verb; GetClientInfo in its place is answered only on a session through
// a storage agent (the answer would otherwise hand the session's data to any peer).
int recvSkippingClientInfo(Sess_o* s, const char* who, unsigned char** v) {
  // At most one GetClientInfo is taken care of. The verb received after the answer goes to the
  // caller unexamined, and a second GetClientInfo would fail the caller's own check of the verb
  // code.
  int rc = s->sessRecvVerb(v);
  if (rc != 0) return rc;
  if (GetVerbCode(*v) != VB_GetClientInfo) return 0;
  if (s->sessGetUint8(SESS_ATTR_SESS_MODE) != SESS_MODE_STORAGE_AGENT) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: GetClientInfo refused on a session not through a storage agent\n",
             who);
    return RC_PROTOCOL;
  }
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: answering GetClientInfo\n", who);
  uint8_t cs = s->sessGetUint8(SESS_ATTR_SERVER_CODESET);
  // The server's code set may still be unset when this request comes before IdentifyResp. For the
  // answer alone, a value that is neither ASCII nor EBCDIC is replaced by ASCII.
  if (cs != CS_ASCII && cs != CS_EBCDIC) s->sessSetUint8(SESS_ATTR_SERVER_CODESET, CS_ASCII);
  rc = sendClientInfo(s);
  // Restored before the result is tested, so a failed answer does not leave the substitute code
  // set behind.
  s->sessSetUint8(SESS_ATTR_SERVER_CODESET, cs);
  if (rc != 0) return rc;
  return s->sessRecvVerb(v);
}

// Result code of SignOnResp and SignOnEResp.
int signOnResult(SessionObject* s, uint8_t code, bool resp) {
  // Codes map to 50 plus the server's code: 2 becomes 52. Code 19 counts as accepted on a session
  // that is not a clone and is noted in an attribute; on a clone it becomes 69.
  if (code == 0) return 0;
  if (code == 19 && !s->sessGetBool(SESS_ATTR_CLONED)) {
    s->sessSetBool(SESS_ATTR_RC19_ACCEPTED, true);
    return 0;
  }
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Server rejected session; result code %u\n", static_cast<unsigned>(code));
  // Only the SignOnResp path clears the affinity. cuSignOnEnhanced and cuSignOnEnhancedPrev send
  // this attribute, so the next sign-on after such a rejection carries 0.
  if (resp) s->sessSetUint16(SESS_ATTR_SERVER_AFFINITY, 0);
  return 50 + code;
}

const char* codeSetName(uint8_t cs) { return cs == CS_ASCII ? "ASCII" : cs == CS_EBCDIC ? "EBCDIC" : "????"; }

void traceMap(const char* what, const unsigned char* map) {
  // Two digits for each of 16 bytes plus the final zero. Each snprintf writes its own terminator,
  // which the next pair overwrites.
  char hex[16 * 2 + 1];
  for (int i = 0; i < 16; i++) snprintf(hex + 2 * i, 3, "%02x", map[i]);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "   %s: %s\n", what, hex);
}

// Client type groups.
bool isBackupArchive(cliType_t t) {
  // Decides in cuSignOnEnhanced whether the version-3 block carries the text "BA".
  return t == ctCLBackup || t == ctGUIBackup || t == ctDICAD || t == ctDIWebClien || t == ctDIJavaGUI;
}

// The value 3 is used twice: it goes out as the application type, and cuSignOnEnhanced tests byte
// 20 for it when it builds the role mask.
uint8_t applType(cliType_t t) { return t == ctCLAPI ? 3 : t == ctCLSpaceMGT ? 2 : 1; }

// All three must hold: the session asks for user id authentication, the server supports it, and
// the state is not USERID_STATE_NONE.
bool userIdRule(SessionObject* s) {
  return s->sessGetBool(SESS_ATTR_USERID_AUTH_REQ) && s->sessTestFuncMap(SESS_FUNC_USERID_AUTH) && s->sessGetUint8(SESS_ATTR_USERID_STATE) != USERID_STATE_NONE;
}

// The user id field of a sign-on verb at desc, under the user id rule; its kind word follows the field.
void putUserId(VarArea& a, unsigned desc, SessionObject* s) {
  if (userIdRule(s)) {
    // Holds 64 characters and a terminator; a longer user id is cut. The copy is needed because
    // upper7 changes its argument, and the session's own text must stay as it is.
    char uid[65];
    snprintf(uid, sizeof uid, "%s", textOr(s->sessGetString(SESS_ATTR_USERID)));
    upper7(uid);
    putText(a, desc, 11, uid, s);
    // Written only together with a user id. Otherwise the word keeps the 0 from the caller's
    // memset of the fixed part, so that memset must come first.
    SetTwo(a.verb + desc + 4, 14);
  } else {
    SetVchar(a.verb + desc, a.used, 0);
  }
}

// A session without options counts as not virtual.
bool virtualNode(Sess_o* s) {
  clientOptions* o = s->sessGetOptions();
  return o != nullptr && o->virtualNodeInUse;
}

// ---- The replication-server list ----------------------------------------------------

// Process-wide: the options file was rewritten by this process already.
std::mutex gReplLock;
// Read and written under gReplLock. It goes from false to true once, in cuApplyReplServerList, and
// never back; from then on new lists are discarded for the life of the process.
bool gReplUpdated = false;

// Used in two ways: handed to the session along with the pending list as its release function, and
// called directly when reading the list fails. The block must come from calloc, since it is
// released with free.
void freePending(void* p) {
  encWipe(p, sizeof(cuReplPending));
  free(p);
}

// A text a server may put into the options file: printable, no quotes or line breaks.
bool safeText(const char* t) {
  // Bytes from 0x80 up are accepted, and so is an empty text; readEntry refuses empty names and
  // addresses by their length before it gets here.
  for (; *t; t++) {
    unsigned char c = static_cast<unsigned char>(*t);
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\'') return false;
  }
  return true;
}

// A decimal port text; -1 when it is not one.
long portOf(const char* t) {
  // An empty text means no port given. readEntry then refuses the entry for the TCP port, which
  // must be at least 1, but accepts 0 for the SSL port.
  if (t[0] == '\0') return 0;
  long v = 0;
  for (const char* p = t; *p; p++) {
    if (*p < '0' || *p > '9') return -1;
    v = v * 10 + (*p - '0');
    // Tested after each digit, so v cannot overflow on a long run of digits: "65536" fails at its
    // fifth digit, and anything longer stops there or earlier unless it has leading zeros.
    if (v > 65535) return -1;
  }
  return v;
}

// Reads one entry (five descriptors from at on).  Throws 136 for a field outside the
// verb; false when the entry is incomplete or invalid (traced).
bool readEntry(Sess_o* s, const vbFields& fv, unsigned at, const unsigned char* dataP, cuReplEntry* out) {
  // An entry is 20 bytes: five descriptors of 4 bytes for name, address, TCP port, SSL port and
  // guid. Their data lies in the variable area at dataP, shared by all entries of the verb.
  const unsigned char* v = fv.all.p;
  const unsigned char *name = fv.vchar(at), *address = fv.vchar(at + 4), *tcpPort = fv.vchar(at + 8),
                      *sslPort = fv.vchar(at + 12), *guidField = fv.vchar(at + 16);
  memset(out, 0, sizeof *out);
  const cliType_t ct = cuGetClientType(s);
  char port[33] = "", ssl[33] = "";
  const unsigned char* guid = nullptr;
  // A field longer than the entry keeps is not an entry of ours: the field is checked
  // for lying inside the verb first, then its length decides.
  const unsigned char* f = nullptr;
  unsigned nameLen = cuGetVcharFunc(v, name, dataP, &f, "serverName", trSrcFile, __LINE__);
  unsigned addrLen = cuGetVcharFunc(v, address, dataP, &f, "tcpAddress", trSrcFile, __LINE__);
  unsigned portLen = cuGetVcharFunc(v, tcpPort, dataP, &f, "tcpPort", trSrcFile, __LINE__);
  unsigned sslLen = cuGetVcharFunc(v, sslPort, dataP, &f, "sslPort", trSrcFile, __LINE__);
  unsigned guidLen = cuGetVcharFunc(v, guidField, dataP, &guid, "guid", trSrcFile, __LINE__);
  // Both ports may be empty at this point; portOf decides what that means for each of them.
  if (nameLen == 0 || addrLen == 0 || guidLen == 0) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "incomplete connection information received from server\n");
    return false;
  }
  // The limits match the buffers: 64 characters for name and address, 32 for the port texts, and
  // exactly 16 raw bytes for the guid, because the loop at the end reads 16.
  if (nameLen > 64 || addrLen > 64 || portLen > 32 || sslLen > 32 || guidLen != 16) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__,
             "replication entry refused: field lengths %u %u %u %u %u\n", nameLen, addrLen, portLen, sslLen, guidLen);
    return false;
  }
  cuExtractVcharFunc(11, v, name, dataP, out->name, sizeof out->name, s, 0, ct, "serverName", trSrcFile, __LINE__);
  cuExtractVcharFunc(11, v, address, dataP, out->address, sizeof out->address, s, 0, ct, "tcpAddress", trSrcFile,
                     __LINE__);
  cuExtractVcharFunc(11, v, tcpPort, dataP, port, sizeof port, s, 0, ct, "tcpPort", trSrcFile, __LINE__);
  cuExtractVcharFunc(11, v, sslPort, dataP, ssl, sizeof ssl, s, 0, ct, "sslPort", trSrcFile, __LINE__);
  long tcp = portOf(port), sp = portOf(ssl);
  // The test value replaces the received port before the range check, so it has to pass the same
  // limits.
  if (TEST_REPLSERVERSSLPORT.on) sp = TEST_REPLSERVERSSLPORT.value;
  // Comparing strlen with the field length refuses a text that was cut, changed length in the
  // conversion or contains a zero byte. An 8-byte name with a zero as its third byte gives strlen
  // 2 and is refused.
  if (strlen(out->name) != nameLen || strlen(out->address) != addrLen || !safeText(out->name) ||
      !safeText(out->address) || tcp < 1 || sp < 0 || sp > 65535) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "replication entry refused: invalid name, address or port\n");
    return false;
  }
  out->tcpPort = static_cast<int32_t>(tcp);
  out->sslPort = static_cast<int32_t>(sp);
  // Each byte takes three characters, two digits and a dot, and the last has no dot: 0x0a, 0x1b
  // start as "0a.1b." and the whole text is 47 characters long.
  for (int i = 0; i < 16; i++) snprintf(out->guid + 3 * i, 4, i < 15 ? "%02x." : "%02x", guid[i]);
  return true;
}

}  // namespace

// ---- Placeholder password ------------------------------------------------------------

const char* cuPlaceholderPassword() {
  // A fresh random text per process: a constant would be a password every such
  // process shares.
  static char text[33];
  // Threads that arrive together wait until the first has filled the text. Every call returns the
  // same static pointer, so callers must not free or change it.
  static std::once_flag once;
  std::call_once(once, [] {
    unsigned char r[16] = {};
    if (!encKernelRandom(r, sizeof r))
      for (unsigned i = 0; i < sizeof r; i++) r[i] = static_cast<unsigned char>(rand());
    // Sixteen bytes give 32 hexadecimal digits, which with the terminator fill the 33 bytes
    // exactly.
    for (int i = 0; i < 16; i++) snprintf(text + 2 * i, 3, "%02X", r[i]);
    encWipe(r, sizeof r);
  });
  return text;
}

// Serves the trace of cuSignOn. Numbers without a case, such as 1 and 9, show as "Unknown" and are
// not an error.
const char* cuSessTypeName(int t) {
  switch (t) {
    case 2: return "VORN Open Registration";
    case 3: return "VORN Node Update Verifier";
    case 4: return "VORN Backup Client General";
    case 5: return "VORN Scheduled General";
    case 6: return "VORN Admin Console";
    case 7: return "VORN Admin General";
    case 8: return "VORN Admin Update Verifier";
    case 10: return "VORN Admin Mount";
    default: return "Unknown";
  }
}

// ---- Identify ----------------------------------------------------------------------

int cuPingServer(Sess_o* sess) {
  unsigned char* b = sess->sessGetBufferP();
  // Reports RC_SESSION_GONE, while the other senders in this area return RC_PROTOCOL when they get
  // no buffer.
  if (b == nullptr) return RC_SESSION_GONE;
  SetVerbHdr(b, VB_Ping, 4);
  int rc = send(sess, b);
  // The verb has to leave before the receive below: if it stayed buffered, this side would wait
  // for an answer to a question never sent.
  if (rc == 0) rc = sess->sessFlushVerb();
  if (rc != 0) return rc;
  unsigned char* v = nullptr;
  rc = sess->sessRecvVerb(&v);
  if (rc != 0) return rc;
  if (GetVerbCode(v) != VB_Ping) return outOfSequence("cuPing", GetVerbCode(v));
  return 0;
}

int cuPing(Sess_o* sess) {
  sessLayerFuncs_t f = sessGetLayerFuncs();
  // A ping in the session layer's table takes the place of the real exchange; without one the verb
  // goes to the server.
  return f.ping ? f.ping(sess) : cuPingServer(sess);
}

int cuIdentify(Sess_o* sess) {
  unsigned char* b = sess->sessGetBufferP();
  if (b == nullptr) return RC_PROTOCOL;
  // The verb consists of its 4-byte header only. The answer is read separately by cuIdentifyResp.
  SetVerbHdr(b, VB_Identify, 4);
  return send(sess, b);
}

// Accepts either IdentifyResp alone or SAIdentifyResp followed by IdentifyResp. The storage
// agent's values are stored as soon as its verb is read, so they remain in the session even when
// the server's verb then fails. On success the server's function map and the password cipher are
// set, and the sign-on functions depend on both.
int cuIdentifyResp(Sess_o* sess) {
  SessionObject* s = so(sess);
  if (s == nullptr) return RC_INVALID_PARM;
  unsigned char* v = nullptr;
  int rc = recvSkippingClientInfo(s, "cuIdentifyResp", &v);
  if (rc != 0) return rc;
  const cliType_t ct = cuGetClientType(s);
  try {
    if (GetVerbCode(v) == VB_SAIdentifyResp) {
      if (tooShort("cuIdentifyResp", v, CU_SAIDENTIFYRESP_LEN)) return RC_PROTOCOL;
      const vbFields fv(v);
      const unsigned char* d = v + CU_SAIDENTIFYRESP_LEN;
      uint8_t keep = s->sessGetUint8(SESS_ATTR_SERVER_CODESET);
      uint8_t cs = fv.u8(5);
      // The agent's texts are in the agent's code set, so the session attribute is switched while
      // they are extracted. An unknown value is read as ASCII here, but the value as received is
      // what SESS_ATTR_SA_CODESET gets.
      s->sessSetUint8(SESS_ATTR_SERVER_CODESET, cs == CS_ASCII || cs == CS_EBCDIC ? cs : static_cast<uint8_t>(CS_ASCII));
      char name[65] = "", type[33] = "", ssl[100] = "", sassl[100] = "";
      try {
        cuExtractVcharFunc(11, v, fv.vchar(13), d, name, sizeof name, s, 0, ct, "saName", trSrcFile, __LINE__);
        cuExtractVcharFunc(11, v, fv.vchar(17), d, type, sizeof type, s, 0, ct, "saType", trSrcFile, __LINE__);
        // The two SSL texts are kept to their first 99 bytes.
        const unsigned char* f = nullptr;
        unsigned n = cuGetVcharFunc(v, fv.vchar(45), d, &f, "sslInfo", trSrcFile, __LINE__);
        // The buffer starts zeroed and at most 99 of its 100 bytes are filled, so the text stays
        // terminated. These two texts are copied without conversion.
        if (n) memcpy(ssl, f, n < 99 ? n : 99);
        n = cuGetVcharFunc(v, fv.vchar(49), d, &f, "SASSLInfo", trSrcFile, __LINE__);
        if (n) memcpy(sassl, f, n < 99 ? n : 99);
      } catch (...) {
        // The throw goes on to the outer handler, which returns the code; the server's code set
        // has to be back in place before that.
        s->sessSetUint8(SESS_ATTR_SERVER_CODESET, keep);
        throw;
      }
      s->sessSetUint8(SESS_ATTR_SERVER_CODESET, keep);
      nfDate date;
      memcpy(&date, fv.date(6), sizeof date);
      s->sessSetUint8(SESS_ATTR_SA_VERSION, fv.u8(4));
      s->sessSetUint8(SESS_ATTR_SA_CODESET, cs);
      s->sessSetDate(SESS_ATTR_SA_DATE, date);
      s->sessSetString(SESS_ATTR_SA_NAME, name);
      s->sessSetString(SESS_ATTR_SA_TYPE, type);
      s->sessSetString(SESS_ATTR_SECURE_DESC, ssl);
      s->sessSetString(SESS_ATTR_SA_SECURE_DESC, sassl);
      s->sessCopySAFuncMap(fv.at(29, 16));
      s->sessSetSALevel(fv.u16(21), fv.u16(23), fv.u16(25), fv.u16(27));
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
               "Storage agent: name %s, type %s, date %s, level %u.%u.%u.%u, session encryption %s, code set %s\n",
               name, type, shownDate(&date).c_str(), fv.u16(21), fv.u16(23), fv.u16(25), fv.u16(27),
               s->sessTestSAFuncMap(SESS_FUNC_AES) ? "AES-128" : "DES-56", codeSetName(cs));
      traceMap("storage agent function map", fv.at(29, 16));
      // From here v points to the server's verb. The cursor and data pointer of the agent's verb
      // end with this block and must not be used after the receive.
      rc = s->sessRecvVerb(&v);
      if (rc != 0) return rc;
    }
    if ((rc = expectVerb("cuIdentifyResp", v, VB_IdentifyResp, CU_IDENTIFYRESP_LEN)) != 0) return rc;
    const vbFields fv(v);
    const unsigned char* d = v + CU_IDENTIFYRESP_LEN;
    uint8_t keep = s->sessGetUint8(SESS_ATTR_SERVER_CODESET);
    // Unlike the agent's code set above, this one stays in the session on success, because later
    // verbs are converted by it.
    s->sessSetUint8(SESS_ATTR_SERVER_CODESET, fv.u8(5));
    char name[65] = "", type[33] = "";
    try {
      cuExtractVcharFunc(11, v, fv.vchar(13), d, name, sizeof name, s, 0, ct, "serverName", trSrcFile, __LINE__);
      cuExtractVcharFunc(11, v, fv.vchar(17), d, type, sizeof type, s, 0, ct, "serverType", trSrcFile, __LINE__);
    } catch (...) {
      // Nothing of a refused reply stays in the session.
      s->sessSetUint8(SESS_ATTR_SERVER_CODESET, keep);
      throw;
    }
    nfDate date;
    memcpy(&date, fv.date(6), sizeof date);
    if (TEST_BUMP_DAYS.on && TEST_BUMP_DAYS.value != 0) {
      struct tm tm = dateNFDate2Tm(&date);
      // mktime normalizes a day outside the month: January 31 plus 1 becomes February 1. Setting
      // tm_isdst to -1 lets the library work out daylight saving time for the new day. If either
      // conversion fails, the date stays as received.
      tm.tm_mday += TEST_BUMP_DAYS.value;
      tm.tm_isdst = -1;
      time_t t = mktime(&tm);
      struct tm out {};
      if (t != static_cast<time_t>(-1) && localtime_r(&t, &out) != nullptr) dateConvert(&out, &date);
    }
    // Storing starts only after every extraction that can throw. The function map has to be stored
    // before the cipher is chosen below, since sessTestFuncMap is what that choice asks.
    s->sessSetUint8(SESS_ATTR_SERVER_VERSION, fv.u8(4));
    s->sessSetDate(SESS_ATTR_SERVER_DATE, date);
    s->sessSetString(SESS_ATTR_SERVER_NAME, name);
    s->sessSetString(SESS_ATTR_SERVER_TYPE, type);
    s->sessSetServerLevel(fv.u16(21), fv.u16(23), fv.u16(25), fv.u16(27));
    s->sessCopyFuncMap(fv.at(29, 16));
    // The session cipher.
    if ((!s->sessTestFuncMap(SESS_FUNC_AES) || !s->sessTestFuncMap(SESS_FUNC_SIGNON_V3)) && s->sessGetUint8(SESS_ATTR_SESS_MODE) == SESS_MODE_STORAGE_AGENT) {
      // Setting this attribute also decides the next test: a storage agent session whose server
      // lacks one of the two functions always ends up with cipher 1.
      s->sessSetBool(SESS_ATTR_NO_AES, true);
      s->sessResetClientFuncMap(SESS_CLIENT_FUNC_AES);
    }
    // AES needs all four: both server functions, bit 2 of the local encryption support and no
    // earlier ban. A server with AES but without the version-3 sign-on therefore gets cipher 1.
    // The client function bit and the cipher number are changed together so that they never
    // disagree.
    if (s->sessTestFuncMap(SESS_FUNC_AES) && s->sessTestFuncMap(SESS_FUNC_SIGNON_V3) && (getEncryptionSupportMap() & 2) != 0 &&
        !s->sessGetBool(SESS_ATTR_NO_AES)) {
      s->sessSetClientFuncMap(SESS_CLIENT_FUNC_AES);
      s->sessSetUint8(SESS_ATTR_PSWD_CIPHER, 2);
    } else {
      s->sessResetClientFuncMap(SESS_CLIENT_FUNC_AES);
      s->sessSetUint8(SESS_ATTR_PSWD_CIPHER, 1);
    }
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "Server: name %s, type %s, date %s, level %u.%u.%u.%u, code set %s\n",
             name, type, shownDate(&date).c_str(), fv.u16(21), fv.u16(23), fv.u16(25), fv.u16(27), codeSetName(fv.u8(5)));
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "   session encryption: %s\n",
             s->sessGetUint8(SESS_ATTR_PSWD_CIPHER) == 2 ? "AES-128" : "DES-56");
    traceMap("server function map", fv.at(29, 16));
    return 0;
  } catch (int code) {
    // The field readers report a bad field by throwing an int; it becomes the return code here and
    // does not leave the function.
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: caught %d\n", "cuIdentifyResp", code);
    return code;
  }
}

// ---- Sign-on -----------------------------------------------------------------------

int cuSignOn(Sess_o* sess) {
  SessionObject* s = so(sess);
  if (s == nullptr) return RC_INVALID_PARM;
  unsigned char* b = s->sessGetBufferP();
  if (b == nullptr) return RC_PROTOCOL;
  // Only the fixed part is cleared; fields that are not set below go out as 0. The variable area
  // is filled from its start and needs no clearing.
  memset(b, 0, CU_SIGNON_LEN);
  const cliType_t ct = cuGetClientType(s);
  clientOptions* o = s->sessGetOptions();
  const bool generate = o != nullptr && o->passwordAccess == 1;
  const char* platform = textOr(s->sessGetString(SESS_ATTR_PLATFORM));
  const bool nas = strcmp(platform, "KVTNAS") == 0;
  const char* owner0 = textOr(s->sessGetString(SESS_ATTR_OWNER));
  // An API client that named an owner and does not use generated passwords keeps that owner. In
  // the other cases the attribute is overwritten, except on platform "KVTNAS", where it is left
  // alone.
  if ((generate || ct != ctCLAPI || owner0[0] == '\0') && !nas) {
    char owner[65] = "";
    // The owner is sent empty when psGetpswdA gives a nonzero value or a virtual node is in use;
    // otherwise psGetOwner fills it in.
    if (!psGetpswdA() && !virtualNode(s)) psGetOwner(owner);
    s->sessSetString(SESS_ATTR_OWNER, owner);
  }
  const uint8_t idType = s->sessGetUint8(SESS_ATTR_ID_TYPE);
  b[4] = idType == 1 ? 103 : 102;
  b[9] = s->sessGetUint8(SESS_ATTR_SESS_TYPE);
  b[10] = idType;
  VarArea a{b, CU_SIGNON_LEN};
  putText(a, 5, 11, platform, s);
  char id[65];
  snprintf(id, sizeof id, "%s", textOr(s->sessGetString(SESS_ATTR_NODENAME)));
  upper7(id);
  putText(a, 11, 11, id, s);
  // Read again, because the block above may have replaced the attribute since owner0 was fetched.
  const char* owner = textOr(s->sessGetString(SESS_ATTR_OWNER));
  putText(a, 15, 8, owner, s);
  b[19] = s->sessGetUint8(SESS_ATTR_MATCH_METHOD);
  putText(a, 20, 11, textOr(s->sessGetString(SESS_ATTR_LANGUAGE)), s);
  char any = s->sessGetChar(SESS_ATTR_ANY_MATCH_CHAR), one = s->sessGetChar(SESS_ATTR_EXACT_MATCH_CHAR);
  if (idType == 1) {
    // For id type 1 the two wildcard characters are converted as one-character texts, straight
    // into their fixed bytes. For other id types they go out unconverted.
    char w[2] = {any, 0};
    unsigned long n = 0;
    cuInsertVerb(11, NOENCODE, w, reinterpret_cast<char*>(b + 24), &n, s, 0, ct, 0);
    w[0] = one;
    cuInsertVerb(11, NOENCODE, w, reinterpret_cast<char*>(b + 25), &n, s, 0, ct, 0);
  } else {
    b[24] = static_cast<unsigned char>(any);
    b[25] = static_cast<unsigned char>(one);
  }
  memcpy(b + 26, s->sessGetCharP(SESS_ATTR_CLIENT_FUNCMAP), 16);
  // The bits are cleared in the verb's copy only, so the session's map stays complete. A first
  // byte of 0x07 goes out as 0x05 without the enhanced-bit function, and as 0x04 when large
  // buffers are off too.
  if (!s->sessTestFuncMap(SESS_FUNC_CLIENT_ENH_BIT)) b[26] &= static_cast<unsigned char>(~0x02);
  if (!s->sessGetBool(SESS_ATTR_LARGE_BUFFERS)) b[26] &= static_cast<unsigned char>(~0x01);
  // The header comes last because the total length is known only after the last field is in.
  SetVerbHdr(b, VB_SignOn, CU_SIGNON_LEN + a.used);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "SignOn: %s, id %s, platform %s, id type %s, owner %s\n",
           cuSessTypeName(b[9]), id, platform, idType == 1 ? "Admin" : "Node", owner);
  if (idType == 1)
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "   language %s, match method %s, wildcards %c %c\n",
             textOr(s->sessGetString(SESS_ATTR_LANGUAGE)), b[19] == 1 ? "Default" : "???", any ? any : ' ', one ? one : ' ');
  traceMap("client function map", b + 26);
  return send(s, b);
}

int cuSignOnEnhancedPrev(Sess_o* sess) {
  SessionObject* s = so(sess);
  if (s == nullptr) return RC_INVALID_PARM;
  unsigned char* b = s->sessGetBufferP();
  if (b == nullptr) return RC_PROTOCOL;
  memset(b, 0, CU_SIGNONENH_LEN);
  SetTwo(b + 4, 7);
  SetTwo(b + 6, 1);
  SetTwo(b + 8, 1);
  SetTwo(b + 10, 0);
  VarArea a{b, CU_SIGNONENH_LEN};
  osSystemInfo_t* si = dsGetSystemInfo();
  // Without system information the field goes out empty; the sign-on does not fail for it.
  putText(a, 12, 11, si ? si->osLevel : "", s);
  b[16] = applType(cuGetClientType(s));
  putUserId(a, 17, s);
  SetTwo(b + 23, s->sessGetUint16(SESS_ATTR_SERVER_AFFINITY));
  SetVerbHdr(b, VB_SignOnEnhanced, CU_SIGNONENH_LEN + a.used);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "SignOnEnhanced: client level 7.1.1.0, os level %s\n",
           si ? si->osLevel : "");
  return send(s, b);
}

int cuSignOnEnhanced(Sess_o* sess) {
  SessionObject* s = so(sess);
  if (s == nullptr) return RC_INVALID_PARM;
  // A server without the second form gets the shorter verb. All that follows may assume
  // SESS_FUNC_SIGNON_ENH2.
  if (!s->sessTestFuncMap(SESS_FUNC_SIGNON_ENH2)) return cuSignOnEnhancedPrev(s);
  const cliType_t ct = cuGetClientType(s);
  const char* platform = textOr(s->sessGetString(SESS_ATTR_PLATFORM));
  const bool nas = strcmp(platform, "KVTNAS") == 0;
  // The enciphered owner and platform marker first: they may need the password,
  // and no verb buffer is held while it is fetched.
  unsigned char ownerMsg[128], platformMsg[128];
  // Each length goes in as the capacity of its buffer and comes back as the length used, which
  // putBytes sends later.
  unsigned ownerLen = sizeof ownerMsg, platformLen = sizeof platformMsg;
  // Platform "KVTNAS" never gets the version-3 block, whatever the server supports, so nothing is
  // enciphered for it.
  const bool v3 = s->sessTestFuncMap(SESS_FUNC_SIGNON_V3) && !nas;
  if (v3) {
    if (ct == ctCLAPI && !s->sessGetBool(SESS_ATTR_PLACEHOLDER_PSWD)) {
      // False only around the fetch, so that a missing password can be answered with the
      // placeholder below. It is set back to true whatever the fetch returned.
      s->sessSetBool(SESS_ATTR_CLOSE_ON_NO_PSWD, false);
      // Without a callback the fetch counts as successful. Only RC_KEY_NO_PSWD is acted on; other
      // codes are passed over here.
      int prc = s->getPassword ? s->getPassword(s) : 0;
      if (prc == RC_KEY_NO_PSWD) {
        TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "there is no password file; use temporary password\n");
        s->sessSetPassword(cuPlaceholderPassword());
        s->sessSetBool(SESS_ATTR_PLACEHOLDER_PSWD, true);
      }
      s->sessSetBool(SESS_ATTR_CLOSE_ON_NO_PSWD, true);
    }
    sessPswdEncryptFn enc = s->pswdEncrypt ? s->pswdEncrypt : scPswdEncrypt;
    // The final argument selects what is enciphered: 6 for the owner message and 7 for the
    // platform marker. No input text is passed in either call.
    int rc = enc(s, nullptr, 0, ownerMsg, &ownerLen, 6);
    if (rc != 0) return rc;
    rc = enc(s, nullptr, 0, platformMsg, &platformLen, 7);
    if (rc != 0) return rc;
  }
  unsigned char* b = s->sessGetBufferP();
  if (b == nullptr) return RC_PROTOCOL;
  memset(b, 0, CU_SIGNONENH2_LEN);
  uint16_t version = 1;
  SetTwo(b + 6, CU_SIGNONENH2_LEN);
  SetTwo(b + 8, 7);
  SetTwo(b + 10, 1);
  SetTwo(b + 12, 1);
  SetTwo(b + 14, 0);
  VarArea a{b, CU_SIGNONENH2_LEN};
  osSystemInfo_t* si = dsGetSystemInfo();
  putText(a, 16, 11, si ? si->osLevel : "", s);
  b[20] = applType(ct);
  putUserId(a, 21, s);
  SetTwo(b + 27, s->sessGetUint16(SESS_ATTR_SERVER_AFFINITY));
  // Host identity.
  if (!virtualNode(s) && !nas) {
    char host[65] = "";
    psGetComputerName(host);
    putText(a, 29, 13, host, s);
    uint16_t method = s->sessGetUint16(SESS_ATTR_COMM_METHOD);
    char addr[101] = "";
    // The address is asked for only with communication methods 1 and 6 and an existing
    // communication object. A failed query leads to the empty field as well.
    if ((method == 1 || method == 6) && s->sessGetCommObj() != nullptr &&
        commGetValue(s->sessGetCommObj(), TCP_IPADDRESS_STRING_FROM_SOCKET, addr))
      putText(a, 33, 13, addr, s);
    else
      SetVchar(b + 33, a.used, 0);
    static const unsigned char zero[16] = {};
    // A machine guid of sixteen zero bytes counts as absent and is sent as an empty field.
    if (si && memcmp(si->machineGuid, zero, 16) != 0) putBytes(a, 37, si->machineGuid, 16);
    else SetVchar(b + 37, a.used, 0);
  }
  // Version-2 block.
  if (s->sessTestFuncMap(SESS_FUNC_DEDUP)) {
    // The version names the highest block written, and the blocks do not depend on each other. A
    // server with the version-4 function but without deduplication gets version 4 with bytes 41 to
    // 52 left at 0.
    version = 2;
    if (si && si->processor[0]) putText(a, 41, 11, si->processor, s);
    putText(a, 45, 11, si ? si->osName : "", s);
    if (s->sessGetBool(SESS_ATTR_SEND_PARENT_AFFINITY)) SetFour(b + 49, s->sessGetUint32(SESS_ATTR_PARENT_AFFINITY));
  }
  // Version-3 block.
  if (v3) {
    version = 3;
    putBytes(a, 53, ownerMsg, ownerLen);
    char vendor[64] = {}, brand[64] = {}, model[64] = {}, type[64] = {}, mac[64] = {}, hyper[64] = {};
    uint16_t count = 0;
    // The sign-on reads the facts the last scan left; it never starts the scanner.
    int vrc = executeAndParseVEP(vendor, brand, model, type, mac, hyper, &count, s->sessGetUint16(SESS_ATTR_INVENTORY_DAYS), 1, 0,
                                 nullptr, nullptr);
    if (vrc == 0) {
      // The fields are inserted in the order type, then model, although the call returns model
      // first; each descriptor decides what its text means.
      putText(a, 57, 11, vendor, s);
      putText(a, 61, 11, brand, s);
      putText(a, 65, 11, type, s);
      putText(a, 69, 11, model, s);
      SetTwo(b + 73, count);
      putText(a, 75, 11, mac, s);
      b[81] = 1;
      putText(a, 82, 11, hyper, s);
    } else {
      // Without scan results this byte carries the low byte of the scan's code, and the
      // descriptors from 57 to 78 and at 82 stay empty.
      b[81] = static_cast<unsigned char>(vrc);
    }
    const char* os = si ? si->osName : "";
    static const char* const kClientRole[] = {"WIN:Windows 7", "WIN:Windows Vista", "WIN:Windows XP",
                                              "WIN:Windows 8", "WIN:Windows 8.1", "MAC:Macintosh"};
    // The mask starts at 2, becomes 4 when the system name equals a listed text exactly, and gains
    // 1 for application type 3. An API client on "WIN:Windows 7" sends 4 | 1 = 5; a backup client
    // on a system not listed sends 2.
    uint16_t mask = 2;
    for (const char* r : kClientRole)
      if (strcmp(os, r) == 0) mask = 4;
    if (b[20] == 3) mask |= 1;
    SetTwo(b + 79, mask);
    putBytes(a, 86, platformMsg, platformLen);
    if (isBackupArchive(ct)) putText(a, 90, 11, "BA", s);
  }
  // Version-4 block.
  if (s->sessTestFuncMap(SESS_FUNC_SIGNON_V4)) {
    version = 4;
    clientOptions* o = s->sessGetOptions();
    // 1 means no failover, 3 a forced one and 2 any other failover, including a session without
    // options.
    b[94] = !s->sessGetBool(SESS_ATTR_FAILOVER) ? 1 : (o != nullptr && o->forceFailover ? 3 : 2);
    unsigned short lv[4] = {};
    s->sessGetApplicationLevel(&lv[0], &lv[1], &lv[2], &lv[3]);
    // The four levels go to offsets 95, 97, 99 and 101.
    for (int i = 0; i < 4; i++) SetTwo(b + 95 + 2 * i, lv[i]);
  }
  SetTwo(b + 4, version);
  // The verb already holds its own copies, so the local ones are no longer needed.
  encWipe(ownerMsg, sizeof ownerMsg);
  encWipe(platformMsg, sizeof platformMsg);
  SetVerbHdr(b, VB_SignOnEnhanced2, CU_SIGNONENH2_LEN + a.used);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "SignOnEnhanced2: version %u, client level 7.1.1.0, os level %s\n",
           version, si ? si->osLevel : "");
  return send(s, b);
}

int cuSignOnResp(Sess_o* sess) {
  SessionObject* s = so(sess);
  if (s == nullptr) return RC_INVALID_PARM;
  unsigned char* v = nullptr;
  int rc = recvExpected(s, "cuSignOnResp", VB_SignOnResp, CU_SIGNONRESP_LEN, &v);
  if (rc != 0) return rc;
  char platform[17] = "";
  uint8_t result = 0, b[7] = {};  // bytes 9 to 15: compression ... authentication
  uint16_t groupLimit = 0;
  try {
    const vbFields fv(v);
    cuExtractVcharFunc(11, v, fv.vchar(4), v + CU_SIGNONRESP_LEN, platform, sizeof platform, s, 0, cuGetClientType(s),
                       "platform", trSrcFile, __LINE__);
    result = fv.u8(8);
    for (unsigned i = 0; i < sizeof b; i++) b[i] = fv.u8(9 + i);
    groupLimit = fv.u16(16);
  } catch (int code) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: caught %d\n", "cuSignOnResp", code);
    return code;
  }
  // Reached only when every field could be read, but before the result is judged: a rejecting
  // server's platform and limits are stored too.
  s->sessSetString(SESS_ATTR_SERVER_PLATFORM, platform);
  s->sessFillSCBsignon(b[0], b[1], b[2], b[3], b[4], b[5], b[6], groupLimit);
  TRACE_VA(TR_VERBDETAIL, trSrcFile, __LINE__,
           "SignOnResp: platform %s, result %u, authentication %u, txn group limit %u\n", platform, result, b[6],
           groupLimit);
  return signOnResult(s, result, true);
}

// Works in three stages: it reads every field into locals, has the replication list kept aside,
// and only then changes the session. A malformed verb thus fails before the attributes below are
// touched. The server's result code is judged at the very end.
int cuSignOnEResp(Sess_o* sess) {
  SessionObject* s = so(sess);
  if (s == nullptr) return RC_INVALID_PARM;
  unsigned char* v = nullptr;
  int rc = s->sessRecvVerb(&v);
  if (rc != 0) return rc;
  if (GetVerbCode(v) != VB_SignOnEResp) return outOfSequence("cuSignOnEResp", GetVerbCode(v));
  const unsigned len = GetVerbLen(v);
  if (tooShort("cuSignOnEResp", v, 29)) return RC_PROTOCOL;
  const vbFields fv(v);
  const uint8_t version = fv.u8(22);
  // The minimum length grows with the version: 29 bytes, 31 from version 2 and 193 from version 3.
  // The reads below rely on it.
  if ((version >= 2 && tooShort("cuSignOnEResp", v, 31)) || (version >= 3 && tooShort("cuSignOnEResp", v, 193)))
    return RC_PROTOCOL;
  // The fixed fields, through the cursor, before anything is stored.
  struct {
    uint8_t result, subfile, protocol;
    uint16_t dataOff, userAuths, affinity, maxNumMP, vep;
    uint32_t commTimeout, parentAffinity;
  } f{};
  try {
    f.result = fv.u8(4);
    f.commTimeout = fv.u32(9);
    f.userAuths = fv.u16(13);
    f.affinity = fv.u16(15);
    f.subfile = fv.u8(17);
    f.protocol = fv.u8(19);
    f.maxNumMP = fv.u16(20);
    // Version 0 has its variable area directly after the 29 fixed bytes; later versions carry the
    // offset in the verb.
    f.dataOff = version == 0 ? 29 : fv.u16(23);
    f.parentAffinity = fv.u32(25);
    // Versions 0 and 1 have no such word, so the value 9999 stands for it and is stored like a
    // received one.
    f.vep = version < 2 ? 9999 : fv.u16(29);
  } catch (int code) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: caught %d\n", "cuSignOnEResp", code);
    return code;
  }
  unsigned dataOff = f.dataOff;
  // An offset equal to the length is allowed and means an empty variable area. In a verb of 200
  // bytes, 200 passes and 201 is refused.
  if (dataOff < 4 || dataOff > len) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_VERBINFO, "cuSignOnEResp: data offset %u outside the verb of %u bytes\n",
                 dataOff, len);
    return RC_PROTOCOL;
  }
  const unsigned char* d = v + dataOff;
  // Read everything that can fail before anything is stored.
  unsigned char events[CU_EVENT_VECTOR_MAX];
  unsigned short evLen = 0;
  try {
    // A vector longer than the stored one is cut to its size.
    const unsigned char* field = fv.vchar(5);
    // The descriptor is shortened in a copy, because the received verb is read-only here and its
    // original length is still needed for the check below.
    unsigned char vc[4];
    memcpy(vc, field, 4);
    if (GetTwo(vc + 2) > sizeof events) SetTwo(vc + 2, sizeof events);
    // The check uses the original descriptor, so a vector that runs past the verb is refused even
    // if its shortened part would lie inside.
    if (!cuIsValidVcharFunc(v, field, d, trSrcFile, __LINE__)) throw static_cast<int>(RC_PROTOCOL);
    evLen = cuVchar2MemFunc(v, vc, d, events, sizeof events, "eventVector", trSrcFile, __LINE__);
  } catch (int code) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: caught %d\n", "cuSignOnEResp", code);
    return code;
  }
  TRACE_VA(TR_VERBDETAIL, trSrcFile, __LINE__, "SignOnEResp: result %u, version %u, protocol %u, events %u bytes\n",
           f.result, version, f.protocol, evLen);
  // The replication list is read (and kept aside) before anything is stored, so that a
  // refused list leaves the session as it was.
  if (version >= 3) {
    rc = cuSignOnERespV3(s, v);
    if (rc != 0) return rc;
  }
  const cliType_t ct = cuGetClientType(s);
  // The parent affinity is taken only from a verb newer than version 0, for a transaction consumer
  // or an API client, and not on a node update session.
  if (version != 0 && (s->sessGetBool(SESS_ATTR_TXN_CONSUMER) || ct == ctCLAPI) && s->sessGetUint8(SESS_ATTR_SESS_TYPE) != SESS_TYPE_NODE_UPDATE)
    s->sessSetUint32(SESS_ATTR_PARENT_AFFINITY, f.parentAffinity);
  if (s->sessTestFuncMap(SESS_FUNC_MULTI_SESSION)) s->sessSetUint8(SESS_ATTR_CRC_MODE, f.protocol);
  if (s->sessTestFuncMap(SESS_FUNC_USERID_AUTH)) {
    // The value 2 is used when no user id is in play, just as for a server without the function.
    // The server's word counts only when the session has a user id state.
    s->sessSetUint16(SESS_ATTR_USERID_AUTHS, s->sessGetUint8(SESS_ATTR_USERID_STATE) == USERID_STATE_NONE ? 2 : f.userAuths);
    // An affinity the session already has is kept; the server's value fills only an empty one.
    if (s->sessGetUint16(SESS_ATTR_SERVER_AFFINITY) == 0) s->sessSetUint16(SESS_ATTR_SERVER_AFFINITY, f.affinity);
  } else {
    s->sessSetUint16(SESS_ATTR_USERID_AUTHS, 2);
  }
  s->sessSetUint8(SESS_ATTR_AUTOFS_RENAME, 2);
  // A server without the multi-session function gives no usable limit, so 999 is stored in its
  // place.
  s->sessSetUint16(SESS_ATTR_MAX_NUM_MP, s->sessTestFuncMap(SESS_FUNC_MULTI_SESSION) ? f.maxNumMP : 999);
  uint16_t vep = f.vep;
  if (TEST_VEPSCAN_EXPIRATION.on) vep = static_cast<uint16_t>(TEST_VEPSCAN_EXPIRATION.value);
  s->sessSetUint16(SESS_ATTR_INVENTORY_DAYS, vep);
  // Passes the interval on without asking for any facts: all output pointers are null, and the two
  // flags are the reverse of those in cuSignOnEnhanced.
  executeAndParseVEP(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, vep, 0, 1, nullptr, nullptr);
  // An empty vector leaves the session's earlier one in place.
  if (evLen != 0) s->sessSetEventVector(events, evLen);
  s->sessFillSCBsignonE(f.commTimeout, f.subfile);
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "commTimeout: %d, deltacomp: %s\n", static_cast<int>(f.commTimeout),
           f.subfile == 1 ? "subfileBackup_No" : f.subfile == 2 ? "subfileBackup_CD" : "Unknown");
  // Attributes stored above stay even if the result is a rejection. With the last argument false,
  // the server affinity is kept as well.
  return signOnResult(s, f.result, false);
}

int cuSignOnERespV3(Sess_o* sess, const unsigned char* v) {
  SessionObject* s = so(sess);
  if (s == nullptr) return RC_INVALID_PARM;
  // A session that is itself in failover ignores the list and goes on with success.
  if (s->sessGetBool(SESS_ATTR_FAILOVER)) return 0;
  if (GetVerbLen(v) < CU_SIGNONERESP_LEN) return RC_PROTOCOL;
  // Every fixed field through the cursor first; the length check above holds them all.
  const vbFields fv(v);
  uint8_t result = 0, version = 0, announced = 0, addrField = 0;
  uint16_t dataOffset = 0;
  try {
    result = fv.u8(4);
    version = fv.u8(22);
    dataOffset = fv.u16(23);
    announced = fv.u8(31);
    addrField = fv.u8(192);
  } catch (int code) {
    return code;
  }
  uint8_t addrRc = TEST_REPLSERVERADDRRCERROR.on ? 2 : addrField;
  // Code 2 skips the list but not the sign-on: message 2119 is logged, and the return value 0 lets
  // the caller continue.
  if (addrRc == 2) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "invalid serverAddRC\n");
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 2119, static_cast<int>(addrRc));
    return 0;
  }
  {
    // The lock covers only this look at the flag, not the parsing. Another session may finish its
    // update in between, which is why cuApplyReplServerList tests the flag again.
    std::lock_guard<std::mutex> g(gReplLock);
    if (gReplUpdated) {
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Already updated the option file.  Discarding updated information\n");
      return 0;
    }
  }
  // A nonzero result, even an accepted 19, brings no list into the session. The caller reports the
  // result itself through signOnResult.
  if (result != 0) return 0;
  const unsigned char* d = v + (version == 0 ? 29 : dataOffset);
  if (d > v + GetVerbLen(v)) return RC_PROTOCOL;
  auto* p = static_cast<cuReplPending*>(calloc(1, sizeof(cuReplPending)));
  if (p == nullptr) return RC_NO_MEMORY;
  // With the test flag the list counts as empty, which is not the same as no list: an empty one
  // still becomes pending and clears the server names when it is applied.
  unsigned count = TEST_REPLREMOVENODECONFIG.on ? 0 : announced;
  if (count > CU_REPL_ENTRIES) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "cuSignOnERespV3: %u replication servers announced, %u read\n", count,
             static_cast<unsigned>(CU_REPL_ENTRIES));
    // Surplus entries are dropped with a trace, and the sign-on goes on. Entries start at 32, 20
    // bytes apart, and the address code sits at 192, so the space between holds eight.
    count = CU_REPL_ENTRIES;
  }
  try {
    for (unsigned i = 0; i < count; i++) {
      cuReplEntry e;
      // An incomplete or invalid entry is skipped and the good ones close up: if the first and
      // third of three are valid, they land in slots 0 and 1 and count is 2. A field outside the
      // verb throws instead and discards the whole list.
      if (readEntry(s, fv, 32 + 20 * i, d, &e)) p->entries[p->count++] = e;
    }
  } catch (int code) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: caught %d\n", "cuSignOnERespV3", code);
    freePending(p);
    return code;
  }
  // The name comes from cuIdentifyResp, so the identify exchange has to be done before the
  // sign-on.
  snprintf(p->primaryName, sizeof p->primaryName, "%s", textOr(s->sessGetString(SESS_ATTR_SERVER_NAME)));
  // Kept until the authentication succeeded (cuApplyReplServerList).
  s->sessSetSignOnPending(p, freePending);
  return 0;
}

void cuDropReplServerList(Sess_o* sess) {
  SessionObject* s = so(sess);
  // Takes the pending list from the session without applying it; the options and gReplUpdated do
  // not change.
  if (s != nullptr) s->sessSetSignOnPending(nullptr, nullptr);
}

// Merges the list kept by cuSignOnERespV3 into the options and has it saved, at most once per
// process. Call it only after the authentication succeeded. Without a pending list it does
// nothing, so a repeated call does no harm.
int cuApplyReplServerList(Sess_o* sess) {
  SessionObject* s = so(sess);
  if (s == nullptr) return RC_INVALID_PARM;
  auto* p = static_cast<cuReplPending*>(s->sessGetSignOnPending());
  if (p == nullptr) return 0;
  clientOptions* o = s->sessGetOptions();
  // Held to the end, across the list changes and the save, so two sessions cannot edit the options
  // or rewrite the file at the same time.
  std::lock_guard<std::mutex> g(gReplLock);
  if (o == nullptr || gReplUpdated) {
    s->sessSetSignOnPending(nullptr, nullptr);
    return 0;
  }
  int rc = 0;
  bool first = true;
  for (unsigned i = 0; i < p->count && rc == 0; i++) {
    const cuReplEntry& e = p->entries[i];
    // Entries of the same name go first.
    for (replSvrConnData_t** link = &o->replServerList; *link;) {
      // Names are compared without regard to case, so "SRV1" replaces an entry "srv1".
      if (strcasecmp((*link)->serverName, e.name) == 0) {
        replSvrConnData_t* dead = *link;
        *link = dead->next;
        zorFree(dead, trSrcFile, __LINE__);
      } else {
        // The link advances only past an entry that stays. After a removal *link already names the
        // next entry, and advancing would skip it.
        link = &(*link)->next;
      }
    }
    auto* n = static_cast<replSvrConnData_t*>(zorCalloc(1, sizeof(replSvrConnData_t), trSrcFile, __LINE__));
    if (n == nullptr) {
      rc = RC_NO_MEMORY;
      break;
    }
    snprintf(n->serverName, sizeof n->serverName, "%s", e.name);
    snprintf(n->address, sizeof n->address, "%s", e.address);
    n->tcpPort = e.tcpPort;
    n->sslPort = e.sslPort;
    snprintf(n->guid, sizeof n->guid, "%s", e.guid);
    n->usable = 1;
    if (first) {
      // Runs before the new entry is linked in: every older entry loses its mark, and only the
      // first entry of the new list gets it. The name list is emptied in the same step, so it ends
      // up holding just the names from this list.
      for (replSvrConnData_t* r = o->replServerList; r; r = r->next) r->used = 0;
      n->used = 1;
      optFreeNameList(&o->myReplServers);
    }
    // Appending at the end keeps the servers in the order in which the server sent them.
    replSvrConnData_t** link = &o->replServerList;
    while (*link) link = &(*link)->next;
    *link = n;
    if (!optAppendName(&o->myReplServers, e.name)) rc = RC_NO_MEMORY;
    first = false;
    o->optTraceServerConnData(n);
  }
  // After a memory failure nothing is saved and gReplUpdated stays false, so a later sign-on of
  // this process can try again. Changes already made to the list in memory remain.
  if (rc == 0) {
    // No entries means the server has no replication partners to name. The names go, while the
    // connection data of known servers stays in the list.
    if (p->count == 0) optFreeNameList(&o->myReplServers);
    snprintf(o->myPrimaryServerName, sizeof o->myPrimaryServerName, "%s", p->primaryName);
    int src = o->optSaveReplConnInfo();
    // A failed write is logged with message 2118 and does not fail the session. The update still
    // counts as done, so the process does not try the write again.
    if (src == RC_WRITE_FAILED) cuLogEvent(CU_EVT_SERVER, s, 2118);
    gReplUpdated = true;
  }
  s->sessSetSignOnPending(nullptr, nullptr);
  return rc;
}

// ---- Administrator sign-on -----------------------------------------------------------

int cuSignOnAsAdmin(Sess_o* sess, const char* adminName, const char* token, uint16_t flag) {
  SessionObject* s = so(sess);
  if (s == nullptr || adminName == nullptr) return RC_INVALID_PARM;
  unsigned char cipher[160] = {};
  unsigned cipherLen = 0;
  // The token is sent only with a nonzero flag and a nonempty text. Otherwise cipherLen stays 0
  // and its field goes out empty.
  if (flag != 0 && token != nullptr && token[0] != '\0') {
    int rc = 0;
    Crypto* c = new_Crypto(static_cast<char>(s->sessGetUint8(SESS_ATTR_PSWD_CIPHER)), &rc);
    if (c == nullptr) return rc;
    char work[CU_MAX_INSERT_MB + 1];
    snprintf(work, sizeof work, "%s", token);
    char conv[CU_MAX_INSERT_MB + 1];
    unsigned long n = 0;
    cuInsertVerb(11, NOENCODE, work, conv, &n, s, 0, cuGetClientType(s), 0);
    encWipe(work, sizeof work);
    // The limit leaves 32 bytes of the 160-byte cipher buffer for output that is longer than its
    // input.
    if (n > 128) {
      encWipe(conv, sizeof conv);
      delete_Crypto(c);
      return RC_NAME_TOO_LONG;
    }
    unsigned char key[32];
    memcpy(key, s->sessGetSignOnKey(), sizeof key);
    // Goes in as the capacity of the buffer and comes back as the number of bytes to send.
    cipherLen = sizeof cipher;
    rc = c->cipherData(1, key, reinterpret_cast<unsigned char*>(conv), static_cast<unsigned>(n), cipher, &cipherLen);
    encWipe(key, sizeof key);
    encWipe(conv, sizeof conv);
    delete_Crypto(c);
    if (rc != 0) return rc;
  }
  // The buffer is asked for only after the enciphering, so a failure there returns without one
  // being held.
  unsigned char* b = s->sessGetBufferP();
  if (b == nullptr) return RC_PROTOCOL;
  memset(b, 0, CU_SIGNONASADMIN_LEN);
  VarArea a{b, CU_SIGNONASADMIN_LEN};
  char name[65];
  snprintf(name, sizeof name, "%s", adminName);
  upper7(name);
  putText(a, 4, 11, name, s);
  putBytes(a, 8, cipher, cipherLen);
  encWipe(cipher, sizeof cipher);
  SetVerbHdr(b, VB_SignOnAsAdmin, CU_SIGNONASADMIN_LEN + a.used);
  return send(s, b);
}

int cuSignOnAsAdminResp(Sess_o* sess) {
  SessionObject* s = so(sess);
  if (s == nullptr) return RC_INVALID_PARM;
  unsigned char* v = nullptr;
  int rc = recvExpected(s, "cuSignOnAsAdminResp", VB_SignOnAsAdminResp, CU_SIGNONASADMINRESP_LEN, &v);
  if (rc != 0) return rc;
  uint16_t auths = 0;
  uint8_t authentication = 0, result = 0;
  // Read in sequence from offset 4: two bytes of authorities, one of authentication and one of
  // result, ending before offset 8.
  vbCursor c = vbFields(v).all.From(4);
  if (!c.U16(&auths) || !c.U8(&authentication) || !c.U8(&result)) return RC_PROTOCOL;
  // Both attributes are set before the result is judged, so they change on a rejection too; a
  // result of 3 returns 53.
  s->sessSetUint16(SESS_ATTR_USERID_AUTHS, auths);
  s->sessSetUint8(SESS_ATTR_AUTHENTICATION, authentication);
  return result != 0 ? 50 + result : 0;
}

// ---- Authentication messages --------------------------------------------------------

int cuSignOnAuth(Sess_o* sess, const unsigned char* msg, unsigned len) {
  // Written as a subtraction from the maximum, so a very large len cannot wrap around and pass.
  if (len > VB_MAX_LEN - CU_SIGNONAUTH_LEN) return RC_INVALID_PARM;
  unsigned char* b = sess->sessGetBufferP();
  if (b == nullptr) return RC_PROTOCOL;
  memset(b, 0, CU_SIGNONAUTH_LEN);
  SetVchar(b + 4, 0, len);
  if (len) memcpy(b + CU_SIGNONAUTH_LEN, msg, len);
  SetVerbHdr(b, VB_SignOnAuth, CU_SIGNONAUTH_LEN + len);
  return send(sess, b);
}

// On entry *len is the capacity of out, on success the length of the message. A failure leaves
// *len unchanged.
int cuGetSignOnAuth(Sess_o* sess, unsigned char* out, unsigned* len) {
  unsigned char* v = nullptr;
  int rc = recvExpected(sess, "cuGetSignOnAuth", VB_SignOnAuth, CU_SIGNONAUTH_LEN, &v);
  if (rc != 0) return rc;
  try {
    const vbFields fv(v);
    *len = cuVchar2MemFunc(v, fv.vchar(4), v + CU_SIGNONAUTH_LEN, out, *len, "authMsg", trSrcFile, __LINE__);
  } catch (int code) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: caught %d\n", "cuGetSignOnAuth", code);
    return code;
  }
  return 0;
}

int cuSignOnAuthEx(Sess_o* sess, const unsigned char* node, unsigned nodeLen, const unsigned char* user,
                   unsigned userLen) {
  if (nodeLen + userLen > VB_MAX_LEN - CU_SIGNONAUTHEX_LEN) return RC_INVALID_PARM;
  unsigned char* b = sess->sessGetBufferP();
  if (b == nullptr) return RC_PROTOCOL;
  memset(b, 0, CU_SIGNONAUTHEX_LEN);
  // Both messages share one variable area, the user's directly behind the node's. Lengths 40 and
  // 24 give the descriptors (0, 40) and (40, 24).
  SetVchar(b + 4, 0, nodeLen);
  SetVchar(b + 8, nodeLen, userLen);
  if (nodeLen) memcpy(b + CU_SIGNONAUTHEX_LEN, node, nodeLen);
  if (userLen) memcpy(b + CU_SIGNONAUTHEX_LEN + nodeLen, user, userLen);
  SetVerbHdr(b, VB_SignOnAuthEx, CU_SIGNONAUTHEX_LEN + nodeLen + userLen);
  return send(sess, b);
}

int cuGetSignOnAuthEx(Sess_o* sess, unsigned char* node, unsigned* nodeLen, unsigned char* user,
                      unsigned* userLen) {
  unsigned char* v = nullptr;
  // A storage agent may ask for the client's data at this point too, so the receive is the one
  // that can answer it.
  int rc = recvSkippingClientInfo(sess, "cuGetSignOnAuthEx", &v);
  if (rc != 0) return rc;
  if ((rc = expectVerb("cuGetSignOnAuthEx", v, VB_SignOnAuthEx, CU_SIGNONAUTHEX_LEN)) != 0) return rc;
  try {
    const vbFields fv(v);
    const unsigned char* d = v + CU_SIGNONAUTHEX_LEN;
    // Both lengths go through locals. If the second field is refused, *nodeLen and *userLen still
    // hold the capacities, though node may already be written.
    unsigned n = cuVchar2MemFunc(v, fv.vchar(4), d, node, *nodeLen, "authMsgNode", trSrcFile, __LINE__);
    unsigned u = cuVchar2MemFunc(v, fv.vchar(8), d, user, *userLen, "authMsgUserid", trSrcFile, __LINE__);
    *nodeLen = n;
    *userLen = u;
  } catch (int code) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: caught %d\n", "cuGetSignOnAuthEx", code);
    return code;
  }
  return 0;
}

int cuSignOnSimpleAuth(Sess_o* sess, const char* nodePassword, const char* userPassword) {
  const bool haveNode = nodePassword != nullptr && nodePassword[0] != '\0';
  const bool haveUser = userPassword != nullptr && userPassword[0] != '\0';
  // A password has to fit its 64-byte slot; 64 is allowed, as the slot carries no terminator.
  if ((haveNode && strlen(nodePassword) > 64) || (haveUser && strlen(userPassword) > 64)) return RC_BAD_VERB;
  unsigned char* b = sess->sessGetBufferP();
  if (b == nullptr) return RC_PROTOCOL;
  // The 11 bytes after the extended header are one byte at 12, a two-byte length at 13 and the
  // descriptors at 15 and 19. Each password present adds one slot of 64.
  const unsigned total = VB_EXT_HDR_LEN + 11 + 64 * (haveNode + haveUser);
  // Clears the slots as well. The descriptors always say 64, so a 9-byte password goes out
  // followed by 55 zero bytes.
  memset(b, 0, total);
  b[12] = 1;
  SetTwo(b + 13, CU_SIMPLEAUTH_LEN);
  const int cs = sess->sessGetUint8(SESS_ATTR_SERVER_CODESET);
  unsigned off = 0;
  unsigned char* slot = b + CU_SIMPLEAUTH_LEN;
  if (haveNode) {
    size_t n = strlen(nodePassword);
    memcpy(slot, nodePassword, n);
    // Only the password's own bytes are converted; the zeros behind it stay zeros.
    Cvt2ServerCS(cs, slot, n);
    SetVchar(b + 15, 0, 64);
    // Offset and slot move together. Without a node password the user's descriptor says offset 0
    // and its text takes the first slot.
    off = 64;
    slot += 64;
  }
  if (haveUser) {
    size_t n = strlen(userPassword);
    memcpy(slot, userPassword, n);
    Cvt2ServerCS(cs, slot, n);
    SetVchar(b + 19, off, 64);
  }
  SetVerbHdrExt(b, VB_SignOnSimpleAuth, total);
  int rc = send(sess, b);
  // The session's own buffer still holds the passwords after the send.
  if (!so(sess) || !so(sess)->sessPoolMode()) encWipe(b + CU_SIMPLEAUTH_LEN, 128);
  return rc;
}

// ---- Authentication results ---------------------------------------------------------

int cuGetAuthResult(Sess_o* sess, nfDate* lastAccess) {
  unsigned char* v = nullptr;
  int rc = recvExpected(sess, "cuGetAuthResult", VB_AuthResult, CU_AUTHRESULT_LEN, &v);
  if (rc != 0) return rc;
  // lastAccess 4-10, result 11.
  const unsigned char* access = nullptr;
  uint8_t result = 0;
  vbCursor c = vbFields(v).all.From(4);
  if (!c.Take(sizeof(nfDate), &access) || !c.U8(&result)) return RC_PROTOCOL;
  switch (result) {
    case 1:
      // The date is handed out only on acceptance; with any other result the caller's value is
      // untouched.
      if (lastAccess) memcpy(lastAccess, access, sizeof *lastAccess);
      return 0;
    case 4: return RC_NODE_LOCKED;
    case 3: return RC_PSWD_EXPIRED;
    default:
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Authorization failed. Result code %u\n", result);
      return RC_AUTH_FAILED;
  }
}

int cuGetAuthResultEx(Sess_o* sess, int* nodeResult, int* userResult, nfDate* lastNode, nfDate* lastUser,
                      unsigned char* key, unsigned* keyLen) {
  // The key and both dates are optional, but the two result pointers are required: the return
  // value alone does not tell everything.
  SessionObject* s = so(sess);
  if (s == nullptr || nodeResult == nullptr || userResult == nullptr) return RC_INVALID_PARM;
  unsigned char* v = nullptr;
  int rc = recvExpected(s, "cuGetAuthResultEx", VB_AuthResultEx, CU_AUTHRESULTEX_LEN, &v);
  if (rc != 0) return rc;
  // Kept apart from *keyLen, which is the capacity until every field has been read and changes
  // only after that.
  unsigned copied = 0;
  // lastNode 4-10, lastUser 11-17, results 18 and 19, key 20, days left 24 (node) and 26 (user).
  const unsigned char *nodeDate = nullptr, *userDate = nullptr;
  uint8_t nodeCode = 0, userCode = 0;
  uint16_t nodeDays = 0, userDays = 0;
  try {
    const vbFields fv(v);
    nodeDate = fv.date(4);
    userDate = fv.date(11);
    nodeCode = fv.u8(18);
    userCode = fv.u8(19);
    nodeDays = fv.u16(24);
    userDays = fv.u16(26);
    // If either pointer is null, the key field is neither read nor checked.
    if (key != nullptr && keyLen != nullptr)
      copied = cuVchar2MemFunc(v, fv.vchar(20), v + CU_AUTHRESULTEX_LEN, key, *keyLen, "remoteClientSessKey",
                               trSrcFile, __LINE__);
  } catch (int code) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: caught %d\n", "cuGetAuthResultEx", code);
    return code;
  }
  if (key != nullptr && keyLen != nullptr) *keyLen = copied;
  // Has to come before the mapping, which sets the attribute to true for code 7 of the node or the
  // user.
  s->sessSetBool(SESS_ATTR_FORCED_PSWD_CHANGE, false);
  if (lastNode) memcpy(lastNode, nodeDate, sizeof *lastNode);
  if (lastUser) memcpy(lastUser, userDate, sizeof *lastUser);
  // Besides translating a code, this stores into the session: code 6 records the days left for the
  // node or the user, and code 7 sets the forced change. It therefore runs once for each of the
  // two codes.
  auto map = [&](uint8_t code, bool user) -> int {
    switch (code) {
      case 1: return 0;
      case 3: return RC_PSWD_EXPIRED;
      case 4: return user ? RC_USERID_LOCKED : RC_NODE_LOCKED;
      case 5: return user ? RC_USERID_LDAP_LOCKED : RC_NODE_LDAP_LOCKED;
      case 6:
        s->sessSetUint16(user ? SESS_ATTR_DAYS_TIL_EXP_USERID : SESS_ATTR_DAYS_TIL_EXP_NODE, user ? userDays : nodeDays);
        return 443;
      case 7:
        s->sessSetBool(SESS_ATTR_FORCED_PSWD_CHANGE, true);
        return RC_PSWD_EXPIRED;
      // Codes 24 and 25 have results of their own only for the user id; for the node they count as
      // a plain failure.
      case 24: return user ? RC_SIGNON_REFUSED_24 : RC_AUTH_FAILED;
      case 25: return user ? RC_SIGNON_REFUSED_25 : RC_AUTH_FAILED;
      default: return RC_AUTH_FAILED;
    }
  };
  *nodeResult = map(nodeCode, false);
  *userResult = map(userCode, true);
  // Only a failure of both is reported as one. With node code 1 and user code 0 the function goes
  // on and returns 0 while *userResult is RC_AUTH_FAILED, so the caller has to look at both
  // results.
  if (*nodeResult == RC_AUTH_FAILED && *userResult == RC_AUTH_FAILED) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Authorization failed. Result code %u %u\n", nodeCode, userCode);
    return RC_AUTH_FAILED;
  }
  if (*userResult == RC_USERID_LOCKED) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Authorization failed. ID locked\n");
    return RC_USERID_LOCKED;
  }
  if (*userResult == RC_USERID_LDAP_LOCKED) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Authorization failed. ID locked in LDAP\n");
    // The return value does not tell the two kinds of lock apart; *userResult keeps the finer
    // code.
    return RC_USERID_LOCKED;
  }
  return 0;
}

// ---- Verifier update -----------------------------------------------------------------

namespace {

// Verifiers travel in clear only under TLS or where the user chose clear passwords
// (SSLREQUIRED NO); anywhere else a session without a session key refuses them.
bool clearVerifiersAllowed(Sess_o* s) {
  if (s->sessGetUint8(SESS_ATTR_SESSKEY_ENCRYPT) == 1) return true;
  const char* ssl = s->sessGetString(SESS_ATTR_SECURE_DESC);
  // cuIdentifyResp fills this attribute from a storage agent's SSL text; a nonempty text counts as
  // a protected connection.
  if (ssl != nullptr && ssl[0] != '\0') return true;
  clientOptions* o = s->sessGetOptions();
  return o != nullptr && o->sslRequired == 3;
}

// The verifier of a password: its bytes in the server's code set, enciphered with
// the session key when attribute 23 is 1.
int makeVerifier(SessionObject* s, Crypto* c, const char* pw, unsigned char* out, unsigned* outLen) {
  // Takes at most 64 bytes; cuUpdatePassword checks that before it calls. The terminator is not
  // part of the verifier.
  unsigned char conv[65];
  size_t n = strlen(pw);
  memcpy(conv, pw, n);
  Cvt2ServerCS(s->sessGetUint8(SESS_ATTR_SERVER_CODESET), conv, n);
  int rc = 0;
  if (s->sessGetUint8(SESS_ATTR_SESSKEY_ENCRYPT) == 1) {
    unsigned char key[32];
    memcpy(key, s->sessGetSignOnKey(), sizeof key);
    // *outLen goes in as the room in out and comes back as the cipher's length. The clear branch
    // does not use it on entry, so out must hold at least the password's own length.
    rc = c->cipherData(1, key, conv, static_cast<unsigned>(n), out, outLen);
    encWipe(key, sizeof key);
  } else {
    memcpy(out, conv, n);
    *outLen = static_cast<unsigned>(n);
  }
  encWipe(conv, sizeof conv);
  return rc;
}

int sendVerUpd(Sess_o* s, const unsigned char* oldV, unsigned oldLen, const unsigned char* newV, unsigned newLen) {
  if (oldLen + newLen > VB_MAX_LEN - CU_VERUPD_LEN) return RC_INVALID_PARM;
  unsigned char* b = s->sessGetBufferP();
  if (b == nullptr) return RC_PROTOCOL;
  memset(b, 0, CU_VERUPD_LEN);
  SetVchar(b + 4, 0, oldLen);
  // The new verifier starts where the old one ends. With no old verifier, oldLen is 0 and both
  // descriptors have offset 0.
  SetVchar(b + 8, oldLen, newLen);
  if (oldLen) memcpy(b + CU_VERUPD_LEN, oldV, oldLen);
  if (newLen) memcpy(b + CU_VERUPD_LEN + oldLen, newV, newLen);
  SetVerbHdr(b, VB_VerUpd, CU_VERUPD_LEN + oldLen + newLen);
  int rc = s->sessSendVerb(b);
  SessionObject* so_ = so(s);
  // In pool mode the buffer is not touched after the send. In any other case the verifiers are
  // wiped from it, whether the send worked or not.
  if (so_ == nullptr || !so_->sessPoolMode()) encWipe(b + CU_VERUPD_LEN, oldLen + newLen);
  return rc;
}

int endTxnResult(Sess_o* s) {
  uint8_t vote = 1;
  uint16_t reason = 0;
  int rc = cuEndTxn(s, &vote, &reason);
  if (rc != 0) return rc;
  // A completed exchange can still carry a refusal: with vote 2 the server's reason becomes the
  // return code.
  return vote == 2 ? reason : 0;
}

}  // namespace

int cuSendVerUpdVerb(Sess_o* sess, const unsigned char* oldV, unsigned oldLen, const unsigned char* newV,
                     unsigned newLen) {
  // Tested before the transaction begins, so a refusal sends nothing and leaves no transaction
  // open.
  if (!clearVerifiersAllowed(sess)) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "VerUpd refused: no session key and no TLS\n");
    return RC_SSL_REQUIRED;
  }
  int rc = cuBeginTxn(sess);
  if (rc != 0) return rc;
  rc = sendVerUpd(sess, oldV, oldLen, newV, newLen);
  if (rc != 0) return rc;
  return endTxnResult(sess);
}

// Replaces the password in one transaction: begin, VerUpd, end. Everything that can be refused
// locally, such as the lengths or a missing session key, is checked before the begin. The
// session's stored password is only read here, not changed.
int cuUpdatePassword(Sess_o* sess, char* newPassword, int oldFlag) {
  SessionObject* s = so(sess);
  if (s == nullptr || newPassword == nullptr) return RC_INVALID_PARM;
  char oldPw[65] = "";
  // With oldFlag 0 the old verifier stays empty and only the new one is sent.
  if (oldFlag) {
    size_t n = strlen(s->sessGetPassword());
    if (n < 1 || n > 64) return RC_BAD_VERB;
    // Copies the terminator too; with n at most 64 that fits the 65 bytes.
    memcpy(oldPw, s->sessGetPassword(), n + 1);
  }
  size_t nn = strlen(newPassword);
  if (nn < 1 || nn > 64) {
    encWipe(oldPw, sizeof oldPw);
    return RC_BAD_VERB;
  }
  // A server without this function gets both passwords in upper case. The change is made in the
  // caller's buffer, so afterwards newPassword holds the form that was sent.
  if (!s->sessTestFuncMap(SESS_FUNC_COMPLEX_PSWD)) {
    upper7(oldPw);
    upper7(newPassword);
  }
  if (!clearVerifiersAllowed(s)) {
    encWipe(oldPw, sizeof oldPw);
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "VerUpd refused: no session key and no TLS\n");
    return RC_SSL_REQUIRED;
  }
  int rc = cuBeginTxn(s);
  if (rc != 0) {
    encWipe(oldPw, sizeof oldPw);
    return rc;
  }
  // Created even when the verifiers go out in clear; makeVerifier uses it only with a session key.
  Crypto* c = new_Crypto(static_cast<char>(s->sessGetUint8(SESS_ATTR_PSWD_CIPHER)), &rc);
  if (c == nullptr) {
    encWipe(oldPw, sizeof oldPw);
    return rc;
  }
  unsigned char oldV[96], newV[96];
  // newLen starts as the capacity of newV, while oldLen stays 0 unless an old verifier is built,
  // which makes sendVerUpd send an empty field.
  unsigned oldLen = 0, newLen = sizeof newV;
  if (oldFlag) {
    oldLen = sizeof oldV;
    rc = makeVerifier(s, c, oldPw, oldV, &oldLen);
  }
  // Skipped after a failure of the old verifier, so the first error is the one returned.
  if (rc == 0) rc = makeVerifier(s, c, newPassword, newV, &newLen);
  encWipe(oldPw, sizeof oldPw);
  delete_Crypto(c);
  if (rc == 0) rc = sendVerUpd(s, oldV, oldLen, newV, newLen);
  // Both verifiers are wiped before the result is tested, so success and failure take the same
  // path through here.
  encWipe(oldV, sizeof oldV);
  encWipe(newV, sizeof newV);
  if (rc != 0) return rc;
  return endTxnResult(s);
}

int cuUpdVerifier(Sess_o* sess, char* newPassword) { return cuUpdatePassword(sess, newPassword, 1); }

// ---- Server time ---------------------------------------------------------------------

int cuGetServerTime(Sess_o* sess, nfDate* serverDate, nfDate* gmtDate) {
  unsigned char* b = sess->sessGetBufferP();
  if (b == nullptr) return RC_PROTOCOL;
  // The question is a bare 4-byte header. The answer holds the server's date at 4 and the GMT date
  // at 11, 7 bytes each.
  SetVerbHdr(b, VB_TimeQry, 4);
  int rc = send(sess, b);
  if (rc != 0) return rc;
  unsigned char* v = nullptr;
  rc = sess->sessRecvVerb(&v);
  if (rc != 0) return rc;
  const unsigned char *server = nullptr, *gmt = nullptr;
  vbCursor c = vbFields(v).all.From(4);
  // The order matters: verb code and length are tested first, and the cursor reads the two dates
  // only if both fit.
  if (GetVerbCode(v) != VB_TimeQryResp || GetVerbLen(v) < CU_TIMEQRYRESP_LEN || !c.Take(sizeof(nfDate), &server) ||
      !c.Take(sizeof(nfDate), &gmt))
    return RC_PROTOCOL;
  // Either output may be null when the caller wants only the other date.
  if (serverDate) memcpy(serverDate, server, sizeof *serverDate);
  if (gmtDate) memcpy(gmtDate, gmt, sizeof *gmtDate);
  // A date starts with a two-byte year, followed by one byte each for month and day; the trace
  // leaves out the time.
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "serverDate %u-%u-%u, gmtDate %u-%u-%u\n", GetTwo(server), server[2],
           server[3], GetTwo(gmt), gmt[2], gmt[3]);
  return 0;
}
