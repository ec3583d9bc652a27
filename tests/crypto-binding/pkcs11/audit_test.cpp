// The audit log: its header line, the event lines of the credential calls with their user
// types and results, the file's mode, and both names of a set-user-id caller.
#include <cstring>
#include <ctime>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "crypto-binding/pkcs11/token.h"
#include "p11_util.h"

namespace {

using p11test::kOtherPin;
using p11test::kSoPin;
using p11test::kUserPin;
using p11test::Token;

// Copies the name into a string, since getpwuid answers from storage that the next lookup may
// overwrite. A uid without a password entry gives "<unknown>", the text the tests then expect in
// the log.
std::string nameOf(uid_t uid) {
  struct passwd* pw = getpwuid(uid);
  return pw != nullptr ? pw->pw_name : "<unknown>";
}

TEST(TokenAudit, HeaderAndEventLines) {
  Token t;
  // The calls from here to the second initToken must stay in step with the want table below: each
  // credential call adds one line, while opening and closing the session add none.
  ASSERT_EQ(t.initToken(0, kSoPin, "audited"), CKR_OK);
  const CK_SESSION_HANDLE s = t.open(0);
  // No user PIN exists until C_InitPIN, so the correct PIN is refused too, and the user type of
  // the line stays None.
  EXPECT_EQ(t.login(s, CKU_USER, kUserPin), CKR_USER_PIN_NOT_INITIALIZED);
  ASSERT_EQ(t.login(s, CKU_SO, kSoPin), CKR_OK);
  ASSERT_EQ(t.f->C_InitPIN(s, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(kUserPin.data())), kUserPin.size()),
            CKR_OK);
  ASSERT_EQ(t.f->C_Logout(s), CKR_OK);
  EXPECT_EQ(t.f->C_Logout(s), CKR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(t.login(s, CKU_USER, kOtherPin), CKR_PIN_INCORRECT);
  ASSERT_EQ(t.login(s, CKU_USER, kUserPin), CKR_OK);
  ASSERT_EQ(t.f->C_SetPIN(s, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(kUserPin.data())), kUserPin.size(),
                          reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(kOtherPin.data())), kOtherPin.size()),
            CKR_OK);
  ASSERT_EQ(t.f->C_Logout(s), CKR_OK);
  // PKCS#11 refuses C_InitToken while a session is open on the slot, so the session has to go
  // first.
  t.f->C_CloseSession(s);
  ASSERT_EQ(t.initToken(0, kSoPin, "audited"), CKR_OK);

  const std::string text = crxstest::readFile(t.auditLog(0));
  // Takes the first line with its newline. Without a newline, npos + 1 wraps to 0 and the header
  // is empty, which fails the comparison.
  const std::string header = text.substr(0, text.find('\n') + 1);
  EXPECT_EQ(header,
            "Technology      ,Keystore GUID                       ,PID              ,timestamp                ,slot#,"
            "keystore label              ,UserType,User name,function called,result of call\n");
  const auto lines = p11test::auditLines(t.auditLog(0));
  struct Want {
    const char* function;
    const char* user;
    const char* result;
  };
  // A login line names the user after the call (None when it failed), a logout line the user
  // before it. The second C_InitToken is logged as SO although nobody is logged in by then.
  const Want want[] = {
      {"C_InitToken", "None", "OK"},          {"C_Login", "None", "USER_PIN_NOT_INITIALIZED"},
      {"C_Login", "SO  ", "OK"},              {"C_InitPIN", "SO  ", "OK"},
      {"C_Logout", "SO  ", "OK"},             {"C_Logout", "None", "USER_NOT_LOGGED_IN"},
      {"C_Login", "None", "PIN_INCORRECT"},   {"C_Login", "User", "OK"},
      {"C_SetPIN", "User", "OK"},             {"C_Logout", "User", "OK"},
      {"C_InitToken", "SO  ", "OK"},
  };
  ASSERT_EQ(lines.size(), sizeof want / sizeof want[0]);
  // Read after the second C_InitToken but compared with all eleven lines, so the identifier has to
  // survive reinitializing the token.
  const std::string guidText = crxstest::readFile(t.keystore(0)).substr(64, 36);
  char pid[32];
  std::snprintf(pid, sizeof pid, "%-15ld", static_cast<long>(getpid()));
  // The time as the C library's fixed 24-character text ("Sat Dec 26 22:31:48 2026") and one blank.
  auto isTimeText = [](const std::string& w) {
    struct tm tm {};
    // Checked first so that w[24] is in range; the parse must then stop exactly at the blank. A
    // failed strptime gives null, which is not that position.
    if (w.size() != 25 || w[24] != ' ') return false;
    const char* end = strptime(w.c_str(), "%a %b %d %H:%M:%S %Y", &tm);
    return end == w.c_str() + 24;
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto& l = lines[i];
    // Ten fields, one for each column of the header; fatal because the checks below index up to
    // l[9].
    ASSERT_EQ(l.size(), 10u) << i;
    EXPECT_EQ(l[0], "QRN PKCS#11     ") << i;
    EXPECT_EQ(l[1], guidText) << i;
    EXPECT_EQ(l[2], pid) << "the process id in 15 blank-padded characters";
    EXPECT_TRUE(isTimeText(l[3])) << "24 characters and one blank: '" << l[3] << "'";
    EXPECT_EQ(l[4], "0");
    EXPECT_EQ(l[5], std::string("audited") + std::string(25, ' ')) << "the label's 32 bytes";
    EXPECT_EQ(l[6], want[i].user) << i << " " << want[i].function;
    EXPECT_EQ(l[7], nameOf(getuid()));
    EXPECT_EQ(l[8], want[i].function) << i;
    EXPECT_EQ(l[9], want[i].result) << i;
  }
  struct stat st;
  ASSERT_EQ(stat(t.auditLog(0).c_str(), &st), 0);
  // The mask can be read only by setting it, so it is put back at once. A mask of 022 makes the
  // expected mode 0644.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << "the process's default mode";
  EXPECT_EQ(tok::returnName(0x12345), nullptr) << "a code not among the standard's is written as (unknown)";
  EXPECT_STREQ(tok::returnName(CKR_FUNCTION_REJECTED), "FUNCTION_REJECTED");
}

TEST(TokenAudit, ForgedHandleOfALoginNamesSlot0) {
  Token t;
  EXPECT_EQ(t.login(4242, CKU_USER, kUserPin), CKR_SESSION_HANDLE_INVALID);
  const auto lines = p11test::auditLines(t.auditLog(0));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][8], "C_Login");
  EXPECT_EQ(lines[0][9], "SESSION_HANDLE_INVALID");
  EXPECT_EQ(lines[0][1], "00000000-0000-4000-8000-000000000000") << "no keystore: zero digits and the version bits";
}

// A link planted under the log's name is not followed: nothing is written through it.
TEST(TokenAudit, PlantedLinkIsNotFollowed) {
  Token t;
  const std::string target = t.lay.p11Root + "/elsewhere";
  ASSERT_TRUE(crxstest::writeFile(target, "kept\n"));
  ASSERT_EQ(symlink(target.c_str(), t.auditLog(0).c_str()), 0);
  EXPECT_EQ(t.login(4242, CKU_USER, kUserPin), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(crxstest::readFile(target), "kept\n");
}

// A caller whose effective user differs from the real one: both names, the effective one in
// parentheses.
TEST(TokenAudit, SetUserIdCallerNamesBoth) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to change the effective user";
  Token t;
  ASSERT_EQ(t.initToken(0), CKR_OK);
  // The child writes as nobody, so the log that root has just created must be open to other users.
  chmod(t.auditLog(0).c_str(), 0666);
  struct passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const pid_t pid = fork();
  // The child leaves through _exit, so neither the Token destructor nor the test framework runs
  // twice. Status 2 tells a failed seteuid from a finished login.
  if (pid == 0) {
    if (seteuid(nobody->pw_uid) != 0) _exit(2);
    const CK_SESSION_HANDLE s = t.open(0);
    t.login(s, CKU_USER, kOtherPin);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto lines = p11test::auditLines(t.auditLog(0));
  // The parent's C_InitToken and the child's C_Login; the child's C_OpenSession leaves no line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1][7], nameOf(0) + "(nobody)");
  EXPECT_EQ(lines[1][8], "C_Login");
}

}  // namespace
