// Known answers of the digests, HMACs and base64 from outside, computed in the same
// run by the openssl command; the provider is the one tableProvider attaches.
#include <functional>
#include <memory>

#include "child_util.h"

namespace {

using DigestMaker = std::function<NTXKRYDigestAlgorithm*(const NTXKRYAlgorithmFactory&)>;
using KeyedMaker = std::function<NTXKRYDigestAlgorithm*(const NTXKRYAlgorithmFactory&, const NTXASNCBuffer&)>;

// Ties an openssl digest name to the two provider calls checked against it. The same name serves
// `openssl dgst` as it stands and `openssl mac` in upper case.
struct DigestRow {
  const char* openssl;  // the openssl digest name
  DigestMaker make;
  // Takes the key when the object is made, so the HMAC test builds a new object for each job.
  KeyedMaker keyed;
};

// The order counts: the fixed checks at the end of the Hmac test find their job by position, with
// md5 first and sha512 sixth.
const DigestRow kDigests[] = {
    {"md5", [](const NTXKRYAlgorithmFactory& p) { return p.make_MD5_DigestAlgorithm(); },
     [](const NTXKRYAlgorithmFactory& p, const NTXASNCBuffer& k) { return p.make_MD5_KeyedDigestAlgorithm(k); }},
    {"sha1", [](const NTXKRYAlgorithmFactory& p) { return p.make_SHA1_DigestAlgorithm(); },
     [](const NTXKRYAlgorithmFactory& p, const NTXASNCBuffer& k) { return p.make_SHA1_KeyedDigestAlgorithm(k); }},
    {"sha224", [](const NTXKRYAlgorithmFactory& p) { return p.make_SHA224_DigestAlgorithm(); },
     [](const NTXKRYAlgorithmFactory& p, const NTXASNCBuffer& k) { return p.make_SHA224_KeyedDigestAlgorithm(k); }},
    {"sha256", [](const NTXKRYAlgorithmFactory& p) { return p.make_SHA256_DigestAlgorithm(); },
     [](const NTXKRYAlgorithmFactory& p, const NTXASNCBuffer& k) { return p.make_SHA256_KeyedDigestAlgorithm(k); }},
    {"sha384", [](const NTXKRYAlgorithmFactory& p) { return p.make_SHA384_DigestAlgorithm(); },
     [](const NTXKRYAlgorithmFactory& p, const NTXASNCBuffer& k) { return p.make_SHA384_KeyedDigestAlgorithm(k); }},
    {"sha512", [](const NTXKRYAlgorithmFactory& p) { return p.make_SHA512_DigestAlgorithm(); },
     [](const NTXKRYAlgorithmFactory& p, const NTXASNCBuffer& k) { return p.make_SHA512_KeyedDigestAlgorithm(k); }},
};

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF, which a plain char can hold.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The data fed in pieces of 1, 7 and 9 bytes, round and round.
template <class Feed>
void feedInPieces(const std::string& data, Feed feed) {
  // One round is 17 bytes, which shares no factor with a 64- or 128-byte block, so in long
  // messages the pieces meet block boundaries at shifting offsets.
  static const size_t kPieces[] = {1, 7, 9};
  size_t at = 0, i = 0;
  while (at < data.size()) {
    // The last piece is cut to what is left: 20 bytes go in as 1, 7, 9, 1 and 2. Empty data makes
    // no call to feed, so init is followed directly by final.
    const size_t n = std::min(kPieces[i++ % 3], data.size() - at);
    feed(data.substr(at, n));
    at += n;
  }
}

TEST(CrxTables, Digests) {
  const NTXKRYAlgorithmFactory& p = tableProvider();
  TableDir d;
  // The lengths sit around the padding edges. With 64-byte blocks, 55 bytes plus the 0x80 byte and
  // an 8-byte length fill exactly one block, and 56 need a second. With 128-byte blocks and a
  // 16-byte length the same edge lies between 111 and 112.
  const size_t kLengths[] = {0, 1, 3, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 1000, 100000};
  std::vector<std::string> messages;
  std::string files;
  for (size_t i = 0; i < sizeof kLengths / sizeof kLengths[0]; ++i) {
    messages.push_back(crxPattern(kLengths[i], static_cast<unsigned>(i)));
    d.write("m" + std::to_string(i), messages.back());
    files += " m" + std::to_string(i);
  }
  for (const DigestRow& row : kDigests) {
    // One openssl run hashes all the files and prints a line for each in argument order, so line i
    // belongs to message i.
    const std::vector<std::string> lines = crxLines(d.sh(std::string("openssl dgst -") + row.openssl + " -r" + files));
    ASSERT_EQ(lines.size(), messages.size()) << row.openssl;
    // One object takes every message, both whole and in pieces, so state left over from an earlier
    // message would show as a wrong digest.
    std::unique_ptr<NTXKRYDigestAlgorithm> digest(row.make(p));
    ASSERT_TRUE(digest) << row.openssl;
    for (size_t i = 0; i < messages.size(); ++i) {
      const std::string expected = lines[i].substr(0, lines[i].find(' '));
      EXPECT_EQ(crxHex(digest->digestData(crxView(messages[i]))), expected) << row.openssl << " length "
                                                                            << messages[i].size();
      digest->digestDataInit();
      feedInPieces(messages[i], [&](const std::string& piece) { digest->digestDataUpdate(crxView(piece)); });
      EXPECT_EQ(crxHex(digest->digestDataFinal()), expected) << row.openssl << " in pieces, " << messages[i].size();
    }
  }
  // MD2 is the crypto library's own.
  std::unique_ptr<NTXKRYDigestAlgorithm> md2(p.make_MD2_DigestAlgorithm());
  ASSERT_TRUE(md2);
  // A fixed answer from RFC 1319's test suite; the openssl command is not asked here.
  EXPECT_EQ(crxHex(md2->digestData(crxView("message digest"))), "ab4f496bfb2a530b219ff33031fe06b0");
}

struct HmacCase {
  std::string key, data;
};

// RFC 2202 (MD5 and SHA-1 use keys of 16 and 20 bytes in cases 1 and 3) and RFC 4231.
std::vector<HmacCase> rfcCases(bool rfc2202, bool md5) {
  std::string k0102;
  for (int i = 1; i <= 25; ++i) k0102 += static_cast<char>(i);
  const size_t shortKey = md5 ? 16 : 20;
  // Both lengths exceed the block of the digests they serve, 80 against 64 and 131 against 128, so
  // the key is hashed first.
  const size_t longKey = rfc2202 ? 80 : 131;
  return {
      {std::string(shortKey, '\x0b'), "Hi There"},
      {"Jefe", "what do ya want for nothing?"},
      {std::string(shortKey, '\xaa'), std::string(50, '\xdd')},
      {k0102, std::string(50, '\xcd')},
      {std::string(shortKey, '\x0c'), "Test With Truncation"},
      {std::string(longKey, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"},
      {std::string(longKey, '\xaa'),
       rfc2202 ? "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"
               : "This is a test using a larger than block-size key and a larger than block-size data. The key "
                 "needs to be hashed before being used by the HMAC algorithm."},
  };
}

TEST(CrxTables, Hmac) {
  const NTXKRYAlgorithmFactory& p = tableProvider();
  TableDir d;
  struct Job {
    const DigestRow* row;
    HmacCase c;
  };
  std::vector<Job> jobs;
  for (const DigestRow& row : kDigests) {
    const bool old = std::string(row.openssl) == "md5" || std::string(row.openssl) == "sha1";
    // Seven RFC cases and the six below make 13 jobs per digest, 78 in all.
    for (const HmacCase& c : rfcCases(old, std::string(row.openssl) == "md5")) jobs.push_back({&row, c});
    // Key lengths on both sides of the 64- and 128-byte blocks: a key that just fills the block is
    // used as it is, and one byte more has it hashed.
    for (unsigned n : {1u, 31u, 64u, 65u, 128u, 200u})
      jobs.push_back({&row, {crxPattern(n, n), crxPattern(n * 3 + 1, n + 7)}});
  }
  std::string script;
  for (size_t i = 0; i < jobs.size(); ++i) {
    d.write("d" + std::to_string(i), jobs[i].c.data);
    // The key travels as hex because it may hold bytes that a shell word cannot carry; the data is
    // read from its file.
    script += std::string("openssl mac -digest ") + upper(jobs[i].row->openssl) + " -macopt hexkey:" +
              crxHex(jobs[i].c.key) + " -in d" + std::to_string(i) + " HMAC\n";
  }
  d.write("macs.sh", script);
  const std::vector<std::string> macs = crxLines(d.sh("sh macs.sh"));
  // Each command prints one MAC, so a command that fails leaves the count short and stops the test
  // before results are matched to the wrong jobs.
  ASSERT_EQ(macs.size(), jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    std::unique_ptr<NTXKRYDigestAlgorithm> h(jobs[i].row->keyed(p, crxView(jobs[i].c.key)));
    ASSERT_TRUE(h) << jobs[i].row->openssl;
    // openssl mac prints upper-case hex, unlike dgst, hence the conversion.
    EXPECT_EQ(upper(crxHex(h->digestData(crxView(jobs[i].c.data)))), macs[i])
        << jobs[i].row->openssl << " job " << i << " key of " << jobs[i].c.key.size();
  }
  // Two published values: RFC 2202 case 1 (HMAC-MD5), RFC 4231 case 2 (HMAC-SHA-512).
  EXPECT_EQ(macs[0], "9294727A3638BB1C13F48EF8158BFC9D");
  // Skips the 13 jobs of each of the five digests before sha512, then takes its second case: index
  // 66. Another digest row or key length shifts these positions.
  EXPECT_EQ(macs[5 * 13 + 1],
            "164B7A7BFCF819E2E395FBE73B56E0A387BD64222E831FD610270CD7EA2505549758BF75C05A994A6D034F65F8F0E6FDCAEAB1A3"
            "4D4A6B4B636E070A38BCE737");
}

TEST(CrxTables, Base64) {
  const NTXKRYAlgorithmFactory& p = tableProvider();
  TableDir d;
  std::unique_ptr<NTXKRYEncodeAlgorithm> enc(p.make_BASE64_EncodeAlgorithm());
  std::unique_ptr<NTXKRYDecodeAlgorithm> dec(p.make_BASE64_DecodeAlgorithm());
  ASSERT_TRUE(enc && dec);
  // 0 to 4 cover each remainder modulo 3, and so each form of padding. 48 input bytes make 64
  // characters, one line of openssl's broken output, so 47 to 49 and 95 to 96 lie around line
  // ends.
  for (size_t n : {0u, 1u, 2u, 3u, 4u, 47u, 48u, 49u, 95u, 96u, 100u, 1000u, 4099u}) {
    const std::string data = crxPattern(n, static_cast<unsigned>(n));
    d.write("b", data);
    std::string expected = d.sh("openssl base64 -A -in b");
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    EXPECT_EQ(crxBytes(enc->encodeData(crxView(data))), expected) << n;
    std::string streamed;
    enc->encodeDataInit();
    // An update may return only part of the text, or none, while input is held back, so the
    // outputs are joined in order and the final's is added last.
    feedInPieces(data, [&](const std::string& piece) { streamed += crxBytes(enc->encodeDataUpdate(crxView(piece))); });
    streamed += crxBytes(enc->encodeDataFinal());
    EXPECT_EQ(streamed, expected) << n << " in pieces";
    // openssl's own line breaks are skipped by the decoder.
    EXPECT_EQ(crxBytes(dec->decodeData(crxView(d.sh("openssl base64 -in b")))), data) << n;
  }
}

}  // namespace
