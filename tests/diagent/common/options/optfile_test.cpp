// The agent's options files in memory: loading and writing back byte for byte, locating,
// replacing, inserting and blanking statements in the user file and in the system file's
// stanzas, and the whole-file write.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/ut/envvars.h"
#include "diagent/common/options/optfile.h"
#include "tests/common/test_files.h"
#include "tests/common/test_trace_file.h"

namespace fs = std::filesystem;

namespace {

// These tests put options text into a private folder, load it into a list of lines, change
// statements, and compare the bytes written back. A user file object is given its path, while a
// system file object is given only the option store and finds its file through the folder that
// SetUp names. Loading comes before any edit, and an edit changes only the lines in memory until
// setFile writes them. A null name makes setFile write to the file the object was loaded from. The
// fixture's store is lent to each file object by address and so has to outlive it.
class AgentOptFile : public ::testing::Test {
 protected:
  // mkdtemp fills in the X characters in place, so the name has to be a writable array.
  // euGetEnvironment runs after both variables are changed; called earlier, it would still see the
  // previous values.
  void SetUp() override {
    char tmpl[] = "/tmp/zoragoptXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("ZOR_DIR", dir.c_str(), 1);
    unsetenv("ZOR_CONFIG");
    euGetEnvironment(nullptr);
    strcpy(o.clientDir, dir.c_str());
  }
  // The variable is unset before the environment is read again, so that the next test does not
  // start with a folder that is about to be removed.
  void TearDown() override {
    unsetenv("ZOR_DIR");
    euGetEnvironment(nullptr);
    fs::remove_all(dir);
  }
  std::string user() const { return dir + "/zor.opt"; }
  std::string sys() const { return dir + "/zor.sys"; }

  // The user file holding text, loaded.
  void loadUser(optionUserFileClass& f, const std::string& text) {
    // ASSERT_TRUE needs a function that returns void. A failure here ends this helper and not the
    // test that called it.
    ASSERT_TRUE(testWriteFile(user(), text));
    ASSERT_EQ(f.getFile("r"), 1);
  }
  void loadSys(optionSystemFileClass& f, const std::string& text) {
    ASSERT_TRUE(testWriteFile(sys(), text));
    ASSERT_EQ(f.getFile("r"), 1);
  }
  // Written back to its file, and the file's bytes.
  std::string writtenUser(optionFileClass& f) {
    // EXPECT_EQ and not ASSERT_EQ, because a function that returns a value cannot use the fatal
    // form.
    EXPECT_EQ(f.setFile(nullptr), 1);
    return testReadFile(user());
  }
  std::string writtenSys(optionFileClass& f) {
    EXPECT_EQ(f.setFile(nullptr), 1);
    return testReadFile(sys());
  }

  clientOptions o;
  std::string dir;
};

// Ten lines that differ in what a rewrite could spoil: comments, a CR LF end, an empty line, a
// line of blanks, a tab, lower case, an unknown option and a last line without an end. NODENAME
// and TCPPORT stand twice each, so that a lookup has to choose between them.
const std::string kUserFile =
    "* The user's options\n"
    "NODENAME first\r\n"
    "\n"
    "   tcpport 1500   * old port\n"
    "UNKNOWNOPTION keeps its spelling\n"
    "* NODENAME in a comment\n"
    "\tNodeName second\n"
    "TCPPORT 1501\n"
    "   \n"
    "compression yes";

}  // namespace

TEST_F(AgentOptFile, UntouchedLinesAreWrittenBackAsTheyStood) {
  optionUserFileClass f(&o, user().c_str());
  loadUser(f, kUserFile);
  // Comments, the empty line, the blank line and the unended last line all count as lines.
  EXPECT_EQ(f.getStringCount(), 10);
  // Only the last line, which had no line end, gains one.
  EXPECT_EQ(writtenUser(f), kUserFile + "\n");
  char name[kOptFileNameSize];
  EXPECT_EQ(f.getPathFileName(name), 1);
  EXPECT_EQ(std::string(name), user());
  // The lines survive the write: a second write gives the same.
  EXPECT_EQ(writtenUser(f), kUserFile + "\n");
}

TEST_F(AgentOptFile, NodeNameIsTheFirstStatementAndOthersTheLast) {
  optionUserFileClass f(&o, user().c_str());
  loadUser(f, kUserFile);
  int known = 0;
  // The text is the whole line up to its line feed, so the carriage return of a CR LF end is part
  // of it.
  EXPECT_STREQ(f.getOptionString("NODENAME"), "NODENAME first\r");
  // An abbreviation is resolved to its option: TCPP finds TCPPORT. Of the values 1500 and 1501 the
  // later line is the one returned.
  osListElement_t* port = f.locateOption("TCPP", &known);
  EXPECT_EQ(known, 1);
  ASSERT_NE(port, nullptr);
  EXPECT_STREQ(port->text, "TCPPORT 1501");
  // Each change has to hit the same line the lookup finds: the first NODENAME and the last
  // TCPPORT. The other line of each pair stays as it was.
  ASSERT_EQ(f.setOptionString("NODENAME renamed"), 1);
  ASSERT_EQ(f.setOptionString("TCPPORT 1600"), 1);
  std::string want = kUserFile;
  want.replace(want.find("NODENAME first\r"), 15, "NODENAME renamed\r");  // its CR LF end stays
  want.replace(want.find("TCPPORT 1501"), 12, "TCPPORT 1600");
  EXPECT_EQ(writtenUser(f), want + "\n");
}

TEST_F(AgentOptFile, ReplacedLineKeepsIndentationAndTrailingComment) {
  optionUserFileClass f(&o, user().c_str());
  loadUser(f, "   tcpport 1500   * old port\n");
  osListElement_t* l = f.firstLine();
  ASSERT_EQ(f.replaceOptionString(&l->text, "TCPPORT 1600"), 1);
  // The indentation is the old one, the keyword takes the new spelling, and four blanks stand
  // before the comment where the file had three. The text is read through the element again,
  // because the call was given the address of its pointer.
  EXPECT_STREQ(l->text, "   TCPPORT 1600    * old port");
  // The copy points at the same characters, yet the call refuses it. A line is recognised by the
  // address of its element's text member and not by what that member points to.
  char* foreign = l->text;
  EXPECT_EQ(f.replaceOptionString(&foreign, "TCPPORT 1"), 0);  // not a line's own text
}

TEST_F(AgentOptFile, ClearingStatements) {
  optionUserFileClass without(&o, user().c_str());
  loadUser(without, "TCPPORT 1500\n");
  // A name followed by a blank and no value clears the statement. With no such statement in the
  // file this still succeeds, and no empty NODENAME line is added.
  EXPECT_EQ(without.setOptionString("NODENAME "), 1);
  EXPECT_EQ(writtenUser(without), "TCPPORT 1500\n");

  optionUserFileClass with(&o, user().c_str());
  loadUser(with, "NODENAME n\nTRACEFLAGS all\nTCPPORT 1500\n");
  EXPECT_EQ(with.setOptionString("NODENAME "), 1);
  EXPECT_EQ(with.setOptionString("TRACEFLAGS "), 1);
  EXPECT_EQ(writtenUser(with), "TCPPORT 1500\n");
}

TEST_F(AgentOptFile, RefusedStatementsChangeNothing) {
  optionUserFileClass f(&o, user().c_str());
  loadUser(f, kUserFile);
  // Each entry fails for its own reason. The last two matter because a line end inside a statement
  // would split it into two lines when the file is next read; a lone carriage return at the end is
  // refused too, although a loaded line may carry one.
  const char* refused[] = {
      "TCPPORT abc",                 // the option store refuses the value
      "NOSUCHOPTION 1",              // no such option
      "* comment",                   // no statement
      "",                            // nothing
      "TCPPORT 1600\nNODENAME evil", // two lines in one
      "TCPPORT 1600\r",
  };
  for (const char* s : refused) EXPECT_EQ(f.setOptionString(s), 0) << s;
  EXPECT_EQ(f.appendOptionString("EXCLUDE /a\nEXCLUDE /b"), 0);
  EXPECT_EQ(f.appendOptionString("* only a comment"), 0);
  EXPECT_EQ(f.newElement("two\nlines"), nullptr);
  // It starts at 1 so that the 0 checked below can only have been set by the call.
  int known = 1;
  EXPECT_EQ(f.locateOption("NOSUCHOPTION", &known), nullptr);
  EXPECT_EQ(known, 0);
  // After all the refusals the file differs from what was loaded only by the line end added to its
  // last line.
  EXPECT_EQ(writtenUser(f), kUserFile + "\n");
}

TEST_F(AgentOptFile, AppendsAndNewStatementsGoAfterTheLastLine) {
  optionUserFileClass f(&o, user().c_str());
  loadUser(f, "TCPPORT 1500");
  // There is no COMPRESSION line to replace, so setting the option adds one at the end, and the
  // append that follows goes after it.
  ASSERT_EQ(f.setOptionString("COMPRESSION yes"), 1);
  ASSERT_EQ(f.appendOptionString("EXCLUDE /tmp/*"), 1);
  // The last line had no line end: it gets one, or the new line would join it.
  EXPECT_EQ(writtenUser(f), "TCPPORT 1500\nCOMPRESSION yes\nEXCLUDE /tmp/*\n");
}

// A new statement after a last line ended by a bare carriage return: the reader splits
// at line feeds only, so a line feed follows the carriage return.
TEST_F(AgentOptFile, ANewStatementAfterABareCarriageReturnIsALineOfItsOwn) {
  optionUserFileClass f(&o, user().c_str());
  loadUser(f, "TCPPORT 1500\r");
  ASSERT_EQ(f.appendOptionString("EXCLUDE /tmp/*"), 1);
  EXPECT_EQ(writtenUser(f), "TCPPORT 1500\r\nEXCLUDE /tmp/*\n");
}

TEST_F(AgentOptFile, SystemStanzas) {
  optionSystemFileClass f(&o);
  loadSys(f,
          "* prolog\n"
          "TCPPORT 1\n"
          "SErvername alpha\n"
          "   TCPPORT 1500\n"
          "   tcpport 1501\n"
          "   S not a stanza start\n"
          "servername BETA\r\n"
          "   NODENAME b\r\n");
  // The two lines before it belong to no stanza. The keyword is matched without regard to case,
  // and so is the name in the next lookup, where Beta finds BETA.
  EXPECT_STREQ(f.locateFirstServer()->text, "SErvername alpha");
  EXPECT_STREQ(f.locateServer("Beta")->text, "servername BETA\r");
  EXPECT_EQ(f.locateServer("S"), nullptr);
  int known = 0;
  EXPECT_STREQ(f.getOptionString("alpha", "TCPPORT"), "   tcpport 1501");
  // The search stops at the end of the stanza, so the ports of alpha and of the prolog are not
  // found for beta. The null result together with known at 1 means that the option exists but is
  // not set here.
  EXPECT_EQ(f.locateOption("beta", "TCPPORT", &known), nullptr);
  EXPECT_EQ(known, 1);
  EXPECT_EQ(f.locateOption("gamma", "TCPPORT", &known), nullptr);

  // Three different paths: alpha has the statement and its last one is replaced in place, beta has
  // none and gets one right after its SERVERNAME line, and gamma has no stanza, so one is created
  // at the end of the file.
  ASSERT_EQ(f.setOptionString("alpha", "TCPPORT 1600"), 1);
  ASSERT_EQ(f.setOptionString("beta", "TCPPORT 1700"), 1);
  ASSERT_EQ(f.setOptionString("gamma", "TCPPORT 1800"), 1);
  // Appended statements go right after the SERVERNAME line: the later one first.
  ASSERT_EQ(f.appendOptionString("beta", "EXCLUDE /one"), 1);
  ASSERT_EQ(f.appendOptionString("beta", "EXCLUDE /two"), 1);
  EXPECT_EQ(f.setOptionString("alpha", "TCPPORT bad"), 0);
  // A stanza name with a blank in it is refused, and no stanza is created for it.
  EXPECT_EQ(f.setOptionString("bad name", "TCPPORT 1"), 0);
  // In beta the port was set first and each append then went above it, which gives /two, /one,
  // 1700. The new lines have no indentation and end in a line feed alone, though their neighbours
  // end in CR LF.
  EXPECT_EQ(writtenSys(f),
            "* prolog\n"
            "TCPPORT 1\n"
            "SErvername alpha\n"
            "   TCPPORT 1500\n"
            "   TCPPORT 1600\n"
            "   S not a stanza start\n"
            "servername BETA\r\n"
            "EXCLUDE /two\n"
            "EXCLUDE /one\n"
            "TCPPORT 1700\n"
            "   NODENAME b\r\n"
            "servername gamma\n"
            "TCPPORT 1800\n");
  char name[kOptFileNameSize];
  EXPECT_EQ(f.getPathFileName(name), 0);  // the system file's name is not recorded
}

TEST_F(AgentOptFile, IncludeExcludeStatements) {
  optionSystemFileClass f(&o);
  const std::string text =
      "SERVERNAME a\n"
      "  INCLUDE /home/*\n"
      "  TCPPORT 1500\n"
      "  EXCL.DIR /not/a/keyword\n"
      "  exclude.dir /tmp\n"
      "SERVERNAME b\n"
      "  EXCLUDE /b/*\n";
  loadSys(f, text);
  int found = 0;
  // Only the stanza of a is searched, so the EXCLUDE in b stays. EXCL.DIR stays as well: these
  // keywords are not accepted in shortened form, while their case does not matter.
  osListElement_t* at = f.removeInclExclStmt("a", &found);
  EXPECT_EQ(found, 1);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->text, nullptr);  // the place where the first one stood
  osListElement_t* list = newElement("EXCLUDE.FS /nfs/...");  // a DFS exclude stays out
  list->next = newElement("INCLUDE /data/*");
  list->next->next = newElement("EXCLUDE.DIR /var/tmp");
  ASSERT_EQ(f.insertInclExclStmt(at, list), 1);
  // The list is freed before the file is written, so the inserted lines have to be copies and the
  // caller keeps ownership of the list.
  listElementListDelete(list);
  EXPECT_EQ(writtenSys(f),
            "SERVERNAME a\n"
            "INCLUDE /data/*\n"
            "EXCLUDE.DIR /var/tmp\n"
            "  TCPPORT 1500\n"
            "  EXCL.DIR /not/a/keyword\n"
            "SERVERNAME b\n"
            "  EXCLUDE /b/*\n");

  optionSystemFileClass g(&o);
  loadSys(g, "SERVERNAME a\n  TCPPORT 1\n");
  at = g.removeInclExclStmt("a", &found);
  EXPECT_EQ(found, 0);
  // With nothing removed, the place returned is the SERVERNAME line itself, so that new statements
  // would still land inside the stanza.
  EXPECT_STREQ(at->text, "SERVERNAME a");
  osListElement_t* dfs = newElement("EXCLUDE.FS /x/...");
  // Leaving out a DFS exclude is no failure: the call returns 1 although it inserted nothing. A
  // null place, in the next call, is refused.
  EXPECT_EQ(g.insertInclExclStmt(at, dfs), 1);
  EXPECT_EQ(g.insertInclExclStmt(nullptr, dfs), 0);
  listElementListDelete(dfs);
  EXPECT_EQ(writtenSys(g), "SERVERNAME a\n  TCPPORT 1\n");

  // A missing stanza: the whole file; a file without such lines: its last line.
  optionSystemFileClass h(&o);
  loadSys(h, "INCLUDE /p\nSERVERNAME a\n  EXCLUDE /q\n");
  at = h.removeInclExclStmt("zz", &found);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(writtenSys(h), "SERVERNAME a\n");
  optionUserFileClass u(&o, user().c_str());
  loadUser(u, "TCPPORT 1\nCOMPRESSION no\n");
  // The cast names the form that takes an element instead of a stanza name.
  at = u.removeInclExclStmt(static_cast<osListElement_t*>(nullptr), &found);
  EXPECT_EQ(found, 0);
  EXPECT_STREQ(at->text, "COMPRESSION no");
  // Both the full keyword and the three dots are needed. The case of the keyword and the position
  // of the dots in the path do not matter, but the shortened EXCLUDE.F does not count.
  EXPECT_EQ(u.isDfsExclude("exclude.fs /a/.../b"), 1);
  EXPECT_EQ(u.isDfsExclude("EXCLUDE.FS /a/b"), 0);
  EXPECT_EQ(u.isDfsExclude("EXCLUDE.F /a/..."), 0);
}

TEST_F(AgentOptFile, RemovingOptionsAndTheSetupStanza) {
  optionSystemFileClass f(&o);
  loadSys(f,
          "SERVERNAME main\n"
          "  TCPPORT 1\n"
          "SERVERNAME SETUPWIZARDDEFAULTSERVERNAME\n"
          "  TCPSERVERADDRESS wizard.example\n"
          "  NODENAME kept\n"
          "SERVERNAME other\n"
          "  TCPPORT 2\n"
          "  tcpp 3\n");
  // Both lines of the stanza go, also the one spelled tcpp. The result says that something was
  // removed and is no count, since two lines give 1.
  EXPECT_EQ(f.removeOptionStmt("other", OPTID_TCPPORT), 1);
  EXPECT_EQ(f.removeOptionStmt("missing", OPTID_TCPPORT), 0);
  // The SERVERNAME line and the server address of the setup stanza go, but its NODENAME line
  // stays. With its heading gone, that line now belongs to the stanza above, main.
  EXPECT_EQ(f.removeTemporaryServer(), 1);
  EXPECT_EQ(writtenSys(f), "SERVERNAME main\n  TCPPORT 1\n  NODENAME kept\nSERVERNAME other\n");
  // This form takes no stanza name and looks through the whole file.
  EXPECT_EQ(f.removeLines("NODENAME"), 1);
  EXPECT_EQ(f.removeLines("NOSUCHOPTION"), 0);
  EXPECT_EQ(writtenSys(f), "SERVERNAME main\n  TCPPORT 1\nSERVERNAME other\n");
  EXPECT_EQ(f.lastLine()->text, nullptr) << "the blanked lines stay in the list, unwritten";
}

TEST_F(AgentOptFile, LongLineIsOneStatement) {
  optionUserFileClass f(&o, user().c_str());
  // A line much longer than the line model's pieces, whose later pieces start like a
  // statement of their own.
  std::string domain = "DOMAIN /a" + std::string(3584 - 10, 'x') + " ";
  // DOMAIN /a is 9 characters, then come 3574 x and a blank, 3584 in all. The TCPPORT 9 added next
  // therefore starts exactly at offset 3584.
  ASSERT_EQ(domain.size(), 3584u);
  domain += "TCPPORT 9";
  while (domain.size() < 9000) domain += " /y";
  loadUser(f, domain + "\nTCPPORT 1500\n");
  EXPECT_STREQ(f.getOptionString("TCPPORT"), "TCPPORT 1500");
  // Replacing the statement has to replace all of its 9000 or so characters. If a later piece
  // counted as a line, the rest of the old value would be left in the file.
  ASSERT_EQ(f.setOptionString("DOMAIN /home"), 1);
  EXPECT_EQ(writtenUser(f), "DOMAIN /home\nTCPPORT 1500\n");
}

TEST_F(AgentOptFile, WalkingTheLines) {
  optionUserFileClass f(&o, user().c_str());
  loadUser(f, "a\nb\nc\n");
  std::vector<std::string> seen;
  // The object keeps the position of the walk, so getFirstString has to come before getNextString.
  // A null pointer ends the walk.
  for (char* t = f.getFirstString(); t; t = f.getNextString()) seen.push_back(t);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(f.unGetFile(), 1);
  EXPECT_EQ(f.getFirstString(), nullptr);
  EXPECT_EQ(f.getStringCount(), 0);
}

TEST_F(AgentOptFile, ReadsNeverTruncate) {
  optionUserFileClass f(&o, user().c_str());
  ASSERT_TRUE(testWriteFile(user(), "TCPPORT 1500\n"));
  // The mode has to be refused before the file is opened, because opening with w+ would already
  // empty it.
  EXPECT_EQ(f.getFile("w+"), 0);
  EXPECT_EQ(f.getFile("a"), 0);
  EXPECT_EQ(testReadFile(user()), "TCPPORT 1500\n");
  optionUserFileClass missing(&o, (dir + "/missing.opt").c_str());
  EXPECT_EQ(missing.getFile("r"), 0);
  optionUserFileClass noStore(nullptr, user().c_str());
  // The file exists here, so the failure comes from the missing option store alone.
  EXPECT_EQ(noStore.getFile("r"), 0);
}

TEST_F(AgentOptFile, WritesKeepModeAndLinkAndLeaveTheOldFileOnFailure) {
  const std::string real = dir + "/real.opt", link = dir + "/link.opt";
  ASSERT_TRUE(testWriteFile(real, "TCPPORT 1500\n"));
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  // The object knows only the link's name, so the write has to follow the link to the real file.
  // Replacing the name it was given would turn the link into a plain file.
  optionUserFileClass f(&o, link.c_str());
  ASSERT_EQ(f.getFile("r"), 1);
  ASSERT_EQ(f.setOptionString("TCPPORT 1600"), 1);
  ASSERT_EQ(f.setFile(nullptr), 1);
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(testReadFile(real), "TCPPORT 1600\n");
  // A new file is 0666 before the file-creation mask.
  const mode_t mask = umask(0);
  umask(mask);
  ASSERT_EQ(f.setFile((dir + "/new.opt").c_str()), 1);
  ASSERT_EQ(stat((dir + "/new.opt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  // A folder that is not there, a link to nothing: nothing written, lines kept.
  EXPECT_EQ(f.setFile((dir + "/no/such/dir.opt").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/nothing").c_str(), (dir + "/dangling").c_str()), 0);
  EXPECT_EQ(f.setFile((dir + "/dangling").c_str()), 0);
  EXPECT_STREQ(f.firstLine()->text, "TCPPORT 1600");

  // A write that fails part way (the file size limit) leaves the old file whole and no
  // temporary file beside it.
  const std::string big(4096, '*');
  // The earlier write left 1600 in this file, so the known old content is put back before the
  // failing write.
  ASSERT_TRUE(testWriteFile(real, "TCPPORT 1500\n"));
  // The size limit applies to a whole process, so a child takes it on. The child leaves with
  // _exit, which skips the rest of the test and the TearDown that would remove the folder the
  // parent still needs.
  pid_t pid = fork();
  if (pid == 0) {
    // Past the limit the system sends SIGXFSZ, which would end the child. With the signal ignored,
    // the write returns an error instead, and that is the path under test.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {1024, 1024};
    setrlimit(RLIMIT_FSIZE, &lim);
    optionUserFileClass g(&o, real.c_str());
    // The added statement alone is 4105 bytes, well over the limit of 1024. Exit code 2 marks a
    // failed preparation, 1 a write that wrongly succeeded and 0 the expected refusal.
    if (!g.getFile("r") || !g.appendOptionString(("EXCLUDE /" + big).c_str())) _exit(2);
    _exit(g.setFile(nullptr) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testReadFile(real), "TCPPORT 1500\n");
  int files = 0;
  // rfind from position 0 compares the start of the name only, so a leftover named real.opt plus a
  // suffix would be counted too.
  for (const auto& e : fs::directory_iterator(dir)) files += e.path().filename().string().rfind("real.opt", 0) == 0;
  EXPECT_EQ(files, 1);
}

TEST_F(AgentOptFile, SecretValuesAreNotTraced) {
  TestTraceFile trace("config");
  ASSERT_TRUE(trace.ok());
  optionUserFileClass f(&o, user().c_str());
  loadUser(f, "PASSWORD oldsecretvalue\n");
  ASSERT_EQ(f.setOptionString("PASSWORD newsecretvalue"), 1);
  ASSERT_EQ(f.setFile(nullptr), 1);
  EXPECT_EQ(testReadFile(user()), "PASSWORD newsecretvalue\n");
  const std::string t = trace.text();
  EXPECT_NE(t.find("Option is Valid: 'PASSWORD ****'"), std::string::npos) << t;
  EXPECT_NE(t.find("Wrote: 'PASSWORD ****'"), std::string::npos) << t;
  // The old and the new value both end in secretvalue, so one search covers the loaded line and
  // the changed one.
  EXPECT_EQ(t.find("secretvalue"), std::string::npos) << t;
}

TEST(AgentOptLists, CopiesBetweenTheElementKinds) {
  osListElement_t* os = newElement("one");
  os->next = newElement("two");
  os->next->next = newElement("three");
  // The element stays in the list with a null text, the same state that blanking a line leaves
  // behind.
  zorFree(os->next->text, __FILE__, __LINE__);  // a removed line is not copied
  os->next->text = nullptr;
  // The typed null pointers choose between the overloads by element kind. Together the calls cover
  // both directions and a copy within each kind.
  listElement_t* asList = listElementListDuplicate(static_cast<listElement_t*>(nullptr), os);
  osListElement_t* back = listElementListDuplicate(static_cast<osListElement_t*>(nullptr), asList);
  listElement_t* again = listElementListDuplicate(asList);
  listElement_t* again2 = listElementListDuplicate(static_cast<listElement_t*>(nullptr), asList);
  osListElement_t* same = listElementListDuplicate(static_cast<osListElement_t*>(nullptr), os);
  auto texts = [](auto* l) {
    std::vector<std::string> v;
    for (; l; l = l->next) v.push_back(l->text);
    return v;
  };
  const std::vector<std::string> want = {"one", "three"};
  EXPECT_EQ(texts(asList), want);
  EXPECT_EQ(texts(back), want);
  EXPECT_EQ(texts(again), want);
  EXPECT_EQ(texts(again2), want);
  EXPECT_EQ(texts(same), want);
  // The two kinds are freed by different functions. The loop variable is a copy, so asList, again
  // and again2 still hold their old addresses afterwards and must not be used.
  for (listElement_t* l : {asList, again, again2}) freeResources(&l, nullptr, nullptr, nullptr);
  listElementListDelete(back);
  listElementListDelete(same);
  listElementListDelete(os);
}

TEST_F(AgentOptFile, CarriageReturnEndsAndZeroBytesSurviveAChange) {
  optionUserFileClass f(&o, user().c_str());
  // Lines ended by carriage returns alone read as one line, as the client reads them; a
  // zero byte stays inside its line.
  const std::string text = std::string("COMPRESSION yes\rDOMAIN /a\r\nNODENAME n\0x\nTCPPORT 1500\r", 53);
  // The text needs its explicit length, 16 + 11 + 13 + 13 = 53 bytes, because a string built from
  // the literal alone would stop at the zero byte.
  loadUser(f, text);
  ASSERT_EQ(f.setOptionString("TCPPORT 1600"), 1);
  std::string want = text;
  want.replace(want.find("TCPPORT 1500"), 12, "TCPPORT 1600");
  // The last line ends in a carriage return and nothing is added after it here; it gains a line
  // feed only when another line has to follow.
  EXPECT_EQ(writtenUser(f), want);
}

// Every write writes the file anew, also when its bytes would not change; each write is
// a new file put in place of the one it replaced.
TEST_F(AgentOptFile, EveryWriteWritesTheFileAnew) {
  optionUserFileClass f(&o, user().c_str());
  loadUser(f, kUserFile + "\n");
  ino_t previous = 0;
  {
    struct stat before {};
    ASSERT_EQ(stat(user().c_str(), &before), 0);
    previous = before.st_ino;
  }
  // 1501 is the value the file already holds, so that write changes no byte. The next two make the
  // line longer and then shorter, which would show leftover bytes of the previous text.
  for (const char* statement : {"TCPPORT 1501", "TCPPORT 15010", "TCPPORT 150"}) {
    ASSERT_EQ(f.setOptionString(statement), 1);
    ASSERT_EQ(f.setFile(nullptr), 1);
    struct stat written {};
    ASSERT_EQ(stat(user().c_str(), &written), 0);
    // The new file exists beside the old one until it takes its place, so the two cannot share an
    // inode number.
    EXPECT_NE(written.st_ino, previous) << statement;
    previous = written.st_ino;
    // The line feeds on both sides make this a match of the whole line; without them, TCPPORT 150
    // would also be found in TCPPORT 1501.
    EXPECT_NE(testReadFile(user()).find(std::string("\n") + statement + "\n"), std::string::npos) << statement;
  }
  // A name that is no regular file is not written.
  const std::string fifo = dir + "/fifo.opt";
  // A plain open of a FIFO for writing waits for a reader, so the kind of file has to be checked
  // first or the test would hang.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(f.setFile(fifo.c_str()), 0);
}

TEST_F(AgentOptFile, TheWriteTracesEachLineItWrote) {
  TestTraceFile trace("enter");
  ASSERT_TRUE(trace.ok());
  optionUserFileClass f(&o, user().c_str());
  loadUser(f, "NODENAME first\n   tcpport 1500   * old port\nPASSWORD oldsecretvalue\nASNODENAME other\n");
  // The cleared line stays in the list without text, and the trace must not report it as written.
  ASSERT_EQ(f.setOptionString("ASNODENAME "), 1);
  ASSERT_EQ(f.setFile(nullptr), 1);
  const std::string t = trace.text();
  for (const char* line : {"Wrote: NODENAME first\n", "Wrote:    tcpport 1500   * old port\n", "Wrote: PASSWORD ****\n"})
    EXPECT_NE(t.find(line), std::string::npos) << line << t;
  EXPECT_EQ(t.find("Wrote: ASNODENAME"), std::string::npos) << t;
  EXPECT_EQ(t.find("secretvalue"), std::string::npos) << t;
}
