// The crypto library's shipped header: the status record, the value identifiers, the
// integrity-check values and version texts of its two builds, and the one table of its
// 238 entry points from which both the library's exports and a binding's loaders and
// forwarders are generated.
//
// Two builds come from one source: the new build "libcrxlib083.so" (entry prefix METAN_)
// and the classic build "libcrxlib082.so" (entry prefix METAC_), the one used in
// FIPS-approved mode.  Each lives in "<dir>/crx/crxlib/" and exports exactly its 238
// prefixed entries.  Every entry takes the library context first (the handle lib_init
// returned; lib_init itself takes a null word there), then the parameters below.
//
// OpenSSL 3 (libcrypto) is under every entry.  Forwarded entries take the parameters of the
// OpenSSL function of the same name and return its result unchanged; the objects they take
// and give (EVP_MD_CTX, RSA, EC_KEY, ...) are OpenSSL's.  Ciphers and digests come from a
// provider context of the library's own ("default" plus "legacy"), so the host program's
// OpenSSL set-up is left as it was.  OpenSSL's error queue is per thread and shared with the
// host; the ERR_ entries read it as it is.
#ifndef CRXLIB_CRXLIB_H
#define CRXLIB_CRXLIB_H

#include <stddef.h>
#include <stdint.h>

#include <openssl/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// OpenSSL types that <openssl/types.h> does not name (the same declarations as OpenSSL's own
// headers, so both may be included together).
typedef struct ec_method_st EC_METHOD;
typedef struct ec_group_st EC_GROUP;
typedef struct ec_point_st EC_POINT;
typedef struct ECDSA_SIG_st ECDSA_SIG;
typedef struct DSA_SIG_st DSA_SIG;
typedef struct CMAC_CTX_st CMAC_CTX;
typedef unsigned char DES_cblock[8];

// Callback types of the parameter lists.
typedef void (*CRX_GEN_CB)(int, int, void*);                             // key generation progress
typedef void* (*CRX_ECDH_KDF)(const void* in, size_t inLen, void* out, size_t* outLen);

// The library's own objects (opaque).
typedef struct crx_aes_gcm_ctx_st CRX_AES_GCM_CTX;   // one AES-GCM key and message
typedef struct crx_rng_type_st CRX_RNG_TYPE;         // a random-generator kind (get_RNGbyname)
typedef struct crx_rng_ctx_st CRX_RNG_CTX;           // one random generator
typedef struct crx_kdf_type_st CRX_KDF_TYPE;         // an SP 800-108 KDF (SP800_108_get_KDFbyname)

// Status record filled by the library (and by a binding's loaders).
typedef struct crx_status_st {
  int32_t majRC;       // CRX_OK, CRX_WARNING, CRX_ERROR, CRX_OPENSSL_ERROR, CRX_OS_ERROR
  int32_t minRC;       // reason (CRX_NULL_PARAMETER ...), or an errno value with CRX_OS_ERROR
  char desc[256];      // text, always NUL-terminated within the field
  int32_t modeFlags;   // CRX_MODE_FIPS when the context runs in FIPS-approved mode; -1 from loaders
} CRX_STATUS_t;
#ifdef __cplusplus
static_assert(sizeof(CRX_STATUS_t) == 268, "CRX_STATUS_t is 4 + 4 + 256 + 4 bytes");
#endif

// Major codes.
enum {
  CRX_OK = 0,
  CRX_WARNING = 1,
  CRX_ERROR = 2,
  CRX_OPENSSL_ERROR = 3,
  CRX_OS_ERROR = 4
};

// Minor codes.
enum {
  CRX_NULL_PARAMETER = 0,
  CRX_UNSUPPORTED_VALUE_ID = 1,
  CRX_UNSUPPORTED_VALUE = 2,
  CRX_LIBRARY_NOT_FOUND = 3,
  CRX_LIBRARY_VERIFICATION_FAILED = 4,
  CRX_INCOMPATIBLE_LIBRARY = 5,
  CRX_INVALID_STATE = 6,
  CRX_VALUE_NOT_SET = 7,
  CRX_VALUE_TRUNCATED = 8,
  CRX_INVALID_PARAMETER = 9,
  CRX_NOT_INITIALIZED = 10,
  CRX_DISABLED = 11,
  CRX_MEMORY_FUNCTIONS = 12,
  CRX_MUTEX_ERROR = 13,
  CRX_UNABLE_TO_SET = 14,
  CRX_NOT_ENOUGH_MEMORY = 15
};

enum { CRX_MODE_FIPS = 1 };   // bit of CRX_STATUS_t.modeFlags

// Value identifiers of SetValue and GetValue.  "Process-wide" values are set with a null
// library context before the first lib_init of the build in the process; afterwards only
// value 11 may change, and only when value 12 was set non-zero.  GetValue reads every value
// below except 3 to 5 as text (integers in decimal).
enum {
  CRX_FIPS_APPROVED_MODE = 0,  // per context: "on" or "off" (any case); the new build refuses "on"
  CRX_INSTALL_PATH = 1,        // read only: the directory of the first lib_init
  CRX_VERSION = 2,             // read only: the build's version text
  CRX_VALUE_MALLOC = 3,        // CRX_MALLOC_FN or null (default malloc), for the library's own blocks
  CRX_VALUE_REALLOC = 4,       // CRX_REALLOC_FN or null (default realloc)
  CRX_VALUE_FREE = 5,          // CRX_FREE_FN or null (default free)
  CRX_VALUE_PRNG = 9,          // text: the random-generator kind behind RAND_bytes (a get_RNGbyname
                               // name, at most 19 characters); reads back "AES-256-ECB" when unset
  CRX_VALUE_TRNG = 10,         // text: "TRNG", "TRNG_ALT", "TRNG_ALT2" (new build also "TRNG_ALT3");
                               // every source is the kernel's random source here; reads back "TRNG"
  CRX_VALUE_RESEED = 11,       // int32*: requests between automatic reseeds of RNG_CTX generators
                               // (0: only OpenSSL's own schedule); generators made afterwards use it
  CRX_VALUE_RESEED_LATE = 12,  // int32*: kept and read back; the binding lets value 11 change after
                               // the first lib_init only when its own value 12 is non-zero
  CRX_VALUE_ATTACH_TEST = 13,  // int32*: non-zero runs SelfTest at every lib_attach (the classic
                               // build always does)
  CRX_VALUE_CAP_MASK = 14,     // const uint64_t*: processor-capability mask; kept and read back as
                               // 16 lower-case hex digits ("ffffffffffffffff" when unset).  OpenSSL
                               // reads the processor's capabilities once when libcrypto loads, so
                               // the mask cannot change which code OpenSSL runs
  CRX_VALUE_RNG_INSTANCES = 15,// int32* (1 ... 65536): most RNG_CTX generators alive at once
  CRX_VALUE_RNG_TUNER = 16     // int32*: new build only; kept and read back, no other effect
};

// Allocation callbacks (values 3 to 5).  They serve the library's own blocks (contexts, GCM and
// random-generator contexts), and only when both the allocate and the release callback are set
// (without a reallocate callback a block grows by allocate, copy and release); OpenSSL's
// allocator cannot be swapped once the host used OpenSSL, so OpenSSL's own objects always come
// from OpenSSL's allocator.
typedef void* (*CRX_MALLOC_FN)(size_t size, const char* file, int line);
typedef void* (*CRX_REALLOC_FN)(void* block, size_t size);
typedef void (*CRX_FREE_FN)(void* block);

// AES_GCM_CTX_ctrl requests.
enum {
  CRX_GCM_CTRL_RESET = 0,      // arg bit 1: forget the key; bit 2: abandon the message in progress
                               // (the next update starts a new message under the current IV)
  CRX_GCM_CTRL_GET_IVLEN = 1,  // *(int*)ptr = the IV length
  CRX_GCM_CTRL_GET_TAG = 2     // copy the first arg (1 ... 16) bytes of the last tag to ptr
};

// RNG_Generate results (the generator's state); 2 and 4 mean output was produced.
enum {
  CRX_RNG_STATE_ERROR = 0,
  CRX_RNG_STATE_UNINITIALISED = 1,
  CRX_RNG_STATE_READY = 2,
  CRX_RNG_STATE_RESEEDED = 4   // output produced after an automatic reseed
};

// RNG_CTX_ctrl requests.
enum {
  CRX_RNG_CTRL_GET_STATE = 0,      // result: the state
  CRX_RNG_CTRL_SET_RESEED = 1,     // arg: requests between automatic reseeds (0: none of ours)
  CRX_RNG_CTRL_GET_STRENGTH = 2    // result: the security strength in bits
};

// The two builds.
#define CRXLIB_NEW_PREFIX "METAN_"
#define CRXLIB_CLASSIC_PREFIX "METAC_"
#define CRXLIB_NEW_FILE "/crx/crxlib/libcrxlib083.so"
#define CRXLIB_CLASSIC_FILE "/crx/crxlib/libcrxlib082.so"
#define CRXLIB_NEW_VERSION "8.3.0.0 new build over OpenSSL 3"
#define CRXLIB_CLASSIC_VERSION \
  "8.2.0.0 classic build over OpenSSL 3; FIPS-approved mode is a flag, no validated module"
// The fixture build whose version is below 1.09 (same entries and check values).
#define CRXLIB_OLD_VERSION "1.8.0.0 old fixture build over OpenSSL 3"
// The entry the "missing" fixture builds lack.
#define CRXLIB_MISSING_ENTRY "RSA_fixed_new"

// Integrity-check values: lib_init accepts only its own build's pair, exactly 512 lower-case
// hexadecimal digits each.
#define CRXLIB_NEW_CHECK1 \
  "ff07d19473005b9ac3bc3466bf573a36d578ea475310f9c75e605fcbfc66f9b3" \
  "04a5d1c2f688784167bc278489bf23656802f502da35a0be746f180b18c4412a" \
  "ffb4605d4e1cb53349a7ede473767ed2f15d1575a27567049b5d5e031114f8e1" \
  "bf98824343bb4efa5129711351a952c2cf0ec1c2bd98478a6523ece11553baec" \
  "16106389f33e207aad1102b0f478d9e4b05c80703185fd118b66fa800e8a74f1" \
  "b130b5f13200e921218983ac6fa171d505548927f5c04f2714ecae65f623f9ef" \
  "f7b6e67b19b60a8fe7e0d3f59fc9b18baa4f3de839fbc05b8297d9a2b73e048e" \
  "c35e420011e2527419eddbc6ae75f143eac39ba31ca150b27be0a61449489c20"
#define CRXLIB_NEW_CHECK2 \
  "2f80b6eac2105baa881de60c316a695e3d1900233767a9a762234f584f9124e9" \
  "85e04aa6a15596bbf87285120c2c8054946d345ae8c32f56b19dd923859c3dcb" \
  "ac771a07cfd97d259eaba66f2f3525ad78359cd445c161ae5a152d8a137ea5ac" \
  "ac5c2554f0e165cb21fdc3c047b7aaae821add81763dc0a1e34e70bbb9f924c3" \
  "526ccbfaf22b867587919a5f33008f0f62c66538d4af1a790aa82685882d90a1" \
  "87874b1c2524d6b105ba5e9f4cf45d956e1a4fdbd6debf98c4b659ca62ea91a9" \
  "26c26aa513420c2eaec77d6771311080193857d7e74760e48c2b001d3b9e3ab0" \
  "87692ff1c3f6f2520de748d3da0539f71711b8c951a747e8240929906be8047c"
#define CRXLIB_CLASSIC_CHECK1 \
  "6b5cf785634a9965daef16786deaae04fe0209c3966bde472c90fa2446a83de5" \
  "3700909719723f3aa15b461da79df42eaf965be7f711b28f853f83a77a47926a" \
  "1338eab4425dbef05f31a41bd04c62c3eca82b08f945767821b454629919e7cf" \
  "c091997224608b1ef9057fd8c3b6f32645258e2a93f439804762b29c835b3db5" \
  "259ff83cb4dd1957d4ab418ece9b254dd3b7e6869ce57d4e8bf2313ccad2a049" \
  "73ed3d17d26a85636e3cc2a52f17f035ca29a0db66bb9607c770334248d346b4" \
  "64e601bc7a82608ad16c6c6dd9a9cf8523ce512c49349e0d811910bb3f1cdbdd" \
  "5da5f420a680f15e8e8e6f88b6e0679059627a5f5d56911b76b0eaf66427cff8"
#define CRXLIB_CLASSIC_CHECK2 \
  "749bbf2cb142eef72cb2abfc02baa04247fd0a677601051734f69a42cbd855af" \
  "9a0d51f8b3895e00d3afd50f2e3d45aa1959191dac7f3f91fa40a01299139060" \
  "89c0f4b3fdf66d4ec47321d5b0566dcf7bf700a875e7d2586f67c936899452b9" \
  "8a0e82e8fb447db9c206c311514483d92b7a15ca72d0c73354dcaf9b0c550f8c" \
  "ca020f6437cd72df0357a73fc101d3712d64bcbf2be273de47be7c957dcf0015" \
  "a0709ec4a734dc96e80efe4345147b16ea93d434b190d6e623aa2522842d047a" \
  "6712f5adc4eb4156f5af62a8d1e7aab700314eb018279aa2937ac82385638266" \
  "02400f000e8510732b23c177dbc533c95b8e5ddfd62596ba02d12e0028f3019e"

// The entry table.  X(kind, api, entry, result, params, args), one row per entry in table
// order; the library context parameter is not part of params (CRXLIB_PARAMS_WITH adds it).
//   kind    LOADER  called by a binding's loader itself (lib_init, SetValue, lib_attach,
//                   lib_cleanup); STATUS  GetStatus and GetValue; INT, U64, PTR, VOID  the
//                   result kind of a forwarded entry (32-bit integer, 64-bit unsigned, pointer,
//                   none).
//   api     the name after "CRX_" of the binding's function; entry: the name after the prefix.
//           They differ only for CRX_RSA_new -> RSA_fixed_new.
// Use entry and api only with # or ## so that a macro of the including file (OpenSSL's headers
// define EVP_MD_type and others as macros) cannot rename them.  No parameter name of the table
// begins with "crx", so a generated leading parameter named so cannot collide.
//
// What the library returns for a context that lib_init did not give or lib_cleanup released:
// INT, STATUS and LOADER entries -2 (STATUS and LOADER also fill a non-null status), U64 entries
// the 64-bit value of -2 except ERR_get_error, ERR_peek_error and ERR_peek_last_error (0, the
// empty queue, so that loops draining it end), PTR entries null, VOID entries nothing.
//
// The library's own entries:
//   lib_init(null, status, directory, check1, check2): a new library context per call, or null
//     with the status.  directory is where the file was found (null on later loads); the first
//     one given is value 1.  check1 and check2 must be this build's integrity-check values.
//   SetValue(ctx or null, status, id, value) / GetValue(ctx, status, id, buffer, size): value
//     identifiers above; result = the status's major code.  GetValue writes at most size bytes,
//     always NUL-terminated; a value that does not fit gives CRX_VALUE_TRUNCATED and "".
//   GetStatus(ctx, status): the newer of two statuses: that of the calling thread's last call on
//     ctx that failed without a result to say why (a null look-up, constructor or own entry) or
//     that initialised an object (EVP_MD_CTX_init, EVP_CIPHER_CTX_init, EVP_EncodeInit,
//     EVP_DecodeInit), and that of ctx's last lib_attach, SetValue, GetValue or SelfTest; with
//     CRX_MODE_FIPS set in FIPS-approved mode; result = its major code.
//   lib_attach(ctx, status): 0 attached, 1 already attached (warning), 2 failed.  The classic
//     build runs SelfTest first.  lib_cleanup(ctx, status): releases ctx; 0 or 2.
//   SelfTest(): known-answer tests of SHA-256, AES-128, HMAC-SHA-256, AES-128-GCM and GHASH;
//     1 passed, 0 failed (status).
//   MemCheck_start(): 1; counts the library's own blocks from now.  MemCheck_stop(): the number
//     of own blocks (all contexts of this build) allocated since MemCheck_start and not yet
//     released, or -1 without a start.
//   GenerateRandomSeed(buf, len): len bytes of seed from the kernel's random source.
//   AES_GCM_CTX_new() / AES_GCM_CTX_free(gcm): one AES-GCM context (key cleansed on release).
//     The key is set up once per AES_GCM_Init with a key; a message only installs its IV.  Calls
//     on one context from several threads are taken one at a time (the callers order the
//     messages); AES_GCM_CTX_free must not race with other calls on the context.
//   AES_GCM_Init(gcm, iv, ivLen, key, keyLen): key of 16, 24 or 32 bytes, or null and 0 to keep
//     the key; iv of 1 to 128 bytes, or null and 0 to keep the IV; the next update starts a new
//     message; 1 on success.
//   AES_GCM_EncryptUpdate / AES_GCM_DecryptUpdate(gcm, aad, aadLen, in, inLen, out, &outLen):
//     additional data (only before the first text of a message), then text; outLen = inLen.
//   AES_GCM_EncryptFinal(gcm, out, &outLen, tag): ends the message, tag = 16 bytes.
//   AES_GCM_DecryptFinal(gcm, out, &outLen, tag, tagLen): 1 only when the first tagLen (4 ... 16)
//     bytes of the tag match.
//   AES_GCM_GenerateIV(gcm, iv, ivLen): a random IV of 12 to 128 bytes, also set as gcm's IV.
//   AES_GCM_GenerateIV_NIST(gcm, fixed, fixedLen, iv, ivLen): the deterministic construction
//     (SP 800-38D 8.2.1): the fixed field, then a big-endian invocation counter of ivLen -
//     fixedLen bytes (at least 4) that starts at 0 for each key; 0 once the counter is used up.
//   AES_CCM_Encrypt(key, keyLen, nonce, nonceLen, aad, aadLen, in, inLen, out, tag, tagLen) /
//     AES_CCM_Decrypt(..., const tag, tagLen): one message, nonce 7 ... 13 bytes, tag 4, 6, ...
//     16 bytes; Decrypt gives 1 only when the tag matches (out is cleared otherwise).
//   GHASH(h, in, inLen, y): y (16 bytes, in and out) = GHASH under h (16 bytes) of in, continued
//     from y; a last partial block is padded with zeros.
//   get_RNGbyname(name): "AES-128-ECB", "AES-192-ECB", "AES-256-ECB" (CTR-DRBG), "HMAC-SHA1",
//     "HMAC-SHA224", "HMAC-SHA256", "HMAC-SHA384", "HMAC-SHA512" (HMAC-DRBG), "SHA1", "SHA224",
//     "SHA256", "SHA384", "SHA512" (Hash-DRBG); any case; null for others.
//   RNG_CTX_new() / RNG_CTX_free(rng) / RNG_CTX_Init(rng, type, entropy, entropyLen, personal,
//     personalLen): instantiates the generator from the library's seed generator; the caller's
//     entropy and personalisation bytes (both optional) join the personalisation string; 1.
//   RNG_Generate(rng, out, outLen, adin, adinLen): a CRX_RNG_STATE_ value.
//   RNG_ReSeed(rng, entropy, entropyLen, adin, adinLen): 1 on success.
//   RNG_CTX_ctrl(rng, request, arg, ptr): CRX_RNG_CTRL_ requests; -1 for an unknown request.
//   SP800_108_get_KDFbyname(name): counter-mode KDFs "AES-128-CTR", "AES-192-CTR",
//     "AES-256-CTR" (CMAC-AES PRF) and "HMAC-SHA1-CTR", "HMAC-SHA256-CTR", "HMAC-SHA384-CTR",
//     "HMAC-SHA512-CTR"; null for others.
//   SP800_108_KDF(kdf, key, keyLen, label, labelLen, context, contextLen, out, outLen): 32-bit
//     counter before, 32-bit output length in bits after, a zero byte between label and context
//     (the layout of OpenSSL's KBKDF); 1 on success.
//   RSA_fixed_new(): a new empty RSA key object (OpenSSL's RSA_new).
//   DH_get_PublicKey(dh): the public value of dh (owned by dh), or null.
// The entries for what OpenSSL 3 turned into macros or removed are small functions with the
// old meaning: EVP_MD_CTX_init/cleanup and EVP_CIPHER_CTX_init/cleanup reset the context
// (cleanup gives 1), the EVP_MD_ and EVP_CIPHER_ accessors give -1 (sizes) or 0 (types) for a
// null argument, EVP_MD_CTX_free, EVP_CIPHER_CTX_free and EVP_ENCODE_CTX_free give 1.
// ERR_remove_state does nothing; ERR_func_error_string gives null (OpenSSL 3 has no function
// codes); ERR_error_string with a null buffer uses a buffer of the calling thread.
// EVP_PKEY_encrypt and EVP_PKEY_decrypt are the old one-call forms (PKCS#1 v1.5 padding).
// RAND_seed mixes the bytes into a reseed of the library's generator as additional input.
// EVP_get_cipherbyname and EVP_get_digestbyname give null (and a failure status) for an
// algorithm OpenSSL does not offer; "MD2", which OpenSSL lacks, is this library's own.
#define CRX_ENTRY_TABLE(X) \
  X(STATUS, GetStatus, GetStatus, int, (CRX_STATUS_t* status), (status)) \
  X(LOADER, lib_init, lib_init, void*, \
    (CRX_STATUS_t* status, const char* directory, const char* check1, const char* check2), \
    (status, directory, check1, check2)) \
  X(LOADER, SetValue, SetValue, int, (CRX_STATUS_t* status, int id, const void* value), \
    (status, id, value)) \
  X(STATUS, GetValue, GetValue, int, (CRX_STATUS_t* status, int id, char* buffer, int size), \
    (status, id, buffer, size)) \
  X(LOADER, lib_attach, lib_attach, int, (CRX_STATUS_t* status), (status)) \
  X(LOADER, lib_cleanup, lib_cleanup, int, (CRX_STATUS_t* status), (status)) \
  X(INT, SelfTest, SelfTest, int, (), ()) \
  X(INT, MemCheck_start, MemCheck_start, int, (), ()) \
  X(INT, MemCheck_stop, MemCheck_stop, int, (), ()) \
  X(INT, EVP_MD_CTX_free, EVP_MD_CTX_free, int, (EVP_MD_CTX* ctx), (ctx)) \
  X(INT, EVP_MD_CTX_copy, EVP_MD_CTX_copy, int, (EVP_MD_CTX* out, const EVP_MD_CTX* in), \
    (out, in)) \
  X(INT, EVP_MD_CTX_cleanup, EVP_MD_CTX_cleanup, int, (EVP_MD_CTX* ctx), (ctx)) \
  X(INT, EVP_MD_type, EVP_MD_type, int, (const EVP_MD* md), (md)) \
  X(INT, EVP_MD_size, EVP_MD_size, int, (const EVP_MD* md), (md)) \
  X(INT, EVP_MD_block_size, EVP_MD_block_size, int, (const EVP_MD* md), (md)) \
  X(INT, EVP_DigestInit, EVP_DigestInit, int, (EVP_MD_CTX* ctx, const EVP_MD* type), \
    (ctx, type)) \
  X(INT, EVP_DigestUpdate, EVP_DigestUpdate, int, (EVP_MD_CTX* ctx, const void* d, size_t cnt), \
    (ctx, d, cnt)) \
  X(INT, EVP_DigestFinal, EVP_DigestFinal, int, \
    (EVP_MD_CTX* ctx, unsigned char* md, unsigned int* s), (ctx, md, s)) \
  X(INT, EVP_CIPHER_CTX_free, EVP_CIPHER_CTX_free, int, (EVP_CIPHER_CTX* ctx), (ctx)) \
  X(INT, EVP_CIPHER_CTX_cleanup, EVP_CIPHER_CTX_cleanup, int, (EVP_CIPHER_CTX* ctx), (ctx)) \
  X(INT, EVP_CIPHER_CTX_set_key_length, EVP_CIPHER_CTX_set_key_length, int, \
    (EVP_CIPHER_CTX* ctx, int keylen), (ctx, keylen)) \
  X(INT, EVP_CIPHER_CTX_set_padding, EVP_CIPHER_CTX_set_padding, int, \
    (EVP_CIPHER_CTX* ctx, int pad), (ctx, pad)) \
  X(INT, EVP_CIPHER_block_size, EVP_CIPHER_block_size, int, (const EVP_CIPHER* cipher), \
    (cipher)) \
  X(INT, EVP_CIPHER_key_length, EVP_CIPHER_key_length, int, (const EVP_CIPHER* cipher), \
    (cipher)) \
  X(INT, EVP_CIPHER_iv_length, EVP_CIPHER_iv_length, int, (const EVP_CIPHER* cipher), (cipher)) \
  X(INT, EVP_CIPHER_type, EVP_CIPHER_type, int, (const EVP_CIPHER* cipher), (cipher)) \
  X(INT, DES_random_key, DES_random_key, int, (DES_cblock* ret), (ret)) \
  X(INT, EVP_EncryptInit, EVP_EncryptInit, int, \
    (EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, const unsigned char* key, \
     const unsigned char* iv), (ctx, cipher, key, iv)) \
  X(INT, EVP_EncryptUpdate, EVP_EncryptUpdate, int, \
    (EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl), \
    (ctx, out, outl, in, inl)) \
  X(INT, EVP_EncryptFinal, EVP_EncryptFinal, int, \
    (EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl), (ctx, out, outl)) \
  X(INT, EVP_DecryptInit, EVP_DecryptInit, int, \
    (EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, const unsigned char* key, \
     const unsigned char* iv), (ctx, cipher, key, iv)) \
  X(INT, EVP_DecryptUpdate, EVP_DecryptUpdate, int, \
    (EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl), \
    (ctx, out, outl, in, inl)) \
  X(INT, EVP_DecryptFinal, EVP_DecryptFinal, int, \
    (EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl), (ctx, out, outl)) \
  X(INT, EVP_OpenInit, EVP_OpenInit, int, \
    (EVP_CIPHER_CTX* ctx, const EVP_CIPHER* type, const unsigned char* ek, int ekl, \
     const unsigned char* iv, EVP_PKEY* priv), (ctx, type, ek, ekl, iv, priv)) \
  X(INT, EVP_OpenFinal, EVP_OpenFinal, int, \
    (EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl), (ctx, out, outl)) \
  X(INT, EVP_SealInit, EVP_SealInit, int, \
    (EVP_CIPHER_CTX* ctx, const EVP_CIPHER* type, unsigned char** ek, int* ekl, \
     unsigned char* iv, EVP_PKEY** pubk, int npubk), (ctx, type, ek, ekl, iv, pubk, npubk)) \
  X(INT, EVP_SealFinal, EVP_SealFinal, int, \
    (EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl), (ctx, out, outl)) \
  X(INT, EVP_SignFinal, EVP_SignFinal, int, \
    (EVP_MD_CTX* ctx, unsigned char* md, unsigned int* s, EVP_PKEY* pkey), (ctx, md, s, pkey)) \
  X(INT, EVP_VerifyFinal, EVP_VerifyFinal, int, \
    (EVP_MD_CTX* ctx, const unsigned char* sigbuf, unsigned int siglen, EVP_PKEY* pkey), \
    (ctx, sigbuf, siglen, pkey)) \
  X(INT, EVP_ENCODE_CTX_free, EVP_ENCODE_CTX_free, int, (EVP_ENCODE_CTX* ctx), (ctx)) \
  X(INT, EVP_DecodeUpdate, EVP_DecodeUpdate, int, \
    (EVP_ENCODE_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl), \
    (ctx, out, outl, in, inl)) \
  X(INT, EVP_DecodeFinal, EVP_DecodeFinal, int, \
    (EVP_ENCODE_CTX* ctx, unsigned char* out, int* outl), (ctx, out, outl)) \
  X(INT, RAND_bytes, RAND_bytes, int, (unsigned char* buf, int num), (buf, num)) \
  X(INT, EVP_PKEY_decrypt, EVP_PKEY_decrypt, int, \
    (unsigned char* dec_key, const unsigned char* enc_key, int enc_key_len, \
     EVP_PKEY* private_key), (dec_key, enc_key, enc_key_len, private_key)) \
  X(INT, EVP_PKEY_encrypt, EVP_PKEY_encrypt, int, \
    (unsigned char* enc_key, const unsigned char* key, int key_len, EVP_PKEY* pub_key), \
    (enc_key, key, key_len, pub_key)) \
  X(INT, EVP_PKEY_bits, EVP_PKEY_bits, int, (const EVP_PKEY* pkey), (pkey)) \
  X(INT, EVP_PKEY_size, EVP_PKEY_size, int, (const EVP_PKEY* pkey), (pkey)) \
  X(INT, EVP_PKEY_set1_RSA, EVP_PKEY_set1_RSA, int, (EVP_PKEY* pkey, RSA* key), (pkey, key)) \
  X(INT, RSA_check_key, RSA_check_key, int, (const RSA* rsa), (rsa)) \
  X(INT, RSA_private_encrypt, RSA_private_encrypt, int, \
    (int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding), \
    (flen, from, to, rsa, padding)) \
  X(INT, RSA_private_decrypt, RSA_private_decrypt, int, \
    (int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding), \
    (flen, from, to, rsa, padding)) \
  X(INT, RSA_public_encrypt, RSA_public_encrypt, int, \
    (int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding), \
    (flen, from, to, rsa, padding)) \
  X(INT, RSA_public_decrypt, RSA_public_decrypt, int, \
    (int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding), \
    (flen, from, to, rsa, padding)) \
  X(INT, i2d_RSAPrivateKey, i2d_RSAPrivateKey, int, (const RSA* a, unsigned char** out), \
    (a, out)) \
  X(INT, i2d_RSAPublicKey, i2d_RSAPublicKey, int, (const RSA* a, unsigned char** out), \
    (a, out)) \
  X(INT, EVP_PKEY_set1_DH, EVP_PKEY_set1_DH, int, (EVP_PKEY* pkey, DH* key), (pkey, key)) \
  X(INT, DH_generate_key, DH_generate_key, int, (DH* dh), (dh)) \
  X(INT, DH_check, DH_check, int, (const DH* dh, int* codes), (dh, codes)) \
  X(INT, DH_size, DH_size, int, (const DH* dh), (dh)) \
  X(INT, DH_compute_key, DH_compute_key, int, \
    (unsigned char* key, const BIGNUM* pub_key, DH* dh), (key, pub_key, dh)) \
  X(INT, i2d_DHparams, i2d_DHparams, int, (const DH* a, unsigned char** out), (a, out)) \
  X(INT, EVP_PKEY_set1_DSA, EVP_PKEY_set1_DSA, int, (EVP_PKEY* pkey, DSA* key), (pkey, key)) \
  X(INT, DSA_sign, DSA_sign, int, \
    (int type, const unsigned char* dgst, int dlen, unsigned char* sig, unsigned int* siglen, \
     DSA* dsa), (type, dgst, dlen, sig, siglen, dsa)) \
  X(INT, DSA_verify, DSA_verify, int, \
    (int type, const unsigned char* dgst, int dgst_len, const unsigned char* sigbuf, \
     int siglen, DSA* dsa), (type, dgst, dgst_len, sigbuf, siglen, dsa)) \
  X(INT, DSA_size, DSA_size, int, (const DSA* dsa), (dsa)) \
  X(INT, DSA_generate_key, DSA_generate_key, int, (DSA* a), (a)) \
  X(INT, i2d_DSAparams, i2d_DSAparams, int, (const DSA* a, unsigned char** out), (a, out)) \
  X(INT, i2d_DSAPublicKey, i2d_DSAPublicKey, int, (const DSA* a, unsigned char** out), \
    (a, out)) \
  X(INT, i2d_DSAPrivateKey, i2d_DSAPrivateKey, int, (const DSA* a, unsigned char** out), \
    (a, out)) \
  X(INT, BN_bn2bin, BN_bn2bin, int, (const BIGNUM* a, unsigned char* to), (a, to)) \
  X(INT, BN_num_bits, BN_num_bits, int, (const BIGNUM* a), (a)) \
  X(INT, EVP_CIPHER_CTX_ctrl, EVP_CIPHER_CTX_ctrl, int, \
    (EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr), (ctx, type, arg, ptr)) \
  X(INT, RSA_size, RSA_size, int, (const RSA* rsa), (rsa)) \
  X(INT, BN_mod_exp, BN_mod_exp, int, \
    (BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx), \
    (r, a, p, m, ctx)) \
  X(INT, HMAC_Init, HMAC_Init, int, \
    (HMAC_CTX* ctx, const void* key, int len, const EVP_MD* md), (ctx, key, len, md)) \
  X(INT, HMAC_Update, HMAC_Update, int, \
    (HMAC_CTX* ctx, const unsigned char* data, size_t len), (ctx, data, len)) \
  X(INT, HMAC_Final, HMAC_Final, int, \
    (HMAC_CTX* ctx, unsigned char* md, unsigned int* len), (ctx, md, len)) \
  X(INT, BN_div, BN_div, int, \
    (BIGNUM* dv, BIGNUM* rem, const BIGNUM* m, const BIGNUM* d, BN_CTX* ctx), \
    (dv, rem, m, d, ctx)) \
  X(INT, i2d_DSA_PUBKEY, i2d_DSA_PUBKEY, int, (const DSA* a, unsigned char** pp), (a, pp)) \
  X(INT, i2d_ECDSA_SIG, i2d_ECDSA_SIG, int, (const ECDSA_SIG* sig, unsigned char** pp), \
    (sig, pp)) \
  X(INT, ECDSA_sign, ECDSA_sign, int, \
    (int type, const unsigned char* dgst, int dgstlen, unsigned char* sig, \
     unsigned int* siglen, EC_KEY* eckey), (type, dgst, dgstlen, sig, siglen, eckey)) \
  X(INT, ECDSA_verify, ECDSA_verify, int, \
    (int type, const unsigned char* dgst, int dgstlen, const unsigned char* sig, int siglen, \
     EC_KEY* eckey), (type, dgst, dgstlen, sig, siglen, eckey)) \
  X(INT, ECDSA_size, ECDSA_size, int, (const EC_KEY* eckey), (eckey)) \
  X(INT, EVP_PKEY_set1_EC_KEY, EVP_PKEY_set1_EC_KEY, int, (EVP_PKEY* pkey, EC_KEY* key), \
    (pkey, key)) \
  X(INT, EC_KEY_generate_key, EC_KEY_generate_key, int, (EC_KEY* key), (key)) \
  X(INT, EC_METHOD_get_field_type, EC_METHOD_get_field_type, int, (const EC_METHOD* meth), \
    (meth)) \
  X(INT, EC_POINT_get_affine_coordinates_GFp, EC_POINT_get_affine_coordinates_GFp, int, \
    (const EC_GROUP* group, const EC_POINT* p, BIGNUM* x, BIGNUM* y, BN_CTX* ctx), \
    (group, p, x, y, ctx)) \
  X(INT, EC_POINT_set_affine_coordinates_GFp, EC_POINT_set_affine_coordinates_GFp, int, \
    (const EC_GROUP* group, EC_POINT* p, const BIGNUM* x, const BIGNUM* y, BN_CTX* ctx), \
    (group, p, x, y, ctx)) \
  X(INT, EC_POINT_get_affine_coordinates_GF2m, EC_POINT_get_affine_coordinates_GF2m, int, \
    (const EC_GROUP* group, const EC_POINT* p, BIGNUM* x, BIGNUM* y, BN_CTX* ctx), \
    (group, p, x, y, ctx)) \
  X(INT, EC_POINT_set_affine_coordinates_GF2m, EC_POINT_set_affine_coordinates_GF2m, int, \
    (const EC_GROUP* group, EC_POINT* p, const BIGNUM* x, const BIGNUM* y, BN_CTX* ctx), \
    (group, p, x, y, ctx)) \
  X(INT, EC_KEY_set_public_key, EC_KEY_set_public_key, int, \
    (EC_KEY* key, const EC_POINT* pub), (key, pub)) \
  X(INT, EC_KEY_set_private_key, EC_KEY_set_private_key, int, \
    (EC_KEY* key, const BIGNUM* prv), (key, prv)) \
  X(INT, ECDH_compute_key, ECDH_compute_key, int, \
    (void* out, size_t outlen, const EC_POINT* pub_key, const EC_KEY* ecdh, CRX_ECDH_KDF kdf), \
    (out, outlen, pub_key, ecdh, kdf)) \
  X(INT, i2d_ECPrivateKey, i2d_ECPrivateKey, int, (const EC_KEY* key, unsigned char** out), \
    (key, out)) \
  X(INT, i2d_ECParameters, i2d_ECParameters, int, (const EC_KEY* key, unsigned char** out), \
    (key, out)) \
  X(INT, EC_POINT_is_on_curve, EC_POINT_is_on_curve, int, \
    (const EC_GROUP* group, const EC_POINT* point, BN_CTX* ctx), (group, point, ctx)) \
  X(INT, EC_POINT_is_at_infinity, EC_POINT_is_at_infinity, int, \
    (const EC_GROUP* group, const EC_POINT* p), (group, p)) \
  X(INT, EC_KEY_check_key, EC_KEY_check_key, int, (const EC_KEY* key), (key)) \
  X(INT, EC_POINT_mul, EC_POINT_mul, int, \
    (const EC_GROUP* group, EC_POINT* r, const BIGNUM* n, const EC_POINT* q, const BIGNUM* m, \
     BN_CTX* ctx), (group, r, n, q, m, ctx)) \
  X(INT, EC_GROUP_get_order, EC_GROUP_get_order, int, \
    (const EC_GROUP* group, BIGNUM* order, BN_CTX* ctx), (group, order, ctx)) \
  X(INT, OBJ_txt2nid, OBJ_txt2nid, int, (const char* s), (s)) \
  X(INT, EVP_EncodeBlock, EVP_EncodeBlock, int, \
    (unsigned char* t, const unsigned char* f, int n), (t, f, n)) \
  X(INT, EVP_DecodeBlock, EVP_DecodeBlock, int, \
    (unsigned char* t, const unsigned char* f, int n), (t, f, n)) \
  X(INT, CMAC_Init, CMAC_Init, int, \
    (CMAC_CTX* ctx, const void* key, size_t keylen, const EVP_CIPHER* cipher, ENGINE* impl), \
    (ctx, key, keylen, cipher, impl)) \
  X(INT, CMAC_Update, CMAC_Update, int, (CMAC_CTX* ctx, const void* data, size_t dlen), \
    (ctx, data, dlen)) \
  X(INT, CMAC_Final, CMAC_Final, int, (CMAC_CTX* ctx, unsigned char* out, size_t* poutlen), \
    (ctx, out, poutlen)) \
  X(INT, AES_GCM_CTX_ctrl, AES_GCM_CTX_ctrl, int, \
    (CRX_AES_GCM_CTX* gcm, int type, int arg, void* ptr), (gcm, type, arg, ptr)) \
  X(INT, AES_GCM_Init, AES_GCM_Init, int, \
    (CRX_AES_GCM_CTX* gcm, const unsigned char* iv, int ivLen, const unsigned char* key, \
     int keyLen), (gcm, iv, ivLen, key, keyLen)) \
  X(INT, AES_GCM_EncryptUpdate, AES_GCM_EncryptUpdate, int, \
    (CRX_AES_GCM_CTX* gcm, const unsigned char* aad, int aadLen, const unsigned char* in, \
     int inLen, unsigned char* out, int* outLen), (gcm, aad, aadLen, in, inLen, out, outLen)) \
  X(INT, AES_GCM_DecryptUpdate, AES_GCM_DecryptUpdate, int, \
    (CRX_AES_GCM_CTX* gcm, const unsigned char* aad, int aadLen, const unsigned char* in, \
     int inLen, unsigned char* out, int* outLen), (gcm, aad, aadLen, in, inLen, out, outLen)) \
  X(INT, AES_GCM_EncryptFinal, AES_GCM_EncryptFinal, int, \
    (CRX_AES_GCM_CTX* gcm, unsigned char* out, int* outLen, unsigned char* tag), \
    (gcm, out, outLen, tag)) \
  X(INT, AES_GCM_DecryptFinal, AES_GCM_DecryptFinal, int, \
    (CRX_AES_GCM_CTX* gcm, unsigned char* out, int* outLen, const unsigned char* tag, \
     int tagLen), (gcm, out, outLen, tag, tagLen)) \
  X(INT, AES_GCM_GenerateIV, AES_GCM_GenerateIV, int, \
    (CRX_AES_GCM_CTX* gcm, unsigned char* iv, int ivLen), (gcm, iv, ivLen)) \
  X(INT, AES_CCM_Encrypt, AES_CCM_Encrypt, int, \
    (const unsigned char* key, int keyLen, const unsigned char* nonce, int nonceLen, \
     const unsigned char* aad, int aadLen, const unsigned char* in, int inLen, \
     unsigned char* out, unsigned char* tag, int tagLen), \
    (key, keyLen, nonce, nonceLen, aad, aadLen, in, inLen, out, tag, tagLen)) \
  X(INT, AES_CCM_Decrypt, AES_CCM_Decrypt, int, \
    (const unsigned char* key, int keyLen, const unsigned char* nonce, int nonceLen, \
     const unsigned char* aad, int aadLen, const unsigned char* in, int inLen, \
     unsigned char* out, const unsigned char* tag, int tagLen), \
    (key, keyLen, nonce, nonceLen, aad, aadLen, in, inLen, out, tag, tagLen)) \
  X(INT, RNG_CTX_Init, RNG_CTX_Init, int, \
    (CRX_RNG_CTX* rng, const CRX_RNG_TYPE* type, const unsigned char* entropy, \
     int entropyLen, const unsigned char* personal, int personalLen), \
    (rng, type, entropy, entropyLen, personal, personalLen)) \
  X(INT, RNG_Generate, RNG_Generate, int, \
    (CRX_RNG_CTX* rng, unsigned char* out, int outLen, const unsigned char* adin, \
     int adinLen), (rng, out, outLen, adin, adinLen)) \
  X(INT, RNG_ReSeed, RNG_ReSeed, int, \
    (CRX_RNG_CTX* rng, const unsigned char* entropy, int entropyLen, \
     const unsigned char* adin, int adinLen), (rng, entropy, entropyLen, adin, adinLen)) \
  X(INT, RNG_CTX_ctrl, RNG_CTX_ctrl, int, (CRX_RNG_CTX* rng, int type, int arg, void* ptr), \
    (rng, type, arg, ptr)) \
  X(INT, RSA_sign, RSA_sign, int, \
    (int type, const unsigned char* m, unsigned int m_length, unsigned char* sigret, \
     unsigned int* siglen, RSA* rsa), (type, m, m_length, sigret, siglen, rsa)) \
  X(INT, RSA_verify, RSA_verify, int, \
    (int type, const unsigned char* m, unsigned int m_length, const unsigned char* sigbuf, \
     unsigned int siglen, RSA* rsa), (type, m, m_length, sigbuf, siglen, rsa)) \
  X(INT, EC_GROUP_get_degree, EC_GROUP_get_degree, int, (const EC_GROUP* group), (group)) \
  X(INT, EC_GROUP_get_curve_GFp, EC_GROUP_get_curve_GFp, int, \
    (const EC_GROUP* group, BIGNUM* p, BIGNUM* a, BIGNUM* b, BN_CTX* ctx), \
    (group, p, a, b, ctx)) \
  X(INT, EC_GROUP_get_curve_GF2m, EC_GROUP_get_curve_GF2m, int, \
    (const EC_GROUP* group, BIGNUM* p, BIGNUM* a, BIGNUM* b, BN_CTX* ctx), \
    (group, p, a, b, ctx)) \
  X(INT, i2o_ECPublicKey, i2o_ECPublicKey, int, (const EC_KEY* key, unsigned char** out), \
    (key, out)) \
  X(INT, BN_cmp, BN_cmp, int, (const BIGNUM* a, const BIGNUM* b), (a, b)) \
  X(INT, BN_add, BN_add, int, (BIGNUM* r, const BIGNUM* a, const BIGNUM* b), (r, a, b)) \
  X(INT, BN_sub, BN_sub, int, (BIGNUM* r, const BIGNUM* a, const BIGNUM* b), (r, a, b)) \
  X(INT, BN_mod_mul, BN_mod_mul, int, \
    (BIGNUM* r, const BIGNUM* a, const BIGNUM* b, const BIGNUM* m, BN_CTX* ctx), \
    (r, a, b, m, ctx)) \
  X(INT, i2d_PKCS8_PRIV_KEY_INFO, i2d_PKCS8_PRIV_KEY_INFO, int, \
    (const PKCS8_PRIV_KEY_INFO* a, unsigned char** out), (a, out)) \
  X(INT, i2d_ECPKParameters, i2d_ECPKParameters, int, \
    (const EC_GROUP* group, unsigned char** out), (group, out)) \
  X(INT, EC_KEY_set_group, EC_KEY_set_group, int, (EC_KEY* key, const EC_GROUP* group), \
    (key, group)) \
  X(INT, SP800_108_KDF, SP800_108_KDF, int, \
    (const CRX_KDF_TYPE* kdf, const unsigned char* key, int keyLen, \
     const unsigned char* label, int labelLen, const unsigned char* context, int contextLen, \
     unsigned char* out, int outLen), \
    (kdf, key, keyLen, label, labelLen, context, contextLen, out, outLen)) \
  X(INT, i2d_DSA_SIG, i2d_DSA_SIG, int, (const DSA_SIG* sig, unsigned char** pp), (sig, pp)) \
  X(INT, RSA_X931_derive_ex, RSA_X931_derive_ex, int, \
    (RSA* rsa, BIGNUM* p1, BIGNUM* p2, BIGNUM* q1, BIGNUM* q2, const BIGNUM* Xp1, \
     const BIGNUM* Xp2, const BIGNUM* Xp, const BIGNUM* Xq1, const BIGNUM* Xq2, \
     const BIGNUM* Xq, const BIGNUM* e, BN_GENCB* cb), \
    (rsa, p1, p2, q1, q2, Xp1, Xp2, Xp, Xq1, Xq2, Xq, e, cb)) \
  X(INT, AES_GCM_GenerateIV_NIST, AES_GCM_GenerateIV_NIST, int, \
    (CRX_AES_GCM_CTX* gcm, const unsigned char* fixed, int fixedLen, unsigned char* iv, \
     int ivLen), (gcm, fixed, fixedLen, iv, ivLen)) \
  X(U64, ERR_get_error, ERR_get_error, uint64_t, (), ()) \
  X(U64, ERR_peek_error, ERR_peek_error, uint64_t, (), ()) \
  X(U64, ERR_peek_last_error, ERR_peek_last_error, uint64_t, (), ()) \
  X(U64, EVP_CIPHER_CTX_flags, EVP_CIPHER_CTX_flags, uint64_t, (const EVP_CIPHER_CTX* ctx), \
    (ctx)) \
  X(PTR, OBJ_nid2sn, OBJ_nid2sn, const char*, (int n), (n)) \
  X(PTR, EVP_get_cipherbyname, EVP_get_cipherbyname, const EVP_CIPHER*, (const char* name), \
    (name)) \
  X(PTR, EVP_get_digestbyname, EVP_get_digestbyname, const EVP_MD*, (const char* name), \
    (name)) \
  X(PTR, EVP_MD_CTX_new, EVP_MD_CTX_new, EVP_MD_CTX*, (), ()) \
  X(PTR, EVP_MD_CTX_md, EVP_MD_CTX_md, const EVP_MD*, (const EVP_MD_CTX* ctx), (ctx)) \
  X(PTR, EVP_CIPHER_CTX_new, EVP_CIPHER_CTX_new, EVP_CIPHER_CTX*, (), ()) \
  X(PTR, EVP_CIPHER_CTX_cipher, EVP_CIPHER_CTX_cipher, const EVP_CIPHER*, \
    (const EVP_CIPHER_CTX* ctx), (ctx)) \
  X(PTR, EVP_ENCODE_CTX_new, EVP_ENCODE_CTX_new, EVP_ENCODE_CTX*, (), ()) \
  X(PTR, EVP_PKEY_new, EVP_PKEY_new, EVP_PKEY*, (), ()) \
  X(PTR, EVP_PKEY_get1_RSA, EVP_PKEY_get1_RSA, RSA*, (EVP_PKEY* pkey), (pkey)) \
  X(PTR, d2i_PrivateKey, d2i_PrivateKey, EVP_PKEY*, \
    (int type, EVP_PKEY** a, const unsigned char** pp, long length), (type, a, pp, length)) \
  X(PTR, d2i_PublicKey, d2i_PublicKey, EVP_PKEY*, \
    (int type, EVP_PKEY** a, const unsigned char** pp, long length), (type, a, pp, length)) \
  X(PTR, RSA_new, RSA_fixed_new, RSA*, (), ()) \
  X(PTR, RSA_generate_key, RSA_generate_key, RSA*, \
    (int bits, unsigned long e, CRX_GEN_CB callback, void* cb_arg), (bits, e, callback, cb_arg)) \
  X(PTR, ERR_error_string, ERR_error_string, char*, (unsigned long e, char* buf), (e, buf)) \
  X(PTR, ERR_lib_error_string, ERR_lib_error_string, const char*, (unsigned long e), (e)) \
  X(PTR, ERR_func_error_string, ERR_func_error_string, const char*, (unsigned long e), (e)) \
  X(PTR, ERR_reason_error_string, ERR_reason_error_string, const char*, (unsigned long e), (e)) \
  X(PTR, EVP_PKEY_get1_DH, EVP_PKEY_get1_DH, DH*, (EVP_PKEY* pkey), (pkey)) \
  X(PTR, DH_new, DH_new, DH*, (), ()) \
  X(PTR, DH_generate_parameters, DH_generate_parameters, DH*, \
    (int prime_len, int generator, CRX_GEN_CB callback, void* cb_arg), \
    (prime_len, generator, callback, cb_arg)) \
  X(PTR, DH_get_PublicKey, DH_get_PublicKey, const BIGNUM*, (const DH* dh), (dh)) \
  X(PTR, d2i_DHparams, d2i_DHparams, DH*, (DH** a, const unsigned char** pp, long length), \
    (a, pp, length)) \
  X(PTR, EVP_PKEY_get1_DSA, EVP_PKEY_get1_DSA, DSA*, (EVP_PKEY* pkey), (pkey)) \
  X(PTR, DSA_dup_DH, DSA_dup_DH, DH*, (const DSA* r), (r)) \
  X(PTR, DSA_new, DSA_new, DSA*, (), ()) \
  X(PTR, DSA_generate_parameters, DSA_generate_parameters, DSA*, \
    (int bits, unsigned char* seed, int seed_len, int* counter_ret, unsigned long* h_ret, \
     CRX_GEN_CB callback, void* cb_arg), \
    (bits, seed, seed_len, counter_ret, h_ret, callback, cb_arg)) \
  X(PTR, d2i_DSAparams, d2i_DSAparams, DSA*, (DSA** a, const unsigned char** pp, long length), \
    (a, pp, length)) \
  X(PTR, d2i_DSAPublicKey, d2i_DSAPublicKey, DSA*, \
    (DSA** a, const unsigned char** pp, long length), (a, pp, length)) \
  X(PTR, d2i_DSAPrivateKey, d2i_DSAPrivateKey, DSA*, \
    (DSA** a, const unsigned char** pp, long length), (a, pp, length)) \
  X(PTR, BN_bin2bn, BN_bin2bn, BIGNUM*, (const unsigned char* s, int len, BIGNUM* ret), \
    (s, len, ret)) \
  X(PTR, BN_new, BN_new, BIGNUM*, (), ()) \
  X(PTR, BN_CTX_new, BN_CTX_new, BN_CTX*, (), ()) \
  X(PTR, HMAC_CTX_new, HMAC_CTX_new, HMAC_CTX*, (), ()) \
  X(PTR, d2i_DSA_PUBKEY, d2i_DSA_PUBKEY, DSA*, (DSA** a, const unsigned char** pp, long length), \
    (a, pp, length)) \
  X(PTR, ECDSA_SIG_new, ECDSA_SIG_new, ECDSA_SIG*, (), ()) \
  X(PTR, d2i_ECDSA_SIG, d2i_ECDSA_SIG, ECDSA_SIG*, \
    (ECDSA_SIG** sig, const unsigned char** pp, long len), (sig, pp, len)) \
  X(PTR, EVP_PKEY_get1_EC_KEY, EVP_PKEY_get1_EC_KEY, EC_KEY*, (EVP_PKEY* pkey), (pkey)) \
  X(PTR, EC_KEY_new_by_curve_name, EC_KEY_new_by_curve_name, EC_KEY*, (int nid), (nid)) \
  X(PTR, EC_KEY_new, EC_KEY_new, EC_KEY*, (), ()) \
  X(PTR, EC_KEY_get0_group, EC_KEY_get0_group, const EC_GROUP*, (const EC_KEY* key), (key)) \
  X(PTR, EC_GROUP_method_of, EC_GROUP_method_of, const EC_METHOD*, (const EC_GROUP* group), \
    (group)) \
  X(PTR, EC_POINT_new, EC_POINT_new, EC_POINT*, (const EC_GROUP* group), (group)) \
  X(PTR, EC_KEY_get0_public_key, EC_KEY_get0_public_key, const EC_POINT*, \
    (const EC_KEY* key), (key)) \
  X(PTR, EC_KEY_get0_private_key, EC_KEY_get0_private_key, const BIGNUM*, \
    (const EC_KEY* key), (key)) \
  X(PTR, d2i_ECPrivateKey, d2i_ECPrivateKey, EC_KEY*, \
    (EC_KEY** key, const unsigned char** in, long len), (key, in, len)) \
  X(PTR, d2i_ECParameters, d2i_ECParameters, EC_KEY*, \
    (EC_KEY** key, const unsigned char** in, long len), (key, in, len)) \
  X(PTR, EC_POINT_dup, EC_POINT_dup, EC_POINT*, (const EC_POINT* src, const EC_GROUP* group), \
    (src, group)) \
  X(PTR, PKCS5_pbe_set, PKCS5_pbe_set, X509_ALGOR*, \
    (int alg, int iter, const unsigned char* salt, int saltlen), (alg, iter, salt, saltlen)) \
  X(PTR, PKCS5_pbe2_set, PKCS5_pbe2_set, X509_ALGOR*, \
    (const EVP_CIPHER* cipher, int iter, unsigned char* salt, int saltlen), \
    (cipher, iter, salt, saltlen)) \
  X(PTR, PKCS12_pbe_crypt, PKCS12_pbe_crypt, unsigned char*, \
    (const X509_ALGOR* algor, const char* pass, int passlen, const unsigned char* in, \
     int inlen, unsigned char** data, int* datalen, int en_de), \
    (algor, pass, passlen, in, inlen, data, datalen, en_de)) \
  X(PTR, CMAC_CTX_new, CMAC_CTX_new, CMAC_CTX*, (), ()) \
  X(PTR, AES_GCM_CTX_new, AES_GCM_CTX_new, CRX_AES_GCM_CTX*, (), ()) \
  X(PTR, get_RNGbyname, get_RNGbyname, const CRX_RNG_TYPE*, (const char* name), (name)) \
  X(PTR, RNG_CTX_new, RNG_CTX_new, CRX_RNG_CTX*, (), ()) \
  X(PTR, EC_GROUP_get0_generator, EC_GROUP_get0_generator, const EC_POINT*, \
    (const EC_GROUP* group), (group)) \
  X(PTR, o2i_ECPublicKey, o2i_ECPublicKey, EC_KEY*, \
    (EC_KEY** key, const unsigned char** in, long len), (key, in, len)) \
  X(PTR, EVP_PKCS82PKEY, EVP_PKCS82PKEY, EVP_PKEY*, (const PKCS8_PRIV_KEY_INFO* p8), (p8)) \
  X(PTR, EVP_PKEY2PKCS8, EVP_PKEY2PKCS8, PKCS8_PRIV_KEY_INFO*, (const EVP_PKEY* pkey), \
    (pkey)) \
  X(PTR, d2i_PKCS8_PRIV_KEY_INFO, d2i_PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO*, \
    (PKCS8_PRIV_KEY_INFO** a, const unsigned char** in, long len), (a, in, len)) \
  X(PTR, d2i_ECPKParameters, d2i_ECPKParameters, EC_GROUP*, \
    (EC_GROUP** a, const unsigned char** in, long len), (a, in, len)) \
  X(PTR, EC_KEY_dup, EC_KEY_dup, EC_KEY*, (const EC_KEY* src), (src)) \
  X(PTR, SP800_108_get_KDFbyname, SP800_108_get_KDFbyname, const CRX_KDF_TYPE*, \
    (const char* name), (name)) \
  X(PTR, DSA_SIG_new, DSA_SIG_new, DSA_SIG*, (), ()) \
  X(PTR, d2i_DSA_SIG, d2i_DSA_SIG, DSA_SIG*, \
    (DSA_SIG** sig, const unsigned char** pp, long length), (sig, pp, length)) \
  X(VOID, EVP_MD_CTX_init, EVP_MD_CTX_init, void, (EVP_MD_CTX* ctx), (ctx)) \
  X(VOID, EVP_CIPHER_CTX_init, EVP_CIPHER_CTX_init, void, (EVP_CIPHER_CTX* ctx), (ctx)) \
  X(VOID, DES_set_odd_parity, DES_set_odd_parity, void, (DES_cblock* key), (key)) \
  X(VOID, EVP_EncodeInit, EVP_EncodeInit, void, (EVP_ENCODE_CTX* ctx), (ctx)) \
  X(VOID, EVP_EncodeUpdate, EVP_EncodeUpdate, void, \
    (EVP_ENCODE_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl), \
    (ctx, out, outl, in, inl)) \
  X(VOID, EVP_EncodeFinal, EVP_EncodeFinal, void, \
    (EVP_ENCODE_CTX* ctx, unsigned char* out, int* outl), (ctx, out, outl)) \
  X(VOID, EVP_DecodeInit, EVP_DecodeInit, void, (EVP_ENCODE_CTX* ctx), (ctx)) \
  X(VOID, RAND_seed, RAND_seed, void, (const void* buf, int num), (buf, num)) \
  X(VOID, EVP_PKEY_free, EVP_PKEY_free, void, (EVP_PKEY* pkey), (pkey)) \
  X(VOID, RSA_free, RSA_free, void, (RSA* rsa), (rsa)) \
  X(VOID, ERR_error_string_n, ERR_error_string_n, void, \
    (unsigned long e, char* buf, size_t len), (e, buf, len)) \
  X(VOID, ERR_clear_error, ERR_clear_error, void, (), ()) \
  X(VOID, ERR_remove_state, ERR_remove_state, void, (unsigned long pid), (pid)) \
  X(VOID, GenerateRandomSeed, GenerateRandomSeed, void, (unsigned char* buf, int len), \
    (buf, len)) \
  X(VOID, DH_free, DH_free, void, (DH* dh), (dh)) \
  X(VOID, DSA_free, DSA_free, void, (DSA* dsa), (dsa)) \
  X(VOID, BN_clear_free, BN_clear_free, void, (BIGNUM* a), (a)) \
  X(VOID, RSA_blinding_off, RSA_blinding_off, void, (RSA* rsa), (rsa)) \
  X(VOID, BN_CTX_free, BN_CTX_free, void, (BN_CTX* c), (c)) \
  X(VOID, HMAC_CTX_free, HMAC_CTX_free, void, (HMAC_CTX* ctx), (ctx)) \
  X(VOID, ECDSA_SIG_free, ECDSA_SIG_free, void, (ECDSA_SIG* sig), (sig)) \
  X(VOID, EC_KEY_free, EC_KEY_free, void, (EC_KEY* key), (key)) \
  X(VOID, EC_POINT_free, EC_POINT_free, void, (EC_POINT* point), (point)) \
  X(VOID, X509_ALGOR_free, X509_ALGOR_free, void, (X509_ALGOR* a), (a)) \
  X(VOID, CMAC_CTX_free, CMAC_CTX_free, void, (CMAC_CTX* ctx), (ctx)) \
  X(VOID, AES_GCM_CTX_free, AES_GCM_CTX_free, void, (CRX_AES_GCM_CTX* gcm), (gcm)) \
  X(VOID, GHASH, GHASH, void, \
    (const unsigned char* h, const unsigned char* in, int inLen, unsigned char* y), \
    (h, in, inLen, y)) \
  X(VOID, RNG_CTX_free, RNG_CTX_free, void, (CRX_RNG_CTX* rng), (rng)) \
  X(VOID, PKCS8_PRIV_KEY_INFO_free, PKCS8_PRIV_KEY_INFO_free, void, \
    (PKCS8_PRIV_KEY_INFO* a), (a)) \
  X(VOID, EC_GROUP_free, EC_GROUP_free, void, (EC_GROUP* group), (group)) \
  X(VOID, DSA_SIG_free, DSA_SIG_free, void, (DSA_SIG* sig), (sig)) \
  X(VOID, EC_GROUP_set_asn1_flag, EC_GROUP_set_asn1_flag, void, \
    (EC_GROUP* group, int flag), (group, flag)) \
  X(VOID, EVP_CIPHER_CTX_set_flags, EVP_CIPHER_CTX_set_flags, void, \
    (EVP_CIPHER_CTX* ctx, int flags), (ctx, flags))

// Parameter list with a leading parameter: CRXLIB_PARAMS_WITH(void* lib, params).  The same
// works for argument lists: CRXLIB_PARAMS_WITH(libctx, args).
#define CRXLIB_UNPAREN(...) __VA_ARGS__
#define CRXLIB_PARAMS_WITH(first, list) CRXLIB_PARAMS_WITH_(first, CRXLIB_UNPAREN list)
#define CRXLIB_PARAMS_WITH_(first, ...) (first __VA_OPT__(, ) __VA_ARGS__)

// Entry positions (CRXLIB_INDEX_lib_init == 1 ...) and counts.
#define CRXLIB_INDEX_ROW(kind, api, entry, result, params, args) CRXLIB_INDEX_##entry,
enum { CRX_ENTRY_TABLE(CRXLIB_INDEX_ROW) CRXLIB_ENTRY_COUNT };
#undef CRXLIB_INDEX_ROW

#ifdef __cplusplus
}

// The entry names (after the prefix) and kinds in table order.
#define CRXLIB_NAME_ROW(kind, api, entry, result, params, args) #entry,
#define CRXLIB_KIND_ROW(kind, api, entry, result, params, args) #kind,
inline constexpr const char* crxlibEntryNames[] = {CRX_ENTRY_TABLE(CRXLIB_NAME_ROW)};
inline constexpr const char* crxlibEntryKinds[] = {CRX_ENTRY_TABLE(CRXLIB_KIND_ROW)};
#undef CRXLIB_NAME_ROW
#undef CRXLIB_KIND_ROW

constexpr int crxlibCountKind(const char* kind) {
  int n = 0;
  for (const char* k : crxlibEntryKinds) {
    int i = 0;
    while (k[i] != 0 && k[i] == kind[i]) ++i;
    if (k[i] == kind[i]) ++n;
  }
  return n;
}

static_assert(CRXLIB_ENTRY_COUNT == 238, "238 entries");
static_assert(CRXLIB_INDEX_GetStatus == 0 && CRXLIB_INDEX_lib_init == 1 &&
                  CRXLIB_INDEX_SetValue == 2 && CRXLIB_INDEX_GetValue == 3 &&
                  CRXLIB_INDEX_lib_attach == 4 && CRXLIB_INDEX_lib_cleanup == 5 &&
                  CRXLIB_INDEX_SelfTest == 6 && CRXLIB_INDEX_MemCheck_start == 7 &&
                  CRXLIB_INDEX_MemCheck_stop == 8,
              "the first nine entries in their fixed order");
static_assert(crxlibCountKind("INT") == 130 && crxlibCountKind("U64") == 4 &&
                  crxlibCountKind("PTR") == 65 && crxlibCountKind("VOID") == 33 &&
                  crxlibCountKind("STATUS") == 2 && crxlibCountKind("LOADER") == 4,
              "130 integer, 4 64-bit, 65 pointer, 33 void, 2 status and 4 loader entries");
#endif

#endif
