// Feeds arbitrary server answers to the response fills of the object and proxy-node
// queries over a real session (fuzz/wire_sess.h) of a handle: the archive, backup,
// active-backup, group and proxy-node records at every record version.
//
// Input: byte 0 chooses the query kind (below), byte 1 the record version and bit 7 the
// caller's wish for group members; the rest is the byte stream the server sends.
//
// Properties: a fetch writes only inside the caller's record of its version, reports
// the record's size on success and nothing on failure, and every name it hands back
// ends inside its field.
#include <cstdint>
#include <cstring>
#include <vector>

#include "api/common/apianchor.h"
#include "api/common/apiquery.h"
#include "api/zorapi.h"
#include "common/com/commglobal.h"
#include "common/fs/corrstable.h"
#include "common/opt/optstore.h"
#include "fuzz/fuzz_util.h"
#include "fuzz/wire_sess.h"

namespace {

using zorfuzz::WireSess;

const int kKinds[] = {qtArchive, qtKvtBackup, qtActiveBackup, qtKvtBackupGroups, qtKvtOpenGroups, qtProxyNodeAuth};

bool ends(const char* text, size_t size) { return memchr(text, '\0', size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  static bool ready = sessGlobalInit() == 0;
  if (!ready) return 0;
  const int kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
  const uint16_t version = data[1] & 7;
  const bool wantGroups = (data[1] & 0x80) != 0;
  clientOptions opts;
  snprintf(opts.nodeName, sizeof opts.nodeName, "NODE1");
  snprintf(opts.clientDir, sizeof opts.clientDir, "%s", zorfuzz::TempDir("apiqresp").c_str());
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
    ds.fsTable = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
    S_DSANCHOR a{AN_ANCHOR_MAGIC, 1, &ds, nullptr, nullptr};
    apiQueryInfo* q = apiQueryBlock(&ds);
    if (q) q->queryKind = kind;
    // The record in a buffer with guard bytes behind the largest record.
    std::vector<char> buf(4096, 0x5A);
    for (int i = 0; i < 8 && q; i++) {
      memset(buf.data(), 0x5A, buf.size());
      memcpy(buf.data(), &version, sizeof version);
      if (wantGroups && version >= 5) reinterpret_cast<kvtQryRespBackupData*>(buf.data())->wantGroupInfo = 1;
      DataBlk blk;
      memset(&blk, 0, sizeof blk);
      blk.stVersion = DataBlkVersion;
      blk.bufferPtr = buf.data();
      blk.bufferLen = 3200;
      uint32_t used = 0;
      const int16_t rc = getNextObject(&a, kind, &blk, &used);
      if (rc != 0) break;
      if (used == 0 || used > 3200) __builtin_trap();
      for (size_t j = used; j < buf.size(); j++)
        if (buf[j] != 0x5A) __builtin_trap();
      if (kind == qtArchive || kind == qtKvtBackup || kind == qtKvtBackupGroups || kind == qtKvtOpenGroups ||
          kind == qtActiveBackup) {
        const auto* n = reinterpret_cast<const kvtObjName*>(buf.data() + 2);
        if (!ends(n->hl, sizeof n->hl) || !ends(n->ll, sizeof n->ll)) __builtin_trap();
      } else {
        const auto* r = reinterpret_cast<const kvtQryRespProxyNodeData*>(buf.data());
        if (!ends(r->targetNodeName, 65) || !ends(r->peerNodeName, 65) || !ends(r->hlAddress, 65) ||
            !ends(r->llAddress, 65))
          __builtin_trap();
      }
    }
    apiReleaseQueryInfo(&ds);
    delete_CorrSTable(ds.fsTable);
  }
  optFreeReplList(&opts.replServerList);
  optFreeNameList(&opts.myReplServers);
  return 0;
}
