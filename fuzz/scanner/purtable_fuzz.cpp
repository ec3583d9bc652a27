// A code-set table made of the input, loaded by the text services and used in all four
// directions on fixed texts.  The pointers and counts of the resumable forms never move
// past their buffers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "scanner/logging/kivo/src/pur/pur.h"

namespace {

// Positions 0 to 255 hold their own value. Six-byte groups follow: a pair of bytes, then the pair
// swapped between 0x0E and 0x0F, the shift-out and shift-in codes.
std::string Bytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back((char)i);
  for (int a = 0x80; a < 0x100; a += 3)
    for (int b = 0x30; b < 0x100; b += 17) s += std::string{(char)a, (char)b, '\x0e', (char)b, (char)a, '\x0f'};
  return s;
}

// Starts at 1, so no unit is zero. The tail adds a valid surrogate pair, a low and a high
// surrogate in the wrong order, the shift codes and 0xFFFF.
std::vector<pur_wchar_t> Units() {
  std::vector<pur_wchar_t> u;
  for (uint32_t c = 1; c < 0x10000; c += 97) u.push_back((pur_wchar_t)c);
  u.insert(u.end(), {0xD83D, 0xDE00, 0xDC00, 0xD800, 0x41, 0x000E, 0x000F, 0xFFFF});
  return u;
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string bytes = Bytes();
  static const std::vector<pur_wchar_t> units = Units();
  // Characters of one, two, three and four bytes, then a stray continuation byte, 0xFF and a lead
  // byte cut off by the end.
  static const std::string utf8 = "A\xc3\xa4\xe4\xb8\x80\xf0\x9f\x98\x80\x80\xff\xc3";
  const std::string path = zorfuzz::TempDir("purtable") + "/TABLE";
  if (!zorfuzz::WriteFile(path, data, size)) return 0;
  uc_ch_t* h = pur_cs_new(path.c_str());
  if (!h) return 0;
  std::vector<char> out(8192);
  std::vector<pur_wchar_t> wide(8192);
  const char* in = bytes.data();
  size_t left = bytes.size(), room = out.size();
  char* o = out.data();
  pur_to_utf8_r(h, &in, &left, &o, &room);
  // Pointer and count must move in step, so their sum stays at the buffer's end; input may be left
  // unread.
  Check(in + left == bytes.data() + bytes.size() && o + room == out.data() + out.size());
  in = bytes.data();
  left = bytes.size();
  // Counted in units, not bytes.
  size_t wroom = wide.size();
  pur_wchar_t* w = wide.data();
  pur_to_ucs2_r(h, &in, &left, &w, &wroom);
  Check(w + wroom == wide.data() + wide.size());
  in = utf8.data();
  left = utf8.size();
  o = out.data();
  room = out.size();
  pur_from_utf8_r(h, &in, &left, &o, &room);
  Check(o + room == out.data() + out.size());
  const pur_wchar_t* u = units.data();
  left = units.size();
  o = out.data();
  room = out.size();
  pur_from_ucs2_r(h, &u, &left, &o, &room);
  Check(o + room == out.data() + out.size());
  // Tight outputs: one place only.
  char one[1];
  Check(pur_from_ucs2(h, units.data(), (long)units.size(), one, 1) <= 1);
  Check(pur_to_utf8(h, bytes.data(), -1, one, 1) == 1);
  // Offset 128 is the byte 0x80, as the first 256 bytes equal their index.
  pur_mblen(h, bytes.data() + 128, 4);
  // The literal is split because c and d would otherwise extend the hex escape before them.
  pur_mbsbtype(h, "ab\x81\x40" "cd", 3);
  pur_check_subs(h);
  pur_cs_free(h);
  return 0;
}
