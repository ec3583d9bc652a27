// Tables as text for comparisons: an attribute as "id=value" with the value as the
// printer writes it, a row as its attributes joined by " | ", a table one row a line.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "scanner/hardware/KelTable.h"

namespace hwtest {

// What fn writes to a stream.
template <class Fn>
std::string Printed(Fn fn) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  fn(f);
  fclose(f);
  std::string out(buf, size);
  free(buf);
  return out;
}

inline std::string ValueText(const _kel_attrib_value* v) {
  return Printed([v](FILE* f) { PrintKelAttribValueToFile(f, v); });
}

inline std::string RowText(KelTableRow* row) {
  std::string out;
  row->reset();
  while (KelTableAttrib* a = row->getNext()) {
    if (!out.empty()) out += " | ";
    out += std::to_string(a->getId()) + "=" + ValueText(a->getAttribPtr());
  }
  return out;
}

inline std::vector<std::string> TableRows(KelTable* table) {
  std::vector<std::string> rows;
  if (!table) return rows;
  table->reset();
  while (KelTableRow* row = table->getNext()) rows.push_back(RowText(row));
  return rows;
}

// The bytes of a value record as lower-case hex pairs.
inline std::string RecordHex(const _kel_attrib_value* v) {
  std::string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(v);
  char pair[3];
  for (unsigned long i = 0; v && i < v->len; ++i) {
    snprintf(pair, sizeof pair, "%02x", p[i]);
    out += pair;
  }
  return out;
}

}  // namespace hwtest
