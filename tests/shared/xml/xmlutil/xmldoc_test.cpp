// The document object: navigation, reading, writing, modes, views and their lifetime,
// the failure texts and the parser's limits.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "shared/xml/xmlutil/xmlutil.h"
#include "tests/shared/xml/xmlutil/xmltest_util.h"

using xmltest::kDecl;
using xmltest::parsed;
using xmltest::written;

namespace {

// Catches cTextException alone; an exception of another type passes through and fails the calling
// test.
std::string failureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const cTextException& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

}  // namespace

// Parse makes the root the current node and saves no position, so there is nothing to go back to.
TEST(XmlNavigation, FreshlyParsedObjectCannotMoveUp) {
  cXML_Utility x = parsed("<root><a/></root>");
  EXPECT_FALSE(x.DeactivateNode());
  EXPECT_EQ(x.GetNodeName(), "root");
}

TEST(XmlNavigation, MissingChildLeavesPositionAndStack) {
  cXML_Utility x = parsed("<root><a><b/></a></root>");
  ASSERT_TRUE(x.ActivateNode("a"));
  // A failed move must not save a position, or the caller's next DeactivateNode would return to
  // the wrong place.
  EXPECT_FALSE(x.ActivateNode("nope"));
  EXPECT_EQ(x.GetNodeName(), "a");
  // One saved position, as before the failed move.
  EXPECT_TRUE(x.DeactivateNode());
  EXPECT_EQ(x.GetNodeName(), "root");
  EXPECT_FALSE(x.DeactivateNode());
}

// Each successful ActivateNode saves one position and each DeactivateNode takes one back, so the
// calls have to be paired.
TEST(XmlNavigation, DownTwiceAndBackUpTwice) {
  cXML_Utility x = parsed("<root><a><b>t</b></a></root>");
  ASSERT_TRUE(x.ActivateNode("a"));
  ASSERT_TRUE(x.ActivateNode("b"));
  std::string v;
  // Without a name, the read applies to the current node itself.
  EXPECT_TRUE(x.ReadNodeData(v, ""));
  EXPECT_EQ(v, "t");
  EXPECT_TRUE(x.DeactivateNode());
  EXPECT_TRUE(x.DeactivateNode());
  EXPECT_EQ(x.GetNodeName(), "root");
  EXPECT_FALSE(x.DeactivateNode());
}

TEST(XmlNavigation, DeeperNamesakeInFirstChildHidesDirectChild) {
  cXML_Utility x = parsed("<a><b><c/></b><c>direct</c></a>");
  // The search runs in document order and meets the c inside b first. That one is no direct child
  // of a, so the lookup fails although a direct c follows.
  EXPECT_FALSE(x.ActivateNode("c"));
  cXML_Utility v = x.GetNodeByName("c");
  std::string t;
  EXPECT_FALSE(v.ReadNodeData(t, "dflt"));
  EXPECT_EQ(t, "dflt");
  // A view without a current node gives an empty name; only an object that was default-constructed
  // throws here.
  EXPECT_EQ(v.GetNodeName(), "");
}

TEST(XmlNavigation, NamesCompareExactlyAndStarTakesAnyElement) {
  cXML_Utility x = parsed("<a>text<B/><b>lower</b></a>");
  // The children are B and b, and the root's own name is not part of the search.
  EXPECT_FALSE(x.ActivateNode("A"));
  std::string t;
  EXPECT_TRUE(x.ReadNodeDataFrom("b", t, ""));
  EXPECT_EQ(t, "lower");
  // The leading text node is skipped, since the star stands for elements only.
  cXML_Utility any = x.GetNodeByName("*");
  EXPECT_EQ(any.GetNodeName(), "B");
}

TEST(XmlNavigation, ViewOnMissingChildGivesDefaultAndLandsOnParent) {
  cXML_Utility x = parsed("<root><a>x</a></root>");
  // A missing child is not an error at this point: the view has no current node but has the parent
  // saved, which is why moving up from it works below.
  cXML_Utility v = x.GetNodeByName("missing");
  std::string t = "old";
  EXPECT_FALSE(v.ReadNodeData(t, "dflt"));
  EXPECT_EQ(t, "dflt");
  // The child a exists under the root, but a view with no current node has nowhere to search from.
  EXPECT_FALSE(v.ActivateNode("a"));
  EXPECT_TRUE(v.DeactivateNode());
  EXPECT_EQ(v.GetNodeName(), "root");
  EXPECT_EQ(x.GetNodeName(), "root");  // the object the view came from did not move
}

TEST(XmlModes, RefusalsReturnFalseWithoutTouchingTheObject) {
  const char doc[] = "<a/>";
  cXML_Utility w(XML_MODE_WRITE);
  // An object in write mode does not parse, and one in read mode does not create. Both refusals
  // are return values, not exceptions.
  EXPECT_FALSE(w.Parse(doc, sizeof doc - 1, false));
  EXPECT_EQ(w.GetNodeName(), "");
  cXML_Utility r(XML_MODE_READ);
  EXPECT_FALSE(r.CreateDocument("x"));
  // A mode that is neither read nor write allows neither call.
  cXML_Utility other(7);
  EXPECT_FALSE(other.Parse(doc, sizeof doc - 1, false));
  EXPECT_FALSE(other.CreateDocument("x"));
  // A default-constructed object refuses these calls with false as well, while its readers and
  // writers throw.
  cXML_Utility empty;
  EXPECT_FALSE(empty.Parse(doc, sizeof doc - 1, false));
  EXPECT_FALSE(empty.CreateDocument("x"));
  EXPECT_FALSE(empty.ActivateNode("a"));
  EXPECT_FALSE(empty.DeactivateNode());
}

TEST(XmlReading, TextOfChildren) {
  struct Case {
    const char* name;
    const char* child;
    // When false, value has to be the default, because a failed read still sets the output.
    bool found;
    const char* value;
  } cases[] = {
      {"empty element answers like a missing one", "<c/>", false, "dflt"},
      {"blanks around the text are kept", "<c>  two words  </c>", true, "  two words  "},
      {"CDATA does not count", "<c><![CDATA[raw]]></c>", false, "dflt"},
      {"comment is passed over", "<c><!--x-->after</c>", true, "after"},
      {"only the first text node", "<c>one<d/>two</c>", true, "one"},
      {"element children do not count", "<c><d>deep</d></c>", false, "dflt"},
      {"references are expanded", "<c>a&amp;b&#228;</c>", true, "a&b\xE4"},
  };
  for (const Case& c : cases) {
    // Each snippet is wrapped in a root, so it is read as the child c.
    cXML_Utility x = parsed(std::string("<r>") + c.child + "</r>");
    std::string v = "old";
    EXPECT_EQ(x.ReadNodeDataFrom("c", v, "dflt"), c.found) << c.name;
    EXPECT_EQ(v, c.value) << c.name;
  }
}

TEST(XmlReading, Attributes) {
  cXML_Utility x = parsed("<r empty=\"\" set=\" v \"/>");
  std::string v = "old";
  // An attribute that is present but empty counts as found, unlike an empty element, which gives
  // the default.
  EXPECT_TRUE(x.ReadNodeAttribute("empty", v, "dflt"));
  EXPECT_EQ(v, "");
  EXPECT_TRUE(x.ReadNodeAttribute("set", v, "dflt"));
  // Blanks in the value are kept as they are.
  EXPECT_EQ(v, " v ");
  EXPECT_FALSE(x.ReadNodeAttribute("missing", v, "dflt"));
  EXPECT_EQ(v, "dflt");
}

TEST(XmlReading, FreeFormsWithCharacterDefaultsMatchStringForms) {
  cXML_Utility x = parsed("<r a=\"1\"><c>t</c></r>");
  // "a" exists only as an attribute, "c" only as a child and "zz" as neither, so both readers go
  // through the found case and the default case.
  const char* names[] = {"a", "c", "zz"};
  for (const char* n : names) {
    std::string s1, s2;
    // The free functions have one overload for a string default and one for a character pointer;
    // result and value must be the same.
    EXPECT_EQ(ReadNodeAttribute(x, n, s1, std::string("d")), ReadNodeAttribute(x, n, s2, "d")) << n;
    EXPECT_EQ(s1, s2) << n;
    EXPECT_EQ(ReadNodeData(x, n, s1, std::string("d")), ReadNodeData(x, n, s2, "d")) << n;
    EXPECT_EQ(s1, s2) << n;
  }
  cXML_Utility c = x.GetNodeByName("c");
  std::string s1, s2;
  EXPECT_TRUE(ReadNodeData(c, s1, std::string("d")));
  EXPECT_TRUE(ReadNodeData(c, s2, "d"));
  EXPECT_EQ(s1, "t");
  EXPECT_EQ(s2, "t");
}

TEST(XmlWriting, SaveNodeDataAlwaysAppendsAndSaveDataToNodeReplaces) {
  cXML_Utility w(XML_MODE_WRITE);
  ASSERT_TRUE(w.CreateDocument("Options"));
  w.SaveNodeData("v", "1");
  // A second element of the same name is added; nothing looks for the first. To change a value,
  // write through the element's own view, as is done with e below.
  SaveNodeData(w, "v", "2");
  w.SaveNodeAttribute("k", "old");
  // Attributes are unique by name, so this one replaces the old value.
  SaveNodeAttribute(w, "k", "new");
  cXML_Utility e = w.CreateNewElement("e");
  e.SaveDataToNode("first");
  SaveDataToNode(e, "second");
  EXPECT_EQ(written(w), kDecl +
                            "<Options k=\"new\">\n"
                            "    <v>1</v>\n"
                            "    <v>2</v>\n"
                            "    <e>second</e>\n"
                            "</Options>\n");
}

TEST(XmlWriting, CreateAndActivateMovesDownAndBack) {
  cXML_Utility w(XML_MODE_WRITE);
  ASSERT_TRUE(w.CreateDocument("r"));
  // Adds the element and moves into it with the parent saved, so that the next SaveNodeData writes
  // below a.
  w.CreateAndActivateNewElement("a");
  w.SaveNodeData("b", "x");
  EXPECT_EQ(w.GetNodeName(), "a");
  EXPECT_TRUE(w.DeactivateNode());
  EXPECT_EQ(w.GetNodeName(), "r");
  // Adds c without moving w, which stays on r; only the returned view stands on the new element.
  cXML_Utility view = w.CreateNewElement("c");
  EXPECT_FALSE(view.DeactivateNode());  // a new element's view has no saved position
  EXPECT_EQ(written(w), kDecl + "<r>\n    <a>\n        <b>x</b>\n    </a>\n    <c/>\n</r>\n");
}

TEST(XmlWriting, RefusedNamesThrowTheLibrarysException) {
  cXML_Utility w(XML_MODE_WRITE);
  ASSERT_TRUE(w.CreateDocument("r"));
  // A blank, a leading digit and a markup character are not allowed in XML names. The refusal
  // surfaces as cTextException, so callers need not handle the parser library's own types.
  EXPECT_THROW(w.CreateNewElement("bad name"), cTextException);
  EXPECT_THROW(w.SaveNodeAttribute("1x", "v"), cTextException);
  EXPECT_THROW(w.SaveNodeData("<", "v"), cTextException);
  // None of the refused calls leaves a half-made node behind.
  EXPECT_EQ(written(w), kDecl + "<r/>\n");
}

TEST(XmlObjects, OnlyTwoEmptyObjectsCompareEqual) {
  cXML_Utility a, b, x = parsed("<r/>");
  cXML_Utility copy(x);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  // Two objects on the same document and node are still unequal, so do not use == to ask whether
  // two views stand on the same place.
  EXPECT_FALSE(x == copy);
  EXPECT_TRUE(x != copy);
  EXPECT_FALSE(x == a);
}

TEST(XmlObjects, CopiesMoveIndependentlyOverOneDocument) {
  cXML_Utility x = parsed("<r><a><b/></a></r>");
  ASSERT_TRUE(x.ActivateNode("a"));
  // A copy takes the current node and the saved positions along but shares the document itself.
  cXML_Utility copy(x);
  cXML_Utility assigned;
  assigned = x;
  // Moves the copy alone; x stays on a.
  ASSERT_TRUE(copy.ActivateNode("b"));
  EXPECT_EQ(x.GetNodeName(), "a");
  EXPECT_TRUE(assigned.DeactivateNode());  // the stack came along
  EXPECT_EQ(assigned.GetNodeName(), "r");
  copy.SaveNodeAttribute("seen", "1");  // a change through one is seen by all
  EXPECT_EQ(written(x), kDecl + "<r>\n    <a>\n        <b seen=\"1\"/>\n    </a>\n</r>\n");
  // Assigning an object to itself must not lose its document or position.
  x = x;
  EXPECT_EQ(x.GetNodeName(), "a");
}

TEST(XmlObjects, ViewsKeepTheDocumentAlive) {
  cXML_Utility view;
  {
    cXML_Utility x = parsed("<r><a>kept</a></r>");
    // The view is all that is left once x goes out of scope, so it has to hold the document.
    view = x.GetNodeByName("a");
  }
  std::string v;
  EXPECT_TRUE(view.ReadNodeData(v, ""));
  EXPECT_EQ(v, "kept");
  // Writing through a view gives the whole document, not just the element the view stands on.
  EXPECT_EQ(written(view), kDecl + "<r>\n    <a>kept</a>\n</r>\n");
}

TEST(XmlObjects, SavedPositionOutlivesANewParse) {
  cXML_Utility x = parsed("<old><a>first</a></old>");
  ASSERT_TRUE(x.ActivateNode("a"));
  const char second[] = "<new/>";
  ASSERT_TRUE(x.Parse(second, sizeof second - 1, false));  // the stack stays
  EXPECT_EQ(x.GetNodeName(), "new");
  // The position saved before the second parse still points into the first document, and that
  // document must still exist here.
  ASSERT_TRUE(x.DeactivateNode());
  EXPECT_EQ(x.GetNodeName(), "old");
  ASSERT_TRUE(x.ActivateNode("a"));
  // The new element has to be created by the document that owns the current node, not by the one
  // parsed last.
  x.SaveNodeData("b", "into the old document");
  std::string v;
  EXPECT_TRUE(x.ReadNodeDataFrom("b", v, ""));
  EXPECT_EQ(v, "into the old document");
  EXPECT_EQ(written(x), kDecl + "<new/>\n");  // the object's document is the new one
}

TEST(XmlObjects, FailedParseKeepsDocumentAndPosition) {
  cXML_Utility x = parsed("<r><a/></r>");
  ASSERT_TRUE(x.ActivateNode("a"));
  const char bad[] = "<r><a></r>";
  // The new document replaces the old only after a successful parse, so the object still works
  // after the exception.
  EXPECT_THROW(x.Parse(bad, sizeof bad - 1, false), cTextException);
  EXPECT_EQ(x.GetNodeName(), "a");
  // The position saved by ActivateNode is also still there.
  EXPECT_TRUE(x.DeactivateNode());
}

TEST(XmlObjects, MessagesAreCutAt254Characters) {
  const std::string longText(400, 'm');
  cTextException e("%s", longText.c_str());
  // Longer messages are cut without an error; of the 400 characters the first 254 remain.
  EXPECT_EQ(std::string(e.what()), longText.substr(0, 254));
  // The constructor formats like printf. Text from outside therefore belongs in an argument, as
  // with "%s" above, not in the format.
  cTextException f("%d-%s", 7, "x");
  EXPECT_STREQ(f.what(), "7-x");
}

TEST(XmlFailures, EmptyObjectsThrowTheirTexts) {
  // The texts are compared whole, so changing the wording of a message means changing its row here
  // too.
  struct Case {
    const char* text;
    std::function<void(cXML_Utility&)> call;
  } cases[] = {
      {"cXML_Utility::GetName(): cannot read a node from empty class!", [](cXML_Utility& x) { x.GetNodeName(); }},
      {"cXML_Utility::GetNodeByName(): cannot read a node from empty class!",
       [](cXML_Utility& x) { x.GetNodeByName("a"); }},
      {"cXML_Utility::CreateIterator(): cannot create iterator for empty class!",
       [](cXML_Utility& x) { x.CreateIterator("a"); }},
      {"cXML_Utility::ReadNodeAttribute(): cannot read from empty class!",
       [](cXML_Utility& x) {
         std::string v;
         x.ReadNodeAttribute("a", v, "");
       }},
      {"cXML_Utility::ReadNodeData(): cannot read from empty class!",
       [](cXML_Utility& x) {
         std::string v;
         x.ReadNodeDataFrom("a", v, "");
       }},
      {"cXML_Utility::ReadNodeData(): cannot read from empty class!",
       [](cXML_Utility& x) {
         std::string v;
         x.ReadNodeData(v, "");
       }},
      {"cXML_Utility::CreateNewElement(): cannot create a new element in empty class!",
       [](cXML_Utility& x) { x.CreateNewElement("a"); }},
      {"cXML_Utility::CreateAndActivateNewElement(): cannot create a new element in empty class!",
       [](cXML_Utility& x) { x.CreateAndActivateNewElement("a"); }},
      {"cXML_Utility::SaveNodeAttribute(): cannot set an attribute to an empty class!",
       [](cXML_Utility& x) { x.SaveNodeAttribute("a", "v"); }},
      {"cXML_Utility::SaveNodeData(): cannot save data to an empty class!",
       [](cXML_Utility& x) { x.SaveNodeData("a", "v"); }},
      {"cXML_Utility::SaveDataToNode(): cannot save data to an empty class!",
       [](cXML_Utility& x) { x.SaveDataToNode("v"); }},
      {"cXML_Utility::SaveToFile(): cannot save an empty class!", [](cXML_Utility& x) { x.SaveToFile("/x", 0); }},
      {"cXML_Utility::SaveToStream(): cannot save an empty class!",
       [](cXML_Utility& x) {
         std::ostringstream o;
         x.SaveToStream(o);
       }},
      {"cXML_Utility::operator= : operator failed to copy an empty class!",
       [](cXML_Utility& x) {
         // The target has a mode but the source does not; assigning from an empty object is what
         // throws.
         cXML_Utility target(XML_MODE_READ);
         target = x;
       }},
  };
  for (const Case& c : cases) {
    // A fresh object for each row keeps one call from affecting the next.
    cXML_Utility empty;
    EXPECT_EQ(failureOf([&] { c.call(empty); }), c.text);
  }
}

TEST(XmlFailures, ParserReportsCarryFileLineAndColumn) {
  // The input stops inside a on the second line, which is the line the report must name.
  const char bad[] = "<root>\n  <a>text";
  cXML_Utility x(XML_MODE_READ);
  const std::string what = failureOf([&] { x.Parse(bad, sizeof bad - 1, false); });
  // A buffer has no file name, so a fixed identifier stands in its place. The column is left open,
  // but the match covers the whole text including its closing line break.
  EXPECT_TRUE(std::regex_match(what, std::regex("Fatal Error at \\(file XMLRead_ParseBufferID, line 2, char [0-9]+\\): "
                                                "[^\n]+\n")))
      << what;

  xmltest::TempDir dir;
  const std::string file = dir.file("broken.xml", "<r>\n<a>\n</r>");
  const std::string fromFile = failureOf([&] { x.Parse(file, false); });
  // Searching backwards from position 0 can only match at the start, so this is a test for a
  // prefix.
  EXPECT_EQ(fromFile.rfind("Fatal Error at (file " + file + ", line 3, char ", 0), 0u) << fromFile;

  EXPECT_EQ(failureOf([&] { x.Parse(dir.path() + "/missing.xml", false); })
                .rfind("An error occured during parsing\n   Message: cannot open", 0),
            0u);
  // Validation without a grammar is an error like any other report.
  const char plain[] = "<r/>";
  // The prefix must be "Error", not "Fatal Error": a validation error is less severe for the
  // parser but throws all the same.
  EXPECT_EQ(failureOf([&] { x.Parse(plain, sizeof plain - 1, true); }).rfind("Error at (file XMLRead_ParseBufferID", 0),
            0u);
}

TEST(XmlFailures, NothingOutsideTheDocumentIsRead) {
  xmltest::TempDir dir;
  const std::string secret = dir.file("secret.txt", "SECRET-CONTENT");
  // Would add the attribute d to r if the external DTD were loaded, which the check for DEFAULTED
  // would notice.
  const std::string dtd = dir.file("ext.dtd", "<!ENTITY fromdtd 'DTD-CONTENT'><!ATTLIST r d CDATA 'DEFAULTED'>");
  const std::string doc = "<!DOCTYPE r SYSTEM \"" + dtd + "\" [<!ENTITY s SYSTEM \"" + secret +
                          "\">]><r>&s;</r>";
  // The references are ignored rather than refused: the parse has to succeed and the file's
  // content must not appear.
  cXML_Utility x = parsed(doc);
  const std::string out = written(x);
  EXPECT_EQ(out.find("SECRET"), std::string::npos) << out;
  EXPECT_EQ(out.find("DEFAULTED"), std::string::npos) << out;
  // A name that looks like a URL is read as a file name, never fetched.
  cXML_Utility y(XML_MODE_READ);
  // No file has this name, so the parse throws like one for a missing file.
  EXPECT_THROW(y.Parse(std::string("http://127.0.0.1:9/doc.xml"), false), cTextException);
}

TEST(XmlFailures, EntityExpansionAndNestingAreBounded) {
  std::string bomb = "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
  const char* names = "abcdef";
  // Every further entity holds ten references to the one before it. Expanding f would take 1 + 10
  // + 100 + 1000 + 10000 + 100000 = 111111 expansions and give a million characters.
  for (int i = 1; i < 6; ++i) {
    bomb += std::string("<!ENTITY ") + names[i] + " \"";
    for (int k = 0; k < 10; ++k) bomb += std::string("&") + names[i - 1] + ";";
    bomb += "\">";
  }
  // One reference in the content sets it off; the declarations alone expand nothing.
  bomb += "]><r>&f;</r>";
  cXML_Utility x(XML_MODE_READ);
  const std::string what = failureOf([&] { x.Parse(bomb.data(), static_cast<unsigned>(bomb.size()), false); });
  EXPECT_NE(what.find("entity expansions"), std::string::npos) << what;

  // Builds n nested elements around a leaf, so the depth is n + 1.
  auto nested = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "<e>";
    s += "<leaf/>";
    for (int i = 0; i < n; ++i) s += "</e>";
    return s;
  };
  const std::string deep = nested(999);  // 1000 levels with the leaf
  // The same object parses again after its failed attempt.
  EXPECT_TRUE(x.Parse(deep.data(), static_cast<unsigned>(deep.size()), false));
  // With the leaf this is 1001 levels, one more than the deepest text accepted above.
  const std::string tooDeep = nested(1000);
  const std::string why = failureOf([&] { x.Parse(tooDeep.data(), static_cast<unsigned>(tooDeep.size()), false); });
  EXPECT_NE(why.find("nested too deeply"), std::string::npos) << why;
}

TEST(XmlFiles, SaveToFileWritesTheWholeDocumentWhateverTheCurrentNode) {
  xmltest::TempDir dir;
  cXML_Utility x = parsed("<r><a>t</a></r>");
  ASSERT_TRUE(x.ActivateNode("a"));
  const std::string path = dir.path() + "/out.xml";
  // Longer than the new document, so leftovers would show if the file were not cut first.
  dir.file("out.xml", "previous content that is longer than the document written over it");
  x.SaveToFile(path, 0);
  // The current node is a, yet the output starts at the root.
  EXPECT_EQ(xmltest::readFile(path), kDecl + "<r>\n    <a>t</a>\n</r>\n");
  cXML_Utility back(XML_MODE_READ);
  ASSERT_TRUE(back.Parse(path, false));
  std::string v;
  EXPECT_TRUE(back.ReadNodeDataFrom("a", v, ""));
  EXPECT_EQ(v, "t");
  x.SaveToFile(dir.path() + "/no/such/folder/out.xml", 0);  // not reported, nothing written
}

TEST(XmlCharacters, TextsAreInTheLocalCharacterSet) {
  struct Case {
    const char* locale;
    std::string local;     // what the caller passes and gets back
    std::string written;   // what the document text holds
  } cases[] = {
      {"C", "\xE4\xE9", "&#228;\xE9"},
      {"C.UTF-8", "\xC3\xA4\xC3\xA9", "&#228;\xE9"},
      {"C.UTF-8", "\xE2\x82\xAC", "&#8364;"},
      {"de_DE.ISO-8859-1", "\xD6\xF8", "&#214;\xF8"},
  };
  for (const Case& c : cases) {
    // Set before any text goes in and kept until the last read, because the conversions on both
    // ways depend on the locale in force.
    xmltest::ThreadLocale loc(c.locale);
    if (!loc.ok()) {
      // A missing locale fails the test, but the other rows still run.
      ADD_FAILURE() << "locale " << c.locale << " missing (scripts/test installs it)";
      continue;
    }
    cXML_Utility w(XML_MODE_WRITE);
    ASSERT_TRUE(w.CreateDocument("r"));
    w.SaveNodeData("t", c.local);
    w.SaveNodeAttribute("a", c.local);
    const std::string out = written(w);
    // The document text does not depend on the locale: the first two rows pass different bytes and
    // get the same result. Some letters, such as U+00E4, go out as numeric references and others,
    // such as U+00E9, as one Latin-1 byte; the euro sign lies outside Latin-1 and has to be a
    // reference.
    EXPECT_EQ(out, kDecl + "<r a=\"" + c.written + "\">\n    <t>" + c.written + "</t>\n</r>\n") << c.locale;
    // Read back under the same locale, the text must return to the caller's own bytes.
    cXML_Utility back = parsed(out);
    std::string v, a;
    EXPECT_TRUE(back.ReadNodeDataFrom("t", v, ""));
    EXPECT_TRUE(back.ReadNodeAttribute("a", a, ""));
    EXPECT_EQ(v, c.local) << c.locale;
    EXPECT_EQ(a, c.local) << c.locale;
  }
  // A character the local set lacks reads as "?".
  xmltest::ThreadLocale c("C");
  cXML_Utility x = parsed("<r>&#8364;x</r>");
  std::string v;
  EXPECT_TRUE(x.ReadNodeData(v, ""));
  // Only the value handed out loses the character; the read still reports success.
  EXPECT_EQ(v, "?x");
}
