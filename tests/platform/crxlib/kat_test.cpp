// Known answers through the resolved entries of both builds, computed in the same run by the
// openssl command: digests, ciphers, RSA, ECDSA, ECDH, HMAC, CMAC, the SP 800-108 KDF, base64.
#include "crxlib_util.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

using namespace crxtest;

namespace {

constexpr int kNidSha256 = 672;            // NID_sha256
constexpr int kNidPrime256v1 = 415;        // NID_X9_62_prime256v1
// Goes with pkeyutl's default RSA padding, also PKCS#1 v1.5, so ciphertexts can cross between
// openssl and a build without a padding option.
constexpr int kRsaPkcs1Padding = 1;
constexpr int kEvpPkeyRsa = 6;             // EVP_PKEY_RSA

// Makes repeatable test data, so openssl and the build under test get the same bytes on each run.
// Seeds that differ modulo 256 give different bytes at each position, because 7 is odd. A length
// of 0 gives an empty vector.
Bytes pattern(size_t n, unsigned seed) {
  Bytes b(n);
  // With seed 1 the first bytes are 7, 138 and 13 (262 + 7 = 269, less 256). Adding i >> 3 keeps
  // the sequence from repeating after 256 bytes, which i * 131 alone would do.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>((i * 131 + seed * 7 + (i >> 3)) & 0xff);
  return b;
}

// The last blank-separated word of openssl's output, as bytes.
Bytes lastHexWord(const std::string& out) {
  // The trailing blanks must go first: the search below looks for the last space or "=", and a
  // trailing space would leave an empty word.
  std::string s = out;
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  // For a line such as "NAME(file)= 90ab" the last separator is the space before the digits. With
  // no separator find_last_of gives npos, npos + 1 wraps to 0, and the whole text is taken as hex.
  return unhex(s.substr(s.find_last_of(" =") + 1));
}

// Gives each test its own library context and temporary folder, on the build chosen by the
// parameter. Expected values come from running openssl on files in that folder, and actual values
// from calling the build's entries with ctx_ as first argument. The Build itself is shared by all
// tests of the process, so process-wide settings changed in one test would be seen by later ones.
class Kat : public ::testing::TestWithParam<Which> {
 protected:
  void SetUp() override {
    b_ = GetParam().isNew ? &newBuild() : &classicBuild();
    ctx_ = initContext(*b_, &st_);
    // A fatal failure here makes GoogleTest skip the test body but still run TearDown, so the
    // bodies can rely on ctx_ being non-null and attached.
    ASSERT_NE(ctx_, nullptr) << st_.desc;
    ASSERT_EQ(b_->e_lib_attach(ctx_, &st_), 0) << st_.desc;
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when there may be no context to clean up.
    if (ctx_ != nullptr) {
      EXPECT_EQ(b_->e_lib_cleanup(ctx_, &st_), 0);
    }
  }
  Build& b() { return *b_; }
  // Writes bytes under name in the test's folder and returns the full path for an openssl command
  // line. Loops reuse names such as "pt", so a file holds only the latest case's data.
  std::string put(const std::string& name, const Bytes& bytes) {
    const std::string path = tmp_.file(name);
    EXPECT_TRUE(writeFile(path, bytes));
    return path;
  }
  Bytes get(const std::string& name) { return bytesOf(readFile(tmp_.file(name))); }

  Bytes digest(const char* name, const Bytes& data);
  Bytes cipher(const char* name, bool enc, const Bytes& key, const Bytes& iv, const Bytes& in, bool pad);
  void makeRsaKey();
  void makeEcKey();

  // Points to one of the two process-wide builds and is not owned by the fixture, whereas ctx_ is
  // created in SetUp and released in TearDown.
  Build* b_ = nullptr;
  void* ctx_ = nullptr;
  CRX_STATUS_t st_;
  TempDir tmp_;
};

// Hashes data in two updates and, beside it, through a context copied between them, then returns
// the digest. It returns a value, so it can't use the ASSERT macros, which need a void function.
// An unknown name is therefore recorded as a failure and gives an empty result, which the caller's
// comparison also reports.
Bytes Kat::digest(const char* name, const Bytes& data) {
  const EVP_MD* md = b().e_EVP_get_digestbyname(ctx_, name);
  EXPECT_NE(md, nullptr) << name;
  if (md == nullptr) return {};
  EVP_MD_CTX* c = b().e_EVP_MD_CTX_new(ctx_);
  b().e_EVP_MD_CTX_init(ctx_, c);
  EXPECT_EQ(b().e_EVP_DigestInit(ctx_, c, md), 1);
  // For 1000 bytes the split falls at 500, which is 7 * 64 + 52, so the copy for a 64-byte-block
  // digest must carry over 52 buffered bytes as well as the chaining state. For empty input both
  // updates have length 0.
  const size_t half = data.size() / 2;
  EXPECT_EQ(b().e_EVP_DigestUpdate(ctx_, c, data.data(), half), 1);
  // A copy made half-way ends with the same digest.
  EVP_MD_CTX* copy = b().e_EVP_MD_CTX_new(ctx_);
  EXPECT_EQ(b().e_EVP_MD_CTX_copy(ctx_, copy, c), 1);
  EXPECT_EQ(b().e_EVP_DigestUpdate(ctx_, c, data.data() + half, data.size() - half), 1);
  EXPECT_EQ(b().e_EVP_DigestUpdate(ctx_, copy, data.data() + half, data.size() - half), 1);
  EXPECT_EQ(b().e_EVP_MD_CTX_md(ctx_, c), md);
  // SHA-512 has the longest result among the digests tested, exactly 64 bytes.
  unsigned char out[64], out2[64];
  unsigned int n = 0, n2 = 0;
  EXPECT_EQ(b().e_EVP_DigestFinal(ctx_, c, out, &n), 1);
  EXPECT_EQ(b().e_EVP_DigestFinal(ctx_, copy, out2, &n2), 1);
  EXPECT_EQ(Bytes(out, out + n), Bytes(out2, out2 + n2));
  EXPECT_EQ(static_cast<int>(n), b().e_EVP_MD_size(ctx_, md)) << name;
  // One context goes through cleanup before free and the other is freed directly, so both ways of
  // ending a context are exercised.
  EXPECT_EQ(b().e_EVP_MD_CTX_cleanup(ctx_, c), 1);
  EXPECT_EQ(b().e_EVP_MD_CTX_free(ctx_, c), 1);
  EXPECT_EQ(b().e_EVP_MD_CTX_free(ctx_, copy), 1);
  return Bytes(out, out + n);
}

// Runs one encryption or decryption in two updates and a final call, and returns all output
// joined. As in digest(), failures are recorded with EXPECT and an unknown name gives an empty
// result.
Bytes Kat::cipher(const char* name, bool enc, const Bytes& key, const Bytes& iv, const Bytes& in, bool pad) {
  const EVP_CIPHER* c = b().e_EVP_get_cipherbyname(ctx_, name);
  EXPECT_NE(c, nullptr) << name;
  if (c == nullptr) return {};
  // No key length is ever set on the context, so for ciphers with variable key size (RC2, RC4, BF,
  // CAST5) the table has to use the default length that this call reports.
  EXPECT_EQ(b().e_EVP_CIPHER_key_length(ctx_, c), static_cast<int>(key.size())) << name;
  EXPECT_EQ(b().e_EVP_CIPHER_iv_length(ctx_, c), static_cast<int>(iv.size())) << name;
  EVP_CIPHER_CTX* x = b().e_EVP_CIPHER_CTX_new(ctx_);
  b().e_EVP_CIPHER_CTX_init(ctx_, x);
  // ECB modes and RC4 take no IV and get a null pointer.
  const unsigned char* ivp = iv.empty() ? nullptr : iv.data();
  if (enc)
    EXPECT_EQ(b().e_EVP_EncryptInit(ctx_, x, c, key.data(), ivp), 1) << name;
  else
    EXPECT_EQ(b().e_EVP_DecryptInit(ctx_, x, c, key.data(), ivp), 1) << name;
  // This has to follow the init call: OpenSSL's plain Init form resets the context, and with it a
  // padding setting made earlier.
  EXPECT_EQ(b().e_EVP_CIPHER_CTX_set_padding(ctx_, x, pad ? 1 : 0), 1);
  // The spare 64 bytes hold the padding block. Encrypting 20 bytes with padded AES-CBC goes in as
  // 10 and 10: the first update gives 0 bytes, the second 16 and the final call 16, 32 in all.
  Bytes out(in.size() + 64);
  int n1 = 0, n2 = 0, n3 = 0;
  const int half = static_cast<int>(in.size() / 2);
  // Both directions have the same signatures, so the resolved entry pointers can be picked once
  // and the calls below written once.
  auto upd = enc ? b().e_EVP_EncryptUpdate : b().e_EVP_DecryptUpdate;
  auto fin = enc ? b().e_EVP_EncryptFinal : b().e_EVP_DecryptFinal;
  EXPECT_EQ(upd(ctx_, x, out.data(), &n1, in.data(), half), 1) << name;
  EXPECT_EQ(upd(ctx_, x, out.data() + n1, &n2, in.data() + half, static_cast<int>(in.size()) - half), 1);
  EXPECT_EQ(fin(ctx_, x, out.data() + n1 + n2, &n3), 1) << name;
  EXPECT_EQ(b().e_EVP_CIPHER_CTX_cipher(ctx_, x), c);
  EXPECT_EQ(b().e_EVP_CIPHER_CTX_cleanup(ctx_, x), 1);
  EXPECT_EQ(b().e_EVP_CIPHER_CTX_free(ctx_, x), 1);
  // Each count starts at 0, and each call wrote directly after the previous one's output, so the
  // sum is the true length. Decrypting the 32 bytes of the padded example gives 0 + 16 + 4 = 20.
  out.resize(static_cast<size_t>(n1 + n2 + n3));
  return out;
}

// Leaves one 2048-bit key in three forms: rsa.pem for openssl's private operations, rsa.der for
// loading into the build, and rsapub.pem for openssl's public operations. The -traditional option
// selects the bare PKCS#1 structure for the DER file instead of a PKCS#8 wrapping.
void Kat::makeRsaKey() {
  openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", tmp_.file("rsa.pem")});
  openssl({"rsa", "-in", tmp_.file("rsa.pem"), "-outform", "DER", "-traditional", "-out", tmp_.file("rsa.der")});
  openssl({"pkey", "-in", tmp_.file("rsa.pem"), "-pubout", "-out", tmp_.file("rsapub.pem")});
}

// Leaves one P-256 key as ec.pem, ec.der and ecpub.pem. The DER form is the one the ECDSA test
// decodes, encodes again and compares byte for byte.
void Kat::makeEcKey() {
  openssl({"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", tmp_.file("ec.pem")});
  openssl({"ec", "-in", tmp_.file("ec.pem"), "-outform", "DER", "-out", tmp_.file("ec.der")});
  openssl({"ec", "-in", tmp_.file("ec.pem"), "-pubout", "-out", tmp_.file("ecpub.pem")});
}

}  // namespace

// Each TEST_P below runs twice, under names such as Builds/Kat.DigestsMatchOpensslDgst/new and
// .../classic.
INSTANTIATE_TEST_SUITE_P(Builds, Kat, ::testing::ValuesIn(kBoth),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Kat, DigestsMatchOpensslDgst) {
  struct Case {
    const char* name;
    const char* flag;
    // Set for algorithms that OpenSSL 3 keeps in its legacy provider, which isn't loaded by
    // default.
    bool legacy;
  } cases[] = {{"MD5", "-md5", false},       {"SHA1", "-sha1", false},        {"SHA224", "-sha224", false},
               {"SHA256", "-sha256", false}, {"SHA384", "-sha384", false},    {"SHA512", "-sha512", false},
               {"RIPEMD160", "-ripemd160", false}, {"MD4", "-md4", true}};
  // The three inputs cover no data at all, less than one block, and several blocks with a
  // remainder.
  const Bytes inputs[] = {Bytes{}, bytesOf("abc"), pattern(1000, 1)};
  int k = 0;
  for (const auto& in : inputs) {
    const std::string file = put("in" + std::to_string(k++), in);
    for (const auto& c : cases) {
      std::vector<std::string> args{"dgst", c.flag, "-hex", file};
      // Naming a provider on the command line stops openssl from loading the default one by
      // itself, so both are named. The options go in right after the "dgst" subcommand.
      if (c.legacy) args.insert(args.begin() + 1, {"-provider", "legacy", "-provider", "default"});
      const Bytes want = lastHexWord(openssl(args));
      EXPECT_EQ(hex(digest(c.name, in)), hex(want)) << c.name << " of " << in.size() << " bytes";
    }
  }
}

// MD2 is the library's own (OpenSSL has none): the known answers of RFC 1319, whole, split
// half-way with a copy, and fed one byte at a time.
TEST_P(Kat, Md2MatchesItsKnownAnswers) {
  const struct {
    const char* text;
    const char* md;
  } cases[] = {
      {"", "8350e5a3e24c153df2275c9f80692773"},
      {"a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
      {"abc", "da853b0d3f88d99b30283a69e6ded6bb"},
      {"message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
      {"abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "da33def2a42df13975352846c30338cd"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "d5976f79d83d3a0dc9806c3c66f3efd8"},
  };
  // Lookup must ignore case and hand back the same object for both spellings; the pointer
  // comparison below depends on that.
  const EVP_MD* md = b().e_EVP_get_digestbyname(ctx_, "md2");
  ASSERT_NE(md, nullptr);
  EXPECT_EQ(b().e_EVP_get_digestbyname(ctx_, "MD2"), md);
  EXPECT_EQ(b().e_EVP_MD_size(ctx_, md), 16);
  EXPECT_EQ(b().e_EVP_MD_block_size(ctx_, md), 16);
  EXPECT_EQ(b().e_EVP_MD_type(ctx_, md), 3);  // NID_md2
  for (const auto& c : cases) {
    const Bytes in = bytesOf(c.text);
    // Passing the expected text through unhex and hex puts both sides in the same notation, so
    // letter case can't cause a mismatch.
    EXPECT_EQ(hex(digest("MD2", in)), hex(unhex(c.md))) << c.text;
    EVP_MD_CTX* x = b().e_EVP_MD_CTX_new(ctx_);
    ASSERT_EQ(b().e_EVP_DigestInit(ctx_, x, md), 1);
    // MD2 works on 16-byte blocks, so single-byte updates make the build fill and flush its buffer
    // itself. The 80-character text ends exactly on a block boundary, the case where MD2 appends a
    // whole block of padding.
    for (unsigned char ch : in) EXPECT_EQ(b().e_EVP_DigestUpdate(ctx_, x, &ch, 1), 1);
    unsigned char out[16];
    unsigned int n = 0;
    EXPECT_EQ(b().e_EVP_DigestFinal(ctx_, x, out, &n), 1);
    EXPECT_EQ(hex(Bytes(out, out + n)), hex(unhex(c.md))) << c.text << " byte by byte";
    EXPECT_EQ(b().e_EVP_MD_CTX_free(ctx_, x), 1);
  }
}

TEST_P(Kat, CiphersMatchOpensslEnc) {
  struct Case {
    const char* name;   // also openssl enc's cipher name
    int keyLen, ivLen;
    // legacy has the same meaning as in the digest table. pad switches block padding on for both
    // sides, and without it openssl gets -nopad.
    bool legacy, pad;
    // Without padding, ECB and CBC need a multiple of the block size, hence 64. The 37 and 50 byte
    // texts go to stream-like modes, which accept any length; 20 and 30 are used with padding and
    // both grow to 32.
    size_t textLen;
  } cases[] = {
      {"AES-128-ECB", 16, 0, false, false, 64},    {"AES-192-CBC", 24, 16, false, false, 64},
      {"AES-256-CBC", 32, 16, false, false, 64},   {"AES-256-CBC", 32, 16, false, true, 20},
      {"AES-128-CFB", 16, 16, false, false, 37},   {"AES-256-OFB", 32, 16, false, false, 37},
      {"AES-128-CFB8", 16, 16, false, false, 37},  {"AES-256-CTR", 32, 16, false, false, 37},
      {"CAMELLIA-128-CBC", 16, 16, false, false, 64}, {"CAMELLIA-256-ECB", 32, 0, false, false, 64},
      {"DES-EDE3-CBC", 24, 8, false, false, 64},   {"DES-EDE3", 24, 0, false, false, 64},
      {"DES-CBC", 8, 8, true, false, 64},          {"DES-ECB", 8, 0, true, false, 64},
      {"RC2-CBC", 16, 8, true, false, 64},         {"RC4", 16, 0, true, false, 50},
      {"BF-CBC", 16, 8, true, false, 64},          {"CAST5-CBC", 16, 8, true, true, 30},
  };
  unsigned seed = 1;
  for (const auto& c : cases) {
    // The declarators are evaluated left to right, so the first case takes seed 1 for the key, 2
    // for the IV and 3 for the text, and the next case starts at 4. Key, IV and text thus never
    // share a seed.
    const Bytes key = pattern(static_cast<size_t>(c.keyLen), seed++), iv = pattern(static_cast<size_t>(c.ivLen), seed++);
    const Bytes text = pattern(c.textLen, seed++);
    const std::string in = put("pt", text), out = tmp_.file("ct");
    // With -K the key is used as given: openssl derives nothing from a password and writes no salt
    // header, so the output file is pure ciphertext.
    std::vector<std::string> args{"enc", "-" + std::string(c.name), "-e", "-K", hex(key), "-in", in, "-out", out};
    if (c.ivLen > 0) args.insert(args.end(), {"-iv", hex(iv)});
    if (!c.pad) args.push_back("-nopad");
    if (c.legacy) args.insert(args.end(), {"-provider", "legacy", "-provider", "default"});
    openssl(args);
    const Bytes want = get("ct");
    // An empty expected value would compare equal to the empty result of a failed cipher() call,
    // so it is ruled out first.
    ASSERT_FALSE(want.empty()) << c.name;
    EXPECT_EQ(hex(cipher(c.name, true, key, iv, text, c.pad)), hex(want)) << c.name;
    // Decryption starts from openssl's ciphertext, not from the build's own, so an error that
    // cancels out between the two directions would still show.
    EXPECT_EQ(hex(cipher(c.name, false, key, iv, want, c.pad)), hex(text)) << c.name;
  }
}

TEST_P(Kat, RsaSignaturesAndEncryptionAgreeWithOpensslPkeyutl) {
  makeRsaKey();
  const Bytes der = get("rsa.der"), msg = pattern(300, 5);
  // Decoding advances the pointer past the bytes it reads, so a separate variable is passed and
  // der keeps its start.
  const unsigned char* p = der.data();
  EVP_PKEY* key = b().e_d2i_PrivateKey(ctx_, kEvpPkeyRsa, nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(b().e_EVP_PKEY_bits(ctx_, key), 2048);
  EXPECT_EQ(b().e_EVP_PKEY_size(ctx_, key), 256);
  // get1 returns a counted reference, so rsa and key are each released at the end of the test.
  RSA* rsa = b().e_EVP_PKEY_get1_RSA(ctx_, key);
  ASSERT_NE(rsa, nullptr);
  EXPECT_EQ(b().e_RSA_check_key(ctx_, rsa), 1);

  // Signature over SHA-256 of the message: PKCS#1 v1.5 is deterministic, so the bytes equal
  // openssl's, and openssl verifies them.
  put("msg", msg);
  // pkeyutl signs and verifies a digest, not a message, so the hash is prepared as a file of its
  // own.
  openssl({"dgst", "-sha256", "-binary", "-out", tmp_.file("hash"), tmp_.file("msg")});
  const Bytes hash = get("hash");
  EVP_MD_CTX* mc = b().e_EVP_MD_CTX_new(ctx_);
  ASSERT_EQ(b().e_EVP_DigestInit(ctx_, mc, b().e_EVP_get_digestbyname(ctx_, "SHA256")), 1);
  ASSERT_EQ(b().e_EVP_DigestUpdate(ctx_, mc, msg.data(), msg.size()), 1);
  // A 2048-bit modulus gives 2048 / 8 = 256 bytes of signature.
  Bytes sig(256);
  unsigned int sigLen = 0;
  ASSERT_EQ(b().e_EVP_SignFinal(ctx_, mc, sig.data(), &sigLen, key), 1);
  sig.resize(sigLen);
  put("sig", sig);
  // The digest:sha256 option makes openssl wrap the 32 hash bytes in a DigestInfo structure, as
  // EVP_SignFinal does. Without it the signed content would differ and verification would fail.
  const std::string verified = openssl({"pkeyutl", "-verify", "-pubin", "-inkey", tmp_.file("rsapub.pem"), "-in",
                                        tmp_.file("hash"), "-sigfile", tmp_.file("sig"), "-pkeyopt", "digest:sha256"});
  EXPECT_NE(verified.find("Verified Successfully"), std::string::npos) << verified;
  openssl({"pkeyutl", "-sign", "-inkey", tmp_.file("rsa.pem"), "-in", tmp_.file("hash"), "-out", tmp_.file("sig2"),
           "-pkeyopt", "digest:sha256"});
  EXPECT_EQ(hex(sig), hex(get("sig2")));
  Bytes sig3(256);
  unsigned int sig3Len = 0;
  // RSA_sign takes the finished hash and the digest's NID, and must give the same bytes as the EVP
  // route that hashed the message itself.
  ASSERT_EQ(b().e_RSA_sign(ctx_, kNidSha256, hash.data(), 32, sig3.data(), &sig3Len, rsa), 1);
  EXPECT_EQ(hex(sig3.data(), sig3Len), hex(sig));
  EXPECT_EQ(b().e_RSA_verify(ctx_, kNidSha256, hash.data(), 32, sig.data(), sigLen, rsa), 1);
  EXPECT_EQ(b().e_EVP_DigestInit(ctx_, mc, b().e_EVP_get_digestbyname(ctx_, "SHA256")), 1);
  // Only 299 of the 300 message bytes are hashed, so the valid signature has to be rejected with
  // 0.
  EXPECT_EQ(b().e_EVP_DigestUpdate(ctx_, mc, msg.data(), msg.size() - 1), 1);
  EXPECT_EQ(b().e_EVP_VerifyFinal(ctx_, mc, sig.data(), sigLen, key), 0) << "another message";
  b().e_EVP_MD_CTX_free(ctx_, mc);

  // Encryption by the old one-call form, decrypted by openssl, and the other way round.
  const Bytes secret = pattern(48, 9);
  // PKCS#1 v1.5 encryption adds random padding, so two ciphertexts of the same secret differ.
  // Unlike the signatures, they can be checked only by decrypting on the other side.
  Bytes ct(256);
  ASSERT_EQ(b().e_EVP_PKEY_encrypt(ctx_, ct.data(), secret.data(), static_cast<int>(secret.size()), key), 256);
  put("ct", ct);
  openssl({"pkeyutl", "-decrypt", "-inkey", tmp_.file("rsa.pem"), "-in", tmp_.file("ct"), "-out", tmp_.file("pt")});
  EXPECT_EQ(hex(get("pt")), hex(secret));
  put("secret", secret);
  openssl({"pkeyutl", "-encrypt", "-pubin", "-inkey", tmp_.file("rsapub.pem"), "-in", tmp_.file("secret"), "-out",
           tmp_.file("ct2")});
  const Bytes ct2 = get("ct2");
  Bytes pt(256);
  // The return value is the length of the recovered text, 48, while the buffer has the full 256
  // bytes of the modulus.
  ASSERT_EQ(b().e_EVP_PKEY_decrypt(ctx_, pt.data(), ct2.data(), static_cast<int>(ct2.size()), key), 48);
  EXPECT_EQ(hex(pt.data(), 48), hex(secret));
  ASSERT_EQ(b().e_RSA_private_decrypt(ctx_, static_cast<int>(ct2.size()), ct2.data(), pt.data(), rsa,
                                      kRsaPkcs1Padding),
            48);

  // Encodings equal openssl's.
  openssl({"rsa", "-in", tmp_.file("rsa.pem"), "-RSAPublicKey_out", "-outform", "DER", "-out", tmp_.file("rsapub.der")});
  unsigned char* enc = nullptr;
  // The first call with a null output only measures. The second writes and moves enc past the end,
  // so enc is a throwaway copy of the buffer's start. The PKCS#8 and EC encodings below use the
  // same two steps.
  const int pubLen = b().e_i2d_RSAPublicKey(ctx_, rsa, nullptr);
  Bytes pub(static_cast<size_t>(pubLen));
  enc = pub.data();
  ASSERT_EQ(b().e_i2d_RSAPublicKey(ctx_, rsa, &enc), pubLen);
  EXPECT_EQ(hex(pub), hex(get("rsapub.der")));
  openssl({"pkcs8", "-topk8", "-nocrypt", "-in", tmp_.file("rsa.pem"), "-outform", "DER", "-out", tmp_.file("p8.der")});
  PKCS8_PRIV_KEY_INFO* p8 = b().e_EVP_PKEY2PKCS8(ctx_, key);
  ASSERT_NE(p8, nullptr);
  Bytes p8der(static_cast<size_t>(b().e_i2d_PKCS8_PRIV_KEY_INFO(ctx_, p8, nullptr)));
  enc = p8der.data();
  ASSERT_EQ(b().e_i2d_PKCS8_PRIV_KEY_INFO(ctx_, p8, &enc), static_cast<int>(p8der.size()));
  EXPECT_EQ(hex(p8der), hex(get("p8.der")));
  // Going back from PKCS#8 to a key closes the circle; back is a separate key object with its own
  // free.
  EVP_PKEY* back = b().e_EVP_PKCS82PKEY(ctx_, p8);
  EXPECT_EQ(b().e_EVP_PKEY_bits(ctx_, back), 2048);
  b().e_EVP_PKEY_free(ctx_, back);
  b().e_PKCS8_PRIV_KEY_INFO_free(ctx_, p8);
  b().e_RSA_free(ctx_, rsa);
  b().e_EVP_PKEY_free(ctx_, key);
}

TEST_P(Kat, EcdsaAndEcdhAgreeWithOpensslPkeyutl) {
  makeEcKey();
  const Bytes der = get("ec.der"), msg = pattern(77, 3);
  const unsigned char* p = der.data();
  EC_KEY* theirs = b().e_d2i_ECPrivateKey(ctx_, nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(theirs, nullptr);
  EXPECT_EQ(b().e_EC_KEY_check_key(ctx_, theirs), 1);
  unsigned char* enc = nullptr;
  Bytes again(static_cast<size_t>(b().e_i2d_ECPrivateKey(ctx_, theirs, nullptr)));
  enc = again.data();
  ASSERT_EQ(b().e_i2d_ECPrivateKey(ctx_, theirs, &enc), static_cast<int>(again.size()));
  EXPECT_EQ(hex(again), hex(der)) << "RFC 5915 encoding equal to openssl's";

  put("msg", msg);
  openssl({"dgst", "-sha256", "-binary", "-out", tmp_.file("hash"), tmp_.file("msg")});
  const Bytes hash = get("hash");
  // ECDSA_size is an upper bound: the DER signature varies in length with the values of r and s,
  // so the buffer is cut to sigLen before openssl reads it.
  Bytes sig(static_cast<size_t>(b().e_ECDSA_size(ctx_, theirs)));
  unsigned int sigLen = 0;
  ASSERT_EQ(b().e_ECDSA_sign(ctx_, 0, hash.data(), 32, sig.data(), &sigLen, theirs), 1);
  sig.resize(sigLen);
  put("sig", sig);
  const std::string verified = openssl({"pkeyutl", "-verify", "-pubin", "-inkey", tmp_.file("ecpub.pem"), "-in",
                                        tmp_.file("hash"), "-sigfile", tmp_.file("sig")});
  EXPECT_NE(verified.find("Verified Successfully"), std::string::npos) << verified;
  // ECDSA signatures normally differ from run to run, so sig and sig2 are never compared with each
  // other; each is verified by the opposite side.
  openssl({"pkeyutl", "-sign", "-inkey", tmp_.file("ec.pem"), "-in", tmp_.file("hash"), "-out", tmp_.file("sig2")});
  Bytes sig2 = get("sig2");
  EXPECT_EQ(b().e_ECDSA_verify(ctx_, 0, hash.data(), 32, sig2.data(), static_cast<int>(sig2.size()), theirs), 1);
  // The last byte belongs to the value of s, so flipping its lowest bit leaves the DER structure
  // intact and the signature is refused for its value, not its form.
  sig2[sig2.size() - 1] ^= 1;
  // OpenSSL's verify returns 0 for a mismatch and -1 for an error, so the check is only that the
  // result isn't 1.
  EXPECT_NE(b().e_ECDSA_verify(ctx_, 0, hash.data(), 32, sig2.data(), static_cast<int>(sig2.size()), theirs), 1);

  // ECDH between a key made here and openssl's key.
  EC_KEY* mine = b().e_EC_KEY_new_by_curve_name(ctx_, kNidPrime256v1);
  ASSERT_NE(mine, nullptr);
  ASSERT_EQ(b().e_EC_KEY_generate_key(ctx_, mine), 1);
  // The build's key is handed over as DER and converted to PEM by openssl, which also shows that
  // openssl can read the build's encoding.
  Bytes mineDer(static_cast<size_t>(b().e_i2d_ECPrivateKey(ctx_, mine, nullptr)));
  enc = mineDer.data();
  ASSERT_GT(b().e_i2d_ECPrivateKey(ctx_, mine, &enc), 0);
  put("mine.der", mineDer);
  openssl({"ec", "-inform", "DER", "-in", tmp_.file("mine.der"), "-out", tmp_.file("mine.pem")});
  openssl({"pkeyutl", "-derive", "-inkey", tmp_.file("mine.pem"), "-peerkey", tmp_.file("ecpub.pem"), "-out",
           tmp_.file("shared")});
  unsigned char secret[32];
  // The two sides take opposite halves: here the private key is mine and the public one openssl's,
  // and pkeyutl above used the same pair. With a null KDF the result is the raw x coordinate, 32
  // bytes on P-256, which is what -derive writes.
  ASSERT_EQ(b().e_ECDH_compute_key(ctx_, secret, sizeof secret, b().e_EC_KEY_get0_public_key(ctx_, theirs), mine,
                                   nullptr),
            32);
  EXPECT_EQ(hex(secret, 32), hex(get("shared")));
  EXPECT_EQ(b().e_EC_GROUP_get_degree(ctx_, b().e_EC_KEY_get0_group(ctx_, mine)), 256);
  b().e_EC_KEY_free(ctx_, mine);
  b().e_EC_KEY_free(ctx_, theirs);
}

TEST_P(Kat, HmacAndCmacMatchOpensslMac) {
  const Bytes msg = pattern(333, 4);
  const std::string file = put("msg", msg);
  struct Hmac {
    const char* digest;
    // Each key is shorter than its digest's block (64, 64 and 128 bytes), so HMAC pads it with
    // zeros and doesn't hash it first.
    size_t keyLen;
  } hmacs[] = {{"SHA1", 20}, {"SHA256", 32}, {"SHA512", 100}};
  for (const auto& h : hmacs) {
    const Bytes key = pattern(h.keyLen, 11);
    const Bytes want =
        unhex(openssl({"mac", "-digest", h.digest, "-macopt", "hexkey:" + hex(key), "-in", file, "HMAC"}));
    HMAC_CTX* c = b().e_HMAC_CTX_new(ctx_);
    ASSERT_EQ(b().e_HMAC_Init(ctx_, c, key.data(), static_cast<int>(key.size()),
                              b().e_EVP_get_digestbyname(ctx_, h.digest)),
              1);
    // The message is split as 100 + 233 bytes, and 100 is not a multiple of 64 or 128, so the
    // first update leaves a partly filled block.
    ASSERT_EQ(b().e_HMAC_Update(ctx_, c, msg.data(), 100), 1);
    ASSERT_EQ(b().e_HMAC_Update(ctx_, c, msg.data() + 100, msg.size() - 100), 1);
    unsigned char out[64];
    unsigned int n = 0;
    ASSERT_EQ(b().e_HMAC_Final(ctx_, c, out, &n), 1) << "integer result in both builds";
    EXPECT_EQ(hex(out, n), hex(want)) << h.digest;
    b().e_HMAC_CTX_free(ctx_, c);
  }
  struct Cmac {
    const char* cipher;
    size_t keyLen;
  } cmacs[] = {{"AES-128-CBC", 16}, {"AES-256-CBC", 32}, {"DES-EDE3-CBC", 24}};
  for (const auto& m : cmacs) {
    const Bytes key = pattern(m.keyLen, 12);
    const Bytes want =
        unhex(openssl({"mac", "-cipher", m.cipher, "-macopt", "hexkey:" + hex(key), "-in", file, "CMAC"}));
    CMAC_CTX* c = b().e_CMAC_CTX_new(ctx_);
    ASSERT_EQ(b().e_CMAC_Init(ctx_, c, key.data(), key.size(), b().e_EVP_get_cipherbyname(ctx_, m.cipher), nullptr), 1);
    ASSERT_EQ(b().e_CMAC_Update(ctx_, c, msg.data(), msg.size()), 1);
    // CMAC returns one cipher block: 16 bytes for AES but 8 for triple DES, so the comparison uses
    // n. The 333 message bytes leave a remainder for both block sizes (13 and 5), which takes
    // CMAC's padded last-block path.
    unsigned char out[16];
    size_t n = 0;
    ASSERT_EQ(b().e_CMAC_Final(ctx_, c, out, &n), 1);
    EXPECT_EQ(hex(out, n), hex(want)) << m.cipher;
    b().e_CMAC_CTX_free(ctx_, c);
  }
}

TEST_P(Kat, Sp800108KdfMatchesOpensslKbkdf) {
  struct Case {
    const char* name;
    std::vector<std::string> opts;
    // The lengths make the KDF iterate and cut: 40 bytes from a 16-byte CMAC take three rounds
    // with the last one cut to 8, 64 bytes from HMAC-SHA256 take two full rounds, and 16 bytes
    // from HMAC-SHA512 use a quarter of one.
    size_t keyLen, outLen;
  } cases[] = {
      {"AES-256-CTR", {"mac:CMAC", "cipher:AES-256-CBC"}, 32, 32},
      {"aes-128-ctr", {"mac:CMAC", "cipher:AES-128-CBC"}, 16, 40},
      {"HMAC-SHA256-CTR", {"mac:HMAC", "digest:SHA256"}, 32, 64},
      {"HMAC-SHA512-CTR", {"mac:HMAC", "digest:SHA512"}, 20, 16},
  };
  // The keystore's use: the 16-byte magic as the label, a 32-byte token label as the context.
  const Bytes label = bytesOf("QRN PKCS#11     "), context = bytesOf(std::string("CRX") + std::string(29, ' '));
  for (const auto& c : cases) {
    const Bytes key = pattern(c.keyLen, 13);
    std::vector<std::string> args{"kdf", "-keylen", std::to_string(c.outLen)};
    for (const auto& o : c.opts) args.insert(args.end(), {"-kdfopt", o});
    // openssl's KBKDF takes the label as its salt and the context as its info. Swapping the two
    // would change the derived bytes.
    args.insert(args.end(), {"-kdfopt", "hexkey:" + hex(key), "-kdfopt", "hexsalt:" + hex(label), "-kdfopt",
                             "hexinfo:" + hex(context), "KBKDF"});
    const Bytes want = unhex(openssl(args));
    const CRX_KDF_TYPE* k = b().e_SP800_108_get_KDFbyname(ctx_, c.name);
    ASSERT_NE(k, nullptr) << c.name;
    Bytes out(c.outLen);
    ASSERT_EQ(b().e_SP800_108_KDF(ctx_, k, key.data(), static_cast<int>(key.size()), label.data(),
                                  static_cast<int>(label.size()), context.data(), static_cast<int>(context.size()),
                                  out.data(), static_cast<int>(out.size())),
              1)
        << c.name;
    EXPECT_EQ(hex(out), hex(want)) << c.name;
  }
  const CRX_KDF_TYPE* k = b().e_SP800_108_get_KDFbyname(ctx_, "AES-256-CTR");
  unsigned char out[32];
  const Bytes shortKey = pattern(16, 1);
  EXPECT_EQ(b().e_SP800_108_KDF(ctx_, k, shortKey.data(), 16, label.data(), 16, nullptr, 0, out, 32), 0)
      << "CMAC-AES-256 needs a 32-byte key";
  EXPECT_EQ(b().e_SP800_108_KDF(ctx_, reinterpret_cast<const CRX_KDF_TYPE*>(out), shortKey.data(), 16, nullptr, 0,
                                nullptr, 0, out, 32),
            0)
      << "a foreign KDF pointer";
}

TEST_P(Kat, Base64MatchesOpensslBase64) {
  // Lengths 1, 2 and 3 cover both kinds of "=" padding and none, 0 covers empty input, and 100
  // gives text longer than one 64-character line.
  for (size_t n : {0u, 1u, 2u, 3u, 100u}) {
    const Bytes data = pattern(n, 7);
    const std::string file = put("b64", data);
    // -A keeps openssl's text on one line, the form EVP_EncodeBlock produces.
    std::string want = openssl({"base64", "-A", "-in", file});
    while (!want.empty() && want.back() == '\n') want.pop_back();
    // EVP_EncodeBlock also writes a closing zero byte that its return value leaves out. For n =
    // 100 the text takes 136 characters, and the buffer has 4 * (33 + 2) + 1 = 141 bytes.
    Bytes out(4 * (n / 3 + 2) + 1);
    const int len = b().e_EVP_EncodeBlock(ctx_, out.data(), data.data(), static_cast<int>(n));
    EXPECT_EQ(std::string(out.begin(), out.begin() + len), want) << n;
    // The streaming encoder gives the same text with line ends.
    EVP_ENCODE_CTX* e = b().e_EVP_ENCODE_CTX_new(ctx_);
    b().e_EVP_EncodeInit(ctx_, e);
    Bytes stream(out.size() + 8);
    int a = 0, f = 0;
    // The update writes complete lines only, each from 48 input bytes. For n = 100 that is two
    // lines of 65 bytes, a = 130, and the final call writes the remaining 8 characters and a line
    // end, f = 9.
    b().e_EVP_EncodeUpdate(ctx_, e, stream.data(), &a, data.data(), static_cast<int>(n));
    b().e_EVP_EncodeFinal(ctx_, e, stream.data() + a, &f);
    std::string s(stream.begin(), stream.begin() + a + f);
    // For n = 100 this is 136 + 199 / 64 = 136 + 3 = 139. Empty input gives 0, so no line end is
    // expected there.
    EXPECT_EQ(s.size(), want.size() + (want.size() + 63) / 64) << "a line end after every 64 characters";
    s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
    EXPECT_EQ(s, want) << n;
    EXPECT_EQ(b().e_EVP_ENCODE_CTX_free(ctx_, e), 1);
  }
}

TEST_P(Kat, RandomBytesAndDesKeys) {
  unsigned char a[64], c[64];
  ASSERT_EQ(b().e_RAND_bytes(ctx_, a, sizeof a), 1);
  ASSERT_EQ(b().e_RAND_bytes(ctx_, c, sizeof c), 1);
  EXPECT_NE(hex(a, 64), hex(c, 64));
  b().e_RAND_seed(ctx_, a, sizeof a);
  // Asking for zero bytes succeeds, while a negative count must be refused and not be taken as a
  // huge unsigned length.
  EXPECT_EQ(b().e_RAND_bytes(ctx_, a, 0), 1);
  EXPECT_EQ(b().e_RAND_bytes(ctx_, a, -1), 0);
  unsigned char seed[80] = {0};
  b().e_GenerateRandomSeed(ctx_, seed, sizeof seed);
  // 80 bytes print as 160 hex digits, so this only shows that the zeroed buffer was written to.
  EXPECT_NE(hex(seed, 80), std::string(160, '0'));
  DES_cblock k;
  // A random byte has odd parity half the time, so 20 keys of 8 bytes make a pass by luck
  // practically impossible.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(b().e_DES_random_key(ctx_, &k), 1);
    for (unsigned char byte : k) EXPECT_EQ(__builtin_popcount(byte) % 2, 1) << "odd parity";
  }
  // Zero bytes have even parity, and the fix sets the lowest bit of each, giving 01 eight times.
  DES_cblock even = {0, 0, 0, 0, 0, 0, 0, 0};
  b().e_DES_set_odd_parity(ctx_, &even);
  EXPECT_EQ(hex(even, 8), "0101010101010101");
}

TEST_P(Kat, DsaSignaturesVerifyWithOpensslAndDhAgrees) {
  // Only the domain parameters come from openssl. The key pair is generated by the build, and just
  // its public half goes back for verification.
  openssl({"dsaparam", "-outform", "DER", "-out", tmp_.file("dsap.der"), "1024"});
  const Bytes params = get("dsap.der");
  const unsigned char* p = params.data();
  DSA* dsa = b().e_d2i_DSAparams(ctx_, nullptr, &p, static_cast<long>(params.size()));
  ASSERT_NE(dsa, nullptr);
  ASSERT_EQ(b().e_DSA_generate_key(ctx_, dsa), 1);
  Bytes pub(static_cast<size_t>(b().e_i2d_DSA_PUBKEY(ctx_, dsa, nullptr)));
  unsigned char* enc = pub.data();
  ASSERT_GT(b().e_i2d_DSA_PUBKEY(ctx_, dsa, &enc), 0);
  put("dsapub.der", pub);
  // DSA_sign takes an already computed hash, so 20 patterned bytes can stand for one, and the same
  // bytes go to openssl as the file to verify.
  const Bytes hash = pattern(20, 2);
  Bytes sig(static_cast<size_t>(b().e_DSA_size(ctx_, dsa)));
  unsigned int sigLen = 0;
  ASSERT_EQ(b().e_DSA_sign(ctx_, 0, hash.data(), 20, sig.data(), &sigLen, dsa), 1);
  sig.resize(sigLen);
  put("hash", hash);
  put("sig", sig);
  const std::string verified = openssl({"pkeyutl", "-verify", "-pubin", "-keyform", "DER", "-inkey",
                                        tmp_.file("dsapub.der"), "-in", tmp_.file("hash"), "-sigfile", tmp_.file("sig")});
  EXPECT_NE(verified.find("Verified Successfully"), std::string::npos) << verified;
  EXPECT_EQ(b().e_DSA_verify(ctx_, 0, hash.data(), 20, sig.data(), static_cast<int>(sigLen), dsa), 1);

  // Two Diffie-Hellman keys over the DSA group's parameters compute one secret.
  DH* d1 = b().e_DSA_dup_DH(ctx_, dsa);
  DH* d2 = b().e_DSA_dup_DH(ctx_, dsa);
  ASSERT_TRUE(d1 && d2);
  ASSERT_EQ(b().e_DH_generate_key(ctx_, d1), 1);
  ASSERT_EQ(b().e_DH_generate_key(ctx_, d2), 1);
  // DH_compute_key returns the number of bytes written, which can be less than DH_size when the
  // secret has leading zeros, so the comparison covers n1 and n2 bytes and not the whole buffers.
  Bytes s1(static_cast<size_t>(b().e_DH_size(ctx_, d1))), s2(s1.size());
  const int n1 = b().e_DH_compute_key(ctx_, s1.data(), b().e_DH_get_PublicKey(ctx_, d2), d1);
  const int n2 = b().e_DH_compute_key(ctx_, s2.data(), b().e_DH_get_PublicKey(ctx_, d1), d2);
  ASSERT_GT(n1, 0);
  EXPECT_EQ(n1, n2);
  EXPECT_EQ(hex(s1.data(), static_cast<size_t>(n1)), hex(s2.data(), static_cast<size_t>(n2)));
  EXPECT_EQ(b().e_DH_get_PublicKey(ctx_, nullptr), nullptr);
  b().e_DH_free(ctx_, d1);
  b().e_DH_free(ctx_, d2);
  b().e_DSA_free(ctx_, dsa);
}

// Password-based encryption, curves over GF(2^m) and key generation: what no oracle above
// covers, through round trips.
TEST_P(Kat, PasswordEncryptionBinaryCurvesAndKeyGenerationRoundTrip) {
  constexpr int kNidPbe3Des = 146;         // NID_pbe_WithSHA1And3_Key_TripleDES_CBC
  constexpr int kNidSect163k1 = 721;
  constexpr int kNidPrimeField = 406, kNidBinaryField = 407;
  unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes text = pattern(100, 21);
  // The two entries are a PKCS#12-style scheme and a PBES2 one. Salt, iteration count and cipher
  // choice are stored in the algorithm object, so decryption below needs just that object and the
  // password.
  X509_ALGOR* algs[] = {b().e_PKCS5_pbe_set(ctx_, kNidPbe3Des, 2048, salt, 8),
                        b().e_PKCS5_pbe2_set(ctx_, b().e_EVP_get_cipherbyname(ctx_, "AES-256-CBC"), 2048, salt, 8)};
  for (X509_ALGOR* alg : algs) {
    ASSERT_NE(alg, nullptr);
    unsigned char* enc = nullptr;
    int encLen = 0;
    // The last argument selects the direction, 1 to encrypt and 0 to decrypt. The result comes
    // back in a buffer stored through enc, which the test releases itself.
    ASSERT_NE(b().e_PKCS12_pbe_crypt(ctx_, alg, "secret", 6, text.data(), static_cast<int>(text.size()), &enc,
                                     &encLen, 1),
              nullptr);
    unsigned char* dec = nullptr;
    int decLen = 0;
    ASSERT_NE(b().e_PKCS12_pbe_crypt(ctx_, alg, "secret", 6, enc, encLen, &dec, &decLen, 0), nullptr);
    EXPECT_EQ(hex(dec, static_cast<size_t>(decLen)), hex(text));
    unsigned char* bad = nullptr;
    int badLen = 0;
    unsigned char* wrong = b().e_PKCS12_pbe_crypt(ctx_, alg, "Secret", 6, enc, encLen, &bad, &badLen, 0);
    // A wrong password usually fails the padding check, but by chance the garbage can end in valid
    // padding, so a non-null result is accepted if its content differs. The null test comes first
    // so that bad is read only after a successful call.
    EXPECT_TRUE(wrong == nullptr || hex(bad, static_cast<size_t>(badLen)) != hex(text)) << "another password";
    std::free(enc);
    std::free(dec);
    // bad starts as null and std::free accepts null, so a refused decryption needs no separate
    // branch.
    std::free(bad);
    b().e_X509_ALGOR_free(ctx_, alg);
  }

  EC_KEY* k = b().e_EC_KEY_new_by_curve_name(ctx_, kNidSect163k1);
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(b().e_EC_KEY_generate_key(ctx_, k), 1);
  const EC_GROUP* g = b().e_EC_KEY_get0_group(ctx_, k);
  EXPECT_EQ(b().e_EC_METHOD_get_field_type(ctx_, b().e_EC_GROUP_method_of(ctx_, g)), kNidBinaryField);
  EXPECT_EQ(b().e_EC_GROUP_get_degree(ctx_, g), 163);
  BIGNUM *x = b().e_BN_new(ctx_), *y = b().e_BN_new(ctx_);
  BN_CTX* bc = b().e_BN_CTX_new(ctx_);
  // The affine coordinates of the generated public key are put into a new point, which must then
  // lie on the same curve. This runs the binary-field getter and setter against each other.
  ASSERT_EQ(b().e_EC_POINT_get_affine_coordinates_GF2m(ctx_, g, b().e_EC_KEY_get0_public_key(ctx_, k), x, y, bc), 1);
  EC_POINT* p = b().e_EC_POINT_new(ctx_, g);
  ASSERT_EQ(b().e_EC_POINT_set_affine_coordinates_GF2m(ctx_, g, p, x, y, bc), 1);
  EXPECT_EQ(b().e_EC_POINT_is_on_curve(ctx_, g, p, bc), 1);
  b().e_EC_POINT_free(ctx_, p);
  // The prime curve is the counterpart: the same field-type entry has to tell the two kinds of
  // curve apart.
  EC_KEY* prime = b().e_EC_KEY_new_by_curve_name(ctx_, kNidPrime256v1);
  EXPECT_EQ(b().e_EC_METHOD_get_field_type(ctx_, b().e_EC_GROUP_method_of(ctx_, b().e_EC_KEY_get0_group(ctx_, prime))),
            kNidPrimeField);
  b().e_EC_KEY_free(ctx_, prime);
  b().e_EC_KEY_free(ctx_, k);

  RSA* r = b().e_RSA_generate_key(ctx_, 1024, 65537, nullptr, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(b().e_RSA_check_key(ctx_, r), 1);
  EXPECT_EQ(b().e_RSA_size(ctx_, r), 128);
  unsigned char block[128], enc[128], dec[128];
  // The zero first byte keeps the block, read as a big-endian number, below the modulus, which raw
  // RSA requires.
  for (int i = 0; i < 128; ++i) block[i] = static_cast<unsigned char>(i == 0 ? 0 : i);
  // Without padding the input must be exactly as long as the modulus, here 1024 / 8 = 128 bytes,
  // and decryption returns all 128 including the leading zero.
  constexpr int kNoPadding = 3;
  ASSERT_EQ(b().e_RSA_private_encrypt(ctx_, 128, block, enc, r, kNoPadding), 128);
  ASSERT_EQ(b().e_RSA_public_decrypt(ctx_, 128, enc, dec, r, kNoPadding), 128);
  EXPECT_EQ(hex(dec, 128), hex(block, 128));
  b().e_RSA_free(ctx_, r);
  b().e_BN_clear_free(ctx_, x);
  b().e_BN_clear_free(ctx_, y);
  b().e_BN_CTX_free(ctx_, bc);
}
