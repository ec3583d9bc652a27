// Decodes the input with every capacity from its length to its length plus four, in a
// buffer of exactly that size (so a write past it is caught), and encodes it and decodes
// the encoding back: full groups come back exactly, a last group of one or two bytes up
// to its first zero byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "shared/xml/xmlutil/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  std::string in(reinterpret_cast<const char*>(data), size);
  for (size_t slack = 0; slack <= 4; ++slack) {
    const size_t cap = size + slack;
    std::unique_ptr<char[]> out(new char[cap ? cap : 1]);
    int c = static_cast<int>(cap);
    if (Base64Decode(in.data(), size, out.get(), c) == 0 && (c < 0 || static_cast<size_t>(c) >= (cap ? cap : 1)))
      __builtin_trap();
  }
  // Below the length: always refused.
  if (size > 0) {
    std::unique_ptr<char[]> out(new char[size]);
    int c = static_cast<int>(size - 1);
    if (Base64Decode(in.data(), size, out.get(), c) != -1) __builtin_trap();
  }

  std::string text;
  if (!ConvertBinaryToBase64(in.data(), static_cast<int>(size), text)) __builtin_trap();
  if (text.size() != (size + 2) / 3 * 4 || text.find_first_of("\r\n") != std::string::npos) __builtin_trap();
  std::unique_ptr<char[]> back(new char[text.size() + 1]);
  int n = static_cast<int>(text.size());
  if (!ConvertBase64ToBinary(text, back.get(), n)) __builtin_trap();
  const size_t whole = size / 3 * 3;
  size_t expect = whole;
  while (expect < size && in[expect] != '\0') ++expect;
  if (static_cast<size_t>(n) != expect || memcmp(back.get(), in.data(), expect) != 0) __builtin_trap();
  return 0;
}
