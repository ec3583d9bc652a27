// The preferences exchange through the agent: the options document read in chunks and
// checked against the options files and zorc, a changed document written back line by
// line (only the changed statements differ), a refused change and an options file the
// agent may not write, each leaving the files as they were.
#include <sys/stat.h>

#include <filesystem>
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
    // A refused document ends the exchange and the connection; the agent serves the next.
    std::string tail = End();
    if (args.find("result=none") != std::string::npos) {
      std::string again = SignOn();
      tail = "expect-close 120\n" + again.erase(0, again.find("connect")) + End();
    }
    return inst_->Gui(SignOn() + "set-prefs " + file("put.xml") + " " + args + "\n" + tail);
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
  // The document without the lists that follow the mount table (other work may mount).
  static std::string Stable(std::string doc) {
    for (const char* list : {"LocalFileSpaceList", "NetworkFileSpaceList", "RemovableFileSpaceList",
                             "DomainNotFoundList"}) {
      const size_t at = doc.find(std::string("<") + list + " ");
      if (at == std::string::npos) continue;
      const size_t close = doc.find("/>", at), end = doc.find(std::string("</") + list + ">", at);
      const size_t stop = (end != std::string::npos && (close == std::string::npos || end < close ||
                                                        doc.find('>', at) < close))
                              ? end + strlen(list) + 3
                              : close + 2;
      doc.erase(at, stop - at);
    }
    return doc;
  }
  // A file's inode and modification time: a file written again (whole, beside itself and
  // renamed over) has another.
  struct FileMark {
    ino_t inode = 0;
    long seconds = 0, nanoseconds = 0;
    bool operator==(const FileMark& o) const {
      return inode == o.inode && seconds == o.seconds && nanoseconds == o.nanoseconds;
    }
  };
  FileMark Mark(const std::string& name) const {
    struct stat st {};
    FileMark m;
    if (stat(file(name).c_str(), &st) != 0) return m;
    m.inode = st.st_ino;
    m.seconds = st.st_mtim.tv_sec;
    m.nanoseconds = st.st_mtim.tv_nsec;
    return m;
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
  // The schedule commands are the GUI's to change where the files may be written.
  EXPECT_EQ(Element(doc, "PreSchedCmd"),
            "<PreSchedCmd available=\"yes\" maxlength=\"1280\" type=\"string\"></PreSchedCmd>");
  EXPECT_EQ(doc.find("secret1"), std::string::npos);
  // The values zorc shows for the same install.
  Result q = inst_->Run({"query", "options"});
  ASSERT_EQ(q.code, 0) << q.out << q.err;
  // Each option as zorc shows it and as the document carries it.
  auto shown = [&](const std::string& keyword) {
    const size_t at = q.out.find(" " + keyword + ": ");
    if (at == std::string::npos) return std::string("?");
    const size_t from = at + keyword.size() + 3;
    return q.out.substr(from, q.out.find('\n', from) - from);
  };
  auto text = [&](const std::string& element) {
    const std::string e = Element(doc, element);
    const size_t open = e.find('>'), close = e.rfind("</");
    return open == std::string::npos || close == std::string::npos ? std::string("?")
                                                                   : e.substr(open + 1, close - open - 1);
  };
  struct Row {
    const char* keyword;
    const char* element;
    const char* yes;  // the document's text for zorc's YES (null: the same text)
  } rows[] = {
      {"NODENAME", "NodeName", nullptr},          {"TCPPORT", "Port", nullptr},
      {"TCPSERVERADDRESS", "ServerAddress", nullptr}, {"COMPRESSION", "CompressObjects", "true"},
      {"COMPRESSALWAYS", "ContinueCompression", "true"}, {"CHANGINGRETRIES", "RetryFile", nullptr},
      {"MAXCMDRETRIES", "MaxCmdRetries", nullptr}, {"COMMRESTARTDURATION", "RestartDuration", nullptr},
      {"COMMRESTARTINTERVAL", "RestartInterval", nullptr}, {"MAKESPARSEFILE", "doSparseFile", "true"},
      {"ENABLEDEDUPCACHE", "EnableDedupCache", "true"},   {"DEDUPCACHESIZE", "DedupCacheSize", nullptr},
  };
  for (const Row& row : rows) {
    std::string want = shown(row.keyword);
    if (row.yes) want = want == "YES" ? row.yes : "false";
    EXPECT_EQ(text(row.element), want) << row.keyword << " / " << row.element;
  }
}

TEST_F(Prefs, DocumentsGoOutInAcknowledgedChunks) {
  const std::string full = Get();
  ASSERT_GT(full.size(), 1000u);
  EXPECT_NE(lastLog_.find("chunk at 0 of " + std::to_string(std::min<size_t>(full.size(), 32751))), std::string::npos)
      << lastLog_;
  // The GUI takes only 100 bytes of the first chunk: the rest comes again, the document is the same.
  ASSERT_EQ(Stable(full).find("FileSpaceList"), std::string::npos);
  EXPECT_EQ(Stable(Get("short=100")), Stable(full));
  EXPECT_NE(lastLog_.find("chunk at 100 of "), std::string::npos) << lastLog_;
  // A count past the end gets no answer; the next verb that is not a chunk ends the exchange
  // and the connection, and the agent serves the next one.
  std::string again = SignOn();
  again.erase(0, again.find("connect"));
  EXPECT_EQ(Stable(Get("over=1", "send diPing\nexpect-close 120\n" + again + End())), Stable(full));
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

std::string B64(const std::string& s) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < s.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(s[i]) << 16) | (static_cast<unsigned char>(s[i + 1]) << 8) |
                 static_cast<unsigned char>(s[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += a[(v >> k) & 63];
  }
  if (i < s.size()) {
    unsigned v = static_cast<unsigned char>(s[i]) << 16;
    if (i + 1 < s.size()) v |= static_cast<unsigned char>(s[i + 1]) << 8;
    out += a[(v >> 18) & 63];
    out += a[(v >> 12) & 63];
    out += i + 1 < s.size() ? a[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The GUI's edits of the document, each the way the GUI sends it.
std::string Edited(std::string doc) {
  auto swap = [&](const std::string& from, const std::string& to) {
    const size_t at = doc.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) doc.replace(at, from.size(), to);
  };
  // A yes/no, a text, a number with its unit, a choice.
  swap("<CompressObjects available=\"yes\" type=\"bool\">false<", "<CompressObjects available=\"yes\" type=\"bool\">true<");
  swap(">localhost</TcpClientAddress>", ">client.example</TcpClientAddress>");
  swap("type=\"uint\">25600</MaxTxnByteLimit>", "type=\"uint\">50</MaxTxnByteLimit>");
  swap("type=\"int\">1</MaxTxnByteLimitUnit>", "type=\"int\">2</MaxTxnByteLimitUnit>");
  swap("type=\"uint\">0</DateListItemSelected>", "type=\"uint\">2</DateListItemSelected>");
  // The include-exclude statements and the DOMAIN list, in Base64.
  swap("<InclExclInList available=\"yes\" maxlength=\"1280\" type=\"list\"/>",
       "<InclExclInList available=\"yes\" maxlength=\"1280\" type=\"list\"><ListEntry encoding=\"base64\">" +
           B64("EXCLUDE.DIR /tmp/skip") + "</ListEntry></InclExclInList>");
  swap("<ListEntry encoding=\"base64\">L2hvbWU=</ListEntry>",
       "<ListEntry encoding=\"base64\">L2hvbWU=</ListEntry><ListEntry encoding=\"base64\">" + B64("/data") +
           "</ListEntry>");
  return doc;
}

// zor.sys as the edits leave it: new statements go right after the stanza's SERVERNAME
// line (the last written first), a replaced statement keeps its indentation and line end;
// the DOMAIN statements move to the user file, where DOMAIN and DATEFORMAT are written.
std::string EditedSys(const std::string& sys) {
  std::string out = sys;
  auto swap = [&](const std::string& from, const std::string& to) {
    const size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) out.replace(at, from.size(), to);
  };
  swap("SERVERNAME STANDIN\n",
       "SERVERNAME STANDIN\n"
       "TCPCLIENTADDRESS client.example\n"
       "COMPRESSALWAYS YES\n"
       "EXCLUDE.DIR /tmp/skip\n"
       "TXNBYTELIMIT 50M\n");
  swap("\tCOMPRESSION NO\r\n", "\tCOMPRESSION YES\r\n");
  swap("   DOMAIN /home\n", "");
  return out;
}

TEST_F(Prefs, AChangedDocumentChangesOnlyItsStatements) {
  const std::string doc = Get();
  ASSERT_FALSE(doc.empty());
  for (const char* chunks : {"chunk=32744", "chunk=1000"}) {
    WriteFiles();
    GuiRun r = Set(Edited(doc), chunks);
    ASSERT_EQ(r.code, 0) << Explain(r);
    EXPECT_EQ(testReadFile(file("zor.sys")), EditedSys(sys_)) << chunks;
    EXPECT_EQ(testReadFile(file("zor.opt")), opt_ + "DOMAIN \"/home\"\nDOMAIN \"/data\"\nDATEFORMAT 3\n") << chunks;
  }
  // The second reading shows the new values, and so does zorc.
  const std::string again = Get();
  EXPECT_EQ(Element(again, "CompressObjects"), "<CompressObjects available=\"yes\" type=\"bool\">true</CompressObjects>");
  EXPECT_EQ(Element(again, "TcpClientAddress"),
            "<TcpClientAddress available=\"yes\" maxlength=\"65\" type=\"string\">client.example</TcpClientAddress>");
  EXPECT_NE(again.find("type=\"uint\">50</MaxTxnByteLimit>"), std::string::npos);
  Result q = inst_->Run({"query", "options"});
  ASSERT_EQ(q.code, 0) << q.out << q.err;
  EXPECT_NE(q.out.find("client.example"), std::string::npos) << q.out;
  Result ie = inst_->Run({"query", "inclexcl"});
  EXPECT_NE(ie.out.find("/tmp/skip"), std::string::npos) << ie.out << ie.err;
  // The same document again changes nothing: both files are written anew with the same
  // bytes.
  const std::string before = testReadFile(file("zor.sys")), beforeOpt = testReadFile(file("zor.opt"));
  const FileMark sysMark = Mark("zor.sys"), optMark = Mark("zor.opt");
  usleep(20000);
  GuiRun same = Set(again);
  ASSERT_EQ(same.code, 0) << Explain(same);
  EXPECT_EQ(testReadFile(file("zor.sys")), before);
  EXPECT_EQ(testReadFile(file("zor.opt")), beforeOpt);
  EXPECT_FALSE(Mark("zor.sys") == sysMark) << "zor.sys was not written";
  EXPECT_FALSE(Mark("zor.opt") == optMark) << "zor.opt was not written";
}

// Refused documents and values: the options files stay as they were.
TEST_F(Prefs, RefusedDocumentsLeaveTheFilesAsTheyWere) {
  const std::string doc = Get();
  ASSERT_FALSE(doc.empty());
  // The node name through an external entity (which would read as empty), declared after
  // the first line.
  std::string withEntity = std::regex_replace(doc, std::regex(">NODE1</NodeName>"), ">&e;</NodeName>");
  ASSERT_NE(withEntity, doc);
  withEntity.insert(withEntity.find('\n') + 1,
                    "<!DOCTYPE Options [<!ENTITY e SYSTEM \"file://" + file("none") + "\">]>\n");
  // The first pruning (the error log's) on, with its retention set to text.
  auto retention = [](const std::string& d, const std::string& text) {
    std::string out = std::regex_replace(d, std::regex("(<PruneOldEntries [^>]*>)[a-z]*(</PruneOldEntries>)"),
                                         "$1true$2", std::regex_constants::format_first_only);
    std::smatch m;
    if (std::regex_search(out, m, std::regex("(<RetentionDays [^>]*>)[0-9]*</RetentionDays>")))
      out.replace(static_cast<size_t>(m.position(0)), static_cast<size_t>(m.length(0)),
                  m[1].str() + text + "</RetentionDays>");
    EXPECT_NE(out.find(">" + text + "</RetentionDays>"), std::string::npos) << Element(d, "RetentionDays");
    return out;
  };
  // The first Base64 text element of the name (the error log's name for PathFileName) set
  // to the Base64 of text.
  auto base64Text = [](const std::string& d, const std::string& name, const std::string& text) {
    std::smatch m;
    std::string out = d;
    if (std::regex_search(out, m, std::regex("(<" + name + " [^>]*encoding=\"base64\"[^>]*>)[^<]*</" + name + ">")))
      out.replace(static_cast<size_t>(m.position(0)), static_cast<size_t>(m.length(0)),
                  m[1].str() + B64(text) + "</" + name + ">");
    EXPECT_NE(out, d) << Element(d, name);
    return out;
  };
  // The transaction limit set to value, sent in the unit of index unit (2 M, 3 G).
  auto limitInUnit = [](const std::string& d, const std::string& value, int unit) {
    std::string out = Replace(d, "type=\"uint\">25600</MaxTxnByteLimit>", "type=\"uint\">" + value + "</MaxTxnByteLimit>");
    const std::string sent = std::regex_replace(out, std::regex("(<MaxTxnByteLimitUnit [^>]*>)[^<]*(</MaxTxnByteLimitUnit>)"),
                                                "$01" + std::to_string(unit) + "$02", std::regex_constants::format_first_only);
    EXPECT_NE(sent, out) << Element(d, "MaxTxnByteLimitUnit");
    return sent;
  };
  struct Case {
    const char* what;
    std::string sent;
    const char* result;
  } cases[] = {
      {"not well-formed", doc.substr(0, doc.size() / 2), "result=none"},
      // Another root element holds no option: every field keeps its value.
      {"not an options document", "<?xml version='1.0'?><Other/>", ""},
      {"a text holding a line end",
       Replace(Edited(doc), ">client.example</TcpClientAddress>", ">client&#10;PASSWORDACCESS PROMPT</TcpClientAddress>"),
       "result=none"},
      {"a value the option store refuses",
       Replace(Edited(doc), "type=\"int\">1501</TcpClientPort>", "type=\"int\">5</TcpClientPort>"), "result=none"},
      {"another options file",
       Replace(Edited(doc), "<ClusterOptFile available=\"no\"/>",
               "<ClusterOptFile available=\"yes\" type=\"string\">/etc/other.opt</ClusterOptFile>"),
       "result=none"},
      {"a document type with an external entity", withEntity, "result=none"},
      {"a number past the option's limit", retention(doc, "20000"), "result=none"},
      // Past the field's 32 bits: refused when read, the limit keeps its value.
      {"a transaction limit of 2^32",
       Replace(doc, "type=\"uint\">25600</MaxTxnByteLimit>", "type=\"uint\">4294967296</MaxTxnByteLimit>"), ""},
      {"a transaction limit above 2^32",
       Replace(doc, "type=\"uint\">25600</MaxTxnByteLimit>", "type=\"uint\">4294967796</MaxTxnByteLimit>"), ""},
      // One past its maximum is read as sent; the option store refuses it when it is written.
      {"a transaction limit one past its maximum",
       Replace(doc, "type=\"uint\">25600</MaxTxnByteLimit>", "type=\"uint\">33554433</MaxTxnByteLimit>"),
       "result=none"},
      // A refused limit keeps its unit: the kilobytes held are not written in another unit.
      {"a refused transaction limit in megabytes", limitInUnit(doc, "4294967296", 2), ""},
      {"a refused transaction limit in gigabytes", limitInUnit(doc, "4294967296", 3), ""},
      // A Base64 text holding a zero would be cut there: the document cannot be read.
      {"an error log name holding a zero", base64Text(doc, "PathFileName", file("e") + std::string("\0/x", 3)),
       "result=none"},
      {"a staging folder holding a zero", base64Text(doc, "StagingDirectory", file("s") + std::string("\0x", 2)),
       "result=none"},
  };
  for (const Case& c : cases) {
    WriteFiles();
    const FileMark sysMark = Mark("zor.sys"), optMark = Mark("zor.opt");
    GuiRun r = Set(c.sent, c.result);
    // A document that cannot be read (136), or whose changes are not saved (165), gets no
    // final answer and ends the connection.
    EXPECT_EQ(r.code, 0) << c.what << Explain(r);
    EXPECT_EQ(testReadFile(file("zor.sys")), sys_) << c.what;
    EXPECT_EQ(testReadFile(file("zor.opt")), opt_) << c.what;
    // A refused document writes nothing; one that is taken writes both files anew.
    if (*c.result) {
      EXPECT_EQ(Mark("zor.sys"), sysMark) << c.what << ": written again";
      EXPECT_EQ(Mark("zor.opt"), optMark) << c.what << ": written again";
    }
  }
  // A number its 16-bit field cannot hold does not convert: the field takes its default, 0,
  // and the document is taken.
  WriteFiles();
  GuiRun r = Set(retention(doc, "99999"), "");
  EXPECT_EQ(r.code, 0) << Explain(r);
  EXPECT_NE(testReadFile(file("zor.sys")).find("\nERRORLOGRETENTION 0 D\n"), std::string::npos)
      << testReadFile(file("zor.sys"));
}

// A choice outside its list, beside the GUI's other edits: the choice is refused (named in
// the error log) and its statement kept, the document's other edits are written and the
// GUI gets its final acknowledgement.
TEST_F(Prefs, AChoiceOutsideItsListIsRefusedAndTheOtherEditsWritten) {
  const std::string doc = Get();
  ASSERT_FALSE(doc.empty());
  struct Case {
    const char* element;
    const char* value;
  } cases[] = {
      {"ReplaceRadio", "3"},          {"ReplaceRadio", "-1"},       {"SchedModeRadio", "2"},
      {"ClientView", "2"},            {"AutoDeploy", "3"},          {"ZirMode", "4"},
      {"MaxTxnByteLimitUnit", "4"},   {"CommMethodListItemSelected", "7"},
      {"AutoFsRenameItemSelected", "3"}, {"DateListItemSelected", "7"}, {"TimeListItemSelected", "5"},
      {"NumberListItemSelected", "6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " " + c.value);
    const std::string edited = Edited(doc);
    const std::string sent =
        std::regex_replace(edited, std::regex(std::string("(<") + c.element + " [^>]*>)[^<]*(</" + c.element + ">)"),
                           std::string("$01") + c.value + "$02", std::regex_constants::format_first_only);
    ASSERT_NE(sent, edited) << Element(edited, c.element);
    WriteFiles();
    std::filesystem::remove(file("zorerror.log"));
    GuiRun r = Set(sent);
    EXPECT_EQ(r.code, 0) << Explain(r);
    EXPECT_NE(testReadFile(file("zor.sys")).find("TCPCLIENTADDRESS client.example\n"), std::string::npos)
        << testReadFile(file("zor.sys"));
    EXPECT_NE(testReadFile(file("zorerror.log")).find(c.element), std::string::npos)
        << testReadFile(file("zorerror.log"));
    EXPECT_EQ(Element(Get(), c.element), Element(doc, c.element));
  }
}

// Documents of exactly the chunk limit and one byte more, made with a long DOMAIN list and a
// client address of the length that makes up the rest: one chunk of 32,751 bytes (a verb of
// 32,768), then two of 32,751 and 1.
TEST_F(Prefs, DocumentsAtTheChunkLimitTakeOneAndTwoChunks) {
#if defined(__SANITIZE_THREAD__)
  // Sizes, not threads: under the thread checker its dozens of agent runs have failed now
  // and then (an agent that did not start, a document whose size changed between runs);
  // the other builds measure it.
  GTEST_SKIP() << "document sizes are measured in the other builds";
#endif
  // entries fixed DOMAIN entries, one of 1 + tail letters, and a client address of the
  // given length: every entry is in the domain list and in the not-found list.
  auto withFill = [&](int entries, size_t tail, size_t address) {
    std::string extra;
    for (int i = 0; i < entries; ++i) extra += "   DOMAIN /nowhere/" + std::to_string(100000 + i) + "\n";
    extra += "   DOMAIN /" + std::string(tail, 'q') + "\n";
    extra += "   TCPCLIENTADDRESS " + std::string(address, 'c') + "\n";
    testWriteFile(file("zor.sys"), sys_ + extra);
    return Get().size();
  };
  for (size_t want : {32751u, 32752u}) {
    // The file-space lists follow the mount table, which other work may change meanwhile:
    // the address takes up what is left, measured again, and when the change is more than
    // an address can make up, the document is measured anew from its first entry.
    size_t got = 0;
    for (int attempt = 0; attempt < 5 && got != want; ++attempt) {
      const size_t one = withFill(1, 1, 1);
      const size_t per = withFill(2, 1, 1) - one;
      ASSERT_GT(per, 0u);
      if (one + 200 >= 32751u) continue;
      const int entries = 1 + static_cast<int>((32751 - one - 200) / per);
      const size_t start = withFill(entries, 1, 1);
      if (start >= 32751u) continue;
      // The tail entry grows the document 8 bytes per 3 letters (Base64, twice); the
      // address by one per letter.
      size_t tail = 1;
      while (tail < 400 && start + 8 * ((tail + 1 + 2) / 3 - 1) + 63 < want) ++tail;
      const size_t predicted = start + 8 * ((tail + 1 + 2) / 3 - 1);
      ASSERT_LE(predicted, want);
      long address = static_cast<long>(1 + want - predicted);
      // An address past the option's 64 characters makes the agent refuse its options at
      // its start (one past a token's 1,279 characters even as an unreadable quoted
      // token): when the measures drifted that far, the document is measured anew.
      if (address < 1 || address > 64) continue;
      got = withFill(entries, tail, static_cast<size_t>(address));
      for (int i = 0; i < 5 && got != want; ++i) {
        address += static_cast<long>(want) - static_cast<long>(got);
        if (address < 1 || address > 64) break;
        got = withFill(entries, tail, static_cast<size_t>(address));
      }
    }
    ASSERT_EQ(got, want) << lastLog_;
    EXPECT_TRUE(XmllintAccepts(file("got.xml")));
    EXPECT_NE(lastLog_.find("chunk at 0 of 32751 bytes, verb 32768 bytes"), std::string::npos) << want;
    EXPECT_EQ(lastLog_.find("chunk at 32751 of 1 bytes, verb 18 bytes") != std::string::npos, want == 32752u);
    EXPECT_NE(lastLog_.find("document of " + std::to_string(want) + " bytes in " + (want == 32751u ? "1" : "2") +
                            " chunks"),
              std::string::npos);
  }
}

// The minimal configuration: a ".tmp" start file gives both files byte for byte; a start
// file the agent refuses ends the start with 136 and leaves the files as they were.
TEST_F(Prefs, AStartFileWritesTheMinimalFiles) {
  const std::string start = file("first.tmp");
  const std::string port = std::to_string(port_);
  testWriteFile(start,
                "<?xml version='1.0' encoding='ISO-8859-1' ?>\n<Options>\n<GeneralPanel>\n"
                "<ServerName>STANDIN</ServerName><NodeName>NODE1</NodeName>\n</GeneralPanel>\n<CommPanel>\n"
                "<CommMethodListItemSelected>0</CommMethodListItemSelected>\n"
                "<TcpipPanel><ServerAddress>127.0.0.1</ServerAddress><Port>" + port + "</Port></TcpipPanel>\n"
                "</CommPanel>\n<InclExclPanel><InclExclOutList>"
                "<ListEntry encoding=\"base64\">" + B64("EXCLUDE /tmp/*") + "</ListEntry>"
                "<ListEntry>INCLUDE /home/*</ListEntry></InclExclOutList></InclExclPanel>\n"
                "<BackupPanel><DomainList><ListEntry>/home</ListEntry></DomainList></BackupPanel>\n</Options>\n");
  // The files are written before the agent reports its token and port; the agent then
  // waits for its launcher's sign-on, and is stopped.
  GuiRun r = inst_->Gui("launch minimal " + start + "\nprint started with ${token}\nstop-agent 120\n");
  EXPECT_EQ(r.code, 0) << Explain(r);
  EXPECT_EQ(testReadFile(file("zor.opt")), "SERVERNAME STANDIN\n");
  EXPECT_EQ(testReadFile(file("zor.sys")), "SERVERNAME STANDIN\n"
                                           "   NODENAME         NODE1\n"
                                           "   TCPSERVERADDRESS 127.0.0.1\n"
                                           "   TCPPORT          " + port + "\n"
                                           "EXCLUDE /tmp/*\n"
                                           "INCLUDE /home/*\n"
                                           "DOMAIN          /home\n");
  for (const std::string& bad : {std::string("<Options><GeneralPanel><NodeName>N</NodeName></GeneralPanel></Options>"),
                                 std::string("<Options><GeneralPanel><ServerName>S"),
                                 std::string("<Options><GeneralPanel><ServerName>S</ServerName></GeneralPanel>"
                                             "<CommPanel><CommMethodListItemSelected>1</CommMethodListItemSelected>"
                                             "</CommPanel></Options>")}) {
    WriteFiles();
    testWriteFile(start, bad);
    GuiRun b = inst_->Gui("launch minimal " + start + "\nprint the start ended with ${exitcode}\nwait-exit 1\n");
    EXPECT_EQ(b.code, 0) << bad << Explain(b);
    EXPECT_NE(b.log.find("the start ended with 136"), std::string::npos) << b.log;
    EXPECT_EQ(testReadFile(file("zor.sys")), sys_) << bad;
    EXPECT_EQ(testReadFile(file("zor.opt")), opt_) << bad;
  }
  // A Base64 text that cannot be decoded: refused; the refusal goes to the platform's
  // message log, not to an error log of the agent's choosing.
  WriteFiles();
  std::filesystem::remove(file("zorerror.log"));
  testWriteFile(start, "<Options><GeneralPanel><ServerName>S</ServerName></GeneralPanel><BackupPanel><DomainList>"
                       "<ListEntry encoding=\"base64\">Y</ListEntry></DomainList></BackupPanel></Options>");
  GuiRun b = inst_->Gui("launch minimal " + start + "\nprint the start ended with ${exitcode}\nwait-exit 1\n");
  EXPECT_EQ(b.code, 0) << Explain(b);
  EXPECT_NE(b.log.find("the start ended with 136"), std::string::npos) << b.log;
  EXPECT_EQ(testReadFile(file("zorerror.log")).find("ERROR reading option DomainList"), std::string::npos)
      << testReadFile(file("zorerror.log"));
  EXPECT_EQ(testReadFile(file("zor.sys")), sys_);
  EXPECT_EQ(testReadFile(file("zor.opt")), opt_);
}

}  // namespace
}  // namespace agenttest
