// Backups enciphered under a key the user gives, kept in the password file and reused,
// or typed at the restore's prompt.  Root (and any user under PASSWORDACCESS PROMPT) is
// password-authorised, so a backup never prompts for a key: without a saved one every
// object is refused.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/com/pswd/pspswd.h"
#include "roundtree.h"
#include "tests/common/standin_rows.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

class KeyTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadCatalogue();
    srv_ = std::make_unique<Server>(tmp_.file("srv"), "add_funcbits 33 34 40 49\n");
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    inst_ = std::make_unique<Install>(tmp_.file("inst"));
  }
  Result Zorc(std::vector<std::string> args, const std::string& input = "") {
    args.push_back("-password=secret1");
    return inst_->Run(args, input, {"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"});
  }
  TestTempDir tmp_{"zorckey"};
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
};

// Writes a record of the password file under pwdir for the node and the server.
void StoreSecret(const std::string& pwdir, char kind, const char* secret) {
  std::filesystem::create_directories(pwdir);
  psPasswordFile f((pwdir + "/KVT.PWD").c_str());
  ASSERT_EQ(0, f.writePassword(kind, secret, "NODE1", "STANDIN", nullptr));
}

// A password file holding the node password and, when given, one saved key.
void FreshPasswordFile(const std::string& pwdir, const char* key) {
  std::filesystem::remove(pwdir + "/KVT.PWD");
  StoreSecret(pwdir, PSWD_NODE, "secret1");
  if (key) StoreSecret(pwdir, PSWD_ENCRKEY, key);
}

// The tree: a file, an empty file and one larger than a data verb.
void MakeTree(const std::string& src) {
  std::filesystem::create_directories(src + "/sub");
  testWriteFile(src + "/a.txt", "enciphered on the way\n");
  testWriteFile(src + "/empty", "");
  testWriteFile(src + "/sub/big.bin", testRandomBytes(300000, 7));
}

// "" when dst holds src's three files with their bytes.
std::string SameFiles(const std::string& src, const std::string& dst) {
  for (const char* f : {"/a.txt", "/empty", "/sub/big.bin"}) {
    if (!std::filesystem::exists(dst + f)) return std::string(f) + " is missing";
    if (testReadFile(dst + f) != testReadFile(src + f)) return std::string(f) + " differs";
  }
  return "";
}

// A catalogue line without its line end (a terminal ends lines with CR LF).
std::string Line(std::string m) {
  while (!m.empty() && m.back() == '\n') m.pop_back();
  return m;
}

// Answers the restore's key menu with "enter a key" and types key twice with echo off.
void TypeKey(Terminal& t, const std::string& key) {
  ASSERT_TRUE(t.Expect("Your choice")) << t.output();
  t.Type("1\r");
  ASSERT_TRUE(t.Expect("Enter the encryption key password")) << t.output();
  ASSERT_TRUE(t.EchoOff()) << t.output();
  t.Type(key + "\r");
  ASSERT_TRUE(t.Expect("Enter the encryption key password again")) << t.output();
  ASSERT_TRUE(t.EchoOff()) << t.output();
  t.Type(key + "\r");
}

class SavedKey : public KeyTrip {
 protected:
  // Backs the tree up under the saved key with cipher (AES128, AES256, DES56), which
  // the summary names as shown.
  void BackUp(const std::string& cipher, const std::string& shown = "AES-128") {
    FreshPasswordFile(pw_, "the-saved-key");
    Save(cipher);
    MakeTree(src_);
    Result r = inst_->Run({"selective", src_ + "/*", "-subdir=yes"});
    ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
    ASSERT_NE(r.out.find(Msg(14196, shown.c_str())), std::string::npos) << r.out;
  }
  void Save(const std::string& cipher) {
    inst_->Options(srv_->port(), "   ENCRYPTKEY SAVE\n   ENCRYPTIONTYPE " + cipher +
                                     "\n   INCLUDE.ENCRYPT /.../*\n   PASSWORDACCESS GENERATE\n   PASSWORDDIR " +
                                     pw_ + "\n");
  }
  Result Restore(const std::string& dst) { return inst_->Run({"restore", src_ + "/*", dst + "/", "-subdir=yes"}); }
  std::vector<std::string> RestoreArgs(const std::string& dst) {
    return {"restore", src_ + "/*", dst + "/", "-subdir=yes"};
  }
  std::string pw_ = tmp_.file("pw");
  std::string src_ = tmp_.file("tree");
};

TEST_F(KeyTrip, RootIsNeverAskedForAKeyAtBackup) {
  // Root is password-authorised: without a saved key every object is refused, unasked.
  const std::string src = tmp_.file("tree");
  MakeTree(src);
  inst_->Options(srv_->port(), "   ENCRYPTKEY PROMPT\n   INCLUDE.ENCRYPT /.../*\n");
  Result r = Zorc({"selective", src + "/*", "-subdir=yes"}, "never-read\n");
  EXPECT_EQ(r.code, 12) << r.out;
  for (const char* f : {"/a.txt", "/empty", "/sub/big.bin"}) {
    EXPECT_NE(r.out.find(Msg(45081, (src + f).c_str(), "", "")), std::string::npos) << f << r.out;
  }
  EXPECT_EQ(r.out.find("Enter the encryption key"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("Enter the encryption key"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Total number of objects backed up:       0"), std::string::npos) << r.out;
}

TEST_F(SavedKey, ASavedKeyIsSavedOnlyWithGeneratedPasswords) {
  // SAVE needs PASSWORDACCESS GENERATE: 4585 for every object otherwise.
  MakeTree(src_);
  inst_->Options(srv_->port(), "   ENCRYPTKEY SAVE\n   INCLUDE.ENCRYPT /.../*\n");
  Result r = Zorc({"selective", src_ + "/a.txt"});
  EXPECT_EQ(r.code, 12) << r.out;
  EXPECT_NE(r.out.find(Msg(45085, (src_ + "/a.txt").c_str(), "", "")), std::string::npos) << r.out;
}

TEST_F(SavedKey, EachCipherComesBackUnderTheSavedKeyWithoutAPrompt) {
  const std::pair<const char*, const char*> ciphers[] = {
      {"AES128", "AES-128"}, {"AES256", "AES-256"}, {"DES56", "DES-56"}};
  for (const auto& [cipher, shown] : ciphers) {
    SCOPED_TRACE(cipher);
    src_ = tmp_.file(std::string("tree-") + cipher);
    BackUp(cipher, shown);
    if (HasFatalFailure()) return;
    const std::string dst = tmp_.file(std::string("out-") + cipher);
    Result r = Restore(dst);  // standard input is empty: a prompt would fail the restore
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(SameFiles(src_, dst + "/" + src_.substr(src_.rfind('/') + 1)), "") << r.out;
    // Each object's line shows its size.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("Restoring +300,000 [^\n]*/sub/big\\.bin"))) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("Restoring +22 [^\n]*/a\\.txt"))) << r.out;
  }
}

TEST_F(SavedKey, AKeyTypedAtTheRestorePromptIsSavedForTheNextRestore) {
  BackUp("AES128");
  if (HasFatalFailure()) return;
  FreshPasswordFile(pw_, nullptr);
  const std::string name = src_.substr(src_.rfind('/') + 1);
  {
    Terminal t(*inst_, RestoreArgs(tmp_.file("typed")));
    TypeKey(t, "the-saved-key");
    if (HasFatalFailure()) return;
    EXPECT_EQ(t.Finish(), 0) << t.output();
    EXPECT_EQ(t.output().find("the-saved-key"), std::string::npos) << "the key was echoed";
  }
  EXPECT_EQ(SameFiles(src_, tmp_.file("typed") + "/" + name), "");
  // The key is in the password file now: no terminal, no prompt.
  Result r = Restore(tmp_.file("again"));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(SameFiles(src_, tmp_.file("again") + "/" + name), "") << r.out;
}

TEST_F(SavedKey, APromptedKeyIsNotSavedWithoutSave) {
  BackUp("AES256", "AES-256");
  if (HasFatalFailure()) return;
  FreshPasswordFile(pw_, nullptr);
  inst_->Options(srv_->port(), "   ENCRYPTKEY PROMPT\n   PASSWORDACCESS GENERATE\n   PASSWORDDIR " + pw_ + "\n");
  const std::string name = src_.substr(src_.rfind('/') + 1);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::string dst = tmp_.file("typed" + std::to_string(round));
    Terminal t(*inst_, RestoreArgs(dst));
    TypeKey(t, "the-saved-key");
    if (HasFatalFailure()) return;
    EXPECT_EQ(t.Finish(), 0) << t.output();
    EXPECT_EQ(SameFiles(src_, dst + "/" + name), "");
  }
}

TEST_F(SavedKey, AWrongKeyIsAskedAgainAndASkippedObjectLeavesNoFile) {
  BackUp("AES128");
  if (HasFatalFailure()) return;
  FreshPasswordFile(pw_, "a-wrong-key");
  const std::string dst = tmp_.file("wrong");
  const std::string name = src_.substr(src_.rfind('/') + 1);
  Terminal t(*inst_, {"restore", src_ + "/a.txt", dst + "/"});
  // The name as the restore shows it: a root file space does not double the slash.
  const std::string shown = dst + "/a.txt";
  const std::string wrong = Line(Msg(1469, shown.c_str(), "", ""));
  ASSERT_TRUE(t.Expect(wrong)) << t.output();
  TypeKey(t, "still-wrong");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(t.Expect(wrong)) << t.output();
  ASSERT_TRUE(t.Expect("Your choice")) << t.output();
  t.Type("2\r");
  EXPECT_EQ(t.Finish(), 12) << t.output();
  std::error_code ec;
  EXPECT_FALSE(std::filesystem::exists(dst + "/a.txt", ec)) << t.output();
  if (std::filesystem::exists(dst, ec)) {
    EXPECT_TRUE(std::filesystem::is_empty(dst, ec)) << "a temporary file was left";
  }
}

// With the stream protocol an object's metadata and its data are enciphered as streams of
// their own: both come back under the saved key, without a prompt.
TEST_F(SavedKey, UnderTheStreamProtocolMetadataAndDataComeBackUnderTheSavedKey) {
  srv_ = std::make_unique<Server>(tmp_.file("srv-markers"), "add_funcbits 33 34 40 43 49\n");
  ASSERT_GT(srv_->port(), 0) << srv_->log();
  FreshPasswordFile(pw_, "the-saved-key");
  Save("AES256");
  MakeTree(src_);
  ASSERT_EQ(setxattr((src_ + "/a.txt").c_str(), "user.colour", "blue", 4, 0), 0);
  Result r = inst_->Run({"selective", src_ + "/*", "-subdir=yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  const std::string dst = tmp_.file("out");
  r = Restore(dst);  // standard input is empty: a prompt would fail the restore
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::string back = dst + "/" + src_.substr(src_.rfind('/') + 1);
  EXPECT_EQ(SameFiles(src_, back), "") << r.out;
  char value[8] = {};
  EXPECT_EQ(getxattr((back + "/a.txt").c_str(), "user.colour", value, sizeof value), 4);
  EXPECT_EQ(std::string(value, 4), "blue");
  srv_->stop();
  // The metadata and data markers of a.txt are in its stored stream.
  const std::vector<std::string> kept = standintest::InventoryRows(
      tmp_.file("srv-markers") + "/data", "SELECT COUNT(*) FROM elements WHERE kind = 2");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_GE(std::stoll(kept[0]), 2) << kept[0];
}

}  // namespace
}  // namespace zorctest
