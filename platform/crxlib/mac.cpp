// HMAC and CMAC entries.  The HMAC entries give their integer result in both builds.
#include "platform/crxlib/internal.h"

#include <openssl/cmac.h>
#include <openssl/hmac.h>

using namespace crxlib;

// Passes HMAC and CMAC calls through to OpenSSL, after CRXLIB_NEED has been given lib and a value
// that fits the entry's return type: nullptr, kBadContext or nothing. A caller makes a context,
// initialises it with a key, feeds it data in any number of updates, finalises it and frees it. A
// failed allocation goes to callFailed; the integer results of OpenSSL are returned unchanged.
extern "C" HMAC_CTX* CRXLIB_FN(HMAC_CTX_new)(void* lib) {
  CRXLIB_NEED(lib, nullptr);
  HMAC_CTX* ctx = HMAC_CTX_new();
  if (ctx == nullptr) callFailed(lib, CRX_OS_ERROR, CRX_NOT_ENOUGH_MEMORY, "Malloc failed");
  return ctx;
}

extern "C" void CRXLIB_FN(HMAC_CTX_free)(void* lib, HMAC_CTX* ctx) {
  CRXLIB_NEED(lib, );
  HMAC_CTX_free(ctx);
}

extern "C" int CRXLIB_FN(HMAC_Init)(void* lib, HMAC_CTX* ctx, const void* key, int len, const EVP_MD* md) {
  CRXLIB_NEED(lib, kBadContext);
  // OpenSSL resets the context when both key and md are given; nulls for both restart it with the
  // previous key and digest.
  return HMAC_Init(ctx, key, len, md);
}

extern "C" int CRXLIB_FN(HMAC_Update)(void* lib, HMAC_CTX* ctx, const unsigned char* data, size_t len) {
  CRXLIB_NEED(lib, kBadContext);
  return HMAC_Update(ctx, data, len);
}

extern "C" int CRXLIB_FN(HMAC_Final)(void* lib, HMAC_CTX* ctx, unsigned char* md, unsigned int* len) {
  CRXLIB_NEED(lib, kBadContext);
  return HMAC_Final(ctx, md, len);
}

extern "C" CMAC_CTX* CRXLIB_FN(CMAC_CTX_new)(void* lib) {
  CRXLIB_NEED(lib, nullptr);
  CMAC_CTX* ctx = CMAC_CTX_new();
  if (ctx == nullptr) callFailed(lib, CRX_OS_ERROR, CRX_NOT_ENOUGH_MEMORY, "Malloc failed");
  return ctx;
}

extern "C" void CRXLIB_FN(CMAC_CTX_free)(void* lib, CMAC_CTX* ctx) {
  CRXLIB_NEED(lib, );
  CMAC_CTX_free(ctx);
}

extern "C" int CRXLIB_FN(CMAC_Init)(void* lib, CMAC_CTX* ctx, const void* key, size_t keylen,
                                    const EVP_CIPHER* cipher, ENGINE* impl) {
  CRXLIB_NEED(lib, kBadContext);
  return CMAC_Init(ctx, key, keylen, cipher, impl);
}

extern "C" int CRXLIB_FN(CMAC_Update)(void* lib, CMAC_CTX* ctx, const void* data, size_t dlen) {
  CRXLIB_NEED(lib, kBadContext);
  return CMAC_Update(ctx, data, dlen);
}

extern "C" int CRXLIB_FN(CMAC_Final)(void* lib, CMAC_CTX* ctx, unsigned char* out, size_t* poutlen) {
  CRXLIB_NEED(lib, kBadContext);
  // With a null out OpenSSL only stores the tag length in poutlen.
  return CMAC_Final(ctx, out, poutlen);
}
