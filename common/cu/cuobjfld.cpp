// The fields the backup and archive object verbs share.
#include "common/cu/cuobjfld.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "common/com/sess.h"
#include "common/cu/cupswdenc.h"
#include "common/cu/cufieldw.h"
#include "common/cu/frame/cuverb.h"
#include "common/filem/fmname.h"
#include "common/cu/polrec.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/ut/trace.h"

// Fills descriptors of a verb through its cuFieldWriter and picks the texts that go into them. The
// two put functions start by setting their descriptors to {0, 0}, so an absent value leaves an
// empty field, and check lengths before copying into fixed working buffers. The functions that
// choose names write nothing to a verb: they hand out pointers, not copies, so the objects behind
// them must outlive the use.
int cuPutNames(cuFieldWriter* a, unsigned hlOff, unsigned llOff, const char* hl, const char* ll, const CuNameRule& r) {
  SetVchar(a->verb() + hlOff, 0, 0);
  SetVchar(a->verb() + llOff, 0, 0);
  const char* hs = textOr(hl);
  const char* ls = textOr(ll);
  const size_t hn = strlen(hs), ln = strlen(ls);
  if (hn == 0 && ln == 0) return 0;
  // The directory part gains the delimiter moved from the name part.
  if (hn > CU_MAX_HL || ln > CU_MAX_LL + 1) return a->fail(RC_NAME_TOO_LONG);
  char h[CU_MAX_HL + 3];
  char l[CU_MAX_LL + 3];
  memcpy(h, hs, hn);
  // Three zeros give h a terminator and room for the moved delimiter: 6000 bytes of text fill
  // h[6003] exactly. In l, 513 bytes and two zeros make 515.
  memset(h + hn, 0, 3);
  memcpy(l, ls, ln);
  memset(l + ln, 0, 2);
  char* llp = l;
  if (*llp != '\0') cuInsertSlashHack(h, &llp, r.delimiter);
  // Measured again because the move shifts a byte: a 6000-byte directory part becomes 6001 and
  // fails here, while a 513-byte name part that loses its delimiter fits at 512.
  if (strlen(h) > CU_MAX_HL || strlen(llp) > CU_MAX_LL) return a->fail(RC_NAME_TOO_LONG);
  const auto ct = static_cast<unsigned char>(cuGetClientType(a->session()));
  cuUpper(h, ct, r.upperFs);
  cuUpper(llp, ct, r.upperFs);
  int rc = a->text(hlOff, r.kindHl, r.encHl, h);
  if (rc != 0) return rc;
  rc = a->text(llOff, r.kindLl, r.encLl, llp);
  if (rc != 0) return rc;
  // lastLen belongs to the latest put, so this test must directly follow the name part's put.
  if (r.llLimit != 0 && a->lastLen() > r.llLimit) return a->fail(RC_NAME_TOO_LONG);
  return 0;
}

const char* cuNormFsName(fileSpec_t* fs, bool consultVirtual) {
  if (fs == nullptr) return "";
  if (consultVirtual && fs->virtualFSName && fs->virtualFSName[0]) return fs->virtualFSName;
  if (fs->bIsMacHfsFS) return textOr(fs->macHfsFsName);
  if (fs->fsServerCorr && fs->fsServerCorr[0]) return fs->fsServerCorr;
  return textOr(fs->fs);
}

int cuPolicyNames(Sess_o* sess, uint32_t mgmtClass, bool archive, bool defaultRule, const char** domain,
                  const char** mcName, const char** cgName) {
  policyObject_t* p = sess->sessGetPolicyObject();
  pmPolicyHdr* h = p && p->psqGetPolHdr ? p->psqGetPolHdr(p, 0) : nullptr;
  S_mclass* mc = h && p->psqGetMC_N ? p->psqGetMC_N(p, mgmtClass, 0) : nullptr;
  if (mc == nullptr) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "no policy set or no management class %u for a normalized verb\n",
             static_cast<unsigned>(mgmtClass));
    return RC_UNEXPECTED;
  }
  *domain = textOr(h->domainName);
  *mcName = textOr(mc->name);
  // Only the class name is replaced; the copy group below still comes from mc.
  if (defaultRule && strcasecmp(*mcName, "DEFAULT") == 0) *mcName = textOr(h->defMCName);
  if (archive)
    *cgName = mc->archiveCG ? textOr(mc->archiveCG->name) : "";
  else
    *cgName = mc->backupCG ? textOr(mc->backupCG->name) : "";
  return 0;
}

int cuPutClientKey(cuFieldWriter* a, unsigned off, const char* key) {
  SetVchar(a->verb() + off, 0, 0);
  if (key == nullptr || key[0] == '\0') return 0;
  size_t n = strlen(key);
  if (n > CU_KEY_MAX) return a->fail(RC_INVALID_PARM);
  unsigned char clear[CU_KEY_BUF] = {};
  unsigned char cipher[CU_KEY_BUF + 64] = {};
  memset(clear, CU_KEY_MARK, CU_KEY_MARK_LEN);
  memcpy(clear + CU_KEY_MARK_LEN, key, n);
  // The longest key gives 4 + 64 = 68 bytes, one less than the buffer.
  const unsigned clearLen = static_cast<unsigned>(CU_KEY_MARK_LEN + n);
  int rc = 0;
  if (a->session()->sessGetUint8(SESS_ATTR_SESSKEY_ENCRYPT) == 1) {
    sessPswdEncryptFn enc = a->session()->pswdEncrypt ? a->session()->pswdEncrypt : scPswdEncrypt;
    // Carries the capacity in and the enciphered length out.
    unsigned outLen = sizeof cipher;
    rc = enc(a->session(), clear, clearLen, cipher, &outLen, 0);
    if (rc == 0 && (outLen == 0 || outLen > sizeof cipher)) rc = RC_UNEXPECTED;  // an encipherment that says nothing
    if (rc == 0) rc = a->binary(off, cipher, outLen);
  } else if (textOr(a->session()->sessGetString(SESS_ATTR_SECURE_DESC))[0] != '\0') {
    rc = a->binary(off, clear, clearLen);  // the connection itself is under TLS
  } else {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
             "the client encryption key is not sent: the session neither enciphers it nor runs under TLS\n");
    rc = RC_SSL_REQUIRED;
  }
  // Every branch above falls through to these wipes; a return added earlier would leave the key on
  // the stack.
  encWipe(clear, sizeof clear);
  encWipe(cipher, sizeof cipher);
  return rc != 0 ? a->fail(rc) : 0;
}

const char* cuObjTypeLabel(uint8_t objType) { return objType == 1 ? "FILE" : objType == 2 ? "DIR" : "AGGR"; }
