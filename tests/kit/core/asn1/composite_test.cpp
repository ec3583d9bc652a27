// Constructed and open types: SEQUENCE, SET, SEQUENCE OF, SET OF, CHOICE and ANY.
#include <gtest/gtest.h>

#include <string>

#include "kit/core/asn1/ntxasncomposite.h"
#include "kit/core/asn1/ntxasnprimitive.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit_test_util.h"

namespace {

// Checks constructed and open ASN.1 types through their DER bytes. A test fills or decodes a small
// tree of members, then compares the encoding, the return code, the count of bytes left over and
// the presence flag. The structs derive from the library's containers and register their members
// in the constructor, which fixes the child index and, for a SEQUENCE, the encoding order. A
// change in a member reaches its container, so many tests alter a leaf and then ask the parent.
// The helper starts from -999, so a read that stores nothing shows up as a number no test expects.
long value(const NTXASNInteger& i) {
  long v = -999;
  i.get_value(v);
  return v;
}

// SEQUENCE { a INTEGER, b BOOLEAN OPTIONAL }
struct AB : NTXASNSequence {
  NTXASNInteger a;
  NTXASNBoolean b;
  // The security type goes to the base and to both members, so the whole tree is built with one
  // setting.
  explicit AB(NTXASNSecurityType s = NTXASN_ORDINARY) : NTXASNSequence(s), a(s), b(s) {
    // With b optional, a alone decides whether the sequence is present.
    b.set_optional(true);
    register_child(&a);
    register_child(&b);
  }
};

// SET { a [1] INTEGER, b [0] INTEGER }
struct TaggedSet : NTXASNSet {
  NTXASNInteger a, b;
  explicit TaggedSet(NTXASNSecurityType s = NTXASN_ORDINARY) : NTXASNSet(s), a(s), b(s) {
    // Class 2 is context-specific, so tag 1 gives the identifier byte 81 and tag 0 gives 80. The
    // tag replaces the INTEGER's own 02 instead of wrapping it.
    a.set_class(2);
    a.set_tag(1);
    b.set_class(2);
    b.set_tag(0);
    // Registration runs a, b while the tags run 1, 0, so an encoder that merely followed
    // registration order would be caught.
    register_child(&a);
    register_child(&b);
  }
};

// The index used by select() and selected() is the registration order: 0 for the INTEGER, 1 for
// the BOOLEAN.
struct IntOrBool : NTXASNChoice {
  NTXASNInteger i;
  NTXASNBoolean b;
  explicit IntOrBool(NTXASNSecurityType s = NTXASN_ORDINARY) : NTXASNChoice(s), i(s), b(s) {
    register_child(&i);
    register_child(&b);
  }
};

TEST(AsnSequence, OptionalMembersAndTrailingData) {
  AB s;
  ASSERT_EQ(kitDecodeHex(s, "30 03 02 01 05"), 0);
  EXPECT_EQ(value(s.a), 5);
  EXPECT_FALSE(s.b.is_present());
  EXPECT_TRUE(s.is_present());
  unsigned left = 0;
  // The outer length 5 also covers 05 00, a NULL that neither member takes. The read fails as a
  // whole: all 7 bytes count as left, and the value decoded before is gone.
  EXPECT_EQ(kitDecodeHex(s, "30 05 02 01 05 05 00", &left), ASN_UNCONSUMED_DATA);
  EXPECT_EQ(left, 7u);
  EXPECT_FALSE(s.is_present());
  ASSERT_EQ(kitDecodeHex(s, "30 80 02 01 05 01 01 00 00 00"), 0);  // indefinite length
  EXPECT_TRUE(s.b.is_present());
  // Input in indefinite form is written back with a definite length, here two elements of 3 bytes
  // each, so 06.
  EXPECT_EQ(kitEncode(s), "30 06 02 01 05 01 01 00");
  EXPECT_EQ(kitDecodeHex(s, "30 80 02 01 05"), ASN_INVALID_ENCODING);  // missing end marker
}

TEST(AsnSequence, PresenceFollowsTheMembers) {
  AB s;
  // Setting the optional member first shows that one present member is not enough while a
  // mandatory one is absent.
  s.b.set_value(true);
  EXPECT_FALSE(s.is_present());  // a is mandatory and absent
  int rc = 0;
  kitEncode(s, &rc);
  EXPECT_EQ(rc, ASN_VALUE_NOT_SET);
  s.a.set_value(1L);
  EXPECT_TRUE(s.is_present());
  // Emptying the leaf takes the parent's presence away without any call on the parent.
  s.a.empty();
  EXPECT_FALSE(s.is_present());

  // With no mandatory member, the sequence counts as present from the start and encodes as an
  // empty body.
  struct AllOptional : NTXASNSequence {
    NTXASNInteger x;
    AllOptional() {
      x.set_optional(true);
      register_child(&x);
    }
  } o;
  EXPECT_EQ(kitEncode(o), "30 00");
  // Once empty content is not permitted, a sequence whose members are all absent is absent itself,
  // until one of them gets a value.
  o.set_empty_permitted(false);
  EXPECT_FALSE(o.is_present());
  o.x.set_value(1L);
  EXPECT_TRUE(o.is_present());
}

TEST(AsnSequence, RegisteringAMemberDropsTheCachedEncoding) {
  NTXASNSequenceOf<NTXASNNull> list;
  // Encoding before the change matters: it gives the list an encoding that could be kept and
  // wrongly returned after add_child().
  EXPECT_EQ(kitEncode(list), "30 00");
  list.add_child();  // a NULL is present at once
  EXPECT_EQ(kitEncode(list), "30 02 05 00");
}

TEST(AsnSet, TagOrderAndAnyInputOrder) {
  TaggedSet s;
  s.a.set_value(1L);
  s.b.set_value(2L);
  // The member with tag 0 comes first although it was registered second: 80 01 02, then 81 01 01,
  // 6 content bytes in all.
  EXPECT_EQ(kitEncode(s), "31 06 80 01 02 81 01 01");
  // Both orders must land in the same members, since a SET's elements are matched by tag and not
  // by position.
  for (const char* in : {"31 06 80 01 02 81 01 01", "31 06 81 01 01 80 01 02"}) {
    TaggedSet t;
    ASSERT_EQ(kitDecodeHex(t, in), 0) << in;
    EXPECT_EQ(value(t.a), 1) << in;
    EXPECT_EQ(value(t.b), 2) << in;
  }
  TaggedSet t;
  // The input ends after a, and b is mandatory, so the set reports what is missing rather than a
  // wrong type.
  EXPECT_EQ(kitDecodeHex(t, "31 03 81 01 01"), ASN_ELEMENTS_MISSING);
  EXPECT_EQ(kitDecodeHex(t, "31 06 81 01 01 82 01 02"), ASN_WRONG_TYPE);  // an element no member takes
  ASSERT_EQ(kitDecodeHex(t, "31 09 81 01 01 80 01 02 81 01 03"), 0);     // a repeated element is read again
  // The third element, 81 01 03, overwrites the 1 read from the first, and b keeps its 2.
  EXPECT_EQ(value(t.a), 3);
  EXPECT_EQ(value(t.b), 2);
}

TEST(AsnSet, SearchGoesPastAnAbsentOptionalMember) {
  // The optional BOOLEAN stands in front of the INTEGER, so the decoder meets a member that does
  // not match 02 first and has to go on to the next one.
  struct OptFirst : NTXASNSet {
    NTXASNBoolean first;
    NTXASNInteger second;
    OptFirst() {
      first.set_optional(true);
      register_child(&first);
      register_child(&second);
    }
  } s;
  ASSERT_EQ(kitDecodeHex(s, "31 03 02 01 09"), 0);
  EXPECT_EQ(value(s.second), 9);
  EXPECT_FALSE(s.first.is_present());
  EXPECT_EQ(kitEncode(s), "31 03 02 01 09");  // the absent member writes nothing
  struct AllOptional : NTXASNSet {
    NTXASNInteger x;
    AllOptional() {
      x.set_optional(true);
      register_child(&x);
    }
  } e;
  // Empty content is complete for a set without mandatory members, unlike the missing b of
  // TaggedSet.
  EXPECT_EQ(kitDecodeHex(e, "31 00"), 0);
}

TEST(AsnSetOf, DerOrderOfTheEncodings) {
  NTXASNSetOf<NTXASNInteger> s;
  s.add_child()->set_value(3L);
  s.add_child()->set_value(1L);
  s.add_child()->set_value(256L);
  // -1 has the content byte FF. Octets compare as unsigned numbers, so it sorts after 3, while 256
  // needs two content bytes and its length byte 02 puts it last.
  s.add_child()->set_value(-1L);
  // Sorted as octet strings: 02 01 01, 02 01 03, 02 01 FF, 02 02 01 00.
  EXPECT_EQ(kitEncode(s), "31 0D 02 01 01 02 01 03 02 01 FF 02 02 01 00");
  EXPECT_EQ(value(*s.get_element(0)), 3);  // the list keeps insertion order
  s.get_element(0)->set_value(0L);         // a changed element is sorted again
  // Element 0 held 3 until now, so 02 01 03 disappears and 02 01 00 moves to the front.
  EXPECT_EQ(kitEncode(s), "31 0D 02 01 00 02 01 01 02 01 FF 02 02 01 00");
  NTXASNSetOf<NTXASNInteger> back;
  ASSERT_EQ(kitDecodeHex(back, "31 06 02 01 07 02 01 02"), 0);  // reading keeps the input order
  EXPECT_EQ(value(*back.get_element(0)), 7);
  EXPECT_EQ(value(*back.get_element(1)), 2);
  NTXASNSetOf<NTXASNInteger> empty;
  EXPECT_EQ(kitEncode(empty), "31 00");
}

TEST(AsnSetOf, EqualPrefixesSortShorterFirst) {
  NTXASNSetOf<NTXASNOctetString> s;
  const unsigned char ab[] = {'A', 'B'}, a[] = {'A'};
  // The longer string goes in first so that insertion order would give the wrong result. The
  // comparison covers the whole encoding and is settled at the length byte, 01 before 02, ahead of
  // the contents.
  s.add_child()->set_value(ab, 2);
  s.add_child()->set_value(a, 1);
  EXPECT_EQ(kitEncode(s), "31 07 04 01 41 04 02 41 42");
}

TEST(AsnSequenceOf, ElementsOwnedAndDeleted) {
  NTXASNSequenceOf<NTXASNInteger> l;
  EXPECT_EQ(kitEncode(l), "30 00");
  l.add_child()->set_value(1L);
  l.add_child()->set_value(2L);
  // Called without a position, add_child_before() puts the new element at the front, giving 0, 1,
  // 2.
  l.add_child_before()->set_value(0L);
  EXPECT_EQ(kitEncode(l), "30 09 02 01 00 02 01 01 02 01 02");
  // An index past the end is refused and changes nothing; the next deletion still finds 1 at index
  // 1.
  EXPECT_EQ(l.delete_child(5), ASN_INVALID_PARAMETER);
  ASSERT_EQ(l.delete_child(1), 0);
  EXPECT_EQ(kitEncode(l), "30 06 02 01 00 02 01 02");
  // Decoding replaces the old elements instead of adding to them, so the count is 3 and not 5.
  ASSERT_EQ(kitDecodeHex(l, "30 09 02 01 07 02 01 08 02 01 09"), 0);
  ASSERT_EQ(l.get_child_count(), 3);
  EXPECT_EQ(value(*l.get_element(2)), 9);
  unsigned left = 0;
  // The first element is a good INTEGER, but the BOOLEAN after it fails the list, and the cursor
  // is back before all 8 bytes.
  EXPECT_EQ(kitDecodeHex(l, "30 06 02 01 07 01 01 00", &left), ASN_WRONG_TYPE);
  EXPECT_EQ(left, 8u);
  NTXASNSequenceOf<NTXASNInteger> opt;
  opt.set_optional(true);
  EXPECT_FALSE(opt.is_present());  // an OPTIONAL list without elements is absent
  EXPECT_EQ(kitEncode(opt), "");
}

TEST(AsnSequenceOf, ManyElementsDecodeInLinearTime) {
  std::string body;
  for (int i = 0; i < 200000; ++i) body += kitBytes("02 01 05");
  // The body is 200,000 times 3 = 600,000 bytes, or 0x0927C0. That needs three length bytes, which
  // 83 announces, and they are appended high byte first.
  std::string der = kitBytes("30 83");
  der += static_cast<char>(body.size() >> 16);
  der += static_cast<char>((body.size() >> 8) & 0xFF);
  der += static_cast<char>(body.size() & 0xFF);
  der += body;
  NTXASNSequenceOf<NTXASNInteger> l;
  NTXASNCBuffer c = kitCursor(der);
  ASSERT_EQ(l.read(c), 0);
  EXPECT_EQ(l.get_child_count(), 200000);
  NTXASNBuffer out;
  ASSERT_EQ(l.write(out), 0);
  // The input already had minimal lengths, so writing the list again must give the same size, 5
  // header bytes plus 600,000.
  EXPECT_EQ(out.get_length(), der.size());
}

// A list keeps a count of its elements' validity; every outcome must equal a full
// re-check over all elements, also after changes that asked for no re-check.
TEST(AsnSequenceOf, PresenceFollowsEveryElementAfterEachChange) {
  NTXASNSequenceOf<NTXASNInteger> l;
  EXPECT_TRUE(l.is_present());
  // The returned pointer refers to the element in the list and is used further down, also after
  // other elements were added behind and in front of it.
  NTXASNInteger* a = l.add_child();
  EXPECT_FALSE(l.is_present());  // a new element has no value yet
  a->set_value(1L);
  EXPECT_TRUE(l.is_present());
  NTXASNInteger* b = l.add_child();
  b->set_value(2L);
  // The order is now c, a, b; the indexes and encodings below depend on it.
  NTXASNInteger* c = l.add_child_before();
  EXPECT_FALSE(l.is_present());
  c->set_value(0L);
  EXPECT_TRUE(l.is_present());
  EXPECT_EQ(kitEncode(l), "30 09 02 01 00 02 01 01 02 01 02");

  // A quiet invalidation is not seen at once, but by the next re-check from any element.
  a->invalidate_value(NTXASN_INVALIDATE_QUIET);
  EXPECT_TRUE(l.is_present());
  // b is valid before and after this call. Its change just starts the re-check that finds a
  // absent.
  b->set_value(3L);
  EXPECT_FALSE(l.is_present());
  // Making the absent element OPTIONAL asks for no re-check either.
  a->set_optional(true);
  EXPECT_FALSE(l.is_present());
  c->set_value(4L);
  EXPECT_TRUE(l.is_present());
  // The absent optional a, in the middle, adds no bytes: c gives 4 and b gives 3.
  EXPECT_EQ(kitEncode(l), "30 06 02 01 04 02 01 03");
  a->set_optional(false);
  a->set_default_value(9L);  // DEFAULT: valid while absent
  // This change of b brings the re-check that takes a's new DEFAULT into account.
  b->set_value(5L);
  EXPECT_TRUE(l.is_present());
  EXPECT_EQ(kitEncode(l), "30 06 02 01 04 02 01 05");  // equal to its DEFAULT: left out

  // A deleted invalid element no longer counts.
  NTXASNInteger* d = l.add_child();
  EXPECT_FALSE(l.is_present());
  // Index 3 is d, behind c, a and b. The element goes with the deletion, so d must not be
  // dereferenced afterwards.
  ASSERT_EQ(l.delete_child(3), 0);
  (void)d;
  EXPECT_TRUE(l.is_present());
  // A further re-check shows that the deleted element left nothing behind in the list's count.
  c->set_value(6L);
  EXPECT_TRUE(l.is_present());

  // An element's own members reach the list through the element.
  NTXASNSequenceOf<AB> seqs;
  AB* e = seqs.add_child();
  EXPECT_FALSE(seqs.is_present());
  // The change passes two levels: the INTEGER makes its AB valid, and that makes the list valid.
  // The optional b plays no part.
  e->a.set_value(7L);
  EXPECT_TRUE(seqs.is_present());
  e->a.invalidate_value(NTXASN_INVALIDATE_ALL);
  EXPECT_FALSE(seqs.is_present());
  // The outer length 5 holds one AB, 30 03 02 01 08. Decoding replaces the elements, so the test
  // fetches element 0 anew instead of using e.
  ASSERT_EQ(kitDecodeHex(seqs, "30 05 30 03 02 01 08"), 0);
  EXPECT_TRUE(seqs.is_present());
  seqs.get_element(0)->a.empty();
  EXPECT_FALSE(seqs.is_present());
}

// Deleting the last element of a list that counts as absent without elements makes
// it absent again, so an OPTIONAL list is left out of the encoding.
TEST(AsnSequenceOf, DeletingTheLastElementOfAnOptionalList) {
  NTXASNSequenceOf<NTXASNInteger> opt;
  opt.set_optional(true);
  opt.add_child()->set_value(1L);
  EXPECT_TRUE(opt.is_present());
  EXPECT_EQ(kitEncode(opt), "30 03 02 01 01");
  ASSERT_EQ(opt.delete_child(0), 0);
  EXPECT_FALSE(opt.is_present());
  EXPECT_EQ(kitEncode(opt), "");
  // Deleting the one element without a value makes a list present again.
  NTXASNSequenceOf<NTXASNInteger> l;
  l.add_child()->set_value(1L);
  l.add_child();
  EXPECT_FALSE(l.is_present());
  // The element at index 1 never got a value. Its removal alone must restore presence, as no other
  // element changes.
  ASSERT_EQ(l.delete_child(1), 0);
  EXPECT_TRUE(l.is_present());
  EXPECT_EQ(kitEncode(l), "30 03 02 01 01");
}

TEST(AsnSetOf, PresenceFollowsEveryElementAfterEachChange) {
  NTXASNSetOf<NTXASNInteger> s;
  NTXASNInteger* a = s.add_child();
  EXPECT_FALSE(s.is_present());
  a->set_value(2L);
  s.add_child()->set_value(1L);
  EXPECT_TRUE(s.is_present());
  EXPECT_EQ(kitEncode(s), "31 06 02 01 01 02 01 02");
  ASSERT_EQ(kitDecodeHex(s, "31 06 02 01 05 02 01 04"), 0);
  // After decoding, index 0 holds 5 and index 1 holds 4. The quiet change at index 1 is noticed
  // when index 0 is set on the next line.
  s.get_element(1)->invalidate_value(NTXASN_INVALIDATE_QUIET);
  s.get_element(0)->set_value(3L);
  EXPECT_FALSE(s.is_present());
  s.get_element(1)->set_value(4L);
  EXPECT_EQ(kitEncode(s), "31 06 02 01 03 02 01 04");
}

// Building a list element by element costs constant time per element (no re-check
// over all elements per change): 200,000 elements stay well inside the time limit.
TEST(AsnSequenceOf, ManyElementsBuildInLinearTime) {
  NTXASNSequenceOf<NTXASNOctetString> l;
  for (unsigned i = 0; i < 200000; ++i) {
    // The two bytes are the low 16 bits of i, so the values repeat after 65,536 elements; a
    // SEQUENCE OF takes duplicates.
    const unsigned char v[2] = {static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
    l.add_child()->set_value(v, 2);
  }
  EXPECT_TRUE(l.is_present());
  NTXASNBuffer out;
  ASSERT_EQ(l.write(out), 0);
  // Each element is 04 02 plus two bytes. The 800,000 content bytes need three length bytes, hence
  // a header of 5.
  EXPECT_EQ(out.get_length(), 5u + 200000u * 4u);
  unsigned char* v = nullptr;
  unsigned n = 0;
  ASSERT_EQ(l.get_element(199999)->get_value(v, n), 0);
  // 199,999 is 0x30D3F, and its low 16 bits are 0D 3F.
  EXPECT_EQ(kitHex(v, n), "0D 3F");
}

TEST(AsnChoice, SelectionRules) {
  IntOrBool c;
  // The identifier byte 01 picks the alternative, index 1.
  ASSERT_EQ(kitDecodeHex(c, "01 01 FF"), 0);
  EXPECT_EQ(c.selected(), 1);
  EXPECT_EQ(kitEncode(c), "01 01 FF");
  unsigned left = 0;
  // A NULL fits neither alternative. The failed read consumes nothing and also clears the
  // selection made by the earlier decode.
  EXPECT_EQ(kitDecodeHex(c, "05 00", &left), ASN_WRONG_TYPE);
  EXPECT_EQ(left, 2u);
  EXPECT_EQ(c.selected(), -1);
  EXPECT_EQ(c.select(2), ASN_SELECTION_OUT_OF_RANGE);
  IntOrBool fresh;
  int rc = 0;
  kitEncode(fresh, &rc);
  EXPECT_EQ(rc, ASN_NO_SELECTION);
  // A fresh choice has no selection and fails to encode until one is made; the value is then set
  // on the member itself.
  ASSERT_EQ(fresh.select(0), 0);
  fresh.i.set_value(4L);
  EXPECT_TRUE(fresh.is_present());
  EXPECT_EQ(kitEncode(fresh), "02 01 04");
  IntOrBool opt;
  opt.set_optional(true);
  // The input that failed above succeeds here: an OPTIONAL choice that does not match is absent,
  // not wrong.
  EXPECT_EQ(kitDecodeHex(opt, "05 00"), 0);
  EXPECT_FALSE(opt.is_present());
  EXPECT_EQ(kitEncode(opt), "");
  // A CHOICE has no tag or contents of its own, only those of the selected alternative, so both
  // calls throw instead of returning a code.
  EXPECT_THROW(fresh.set_tag(3), NTXASNException);
  NTXASNBuffer out;
  EXPECT_THROW(fresh.encode_value(out), NTXASNException);
}

TEST(AsnAny, RawAndBound) {
  NTXASNAny any;
  // A0 splits into class 2, the constructed bit and tag 0. The ANY keeps these apart from the
  // contents, so get_value() returns 02 01 07 without the header.
  ASSERT_EQ(kitDecodeHex(any, "A0 03 02 01 07"), 0);
  unsigned char* p;
  unsigned n;
  ASSERT_EQ(any.get_value(p, n), 0);
  EXPECT_EQ(kitHex(p, n), "02 01 07");
  EXPECT_EQ(any.get_class(), 2);
  EXPECT_EQ(any.get_tag(), 0u);
  EXPECT_TRUE(any.is_constructed());
  EXPECT_EQ(kitEncode(any), "A0 03 02 01 07");
  EXPECT_EQ(kitDecodeHex(any, "30 80 00 00"), ASN_INDEFINITE_NOT_ALLOWED);

  NTXASNAny bound;
  NTXASNInteger i;
  bound.set_syntax(&i);
  // While a syntax is bound, the value belongs to the bound object, and raw access is refused in
  // both directions.
  EXPECT_EQ(bound.get_value(p, n), ASN_SPECIFIC_SYNTAX_ESTABLISHED);
  EXPECT_EQ(bound.set_value(p, n), ASN_SPECIFIC_SYNTAX_ESTABLISHED);
  ASSERT_EQ(kitDecodeHex(bound, "02 01 07"), 0);
  EXPECT_EQ(value(i), 7);
  EXPECT_TRUE(bound.is_present());
  EXPECT_EQ(kitEncode(bound), "02 01 07");
  // Unbinding cuts the parent link and also clears the value the INTEGER had decoded.
  bound.set_syntax(nullptr);
  EXPECT_EQ(i.get_parent(), nullptr);
  EXPECT_FALSE(i.is_present());

  NTXASNAny given;
  const unsigned char contents[] = {0x41};
  // An ANY filled by hand gets its identifier from set_tag(); with the class left alone, tag 4
  // gives the byte 04.
  given.set_tag(4);
  ASSERT_EQ(given.set_value(contents, 1), 0);
  EXPECT_EQ(kitEncode(given), "04 01 41");
}

TEST(AsnAny, HooksRunOncePerCall) {
  // The hooks are lambdas without captures; they can reach statics but not ordinary locals.
  // Statics outlive one run of the test, so they are reset before use.
  static int parses = 0, encodes = 0;
  parses = encodes = 0;
  NTXASNAny any;
  // The comma expression counts the call and returns 0, which lets the operation go on.
  any.set_preparse([](NTXASNAny&) { return ++parses, 0; });
  any.set_preencode([](NTXASNAny&) { return ++encodes, 0; });
  ASSERT_EQ(kitDecodeHex(any, "02 01 07"), 0);
  kitEncode(any);
  EXPECT_EQ(parses, 1);
  EXPECT_EQ(encodes, 1);
  NTXASNAny refusing;
  refusing.set_preparse([](NTXASNAny&) { return ASN_INVALID_VALUE; });
  EXPECT_EQ(kitDecodeHex(refusing, "02 01 07"), ASN_INVALID_VALUE);
}

TEST(AsnAny, RefusingParseHookEndsTheReadAtOnce) {
  static int postReads = 0;
  postReads = 0;
  NTXASNAny refusing;
  refusing.set_postread([](NTXASNObject&, NTXASNCBuffer&, int) { ++postReads; });
  refusing.set_preparse([](NTXASNAny&) { return ASN_INVALID_VALUE; });
  unsigned left = 0;
  EXPECT_EQ(kitDecodeHex(refusing, "02 01 07", &left), ASN_INVALID_VALUE);
  EXPECT_EQ(postReads, 0);  // no post-read hook after the refusal
  EXPECT_EQ(left, 3u);      // nothing read
  EXPECT_FALSE(refusing.is_present());

  // The same post-read hook runs once when the parse hook accepts, which shows that the zero above
  // came from the refusal.
  NTXASNAny accepting;
  accepting.set_postread([](NTXASNObject&, NTXASNCBuffer&, int) { ++postReads; });
  accepting.set_preparse([](NTXASNAny&) { return 0; });
  EXPECT_EQ(kitDecodeHex(accepting, "02 01 07"), 0);
  EXPECT_EQ(postReads, 1);
}

TEST(AsnComposite, QuietRegistrationSkipsThePresenceCheck) {
  NTXASNSequence s;
  s.set_empty_permitted(false);
  EXPECT_FALSE(s.is_present());
  NTXASNNull quiet;
  // The flag must be set before register_child(), because it is the registration that would ask
  // for the re-check.
  quiet.set_noParentRecheck(true);
  s.register_child(&quiet);
  EXPECT_FALSE(s.is_present());  // no recheck after a quiet registration
  NTXASNNull loud;
  // The second registration brings the re-check, and the sequence turns present.
  s.register_child(&loud);
  EXPECT_TRUE(s.is_present());
}

TEST(AsnComposite, DisplayAndStateFlags) {
  AB s;
  s.a.set_value(1L);
  NTXASNBuffer out;
  EXPECT_EQ(s.display(out), ASN_VALUE_NOT_SET);  // the absent member stops the text
  // The failed display may have left the text of the first member behind, so the buffer is emptied
  // before the next comparison.
  out.clear();
  // false is a value like any other: the member is now present and display() can finish.
  s.b.set_value(false);
  ASSERT_EQ(s.display(out), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.get_storage()), out.get_length()),
            "COMPOSITE-OBJECT(tag=16, class=0) {OBJECT(tag=2, class=0)\nOBJECT(tag=1, class=0)\n");
  EXPECT_EQ(s.get_child(2), nullptr);
  EXPECT_EQ(s[0], &s.a);
  out.clear();
  IntOrBool c;
  // The alternative is selected but has no value, so the flags start with valid=N and present=N.
  c.select(1);
  c.display_state_flags(out, 0);
  const std::string flags(reinterpret_cast<const char*>(out.get_storage()), out.get_length());
  EXPECT_EQ(flags.find("NTXASNObject(valid=N, present=N"), 0u) << flags;
  EXPECT_NE(flags.find(")\n  NTXASNObject"), std::string::npos) << flags;
  // The members are listed two spaces deeper than the choice, and the selected one is shown again
  // under its own heading.
  EXPECT_NE(flags.find(")\n SELECTED:\n  NTXASNObject"), std::string::npos) << flags;
}

TEST(AsnComposite, ChildArrayGrowsPast64) {
  NTXASNSequenceOf<NTXASNNull> l;
  for (int i = 0; i < 600; ++i) l.add_child();
  EXPECT_EQ(l.get_child_count(), 600);
  NTXASNBuffer out;
  ASSERT_EQ(l.write(out), 0);
  // 600 NULLs of 2 bytes make 1,200 content bytes, which need the header 30 82 04 B0, 4 bytes
  // long.
  EXPECT_EQ(out.get_length(), 4u + 1200u);
}

}  // namespace

namespace {

TEST(AsnComposite, CompatibilityModeReachesEveryMember) {
  struct WithDefault : NTXASNSequence {
    NTXASNInteger version;
    NTXASNInteger value;
    WithDefault() {
      version.set_default_value(0L);
      register_child(&version);
      register_child(&value);
    }
  } s;
  // The value is set although it equals the DEFAULT: the mode writes a DEFAULT that is present.
  s.version.set_value(0L);
  s.value.set_value(9L);
  EXPECT_EQ(kitEncode(s), "30 03 02 01 09");  // DER leaves out the DEFAULT value
  // The mode is set on the sequence alone and must reach version. It must also replace the result
  // of the encode just above.
  s.set_bug56mode(true);
  EXPECT_EQ(kitEncode(s), "30 06 02 01 00 02 01 09");  // the present DEFAULT is written
}

// An explicit tag around a DEFAULT value (a certificate's version) is written in the
// compatibility mode too, so a v1 certificate signed with an explicit version can be
// rebuilt as it was signed.
TEST(AsnComposite, CompatibilityModeWritesAnExplicitDefault) {
  NTXASNTBSCertificate tbs;
  NTXASNBuffer plain, compatible;
  ASSERT_EQ(tbs.version.set_value(NTXASN_X509_V1), 0);
  // Leaving out the DEFAULT is a success with no output, not an error.
  ASSERT_EQ(tbs.version.write(plain), 0);
  EXPECT_EQ(plain.get_length(), 0u);
  tbs.set_bug56mode(true);
  ASSERT_EQ(tbs.version.write(compatible), 0);
  // The outer A0 03 is the explicit tag, and the INTEGER inside keeps its own 02 01 00.
  EXPECT_EQ(kitHex(compatible), "A0 03 02 01 00");
}

TEST(AsnComposite, SensitiveTreesMarkTheirMembers) {
  struct Secret : NTXASNSequence {
    NTXASNOctetString key;
    NTXASNAny extra;
    NTXASNInteger bound;
    // The members are built without the security type, so the mark on key must come from
    // register_child(). bound is not registered at all and can get it only through the ANY.
    explicit Secret(NTXASNSecurityType s) : NTXASNSequence(s) {
      register_child(&key);
      register_child(&extra);
    }
  } s(NTXASN_SENSITIVE);
  EXPECT_EQ(s.key.get_secure(), NTXASN_SENSITIVE);
  s.extra.set_syntax(&s.bound);
  EXPECT_EQ(s.bound.get_secure(), NTXASN_SENSITIVE);  // the ANY passes its mark on
}

TEST(AsnObjectIdContents, AppendsTheEncodedArcs) {
  NTXASNObjectID o;
  // The first two arcs share one byte, 2 * 40 + 5 = 85 = 0x55; 4 and 3 follow as single bytes.
  const unsigned arcs[] = {2, 5, 4, 3};
  o.set_value(arcs, 4);
  NTXASNBuffer out;
  ASSERT_EQ(o.get_value(out), 0);
  EXPECT_EQ(kitHex(out), "55 04 03");
  NTXASNObjectID back;
  ASSERT_EQ(back.set_value(out.get_storage(), out.get_length()), 0);
  EXPECT_TRUE(back.is_equal(arcs, 4));
  // The failed call also clears the value that back held before.
  EXPECT_EQ(back.set_value(out.get_storage(), 1), ASN_INVALID_ENCODING);  // "55" alone
  EXPECT_FALSE(back.is_present());
}

}  // namespace
