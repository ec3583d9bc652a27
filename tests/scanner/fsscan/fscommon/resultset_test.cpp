// File records and result sets: the serialized form byte by byte, read back by a small
// python3 reader, memory and file families, sorting against LC_ALL=C sort, and the
// record's values against stat(1).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/FsResultSet.h"
#include "scanner/fsscan/fscommon/SysSync.h"
#include "scanner/scanner_testutil.h"

namespace {

using scannertest::TempDir;

// Checks file records and result sets by what they leave on disk and hand back. Records are
// serialized into a mapped file whose bytes are compared with strings built by hand and with the
// output of a python reader; damaged bytes go the other way and must be refused. Result sets are
// filled through their writer and drained through their reader, where the file family adds
// bookmarks, sorting and removal of its temporary file. ByteWide turns each byte into one wide
// character, so a two-byte UTF-8 letter becomes two characters.
std::wstring ByteWide(const std::string& s) {
  std::wstring out;
  for (unsigned char c : s) out += static_cast<wchar_t>(c);
  return out;
}
// Most significant byte first: 0x402 gives 00 00 04 02. The braced list of characters keeps the
// zero bytes, where a C string would end at the first one.
std::string Be32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// The stored length is the byte count plus one, so "/d" is written as 3 and two bytes. That leaves
// 0 for a null string and 1 for an empty one, which stay distinct when read back.
std::string Utf8Field(const std::string& utf8) { return Be32(static_cast<uint32_t>(utf8.size() + 1)) + utf8; }

// Neither a failed popen nor the exit status is reported; a command that fails shows up only as
// text that differs from what the caller expects.
std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

std::string WriteRecordsFile(const std::string& path, const std::vector<FsFileInfo>& records) {
  AbstractMmFile* f = SysFactory::createMmFile(ByteWide(path).c_str());
  EXPECT_TRUE(f->create());
  {
    // The inner scope matters: the file may be longer than its content while it is mapped, so the
    // serializer has to be gone before the bytes are read back for an exact comparison.
    FsSerializator_OnFile s(f, true);
    for (const FsFileInfo& r : records) EXPECT_EQ(r.saveObject(s), 0);
  }
  return scannertest::ReadFile(path);
}

// Path, name and MD5 are written for every record, then the mask, then only the values whose bit
// is set. Record a has size (0x2) and CRC (0x400), hence 0x402; record b has only the 0x800 value,
// 7. The three texts set no bit in the mask.
TEST(Serializer, ByteExactRecords) {
  TempDir dir("fsser");
  FsFileInfo a;
  a.setFilePath(L"/d");
  a.setFileName(L"\u00e9.txt");
  a.setMD5(L"");
  a.setFileSize(0x0102030405060708ull);
  a.setCRC32(0xdeadbeef);
  FsFileInfo b;  // null path and name, MD5 "0", empty mask
  b.setQ32(7);
  const std::string want = Utf8Field("/d") + Utf8Field("\xc3\xa9.txt") + Be32(1) + Be32(0x402) +
                           std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8) + Be32(0xdeadbeef) + Be32(0) + Be32(0) +
                           Utf8Field("0") + Be32(0x800) + Be32(7);
  EXPECT_EQ(WriteRecordsFile(dir / "r", {a, b}), want);
  // The slash binds tighter than the plus, so the path is joined before it is appended to the
  // command. The reader prints the numbers in decimal: 72623859790382856 is 0x0102030405060708.
  EXPECT_EQ(CommandOutput("python3 " ZOR_TEST_SRC_DIR "/read_resultset.py " + dir / "r"),
            "/d\t\xc3\xa9.txt\t\t402\t72623859790382856\t3735928559\n<null>\t<null>\t0\t800\t7\n");

  AbstractMmFile* f = SysFactory::createMmFile(ByteWide(dir / "r").c_str());
  ASSERT_TRUE(f->open());
  FsSerializator_OnFile s(f, true);
  FsFileInfo back;
  ASSERT_EQ(back.loadObject(s), 0);
  EXPECT_STREQ(back.getName(), L"\u00e9.txt");
  EXPECT_STREQ(back.getMD5(), L"");
  EXPECT_EQ(back.getCRC32(), 0xdeadbeefu);
  EXPECT_EQ(back.getMask(), 0x402u);
  ASSERT_EQ(back.loadObject(s), 0);
  // The same object was filled by the first record, so loading a null path must also clear the
  // "/d" it held.
  EXPECT_EQ(back.getPath(), nullptr);
  EXPECT_EQ(back.getQ32(), 7u);
  EXPECT_NE(back.loadObject(s), 0);  // the end
}

TEST(Serializer, DamagedInputIsRefused) {
  TempDir dir("fsser");
  // Each case breaks off at a later point of the record. Be32(10) promises nine bytes where three
  // follow, and mask 2 promises an eight-byte size where four follow. The cut mask passes its
  // length explicitly because "\0\0" taken as a C string would be empty.
  struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"length past the end", Be32(0x7fffffff) + "abc"},
      {"cut string", Be32(10) + "abc"},
      {"cut mask", Utf8Field("p") + Utf8Field("n") + Utf8Field("0") + std::string("\0\0", 2)},
      {"cut size", Utf8Field("p") + Utf8Field("n") + Utf8Field("0") + Be32(2) + Be32(1)},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(scannertest::WriteFile(dir / "bad", c.bytes));
    AbstractMmFile* f = SysFactory::createMmFile(ByteWide(dir / "bad").c_str());
    ASSERT_TRUE(f->open());
    FsSerializator_OnFile s(f, true);
    FsFileInfo r;
    EXPECT_NE(r.loadObject(s), 0) << c.what;
  }
  // Without a file the serializer can still be constructed; the error shows in getLastError, and
  // each call answers with its failure value instead of touching the null pointer.
  FsSerializator_OnFile none(nullptr, false);
  EXPECT_EQ(none.getLastError(), -1);
  EXPECT_FALSE(none.saveUnsigned32(1));
  EXPECT_EQ(none.loadString(), nullptr);
}

TEST(ResultSet, MemoryFamily) {
  FsResultSet_OnVector rs;
  FsResultSetWriter* w = rs.getWriter();
  EXPECT_EQ(rs.getWriter(), w);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(w->addRecord(L"/p", std::to_wstring(i).c_str(), i, 0, L"0", 0, 0), 0);
  FsResultSetReader* r = rs.getReader();
  EXPECT_EQ(rs.getReader(), r);
  EXPECT_EQ(rs.getWriter(), w);
  FsFileInfo rec;
  // A memory reader starts on the first record by itself, while the file reader answers false
  // until moveFirst is called.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(r->getNext(rec));
    EXPECT_EQ(std::wstring(rec.getName()), std::to_wstring(i));
    EXPECT_EQ(rec.getSize(), static_cast<uint64_t>(i));
  }
  EXPECT_FALSE(r->getNext(rec));
  // Sorting and bookmarks are refused here, and the refusal leaves the records readable after
  // moveFirst.
  EXPECT_FALSE(r->sort(2, 1, true));
  EXPECT_FALSE(r->setBookmark());
  r->moveFirst();
  EXPECT_TRUE(r->getNext(rec));
  // The caller frees the reader, and the result set is destroyed after it, so the set's destructor
  // must not touch the reader again.
  delete r;
}

class FileResultSet : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("TMPDIR");
    // The flag tells an unset TMPDIR from one set to an empty text, so TearDown can restore either
    // state exactly.
    if (old) saved_ = old, had_ = true;
    setenv("TMPDIR", dir.path().c_str(), 1);
  }
  void TearDown() override {
    if (had_) setenv("TMPDIR", saved_.c_str(), 1);
    else unsetenv("TMPDIR");
  }
  TempDir dir{"fsrs"};
  std::string saved_;
  bool had_ = false;
};

TEST_F(FileResultSet, WriteReadBookmarkSortAndCleanUp) {
  std::string name;
  FsResultSetReader* r;
  {
    FsResultSet_OnFile rs;
    ASSERT_NE(rs.fileName(), nullptr);
    // Copied into a string because the name is still needed after the result set that supplied the
    // pointer is destroyed.
    name = rs.fileName();
    // The system's temporary folder, whatever TMPDIR says.
    EXPECT_EQ(name.rfind(std::string(P_tmpdir) + "/fsq", 0), 0u) << name;
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The names include a leading dash, a space, quotes and a shell substitution, so a sort that
    // passed them through a command line or split them at blanks would give another result.
    const std::vector<std::string> names = {"b", "a b", "Z", "-x", "\xc3\xa9", "a", "$(x)", "\"q\""};
    for (const std::string& n : names)
      ASSERT_EQ(rs.getWriter()->addRecord(L"/d", ByteWide(n).c_str(), n.size(), 0, L"0", 1, 2), 0);
    r = rs.getReader();
  }
  // The reader outlives its result set and owns the file.
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  FsFileInfo rec;
  EXPECT_FALSE(r->getNext(rec));  // moveFirst first
  r->moveFirst();
  ASSERT_TRUE(r->getNext(rec));
  ASSERT_TRUE(r->setBookmark());
  int rest = 0;
  while (r->getNext(rec)) ++rest;
  // Eight records were written and one was read before the bookmark, so seven remain.
  EXPECT_EQ(rest, 7);
  ASSERT_TRUE(r->toBookmark());
  ASSERT_TRUE(r->getNext(rec));
  // The bookmark keeps the position after the first record, so the next one read is the second, "a
  // b".
  EXPECT_STREQ(rec.getName(), L"a b");
  EXPECT_FALSE(r->sort(0, 1, true));
  r->moveFirst();
  EXPECT_TRUE(r->getNext(rec));
  ASSERT_TRUE(r->sort(FSF_NAME, 1, true));
  r->moveFirst();
  std::string got;
  while (r->getNext(rec)) {
    std::wstring n = rec.getName();
    // ByteWide made two characters of the two-byte letter, so narrowing each character gives its
    // bytes back.
    for (wchar_t c : n) got += static_cast<char>(c);
    got += "\n";
  }
  // The wide names of these UTF-8 texts sort as their bytes do.
  ASSERT_TRUE(scannertest::WriteFile(dir / "names", "b\na b\nZ\n-x\n\xc3\xa9\na\n$(x)\n\"q\"\n"));
  // Byte order puts "q" in quotes (0x22) first, then $(x), -x, Z, a, a b, b, and the non-ASCII
  // name last.
  std::string sorted = CommandOutput("LC_ALL=C sort " + dir / "names");
  std::string gotUtf8;
  for (size_t i = 0; i < got.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(got[i]);
    if (c == 0xe9) gotUtf8 += "\xc3\xa9";
    else gotUtf8 += static_cast<char>(c);
  }
  EXPECT_EQ(gotUtf8, sorted);
  delete r;
  EXPECT_NE(stat(name.c_str(), &st), 0);
}

TEST_F(FileResultSet, UnreadSetRemovesItsFileAndHandlersWork) {
  std::string name;
  {
    FsResultSet_OnFile rs;
    name = rs.fileName();
    rs.getWriter()->addRecord(L"/d", L"n", 1, 0, L"0", 0, 0);
  }
  struct stat st;
  EXPECT_NE(stat(name.c_str(), &st), 0);
  FsResourceManager& m = FsResourceManager::getInstance();
  // The manager is one shared instance that may already hold handlers, so the counts are compared
  // with this starting value and not with zero.
  size_t before = m.size();
  {
    FsResultSet_OnFile rs;
    EXPECT_EQ(m.size(), before + 1);
    name = rs.fileName();
    // A cleanup call with 0 leaves the file in place, whereas 9 removes it. The set's destructor
    // then has to cope with a file that is already gone and still drop its handler.
    m.invokeCleanupHandlers(0);
    EXPECT_EQ(stat(name.c_str(), &st), 0);
    m.invokeCleanupHandlers(9);
    EXPECT_NE(stat(name.c_str(), &st), 0);
  }
  EXPECT_EQ(m.size(), before);
  // Being static, the counter can be used by the lambda without a capture, which keeps the lambda
  // convertible to a plain function pointer.
  static int calls;
  calls = 0;
  auto h = [](int, void*) { ++calls; };
  int data;
  m.addCleanupHandler(h, &data);
  m.addCleanupHandler(h, &data);
  // Registering the same pair twice makes two entries and a removal takes away one, so exactly one
  // call remains.
  m.removeCleanupHandler(h, &data);
  m.invokeCleanupHandlers(1);
  EXPECT_EQ(calls, 1);
  m.removeCleanupHandler(h, &data);
  EXPECT_EQ(m.size(), before);
}

TEST(FsFileInfo, ValuesAgreeWithStat) {
  TempDir dir("fsinfo");
  ASSERT_TRUE(scannertest::WriteFile(dir / "twenty", std::string(20, 'x')));
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0750), 0);
  ASSERT_EQ(symlink((dir / "sub").c_str(), (dir / "link").c_str()), 0);
  for (const char* name : {"twenty", "sub", "link"}) {
    FsFileInfo r;
    r.setFilePath(ByteWide(dir.path()).c_str());
    r.setFileName(ByteWide(name).c_str());
    std::string want = CommandOutput("stat -c '%s %i %d %u %g %X %Z %Y %h %f' " + dir / name);
    unsigned long long size, ino, dev;
    unsigned uid, gid, links, mode;
    long long at, ct, mt;
    ASSERT_EQ(sscanf(want.c_str(), "%llu %llu %llu %u %u %lld %lld %lld %u %x", &size, &ino, &dev, &uid, &gid, &at, &ct,
                     &mt, &links, &mode),
              10);
    EXPECT_EQ(r.getSize(), size) << name;
    // The record keeps inode numbers and times in 32 bits, so the wider values from stat are cut
    // the same way before comparing.
    EXPECT_EQ(r.getINode(), static_cast<uint32_t>(ino)) << name;
    EXPECT_EQ(r.getUserId(), uid);
    EXPECT_EQ(r.getGroupId(), gid);
    EXPECT_EQ(r.getLastAccessTime(), static_cast<int32_t>(at));
    EXPECT_EQ(r.getCreateTime(), static_cast<int32_t>(ct));
    EXPECT_EQ(r.getLastModifyTime(), static_cast<int32_t>(mt));
    uint32_t attr = r.getAttr();
    if (!strcmp(name, "twenty")) {
      EXPECT_EQ(attr & 0xF001, FSA_REGULAR);
    } else if (!strcmp(name, "sub")) {
      // Mode 0750 grants five permissions, matched by five flags. The mode passes through the
      // umask, so this holds for 022 but not for one that takes away group rights.
      EXPECT_EQ(attr, FSA_DIRECTORY | 0x2 | 0x4 | 0x8 | 0x10 | 0x40);
    } else {
      EXPECT_EQ(attr & 0xF001, FSA_LINK);  // described, not followed
    }
    EXPECT_EQ(r.getMask(), FSI_STAT_ALL);
  }
  FsFileInfo set;
  set.setFilePath(ByteWide(dir.path()).c_str());
  set.setFileName(L"twenty");
  set.setFileSize(10);
  EXPECT_EQ(set.getSize(), 10u);
  // The file holds 20 bytes. Reading the attributes fetches the stat values, but a size set by
  // hand must survive that.
  set.getAttr();
  EXPECT_EQ(set.getSize(), 10u);
  FsFileInfo missing;
  missing.setFilePath(ByteWide(dir.path()).c_str());
  missing.setFileName(L"missing");
  EXPECT_EQ(missing.getAttr(), 0u);
  EXPECT_TRUE(missing.statFailed());
  EXPECT_EQ(missing.getMask(), 0u);
  FsFileInfo fresh;
  EXPECT_STREQ(fresh.getMD5(), L"0");
  EXPECT_EQ(fresh.getCRC32(), 0u);
  fresh.setCRC32(5);
  fresh.setQ32(6);
  FsFileInfo copy(fresh);
  EXPECT_EQ(copy.getCRC32(), 5u);
  EXPECT_EQ(copy.getQ32(), 6u);
  // One slash joins the parts even if the folder already ends in one, and an empty folder adds
  // none. The array belongs to the caller, who frees it with delete[].
  wchar_t* p = FsFileInfo::getPathName(L"/a/", L"b");
  EXPECT_STREQ(p, L"/a/b");
  delete[] p;
  p = FsFileInfo::getPathName(L"", L"b");
  EXPECT_STREQ(p, L"b");
  delete[] p;
  FsFileInfo x, y;
  x.setFilePath(L"/a");
  x.setFileName(L"b");
  y.setFilePath(L"/a");
  y.setFileName(L"c");
  EXPECT_TRUE(x.compare(y, FSF_NAME, 4, true));
  EXPECT_TRUE(x.compare(y, FSF_PATH, 0, true));
  // Operator 0 tests equality: the folders are the same, but /a/b and /a/c differ. An unknown
  // field number such as 9 gives false.
  EXPECT_FALSE(x.compare(y, FSF_FULLNAME, 0, true));
  EXPECT_FALSE(x.compare(y, 9, 0, true));
  // A record without a folder or a name matches nothing by that text, under any operator.
  FsFileInfo bare, alsoBare;
  for (unsigned op : {0u, 1u, 2u, 5u}) {
    EXPECT_FALSE(bare.compare(alsoBare, FSF_PATH, op, true)) << op;
    EXPECT_FALSE(bare.compare(alsoBare, FSF_NAME, op, true)) << op;
    EXPECT_FALSE(bare.compare(alsoBare, FSF_FULLNAME, op, true)) << op;
  }
  bare.setFileName(L"b");
  EXPECT_FALSE(bare.compare(x, FSF_FULLNAME, 5, true));
  EXPECT_TRUE(bare.compare(x, FSF_NAME, 0, true));
}

}  // namespace
