// Tagging templates: implicit and explicit wrappers, their forms, presence, OPTIONAL
// and DEFAULT, and the list instances.
#include <gtest/gtest.h>

#include <string>

#include "kit/core/asn1/names/ntxasngeneralname.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/ntxasntagged.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit_der.h"

namespace {

// The numbers after the type are the tag class and the tag number. Class 2 gives the bits 0x80, so
// number 2 is written as 82 in place of the string's own tag 16.
TEST(Implicit, StringUnderContextTag) {
  NTXASNImplicit<NTXASNIA5String, 2, 2> w;
  EXPECT_FALSE(w.is_present());
  // The value is set on inner, and the wrapper's presence follows it; the wrapper needs no setter
  // of its own.
  w.inner.set_value_IA5(kitCursor("a.b"), false);
  EXPECT_TRUE(w.is_present());
  EXPECT_EQ(kitEncode(w), "82 03 61 2E 62");
  NTXASNImplicit<NTXASNIA5String, 2, 2> r;
  ASSERT_EQ(kitDecodeHex(r, "82 03 61 2E 62"), 0);
  EXPECT_TRUE(r.is_present());
  NTXASNBuffer text;
  r.inner.get_value_IA5(text);
  EXPECT_EQ(kitHex(text), "61 2E 62");
  EXPECT_EQ(kitDecodeHex(r, "16 03 61 2E 62"), ASN_WRONG_TYPE);  // mandatory
  NTXASNImplicit<NTXASNIA5String, 2, 1> opt;
  opt.set_optional(true);
  unsigned left = 0;
  EXPECT_EQ(kitDecodeHex(opt, "16 03 61 2E 62", &left), 0);  // optional: left unread
  EXPECT_EQ(left, 5u);
  EXPECT_FALSE(opt.is_present());
  // A segmented (BER) string under the tag is read whole.
  ASSERT_EQ(kitDecodeHex(r, "A2 80 04 01 61 04 02 2E 62 00 00"), 0);
  // The indefinite, segmented input is not kept: it is written back as one primitive string with a
  // definite length.
  EXPECT_EQ(kitEncode(r), "82 03 61 2E 62");
}

TEST(Implicit, FormsFollowTheValue) {
  // The constructed bit 0x20 must suit the inner type: A1 claims constructed for a BOOLEAN, and 80
  // below claims primitive for a SET.
  NTXASNImplicit<NTXASNBoolean, 2, 1> b;
  EXPECT_EQ(kitDecodeHex(b, "A1 03 01 01 FF"), ASN_MUST_BE_PRIMITIVE);
  NTXASNImplicit<NTXASNAttributes, 2, 0> set;
  EXPECT_EQ(kitEncode(set), "A0 00");  // empty, not optional: written
  EXPECT_EQ(kitDecodeHex(set, "80 00"), ASN_MUST_BE_CONSTRUCTED);
  ASSERT_EQ(kitDecodeHex(set, "A0 00"), 0);
  EXPECT_TRUE(set.is_present());
  EXPECT_EQ(set.inner.get_child_count(), 0);
  NTXASNImplicit<NTXASNInteger, 2, 0> i;
  // An indefinite length exists only for constructed encodings, so a primitive INTEGER cannot use
  // one.
  EXPECT_EQ(kitDecodeHex(i, "80 80 01 00 00"), ASN_INDEFINITE_NOT_ALLOWED);
  NTXASNImplicit<NTXASNInteger, 0, 200> high;
  high.inner.set_value(1L);
  // Tag numbers from 31 up do not fit the first octet: 1F announces more, and 200 = 1 * 128 + 72
  // follows as 81 48.
  EXPECT_EQ(kitEncode(high), "1F 81 48 01 01");
  NTXASNImplicit<NTXASNInteger, 0, 200> back;
  ASSERT_EQ(kitDecodeHex(back, "1F 81 48 01 01"), 0);
  long v = 0;
  back.inner.get_value(v);
  EXPECT_EQ(v, 1);
}

// A CHOICE is recognised by the tag of its chosen alternative, which an implicit tag would
// overwrite. The constructor therefore throws before any value is set.
TEST(Implicit, PolymorphicValuesAreRefused) {
  try {
    NTXASNImplicit<NTXASNGeneralName, 2, 0> bad;
    FAIL() << "no exception";
  } catch (const NTXASNException& e) {
    EXPECT_EQ(e.getError(), ASN_WRONG_TYPE);
    EXPECT_EQ(std::string(e.getMessage().c_str()), "Attempted to implicitly tag polymorphic object");
  }
  EXPECT_THROW((NTXASNImplicit<NTXASNDirectoryString, 2, 0>()), NTXASNException);
  EXPECT_NO_THROW((NTXASNImplicit<NTXASNAny, 2, 0>()));
}

TEST(Explicit, VersionAndForms) {
  NTXASNVersion v;
  v.set_value(NTXASN_X509_V3);
  // Version 3 is the INTEGER 2, and the explicit tag wraps the whole element 02 01 02 and does not
  // replace its tag.
  EXPECT_EQ(kitEncode(v), "A0 03 02 01 02");
  v.set_value(NTXASN_X509_V1);
  EXPECT_EQ(kitEncode(v), "");
  // The [0] element may hold one value only; the NULL after the INTEGER is left over and fails the
  // read.
  EXPECT_EQ(kitDecodeHex(v, "A0 05 02 01 02 05 00"), ASN_UNCONSUMED_DATA);
  EXPECT_EQ(kitDecodeHex(v, "80 01 02"), ASN_MUST_BE_CONSTRUCTED);
  unsigned left = 0;
  EXPECT_EQ(kitDecodeHex(v, "02 01 05", &left), 0);  // not [0]: the default, nothing consumed
  EXPECT_EQ(left, 3u);
  NTXASNx509VersionType t;
  v.get_value(t);
  EXPECT_EQ(t, NTXASN_X509_V1);
  ASSERT_EQ(kitDecodeHex(v, "A0 80 02 01 01 00 00"), 0);  // indefinite length reads
  EXPECT_EQ(kitEncode(v), "A0 03 02 01 01");
}

TEST(Wrappers, OptionalAnswersForInner) {
  NTXASNImplicit<NTXASNSequenceOf<NTXASNInteger>, 2, 1> seq;
  NTXASNExplicit<NTXASNSequenceOf<NTXASNInteger>, 2, 1> eseq;
  NTXASNImplicit<NTXASNSetOf<NTXASNInteger>, 2, 1> set;
  seq.set_optional(true);
  eseq.set_optional(true);
  set.set_optional(true);
  EXPECT_TRUE(seq.is_optional() && seq.inner.is_optional());
  EXPECT_EQ(kitEncode(seq), "");   // optional empty SEQUENCE OF: absent
  EXPECT_EQ(kitEncode(eseq), "");
  EXPECT_EQ(kitEncode(set), "A1 00");  // a SET OF stays present when empty
  seq.inner.add_child()->set_value(7L);
  EXPECT_EQ(kitEncode(seq), "A1 03 02 01 07");
  eseq.inner.add_child()->set_value(7L);
  // The implicit form above replaces the tag 30 by A1; the explicit form keeps the SEQUENCE
  // inside, so its length is 3 + 2 = 5.
  EXPECT_EQ(kitEncode(eseq), "A1 05 30 03 02 01 07");
  seq.inner.set_optional(false);
  EXPECT_FALSE(seq.is_optional());  // the wrapper answers for inner
}

TEST(Lists, DeleteKeepsOrderAndSetOfWritesDerOrder) {
  NTXASNSequenceOf<NTXASNInteger> l;
  for (long v = 1; v <= 3; ++v) l.add_child()->set_value(v);
  // Indexes start at 0, so this removes the 2. Index 3 is then past the end of the two that
  // remain, and the refused call leaves the count alone.
  ASSERT_EQ(l.delete_child(1), 0);
  EXPECT_EQ(kitEncode(l), "30 06 02 01 01 02 01 03");
  EXPECT_EQ(l.delete_child(3), ASN_INVALID_PARAMETER);
  EXPECT_EQ(l.get_child_count(), 2);
  NTXASNSetOf<NTXASNInteger> s;
  ASSERT_EQ(kitDecodeHex(s, "31 06 02 01 09 02 01 02"), 0);
  long first = 0;
  s.get_element(0)->get_value(first);
  EXPECT_EQ(first, 9);  // the list keeps the input order
  // DER orders the elements of a SET OF by their encodings, so 2 is written before 9.
  EXPECT_EQ(kitEncode(s), "31 06 02 01 02 02 01 09");
}

}  // namespace
