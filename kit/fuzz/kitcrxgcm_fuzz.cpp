// AES-GCM decryption of the provider plug-in against OpenSSL's on a fixed 128-bit key.
// The first byte is the IV length (1 to 32), the second the additional data's length
// (cut to what is there), then the IV, the additional data, and the ciphertext with
// its 16-byte tag.  Plaintext comes out only when the tag matches, and then it is
// OpenSSL's; any refusal is 572017.
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kit_crx_fuzz.h"

namespace {

const unsigned char kKey[16] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f};

// OpenSSL's plaintext, or false when the tag does not match.
bool opensslOpens(const uint8_t* iv, size_t ivn, const uint8_t* aad, size_t aadn, const uint8_t* c, size_t cn,
                  std::vector<unsigned char>& plain) {
  if (cn < 16) return false;
  EVP_CIPHER_CTX* x = EVP_CIPHER_CTX_new();
  plain.assign(cn, 0);
  int n = 0, m = 0;
  bool ok = EVP_DecryptInit_ex(x, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(x, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(ivn), nullptr) == 1 &&
            EVP_DecryptInit_ex(x, nullptr, nullptr, kKey, iv) == 1 &&
            (aadn == 0 || EVP_DecryptUpdate(x, nullptr, &n, aad, static_cast<int>(aadn)) == 1) &&
            EVP_DecryptUpdate(x, plain.data(), &n, c, static_cast<int>(cn - 16)) == 1 &&
            EVP_CIPHER_CTX_ctrl(x, EVP_CTRL_GCM_SET_TAG, 16, const_cast<uint8_t*>(c + cn - 16)) == 1 &&
            EVP_DecryptFinal_ex(x, plain.data() + n, &m) == 1;
  EVP_CIPHER_CTX_free(x);
  plain.resize(ok ? static_cast<size_t>(n + m) : 0);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 20000) return 0;
  const size_t ivn = 1 + data[0] % 32;
  if (size < 2 + ivn) return 0;
  const uint8_t* iv = data + 2;
  size_t aadn = data[1];
  if (aadn > size - 2 - ivn) aadn = size - 2 - ivn;
  const uint8_t* aad = iv + ivn;
  const uint8_t* c = aad + aadn;
  const size_t cn = size - 2 - ivn - aadn;
  const NTXKRYKey key(NTXKRYKey::TYPE_SECRET, NTXKRYKey::ALGORITHM_AES, NTXKRYKey::FORMAT_CLEAR_BUFFER,
                      NTXASNCBuffer(kKey, sizeof kKey));
  std::unique_ptr<NTXKRYAEADDecryptionAlgorithm> x(
      crxFuzzProvider().make_AESGCM_DecryptionAlgorithm(key, NTXASNCBuffer(iv, static_cast<unsigned>(ivn)), false, nullptr));
  if (!x) __builtin_trap();
  std::vector<unsigned char> expected;
  const bool opens = opensslOpens(iv, ivn, aad, aadn, c, cn, expected);
  try {
    const NTXBuffer plain = x->decryptData(NTXASNCBuffer(iv, static_cast<unsigned>(ivn)),
                                           NTXASNCBuffer(c, static_cast<unsigned>(cn)),
                                           NTXASNCBuffer(aad, static_cast<unsigned>(aadn)));
    if (!opens || plain.getLength() != expected.size() ||
        (plain.getLength() && std::memcmp(plain.getValue(), expected.data(), expected.size()) != 0))
      __builtin_trap();
  } catch (const NTXException& e) {
    if (opens || e.getError() != 572017) __builtin_trap();
  }
  return 0;
}
