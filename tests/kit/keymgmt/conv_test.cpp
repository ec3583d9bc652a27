// Certificates made by openssl converted into certificate records: version, serial,
// names, times, key size, signature, the known-extension bytes and the extension list.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit/core/runtime/ntxsysslots.h"
#include "kit/keymgmt/ntxkmconv.h"
#include "kit/keymgmt/ntxkmframe.h"
#include "kit/keymgmt/ntxkmutil.h"
#include "km_test.h"

namespace {

// The folder lives as long as the certificate strings read from it, in one object that all the
// tests here share.
struct Material {
  KitTempDir d;
  std::string v3, v1, zeroSerial;
};

// The function-local static runs openssl once, at the first call; later calls return the same
// object. It is never deleted, so the references handed out hold until the process ends.
const Material& material() {
  static Material* m = [] {
    auto* k = new Material;
    kitSh(k->d,
          "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -subj '/C=US/O=Conv/CN=Conv CA' -days 10 "
          "-out ca.pem && openssl ecparam -name prime256v1 -genkey -noout -out leaf.key "
          "&& openssl req -new -key leaf.key -subj '/CN=Leaf/OU=a/OU=b' -out leaf.csr "
          "&& printf 'subjectAltName=DNS:x.example\\nbasicConstraints=critical,CA:FALSE\\nextendedKeyUsage=serverAuth\\n'"
          " > ext.cnf && openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 418 -days 5 "
          "-extfile ext.cnf -outform DER -out v3.der "
          "&& openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 0 -days 5 -outform DER -out v1.der");
    k->v3 = kitFile(k->d, "v3.der");
    k->v1 = kitFile(k->d, "v1.der");
    return k;
  }();
  return *m;
}

// The parsed certificate is a local that ends with this call, so the record must stand without it.
// The caller frees the record with NTXKM_FreeCertItem.
NTXKM_CertItem* convert(const std::string& der) {
  NTXASNx509Certificate cert;
  setDEREncoding(reinterpret_cast<const unsigned char*>(der.data()), static_cast<unsigned>(der.size()), cert);
  return KMCMS_GetCertItemFromAsnCert(cert);
}

TEST(KmConvert, CertificateWithExtensions) {
  const Material& m = material();
  NTXKM_CertItem* c = convert(m.v3);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(c->der), c->derLength), m.v3);
  EXPECT_EQ(c->version, 3);
  // The serial is printed as whole bytes in lower-case hex: 418 = 1*256 + 10*16 + 2 is 0x1a2,
  // padded to 01a2.
  EXPECT_STREQ(c->serialNumber, "01a2");
  // Bits of the leaf's own prime256v1 key, not of the RSA key that signed it.
  EXPECT_EQ(c->keySize, 256);
  EXPECT_STREQ(c->subject->commonName, "Leaf");
  // The subject has two OU values; the record joins them into one string, in order.
  EXPECT_STREQ(c->subject->orgUnit, "a, b");
  EXPECT_STREQ(c->issuer->commonName, "Conv CA");
  EXPECT_STREQ(c->issuer->country, "US");
  EXPECT_STREQ(c->signatureAlgorithmOid, "1.2.840.113549.1.1.11");
  // Bytes, set by the issuer's key: RSA 2048 / 8 = 256. It equals the leaf's key size only by
  // coincidence.
  EXPECT_EQ(c->signatureLength, 256u);
  // Five days are 432000 seconds; the range accepts that or slightly less, but not four days.
  EXPECT_GT(c->notAfter - c->notBefore, 4 * 86400);
  EXPECT_LE(c->notAfter - c->notBefore, 5 * 86400);
  ASSERT_EQ(c->hasExtensions, 1);
  ASSERT_NE(c->extensions, nullptr);
  const NTXKM_CertExtensions& e = *c->extensions;
  EXPECT_EQ(e.present[NTXKM_EXT_SUBJECT_ALT_NAME], 1);
  EXPECT_EQ(e.critical[NTXKM_EXT_SUBJECT_ALT_NAME], 0);
  EXPECT_EQ(e.present[NTXKM_EXT_BASIC_CONSTRAINTS], 1);
  EXPECT_EQ(e.critical[NTXKM_EXT_BASIC_CONSTRAINTS], 1);
  EXPECT_EQ(e.present[NTXKM_EXT_KEY_USAGE], 0);
  // Every extension is listed in certificate order, the extended key usage too.
  std::vector<std::string> oids;
  for (NTXKM_CertExtItemList* n = e.list; n; n = n->next) oids.push_back(n->item->oid);
  EXPECT_EQ(e.count, oids.size());
  // ext.cnf asks for three extensions; openssl may add key identifiers of its own, so the count is
  // a lower bound.
  ASSERT_GE(oids.size(), 3u);
  EXPECT_EQ(std::count(oids.begin(), oids.end(), "2.5.29.37"), 1);
  EXPECT_LT(std::find(oids.begin(), oids.end(), "2.5.29.17"), std::find(oids.begin(), oids.end(), "2.5.29.19"));
  NTXKM_FreeCertItem(c);
}

TEST(KmConvert, VersionOneAndASerialOfZero) {
  NTXKM_CertItem* c = convert(material().v1);
  ASSERT_NE(c, nullptr);
  // A zero serial still prints one full byte, not an empty string.
  EXPECT_STREQ(c->serialNumber, "00");
  // Without an extension file, the installed openssl decides whether it writes version 1 or 3, so
  // these checks apply only when it wrote version 1.
  if (c->version == 1) {
    EXPECT_EQ(c->hasExtensions, 0);
    EXPECT_EQ(c->extensions, nullptr);
  }
  NTXKM_FreeCertItem(c);
}

TEST(KmConvert, CertificateEntryAndUnsignedPart) {
  const std::string& der = material().v3;
  NTXCertItem item(NTXBuffer(der.data(), der.size()), NTXBuffer("entry", 5));
  item.setTrusted(true);
  _ntxkm_KeyItem* k = KMCMS_GetKeyItemFromCertItem(item);
  EXPECT_STREQ(k->label, "entry");
  EXPECT_EQ(k->hasPrivateKey, 0);
  EXPECT_EQ(k->hasCertificate, 1);
  EXPECT_EQ(k->isTrusted, 1);
  EXPECT_EQ(k->isDefault, 0);
  EXPECT_EQ(k->keySize, 256);
  EXPECT_EQ(k->privateKey, nullptr);
  ASSERT_NE(k->certList, nullptr);
  EXPECT_EQ(k->certList->next, nullptr);
  NTXKM_FreeKeyItem(k);
  unsigned char* tbs = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(NTXKM_GetUnsignedCertFromCert(reinterpret_cast<const unsigned char*>(der.data()),
                                          static_cast<uint32_t>(der.size()), &tbs, &n),
            0);
  // The TBSCertificate is the first element inside the certificate's SEQUENCE.
  EXPECT_NE(der.find(std::string(reinterpret_cast<char*>(tbs), n)), std::string::npos);
  EXPECT_LT(n, der.size());
  NTXKM_Free(tbs);
  // Ten bytes cut the certificate short of the length its outer SEQUENCE declares. tbs still holds
  // the pointer freed above, so the null check after this call proves that the failing call resets
  // the output.
  EXPECT_EQ(NTXKM_GetUnsignedCertFromCert(reinterpret_cast<const unsigned char*>(der.data()), 10, &tbs, &n),
            NTXKM_ERR_ASN);
  EXPECT_EQ(tbs, nullptr);
  EXPECT_EQ(NTXKM_GetUnsignedCertFromCert(nullptr, 0, &tbs, &n), NTXKM_ERR_NULL_PARAMETER);
}

// The kit allocator with one call made to fail: the countdown-th from now (0 the next).
ntxsys_slots g_allocator;
// Negative means idle. Set to 2, the calls see 2, 1 and 0: the third gets null and the count is
// left at -1, which later shows that a failure was injected.
long g_countdown = -1;

// Shares its countdown with failingCalloc, so both kinds of allocation form one sequence. It
// forwards to the saved slots; going through the live table would call itself again.
void* failingMalloc(size_t n, void* context) {
  return g_countdown-- == 0 ? nullptr : g_allocator.malloc_fn(n, context);
}

void* failingCalloc(size_t count, size_t n, void* context) {
  return g_countdown-- == 0 ? nullptr : g_allocator.calloc_fn(count, n, context);
}

// Each allocation of a conversion fails in turn: the conversion fails, frees what it
// made (9999-7, or 9999-1 for the record itself) and, for the record's own blocks,
// first writes the mark of the step whose block it could not get.
TEST(KmConvert, ExhaustedMemoryWritesTheMarkOfItsStep) {
  NTXASNx509Certificate cert;
  const std::string& der = material().v3;
  setDEREncoding(reinterpret_cast<const unsigned char*>(der.data()), static_cast<unsigned>(der.size()), cert);
  std::set<std::string> seen;
  long k = 0;
  // Each round fails one allocation later than the last, until a conversion finishes before its
  // countdown runs out.
  for (; k < 2000; ++k) {
    KitTempDir d;
    // The child keeps the altered allocator table, the working directory and the open log out of
    // the test process, so each round starts from the same state.
    const int rc = kmInChild([&] {
      if (chdir(d.path().c_str()) != 0 || !KMDebugLog_Open("qemcdbg.log")) return 1;
      // Saved before the slots are replaced, since the failing functions call through this copy.
      // The log is already open, so opening it uses up none of the countdown.
      g_allocator = ntxsys_slot_table;
      ntxsys_slot_table.malloc_fn = failingMalloc;
      ntxsys_slot_table.calloc_fn = failingCalloc;
      g_countdown = k;
      NTXKM_CertItem* c = nullptr;
      bool threw = false;
      try {
        c = KMCMS_GetCertItemFromAsnCert(cert);
      } catch (...) {
        threw = true;
      }
      // Read before the reset below, which would make every round look injected.
      const bool injected = g_countdown < 0;
      g_countdown = -1;
      ntxsys_slot_table = g_allocator;
      KMDebugLog_Close();
      // Child codes: 0 converted with no failure injected, 2 no record although nothing failed, 10
      // the injected failure was thrown, 11 it was not; 1 is a failed setup. Only 0, 10 and 11
      // pass the parent's checks.
      if (!injected) return c ? 0 : 2;
      if (c) NTXKM_FreeCertItem(c);
      return threw ? 10 : 11;
    });
    if (rc == 0) break;
    ASSERT_TRUE(rc == 10 || rc == 11) << k << ": " << rc;
    std::ifstream in(d.file("qemcdbg.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (rc == 11) continue;
    // The newline in the pattern keeps 9999-1 from matching a longer number that starts the same
    // way.
    const bool record = log.find("KMCMS_GetCertItemFromAsnCert() 9999-1\n") != std::string::npos;
    EXPECT_NE(record || log.find("KMCMS_GetCertItemFromAsnCert() 9999-7\n") != std::string::npos, false) << k << log;
    EXPECT_EQ(log.find("KMCMS_GetCertItemFromAsnCert() 9999-8"), std::string::npos) << k << log;
    for (const char* step : {"9999-1", "9999-2", "9999-3", "9999-4", "9999-6"})
      if (log.find(std::string("KMCMS_GetCertItemFromAsnCert() ") + step + "\n") != std::string::npos) seen.insert(step);
  }
  // Shows that the loop ended at a clean conversion and not at its bound, so every allocation had
  // its turn to fail.
  EXPECT_LT(k, 2000);
  EXPECT_EQ(seen, (std::set<std::string>{"9999-1", "9999-2", "9999-3", "9999-4", "9999-6"}));
}

}  // namespace
