// The built-in RSA verification over fuzzed signature blocks.  The first byte picks
// the digest (SHA-224, -256, -384, -512, modulo four), the second is the message
// length (cut to what is there), then the message, then the block (cut or padded
// with zeros to the 128 bytes of the key, its first byte forced to zero).  The harness
// turns the block into a signature with the fixed key's raw private operation, so the
// verifier sees exactly that block; only the genuine block (00 01, FF padding, 00, the
// DigestInfo with or without NULL parameters) may verify.
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <memory>
#include <string>

#include "kit/core/kry/ntxkrybuiltin.h"
#include "kit_crx_fuzz.h"

namespace {

const char kPrivate[] =
    "30820277020100300d06092a864886f70d0101010500048202613082025d02010002818100bbfb751222195a7016b0c4"
    "1dc1531ee8a3d43042f2654edae29fe84491bf5848fd84c0321af2fb875d0562729b074ddb7cc371849050f6e48a6919"
    "260cb8624afc56f2b9e34c30ea92d20c97084ab6964331091feffe4981aea043da400dfff3784f955f99d5ac3cfe4ec3"
    "f3d533a453e2852f394a97472bd07c60fdfe52d36b020301000102818076191b4aa21b9582b7eea3b721deab9b72597b"
    "5c83d67bbcee05923189f3516ec1bf25d414b434abad1815ea74551967dc31195f341f798cc91c100da48e2e4963c879"
    "c30e55d387473506b36eb10ed8579dcbaa04a1efa04e9125fbbab54fb921ef702e975b6fc385e8341e4b4600e61ec657"
    "2bb753eccd65a943b956bff239024100e769d5835977d9dea2928d823a2f739991aeeda2f272c4a0e07be56f99a1e653"
    "1cf024e6ceb0868084036a3ff99896393090b7db23b8c13425fa1e6ae9e60bd5024100cff4591c5956ae8c16130d97f3"
    "b071ed901cbec71bffd9993b83a38211574ca08d4283974b47533e5c507f9bcc9b58a411ff12eef6e3c52c9b4a42e812"
    "85423f024030ed0f5755f320fd11222b08fd844acc8d208edd84a4ff2d8448ad998ac1d010826dc35f8913895c628cd6"
    "49f05b726764fd33e2010b6ecdb7b9c9f490bf3281024100cfc7abc9e191f4b14fd515bdffe50ad07d2fdb870278ef28"
    "6608afb4e432c003a361142e752efd03d025367bab42849cdac66c5a8c2124ffdee1a25c533506ed0241008723b542b8"
    "43f074b7679368d2ef09b5d7cc19b752f91d27ba403da702bf95f1c929350664cd13af987fa8e0dd08f413b47678783b"
    "4f1d2f0321d55be97331ed";
const char kPublic[] =
    "30819f300d06092a864886f70d010101050003818d0030818902818100bbfb751222195a7016b0c41dc1531ee8a3d430"
    "42f2654edae29fe84491bf5848fd84c0321af2fb875d0562729b074ddb7cc371849050f6e48a6919260cb8624afc56f2"
    "b9e34c30ea92d20c97084ab6964331091feffe4981aea043da400dfff3784f955f99d5ac3cfe4ec3f3d533a453e2852f"
    "394a97472bd07c60fdfe52d36b0203010001";

// The raw private operation (RSA without padding) on a 128-byte block.
std::string rawSign(const std::string& block) {
  static EVP_PKEY* key = [] {
    const std::string der = crxFuzzBytes(kPrivate);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    return d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()));
  }();
  if (!key) __builtin_trap();
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(key, nullptr);
  std::string out(128, '\0');
  size_t n = out.size();
  const bool ok = EVP_PKEY_decrypt_init(c) == 1 && EVP_PKEY_CTX_set_rsa_padding(c, RSA_NO_PADDING) == 1 &&
                  EVP_PKEY_decrypt(c, reinterpret_cast<unsigned char*>(&out[0]), &n,
                                   reinterpret_cast<const unsigned char*>(block.data()), block.size()) == 1;
  EVP_PKEY_CTX_free(c);
  if (!ok) return std::string();
  out.resize(n);
  return out;
}

using Make = NTXKRYVerificationAlgorithm* (NTXRorevazeKRYKRYAlgorithmFactory::*)(const NTXKRYKey&) const;
struct Digest {
  Make make;
  NTXRorevazeKRYUtility::AlgorithmCID cid;
  const EVP_MD* (*md)();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 2000) return 0;
  using F = NTXRorevazeKRYKRYAlgorithmFactory;
  static const Digest kDigests[] = {
      {&F::make_SHA224WithRSA_VerificationAlgorithm, NTXRorevazeKRYUtility::SHA224WithRSA, EVP_sha224},
      {&F::make_SHA256WithRSA_VerificationAlgorithm, NTXRorevazeKRYUtility::SHA256WithRSA, EVP_sha256},
      {&F::make_SHA384WithRSA_VerificationAlgorithm, NTXRorevazeKRYUtility::SHA384WithRSA, EVP_sha384},
      {&F::make_SHA512WithRSA_VerificationAlgorithm, NTXRorevazeKRYUtility::SHA512WithRSA, EVP_sha512}};
  const Digest& d = kDigests[data[0] % 4];
  size_t n = data[1];
  if (n > size - 2) n = size - 2;
  const std::string message(reinterpret_cast<const char*>(data + 2), n);
  std::string block(reinterpret_cast<const char*>(data + 2 + n), size - 2 - n);
  block.resize(128, '\0');
  block[0] = '\0';
  const std::string signature = rawSign(block);
  if (signature.empty()) return 0;

  // The genuine blocks of the message.
  unsigned char md[64];
  unsigned mdLength = 0;
  if (EVP_Digest(message.data(), message.size(), md, &mdLength, d.md(), nullptr) != 1) __builtin_trap();
  const NTXBuffer digest(static_cast<unsigned long>(mdLength), md);
  bool genuine = false;
  for (bool withNull : {true, false}) {
    const NTXBuffer info = NTXRorevazeKRYSignatureAlgorithm::digestInfo(d.cid, digest, withNull);
    std::string expected = std::string("\x00\x01", 2);
    expected += std::string(128 - 3 - info.getLength(), '\xff');
    expected += '\0';
    expected += std::string(reinterpret_cast<const char*>(info.getValue()), info.getLength());
    if (expected == block) genuine = true;
  }

  static const NTXKRYKey key = crxFuzzPublicKey(crxFuzzBytes(kPublic));
  static const F builtin;
  std::unique_ptr<NTXKRYVerificationAlgorithm> v((builtin.*d.make)(key));
  bool verified = false;
  try {
    verified = v->verifyData(crxFuzzView(message), crxFuzzView(signature));
  } catch (const NTXException&) {
    verified = false;
  }
  if (verified != genuine) __builtin_trap();
  return 0;
}
