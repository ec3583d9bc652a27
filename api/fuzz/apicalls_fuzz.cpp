// Runs sequences of calls with arbitrary records on one handle whose session is a real
// session object over the input's bytes (fuzz/wire_sess.h): query starts of every kind
// with random versions, names and dates, fetches at random versions and lengths, query
// ends, bindings, deletes, session information, message texts and the authentication
// exchange's data.
//
// Input: byte 0 the number of calls (at most 32), then 16 bytes per call (the call and its
// record's bytes); the rest is the byte stream the server sends.
//
// Properties: no call crashes, hangs or writes outside the caller's record, and the
// handle stays in a state of the call-order table.
#include <cstdint>
#include <cstring>
#include <vector>

#include "api/common/apianchor.h"
#include "api/zorapi.h"
#include "common/com/commglobal.h"
#include "common/opt/optstore.h"
#include "fuzz/fuzz_util.h"
#include "fuzz/wire_sess.h"

namespace {

using zorfuzz::WireSess;

enum : size_t { CALL_BYTES = 16, GUARD = 64 };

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

void call(kvtUint32_t h, const uint8_t* p) {
  const uint8_t op = p[0] % 9;
  kvtObjName name;
  makeName(&name, p + 2);
  char owner[8] = "";
  if (p[5] & 1) snprintf(owner, sizeof owner, "root");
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
      kvtSendType t;
      const int st = p[7] % 5;
      memcpy(&t, &st, sizeof t);
      kvtBindMC(h, (p[8] & 1) ? nullptr : &name, t, &r);
      if (!memchr(r.mcName, '\0', sizeof r.mcName)) __builtin_trap();
      break;
    }
    case 4: {
      kvtDelInfo d;
      memset(&d, 0, sizeof d);
      d.backInfo.stVersion = p[6] & 3;
      d.backInfo.objNameP = &name;
      d.backInfo.copyGroup = p[7];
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
    default: {
      kvtObjAttr attr;
      memset(&attr, 0, sizeof attr);
      attr.stVersion = p[6] & 7;
      attr.objInfoLen = p[7];
      attr.objInfo = owner;
      kvtSendObj(h, stBackup, nullptr, &name, &attr, nullptr);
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
    return sessGlobalInit() == 0;
  }();
  if (!ready) return 0;
  const size_t calls = data[0] % 33;
  if (size < 1 + calls * CALL_BYTES) return 0;
  clientOptions opts;
  snprintf(opts.nodeName, sizeof opts.nodeName, "NODE1");
  snprintf(opts.clientDir, sizeof opts.clientDir, "%s", zorfuzz::TempDir("apicalls").c_str());
  {
    WireSess s(&opts, 1, false);
    s.feed(data + 1 + calls * CALL_BYTES, size - 1 - calls * CALL_BYTES);
    S_DSANCHOR* a = nullptr;
    if (anCreateAnchor(&a) != 0) return 0;
    DSDATA* ds = a->dsData;
    ds->state = ST_IDLE;
    ds->sessP = &s;
    ds->optP = &opts;
    ds->dirDelimiter = '/';
    const kvtUint32_t h = static_cast<kvtUint32_t>(a->handle);
    for (size_t i = 0; i < calls; i++) {
      call(h, data + 1 + i * CALL_BYTES);
      S_DSANCHOR* again = nullptr;
      if (anFindAnchor(h, &again) != 0 || again != a) __builtin_trap();
      if (ds->state < ST_TERMINATED || ds->state > ST_BUFFERS_HELD) __builtin_trap();
    }
    // The session is this harness's: the handle releases everything else.
    ds->sessP = nullptr;
    ds->optP = nullptr;
    anDeleteAnchor(h);
  }
  optFreeReplList(&opts.replServerList);
  optFreeNameList(&opts.myReplServers);
  return 0;
}
