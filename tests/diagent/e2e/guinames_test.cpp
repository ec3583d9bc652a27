// Texts of the GUI that hold a zero character: a restore destination and a preview file
// name are refused with the verb's code and nothing is created or written under the part
// before the zero; line ends in a name are used as given.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent_proc.h"

namespace agenttest {
namespace {

class GuiNames : public AgentSuite<GuiNames> {
 protected:
  static void SetUpTestSuite() { StartSuite("agent-guitexts", ""); }
  static std::string SignOn() {
    return "launch\n"
           "connect\n"
           "identify nodeName=GUI1\n"
           "send diSignOn id=NODE1\n"
           "recv diSignOnResp resultCode=0\n"
           "authenticate secret1 one 0\n";
  }
  static bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }
  // The names in dir, one a line, as ls -b shows them (escapes for line ends and bytes
  // outside ASCII), without the scripted GUI's own files.
  static std::string Names(const std::string& dir) {
    std::string out;
    FILE* p = popen(("ls -1b '" + dir + "' 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
      if (strncmp(buf, "gui", 3) != 0) out += buf;
    pclose(p);
    return out;
  }
};

TEST_F(GuiNames, ARestoreDestinationHoldingAZeroCreatesNothing) {
  const std::string src = tmp_->file("zsrc");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "/d' && echo a >'" + src + "/d/f.txt'").c_str()));
  Result b = inst_->Run({"selective", src + "/*", "-subdir=yes"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  const std::string dst = tmp_->file("zdst");
  ASSERT_EQ(0, system(("mkdir -p '" + dst + "'").c_str()));
  GuiRun r = inst_->Gui(SignOn() + KeepFsId(src) +
                        "send diBeginRestore\n"
                        "recv diBeginRestoreResp verbVersion=1\n"
                        "send diBeginTxn\n"
                        "send diRestore restoreType=24 hl=" + src + " ll=/* wildcarded=1 fullyWildcarded=1 fsID=${fsid} destination=" + dst +
                        "/rd_n\\u0000/zz/ procSubDirs=1 replaceFile=1 objState=1 finished=1\n"
                        "recv-until diEndTxn vote=2 reason=136\n"
                        // The connection goes on: the next verbs are served.
                        "send diPing\n"
                        "recv diPing\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_FALSE(Exists(dst + "/rd_n"));
  EXPECT_EQ(Names(dst), "");
  EXPECT_EQ(r.log.find("< diRestoreResp"), std::string::npos) << r.log;
}

// A line feed or a carriage return in a destination is part of the folder's name.
TEST_F(GuiNames, LineEndsInARestoreDestinationAreUsedAsGiven) {
  const std::string src = tmp_->file("lesrc");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo a >'" + src + "/f.txt'").c_str()));
  Result b = inst_->Run({"selective", src + "/*", "-subdir=yes"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  const std::string dst = tmp_->file("ledst");
  ASSERT_EQ(0, system(("mkdir -p '" + dst + "'").c_str()));
  for (const char* name : {"lf\\u000Ax", "cr\\u000Dx"}) {
    SCOPED_TRACE(name);
    GuiRun r = inst_->Gui(SignOn() + KeepFsId(src) +
                          "send diBeginRestore\n"
                          "recv diBeginRestoreResp verbVersion=1\n"
                          "send diBeginTxn\n"
                          "send diRestore restoreType=24 hl=" + src + " ll=/f.txt fsID=${fsid} destination=" + dst + "/" + name +
                          "/ replaceFile=1 objState=1 finished=1\n"
                          "recv-until diEndTxn vote=1\n"
                          "send diShutdownAgent\n"
                          "wait-exit 0\n");
    EXPECT_EQ(r.code, 0) << Explain(r);
  }
  EXPECT_EQ(testReadFile(dst + "/lf\nx/f.txt"), "a\n") << Names(dst);
  EXPECT_EQ(testReadFile(dst + "/cr\rx/f.txt"), "a\n") << Names(dst);
}

TEST_F(GuiNames, APreviewNameHoldingAZeroWritesNothing) {
  const std::string src = tmp_->file("psrc");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo a >'" + src + "/f'").c_str()));
  GuiRun r = inst_->Gui(SignOn() + "send diPreview backupType=2 " + GuiNamesOf(src) +
                        " ll=/f isFirst=1 finished=1 prevFileName=pv\\u0000x.txt\n"
                        // A request that cannot be read ends the preview and the connection.
                        "recv diEndTxn vote=2 reason=136\n"
                        "expect-close 120\n"
                        "stop-agent 120\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  const std::string names = "\n" + Names(inst_->dir());
  EXPECT_EQ(names.find("\npv"), std::string::npos) << "no file is made:" << names;
}

// Line ends are not refused in a preview name: they are used as given.  The agent runs in
// the C locale here, where the line separator has no native form: the conversion puts a
// "?" in its place.
TEST_F(GuiNames, LineEndsInAPreviewNameAreUsedAsGiven) {
  const std::string src = tmp_->file("lsrc");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo a >'" + src + "/f'").c_str()));
  struct Case {
    const char* what;
    const char* sent;
    const char* answer;
    const char* shown;  // the file as ls -b shows it
  } cases[] = {
      {"a line feed", "lf\\u000Ax.txt", "recv diResponse resp=0\n", "lf\\nx.txt"},
      {"a carriage return", "cr\\u000Dx.txt", "recv diResponse resp=0\n", "cr\\rx.txt"},
      {"a line separator", "ls\\u2028x.txt", "recv diResponse resp=0\n", "ls?x.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuiRun r = inst_->Gui(SignOn() + "send diPreview backupType=2 " + GuiNamesOf(src) + " ll=/f isFirst=1 finished=1 prevFileName=" +
                          c.sent + "\n" + c.answer + "stop-agent 120\n");
    EXPECT_EQ(r.code, 0) << Explain(r);
    const std::string names = Names(inst_->dir());
    EXPECT_NE(names.find(std::string(c.shown) + "\n"), std::string::npos) << names;
  }
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

class GuiLocaleNames : public AgentSuite<GuiLocaleNames> {
 protected:
  static void SetUpTestSuite() { StartSuite("agent-localenames", ""); }
};

// The agent runs in the C locale: a file whose name is UTF-8 cannot be sent, and the
// failure names it to the GUI by its bytes, as zorc does, never with an empty name.
TEST_F(GuiLocaleNames, AFileItsLocaleCannotNameIsReportedByName) {
  const std::string src = tmp_->file("u8src");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo a >'" + src + "/caf\xc3\xa9.txt' && echo b >'" + src +
                       "/plain.txt'")
                          .c_str()));
  GuiRun r = inst_->Gui(
      "launch\n"
      "connect\n"
      "identify nodeName=GUI1\n"
      "send diSignOn id=NODE1\n"
      "recv diSignOnResp resultCode=0\n"
      "authenticate secret1 one 0\n"
      "send diBeginBackup\n"
      "recv diBeginBackupResp verbVersion=1\n"
      "send diBeginTxn\n"
      "send diBackup backupType=2 " + GuiNamesOf(src) + " ll=/* wildcarded=1 fullyWildcarded=1 isSubdirsIncluded=1 finished=1\n"
      "recv-until diEndTxn\n"
      "send diShutdownAgent\n"
      "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  // The failure's report names the file, each byte the locale cannot read as "?".
  EXPECT_NE(r.log.find("hl=\"" + src + "\" ll=\"/caf??.txt\" fileSize=0 type=0 resultCode=935 msgType=0"),
            std::string::npos)
      << r.log;
  EXPECT_EQ(r.log.find("ll=\"\" fileSize=0 type=0 resultCode=935"), std::string::npos) << r.log;
  // The other file is stored, and not answered by itself.
  EXPECT_EQ(r.log.find("ll=\"/plain.txt\""), std::string::npos) << r.log;
  Result q = inst_->Run({"query", "backup", src + "/plain.txt"});
  EXPECT_EQ(q.code, 0) << q.out << q.err;
  EXPECT_NE(q.out.find("plain.txt"), std::string::npos) << q.out;
}

}  // namespace
}  // namespace agenttest
