// File-space verbs: FSAdd, FSDel, FSUpd, FSUpdEx, FSUpdEnhanced, FSQry and
// FSQryEnhanced, and the readers of FSQryResp and its two enhanced forms.
#include "common/cu/cufs.h"

#include <cassert>
#include <cstring>

#include "common/ba/db/nrtable.h"
#include "common/com/sess.h"
#include "common/com/sessfeat.h"
#include "common/cu/anscmcvt.h"
#include "common/cu/cumisc.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

namespace {

// Field kinds of the file-space verbs.
enum : unsigned char { KIND_FSNAME = 0, KIND_ENTITY = 9, KIND_PARENT = 10, KIND_TYPE = 11, KIND_DELIM = 13 };

void dump(const unsigned char* v) {
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, v);
}

// Null and "" count as the same absent text, both in the name checks and in VarWriter::text.
bool empty(const char* s) { return s == nullptr || s[0] == '\0'; }

// Fills the variable fields of a verb whose data area begins at dataStart.
class VarWriter {
 public:
  // dataStart serves twice: it is where the first variable byte is written, and it is the base the
  // descriptors count from. It must therefore equal the length of the verb's fixed part.
  VarWriter(Sess_o* s, unsigned char* verb, unsigned dataStart) : s_(s), v_(verb), data_(dataStart) {}
  // A text field (a working copy is encoded and converted); 119 when it is too long.
  int text(unsigned off, unsigned char kind, encode_t enc, const char* text, unsigned maxLen, uint8_t unicode,
           bool upper = false) {
    SetVchar(v_ + off, 0, 0);  // {0, 0} when not given
    if (empty(text)) return 0;
    size_t n = strlen(text);
    // maxLen excludes the terminator. It must not exceed CU_FS_NAME_SIZE, the most the working
    // copy below can hold beside its terminator.
    if (n > maxLen) return RC_NAME_TOO_LONG;
    char work[CU_FS_NAME_SIZE + 1];
    memcpy(work, text, n + 1);
    if (upper) StrUpper7Bit(work);
    unsigned long len = 0;
    int rc = cuInsertVerb(kind, enc, work, reinterpret_cast<char*>(v_ + data_ + used_), &len, s_, unicode,
                          s_->sessGetClientType(), 0);
    if (rc != 0) return rc;
    // The descriptor takes the length after encoding, not strlen's. Two fields of 5 and 4 inserted
    // bytes get {0, 5} and {5, 4}, and total() is then dataStart + 9. A failed insert returns
    // earlier and leaves {0, 0}.
    SetVchar(v_ + off, used_, static_cast<unsigned>(len));
    used_ += static_cast<unsigned>(len);
    return 0;
  }
  // Copies the bytes as they are, with no character conversion, behind the fields written so far.
  // A null pointer or a zero length leaves the descriptor {0, 0} and takes no room.
  void binary(unsigned off, const uint8_t* bytes, uint16_t len) {
    SetVchar(v_ + off, 0, 0);
    if (bytes == nullptr || len == 0) return;
    SetVchar(v_ + off, used_, len);
    memcpy(v_ + data_ + used_, bytes, len);
    used_ += len;
  }
  unsigned total() const { return data_ + used_; }

 private:
  Sess_o* s_;
  unsigned char* v_;
  unsigned data_;
  unsigned used_ = 0;
};

// The delimiter in the code set of its field kind, and back.
char delimToServer(Sess_o* s, char c) {
  // The conversion works in place on the by-value parameter, so the caller's character stays as it
  // was. The target code set is the one ConversionCheck names for this session and client type;
  // delimFromServer swaps source and target.
  cvtCharSet(CS_ASCII, ConversionCheck(KIND_DELIM, s, s->sessGetClientType()), &c, 1);
  return c;
}
char delimFromServer(Sess_o* s, char c) {
  cvtCharSet(ConversionCheck(KIND_DELIM, s, s->sessGetClientType()), CS_ASCII, &c, 1);
  return c;
}

// Writes a 64-bit value as two 4-byte halves, the high one first: 5368709120 (5 GiB) becomes 1
// followed by 1073741824.
void setPair(unsigned char* p, uint64_t v) {
  SetFour(p, static_cast<uint32_t>(v >> 32));
  SetFour(p + 4, static_cast<uint32_t>(v));
}

// Message numbers of one transaction's three steps.
struct TxnMsgs {
  unsigned begin, send, end;
};
constexpr TxnMsgs kAddMsgs{20107, 20109, 20110}, kDelMsgs{20111, 20113, 20114}, kUpdMsgs{20124, 20125, 20126};

// Sends the verb that build() writes into the session's buffer inside a transaction of
// its own: the server's reason when it aborts.
template <typename Build>
int inOwnTxn(Sess_o* s, const TxnMsgs& m, Build build) {
  // Runs the steps in a fixed order: begin, take the buffer, build, send, end. The buffer is taken
  // after cuBeginTxn, so build() writes into it with no other session call between filling and
  // sending it.
  int rc = cuBeginTxn(s);
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, m.begin, rc);
    return rc;
  }
  unsigned char* v = s->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  if ((rc = build(v)) != 0) return rc;
  dump(v);
  if ((rc = s->sessSendVerb(v)) != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, m.send, rc);
    return rc;
  }
  // The vote goes in as a commit and is read back after cuEndTxn. A zero return code says just
  // that the exchange worked; whether the server committed is in vote.
  uint8_t vote = TXN_COMMIT;
  uint16_t reason = 0;
  if ((rc = cuEndTxn(s, &vote, &reason)) != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, m.end, rc);
    return rc;
  }
  // An abort without a reason must not pass for success.
  if (vote == TXN_ABORT) return reason ? reason : RC_PROTOCOL;
  return 0;
}

// The fixed part of FSUpd and FSUpdEx from offset 4 to 38.
int buildUpd(Sess_o* s, unsigned char* v, unsigned fixedLen, uint32_t fsID, uint16_t action, const char* fsName,
             const char* fsType, const uint8_t* fsInfo, uint16_t fsInfoLen, const uint64_t* capacity,
             const uint64_t* occupancy, const char* delim, uint8_t unicode, VarWriter* w) {
  // Zeroing the fixed part first is what gives the optional fields their value: a null delim,
  // occupancy or capacity leaves zeros in the verb. The variable bytes behind it need no clearing,
  // since the descriptors cover just what is written.
  memset(v, 0, fixedLen);
  SetFour(v + 4, fsID);
  SetTwo(v + 8, action);
  // Name, type and info are written in this order, each behind the one before it, and the first
  // failing text stops the build before a header is set.
  int rc = w->text(10, KIND_FSNAME, DOENCODE, fsName, CU_FS_NAME_SIZE - 1, unicode);
  if (rc == 0) rc = w->text(14, KIND_TYPE, DOENCODE, fsType, CU_FS_TYPE_SIZE - 1, unicode);
  if (rc != 0) return rc;
  w->binary(18, fsInfo, fsInfoLen);
  if (delim) v[22] = static_cast<unsigned char>(delimToServer(s, *delim));
  if (occupancy) setPair(v + 23, *occupancy);
  if (capacity) setPair(v + 31, *capacity);
  return 0;
}

void traceUpd(uint32_t fsID, uint64_t action, const char* fsName, const char* fsType, const uint64_t* capacity,
              const uint64_t* occupancy, const char* delim, uint16_t fsInfoLen) {
  // Null pointers are traced as an empty text, 0 or a blank, so callers can pass their optional
  // arguments straight on.
  if (!TR_VERBINFO) return;
  trNlsPrintf(trSrcFile, __LINE__, 20146, fsID, static_cast<unsigned>(action), fsName ? fsName : "",
              fsType ? fsType : "");
  trNlsPrintf(trSrcFile, __LINE__, 20147, static_cast<unsigned long long>(capacity ? *capacity : 0),
              static_cast<unsigned long long>(occupancy ? *occupancy : 0), delim && *delim ? *delim : ' ',
              static_cast<int>(fsInfoLen));
}

int plainUpd(Sess_o* s, unsigned code, unsigned fixedLen, uint32_t fsID, uint16_t action, char* fsName,
             char* fsType, uint8_t* fsInfo, uint16_t fsInfoLen, uint64_t* capacity, uint64_t* occupancy,
             char* delim, uint8_t unicode, uint32_t* maxPath, uint32_t* objCount) {
  // The name is required just for the two actions that use it. For other actions an empty name is
  // accepted and goes out as the descriptor {0, 0}.
  if ((action & (FS_UPD_NAME | FS_UPD_RENAMESTATE)) && empty(fsName)) {
    TRACE_VA(TR_FS, trSrcFile, __LINE__, "cuFSUpd: an empty filespace name passed!\n");
    return RC_EMPTY_NAME;
  }
  traceUpd(fsID, action, fsName, fsType, capacity, occupancy, delim, fsInfoLen);
  // The lambda refers to this call's arguments and is run before inOwnTxn returns, so the
  // references stay valid. The same body serves FSUpd and FSUpdEx; code and fixedLen must belong
  // to the same verb.
  return inOwnTxn(s, kUpdMsgs, [&](unsigned char* v) {
    VarWriter w(s, v, fixedLen);
    int rc = buildUpd(s, v, fixedLen, fsID, action, fsName, fsType, fsInfo, fsInfoLen, capacity, occupancy, delim,
                      unicode, &w);
    if (rc != 0) return rc;
    // Offsets 47 and 51 exist in the longer fixed part of FSUpdEx. In an FSUpd verb they could
    // fall on the variable fields already written.
    if (code == VB_FSUpdEx) {
      if (maxPath) SetFour(v + 47, *maxPath);
      if (objCount) SetFour(v + 51, *objCount);
    }
    // The header comes last because the total length is known just after the variable fields have
    // been written.
    SetVerbHdr(v, code, w.total());
    return 0;
  });
}

// ---- Responses ------------------------------------------------------------------------

// Where the fields of one response form lie.
struct RespLayout {
  // Offsets count from the first byte of the verb, header included. Since no field can lie at
  // offset 0, zero is free to mark one that the form lacks, and decodeResp tests incr and repl to
  // skip a whole group.
  unsigned code, fixedLen;
  unsigned name, id, type, info, delim, codePage, backStart, backComplete, occupancy, capacity;
  unsigned incr, rename, deletion, maxPath, objCount;  // 0: not in this form
  unsigned repl;                                       // first of the five dates, 0: none
  unsigned failOver;
};
constexpr RespLayout kResp = {VB_FSQryResp, CU_FSQRYRESP_LEN, 4, 8, 12, 16, 20, 21, 23, 30, 37, 45, 0, 0, 0, 0, 0, 0,
                              0};
constexpr RespLayout kRespEnh = {VB_FSQryRespEnhanced, CU_FSQRYRESPENH_LEN, 4, 8, 12, 16, 20, 21, 23, 30, 37, 45, 53,
                                 60, 61, 68, 72, 0, 0};
// The fields shared with the enhanced form lie 3 bytes further on (name 4 to 7, incr 53 to 56).
// The five dates start at 79 and take 7 bytes each, so failOver follows at 79 + 35 = 114.
constexpr RespLayout kRespEnh2 = {VB_FSQryRespEnhanced2, CU_FSQRYRESPENH2_LEN, 7, 11, 15, 19, 23, 24, 26, 33, 40, 48,
                                  56, 63, 64, 71, 75, 79, 114};

// The verb code alone selects the layout. A null result means that the verb is no file-space
// answer, which both readers report as RC_PROTOCOL.
const RespLayout* layoutOf(unsigned code) {
  switch (code) {
    case VB_FSQryResp: return &kResp;
    case VB_FSQryRespEnhanced: return &kRespEnh;
    case VB_FSQryRespEnhanced2: return &kRespEnh2;
    default: return nullptr;
  }
}

nfDate dateAt(const unsigned char* p) {
  nfDate d;
  // Copied byte by byte, because a date in a verb can begin at an odd offset such as 23.
  memcpy(&d, p, sizeof d);
  return d;
}

// Decodes one response into rec (name, type and fsInfo into the given buffers); raises
// the extraction helpers' codes.
void decodeResp(Sess_o* s, const unsigned char* v, const RespLayout& L, fileSpaceInfo_t* rec, char* name,
                unsigned nameSize, char* type, unsigned typeSize, uint8_t* info) {
  // Nothing is read from the verb until it is known to hold its fixed part. Failures are thrown as
  // int codes, and both readers catch them and return them to their callers.
  if (GetVerbLen(v) < L.fixedLen) throw RC_PROTOCOL;
  const vbFields fv(v);
  unsigned dataStart = L.fixedLen;
  // This form states where its data area begins, so the area need not follow directly behind the
  // fixed part known here. In the other two it starts right at fixedLen.
  if (L.code == VB_FSQryRespEnhanced2) dataStart = fv.u16(5);
  if (dataStart > GetVerbLen(v)) throw RC_PROTOCOL;  // a data area outside the verb
  const unsigned char* dataP = v + dataStart;
  const cliType_t ct = s->sessGetClientType();
  // The code page is read ahead of the texts, since it decides whether name and type are extracted
  // as unicode.
  rec->codePage = fv.u16(L.codePage);
  const uint8_t unicode = rec->codePage == CU_CODEPAGE_UTF8 ? 1 : 0;
  if (name && nameSize)
    cuExtractVcharFunc(KIND_FSNAME, v, fv.vchar(L.name), dataP, name, nameSize, s, unicode, ct, "fsName", trSrcFile,
                       __LINE__);
  if (type && typeSize)
    cuExtractVcharFunc(KIND_TYPE, v, fv.vchar(L.type), dataP, type, typeSize, s, unicode, ct, "fsType", trSrcFile,
                       __LINE__);
  // fsInfo must fit the 512 bytes the reader takes, whether or not it is copied.
  const unsigned char* field = nullptr;
  unsigned infoLen = cuGetVcharFunc(v, fv.vchar(L.info), dataP, &field, "fsInfo", trSrcFile, __LINE__);
  if (infoLen > CU_FS_INFO_MAX) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
             "cuVchar2MemFunc(): insufficient buffer:\n  field name : fsInfo\n      length : %u\n buffer size : %u\n",
             infoLen, static_cast<unsigned>(CU_FS_INFO_MAX));
    throw RC_PROTOCOL;
  }
  // info must have room for CU_FS_INFO_MAX bytes, the bound checked just above; no size is passed
  // for it. The field is fetched and its length recorded even when info is null.
  if (info && infoLen) memcpy(info, field, infoLen);
  rec->fsInfoLen = static_cast<uint16_t>(infoLen);
  rec->fsID = fv.u32(L.id);
  rec->dirDelimiter = delimFromServer(s, static_cast<char>(fv.u8(L.delim)));
  rec->backStartDate = dateAt(fv.date(L.backStart));
  rec->backCompleteDate = dateAt(fv.date(L.backComplete));
  rec->occupancy = fv.pair(L.occupancy);
  rec->capacity = fv.pair(L.capacity);
  if (L.incr) {
    rec->incrImageDate = dateAt(fv.date(L.incr));
    // Without this server feature the byte is ignored and rec keeps the state it came with: the
    // caller's earlier value in cuGetFSQryResp, zero in apicuGetFSQryResp.
    if (s->sessTestFuncMap(SESS_FUNC_FS_RENAME_STATE)) rec->fsRenameState = fv.u8(L.rename);
    rec->deletionDate = dateAt(fv.date(L.deletion));
    rec->maxPathLength = fv.u32(L.maxPath);
    rec->objectCount = fv.u32(L.objCount);
  } else {
    // The plain response has no such fields. They are set explicitly so that dates and counts left
    // from an earlier answer in the caller's record do not look like part of this one.
    dateSetMinusInfinite(&rec->incrImageDate);
    dateSetMinusInfinite(&rec->deletionDate);
    rec->maxPathLength = 0;
    rec->objectCount = 0;
  }
  // In the forms without these dates rec's values stay untouched, so they are meaningful after an
  // FSQryRespEnhanced2 and not otherwise.
  if (L.repl) {
    rec->lastReplStartDate = dateAt(fv.date(L.repl));
    rec->lastReplCmpltDate = dateAt(fv.date(L.repl + 7));
    rec->lastBackOpDate = dateAt(fv.date(L.repl + 14));
    rec->lastArchOpDate = dateAt(fv.date(L.repl + 21));
    rec->lastSpMgOpDate = dateAt(fv.date(L.repl + 28));
    rec->failOverWriteDelay = fv.u32(L.failOver);
  }
}

void traceDate(const char* label, const nfDate& d) {
  char date[32] = {}, time[32] = {};
  dateFmt(&d, date, time);
  trPrint("%s%s %s\n", label, date, time);
}

void traceResp(const fileSpaceInfo_t& r, const char* name, const char* type, const uint8_t* info, bool enh2) {
  if (!TR_VERBINFO) return;
  char d1[32] = {}, t1[32] = {};
  trNlsPrintf(trSrcFile, __LINE__, 20122, name ? name : "", r.fsID, type ? type : "",
              r.dirDelimiter ? r.dirDelimiter : ' ');
  dateFmt(&r.backStartDate, d1, t1);
  trNlsPrintf(trSrcFile, __LINE__, 20123, d1, t1, static_cast<int>(r.codePage));
  dateFmt(&r.backCompleteDate, d1, t1);
  trNlsPrintf(trSrcFile, __LINE__, 20132, d1, t1);
  dateFmt(&r.deletionDate, d1, t1);
  trPrint("\ndeleteDate : %s %s\n", d1, t1);
  traceDate("incrImageDate :", r.incrImageDate);
  trPrint("fsRenameState : %s\n", r.fsRenameState ? "Prompt" : "No");
  trPrint("fsInfo        : ");
  if (info && r.fsInfoLen) trPrintFormattedDump(info, r.fsInfoLen, 16);
  trPrint("\n");
  // The five dates are printed just for the form that carries them; in the others they would be
  // leftovers of the record.
  if (enh2) {
    traceDate("lastReplStartDate :", r.lastReplStartDate);
    traceDate("lastReplCmpltDate :", r.lastReplCmpltDate);
    traceDate("lastBackOpDate    :", r.lastBackOpDate);
    traceDate("lastArchOpDate    :", r.lastArchOpDate);
    traceDate("lastSpMgOpDate    :", r.lastSpMgOpDate);
  }
}

}  // namespace

const char* cuReposName(uint8_t r) {
  switch (r) {
    case REPOS_ALL: return "ALL";
    case REPOS_ARCHIVE: return "ARCHIVE";
    case REPOS_BACKUP: return "BACKUP";
    case REPOS_ANYMATCH: return "ANYMATCH";
    case REPOS_DISASTERBACKUP: return "DISASTERBACKUP";
    default: return "???";
  }
}

int cuFSAdd(Sess_o* s, char* fsName, char* fsType, uint8_t* fsInfo, uint16_t fsInfoLen, char dirDelimiter,
            uint16_t codePage, uint64_t capacity, uint64_t occupancy) {
  if (empty(fsName)) {
    TRACE_VA(TR_FS, trSrcFile, __LINE__, "cuFSAdd: an empty filespace name passed!\n");
    return RC_EMPTY_NAME;
  }
  if (TR_VERBINFO) {
    trNlsPrintf(trSrcFile, __LINE__, 20105, fsName, fsType ? fsType : "");
    trNlsPrintf(trSrcFile, __LINE__, 20106, dirDelimiter ? dirDelimiter : ' ', static_cast<int>(codePage),
                static_cast<unsigned long long>(capacity), static_cast<unsigned long long>(occupancy),
                static_cast<int>(fsInfoLen));
  }
  // The descriptors of name, type and info sit at 4, 8 and 12, and their bytes follow the fixed
  // part in that order. Occupancy precedes capacity in the verb, the reverse of the parameter
  // order, so the two are easy to swap by mistake.
  return inOwnTxn(s, kAddMsgs, [&](unsigned char* v) {
    memset(v, 0, CU_FSADD_LEN);
    VarWriter w(s, v, CU_FSADD_LEN);
    int rc = w.text(4, KIND_FSNAME, DOENCODE, fsName, CU_FS_NAME_SIZE - 1, 0);
    if (rc == 0) rc = w.text(8, KIND_TYPE, DOENCODE, fsType, CU_FS_TYPE_SIZE - 1, 0);
    if (rc != 0) return rc;
    w.binary(12, fsInfo, fsInfoLen);
    v[16] = static_cast<unsigned char>(delimToServer(s, dirDelimiter));
    SetTwo(v + 17, codePage);
    setPair(v + 19, occupancy);
    setPair(v + 27, capacity);
    SetVerbHdr(v, VB_FSAdd, w.total());
    return 0;
  });
}

int cuFSDel(Sess_o* s, uint32_t fsID, uint8_t repository) {
  assert(fsID != 0);  // a program error of the caller
  if (TR_VERBINFO) trNlsPrintf(trSrcFile, __LINE__, 20112, fsID, cuReposName(repository));
  // This verb has no variable fields, so its length is constant and no VarWriter is needed.
  return inOwnTxn(s, kDelMsgs, [&](unsigned char* v) {
    memset(v, 0, CU_FSDEL_LEN);
    SetFour(v + 4, fsID);
    v[8] = repository;
    SetVerbHdr(v, VB_FSDel, CU_FSDEL_LEN);
    return 0;
  });
}

int CUFSUpd(Sess_o* s, uint32_t fsID, uint16_t action, char* fsName, char* fsType, uint8_t* fsInfo,
            uint16_t fsInfoLen, uint64_t* capacity, uint64_t* occupancy, char* delim, uint8_t unicode) {
  return plainUpd(s, VB_FSUpd, CU_FSUPD_LEN, fsID, action, fsName, fsType, fsInfo, fsInfoLen, capacity, occupancy,
                  delim, unicode, nullptr, nullptr);
}

int cuFSUpdEx(Sess_o* s, uint32_t fsID, uint16_t action, char* fsName, char* fsType, uint8_t* fsInfo,
              uint16_t fsInfoLen, uint64_t* capacity, uint64_t* occupancy, char* delim, uint8_t unicode,
              uint32_t* maxPath, uint32_t* objCount) {
  return plainUpd(s, VB_FSUpdEx, CU_FSUPDEX_LEN, fsID, action, fsName, fsType, fsInfo, fsInfoLen, capacity,
                  occupancy, delim, unicode, maxPath, objCount);
}

int cuFSUpdEnhanced(Sess_o* s, uint32_t fsID, uint64_t action, char* fsName, char* fsType, uint8_t* fsInfo,
                    uint16_t fsInfoLen, uint64_t* capacity, uint64_t* occupancy, char* delim, uint8_t unicode,
                    uint32_t* maxPath, uint32_t* objCount, nfDate* stamp, char* entityName, char* entityType,
                    char* parentName, uint32_t* entityInfoBitMap, uint64_t* protectSize, int ownTransaction) {
  // A server without the enhanced verb gets an FSUpd. That carries the low 16 bits of the action,
  // so 0x10002 goes out as 0x0002, and none of the path, count, stamp, entity or protect values.
  // It also runs in a transaction of its own, whatever ownTransaction says.
  if (!s->sessTestFuncMap(SESS_FUNC_FS_UPD_ENH))
    return CUFSUpd(s, fsID, static_cast<uint16_t>(action & 0xFFFF), fsName, fsType, fsInfo, fsInfoLen, capacity,
                   occupancy, delim, unicode);
  if ((action & (FS_UPD_NAME | FS_UPD_RENAMESTATE)) && empty(fsName)) {
    TRACE_VA(TR_FS, trSrcFile, __LINE__, "cuFSUpdEnhanced: an empty filespace name passed!\n");
    return RC_EMPTY_NAME;
  }
  // The test flag replaces the whole action. It is applied before entity and protect are worked
  // out, so those follow the replaced value and not the caller's.
  if (TEST_REPLUPDATEALLSTOREDATES.on) {
    action = FS_UPD_ALLSTOREDATES;
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
             "cuFSUpdEnhanced: testflag REPLUPDATEALLSTOREDATES set. updatint last store date for all data types\n");
  }
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
           "cuFSUpdEnhanced: fsID: %d, actionVector: %#X, fsName: %s, fsType %s, fsCapacity: %lu, fsOccupancy: %lu, "
           "dirDelimiter: %c\n",
           static_cast<int>(fsID), static_cast<unsigned>(action), fsName ? fsName : "", fsType ? fsType : "",
           static_cast<unsigned long>(capacity ? *capacity : 0), static_cast<unsigned long>(occupancy ? *occupancy : 0),
           delim && *delim ? *delim : ' ');
  // The entity and protect fields need both the server's feature and their bit in the action. When
  // either is missing the fields stay zero, and the values passed for them are ignored without an
  // error.
  const bool entity = s->sessTestFuncMap(SESS_FUNC_FS_ENTITY) && (action & FS_UPD_ENTITY);
  const bool protect = s->sessTestFuncMap(SESS_FUNC_FS_ENTITY) && (action & FS_UPD_PROTECTSIZE);
  auto build = [&](unsigned char* v) {
    memset(v, 0, CU_FSUPDENH_LEN);
    VarWriter w(s, v, CU_FSUPDENH_LEN);
    v[12] = entity ? 2 : 1;
    // The verb states where its data area begins. This must be the same value the VarWriter was
    // given, or the descriptors would point to the wrong bytes.
    SetTwo(v + 13, CU_FSUPDENH_LEN);
    SetFour(v + 15, fsID);
    SetEight(v + 19, action);
    int rc = w.text(27, KIND_FSNAME, DOENCODE, fsName, CU_FS_NAME_SIZE - 1, unicode);
    if (rc == 0) rc = w.text(31, KIND_TYPE, DOENCODE, fsType, CU_FS_TYPE_SIZE - 1, unicode);
    if (rc != 0) return rc;
    w.binary(35, fsInfo, fsInfoLen);
    if (delim) v[39] = static_cast<unsigned char>(delimToServer(s, *delim));
    if (occupancy) SetEight(v + 40, *occupancy);
    if (capacity) SetEight(v + 48, *capacity);
    if (stamp) memcpy(v + 56, stamp, sizeof *stamp);
    if (maxPath) SetFour(v + 64, *maxPath);
    if (objCount) SetFour(v + 68, *objCount);
    if (entity) {
      // The entity texts continue in the same data area behind name, type and info; their order
      // here fixes their offsets. Without entity, the zeroed descriptors at 72, 76 and 80 mark
      // them as absent.
      rc = w.text(72, KIND_ENTITY, DOENCODE, entityName, CU_FS_NAME_SIZE - 1, unicode);
      if (rc == 0) rc = w.text(76, KIND_TYPE, DOENCODE, entityType, CU_FS_TYPE_SIZE - 1, unicode);
      if (rc == 0) rc = w.text(80, KIND_PARENT, DOENCODE, parentName, CU_FS_NAME_SIZE - 1, unicode);
      if (rc != 0) return rc;
      if (entityInfoBitMap) SetFour(v + 84, *entityInfoBitMap);
    }
    if (protect && protectSize) SetEight(v + 88, *protectSize);
    SetVerbHdrExt(v, VB_FSUpdEnhanced, w.total());
    return 0;
  };
  // Both ways use the same build. Without a transaction of its own the verb joins the caller's,
  // and a zero return means no more than that it was sent: the server's vote comes when the caller
  // ends the transaction.
  if (ownTransaction) return inOwnTxn(s, kUpdMsgs, build);
  unsigned char* v = s->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  int rc = build(v);
  if (rc != 0) return rc;
  dump(v);
  rc = s->sessSendVerb(v);
  if (rc != 0) trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, kUpdMsgs.send, rc);
  return rc;
}

namespace {

// Begins a file-space query's transaction; *v is the session's buffer, its first len bytes zeroed.
int beginQuery(Sess_o* s, unsigned len, unsigned char** v) {
  // The transaction is left open on success. The server's answers arrive inside it, and the
  // response readers recognise its EndTxn as the end of the list.
  int rc = cuBeginTxn(s);
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20115, rc);
    return rc;
  }
  *v = s->sessGetBufferP();
  if (*v == nullptr) return RC_SESSION_GONE;
  memset(*v, 0, len);
  return 0;
}

}  // namespace

// Sends the query and reads nothing. The caller then calls a response reader repeatedly, one
// record a call, until it returns RC_NO_MORE or an error.
int cuFSQry(Sess_o* s, char* node, char* fsName, uint8_t unicode) {
  if (TR_VERBINFO) trNlsPrintf(trSrcFile, __LINE__, 20116, node ? node : "", fsName ? fsName : "");
  unsigned char* v = nullptr;
  int rc = beginQuery(s, CU_FSQRY_LEN, &v);
  if (rc != 0) return rc;
  VarWriter w(s, v, CU_FSQRY_LEN);
  // The node name is upper-cased in VarWriter's working copy, so the caller's string is not
  // changed. It goes in unencoded, unlike the file-space name below.
  rc = w.text(4, KIND_TYPE, NOENCODE, node, CU_FS_NAME_SIZE - 1, unicode, true);
  if (rc == 0) rc = w.text(8, KIND_FSNAME, DOENCODE, fsName, CU_FS_NAME_SIZE - 1, unicode);
  if (rc != 0) return rc;
  SetVerbHdr(v, VB_FSQry, w.total());
  dump(v);
  if ((rc = s->sessSendVerb(v)) != 0) trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20117, rc);
  return rc;
}

int cuFSQryEnhanced(Sess_o* s, char* node, char* fsName, uint8_t unicode, uint32_t tocSetToken) {
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "node: %s, fsName: %s tocSetToken: %d\n", node ? node : "",
           fsName ? fsName : "", static_cast<int>(tocSetToken));
  unsigned char* v = nullptr;
  int rc = beginQuery(s, CU_FSQRYENH_LEN, &v);
  if (rc != 0) return rc;
  // The data area starts at the enhanced verb's own fixed length, so the token at 21 lies before
  // the texts and can be written after them.
  VarWriter w(s, v, CU_FSQRYENH_LEN);
  v[12] = 1;
  rc = w.text(13, KIND_TYPE, NOENCODE, node, CU_FS_NAME_SIZE - 1, unicode, true);
  if (rc == 0) rc = w.text(17, KIND_FSNAME, DOENCODE, fsName, CU_FS_NAME_SIZE - 1, unicode);
  if (rc != 0) return rc;
  SetFour(v + 21, tocSetToken);
  SetVerbHdrExt(v, VB_FSQryEnhanced, w.total());
  dump(v);
  if ((rc = s->sessSendVerb(v)) != 0)
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "received rc: %d trying to send FSQryEnhanced verb\n", rc);
  return rc;
}

// Takes one verb from the session and turns it into a record, the end of the list or an error. The
// caller's record is written in the last step alone, once decoding has succeeded.
int cuGetFSQryResp(Sess_o* s, fileSpaceInfo_t* info, uint32_t fsNameSize, uint32_t fsTypeSize) {
  unsigned char* v = nullptr;
  int rc = s->sessRecvVerb(&v);
  if (rc == 0 && v == nullptr) rc = RC_PROTOCOL;
  if (rc != 0) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20119, rc);
    return rc;
  }
  dump(v);
  const unsigned code = GetVerbCode(v);
  if (code == VB_EndTxn) {
    uint8_t vote = 0, reason = 0;
    if (!vbEndTxnFields(v, &vote, &reason)) {
      trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20121, code);
      return RC_PROTOCOL;
    }
    // An end without an abort is the normal end of the list, and it is also the first answer when
    // nothing matched.
    if (vote != TXN_ABORT) return RC_NO_MORE;
    // A file space unknown to the server is returned without the log message that other abort
    // reasons get.
    if (reason == RC_FS_NOT_ON_SERVER) return RC_FS_NOT_ON_SERVER;
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20120, static_cast<int>(reason));
    // An abort without a reason would read as an answer: the record was not filled.
    return reason ? reason : RC_PROTOCOL;
  }
  const RespLayout* L = layoutOf(code);
  if (L == nullptr) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20121, code);
    return RC_PROTOCOL;
  }
  // Decode into a copy so that a bad answer leaves the caller's record as it was.
  fileSpaceInfo_t rec;
  uint8_t infoBuf[CU_FS_INFO_MAX];
  // Starting from the caller's record keeps its values for fields this response form does not
  // carry. Without a record the work copy starts from zeros.
  if (info) rec = *info;
  else memset(&rec, 0, sizeof rec);
  try {
    // The caller's sizes are capped at the record's own arrays, since the texts are decoded into
    // rec. A size of 0 makes decodeResp skip that text, and the record keeps the one it had.
    const unsigned nameSize = fsNameSize < CU_FS_NAME_SIZE ? fsNameSize : CU_FS_NAME_SIZE;
    const unsigned typeSize = fsTypeSize < CU_FS_TYPE_SIZE ? fsTypeSize : CU_FS_TYPE_SIZE;
    decodeResp(s, v, *L, &rec, rec.fsName, nameSize, rec.fsType, typeSize, infoBuf);
  } catch (int caught) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "cuGetFSQryResp: caught %d\n", caught);
    return caught;
  }
  traceResp(rec, rec.fsName, rec.fsType, infoBuf, L->repl != 0);
  if (info) {
    // fsInfo is a pointer to the caller's buffer, so the record's pointer is kept and the bytes
    // are copied into that buffer. It must hold the received length, at most CU_FS_INFO_MAX; when
    // it is null, the length alone is reported.
    uint8_t* keep = info->fsInfo;
    *info = rec;
    info->fsInfo = keep;
    if (keep && rec.fsInfoLen) memcpy(keep, infoBuf, rec.fsInfoLen);
  }
  return 0;
}

int apicuGetFSQryResp(Sess_o* s, char* fsName, uint32_t fsNameSize, uint32_t* fsID, char* fsType,
                      uint32_t fsTypeSize, uint8_t* fsInfo, uint16_t* fsInfoLen, uint64_t* occupancy,
                      uint64_t* capacity, nfDate* backStartDate, nfDate* backCompleteDate, nfDate* incrImageDate,
                      uint8_t* fsRenameState, int* unicodeNames, nfDate* deletionDate, nfDate* lastReplStartDate,
                      nfDate* lastReplCmpltDate, nfDate* lastBackOpDate, nfDate* lastArchOpDate,
                      nfDate* lastSpMgOpDate, nfDate* localBackStoreDate, nfDate* localArchStoreDate,
                      nfDate* localSpMgStoreDate, uint32_t* failOverWriteDelay) {
  // Follows the same path as cuGetFSQryResp but hands each value to a separate, optional output. A
  // null pointer means that the caller does not want that value.
  unsigned char* v = nullptr;
  int rc = s->sessRecvVerb(&v);
  if (rc == 0 && v == nullptr) rc = RC_PROTOCOL;
  if (rc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "apicuGetFSQryResp: sessP->sessRecvVerb rc = %d\n", rc);
    return rc;
  }
  dump(v);
  const unsigned code = GetVerbCode(v);
  if (code == VB_EndTxn) {
    uint8_t vote = 0, reason = 0;
    if (!vbEndTxnFields(v, &vote, &reason)) return RC_PROTOCOL;
    if (vote != TXN_ABORT) return RC_NO_MORE;
    TRACE_VA(TR_API, trSrcFile, __LINE__, "apicuGetFSQryResp: Server aborted txn, reason = %u\n",
             static_cast<unsigned>(reason));
    return reason ? reason : RC_PROTOCOL;
  }
  const RespLayout* L = layoutOf(code);
  if (L == nullptr) return RC_PROTOCOL;
  fileSpaceInfo_t rec;
  memset(&rec, 0, sizeof rec);
  uint8_t infoBuf[CU_FS_INFO_MAX];
  // The texts go to the caller's buffers only once the whole answer decoded.
  char name[CU_FS_NAME_SIZE], type[CU_FS_TYPE_SIZE];
  try {
    decodeResp(s, v, *L, &rec, name, fsNameSize < CU_FS_NAME_SIZE ? fsNameSize : CU_FS_NAME_SIZE, type,
               fsTypeSize < CU_FS_TYPE_SIZE ? fsTypeSize : CU_FS_TYPE_SIZE, infoBuf);
  } catch (int caught) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "apicuGetFSQryResp: caught %d\n", caught);
    return caught;
  }
  // The copy includes the terminator and relies on the extraction having ended the text within the
  // capped size, which is never more than the caller's.
  if (fsName && fsNameSize) memcpy(fsName, name, strlen(name) + 1);
  if (fsType && fsTypeSize) memcpy(fsType, type, strlen(type) + 1);
  if (fsID) *fsID = rec.fsID;
  if (fsInfo && rec.fsInfoLen) memcpy(fsInfo, infoBuf, rec.fsInfoLen);
  if (fsInfoLen) *fsInfoLen = rec.fsInfoLen;
  if (occupancy) *occupancy = rec.occupancy;
  if (capacity) *capacity = rec.capacity;
  if (backStartDate) *backStartDate = rec.backStartDate;
  if (backCompleteDate) *backCompleteDate = rec.backCompleteDate;
  if (unicodeNames) *unicodeNames = rec.codePage == CU_CODEPAGE_UTF8 ? 1 : 0;
  // FSQryResp carries neither date: both are returned as zero dates.
  if (incrImageDate) *incrImageDate = rec.incrImageDate;
  if (deletionDate) *deletionDate = rec.deletionDate;
  // The plain response has no rename state, so the caller's variable keeps its value. On a server
  // without the feature, the enhanced forms yield the zero rec started with.
  if (fsRenameState && L->incr) *fsRenameState = rec.fsRenameState;
  // For the other two forms these outputs are left untouched, not cleared; a caller that reuses
  // variables must reset them itself.
  if (L->repl) {
    if (lastReplStartDate) *lastReplStartDate = rec.lastReplStartDate;
    if (lastReplCmpltDate) *lastReplCmpltDate = rec.lastReplCmpltDate;
    if (lastBackOpDate) *lastBackOpDate = rec.lastBackOpDate;
    if (lastArchOpDate) *lastArchOpDate = rec.lastArchOpDate;
    if (lastSpMgOpDate) *lastSpMgOpDate = rec.lastSpMgOpDate;
    if (failOverWriteDelay) *failOverWriteDelay = rec.failOverWriteDelay;
    // The local dates are looked up by server, node and file-space name. Without a name buffer the
    // name may not have been decoded, so the lookup is skipped and the three local outputs stay as
    // they were.
    if (fsName && fsNameSize) {
      const char* server = s->sessGetString(SESS_ATTR_HOME_SERVER);
      const char* node = s->sessGetString(SESS_ATTR_NODENAME);
      // Takes the dates the caller did not ask for, so that each lookup has a valid place to write
      // to.
      nfDate scratch;
      NodeReplicationTable::getLastStoreDate(0x10000, server, node, name,
                                             localBackStoreDate ? localBackStoreDate : &scratch);
      NodeReplicationTable::getLastStoreDate(0x20000, server, node, name,
                                             localArchStoreDate ? localArchStoreDate : &scratch);
      NodeReplicationTable::getLastStoreDate(0x40000, server, node, name,
                                             localSpMgStoreDate ? localSpMgStoreDate : &scratch);
    }
  }
  return 0;
}
