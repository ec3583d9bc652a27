// NTXASNOID: the kit's table of well-known object identifiers.  Each row has a
// number (NTXASNOID::Type, 1 to 119 in table order), its arcs (exported as
// NTXASNOID::VALUE_<name>) and its name.  Lookups walk the rows in order and the
// first match wins; they return pointers into the static table.
#pragma once

// Translates between three views of an object identifier: a number that code can switch on, the
// arcs that go into an encoding, and a text name. Everything here is static and const, so no
// instance is needed, and a pointer obtained from a lookup is borrowed and must not be freed.
// NTXASNObjectID builds on it: its display_name turns held arcs into a name, and its set_value for
// text turns an exact name into arcs. Code that already knows which identifier it wants can skip
// the lookup and use the exported arc array together with its length.
class NTXASNOID {
 public:
  // Every number is written out, so adding or removing an enumerator does not silently shift the
  // others. The numbers also travel as plain int, in Row and in oid2String, where the compiler
  // cannot check them against this list. No enumerator is 0, so a zeroed int matches none of them.
  enum Type {
    AuthorityKeyIdentifier = 1,
    SubjectKeyIdentifier = 2,
    KeyUsage = 3,
    PrivateKeyUsagePeriod = 4,
    SubjectAlternativeName = 5,
    IssuerAlternativeName = 6,
    BasicConstraints = 7,
    CRLDistributionPoints = 8,
    ExtendedKeyUsage = 9,
    IssuingDistributionPoint = 10,
    CertificatePolicies = 11,
    PolicyMappings = 12,
    NameConstraints = 13,
    PolicyConstraints = 14,
    AuthorityInfoAccess = 15,
    SubjectDirectoryAttributes = 16,
    CRLNumber = 17,
    DeltaCRLIndicator = 18,
    inhibitAnyPolicy = 19,
    certificateIssuer = 20,
    CertificatePolicies_anyPolicy = 21,
    PolicyQualifierId_CPSuri = 22,
    // RSA and DSA name kinds of key, while 35 to 44 each name a digest paired with one of those
    // keys. A key's algorithm and a signature's algorithm therefore need different enumerators.
    PolicyQualifierId_UserNotice = 23,
    CommonName = 24,
    CountryName = 25,
    LocalityName = 26,
    StateOrProvinceName = 27,
    OrganizationName = 28,
    OrganizationUnitName = 29,
    PostalCode = 30,
    // SHA-224 comes after SHA-512 here but before SHA-256 in the DSA and ECDSA groups. Numbers
    // cannot be mapped between families by a fixed offset: SHA-1 goes from 37 to 42, a step of 5,
    // but SHA-256 from 38 to 44, a step of 6.
    EmailAddress = 31,
    DomainComponent = 32,
    RSA = 33,
    DSA = 34,
    MD2WithRSASignature = 35,
    MD5WithRSASignature = 36,
    SHA1WithRSASignature = 37,
    SHA256WithRSASignature = 38,
    SHA384WithRSASignature = 39,
    SHA512WithRSASignature = 40,
    // Not the same identifier as PKCS12pbeWithSHA1And128BitRC4 (79), despite the similar name. The
    // arrays differ in length, 9 arcs here and 8 there, so a lookup by arcs tells the two apart.
    SHA224WithRSASignature = 41,
    SHA1WithDSASignature = 42,
    SHA224WithDSASignature = 43,
    SHA256WithDSASignature = 44,
    PBEWithMD2AndDESCBC = 45,
    PBEWithMD5AndDESCBC = 46,
    PBEWithSHA1AndDESCBC = 47,
    PBEWithSHA1And40BitRC2 = 48,
    PBEWithSHA1And128BitRC2 = 49,
    PBEWithSHA1And40BitRC4 = 50,
    PBEWithSHA1And128BitRC4 = 51,
    PBEWithSHA1And3DESCBC_DEPRECATED = 52,
    MD5DigestAlgorithm = 53,
    SHA1DigestAlgorithm = 54,
    SHA256DigestAlgorithm = 55,
    SHA384DigestAlgorithm = 56,
    SHA512DigestAlgorithm = 57,
    SHA224DigestAlgorithm = 58,
    SSLStepUpApproval = 59,
    PKCS7DataID = 60,
    PKCS7SignedDataID = 61,
    PKCS7EnvelopedDataID = 62,
    PKCS7signedAndEnvelopedDataID = 63,
    PKCS7DigestedDataID = 64,
    PKCS7EncryptedDataID = 65,
    PKCS7dataWithAttributesID = 66,
    PKCS7encryptedPrivateKeyInfoID = 67,
    PKCS9friendlyName = 68,
    PKCS9localKeyID = 69,
    PKCS9x509Certificate = 70,
    PKCS9extensionReq = 71,
    PKCS12KeyBag = 72,
    PKCS12ShroudedKeyBag = 73,
    PKCS12CertBag = 74,
    PKCS12CrlBag = 75,
    PKCS12SecretBag = 76,
    PKCS12SafeContentsBag = 77,
    pkcs12OfflineTransportMode = 78,
    PKCS12pbeWithSHA1And128BitRC4 = 79,
    PKCS12pbeWithSHAAnd40BitRC4 = 80,
    PKCS12pbeWithSHAAnd3KeyTripleDESCBC = 81,
    PKCS12pbeWithSHAAnd2KeyTripleDESCBC = 82,
    PKCS12pbeWithSHAAnd128BitRC2CBC = 83,
    PKCS12pbeWithSHAAnd40BitRC2CBC = 84,
    PKIX_AD_OCSP = 85,
    PKIX_AD_OCSP_basic = 86,
    PKIX_AD_OCSP_nonce = 87,
    PKIX_AD_OCSP_crl = 88,
    PKIX_AD_OCSP_response = 89,
    // A second identifier for an algorithm that also has number 37; likewise 101 repeats 42. Code
    // that asks whether a signature is SHA-1 with RSA has to accept both numbers, because the arcs
    // differ (6 here, 7 for 37).
    PKIX_AD_OCSP_nocheck = 90,
    PKIX_AD_OCSP_archive_cutoff = 91,
    // The curves are parameters, not algorithms: an EC key carries EC_ecPublicKey as its algorithm
    // and one of these three beside it.
    PKIX_AD_OCSP_service_locator = 92,
    ExtendedKeyUsage_anyExtendedKeyUsage = 93,
    ExtendedKeyUsage_serverAuth = 94,
    ExtendedKeyUsage_clientAuth = 95,
    ExtendedKeyUsage_codeSigning = 96,
    ExtendedKeyUsage_emailProtection = 97,
    // Names no digest, yet sits between the SHA-1 and SHA-224 entries, so a loop over 107 to 112
    // does not meet one digest per step.
    ExtendedKeyUsage_timeStamping = 98,
    ExtendedKeyUsage_ocspSigning = 99,
    SHA1WithRSASignature_OIW = 100,
    SHA1WithDSASignature_OIW = 101,
    EC_NamedCurve_secp256r1 = 102,
    EC_NamedCurve_secp384r1 = 103,
    EC_NamedCurve_secp521r1 = 104,
    EC_ecPublicKey = 105,
    EC_ecPrivateKey = 106,
    EC_ecdsa_with_SHA1 = 107,
    EC_ecdsa = 108,
    EC_ecdsa_with_SHA224 = 109,
    EC_ecdsa_with_SHA256 = 110,
    EC_ecdsa_with_SHA384 = 111,
    EC_ecdsa_with_SHA512 = 112,
    PKCS12pbeWithSHA1AndAES128 = 113,
    PKCS12pbeWithSHA1AndAES192 = 114,
    PKCS12pbeWithSHA1AndAES256 = 115,
    PKCS12pbeWithSHA256AndAES128 = 116,
    PKCS12pbeWithSHA256AndAES192 = 117,
    PKCS12pbeWithSHA256AndAES256 = 118,
  };

  // Plain data without a destructor: both pointers are borrowed, and copying a row copies the
  // pointers, not the arcs or the text.
  struct Row {
    // Holds a Type value as int; oid2String(int) finds its row by this number.
    int type;
    const unsigned* arcs;  // null in the terminating row
    // Number of arcs, not bytes. It is needed because arcs is a bare pointer that has lost the
    // array's bound, and an arc of 0 is legal, so zero cannot mark the end.
    unsigned count;
    // Both output and search key: string2oid compares it exactly, so changing its spelling or case
    // also changes which names NTXASNObjectID::set_value accepts.
    const char* name;
  };
  // The rows, followed by a terminating row with null arcs.
  static const Row oidMap[];

  // The name of the row with this number; null when none.
  static const char* oid2String(int type);
  // The name of the first row with exactly these arcs; null when none.
  static const char* oid2String(const unsigned* arcs, unsigned count);
  // The arcs of the first row with exactly this name (case-sensitive); false (the
  // outputs untouched) for a null or unknown name.
  static bool string2oid(const unsigned*& arcs, unsigned& count, const char* name);

  // The bound is the number of arcs, and having it in the declaration lets users write
  // sizeof(array) / sizeof(unsigned) for the count. The definition must agree with it: too many
  // numbers do not compile, while too few are padded with zero arcs, which makes a different
  // identifier.
  static const unsigned VALUE_AuthorityKeyIdentifier[4];
  static const unsigned VALUE_SubjectKeyIdentifier[4];
  static const unsigned VALUE_KeyUsage[4];
  static const unsigned VALUE_PrivateKeyUsagePeriod[4];
  static const unsigned VALUE_SubjectAlternativeName[4];
  static const unsigned VALUE_IssuerAlternativeName[4];
  static const unsigned VALUE_BasicConstraints[4];
  static const unsigned VALUE_CRLDistributionPoints[4];
  static const unsigned VALUE_ExtendedKeyUsage[4];
  static const unsigned VALUE_IssuingDistributionPoint[4];
  static const unsigned VALUE_CertificatePolicies[4];
  static const unsigned VALUE_PolicyMappings[4];
  static const unsigned VALUE_NameConstraints[4];
  static const unsigned VALUE_PolicyConstraints[4];
  // Nine arcs among extensions of four, because this one belongs to the PKIX branch
  // 1.3.6.1.5.5.7.1 and not to 2.5.29. A test on the 2.5.29 prefix would miss it.
  static const unsigned VALUE_AuthorityInfoAccess[9];
  static const unsigned VALUE_SubjectDirectoryAttributes[4];
  static const unsigned VALUE_CRLNumber[4];
  static const unsigned VALUE_DeltaCRLIndicator[4];
  static const unsigned VALUE_inhibitAnyPolicy[4];
  static const unsigned VALUE_certificateIssuer[4];
  static const unsigned VALUE_CertificatePolicies_anyPolicy[5];
  static const unsigned VALUE_PolicyQualifierId_CPSuri[9];
  static const unsigned VALUE_PolicyQualifierId_UserNotice[9];
  static const unsigned VALUE_CommonName[4];
  static const unsigned VALUE_CountryName[4];
  static const unsigned VALUE_LocalityName[4];
  static const unsigned VALUE_StateOrProvinceName[4];
  static const unsigned VALUE_OrganizationName[4];
  static const unsigned VALUE_OrganizationUnitName[4];
  static const unsigned VALUE_PostalCode[4];
  // This and the next attribute have 7 arcs, unlike the 4 of the name attributes before them, so
  // parts of a distinguished name cannot be recognised by length or by one common prefix.
  static const unsigned VALUE_EmailAddress[7];
  static const unsigned VALUE_DomainComponent[7];
  static const unsigned VALUE_RSA[7];
  // As long as VALUE_DSA_NEW, so telling the two apart takes a comparison of the arcs and not just
  // of the count.
  static const unsigned VALUE_DSA[6];
  static const unsigned VALUE_MD2WithRSASignature[7];
  static const unsigned VALUE_MD5WithRSASignature[7];
  static const unsigned VALUE_SHA1WithRSASignature[7];
  static const unsigned VALUE_SHA256WithRSASignature[7];
  static const unsigned VALUE_SHA384WithRSASignature[7];
  static const unsigned VALUE_SHA512WithRSASignature[7];
  static const unsigned VALUE_SHA224WithRSASignature[7];
  static const unsigned VALUE_SHA1WithDSASignature[6];
  static const unsigned VALUE_SHA224WithDSASignature[9];
  static const unsigned VALUE_SHA256WithDSASignature[9];
  static const unsigned VALUE_PBEWithMD2AndDESCBC[7];
  static const unsigned VALUE_PBEWithMD5AndDESCBC[7];
  static const unsigned VALUE_PBEWithSHA1AndDESCBC[7];
  static const unsigned VALUE_PBEWithSHA1And40BitRC2[9];
  static const unsigned VALUE_PBEWithSHA1And128BitRC2[9];
  static const unsigned VALUE_PBEWithSHA1And40BitRC4[9];
  static const unsigned VALUE_PBEWithSHA1And128BitRC4[9];
  static const unsigned VALUE_PBEWithSHA1And3DESCBC_DEPRECATED[9];
  static const unsigned VALUE_MD5DigestAlgorithm[6];
  static const unsigned VALUE_SHA1DigestAlgorithm[6];
  static const unsigned VALUE_SHA256DigestAlgorithm[9];
  static const unsigned VALUE_SHA384DigestAlgorithm[9];
  static const unsigned VALUE_SHA512DigestAlgorithm[9];
  static const unsigned VALUE_SHA224DigestAlgorithm[9];
  static const unsigned VALUE_SSLStepUpApproval[7];
  static const unsigned VALUE_PKCS7DataID[7];
  static const unsigned VALUE_PKCS7SignedDataID[7];
  static const unsigned VALUE_PKCS7EnvelopedDataID[7];
  static const unsigned VALUE_PKCS7signedAndEnvelopedDataID[7];
  static const unsigned VALUE_PKCS7DigestedDataID[7];
  static const unsigned VALUE_PKCS7EncryptedDataID[7];
  static const unsigned VALUE_PKCS7dataWithAttributesID[7];
  static const unsigned VALUE_PKCS7encryptedPrivateKeyInfoID[7];
  static const unsigned VALUE_PKCS9friendlyName[7];
  static const unsigned VALUE_PKCS9localKeyID[7];
  // One arc more than its PKCS9 neighbours, because certificate types have a level of their own
  // below the PKCS #9 attributes.
  static const unsigned VALUE_PKCS9x509Certificate[8];
  static const unsigned VALUE_PKCS9extensionReq[7];
  static const unsigned VALUE_PKCS12KeyBag[9];
  static const unsigned VALUE_PKCS12ShroudedKeyBag[9];
  static const unsigned VALUE_PKCS12CertBag[9];
  static const unsigned VALUE_PKCS12CrlBag[9];
  static const unsigned VALUE_PKCS12SecretBag[9];
  static const unsigned VALUE_PKCS12SafeContentsBag[9];
  static const unsigned VALUE_pkcs12OfflineTransportMode[8];
  static const unsigned VALUE_PKCS12pbeWithSHA1And128BitRC4[8];
  static const unsigned VALUE_PKCS12pbeWithSHAAnd40BitRC4[8];
  static const unsigned VALUE_PKCS12pbeWithSHAAnd3KeyTripleDESCBC[8];
  static const unsigned VALUE_PKCS12pbeWithSHAAnd2KeyTripleDESCBC[8];
  static const unsigned VALUE_PKCS12pbeWithSHAAnd128BitRC2CBC[8];
  static const unsigned VALUE_PKCS12pbeWithSHAAnd40BitRC2CBC[8];
  static const unsigned VALUE_PKIX_AD_OCSP[9];
  // This and the six arrays after it have one arc more than VALUE_PKIX_AD_OCSP, which is their
  // parent. Lookups compare complete lists, so the parent's 9 arcs never match a child's row.
  static const unsigned VALUE_PKIX_AD_OCSP_basic[10];
  static const unsigned VALUE_PKIX_AD_OCSP_nonce[10];
  static const unsigned VALUE_PKIX_AD_OCSP_crl[10];
  static const unsigned VALUE_PKIX_AD_OCSP_response[10];
  static const unsigned VALUE_PKIX_AD_OCSP_nocheck[10];
  static const unsigned VALUE_PKIX_AD_OCSP_archive_cutoff[10];
  static const unsigned VALUE_PKIX_AD_OCSP_service_locator[10];
  // Five arcs where the other six purposes have 9: it hangs below the extension's identifier, as
  // anyPolicy does below its own.
  static const unsigned VALUE_ExtendedKeyUsage_anyExtendedKeyUsage[5];
  static const unsigned VALUE_ExtendedKeyUsage_serverAuth[9];
  static const unsigned VALUE_ExtendedKeyUsage_clientAuth[9];
  static const unsigned VALUE_ExtendedKeyUsage_codeSigning[9];
  static const unsigned VALUE_ExtendedKeyUsage_emailProtection[9];
  static const unsigned VALUE_ExtendedKeyUsage_timeStamping[9];
  static const unsigned VALUE_ExtendedKeyUsage_ocspSigning[9];
  static const unsigned VALUE_SHA1WithRSASignature_OIW[6];
  static const unsigned VALUE_SHA1WithDSASignature_OIW[6];
  // Seven arcs against 5 for the two larger curves, which come from a different branch, so curves
  // share no prefix to test for.
  static const unsigned VALUE_EC_NamedCurve_secp256r1[7];
  static const unsigned VALUE_EC_NamedCurve_secp384r1[5];
  static const unsigned VALUE_EC_NamedCurve_secp521r1[5];
  static const unsigned VALUE_EC_ecPublicKey[6];
  static const unsigned VALUE_EC_ecPrivateKey[9];
  static const unsigned VALUE_EC_ecdsa_with_SHA1[6];
  static const unsigned VALUE_EC_ecdsa[6];
  static const unsigned VALUE_EC_ecdsa_with_SHA224[7];
  static const unsigned VALUE_EC_ecdsa_with_SHA256[7];
  static const unsigned VALUE_EC_ecdsa_with_SHA384[7];
  static const unsigned VALUE_EC_ecdsa_with_SHA512[7];
  // The six arrays from here on are the longest in the class, with 12 arcs; the shortest have 4.
  // Code that copies arcs into a fixed buffer must allow for this length.
  static const unsigned VALUE_PKCS12pbeWithSHA1AndAES128[12];
  static const unsigned VALUE_PKCS12pbeWithSHA1AndAES192[12];
  static const unsigned VALUE_PKCS12pbeWithSHA1AndAES256[12];
  static const unsigned VALUE_PKCS12pbeWithSHA256AndAES128[12];
  static const unsigned VALUE_PKCS12pbeWithSHA256AndAES192[12];
  static const unsigned VALUE_PKCS12pbeWithSHA256AndAES256[12];
  // Not a row of the table: the X9.57 id-dsa arcs, for recognising DSA keys.
  static const unsigned VALUE_DSA_NEW[6];
};
