// The well-known OID table.
#include "kit/core/asn1/ntxasnoid.h"

#include <cstring>

// The arrays hold plain arcs, one per element, not encoded octets. The certificate and CRL
// extensions share the prefix 2.5.29; this one encodes as 55 1D 23, because 2 and 5 pack into 85
// and 35 is 0x23.
const unsigned NTXASNOID::VALUE_AuthorityKeyIdentifier[4] = {2, 5, 29, 35};
const unsigned NTXASNOID::VALUE_SubjectKeyIdentifier[4] = {2, 5, 29, 14};
const unsigned NTXASNOID::VALUE_KeyUsage[4] = {2, 5, 29, 15};
const unsigned NTXASNOID::VALUE_PrivateKeyUsagePeriod[4] = {2, 5, 29, 16};
const unsigned NTXASNOID::VALUE_SubjectAlternativeName[4] = {2, 5, 29, 17};
const unsigned NTXASNOID::VALUE_IssuerAlternativeName[4] = {2, 5, 29, 18};
const unsigned NTXASNOID::VALUE_BasicConstraints[4] = {2, 5, 29, 19};
const unsigned NTXASNOID::VALUE_CRLDistributionPoints[4] = {2, 5, 29, 31};
const unsigned NTXASNOID::VALUE_ExtendedKeyUsage[4] = {2, 5, 29, 37};
const unsigned NTXASNOID::VALUE_IssuingDistributionPoint[4] = {2, 5, 29, 28};
const unsigned NTXASNOID::VALUE_CertificatePolicies[4] = {2, 5, 29, 32};
const unsigned NTXASNOID::VALUE_PolicyMappings[4] = {2, 5, 29, 33};
const unsigned NTXASNOID::VALUE_NameConstraints[4] = {2, 5, 29, 30};
const unsigned NTXASNOID::VALUE_PolicyConstraints[4] = {2, 5, 29, 36};
// This extension lies under the PKIX arc 1.3.6.1.5.5.7 and not under 2.5.29, so a test on the
// 2.5.29 prefix does not find every extension in the table.
const unsigned NTXASNOID::VALUE_AuthorityInfoAccess[9] = {1, 3, 6, 1, 5, 5, 7, 1, 1};
const unsigned NTXASNOID::VALUE_SubjectDirectoryAttributes[4] = {2, 5, 29, 9};
const unsigned NTXASNOID::VALUE_CRLNumber[4] = {2, 5, 29, 20};
const unsigned NTXASNOID::VALUE_DeltaCRLIndicator[4] = {2, 5, 29, 27};
const unsigned NTXASNOID::VALUE_inhibitAnyPolicy[4] = {2, 5, 29, 54};
const unsigned NTXASNOID::VALUE_certificateIssuer[4] = {2, 5, 29, 29};
// This extends VALUE_CertificatePolicies by a final 0. The zero is a real arc and encodes as a
// byte of its own: 55 1D 20 00 against 55 1D 20. The lookups therefore have to compare the count
// as well as the arcs.
const unsigned NTXASNOID::VALUE_CertificatePolicies_anyPolicy[5] = {2, 5, 29, 32, 0};
const unsigned NTXASNOID::VALUE_PolicyQualifierId_CPSuri[9] = {1, 3, 6, 1, 5, 5, 7, 2, 1};
const unsigned NTXASNOID::VALUE_PolicyQualifierId_UserNotice[9] = {1, 3, 6, 1, 5, 5, 7, 2, 2};
const unsigned NTXASNOID::VALUE_CommonName[4] = {2, 5, 4, 3};
const unsigned NTXASNOID::VALUE_CountryName[4] = {2, 5, 4, 6};
const unsigned NTXASNOID::VALUE_LocalityName[4] = {2, 5, 4, 7};
const unsigned NTXASNOID::VALUE_StateOrProvinceName[4] = {2, 5, 4, 8};
const unsigned NTXASNOID::VALUE_OrganizationName[4] = {2, 5, 4, 10};
const unsigned NTXASNOID::VALUE_OrganizationUnitName[4] = {2, 5, 4, 11};
const unsigned NTXASNOID::VALUE_PostalCode[4] = {2, 5, 4, 17};
// The arc 113549 needs three octets, 86 F7 0D, so the prefix 1.2.840.113549 encodes as 2A 86 48 86
// F7 0D. The PKCS entries below share it.
const unsigned NTXASNOID::VALUE_EmailAddress[7] = {1, 2, 840, 113549, 1, 9, 1};
// The one entry whose first arc is 0: 0 and 9 pack into the single octet 09. The arc 19200300
// takes four octets, 89 93 F2 2C.
const unsigned NTXASNOID::VALUE_DomainComponent[7] = {0, 9, 2342, 19200300, 100, 1, 25};
// The key type and the RSA signature algorithms share 1.2.840.113549.1.1 and differ in the last
// arc alone: 1 names the key, 5 the signature with SHA-1.
const unsigned NTXASNOID::VALUE_RSA[7] = {1, 2, 840, 113549, 1, 1, 1};
const unsigned NTXASNOID::VALUE_DSA[6] = {1, 3, 14, 3, 2, 12};
const unsigned NTXASNOID::VALUE_MD2WithRSASignature[7] = {1, 2, 840, 113549, 1, 1, 2};
const unsigned NTXASNOID::VALUE_MD5WithRSASignature[7] = {1, 2, 840, 113549, 1, 1, 4};
const unsigned NTXASNOID::VALUE_SHA1WithRSASignature[7] = {1, 2, 840, 113549, 1, 1, 5};
const unsigned NTXASNOID::VALUE_SHA256WithRSASignature[7] = {1, 2, 840, 113549, 1, 1, 11};
const unsigned NTXASNOID::VALUE_SHA384WithRSASignature[7] = {1, 2, 840, 113549, 1, 1, 12};
const unsigned NTXASNOID::VALUE_SHA512WithRSASignature[7] = {1, 2, 840, 113549, 1, 1, 13};
// SHA-224 follows SHA-512 here, with 14 after 11, 12 and 13, so the last arc does not grow with
// the digest size.
const unsigned NTXASNOID::VALUE_SHA224WithRSASignature[7] = {1, 2, 840, 113549, 1, 1, 14};
const unsigned NTXASNOID::VALUE_SHA1WithDSASignature[6] = {1, 2, 840, 10040, 4, 3};
// The SHA-2 forms of DSA lie under 2.16.840.1.101.3.4.3, away from the SHA-1 form under
// 1.2.840.10040. Here 1 is SHA-224 and 2 is SHA-256.
const unsigned NTXASNOID::VALUE_SHA224WithDSASignature[9] = {2, 16, 840, 1, 101, 3, 4, 3, 1};
const unsigned NTXASNOID::VALUE_SHA256WithDSASignature[9] = {2, 16, 840, 1, 101, 3, 4, 3, 2};
// Password-based schemes of PKCS #5, under 1.2.840.113549.1.5. The last arc names digest and
// cipher together, so one identifier selects both.
const unsigned NTXASNOID::VALUE_PBEWithMD2AndDESCBC[7] = {1, 2, 840, 113549, 1, 5, 1};
const unsigned NTXASNOID::VALUE_PBEWithMD5AndDESCBC[7] = {1, 2, 840, 113549, 1, 5, 3};
const unsigned NTXASNOID::VALUE_PBEWithSHA1AndDESCBC[7] = {1, 2, 840, 113549, 1, 5, 10};
// These five schemes lie under 1.2.840.113549.1.12.5.1, while the PKCS12pbe entries further down
// use 1.2.840.113549.1.12.1. The last arcs do not carry over: 40-bit RC2 is 5 here and 6 there,
// 128-bit RC2 is 4 here and 5 there.
const unsigned NTXASNOID::VALUE_PBEWithSHA1And40BitRC2[9] = {1, 2, 840, 113549, 1, 12, 5, 1, 5};
const unsigned NTXASNOID::VALUE_PBEWithSHA1And128BitRC2[9] = {1, 2, 840, 113549, 1, 12, 5, 1, 4};
const unsigned NTXASNOID::VALUE_PBEWithSHA1And40BitRC4[9] = {1, 2, 840, 113549, 1, 12, 5, 1, 2};
const unsigned NTXASNOID::VALUE_PBEWithSHA1And128BitRC4[9] = {1, 2, 840, 113549, 1, 12, 5, 1, 1};
// The suffix is part of the name in the table, so string2oid finds this entry only when
// _DEPRECATED is included.
const unsigned NTXASNOID::VALUE_PBEWithSHA1And3DESCBC_DEPRECATED[9] = {1, 2, 840, 113549, 1, 12, 5, 1, 3};
const unsigned NTXASNOID::VALUE_MD5DigestAlgorithm[6] = {1, 2, 840, 113549, 2, 5};
const unsigned NTXASNOID::VALUE_SHA1DigestAlgorithm[6] = {1, 3, 14, 3, 2, 26};
// The SHA-2 digests number 256, 384, 512 and 224 as 1 to 4. The signature lists use other orders:
// last arc 1 means SHA-256 here but SHA-224 in the DSA and ECDSA lists.
const unsigned NTXASNOID::VALUE_SHA256DigestAlgorithm[9] = {2, 16, 840, 1, 101, 3, 4, 2, 1};
const unsigned NTXASNOID::VALUE_SHA384DigestAlgorithm[9] = {2, 16, 840, 1, 101, 3, 4, 2, 2};
const unsigned NTXASNOID::VALUE_SHA512DigestAlgorithm[9] = {2, 16, 840, 1, 101, 3, 4, 2, 3};
const unsigned NTXASNOID::VALUE_SHA224DigestAlgorithm[9] = {2, 16, 840, 1, 101, 3, 4, 2, 4};
const unsigned NTXASNOID::VALUE_SSLStepUpApproval[7] = {2, 16, 840, 1, 113730, 4, 1};
// PKCS #7 content types, under 1.2.840.113549.1.7. They say what kind of content follows, so
// signed data (2) and enveloped data (3) differ in one octet.
const unsigned NTXASNOID::VALUE_PKCS7DataID[7] = {1, 2, 840, 113549, 1, 7, 1};
const unsigned NTXASNOID::VALUE_PKCS7SignedDataID[7] = {1, 2, 840, 113549, 1, 7, 2};
const unsigned NTXASNOID::VALUE_PKCS7EnvelopedDataID[7] = {1, 2, 840, 113549, 1, 7, 3};
const unsigned NTXASNOID::VALUE_PKCS7signedAndEnvelopedDataID[7] = {1, 2, 840, 113549, 1, 7, 4};
const unsigned NTXASNOID::VALUE_PKCS7DigestedDataID[7] = {1, 2, 840, 113549, 1, 7, 5};
const unsigned NTXASNOID::VALUE_PKCS7EncryptedDataID[7] = {1, 2, 840, 113549, 1, 7, 6};
const unsigned NTXASNOID::VALUE_PKCS7dataWithAttributesID[7] = {1, 2, 840, 113549, 1, 7, 7};
const unsigned NTXASNOID::VALUE_PKCS7encryptedPrivateKeyInfoID[7] = {1, 2, 840, 113549, 1, 7, 8};
const unsigned NTXASNOID::VALUE_PKCS9friendlyName[7] = {1, 2, 840, 113549, 1, 9, 20};
const unsigned NTXASNOID::VALUE_PKCS9localKeyID[7] = {1, 2, 840, 113549, 1, 9, 21};
// One arc longer than its neighbours: 22 is the branch for certificate types and the final 1
// selects X.509.
const unsigned NTXASNOID::VALUE_PKCS9x509Certificate[8] = {1, 2, 840, 113549, 1, 9, 22, 1};
const unsigned NTXASNOID::VALUE_PKCS9extensionReq[7] = {1, 2, 840, 113549, 1, 9, 14};
// PKCS #12 bag types, under 1.2.840.113549.1.12.10.1. A plain key bag ends in 1 and a shrouded
// one, whose key is encrypted, in 2.
const unsigned NTXASNOID::VALUE_PKCS12KeyBag[9] = {1, 2, 840, 113549, 1, 12, 10, 1, 1};
const unsigned NTXASNOID::VALUE_PKCS12ShroudedKeyBag[9] = {1, 2, 840, 113549, 1, 12, 10, 1, 2};
const unsigned NTXASNOID::VALUE_PKCS12CertBag[9] = {1, 2, 840, 113549, 1, 12, 10, 1, 3};
const unsigned NTXASNOID::VALUE_PKCS12CrlBag[9] = {1, 2, 840, 113549, 1, 12, 10, 1, 4};
const unsigned NTXASNOID::VALUE_PKCS12SecretBag[9] = {1, 2, 840, 113549, 1, 12, 10, 1, 5};
const unsigned NTXASNOID::VALUE_PKCS12SafeContentsBag[9] = {1, 2, 840, 113549, 1, 12, 10, 1, 6};
const unsigned NTXASNOID::VALUE_pkcs12OfflineTransportMode[8] = {1, 2, 840, 113549, 1, 12, 1, 1};
// These arcs equal those of VALUE_pkcs12OfflineTransportMode. Both names resolve to the same
// identifier, but a search by arcs stops at the earlier row and answers
// pkcs12OfflineTransportMode.
const unsigned NTXASNOID::VALUE_PKCS12pbeWithSHA1And128BitRC4[8] = {1, 2, 840, 113549, 1, 12, 1, 1};
const unsigned NTXASNOID::VALUE_PKCS12pbeWithSHAAnd40BitRC4[8] = {1, 2, 840, 113549, 1, 12, 1, 2};
const unsigned NTXASNOID::VALUE_PKCS12pbeWithSHAAnd3KeyTripleDESCBC[8] = {1, 2, 840, 113549, 1, 12, 1, 3};
const unsigned NTXASNOID::VALUE_PKCS12pbeWithSHAAnd2KeyTripleDESCBC[8] = {1, 2, 840, 113549, 1, 12, 1, 4};
const unsigned NTXASNOID::VALUE_PKCS12pbeWithSHAAnd128BitRC2CBC[8] = {1, 2, 840, 113549, 1, 12, 1, 5};
const unsigned NTXASNOID::VALUE_PKCS12pbeWithSHAAnd40BitRC2CBC[8] = {1, 2, 840, 113549, 1, 12, 1, 6};
// The OCSP access method is the prefix of the seven entries after it, each one arc longer. With
// nine arcs against ten, an exact lookup keeps the method apart from, say, the nonce at
// 1.3.6.1.5.5.7.48.1.2.
const unsigned NTXASNOID::VALUE_PKIX_AD_OCSP[9] = {1, 3, 6, 1, 5, 5, 7, 48, 1};
const unsigned NTXASNOID::VALUE_PKIX_AD_OCSP_basic[10] = {1, 3, 6, 1, 5, 5, 7, 48, 1, 1};
const unsigned NTXASNOID::VALUE_PKIX_AD_OCSP_nonce[10] = {1, 3, 6, 1, 5, 5, 7, 48, 1, 2};
const unsigned NTXASNOID::VALUE_PKIX_AD_OCSP_crl[10] = {1, 3, 6, 1, 5, 5, 7, 48, 1, 3};
const unsigned NTXASNOID::VALUE_PKIX_AD_OCSP_response[10] = {1, 3, 6, 1, 5, 5, 7, 48, 1, 4};
const unsigned NTXASNOID::VALUE_PKIX_AD_OCSP_nocheck[10] = {1, 3, 6, 1, 5, 5, 7, 48, 1, 5};
const unsigned NTXASNOID::VALUE_PKIX_AD_OCSP_archive_cutoff[10] = {1, 3, 6, 1, 5, 5, 7, 48, 1, 6};
const unsigned NTXASNOID::VALUE_PKIX_AD_OCSP_service_locator[10] = {1, 3, 6, 1, 5, 5, 7, 48, 1, 7};
const unsigned NTXASNOID::VALUE_ExtendedKeyUsage_anyExtendedKeyUsage[5] = {2, 5, 29, 37, 0};
const unsigned NTXASNOID::VALUE_ExtendedKeyUsage_serverAuth[9] = {1, 3, 6, 1, 5, 5, 7, 3, 1};
const unsigned NTXASNOID::VALUE_ExtendedKeyUsage_clientAuth[9] = {1, 3, 6, 1, 5, 5, 7, 3, 2};
const unsigned NTXASNOID::VALUE_ExtendedKeyUsage_codeSigning[9] = {1, 3, 6, 1, 5, 5, 7, 3, 3};
const unsigned NTXASNOID::VALUE_ExtendedKeyUsage_emailProtection[9] = {1, 3, 6, 1, 5, 5, 7, 3, 4};
// The numbering jumps from 4 to 8 here, so a purpose cannot be derived by counting entries.
const unsigned NTXASNOID::VALUE_ExtendedKeyUsage_timeStamping[9] = {1, 3, 6, 1, 5, 5, 7, 3, 8};
const unsigned NTXASNOID::VALUE_ExtendedKeyUsage_ocspSigning[9] = {1, 3, 6, 1, 5, 5, 7, 3, 9};
// Second identifiers for algorithms listed above, from the 1.3.14.3.2 arc. Code that compares with
// the PKCS or X9.57 form alone does not match a signature labelled with these.
const unsigned NTXASNOID::VALUE_SHA1WithRSASignature_OIW[6] = {1, 3, 14, 3, 2, 29};
const unsigned NTXASNOID::VALUE_SHA1WithDSASignature_OIW[6] = {1, 3, 14, 3, 2, 27};
const unsigned NTXASNOID::VALUE_EC_NamedCurve_secp256r1[7] = {1, 2, 840, 10045, 3, 1, 7};
const unsigned NTXASNOID::VALUE_EC_NamedCurve_secp384r1[5] = {1, 3, 132, 0, 34};
const unsigned NTXASNOID::VALUE_EC_NamedCurve_secp521r1[5] = {1, 3, 132, 0, 35};
// Names the key type alone; the curve is a separate identifier, such as
// VALUE_EC_NamedCurve_secp256r1.
const unsigned NTXASNOID::VALUE_EC_ecPublicKey[6] = {1, 2, 840, 10045, 2, 1};
const unsigned NTXASNOID::VALUE_EC_ecPrivateKey[9] = {1, 3, 6, 1, 5, 5, 7, 0, 65};
const unsigned NTXASNOID::VALUE_EC_ecdsa_with_SHA1[6] = {1, 2, 840, 10045, 4, 1};
const unsigned NTXASNOID::VALUE_EC_ecdsa[6] = {1, 0, 14888, 3, 0, 4};
// The SHA-2 forms have one more arc than the SHA-1 form: 4.3.1 to 4.3.4 against 4.1 after
// 1.2.840.10045.
const unsigned NTXASNOID::VALUE_EC_ecdsa_with_SHA224[7] = {1, 2, 840, 10045, 4, 3, 1};
const unsigned NTXASNOID::VALUE_EC_ecdsa_with_SHA256[7] = {1, 2, 840, 10045, 4, 3, 2};
const unsigned NTXASNOID::VALUE_EC_ecdsa_with_SHA384[7] = {1, 2, 840, 10045, 4, 3, 3};
const unsigned NTXASNOID::VALUE_EC_ecdsa_with_SHA512[7] = {1, 2, 840, 10045, 4, 3, 4};
// In these six the ninth arc follows the digest, 1 for SHA1 and 2 for SHA256, and the last follows
// the AES key size: 2, 22 and 42 for 128, 192 and 256 bits.
const unsigned NTXASNOID::VALUE_PKCS12pbeWithSHA1AndAES128[12] = {1, 3, 6, 1, 4, 1, 22554, 1, 1, 2, 1, 2};
const unsigned NTXASNOID::VALUE_PKCS12pbeWithSHA1AndAES192[12] = {1, 3, 6, 1, 4, 1, 22554, 1, 1, 2, 1, 22};
const unsigned NTXASNOID::VALUE_PKCS12pbeWithSHA1AndAES256[12] = {1, 3, 6, 1, 4, 1, 22554, 1, 1, 2, 1, 42};
const unsigned NTXASNOID::VALUE_PKCS12pbeWithSHA256AndAES128[12] = {1, 3, 6, 1, 4, 1, 22554, 1, 2, 2, 1, 2};
const unsigned NTXASNOID::VALUE_PKCS12pbeWithSHA256AndAES192[12] = {1, 3, 6, 1, 4, 1, 22554, 1, 2, 2, 1, 22};
const unsigned NTXASNOID::VALUE_PKCS12pbeWithSHA256AndAES256[12] = {1, 3, 6, 1, 4, 1, 22554, 1, 2, 2, 1, 42};
// id-dsa of X9.57, the arc most DSA keys carry; VALUE_DSA is the older OIW arc.  It
// is no row of the table, whose numbers run 1 to 118.
const unsigned NTXASNOID::VALUE_DSA_NEW[6] = {1, 2, 840, 10040, 4, 1};

// Builds a row from one name: the numeric constant, the arcs, their count and the name as text.
// The count comes from sizeof, so VALUE_ must be a true array and not a pointer. For KeyUsage that
// is 16 / 4 = 4 with a 4-byte unsigned. Renaming an entry also changes the string that string2oid
// accepts and dump prints.
#define NTXASNOID_ROW(name) {NTXASNOID::name, NTXASNOID::VALUE_##name, sizeof(NTXASNOID::VALUE_##name) / sizeof(unsigned), #name}

// The lookups below walk this table from the top and take the first match, so order matters only
// where rows share a key. No lookup uses the position as an index. New rows go before the last
// one, whose null arcs pointer ends each walk.
const NTXASNOID::Row NTXASNOID::oidMap[] = {
  NTXASNOID_ROW(AuthorityKeyIdentifier),
  NTXASNOID_ROW(SubjectKeyIdentifier),
  NTXASNOID_ROW(KeyUsage),
  NTXASNOID_ROW(PrivateKeyUsagePeriod),
  NTXASNOID_ROW(SubjectAlternativeName),
  NTXASNOID_ROW(IssuerAlternativeName),
  NTXASNOID_ROW(BasicConstraints),
  NTXASNOID_ROW(CRLDistributionPoints),
  NTXASNOID_ROW(ExtendedKeyUsage),
  NTXASNOID_ROW(IssuingDistributionPoint),
  NTXASNOID_ROW(CertificatePolicies),
  NTXASNOID_ROW(PolicyMappings),
  NTXASNOID_ROW(NameConstraints),
  NTXASNOID_ROW(PolicyConstraints),
  NTXASNOID_ROW(AuthorityInfoAccess),
  NTXASNOID_ROW(SubjectDirectoryAttributes),
  NTXASNOID_ROW(CRLNumber),
  NTXASNOID_ROW(DeltaCRLIndicator),
  NTXASNOID_ROW(inhibitAnyPolicy),
  NTXASNOID_ROW(certificateIssuer),
  NTXASNOID_ROW(CertificatePolicies_anyPolicy),
  NTXASNOID_ROW(PolicyQualifierId_CPSuri),
  NTXASNOID_ROW(PolicyQualifierId_UserNotice),
  NTXASNOID_ROW(CommonName),
  NTXASNOID_ROW(CountryName),
  NTXASNOID_ROW(LocalityName),
  NTXASNOID_ROW(StateOrProvinceName),
  NTXASNOID_ROW(OrganizationName),
  NTXASNOID_ROW(OrganizationUnitName),
  NTXASNOID_ROW(PostalCode),
  NTXASNOID_ROW(EmailAddress),
  NTXASNOID_ROW(DomainComponent),
  NTXASNOID_ROW(RSA),
  NTXASNOID_ROW(DSA),
  NTXASNOID_ROW(MD2WithRSASignature),
  NTXASNOID_ROW(MD5WithRSASignature),
  NTXASNOID_ROW(SHA1WithRSASignature),
  NTXASNOID_ROW(SHA256WithRSASignature),
  NTXASNOID_ROW(SHA384WithRSASignature),
  NTXASNOID_ROW(SHA512WithRSASignature),
  NTXASNOID_ROW(SHA224WithRSASignature),
  NTXASNOID_ROW(SHA1WithDSASignature),
  NTXASNOID_ROW(SHA224WithDSASignature),
  NTXASNOID_ROW(SHA256WithDSASignature),
  NTXASNOID_ROW(PBEWithMD2AndDESCBC),
  NTXASNOID_ROW(PBEWithMD5AndDESCBC),
  NTXASNOID_ROW(PBEWithSHA1AndDESCBC),
  NTXASNOID_ROW(PBEWithSHA1And40BitRC2),
  NTXASNOID_ROW(PBEWithSHA1And128BitRC2),
  NTXASNOID_ROW(PBEWithSHA1And40BitRC4),
  NTXASNOID_ROW(PBEWithSHA1And128BitRC4),
  NTXASNOID_ROW(PBEWithSHA1And3DESCBC_DEPRECATED),
  NTXASNOID_ROW(MD5DigestAlgorithm),
  NTXASNOID_ROW(SHA1DigestAlgorithm),
  NTXASNOID_ROW(SHA256DigestAlgorithm),
  NTXASNOID_ROW(SHA384DigestAlgorithm),
  NTXASNOID_ROW(SHA512DigestAlgorithm),
  NTXASNOID_ROW(SHA224DigestAlgorithm),
  NTXASNOID_ROW(SSLStepUpApproval),
  NTXASNOID_ROW(PKCS7DataID),
  NTXASNOID_ROW(PKCS7SignedDataID),
  NTXASNOID_ROW(PKCS7EnvelopedDataID),
  NTXASNOID_ROW(PKCS7signedAndEnvelopedDataID),
  NTXASNOID_ROW(PKCS7DigestedDataID),
  NTXASNOID_ROW(PKCS7EncryptedDataID),
  NTXASNOID_ROW(PKCS7dataWithAttributesID),
  NTXASNOID_ROW(PKCS7encryptedPrivateKeyInfoID),
  NTXASNOID_ROW(PKCS9friendlyName),
  NTXASNOID_ROW(PKCS9localKeyID),
  NTXASNOID_ROW(PKCS9x509Certificate),
  NTXASNOID_ROW(PKCS9extensionReq),
  NTXASNOID_ROW(PKCS12KeyBag),
  NTXASNOID_ROW(PKCS12ShroudedKeyBag),
  NTXASNOID_ROW(PKCS12CertBag),
  NTXASNOID_ROW(PKCS12CrlBag),
  NTXASNOID_ROW(PKCS12SecretBag),
  NTXASNOID_ROW(PKCS12SafeContentsBag),
  NTXASNOID_ROW(pkcs12OfflineTransportMode),
  NTXASNOID_ROW(PKCS12pbeWithSHA1And128BitRC4),
  NTXASNOID_ROW(PKCS12pbeWithSHAAnd40BitRC4),
  NTXASNOID_ROW(PKCS12pbeWithSHAAnd3KeyTripleDESCBC),
  NTXASNOID_ROW(PKCS12pbeWithSHAAnd2KeyTripleDESCBC),
  NTXASNOID_ROW(PKCS12pbeWithSHAAnd128BitRC2CBC),
  NTXASNOID_ROW(PKCS12pbeWithSHAAnd40BitRC2CBC),
  NTXASNOID_ROW(PKIX_AD_OCSP),
  NTXASNOID_ROW(PKIX_AD_OCSP_basic),
  NTXASNOID_ROW(PKIX_AD_OCSP_nonce),
  NTXASNOID_ROW(PKIX_AD_OCSP_crl),
  NTXASNOID_ROW(PKIX_AD_OCSP_response),
  NTXASNOID_ROW(PKIX_AD_OCSP_nocheck),
  NTXASNOID_ROW(PKIX_AD_OCSP_archive_cutoff),
  NTXASNOID_ROW(PKIX_AD_OCSP_service_locator),
  NTXASNOID_ROW(ExtendedKeyUsage_anyExtendedKeyUsage),
  NTXASNOID_ROW(ExtendedKeyUsage_serverAuth),
  NTXASNOID_ROW(ExtendedKeyUsage_clientAuth),
  NTXASNOID_ROW(ExtendedKeyUsage_codeSigning),
  NTXASNOID_ROW(ExtendedKeyUsage_emailProtection),
  NTXASNOID_ROW(ExtendedKeyUsage_timeStamping),
  NTXASNOID_ROW(ExtendedKeyUsage_ocspSigning),
  NTXASNOID_ROW(SHA1WithRSASignature_OIW),
  NTXASNOID_ROW(SHA1WithDSASignature_OIW),
  NTXASNOID_ROW(EC_NamedCurve_secp256r1),
  NTXASNOID_ROW(EC_NamedCurve_secp384r1),
  NTXASNOID_ROW(EC_NamedCurve_secp521r1),
  NTXASNOID_ROW(EC_ecPublicKey),
  NTXASNOID_ROW(EC_ecPrivateKey),
  NTXASNOID_ROW(EC_ecdsa_with_SHA1),
  NTXASNOID_ROW(EC_ecdsa),
  NTXASNOID_ROW(EC_ecdsa_with_SHA224),
  NTXASNOID_ROW(EC_ecdsa_with_SHA256),
  NTXASNOID_ROW(EC_ecdsa_with_SHA384),
  NTXASNOID_ROW(EC_ecdsa_with_SHA512),
  NTXASNOID_ROW(PKCS12pbeWithSHA1AndAES128),
  NTXASNOID_ROW(PKCS12pbeWithSHA1AndAES192),
  NTXASNOID_ROW(PKCS12pbeWithSHA1AndAES256),
  NTXASNOID_ROW(PKCS12pbeWithSHA256AndAES128),
  NTXASNOID_ROW(PKCS12pbeWithSHA256AndAES192),
  NTXASNOID_ROW(PKCS12pbeWithSHA256AndAES256),
  {0, nullptr, 0, nullptr}};

// Finds a name by its numeric constant. An unlisted number gives null, so callers have to test the
// result before printing it.
const char* NTXASNOID::oid2String(int type) {
  // The loop ends on the null arcs pointer before the terminator's type is compared, so its 0
  // cannot match and its null name is not returned as a hit.
  for (const Row* r = oidMap; r->arcs; ++r)
    if (r->type == type) return r->name;
  return nullptr;
}

const char* NTXASNOID::oid2String(const unsigned* arcs, unsigned count) {
  // A null list with a count would be read by memcmp. Null with count 0 may go on: no row has zero
  // arcs, so the count test fails each time and the result is null.
  if (!arcs && count) return nullptr;
  // The counts are compared first, so memcmp reads no further than either array reaches.
  for (const Row* r = oidMap; r->arcs; ++r)
    if (r->count == count && std::memcmp(r->arcs, arcs, count * sizeof(unsigned)) == 0) return r->name;
  return nullptr;
}

// Reverse lookup from a name to its arcs. The result points into the static arrays, so it stays
// valid for the life of the program and must not be freed. NTXASNObjectID::set_value copies it
// into its own array.
bool NTXASNOID::string2oid(const unsigned*& arcs, unsigned& count, const char* name) {
  if (!name) return false;
  for (const Row* r = oidMap; r->arcs; ++r) {
    if (std::strcmp(r->name, name) == 0) {
      arcs = r->arcs;
      count = r->count;
      return true;
    }
  }
  // On failure arcs and count keep what they held before, so a caller may use them only after
  // true.
  return false;
}
