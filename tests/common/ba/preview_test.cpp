// Preview over a real tree: the seven fields of each line to the file and to the
// console, the three filters, a directory EXCLUDE.DIR excludes as one line, the
// recursion, the output file and its header, and the name matcher.
#include "common/ba/scan/bapreview.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/ba/rec/baspec.h"
#include "common/opt/ie/inclexcl.h"
#include "common/filem/fmname.h"
#include "common/opt/optstore.h"
#include "common/pol/polbind.h"
#include "common/unx/fs/psmnt.h"
#include "common/ut/numfmt.h"
#include "common/nls/rcglobal.h"
#include "tests/common/pol/pol_fixture.h"
#include "tests/common/test_files.h"
#define ZOR_TEST_NLS_DIR ZOR_NLS_DIR
#include "tests/common/nls/msg/nls_fixture.h"

// The event collector sends its events through this verb; the tests drop them.
__attribute__((weak)) int cuLogEvent(unsigned char, Sess_o*, unsigned, ...) { return 0; }

namespace previewtest {

using namespace poltest;

const Bytes kPreviewPolicy = cat({header("STANDARD", 1), mclass("STANDARD", 1, cat({bcg(11, 60), acg(12, 365)})),
                                  mclass("MCA", 2, cat({bcg(21, 30), acg(22, 30)}))});

// The policy session, with the policy object the preview asks for.
class PreviewSession : public PolicySession {
 public:
  policyObject_t* policy = nullptr;
  policyObject_t* sessGetPolicyObject() override { return policy; }
};

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string l; std::getline(ss, l);) out.push_back(l);
  return out;
}

class PreviewTest : public NlsTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(start("C"), 0);
    installFakeLayer();
    char tmpl[] = "/tmp/preview_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    savedRC = gRC;
    gRC = GlobalRC::Instance();
    savedOptions = optionsP;
    for (const char* d : {"sub", "sub/deep", "skip"}) ASSERT_EQ(mkdir((root + "/" + d).c_str(), 0700), 0);
    for (const char* f : {"a.txt", "archive.tar.gz", "noext", "sub/x.c", "sub/deep/x.c", "skip/x.c"})
      std::ofstream(root + "/" + f) << "0123456789";
  }
  void TearDown() override {
    delete_PolicyObject(s.policy);
    optionsP = savedOptions;
    delete o;
    sessInstallLayerFuncs(nullptr);
    if (fspec) fmDeleteFileSpec(fspec);
    gRC = savedRC;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::filesystem::remove(optFile, ec);
    NlsTest::TearDown();
  }
  // The options file with these statements (root stands for "@"), the policy queried.
  void load(std::string statements) {
    for (size_t p; (p = statements.find('@')) != std::string::npos;) statements.replace(p, 1, root);
    optFile = root + ".opt";
    std::ofstream(optFile) << "SERVERNAME loopback\n" << statements;
    o = new clientOptions(ctCLBackup);
    ASSERT_TRUE(o->usable());
    optError* e = new_optError();
    std::string copy = optFile;
    ASSERT_EQ(o->optProcessOptions(OPT_STORE_SYS_FILE, copy.data(), SRC_FILE, e, 1), 0);
    delete_optError(e);
    optionsP = o;
    s.policy = new_PolicyObject(o);
    s.answers = {psQryResp(kPreviewPolicy), endTxn()};
    ASSERT_EQ(s.policy->psqSendQuery(s.policy, &s, nullptr), 0);
  }
  // The request of root + hl + ll, backType 2 unless given.
  backupSpec request(const std::string& hl, const char* ll, dsBackType_t type = backType_Selective) {
    char mp[ZMNT_TEXT];
    EXPECT_EQ(psMntFindMountPoint(root.c_str(), mp), 0);
    const std::string fs = mp;
    const std::string rest = fs == "/" ? root : root.substr(fs.size());
    if (fspec) fmDeleteFileSpec(fspec);
    fspec = fmNewFileSpec(fs.c_str(), (rest + hl).c_str(), ll);
    backupSpec b = baInitDefaultSpec(fspec, type);
    return b;
  }
  // Runs the preview into a file: its code, the lines in *lines.
  int run(backupSpec& b, std::vector<std::string>* lines) {
    const std::string out = root + ".out";
    FILE* f = fopen(out.c_str(), "w");
    EXPECT_NE(f, nullptr);
    int rc = Preview(&s, &b, f);
    fclose(f);
    *lines = splitLines(testReadFile(out));
    std::remove(out.c_str());
    return rc;
  }
  std::string source() { return GetIEFileName(o->includeExclude, IE_SRC_SYSFILE, o); }
  static std::string size(uint64_t bytes) {
    char buf[16];
    return numFormatUint64ToMegKB(bytes, buf, 12);
  }
  static uint64_t dirSize(const std::string& p) {
    struct stat st{};
    EXPECT_EQ(stat(p.c_str(), &st), 0);
    return static_cast<uint64_t>(st.st_size);
  }
  static std::string join(std::initializer_list<std::string> fields) {
    std::string l;
    for (const std::string& f : fields) l += (l.empty() ? "" : "\t") + f;
    return l;
  }

  std::string root, optFile;
  fileSpec_t* fspec = nullptr;
  clientOptions* o = nullptr;
  clientOptions* savedOptions = nullptr;
  PreviewSession s;
  GlobalRC* savedRC = nullptr;
};

const char* kRules = "EXCLUDE.DIR @/skip\nEXCLUDE @/*.gz\nINCLUDE @/a.txt MCA\n";

TEST_F(PreviewTest, EveryLineCarriesItsSevenFields) {
  load(kRules);
  backupSpec b = request("", "/*");
  std::vector<std::string> lines;
  ASSERT_EQ(run(b, &lines), 0);
  const std::string ten = size(10);
  const std::string src = source();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       join({root + "/skip", size(dirSize(root + "/skip")), "Directory", "Excluded", root + "/skip",
                             src, "STANDARD"}),
                       join({root + "/sub", size(dirSize(root + "/sub")), "Directory", "Included", "-", "-",
                             "STANDARD"}),
                       join({root + "/a.txt", ten, ".txt", "Included", root + "/a.txt", src, "MCA"}),
                       join({root + "/archive.tar.gz", ten, ".gz", "Excluded", root + "/*.gz", src, "DEFAULT"}),
                       join({root + "/noext", ten, "-", "Included", "-", "-", "DEFAULT"}),
                   }));
}

// The lines as the file holds them for root/* with the rules above, by name.
std::vector<std::string> names(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines) out.push_back(l.substr(0, l.find('\t')));
  return out;
}

struct FilterRow {
  const char* name;
  uint8_t filter;
  std::vector<std::string> listed;  // below root
};

class PreviewFilter : public PreviewTest, public ::testing::WithParamInterface<FilterRow> {};

TEST_P(PreviewFilter, ListsWhatTheFilterLetThrough) {
  load(kRules);
  backupSpec b = request("", "/*");
  b.filter = GetParam().filter;
  std::vector<std::string> lines;
  ASSERT_EQ(run(b, &lines), 0);
  std::vector<std::string> want;
  for (const std::string& n : GetParam().listed) want.push_back(root + n);
  EXPECT_EQ(names(lines), want);
}

INSTANTIATE_TEST_SUITE_P(Rows, PreviewFilter,
                         ::testing::Values(FilterRow{"All", 0, {"/skip", "/sub", "/a.txt", "/archive.tar.gz", "/noext"}},
                                           FilterRow{"IncludedOnly", 1, {"/sub", "/a.txt", "/noext"}},
                                           FilterRow{"ExcludedOnly", 2, {"/skip", "/archive.tar.gz"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A start directory EXCLUDE.DIR excludes is one line of its own, with size "0";
// nothing below it is listed, and with filter 1 not even that line.
TEST_F(PreviewTest, ExcludedStartDirectoryIsOneLine) {
  load(kRules);
  backupSpec b = request("/skip", "/*");
  b.traverse = 1;
  std::vector<std::string> lines;
  ASSERT_EQ(run(b, &lines), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       join({root + "/skip", "0", "Directory", "Excluded", root + "/skip", source(), "STANDARD"})}));
  b.filter = PREVIEW_FILTER_INCLUDED;
  ASSERT_EQ(run(b, &lines), 0);
  EXPECT_TRUE(lines.empty());
  // An archive knows no EXCLUDE.DIR: the directory's entries are listed.
  b = request("/skip", "/*", backType_Archive);
  ASSERT_EQ(run(b, &lines), 0);
  EXPECT_EQ(names(lines), (std::vector<std::string>{root + "/skip/x.c"}));
}

// With traverse, a name without wildcards is looked for in every included
// subdirectory; the excluded one is not entered.  A wildcard lists the starting
// directory only.
TEST_F(PreviewTest, TraverseEntersIncludedSubdirectories) {
  load(kRules);
  backupSpec b = request("", "/x.c");
  b.traverse = 1;
  std::vector<std::string> lines;
  ASSERT_EQ(run(b, &lines), 0);
  EXPECT_EQ(names(lines), (std::vector<std::string>{root + "/sub/x.c", root + "/sub/deep/x.c"}));
  b = request("", "/*.c");
  b.traverse = 1;
  std::ofstream(root + "/top.c") << "c";
  ASSERT_EQ(run(b, &lines), 0);
  EXPECT_EQ(names(lines), (std::vector<std::string>{root + "/top.c"}));
}

TEST_F(PreviewTest, ConsoleColumnsBesideTheFile) {
  load(kRules);
  backupSpec b = request("", "/a.txt");
  b.previewToConsole = 1;
  std::vector<std::string> lines;
  testing::internal::CaptureStdout();
  const int rc = run(b, &lines);
  const std::string console = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(lines.size(), 1u);
  char want[4096];
  snprintf(want, sizeof want, "%-35s   %-10s   %-10s   %-8s   %-20s   %-14s   %s\n", (root + "/a.txt").c_str(),
           size(10).c_str(), ".txt", "Included", (root + "/a.txt").c_str(), source().c_str(), "MCA");
  EXPECT_EQ(console, want);
  // The console listing's heading names every column.
  testing::internal::CaptureStdout();
  PrepareOutput();
  const std::string heading = testing::internal::GetCapturedStdout();
  for (const char* column : {"Name", "Size", "Type", "Status", "Pattern", "Source", "Management class"})
    EXPECT_NE(heading.find(column), std::string::npos) << column;
  // Without a file the console still gets its line.
  testing::internal::CaptureStdout();
  EXPECT_EQ(Preview(&s, &b, nullptr), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), want);
}

TEST_F(PreviewTest, MissingPathAndOtherKindsOfRequest) {
  load(kRules);
  backupSpec b = request("/none", "/*");
  std::vector<std::string> lines;
  EXPECT_EQ(run(b, &lines), 0);
  EXPECT_TRUE(lines.empty());
  b = request("", "/*", backType_Incremental);
  testing::internal::CaptureStderr();
  EXPECT_EQ(run(b, &lines), PREVIEW_RC_BAD_TYPE);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not available"), std::string::npos);
  EXPECT_TRUE(lines.empty());
}

// A folder whose path is longer than the directory scan takes (1,024 bytes) is not
// listed as empty: the preview stops with the too-long code, without a message, whether
// it is the request's own folder or one the traverse reaches.
TEST_F(PreviewTest, AFolderTooDeepToScanEndsThePreview) {
  load(kRules);
  std::string hl;
  std::string shallow;  // the deepest folder still short enough
  while ((root + hl).size() <= 1024) {
    shallow = hl;
    hl += "/" + std::string(100, 'd');
    ASSERT_EQ(mkdir((root + hl).c_str(), 0700), 0);
  }
  std::ofstream(root + hl + "/x.c") << "deep";
  struct Row {
    const char* name;
    std::string hl;
    const char* ll;
    int traverse;
  } rows[] = {{"the request's folder", hl, "/*", 0}, {"a folder the traverse reaches", shallow, "/x.c", 1}};
  for (const Row& row : rows) {
    backupSpec b = request(row.hl, row.ll);
    b.traverse = row.traverse;
    std::vector<std::string> lines;
    testing::internal::CaptureStderr();
    const int rc = run(b, &lines);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, PREVIEW_RC_PATH_TOO_LONG) << row.name;
    EXPECT_EQ(err.find(" is too long."), std::string::npos) << row.name << "\n" << err;
    EXPECT_TRUE(lines.empty()) << row.name;
  }
}

TEST_F(PreviewTest, OutputFileCreatesItsFoldersAndWritesTheHeader) {
  std::string name = root + "/new/deeper/preview.txt";
  FILE* f = nullptr;
  ASSERT_EQ(previewFileOpen(name.data(), &f), 0);
  ASSERT_NE(f, nullptr);
  fputs("line\n", f);
  previewFileClose(&f);
  EXPECT_EQ(f, nullptr);
  std::vector<std::string> lines = splitLines(testReadFile(name));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("Preview of the objects to be backed up or archived, "), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "Name\tSize\tType\tStatus\tPattern\tSource\tManagement class");
  EXPECT_EQ(lines[2], "line");
  // Below a regular file no folder can be made.
  name = root + "/a.txt/preview.txt";
  testing::internal::CaptureStderr();
  EXPECT_EQ(previewFileOpen(name.data(), &f), PREVIEW_RC_FILE);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(name), std::string::npos);
  EXPECT_EQ(f, nullptr);
  previewFileClose(&f);
}

struct MatchRow {
  const char* name;
  const char* entry;
  const char* pattern;
  int caseSensitive;
  int want;
};
class PreviewMatch : public ::testing::TestWithParam<MatchRow> {};
TEST_P(PreviewMatch, Row) {
  const MatchRow& r = GetParam();
  EXPECT_EQ(IsMatch(r.entry, r.pattern, r.caseSensitive), r.want);
}
INSTANTIATE_TEST_SUITE_P(Rows, PreviewMatch,
                         ::testing::Values(MatchRow{"AnyRun", "/a.txt", "/*.txt", 1, 1},
                                           MatchRow{"FoldedWithoutCase", "/A.TXT", "/*.txt", 0, 1},
                                           MatchRow{"ExactWithCase", "/A.TXT", "/*.txt", 1, 0},
                                           MatchRow{"OneCharacter", "/ab", "/a?", 1, 1},
                                           MatchRow{"OneCharacterOnly", "/abc", "/a?", 1, 0},
                                           MatchRow{"Literal", "/abc", "/abc", 1, 1},
                                           MatchRow{"EmptyPattern", "/abc", "", 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace previewtest
