// The catalog personality's verbs in the in-process server's codec: file spaces,
// inserts, deletes, queries, transaction ends and the sign-on exchange.
#include <cstring>
#include <memory>
#include <new>

#include "common/cu/cumisc.h"
#include "common/cu/frame/cuverb.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"
#include "common/vs/fmdb/fmdbobj.h"
#include "common/vs/server/vsfmmgr.h"

namespace {

void giveBack(ZccVirtualServerSession* sess, unsigned char* verb) {
  if (!verb) return;
  sess->returnSessionBuffer(verb);
  sess->sessDropVerb();
}

void text(uint8_t kind, const unsigned char* verb, const vbFields& f, unsigned off, unsigned fixed, char* out,
          unsigned outSize, const char* name) {
  if (fixed > GetVerbLen(verb)) throw static_cast<int>(RC_PROTOCOL);
  std::unique_ptr<char[]> work(new (std::nothrow) char[VS_WORK_TEXT]);
  if (!work) throw static_cast<int>(RC_NO_MEMORY);
  work[0] = '\0';
  vscuExtractVcharFunc(kind, verb, f.vchar(off), verb + fixed, work.get(), VS_WORK_TEXT, VS_CODESET, 0, 0, name, trSrcFile,
                       __LINE__);
  if (std::strlen(work.get()) >= outSize) throw static_cast<int>(RC_PROTOCOL);
  std::strcpy(out, work.get());
}

void tagged(uint8_t kind, const unsigned char* verb, const vbFields& f, unsigned off, unsigned fixed, char* out,
            unsigned outSize) {
  if (fixed > GetVerbLen(verb)) throw static_cast<int>(RC_PROTOCOL);
  extractTaggedUnicodeStringAsDsCharFunc(out, outSize, verb, f.vchar(off), reinterpret_cast<const char*>(verb + fixed), kind,
                                         VS_CODESET);
}

uint16_t bin(const unsigned char* verb, const vbFields& f, unsigned off, unsigned fixed, unsigned char* out, unsigned cap,
             const char* name) {
  if (fixed > GetVerbLen(verb)) throw static_cast<int>(RC_PROTOCOL);
  return cuVchar2MemFunc(verb, f.vchar(off), verb + fixed, out, cap, name, trSrcFile, __LINE__);
}

// Runs the decoder body over the held verb of the given code; the verb goes back in every case.
template <class F>
int decode(ZccVirtualServerSession* sess, unsigned char* verb, unsigned code, const char* who, F body) {
  if (!verb) return RC_PROTOCOL;
  int rc = 0;
  if (vscuVerbCode(verb) != code) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s: verb 0x%x is not the one expected\n", who, vscuVerbCode(verb));
    rc = RC_PROTOCOL;
  } else {
    try {
      vbFields f(verb);
      body(verb, f);
    } catch (int caught) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s: caught %d\n", who, caught);
      rc = caught;
    }
  }
  giveBack(sess, verb);
  return rc;
}

unsigned char* held(ZccVirtualServerSession* sess) {
  DFccBuffer* b = sess->getSessionBufferObject();
  return b ? b->base : nullptr;
}

// Inserts a text at data + *used and sets its descriptor.
int putField(unsigned char kind, unsigned char* verb, unsigned vcharOff, unsigned fixed, unsigned* used, const char* s,
             unsigned char unicode) {
  if (!s || !*s) {
    SetVchar(verb + vcharOff, *used, 0);
    return 0;
  }
  std::unique_ptr<char[]> work(new (std::nothrow) char[VS_WORK_TEXT]);
  if (!work || std::strlen(s) >= VS_WORK_TEXT) return RC_NO_MEMORY;
  std::strcpy(work.get(), s);
  unsigned long len = 0;
  const int rc = cuInsertVerb(kind, NOENCODE, work.get(), reinterpret_cast<char*>(verb + fixed + *used), &len, unicode, 0,
                              static_cast<unsigned char>(VS_CODESET));
  if (rc != 0) return rc;
  SetVchar(verb + vcharOff, *used, static_cast<unsigned>(len));
  *used += static_cast<unsigned>(len);
  return 0;
}

}  // namespace

int ZccFMVirtualServerCU::vscuGetFSAdd(ZccVirtualServerSession* sess, char* fsName, unsigned fsNameSize, char* fsType,
                                       unsigned fsTypeSize, unsigned char* fsInfo, uint16_t* fsInfoLen, char* delim,
                                       uint16_t* codePage, uint64_t* occupancy, uint64_t* capacity) {
  return decode(sess, held(sess), VB_FSAdd, "vscuGetFSAdd", [&](const unsigned char* v, const vbFields& f) {
    tagged(0, v, f, 4, VS_FSADD_FIXED, fsName, fsNameSize);
    text(11, v, f, 8, VS_FSADD_FIXED, fsType, fsTypeSize, "fsType");
    *fsInfoLen = bin(v, f, 12, VS_FSADD_FIXED, fsInfo, FMDB_FSINFO_MAX, "fsInfo");
    *delim = static_cast<char>(f.u8(16));
    *codePage = f.u16(17);
    *occupancy = f.pair(19);
    *capacity = f.pair(27);
  });
}

int ZccFMVirtualServerCU::vscuGetFSUpd(ZccVirtualServerSession* sess, uint32_t* fsId, uint16_t* mask, char* fsName,
                                       unsigned fsNameSize, char* fsType, unsigned fsTypeSize, unsigned char* fsInfo,
                                       uint16_t* fsInfoLen, char* delim, uint64_t* occupancy, uint64_t* capacity) {
  return decode(sess, held(sess), VB_FSUpd, "vscuGetFSUpd", [&](const unsigned char* v, const vbFields& f) {
    *fsId = f.u32(4);
    *mask = f.u16(8);
    tagged(0, v, f, 10, VS_FSUPD_FIXED, fsName, fsNameSize);
    text(11, v, f, 14, VS_FSUPD_FIXED, fsType, fsTypeSize, "fsType");
    *fsInfoLen = bin(v, f, 18, VS_FSUPD_FIXED, fsInfo, FMDB_FSINFO_MAX, "fsInfo");
    *delim = static_cast<char>(f.u8(22));
    *occupancy = f.pair(23);
    *capacity = f.pair(31);
  });
}

int ZccFMVirtualServerCU::vscuGetFSQry(ZccVirtualServerSession* sess, char* node, unsigned nodeSize, char* fsName,
                                       unsigned fsNameSize) {
  return decode(sess, held(sess), VB_FSQry, "vscuGetFSQry", [&](const unsigned char* v, const vbFields& f) {
    text(11, v, f, 4, VS_FSQRY_FIXED, node, nodeSize, "node");
    tagged(0, v, f, 8, VS_FSQRY_FIXED, fsName, fsNameSize);
  });
}

int ZccFMVirtualServerCU::vscuGetBackInsNormEnhanced(ZccVirtualServerSession* sess, vsBackIns_t* o) {
  std::memset(o, 0, sizeof *o);
  return decode(sess, held(sess), VB_BackInsNormEnhanced, "vscuGetBackInsNormEnhanced",
                [&](const unsigned char* v, const vbFields& f) {
                  const unsigned F = VS_BACKINSNORMENH_FIXED;
                  text(11, v, f, 5, F, o->nodeName, sizeof o->nodeName, "nodeName");
                  text(11, v, f, 13, F, o->domainName, sizeof o->domainName, "domainName");
                  tagged(0, v, f, 17, F, o->fsName, sizeof o->fsName);
                  o->objType = f.u8(21);
                  tagged(1, v, f, 22, F, o->hl, sizeof o->hl);
                  tagged(2, v, f, 26, F, o->ll, sizeof o->ll);
                  text(11, v, f, 30, F, o->copyGroupName, sizeof o->copyGroupName, "copyGroupName");
                  text(11, v, f, 34, F, o->mgmtClassName, sizeof o->mgmtClassName, "mgmtClassName");
                  text(8, v, f, 38, F, o->owner, sizeof o->owner, "owner");
                  o->objInfoLen = bin(v, f, 42, F, o->objInfo, FMDB_OBJINFO_MAX, "objInfo");
                  o->groupType = f.u8(63);
                  o->groupObjId = f.pair(64);
                });
}

namespace {

// The fields a backup query and its enhanced form share, from at on: node, file space,
// object type, the names, copy group, class, owner and state.
void backQryFields(const unsigned char* v, const vbFields& f, unsigned fixed, unsigned at, vsBackQry_t* o) {
  text(11, v, f, at, fixed, o->node, sizeof o->node, "node");
  o->fsID = f.u32(at + 4);
  o->objType = f.u8(at + 8);
  tagged(1, v, f, at + 9, fixed, o->hl, sizeof o->hl);
  tagged(2, v, f, at + 13, fixed, o->ll, sizeof o->ll);
  o->copyGroup = f.u32(at + 17);
  o->mgmtClass = f.u32(at + 21);
  text(8, v, f, at + 25, fixed, o->owner, sizeof o->owner, "owner");
  o->objState = f.u8(at + 29);
}

}  // namespace

int ZccFMVirtualServerCU::vscuGetBackQry(ZccVirtualServerSession* sess, vsBackQry_t* o) {
  std::memset(o, 0, sizeof *o);
  return decode(sess, held(sess), VB_BackQry, "vscuGetBackQry", [&](const unsigned char* v, const vbFields& f) {
    backQryFields(v, f, VS_BACKQRY_FIXED, 4, o);
    std::memcpy(&o->pitRestDate, f.date(36), sizeof o->pitRestDate);
  });
}

int ZccFMVirtualServerCU::vscuGetBackQryEnhanced3(ZccVirtualServerSession* sess, vsBackQry_t* o) {
  std::memset(o, 0, sizeof *o);
  o->enhanced = true;
  return decode(sess, held(sess), VB_BackQryEnhanced3, "vscuGetBackQryEnhanced3", [&](const unsigned char* v, const vbFields& f) {
    backQryFields(v, f, VS_BACKQRYENH3_FIXED, 12, o);
    std::memcpy(&o->pitRestDate, f.date(42), sizeof o->pitRestDate);
    o->groupType = f.u8(57);
  });
}

int ZccFMVirtualServerCU::vscuGetBackUpd(ZccVirtualServerSession* sess, uint32_t* fsId, uint8_t* objType, char* hl, char* ll,
                                         unsigned nameSize, uint32_t* copyGroup, uint16_t* actions, char* owner,
                                         unsigned ownerSize, unsigned char* objInfo, uint16_t* objInfoLen) {
  return decode(sess, held(sess), VB_BackUpd, "vscuGetBackUpd", [&](const unsigned char* v, const vbFields& f) {
    const unsigned F = VS_BACKUPD_FIXED;
    *fsId = f.u32(4);
    *objType = f.u8(8);
    tagged(1, v, f, 9, F, hl, nameSize);
    tagged(2, v, f, 13, F, ll, nameSize);
    *copyGroup = f.u32(17);
    *actions = f.u16(21);
    text(8, v, f, 23, F, owner, ownerSize, "owner");
    *objInfoLen = bin(v, f, 27, F, objInfo, FMDB_OBJINFO_MAX, "objInfo");
  });
}

int ZccFMVirtualServerCU::vscuGetBackRebind(ZccVirtualServerSession* sess, uint32_t* fsId, uint8_t* objType, char* hl,
                                            char* ll, unsigned nameSize, uint32_t* copyGroup, uint32_t* newMgmtClass) {
  return decode(sess, held(sess), VB_BackRebind, "vscuGetBackRebind", [&](const unsigned char* v, const vbFields& f) {
    *fsId = f.u32(4);
    *objType = f.u8(8);
    tagged(1, v, f, 9, VS_BACKREBIND_FIXED, hl, nameSize);
    tagged(2, v, f, 13, VS_BACKREBIND_FIXED, ll, nameSize);
    *copyGroup = f.u32(17);
    *newMgmtClass = f.u32(21);
  });
}

int ZccFMVirtualServerCU::vscuGetBackRenameEnhanced(ZccVirtualServerSession* sess, uint32_t* fsId, char* hl, char* ll,
                                                    char* newHl, char* newLl, unsigned nameSize) {
  return decode(sess, held(sess), VB_BackRenameEnhanced, "vscuGetBackRenameEnhanced",
                [&](const unsigned char* v, const vbFields& f) {
                  const unsigned F = VS_BACKRENAMEENH_FIXED;
                  *fsId = f.u32(5);
                  tagged(1, v, f, 10, F, hl, nameSize);
                  tagged(2, v, f, 14, F, ll, nameSize);
                  tagged(6, v, f, 18, F, newHl, nameSize);
                  tagged(7, v, f, 22, F, newLl, nameSize);
                });
}

int ZccFMVirtualServerCU::vscuGetGroupHandler(ZccVirtualServerSession* sess, uint16_t* action, uint8_t* groupType,
                                              uint64_t* leaderId, uint32_t* objCount, std::vector<uint64_t>* ids) {
  return decode(sess, held(sess), VB_GroupHandler, "vscuGetGroupHandler", [&](const unsigned char* v, const vbFields& f) {
    *action = f.u16(12);
    *groupType = f.u8(14);
    *leaderId = f.pair(16);
    *objCount = f.u32(24);
    const unsigned char* vc = f.vchar(28);
    const unsigned off = GetTwo(vc), len = GetTwo(vc + 2);
    if (VS_GROUPHANDLER_FIXED + off + len > GetVerbLen(v) || len < 8ull * *objCount) throw static_cast<int>(RC_PROTOCOL);
    const unsigned char* p = v + VS_GROUPHANDLER_FIXED + off;
    ids->clear();
    for (uint32_t i = 0; i < *objCount; ++i)
      ids->insert(ids->begin(), (static_cast<uint64_t>(GetFour(p + 8 * i)) << 32) | GetFour(p + 8 * i + 4));
  });
}

int ZccFMVirtualServerCU::vscuGetBackQryGroups(ZccVirtualServerSession* sess, vsBackQry_t* o) {
  std::memset(o, 0, sizeof *o);
  return decode(sess, held(sess), VB_BackQryGroups, "vscuGetBackQryGroups", [&](const unsigned char* v, const vbFields& f) {
    const unsigned F = VS_BACKQRYGROUPS_FIXED;
    text(11, v, f, 5, F, o->node, sizeof o->node, "node");
    o->fsID = f.u32(9);
    text(8, v, f, 13, F, o->owner, sizeof o->owner, "owner");
    o->groupType = f.u8(17);
    o->groupLeader = f.pair(18);
    o->objType = f.u8(26);
    tagged(1, v, f, 27, F, o->hl, sizeof o->hl);
    o->objState = f.u8(31);
  });
}

int ZccFMVirtualServerCU::vscuGetBeginTxnEnhanced(ZccVirtualServerSession* sess) {
  return decode(sess, held(sess), VB_BeginTxnEnhanced, "vscuGetBeginTxnEnhanced",
                [&](const unsigned char*, const vbFields&) {});
}

int ZccFMVirtualServerCU::vscuGetObjRtrv(ZccVirtualServerSession* sess) {
  return decode(sess, held(sess), VB_ObjRtrv, "vscuGetObjRtrv", [&](const unsigned char*, const vbFields& f) {
    f.u8(4);
    f.u8(5);
  });
}

int ZccFMVirtualServerCU::vscuGetObjectDel(ZccVirtualServerSession* sess, uint64_t* objId) {
  return decode(sess, held(sess), VB_ObjectDel, "vscuGetObjectDel",
                [&](const unsigned char*, const vbFields& f) { *objId = f.pair(6); });
}

int ZccFMVirtualServerCU::vscuGetBackDel(ZccVirtualServerSession* sess, uint32_t* fsId, uint8_t* objType, char* hl, char* ll,
                                         unsigned nameSize, uint32_t* copyGroup) {
  return decode(sess, held(sess), VB_BackDel, "vscuGetBackDel", [&](const unsigned char* v, const vbFields& f) {
    *fsId = f.u32(4);
    *objType = f.u8(8);
    tagged(1, v, f, 9, VS_BACKDEL_FIXED, hl, nameSize);
    tagged(2, v, f, 13, VS_BACKDEL_FIXED, ll, nameSize);
    *copyGroup = f.u32(17);
  });
}

int ZccFMVirtualServerCU::vscuGetEndTxnEnhanced(ZccVirtualServerSession* sess, uint8_t* vote, uint16_t* abortReasonCode,
                                                uint8_t* deferredVote, uint16_t* deferredAbortReasonCode,
                                                uint16_t* txnTune, uint64_t* grpLeader) {
  uint8_t v = 0, dv = 0;
  uint16_t r = 0, dr = 0, tune = 0;
  uint64_t leader = 0;
  // vote 4, reason 5-6, deferred vote 7, deferred reason 8-9, txnTune 10-11, version
  // 12-13, group leader 14-21 (high half first); a verb that ends before them is refused.
  const int rc = decode(sess, held(sess), VB_EndTxnEnhanced, "vscuGetEndTxnEnhanced",
                        [&](const unsigned char*, const vbFields& f) {
                          v = f.u8(4);
                          r = f.u16(5);
                          dv = f.u8(7);
                          dr = f.u16(8);
                          tune = f.u16(10);
                          leader = f.pair(14);
                        });
  if (rc != 0) return rc;
  if (vote) *vote = v;
  if (abortReasonCode) *abortReasonCode = r;
  if (deferredVote) *deferredVote = dv;
  if (deferredAbortReasonCode) *deferredAbortReasonCode = dr;
  if (txnTune) *txnTune = tune;
  if (grpLeader) *grpLeader = leader;
  return 0;
}

int ZccFMVirtualServerCU::vscuSendEndTxnEnhancedResp(ZccVirtualServerSession* sess, int rc, uint8_t flag, uint64_t leader) {
  unsigned char* v = replyBuffer(sess, VS_ENDTXNENH_LEN);
  if (!v) return RC_PROTOCOL;
  v[4] = rc == 0 ? 1 : 2;
  SetTwo(v + 5, static_cast<uint16_t>(rc == 0 ? 0 : (rc > 0xFFFF ? 1 : rc)));
  v[7] = flag;
  SetFour(v + 14, static_cast<uint32_t>(leader >> 32));
  SetFour(v + 18, static_cast<uint32_t>(leader));
  return finishAndSend(sess, v, VB_EndTxnEnhanced, VS_ENDTXNENH_LEN);
}

int ZccFMVirtualServerCU::vscuSendFMSignOnResp(ZccVirtualServerSession* sess, uint8_t authentication, char resultCode,
                                               const unsigned char settings[5]) {
  unsigned char* v = replyBuffer(sess, VS_SIGNONRESP_FIXED);
  if (!v) return RC_PROTOCOL;
  unsigned used = 0;
  if (int rc = putField(13, v, 4, VS_SIGNONRESP_FIXED, &used, VS_NULL_PLATFORM, 0)) return rc;
  v[8] = static_cast<unsigned char>(resultCode);
  v[9] = 2;  // regMethod
  std::memcpy(v + 10, settings, 5);  // compression, encryption, archDel, backDel, disasterBackDel
  v[15] = authentication;
  SetTwo(v + 16, 40);  // txnGroupLimit
  return finishAndSend(sess, v, VB_SignOnResp, VS_SIGNONRESP_FIXED + used);
}

int ZccFMVirtualServerCU::vscuSendConfirmResp(ZccVirtualServerSession* sess) {
  unsigned char* v = replyBuffer(sess, 5);
  if (!v) return RC_PROTOCOL;
  v[4] = 1;
  return finishAndSend(sess, v, VB_ConfirmResp, 5);
}

int ZccFMVirtualServerCU::vscuSendSignOnAuth(ZccVirtualServerSession* sess, const DFccBuffer* msg) {
  const unsigned n = msg && msg->base ? msg->dataLen : 0;
  if (n > VS_AUTHMSG_MAX) return RC_PROTOCOL;
  unsigned char* v = replyBuffer(sess, 72);
  if (!v) return RC_PROTOCOL;
  SetTwo(v + 4, 0);
  SetTwo(v + 6, static_cast<uint16_t>(n));
  if (n) std::memcpy(v + VS_SIGNONAUTH_FIXED, msg->base, n);
  const int rc = finishAndSend(sess, v, VB_SignOnAuth, VS_SIGNONAUTH_FIXED + n);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuSendSignOnAuth: Sent a SignOnAuth verb\n");
  return rc;
}

int ZccFMVirtualServerCU::vscuGetSignOnAuth(ZccVirtualServerSession* sess, DFccBuffer* msg) {
  for (int tries = 0; tries < 2; ++tries) {
    unsigned char* verb = nullptr;
    int rc = vsfmReceive(sess, &verb);
    if (rc != 0) return rc;
    const unsigned code = vscuVerbCode(verb);
    if (code == VB_CRC && tries == 0) {
      giveBack(sess, verb);
      continue;
    }
    if (code != VB_SignOnAuth) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_VERBINFO, "vscuGetSignOnAuth: Out of sequence verb received. Verb # %hd: \n",
                   static_cast<short>(verb[2]));
      if (TR_VERBINFO) trPrintVerb(trSrcFile, __LINE__, verb);
      giveBack(sess, verb);
      return RC_PROTOCOL;
    }
    rc = decode(sess, verb, VB_SignOnAuth, "vscuGetSignOnAuth", [&](const unsigned char* v, const vbFields& f) {
      msg->ResetBuffer();
      const uint16_t n = bin(v, f, 4, VS_SIGNONAUTH_FIXED, msg->base, msg->capacity, "authMsg");
      msg->dataLen = n;
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuGetSignOnAuth: Received a SignOnAuth verb\n");
    });
    return rc;
  }
  return RC_PROTOCOL;
}

int ZccFMVirtualServerCU::vscuSendAuthResult(ZccVirtualServerSession* sess, const nfDate& lastAccess, int resultCode) {
  unsigned char* v = replyBuffer(sess, VS_AUTHRESULT_LEN);
  if (!v) return RC_PROTOCOL;
  std::memcpy(v + 4, &lastAccess, 7);
  v[11] = static_cast<unsigned char>(resultCode);
  const int rc = finishAndSend(sess, v, VB_AuthResult, VS_AUTHRESULT_LEN);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuSendAuthResult: Sent an AuthResult\n");
  return rc;
}

int ZccFMVirtualServerCU::vscuSendBackQryRespEnhanced3(ZccVirtualServerSession* sess, const fmbDObjectQueryResults* r) {
  DFccBuffer* b = sess->getSessionBufferObject();
  unsigned char* v = replyBuffer(sess, VS_BACKQRYRESPENH3_FIXED);
  if (!v || !r) return RC_PROTOCOL;
  const objectDbInfo& o = r->info;
  const unsigned char uni = r->codePage == 0x7000 ? 1 : 0;
  // The names and the information must fit the buffer.
  if (VS_BACKQRYRESPENH3_FIXED + 2 * (std::strlen(r->hl) + std::strlen(r->ll)) + 200 + o.objInfoLength > b->capacity)
    return RC_PROTOCOL;
  unsigned used = 0;
  SetFour(v + 4, r->fsid);
  v[8] = o.objType;
  int rc = putField(1, v, 9, VS_BACKQRYRESPENH3_FIXED, &used, r->hl, uni);
  if (rc == 0) rc = putField(2, v, 13, VS_BACKQRYRESPENH3_FIXED, &used, r->ll, uni);
  SetFour(v + 17, r->cgNumber);
  SetFour(v + 21, r->mcNumber);
  if (rc == 0) rc = putField(8, v, 25, VS_BACKQRYRESPENH3_FIXED, &used, o.owner, 0);
  if (rc != 0) return rc;
  SetFour(v + 29, static_cast<uint32_t>(o.objId >> 32));
  SetFour(v + 33, static_cast<uint32_t>(o.objId));
  v[58] = o.objState;
  std::memcpy(v + 59, &o.insertDate, 7);
  std::memcpy(v + 66, &o.expireDate, 7);
  SetVchar(v + 74, used, o.objInfoLength);
  std::memcpy(v + VS_BACKQRYRESPENH3_FIXED + used, o.objInfo, o.objInfoLength);
  used += o.objInfoLength;
  v[78] = o.groupType;
  SetFour(v + 79, static_cast<uint32_t>(o.groupId >> 32));
  SetFour(v + 83, static_cast<uint32_t>(o.groupId));
  SetVchar(v + 107, used, 0);
  v[111] = o.groupLeader;
  if (o.objType == 1 && o.groupId) {
    unsigned char* g = v + VS_BACKQRYRESPENH3_FIXED + used;
    g[0] = 0x02;
    SetFour(g + 1, static_cast<uint32_t>(o.groupId >> 32));
    SetFour(g + 5, static_cast<uint32_t>(o.groupId));
    SetVchar(v + 113, used, 9);
    used += 9;
  } else {
    SetVchar(v + 113, used, 0);
  }
  return finishAndSend(sess, v, VB_BackQryRespEnhanced3, VS_BACKQRYRESPENH3_FIXED + used);
}

int ZccFMVirtualServerCU::vscuSendPSQryResp(ZccVirtualServerSession* sess, unsigned n) {
  DFccBuffer* b = sess->getSessionBufferObject();
  if (!b || !b->base) return RC_SESSION_GONE;
  if (8 + n > b->capacity) return RC_PROTOCOL;
  unsigned char* v = b->base;
  SetTwo(v + 4, 0);
  SetTwo(v + 6, static_cast<uint16_t>(n));
  const int rc = finishAndSend(sess, v, VB_PSQryResp, 8 + n);
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "vscuSendPSQryResp: Sent an PSQryResp verb\n");
  return rc;
}
