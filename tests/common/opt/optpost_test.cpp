// The rules applied after every source was read.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "common/nls/nlcat.h"
#include "common/opt/ie/inclexcl.h"
#include "common/opt/optstore.h"

namespace {

// Pairs an option store with the error record that post-processing fills, and releases the record
// when the test leaves its scope. The client type is a parameter because several rules differ
// between backup, API, admin and space-management clients.
struct Store {
  explicit Store(cliType_t type = ctCLBackup) : o(type) {
    o.validMode = VM_ANY;
    e = new_optError();
  }
  ~Store() { delete_optError(e); }
  // optValidateOption takes the value before the keyword; this helper turns the order round and
  // stores the option as if it came from an options file.
  int set(const char* kw, const char* v) { return o.optValidateOption(v, kw, 0, 1, SRC_FILE); }
  clientOptions o;
  optError* e;
};

TEST(OptPostProcess, LogLimitsAgainstRetention) {
  struct Row {
    const char* name;
    const char* maxKw;
    const char* retKw;
    const char* ret;
    int rc;
  };
  // A size limit and a retention time for the same log exclude each other, and each of the three
  // logs has its own code: 424, 425 and 441. Either one alone is fine, and so is a retention that
  // never prunes.
  const Row rows[] = {
      {"error log size and retention", "ERRORLOGMAX", "ERRORLOGRETENTION", "7", 424},
      {"error log size without retention", "ERRORLOGMAX", nullptr, nullptr, 0},
      {"schedule log", "SCHEDLOGMAX", "SCHEDLOGRETENTION", "7 S", 425},
      {"space-management log", "HSMLOGMAX", "HSMLOGRETENTION", "3", 441},
      {"retention N prunes nothing", "ERRORLOGMAX", "ERRORLOGRETENTION", "N", 0},
  };
  for (const Row& r : rows) {
    Store s;
    ASSERT_EQ(s.set(r.maxKw, "10"), 0) << r.name;
    if (r.retKw) {
      ASSERT_EQ(s.set(r.retKw, r.ret), 0) << r.name;
    }
    EXPECT_EQ(s.o.optPostProcessOptions(s.e), r.rc) << r.name;
    // The code is returned and also left in the error record, and the two must agree, on success
    // too.
    EXPECT_EQ(s.e->rc, r.rc) << r.name;
  }
}

TEST(OptPostProcess, LogNamesBesideTheErrorLog) {
  Store s;
  ASSERT_EQ(s.set("ERRORLOGNAME", "/var/zlog/err.log"), 0);
  ASSERT_EQ(s.o.optPostProcessOptions(s.e), 0);
  // The names that were not given are built from the directory of the error log: /var/zlog/err.log
  // leads to /var/zlog/ plus the standard file name.
  EXPECT_STREQ(s.o.schedLogName, "/var/zlog/zorsched.log");
  EXPECT_STREQ(s.o.auditLogName, "/var/zlog/zoraudit.log");
  Store bare;
  ASSERT_EQ(bare.set("ERRORLOGNAME", "err.log"), 0);
  ASSERT_EQ(bare.set("SCHEDLOGNAME", "/given/s.log"), 0);
  ASSERT_EQ(bare.o.optPostProcessOptions(bare.e), 0);
  EXPECT_STREQ(bare.o.auditLogName, "zoraudit.log") << "no directory in the error log's name";
  EXPECT_STREQ(bare.o.schedLogName, "/given/s.log") << "a given name stays";
}

TEST(OptPostProcess, DeduplicationConflictsAndBuffers) {
  Store s;
  ASSERT_EQ(s.set("DEDUPLICATION", "yes"), 0);
  ASSERT_EQ(s.set("SUBFILEBACKUP", "yes"), 0);
  ASSERT_EQ(s.set("RESOURCEUTILIZATION", "1"), 0);
  ASSERT_EQ(s.o.optPostProcessOptions(s.e), 0) << "a conflict is no failure";
  EXPECT_EQ(s.o.deduplication, 0);
  // The given value of 1 is accepted by the parser and raised to 2 here, so the stored value
  // differs from the one in the options file.
  EXPECT_EQ(s.o.resourceUtilization, 2);
  EXPECT_EQ(s.o.diskBuffSize, 32u);
  EXPECT_EQ(s.o.largeCommBuffers, 0);
  // The pair lies on either side of the threshold: large communication buffers are switched on
  // above 32, so 32 leaves them off and 33 turns them on.
  Store d32, d33;
  ASSERT_EQ(d32.set("DISKBUFFSIZE", "32"), 0);
  ASSERT_EQ(d33.set("DISKBUFFSIZE", "33"), 0);
  d32.o.optPostProcessOptions(d32.e);
  d33.o.optPostProcessOptions(d33.e);
  EXPECT_EQ(d32.o.largeCommBuffers, 0);
  EXPECT_EQ(d33.o.largeCommBuffers, 1);
  Store api(ctCLAPI);
  ASSERT_EQ(api.o.optPostProcessOptions(api.e), 0);
  // Without a given size the API client gets 1023 where the backup client above gets 32. Being
  // above 32, it also turns the large buffers on.
  EXPECT_EQ(api.o.diskBuffSize, 1023u);
  EXPECT_EQ(api.o.largeCommBuffers, 1);
}

// Both conflicts are judged on the value deduplication had on entry: each is reported.
TEST(OptPostProcess, DeduplicationReportsEveryConflict) {
  Store s;
  ASSERT_EQ(s.set("DEDUPLICATION", "yes"), 0);
  ASSERT_EQ(s.set("SUBFILEBACKUP", "yes"), 0);
  // The field is set directly, so the store has two conflicts with deduplication at once, LAN-free
  // and subfile backup.
  s.o.enableLanFree = 1;
  // The conflict texts come from the message catalogue, which must be loaded before they can be
  // searched for. The global object is created just when no earlier test has left one.
  if (!getNlsGlobalObjectHandle()) newDefaultNlsGlobalObject();
  ASSERT_EQ(0, nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, nullptr, "zorclientV3.cat"));
  // Capturing starts after the catalogue is loaded, so the text checked below comes from
  // post-processing alone.
  testing::internal::CaptureStdout();
  EXPECT_EQ(s.o.optPostProcessOptions(s.e), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(s.o.deduplication, 0);
  EXPECT_NE(out.find("LANFREE"), std::string::npos) << out;
  EXPECT_NE(out.find("SUBFILE"), std::string::npos) << out;
}

TEST(OptPostProcess, GeneratedExcludes) {
  Store s;
  strcpy(s.o.traceFile, "/tmp/my trace.out");
  ASSERT_EQ(s.o.optPostProcessOptions(s.e), 0);
  const mxInclExcl* list = s.o.includeExclude->fileInExList;
  EXPECT_EQ(checkIncludeExclude(list, "/tmp/my trace.out", IE_FN_ALL, 1, 0), IE_MODE_EXCLUDE)
      << "the trace file, blank and all";
  EXPECT_EQ(checkIncludeExclude(list, "/tmp/my trace.out", IE_FN_ARCHIVE, 1, 0), IE_MODE_EXCLUDE);
  // If the blank had split the generated rule, its first half would exclude /tmp/my. No match here
  // proves that the name was kept in one piece.
  EXPECT_EQ(checkIncludeExclude(list, "/tmp/my", IE_FN_ALL, 1, 0), 0);
  uint32_t src = 99;
  EXPECT_EQ(CheckDirExclude(s.o.includeExclude, "/home/u/.KvtCacheDir", 1, &src), IE_EXCLUDED);
  // The rule covers the name with the leading dot; a directory of the same name without it is
  // still backed up.
  EXPECT_EQ(CheckDirExclude(s.o.includeExclude, "/home/u/KvtCacheDir", 1, &src), IE_NOT_EXCLUDED);
  Store api(ctCLAPI);
  strcpy(api.o.traceFile, "/tmp/t.out");
  ASSERT_EQ(api.o.optPostProcessOptions(api.e), 0);
  EXPECT_EQ(api.o.includeExclude->fileInExList, nullptr) << "the API client adds none";
}

TEST(OptPostProcess, FailOverMode) {
  Store s;
  // Each REPLSERVERNAME opens a new entry, and the address and GUID lines after it fill that
  // entry. So r1 is complete and r2 has just a name.
  ASSERT_EQ(s.set("REPLSERVERNAME", "r1"), 0);
  ASSERT_EQ(s.set("REPLTCPSERVERADDRESS", "h"), 0);
  ASSERT_EQ(s.set("REPLSERVERGUID", "g"), 0);
  ASSERT_EQ(s.set("REPLSERVERNAME", "r2"), 0);
  ASSERT_EQ(s.o.optPostProcessOptions(s.e), 0);
  EXPECT_EQ(s.o.failOverMode, 0) << "no MYREPLICATIONSERVER";
  ASSERT_EQ(s.set("MYREPLICATIONSERVER", "r1"), 0);
  ASSERT_EQ(s.o.optPostProcessOptions(s.e), 0);
  EXPECT_EQ(s.o.failOverMode, 1);
  // The entry named by MYREPLICATIONSERVER is marked as used; r2, which is not named there, stays
  // unmarked.
  EXPECT_EQ(s.o.replServerList->used, 1);
  EXPECT_EQ(s.o.replServerList->next->used, 0);
  // The data is as complete as that of r1 above, so the client type alone accounts for the
  // different result.
  Store hsm(ctCLSpaceMGT);
  ASSERT_EQ(hsm.set("REPLSERVERNAME", "r1"), 0);
  ASSERT_EQ(hsm.set("REPLTCPSERVERADDRESS", "h"), 0);
  ASSERT_EQ(hsm.set("REPLSERVERGUID", "g"), 0);
  ASSERT_EQ(hsm.set("MYREPLICATIONSERVER", "r1"), 0);
  ASSERT_EQ(hsm.o.optPostProcessOptions(hsm.e), 0);
  EXPECT_EQ(hsm.o.failOverMode, 0) << "not for the space-management client";
}

TEST(OptPostProcess, AdminClientPort) {
  Store adm(ctCLAdmin);
  ASSERT_EQ(adm.set("TCPADMINPORT", "1600"), 0);
  EXPECT_EQ(adm.o.optPostProcessAdminOptions(), 0);
  // The admin port has replaced the normal one, so later code can read tcpPort without asking for
  // the client type.
  EXPECT_EQ(adm.o.tcpPort, 1600);
}

TEST(OptPostProcess, DirectoriesAndUniqueLists) {
  char tmpl[] = "/tmp/zorpostXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string d = tmpl;
  EXPECT_EQ(optCreateDirPath("", 0), -1);
  EXPECT_EQ(optCreateDirPath("relative", 0), -1);
  // With 0 the whole path is created, and a slash at the end does no harm. With 1 the last part
  // counts as a file name, so the directories above it are made and the name itself is not.
  EXPECT_EQ(optCreateDirPath((d + "/a/b/").c_str(), 0), 0);
  EXPECT_TRUE(std::filesystem::is_directory(d + "/a/b"));
  EXPECT_EQ(optCreateDirPath((d + "/c/d/file").c_str(), 1), 0);
  EXPECT_TRUE(std::filesystem::is_directory(d + "/c/d"));
  EXPECT_FALSE(std::filesystem::exists(d + "/c/d/file"));
  std::filesystem::remove_all(d);
  DomainEntryList* l = nullptr;
  for (const char* n : {"b", "a", "b", "c", "a"}) ASSERT_TRUE(optAppendName(&l, n));
  OptMakeListUnique(&l);
  std::string all;
  for (DomainEntryList* e = l; e; e = e->next) all += e->name;
  // The list b, a, b, c, a comes out as a, b, c: sorted as well as rid of its duplicates, since
  // keeping the first occurrences would give "bac".
  EXPECT_EQ(all, "abc");
  optFreeNameList(&l);
}

}  // namespace
