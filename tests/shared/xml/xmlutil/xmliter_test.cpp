// Iterators over a current node's children.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/xml/xmlutil/xmlutil.h"
#include "tests/shared/xml/xmlutil/xmltest_util.h"

using xmltest::kDecl;
using xmltest::parsed;
using xmltest::written;

namespace {

// Gives the visited names in the order of the walk, so one comparison shows at once what the
// filter lets through, in which order, and where the walk ends.
std::vector<std::string> namesOf(const cXML_Utility& x, const std::string& filter) {
  std::vector<std::string> names;
  for (cXMLiterator it = x.CreateIterator(filter); !it.end(); ++it) names.push_back((*it).GetNodeName());
  return names;
}

// Mixes the kinds of child nodes, with white-space text between them. The two a elements have
// other nodes between them, so a name filter has to step over something.
const char kChildren[] = "<r>\n  <a>1</a>\n  <b/>\n  <!-- c -->text<![CDATA[cd]]>\n  <a>2</a>\n  <?pi x?>\n</r>";

}  // namespace

TEST(XmlIterator, NameFilterVisitsOnlyThatName) {
  cXML_Utility x = parsed(kChildren);
  EXPECT_EQ(namesOf(x, "a"), (std::vector<std::string>{"a", "a"}));
  std::vector<std::string> values;
  // Built with the constructor, while namesOf goes through CreateIterator, so both ways to a
  // filtered iterator are covered.
  for (cXMLiterator it(x, "a"); !it.end(); ++it) {
    std::string v;
    EXPECT_TRUE(it->ReadNodeData(v, ""));
    values.push_back(v);
  }
  EXPECT_EQ(values, (std::vector<std::string>{"1", "2"}));
}

TEST(XmlIterator, EmptyNamePassesOverTextCommentAndCData) {
  cXML_Utility x = parsed(kChildren);
  // The processing instruction carries a name of its own and is visited.
  EXPECT_EQ(namesOf(x, ""), (std::vector<std::string>{"a", "b", "a", "pi"}));
}

TEST(XmlIterator, NoChildrenEndsAtOnce) {
  cXML_Utility x = parsed("<r/>");
  cXMLiterator it = x.CreateIterator("");
  EXPECT_TRUE(it.end());
  // Dereferencing at the end is defined: it gives an object equal to a default-built one.
  EXPECT_TRUE(*it == cXML_Utility());
  cXML_Utility nowhere = x.GetNodeByName("missing");
  EXPECT_TRUE(nowhere.CreateIterator("").end());
}

TEST(XmlIterator, ChildObjectsAreReadModeViews) {
  cXML_Utility w(XML_MODE_WRITE);
  ASSERT_TRUE(w.CreateDocument("r"));
  w.SaveNodeData("a", "x");
  cXMLiterator it = w.CreateIterator("a");
  ASSERT_FALSE(it.end());
  // The copy shares the element but not the powers of w: creating a document and deactivating the
  // node are both refused on it.
  cXML_Utility child = *it;
  EXPECT_FALSE(child.CreateDocument("other"));
  EXPECT_FALSE(child.DeactivateNode());
  child.SaveNodeAttribute("seen", "yes");  // changes reach the iterated document
  const char fresh[] = "<fresh><n>new</n></fresh>";
  // sizeof counts the closing NUL, which is no part of the XML text, hence the minus one.
  ASSERT_TRUE(child.Parse(fresh, sizeof fresh - 1, false));  // a fresh record, not the iterated one
  EXPECT_EQ(child.GetNodeName(), "fresh");
  EXPECT_EQ(written(w), kDecl + "<r>\n    <a seen=\"yes\">x</a>\n</r>\n");
}

TEST(XmlIterator, EqualOnlyWhenBothArePastTheirEnds) {
  cXML_Utility x = parsed("<r><a/><a/></r>");
  cXMLiterator one = x.CreateIterator("a"), two = x.CreateIterator("a");
  EXPECT_FALSE(one == two);
  EXPECT_TRUE(one != two);
  ++one;
  // The postfix form returns the position before the step: before still stands on the second a,
  // while one has gone past it.
  cXMLiterator before = one++;
  EXPECT_FALSE(before.end());
  EXPECT_TRUE(one.end());
  ++two;
  ++two;
  EXPECT_TRUE(one == two);
  EXPECT_FALSE(one != two);
  ++two;  // past the end it stays there
  EXPECT_TRUE(two.end());
}

TEST(XmlIterator, CopiesWalkOnTheirOwn) {
  cXML_Utility x = parsed("<r><a>1</a><a>2</a></r>");
  cXMLiterator it = x.CreateIterator("a");
  cXMLiterator copy(it);
  ++copy;
  std::string v;
  EXPECT_TRUE((*it).ReadNodeData(v, ""));
  EXPECT_EQ(v, "1");
  EXPECT_TRUE((*copy).ReadNodeData(v, ""));
  EXPECT_EQ(v, "2");
  // Assignment takes over the position too: it moves from the first a to the second.
  it = copy;
  EXPECT_TRUE(it->ReadNodeData(v, ""));
  EXPECT_EQ(v, "2");
}

TEST(XmlIterator, ListFollowsLaterChanges) {
  cXML_Utility w(XML_MODE_WRITE);
  ASSERT_TRUE(w.CreateDocument("r"));
  w.SaveNodeData("a", "1");
  cXMLiterator it = w.CreateIterator("a");
  // Added after the iterator was made and still counted below, so the iterator follows the live
  // child list and not a snapshot.
  w.SaveNodeData("a", "2");
  int n = 0;
  for (; !it.end(); ++it) ++n;
  EXPECT_EQ(n, 2);
}

TEST(XmlIterator, IteratorKeepsTheDocumentAlive) {
  cXMLiterator* it = nullptr;
  {
    cXML_Utility x = parsed("<r><a>kept</a></r>");
    // On the heap so that the iterator outlives x, which ends with this block.
    it = new cXMLiterator(x, "a");
  }
  std::string v;
  EXPECT_TRUE((*it)->ReadNodeData(v, ""));
  EXPECT_EQ(v, "kept");
  delete it;
}
