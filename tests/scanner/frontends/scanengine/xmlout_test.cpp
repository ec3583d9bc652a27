// The hardware document's bytes from hand-built tables: the head and end, group elements
// of keyed and unkeyed groups, time stamps and their suppression, the attribute filters,
// value texts of every type, escapes and removed control characters, and element names.
#include <gtest/gtest.h>

#include <string>

#include "engine_util.h"
#include "platform/xmlrelay/XmlRelay.h"
#include "scanner/frontends/scanengine/xmlUtil.h"

namespace enginetest {
namespace {

// Captures what printXML writes as a string and also checks that it returns 0. A null group stands
// for a table printed without any settings.
std::string Xml(KelTable* table, KelGroup* group = nullptr) {
  return Printed([&](FILE* f) { EXPECT_EQ(printXML(f, table, group), 0); });
}

// The dictionary's Processor group: keys Index (1) and ID (2).
KelTable* Processors(int rows) {
  // Group 2 has the keys, so each row becomes an element of its own. Only Index differs between
  // the rows, and attribute 4 comes out as MaxClockSpeed.
  KelTable* t = new KelTable(2, 1);
  for (int i = 0; i < rows; ++i)
    t->addRow(Row({Ulong(1, static_cast<unsigned long>(i)), Text(2, "cpu-id"), Ulong(4, 2400)}));
  return t;
}

TEST(HardwareXml, HeadAndEnd) {
  EXPECT_EQ(Printed([](FILE* f) { EXPECT_EQ(printXMLHeader(f, "Hardware"), 0); }),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Hardware>\n");
  // The end starts with two newlines because a group element does not end its own last line; each
  // element likewise begins with the newlines that separate it from what came before.
  EXPECT_EQ(Printed([](FILE* f) { EXPECT_EQ(printXMLFooter(f, "Hardware"), 0); }), "\n\n</Hardware>\n");
}

TEST(HardwareXml, KeyedGroupWritesEveryRowWithItsKeys) {
  KelTable* t = Processors(3);
  std::string element;
  // Every row repeats the whole element, opening tag and time stamp included. The stamp is read
  // from the table, so the expected text does not depend on when the test runs.
  for (int i = 0; i < 3; ++i)
    element += "\n\n\t<Processor version=\"1\" timestamp=\"" + Stamp(t) +
               "\">\n\t\t<Index IsKey=\"1\">" + std::to_string(i) +
               "</Index>\n\t\t<ID IsKey=\"1\">cpu-id</ID>\n\t\t<MaxClockSpeed>2400</MaxClockSpeed>\n\t</Processor>";
  EXPECT_EQ(Xml(t), element);
  delete t;
}

TEST(HardwareXml, UnkeyedGroupWritesItsFirstRowOnly) {
  KelTable* t = new KelTable(3, 1);
  t->addRow(Row({Ulong(1, 2097152), Ulong(2, 1024)}));
  // This second row must leave no trace: without a key, rows could not be told apart in the
  // document, and only the first is written.
  t->addRow(Row({Ulong(1, 7), Ulong(2, 8)}));
  EXPECT_EQ(Xml(t), "\n\n\t<Memory version=\"1\" timestamp=\"" + Stamp(t) +
                        "\">\n\t\t<TotalPhysical>2097152</TotalPhysical>\n\t\t<FreePhysical>1024</FreePhysical>\n"
                        "\t</Memory>");
  delete t;
}

TEST(HardwareXml, TableWithoutRowsWritesNothing) {
  KelTable* t = new KelTable(2, 1);
  // A table without rows gives no empty element, and printXML still returns 0, which Xml checks.
  EXPECT_EQ(Xml(t), "");
  delete t;
}

TEST(HardwareXml, NullStreamIsEleven) {
  KelTable* t = Processors(1);
  // Called directly rather than through Xml, which expects 0 and always passes a stream.
  EXPECT_EQ(printXML(nullptr, t, nullptr), 11);
  delete t;
}

TEST(HardwareXml, NoTimeStampSetting) {
  // The setting is compared as text, not read as a boolean: the four spellings true, TRUE, yes and
  // YES drop the stamp, while "1" and an empty value keep it.
  struct Case {
    const char* name;
    const wchar_t* value;  // null: not set
    bool stamped;
  } const cases[] = {
      {"absent", nullptr, true}, {"true", L"true", false}, {"TRUE", L"TRUE", false}, {"yes", L"yes", false},
      {"YES", L"YES", false},    {"one", L"1", true},      {"no", L"no", true},      {"empty", L"", true},
  };
  for (const Case& c : cases) {
    FixedGroup g(3);
    if (c.value) g.global.push_back({String(L"noTimeStamp"), String(c.value)});
    // A second setting with the value "yes" shows that the name is looked at too; in the "absent"
    // case it alone must not drop the stamp.
    g.global.push_back({String(L"other"), String(L"yes")});
    KelTable* t = new KelTable(3, 1);
    t->addRow(Row({Ulong(1, 5)}));
    // Built only after the table exists, because Stamp takes the time from it.
    std::string head = c.stamped ? "\n\n\t<Memory version=\"1\" timestamp=\"" + Stamp(t) + "\">"
                                 : std::string("\n\n\t<Memory version=\"1\">");
    EXPECT_EQ(Xml(t, &g), head + "\n\t\t<TotalPhysical>5</TotalPhysical>\n\t</Memory>") << c.name;
    EXPECT_EQ(skipTimestamps(&g), c.stamped ? 0 : 1) << c.name;
    delete t;
  }
  // Without a group there are no settings, so the stamps stay.
  EXPECT_EQ(skipTimestamps(nullptr), 0);
}

// ComponentID (unkeyed): Manufacturer 1, Product 2, Version 3, SerialNumber 4, Model 12.
TEST(HardwareXml, AttributeFilters) {
  // A null list is not set, an empty one is set, and the two differ for IncludeAttributes: not set
  // writes every attribute, set but empty writes none. An empty ExcludeAttributes removes nothing.
  // The names compared are element names, so "SerialNumber" matches and the dictionary's "Serial
  // Number" does not.
  struct Case {
    const char* name;
    const wchar_t* include;  // null: not set
    const wchar_t* exclude;
    const char* elements;    // the element names written, in order
  } const cases[] = {
      {"no_lists", nullptr, nullptr, "Manufacturer Product Version SerialNumber Model"},
      {"include_two_with_blanks", L"  SerialNumber ,  Model ", nullptr, "SerialNumber Model"},
      {"include_wins_over_exclude", L"Product", L"Product", "Product"},
      {"dictionary_name_matches_nothing", L"Serial Number", nullptr, ""},
      {"include_is_case_sensitive", L"serialnumber,MODEL", nullptr, ""},
      {"empty_include_includes_nothing", L"", nullptr, ""},
      {"blank_include_includes_nothing", L"   ", nullptr, ""},
      {"empty_entries_match_nothing", L",,Version,", nullptr, "Version"},
      {"exclude_two", nullptr, L"Manufacturer, Version", "Product SerialNumber Model"},
      {"empty_exclude_excludes_nothing", nullptr, L"", "Manufacturer Product Version SerialNumber Model"},
  };
  for (const Case& c : cases) {
    FixedGroup g(1);
    // The two attribute lists are settings of the group, while noTimeStamp is put among the global
    // ones. Dropping the stamp keeps the expected text the same for every case.
    if (c.include) g.group.push_back({String(L"IncludeAttributes"), String(c.include)});
    if (c.exclude) g.group.push_back({String(L"ExcludeAttributes"), String(c.exclude)});
    g.global.push_back({String(L"noTimeStamp"), String(L"yes")});
    KelTable* t = new KelTable(1, 1);
    t->addRow(Row({Text(1, "Maker"), Text(2, "Box"), Text(3, "v1"), Text(4, "SN1"), Text(12, "M7")}));
    const char* values[][2] = {{"Manufacturer", "Maker"}, {"Product", "Box"}, {"Version", "v1"},
                               {"SerialNumber", "SN1"},   {"Model", "M7"}};
    std::string expected = "\n\n\t<ComponentID version=\"1\">";
    // The blanks at both ends let each name be searched for as a whole word, the first and last
    // included: " Model " is found in " SerialNumber Model ".
    std::string names = std::string(" ") + c.elements + " ";
    for (const auto& v : values)
      if (names.find(std::string(" ") + v[0] + " ") != std::string::npos)
        expected += std::string("\n\t\t<") + v[0] + ">" + v[1] + "</" + v[0] + ">";
    // The element's own tags are written even when the filter leaves no attribute, as with an
    // empty include list.
    expected += "\n\t</ComponentID>";
    EXPECT_EQ(Xml(t, &g), expected) << c.name;
    delete t;
  }
}

TEST(HardwareXml, AttributeListSplitting) {
  FixedGroup g(1);
  // Entries are cut at commas and then trimmed, and empty ones are kept: " a , ,b," gives "a", "",
  // "b" and "" after the last comma. The empty entries do no harm, since they match no element
  // name.
  g.group.push_back({String(L"ExcludeAttributes"), String(L" a , ,b,")});
  // Starts as true so that the false below must come from the call.
  bool include = true;
  std::list<String> names;
  getAttribList(&g, include, names);
  EXPECT_FALSE(include);
  std::vector<std::string> got;
  for (const String& n : names) got.push_back(static_cast<const char*>(n));
  EXPECT_EQ(got, (std::vector<std::string>{"a", "", "b", ""}));
  FixedGroup none(1);
  names.clear();
  // With neither list set, the answer is the same as for an exclude list without names, which
  // leaves every attribute in.
  getAttribList(&none, include, names);
  EXPECT_FALSE(include);
  EXPECT_TRUE(names.empty());
}

// A dictionary of the tests' own: one attribute of every value type, an enumeration with
// markup in its texts, a name with a leading digit and an attribute without a name.
const kelEnumDef kEnum[] = {{1, "one & <two>"}, {3, "three"}, {KEL_END_ID, nullptr}};
// The entry with KEL_END_ID closes the list and has to stay last. Several names hold characters
// that an element name cannot have, so they also run through the name conversion: "36-bit Page"
// becomes _36-bitPage, and "!!!" has nothing left to write.
const kelAttribDef kAttrs[] = {
    {1, "Small", KEL_UCHAR, 0, nullptr},       {2, "Short", KEL_USHORT, 0, nullptr},
    {3, "Kind", KEL_ULONG, 0, kEnum},          {4, "Quad", KEL_UQUAD, 0, nullptr},
    {5, "Float Value", KEL_FLOAT, 0, nullptr}, {6, "Double(Value)", KEL_DOUBLE, 0, nullptr},
    {7, "Text", KEL_STRING, 64, nullptr},      {8, "Bytes", KEL_OCTETSTRING, 0, nullptr},
    {9, "When", KEL_DATETIME, 0, nullptr},     {10, "Big", KEL_ULONGLONG, 0, nullptr},
    {11, "Signed", KEL_LONGLONG, 0, nullptr},  {12, "36-bit Page", KEL_ULONG, 0, nullptr},
    {13, nullptr, KEL_ULONG, 0, nullptr},      {14, "!!!", KEL_ULONG, 0, nullptr},
    {KEL_END_ID, nullptr, 0, 0, nullptr},
};
// The group's name comes out as TestGroup1. Its attributes carry no key mark, so the tests that
// use it put everything into a single row.
const kelGroupDef kGroups[] = {
    {7, "Test Group/1", kAttrs, nullptr, 0, 1, 0},
    {KEL_END_ID, nullptr, nullptr, nullptr, 0, 0, 0},
};

TEST(HardwareXml, ValueTextOfEveryType) {
  KelTable* t = new KelTable(kGroups, 7, 1);
  unsigned char bytes[] = {0x00, 0xAB, 0x7f};
  // The low half comes first: 5 + 1 * 4294967296 gives the 4294967301 expected below.
  _uquad q{5, 1};
  // Kind appears twice on purpose: 1 is in kEnum and is written as its text, escaped, while 2 has
  // no entry and is written as the number. The smallest long long is spelled as a subtraction
  // because its digits alone do not fit the type before the minus sign is applied.
  KelTableRow* r = Row({new KelTableAttrib(1, static_cast<unsigned char>(0x2a)),
                        new KelTableAttrib(2, static_cast<unsigned short>(65535)), Ulong(3, 1), Ulong(3, 2),
                        new KelTableAttrib(4, q), new KelTableAttrib(5, 1.5f), new KelTableAttrib(6, -2.25),
                        new KelTableAttrib(8, bytes, 3), new KelTableAttrib(10, 18446744073709551615ULL),
                        new KelTableAttrib(11, -9223372036854775807LL - 1), Ulong(12, 9), Ulong(13, 1), Ulong(14, 1)});
  t->addRow(r);
  EXPECT_EQ(Xml(t), "\n\n\t<TestGroup1 version=\"1\" timestamp=\"" + Stamp(t) +
                        "\">"
                        "\n\t\t<Small>0x2A</Small>"
                        "\n\t\t<Short>65535</Short>"
                        "\n\t\t<Kind>one &amp; &lt;two&gt;</Kind>"
                        "\n\t\t<Kind>2</Kind>"
                        "\n\t\t<Quad>4294967301</Quad>"
                        "\n\t\t<FloatValue>1.500000</FloatValue>"
                        "\n\t\t<DoubleValue>-2.250000</DoubleValue>"
                        "\n\t\t<Bytes>\"00AB7F\"</Bytes>"
                        "\n\t\t<Big>18446744073709551615</Big>"
                        "\n\t\t<Signed>-9223372036854775808</Signed>"
                        "\n\t\t<_36-bitPage>9</_36-bitPage>"
                        "\n\t</TestGroup1>")
      << "an attribute without a dictionary name (13) or without a usable one (14) is left out";
  delete t;
}

TEST(HardwareXml, DateTimeValue) {
  KelTable* t = new KelTable(kGroups, 7, 1);
  time_t when = 1700000000;
  t->addRow(Row({new KelTableAttrib(9, static_cast<long>(when))}));
  char expected[32];
  // The document gives local time, so the expected text is computed in the same time zone instead
  // of being a fixed string. The six zeros are constant, as a time_t has no fraction of a second.
  struct tm tm;
  localtime_r(&when, &tm);
  strftime(expected, sizeof expected, "%Y-%m-%d-%H.%M.%S.000000", &tm);
  std::string xml = Xml(t);
  EXPECT_NE(xml.find(std::string("\n\t\t<When>") + expected + "</When>"), std::string::npos) << xml;
  delete t;
}

TEST(HardwareXml, StringsLoseControlCharactersAndAreEscaped) {
  KelTable* t = new KelTable(kGroups, 7, 1);
  // The locale is UTF-8 only while the row is built and C again when it is printed, so the two
  // bytes of the accented letter must come out unchanged under the C locale.
  setlocale(LC_CTYPE, "C.UTF-8");
  // The literal is split after \x1f because a hex escape takes in every hex digit that follows,
  // and the f would become part of it. Tab and newline are kept, 0x07 and 0x1f are dropped, and
  // the carriage return is written as a character reference, since an XML reader turns a bare one
  // into a newline.
  t->addRow(Row({Text(7, "a\x07\tb&c<d>\"e'\x1f" "f\r\nz \xc3\xa9"), Text(7, "")}));
  setlocale(LC_CTYPE, "C");
  EXPECT_EQ(Xml(t), "\n\n\t<TestGroup1 version=\"1\" timestamp=\"" + Stamp(t) +
                        "\">\n\t\t<Text>a\tb&amp;c&lt;d&gt;&quot;e&apos;f&#13;\nz \xc3\xa9</Text>\n\t\t<Text></Text>"
                        "\n\t</TestGroup1>");
  delete t;
}

TEST(HardwareXml, ElementNames) {
  // A leading digit gets an underscore in front, while other characters that cannot begin a name
  // are dropped: "3D-Now!" gives _3D-Now, but "-dash.first" loses its dash. Inside a name the
  // dash, dot, underscore and colon stay.
  struct Case {
    const char* name;
    const char* element;
  } const cases[] = {
      {"Operating System", "OperatingSystem"},
      {"36-bit Page Size Extension", "_36-bitPageSizeExtension"},
      {"MMX(tm) Techonlogy", "MMXtmTechonlogy"},
      {"!Leading bang", "Leadingbang"},
      {"-dash.first", "dash.first"},
      {"3D-Now!", "_3D-Now"},
      {"_under:colon", "_under:colon"},
      {"a/b.c-d_e:f", "ab.c-d_e:f"},
      {"", ""},
      {"!!", ""},
  };
  for (const Case& c : cases) {
    char* e = spaceOut(c.name);
    EXPECT_STREQ(e, c.element) << c.name;
    free(e);
  }
  // Null gives an empty string on the heap, not null, so the result is freed the same way in every
  // case.
  char* e = spaceOut(nullptr);
  EXPECT_STREQ(e, "");
  free(e);
}

TEST(HardwareXml, EnumerationTexts) {
  const kelGroupDef* partition = getGroupDefinitionFromId(27);
  KelTable* t = new KelTable(27, 1);
  // FS Type 6 is a FAT text holding ">"; an unknown value is its number.
  t->addRow(Row({Ulong(1, 0), Ulong(2, 1), Ulong(3, 3), Ulong(6, 6), Text(7, "/dev/x"), Text(8, "/")}));
  // FSAccessPoint is a key, so this second row is written as well and its unknown Type can be
  // looked for.
  t->addRow(Row({Ulong(1, 1), Ulong(2, 99999), Ulong(3, 2), Text(7, "/dev/y"), Text(8, "/m")}));
  std::string xml = Xml(t);
  EXPECT_NE(xml.find("<FSType>DOS 16-bit FAT (&gt;32MB)</FSType>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Type>99999</Type>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<MediaType>Local Disk</MediaType>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<FSAccessPoint IsKey=\"1\">/dev/x</FSAccessPoint>"), std::string::npos) << xml;
  // This attribute is not handed to a table, so the test deletes it, and only after the last use
  // of v.
  KelTableAttrib* six = Ulong(6, 6);
  _kel_attrib_value* v = six->getAttribPtr();
  // The result tells whether a text was written: 1 with the escaped text, 0 with nothing on the
  // stream.
  EXPECT_EQ(Printed([&](FILE* f) { EXPECT_EQ(PrintEnumActual(f, partition, 6, v), 1); }), "DOS 16-bit FAT (&gt;32MB)");
  EXPECT_EQ(Printed([&](FILE* f) { EXPECT_EQ(PrintEnumActual(f, partition, 5, v), 0); }), "")
      << "Physical Size has no enumeration";
  delete six;
  delete t;
}

TEST(HardwareXml, KeysOfTheDictionary) {
  const kelGroupDef* processor = getGroupDefinitionFromId(2);
  // The second argument is the attribute's id, as used in the rows. A group without keys and a
  // null definition both answer 0.
  EXPECT_EQ(isKey(processor, 1), 1);
  EXPECT_EQ(isKey(processor, 2), 1);
  EXPECT_EQ(isKey(processor, 3), 0);
  EXPECT_EQ(isKey(getGroupDefinitionFromId(3), 1), 0);
  EXPECT_EQ(isKey(nullptr, 1), 0);
}

// What is written reads back through the XML reader as the same values.
class Keep : public NodeSink {
 public:
  // The sink keeps the tree it is given and deletes it in its destructor, so the nodes can be
  // examined after process has returned.
  int onNodeTree(Node* root) override {
    tree = root;
    return 0;
  }
  ~Keep() override { delete tree; }
  Node* tree = nullptr;
};

TEST(HardwareXml, DocumentReadsBack) {
  KelTable* t = new KelTable(kGroups, 7, 1);
  t->addRow(Row({Text(7, "x & y < z"), Ulong(3, 1)}));
  scannertest::TempDir dir("xmlout");
  std::string path = dir / "doc.xml";
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  printXMLHeader(f, "Hardware");
  printXML(f, t, nullptr);
  printXMLFooter(f, "Hardware");
  // Closed before the reader opens the path, as buffered text may not be in the file until then.
  fclose(f);
  Keep sink;
  NodeReader reader(sink);
  reader.process(String(path.c_str()), 0);
  EXPECT_EQ(reader.m_ErrorCount, 0);
  ASSERT_NE(sink.tree, nullptr);
  NodeList* groups = nullptr;
  // The levels follow the document: the root's child is the group element, its children are the
  // two attributes, and the text of an attribute is a child node of its own whose m_Name holds the
  // unescaped value.
  ASSERT_EQ(sink.tree->getChildren(&groups), 0);
  ASSERT_EQ(groups->size(), 1U);
  NodeList* fields = nullptr;
  ASSERT_EQ(groups->front()->getChildren(&fields), 0);
  ASSERT_EQ(fields->size(), 2U);
  NodeList* text = nullptr;
  ASSERT_EQ(fields->front()->getChildren(&text), 0);
  EXPECT_EQ(std::string(static_cast<const char*>(text->front()->m_Name)), "x & y < z");
  delete t;
}

}  // namespace
}  // namespace enginetest
