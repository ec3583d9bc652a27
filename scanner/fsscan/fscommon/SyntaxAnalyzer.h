// The query language's recursive-descent analyser: parses and evaluates an expression
// against a record and variables, keeps it as a binary tree for further records, and
// finds the one field equality an index lookup can serve.  Nesting and tree depth are
// bounded so that no text can exhaust the stack.
#pragma once

#include <vector>

#include "scanner/fsscan/fscommon/Fields.h"
#include "scanner/fsscan/fscommon/QueryLexer.h"

struct TreeNode {
  TreeNode* left = nullptr;
  TreeNode* right = nullptr;
  std::vector<TreeNode*> children;  // left empty by the analyser
  fsToken token;
  unsigned depth = 1;
};

class Tree {
 public:
  Tree() = default;
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  ~Tree() { free(root_); }

  static TreeNode* createTreeNode() { return new TreeNode(); }
  TreeNode* setRoot();
  TreeNode* getRoot() const { return root_; }
  // Replaces the tree by node.
  void replaceRoot(TreeNode* node);
  // Hands the tree over to the caller and leaves this one empty.
  TreeNode* release() {
    TreeNode* r = root_;
    root_ = nullptr;
    return r;
  }
  static bool setData(TreeNode* node, const fsToken& token);
  static TreeNode* setLeftTreeNode(TreeNode* node, const fsToken* token = nullptr);
  static TreeNode* setRightTreeNode(TreeNode* node, const fsToken* token = nullptr);
  static TreeNode* getLeft(TreeNode* node) { return node ? node->left : nullptr; }
  static TreeNode* getRight(TreeNode* node) { return node ? node->right : nullptr; }
  static bool isLeaf(const TreeNode* node) { return node && !node->left && !node->right && node->children.empty(); }
  static bool preVisit(const TreeNode* node);
  static void free(TreeNode* node);
  // A new root over this tree (left) and other's (right); other is emptied.
  void merge(Tree* other);
  unsigned depth() const { return root_ ? root_->depth : 0; }

 private:
  TreeNode* root_ = nullptr;
};

class SyntaxAnalyzer {
 public:
  // Parsing and evaluation recurse: a query nested deeper than these would run the
  // thread's stack out, so such a text is a parse failure.
  enum : unsigned { MAX_NESTING = 256, MAX_TREE_DEPTH = 2000 };

  // Empties the process-wide command table.
  SyntaxAnalyzer();
  SyntaxAnalyzer(const SyntaxAnalyzer&) = delete;
  SyntaxAnalyzer& operator=(const SyntaxAnalyzer&) = delete;

  // Parses and evaluates text; true on error.
  bool parse(const wchar_t* text, Fields* fields, Fields* variables, ExpValue& result, bool caseFlag);
  // Evaluates the tree of the last successful text parse; true on error.
  bool parse(Fields* fields, Fields* variables, ExpValue& result, bool caseFlag);
  // The equality an index lookup can serve, with the field's name; false when none holds.
  bool getHashValue(ExpValue& out) const;

  static bool addCmdToken(const wchar_t* name, unsigned char resultType, unsigned char argType, UnaryCmd* handler);
  static bool addCmdToken(const wchar_t* name, unsigned char resultType, unsigned char argType1,
                          unsigned char argType2, BinaryCmd* handler);
  static bool findCmdToken(const wchar_t* name, unsigned char argType);
  static bool findCmdToken(const wchar_t* name, unsigned char argType1, unsigned char argType2);
  static size_t commandCount();

  void bExpression(ExpValue& value, bool evaluate, Tree& tree);
  void bTerm(ExpValue& value, bool evaluate, Tree& tree);
  void relation(ExpValue& value, bool evaluate, Tree& tree);
  void expression(ExpValue& value, bool evaluate, Tree& tree);
  void term(ExpValue& value, bool evaluate, Tree& tree);
  void factor(ExpValue& value, bool evaluate, Tree& tree);
  ExpValue evaluateExp(TreeNode* node);
  void l_value(const fsToken& token, ExpValue& value);
  void resolve(const fsToken& op, ExpValue& left, ExpValue& right, ExpValue& result);

  bool noExecute = false;

 private:
  void fail(const char* method, const char* text);
  void failCommand(const char* method, const char* format, const CmdToken& cmd);
  void command(fsToken& tok, ExpValue& value, bool evaluate, Tree& tree);
  bool lookup(const fsToken& token, ExpValue& value, bool tree);
  bool combine(Tree& tree, Tree& right, const fsToken& op);
  bool arith(const fsToken& op, ExpValue& left, const ExpValue& right, const char* method);
  bool compare(const fsToken& op, const ExpValue& left, const ExpValue& right, long long& out);
  void clearCandidate();

  Lexer lexer_;
  bool error_ = false;
  Fields* fields_ = nullptr;
  Fields* variables_ = nullptr;
  bool caseFlag_ = false;
  ExpValue candidate_;
  int orDepth_ = 0;
  bool candidateValid_ = true;
  Tree tree_;
  bool treeValid_ = false;
  unsigned nesting_ = 0;
  bool inTree_ = false;
};
