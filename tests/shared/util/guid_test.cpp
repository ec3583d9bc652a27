// GUIDs: generator, utility functions, text forms, and the machine GUID file.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shared/guid/guid.h"
#include "shared/guid/guidmd5.h"
#include "tests/common/test_files.h"

namespace {

const unsigned char kTestNode[6] = {10, 1, 2, 3, 0xAA, 0x77};

// A clock the tests move by hand.
struct timeval fakeNow = {1700000000, 500000};
int fakeClock(struct timeval* tv) {
  *tv = fakeNow;
  return 0;
}

class GuidTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guidSetNode(kTestNode);
    guidSetClock(nullptr);
    guidResetGenerator();
  }
  void TearDown() override {
    guidSetClock(nullptr);
    guidSetNode(nullptr);
    guidResetGenerator();
  }
};

uint64_t stampOf(const guid_t& g) {
  return uint64_t{g.time_low} | (uint64_t{g.time_mid} << 32) |
         (uint64_t{g.time_hi_and_version & 0x0FFFu} << 48);
}
unsigned clockSeqOf(const guid_t& g) {
  return ((g.clock_seq_hi_and_reserved & 0x3Fu) << 8) | g.clock_seq_low;
}

std::string text(const guid_t& g) {
  char* s = nullptr;
  uint32_t st = 1;
  guid_to_string(&g, &s, &st);
  EXPECT_EQ(0u, st);
  std::string out = s ? s : "";
  free(s);
  return out;
}

TEST_F(GuidTest, CreatedGuidHasVersionVariantNodeAndTime) {
  guid_t g;
  uint32_t st = 1;
  guid_create(&g, &st);
  ASSERT_EQ(0u, st);
  EXPECT_EQ(1, g.time_hi_and_version >> 12);
  EXPECT_EQ(0x80, g.clock_seq_hi_and_reserved & 0xC0);
  EXPECT_EQ(0, memcmp(g.node, kTestNode, 6));
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  uint64_t now = uint64_t(tv.tv_sec) * 10000000ull + uint64_t(tv.tv_usec) * 10ull + 0x01B21DD213814000ull;
  EXPECT_LE(stampOf(g), now + 10000);
  EXPECT_GT(stampOf(g) + 10000000ull * 60, now);
}

TEST_F(GuidTest, SameMicrosecondAdvancesByAdjustment) {
  guidSetClock(fakeClock);
  guidResetGenerator();
  guid_t a, b;
  uint32_t st;
  guid_create(&a, &st);
  ASSERT_EQ(0u, st);
  guid_create(&b, &st);
  ASSERT_EQ(0u, st);
  EXPECT_EQ(stampOf(a) + 1, stampOf(b));
  EXPECT_EQ(clockSeqOf(a), clockSeqOf(b));
}

TEST_F(GuidTest, LaterClockResetsAdjustment) {
  guidSetClock(fakeClock);
  fakeNow = {1700000000, 500000};
  guidResetGenerator();
  guid_t a, b;
  uint32_t st;
  guid_create(&a, &st);
  fakeNow.tv_usec += 1;
  guid_create(&b, &st);
  uint64_t base = 1700000000ull * 10000000ull + 500000ull * 10 + 0x01B21DD213814000ull;
  EXPECT_EQ(base + 1, stampOf(a));  // equal to the start time: adjustment 1
  EXPECT_EQ(base + 10, stampOf(b));
}

TEST_F(GuidTest, BackwardClockChangesClockSequence) {
  guidSetClock(fakeClock);
  fakeNow = {1700000000, 500000};
  guidResetGenerator();
  guid_t a, b;
  uint32_t st;
  guid_create(&a, &st);
  fakeNow.tv_sec -= 10;
  guid_create(&b, &st);
  ASSERT_EQ(0u, st);
  EXPECT_NE(clockSeqOf(a), clockSeqOf(b));
  EXPECT_LT(stampOf(b), stampOf(a));
  fakeNow.tv_sec += 10;
}

TEST_F(GuidTest, StampsOfABusyTickAreNotReusedByTheNextTicks) {
  // More GUIDs in one microsecond than the 10 stamps it spans: the ticks after it
  // go on above the stamps already given out.
  guidSetClock(fakeClock);
  fakeNow = {1700000000, 500000};
  guidResetGenerator();
  struct Tick {
    int advanceUs;
    int guids;
  };
  const Tick ticks[] = {{0, 25}, {1, 3}, {1, 1}, {2, 30}, {10, 2}, {0, 1}, {100, 1}};
  const uint64_t base = 1700000000ull * 10000000ull + 500000ull * 10 + 0x01B21DD213814000ull;
  std::vector<uint64_t> stamps;
  for (const Tick& t : ticks) {
    fakeNow.tv_usec += t.advanceUs;
    const uint64_t clock = base + 10ull * static_cast<uint64_t>(fakeNow.tv_usec - 500000);
    for (int i = 0; i < t.guids; ++i) {
      guid_t g;
      uint32_t st = 1;
      guid_create(&g, &st);
      ASSERT_EQ(0u, st);
      EXPECT_GE(stampOf(g), clock);
      EXPECT_LE(stampOf(g), clock + 0x7FFF);
      stamps.push_back(stampOf(g));
    }
  }
  fakeNow = {1700000000, 500000};
  EXPECT_EQ(base + 1, stamps[0]);
  EXPECT_EQ(base + 26, stamps[25]);  // the next tick goes on after the busy one
  EXPECT_EQ(base + 29, stamps[28]);
  EXPECT_EQ(base + 40, stamps[29]);  // a clock past the stamps is followed again
  EXPECT_EQ(base + 1140, stamps.back());
  for (size_t i = 1; i < stamps.size(); ++i) EXPECT_LT(stamps[i - 1], stamps[i]) << "GUID " << i;
}

TEST_F(GuidTest, ConcurrentCreationsAreDistinct) {
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::vector<std::string>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        guid_t g;
        uint32_t st;
        guid_create(&g, &st);
        got[t].push_back(std::string(reinterpret_cast<char*>(&g), 16));
      }
    });
  for (auto& th : threads) th.join();
  std::set<std::string> all;
  for (auto& v : got) all.insert(v.begin(), v.end());
  EXPECT_EQ(size_t{kThreads * kEach}, all.size());
}

// The node number the host would give, found here independently.
bool hostNode(unsigned char node[6]) {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (auto* i = list; i && !found; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    memcpy(node, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, 4);
    node[4] = 0xAA;
    node[5] = 0x77;
    found = true;
  }
  freeifaddrs(list);
  return found;
}

TEST_F(GuidTest, NodeNumberComesFromFirstIPv4Interface) {
  guidSetNode(nullptr);
  unsigned char expect[6];
  bool have = hostNode(expect);
  guid_t g;
  uint32_t st;
  guid_create(&g, &st);
  if (have) {
    ASSERT_EQ(0u, st);
    EXPECT_EQ(0, memcmp(g.node, expect, 6));
  } else {
    EXPECT_EQ(guid_s_no_address, st);
  }
}

TEST_F(GuidTest, NilTextRoundTrip) {
  guid_t nil;
  uint32_t st;
  guid_create_nil(&nil, &st);
  EXPECT_EQ("00000000-0000-0000-0000-000000000000", text(nil));
  guid_t back;
  memset(&back, 0xFF, sizeof back);
  guid_from_string("00000000-0000-0000-0000-000000000000", &back, &st);
  EXPECT_EQ(0u, st);
  EXPECT_EQ(1, guid_is_nil(&back, &st));
  memset(&back, 0x11, sizeof back);
  guid_from_string("", &back, &st);
  EXPECT_EQ(0u, st);
  EXPECT_EQ(1, guid_is_nil(&back, &st));
  memset(&back, 0x11, sizeof back);
  guid_from_string(nullptr, &back, &st);
  EXPECT_EQ(1, guid_is_nil(&back, &st));
}

TEST_F(GuidTest, TextFormsParse) {
  struct {
    const char* name;
    const char* text;
    uint32_t status;
    guid_t expect;
  } cases[] = {
      {"hyphen form", "6ba7b810-9dad-11d1-80b4-00c04fd430c8", 0,
       {0x6ba7b810, 0x9dad, 0x11d1, 0x80, 0xb4, {0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}}},
      {"upper case", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8", 0,
       {0x6ba7b810, 0x9dad, 0x11d1, 0x80, 0xb4, {0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}}},
      {"older form", "0123456789ab.80.01.02.03.04.05.06.07", 0,
       {0x01234567, 0x89ab, 0, 0x80, 0x01, {2, 3, 4, 5, 6, 7}}},
      {"too short", "6ba7b810-9dad-11d1-80b4-00c04fd430c", guid_s_invalid_string, {}},
      {"too long", "6ba7b810-9dad-11d1-80b4-00c04fd430c80", guid_s_invalid_string, {}},
      {"bad digit", "6ba7b810-9dad-11d1-80b4-00c04fd430cg", guid_s_invalid_string, {}},
      {"sign in field", "+ba7b810-9dad-11d1-80b4-00c04fd430c8", guid_s_invalid_string, {}},
      {"misplaced hyphen", "6ba7b810-9dad1-1d1-80b4-00c04fd430c8", guid_s_invalid_string, {}},
      {"variant 111", "6ba7b810-9dad-11d1-e0b4-00c04fd430c8", guid_s_bad_version, {}},
  };
  for (const auto& c : cases) {
    guid_t g{};
    uint32_t st = 12345;
    guid_from_string(c.text, &g, &st);
    EXPECT_EQ(c.status, st) << c.name;
    if (c.status == 0) {
      EXPECT_EQ(0, memcmp(&g, &c.expect, 16)) << c.name;
    }
  }
  guid_t g;
  uint32_t st;
  guid_from_string("6ba7b810-9dad-11d1-80b4-00c04fd430c8", &g, &st);
  EXPECT_EQ("6ba7b810-9dad-11d1-80b4-00c04fd430c8", text(g));
}

TEST_F(GuidTest, InvalidVariantIsReported) {
  guid_t bad{};
  bad.clock_seq_hi_and_reserved = 0xE0;
  guid_t nil{};
  uint32_t st = 0;
  guid_equal(&bad, &nil, &st);
  EXPECT_EQ(guid_s_bad_version, st);
  st = 0;
  guid_is_nil(&bad, &st);
  EXPECT_EQ(guid_s_bad_version, st);
  st = 0;
  guid_compare(&nil, &bad, &st);
  EXPECT_EQ(guid_s_bad_version, st);
  st = 0;
  char* s = nullptr;
  guid_to_string(&bad, &s, &st);
  EXPECT_EQ(guid_s_bad_version, st);
  EXPECT_EQ(nullptr, s);
  st = 0;
  guid_hash(&bad, &st);
  EXPECT_EQ(guid_s_bad_version, st);
  st = 7;
  guid_to_string(&bad, nullptr, &st);  // nothing is checked without a text pointer
  EXPECT_EQ(0u, st);
}

TEST_F(GuidTest, CompareOrdersFieldsAndNulls) {
  guid_t a{}, b{};
  uint32_t st;
  a.time_low = 1;
  b.time_low = 2;
  EXPECT_EQ(-1, guid_compare(&a, &b, &st));
  EXPECT_EQ(1, guid_compare(&b, &a, &st));
  b = a;
  EXPECT_EQ(0, guid_compare(&a, &b, &st));
  EXPECT_EQ(1, guid_equal(&a, &b, &st));
  b.node[5] = 1;
  EXPECT_EQ(-1, guid_compare(&a, &b, &st));
  EXPECT_EQ(0, guid_equal(&a, &b, &st));
  a = b;
  a.time_mid = 0xFFFF;  // unsigned: larger
  EXPECT_EQ(1, guid_compare(&a, &b, &st));
  guid_t nil{};
  EXPECT_EQ(0, guid_compare(nullptr, nullptr, &st));
  EXPECT_EQ(0, guid_compare(&nil, nullptr, &st));
  EXPECT_EQ(0, guid_compare(nullptr, &nil, &st));
  EXPECT_EQ(1, guid_compare(&a, nullptr, &st));
  EXPECT_EQ(-1, guid_compare(nullptr, &a, &st));
}

TEST_F(GuidTest, HashOfKnownBytes) {
  uint32_t st;
  guid_t nil{};
  EXPECT_EQ(0, guid_hash(&nil, &st));
  guid_t g{};
  memset(&g, 1, sizeof g);  // c0 = 16, c1 = 136
  // x = -136 mod 255 = 119, y = 120 mod 255 = 120.
  EXPECT_EQ(120 * 256 + 119, guid_hash(&g, &st));
  EXPECT_EQ(0u, st);
}

TEST_F(GuidTest, Md5KnownVectors) {
  struct {
    const char* in;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    GuidMd5 ctx;
    guidMd5Init(&ctx);
    // Fed in uneven pieces to cross the block boundary.
    size_t n = strlen(c.in);
    for (size_t off = 0; off < n; off += 7) guidMd5Update(&ctx, c.in + off, n - off < 7 ? n - off : 7);
    unsigned char d[16];
    guidMd5Final(&ctx, d);
    char hex[33];
    for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", d[i]);
    EXPECT_STREQ(c.hex, hex) << c.in;
  }
}

TEST_F(GuidTest, NameBasedGuidOfDnsName) {
  guid_t ns, g;
  uint32_t st;
  guid_from_string("6ba7b810-9dad-11d1-80b4-00c04fd430c8", &ns, &st);  // DNS name space
  guid_create_from_name(&ns, "www.example.com", 15, &g, &st);
  EXPECT_EQ(0u, st);
  EXPECT_EQ("5df41881-3aed-3515-88a7-2f4a814cf09e", text(g));
}

// ---- The machine GUID file ----------------------------------------------------

class GuidFileTest : public GuidTest {
 protected:
  void SetUp() override {
    GuidTest::SetUp();
    char tmpl[] = "/tmp/zorguidXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    path_ = dir_ + "/QVLGUID";
    psSetGuidFilePath(path_.c_str());
  }
  void TearDown() override {
    psSetGuidFilePath(nullptr);
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(0, system(cmd.c_str()));
    GuidTest::TearDown();
  }
  void writeRaw(const std::string& bytes) {
    std::ofstream f(path_, std::ios::binary | std::ios::trunc);
    f << bytes;
  }
  std::string readRaw() { return testReadFile(path_); }
  std::string dir_, path_;
};

TEST_F(GuidFileTest, WriteThenReadBack) {
  unsigned char g[16];
  ASSERT_EQ(0u, qvl_guid_generate(g));
  ASSERT_EQ(0u, qvl_guid_write(g));
  std::string raw = readRaw();
  ASSERT_EQ(70u, raw.size());
  EXPECT_EQ(std::string(kGuidFileHeader), raw.substr(0, 54));
  EXPECT_EQ(0, memcmp(raw.data() + 54, g, 16));
  unsigned char back[16] = {};
  EXPECT_EQ(0u, qvl_guid_read(back));
  EXPECT_EQ(0, memcmp(back, g, 16));
  struct stat st;
  ASSERT_EQ(0, stat(path_.c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 0777);
}

TEST_F(GuidFileTest, GeneratedBytesAreFieldsInHostOrder) {
  unsigned char g[16];
  ASSERT_EQ(0u, psGenerateGuid(g));
  guid_t parsed;
  memcpy(&parsed, g, 16);
  EXPECT_EQ(1, parsed.time_hi_and_version >> 12);
  EXPECT_EQ(0, memcmp(g + 10, kTestNode, 6));
}

TEST_F(GuidFileTest, MalformedFilesAreRejected) {
  std::string header(kGuidFileHeader);
  std::string good = header + std::string("0123456789abcdef");
  struct {
    const char* name;
    std::string bytes;
    uint32_t status;
  } cases[] = {
      {"good", good, 0},
      {"all-zero GUID", header + std::string(16, '\0'), guid_s_file_read_error},
      {"69 bytes", good.substr(0, 69), guid_s_file_read_error},
      {"header only", header, guid_s_file_read_error},
      {"empty", "", guid_s_file_read_error},
      {"wrong header", "This is not the GUID file do not change or delete!!.\n" + std::string(16, 'x'),
       guid_s_file_read_error},
      {"binary junk", std::string(300, '\x7f'), guid_s_file_read_error},
  };
  for (const auto& c : cases) {
    writeRaw(c.bytes);
    unsigned char out[16];
    memset(out, 0x5A, sizeof out);
    EXPECT_EQ(c.status, psReadGuid(out)) << c.name;
    if (c.status == 0) {
      EXPECT_EQ(0, memcmp(out, "0123456789abcdef", 16)) << c.name;
    }
  }
}

TEST_F(GuidFileTest, MissingFileAndDirectory) {
  unsigned char out[16];
  EXPECT_EQ(guid_s_file_read_error, psReadGuid(out));
  std::string inDir = dir_ + "/QVLGUID";
  ASSERT_EQ(0, mkdir(inDir.c_str(), 0700));  // a directory in the file's place
  EXPECT_EQ(guid_s_file_read_error, psReadGuid(out));
  rmdir(inDir.c_str());
  std::string missing = dir_ + "/nodir/QVLGUID";
  psSetGuidFilePath(missing.c_str());
  unsigned char g[16];
  ASSERT_EQ(0u, psGenerateGuid(g));
  EXPECT_EQ(guid_s_file_write_error, psWriteGuid(g));
}

TEST_F(GuidFileTest, AllZeroGuidIsNotWritten) {
  unsigned char zero[16] = {};
  EXPECT_EQ(guid_s_file_write_error, psWriteGuid(zero));
  unsigned char out[16];
  EXPECT_EQ(guid_s_file_read_error, psReadGuid(out));
}

TEST_F(GuidFileTest, RewriteReplacesWholeFile) {
  writeRaw(std::string(500, 'z'));
  unsigned char g[16];
  ASSERT_EQ(0u, psGenerateGuid(g));
  ASSERT_EQ(0u, psWriteGuid(g));
  EXPECT_EQ(70u, readRaw().size());
}

TEST(GuidPackage, InstallPathAndNlsPath) {
  char path[64];
  EXPECT_EQ(0, psGetInstallPath(path));
  EXPECT_STREQ("/opt/vantor/guid/", path);
  const char* oldLang = getenv("LANG");
  std::string savedLang = oldLang ? oldLang : "";
  const char* oldNls = getenv("NLSPATH");
  std::string savedNls = oldNls ? oldNls : "";
  setenv("NLSPATH", "/x/%N", 1);
  EXPECT_EQ(0, psSetNlsPath());
  EXPECT_STREQ("/opt/vantor/guid/%L/%N.cat:/x/%N", getenv("NLSPATH"));
  ASSERT_NE(nullptr, getenv("LANG"));
  EXPECT_STREQ("en_US", getenv("LANG"));  // the test runs in the C locale
  unsetenv("NLSPATH");
  EXPECT_EQ(0, psSetNlsPath());
  EXPECT_STREQ("/opt/vantor/guid/%L/%N.cat", getenv("NLSPATH"));
  if (oldLang) setenv("LANG", savedLang.c_str(), 1); else unsetenv("LANG");
  if (oldNls) setenv("NLSPATH", savedNls.c_str(), 1); else unsetenv("NLSPATH");
  EXPECT_EQ(0, qvl_guid_init());
  EXPECT_EQ(0, qvl_guid_terminate());
}

}  // namespace
