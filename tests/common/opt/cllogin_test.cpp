// The login callback of the command-line client: the request record's layout by kind,
// the name and password dialogs on a real pseudo-terminal, notices and reports.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/nls/nlcat.h"
#include "common/opt/cllogin.h"
#include "common/opt/optstore.h"
#include "common/ut/svc/instr.h"
#include "common/nls/rcglobal.h"
#include "common/ut/testflag.h"
#include "tests/common/test_files.h"
#include "tests/common/opt/console_pty.h"

namespace {

// For the tests that call the callback directly in the test body and capture its output. What
// SetUpTestSuite prepares is global, so once for the suite is enough, and gRC is only taken when
// nothing has set it yet. The dialog tests hand their calls to converse instead.
class Login : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    initNls();
    if (!gRC) gRC = GlobalRC::Instance();
  }
};

// ---- Layout ----

TEST(LoginLayout, FieldsByKind) {
  // The records of the different kinds share the space in front of context, so an offset has a
  // meaning only within its own kind. The table pins the packing too: serverDate at 33 and
  // lastAccess at 40 leave seven bytes for a date, and the odd start shows that a date needs no
  // alignment.
  struct Row {
    const char* field;
    size_t got, want;
  } const rows[] = {
      {"names.nodeName", offsetof(loginNames_t, nodeName), 0},
      {"names.nodeNameMax", offsetof(loginNames_t, nodeNameMax), 8},
      {"names.userId", offsetof(loginNames_t, userId), 16},
      {"names.userIdMax", offsetof(loginNames_t, userIdMax), 24},
      {"names.name2", offsetof(loginNames_t, name2), 32},
      {"names.name2Max", offsetof(loginNames_t, name2Max), 40},
      {"names.spare", offsetof(loginNames_t, spare), 42},
      {"names.password", offsetof(loginNames_t, password), 48},
      {"names.passwordMax", offsetof(loginNames_t, passwordMax), 56},
      {"names.enablePassword", offsetof(loginNames_t, enablePassword), 60},
      {"names.connInfo", offsetof(loginNames_t, connInfo), 64},
      {"names.nodeFromSession", offsetof(loginNames_t, nodeFromSession), 72},
      {"names.askUserId", offsetof(loginNames_t, askUserId), 76},
      {"names.useEAuth", offsetof(loginNames_t, useEAuth), 80},
      {"names.authFailed", offsetof(loginNames_t, authFailed), 84},
      {"nas.nasNodeName", offsetof(loginNasUser_t, nasNodeName), 16},
      {"nas.userId", offsetof(loginNasUser_t, userId), 32},
      {"nas.spare", offsetof(loginNasUser_t, spare), 58},
      {"nas.password", offsetof(loginNasUser_t, password), 64},
      {"nas.askUserId", offsetof(loginNasUser_t, askUserId), 76},
      {"nas.connInfo", offsetof(loginNasUser_t, connInfo), 80},
      {"nas.one", offsetof(loginNasUser_t, one), 88},
      {"nas.pswdStateUnknown", offsetof(loginNasUser_t, pswdStateUnknown), 92},
      {"pswdExp.newPassword", offsetof(loginPswdExp_t, newPassword), 16},
      {"pswdExp.passwordMax", offsetof(loginPswdExp_t, passwordMax), 24},
      {"pswdExp.promptStyle", offsetof(loginPswdExp_t, promptStyle), 28},
      {"pswdExp.showForced", offsetof(loginPswdExp_t, showForced), 32},
      {"pswd.passwordMax", offsetof(loginPswd_t, passwordMax), 16},
      {"pswd.promptStyle", offsetof(loginPswd_t, promptStyle), 20},
      {"newPswd.promptStyle", offsetof(loginNewPswd_t, promptStyle), 28},
      {"openReg.passwordMax", offsetof(loginOpenReg_t, passwordMax), 16},
      {"openReg.contact", offsetof(loginOpenReg_t, contact), 24},
      {"openReg.contactMax", offsetof(loginOpenReg_t, contactMax), 32},
      {"notice.text", offsetof(loginNotice_t, text), 8},
      {"success.serverName", offsetof(loginSuccess_t, serverName), 8},
      {"success.version", offsetof(loginSuccess_t, version), 24},
      {"success.subLevel", offsetof(loginSuccess_t, subLevel), 30},
      {"success.compression", offsetof(loginSuccess_t, compression), 32},
      {"success.serverDate", offsetof(loginSuccess_t, serverDate), 33},
      {"success.lastAccess", offsetof(loginSuccess_t, lastAccess), 40},
      {"success.sessionMode", offsetof(loginSuccess_t, sessionMode), 47},
      {"connInfo.agentInUse", offsetof(loginConnInfo_t, agentInUse), 112},
      {"connInfo.text2", offsetof(loginConnInfo_t, text2), 120},
      {"nodeNotice.code", offsetof(loginNodeNotice_t, code), 8},
      {"context", offsetof(loginStruct_t, context), sizeof(loginConnInfo_t)},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.field;
  EXPECT_EQ(sizeof(loginNasUser_t), 96u);
  // The connection record sets the size of the shared space, and the context pointer follows it
  // with no gap.
  EXPECT_EQ(sizeof(loginStruct_t), sizeof(loginConnInfo_t) + sizeof(void*));
}

// ---- Name dialogs ----

TEST(LoginDialogs, Kind9AsksForTheNodeNameThenTheUserId) {
  // The answers are typed in lower or mixed case and come back in capitals. The second prompt
  // already names MYNODE1, so the node name is converted before the user id is asked for.
  PtyRun r = converse(
      [] {
        char node[LOGIN_BUF] = {}, user[LOGIN_BUF] = {}, pw[LOGIN_BUF] = {};
        loginStruct_t req{};
        // Positional, so the values must follow the member order: the last four are
        // nodeFromSession 0, askUserId 1, useEAuth 0 and authFailed 0. The empty node name and
        // askUserId bring up the two questions.
        req.names = {node, LOGIN_TEXT_MAX, user, LOGIN_TEXT_MAX, nullptr, 0, 0, pw, LOGIN_TEXT_MAX, 0, nullptr, 0, 1, 0, 0};
        int rc = gsLoginCallback(LOGIN_DIALOG_USERID, &req);
        printf("RC:%d NODE:%s USER:%s\n", rc, node, user);
      },
      {{"Please enter your node name: ", false, "mynode1\n"},
       {"Please enter a user id for node MYNODE1: ", false, "someUser\n"},
       {"RC:", false, ""}});
  EXPECT_FALSE(r.stalled) << r.output;
  EXPECT_NE(r.output.find("RC:0 NODE:MYNODE1 USER:SOMEUSER"), std::string::npos) << r.output;
}

TEST(LoginDialogs, Kind9WithANodeNameAndNothingAskedAsksNothing) {
  PtyRun r = converse(
      [] {
        char node[LOGIN_BUF] = "NODEA", user[LOGIN_BUF] = {};
        loginStruct_t req{};
        // The same order as in the test above, now with askUserId 0. The node name is filled in,
        // so no question is left; the user id stays empty and the call still returns 0.
        req.names = {node, LOGIN_TEXT_MAX, user, LOGIN_TEXT_MAX, nullptr, 0, 0, nullptr, 0, 0, nullptr, 0, 0, 0, 0};
        printf("RC:%d USER:[%s]\n", gsLoginCallback(LOGIN_DIALOG_USERID, &req), user);
      },
      {{"RC:", false, ""}});
  EXPECT_NE(r.output.find("RC:0 USER:[]"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Please enter"), std::string::npos) << r.output;
}

// nodeFromSession separates the two cases: at 0 kind 1 prints the given name, at 1 the same
// request prints nothing. The calls share one request and change just that flag or the kind.
TEST_F(Login, Kind1ShowsTheOptionsNodeNameButNotTheSessions) {
  char node[LOGIN_BUF] = "NODEB";
  loginStruct_t req{};
  req.names.nodeName = node;
  req.names.nodeNameMax = LOGIN_TEXT_MAX;
  EXPECT_NE(captured([&] { EXPECT_EQ(0, gsLoginCallback(LOGIN_DIALOG, &req)); }).find("Node name: NODEB"),
            std::string::npos);
  req.names.nodeFromSession = 1;
  EXPECT_EQ(captured([&] { gsLoginCallback(LOGIN_DIALOG, &req); }), "");
  // Kind 10 never shows a given node name.
  req.names.nodeFromSession = 0;
  EXPECT_EQ(captured([&] { gsLoginCallback(LOGIN_DIALOG_PI, &req); }), "");
}

TEST(LoginDialogs, NasUserIdWhenAskedOrTheStateIsUnknown) {
  PtyRun r = converse(
      [] {
        char node[LOGIN_BUF] = "NODEC", nas[LOGIN_BUF] = "FILER1", user[LOGIN_BUF] = {};
        loginStruct_t req{};
        req.nasUser.nodeName = node;
        req.nasUser.nasNodeName = nas;
        req.nasUser.userId = user;
        req.nasUser.userIdMax = LOGIN_TEXT_MAX;
        // askUserId stays 0 in both calls, so the question in the second one comes from
        // pswdStateUnknown alone. The brackets in FIRST:0[] make it visible that the first call
        // left the user id empty.
        req.nasUser.one = 1;
        printf("FIRST:%d[%s]\n", gsLoginCallback(LOGIN_NAS_USERID, &req), user);
        req.nasUser.pswdStateUnknown = 1;
        printf("RC:%d USER:%s\n", gsLoginCallback(LOGIN_NAS_USERID, &req), user);
      },
      {{"FIRST:0[]", false, ""},
       {"Please enter a user id for NAS node FILER1 (node NODEC; press Enter to use NODEC): ", false, "admin\n"},
       {"RC:", false, ""}});
  EXPECT_FALSE(r.stalled) << r.output;
  EXPECT_NE(r.output.find("RC:0 USER:ADMIN"), std::string::npos) << r.output;
}

// ---- Passwords ----

void askPassword(int style) {
  // The old content tells the outcomes apart by length: 3 for a buffer left alone, 0 for an empty
  // answer, 10 for Pass-Word9. The password itself is not printed, so finding it in the output
  // means that it was echoed.
  char pw[LOGIN_BUF] = "old";
  char node[] = "NODED";
  loginStruct_t req{};
  // style chooses the wording: 0 asks for the password of a node, 1 for that of a user id.
  req.pswd = {node, pw, LOGIN_TEXT_MAX, style};
  int rc = gsLoginCallback(LOGIN_PASSWORD, &req);
  printf("RC:%d LEN:%zu OK:%d\n", rc, strlen(pw), strcmp(pw, "Pass-Word9") == 0);
}

TEST(LoginPasswords, Kind3ReadsThePasswordWithoutEcho) {
  PtyRun r = converse([] { askPassword(0); },
                      {{"Please enter the password for node NODED: ", true, "Pass-Word9\n"}, {"RC:", false, ""}});
  EXPECT_FALSE(r.stalled) << r.output;
  EXPECT_NE(r.output.find("RC:0 LEN:10 OK:1"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Pass-Word9"), std::string::npos) << r.output;
  PtyRun u = converse([] { askPassword(1); },
                      {{"Please enter the password for user id NODED: ", true, "Pass-Word9\n"}, {"RC:", false, ""}});
  EXPECT_NE(u.output.find("RC:0 LEN:10 OK:1"), std::string::npos) << u.output;
}

TEST(LoginPasswords, AnEmptyPasswordIs137) {
  // One empty answer ends kind 3 with 137 and no second question, and the old content is gone from
  // the buffer.
  PtyRun r = converse([] { askPassword(0); }, {{"password for node NODED: ", true, "\n"}, {"RC:", false, ""}});
  EXPECT_NE(r.output.find("RC:137 LEN:0"), std::string::npos) << r.output;
}

TEST(LoginPasswords, NoTerminalGives2050And137) {
  PtyRun r = converse(
      [] {
        // Only stdin stops being a terminal; the output is still recorded, so the test can see the
        // error text and the absence of a prompt.
        int fd = open("/dev/null", O_RDONLY);
        dup2(fd, 0);
        askPassword(0);
        char pw[LOGIN_BUF] = {};
        printf("NEW:%d\n", GetNewPassword(pw, LOGIN_TEXT_MAX, 11345));
      },
      {{"NEW:", false, ""}});
  EXPECT_NE(r.output.find("no terminal is available"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("RC:137 LEN:3"), std::string::npos) << r.output;  // the buffer is left alone
  EXPECT_NE(r.output.find("NEW:137"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Please enter"), std::string::npos) << r.output;
}

// The current password is filled in and the new one is empty, so kind 4 asks for the new one
// alone. The result is printed in plain text here, which lets the tests see which round's answer
// was kept.
void askNewPassword() {
  char node[] = "NODEE", cur[LOGIN_BUF] = "current1", pw[LOGIN_BUF] = {};
  loginStruct_t req{};
  req.newPswd = {node, cur, pw, LOGIN_TEXT_MAX, 0};
  int rc = gsLoginCallback(LOGIN_NEW_PASSWORD, &req);
  printf("RC:%d NEW:%s\n", rc, pw);
}

TEST(LoginPasswords, NewPasswordConfirmedInTheSecondRound) {
  // A mismatch restarts the whole round, first entry included: first1 and other1 are both
  // discarded, and second2 has to be typed twice.
  PtyRun r = converse(askNewPassword, {{"Enter the new password: ", true, "first1\n"},
                                       {"again to confirm it: ", true, "other1\n"},
                                       {"The two passwords are not the same.", false, ""},
                                       {"Enter the new password: ", true, "second2\n"},
                                       {"again to confirm it: ", true, "second2\n"},
                                       {"RC:", false, ""}});
  EXPECT_FALSE(r.stalled) << r.output;
  EXPECT_NE(r.output.find("RC:0 NEW:second2"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("first1"), std::string::npos);
  EXPECT_EQ(count(r.output, "again to confirm it: "), 2u);
}

TEST(LoginPasswords, ThreeDifferentConfirmationsEndWith5845) {
  std::vector<Step> steps;
  for (int i = 0; i < 3; ++i) {
    steps.push_back({"Enter the new password: ", true, "a" + std::to_string(i) + "\n"});
    steps.push_back({"again to confirm it: ", true, "b" + std::to_string(i) + "\n"});
  }
  steps.push_back({"RC:", false, ""});
  PtyRun r = converse(askNewPassword, steps);
  EXPECT_FALSE(r.stalled) << r.output;
  EXPECT_EQ(count(r.output, "The two passwords are not the same."), 3u) << r.output;
  EXPECT_NE(r.output.find("was not confirmed after three attempts"), std::string::npos) << r.output;
  // After the third mismatch the last first entry, a2, is still in the buffer although the call
  // failed, so a caller must go by the return code. The CR that the terminal adds before the
  // newline pins the end of the value.
  EXPECT_NE(r.output.find("RC:-1 NEW:a2\r"), std::string::npos) << "the caller's buffer is the caller's to clear\n"
                                                                 << r.output;
}

TEST(LoginPasswords, EmptyConfirmedPasswordIsRefused) {
  // Two empty entries do agree, yet they are turned down and a new round begins, whereas kind 3
  // returns 137 after one empty answer.
  PtyRun r = converse(askNewPassword, {{"Enter the new password: ", true, "\n"},
                                       {"again to confirm it: ", true, "\n"},
                                       {"The password is empty", false, ""},
                                       {"Enter the new password: ", true, "good3\n"},
                                       {"again to confirm it: ", true, "good3\n"},
                                       {"RC:", false, ""}});
  EXPECT_NE(r.output.find("RC:0 NEW:good3"), std::string::npos) << r.output;
}

TEST_F(Login, NewPasswordAlreadyGivenAsksNothing) {
  char node[] = "N", cur[LOGIN_BUF] = "c", pw[LOGIN_BUF] = "n";
  loginStruct_t req{};
  req.newPswd = {node, cur, pw, LOGIN_TEXT_MAX, 0};
  // Starts at a value the call is not expected to return, so that the 0 below comes from the call.
  int rc = -5;
  EXPECT_EQ(captured([&] { rc = gsLoginCallback(LOGIN_NEW_PASSWORD, &req); }), "");
  EXPECT_EQ(rc, 0);
  EXPECT_STREQ(pw, "n");
}

TEST(LoginPasswords, Kind4AsksForTheCurrentPasswordWhenMissing) {
  PtyRun r = converse(
      [] {
        // The reverse of askNewPassword: the current password is empty and the new one given. The
        // two buffers are judged one by one, and only the empty one is asked for.
        char node[] = "NODEF", cur[LOGIN_BUF] = {}, pw[LOGIN_BUF] = "given9";
        loginStruct_t req{};
        req.newPswd = {node, cur, pw, LOGIN_TEXT_MAX, 0};
        int rc = gsLoginCallback(LOGIN_NEW_PASSWORD, &req);
        printf("RC:%d CUR:%s NEW:%s\n", rc, cur, pw);
      },
      {{"password for node NODEF: ", true, "cur7\n"}, {"RC:", false, ""}});
  EXPECT_NE(r.output.find("RC:0 CUR:cur7 NEW:given9"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Enter the new password"), std::string::npos) << r.output;
}

TEST(LoginPasswords, Kind2ExpiredPassword) {
  PtyRun r = converse(
      [] {
        char node[] = "NODEG", cur[LOGIN_BUF] = {}, pw[LOGIN_BUF] = {};
        loginStruct_t req{};
        // The last value sets showForced. The steps then fix the order: the expiry notice, the
        // current password, the demand to change it now, and last the new password with its
        // confirmation.
        req.pswdExp = {node, cur, pw, LOGIN_TEXT_MAX, 0, 1};
        int rc = gsLoginCallback(LOGIN_PSWD_EXPIRED, &req);
        printf("RC:%d CUR:%s NEW:%s\n", rc, cur, pw);
      },
      {{"The password has expired and must be changed.", false, ""},
       {"password for node NODEG: ", true, "old5\n"},
       {"asks for the password to be changed now", false, ""},
       {"Enter the new password: ", true, "new5\n"},
       {"again to confirm it: ", true, "new5\n"},
       {"RC:", false, ""}});
  EXPECT_FALSE(r.stalled) << r.output;
  EXPECT_NE(r.output.find("RC:0 CUR:old5 NEW:new5"), std::string::npos) << r.output;
}

void expiredWithOptions(int virtualNode) {
  clientOptions o;
  o.passwordAccess = 1;  // generate
  o.virtualNodeInUse = virtualNode;
  snprintf(o.serverName, sizeof o.serverName, "SRVZ");
  // The global points at a local object while the callback runs, so it has to be cleared before o
  // goes out of scope.
  optionsP = &o;
  char node[] = "NODEH", cur[LOGIN_BUF] = {}, pw[LOGIN_BUF] = {};
  loginStruct_t req;
  // showForced is 0 here, which is why the demand to change the password now must be missing from
  // the output.
  req.pswdExp = {node, cur, pw, LOGIN_TEXT_MAX, 0, 0};
  printf("RC:%d\n", gsLoginCallback(LOGIN_PSWD_EXPIRED, &req));
  optionsP = nullptr;
}

TEST(LoginPasswords, Kind2NamesTheServerWhenThePasswordIsGenerated) {
  // Both runs ask the same questions and differ in virtualNodeInUse alone. The line that names
  // SRVZ appears for 0 and is left out for 1, although passwordAccess is the same.
  const std::vector<Step> steps = {{"password for node NODEH: ", true, "old6\n"},
                                   {"Enter the new password: ", true, "new6\n"},
                                   {"again to confirm it: ", true, "new6\n"},
                                   {"RC:", false, ""}};
  PtyRun r = converse([] { expiredWithOptions(0); }, steps);
  EXPECT_NE(r.output.find("The password for SRVZ is kept in the password file."), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("asks for the password to be changed now"), std::string::npos) << r.output;
  PtyRun v = converse([] { expiredWithOptions(1); }, steps);
  EXPECT_EQ(v.output.find("is kept in the password file"), std::string::npos) << v.output;
  EXPECT_NE(v.output.find("RC:0"), std::string::npos) << v.output;
}

TEST(LoginPasswords, Kind5OpenRegistration) {
  PtyRun r = converse(
      [] {
        // The contact text comes back as typed, with its spaces and lower case; the bar printed
        // after it would expose a newline left in the buffer.
        char node[] = "NEWNODE", pw[LOGIN_BUF] = {}, contact[LOGIN_CONTACT_BUF] = {};
        loginStruct_t req{};
        req.openReg = {node, pw, LOGIN_TEXT_MAX, contact, LOGIN_CONTACT_MAX};
        int rc = gsLoginCallback(LOGIN_OPEN_REG, &req);
        printf("RC:%d PW:%s CONTACT:%s|\n", rc, pw, contact);
      },
      {{"Registering node NEWNODE.", false, ""},
       {"Enter a password for the new node: ", true, "reg1\n"},
       {"again to confirm it: ", true, "reg1\n"},
       {"Enter contact information for the new node: ", false, "Jo Doe, room 12\n"},
       {"RC:", false, ""}});
  EXPECT_FALSE(r.stalled) << r.output;
  EXPECT_NE(r.output.find("RC:0 PW:reg1 CONTACT:Jo Doe, room 12|"), std::string::npos) << r.output;
}

// ---- Notices and reports ----

TEST_F(Login, Kind6Notices) {
  // Pairs each code with pieces of the message it must bring up. For code 14 the path handed over
  // in the request has to appear inside the message.
  struct Row {
    uint16_t code;
    std::vector<const char*> texts;
  } const rows[] = {
      {1, {"could not be registered", "not authorized"}},
      {2, {"could not be registered"}},
      {4, {"could not be changed"}},
      {5, {"The password was changed."}},
      {6, {"needs no password"}},
      {11, {"refused the session"}},
      {13, {"not authorized"}},
      {14, {"password file or its directory /x/KVT.PWD"}},
      {15, {"The password is not valid."}},
      {259, {"too short"}},
      {260, {"too long"}},
      {261, {"used before"}},
      {262, {"does not have the characters"}},
      {446, {"No password could be generated"}},
  };
  for (const Row& r : rows) {
    loginStruct_t req{};
    req.notice = {r.code, "/x/KVT.PWD"};
    std::string out = captured([&] { EXPECT_EQ(0, gsLoginCallback(LOGIN_NOTICE, &req)); });
    for (const char* t : r.texts) EXPECT_NE(out.find(t), std::string::npos) << r.code << ": " << out;
  }
  // Codes without a message print nothing at all. 263 and 445 sit right beside known ones, 262 and
  // 446, so a range taken one too wide would show. Codes 10 and 16 have tests of their own.
  for (uint16_t code : {0, 3, 7, 8, 9, 168, 263, 445, 1000}) {
    loginStruct_t req{};
    req.notice.code = code;
    EXPECT_EQ(captured([&] { gsLoginCallback(LOGIN_NOTICE, &req); }), "") << code;
  }
}

TEST_F(Login, Kind6Code16RaisesTheProcessReturnCode) {
  // The return code belongs to the whole process and may hold something from an earlier test,
  // hence the clearing before and after.
  gRC->clearAllRC();
  loginStruct_t req{};
  req.notice.code = 16;
  std::string out = captured([&] { gsLoginCallback(LOGIN_NOTICE, &req); });
  EXPECT_NE(out.find("storage agent could not be reached"), std::string::npos) << out;
  // The notice has to record a return code as well as print. The check above zero that follows
  // keeps this comparison from passing on two zeros.
  EXPECT_EQ(gRC->get(), GlobalRC::codeFor(9201));
  EXPECT_GT(gRC->get(), 0);
  gRC->clearAllRC();
}

TEST(LoginNotices, Kind6Code10OnlyWhenPromptingIsPossible) {
  // The same body runs twice, once on the terminal and once with stdin on /dev/null. DONE is
  // printed either way, so silence in the second run cannot be a body that broke off early.
  auto body = [] {
    loginStruct_t req{};
    req.notice.code = 10;
    gsLoginCallback(LOGIN_NOTICE, &req);
    printf("DONE\n");
  };
  PtyRun onTty = converse(body, {{"DONE", false, ""}});
  EXPECT_NE(onTty.output.find("the server refused it"), std::string::npos) << onTty.output;
  PtyRun noTty = converse(
      [&] {
        int fd = open("/dev/null", O_RDONLY);
        dup2(fd, 0);
        body();
      },
      {{"DONE", false, ""}});
  EXPECT_EQ(noTty.output.find("the server refused it"), std::string::npos) << noTty.output;
}

TEST_F(Login, Kinds13And14AndTheSilentKinds) {
  loginStruct_t req{};
  // code chooses the text: 0 reports the change of node, while 996 in the same record reports a
  // refusal.
  req.nodeNotice = {"OTHERNODE", 0};
  EXPECT_NE(captured([&] { gsLoginCallback(LOGIN_NODE_NOTICE, &req); }).find("Now acting for node OTHERNODE."),
            std::string::npos);
  req.nodeNotice.code = 996;
  EXPECT_NE(captured([&] { gsLoginCallback(LOGIN_NODE_NOTICE, &req); }).find("Acting for node OTHERNODE was refused"),
            std::string::npos);
  // Cleared before another kind is used, since the kinds' records overlap and the old name pointer
  // and code would be read as fields of the new one.
  req = loginStruct_t{};
  req.daysNotice.number = 5;
  EXPECT_NE(captured([&] { gsLoginCallback(LOGIN_DAYS_NOTICE, &req); }).find("expires in 5 days"), std::string::npos);
  // Kinds that have no output of their own are accepted: no text, and a return code of 0 in place
  // of the -1 set beforehand.
  for (uint16_t kind : {0, 11, 15, 200}) {
    req = loginStruct_t{};
    int rc = -1;
    EXPECT_EQ(captured([&] { rc = gsLoginCallback(kind, &req); }), "") << kind;
    EXPECT_EQ(rc, 0) << kind;
  }
}

// A sign-on summary of server name and type at level 8.1.12.3 in session mode 4, with
// both dates set; display and compression are left to the test.
void SignOnSummary(loginStruct_t* req, char* name, char* type) {
  // Only the pointers are stored, so name and type must outlive the request. The fatal checks at
  // the end leave just this helper, which is why its callers wrap it in ASSERT_NO_FATAL_FAILURE.
  req->success.serverName = name;
  req->success.serverType = type;
  req->success.version = 8;
  req->success.release = 1;
  req->success.level = 12;
  req->success.subLevel = 3;
  req->success.sessionMode = 4;
  ASSERT_EQ(0, dateConvert("20261224153000", &req->success.serverDate));
  ASSERT_EQ(0, dateConvert("20261201080910", &req->success.lastAccess));
}

TEST_F(Login, Kind7SignOnSummary) {
  char name[] = "SRV1", type[] = "Linux/x86_64";
  loginStruct_t req{};
  ASSERT_NO_FATAL_FAILURE(SignOnSummary(&req, name, type));
  req.success.display = 1;
  req.success.compression = 2;
  std::string out = captured([&] { EXPECT_EQ(0, gsLoginCallback(LOGIN_SUCCESSFUL, &req)); });
  const char* order[] = {"Session established", "Server name: SRV1, type: Linux/x86_64", "Server level: 8.1.12.3",
                         "set by the server", "Server date and time: ", "Last access: ", "restricted mode"};
  // Each search starts where the previous text was found, so a line out of place fails as if it
  // were missing. After a miss the position stays, and the later texts are still checked.
  size_t at = 0;
  for (const char* t : order) {
    size_t f = out.find(t, at);
    EXPECT_NE(f, std::string::npos) << t << "\n" << out;
    if (f != std::string::npos) at = f;
  }
  // The expected text is made by dateFmt from the same date bytes, so the test does not depend on
  // the date format in force.
  char d[DATE_TEXT_SIZE] = {}, t[DATE_TEXT_SIZE] = {};
  dateFmt(&req.success.serverDate, d, t);
  EXPECT_NE(out.find(std::string("Server date and time: ") + d + " " + t), std::string::npos) << out;
  // Compression 1 and session mode 0 give the other wording and drop the mode line; display 0
  // further down silences the whole summary.
  req.success.compression = 1;
  req.success.sessionMode = 0;
  out = captured([&] { gsLoginCallback(LOGIN_SUCCESSFUL, &req); });
  EXPECT_NE(out.find("chosen by the client"), std::string::npos);
  EXPECT_EQ(out.find("restricted mode"), std::string::npos);
  req.success.display = 0;
  EXPECT_EQ(captured([&] { gsLoginCallback(LOGIN_SUCCESSFUL, &req); }), "");
}

TEST_F(Login, Kind7SignOnSummaryGoesToTheInstrumentationReportUnseen) {
  TestTempDir dir("cllogin");
  ASSERT_FALSE(dir.path().empty());
  instrObj.instrInit(dir.file("any").c_str(), instrDETAIL, 0);
  ASSERT_TRUE(instrObj.isOn());
  // TEST_INSTRUMENT is global: it is saved as a whole and put back right after the call, ahead of
  // the report checks.
  const TestFlag saved = TEST_INSTRUMENT;
  TEST_INSTRUMENT.on = 1;
  TEST_INSTRUMENT.value = instrDETAIL;
  char name[] = "SRV2", type[] = "Linux/x86_64";
  loginStruct_t req{};
  ASSERT_NO_FATAL_FAILURE(SignOnSummary(&req, name, type));
  // display 0 keeps the summary off the screen, yet its lines must reach the report. The session
  // mode is still 4 from SignOnSummary, so the restricted mode text would have been due on the
  // screen.
  req.success.display = 0;
  req.success.compression = 1;
  EXPECT_EQ(captured([&] { EXPECT_EQ(0, gsLoginCallback(LOGIN_SUCCESSFUL, &req)); }), "");
  TEST_INSTRUMENT = saved;
  instrObj.instrStart(instrDETAIL);
  instrObj.instrStop(instrDETAIL);
  instrObj.instrInit(dir.file("any").c_str(), 0, 0);  // off again for the other tests
  // Read only after the stop and the second instrInit; the process id is part of the report's file
  // name.
  const std::string report = testReadFile(dir.file("zorinstr.report.p" + std::to_string(getpid())));
  EXPECT_EQ(testInOrder(report, {"Session established", "Server name: SRV2, type: Linux/x86_64",
                                 "Server level: 8.1.12.3", "chosen by the client", "Server date and time: ",
                                 "Last access: "}),
            "")
      << report;
  EXPECT_EQ(report.find("restricted mode"), std::string::npos) << "the mode notice is shown only";
}

TEST_F(Login, Kind8WithoutAConnection) {
  loginStruct_t req{};
  // The other texts stay null: the type line is then printed with nothing after its colon, and the
  // user name is expected to be root. With agentInUse 0 the storage agent lines are left out.
  req.connInfo.text[0] = "NOT CONNECTED";
  std::string out = captured([&] { EXPECT_EQ(0, gsLoginCallback(LOGIN_CONN_INFO, &req)); });
  EXPECT_NE(out.find("Server name .............: NOT CONNECTED\n"), std::string::npos) << out;
  EXPECT_NE(out.find("User name ...............: root\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Storage agent"), std::string::npos) << out;
  EXPECT_EQ(out.find("started by the server"), std::string::npos) << out;
  EXPECT_NE(out.find("Server type .............: \n"), std::string::npos) << out;
}

TEST_F(Login, Kind8OrderWithAnAgent) {
  loginStruct_t req{};
  const char* t[21] = {"S1", "T2", "T3", "T4", "T5", "T6", "T7", "bob", "", "", "", "", "", "T14",
                       "AG1", "AG2", "AG3", "AG4", "T19", "T20", "T21"};
  // The 21 labels are spread over two arrays, 14 in text and 7 in text2, so AG1 is text2[0] and
  // T21 is text2[6]. The T labels count from one: T14 is text[13].
  for (int i = 0; i < 14; ++i) req.connInfo.text[i] = t[i];
  for (int i = 0; i < 7; ++i) req.connInfo.text2[i] = t[14 + i];
  req.connInfo.agentInUse = 1;
  std::string out = captured([&] { gsLoginCallback(LOGIN_CONN_INFO, &req); });
  // The display order is not the array order: T14 comes straight after T2, and T20 between T6 and
  // T7. The colon and newline around a label make it match as a whole value, so T2 is not found in
  // T20.
  const char* order[] = {"Connection information", ": S1\n", ": T2\n", ": T14\n", ": T3\n", ": T4\n", ": T5\n",
                         ": T6\n", ": T20\n", ": T7\n", ": bob\n", "started by the server",
                         "Storage agent name ......: AG1", ": AG2\n", ": AG3\n", "further setting",
                         "Client information:\nT21\n"};
  size_t at = 0;
  for (const char* s : order) {
    size_t f = out.find(s, at);
    EXPECT_NE(f, std::string::npos) << s << "\n" << out;
    if (f != std::string::npos) at = f;
  }
}

}  // namespace

// ---- The password file clean-up tells the user through the callback ----

#include "common/com/pswdsess.h"
#include "common/com/sess.h"
#include "common/com/pswd/pswdf.h"

namespace {

// A password file that cannot be written: each write fails and is counted, while deleting
// succeeds. The path it returns is the one the notice must show.
class FullPasswordFile : public PasswordFile {
 public:
  int writePassword(char, const char*, const char*, const char*, unsigned char*) override {
    ++writes;
    return -1;
  }
  int deletePassword(char, const char*, const char*) override { return 0; }
  const char* getFileName() override { return "/pw/KVT.PWD"; }
  int writes = 0;
};

// Supplies the clean-up with a lock that succeeds, a node name for SESS_ATTR_AUTH_NODE and null
// for other strings, a password, and options that it points to but does not own.
class SavingSession : public Sess_o {
 public:
  explicit SavingSession(clientOptions* o) : opts(o) {}
  int sessLock(int) override { return 0; }
  const char* sessGetString(int a) override { return a == SESS_ATTR_AUTH_NODE ? "NODEZ" : nullptr; }
  clientOptions* sessGetOptions() override { return opts; }
  const char* sessGetPassword() const override { return "newpw"; }
  bool sessGetBool(int) override { return false; }
  clientOptions* opts;
};

TEST_F(Login, CleanUpThatCannotSaveThePasswordTellsTheUser) {
  ASSERT_EQ(0, pswdFMutexInit());
  clientOptions o;
  o.passwordAccess = 1;  // generate
  SavingSession s(&o);
  // Marks the password as still to be saved, so the clean-up has something to write.
  s.pswdSave = 1;
  FullPasswordFile* file = new FullPasswordFile;
  PasswordFile* saved = pwFile;
  pwFile = file;
  int rc = 0;
  std::string out = captured([&] { rc = pswdFCleanUp(&s); });
  // The global pointer is put back before the checks and before file is deleted, so no later test
  // meets a dangling pwFile.
  pwFile = saved;
  EXPECT_EQ(rc, -1);
  // The failed write is not repeated, and the save mark is cleared even so. The caller learns of
  // the failure from the -1, the user from the same text that notice code 14 shows.
  EXPECT_EQ(file->writes, 1);
  EXPECT_EQ(s.pswdSave, 0);
  EXPECT_NE(out.find("password file or its directory /pw/KVT.PWD"), std::string::npos) << out;
  delete file;
}

}  // namespace
