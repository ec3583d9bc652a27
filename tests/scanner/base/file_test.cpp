// Paths, file questions, listings and the glob filter.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scanner/base/ErrorManager.h"
#include "scanner/base/File.h"
#include "scanner/base/FileDescriptor.h"
#include "scanner/base/GlobFilter.h"
#include "scanner/scanner_testutil.h"
#include "string_testutil.h"

namespace {

using scannertest::TempDir;
using scannertest::WriteFile;
using scannertest::W;
using scannertest::N;

// Checks path handling, queries and changes on real files in a temporary directory, descriptor
// ownership, and glob matching. File joins and normalises paths as text, and asks the file system
// when a question or change needs it. Listings go through an optional FilenameFilter. GlobFilter
// has to be compiled before match is called, and the Match helper does both for the table of
// patterns.
TEST(FileTest, NormalizePath) {
  // Empty and "." parts vanish and ".." cancels the part before it: "a//b/./c/../d/" loses c and
  // gives "a/b/d". A ".." with nothing to cancel is kept, even after the root. An empty input
  // becomes "/", but "a/.." ends up empty.
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"a//b/./c/../d/", L"a/b/d"}, {L"/../x", L"/../x"}, {L"../../y", L"../../y"},
      {L"", L"/"},                  {L"/", L"/"},         {L"///a///", L"/a"},
      {L"a/..", L""},               {L"a/../../b", L"../b"}, {L"./.", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(W(File::NormalizePath(String(c.in))), c.out) << (const char*)String(c.in);
}

TEST(FileTest, BuildingPaths) {
  // The join leaves exactly one separator, whether or not the directory ends in one; an empty
  // directory adds none.
  EXPECT_EQ(W(File(L"/usr/", L"lib").getPath()), L"/usr/lib");
  EXPECT_EQ(W(File(L"", L"x").getPath()), L"x");
  EXPECT_EQ(W(File("/", "etc").getPath()), L"/etc");
  EXPECT_EQ(W(File("/a/b/", nullptr).getPath()), L"/a/b");
  File usr(L"/usr", nullptr);
  EXPECT_EQ(W(File(usr, L"lib").getPath()), L"/usr/lib");
  EXPECT_EQ(W(File(String(L"a"), String(L"b")).getPath()), L"a/b");
  File lib(L"/usr/lib", nullptr);
  EXPECT_EQ(W(lib.getName()), L"lib");
  // The parent keeps its trailing separator. The root and a bare name have no parent and give an
  // empty string.
  EXPECT_EQ(W(lib.getParent()), L"/usr/");
  EXPECT_EQ(W(usr.getParent()), L"/");
  EXPECT_EQ(W(File(L"/", nullptr).getParent()), L"");
  EXPECT_EQ(W(File(L"x", nullptr).getParent()), L"");
  EXPECT_EQ(W(File(L"x", nullptr).getName()), L"x");
  EXPECT_TRUE(usr.isAbsolute());
  EXPECT_FALSE(File(L"rel", nullptr).isAbsolute());
  // A leading backslash counts as absolute too.
  EXPECT_TRUE(File(L"\\dos", nullptr).isAbsolute());
  // The hash depends on the path alone, so equal paths hash alike.
  EXPECT_EQ(lib.hashCode(), lib.getPath().hashCode() ^ 0x12D591L);
  File copy(L"", nullptr);
  copy = lib;
  EXPECT_TRUE(copy.equals(&lib));
  EXPECT_FALSE(copy.equals(&usr));
  Object* c = lib.clone();
  EXPECT_TRUE(lib.equals(c));
  // The clone belongs to the caller.
  delete c;
  EXPECT_EQ(W(lib.toString()), L"/usr/lib");
}

TEST(FileTest, AbsolutePathUsesTheWorkingDirectory) {
  TempDir dir;
  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  char real[4096];
  // Read back with getcwd because the temporary path may itself run through links, while getcwd
  // gives the resolved directory.
  ASSERT_TRUE(getcwd(real, sizeof real));
  EXPECT_EQ(N(File(L"a/../b", nullptr).getAbsolutePath()), std::string(real) + "/b");
  EXPECT_EQ(N(File::ToAbsolutePath(String(L"c"))), std::string(real) + "/c");
  EXPECT_EQ(N(File(L"/x/./y", nullptr).getCanonicalPath()), "/x/y");
  // The working directory is shared by the whole process, so later tests need the old one back.
  ASSERT_EQ(chdir(old), 0);
}

TEST(FileTest, QuestionsAboutTheObject) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "f", "12345"));
  // The relative target is resolved from the link's own directory, so l leads to f.
  ASSERT_EQ(symlink("f", (dir / "l").c_str()), 0);
  File f(dir.path().c_str(), "f"), l(dir.path().c_str(), "l"), d(dir.path().c_str(), nullptr),
      none(dir.path().c_str(), "none");
  EXPECT_TRUE(f.exists());
  EXPECT_TRUE(f.canRead());
  EXPECT_TRUE(f.isFile());
  EXPECT_FALSE(f.isDirectory());
  EXPECT_FALSE(f.isSymbolicLink());
  EXPECT_TRUE(l.isSymbolicLink());
  // isFile follows the link, while isSymbolicLink looks at the link itself. Both can be true for
  // one path.
  EXPECT_TRUE(l.isFile());
  EXPECT_TRUE(d.isDirectory());
  EXPECT_FALSE(d.isFile());
  EXPECT_EQ(f.length(), 5);
  EXPECT_GT(f.lastModified(), 1600000000L);
  EXPECT_FALSE(none.exists());
  // For a missing object the length and time are 0, the same as for an empty file's length, so
  // exists() has to tell them apart.
  EXPECT_EQ(none.length(), 0);
  EXPECT_EQ(none.lastModified(), 0);
  EXPECT_FALSE(none.isFile());
  EXPECT_FALSE(none.isDirectory());
}

TEST(FileTest, CreateRenameDelete) {
  TempDir dir;
  // The child name may hold separators; mkdirs then creates a, a/b and a/b/c in turn.
  File abc(dir.path().c_str(), "a/b/c");
  EXPECT_TRUE(abc.mkdirs());
  EXPECT_TRUE(abc.isDirectory());
  // False here means nothing was created, not that the directory is absent.
  EXPECT_FALSE(abc.mkdirs());  // exists already
  struct stat st;
  ASSERT_EQ(stat(N(abc.getPath()).c_str(), &st), 0);
  // Just the owner bits are compared, since the umask may strip the others.
  EXPECT_EQ(st.st_mode & 0700, 0700);
  File one(dir.path().c_str(), "one");
  EXPECT_TRUE(one.mkdir());
  EXPECT_FALSE(one.mkdir());
  File same(dir.path().c_str(), "one");
  File missing(dir.path().c_str(), "missing");
  EXPECT_TRUE(missing.renameTo(missing));  // the same path: nothing touched
  EXPECT_FALSE(missing.exists());
  File two(dir.path().c_str(), "two");
  EXPECT_TRUE(one.renameTo(two));
  // A successful rename also changes the path inside the source object, so one now names the new
  // place.
  EXPECT_EQ(W(one.getPath()), W(two.getPath()));
  EXPECT_TRUE(two.isDirectory());
  EXPECT_FALSE(missing.renameTo(one));
  ASSERT_TRUE(WriteFile(dir / "file", "x"));
  File file(dir.path().c_str(), "file");
  EXPECT_TRUE(file.del());
  EXPECT_FALSE(file.exists());
  // del removes an empty directory as well as a file.
  EXPECT_TRUE(two.del());
  EXPECT_FALSE(File(dir.path().c_str(), "a").del());  // not empty
}

class EndsWithTxt : public FilenameFilter {
 public:
  int accept(const File& directory, const String& name) const override {
    seen = directory.getName();
    return name.endsWith(L".txt");
  }
  // Mutable because accept is const. It keeps the directory name from the latest call, so the test
  // can see what list passed in.
  mutable String seen;
};

std::vector<std::string> Names(ObjectArray<String>& a) {
  std::vector<std::string> v;
  for (int i = 0; i < a.length(); ++i) v.push_back(N(*a[i]));
  // Directory order is not defined by the system, so the names are sorted before comparing.
  std::sort(v.begin(), v.end());
  return v;
}

TEST(FileTest, Listing) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "a.txt", ""));
  ASSERT_TRUE(WriteFile(dir / "b.dat", ""));
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  // The link has no target, so following it can't yield a type.
  ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
  File d(dir.path().c_str(), nullptr);
  using V = std::vector<std::string>;
  ObjectArray<String> all, files, dirs, filtered, none;
  EXPECT_EQ(d.list(all, File::LIST_ALL), BASE_OK);
  EXPECT_EQ(Names(all), (V{"a.txt", "b.dat", "dangling", "sub"}));
  d.list(files, File::LIST_FILES);
  EXPECT_EQ(Names(files), (V{"a.txt", "b.dat", "dangling"}));  // an unreadable type is kept
  d.list(dirs, File::LIST_DIRECTORIES);
  // The same dangling link is in both the file and the directory listing, so the two lists may
  // overlap.
  EXPECT_EQ(Names(dirs), (V{"dangling", "sub"}));
  EndsWithTxt filter;
  EXPECT_EQ(d.list(filtered, filter, File::LIST_ALL), BASE_OK);
  EXPECT_EQ(Names(filtered), (V{"a.txt"}));
  EXPECT_EQ(W(filter.seen), W(d.getName()));
  // A missing directory gives BASE_OK and no names, just like an empty one.
  EXPECT_EQ(File(dir.path().c_str(), "nothing").list(none, File::LIST_ALL), BASE_OK);
  EXPECT_EQ(none.length(), 0);
}

TEST(FileDescriptorTest, OwnsAndDuplicates) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "f", "x"));
  int fd = open((dir / "f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    // The object takes over fd and closes it at the end of this block.
    FileDescriptor a(fd);
    EXPECT_TRUE(a.valid());
    // Copying duplicates the descriptor under a new number, so both objects can close their own.
    FileDescriptor b(a);
    EXPECT_NE(b.getDescriptor(), fd);
    EXPECT_TRUE(b.valid());
    FileDescriptor c;
    EXPECT_FALSE(c.valid());
    FileDescriptor d(c);
    EXPECT_FALSE(d.valid());
    a.sync();
  }
  // F_GETFD fails on a closed descriptor, which shows the destructor ran close.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed with its object
  EXPECT_EQ(FileDescriptor::in().getDescriptor(), 0);
  EXPECT_EQ(FileDescriptor::err().getDescriptor(), 2);
  { FileDescriptor std1(1); }
  EXPECT_NE(fcntl(1, F_GETFD), -1);  // the standard descriptors stay open
}

// Returns 0 for a match and -300 for none. The compile result is not looked at, so an empty
// pattern shows up as the error from match.
long Match(const wchar_t* pattern, const wchar_t* text, bool ignoreCase = false) {
  GlobFilter g;
  g.compile(pattern, ignoreCase);
  return g.match(text);
}

TEST(GlobFilterTest, Matching) {
  // Text after a star is searched for once, and the rest must then fit. "*.txt" on "a.txt.txt"
  // finds ".txt" at index 1, leaving a second ".txt" unconsumed, so it fails. "a*b*c" on "axxbyyc"
  // finds b at index 3 and c at index 6, which is the end, so it matches. A final star accepts
  // whatever remains, even nothing.
  struct Case {
    const wchar_t* pattern;
    const wchar_t* text;
    bool ignoreCase;
    long want;
  } cases[] = {
      {L"*.txt", L"a.txt", false, 0},
      {L"*.txt", L".txt", false, 0},
      {L"*.txt", L"a.txt.bak", false, -300},
      {L"*.txt", L"a.txt.txt", false, -300},  // the first occurrence, never retried
      {L"a?c", L"abc", false, 0},
      {L"a?c", L"ac", false, -300},
      {L"a\\*c", L"a*c", false, 0},
      {L"a\\*c", L"abc", false, -300},
      {L"a\\?c", L"a?c", false, 0},
      {L"*", L"", false, 0},
      {L"*", L"anything", false, 0},
      {L"**", L"x", false, 0},
      {L"ABC*", L"abcdef", true, 0},
      {L"ABC*", L"abcdef", false, -300},
      {L"abc", L"abc", false, 0},
      {L"abc", L"abcd", false, -300},
      {L"abc", L"", false, -300},
      {L"a?", L"a", false, -300},
      {L"a?", L"ab", false, 0},
      {L"a??d", L"abcd", false, 0},
      {L"a*b*c", L"axxbyyc", false, 0},
      {L"*b", L"abab", false, -300},
      {L"?", L"", false, -300},
      {L"*?", L"ab", false, -300},  // a search for nothing never matches
      {L"X*Y", L"xaY", true, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Match(c.pattern, c.text, c.ignoreCase), c.want)
        << (const char*)String(c.pattern) << " / " << (const char*)String(c.text);
}

TEST(GlobFilterTest, CompiledSteps) {
  GlobFilter g;
  // The star makes no step of its own here: it turns the literal "cd" after it into a search. The
  // question mark becomes a step without text.
  g.compile(L"ab*cd?", false);
  const GlobFilter::GlobAtom* s = g.firstStep();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->operation, GlobFilter::GLOB_HERE);
  EXPECT_EQ(std::wstring(s->text), L"ab");
  s = s->next;
  EXPECT_EQ(s->operation, GlobFilter::GLOB_SEARCH);
  EXPECT_EQ(std::wstring(s->text), L"cd");
  s = s->next;
  EXPECT_EQ(s->operation, GlobFilter::GLOB_ONE);
  EXPECT_EQ(s->text, nullptr);
  EXPECT_EQ(s->next, nullptr);
}

TEST(GlobFilterTest, EmptyPatternAndComparison) {
  GlobFilter g;
  // An empty pattern compiles without error but leaves nothing to match with, so the return code
  // alone does not show that the filter is usable.
  EXPECT_EQ(g.compile(L"", false), BASE_OK);
  EXPECT_EQ(g.match(L"x"), BASE_ERR_GLOB_NOT_COMPILED);
  g.compile(L"a*", false);
  EXPECT_EQ(g.match(nullptr), BASE_ERR_RANGE);
  GlobFilter h;
  h.compile(L"a*", true);
  // Equality goes by the pattern; the differing case flags do not matter.
  EXPECT_TRUE(g == h);
  h.compile(L"b*", true);
  EXPECT_TRUE(g != h);
  g.compile(L"", false);  // recompiling to nothing clears
  EXPECT_FALSE(g.isCompiled());
}

}  // namespace
