// The GUI verbs as a GUI peer sees them: one layout per verb (its code, fixed length,
// where its data area starts and every field by name), a builder that lays a verb
// out from named values and a reader that turns a received one back into named
// values.  Written from the verb tables of the GUI conversation; the only shared
// headers are the verb codes and the byte order.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace gui {

using Bytes = std::vector<unsigned char>;

// Field types: u8, u16, u32, a 64-bit value as two 32-bit halves (high first), one
// 64-bit value, a 7-byte date, a UCS-2 text, binary bytes (both behind a descriptor
// into the data area), and raw fixed bytes.
enum class FT { U8, U16, U32, Pair, U64, Date, Text, Bin, Raw };

struct Field {
  const char* name;
  unsigned off;
  FT type;
  unsigned size = 0;  // Raw: bytes
  bool secret = false;  // logged by length only
};

struct Layout {
  uint32_t code;
  const char* name;
  unsigned fixed;       // fixed part, header included
  int base;             // data area from the verb start; -1: the dataOffset field at 14
  std::vector<Field> fields;
  unsigned tail = 0;    // zero bytes counted after the data (a verb that ends one past)
};

const Layout* LayoutByName(const std::string& name);
const Layout* LayoutByCode(uint32_t code);

// Named values: numbers as decimal, texts as they are, binary and raw fields as
// hexadecimal, dates as 14 hexadecimal digits.
using Values = std::map<std::string, std::string>;

// The verb of a layout from named values (unnamed fields zero, verbVersion 1,
// dataOffset the fixed length); false with *why when a value does not fit its field.
bool Build(const Layout& l, const Values& v, Bytes* out, std::string* why);
// The fields of a received verb; false with *why when a field lies outside the verb.
bool Read(const Bytes& verb, Values* out, std::string* why);
// One log line: the verb's name and every field.
std::string LogLine(const Bytes& verb);

// Header fields.
uint32_t CodeOf(const Bytes& verb);
uint32_t LengthOf(const Bytes& verb);
// The name of a code ("0x..." when no layout has it).
std::string NameOf(uint32_t code);

std::string Hex(const unsigned char* p, size_t n);
bool FromHex(const std::string& s, Bytes* out);
// UCS-2 big-endian to and from 8-bit text (characters above 0xFF become '?').
Bytes Ucs(const std::string& s);
std::string FromUcs(const unsigned char* p, size_t n);

}  // namespace gui
