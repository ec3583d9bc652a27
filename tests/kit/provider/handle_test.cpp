// The crypto library handle: status texts of every major code, cipher choice by key,
// DES parity, key conversion refusals, the strict PKCS#1 block check and the RSA
// operations' failures.
#include <cstring>
#include <functional>
#include <memory>

#include "crx_plugin_util.h"
#include "kit/core/asn1/pkcs/ntxasnpkcs7.h"
#include "kit/provider/crxkryapi.h"

namespace {

using Key = NTXKRYKey;

// Builds a status by value. The memset gives the fields not set here a defined value of 0, and
// desc together with its terminator must fit the array in the structure, because strcpy does not
// check the length.
CRX_STATUS_t status(int major, int minor, const char* desc) {
  CRX_STATUS_t s;
  std::memset(&s, 0, sizeof s);
  s.majRC = major;
  s.minRC = minor;
  std::strcpy(s.desc, desc);
  return s;
}

// The major code picks the form of the text. 0 ignores description and minor code; 1 and 2 look
// the minor code up by name, where 15 is the last known one and both 16 and -1 give "Unknown"; 4
// prints the minor code as a number; other values, negative ones included, end in "Unknown majRC".
// For 3 the null second argument leaves nothing after the equals sign.
TEST(CrxHandle, StatusTexts) {
  const struct {
    int major, minor;
    const char* text;
  } rows[] = {
      {0, 3, "CRX_OK"},
      {1, 7, "descCRX_WARNING=CRX_VALUE_NOT_SET"},
      {2, 15, "descCRX_ERROR=CRX_NOT_ENOUGH_MEMORY"},
      {2, 0, "descCRX_ERROR=CRX_NULL_PARAMETER"},
      {2, 16, "descCRX_ERROR=Unknown"},
      {2, -1, "descCRX_ERROR=Unknown"},
      {3, 0, "desc CRX_OPENSSL_ERROR="},
      {4, 13, "desc CRX_OS_ERROR=13"},
      {7, 0, "desc Unknown majRC"},
      {-2, 10, "desc Unknown majRC"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(std::string(CRXKRYAPIAttrs::toString(status(r.major, r.minor, "desc"), nullptr).c_str()), r.text)
        << r.major << "/" << r.minor;
  // The code name follows the description directly: no blank is put between.
  EXPECT_EQ(std::string(CRXKRYAPIAttrs::toString(status(2, 6, "desc "), nullptr).c_str()), "desc CRX_ERROR=CRX_INVALID_STATE");
  // The eleven other minor names.
  const char* names[] = {"CRX_UNSUPPORTED_VALUE_ID", "CRX_UNSUPPORTED_VALUE", "CRX_LIBRARY_NOT_FOUND",
                         "CRX_LIBRARY_VERIFICATION_FAILED", "CRX_INCOMPATIBLE_LIBRARY", "CRX_INVALID_STATE",
                         "CRX_VALUE_NOT_SET", "CRX_VALUE_TRUNCATED", "CRX_INVALID_PARAMETER", "CRX_NOT_INITIALIZED",
                         "CRX_DISABLED", "CRX_MEMORY_FUNCTIONS", "CRX_MUTEX_ERROR", "CRX_UNABLE_TO_SET"};
  // Minor codes 0 and 15 are covered by the table above, so the list starts at code 1 and code i
  // is names[i - 1]; for example 7 gives names[6], CRX_VALUE_NOT_SET. Inserting a name in the
  // middle shifts all later ones and fails here.
  for (int i = 1; i <= 14; ++i)
    EXPECT_EQ(std::string(CRXKRYAPIAttrs::toString(status(1, i, ""), nullptr).c_str()),
              std::string("CRX_WARNING=") + names[i - 1]);
  // A null argument yields an empty string and not an exception.
  EXPECT_EQ(CRXKRYAPIAttrs::getErrorString(nullptr).length(), 0u);
}

TEST(CrxHandle, LibraryErrorText) {
  const std::unique_ptr<CRXKRYAlgorithmFactory> p = crxProvider(false);
  // A failed look-up leaves the library's reason in its queue: it joins the
  // exception, and the queue is empty afterwards.
  static const char* const kNoSuch = "NO-SUCH-CIPHER-NAME";
  std::string message;
  EXPECT_EQ(crxCode([&] { p->getAPI().getDigest(kNoSuch); }, &message), 572006);
  // rfind with position 0 tests for a prefix. Only the start is compared, because the rest of the
  // text comes from the library.
  EXPECT_EQ(message.rfind("CRX_EVP_get_digestbyname: error 0", 0), 0u) << message;
  // A reason left in the queue would be reported with some later, unrelated failure.
  EXPECT_EQ(p->getAPI().getErrorString().length(), 0u);
}

// The DES family is chosen by algorithm alone, so a 3-byte DES key still gets a name. RC2, RC4 and
// AES are chosen by length in bytes: 5 bytes are 40 bits and give RC2-40-CBC, 16 bytes give the
// plain RC2-CBC, and 12 bytes match nothing and are refused.
TEST(CrxHandle, CipherByKey) {
  const struct {
    Key::Algorithm algorithm;
    size_t length;
    const char* name;     // null: refused with the text
    const char* refusal;
  } rows[] = {
      {Key::ALGORITHM_DES, 8, "DES-CBC", nullptr},
      {Key::ALGORITHM_DES, 3, "DES-CBC", nullptr},
      {Key::ALGORITHM_DES2KEY, 16, "DES-EDE-CBC", nullptr},
      {Key::ALGORITHM_DES3KEY, 7, "DES-EDE3-CBC", nullptr},
      {Key::ALGORITHM_RC2, 5, "RC2-40-CBC", nullptr},
      {Key::ALGORITHM_RC2, 8, "RC2-64-CBC", nullptr},
      {Key::ALGORITHM_RC2, 16, "RC2-CBC", nullptr},
      {Key::ALGORITHM_RC2, 12, nullptr, "Unsupported RC2 key length"},
      {Key::ALGORITHM_RC4, 5, "RC4-40", nullptr},
      {Key::ALGORITHM_RC4, 16, "RC4", nullptr},
      {Key::ALGORITHM_RC4, 8, nullptr, "Unsupported RC4 key length"},
      {Key::ALGORITHM_AES, 16, "AES-128-CBC", nullptr},
      {Key::ALGORITHM_AES, 24, "AES-192-CBC", nullptr},
      {Key::ALGORITHM_AES, 32, "AES-256-CBC", nullptr},
      {Key::ALGORITHM_AES, 20, nullptr, "Unsupported AES key length"},
      {Key::ALGORITHM_RSA, 16, nullptr, "Unsupported key algorithm"},
      {Key::ALGORITHM_EC, 16, nullptr, "Unsupported key algorithm"},
  };
  const std::unique_ptr<CRXKRYAlgorithmFactory> p = crxProvider(false);
  for (const auto& r : rows) {
    const Key key = crxSecretKey(r.algorithm, std::string(r.length, 'k'));
    // Reset for each row, so that a dash in the comparison below proves that cipherName left the
    // refusal alone when it returned a name.
    const char* refusal = nullptr;
    const char* name = CRXKRYAPI::cipherName(key, &refusal);
    EXPECT_EQ(std::string(name ? name : "-"), std::string(r.name ? r.name : "-")) << r.length;
    EXPECT_EQ(std::string(refusal ? refusal : "-"), std::string(r.refusal ? r.refusal : "-")) << r.length;
    std::string message;
    // The same choice again through the library handle: a refused key must throw with cipherName's
    // text as the whole message, and an accepted name must be one the library really supplies in
    // standard mode.
    const int code = crxCode([&] { p->getAPI().getCipher(key); }, &message);
    if (r.refusal) {
      EXPECT_EQ(code, 572006);
      EXPECT_EQ(message, r.refusal);
    } else {
      EXPECT_EQ(code, 0) << r.name << ": " << message;
    }
  }
}

TEST(CrxHandle, DesParityAndKeys) {
  const std::unique_ptr<CRXKRYAlgorithmFactory> p = crxProvider(false);
  const CRXKRYAPI& api = p->getAPI();
  // 24 bytes counting up from 00, enough for three DES keys, so a count of 2 must cut the result
  // to 16 bytes and a count of 4, needing 32, must be refused.
  const std::string blob = crxUnhex("000102030405060708090a0b0c0d0e0f1011121314151617");
  const NTXBuffer two = api.setDESParity(NTXBuffer(crxView(blob)), 2);
  // DES uses the lowest bit of each byte to make the number of set bits odd: 00 becomes 01, 01
  // stays, 02 stays, and 03 with its two set bits becomes 02.
  EXPECT_EQ(crxHex(two), "010102020404070708080b0b0d0d0e0e");
  // The result is key material, so its buffer has to carry the sensitive mark.
  EXPECT_TRUE(two.isSensitiveData());
  std::string message;
  EXPECT_EQ(crxCode([&] { api.setDESParity(NTXBuffer(crxView(blob)), 4); }, &message), 571002);
  EXPECT_EQ(message, "keyBlob not large enough");
  const NTXBuffer des = api.generateDESKey();
  EXPECT_EQ(des.getLength(), 8u);
  // A generated key already has odd parity, so setting the parity again must not change a byte.
  EXPECT_EQ(crxHex(api.setDESParity(des, 1)), crxHex(des));
  // Conversion refusals come before any library call; a public key is converted into
  // its SubjectPublicKeyInfo before its algorithm is looked at.
  const Key dsaPrivate(Key::TYPE_PRIVATE, Key::ALGORITHM_DSA, Key::FORMAT_ASNPRIVATEKEYINFO_DER, crxView("x"));
  // The algorithm is supported, but a clear buffer cannot be turned into a SubjectPublicKeyInfo,
  // so the format is what gets reported.
  const Key ecRaw(Key::TYPE_PUBLIC, Key::ALGORITHM_EC, Key::FORMAT_CLEAR_BUFFER, crxView("x"));
  EXPECT_EQ(crxCode([&] { api.convertKey(dsaPrivate); }, &message), 572006);
  EXPECT_EQ(message, "Unsupported key algorithm");
  EXPECT_EQ(crxCode([&] { api.convertKey(ecRaw); }, &message), 571002);
  EXPECT_EQ(message, "key contains invalid key format");
  EXPECT_EQ(crxCode([&] { api.convertKey(crxSecretKey(Key::ALGORITHM_AES, "k")); }, &message), 571002);
  EXPECT_EQ(message, "NTXKRYKey::Type is not supported");
  // The destroy calls must accept a null handle, so that cleanup after a failed creation needs no
  // test of its own.
  EVP_PKEY* none = nullptr;
  api.destroyPKey(none);
  EVP_MD_CTX* md = nullptr;
  api.destroyDigestContext(md);
  EXPECT_EQ(md, nullptr);
}

// A PKCS#1 v1.5 block of n bytes around a DigestInfo.
std::string block(unsigned char type, size_t n, const std::string& digestInfo, const std::string& tail = "") {
  // The layout is 00, type, FF padding, 00, DigestInfo, tail.
  std::string b(1, '\0');
  b += static_cast<char>(type);
  // The 3 stands for the leading zero, the type and the separator. With n = 256 and a 35-byte
  // DigestInfo, 218 padding bytes remain. DigestInfo and tail together must not exceed n - 3, or
  // the unsigned subtraction wraps round to a huge length.
  b += std::string(n - 3 - digestInfo.size() - tail.size(), '\xff');
  b += '\0';
  return b + digestInfo + tail;
}

TEST(CrxHandle, StrictBlockCheck) {
  // The three DigestInfos differ only in the algorithm parameters, and their DER lengths are
  // adjusted to match: 35 bytes in all with NULL (outer length 0x21 = 33), 33 bytes with none
  // (0x1f = 31), 37 bytes with an INTEGER (0x23 = 35). The last one is therefore refused for its
  // parameters and not for a broken length.
  const std::string sha1Null = crxUnhex("3021300906052b0e03021a05000414") + std::string(20, '\x11');
  const std::string sha1Absent = crxUnhex("301f300706052b0e03021a0414") + std::string(20, '\x11');
  const std::string sha1BadParams = crxUnhex("3023300b06052b0e03021a02020001") + crxUnhex("0414") + std::string(20, '\x11');
  // Zero bytes are added as std::string(1, '\0') because a string literal converted to std::string
  // would end at the first one. The two rows built by hand also come to 256 bytes, 1 + 1 + 254 and
  // 1 + 1 + 253 + 1, so their length is not the reason for the refusal.
  const struct {
    const char* name;
    std::string block;
    bool valid;
  } rows[] = {
      {"block type 1, NULL parameters", block(1, 256, sha1Null), true},
      {"block type 2", block(2, 256, sha1Null), true},
      {"parameters omitted", block(1, 256, sha1Absent), true},
      {"parameters that are no NULL", block(1, 256, sha1BadParams), false},
      {"bytes after the DigestInfo", block(1, 256, sha1Null, std::string(3, '\x22')), false},
      {"block type 0", block(0, 256, sha1Null), false},
      {"block type 3", block(3, 256, sha1Null), false},
      {"first byte not 0", "\x01" + block(1, 256, sha1Null).substr(1), false},
      {"no zero byte after index 1", std::string(1, '\0') + "\x01" + std::string(254, '\xff'), false},
      {"the zero byte last", std::string(1, '\0') + "\x01" + std::string(253, '\xff') + std::string(1, '\0'), false},
      {"no DigestInfo after the zero byte", block(1, 256, std::string(35, '\x04')), false},
      {"too short", std::string(2, '\0'), false},
  };
  for (const auto& r : rows) {
    std::string message;
    const int code = crxCode(
        [&] {
          CRXKRYAPI::checkSignatureBlock(reinterpret_cast<const unsigned char*>(r.block.data()),
                                         static_cast<unsigned>(r.block.size()));
        },
        &message);
    // All refusals share one code and one text, so a caller cannot tell which of the checks
    // failed.
    EXPECT_EQ(code, r.valid ? 0 : 572019) << r.name;
    if (!r.valid) {
      EXPECT_EQ(message, "Invalid padding") << r.name;
    }
  }
}

// RSA operations that the library refuses report the failing call.
TEST(CrxHandle, RsaOperationFailures) {
  const std::unique_ptr<CRXKRYAlgorithmFactory> p = crxProvider(false);
  KitTempDir dir;
  // A 1024-bit modulus is 128 bytes, and PKCS#1 v1.5 padding takes at least 11 of them, leaving
  // 117 for the input; the 200 bytes below cannot fit. The decryption rows use blocks of exactly
  // 128 bytes, so they are not refused for their length.
  const CrxKeyPair key = crxOpensslKey(dir, "rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:1024");
  const std::string tooLong(200, 'x');
  // The call name shows the path taken: public encryption and private decryption go through the
  // EVP_PKEY calls, the reverse uses of the keys through the RSA ones. Encryption failures carry
  // 572016, decryption failures 572017. In each row a temporary smart pointer owns the algorithm,
  // so it is freed when the operation throws.
  const struct {
    const char* name;
    std::function<void()> run;
    int code;
    const char* call;
  } rows[] = {
      {"PKCS#1 encryption, input too long",
       [&] { std::unique_ptr<NTXKRYEncryptionAlgorithm>(p->make_RSAPKCS_EncryptionAlgorithm(key.publicKey))->encryptData(crxView(tooLong)); },
       572016, "CRX_EVP_PKEY_encrypt"},
      {"raw encryption, input not the modulus length",
       [&] { std::unique_ptr<NTXKRYEncryptionAlgorithm>(p->make_RSA_EncryptionAlgorithm(key.publicKey))->encryptData(crxView("abc")); },
       572016, "CRX_EVP_PKEY_encrypt"},
      {"private encryption, input too long",
       [&] { std::unique_ptr<NTXKRYEncryptionAlgorithm>(p->make_RSAPKCS_EncryptionAlgorithm(key.privateKey))->encryptData(crxView(tooLong)); },
       572016, "CRX_RSA_private_encrypt"},
      {"PKCS#1 decryption of a block that is no ciphertext",
       [&] { std::unique_ptr<NTXKRYDecryptionAlgorithm>(p->make_RSAPKCS_DecryptionAlgorithm(key.privateKey, nullptr))->decryptData(crxView(std::string(128, '\x01'))); },
       572017, "CRX_EVP_PKEY_decrypt"},
      {"public decryption with bad padding",
       [&] { std::unique_ptr<NTXKRYDecryptionAlgorithm>(p->make_RSAPKCS_DecryptionAlgorithm(key.publicKey, nullptr))->decryptData(crxView(std::string(128, '\x01'))); },
       572017, "CRX_RSA_public_decrypt"},
  };
  for (const auto& r : rows) {
    std::string message;
    EXPECT_EQ(crxCode(r.run, &message), r.code) << r.name;
    // Ties the message to the failing library call; what follows "error " is left open.
    EXPECT_EQ(message.rfind(std::string(r.call) + ": error ", 0), 0u) << r.name << ": " << message;
  }
}

}  // namespace
