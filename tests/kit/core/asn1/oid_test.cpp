// The well-known OID table: lookups by number, arcs and name.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "kit/core/asn1/ntxasnoid.h"

namespace {

TEST(AsnOidTable, LookupsByNumber) {
  EXPECT_EQ(NTXASNOID::oid2String(0), nullptr);
  EXPECT_EQ(NTXASNOID::oid2String(120), nullptr);
  EXPECT_EQ(NTXASNOID::oid2String(119), nullptr);  // the numbers run 1 to 118
  EXPECT_STREQ(NTXASNOID::oid2String(81), "PKCS12pbeWithSHAAnd3KeyTripleDESCBC");
  EXPECT_STREQ(NTXASNOID::oid2String(NTXASNOID::RSA), "RSA");
  EXPECT_STREQ(NTXASNOID::oid2String(118), "PKCS12pbeWithSHA256AndAES256");
}

TEST(AsnOidTable, RowsAreNumberedInOrderWithDistinctNames) {
  std::set<std::string> names;
  int n = 0;
  for (const NTXASNOID::Row* r = NTXASNOID::oidMap; r->arcs; ++r) {
    ++n;
    EXPECT_EQ(r->type, n);
    EXPECT_TRUE(names.insert(r->name).second) << r->name;
    EXPECT_GE(r->count, 3u) << r->name;
  }
  EXPECT_EQ(n, 118);
}

TEST(AsnOidTable, IdDsaArcsAreNoRowOfTheTable) {
  // The X9.57 id-dsa arcs are kept as a constant for key recognition only.
  EXPECT_EQ(sizeof NTXASNOID::VALUE_DSA_NEW / sizeof(unsigned), 6u);
  EXPECT_EQ(NTXASNOID::oid2String(NTXASNOID::VALUE_DSA_NEW, 6), nullptr);
  const unsigned* arcs = nullptr;
  unsigned count = 0;
  EXPECT_FALSE(NTXASNOID::string2oid(arcs, count, "DSA_NEW"));
}

TEST(AsnOidTable, LookupsByArcs) {
  const unsigned rsa[] = {1, 2, 840, 113549, 1, 1, 1};
  EXPECT_STREQ(NTXASNOID::oid2String(rsa, 7), "RSA");
  EXPECT_EQ(NTXASNOID::oid2String(rsa, 6), nullptr);  // the count must match
  EXPECT_EQ(sizeof NTXASNOID::VALUE_RSA / sizeof(unsigned), 7u);
  EXPECT_EQ(std::memcmp(NTXASNOID::VALUE_RSA, rsa, sizeof rsa), 0);
  const unsigned dc[] = {0, 9, 2342, 19200300, 100, 1, 25};
  EXPECT_STREQ(NTXASNOID::oid2String(dc, 7), "DomainComponent");
  const unsigned ec[] = {1, 3, 6, 1, 5, 5, 7, 0, 65};
  EXPECT_STREQ(NTXASNOID::oid2String(ec, 9), "EC_ecPrivateKey");
}

TEST(AsnOidTable, LookupsByName) {
  const unsigned* arcs = nullptr;
  unsigned count = 0;
  ASSERT_TRUE(NTXASNOID::string2oid(arcs, count, "RSA"));
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(arcs, NTXASNOID::VALUE_RSA);
  EXPECT_FALSE(NTXASNOID::string2oid(arcs, count, "rsa"));  // case-sensitive
  EXPECT_FALSE(NTXASNOID::string2oid(arcs, count, nullptr));
  EXPECT_EQ(arcs, NTXASNOID::VALUE_RSA);  // outputs untouched on failure
  // Rows 78 and 79 share their arcs: the first row names them.
  ASSERT_TRUE(NTXASNOID::string2oid(arcs, count, "PKCS12pbeWithSHA1And128BitRC4"));
  EXPECT_STREQ(NTXASNOID::oid2String(arcs, count), "pkcs12OfflineTransportMode");
}

}  // namespace
