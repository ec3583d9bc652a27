/*
 * Checks how extended attributes are measured, turned into stream entries, set from such entries
 * and removed, first against an in-memory fake and then on real files. The fake goes in through
 * psXattrSetServices before each XattrTest and is taken out after it; its functions share static
 * containers, so they are cleared every time. Within the fixture, produce runs open, read and
 * close to get entry bytes, and consume runs open, write and close to put them back. The
 * XattrPlatform tests work on temporary files, some of them through a whole backup stream, and
 * those that must set attributes skip where that is not possible.
 */
#include "common/fio/fioxattr.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/mem/zormem.h"
#include "common/unx/psxattr.h"
#include "common/ut/byteorder.h"
#include "common/ut/misc.h"
#include "stream_fixture.h"

using namespace streamtest;

namespace {

// A fake platform with extended attributes, kept in memory.
struct FakeXattrs {
  // The services never change attrs: set and remove touch written alone. A test can therefore
  // offer one set of attributes for reading and judge the writes apart from it.
  static std::vector<std::pair<std::string, std::string>> attrs;  // in list order
  static std::map<std::string, std::string> written;
  static std::string failing;  // a name whose value cannot be read
  static int64_t list(const char*, char* buf, uint64_t size, int, uint32_t) {
    std::string all;
    // Names are joined as listxattr does, each with its own closing NUL: "ab" and "e" give the
    // five bytes ab\0e\0.
    for (auto& [n, v] : attrs) all += n + '\0';
    // A null buffer asks for the size needed, so a caller can measure first and fetch afterwards.
    if (!buf) return static_cast<int64_t>(all.size());
    if (size < all.size()) { errno = ERANGE; return -1; }
    memcpy(buf, all.data(), all.size());
    return static_cast<int64_t>(all.size());
  }
  // A null buffer asks for the full size of the value. Unlike list, a short buffer is no error
  // here: the value is cut to size bytes and the count copied is returned.
  static int64_t get(const char*, const char* name, void* buf, uint64_t size, uint32_t, int, uint32_t) {
    if (failing == name) { errno = EIO; return -1; }
    for (auto& [n, v] : attrs)
      if (n == name) {
        if (!buf) return static_cast<int64_t>(v.size());
        uint64_t k = v.size() < size ? v.size() : size;
        memcpy(buf, v.data(), k);
        return static_cast<int64_t>(k);
      }
    // The same errno Linux gives for an attribute that does not exist, as opposed to the EIO of a
    // value that exists but fails to read.
    errno = ENODATA;
    return -1;
  }
  static int set(const char*, const char* name, const void* data, uint64_t size, uint32_t, int, uint32_t) {
    // Built from pointer and length, so a value may hold NUL bytes or be empty.
    written[name] = std::string(static_cast<const char*>(data), size);
    return 0;
  }
  static int remove(const char*, const char* name, int, uint32_t) {
    written.erase(name);
    return 0;
  }
};
std::vector<std::pair<std::string, std::string>> FakeXattrs::attrs;
std::map<std::string, std::string> FakeXattrs::written;
std::string FakeXattrs::failing;

class XattrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The containers are static and outlive the fixture object, so whatever an earlier test left
    // would otherwise show up here.
    FakeXattrs::attrs.clear();
    FakeXattrs::written.clear();
    FakeXattrs::failing.clear();
    const psXattrServices svc = {FakeXattrs::list, FakeXattrs::get, FakeXattrs::set, FakeXattrs::remove};
    psXattrSetServices(&svc);
    memset(&obj, 0, sizeof obj);
    obj.magic = FIO_OBJ_MAGIC;
    obj.path = const_cast<char*>("/x/f");
    memset(&a, 0, sizeof a);
    // A regular file. The mode matters, because special files are not measured; the FIFO test
    // overrides it.
    a.dep.mode = 0100644;
  }
  // The services are shared by the whole process, while the XattrPlatform tests set attributes
  // with the real setxattr and expect to find those.
  void TearDown() override { psXattrSetServices(nullptr); }

  // Returns the entry bytes of all attributes, read bufLen bytes at a time. It checks with EXPECT_
  // because the ASSERT_ macros need a function that returns void.
  Bytes produce(uint32_t bufLen) {
    obj.type = FIO_OPEN_READ;
    XattrHandle h;
    memset(&h, 0, sizeof h);
    h.objHandle = &obj;
    // The handle lives on the stack and is passed by way of hp; the read and close calls below use
    // h directly.
    XattrHandle* hp = &h;
    uint64_t size = 0;
    EXPECT_EQ(0, psXattrOpen(nullptr, &a, &size, &hp, &obj));
    Bytes out;
    std::vector<unsigned char> buf(bufLen);
    // The limit turns a reader that never reaches FINISHED into a failed comparison instead of a
    // hang. It is far above what the tests need: the longest stream here is 365 bytes, even when
    // read one byte at a time.
    for (int guard = 0; guard < 100000; guard++) {
      uint32_t used = 0;
      EXPECT_EQ(0, psXattrRead(&h, buf.data(), bufLen, &used));
      out.insert(out.end(), buf.begin(), buf.begin() + used);
      // Tested after the bytes are stored, since the call that finishes may also deliver the last
      // of them.
      if (h.state == FINISHED) break;
    }
    psXattrClose(&h);
    return out;
  }

  // Feeds in to the writer in pieces of at most piece bytes; piece must not be 0, or off would
  // never advance. A failed ASSERT_ leaves only this function, and the calling test goes on.
  void consume(const Bytes& in, size_t piece) {
    obj.type = FIO_OPEN_REPLACE;
    XattrHandle h;
    memset(&h, 0, sizeof h);
    h.objHandle = &obj;
    XattrHandle* hp = &h;
    ASSERT_EQ(0, psXattrOpen(nullptr, &a, nullptr, &hp, &obj));
    for (size_t off = 0; off < in.size(); off += piece) {
      uint32_t n = static_cast<uint32_t>(std::min(piece, in.size() - off)), used = 0;
      ASSERT_EQ(0, psXattrWrite(&h, in.data() + off, n, &used));
      // Each piece must be taken whole, and this holds for invalid entries too: bad content is
      // swallowed with return code 0, not reported.
      ASSERT_EQ(n, used);
    }
    psXattrClose(&h);
  }

  fioObjHandle_t obj;
  Attrib a;
};

// One version 2 entry of 22 bytes: the version byte, the four-byte magic, the name length 2 in
// four bytes, the data length 3 in eight bytes, then the name "ab" and the data. All numbers are
// big-endian, and the header takes 17 bytes.
const Bytes kAbEntry = {0x02, 0x20, 0x05, 0xAB, 0xCD, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3, 'a', 'b', 1, 2, 3};

TEST_F(XattrTest, EntryBytesMatchTheFormat) {
  FakeXattrs::attrs = {{"ab", std::string("\x01\x02\x03", 3)}};
  EXPECT_EQ(kAbEntry, produce(4096));
}

TEST_F(XattrTest, OneByteBufferGivesTheSameBytes) {
  // The three cover an ordinary value, an empty one and one longer than many buffers. A one-byte
  // buffer splits every header field, name and value, so the reader must resume at any point.
  FakeXattrs::attrs = {{"ab", std::string("\x01\x02\x03", 3)}, {"empty", ""}, {"long", std::string(300, 'z')}};
  EXPECT_EQ(produce(4096), produce(1));
}

TEST_F(XattrTest, MeasuringSumsEntriesAndChecksumsData) {
  FakeXattrs::attrs = {{"ab", std::string("\x01\x02\x03", 3)}, {"e", ""}, {"cd", "xyz"}};
  FSpec s("/x", "/f");
  ASSERT_EQ(0, psGetXattrAttrib(s, &a));
  // Each entry counts 17 header bytes plus name and value: 17+2+3, 17+1+0 and 17+2+3.
  EXPECT_EQ(22u + 18u + 22u, a.dep.xattrSize);
  uint32_t c1 = 0, c2 = 0;
  CheckSumBuff("\x01\x02\x03", 3, &c1, 0);
  // The checksum runs on from value to value: the result for the first seeds the second. Names and
  // headers are not in it, and the empty value of "e" leaves it as it was.
  CheckSumBuff("xyz", 3, &c2, c1);
  EXPECT_EQ(c2, a.dep.xattrCheckSum);
}

TEST_F(XattrTest, UnreadableValueIsLeftOut) {
  FakeXattrs::attrs = {{"bad", "zz"}, {"ab", std::string("\x01\x02\x03", 3)}};
  // The failing name comes first in the list, so the test also shows that reading goes on to the
  // next attribute after an error.
  FakeXattrs::failing = "bad";
  EXPECT_EQ(kAbEntry, produce(64));
  FSpec s("/x", "/f");
  ASSERT_EQ(0, psGetXattrAttrib(s, &a));
  // Measuring must leave out the same entries as reading does, or the announced size would not
  // match the bytes that follow. Only "ab" counts, 17+2+3.
  EXPECT_EQ(22u, a.dep.xattrSize);
}

TEST_F(XattrTest, SpecialFilesAreNotMeasured) {
  FakeXattrs::attrs = {{"ab", "1"}};
  a.dep.mode = 0010644;  // FIFO
  FSpec s("/x", "/f");
  ASSERT_EQ(0, psGetXattrAttrib(s, &a));
  EXPECT_EQ(0u, a.dep.xattrSize);
  EXPECT_EQ(109, psGetXattrAttrib(nullptr, &a));
}

TEST_F(XattrTest, ConsumingSplitAnywhereSetsEveryEntry) {
  Bytes in = kAbEntry;
  // A version 1 entry differs in its data length, which has four bytes rather than eight, so its
  // header is 13 bytes long. This one sets "q" to "hi" and shows that both versions may follow
  // each other in one stream.
  Bytes v1 = {0x01, 0x20, 0x05, 0xAB, 0xCD, 0, 0, 0, 1, 0, 0, 0, 2, 'q', 'h', 'i'};
  in.insert(in.end(), v1.begin(), v1.end());
  // The sizes cut at different places: 1 splits everything, 5 ends the first piece right after the
  // magic, 17 ends it right after the version 2 header, and 100 sends all 38 bytes at once.
  for (size_t piece : {size_t(1), size_t(5), size_t(17), size_t(100)}) {
    FakeXattrs::written.clear();
    consume(in, piece);
    EXPECT_EQ(std::string("\x01\x02\x03", 3), FakeXattrs::written["ab"]) << piece;
    EXPECT_EQ("hi", FakeXattrs::written["q"]) << piece;
  }
}

struct InvalidCase {
  const char* name;
  Bytes bytes;
};

TEST_F(XattrTest, InvalidHeadersStopConsumptionWithoutEffect) {
  // A name length of 128 is one too many, while the 127 of name127 is the longest that is
  // accepted.
  Bytes name128 = {0x02, 0x20, 0x05, 0xAB, 0xCD, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0, 0, 0};
  name128.resize(name128.size() + 128, 'n');
  Bytes name127 = {0x02, 0x20, 0x05, 0xAB, 0xCD, 0, 0, 0, 127, 0, 0, 0, 0, 0, 0, 0, 1};
  name127.resize(name127.size() + 127, 'n');
  name127.push_back('v');
  // The data length has all 64 bits set but only one data byte follows. The entry never becomes
  // complete, so set is never called for it.
  Bytes hugeData = {0x02, 0x20, 0x05, 0xAB, 0xCD, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'k', 1};
  const InvalidCase cases[] = {
      {"version 3", {0x03, 0x20, 0x05, 0xAB, 0xCD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"bad magic", {0x02, 0x20, 0x05, 0xAB, 0xCE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"name of 128 bytes", name128},
  };
  for (const InvalidCase& c : cases) {
    FakeXattrs::written.clear();
    Bytes in = c.bytes;
    // A good entry follows each bad one. It must not be set either: after an invalid header the
    // rest of the stream is passed over, with no search for the next entry.
    in.insert(in.end(), kAbEntry.begin(), kAbEntry.end());
    consume(in, 3);
    EXPECT_TRUE(FakeXattrs::written.empty()) << c.name;
  }
  FakeXattrs::written.clear();
  consume(name127, 7);
  EXPECT_EQ("v", FakeXattrs::written[std::string(127, 'n')]);
  // a data length far beyond the bytes sent allocates only what arrives
  FakeXattrs::written.clear();
  consume(hugeData, 4);
  EXPECT_TRUE(FakeXattrs::written.empty());
}

TEST_F(XattrTest, ResetRemovesEveryAttribute) {
  FakeXattrs::attrs = {{"a", "1"}, {"b", "2"}};
  FakeXattrs::written = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
  EXPECT_EQ(0, psXattrReset("/x/f", 0, 0));
  // Reset works from the list service, so it removes "a" and "b". "c" is in written but not in
  // attrs, so it is never named and remains as the one entry left.
  EXPECT_EQ(1u, FakeXattrs::written.size());
}

TEST(XattrPlatform, AFileWithoutAttributesReportsNone) {
  attrtest::TempDir d;
  ASSERT_TRUE(attrtest::writeFile(d / "f", "x"));
  FSpec s(d.path(), "/f");
  Attrib a = attribOf(s);
  ASSERT_EQ(0, psGetXattrAttrib(s, &a));
  EXPECT_EQ(0u, a.dep.xattrSize);
  EXPECT_EQ(0u, a.dep.xattrCheckSum);
}

TEST(XattrEntry, ConstructorChecksAndCopies) {
  // The constructor reports bad arguments by throwing an int return code. A null path and a data
  // length of 0 are both refused.
  EXPECT_THROW(psXattrEntry(nullptr, "n", "d", 1, 0, 0, 0), int);
  try {
    psXattrEntry e("/p", "n", "d", 0, 0, 0, 0);
    FAIL();
  } catch (int rc) {
    EXPECT_EQ(109, rc);
  }
  char data[3] = {1, 2, 3};
  psXattrEntry e("/p", "name", data, 3, 7, 8, 9);
  // Changing the caller's buffer afterwards must not reach the entry, which still holds 1 below.
  data[0] = 9;
  EXPECT_STREQ("/p", e.path);
  EXPECT_STREQ("name", e.name);
  EXPECT_EQ(1, e.data[0]);
  EXPECT_EQ(3u, e.dataLength);
  EXPECT_EQ(9u, e.int2);
}

}  // namespace

// The "user." attributes of a file travel through its backup stream: measured with the
// attributes, written as their own block, put back on the restored file.
TEST(XattrPlatform, UserAttributesTravelThroughTheBackupStream) {
  attrtest::TempDir d;
  ASSERT_TRUE(attrtest::writeFile(d / "f", "contents"));
  const std::string src = d.path() + "/f";
  if (setxattr(src.c_str(), "user.colour", "blue", 4, 0) != 0) GTEST_SKIP() << "no user. attributes here: " << errno;
  ASSERT_EQ(setxattr(src.c_str(), "user.empty", "", 0, 0), 0);
  FSpec s(d.path(), "/f");
  Attrib a = attribOf(s);
  EXPECT_GT(a.dep.xattrSize, 0u);
  EXPECT_NE(a.dep.xattrCheckSum, 0u);
  Bytes stream;
  ASSERT_EQ(0, readStream(s, &a, &stream));
  // Its block: type 51, the length in two big-endian words, then the entries (version 2,
  // the magic, the name length) in the order the file system lists the names.
  size_t at = 0;
  // A byte of 51 can occur anywhere in the stream, so the magic is checked as well. Counted from
  // the block type at at, the length starts at +1, the entry version is at +9, the magic at +10
  // and the name length at +14. The bound keeps these reads inside the stream.
  for (; at + 9 + 17 < stream.size(); ++at)
    if (stream[at] == 51 && GetFour(stream.data() + at + 10) == 0x2005ABCDu) break;
  ASSERT_LT(at + 9 + 17, stream.size()) << "no extended-attribute block";
  const uint64_t blockLen = (uint64_t{GetFour(stream.data() + at + 1)} << 32) | GetFour(stream.data() + at + 5);
  EXPECT_EQ(blockLen, a.dep.xattrSize);
  // Two 17-byte headers, then 11 name bytes and 4 of data, then 10 name bytes and no data: 59 in
  // all.
  EXPECT_EQ(blockLen, 2u * 17 + 11 + 4 + 10 + 0) << "two entries: user.colour=blue, user.empty";
  EXPECT_EQ(stream[at + 9], 2) << "entry version";
  const uint32_t firstName = GetFour(stream.data() + at + 14);
  EXPECT_TRUE(firstName == 11 || firstName == 10) << firstName;
  FSpec out(d.path(), "/g");
  // Pieces of 7 bytes are shorter than the 9-byte block header and the 17-byte entry header, so
  // both are split between writes.
  ASSERT_EQ(0, writeStream(out, &a, FIO_OPEN_REPLACE, stream, 7));
  const std::string dst = d.path() + "/g";
  char value[16] = {};
  ASSERT_EQ(getxattr(dst.c_str(), "user.colour", value, sizeof value), 4);
  EXPECT_STREQ(value, "blue");
  EXPECT_EQ(getxattr(dst.c_str(), "user.empty", value, sizeof value), 0);
  Attrib b = attribOf(out);
  EXPECT_EQ(a.dep.xattrSize, b.dep.xattrSize);
  EXPECT_EQ(a.dep.xattrCheckSum, b.dep.xattrCheckSum);
  // A changed value changes the checksum the incremental compares.
  ASSERT_EQ(setxattr(dst.c_str(), "user.colour", "red!", 4, 0), 0);
  Attrib c = attribOf(out);
  EXPECT_EQ(a.dep.xattrSize, c.dep.xattrSize);
  EXPECT_NE(a.dep.xattrCheckSum, c.dep.xattrCheckSum);
}

// The super-user carries the "trusted." and "security." name spaces too: a file's
// capability and a trusted attribute come back on the restored file, the capability
// although the data and the owner are written after its block.  Another user carries
// "user." alone (a capability is readable by anyone, and is left out).
TEST(XattrPlatform, TheSuperUserCarriesEveryNameSpaceItMaySet) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the super-user";
  attrtest::TempDir d;
  ASSERT_TRUE(attrtest::writeFile(d / "f", "a program"));
  const std::string src = d.path() + "/f";
  // cap_net_raw, effective and permitted (version 2 of the value).
  const unsigned char cap[] = {0x01, 0, 0, 0x02, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (setxattr(src.c_str(), "security.capability", cap, sizeof cap, 0) != 0 ||
      setxattr(src.c_str(), "trusted.origin", "root's", 6, 0) != 0 ||
      setxattr(src.c_str(), "user.colour", "blue", 4, 0) != 0)
    GTEST_SKIP() << "these name spaces are not here: " << errno;
  FSpec s(d.path(), "/f");
  Attrib a = attribOf(s);
  Bytes stream;
  ASSERT_EQ(0, readStream(s, &a, &stream));
  // The two ways of restoring are checked with the same stream, each writing a new file of its
  // own.
  for (uint16_t type : {FIO_OPEN_REPLACE, FIO_OPEN_CREATE}) {
    const std::string name = type == FIO_OPEN_REPLACE ? "/replaced" : "/created";
    FSpec out(d.path(), name.c_str());
    ASSERT_EQ(0, writeStream(out, &a, type, stream, 7)) << name;
    const std::string dst = d.path() + name;
    unsigned char got[32] = {};
    // Linux drops security.capability when a file is written to or changes owner, so finding it
    // here shows that it was set after those steps.
    EXPECT_EQ(getxattr(dst.c_str(), "security.capability", got, sizeof got), static_cast<ssize_t>(sizeof cap)) << name;
    EXPECT_EQ(memcmp(got, cap, sizeof cap), 0) << name;
    char text[16] = {};
    EXPECT_EQ(getxattr(dst.c_str(), "trusted.origin", text, sizeof text), 6) << name;
    EXPECT_EQ(getxattr(dst.c_str(), "user.colour", text, sizeof text), 4) << name;
  }
  // Another user's name list holds the "user." attribute alone.
  ASSERT_EQ(chmod(d.path().c_str(), 0711), 0);
  const pid_t child = fork();
  if (child == 0) {
    // Real, effective and saved ids all change, so nothing of the super-user remains in the child.
    // This is done in a child because the test process could not go back.
    if (setresuid(65534, 65534, 65534) != 0) _exit(2);
    char names[256] = {};
    const int64_t n = psGetXattrNameList(src.c_str(), names, sizeof names, 1, 0);
    // sizeof counts the closing NUL, so the list must be exactly 12 bytes. _exit skips destructors
    // and exit handlers, which belong to the parent. Status 2 means the user switch failed, 1 a
    // wrong list.
    _exit(n == static_cast<int64_t>(sizeof "user.colour") && strcmp(names, "user.colour") == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "another user carries only user. names";
}

namespace {
std::vector<std::string> gMemDiags;
// A plain function has no state of its own, so the texts are gathered in gMemDiags, each copied
// into a string.
void keepMemDiag(const char* text) { gMemDiags.push_back(text); }
}  // namespace

// Measuring and reading a file without extended attributes releases only what it took:
// no memory diagnostic (such as a release of a null block) is written per file.
// Whether an object has extended attributes, asked by its name in an open folder and by
// its path (the form a kernel without the by-name call is asked in).
TEST(XattrPlatform, PresenceIsTheSameByNameAndByPath) {
  attrtest::TempDir d;
  ASSERT_TRUE(attrtest::writeFile(d / "plain", "x"));
  ASSERT_TRUE(attrtest::writeFile(d / "marked", "x"));
  const int dir = open(d.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  EXPECT_EQ(psHasAnyXattr(dir, "plain", (d / "plain").c_str()), 0);
  EXPECT_EQ(psHasAnyXattr(-1, nullptr, (d / "plain").c_str()), 0);
  // Cleared first, so that ENOENT can only come from the call below. A missing object gives -1,
  // distinct from the 0 of an object without attributes.
  errno = 0;
  EXPECT_EQ(psHasAnyXattr(dir, "missing", (d / "missing").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  const bool marked = setxattr((d / "marked").c_str(), "user.colour", "blue", 4, 0) == 0;
  if (marked) {
    EXPECT_EQ(psHasAnyXattr(dir, "marked", (d / "marked").c_str()), 1);
    EXPECT_EQ(psHasAnyXattr(-1, nullptr, (d / "marked").c_str()), 1);
  }
  close(dir);
  // The skip comes last so that dir is closed and the checks on the plain and missing files count
  // even where user. attributes cannot be set.
  if (!marked) GTEST_SKIP() << "no user. attributes here: " << errno;
}

TEST(XattrPlatform, AFileWithoutAttributesWritesNoMemoryDiagnostic) {
  attrtest::TempDir d;
  ASSERT_TRUE(attrtest::writeFile(d / "f", "contents"));
  FSpec s(d.path(), "/f");
  gMemDiags.clear();
  zorSetMemDiagObserver(keepMemDiag);
  Attrib a = attribOf(s);
  const int measured = psGetXattrAttrib(s, &a);
  Bytes stream;
  const int read = readStream(s, &a, &stream);
  // The observer is removed before any result is checked, so it covers just the calls under test;
  // their return codes wait in measured and read.
  zorSetMemDiagObserver(nullptr);
  EXPECT_EQ(0, measured);
  EXPECT_EQ(0, read);
  EXPECT_FALSE(stream.empty());
  std::string seen;
  for (const std::string& t : gMemDiags) seen += t;
  EXPECT_TRUE(gMemDiags.empty()) << seen;
}

// The attributes of real files come out the same whether or not the object has extended
// attributes of any kind: none, only "user." ones, only an ACL, both; the readers asked
// one by one give the figures the attribute read puts together.
TEST(XattrPlatform, AttributeReadCountsWhatEachReaderFinds) {
  attrtest::TempDir d;
  const bool acls = attrtest::aclsSupported(d);
  struct Case {
    const char* name;
    bool user, acl;
  } cases[] = {{"none", false, false}, {"user", true, false}, {"acl", false, true}, {"both", true, true}};
  for (const Case& c : cases) {
    if (c.acl && !acls) continue;
    const std::string path = d / c.name;
    ASSERT_TRUE(attrtest::writeFile(path, "x")) << c.name;
    if (c.user && setxattr(path.c_str(), "user.k", "v", 1, 0) != 0) GTEST_SKIP() << "no user. attributes here";
    if (c.acl) attrtest::run("setfacl -m u:1234:r '" + path + "'");
    FSpec s(d.path(), std::string("/") + c.name);
    const Attrib a = attribOf(s);
    Attrib one;
    memset(&one, 0, sizeof one);
    // Whether a file is measured depends on its mode, so the separate readers start from the same
    // type and mode as the full read.
    one.type = a.type;
    one.dep.mode = a.dep.mode;
    ASSERT_EQ(0, psStructACLGetAttribPath(path.c_str(), 0xFFFF, &one)) << c.name;
    ASSERT_EQ(0, psGetXattrAttribPath(path.c_str(), &one, 0, 0)) << c.name;
    EXPECT_EQ(one.dep.aclSize, a.dep.aclSize) << c.name;
    EXPECT_EQ(one.dep.aclCheckSum, a.dep.aclCheckSum) << c.name;
    EXPECT_EQ(one.dep.xattrSize, a.dep.xattrSize) << c.name;
    EXPECT_EQ(one.dep.xattrCheckSum, a.dep.xattrCheckSum) << c.name;
    // Linux keeps an ACL as an extended attribute too, yet the "acl" case expects xattrSize 0: an
    // ACL counts in aclSize only, not twice.
    EXPECT_EQ(c.user, a.dep.xattrSize > 0) << c.name;
    EXPECT_EQ(c.acl, a.dep.aclSize > 0) << c.name;
  }
}

// Services put in place of the platform's are asked even for a file that has no
// extended attributes of its own.
TEST_F(XattrTest, AttributeReadAsksTheServicesInUse) {
  FakeXattrs::attrs = {{"ab", std::string("\x01\x02\x03", 3)}};
  attrtest::TempDir d;
  ASSERT_TRUE(attrtest::writeFile(d / "f", "x"));
  FSpec s(d.path(), "/f");
  // The fake ignores the path, so its "ab" is reported for this file as 17+2+3 bytes.
  EXPECT_EQ(22u, attribOf(s).dep.xattrSize);
}
