// Tables of contents through the library against a fresh stand-in: a NAS image backed up
// by a server process gets the fixture's table of contents; kvtLoadToc loads it and polls
// the load, and the table-of-contents query lists its entries by the token.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "api/zorapi.h"
#include "common/ut/llist.h"
#include "tests/api/apiprog_driver.h"

namespace {

class TocLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file has to exist before the start, because its path goes into the server's options. The
    // temporary stream closes at the end of its statement, so the three entries are on disk by
    // then.
    const std::string fixture = server_.path() + "/toc.txt";
    std::ofstream(fixture) << "# type size hl ll\nd 0 /dir/ sub\nf 100 /dir/ a.txt\nf 250 /dir/ b.dat\n";
    // The extra options follow a newline, so an override returns whole lines that each end in one.
    // toc_load_polls 2 is the number of progress calls the first test expects.
    ASSERT_TRUE(server_.Start("", "remote_bytes 3000\nremote_polls 2\ntoc_load_polls 2\ntoc_fixture " + fixture + "\n" +
                                      ServerExtra()));
    const std::string d = server_.path();
    setenv("ZORI_DIR", (d + "/inst").c_str(), 1);
    setenv("ZORI_CONFIG", (d + "/inst/zor.opt").c_str(), 1);
    // The log directory lies under the server's own path, which is where Trace() later looks for
    // log/trace.txt.
    setenv("ZORI_LOG", (d + "/log").c_str(), 1);
    kvtEnvSetUp env;
    memset(&env, 0, sizeof env);
    env.stVersion = kvtEnvSetUpVersion;
    ASSERT_EQ(kvtSetUp(bTrue, &env), 0);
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
    in.applType = const_cast<char*>(ApplType());
    out.stVersion = kvtInitExOutVersion;
    ASSERT_EQ(kvtInitEx(&h_, &in, &out), 0);
    kvtRegFSData reg;
    memset(&reg, 0, sizeof reg);
    reg.stVersion = kvtRegFSDataVersion;
    reg.fsName = const_cast<char*>("/nas");
    reg.fsType = const_cast<char*>("NDMPFS");
    ASSERT_EQ(kvtRegisterFS(h_, &reg), 0);
  }
  virtual std::string ServerExtra() { return ""; }
  virtual const char* ApplType() { return "APITEST"; }
  void TearDown() override {
    // Tear-down also runs when an assertion stopped the set-up, so the handle can still be 0 here.
    if (h_) kvtTerminate(h_);
    kvtCleanUp(bTrue);
  }

  // A NAS backup of one image run to its end; the image's id.
  uint64_t BackUpImage() {
    // The checks here are EXPECT because an ASSERT cannot be used in a function that returns a
    // value; after a failure the steps therefore run on.
    kvtRemoteInitIn_t ri;
    kvtRemoteInitOut_t ro;
    memset(&ri, 0, sizeof ri);
    memset(&ro, 0, sizeof ro);
    ri.stVersion = 2;
    ri.remoteMoverType = ZOR_REMOTE_MOVER_NDMP;
    ri.operation = ZOR_REMOTE_OP_FULL;
    strcpy(ri.nodeName, "NODE1");
    strcpy(ri.fsName, "/nas");
    EXPECT_EQ(kvtRemoteInit(h_, &ri, &ro), 0);
    EXPECT_EQ(ro.resultCode, 0);
    kvtObjName name;
    memset(&name, 0, sizeof name);
    strcpy(name.fs, "/nas");
    strcpy(name.hl, "/image");
    strcpy(name.ll, "/vol");
    name.objType = ZOR_OBJ_FILE;
    EXPECT_EQ(kvtBeginTxn(h_), 0);
    kvtBindMCResult bind;
    memset(&bind, 0, sizeof bind);
    bind.stVersion = kvtBindMCResultVersion;
    EXPECT_EQ(kvtBindMC(h_, &name, stBackup, &bind), 0);
    kvtObjAttr attr;
    memset(&attr, 0, sizeof attr);
    attr.stVersion = kvtObjAttrVersion;
    // The data block is null, since the client sends no bytes for this object. kvtRemoteRef,
    // called before kvtEndSendObj, stands in the data's place and repeats the mover type and
    // operation given to kvtRemoteInit.
    EXPECT_EQ(kvtSendObj(h_, stBackup, nullptr, &name, &attr, nullptr), 0);
    kvtRemoteRefIn_t ref;
    memset(&ref, 0, sizeof ref);
    ref.stVersion = 1;
    ref.remoteMoverType = ZOR_REMOTE_MOVER_NDMP;
    ref.operation = ZOR_REMOTE_OP_FULL;
    EXPECT_EQ(kvtRemoteRef(h_, &ref, nullptr), 0);
    EXPECT_EQ(kvtEndSendObj(h_), 0);
    uint16_t reason = 0;
    EXPECT_EQ(kvtEndTxn(h_, ZOR_VOTE_COMMIT, &reason), 0);
    kvtRemoteBeginIn_t bi;
    kvtRemoteBeginOut_t bo;
    memset(&bi, 0, sizeof bi);
    memset(&bo, 0, sizeof bo);
    bi.stVersion = 1;
    strcpy(bi.nodeName, "NODE1");
    bo.stVersion = 2;
    EXPECT_EQ(kvtRemoteBegin(h_, &bi, &bo), 0);
    kvtRemoteProgressIn_t pi;
    kvtRemoteProgressOut_t po;
    memset(&pi, 0, sizeof pi);
    pi.stVersion = 1;
    // The token from kvtRemoteBegin ties the progress calls to the process just started.
    memcpy(pi.procToken, bo.procToken, sizeof pi.procToken);
    // Status 1 keeps the loop going and 2 is the expected end. The limit of ten calls stops a
    // process that never ends from hanging the test, and the check after the loop then fails.
    for (int i = 0; i < 10; ++i) {
      memset(&po, 0, sizeof po);
      po.stVersion = 1;
      EXPECT_EQ(kvtRemoteProgress(h_, &pi, &po), 0);
      if (po.status != 1) break;
    }
    EXPECT_EQ(po.status, 2);
    // The stored image.
    kvtQryBackupData q;
    memset(&q, 0, sizeof q);
    q.stVersion = 3;
    q.objName = &name;
    q.objState = ZOR_ACTIVE;
    EXPECT_EQ(kvtBeginQuery(h_, qtKvtBackup, &q), 0);
    std::vector<char> buf(sizeof(kvtQryRespBackupData));
    auto* r = reinterpret_cast<kvtQryRespBackupData*>(buf.data());
    // The caller states the record version inside the buffer before the fetch; the library does
    // not choose it.
    r->stVersion = kvtQryRespBackupDataVersion;
    DataBlk blk;
    memset(&blk, 0, sizeof blk);
    blk.stVersion = DataBlkVersion;
    blk.bufferPtr = buf.data();
    blk.bufferLen = static_cast<uint32_t>(buf.size());
    // One record is enough for the id, so the query is ended without reading on to
    // ZOR_RC_FINISHED.
    EXPECT_EQ(kvtGetNextQObj(h_, &blk), ZOR_RC_MORE_DATA);
    EXPECT_EQ(kvtEndQuery(h_), 0);
    // The cast comes before the shift so that the high half is not lost: hi 1 and lo 5 give
    // 4294967301.
    return (static_cast<uint64_t>(r->objId.hi) << 32) | r->objId.lo;
  }

  // Serves both steps of a load: the start passes the id list with token 0, a poll passes no list
  // and the token from the start. The output is cleared on each call, so a check never sees values
  // left from the call before.
  int16_t Load(uint8_t action, LinkedList_t* ids, uint32_t token, kvtLoadTocOut_t* out) {
    kvtLoadTocIn_t in;
    memset(&in, 0, sizeof in);
    memset(out, 0, sizeof *out);
    in.stVersion = kvtLoadTocInVersion;
    in.action = action;
    in.idList = ids;
    in.tocSetToken = token;
    in.mergeActive = 1;
    out->stVersion = kvtLoadTocOutVersion;
    return kvtLoadToc(h_, &in, out);
  }

  apitest::ApiStandin server_{"apitoc"};
  kvtUint32_t h_ = 0;
};

TEST_F(TocLoad, ImageTableOfContentsLoadsAndIsListedByToken) {
  uint64_t id = BackUpImage();
  ASSERT_NE(id, 0u);
  // The list is given free for its items, so an item has to come from malloc, as the id below
  // does.
  LinkedList_t* ids = new_LinkedList(free, 0);
  ASSERT_NE(ids, nullptr);
  auto* item = static_cast<uint64_t*>(malloc(sizeof(uint64_t)));
  *item = id;
  ids->llInsertAtBottom(ids, item);
  kvtLoadTocOut_t out;
  ASSERT_EQ(Load(ZOR_LOADTOC_LOAD, ids, 0, &out), 0);
  // Only the starting call takes the list; the polls go by the token alone.
  delete_LinkedList(ids);
  EXPECT_EQ(out.status, ZOR_LOADTOC_RUNNING);
  EXPECT_EQ(out.abortReasonCode, 0);
  const uint32_t token = out.tocSetToken;
  ASSERT_NE(token, 0u);
  // The status is tested before the count is raised, so only real calls are counted: running, poll
  // 1, still running, poll 2, complete, and the count stays at 2. The limit of ten keeps a load
  // that never completes from looping forever.
  int polls = 0;
  while (out.status == ZOR_LOADTOC_RUNNING && polls++ < 10) ASSERT_EQ(Load(ZOR_LOADTOC_PROGRESS, nullptr, token, &out), 0);
  EXPECT_EQ(out.status, ZOR_LOADTOC_COMPLETE);
  EXPECT_EQ(out.percentComplete, 100);
  EXPECT_EQ(polls, 2);

  // The entries under the token, in a version 7 record of 3,064 bytes.
  kvtObjName name;
  memset(&name, 0, sizeof name);
  strcpy(name.fs, "/nas");
  strcpy(name.hl, "/dir");
  strcpy(name.ll, "/*");
  name.objType = ZOR_OBJ_ANY_TYPE;
  kvtQryTocBackupData q;
  memset(&q, 0, sizeof q);
  q.stVersion = kvtQryTocBackupDataVersion;
  q.objName = &name;
  q.objState = ZOR_ANY_MATCH;
  q.tocSetToken = token;
  ASSERT_EQ(kvtBeginQuery(h_, qtTocBackup, &q), 0);
  std::vector<char> buf(4096);
  DataBlk blk;
  memset(&blk, 0, sizeof blk);
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = buf.data();
  auto* r = reinterpret_cast<kvtQryRespBackupData*>(buf.data());
  // Another version, or a short buffer, reads nothing.
  r->stVersion = 6;
  blk.bufferLen = 3064;
  EXPECT_EQ(kvtGetNextQObj(h_, &blk), ZOR_RC_NEEDS_VERSION);
  r->stVersion = 7;
  blk.bufferLen = 3063;
  EXPECT_EQ(kvtGetNextQObj(h_, &blk), 2210);
  // Neither refusal above used up an entry: the loop still gets all three, the first included.
  blk.bufferLen = 3064;
  std::vector<std::string> got;
  for (;;) {
    // Clearing the buffer also wipes the version, which is why it is set again before each fetch.
    memset(buf.data(), 0, buf.size());
    r->stVersion = 7;
    const int16_t rc = kvtGetNextQObj(h_, &blk);
    if (rc != ZOR_RC_MORE_DATA) {
      EXPECT_EQ(rc, ZOR_RC_FINISHED);
      break;
    }
    EXPECT_EQ(blk.numBytes, 3064u);
    // The fixture's "/dir/" and "sub" come back as "/dir" and "/sub": the separator moves to the
    // front of the last part. The file space is the one the image was stored under.
    got.push_back(std::string(r->objName.fs) + "|" + r->objName.hl + "|" + r->objName.ll);
    EXPECT_EQ(r->encryptionType, 0);
    EXPECT_EQ(r->groupMembers, nullptr);
  }
  EXPECT_EQ(kvtEndQuery(h_), 0);
  EXPECT_EQ(got, (std::vector<std::string>{"/nas|/dir|/sub", "/nas|/dir|/a.txt", "/nas|/dir|/b.dat"}));

  // The record's refusals.
  q.objState = 3;
  EXPECT_EQ(kvtBeginQuery(h_, qtTocBackup, &q), 2024);
  // The state is put back before the version is changed, so each refusal comes from one wrong
  // field only.
  q.objState = ZOR_ANY_MATCH;
  q.stVersion = 2;
  EXPECT_EQ(kvtBeginQuery(h_, qtTocBackup, &q), ZOR_RC_NEEDS_VERSION);
}

TEST_F(TocLoad, LoadOfAnUnknownTokenOrAnImageWithoutTocAnswersTheServersReason) {
  kvtLoadTocOut_t out;
  // The call itself succeeds; the refusal shows only in the output record, as a status that is
  // neither running nor complete and a reason code.
  ASSERT_EQ(Load(ZOR_LOADTOC_PROGRESS, nullptr, 12345, &out), 0);
  EXPECT_NE(out.status, ZOR_LOADTOC_RUNNING);
  EXPECT_NE(out.status, ZOR_LOADTOC_COMPLETE);
  EXPECT_EQ(out.abortReasonCode, 2);
  // An empty list names nothing to load.
  ASSERT_EQ(Load(ZOR_LOADTOC_LOAD, nullptr, 0, &out), 0);
  EXPECT_EQ(out.abortReasonCode, 2);
}

// An application whose backup queries first load every backup set's table of contents,
// on a server that offers them (bits 36 and 37).
class TocApplication : public TocLoad {
 protected:
  std::string ServerExtra() override { return "add_funcbits 36 37\n"; }
  const char* ApplType() override { return "VWQ TEST"; }
  // Only begins and ends a query for objects in any state, without fetching one. The result is
  // that of kvtBeginQuery, which also carries a failed load of the tables of contents; a query
  // that did not begin is not ended.
  int16_t QueryInactive() {
    kvtObjName name;
    memset(&name, 0, sizeof name);
    strcpy(name.fs, "/nas");
    strcpy(name.hl, "/*");
    strcpy(name.ll, "/*");
    name.objType = ZOR_OBJ_ANY_TYPE;
    kvtQryBackupData q;
    memset(&q, 0, sizeof q);
    q.stVersion = 3;
    q.objName = &name;
    q.objState = ZOR_ANY_MATCH;
    int16_t rc = kvtBeginQuery(h_, qtKvtBackup, &q);
    if (rc == 0) kvtEndQuery(h_);
    return rc;
  }
  // Reads the file anew on each call, so a check sees what was written up to that moment.
  std::string Trace() { return testReadFile(server_.path() + "/log/trace.txt"); }
};

TEST_F(TocApplication, NodeWithoutBackupSetsQueriesWithoutAToken) {
  EXPECT_EQ(QueryInactive(), 0);
  const std::string t = Trace();
  EXPECT_NE(t.find("LoadAllBackupSetTocs(): ENTER"), std::string::npos) << t;
  EXPECT_NE(t.find("LoadAllBackupSetTocs(): Exit rc is >0< tocSetToken is >0<"), std::string::npos) << t;
  EXPECT_EQ(t.find("kvtLoadToc ENTRY"), std::string::npos) << "no load without a set";
}

TEST_F(TocApplication, LoadOfTheBackupSetsGivesTheServersReasonOrItsToken) {
  // The set's id names no table of contents on this server: its reason, 2.  Then (the
  // stand-in's set and image ids coincide) one that does: the query goes on with the token.
  for (const bool image : {false, true}) {
    // The backup needs the signed-on handle, so it comes before the terminate. In the first round
    // no image is stored and the query ends with 2; in the second it returns 0 and the trace shows
    // token 1.
    if (image) BackUpImage();
    ASSERT_EQ(kvtTerminate(h_), 0);
    // Should the restart or the new sign-on fail, tear-down finds 0 and does not terminate the old
    // handle a second time.
    h_ = 0;
    server_.Stop();
    ASSERT_TRUE(server_.Restart("backupset NODE1 WEEKLY /nas\n"));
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
    in.applType = const_cast<char*>(ApplType());
    out.stVersion = kvtInitExOutVersion;
    // Only the session is new; the library set-up made at the start of the test stays in force.
    ASSERT_EQ(kvtInitEx(&h_, &in, &out), 0);
    EXPECT_EQ(QueryInactive(), image ? 0 : 2) << image;
    const std::string t = Trace();
    EXPECT_NE(t.find("kvtLoadToc ENTRY"), std::string::npos) << t;
    EXPECT_NE(t.find(image ? "LoadAllBackupSetTocs(): Exit rc is >0< tocSetToken is >1<"
                           : "LoadAllBackupSetTocs(): Exit rc is >2< tocSetToken is >0<"),
              std::string::npos)
        << t;
    // The handle is idle again; a transaction unloads the tables of contents.
    EXPECT_EQ(kvtBeginTxn(h_), 0);
    uint16_t reason = 0;
    EXPECT_EQ(kvtEndTxn(h_, ZOR_VOTE_COMMIT, &reason), 0);
    // The trace is read again because the copy in t was taken before the transaction.
    EXPECT_NE(Trace().find("issue unload of tocs"), std::string::npos);
  }
}

// A database application's registration on a server serving transparent object sets:
// its backup queries load no tables of contents until its first object has been sent.
class TocDatabaseApplication : public TocApplication {
 protected:
  const char* ApplType() override { return "XOQ MSSQL TEST"; }
  // Sends one object of 100 bytes in a single block and commits it. A failed ASSERT leaves only
  // this function, and the calling test goes on.
  void SendOne() {
    kvtObjName name;
    memset(&name, 0, sizeof name);
    strcpy(name.fs, "/nas");
    strcpy(name.hl, "/db");
    strcpy(name.ll, "/data");
    name.objType = ZOR_OBJ_FILE;
    ASSERT_EQ(kvtBeginTxn(h_), 0);
    kvtBindMCResult bind;
    memset(&bind, 0, sizeof bind);
    bind.stVersion = kvtBindMCResultVersion;
    ASSERT_EQ(kvtBindMC(h_, &name, stBackup, &bind), 0);
    std::string data(100, 'q');
    kvtObjAttr attr;
    memset(&attr, 0, sizeof attr);
    attr.stVersion = kvtObjAttrVersion;
    attr.sizeEst.lo = static_cast<uint32_t>(data.size());
    DataBlk blk;
    memset(&blk, 0, sizeof blk);
    blk.stVersion = DataBlkVersion;
    blk.bufferPtr = data.data();
    blk.bufferLen = static_cast<uint32_t>(data.size());
    ASSERT_EQ(kvtSendObj(h_, stBackup, nullptr, &name, &attr, &blk), 0);
    ASSERT_EQ(kvtEndSendObj(h_), 0);
    uint16_t reason = 0;
    ASSERT_EQ(kvtEndTxn(h_, ZOR_VOTE_COMMIT, &reason), 0);
  }
};

TEST_F(TocDatabaseApplication, RegistrationSkipsTheLoadUntilTheFirstObjectEnds) {
  EXPECT_EQ(QueryInactive(), 0);
  EXPECT_EQ(Trace().find("LoadAllBackupSetTocs(): ENTER"), std::string::npos);
  // Registering again (2062) keeps the skip.
  kvtRegFSData reg;
  memset(&reg, 0, sizeof reg);
  reg.stVersion = kvtRegFSDataVersion;
  reg.fsName = const_cast<char*>("/nas");
  reg.fsType = const_cast<char*>("NDMPFS");
  EXPECT_EQ(kvtRegisterFS(h_, &reg), ZOR_RC_FS_ALREADY_REGED);
  EXPECT_EQ(QueryInactive(), 0);
  EXPECT_EQ(Trace().find("LoadAllBackupSetTocs(): ENTER"), std::string::npos);
  // The checks that no load ran have to come before this point, since the next query writes the
  // ENTER line they look for. The handle stays the same, so the change comes from the object sent
  // and not from a new sign-on.
  SendOne();
  EXPECT_EQ(QueryInactive(), 0);
  EXPECT_NE(Trace().find("LoadAllBackupSetTocs(): ENTER"), std::string::npos);
}

}  // namespace
