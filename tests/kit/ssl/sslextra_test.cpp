// The stash file reader: the name rule, the 129 bytes, the mask and the file checks.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/core/keystore/ntxstashmask.h"
#include "kit/ssl/sslextra.h"
#include "kit_trace.h"

namespace {

TEST(StashName, Rule) {
  const std::pair<const char*, const char*> cases[] = {
    {"keys.kdb", "keys.sth"},       {".kdb", ".sth"},
    {"keys", "keys.sth"},           {"noext", "noext.sth"},
    {"my.keys.p12", "my.keys.sth"}, {"a.b.c", "a.b.sth"},
    {"a.b", "a.sth"},               {"name.", "name.sth"},
    {".x", ".sth"},                 {"store.backup", "store.backup.sth"},
    {"name.abcd", "name.abcd.sth"}, {"keys.sth", "keys.sth"},
    {"/d.ir/keys", "/d.ir/keys.sth"}, {"x", "x.sth"},
  };
  for (const auto& c : cases) EXPECT_EQ(ssl_stashFileName(c.first), c.second) << c.first;
}

class StashFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zor_stash_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

  // Writes the masked bytes of plain (padded with filler to length) as dir/name.
  std::string write(const std::string& name, const std::vector<unsigned char>& plain, std::size_t length,
                    mode_t mode = 0600) {
    std::string path = dir + "/" + name;
    std::vector<unsigned char> bytes(length, 0x5A);
    for (std::size_t i = 0; i < length && i < plain.size(); ++i) bytes[i] = plain[i];
    for (unsigned char& b : bytes) b ^= NTX_STASH_MASK;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::fchmod(fd, mode);
    ::close(fd);
    return path;
  }
  static std::vector<unsigned char> text(const char* s) {
    return std::vector<unsigned char>(s, s + std::strlen(s) + 1);
  }
  static std::string recover(const std::string& name) {
    char* p = recoverStashFile(name.c_str());
    if (!p) return "<null>";
    std::string s = p;
    S_Zfree(reinterpret_cast<void**>(&p), s.size() + 1);
    EXPECT_EQ(p, nullptr);
    return s;
  }
  std::string dir;
};

TEST_F(StashFile, PasswordFromTheKeyDatabaseName) {
  write("keys.sth", text("s3cret pw"), 129);
  EXPECT_EQ(recover(dir + "/keys.kdb"), "s3cret pw");
  EXPECT_EQ(recover(dir + "/keys.sth"), "s3cret pw");
  EXPECT_EQ(recover(dir + "/keys"), "s3cret pw");
}

TEST_F(StashFile, Lengths) {
  write("short.sth", text("pw"), 128);
  EXPECT_EQ(recover(dir + "/short.kdb"), "<null>");
  // Bytes after the 129th are not read: the password's zero byte sits past them.
  std::vector<unsigned char> longer(200, 'a');
  longer[150] = 0;
  write("long.sth", longer, 200);
  EXPECT_EQ(recover(dir + "/long.kdb"), std::string(129, 'a'));
  write("empty.sth", text(""), 129);
  EXPECT_EQ(recover(dir + "/empty.kdb"), "");
  write("exact.sth", text(std::string(128, 'p').c_str()), 129);
  EXPECT_EQ(recover(dir + "/exact.kdb"), std::string(128, 'p'));
}

// Read as the key library reads a stash: open to the group or to others and through a
// link too; a missing one gives none, and so does a folder, which reads no bytes (traced
// as a file too short).
TEST_F(StashFile, ReadAsTheKeyLibraryReadsIt) {
  EXPECT_EQ(recover(dir + "/missing.kdb"), "<null>");
  EXPECT_EQ(recoverStashFile(""), nullptr);
  EXPECT_EQ(recoverStashFile(nullptr), nullptr);
  write("group.sth", text("pw"), 129, 0640);
  EXPECT_EQ(recover(dir + "/group.kdb"), "pw");
  write("other.sth", text("pw"), 129, 0602);
  EXPECT_EQ(recover(dir + "/other.kdb"), "pw");
  std::string real = write("real.sth", text("pw"), 129);
  ASSERT_EQ(::symlink(real.c_str(), (dir + "/link.sth").c_str()), 0);
  EXPECT_EQ(recover(dir + "/link.kdb"), "pw");
  ASSERT_EQ(::mkdir((dir + "/adir.sth").c_str(), 0700), 0);
  KitTraceCapture capture;
  EXPECT_EQ(recover(dir + "/adir.kdb"), "<null>");
  const std::vector<TraceRecord> r = capture.stop();
  EXPECT_EQ(KitTraceCapture::count(r, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_MESSAGE, "Incorrect file length"), 1);
  EXPECT_EQ(recover(dir + "/real.kdb"), "pw");
}

// The name is traced as given before anything else, an empty one too.
TEST_F(StashFile, TheNameIsTracedFirstEvenWhenEmpty) {
  KitTraceCapture capture;
  EXPECT_EQ(recoverStashFile(""), nullptr);
  const std::vector<TraceRecord> r = capture.stop();
  int names = 0;
  for (const TraceRecord& t : r)
    if (t.component == NTXTRACE_COMP_SSL && t.type == NTXTRACE_TYPE_MESSAGE && t.text.empty()) ++names;
  EXPECT_EQ(names, 1);
}

}  // namespace
