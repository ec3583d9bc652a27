// The preview through the agent: what a selective backup of a folder would include and
// exclude, written into a file in the agent's folder; a series of verbs appends to it;
// a name with a folder in it and a kind other than selective or archive are refused.
#include <sys/stat.h>

#include <set>
#include <sstream>

#include "agent_proc.h"

namespace agenttest {
namespace {

std::string PreviewSignOn() {
  return "launch\n"
         "connect\n"
         "identify nodeName=GUI1\n"
         "send diSignOn id=NODE1\n"
         "recv diSignOnResp resultCode=0\n"
         "authenticate secret1 one 0\n";
}

class PreviewSuite : public AgentSuite<PreviewSuite> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("agent-preview", "");
    inst_->AgentOptions(srv_->port(), "   EXCLUDE /.../*.skip\n");
  }
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

TEST_F(PreviewSuite, ASeriesWritesOneFileWithEveryObjectAndItsRule) {
  const std::string src = tmp_->file("p");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "/one' '" + src + "/two' && echo a >'" + src + "/one/keep.txt' && echo b >'" +
                       src + "/one/drop.skip' && echo c >'" + src + "/two/other.txt'")
                          .c_str()));
  const std::string file = inst_->dir() + "/series.txt";
  GuiRun r = inst_->Gui(PreviewSignOn() +
                        "send diPreview backupType=2 " + GuiNamesOf(src) + "/one ll=/* wildcarded=1 fullyWildcarded=1 "
                        "isFirst=1 prevFileName=series.txt\n"
                        "recv diResponse resp=0\n"
                        "send diPreview backupType=2 " + GuiNamesOf(src) + "/two ll=/* wildcarded=1 fullyWildcarded=1 "
                        "finished=1 prevFileName=series.txt\n"
                        "recv diResponse resp=0\n"
                        "send diShutdownAgent\n"
                        "wait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  const std::string text = testReadFile(file);
  EXPECT_EQ(Count(text, "keep.txt"), 1u) << text;
  EXPECT_EQ(Count(text, "drop.skip"), 1u) << text;
  EXPECT_EQ(Count(text, "other.txt"), 1u) << "the second verb appends\n" << text;
  // The excluded file's line names the rule that excludes it.
  const size_t line = text.find("drop.skip");
  ASSERT_NE(line, std::string::npos);
  const std::string row = text.substr(text.rfind('\n', line) + 1, text.find('\n', line) - text.rfind('\n', line) - 1);
  EXPECT_NE(row.find("*.skip"), std::string::npos) << row;
}

// Each case: one verb, the answer's code, and that nothing was written elsewhere.
TEST_F(PreviewSuite, AFolderInTheNameAndOtherKindsAreRefused) {
  const std::string src = tmp_->file("q");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo a >'" + src + "/f'").c_str()));
  const std::string outside = tmp_->file("outside.txt");
  struct Case {
    const char* name;
    std::string fields;
    int resp;
  } cases[] = {
      {"an absolute path", "backupType=2 isFirst=1 prevFileName=" + outside, 164},
      {"a relative path", "backupType=2 isFirst=1 prevFileName=../up.txt", 164},
      {"an incremental", "backupType=1 isFirst=1 prevFileName=inc.txt", 4321},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuiRun r = inst_->Gui(PreviewSignOn() + "send diPreview " + GuiNamesOf(src) + " ll=/f " + c.fields + "\n" +
                          "recv diResponse resp=" + std::to_string(c.resp) + "\n"
                          "send diPing\n"
                          "recv diPing\n"
                          "send diShutdownAgent\n"
                          "wait-exit 0\n");
    EXPECT_EQ(r.code, 0) << Explain(r);
  }
  struct stat st;
  EXPECT_NE(stat(outside.c_str(), &st), 0);
  EXPECT_NE(stat((tmp_->path() + "/up.txt").c_str(), &st), 0);
}

// A link in the preview's folder is neither replaced nor followed, by a first verb or a
// later one; the file a preview makes is the agent's alone (mode 0600).  A file that
// cannot be opened ends the transaction (the first verb with the creation's code and
// its message, a later one with none) and the connection.
TEST_F(PreviewSuite, ALinkInTheFolderIsNotFollowed) {
  const std::string src = tmp_->file("l");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo a >'" + src + "/f'").c_str()));
  const std::string target = tmp_->file("target.txt");
  testWriteFile(target, "keep me\n");
  std::filesystem::remove(inst_->dir() + "/link.txt");
  std::filesystem::create_symlink(target, inst_->dir() + "/link.txt");
  std::filesystem::remove(inst_->dir() + "/zorerror.log");
  const std::string again = "connect\nidentify nodeName=GUI1\nsend diSignOn id=NODE1\n"
                            "recv diSignOnResp resultCode=0\nauthenticate secret1 one 0\n";
  GuiRun r = inst_->Gui(PreviewSignOn() +
                        "send diPreview backupType=2 " + GuiNamesOf(src) + " ll=/f isFirst=1 prevFileName=link.txt\n"
                        "recv diEndTxn vote=2 reason=164\n"
                        "expect-close 120 empty\n" + again +
                        "send diPreview backupType=2 " + GuiNamesOf(src) + " ll=/f prevFileName=link.txt\n"
                        "recv diEndTxn vote=2 reason=0\n"
                        "expect-close 120 empty\n" + again +
                        "send diPreview backupType=2 " + GuiNamesOf(src) + " ll=/f isFirst=1 finished=1 prevFileName=own.txt\n"
                        "recv diResponse resp=0\n"
                        "send diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(testReadFile(target), "keep me\n");
  // Only the first verb's failed creation is logged; a later verb's open says nothing.
  const std::string errors = testReadFile(inst_->dir() + "/zorerror.log");
  EXPECT_EQ(Count(errors, "link.txt' could not be created"), 1u) << errors;
  struct stat st;
  ASSERT_EQ(lstat((inst_->dir() + "/own.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each preview has a controller of its own, made and initialised by its first verb and
// kept for its later ones; a finished preview leaves none behind, so the next preview
// makes its own.
TEST_F(PreviewSuite, EachPreviewMakesOneControllerForAllItsVerbs) {
  const std::string src = tmp_->file("c");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo a >'" + src + "/f'").c_str()));
  const std::string trace = inst_->dir() + "/controller.trace";
  std::filesystem::remove(trace);
  inst_->AgentOptions(srv_->port(), "   EXCLUDE /.../*.skip\n", "TRACEFILE " + trace + "\nTRACEFLAGS TXN\n");
  const std::string verb = "send diPreview backupType=2 " + GuiNamesOf(src) + " ll=/f prevFileName=ctl.txt ";
  GuiRun r = inst_->Gui(PreviewSignOn() +
                        verb + "isFirst=1 finished=1\nrecv diResponse resp=0\n" +
                        verb + "isFirst=1\nrecv diResponse resp=0\n" +
                        verb + "\nrecv diResponse resp=0\n" +
                        verb + "finished=1\nrecv diResponse resp=0\n"
                        "send diShutdownAgent\nwait-exit 0\n");
  inst_->AgentOptions(srv_->port(), "   EXCLUDE /.../*.skip\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  const std::string text = testReadFile(trace);
  EXPECT_EQ(Count(text, "bacInit: resource utilization"), 2u) << text;
  EXPECT_EQ(Count(text, "init flags 0x1\n"), 2u) << text;
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

// The object lines of a preview listing: every line that names a path below root.
std::multiset<std::string> Objects(const std::string& text, const std::string& root) {
  std::multiset<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    const size_t at = l.find(root);
    if (at == std::string::npos) continue;
    std::string name = l.substr(at);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\r')) name.pop_back();
    const size_t cut = name.find(' ');
    out.insert(cut == std::string::npos ? name : name.substr(0, cut));
  }
  return out;
}

TEST_F(PreviewSuite, TheAgentsPreviewListsWhatZorcsPreviewLists) {
  const std::string src = tmp_->file("z");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "/d' && echo a >'" + src + "/a.txt' && echo b >'" + src +
                       "/d/b.skip' && echo c >'" + src + "/d/c.txt'")
                          .c_str()));
  GuiRun r = inst_->Gui(PreviewSignOn() + "send diPreview backupType=2 " + GuiNamesOf(src) +
                        " ll=/* wildcarded=1 fullyWildcarded=1 isSubdirsIncluded=1 isFirst=1 finished=1 "
                        "prevFileName=agent-prev.txt\nrecv diResponse resp=0\nsend diShutdownAgent\nwait-exit 0\n");
  ASSERT_EQ(r.code, 0) << Explain(r);
  const std::string zfile = inst_->dir() + "/zorc-prev.txt";
  Result z = inst_->Run({"preview", "backup", src + "/*", "-subdir=yes", "-filename=" + zfile}, "y\n");
  ASSERT_TRUE(z.code == 0 || z.code == 8) << z.out << z.err;
  const std::multiset<std::string> agent = Objects(testReadFile(inst_->dir() + "/agent-prev.txt"), src);
  const std::multiset<std::string> zorc = Objects(testReadFile(zfile), src);
  EXPECT_FALSE(agent.empty());
  EXPECT_EQ(agent, zorc) << testReadFile(inst_->dir() + "/agent-prev.txt") << "\n---\n" << testReadFile(zfile);
}

}  // namespace
}  // namespace agenttest
