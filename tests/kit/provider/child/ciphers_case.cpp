// Known answers of the symmetric ciphers (openssl enc) and of AES-GCM (python's
// cryptography module), both directions, whole and in pieces.
#include <functional>
#include <memory>

#include "child_util.h"

namespace {

using Key = NTXKRYKey;

// One cipher of openssl's with the sizes its round needs, in bytes. The algorithm picks the
// factory method in encryptor and decryptor, while the key length tells apart rows that share an
// algorithm, such as rc2-40-cbc with 5 bytes and rc2-cbc with 16.
struct CipherRow {
  const char* openssl;     // openssl enc's cipher name
  Key::Algorithm algorithm;
  size_t keyLength;
  size_t ivLength;         // 0: a stream cipher without IV
  // Used only to size the plaintext when padding is off: 8 blocks are 64 bytes for DES and 128 for
  // AES.
  size_t block;
};

const CipherRow kCiphers[] = {
    {"des-cbc", Key::ALGORITHM_DES, 8, 8, 8},           {"des-ede-cbc", Key::ALGORITHM_DES2KEY, 16, 8, 8},
    {"des-ede3-cbc", Key::ALGORITHM_DES3KEY, 24, 8, 8}, {"rc2-40-cbc", Key::ALGORITHM_RC2, 5, 8, 8},
    {"rc2-64-cbc", Key::ALGORITHM_RC2, 8, 8, 8},        {"rc2-cbc", Key::ALGORITHM_RC2, 16, 8, 8},
    {"rc4-40", Key::ALGORITHM_RC4, 5, 0, 1},            {"rc4", Key::ALGORITHM_RC4, 16, 0, 1},
    {"aes-128-cbc", Key::ALGORITHM_AES, 16, 16, 16},    {"aes-192-cbc", Key::ALGORITHM_AES, 24, 16, 16},
    {"aes-256-cbc", Key::ALGORITHM_AES, 32, 16, 16},
};

// Picks the factory method from the key's own algorithm, so a row and its key cannot disagree. The
// caller owns the result. RC4 drops the IV and the padding flag.
NTXKRYEncryptionAlgorithm* encryptor(const NTXKRYAlgorithmFactory& p, const Key& key, const std::string& iv,
                                     bool padding) {
  switch (key.getAlgorithm()) {
    case Key::ALGORITHM_DES: return p.make_DESCBCIV8_EncryptionAlgorithm(key, crxView(iv), padding);
    case Key::ALGORITHM_DES2KEY: return p.make_DES2KEYEDECBCIV8_EncryptionAlgorithm(key, crxView(iv), padding);
    case Key::ALGORITHM_DES3KEY: return p.make_DES3KEYEDECBCIV8_EncryptionAlgorithm(key, crxView(iv), padding);
    case Key::ALGORITHM_RC2: return p.make_RC2CBCIV8_EncryptionAlgorithm(key, crxView(iv), padding);
    case Key::ALGORITHM_RC4: return p.make_RC4_EncryptionAlgorithm(key);
    // Whatever has no case above is taken for AES, so a row with a new algorithm needs a case here
    // and in decryptor.
    default: return p.make_AESCBC_EncryptionAlgorithm(key, crxView(iv), padding);
  }
}

NTXKRYDecryptionAlgorithm* decryptor(const NTXKRYAlgorithmFactory& p, const Key& key, const std::string& iv,
                                     bool padding) {
  switch (key.getAlgorithm()) {
    case Key::ALGORITHM_DES: return p.make_DESCBCIV8_DecryptionAlgorithm(key, crxView(iv), padding, nullptr);
    case Key::ALGORITHM_DES2KEY:
      return p.make_DES2KEYEDECBCIV8_DecryptionAlgorithm(key, crxView(iv), padding, nullptr);
    case Key::ALGORITHM_DES3KEY:
      return p.make_DES3KEYEDECBCIV8_DecryptionAlgorithm(key, crxView(iv), padding, nullptr);
    case Key::ALGORITHM_RC2: return p.make_RC2CBCIV8_DecryptionAlgorithm(key, crxView(iv), padding, nullptr);
    case Key::ALGORITHM_RC4: return p.make_RC4_DecryptionAlgorithm(key, nullptr);
    default: return p.make_AESCBC_DecryptionAlgorithm(key, crxView(iv), padding, nullptr);
  }
}

// The input in pieces of 1, 7 and 9 bytes, the outputs joined.
template <class Update>
std::string inPieces(const std::string& data, Update update) {
  // None of these sizes is a multiple of a cipher block, so block boundaries fall inside pieces
  // and the algorithm has to carry partial blocks from call to call.
  static const size_t kPieces[] = {1, 7, 9};
  std::string out;
  size_t at = 0, i = 0;
  while (at < data.size()) {
    // The last piece is cut to what is left: 77 bytes go as four rounds of 1, 7 and 9 (68 bytes),
    // then 1, 7 and a final 1 instead of 9. Empty data makes no call at all.
    const size_t n = std::min(kPieces[i++ % 3], data.size() - at);
    out += crxBytes(update(crxView(data.substr(at, n))));
    at += n;
  }
  return out;
}

TEST(CrxTables, Ciphers) {
  const NTXKRYAlgorithmFactory& p = tableProvider();
  TableDir d;
  // Counts up with each pattern, so no key, IV or plaintext is made from a seed used before in
  // this test.
  unsigned seed = 1;
  for (const CipherRow& row : kCiphers) {
    for (bool padding : {true, false}) {
      // RC4 thus runs once, on the 77-byte plaintext and without -nopad on the command line.
      if (row.ivLength == 0 && !padding) continue;  // a stream cipher has no padding to switch
      const std::string key = crxPattern(row.keyLength, seed++);
      const std::string iv = crxPattern(row.ivLength, seed++);
      // With padding off the data is a whole number of blocks.
      const std::string plain = crxPattern(padding ? 77 : 8 * row.block, seed++);
      // The files keep the same names in every round, so the ciphertext has to be read before the
      // next round overwrites it.
      d.write("plain", plain);
      // Naming any provider stops openssl from loading its default one by itself, so both are
      // named: legacy for single DES, RC2 and RC4, default for the rest. With padding, 77 bytes
      // become 80 for 8-byte and for 16-byte blocks.
      d.sh(std::string("openssl enc -") + row.openssl + " -K " + crxHex(key) +
           (row.ivLength ? " -iv " + crxHex(iv) : std::string()) + (padding ? "" : " -nopad") +
           " -provider legacy -provider default -in plain -out cipher");
      const std::string expected = d.read("cipher");
      const std::string label = std::string(row.openssl) + (padding ? "" : " -nopad");
      const Key k = crxSecretKey(row.algorithm, key);
      std::unique_ptr<NTXKRYEncryptionAlgorithm> e(encryptor(p, k, iv, padding));
      std::unique_ptr<NTXKRYDecryptionAlgorithm> x(decryptor(p, k, iv, padding));
      ASSERT_TRUE(e && x) << label;
      EXPECT_EQ(crxHex(e->encryptData(crxView(plain))), crxHex(expected)) << label;
      EXPECT_EQ(crxBytes(x->decryptData(crxView(expected))), plain) << label;
      // The same object now streams after a one-shot call, so init has to put the chaining state
      // back to the IV.
      e->encryptDataInit();
      // Which call hands out which bytes is left open; a one-byte piece may well give nothing.
      // Only the joined output, with the final call's share, has to match.
      std::string pieces = inPieces(plain, [&](const NTXASNCBuffer& b) { return e->encryptDataUpdate(b); });
      pieces += crxBytes(e->encryptDataFinal());
      EXPECT_EQ(crxHex(pieces), crxHex(expected)) << label << " in pieces";
      x->decryptDataInit();
      std::string back = inPieces(expected, [&](const NTXASNCBuffer& b) { return x->decryptDataUpdate(b); });
      // With padding on, the last block can be stripped only once it is known to be the last, so
      // its bytes may not be complete before this call.
      back += crxBytes(x->decryptDataFinal());
      EXPECT_EQ(back, plain) << label << " in pieces";
      // The object starts the next message with the same key and IV.
      EXPECT_EQ(crxHex(e->encryptData(crxView(plain))), crxHex(expected)) << label << " again";
    }
  }
}

TEST(CrxTables, AesGcm) {
  const NTXKRYAlgorithmFactory& p = tableProvider();
  TableDir d;
  struct Vector {
    size_t keyLength, ivLength, aadLength, length;
  };
  // Every AES key size appears with a 12-byte IV, which GCM uses directly, and with a 16-byte one,
  // which it hashes first. The lengths include an empty message, whole blocks (64) and partial
  // ones (20, 33).
  const Vector kVectors[] = {{16, 12, 0, 0},  {16, 12, 13, 20}, {24, 12, 20, 64}, {32, 12, 1, 100},
                             {16, 16, 16, 33}, {24, 16, 0, 17},  {32, 16, 40, 1000}};
  std::string script = "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n";
  std::vector<std::string> keys, ivs, aads, plains;
  unsigned seed = 100;
  for (const Vector& v : kVectors) {
    keys.push_back(crxPattern(v.keyLength, seed++));
    ivs.push_back(crxPattern(v.ivLength, seed++));
    aads.push_back(crxPattern(v.aadLength, seed++));
    plains.push_back(crxPattern(v.length, seed++));
    // Each vector adds one print, so output line i belongs to vector i. AESGCM appends the 16-byte
    // tag to the ciphertext: 20 bytes of plaintext give 36 bytes, or 72 hex digits.
    script += "print(AESGCM(bytes.fromhex('" + crxHex(keys.back()) + "')).encrypt(bytes.fromhex('" +
              crxHex(ivs.back()) + "'), bytes.fromhex('" + crxHex(plains.back()) + "'), bytes.fromhex('" +
              crxHex(aads.back()) + "')).hex())\n";
  }
  d.write("gcm.py", script);
  const std::vector<std::string> expected = crxLines(d.sh("python3 gcm.py"));
  // The loop below runs over the output lines; without this check missing lines would skip vectors
  // unnoticed and extra ones would index past the inputs.
  ASSERT_EQ(expected.size(), sizeof kVectors / sizeof kVectors[0]);
  for (size_t i = 0; i < expected.size(); ++i) {
    const Key k = crxSecretKey(Key::ALGORITHM_AES, keys[i]);
    std::unique_ptr<NTXKRYAEADEncryptionAlgorithm> e(p.make_AESGCM_EncryptionAlgorithm(k, crxView(ivs[i]), false));
    std::unique_ptr<NTXKRYAEADDecryptionAlgorithm> x(
        p.make_AESGCM_DecryptionAlgorithm(k, crxView(ivs[i]), false, nullptr));
    ASSERT_TRUE(e && x) << i;
    EXPECT_EQ(crxHex(e->encryptData(crxView(ivs[i]), crxView(plains[i]), crxView(aads[i]))), expected[i]) << i;
    const std::string sealed = crxUnhex(expected[i]);
    EXPECT_EQ(crxBytes(x->decryptData(crxView(ivs[i]), crxView(sealed), crxView(aads[i]))), plains[i]) << i;
    // The first message runs under the constructor's IV; the input may come in pieces.
    std::unique_ptr<NTXKRYAEADEncryptionAlgorithm> first(
        p.make_AESGCM_EncryptionAlgorithm(k, crxView(ivs[i]), false));
    // The streaming calls take no IV, and e has already sealed a message, so a new object is
    // needed here.
    std::string streamed = crxBytes(first->encryptDataUpdate(crxView(plains[i]), crxView(aads[i])));
    streamed += crxBytes(first->encryptDataFinal());
    EXPECT_EQ(crxHex(streamed), expected[i]) << i;
    std::unique_ptr<NTXKRYAEADDecryptionAlgorithm> parts(
        p.make_AESGCM_DecryptionAlgorithm(k, crxView(ivs[i]), false, nullptr));
    // The cut ignores where the tag starts: 36 sealed bytes split 18 and 18, leaving the last 2
    // ciphertext bytes with the tag. The 13 bytes of additional data split 6 and 7.
    const size_t half = sealed.size() / 2, aadHalf = aads[i].size() / 2;
    parts->decryptDataUpdate(crxView(sealed.substr(0, half)), crxView(aads[i].substr(0, aadHalf)));
    // Additional data still arrives after ciphertext here, though GCM authenticates it first. The
    // updates' results are dropped because the whole plaintext is expected from the final call.
    parts->decryptDataUpdate(crxView(sealed.substr(half)), crxView(aads[i].substr(aadHalf)));
    EXPECT_EQ(crxBytes(parts->decryptDataFinal()), plains[i]) << i;
    // A flipped bit of the ciphertext, the tag or the additional data: 572017 and no
    // plaintext.
    std::vector<std::pair<std::string, std::string>> forged;
    // With an empty plaintext the first sealed byte already belongs to the tag, which the next
    // case covers.
    if (!plains[i].empty()) {
      std::string c = sealed;
      c[0] ^= 0x01;
      forged.push_back({c, aads[i]});
    }
    std::string t = sealed;
    t[t.size() - 1] ^= 0x80;
    forged.push_back({t, aads[i]});
    if (!aads[i].empty()) {
      std::string a = aads[i];
      a[a.size() / 2] ^= 0x10;
      forged.push_back({sealed, a});
    }
    for (const auto& f : forged) {
      // Takes five bytes of the literal, hence "canar" below. The assignment runs only if
      // decryptData returns, so an untouched buffer shows that the call threw.
      NTXBuffer out(5ul, "canary");
      EXPECT_EQ(crxCode([&] { out = x->decryptData(crxView(ivs[i]), crxView(f.first), crxView(f.second)); }), 572017)
          << i;
      EXPECT_EQ(crxBytes(out), "canar") << i;
    }
  }
}

}  // namespace
