// The 88 make operations of the provider interface, in slot order: the one list from
// which the interface, the composite provider's dispatch and every provider that
// answers many of them are written.  The two ECDSA key-pair generators share their
// method id.
//
//   X(method id, operation, kind returned, (parameters), (arguments))
#pragma once

#define NTXKRY_MAKE_OPERATIONS(X) \
  X(AFMID_RANDOMDATAGEN_DEFAULT, make_Default_RandomDataGenAlgorithm, NTXKRYRandomDataGenAlgorithm, (const NTXASNCBuffer* seed), (seed)) \
  X(AFMID_PUBLICKEYCOMPUTE_ECDH, make_ECDH_PublicKeyComputeAlgorithm, NTXKRYPublicKeyComputeAlgorithm, (const NTXKRYKey& partnerKey), (partnerKey)) \
  X(AFMID_PUBLICKEYGEN_RSA, make_RSA_PublicKeyGenAlgorithm, NTXKRYPublicKeyGenAlgorithm, (unsigned long bits), (bits)) \
  X(AFMID_PUBLICKEYGEN_DSA, make_DSA_PublicKeyGenAlgorithm, NTXKRYPublicKeyGenAlgorithm, (unsigned long bits), (bits)) \
  X(AFMID_PUBLICKEYGEN_ECDSA, make_ECDSA_PublicKeyGenAlgorithm, NTXKRYPublicKeyGenAlgorithm, (unsigned long bits), (bits)) \
  X(AFMID_PUBLICKEYGEN_ECDSA, make_ECDSA_PublicKeyGenAlgorithm, NTXKRYPublicKeyGenAlgorithm, (const NTXASNECParameters& parameters), (parameters)) \
  X(AFMID_SECRETKEYGEN_DES, make_DES_SecretKeyGenAlgorithm, NTXKRYSecretKeyGenAlgorithm, (), ()) \
  X(AFMID_SECRETKEYGEN_DES2KEY, make_DES2KEY_SecretKeyGenAlgorithm, NTXKRYSecretKeyGenAlgorithm, (), ()) \
  X(AFMID_SECRETKEYGEN_DES3KEY, make_DES3KEY_SecretKeyGenAlgorithm, NTXKRYSecretKeyGenAlgorithm, (), ()) \
  X(AFMID_SECRETKEYGEN_RC2, make_RC2_SecretKeyGenAlgorithm, NTXKRYSecretKeyGenAlgorithm, (unsigned long bits), (bits)) \
  X(AFMID_SECRETKEYGEN_RC4, make_RC4_SecretKeyGenAlgorithm, NTXKRYSecretKeyGenAlgorithm, (unsigned long bits), (bits)) \
  X(AFMID_SECRETKEYGEN_PBEDESWithMD2, make_PBEDESWithMD2_SecretKeyGenAlgorithm, NTXKRYSecretKeyGenAlgorithm, (const NTXASNCBuffer& password, const NTXASNCBuffer& salt, unsigned long iterations), (password, salt, iterations)) \
  X(AFMID_SECRETKEYGEN_PBEDESWithMD5, make_PBEDESWithMD5_SecretKeyGenAlgorithm, NTXKRYSecretKeyGenAlgorithm, (const NTXASNCBuffer& password, const NTXASNCBuffer& salt, unsigned long iterations), (password, salt, iterations)) \
  X(AFMID_SECRETKEYGEN_PBEDESWithSHA1, make_PBEDESWithSHA1_SecretKeyGenAlgorithm, NTXKRYSecretKeyGenAlgorithm, (const NTXASNCBuffer& password, const NTXASNCBuffer& salt, unsigned long iterations), (password, salt, iterations)) \
  X(AFMID_SECRETKEYGEN_PFXDES3KEYWithSHA1, make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm, NTXKRYSecretKeyGenAlgorithm, (const NTXASNCBuffer& password, const NTXASNCBuffer& salt, unsigned long iterations), (password, salt, iterations)) \
  X(AFMID_SECRETKEYGEN_PFXRC2WithSHA1, make_PFXRC2WithSHA1_SecretKeyGenAlgorithm, NTXKRYSecretKeyGenAlgorithm, (unsigned long bits, const NTXASNCBuffer& password, const NTXASNCBuffer& salt, unsigned long iterations), (bits, password, salt, iterations)) \
  X(AFMID_SECRETKEYGEN_PFXRC4WithSHA1, make_PFXRC4WithSHA1_SecretKeyGenAlgorithm, NTXKRYSecretKeyGenAlgorithm, (unsigned long bits, const NTXASNCBuffer& password, const NTXASNCBuffer& salt, unsigned long iterations), (bits, password, salt, iterations)) \
  X(AFMID_SECRETKEYGEN_AES, make_AES_SecretKeyGenAlgorithm, NTXKRYSecretKeyGenAlgorithm, (unsigned long bits), (bits)) \
  X(AFMID_DIGEST_MD2, make_MD2_DigestAlgorithm, NTXKRYDigestAlgorithm, (), ()) \
  X(AFMID_DIGEST_MD5, make_MD5_DigestAlgorithm, NTXKRYDigestAlgorithm, (), ()) \
  X(AFMID_DIGEST_SHA1, make_SHA1_DigestAlgorithm, NTXKRYDigestAlgorithm, (), ()) \
  X(AFMID_DIGEST_SHA256, make_SHA256_DigestAlgorithm, NTXKRYDigestAlgorithm, (), ()) \
  X(AFMID_DIGEST_SHA384, make_SHA384_DigestAlgorithm, NTXKRYDigestAlgorithm, (), ()) \
  X(AFMID_DIGEST_SHA512, make_SHA512_DigestAlgorithm, NTXKRYDigestAlgorithm, (), ()) \
  X(AFMID_DIGEST_SHA224, make_SHA224_DigestAlgorithm, NTXKRYDigestAlgorithm, (), ()) \
  X(AFMID_KEYEDDIGEST_MD2, make_MD2_KeyedDigestAlgorithm, NTXKRYDigestAlgorithm, (const NTXASNCBuffer& macKey), (macKey)) \
  X(AFMID_KEYEDDIGEST_MD5, make_MD5_KeyedDigestAlgorithm, NTXKRYDigestAlgorithm, (const NTXASNCBuffer& macKey), (macKey)) \
  X(AFMID_KEYEDDIGEST_SHA1, make_SHA1_KeyedDigestAlgorithm, NTXKRYDigestAlgorithm, (const NTXASNCBuffer& macKey), (macKey)) \
  X(AFMID_KEYEDDIGEST_SHA256, make_SHA256_KeyedDigestAlgorithm, NTXKRYDigestAlgorithm, (const NTXASNCBuffer& macKey), (macKey)) \
  X(AFMID_KEYEDDIGEST_SHA384, make_SHA384_KeyedDigestAlgorithm, NTXKRYDigestAlgorithm, (const NTXASNCBuffer& macKey), (macKey)) \
  X(AFMID_KEYEDDIGEST_SHA512, make_SHA512_KeyedDigestAlgorithm, NTXKRYDigestAlgorithm, (const NTXASNCBuffer& macKey), (macKey)) \
  X(AFMID_KEYEDDIGEST_SHA224, make_SHA224_KeyedDigestAlgorithm, NTXKRYDigestAlgorithm, (const NTXASNCBuffer& macKey), (macKey)) \
  X(AFMID_SIGNATURE_MD2WithRSA, make_MD2WithRSA_SignatureAlgorithm, NTXKRYSignatureAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_SIGNATURE_MD5WithRSA, make_MD5WithRSA_SignatureAlgorithm, NTXKRYSignatureAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_SIGNATURE_SHA1WithRSA, make_SHA1WithRSA_SignatureAlgorithm, NTXKRYSignatureAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_SIGNATURE_SHA1WithDSA, make_SHA1WithDSA_SignatureAlgorithm, NTXKRYSignatureAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_SIGNATURE_SHA256WithRSA, make_SHA256WithRSA_SignatureAlgorithm, NTXKRYSignatureAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_SIGNATURE_SHA256WithDSA, make_SHA256WithDSA_SignatureAlgorithm, NTXKRYSignatureAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_SIGNATURE_SHA384WithRSA, make_SHA384WithRSA_SignatureAlgorithm, NTXKRYSignatureAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_SIGNATURE_SHA384WithDSA, make_SHA384WithDSA_SignatureAlgorithm, NTXKRYSignatureAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_SIGNATURE_SHA512WithRSA, make_SHA512WithRSA_SignatureAlgorithm, NTXKRYSignatureAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_SIGNATURE_SHA512WithDSA, make_SHA512WithDSA_SignatureAlgorithm, NTXKRYSignatureAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_SIGNATURE_SHA224WithRSA, make_SHA224WithRSA_SignatureAlgorithm, NTXKRYSignatureAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_SIGNATURE_SHA224WithDSA, make_SHA224WithDSA_SignatureAlgorithm, NTXKRYSignatureAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_SIGNATURE_ECDSAWithSHA1, make_ECDSAWithSHA1_SignatureAlgorithm, NTXKRYSignatureAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_SIGNATURE_ECDSAWithSHA256, make_ECDSAWithSHA256_SignatureAlgorithm, NTXKRYSignatureAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_SIGNATURE_ECDSAWithSHA384, make_ECDSAWithSHA384_SignatureAlgorithm, NTXKRYSignatureAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_SIGNATURE_ECDSAWithSHA512, make_ECDSAWithSHA512_SignatureAlgorithm, NTXKRYSignatureAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_SIGNATURE_ECDSAWithSHA224, make_ECDSAWithSHA224_SignatureAlgorithm, NTXKRYSignatureAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_VERIFICATION_MD2WithRSA, make_MD2WithRSA_VerificationAlgorithm, NTXKRYVerificationAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_VERIFICATION_MD5WithRSA, make_MD5WithRSA_VerificationAlgorithm, NTXKRYVerificationAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_VERIFICATION_SHA1WithRSA, make_SHA1WithRSA_VerificationAlgorithm, NTXKRYVerificationAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_VERIFICATION_SHA1WithDSA, make_SHA1WithDSA_VerificationAlgorithm, NTXKRYVerificationAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_VERIFICATION_SHA256WithRSA, make_SHA256WithRSA_VerificationAlgorithm, NTXKRYVerificationAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_VERIFICATION_SHA256WithDSA, make_SHA256WithDSA_VerificationAlgorithm, NTXKRYVerificationAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_VERIFICATION_SHA384WithRSA, make_SHA384WithRSA_VerificationAlgorithm, NTXKRYVerificationAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_VERIFICATION_SHA384WithDSA, make_SHA384WithDSA_VerificationAlgorithm, NTXKRYVerificationAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_VERIFICATION_SHA512WithRSA, make_SHA512WithRSA_VerificationAlgorithm, NTXKRYVerificationAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_VERIFICATION_SHA512WithDSA, make_SHA512WithDSA_VerificationAlgorithm, NTXKRYVerificationAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_VERIFICATION_SHA224WithRSA, make_SHA224WithRSA_VerificationAlgorithm, NTXKRYVerificationAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_VERIFICATION_SHA224WithDSA, make_SHA224WithDSA_VerificationAlgorithm, NTXKRYVerificationAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_VERIFICATION_ECDSAWithSHA1, make_ECDSAWithSHA1_VerificationAlgorithm, NTXKRYVerificationAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_VERIFICATION_ECDSAWithSHA256, make_ECDSAWithSHA256_VerificationAlgorithm, NTXKRYVerificationAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_VERIFICATION_ECDSAWithSHA384, make_ECDSAWithSHA384_VerificationAlgorithm, NTXKRYVerificationAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_VERIFICATION_ECDSAWithSHA512, make_ECDSAWithSHA512_VerificationAlgorithm, NTXKRYVerificationAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_VERIFICATION_ECDSAWithSHA224, make_ECDSAWithSHA224_VerificationAlgorithm, NTXKRYVerificationAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_ENCRYPTION_RSAPKCS, make_RSAPKCS_EncryptionAlgorithm, NTXKRYEncryptionAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_ENCRYPTION_RSA, make_RSA_EncryptionAlgorithm, NTXKRYEncryptionAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_ENCRYPTION_DESCBCIV8, make_DESCBCIV8_EncryptionAlgorithm, NTXKRYEncryptionAlgorithm, (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding), (key, iv, padding)) \
  X(AFMID_ENCRYPTION_DES2KEYEDECBCIV8, make_DES2KEYEDECBCIV8_EncryptionAlgorithm, NTXKRYEncryptionAlgorithm, (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding), (key, iv, padding)) \
  X(AFMID_ENCRYPTION_DES3KEYEDECBCIV8, make_DES3KEYEDECBCIV8_EncryptionAlgorithm, NTXKRYEncryptionAlgorithm, (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding), (key, iv, padding)) \
  X(AFMID_ENCRYPTION_RC2CBCIV8, make_RC2CBCIV8_EncryptionAlgorithm, NTXKRYEncryptionAlgorithm, (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding), (key, iv, padding)) \
  X(AFMID_ENCRYPTION_RC4, make_RC4_EncryptionAlgorithm, NTXKRYEncryptionAlgorithm, (const NTXKRYKey& key), (key)) \
  X(AFMID_ENCRYPTION_AESCBC, make_AESCBC_EncryptionAlgorithm, NTXKRYEncryptionAlgorithm, (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding), (key, iv, padding)) \
  X(AFMID_ENCRYPTION_AESGCM, make_AESGCM_EncryptionAlgorithm, NTXKRYAEADEncryptionAlgorithm, (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool flag), (key, iv, flag)) \
  X(AFMID_DECRYPTION_RSAPKCS, make_RSAPKCS_DecryptionAlgorithm, NTXKRYDecryptionAlgorithm, (const NTXKRYKey& key, const NTXASNCBuffer* extra), (key, extra)) \
  X(AFMID_DECRYPTION_RSA, make_RSA_DecryptionAlgorithm, NTXKRYDecryptionAlgorithm, (const NTXKRYKey& key, const NTXASNCBuffer* extra), (key, extra)) \
  X(AFMID_DECRYPTION_DESCBCIV8, make_DESCBCIV8_DecryptionAlgorithm, NTXKRYDecryptionAlgorithm, (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding, const NTXASNCBuffer* extra), (key, iv, padding, extra)) \
  X(AFMID_DECRYPTION_DES2KEYEDECBCIV8, make_DES2KEYEDECBCIV8_DecryptionAlgorithm, NTXKRYDecryptionAlgorithm, (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding, const NTXASNCBuffer* extra), (key, iv, padding, extra)) \
  X(AFMID_DECRYPTION_DES3KEYEDECBCIV8, make_DES3KEYEDECBCIV8_DecryptionAlgorithm, NTXKRYDecryptionAlgorithm, (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding, const NTXASNCBuffer* extra), (key, iv, padding, extra)) \
  X(AFMID_DECRYPTION_RC2CBCIV8, make_RC2CBCIV8_DecryptionAlgorithm, NTXKRYDecryptionAlgorithm, (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding, const NTXASNCBuffer* extra), (key, iv, padding, extra)) \
  X(AFMID_DECRYPTION_RC4, make_RC4_DecryptionAlgorithm, NTXKRYDecryptionAlgorithm, (const NTXKRYKey& key, const NTXASNCBuffer* extra), (key, extra)) \
  X(AFMID_DECRYPTION_AESCBC, make_AESCBC_DecryptionAlgorithm, NTXKRYDecryptionAlgorithm, (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool padding, const NTXASNCBuffer* extra), (key, iv, padding, extra)) \
  X(AFMID_DECRYPTION_AESGCM, make_AESGCM_DecryptionAlgorithm, NTXKRYAEADDecryptionAlgorithm, (const NTXKRYKey& key, const NTXASNCBuffer& iv, bool flag, const NTXASNCBuffer* extra), (key, iv, flag, extra)) \
  X(AFMID_COMPRESSION_DEFLATE, make_deflate_CompressionAlgorithm, NTXKRYCompressionAlgorithm, (), ()) \
  X(AFMID_DECOMPRESSION_DEFLATE, make_deflate_DecompressionAlgorithm, NTXKRYDecompressionAlgorithm, (), ()) \
  X(AFMID_ENCODE_BASE64, make_BASE64_EncodeAlgorithm, NTXKRYEncodeAlgorithm, (), ()) \
  X(AFMID_DECODE_BASE64, make_BASE64_DecodeAlgorithm, NTXKRYDecodeAlgorithm, (), ())

// The method ids 1 to 87 in order, for the enumeration of the composite provider.
#define NTXKRY_METHOD_IDS(X) \
  X(AFMID_RANDOMDATAGEN_DEFAULT) \
  X(AFMID_PUBLICKEYCOMPUTE_ECDH) \
  X(AFMID_PUBLICKEYGEN_RSA) \
  X(AFMID_PUBLICKEYGEN_DSA) \
  X(AFMID_PUBLICKEYGEN_ECDSA) \
  X(AFMID_SECRETKEYGEN_DES) \
  X(AFMID_SECRETKEYGEN_DES2KEY) \
  X(AFMID_SECRETKEYGEN_DES3KEY) \
  X(AFMID_SECRETKEYGEN_RC2) \
  X(AFMID_SECRETKEYGEN_RC4) \
  X(AFMID_SECRETKEYGEN_PBEDESWithMD2) \
  X(AFMID_SECRETKEYGEN_PBEDESWithMD5) \
  X(AFMID_SECRETKEYGEN_PBEDESWithSHA1) \
  X(AFMID_SECRETKEYGEN_PFXDES3KEYWithSHA1) \
  X(AFMID_SECRETKEYGEN_PFXRC2WithSHA1) \
  X(AFMID_SECRETKEYGEN_PFXRC4WithSHA1) \
  X(AFMID_SECRETKEYGEN_AES) \
  X(AFMID_DIGEST_MD2) \
  X(AFMID_DIGEST_MD5) \
  X(AFMID_DIGEST_SHA1) \
  X(AFMID_DIGEST_SHA256) \
  X(AFMID_DIGEST_SHA384) \
  X(AFMID_DIGEST_SHA512) \
  X(AFMID_DIGEST_SHA224) \
  X(AFMID_KEYEDDIGEST_MD2) \
  X(AFMID_KEYEDDIGEST_MD5) \
  X(AFMID_KEYEDDIGEST_SHA1) \
  X(AFMID_KEYEDDIGEST_SHA256) \
  X(AFMID_KEYEDDIGEST_SHA384) \
  X(AFMID_KEYEDDIGEST_SHA512) \
  X(AFMID_KEYEDDIGEST_SHA224) \
  X(AFMID_SIGNATURE_MD2WithRSA) \
  X(AFMID_SIGNATURE_MD5WithRSA) \
  X(AFMID_SIGNATURE_SHA1WithRSA) \
  X(AFMID_SIGNATURE_SHA1WithDSA) \
  X(AFMID_SIGNATURE_SHA256WithRSA) \
  X(AFMID_SIGNATURE_SHA256WithDSA) \
  X(AFMID_SIGNATURE_SHA384WithRSA) \
  X(AFMID_SIGNATURE_SHA384WithDSA) \
  X(AFMID_SIGNATURE_SHA512WithRSA) \
  X(AFMID_SIGNATURE_SHA512WithDSA) \
  X(AFMID_SIGNATURE_SHA224WithRSA) \
  X(AFMID_SIGNATURE_SHA224WithDSA) \
  X(AFMID_SIGNATURE_ECDSAWithSHA1) \
  X(AFMID_SIGNATURE_ECDSAWithSHA256) \
  X(AFMID_SIGNATURE_ECDSAWithSHA384) \
  X(AFMID_SIGNATURE_ECDSAWithSHA512) \
  X(AFMID_SIGNATURE_ECDSAWithSHA224) \
  X(AFMID_VERIFICATION_MD2WithRSA) \
  X(AFMID_VERIFICATION_MD5WithRSA) \
  X(AFMID_VERIFICATION_SHA1WithRSA) \
  X(AFMID_VERIFICATION_SHA1WithDSA) \
  X(AFMID_VERIFICATION_SHA256WithRSA) \
  X(AFMID_VERIFICATION_SHA256WithDSA) \
  X(AFMID_VERIFICATION_SHA384WithRSA) \
  X(AFMID_VERIFICATION_SHA384WithDSA) \
  X(AFMID_VERIFICATION_SHA512WithRSA) \
  X(AFMID_VERIFICATION_SHA512WithDSA) \
  X(AFMID_VERIFICATION_SHA224WithRSA) \
  X(AFMID_VERIFICATION_SHA224WithDSA) \
  X(AFMID_VERIFICATION_ECDSAWithSHA1) \
  X(AFMID_VERIFICATION_ECDSAWithSHA256) \
  X(AFMID_VERIFICATION_ECDSAWithSHA384) \
  X(AFMID_VERIFICATION_ECDSAWithSHA512) \
  X(AFMID_VERIFICATION_ECDSAWithSHA224) \
  X(AFMID_ENCRYPTION_RSAPKCS) \
  X(AFMID_ENCRYPTION_RSA) \
  X(AFMID_ENCRYPTION_DESCBCIV8) \
  X(AFMID_ENCRYPTION_DES2KEYEDECBCIV8) \
  X(AFMID_ENCRYPTION_DES3KEYEDECBCIV8) \
  X(AFMID_ENCRYPTION_RC2CBCIV8) \
  X(AFMID_ENCRYPTION_RC4) \
  X(AFMID_ENCRYPTION_AESCBC) \
  X(AFMID_ENCRYPTION_AESGCM) \
  X(AFMID_DECRYPTION_RSAPKCS) \
  X(AFMID_DECRYPTION_RSA) \
  X(AFMID_DECRYPTION_DESCBCIV8) \
  X(AFMID_DECRYPTION_DES2KEYEDECBCIV8) \
  X(AFMID_DECRYPTION_DES3KEYEDECBCIV8) \
  X(AFMID_DECRYPTION_RC2CBCIV8) \
  X(AFMID_DECRYPTION_RC4) \
  X(AFMID_DECRYPTION_AESCBC) \
  X(AFMID_DECRYPTION_AESGCM) \
  X(AFMID_COMPRESSION_DEFLATE) \
  X(AFMID_DECOMPRESSION_DEFLATE) \
  X(AFMID_ENCODE_BASE64) \
  X(AFMID_DECODE_BASE64)
