// The administrative table the formatting benchmark prints: a response record stream
// of a table with rows of two texts and a number, and the same rows written with a
// plain printf, shared with the benchmark's quick test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "client/adm/admfmt.h"
#include "client/adm/admglob.h"
#include "common/nls/nlcat.h"
#include "tests/common/catalogue_open.h"

namespace admbench {

using Bytes = std::vector<unsigned char>;

inline void U16(Bytes* b, unsigned v) {
  b->push_back(static_cast<unsigned char>(v >> 8));
  b->push_back(static_cast<unsigned char>(v));
}

inline std::string Name(size_t i) {
  char n[32];
  snprintf(n, sizeof n, "NODE%06zu", i);
  return n;
}

// Values stay below 1000: the two writers then print the same digits.
inline uint32_t Value(size_t i) { return static_cast<uint32_t>(i % 1000); }

// A table record of rows rows (columns 20 left, 16 left, 12 right) and the end record.
inline Bytes TableStream(size_t rows) {
  Bytes b = {2};
  U16(&b, 3);
  const std::string title = "Nodes";
  U16(&b, static_cast<unsigned>(title.size()));
  b.insert(b.end(), title.begin(), title.end());
  const struct {
    const char* head;
    unsigned width;
    unsigned char align;
  } cols[] = {{"Node Name", 20, 1}, {"Platform", 16, 1}, {"Days", 12, 2}};
  for (const auto& c : cols) {
    U16(&b, c.width);
    b.push_back(c.align);
    const std::string h = c.head;
    U16(&b, static_cast<unsigned>(h.size()));
    b.insert(b.end(), h.begin(), h.end());
  }
  auto str = [&](const std::string& s) {
    b.insert(b.end(), {1, 0, 0, 0});
    U16(&b, static_cast<unsigned>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  };
  for (size_t i = 0; i < rows; ++i) {
    str(Name(i));
    str("Linux86");
    b.insert(b.end(), {2, 0, 0, 0, 0, 4});
    const uint32_t v = Value(i);
    U16(&b, v >> 16);
    U16(&b, v & 0xFFFF);
  }
  b.insert(b.end(), {0xFF, 0, 0, 0, 0, 0});
  b.insert(b.end(), {0xFF, 0, 0, 0, 0, 0, 0});
  return b;
}

// The rows as the aligned table prints them, written with printf.
inline void PrintfRows(FILE* f, size_t rows) {
  for (size_t i = 0; i < rows; ++i)
    fprintf(f, "%-20s     %-16s     %12u\n", Name(i).c_str(), "Linux86", static_cast<unsigned>(Value(i)));
}

// The catalogue of the build, once: the formatter's line ends are catalogue messages.
inline void LoadCatalogue() {
  static bool done = false;
  if (done) return;
  done = true;
  testcat::OpenCatalogueOnce(ctCLAdmin, "zorclientV3.cat");
}

// The response printed through the formatter into f (an output file, no screen, no paging).
inline int FormatInto(FILE* f, const Bytes& stream, int width = 200) {
  static int cols = 0;
  cols = width;
  LoadCatalogue();
  adm::ResetState();
  adm::mode = adm::MODE_CONSOLE;
  adm::quietmode = 1;
  adm::fileout = 1;
  adm::outfileStream = f;
  adm::gScreenSize = [](int* r, int* c) {
    *r = 0;
    *c = cols;
  };
  adm::admMemStream m;
  m.data = stream.data();
  m.size = stream.size();
  adm::FMTANCHOR a;
  adm::admUseMemStream(&a, &m);
  int rc = adm::ProcessResponse(&a, nullptr);
  adm::outfileStream = nullptr;
  adm::fileout = 0;
  return rc;
}

}  // namespace admbench
