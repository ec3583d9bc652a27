// Building trees and looking values up.
#include <gtest/gtest.h>

#include "scanner/probe/vt/vt.h"

namespace {

// The root holds A and C. A has x = 5 and name, and two children both called B, with n = 7 and n =
// 8, which lets tests tell the first from the second. The caller owns the root and deletes only
// that.
VtNode* sample() {
  VtNode* root = new VtNode("");
  VtNode* a = new VtNode("A");
  a->addValue(VtVariant::makeInt("x", 5));
  a->addValue(VtVariant::makeString("name", "first"));
  VtNode* b = new VtNode("B");
  b->addValue(VtVariant::makeString("s", "hello world"));
  b->addValue(VtVariant::makeInt("n", 7));
  a->addChild(b);
  VtNode* b2 = new VtNode("B");
  b2->addValue(VtVariant::makeInt("n", 8));
  a->addChild(b2);
  root->addChild(a);
  root->addChild(new VtNode("C"));
  return root;
}

TEST(VtTree, ListsKeepInsertionOrder) {
  VtNode n("N");
  n.addValue(VtVariant::makeInt("a", 1));
  n.addValue(VtVariant::makeInt("b", 2));
  // A repeated name is appended as a third entry; it does not replace the first.
  n.addValue(VtVariant::makeInt("a", 3));
  ASSERT_NE(n.values, nullptr);
  EXPECT_STREQ(n.values->name, "a");
  EXPECT_STREQ(n.values->next->name, "b");
  EXPECT_EQ(n.values->next->next->value.i, 3);
  EXPECT_EQ(n.values->next->next->next, nullptr);
  // The first value of a name wins.
  EXPECT_EQ(n.getValue("a")->value.i, 1);
}

TEST(VtTree, ChildrenByNameAndIndex) {
  VtNode* root = sample();
  VtNode* a = root->getChild("A", 0);
  ASSERT_NE(a, nullptr);
  // The index counts only children of the given name, from 0, so 1 is the B with n = 8.
  EXPECT_EQ(a->getChild("B", 1)->getValue("n")->value.i, 8);
  EXPECT_EQ(a->getChild("B", 2), nullptr);
  // A null name makes the index count all children. Both children of A are called B, so the two
  // ways meet at the same node.
  EXPECT_EQ(a->getChild(nullptr, 1), a->getChild("B", 1));
  // The std::string makes this a comparison of text rather than of pointers.
  EXPECT_EQ(root->getChild(nullptr, 1)->name, std::string("C"));
  EXPECT_EQ(root->getChild("Z", 0), nullptr);
  delete root;
}

TEST(VtTree, DottedPathsAndTypedDefaults) {
  VtNode* root = sample();
  // Without a default the variant itself is returned. With one, the type of the default decides
  // whether an integer or a string is asked for.
  EXPECT_EQ(root->getValue("A", "x")->value.i, 5);
  EXPECT_STREQ(root->getValue("A.B", "s", "dflt"), "hello world");
  // The first child of a name is taken at every step.
  EXPECT_EQ(root->getValue("A.B", "n", -1), 7);
  EXPECT_EQ(root->getValue("A.Q", "n", -1), -1);
  EXPECT_EQ(root->getValue("A", "missing", -2), -2);
  // A string read as an integer, and an integer read as a string, give the default.
  EXPECT_EQ(root->getValue("A", "name", 99), 99);
  EXPECT_STREQ(root->getValue("A", "x", "dflt"), "dflt");
  // A null or empty path is the node itself.
  VtNode* a = root->getChild("A", 0);
  EXPECT_EQ(a->getValue(nullptr, "x", 0), 5);
  EXPECT_EQ(a->getValue("", "x", 0), 5);
  delete root;
}

TEST(VtTree, CopiesAreMadeAndNullSourcesStayNull) {
  char text[] = "abc";
  char* copy = vtStrDup(text);
  // Changing the source after the copy proves that the copy has its own memory.
  text[0] = 'z';
  EXPECT_STREQ(copy, "abc");
  free(copy);
  // The cast chooses between the narrow and the wide overload, which a bare nullptr could not.
  EXPECT_EQ(vtStrDup(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(vtStrDup(static_cast<const wchar_t*>(nullptr)), nullptr);
  EXPECT_EQ(vtBufDup(nullptr, 4), nullptr);
  wchar_t* w = vtStrDup(L"\u00e9t\u00e9");
  EXPECT_EQ(std::wstring(w), L"\u00e9t\u00e9");
  free(w);
}

TEST(VtLookup, ResponseLookups) {
  VtExecInfo info;
  EXPECT_EQ(vtGetValue(&info, "A", "x"), nullptr);
  EXPECT_EQ(vtGetNode(&info, "A", 0), nullptr);
  EXPECT_EQ(vtGetValue(static_cast<VtExecInfo*>(nullptr), "A", "x", 3), 3);
  // The response takes over the tree and frees it at the end of the test, so there is no delete
  // here.
  info.root = sample();
  EXPECT_EQ(vtGetValue(&info, "A", "x", -1), 5);
  EXPECT_STREQ(vtGetValue(&info, "A.B", "s", "none"), "hello world");
  EXPECT_STREQ(vtGetValue(&info, "A", "x", "none"), "none");
  EXPECT_EQ(vtGetValue(&info, "A", "name", 4), 4);
  EXPECT_EQ(vtGetValue(static_cast<const VtVariant*>(nullptr), 6), 6);
  EXPECT_STREQ(vtGetValue(static_cast<const VtVariant*>(nullptr), "d"), "d");
  // A negative index counts as 0; a null name is the root.
  EXPECT_EQ(vtGetNode(&info, "A", -3), info.root->getChild("A", 0));
  EXPECT_EQ(vtGetNode(&info, nullptr, 0), info.root);
  EXPECT_EQ(vtGetNode(&info, "C", 1), nullptr);
}

TEST(VtTreeDeathTest, ProgrammingErrorsAreAssertions) {
#ifdef NDEBUG
  // The skip returns from the test, so none of the calls below run when nothing would stop them.
  GTEST_SKIP() << "assertions are compiled out in this build (NDEBUG)";
#endif
  // In this style the test binary is started anew for each death check, instead of going on from a
  // plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  VtNode n("N");
  // The patterns match the expression text that assert prints, so renaming a checked parameter or
  // rewording its condition breaks these tests.
  EXPECT_DEATH(n.addValue(nullptr), "v != 0");
  EXPECT_DEATH(n.addChild(nullptr), "n != 0");
  EXPECT_DEATH(n.getValue(static_cast<const char*>(nullptr)), "name != 0");
  EXPECT_DEATH(n.getValue("A", nullptr), "name != 0");
  // The variant lives on the stack, which a node's list could not own. The assertion ends the
  // child process before that matters.
  EXPECT_DEATH(
      {
        VtVariant v;
        n.addValue(&v);
      },
      "v->name != 0");
  EXPECT_DEATH(vtDumpValue(nullptr, 0), "value != 0");
  // The name has to be cleared by hand after construction. This happens only in the child process,
  // so the test itself never holds the damaged node.
  EXPECT_DEATH(
      {
        VtNode bad("x");
        free(bad.name);
        bad.name = nullptr;
        vtDumpNode(&bad, 0);
      },
      "node->name != 0");
}

}  // namespace
