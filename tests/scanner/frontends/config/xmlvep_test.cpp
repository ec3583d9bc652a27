// The configuration XML: parsing and validating against bin/vepcli.xsd, sections by
// number, and the schema's verdicts compared with xmllint's.
#include <sys/wait.h>

#include <memory>
#include <sstream>
#include <string>

#include "config_util.h"
#include "scanner/frontends/config/XmlVepParser.h"
#include "scanner/logging/kivo/src/CCg.h"
#include "scanner/logging/wrapper/CLogWrapper.h"
#include "scanner/logging/wrapper/Tracer.h"

namespace cfgtest {
namespace {

// The hardware configuration as the inventory API writes it.
std::string HardwareDocument() {
  return Framed(
      "\t\t<Hardware version=\"1.0\">\n"
      "\t\t<Group Name=\"Processor\"/>\n"
      "\t\t<Group Name=\"Operating System\"/>\n"
      "\t\t</Hardware>\n");
}

// The software scanner's configuration as the inventory API writes it.
std::string XseDocument() {
  return Framed(
      "\t\t<XSE version=\"1.0\">\n"
      "\t\t\t<PresetVariables>\n"
      "\t\t\t\t<Variable name=\"HOST\" value=\"alpha\" guid=\"global\" />\n"
      "\t\t\t</PresetVariables>\n"
      "\t\t\t<Plugins>\n"
      "\t\t\t\t<Plugin name=\"files\" version=\"1.0\">\n"
      "\t\t\t\t\t<Attribute name=\"depth\" value=\"3\"/>\n"
      "\t\t\t\t\t<Attribute name=\"depth\" value=\"4\"/>\n"
      "\t\t\t\t</Plugin>\n"
      "\t\t\t</Plugins>\n"
      "\t\t</XSE>\n");
}

std::string Utf8Name(const Node* n) { return n ? (const char*)n->m_Name : "(null)"; }

std::string AttributeOf(const Node* n, const wchar_t* name) {
  String value;
  if (!n || n->m_Attributes->getEntry(String(name), value) != 0) return "(none)";
  return (const char*)value;
}

const Node* ChildAt(const Node* n, size_t index) {
  NodeList* children = nullptr;
  if (!n || n->getChildren(&children) != 0 || !children || index >= children->size()) return nullptr;
  auto it = children->begin();
  std::advance(it, index);
  return *it;
}

class XmlVep : public Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    Load("VEP_PROPERTIES_FILE\n");
    // The common component traces at DEBUG_MIN into common.log of the fixture.
    CloseTracing();
    ASSERT_TRUE(scannertest::WriteFile(dir / "config/VepTrace.properties",
                                       "#VEP_TRACE_PROPERTIES_FILE\n"
                                       "handlers.basic.className=ccg_filehandler\n"
                                       "handlers.basic.formatterName=formatters.basic\n"
                                       "handlers.basic.fileName=" + dir / "common.log" + "\n"
                                       "handlers.basic.maxFiles=1\n"
                                       "formatters.basic.className=ccg_basicformatter\n"
                                       "common.loggers.trcLogger.className=ccg_basiclogger\n"
                                       "common.loggers.trcLogger.listenerNames=handlers.basic\n"
                                       "common.loggers.trcLogger.level=DEBUG_MIN\n"));
    setenv("VEP_TEST", dir.path().c_str(), 1);
  }
  void TearDown() override {
    CloseTracing();
    unsetenv("VEP_TEST");
    Installation::TearDown();
  }
  static void CloseTracing() {
    TraceWrap::cleanupInstances();
    Tracer::cleanup();
    CCgCloseToolkit();
    resetWrapperRecords();
    g_LogPropertiesFile[0] = 0;
  }
  std::string Document(const std::string& name, const std::string& text) {
    std::string path = dir / name;
    EXPECT_TRUE(scannertest::WriteFile(path, text));
    return path;
  }
  // XmlVepParser's status for the document.
  int Status(const std::string& path, ParseNodeSink& sink) {
    XmlVepParser parser(String(path.c_str()), sink);
    EXPECT_STREQ((const char*)parser.m_Path, path.c_str());
    return parser.m_Status;
  }
  // xmllint's verdict on the document against the installation's schema: its exit code.
  int Xmllint(const std::string& path) {
    int status = -1;
    scannertest::Shell(std::string(XMLLINT_PATH) + " --noout --schema '" + dir / "bin/vepcli.xsd" + "' '" + path +
                           "' 2>/dev/null",
                       &status);
    return status;
  }
};

struct SchemaCase {
  const char* name;
  std::string text;
  bool valid;
};

TEST_F(XmlVep, TheSchemaAndXmllintAgree) {
  const SchemaCase cases[] = {
      {"hardware configuration", HardwareDocument(), true},
      {"hardware without groups", Framed("\t\t<Hardware version=\"1.0\">\n\t\t</Hardware>\n"), true},
      {"global and group attributes",
       Framed("<Hardware version=\"1.0\" noTimeStamp=\"1\"><Group Name=\"Storage\" skipRemote=\"1\" "
              "IncludeAttributes=\"Model\"/></Hardware>"),
       true},
      {"nested hardware", Framed("<Hardware version=\"1.0\"><Hardware a=\"b\"><Group Name=\"Memory\"/></Hardware>"
                                 "</Hardware>"),
       true},
      {"software configuration", XseDocument(), true},
      {"empty software section", Framed("\t\t<XSE version=\"1.0\">\n\t\t</XSE>\n"), true},
      {"open sections",
       Framed("<FSScan mode=\"x\"><anything deep=\"1\"><more/></anything>text</FSScan><Vpd/>"
              "<UseSignatures><s/></UseSignatures><NetSignatures/><NetConfig><c a=\"1\"/></NetConfig>"),
       true},
      {"empty VEP", Framed(""), true},
      {"group without a name", Framed("<Hardware version=\"1.0\"><Group skipRemote=\"1\"/></Hardware>"), false},
      {"hardware without a version", Framed("<Hardware><Group Name=\"Memory\"/></Hardware>"), false},
      {"version not a number", Framed("<Hardware version=\"one\"/>"), false},
      {"unknown child of hardware", Framed("<Hardware version=\"1.0\"><Disk/></Hardware>"), false},
      {"text inside hardware", Framed("<Hardware version=\"1.0\">words</Hardware>"), false},
      {"unknown section", Framed("<Software version=\"1.0\"/>"), false},
      {"section in other letter case", Framed("<hardware version=\"1.0\"/>"), false},
      {"variable without its scope", Framed("<XSE version=\"1.0\"><PresetVariables><Variable name=\"a\" "
                                            "value=\"b\"/></PresetVariables></XSE>"),
       false},
      {"plugins before variables", Framed("<XSE version=\"1.0\"><Plugins/><PresetVariables/></XSE>"), false},
      {"plugin without a version", Framed("<XSE version=\"1.0\"><Plugins><Plugin name=\"p\"/></Plugins></XSE>"),
       false},
      {"another root", "<?xml version=\"1.0\"?>\n<VEP><Hardware version=\"1.0\"/></VEP>\n", false},
      {"two VEP elements", Framed("").insert(Framed("").rfind("</QRN>"), "<VEP/>\n"), false},
      {"not well-formed", Framed("<Hardware version=\"1.0\">"), false},
      {"empty file", "", false},
  };
  int n = 0;
  for (const SchemaCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Document("case" + std::to_string(n++) + ".xml", c.text);
    ParseNodeSink sink;
    int status = Status(path, sink);
    if (c.valid)
      EXPECT_EQ(status, 0);
    else
      EXPECT_GT(status, 0);
    EXPECT_EQ(Xmllint(path) == 0, c.valid);
  }
}

TEST_F(XmlVep, SectionsByNumber) {
  std::string path = Document("all.xml", Framed("\t\t<Hardware version=\"1.0\">\n\t\t<Group Name=\"Memory\"/>\n"
                                                "\t\t</Hardware>\n<XSE version=\"1.0\"/><FSScan/><Vpd/>"
                                                "<UseSignatures/><NetSignatures/><NetConfig/>"));
  ParseNodeSink sink;
  ASSERT_EQ(Status(path, sink), 0);
  const struct {
    int section;
    const char* name;
  } cases[] = {{1, "Hardware"}, {2, "XSE"}, {3, "FSScan"},        {4, "Vpd"},    {7, "UseSignatures"},
               {8, "NetSignatures"}, {9, "NetConfig"}, {0, "(null)"}, {5, "(null)"}, {6, "(null)"},
               {10, "(null)"}, {-1, "(null)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    std::unique_ptr<Node> node(sink.getNode(c.section));
    EXPECT_EQ(Utf8Name(node.get()), c.name);
  }
  std::unique_ptr<Node> hw(sink.getNode(VEP_SECTION_HARDWARE));
  EXPECT_EQ(AttributeOf(hw.get(), L"version"), "1.0");
  EXPECT_EQ(AttributeOf(ChildAt(hw.get(), 0), L"Name"), "Memory");
  // Every call gives a new copy.
  std::unique_ptr<Node> again(sink.getNode(VEP_SECTION_HARDWARE));
  EXPECT_NE(again.get(), hw.get());
}

TEST_F(XmlVep, TheLastElementOfANameAtAnyDepthIsTheSection) {
  // Hardware twice under VEP, once more inside the second and once inside an open section.
  std::string path = Document(
      "depth.xml",
      Framed("<Hardware version=\"1.0\" n=\"first\"/>"
             "<Hardware version=\"1.0\" n=\"second\"><Hardware n=\"inner\"/></Hardware>"
             "<FSScan><hardware n=\"lower\"/><Vpd n=\"deep\"/></FSScan><Vpd n=\"last\"/>"));
  ParseNodeSink sink;
  ASSERT_EQ(Status(path, sink), 0);
  std::unique_ptr<Node> hw(sink.getNode(VEP_SECTION_HARDWARE));
  EXPECT_EQ(AttributeOf(hw.get(), L"n"), "inner");
  std::unique_ptr<Node> vpd(sink.getNode(VEP_SECTION_VPD));
  EXPECT_EQ(AttributeOf(vpd.get(), L"n"), "last");
  // Two Hardware elements side by side: the second.
  path = Document("two.xml", Framed("<Hardware version=\"1.0\" n=\"a\"/><Hardware version=\"1.0\" n=\"b\"/>"));
  ParseNodeSink two;
  ASSERT_EQ(Status(path, two), 0);
  std::unique_ptr<Node> second(two.getNode(VEP_SECTION_HARDWARE));
  EXPECT_EQ(AttributeOf(second.get(), L"n"), "b");
}

TEST_F(XmlVep, CopiesOutliveTheSink) {
  std::string path = Document("hw.xml", HardwareDocument());
  Node* copy = nullptr;
  {
    ParseNodeSink sink;
    ASSERT_EQ(Status(path, sink), 0);
    copy = sink.getNode(VEP_SECTION_HARDWARE);
  }
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(AttributeOf(ChildAt(copy, 1), L"Name"), "Operating System");
  delete copy;
}

TEST_F(XmlVep, MissingDocumentOrSchemaGiveOneAndNoTree) {
  ParseNodeSink sink;
  EXPECT_EQ(Status(dir / "absent.xml", sink), 1);
  EXPECT_EQ(sink.getNode(VEP_SECTION_HARDWARE), nullptr);

  std::string path = Document("hw.xml", HardwareDocument());
  ASSERT_EQ(unlink((dir / "bin/vepcli.xsd").c_str()), 0);
  ParseNodeSink noSchema;
  EXPECT_EQ(Status(path, noSchema), 1);
  EXPECT_EQ(noSchema.getNode(VEP_SECTION_HARDWARE), nullptr);
}

TEST_F(XmlVep, ABrokenDocumentStillHandsOutWhatWasRead) {
  // Valid XML the schema refuses: errors are counted, the tree is still delivered.
  std::string path = Document("bad.xml", Framed("<Hardware version=\"1.0\"><Group/></Hardware>"));
  ParseNodeSink sink;
  EXPECT_GT(Status(path, sink), 0);
  std::unique_ptr<Node> hw(sink.getNode(VEP_SECTION_HARDWARE));
  EXPECT_EQ(Utf8Name(hw.get()), "Hardware");
}

TEST_F(XmlVep, ParserMessagesAreTraced) {
  std::string path = Document("bad.xml", Framed("<Hardware version=\"1.0\"><Group/></Hardware>"));
  std::string missing = dir / "missing.xml";
  {
    ParseNodeSink sink;
    EXPECT_GT(Status(path, sink), 0);
    ParseNodeSink none;
    EXPECT_EQ(Status(missing, none), 1);
  }
  CloseTracing();
  std::string text = scannertest::ReadFile(dir / "common.log");
  EXPECT_NE(text.find("Message is "), std::string::npos) << text;
  EXPECT_NE(text.find(" at line 4"), std::string::npos) << text;
  EXPECT_NE(text.find("Error opening the configuration file " + missing), std::string::npos) << text;
}

}  // namespace
}  // namespace cfgtest
