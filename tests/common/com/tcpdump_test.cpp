// The raw dumps of what a connection reads and writes: the bodies of verbs that carry a
// secret are starred, read as the session reads them (header, rest of the header, body)
// and written as whole verbs; other verbs are dumped as they are.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/com/tcpcomm.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/trace.h"
#include "common/ut/traceobj.h"
#include "tests/common/test_files.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes extVerb(unsigned code, size_t bodyLength) {
  Bytes v(12, 0);
  v[2] = 8;
  v[3] = 0xA5;
  SetFour(v.data() + 4, code);
  SetFour(v.data() + 8, static_cast<uint32_t>(12 + bodyLength));
  v.insert(v.end(), bodyLength, 'A');
  return v;
}

Bytes shortVerb(unsigned char code, size_t bodyLength) {
  Bytes v = {0, 0, code, 0xA5};
  SetTwo(v.data(), static_cast<unsigned short>(4 + bodyLength));
  v.insert(v.end(), bodyLength, 'A');
  return v;
}

class RawDump : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    delete_TraceObject();
    ASSERT_EQ(0, new_TraceObject(ctCLBackup, static_cast<unsigned>(syscall(SYS_gettid)), trTIDProc));
    path = dir.file("dump.out");
    ASSERT_EQ(0, trBegin(path.c_str(), 0));
    ASSERT_EQ(0, trEnable("COMMDETAIL", 0));
    TR_TIMESTAMP = TR_PREFIX = 0;
  }
  void TearDown() override {
    trClose(0);
    delete_TraceObject();
    TR_TIMESTAMP = TR_PREFIX = 0;
  }
  // What the dumps of the pieces add to the trace.
  std::string dump(const std::vector<Bytes>& pieces, unsigned msg) {
    const size_t before = testReadFile(path).size();
    for (const Bytes& p : pieces) tcpDumpData(p.data(), static_cast<unsigned>(p.size()), msg);
    return testReadFile(path).substr(before);
  }
  // The pieces a session's receive reads one verb in.
  static std::vector<Bytes> asRead(const Bytes& v) {
    const size_t hdr = v[2] == 8 ? 12 : 4;
    std::vector<Bytes> out = {Bytes(v.begin(), v.begin() + 4)};
    if (hdr == 12) out.emplace_back(v.begin() + 4, v.begin() + 12);
    if (v.size() > hdr) out.emplace_back(v.begin() + hdr, v.end());
    return out;
  }
  static bool showsBody(const std::string& text) { return text.find("AAAA") != std::string::npos; }
  static bool starred(const std::string& text) { return text.find("****") != std::string::npos; }

  TestTempDir dir{"rawdump"};
  std::string path;
};

TEST_F(RawDump, SecretVerbsAreStarredAsReadAndAsWritten) {
  struct Case {
    const char* what;
    Bytes verb;
    bool secret;
  } cases[] = {
      {"GUI sign-on", extVerb(0x10600, 70), true},
      {"GUI sign-on, long enough for a split dump", extVerb(0x10600, 400), true},
      {"GUI authentication", extVerb(0x14000, 40), true},
      {"verifier update", extVerb(0x13400, 40), true},
      {"server authentication, short form", shortVerb(0x16, 30), true},
      {"GUI ping", extVerb(0x10A00, 30), false},
      {"server ping, short form", shortVerb(0x18, 30), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string read = dump(asRead(c.verb), 20598);
    EXPECT_EQ(showsBody(read), !c.secret) << read;
    EXPECT_EQ(starred(read), c.secret) << read;
    const std::string written = dump({c.verb}, 20599);
    EXPECT_EQ(showsBody(written), !c.secret) << written;
    EXPECT_EQ(starred(written), c.secret) << written;
  }
}

TEST_F(RawDump, EveryVerbOfAWrittenBufferIsLookedAt) {
  Bytes both = extVerb(0x10A00, 20);
  const Bytes secret = extVerb(0x10600, 20);
  both.insert(both.end(), secret.begin(), secret.end());
  const std::string text = dump({both}, 20600);
  EXPECT_TRUE(showsBody(text)) << text;
  EXPECT_TRUE(starred(text)) << text;
  // The caller's bytes stay as they were.
  EXPECT_EQ(both[both.size() - 1], 'A');
}

TEST_F(RawDump, AReadThatIsNoBodyOfTheLastHeaderIsWalkedAsVerbs) {
  // A header, then a read of another length: taken as whole verbs from its start.
  const Bytes secret = extVerb(0x10600, 40);
  const std::string text =
      dump({Bytes(secret.begin(), secret.begin() + 4), Bytes(secret.begin() + 4, secret.begin() + 12), secret}, 20598);
  EXPECT_FALSE(showsBody(text)) << text;
}

}  // namespace
