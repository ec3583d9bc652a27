// The directory walk against find(1) over a tree with awkward names, links, a FIFO and a
// file of every size class; the criteria evaluator; time budgets and the hash black box.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/Walk.h"
#include "scanner/fsscan/fscommon/WideText.h"
#include "scanner/scanner_testutil.h"

namespace {

using scannertest::FindPaths;
using scannertest::ShellQuote;
using scannertest::TempDir;

std::wstring WideOf(const std::string& s) {
  wchar_t* w = myMbsToWcs(s.c_str());
  std::wstring out = w ? w : L"";
  delete[] w;
  return out;
}
std::string NarrowOf(const std::wstring& s) {
  char* n = myWcsToMbs(s.c_str());
  std::string out = n ? n : "";
  delete[] n;
  return out;
}

class WalkTest : public testing::Test {
 protected:
  void SetUp() override {
    setlocale(LC_CTYPE, "C.UTF-8");
    root = dir / "root";
    mkdir(root.c_str(), 0755);
    const char* dirs[] = {"a", "a/b", "a/b/c", "sp ace", "-dash", "x: y", "sub"};
    for (const char* d : dirs) mkdir((root + "/" + d).c_str(), 0755);
    const std::pair<const char*, size_t> files[] = {
        {"small.txt", 3},     {"big.TXT", 5000},     {"a/ten.txt", 10},        {"a/nine", 9},
        {"a/b/deep.txt", 200}, {"a/b/c/zero", 0},    {"sp ace/q\"uote.txt", 42}, {"-dash/-n", 11},
        {"x: y/$(touch PWNED)", 12}, {"sub/`tick`.txt", 99}, {"sub/gr\xc3\xbc\xc3\x9f.txt", 14}, {"sub/line\nfeed", 30},
    };
    for (const auto& f : files) ASSERT_TRUE(scannertest::WriteFile(root + "/" + f.first, std::string(f.second, 'x')));
    ASSERT_EQ(symlink((root + "/a").c_str(), (root + "/dirlink").c_str()), 0);
    ASSERT_EQ(symlink((root + "/small.txt").c_str(), (root + "/filelink.txt").c_str()), 0);
    ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0600), 0);
  }
  void TearDown() override { setlocale(LC_CTYPE, "C"); }
  std::set<std::string> walk(const wchar_t* criteria, bool caseSensitive, bool recursive = true,
                             const std::vector<PathInfo>& excludes = {}, int budget = 60000, int* rc = nullptr,
                             unsigned mask = FileProcessor::CHECK_NONE, FileHashBlackBox* box = nullptr) {
    FsResultSet_OnVector rs;
    FileProcessor p(criteria, caseSensitive, mask, box);
    PathDrive r(PathInfo(WideOf(root).c_str(), recursive), DriveInfo(L"/:", L"ext4", mdLocalDrive));
    int code = fs_build(rs.getWriter(), &p, r, {}, excludes, caseSensitive, budget);
    if (rc) *rc = code;
    std::set<std::string> out;
    FsResultSetReader* reader = rs.getReader();
    FsFileInfo rec;
    while (reader->getNext(rec)) out.insert(NarrowOf(rec.getPath()) + NarrowOf(rec.getName()));
    delete reader;
    return out;
  }
  TempDir dir{"fswalk"};
  std::string root;
};

TEST_F(WalkTest, AgreesWithFind) {
  EXPECT_EQ(walk(L"[SIZE]>=10", true), FindPaths(ShellQuote(root) + " ! -type d -size +9c"));
  EXPECT_EQ(walk(L"[FILENAME]==\"*.txt\"", true), FindPaths(ShellQuote(root) + " ! -type d -name '*.txt'"));
  EXPECT_EQ(walk(L"[FILENAME]==\"*.txt\"", false), FindPaths(ShellQuote(root) + " ! -type d -iname '*.txt'"));
  std::set<std::string> all = walk(L"1", true);
  EXPECT_EQ(all, FindPaths(ShellQuote(root) + " ! -type d"));
  EXPECT_TRUE(all.count(root + "/dirlink"));   // written, not followed
  EXPECT_TRUE(all.count(root + "/fifo"));
  EXPECT_FALSE(all.count(root + "/dirlink/ten.txt"));
  EXPECT_EQ(walk(L"1", true, true, {PathInfo(WideOf(root + "/a").c_str(), true)}),
            FindPaths(ShellQuote(root) + " -path " + ShellQuote(root + "/a") + " -prune -o ! -type d"));
  // A non-recursive exclusion leaves out the files of its folder only.
  std::set<std::string> flat = walk(L"1", true, true, {PathInfo(WideOf(root + "/a").c_str(), false)});
  EXPECT_FALSE(flat.count(root + "/a/ten.txt"));
  EXPECT_TRUE(flat.count(root + "/a/b/deep.txt"));
  EXPECT_EQ(walk(L"1", true, false), FindPaths(ShellQuote(root) + " -maxdepth 1 ! -type d"));
  struct stat st;
  EXPECT_NE(stat((root + "/x: y/PWNED").c_str(), &st), 0);
}

TEST_F(WalkTest, RootsBudgetsAndBoxes) {
  FsResultSet_OnVector rs;
  FileProcessor p(L"1", true);
  PathDrive link(PathInfo(WideOf(root + "/dirlink").c_str(), true), DriveInfo(L"/:", L"ext4", mdLocalDrive));
  EXPECT_EQ(fs_build(rs.getWriter(), &p, link, {}, {}, true, 60000), FS_WALK_DONE);
  PathDrive excluded(PathInfo(WideOf(root).c_str(), true), DriveInfo(L"/:", L"ext4", mdLocalDrive));
  EXPECT_EQ(fs_build(rs.getWriter(), &p, excluded, {}, {PathInfo(WideOf(root).c_str(), true)}, true, 60000), FS_WALK_DONE);
  FsResultSetReader* r = rs.getReader();
  FsFileInfo rec;
  EXPECT_FALSE(r->getNext(rec));
  delete r;
  int rc = -1;
  EXPECT_TRUE(walk(L"1", true, true, {}, 0, &rc).empty());
  EXPECT_EQ(rc, FS_WALK_TIMEOUT);
  // Only files whose checksum the box knows; the FIFO is never opened.
  FileHashBlackBox box;
  FileChecksumInfo ten;
  ten.flags = FS_CHECKSUM_CRC32;
  ASSERT_EQ(computeFileChecksumInfo(ten, (root + "/a/ten.txt").c_str()), 0);
  box.insert_crc32(ten.crc32);
  std::set<std::string> hits = walk(L"1", true, true, {}, 60000, nullptr, FileProcessor::CHECK_CRC32, &box);
  // Every 10-byte file of x's has that checksum.
  EXPECT_EQ(hits, (std::set<std::string>{root + "/a/ten.txt"}));
  EXPECT_FALSE(fs_isValidPath(WideOf(root + "/dirlink").c_str()));
  EXPECT_FALSE(fs_isValidPath(nullptr));
  EXPECT_TRUE(fs_isValidPath(WideOf(root).c_str()));
  struct dirent** list = nullptr;
  EXPECT_EQ(::scandir((root + "/missing").c_str(), &list), -1);
  int n = ::scandir((root + "/a").c_str(), &list);
  EXPECT_EQ(n, 5);  // ., .., b, ten.txt, nine
  for (int i = 0; i < n; ++i) free(list[i]);
  free(list);
}

// A file whose checksum takes far longer than the budget (a sparse file of 8 GiB, as a
// file of /proc that reads for ever) ends the walk by its budget, while it is read.
TEST_F(WalkTest, TheBudgetEndsTheChecksumOfALongFile) {
  const int fd = open((root + "/huge").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const bool sized = ftruncate(fd, off_t{8} << 30) == 0;
  close(fd);
  if (!sized) GTEST_SKIP() << "no sparse file of 8 GiB here";
  const auto start = std::chrono::steady_clock::now();
  int rc = 0;
  walk(L"1", true, true, {}, 300, &rc, FileProcessor::CHECK_MD5);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(rc, FS_WALK_TIMEOUT);
  EXPECT_LT(took.count(), 5000);
}

// The budget is looked at once for each folder, before it is listed: a folder that was
// begun is walked to its end, however long its entries take, and the walk ends with 0.
TEST_F(WalkTest, AFolderBegunIsWalkedWholeWhateverTheBudget) {
  root += "/flat";
  ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
  std::set<std::string> made;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = root + "/f" + std::to_string(i);
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    made.insert(name);
  }
  struct Row {
    int budget, rc;
    size_t records;
  } rows[] = {{1, FS_WALK_DONE, made.size()}, {60000, FS_WALK_DONE, made.size()}, {0, FS_WALK_TIMEOUT, 0}};
  for (const Row& row : rows) {
    int rc = -1;
    const std::set<std::string> got = walk(L"1", true, false, {}, row.budget, &rc);
    EXPECT_EQ(rc, row.rc) << row.budget;
    EXPECT_EQ(got.size(), row.records) << row.budget;
    if (row.records) {
      EXPECT_EQ(got, made) << row.budget;
    }
  }
}

// A name the locale cannot convert: the record takes its own file's size, not that of the
// file its converted name names.
// Entries the walk leaves out, a folder whose path reaches 1,024 characters and one whose
// name does not convert back, are reported by their paths; the rest is answered.
TEST_F(WalkTest, EntriesLeftOutAreReportedByTheirPaths) {
  struct Recorder : WalkLeftOut {
    void leaveOut(const std::string& path, const char* why) override { got.insert(path + ": " + why); }
    std::set<std::string> got;
  } recorder;
  const std::string top = dir / "limits";
  ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
  std::string deep = top + "/k";
  ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  while (1023 - deep.size() > 202) {
    deep += "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << deep.size();
  }
  const std::string atLimit = deep + "/" + std::string(1024 - deep.size() - 1, 'e');
  ASSERT_EQ(atLimit.size(), 1024u);
  ASSERT_EQ(mkdir(atLimit.c_str(), 0755), 0);
  ASSERT_TRUE(scannertest::WriteFile(deep + "/kept", "k"));
  ASSERT_EQ(mkdir((top + "/sub\xffz").c_str(), 0755), 0);
  ASSERT_TRUE(scannertest::WriteFile(top + "/sub\xffz/t", "t"));
  FsResultSet_OnVector rs;
  FileProcessor p(L"1", true);
  PathDrive r(PathInfo(WideOf(top).c_str(), true), DriveInfo(L"/:", L"ext4", mdLocalDrive));
  EXPECT_EQ(fs_build(rs.getWriter(), &p, r, {}, {}, true, 60000, &recorder), FS_WALK_DONE);
  std::set<std::string> names;
  FsResultSetReader* reader = rs.getReader();
  FsFileInfo rec;
  while (reader->getNext(rec)) names.insert(NarrowOf(rec.getPath()) + NarrowOf(rec.getName()));
  delete reader;
  EXPECT_EQ(names, std::set<std::string>{deep + "/kept"});
  EXPECT_EQ(recorder.got, (std::set<std::string>{atLimit + ": its path is 1024 characters or longer",
                                                 top + "/sub\xffz: its name cannot be converted in this locale"}));
}

TEST_F(WalkTest, NamesTheLocaleCannotConvertKeepTheirOwnAttributes) {
  const std::string top = dir / "names";
  ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
  ASSERT_TRUE(scannertest::WriteFile(top + "/bad", "abc"));
  ASSERT_TRUE(scannertest::WriteFile(top + "/bad\xffx", "0123456789"));
  FsResultSet_OnVector rs;
  FileProcessor p(L"1", true);
  PathDrive r(PathInfo(WideOf(top).c_str(), true), DriveInfo(L"/:", L"ext4", mdLocalDrive));
  EXPECT_EQ(fs_build(rs.getWriter(), &p, r, {}, {}, true, 60000), FS_WALK_DONE);
  std::multiset<uint64_t> sizes;
  FsResultSetReader* reader = rs.getReader();
  FsFileInfo rec;
  while (reader->getNext(rec)) sizes.insert(rec.getSize());
  delete reader;
  EXPECT_EQ(sizes, (std::multiset<uint64_t>{3, 10}));
}

TEST(CriteriaEvaluator, ChecksAndHashInfo) {
  Fields f;
  f.add(L"PATHID", FT_INT32);
  f.add(L"FILENAME", FT_TEXT);
  static_cast<Int32Field*>(f.name(L"PATHID"))->value(4);
  static_cast<TextField*>(f.name(L"FILENAME"))->value(L"x");
  CriteriaEvaluator e(L"[PATHID]==4 && [FILENAME]==\"x\"");
  EXPECT_EQ(e.getHashInfo(), nullptr);  // no fields yet
  ASSERT_TRUE(e.setFields(&f));
  const ExpValue* h = e.getHashInfo();
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->getNValueString(), L"PATHID");
  EXPECT_EQ(h->getNumericValue(), 4);
  EXPECT_EQ(e.check(true), 1);
  static_cast<Int32Field*>(f.name(L"PATHID"))->value(5);
  EXPECT_EQ(e.check(true), 0);
  CriteriaEvaluator bad(L"[NOPE]==1");
  bad.setFields(&f);
  EXPECT_EQ(bad.check(true), -1);
  CriteriaEvaluator none(nullptr);
  EXPECT_FALSE(none.ready());
  EXPECT_EQ(none.check(true), -1);
  EXPECT_FALSE(none.setFields(&f));
  ExpValue v;
  EXPECT_TRUE(e.setHashInfo(v));
  // The walk's own commands are registered, and a criteria text cannot call them.
  FileProcessor p(L"type(\"a\", \"b\")", true);
  FsFileInfo rec;
  rec.setFilePath(L"/");
  rec.setFileName(L"x");
  FileChecksumInfo sums;
  EXPECT_FALSE(p.satisfyCriteria(rec, sums));
}

// "path" gives the record's folder and name joined, and the empty string for a record
// that lacks either.
TEST(WalkCommands, PathJoinsTheRecordsFolderAndName) {
  fpPathCommand cmd;
  ExpValue left, right, out;
  FsFileInfo rec;
  rec.setFileName(L"x");
  cmd.file = &rec;
  ASSERT_EQ(cmd.execute(left, right, out), 0);
  EXPECT_EQ(out.getType(), ExpValue::STRING);
  EXPECT_STREQ(out.getStringValue(), L"");
  rec.setFilePath(L"/a");
  ASSERT_EQ(cmd.execute(left, right, out), 0);
  EXPECT_STREQ(out.getStringValue(), L"/a/x");
}

}  // namespace
