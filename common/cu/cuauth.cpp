// Access-rule, proxy-node and acceptor-registration verbs.
#include "common/cu/cuauth.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "common/com/sessattr.h"
#include "common/com/sessfeat.h"
#include "common/cu/cumisc.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

namespace {

// Builds and sends the verbs for access rules, proxy nodes and acceptor registration, and reads
// their answers. A verb with fields is built in the session's buffer: the fixed part is cleared,
// texts are appended behind it through insertText, and the header comes last, when the total
// length is known. Defining or deleting a rule runs a whole transaction through sendAndCommit.
// cuAuthQry only opens one, and the caller then repeats cuGetAuthQryResp until it returns nonzero.
// The proxy senders begin no transaction and leave the answers to separate calls. Field extraction
// reports errors by throwing an int, which becomes the return code.
constexpr unsigned kEndTxn = 0x13;
constexpr int kNoBuffer = RC_PROTOCOL;  // no verb buffer for an authorisation verb

// A text of the caller copied into a working buffer of 65 bytes (the insertion encodes in
// place); false when it does not fit.
bool copyName(char* out, const char* in) {
  size_t n = strlen(in);
  // 64 characters plus the terminator just fill the buffer; 65 are refused. The callers here
  // ignore the result because they have tested the length before.
  if (n > CU_AUTH_NAME_MAX) return false;
  memcpy(out, in, n + 1);
  return true;
}

void dumpVerb(const unsigned char* verb) {
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, verb);
}

// Inserts text (may be empty: the field stays {0, 0}) behind the fixed part and fills
// the descriptor at vcharOff; *used grows by the inserted length.
int insertText(Sess_o* sess, unsigned char* verb, unsigned fixedLen, unsigned vcharOff, unsigned* used,
               unsigned char kind, encode_t enc, char* text, unsigned char unicode, cliType_t ct) {
  unsigned long len = 0;
  // The descriptor is an offset from the end of the fixed part and a length. A node of 5 bytes
  // gives {0, 5} and an owner of 3 bytes after it {5, 3}, with used then at 8. It is zeroed first
  // so that an empty or failed text leaves a valid empty field.
  SetVchar(verb + vcharOff, 0, 0);
  if (text == nullptr || text[0] == '\0') return 0;
  int rc = cuInsertVerb(kind, enc, text, reinterpret_cast<char*>(verb + fixedLen + *used), &len, sess, unicode,
                        ct, 0);
  if (rc != 0) return rc;
  SetVchar(verb + vcharOff, *used, static_cast<unsigned>(len));
  *used += static_cast<unsigned>(len);
  return 0;
}

// The file-name object's directory and name parts, moved and upper-cased as the rule
// verbs carry them.
int insertPath(Sess_o* sess, unsigned char* verb, unsigned fixedLen, unsigned hlOff, unsigned llOff,
               unsigned* used, fileSpec_t* fs, cliType_t ct) {
  // Both descriptors are emptied before the early returns, so a rule without a path goes out with
  // two empty fields.
  SetVchar(verb + hlOff, 0, 0);
  SetVchar(verb + llOff, 0, 0);
  if (fs == nullptr) return 0;
  const char* hlIn = fs->hl ? fs->hl : "";
  const char* llIn = fs->ll ? fs->ll : "";
  if (hlIn[0] == '\0' && llIn[0] == '\0') return 0;
  // For 10 and 6 characters the test below asks for 80 bytes beyond the fixed part and what is
  // already used. It comes before the allocations, so a refusal has nothing to free.
  size_t hn = strlen(hlIn), ln = strlen(llIn);
  // The parts are inserted into the verb buffer: a path whose insertion (up to four bytes
  // a character) could run past the buffer's end is refused, else it would be written
  // beyond it.
  if ((hn + ln + 4) * 4 + fixedLen + *used > VB_BUFFER_SIZE) return RC_NAME_TOO_LONG;
  // The copies keep the caller's file spec unchanged while the text is altered in place. Beyond
  // the terminator the directory has three spare bytes and the name one.
  char* hl = static_cast<char*>(ZORMALLOC(hn + 4));
  char* llBuf = static_cast<char*>(ZORMALLOC(ln + 2));
  if (hl == nullptr || llBuf == nullptr) {
    zorFree(hl, __FILE_NAME__, __LINE__);
    zorFree(llBuf, __FILE_NAME__, __LINE__);
    return RC_NO_MEMORY;
  }
  memcpy(hl, hlIn, hn + 1);
  memcpy(llBuf, llIn, ln + 1);
  char* ll = llBuf;
  // ll is passed by address and may point elsewhere afterwards, which is why llBuf is kept for
  // zorFree. An empty name skips the step.
  if (ll[0] != '\0') cuInsertSlashHack(hl, &ll, fs->dirDelimiter);
  const unsigned char uni = fs->fsCsType;
  cuUpper(hl, static_cast<unsigned char>(ct), fs);
  int rc = insertText(sess, verb, fixedLen, hlOff, used, 1, DOENCODE, hl, uni, ct);
  if (rc == 0) {
    cuUpper(ll, static_cast<unsigned char>(ct), fs);
    rc = insertText(sess, verb, fixedLen, llOff, used, 2, DOENCODE, ll, uni, ct);
  }
  zorFree(hl, __FILE_NAME__, __LINE__);
  zorFree(llBuf, __FILE_NAME__, __LINE__);
  return rc;
}

// 113 for a node or owner over 64 characters, before anything is sent.
int checkNames(const char* fn, const char* node, const char* owner) {
  // Both names may be null, and 64 characters still pass. This runs before bufferInTxn, so a
  // refused name opens no transaction.
  if (node && strlen(node) > CU_AUTH_NAME_MAX) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): node (%s) exceeds max length (%d)\n", fn, node,
             CU_AUTH_NAME_MAX);
    return RC_BAD_VERB;
  }
  if (owner && strlen(owner) > CU_AUTH_NAME_MAX) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): owner (%s) exceeds max length (%d)\n", fn, owner,
             CU_AUTH_NAME_MAX);
    return RC_BAD_VERB;
  }
  return 0;
}

// Sends the built verb and ends the transaction: the send's or EndTxn's failure, the
// server's abort reason, or 0.
int sendAndCommit(Sess_o* sess, unsigned char* verb, unsigned sendingMsg, unsigned sendFailMsg,
                  unsigned endFailMsg) {
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "Sending verb 0x%x, %u bytes\n", GetVerbCode(verb), GetVerbLen(verb));
  if (TR_VERBINFO) trNlsPrintf(trSrcFile, __LINE__, sendingMsg, GetVerbLen(verb));
  dumpVerb(verb);
  int rc = sess->sessSendVerb(verb);
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, sendFailMsg, rc);
    return rc;
  }
  // vote goes in as 1 and comes back as the outcome; 2 means the server aborted, even though the
  // call itself returned 0.
  uint8_t vote = 1;
  uint16_t reason = 0;
  rc = cuEndTxn(sess, &vote, &reason);
  if (rc != 0) {
    if (endFailMsg) trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, endFailMsg, rc);
    return rc;
  }
  // An abort that names no reason is still a refusal.
  if (vote == 2) return reason ? reason : RC_PROTOCOL;
  return 0;
}

// The session's buffer for a verb sent in a transaction begun here; a failed begin is logged with msg.
int bufferInTxn(Sess_o* sess, unsigned msg, unsigned char** verb) {
  *verb = sess->sessGetBufferP();
  // Tested before cuBeginTxn, so a session without a buffer is left with no open transaction.
  if (*verb == nullptr) return kNoBuffer;
  int rc = cuBeginTxn(sess);
  if (rc != 0) trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, msg, rc);
  return rc;
}

// Serves both forms of the verb. Plain: node at 5, owner at 9, file space at 13, directory at 17,
// name at 21. Enhanced, with 3 more bytes after the repository: 8, 12, 16, 20 and 24.
int defineRule(const char* fn, Sess_o* sess, unsigned char repository, char* node, char* owner, fileSpec_t* fs,
               bool enhanced) {
  if (TR_VERBINFO) trNlsPrintf(trSrcFile, __LINE__, 20064);
  cliType_t ct = cuGetClientType(sess);
  int rc = checkNames(fn, node, owner);
  if (rc != 0) return rc;
  unsigned char* verb = nullptr;
  rc = bufferInTxn(sess, 20065, &verb);
  if (rc != 0) return rc;
  const unsigned fixedLen = enhanced ? AUTHDEFENH_LEN : AUTHDEF_LEN;
  const unsigned b = enhanced ? 3 : 0;  // the enhanced form's fields sit 3 bytes further
  // Only the fixed part is cleared. A null or empty node or owner skips insertText and relies on
  // these zeros for its empty descriptor.
  memset(verb, 0, fixedLen);
  verb[4] = repository;
  const unsigned char uni = fs ? fs->fsCsType : 0;
  if (enhanced) {
    verb[5] = 1;
    // 0x7000 is written only for an fsCsType of 1; cuGetAuthQryResp compares with the same value
    // to choose the Unicode extraction.
    SetTwo(verb + 6, static_cast<unsigned short>(uni == 1 ? 0x7000 : 0));
  }
  unsigned used = 0;
  char name[CU_AUTH_NAME_MAX + 1];
  if (node && node[0]) {
    copyName(name, node);
    // The node is upper-cased and the owner below is not. Both use the one buffer in turn, as
    // insertText has finished with the node by then.
    StrUpper7Bit(name);
    rc = insertText(sess, verb, fixedLen, 5 + b, &used, 11, DOENCODE, name, uni, ct);
  }
  if (rc == 0 && owner && owner[0]) {
    copyName(name, owner);
    rc = insertText(sess, verb, fixedLen, 9 + b, &used, 8, DOENCODE, name, uni, ct);
  }
  SetFour(verb + 13 + b, fs ? fs->fsID : 0);
  if (rc == 0) rc = insertPath(sess, verb, fixedLen, 17 + b, 21 + b, &used, fs, ct);
  if (rc != 0) return rc;
  // Written after the inserts because the length includes their text: with 8 bytes inserted it is
  // fixedLen + 8.
  SetVerbHdr(verb, enhanced ? VB_AuthDefEnhanced : VB_AuthDef, fixedLen + used);
  return sendAndCommit(sess, verb, 20066, 20067, 20068);
}

// Receives one answer; a failure goes to the trace and the error log.
int recvAnswer(Sess_o* sess, unsigned char** verb) {
  int rc = sess->sessRecvVerb(verb);
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20077, rc);
    return rc;
  }
  dumpVerb(*verb);
  return 0;
}

// The fixed part of an answer must be there before any field is read.
bool hasFixed(const unsigned char* verb, unsigned fixedLen) { return GetVerbLen(verb) >= fixedLen; }

// A text field into dest, converted from the Unicode form when unicode is set.
void extractText(unsigned char kind, const unsigned char* verb, const unsigned char* vchar,
                 const unsigned char* data, char* dest, unsigned destSize, Sess_o* sess, bool unicode,
                 cliType_t ct, const char* name) {
  if (!unicode) {
    cuExtractVcharFunc(kind, verb, vchar, data, dest, destSize, sess, 0, ct, name, trSrcFile, __LINE__);
    return;
  }
  wchar_t* w = static_cast<wchar_t*>(ZORMALLOC(sizeof(wchar_t) * destSize));
  if (w == nullptr) throw RC_NO_MEMORY;
  try {
    cuExtractVcharFunc(kind, verb, vchar, data, w, destSize, sess, 1, ct, name, trSrcFile, __LINE__);
  } catch (int) {
    // The extraction reports errors by throwing, so the wide buffer is freed here before the error
    // goes on to the caller.
    zorFree(w, __FILE_NAME__, __LINE__);
    throw;
  }
  size_t n = wcstombs(dest, w, destSize);
  zorFree(w, __FILE_NAME__, __LINE__);
  // wcstombs gives -1 for a character the locale cannot express, and destSize when no room was
  // left for the terminator. With a destSize of 65, 64 bytes pass and 65 give 136.
  if (n == static_cast<size_t>(-1) || n >= destSize) throw 136;
}

// EndTxn closing a listing: 121 complete, 2 nothing found, else the server's reason.
int listingEnd(const char* fn, const unsigned char* verb) {
  // A vote other than 2 ends the list normally. An abort with ABORT_NO_MATCH is an ordinary empty
  // result and is not traced; reason 0 becomes RC_PROTOCOL, so that it is not taken for success.
  uint8_t vote = 0, reason = 0;
  if (!vbEndTxnFields(verb, &vote, &reason)) return RC_PROTOCOL;
  if (vote != 2) return RC_NO_MORE;
  if (reason != ABORT_NO_MATCH) TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Server aborted txn, reason: %d\n", fn, reason);
  return reason ? reason : RC_PROTOCOL;
}

}  // namespace

int cuAuthDef(Sess_o* sess, unsigned char repository, char* node, char* owner, fileSpec_t* fs) {
  return defineRule("cuAuthDef", sess, repository, node, owner, fs, false);
}

int cuAuthDefEnh(Sess_o* sess, unsigned char repository, char* node, char* owner, fileSpec_t* fs) {
  int rc = checkNames("cuAuthDefEnh", node, owner);
  if (rc != 0) return rc;
  // A server without the enhanced verb gets the plain one, which has no field for the Unicode
  // mark.
  if (!sess->sessTestFuncMap(SESS_FUNC_AUTH_ENH)) return cuAuthDef(sess, repository, node, owner, fs);
  return defineRule("cuAuthDefEnh", sess, repository, node, owner, fs, true);
}

int cuAuthDel(Sess_o* sess, unsigned ruleNum) {
  unsigned char* verb = nullptr;
  int rc = bufferInTxn(sess, 20069, &verb);
  if (rc != 0) return rc;
  memset(verb, 0, AUTHDEL_LEN);
  SetFour(verb + 4, ruleNum);
  SetVerbHdr(verb, VB_AuthDel, AUTHDEL_LEN);
  return sendAndCommit(sess, verb, 20070, 20071, 20072);
}

// On success the transaction stays open for cuGetAuthQryResp, which reads one answer a call until
// the EndTxn arrives.
int cuAuthQry(Sess_o* sess) {
  unsigned char* verb = nullptr;
  int rc = bufferInTxn(sess, 20073, &verb);
  if (rc != 0) return rc;
  SetVerbHdr(verb, VB_AuthQry, AUTHQRY_LEN);
  if (TR_VERBINFO) trNlsPrintf(trSrcFile, __LINE__, 20074, AUTHQRY_LEN);
  dumpVerb(verb);
  rc = sess->sessSendVerb(verb);
  if (rc != 0) trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20075, rc);
  return rc;
}

// Call again while it returns 0; a 0 stands for one rule. RC_NO_MORE is the normal end, and
// RC_NOTHING_MATCHED an empty list, for which node and owner become empty strings.
int cuGetAuthQryResp(Sess_o* sess, unsigned* ruleNum, unsigned char* repository, char* node, unsigned nodeSize,
                     char* owner, unsigned ownerSize, fileSpec_t* fs) {
  static const char fn[] = "cuGetAuthQryResp";
  unsigned char* verb = nullptr;
  int rc = recvAnswer(sess, &verb);
  if (rc != 0) return rc;
  const unsigned code = GetVerbCode(verb);
  if (code == kEndTxn) {
    rc = listingEnd(fn, verb);
    if (rc == RC_NOTHING_MATCHED) {
      if (node && nodeSize) node[0] = '\0';
      if (owner && ownerSize) owner[0] = '\0';
    }
    return rc;
  }
  const bool enh = code == VB_AuthQryRespEnhanced;
  if ((code != VB_AuthQryResp && !enh) || !hasFixed(verb, enh ? AUTHQRYRESPENH_LEN : AUTHQRYRESP_LEN) ||
      node == nullptr || owner == nullptr || fs == nullptr) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Out of sequence verb received; EndTxn wanted\n", fn);
    if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, verb);
    return RC_PROTOCOL;
  }
  // Offsets of both layouts: ruleNum, repository, node, owner, fsId, hl, ll.
  const unsigned o[7] = {enh ? 5u : 4u, enh ? 9u : 8u, enh ? 10u : 9u, enh ? 14u : 13u,
                         enh ? 20u : 17u, enh ? 24u : 21u, enh ? 28u : 25u};
  const unsigned char* data = verb + (enh ? AUTHQRYRESPENH_LEN : AUTHQRYRESP_LEN);
  const vbFields fv(verb);
  cliType_t ct = cuGetClientType(sess);
  // One block serves both parts: ll starts CU_AUTH_PATH_BUF bytes in and also owns the extra byte
  // at the end. A single zorFree therefore releases both.
  char* hl = static_cast<char*>(ZORMALLOC(2 * CU_AUTH_PATH_BUF + 1));
  if (hl == nullptr) return RC_NO_MEMORY;
  char* ll = hl + CU_AUTH_PATH_BUF;
  rc = 0;
  char nodeTmp[CU_AUTH_NAME_MAX + 1], ownerTmp[CU_AUTH_NAME_MAX + 1];
  uint32_t rule = 0, fsId = 0;
  uint8_t repo = 0;
  try {
    // The mark sits at 18, between owner and file space. That is why the enhanced offsets run 1
    // ahead up to the owner and 3 ahead from the file space on: 8 becomes 9, 17 becomes 20.
    const bool uni = enh && fv.u16(18) == 0x7000;
    rule = fv.u32(o[0]);
    repo = fv.u8(o[1]);
    fsId = fv.u32(o[4]);
    // Into own buffers first: the caller's outputs change only for a whole entry.
    extractText(11, verb, fv.vchar(o[2]), data, nodeTmp, sizeof nodeTmp, sess, uni, ct, "node");
    extractText(8, verb, fv.vchar(o[3]), data, ownerTmp, sizeof ownerTmp, sess, uni, ct, "owner");
    extractText(1, verb, fv.vchar(o[5]), data, hl, CU_AUTH_PATH_BUF, sess, uni, ct, "hl");
    // The name lands one byte into its half, with one byte less to fill, and memmove shifts it to
    // the front before it is decoded.
    extractText(2, verb, fv.vchar(o[6]), data, ll + 1, CU_AUTH_PATH_BUF - 1, sess, uni, ct, "ll");
    // The caller's sizes count the terminator: a node of 8 characters needs a nodeSize of at least
    // 9, else the result is 136.
    if (strlen(nodeTmp) >= nodeSize || strlen(ownerTmp) >= ownerSize) throw 136;
  } catch (int e) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s: caught %d\n", fn, e);
    rc = e;
  }
  if (rc == 0) {
    memmove(ll, ll + 1, strlen(ll + 1) + 1);
    cuDecode(nodeTmp);
    cuDecode(ownerTmp);
    cuDecode(hl);
    cuDecode(ll);
    if (hl[0] != '\0') cuExtractSlashHack(hl, ll, fs->dirDelimiter);
    *ruleNum = rule;
    *repository = repo;
    memcpy(node, nodeTmp, strlen(nodeTmp) + 1);
    memcpy(owner, ownerTmp, strlen(ownerTmp) + 1);
    fmSetfsID(fs, fsId);
    rc = fmSetPathName(fs, hl);
    if (rc == 0) rc = fmSetFileName(fs, ll);
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): %d %s %s %s %x '%s' '%s'\n", fn, *ruleNum,
             *repository == 10 ? "Archive" : "Backup", node, owner, fsId, hl, ll);
  }
  zorFree(hl, __FILE_NAME__, __LINE__);
  return rc;
}

// Sends only; no transaction is begun and no answer read. A null target goes out as an empty
// field, and a target over 64 characters is refused before the buffer is touched.
int cuProxyNodeBegin(Sess_o* sess, char* targetNode) {
  if (targetNode && strlen(targetNode) > CU_AUTH_NAME_MAX) return RC_BAD_VERB;
  unsigned char* verb = sess->sessGetBufferP();
  if (verb == nullptr) return kNoBuffer;
  memset(verb, 0, PROXYBEGIN_LEN);
  verb[12] = 1;
  cliType_t ct = cuGetClientType(sess);
  unsigned used = 0;
  char name[CU_AUTH_NAME_MAX + 1] = "";
  if (targetNode) copyName(name, targetNode);
  StrUpper7Bit(name);
  int rc = insertText(sess, verb, PROXYBEGIN_LEN, 13, &used, 11, DOENCODE, name, 0, ct);
  const char* platIn = sess->sessGetString(SESS_ATTR_PLATFORM);
  char plat[CU_AUTH_NAME_MAX + 1] = "";
  if (platIn) snprintf(plat, sizeof plat, "%s", platIn);
  if (rc == 0) rc = insertText(sess, verb, PROXYBEGIN_LEN, 17, &used, 11, NOENCODE, plat, 0, ct);
  if (rc != 0) return rc;
  SetTwo(verb + 21, sess->sessGetUint16(SESS_ATTR_PROXY_AFFINITY));
  // The extended header takes the first 12 bytes, so the fields of this verb start at 12 instead
  // of 4.
  SetVerbHdrExt(verb, VB_ProxyNodeBegin, PROXYBEGIN_LEN + used);
  if (TR_VERBINFO || TR_PROXY)
    trTraceVA(trSrcFile, __LINE__, "Sending a ProxyNodeBegin verb: targetNode = %s current platform = %s\n",
              targetNode ? targetNode : "", plat);
  dumpVerb(verb);
  return sess->sessSendVerb(verb);
}

// Works in two stages: what is checked here comes first, and only then is the session changed. A
// refusal, a short answer or a lack of memory thus leaves the session's attributes as they were.
int cuGetProxyNodeOpResp(Sess_o* sess) {
  static const char fn[] = "cuGetProxyNodeOpResp";
  unsigned char* verb = nullptr;
  int rc = sess->sessRecvVerb(&verb);
  if (rc != 0) return rc;
  dumpVerb(verb);
  if (GetVerbCode(verb) != VB_ProxyNodeOpResp || !hasFixed(verb, PROXYOPRESP_LEN)) {
    TRACE_VA(TR_PROXY, trSrcFile, __LINE__, "%s(): unexpected verb 0x%x\n", fn, GetVerbCode(verb));
    return RC_PROTOCOL;
  }
  // Every fixed field at once, through the cursor: the session takes the answer only whole.
  struct {
    uint16_t opRc, txnGroupLimit, maxNumMP, affinity;
    uint8_t compression, encryption, archDel, backDel, disasterBackDel, subfileBackup, autofsRename, protocol,
        dedup;
  } f{};
  try {
    const vbFields fv(verb);
    f.opRc = fv.u16(14);
    f.compression = fv.u8(24);
    f.encryption = fv.u8(25);
    f.archDel = fv.u8(26);
    f.backDel = fv.u8(27);
    f.disasterBackDel = fv.u8(28);
    f.txnGroupLimit = fv.u16(29);
    f.subfileBackup = fv.u8(31);
    f.autofsRename = fv.u8(32);
    f.maxNumMP = fv.u16(33);
    f.protocol = fv.u8(35);
    f.affinity = fv.u16(40);
    f.dedup = fv.u8(42);
  } catch (int e) {
    return e;
  }
  const unsigned opRc = f.opRc;
  if (opRc != 0) {
    TRACE_VA(TR_PROXY, trSrcFile, __LINE__, "%s(): the server refused with opRc %u\n", fn, opRc);
    // The offset keeps server refusals apart from the client's own codes: opRc 3 comes back as
    // CU_PROXY_RC_BASE + 3.
    return CU_PROXY_RC_BASE + static_cast<int>(opRc);
  }
  // The setters used below are called on SessionObject, so another kind of session is refused.
  auto* so = dynamic_cast<SessionObject*>(sess);
  if (so == nullptr) {
    TRACE_VA(TR_PROXY, trSrcFile, __LINE__, "%s(): not a session object\n", fn);
    return RC_UNEXPECTED;
  }
  const unsigned char* data = verb + PROXYOPRESP_LEN;
  char platform[17];
  const unsigned char* events = nullptr;
  unsigned short evLen = 0;
  try {
    const vbFields fv(verb);
    cuExtractVcharFunc(11, verb, fv.vchar(20), data, platform, sizeof platform, sess, 0, cuGetClientType(sess),
                       "platform", trSrcFile, __LINE__);
    evLen = cuGetVcharFunc(verb, fv.vchar(36), data, &events, "eventVector", trSrcFile, __LINE__);
  } catch (int e) {
    TRACE_VA(TR_PROXY, trSrcFile, __LINE__, "%s: caught %d\n", fn, e);
    return e;
  }
  unsigned char* copy = nullptr;
  if (evLen != 0) {
    // Allocated before the first setter runs, so a failure changes nothing in the session. With an
    // empty vector nothing is allocated and sessSetEventVector is not called.
    copy = static_cast<unsigned char*>(ZORMALLOC(evLen));
    if (copy == nullptr) return RC_NO_MEMORY;
    memcpy(copy, events, evLen);
  }
  so->sessSetString(SESS_ATTR_SERVER_PLATFORM, platform);
  so->sessSetUint16(SESS_ATTR_PROXY_AFFINITY, f.affinity);
  so->sessFillSCBproxyResp(f.compression, f.encryption, f.archDel, f.backDel, f.disasterBackDel, f.txnGroupLimit,
                           f.subfileBackup, f.autofsRename, f.maxNumMP, f.protocol);
  if (copy != nullptr) {
    so->sessSetEventVector(copy, evLen);
    // The bytes go away right after the call, so the setter must not keep the pointer.
    zorFree(copy, __FILE_NAME__, __LINE__);
  }
  so->sessSetUint8(SESS_ATTR_DIST_DEDUP, f.dedup);
  return 0;
}

int cuProxyNodeEnd(Sess_o* sess) {
  unsigned char* verb = sess->sessGetBufferP();
  if (verb == nullptr) return kNoBuffer;
  memset(verb, 0, PROXYEND_LEN);
  verb[12] = 1;
  SetVerbHdrExt(verb, VB_ProxyNodeEnd, PROXYEND_LEN);
  dumpVerb(verb);
  return sess->sessSendVerb(verb);
}

// qryType is sent as given, without a range check. A null target leaves its field empty. The
// answers are fetched one at a time with cuProxyNodeQryResp.
int cuProxyNodeQry(Sess_o* sess, unsigned char qryType, char* targetNode) {
  if (targetNode && strlen(targetNode) > CU_AUTH_NAME_MAX) return RC_BAD_VERB;
  unsigned char* verb = sess->sessGetBufferP();
  if (verb == nullptr) return kNoBuffer;
  memset(verb, 0, PROXYQRY_LEN);
  verb[12] = 1;
  verb[13] = qryType;
  unsigned used = 0;
  char name[CU_AUTH_NAME_MAX + 1] = "";
  if (targetNode) copyName(name, targetNode);
  StrUpper7Bit(name);
  int rc = insertText(sess, verb, PROXYQRY_LEN, 14, &used, 11, DOENCODE, name, 0, cuGetClientType(sess));
  if (rc != 0) return rc;
  SetVerbHdrExt(verb, VB_ProxyNodeQry, PROXYQRY_LEN + used);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "Sending a ProxyNodeQry verb: targetNode = %s qryType = %d\n",
           targetNode ? targetNode : "", qryType);
  dumpVerb(verb);
  return sess->sessSendVerb(verb);
}

// Returns 0 for an entry and RC_NO_MORE at the end of the list. The texts go straight into the
// caller's buffers, so after a failure some of them may be filled; they count only when the result
// is 0.
int cuProxyNodeQryResp(Sess_o* sess, char* authTargetNode, unsigned authSize, char* peerTargetNode,
                       unsigned peerSize, char* hlAddress, unsigned hlSize, char* llAddress, unsigned llSize) {
  static const char fn[] = "cuProxyNodeQryResp";
  unsigned char* verb = nullptr;
  int rc = sess->sessRecvVerb(&verb);
  if (rc != 0) return rc;
  dumpVerb(verb);
  const unsigned code = GetVerbCode(verb);
  if (code == kEndTxn) {
    uint8_t vote = 0, reason = 0;
    if (!vbEndTxnFields(verb, &vote, &reason)) return RC_PROTOCOL;
    if (vote != 2) return RC_NO_MORE;
    if (reason == ABORT_NO_MATCH) TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuGetQryAuthNodesResp: Server returned NO_MATCH.\n");
    return reason ? reason : RC_PROTOCOL;
  }
  if (code != VB_ProxyNodeQryResp || !hasFixed(verb, PROXYQRYRESP_LEN)) return RC_PROTOCOL;
  const unsigned char* data = verb + PROXYQRYRESP_LEN;
  cliType_t ct = cuGetClientType(sess);
  try {
    const vbFields fv(verb);
    const unsigned opRc = fv.u16(13);
    if (opRc != 0) return CU_PROXY_RC_BASE + static_cast<int>(opRc);
    cuExtractVcharFunc(11, verb, fv.vchar(15), data, authTargetNode, authSize, sess, 0, ct, "authTargetNode",
                       trSrcFile, __LINE__);
    cuExtractVcharFunc(11, verb, fv.vchar(19), data, peerTargetNode, peerSize, sess, 0, ct, "peerTargetNode",
                       trSrcFile, __LINE__);
    cuExtractVcharFunc(11, verb, fv.vchar(23), data, hlAddress, hlSize, sess, 0, ct, "hlAddress", trSrcFile,
                       __LINE__);
    cuExtractVcharFunc(11, verb, fv.vchar(27), data, llAddress, llSize, sess, 0, ct, "llAddress", trSrcFile,
                       __LINE__);
  } catch (int e) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s: caught %d\n", fn, e);
    return e;
  }
  return 0;
}

// Unlike the rule verbs, this does the full exchange itself: begin, send, answer, then EndTxn. A 0
// means that the transaction was not aborted; the answer's own code goes to opRC and must be
// looked at separately.
int cuRegisterZir(Sess_o* sess, char* hlAddress, char* llAddress, unsigned* opRC) {
  static const char fn[] = "cuRegisterZir";
  unsigned char* verb = nullptr;
  int rc = bufferInTxn(sess, 20065, &verb);
  if (rc != 0) return rc;
  memset(verb, 0, REGZIR_LEN);
  verb[12] = 1;
  cliType_t ct = cuGetClientType(sess);
  unsigned used = 0;
  // Copies are needed because the upper-casing writes in place; null addresses become empty
  // fields.
  std::string hl = hlAddress ? hlAddress : "", ll = llAddress ? llAddress : "";
  StrUpper7Bit(hl.data());
  StrUpper7Bit(ll.data());
  rc = insertText(sess, verb, REGZIR_LEN, 13, &used, 11, NOENCODE, hl.data(), 0, ct);
  if (rc == 0) rc = insertText(sess, verb, REGZIR_LEN, 17, &used, 11, NOENCODE, ll.data(), 0, ct);
  if (rc != 0) return rc;
  verb[21] = 1;
  SetVerbHdrExt(verb, VB_RegisterZir, REGZIR_LEN + used);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "Sending a RegisterZir verb: hlAddress = %s llAddress = %s\n", hl.c_str(), ll.c_str());
  dumpVerb(verb);
  rc = sess->sessSendVerb(verb);
  if (rc != 0) return rc;
  unsigned char* ans = nullptr;
  rc = sess->sessRecvVerb(&ans);
  if (rc != 0) return rc;
  dumpVerb(ans);
  if (GetVerbCode(ans) != VB_RegisterZirResp || !hasFixed(ans, REGZIRRESP_LEN)) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): unexpected verb 0x%x\n", fn, GetVerbCode(ans));
    return RC_PROTOCOL;
  }
  uint32_t answerRc = 0;
  vbCursor c = vbFields(ans).all.From(13);
  if (!c.U32(&answerRc)) return RC_PROTOCOL;
  // Set as soon as the answer is read, so it holds the server's code even when the transaction
  // then fails. opRC may be null.
  if (opRC) *opRC = answerRc;
  // The closing EndTxn decides: a registration the server aborted, or whose end never
  // came, is not reported as done.
  uint8_t vote = 0;
  uint16_t reason = 0;
  rc = cuGetEndTxn(sess, &vote, &reason);
  if (rc != 0) return rc;
  if (vote == 2) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s(): Server aborted txn, reason: %d\n", fn, reason);
    return reason ? reason : RC_PROTOCOL;
  }
  return 0;
}
