// The group factory: the configuration file's path, the group list, collectors by name
// and id, and the sections of a configuration file.
#include <string>

#include "hw_fixture.h"
#include "scanner/hardware/Collectors.h"

namespace hwtest {
namespace {

std::string Narrow(const String& s) { return static_cast<const char*>(s); }

class Factory : public Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    Configure("config_dir=" + dir / "config" + "\n");
  }
  // The document is written beside the schema, which it names.
  std::string Document(const std::string& name, const std::string& text) { return Write("bin/" + name, text); }
  GroupFactory& F() { return GroupFactory::getInstance(); }
};

TEST_F(Factory, ConfigurationFilePath) {
  struct Case { std::string properties; std::string ends; };
  // The file name is always appended to config_dir and a slash, even when it is absolute, which is
  // why the third path contains a double slash. Without hwscanner.config_file the name is
  // VepHWConfig.xml.
  const Case cases[] = {
      {"config_dir=/opt/x/config\n", "/opt/x/config/VepHWConfig.xml"},
      {"config_dir=/opt/x/config\nhwscanner.config_file=my.xml\n", "/opt/x/config/my.xml"},
      {"config_dir=/opt/x/config\nhwscanner.config_file=/abs/my.xml\n", "/opt/x/config//abs/my.xml"},
  };
  for (const Case& c : cases) {
    Configure(c.properties);
    // The factory is a single shared instance, so it is reset after each change of the properties;
    // the path is then worked out from the new ones.
    GroupFactory::resetForTests();
    EXPECT_TRUE(F().initialise());
    EXPECT_EQ(Narrow(F().m_HWConfigFile), c.ends);
  }
}

TEST_F(Factory, AllGroupsInDictionaryOrder) {
  std::list<String> names;
  EXPECT_EQ(F().getAllGroups(names), 0);
  std::vector<std::string> got;
  for (const String& s : names) got.push_back(Narrow(s));
  // The count matches the 19 ids in CollectorsById, so a group added or removed has to be changed
  // in both tests.
  ASSERT_EQ(got.size(), 19U);
  EXPECT_EQ(got.front(), "ComponentID");
  EXPECT_EQ(got[6], "IPv6 Address");
  EXPECT_EQ(got.back(), "VirtualMachine");
}

TEST_F(Factory, CollectorsById) {
  const unsigned long ids[] = {1, 2, 3, 4, 5, 6, 7, 10, 15, 19, 20, 27, 29, 34, 44, 46, 47, 49, 51};
  for (unsigned long id : ids) {
    // Each call hands out a collector that the caller owns and deletes.
    KelGroup* g = F().getKELGroup(id);
    ASSERT_NE(g, nullptr) << id;
    EXPECT_EQ(g->getGroupId(), id);
    EXPECT_EQ(g->getGroupVersion(), 1UL);
    EXPECT_EQ(g->getExtraTableCount(), 0);
    delete g;
  }
  // Unknown ids give null: zero, gaps within the range such as 8 and 26, and numbers past the
  // largest id, 51.
  for (unsigned long id : {0UL, 8UL, 52UL, 26UL, 100UL}) EXPECT_EQ(F().getKELGroup(id), nullptr) << id;
  // Names are matched with their case: the group is called Memory.
  EXPECT_EQ(F().getGroup(String(L"memory")), nullptr);
}

// Every group has a collector of its own: none answers that it is missing.
TEST_F(Factory, EveryCollectorBuilt) {
  for (const char* name : {"Storage", "IP Address", "Network Adapter", "IPv6 Address"}) {
    KelGroup* g = F().getGroup(String(name));
    ASSERT_NE(g, nullptr) << name;
    // The table is requested only for the trace lines its collector writes, and it belongs to the
    // caller, like the collector.
    delete g->getTable();
    delete g;
  }
  std::string trace = TraceText();
  EXPECT_EQ(trace.find("collector not built"), std::string::npos) << trace;
  // This line proves that the trace was recording while the collectors ran; without it, the
  // absence checked above would also hold for an empty trace.
  EXPECT_NE(trace.find("hardware/StorageGroup getBanner()"), std::string::npos) << trace;
}

TEST_F(Factory, HardwareSectionAttributes) {
  std::string path = Document("hw.xml", Framed("<Hardware version=\"1.0\" noTimeStamp=\"1\">"
                                               "<Group Name=\"Storage\" skipRemote=\"1\"/>"
                                               "<Group Name=\"Memory\" a=\"1\"/><Group Name=\"Memory\" b=\"2\"/>"
                                               "<Group Name=\"memory\"/></Hardware>"));
  EXPECT_EQ(F().loadNodeFromFile(String(path.c_str()), 1), 0);
  std::vector<std::string> names;
  for (const String& s : F().m_groupNames) names.push_back(Narrow(s));
  // The list keeps the document's order, repeats and unknown names alike; whether a collector
  // exists is decided only when getGroup is called.
  EXPECT_EQ(names, (std::vector<std::string>{"Storage", "Memory", "Memory", "memory"}));
  ASSERT_EQ(F().m_globalAttributes.size(), 2U);
  EXPECT_EQ(Narrow(F().m_globalAttributes.back().first), "noTimeStamp");
  KelGroup* storage = F().getGroup(String(L"Storage"));
  ASSERT_NE(storage, nullptr);
  // Attributes of a Group element are read with getGroupAttr, those of the enclosing Hardware
  // element with getGlobalAttr.
  EXPECT_STREQ(storage->getGroupAttr(L"skipRemote"), L"1");
  EXPECT_STREQ(storage->getGlobalAttr(L"noTimeStamp"), L"1");
  EXPECT_STREQ(storage->getGlobalAttr(L"version"), L"1.0");
  delete storage;
  KelGroup* memory = F().getGroup(String(L"Memory"));
  ASSERT_NE(memory, nullptr);
  // For a name listed twice the later element replaces the attributes of the earlier one, and they
  // are not merged: a is gone and b is 2.
  EXPECT_EQ(memory->getGroupAttr(L"a"), nullptr);
  EXPECT_STREQ(memory->getGroupAttr(L"b"), L"2");
  delete memory;
  EXPECT_EQ(F().getGroup(String(L"memory")), nullptr);
  // Loads accumulate.
  EXPECT_EQ(F().loadNodeFromFile(String(path.c_str()), 1), 0);
  // The second load appends the same four names again, 4 + 4 = 8, so a caller that wants a fresh
  // list has to reset the factory first.
  EXPECT_EQ(F().m_groupNames.size(), 8U);
}

TEST_F(Factory, SectionResults) {
  std::string none = Document("none.xml", Framed("<XSE version=\"1.0\"/>"));
  std::string broken = Document("broken.xml", Framed("<Hardware version=\"1.0\"><Group/></Hardware>"));
  std::string garbage = Document("garbage.xml", "<QRN><VEP>");
  struct Case { std::string path; int section; int result; };
  // The file is judged before the section: a missing one gives 5 even for section 3, which
  // otherwise gives 0 without being read. Text that is malformed or breaks the schema gives 2, and
  // a sound document without the wanted section gives -1.
  const Case cases[] = {{none, 1, -1}, {broken, 1, 2}, {garbage, 1, 2}, {dir / "bin/missing.xml", 1, 5},
                        {none, 3, 0},  {dir / "bin/missing.xml", 3, 5}, {none, 5, -1}, {garbage, 6, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(F().loadNodeFromFile(String(c.path.c_str()), c.section), c.result) << c.path << " " << c.section;
  }
  // None of these loads, the refused ones included, may leave names or attributes behind.
  EXPECT_TRUE(F().m_groupNames.empty());
  EXPECT_TRUE(F().m_globalAttributes.empty());
}

// A section the factory does not read is still followed by the after-parsing line.
TEST_F(Factory, ARefusedSectionIsTracedAfterParsingToo) {
  std::string none = Document("none.xml", Framed("<XSE version=\"1.0\"/>"));
  // The level is raised before the load, so that the lines looked for below are written at all.
  SetTraceLevel("DEBUG_MAX");
  EXPECT_EQ(F().loadNodeFromFile(String(none.c_str()), 3), 0);
  std::string trace = TraceText();
  size_t after = trace.find("hardware After parsing config file " + none);
  ASSERT_NE(after, std::string::npos) << trace;
  // The search starts at the after-parsing line, so the result must be traced behind it and not
  // merely somewhere.
  EXPECT_NE(trace.find("hardware return =0", after), std::string::npos) << trace;
}

TEST_F(Factory, ProcessorsAndQcmSections) {
  std::string path = Document(
      "cpu.xml",
      "<?xml version=\"1.0\"?>\n<Root><Processors>"
      "<Processor Manufactor=\"GenuineIntel\" Family=\"6\" Model=\"85\" Description=\"Server\"/>"
      "<QCM Family=\"x\"/></Processors>"
      "<QCMs><QCM Family=\"a\" CoresPerPackage=\"\"/><QCM Family=\"b\"/><QCM Family=\"c\" CoresPerPackage=\"0x10\"/>"
      "<QCM Family=\"d\" CoresPerPackage=\"abc\"/><Processor Family=\"ignored\"/></QCMs>"
      "<QCM Family=\"outside\"/></Root>\n");
  EXPECT_EQ(F().loadNodeFromFile(String(path.c_str()), 5), 0);
  // Section 5 takes only Processor elements inside Processors; the QCM element among them is
  // passed over.
  ASSERT_EQ(F().m_processorInfos.size(), 1U);
  EXPECT_EQ(Narrow(F().m_processorInfos[0]->Manufactor), "GenuineIntel");
  EXPECT_EQ(Narrow(F().m_processorInfos[0]->Model), "85");
  // An attribute missing from the element reads as an empty string.
  EXPECT_EQ(Narrow(F().m_processorInfos[0]->PCX), "");
  EXPECT_EQ(F().loadNodeFromFile(String(path.c_str()), 6), 0);
  // Section 6 works the other way round: the four QCM elements inside QCMs count, while those
  // under Processors and directly under Root do not, nor does the Processor in their midst.
  ASSERT_EQ(F().m_qcmInfos.size(), 4U);
  // An empty or missing CoresPerPackage counts as 1, 0x10 is read as hexadecimal and gives 16, and
  // text that is no number gives 0.
  const unsigned long cores[] = {1, 1, 16, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(F().m_qcmInfos[i]->CoresPerPackage, cores[i]) << i;
  EXPECT_EQ(Narrow(F().m_qcmInfos[3]->Family), "d");
}

// Deep nesting and thousands of groups: the walk keeps its own list, no recursion.
TEST_F(Factory, LargeHardwareSections) {
  std::string groups;
  for (int i = 0; i < 5000; ++i) groups += "<Group Name=\"Memory\" n=\"" + std::to_string(i) + "\"/>";
  std::string path = Write("many.xml", Framed("<Hardware version=\"1.0\">" + groups + "</Hardware>"));
  EXPECT_EQ(F().loadNodeFromFile(String(path.c_str()), 1), 0);
  // All 5000 elements carry the same name, and each still gets its own entry.
  EXPECT_EQ(F().m_groupNames.size(), 5000U);
  std::string open, close;
  for (int i = 0; i < 2000; ++i) {
    open += "<Processors>";
    close += "</Processors>";
  }
  std::string deep = Write("deep.xml", "<?xml version=\"1.0\"?>\n" + open + close + "\n");
  int result = F().loadNodeFromFile(String(deep.c_str()), 5);
  // Either result is accepted, the document being read or refused; what matters is that the call
  // comes back from 2000 nested levels.
  EXPECT_TRUE(result == 0 || result == 2) << result;
}

}  // namespace
}  // namespace hwtest
