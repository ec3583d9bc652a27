#include "scanner/base/Character.h"

#include "scanner/base/String.h"

bool Character::equals(const Object* other) const {
  // Read as a Character only when it is one: a null or other object would be read
  // past its end.
  const Character* c = dynamic_cast<const Character*>(other);
  return c && c->value == value;
}

String Character::toString() const {
  wchar_t one[2] = {value, 0};
  return String(one, 1);
}

wchar_t Character::forDigit(int digit, int radix) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  if (radix < MIN_RADIX || radix > MAX_RADIX || digit < 0 || digit > 35) return 0;
  return (wchar_t)kDigits[digit];
}

int Character::digit(wchar_t ch, int radix) {
  // Zero digits of the scripts that count as decimal digits; the table ends with 0.
  static const wchar_t kZeros[] = {0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0BE6,
                                   0x0C66, 0x0CE6, 0x0D66, 0x0E50, 0x0ED0, 0x0F20, 0};
  int value = -1;
  if (ch >= L'0' && ch <= L'9') {
    value = ch - L'0';
  } else if (ch >= L'A' && ch <= L'Z') {
    value = ch - L'A' + 10;
  } else if (ch >= L'a' && ch <= L'z') {
    value = ch - L'a' + 10;
  } else if (radix == 10) {
    for (const wchar_t* z = kZeros; *z; ++z)
      if (ch >= *z && ch <= *z + 9) {
        value = ch - *z;
        break;
      }
  }
  if (radix < MIN_RADIX || radix > MAX_RADIX || value >= radix) return -1;
  return value;
}
