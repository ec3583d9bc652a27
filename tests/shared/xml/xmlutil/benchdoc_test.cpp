// The benchmark's document maker in a tiny size: the same seed makes the same bytes, the
// document reads and writes back alike, and it holds every kind of option element.
#include <gtest/gtest.h>

#include <string>

#include "bench/bench_xmldoc.h"
#include "shared/xml/xmlutil/xmlutil.h"
#include "tests/shared/xml/xmlutil/xmltest_util.h"

TEST(XmlBenchDocument, TinyDocumentReadsAndWritesBack) {
  const std::string d = benchxml::optionsDocument(16 * 1024);
  EXPECT_GE(d.size(), 16u * 1024);
  EXPECT_LT(d.size(), 32u * 1024);
  EXPECT_EQ(d, benchxml::optionsDocument(16 * 1024));
  EXPECT_NE(d, benchxml::optionsDocument(16 * 1024, 77));
  for (const char* kind : {"type=\"number\"", "type=\"yesno\"", "type=\"choice\"", "type=\"base64\"",
                           "ItemSelected=\"1\"", "&amp;"})
    EXPECT_NE(d.find(kind), std::string::npos) << kind;
  EXPECT_NE(d.find_first_of("\xE4\xF6\xFC\xDF\xE9"), std::string::npos);  // Latin-1 letters
  cXML_Utility x = xmltest::parsed(d);
  EXPECT_EQ(x.GetNodeName(), "Options");
  int pages = 0;
  for (cXMLiterator it = x.CreateIterator(""); !it.end(); ++it) ++pages;
  EXPECT_GT(pages, 1);
  const std::string once = xmltest::written(x);
  cXML_Utility back = xmltest::parsed(once);
  EXPECT_EQ(xmltest::written(back), once);
}
