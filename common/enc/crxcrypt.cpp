// AES-128 and AES-256 in cipher-block-chaining mode over the crypto library.  The
// stream and the one-shot calls share the object's one cipher context: a one-shot call
// starts it afresh, so it is not made in the middle of a stream.
#include "common/enc/crxcrypt.h"

#include <cstring>
#include <new>

#include "common/com/wire/sharedvals.h"
#include "common/enc/crxlib.h"
#include "common/enc/digest.h"
#include "common/mem/zormem.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "crypto-binding/crxs.h"

namespace {
const char kClass[] = "CRXCrypt";

inline EVP_CIPHER_CTX* C(void* p) { return static_cast<EVP_CIPHER_CTX*>(p); }
inline const EVP_CIPHER* K(void* p) { return static_cast<const EVP_CIPHER*>(p); }

void releaseCtx(void*& ctx) {
  if (!ctx) return;
  CRX_EVP_CIPHER_CTX_cleanup(CRXlib::ctxP_, C(ctx));
  CRX_EVP_CIPHER_CTX_free(CRXlib::ctxP_, C(ctx));
  ctx = nullptr;
}

// A new initialised cipher context, or null with *rc set.
void* newCtx(CRXlib* lib, int* rc) {
  EVP_CIPHER_CTX* c = CRX_EVP_CIPHER_CTX_new(CRXlib::ctxP_);
  if (!c) {
    int m = lib->crxMapStatus("CRX_EVP_CIPHER_CTX_new");
    *rc = m ? m : ENC_RC_CRX_CALL;
    return nullptr;
  }
  CRX_EVP_CIPHER_CTX_init(CRXlib::ctxP_, c);
  int m = lib->crxMapStatus("CRX_EVP_CIPHER_CTX_init");
  if (m) {
    void* p = c;
    releaseCtx(p);
    *rc = m;
    return nullptr;
  }
  return c;
}
}  // namespace

CRXCrypt::CRXCrypt(unsigned char type, int* rc)
    : Crypto(type, 0, static_cast<unsigned char>((type & CRYPTO_AES256) ? ENCR_TYPE_AES256 : ENCR_TYPE_AES128)) {
  *rc = 0;
  TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "%s(): entering the constructor\n", kClass);
  void* mem = zorMalloc(sizeof(CRXlib), trSrcFile, __LINE__);
  if (!mem) {
    *rc = RC_NO_MEMORY;
  } else {
    try {
      lib = new (mem) CRXlib();
    } catch (int code) {
      zorFree(mem, trSrcFile, __LINE__);
      *rc = code;
    }
  }
  // The library counts as unsupported (test flag NOAES): no context, no AES.
  if (*rc == 0 && !CRXlib::ctxP_) *rc = ENC_RC_CRX_LOAD;
  if (*rc == 0) ctx = newCtx(lib, rc);
  if (*rc == 0) {
    cipher = const_cast<EVP_CIPHER*>(
        CRX_EVP_get_cipherbyname(CRXlib::ctxP_, (type & CRYPTO_AES256) ? "AES-256-CBC" : "AES-128-CBC"));
    if (!cipher) {
      int m = lib->crxMapStatus("CRX_EVP_get_cipherbyname");
      *rc = m ? m : ENC_RC_CRX_CALL;
    }
  }
  if (*rc == 0) {
    keySize = static_cast<unsigned char>(CRX_EVP_CIPHER_key_length(CRXlib::ctxP_, K(cipher)));
    blockSize = CRX_EVP_CIPHER_block_size(CRXlib::ctxP_, K(cipher));
    cipherTypeNum = CRX_EVP_CIPHER_type(CRXlib::ctxP_, K(cipher));
    const char* sn = static_cast<const char*>(CRX_OBJ_nid2sn(CRXlib::ctxP_, cipherTypeNum));
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "%s(): cipher type %s, type %d, block_size %d, key_size %d\n", kClass,
             sn ? sn : "?", cipherTypeNum, blockSize, keySize);
  } else {
    releaseCtx(ctx);
  }
  TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "%s(): exiting with retcode %d\n", kClass, *rc);
}

CRXCrypt::~CRXCrypt() {
  releaseCtx(ctx);
  encWipe(key, sizeof key);
  if (lib) {
    lib->~CRXlib();
    zorFree(lib, trSrcFile, __LINE__);
  }
}

int CRXCrypt::cipherData(char dir, unsigned char* k, unsigned char* in, unsigned inLen, unsigned char* out,
                         unsigned* outLen) {
  if (!out || !outLen) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "%s(): outBuff or outLenP is NULL! Returning RC_INVALID_PARM...\n",
             "cipherData");
    return RC_INVALID_PARM;
  }
  *outLen = 0;
  if (inLen == 0) return 0;
  EVP_CIPHER_CTX* c = C(ctx);
  int n1 = 0, n2 = 0;
  const char* failed = nullptr;
  if (dir & 1) {
    if (CRX_EVP_EncryptInit(CRXlib::ctxP_, c, K(cipher), k, nullptr) != 1) failed = "CRX_EVP_EncryptInit";
    else if (CRX_EVP_CIPHER_CTX_set_padding(CRXlib::ctxP_, c, 1) != 1) failed = "CRX_EVP_CIPHER_CTX_set_padding";
    else if (CRX_EVP_EncryptUpdate(CRXlib::ctxP_, c, out, &n1, in, static_cast<int>(inLen)) != 1)
      failed = "CRX_EVP_EncryptUpdate";
    else if (CRX_EVP_EncryptFinal(CRXlib::ctxP_, c, out + n1, &n2) != 1) failed = "CRX_EVP_EncryptFinal";
  } else {
    if (CRX_EVP_DecryptInit(CRXlib::ctxP_, c, K(cipher), k, nullptr) != 1) failed = "CRX_EVP_DecryptInit";
    else if (CRX_EVP_DecryptUpdate(CRXlib::ctxP_, c, out, &n1, in, static_cast<int>(inLen)) != 1)
      failed = "CRX_EVP_DecryptUpdate";
    else if (CRX_EVP_DecryptFinal(CRXlib::ctxP_, c, out + n1, &n2) != 1) failed = "CRX_EVP_DecryptFinal";
  }
  if (failed) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "%s(): %s failed\n", "cipherData", failed);
    return lib->mapOSSLError(failed);
  }
  *outLen = static_cast<unsigned>(n1 + n2);
  TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "%s(): Exiting with outLen = %d\n", "cipherData", *outLen);
  return 0;
}

int CRXCrypt::utKeyDerivation(unsigned char* password, unsigned len, unsigned iterations, unsigned char* keyOut) {
  if (len > 64) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "%s(): the user's password is too long\n", "utKeyDerivation");
    return -1;
  }
  if (keySize > 32) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "%s(): this algorithm is not able to generate %d-bit key!\n",
             "utKeyDerivation", keySize * 8);
    return -1;
  }
  int rc = 0;
  void* mem = zorMalloc(sizeof(Digest), trSrcFile, __LINE__);
  if (!mem) return RC_NO_MEMORY;
  Digest* d = new (mem) Digest(cryptoDigestSHA256, rc);
  cryptoDigestValue value{};
  if (rc != 0) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "%s(): could not create a new digest, rc = %d\n", "utKeyDerivation",
             rc);
  } else {
    unsigned char* input = password;
    unsigned inLen = len;
    for (unsigned i = 0; i < iterations && rc == 0; ++i) {
      if ((rc = d->DigestInit()) != 0) {
        TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "%s(): DigestInit() failed, rc = %d\n", "utKeyDerivation", rc);
      } else if ((rc = d->DigestData(input, inLen)) != 0) {
        TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "%s(): DigestData() failed, rc = %d\n", "utKeyDerivation", rc);
      } else if ((rc = d->DigestFinal(&value)) != 0) {
        TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "%s(): DigestFinal() failed, rc = %d\n", "utKeyDerivation", rc);
      }
      input = value.value;
      inLen = 32;
    }
  }
  d->~Digest();
  zorFree(mem, trSrcFile, __LINE__);
  if (rc == 0) memcpy(keyOut, value.value, 32);
  encWipe(&value, sizeof value);
  return rc;
}

int CRXCrypt::utEncKey(unsigned char* password, unsigned len, unsigned char* keyOut) {
  if (len == 0) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "%s(): key length has 0 value!\n", "utEncKey");
    return RC_INVALID_PARM;
  }
  if (encrType == ENCR_TYPE_AES128) {
    unsigned char derive[16];
    memset(derive, ZOR_AES128_DERIVE_BYTE, sizeof derive);
    const unsigned bufLen = len + static_cast<unsigned>(blockSize);
    auto* buf = static_cast<unsigned char*>(zorCalloc(1, bufLen, trSrcFile, __LINE__));
    if (!buf) return RC_NO_MEMORY;
    unsigned outLen = 0;
    int rc = cipherData(1, derive, password, len, buf, &outLen);
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "%s(): A %d byte key enciphered into a %d byte buffer.\n", "utEncKey",
             len, outLen);
    if (rc == 0 && outLen < keySize) {
      TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "%s(): buffer length %d less than key size %d\n", "utEncKey",
               outLen, keySize);
      rc = RC_INVALID_PARM;
    }
    if (rc == 0) memcpy(keyOut, buf + outLen - keySize, keySize);
    encWipe(buf, bufLen);
    zorFree(buf, trSrcFile, __LINE__);
    return rc;
  }
  if (encrType == ENCR_TYPE_AES256) return utKeyDerivation(password, len, 1000, keyOut);
  TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "%s(): unsupported algorithm of encryption\n", "utEncKey");
  return RC_INVALID_PARM;
}

void CRXCrypt::utRandKey(unsigned char* keyOut) { utRand(keyOut, keySize); }

// A failed library call would leave the buffer as it was, and a key or password made
// from it predictable: the kernel's source fills it then.
void CRXCrypt::utRand(unsigned char* buf, unsigned len) {
  if (CRX_RAND_bytes(CRXlib::ctxP_, buf, static_cast<int>(len)) != 1) encKernelRandom(buf, len);
}

int CRXCrypt::encDataInit(char dir, char* keyPassword) {
  encWipe(key, sizeof key);
  if (!keyPassword || !*keyPassword) return RC_INVALID_PARM;
  // A failed derivation fails the stream for both key sizes: the key it left is not
  // the password's.
  int rc = utEncKey(reinterpret_cast<unsigned char*>(keyPassword), static_cast<unsigned>(strlen(keyPassword)), key);
  if (rc != 0) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "%s(): utEncKey() failed. rc = %d\n", "encDataInit", rc);
    encWipe(key, sizeof key);
    encState = 0;
    return encrType == ENCR_TYPE_AES128 ? ENC_RC_ENCRYPT : rc;
  }
  unsigned char check[31] = {};
  unsigned checkLen = 0;
  rc = cipherData(1, key, reinterpret_cast<unsigned char*>(const_cast<char*>(ZOR_KEY_CHECK_TEXT)),
                  sizeof ZOR_KEY_CHECK_TEXT - 1, check, &checkLen);
  if (rc != 0) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "%s(): could not encrypt encVerify\n", "encDataInit");
    return rc;
  }
  keyCheck = GetFour(check);
  direction = static_cast<unsigned char>(dir);
  const char* failed = nullptr;
  if (dir & 1) {
    if (CRX_EVP_EncryptInit(CRXlib::ctxP_, C(ctx), K(cipher), key, nullptr) != 1) failed = "CRX_EVP_EncryptInit";
    else if (CRX_EVP_CIPHER_CTX_set_padding(CRXlib::ctxP_, C(ctx), 1) != 1)
      failed = "CRX_EVP_CIPHER_CTX_set_padding";
  } else if (CRX_EVP_DecryptInit(CRXlib::ctxP_, C(ctx), K(cipher), key, nullptr) != 1) {
    failed = "CRX_EVP_DecryptInit";
  }
  if (failed) return lib->mapOSSLError(failed);
  encState = ENC_STATE_READY;
  return 0;
}

int CRXCrypt::encData(int final, unsigned char* in, unsigned inLen, unsigned char* out, unsigned* outLen) {
  if (encState != ENC_STATE_READY && encState != ENC_STATE_DATA) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "%s(): unexpected encState <%d>. Exiting...\n", "encData", encState);
    return ENC_RC_STREAM_ORDER;
  }
  // A missing output or input would crash the library's update.
  if (!out || !outLen || (inLen > 0 && !in)) return ENC_RC_STREAM_ORDER;
  encState = ENC_STATE_DATA;
  int n1 = 0, n2 = 0;
  if (inLen > 0) {
    printBuffer(in, inLen, 1, static_cast<char>(direction));
    int r = (direction & 1) ? CRX_EVP_EncryptUpdate(CRXlib::ctxP_, C(ctx), out, &n1, in, static_cast<int>(inLen))
                            : CRX_EVP_DecryptUpdate(CRXlib::ctxP_, C(ctx), out, &n1, in, static_cast<int>(inLen));
    if (r != 1) return lib->mapOSSLError((direction & 1) ? "CRX_EVP_EncryptUpdate" : "CRX_EVP_DecryptUpdate");
    printBuffer(out, static_cast<unsigned>(n1), 0, static_cast<char>(direction));
  }
  if (final) {
    int r = (direction & 1) ? CRX_EVP_EncryptFinal(CRXlib::ctxP_, C(ctx), out + n1, &n2)
                            : CRX_EVP_DecryptFinal(CRXlib::ctxP_, C(ctx), out + n1, &n2);
    if (r != 1) return lib->mapOSSLError((direction & 1) ? "CRX_EVP_EncryptFinal" : "CRX_EVP_DecryptFinal");
    encState = ENC_STATE_DONE;
  }
  *outLen = static_cast<unsigned>(n1 + n2);
  return 0;
}

int CRXCrypt::encDataTerm() {
  if (encState == ENC_STATE_DONE) {
    encState = ENC_STATE_ENDED;
    return 0;
  }
  encState = ENC_STATE_FAILED;
  TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "%s(): encrypt state is not yet encDone\n", "encDataTerm");
  return ENC_RC_STREAM_ORDER;
}
