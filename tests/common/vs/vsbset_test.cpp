// The backup-set server over local volumes written by the volume writer, met as a client
// program meets it: the in-process session and the client's object-set and restore verbs,
// the volume prompts answered in turn.  Each row checks the prompts in their order, what
// came back and the abort code the answer ended with.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/com/comm.h"
#include "common/com/commglobal.h"
#include "common/com/ctl/sessauth.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessattr.h"
#include "common/com/sessfuncs.h"
#include "common/cu/cuobjset.h"
#include "common/cu/curestor.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/ut/base/rc.h"
#include "common/ut/date.h"
#include "common/vs/server/vspvrsess.h"
#include "common/ut/fifo.h"
#include "common/ut/trace.h"
#include "common/vs/server/vsbsmgr.h"
#include "common/vs/server/vsserver.h"
#include "peers/bset/bsetlayout.h"
#include "peers/bset/bsetwriter.h"
#include "peers/ztape/ztapeemu.h"
#include "common/unx/psioctl.h"
#include "tests/common/test_files.h"
#include "tests/common/test_trace_file.h"
#include "tests/common/test_wait.h"
#include "tests/common/vs/vscatalog_fixture.h"

namespace {

const char* kLayout =
    "set node=NODE1 name=SET1 descr=\"weekly set\"\n"
    "fs name=/home type=EXT4\n"
    "dir fs=/home hl=/u ll=/d\n"
    "file fs=/home hl=/u/d ll=/a size=70000 seed=1\n"
    "file fs=/home hl=/u/d ll=/b size=5 seed=2\n"
    "file fs=/home hl=/u/e ll=/c size=40000 seed=3\n";

// The volume prompts as the client answers them: names handed out in turn (an empty
// name when they run out), Confirm answered with the next of confirms (accept when they
// run out), and every prompt logged: "V1" first volume, "V2" a later one, "C" Confirm.
struct Prompts {
  std::vector<std::string> names;
  std::vector<uint8_t> confirms;
  uint8_t volumeType = 1;
  uint32_t readSize = 0;  // the block size the client asks the device to read in (0: its own)
  size_t nextName = 0, nextConfirm = 0;
  std::string log;

  // Answers a prompt a receive function reported: true when rc was one.
  bool answer(Sess_o* vs, int rc, int* sendRc) {
    if (rc == OS_RC_VOLUME_FIRST || rc == OS_RC_VOLUME_LAST || rc == OS_RC_VOLUME_OTHER) {
      log += rc == OS_RC_VOLUME_FIRST ? "V1 " : "V2 ";
      volume(vs, sendRc);
      return true;
    }
    if (rc == OS_RC_CONFIRM) {
      log += "C ";
      confirm(vs, sendRc);
      return true;
    }
    return false;
  }
  void volume(Sess_o* vs, int* sendRc) {
    const std::string name = nextName < names.size() ? names[nextName++] : "";
    // The client's own bytes of the four sizes: the default block size first.
    const int sizes[4] = {static_cast<int>(readSize), 0, 0, 0};
    uint8_t format[16] = {};
    memcpy(format, sizes, sizeof format);
    *sendRc = cuSendGetVolumeInfoResp(vs, volumeType, name.c_str(), format, sizeof format);
  }
  void confirm(Sess_o* vs, int* sendRc) {
    const uint8_t resp = nextConfirm < confirms.size() ? confirms[nextConfirm++] : 1;
    *sendRc = cuConfirmRespNum(vs, resp, 1);
  }
};

// What a no-query restore sent, as the client's restore loop reads it.
struct Restored {
  std::vector<std::string> objects;                 // fs + hl + ll of each ObjectInsNorm (fs entries: fs)
  std::vector<std::string> unread;                  // fs + hl + ll of each ObjectSetTOC: objects not read
  std::map<std::string, std::vector<unsigned char>> data;  // the framed bytes of each object
  int headers = 0;
  int endTxnReason = -1, endAbort = -1;
  int recvRc = 0;
};

class BackupSetServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(vstest::InstallSessionLayer());
    snprintf(opts_.nodeName, sizeof opts_.nodeName, "%s", "NODE1");
    snprintf(opts_.password, sizeof opts_.password, "%s", "secret1");
  }
  void TearDown() override {
    if (vs_) delete_SessionObject(vs_);
    main_.reset();
    EXPECT_TRUE(testWaitFor([] { return vsRunningSessionThreads() == 0; })) << "every session thread ended";
    commGlobalTerminate();
    ZccVirtualServer::ccSetServerStarter(nullptr);
    sessGlobalDestroy();
  }
  // Writes the layout as volumes PREFIX.001 ... and gives their paths.
  std::vector<std::string> Write(const std::string& layout, const std::vector<std::string>& keys,
                                 const std::string& prefix = "P") {
    bset::Options o;
    std::string err;
    for (const std::string& kv : keys) {
      const size_t eq = kv.find('=');
      EXPECT_EQ(bset::SetOption(kv.substr(0, eq), kv.substr(eq + 1), &o, &err), 0) << kv << ": " << err;
    }
    std::vector<bset::SetData> sets;
    EXPECT_EQ(bset::ParseLayout(layout, nullptr, &sets, &err), 0) << err;
    std::vector<std::string> files, out;
    EXPECT_EQ(bset::WriteSets(sets, o, dir_.path(), prefix, nullptr, &files, &err), 0) << err;
    for (const std::string& f : files)
      if (f.find(".manifest") == std::string::npos) out.push_back(dir_.path() + "/" + f);
    return out;
  }
  Sess_o* Open() {
    main_ = std::make_unique<SessionObject>(&opts_, 1);
    vs_ = getVSSession(main_.get());
    return vs_;
  }
  // ObjectSetQuery: the node names of the set headers that came, and the answer's end.
  int QuerySets(Prompts& p, std::vector<std::string>* nodes) {
    if (int rc = cuBeginTxn(vs_)) return rc;
    nfDate lo, hi;
    dateSetMinusInfinite(&lo);
    dateSetPlusInfinite(&hi);
    if (int rc = cuObjectSetQuery(vs_, "NODE1", "", "*", 1, "*", &lo, &hi, &lo, &hi, 0, 0)) return rc;
    for (;;) {
      char node[65] = "";
      char* fsList = nullptr;
      int rc = cuGetObjectSetQryResp(vs_, node, sizeof node, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr,
                                     &fsList, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                     0, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
      if (fsList) zorFree(fsList, trSrcFile, __LINE__);
      int sent = 0;
      if (p.answer(vs_, rc, &sent)) {
        if (sent != 0) return sent;
        continue;
      }
      if (rc != 0) return rc;
      nodes->push_back(node);
    }
  }
  // ObjectSetContentsQuery: the names of the entries that came.
  int QueryContents(Prompts& p, std::vector<std::string>* names) {
    if (int rc = cuBeginTxn(vs_)) return rc;
    if (int rc = cuObjectSetContentsQuery(vs_, "NODE1", "", "SET1", 1, "NODE1", "", 0xFF, nullptr)) return rc;
    for (;;) {
      char fs[1025] = "", hl[6001] = "", ll[513] = "";
      Attrib a{};
      ServerAttrib s{};
      int rc = cuGetObjectSetTOCResp(vs_, fs, sizeof fs, hl, sizeof hl, ll, sizeof ll, &a, &s, 0);
      if (s.groupList) zorFree(s.groupList, trSrcFile, __LINE__);
      int sent = 0;
      if (p.answer(vs_, rc, &sent)) {
        if (sent != 0) return sent;
        continue;
      }
      if (rc != 0) return rc;
      names->push_back(std::string(fs) + hl + ll);
    }
  }
  // ObjectNoQueryRestore of the names fs, hl and ll, read to its end.
  Restored Restore(Prompts& p, const char* fs, const char* hl, const char* ll, uint8_t objType = 5) {
    Restored out;
    fileSpec_t* names = fmNewFileSpec(fs, hl, ll);
    char node[] = "NODE1", owner[] = "", set[] = "SET1";
    out.recvRc = cuObjNoQryRestore(vs_, node, owner, set, 0, node, owner, objType, names, 0, 0, 0, 0, 1, 0);
    fmDeleteFileSpec(names);
    std::string current;
    while (out.recvRc == 0) {
      unsigned char* v = nullptr;
      if ((out.recvRc = vs_->sessRecvVerb(&v)) != 0) break;
      const unsigned code = GetVerbCode(v), len = GetVerbLen(v);
      int sent = 0;
      if (code == VB_Confirm) {
        p.log += "C ";
        p.confirm(vs_, &sent);
      } else if (code == VB_GetVolumeInfo) {
        p.log += v[13] == 1 ? "V1 " : "V2 ";
        p.volume(vs_, &sent);
      } else if (code == VS_VB_ObjectSetInsNorm) {
        ++out.headers;
      } else if (code == VS_VB_ObjectInsNorm) {
        ObjectInsNormData d;
        ZccVirtualServerCU codec;
        EXPECT_EQ(codec.vscuGetObjectInsNorm(v, d), 0);
        current = d.fsName + d.hl + d.ll;
        out.objects.push_back(current);
      } else if (code == VS_VB_ObjectSetTOC) {
        ObjectSetTOCData t;
        ZccVirtualServerCU codec;
        EXPECT_EQ(codec.vscuGetObjectSetTOC(v, t), 0);
        out.unread.push_back(t.fsName + t.hl + t.ll);
      } else if (code == VS_VB_FramedData) {
        out.data[current].insert(out.data[current].end(), v + VS_FRAMEDDATA_FIXED, v + len);
      } else if (code == VB_EndTxn) {
        out.endTxnReason = v[4] == 1 ? 0 : v[5];
        sent = cuEndTxnResp(vs_, 1, 0);
      } else if (code == VS_VB_EndObjectNoQueryRestore) {
        out.endAbort = v[12];
        break;
      }
      if (sent != 0) out.recvRc = sent;
    }
    return out;
  }
  // Every buffer of the client's pool is back but the reply it holds from its last
  // receive: nothing lost, nothing given back twice.
  bool PoolSettles() {
    Comm_p* c = vs_->sessGetCommObj();
    return testWaitFor([c] { return c->freeQueue && c->freeQueue->fifoQreturnNumEntries() == 16; });
  }
  // The stream of a file of n seeded bytes as the set stores it: the data header and the
  // stream framing, then the bytes.
  static std::vector<unsigned char> Stored(uint64_t seed, size_t n) {
    std::vector<unsigned char> b = bset::PlainFileHead(n);
    b.resize(b.size() + n);
    bset::SeededBytes(seed, 0, b.data() + b.size() - n, n);
    return b;
  }
  TestTempDir dir_{"vsbset"};
  clientOptions opts_;
  std::unique_ptr<SessionObject> main_;
  Sess_o* vs_ = nullptr;
};

TEST_F(BackupSetServer, TheSetQueryFindsTheHeaderAskingOnlyForTheFirstVolume) {
  const auto vols = Write(kLayout, {"volsize=45000"});
  ASSERT_EQ(vols.size(), 3u);
  ASSERT_NE(Open(), nullptr);
  Prompts p;
  p.names = vols;
  std::vector<std::string> nodes;
  EXPECT_EQ(QuerySets(p, &nodes), RC_NO_MORE);
  EXPECT_EQ(nodes, std::vector<std::string>{"NODE1"});
  EXPECT_EQ(p.log, "V1 ");
  // A second query starts at volume 1 again: still mounted, it is rewound without a prompt.
  nodes.clear();
  EXPECT_EQ(QuerySets(p, &nodes), RC_NO_MORE);
  EXPECT_EQ(nodes, std::vector<std::string>{"NODE1"});
  EXPECT_EQ(p.log, "V1 ");
  EXPECT_TRUE(PoolSettles());
}

TEST_F(BackupSetServer, TheContentsQueryReadsAcrossEveryVolume) {
  const auto vols = Write(kLayout, {"volsize=45000"});
  ASSERT_EQ(vols.size(), 3u);
  ASSERT_NE(Open(), nullptr);
  Prompts p;
  p.names = vols;
  std::vector<std::string> names;
  EXPECT_EQ(QueryContents(p, &names), RC_NO_MORE);
  // The contents reader takes every volume prompt for a first one.
  EXPECT_EQ(p.log, "V1 C V1 C V1 ") << "volume 1, then each later one after a Confirm";
  const std::vector<std::string> objects = {"/home/u/d", "/home/u/d/a", "/home/u/d/b", "/home/u/e/c"};
  // Each object comes as its record and as its table-of-contents entry.
  std::vector<std::string> records(names.begin(), names.begin() + std::min(names.size(), objects.size()));
  EXPECT_EQ(records, objects);
  EXPECT_EQ(names.size(), 2 * objects.size());
  EXPECT_TRUE(PoolSettles());
}

struct RestoreRow {
  const char* name;
  const char* fs;
  const char* hl;
  const char* ll;
  std::vector<std::string> objects;  // after the file-space entry
};

const RestoreRow kRestoreRows[] = {
    {"Everything", "*", "/*", "/*", {"/home/u/d", "/home/u/d/a", "/home/u/d/b", "/home/u/e/c"}},
    {"OneName", "/home", "/u/d", "/b", {"/home/u/d/b"}},
    {"NothingWantedButTheFileSpace", "/home", "/nowhere", "/x", {}},
};

class BackupSetRestore : public BackupSetServer, public ::testing::WithParamInterface<RestoreRow> {};

TEST_P(BackupSetRestore, SendsTheWantedObjectsWithTheirDataAcrossVolumes) {
  const RestoreRow& row = GetParam();
  const auto vols = Write(kLayout, {"volsize=45000"});
  ASSERT_EQ(vols.size(), 3u);
  ASSERT_NE(Open(), nullptr);
  Prompts p;
  p.names = vols;
  Restored r = Restore(p, row.fs, row.hl, row.ll);
  EXPECT_EQ(r.recvRc, 0);
  EXPECT_EQ(r.headers, 1);
  std::vector<std::string> want = {"/home"};
  want.insert(want.end(), row.objects.begin(), row.objects.end());
  EXPECT_EQ(r.objects, want);
  const std::map<std::string, std::pair<uint64_t, size_t>> seeds = {
      {"/home/u/d/a", {1, 70000}}, {"/home/u/d/b", {2, 5}}, {"/home/u/e/c", {3, 40000}}};
  for (const std::string& o : row.objects) {
    auto s = seeds.find(o);
    if (s == seeds.end()) continue;
    EXPECT_EQ(r.data[o], Stored(s->second.first, s->second.second)) << o << ": its bytes, whole";
  }
  EXPECT_EQ(r.endTxnReason, 0);
  EXPECT_EQ(r.endAbort, 0);
  EXPECT_EQ(p.log.substr(0, 3), "V1 ");
  EXPECT_TRUE(PoolSettles());
}

INSTANTIATE_TEST_SUITE_P(Names, BackupSetRestore, ::testing::ValuesIn(kRestoreRows),
                         [](const ::testing::TestParamInfo<RestoreRow>& i) { return std::string(i.param.name); });

// With verb tracing on, the search for a set traces every record it passes with its
// position: the objects' data records, the table of contents of another node's set, and
// the master table's entries when no set is the wanted one.
TEST_F(BackupSetServer, TheSearchForASetTracesEveryRecordItPasses) {
  const char* layout =
      "set node=NODE2 name=SET0\n"
      "fs name=/x type=EXT4\n"
      "file fs=/x hl=/p ll=/q size=10 seed=4\n"
      "set node=NODE1 name=SET1\n"
      "fs name=/home type=EXT4\n"
      "file fs=/home hl=/u ll=/a size=5 seed=1\n";
  const auto vols = Write(layout, {});
  ASSERT_EQ(vols.size(), 1u);
  TestTraceFile trace("VERBINFO");
  ASSERT_TRUE(trace.ok());
  ASSERT_NE(Open(), nullptr);
  Prompts p;
  p.names = vols;
  std::vector<std::string> nodes;
  EXPECT_EQ(QuerySets(p, &nodes), RC_NO_MORE);
  EXPECT_EQ(nodes, std::vector<std::string>{"NODE1"});
  // No set of that node: the master table ends the search.
  ASSERT_EQ(cuBeginTxn(vs_), 0);
  nfDate lo, hi;
  dateSetMinusInfinite(&lo);
  dateSetPlusInfinite(&hi);
  ASSERT_EQ(cuObjectSetQuery(vs_, "NODE3", "", "*", 1, "*", &lo, &hi, &lo, &hi, 0, 0), 0);
  int rc = 0;
  do {
    char node[65] = "";
    rc = cuGetObjectSetQryResp(vs_, node, sizeof node, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr,
                               nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                               nullptr, nullptr, nullptr, 0, nullptr);
    int sent = 0;
    if (p.answer(vs_, rc, &sent)) rc = sent;
  } while (rc == 0);
  const std::string t = trace.text();
  for (const char* line : {"LocateObjectSet(): BSETVerb: FramedData (offset: ", "LocateObjectSet(): BSETVerb: EndFramedData (offset: ",
                           "LocateObjectSet(): BSETVerb: ObjectSetTOC (offset: ",
                           "LocateObjectSet(): BSETVerb: ObjectSetTOCIndex (offset: ",
                           "LocateObjectSet(): BSETVerb: ObjectSetMTOC (offset: "})
    EXPECT_NE(t.find(line), std::string::npos) << line << "\n" << t;
  EXPECT_NE(t.find(") - node: NODE2, dataType: FILE"), std::string::npos) << "the master table names each set";
  EXPECT_TRUE(PoolSettles());
}

// A record split across the end of volume 1: the client first offers volume 3 as its
// continuation, which does not check out, so volume 2 is asked for again (after a
// Confirm) and the record completed from it; nothing is lost.
TEST_F(BackupSetServer, AWrongContinuationIsAskedForAgain) {
  const auto vols = Write(kLayout, {"volsize=45000"});
  ASSERT_EQ(vols.size(), 3u);
  ASSERT_NE(Open(), nullptr);
  Prompts p;
  p.names = {vols[0], vols[2], vols[1], vols[2]};
  Restored r = Restore(p, "*", "/*", "/*");
  EXPECT_EQ(r.recvRc, 0);
  EXPECT_EQ(r.endAbort, 0) << p.log;
  EXPECT_EQ(r.data["/home/u/d/a"], Stored(1, 70000));
  EXPECT_EQ(r.data["/home/u/d/b"], Stored(2, 5));
  EXPECT_EQ(r.data["/home/u/e/c"], Stored(3, 40000));
  EXPECT_EQ(p.log.rfind("V1 C V2 C V2 ", 0), 0u) << p.log << ": every later volume after a Confirm";
  EXPECT_EQ(p.nextName, 4u) << "volume 2 was asked for twice";
  EXPECT_TRUE(PoolSettles());
}

// A client that offers a continuation that does not fit again when asked anew is taken
// at its word: the volume before is short.  The server stops asking, goes on at the next
// object of the volume given (here only the set's table follows), names the object in
// hand and those it could not read, and the restore fails.
TEST_F(BackupSetServer, AContinuationGivenAgainIsTakenAsTheNextVolume) {
  const auto vols = Write(kLayout, {"volsize=45000"});
  ASSERT_EQ(vols.size(), 3u);
  ASSERT_NE(Open(), nullptr);
  Prompts p;
  p.names.assign(40, vols[2]);
  p.names[0] = vols[0];
  Restored r = Restore(p, "*", "/*", "/*");
  EXPECT_EQ(r.recvRc, 0);
  EXPECT_EQ(r.endAbort, 1) << p.log;
  EXPECT_EQ(p.nextName, 3u) << p.log << ": volume 2 asked for twice, then no more";
  const std::vector<std::string> unread = {"/home/u/d/a", "/home/u/d/b", "/home/u/e/c"};
  EXPECT_EQ(r.unread, unread) << p.log;
  EXPECT_TRUE(PoolSettles());
}

// Sets that are not what they should be, and clients that decline: the restore ends with
// the mapped abort code and never as a success.
struct FaultRow {
  const char* name;
  std::vector<std::string> keys;
  std::vector<uint8_t> confirms;
  int abortCode;  // -1: any code but 0
  int headers;
};

const FaultRow kFaultRows[] = {
    {"FirstRecordNotASetHeader", {"fault=first=other"}, {}, 253, 0},
    {"SetFromANewerServer", {"fault=protocol=8"}, {}, 1, 1},
    {"VersionOneTakesAnyNode", {"fault=version=1"}, {}, 0, 1},
    {"DeclinedSecondVolume", {"volsize=45000"}, {2}, 3, 1},
    // Without tables after the objects, the cut falls in the last object's end.
    {"TruncatedLastVolume", {"volsize=45000", "fault=truncate,toc=no,version=1"}, {}, -1, 1},
    {"CorruptSecondVolume", {"volsize=45000", "fault=corrupt_volume=2"}, {1, 2}, -1, 1},
    {"RecordLongerThanABuffer", {"fault=longverb=2000000"}, {}, -1, 1},
};

class BackupSetFault : public BackupSetServer, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(BackupSetFault, EndsWithItsCode) {
  const FaultRow& row = GetParam();
  const auto vols = Write(kLayout, row.keys);
  ASSERT_FALSE(vols.empty());
  ASSERT_NE(Open(), nullptr);
  Prompts p;
  p.names = vols;
  // A re-asked continuation gets the same volume again.
  if (vols.size() > 1) p.names.insert(p.names.begin() + 2, vols[1]);
  p.confirms = row.confirms;
  Restored r = Restore(p, "*", "/*", "/*");
  EXPECT_EQ(r.recvRc, 0) << "the client got both endings";
  EXPECT_EQ(r.headers, row.headers);
  if (row.abortCode >= 0) {
    EXPECT_EQ(r.endAbort, row.abortCode) << p.log;
  } else {
    EXPECT_NE(r.endAbort, 0) << p.log;
  }
  EXPECT_EQ(r.endTxnReason, r.endAbort);
  EXPECT_TRUE(PoolSettles());
}

INSTANTIATE_TEST_SUITE_P(Sets, BackupSetFault, ::testing::ValuesIn(kFaultRows),
                         [](const ::testing::TestParamInfo<FaultRow>& i) { return std::string(i.param.name); });

// The set on emulated tapes, read through the emulator's calls: good labels give the
// set back; a label group that is not the standard one, a block longer than the read
// and a failing read each end the restore with the device's abort code, never 0.
struct TapeRow {
  const char* name;
  std::vector<std::string> keys;
  const char* drive;  // the emulator's options
  int abortCode;  // -1: any code but 0
  uint32_t readSize = 0;
};

const TapeRow kTapeRows[] = {
    {"UserLabelsAnd64KiBBlocks", {"labels=uhl1", "blocksize=65536"}, "", 0},
    {"StandardLabels", {}, "", 0},
    {"OnlyAVolumeLabel", {"labels=vol1only"}, "", -1},
    {"AWrongUserLabel", {"labels=baduhl1"}, "", 43},
    {"NoLabels", {"labels=none"}, "", 43},
    {"ABlockLongerThanTheRead", {}, "short=einval", 43, 4096},
    {"AFailingRead", {}, "eio_at=6", 43},
};

class BackupSetTape : public BackupSetServer, public ::testing::WithParamInterface<TapeRow> {
 protected:
  void SetUp() override {
    BackupSetServer::SetUp();
    psTapeCalls = {zte_open, zte_read, zte_write, zte_ioctl, zte_close};
  }
  void TearDown() override {
    BackupSetServer::TearDown();
    psTapeUseSystemCalls();
    zte_set_options(nullptr);
  }
};

TEST_P(BackupSetTape, RestoresOrEndsWithTheDevicesCode) {
  const TapeRow& row = GetParam();
  std::vector<std::string> keys = {"devclass=tape", "volsize=45000"};
  keys.insert(keys.end(), row.keys.begin(), row.keys.end());
  const auto vols = Write(kLayout, keys);
  ASSERT_EQ(vols.size(), 3u);
  ASSERT_EQ(zte_set_options(row.drive), 0);
  ASSERT_NE(Open(), nullptr);
  Prompts p;
  p.names = vols;
  p.volumeType = 2;
  p.readSize = row.readSize;
  Restored r = Restore(p, "*", "/*", "/*");
  EXPECT_EQ(r.recvRc, 0);
  if (row.abortCode >= 0) {
    EXPECT_EQ(r.endAbort, row.abortCode) << p.log;
  } else {
    EXPECT_GT(r.endAbort, 0) << p.log;
  }
  if (row.abortCode == 0) {
    EXPECT_EQ(r.data["/home/u/d/a"], Stored(1, 70000));
    EXPECT_EQ(r.data["/home/u/e/c"], Stored(3, 40000));
  }
  EXPECT_TRUE(PoolSettles());
}

INSTANTIATE_TEST_SUITE_P(Tapes, BackupSetTape, ::testing::ValuesIn(kTapeRows),
                         [](const ::testing::TestParamInfo<TapeRow>& i) { return std::string(i.param.name); });

// The volume's record format is the client's own bytes of its four sizes, copied as
// they are into the mount request.
TEST(VsVolumeMount, TheRecordFormatIsCopiedAsTheClientsBytes) {
  const int sizes[4] = {0, 65536, 0, 5};
  unsigned char format[16];
  memcpy(format, sizes, sizeof format);
  pvrDevOpen_t req{};
  vsRecordFormatToMount(format, &req);
  EXPECT_EQ(req.dfltBlockSize, 0);
  EXPECT_EQ(req.blockSize, 65536);
  EXPECT_EQ(req.dfltNumBuffers, 0);
  EXPECT_EQ(req.numBuffers, 5);
}

TEST(VsFilterList, TheNewestMatchingItemDecides) {
  filterItem_t* list = nullptr;
  EXPECT_EQ(WantObject(list, "/home/a"), 0) << "no list";
  ASSERT_EQ(AddFilterItem(list, L"/home/.../*", 1), 0);
  ASSERT_EQ(AddFilterItem(list, L"/home/.../*", 1), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->next, nullptr) << "the same include twice is one item";
  EXPECT_EQ(WantObject(list, "/home/u/a"), 1);
  EXPECT_EQ(WantObject(list, "/other/a"), 0);
  ASSERT_EQ(AddFilterItem(list, L"/home/u/*", 2), 0);
  EXPECT_EQ(WantObject(list, "/home/u/a"), 0) << "the exclude added last decides";
  EXPECT_EQ(WantObject(list, "/home/v/a"), 1);
  ASSERT_EQ(AddFilterItem(list, L"/home/u/a", 1), 0);
  EXPECT_EQ(WantObject(list, "/home/u/a"), 1) << "an include added after it decides again";
  EXPECT_EQ(WantObject(list, std::string(2304, 'a').c_str()), 0) << "a name past the work area is not wanted";
  EXPECT_EQ(AddFilterItem(list, std::wstring(1025, L'a').c_str(), 1), VS_RC_PATTERN_TOO_LONG);
  EXPECT_EQ(AddFilterItem(list, std::wstring(300, L'a').c_str(), 1), 0);
  ZccVirtualServerSession owner(nullptr, 0);
  owner.sessSetPointer(vsaFilterList, list);
  owner.sessCleanFilterList();
}

}  // namespace
