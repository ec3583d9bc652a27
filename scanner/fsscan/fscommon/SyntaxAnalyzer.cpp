/*
 * Parses a criteria expression by recursive descent, computing its value at once and building a
 * tree for later evaluations. Precedence rises through bExpression (||), bTerm (&&), relation,
 * expression (+ - |), term (* / &) and factor; the operator levels give a token back to lexer_
 * when it is not theirs. parse with a text must succeed before parse without one, which walks the
 * tree through evaluateExp, l_value and resolve. Both ways share compare, arith and lookup, and
 * stop once error_ is set. While parsing, relation also notes a field == constant pair, which
 * getHashValue offers as an index key.
 */
#include "scanner/fsscan/fscommon/SyntaxAnalyzer.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cwchar>
#include <memory>

#include "scanner/fsscan/fscommon/FsTrace.h"
#include "scanner/fsscan/fscommon/WideText.h"
#include "scanner/fsscan/fscommon/Wildcard.h"

namespace {

// One table for the whole process. Constructing an analyser empties it, so commands are added
// after construction. Command tokens refer to entries by index, so entries must keep their places
// while a tree uses them.
std::vector<CmdToken> g_commands;

// A joined string must be shorter than this, which is one less than FS_MAX_STRING.
const size_t kMaxConcat = 4194303;

// Type and code are both needed, because codes repeat between types: 0 is +, (, &&, == or .
// depending on the type.
bool isOp(const fsToken& t, int type, long long value) { return t.getType() == type && t.getNumericValue() == value; }

// The registered command a command token names by its index; null for none.
const CmdToken* commandOf(const fsToken& t) {
  // The sign is tested before the cast, which would turn -1 into a huge index. The pointer leads
  // into the vector and holds only until a command is added or the table is cleared.
  const long long i = t.getNumericValue();
  return i >= 0 && static_cast<unsigned long long>(i) < g_commands.size() ? &g_commands[static_cast<size_t>(i)] : nullptr;
}

}  // namespace

TreeNode* Tree::setRoot() {
  if (!root_) root_ = createTreeNode();
  return root_;
}

// The old tree is freed first, so node must not be a part of it. Callers pass a new node or one
// taken out of another tree.
void Tree::replaceRoot(TreeNode* node) {
  free(root_);
  root_ = node;
}

bool Tree::setData(TreeNode* node, const fsToken& token) {
  if (!node) return false;
  node->token = token;
  return true;
}

// An existing child is reused and keeps its own subtrees; a null token leaves its token alone.
TreeNode* Tree::setLeftTreeNode(TreeNode* node, const fsToken* token) {
  if (!node) return nullptr;
  if (!node->left) node->left = createTreeNode();
  if (token) node->left->token = *token;
  return node->left;
}

TreeNode* Tree::setRightTreeNode(TreeNode* node, const fsToken* token) {
  if (!node) return nullptr;
  if (!node->right) node->right = createTreeNode();
  if (token) node->right->token = *token;
  return node->right;
}

bool Tree::preVisit(const TreeNode* node) {
  if (!node) return false;
  if (isLeaf(node)) return true;
  return (!node->left || preVisit(node->left)) && (!node->right || preVisit(node->right));
}

void Tree::free(TreeNode* node) {
  if (!node) return;
  free(node->left);
  free(node->right);
  for (TreeNode* c : node->children) free(c);
  delete node;
}

// Puts both trees under a new top node, which has no operator until combine sets one. Two empty
// trees stay empty.
void Tree::merge(Tree* other) {
  if (!root_ && (!other || !other->root_)) return;
  TreeNode* top = createTreeNode();
  top->left = root_;
  top->right = other ? other->root_ : nullptr;
  unsigned l = top->left ? top->left->depth : 0, r = top->right ? top->right->depth : 0;
  // Depth is kept up to date here and never recounted: subtrees of depth 3 and 1 give 4.
  top->depth = 1 + (l > r ? l : r);
  root_ = top;
  // The nodes now belong to this tree; without this the other one would still refer to them and
  // could free them too.
  if (other) other->root_ = nullptr;
}

SyntaxAnalyzer::SyntaxAnalyzer() { g_commands.clear(); }

size_t SyntaxAnalyzer::commandCount() { return g_commands.size(); }

// Commands are told apart by name and argument types together, so one name may be registered for a
// number and again for a string.
bool SyntaxAnalyzer::findCmdToken(const wchar_t* name, unsigned char argType) {
  for (const CmdToken& c : g_commands)
    if (name && wcscmp(c.name, name) == 0 && c.argCount == 1 && c.argTypes[0] == argType) return true;
  return false;
}

bool SyntaxAnalyzer::findCmdToken(const wchar_t* name, unsigned char argType1, unsigned char argType2) {
  for (const CmdToken& c : g_commands)
    if (name && wcscmp(c.name, name) == 0 && c.argCount == 2 && c.argTypes[0] == argType1 && c.argTypes[1] == argType2)
      return true;
  return false;
}

bool SyntaxAnalyzer::addCmdToken(const wchar_t* name, unsigned char resultType, unsigned char argType, UnaryCmd* handler) {
  // 32 characters and the terminator fill CmdToken::name. Types above 1 are refused because a
  // value is only a number or a string.
  if (!name || !handler || wcslen(name) > 32 || resultType > 1 || argType > 1 || findCmdToken(name, argType)) return false;
  // The handler is stored as a plain pointer that the table does not delete, so it must outlive
  // its entry.
  g_commands.emplace_back(name, resultType, argType, handler);
  return true;
}

bool SyntaxAnalyzer::addCmdToken(const wchar_t* name, unsigned char resultType, unsigned char argType1,
                                 unsigned char argType2, BinaryCmd* handler) {
  if (!name || !handler || wcslen(name) > 32 || resultType > 1 || argType1 > 1 || argType2 > 1 ||
      findCmdToken(name, argType1, argType2))
    return false;
  g_commands.emplace_back(name, resultType, argType1, argType2, handler);
  return true;
}

// Only the first failure is traced, since it is the one nearest the cause. Later calls while the
// parser unwinds just leave error_ set.
void SyntaxAnalyzer::fail(const char* method, const char* text) {
  if (!error_) FS_TRACE_MAX(method, "%s", text);
  error_ = true;
}

void SyntaxAnalyzer::clearCandidate() {
  candidate_ = ExpValue();
}

// False means the criteria give no usable key, and out is then left unchanged.
bool SyntaxAnalyzer::getHashValue(ExpValue& out) const {
  if (!candidateValid_ || !candidate_.hasName()) return false;
  out = candidate_;
  return true;
}

// Returns true on failure, in both forms of parse. A null text fails before anything is reset, so
// an earlier tree stays usable.
bool SyntaxAnalyzer::parse(const wchar_t* text, Fields* fields, Fields* variables, ExpValue& result, bool caseFlag) {
  if (!text) return true;
  error_ = false;
  fields_ = fields;
  variables_ = variables;
  caseFlag_ = caseFlag;
  clearCandidate();
  orDepth_ = 0;
  candidateValid_ = true;
  nesting_ = 0;
  inTree_ = false;
  lexer_.setExpression(text);
  tree_.replaceRoot(Tree::createTreeNode());
  // Stays false until the whole text has been accepted, which keeps the other parse from walking a
  // half-built tree.
  treeValid_ = false;
  ExpValue value;
  bExpression(value, true, tree_);
  if (error_) return true;
  // result is set before the check for trailing text, so it can change although the call then
  // reports failure.
  result = value;
  lexer_.nextToken();
  // Anything left over is an error: in 1 == 1 ) the closing parenthesis is no operator at any
  // level and ends up here.
  if (lexer_.getLastError() != Lexer::END) {
    fail("SyntaxAnalyzer::parse", "SyntaxAnalyzer::parse - expected operator.\n");
    return true;
  }
  treeValid_ = true;
  return false;
}

bool SyntaxAnalyzer::parse(Fields* fields, Fields* variables, ExpValue& result, bool caseFlag) {
  if (!treeValid_) return true;
  error_ = false;
  fields_ = fields;
  variables_ = variables;
  caseFlag_ = caseFlag;
  // Tells arith which messages to use; the lexer and the candidate are not touched in this mode.
  inTree_ = true;
  ExpValue v = evaluateExp(tree_.getRoot());
  inTree_ = false;
  if (error_) return true;
  result = v;
  return false;
}

// Makes op the root with the tree so far on its left, so 1 - 2 - 3 is stored as (1 - 2) - 3. right
// gives up its nodes.
bool SyntaxAnalyzer::combine(Tree& tree, Tree& right, const fsToken& op) {
  tree.merge(&right);
  Tree::setData(tree.getRoot(), op);
  // A chain of operators deepens the tree by one for each, and evaluateExp and free recurse over
  // that depth; the limit bounds their stack use.
  if (tree.depth() > MAX_TREE_DEPTH) {
    fail("SyntaxAnalyzer::parse", "SyntaxAnalyzer::parse - expression too long\n");
    return false;
  }
  return true;
}

void SyntaxAnalyzer::bExpression(ExpValue& value, bool evaluate, Tree& tree) {
  // Remembers whether a key was already found outside this expression, since only keys found
  // within it may be dropped below.
  const bool hadName = candidate_.hasName();
  bTerm(value, evaluate, tree);
  while (!error_) {
    fsToken op = lexer_.nextToken();
    if (!isOp(op, TK_LOGICAL, 1)) {
      lexer_.back();
      break;
    }
    // In [a] == 1 || [b] == 2 a record may match through either side, so looking up one field
    // would miss records. The candidate becomes unusable as soon as || is seen.
    candidateValid_ = false;
    ++orDepth_;
    ExpValue right;
    Tree rt;
    rt.setRoot();
    // With the left side true, the command handlers of the right side are not run. It is still
    // parsed, computed, type-checked and stored, because the tree must also serve records whose
    // left side is false.
    bool leftTrue = value.getType() == ExpValue::NUMERIC && value.getNumericValue() != 0;
    bTerm(right, evaluate && !leftTrue, rt);
    --orDepth_;
    // In [k] == 5 && ([a] == 1 || [b] == 2) the key k was found before the parenthesis, so it
    // survives; without it, a would be dropped here.
    if (!hadName) clearCandidate();
    if (error_) break;
    if (value.getType() != ExpValue::NUMERIC || right.getType() != ExpValue::NUMERIC) {
      fail("SyntaxAnalyzer::bExpression", "SyntaxAnalyzer::bExpression - bExpression operands of different types or not NUMERIC\n");
      break;
    }
    value.setNumericValue(value.getNumericValue() != 0 || right.getNumericValue() != 0 ? 1 : 0);
    if (!combine(tree, rt, op)) break;
  }
}

void SyntaxAnalyzer::bTerm(ExpValue& value, bool evaluate, Tree& tree) {
  relation(value, evaluate, tree);
  while (!error_) {
    fsToken op = lexer_.nextToken();
    if (!isOp(op, TK_LOGICAL, 0)) {
      lexer_.back();
      break;
    }
    ExpValue right;
    Tree rt;
    rt.setRoot();
    // As with ||, this only holds back command handlers; the right operand still enters the tree.
    bool leftFalse = value.getType() == ExpValue::NUMERIC && value.getNumericValue() == 0;
    relation(right, evaluate && !leftFalse, rt);
    // Every side of && must hold, so a key from one side still covers all matches, even if another
    // side held an ||. Inside the right operand of an || (orDepth_ above 0) that does not follow,
    // and the flag stays as it is.
    if (orDepth_ == 0) candidateValid_ = true;
    if (error_) break;
    if (value.getType() != ExpValue::NUMERIC || right.getType() != ExpValue::NUMERIC) {
      fail("SyntaxAnalyzer::bTerm", "SyntaxAnalyzer::bTerm - bTerm operands of different types or not NUMERIC\n");
      break;
    }
    value.setNumericValue(value.getNumericValue() != 0 && right.getNumericValue() != 0 ? 1 : 0);
    if (!combine(tree, rt, op)) break;
  }
}

// The string and number comparisons shared by parsing and the stored tree.
bool SyntaxAnalyzer::compare(const fsToken& op, const ExpValue& l, const ExpValue& r, long long& out) {
  long long code = op.getNumericValue();
  // False means that the operands cannot be compared and out is not set; the callers turn it into
  // an error.
  if (l.getType() != r.getType()) return false;
  if (l.getType() == ExpValue::NUMERIC) {
    long long a = l.getNumericValue(), b = r.getNumericValue();
    switch (code) {
      case 0: out = a == b; break;
      case 1: out = a >= b; break;
      case 2: out = a <= b; break;
      case 3: out = a > b; break;
      case 4: out = a < b; break;
      case 5: out = a != b; break;
      default: return false;
    }
    return true;
  }
  const wchar_t* a = l.getStringValue();
  const wchar_t* b = r.getStringValue();
  // Only == and != know sets and wildcards, and only in the right operand: [name] == "*.txt"
  // matches a pattern, while "*.txt" == [name] takes the field's text as the pattern. The ordering
  // operators below compare '*' and '?' as plain characters.
  if (code == 0 || code == 5) {
    bool eq;
    if (r.set) eq = r.set->find(a);
    else if (checkWildCard(b)) eq = wildvccmp(b, a, caseFlag_);
    else eq = wcsvccmp(b, a, caseFlag_) == 0;
    out = code == 0 ? eq : !eq;
    return true;
  }
  int c = wcsvccmp(a, b, caseFlag_);
  switch (code) {
    case 1: out = c >= 0; break;
    case 2: out = c <= 0; break;
    case 3: out = c > 0; break;
    case 4: out = c < 0; break;
    default: return false;
  }
  return true;
}

void SyntaxAnalyzer::relation(ExpValue& value, bool evaluate, Tree& tree) {
  expression(value, evaluate, tree);
  if (error_) return;
  // At most one relation operator is taken, so 1 < 2 < 3 leaves the second < for parse to reject,
  // while (1 < 2) == 1 is accepted.
  fsToken op = lexer_.nextToken();
  if (op.getType() != TK_RELATION) {
    lexer_.back();
    return;
  }
  ExpValue right;
  Tree rt;
  rt.setRoot();
  expression(right, evaluate, rt);
  if (error_) return;
  if (value.getType() != right.getType()) {
    fail("SyntaxAnalyzer::relation", "SyntaxAnalyzer::relation - relation operands of different types!\n");
    return;
  }
  // The counts tell what an operand was made of. [size] has fields 1 and constants 0, a reference;
  // [size] + 1 adds up to 1 and 1, which is neither a reference nor a constant and gives no key.
  const bool leftRef = value.fields == 1 && value.constants == 0;
  const bool rightRef = right.fields == 1 && right.constants == 0;
  const bool leftConst = value.constants > 0 && value.fields == 0;
  const bool rightConst = right.constants > 0 && right.fields == 0;
  // The first equality found is kept: [a] == 1 && [b] == 2 offers a with the value 1. A right-hand
  // text with wildcards stands for many values and cannot be a key.
  if (op.getNumericValue() == 0 && !candidate_.hasName()) {
    // A set on the right is matched member by member; its own text is no key to look up.
    if (leftRef && rightConst && !right.set &&
        (right.getType() == ExpValue::NUMERIC || !checkWildCard(right.getStringValue()))) {
      candidate_ = right;
      candidate_.setNValueString(value.getNValueString());
    } else if (leftConst && rightRef && right.getType() == ExpValue::NUMERIC) {
      // A text constant on the left is no candidate: the pattern is then the record's own
      // value, and a stored value that holds '*' or '?' matches texts it does not equal, so
      // a lookup of the constant would miss records the expression accepts.
      candidate_ = value;
      candidate_.setNValueString(right.getNValueString());
    }
  }
  long long out = 0;
  if (!compare(op, value, right, out)) {
    fail("SyntaxAnalyzer::relation", "SyntaxAnalyzer::relation - relation operands of different types!\n");
    return;
  }
  int constants, fieldsCount;
  if (op.getNumericValue() == 0) {
    bool ref = leftRef || rightRef;
    constants = ref ? 0 : 1;
    fieldsCount = ref ? 1 : 0;
  } else {
    constants = value.constants + right.constants;
    fieldsCount = value.fields + right.fields;
  }
  // A fresh value drops the operand's string type, name and set, so that comparing texts also
  // yields a plain 0 or 1 for && and ||.
  value = ExpValue();
  value.setNumericValue(out);
  value.constants = constants;
  value.fields = fieldsCount;
  combine(tree, rt, op);
}

// a op b for numbers (and + for strings); false with the error set when the types do not fit.
bool SyntaxAnalyzer::arith(const fsToken& op, ExpValue& l, const ExpValue& r, const char* method) {
  const long long code = op.getNumericValue();
  if (l.getType() == ExpValue::STRING && r.getType() == ExpValue::STRING && code == 0) {
    // The lengths are checked before the joined string is built; a sum of 4194302 characters still
    // fits.
    if (l.stringValue().size() + r.stringValue().size() >= kMaxConcat) {
      fail(method, inTree_ ? "SyntaxTree::resolve - string space not available for concatenation\n"
                           : "SyntaxAnalyzer::expression - string space not available for concatenation\n");
      return false;
    }
    l.setStringValue((l.stringValue() + r.stringValue()).c_str());
    return true;
  }
  if (l.getType() != ExpValue::NUMERIC || r.getType() != ExpValue::NUMERIC) {
    if (!inTree_ && (code == 2 || code == 7) && (l.getType() == ExpValue::STRING || r.getType() == ExpValue::STRING) &&
        l.getType() == r.getType()) {
      char msg[96];
      snprintf(msg, sizeof msg, "SyntaxAnalyzer::expression - operator '%s' not permitted on string type\n",
               code == 2 ? "-" : "|");
      fail(method, msg);
    } else if (inTree_) {
      // In the stored tree a type mismatch is flagged without a trace.
      error_ = true;
    } else {
      fail(method, code >= 4 && code <= 6 ? "SyntaxAnalyzer::term - term operands of different types or not NUMERIC\n"
                                          : "SyntaxAnalyzer::expression - expression operands of different types or not NUMERIC\n");
    }
    return false;
  }
  const long long a = l.getNumericValue(), b = r.getNumericValue();
  // Sums, differences and products are formed unsigned, where overflow wraps; in signed arithmetic
  // it would be undefined. 9223372036854775807 + 1 becomes -9223372036854775808.
  const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
  long long v;
  switch (code) {
    case 0: v = static_cast<long long>(ua + ub); break;
    case 2: v = static_cast<long long>(ua - ub); break;
    case 4: v = static_cast<long long>(ua * ub); break;
    case 5:
      // Besides zero, the smallest number divided by -1 is refused, because its quotient does not
      // fit in 64 bits.
      if (b == 0 || (a == LLONG_MIN && b == -1)) {
        fail(method, inTree_ ? "SyntaxTree::resolve - division not defined\n" : "SyntaxAnalyzer::term - division not defined\n");
        return false;
      }
      v = a / b;
      break;
    // Both bit operators work on the low 32 bits, when parsing and in the stored tree alike:
    // with all 64 bits in the tree, a record evaluated again could get another value than
    // the same record got when the text was parsed.
    case 6: v = static_cast<long long>(static_cast<uint32_t>(ua) & static_cast<uint32_t>(ub)); break;
    // For example 4294967296 | 1 is 1, as the low 32 bits of the left operand are all zero.
    case 7: v = static_cast<long long>(static_cast<uint32_t>(ua) | static_cast<uint32_t>(ub)); break;
    default: error_ = true; return false;
  }
  l.setNumericValue(v);
  l.constants += r.constants;
  l.fields += r.fields;
  return true;
}

// +, - and | share one level and group from the left, unlike in C: 1 | 2 + 1 is (1 | 2) + 1 = 4.
void SyntaxAnalyzer::expression(ExpValue& value, bool evaluate, Tree& tree) {
  term(value, evaluate, tree);
  while (!error_) {
    fsToken op = lexer_.nextToken();
    if (!(isOp(op, TK_ARITH, 0) || isOp(op, TK_ARITH, 2) || isOp(op, TK_ARITH, 7))) {
      lexer_.back();
      break;
    }
    ExpValue right;
    Tree rt;
    rt.setRoot();
    term(right, evaluate, rt);
    if (error_ || !arith(op, value, right, "SyntaxAnalyzer::expression")) break;
    if (!combine(tree, rt, op)) break;
  }
}

// & ranks with * and /, above +, so 4 + 6 & 3 is 4 + (6 & 3) = 6.
void SyntaxAnalyzer::term(ExpValue& value, bool evaluate, Tree& tree) {
  factor(value, evaluate, tree);
  while (!error_) {
    fsToken op = lexer_.nextToken();
    if (!(isOp(op, TK_ARITH, 4) || isOp(op, TK_ARITH, 5) || isOp(op, TK_ARITH, 6))) {
      lexer_.back();
      break;
    }
    ExpValue right;
    Tree rt;
    rt.setRoot();
    factor(right, evaluate, rt);
    if (error_) break;
    if (value.getType() != ExpValue::NUMERIC || right.getType() != ExpValue::NUMERIC) {
      fail("SyntaxAnalyzer::term", "SyntaxAnalyzer::term - term operands of different types or not NUMERIC\n");
      break;
    }
    if (!arith(op, value, right, "SyntaxAnalyzer::term")) break;
    if (!combine(tree, rt, op)) break;
  }
}

// Fetches a field or variable from the sets given to the current parse call, so the same token
// yields another record's value on the next call. value is written only on success.
bool SyntaxAnalyzer::lookup(const fsToken& token, ExpValue& value, bool tree) {
  Fields* from = token.getType() == TK_FIELD ? fields_ : variables_;
  Field* f = from ? from->name(token.getStringValue()) : nullptr;
  if (!f) {
    fail(tree ? "SyntaxTree::l_value" : "SyntaxAnalyzer::factor",
         tree ? "SyntaxTree::l_value - variable specified not found!\n" : "SyntaxAnalyzer::factor - variable specified not found!\n");
    return false;
  }
  ExpValue v;
  // Marks the value as a single reference, which is what relation looks for when it picks a key.
  v.constants = 0;
  v.fields = 1;
  v.setNValueString(token.getStringValue());
  switch (f->getType()) {
    case FT_INT8: v.setNumericValue(static_cast<Int8Field*>(f)->value()); break;
    case FT_INT16: v.setNumericValue(static_cast<Int16Field*>(f)->value()); break;
    case FT_INT32: v.setNumericValue(static_cast<Int32Field*>(f)->value()); break;
    // The bits are kept but read as signed, so field values above 9223372036854775807 compare as
    // negative numbers.
    case FT_INT64: v.setNumericValue(static_cast<long long>(static_cast<Int64Field*>(f)->value())); break;
    case FT_TEXT: {
      const wchar_t* s = static_cast<TextField*>(f)->value();
      if (wcslen(s) >= FS_MAX_STRING) {
        fail(tree ? "SyntaxTree::l_value" : "SyntaxAnalyzer::factor",
             tree ? "SyntaxTree::l_value - string space not available\n" : "SyntaxAnalyzer::factor - string space not available\n");
        return false;
      }
      v.setType(ExpValue::STRING);
      // The text is copied, so the value stays intact when the record is refilled.
      v.setStringValue(s);
      break;
    }
    default:
      if (tree) error_ = true;
      else fail("SyntaxAnalyzer::factor", "SyntaxAnalyzer::factor - typeXXX unknown!\n");
      return false;
  }
  value = v;
  return true;
}

void SyntaxAnalyzer::factor(ExpValue& value, bool evaluate, Tree& tree) {
  if (error_) return;
  // Parentheses, signs, ! and command arguments all come back to factor, so this one counter
  // bounds the parser's recursion.
  if (++nesting_ > MAX_NESTING) {
    fail("SyntaxAnalyzer::factor", "SyntaxAnalyzer::factor - expression nested too deeply\n");
    --nesting_;
    return;
  }
  fsToken tok = lexer_.nextToken();
  switch (tok.getType()) {
    case TK_NUMBER:
    case TK_STRING: {
      ExpValue v;
      if (tok.getType() == TK_STRING) {
        v.setType(ExpValue::STRING);
        v.setStringValue(tok.getStringValue());
        v.set = tok.set;
      } else {
        v.setNumericValue(tok.getNumericValue());
      }
      value = v;
      tok.evaluate = evaluate;
      Tree::setData(tree.setRoot(), tok);
      break;
    }
    case TK_FIELD:
    case TK_VARIABLE:
      if (lookup(tok, value, false)) Tree::setData(tree.setRoot(), tok);
      break;
    case TK_ARITH:
    case TK_LOGICAL: {
      const bool sign = tok.getType() == TK_ARITH;
      // The lexer's + and - arrive with their binary codes 0 and 2 here too; being at the start of
      // an operand is what makes them signs.
      if (sign ? !(tok.getNumericValue() == 0 || tok.getNumericValue() == 2) : tok.getNumericValue() != 2) {
        fail("SyntaxAnalyzer::factor", sign ? "SyntaxAnalyzer::factor - expected '+' or '-'!\n" : "SyntaxAnalyzer::factor - expected '!'\n");
        break;
      }
      const bool hadName = candidate_.hasName();
      Tree sub;
      sub.setRoot();
      factor(value, evaluate, sub);
      // !([a] == 1) accepts the records a lookup of 1 would not find, so a key found under ! is
      // dropped. In [k] == 5 && !([a] == 1) the earlier k remains.
      if (!sign && !hadName) clearCandidate();
      if (error_) break;
      if (value.getType() != ExpValue::NUMERIC) {
        fail("SyntaxAnalyzer::factor", "SyntaxAnalyzer::factor - factor operand is not NUMERIC\n");
        break;
      }
      if (sign && tok.getNumericValue() == 2)
        value.setNumericValue(static_cast<long long>(0 - static_cast<uint64_t>(value.getNumericValue())));
      else if (!sign)
        value.setNumericValue(value.getNumericValue() == 0 ? 1 : 0);
      // Stored under the unary codes 1 and 3, so that resolve can tell a sign from an addition or
      // subtraction.
      if (sign) tok.setNumericValue(tok.getNumericValue() == 0 ? 1 : 3);
      TreeNode* node = Tree::createTreeNode();
      node->token = tok;
      node->left = sub.release();
      // An empty node in the unused place; evaluateExp turns it into a default value that resolve
      // ignores for unary operators.
      node->right = Tree::createTreeNode();
      // This node is built without merge, so its depth has to be set by hand before the limit is
      // tested.
      node->depth = 1 + (node->left ? node->left->depth : 0);
      tree.replaceRoot(node);
      if (tree.depth() > MAX_TREE_DEPTH) fail("SyntaxAnalyzer::parse", "SyntaxAnalyzer::parse - expression too long\n");
      break;
    }
    case TK_PAREN:
      if (tok.getNumericValue() == 1) break;  // consumed, the operand stays as it was
      // The inner expression fills the same tree: parentheses get no node, as the shape of the
      // tree already holds the grouping.
      bExpression(value, evaluate, tree);
      if (error_) break;
      if (!isOp(lexer_.nextToken(), TK_PAREN, 1)) fail("SyntaxAnalyzer::factor", "SyntaxAnalyzer::factor - expected ')'\n");
      break;
    case TK_COMMAND:
      command(tok, value, evaluate, tree);
      break;
    default:
      fail("SyntaxAnalyzer::factor", "SyntaxAnalyzer::factor - unexpected sequence!\n");
      break;
  }
  --nesting_;
}

void SyntaxAnalyzer::failCommand(const char* method, const char* format, const CmdToken& cmd) {
  if (!error_) FS_TRACE_MAX(method, format, cmd.name);
  error_ = true;
}

// name "(" argument ["," argument] ")": the arguments are logical expressions stored as
// the node's left and right subtrees.
void SyntaxAnalyzer::command(fsToken& tok, ExpValue& value, bool evaluate, Tree& tree) {
  const char* m = "SyntaxAnalyzer::factor";
  const CmdToken* cmd = commandOf(tok);
  if (!cmd) {
    fail(m, "SyntaxAnalyzer::factor - unexpected sequence!\n");
    return;
  }
  if (!isOp(lexer_.nextToken(), TK_PAREN, 0)) {
    failCommand(m, "SyntaxAnalyzer::factor - command[%S]: '(' expected!\n", *cmd);
    return;
  }
  // Handlers take one or two arguments; other counts have no execute form to call.
  if (cmd->argCount != 1 && cmd->argCount != 2) {
    failCommand(m, "SyntaxAnalyzer::factor - command specified (%S) n_args not supported!\n", *cmd);
    return;
  }
  ExpValue first, second;
  Tree firstTree, secondTree;
  firstTree.setRoot();
  bExpression(first, evaluate, firstTree);
  if (error_) return;
  // The argument is checked even when the command will not run, so a wrong type shows up at parse
  // time whatever the record holds.
  if (first.getType() != cmd->argTypes[0]) {
    failCommand(m,
                cmd->argCount == 1 ? "SyntaxAnalyzer::factor - command[%S]: parameter type mismatch!\n"
                                   : "SyntaxAnalyzer::factor - command[%S]: first parameter type mismatch!\n",
                *cmd);
    return;
  }
  if (cmd->argCount == 2) {
    if (!isOp(lexer_.nextToken(), TK_PUNCT, 1)) {
      failCommand(m, "SyntaxAnalyzer::factor - command[%S]: ',' expected!\n", *cmd);
      return;
    }
    secondTree.setRoot();
    bExpression(second, evaluate, secondTree);
    if (error_) return;
    if (second.getType() != cmd->argTypes[1]) {
      failCommand(m, "SyntaxAnalyzer::factor - command[%S]: second parameter type mismatch!\n", *cmd);
      return;
    }
  }
  if (!isOp(lexer_.nextToken(), TK_PAREN, 1)) {
    failCommand(m, "SyntaxAnalyzer::factor - command[%S]: ')' expected!\n", *cmd);
    return;
  }
  ExpValue result;
  // Gives the result its declared type and an empty value first. If the handler is held back, as
  // in 0 && with a command on its right, the type checks further up still work on this 0 or empty
  // string.
  resetExpValue(static_cast<char>(cmd->resultType), result);
  if (noExecute) {
    FS_TRACE_MAX(m, "SyntaxAnalyzer::factor - command[%S]: resetting factorValue [%d]!\n", cmd->name,
                 static_cast<int>(cmd->resultType));
  } else if (evaluate) {
    FS_TRACE_MAX(m, "SyntaxAnalyzer::factor - executing command[%S]...\n", cmd->name);
    const int rc = cmd->argCount == 1 ? cmd->unary->execute(first, result) : cmd->binary->execute(first, second, result);
    // A failing handler fails the whole parse; no node is stored and value keeps its old content.
    if (rc != 0) {
      failCommand(m, "SyntaxAnalyzer::factor - command[%S]: execute failed!\n", *cmd);
      return;
    }
  }
  value = result;
  tok.evaluate = evaluate;
  TreeNode* node = Tree::createTreeNode();
  node->token = tok;
  node->left = firstTree.release();
  // A one-argument command gets an empty right node, like a sign or !.
  node->right = cmd->argCount == 2 ? secondTree.release() : Tree::createTreeNode();
  node->depth = 1 + std::max(node->left ? node->left->depth : 0, node->right ? node->right->depth : 0);
  tree.replaceRoot(node);
  if (tree.depth() > MAX_TREE_DEPTH) fail("SyntaxAnalyzer::parse", "SyntaxAnalyzer::parse - expression too long\n");
}

// Computes a leaf of the stored tree. The set pointer is passed on uncopied, so the lexer that
// owns the set must still exist.
void SyntaxAnalyzer::l_value(const fsToken& token, ExpValue& value) {
  switch (token.getType()) {
    case TK_NUMBER: {
      ExpValue v;
      v.setNumericValue(token.getNumericValue());
      value = v;
      break;
    }
    case TK_STRING: {
      ExpValue v;
      v.setType(ExpValue::STRING);
      v.setStringValue(token.getStringValue());
      v.set = token.set;
      value = v;
      break;
    }
    case TK_FIELD:
    case TK_VARIABLE:
      lookup(token, value, true);
      break;
    // Covers the empty placeholder nodes: value stays as the caller made it, the number 0.
    default:
      break;
  }
}

// Applies one stored operator to operands that are already computed. Skipping an operand is
// decided earlier, in evaluateExp.
void SyntaxAnalyzer::resolve(const fsToken& op, ExpValue& left, ExpValue& right, ExpValue& result) {
  const int type = op.getType();
  const long long code = op.getNumericValue();
  if (type == TK_COMMAND) {
    const CmdToken* cmd = commandOf(op);
    if (!cmd || (cmd->argCount != 1 && cmd->argCount != 2)) {
      if (!error_) FS_TRACE_MAX("SyntaxTree::resolve", "SyntaxTree::resolve - command[%S] not supported\n", cmd ? cmd->name : L"");
      error_ = true;
      return;
    }
    // The types are checked again because the fields passed to this evaluation may have other
    // types than those at parse time.
    if (left.getType() != cmd->argTypes[0] || (cmd->argCount == 2 && right.getType() != cmd->argTypes[1])) {
      failCommand("SyntaxTree::resolve", "SyntaxTree::resolve - command[%S], arguments type mismatch\n", *cmd);
      return;
    }
    ExpValue out;
    resetExpValue(static_cast<char>(cmd->resultType), out);
    // With noExecute the result is the declared type's empty value, as in command.
    if (!noExecute) {
      const int rc = cmd->argCount == 1 ? cmd->unary->execute(left, out) : cmd->binary->execute(left, right, out);
      if (rc != 0) {
        failCommand("SyntaxAnalyzer::resolve", "SyntaxAnalyzer::resolve - command[%S]: execute failed!\n", *cmd);
        return;
      }
    }
    result = out;
    return;
  }
  if (type == TK_ARITH && (code == 1 || code == 3)) {
    if (left.getType() != ExpValue::NUMERIC) {
      error_ = true;
      return;
    }
    result = left;
    // Negated as unsigned, as in factor, so that the smallest number wraps to itself.
    if (code == 3) result.setNumericValue(static_cast<long long>(0 - static_cast<uint64_t>(left.getNumericValue())));
    return;
  }
  if (type == TK_LOGICAL && code == 2) {
    if (left.getType() != ExpValue::NUMERIC) {
      error_ = true;
      return;
    }
    result = ExpValue();
    result.setNumericValue(left.getNumericValue() == 0 ? 1 : 0);
    return;
  }
  if (type == TK_ARITH) {
    // arith writes into its left operand, so it works on a copy made in result.
    result = left;
    arith(op, result, right, "SyntaxTree::resolve");
    return;
  }
  long long out = 0;
  if (type == TK_LOGICAL) {
    if (left.getType() != ExpValue::NUMERIC || right.getType() != ExpValue::NUMERIC) {
      error_ = true;
      return;
    }
    out = code == 0 ? (left.getNumericValue() != 0 && right.getNumericValue() != 0)
                    : (left.getNumericValue() != 0 || right.getNumericValue() != 0);
  } else if (type != TK_RELATION || !compare(op, left, right, out)) {
    error_ = true;
    return;
  }
  result = ExpValue();
  result.setNumericValue(out);
}

// Computes the left side, then the right, then the operator. After an error the returned value is
// only a default, so callers look at error_ first.
ExpValue SyntaxAnalyzer::evaluateExp(TreeNode* node) {
  ExpValue value;
  if (!node || error_) return value;
  // Operators have two children, the unary ones with a placeholder, so a node without any is an
  // operand.
  if (!node->left && !node->right) {
    l_value(node->token, value);
    return value;
  }
  ExpValue left = evaluateExp(node->left);
  if (error_) return ExpValue();
  const fsToken& op = node->token;
  // Here the right side is not visited at all: in [n] != 0 && 10 / [n] > 1 the division is not
  // reached when n is 0.
  if (isOp(op, TK_LOGICAL, 0) && left.getType() == ExpValue::NUMERIC && left.getNumericValue() == 0) {
    value.setNumericValue(0);
    return value;
  }
  // Only an exact 1 takes this shortcut. A left side of 5 goes on through the right side, and
  // resolve then gives 1 as well.
  if (isOp(op, TK_LOGICAL, 1) && left.getType() == ExpValue::NUMERIC && left.getNumericValue() == 1) {
    value.setNumericValue(1);
    return value;
  }
  TreeNode* r = node->right;
  ExpValue right;
  // Caching is limited to the right operand, the side on which compare looks for a set. It saves
  // copying the literal's text for each record.
  if (r && r->token.set && r->token.cached) {
    right = *r->token.cached;
  } else {
    right = evaluateExp(r);
    if (error_) return ExpValue();
    // A set operand's value never changes: kept for the next evaluation.
    if (r && r->token.set) r->token.cached = std::make_shared<ExpValue>(right);
  }
  resolve(op, left, right, value);
  return value;
}
