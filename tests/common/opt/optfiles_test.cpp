// Options files, server stanzas, the environment, the line-list form, the language
// look-up, the stanza reset and the USERS and GROUPS check.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/opt/optfilesint.h"
#include "common/opt/optrewrite.h"
#include "common/opt/optstore.h"
#include "common/ut/envvars.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a directory of its own, and ZOR_DIR points there, so the default zor.opt and
// zor.sys are the ones the test writes.
class OptFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zoroptfXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("ZOR_DIR", dir.c_str(), 1);
    setenv("ZOR_LOG", (dir + "/logs/").c_str(), 1);
    unsetenv("ZOR_CONFIG");
    // The variables are read in this call, so it has to follow each setenv or unsetenv and come
    // before the store is made. Tests that change a variable repeat the same order.
    euGetEnvironment(nullptr);
  }
  void TearDown() override {
    unsetenv("ZOR_DIR");
    unsetenv("ZOR_LOG");
    unsetenv("ZOR_CONFIG");
    // Reading the environment again after the unsetenv calls keeps the next test from seeing the
    // directory that is about to be removed.
    euGetEnvironment(nullptr);
    fs::remove_all(dir);
  }
  void write(const std::string& name, const std::string& text) {
    // Opening truncates, so a second write to the same name replaces the file. Binary mode and a
    // std::string let carriage returns and NUL bytes through unchanged.
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out << text;
  }
  // A store with its environment read, as the option manager makes it.
  clientOptions* store(cliType_t type = ctCLBackup) {
    // The caller owns the store and deletes it.
    auto* o = new clientOptions(type);
    o->optEnvVarInit();
    return o;
  }
  int readUser(clientOptions* o, optError* e, const char* name = "") {
    // optProcessOptions takes a writable name buffer. An empty name selects the default file, and
    // a given one must fit the 1284 bytes with its terminator.
    char buf[1284];
    strcpy(buf, name);
    return o->optProcessOptions(OPT_STORE_USER_FILE, buf, SRC_FILE, e, 1);
  }
  int readSys(clientOptions* o, optError* e) {
    char buf[1284] = "";
    return o->optProcessOptions(OPT_STORE_SYS_FILE, buf, SRC_FILE, e, 1);
  }
  std::string dir;
};

TEST_F(OptFiles, EnvironmentAndDefaultNames) {
  clientOptions* o = store();
  EXPECT_EQ(std::string(o->clientDir), dir);
  EXPECT_EQ(std::string(o->errorLogName), dir + "/logs/zorerror.log") << "one slash between";
  EXPECT_EQ(std::string(o->schedLogName), dir + "/logs/zorsched.log");
  EXPECT_EQ(std::string(o->logDirCopy), dir + "/logs");
  EXPECT_EQ(std::string(o->language).rfind(dir + "/", 0), 0u) << o->language;
  char name[1284] = "";
  // No zor.sys exists yet, so the open fails, but name still receives the path that was tried.
  FILE* f = o->optOpenSystemOptionFile(name, "r");
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(std::string(name), dir + "/zor.sys");
  delete o;
}

TEST_F(OptFiles, DefaultUserFileIsTheClientDirectoryAndZorOpt) {
  setenv("ZOR_DIR", (dir + "/").c_str(), 1);
  // SetUp stored the directory without a trailing slash, so the changed value must be read again
  // before the store is made.
  euGetEnvironment(nullptr);
  clientOptions* o = store();
  char name[1284] = "";
  FILE* f = o->optOpenUserOptionFile(name, "r");
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(std::string(name), dir + "//zor.opt") << "the variable's value as it stands, then \"/zor.opt\"";
  delete o;
}

TEST_F(OptFiles, MissingUserFileNeedsAName) {
  optError* e = new_optError();
  clientOptions* o = store();
  EXPECT_EQ(readUser(o, e), 0) << "no name and no ZOR_CONFIG: the defaults";
  EXPECT_EQ(readUser(o, e, (dir + "/named.opt").c_str()), 406);
  EXPECT_EQ(std::string(e->fileName), dir + "/named.opt");
  EXPECT_EQ(e->rc, 406);
  delete o;
  // A missing file counts as an error once something names it, be it the argument or ZOR_CONFIG.
  // The store is made anew so that it takes up the changed variable.
  setenv("ZOR_CONFIG", (dir + "/cfg.opt").c_str(), 1);
  euGetEnvironment(nullptr);
  o = store();
  EXPECT_EQ(readUser(o, e), 406) << "ZOR_CONFIG names a missing file";
  delete o;
  delete_optError(e);
}

TEST_F(OptFiles, UserFileGrammar) {
  // "subd" is accepted as a short form of SUBDIR, while VMLIST2 is not taken for VMLIST. The
  // failing line is number 5: a comment, an empty line, subd and VMLIST come before it.
  write("zor.opt",
        "* comment line\n\n   subd    yes\nVMLIST  vm1     vm2\nVMLIST2 x\n");
  optError* e = new_optError();
  clientOptions* o = store();
  EXPECT_EQ(readUser(o, e), 400) << "an unknown keyword";
  EXPECT_EQ(e->line, 5) << "comments and empty lines count";
  EXPECT_STREQ(e->keyword, "VMLIST2");
  EXPECT_EQ(o->subDir, 1);
  EXPECT_STREQ(o->vmList, "vm1 vm2") << "runs of blanks reach the parser as one";
  // Inside quotes the run of blanks survives, unlike in the unquoted list above. The two options
  // that do not belong in the user file leave the result at 0 and their fields untouched.
  write("zor.opt", "VMLIST \"vm1     vm2\"\nTCPSERVERADDRESS host1\nHSMLOGFORMAT text\nSUBDIR yes\n");
  EXPECT_EQ(readUser(o, e), 0) << "options of other files are skipped with a warning";
  EXPECT_STREQ(o->vmList, "vm1     vm2");
  EXPECT_STREQ(o->tcpServerAddress, "");
  EXPECT_EQ(o->subDir, 1) << "the reading went on";
  EXPECT_STREQ(o->optFileInUse, (dir + "/zor.opt").c_str());
  delete o;
  delete_optError(e);
}

TEST_F(OptFiles, BadInputOfTheFiles) {
  // A row with rc 0 checks neither line nor keyword, and a null keyword means that the recorded
  // one is not compared.
  struct Row {
    const char* name;
    std::string text;
    int rc, line;
    const char* keyword;
  };
  const Row rows[] = {
      // A longer line is read as several lines, each counted: its tail is the next line.
      {"a line longer than the read buffer", "SUBDIR yes\nVMLIST vm1 " + std::string(5000, 'v') + "\n", 400, 3,
       nullptr},
      {"a comment of 3,585 bytes", "SUBDIR yes\n* " + std::string(3582, 'c') + "X\nSUBDIR no\n", 400, 3, "X"},
      {"a comment of 3,584 bytes", "SUBDIR yes\n* " + std::string(3582, 'c') + "\n", 0, 0, nullptr},
      {"a comment of 3,584 bytes and a carriage return", "SUBDIR yes\n* " + std::string(3582, 'c') + "\r\n", 0, 0,
       nullptr},
      {"a NUL byte inside a line", std::string("SUBDIR yes\nSUB\0DIR no\nTCPPORT x\n", 33), 400, 2, "SUB"},
      {"bad multibyte text", "DISKCACHELOCATION /\xff\xfe/\xc3\n", 0, 0, nullptr},
      {"an unclosed quote", "DISKCACHELOCATION \"/tmp/open\n", 402, 1, "DISKCACHELOCATION"},
      {"a keyword of 2,000 characters", std::string(2000, 'K') + " 1\n", 400, 1, nullptr},
      {"a quoted value of 1,300 characters", "DISKCACHELOCATION \"" + std::string(1300, 'q') + "\"\n", 402, 1, nullptr},
  };
  for (const Row& r : rows) {
    write("zor.opt", r.text);
    optError* e = new_optError();
    clientOptions* o = store();
    EXPECT_EQ(readUser(o, e), r.rc) << r.name;
    if (r.rc) {
      EXPECT_EQ(e->line, r.line) << r.name;
      EXPECT_EQ(std::string(e->fileName), dir + "/zor.opt") << r.name;
      if (r.keyword) {
        EXPECT_STREQ(e->keyword, r.keyword) << r.name;
      }
    }
    // For texts that begin with SUBDIR yes, the value must survive a later failure. In the
    // 3,585-byte row it also shows that reading stops at the error, because the SUBDIR no after it
    // would have cleared the value.
    EXPECT_EQ(o->subDir == 1 || r.text.rfind("SUBDIR", 0) != 0, true) << r.name << ": values before the line stay";
    delete o;
    delete_optError(e);
  }
}

TEST_F(OptFiles, PrescanOfTheUserFile) {
  write("zor.opt", "ERRORLOGNAME /x/e.log\nTRACEMAX 10\nNOSUCH 1\nDATEFORMAT 3\nTRACESEGSIZE 7000\n");
  optError* e = new_optError();
  clientOptions* o = store();
  EXPECT_EQ(o->optPrescanTrOpt("", e), 400);
  ASSERT_NE(o->savedErrors, nullptr);
  std::vector<std::string> kws;
  for (optSavedError* s = o->savedErrors; s; s = s->next) kws.emplace_back(s->error.keyword);
  EXPECT_EQ(kws, (std::vector<std::string>{"ERRORLOGNAME", "NOSUCH", "TRACESEGSIZE"}));
  EXPECT_EQ(o->savedErrors->error.line, 1);
  EXPECT_EQ(o->traceMax, 10u);
  EXPECT_EQ(o->dateFormat, 3);
  uint16_t code = 0;
  o->optGetSourceEntry(OPTID_TRACEMAX, &code);
  EXPECT_EQ(code, SRC_APPL) << "prescanned options count as the program's";
  delete o;
  // A new store starts without saved errors, so the first one below belongs to the missing file.
  o = store();
  EXPECT_EQ(o->optPrescanTrOpt((dir + "/none.opt").c_str(), e), 406);
  ASSERT_NE(o->savedErrors, nullptr);
  EXPECT_EQ(o->savedErrors->error.rc, 406);
  delete o;
  delete_optError(e);
}

TEST_F(OptFiles, StanzasOfTheSystemFile) {
  const std::string stanzas =
      "SERVERNAME first\n   TCPPORT 1601\nSERVERNAME second\n   TCPPORT 1602\n   NODENAME node2\n";
  optError* e = new_optError();
  // prolog is the text before the first SERVERNAME line, and cl is a server name given as if on
  // the command line.
  struct Row {
    const char* name;
    std::string prolog, cl;
    int rc, port;
  };
  // The port tells which stanza was read: 1601 is the first, 1602 the second, and 1500 the default
  // that stays when the read fails before a stanza is taken.
  const Row rows[] = {
      {"the default server names the second stanza", "DEFAULTSERVER second\n", "", 0, 1602},
      {"without it the first", "", "", 0, 1601},
      {"a server name that names neither", "", "third", 409, 1500},
      {"an option before the first stanza", "COMPRESSION yes\n", "", 410, 1500},
      {"KVTFREE allows the space-management logs", "HSMBACKENDMODE KVTFREE\nHSMLOGNAME /tmp/h.log\n", "", 0, 1601},
      {"the space-management log without it", "HSMLOGNAME /tmp/h.log\n", "", 410, 1500},
  };
  for (const Row& r : rows) {
    write("zor.sys", r.prolog + stanzas);
    clientOptions* o = store();
    // The command-line name has to be in the store before the prescan, which is where the stanza
    // gets chosen.
    if (!r.cl.empty()) {
      ASSERT_EQ(o->optValidateOptionCL(r.cl.c_str(), "SERVERNAME", 0, 1, SRC_APPL), 0);
      o->optSetPreparsedServerName();
    }
    // The prescan runs first and the full read follows only if it succeeded, so rc may come from
    // either pass.
    int rc = o->optPrescanSysOptFile(e);
    if (rc == 0) rc = readSys(o, e);
    EXPECT_EQ(rc, r.rc) << r.name;
    EXPECT_EQ(o->tcpPort, r.port) << r.name;
    // The system file is read under another mode, and the store must be back in user-file mode
    // after failures as well as after successes.
    EXPECT_EQ(o->validMode, VM_USERFILE) << r.name;
    delete o;
  }
  // A server name may have 64 characters; this one has 65. The prescan and the full read each
  // refuse it on their own.
  write("zor.sys", "SERVERNAME " + std::string(65, 's') + "\n");
  clientOptions* o = store();
  EXPECT_EQ(o->optPrescanSysOptFile(e), 400);
  EXPECT_EQ(readSys(o, e), 400);
  delete o;
  delete_optError(e);
}

// The error record says what the failing line got wrong, so its report can name the
// option rather than its value.
TEST_F(OptFiles, ErrorRecordTellsValueUnknownAndMisplacedApart) {
  struct Row {
    const char* name;
    const char* file;
    std::string text;
    int rc, cause;
    const char* keyword;
  };
  const std::string stanza = "SERVERNAME s1\n   TCPPORT 1601\n";
  // MISPLACED means a known option in the wrong file, UNKNOWN a keyword that no option has, and
  // VALUE a known option in its proper place with a bad value. All of them return 400, so only the
  // cause tells them apart.
  const Row rows[] = {
      {"a user option in the system file", "zor.sys", stanza + "   REPLACE NO\n", 400, OPT_CAUSE_MISPLACED, "REPLACE"},
      {"an unknown option in the system file", "zor.sys", stanza + "   NOSUCHOPT NO\n", 400, OPT_CAUSE_UNKNOWN,
       "NOSUCHOPT"},
      {"a bad value in the system file", "zor.sys", stanza + "   TCPPORT abc\n", 400, OPT_CAUSE_VALUE, "TCPPORT"},
      {"an unknown option before the stanza", "zor.sys", "NOSUCHOPT 1\n" + stanza, 400, OPT_CAUSE_UNKNOWN,
       "NOSUCHOPT"},
      {"an unknown option in the user file", "zor.opt", "SUBDIR yes\nNOSUCHOPT 1\n", 400, OPT_CAUSE_UNKNOWN,
       "NOSUCHOPT"},
      {"a bad value in the user file", "zor.opt", "SUBDIR maybe\n", 400, OPT_CAUSE_VALUE, "SUBDIR"},
  };
  for (const Row& r : rows) {
    // Both files go first, so no row reads what an earlier one left behind.
    fs::remove(dir + "/zor.sys");
    fs::remove(dir + "/zor.opt");
    write(r.file, r.text);
    if (std::string(r.file) == "zor.opt") write("zor.sys", stanza);
    optError* e = new_optError();
    clientOptions* o = store();
    int rc = std::string(r.file) == "zor.sys" ? o->optPrescanSysOptFile(e) : 0;
    if (rc == 0) rc = std::string(r.file) == "zor.sys" ? readSys(o, e) : readUser(o, e);
    EXPECT_EQ(rc, r.rc) << r.name;
    EXPECT_EQ(e->cause, r.cause) << r.name;
    EXPECT_STREQ(e->keyword, r.keyword) << r.name;
    // The token to report depends on the cause: "TCPPORT abc" gives the value abc, while
    // "NOSUCHOPT 1" gives the keyword.
    EXPECT_STREQ(optErrorToken(e), r.cause == OPT_CAUSE_VALUE ? e->value : r.keyword) << r.name;
    delete o;
    delete_optError(e);
  }
  // A log option kept out of the user file is saved by the prescan as misplaced.
  write("zor.opt", "ERRORLOGNAME /x/e.log\n");
  optError* e = new_optError();
  clientOptions* o = store();
  EXPECT_EQ(o->optPrescanTrOpt("", e), 400);
  ASSERT_NE(o->savedErrors, nullptr);
  EXPECT_EQ(o->savedErrors->error.cause, OPT_CAUSE_MISPLACED);
  delete o;
  delete_optError(e);
}

TEST_F(OptFiles, SystemPrescanTakesTheLogOptionsOfTheChosenStanza) {
  write("zor.sys",
        "DEFAULTSERVER b\nSERVERNAME a\n  ERRORLOGMAX 9\nSERVERNAME b\n  ERRORLOGMAX 5\n"
        "  ERRORLOGNAME /tmp/b.log\n  SCHEDLOGRETENTION 7 S\n  TCPPORT 1\n");
  optError* e = new_optError();
  clientOptions* o = store();
  // This marks the error log name as already given, so it must come before the prescan, which then
  // leaves the name in the file aside.
  o->optSetPreparsedErrLogName();
  ASSERT_EQ(o->optPrescanSysOptFile(e), 0);
  EXPECT_STREQ(o->serverName, "B");
  // The limit is given in megabytes: 5 * 1048576 = 5242880 bytes. The 9 of stanza a is not taken,
  // because DEFAULTSERVER selects b, whose name is kept in capitals.
  EXPECT_EQ(o->errorLogMax, 5u * 1048576);
  EXPECT_NE(std::string(o->errorLogName), "/tmp/b.log") << "the command line named the error log";
  EXPECT_EQ(o->schedLogRetention, 7);
  EXPECT_EQ(o->schedLogMode, 'S');
  EXPECT_EQ(o->tcpPort, 1500) << "only prescan options";
  delete o;
  delete_optError(e);
}

TEST_F(OptFiles, LineListForms) {
  const std::string text =
      "* header\nTCPPORT 1601\nTCPPORT oops\nSUBDIR   yes\n";
  write("list.opt", text);
  FILE* f = fopen((dir + "/list.opt").c_str(), "r");
  osListElement_t *head = nullptr, *tail = nullptr, *cursor = nullptr;
  uint32_t count = 0;
  // A result of 1 means success. The list holds the lines itself, so the file can be closed at
  // once.
  ASSERT_EQ(optGetFile(f, &head, &tail, &cursor, &count), 1);
  fclose(f);
  clientOptions* o = store();
  optError* e = new_optError();
  // optGetNextErrorString has no parameter for an error record and reports through currentError,
  // so this must be set before the first call.
  o->currentError = e;
  osListElement_t* c = nullptr;
  int line = 0;
  EXPECT_EQ(o->optGetNextErrorString(head, tail, &c, &line, 0, 0), 400);
  EXPECT_EQ(line, 3);
  EXPECT_EQ(o->tcpPort, 1601);
  EXPECT_EQ(o->optGetNextErrorString(head, tail, &c, &line, 0, 0), 0) << "goes on after the failing line";
  EXPECT_EQ(o->subDir, 1);
  freeResources(&head, &tail, &cursor, &count);

  write("sys.opt", "CHECKTHRESHOLDS 9\nSERVERNAME one\n TCPPORT 1611\nSERVERNAME two\n TCPPORT 1612\n");
  f = fopen((dir + "/sys.opt").c_str(), "r");
  ASSERT_EQ(optGetFile(f, &head, &tail, &cursor, &count), 1);
  fclose(f);
  // The cursor may still point into the list that was just freed, so it and the line number start
  // over with each new list.
  c = nullptr;
  line = 0;
  // Server names are compared in capitals, so TWO finds the stanza written as "two". The line
  // before the stanzas is applied too, and migrateServer receives the first stanza's name although
  // the second is chosen.
  strcpy(o->serverName, "TWO");
  EXPECT_EQ(o->optGetNextErrorString(head, tail, &c, &line, 1, 1), 0);
  EXPECT_EQ(o->checkThresholds, 9);
  EXPECT_EQ(o->tcpPort, 1612);
  EXPECT_STREQ(o->migrateServer, "ONE");
  freeResources(&head, &tail, &cursor, &count);

  // A list that holds no stanza at all has none for the server.
  write("sys.opt", "CHECKTHRESHOLDS 8\n");
  f = fopen((dir + "/sys.opt").c_str(), "r");
  ASSERT_EQ(optGetFile(f, &head, &tail, &cursor, &count), 1);
  fclose(f);
  c = nullptr;
  line = 0;
  // The 409 comes only at the end of the list, so CHECKTHRESHOLDS has already changed from 9 to 8,
  // and the record names the server that was not found.
  EXPECT_EQ(o->optGetNextErrorString(head, tail, &c, &line, 1, 1), 409);
  EXPECT_STREQ(e->keyword, "TWO");
  EXPECT_EQ(o->checkThresholds, 8);
  freeResources(&head, &tail, &cursor, &count);
  delete_optError(e);
  delete o;
}

TEST_F(OptFiles, LanguageOfTheUserFile) {
  char out[27];
  write("zor.opt", "LANGUAGE german\n");
  EXPECT_TRUE(optGetLanguage(out, ""));
  EXPECT_STREQ(out, "deu");
  write("zor.opt", "LANG fra\n");
  EXPECT_TRUE(optGetLanguage(out, ""));
  EXPECT_STREQ(out, "fra");
  // An unknown language makes the look-up fail, while a file without the option succeeds with
  // "enu". A named file that does not exist fails as well.
  write("zor.opt", "LANGUAGE klingon\n");
  EXPECT_FALSE(optGetLanguage(out, ""));
  write("zor.opt", "");
  EXPECT_TRUE(optGetLanguage(out, ""));
  EXPECT_STREQ(out, "enu");
  EXPECT_FALSE(optGetLanguage(out, (dir + "/none").c_str()));
}

TEST_F(OptFiles, StanzaResetAndUpdateFile) {
  clientOptions* o = store();
  o->validMode = VM_ANY;
  ASSERT_EQ(o->optValidateOption("1600", "TCPPORT", 0, 1, SRC_FILE), 0);
  ASSERT_EQ(o->optValidateOption("secret", "PASSWORD", 0, 1, SRC_FILE), 0);
  ASSERT_EQ(o->optValidateOption("n1", "NODENAME", 0, 1, SRC_FILE), 0);
  ASSERT_EQ(o->optValidateOption("7", "CHECKTHRESHOLDS", 0, 1, SRC_FILE), 0);
  // Only options that belong to a server stanza return to their defaults, including the flag that
  // a node name was given.
  o->optResetServerStanza();
  EXPECT_EQ(o->tcpPort, 1500);
  EXPECT_STREQ(o->password, "");
  EXPECT_STREQ(o->nodeName, "");
  EXPECT_EQ(o->nodeNameGiven, 0);
  EXPECT_EQ(o->checkThresholds, 7) << "not a stanza option";
  write("upd.opt", "SUBDIR yes\nTCPPORT 9\n");
  char name[1284];
  strcpy(name, (dir + "/upd.opt").c_str());
  optError* e = new_optError();
  // The store is in VM_ANY here, yet TCPPORT is skipped: the update file is read under the rules
  // of the user file whatever mode was set before.
  EXPECT_EQ(o->optProcessOptions(OPT_STORE_UPDATE_FILE, name, SRC_UPD_USER, e), 0);
  EXPECT_EQ(o->subDir, 1);
  EXPECT_EQ(o->tcpPort, 1500) << "not valid in the user file: skipped";
  uint16_t code = 0;
  o->optGetSourceEntry(OPTID_SUBDIR, &code);
  EXPECT_EQ(code, SRC_UPD_USER);
  // A store number that is not known and a missing error record are both refused with 109.
  EXPECT_EQ(o->optProcessOptions(7, name, SRC_FILE, e), 109);
  EXPECT_EQ(o->optProcessOptions(OPT_STORE_USER_FILE, name, SRC_FILE, nullptr), 109);
  delete_optError(e);
  delete o;
}

// ---- USERS and GROUPS, in children that became other users ----------------------------

// Runs check in a child that took the user's ids and the given supplementary groups.
int asUser(uid_t uid, gid_t gid, std::vector<gid_t> groups, const std::function<int()>& check) {
  // Flushing before the fork keeps the child from inheriting a copy of unwritten output.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The user id has to change last: once root is given up, the process may no longer set its
    // groups. Status 90 marks a failed switch and differs from each verdict.
    if (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(90);
    // _exit ends the child without running the exit handlers and test code it shares with the
    // parent.
    _exit(check());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OptCheckUser, UsersAndGroups) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become other users";
  auto verdict = [](const char* users, const char* groups) {
    // The returned function builds its store only when it is called, so the check runs inside the
    // child, under the new ids.
    return [=]() {
      clientOptions o;
      o.validMode = VM_ANY;
      if (users) o.optValidateOption(users, "USERS", 0, 1, SRC_FILE);
      if (groups) o.optValidateOption(groups, "GROUPS", 0, 1, SRC_FILE);
      int rc = o.optCheckUser();
      // An exit status keeps only eight bits, and 403 would arrive as 147. So 403, the user is
      // allowed, becomes 3, and 404, the user is refused, becomes 4; other results become 9.
      return rc == 403 ? 3 : rc == 404 ? 4 : 9;
    };
  };
  // daemon (1/1), bin (2/2), nobody (65534/65534).
  EXPECT_EQ(asUser(1, 1, {}, verdict("daemon bin", nullptr)), 3);
  EXPECT_EQ(asUser(2, 2, {}, verdict("daemon bin", nullptr)), 3);
  EXPECT_EQ(asUser(65534, 65534, {}, verdict("daemon bin", nullptr)), 4);
  // Being in one of the lists is enough: nobody is not in USERS, but group 2 is bin.
  EXPECT_EQ(asUser(65534, 65534, {2}, verdict("daemon bin", "bin")), 3) << "a supplementary group";
  EXPECT_EQ(asUser(65534, 65534, {}, verdict("daemon bin", "nogroup")), 3) << "the real group";
  EXPECT_EQ(asUser(65534, 65534, {3}, verdict("daemon", "bin")), 4);
  EXPECT_EQ(asUser(65534, 65534, {}, verdict(nullptr, nullptr)), 3) << "no list: everyone";
  EXPECT_EQ(asUser(0, 0, {}, verdict("daemon", "bin")), 3) << "root always";
  auto admin = []() {
    clientOptions o(ctCLAdmin);
    o.validMode = VM_ANY;
    // The list names only daemon, which would shut out nobody in a store of the default type.
    o.optValidateAnyOptionStr("USERS daemon", 1, SRC_FILE);
    return o.optCheckUser() == 403 ? 3 : 4;
  };
  EXPECT_EQ(asUser(65534, 65534, {}, admin), 3) << "other programs are not checked";
}

}  // namespace

// The stanza walk over SERVERNAME lines: which stanza is chosen, where it ends, bad names.
TEST(OptStanzaWalk, ChoosesNamedOrFirstStanzaAndEndsAtTheNext) {
  struct Row {
    const char* chosen;              // serverName before the walk
    std::vector<std::string> names;  // the SERVERNAME lines in order
    std::vector<int> at;             // where the walk stands after each
    bool found;
    const char* serverName;          // serverName after the walk
  };
  using W = optfile::StanzaWalk;
  // An empty name takes the first stanza and is filled in with A. A given name passes over stanzas
  // as OTHER until it matches, and the next SERVERNAME line ends it with DONE. The last row ends
  // while still CHOSEN, and found must be true there too.
  const Row rows[] = {
      {"", {"A", "B"}, {W::CHOSEN, W::DONE}, true, "A"},
      {"B", {"A", "B", "C"}, {W::OTHER, W::CHOSEN, W::DONE}, true, "B"},
      {"C", {"A", "B"}, {W::OTHER, W::OTHER}, false, "C"},
      {"B", {"A", "B"}, {W::OTHER, W::CHOSEN}, true, "B"},
  };
  for (const Row& r : rows) {
    char serverName[65];
    std::strcpy(serverName, r.chosen);
    // The walk works on the caller's buffer, which is how the chosen name gets out.
    W walk(serverName);
    EXPECT_EQ(walk.at(), W::PROLOG);
    for (size_t i = 0; i < r.names.size(); ++i) {
      ASSERT_EQ(walk.serverLine(r.names[i]), 0) << r.chosen << " " << i;
      EXPECT_EQ(walk.at(), r.at[i]) << r.chosen << " line " << i;
    }
    EXPECT_EQ(walk.found(), r.found) << r.chosen;
    EXPECT_STREQ(serverName, r.serverName);
  }
  // A refused name must leave the walk where it was and the buffer empty. 65 characters would not
  // fit here with their terminator.
  char serverName[65] = "";
  W walk(serverName);
  EXPECT_EQ(walk.serverLine(""), OPT_RC_INVALID);
  EXPECT_EQ(walk.serverLine(std::string(65, 'S')), OPT_RC_INVALID);
  EXPECT_EQ(walk.at(), W::PROLOG);
  EXPECT_STREQ(serverName, "");
}

TEST(OptStanzaWalk, BlanksCollapseUpToTheStop) {
  EXPECT_EQ(optfile::collapseBlanks("a \t b   c"), "a b c");
  // The stop is an index: position 5 is the opening quote, so the two blanks before b shrink to
  // one and the quoted part is copied as it is.
  EXPECT_EQ(optfile::collapseBlanks("a  b \"x   y\"", 5), "a b \"x   y\"");
  // A stop beyond the end of the text is allowed.
  EXPECT_EQ(optfile::collapseBlanks("", 3), "");
}
