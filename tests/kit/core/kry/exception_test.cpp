// The crypto layer's exceptions: message composition, class identity, copies and the
// names of their codes.
#include <gtest/gtest.h>

#include <sstream>

#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/runtime/ntxutility.h"

namespace {

TEST(KryException, MessageComposition) {
  const struct {
    const char* name;
    NTXException e;
    const char* message;
  } rows[] = {
      {"plain", NTXKRYException("f.cpp", 1, 572006, "no provider"), "no provider"},
      {"detail", NTXKRYException("f.cpp", 1, 571004, "Rainbow hardware attachment failed during load library", 571011),
       "Rainbow hardware attachment failed during load library: error 571011"},
      {"crx plain", NTXCRXException("f.cpp", 1, 572012, "M"), "M"},
      {"crx zero, no text", NTXCRXException("f.cpp", 1, 572012, "M", 0, ""), "M: error 0"},
      {"crx text appended as it is", NTXCRXException("f.cpp", 1, 572012, "M", 0, "  err1  err2"),
       "M: error 0  err1  err2"},
      {"crx text right after the number", NTXCRXException("f.cpp", 1, 572012, "M", 0, "T"), "M: error 0T"},
      {"crx negative", NTXCRXException("f.cpp", 1, 572012, "M", -3, "T"), "M: error -3T"},
      {"crx text of blanks only", NTXCRXException("f.cpp", 1, 572012, "M", 2, "   "), "M: error 2   "},
      {"crx status text", NTXCRXException("f.cpp", 1, 571015, "CRX_Init", 2, "FIPS-approved mode is fixed CRX_ERROR=X"),
       "CRX_Init: error 2FIPS-approved mode is fixed CRX_ERROR=X"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.e.getMessage().compare(r.message), 0) << r.name << ": " << r.e.getMessage();
}

TEST(KryException, ClassIdentityByName) {
  const NTXKRYException kry("f", 1, 572001, "");
  const NTXCRXException crx("f", 1, 572001, "");
  const struct {
    const NTXException* e;
    const char* name;
    bool kind;
  } rows[] = {
      {&kry, "NTXKRYException", true},  {&kry, "NTXException", true},     {&kry, "NTXCRXException", false},
      {&kry, "ntxkryexception", false}, {&crx, "NTXCRXException", true},  {&crx, "NTXKRYException", true},
      {&crx, "NTXException", true},     {&crx, "NTXCRXEXCEPTION", false}, {&crx, "NTXASNException", false},
  };
  for (const auto& r : rows) EXPECT_EQ(r.e->isKindOf(r.name), r.kind) << r.e->getInstanceName() << " " << r.name;
  try {
    throw NTXCRXException("f", 1, 572017, "m");
  } catch (const NTXException& e) {
    EXPECT_EQ(e.getInstanceName().compare("NTXCRXException"), 0);
  }
  EXPECT_EQ(NTXKRYException::getClassName().compare("NTXKRYException"), 0);
  EXPECT_EQ(NTXCRXException::getClassName().compare("NTXCRXException"), 0);
}

TEST(KryException, CopyKeepsEveryField) {
  const NTXCRXException original("ntxkryfile.cpp", 42, 572015, "verify", 7, "  x");
  const NTXCRXException copy(original);
  EXPECT_EQ(copy.getFile().compare("ntxkryfile.cpp"), 0);
  EXPECT_EQ(copy.getLine(), 42);
  EXPECT_EQ(copy.getError(), 572015);
  EXPECT_EQ(copy.getMessage().compare("verify: error 7  x"), 0);
  EXPECT_EQ(copy.getTime(), original.getTime());
}

TEST(KryException, DumpShowsInstanceAndCodeName) {
  std::ostringstream os;
  NTXCRXException("src.cpp", 9, 572022, "dh", 1, "").dump(os);
  EXPECT_EQ(os.str().rfind("EXCEPTION  NTXCRXException\nWHAT       NTXKRY_ERR_COMPUTEKEY_FAILED\nWHERE      src.cpp [9]\n", 0),
            0u)
      << os.str();
  EXPECT_NE(os.str().find("WHY        dh: error 1\n"), std::string::npos);
}

TEST(KryException, CodeNames) {
  const struct {
    int code;
    const char* name;
  } rows[] = {
      {NTXKRY_ERR_INVALID_POLICY_LIBRARY, "NTXKRY_ERR_INVALID_POLICY_LIBRARY"},
      {NTXKRY_ERR_INVALID_IMPL_LIBRARY, "NTXKRY_ERR_INVALID_IMPL_LIBRARY"},
      {NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED"},
      {NTXKRY_ERR_DIGEST_FAILED, "NTXKRY_ERR_DIGEST_FAILED"},
      {NTXKRY_ERR_KEYEDDIGEST_FAILED, "NTXKRY_ERR_KEYEDDIGEST_FAILED"},
      {NTXKRY_ERR_DECODE_FAILED, "NTXKRY_ERR_DECODE_FAILED"},
      {NTXKRY_ERR_COMPUTEKEY_FAILED, "NTXKRY_ERR_COMPUTEKEY_FAILED"},
      {NTXKRY_ERR_COMPUTEKEY_FAILED + 1, "572023"},
      {NTX_ERR_INVALID_ARGUMENT, "NTX_ERR_INVALID_ARGUMENT"},
      {NTX_ERR_NOT_SUPPORTED, "NTX_ERR_NOT_SUPPORTED"},
      {NTX_ERR_INVALID_RETURN_VALUE, "NTX_ERR_INVALID_RETURN_VALUE"},
  };
  for (const auto& r : rows) EXPECT_EQ(NTXUtility::getErrorString(r.code).compare(r.name), 0) << r.code;
  EXPECT_EQ(NTXKRY_ERR_COMPUTEKEY_FAILED, 572022);
  EXPECT_EQ(NTXKRY_ERR_INVALID_POLICY_LIBRARY, 572001);
}

}  // namespace
