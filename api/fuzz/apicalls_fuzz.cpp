// Runs sequences of calls with arbitrary records on one handle whose session is a real
// session object over the input's bytes (fuzz/wire_sess.h): query starts of every kind
// with random versions, names and dates, fetches at random versions and lengths, query
// ends, bindings, deletes, session information, message texts, the authentication
// exchange's data, and the transaction, send, update, rename, filespace, access,
// library-owned buffer, remote-operation, restore, group and retention calls.
//
// The session holds a policy set (a default class with both copy groups), as after a
// sign-on, so bindings succeed and the send, data and buffer paths are reached.
//
// Input: byte 0 the number of calls (its low 6 bits, at most 32; bit 6 gives the handle two
// library-owned buffers, which calls that set bit 7 of their buffer-handle byte fill, send
// and release; the high bit gives the
// server the functions of partial-object restore, events, group verbs, the enhanced
// end of transaction and client-side deduplication), then 16 bytes per call (byte 0 the call,
// modulo kCalls; the rest its record's bytes); the rest is the byte stream the server
// sends.  Send types are taken within their range (0-3), delete types within what the
// type can hold (0-3): the library's refusal of other send types is a test of its own.
//
// Call 22 takes the next data of a restore in buffer mode (a library-owned buffer, given
// back by a release with bit 7 of its handle byte).  Call 23 sets the handle's roads for
// what follows: compression (the server's rule on, object sizes scaled by 256 so they pass
// the compression threshold), encryption of every object under a key of the input (its
// cipher from the record; not in buffer mode, which excludes it), and the connection described as secure or passwords and keys
// enciphered with the session key, so an object key that comes with a restore is taken.
//
// Call 23 with bit 4 of its record's byte 1 also takes the deduplicated road (not in buffer
// mode, which excludes it): the handle's DEDUPLICATION option on, object sizes scaled by 256,
// the session's parent affinity from byte 9, and the server's deduplication attribute and
// limits from an answer to the deduplication parameters query (chunk sizes above 4 MiB are
// taken as 4 MiB: the data buffers are that large, and larger ones would meet only the
// fuzzer's memory limit).  The handle's deduplication state opens a second, cloned session,
// which signs on by itself; its server bytes are the last N of the input, N from bytes 10-11
// (high first) of the first such call.  An input with such a call has a policy whose copy
// groups deduplicate, and a password for the clone.
//
// Call 24 reads the next answer of a proxy file-space query, which comes from the handle's
// own file-space table (loaded by a binding), on a proxy entry of the handle as a proxy
// start leaves it (its link never connected: the file-space query does not use it).
//
// Properties: no call crashes, hangs or writes outside the caller's record (output records
// are filled no further than their version reaches), the handle stays in a state of the
// call-order table, and no cloned session outlives the handle.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "api/common/apianchor.h"
#include "api/common/apibuf.h"
#include "api/common/apidedup.h"
#include "api/common/apiproxy.h"
#include "api/common/apitxn.h"
#include "api/zorapi.h"
#include "common/com/commglobal.h"
#include "common/com/ctl/client2client.h"
#include "common/com/ctl/sessauth.h"
#include "common/com/sessattr.h"
#include "common/com/sessfuncs.h"
#include "common/cu/cuclinfo.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/pol/polset.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/llist.h"
#include "fuzz/fuzz_util.h"
#include "fuzz/wire_sess.h"
#include "tests/common/pol/pol_fixture.h"

namespace {

using zorfuzz::WireSess;

enum : size_t { CALL_BYTES = 16, GUARD = 64 };
constexpr uint8_t kCalls = 25;
constexpr uint8_t kRoads = 23;
constexpr uint8_t kDedupRoad = 0x10;
constexpr uint32_t kMaxChunk = 4u << 20;  // the server's chunk sizes are held to this
constexpr int8_t kBuffers = 2;  // library-owned buffers of a handle that has them

// The sessions the library makes of its own (the deduplication clone) while one input runs:
// each reads the input's clone bytes from their start.
struct Clones {
  std::vector<unsigned char> stream;
  std::vector<WireSess*> made;
  std::mutex lock;
};
Clones gClones;

Sess_o* newSession(clientOptions* o, int kind) {
  auto* s = new WireSess(o, kind);
  s->sessSetState(sUninit);
  std::lock_guard<std::mutex> g(gClones.lock);
  s->feed(gClones.stream.data(), gClones.stream.size());
  gClones.made.push_back(s);
  return s;
}

void deleteSession(Sess_o*& s) {
  auto* w = static_cast<WireSess*>(s);
  {
    std::lock_guard<std::mutex> g(gClones.lock);
    for (size_t i = 0; i < gClones.made.size(); i++)
      if (gClones.made[i] == w) gClones.made.erase(gClones.made.begin() + static_cast<long>(i--));
  }
  delete w;
}

// A copy group item with one more item inside it.
poltest::Bytes withItem(poltest::Bytes group, const poltest::Bytes& extra) {
  group.insert(group.end(), extra.begin(), extra.end());
  SetTwo(group.data(), static_cast<unsigned short>(group.size()));
  return group;
}

kvtSendType sendTypeOf(uint8_t b) {
  static const kvtSendType types[] = {stBackup, stArchive, stBackupMountWait, stArchiveMountWait};
  return types[b & 3];
}

// A data block over buf (GUARD bytes past its length hold 0x5A): one of a few lengths, or
// with bit 3 of p[1] 256 KiB of varied bytes from p[0], as much as a deduplication buffer
// holds, so that a deduplicated object fills one.
void makeBlock(DataBlk* blk, std::vector<char>* buf, const uint8_t* p) {
  static const uint32_t lens[] = {0, 1, 11, 4096};
  const uint32_t len = (p[1] & 8) ? 262144u : lens[p[0] & 3];
  buf->assign(len + GUARD, 0x5A);
  if (p[1] & 8) {
    uint32_t x = p[0] * 2654435761u + 1;
    for (uint32_t i = 0; i < len; i++) {
      x = x * 1103515245u + 12345u;
      (*buf)[i] = static_cast<char>(x >> 24);
    }
  }
  memset(blk, 0, sizeof *blk);
  blk->stVersion = static_cast<uint16_t>(p[1] & 3);
  blk->bufferLen = len;
  blk->bufferPtr = (p[1] & 4) ? nullptr : buf->data();
}

void checkBlock(const DataBlk& blk, const std::vector<char>& buf) {
  if (blk.numBytes > blk.bufferLen) __builtin_trap();
  for (size_t i = blk.bufferLen; i < buf.size(); i++)
    if (buf[i] != 0x5A) __builtin_trap();
}

// A name from the call's bytes: parts of 0 to 3 characters, with or without the
// delimiter, sometimes a wildcard.
void makeName(kvtObjName* n, const uint8_t* p) {
  memset(n, 0, sizeof *n);
  static const char* const parts[] = {"", "/", "/a", "a", "/*", "/a/b", "//", "/?"};
  snprintf(n->fs, sizeof n->fs, "%s", parts[p[0] & 7]);
  snprintf(n->hl, sizeof n->hl, "%s", parts[(p[0] >> 3) & 7]);
  snprintf(n->ll, sizeof n->ll, "%s", parts[p[1] & 7]);
  n->objType = p[2];
}

zorDate makeDate(const uint8_t* p) {
  zorDate d;
  memset(&d, 0, sizeof d);
  d.year = static_cast<uint16_t>(p[0] << 8 | p[1]);
  d.month = p[2];
  d.day = p[3];
  return d;
}

// The library-owned buffers of one input: the last one lent and not taken back, how many are
// out, and whether a request already waited for a free one (once an input: each waits a second).
struct Lent {
  kvtRequestBufferOut_t last{};
  int out = 0;
  bool waited = false;
  bool bigSizes = false;  // object sizes scaled by 256 (call 23)
  bool encryptRule = false;
};

void call(kvtUint32_t h, const uint8_t* p, Lent* lent) {
  kvtRequestBufferOut_t* held = &lent->last;
  const uint8_t op = p[0] % kCalls;
  kvtObjName name;
  makeName(&name, p + 2);
  char owner[8] = "";
  if (p[5] & 1) snprintf(owner, sizeof owner, "root");
  // An object's information: as many bytes as any length the record can give (objInfoLen).
  char info[256];
  for (size_t i = 0; i < sizeof info; i++) info[i] = static_cast<char>(p[i % CALL_BYTES]);
  switch (op) {
    case 0: {
      // Records of every kind share one zeroed area; the version comes from the input.
      alignas(8) unsigned char rec[1040];
      memset(rec, 0, sizeof rec);
      const uint16_t v = p[6] & 7;
      memcpy(rec, &v, sizeof v);
      const int kind = p[1] % 18;
      switch (kind) {
        case qtArchive: {
          auto* r = reinterpret_cast<kvtQryArchiveData*>(rec);
          r->objName = (p[7] & 1) ? nullptr : &name;
          r->owner = owner;
          r->insDateLower = makeDate(p + 8);
          r->insDateUpper = makeDate(p + 12);
          r->descr = (p[7] & 2) ? nullptr : owner;
          break;
        }
        case qtKvtBackup: {
          auto* r = reinterpret_cast<kvtQryBackupData*>(rec);
          r->objName = (p[7] & 1) ? nullptr : &name;
          r->owner = owner;
          r->objState = p[8];
          r->pitDate = makeDate(p + 9);
          r->tocSetToken = p[13];
          break;
        }
        case qtActiveBackup:
          reinterpret_cast<kvtQryABackupData*>(rec)->objName = (p[7] & 1) ? nullptr : &name;
          break;
        case qtFilespace: reinterpret_cast<kvtQryFSData*>(rec)->fsName = (p[7] & 1) ? nullptr : name.fs; break;
        case qtMC: {
          auto* r = reinterpret_cast<kvtQryMCData*>(rec);
          r->mcName = (p[7] & 1) ? nullptr : owner;
          r->mcDetail = p[8] & 1;
          break;
        }
        case qtKvtBackupGroups:
        case qtKvtOpenGroups: {
          auto* r = reinterpret_cast<kvtQryBackupGroups*>(rec);
          r->fsName = (p[7] & 1) ? nullptr : name.fs;
          r->groupType = p[8];
          r->objType = p[9];
          r->noRestoreOrder = p[10] & 1;
          break;
        }
        case qtProxyNodeAuth:
        case qtProxyNodePeer: reinterpret_cast<kvtQryProxyNodeData*>(rec)->targetNodeName = owner; break;
        case qtOption: snprintf(reinterpret_cast<kvtQryOptionData*>(rec)->optName, 8, "%s", (p[7] & 1) ? "DOMAIN" : "x"); break;
        default: break;
      }
      kvtQueryType k;
      memcpy(&k, &kind, sizeof k);
      kvtBeginQuery(h, k, (p[7] & 4) ? nullptr : rec);
      break;
    }
    case 1: {
      std::vector<char> buf(3200 + GUARD, 0x5A);
      const uint16_t v = p[6] & 7;
      memcpy(buf.data(), &v, sizeof v);
      const uint32_t lens[] = {0, 1, 290, 436, 1680, 2680, 2996, 3064};
      DataBlk blk;
      memset(&blk, 0, sizeof blk);
      blk.stVersion = static_cast<uint16_t>(p[7] & 3);
      blk.bufferLen = lens[p[8] & 7];
      blk.bufferPtr = blk.bufferLen ? buf.data() : nullptr;
      kvtGetNextQObj(h, (p[9] & 1) ? nullptr : &blk);
      if (blk.numBytes > blk.bufferLen) __builtin_trap();
      for (size_t i = blk.bufferLen > 2 ? blk.bufferLen : 2; i < buf.size(); i++)
        if (buf[i] != 0x5A) __builtin_trap();
      break;
    }
    case 2: kvtEndQuery(h); break;
    case 3: {
      kvtBindMCResult r;
      memset(&r, 0, sizeof r);
      r.stVersion = p[6] & 1 ? 1 : 2;
      kvtBindMC(h, (p[8] & 1) ? nullptr : &name, sendTypeOf(p[7]), &r);
      if (!memchr(r.mcName, '\0', sizeof r.mcName)) __builtin_trap();
      break;
    }
    case 4: {
      kvtDelInfo d;
      memset(&d, 0, sizeof d);
      d.backInfo.stVersion = p[6] & 3;
      d.backInfo.objNameP = &name;
      d.backInfo.copyGroup = p[7];
      // 3 is no delete type, yet within what the type can hold.
      kvtDelType t;
      const int dt = p[8] % 4;
      memcpy(&t, &dt, sizeof t);
      kvtDeleteObj(h, t, d);
      break;
    }
    case 5: {
      kvtSessInfo info;
      memset(&info, 0, sizeof info);
      info.stVersion = p[6] & 7;
      kvtQuerySessInfo(h, &info);
      break;
    }
    case 6: {
      char msg[ZOR_MAX_RC_MSG_LENGTH + 1 + GUARD];
      memset(msg, 0x5A, sizeof msg);
      kvtRCMsg(h, static_cast<int16_t>(p[6] << 8 | p[7]), msg);
      if (!memchr(msg, '\0', ZOR_MAX_RC_MSG_LENGTH + 1)) __builtin_trap();
      for (size_t i = ZOR_MAX_RC_MSG_LENGTH + 1; i < sizeof msg; i++)
        if (msg[i] != 0x5A) __builtin_trap();
      break;
    }
    case 7: {
      kvtSignOnAuthExIn_t in;
      memset(&in, 0, sizeof in);
      in.authDataLen = p[6];
      in.authData2Len = p[7];
      in.legacyAuth = p[8] & 1;
      memcpy(in.authData, p, CALL_BYTES);
      kvtSignOnAuthExOut_t out;
      memset(&out, 0, sizeof out);
      kvtSignOnAuthEx(h, &in, &out);
      if (out.authDataLen > ZOR_MAX_AUTHDATA_LENGTH || out.authData2Len > ZOR_MAX_AUTHDATA_LENGTH) __builtin_trap();
      break;
    }
    case 8: {
      kvtObjAttr attr;
      memset(&attr, 0, sizeof attr);
      attr.stVersion = p[6] & 7;
      attr.objInfoLen = p[7];
      attr.objInfo = info;
      attr.sizeEst.lo = lent->bigSizes ? static_cast<kvtUint32_t>(p[9]) << 8 : p[9];
      kvtSendArchiveData arch = {1, owner};
      std::vector<char> buf;
      DataBlk blk;
      makeBlock(&blk, &buf, p + 10);
      kvtSendObj(h, sendTypeOf(p[8]), (p[8] & 4) ? &arch : nullptr, &name, &attr, (p[8] & 8) ? &blk : nullptr);
      checkBlock(blk, buf);
      break;
    }
    case 9: kvtBeginTxn(h); break;
    case 10: {
      if (p[1] & 1) {
        uint16_t reason = 0;
        kvtEndTxn(h, p[6] & 3, (p[1] & 2) ? nullptr : &reason);
      } else {
        kvtEndTxnExIn_t in = {1, h, static_cast<uint8_t>(p[6] & 3)};
        kvtEndTxnExOut_t out;
        memset(&out, 0, sizeof out);
        out.stVersion = 1;
        kvtEndTxnEx(&in, (p[1] & 2) ? nullptr : &out);
      }
      break;
    }
    case 11: {
      std::vector<char> buf;
      DataBlk blk;
      makeBlock(&blk, &buf, p + 6);
      kvtSendData(h, (p[1] & 1) ? nullptr : &blk);
      checkBlock(blk, buf);
      break;
    }
    case 12: {
      if (p[1] & 1) {
        kvtEndSendObj(h);
        break;
      }
      kvtEndSendObjExIn_t in = {1, h};
      kvtEndSendObjExOut_t out;
      memset(&out, 0x5A, sizeof out);
      out.stVersion = static_cast<uint16_t>(p[6] & 3);
      kvtEndSendObjEx(&in, &out);
      // Fields past the record's version stay the caller's.
      if (out.stVersion < 2 && out.encryptionType != 0x5A) __builtin_trap();
      break;
    }
    case 13: {
      kvtObjAttr attr;
      memset(&attr, 0, sizeof attr);
      attr.stVersion = kvtObjAttrVersion;
      attr.objInfoLen = p[7];
      attr.objInfo = info;
      attr.mcnameP = (p[6] & 2) ? owner : nullptr;
      snprintf(attr.owner, sizeof attr.owner, "%s", owner);
      if (p[6] & 1) {
        kvtUpdateObj(h, sendTypeOf(p[8]), (p[6] & 4) ? owner : nullptr, &name, &attr, p[9] & 7);
      } else {
        kvtUpdateObjExIn_t in;
        memset(&in, 0, sizeof in);
        in.stVersion = 1;
        in.kvtHandle = h;
        in.sendType = sendTypeOf(p[8]);
        in.descrP = (p[6] & 4) ? owner : nullptr;
        in.objNameP = (p[6] & 8) ? nullptr : &name;
        in.objAttrPtr = (p[6] & 16) ? nullptr : &attr;
        in.objUpdAct = p[9] & 7;
        in.archObjId.lo = p[10];
        kvtUpdateObjExOut_t out = {1};
        kvtUpdateObjEx(&in, &out);
      }
      break;
    }
    case 14: {
      kvtRenameIn_t in;
      memset(&in, 0, sizeof in);
      in.stVersion = 1;
      in.kvtHandle = h;
      in.repository = (p[6] & 1) ? ZOR_REPOS_BACKUP_OBJ : p[6];
      in.objNameP = (p[7] & 1) ? nullptr : &name;
      kvtObjName to;
      makeName(&to, p + 8);
      memcpy(in.newHl, to.hl, sizeof in.newHl);
      memcpy(in.newLl, to.ll, sizeof in.newLl);
      in.merge = p[10] & 1;
      in.objId.lo = p[11];
      kvtRenameOut_t out = {1};
      kvtRenameObj(&in, &out);
      break;
    }
    case 15: {
      switch (p[1] % 3) {
        case 0: {
          kvtRegFSData reg;
          memset(&reg, 0, sizeof reg);
          reg.stVersion = p[6] & 3;
          reg.fsName = (p[7] & 1) ? nullptr : name.fs;
          reg.fsType = (p[7] & 2) ? nullptr : owner;
          reg.capacity.lo = p[8];
          reg.occupancy.lo = p[9];
          reg.fsAttr.fsInfoLength = static_cast<uint16_t>(p[10] << 2 | (p[11] & 3));
          kvtRegisterFS(h, &reg);
          break;
        }
        case 1: {
          kvtFSUpd upd;
          memset(&upd, 0, sizeof upd);
          upd.stVersion = p[6] & 3;
          upd.fsType = (p[7] & 2) ? nullptr : owner;
          upd.fsAttr.fsInfoLength = static_cast<uint16_t>(p[10] << 2 | (p[11] & 3));
          upd.entityName = (p[7] & 4) ? owner : nullptr;
          uint32_t action = 0;
          memcpy(&action, p + 12, sizeof action);
          kvtUpdateFS(h, (p[7] & 1) ? nullptr : name.fs, (p[7] & 8) ? nullptr : &upd, action);
          break;
        }
        default: kvtDeleteFS(h, (p[7] & 1) ? nullptr : name.fs, p[6]); break;
      }
      break;
    }
    case 16: {
      switch (p[1] % 3) {
        case 0: kvtSetAccess(h, p[6], (p[7] & 1) ? nullptr : &name, (p[7] & 2) ? nullptr : owner, owner); break;
        case 1: {
          kvtAccessRuleRec* rules = nullptr;
          uint16_t count = 0;
          kvtQueryAccess(h, (p[7] & 1) ? nullptr : &rules, &count);
          break;
        }
        default: kvtDeleteAccess(h, static_cast<uint32_t>(p[6] << 8 | p[7])); break;
      }
      break;
    }
    case 17: {
      switch (p[1] % 3) {
        case 0: {
          kvtRequestBufferIn_t in = {static_cast<uint16_t>(p[6] & 3), h};
          kvtRequestBufferOut_t out;
          memset(&out, 0, sizeof out);
          out.stVersion = 1;
          if (lent->out >= kBuffers) {
            if (lent->waited) break;
            lent->waited = true;
          }
          if (kvtRequestBuffer(&in, &out) == 0) {
            if (!out.dataPtr || out.bufferLen == 0) __builtin_trap();
            *held = out;
            ++lent->out;
          }
          break;
        }
        case 1: {
          kvtSendBufferDataIn_t in;
          memset(&in, 0, sizeof in);
          in.stVersion = p[6] & 3;
          in.kvtHandle = h;
          in.kvtBufferHandle = p[7];
          in.numBytes = static_cast<uint32_t>(p[8] << 8 | p[9]);
          // Bit 7 of the handle byte: the buffer lent last, filled with the call's bytes.
          if ((p[7] & 0x80) && held->dataPtr) {
            in.kvtBufferHandle = held->kvtBufferHandle;
            in.dataPtr = held->dataPtr;
            for (uint32_t i = 0; i < held->bufferLen && i < in.numBytes; i++) held->dataPtr[i] = static_cast<char>(p[i % CALL_BYTES]);
          }
          kvtSendBufferDataOut_t out = {1};
          if (kvtSendBufferData(&in, &out) == 0 && in.dataPtr == held->dataPtr) {
            *held = kvtRequestBufferOut_t{};
            --lent->out;
          }
          break;
        }
        default: {
          kvtReleaseBufferIn_t in;
          memset(&in, 0, sizeof in);
          in.stVersion = p[6] & 3;
          in.kvtHandle = h;
          in.kvtBufferHandle = p[7];
          if ((p[7] & 0x80) && held->dataPtr) {
            in.kvtBufferHandle = held->kvtBufferHandle;
            in.dataPtr = held->dataPtr;
          }
          kvtReleaseBufferOut_t out = {1};
          if (kvtReleaseBuffer(&in, &out) == 0 && in.dataPtr == held->dataPtr) {
            *held = kvtRequestBufferOut_t{};
            --lent->out;
          }
          break;
        }
      }
      break;
    }
    case 18: {
      switch (p[1] % 5) {
        case 0: {
          kvtRemoteInitIn_t in;
          memset(&in, 0, sizeof in);
          in.stVersion = p[6] & 3;
          in.remoteMoverType = p[7];
          in.operation = p[8];
          in.mountWait = p[9] & 1;
          snprintf(in.fsName, sizeof in.fsName, "%s", name.fs);
          in.tocMode = p[10];
          kvtRemoteInitOut_t out = {1, 0};
          kvtRemoteInit(h, &in, &out);
          break;
        }
        case 1: {
          kvtRemoteBeginIn_t in;
          memset(&in, 0, sizeof in);
          in.stVersion = p[6] & 1;
          kvtRemoteBeginOut_t out;
          memset(&out, 0, sizeof out);
          out.stVersion = p[7] & 3;
          kvtRemoteBegin(h, &in, &out);
          if (!memchr(out.nodeName, '\0', sizeof out.nodeName) ||
              !memchr(out.sourceFsName, '\0', sizeof out.sourceFsName))
            __builtin_trap();
          break;
        }
        case 2: {
          kvtRemoteRefIn_t in;
          memset(&in, 0, sizeof in);
          in.stVersion = p[6] & 1;
          in.remoteMoverType = p[7];
          in.operation = p[8];
          kvtRemoteRefOut_t out = {1};
          kvtRemoteRef(h, &in, &out);
          break;
        }
        case 3: {
          kvtRemoteCancelIn_t in;
          memset(&in, 0, sizeof in);
          in.stVersion = p[6] & 1;
          memcpy(in.procToken, p + 7, sizeof in.procToken < 8 ? sizeof in.procToken : 8);
          kvtRemoteCancel(h, &in);
          break;
        }
        default: {
          kvtRemoteProgressIn_t in;
          memset(&in, 0, sizeof in);
          in.stVersion = p[6] & 1;
          memcpy(in.procToken, p + 7, sizeof in.procToken < 8 ? sizeof in.procToken : 8);
          kvtRemoteProgressOut_t out;
          memset(&out, 0, sizeof out);
          out.stVersion = 1;
          kvtRemoteProgress(h, &in, &out);
          break;
        }
      }
      break;
    }
    case 19: {
      dsStruct64_t ids[2] = {{0, p[8]}, {0, p[9]}};
      switch (p[1] % 5) {
        case 0: {
          PartialObjData r[2];
          memset(r, 0, sizeof r);
          r[0].partialObjOffset.lo = p[10];
          r[0].partialObjLength.lo = p[11];
          r[1].partialObjOffset.hi = p[12];
          r[1].partialObjLength.lo = p[13];
          zorGetList list;
          memset(&list, 0, sizeof list);
          list.stVersion = p[6] & 3;
          list.numObjId = (p[7] & 1) + 1;
          list.objId = (p[7] & 2) ? nullptr : ids;
          list.partialObjData = (p[7] & 4) ? r : nullptr;
          kvtBeginGetData(h, p[7] & 8 ? bTrue : bFalse, p[7] & 16, (p[7] & 32) ? nullptr : &list);
          break;
        }
        case 1: {
          std::vector<char> buf;
          DataBlk blk;
          makeBlock(&blk, &buf, p + 10);
          kvtGetObj(h, &ids[p[6] & 1], (p[7] & 1) ? nullptr : &blk);
          checkBlock(blk, buf);
          break;
        }
        case 2: {
          std::vector<char> buf;
          DataBlk blk;
          makeBlock(&blk, &buf, p + 10);
          kvtGetData(h, (p[7] & 1) ? nullptr : &blk);
          checkBlock(blk, buf);
          break;
        }
        case 3: kvtEndGetObj(h); break;
        default: {
          kvtEndGetDataExIn_t in = {1, h};
          kvtEndGetDataExOut_t out;
          memset(&out, 0, sizeof out);
          out.stVersion = 1;
          kvtEndGetDataEx(&in, &out);
          break;
        }
      }
      break;
    }
    case 20: {
      dsStruct64_t ids[2] = {{0, p[8]}, {p[9], p[10]}};
      kvtGroupHandlerIn_t in;
      memset(&in, 0, sizeof in);
      in.stVersion = 1;
      in.kvtHandle = h;
      in.groupType = p[6] % 6;
      in.actionType = p[7] % 8;
      in.memberType = p[11] & 3;
      in.leaderObjId.lo = p[12];
      in.uniqueGroupTag = (p[13] & 1) ? nullptr : owner;
      in.objNameP = (p[13] & 2) ? nullptr : &name;
      in.memberObjList.stVersion = 1;
      in.memberObjList.numObjId = p[13] >> 6;
      in.memberObjList.objId = (p[13] & 4) ? nullptr : ids;
      if (in.memberObjList.numObjId > 2) in.memberObjList.numObjId = 2;
      kvtGroupHandlerOut_t out = {1};
      kvtGroupHandler(&in, &out);
      break;
    }
    case 22: {
      kvtGetBufferDataIn_t in = {1, h};
      kvtGetBufferDataOut_t out;
      memset(&out, 0, sizeof out);
      out.stVersion = 1;
      if (kvtGetBufferData(&in, &out) == ZOR_RC_MORE_DATA) {
        if (out.bufferIndex == 0 || out.dataPtr == nullptr || out.numBytes == 0) __builtin_trap();
        *held = kvtRequestBufferOut_t{};
        held->stVersion = 1;
        held->kvtBufferHandle = out.bufferIndex;
        held->dataPtr = out.dataPtr;
        held->bufferLen = out.numBytes;
        ++lent->out;
      }
      break;
    }
    case 23: {
      S_DSANCHOR* a = nullptr;
      if (anFindAnchor(h, &a) != 0) break;
      DSDATA* ds = a->dsData;
      auto* s = static_cast<SessionObject*>(ds->sessP);
      if (p[1] & 1) {
        s->sessFillSCBsignon(s->sessGetUint8(SESS_ATTR_REG_METHOD), 1, s->sessGetUint8(SESS_ATTR_ENCRYPTION),
                             s->sessGetUint8(SESS_ATTR_ARCH_DEL), s->sessGetUint8(SESS_ATTR_BACK_DEL),
                             s->sessGetUint8(SESS_ATTR_DISASTER_BACK_DEL), s->sessGetUint8(SESS_ATTR_AUTHENTICATION),
                             s->sessGetUint16(SESS_ATTR_TXN_GROUP_LIMIT));
        if (ds->optP) ds->optP->compression = 1;
        lent->bigSizes = true;
      }
      // A handle in library-owned buffer mode has no encryption (its sign-on switches it off).
      if ((p[1] & 2) && !ds->useKvtBuffers) {
        static const uint8_t kCiphers[] = {0x01, 0x02, 0x04, 0x42};
        ds->encrType = kCiphers[p[6] & 3];
        snprintf(ds->encrKey, sizeof ds->encrKey, "fuzz-key-%02x%02x", p[7], p[8]);
        if (ds->optP && !lent->encryptRule) {
          const auto mode = ds->optP->validMode;
          ds->optP->validMode = VM_SYSFILE;
          ds->optP->optValidateOption("/.../*", "INCLUDE.ENCRYPT", 1, 1, SRC_FILE);
          ds->optP->validMode = mode;
          lent->encryptRule = true;
        }
      }
      if (p[1] & 4) s->sessSetString(SESS_ATTR_SECURE_DESC, "TLS 1.3");
      if (p[1] & 8) s->sessSetUint8(SESS_ATTR_SESSKEY_ENCRYPT, 1);
      // A handle in buffer mode has no deduplication either (its sign-on switches it off).
      if ((p[1] & kDedupRoad) && !ds->useKvtBuffers && ds->optP) {
        ds->optP->deduplication = 1;
        lent->bigSizes = true;
        s->sessSetUint32(SESS_ATTR_PARENT_AFFINITY, p[9]);
        if (cuSendDedupParmsQry(s) == 0 && cuGetDedupParmsQryResp(s) == 0) {
          // The handle's data buffers hold the largest chunk the server names: larger ones
          // than kMaxChunk would only meet the fuzzer's memory limit.
          for (int attr : {SESS_ATTR_MAX_CHUNK_SIZE, SESS_ATTR_MAX_CHUNK_SIZE_T2, SESS_ATTR_MAX_CHUNK_SIZE_T3})
            if (s->sessGetUint32(attr) > kMaxChunk) s->sessSetUint32(attr, kMaxChunk);
        }
      }
      break;
    }
    case 24: {
      S_DSANCHOR* a = nullptr;
      if (anFindAnchor(h, &a) != 0) break;
      DSDATA* ds = a->dsData;
      if (ds->proxyList == nullptr) {
        ds->proxyList = new_LinkedList(StandardFreeDestructor, 0);
        if (ds->proxyList == nullptr) break;
        ds->proxyLink = new C2C(0);
        auto* e = static_cast<proxyEntry_t*>(ZORCALLOC(1, sizeof(proxyEntry_t)));
        if (e == nullptr) break;
        e->proxyHandle = 1;
        e->linkHandle = 1;
        e->queryType = 0;
        if (ds->proxyList->llInsertAtBottom(ds->proxyList, e) == nullptr) {
          ZORFREE(e);
          break;
        }
      }
      kvtProxyQueryRespIn in = {1, h, static_cast<uint16_t>((p[6] & 1) + 1), 0};
      kvtProxyFSResp rec;
      memset(&rec, 0x5A, sizeof rec);
      rec.stVersion = 1;
      kvtProxyQueryRespOut out;
      memset(&out, 0, sizeof out);
      out.stVersion = 1;
      out.respData = (p[7] & 1) ? nullptr : &rec;
      out.respDataLen = sizeof rec;
      if (kvtProxyGetQueryResp(&in, &out) == ZOR_RC_MORE_DATA &&
          (!memchr(rec.fsName, 0, sizeof rec.fsName) || !memchr(rec.fsType, 0, sizeof rec.fsType)))
        __builtin_trap();
      break;
    }
    default: {
      dsStruct64_t ids[2] = {{0, p[8]}, {p[9], p[10]}};
      kvtRetentionEventIn_t in;
      memset(&in, 0, sizeof in);
      in.stVersion = 1;
      in.kvtHandle = h;
      in.eventType = p[6] % 4;
      in.objList.stVersion = 1;
      in.objList.numObjId = p[7] % 3;
      in.objList.objId = (p[11] & 1) ? nullptr : ids;
      kvtRetentionEventOut_t out = {1};
      kvtRetentionEvent(&in, &out);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static bool ready = [] {
    anMutexInit();
    APISingleThread = 0;
    if (sessGlobalInit() != 0) return false;
    // Sessions the library makes sign on with the real sequence over the input's bytes.
    scInstallSignOnHooks();
    sessLayerFuncs_t f = sessGetLayerFuncs();
    f.newSessionObject = newSession;
    f.deleteSessionObject = deleteSession;
    sessInstallLayerFuncs(&f);
    return true;
  }();
  if (!ready) return 0;
  const size_t calls = (data[0] & 0x3F) % 33;
  if (size < 1 + calls * CALL_BYTES) return 0;
  const uint8_t* server = data + 1 + calls * CALL_BYTES;
  size_t serverLen = size - 1 - calls * CALL_BYTES;
  // The first deduplicated road names how many of the last bytes are the clone's.
  bool dedupRoad = false;
  size_t cloneLen = 0;
  for (size_t i = 0; i < calls && !dedupRoad; i++) {
    const uint8_t* p = data + 1 + i * CALL_BYTES;
    if (p[0] % kCalls == kRoads && (p[1] & kDedupRoad)) {
      dedupRoad = true;
      cloneLen = static_cast<size_t>(p[10] << 8 | p[11]);
      if (cloneLen > serverLen) cloneLen = serverLen;
    }
  }
  serverLen -= cloneLen;
  {
    std::lock_guard<std::mutex> g(gClones.lock);
    gClones.stream.assign(server + serverLen, server + serverLen + cloneLen);
  }
  clientOptions opts;
  snprintf(opts.nodeName, sizeof opts.nodeName, "NODE1");
  snprintf(opts.clientDir, sizeof opts.clientDir, "%s", zorfuzz::TempDir("apicalls").c_str());
  // No deduplication cache: it would outlive the input.
  opts.enableDedupCache = 0;
  {
    WireSess s(&opts, 1, false);
    s.feed(server, serverLen);
    // The clone signs on with the password it copies.
    if (dedupRoad) s.sessSetPassword("Secret1x");
    if (data[0] & 0x80) {
      unsigned char map[SESS_FUNCMAP_LEN] = {};
      for (int bit : {3, 6, 15, 23, 46}) map[bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
      s.sessCopyFuncMap(map);
    }
    // The session holds a policy set, as after a sign-on: a default class with a backup and
    // an archive copy group, so that bindings succeed and the send and data paths are reached.
    static const poltest::Bytes kPolicy = poltest::cat(
        {poltest::header("DEFAULT"), poltest::mclass("DEFAULT", 100, poltest::cat({poltest::bcg(11, 30), poltest::acg(12, 365)}))});
    // The same with the deduplication item in both copy groups.
    static const poltest::Bytes kDedupPolicy = poltest::cat(
        {poltest::header("DEFAULT"),
         poltest::mclass("DEFAULT", 100,
                         poltest::cat({withItem(poltest::bcg(11, 30), poltest::u8(CG_ITEM_DEDUP, 1)),
                                       withItem(poltest::acg(12, 365), poltest::u8(CG_ITEM_DEDUP, 1))}))});
    const poltest::Bytes& policy = dedupRoad ? kDedupPolicy : kPolicy;
    policyObject_t* pol = s.sessGetPolicyObject();
    if (pol == nullptr || pol->psqSetObjectFromVerbPsDataBuf(pol, 0, policy.data(), policy.size(), 0) != 0) __builtin_trap();
    S_DSANCHOR* a = nullptr;
    if (anCreateAnchor(&a) != 0) return 0;
    DSDATA* ds = a->dsData;
    ds->state = ST_IDLE;
    ds->sessP = &s;
    ds->optP = &opts;
    ds->dirDelimiter = '/';
    if (data[0] & 0x40) {
      // A request with every buffer lent waits for one as long as the session's time-out:
      // one second here, so the input does not stall the fuzzer.
      s.sessFillSCBsignonE(1, 0);
      int16_t brc = 0;
      ds->bufArray = new_sbArray(kBuffers, &brc);
      ds->useKvtBuffers = 1;
      if (!ds->bufArray) {
        ds->sessP = nullptr;
        ds->optP = nullptr;
        anDeleteAnchor(static_cast<kvtUint32_t>(a->handle));
        return 0;
      }
    }
    const kvtUint32_t h = static_cast<kvtUint32_t>(a->handle);
    Lent lent;
    for (size_t i = 0; i < calls; i++) {
      call(h, data + 1 + i * CALL_BYTES, &lent);
      S_DSANCHOR* again = nullptr;
      if (anFindAnchor(h, &again) != 0 || again != a) __builtin_trap();
      if (ds->state < ST_TERMINATED || ds->state > ST_BUFFERS_HELD) __builtin_trap();
    }
    // The session is this harness's: the handle releases everything else. As the
    // library's clean-up does, an open transaction and the clone go first.
    ds->sessP = nullptr;
    ds->optP = nullptr;
    apiEndTxn(ds);
    apiReleaseDedup(ds);
    anDeleteAnchor(h);
    std::lock_guard<std::mutex> g(gClones.lock);
    if (!gClones.made.empty()) __builtin_trap();
  }
  optFreeReplList(&opts.replServerList);
  optFreeNameList(&opts.myReplServers);
  return 0;
}
