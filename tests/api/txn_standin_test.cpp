// The end of a transaction against a fresh stand-in: on a session with the enhanced
// file-space update and a replication server in the options, the file space's store date
// goes to the server inside the transaction and, once committed, into the local node
// replication table; a handle whose file-space table was built while tables of contents
// were loaded builds it again at its next transaction; a lent buffer's send after the
// confirm time; an unknown query kind; the refusals of an object send.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/common/apianchor.h"
#include "api/common/apibind.h"
#include "api/common/apidedup.h"
#include "api/common/apiget.h"
#include "api/common/apiquery.h"
#include "api/common/apisendinfo.h"
#include "api/zorapi.h"
#include "common/ba/db/nrtable.h"
#include "common/dedup/dedupdb.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "tests/api/apiprog_driver.h"

namespace {

std::string gNrDir;

int TestNrOptions(nrOptionValues* out) {
  snprintf(out->path, sizeof out->path, "%s", gNrDir.c_str());
  out->sizeMB = 0;
  return 0;
}

// Occurrences of the verb code the server received, in the order of the verb log.
std::vector<std::string> VerbsIn(const std::string& log) {
  std::vector<std::string> codes;
  size_t at = 0;
  while ((at = log.find(" in ", at)) != std::string::npos) {
    at += 4;
    codes.push_back(log.substr(at, log.find(' ', at) - at));
  }
  return codes;
}

class TxnEnd : public ::testing::Test {
 protected:
  // buffers: the handle lends library-owned buffers (two); sysExtra: further lines of
  // the system options file.
  void Begin(bool replication, bool buffers = false, const std::string& sysExtra = "") {
    log_ = server_.path() + "/verbs.log";
    const std::string sys =
        (replication ? "   REPLSERVERNAME REPL1\n      REPLTCPSERVERADDRESS 127.0.0.1\n" : "") + sysExtra;
    ASSERT_TRUE(server_.Start(sys, "add_funcbits 53\nverb_log " + log_ + "\n" + serverExtra_));
    const std::string d = server_.path();
    gNrDir = d + "/nrtable";
    nrSetOptionSource(TestNrOptions);
    setenv("ZORI_DIR", (d + "/inst").c_str(), 1);
    setenv("ZORI_CONFIG", (d + "/inst/zor.opt").c_str(), 1);
    setenv("ZORI_LOG", (d + "/log").c_str(), 1);
    kvtEnvSetUp env;
    memset(&env, 0, sizeof env);
    env.stVersion = kvtEnvSetUpVersion;
    snprintf(env.zoriLog, sizeof env.zoriLog, "%s", setUpLog_.c_str());
    ASSERT_EQ(kvtSetUp(bTrue, &env), 0);
    setUp_ = true;
    kvtApiVersionEx ver;
    memset(&ver, 0, sizeof ver);
    ver.stVersion = kvtApiVersionExVersion;
    ver.version = ZOR_API_VERSION;
    ver.release = ZOR_API_RELEASE;
    ver.level = ZOR_API_LEVEL;
    kvtInitExIn_t in;
    kvtInitExOut_t out;
    memset(&in, 0, sizeof in);
    memset(&out, 0, sizeof out);
    in.stVersion = kvtInitExInVersion;
    in.callerApiVersion = &ver;
    in.password = const_cast<char*>("secret1");
    in.applType = const_cast<char*>(applType_.c_str());
    in.options = options_.empty() ? nullptr : const_cast<char*>(options_.c_str());
    in.useKvtBuffers = buffers ? bTrue : bFalse;
    in.numKvtBuffers = buffers ? 2 : 0;
    out.stVersion = kvtInitExOutVersion;
    ASSERT_EQ(kvtInitEx(&h_, &in, &out), 0);
    kvtRegFSData reg;
    memset(&reg, 0, sizeof reg);
    reg.stVersion = kvtRegFSDataVersion;
    reg.fsName = const_cast<char*>("/txntest");
    reg.fsType = const_cast<char*>("APITYPE");
    ASSERT_EQ(kvtRegisterFS(h_, &reg), 0);
  }
  void TearDown() override {
    if (h_) kvtTerminate(h_);
    if (setUp_) kvtCleanUp(bTrue);
    NodeReplicationTable::releaseInstance();
    nrSetOptionSource(nullptr);
  }

  // One object of 1,000 bytes in a transaction ended with the vote: the end's code.
  int16_t OneObject(kvtSendType type, uint8_t vote) {
    kvtObjName name;
    memset(&name, 0, sizeof name);
    strcpy(name.fs, "/txntest");
    strcpy(name.hl, "/dir");
    strcpy(name.ll, "/obj");
    name.objType = ZOR_OBJ_FILE;
    EXPECT_EQ(kvtBeginTxn(h_), 0);
    kvtBindMCResult bind;
    memset(&bind, 0, sizeof bind);
    bind.stVersion = kvtBindMCResultVersion;
    EXPECT_EQ(kvtBindMC(h_, &name, type, &bind), 0);
    std::string data(1000, 'd');
    kvtObjAttr attr;
    memset(&attr, 0, sizeof attr);
    attr.stVersion = kvtObjAttrVersion;
    attr.sizeEst.lo = static_cast<uint32_t>(data.size());
    attr.compressOw = 2;
    kvtSendArchiveData arch;
    memset(&arch, 0, sizeof arch);
    arch.stVersion = kvtSendArchiveDataVersion;
    arch.descr = const_cast<char*>("txn test");
    DataBlk blk;
    memset(&blk, 0, sizeof blk);
    blk.stVersion = DataBlkVersion;
    blk.bufferPtr = data.data();
    blk.bufferLen = static_cast<uint32_t>(data.size());
    EXPECT_EQ(kvtSendObj(h_, type, type == stArchive ? &arch : nullptr, &name, &attr, &blk), 0);
    EXPECT_EQ(kvtEndSendObj(h_), 0);
    uint16_t reason = 0;
    return kvtEndTxn(h_, vote, &reason);
  }

  static bool Stored(uint32_t kind) {
    nfDate d{};
    return NodeReplicationTable::getLastStoreDate(kind, "STANDIN", "NODE1", "/txntest", &d);
  }

  apitest::ApiStandin server_{"apitxnend"};
  std::string serverExtra_;  // further lines of the server's configuration
  std::string setUpLog_;     // the log folder the set-up record names (none: the environment's)
  std::string log_;
  std::string applType_ = "APITEST";  // the session's application type
  std::string options_;               // the session's option string
  kvtUint32_t h_ = 0;
  bool setUp_ = false;
};

struct StoreDateCase {
  friend void PrintTo(const StoreDateCase& c, std::ostream* os) { *os << c.label; }
  const char* label;
  bool replication;
  kvtSendType type;
  uint8_t vote;
  int16_t rc;
  bool update;         // the update verb goes before the end of the transaction
  uint32_t recorded;   // the kind recorded locally, 0 none
};

class StoreDate : public TxnEnd, public ::testing::WithParamInterface<StoreDateCase> {};

TEST_P(StoreDate, UpdatedOnTheServerAndRecordedOnceCommitted) {
  const StoreDateCase& c = GetParam();
  Begin(c.replication);
  ASSERT_EQ(OneObject(c.type, c.vote), c.rc);
  const std::vector<std::string> in = VerbsIn(testReadFile(log_));
  ASSERT_GE(in.size(), 2u);
  EXPECT_TRUE(in.back() == "0x13" || in.back() == "0x3C") << in.back();  // the plain or the enhanced end
  const std::string update = "0x22700";
  if (c.update) EXPECT_EQ(in[in.size() - 2], update);
  else for (const std::string& v : in) EXPECT_NE(v, update);
  for (uint32_t kind : {uint32_t{NR_BACKUP_DATA}, uint32_t{NR_ARCHIVE_DATA}})
    EXPECT_EQ(Stored(kind), kind == c.recorded) << std::hex << kind;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StoreDate,
    ::testing::Values(StoreDateCase{"backup", true, stBackup, ZOR_VOTE_COMMIT, 0, true, NR_BACKUP_DATA},
                      StoreDateCase{"archive", true, stArchive, ZOR_VOTE_COMMIT, 0, true, NR_ARCHIVE_DATA},
                      StoreDateCase{"aborted", true, stBackup, ZOR_VOTE_ABORT, ZOR_RC_TXN_ABORTED, true, 0},
                      StoreDateCase{"noReplicationServer", false, stBackup, ZOR_VOTE_COMMIT, 0, false, 0}),
    [](const ::testing::TestParamInfo<StoreDateCase>& i) { return std::string(i.param.label); });

// An abort vote while an object is still being sent: no update between its data verbs.
TEST_F(TxnEnd, AnAbortInsideAnObjectSendsNoStoreDate) {
  Begin(true);
  kvtObjName name;
  memset(&name, 0, sizeof name);
  strcpy(name.fs, "/txntest");
  strcpy(name.hl, "/dir");
  strcpy(name.ll, "/open");
  name.objType = ZOR_OBJ_FILE;
  ASSERT_EQ(kvtBeginTxn(h_), 0);
  kvtBindMCResult bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  ASSERT_EQ(kvtBindMC(h_, &name, stBackup, &bind), 0);
  std::string data(1000, 'd');
  kvtObjAttr attr;
  memset(&attr, 0, sizeof attr);
  attr.stVersion = kvtObjAttrVersion;
  attr.sizeEst.lo = 4000;
  attr.compressOw = 2;
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = data.data();
  blk.bufferLen = static_cast<uint32_t>(data.size());
  ASSERT_EQ(kvtSendObj(h_, stBackup, nullptr, &name, &attr, &blk), 0);
  uint16_t reason = 0;
  EXPECT_EQ(kvtEndTxn(h_, ZOR_VOTE_ABORT, &reason), ZOR_RC_TXN_ABORTED);
  for (const std::string& v : VerbsIn(testReadFile(log_))) EXPECT_NE(v, "0x22700");
  EXPECT_FALSE(Stored(NR_BACKUP_DATA));
}

// An excluded object's binding fails, and the result record keeps what the caller left.
TEST_F(TxnEnd, AnExcludedObjectsBindingFillsNoResult) {
  Begin(false, false, "   EXCLUDE /txntest/dir/excl\n");
  kvtObjName name;
  memset(&name, 0, sizeof name);
  strcpy(name.fs, "/txntest");
  strcpy(name.hl, "/dir");
  strcpy(name.ll, "/excl");
  name.objType = ZOR_OBJ_FILE;
  kvtBindMCResult bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  EXPECT_EQ(kvtBindMC(h_, &name, stBackup, &bind), 185);
  EXPECT_STREQ(bind.mcName, "");
  strcpy(name.ll, "/kept");
  EXPECT_EQ(kvtBindMC(h_, &name, stBackup, &bind), 0);
  EXPECT_STRNE(bind.mcName, "");
}

// The compressed path asks for a Confirm where it takes input, not only after a verb it
// sent: a second buffer that comes once the confirm time passed, while the first one's
// bytes still wait in the compressor, brings a Confirm ahead of the object's first data
// verb.
TEST_F(TxnEnd, ACompressedObjectsNextInputAfterTheConfirmTimeBringsAConfirmFirst) {
  Begin(false, false, "   TESTFLAGS CONFIRMINIT:1\n");
  kvtObjName name;
  memset(&name, 0, sizeof name);
  strcpy(name.fs, "/txntest");
  strcpy(name.hl, "/dir");
  strcpy(name.ll, "/packed");
  name.objType = ZOR_OBJ_FILE;
  ASSERT_EQ(kvtBeginTxn(h_), 0);
  kvtBindMCResult bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  ASSERT_EQ(kvtBindMC(h_, &name, stBackup, &bind), 0);
  kvtObjAttr attr;
  memset(&attr, 0, sizeof attr);
  attr.stVersion = kvtObjAttrVersion;
  attr.sizeEst.lo = 8192;
  attr.compressOw = 1;
  std::string data(4096, 'a');
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = data.data();
  blk.bufferLen = static_cast<uint32_t>(data.size());
  ASSERT_EQ(kvtSendObj(h_, stBackup, nullptr, &name, &attr, &blk), 0);
  // The timer counts whole seconds: past two, it has popped whatever the start's fraction.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_EQ(kvtSendData(h_, &blk), 0);
  ASSERT_EQ(kvtEndSendObj(h_), 0);
  uint16_t reason = 0;
  ASSERT_EQ(kvtEndTxn(h_, ZOR_VOTE_COMMIT, &reason), 0);
  const std::vector<std::string> in = VerbsIn(testReadFile(log_));
  const auto confirm = std::find(in.begin(), in.end(), "0x9");
  const auto firstData = std::find_if(in.begin(), in.end(), [](const std::string& v) { return v == "0x100" || v == "0x7"; });
  ASSERT_NE(confirm, in.end());
  ASSERT_NE(firstData, in.end());
  EXPECT_LT(confirm - in.begin(), firstData - in.begin());
}

// The transaction's confirm time (one second under the test flag) passes while a buffer
// is lent: the buffer's data verb is followed by a Confirm, the stream's prefix was not.
TEST_F(TxnEnd, ABufferSentOnceTheConfirmTimePassedIsFollowedByAConfirm) {
  Begin(false, true, "   TESTFLAGS CONFIRMINIT:1\n");
  kvtObjName name;
  memset(&name, 0, sizeof name);
  strcpy(name.fs, "/txntest");
  strcpy(name.hl, "/dir");
  strcpy(name.ll, "/buffered");
  name.objType = ZOR_OBJ_FILE;
  ASSERT_EQ(kvtBeginTxn(h_), 0);
  kvtBindMCResult bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  ASSERT_EQ(kvtBindMC(h_, &name, stBackup, &bind), 0);
  kvtObjAttr attr;
  memset(&attr, 0, sizeof attr);
  attr.stVersion = kvtObjAttrVersion;
  attr.sizeEst.lo = 100;
  ASSERT_EQ(kvtSendObj(h_, stBackup, nullptr, &name, &attr, nullptr), 0);
  kvtRequestBufferIn_t rin;
  kvtRequestBufferOut_t rout;
  memset(&rin, 0, sizeof rin);
  memset(&rout, 0, sizeof rout);
  rin.stVersion = kvtRequestBufferInVersion;
  rin.kvtHandle = h_;
  rout.stVersion = kvtRequestBufferOutVersion;
  ASSERT_EQ(kvtRequestBuffer(&rin, &rout), 0);
  // The timer counts whole seconds: past two, it has popped whatever the start's fraction.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  memset(rout.dataPtr, 'b', 100);
  kvtSendBufferDataIn_t sin;
  kvtSendBufferDataOut_t sout;
  memset(&sin, 0, sizeof sin);
  memset(&sout, 0, sizeof sout);
  sin.stVersion = kvtSendBufferDataInVersion;
  sin.kvtHandle = h_;
  sin.kvtBufferHandle = rout.kvtBufferHandle;
  sin.dataPtr = rout.dataPtr;
  sin.numBytes = 100;
  ASSERT_EQ(kvtSendBufferData(&sin, &sout), 0);
  ASSERT_EQ(kvtEndSendObj(h_), 0);
  uint16_t reason = 0;
  ASSERT_EQ(kvtEndTxn(h_, ZOR_VOTE_COMMIT, &reason), 0);
  const std::vector<std::string> in = VerbsIn(testReadFile(log_));
  std::vector<std::string> after;  // the verbs from the prefix on
  for (size_t i = 0; i < in.size(); i++)
    if (in[i] == "0x100") {
      after.assign(in.begin() + static_cast<long>(i), in.end());
      break;
    }
  ASSERT_GE(after.size(), 3u);
  EXPECT_EQ(after[0], "0x100");
  EXPECT_EQ(after[1], "0x100");
  EXPECT_EQ(after[2], "0x9");
  EXPECT_NE(testReadFile(server_.path() + "/log/trace.txt").find("zorSendBufferData: issue cuConfirm.\n"),
            std::string::npos);
}

// A backup query of the name; the code of its start.
int16_t StartBackupQuery(kvtUint32_t h, const char* ll) {
  kvtObjName name;
  memset(&name, 0, sizeof name);
  strcpy(name.fs, "/txntest");
  strcpy(name.hl, "/dir");
  snprintf(name.ll, sizeof name.ll, "%s", ll);
  name.objType = ZOR_OBJ_FILE;
  kvtQryBackupData q;
  memset(&q, 0, sizeof q);
  q.stVersion = 3;
  q.objName = &name;
  q.objState = ZOR_ACTIVE;
  const int16_t rc = kvtBeginQuery(h, qtKvtBackup, &q);
  if (rc == 0) kvtEndQuery(h);
  return rc;
}

// Filespace queries the server received.
size_t FilespaceQueries(const std::string& log) {
  size_t n = 0;
  for (const std::string& code : VerbsIn(log))
    if (code == "0xb3" || code == "0xB3" || code == "0x2f100" || code == "0x2F100") ++n;
  return n;
}

// A handle that holds its filespace table reads it again for a query only when
// FASTQUERYBACKUP is no: the filespace queries two query starts make.
class FastQuery : public TxnEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(FastQuery, TheFilespaceTableIsReadAgainOnlyWhenFastQueryIsOff) {
  options_ = GetParam();
  Begin(false);
  const size_t before = FilespaceQueries(testReadFile(log_));
  ASSERT_EQ(StartBackupQuery(h_, "/one"), 0);
  ASSERT_EQ(StartBackupQuery(h_, "/two"), 0);
  const size_t read = FilespaceQueries(testReadFile(log_)) - before;
  EXPECT_EQ(read, options_ == "-FASTQUERYBACKUP=no" ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Options, FastQuery,
                         ::testing::Values("", "-FASTQUERYBACKUP=yes", "-FASTQUERYBACKUP=no"));

// A database application's query for all its full, differential or log backups (the
// name patterns of 22 one-character wildcards) skips the tables of contents; a query for
// one named backup does not.
TEST_F(TxnEnd, OnlyTheDatabaseBackupPatternsSkipTheTablesOfContents) {
  applType_ = "XOQ MSSQL";
  Begin(false);
  S_DSANCHOR* a = nullptr;
  ASSERT_EQ(anFindAnchor(h_, &a), 0);
  const std::string any(22, '?');
  const struct {
    std::string ll;
    int skip;
  } rows[] = {{"\\full." + any, 1}, {"\\difffull." + any, 1}, {"\\log." + any, 1},
              {"\\full.2027010207153012345678", 0}, {"\\log." + any + "?", 0}};
  for (const auto& row : rows) {
    if (auto* q = static_cast<apiQueryInfo*>(a->dsData->queryInfo)) q->sqlInBackup = 0;
    StartBackupQuery(h_, row.ll.c_str());
    auto* q = static_cast<apiQueryInfo*>(a->dsData->queryInfo);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->sqlInBackup, row.skip) << row.ll;
  }
}

// The database application's patterns are looked at before the record's version: a
// record of a version the query refuses still marks the handle, then answers 2065.
TEST_F(TxnEnd, TheDatabasePatternIsSeenBeforeTheRecordsVersion) {
  applType_ = "XOQ MSSQL";
  Begin(false);
  S_DSANCHOR* a = nullptr;
  ASSERT_EQ(anFindAnchor(h_, &a), 0);
  for (uint16_t version : {1, 4}) {
    if (auto* q = static_cast<apiQueryInfo*>(a->dsData->queryInfo)) q->sqlInBackup = 0;
    kvtObjName name;
    memset(&name, 0, sizeof name);
    strcpy(name.fs, "/txntest");
    strcpy(name.hl, "/dir");
    snprintf(name.ll, sizeof name.ll, "\\full.%s", std::string(22, '?').c_str());
    name.objType = ZOR_OBJ_FILE;
    kvtQryBackupData r;
    memset(&r, 0, sizeof r);
    r.stVersion = version;
    r.objName = &name;
    r.objState = ZOR_ACTIVE;
    EXPECT_EQ(kvtBeginQuery(h_, qtKvtBackup, &r), ZOR_RC_NEEDS_VERSION) << version;
    auto* q = static_cast<apiQueryInfo*>(a->dsData->queryInfo);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->sqlInBackup, 1) << version;
  }
}

// The session start's summary names the retention protection, the lent buffers, the
// encryption settings, the Unicode choices and the server's transaction limits.
TEST_F(TxnEnd, TheSessionStartsSummaryNamesItsSettings) {
  Begin(false, true);
  const std::string trace = testReadFile(server_.path() + "/log/trace.txt");
  for (const char* line :
       {"zorInit: node parm= ><.\n         owner parm= ><.\n         ArchiveRetentionProtection: client= No server= ",
        "         useKvtBuffers= >1< numKvtBuffers= >2<\n"
        "         enableClientEncrKey= No encryptKeyEnabled= No, encryptKey= NONE\n"
        "         useUnicode= No, crossPlatform= No\n         txnGroupMax= 4080, archdel= "})
    EXPECT_NE(trace.find(line), std::string::npos) << line;
}

// Under TEST_APIDATAFILE a lent buffer's data goes into the object's copy of the stream
// as sent, behind the stream's prefix (stream type 0 and the data header block).
TEST_F(TxnEnd, ALentBuffersDataGoesIntoTheCopyOfTheStream) {
  Begin(false, true);
  kvtObjName name;
  memset(&name, 0, sizeof name);
  strcpy(name.fs, "/txntest");
  strcpy(name.hl, "/dir");
  strcpy(name.ll, "/lent");
  name.objType = ZOR_OBJ_FILE;
  ASSERT_EQ(kvtBeginTxn(h_), 0);
  kvtBindMCResult bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  ASSERT_EQ(kvtBindMC(h_, &name, stBackup, &bind), 0);
  kvtObjAttr attr;
  memset(&attr, 0, sizeof attr);
  attr.stVersion = kvtObjAttrVersion;
  attr.sizeEst.lo = 100;
  TEST_APIDATAFILE.on = 1;
  ASSERT_EQ(kvtSendObj(h_, stBackup, nullptr, &name, &attr, nullptr), 0);
  kvtRequestBufferIn_t rin;
  kvtRequestBufferOut_t rout;
  memset(&rin, 0, sizeof rin);
  memset(&rout, 0, sizeof rout);
  rin.stVersion = kvtRequestBufferInVersion;
  rin.kvtHandle = h_;
  rout.stVersion = kvtRequestBufferOutVersion;
  ASSERT_EQ(kvtRequestBuffer(&rin, &rout), 0);
  memset(rout.dataPtr, 'b', 100);
  kvtSendBufferDataIn_t sin;
  kvtSendBufferDataOut_t sout;
  memset(&sin, 0, sizeof sin);
  memset(&sout, 0, sizeof sout);
  sin.stVersion = kvtSendBufferDataInVersion;
  sin.kvtHandle = h_;
  sin.kvtBufferHandle = rout.kvtBufferHandle;
  sin.dataPtr = rout.dataPtr;
  sin.numBytes = 100;
  const int16_t sent = kvtSendBufferData(&sin, &sout);
  const int16_t ended = kvtEndSendObj(h_);
  const int on = TEST_APIDATAFILE.on;
  TEST_APIDATAFILE.on = 0;
  ASSERT_EQ(sent, 0);
  ASSERT_EQ(ended, 0);
  EXPECT_EQ(on, 1);
  uint16_t reason = 0;
  EXPECT_EQ(kvtEndTxn(h_, ZOR_VOTE_COMMIT, &reason), 0);
  const std::string want = std::string("\x00\x02\x02", 3) + std::string(8, '\xff') + std::string(100, 'b');
  EXPECT_EQ(testReadFile(server_.path() + "/log/lent.SEND"), want);
}

// A handle that still lends buffers is not ended: 2044, and the handle stays as it was
// until the application gives them back; then it ends, open transaction and all.
TEST_F(TxnEnd, TerminateWaitsForTheLentBuffersToComeBack) {
  Begin(false, true);
  kvtObjName name;
  memset(&name, 0, sizeof name);
  strcpy(name.fs, "/txntest");
  strcpy(name.hl, "/dir");
  strcpy(name.ll, "/held");
  name.objType = ZOR_OBJ_FILE;
  ASSERT_EQ(kvtBeginTxn(h_), 0);
  kvtBindMCResult bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  ASSERT_EQ(kvtBindMC(h_, &name, stBackup, &bind), 0);
  kvtObjAttr attr;
  memset(&attr, 0, sizeof attr);
  attr.stVersion = kvtObjAttrVersion;
  attr.sizeEst.lo = 100;
  ASSERT_EQ(kvtSendObj(h_, stBackup, nullptr, &name, &attr, nullptr), 0);
  kvtRequestBufferOut_t lent[2];
  for (kvtRequestBufferOut_t& out : lent) {
    kvtRequestBufferIn_t in;
    memset(&in, 0, sizeof in);
    memset(&out, 0, sizeof out);
    in.stVersion = kvtRequestBufferInVersion;
    in.kvtHandle = h_;
    out.stVersion = kvtRequestBufferOutVersion;
    ASSERT_EQ(kvtRequestBuffer(&in, &out), 0);
  }
  auto release = [this](kvtRequestBufferOut_t& out) {
    kvtReleaseBufferIn_t in;
    kvtReleaseBufferOut_t rel;
    memset(&in, 0, sizeof in);
    memset(&rel, 0, sizeof rel);
    in.stVersion = kvtReleaseBufferInVersion;
    in.kvtHandle = h_;
    in.kvtBufferHandle = out.kvtBufferHandle;
    in.dataPtr = out.dataPtr;
    return kvtReleaseBuffer(&in, &rel);
  };
  EXPECT_EQ(kvtTerminate(h_), ZOR_RC_BUFF_NOT_RELEASED) << "two lent";
  ASSERT_EQ(release(lent[0]), 0) << "the handle still takes its buffers back";
  EXPECT_EQ(kvtTerminate(h_), ZOR_RC_BUFF_NOT_RELEASED) << "one lent";
  ASSERT_EQ(release(lent[1]), 0);
  EXPECT_EQ(kvtTerminate(h_), 0);
  h_ = 0;
  const std::string t = testReadFile(server_.path() + "/log/trace.txt");
  EXPECT_NE(t.find("zorTerminate: Need to release buffers numBuff 2 numFree: 0. rc = 0\n"), std::string::npos) << t;
  EXPECT_NE(t.find("zorTerminate: Need to release buffers numBuff 2 numFree: 1. rc = 0\n"), std::string::npos) << t;
}

// The session information's trace ends with the server's retention protection.
TEST_F(TxnEnd, SessionInformationTracesTheRetentionProtection) {
  Begin(false);
  kvtSessInfo info;
  memset(&info, 0, sizeof info);
  info.stVersion = kvtSessInfoVersion;
  ASSERT_EQ(kvtQuerySessInfo(h_, &info), 0);
  const std::string t = testReadFile(server_.path() + "/log/trace.txt");
  const std::string want =
      std::string("zorQuerySessInfo: ArchiveRetentionProtection : ") + (info.retentionProtection ? "Yes" : "No") + "\n";
  const size_t done = t.find("zorQuerySessInfo: completed\n");
  ASSERT_NE(done, std::string::npos) << t;
  EXPECT_NE(t.find(want, done), std::string::npos) << t;
}

// A query kind the library does not know is refused with 2090 after the kind's trace,
// and the handle stays where it was: a transaction may begin.
TEST_F(TxnEnd, AnUnknownQueryKindIsRefusedAndLeavesTheHandleIdle) {
  Begin(false);
  kvtQryFSData fs;
  memset(&fs, 0, sizeof fs);
  fs.stVersion = 1;
  fs.fsName = const_cast<char*>("*");
  EXPECT_EQ(kvtBeginQuery(h_, static_cast<kvtQueryType>(17), &fs), ZOR_RC_INVALID_QUERY);
  ASSERT_EQ(kvtBeginQuery(h_, qtFilespace, &fs), 0);
  ASSERT_EQ(kvtEndQuery(h_), 0);
  ASSERT_EQ(kvtBeginTxn(h_), 0);
  uint16_t reason = 0;
  ASSERT_EQ(kvtEndTxn(h_, ZOR_VOTE_COMMIT, &reason), 0);
  const std::string t = testReadFile(server_.path() + "/log/trace.txt");
  EXPECT_NE(t.find("zorBeginQuery for ???\n"), std::string::npos);
  EXPECT_NE(t.find("zorBeginQuery for Filespace\n"), std::string::npos);
}

// An empty filespace name is the server's to answer: the query starts, and a null name
// is refused.
TEST_F(TxnEnd, AnEmptyFilespaceNameGoesToTheServer) {
  Begin(false);
  kvtQryFSData fs;
  memset(&fs, 0, sizeof fs);
  fs.stVersion = 1;
  fs.fsName = const_cast<char*>("");
  ASSERT_EQ(kvtBeginQuery(h_, qtFilespace, &fs), 0);
  char buf[2048];
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferLen = sizeof buf;
  blk.bufferPtr = buf;
  int16_t rc = 0;
  for (int i = 0; i < 100 && (rc == 0 || rc == ZOR_RC_MORE_DATA); ++i) {
    reinterpret_cast<kvtQryRespFSData*>(buf)->stVersion = kvtQryRespFSDataVersion;
    rc = kvtGetNextQObj(h_, &blk);
  }
  EXPECT_EQ(rc, ZOR_RC_FINISHED);
  ASSERT_EQ(kvtEndQuery(h_), 0);
  fs.fsName = nullptr;
  EXPECT_EQ(kvtBeginQuery(h_, qtFilespace, &fs), ZOR_RC_NULL_FSNAME);
}

// The older fetch of a version-4 filespace record reports the older record's 1,672 bytes.
TEST_F(TxnEnd, TheOlderFetchReportsTheOlderFilespaceRecordsSize) {
  Begin(false);
  kvtQryFSData fs;
  memset(&fs, 0, sizeof fs);
  fs.stVersion = 1;
  fs.fsName = const_cast<char*>("*");
  for (const uint16_t version : {4, 3}) {
    ASSERT_EQ(kvtBeginQuery(h_, qtFilespace, &fs), 0);
    char buf[2048];
    memset(buf, 0, sizeof buf);
    memcpy(buf, &version, sizeof version);
    DataBlk blk;
    memset(&blk, 0, sizeof blk);
    blk.stVersion = DataBlkVersion;
    blk.bufferLen = sizeof buf;
    blk.bufferPtr = buf;
    ASSERT_EQ(zorGetNextQObj(h_, &blk), ZOR_RC_MORE_DATA) << version;
    EXPECT_EQ(blk.numBytes, version == 4 ? 1672u : 1604u) << version;
    ASSERT_EQ(kvtEndQuery(h_), 0);
  }
}

// A block over buf of len bytes.
DataBlk BlockOver(char* buf, uint32_t len) {
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferLen = len;
  blk.bufferPtr = buf;
  return blk;
}

// The older filespace fetch fills the fields of the caller's version from the current
// record and leaves every byte past them as the caller had it.
TEST_F(TxnEnd, TheOlderFilespaceFetchFillsOnlyTheFieldsOfItsVersion) {
  Begin(false);
  kvtQryFSData fs;
  memset(&fs, 0, sizeof fs);
  fs.stVersion = 1;
  fs.fsName = const_cast<char*>("/txntest");
  ASSERT_EQ(kvtBeginQuery(h_, qtFilespace, &fs), 0);
  kvtQryRespFSData cur;
  memset(&cur, 0, sizeof cur);
  cur.stVersion = kvtQryRespFSDataVersion;
  DataBlk blk = BlockOver(reinterpret_cast<char*>(&cur), sizeof cur);
  ASSERT_EQ(kvtGetNextQObj(h_, &blk), ZOR_RC_MORE_DATA);
  ASSERT_EQ(kvtEndQuery(h_), 0);
  ASSERT_STREQ(cur.fsName, "/txntest");
  ASSERT_NE(cur.fsID, 0u);
  const struct {
    uint16_t version;
    uint32_t size, fieldsEnd;
  } rows[] = {{1, 1580, 1580}, {2, 1596, 1596}, {3, 1604, 1604}, {4, 1672, 1612}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.version);
    ASSERT_EQ(kvtBeginQuery(h_, qtFilespace, &fs), 0);
    std::vector<char> buf(2048, 0x5A);
    memcpy(buf.data(), &row.version, sizeof row.version);
    blk = BlockOver(buf.data(), row.size);
    ASSERT_EQ(zorGetNextQObj(h_, &blk), ZOR_RC_MORE_DATA);
    EXPECT_EQ(blk.numBytes, row.size);
    EXPECT_EQ(0, memcmp(buf.data() + 2, reinterpret_cast<const char*>(&cur) + 2, row.fieldsEnd - 2));
    uint16_t kept = 0;
    memcpy(&kept, buf.data(), sizeof kept);
    EXPECT_EQ(kept, row.version);
    for (size_t i = row.fieldsEnd; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0x5A) << "byte " << i;
    EXPECT_EQ(zorGetNextQObj(h_, &blk), ZOR_RC_FINISHED);
    ASSERT_EQ(kvtEndQuery(h_), 0);
  }
}

// A short buffer for the older filespace record is refused before the response is read:
// the fetch with a proper buffer still returns it.
TEST_F(TxnEnd, AShortOlderFilespaceBufferKeepsTheResponse) {
  Begin(false);
  kvtQryFSData fs;
  memset(&fs, 0, sizeof fs);
  fs.stVersion = 1;
  fs.fsName = const_cast<char*>("/txntest");
  for (const uint16_t version : {1, 4}) {
    SCOPED_TRACE(version);
    const uint32_t need = version == 1 ? 1580 : 1672;
    ASSERT_EQ(kvtBeginQuery(h_, qtFilespace, &fs), 0);
    std::vector<char> buf(need, 0);
    memcpy(buf.data(), &version, sizeof version);
    DataBlk blk = BlockOver(buf.data(), need - 1);
    EXPECT_EQ(zorGetNextQObj(h_, &blk), ZOR_RC_BUFF_TOO_SMALL);
    EXPECT_EQ(blk.numBytes, 0u);
    blk.bufferLen = need;
    ASSERT_EQ(zorGetNextQObj(h_, &blk), ZOR_RC_MORE_DATA);
    EXPECT_EQ(blk.numBytes, need);
    EXPECT_STREQ(reinterpret_cast<const kvtQryRespFSData*>(buf.data())->fsName, "/txntest");
    EXPECT_EQ(zorGetNextQObj(h_, &blk), ZOR_RC_FINISHED);
    ASSERT_EQ(kvtEndQuery(h_), 0);
  }
}

// One class by name, with or without its copy groups.
int16_t BeginClass(kvtUint32_t h, bool detail) {
  char name[] = "eventarch";
  kvtQryMCData q;
  memset(&q, 0, sizeof q);
  q.stVersion = kvtQryMCDataVersion;
  q.mcName = name;
  q.mcDetail = detail ? bTrue : bFalse;
  return kvtBeginQuery(h, qtMC, &q);
}

// The older class fetch converts the current detail record into the layout of each older
// version: the same bytes as the current fetch of that version gives, nothing past it.
TEST_F(TxnEnd, TheOlderClassFetchConvertsTheDetailRecordIntoItsVersion) {
  Begin(false);
  const struct {
    uint16_t version;
    uint32_t size;
  } rows[] = {{1, 436}, {2, 448}, {3, 460}, {4, 468}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.version);
    // Zeros over the record, a mark past it.
    std::vector<char> want(640, 0);
    std::fill(want.begin() + row.size, want.end(), 0x7E);
    std::vector<char> got = want;
    memcpy(want.data(), &row.version, sizeof row.version);
    memcpy(got.data(), &row.version, sizeof row.version);
    ASSERT_EQ(BeginClass(h_, true), 0);
    DataBlk blk = BlockOver(want.data(), row.size);
    ASSERT_EQ(kvtGetNextQObj(h_, &blk), ZOR_RC_MORE_DATA);
    ASSERT_EQ(kvtEndQuery(h_), 0);
    ASSERT_EQ(BeginClass(h_, true), 0);
    blk = BlockOver(got.data(), static_cast<uint32_t>(got.size()));
    ASSERT_EQ(zorGetNextQObj(h_, &blk), ZOR_RC_MORE_DATA);
    EXPECT_EQ(blk.numBytes, row.size);
    EXPECT_EQ(want, got);
    EXPECT_STREQ(reinterpret_cast<const kvtQryRespMCData*>(got.data())->mcName, "EVENTARCH");
    EXPECT_EQ(zorGetNextQObj(h_, &blk), ZOR_RC_FINISHED);
    ASSERT_EQ(kvtEndQuery(h_), 0);
  }
  // Version 3 carries the archive group's retention minimum at its own place.
  std::vector<char> v3(640, 0);
  const uint16_t three = 3;
  memcpy(v3.data(), &three, sizeof three);
  ASSERT_EQ(BeginClass(h_, true), 0);
  DataBlk blk = BlockOver(v3.data(), 460);
  ASSERT_EQ(zorGetNextQObj(h_, &blk), ZOR_RC_MORE_DATA);
  const auto* d = reinterpret_cast<const kvtQryRespMCDetailDataV3*>(v3.data());
  EXPECT_EQ(d->archDet.retainMin, 20);
  EXPECT_EQ(d->archDet.v1.retainVers, 10);
  ASSERT_EQ(kvtEndQuery(h_), 0);
}

// The older plain class fetch takes only version 1 and refuses the others, and a short
// buffer, before anything is read.
TEST_F(TxnEnd, TheOlderPlainClassFetchChecksBeforeItReads) {
  Begin(false);
  ASSERT_EQ(BeginClass(h_, false), 0);
  std::vector<char> buf(400, 0x5A);
  const uint16_t two = 2, one = 1;
  memcpy(buf.data(), &two, sizeof two);
  DataBlk blk = BlockOver(buf.data(), static_cast<uint32_t>(buf.size()));
  EXPECT_EQ(zorGetNextQObj(h_, &blk), ZOR_RC_NEEDS_VERSION);
  memcpy(buf.data(), &one, sizeof one);
  blk.bufferLen = 289;
  EXPECT_EQ(zorGetNextQObj(h_, &blk), ZOR_RC_BUFF_TOO_SMALL);
  blk.bufferLen = static_cast<uint32_t>(buf.size());
  ASSERT_EQ(zorGetNextQObj(h_, &blk), ZOR_RC_MORE_DATA);
  EXPECT_EQ(blk.numBytes, 290u);
  EXPECT_STREQ(reinterpret_cast<const kvtQryRespMCData*>(buf.data())->mcName, "EVENTARCH");
  EXPECT_EQ(buf[290], 0x5A);
  EXPECT_EQ(zorGetNextQObj(h_, &blk), ZOR_RC_FINISHED);
  ASSERT_EQ(kvtEndQuery(h_), 0);
}

// An older backup fetch into a buffer that holds only the record version reads nothing
// past the buffer for the group flag (the flag is read before the fetch).
TEST_F(TxnEnd, TheOlderBackupFetchReadsTheGroupFlagOnlyInsideTheBuffer) {
  Begin(false);
  kvtObjName name;
  memset(&name, 0, sizeof name);
  strcpy(name.fs, "/txntest");
  strcpy(name.hl, "/*");
  strcpy(name.ll, "/*");
  name.objType = ZOR_OBJ_ANY_TYPE;
  kvtQryBackupData q;
  memset(&q, 0, sizeof q);
  q.stVersion = 3;
  q.objName = &name;
  q.objState = ZOR_ANY_MATCH;
  ASSERT_EQ(kvtBeginQuery(h_, qtKvtBackup, &q), 0);
  std::vector<char> rec(sizeof(uint16_t));
  const uint16_t version = 5;
  memcpy(rec.data(), &version, sizeof version);
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = rec.data();
  blk.bufferLen = static_cast<uint32_t>(rec.size());
  const int16_t rc = zorGetNextQObj(h_, &blk);
  EXPECT_NE(rc, ZOR_RC_MORE_DATA);
  EXPECT_EQ(blk.numBytes, 0u);
  kvtEndQuery(h_);
}

// An archive query of everything under /txntest: the query's start code, then the code
// that ended its responses.
std::pair<int16_t, int16_t> ArchiveQuery(kvtUint32_t h) {
  kvtObjName name;
  memset(&name, 0, sizeof name);
  strcpy(name.fs, "/txntest");
  strcpy(name.hl, "/*");
  strcpy(name.ll, "/*");
  name.objType = ZOR_OBJ_ANY_TYPE;
  kvtQryArchiveData q;
  memset(&q, 0, sizeof q);
  q.stVersion = 1;
  q.objName = &name;
  q.owner = const_cast<char*>("");
  q.descr = const_cast<char*>("*");
  q.insDateUpper.year = 0xFFFF;
  q.expDateUpper.year = 0xFFFF;
  const int16_t rc = kvtBeginQuery(h, qtArchive, &q);
  if (rc != 0) return {rc, 0};
  std::vector<char> rec(sizeof(kvtQryRespArchiveData));
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = rec.data();
  blk.bufferLen = static_cast<uint32_t>(rec.size());
  int16_t next;
  do {
    reinterpret_cast<kvtQryRespArchiveData*>(rec.data())->stVersion = kvtQryRespArchiveDataVersion;
    next = kvtGetNextQObj(h, &blk);
  } while (next == ZOR_RC_MORE_DATA);
  kvtEndQuery(h);
  return {rc, next};
}

// The server drops the session at the first archive query; the next query signs on again
// and gets the server's answer.
TEST_F(TxnEnd, AQueryReopensALostSession) {
  serverExtra_ = "fault close verb=0x46 times=1\n";
  Begin(false);
  const auto lost = ArchiveQuery(h_);
  EXPECT_TRUE(lost.first != 0 || lost.second != ZOR_RC_FINISHED);
  const auto again = ArchiveQuery(h_);
  EXPECT_EQ(again.first, 0);
  EXPECT_EQ(again.second, ZOR_RC_ABORT_NO_MATCH) << "the server's answer: nothing is archived";
}

// Tables of contents were loaded (the process-wide token is set): the next transaction
// clears the token and asks the server for the file spaces again.
TEST_F(TxnEnd, ATableBuiltWhileTocsWereLoadedIsBuiltAgain) {
  Begin(false);
  auto queries = [&] {
    int n = 0;
    for (const std::string& v : VerbsIn(testReadFile(log_))) n += v == "0xB3" || v == "0x2F100";
    return n;
  };
  ASSERT_EQ(kvtBeginTxn(h_), 0);
  uint16_t reason = 0;
  ASSERT_EQ(kvtEndTxn(h_, ZOR_VOTE_COMMIT, &reason), 0);
  const int before = queries();
  globalTocSetToken = 7;
  ASSERT_EQ(kvtBeginTxn(h_), 0);
  ASSERT_EQ(kvtEndTxn(h_, ZOR_VOTE_COMMIT, &reason), 0);
  EXPECT_EQ(globalTocSetToken.load(), 0u);
  EXPECT_EQ(queries(), before + 1);
  ASSERT_EQ(kvtBeginTxn(h_), 0);
  ASSERT_EQ(kvtEndTxn(h_, ZOR_VOTE_COMMIT, &reason), 0);
  EXPECT_EQ(queries(), before + 1) << "a table built without tables of contents is kept";
}

// ---- Refusals of an object send ----------------------------------------------------------

kvtObjName SendName() {
  kvtObjName name;
  memset(&name, 0, sizeof name);
  strcpy(name.fs, "/txntest");
  strcpy(name.hl, "/dir");
  strcpy(name.ll, "/obj");
  name.objType = ZOR_OBJ_FILE;
  return name;
}

kvtObjAttr SendAttr(uint32_t size) {
  kvtObjAttr attr;
  memset(&attr, 0, sizeof attr);
  attr.stVersion = kvtObjAttrVersion;
  attr.sizeEst.lo = size;
  return attr;
}

// A name part that fills its array without a terminator is refused before anything
// reads past it.
TEST_F(TxnEnd, ANamePartWithoutItsEndIsRefusedAsTooLong) {
  Begin(false);
  struct Row {
    const char* label;
    bool highLevel;
    int16_t rc;
  };
  for (const Row& row : {Row{"high level", true, ZOR_RC_HLNAME_TOOLONG}, Row{"low level", false, ZOR_RC_LLNAME_TOOLONG}}) {
    kvtObjName name = SendName();
    if (row.highLevel) memset(name.hl, 'h', sizeof name.hl);
    else memset(name.ll, 'l', sizeof name.ll);
    kvtObjAttr attr = SendAttr(10);
    EXPECT_EQ(kvtSendObj(h_, stBackup, nullptr, &name, &attr, nullptr), row.rc) << row.label;
  }
}

// With library-owned buffers the data comes in the lent buffers, never in the object
// send's own block.
TEST_F(TxnEnd, AnObjectSendWithItsOwnBlockIsRefusedInBufferMode) {
  Begin(false, true);
  kvtObjName name = SendName();
  ASSERT_EQ(kvtBeginTxn(h_), 0);
  kvtBindMCResult bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  ASSERT_EQ(kvtBindMC(h_, &name, stBackup, &bind), 0);
  kvtObjAttr attr = SendAttr(10);
  char data[10] = "123456789";
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = data;
  blk.bufferLen = sizeof data;
  EXPECT_EQ(kvtSendObj(h_, stBackup, nullptr, &name, &attr, &blk), ZOR_RC_BUFF_MODE_CONFLICT);
  EXPECT_EQ(blk.numBytes, 0u);
}

// The older call hands the archive description on whole, so that its length is checked.
TEST_F(TxnEnd, TheOlderObjectSendChecksTheWholeDescription) {
  Begin(false);
  S_zorObjName name;
  memset(&name, 0, sizeof name);
  strcpy(name.fs, "/txntest");
  strcpy(name.hl, "/dir");
  strcpy(name.ll, "/obj");
  name.objType = ZOR_OBJ_FILE;
  zorObjAttr attr;
  memset(&attr, 0, sizeof attr);
  attr.stVersion = zorObjAttrVersion;
  attr.sizeEst.lo = 10;
  std::string descr(300, 'd');
  zorSendArchiveData arch;
  memset(&arch, 0, sizeof arch);
  arch.stVersion = 1;
  arch.descr = descr.data();
  EXPECT_EQ(zorSendObj(h_, stArchive, &arch, &name, &attr, nullptr), ZOR_RC_DESCR_TOOLONG);
}

// The send description of the handle's object being sent (null when there is none).
const apiSendDescr* SendDescription(kvtUint32_t h) {
  S_DSANCHOR* a = nullptr;
  if (anFindAnchor(h, &a) != 0) return nullptr;
  const auto* si = static_cast<const apiSendInfo*>(a->dsData->sendInfo);
  return si ? si->sendObj : nullptr;
}

// Data verbs the server received ("in 0x7" short, "in 0x100" extended) in the log's text.
size_t DataVerbs(const std::string& log) {
  size_t n = 0;
  for (const std::string& code : VerbsIn(log)) n += code == "0x7" || code == "0x100";
  return n;
}

// The send description of an object: its verb counter counts the object's data verbs
// from the object send on (its own block first), one verb per buffer smaller than a verb.
TEST_F(TxnEnd, TheVerbCounterCountsTheObjectsDataVerbs) {
  Begin(false);
  struct Row {
    const char* label;
    uint32_t firstBlock;  // bytes given with the object send, 0 none
    int buffers;          // further buffers of 1,000 bytes
    uint32_t verbs;
  };
  const Row rows[] = {{"no data yet", 0, 0, 0}, {"three buffers", 0, 3, 3}, {"own block and two buffers", 500, 2, 3}};
  const std::string data(1000, 'v');
  int objects = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    kvtObjName name = SendName();
    snprintf(name.ll, sizeof name.ll, "/count%d", ++objects);
    ASSERT_EQ(kvtBeginTxn(h_), 0);
    kvtBindMCResult bind;
    memset(&bind, 0, sizeof bind);
    bind.stVersion = kvtBindMCResultVersion;
    ASSERT_EQ(kvtBindMC(h_, &name, stBackup, &bind), 0);
    kvtObjAttr attr = SendAttr(100000);
    attr.compressOw = 2;
    DataBlk blk;
    memset(&blk, 0, sizeof blk);
    blk.stVersion = DataBlkVersion;
    blk.bufferPtr = const_cast<char*>(data.data());
    blk.bufferLen = row.firstBlock;
    const size_t before = DataVerbs(testReadFile(log_));
    ASSERT_EQ(kvtSendObj(h_, stBackup, nullptr, &name, &attr, row.firstBlock ? &blk : nullptr), 0);
    const apiSendDescr* so = SendDescription(h_);
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->verbCount, row.firstBlock ? 1u : 0u);
    EXPECT_EQ(so->bytesTaken, row.firstBlock);
    blk.bufferLen = static_cast<uint32_t>(data.size());
    for (int i = 0; i < row.buffers; ++i) {
      ASSERT_EQ(kvtSendData(h_, &blk), 0);
      EXPECT_EQ(so->bytesTaken, data.size());
    }
    EXPECT_EQ(so->verbCount, row.verbs);
    ASSERT_EQ(kvtEndSendObj(h_), 0);
    EXPECT_EQ(SendDescription(h_), nullptr);
    uint16_t reason = 0;
    ASSERT_EQ(kvtEndTxn(h_, ZOR_VOTE_COMMIT, &reason), 0);
    // The server has answered the end of the transaction: it logged every data verb.
    EXPECT_EQ(DataVerbs(testReadFile(log_)) - before, row.verbs);
  }
}

// The send description holds the object's decisions; its name lives only during the
// object send.
TEST_F(TxnEnd, TheSendDescriptionHoldsTheObjectsDecisions) {
  Begin(false);
  struct Row {
    const char* label;
    kvtSendType type;
    const char* descr;
  };
  for (const Row& row : {Row{"backup", stBackup, nullptr}, Row{"archive", stArchive, "kept a year"}}) {
    SCOPED_TRACE(row.label);
    kvtObjName name = SendName();
    ASSERT_EQ(kvtBeginTxn(h_), 0);
    kvtBindMCResult bind;
    memset(&bind, 0, sizeof bind);
    bind.stVersion = kvtBindMCResultVersion;
    ASSERT_EQ(kvtBindMC(h_, &name, row.type, &bind), 0);
    kvtObjAttr attr = SendAttr(10);
    kvtSendArchiveData arch;
    memset(&arch, 0, sizeof arch);
    arch.stVersion = kvtSendArchiveDataVersion;
    arch.descr = const_cast<char*>(row.descr);
    ASSERT_EQ(kvtSendObj(h_, row.type, row.descr ? &arch : nullptr, &name, &attr, nullptr), 0);
    const apiSendDescr* so = SendDescription(h_);
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->sendType, static_cast<int32_t>(row.type));
    EXPECT_EQ(so->objType, ZOR_OBJ_FILE);
    EXPECT_EQ(so->fileSpec, nullptr) << "the name is released when the object send returns";
    EXPECT_EQ(so->objAttr.sizeEst.lo, 10u);
    EXPECT_EQ(so->mountWait, 2);
    EXPECT_EQ(so->compressType, 0);
    EXPECT_EQ(so->encrypt, 0);
    if (row.descr) {
      ASSERT_NE(so->archDescr, nullptr);
      EXPECT_STREQ(so->archDescr, row.descr);
    } else {
      EXPECT_EQ(so->archDescr, nullptr);
    }
    ASSERT_EQ(kvtEndSendObj(h_), 0);
    uint16_t reason = 0;
    ASSERT_EQ(kvtEndTxn(h_, ZOR_VOTE_COMMIT, &reason), 0);
  }
}

// The data size of the transaction rules is the estimate + 10, and an estimate of 4 GiB
// or more counts as 2049: compression starts above 2,048, and an estimate just short of
// 4 GiB is a large object, not a small one.
TEST_F(TxnEnd, CompressionFollowsTheDataSizeOfTheEstimate) {
  Begin(false);
  struct Row {
    const char* label;
    uint32_t hi, lo;
    bool compressed;
  };
  for (const Row& row : {Row{"2038 bytes", 0, 2038, false}, Row{"2039 bytes", 0, 2039, true},
                         Row{"just short of 4 GiB", 0, 0xFFFFFFFAu, true}, Row{"4 GiB", 1, 0, true}}) {
    SCOPED_TRACE(row.label);
    kvtObjName name = SendName();
    ASSERT_EQ(kvtBeginTxn(h_), 0);
    kvtBindMCResult bind;
    memset(&bind, 0, sizeof bind);
    bind.stVersion = kvtBindMCResultVersion;
    ASSERT_EQ(kvtBindMC(h_, &name, stBackup, &bind), 0);
    kvtObjAttr attr = SendAttr(row.lo);
    attr.sizeEst.hi = row.hi;
    attr.compressOw = 1;
    ASSERT_EQ(kvtSendObj(h_, stBackup, nullptr, &name, &attr, nullptr), 0);
    const apiSendDescr* so = SendDescription(h_);
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->compressType != 0, row.compressed);
    uint16_t reason = 0;
    kvtEndTxn(h_, ZOR_VOTE_ABORT, &reason);
  }
}

DedupDB* NoCache() { return nullptr; }

// The first object with DEDUPLICATION on sets the handle's deduplication up, whatever its
// size; a cache that cannot be allocated fails the send with 102.
TEST_F(TxnEnd, TheFirstObjectSetsDeduplicationUpAndACacheWithoutMemoryFailsIt) {
  struct Row {
    const char* label;
    DedupDB* (*alloc)();
    int16_t rc;
  };
  for (const Row& row : {Row{"no memory", NoCache, ZOR_RC_NO_MEMORY}, Row{"ordinary", nullptr, 0}}) {
    SCOPED_TRACE(row.label);
    const std::string cache = server_.path() + "/cache";
    serverExtra_ = "dedup on\n";
    if (!h_) Begin(false, false, "   DEDUPLICATION YES\n   ENABLEDEDUPCACHE YES\n   DEDUPCACHEPATH " + cache + "\n");
    apiDedupSetCacheAllocator(row.alloc);
    kvtObjName name = SendName();
    ASSERT_EQ(kvtBeginTxn(h_), 0);
    kvtBindMCResult bind;
    memset(&bind, 0, sizeof bind);
    bind.stVersion = kvtBindMCResultVersion;
    ASSERT_EQ(kvtBindMC(h_, &name, stBackup, &bind), 0);
    kvtObjAttr attr = SendAttr(100);
    const int16_t rc = kvtSendObj(h_, stBackup, nullptr, &name, &attr, nullptr);
    apiDedupSetCacheAllocator(nullptr);
    EXPECT_EQ(rc, row.rc);
    if (rc == 0) {
      EXPECT_EQ(kvtEndSendObj(h_), 0);
    }
    uint16_t reason = 0;
    kvtEndTxn(h_, rc == 0 ? ZOR_VOTE_COMMIT : ZOR_VOTE_ABORT, &reason);
  }
}

// The final clean-up closes and releases the process's deduplication cache, so that a
// later set-up of the process opens its own.
TEST_F(TxnEnd, TheFinalCleanUpReleasesTheDeduplicationCache) {
  serverExtra_ = "dedup on\n";
  Begin(false, false,
        "   DEDUPLICATION YES\n   ENABLEDEDUPCACHE YES\n   DEDUPCACHEPATH " + server_.path() + "/cache\n");
  kvtObjName name = SendName();
  ASSERT_EQ(kvtBeginTxn(h_), 0);
  kvtBindMCResult bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  ASSERT_EQ(kvtBindMC(h_, &name, stBackup, &bind), 0);
  kvtObjAttr attr = SendAttr(100);
  ASSERT_EQ(kvtSendObj(h_, stBackup, nullptr, &name, &attr, nullptr), 0);
  ASSERT_EQ(kvtEndSendObj(h_), 0);
  uint16_t reason = 0;
  ASSERT_EQ(kvtEndTxn(h_, ZOR_VOTE_COMMIT, &reason), 0);
  EXPECT_NE(DedupDBP, nullptr);
  EXPECT_EQ(kvtTerminate(h_), 0);
  h_ = 0;
  EXPECT_EQ(kvtCleanUp(bTrue), 0);
  setUp_ = false;
  EXPECT_EQ(DedupDBP, nullptr);
}

// A class override the class cannot take (no archive copy group for an archive send) is
// refused and leaves the binding as the binding call made it.
TEST_F(TxnEnd, ARefusedClassOverrideLeavesTheBinding) {
  serverExtra_ = "class OTHER 3\nfault policy_no_archive_cg\n";
  Begin(false);
  kvtObjName name = SendName();
  ASSERT_EQ(kvtBeginTxn(h_), 0);
  kvtBindMCResult bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  ASSERT_EQ(kvtBindMC(h_, &name, stBackup, &bind), 0);
  S_DSANCHOR* a = nullptr;
  ASSERT_EQ(anFindAnchor(h_, &a), 0);
  const auto* b = static_cast<const apiBindInfo*>(a->dsData->bindInfo);
  ASSERT_NE(b, nullptr);
  const uint32_t bound = b->mcNumber;
  const std::string boundName = b->mcName;
  kvtObjAttr attr = SendAttr(10);
  char other[] = "other";
  attr.mcnameP = other;
  EXPECT_EQ(kvtSendObj(h_, stArchive, nullptr, &name, &attr, nullptr), RC_NO_ARCH_CLASS);
  EXPECT_EQ(b->mcNumber, bound);
  EXPECT_EQ(boundName, b->mcName);
  EXPECT_NE(boundName, "OTHER");
}

// The test copies of a sent object go to the log folder of the handle's options, which the
// set-up record's folder sets over the environment's.
TEST_F(TxnEnd, TheTestCopiesGoToTheLogFolderTheSetUpNamed) {
  setUpLog_ = server_.path() + "/setuplog";
  std::filesystem::create_directories(setUpLog_);
  Begin(false);
  TEST_APIDATAFILE.on = 1;
  const int16_t rc = OneObject(stBackup, ZOR_VOTE_COMMIT);
  const int on = TEST_APIDATAFILE.on;
  TEST_APIDATAFILE.on = 0;
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(testReadFile(setUpLog_ + "/obj.APP"), std::string(1000, 'd'));
  EXPECT_FALSE(std::filesystem::exists(server_.path() + "/log/obj.APP")) << "not the environment's folder";
}

// An object that fails both the destination rule and the server's deduplicated-transaction
// size gets the destination's 2070: the limits of the transaction come first.
TEST_F(TxnEnd, TheDestinationRuleComesBeforeTheDeduplicatedTransactionSize) {
  serverExtra_ = "dedup on\nmax_dedup_txn_size 100000\nclass OTHER 3 dest=OTHERPOOL\n";
  Begin(false, false, "   DEDUPLICATION YES\n   DEDUPCACHEPATH " + server_.path() + "\n");
  ASSERT_EQ(kvtBeginTxn(h_), 0);
  std::string data(60000, '\0');
  uint32_t v = 7;
  for (char& ch : data) {
    v = v * 1103515245u + 12345u;
    ch = static_cast<char>(v >> 23);
  }
  kvtObjName first = SendName();
  kvtBindMCResult bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  ASSERT_EQ(kvtBindMC(h_, &first, stBackup, &bind), 0);
  kvtObjAttr attr = SendAttr(static_cast<uint32_t>(data.size()));
  attr.compressOw = 2;
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = data.data();
  blk.bufferLen = static_cast<uint32_t>(data.size());
  ASSERT_EQ(kvtSendObj(h_, stBackup, nullptr, &first, &attr, &blk), 0);
  kvtEndSendObjExIn_t in;
  kvtEndSendObjExOut_t out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.kvtHandle = h_;
  out.stVersion = 3;
  ASSERT_EQ(kvtEndSendObjEx(&in, &out), 0);
  ASSERT_TRUE(out.objDeduplicated) << "the transaction is a deduplicated one";
  kvtObjName second = SendName();
  strcpy(second.ll, "/second");
  ASSERT_EQ(kvtBindMC(h_, &second, stBackup, &bind), 0);
  kvtObjAttr big = SendAttr(50000);
  char other[] = "OTHER";
  big.mcnameP = other;
  EXPECT_EQ(kvtSendObj(h_, stBackup, nullptr, &second, &big, nullptr), ZOR_RC_TXN_LIMIT);
  uint16_t reason = 0;
  kvtEndTxn(h_, ZOR_VOTE_ABORT, &reason);
}

// ---- Class binding and the older fetch -------------------------------------------------

// A directory is bound by the directory-class rule (the class that keeps the most
// versions when no DIRMC is given), a file by the include rules (the default class).
TEST_F(TxnEnd, ADirectoryIsBoundToTheDirectoryClassAFileToTheDefault) {
  serverExtra_ = "class LONGDIRS 3 reto=9999\n";
  Begin(false);
  struct Row {
    uint8_t type;
    const char* ll;
    const char* mc;
  };
  for (const Row& row : {Row{ZOR_OBJ_DIRECTORY, "/sub", "LONGDIRS"}, Row{ZOR_OBJ_FILE, "/obj", "DEFAULT"}}) {
    kvtObjName name = SendName();
    strcpy(name.ll, row.ll);
    name.objType = row.type;
    kvtBindMCResult bind;
    memset(&bind, 0, sizeof bind);
    bind.stVersion = kvtBindMCResultVersion;
    EXPECT_EQ(kvtBindMC(h_, &name, stBackup, &bind), 0) << row.ll;
    EXPECT_STREQ(bind.mcName, row.mc) << row.ll;
    EXPECT_EQ(bind.hasBackupCG, 1u) << row.ll;
  }
}

// The older fetch runs the call-order check itself: an idle handle gets the order
// refusal, not the code of a missing query kind.
TEST_F(TxnEnd, TheOlderFetchOutsideAQueryIsRefusedByTheCallOrder) {
  Begin(false);
  std::vector<char> rec(sizeof(kvtQryRespBackupData));
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = rec.data();
  blk.bufferLen = static_cast<uint32_t>(rec.size());
  *reinterpret_cast<uint16_t*>(rec.data()) = 2;
  EXPECT_EQ(zorGetNextQObj(h_, &blk), ZOR_RC_BAD_CALL_SEQUENCE);
  EXPECT_EQ(zorGetNextQObj(h_, nullptr), ZOR_RC_BAD_CALL_SEQUENCE) << "the order check comes first";
}

// The identifier of the active backup copy of /txntest/dir<ll>, or {0, 0}.
dsStruct64_t StoredId(kvtUint32_t h, const char* ll) {
  kvtObjName name;
  memset(&name, 0, sizeof name);
  strcpy(name.fs, "/txntest");
  strcpy(name.hl, "/dir");
  snprintf(name.ll, sizeof name.ll, "%s", ll);
  name.objType = ZOR_OBJ_FILE;
  kvtQryBackupData q;
  memset(&q, 0, sizeof q);
  q.stVersion = kvtQryBackupDataVersion;
  q.objName = &name;
  q.objState = ZOR_ACTIVE;
  dsStruct64_t id{0, 0};
  if (kvtBeginQuery(h, qtKvtBackup, &q) != 0) return id;
  std::vector<char> rec(sizeof(kvtQryRespBackupData));
  auto* r = reinterpret_cast<kvtQryRespBackupData*>(rec.data());
  r->stVersion = kvtQryRespBackupDataVersion;
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = rec.data();
  blk.bufferLen = static_cast<uint32_t>(rec.size());
  if (kvtGetNextQObj(h, &blk) == ZOR_RC_MORE_DATA) id = r->objId;
  kvtEndQuery(h);
  return id;
}

int16_t GiveBack(kvtUint32_t h, uint8_t index, char* data) {
  kvtReleaseBufferIn_t in;
  kvtReleaseBufferOut_t out;
  memset(&in, 0, sizeof in);
  memset(&out, 0, sizeof out);
  in.stVersion = kvtReleaseBufferInVersion;
  in.kvtHandle = h;
  in.kvtBufferHandle = index;
  in.dataPtr = data;
  return kvtReleaseBuffer(&in, &out);
}

// In buffer mode a restore whose buffers are all lent waits for one to come back, as a
// request on the sending side does, and then lends the freed one.
TEST_F(TxnEnd, ARestoreInBufferModeWaitsForALentBufferToComeBack) {
  Begin(false, true);
  kvtObjName name;
  memset(&name, 0, sizeof name);
  strcpy(name.fs, "/txntest");
  strcpy(name.hl, "/dir");
  strcpy(name.ll, "/big");
  name.objType = ZOR_OBJ_FILE;
  ASSERT_EQ(kvtBeginTxn(h_), 0);
  kvtBindMCResult bind;
  memset(&bind, 0, sizeof bind);
  bind.stVersion = kvtBindMCResultVersion;
  ASSERT_EQ(kvtBindMC(h_, &name, stBackup, &bind), 0);
  const int pieces = 6;
  kvtObjAttr attr;
  memset(&attr, 0, sizeof attr);
  attr.stVersion = kvtObjAttrVersion;
  attr.sizeEst.lo = pieces * ZOR_BUFFER_DATA_LENGTH;
  ASSERT_EQ(kvtSendObj(h_, stBackup, nullptr, &name, &attr, nullptr), 0);
  std::string sent;
  for (int i = 0; i < pieces; ++i) {
    kvtRequestBufferIn_t rin;
    kvtRequestBufferOut_t rout;
    memset(&rin, 0, sizeof rin);
    memset(&rout, 0, sizeof rout);
    rin.stVersion = kvtRequestBufferInVersion;
    rin.kvtHandle = h_;
    rout.stVersion = kvtRequestBufferOutVersion;
    ASSERT_EQ(kvtRequestBuffer(&rin, &rout), 0);
    memset(rout.dataPtr, 'a' + i, rout.bufferLen);
    sent.append(rout.dataPtr, rout.bufferLen);
    kvtSendBufferDataIn_t sin;
    kvtSendBufferDataOut_t sout;
    memset(&sin, 0, sizeof sin);
    memset(&sout, 0, sizeof sout);
    sin.stVersion = kvtSendBufferDataInVersion;
    sin.kvtHandle = h_;
    sin.kvtBufferHandle = rout.kvtBufferHandle;
    sin.dataPtr = rout.dataPtr;
    sin.numBytes = rout.bufferLen;
    ASSERT_EQ(kvtSendBufferData(&sin, &sout), 0);
  }
  ASSERT_EQ(kvtEndSendObj(h_), 0);
  uint16_t reason = 0;
  ASSERT_EQ(kvtEndTxn(h_, ZOR_VOTE_COMMIT, &reason), 0);

  dsStruct64_t id = StoredId(h_, "/big");
  ASSERT_NE(id.lo | id.hi, 0u);
  zorGetList list;
  memset(&list, 0, sizeof list);
  list.stVersion = 1;
  list.numObjId = 1;
  list.objId = &id;
  ASSERT_EQ(kvtBeginGetData(h_, bTrue, gtBackup, &list), 0);
  ASSERT_EQ(kvtGetObj(h_, &id, nullptr), ZOR_RC_MORE_DATA);
  auto next = [this](kvtGetBufferDataOut_t* out) {
    kvtGetBufferDataIn_t in;
    memset(&in, 0, sizeof in);
    memset(out, 0, sizeof *out);
    in.stVersion = kvtGetBufferDataInVersion;
    in.kvtHandle = h_;
    out->stVersion = kvtGetBufferDataOutVersion;
    return kvtGetBufferData(&in, out);
  };
  kvtGetBufferDataOut_t held[2];
  std::string got;
  for (kvtGetBufferDataOut_t& out : held) {
    ASSERT_EQ(next(&out), ZOR_RC_MORE_DATA);
    got.append(out.dataPtr, out.numBytes);
  }
  std::thread giver([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(GiveBack(h_, held[0].bufferIndex, held[0].dataPtr), 0);
  });
  kvtGetBufferDataOut_t third;
  const int16_t rc = next(&third);
  giver.join();
  ASSERT_EQ(rc, ZOR_RC_MORE_DATA) << "waited for the buffer given back, not refused at once";
  EXPECT_EQ(third.bufferIndex, held[0].bufferIndex);
  got.append(third.dataPtr, third.numBytes);
  EXPECT_EQ(GiveBack(h_, held[1].bufferIndex, held[1].dataPtr), 0);
  EXPECT_EQ(GiveBack(h_, third.bufferIndex, third.dataPtr), 0);
  int16_t more = ZOR_RC_MORE_DATA;
  kvtGetBufferDataOut_t out;
  while ((more = next(&out)) == ZOR_RC_MORE_DATA) {
    got.append(out.dataPtr, out.numBytes);
    EXPECT_EQ(GiveBack(h_, out.bufferIndex, out.dataPtr), 0);
  }
  EXPECT_EQ(more, ZOR_RC_FINISHED);
  EXPECT_EQ(kvtEndGetObj(h_), 0);
  EXPECT_EQ(kvtEndGetData(h_), 0);
  EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size() << " bytes";
}

// Under TEST_APIDATAFILE a restored object's copies go to the log folder of the handle's
// options (the set-up record's over the environment's): the stream as received and what
// the application was handed.
TEST_F(TxnEnd, TheRestoresCopiesGoToTheLogFolderTheSetUpNamed) {
  setUpLog_ = server_.path() + "/setuplog";
  std::filesystem::create_directories(setUpLog_);
  Begin(false);
  ASSERT_EQ(OneObject(stBackup, ZOR_VOTE_COMMIT), 0);
  dsStruct64_t id = StoredId(h_, "/obj");
  ASSERT_NE(id.lo | id.hi, 0u);
  zorGetList list;
  memset(&list, 0, sizeof list);
  list.stVersion = 1;
  list.numObjId = 1;
  list.objId = &id;
  ASSERT_EQ(kvtBeginGetData(h_, bTrue, gtBackup, &list), 0);
  std::vector<char> buf(4096);
  DataBlk d;
  memset(&d, 0, sizeof d);
  d.stVersion = DataBlkVersion;
  d.bufferPtr = buf.data();
  d.bufferLen = static_cast<uint32_t>(buf.size());
  TEST_APIDATAFILE.on = 1;
  int16_t rc = kvtGetObj(h_, &id, &d);
  std::string got;
  while (rc == ZOR_RC_MORE_DATA || rc == ZOR_RC_FINISHED) {
    got.append(buf.data(), d.numBytes);
    if (rc == ZOR_RC_FINISHED) break;
    rc = kvtGetData(h_, &d);
  }
  const int on = TEST_APIDATAFILE.on;
  const int16_t erc = kvtEndGetObj(h_);
  TEST_APIDATAFILE.on = 0;
  EXPECT_EQ(kvtEndGetData(h_), 0);
  EXPECT_EQ(rc, ZOR_RC_FINISHED);
  EXPECT_EQ(erc, 0);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(got, std::string(1000, 'd'));
  const std::string base = setUpLog_ + "/ID" + std::to_string(id.hi) + "-" + std::to_string(id.lo) + ".GET";
  EXPECT_EQ(testReadFile(base + ".APP"), std::string(1000, 'd'));
  EXPECT_TRUE(std::filesystem::exists(base));
  EXPECT_FALSE(std::filesystem::exists(server_.path() + "/log/ID" + std::to_string(id.hi) + "-" +
                                       std::to_string(id.lo) + ".GET"))
      << "not the environment's folder";
}

// A restore copy that cannot be made (a folder holds its name) switches the test flag off.
TEST_F(TxnEnd, ARestoreCopyThatCannotBeMadeSwitchesTheTestFlagOff) {
  setUpLog_ = server_.path() + "/setuplog";
  std::filesystem::create_directories(setUpLog_);
  Begin(false);
  ASSERT_EQ(OneObject(stBackup, ZOR_VOTE_COMMIT), 0);
  dsStruct64_t id = StoredId(h_, "/obj");
  ASSERT_NE(id.lo | id.hi, 0u);
  std::filesystem::create_directories(setUpLog_ + "/ID" + std::to_string(id.hi) + "-" + std::to_string(id.lo) +
                                      ".GET.APP");
  zorGetList list;
  memset(&list, 0, sizeof list);
  list.stVersion = 1;
  list.numObjId = 1;
  list.objId = &id;
  ASSERT_EQ(kvtBeginGetData(h_, bTrue, gtBackup, &list), 0);
  TEST_APIDATAFILE.on = 1;
  const int16_t rc = kvtGetObj(h_, &id, nullptr);
  const int on = TEST_APIDATAFILE.on;
  TEST_APIDATAFILE.on = 0;
  EXPECT_EQ(rc, ZOR_RC_MORE_DATA);
  EXPECT_EQ(on, 0);
  kvtEndGetData(h_);
}

}  // namespace
