// Base64 on one line.  Every write into the caller's buffer is checked against its
// capacity before it is made: a group that would not fit ends the call with -1.
#include "shared/xml/xmlutil/base64.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

const char* _cpBase64Encoding = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

namespace {

constexpr unsigned char kPad = 64;

// Value of each byte: its index in the alphabet; "=" 64; anything else 0.
struct DecodeTable {
  unsigned char v[256];
  DecodeTable() {
    memset(v, 0, sizeof v);
    for (unsigned i = 0; i < 65; ++i) v[static_cast<unsigned char>(_cpBase64Encoding[i])] = static_cast<unsigned char>(i);
  }
};
const DecodeTable kDecode;

// Work buffer of the encoders: ten bytes per input byte and one.
unsigned long encodeRoom(unsigned long n) { return n * 10 + 1; }

}  // namespace

int Base64Encode(char* input, unsigned long length, char* output, unsigned long& capacity) {
  if (length > capacity) return -1;
  if (length == 0) {
    if (capacity > 0) output[0] = '\0';
    capacity = 0;
    return 0;
  }
  const char* a = _cpBase64Encoding;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(input);
  const unsigned long cap = capacity;
  unsigned long w = 0;
  for (unsigned long i = 0; i < length; i += 3) {
    if (w + 4 > cap) {  // the group itself would not fit
      if (w < cap) output[w] = '\0';
      return -1;
    }
    const unsigned long left = length - i;
    const unsigned b0 = in[i], b1 = left > 1 ? in[i + 1] : 0, b2 = left > 2 ? in[i + 2] : 0;
    output[w] = a[b0 >> 2];
    output[w + 1] = a[((b0 & 0x03) << 4) | (b1 >> 4)];
    output[w + 2] = left > 1 ? a[((b1 & 0x0F) << 2) | (b2 >> 6)] : '=';
    output[w + 3] = left > 2 ? a[b2 & 0x3F] : '=';
    w += 4;
    // The encoder keeps five bytes spare after every group.
    if (w + 5 > cap) {
      if (w < cap) output[w] = '\0';
      return -1;
    }
  }
  output[w] = '\0';
  capacity = w;
  return 0;
}

int Base64Decode(char* input, unsigned long length, char* output, int& capacity) {
  if (capacity < 0 || static_cast<unsigned long>(capacity) < length) return -1;
  const unsigned long cap = static_cast<unsigned long>(capacity);
  if (length == 0) {
    if (cap > 0) output[0] = '\0';
    capacity = 0;
    return 0;
  }
  const unsigned char* in = reinterpret_cast<const unsigned char*>(input);
  unsigned long count = 0;
  for (unsigned long i = 0; i < length; i += 4) {
    const unsigned long left = length - i;
    const unsigned char v0 = kDecode.v[in[i]];
    unsigned char v1 = left > 1 ? kDecode.v[in[i + 1]] : 0;
    unsigned char v2 = left > 2 ? kDecode.v[in[i + 2]] : 0;
    const bool full = left > 3 && kDecode.v[in[i + 3]] != kPad;
    const unsigned char v3 = full ? kDecode.v[in[i + 3]] : 0;
    if (v1 == kPad) v1 = 0;
    if (v2 == kPad) v2 = 0;
    unsigned char b[3];
    b[0] = static_cast<unsigned char>((v0 << 2) | (v1 >> 4));
    b[1] = static_cast<unsigned char>(((v1 & 0x0F) << 4) | (v2 >> 2));
    b[2] = static_cast<unsigned char>(((v2 & 0x03) << 6) | v3);
    unsigned counted = 3;
    if (!full) {  // a final group counts its bytes before the first zero byte
      counted = 0;
      while (counted < 3 && b[counted] != 0) ++counted;
    }
    // The counted bytes and a terminator after them must fit; uncounted ones are
    // written only where there is room.
    if (count + counted + 1 > cap) return -1;
    for (unsigned k = 0; k < 3 && count + k < cap; ++k) output[count + k] = static_cast<char>(b[k]);
    count += counted;
  }
  output[count] = '\0';
  capacity = static_cast<int>(count);
  return 0;
}

bool ConvertStringToBase64(std::string& text) {
  std::string out;
  if (!ConvertBinaryToBase64(text.data(), static_cast<int>(text.size()), out)) return false;
  text.swap(out);
  return true;
}

bool ConvertBinaryToBase64(char* data, int length, std::string& text) {
  if (length < 0) return false;  // a negative length would wrap the buffer size
  const unsigned long n = static_cast<unsigned long>(length);
  unsigned long cap = encodeRoom(n);
  std::unique_ptr<char[]> work(new char[cap]());
  if (Base64Encode(data, n, work.get(), cap) != 0) return false;
  text.assign(work.get(), cap);
  return true;
}

bool ConvertBase64ToString(std::string& text) {
  if (text.empty()) return true;
  if (text.size() > static_cast<size_t>(INT32_MAX)) return false;
  int cap = static_cast<int>(text.size());
  std::unique_ptr<char[]> work(new char[text.size()]());
  if (Base64Decode(text.data(), text.size(), work.get(), cap) != 0) return false;
  text.assign(work.get(), strnlen(work.get(), static_cast<size_t>(cap)));
  return true;
}

bool ConvertBase64ToBinary(std::string text, char* output, int& length) {
  if (length < 0) return false;
  memset(output, 0, static_cast<size_t>(length));
  int cap = length;
  if (Base64Decode(text.data(), text.size(), output, cap) != 0) return false;
  length = cap;
  return true;
}
