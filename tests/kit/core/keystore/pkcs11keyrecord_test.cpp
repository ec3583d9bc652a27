// The token key reference record, reading side: its four-member DER form, the fields
// and the refusal of bad input.
#include <gtest/gtest.h>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxpkcs11asnkeyrecord.h"
#include "kit_test_util.h"

namespace {

NTXBuffer buf(const std::string& hex) {
  const std::string b = kitBytes(hex);
  return NTXBuffer(b.data(), static_cast<unsigned long>(b.size()));
}

int decodeError(const std::string& hex) {
  try {
    NTXPKCS11ASNKeyRecord r(buf(hex));
  } catch (const NTXASNException& e) {
    return e.getError();
  }
  return 0;
}

TEST(KeyRecordReading, TheFifteenByteRecord) {
  const NTXPKCS11ASNKeyRecord r(buf("30 0D 04 02 01 02 04 01 54 02 02 08 00 30 00"));
  EXPECT_EQ(kitHex(std::string(reinterpret_cast<const char*>(r.getObjectId().getValue()), 2)), "01 02");
  EXPECT_EQ(r.getObjectId().getLength(), 2u);
  EXPECT_EQ(r.getTokenLabel().compare("T"), 0);
  EXPECT_EQ(r.getKeySize(), 2048u);
  EXPECT_EQ(kitEncodeChecked(r), "30 0D 04 02 01 02 04 01 54 02 02 08 00 30 00");
}

TEST(KeyRecordReading, LabelKeepsEmbeddedZeroAndLargeSizes) {
  const NTXPKCS11ASNKeyRecord r(
      buf("30 14 04 00 04 03 41 00 42 02 09 00 80 00 00 00 00 00 00 01 30 00"));
  EXPECT_EQ(r.getTokenLabel().length(), 3u);
  EXPECT_EQ(r.getObjectId().getLength(), 0u);
  EXPECT_EQ(r.getKeySize(), 0x8000000000000001ul);
}

TEST(KeyRecordReading, BadInputGetsTheEngineCode) {
  const struct {
    const char* name;
    const char* hex;
    int code;
  } rows[] = {
      {"empty", "", ASN_NO_MORE_DATA},
      {"not a sequence", "31 00", ASN_WRONG_TYPE},
      {"subject missing", "30 09 04 02 01 02 04 01 54 02 00", ASN_NO_MORE_DATA},
      {"length past the end", "30 0F 04 02 01 02 04 01 54 02 02 08 00 30 00", ASN_NO_MORE_DATA},
      {"label as integer", "30 0D 04 02 01 02 02 01 54 02 02 08 00 30 00", ASN_WRONG_TYPE},
  };
  for (const auto& r : rows) EXPECT_EQ(decodeError(r.hex), r.code) << r.name;
  // A size that does not fit 64 bits is refused when read; a negative one reads back
  // in two's complement.
  const NTXPKCS11ASNKeyRecord big(buf("30 12 04 00 04 00 02 0A 01 00 00 00 00 00 00 00 00 00 30 00"));
  EXPECT_THROW(big.getKeySize(), NTXASNException);
  const NTXPKCS11ASNKeyRecord tooNegative(buf("30 11 04 00 04 00 02 09 FF 7F FF FF FF FF FF FF FF 30 00"));
  EXPECT_THROW(tooNegative.getKeySize(), NTXASNException);
  const NTXPKCS11ASNKeyRecord negative(buf("30 09 04 00 04 00 02 01 FF 30 00"));
  EXPECT_EQ(negative.getKeySize(), ~0ul);
  const NTXPKCS11ASNKeyRecord signOctets(buf("30 0A 04 00 04 00 02 02 80 00 30 00"));
  EXPECT_EQ(signOctets.getKeySize(), static_cast<unsigned long>(-32768L));
  const NTXPKCS11ASNKeyRecord lowest(buf("30 10 04 00 04 00 02 08 80 00 00 00 00 00 00 00 30 00"));
  EXPECT_EQ(lowest.getKeySize(), 0x8000000000000000ul);
  // A record never set has no fields.
  const NTXPKCS11ASNKeyRecord fresh;
  EXPECT_THROW(fresh.getObjectId(), NTXASNException);
  EXPECT_THROW(fresh.getTokenLabel(), NTXASNException);
  EXPECT_THROW(fresh.getKeySize(), NTXASNException);
}

}  // namespace
