// Characters, files, names, paths, lists, string buffers, property lists, processes,
// system values, message identifiers and the reporting helpers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "scanner/logging/kivo/src/CxReport.h"
#include "scanner/logging/kivo/src/CxStringBuff.h"
#include "scanner/logging/kivo/src/pur/pur.h"
#include "scanner/logging/kivo/src/util/CxFile.h"
#include "scanner/logging/kivo/src/util/CxProcess.h"
#include "scanner/logging/kivo/src/util/CxPropList.h"
#include "scanner/logging/kivo/src/util/CxTMSID.h"
#include "scanner/logging/kivo/src/util/Tos.h"
#include "scanner/scanner_testutil.h"

namespace {

using scannertest::ReadFile;
using scannertest::TempDir;
using scannertest::WriteFile;

TEST(CxCharTest, Classes) {
  EXPECT_TRUE(CxIsASCIIDigit('7'));
  EXPECT_FALSE(CxIsASCIIDigit('a'));
  EXPECT_TRUE(CxIsLocalDigit('0'));
  EXPECT_TRUE(CxIsASCIIAlpha('z'));
  // A byte above 0x7F is no ASCII letter, even where a local character set has a letter there.
  EXPECT_FALSE(CxIsASCIIAlpha(0xe4));
  char text[] = "abc";
  // The return value is the number of bytes handled, and text that is ASCII already comes out
  // unchanged.
  EXPECT_EQ(CxETOA(text, 3), 3u);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(CxETOA(text, 0), 0u);
}

TEST(CxFileTest, OpenReadWriteSeekTruncate) {
  TempDir dir;
  int fd = -5;
  std::string dos = dir.path() + "\\f.txt";  // backslashes become slashes
  // CxFileOpen takes no mode, so a file it creates gets 0600, as checked below; CxFileOpenMode is
  // the variant for another mode.
  ASSERT_EQ(CxFileOpen(&fd, dos.c_str(), O_RDWR | O_CREAT).kind, '-');
  struct stat st;
  ASSERT_EQ(stat((dir / "f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  int32_t count = 0;
  ASSERT_EQ(CxFileWrite(&fd, "0123456789", 10, &count).kind, '-');
  EXPECT_EQ(count, 10);
  // Seeking past the end succeeds and does not lengthen the file: the size read further down is
  // still 10.
  EXPECT_EQ(CxFileSeek(&fd, 100, SEEK_SET).kind, '-');
  EXPECT_EQ(CxFileSeek(&fd, 2, SEEK_SET).kind, '-');
  char buf[8];
  ASSERT_EQ(CxFileRead(&fd, buf, 3, &count).kind, '-');
  // The read started at offset 2 and put no NUL behind its three bytes, so the string is built
  // with an explicit length.
  EXPECT_EQ(std::string(buf, 3), "234");
  int64_t size = 0;
  EXPECT_EQ(CxFileGetSize(&fd, &size).kind, '-');
  EXPECT_EQ(size, 10);
  EXPECT_EQ(CxFileFlush(&fd).kind, '-');
  // Truncation goes to length 0, not to the current position, which is 5 after the read.
  EXPECT_EQ(CxFileTrunc(&fd).kind, '-');
  CxFileGetSize(&fd, &size);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(CxFileClose(&fd).kind, '-');
  EXPECT_EQ(fd, -1);
  // The close has set fd to -1, so a later read through it fails, and count becomes -1 rather than
  // keeping its old value.
  EXPECT_EQ(CxFileRead(&fd, buf, 1, &count).kind, 'p');
  EXPECT_EQ(count, -1);
  EXPECT_EQ(CxFileRead(nullptr, buf, 1, &count).code, 22);
  EXPECT_EQ(CxFileWrite(&fd, nullptr, 1, &count).code, 22);
  // A plain number standing in for a stale value: a failed open must overwrite it with -1, so that
  // nobody goes on to use or close a descriptor that is not theirs.
  fd = 3;
  EXPECT_EQ(CxFileOpen(&fd, (dir / "missing/x").c_str(), O_RDONLY).kind, 'p');
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(CxFileOpen(&fd, "", O_RDONLY).code, 22);
  ASSERT_EQ(CxFileOpenMode(&fd, (dir / "g").c_str(), O_WRONLY | O_CREAT, 0640).kind, '-');
  CxFileClose(&fd);
  stat((dir / "g").c_str(), &st);
  // The expectation allows for a usual umask of 022: it clears write permission for group and
  // others, which 0640 does not grant, so the result is 0640 either way.
  EXPECT_EQ(st.st_mode & 0777, 0640 & ~0022 & 0777);
}

TEST(CxFileTest, OpenGivesTheFlagsAsTheyAreAndCloseAlwaysCloses) {
  TempDir dir;
  int fd = -1;
  ASSERT_EQ(CxFileOpen(&fd, (dir / "h").c_str(), O_RDWR | O_CREAT).kind, '-');
  // Nothing beyond the caller's flags: the descriptor stays open across exec.
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_EQ(CxFileClose(&fd).kind, '-');
  EXPECT_EQ(fd, -1);
  // A descriptor that is closed already is closed again, and the system's answer is given.
  CxStatus again = CxFileClose(&fd);
  // The handle holds -1 by now, and the call still goes to the system, whose EBADF is passed on.
  EXPECT_EQ(again.kind, 'p');
  EXPECT_EQ(again.code, EBADF);
  EXPECT_EQ(fd, -1);
}

TEST(CxFileTest, Names) {
  char buf[8];
  EXPECT_EQ(CxFileNameLocalize("a\\b\\c", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "a/b/c");
  EXPECT_EQ(CxFileNameLocalize("12345678", buf, sizeof buf), 0);  // no room for the NUL
  EXPECT_EQ(CxFileNameLocalize(nullptr, buf, sizeof buf), 0);
  EXPECT_EQ(CxFileNameLocalize("a", buf, 0), 0);
  EXPECT_EQ(CxFileNameGetNative("x\\y", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "x/y");
  EXPECT_EQ(CxFileNameGetNative(nullptr, buf, sizeof buf), 0);
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir / "n", "12345"));
  int64_t size = 0;
  EXPECT_EQ(CxFileNameGetSize((dir / "n").c_str(), &size).kind, '-');
  EXPECT_EQ(size, 5);
  EXPECT_EQ(CxFileNameGetSize("", &size).code, 22);
  CxFileInfo info;
  ASSERT_EQ(CxFileNameGetInfo(&info, (dir / "n").c_str()).kind, '-');
  EXPECT_EQ(info.size, 5);
  EXPECT_GT(info.modified, 1600000000);
  // The target is spelled with a backslash and is found below under a slash, so names are
  // localized on rename as well as on open.
  EXPECT_EQ(CxFileNameRename((dir / "n").c_str(), (dir.path() + "\\m").c_str()).kind, '-');
  EXPECT_EQ(ReadFile(dir / "m"), "12345");
  EXPECT_EQ(CxFileNameRemove((dir / "m").c_str()).kind, '-');
  // The file is gone after the first removal, and a missing file is reported as an error.
  EXPECT_EQ(CxFileNameRemove((dir / "m").c_str()).kind, 'p');
}

TEST(CxFilePathTest, RecordsAndParents) {
  CxFilePath p;
  EXPECT_EQ(CxInitFilePath(&p, "a/b/c"), 1);
  EXPECT_EQ(p.length, 5);
  // The separator field is the index of the last slash: in "a/b/c" the slashes are at 1 and 3.
  EXPECT_EQ(p.separator, 3);
  EXPECT_EQ(CxInitFilePath(&p, "a\\b"), 1);
  EXPECT_STREQ(p.text, "a/b");
  std::string exact(255, 'x');
  EXPECT_EQ(CxInitFilePath(&p, exact.c_str()), 0);  // it does not end within 255 characters
  EXPECT_EQ(p.length, -1);
  // 254 characters and the NUL fill 255 bytes, the longest text that a record accepts; a refused
  // one leaves length and separator at -1.
  EXPECT_EQ(CxInitFilePath(&p, exact.substr(1).c_str()), 1);
  EXPECT_EQ(p.length, 254);
  EXPECT_EQ(CxInitFilePath(&p, nullptr), 0);
  EXPECT_EQ(p.separator, -1);
  CxFilePath parent;
  // The parent is the text before the last slash, so for "/a" it is empty, not "/".
  // CxFilePathMkdirs meets this case for a missing directory right under the root.
  CxInitFilePath(&p, "/a");
  ASSERT_EQ(CxFilePathParent(&p, &parent), 1);
  EXPECT_EQ(parent.length, 0);
  CxInitFilePath(&p, "/x/y/z");
  ASSERT_EQ(CxFilePathParent(&p, &parent), 1);
  EXPECT_STREQ(parent.text, "/x/y");
  // The parent is a complete record with its own separator: the last slash of "/x/y" is at 2.
  EXPECT_EQ(parent.separator, 2);
  CxInitFilePath(&p, "plain");
  // Without a slash there is no parent, and the call returns 0.
  EXPECT_EQ(CxFilePathParent(&p, &parent), 0);
  EXPECT_EQ(CxFilePathParent(nullptr, &parent), 0);
}

TEST(CxFilePathTest, DirectoryQuestionsAndCreation) {
  TempDir dir;
  CxFilePath p;
  CxInitFilePath(&p, dir.path().c_str());
  // Zero means yes here. Other results are error numbers that tell why not: 20 for a plain file, 2
  // for a missing name, 22 for a null record or an empty path.
  EXPECT_EQ(CxFilePathIsDir(&p), 0);
  EXPECT_EQ(CxFilePathExists(&p), 0);
  ASSERT_TRUE(WriteFile(dir / "f", ""));
  CxInitFilePath(&p, (dir / "f").c_str());
  EXPECT_EQ(CxFilePathIsDir(&p), 20);
  CxInitFilePath(&p, (dir / "none").c_str());
  EXPECT_EQ(CxFilePathIsDir(&p), 2);
  EXPECT_EQ(CxFilePathExists(&p), 2);
  EXPECT_EQ(CxFilePathIsDir(nullptr), 22);
  CxInitFilePath(&p, "");
  EXPECT_EQ(CxFilePathIsDir(&p), 22);
  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  // The paths below are relative, so the process moves into the folder, and back again at the end
  // because the working directory is shared by all tests.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  CxInitFilePath(&p, "a/b");
  // Neither "a" nor "a/b" exists yet, so the parent is made first.
  EXPECT_EQ(CxFilePathMkdirs(&p, 0750), 0);
  struct stat st;
  ASSERT_EQ(stat("a/b", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750);
  // A directory that is already there counts as success, so callers need not check beforehand.
  EXPECT_EQ(CxFilePathMkdirs(&p, 0750), 0);  // exists
  CxInitFilePath(&p, "f/sub");
  EXPECT_EQ(CxFilePathMkdirs(&p, 0750), 20);  // the parent is a file
  ASSERT_EQ(chdir(old), 0);
  // A missing directory right under the root: its empty parent is refused.
  CxInitFilePath(&p, "/no-such-dir-for-tests");
  EXPECT_EQ(CxFilePathMkdirs(&p, 0755), 22);
}

// A name that stands for something other than a directory (here a link leading nowhere)
// is no directory made: the call fails and nothing is made or changed through the link.
TEST(CxFilePathTest, ANameThatIsNoDirectoryIsNotReportedMade) {
  TempDir dir("cxmkdirs");
  ASSERT_FALSE(dir.path().empty());
  const std::string link = dir.path() + "/link", target = dir.path() + "/gone";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  CxFilePath p;
  CxInitFilePath(&p, link.c_str());
  // Looking through the link finds no directory, yet the name is taken and cannot be made; the
  // result is 2, not success.
  EXPECT_EQ(CxFilePathMkdirs(&p, 0750), 2);
  struct stat st;
  // stat follows the link and so shows that no target was created, while lstat below looks at the
  // link itself.
  EXPECT_NE(stat(target.c_str(), &st), 0);
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(CxListTest, Growth) {
  void* array = nullptr;
  int32_t cap = 0, count = 7;
  // A first allocation takes exactly the size asked for and sets count to 0, whatever it held
  // before.
  ASSERT_EQ(CxListEnsureCapacity(&array, &cap, &count, 5, 4), 1);
  EXPECT_EQ(cap, 5);
  EXPECT_EQ(count, 0);
  // The capacity is set by hand to start the growth from a chosen value. Later growth lands on the
  // power of two above the request: 16 gives 32, 15 gives 16 and 40 gives 64.
  cap = 10;
  ASSERT_EQ(CxListEnsureCapacity(&array, &cap, &count, 16, 4), 1);
  EXPECT_EQ(cap, 32);
  cap = 10;
  ASSERT_EQ(CxListEnsureCapacity(&array, &cap, &count, 15, 4), 1);
  EXPECT_EQ(cap, 16);
  ASSERT_EQ(CxListEnsureCapacity(&array, &cap, &count, 40, 4), 1);
  EXPECT_EQ(cap, 64);
  EXPECT_EQ(CxListEnsureCapacity(nullptr, &cap, &count, 1, 4), 0);
  // A series step past the 32-bit capacity is refused and leaves the array as it was.
  EXPECT_EQ(CxListEnsureCapacity(&array, &cap, &count, INT32_MAX, 4), 0);
  EXPECT_EQ(cap, 64);
  EXPECT_NE(array, nullptr);
  CxListDiscard(&array, &cap, &count);
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(cap, 0);
  CxListDiscard(nullptr, &cap, &count);
}

TEST(CxListTest, AFirstArrayOfNoElementsIsAnAllocationFailure) {
  void* array = nullptr;
  // These values must survive the failure; a successful first allocation would have replaced the
  // capacity and reset the count.
  int32_t cap = 3, count = 2;
  // The allocator gives nothing for 0 bytes.
  EXPECT_EQ(CxListEnsureCapacity(&array, &cap, &count, 0, 4), 0);
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(cap, 3);
  EXPECT_EQ(count, 2);
}

TEST(CxStringBuffTest, AppendsAndGrowth) {
  CxStringBuff b{};
  EXPECT_EQ(CxStringBuffTakeStr(&b), nullptr);  // never had storage
  ASSERT_TRUE(CxStringBuffAppendChar(&b, 'x'));
  EXPECT_EQ(b.capacity, 1024);
  std::string big(1500, 'y');
  // 1 + 1500 characters and the NUL need 1502 bytes, so the 1024 are doubled once.
  ASSERT_TRUE(CxStringBuffAppendStr(&b, big.c_str()));
  EXPECT_EQ(b.capacity, 2048);
  EXPECT_EQ(b.length, 1501);
  // A restart empties the text but keeps the storage, which is why the capacity stays at 2048.
  CxStringBuffRestart(&b);
  EXPECT_EQ(b.length, 0);
  EXPECT_EQ(b.capacity, 2048);
  EXPECT_STREQ(CxStringBuffPeekStr(&b), "");
  // INT64_MIN is the hard case: its positive counterpart does not fit in 64 signed bits, so it
  // cannot simply be negated before its digits are written.
  for (int64_t v : {int64_t(0), int64_t(-1), int64_t(9223372036854775807LL), INT64_MIN}) {
    CxStringBuffAppendInt64(&b, v);
    CxStringBuffAppendChar(&b, ' ');
  }
  CxStringBuffAppendUInt64(&b, 18446744073709551615ULL);
  CxStringBuffAppendChar(&b, ' ');
  CxStringBuffAppendInt32(&b, -2147483647 - 1);
  EXPECT_STREQ(CxStringBuffPeekStr(&b),
               "0 -1 9223372036854775807 -9223372036854775808 18446744073709551615 -2147483648");
  CxStringBuffRestart(&b);
  CxStringBuffAppendEBCDICInt64(&b, -305);
  // The sign becomes 0x60 and each digit 0xF0 plus its value, so -305 is four bytes: 60 F3 F0 F5.
  EXPECT_STREQ(CxStringBuffPeekStr(&b), "\x60\xf3\xf0\xf5");
  CxStringBuffRestart(&b);
  // The limit is an upper bound: 3 cuts "abcdef", 10 stops at the end of "gh", and -1 stands for
  // no limit.
  ASSERT_TRUE(CxStringBuffAppendStrN(&b, "abcdef", 3));
  ASSERT_TRUE(CxStringBuffAppendStrN(&b, "gh", 10));
  ASSERT_TRUE(CxStringBuffAppendStrN(&b, "ij", -1));
  EXPECT_STREQ(CxStringBuffPeekStr(&b), "abcghij");
  EXPECT_FALSE(CxStringBuffAppendStr(&b, nullptr));
  EXPECT_FALSE(CxStringBuffAppendStr(nullptr, "x"));
  // A copy leaves the buffer's own text in place, whereas taking hands over the storage itself and
  // leaves b.text null. Both results are the caller's to free, and after the take b has nothing
  // left to discard.
  char* copy = CxStringBuffCopyStr(&b);
  EXPECT_STREQ(copy, "abcghij");
  TosMemoryFree(copy);
  char* taken = CxStringBuffTakeStr(&b);
  EXPECT_STREQ(taken, "abcghij");
  EXPECT_EQ(b.text, nullptr);
  TosMemoryFree(taken);
}

// Growth that cannot be had fails with the buffer as it was, also for a buffer that had
// no storage yet, and a fresh buffer gets its whole first size at once.
TEST(CxStringBuffTest, FailedGrowthLeavesTheBufferAsItWas) {
  CxStringBuff empty{};
  EXPECT_FALSE(CxStringBuffReserve(&empty, INT32_MAX));
  // The stated limit decides how much room is reserved, not the three characters present, so the
  // call fails although "abc" would fit.
  EXPECT_FALSE(CxStringBuffAppendStrN(&empty, "abc", INT32_MAX));
  EXPECT_EQ(empty.text, nullptr);
  EXPECT_EQ(empty.capacity, 0);
  EXPECT_EQ(empty.length, 0);

  CxStringBuff held{};
  ASSERT_TRUE(CxStringBuffAppendStr(&held, "kept"));
  // The pointer is kept to show that the storage was neither moved nor replaced by the failed
  // call.
  char* before = held.text;
  EXPECT_FALSE(CxStringBuffAppendStrN(&held, "abc", INT32_MAX));
  EXPECT_EQ(held.text, before);
  EXPECT_EQ(held.capacity, 1024);
  EXPECT_EQ(held.length, 4);
  EXPECT_STREQ(CxStringBuffPeekStr(&held), "kept");
  CxStringBuffDiscard(&held);

  CxStringBuff fresh{};
  std::string big(3000, 'z');
  ASSERT_TRUE(CxStringBuffAppendStr(&fresh, big.c_str()));
  // 3000 characters and the NUL need 3001 bytes: 1024 doubles to 2048 and then to 4096.
  EXPECT_EQ(fresh.capacity, 4096);
  EXPECT_EQ(fresh.length, 3000);
  CxStringBuffDiscard(&fresh);
}

// A fresh buffer's first 1,024 bytes take a text of 1,023 bytes and its NUL; one byte
// more doubles them.
TEST(CxStringBuffTest, FirstStorageHoldsExactlyItsSize) {
  CxStringBuff b{};
  const std::string fits(1023, 'a');
  ASSERT_TRUE(CxStringBuffAppendStr(&b, fits.c_str()));
  EXPECT_EQ(b.capacity, 1024);
  // The text is now 1024 characters long and needs 1025 bytes with its NUL.
  ASSERT_TRUE(CxStringBuffAppendChar(&b, 'b'));
  EXPECT_EQ(b.capacity, 2048);
  EXPECT_EQ(b.length, 1024);
  CxStringBuffDiscard(&b);
  // Room is reserved for the limit of 1023 and a NUL, which is exactly the first size, so no
  // doubling follows.
  ASSERT_TRUE(CxStringBuffAppendStrN(&b, "xyz", 1023));
  EXPECT_EQ(b.capacity, 1024);
  CxStringBuffDiscard(&b);
}

TEST(CxStringBuffTest, Utf8Forms) {
  // The values sit on both sides of each length's limit. Two to six bytes carry 11, 16, 21, 26 and
  // 31 bits, so 0x7FF is the last value of two bytes and 0x800 the first of three. Values past
  // 0x10FFFF are encoded as well, up to 31 bits.
  struct Case {
    uint32_t cp;
    size_t bytes;
  } cases[] = {{0x7F, 1}, {0x80, 2}, {0x7FF, 2}, {0x800, 3}, {0xFFFF, 3}, {0x10000, 4}, {0x10FFFF, 4},
               {0x1FFFFF, 4}, {0x200000, 5}, {0x3FFFFFF, 5}, {0x4000000, 6}, {0x7FFFFFFF, 6}};
  for (const Case& c : cases) {
    CxStringBuff b{};
    ASSERT_TRUE(CxStringBuffAppendUTF32Char(&b, c.cp));
    EXPECT_EQ((size_t)b.length, c.bytes) << std::hex << c.cp;
    CxStringBuffDiscard(&b);
  }
  CxStringBuff b{};
  CxStringBuffAppendUCS2Char(&b, 0x20AC);
  EXPECT_STREQ(CxStringBuffPeekStr(&b), "\xe2\x82\xac");
  CxStringBuffRestart(&b);
  CxStringBuffAppendUTF32Char(&b, 0x7FFFFFFF);
  // All 31 bits are set: one goes into the first byte and six into each of the five that follow.
  EXPECT_EQ(std::string(b.text, 6), "\xfd\xbf\xbf\xbf\xbf\xbf");
  CxStringBuffDiscard(&b);
}

TEST(CxStringBuffTest, InsertPackAndWideText) {
  CxStringBuff b{};
  CxStringBuffAppendStr(&b, "ac");
  EXPECT_TRUE(CxStringBuffInsertStr(&b, "b", 1));
  EXPECT_TRUE(CxStringBuffInsertStr(&b, "d", 3));  // at the length: appends
  // The length is 4 at this point, so position 5 would leave a gap and is refused with the text
  // unchanged.
  EXPECT_FALSE(CxStringBuffInsertStr(&b, "e", 5));
  EXPECT_STREQ(CxStringBuffPeekStr(&b), "abcd");
  EXPECT_TRUE(CxStringBuffPack(&b));
  // Packing shrinks the storage to the text and its NUL, here 4 + 1. It returns true when it
  // changed something, so a second call gives false.
  EXPECT_EQ(b.capacity, 5);
  EXPECT_FALSE(CxStringBuffPack(&b));  // already that size
  CxStringBuffRestart(&b);
  EXPECT_TRUE(CxStringBuffPack(&b));  // empty: discarded
  EXPECT_EQ(b.text, nullptr);
  const pur_wchar_t wide[] = {'a', 0xE4, 0x20AC, 'z', 0};
  ASSERT_TRUE(CxStringBuffAppendWStrN(&b, utf8_cs, wide, -1));
  EXPECT_STREQ(CxStringBuffPeekStr(&b), "a\xc3\xa4\xe2\x82\xac" "z");
  CxStringBuffRestart(&b);
  // The limit counts bytes written, not wide characters: 'a' and 0xE4 take 1 + 2, and the three
  // bytes of 0x20AC would make 6. Appending stops there, so 'z' is left out too, and the call
  // still succeeds.
  ASSERT_TRUE(CxStringBuffAppendWStrN(&b, utf8_cs, wide, 5));  // the euro sign would pass 5
  EXPECT_STREQ(CxStringBuffPeekStr(&b), "a\xc3\xa4");
  const pur_wchar_t empty[] = {0};
  EXPECT_TRUE(CxStringBuffAppendWStrN(&b, utf8_cs, empty, -1));
  CxStringBuffRestart(&b);
  // 0xD800 is the first half of a surrogate pair and 'r' is no second half, so the conversion
  // fails at that point.
  const pur_wchar_t half[] = {'q', 0xD800, 'r', 0};
  EXPECT_FALSE(CxStringBuffAppendWStrN(&b, utf8_cs, half, -1));
  EXPECT_STREQ(CxStringBuffPeekStr(&b), "q");  // what came before stays
  CxStringBuffDiscard(&b);
}

TEST(CxStringBuffTest, ChangeCodeSet) {
  CxStringBuff b{};
  CxStringBuffAppendStr(&b, "a\xe4");
  uc_ch_t* os = os_cs;  // bytes copied as they are
  ASSERT_TRUE(CxStringBuffChangeToUTF8(os, &b));
  // The lone byte 0xE4 is not valid UTF-8; it survives because this code set copies bytes without
  // converting them.
  EXPECT_STREQ(CxStringBuffPeekStr(&b), "a\xe4");
  uc_ch_t* internal = pur_cs_new("INTERNAL37");
  CxStringBuffRestart(&b);
  CxStringBuffAppendStr(&b, "xyz");
  ASSERT_TRUE(CxStringBuffChangeFromUTF8(utf8_cs, &b));
  EXPECT_STREQ(CxStringBuffPeekStr(&b), "xyz");
  CxStringBuffRestart(&b);
  // 0xC3 announces a second byte that is not there. The conversion fails and the buffer keeps its
  // former text, unlike a failed append of wide text, which keeps the part already converted.
  CxStringBuffAppendStr(&b, "a\xc3");  // cut off in the middle of a character
  EXPECT_FALSE(CxStringBuffChangeFromUTF8(utf8_cs, &b));
  EXPECT_STREQ(CxStringBuffPeekStr(&b), "a\xc3");
  pur_cs_free(internal);
  CxStringBuffDiscard(&b);
}

TEST(CxPropListTest, KeysValuesAndIteration) {
  CxPropList l{};
  CxPropListIter empty = CxPropListIterator(&l);
  // An iterator on an empty list is allowed and gives a null key, so a loop can test the key
  // first.
  EXPECT_EQ(CxPropListIterPeekKey(empty), nullptr);
  ASSERT_TRUE(CxPropListPutStr(&l, "a", "1"));
  EXPECT_EQ(l.capacity, 32);
  CxPropListIter one = CxPropListIterator(&l);
  EXPECT_STREQ(CxPropListIterPeekKey(one), "a");
  EXPECT_STREQ(CxPropListIterPeekVal(one), "1");
  EXPECT_FALSE(CxPropListIterHasNext(one));
  // Stepping past the last entry gives an iterator without a list and with index 0, not one that
  // points behind the entries.
  CxPropListIter past = CxPropListIterNext(one);
  EXPECT_EQ(past.list, nullptr);
  EXPECT_EQ(past.index, 0);
  ASSERT_TRUE(CxPropListPutStr(&l, "b", "2"));
  ASSERT_TRUE(CxPropListPutStr(&l, "c", "3"));
  // Putting an existing key replaces its value in place, so the list still has three entries.
  ASSERT_TRUE(CxPropListPutStr(&l, "a", "one"));
  bool found = false;
  EXPECT_STREQ(CxPropListPeekStr(&l, "a", &found), "one");
  EXPECT_TRUE(found);
  EXPECT_EQ(CxPropListPeekStr(&l, "zz", &found), nullptr);
  EXPECT_FALSE(found);
  EXPECT_TRUE(CxPropListHasKey(&l, "b"));
  // The copy is the caller's to free, whereas a peeked value belongs to the list. The found flag
  // may be null.
  char* copy = CxPropListCopyStr(&l, "b", nullptr);
  EXPECT_STREQ(copy, "2");
  TosMemoryFree(copy);
  // The gap is filled with the last entry, so a, b, c becomes c, b: removal changes the order, and
  // an iterator's index may then mean another entry.
  EXPECT_TRUE(CxPropListRemove(&l, "a"));
  EXPECT_FALSE(CxPropListRemove(&l, "a"));
  CxPropListIter it = CxPropListIterator(&l);
  EXPECT_STREQ(CxPropListIterPeekKey(it), "c");  // the last entry moved to the front
  EXPECT_TRUE(CxPropListIterHasNext(it));
  it = CxPropListIterNext(it);
  char* key = CxPropListIterCopyKey(it);
  char* val = CxPropListIterCopyVal(it);
  EXPECT_STREQ(key, "b");
  EXPECT_STREQ(val, "2");
  TosMemoryFree(key);
  TosMemoryFree(val);
  EXPECT_FALSE(CxPropListPutStr(&l, nullptr, "x"));
  EXPECT_FALSE(CxPropListPutStr(&l, "x", nullptr));
  // Two entries were left and 100 new keys make 102, so the capacity doubles from 32 to 64 and
  // then to 128.
  for (int i = 0; i < 100; ++i) CxPropListPutStr(&l, ("k" + std::to_string(i)).c_str(), "v");
  EXPECT_EQ(l.count, 102);
  EXPECT_EQ(l.capacity, 128);
  CxPropListDiscard(&l);
  EXPECT_EQ(l.count, 0);
  EXPECT_EQ(l.entries, nullptr);
}

TEST(CxProcessTest, CreateAndWait) {
  CxStatus s;
  pid_t pid = 0;
  // The argument list repeats the program as its first element and ends with a null pointer, as
  // exec expects.
  char* const argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>("exit 3"), nullptr};
  CxProcessCreate(&s, &pid, "/bin/sh", argv);
  ASSERT_EQ(s.kind, '-');
  CxProcessResult r;
  CxProcessWaitFor(&s, &pid, &r, true);
  ASSERT_EQ(s.kind, '-');
  EXPECT_EQ(r.ended, 1);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.signalled, 0);
  // In the shell, $$ is its own process number, so the shell kills itself and the result shows a
  // signal instead of an exit code.
  char* const killed[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>("kill -9 $$"), nullptr};
  CxProcessCreate(&s, &pid, "/bin/sh", killed);
  CxProcessWaitFor(&s, &pid, &r, true);
  EXPECT_EQ(r.signalled, 1);
  EXPECT_EQ(r.signal, 9);
  char* const sleeper[] = {const_cast<char*>("/bin/sleep"), const_cast<char*>("5"), nullptr};
  CxProcessCreate(&s, &pid, "/bin/sleep", sleeper);
  // With false the call returns at once. It succeeds although the program is still running, so
  // callers have to look at r.ended and not just at the status.
  CxProcessWaitFor(&s, &pid, &r, false);
  EXPECT_EQ(s.kind, '-');
  EXPECT_EQ(r.ended, 0);  // only polled
  kill(pid, SIGKILL);
  // After the kill, a blocking wait collects the child, so no zombie process is left behind.
  CxProcessWaitFor(&s, &pid, &r, true);
  EXPECT_EQ(r.ended, 1);
  pid_t none = -1;
  CxProcessWaitFor(&s, &none, &r, true);
  EXPECT_EQ(s.code, 22);
  CxProcessCreate(&s, &pid, "", argv);
  EXPECT_EQ(s.code, 22);
  // A refused creation sets pid to -1, so an earlier process number cannot be waited for by
  // mistake.
  EXPECT_EQ(pid, -1);
  CxProcessCreate(&s, nullptr, "/bin/sh", argv);
  EXPECT_EQ(s.code, 22);
  CxProcessCreate(&s, &pid, "/no/such/program", argv);
  // A program that does not exist is not reported here: creation succeeds, and the failure shows
  // as a nonzero exit code once the process is waited for.
  ASSERT_EQ(s.kind, '-');
  CxProcessWaitFor(&s, &pid, &r, true);
  EXPECT_EQ(r.ended, 1);
  EXPECT_NE(r.exitCode, 0);
  CxProcessRelease(&s, nullptr);
  EXPECT_EQ(s.code, 22);
  CxProcessRelease(&s, &pid);
  EXPECT_EQ(s.kind, '-');
}

TEST(CxProcessTest, Environment) {
  setenv("CX_TEST_VALUE", "here", 1);
  EXPECT_STREQ(CxProcessGetEnv("CX_TEST_VALUE"), "here");
  unsetenv("CX_TEST_VALUE");
  EXPECT_EQ(CxProcessGetEnv("CX_TEST_VALUE"), nullptr);
  EXPECT_EQ(CxProcessGetCurrentID(), (int32_t)getpid());
  char cwd[4096], real[4096];
  CxStatus s;
  CxProcessGetCwd(&s, cwd, sizeof cwd);
  ASSERT_EQ(s.kind, '-');
  ASSERT_TRUE(getcwd(real, sizeof real));
  EXPECT_STREQ(cwd, real);
  // Two bytes are too few for the working directory; the old "x" must be replaced by an empty
  // string, not by a cut-off path.
  char tiny[2] = "x";
  CxProcessGetCwd(&s, tiny, sizeof tiny);
  EXPECT_EQ(s.kind, 'p');
  EXPECT_STREQ(tiny, "");
  CxProcessGetCwd(&s, nullptr, 10);
  EXPECT_EQ(s.code, 22);
}

TEST(CxSystemTest, TimestampAndHostName) {
  // Whole seconds are cut down, so this can lie up to 999 ms behind the real time and now cannot
  // be smaller. The bound of 2000 leaves about a second for the call itself.
  int64_t before = (int64_t)time(nullptr) * 1000;
  int64_t now = CxSystemGetTimestamp();
  EXPECT_GE(now, before);
  EXPECT_LT(now, before + 2000);
  char name[256];
  CxStatus s;
  CxSystemGetFQHostname(&s, name, sizeof name);
  // Whether a full host name can be found depends on the machine, so both outcomes are accepted,
  // but a failure must carry code 89.
  if (s.kind == '-') {
    EXPECT_GT(strlen(name), 0u);
  } else {
    EXPECT_EQ(s.code, 89);
  }
  CxSystemGetFQHostname(&s, nullptr, 10);
  EXPECT_EQ(s.code, 22);
  EXPECT_TRUE(CxHasThreadSupport());
}

TEST(CxTMSIDTest, Identifiers) {
  // A format name gives the counts of letters, digits and severity letters, and the code is the
  // same three digits: CCG0034E has 3, 4 and 1, hence 341 and a length of 8. Text after the
  // identifier is ignored.
  struct Case {
    const char* text;
    const char* format;
    int code, length;
    const char* id;
  } cases[] = {
      {"CCG0034E", "QRN3.4.1", 341, 8, "CCG0034E"},
      {"ABCD12345W", "QRN4.5.1", 451, 10, "ABCD12345W"},
      {"ABC1234X", "", 0, 0, ""},
      {"CCGBC0020E some text", "QRN5.4.1", 541, 10, "CCGBC0020E"},
      {"ABC123I", "QRN3.3.1", 331, 7, "ABC123I"},
      {"ABC12345W", "QRN3.5.1", 351, 9, "ABC12345W"},
      {"ABC123456E", "QRN3.6.1", 361, 10, "ABC123456E"},
      {"ABCD1234I", "QRN4.4.1", 441, 9, "ABCD1234I"},
      {"ABCD123E", "QRN4.3.1", 431, 8, "ABCD123E"},
      {"ABCDE12W", "QRN5.2.1", 521, 8, "ABCDE12W"},
      {"ABCDE123I", "QRN5.3.1", 531, 9, "ABCDE123I"},
      {"ABCDEF123E", "QRN6.3.1", 631, 10, "ABCDEF123E"},
      {"ABC12", "", 0, 0, ""},
      {"abc1234e", "", 0, 0, ""},  // the severity letter is upper case only
      {"AB12345E", "", 0, 0, ""},
  };
  for (const Case& c : cases) {
    CxTMSID r;
    CxParseTMSID(&r, c.text);
    EXPECT_STREQ(r.formatName, c.format) << c.text;
    EXPECT_EQ(r.formatCode, c.code) << c.text;
    EXPECT_EQ(r.length, c.length) << c.text;
    EXPECT_STREQ(r.identifier, c.id) << c.text;
    // The severity is the identifier's last letter; for a rejected text the length is 0 and there
    // is no such letter to compare.
    if (c.length) {
      EXPECT_EQ(r.severity, c.id[c.length - 1]) << c.text;
    }
  }
  CxTMSID r;
  CxParseTMSID(&r, nullptr);
  EXPECT_EQ(r.length, 0);
}

// Collect is passed as a plain function, so its results go into this variable at namespace scope;
// the test clears it before use.
std::vector<std::string> reported;
void Collect(int32_t level, int32_t message, const char* text) {
  reported.push_back(std::to_string(level) + "/" + std::to_string(message) + ":" + text);
}

TEST(CxReportTest, PlatformErrorsJoinAndTrace) {
  CxSetPlatformErrSink(Collect);
  reported.clear();
  CCgReportPlatformErr('p', 2);
  // Kind '-' means success and is not reported, which is why a single entry is expected after two
  // calls.
  CCgReportPlatformErr('-', 2);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0], std::string("5000/0:") + strerror(2));
  // Removes the sink again, so that platform errors in later tests do not end up in this list.
  CxSetPlatformErrSink(nullptr);
  // A null part is skipped together with its separator, giving "a,b" and not "a,,b"; a null
  // separator joins the parts directly.
  const char* parts[] = {"a", nullptr, "b"};
  char* joined = CCgStrACat(3, parts, ",");
  EXPECT_STREQ(joined, "a,b");
  TosMemoryFree(joined);
  joined = CCgStrACat(3, parts, nullptr);
  EXPECT_STREQ(joined, "ab");
  TosMemoryFree(joined);
  // No parts give an empty string instead of null, and it has to be freed like the others.
  joined = CCgStrACat(0, parts, ",");
  EXPECT_STREQ(joined, "");
  TosMemoryFree(joined);
  testing::internal::CaptureStderr();
  cxIntlTraceEnter("f(%d)\n", 1);
  cxIntlTracePoint("here\n");
  cxIntlTraceLeave("f\n");
  // The trace helpers add the prefix but no line end, so each newline here comes from the format
  // passed in.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ENTER f(1)\n   ... here\nLEAVE f\n");
}

}  // namespace
