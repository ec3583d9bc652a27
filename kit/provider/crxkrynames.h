// The algorithm names the provider hands to the crypto library's look-ups, set once
// when the plug-in is loaded and passed on by reference.
#pragma once

extern const char* const CRXKRY_MD2;
extern const char* const CRXKRY_MD5;
extern const char* const CRXKRY_SHA1;
extern const char* const CRXKRY_SHA256;
extern const char* const CRXKRY_SHA384;
extern const char* const CRXKRY_SHA512;
extern const char* const CRXKRY_SHA224;
extern const char* const CRXKRY_RSA_MD2;
extern const char* const CRXKRY_RSA_MD5;
extern const char* const CRXKRY_RSA_SHA1;
extern const char* const CRXKRY_RSA_SHA256;
extern const char* const CRXKRY_RSA_SHA384;
extern const char* const CRXKRY_RSA_SHA512;
extern const char* const CRXKRY_RSA_SHA224;
extern const char* const CRXKRY_DSA_SHA1;

// The ECDSA digest selector: 0 SHA-1, 1 SHA-224, 2 SHA-256, 3 SHA-384, 4 SHA-512.
enum CRXKRYECDigest { CRXKRY_EC_SHA1 = 0, CRXKRY_EC_SHA224 = 1, CRXKRY_EC_SHA256 = 2, CRXKRY_EC_SHA384 = 3,
                      CRXKRY_EC_SHA512 = 4 };
