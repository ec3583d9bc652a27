// Passwords: the stash file's bytes and its file rules, both ways with the SSL
// library's reader; password changes, the password-needed question, strength and
// random passwords.
#include <fcntl.h>
#include <sys/stat.h>

#include "kit/keymgmt/ntxkmcms.h"
#include "kit/ssl/sslextra.h"
#include "km_test.h"

namespace {

class KmPasswords : public ::testing::Test {
 protected:
  void SetUp() override { kmInit(); }
  std::string f(const std::string& name) const { return d.file(name); }
  // The database's password as read back from its stash by this library's reader.
  std::string recovered(const std::string& stash, int* rc = nullptr) {
    char* pw = nullptr;
    const int r = KMCMS_RecoverKeyDbPwd(stash.c_str(), &pw);
    if (rc) *rc = r;
    std::string s = pw ? pw : "<null>";
    if (pw) ntx_free(pw, nullptr);
    return s;
  }
  KitTempDir d;
};

TEST_F(KmPasswords, StashFileBytes) {
  const std::string p128(128, 'q');
  const std::string p200 = std::string(128, 'z') + std::string(72, 'y');
  const struct {
    const char* why;
    std::string password;  // as created and as stashed
    std::string stored;    // the bytes before the terminator
  } cases[] = {
      {"128 characters", p128, p128},
      {"200 characters cut to 128", p200, p200.substr(0, 128)},
      {"empty", "", ""},
      {"short", "abc", "abc"},
      {"UTF-8 bytes as given", "p\xc3\xa4sswort\xe2\x82\xac!", "p\xc3\xa4sswort\xe2\x82\xac!"},
  };
  int i = 0;
  for (const auto& c : cases) {
    const std::string kdb = f("db" + std::to_string(i) + ".kdb");
    const std::string sth = f("db" + std::to_string(i++) + ".sth");
    int h = 0;
    ASSERT_EQ(NTXKM_CreateNewKeyDb(kdb.c_str(), c.password.c_str(), 0, &h), 0) << c.why;
    ASSERT_EQ(NTXKM_CloseKeyDb(h), 0);
    ASSERT_EQ(NTXKM_StashKeyDbPwd(kdb.c_str(), c.password.c_str()), 0) << c.why;
    const std::string plain = kmUnmasked(sth);
    ASSERT_EQ(plain.size(), 129u) << c.why;
    EXPECT_EQ(plain.substr(0, c.stored.size()), c.stored) << c.why;
    EXPECT_EQ(plain[c.stored.size()], '\0') << c.why;
    EXPECT_EQ(kmMode(sth), 0600) << c.why;
    EXPECT_EQ(recovered(sth), c.stored) << c.why;
    // The SSL library's reader takes the same file.
    char* ssl = recoverStashFile(kdb.c_str());
    ASSERT_NE(ssl, nullptr) << c.why;
    EXPECT_EQ(std::string(ssl), c.stored) << c.why;
    S_Zfree(reinterpret_cast<void**>(&ssl), c.stored.size() + 1);
    // And a null password opens through it.
    EXPECT_EQ(NTXKM_OpenKeyDbMode(kdb.c_str(), nullptr, "ro", &h), 0) << c.why;
    EXPECT_EQ(NTXKM_CloseKeyDb(h), 0);
  }
}

// A password of 9 or more characters is proven by a test open before it is stashed,
// and nothing is written for a wrong one; a shorter one is stashed as given.
TEST_F(KmPasswords, LongPasswordsAreProvenShortOnesStashedAsGiven) {
  kmMakeKdb(f("keys.kdb"), "right pass");
  for (const char* wrong : {"wrong9chr", "wrong pass"}) {
    EXPECT_EQ(NTXKM_StashKeyDbPwd(f("keys.kdb").c_str(), wrong), NTXKM_ERR_DATABASE_INVALID_PASSWORD) << wrong;
    EXPECT_FALSE(kmExists(f("keys.sth"))) << wrong;
  }
  EXPECT_EQ(NTXKM_StashKeyDbPwd(f("none.kdb").c_str(), "x"), NTXKM_ERR_KEYDB_NOT_EXIST);
  ASSERT_EQ(NTXKM_StashKeyDbPwd(f("keys.kdb").c_str(), "right pass"), 0);
  // A wrong long password later leaves the good stash as it was.
  const std::string before = kitReadFile(f("keys.sth"));
  EXPECT_NE(NTXKM_StashKeyDbPwd(f("keys.kdb").c_str(), "bad password"), 0);
  EXPECT_EQ(kitReadFile(f("keys.sth")), before);
  // Eight characters: written without a test open, so also for a name that is no key
  // database (a token's module file).
  for (const char* name : {"keys.kdb", "module.so"}) {
    ASSERT_TRUE(kitWriteFile(f("module.so"), "not a database"));
    EXPECT_EQ(NTXKM_StashKeyDbPwd(f(name).c_str(), "wrong8ch"), 0) << name;
  }
  EXPECT_EQ(recovered(f("keys.sth")), "wrong8ch");
  EXPECT_EQ(recovered(f("module.sth")), "wrong8ch");
}

// The writer replaces the stash name itself: a link there is not followed, and a
// stash that cannot be replaced stays as it was with nothing left beside it.
TEST_F(KmPasswords, StashWriterNeverFollowsALinkAndLeavesNoHalfFile) {
  kmMakeKdb(f("keys.kdb"), "pw");
  ASSERT_TRUE(kitWriteFile(f("victim"), "keep"));
  ASSERT_EQ(symlink(f("victim").c_str(), f("keys.sth").c_str()), 0);
  ASSERT_EQ(NTXKM_StashKeyDbPwd(f("keys.kdb").c_str(), "pw"), 0);
  EXPECT_EQ(kitReadFile(f("victim")), "keep");
  struct stat st;
  ASSERT_EQ(lstat(f("keys.sth").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  kmMakeKdb(f("dir.kdb"), "pw");
  ASSERT_EQ(mkdir(f("dir.sth").c_str(), 0700), 0);
  EXPECT_EQ(NTXKM_StashKeyDbPwd(f("dir.kdb").c_str(), "pw"), NTXKM_ERR_FILE_WRITE);
  int status = 0;
  EXPECT_EQ(kitRun("ls -a '" + d.path() + "' | grep -c 'sth\\.'", &status), "0\n");
}

// What a killed stash writer left beside the stash (the masked password in a temporary
// of the kit's form) goes with the next stash; other names stay.
TEST_F(KmPasswords, AKilledStashWritersTemporaryIsRemovedByTheNext) {
  kmMakeKdb(f("keys.kdb"), "pw");
  ASSERT_TRUE(kitWriteFile(f("keys.sth.ntxtmp~Ab12Cd"), std::string(129, 'x')));
  ASSERT_TRUE(kitWriteFile(f("keys.sth.keep"), "mine"));
  ASSERT_EQ(NTXKM_StashKeyDbPwd(f("keys.kdb").c_str(), "pw"), 0);
  EXPECT_FALSE(kmExists(f("keys.sth.ntxtmp~Ab12Cd")));
  EXPECT_TRUE(kmExists(f("keys.sth.keep")));
  EXPECT_EQ(recovered(f("keys.sth")), "pw");
}

TEST_F(KmPasswords, StashReaderRules) {
  const struct {
    const char* why;
    std::size_t length;
    mode_t mode;
    int rc;
    const char* password;
  } cases[] = {
      {"129 bytes", 129, 0600, 0, "pw one"},
      {"128 bytes: no password", 128, 0600, 0, "<null>"},
      {"130 bytes: the first 129", 130, 0600, 0, "pw one"},
      {"empty file", 0, 0600, 0, "<null>"},
      {"group may read", 129, 0640, 0, "pw one"},
      {"others may write", 129, 0602, 0, "pw one"},
  };
  int i = 0;
  for (const auto& c : cases) {
    const std::string sth = f("r" + std::to_string(i++) + ".sth");
    kmWriteStash(sth, kmText("pw one"), c.length, c.mode);
    int rc = -1;
    EXPECT_EQ(recovered(sth, &rc), c.password) << c.why;
    EXPECT_EQ(rc, c.rc) << c.why;
  }
  // No zero byte in all 129: the password is the 129 bytes, nothing past them.
  kmWriteStash(f("full.sth"), std::vector<unsigned char>(129, 'a'), 200);
  EXPECT_EQ(recovered(f("full.sth")), std::string(129, 'a'));
  int rc = -1;
  EXPECT_EQ(recovered(f("missing.sth"), &rc), "<null>");
  EXPECT_EQ(rc, NTXKM_ERR_PWDFILE_NOT_EXIST);
  // Read however it is reached and whoever owns it.
  kmWriteStash(f("target.sth"), kmText("pw one"), 129);
  ASSERT_EQ(symlink(f("target.sth").c_str(), f("link.sth").c_str()), 0);
  EXPECT_EQ(recovered(f("link.sth"), &rc), "pw one");
  EXPECT_EQ(rc, 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(f("target.sth").c_str(), 65534, 65534), 0);
    EXPECT_EQ(recovered(f("target.sth"), &rc), "pw one");
    EXPECT_EQ(rc, 0);
  }
  // What opens but is no file reads as it reads: a pipe without writer and a folder give
  // no bytes, so no password.
  ASSERT_EQ(mkfifo(f("pipe.sth").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(f("folder.sth").c_str(), 0700), 0);
  for (const char* name : {"pipe.sth", "folder.sth"}) {
    rc = -1;
    EXPECT_EQ(recovered(f(name), &rc), "<null>") << name;
    EXPECT_EQ(rc, 0) << name;
  }
  char* out = nullptr;
  EXPECT_EQ(KMCMS_RecoverKeyDbPwd(nullptr, &out), NTXKM_ERR_NULL_PARAMETER);
}

// A stash made as the SSL library's tests make theirs opens the database with a null
// password; a short stash opens it as the empty password would.
TEST_F(KmPasswords, OpenWithTheStashOfAnotherWriter) {
  kmMakeKdb(f("keys.kdb"), "ssl written");
  kmWriteStash(f("keys.sth"), kmText("ssl written"), 129);
  int h = 0;
  EXPECT_EQ(NTXKM_OpenKeyDbMode(f("keys.kdb").c_str(), nullptr, nullptr, &h), 0);
  EXPECT_EQ(NTXKM_CloseKeyDb(h), 0);
  kmMakeKdb(f("open.kdb"), "");
  kmWriteStash(f("open.sth"), kmText("ignored"), 100);
  EXPECT_EQ(NTXKM_OpenKeyDbMode(f("open.kdb").c_str(), nullptr, nullptr, &h), 0);
  EXPECT_EQ(NTXKM_CloseKeyDb(h), 0);
  EXPECT_EQ(NTXKM_OpenKeyDbMode(f("nostash.kdb").c_str(), nullptr, nullptr, &h), NTXKM_ERR_NULL_PARAMETER);
}

TEST_F(KmPasswords, ChangePassword) {
  kmMakeKdb(f("keys.kdb"), "old password", 4102444800L);
  ASSERT_EQ(NTXKM_StashKeyDbPwd(f("keys.kdb").c_str(), "old password"), 0);
  EXPECT_EQ(NTXKM_ChangeKeyDbPwd(f("keys.kdb").c_str(), "old password", "", 0), NTXKM_ERR_NEW_PASSWORD);
  EXPECT_EQ(NTXKM_ChangeKeyDbPwd(f("none.kdb").c_str(), "x", "y", 0), NTXKM_ERR_KEYDB_NOT_EXIST);
  EXPECT_EQ(NTXKM_ChangeKeyDbPwd(f("keys.kdb").c_str(), "not the old", "y", 0), NTXKM_ERR_DATABASE_INVALID_PASSWORD);
  ASSERT_EQ(NTXKM_ChangeKeyDbPwd(f("keys.kdb").c_str(), "old password", "new password", 0), 0);
  int h = 0;
  EXPECT_EQ(NTXKM_OpenKeyDb(f("keys.kdb").c_str(), "old password", &h), NTXKM_ERR_DATABASE_INVALID_PASSWORD);
  EXPECT_EQ(NTXKM_OpenKeyDb(f("keys.kdb").c_str(), "new password", &h), 0);
  EXPECT_EQ(NTXKM_CloseKeyDb(h), 0);
  long expiry = -1;
  EXPECT_EQ(NTXKM_GetKeyDbPwdExpireTime(f("keys.kdb").c_str(), "new password", &expiry), 0);
  EXPECT_EQ(expiry, 0);
  // The stash still holds the old password.
  EXPECT_EQ(recovered(f("keys.sth")), "old password");
  NTXKM_KeyDbInfo info{};
  info.dbType = 1;
  const std::string path = f("keys.kdb");
  info.keyDbFileName = path.c_str();
  info.password = "new password";
  info.secondString = "third password";
  info.newPasswordExpiry = 4102444800LL;
  ASSERT_EQ(NTXKM_ChangeKeyDbPwdX(&info), 0);
  EXPECT_EQ(NTXKM_GetKeyDbPwdExpireTime(path.c_str(), "third password", &expiry), 0);
  EXPECT_EQ(expiry, 4102444800L);
}

TEST_F(KmPasswords, ChangeAPKCS12Password) {
  int h = 0;
  ASSERT_EQ(NTXKM_CreateNewKeyDb(f("s.p12").c_str(), "first pw", 0, &h), 0);
  kmStoreCert(h, "entry");
  ASSERT_EQ(NTXKM_CloseKeyDb(h), 0);
  ASSERT_EQ(NTXKM_ChangeKeyDbPwd(f("s.p12").c_str(), "first pw", "second pw", 12345), 0);
  EXPECT_NE(NTXKM_OpenKeyDb(f("s.p12").c_str(), "first pw", &h), 0);
  ASSERT_EQ(NTXKM_OpenKeyDb(f("s.p12").c_str(), "second pw", &h), 0);
  EXPECT_EQ(NTXKM_CloseKeyDb(h), 0);
  long expiry = -1;
  EXPECT_EQ(NTXKM_GetKeyDbPwdExpireTime(f("s.p12").c_str(), "second pw", &expiry), 0);
  EXPECT_EQ(expiry, 0);
}

TEST_F(KmPasswords, PasswordRequired) {
  kmMakeKdb(f("open.kdb"), "");
  kmMakeKdb(f("closed.kdb"), "pw");
  NTXKM_KeyDbInfo info{};
  bool required = true;
  const std::string open = f("open.kdb"), closed = f("closed.kdb"), none = f("none.kdb");
  info.keyDbFileName = open.c_str();
  EXPECT_EQ(NTXKM_IsPasswordRequired(&info, &required), 0);
  EXPECT_FALSE(required);
  info.keyDbFileName = closed.c_str();
  EXPECT_EQ(NTXKM_IsPasswordRequired(&info, &required), 0);
  EXPECT_TRUE(required);
  info.keyDbFileName = none.c_str();
  EXPECT_EQ(NTXKM_IsPasswordRequired(&info, &required), NTXKM_ERR_KEYDB_NOT_EXIST);
  // A token needs a module and a label; a key ring that is not there is 101.
  info.dbType = 2;
  EXPECT_EQ(NTXKM_IsPasswordRequired(&info, &required), NTXKM_ERR_NULL_PARAMETER);
  info.dbType = 3;
  EXPECT_EQ(NTXKM_IsPasswordRequired(&info, &required), NTXKM_ERR_KEYDB_NOT_EXIST);
}

TEST(KmPasswordRules, Strength) {
  const struct {
    const char* password;
    int strong;
  } cases[] = {
      {"abcdefGHIJK12x", 1},   // 14 distinct, upper, lower, digit
      {"abcdefGHIJK1x", 0},    // 13
      {"aaabcdefGHIJ12", 0},   // three in a row
      {"abacadaeGHIJ12", 0},   // one character four times, never three in a row
      {"abcdefghijklmn", 0},   // lower case only
      {"abcdefGHIJKL!x", 1},   // another character instead of a digit
      {"ABCDEFGHIJKL12", 0},   // no lower case
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(NTXKM_CheckPasswordStrength(c.password), c.strong) << c.password;
}

TEST(KmPasswordRules, RandomPasswords) {
  kmInit();
  char out[300];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(NTXKM_GenerateRandomData(0, out), 0);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(NTXKM_GenerateRandomData(-1, out), NTXKM_ERR_PARAMETER);
  std::set<char> seen;
  for (int round = 0; round < 4; ++round) {
    std::memset(out, 'x', sizeof out);
    ASSERT_EQ(NTXKM_GenerateRandomData(200, out), 0);
    EXPECT_EQ(out[200], '\0');
    EXPECT_EQ(std::strlen(out), 200u);
    for (int i = 0; i < 200; ++i) {
      EXPECT_GE(out[i], 0x20);
      EXPECT_LE(out[i], 0x7E);
      seen.insert(out[i]);
    }
  }
  // 800 draws from 95 characters reach most of them.
  EXPECT_GT(seen.size(), 80u);
}

}  // namespace
