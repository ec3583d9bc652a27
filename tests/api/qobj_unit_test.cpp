// The start of the object queries: for each kind the verbs sent, byte for byte, and each
// refusal of a record before anything is sent, over a session whose connection keeps
// every write.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/common/apianchor.h"
#include "api/common/apiquery.h"
#include "api/zorapi.h"
#include "common/com/commglobal.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/cu/cufs.h"
#include "common/fs/corrstable.h"
#include "common/opt/optstore.h"
#include "common/ut/base/rc.h"
#include "fuzz/wire_sess.h"

namespace {

std::string Hex(const std::vector<std::vector<unsigned char>>& writes) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (const auto& w : writes) {
    if (!s.empty()) s += ' ';
    for (unsigned char c : w) {
      s += d[c >> 4];
      s += d[c & 15];
    }
  }
  return s;
}

struct QuerySide {
  clientOptions opts;
  zorfuzz::WireSess* s = nullptr;
  DSDATA ds;
  S_DSANCHOR a;
  kvtObjName name{};
  QuerySide() {
    static bool ready = sessGlobalInit() == 0;
    EXPECT_TRUE(ready);
    snprintf(opts.nodeName, sizeof opts.nodeName, "NODE1");
    s = new zorfuzz::WireSess(&opts, 1, false);
    s->sessSetString(SESS_ATTR_NODENAME, "NODE1");
    memset(&ds, 0, sizeof ds);
    ds.magic = AN_DSDATA_MAGIC;
    ds.sessP = s;
    ds.optP = &opts;
    ds.dirDelimiter = '/';
    snprintf(ds.applType, sizeof ds.applType, "TEST");
    ds.fsTable = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
    fileSpaceInfo_t fs{};
    snprintf(fs.fsName, sizeof fs.fsName, "/fs");
    fs.fsID = 7;
    snprintf(fs.fsType, sizeof fs.fsType, "EXT4");
    fs.dirDelimiter = '/';
    EXPECT_EQ(ds.fsTable->AddCorrItem(&fs, "", "", "NODE1"), 0);
    a = S_DSANCHOR{AN_ANCHOR_MAGIC, 1, &ds, nullptr, nullptr};
    snprintf(name.fs, sizeof name.fs, "/fs");
    snprintf(name.hl, sizeof name.hl, "/dir");
    snprintf(name.ll, sizeof name.ll, "/file");
    name.objType = 1;
  }
  ~QuerySide() {
    apiReleaseQueryInfo(&ds);
    delete_CorrSTable(ds.fsTable);
    delete s;
  }
};

struct QueryRow {
  const char* name;
  int kind;
  // Fills the record (name: the side's object name) and returns it.
  std::function<void*(QuerySide&)> record;
  int16_t rc;
  const char* verbs;  // the writes in hex, blank-separated
};

kvtQryArchiveData* archive(QuerySide& q, uint16_t version) {
  static kvtQryArchiveData r;
  r = kvtQryArchiveData{};
  r.stVersion = version;
  r.objName = &q.name;
  r.insDateUpper.year = 65535;
  r.expDateUpper.year = 65535;
  r.descr = const_cast<char*>("set one");
  return &r;
}

kvtQryBackupData* backup(QuerySide& q, uint16_t version, uint8_t state) {
  static kvtQryBackupData r;
  r = kvtQryBackupData{};
  r.stVersion = version;
  r.objName = &q.name;
  r.objState = state;
  return &r;
}

kvtQryABackupData* active(QuerySide& q) {
  static kvtQryABackupData r;
  r = kvtQryABackupData{1, &q.name};
  return &r;
}

kvtQryBackupGroups* groups(uint16_t version, uint8_t objType, const char* fs) {
  static kvtQryBackupGroups r;
  r = kvtQryBackupGroups{};
  r.stVersion = version;
  r.groupType = 1;
  r.fsName = const_cast<char*>(fs);
  r.groupLeaderObjId = dsStruct64_t{1, 2};
  r.objType = objType;
  r.noRestoreOrder = version >= 3 ? bTrue : bFalse;
  return &r;
}

kvtQryProxyNodeData* proxy(uint16_t version) {
  static kvtQryProxyNodeData r;
  r = kvtQryProxyNodeData{version, const_cast<char*>("PEER1")};
  return &r;
}

const QueryRow kRows[] = {
    {"Archive", qtArchive, [](QuerySide& q) -> void* { return archive(q, 1); }, 0,
     "000412A5 005946A500000005000000070100050005000A00040000000000000000000E00010100000000000000FFFF000000000000000000000000FFFF0000000000000F0007004E4F4445312F6469722F66696C6518736574206F6E65"},
    {"ArchiveVersion", qtArchive, [](QuerySide& q) -> void* { return archive(q, 2); }, ZOR_RC_NEEDS_VERSION, ""},
    {"ArchiveNoName", qtArchive,
     [](QuerySide& q) -> void* {
       auto* r = archive(q, 1);
       r->objName = nullptr;
       return r;
     },
     ZOR_RC_NULL_PARM, ""},
    {"ArchiveType", qtArchive,
     [](QuerySide& q) -> void* {
       q.name.objType = 6;
       return archive(q, 1);
     },
     ZOR_RC_INVALID_OBJTYPE, ""},
    {"ArchiveUnknownFs", qtArchive,
     [](QuerySide& q) -> void* {
       snprintf(q.name.fs, sizeof q.name.fs, "/other");
       return archive(q, 1);
     },
     RC_CT_FS_NOT_FOUND, ""},
    {"Backup", qtKvtBackup, [](QuerySide& q) -> void* { return backup(q, 2, 1); }, 0,
     "000412A5 003A47A500000005000000070100050005000A00040000000000000000000E0001010001000000000000004E4F4445312F6469722F66696C6518"},
    {"BackupAnyState", qtKvtBackup, [](QuerySide& q) -> void* { return backup(q, 3, 255); }, 0,
     "000412A5 003A47A500000005000000070100050005000A00040000000000000000000E0001FF0001000000000000004E4F4445312F6469722F66696C6518"},
    {"BackupVersion", qtKvtBackup, [](QuerySide& q) -> void* { return backup(q, 1, 1); }, ZOR_RC_NEEDS_VERSION, ""},
    {"BackupState", qtKvtBackup, [](QuerySide& q) -> void* { return backup(q, 2, 3); }, ZOR_RC_INVALID_OBJSTATE, ""},
    {"BackupType", qtKvtBackup,
     [](QuerySide& q) -> void* {
       q.name.objType = 3;
       return backup(q, 2, 1);
     },
     ZOR_RC_INVALID_OBJTYPE, ""},
    {"Active", qtActiveBackup, [](QuerySide& q) -> void* { return active(q); }, 0,
     "000412A5 000960A50000000701"},
    {"ActiveOwnerRefused", qtActiveBackup,
     [](QuerySide& q) -> void* {
       q.s->sessSetString(SESS_ATTR_OWNER, "someone");
       return active(q);
     },
     ZOR_RC_NOT_ALLOWED, ""},
    {"Groups", qtKvtBackupGroups, [](QuerySide&) -> void* { return groups(3, 1, "/fs"); }, 0,
     "000412A5 00314EA5030000000500000007000000000100000001000000020100000000FF0000000002000000000000004E4F444531"},
    {"OpenGroups", qtKvtOpenGroups, [](QuerySide&) -> void* { return groups(1, 1, "/fs"); }, 0,
     "000412A5 00314EA5030000000500000007000000000100000001000000020100000000FF0000000001000000000000004E4F444531"},
    {"GroupsVersion", qtKvtBackupGroups, [](QuerySide&) -> void* { return groups(4, 1, "/fs"); },
     ZOR_RC_NEEDS_VERSION, ""},
    {"GroupsType", qtKvtBackupGroups, [](QuerySide&) -> void* { return groups(1, 3, "/fs"); },
     ZOR_RC_INVALID_OBJTYPE, ""},
    {"GroupsNoFs", qtKvtBackupGroups, [](QuerySide&) -> void* { return groups(1, 1, nullptr); }, ZOR_RC_NULL_PARM,
     ""},
    {"ProxyVersion", qtProxyNodeAuth, [](QuerySide&) -> void* { return proxy(2); }, ZOR_RC_NEEDS_VERSION, ""},
    {"ProxyUnsupported", qtProxyNodePeer, [](QuerySide&) -> void* { return proxy(1); }, ZOR_RC_FUNC_NOT_SUPPORTED,
     ""},
    {"UnknownKind", qtFilespace, [](QuerySide&) -> void* { return nullptr; }, ZOR_RC_INVALID_QUERY, ""},
};

class QueryStart : public ::testing::TestWithParam<QueryRow> {};

TEST_P(QueryStart, SendsTheVerbsOrRefuses) {
  const QueryRow& r = GetParam();
  QuerySide q;
  void* in = r.record(q);
  EXPECT_EQ(beginQueryObjects(&q.a, r.kind, in), r.rc);
  EXPECT_EQ(Hex(q.s->written), r.verbs);
}

INSTANTIATE_TEST_SUITE_P(Rows, QueryStart, ::testing::ValuesIn(kRows),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
