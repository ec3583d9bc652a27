// The formatting benchmark's table in a tiny size: the formatter prints the rows the
// printf baseline writes, byte for byte, after the title and the headings.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "bench/admtable_run.h"

namespace {

std::string readAll(FILE* f) {
  rewind(f);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

TEST(AdmFormatBench, TheFormatterAndThePrintfLoopWriteTheSameRows) {
  FILE* a = tmpfile();
  FILE* b = tmpfile();
  ASSERT_EQ(admbench::FormatInto(a, admbench::TableStream(5)), 0);
  admbench::PrintfRows(b, 5);
  const std::string formatted = readAll(a), rows = readAll(b);
  fclose(a);
  fclose(b);
  const std::string head = "Nodes\n\nNode Name" + std::string(16, ' ') + "Platform" + std::string(13, ' ') +
                           std::string(8, ' ') + "Days\n" + std::string(20, '-') + "     " + std::string(16, '-') +
                           "     " + std::string(12, '-') + "\n";
  EXPECT_EQ(formatted, head + rows);
}

}  // namespace
