// The ASN.1 layer's exception.
#include <gtest/gtest.h>

#include <sstream>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/runtime/ntxutility.h"

namespace {

TEST(AsnException, DetailAndClassChain) {
  NTXASNException e("ntxasnobject.cpp", 12, ASN_WRONG_TYPE, "bad member", 5);
  // The detail text and the extra number are joined into one message; the error code itself is not
  // part of it.
  EXPECT_EQ(e.getMessage().compare("bad member: error 5"), 0);
  EXPECT_EQ(e.getError(), ASN_WRONG_TYPE);
  EXPECT_EQ(e.getLine(), 12);
  EXPECT_TRUE(e.isKindOf("NTXASNException"));
  EXPECT_TRUE(e.isKindOf("NTXException"));
  // Class names are matched with case.
  EXPECT_FALSE(e.isKindOf("ntxasnexception"));
  EXPECT_FALSE(e.isKindOf("NTXKRYException"));
  EXPECT_EQ(e.getInstanceName().compare("NTXASNException"), 0);
  const NTXException& base = e;
  // Through a base reference the name is still that of the derived class.
  EXPECT_EQ(base.getInstanceName().compare("NTXASNException"), 0);
  NTXASNException copy(e);
  // A copy keeps the moment of the original error.
  EXPECT_EQ(copy.getTime(), e.getTime());
}

TEST(AsnException, CaughtAsTheBaseWithItsCode) {
  try {
    throw NTXASNException("x.cpp", 1, ASN_NO_MORE_DATA, "");
  } catch (const NTXException& e) {
    EXPECT_EQ(e.getError(), ASN_NO_MORE_DATA);
    std::ostringstream os;
    e.dump(os);
    // rfind with position 0 is a prefix test, so what the dump prints after these three lines is
    // left open.
    EXPECT_EQ(os.str().rfind("EXCEPTION  NTXASNException\nWHAT       ASN_NO_MORE_DATA\nWHERE      x.cpp [1]\n", 0),
              0u)
        << os.str();
  }
}

TEST(AsnException, ErrorNames) {
  EXPECT_EQ(NTXUtility::getErrorString(0x04E8000E).compare("ASN_WRONG_TYPE"), 0);
  // A code without a name comes back as its decimal value: 0x04E8001B is 82313243.
  EXPECT_EQ(NTXUtility::getErrorString(0x04E8001B).compare("82313243"), 0);
}

}  // namespace
