// MD5, SHA-1 and SHA-256 over data given in pieces.
#include "common/enc/digest.h"

#include <new>

#include "common/enc/crypto.h"
#include "common/mem/zormem.h"
#include "common/ut/svc/instr.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "crypto-binding/crxs.h"

Digest::Digest(cryptoDigestType_t type, int& rc) : digestType(type) {
  TRACE_VA(TR_DIGEST, trSrcFile, __LINE__, "%s: ENTER, digestType = %d\n", "Digest::Digest", type);
  rc = 0;
  void* mem = zorMalloc(sizeof(CRXlib), trSrcFile, __LINE__);
  if (!mem) {
    TRACE_VA(TR_DIGEST, trSrcFile, __LINE__, "%s: failed to allocate crxLib\n", "Digest::Digest");
    rc = RC_NO_MEMORY;
  } else {
    try {
      lib = new (mem) CRXlib();
    } catch (int code) {
      zorFree(mem, trSrcFile, __LINE__);
      rc = code;
    }
  }
  if (rc == 0) rc = DigestAlloc(type);
  TRACE_VA(TR_DIGEST, trSrcFile, __LINE__, "%s: EXIT, rc = %d\n", "Digest::Digest", rc);
}

Digest::~Digest() {
  TRACE_VA(TR_DIGEST, trSrcFile, __LINE__, "%s: ENTER\n", "Digest::~Digest");
  DigestFree();
  if (lib) {
    lib->~CRXlib();
    zorFree(lib, trSrcFile, __LINE__);
  }
  TRACE_VA(TR_DIGEST, trSrcFile, __LINE__, "%s: EXIT\n", "Digest::~Digest");
}

int Digest::DigestAlloc(cryptoDigestType_t type) {
  TRACE_VA(TR_DIGEST, trSrcFile, __LINE__, "%s: ENTER, digestType = %d\n", "Digest::DigestAlloc", type);
  int rc = setUp(type);
  TRACE_VA(TR_DIGEST, trSrcFile, __LINE__, "%s: EXIT, rc = %d\n", "Digest::DigestAlloc", rc);
  return rc;
}

int Digest::setUp(cryptoDigestType_t type) {
  static const char* const kNames[] = {nullptr, "MD5", "SHA1", "SHA256"};
  if (type < cryptoDigestMD5 || type > cryptoDigestSHA256) {
    TRACE_VA(TR_DIGEST, trSrcFile, __LINE__, "%s: Invalid digest %d received\n", "Digest::DigestAlloc", type);
    return -1;
  }
  md = CRX_EVP_get_digestbyname(CRXlib::ctxP_, kNames[type]);
  if (!md) {
    int rc = lib->crxMapStatus("CRX_EVP_get_digestbyname");
    TRACE_VA(TR_DIGEST, trSrcFile, __LINE__, "%s: Unable to get crypto digest by name, rc = %d\n",
             "Digest::DigestAlloc", rc);
    return rc ? rc : -1;
  }
  digestLen = CRX_EVP_MD_size(CRXlib::ctxP_, static_cast<const EVP_MD*>(md));
  ctx = CRX_EVP_MD_CTX_new(CRXlib::ctxP_);
  if (!ctx) {
    int rc = lib->crxMapStatus("CRX_EVP_MD_CTX_new");
    TRACE_VA(TR_DIGEST, trSrcFile, __LINE__, "%s: Error allocating new message context, rc = %d\n",
             "Digest::DigestAlloc", rc);
    return rc ? rc : ENC_RC_CRX_CALL;  // a 0 here would pass a missing context for success
  }
  CRX_EVP_MD_CTX_init(CRXlib::ctxP_, static_cast<EVP_MD_CTX*>(ctx));
  return 0;
}

void Digest::DigestFree() {
  TRACE_VA(TR_DIGEST, trSrcFile, __LINE__, "%s: ENTER\n", "Digest::DigestFree");
  if (CRXlib::ctxP_ && ctx) CRX_EVP_MD_CTX_free(CRXlib::ctxP_, static_cast<EVP_MD_CTX*>(ctx));
  ctx = nullptr;
  TRACE_VA(TR_DIGEST, trSrcFile, __LINE__, "%s: EXIT\n", "Digest::DigestFree");
}

int Digest::DigestInit() {
  TRACE_VA(TR_DIGEST, trSrcFile, __LINE__, "%s: ENTER\n", "Digest::DigestInit");
  int rc = ENC_RC_CRX_CALL;  // set-up failed: the library would dereference no context
  if (ctx)
    rc = CRX_EVP_DigestInit(CRXlib::ctxP_, static_cast<EVP_MD_CTX*>(ctx), static_cast<const EVP_MD*>(md)) == 1
             ? 0
             : lib->mapOSSLError("CRX_EVP_DigestInit");
  TRACE_VA(TR_DIGEST, trSrcFile, __LINE__, "%s: EXIT, rc = %d\n", "Digest::DigestInit", rc);
  return rc;
}

int Digest::DigestData(unsigned char* data, unsigned len) {
  TRACE_VA(TR_DIGEST, trSrcFile, __LINE__, "%s: ENTER\n", "Digest::DigestData");
  int rc = digestUpdate(data, len);
  TRACE_VA(TR_DIGEST, trSrcFile, __LINE__, "%s: EXIT, rc = %d\n", "Digest::DigestData", rc);
  return rc;
}

int Digest::digestUpdate(unsigned char* data, unsigned len) {
  if (!ctx) return ENC_RC_CRX_CALL;
  const bool timed = len > 1024;
  if (timed) {
    instrObj.beginCategory(instrDedupDigest);
    instrObj.beginCategory(instrAPIDedupDigest);
  }
  int r = CRX_EVP_DigestUpdate(CRXlib::ctxP_, static_cast<EVP_MD_CTX*>(ctx), data, len);
  if (timed) {
    instrObj.endCategory(instrAPIDedupDigest);
    instrObj.endCategory(instrDedupDigest);
  }
  return r == 1 ? 0 : lib->mapOSSLError("CRX_EVP_DigestUpdate");
}

int Digest::DigestFinal(cryptoDigestValue* out) {
  TRACE_VA(TR_DIGEST, trSrcFile, __LINE__, "%s: ENTER\n", "Digest::DigestFinal");
  int rc = digestFinish(out);
  TRACE_VA(TR_DIGEST, trSrcFile, __LINE__, "%s: EXIT, rc = %d\n", "Digest::DigestFinal", rc);
  return rc;
}

int Digest::digestFinish(cryptoDigestValue* out) {
  if (!out) {
    TRACE_VA(TR_DIGEST, trSrcFile, __LINE__, "%s: digestValueP is NULL\n", "Digest::DigestFinal");
    return RC_INVALID_PARM;
  }
  if (!ctx) return ENC_RC_CRX_CALL;
  unsigned n = 0;
  if (CRX_EVP_DigestFinal(CRXlib::ctxP_, static_cast<EVP_MD_CTX*>(ctx), out->value, &n) != 1)
    return lib->mapOSSLError("CRX_EVP_DigestFinal");
  if (static_cast<int>(n) != digestLen) {
    TRACE_VA(TR_DIGEST, trSrcFile, __LINE__, "%s: Incorrect size returned for crypto digest: %u~\n",
             "Digest::DigestFinal", n);
    return -1;
  }
  return 0;
}
