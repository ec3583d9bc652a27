// The reader over a hardware configuration in the configuration frame: the tree it
// builds under each of the callers' settings, validation against a schema, files that
// cannot be read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "relay_util.h"

using namespace relaytest;

namespace {

const char* const kXsi = "http://www.w3.org/2001/XMLSchema-instance";

// The sample with one line replaced (1-based).
std::string WithLine(int number, const std::string& replacement) {
  std::string doc = scannertest::ReadFile(DataFile("hwconfig.xml"));
  size_t begin = 0;
  for (int i = 1; i < number; ++i) begin = doc.find('\n', begin) + 1;
  size_t end = doc.find('\n', begin);
  return doc.substr(0, begin) + replacement + doc.substr(end);
}

void ExpectSampleTree(const Node* root) {
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->kind(), 0);
  EXPECT_EQ(Utf8(root->m_Name), "QRN");
  ASSERT_EQ(root->m_Attributes->m_Count, 2);
  String key, value;
  ASSERT_EQ(root->m_Attributes->getEntry(0, key, value), 0);
  EXPECT_EQ(Utf8(key), "xmlns:xsi");
  EXPECT_EQ(Utf8(value), kXsi);
  ASSERT_EQ(root->m_Attributes->getEntry(1, key, value), 0);
  EXPECT_EQ(Utf8(key), "xsi:noNamespaceSchemaLocation");
  EXPECT_EQ(Utf8(value), "vepcli.xsd");
  EXPECT_EQ(Attr(root, "xsi:noNamespaceSchemaLocation"), "vepcli.xsd");

  ASSERT_EQ(ChildCount(root), 1);  // no white-space nodes around VEP
  const Node* vep = Child(root, 0);
  EXPECT_EQ(Utf8(vep->m_Name), "VEP");
  EXPECT_EQ(vep->m_Attributes->m_Count, 0);
  ASSERT_EQ(ChildCount(vep), 1);
  const Node* hw = Child(vep, 0);
  EXPECT_EQ(Utf8(hw->m_Name), "Hardware");
  EXPECT_EQ(Attr(hw, "version"), "1.0");
  EXPECT_EQ(Attr(hw, "noTimeStamp"), "yes");
  ASSERT_EQ(hw->m_Attributes->getEntry(0, key, value), 0);
  EXPECT_EQ(Utf8(key), "version");

  // Three groups in document order; the comment gives no node.
  ASSERT_EQ(ChildCount(hw), 3);
  const char* names[] = {"Processor", "Partition", "Memory"};
  for (int i = 0; i < 3; ++i) {
    const Node* g = Child(hw, i);
    EXPECT_EQ(g->kind(), 0);
    EXPECT_EQ(Utf8(g->m_Name), "Group");
    EXPECT_EQ(Attr(g, "Name"), names[i]);
    ASSERT_EQ(g->m_Attributes->getEntry(0, key, value), 0);
    EXPECT_EQ(Utf8(key), "Name");
    NodeList* kids = reinterpret_cast<NodeList*>(1);
    EXPECT_EQ(g->getChildren(&kids), 0);
    EXPECT_EQ(kids, nullptr) << "group " << i << " has no children";
  }
  const Node* processor = Child(hw, 0);
  ASSERT_EQ(processor->m_Attributes->m_Count, 2);
  ASSERT_EQ(processor->m_Attributes->getEntry(1, key, value), 0);
  EXPECT_EQ(Utf8(key), "IncludeAttributes");
  EXPECT_EQ(Utf8(value), "Family, Speed");
  EXPECT_EQ(Attr(Child(hw, 1), "skipRemote"), "true");
}

TEST(NodeReader, ReadsTheSampleHardwareConfigurationUnderEverySetting) {
  const struct {
    const char* name;
    Setting setting;
  } cases[] = {{"validating", Validating}, {"well-formed", WellFormed}, {"plain", Plain}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    EXPECT_EQ(Read(sink, DataFile("hwconfig.xml"), c.setting, DataFile("config.xsd")), 0) << sink.dump();
    EXPECT_TRUE(sink.messages.empty()) << sink.dump();
    EXPECT_EQ(sink.trees, 1);
    ExpectSampleTree(sink.tree);
  }
}

TEST(NodeReader, ValidationAgainstTheSchemaFindsTheBrokenLine) {
  scannertest::TempDir dir;
  const struct {
    const char* name;
    int line;
    const char* replacement;
  } cases[] = {
      {"group without its required Name", 7, "\t\t\t<Group skipRemote=\"true\"/>"},
      {"element the schema does not know", 8, "\t\t\t<Gruop Name=\"Memory\"></Gruop>"},
      {"version that is not a number", 4, "\t\t<Hardware version=\"one\" noTimeStamp=\"yes\">"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "broken.xml";
    ASSERT_TRUE(scannertest::WriteFile(path, WithLine(c.line, c.replacement)));
    RecordingSink sink;
    EXPECT_GT(Read(sink, path, Validating, DataFile("config.xsd")), 0);
    std::vector<int> lines = sink.lines(1);
    ASSERT_FALSE(lines.empty()) << sink.dump();
    EXPECT_EQ(lines[0], c.line) << sink.dump();
    EXPECT_EQ(sink.messages[0].text.find("xsd"), std::string::npos) << "a problem of the document";
    EXPECT_EQ(sink.trees, 1) << "the tree read still goes to the sink";
    // Without validation the same document is fine.
    RecordingSink plain;
    EXPECT_EQ(Read(plain, path, WellFormed), 0) << plain.dump();
  }
}

// The schema the document names is never loaded: the one the reader was given counts.
TEST(NodeReader, TheDocumentsSchemaHintIsNotFollowed) {
  scannertest::TempDir dir;
  ASSERT_TRUE(scannertest::WriteFile(dir / "vepcli.xsd",
      "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
      "<xs:element name=\"Other\"/></xs:schema>"));
  ASSERT_TRUE(scannertest::WriteFile(dir / "hw.xml", scannertest::ReadFile(DataFile("hwconfig.xml"))));
  for (Setting s : {Validating, WellFormed, Plain}) {
    RecordingSink sink;
    EXPECT_EQ(Read(sink, dir / "hw.xml", s, DataFile("config.xsd")), 0) << sink.dump();
    EXPECT_TRUE(sink.messages.empty()) << sink.dump();
  }
  // And the hint's schema, given as the schema, rejects the document.
  RecordingSink sink;
  EXPECT_GT(Read(sink, dir / "hw.xml", Validating, dir / "vepcli.xsd"), 0);
}

TEST(NodeReader, SwitchesAndModeDecideWhetherItValidates) {
  scannertest::TempDir dir;
  const std::string path = dir / "broken.xml";
  ASSERT_TRUE(scannertest::WriteFile(path, WithLine(7, "\t\t\t<Group/>")));
  const struct {
    int validationMode;
    bool s1, s2, s3;
    int processMode;
    bool schema;
    bool errors;
  } cases[] = {
      {2, true, true, true, 2, true, true},     // the validating read
      {2, false, true, false, 2, true, true},   // schema validation brings namespaces
      {1, true, true, true, 2, true, true},     // any nonzero validation mode
      {2, true, false, true, 2, true, false},   // schema switch off
      {2, true, true, true, 2, false, false},   // no schema named
      {0, true, true, true, 2, true, false},    // validation mode 0
      {2, true, true, true, 0, true, false},    // process mode 0
      {0, false, false, false, 0, false, false} // the plain read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.validationMode << c.s1 << c.s2 << c.s3 << c.processMode << c.schema);
    RecordingSink sink;
    NodeReader reader(sink);
    reader.m_ValidationMode = c.validationMode;
    reader.m_Switch1 = c.s1;
    reader.m_Switch2 = c.s2;
    reader.m_Switch3 = c.s3;
    if (c.schema) reader.m_SchemaLocation = String(DataFile("config.xsd").c_str());
    EXPECT_EQ(reader.process(String(path.c_str()), c.processMode), reader.m_ErrorCount);
    EXPECT_EQ(reader.m_ErrorCount > 0, c.errors) << sink.dump();
    EXPECT_EQ(sink.trees, 1);
  }
}

TEST(NodeReader, MissingFileGivesNoTreeAndOneCriticalError) {
  scannertest::TempDir dir;
  for (Setting s : {Validating, WellFormed, Plain}) {
    RecordingSink sink;
    EXPECT_EQ(Read(sink, dir / "absent.xml", s, DataFile("config.xsd")), 1);
    EXPECT_EQ(sink.trees, 0);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].level, 2);
    EXPECT_EQ(sink.messages[0].line, 0);
    EXPECT_NE(sink.messages[0].text.find("absent.xml"), std::string::npos) << sink.dump();
  }
}

// Only a regular file is read: a folder fails, and a FIFO without a writer does not
// make the reader wait.
TEST(NodeReader, OnlyRegularFilesAreRead) {
  scannertest::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::string cases[] = {dir.path(), dir / "fifo", "/dev/null"};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    RecordingSink sink;
    EXPECT_EQ(Read(sink, path, Plain), 1);
    EXPECT_EQ(sink.trees, 0);
    ASSERT_EQ(sink.lines(2).size(), 1u);
    EXPECT_NE(sink.messages[0].text.find("not a regular file"), std::string::npos) << sink.dump();
  }
}

TEST(NodeReader, SchemaThatCannotBeLoadedGivesNoTree) {
  scannertest::TempDir dir;
  ASSERT_TRUE(scannertest::WriteFile(dir / "bad.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"));
  // Only the named schema is read: one that includes another fails.
  ASSERT_TRUE(scannertest::WriteFile(dir / "part.xsd", scannertest::ReadFile(DataFile("config.xsd"))));
  ASSERT_TRUE(scannertest::WriteFile(dir / "including.xsd",
      "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
      "<xs:include schemaLocation=\"" + (dir / "part.xsd") + "\"/>\n</xs:schema>"));
  const std::string cases[] = {dir / "absent.xsd", dir / "bad.xsd", dir / "including.xsd"};
  for (const std::string& schema : cases) {
    SCOPED_TRACE(schema);
    RecordingSink sink;
    EXPECT_GT(Read(sink, DataFile("hwconfig.xml"), Validating, schema), 0);
    EXPECT_EQ(sink.trees, 0);
    ASSERT_FALSE(sink.messages.empty());
    // A message names the schema, whose line it gives.
    EXPECT_NE(sink.dump().find(schema), std::string::npos) << sink.dump();
  }
}

TEST(NodeReader, ReusedReaderCountsEachParseAnew) {
  scannertest::TempDir dir;
  ASSERT_TRUE(scannertest::WriteFile(dir / "bad.xml", "<a>\n<b>\n</a>\n"));
  RecordingSink sink;
  NodeReader reader(sink);
  EXPECT_GT(reader.process(String((dir / "bad.xml").c_str()), 0), 0);
  EXPECT_EQ(reader.process(String(DataFile("hwconfig.xml").c_str()), 0), 0);
  EXPECT_EQ(reader.m_ErrorCount, 0);
  EXPECT_EQ(sink.trees, 2);
  ExpectSampleTree(sink.tree);
}

// Copies share nothing with the tree they were made from.
TEST(Node, CopyOutlivesTheSinkAndItsTree) {
  Node* copy = nullptr;
  {
    RecordingSink sink;
    ASSERT_EQ(Read(sink, DataFile("hwconfig.xml"), Plain), 0);
    Node* hw = Child(Child(sink.tree, 0), 0);
    copy = hw->copy();
    NodeList* own = nullptr;
    NodeList* copied = nullptr;
    hw->getChildren(&own);
    copy->getChildren(&copied);
    EXPECT_NE(own, copied);
    EXPECT_EQ(Difference(hw, copy), "");
  }
  EXPECT_EQ(Utf8(copy->m_Name), "Hardware");
  EXPECT_EQ(Attr(Child(copy, 2), "Name"), "Memory");
  delete copy;
}

TEST(StringMap, LookupsLeaveTheCallersTextAloneWhenNothingIsFound) {
  StringMap map;
  map.add(String("a"), String("1"));
  map.add(String("ab"), String("2"));
  EXPECT_EQ(map.m_Count, 2);
  String key("k"), value("v");
  EXPECT_EQ(map.getEntry(2, key, value), -1);
  EXPECT_EQ(map.getEntry(-1, key, value), -1);
  EXPECT_EQ(map.getEntry(String("A"), value), -1);
  EXPECT_EQ(map.getEntry(String("abc"), value), -1);
  EXPECT_EQ(Utf8(key), "k");
  EXPECT_EQ(Utf8(value), "v");
  EXPECT_EQ(map.getEntry(String("ab"), value), 0);
  EXPECT_EQ(Utf8(value), "2");
  EXPECT_EQ(map.getEntry(1, key, value), 0);
  EXPECT_EQ(Utf8(key), "ab");
  StringMap copy(map);
  EXPECT_EQ(copy.m_Count, 2);
  EXPECT_EQ(copy.getEntry(String("a"), value), 0);
  EXPECT_EQ(Utf8(value), "1");
}

// A sink that keeps nothing: the defaults answer 0 and the tree is the sink's to free.
TEST(NodeSink, DefaultsAnswerZero) {
  struct Minimal : NodeSink {
    int onNodeTree(Node* root) override {
      delete root;
      return 0;
    }
  } sink;
  EXPECT_EQ(sink.onWarning(String("w"), 1), 0);
  EXPECT_EQ(sink.onError(String("e"), 2), 0);
  EXPECT_EQ(sink.onCriticalError(String("c"), 3), 0);
  NodeReader reader(sink);
  EXPECT_GT(reader.process(String("/nonexistent/dir/file.xml"), 0), 0);
  EXPECT_EQ(reader.process(String(DataFile("hwconfig.xml").c_str()), 0), 0);
}

}  // namespace

namespace {

// Switch 3: the schema's own constraints (here, a content model that is not
// deterministic) are checked while it is loaded.
TEST(NodeReader, SwitchThreeChecksTheSchemaItself) {
  scannertest::TempDir dir;
  ASSERT_TRUE(scannertest::WriteFile(dir / "ambiguous.xsd",
      "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
      "<xs:element name=\"r\"><xs:complexType><xs:sequence>\n"
      "<xs:element name=\"a\" minOccurs=\"0\"/><xs:element name=\"a\"/>\n"
      "</xs:sequence></xs:complexType></xs:element></xs:schema>\n"));
  ASSERT_TRUE(scannertest::WriteFile(dir / "doc.xml", "<r><a/></r>"));
  for (bool full : {true, false}) {
    SCOPED_TRACE(full);
    RecordingSink sink;
    NodeReader reader(sink);
    reader.m_ValidationMode = 2;
    reader.m_Switch1 = reader.m_Switch2 = true;
    reader.m_Switch3 = full;
    reader.m_SchemaLocation = String((dir / "ambiguous.xsd").c_str());
    reader.process(String((dir / "doc.xml").c_str()), 2);
    EXPECT_EQ(reader.m_ErrorCount > 0, full) << sink.dump();
    EXPECT_EQ(sink.trees, full ? 0 : 1);
  }
}

}  // namespace
