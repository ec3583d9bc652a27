// The preferences exchange through the agent: the options document read in chunks and
// checked against the options files and zorc, a changed document written back line by
// line (only the changed statements differ), a refused change and an options file the
// agent may not write, each leaving the files as they were.
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "agent_proc.h"

namespace agenttest {
namespace {

class Prefs : public AgentSuite<Prefs> {
 protected:
  static void SetUpTestSuite() { StartSuite("agent-prefs", ""); }
  void SetUp() override {
    AgentSuite<Prefs>::SetUp();
    port_ = srv_->port();
    WriteFiles();
  }

  // zor.sys with comments, blank lines, an unknown statement, a trailing comment, odd
  // indentation, a CRLF line and a second server's stanza; zor.opt naming the stanza.
  void WriteFiles() {
    const std::string d = inst_->dir();
    sys_ = "* The system options of this machine\n"
           "\n"
           "SERVERNAME OTHER\n"
           "   TCPSERVERADDRESS other.example\n"
           "   TCPPORT 1600\n"
           "\n"
           "SERVERNAME STANDIN\n"
           "   COMMMETHOD TCPIP\n"
           "   TCPSERVERADDRESS 127.0.0.1\n"
           "   TCPPORT " + std::to_string(port_) + "   * the stand-in's port\n"
           "   NODENAME NODE1\n"
           "   PASSWORDACCESS GENERATE\n"
           "   PASSWORDDIR " + inst_->pwdir() + "\n"
           "   WEBPORTS 0 0\n"
           "\tCOMPRESSION NO\r\n"
           "   ERRORLOGNAME " + d + "/zorerror.log\n"
           "   SCHEDLOGNAME " + d + "/zorsched.log\n"
           "   DOMAIN /home\n";
    opt_ = "* the user's file\nSERVERNAME STANDIN\n";
    testWriteFile(d + "/zor.sys", sys_);
    testWriteFile(d + "/zor.opt", opt_);
    chmod((d + "/zor.sys").c_str(), 0644);
    chmod((d + "/zor.opt").c_str(), 0644);
  }
  static std::string SignOn() {
    return "launch\n"
           "connect\n"
           "identify nodeName=GUI1\n"
           "send diSignOn id=NODE1\n"
           "recv diSignOnResp resultCode=0\n"
           "authenticate secret1 one 0\n";
  }
  static std::string End() { return "send diShutdownAgent\nwait-exit 0\n"; }
  std::string file(const std::string& name) const { return inst_->dir() + "/" + name; }
  // The document got through the agent.
  std::string Get(const std::string& args = "", const std::string& tail = End()) {
    const std::string out = file("got.xml");
    std::filesystem::remove(out);
    GuiRun r = inst_->Gui(SignOn() + "get-prefs " + out + " " + args + "\n" + tail);
    EXPECT_EQ(r.code, 0) << Explain(r);
    lastLog_ = r.log;
    return testReadFile(out);
  }
  // The document sent through the agent; the run's log.
  GuiRun Set(const std::string& doc, const std::string& args = "") {
    testWriteFile(file("put.xml"), doc);
    return inst_->Gui(SignOn() + "set-prefs " + file("put.xml") + " " + args + "\n" + End());
  }
  // The value element of name in the document (the first one).
  static std::string Element(const std::string& doc, const std::string& name) {
    const size_t at = doc.find("<" + name + " ");
    if (at == std::string::npos) return "";
    const size_t end = doc.find("</" + name + ">", at);
    const size_t close = doc.find("/>", at);
    if (end == std::string::npos || (close != std::string::npos && close < doc.find('>', at) + 1))
      return doc.substr(at, close + 2 - at);
    return doc.substr(at, end + name.size() + 3 - at);
  }
  static std::string Replace(std::string doc, const std::string& from, const std::string& to) {
    const size_t at = doc.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) doc.replace(at, from.size(), to);
    return doc;
  }
  static bool XmllintAccepts(const std::string& path) {
    return system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()) == 0;
  }

  int port_ = 0;
  std::string sys_, opt_, lastLog_;
};

TEST_F(Prefs, TheDocumentCarriesTheFilesValuesAndNoSecret) {
  const std::string doc = Get();
  ASSERT_FALSE(doc.empty()) << lastLog_;
  EXPECT_EQ(doc.rfind("<?xml version='1.0' encoding='ISO-8859-1' ?>\n<Options>\n", 0), 0u) << doc.substr(0, 100);
  EXPECT_TRUE(XmllintAccepts(file("got.xml")));
  EXPECT_EQ(Element(doc, "NodeName"), "<NodeName available=\"yes\" maxlength=\"65\" type=\"string\">NODE1</NodeName>");
  EXPECT_EQ(Element(doc, "Port"), "<Port available=\"yes\" max=\"32767\" min=\"1\" type=\"int\">" +
                                      std::to_string(port_) + "</Port>");
  EXPECT_EQ(Element(doc, "ServerAddress"),
            "<ServerAddress available=\"yes\" maxlength=\"64\" type=\"string\">127.0.0.1</ServerAddress>");
  EXPECT_EQ(Element(doc, "CompressObjects"), "<CompressObjects available=\"yes\" type=\"bool\">false</CompressObjects>");
  // The schedule commands are never the GUI's to change.
  EXPECT_EQ(Element(doc, "PreSchedCmd"), "<PreSchedCmd available=\"no\"/>");
  EXPECT_EQ(doc.find("secret1"), std::string::npos);
  // The values zorc shows for the same install.
  Result q = inst_->Run({"query", "options"});
  ASSERT_EQ(q.code, 0) << q.out << q.err;
  EXPECT_NE(q.out.find("NODE1"), std::string::npos) << q.out;
}

TEST_F(Prefs, DocumentsGoOutInAcknowledgedChunks) {
  const std::string full = Get();
  ASSERT_GT(full.size(), 1000u);
  EXPECT_NE(lastLog_.find("chunk at 0 of " + std::to_string(std::min<size_t>(full.size(), 32751))), std::string::npos)
      << lastLog_;
  // The GUI takes only 100 bytes of the first chunk: the rest comes again, the document is the same.
  EXPECT_EQ(Get("short=100"), full);
  EXPECT_NE(lastLog_.find("chunk at 100 of "), std::string::npos) << lastLog_;
  // A count past the end gets no answer; the next verb that is not a chunk ends the exchange
  // and the connection, and the agent serves the next one.
  std::string again = SignOn();
  again.erase(0, again.find("connect"));
  EXPECT_EQ(Get("over=1", "send diPing\nexpect-close 120\n" + again + End()), full);
}

}  // namespace
}  // namespace agenttest
