// Option errors and language codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/opt/opterr.h"

namespace {

TEST(OptError, CreateResetDelete) {
  optError* e = new_optError();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->rc, 0);
  EXPECT_EQ(e->line, 0);
  EXPECT_EQ(e->create, &new_optError);
  EXPECT_EQ(e->destroy, &delete_optError);
  optErrorFill(e, "TCPPORT", "99999", "/etc/zor.sys", 12);
  // optErrorFill takes no return code, so rc is set by hand to give reset something to clear.
  e->rc = 400;
  EXPECT_STREQ(e->keyword, "TCPPORT");
  EXPECT_EQ(e->line, 12);
  // Reset empties the record but leaves the log handler in place, so the record can be filled
  // again.
  e->reset(e);
  EXPECT_EQ(e->rc, 0);
  EXPECT_STREQ(e->fileName, "");
  EXPECT_EQ(e->log, &optErrorLog);
  std::string longValue(5000, 'v');
  // Null is accepted for the keyword and the file name. The 5000 characters are cut so that the
  // terminator still fits.
  optErrorFill(e, nullptr, longValue.c_str(), nullptr, 1);
  EXPECT_EQ(strlen(e->value), sizeof e->value - 1) << "a long rest of line is cut to the field";
  delete_optError(e);
  delete_optError(nullptr);
}

TEST(OptLanguage, TokensToCodes) {
  struct Row {
    const char* token;
    int useDefault;
    int rc;
    const char* code;
  };
  const Row rows[] = {
      {"GERMAN", 0, 0, "deu"}, {"deu", 0, 0, "deu"}, {"Ameng", 0, 0, "enu"},
      {"klingon", 0, 400, ""}, {"klingon", 1, 0, "enu"}, {"RUS", 0, 0, "rus"},
  };
  for (const Row& r : rows) {
    char token[64], out[27];
    strcpy(token, r.token);
    // The filler shows that a refused token still writes an empty string: without that, "klingon"
    // would leave the x characters in out.
    memset(out, 'x', sizeof out);
    EXPECT_EQ(optLangToken2Abbrev(token, out, r.useDefault), r.rc) << r.token;
    EXPECT_STREQ(out, r.code) << r.token;
  }
  char out[27];
  EXPECT_EQ(optLangToken2Abbrev(nullptr, out, 1), 109);
}

TEST(OptLanguage, AbbreviationsOfThreeCharacters) {
  // The code is checked and replaced in place, so the arrays must be writable and have room for
  // "enu".
  char two[8] = "de", four[8] = "deut", three[8] = "fra";
  EXPECT_EQ(optLangAbbrev2Radio(two, 1), 0);
  EXPECT_STREQ(two, "enu");
  EXPECT_EQ(optLangAbbrev2Radio(four, 0), 0);
  EXPECT_STREQ(four, "deut");
  EXPECT_EQ(optLangAbbrev2Radio(three, 1), 0);
  EXPECT_STREQ(three, "fra");
  EXPECT_EQ(optLangAbbrev2Radio(nullptr, 1), 109);
}

}  // namespace
