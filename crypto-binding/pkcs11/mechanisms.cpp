// The four mechanism tables: A (slot 0, crypto library 1.09 or later), B (slot 1, 1.09 or
// later), C (slot 0, older) and D (slot 1, older).  B, C and D are made from A's rows with
// their own differences.  Key sizes are bits for RSA, DSA, DH and EC, bytes for the others.
#include <algorithm>
#include <initializer_list>

#include "crypto-binding/pkcs11/token.h"

namespace tok {

namespace {

const std::vector<MechanismEntry>& tableARows() {
  static const std::vector<MechanismEntry> rows = {
    {CKM_RSA_PKCS_KEY_PAIR_GEN, {512, 8192, CKF_GENERATE_KEY_PAIR}, nullptr},
    {CKM_RSA_PKCS, {512, 8192, CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN | CKF_VERIFY | CKF_WRAP | CKF_UNWRAP}, nullptr},
    {CKM_MD2_RSA_PKCS, {512, 8192, CKF_SIGN | CKF_VERIFY}, nullptr},
    {CKM_MD5_RSA_PKCS, {512, 8192, CKF_SIGN | CKF_VERIFY}, nullptr},
    {CKM_SHA1_RSA_PKCS, {512, 8192, CKF_SIGN | CKF_VERIFY}, nullptr},
    {CKM_RIPEMD160_RSA_PKCS, {512, 8192, CKF_SIGN | CKF_VERIFY}, nullptr},
    {CKM_DSA_KEY_PAIR_GEN, {512, 4096, CKF_GENERATE_KEY_PAIR}, nullptr},
    {CKM_DSA, {512, 4096, CKF_SIGN | CKF_VERIFY}, nullptr},
    {CKM_DSA_SHA1, {512, 4096, CKF_SIGN | CKF_VERIFY}, nullptr},
    {CKM_DH_PKCS_KEY_PAIR_GEN, {512, 4096, CKF_GENERATE_KEY_PAIR}, nullptr},
    {CKM_DH_PKCS_DERIVE, {512, 4096, CKF_DERIVE}, nullptr},
    {CKM_RC2_KEY_GEN, {1, 128, CKF_GENERATE}, nullptr},
    {CKM_RC2_ECB, {1, 128, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, "RC2-ECB"},
    {CKM_RC2_CBC, {1, 128, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, "RC2-CBC"},
    {CKM_RC2_MAC, {1, 128, CKF_SIGN | CKF_VERIFY}, "RC2-CBC"},
    {CKM_RC2_MAC_GENERAL, {1, 64, CKF_SIGN | CKF_VERIFY}, "RC2-CBC"},
    {CKM_RC2_CBC_PAD, {1, 128, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, "RC2-CBC"},
    {CKM_RC4_KEY_GEN, {1, 256, CKF_GENERATE}, nullptr},
    {CKM_RC4, {0, 256, CKF_ENCRYPT | CKF_DECRYPT}, "RC4"},
    {CKM_DES_KEY_GEN, {8, 8, CKF_GENERATE}, nullptr},
    {CKM_DES_ECB, {8, 8, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, "DES-ECB"},
    {CKM_DES_CBC, {8, 8, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, "DES-CBC"},
    {CKM_DES_MAC, {8, 8, CKF_SIGN | CKF_VERIFY}, "DES-CBC"},
    {CKM_DES_MAC_GENERAL, {8, 8, CKF_SIGN | CKF_VERIFY}, "DES-CBC"},
    {CKM_DES_CBC_PAD, {8, 8, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, "DES-CBC"},
    {CKM_DES3_KEY_GEN, {24, 24, CKF_GENERATE}, nullptr},
    {CKM_DES3_ECB, {16, 24, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, "DES-EDE3"},
    {CKM_DES3_CBC, {16, 24, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, "DES-EDE3-CBC"},
    {CKM_DES3_MAC, {16, 24, CKF_SIGN | CKF_VERIFY}, "DES-EDE3-CBC"},
    {CKM_DES3_MAC_GENERAL, {16, 24, CKF_SIGN | CKF_VERIFY}, "DES-EDE3-CBC"},
    {CKM_DES3_CBC_PAD, {16, 24, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, "DES-EDE3-CBC"},
    {CKM_MD2, {16, 16, CKF_DIGEST}, "MD2"},
    {CKM_MD2_HMAC, {0, 16, CKF_SIGN | CKF_VERIFY}, "MD2"},
    {CKM_MD2_HMAC_GENERAL, {0, 16, CKF_SIGN | CKF_VERIFY}, "MD2"},
    {CKM_MD5, {16, 16, CKF_DIGEST}, "MD5"},
    {CKM_MD5_HMAC, {0, 16, CKF_SIGN | CKF_VERIFY}, "MD5"},
    {CKM_MD5_HMAC_GENERAL, {0, 16, CKF_SIGN | CKF_VERIFY}, "MD5"},
    {CKM_SHA_1, {20, 20, CKF_DIGEST}, "SHA1"},
    {CKM_SHA_1_HMAC, {0, 20, CKF_SIGN | CKF_VERIFY}, "SHA1"},
    {CKM_SHA_1_HMAC_GENERAL, {0, 20, CKF_SIGN | CKF_VERIFY}, "SHA1"},
    {CKM_RIPEMD160, {20, 20, CKF_DIGEST}, "RIPEMD160"},
    {CKM_RIPEMD160_HMAC, {0, 20, CKF_SIGN | CKF_VERIFY}, "RIPEMD160"},
    {CKM_RIPEMD160_HMAC_GENERAL, {0, 20, CKF_SIGN | CKF_VERIFY}, "RIPEMD160"},
    {CKM_CAST_KEY_GEN, {1, 8, CKF_GENERATE}, nullptr},
    {CKM_CAST5_KEY_GEN, {1, 16, CKF_GENERATE}, nullptr},
    {CKM_CAST_ECB, {1, 16, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, "CAST5-ECB"},
    {CKM_CAST_CBC, {1, 16, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, "CAST5-CBC"},
    {CKM_CAST_MAC, {1, 16, CKF_SIGN | CKF_VERIFY}, nullptr},
    {CKM_CAST_MAC_GENERAL, {1, 16, CKF_SIGN | CKF_VERIFY}, nullptr},
    {CKM_CAST_CBC_PAD, {1, 16, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, "CAST5-CBC"},
    {CKM_GENERIC_SECRET_KEY_GEN, {0, 0, CKF_GENERATE}, nullptr},
    {CKM_CAMELLIA_KEY_GEN, {16, 32, CKF_GENERATE}, nullptr},
    {CKM_CAMELLIA_ECB, {16, 32, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, nullptr},
    {CKM_CAMELLIA_CBC, {16, 32, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, nullptr},
    {CKM_CAMELLIA_MAC, {16, 32, CKF_SIGN | CKF_VERIFY}, nullptr},
    {CKM_CAMELLIA_MAC_GENERAL, {16, 32, CKF_SIGN | CKF_VERIFY}, nullptr},
    {CKM_CAMELLIA_CBC_PAD, {16, 32, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, nullptr},
    {CKM_AES_KEY_GEN, {16, 32, CKF_GENERATE}, nullptr},
    {CKM_AES_ECB, {16, 32, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, nullptr},
    {CKM_AES_CBC, {16, 32, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, nullptr},
    {CKM_AES_MAC, {16, 32, CKF_SIGN | CKF_VERIFY}, nullptr},
    {CKM_AES_MAC_GENERAL, {16, 32, CKF_SIGN | CKF_VERIFY}, nullptr},
    {CKM_AES_CBC_PAD, {16, 32, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, nullptr},
    {CKM_DSA_PARAMETER_GEN, {512, 4096, CKF_GENERATE}, nullptr},
    {CKM_DH_PKCS_PARAMETER_GEN, {512, 4096, CKF_GENERATE}, nullptr},
    {CKM_SHA224_RSA_PKCS, {512, 8192, CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN | CKF_VERIFY | CKF_WRAP | CKF_UNWRAP}, nullptr},
    {CKM_SHA256_RSA_PKCS, {512, 8192, CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN | CKF_VERIFY | CKF_WRAP | CKF_UNWRAP}, nullptr},
    {CKM_SHA384_RSA_PKCS, {512, 8192, CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN | CKF_VERIFY | CKF_WRAP | CKF_UNWRAP}, nullptr},
    {CKM_SHA512_RSA_PKCS, {512, 8192, CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN | CKF_VERIFY | CKF_WRAP | CKF_UNWRAP}, nullptr},
    {CKM_SHA224, {28, 28, CKF_DIGEST}, "SHA224"},
    {CKM_SHA224_HMAC, {0, 28, CKF_SIGN | CKF_VERIFY}, "SHA224"},
    {CKM_SHA224_HMAC_GENERAL, {0, 28, CKF_SIGN | CKF_VERIFY}, "SHA224"},
    {CKM_SHA256, {32, 32, CKF_DIGEST}, "SHA256"},
    {CKM_SHA256_HMAC, {0, 32, CKF_SIGN | CKF_VERIFY}, "SHA256"},
    {CKM_SHA256_HMAC_GENERAL, {0, 32, CKF_SIGN | CKF_VERIFY}, "SHA256"},
    {CKM_SHA384, {48, 48, CKF_DIGEST}, "SHA384"},
    {CKM_SHA384_HMAC, {0, 48, CKF_SIGN | CKF_VERIFY}, "SHA384"},
    {CKM_SHA384_HMAC_GENERAL, {0, 48, CKF_SIGN | CKF_VERIFY}, "SHA384"},
    {CKM_SHA512, {64, 64, CKF_DIGEST}, "SHA512"},
    {CKM_SHA512_HMAC, {0, 64, CKF_SIGN | CKF_VERIFY}, "SHA512"},
    {CKM_SHA512_HMAC_GENERAL, {0, 64, CKF_SIGN | CKF_VERIFY}, "SHA512"},
    {CKM_DES_CFB8, {8, 8, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, "DES-CFB8"},
    {CKM_DES_OFB8, {8, 8, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, "DES-OFB"},
    {CKM_BLOWFISH_KEY_GEN, {4, 56, CKF_GENERATE}, nullptr},
    {CKM_BLOWFISH_CBC, {4, 56, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, "blowfish"},
    {CKM_EC_KEY_PAIR_GEN, {112, 571, CKF_GENERATE_KEY_PAIR | CKF_EC_F_P | CKF_EC_F_2M | CKF_EC_ECPARAMETERS | CKF_EC_NAMEDCURVE | CKF_EC_UNCOMPRESS}, nullptr},
    {CKM_ECDSA, {112, 571, CKF_SIGN | CKF_VERIFY | CKF_EC_F_P | CKF_EC_F_2M | CKF_EC_ECPARAMETERS | CKF_EC_NAMEDCURVE | CKF_EC_UNCOMPRESS}, nullptr},
    {CKM_ECDSA_SHA1, {112, 571, CKF_SIGN | CKF_VERIFY | CKF_EC_F_P | CKF_EC_F_2M | CKF_EC_ECPARAMETERS | CKF_EC_NAMEDCURVE | CKF_EC_UNCOMPRESS}, nullptr},
    {CKM_ECDH1_DERIVE, {112, 571, CKF_DERIVE | CKF_EC_F_P | CKF_EC_F_2M | CKF_EC_ECPARAMETERS | CKF_EC_NAMEDCURVE | CKF_EC_UNCOMPRESS}, nullptr},
    {CKM_AES_GCM, {16, 32, CKF_ENCRYPT | CKF_DECRYPT}, nullptr},
    {CKM_AES_OFB, {16, 32, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, nullptr},
    {CKM_AES_CFB8, {16, 32, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, nullptr},
    {CKM_AES_CFB128, {16, 32, CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP}, nullptr},
  };
  return rows;
}

const MechanismEntry& rowOfA(CK_MECHANISM_TYPE t) {
  for (const auto& r : tableARows())
    if (r.type == t) return r;
  return tableARows().front();   // not reached: every type below is a row of A
}

// Rows of A with their minimum (and maximum) replaced.
struct Pick {
  CK_MECHANISM_TYPE type;
  long min = -1;   // -1: keep A's
  long max = -1;
};

std::vector<MechanismEntry> pick(std::initializer_list<Pick> picks) {
  std::vector<MechanismEntry> out;
  for (const Pick& p : picks) {
    MechanismEntry e = rowOfA(p.type);
    if (p.min >= 0) e.info.ulMinKeySize = static_cast<CK_ULONG>(p.min);
    if (p.max >= 0) e.info.ulMaxKeySize = static_cast<CK_ULONG>(p.max);
    out.push_back(e);
  }
  return out;
}

std::vector<MechanismEntry> tableB() {
  return pick({
      {CKM_RSA_PKCS_KEY_PAIR_GEN, 1024}, {CKM_RSA_PKCS, 1024}, {CKM_SHA1_RSA_PKCS, 1024},
      {CKM_SHA224_RSA_PKCS, 1024}, {CKM_SHA256_RSA_PKCS, 1024}, {CKM_SHA384_RSA_PKCS, 1024},
      {CKM_SHA512_RSA_PKCS, 1024}, {CKM_DSA_KEY_PAIR_GEN, 1024}, {CKM_DSA, 1024}, {CKM_DSA_SHA1, 1024},
      {CKM_DSA_PARAMETER_GEN, 1024}, {CKM_DH_PKCS_KEY_PAIR_GEN, 1024}, {CKM_DH_PKCS_DERIVE, 1024},
      {CKM_DH_PKCS_PARAMETER_GEN, 1024}, {CKM_DES3_KEY_GEN}, {CKM_DES3_ECB}, {CKM_DES3_CBC}, {CKM_DES3_MAC},
      {CKM_DES3_MAC_GENERAL}, {CKM_DES3_CBC_PAD}, {CKM_SHA_1, 0, 0}, {CKM_SHA224, 0, 0}, {CKM_SHA256, 0, 0},
      {CKM_SHA384, 0, 0}, {CKM_SHA512, 0, 0}, {CKM_SHA_1_HMAC}, {CKM_SHA_1_HMAC_GENERAL}, {CKM_SHA224_HMAC},
      {CKM_SHA224_HMAC_GENERAL}, {CKM_SHA256_HMAC}, {CKM_SHA256_HMAC_GENERAL}, {CKM_SHA384_HMAC},
      {CKM_SHA384_HMAC_GENERAL}, {CKM_SHA512_HMAC}, {CKM_SHA512_HMAC_GENERAL}, {CKM_GENERIC_SECRET_KEY_GEN},
      {CKM_AES_KEY_GEN}, {CKM_AES_ECB}, {CKM_AES_CBC}, {CKM_AES_MAC}, {CKM_AES_MAC_GENERAL}, {CKM_AES_CBC_PAD},
      {CKM_AES_GCM}, {CKM_AES_OFB}, {CKM_AES_CFB8}, {CKM_AES_CFB128}, {CKM_EC_KEY_PAIR_GEN, 163},
      {CKM_ECDSA, 163}, {CKM_ECDSA_SHA1, 163}, {CKM_ECDH1_DERIVE, 163},
  });
}

std::vector<MechanismEntry> tableC() {
  static const CK_MECHANISM_TYPE dropped[] = {
      CKM_RSA_PKCS, CKM_RC2_MAC, CKM_RC2_MAC_GENERAL, CKM_DES_MAC, CKM_DES_MAC_GENERAL, CKM_DES3_MAC,
      CKM_DES3_MAC_GENERAL, CKM_CAST_MAC, CKM_CAST_MAC_GENERAL, CKM_CAMELLIA_KEY_GEN, CKM_CAMELLIA_ECB,
      CKM_CAMELLIA_CBC, CKM_CAMELLIA_MAC, CKM_CAMELLIA_MAC_GENERAL, CKM_CAMELLIA_CBC_PAD, CKM_AES_MAC,
      CKM_AES_MAC_GENERAL, CKM_SHA224, CKM_SHA224_HMAC, CKM_SHA224_HMAC_GENERAL, CKM_SHA256, CKM_SHA256_HMAC,
      CKM_SHA256_HMAC_GENERAL, CKM_SHA384, CKM_SHA384_HMAC, CKM_SHA384_HMAC_GENERAL, CKM_SHA512,
      CKM_SHA512_HMAC, CKM_SHA512_HMAC_GENERAL, CKM_SHA224_RSA_PKCS, CKM_SHA256_RSA_PKCS, CKM_SHA384_RSA_PKCS,
      CKM_SHA512_RSA_PKCS, CKM_EC_KEY_PAIR_GEN, CKM_ECDSA, CKM_ECDSA_SHA1, CKM_ECDH1_DERIVE, CKM_AES_GCM,
      CKM_AES_OFB, CKM_AES_CFB8, CKM_AES_CFB128,
  };
  std::vector<MechanismEntry> out;
  for (MechanismEntry e : tableARows()) {
    if (std::find(std::begin(dropped), std::end(dropped), e.type) != std::end(dropped)) continue;
    if (e.type == CKM_DES3_ECB) e.algorithm = "DES3";
    if (e.type == CKM_BLOWFISH_KEY_GEN || e.type == CKM_BLOWFISH_CBC) {
      e.info.ulMinKeySize = 32;
      e.info.ulMaxKeySize = 448;
    }
    out.push_back(e);
  }
  return out;
}

std::vector<MechanismEntry> tableD() {
  return pick({
      {CKM_RSA_PKCS_KEY_PAIR_GEN, 1024}, {CKM_SHA1_RSA_PKCS, 1024}, {CKM_DSA_KEY_PAIR_GEN, 1024}, {CKM_DSA, 1024},
      {CKM_DSA_SHA1, 1024}, {CKM_DH_PKCS_KEY_PAIR_GEN, 1024}, {CKM_DH_PKCS_DERIVE, 1024},
      {CKM_DSA_PARAMETER_GEN, 1024}, {CKM_DH_PKCS_PARAMETER_GEN, 1024}, {CKM_DES3_KEY_GEN}, {CKM_DES3_ECB},
      {CKM_DES3_CBC}, {CKM_DES3_CBC_PAD}, {CKM_SHA_1, 0, 0}, {CKM_SHA_1_HMAC}, {CKM_SHA_1_HMAC_GENERAL},
      {CKM_GENERIC_SECRET_KEY_GEN}, {CKM_AES_KEY_GEN}, {CKM_AES_ECB}, {CKM_AES_CBC}, {CKM_AES_CBC_PAD},
  });
}

MechanismTable gTables[4] = {
    {"A", tableARows()},
    {"B", tableB()},
    {"C", tableC()},
    {"D", tableD()},
};

}  // namespace

const MechanismTable& mechanismTable(TableId id) { return gTables[static_cast<int>(id)]; }

void sortMechanismTables() {
  for (auto& t : gTables)
    std::sort(t.rows.begin(), t.rows.end(),
              [](const MechanismEntry& a, const MechanismEntry& b) { return a.type > b.type; });
}

const MechanismEntry* findMechanism(const MechanismTable* table, CK_MECHANISM_TYPE type) {
  if (table == nullptr) return nullptr;
  // Binary search of the descending table.
  size_t lo = 0, hi = table->rows.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const CK_MECHANISM_TYPE t = table->rows[mid].type;
    if (t == type) return &table->rows[mid];
    if (t > type)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

}  // namespace tok
