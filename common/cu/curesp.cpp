// Receivers of the backup, archive and reconciliation query streams.  One call
// reads verbs until it has one usable entry.  The fixed part of every verb is
// checked against the verb's length before a field is read; variable fields go
// through the checked helpers, whose 136 is caught here.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/com/sess.h"
#include "common/com/sessfeat.h"
#include "common/cu/cumisc.h"
#include "common/cu/curesp.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/fio/fsinfo.h"
#include "common/mem/zormem.h"
#include "common/unx/pssmall.h"
#include "common/cu/polrec.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/numfmt.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

namespace {

constexpr unsigned QR_VB_ENDTXN = 19;  // EndTxn closes every stream

// The layout of the verb in hand, picked from its verb code by the receivers. It decides the fixed
// length, the field offsets and the width of the restore order; fBack and fArch are the two plain
// forms that carry the short restore order.
enum Form { fBack, fBackEnh2, fBackEnh3, fBackActive, fArch, fArchEnh2, fPit, fPitEnh };

// Gives two things at once: the least length checkFixed demands, and the start of the variable
// data, since the decoders take verb + fixedLen(f) as the base for the descriptors' offsets. A new
// Form needs its case here, because the fallback 0 would let a verb of any length through
// checkFixed.
unsigned fixedLen(Form f) {
  switch (f) {
    case fBack: return QR_BACKQRYRESP_LEN;
    case fBackEnh2: return QR_BACKQRYRESPENH2_LEN;
    case fBackEnh3: return QR_BACKQRYRESPENH3_LEN;
    case fBackActive: return QR_BACKACTIVEQRYRESP_LEN;
    case fArch: return QR_ARCHQRYRESP_LEN;
    case fArchEnh2: return QR_ARCHQRYRESPENH2_LEN;
    case fPit: return QR_PITRECONQRYRESP_LEN;
    case fPitEnh: return QR_PITRECONQRYRESPENH_LEN;
  }
  return 0;
}

// 0 when the verb holds its fixed part, else 136 with a trace line.
int checkFixed(const char* who, const unsigned char* verb, unsigned need) {
  const unsigned have = GetVerbLen(verb);
  if (have >= need) return 0;
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: verb 0x%x of %u bytes, its fixed part needs %u\n", who,
           GetVerbCode(verb), have, need);
  return RC_PROTOCOL;
}

// A restore order at off: five 32-bit words, or the plain forms' two low words.
dsUint160_t ro5(const vbFields& fv, unsigned off) {
  return Set160(fv.u32(off), fv.u32(off + 4), fv.u32(off + 8), fv.u32(off + 12), fv.u32(off + 16));
}
// The three high words become zero, so both widths end up in the same 160-bit type. The short form
// takes 8 bytes of the verb and the long one 20, which is why the fields behind a restore order
// lie 12 bytes further on in the enhanced forms.
dsUint160_t ro2(const vbFields& fv, unsigned off) { return Set160(0, 0, 0, fv.u32(off), fv.u32(off + 4)); }

// A byte copy with no conversion: nfDate has to keep the layout of the date in the verb, and p
// needs no alignment. The year stays as it was sent, so versionSuffix reads it through GetTwo.
void copyDate(nfDate* d, const unsigned char* p) { memcpy(d, p, sizeof *d); }

// The objInfo field as a block: its bytes and length inside the verb (136 outside).
const unsigned char* vcharBlock(const unsigned char* verb, const unsigned char* vchar, const unsigned char* data,
                                unsigned* len, const char* name) {
  // The result points into the verb; nothing is copied, so it is good only while the verb buffer
  // is.
  const unsigned char* field = nullptr;
  *len = cuGetVcharFunc(verb, vchar, data, &field, name, trSrcFile, __LINE__);
  return field;
}

// Resetting the pointer and the count lets this run again on the same structure. groupList must be
// null or come from ZORMALLOC, which the receivers ensure by zeroing the structure before they
// decode.
void clearGroups(ServerAttrib* s) {
  if (s->groupList) ZORFREE(s->groupList);
  s->groupList = nullptr;
  s->groupCount = 0;
}

// The group list field (glen bytes): whole entries of type and 64-bit id, through the
// cursor over the field.  0, or 102 when the list cannot be held.
int takeGroups(ServerAttrib* s, const unsigned char* g, unsigned glen) {
  // The division drops an incomplete entry at the end of the field. A field shorter than one entry
  // gives count 0 and returns 0 with no list allocated.
  const unsigned count = glen / QR_GROUP_WIRE_LEN;
  if (count == 0) return 0;
  s->groupList = static_cast<groupEntry_t*>(ZORMALLOC(count * sizeof(groupEntry_t)));
  if (s->groupList == nullptr) return RC_NO_MEMORY;
  vbCursor c(g, glen);
  for (unsigned i = 0; i < count; i++) {
    uint8_t type = 0;
    uint64_t id = 0;
    c.U8(&type);  // count entries lie whole in the field
    c.U32Pair(&id);
    s->groupList[i].groupType = type;
    s->groupList[i].objId = id;
  }
  // Set last, so a failed allocation leaves the count at zero beside the null list. The
  // descriptor's length is a 16-bit value, so the count fits.
  s->groupCount = static_cast<uint16_t>(count);
  return 0;
}

// Attrib fields that come from the verb rather than from objInfo.
void fillPolicy(Sess_o* sess, Attrib* a, uint32_t mc, uint32_t cg, const nfDate* ins) {
  a->mcNum = mc;
  a->cgNum = cg;
  // Stays null when the session has no policy object or the object offers no lookup, so users of
  // the Attrib must expect a null class name.
  a->mgmtClass = nullptr;
  policyObject_t* p = sess->sessGetPolicyObject();
  if (p && p->psqGetMC_N) a->mgmtClass = p->psqGetMC_N(p, mc, 1);
  // The base object of a delta is passed without a date and gets minus infinity instead of the
  // entry's own insertion date.
  if (ins) a->insDate = *ins;
  else dateSetMinusInfinite(&a->insDate);
  a->insDateBits = 3;
  a->status &= ~ATTR_STATUS_OLDFMT;
}

// The low-level name with the insertion date in it (test flag GETALLVERSIONS).
void versionSuffix(char* ll, unsigned llSize, const nfDate& d) {
  // Takes the extension from the last dot but leaves the full name in old, so the extension shows
  // up twice: "/a.txt" inserted on 5 March 2024 at 10:15:30 becomes
  // "/a.txt-SM[20240305101530].txt". Without a dot nothing follows the bracket.
  const char* dot = strrchr(ll, '.');
  std::string ext = dot ? dot : "";
  std::string old = ll;
  char out[1024];
  const int y = GetTwo(d.year);
  // The 20 is "-SM[" (4), fourteen digits, "]" (1) and the terminating zero.
  if (old.size() + ext.size() + 20 < 512) {
    snprintf(out, sizeof out, "%s-SM[%4d%02d%02d%02d%02d%02d]%s", old.c_str(), y, d.mon, d.day, d.hour, d.min, d.sec,
             ext.c_str());
  } else {
    // Cuts the name so that the result fills exactly 512 bytes with its terminator. For a
    // 600-character name with a 4-character extension, keep is 485, and 485 + 3 dots + 19 for the
    // stamp + 4 is 511. An extension of 489 characters or more leaves nothing of the name itself.
    const size_t keep = ext.size() < 489 ? 489 - ext.size() : 0;
    old.resize(std::min(old.size(), keep));
    snprintf(out, sizeof out, "%s...-SM[%4d%02d%02d%02d%02d%02d]%s", old.c_str(), y, d.mon, d.day, d.hour, d.min,
             d.sec, ext.c_str());
  }
  // The text is built in out first because ll is also the source. A caller's buffer smaller than
  // the result cuts off the tail.
  snprintf(ll, llSize, "%s", out);
}

// An EndTxn: 121, or the abort reason (logged unless 2).
int endTxn(const char* who, const unsigned char* verb, unsigned abortMsg) {
  if (checkFixed(who, verb, QR_ENDTXN_LEN) != 0) return RC_PROTOCOL;
  const vbFields fv(verb);
  // Byte 4 is the vote and 2 means abort; other values count as the normal end of the stream. Byte
  // 5, the reason, is looked at only after an abort.
  if (fv.u8(4) != 2) return RC_NO_MORE;
  const unsigned reason = fv.u8(5);
  if (reason != ABORT_NO_MATCH) trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, abortMsg, reason);
  return static_cast<int>(reason);
}

// The verb is dumped only under session tracing, while the log message is written regardless. The
// rest of the stream is not read here, so the caller gets 136 with the server's remaining verbs
// still to come.
int unexpected(const char* who, const unsigned char* verb, unsigned msg) {
  trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, msg, GetVerbCode(verb));
  if (TR_SESSION) trPrintVerb(trSrcFile, __LINE__, verb);
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: unexpected verb 0x%x\n", who, GetVerbCode(verb));
  return RC_PROTOCOL;
}

// The high-level name field is longer than the receivers accept: log and skip.
bool hlTooLong(const unsigned char* verb, const unsigned char* vchar, const unsigned char* data) {
  // Reads the raw length from the descriptor, before the name is extracted, so that decodeBackArch
  // can drop the entry. A length equal to the limit still passes. The API decoder and the
  // point-in-time receiver do not apply this limit.
  vbCursor d(vchar, sizeof(nfVchar));
  uint16_t off = 0, n = 0;
  d.U16(&off);  // the descriptor's four bytes were taken from the verb
  d.U16(&n);
  if (n <= QR_MAX_HL_ACCEPTED) return false;
  std::string name;
  // The name is wanted for the message alone, and its bytes are touched only once the field is
  // known to lie inside the verb; otherwise the message carries an empty name.
  if (cuIsValidVcharFunc(verb, vchar, data, trSrcFile, __LINE__))
    name.assign(reinterpret_cast<const char*>(data + off), n);
  trNlsLogPrintf(trSrcFile, __LINE__, TR_VERBINFO, 14056, name.c_str());
  return true;
}

// The order matters: both names must be extracted before the delimiter can move from one to the
// other, and the HFS conversion works on the names as they stand after that move. Values of
// hfsConvert other than 1 leave them as they are.
void extractNames(Sess_o* sess, const unsigned char* verb, const unsigned char* hlV, const unsigned char* llV,
                  const unsigned char* data, char* hl, unsigned hlSize, char* ll, unsigned llSize,
                  unsigned char csFlag, int hfsConvert) {
  const cliType_t ct = sess->sessGetClientType();
  cuExtractVcharFunc(1, verb, hlV, data, hl, hlSize, sess, csFlag, ct, "hl", trSrcFile, __LINE__);
  // One byte of ll's buffer stays free for the delimiter the move brings over.
  cuExtractVcharFunc(2, verb, llV, data, ll, llSize > 1 ? llSize - 1 : 0, sess, csFlag, ct, "ll", trSrcFile,
                     __LINE__);
  cuExtractSlashHack(hl, ll, '/');
  if (hfsConvert == 1) {
    psCuUtConvertFromHFS(hl);
    psCuUtConvertFromHFS(ll);
  }
}

// Outcome of converting one block: decoded, skip the entry, or return rc.
enum Conv { cOk, cSkip, cReturn0 };

// On cReturn0 the caller must return *rc, which is not necessarily zero: it is the decoder's code
// for a real failure, or 0 for an entry handed up undecoded. On cSkip *rc still holds the format
// error and is to be ignored.
Conv convert(const char* who, Attrib* a, const unsigned char* verb, const unsigned char* vchar,
             const unsigned char* data, uint32_t fsId, const char* hl, const char* ll, int* rc, bool active) {
  unsigned len = 0;
  const unsigned char* block = vcharBlock(verb, vchar, data, &len, "objInfo");
  *rc = NetToAttrib(a, block, len);
  if (*rc == 0) return cOk;
  if (*rc != RC_BAD_ATTRIB_FORMAT) return cReturn0;  // the dependent-part decoder's code is returned as is
  // Tested before the type, so an active entry in an unknown format is skipped and not handed up
  // like the ones below.
  if (active) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20727, static_cast<unsigned long>(fsId), hl, ll);
    return cSkip;
  }
  // The entry goes to the caller as a success with this type left in the Attrib, which is how the
  // caller can tell that the attributes were not decoded. decodeBackArch returns at once, so the
  // description, the case flag and the name conversion are left out for it.
  if (a->type == NA_TYPE_UNKNOWN_FORMAT) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: Unknown objInfo header format: fsID = %lu, hl = %s, ll = %s\n", who,
             static_cast<unsigned long>(fsId), hl, ll);
    *rc = 0;
    return cReturn0;
  }
  trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "%s(): Unknown attribs format for '%s%s', fsID:%lu, skipping\n", who, hl,
               ll, static_cast<unsigned long>(fsId));
  return cSkip;
}

// One backup or archive entry; 0 decoded, -1 skip, else the code to return.
int decodeBackArch(Sess_o* sess, Form f, const unsigned char* verb, uint32_t* fsId, char* hl, unsigned hlSize,
                   char* ll, unsigned llSize, Attrib* a, Attrib* base, ServerAttrib* s, char* descr,
                   unsigned descrSize, unsigned char csFlag, int* caseSensitive, int* groupLeader, int wantGroups,
                   int hfsConvert, unsigned char* payload, int16_t* payloadLen, unsigned char* mediaClass) {
  // Shared by the backup and archive receivers. A return of -1 sends the caller's loop on to the
  // next verb, so outputs may already be partly written by then. Null is accepted for the optional
  // outputs, but base must be a real Attrib, since a delta entry is decoded into it.
  const bool arch = f == fArch || f == fArchEnh2;
  const bool active = f == fBackActive;
  const char* who = arch ? "cuGetArchQryResp" : "cuGetBackQryResp";
  int rc = checkFixed(who, verb, fixedLen(f));
  if (rc) return rc;
  const vbFields fv(verb);
  const unsigned char* data = verb + fixedLen(f);
  // The active form has neither the file space id (bytes 4 to 7) nor the object type (byte 8), so
  // its names start right behind the verb header.
  const unsigned hlAt = active ? 4 : 9;
  // Offsets of the fields that move between the forms.
  unsigned media = 0, state = 0, ins, exp = 0, objInfo, descrAt = 0;
  // The offsets follow from the restore order at 37: 37 + 8 = 45 is the media byte of the plain
  // forms, 37 + 20 = 57 that of the enhanced ones. Archive verbs have no state byte, so their
  // insertion date comes one byte earlier than in a backup verb. The default stands for fArchEnh2,
  // as the point-in-time forms do not come here. apiDecode has the same table, and the two must
  // change together.
  switch (f) {
    case fBack: media = 45; state = 46; ins = 47; exp = 54; objInfo = 62; break;
    case fBackEnh2: case fBackEnh3: media = 57; state = 58; ins = 59; exp = 66; objInfo = 74; break;
    case fBackActive: ins = 24; objInfo = 32; break;
    case fArch: media = 45; ins = 46; exp = 53; descrAt = 60; objInfo = 65; break;
    default: media = 57; ins = 58; exp = 65; descrAt = 72; objInfo = 77; break;
  }
  if (mediaClass && !active) *mediaClass = fv.u8(media);
  if (hlTooLong(verb, fv.vchar(hlAt), data)) return -1;
  extractNames(sess, verb, fv.vchar(hlAt), fv.vchar(hlAt + 4), data, hl, hlSize, ll, llSize, csFlag, hfsConvert);
  nfDate insDate;
  copyDate(&insDate, fv.date(ins));
  const unsigned cgAt = active ? 12 : 17;
  const uint32_t cg = fv.u32(cgAt), mc = fv.u32(cgAt + 4);
  // An active entry does not carry its file space id, so the value the caller passed in serves for
  // the messages. In the other forms the verb's own id replaces it.
  uint32_t id = fsId ? *fsId : 0;
  if (!active) {
    id = fv.u32(4);
    if (fsId) *fsId = id;
    s->objType = fv.u8(8);
    s->objId = fv.pair(29);
    // Archive verbs carry no state, so their entries are given state 1.
    s->objState = arch ? 1 : fv.u8(state);
    s->insDate = insDate;
    copyDate(&s->expDate, fv.date(exp));
    s->restoreOrder = (f == fBack || f == fArch) ? ro2(fv, 37) : ro5(fv, 37);
    if (f == fArchEnh2) {
      s->retentionInitiated = fv.u8(81);
      s->objHeld = fv.u8(82);
    }
  }
  // A delta has a second attribute block and the restore order of its base. The form is tested
  // first because offset 78 belongs to the group fields of fBackEnh3 and means something else, or
  // lies past the fixed part, in other forms.
  const bool delta = f == fBackEnh3 && fv.u8(78) == 1 && fv.u8(8) == 9;
  if (f == fBackEnh3) {
    s->groupType = fv.u8(78);
    s->groupObjId = fv.pair(79);
    if (groupLeader) *groupLeader = fv.u8(111);
    if (delta) s->baseRestoreOrder = ro5(fv, 87);
    clearGroups(s);
    unsigned glen = 0;
    // The list is taken when the server supports groups, the caller asked for it and its length,
    // the second half of the descriptor at 113, is not zero. Otherwise the list stays null with
    // count 0.
    if (sess->sessTestFuncMap(SESS_FUNC_GROUPS) && wantGroups && fv.u16(115) != 0) {
      const unsigned char* g = vcharBlock(verb, fv.vchar(113), data, &glen, "groupInfo");
      if (takeGroups(s, g, glen) != 0) return RC_NO_MEMORY;
    }
  }
  fillPolicy(sess, a, mc, cg, &insDate);
  if (f == fBackEnh3 && payload && payloadLen) {
    // The payload is copied straight from the verb, past the extracting helpers, so the field's
    // bounds have to be established here first.
    if (!cuIsValidVcharFunc(verb, fv.vchar(objInfo), data, trSrcFile, __LINE__)) {
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "invalid field bQRVerbEnh3P->objInfo\n");
      return RC_PROTOCOL;
    }
    const unsigned flen = fv.u16(objInfo + 2);
    // A field shorter than the header would make the unsigned subtraction below wrap to a huge
    // length.
    if (flen < NA_HDR_LEN) {
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "invalid field bQRVerbEnh3P->objInfo\n");
      return RC_PROTOCOL;
    }
    // The payload is the object information without its header. A field of NA_HDR_LEN + 40 bytes
    // gives 40: a buffer of 64 receives them and the length becomes 40, while a buffer of 32 ends
    // the call with 136.
    const int need = static_cast<int>(flen - NA_HDR_LEN);
    if (*payloadLen < need) {
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "insufficient buffer (%u vs. %u)\n",
               static_cast<unsigned>(*payloadLen), static_cast<unsigned>(need));
      return RC_PROTOCOL;
    }
    memcpy(payload, data + fv.u16(objInfo) + NA_HDR_LEN, need);
    *payloadLen = static_cast<int16_t>(need);
  }
  if (delta) fillPolicy(sess, base, mc, cg, nullptr);
  Conv c = convert(who, a, verb, fv.vchar(objInfo), data, id, hl, ll, &rc, active);
  if (c == cSkip) return -1;
  if (c == cReturn0) return rc;
  if (delta) {
    c = convert(who, base, verb, fv.vchar(107), data, id, hl, ll, &rc, false);
    if (c == cSkip) return -1;
    if (c == cReturn0) return rc;
  }
  if (arch && descr) cuExtractVcharFunc(3, verb, fv.vchar(descrAt), data, descr, descrSize, sess, csFlag,
                                        sess->sessGetClientType(), "descr", trSrcFile, __LINE__);
  // Has to wait for convert, because the file system type comes out of the decoded attributes.
  if (!arch && caseSensitive) *caseSensitive = fioFsIsCaseSensitive(a->fsType);
  // Names for the API client type stay as they were extracted. For the others the conversion needs
  // the os and client values decoded above.
  if (sess->sessGetClientType() != ctCLAPI) {
    unsigned len = 0;
    const unsigned char* block = vcharBlock(verb, fv.vchar(objInfo), data, &len, "objInfo");
    CnvtName(block, len, hl, ll, a->os, a->client);
    if (delta) {
      block = vcharBlock(verb, fv.vchar(107), data, &len, "baseObjInfo");
      CnvtName(block, len, hl, ll, base->os, base->client);
    }
  }
  // Comes after the name conversion so that the stamp lands on the name in its final form. The
  // entry's object type must be 1.
  if ((f == fBackEnh3 || f == fArchEnh2) && TEST_GETALLVERSIONS.on && fv.u8(8) == 1) versionSuffix(ll, llSize, insDate);
  // No hierarchical-storage client runs on this platform, so its per-entry line is not written.
  if (TR_VERBINFO) {
    trNlsPrintf(trSrcFile, __LINE__, active ? 20728 : 20730, who);
    trNlsPrintf(trSrcFile, __LINE__, 20723, static_cast<unsigned long>(id), hl, ll);
    trNlsPrintf(trSrcFile, __LINE__, 20724, static_cast<unsigned>(mc), static_cast<unsigned>(cg));
    if (!active) {
      trNlsPrintf(trSrcFile, __LINE__, 20733, static_cast<unsigned>(s->objType), static_cast<unsigned>(s->objState),
                  static_cast<unsigned>(s->objId >> 32), static_cast<unsigned>(s->objId));
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "           maximum objInfoSize supported: %d\n", 1536);
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "           objInfoSize: %d\n", static_cast<int>(fv.u16(objInfo + 2)));
    }
  }
  return 0;
}

// Turns an int thrown by a field helper into the return value, so callers see one kind of failure.
// Exceptions of other types pass through.
template <class F>
int guarded(const char* who, F body) {
  try {
    return body();
  } catch (int rc) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: caught %d\n", who, rc);
    return rc;
  }
}

}  // namespace

// Loops until an entry is decoded, the stream ends or something fails. When it returns 0, s may
// hold a group list that now belongs to the caller, who must free it before passing the same
// structure again.
int cuGetBackQryResp(Sess_o* sess, uint32_t* fsId, char* hl, unsigned hlSize, char* ll, unsigned llSize, Attrib* a,
                     Attrib* base, ServerAttrib* s, unsigned char csFlag, int* caseSensitive, int* groupLeader,
                     int wantGroups, int hfsConvert, unsigned char* payload, int16_t* payloadLen,
                     unsigned char* mediaClass) {
  if (mediaClass) *mediaClass = 0;
  return guarded("cuGetBackQryResp", [&]() -> int {
    for (;;) {
      // Cleared on each round so that nothing of a skipped entry shows in the next one. The names
      // and the file space id are not cleared and may hold a skipped entry's values when the
      // stream ends.
      memset(a, 0, sizeof *a);
      if (base) memset(base, 0, sizeof *base);
      // This overwrites groupList without freeing it, so no list may still hang there when a round
      // begins; the skip path below releases its own.
      memset(s, 0, sizeof *s);
      unsigned char* verb = nullptr;
      int rc = sess->sessRecvVerb(&verb);
      if (rc != 0) return rc;
      Form f;
      switch (GetVerbCode(verb)) {
        case QR_VB_ENDTXN: return endTxn("cuGetBackQryResp", verb, 20731);
        case VB_BackQryResp: f = fBack; break;
        case VB_BackQryRespEnhanced2: f = fBackEnh2; break;
        case VB_BackQryRespEnhanced3: f = fBackEnh3; break;
        case VB_BackActiveQryResp: f = fBackActive; break;
        default: return unexpected("cuGetBackQryResp", verb, 20732);
      }
      Attrib scratch;
      // A caller that does not want base attributes still needs a place for a delta's second block
      // to be decoded.
      if (base == nullptr) {
        memset(&scratch, 0, sizeof scratch);
        base = &scratch;
      }
      try {
        rc = decodeBackArch(sess, f, verb, fsId, hl, hlSize, ll, llSize, a, base, s, nullptr, 0, csFlag,
                            caseSensitive, groupLeader, wantGroups, hfsConvert, payload, payloadLen, mediaClass);
      } catch (...) {
        // The list may already be allocated when a later field throws. It is released here, and
        // the code travels on to guarded.
        clearGroups(s);
        throw;
      }
      // The lambda changes the caller's parameter itself, and scratch ends with this round.
      // Without the reset, the memset at the top of the next round would write through a dangling
      // pointer.
      if (base == &scratch) base = nullptr;
      // A list therefore leaves this function only together with a 0.
      if (rc == -1 || rc != 0) clearGroups(s);
      if (rc != -1) return rc;
    }
  });
}

int cuGetArchQryResp(Sess_o* sess, uint32_t* fsId, char* hl, unsigned hlSize, char* ll, unsigned llSize, Attrib* a,
                     ServerAttrib* s, char* descr, unsigned descrSize, unsigned char csFlag, int hfsConvert,
                     unsigned char* mediaClass) {
  if (mediaClass) *mediaClass = 0;
  return guarded("cuGetArchQryResp", [&]() -> int {
    for (;;) {
      memset(a, 0, sizeof *a);
      memset(s, 0, sizeof *s);
      unsigned char* verb = nullptr;
      int rc = sess->sessRecvVerb(&verb);
      if (rc != 0) return rc;
      Form f;
      switch (GetVerbCode(verb)) {
        case QR_VB_ENDTXN: return endTxn("cuGetArchQryResp", verb, 20725);
        case VB_ArchQryResp: f = fArch; break;
        case VB_ArchQryRespEnhanced2: f = fArchEnh2; break;
        default: return unexpected("cuGetArchQryResp", verb, 20726);
      }
      // Only there to fill the parameter: delta entries occur in fBackEnh3 alone, so an archive
      // verb does not write to it. For the same reason there is no group list to release in this
      // loop.
      Attrib base;
      memset(&base, 0, sizeof base);
      rc = decodeBackArch(sess, f, verb, fsId, hl, hlSize, ll, llSize, a, &base, s, descr, descrSize, csFlag, nullptr,
                          nullptr, 0, hfsConvert, nullptr, nullptr, mediaClass);
      if (rc != -1) return rc;
    }
  });
}

// Follows the same receive loop with its own layout: object id at 13, restore order at 21,
// descriptor of the attributes at 21 + 20 = 41 and, in the enhanced form, the type and group
// fields from 45 on.
int cuGetPitReconQryResp(Sess_o* sess, uint32_t* fsId, char* hl, unsigned hlSize, char* ll, unsigned llSize,
                         Attrib* a, Attrib* base, ServerAttrib* s, uint8_t* action, unsigned char csFlag,
                         int* caseSensitive, int hfsConvert) {
  const char* who = "cuGetPitReconQryResp";
  return guarded(who, [&]() -> int {
    for (;;) {
      memset(a, 0, sizeof *a);
      if (base) memset(base, 0, sizeof *base);
      memset(s, 0, sizeof *s);
      unsigned char* verb = nullptr;
      int rc = sess->sessRecvVerb(&verb);
      if (rc != 0) return rc;
      Form f;
      switch (GetVerbCode(verb)) {
        case QR_VB_ENDTXN: return endTxn(who, verb, 20731);
        case VB_PITReconQryResp: f = fPit; break;
        case VB_PITReconQryRespEnh: f = fPitEnh; break;
        default: return unexpected(who, verb, 20732);
      }
      rc = checkFixed(who, verb, fixedLen(f));
      if (rc) return rc;
      const vbFields fv(verb);
      const unsigned char* data = verb + fixedLen(f);
      *action = fv.u8(4);
      extractNames(sess, verb, fv.vchar(5), fv.vchar(9), data, hl, hlSize, ll, llSize, csFlag, hfsConvert);
      s->objId = fv.pair(13);
      s->restoreOrder = ro5(fv, 21);
      // The verb has no file space id; the caller's value is used in the messages and is not
      // changed.
      const uint32_t id = fsId ? *fsId : 0;
      bool delta = false;
      if (f == fPitEnh) {
        s->objType = fv.u8(45);
        s->groupType = fv.u8(46);
        s->groupObjId = fv.pair(47);
        delta = fv.u8(46) == 1 && fv.u8(45) == 9;
        if (delta) s->baseRestoreOrder = ro5(fv, 55);
      }
      // For this action the names, ids and restore order are the whole answer. The attribute field
      // is not read and a stays zeroed.
      if (*action == 1) return 0;
      unsigned len = 0;
      const unsigned char* block = vcharBlock(verb, fv.vchar(41), data, &len, "objInfo");
      rc = NetToAttrib(a, block, len);
      if (rc == RC_BAD_ATTRIB_FORMAT) {
        trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20729, static_cast<unsigned long>(id), hl, ll);
        continue;
      }
      if (rc != 0) return rc;
      // The plain form ends here: caseSensitive is left untouched and the names do not go through
      // CnvtName.
      if (f == fPit) return 0;
      if (caseSensitive) *caseSensitive = fioFsIsCaseSensitive(a->fsType);
      if (sess->sessGetClientType() != ctCLAPI) CnvtName(block, len, hl, ll, a->os, a->client);
      // With a null base the second block is passed over, though baseRestoreOrder has been set
      // already. A base in an unknown format drops the whole entry, including the attributes
      // decoded above.
      if (delta && base) {
        block = vcharBlock(verb, fv.vchar(75), data, &len, "baseObjInfo");
        rc = NetToAttrib(base, block, len);
        if (rc == RC_BAD_ATTRIB_FORMAT) {
          trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20729, static_cast<unsigned long>(id), hl, ll);
          continue;
        }
        if (rc != 0) return rc;
      }
      return 0;
    }
  });
}

// ---- The API library's forms ------------------------------------------------

namespace {

// One backup or archive verb for the API library; 0 or the code to return.
int apiDecode(Sess_o* sess, Form f, const unsigned char* verb, uint32_t* fsId, char* hl, unsigned hlSize, char* ll,
              unsigned llSize, ApiReturnAttrib* a, ServerAttrib* s, ApiQueryResp* q, unsigned char csFlag,
              ApiReturnAttrib* base, int* groupLeader, uint8_t* tocStatus, int wantGroups, char* descr,
              unsigned descrSize) {
  // Unlike decodeBackArch this has no skip result: an entry that cannot be decoded is reported to
  // the caller, who decides whether to ask for the next one.
  const bool arch = f == fArch || f == fArchEnh2;
  const bool active = f == fBackActive;
  const char* who = arch ? "cuGetArchQryResp" : "cuGetBackQryResp";
  int rc = checkFixed(who, verb, fixedLen(f));
  if (rc) return rc;
  const vbFields fv(verb);
  if (f == fBackEnh2) TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "cuGetBackQryResp: ver3 server using BackQryRespEnhanced2 \n");
  if (f == fArchEnh2) TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "cuGetArchQryResp: ver3 server using ArchQryRespEnhanced2 \n");
  const unsigned char* data = verb + fixedLen(f);
  const unsigned hlAt = active ? 4 : 9;
  unsigned media = 0, state = 0, ins, exp = 0, objInfo, descrAt = 0;
  // Must stay equal to the table in decodeBackArch, since both read the same verbs.
  switch (f) {
    case fBack: media = 45; state = 46; ins = 47; exp = 54; objInfo = 62; break;
    case fBackEnh2: case fBackEnh3: media = 57; state = 58; ins = 59; exp = 66; objInfo = 74; break;
    case fBackActive: ins = 24; objInfo = 32; break;
    case fArch: media = 45; ins = 46; exp = 53; descrAt = 60; objInfo = 65; break;
    default: media = 57; ins = 58; exp = 65; descrAt = 72; objInfo = 77; break;
  }
  // The API's names take no HFS conversion.
  extractNames(sess, verb, fv.vchar(hlAt), fv.vchar(hlAt + 4), data, hl, hlSize, ll, llSize, csFlag, 0);
  const unsigned cgAt = active ? 12 : 17;
  // The owner's descriptor follows the two policy numbers of 4 bytes each: 17 + 8 = 25, or 12 + 8
  // = 20 in the active form.
  cuExtractVcharFunc(8, verb, fv.vchar(cgAt + 8), data, q->owner, sizeof q->owner, sess, csFlag,
                     sess->sessGetClientType(), "owner", trSrcFile, __LINE__);
  q->cgNum = fv.u32(cgAt);
  q->mcNum = fv.u32(cgAt + 4);
  policyObject_t* p = sess->sessGetPolicyObject();
  q->mclass = p && p->psqGetMC_N ? p->psqGetMC_N(p, q->mcNum, 0) : nullptr;
  copyDate(&q->insDate, fv.date(ins));
  // Sets two bits, clears one and keeps the others, so 0x401 becomes 0x301. The receivers do not
  // clear q, so the caller has to initialise its flags before the call.
  q->flags = (q->flags | 0x100u | 0x200u) & ~0x400u;
  // For an active entry s stays zeroed, and fsId and the media class keep what the caller had in
  // them.
  if (!active) {
    q->mediaClass = fv.u8(media);
    const uint32_t id = fv.u32(4);
    if (fsId) *fsId = id;
    s->objType = fv.u8(8);
    s->objId = fv.pair(29);
    s->objState = arch ? 1 : fv.u8(state);
    copyDate(&s->insDate, fv.date(ins));
    copyDate(&s->expDate, fv.date(exp));
    s->restoreOrder = (f == fBack || f == fArch) ? ro2(fv, 37) : ro5(fv, 37);
    if (f == fArchEnh2) {
      s->retentionInitiated = fv.u8(81);
      s->objHeld = fv.u8(82);
    }
  }
  if (arch && descr)
    cuExtractVcharFunc(3, verb, fv.vchar(descrAt), data, descr, descrSize, sess, csFlag, sess->sessGetClientType(),
                       "descr", trSrcFile, __LINE__);
  if (f == fBackEnh3) {
    if (groupLeader) *groupLeader = fv.u8(111);
    s->groupObjId = fv.pair(79);
    clearGroups(s);
    if (sess->sessTestFuncMap(SESS_FUNC_GROUPS) && wantGroups && fv.u16(115) != 0) {
      unsigned glen = 0;
      const unsigned char* g = vcharBlock(verb, fv.vchar(113), data, &glen, "groupInfo");
      if (takeGroups(s, g, glen) != 0) return RC_NO_MEMORY;
    }
    // Without server support the caller's value is left as it was, so it should be preset.
    if (tocStatus && sess->sessTestFuncMap(SESS_FUNC_TOC_STATUS)) *tocStatus = fv.u8(112);
  }
  unsigned len = 0;
  const unsigned char* block = vcharBlock(verb, fv.vchar(objInfo), data, &len, "objInfo");
  rc = ApiNetToAttrib(a, block, len);
  if (rc == RC_BAD_ATTRIB_FORMAT) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: unknown objInfo header format:%lx,%s,%s\n", who,
             static_cast<unsigned long>(block && len ? block[0] : 0), hl, ll);
    return RC_BAD_ATTRIB_FORMAT;
  }
  if (rc) return rc;
  // Valid only after a successful decode, hence behind the return for errors.
  q->sizeEstimate = a->sizeEstimate;
  // This path goes by object types 13 and 14, not by the type and group test that decodeBackArch
  // uses for its base block.
  if (f == fBackEnh3 && (fv.u8(8) == 13 || fv.u8(8) == 14)) {
    s->baseRestoreOrder = ro5(fv, 87);
    block = vcharBlock(verb, fv.vchar(107), data, &len, "baseObjInfo");
    // An empty base field or a null base is no error. The length test also makes sure there is a
    // first byte for the trace line below.
    if (len > 0 && base) {
      rc = ApiNetToAttrib(base, block, len);
      if (rc == RC_BAD_ATTRIB_FORMAT)
        TRACE_VA(TR_API, trSrcFile, __LINE__, "cuGetBackQryResp: unknown Base objInfo header format:%lx,%s,%s\n",
                 static_cast<unsigned long>(block[0]), hl, ll);
      if (rc) return rc;
    }
  }
  return 0;
}

// Gives the same codes as endTxn, but an abort goes to the API trace and not to the log, whatever
// its reason.
int apiEndTxn(const char* who, const unsigned char* verb) {
  if (checkFixed(who, verb, QR_ENDTXN_LEN) != 0) return RC_PROTOCOL;
  const vbFields fv(verb);
  if (fv.u8(4) != 2) return RC_NO_MORE;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: Server aborted txn, reason = %u\n", who, static_cast<unsigned>(fv.u8(5)));
  return fv.u8(5);
}

// Receives the answer to an API query; a failure is traced under the caller's name.
int apiRecv(Sess_o* sess, const char* who, unsigned char** verb) {
  int rc = sess->sessRecvVerb(verb);
  if (rc != 0) TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: sessP->sessRecvVerb rc = %d\n", who, rc);
  return rc;
}

// An answer that is neither a query response nor EndTxn: traced with the verb.
int apiOutOfSequence(const char* message, const unsigned char* verb) {
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s", message);
  if (TR_API) trPrintVerb(trSrcFile, __LINE__, verb);
  return RC_PROTOCOL;
}

}  // namespace

// Takes one verb per call with no loop, so a bad entry comes back as its code and the next call
// reads the verb after it. Of the outputs only s is cleared here; a, q and the names hold what the
// caller left until the decoder writes them.
int16_t apicuGetBackQryResp(Sess_o* sess, uint32_t* fsId, char* hl, unsigned hlSize, char* ll, unsigned llSize,
                            ApiReturnAttrib* a, ServerAttrib* s, ApiQueryResp* q, unsigned char csFlag,
                            ApiReturnAttrib* base, int* groupLeader, uint8_t* tocStatus, int wantGroups) {
  const char* who = "apicuGetBackQryResp";
  memset(s, 0, sizeof *s);
  unsigned char* verb = nullptr;
  int rc = apiRecv(sess, who, &verb);
  if (rc != 0) return static_cast<int16_t>(rc);
  Form f;
  switch (GetVerbCode(verb)) {
    case QR_VB_ENDTXN: return static_cast<int16_t>(guarded(who, [&] { return apiEndTxn("cuGetBackQryResp", verb); }));
    case VB_BackQryResp: f = fBack; break;
    case VB_BackQryRespEnhanced2: f = fBackEnh2; break;
    case VB_BackQryRespEnhanced3: f = fBackEnh3; break;
    case VB_BackActiveQryResp: f = fBackActive; break;
    default:
      return static_cast<int16_t>(
          apiOutOfSequence("cuGetBackQryResp: Out of sequence verb received; EndTxn wanted verbHdr = \n", verb));
  }
  rc = guarded(who, [&] {
    return apiDecode(sess, f, verb, fsId, hl, hlSize, ll, llSize, a, s, q, csFlag, base, groupLeader, tocStatus,
                     wantGroups, nullptr, 0);
  });
  // Also covers a throwing helper, because guarded has already turned the exception into rc; the
  // list survives only with a 0.
  if (rc != 0) clearGroups(s);
  return static_cast<int16_t>(rc);
}

// Passes null for the base, group and status outputs, which the archive forms do not fill. No
// group list can arise, so a failure leaves nothing to free.
int16_t apicuGetArchQryResp(Sess_o* sess, uint32_t* fsId, char* hl, unsigned hlSize, char* ll, unsigned llSize,
                            ApiReturnAttrib* a, ServerAttrib* s, char* descr, unsigned descrSize, ApiQueryResp* q,
                            unsigned char csFlag) {
  const char* who = "apicuGetArchQryResp";
  memset(s, 0, sizeof *s);
  unsigned char* verb = nullptr;
  int rc = apiRecv(sess, who, &verb);
  if (rc != 0) return static_cast<int16_t>(rc);
  Form f;
  switch (GetVerbCode(verb)) {
    case QR_VB_ENDTXN: return static_cast<int16_t>(guarded(who, [&] { return apiEndTxn("cuGetArchQryResp", verb); }));
    case VB_ArchQryResp: f = fArch; break;
    case VB_ArchQryRespEnhanced2: f = fArchEnh2; break;
    default:
      return static_cast<int16_t>(
          apiOutOfSequence("cuGetArchResp: Out of sequence verb received; EndTxn wanted verbHdr =\n", verb));
  }
  rc = guarded(who, [&] {
    return apiDecode(sess, f, verb, fsId, hl, hlSize, ll, llSize, a, s, q, csFlag, nullptr, nullptr, nullptr, 0,
                     descr, descrSize);
  });
  return static_cast<int16_t>(rc);
}

// ---- Archive descriptions ----------------------------------------------------

int cuGetArchDescQryResp(Sess_o* sess, char* descr, unsigned descrSize, char* fsName, unsigned fsNameSize,
                         uint32_t* fsId, char* owner, unsigned ownerSize, nfDate* insDate, uint8_t* descrVer,
                         int confirmMode, uint8_t* csType) {
  const char* who = "cuGetArchDescQryResp";
  return guarded(who, [&]() -> int {
    bool declined = false;
    unsigned char* verb = nullptr;
    int rc = sess->sessRecvVerb(&verb);
    if (rc != 0) return rc;
    // The server may ask for confirmation more than once before it sends its first entry. Each
    // question has to be answered before the next receive, and a confirmMode other than 1 answers
    // 2, a refusal.
    while (GetVerbCode(verb) == VB_Confirm) {
      const uint8_t answer = confirmMode == 1 ? 1 : 2;
      if (answer == 2) declined = true;
      rc = cuConfirmResp(sess, answer);
      if (rc != 0) return rc;
      rc = sess->sessRecvVerb(&verb);
      if (rc != 0) return rc;
    }
    const unsigned code = GetVerbCode(verb);
    if (code == QR_VB_ENDTXN) {
      if (checkFixed(who, verb, QR_ENDTXN_LEN) != 0) return RC_PROTOCOL;
      const vbFields fv(verb);
      if (fv.u8(4) != 2) {
        if (csType) *csType = 0;
        // Lets the caller tell a stream that ended after a refusal (907) from one that simply ran
        // out (121). The flag lasts for this call only, and an abort returns the server's reason
        // even after a refusal.
        return declined ? 907 : 121;
      }
      const unsigned reason = fv.u8(5);
      if (reason != ABORT_NO_MATCH) trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20725, reason);
      return static_cast<int>(reason);
    }
    if (code != VB_ArchDescQryResp) {
      if (csType) *csType = 0;
      return unexpected(who, verb, 20726);
    }
    rc = checkFixed(who, verb, QR_ARCHDESCQRYRESP_LEN);
    if (rc) return rc;
    const vbFields fv(verb);
    const unsigned char* data = verb + QR_ARCHDESCQRYRESP_LEN;
    // Both conditions are needed: a session without Unicode reports the other character set even
    // if the verb carries this code.
    const bool ucs2 = sess->sessIsUnicodeEnabled() && fv.u16(28) == 0x7000;
    TRACE_VA(TR_UNICODE, trSrcFile, __LINE__, "cuGetArchDescQryResp: fsCSType = %s\n",
             ucs2 ? "DS_FS_CS_UCS2" : "DS_FS_CS_MB");
    const cliType_t ct = sess->sessGetClientType();
    // Null outputs are passed over one by one, so a caller can ask for just some fields. The fixed
    // part runs descr 4, fsName 8, fsId 12, owner 16, date 20, version 27 and character set 28.
    if (descr) cuExtractVcharFunc(3, verb, fv.vchar(4), data, descr, descrSize, sess, 0, ct, "descr", trSrcFile, __LINE__);
    if (fsName)
      cuExtractVcharFunc(0, verb, fv.vchar(8), data, fsName, fsNameSize, sess, 0, ct, "fsName", trSrcFile, __LINE__);
    if (owner) cuExtractVcharFunc(8, verb, fv.vchar(16), data, owner, ownerSize, sess, 0, ct, "owner", trSrcFile, __LINE__);
    if (fsId) *fsId = fv.u32(12);
    if (insDate) copyDate(insDate, fv.date(20));
    if (descrVer) *descrVer = fv.u8(27);
    if (csType) *csType = ucs2 ? 1 : 0;
    return 0;
  });
}
