// The local catalog personality as the client's session layer meets it: a session of a
// program whose server is the local catalog opens the catalog listen name, signs on with
// the catalog password's exchange, and adds and queries file spaces; the owner of the
// databases lives in the anchor.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/com/comm.h"
#include "common/com/commglobal.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessattr.h"
#include "common/com/sessfuncs.h"
#include "common/cu/cucommon.h"
#include "common/cu/cubackins.h"
#include "common/cu/cufs.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/filem/fmname.h"
#include "common/opt/optstore.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/vs/fmdb/fmdbnp.h"
#include "common/vs/fmdb/fmdbobj.h"
#include "common/vs/fmdb/fmdbsetting.h"
#include "common/vs/server/vsfm.h"
#include "common/vs/server/vsfmmgr.h"
#include "common/vs/server/vsserver.h"
#include "tests/common/test_files.h"
#include "tests/common/test_trace_file.h"
#include "tests/common/test_wait.h"
#include "vscatalog_fixture.h"

namespace {

class VsCatalog : public vstest::CatalogTest {
 protected:
  VsCatalog() : CatalogTest("zorvsfm_test") {}
};

TEST_F(VsCatalog, AProgramOfTheLocalCatalogSignsOnAndKeepsItsFileSpaces) {
  Sess_o* s = signOn();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->sessGetUint16(SESS_ATTR_COMM_METHOD), COMM_KVTMEM);
  EXPECT_EQ(cuPingServer(s), 0);
  char fs1[] = "/home", fs2[] = "/data", type[] = "EXT4";
  EXPECT_EQ(cuFSAdd(s, fs1, type, nullptr, 0, '/', 0, 100, 10), 0);
  EXPECT_EQ(cuFSAdd(s, fs2, type, nullptr, 0, '/', 0, 100, 10), 0);
  char node[] = "NODE1", all[] = "*";
  ASSERT_EQ(cuFSQry(s, node, all, 0), 0);
  std::string got;
  fileSpaceInfo_t info{};
  int rc;
  while ((rc = cuGetFSQryResp(s, &info, sizeof info.fsName, sizeof info.fsType)) == 0) {
    got += std::string(info.fsName) + ":" + std::to_string(info.fsID) + ":" + info.fsType + " ";
    std::memset(&info, 0, sizeof info);
  }
  EXPECT_EQ(rc, RC_NO_MORE);
  EXPECT_EQ(got, "/data:2:EXT4 /home:1:EXT4 ");
  // Another node's file spaces are not the session's to read.
  char other[] = "NODE2";
  ASSERT_EQ(cuFSQry(s, other, all, 0), 0);
  EXPECT_EQ(cuGetFSQryResp(s, &info, sizeof info.fsName, sizeof info.fsType), RC_NOT_AUTHORIZED);
  delete_SessionObject(s);
  VSFM* v = static_cast<VSFM*>(GvsAnchorP->get(VS_ANCHOR_CATALOG));
  ASSERT_NE(v, nullptr) << "the owner of the catalog is in anchor slot 1";
  EXPECT_EQ(v->getInitResult(), 0);
  EXPECT_EQ(std::string(v->stagingDir()), dir_.path() + "/vss_staging");
}

// The object database's bracket traces its entry and its exit with the result, also when
// it refuses a call.
TEST_F(VsCatalog, TheObjectDatabaseBracketTracesItsEntryAndExit) {
  Sess_o* s = signOn();
  ASSERT_NE(s, nullptr);
  delete_SessionObject(s);
  ASSERT_TRUE(testWaitFor([] { return vsRunningSessionThreads() == 0; }));
  VSFM* v = static_cast<VSFM*>(GvsAnchorP->get(VS_ANCHOR_CATALOG));
  ASSERT_NE(v, nullptr);
  TestTraceFile trace("ENTER EXIT");
  ASSERT_TRUE(trace.ok());
  EXPECT_EQ(v->ObjDbLockAndOpen(""), RC_INVALID_PARM);
  ASSERT_EQ(v->ObjDbLockAndOpen("NODE1"), 0);
  EXPECT_EQ(v->ObjDbUnlock(), 0);
  EXPECT_EQ(v->ObjDbClose(), 0);
  const std::string t = trace.text();
  EXPECT_EQ(testInOrder(t, {"VSFM::ObjDbLockAndOpen(): Enter.\n", "VSFM::ObjDbLockAndOpen(): Exit, rc=109.\n",
                            "VSFM::ObjDbLockAndOpen(): Enter.\n", "VSFM::ObjDbLockAndOpen(): Exit, rc=0.\n",
                            "VSFM::ObjDbUnlock(): Enter.\n", "VSFM::ObjDbUnlock(): Exit, rc=0.\n",
                            "VSFM::ObjDbClose(): Enter.\n", "VSFM::ObjDbClose(): Exit, rc=0.\n"}),
            "")
      << t;
}

TEST_F(VsCatalog, TheCatalogPasswordIsMadeOnceIntoAPrivateFile) {
  char staging[1024], a[80], b[80];
  ASSERT_EQ(fmDbStagingDir(dir_.path().c_str(), nullptr, staging, sizeof staging), 0);
  ASSERT_EQ(fmDbCatalogPassword(staging, a, sizeof a), 0);
  ASSERT_EQ(fmDbCatalogPassword(staging, b, sizeof b), 0);
  EXPECT_STREQ(a, b);
  EXPECT_EQ(std::strlen(a), 9u);
  struct stat st;
  ASSERT_EQ(stat((std::string(staging) + "/.KvtFmDatabases/catalog.pswd").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(staging, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// An alternate staging folder that cannot be made gives way to the default one.
TEST(VsCatalogCodes, AnAlternateStagingFolderThatCannotBeMadeGivesWayToTheDefault) {
  TestTempDir d("zorvsstaging");
  ASSERT_FALSE(d.path().empty());
  const std::string plain = d.path() + "/plain";
  FILE* f = std::fopen(plain.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  const std::string client = d.path() + "/client";
  ASSERT_EQ(mkdir(client.c_str(), 0700), 0);
  char out[1024];
  ASSERT_EQ(fmDbStagingDir((plain + "/below").c_str(), client.c_str(), out, sizeof out), 0);
  EXPECT_EQ(std::string(out), client + "/vss_staging");
  ASSERT_EQ(fmDbStagingDir(d.path().c_str(), client.c_str(), out, sizeof out), 0);
  EXPECT_EQ(std::string(out), d.path() + "/vss_staging") << "an alternate folder that can be made is taken";
}

TEST(VsCatalogCodes, SendEndTxnSendsCodesAbove502AsOne) {
  EXPECT_EQ(ZccFMVirtualServerSessionManager::endTxnReason(0), 0);
  EXPECT_EQ(ZccFMVirtualServerSessionManager::endTxnReason(300), 300) << "EndTxn carries its low byte, 44";
  EXPECT_EQ(ZccFMVirtualServerSessionManager::endTxnReason(502), 502);
  EXPECT_EQ(ZccFMVirtualServerSessionManager::endTxnReason(503), 1);
  EXPECT_EQ(ZccFMVirtualServerSessionManager::endTxnReason(600), 1);
}

TEST(VsCatalogCodes, TheLockWaitSettingTakesOnlyAPlainNumberOfSeconds) {
  struct Row {
    const char* value;  // null: unset
    uint16_t wait;
  } rows[] = {{nullptr, 60}, {"", 60}, {"2", 2}, {"0", 0}, {"3600", 3600}, {"3601", 60},
              {"-1", 60},    {"5s", 60}, {"x", 60}};
  for (const Row& r : rows) {
    if (r.value) setenv("ZOR_CATALOG_LOCK_WAIT", r.value, 1);
    else unsetenv("ZOR_CATALOG_LOCK_WAIT");
    EXPECT_EQ(fmDbLockWait(60), r.wait) << (r.value ? r.value : "(unset)");
  }
  unsetenv("ZOR_CATALOG_LOCK_WAIT");
}

}  // namespace

namespace {

// A raw verb of code on the session's connection; then the connection's next receive.
int sendRaw(Sess_o* s, unsigned code, unsigned len) {
  Comm_p* c = s->sessGetCommObj();
  unsigned char* b = c->commGetBuff(c);
  if (!b) return -1;
  std::memset(b, 0, len);
  SetVerbHdr(b, code, len);
  int rc = c->commWrite(c, b, len);
  if (rc != 0) return rc;
  unsigned char* got = nullptr;
  rc = c->commRecvBuff(c, &got);
  if (rc == 0 && got) c->commRetBuff(c, got);
  return rc;
}

// A failed delete leaves the transaction (the next delete is refused as outside of one)
// but keeps its result: the next transaction's end aborts with it.
TEST_F(VsCatalog, AFailedDeleteLeavesTheTransactionAndTheNextEndAbortsWithTheReason) {
  TestTraceFile trace("VERBINFO");
  ASSERT_TRUE(trace.ok());
  TEST_ENABLEVS.on = 1;
  Sess_o* s = signOn();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(cuBeginTxn(s), 0);
  ASSERT_EQ(cuObjectDel(s, 1, 999), 0);  // no such version: 104
  ASSERT_EQ(cuObjectDel(s, 1, 998), 0);  // outside a transaction: 113
  char fs[] = "/home", type[] = "EXT4";
  ASSERT_EQ(cuBeginTxn(s), 0);
  uint8_t vote = 0;
  uint16_t reason = 0;
  ASSERT_EQ(cuEndTxn(s, &vote, &reason), 0);
  EXPECT_EQ(vote, 2);
  EXPECT_EQ(reason, RC_NOT_FOUND);
  // A transaction of its own commits again.
  EXPECT_EQ(cuFSAdd(s, fs, type, nullptr, 0, '/', 0, 0, 0), 0);
  delete_SessionObject(s);
  ASSERT_TRUE(testWaitFor([] { return vsRunningSessionThreads() == 0; }));
  const std::string t = trace.text();
  EXPECT_NE(t.find("returned error 104\n"), std::string::npos) << t;
  EXPECT_NE(t.find("returned error 113\n"), std::string::npos) << t;
}

TEST_F(VsCatalog, AnOptQryOutsideATransactionIsTracedAsRefused) {
  TestTraceFile trace("VERBINFO");
  ASSERT_TRUE(trace.ok());
  TEST_ENABLEVS.on = 1;
  Sess_o* s = signOn();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(sendRaw(s, VB_OptQry, 16), RC_SESSION_GONE);
  delete_SessionObject(s);
  ASSERT_TRUE(testWaitFor([] { return vsRunningSessionThreads() == 0; }));
  const std::string t = trace.text();
  EXPECT_NE(t.find("Verb a2 "), std::string::npos) << t;
  EXPECT_NE(t.find("returned error 113\n"), std::string::npos) << t;
}

TEST_F(VsCatalog, AVerbTheLoopDoesNotTakeEndsTheSession) {
  struct Row {
    const char* name;
    unsigned code;
    unsigned len;
  } rows[] = {{"SignOnEnhanced2 on its own", VB_SignOnEnhanced2, 4}, {"OptQry outside a transaction", VB_OptQry, 16}};
  for (const Row& r : rows) {
    Sess_o* s = signOn();
    ASSERT_NE(s, nullptr) << r.name;
    EXPECT_EQ(sendRaw(s, r.code, r.len), RC_SESSION_GONE) << r.name;
    delete_SessionObject(s);
  }
}

// Data the client sends outside an object is passed over and the session goes on; the
// trace names each verb with its header's kind and size.
TEST_F(VsCatalog, StrayDataVerbsArePassedOverAndTraced) {
  // The trace object starts with every test flag off; the catalog needs its flag again.
  TestTraceFile trace("VERBINFO");
  ASSERT_TRUE(trace.ok());
  TEST_ENABLEVS.on = 1;
  Sess_o* s = signOn();
  ASSERT_NE(s, nullptr);
  Comm_p* c = s->sessGetCommObj();
  unsigned char* b = c->commGetBuff(c);
  ASSERT_NE(b, nullptr);
  std::memset(b, 0, 20);
  SetVerbHdrExt(b, VB_ExtData, 20);
  ASSERT_EQ(c->commWrite(c, b, 20), 0);
  b = c->commGetBuff(c);
  ASSERT_NE(b, nullptr);
  std::memset(b, 0, 8);
  SetVerbHdr(b, VB_Data, 8);
  ASSERT_EQ(c->commWrite(c, b, 8), 0);
  EXPECT_EQ(cuPingServer(s), 0) << "the loop went on";
  delete_SessionObject(s);
  // The session's thread traces until it ends, and the trace object outlives it.
  ASSERT_TRUE(testWaitFor([] { return vsRunningSessionThreads() == 0; }));
  const std::string t = trace.text();
  EXPECT_NE(t.find("received extended data verb\n"), std::string::npos);
  EXPECT_NE(t.find("received data verb\n"), std::string::npos);
  EXPECT_NE(t.find(", verbLen = 20, verbIsExt = TRUE, verbSize= 12\n"), std::string::npos);
  EXPECT_NE(t.find(", verbLen = 8, verbIsExt = FALSE, verbSize= 4\n"), std::string::npos);
}

// Deleting and rebinding what the catalog does not hold: each failure is traced with
// the database call that gave it.
TEST_F(VsCatalog, FailedDeletesAndRebindsNameTheirDatabaseCall) {
  // The trace object starts with every test flag off; the catalog needs its flag again.
  TestTraceFile trace("VERBINFO");
  ASSERT_TRUE(trace.ok());
  TEST_ENABLEVS.on = 1;
  Sess_o* s = signOn();
  ASSERT_NE(s, nullptr);
  char fsName[] = "/home", type[] = "EXT4";
  ASSERT_EQ(cuFSAdd(s, fsName, type, nullptr, 0, '/', 0, 0, 0), 0);
  ASSERT_EQ(cuBeginTxn(s), 0);
  ASSERT_EQ(cuObjectDel(s, 1, 999), 0);
  fileSpec_t* f = fmNewFileSpec("/home", "/dir", "/none");
  ASSERT_NE(f, nullptr);
  fmSetfsID(f, 1);
  fmSetDirDelimiter(f, '/');
  ASSERT_EQ(cuBeginTxn(s), 0) << "the failed delete left its transaction";
  EXPECT_EQ(cuBackRebind(s, f, 1, 1, 2), 0);
  fmDeleteFileSpec(f);
  uint8_t vote = 0;
  uint16_t reason = 0;
  ASSERT_EQ(cuEndTxn(s, &vote, &reason), 0);
  delete_SessionObject(s);
  // The session's thread traces until it ends, and the trace object outlives it.
  ASSERT_TRUE(testWaitFor([] { return vsRunningSessionThreads() == 0; }));
  const std::string t = trace.text();
  EXPECT_NE(t.find("DoObjectDel fmDbObjDbDeleteObjectVersion failed t, rc=104\n"), std::string::npos) << t;
  EXPECT_NE(t.find("DoBackRebind failure returned from fmDbObjDbRebind rc=104 hl[/dir/] ll[none] objType:1 "
                   "copyGroup:1 newMgmtClass:2\n"),
            std::string::npos)
      << t;
}

}  // namespace

namespace {

TEST_F(VsCatalog, TheHandlersRefuseMissingArgumentsAndAnEndOutsideATransaction) {
  Sess_o* s = signOn();  // the process's catalog databases exist from here on
  ASSERT_NE(s, nullptr);
  ZccFMVirtualServerSessionManager m;
  EXPECT_EQ(m.DoGroupActionAssignTo(nullptr, 1, 7, 1, nullptr), RC_INVALID_PARM);
  struct Row {
    const char* name;
    const char* fsName;
    uint32_t fsId;
    const char* hl;
    const char* ll;
  } rows[] = {{"no file space", "", 0, "/a", "/b"},
              {"null file space and id 0", nullptr, 0, "/a", "/b"},
              {"no high-level name", "/home", 0, nullptr, "/b"},
              {"no low-level name", nullptr, 3, "/a", nullptr}};
  for (const Row& r : rows) EXPECT_EQ(m.DoAddObjIdToPolListAfterRename(r.fsName, r.fsId, r.hl, r.ll), 0) << r.name;
  EXPECT_EQ(m.SendEndTxnEnhanced(nullptr, 0, 0, 0), RC_BAD_VERB) << "not signed on, not in a transaction";
  m.signedOn = 1;
  EXPECT_EQ(m.SendEndTxnEnhanced(nullptr, 0, 1, 42), RC_BAD_VERB) << "not in a transaction";
  delete_SessionObject(s);
}

}  // namespace

namespace {

TEST(VsCatalogPolicy, ACopyGroupItemsContentsAreByteExact) {
  char name[] = "STANDARD";
  fmDbPolicyQueryResults r{};
  r.copyGroup = name;
  r.info.cgNumber = 0x01020304;
  r.info.verDataExists = 2;
  r.info.verDataDeleted = 1;
  r.info.verRetainExtra = 30;
  r.info.verRetainOnly = 60;
  std::string out = "x";  // appended after what is there
  const unsigned n = ZccFMVirtualServerSessionManager::FormatBackupCopyGroup(out, &r);
  const unsigned char want[] = {
      0x00, 0x0C, 0x0F, 0xAA, 'S', 'T', 'A', 'N', 'D', 'A', 'R', 'D',  // 4010 name
      0x00, 0x08, 0x0F, 0xB4, 0x01, 0x02, 0x03, 0x04,                  // 4020 number
      0x00, 0x06, 0x0F, 0xBE, 0x00, 0x00,                              // 4030
      0x00, 0x06, 0x0F, 0xC8, 0x00, 0x02,                              // 4040 versions while it exists
      0x00, 0x06, 0x0F, 0xD2, 0x00, 0x01,                              // 4050 versions once deleted
      0x00, 0x06, 0x0F, 0xDC, 0x00, 0x1E,                              // 4060 retain extra
      0x00, 0x06, 0x0F, 0xE6, 0x00, 0x3C,                              // 4070 retain only
      0x00, 0x05, 0x0F, 0xFA, 0x01,                                    // 4090
      0x00, 0x05, 0x10, 0x04, 0x01,                                    // 4100
      0x00, 0x0E, 0x10, 0x0E, 'B', 'A', 'C', 'K', 'U', 'P', 'P', 'O', 'O', 'L',  // 4110 pool
      0x00, 0x04, 0x10, 0x1E,                                          // 4126 empty
      0x00, 0x05, 0x10, 0x18, 0x00,                                    // 4120
      0x00, 0x05, 0x10, 0x1D, 0x00,                                    // 4125
      0x00, 0x05, 0x10, 0x22, 0x00};                                   // 4130
  EXPECT_EQ(n, sizeof want);
  EXPECT_EQ(out, "x" + std::string(reinterpret_cast<const char*>(want), sizeof want));
}

// A rename's versions that cannot be queried are named in the trace with the object
// database's code.
TEST_F(VsCatalog, ARenameWhoseVersionsCannotBeQueriedTracesTheCode) {
  // The trace first: making it clears the test flags the server's session threads read;
  // the catalog needs its flag again.
  TestTraceFile trace("VERBINFO");
  ASSERT_TRUE(trace.ok());
  TEST_ENABLEVS.on = 1;
  Sess_o* s = signOn();
  ASSERT_NE(s, nullptr);
  ZccFMVirtualServerSessionManager m;
  VSFM* owner = VSFM::vsfmForProcess();  // the manager's owner
  ASSERT_NE(owner, nullptr);
  ASSERT_EQ(owner->ObjDbLockAndOpen("NODE1"), 0);
  EXPECT_EQ(m.DoAddObjIdToPolListAfterRename("", 99, "/a", "/b"), 0) << "no file space has id 99";
  owner->ObjDbUnlock();
  const std::string t = trace.text();
  EXPECT_NE(t.find("DoAddObjIdToPolListAfterRename(): fmDbObjDbQueryBegin failed with rc = <-1>."), std::string::npos) << t;
  delete_SessionObject(s);
}

}  // namespace
