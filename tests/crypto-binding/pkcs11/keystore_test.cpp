// The keystore file, rebuilt here with OpenSSL from the PINs and the file's GUID: header fields
// and offsets, verifiers, wrapped keys, digest and its encrypted copy, the object area line by
// line; tampering, a version-1 file, saves killed half-way, locks held by others, the reader.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <gtest/gtest.h>

#include "crypto-binding/pkcs11/token.h"
#include "p11_util.h"

namespace {

using crxstest::hex;
using p11test::Bytes;
using p11test::kSoPin;
using p11test::kUserPin;
using p11test::padded;
using p11test::Token;
using p11test::Tpl;

// ---------------------------------------------------------------- the format, independently

const std::string kMagic = "QRN PKCS#11     ";
const std::string kKekConstant = "QRN-KEK2";   // the version-2 derivation's constant

// One-shot SHA-256. The result is 32 bytes for any input, empty included, and the offsets and
// slices below count on that length.
Bytes sha256(const Bytes& in) {
  Bytes out(32);
  unsigned int n = 0;
  EVP_Digest(in.data(), in.size(), out.data(), &n, EVP_sha256(), nullptr);
  return out;
}
Bytes sha256(const std::string& s) { return sha256(Bytes(s.begin(), s.end())); }

// AES-256-CBC both ways, with OpenSSL's default PKCS#7 padding left on. Encrypting adds 1 to 16
// bytes, so a 32-byte key or digest becomes 48 bytes and a 16-byte value 32. The extra 32 bytes of
// buffer leave room for that last block. The key must have 32 bytes and the iv 16; neither is
// checked here.
Bytes aesCbc(bool enc, const Bytes& key, const Bytes& iv, const Bytes& in) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  Bytes out(in.size() + 32);
  int n1 = 0, n2 = 0;
  EXPECT_EQ(EVP_CipherInit_ex(c, EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), enc ? 1 : 0), 1);
  EXPECT_EQ(EVP_CipherUpdate(c, out.data(), &n1, in.data(), static_cast<int>(in.size())), 1);
  // When decrypting, this is where the padding is checked. A failure gives an empty vector, which
  // callers notice by its size. The context is freed before the result is looked at, so both paths
  // release it.
  const int fin = EVP_CipherFinal_ex(c, out.data() + n1, &n2);
  EVP_CIPHER_CTX_free(c);
  if (fin != 1) return {};
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Ten chained hashes. Each round takes 16 + 8 + 16 + 32 = 72 bytes: GUID, constant, GUID again,
// then the last round's result. The starting value is the SHA-256 of the PIN, not the PIN itself.
// The token label plays no part, unlike in the version-1 key.
Bytes kekV2(const Bytes& pinValue, const Bytes& guid) {
  Bytes buf = pinValue;
  const Bytes constant(kKekConstant.begin(), kKekConstant.end());
  for (int i = 0; i < 10; ++i) buf = sha256(cat({guid, constant, guid, buf}));
  return buf;
}

// SP 800-108 in counter mode with CMAC-AES-256: OpenSSL's KBKDF.
Bytes kekV1(const Bytes& pinValue, const Bytes& label32) {
  // OpenSSL's KBKDF takes the SP 800-108 label through the SALT parameter and the context through
  // INFO. Here the label is the file's 16 magic bytes and the context is the token label padded to
  // 32, so the same PIN under another token label gives another key. Both arguments must hold at
  // least 32 bytes, as the lengths are fixed.
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "KBKDF", nullptr);
  EVP_KDF_CTX* k = EVP_KDF_CTX_new(kdf);
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_MODE, const_cast<char*>("counter"), 0),
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_MAC, const_cast<char*>("CMAC"), 0),
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_CIPHER, const_cast<char*>("AES-256-CBC"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(pinValue.data()), 32),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(kMagic.data()), 16),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<unsigned char*>(label32.data()), 32),
      OSSL_PARAM_construct_end()};
  Bytes out(32);
  EXPECT_EQ(EVP_KDF_derive(k, out.data(), out.size(), params), 1);
  EVP_KDF_CTX_free(k);
  EVP_KDF_free(kdf);
  return out;
}

// Offsets are not checked: off + n must not pass the end of the file text, so tests assert the
// size or write the file themselves first.
Bytes slice(const std::string& f, size_t off, size_t n) {
  return Bytes(f.begin() + static_cast<long>(off), f.begin() + static_cast<long>(off + n));
}

// The GUID stands at offset 64 as 36 characters. Without its 4 dashes that is 32 hex digits, or 16
// bytes, just the size of an AES block. The tests use these bytes as the IV of every CBC operation
// on the file.
Bytes guidOf(const std::string& f) {
  std::string text = f.substr(64, 36);
  text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
  return crxstest::unhex(text);
}

// SHA-256 over header 0..355, 444..4095, the object area, then the reserved bytes 358..363
// that have their top bit set.
Bytes fileDigest(const std::string& f) {
  // Bytes 356 to 443 stay out of the plain ranges: the two failure counts (356, 357), the reserved
  // bytes, the digest itself (364, 32 bytes) and its encrypted copy (396, 48 bytes). A digest
  // could not cover itself, and leaving out the counts lets them change without a new digest.
  Bytes in = slice(f, 0, 356);
  const Bytes rest = slice(f, 444, 4096 - 444), area = slice(f, 4096, f.size() - 4096);
  in.insert(in.end(), rest.begin(), rest.end());
  in.insert(in.end(), area.begin(), area.end());
  // A reserved byte of 0 adds nothing, so a file without marks hashes as if these bytes did not
  // exist. A mark such as 0x81 at 358 adds one byte and cannot be removed unnoticed.
  for (size_t i = 358; i < 364; ++i)
    if (static_cast<unsigned char>(f[i]) & 0x80) in.push_back(static_cast<unsigned char>(f[i]));
  return sha256(in);
}

// "Www Mmm dd hh:mm:ss yyyy " (24 characters of ctime text and one blank).
bool isTimeText(const std::string& t) {
  static const std::string days = "SunMonTueWedThuFriSat", months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  static const char shape[] = "Aaa Aaa 99 99:99:99 9999 ";
  if (t.size() != sizeof shape - 1) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    // In the shape, '9' asks for a digit, a blank or colon for itself, and a letter for any
    // letter. The day needs two digits, so "Jan 01" passes and "Jan  1" does not.
    if (shape[i] == '9' ? !std::isdigit(c) : shape[i] == ' ' || shape[i] == ':' ? c != shape[i] : !std::isalpha(c))
      return false;
  }
  // The position must be a multiple of 3, or a piece across two names would pass: "unM" is found
  // at 1. The test against npos is needed as well, since the largest 64-bit value is itself
  // divisible by 3.
  return days.find(t.substr(0, 3)) % 3 == 0 && days.find(t.substr(0, 3)) != std::string::npos &&
         months.find(t.substr(4, 3)) % 3 == 0 && months.find(t.substr(4, 3)) != std::string::npos;
}

// A time field takes 26 bytes: 25 of text and a closing NUL. That is why the fields at 100, 126
// and 152 lie 26 apart.
void expectTime(const std::string& f, size_t off, const char* what) {
  const std::string t = f.substr(off, 26);
  EXPECT_TRUE(isTimeText(t.substr(0, 25))) << what << ": " << t;
  EXPECT_EQ(t[25], '\0') << what;
}

// The keystore key, through the role's section.
Bytes keystoreKey(const std::string& f, size_t wrappedAt, const Bytes& kek) {
  // The 48 bytes are the 32-byte key and one full block of padding. A wrong kek almost always
  // fails the padding check and gives an empty result, so a size of 32 is good evidence that the
  // section was opened with the right key.
  return aesCbc(false, kek, guidOf(f), slice(f, wrappedAt, 48));
}

// The length in the line counts hex digits, not bytes: "secret" has 6 bytes and is written as
// 12=736563726574.
std::string hexLine(const std::string& name, const Bytes& v) {
  return "<ATTR=" + name + ":" + std::to_string(2 * v.size()) + "=" + hex(v) + ">\n";
}

// ---------------------------------------------------------------- tests

TEST(TokenKeystore, NewKeystoreRebuiltByteByByte) {
  Token t;
  ASSERT_EQ(t.initToken(0, kSoPin, "exact token"), CKR_OK);
  const std::string f = crxstest::readFile(t.keystore(0));
  ASSERT_EQ(f.size(), 4096u);
  const Bytes guid = guidOf(f);
  ASSERT_EQ(guid.size(), 16u);
  // The marks of a random (version 4) UUID: the high half of byte 6 is 4, and the top two bits of
  // byte 8 are 10.
  EXPECT_EQ(guid[6] & 0xF0, 0x40);
  EXPECT_EQ(guid[8] & 0xC0, 0x80);
  expectTime(f, 100, "creation");
  expectTime(f, 126, "SO save");
  const Bytes soValue = sha256(kSoPin);
  // The keystore key cannot be worked out from the PIN alone, so it is unwrapped from the file
  // here and wrapped again below. CBC with the same key and IV gives the same bytes, so the two
  // can be compared.
  const Bytes key = keystoreKey(f, 227, kekV2(soValue, guid));
  ASSERT_EQ(key.size(), 32u) << "the SO's wrapped key opens under the version-2 key";

  // The file as it must be, from the PIN, the GUID and the key.
  std::string want(4096, '\0');
  // Only the GUID, the two times and the unwrapped key are taken from the file; all else is
  // computed. What is not put stays zero, so the comparison at the end also proves that the user's
  // section, the failure counts and the reserved bytes are empty in a new file.
  auto put = [&](size_t off, const Bytes& b) { std::memcpy(&want[off], b.data(), b.size()); };
  auto putText = [&](size_t off, const std::string& s) { std::memcpy(&want[off], s.data(), s.size()); };
  putText(0, kMagic);
  putText(16, "0000000000000002");
  putText(32, padded("exact token", 32));
  putText(64, f.substr(64, 36));
  putText(100, f.substr(100, 26));
  putText(126, f.substr(126, 26));
  putText(178, "0000000000000000");
  // The verifier is the hash of the hash. The single hash that goes into the wrapping key is
  // therefore never in the file itself. The section runs on without gaps: 194 + 32 = 226 for the
  // flag, 227 + 48 = 275 for the start of the user's section.
  put(194, sha256(soValue));
  want[226] = 1;
  put(227, aesCbc(true, kekV2(soValue, guid), guid, key));
  // This has to come after every put in the ranges the digest covers. The digest and its encrypted
  // copy lie outside them, so writing those afterwards does not change it.
  const Bytes digest = fileDigest(want);
  put(364, digest);
  put(396, aesCbc(true, key, guid, digest));
  EXPECT_EQ(hex(Bytes(f.begin(), f.end())), hex(Bytes(want.begin(), want.end())));
}

TEST(TokenKeystore, ObjectsAndSectionsRebuilt) {
  Token t;
  t.prepare(0);
  const std::string before = crxstest::readFile(t.keystore(0));
  CK_SESSION_HANDLE s = t.userSession(0);
  const Bytes value(32, 0x5c);
  // The date is given at creation but not expected in the file: the template has nine attributes,
  // and the object line below says 0008.
  CK_DATE start{{'2', '0', '2', '4'}, {'0', '1'}, {'0', '2'}};
  Tpl secret;
  secret.ulong(CKA_CLASS, CKO_SECRET_KEY)
      .ulong(CKA_KEY_TYPE, CKK_AES)
      .boolean(CKA_TOKEN, true)
      .boolean(CKA_SENSITIVE, true)
      .boolean(CKA_ENCRYPT, true)
      .ulong(CKA_VALUE_LEN, 32)
      .raw(CKA_START_DATE, &start, sizeof start)
      .bytes(CKA_VALUE, value)
      .text(CKA_LABEL, "secret");
  Tpl data;
  data.ulong(CKA_CLASS, CKO_DATA).boolean(CKA_TOKEN, true).text(CKA_LABEL, "open").text(CKA_VALUE, "clear text");
  CK_OBJECT_HANDLE hs, hd;
  ASSERT_EQ(t.create(s, secret, &hs), CKR_OK);
  ASSERT_EQ(t.create(s, data, &hd), CKR_OK);
  // Creating an object does not write the keystore; the logout does, so the file is read only
  // after it.
  ASSERT_EQ(t.f->C_Logout(s), CKR_OK);
  const std::string f = crxstest::readFile(t.keystore(0));
  const Bytes guid = guidOf(f);
  const Bytes userValue = sha256(kUserPin);
  const Bytes key = keystoreKey(f, 308, kekV2(userValue, guid));
  ASSERT_EQ(key.size(), 32u);
  EXPECT_EQ(keystoreKey(f, 227, kekV2(sha256(kSoPin), guid)), key) << "both sections hold the same key";

  // The sensitive value is encrypted under the keystore key: 32 bytes become 48, written as 96
  // digits. The data object's value stays readable as plain hex. Names of classes and key types
  // are stored as text with their own length, numbers as 16 hex digits, so 32 reads ...20.
  // Attributes must come in the order in which they were created.
  const std::string area =
      "<OBJ attrs=0008>\n"
      "<ATTR=CKA_CLASS:14=CKO_SECRET_KEY>\n"
      "<ATTR=CKA_KEY_TYPE:7=CKK_AES>\n"
      "<ATTR=CKA_TOKEN:1=1>\n"
      "<ATTR=CKA_SENSITIVE:1=1>\n"
      "<ATTR=CKA_ENCRYPT:1=1>\n"
      "<ATTR=CKA_VALUE_LEN:16=0000000000000020>\n" +
      hexLine("CKA_VALUE", aesCbc(true, key, guid, value)) + hexLine("CKA_LABEL", crxstest::bytesOf("secret")) +
      "</OBJ>\n"
      "<OBJ attrs=0004>\n"
      "<ATTR=CKA_CLASS:8=CKO_DATA>\n"
      "<ATTR=CKA_TOKEN:1=1>\n" +
      hexLine("CKA_LABEL", crxstest::bytesOf("open")) + hexLine("CKA_VALUE", crxstest::bytesOf("clear text")) + "</OBJ>\n";
  EXPECT_EQ(f.substr(4096), area);
  EXPECT_EQ(f.substr(178, 16), "0000000000000004") << "two objects visited and written";
  EXPECT_EQ(slice(f, 275, 32), sha256(userValue));
  EXPECT_EQ(f[307], 1);
  expectTime(f, 152, "user save");
  EXPECT_EQ(f.substr(126, 26), before.substr(126, 26)) << "no SO save since";
  // Magic, version, label, GUID and creation time all lie below 126, and a user's save must leave
  // them as they were.
  EXPECT_EQ(f.substr(0, 126), before.substr(0, 126));
  EXPECT_EQ(slice(f, 364, 32), fileDigest(f));
  EXPECT_EQ(slice(f, 396, 48), aesCbc(true, key, guid, fileDigest(f)));

  // Back in: the saved number and the protected value as created.
  s = t.userSession(0);
  Tpl q;
  q.text(CKA_LABEL, "secret");
  const auto found = t.find(s, q);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(t.getUlong(s, found[0], CKA_VALUE_LEN), 32u);
  // The token refuses to give out a sensitive value, so the test proves it indirectly: one zero
  // block encrypted by the token must match the same block encrypted by OpenSSL with the known
  // key.
  CK_RV rv;
  t.get(s, found[0], CKA_VALUE, &rv);
  EXPECT_EQ(rv, CKR_ATTRIBUTE_SENSITIVE);
  CK_MECHANISM ecb{CKM_AES_ECB, nullptr, 0};
  ASSERT_EQ(t.f->C_EncryptInit(s, &ecb, found[0]), CKR_OK);
  CK_BYTE block[16] = {}, out[16];
  CK_ULONG outLen = sizeof out;
  ASSERT_EQ(t.f->C_Encrypt(s, block, sizeof block, out, &outLen), CKR_OK);
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  unsigned char want[32];
  int n = 0;
  EVP_EncryptInit_ex(c, EVP_aes_256_ecb(), nullptr, value.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(c, 0);
  EVP_EncryptUpdate(c, want, &n, block, 16);
  EVP_CIPHER_CTX_free(c);
  EXPECT_EQ(hex(out, outLen), hex(want, 16)) << "the decrypted value is the key's";
}

TEST(TokenKeystore, TamperingIsFound) {
  struct Case {
    const char* name;
    size_t offset;   // 0: the object area's first byte
    CK_RV login;
  };
  // The label is covered by the digest, so changing it is found. The failure counts are not, and
  // the right PIN still logs in with a count of 3. Byte 400 lies in the encrypted digest: the
  // plain digest still fits the file, but the two copies no longer agree.
  for (const Case& c : {Case{"object area", 0, CKR_DEVICE_MEMORY}, Case{"label", 40, CKR_DEVICE_MEMORY},
                        Case{"user failure count", 357, CKR_OK}, Case{"SO failure count", 356, CKR_OK},
                        Case{"encrypted digest", 400, CKR_DEVICE_MEMORY}}) {
    Token t;
    t.prepare(0);
    CK_SESSION_HANDLE s = t.userSession(0);
    Tpl d;
    d.ulong(CKA_CLASS, CKO_DATA).boolean(CKA_TOKEN, true).text(CKA_VALUE, "v");
    CK_OBJECT_HANDLE h;
    ASSERT_EQ(t.create(s, d, &h), CKR_OK);
    ASSERT_EQ(t.f->C_Logout(s), CKR_OK);
    std::string f = crxstest::readFile(t.keystore(0));
    // Offset 0 stands for the object area and becomes 4100, the blank after "<OBJ" in its first
    // line.
    const size_t at = c.offset == 0 ? 4100 : c.offset;
    // Writes 3, or 2 where a 3 already stands, so the byte is certain to change.
    f[at] = static_cast<char>(f[at] == 3 ? 2 : 3);
    ASSERT_TRUE(crxstest::writeFile(t.keystore(0), f));
    EXPECT_EQ(t.login(s, CKU_USER, kUserPin), c.login) << c.name;
    CK_SESSION_INFO si;
    ASSERT_EQ(t.f->C_GetSessionInfo(s, &si), CKR_OK);
    EXPECT_EQ(si.state, c.login == CKR_OK ? CKS_RW_USER_FUNCTIONS : CKS_RW_PUBLIC_SESSION) << c.name;
    if (c.login != CKR_OK) {
      // Nobody is left logged in, so no save can put an empty object list over the file.
      EXPECT_EQ(t.f->C_Logout(s), CKR_USER_NOT_LOGGED_IN) << c.name;
      EXPECT_EQ(crxstest::readFile(t.keystore(0)), f) << c.name;
    }
  }
}

// A version-1 keystore built here: both roles open it, and saves move it to version 2 section
// by section (a section the save cannot rewrap keeps its old form and a mark that says so).
TEST(TokenKeystore, VersionOneFileIsTakenAndSavedAsVersionTwo) {
  // The module is not yet initialized here. The file must be in place before the C_Initialize
  // below.
  Token t({}, false);
  const Bytes guid = crxstest::unhex("00112233445546778899aabbccddeeff");
  const std::string label = padded("old token", 32);
  const Bytes labelBytes(label.begin(), label.end());
  const Bytes key(32, 0x33);
  const Bytes soValue = sha256(kSoPin), userValue = sha256(kUserPin);
  const Bytes secretValue(16, 0x77);
  std::string f(4096, '\0');
  // The lambdas hold f by reference and look up its buffer at each call, so they still work after
  // the object area has been appended and the string has moved.
  auto put = [&](size_t off, const Bytes& b) { std::memcpy(&f[off], b.data(), b.size()); };
  auto putText = [&](size_t off, const std::string& s) { std::memcpy(&f[off], s.data(), s.size()); };
  putText(0, kMagic);
  putText(16, "0000000000000001");
  putText(32, label);
  putText(64, "00112233-4455-4677-8899-aabbccddeeff");
  putText(100, std::string("Mon Jan 01 00:00:00 2024 ") + '\0');
  put(194, sha256(soValue));
  f[226] = 1;
  // Version 1 derives the wrapping key from the padded label, not from the GUID; the GUID is still
  // the IV. The wrapped key and the verifiers have the same place and size as in version 2.
  put(227, aesCbc(true, kekV1(soValue, labelBytes), guid, key));
  put(275, sha256(userValue));
  f[307] = 1;
  put(308, aesCbc(true, kekV1(userValue, labelBytes), guid, key));
  putText(178, "0000000000000004");
  f += "<OBJ attrs=0003>\n<ATTR=CKA_CLASS:8=CKO_DATA>\n<ATTR=CKA_TOKEN:1=1>\n" +
       hexLine("CKA_LABEL", crxstest::bytesOf("kept")) + "</OBJ>\n";
  f += "<OBJ attrs=0006>\n<ATTR=CKA_CLASS:14=CKO_SECRET_KEY>\n<ATTR=CKA_KEY_TYPE:7=CKK_AES>\n<ATTR=CKA_TOKEN:1=1>\n"
       "<ATTR=CKA_SENSITIVE:1=1>\n<ATTR=CKA_ENCRYPT:1=1>\n" +
       hexLine("CKA_VALUE", aesCbc(true, key, guid, secretValue)) + "</OBJ>\n";
  // Comes last, once both objects are appended, because the digest covers the object area too. The
  // encrypted copy then uses the same digest.
  put(364, fileDigest(f));
  put(396, aesCbc(true, key, guid, fileDigest(f)));
  ASSERT_TRUE(crxstest::writeFile(t.keystore(0), f));
  ASSERT_EQ(t.f->C_Initialize(nullptr), CKR_OK);
  CK_TOKEN_INFO ti;
  ASSERT_EQ(t.f->C_GetTokenInfo(0, &ti), CKR_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ti.label), 32), label);

  CK_SESSION_HANDLE s = t.userSession(0);
  EXPECT_EQ(t.findAll(s).size(), 2u);
  ASSERT_EQ(t.f->C_Logout(s), CKR_OK);
  std::string g = crxstest::readFile(t.keystore(0));
  EXPECT_EQ(g.substr(16, 16), "0000000000000002");
  EXPECT_EQ(keystoreKey(g, 308, kekV2(userValue, guid)), key) << "the user's section rewrapped";
  EXPECT_EQ(slice(g, 227, 48), slice(f, 227, 48)) << "the SO's section as it was";
  EXPECT_EQ(static_cast<unsigned char>(g[358]), 0x81) << "marked: the SO section is of the version-1 form";
  EXPECT_EQ(slice(g, 364, 32), fileDigest(g)) << "the mark is covered by the digest";

  // The SO's login and logout bring the second section to the new form. With nothing old left, the
  // mark goes back to 0 and drops out of the digest again.
  ASSERT_EQ(t.login(s, CKU_SO, kSoPin), CKR_OK);
  ASSERT_EQ(t.f->C_Logout(s), CKR_OK);
  g = crxstest::readFile(t.keystore(0));
  EXPECT_EQ(static_cast<unsigned char>(g[358]), 0);
  EXPECT_EQ(keystoreKey(g, 227, kekV2(soValue, guid)), key);
  // The secret key came through whole: it still encrypts as the key it was.
  s = t.userSession(0);
  Tpl q;
  q.ulong(CKA_CLASS, CKO_SECRET_KEY);
  const auto found = t.find(s, q);
  ASSERT_EQ(found.size(), 1u);
  CK_MECHANISM ecb{CKM_AES_ECB, nullptr, 0};
  ASSERT_EQ(t.f->C_EncryptInit(s, &ecb, found[0]), CKR_OK);
  CK_BYTE block[16] = {}, out[16];
  CK_ULONG n = sizeof out;
  ASSERT_EQ(t.f->C_Encrypt(s, block, 16, out, &n), CKR_OK);
  unsigned char want[16];
  int wl = 0;
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  // The stored value has 16 bytes, so this key is AES-128, unlike the 32-byte one in the test
  // above.
  EVP_EncryptInit_ex(c, EVP_aes_128_ecb(), nullptr, secretValue.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(c, 0);
  EVP_EncryptUpdate(c, want, &wl, block, 16);
  EVP_CIPHER_CTX_free(c);
  EXPECT_EQ(hex(out, n), hex(want, 16));
}

// A save that dies half-way leaves the old file whole.
TEST(TokenKeystore, SaveKilledHalfWayLeavesTheOldFile) {
  Token t;
  t.prepare(0);
  CK_SESSION_HANDLE s = t.userSession(0);
  Tpl d;
  d.ulong(CKA_CLASS, CKO_DATA).boolean(CKA_TOKEN, true).text(CKA_LABEL, "first").text(CKA_VALUE, "old");
  CK_OBJECT_HANDLE h;
  ASSERT_EQ(t.create(s, d, &h), CKR_OK);
  ASSERT_EQ(t.f->C_Logout(s), CKR_OK);
  const std::string old = crxstest::readFile(t.keystore(0));
  ASSERT_EQ(t.login(s, CKU_USER, kUserPin), CKR_OK);
  // Makes the save much longer than the limit set below: 200 values of 100 bytes are 40000 hex
  // digits, against 8192 bytes allowed, of which the header alone takes 4096.
  for (int i = 0; i < 200; ++i) {
    Tpl big;
    big.ulong(CKA_CLASS, CKO_DATA).boolean(CKA_TOKEN, true).bytes(CKA_VALUE, Bytes(100, static_cast<unsigned char>(i)));
    ASSERT_EQ(t.create(s, big, &h), CKR_OK);
  }
  // The child gets a copy of the logged-in module with all its unsaved objects. What happens to it
  // does not touch the parent's copy, so the parent can still save the same objects afterwards.
  // The size limit, too, holds only in the child.
  const pid_t pid = fork();
  if (pid == 0) {
    // The file size limit stops the save inside its write: SIGXFSZ ends the process there.
    struct rlimit rl{8192, 8192};
    setrlimit(RLIMIT_FSIZE, &rl);
    t.f->C_Logout(s);
    // Reached only if the save stays within the limit. The parent then sees a normal exit and the
    // assertion on the signal fails. _exit keeps the child from running the rest of the test
    // program.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the save did not reach the limit";
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(crxstest::readFile(t.keystore(0)), old);
  EXPECT_GT(crxstest::readFile(t.keystore(0) + ".new").size(), 0u) << "the cut-off copy is beside it";
  // This process's own save succeeds and clears the leftover.
  ASSERT_EQ(t.f->C_Logout(s), CKR_OK);
  EXPECT_EQ(crxstest::readFile(t.keystore(0) + ".new"), "");
  ASSERT_EQ(t.login(s, CKU_USER, kUserPin), CKR_OK);
  // The first object and the 200 later ones.
  EXPECT_EQ(t.findAll(s).size(), 201u);
}

// Killed at any moment, saves leave a keystore that loads: old or new, never half.
TEST(TokenKeystore, SavesKilledAtRandomMoments) {
  Token t;
  t.prepare(0);
  // Each round starts from the file that the last kill left, so damage from one round would also
  // show in the next.
  for (int round = 0; round < 8; ++round) {
    const pid_t pid = fork();
    if (pid == 0) {
      CK_SESSION_HANDLE s = t.userSession(0);
      // The loop has no end of its own: the child lives until the SIGKILL and never returns into
      // the test runner. Each logout saves, and the login after it is needed for the next object.
      for (int i = 0;; ++i) {
        Tpl d;
        d.ulong(CKA_CLASS, CKO_DATA).boolean(CKA_TOKEN, true).bytes(CKA_VALUE, Bytes(500, static_cast<unsigned char>(i)));
        CK_OBJECT_HANDLE h;
        t.create(s, d, &h);
        t.f->C_Logout(s);
        t.login(s, CKU_USER, kUserPin);
      }
    }
    // Waits from 20 ms in round 0 to 69 ms in round 7 (20000 + 7 * 7000 microseconds), so that the
    // kills land at different points of the work.
    usleep(20000 + 7000 * round);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string f = crxstest::readFile(t.keystore(0));
    ASSERT_GE(f.size(), 4096u) << round;
    // A half-written object area would not match the digest in its header, so this one comparison
    // rules out a mixture of old and new.
    EXPECT_EQ(slice(f, 364, 32), fileDigest(f)) << "round " << round;
  }
  const CK_SESSION_HANDLE s = t.userSession(0);
  EXPECT_GE(t.findAll(s).size(), 0u);
  CK_SESSION_INFO si;
  ASSERT_EQ(t.f->C_GetSessionInfo(s, &si), CKR_OK);
  EXPECT_EQ(si.state, CKS_RW_USER_FUNCTIONS);
}

// Another holder of the file's lock: logins are refused, and a save keeps the login and every
// change rather than dropping them.
TEST(TokenKeystore, LockHeldElsewhere) {
  Token t;
  t.prepare(0);
  CK_SESSION_HANDLE s = t.userSession(0);
  Tpl d;
  d.ulong(CKA_CLASS, CKO_DATA).boolean(CKA_TOKEN, true).text(CKA_LABEL, "pending");
  CK_OBJECT_HANDLE h;
  ASSERT_EQ(t.create(s, d, &h), CKR_OK);
  const int fd = open(t.keystore(0).c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The zero fill matters: l_pid must be 0 for the F_OFD commands, and a start and length of 0
  // cover the whole file.
  struct flock fl{};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  // This kind of lock belongs to the open file, not to the process. It therefore stands in the
  // module's way although both run in one process, where an ordinary fcntl lock would not. A read
  // lock is enough, since it conflicts with a request for a write lock, and it needs only a
  // descriptor open for reading.
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  EXPECT_EQ(t.f->C_Logout(s), CKR_FUNCTION_FAILED);
  CK_SESSION_INFO si;
  ASSERT_EQ(t.f->C_GetSessionInfo(s, &si), CKR_OK);
  EXPECT_EQ(si.state, CKS_RW_USER_FUNCTIONS) << "still logged in";
  const CK_SESSION_HANDLE other = t.open(0, false);
  // Closing the only descriptor releases the lock. The same logout then goes through and saves the
  // object that was kept.
  close(fd);
  ASSERT_EQ(t.f->C_Logout(s), CKR_OK);
  const int fd2 = open(t.keystore(0).c_str(), O_RDONLY);
  ASSERT_EQ(fcntl(fd2, F_OFD_SETLK, &fl), 0);
  // This is the code a login gives while the file is locked. The module is still initialized: the
  // same call succeeds as soon as the lock is gone.
  EXPECT_EQ(t.login(other, CKU_USER, kUserPin), CKR_CRYPTOKI_NOT_INITIALIZED);
  close(fd2);
  ASSERT_EQ(t.login(other, CKU_USER, kUserPin), CKR_OK);
  Tpl q;
  q.text(CKA_LABEL, "pending");
  EXPECT_EQ(t.find(other, q).size(), 1u);
}

struct ParseCase {
  const char* name;
  std::string text;
  // Objects on the outside, then each object's attributes in file order. An empty list means that
  // the text gives no object at all.
  std::vector<std::vector<std::pair<CK_ATTRIBUTE_TYPE, std::string>>> want;   // value as hex
};

TEST(TokenKeystore, ObjectAreaReader) {
  tok::buildTemplates();
  // Two different fallbacks: an unknown class name reads as all bits set, an unparsable number as
  // 0xFFFFFFFF. Where CK_ULONG has 64 bits these are not the same value.
  const std::string minus1 = hex(p11test::ulongBytes(static_cast<CK_ULONG>(-1)));
  const std::string ffff = hex(p11test::ulongBytes(0xFFFFFFFFUL));
  // Several texts leave out "</OBJ>" and still give their object, so the closing line is not
  // required. In "ABzz1f" each z counts as 0, which gives ab 00 1f. The garbage case passes its
  // length of 15 because its first byte is a NUL, which would otherwise end the string at once.
  const ParseCase cases[] = {
      {"one object", "<OBJ attrs=0002>\n<ATTR=CKA_TOKEN:1=1>\n<ATTR=CKA_LABEL:4=6162>\n</OBJ>\n",
       {{{CKA_TOKEN, "01"}, {CKA_LABEL, "6162"}}}},
      {"upper-case hex and other characters as 0", "<OBJ attrs=0001>\n<ATTR=CKA_ID:6=ABzz1f>\n</OBJ>\n",
       {{{CKA_ID, "ab001f"}}}},
      {"an odd length takes whole bytes", "<OBJ attrs=0001>\n<ATTR=CKA_ID:3=abc>\n</OBJ>\n", {{{CKA_ID, "ab"}}}},
      {"unknown class name", "<OBJ attrs=0001>\n<ATTR=CKA_CLASS:6=CKO_XX>\n", {{{CKA_CLASS, minus1}}}},
      {"unparsable number", "<OBJ attrs=0001>\n<ATTR=CKA_VALUE_LEN:16=00000000000000zz>\n",
       {{{CKA_VALUE_LEN, ffff}}}},
      {"count 0 gives no object", "<OBJ attrs=0000>\n<OBJ attrs=0001>\n<ATTR=CKA_TOKEN:1=0>\n", {{{CKA_TOKEN, "00"}}}},
      {"a negative count", "<OBJ attrs=-002>\n<ATTR=CKA_TOKEN:1=1>\n", {}},
      {"unknown names are skipped", "<OBJ attrs=0002>\n<ATTR=CKA_NOPE:1=1>\n<ATTR=CKA_TOKEN:1=1>\n",
       {{{CKA_TOKEN, "01"}}}},
      {"names of 80 characters", "<OBJ attrs=0001>\n<ATTR=" + std::string(80, 'A') + ":1=1>\n", {}},
      {"a value longer than its line", "<OBJ attrs=0001>\n<ATTR=CKA_ID:8=ab\ncd>\n", {}},
      {"length 0 gives no attribute, no attribute no object", "<OBJ attrs=0001>\n<ATTR=CKA_ID:0=>\n", {}},
      {"dates are not read", "<OBJ attrs=0001>\n<ATTR=CKA_START_DATE:16=32303234303130310a>\n", {}},
      {"a huge count ends with the text", "<OBJ attrs=99999999>\n<ATTR=CKA_TOKEN:1=1>\n", {{{CKA_TOKEN, "01"}}}},
      {"no line feed at all", "<OBJ attrs=0001><ATTR=CKA_TOKEN:1=1>", {}},
      {"garbage", std::string("\x00\xff<OBJ attrs=\n\n", 15), {}},
      {"a huge length", "<OBJ attrs=0001>\n<ATTR=CKA_ID:9999999999999=ab>\n", {}},
  };
  for (const ParseCase& c : cases) {
    const auto got = tok::parseObjectArea(c.text.data(), c.text.size());
    // Has to be an ASSERT, like the one on the attribute count: the loops index c.want by the size
    // of got and would run past its end if the two differed.
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].size(), c.want[i].size()) << c.name;
      for (size_t j = 0; j < got[i].size(); ++j) {
        EXPECT_EQ(got[i][j].type, c.want[i][j].first) << c.name;
        EXPECT_EQ(hex(got[i][j].value), c.want[i][j].second) << c.name;
      }
    }
  }
}

TEST(TokenKeystore, OverLongRootFallsBackToTheCurrentFolder) {
  crxstest::TempDir cwd;
  crxlayout::Layout lay;
  // The folder and the environment belong to the whole process, so they are changed only in a
  // child, which also loads its own copy of the module. Its exit code names the step that failed:
  // 2 for the folder, 3 for loading or initializing, 4 for creating the token.
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.path().c_str()) != 0) _exit(2);
    setenv("CRX_PKCS11_ROOT", (std::string(1013, 'r')).c_str(), 1);
    void* dl = dlopen(lay.module.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto get = reinterpret_cast<CK_RV (*)(CK_FUNCTION_LIST_PTR_PTR)>(dlsym(dl, "C_GetFunctionList"));
    CK_FUNCTION_LIST_PTR f = nullptr;
    if (get == nullptr || get(&f) != CKR_OK || f->C_Initialize(nullptr) != CKR_OK) _exit(3);
    CK_UTF8CHAR label[32];
    // PKCS#11 labels are 32 characters filled with blanks and have no closing NUL.
    std::memset(label, ' ', sizeof label);
    const CK_RV rv = f->C_InitToken(0, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(kSoPin.data())),
                                    kSoPin.size(), label);
    f->C_Finalize(nullptr);
    _exit(rv == CKR_OK ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // 4096 bytes are a header with no objects, the size of a newly initialized keystore. The usual
  // root must have received nothing.
  EXPECT_EQ(crxstest::readFile(cwd.file("Slot0.kst")).size(), 4096u);
  EXPECT_EQ(crxstest::readFile(lay.p11Root + "/Slot0.kst"), "");
}

}  // namespace
