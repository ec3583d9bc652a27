// Console dialogs and error reports of the command-line client.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "common/ba/status/ZccRCMap.h"
#include "common/com/sess.h"
#include "common/fio/fiorec.h"
#include "common/mem/zormem.h"
#include "common/opt/con/cldialog.h"
#include "common/opt/clreport.h"
#include "common/opt/con/clerror.h"
#include "common/opt/opterr.h"
#include "common/opt/optstore.h"
#include "common/nls/rcglobal.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "tests/common/opt/console_pty.h"

// The verb layer's event call, recorded.
namespace {
// Runs the client's prompts and error reports and compares their text and return codes with the
// expected ones. Dialogs that need a terminal run under converse, which is given the awaited
// prompts with their answers; the code under test prints an "RC:" line that carries its results
// into the output. The other tests feed input through capturedWithInput or just collect output
// through captured. Events go to a local cuLogEvent that appends to gEvents, which the
// ProcessError2 test empties before it counts entries.
struct LoggedEvent {
  unsigned char kind;
  unsigned msg;
  std::string first;
};
std::vector<LoggedEvent> gEvents;
}  // namespace

// Stands in for the real call at link time, so nothing is sent to a server. It reads just the
// first variable argument and takes it for a string, so a caller has to pass a char pointer there;
// null is stored as an empty string.
int cuLogEvent(uint8_t kind, Sess_o*, int msgNum, ...) {
  va_list ap;
  va_start(ap, msgNum);
  const char* first = va_arg(ap, const char*);
  va_end(ap);
  gEvents.push_back({kind, static_cast<unsigned>(msgNum), first ? first : ""});
  return 0;
}

namespace {

class Dialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    initNls();
    // An instance that is already set is kept. The ProcessError2 test uses gRC directly and needs
    // it to be non-null.
    if (!gRC) gRC = GlobalRC::Instance();
  }
};

// ---- Encryption-key password ----

void keyPrompt(int mode) {
  // Zeroed, so that a dialog that ends without a key prints as KEY:[] and the tests can tell that
  // nothing was stored.
  char key[65] = {};
  int rc = zrcKeyPrompt(key, mode);
  printf("RC:%d KEY:[%s]\n", rc, key);
}

const char kMenu0[] = "Your choice (1 or A): ";
const char kMenu1[] = "Your choice (1, 2, 3 or A): ";
const char kKey[] = "Enter the encryption key password: ";
const char kAgain[] = "Enter the encryption key password again: ";

// Mode 1 offers the menu with choices 1 to 3 and takes a key with a blank and an exclamation mark,
// which mode 0 refuses in the next test.
TEST(KeyPrompt, RestoreAcceptsAnyCharacters) {
  PtyRun r = converse([] { keyPrompt(1); },
                      {{kMenu1, false, "1\n"}, {kKey, true, "bad key!\n"}, {kAgain, true, "bad key!\n"}, {"RC:", false, ""}});
  EXPECT_FALSE(r.stalled) << r.output;
  EXPECT_NE(r.output.find("RC:0 KEY:[bad key!]"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("  3. Skip every object of this key"), std::string::npos) << r.output;
  // The key is typed twice and printed once by keyPrompt. An echo of either entry would raise the
  // count above 1.
  EXPECT_EQ(count(r.output, "bad key!"), 1u) << "the typed key is not echoed: " << r.output;
}

// The refusal comes after both entries, although they match, and leads back to the menu rather
// than to the key prompt. The second round passes with letters, a digit, an underscore and a
// period.
TEST(KeyPrompt, BackupRefusesCharactersOutsideTheRule) {
  PtyRun r = converse([] { keyPrompt(0); }, {{kMenu0, false, "1\n"},
                                             {kKey, true, "bad key!\n"},
                                             {kAgain, true, "bad key!\n"},
                                             {"may hold only letters", false, ""},
                                             {kMenu0, false, "1\n"},
                                             {kKey, true, "Good_key.1\n"},
                                             {kAgain, true, "Good_key.1\n"},
                                             {"RC:", false, ""}});
  EXPECT_FALSE(r.stalled) << r.output;
  EXPECT_NE(r.output.find("RC:0 KEY:[Good_key.1]"), std::string::npos) << r.output;
}

// "abc" against "abd" stores nothing: the menu comes back, and a lower-case "a" is taken as Abort,
// which gives 101 with an empty key.
TEST(KeyPrompt, DifferentConfirmationGoesBackToTheMenu) {
  PtyRun r = converse([] { keyPrompt(0); }, {{kMenu0, false, "1\n"},
                                             {kKey, true, "abc\n"},
                                             {kAgain, true, "abd\n"},
                                             {"passwords are not the same", false, ""},
                                             {kMenu0, false, "a\n"},
                                             {"RC:", false, ""}});
  EXPECT_FALSE(r.stalled) << r.output;
  EXPECT_NE(r.output.find("RC:101 KEY:[]"), std::string::npos) << r.output;
}

// Mode 5 goes straight to the key prompt. Two empty entries agree with each other but are not
// accepted, so the key is asked for again until "k2" is given twice.
TEST(KeyPrompt, EmptyKeyGoesBackToTheKeyEntryWithoutAMenu) {
  PtyRun r = converse([] { keyPrompt(5); }, {{kKey, true, "\n"},
                                             {kAgain, true, "\n"},
                                             {kKey, true, "k2\n"},
                                             {kAgain, true, "k2\n"},
                                             {"RC:", false, ""}});
  EXPECT_FALSE(r.stalled) << r.output;
  EXPECT_NE(r.output.find("RC:0 KEY:[k2]"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Your choice"), std::string::npos) << r.output;
}

TEST_F(Dialogs, RestoreMenuChoices) {
  struct Row {
    const char* input;
    // Choices 2, 3 and A give 159, 962 and 101. In the last row "x" is no choice, so the dialog
    // reads on and ends with the "A" after it.
    int want;
  } const rows[] = {{"2\n", 159}, {"3\n", 962}, {"A\n", 101}, {"x\nA\n", 101}};
  for (const Row& r : rows) {
    int rc = -1;
    char key[65] = {};
    std::string out = capturedWithInput(r.input, [&] { rc = zrcKeyPrompt(key, 1); });
    EXPECT_EQ(rc, r.want) << r.input << out;
    // None of these answers may lead to the key prompt, since only choice 1 asks for a key.
    EXPECT_EQ(out.find("Enter the encryption key"), std::string::npos) << r.input;
  }
}

TEST(KeyPrompt, NoTerminalAtAllEndsInsteadOfAskingForEver) {
  PtyRun r = converse(
      [] {
        // The fork is needed for setsid, which fails in a process that leads its process group; a
        // fresh child does not lead one.
        pid_t child = fork();
        if (child == 0) {
          setsid();  // no controlling terminal any more
          int fd = open("/dev/null", O_RDONLY);
          // Standard input now gives end of file at once, so with the terminal gone as well there
          // is nowhere left to read an answer from.
          dup2(fd, 0);
          keyPrompt(0);
          // _exit does not flush the stdio buffers, so without this call the "RC:" line could be
          // lost and the conversation would wait for it in vain.
          fflush(stdout);
          _exit(0);
        }
        int st = 0;
        // Keeps the parent in place until the child has written its result.
        waitpid(child, &st, 0);
      },
      {{"RC:", false, ""}});
  EXPECT_FALSE(r.stalled) << r.output;
  EXPECT_NE(r.output.find("RC:173 KEY:[]"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("could not be read"), std::string::npos) << r.output;
}

// ---- Mount ----

TEST_F(Dialogs, MountChoices) {
  struct Row {
    // skipAll makes choice 3 available and cont makes choice 4 available; 1, 2, 5 and A work
    // without either. With both 0, "3\n1\n" has its 3 turned down and then returns 908 for the 1.
    int skipAll, cont;
    const char* input;
    int want;
    // A choice that is not offered prints the prompt again, so "4\n5\n" counts 2. An unknown
    // letter does not, so "z\n5\n" counts 1. End of input counts as Abort: "3\n" alone shows the
    // prompt twice and then returns 101.
    size_t prompts;
  } const rows[] = {
      {0, 0, "1\n", 908, 1},         {0, 0, "2\n", 909, 1},   {0, 0, "3\n1\n", 908, 2}, {0, 0, "4\n5\n", 912, 2},
      {1, 0, "3\n", 910, 1},         {1, 0, "4\n2\n", 909, 2}, {0, 1, "4\n", 911, 1},    {1, 1, "4\n", 911, 1},
      {0, 1, "3\nA\n", 101, 2},      {0, 0, "z\n5\n", 912, 1}, {0, 0, "", 101, 1},       {0, 0, "3\n", 101, 2},
  };
  for (const Row& r : rows) {
    int rc = -1;
    std::string out = capturedWithInput(r.input, [&] { rc = ciDoMountPrompt("/fs/obj", "VOL1", "/dev/sr0", r.skipAll, r.cont); });
    EXPECT_EQ(rc, r.want) << r.skipAll << r.cont << " [" << r.input << "]\n" << out;
    EXPECT_EQ(count(out, "Your choice (1 to 5, or A): "), r.prompts) << r.input << out;
  }
  // Each choice says what its answer does to the restore and the backup.
  const struct {
    const char* input;
    int want;
    const char* text;
  } meanings[] = {
      {"1\n", RC_ANS_MEDIA_WAIT, "  1. Wait for this mount\n"},
      {"2\n", RC_ANS_MEDIA_WAIT_ALL, "  2. Wait for every mount without asking again\n"},
      {"3\n", RC_ANS_MEDIA_SKIP, "  3. Skip this object\n"},
      {"4\n", RC_ANS_MEDIA_SKIP_VOLUME, "  4. Skip every object of this volume\n"},
      {"5\n", RC_ANS_MEDIA_SKIP_ALL, "  5. Skip every object that needs a mount\n"},
  };
  for (const auto& m : meanings) {
    int rc = -1;
    // Both flags are 1 here, so that all five choices are offered and can be picked.
    std::string out = capturedWithInput(m.input, [&] { rc = ciDoMountPrompt("/fs/obj", "VOL1", "/dev/sr0", 1, 1); });
    EXPECT_EQ(rc, m.want) << out;
    EXPECT_NE(out.find(m.text), std::string::npos) << out;
  }
  // With cont at 0 the menu keeps the line of choice 4 but marks it as not offered, so the numbers
  // of the other choices do not shift.
  std::string out = capturedWithInput("1\n", [] { ciDoMountPrompt("/fs/obj", "VOL1", "/dev/sr0", 1, 0); });
  const char* order[] = {"A volume must be mounted", "Object: /fs/obj", "Volume: VOL1", "Device: /dev/sr0",
                         "  1. Wait for this mount", "  2. Wait for every mount", "  3. Skip this object",
                         "  4. (not offered)", "  5. Skip every object that needs a mount", "  A. Abort"};
  size_t at = 0;
  for (const char* t : order) {
    // Each search starts at the previous hit, so the texts must appear in the order of the list.
    // After a miss the position stays where it was, and the remaining texts are still checked.
    size_t f = out.find(t, at);
    EXPECT_NE(f, std::string::npos) << t << "\n" << out;
    if (f != std::string::npos) at = f;
  }
}

// ---- Administrative user ----

class AdminSession : public Sess_o {
 public:
  // Keeps both pointers without copying, so the options and the name must outlive the session.
  AdminSession(clientOptions* o, const char* n) : opts(o), nas(n) {}
  int sessLock(int) override { return 0; }
  const char* sessGetString(int a) override {
    // The name decides which dialog appears: null gives the plain user id prompt, a name gives the
    // one for a NAS node.
    if (a == SESS_ATTR_LOGIN_NODE) return nas;
    // Returns what sessSetString stored, so the second dialog call on the same session finds the
    // user id of the first.
    if (a == SESS_ATTR_USERID) return admin.c_str();
    return nullptr;
  }
  clientOptions* sessGetOptions() override { return opts; }
  int sessSetString(int a, const char* t) override {
    if (a == SESS_ATTR_USERID) admin = t;
    return 0;
  }
  int sessSetBool(int a, bool v) override {
    // Only the attribute the tests print is kept; a value for another one is accepted and dropped.
    if (a == SESS_ATTR_USERID_AUTH_REQ) adminBool = v;
    return 0;
  }
  int sessSetUint8(int a, uint8_t v) override {
    if (a == SESS_ATTR_AUTH_WHO) mark = v;
    return 0;
  }
  void sessSetPassword(const char* t) override { pw = t; }
  clientOptions* opts;
  const char* nas;
  std::string admin, pw;
  bool adminBool = false;
  int mark = 0;
};

void adminPrompt(const char* nas) {
  clientOptions o;
  snprintf(o.nodeName, sizeof o.nodeName, "NODEX");
  AdminSession s(&o, nas);
  int prompted = 0;
  int rc = clPromptForAdminUser(&s, &prompted);
  // The same session is asked a second time to show that the dialog does not start over once a
  // user id is set.
  int again = clPromptForAdminUser(&s, &prompted);
  printf("RC:%d AGAIN:%d P:%d ID:%s B:%d M:%d PW:%s\n", rc, again, prompted, s.admin.c_str(), s.adminBool, s.mark,
         s.pw.c_str());
}

TEST(AdminUser, AskedOnceForTheUserIdAndItsPassword) {
  // The typed "adm1" is folded to upper case before it is shown in the password prompt and stored
  // as ADM1.
  PtyRun r = converse([] { adminPrompt(nullptr); }, {{"Please enter a user id for node NODEX: ", false, "adm1\n"},
                                                     {"password for user id ADM1: ", true, "s3cret\n"},
                                                     {"RC:", false, ""}});
  EXPECT_FALSE(r.stalled) << r.output;
  EXPECT_NE(r.output.find("RC:0 AGAIN:0 P:1 ID:ADM1 B:1 M:2 PW:s3cret"), std::string::npos) << r.output;
  // One prompt for the user id and one for the password make two. A third would mean that the
  // second call asked again.
  EXPECT_EQ(count(r.output, "Please enter"), 2u) << r.output;
}

// The password of the user id is always asked for, also when the options hold the node's.
TEST(AdminUser, ThePasswordIsAskedForEvenWhenTheOptionsHoldOne) {
  PtyRun r = converse(
      [] {
        clientOptions o;
        snprintf(o.nodeName, sizeof o.nodeName, "NODEX");
        // This password must not be used: the session has to end up with "typed", not "optpw".
        snprintf(o.password, sizeof o.password, "optpw");
        AdminSession s(&o, nullptr);
        int prompted = 0;
        int rc = clPromptForAdminUser(&s, &prompted);
        printf("RC:%d PW:%s\n", rc, s.pw.c_str());
      },
      {{"Please enter a user id for node NODEX: ", false, "\n"},
       {"password for user id NODEX: ", true, "typed\n"},
       {"RC:", false, ""}});
  EXPECT_FALSE(r.stalled) << r.output;
  EXPECT_NE(r.output.find("RC:0 PW:typed"), std::string::npos) << r.output;
}

// Without a terminal the NAS dialog is still called (its prompt shows; the end of input
// leaves the node's own name), then the password dialog reports that it cannot ask.
TEST(AdminUser, TheNasDialogIsCalledWithoutATerminalToo) {
  PtyRun r = converse(
      [] {
        int fd = open("/dev/null", O_RDONLY);
        // Reading from standard input now ends at once, which the dialog treats like a bare Enter.
        dup2(fd, 0);
        adminPrompt("FILER3");
      },
      {{"RC:", false, ""}});
  EXPECT_FALSE(r.stalled) << r.output;
  EXPECT_NE(r.output.find("user id for NAS node FILER3"), std::string::npos) << r.output;
  // The user id is stored before the password step fails with 137. The second call therefore finds
  // it set and returns 0.
  EXPECT_NE(r.output.find("RC:137 AGAIN:0 P:1 ID:NODEX"), std::string::npos) << r.output;
}

// A bare Enter picks the node name NODEX, not the NAS name FILER2, which serves only to tell the
// user which node is meant.
TEST(AdminUser, EmptyUserIdBecomesTheNodeNameAndANasNodeIsNamed) {
  PtyRun r = converse([] { adminPrompt("FILER2"); },
                      {{"user id for NAS node FILER2 (node NODEX; press Enter to use NODEX): ", false, "\n"},
                       {"password for user id NODEX: ", true, "pw2\n"},
                       {"RC:", false, ""}});
  EXPECT_FALSE(r.stalled) << r.output;
  EXPECT_NE(r.output.find("RC:0 AGAIN:0 P:1 ID:NODEX B:1 M:2 PW:pw2"), std::string::npos) << r.output;
}

// ---- Parse space ----

TEST(ParseSpace, GrowsInStepsOf20) {
  char** a = nullptr;
  int inUse = 0, allocated = 0;
  // The last argument picks the element type: 1 for char pointers as here, 0 for the wide ones
  // further down. A null array with both counters at 0 asks for the first block.
  ASSERT_EQ(0, clGetParsingSpace(&a, &inUse, &allocated, 1));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(allocated, 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(a[i], nullptr);
  for (int i = 0; i < 45; ++i) {
    // Called before each store, as a parser would do. It must leave at least one free slot, so 45
    // entries take the array from 20 through 40 to 60.
    ASSERT_EQ(0, clGetParsingSpace(&a, &inUse, &allocated, 1));
    ASSERT_LT(inUse, allocated);
    EXPECT_EQ(a[inUse], nullptr);
    a[inUse++] = static_cast<char*>(zorMalloc(4, __FILE__, __LINE__));
  }
  EXPECT_EQ(allocated, 60);
  // Slots past the last entry are null after growing too, so the array can be walked up to its
  // first null.
  for (int i = 45; i < 60; ++i) EXPECT_EQ(a[i], nullptr);
  // The entries and the array are separate allocations. The entries go first, because their
  // pointers are lost with the array.
  for (int i = 0; i < inUse; ++i) zorFree(a[i], __FILE__, __LINE__);
  zorFree(a, __FILE__, __LINE__);

  wchar_t** w = nullptr;
  inUse = allocated = 0;
  ASSERT_EQ(0, clGetParsingSpace(&w, &inUse, &allocated, 0));
  // Marks the first block as full without storing anything, which makes the next call grow it. The
  // slots stay null, so only the array needs freeing at the end.
  inUse = 20;
  ASSERT_EQ(0, clGetParsingSpace(&w, &inUse, &allocated, 0));
  EXPECT_EQ(allocated, 40);
  // Slots 20 and 39 are the first and last of the added block and must both have been cleared.
  EXPECT_EQ(w[20], nullptr);
  EXPECT_EQ(w[39], nullptr);
  zorFree(w, __FILE__, __LINE__);
}

// ---- Option errors ----

optError makeError(int rc, const char* keyword, const char* value, const char* file, int line) {
  // Zeroes the fields not set below, cause among them; a test that needs a cause sets it on the
  // returned copy. The texts are cut to their fields and must not be null.
  optError e{};
  snprintf(e.keyword, sizeof e.keyword, "%s", keyword);
  snprintf(e.value, sizeof e.value, "%s", value);
  snprintf(e.fileName, sizeof e.fileName, "%s", file);
  e.line = line;
  e.rc = rc;
  return e;
}

TEST_F(Dialogs, OptionErrorsAtStartUpAndFromTheCommandLine) {
  const std::string general = "Option error: 'INCLEXCL' in file '/etc/zor.sys', line 7, with the value '/x/ie'.";
  const std::string tooComplex = "pattern is too complex";
  const std::string check = "lacks its closing bracket";
  optError e = makeError(411, "INCLEXCL", "/x/ie", "/etc/zor.sys", 7);
  // The start-up report prints the general line, the line for code 411 and the hint about the
  // bracket, with no dashed rule.
  std::string start = captured([&] { clReportOptionError(&e); });
  EXPECT_NE(start.find(general), std::string::npos) << start;
  EXPECT_NE(start.find(tooComplex), std::string::npos) << start;
  EXPECT_NE(start.find(check), std::string::npos) << start;
  EXPECT_EQ(start.find("-----"), std::string::npos) << start;
  // The same error from the command line leaves out the bracket hint and puts the report between
  // two dashed 1315E lines.
  std::string cmd = captured([] { ReportOptionError(411, 7, "INCLEXCL", "/x/ie", "/etc/zor.sys"); });
  EXPECT_NE(cmd.find(general), std::string::npos) << cmd;
  EXPECT_NE(cmd.find(tooComplex), std::string::npos) << cmd;
  EXPECT_EQ(cmd.find(check), std::string::npos) << cmd;
  EXPECT_EQ(count(cmd, "1315E ---"), 2u) << cmd;
}

TEST_F(Dialogs, OptionErrorMessagesByCode) {
  // The general message: keyword, file, line and value.
  const char* const kGeneral = "Option error: 'KW' in file '/o/f', line 3, with the value 'VAL'.";
  struct Row {
    // The two reports are expected to differ for 419, 448, 4322 and 4606. For 448, for instance,
    // start-up names the conflict while the command line prints the general message.
    int rc;
    const char* startUp;
    const char* commandLine;
  } const rows[] = {
      {102, "not enough memory", "not enough memory"},
      {401, "options file '/o/f' was not found", "options file '/o/f' was not found"},
      {406, "Options file '/o/f' could not be found", "Options file '/o/f' could not be found"},
      {419, kGeneral, "not known here"},
      {448, "conflicts with another option", kGeneral},
      {4322, "The file '/o/f' named by an option", kGeneral},
      {4603, "reason 4603", "reason 4603"},
      {4606, "reason 4606", kGeneral},
      {409, "No stanza of zor.sys names the server KW.", "No stanza of zor.sys names the server KW."},
      {148, "not followed by the folder delimiter", "not followed by the folder delimiter"},
      {412, "lacks its closing bracket", "lacks its closing bracket"},
      // The file the option names could not be opened.
      {420, "The file 'VAL' cannot be opened.", "The file 'VAL' cannot be opened."},
      {408, "is the computer's own name or conflicts with the virtual node name",
       "is the computer's own name or conflicts with the virtual node name"},
      {410, "stands before the first SERVERNAME line", "stands before the first SERVERNAME line"},
      {421, "the node name may not be the computer's own name", "the node name may not be the computer's own name"},
      {600, "same name as another removable file system", "same name as another removable file system"},
      {601, "removable file system has no name of its own", "removable file system has no name of its own"},
      {4604, "cluster service is not enabled", "cluster service is not enabled"},
      // The HSMLOG pair is 441 here (431 is another code's).
      {441, "HSMLOGMAX and HSMLOGRETENTION", "HSMLOGMAX and HSMLOGRETENTION"},
      {431, kGeneral, kGeneral},
      {999, kGeneral, kGeneral},
  };
  for (const Row& r : rows) {
    optError e = makeError(r.rc, "KW", "VAL", "/o/f", 3);
    std::string s = captured([&] { clReportOptionError(&e); });
    // Looks only for the given text somewhere in the output, since a report may consist of several
    // lines.
    EXPECT_NE(s.find(r.startUp), std::string::npos) << r.rc << ": " << s;
    std::string c = captured([&] { ReportOptionErrorEx(r.rc, 3, "KW", "VAL", "/o/f"); });
    EXPECT_NE(c.find(r.commandLine), std::string::npos) << r.rc << ": " << c;
  }
  // The follow-up of an option before the first stanza repeats nothing of the general line.
  optError before = makeError(410, "COMPRESSION", "yes", "/o/f", 2);
  std::string once = captured([&] { clReportOptionError(&before); });
  EXPECT_EQ(count(once, "Option error: 'COMPRESSION'"), 1u) << once;
  // Without a value the options file is the one that could not be opened.
  optError noValue = makeError(420, "INCLEXCL", "", "/o/sys", 4);
  std::string file = captured([&] { clReportOptionError(&noValue); });
  EXPECT_NE(file.find("The file '/o/sys' cannot be opened."), std::string::npos) << file;
  // The command line passes null where the start-up record holds an empty string; both must fall
  // back to the name of the options file.
  std::string fromCmd = captured([] { ReportOptionErrorEx(420, 4, "INCLEXCL", nullptr, "/o/sys"); });
  EXPECT_NE(fromCmd.find("The file '/o/sys' cannot be opened."), std::string::npos) << fromCmd;
  // A missing value is printed as 'Not Supplied', both in the general line and in the follow-up.
  std::string none = captured([] { ReportOptionErrorEx(400, 1, "TCPPORT", nullptr, "/o/f"); });
  EXPECT_NE(none.find("with the value 'Not Supplied'"), std::string::npos) << none;
  // The follow-up line names the value it refuses.
  EXPECT_NE(none.find("'Not Supplied' is not valid here."), std::string::npos) << none;
  // An unknown or misplaced option is named itself, not its value.
  for (int cause : {OPT_CAUSE_UNKNOWN, OPT_CAUSE_MISPLACED}) {
    optError wrong = makeError(400, "REPLACE", "NO", "/o/zor.sys", 7);
    wrong.cause = cause;
    std::string w = captured([&] { clReportOptionError(&wrong); });
    EXPECT_NE(w.find("'REPLACE' is not valid here."), std::string::npos) << cause << ": " << w;
    EXPECT_EQ(w.find("'NO' is not valid here."), std::string::npos) << cause << ": " << w;
  }
  // The code is 400 as in the loop above, but cause stays 0, so the follow-up names the value
  // 'abc' and not the keyword.
  optError badValue = makeError(400, "TCPPORT", "abc", "/o/zor.sys", 3);
  std::string bv = captured([&] { clReportOptionError(&badValue); });
  EXPECT_NE(bv.find("'abc' is not valid here."), std::string::npos) << bv;
  // The overload for wide strings has to give the same text, and it treats an empty value like a
  // missing one.
  std::string wide = captured([] { ReportOptionError(400, 1, L"TCPPORT", L"", L"/o/f"); });
  EXPECT_NE(wide.find("Option error: 'TCPPORT' in file '/o/f', line 1, with the value 'Not Supplied'."), std::string::npos) << wide;
}

// The unknown cluster error names the resource state the cluster probe reported.
TEST_F(Dialogs, UnknownClusterErrorShowsTheResourceState) {
  const int kept = fileSubsystemInfoP->clusterRS;
  // This structure is shared by the whole process, so the old state is put back as soon as the
  // report has been captured.
  fileSubsystemInfoP->clusterRS = 17;
  optError e = makeError(4606, "CLUSTERNODE", "yes", "/o/f", 3);
  std::string start = captured([&] { clReportOptionError(&e); });
  fileSubsystemInfoP->clusterRS = kept;
  EXPECT_NE(start.find("(reason 4606): cluster resource state 17."), std::string::npos) << start;
  // From the command line the code gets the general message.
  std::string cmd = captured([] { ReportOptionErrorEx(4606, 3, "CLUSTERNODE", "yes", "/o/f"); });
  EXPECT_EQ(cmd.find("cluster resource state"), std::string::npos) << cmd;
  EXPECT_NE(cmd.find("Option error: 'CLUSTERNODE' in file '/o/f', line 3"), std::string::npos) << cmd;
}

// ---- Failed operations ----

class ServerSession : public Sess_o {
 public:
  // Keeps the pointer only. The options supply the server name that the message for code 168
  // prints.
  explicit ServerSession(clientOptions* o) : opts(o) {}
  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return nullptr; }
  clientOptions* sessGetOptions() override { return opts; }
  clientOptions* opts;
};

TEST_F(Dialogs, ProcessError2) {
  clientOptions o;
  snprintf(o.serverName, sizeof o.serverName, "SRVQ");
  ServerSession s(&o);
  gEvents.clear();
  // Code 168 is reported on the console with the server's name and leaves no event.
  std::string out = captured([&] { ProcessError2(168, &s, "a", "b", "c", 0, __FILE__, __LINE__); });
  EXPECT_NE(out.find("The server SRVQ did not accept the password."), std::string::npos) << out;
  EXPECT_TRUE(gEvents.empty());
  // These codes must neither print nor log anything, 0 for success among them.
  for (int quiet : {0, 102, 121, 144, 159, 4372, 4373, 4374, 6521, 6633}) {
    EXPECT_EQ(captured([&] { ProcessError2(quiet, &s, "a", "b", "c", 0, __FILE__, __LINE__); }), "") << quiet;
  }
  EXPECT_TRUE(gEvents.empty());
  // Cleared first, so that the code read afterwards can come only from the call below.
  gRC->clearAllRC();
  ProcessError2(104, &s, "/fs", "/dir/", "file", 0, __FILE__, __LINE__);
  ASSERT_EQ(gEvents.size(), 1u);
  EXPECT_EQ(gEvents[0].kind, 15);
  // The logged number is the one ccMap gives for the return code, and the process code must rise
  // to what codeFor gives for that same message.
  EXPECT_EQ(gEvents[0].msg, ZccRCMap::ccMap(104));
  // The stub records the first text alone, which is the "/fs" of the three that were passed.
  EXPECT_EQ(gEvents[0].first, "/fs");
  EXPECT_EQ(gRC->get(), GlobalRC::codeFor(ZccRCMap::ccMap(104)));
  gRC->clearAllRC();
  // The three texts go to the logger as given, also when all are empty.
  snprintf(o.nodeName, sizeof o.nodeName, "NODEQ");
  gEvents.clear();
  ProcessError2(104, &s, nullptr, nullptr, nullptr, 0, __FILE__, __LINE__);
  ASSERT_EQ(gEvents.size(), 1u);
  // An event is still logged when all three texts are null; the stub stores a null as an empty
  // string as well.
  EXPECT_EQ(gEvents[0].first, "");
  // Leaves no raised code behind for the tests that run after this one.
  gRC->clearAllRC();
}

}  // namespace

namespace {

// Has no options and no strings of its own; what it does not override comes from Sess_o.
class PlainSession : public Sess_o {
 public:
  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return nullptr; }
};

TEST_F(Dialogs, SetPasswordOperands) {
  // Arrays rather than literals, because SetPassword takes pointers to writable characters.
  char a[] = "old", b[] = "new", c[] = "extra";
  char* three[] = {a, b, c};
  PlainSession s;
  int rc = 0;
  // Three operands are one too many, so the call returns 1 after its message.
  std::string out = captured([&] { rc = SetPassword(ctCLBackup, three, 3, &s); });
  EXPECT_EQ(rc, 1);
  EXPECT_NE(out.find("Too many operands."), std::string::npos) << out;
  // The operands go to the password change as they are: an over-long old password is
  // refused there before anything reaches the server.
  if (geteuid() == 0) {
    // 70 characters are over the limit for a password, so the call returns 6. The string must live
    // until the call is done, because two points into it.
    std::string longOld(70, 'o');
    char* two[] = {&longOld[0], b};
    out = captured([&] { rc = SetPassword(ctCLBackup, two, 2, &s); });
    EXPECT_EQ(rc, 6) << out;
    EXPECT_NE(out.find("The password is not valid."), std::string::npos) << out;
  }
}

}  // namespace
