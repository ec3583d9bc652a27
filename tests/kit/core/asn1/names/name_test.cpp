// Relative and distinguished names: the slash, RFC 1779 and RFC 2253 syntaxes,
// parse failures and matching.
#include <gtest/gtest.h>

#include <string>

#include "kit/core/asn1/names/ntxasngeneralname.h"
#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit_test_util.h"

namespace {

std::string ia5(const NTXASNx500Name& n, int* rc = nullptr) {
  NTXASNBuffer out;
  const int r = n.get_value_IA5(out);
  if (rc) *rc = r;
  return kitText(out);
}

// The type of the first AVA of RDN i.
std::string firstType(const NTXASNx500Name& n, unsigned i) {
  NTXASNBuffer out;
  n.get_element(i)->get_element(0)->type.display(out);
  return kitText(out);
}

TEST(Name, SlashSyntaxRoundTrip) {
  NTXASNx500Name n;
  ASSERT_EQ(n.set_value_IA5(kitCursor("/C=US/O=Widgets/CN=Server")), 0);
  ASSERT_EQ(n.get_child_count(), 3);
  EXPECT_EQ(firstType(n, 0), "2.5.4.6");
  EXPECT_EQ(ia5(n), "/C=US/O=Widgets/CN=Server");
  NTXASNx500Name m;
  ASSERT_EQ(m.set_value_IA5(kitCursor("C=US/O=Widgets/CN=Server")), 0);
  EXPECT_EQ(kitEncodeChecked(m), kitEncodeChecked(n));
  EXPECT_EQ(kitEncodeChecked(n),
            "30 30 31 0B 30 09 06 03 55 04 06 13 02 55 53 31 10 30 0E 06 03 55 04 0A 13 07 57 69 64 67 65 74 73 "
            "31 0F 30 0D 06 03 55 04 03 13 06 53 65 72 76 65 72");
}

TEST(Name, Rfc1779SyntaxRoundTrip) {
  NTXASNx500Name n;
  n.set_syntax_1779();
  ASSERT_EQ(n.set_value_IA5(kitCursor("CN=Server;O=Widgets;C=US")), 0);
  EXPECT_EQ(firstType(n, 0), "2.5.4.6");
  EXPECT_EQ(ia5(n), "CN=Server;O=Widgets;C=US");
  NTXASNx500Name slash;
  slash.set_value_IA5(kitCursor("/C=US/O=Widgets/CN=Server"));
  EXPECT_EQ(kitEncodeChecked(n), kitEncodeChecked(slash));
  EXPECT_EQ(n.getRFC2253String(false, NTXASN_STRREP_UTF8).c_str(), std::string("CN=Server,O=Widgets,C=US"));
  EXPECT_EQ(n.getRFC2253String(true, NTXASN_STRREP_UTF8).c_str(), std::string("C=US,O=Widgets,CN=Server"));
  EXPECT_EQ(n.getRFC2253String(false, NTXASN_STRREP_VISIBLE).c_str(), std::string("CN=Server,O=Widgets,C=US"));
  // The const form leaves the object in its own syntax.
  EXPECT_EQ(ia5(n), "CN=Server;O=Widgets;C=US");
  EXPECT_EQ(std::string(n.getRFC2253StringNC(false, NTXASN_STRREP_UTF8).c_str()), "CN=Server,O=Widgets,C=US");
  EXPECT_EQ(ia5(n), "CN=Server,O=Widgets,C=US");
}

TEST(Name, EscapesInEverySyntax) {
  NTXASNx500Name n;
  ASSERT_EQ(n.set_value_IA5(kitCursor("/O=Widgets\\, Inc./CN=a\\/b")), 0);
  EXPECT_EQ(ia5(n), "/O=Widgets\\, Inc./CN=a\\/b");
  EXPECT_EQ(std::string(n.getRFC2253String(false, NTXASN_STRREP_UTF8).c_str()), "CN=a/b,O=Widgets\\, Inc.");
  NTXASNx500Name q;
  ASSERT_EQ(q.set_value_IA5(kitCursor("/CN=\"x/y,z\"")), 0);
  EXPECT_EQ(q.get_child_count(), 1);
  EXPECT_EQ(ia5(q), "/CN=x\\/y\\,z");
  NTXASNx500Name e;
  ASSERT_EQ(e.set_value_UTF8(kitCursor("/CN=Caf\xC3\xA9")), 0);
  EXPECT_EQ(std::string(e.getRFC2253String(false, NTXASN_STRREP_UTF8).c_str()), "CN=Caf\\c3\\a9");
  EXPECT_THROW(e.getRFC2253String(false, NTXASN_STRREP_VISIBLE), NTXASNException);
  try {
    e.getRFC2253String(false, static_cast<NTXASNStrRepType>(2));
    FAIL() << "no exception";
  } catch (const NTXASNException&) {
    FAIL() << "wrong exception type";
  } catch (const NTXException& x) {
    EXPECT_EQ(x.getError(), NTX_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(std::string(x.getFile().c_str()), "asnnames");
  }
}

TEST(Name, MultiValuedRdn) {
  NTXASNx500Name n;
  n.set_syntax_1779();
  ASSERT_EQ(n.set_value_IA5(kitCursor("CN=Server+OU=Sales")), 0);
  ASSERT_EQ(n.get_child_count(), 1);
  EXPECT_EQ(n.get_element(0)->get_child_count(), 2);
  NTXASNRDN r;
  r.set_ava_separator('+');
  ASSERT_EQ(r.set_value_IA5(kitCursor("OU=Sales+CN=Server")), 0);
  EXPECT_EQ(NTXASNRDN::compare(*n.get_element(0), r), 0);
  // Both SETs are written in DER order: the shorter OU=Sales encoding first.
  EXPECT_EQ(kitEncodeChecked(r), kitEncodeChecked(*n.get_element(0)));
  EXPECT_EQ(ia5(n), "CN=Server+OU=Sales");  // the list keeps the order of the text
  EXPECT_EQ(std::string(n.getRFC2253String(false, NTXASN_STRREP_UTF8).c_str()), "OU=Sales+CN=Server");
}

TEST(Name, EmptyNamesAndEmptyRdns) {
  NTXASNx500Name n;
  ASSERT_EQ(n.set_value_IA5(kitCursor("")), 0);
  EXPECT_EQ(n.get_child_count(), 0);
  EXPECT_EQ(ia5(n), "/");
  ASSERT_EQ(n.set_value_IA5(kitCursor("/")), 0);
  EXPECT_EQ(n.get_child_count(), 0);
  EXPECT_EQ(kitEncodeChecked(n), "30 00");
  // The RFC 2253 text of an empty name is empty.
  EXPECT_EQ(std::string(n.getRFC2253String(false, NTXASN_STRREP_UTF8).c_str()), "");
  EXPECT_EQ(std::string(n.getRFC2253StringNC(true, NTXASN_STRREP_VISIBLE).c_str()), "");
  ASSERT_EQ(n.set_value_IA5(kitCursor("/C=US//O=X")), 0);
  ASSERT_EQ(n.get_child_count(), 3);
  EXPECT_EQ(n.get_element(1)->get_child_count(), 0);
  EXPECT_EQ(ia5(n), "/C=US//O=X");
  NTXASNRDN r;
  EXPECT_EQ(r.set_value_IA5(kitCursor(",C=US")), ASN_X500_NO_AVA_SEP);
  EXPECT_EQ(r.get_child_count(), 0);
  NTXASNx500Name unset;
  unset.invalidate_value(NTXASN_INVALIDATE_ALL);
  int rc = 0;
  ia5(unset, &rc);
  EXPECT_EQ(rc, ASN_VALUE_NOT_SET);
}

// An EDIPartyName without its name assigner encodes and decodes without it.
TEST(Name, AnEdiPartyNameWithoutItsAssigner) {
  NTXASNEDIPartyName e;
  ASSERT_EQ(e.partyName.inner.set_value_UTF8("x"), 0);
  EXPECT_EQ(kitEncodeChecked(e), "30 05 A1 03 0C 01 78");
  NTXASNEDIPartyName back;
  ASSERT_EQ(kitDecodeHex(back, "30 05 A1 03 0C 01 78"), 0);
  EXPECT_FALSE(back.nameAssigner.is_present());
  EXPECT_TRUE(back.partyName.is_present());
}

TEST(Name, FailedParseLeavesNoRdn) {
  NTXASNx500Name n;
  ASSERT_EQ(n.set_value_IA5(kitCursor("/C=US")), 0);
  EXPECT_EQ(n.set_value_IA5(kitCursor("/C=US/O=X/cn=bad")), ASN_X500_OID_SYNTAX_ERROR);
  EXPECT_EQ(n.get_child_count(), 0);
  EXPECT_EQ(n.set_value_IA5(kitCursor("/C=US/CN=")), ASN_X500_NO_VALUE);
  EXPECT_EQ(n.set_value_IA5(kitCursor("/C=US/CN")), ASN_X500_NO_AVA_SEP);
  EXPECT_EQ(n.set_value_IA5(kitCursor("/C=US/CN =x")), ASN_X500_OID_SYNTAX_ERROR);
}

TEST(Name, LocalTextReplacement) {
  NTXASNx500Name n;
  ASSERT_EQ(n.set_value_C("/CN=Caf\xE9", '_'), 0);
  EXPECT_EQ(ia5(n), "/CN=Caf_");
}

TEST(Name, OtherForms) {
  const std::string bmp = kitBytes("00 2F 00 43 00 3D 00 55 00 53 00 2F 00 43 00 4E 00 3D 20 AC");
  NTXASNx500Name n;
  ASSERT_EQ(n.set_value_BMP(kitCursor(bmp)), 0);
  ASSERT_EQ(n.get_child_count(), 2);
  NTXASNBuffer out;
  ASSERT_EQ(n.get_value_BMP(out), 0);
  EXPECT_EQ(kitHex(out), kitHex(bmp));
  out.clear();
  ASSERT_EQ(n.get_value_UTF8(out), 0);
  EXPECT_EQ(kitText(out), "/C=US/CN=\xE2\x82\xAC");
  out.clear();
  out.append("keep");
  EXPECT_EQ(n.get_value_IA5(out), ASN_CANT_CONVERT);
  EXPECT_EQ(kitText(out), "keep");
  NTXASNx500Name u;
  ASSERT_EQ(u.set_value_Univ(kitCursor(kitBytes("00 00 00 4F 00 00 00 3D 00 00 00 41"))), 0);
  out.clear();
  ASSERT_EQ(u.get_value_Univ(out), 0);
  EXPECT_EQ(kitHex(out), "00 00 00 2F 00 00 00 4F 00 00 00 3D 00 00 00 41");
}

TEST(Name, Matching) {
  NTXASNx500Name a, b, c;
  ASSERT_EQ(a.set_value_IA5(kitCursor("/C=US/O=Acme  Widgets/CN=server")), 0);
  ASSERT_EQ(b.set_value_IA5(kitCursor("/C=us/O= acme widgets /CN=SERVER")), 0);
  ASSERT_EQ(c.set_value_IA5(kitCursor("/C=US/O=Acme Widgets/CN=server/OU=x")), 0);
  EXPECT_EQ(NTXASNx500Name::compare(a, b), 0);
  EXPECT_EQ(NTXASNx500Name::compare(c, a), 1);
  EXPECT_EQ(NTXASNx500Name::compare(a, c), -1);
  EXPECT_TRUE(NTXASNx500Name::isSameClass(a));
  NTXASNRDN r;
  EXPECT_FALSE(NTXASNx500Name::isSameClass(r));
  EXPECT_EQ(a.get_parent(b), 0);
}

TEST(Name, SettersReachEveryRdnAndAva) {
  NTXASNx500Name n;
  const std::string in = kitBytes(
      "30 1A 31 0B 30 09 06 03 55 04 06 13 02 55 53 31 0B 30 09 06 03 55 04 03 13 02 61 3B");
  NTXASNCBuffer c = kitCursor(in);
  ASSERT_EQ(n.read(c), 0);
  EXPECT_EQ(ia5(n), "/C=US/CN=a\\;");
  n.set_quote_mark('%');
  EXPECT_EQ(ia5(n), "/C=US/CN=a%;");
  n.set_rdn_separator_IA5('|');
  n.set_leading_rdn_separator(false);
  n.set_rdn_bigendian(false);
  EXPECT_EQ(ia5(n), "CN=a%;|C=US");
}

}  // namespace
