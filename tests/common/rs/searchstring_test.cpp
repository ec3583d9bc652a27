// The case-insensitive text comparison of list searches.
#include <gtest/gtest.h>

#include "common/rs/rsaccess.h"

namespace {

// Runs SearchOnString over pairs of texts: case is ignored, a non-empty text is greater than an
// empty one, and null ranks below a text while two nulls are equal.
TEST(SearchOnString, ComparesIgnoringCase) {
  struct Row {
    const char* a;
    const char* b;
    dsCompare_t want;
  } rows[] = {{"/home", "/HOME", DS_CMP_EQUAL}, {"abc", "abd", DS_CMP_LESS},     {"ABD", "abc", DS_CMP_GREATER},
              {"", "", DS_CMP_EQUAL},         {"a", "", DS_CMP_GREATER},       {nullptr, "a", DS_CMP_LESS},
              {"a", nullptr, DS_CMP_GREATER}, {nullptr, nullptr, DS_CMP_EQUAL}};
  for (const Row& r : rows)
    EXPECT_EQ(SearchOnString(const_cast<char*>(r.a), const_cast<char*>(r.b)), r.want)
        << (r.a ? r.a : "null") << " vs " << (r.b ? r.b : "null");
}

}  // namespace
