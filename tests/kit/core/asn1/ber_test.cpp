// Octet rules of the engine: identifier and length octets, the read cursor, the
// output buffer's growth and the exported BER helpers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <ctime>

#include "kit/core/asn1/ntxasnber.h"
#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/asn1/ntxasnobject.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit_test_util.h"

// Takes the name of a runtime function to make fail. The tests arm it just before the call that
// has to see the failure.
extern "C" int ntxsys_set_fault(const char* function, int code);

namespace {

// One identifier to decode. On a row with a non-zero rc the tag, constructed and cls values are
// not compared, and consumed is 0.
struct TypeCase {
  const char* name;
  const char* bytes;
  int rc;
  unsigned tag;
  int constructed, cls;
  unsigned consumed;
};

// The top two bits of the first octet are the class, the next one marks constructed, and the low
// five hold the tag. A3 is 10 1 00011: class 2, constructed, tag 3. Five set bits announce the
// high form, with seven tag bits an octet: 87 68 is 7 * 128 + 104 = 1000. The refused tag, 90 80
// 80 80 00, is 16 * 2^28, one more than 32 bits hold.
TEST(BerIdentifier, ReadsLowAndHighForms) {
  const TypeCase cases[] = {
      {"low form", "02", 0, 2, 0, 0, 1},
      {"constructed context", "A3", 0, 3, 1, 2, 1},
      {"private class", "C5", 0, 5, 0, 3, 1},
      {"tag 128 in two groups", "1F 81 00", 0, 128, 0, 0, 3},
      {"tag 31 in one group", "1F 1F", 0, 31, 0, 0, 2},
      {"context constructed 1000", "BF 87 68", 0, 1000, 1, 2, 3},
      {"largest 32-bit tag", "1F 8F FF FF FF 7F", 0, 0xFFFFFFFFu, 0, 0, 6},
      {"leading zero groups", "1F 80 80 05", 0, 5, 0, 0, 4},
      {"empty input", "", ASN_NO_MORE_DATA, 0, 0, 0, 0},
      {"ends inside the high form", "1F 81", ASN_NO_MORE_DATA, 0, 0, 0, 0},
      {"tag beyond 32 bits refused", "1F 90 80 80 80 00", ASN_VALUE_OVERFLOW, 0, 0, 0, 0},
  };
  for (const TypeCase& c : cases) {
    const std::string in = kitBytes(c.bytes);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    unsigned left = static_cast<unsigned>(in.size());
    // 77 and 7 appear in no row, so an output the reader fails to set is noticed.
    unsigned tag = 77;
    int cons = 7, cls = 7;
    EXPECT_EQ(ntxasn_GetType(&p, &left, &tag, &cons, &cls), c.rc) << c.name;
    EXPECT_EQ(in.size() - left, c.consumed) << c.name;
    if (c.rc == 0) {
      EXPECT_EQ(tag, c.tag) << c.name;
      EXPECT_EQ(cons, c.constructed) << c.name;
      EXPECT_EQ(cls, c.cls) << c.name;
    } else {
      // A failed read must leave the pointer as well as the count, so that the caller still stands
      // at the start of the identifier.
      EXPECT_EQ(p, reinterpret_cast<const unsigned char*>(in.data())) << c.name << ": cursor moved";
    }
  }
}

// Tag 30 is the last that fits the first octet, and 31 already needs the high form. 0x10000000 is
// 2^28, one bit more than four groups of seven can carry, so it takes five.
TEST(BerIdentifier, WritesFewestGroups) {
  const struct {
    int cls;
    unsigned tag;
    bool cons;
    const char* hex;
  } cases[] = {
      {0, 2, false, "02"},          {2, 30, true, "BE"},          {0, 31, false, "1F 1F"},
      {1, 127, false, "5F 7F"},     {0, 128, false, "1F 81 00"},  {2, 1000, true, "BF 87 68"},
      {0, 0x10000000u, false, "1F 81 80 80 80 00"}, {0, 0xFFFFFFFFu, false, "1F 8F FF FF FF 7F"},
      {7, 4, false, "04"},  // a class outside 0-3 is written as class 0
  };
  for (const auto& c : cases) {
    NTXASNBuffer out;
    ntxasn_write_identifier(out, c.cls, c.tag, c.cons);
    EXPECT_EQ(kitHex(out), c.hex) << "tag " << c.tag;
  }
}

// Below 80 the octet is the length itself; above it the low seven bits count the octets that
// follow. 80 alone means indefinite, reported as definite 0 with length 0. The limit is on the
// value, not on the octet count: six octets with leading zeros pass as 256, while 85 01 00 00 00
// 00 is 2^32 and is refused.
TEST(BerLength, ReadsEveryForm) {
  const struct {
    const char* name;
    const char* bytes;
    int rc, definite;
    unsigned length, consumed;
  } cases[] = {
      {"short form", "05", 0, 1, 5, 1},
      {"indefinite", "80", 0, 0, 0, 1},
      {"two octets", "82 01 00", 0, 1, 256, 3},
      {"non-minimal long form", "81 05", 0, 1, 5, 2},
      {"leading zero octets stay accepted", "86 00 00 00 00 01 00", 0, 1, 256, 7},
      {"largest 32-bit length", "84 FF FF FF FF", 0, 1, 0xFFFFFFFFu, 5},
      {"empty input", "", ASN_NO_MORE_DATA, 0, 0, 0},
      {"ends inside the length", "82 01", ASN_NO_MORE_DATA, 0, 0, 0},
      {"length beyond 32 bits refused", "85 01 00 00 00 00", ASN_VALUE_OVERFLOW, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const std::string in = kitBytes(c.bytes);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    unsigned left = static_cast<unsigned>(in.size());
    // 9 is expected by no row, so an output that was never written fails the comparison.
    int definite = 9;
    unsigned length = 9;
    EXPECT_EQ(ntxasn_GetLength(&p, &left, &definite, &length), c.rc) << c.name;
    EXPECT_EQ(in.size() - left, c.consumed) << c.name;
    if (c.rc == 0) {
      EXPECT_EQ(definite, c.definite) << c.name;
      EXPECT_EQ(length, c.length) << c.name;
    }
  }
}

// The rows sit on both sides of each step: 127 is the last short form, 128 needs one octet after
// the prefix, and 256 needs two.
TEST(BerLength, WritesMinimalDefiniteForm) {
  const struct {
    unsigned length;
    const char* hex;
  } cases[] = {{0, "00"}, {127, "7F"}, {128, "81 80"}, {255, "81 FF"}, {256, "82 01 00"},
               {0xFFFF, "82 FF FF"}, {0x10000, "83 01 00 00"}, {0x1000000, "84 01 00 00 00"}};
  for (const auto& c : cases) {
    NTXASNBuffer out;
    ntxasn_write_length(out, c.length);
    EXPECT_EQ(kitHex(out), c.hex) << c.length;
  }
}

// The end marker takes two zero octets; a single one is not enough. Ordering looks at length first
// and compares bytes between equal lengths alone.
TEST(BerCursor, EndOfContentsAndOrdering) {
  const std::string zeros = kitBytes("00 00"), one = kitBytes("00");
  EXPECT_TRUE(NTXASNCBuffer::check_EOC(kitCursor(zeros)));
  EXPECT_FALSE(NTXASNCBuffer::check_EOC(kitCursor(one)));
  // The temporary string lives until the end of the full expression, so the cursor may read it
  // within this check.
  EXPECT_FALSE(NTXASNCBuffer::check_EOC(kitCursor(kitBytes("00 01"))));
  const std::string two = kitBytes("FF FF"), three = kitBytes("00 00 00");
  EXPECT_EQ(NTXASNCBuffer::compare(kitCursor(two), kitCursor(three)), -1);  // shorter first, whatever the bytes
  EXPECT_EQ(NTXASNCBuffer::compare(kitCursor(three), kitCursor(two)), 1);
  EXPECT_LT(NTXASNCBuffer::compare(kitCursor(kitBytes("01 02")), kitCursor(kitBytes("01 03"))), 0);
  EXPECT_EQ(NTXASNCBuffer::compare(kitCursor(two), kitCursor(two)), 0);
}

TEST(BerCursor, IndexPastTheEndReadsZeroAndBoundsAreChecked) {
  const std::string b = kitBytes("0A 0B 0C");
  NTXASNCBuffer c = kitCursor(b);
  EXPECT_EQ(c[2], 0x0C);
  EXPECT_EQ(c[3], 0);
  // An index far past the end must also give 0, not just the first one beyond it.
  EXPECT_EQ(c[1000], 0);
  EXPECT_NO_THROW(c.isValid(c.data(), 3));
  // A range of no bytes that starts exactly at the end is still within bounds.
  EXPECT_NO_THROW(c.isValid(c.data() + 3, 0));
  try {
    // Starting at 1, three bytes would end at 4 in a buffer of 3.
    c.isValid(c.data() + 1, 3);
    FAIL() << "no bounds failure";
  } catch (const NTXASNException& e) {
    // A bounds failure carries the code ASN_NO_MEMORY, so callers that tell errors apart by code
    // cannot separate it from a failed allocation.
    EXPECT_EQ(e.getError(), ASN_NO_MEMORY);
    EXPECT_EQ(e.getMessage().compare("isValid() failed bounds check"), 0);
  }
  NTXASNCBuffer empty;
  EXPECT_THROW(empty.isValid(nullptr, 1), NTXASNException);
  c.skip(2);
  // reset undoes the skip: the length is 3 again, not the 1 that remained.
  c.reset();
  EXPECT_EQ(c.length(), 3u);
  // 0x80000000 is negative when read as a signed 32-bit value, and the constructor refuses it
  // before any byte is read.
  EXPECT_THROW(NTXASNCBuffer(c.data(), 0x80000000u), NTXASNException);  // "Length < 0"
}

// A single byte already brings 128, and 100 bytes fit in the same step. Exactly 128 bytes move on
// to 192, so a block that would just fill the storage still leaves room behind it.
TEST(BerBuffer, GrowsInSteps_Of64) {
  NTXASNBuffer one;
  one.append(static_cast<unsigned char>(1));
  EXPECT_EQ(one.get_capacity(), 128u);
  unsigned char block[128] = {0};
  NTXASNBuffer hundred;
  hundred.append(block, 100);
  EXPECT_EQ(hundred.get_capacity(), 128u);
  NTXASNBuffer full;
  full.append(block, 128);
  EXPECT_EQ(full.get_capacity(), 192u);
  EXPECT_THROW(full.extend(0x80000000u), NTXASNException);
}

TEST(BerBuffer, AppendForms) {
  NTXASNBuffer b;
  b.append("ab");
  // The count limits what is taken: "c" goes in and "d" does not.
  b.append("cd", 1);
  b.append_int(-42);
  b.append(static_cast<unsigned char>('!'));
  const std::string tail = "xyz";
  b.append(kitCursor(tail));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.get_storage()), b.get_length()), "abc-42!xyz");
  // Appending its own bytes across a growth.
  NTXASNBuffer self;
  self.append("0123456789012345678901234567890123456789012345678901234567890123");
  // The source pointer is taken before the call and points into the storage that append may have
  // to replace, so the bytes must survive the move to the larger block.
  self.append(self.get_storage(), self.get_length());
  EXPECT_EQ(self.get_length(), 128u);
  EXPECT_EQ(std::memcmp(self.get_storage(), self.get_storage() + 64, 64), 0);
  b.clear();
  EXPECT_EQ(b.get_length(), 0u);
  EXPECT_EQ(b.length(), 0u);
}

// The pointer is taken before clear and read after it, so clear has to zero the storage in place
// and keep it allocated. The loop covers the whole capacity, not just the six bytes in use.
TEST(BerBuffer, SensitiveContentIsZeroedWhenCleared) {
  NTXASNBuffer b(NTXASN_SENSITIVE);
  b.append("secret");
  unsigned char* storage = b.get_storage();
  const unsigned cap = b.get_capacity();
  b.clear();
  for (unsigned i = 0; i < cap; ++i) ASSERT_EQ(storage[i], 0) << i;
}

TEST(BerBuffer, FailedGrowthKeepsTheOldStorage) {
  NTXASNBuffer b;
  b.append("keep");
  // The plain buffer grows through ntx_realloc. The 200 bytes do not fit the first 128, so the
  // append must ask for more storage and meet the fault.
  ntxsys_set_fault("ntx_realloc", 0);
  unsigned char block[200] = {0};
  EXPECT_THROW(b.append(block, sizeof block), std::bad_alloc);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.get_storage()), b.get_length()), "keep");
  // A sensitive buffer grows through ntx_malloc instead. A realloc that moves the block can
  // release the old copy without zeroing it; with a separate allocation the old bytes can be wiped
  // first.
  NTXASNBuffer s(NTXASN_SENSITIVE);
  s.append("keep");
  ntxsys_set_fault("ntx_malloc", 0);
  EXPECT_THROW(s.append(block, sizeof block), std::bad_alloc);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.get_storage()), s.get_length()), "keep");
}

TEST(BerBuffer, DetachHandsOverTheStorage) {
  NTXASNBuffer b;
  b.append("owned");
  unsigned char* storage = b.get_storage();
  b.detach();
  EXPECT_EQ(b.get_length(), 0u);
  EXPECT_EQ(b.get_storage(), nullptr);
  EXPECT_EQ(std::memcmp(storage, "owned", 5), 0);
  // After detach the storage belongs to the caller, who returns it with ntx_free.
  ntx_free(storage, nullptr);
}

TEST(BerBuffer, WrapReadsTheCallersBytesInPlace) {
  unsigned char bytes[] = {0x04, 0x02, 'o', 'k'};
  NTXASNBuffer b;
  b.append("dropped");
  // The buffer's own content is given up, and it now refers to the caller's array without a copy.
  b.wrap(bytes, sizeof bytes);
  EXPECT_EQ(b.get_storage(), bytes);
  EXPECT_EQ(b.get_length(), sizeof bytes);
  EXPECT_EQ(b.data(), bytes);
  EXPECT_EQ(b.length(), sizeof bytes);
  // The array is on the stack, so detach must merely let go of it; the last check confirms that
  // the bytes are untouched.
  b.detach();
  EXPECT_EQ(b.get_storage(), nullptr);
  EXPECT_EQ(b.get_length(), 0u);
  EXPECT_EQ(bytes[2], 'o');
}

// The value readers: one row each, input bytes after the cursor, n, result.
TEST(BerReaders, IntegerValues) {
  const struct {
    const char* bytes;
    unsigned n;
    int rc;
    long value;
  } cases[] = {
      {"FF", 1, 0, -1},
      {"00 80", 2, 0, 128},
      {"80 00 00 00 00 00 00 00", 8, 0, static_cast<long>(0x8000000000000000UL)},
      {"", 0, 0, 0},
      {"01 02 03 04 05 06 07 08 09", 9, ASN_VALUE_OVERFLOW, 0},
      {"01", 2, ASN_NO_MORE_DATA, 0},
  };
  for (const auto& c : cases) {
    const std::string in = kitBytes(c.bytes);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    unsigned left = static_cast<unsigned>(in.size());
    long v = 12345;
    EXPECT_EQ(ntxasn_GetIntegerValue(&p, &left, c.n, &v), c.rc) << c.bytes;
    if (c.rc == 0) {
      EXPECT_EQ(v, c.value) << c.bytes;
      EXPECT_EQ(left, in.size() - c.n);
    } else {
      // A refused read consumes nothing, whichever error it returns.
      EXPECT_EQ(left, in.size());
    }
  }
}

TEST(BerReaders, IntegerBytesInBothOrders) {
  const std::string in = kitBytes("01 02 03");
  // Order 0 keeps the octets as they stand in the input and 1 reverses them. The reader allocates
  // the result, and the caller frees it.
  for (int order : {0, 1}) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    unsigned left = 3, n = 0;
    unsigned char* out = nullptr;
    ASSERT_EQ(ntxasn_GetIntegerValue(&p, &left, 3, &out, &n, order), 0);
    EXPECT_EQ(kitHex(out, n), order ? "03 02 01" : "01 02 03");
    EXPECT_EQ(left, 0u);
    ntx_free(out, nullptr);
  }
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
  unsigned left = 3, n = 0;
  unsigned char* out = nullptr;
  // Unlike the reader that yields a long, this one refuses a length of zero.
  EXPECT_EQ(ntxasn_GetLongIntegerValueLittleEndian(&p, &left, 0, &out, &n), ASN_INVALID_LENGTH);
  // Nine octets are asked for with three left, and the answer is overflow: the size limit is
  // checked before the remaining data.
  EXPECT_EQ(ntxasn_GetLongIntegerValueBigEndian(&p, &left, 9, &out, &n), ASN_VALUE_OVERFLOW);
  EXPECT_EQ(ntxasn_GetLongIntegerValueBigEndian(&p, &left, 4, &out, &n), ASN_NO_MORE_DATA);
  ntxsys_set_fault("ntx_malloc", 0);
  // A failed allocation comes back as a code here, where the buffer throws std::bad_alloc.
  EXPECT_EQ(ntxasn_GetLongIntegerValueBigEndian(&p, &left, 2, &out, &n), ASN_NO_MEMORY);
  // Four failures in a row have left the cursor at the start.
  EXPECT_EQ(left, 3u);
}

// The first octet counts the unused bits at the end of the last one. 03 FF leaves 8 - 3 = 5 bits,
// and the unused ones are cleared, giving F8. A count of 8 is invalid, and so is a non-zero count
// with no data octets after it.
TEST(BerReaders, BitStrings) {
  const struct {
    const char* bytes;
    unsigned n;
    int rc;
    const char* data;
    unsigned bits;
  } cases[] = {
      {"03 FF", 2, 0, "F8", 5},
      {"00 A5 C0", 3, 0, "A5 C0", 16},
      {"00", 1, 0, "", 0},
      {"08 00", 2, ASN_INVALID_ENCODING, "", 0},
      {"01", 1, ASN_INVALID_ENCODING, "", 0},
      {"", 0, ASN_INVALID_LENGTH, "", 0},
      {"00 01 02 03 04 05 06 07 08", 9, ASN_VALUE_OVERFLOW, "", 0},
      {"00 01", 3, ASN_NO_MORE_DATA, "", 0},
  };
  for (const auto& c : cases) {
    const std::string in = kitBytes(c.bytes);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    unsigned left = static_cast<unsigned>(in.size()), bits = 99;
    unsigned char* out = nullptr;
    EXPECT_EQ(ntxasn_GetBitstringValue(&p, &left, c.n, &out, &bits), c.rc) << c.bytes;
    if (c.rc == 0) {
      // One octet fewer than n, because the unused-bit count is not part of the data.
      EXPECT_EQ(kitHex(out, c.n - 1), c.data) << c.bytes;
      EXPECT_EQ(bits, c.bits) << c.bytes;
      // The unused bits must be cleared in the copy; the caller's input keeps its FF.
      EXPECT_EQ(kitHex(in), c.bytes) << "input changed";
      ntx_free(out, nullptr);
    }
  }
}

// One cursor runs through all the readers: three octets of OID, then 41 as text, then 42. The
// calls that must fail come in between, so any of them that moved the cursor would spoil the next
// successful read.
TEST(BerReaders, OidOctetAndCharacterStrings) {
  const std::string in = kitBytes("2A 86 48 41 42");
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
  unsigned left = 5;
  EXPECT_EQ(ntxasn_GetOIDValue(&p, &left, 3, nullptr), ASN_INVALID_PARAMETER);
  NTXASNOIDRecord rec{0, nullptr};
  EXPECT_EQ(ntxasn_GetOIDValue(&p, &left, 0, &rec), ASN_INVALID_LENGTH);
  EXPECT_EQ(ntxasn_GetOIDValue(&p, &left, 6, &rec), ASN_NO_MORE_DATA);
  ASSERT_EQ(ntxasn_GetOIDValue(&p, &left, 3, &rec), 0);
  EXPECT_EQ(kitHex(rec.contents, rec.length), "2A 86 48");
  ntx_free(rec.contents, nullptr);
  char text[8];
  EXPECT_EQ(ntxasn_GetCharstringValue(&p, &left, 0, text), ASN_INVALID_LENGTH);
  ASSERT_EQ(ntxasn_GetCharstringValue(&p, &left, 1, text), 0);
  // The reader adds the terminator, so the caller's array needs one byte more than the length.
  EXPECT_STREQ(text, "A");
  unsigned char* out = nullptr;
  unsigned n = 0;
  ASSERT_EQ(ntxasn_GetOctetstringValue(&p, &left, 1, &out, &n), 0);
  EXPECT_EQ(kitHex(out, n), "42");
  ntx_free(out, nullptr);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(ntxasn_GetOctetstringValue(&p, &left, 1, &out, &n), ASN_NO_MORE_DATA);
  // A null has no content octets, so reading it succeeds with nothing left.
  EXPECT_EQ(ntxasn_GetNullValue(&p, &left), 0);
}

// Runs body with the local zone set to tz, then restores the zone.
template <typename F>
void inZone(const char* tz, F body) {
  const char* old = getenv("TZ");
  // The value is copied because setenv may invalidate the pointer from getenv. After that, old
  // serves just to tell an unset variable from an empty one.
  std::string saved = old ? old : "";
  setenv("TZ", tz, 1);
  tzset();
  // An ASSERT that fails inside body returns from the lambda alone, so the zone is still restored
  // below.
  body();
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(BerUtcText, ConvertsToLocalTime) {
  // The added hour carries from 23:59 on 31 December 1999 through day, month and year to 00:59 on
  // 1 January 2000. tm_year counts from 1900 and tm_mon from 0, hence 100 and 0.
  inZone("XXX-1", [] {  // one hour east of UTC
    struct tm t;
    ASSERT_EQ(ntxasn_UTCStrToLocTime("9912312359Z", &t), 0);
    EXPECT_EQ(t.tm_year, 100);
    EXPECT_EQ(t.tm_mon, 0);
    EXPECT_EQ(t.tm_mday, 1);
    EXPECT_EQ(t.tm_hour, 0);
    EXPECT_EQ(t.tm_min, 59);
  });
  inZone("UTC0", [] {
    // Expected fields are in struct tm units, so 2005 is 105 and December is 11. An offset is
    // subtracted to reach UTC: 00:30 at +0100 is 23:30 the day before, and 23:30 at -0100 is 00:30
    // the day after. A text without a zone, with a partial offset or with signs in place of digits
    // is refused.
    const struct {
      const char* text;
      int rc, year, mon, mday, hour, min, sec;
    } cases[] = {
        {"0501020304Z", 0, 105, 0, 2, 3, 4, 0},  // 05 is 2005: below 50 is 20YY
        {"4912312359Z", 0, 149, 11, 31, 23, 59, 0},
        {"5001010000Z", 0, 50, 0, 1, 0, 0, 0},
        {"991231235958Z", 0, 99, 11, 31, 23, 59, 58},
        {"0001010030+0100", 0, 99, 11, 31, 23, 30, 0},
        {"9912312330-0100", 0, 100, 0, 1, 0, 30, 0},
        {"9912312359", ASN_INVALID_ENCODING, 0, 0, 0, 0, 0, 0},
        {"9912312359X", ASN_INVALID_ENCODING, 0, 0, 0, 0, 0, 0},
        {"99123123", ASN_INVALID_ENCODING, 0, 0, 0, 0, 0, 0},
        {"9912312359+01", ASN_INVALID_ENCODING, 0, 0, 0, 0, 0, 0},
        {"-1-1-1-1-1Z", ASN_INVALID_ENCODING, 0, 0, 0, 0, 0, 0},
        {"", ASN_INVALID_ENCODING, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
      struct tm t;
      std::memset(&t, 0, sizeof t);
      EXPECT_EQ(ntxasn_UTCStrToLocTime(c.text, &t), c.rc) << c.text;
      // For a refused text the code alone counts; the contents of t are not compared.
      if (c.rc) continue;
      EXPECT_EQ(t.tm_year, c.year) << c.text;
      EXPECT_EQ(t.tm_mon, c.mon) << c.text;
      EXPECT_EQ(t.tm_mday, c.mday) << c.text;
      EXPECT_EQ(t.tm_hour, c.hour) << c.text;
      EXPECT_EQ(t.tm_min, c.min) << c.text;
      EXPECT_EQ(t.tm_sec, c.sec) << c.text;
    }
  });
}

}  // namespace
