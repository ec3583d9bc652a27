// The element framing of every ASN.1 type: reading with OPTIONAL and DEFAULT,
// forms and lengths, writing with caches, ordering, text forms, hooks and the
// nesting bound.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "kit/core/asn1/ntxasncomposite.h"
#include "kit/core/asn1/ntxasnprimitive.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit_test_util.h"

namespace {

TEST(AsnRead, MismatchLeavesTheCursorAndOptionalIsAbsent) {
  const std::string in = kitBytes("01 01 FF");
  NTXASNInteger mandatory;
  NTXASNCBuffer c = kitCursor(in);
  EXPECT_EQ(mandatory.read(c), ASN_WRONG_TYPE);
  EXPECT_EQ(c.length(), 3u);
  NTXASNInteger optional;
  optional.set_optional(true);
  EXPECT_EQ(optional.read(c), 0);
  EXPECT_FALSE(optional.is_present());
  EXPECT_EQ(c.length(), 3u);
  NTXASNCBuffer end = kitCursor("");
  EXPECT_EQ(optional.read(end), 0);  // OPTIONAL at the end of the input
  EXPECT_FALSE(optional.is_present());
}

TEST(AsnRead, FormsAndLengths) {
  const struct {
    const char* name;
    bool boolean;  // read as BOOLEAN, else as INTEGER
    const char* bytes;
    int rc;
    unsigned left;  // bytes left in the cursor afterwards
  } cases[] = {
      {"boolean with indefinite length", true, "01 80 FF 00 00", ASN_INDEFINITE_NOT_ALLOWED, 5},
      {"constructed integer", false, "22 03 02 01 05", ASN_MUST_BE_PRIMITIVE, 5},
      {"length beyond the input", false, "02 05 01", ASN_NO_MORE_DATA, 3},
      {"length octets missing", false, "02", ASN_NO_MORE_DATA, 1},
      {"non-minimal length accepted", false, "02 81 01 07 AA", 0, 1},
      {"length beyond 32 bits", false, "02 85 01 00 00 00 00", ASN_VALUE_OVERFLOW, 7},
  };
  for (const auto& c : cases) {
    const std::string in = kitBytes(c.bytes);
    NTXASNInteger i;
    NTXASNBoolean b;
    NTXASNCBuffer cur = kitCursor(in);
    int rc = c.boolean ? b.read(cur) : i.read(cur);
    EXPECT_EQ(rc, c.rc) << c.name;
    EXPECT_EQ(cur.length(), c.left) << c.name;
  }
}

TEST(AsnRead, IndefiniteOctetStringNeedsItsEndMarker) {
  const std::string in = kitBytes("24 80 04 01 41 00 00 05 00");
  NTXASNOctetString s;
  NTXASNCBuffer c = kitCursor(in);
  ASSERT_EQ(s.read(c), 0);
  EXPECT_TRUE(s.is_indefinite_length());
  EXPECT_TRUE(s.is_constructed());
  unsigned char* v;
  unsigned n;
  ASSERT_EQ(s.get_value(v, n), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(v), n), "A");
  EXPECT_EQ(c.length(), 2u);  // after the end-of-contents octets
  EXPECT_EQ(kitEncode(s), "04 01 41");  // written back in DER
  const std::string cut = kitBytes("24 80 04 01 41");
  NTXASNCBuffer c2 = kitCursor(cut);
  EXPECT_EQ(s.read(c2), ASN_NO_MORE_DATA);
  EXPECT_EQ(c2.length(), 5u);
  EXPECT_FALSE(s.is_present());
  // A primitive element of indefinite length without its end marker: refused, and
  // the cursor is back at the element, so a CHOICE tries its next alternative there.
  const std::string noEnd = kitBytes("04 80 01 01 01");
  NTXASNCBuffer c3 = kitCursor(noEnd);
  EXPECT_EQ(s.read(c3), ASN_INVALID_ENCODING);
  EXPECT_EQ(c3.length(), 5u);
  struct OctetsOrAny : NTXASNChoice {
    NTXASNOctetString os;
    NTXASNAny any;
    OctetsOrAny() {
      register_child(&os);
      register_child(&any);
    }
  } choice;
  NTXASNCBuffer c4 = kitCursor(noEnd);
  EXPECT_EQ(choice.read(c4), ASN_WRONG_TYPE);  // no alternative reads it; nothing is skipped
  EXPECT_EQ(c4.length(), 5u);
}

TEST(AsnWrite, DefaultValuesAreOmitted) {
  NTXASNInteger i;
  i.set_default_value(0L);
  EXPECT_EQ(kitEncode(i), "");  // absent with a DEFAULT
  i.set_value(0L);
  EXPECT_EQ(kitEncode(i), "");  // equal to its DEFAULT
  i.set_bug56mode(true);
  EXPECT_EQ(kitEncode(i), "02 01 00");
  i.empty();
  EXPECT_EQ(kitEncode(i), "");
  i.set_bug56mode(false);
  i.set_value(3L);
  EXPECT_EQ(kitEncode(i), "02 01 03");
  long v = 9;
  i.empty();
  ASSERT_EQ(i.get_value(v), 0);
  EXPECT_EQ(v, 0);  // an absent value answers its DEFAULT
}

TEST(AsnWrite, AbsentMandatoryIsRefusedAndTheOutputKept) {
  NTXASNBuffer out;
  out.append("xy");
  NTXASNInteger i;
  EXPECT_EQ(i.write(out), ASN_VALUE_NOT_SET);
  EXPECT_EQ(kitText(out), "xy");
  NTXASNObjectID oid;
  const unsigned two[] = {1, 2};
  oid.set_value(two, 2);
  EXPECT_EQ(oid.write(out), ASN_OID_TOO_SHORT);
  EXPECT_EQ(kitText(out), "xy");  // cut back after the identifier
}

TEST(AsnWrite, ImplicitTagAndCacheInvalidation) {
  NTXASNInteger i;
  i.set_value(1L);
  i.set_tag(5);
  i.set_class(2);
  EXPECT_EQ(kitEncode(i), "85 01 01");
  EXPECT_TRUE(i.is_encoding_valid());
  i.set_value(2L);
  EXPECT_FALSE(i.is_encoding_valid());
  EXPECT_EQ(kitEncode(i), "85 01 02");
}

TEST(AsnWrite, ChildChangeInvalidatesEveryAncestor) {
  struct Inner : NTXASNSequence {
    NTXASNInteger a;
    explicit Inner(NTXASNSecurityType s) : NTXASNSequence(s), a(s) { register_child(&a); }
  };
  struct Outer : NTXASNSequence {
    Inner in;
    explicit Outer(NTXASNSecurityType s = NTXASN_ORDINARY) : NTXASNSequence(s), in(s) { register_child(&in); }
  } o;
  o.in.a.set_value(1L);
  EXPECT_EQ(kitEncode(o), "30 05 30 03 02 01 01");
  EXPECT_TRUE(o.is_encoding_valid() && o.in.is_encoding_valid());
  EXPECT_TRUE(o.check_encode_flags(true));
  o.in.a.set_value(2L);
  EXPECT_FALSE(o.is_encoding_valid());
  EXPECT_FALSE(o.in.is_encoding_valid());
  EXPECT_EQ(kitEncode(o), "30 05 30 03 02 01 02");
}

TEST(AsnDisplay, TextForms) {
  NTXASNInteger i;
  NTXASNBuffer out;
  EXPECT_EQ(i.display(out), ASN_VALUE_NOT_SET);
  i.set_default_value(5L);
  ASSERT_EQ(i.display(out), 0);
  EXPECT_EQ(kitText(out), "Default:OBJECT(tag=2, class=0)\n");
  out.clear();
  i.display_state_flags(out, 2);
  EXPECT_EQ(kitText(out), "  NTXASNObject(valid=Y, present=N, optional=N, defaultable=Y, enc_valid=N)\n");
  std::ostringstream os;
  i.set_value(7L);
  i.dump(os);
  EXPECT_NE(os.str().find("NTXASNObject: OBJECT(tag=2, class=0)\nvalue: -----BEGIN HEX-----"), std::string::npos)
      << os.str();
  EXPECT_NE(os.str().find("02 01 07 "), std::string::npos) << os.str();
  NTXASNInteger absent;
  std::ostringstream none;
  absent.dump(none);
  EXPECT_EQ(none.str(), "NTXASNObject: <not valid>");
}

TEST(AsnCompare, ByEncodingThenAddress) {
  NTXASNInteger one, big, two, absent;
  one.set_value(1L);
  big.set_value(256L);
  two.set_value(2L);
  EXPECT_EQ(NTXASNObject::compare(one, big), -1);  // the shorter encoding first
  EXPECT_LT(NTXASNObject::compare(one, two), 0);
  EXPECT_EQ(NTXASNObject::compare(one, one), 0);
  const int byAddress = &absent < &one ? -1 : 1;
  EXPECT_EQ(NTXASNObject::compare(absent, one), byAddress);
  EXPECT_EQ(NTXASNObject::compare(absent, absent), 0);
}

TEST(AsnRtti, ExactClassTests) {
  NTXASNInteger i;
  NTXASNEnumerated e;
  NTXASNBitString b;
  NTXASNNamedBits nb;
  NTXASNOctetString o;
  EXPECT_TRUE(NTXASNInteger::isSameClass(i));
  EXPECT_TRUE(NTXASNInteger::isSameClass(e));  // ENUMERATED inherits INTEGER's pair
  EXPECT_TRUE(NTXASNBitString::isSameClass(nb));
  EXPECT_FALSE(NTXASNInteger::isSameClass(b));
  EXPECT_FALSE(NTXASNObject::isSameClass(i));
  EXPECT_TRUE(NTXASNObject::isSameClass(o));  // OCTET STRING has no pair of its own
}

TEST(AsnHooks, SeeEveryRead) {
  static int pre = 0, post = 0, last = -1;
  pre = post = 0;
  NTXASNInteger i;
  i.set_preread([](NTXASNObject&, NTXASNCBuffer&) { ++pre; });
  i.set_postread([](NTXASNObject&, NTXASNCBuffer&, int rc) {
    ++post;
    last = rc;
  });
  const std::string ok = kitBytes("02 01 05"), bad = kitBytes("05 00");
  NTXASNCBuffer c1 = kitCursor(ok), c2 = kitCursor(bad);
  i.read(c1);
  EXPECT_EQ(last, 0);
  i.read(c2);
  EXPECT_EQ(last, ASN_WRONG_TYPE);
  EXPECT_EQ(pre, 2);
  EXPECT_EQ(post, 2);
}

TEST(AsnMisuse, ChildCountOfAPrimitiveThrows) {
  NTXASNInteger i;
  try {
    i.get_child_count();
    FAIL();
  } catch (const NTXASNException& e) {
    EXPECT_EQ(e.getError(), ASN_WRONG_TYPE);
    EXPECT_EQ(e.getMessage().compare("NTXASNObject::get_child_count() invoked on non-composite object"), 0);
  }
}

// A tree of nested segments: the engine refuses input nested deeper than its bound
// instead of recursing without limit.
TEST(AsnDepth, DeepNestingIsRefused) {
  auto nested = [](unsigned depth) {
    std::string s = kitBytes("04 01 41");
    for (unsigned i = 1; i < depth; ++i) {
      std::string hdr;
      hdr += static_cast<char>(0x24);
      if (s.size() < 0x80) {
        hdr += static_cast<char>(s.size());
      } else {
        hdr += static_cast<char>(0x82);
        hdr += static_cast<char>(s.size() >> 8);
        hdr += static_cast<char>(s.size() & 0xFF);
      }
      s = hdr + s;
    }
    return s;
  };
  const std::string ok = nested(NTXASN_MAX_DEPTH), deep = nested(NTXASN_MAX_DEPTH + 1);
  NTXASNOctetString s;
  NTXASNCBuffer c1 = kitCursor(ok);
  EXPECT_EQ(s.read(c1), 0);
  NTXASNCBuffer c2 = kitCursor(deep);
  EXPECT_EQ(s.read(c2), ASN_INVALID_ENCODING);
  EXPECT_EQ(c2.length(), deep.size());
  // A hostile million levels of indefinite-length segments ends the same way.
  std::string hostile;
  for (int i = 0; i < 1000000; ++i) hostile += kitBytes("24 80");
  NTXASNCBuffer c3 = kitCursor(hostile);
  EXPECT_EQ(s.read(c3), ASN_INVALID_ENCODING);
}

}  // namespace
