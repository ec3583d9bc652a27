// Feeds arbitrary server answers to the response fills of the remote-operation, backup-set
// and platform-relationship queries over a real session (fuzz/wire_sess.h) of a handle:
// authorised nodes, remote filespaces, remote processes, backup sets, filespaces in backup
// sets and platform relationships.
//
// Input: byte 0 chooses the query kind, byte 1 the record version; the rest is the byte
// stream the server sends.
//
// Properties: a fetch writes only inside the caller's record, and every text it hands back
// ends inside its field.
#include <cstdint>
#include <cstring>
#include <vector>

#include "api/common/apianchor.h"
#include "api/common/apiquery.h"
#include "api/common/apiremote.h"
#include "api/zorapi.h"
#include "common/com/commglobal.h"
#include "common/opt/optstore.h"
#include "fuzz/fuzz_util.h"
#include "fuzz/wire_sess.h"

namespace {

using zorfuzz::WireSess;

const int kKinds[] = {qtAuthNodes, qtRemoteFS, qtRemoteProcess, qtBackupSet, qtFSinBackupSet, qtPlatRel};

bool ends(const char* text, size_t size) { return memchr(text, '\0', size) != nullptr; }

// The texts of the record of kind, each ending inside its field.
bool textsEnd(int kind, const char* rec) {
  switch (kind) {
    case qtAuthNodes: {
      const auto* r = reinterpret_cast<const kvtQryRespAuthNodesData*>(rec);
      return ends(r->nodeName, sizeof r->nodeName) && ends(r->platform, sizeof r->platform) &&
             ends(r->policyDomain, sizeof r->policyDomain);
    }
    case qtRemoteFS: {
      const auto* r = reinterpret_cast<const kvtQryRespRemoteFSData*>(rec);
      return ends(r->fsName, sizeof r->fsName) && ends(r->fsType, sizeof r->fsType);
    }
    case qtRemoteProcess: {
      const auto* r = reinterpret_cast<const kvtQryRespRemoteProcessData*>(rec);
      return r->procToken[0] <= 32 && ends(r->sourceFsName, sizeof r->sourceFsName) &&
             ends(r->sourceHL, sizeof r->sourceHL) && ends(r->sourceLL, sizeof r->sourceLL) &&
             ends(r->destFsName, sizeof r->destFsName) && ends(r->destHL, sizeof r->destHL) &&
             ends(r->destLL, sizeof r->destLL) && ends(r->nodeName, sizeof r->nodeName) &&
             ends(r->initiatingAdmin, sizeof r->initiatingAdmin);
    }
    case qtPlatRel: {
      const auto* r = reinterpret_cast<const kvtQryRespPlatRelData*>(rec);
      return ends(r->pgName, sizeof r->pgName) && ends(r->psgName, sizeof r->psgName) &&
             ends(r->platformName, sizeof r->platformName) && ends(r->platformDetails, sizeof r->platformDetails) &&
             ends(r->qvlGuid, sizeof r->qvlGuid) && ends(r->applications, sizeof r->applications) &&
             ends(r->message, sizeof r->message);
    }
    case qtFSinBackupSet: {
      // A filespace of a set fills only these two; the record's other texts stay the caller's.
      const auto* r = reinterpret_cast<const kvtQryRespBackupSetData*>(rec);
      return ends(r->nodeName, sizeof r->nodeName) && ends(r->bsetName, sizeof r->bsetName);
    }
    default: {
      const auto* r = reinterpret_cast<const kvtQryRespBackupSetData*>(rec);
      return ends(r->nodeName, sizeof r->nodeName) && ends(r->platform, sizeof r->platform) &&
             ends(r->domainName, sizeof r->domainName) && ends(r->bsetName, sizeof r->bsetName) &&
             ends(r->descr, sizeof r->descr);
    }
  }
}

uint32_t recordSize(int kind) {
  switch (kind) {
    case qtAuthNodes: return sizeof(kvtQryRespAuthNodesData);
    case qtRemoteFS: return sizeof(kvtQryRespRemoteFSData);
    case qtRemoteProcess: return sizeof(kvtQryRespRemoteProcessData);
    case qtPlatRel: return sizeof(kvtQryRespPlatRelData);
    default: return sizeof(kvtQryRespBackupSetData);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  static bool ready = sessGlobalInit() == 0;
  if (!ready) return 0;
  const int kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
  const uint16_t version = data[1] & 3;
  clientOptions opts;
  snprintf(opts.nodeName, sizeof opts.nodeName, "NODE1");
  snprintf(opts.clientDir, sizeof opts.clientDir, "%s", zorfuzz::TempDir("apiremresp").c_str());
  {
    WireSess s(&opts, 1, false);
    s.feed(data + 2, size - 2);
    DSDATA ds;
    memset(&ds, 0, sizeof ds);
    ds.magic = AN_DSDATA_MAGIC;
    ds.state = ST_QUERY;
    ds.sessP = &s;
    ds.optP = &opts;
    ds.dirDelimiter = '/';
    S_DSANCHOR a{AN_ANCHOR_MAGIC, 1, &ds, nullptr, nullptr};
    const uint32_t need = recordSize(kind);
    std::vector<char> buf(need + 64, 0x5A);
    for (int i = 0; i < 8; i++) {
      memset(buf.data(), 0x5A, buf.size());
      memcpy(buf.data(), &version, sizeof version);
      DataBlk blk;
      memset(&blk, 0, sizeof blk);
      blk.stVersion = DataBlkVersion;
      blk.bufferPtr = buf.data();
      blk.bufferLen = need;
      uint32_t used = 0;
      int16_t rc = 0;
      switch (kind) {
        case qtAuthNodes: rc = getNextAuthNode(&a, &blk); break;
        case qtRemoteFS: rc = getNextRemoteFS(&a, &blk); break;
        case qtRemoteProcess: rc = getNextRemoteProcess(&a, &blk); break;
        case qtPlatRel: rc = getNextPlatRel(&a, &blk); break;
        default: rc = getNextBackupSet(&a, kind, &blk, &used); break;
      }
      for (size_t j = need; j < buf.size(); j++)
        if (buf[j] != 0x5A) __builtin_trap();
      if (rc != 0) break;
      if (!textsEnd(kind, buf.data())) __builtin_trap();
    }
    apiReleaseQueryInfo(&ds);
  }
  optFreeReplList(&opts.replServerList);
  optFreeNameList(&opts.myReplServers);
  return 0;
}
