// The query language's values, tokens, lexer and command words.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/FileMask.h"

enum TokenType : int {
  TK_NUMBER = 0,
  TK_STRING = 1,    // a string or a set literal
  TK_FIELD = 2,     // [name]
  TK_VARIABLE = 3,
  TK_ARITH = 4,     // + 0, unary + 1, - 2, unary - 3, * 4, / 5, & 6, | 7
  TK_PAREN = 5,     // ( 0, ) 1
  TK_LOGICAL = 6,   // && 0, || 1, ! 2
  TK_RELATION = 7,  // == 0, >= 1, <= 2, > 3, < 4, != 5
  TK_COMMAND = 8,
  TK_PUNCT = 9,     // . 0, , 1, ; 2
  TK_NONE = 255,
};

enum : size_t {
  FS_MAX_VARIABLE = 1048576,  // a variable name is shorter
  FS_MAX_STRING = 4194304,    // a set, string or field value is shorter
  FS_MAX_NUMBER = 255,        // digits of a number
};

// One value: a signed 64-bit number (type 0) or a wide string (type 1), with the counts of
// constants and references it was computed from and, for a single reference, its name.
class ExpValue {
 public:
  enum : char { NUMERIC = 0, STRING = 1 };
  void setStringValue(const wchar_t* text) { str_ = text ? text : L""; }
  void setNValueString(const wchar_t* name) { name_ = name ? name : L""; }
  const wchar_t* getStringValue() const { return str_.c_str(); }
  const std::wstring& stringValue() const { return str_; }
  const wchar_t* getNValueString() const { return name_.c_str(); }
  bool hasName() const { return !name_.empty(); }
  void setNumericValue(long long v) { num_ = v; }
  long long getNumericValue() const { return num_; }
  char getType() const { return type_; }
  void setType(char t) { type_ = t; }
  int constants = 1;
  int fields = 0;
  FileMaskLookup* set = nullptr;  // of a set literal, not owned

 private:
  std::wstring str_, name_;
  long long num_ = 0;
  char type_ = NUMERIC;
};

// type 0 sets the number 0, type 1 the empty string, then the type; false for others.
bool resetExpValue(char type, ExpValue& value);

class fsToken {
 public:
  fsToken() = default;
  void setType(int type) { type_ = type; }
  int getType() const { return type_; }
  void setStringValue(const wchar_t* text) { str_ = text ? text : L""; }
  void setStringValue(const wchar_t* text, unsigned count) { str_.assign(text ? text : L"", text ? count : 0); }
  const wchar_t* getStringValue() const { return str_.c_str(); }
  void setNumericValue(long long v) { num_ = v; }
  long long getNumericValue() const { return num_; }
  unsigned char evaluate = 1;
  // Not owned: the lexer that read the set literal keeps it.
  FileMaskLookup* set = nullptr;
  // A set operand's value, computed once when a stored tree is evaluated.
  std::shared_ptr<ExpValue> cached;

 private:
  int type_ = TK_NONE;
  std::wstring str_;
  long long num_ = 0;
};

class UnaryCmd {
 public:
  virtual ~UnaryCmd() = default;
  // Non-zero fails.
  virtual int execute(ExpValue& argument, ExpValue& result) = 0;
};

class BinaryCmd {
 public:
  virtual ~BinaryCmd() = default;
  virtual int execute(ExpValue& first, ExpValue& second, ExpValue& result) = 0;
};

class CmdToken {
 public:
  CmdToken(const wchar_t* name, unsigned char resultType, unsigned char argType, UnaryCmd* handler);
  CmdToken(const wchar_t* name, unsigned char resultType, unsigned char argType1, unsigned char argType2,
           BinaryCmd* handler);
  wchar_t name[33];
  unsigned char argCount;
  unsigned char resultType;
  std::vector<unsigned char> argTypes;
  UnaryCmd* unary = nullptr;
  BinaryCmd* binary = nullptr;
};

class Lexer {
 public:
  enum { OK = 0, END = 1, UNRECOGNISED = 2 };
  // A private copy of text; null leaves no expression (error 2).
  void setExpression(const wchar_t* text);
  bool restart();
  fsToken nextToken();
  // The last token is read again.
  void back() { pos_ = lastStart_; }
  int getLastError() const { return error_; }
  void skip();
  static bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
  static bool isLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

  bool checkSet();
  bool checkNum();
  bool checkSigns();
  bool checkCommand();
  bool checkVariable();
  bool checkField();
  bool checkStringValue();
  bool checkOpRel();
  bool checkOpBool();
  bool checkOp();
  bool checkParentesi();

 private:
  wchar_t at(size_t i) const { return i < text_.size() ? text_[i] : L'\0'; }
  bool word(const wchar_t* const* words, size_t count, int type);
  // A new set kept by the lexer; null without memory.
  FileMaskLookup* keepSet();

  std::wstring text_;
  bool hasText_ = false;
  size_t pos_ = 0;
  size_t lastStart_ = 0;
  int error_ = OK;
  fsToken token_;
  std::vector<CmdToken> commands_;  // the lexer's own table; nothing enters names into it
  // The sets of the set literals read, for the lexer's life (tokens and values point to
  // them; a stored tree is evaluated while its analyser, the lexer's owner, lives).  Kept
  // for the whole process instead, every parse would add its sets for good, and a process
  // that parses criteria again and again would run out of memory.
  std::vector<std::unique_ptr<FileMaskLookup>> sets_;
};
