// Byte-exact against an outside implementation: DER made by
// "openssl asn1parse -genconf" is decoded into engine types and written back
// unchanged, and the engine's own encodings are listed by "openssl asn1parse".
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/asn1/ntxasncomposite.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/ntxasnprimitive.h"
#include "kit/core/asn1/ntxasntime.h"
#include "kit_test_util.h"

namespace {

// A nonzero result from get_value means there is no value, and the marker text keeps that case
// apart from a present but empty string. The string is built from pointer and length, so zero
// bytes inside the value survive.
std::string str(const NTXASNOctetString& s) {
  unsigned char* p;
  unsigned n;
  if (s.get_value(p, n)) return "<absent>";
  return std::string(reinterpret_cast<char*>(p), n);
}

// The status of get_value is dropped. The preset number is one no test expects, so a failed read
// that leaves v untouched shows up as a mismatch instead of as garbage.
long num(const NTXASNInteger& i) {
  long v = -999999;
  i.get_value(v);
  return v;
}

// [cls tag] EXPLICIT INTEGER: a constructed element holding the value.
struct ExplicitInt : NTXASNSequence {
  // Keeps its own universal tag. With class 2 and tag 2 around the value 6, the bytes are A2 03 02
  // 01 06.
  NTXASNInteger inner;
  ExplicitInt(int cls, unsigned tag) {
    // Classes are numbered as in the top two bits of the identifier octet: 1 application, 2
    // context-specific, 3 private.
    set_class(cls);
    set_tag(tag);
    // The child is handed over by address, so it has to be a member that lives as long as the
    // element around it.
    register_child(&inner);
  }
};

// The members are registered with tag 1 before tag 0 on purpose. DER orders the members of a SET
// by tag, so b has to come out before a, and the expected listing has cont [ 0 ] at offset 95 and
// cont [ 1 ] at 98.
struct TaggedPair : NTXASNSet {
  NTXASNInteger a, b;  // a [1], b [0]
  TaggedPair() {
    a.set_class(2);
    a.set_tag(1);
    b.set_class(2);
    b.set_tag(0);
    register_child(&a);
    register_child(&b);
  }
};

// One member of every kind the engine offers.
struct Everything : NTXASNSequence {
  NTXASNBoolean b;
  NTXASNInteger i;
  NTXASNEnumerated e;
  NTXASNBitString bs;
  NTXASNOctetString os;
  NTXASNNull n;
  NTXASNObjectID oid;
  NTXASNUTCTime utc;
  NTXASNGeneralizedTime gt;
  NTXASNInteger impl;       // [1] IMPLICIT
  ExplicitInt expl{2, 2};   // [2] EXPLICIT
  // Tag numbers above 30 do not fit the low five bits of the identifier and move to following
  // bytes. Tag 100 gives 9F 64, which with the length byte makes the header of 3 in the listing.
  NTXASNOctetString high;   // [100] IMPLICIT
  // The smallest number that needs the long tag form: 5F 1F.
  NTXASNInteger app;        // [APPLICATION 31] IMPLICIT
  // 1000 is 7 * 128 + 104, so the tag takes two base-128 bytes, DF 87 68, and the header grows to
  // 4.
  NTXASNInteger big;        // [PRIVATE 1000] IMPLICIT
  TaggedPair set;
  NTXASNSetOf<NTXASNInteger> setof;
  NTXASNSequenceOf<NTXASNOctetString> seqof;
  Everything() {
    impl.set_class(2);
    impl.set_tag(1);
    high.set_class(2);
    high.set_tag(100);
    app.set_class(1);
    app.set_tag(31);
    big.set_class(3);
    big.set_tag(1000);
    // Registration order is the order in which the SEQUENCE is read and written, so it has to
    // follow the [top] section of the configuration. A new member needs an entry here, a line
    // there and a row in the expected listing, whose later offsets then shift.
    for (NTXASNObject* m : std::initializer_list<NTXASNObject*>{&b, &i, &e, &bs, &os, &n, &oid, &utc, &gt, &impl,
                                                                &expl, &high, &app, &big, &set, &setof, &seqof})
      register_child(m);
  }
};

// In the tag modifiers the suffix A means application, P private and C context-specific, which is
// also what a bare number means. The [ints] section is deliberately unsorted, so that the SET has
// to be reordered when it is encoded.
const char kEverythingConf[] =
    "asn1=SEQUENCE:top\n"
    "[top]\n"
    "b=BOOLEAN:TRUE\n"
    "i=INTEGER:-129\n"
    "e=ENUMERATED:3\n"
    "bs=FORMAT:HEX,BITSTRING:A5C0\n"
    "os=OCTETSTRING:hello\n"
    "n=NULL\n"
    "oid=OID:1.2.840.113549.1.1.11\n"
    "utc=UTCTIME:991231235959Z\n"
    "gt=GENTIME:20201231235959.5Z\n"
    "impl=IMPLICIT:1,INTEGER:5\n"
    "expl=EXPLICIT:2,INTEGER:6\n"
    "high=IMPLICIT:100,OCTETSTRING:hi\n"
    "app=IMPLICIT:31A,INTEGER:7\n"
    "big=IMPLICIT:1000P,INTEGER:9\n"
    "set=SET:pair\n"
    "setof=SET:ints\n"
    "seqof=SEQUENCE:strings\n"
    "[pair]\n"
    "a=IMPLICIT:1C,INTEGER:1\n"
    "b=IMPLICIT:0C,INTEGER:2\n"
    "[ints]\n"
    "x=INTEGER:3\n"
    "y=INTEGER:1\n"
    "z=INTEGER:256\n"
    "[strings]\n"
    "s1=OCTETSTRING:zz\n"
    "s2=OCTETSTRING:a\n";

// The listing "openssl asn1parse" gives of that structure.
const std::vector<KitParseRow> kEverythingRows = {
    {0, 0, 2, 120, "cons", "SEQUENCE", ""},
    {2, 1, 2, 1, "prim", "BOOLEAN", "255"},
    {5, 1, 2, 2, "prim", "INTEGER", "-81"},
    {9, 1, 2, 1, "prim", "ENUMERATED", "03"},
    {12, 1, 2, 3, "prim", "BIT STRING", ""},
    {17, 1, 2, 5, "prim", "OCTET STRING", "hello"},
    {24, 1, 2, 0, "prim", "NULL", ""},
    {26, 1, 2, 9, "prim", "OBJECT", "sha256WithRSAEncryption"},
    {37, 1, 2, 13, "prim", "UTCTIME", "991231235959Z"},
    {52, 1, 2, 17, "prim", "GENERALIZEDTIME", "20201231235959.5Z"},
    {71, 1, 2, 1, "prim", "cont [ 1 ]", ""},
    {74, 1, 2, 3, "cons", "cont [ 2 ]", ""},
    {76, 2, 2, 1, "prim", "INTEGER", "06"},
    {79, 1, 3, 2, "prim", "cont [ 100 ]", ""},
    {84, 1, 3, 1, "prim", "appl [ 31 ]", ""},
    {88, 1, 4, 1, "prim", "priv [ 1000 ]", ""},
    {93, 1, 2, 6, "cons", "SET", ""},
    {95, 2, 2, 1, "prim", "cont [ 0 ]", ""},
    {98, 2, 2, 1, "prim", "cont [ 1 ]", ""},
    {101, 1, 2, 10, "cons", "SET", ""},
    {103, 2, 2, 1, "prim", "INTEGER", "01"},
    {106, 2, 2, 1, "prim", "INTEGER", "03"},
    {109, 2, 2, 2, "prim", "INTEGER", "0100"},
    {113, 1, 2, 7, "cons", "SEQUENCE", ""},
    {115, 2, 2, 2, "prim", "OCTET STRING", "zz"},
    {119, 2, 2, 1, "prim", "OCTET STRING", "a"},
};

// Shared setup for the tests that run the openssl command.
class OpensslVectors : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing command is a failure and not a skip, so a machine without openssl cannot report
    // success. The fatal failure in SetUp also keeps the test body from running.
    if (!kitHaveOpenssl()) GTEST_FAIL() << "the openssl command (Debian package openssl) is needed";
  }
  // GoogleTest builds a new fixture object for each test, so no test sees the files of another.
  KitTempDir dir;
};

TEST_F(OpensslVectors, EverythingDecodesAndWritesBackTheSameBytes) {
  const std::string in = kitGenconf(dir, kEverythingConf);
  ASSERT_FALSE(in.empty());
  Everything t;
  NTXASNCBuffer c = kitCursor(in);
  ASSERT_EQ(t.read(c), 0);
  // Reading moves the cursor past what it consumed. Nothing may remain of the 122 bytes, 2 of
  // header and 120 of content.
  EXPECT_EQ(c.length(), 0u);
  bool bv = false;
  ASSERT_EQ(t.b.get_value(bv), 0);
  EXPECT_TRUE(bv);
  EXPECT_EQ(num(t.i), -129);
  EXPECT_EQ(num(t.e), 3);
  unsigned char* bits;
  unsigned nbits;
  ASSERT_EQ(t.bs.get_value(bits, nbits), 0);
  EXPECT_EQ(kitHex(bits, 2), "A5 C0");
  // The length counts bits, not bytes. The content is 3 bytes long in the listing because a byte
  // with the number of unused bits, here 0, comes first.
  EXPECT_EQ(nbits, 16u);
  EXPECT_EQ(str(t.os), "hello");
  // 7 is the number of arcs in 1.2.840.113549.1.1.11.
  EXPECT_TRUE(t.oid.is_equal(NTXASNOID::VALUE_SHA256WithRSASignature, 7));
  unsigned y, mo, d, h, mi, s, f;
  int oh, om;
  ASSERT_EQ(t.utc.get_value(y, mo, d, h, mi, s, oh, om), 0);
  // The encoding holds just the digits 99, and the engine supplies the century. This check has to
  // come before the next call, which overwrites y.
  EXPECT_EQ(y, 1999u);
  ASSERT_EQ(t.gt.get_value(y, mo, d, h, mi, s, f, oh, om), 0);
  // The fraction is in thousandths of a second, so .5 reads as 500.
  EXPECT_EQ(f, 500u);
  EXPECT_EQ(num(t.impl), 5);
  EXPECT_EQ(num(t.expl.inner), 6);
  EXPECT_EQ(str(t.high), "hi");
  EXPECT_EQ(num(t.app), 7);
  EXPECT_EQ(num(t.big), 9);
  EXPECT_EQ(num(t.set.a), 1);
  EXPECT_EQ(num(t.set.b), 2);
  ASSERT_EQ(t.setof.get_child_count(), 3);
  EXPECT_EQ(num(*t.setof.get_element(0)), 1);  // input order: openssl wrote them sorted
  EXPECT_EQ(str(*t.seqof.get_element(0)), "zz");
  // Comparing hex text instead of raw strings makes a mismatch readable in the test output.
  EXPECT_EQ(kitHex(kitEncodeBytes(t)), kitHex(in));
}

// The reverse direction: no input is decoded, so tags, lengths, SET order and time formats all
// have to come from the engine. The member n gets no value, since a NULL has no content, and
// is_present must still report the structure as complete.
TEST_F(OpensslVectors, EverythingBuiltFromValuesIsTheSameDer) {
  Everything t;
  t.b.set_value(true);
  t.i.set_value(-129L);
  t.e.set_value(3L);
  const unsigned char bits[] = {0xA5, 0xC0};
  // The second argument is a count of bits, here two full bytes.
  t.bs.set_value(bits, 16);
  t.os.set_value(reinterpret_cast<const unsigned char*>("hello"), 5);
  // The algorithm is looked up by name. The byte comparison below shows that it resolves to the
  // same arcs as the dotted form in the configuration.
  t.oid.set_value("SHA256WithRSASignature");
  t.utc.set_value(1999, 12, 31, 23, 59, 59, 0, 0);
  // The last two zeros are the offset from UTC in hours and minutes and have to be written as Z.
  // The 500 before them must become .5, because DER allows no trailing zeros in a fraction.
  t.gt.set_value(2020, 12, 31, 23, 59, 59, 500, 0, 0);
  t.impl.set_value(5L);
  t.expl.inner.set_value(6L);
  t.high.set_value(reinterpret_cast<const unsigned char*>("hi"), 2);
  t.app.set_value(7L);
  t.big.set_value(9L);
  t.set.a.set_value(1L);
  t.set.b.set_value(2L);
  // Inserted 3, 1, 256: written in DER order 1, 3, 256 as openssl does.
  t.setof.add_child()->set_value(3L);
  t.setof.add_child()->set_value(1L);
  t.setof.add_child()->set_value(256L);
  t.seqof.add_child()->set_value(reinterpret_cast<const unsigned char*>("zz"), 2);
  t.seqof.add_child()->set_value(reinterpret_cast<const unsigned char*>("a"), 1);
  ASSERT_TRUE(t.is_present());
  const std::string mine = kitEncodeBytes(t);
  EXPECT_EQ(kitHex(mine), kitHex(kitGenconf(dir, kEverythingConf)));
  const std::vector<KitParseRow> rows = kitAsn1parse(dir, mine);
  // Has to stop the test on a mismatch, since the loop below indexes both lists with the same
  // counter.
  ASSERT_EQ(rows.size(), kEverythingRows.size());
  for (size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(rows[k], kEverythingRows[k]) << "row " << k;
}

// Every primitive type on its own, with the value the engine reads.
struct PrimitiveRow {
  const char* name;
  const char* conf;
  // Returns a new object that the caller must delete.
  std::function<NTXASNObject*()> make;
  // Turns the decoded object into text. It casts down without a check, so it has to suit the type
  // that make creates.
  std::function<std::string(const NTXASNObject&)> value;
  const char* expected;
};

// Creates a T with an IMPLICIT tag: class and number are replaced while the content stays encoded
// as T. The caller owns the result.
template <typename T>
NTXASNObject* tagged(int cls, unsigned tag) {
  T* o = new T;
  o->set_class(cls);
  o->set_tag(tag);
  return o;
}

std::string intText(const NTXASNObject& o) { return std::to_string(num(static_cast<const NTXASNInteger&>(o))); }
// The time rows use this as well, so they compare the characters as encoded, such as
// 0001010000+0100, and not a parsed date.
std::string octText(const NTXASNObject& o) { return str(static_cast<const NTXASNOctetString&>(o)); }

TEST_F(OpensslVectors, EveryPrimitiveRoundTrips) {
  // The integers sit on the edges where the shortest two's complement form changes length: 127 is
  // 7F, 128 needs 00 80, -128 is 80 and -32769 takes FF 7F FF.
  const std::vector<PrimitiveRow> rows = {
      {"integer 0", "INTEGER:0", [] { return new NTXASNInteger; }, intText, "0"},
      {"integer 127", "INTEGER:127", [] { return new NTXASNInteger; }, intText, "127"},
      {"integer 128", "INTEGER:128", [] { return new NTXASNInteger; }, intText, "128"},
      {"integer -128", "INTEGER:-128", [] { return new NTXASNInteger; }, intText, "-128"},
      {"integer -32769", "INTEGER:-32769", [] { return new NTXASNInteger; }, intText, "-32769"},
      {"integer 2^31-1", "INTEGER:2147483647", [] { return new NTXASNInteger; }, intText, "2147483647"},
      {"integer beyond 32 bits", "INTEGER:0x0123456789ABCDEF0123", [] { return new NTXASNInteger; },
       [](const NTXASNObject& o) {
         // Ten bytes do not fit in a long, so this row reads the content bytes directly.
         unsigned char* p;
         unsigned n;
         static_cast<const NTXASNInteger&>(o).get_value(p, n);
         return kitHex(p, n);
       },
       "01 23 45 67 89 AB CD EF 01 23"},
      {"enumerated", "ENUMERATED:12", [] { return new NTXASNEnumerated; }, intText, "12"},
      {"boolean false", "BOOLEAN:FALSE", [] { return new NTXASNBoolean; },
       [](const NTXASNObject& o) {
         // Starts as the opposite of the expected value, so a read that sets nothing fails the
         // row.
         bool v = true;
         static_cast<const NTXASNBoolean&>(o).get_value(v);
         return std::string(v ? "true" : "false");
       },
       "false"},
      {"named bits", "FORMAT:BITLIST,BITSTRING:0,9", [] { return new NTXASNNamedBits; },
       [](const NTXASNObject& o) {
         // The presets are again the opposite of what is expected. Bit 0 is the top bit of the
         // first byte, so bits 0 and 9 encode as 80 40 with 6 unused bits.
         bool b0 = false, b1 = true, b9 = false;
         const auto& nb = static_cast<const NTXASNNamedBits&>(o);
         nb.get_bit(0, b0);
         nb.get_bit(1, b1);
         nb.get_bit(9, b9);
         return std::string(b0 && !b1 && b9 ? "0,9" : "wrong");
       },
       "0,9"},
      {"octet string", "FORMAT:HEX,OCTETSTRING:00FF7F", [] { return new NTXASNOctetString; },
       [](const NTXASNObject& o) { return kitHex(octText(o)); }, "00 FF 7F"},
      {"empty octet string", "OCTETSTRING:", [] { return new NTXASNOctetString; }, octText, ""},
      {"null", "NULL", [] { return new NTXASNNull; }, [](const NTXASNObject&) { return std::string("null"); },
       "null"},
      {"object identifier", "OID:2.999.3", [] { return new NTXASNObjectID; },
       [](const NTXASNObject& o) {
         // The text is taken by length, so it need not end in a zero byte. The first two arcs
         // share one number in the encoding, 2 * 40 + 999 = 1079, which display has to split
         // again.
         NTXASNBuffer b;
         o.display(b);
         return std::string(reinterpret_cast<const char*>(b.get_storage()), b.get_length());
       },
       "2.999.3"},
      {"utc time with offset", "UTCTIME:0001010000+0100", [] { return new NTXASNUTCTime; }, octText,
       "0001010000+0100"},
      {"generalized time", "GENTIME:19991231235959Z", [] { return new NTXASNGeneralizedTime; }, octText,
       "19991231235959Z"},
      {"implicit tag 30", "IMPLICIT:30,INTEGER:1", [] { return tagged<NTXASNInteger>(2, 30); }, intText, "1"},
      {"implicit tag 31", "IMPLICIT:31,INTEGER:2", [] { return tagged<NTXASNInteger>(2, 31); }, intText, "2"},
      {"implicit tag 16383", "IMPLICIT:16383,INTEGER:3", [] { return tagged<NTXASNInteger>(2, 16383); }, intText,
       "3"},
      {"application tag 200000", "IMPLICIT:200000A,OCTETSTRING:x",
       [] { return tagged<NTXASNOctetString>(1, 200000); }, octText, "x"},
  };
  for (const PrimitiveRow& r : rows) {
    const std::string in = kitGenconf(dir, std::string("asn1=") + r.conf + "\n");
    // The row hands over a raw pointer. Owning it here frees the object even when the ASSERT below
    // leaves the test early.
    std::unique_ptr<NTXASNObject> o(r.make());
    NTXASNCBuffer c = kitCursor(in);
    ASSERT_EQ(o->read(c), 0) << r.name << ": " << kitHex(in);
    EXPECT_EQ(c.length(), 0u) << r.name;
    EXPECT_EQ(r.value(*o), r.expected) << r.name;
    EXPECT_EQ(kitHex(kitEncodeBytes(*o)), kitHex(in)) << r.name;
  }
}

// The long tag form on a constructed element: BF 87 68 03 02 01 4D, a header of 4 bytes around an
// INTEGER of 3.
TEST_F(OpensslVectors, ExplicitTagsAboveThirty) {
  const std::string in = kitGenconf(dir, "asn1=EXPLICIT:1000,INTEGER:77\n");
  ExplicitInt e(2, 1000);
  NTXASNCBuffer c = kitCursor(in);
  ASSERT_EQ(e.read(c), 0);
  EXPECT_EQ(num(e.inner), 77);
  EXPECT_EQ(kitHex(kitEncodeBytes(e)), kitHex(in));
  const std::vector<KitParseRow> rows = kitAsn1parse(dir, kitEncodeBytes(e));
  const std::vector<KitParseRow> want = {{0, 0, 4, 3, "cons", "cont [ 1000 ]", ""},
                                         {4, 1, 2, 1, "prim", "INTEGER", "4D"}};
  EXPECT_EQ(rows, want);
}

// SET OF elements are ordered by their whole encoding, in which the length byte comes before the
// text. That puts fig (3) before pear (4) before apple (5), and the duplicate apple is kept.
TEST_F(OpensslVectors, SetOfInsertedOutOfOrderIsListedSorted) {
  NTXASNSetOf<NTXASNOctetString> s;
  for (const char* v : {"pear", "apple", "fig", "apple"})
    s.add_child()->set_value(reinterpret_cast<const unsigned char*>(v), static_cast<unsigned>(strlen(v)));
  const std::vector<KitParseRow> rows = kitAsn1parse(dir, kitEncodeBytes(s));
  const std::vector<KitParseRow> want = {
      {0, 0, 2, 25, "cons", "SET", ""},
      {2, 1, 2, 3, "prim", "OCTET STRING", "fig"},
      {7, 1, 2, 4, "prim", "OCTET STRING", "pear"},
      {13, 1, 2, 5, "prim", "OCTET STRING", "apple"},
      {20, 1, 2, 5, "prim", "OCTET STRING", "apple"},
  };
  EXPECT_EQ(rows, want);
  // The same four values in another order, so equal bytes show that the result does not depend on
  // insertion order.
  const std::string theirs = kitGenconf(dir,
                                        "asn1=SET:s\n[s]\na=OCTETSTRING:pear\nb=OCTETSTRING:apple\n"
                                        "c=OCTETSTRING:fig\nd=OCTETSTRING:apple\n");
  EXPECT_EQ(kitHex(kitEncodeBytes(s)), kitHex(theirs));
}

}  // namespace
