// CRLs from hand-built DER: both forms, the kept revoked list and its search (also
// indirect), malformed entries, the reason code, the issuing distribution point and
// the summary.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/x509/ntxasncrl.h"
#include "kit_der.h"

namespace {

// crl() writes this algorithm value twice, inside the signed part and again before the signature,
// because X.509 requires the two to agree.
const std::string kAlg = kitSeq(kitOid("2A 86 48 86 F7 0D 01 01 0B") + kitTlv(0x05, ""));
const std::string kIssuerA = kitName({{"55 04 03", "Issuer A"}});
const std::string kIssuerB = kitName({{"55 04 03", "Issuer B"}});

// The extensions argument is a run of finished Extension elements, which this wraps in their
// SEQUENCE. An empty string leaves the optional field out altogether instead of writing an empty
// SEQUENCE.
std::string entry(unsigned long serial, const std::string& extensions = "") {
  return kitSeq(kitInt(serial) + kitUtc("240102030405Z") + (extensions.empty() ? "" : kitSeq(extensions)));
}

// Builds the certificate issuer entry extension. The OCTET STRING holds a complete GeneralNames
// SEQUENCE, and the critical flag is left out, which in DER means FALSE.
std::string certIssuerExt(const std::string& generalNames) {
  return kitSeq(kitOid("55 1D 1D") + kitTlv(0x04, kitSeq(generalNames)));
}

// The revoked argument must be the complete SEQUENCE of entries, so "" omits the field. Extensions
// are wrapped twice, in their SEQUENCE and in the explicit [0] tag. The signature is a BIT STRING
// with no unused bits and two filler octets, since no test here verifies it.
std::string crl(const std::string& revoked, const std::string& extensions = "") {
  const std::string t = kitSeq(kitInt(1) + kAlg + kIssuerA + kitUtc("240101000000Z") + kitUtc("240201000000Z") +
                               revoked + (extensions.empty() ? "" : kitTlv(0xA0, kitSeq(extensions))));
  return kitSeq(t + kAlg + kitTlv(0x03, kitBytes("00 01 02")));
}

// A serial number to look for.
struct Serial : NTXASNInteger {
  explicit Serial(unsigned long v) { set_value(static_cast<long>(v)); }
};

// Reads the name during construction. The check is an EXPECT because the fatal ASSERT macros
// return from the function and cannot be used in a constructor.
struct NameOf : NTXASNx500Name {
  explicit NameOf(const std::string& der) {
    NTXASNCBuffer c = kitCursor(der);
    EXPECT_EQ(read(c), 0);
  }
};

TEST(Crl, WithoutEntriesInBothForms) {
  const std::string plain = crl("");
  NTXASNCertificateList l;
  ASSERT_EQ(kitDecodeAll(l, plain), 0);
  EXPECT_FALSE(l.tbsCertList.revokedCertificates.is_present());
  EXPECT_FALSE(l.tbsCertList.crlExtensions.is_present());
  NTXASNRevokedCertificate e;
  NTXASNx500Name none;
  EXPECT_FALSE(l.tbsCertList.findRevokedCertificate(Serial(1), e, false, none));
  EXPECT_EQ(kitEncodeChecked(l), kitHex(plain));

  // Without a revoked list the [0] extensions directly follow nextUpdate, so the decoder must see
  // from the tag that the optional list was skipped. The same object is decoded again, so values
  // from the first CRL must not linger.
  const std::string withExt = crl("", kitSeq(kitOid("55 1D 14") + kitTlv(0x04, kitInt(7))));
  ASSERT_EQ(kitDecodeAll(l, withExt), 0);
  EXPECT_FALSE(l.tbsCertList.revokedCertificates.is_present());
  EXPECT_TRUE(l.tbsCertList.crlExtensions.is_present());
  EXPECT_EQ(kitEncodeChecked(l), kitHex(withExt));
  NTXASNCertificateListEx x;
  ASSERT_EQ(kitDecodeAll(x, withExt), 0);
  EXPECT_FALSE(x.tbsCertList.revokedCertificates.is_present());
  EXPECT_EQ(kitEncodeChecked(x), kitHex(withExt));
}

TEST(Crl, FindsASerialAndCopiesTheEntry) {
  // A reason code extension: ENUMERATED 1, wrapped in the OCTET STRING that carries every
  // extension value.
  const std::string reason = kitSeq(kitOid("55 1D 15") + kitTlv(0x04, kitTlv(0x0A, kitBytes("01"))));
  const std::string der = crl(kitSeq(entry(1) + entry(2, reason) + entry(3)));
  NTXASNCertificateList l;
  ASSERT_EQ(kitDecodeAll(l, der), 0);
  EXPECT_EQ(kitEncodeChecked(l), kitHex(der));
  // The Ex form decodes each entry into a child while reading and so can give a count, whereas the
  // plain form decodes entries only when it is searched.
  NTXASNCertificateListEx x;
  ASSERT_EQ(kitDecodeAll(x, der), 0);
  EXPECT_EQ(x.tbsCertList.revokedCertificates.get_child_count(), 3);
  EXPECT_EQ(kitEncodeChecked(x), kitHex(der));
  NTXASNRevokedCertificate found;
  NTXASNx500Name none;
  ASSERT_TRUE(l.tbsCertList.findRevokedCertificate(Serial(2), found, false, none));
  // The copy has to include the entry's extensions, so the whole encoding is compared and not just
  // the serial.
  EXPECT_EQ(kitEncodeChecked(found), kitHex(entry(2, reason)));
  ASSERT_EQ(found.crlEntryExtensions.get_child_count(), 1);
  NTXASNXCRLReason r;
  unsigned char* p;
  unsigned n;
  // The extension value is itself DER inside an OCTET STRING, so its octets are put under a new
  // cursor and read a second time as a reason code.
  found.crlEntryExtensions.get_element(0)->extnValue.get_value(p, n);
  NTXASNCBuffer c(p, n);
  ASSERT_EQ(r.read(c), 0);
  long code = 0;
  ASSERT_EQ(r.get_value(code), 0);
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(l.tbsCertList.findRevokedCertificate(Serial(4), found, false, none));
  // Serials match by their encodings: 2 written with a leading zero octet differs.
  NTXASNInteger padded;
  // The octets are kept as given, so this serial is encoded as 02 02 00 02 while the entry holds
  // 02 01 02.
  const unsigned char two[] = {0x00, 0x02};
  padded.set_value(two, 2);
  EXPECT_FALSE(l.tbsCertList.findRevokedCertificate(padded, found, false, none));
}

TEST(Crl, IndirectSearchFollowsCertificateIssuers) {
  const std::string toB = certIssuerExt(kitTlv(0xA4, kIssuerB));
  const std::string uriOnly = certIssuerExt(kitTlv(0x86, "http://x"));
  // In an indirect CRL an entry without a certificate issuer inherits the one in force before it,
  // starting with the CRL issuer. Entry 1 thus belongs to A, entry 2 switches to B and entry 3
  // inherits B. Entry 4 names only a URI, which gives no directory name, so B stays in force for 4
  // and 5.
  const std::string der = crl(kitSeq(entry(1) + entry(2, toB) + entry(3) + entry(4, uriOnly) + entry(5)));
  NTXASNCertificateList l;
  ASSERT_EQ(kitDecodeAll(l, der), 0);
  const NameOf a(kIssuerA), b(kIssuerB);
  NTXASNRevokedCertificate e;
  struct Row {
    unsigned long serial;
    bool forA, forB;
  } rows[] = {{1, true, false}, {2, false, true}, {3, false, true}, {4, false, true}, {5, false, true}};
  for (const Row& r : rows) {
    EXPECT_EQ(l.tbsCertList.findRevokedCertificate(Serial(r.serial), e, true, a), r.forA) << r.serial;
    EXPECT_EQ(l.tbsCertList.findRevokedCertificate(Serial(r.serial), e, true, b), r.forB) << r.serial;
    // With the indirect flag off the issuer argument is ignored: serial 1 is found although B is
    // passed.
    EXPECT_TRUE(l.tbsCertList.findRevokedCertificate(Serial(r.serial), e, false, b)) << r.serial;
  }
}

// An entry that does not decode makes the answer undetermined: the search throws
// instead of answering "not revoked" for the entries after it.
TEST(Crl, MalformedEntryThrowsWithTheReadCode) {
  // The entry begins with an OCTET STRING where the INTEGER serial belongs.
  const std::string bad = kitSeq(kitTlv(0x04, "x") + kitUtc("240102030405Z"));
  const std::string der = crl(kitSeq(entry(1) + bad + entry(3)));
  NTXASNCertificateList l;
  ASSERT_EQ(kitDecodeAll(l, der), 0);  // the list itself is kept undecoded
  NTXASNRevokedCertificate e;
  NTXASNx500Name none;
  // Serial 1 stands before the bad entry and the search stops at the match, so the bad entry is
  // never reached.
  EXPECT_TRUE(l.tbsCertList.findRevokedCertificate(Serial(1), e, false, none));
  // A try block is used because the error code inside the exception is checked as well as its
  // type.
  try {
    l.tbsCertList.findRevokedCertificate(Serial(3), e, false, none);
    FAIL() << "no exception";
  } catch (const NTXASNException& x) {
    EXPECT_EQ(x.getError(), ASN_WRONG_TYPE);
  }
  // The Ex form meets the same fault while reading, so it reports the code as the decoder's return
  // value and not as an exception.
  NTXASNCertificateListEx ex;
  EXPECT_EQ(kitDecodeAll(ex, der), ASN_WRONG_TYPE);
}

TEST(Crl, IndefiniteRevokedListIsWrittenDefinite) {
  const std::string entries = entry(1) + entry(2);
  // Only the revoked list has indefinite length (30 80 up to 00 00); the SEQUENCEs around it are
  // definite. nextUpdate is left out too.
  const std::string t = kitSeq(kitInt(1) + kAlg + kIssuerA + kitUtc("240101000000Z") + kitBytes("30 80") + entries +
                               kitBytes("00 00"));
  const std::string ber = kitSeq(t + kAlg + kitTlv(0x03, kitBytes("00 01 02")));
  NTXASNCertificateList l;
  ASSERT_EQ(kitDecodeAll(l, ber), 0);
  const std::string der = kitSeq(kitSeq(kitInt(1) + kAlg + kIssuerA + kitUtc("240101000000Z") + kitSeq(entries)) +
                                 kAlg + kitTlv(0x03, kitBytes("00 01 02")));
  EXPECT_EQ(kitEncodeChecked(l), kitHex(der));
  NTXASNRevokedCertificate e;
  NTXASNx500Name none;
  EXPECT_TRUE(l.tbsCertList.findRevokedCertificate(Serial(2), e, false, none));
}

TEST(Crl, Dump) {
  // Nine octets do not fit a 64-bit long, so this serial is set from octets and its entry is
  // assembled from the written INTEGER.
  NTXASNInteger big;
  const unsigned char b[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  big.set_value(b, 9);
  NTXASNBuffer bigDer;
  big.write(bigDer);
  const std::string bigEntry =
      kitSeq(std::string(reinterpret_cast<const char*>(bigDer.get_storage()), bigDer.get_length()) +
             kitUtc("240102030405Z"));
  const std::string der = crl(kitSeq(entry(1) + entry(255) + bigEntry));
  NTXASNCertificateList l;
  ASSERT_EQ(kitDecodeAll(l, der), 0);
  std::ostringstream s;
  l.dump(s);
  // The expected text of the large serial comes from its own dump, so the test fixes where it
  // appears and not how it is formatted. Serial 255 shows as 0xff, without the leading zero octet
  // its DER needs to stay positive.
  std::ostringstream serial;
  big.dump(serial);
  EXPECT_EQ(s.str(), " Issuer [CN=Issuer A]\n thisUpdate: 2024/01/01 00:00:00\n nextUpdate: 2024/02/01 00:00:00\n 3 "
                     "revoked certs.\n S#= 0x1\n S#= 0xff\n S#= " + serial.str());
  // This CRL lacks the version, nextUpdate and the revoked list; the dump then ends after the
  // nextUpdate text with no count line.
  NTXASNCertificateList noNext;
  const std::string t = kitSeq(kAlg + kIssuerA + kitUtc("240101000000Z"));
  ASSERT_EQ(kitDecodeAll(noNext, kitSeq(t + kAlg + kitTlv(0x03, kitBytes("00")))), 0);
  std::ostringstream s2;
  noNext.dump(s2);
  EXPECT_EQ(s2.str(), " Issuer [CN=Issuer A]\n thisUpdate: 2024/01/01 00:00:00\n nextUpdate: <not present>");
}

TEST(CrlReason, Codes) {
  NTXASNXCRLReason r;
  ASSERT_EQ(r.set_value(8L), 0);
  EXPECT_EQ(kitEncodeChecked(r), "0A 01 08");
  // A refused value leaves the stored one alone: the encoding below still shows 8.
  EXPECT_EQ(r.set_value(9L), ASN_INVALID_VALUE);
  EXPECT_EQ(r.set_value(-1L), ASN_INVALID_VALUE);
  EXPECT_EQ(kitEncodeChecked(r), "0A 01 08");
  ASSERT_EQ(kitDecodeAll(r, kitBytes("0A 01 0A")), 0);  // aACompromise decodes
  long code = 0;
  ASSERT_EQ(r.get_value(code), 0);
  EXPECT_EQ(code, 10);
  // The content would be a valid code, but the INTEGER tag is not accepted in place of ENUMERATED.
  EXPECT_EQ(kitDecodeAll(r, kitBytes("02 01 01")), ASN_WRONG_TYPE);
}

TEST(IssuingDistributionPoint, DefaultsAndUnknownMember) {
  NTXASNXIssuingDistributionPoint p;
  // Each BOOLEAN here defaults to FALSE and DER leaves defaults out, so an untouched object is an
  // empty SEQUENCE.
  EXPECT_EQ(kitEncodeChecked(p), "30 00");
  ASSERT_EQ(kitDecodeAll(p, kitBytes("30 00")), 0);
  bool v = true;
  ASSERT_EQ(p.indirectCRL.inner.get_value(v), 0);
  EXPECT_FALSE(v);
  // Member [2] is missing on purpose, so onlyContainsCACerts must read as false between members
  // that are set. The reasons octets 01 02 mean one unused bit and then 0000001, which is bit 6
  // and gives the mask 1 << 6 = 0x40.
  const std::string full = kitSeq(kitTlv(0xA0, kitTlv(0xA0, kitTlv(0x86, "http://x/c.crl"))) +
                                  kitTlv(0x81, kitBytes("FF")) + kitTlv(0x83, kitBytes("01 02")) +
                                  kitTlv(0x84, kitBytes("FF")));
  ASSERT_EQ(kitDecodeAll(p, full), 0);
  ASSERT_EQ(p.onlyContainsUserCerts.inner.get_value(v), 0);
  EXPECT_TRUE(v);
  ASSERT_EQ(p.onlyContainsCACerts.inner.get_value(v), 0);
  EXPECT_FALSE(v);
  long m = 0;
  ASSERT_EQ(p.onlySomeReasons.inner.get_value(m), 0);
  EXPECT_EQ(m, 0x40);  // certificateHold
  EXPECT_EQ(kitEncodeChecked(p), kitHex(full));
  // No member takes tag [5], so the element is left over in the SEQUENCE and reported as
  // unconsumed.
  EXPECT_EQ(kitDecodeAll(p, kitSeq(kitTlv(0x85, kitBytes("FF")))), ASN_UNCONSUMED_DATA);
  // Setting a BOOLEAN to its default is enough to drop it from the encoding, while members without
  // a default must be invalidated.
  p.indirectCRL.inner.set_value(false);
  p.onlyContainsUserCerts.inner.set_value(false);
  p.onlySomeReasons.invalidate_value(NTXASN_INVALIDATE_ALL);
  p.distributionPoint.invalidate_value(NTXASN_INVALIDATE_ALL);
  EXPECT_EQ(kitEncodeChecked(p), "30 00");
}

TEST(RevokedCertificates, BuildManyEntries) {
  NTXASNCertificateListEx x;
  // Decoding a CRL without entries fills the mandatory fields, so that only the list has to be
  // built by hand.
  ASSERT_EQ(kitDecodeAll(x, crl("")), 0);
  NTXASNRevokedCertificates& list = x.tbsCertList.revokedCertificates;
  for (long i = 1; i <= 20000; ++i) {
    // The list keeps ownership of the child; the returned pointer is only for filling it in.
    NTXASNRevokedCertificate* e = list.add_child();
    ASSERT_TRUE(e->get_noParentRecheck());
    e->userCertificate.set_value(i);
    e->revocationDate.set_now();
  }
  EXPECT_TRUE(list.is_present());
  NTXASNBuffer out;
  ASSERT_EQ(x.write(out), 0);
  NTXASNCertificateList l;
  NTXASNCBuffer c(out.get_storage(), out.get_length());
  ASSERT_EQ(l.read(c), 0);
  NTXASNRevokedCertificate e;
  NTXASNx500Name none;
  // The last serial makes the search pass over all 20000 entries.
  EXPECT_TRUE(l.tbsCertList.findRevokedCertificate(Serial(20000), e, false, none));
}

}  // namespace
