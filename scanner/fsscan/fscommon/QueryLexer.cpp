#include "scanner/fsscan/fscommon/QueryLexer.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <vector>

#include "scanner/fsscan/fscommon/WideText.h"

bool resetExpValue(char type, ExpValue& value) {
  if (type == ExpValue::NUMERIC) value.setNumericValue(0);
  else if (type == ExpValue::STRING) value.setStringValue(L"");
  else return false;
  value.setType(type);
  return true;
}

namespace {

void copyName(wchar_t out[33], const wchar_t* name) {
  out[0] = 0;
  if (name && wcslen(name) <= 32) wcscpy(out, name);
}

}  // namespace

CmdToken::CmdToken(const wchar_t* n, unsigned char result, unsigned char argType, UnaryCmd* handler)
    : argCount(1), resultType(result), argTypes{argType}, unary(handler) {
  copyName(name, n);
}

CmdToken::CmdToken(const wchar_t* n, unsigned char result, unsigned char argType1, unsigned char argType2,
                   BinaryCmd* handler)
    : argCount(2), resultType(result), argTypes{argType1, argType2}, binary(handler) {
  copyName(name, n);
}

void Lexer::setExpression(const wchar_t* text) {
  if (!text) {
    text_.clear();
    hasText_ = false;
    error_ = UNRECOGNISED;
    return;
  }
  text_ = text;
  hasText_ = true;
  pos_ = lastStart_ = 0;
  error_ = OK;
}

bool Lexer::restart() {
  if (!hasText_) return false;
  pos_ = lastStart_ = 0;
  return true;
}

void Lexer::skip() {
  while (at(pos_) == L' ') ++pos_;
}

FileMaskLookup* Lexer::keepSet() {
  std::unique_ptr<FileMaskLookup> set(new (std::nothrow) FileMaskLookup);
  if (!set) return nullptr;
  sets_.push_back(std::move(set));
  return sets_.back().get();
}

bool Lexer::checkSet() {
  skip();
  if (at(pos_) != L'{') return false;
  size_t end = text_.find(L'}', pos_ + 1);
  if (end == std::wstring::npos || end - pos_ - 1 >= FS_MAX_STRING) return false;
  std::wstring inner = text_.substr(pos_ + 1, end - pos_ - 1);
  FileMaskLookup* set = keepSet();
  if (!set) return false;
  set->insert_stringlist(inner.c_str());
  set->commit_transaction(true);
  token_.setType(TK_STRING);
  token_.setStringValue(inner.c_str());
  token_.setNumericValue(0);
  token_.set = set;
  pos_ = end + 1;
  return true;
}

bool Lexer::checkNum() {
  skip();
  size_t p = pos_;
  if (!isDigit(at(p)) && at(p) != L'.') return false;
  while (isDigit(at(p))) ++p;
  if (at(p) == L'.') {
    if (!isDigit(at(p + 1))) return false;
    ++p;
    while (isDigit(at(p))) ++p;
  }
  if (p == pos_ || p - pos_ > FS_MAX_NUMBER) return false;
  token_.setType(TK_NUMBER);
  token_.setNumericValue(static_cast<long long>(str2uint64(text_.substr(pos_, p - pos_).c_str())));
  token_.setStringValue(L"");
  token_.set = nullptr;
  pos_ = p;
  return true;
}

bool Lexer::word(const wchar_t* const* words, size_t count, int type) {
  skip();
  for (size_t i = 0; i < count; ++i) {
    if (!words[i]) continue;
    size_t n = wcslen(words[i]);
    if (text_.compare(pos_, n, words[i]) == 0) {
      token_.setType(type);
      token_.setNumericValue(static_cast<long long>(i));
      token_.set = nullptr;
      pos_ += n;
      return true;
    }
  }
  return false;
}

bool Lexer::checkSigns() {
  static const wchar_t* const k[] = {L".", L",", L";"};
  return word(k, 3, TK_PUNCT);
}

bool Lexer::checkCommand() {
  skip();
  for (size_t i = 0; i < commands_.size(); ++i) {
    size_t n = wcslen(commands_[i].name);
    if (n && text_.compare(pos_, n, commands_[i].name) == 0) {
      token_.setType(TK_COMMAND);
      token_.setNumericValue(static_cast<long long>(i));
      pos_ += n;
      return true;
    }
  }
  return false;
}

bool Lexer::checkVariable() {
  skip();
  size_t p = pos_;
  if (!isLetter(at(p))) return false;
  while (isLetter(at(p)) || isDigit(at(p))) ++p;
  if (p - pos_ >= FS_MAX_VARIABLE) return false;
  token_.setType(TK_VARIABLE);
  token_.setStringValue(text_.c_str() + pos_, static_cast<unsigned>(p - pos_));
  token_.setNumericValue(0);
  token_.set = nullptr;
  pos_ = p;
  return true;
}

bool Lexer::checkField() {
  skip();
  size_t p = pos_;
  if (at(p) != L'[' || !isLetter(at(p + 1))) return false;
  ++p;
  while (isLetter(at(p)) || isDigit(at(p))) ++p;
  if (at(p) != L']' || p - pos_ - 1 >= FS_MAX_STRING) return false;
  token_.setType(TK_FIELD);
  token_.setStringValue(text_.c_str() + pos_ + 1, static_cast<unsigned>(p - pos_ - 1));
  token_.setNumericValue(0);
  token_.set = nullptr;
  pos_ = p + 1;
  return true;
}

bool Lexer::checkStringValue() {
  skip();
  if (at(pos_) != L'"') return false;
  size_t end = text_.find(L'"', pos_ + 1);
  if (end == std::wstring::npos || end - pos_ - 1 >= FS_MAX_STRING) return false;
  token_.setType(TK_STRING);
  token_.setStringValue(text_.c_str() + pos_ + 1, static_cast<unsigned>(end - pos_ - 1));
  token_.setNumericValue(0);
  token_.set = nullptr;
  pos_ = end + 1;
  return true;
}

bool Lexer::checkOpRel() {
  static const wchar_t* const k[] = {L"==", L">=", L"<=", L">", L"<", L"!="};
  return word(k, 6, TK_RELATION);
}

bool Lexer::checkOpBool() {
  static const wchar_t* const k[] = {L"&&", L"||", L"!"};
  return word(k, 3, TK_LOGICAL);
}

bool Lexer::checkOp() {
  // Indexes 1 and 3 are the unary forms the analyser makes; the lexer never reads them.
  static const wchar_t* const k[] = {L"+", nullptr, L"-", nullptr, L"*", L"/", L"&", L"|"};
  return word(k, 8, TK_ARITH);
}

bool Lexer::checkParentesi() {
  static const wchar_t* const k[] = {L"(", L")"};
  return word(k, 2, TK_PAREN);
}

fsToken Lexer::nextToken() {
  lastStart_ = pos_;
  if (!hasText_ || at(pos_) == 0) {
    token_.setType(TK_NONE);
    token_.setStringValue(L"");
    token_.setNumericValue(0);
    token_.set = nullptr;
    error_ = END;
    return token_;
  }
  bool (Lexer::*const order[])() = {&Lexer::checkSet,    &Lexer::checkNum,         &Lexer::checkSigns,
                                    &Lexer::checkCommand, &Lexer::checkVariable,   &Lexer::checkField,
                                    &Lexer::checkStringValue, &Lexer::checkOpRel,  &Lexer::checkOpBool,
                                    &Lexer::checkOp,      &Lexer::checkParentesi};
  // A failed recogniser leaves the position after the blanks it skipped.
  for (auto check : order) {
    if ((this->*check)()) {
      error_ = OK;
      return token_;
    }
  }
  token_.setType(TK_NONE);
  token_.setStringValue(L"");
  token_.setNumericValue(0);
  token_.set = nullptr;
  error_ = UNRECOGNISED;
  return token_;
}
