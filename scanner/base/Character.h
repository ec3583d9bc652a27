// A boxed wide character with its digit conversions.
#pragma once

#include <wchar.h>

#include "scanner/base/Object.h"

class Character : public Object {
 public:
  static const int MIN_VALUE = 0;
  static const int MAX_VALUE = 0xFFFF;
  static const int MIN_RADIX = 2;
  static const int MAX_RADIX = 36;

  explicit Character(wchar_t value) : value(value) {}

  bool equals(const Object* other) const override;
  long hashCode() const override { return (long)value; }
  String toString() const override;
  virtual wchar_t charValue() const { return value; }

  // The digit's character ('0'..'9', 'a'..'z'); 0 for a radix outside 2..36 or a digit
  // outside 0..35.
  static wchar_t forDigit(int digit, int radix);
  // The value of ch in radix, or -1.
  static int digit(wchar_t ch, int radix);

 private:
  wchar_t value;
};
