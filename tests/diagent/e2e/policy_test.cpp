// The option verb, the policy, management-class, archive, node and access-rule queries
// and the access-rule changes through the agent, each against what zorc of the same
// install shows of the stand-in.
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "agent_proc.h"

namespace agenttest {
namespace {

// Runs scripted sessions against a live agent and compares the answers with the command-line
// client's output or with values set up by the test. A script is one string: SignOn opens it,
// transactions follow, and Done shuts the agent down and expects exit code 0. The run yields a
// log, from which Fields picks single values for the checks. Installation and server are set up
// once for the suite, so files, archives and access rules stored by one test remain for the next
// unless it removes them.
class PolicyQueries : public AgentSuite<PolicyQueries> {
 protected:
  static void SetUpTestSuite() {
    // The tests count on these lines. STANDARD is the default and names no version counts, GOLD
    // keeps 5 existing versions, and NODE3 exists without any proxy grant so that its absence from
    // a listing can be seen.
    StartSuite("agent-policy",
               "class STANDARD 1\nclass GOLD 2 vere=5 verd=3 adest=ARCHIVEPOOL\ndefault_class STANDARD\n"
               "node NODE2\nnode NODE3\nproxy NODE2 NODE1\nadd_funcbits 35\n");
  }
  // Needed once per script, because launch starts the agent process. After a closed connection
  // Reconnect alone is used, since the agent is still running.
  static std::string SignOn() { return "launch\n" + Reconnect(); }
  // A new connection to the running agent, signed on.
  static std::string Reconnect() {
    return "connect\n"
           "identify nodeName=GUI1\n"
           "send diSignOn id=NODE1\n"
           "recv diSignOnResp resultCode=0\n"
           "authenticate secret1 one 0\n";
  }
  // Returns one value per matching received line, in log order. A line without the field adds
  // nothing, so two results can be paired by index only when each answer carries both fields.
  static std::vector<std::string> Fields(const std::string& log, const std::string& verb, const std::string& field) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string l; std::getline(in, l);) {
      // The space after the verb keeps a longer verb with the same beginning from matching.
      if (l.rfind("< " + verb + " ", 0) != 0) continue;
      // The quoted form is tried first because its value may hold spaces: descr="first set" gives
      // first set, where the unquoted rule would stop at the first space. The leading space keeps
      // a search for ID from matching inside fsID.
      const std::string key = " " + field + "=\"";
      const size_t at = l.find(key);
      if (at != std::string::npos) {
        const size_t from = at + key.size();
        out.push_back(l.substr(from, l.find('"', from) - from));
        continue;
      }
      const std::string num = " " + field + "=";
      const size_t n = l.find(num);
      if (n == std::string::npos) continue;
      const size_t from = n + num.size();
      // For the last field on a line find returns npos. The count is then huge, and substr cuts it
      // to the rest of the line.
      out.push_back(l.substr(from, l.find(' ', from) - from));
    }
    return out;
  }
  static std::string Done() { return "send diShutdownAgent\nwait-exit 0\n"; }
};

TEST_F(PolicyQueries, OptionVerbStoresOneKeyPerServer) {
  // Two servers: the stand-in by its address and by its name.
  // The file's name is the working folder followed by "\zor.ini".
  const std::string ini = inst_->dir() + "\\zor.ini";
  // The final check compares the whole file, so entries from an earlier run must be gone. A file
  // that does not exist is no error here.
  std::filesystem::remove(ini);
  GuiRun a = inst_->Gui(SignOn() +
                        "send diSendOption optionType=1 key=suppress value=true\n"
                        "recv diSendOptionResp verbVersion=1 length=15\n"
                        // Another option is answered and stores nothing.
                        "send diSendOption optionType=2 key=other value=true\n"
                        "recv diSendOptionResp verbVersion=1 length=15\n" + Done());
  ASSERT_EQ(a.code, 0) << Explain(a);
  inst_->AgentOptions(srv_->port(), "   TCPSERVERADDRESS localhost\n");
  GuiRun b = inst_->Gui(SignOn() +
                        "send diSendOption optionType=1 key=suppress value=yes\n"
                        "recv diSendOptionResp verbVersion=1\n" + Done());
  // Restored before the assertion, because a failing ASSERT leaves the test at once and later
  // tests would run with the localhost address.
  inst_->AgentOptions(srv_->port());
  ASSERT_EQ(b.code, 0) << Explain(b);
  // The value true is stored as 1 and yes as 0. The exact comparison also shows that the second
  // server's entry was added without losing the first, and that option type 2 left no line.
  EXPECT_EQ(testReadFile(ini), "127.0.0.1.supressPrompt=1\nlocalhost.supressPrompt=0\n");
}

TEST_F(PolicyQueries, ClassesAndPolicyMatchZorc) {
  GuiRun r = inst_->Gui(SignOn() +
                        "send diBeginTxn\nsend diMCQry\nrecv-until diEndTxn vote=1 reason=0\n"
                        // The summary is closed with vote 2 and code 0.
                        "send diBeginTxn\nsend diPolicyInfoQry\n"
                        "recv diPolicyInfoQryResp defaultMgmtClass=STANDARD\nrecv diEndTxn vote=2 reason=0\n"
                        "send diPing\nrecv diPing\n" + Done());
  ASSERT_EQ(r.code, 0) << Explain(r);
  const std::vector<std::string> names = Fields(r.log, "diMCQryResp", "mcName");
  const std::vector<std::string> defaults = Fields(r.log, "diMCQryResp", "defaultMC");
  // Stops the test here, so that an empty answer cannot pass the loops below unchecked.
  ASSERT_EQ(names.size(), 2u) << r.log;
  Result z = inst_->Run({"query", "mgmtclass"});
  ASSERT_EQ(z.code, 0) << z.out << z.err;
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_NE(z.out.find(names[i]), std::string::npos) << names[i] << "\n" << z.out;
    EXPECT_EQ(defaults[i], names[i] == "STANDARD" ? "1" : "0") << names[i];
  }
  const std::vector<std::string> versions = Fields(r.log, "diMCQryResp", "baverDataExst");
  ASSERT_EQ(versions.size(), names.size());
  // GOLD reports the 5 from its vere setting. STANDARD sets nothing and is expected to report 2.
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(versions[i], names[i] == "GOLD" ? "5" : "2") << names[i];
  EXPECT_EQ(Fields(r.log, "diPolicyInfoQryResp", "domainName").size(), 1u) << r.log;
}

TEST_F(PolicyQueries, ArchivesAndDescriptionsMatchZorc) {
  const std::string src = tmp_->file("atree");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo a >'" + src + "/a1' && echo bb >'" + src + "/a2'").c_str()));
  Result a = inst_->Run({"archive", src + "/*", "-description=first set"});
  ASSERT_EQ(a.code, 0) << a.out << a.err;
  // Archives a1 a second time under another description, which gives three archive copies of two
  // files.
  Result b = inst_->Run({"archive", src + "/a1", "-description=second set"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  Result q = inst_->Run({"query", "archive", src + "/*"});
  ASSERT_EQ(q.code, 0) << q.out << q.err;

  GuiRun t = inst_->Gui(SignOn() +
                        "send diBeginTxn\nsend diGetCorrTable tableType=0 fsName=* node=NODE1\n"
                        "recv-until diEndTxn vote=1 reason=0\n"
                        "send diBeginTxn\nsend diArchDescQry descr=* owner=*\n"
                        "recv-until diEndTxn vote=2 reason=0\n" + Done());
  ASSERT_EQ(t.code, 0) << Explain(t);
  // A set, since only the distinct descriptions matter here and not how often each is answered.
  const std::set<std::string> descrs = [&] {
    std::vector<std::string> v = Fields(t.log, "diArchDescQryResp", "descr");
    return std::set<std::string>(v.begin(), v.end());
  }();
  EXPECT_EQ(descrs, (std::set<std::string>{"first set", "second set"})) << t.log;
  const std::vector<std::string> fsNames = Fields(t.log, "diCorrTableEntry", "fsName");
  const std::vector<std::string> fsIDs = Fields(t.log, "diCorrTableEntry", "fsID");
  // Finds the file space holding the folder by the longest name that begins its path. With / and
  // /tmp listed, /tmp/x/atree belongs to /tmp, and the query needs that entry's fsID.
  std::string fs, id;
  for (size_t i = 0; i < fsNames.size() && i < fsIDs.size(); ++i)
    if (src.rfind(fsNames[i], 0) == 0 && fsNames[i].size() > fs.size()) fs = fsNames[i], id = fsIDs[i];
  ASSERT_FALSE(fs.empty()) << t.log;
  // The query takes the folder relative to its file space: /tmp/x/atree in /tmp becomes /x/atree.
  // For / the whole path is kept, as cutting one character would lose the leading slash.
  const std::string hl = fs == "/" ? src : src.substr(fs.size());
  GuiRun r = inst_->Gui(SignOn() +
                        "send diBeginTxn\nsend diArchQry node=NODE1 fsID=" + id + " objType=255 hl=" + hl +
                        " ll=/* owner=* descr=* bIsFSCaseSensitive=1\n"
                        "recv-until diEndTxn vote=1 reason=121\n" + Done());
  ASSERT_EQ(r.code, 0) << Explain(r);
  // A multiset keeps repeats, so a1 must be listed twice, once per archive. A plain set would hide
  // a lost copy.
  std::multiset<std::string> listed;
  for (const std::string& n : Fields(r.log, "diArchQryResp", "ll")) {
    listed.insert(n);
    // The agent's name starts with a slash, /a1, which is dropped before searching the client's
    // listing.
    EXPECT_NE(q.out.find(n.substr(1)), std::string::npos) << n << "\n" << q.out;
  }
  EXPECT_EQ(listed, (std::multiset<std::string>{"/a1", "/a1", "/a2"})) << r.log;
  // The object information of the first archive copy, in readable form.
  const std::vector<std::string> infos = Fields(r.log, "diArchQryResp", "objInfo");
  ASSERT_FALSE(infos.empty());
  // The text goes to a newly launched agent, so its answer cannot depend on anything kept from the
  // query that delivered it.
  GuiRun o = inst_->Gui(SignOn() + "send diBeginTxn\nsend diObjInfoQry objInfo=" + infos[0] +
                        "\nrecv diObjInfoQryResp encryptionType=-\nrecv diEndTxn vote=1 reason=0\n" + Done());
  ASSERT_EQ(o.code, 0) << Explain(o);
  EXPECT_EQ(Fields(o.log, "diObjInfoQryResp", "userName").size(), 1u) << o.log;
}

TEST_F(PolicyQueries, NodesAndProxyGrantsMatchTheServer) {
  GuiRun r = inst_->Gui(SignOn() +
                        "send diBeginTxn\nsend diQryNodes nodeName=*\nrecv-until diEndTxn vote=2 reason=0\n"
                        "send diBeginTxn\nsend diQryAuthNodes\nrecv-until diEndTxn vote=2 reason=0\n"
                        "send diBeginTxn\nsend diRemoteOpQry\nrecv diEndTxn vote=1 reason=0\n" + Done());
  ASSERT_EQ(r.code, 0) << Explain(r);
  const std::vector<std::string> granted = Fields(r.log, "diQryAuthNodesResp", "nodeName");
  // Compared as a vector, so the grant must appear exactly once. NODE3 is known to the server but
  // not granted, and must be missing.
  EXPECT_EQ(granted, (std::vector<std::string>{"NODE2"})) << r.log;
  const std::vector<std::string> nodes = Fields(r.log, "diQryNodesResp", "nodeName");
  // The server lists the nodes this one is related to: itself and the node it may act for.
  EXPECT_EQ(std::set<std::string>(nodes.begin(), nodes.end()), (std::set<std::string>{"NODE1", "NODE2"})) << r.log;
}

TEST_F(PolicyQueries, AccessRulesDefinedCheckedAndDeletedMatchZorc) {
  const std::string src = tmp_->file("acc");
  ASSERT_EQ(0, system(("mkdir -p '" + src + "' && echo x >'" + src + "/f'").c_str()));
  // Backs the folder up first, so the server already holds its file when the rules are checked and
  // defined.
  Result b = inst_->Run({"selective", src + "/*"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  // In these scripts function 0 defines a rule, 1 deletes one and 4 only checks. A definition
  // carries ruleNum 0, and the number to delete by is read from the listing later.
  const std::string define = "send diSetNodeAccess node=NODE2 user=joe fileSpace= dirName=" + src +
                             " fileName=* type=Backup ruleNum=0 function=0\n";
  const std::string root = "send diSetNodeAccess node=NODE3 user=root fileSpace= dirName=" + src +
                           " fileName=f type=Backup ruleNum=0 function=0\n";
  // Closes each series of checks, definitions or deletions. It is sent after the last item and
  // before the transaction's end is awaited.
  const std::string end = "send diSetNodeAccess ruleNum=4294967295\n";
  GuiRun r = inst_->Gui(SignOn() +
                        // A check of what exists passes without an answer; one of what does not is answered.
                        "send diBeginTxn\nsend diSetNodeAccess dirName=" + src +
                        "/* fileName=f type=Backup ruleNum=0 function=4\n"
                        "send diSetNodeAccess dirName=" + src + "/none fileName=g type=Backup ruleNum=0 function=4\n" +
                        end + "recv diSetNodeAccessCheck\nrecv diEndTxn vote=2\n"
                        "send diBeginTxn\n" + define + root + end + "recv diEndTxn vote=2 reason=0\n"
                        "send diBeginTxn\nsend diNodeAccessQry\nrecv-until diEndTxn vote=1 reason=121\n"
                        // Even a complete listing ends its connection; a new one is served.
                        "expect-close 120 empty\n" + Reconnect() + "send diPing\nrecv diPing\n" + Done());
  ASSERT_EQ(r.code, 0) << Explain(r);
  // Two checks were sent, and exactly one answer is expected, for the folder none that was never
  // created.
  EXPECT_EQ(Fields(r.log, "diSetNodeAccessCheck", "rc").size(), 1u) << r.log;
  const std::vector<std::string> users = Fields(r.log, "diNodeAccessQryResp", "user");
  EXPECT_EQ(std::set<std::string>(users.begin(), users.end()), (std::set<std::string>{"joe", "root"})) << r.log;
  Result z = inst_->Run({"query", "access"});
  ASSERT_EQ(z.code, 0) << z.out << z.err;
  EXPECT_NE(z.out.find("NODE2"), std::string::npos) << z.out;
  EXPECT_NE(z.out.find("joe"), std::string::npos) << z.out;
  EXPECT_NE(z.out.find("NODE3"), std::string::npos) << z.out;

  // Both rules deleted by number.
  const std::vector<std::string> nums = Fields(r.log, "diNodeAccessQryResp", "ruleNum");
  // Exactly the two rules defined above. The deletion below relies on this, because the listing
  // afterwards must find no rule at all.
  ASSERT_EQ(nums.size(), 2u);
  // Deletes through a second agent process, so the rules must have outlived the agent that defined
  // them.
  std::string del = SignOn() + "send diBeginTxn\n";
  for (const std::string& n : nums) del += "send diSetNodeAccess ruleNum=" + n + " function=1\n";
  del += end + "recv diEndTxn vote=2 reason=0\n"
         // No rule left: the server's "nothing matched" aborts the listing.
         "send diBeginTxn\nsend diNodeAccessQry\nrecv diEndTxn vote=2 reason=2\nexpect-close 120 empty\n" +
         Reconnect() + Done();
  GuiRun d = inst_->Gui(del);
  ASSERT_EQ(d.code, 0) << Explain(d);
  Result after = inst_->Run({"query", "access"});
  EXPECT_EQ(after.out.find("NODE2"), std::string::npos) << after.out;
}

}  // namespace
}  // namespace agenttest
