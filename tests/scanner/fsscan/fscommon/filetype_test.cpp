// File types through the system's `file` over names that a shell would take as commands,
// the type cache's batches, and the natural merge sort.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/FileType.h"
#include "scanner/fsscan/fscommon/MergeSort.h"
#include "scanner/scanner_testutil.h"
#include "widen_testutil.h"

namespace {

using scannertest::TempDir;

using scannertest::W;

// `LANG=C file -r -- path` of one file, as this machine's `file` answers it.
std::string fileLine(const std::string& path) {
  // Single quotes keep the shell from expanding anything in the name. A quote within it becomes
  // '\'' : close the string, add an escaped quote, open it again.
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  FILE* p = popen(("LANG=C file -r -- " + quoted + " 2>/dev/null").c_str(), "r");
  std::string out;
  char buf[4096];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  // One trailing line feed is dropped, since the checker's lines are compared without it.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

StringList listOf(std::initializer_list<const wchar_t*> items) {
  StringList l;
  for (const wchar_t* i : items) l.insert(i);
  return l;
}

// The fixture is built anew for each test, so every test gets its own folder with the same
// entries: eight files and one subfolder.
class FileTypeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scannertest::WriteFile(dir / "script.sh", "#!/bin/sh\necho hi\n"));
    ASSERT_TRUE(scannertest::WriteFile(dir / "notes.txt", "plain words\n"));
    // The names with $( ) and backquotes would create a marker file if they ever reached a shell
    // unquoted; expectNoCommandRan looks for the markers.
    ASSERT_TRUE(scannertest::WriteFile(dir / "$(touch PWNED)", "x\n"));
    ASSERT_TRUE(scannertest::WriteFile(dir / "q\"uote`touch PWNED2`", "y\n"));
    ASSERT_TRUE(scannertest::WriteFile(dir / "-n", "z\n"));
    // The line for "x: y" also begins with "x: ", so a search by that prefix alone could hand it
    // out for the file "x". The contents differ, so a mix-up shows in the type.
    ASSERT_TRUE(scannertest::WriteFile(dir / "x: y", "shadow\n"));
    ASSERT_TRUE(scannertest::WriteFile(dir / "x", "#!/bin/sh\n"));
    ASSERT_TRUE(scannertest::WriteFile(dir / "line\nfeed", "w\n"));
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
  }
  void expectNoCommandRan() {
    struct stat st;
    // A relative touch creates its file in the working directory of the test, which is not the
    // scanned folder, so both places are checked.
    EXPECT_NE(stat("PWNED", &st), 0);
    EXPECT_NE(stat((dir / "PWNED").c_str(), &st), 0);
    EXPECT_NE(stat((dir / "PWNED2").c_str(), &st), 0);
  }
  TempDir dir{"fstype"};
};

TEST_F(FileTypeTest, LinesAreThoseOfFileAndNoNameRunsACommand) {
  FileTypeChecker c;
  for (const char* name : {"script.sh", "notes.txt", "$(touch PWNED)", "q\"uote`touch PWNED2`", "-n", "x", "x: y"}) {
    const std::string path = dir / name;
    // All three calls must give the very line that `file` prints. The line is allocated for the
    // caller, who releases it with free.
    for (int variant = 0; variant < 3; ++variant) {
      wchar_t* line = nullptr;
      bool ok = variant == 0   ? c.getFileType(W(path).c_str(), &line)
                : variant == 1 ? c.getFileTypeEx(W(path).c_str(), &line)
                               : c.getFileTypeEx_2(W(path).c_str(), &line);
      ASSERT_TRUE(ok) << name << " variant " << variant;
      EXPECT_EQ(std::wstring(line), W(fileLine(path))) << name << " variant " << variant;
      free(line);
    }
  }
  // A name holding a line feed gets no other file's line.
  wchar_t* line = nullptr;
  // Failing is acceptable for this name. If a line does come back, it must begin with the whole
  // path, line feed included, followed by a colon; rfind with position 0 tests just the start.
  if (c.getFileTypeEx(W(dir / "line\nfeed").c_str(), &line)) {
    EXPECT_EQ(std::wstring(line).rfind(W(dir / "line\nfeed:"), 0), 0u);
    free(line);
  }
  // A missing file and a path of 1101 characters both end in false, with no line to free.
  EXPECT_FALSE(c.getFileTypeEx(W(dir / "missing").c_str(), &line));
  EXPECT_FALSE(c.getFileTypeEx(W("/" + std::string(1100, 'a')).c_str(), &line));
  expectNoCommandRan();
}

TEST_F(FileTypeTest, TypeListsAndDecisions) {
  FileTypeChecker c;
  std::vector<std::wstring> words;
  // Blanks, commas and colons all separate words, and the empty pieces between them are dropped.
  // Text with nothing but separators counts as failure, as null does.
  EXPECT_TRUE(c.fileTypeSplitter(L" POSIX shell script, ASCII text:exec ", words));
  EXPECT_EQ(words, (std::vector<std::wstring>{L"POSIX", L"shell", L"script", L"ASCII", L"text", L"exec"}));
  std::vector<std::wstring> none;
  EXPECT_FALSE(c.fileTypeSplitter(L" , : ", none));
  EXPECT_FALSE(c.fileTypeSplitter(nullptr, none));
  // One matching entry is enough, and an entry may itself consist of several words. Case counts:
  // "Shell" does not match "shell".
  EXPECT_TRUE(c.checkTypeList(words, listOf({L"shell script"})));
  EXPECT_TRUE(c.checkTypeList(words, listOf({L"binary", L"script"})));
  EXPECT_FALSE(c.checkTypeList(words, listOf({L"ELF", L"Shell"})));

  const std::wstring script = W(dir / "script.sh"), notes = W(dir / "notes.txt");
  // An empty list of wanted types accepts the file.
  EXPECT_TRUE(c.check(script.c_str(), listOf({})));
  EXPECT_TRUE(c.check(script.c_str(), listOf({L"shell script"})));
  EXPECT_FALSE(c.check(notes.c_str(), listOf({L"shell"})));
  EXPECT_TRUE(c.check(W(dir.path()).c_str(), L"script.sh", listOf({L"script"})));

  const StringList empty;
  // With the line passed in, the decision rests on the text alone, so /d/f need not exist.
  const wchar_t* line = L"/d/f:  POSIX shell script, ASCII text executable";
  EXPECT_TRUE(c.check(L"/d/f", line, empty, empty));
  EXPECT_TRUE(c.check(L"/d/f", line, listOf({L"script"}), empty));
  // The second list excludes and wins over the first: "script" matches, but so does "executable",
  // and the file is refused.
  EXPECT_FALSE(c.check(L"/d/f", line, listOf({L"script"}), listOf({L"executable"})));
  EXPECT_TRUE(c.check(L"/d/f", line, empty, listOf({L"ELF"})));
  EXPECT_FALSE(c.check(L"/d/g", line, listOf({L"script"}), empty));  // not its line
  EXPECT_FALSE(c.check(L"/d/f", L"/d/f", listOf({L"script"}), empty));  // no type text
  EXPECT_FALSE(c.check(L"/d/f", nullptr, listOf({L"script"}), empty));
  // Folder and name may come separately; "/d" and "f" must match the line of "/d/f".
  EXPECT_TRUE(c.check(L"/d", L"f", line, listOf({L"shell"}), empty));
  EXPECT_TRUE(c.checkFile(W(dir.path()).c_str(), L"script.sh", listOf({L"shell"}), empty));
  EXPECT_FALSE(c.checkFile(W(dir.path()).c_str(), L"notes.txt", listOf({L"shell"}), empty));
  expectNoCommandRan();
}

TEST_F(FileTypeTest, BatchCheckPairsOutputWithTheList) {
  FileTypeChecker c;
  const std::string list = dir / "list";
  ASSERT_TRUE(scannertest::WriteFile(list, dir / "script.sh\n" + dir / "notes.txt\n"));
  std::vector<bool> results;
  // The answers come in the order of the list's lines, one for each, so a caller can pair them by
  // position.
  ASSERT_TRUE(c.check(W(list).c_str(), listOf({L"script"}), StringList(), results));
  EXPECT_EQ(results, (std::vector<bool>{true, false}));
  // An empty line gets an answer of its own, so the lines after it keep theirs.
  ASSERT_TRUE(scannertest::WriteFile(list, dir / "script.sh\n\n" + dir / "script.sh\n"));
  // Cleared so that the comparison sees the answers of the next call only.
  results.clear();
  ASSERT_TRUE(c.check(W(list).c_str(), listOf({L"script"}), StringList(), results));
  EXPECT_EQ(results, (std::vector<bool>{true, false, true}));
  EXPECT_FALSE(c.check(W(dir / "nolist").c_str(), listOf({L"script"}), StringList(), results));
  // A batch with neither wanted nor excluded types is refused, while the check of a single line
  // accepts two empty lists.
  EXPECT_FALSE(c.check(W(list).c_str(), StringList(), StringList(), results));
  EXPECT_FALSE(c.check(static_cast<const wchar_t*>(nullptr), listOf({L"x"}), StringList(), results));
}

TEST_F(FileTypeTest, ListFileHoldsTheNonFolderEntries) {
  const std::string list = dir / "entries";
  // The list lies in the folder it describes and is counted too, so it exists by the time the
  // entries are read.
  EXPECT_EQ(makeListFile(dir.path().c_str(), list.c_str()), 9);  // 8 files and the list itself
  std::string text = scannertest::ReadFile(list);
  EXPECT_NE(text.find(dir / "notes.txt\n"), std::string::npos);
  // The subfolder must not appear; the line feed in the search text makes it match a whole entry.
  EXPECT_EQ(text.find(dir / "sub\n"), std::string::npos);
  EXPECT_EQ(makeListFile((dir / "missing").c_str(), list.c_str()), -1);
}

TEST(FileTypeCache, DropsWholeOldBatches) {
  // The requested capacity of 1 is raised to 4096.
  FileTypeCache cache(1);
  EXPECT_EQ(cache.capacity(), 4096u);
  // The first 2000 entries belong to batch 1 and the other 2096 to batch 2, which fills the cache
  // exactly.
  for (int i = 0; i < 4096; ++i) cache.insert(Element(i < 2000 ? 1 : 2, (L"/a/" + std::to_wstring(i) + L": t").c_str(), 0));
  EXPECT_EQ(cache.count(), 4096u);
  cache.insert(Element(3, L"/b/x: t"));
  EXPECT_EQ(cache.count(), 4096u - 2000u + 1u);  // batch 1 went whole
  // The batch being filled is never dropped.
  FileTypeCache same(1);
  // All 4100 entries belong to batch 7, so the cache grows past its capacity of 4096 instead of
  // dropping any.
  for (int i = 0; i < 4100; ++i) same.insert(Element(7, (L"/c/" + std::to_wstring(i) + L": t").c_str()));
  EXPECT_EQ(same.count(), 4100u);
  // True takes the entry out of the cache as it is found, so the same search then comes back
  // empty.
  Element e = cache.find(L"/b/x:", true);
  EXPECT_STREQ(e.getText(), L"/b/x: t");
  EXPECT_TRUE(cache.find(L"/b/x:", true).empty());
  // A negative batch number or a null text makes an empty element.
  EXPECT_TRUE(Element(-1, L"x").empty());
  EXPECT_TRUE(Element(1, nullptr).empty());
  FileTypeCache exact;
  // 7 is the length of the path "/d/x: y". findPath therefore tells it from "/d/x", although the
  // text starts with "/d/x:", which is all that find goes by.
  exact.insert(Element(1, L"/d/x: y:  text", 7));
  EXPECT_TRUE(exact.findPath(L"/d/x", false).empty());
  EXPECT_FALSE(exact.find(L"/d/x:", false).empty());
  EXPECT_FALSE(exact.findPath(L"/d/x: y", false).empty());
}

// Records of the sort tests: one 32-bit number each.
bool cmp(const void* a, const void* b, unsigned op, int) {
  // Order 1 sorts upwards and order 2 downwards. The sort itself refuses 3, although this function
  // has an answer for it.
  uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
  switch (op) {
    case 1: return x >= y;
    case 2: return x <= y;
    case 3: return x > y;
    case 4: return x < y;
    default: return false;
  }
}
// Allocates the record it hands out, and rel is the matching release. A short read, as at the end
// of the file, gives null.
void rd(AbstractFile* f, void** record) {
  uint32_t* v = new uint32_t;
  if (f->read(v, 4) != 4) {
    delete v;
    *record = nullptr;
    return;
  }
  *record = v;
}
bool wr(AbstractFile* f, const void* r) { return f->write(const_cast<void*>(r), 4) == 4; }
bool pk(AbstractFile* f, void** record) {
  // Peeking reads a record and seeks back, so the next read returns the same one. The peeked
  // record is an allocation of its own.
  long at = f->tell();
  rd(f, record);
  f->seek(at, FS_SEEK_SET);
  return *record != nullptr;
}
void rel(void* r) { delete static_cast<uint32_t*>(r); }

std::string bytesOf(const std::vector<uint32_t>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4);
}

TEST(NaturalMergeSort, SortsBothWays) {
  TempDir dir("fssort");
  const std::string path = dir / "records";
  std::vector<uint32_t> values;
  uint32_t x = 99;
  // A fixed seed gives the same 1000 numbers in every run. x keeps the full 32-bit state, wrapping
  // on overflow; only the remainder is stored, so values below 5000 can repeat.
  for (int i = 0; i < 1000; ++i) values.push_back((x = x * 1103515245u + 12345u) % 5000);
  ASSERT_TRUE(scannertest::WriteFile(path, bytesOf(values)));
  NaturalMergeSort s(cmp, rd, wr, pk, rel);
  ASSERT_TRUE(s.sort(W(path).c_str(), 1, 0));
  std::vector<uint32_t> up = values;
  std::sort(up.begin(), up.end());
  EXPECT_EQ(scannertest::ReadFile(path), bytesOf(up));
  ASSERT_TRUE(s.sort(W(path).c_str(), 2, 0));
  // Equal numbers have equal bytes, so the reversed upward order is the only right downward
  // result.
  std::vector<uint32_t> down(up.rbegin(), up.rend());
  EXPECT_EQ(scannertest::ReadFile(path), bytesOf(down));
  struct stat st;
  // The work files beside the sorted file must be gone after a successful sort.
  EXPECT_NE(stat((path + ".a").c_str(), &st), 0);
  EXPECT_NE(stat((path + ".b").c_str(), &st), 0);
  // Already in order: one pass of one run.
  ASSERT_TRUE(s.sort(W(path).c_str(), 2, 0));
  EXPECT_EQ(s.lastPasses(), 1);
  // An unknown order, a missing file and a missing callback are failures, but an empty file counts
  // as sorted.
  EXPECT_FALSE(s.sort(W(path).c_str(), 3, 0));
  EXPECT_FALSE(s.sort(W(dir / "missing").c_str(), 1, 0));
  NaturalMergeSort broken(cmp, nullptr, wr, pk, rel);
  EXPECT_FALSE(broken.sort(W(path).c_str(), 1, 0));
  ASSERT_TRUE(scannertest::WriteFile(path, ""));
  EXPECT_TRUE(s.sort(W(path).c_str(), 1, 0));
}

}  // namespace
