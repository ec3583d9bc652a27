// Object-set and volume verbs: the queries for backup sets and tables of contents, the
// readers of their entries, and the answer to the server's volume request.  Every fixed
// part is checked against the verb's length before a field is read; variable fields go
// through the checked helpers, whose code is caught here.
#include "common/cu/cuobjset.h"

#include <cstring>
#include <string>

#include "common/com/sess.h"
#include "common/com/sessfeat.h"
#include "common/com/wire/sharedvals.h"
#include "common/cu/cufieldw.h"
#include "common/cu/cufs.h"
#include "common/cu/cumisc.h"
#include "common/cu/curesp.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/string/DStringUtils.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

namespace {

// Builds queries in the session's verb buffer and reads the server's replies one verb per call. A
// sender clears the fixed part, puts the variable fields through a cuFieldWriter, and writes the
// header last because it needs the total length. A stream reader receives a verb, lets common()
// settle confirmations, volume requests and the end of the transaction, turns unexpected verbs
// away through foreign(), and then unpacks the entry. Result 0 means one entry was read;
// RC_NO_MORE means the server closed the transaction without an abort.
constexpr unsigned kEndTxn = 0x13;
// A verb that names this code page has its texts extracted with the unicode flag set to 1.
constexpr uint16_t kUcs2CodePage = 0x7000;
// Both sizes include the terminator, so the 100-byte buffers hold 99 bytes of text.
constexpr unsigned kTraceNameSize = 100, kTraceHlSize = 500;

void dump(const unsigned char* v) {
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, v);
}

// The text upper-cased in its 7-bit letters (null stays null).
std::string upper7(const char* s) {
  // A null source gives an empty string, so the result can be used without a null test. The
  // upper-casing works in place on the copy and leaves the caller's text alone.
  std::string t = s ? s : "";
  StrUpper7Bit(t.data());
  return t;
}

// An empty owner counts the same as a null one. The result is the caller's own pointer or the
// shared constant, so it must not be freed.
const char* ownerOrAny(const char* owner) { return owner && *owner ? owner : gStrOSAnyMatch; }

// A null date leaves the field as the sender's memset made it, so a missing bound travels as zero
// bytes. The structure is copied raw and must therefore have exactly the layout the verb uses.
void putDate(unsigned char* p, const nfDate* d) {
  if (d) memcpy(p, d, sizeof *d);
}
// A null target means the caller does not want the date.
void getDate(nfDate* d, const unsigned char* p) {
  if (d) memcpy(d, p, sizeof *d);
}

std::string dateText(const unsigned char* p) {
  nfDate d;
  // Copied to a local first because dates start at odd offsets in a verb, such as 17, and dateFmt
  // takes an nfDate.
  memcpy(&d, p, sizeof d);
  char dt[DATE_TEXT_SIZE] = {}, tm[DATE_TEXT_SIZE] = {};
  dateFmt(&d, dt, tm);
  return std::string(dt) + " " + tm;
}

// Sends a built verb, with the send failure's diagnostic.
int send(Sess_o* s, unsigned char* v, const char* failText) {
  dump(v);
  int rc = s->sessSendVerb(v);
  // failText is the format itself and must hold exactly one integer conversion, for rc.
  if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, failText, rc);
  return rc;
}

// The verbs every receiver answers the same way.  0 when the verb is the entry it
// wants; otherwise *rc holds the result.
struct StreamTexts {
  // Used directly as a format with the reason as its one argument, whereas outOfSeq is printed
  // through "%s" and may hold any text.
  const char* aborted;     // trace of an abort reason other than 2 and 42 (null: message 20120)
  const char* outOfSeq;    // diagnostic of a foreign verb (null: message 20121)
  // Has an effect only when aborted is given; with a null text the numbered message is used
  // whatever this says.
  bool abortAsDiag;        // the abort trace goes to the error log too
  bool tocVolume;          // every GetVolumeInfo gives 4200
};

// Settles the verbs that are not entries. True means *rc holds the caller's final result. False
// leaves *rc alone, and the caller then tells a wanted entry from a foreign verb by its code. An
// EndTxn whose fields cannot be read also gives false, so it ends in foreign() as a protocol
// error.
bool common(const unsigned char* v, unsigned code, const StreamTexts& t, int* rc) {
  const unsigned len = GetVerbLen(v);
  if (code == VB_Confirm) {
    *rc = OS_RC_CONFIRM;
    return true;
  }
  if (code == VB_GetVolumeInfo) {
    uint8_t order = 0;
    vbCursor c = vbFields(v).all.From(13);
    // Both tests must pass before order means anything. Then 1 gives OS_RC_VOLUME_FIRST, 3 gives
    // OS_RC_VOLUME_LAST and other values OS_RC_VOLUME_OTHER, unless tocVolume makes it the first
    // code regardless of order.
    if (len < OS_GETVOLUMEINFO_LEN || !c.U8(&order)) {
      *rc = RC_PROTOCOL;
      return true;
    }
    *rc = t.tocVolume || order == 1 ? OS_RC_VOLUME_FIRST : order == 3 ? OS_RC_VOLUME_LAST : OS_RC_VOLUME_OTHER;
    return true;
  }
  uint8_t vote = 0, endReason = 0;
  if (code == kEndTxn && vbEndTxnFields(v, &vote, &endReason)) {
    dump(v);
    // Any vote but abort is the regular end of the stream: the entries read so far stand.
    if (vote != TXN_ABORT) {
      *rc = RC_NO_MORE;
      return true;
    }
    const unsigned reason = endReason;
    // These two reasons go back to the caller as codes without a message. Others are reported
    // first and then returned too. Reason 0 is turned into RC_PROTOCOL below, since 0 would tell
    // the caller that an entry was read.
    if (reason != ABORT_NO_MATCH && reason != ABORT_NO_BACKUP_SET) {
      if (t.aborted == nullptr) trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20120, reason);
      else if (t.abortAsDiag) trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, t.aborted, reason);
      else TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, t.aborted, reason);
    }
    // An abort never reads as an entry.
    *rc = reason != 0 ? static_cast<int>(reason) : RC_PROTOCOL;
    return true;
  }
  return false;
}

// Reports a verb that has no place in the stream and logs its contents. The result is always
// RC_PROTOCOL, so a reader can return this call directly.
int foreign(const unsigned char* v, const StreamTexts& t) {
  if (t.outOfSeq) trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "%s", t.outOfSeq);
  else trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20121, GetVerbCode(v));
  trLogVerb(trSrcFile, __LINE__, 1, v);
  return RC_PROTOCOL;
}

// Receives one verb; a failure is returned (and logged as "%s: error receiving verb %d\n"
// when recvText is given).
int recv(Sess_o* s, unsigned char** v, const char* recvText) {
  *v = nullptr;
  int rc = s->sessRecvVerb(v);
  // A receive that succeeds without delivering a verb counts as a failure; callers therefore
  // dereference the verb after a 0 without testing it.
  if (rc == 0 && *v == nullptr) rc = RC_PROTOCOL;
  if (rc != 0 && recvText) trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, recvText, rc);
  return rc;
}

// Must come before any field of the fixed part is used and before the data area is located behind
// it. A verb longer than need passes, because the variable fields follow the fixed part.
int checkFixed(const unsigned char* v, unsigned need) {
  if (GetVerbLen(v) >= need) return 0;
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "verb 0x%x of %u bytes, its fixed part needs %u\n", GetVerbCode(v),
           GetVerbLen(v), need);
  return RC_PROTOCOL;
}

}  // namespace

// ---- ObjectDescQry ----------------------------------------------------------

int cuObjectDescQry(Sess_o* sess, uint8_t objectSetType, const char* node, const char* owner,
                    const nfDate* insDateLower, const nfDate* insDateUpper, const char* descr) {
  // Tested before the buffer is fetched, so a refused call has taken nothing from the session.
  if (node == nullptr) return RC_INVALID_PARM;
  unsigned char* v = sess->sessGetBufferP();
  if (v == nullptr) return RC_PROTOCOL;
  // Clears the fixed part alone, so a field not set later goes out as zero. Descriptors take four
  // bytes (5, 9, 13) and dates seven (17, 24), which brings the type byte to 31.
  memset(v, 0, OS_OBJECTDESCQRY_LEN);
  v[4] = 1;
  const std::string n = upper7(node);
  const char* o = ownerOrAny(owner);
  // The first argument of cuBufferRoom goes with the header form: true where SetVerbHdr closes the
  // verb, false where SetVerbHdrExt does. Change both together.
  cuFieldWriter w(sess, v, OS_OBJECTDESCQRY_LEN, cuBufferRoom(true, OS_OBJECTDESCQRY_LEN));
  // The node goes in as it stands, while "*" and "?" in the description and the owner become 0x18
  // and 0x19. A put runs only if the one before it succeeded. After a failure the function just
  // returns, because the writer has given the verb buffer back.
  int rc = w.text(5, 11, NOENCODE, n.c_str());
  if (rc == 0) rc = w.text(9, 12, DOENCODE, descr);
  if (rc == 0) rc = w.text(13, 8, DOENCODE, o);
  if (rc != 0) return rc;
  putDate(v + 17, insDateLower);
  putDate(v + 24, insDateUpper);
  v[31] = objectSetType;
  // Written after the puts, since w.total() is the final length only once the last text is in.
  SetVerbHdr(v, VB_ObjectDescQry, w.total());
  if (TR_VERBINFO) {
    trPrintf(trSrcFile, __LINE__, "cuObjectDescQry: version: '%u', node: '%s', owner: '%s', objectSetType: '%u'\n",
             1u, n.c_str(), o, static_cast<unsigned>(objectSetType));
    trPrintf(trSrcFile, __LINE__, "                 desc: '%s'\n", descr ? descr : "");
    // The dates are read back from the verb because the caller's pointers may be null; a missing
    // one is formatted from zero bytes.
    trPrintf(trSrcFile, __LINE__, "                 insDateLower: %s, insDateUpper: %s\n",
             dateText(v + 17).c_str(), dateText(v + 24).c_str());
  }
  return send(sess, v, "cuObjectDescQry: Received rc: %d trying to send ObjectDescQry verb\n");
}

// Reads one description entry. Each output pointer may be null. The outputs are filled one after
// another, so they count only when the result is 0: a bad owner field is found after descr has
// been written.
int cuGetObjectDescQryResp(Sess_o* sess, char* descr, unsigned descrSize, char* owner, unsigned ownerSize,
                           nfDate* insDate, uint8_t* descrVer, uint8_t* objectSetType) {
  static const StreamTexts t = {"cuObjectDescQryResp: Server aborted txn, reason: %d\n",
                                "cuObjectDescQryResp: Out of sequence verb received; EndTxn wanted\n", false, false};
  unsigned char* v = nullptr;
  int rc = recv(sess, &v, nullptr);
  if (rc != 0) return rc;
  const unsigned code = GetVerbCode(v);
  if (common(v, code, t, &rc)) return rc;
  if (code != VB_ObjectDescQryResp) return foreign(v, t);
  try {
    const vbFields fv(v);
    if (checkFixed(v, OS_OBJECTDESCQRYRESP_LEN)) throw RC_PROTOCOL;
    // The data area begins right behind the fixed part; the descriptors are resolved against this
    // address.
    const unsigned char* data = v + OS_OBJECTDESCQRYRESP_LEN;
    const cliType_t ct = cuGetClientType(sess);
    char d[256] = {}, o[65] = {};
    cuExtractVcharFunc(13, v, fv.vchar(5), data, descr ? descr : d, descr ? descrSize : sizeof d, sess, 0, ct, "descr",
                       trSrcFile, __LINE__);
    cuExtractVcharFunc(13, v, fv.vchar(9), data, owner ? owner : o, owner ? ownerSize : sizeof o, sess, 0, ct, "owner",
                       trSrcFile, __LINE__);
    getDate(insDate, fv.date(13));
    if (descrVer) *descrVer = fv.u8(20);
    if (objectSetType) *objectSetType = fv.u8(21);
    if (TR_VERBINFO) {
      trPrintf(trSrcFile, __LINE__, "cuObjectDescQryResp: version: '%u', owner: '%s', objectSetType: '%u'\n",
               static_cast<unsigned>(fv.u8(4)), owner ? owner : o, static_cast<unsigned>(fv.u8(21)));
      trPrintf(trSrcFile, __LINE__, "                     descrVer: '%u', desc: '%s'\n", static_cast<unsigned>(fv.u8(20)),
               descr ? descr : d);
      trPrintf(trSrcFile, __LINE__, "                     insDate: %s\n", dateText(fv.date(13)).c_str());
    }
  } catch (int thrown) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "cuGetObjectDescQryResp: caught %d\n", thrown);
    return thrown;
  }
  return 0;
}

// ---- ObjectSetQuery ---------------------------------------------------------

int cuObjectSetQuery(Sess_o* sess, const char* node, const char* owner, const char* objectSetName,
                     uint8_t objectSetType, const char* descr, const nfDate* insDateLower,
                     const nfDate* insDateUpper, const nfDate* expDateLower, const nfDate* expDateUpper,
                     uint8_t objectSetDataType, int tocReqd) {
  if (node == nullptr || objectSetName == nullptr) return RC_INVALID_PARM;
  unsigned char* v = sess->sessGetBufferP();
  if (v == nullptr) return RC_PROTOCOL;
  memset(v, 0, OS_OBJECTSETQUERY_LEN);
  // With the extended header a verb's own fields begin at byte 12, with the short one at byte 4.
  // The version comes first here and the first descriptor follows at 13.
  v[12] = 2;
  const std::string n = upper7(node), name = upper7(objectSetName);
  const char* o = ownerOrAny(owner);
  cuFieldWriter w(sess, v, OS_OBJECTSETQUERY_LEN, cuBufferRoom(false, OS_OBJECTSETQUERY_LEN));
  int rc = w.text(13, 11, NOENCODE, n.c_str());
  if (rc == 0) rc = w.text(17, 8, DOENCODE, o);
  // The set name is encoded here, so a pattern such as "ABC*" can select several sets;
  // cuObjectSetContentsQuery puts its set name without encoding.
  if (rc == 0) rc = w.text(21, 11, DOENCODE, name.c_str());
  if (rc == 0) rc = w.text(26, 13, DOENCODE, descr);
  if (rc != 0) return rc;
  v[25] = objectSetType;
  putDate(v + 30, insDateLower);
  putDate(v + 37, insDateUpper);
  putDate(v + 44, expDateLower);
  putDate(v + 51, expDateUpper);
  v[58] = objectSetDataType;
  // Only the low byte travels: 1 goes out as 1, 256 would go out as 0.
  v[59] = static_cast<unsigned char>(tocReqd & 0xFF);
  SetVerbHdrExt(v, VB_ObjectSetQuery, w.total());
  if (TR_VERBINFO) {
    trPrintf(trSrcFile, __LINE__, "cuObjectSetQuery: version: '%u', node: '%s', owner: '%s'\n", 2u, n.c_str(), o);
    trPrintf(trSrcFile, __LINE__, "                  objectSetName: '%s', objectSetType: '%u'\n", name.c_str(),
             static_cast<unsigned>(objectSetType));
    trPrintf(trSrcFile, __LINE__, "                  desc: '%s'\n", descr ? descr : "");
    trPrintf(trSrcFile, __LINE__, "                  insDateLower: %s, insDateUpper: %s\n", dateText(v + 30).c_str(),
             dateText(v + 37).c_str());
    trPrintf(trSrcFile, __LINE__, "                  expDateLower: %s, expDateUpper: %s\n", dateText(v + 44).c_str(),
             dateText(v + 51).c_str());
    trPrintf(trSrcFile, __LINE__, "                  objectSetDataType: '%u'\n", static_cast<unsigned>(v[58]));
  }
  return send(sess, v, "cuObjectSetQuery: Received rc: %d trying to send ObjectSetQuery verb\n");
}

// Reads one object-set entry into *a. The caller sets the text buffers and their sizes beforehand;
// a null buffer means the text is not wanted. On success a->fsList is a new string that the caller
// must release with ZORFREE; on every other result it is null.
int cuReadObjectSetAnswer(Sess_o* sess, cuObjectSetAnswer* a) {
  static const StreamTexts t = {"cuObjectSetQryResp: Server aborted txn, reason: %d\n",
                                "cuObjectSetQryResp: Out of sequence verb received; EndTxn wanted\n", false, false};
  a->fsList = nullptr;
  unsigned char* v = nullptr;
  int rc = recv(sess, &v, nullptr);
  if (rc != 0) return rc;
  const unsigned code = GetVerbCode(v);
  if (common(v, code, t, &rc)) return rc;
  if (code != VB_ObjectSetInsNorm) return foreign(v, t);
  // Held locally until the whole entry is read, so the handler below can free it whichever later
  // field throws.
  char* list = nullptr;
  try {
    const vbFields fv(v);
    if (checkFixed(v, OS_OBJECTSETINSNORM_LEN)) throw RC_PROTOCOL;
    const unsigned char* data = v + OS_OBJECTSETINSNORM_LEN;
    const cliType_t ct = cuGetClientType(sess);
    // A text the caller does not want is still checked, into a scratch buffer as
    // large as any field can be.
    std::string scratch(0x10000, '\0');
    // A field's length is a 16-bit value, at most 65535, and with the terminator that makes the
    // 0x10000 bytes of scratch. The unwanted texts share it, each overwriting the one before.
    auto text = [&](unsigned off, const cuTextBuf& dest, const char* name) {
      cuExtractVcharFunc(13, v, fv.vchar(off), data, dest.buf ? dest.buf : scratch.data(),
                         dest.buf ? dest.size : static_cast<unsigned>(scratch.size()), sess, 0, ct, name, trSrcFile,
                         __LINE__);
    };
    text(13, a->nodeName, "nodeName");
    text(17, a->platform, "platform");
    text(21, a->domainName, "domainName");
    text(25, a->objectSetName, "objectSetName");
    a->objectSetType = fv.u8(29);
    a->tocExists = fv.u8(30);
    // The descriptor has to be proved before its length is used, because that length sizes the
    // allocation and the extraction that follow.
    if (!cuIsValidVcharFunc(v, fv.vchar(31), data, trSrcFile, __LINE__)) throw RC_PROTOCOL;
    // The length is the second half of the four-byte descriptor at 31, hence offset 33.
    const unsigned listLen = fv.u16(33);
    // The extra byte is for the terminator. An empty list still gets a one-byte buffer, so a
    // successful read never gives a null list.
    list = static_cast<char*>(ZORMALLOC(listLen + 1));
    if (list == nullptr) throw RC_NO_MEMORY;
    cuExtractVcharFunc(13, v, fv.vchar(31), data, list, listLen + 1, sess, 0, ct, "fsNameList", trSrcFile, __LINE__);
    text(35, a->descr, "descr");
    text(39, a->command, "command");
    text(43, a->langAttr, "langAttr");
    a->retention = fv.u32(47);
    getDate(&a->generationDate, fv.date(51));
    a->objId = fv.pair(58);
    text(78, a->serverName, "serverName");
    a->protocol = fv.u8(82);
    a->dataType = fv.u8(83);
    a->baseObjId = fv.pair(84);
    text(92, a->nodeList, "nodeNmList");
    a->baseDataType = fv.u8(96);
    if (TR_VERBINFO) {
      trPrintf(trSrcFile, __LINE__, "cuObjectSetQryResp: version: '%u', node: '%s', domainName: '%s'\n",
               static_cast<unsigned>(fv.u8(12)), a->nodeName.buf ? a->nodeName.buf : "",
               a->domainName.buf ? a->domainName.buf : "");
      trPrintf(trSrcFile, __LINE__, "                    objectSetName: '%s', objectSetType: '%u', tocExists: '%u'\n",
               a->objectSetName.buf ? a->objectSetName.buf : "", static_cast<unsigned>(fv.u8(29)),
               static_cast<unsigned>(fv.u8(30)));
      trPrintf(trSrcFile, __LINE__, "                    fsNameList: '%s', retention: '%u', generated: %s\n", list,
               static_cast<unsigned>(fv.u32(47)), dateText(fv.date(51)).c_str());
    }
  } catch (int thrown) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "cuGetObjectSetQryResp: caught %d\n", thrown);
    // The list exists only if the throw came after its allocation; without this it would be lost,
    // as a->fsList is still null.
    if (list) ZORFREE(list);
    return thrown;
  }
  // Ownership passes to the caller here, after the last step that can throw.
  a->fsList = list;
  return 0;
}

// The same read with a separate pointer for each value. It packs the text buffers into a
// cuObjectSetAnswer, ties the other outputs to its members through cuAnswerOuts, and leaves the
// work to cuReadObjectSetAnswer.
int cuGetObjectSetQryResp(Sess_o* sess, char* nodeName, unsigned nodeNameSize, char* platform, unsigned platformSize,
                          char* domainName, unsigned domainNameSize, char* objectSetName, unsigned objectSetNameSize,
                          uint8_t* objectSetType, uint8_t* tocExists, char** fsList, char* descr, unsigned descrSize,
                          char* command, unsigned commandSize, char* langAttr, unsigned langAttrSize,
                          uint32_t* retention, nfDate* generationDate, uint64_t* objId, char* serverName,
                          unsigned serverNameSize, uint8_t* protocol, uint8_t* dataType, uint64_t* baseObjId,
                          char* nodeList, unsigned nodeListSize, uint8_t* baseDataType) {
  cuObjectSetAnswer a;
  a.nodeName = {nodeName, nodeNameSize};
  a.platform = {platform, platformSize};
  a.domainName = {domainName, domainNameSize};
  a.objectSetName = {objectSetName, objectSetNameSize};
  a.descr = {descr, descrSize};
  a.command = {command, commandSize};
  a.langAttr = {langAttr, langAttrSize};
  a.serverName = {serverName, serverNameSize};
  a.nodeList = {nodeList, nodeListSize};
  cuAnswerOuts m;
  m.link(objectSetType, &a.objectSetType);
  m.link(tocExists, &a.tocExists);
  m.link(retention, &a.retention);
  m.link(generationDate, &a.generationDate);
  m.link(objId, &a.objId);
  m.link(protocol, &a.protocol);
  m.link(dataType, &a.dataType);
  m.link(baseObjId, &a.baseObjId);
  m.link(baseDataType, &a.baseDataType);
  // Cleared before the read, so a caller that frees the list after a failure finds null instead of
  // an old pointer.
  if (fsList) *fsList = nullptr;
  const int rc = cuReadObjectSetAnswer(sess, &a);
  // Stands before the test of rc, so it runs after a failed read as well.
  m.giveBack();
  if (rc != 0) return rc;
  // The list passes to the caller when asked for; otherwise it has to be freed here, because the
  // read allocates it in either case.
  if (fsList) *fsList = a.fsList;
  else ZORFREE(a.fsList);
  return 0;
}

// ---- ObjectSetContentsQuery -------------------------------------------------

int cuObjectSetContentsQuery(Sess_o* sess, const char* setNode, const char* setOwner, const char* objectSetName,
                             uint8_t objectSetType, const char* node, const char* owner, uint8_t objType,
                             fileSpec_t* fs) {
  // The set's node and name are required. The contents node, both owners and fs may be null: the
  // node then goes out empty and the owners as gStrOSAnyMatch.
  if (setNode == nullptr || objectSetName == nullptr) return RC_INVALID_PARM;
  unsigned char* v = sess->sessGetBufferP();
  if (v == nullptr) return RC_PROTOCOL;
  memset(v, 0, OS_OBJECTSETCONTENTSQUERY_LEN);
  v[12] = 1;
  const cliType_t ct = cuGetClientType(sess);
  const std::string sn = upper7(setNode), name = upper7(objectSetName), n = upper7(node);
  const char* so = ownerOrAny(setOwner);
  const char* o = ownerOrAny(owner);
  // The names of the file-name object, upper-cased unless its file space is case-sensitive;
  // the delimiter moves from the name part to the end of the directory part.
  std::string fsName, hl, llBuf;
  // Stays null when there is no fs, whereas fsName and hl are then empty strings. Otherwise it
  // points into llBuf, so that string must not be resized while ll is in use.
  char* ll = nullptr;
  if (fs) {
    fsName = fs->fs ? fs->fs : "";
    hl = fs->hl ? fs->hl : "";
    llBuf = fs->ll ? fs->ll : "";
    hl.reserve(hl.size() + 2);
    // The move writes through a raw pointer and cannot grow the string, so room is made first: one
    // byte for the delimiter and one for a terminator.
    hl.resize(hl.size() + 2, '\0');
    ll = llBuf.data();
    if (*ll != '\0') {
      char* h = hl.data();
      // With "/home/u" and "/a.txt" the directory part becomes "/home/u/" and ll is advanced to
      // "a.txt". An fs without a delimiter of its own uses '/'.
      cuInsertSlashHack(h, &ll, fs->dirDelimiter ? fs->dirDelimiter : '/');
    }
    // Drops the padding, so the string's size matches its text again whether or not a delimiter
    // was moved.
    hl.resize(strlen(hl.c_str()));
    cuUpper(fsName.data(), static_cast<unsigned char>(ct), fs);
    cuUpper(hl.data(), static_cast<unsigned char>(ct), fs);
    cuUpper(ll, static_cast<unsigned char>(ct), fs);
  }
  cuFieldWriter w(sess, v, OS_OBJECTSETCONTENTSQUERY_LEN, cuBufferRoom(false, OS_OBJECTSETCONTENTSQUERY_LEN));
  // Node and set names are put literally; the owners and the three path texts are encoded, so
  // wildcards in them reach the server as 0x18 and 0x19.
  int rc = w.text(13, 11, NOENCODE, sn.c_str());
  if (rc == 0) rc = w.text(17, 11, DOENCODE, so);
  if (rc == 0) rc = w.text(21, 11, NOENCODE, name.c_str());
  if (rc == 0) rc = w.text(26, 11, NOENCODE, n.c_str());
  if (rc == 0) rc = w.text(30, 8, DOENCODE, o);
  if (rc == 0) rc = w.text(35, 5, DOENCODE, fsName.c_str());
  if (rc == 0) rc = w.text(39, 1, DOENCODE, hl.c_str());
  if (rc == 0) rc = w.text(43, 2, DOENCODE, ll);
  if (rc != 0) return rc;
  v[25] = objectSetType;
  v[34] = objType;
  SetVerbHdrExt(v, VB_ObjectSetContentsQuery, w.total());
  if (TR_VERBINFO) {
    trPrintf(trSrcFile, __LINE__, "cuObjectSetContentsQuery: version: '%u', setNode: '%s', setOwner: '%s'\n", 1u,
             sn.c_str(), so);
    trPrintf(trSrcFile, __LINE__, "                          objectSetName: '%s', objectSetType: '%u'\n",
             name.c_str(), static_cast<unsigned>(objectSetType));
    trPrintf(trSrcFile, __LINE__, "                          node: '%s', owner: '%s', objType: '%u'\n", n.c_str(), o,
             static_cast<unsigned>(objType));
    trPrintf(trSrcFile, __LINE__, "                          fsName: '%s', hl: '%s', ll: '%s'\n", fsName.c_str(),
             hl.c_str(), ll ? ll : "");
  }
  return send(sess, v, "cuObjectSetContentsQuery: Received rc: %d trying to send ObjectSetContentsQuery verb\n");
}

// Reads one table-of-contents entry, which comes in two forms. VB_ObjectSetTOC delivers only the
// file-space name; hl and ll are then left as they were and the attributes stay zero.
// VB_ObjectInsNorm delivers the path, the file space and, for most object types, the attributes.
// csFlag matters only to the first form, since the second carries its own code page.
int cuGetObjectSetTOCResp(Sess_o* sess, char* fsName, unsigned fsNameSize, char* hl, unsigned hlSize, char* ll,
                          unsigned llSize, Attrib* attrib, ServerAttrib* srvAttrib, unsigned char csFlag) {
  static const StreamTexts t = {"cuGetObjectSetTocResp: Server aborted txn, reason: %d\n",
                                "cuGetObjectSetTocResp: Out of sequence verb received; EndTxn wanted\n", true, true};
  // Cleared before the receive, so no return from here on leaves values of an earlier entry in the
  // attributes.
  if (attrib) memset(attrib, 0, sizeof *attrib);
  if (srvAttrib) memset(srvAttrib, 0, sizeof *srvAttrib);
  unsigned char* v = nullptr;
  int rc = recv(sess, &v, nullptr);
  if (rc != 0) return rc;
  const unsigned code = GetVerbCode(v);
  if (common(v, code, t, &rc)) return rc;
  if (code != VB_ObjectInsNorm && code != VB_ObjectSetTOC) return foreign(v, t);
  const cliType_t ct = cuGetClientType(sess);
  try {
    const vbFields fv(v);
    if (code == VB_ObjectSetTOC) {
      if (checkFixed(v, OS_OBJECTSETTOC_LEN)) throw RC_PROTOCOL;
      const unsigned char* data = v + OS_OBJECTSETTOC_LEN;
      char scratch[kTraceNameSize];
      // The file space is the one output of this form. The other texts below are extracted for the
      // trace alone.
      cuExtractVcharFunc(5, v, fv.vchar(26), data, fsName ? fsName : scratch, fsName ? fsNameSize : sizeof scratch, sess,
                         csFlag, ct, "fsName", trSrcFile, __LINE__);
      if (TR_VERBINFO) {
        char node[kTraceNameSize], plat[kTraceNameSize], dom[kTraceNameSize], type[kTraceNameSize];
        char h[kTraceHlSize], l[kTraceHlSize];
        cuExtractVcharFunc(11, v, fv.vchar(14), data, node, sizeof node, sess, 0, ct, "nodeName", trSrcFile, __LINE__);
        cuExtractVcharFunc(11, v, fv.vchar(18), data, plat, sizeof plat, sess, 0, ct, "platform", trSrcFile, __LINE__);
        cuExtractVcharFunc(11, v, fv.vchar(22), data, dom, sizeof dom, sess, 0, ct, "domainName", trSrcFile, __LINE__);
        cuExtractVcharFunc(13, v, fv.vchar(30), data, type, sizeof type, sess, 0, ct, "fsType", trSrcFile, __LINE__);
        cuExtractVcharFunc(1, v, fv.vchar(44), data, h, sizeof h, sess, csFlag, ct, "hl", trSrcFile, __LINE__);
        cuExtractVcharFunc(2, v, fv.vchar(48), data, l, sizeof l, sess, csFlag, ct, "ll", trSrcFile, __LINE__);
        trPrintf(trSrcFile, __LINE__, "cuGetObjectSetTocResp: version: '%u', entryType: '%u', node: '%s', \n",
                 static_cast<unsigned>(fv.u8(12)), static_cast<unsigned>(fv.u8(13)), node);
        trPrintf(trSrcFile, __LINE__, "                       platform: '%s', domainName: '%s', fsType: '%s'\n", plat,
                 dom, type);
        trPrintf(trSrcFile, __LINE__, "                       dirDelim: '%c', objType: '%u', hl: '%s', ll: '%s'\n",
                 fv.u8(42) ? fv.u8(42) : ' ', static_cast<unsigned>(fv.u8(43)), h, l);
      }
      return 0;
    }
    if (checkFixed(v, OS_OBJECTINSNORM_LEN)) throw RC_PROTOCOL;
    const unsigned char* data = v + OS_OBJECTINSNORM_LEN;
    // Version 1 entries are taken as not unicode without a look at offset 118; from version 2 on
    // the code page there decides.
    const unsigned char uni = fv.u8(12) >= 2 && fv.u16(118) == kUcs2CodePage ? 1 : 0;
    // A name the caller does not want lands in a scratch buffer as large as any field.
    std::string hs, ls, fss;
    // The scratch string is sized only when needed, and its size is read two lines further down,
    // after the resize. The name part gets one byte more than the directory part because one is
    // withheld from its extraction.
    char* h = hl ? hl : (hs.resize(0x10001), hs.data());
    char* l = ll ? ll : (ls.resize(0x10002), ls.data());
    const unsigned hsz = hl ? hlSize : static_cast<unsigned>(hs.size());
    const unsigned lsz = ll ? llSize : static_cast<unsigned>(ls.size());
    cuExtractVcharFunc(1, v, fv.vchar(36), data, h, hsz, sess, uni, ct, "hl", trSrcFile, __LINE__);
    // One byte of ll's buffer stays free for the delimiter the move brings over.
    cuExtractVcharFunc(2, v, fv.vchar(40), data, l, lsz > 1 ? lsz - 1 : 0, sess, uni, ct, "ll", trSrcFile, __LINE__);
    // The reverse of the move made when names are sent: "/home/u/" and "a.txt" become "/home/u"
    // and "/a.txt". The delimiter comes from the entry itself, at byte 34.
    cuExtractSlashHack(h, l, static_cast<char>(fv.u8(34)));
    char* f = fsName ? fsName : (fss.resize(0x10001), fss.data());
    cuExtractVcharFunc(5, v, fv.vchar(26), data, f, fsName ? fsNameSize : static_cast<unsigned>(fss.size()), sess, uni, ct,
                       "fsName", trSrcFile, __LINE__);
    const uint8_t type = fv.u8(35);
    // For these types the names are the whole answer: both attribute structures stay zeroed and
    // the call succeeds.
    if (type == 8 || type == 20 || type == 21) return 0;
    if (srvAttrib) {
      srvAttrib->objType = type;
      srvAttrib->objId = fv.pair(83);
      srvAttrib->objState = fv.u8(133);
      getDate(&srvAttrib->insDate, fv.date(68));
    }
    Attrib scratchAttr;
    // A structure is needed even when the caller wants none, because the name conversion at the
    // end takes os and client from it.
    Attrib* a = attrib ? attrib : &scratchAttr;
    if (!attrib) memset(a, 0, sizeof *a);
    const unsigned char* block = nullptr;
    // block points into the received verb and is not a copy, so it must be used before that buffer
    // is given up or filled again. An empty field gives null and length 0.
    const unsigned blockLen = cuGetVcharFunc(v, fv.vchar(56), data, &block, "objInfo", trSrcFile, __LINE__);
    rc = NetToAttrib(a, block, blockLen);
    // Set after NetToAttrib, so the entry's own date at 68 stands whatever the attribute block
    // held; the same order applies to the two assignments that follow.
    getDate(&a->insDate, fv.date(68));
    a->insDateBits = 3;
    a->status &= ~ATTR_STATUS_OLDFMT;
    // Needs the attributes just decoded, so it is skipped when NetToAttrib failed, and also for
    // clients of type ctCLAPI. The result of the call is NetToAttrib's code.
    if (rc == 0 && ct != ctCLAPI) CnvtName(block, blockLen, h, l, a->os, a->client);
    return rc;
  } catch (int thrown) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "cuGetObjectSetTocResp: caught %d\n", thrown);
    return thrown;
  }
}

// ---- File-space queries of object sets ----------------------------------------

namespace {

// Opens a transaction and clears the first fixed bytes of the verb buffer, *v.
int beginQuery(Sess_o* sess, unsigned fixed, unsigned char** v) {
  // The transaction must be open before the query is built. After a failure *v is not usable, so
  // callers test the result before touching the verb.
  int rc = cuBeginTxn(sess);
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20115, rc);
    return rc;
  }
  *v = sess->sessGetBufferP();
  if (*v == nullptr) return RC_PROTOCOL;
  memset(*v, 0, fixed);
  return 0;
}

}  // namespace


// Asks by node, file space and set name inside a new transaction. csFlag applies to the file-space
// name alone. A null node or set name goes out empty, and a null volType as 0.
int cuFSObjSetQry(Sess_o* sess, const char* node, const char* fsName, const char* objSetName, uint8_t* volType,
                  int caseSensitive, unsigned char csFlag) {
  unsigned char* v = nullptr;
  int rc = beginQuery(sess, OS_FSOBJECTSETQRY_LEN, &v);
  if (rc != 0) return rc;
  const std::string n = upper7(node);
  std::string set = objSetName ? objSetName : "";
  // Any value other than 1 upper-cases the set name; the node is upper-cased either way.
  if (caseSensitive != 1) StrUpper7Bit(set.data());
  cuFieldWriter w(sess, v, OS_FSOBJECTSETQRY_LEN, cuBufferRoom(true, OS_FSOBJECTSETQRY_LEN));
  rc = w.text(4, 11, NOENCODE, n.c_str());
  if (rc == 0) rc = w.text(8, 0, DOENCODE, fsName, csFlag);
  if (rc == 0) rc = w.text(12, 11, NOENCODE, set.c_str());
  if (rc != 0) return rc;
  v[16] = volType ? *volType : 0;
  v[17] = 0;
  SetVerbHdr(v, VB_FSObjectSetQry, w.total());
  return send(sess, v, "cuFSObjectSetQry:  error sending verb - rc = %d\n");
}

int cuObjectSetforFSQuery(Sess_o* sess, const char* node, const char* fsName, unsigned char csFlag) {
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "ObjectSetforFSQueryVerb: node: %s fsName: %s\n", node ? node : "",
           fsName ? fsName : "");
  unsigned char* v = nullptr;
  int rc = beginQuery(sess, OS_OBJECTSETFORFSQUERY_LEN, &v);
  if (rc != 0) return rc;
  // The version takes two bytes here, 12 and 13, so the first descriptor stands at 14 and not at
  // 13 as in the other extended queries.
  SetTwo(v + 12, 1);
  const std::string n = upper7(node);
  cuFieldWriter w(sess, v, OS_OBJECTSETFORFSQUERY_LEN, cuBufferRoom(false, OS_OBJECTSETFORFSQUERY_LEN));
  rc = w.text(14, 11, NOENCODE, n.c_str());
  if (rc == 0) rc = w.text(18, 0, DOENCODE, fsName, csFlag);
  if (rc != 0) return rc;
  SetVerbHdrExt(v, VB_ObjectSetforFSQuery, w.total());
  return send(sess, v, "cuObjectSetforFSQuery:  error sending verb - rc = %d\n");
}

// Reads one file-space entry in either of its two forms. Unlike the object-set reader it skips a
// text the caller does not want without checking it. *fsInfoLen is both input and output: the room
// in fsInfo on entry, the bytes copied on return.
int cuGetFSObjSetQryResp(Sess_o* sess, char* fsName, unsigned fsNameSize, uint32_t* fsID, char* fsType,
                         unsigned fsTypeSize, uint8_t* fsInfo, uint16_t* fsInfoLen, char* dirDelimiter,
                         uint16_t* codePage, nfDate* backStartDate, nfDate* backCompleteDate, nfDate* incrImageDate,
                         uint8_t* fsRenameState) {
  // With both texts null, aborts and foreign verbs are reported through the numbered messages
  // 20120 and 20121.
  static const StreamTexts t = {nullptr, nullptr, false, false};
  unsigned char* v = nullptr;
  int rc = recv(sess, &v, "cuGetObjSetFSQryResp: error receiving verb %d\n");
  if (rc != 0) return rc;
  const unsigned code = GetVerbCode(v);
  if (common(v, code, t, &rc)) return rc;
  if (code != VB_FSQryRespEnhanced && code != VB_FSQryRespEnhanced2) return foreign(v, t);
  try {
    const vbFields fv(v);
    const bool enh2 = code == VB_FSQryRespEnhanced2;
    const unsigned fixed = enh2 ? CU_FSQRYRESPENH2_LEN : CU_FSQRYRESPENH_LEN;
    if (checkFixed(v, fixed)) throw RC_PROTOCOL;
    // The code page, for instance, is at 21 in the first form and at 24 in the second. Every
    // offset below, except that of the data start, is given for the first form and needs + b.
    const unsigned b = enh2 ? 3 : 0;  // the second form's fields stand three bytes further
    // The second form states where its data begins, so that value comes from the server and is
    // held against the verb's length before it is used.
    const unsigned dataStart = enh2 ? fv.u16(5) : fixed;
    if (dataStart > GetVerbLen(v)) throw RC_PROTOCOL;
    const unsigned char* data = v + dataStart;
    const cliType_t ct = cuGetClientType(sess);
    // Read ahead of the texts because it decides how they are converted.
    const uint16_t cp = fv.u16(21 + b);
    const unsigned char uni = cp == kUcs2CodePage ? 1 : 0;
    if (fsName) cuExtractVcharFunc(5, v, fv.vchar(4 + b), data, fsName, fsNameSize, sess, uni, ct, "fsName", trSrcFile, __LINE__);
    if (fsID) *fsID = fv.u32(8 + b);
    if (fsType)
      cuExtractVcharFunc(13, v, fv.vchar(12 + b), data, fsType, fsTypeSize, sess, uni, ct, "fsType", trSrcFile, __LINE__);
    if (fsInfoLen) {
      const unsigned char* field = nullptr;
      unsigned n = cuGetVcharFunc(v, fv.vchar(16 + b), data, &field, "fsInfo", trSrcFile, __LINE__);
      // A longer field is cut to OS_FSINFO_MAX before the room is tested, so a buffer of that size
      // is always enough.
      if (n > OS_FSINFO_MAX) n = OS_FSINFO_MAX;
      // Too little room fails the whole call instead of shortening the data: with room for 10
      // bytes a 20-byte field is refused. The test also applies when fsInfo is null, where a
      // passing call sets the length to 0.
      if (*fsInfoLen < n) {
        TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuGetFSObjSetQryResp: insufficient buffer: %u vs. %u\n", n,
                 static_cast<unsigned>(*fsInfoLen));
        throw RC_PROTOCOL;
      }
      if (fsInfo && n) memcpy(fsInfo, field, n);
      *fsInfoLen = static_cast<uint16_t>(fsInfo ? n : 0);
    }
    if (dirDelimiter) *dirDelimiter = static_cast<char>(fv.u8(20 + b));
    if (codePage) *codePage = cp;
    getDate(backStartDate, fv.date(23 + b));
    getDate(backCompleteDate, fv.date(30 + b));
    getDate(incrImageDate, fv.date(53 + b));
    // The state is taken from the verb only when the session has this function. Otherwise
    // *fsRenameState keeps its value, so the caller should initialise it.
    const bool rename = sess->sessTestFuncMap(SESS_FUNC_FS_RENAME_STATE);
    if (fsRenameState && rename) *fsRenameState = fv.u8(60 + b);
    if (TR_VERBINFO) {
      trPrintf(trSrcFile, __LINE__, "incrImageDate :%s\n", dateText(fv.date(53 + b)).c_str());
      trPrintf(trSrcFile, __LINE__, "fsRenameState : %s\n", rename ? (fv.u8(60 + b) ? "renamed" : "none") : "n/a");
    }
  } catch (int thrown) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "cuGetFSObjSetQryResp: caught %d\n", thrown);
    return thrown;
  }
  return 0;
}

// ---- Volume requests ----------------------------------------------------------

int cuGetVolumeInfoRequest(Sess_o* sess, uint8_t* volumeOrder, uint8_t* volumeNumber) {
  unsigned char* v = nullptr;
  int rc = recv(sess, &v, nullptr);
  if (rc != 0) return rc;
  dump(v);
  uint8_t order = 0, number = 0;
  // The cursor starts at the order byte and moves on with each read, so the second read takes the
  // number from byte 14. The order of the two reads in the test below matters.
  vbCursor c = vbFields(v).all.From(13);
  if (GetVerbCode(v) != VB_GetVolumeInfo || GetVerbLen(v) < OS_GETVOLUMEINFO_LEN || !c.U8(&order) || !c.U8(&number))
    return RC_PROTOCOL;
  // Stored only after all checks, so a refused verb leaves both outputs unchanged.
  if (volumeOrder) *volumeOrder = order;
  if (volumeNumber) *volumeNumber = number;
  return 0;
}

// Answers the server's request with the volume's type, its name and the record specifications. The
// name is put without wildcard encoding.
int cuSendGetVolumeInfoResp(Sess_o* sess, uint8_t volumeType, const char* volumeName, const uint8_t* recSpecs,
                            uint16_t recSpecsLen) {
  unsigned char* v = sess->sessGetBufferP();
  if (v == nullptr) return RC_PROTOCOL;
  memset(v, 0, OS_GETVOLUMEINFORESP_LEN);
  v[12] = 2;
  v[13] = volumeType;
  cuFieldWriter w(sess, v, OS_GETVOLUMEINFORESP_LEN, cuBufferRoom(false, OS_GETVOLUMEINFORESP_LEN));
  // A null recSpecs forces length 0, whatever recSpecsLen says. This put comes before the name's
  // although its descriptor stands behind it: each put names its own descriptor offset.
  int rc = w.binary(18, recSpecs, recSpecs ? recSpecsLen : 0);
  if (rc == 0) rc = w.text(14, 11, NOENCODE, volumeName, 0);
  if (rc != 0) return rc;
  SetVerbHdrExt(v, VB_GetVolumeInfoResp, w.total());
  if (TR_VERBINFO) {
    trPrintf(trSrcFile, __LINE__, "cuSendGetVolumeInfoResp: version: '%u', volumeType: '%u'\n", 2u,
             static_cast<unsigned>(volumeType));
    trPrintf(trSrcFile, __LINE__, "                         volumeName: '%s'\n", volumeName ? volumeName : "");
  }
  return send(sess, v, "cuSendGetVolumeInfoResp: Received rc: %d trying to send GetVolumeInfoResp verb\n");
}
