// The line reader of configuration-like documents: tag forms, attribute pairs and the
// four lists it collects.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "engine_util.h"
#include "scanner/frontends/scanengine/xmlTags.h"

namespace enginetest {
namespace {

using namespace hwxml;

// The three numbers are the answers expected of isStartTag, isEndTag and isEmptyTag. The forms
// overlap: an empty tag such as <Group Name="x"/> counts as a start tag too, so a caller that must
// tell them apart has to ask isEmptyTag as well. Without the closing bracket, "<open" is no tag at
// all.
TEST(XmlTags, TagForms) {
  struct Case {
    const char* line;
    int start, end, empty;
  } const cases[] = {
      {"<Group Name=\"x\"/>", 1, 0, 1}, {"</Hardware>", 1, 1, 0}, {"<Hardware>", 1, 0, 0},
      {"text", 0, 0, 0},                {"<open", 0, 0, 0},       {"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isStartTag(c.line), c.start) << c.line;
    EXPECT_EQ(isEndTag(c.line), c.end) << c.line;
    EXPECT_EQ(isEmptyTag(c.line), c.empty) << c.line;
  }
  // The line must be a writable array, because startTag strips the two leading blanks and the
  // newline in the caller's own buffer.
  char line[] = "  <Hardware version=\"1.0\">\n";
  EXPECT_EQ(startTag(line, "Hardware"), 1);
  EXPECT_STREQ(line, "<Hardware version=\"1.0\">") << "trimmed in place";
  // The whole name has to match: HardwareX begins with Hardware and is still refused.
  char other[] = "<HardwareX>";
  EXPECT_EQ(startTag(other, "Hardware"), 0);
  char empty[] = "\t<Group Name=\"Memory\"/>";
  EXPECT_EQ(emptyTag(empty, "Group"), 1);
  char bare[] = "<Group/>";
  EXPECT_EQ(emptyTag(bare, "Group"), 1);
  EXPECT_EQ(endTag("</Hardware>", "Hardware"), 1);
  EXPECT_EQ(endTag("</Hardware >", "Hardware"), 1);
  EXPECT_EQ(endTag("</Hard>", "Hardware"), 0);
}

TEST(XmlTags, Trimming) {
  EXPECT_EQ(needTrim(" a"), 1);
  EXPECT_EQ(needTrim("a\n"), 1);
  EXPECT_EQ(needTrim("a b"), 0);
  // Null and empty text both come back as null, so a caller must check the result before using it.
  EXPECT_EQ(trim(nullptr), nullptr);
  EXPECT_EQ(trim(""), nullptr);
  // The trimmed text is a heap copy that the caller releases with free; blanks inside it stay.
  char* t = trim("  a b \t");
  EXPECT_STREQ(t, "a b");
  free(t);
}

TEST(XmlTags, AttributePairs) {
  XmlElemAttrs* a = getElemAttrs("<Group Name=\"Processor\" noTimeStamp = \"yes\" broken= />");
  ASSERT_EQ(a->getNumAttrs(), 2) << "a name without a quoted value is skipped";
  // The order of these lookups matters, since the list keeps its position between calls. A hit on
  // the second pair still lets the first be found next, but a miss runs through both pairs and
  // leaves the position at the end, where even an existing name gives null until reset is called.
  EXPECT_STREQ(getAttrValue(a, "noTimeStamp"), "yes");
  EXPECT_STREQ(getAttrValue(a, "Name"), "Processor") << "found again from the start after a reset";
  EXPECT_EQ(getAttrValue(a, "Missing"), nullptr);
  EXPECT_EQ(getAttrValue(a, "Name"), nullptr) << "the search goes on from where the last one ended";
  a->reset();
  attr* first = a->getNext();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->name, "Name");
  delete a;
  char text[] = "key = \"v1\" other=\"v2\"";
  char* cursor = text;
  // Each call moves the cursor past what it read, so name and value calls have to alternate; after
  // "v2" nothing is left and the name is null.
  EXPECT_STREQ(getFirstAttrName(&cursor), "key");
  EXPECT_STREQ(getFirstAttrValue(&cursor), "v1");
  EXPECT_STREQ(getFirstAttrName(&cursor), "other");
  EXPECT_STREQ(getFirstAttrValue(&cursor), "v2");
  EXPECT_EQ(getFirstAttrName(&cursor), nullptr);
}

TEST(XmlTags, ListsOfADocument) {
  scannertest::TempDir dir("tags");
  std::string path = dir / "doc.xml";
  // Three Group elements are written but only the two inside Hardware are expected in the list:
  // the one named "outside" comes before that section, and Other is not collected.
  ASSERT_TRUE(scannertest::WriteFile(path,
                                     "<?xml version=\"1.0\"?>\n<QRN>\n<Group Name=\"outside\"/>\n"
                                     "  <Hardware version=\"1.0\">\n    <Group Name=\"Memory\"/>\n"
                                     "    <Group Name=\"Processor\" IncludeAttributes=\"Index\"/>\n"
                                     "    <Other/>\n  </Hardware>\n"
                                     "<Software>\n<Technology Kind=\"a\"/>\n</Software>\n"
                                     "<RegistryMatching>\n<Type Id=\"7\"/>\n</RegistryMatching>\n"
                                     "<StandAlone>\n<Executable Path=\"/bin/x\"/>\n<Executable Path=\"/bin/y\"/>\n"
                                     "</StandAlone>\n</QRN>\n"));
  XmlElemAttrsList groups, technologies, executables, types;
  FILE* f = fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  // All four lists have the same type, so the compiler does not notice a changed order of
  // arguments.
  EXPECT_EQ(parseXML(f, &groups, &technologies, &executables, &types), 0);
  fclose(f);
  ASSERT_EQ(groups.getNumElemAttrs(), 2);
  groups.reset();
  EXPECT_STREQ(getAttrValue(groups.getNext(), "Name"), "Memory");
  XmlElemAttrs* second = groups.getNext();
  EXPECT_STREQ(getAttrValue(second, "IncludeAttributes"), "Index");
  EXPECT_EQ(groups.getNext(), nullptr);
  EXPECT_EQ(technologies.getNumElemAttrs(), 1);
  EXPECT_EQ(types.getNumElemAttrs(), 1);
  EXPECT_EQ(executables.getNumElemAttrs(), 2);
}

}  // namespace
}  // namespace enginetest
