// The built-in RSA signature objects without a provider: the DigestInfo encodings
// byte for byte, and the whole-block check of a raw RSA block on its own (a provider
// that checks padding itself hides some of its cases).
#include <gtest/gtest.h>

#include <string>

#include "kit/core/kry/ntxkrybuiltin.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kry_test_util.h"

namespace {

using Sig = NTXRorevazeKRYSignatureAlgorithm;
using Ver = NTXRorevazeKRYVerificationAlgorithm;
using C = NTXRorevazeKRYUtility;

// Checks the exact bytes of digestInfo for four hash lengths. The digests are plain fill bytes, as
// only their length and the algorithm shape the prefix.
TEST(KryRsaSignature, DigestInfoEncodings) {
  const NTXBuffer d32(std::string(32, '\x11').data(), 32ul);
  const NTXBuffer d28(std::string(28, '\x22').data(), 28ul);
  const NTXBuffer d48(std::string(48, '\x33').data(), 48ul);
  const NTXBuffer d64(std::string(64, '\x44').data(), 64ul);
  // RFC 8017 9.2 note 1 prefixes.
  EXPECT_EQ(hexOf(Sig::digestInfo(C::SHA256WithRSA, d32, true)),
            "3031300d060960864801650304020105000420" + std::string(64, '1'));
  EXPECT_EQ(hexOf(Sig::digestInfo(C::SHA224WithRSA, d28, true)),
            "302d300d06096086480165030402040500041c" + hexOf(d28));
  EXPECT_EQ(hexOf(Sig::digestInfo(C::SHA384WithRSA, d48, true)),
            "3041300d060960864801650304020205000430" + hexOf(d48));
  EXPECT_EQ(hexOf(Sig::digestInfo(C::SHA512WithRSA, d64, true)),
            "3051300d060960864801650304020305000440" + hexOf(d64));
  // Without the NULL parameters (05 00) two bytes go, so both enclosing lengths drop by 2: 31
  // becomes 2f and 0d becomes 0b.
  EXPECT_EQ(hexOf(Sig::digestInfo(C::SHA256WithRSA, d32, false)),
            "302f300b0609608648016503040201" "0420" + hexOf(d32));
}

// 00 01, pad, 00, tail, padded with FF to n bytes in total unless the pad is given.
std::string block(const std::string& head, const std::string& pad, const std::string& tail) {
  // Adds the zero separator itself, so the rows pass head and pad without it.
  return head + pad + std::string(1, '\0') + tail;
}

// checkBlock gets both accepted encodings, with and without NULL, and compares the block's tail
// with them as a whole instead of parsing it.
TEST(KryRsaSignature, WholeBlockCheck) {
  const NTXBuffer digest(std::string(32, '\x5a').data(), 32ul);
  const NTXBuffer withNull = Sig::digestInfo(C::SHA256WithRSA, digest, true);
  const NTXBuffer without = Sig::digestInfo(C::SHA256WithRSA, digest, false);
  const std::string di = textOf(withNull), bare = textOf(without);
  const std::string ok = std::string("\x00\x01", 2);
  // Fills the block to 256 bytes: the DigestInfo has 19 + 32 = 51, so the padding is 256 - 3 - 51
  // = 202 bytes.
  const std::string ff8(8, '\xff'), ff200(256 - 3 - di.size(), '\xff');
  std::string longForm = di;
  // Writes the same length 31 in the longer form 81 31. A lenient parser would read the same
  // structure, but the bytes differ, so it must be refused.
  longForm.replace(0, 2, std::string("\x30\x81\x31", 3));
  std::string otherByte = ff200;
  otherByte[50] = '\xfe';
  // Two codes share one message. A fault in the frame (head, padding, separator, nothing after it)
  // gives the verification error; a sound frame whose tail matches neither encoding gives the
  // algorithm error. Rows that lengthen or shorten the tail adjust the padding to keep 256 bytes.
  const struct {
    const char* name;
    std::string raw;
    int code;
    const char* message;
  } rows[] = {
      {"genuine", block(ok, ff200, di), 0, ""},
      {"parameters absent", block(ok, std::string(256 - 3 - bare.size(), '\xff'), bare), 0, ""},
      {"eight padding bytes", block(ok, ff8, di), 0, ""},
      {"seven padding bytes", block(ok, std::string(7, '\xff'), di), NTXKRY_ERR_VERIFICATION_FAILED, "Invalid padding"},
      {"first byte", block(std::string("\x01\x01", 2), ff200, di), NTXKRY_ERR_VERIFICATION_FAILED, "Invalid padding"},
      {"block type 2", block(std::string("\x00\x02", 2), ff200, di), NTXKRY_ERR_VERIFICATION_FAILED,
       "Invalid padding"},
      {"padding byte not FF", block(ok, otherByte, di), NTXKRY_ERR_VERIFICATION_FAILED, "Invalid padding"},
      {"no separator", ok + std::string(254, '\xff'), NTXKRY_ERR_VERIFICATION_FAILED, "Invalid padding"},
      {"separator last", ok + std::string(253, '\xff') + std::string(1, '\0'), NTXKRY_ERR_VERIFICATION_FAILED,
       "Invalid padding"},
      {"bytes after the DigestInfo", block(ok, std::string(ff200.size() - 1, '\xff'), di + std::string(1, '\0')),
       NTXKRY_ERR_INVALID_ALGORITHM, "Invalid padding"},
      {"long-form length", block(ok, std::string(ff200.size() - 1, '\xff'), longForm), NTXKRY_ERR_INVALID_ALGORITHM,
       "Invalid padding"},
      {"DigestInfo cut short", block(ok, ff200 + "\xff", di.substr(0, di.size() - 1)), NTXKRY_ERR_INVALID_ALGORITHM,
       "Invalid padding"},
      {"too short", ok, NTXKRY_ERR_VERIFICATION_FAILED, "Invalid padding"},
      {"empty", "", NTXKRY_ERR_VERIFICATION_FAILED, "Invalid padding"},
  };
  for (const auto& r : rows) {
    std::string message;
    // Code 0 with an empty message stands for a check that did not throw; the message string is
    // new for each row, so nothing carries over.
    EXPECT_EQ(kitErrorOf([&] { Ver::checkBlock(kitCursor(r.raw), withNull, without); }, &message), r.code) << r.name;
    EXPECT_EQ(message, r.message) << r.name;
  }
}

}  // namespace
