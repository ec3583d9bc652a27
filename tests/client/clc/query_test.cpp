// The size column of the backup and archive listings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/clc/zrcquery.h"
#include "clc_fixture.h"

namespace {

class QuerySize : public clctest::Shell {};

TEST_F(QuerySize, ScaledUntilTheNumberFits) {
  struct Row {
    uint64_t value;
    unsigned char creator;
    const char* text;
    unsigned short width;
  };
  // A number that would not fit the width is divided by 1024 until it does, dropping the
  // remainder: 99,999,999,999 with its unit fills 17 characters, while 100,000,000,000 becomes
  // 97,656,250 KB. Creator 2 has 13 columns, so it scales at 100,000,000 already, and both
  // all-ones values are expected as UNKNOWN for it.
  const std::vector<Row> rows = {
      {0, 1, "0  B", 17},
      {1023, 1, "1,023  B", 17},
      {99999999999ull, 1, "99,999,999,999  B", 17},
      {100000000000ull, 1, "97,656,250 KB", 17},
      {~0ull, 1, "17,179,869,183 GB", 17},
      {99999999, 2, "99,999,999  B", 13},
      {100000000, 2, "97,656 KB", 13},
      {0xFFFFFFFFull, 2, "UNKNOWN", 13},
      {~0ull, 2, "UNKNOWN", 13},
      {0xFFFFFFFFull, 1, "4,294,967,295  B", 17},
  };
  for (const Row& r : rows) {
    char out[40];
    unsigned short width = 0;
    FormatNumberBuffer(r.value, r.creator, out, &width);
    EXPECT_STREQ(out, r.text) << r.value;
    EXPECT_EQ(width, r.width) << r.value;
  }
}

}  // namespace
