// The token's cryptographic operations over the slot's crypto API context: encryption and
// decryption, digests, signatures and MACs.  Each session has one operation with a cipher
// part and a digest part, so a digest can run beside an encryption.
//
// Output never goes past the length the caller gave: every result is made in a buffer of the
// token's own and copied when it fits.  A one-part or final result that does not fit is kept,
// so that the call can be repeated with a larger buffer.
#include <climits>
#include <cstring>

#include <openssl/obj_mac.h>

#include "crypto-binding/pkcs11/der.h"
#include "crypto-binding/pkcs11/entries.h"
#include "crypto-binding/pkcs11/keys.h"
#include "crypto-binding/pkcs11/token.h"

namespace tok {

namespace {

constexpr int kRsaPkcs1Padding = 1;       // RSA_PKCS1_PADDING
constexpr int kCtrlRc2KeyBits = 3;        // EVP_CTRL_SET_RC2_KEY_BITS
// The crypto API takes the lengths of cipher, DSA and ECDSA input as int: longer input goes to
// the cipher in pieces of this size; where one call must take it whole, a longer one fails
// (cut to an int it would be read short or as a negative length).
constexpr CK_ULONG kPiece = 1u << 30;
constexpr CK_ULONG kApiMax = static_cast<CK_ULONG>(INT_MAX);

crxContext ctxOf(TokenSession* s) { return slotOf(s).ops; }

bool isPadMech(CK_MECHANISM_TYPE m) {
  switch (m) {
    case CKM_RC2_CBC_PAD:
    case CKM_DES_CBC_PAD:
    case CKM_DES3_CBC_PAD:
    case CKM_CAST_CBC_PAD:
    case CKM_CAMELLIA_CBC_PAD:
    case CKM_AES_CBC_PAD: return true;
    default: return false;
  }
}

void freeCipherPart(crxContext c, Operation& op) {
  if (c != nullptr) {
    if (op.cipherCtx) CRX_EVP_CIPHER_CTX_free(c, op.cipherCtx);
    if (op.gcm) CRX_AES_GCM_CTX_free(c, op.gcm);
  }
  op.cipherCtx = nullptr;
  op.gcm = nullptr;
  op.cipher = nullptr;
  op.pending = 0;
  op.blockSize = 1;
  op.padding = false;
  wipeBytes(op.gcmTail);
  wipeBytes(op.held);
  wipeBytes(op.aad);
  op.aadPending = false;
  op.holding = false;
  op.cipherMech = 0;
}

void freeDigestPart(crxContext c, Operation& op) {
  if (c != nullptr && op.mdCtx) CRX_EVP_MD_CTX_free(c, op.mdCtx);
  op.mdCtx = nullptr;
  op.md = nullptr;
  op.digestMech = 0;
}

void freeMacs(crxContext c, Operation& op) {
  if (c != nullptr) {
    if (op.hmac) CRX_HMAC_CTX_free(c, op.hmac);
    if (op.cmac) CRX_CMAC_CTX_free(c, op.cmac);
    if (op.encodeCtx) CRX_EVP_ENCODE_CTX_free(c, op.encodeCtx);
  }
  op.hmac = nullptr;
  op.cmac = nullptr;
  op.encodeCtx = nullptr;
}

// The session's operation, with its lock held for the call.
class OpCall {
 public:
  CK_RV begin(CK_SESSION_HANDLE h, bool needLogin) {
    if (CK_RV rv = lookupSession(h, needLogin, s_)) return rv;
    lock_ = std::unique_lock<std::mutex>(s_->opMutex);
    return CKR_OK;
  }
  TokenSession* s() const { return s_.get(); }
  Operation& op() const { return s_->op; }
  crxContext c() const { return ctxOf(s_.get()); }

 private:
  SessRef s_;
  std::unique_lock<std::mutex> lock_;
};

// Copies a finished result to the caller, or keeps it when the buffer is too small.
CK_RV deliver(Operation& op, Bytes& result, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  if (*outLen < result.size()) {
    *outLen = result.size();
    op.held = std::move(result);
    op.holding = true;
    return CKR_BUFFER_TOO_SMALL;
  }
  if (!result.empty()) std::memcpy(out, result.data(), result.size());
  *outLen = result.size();
  wipeBytes(result);
  return CKR_OK;
}

// Hands out a kept result; false when there is none.
bool heldResult(Operation& op, CK_BYTE_PTR out, CK_ULONG_PTR outLen, CK_RV* rv) {
  if (!op.holding) return false;
  if (out == nullptr) {
    *outLen = op.held.size();
    *rv = CKR_OK;
    return true;
  }
  Bytes r = std::move(op.held);
  op.holding = false;
  *rv = deliver(op, r, out, outLen);
  return true;
}

const char* sizedName(size_t keyLen, const char* const names[3]) {
  switch (keyLen) {
    case 16: return names[0];
    case 24: return names[1];
    case 32: return names[2];
    default: return nullptr;
  }
}

// ---------------------------------------------------------------- cipher part

CK_RV startGcm(TokenSession* s, crxContext c, CK_MECHANISM_PTR m, const Bytes& key) {
  Operation& op = s->op;
  if (m->pParameter == nullptr || m->ulParameterLen != sizeof(CK_GCM_PARAMS)) return CKR_MECHANISM_PARAM_INVALID;
  const CK_GCM_PARAMS* g = static_cast<const CK_GCM_PARAMS*>(m->pParameter);
  const CK_ULONG tagLen = (g->ulTagBits + 7) / 8;
  // The crypto API checks tags of 4 to 16 bytes only: text sealed under a shorter tag could
  // never be decrypted again.
  if (g->pIv == nullptr || g->ulIvLen < 1 || g->ulIvLen > 128 || (g->pAAD == nullptr && g->ulAADLen > 0) ||
      g->ulAADLen > kApiMax || tagLen < 4 || tagLen > 16)
    return CKR_MECHANISM_PARAM_INVALID;
  if (key.size() != 16 && key.size() != 24 && key.size() != 32) return CKR_KEY_SIZE_RANGE;
  op.gcm = CRX_AES_GCM_CTX_new(c);
  if (op.gcm == nullptr ||
      CRX_AES_GCM_Init(c, op.gcm, g->pIv, static_cast<int>(g->ulIvLen), key.data(), static_cast<int>(key.size())) != 1)
    return CKR_FUNCTION_FAILED;
  op.outLen = static_cast<int>(tagLen);
  if (g->ulAADLen > 0) op.aad.assign(g->pAAD, g->pAAD + g->ulAADLen);
  op.aadPending = true;
  return CKR_OK;
}

CK_RV startCipher(TokenSession* s, crxContext c, CK_MECHANISM_PTR m, TokenObject* keyObj, bool enc) {
  Operation& op = s->op;
  Bytes key;
  if (!objGet(keyObj, CKA_VALUE, &key) || key.empty()) return CKR_FUNCTION_FAILED;
  if (m->mechanism == CKM_AES_GCM) {
    const CK_RV rv = startGcm(s, c, m, key);
    wipeBytes(key);
    return rv;
  }
  static const char* const kAesEcb[3] = {"AES-128-ECB", "AES-192-ECB", "AES-256-ECB"};
  static const char* const kAesCbc[3] = {"AES-128-CBC", "AES-192-CBC", "AES-256-CBC"};
  static const char* const kAesOfb[3] = {"AES-128-OFB", "AES-192-OFB", "AES-256-OFB"};
  static const char* const kAesCfb8[3] = {"AES-128-CFB8", "AES-192-CFB8", "AES-256-CFB8"};
  static const char* const kAesCfb[3] = {"AES-128-CFB", "AES-192-CFB", "AES-256-CFB"};
  static const char* const kCamEcb[3] = {"CAMELLIA-128-ECB", "CAMELLIA-192-ECB", "CAMELLIA-256-ECB"};
  static const char* const kCamCbc[3] = {"CAMELLIA-128-CBC", "CAMELLIA-192-CBC", "CAMELLIA-256-CBC"};
  const char* name = nullptr;
  bool variableKey = false, useIv = false;
  long rc2Bits = -1;
  const unsigned char* iv = nullptr;
  CK_ULONG ivGiven = 0;
  const MechanismEntry* row = findMechanism(slotOf(s).table, m->mechanism);
  switch (m->mechanism) {
    case CKM_RC2_ECB:
      if (m->pParameter == nullptr || m->ulParameterLen != sizeof(CK_RC2_PARAMS)) return CKR_MECHANISM_PARAM_INVALID;
      rc2Bits = static_cast<long>(*static_cast<const CK_RC2_PARAMS*>(m->pParameter));
      name = "RC2-ECB";
      variableKey = true;
      break;
    case CKM_RC2_CBC:
    case CKM_RC2_CBC_PAD: {
      if (m->pParameter == nullptr || m->ulParameterLen != sizeof(CK_RC2_CBC_PARAMS)) return CKR_MECHANISM_PARAM_INVALID;
      const CK_RC2_CBC_PARAMS* p = static_cast<const CK_RC2_CBC_PARAMS*>(m->pParameter);
      rc2Bits = static_cast<long>(p->ulEffectiveBits);
      iv = p->iv;
      ivGiven = sizeof p->iv;
      name = "RC2-CBC";
      variableKey = true;
      break;
    }
    case CKM_RC4:
    case CKM_CAST_ECB:
    case CKM_CAST_CBC:
    case CKM_CAST_CBC_PAD:
      name = row ? row->algorithm : nullptr;
      variableKey = true;
      break;
    case CKM_DES_ECB:
    case CKM_DES3_ECB: name = row ? row->algorithm : nullptr; break;
    case CKM_DES_CBC:
    case CKM_DES_CBC_PAD:
    case CKM_DES3_CBC:
    case CKM_DES3_CBC_PAD:
      name = row ? row->algorithm : nullptr;
      useIv = true;
      break;
    case CKM_BLOWFISH_CBC:
      name = row ? row->algorithm : nullptr;
      variableKey = true;
      useIv = true;
      break;
    case CKM_CAMELLIA_ECB: name = sizedName(key.size(), kCamEcb); break;
    case CKM_CAMELLIA_CBC:
    case CKM_CAMELLIA_CBC_PAD:
      name = sizedName(key.size(), kCamCbc);
      useIv = true;
      break;
    case CKM_AES_ECB: name = sizedName(key.size(), kAesEcb); break;
    case CKM_AES_CBC:
    case CKM_AES_CBC_PAD:
      name = sizedName(key.size(), kAesCbc);
      useIv = true;
      break;
    case CKM_AES_OFB:
      name = sizedName(key.size(), kAesOfb);
      useIv = true;
      break;
    case CKM_AES_CFB8:
      name = sizedName(key.size(), kAesCfb8);
      useIv = true;
      break;
    case CKM_AES_CFB128:
      name = sizedName(key.size(), kAesCfb);
      useIv = true;
      break;
    default: wipeBytes(key); return CKR_MECHANISM_INVALID;
  }
  const bool sized = m->mechanism >= CKM_CAMELLIA_ECB && m->mechanism <= CKM_CAMELLIA_CBC_PAD;
  if (name == nullptr) {
    wipeBytes(key);
    // Camellia and AES keys of another length than 16, 24 or 32 bytes.
    return sized || (m->mechanism >= CKM_AES_ECB) ? CKR_KEY_SIZE_RANGE : CKR_MECHANISM_INVALID;
  }
  // The crypto API takes effective bits outside 1..1024 as 1024 without a word: the text
  // would be under another key than the one asked for.
  if (rc2Bits != -1 && (rc2Bits < 1 || rc2Bits > 1024)) {
    wipeBytes(key);
    return CKR_MECHANISM_PARAM_INVALID;
  }
  op.cipher = CRX_EVP_get_cipherbyname(c, name);
  if (op.cipher == nullptr) {
    wipeBytes(key);
    return CKR_FUNCTION_FAILED;
  }
  const int ivLen = CRX_EVP_CIPHER_iv_length(c, op.cipher);
  if (useIv && ivLen > 0) {
    // The IV is read from the parameter: a shorter one would be read past its end.
    if (m->pParameter == nullptr || m->ulParameterLen != static_cast<CK_ULONG>(ivLen)) {
      wipeBytes(key);
      return CKR_MECHANISM_PARAM_INVALID;
    }
    iv = static_cast<const unsigned char*>(m->pParameter);
    ivGiven = m->ulParameterLen;
  }
  if (iv != nullptr && ivGiven != static_cast<CK_ULONG>(ivLen)) {
    wipeBytes(key);
    return CKR_MECHANISM_PARAM_INVALID;
  }
  const int keyLen = CRX_EVP_CIPHER_key_length(c, op.cipher);
  if (!variableKey && key.size() != static_cast<size_t>(keyLen)) {
    // Two-key triple DES: K1 K2 K1.
    if (key.size() == 16 && keyLen == 24) {
      key.insert(key.end(), key.begin(), key.begin() + 8);
    } else {
      wipeBytes(key);
      return CKR_KEY_SIZE_RANGE;
    }
  }
  op.cipherCtx = CRX_EVP_CIPHER_CTX_new(c);
  bool ok = op.cipherCtx != nullptr;
  auto init = [&](const EVP_CIPHER* ci, const unsigned char* k, const unsigned char* v) {
    return enc ? CRX_EVP_EncryptInit(c, op.cipherCtx, ci, k, v) == 1 : CRX_EVP_DecryptInit(c, op.cipherCtx, ci, k, v) == 1;
  };
  if (ok && variableKey) {
    ok = init(op.cipher, nullptr, nullptr) &&
         CRX_EVP_CIPHER_CTX_set_key_length(c, op.cipherCtx, static_cast<int>(key.size())) == 1;
    if (ok && rc2Bits != -1)
      ok = CRX_EVP_CIPHER_CTX_ctrl(c, op.cipherCtx, kCtrlRc2KeyBits, static_cast<int>(rc2Bits), nullptr) == 1;
    if (ok) ok = init(nullptr, key.data(), iv);
  } else if (ok) {
    ok = init(op.cipher, key.data(), iv);
  }
  wipeBytes(key);
  op.padding = isPadMech(m->mechanism);
  if (ok) ok = CRX_EVP_CIPHER_CTX_set_padding(c, op.cipherCtx, op.padding ? 1 : 0) == 1;
  if (!ok) return CKR_FUNCTION_FAILED;
  op.blockSize = CRX_EVP_CIPHER_block_size(c, op.cipher);
  if (op.blockSize < 1) op.blockSize = 1;
  op.pending = 0;
  return CKR_OK;
}

// The bytes an update of n more bytes gives (the cipher holds back what it must).
CK_ULONG updateOutput(const Operation& op, CK_ULONG n) {
  const CK_ULONG bs = static_cast<CK_ULONG>(op.blockSize);
  const CK_ULONG total = op.pending + n;
  if (bs == 1) return total;
  if (!op.encrypting && op.padding && total % bs == 0) return total >= bs ? total - bs : 0;
  return total / bs * bs;
}

CK_ULONG estimate(const Operation& op, CK_ULONG n) {
  const CK_ULONG bs = static_cast<CK_ULONG>(op.blockSize);
  return (n + 2 * bs - 1) / bs * bs;
}

// An update of at most kPiece bytes appended to dst.
CK_RV updatePiece(crxContext c, Operation& op, const unsigned char* in, CK_ULONG n, Bytes& dst) {
  if (op.gcm != nullptr) {
    const unsigned char* aad = op.aadPending && !op.aad.empty() ? op.aad.data() : nullptr;
    const int aadLen = op.aadPending ? static_cast<int>(op.aad.size()) : 0;
    Bytes data;
    const unsigned char* p = in;
    CK_ULONG len = n;
    if (!op.encrypting) {
      // The last tag-length bytes may be the tag: they wait for the final step.
      data = op.gcmTail;
      data.insert(data.end(), in, in + n);
      const size_t tag = static_cast<size_t>(op.outLen);
      const size_t body = data.size() > tag ? data.size() - tag : 0;
      op.gcmTail.assign(data.begin() + static_cast<long>(body), data.end());
      p = data.data();
      len = body;
    }
    if (len == 0 && aadLen == 0) return CKR_OK;
    const size_t at = dst.size();
    dst.resize(at + len + 16);
    int outLen = 0;
    const int r = op.encrypting
                      ? CRX_AES_GCM_EncryptUpdate(c, op.gcm, aad, aadLen, p, static_cast<int>(len), dst.data() + at, &outLen)
                      : CRX_AES_GCM_DecryptUpdate(c, op.gcm, aad, aadLen, p, static_cast<int>(len), dst.data() + at, &outLen);
    wipeBytes(data);
    if (r != 1 || outLen < 0 || static_cast<size_t>(outLen) > len + 16) return CKR_FUNCTION_FAILED;
    dst.resize(at + static_cast<size_t>(outLen));
    op.aadPending = false;
    return CKR_OK;
  }
  const size_t at = dst.size();
  dst.resize(at + n + 2 * static_cast<size_t>(op.blockSize));
  int outLen = 0;
  const int r = op.encrypting
                    ? CRX_EVP_EncryptUpdate(c, op.cipherCtx, dst.data() + at, &outLen, in, static_cast<int>(n))
                    : CRX_EVP_DecryptUpdate(c, op.cipherCtx, dst.data() + at, &outLen, in, static_cast<int>(n));
  if (r != 1 || outLen < 0) return CKR_FUNCTION_FAILED;
  dst.resize(at + static_cast<size_t>(outLen));
  op.pending = op.pending + n - static_cast<CK_ULONG>(outLen);
  return CKR_OK;
}

// An update of any length appended to dst.
CK_RV updateInto(crxContext c, Operation& op, const unsigned char* in, CK_ULONG n, Bytes& dst) {
  do {
    const CK_ULONG len = n < kPiece ? n : kPiece;
    if (CK_RV rv = updatePiece(c, op, in, len, dst)) return rv;
    in += len;
    n -= len;
  } while (n > 0);
  return CKR_OK;
}

CK_RV finalInto(crxContext c, Operation& op, Bytes& dst) {
  const size_t at = dst.size();
  int outLen = 0;
  if (op.gcm != nullptr) {
    if (op.aadPending && !op.aad.empty()) {
      // Only additional data and no text: it still goes in.
      if (CK_RV rv = updateInto(c, op, nullptr, 0, dst)) return rv;
    }
    dst.resize(at + 32);
    if (op.encrypting) {
      unsigned char tag[16];
      if (CRX_AES_GCM_EncryptFinal(c, op.gcm, dst.data() + at, &outLen, tag) != 1 || outLen < 0 || outLen > 16)
        return CKR_FUNCTION_FAILED;
      dst.resize(at + static_cast<size_t>(outLen));
      dst.insert(dst.end(), tag, tag + op.outLen);
      return CKR_OK;
    }
    if (op.gcmTail.size() != static_cast<size_t>(op.outLen)) return CKR_ENCRYPTED_DATA_LEN_RANGE;
    if (CRX_AES_GCM_DecryptFinal(c, op.gcm, dst.data() + at, &outLen, op.gcmTail.data(), op.outLen) != 1)
      return CKR_ENCRYPTED_DATA_INVALID;
    dst.resize(at + static_cast<size_t>(outLen < 0 ? 0 : outLen));
    return CKR_OK;
  }
  dst.resize(at + 2 * static_cast<size_t>(op.blockSize));
  const int r = op.encrypting ? CRX_EVP_EncryptFinal(c, op.cipherCtx, dst.data() + at, &outLen)
                              : CRX_EVP_DecryptFinal(c, op.cipherCtx, dst.data() + at, &outLen);
  if (r != 1 || outLen < 0) return CKR_FUNCTION_FAILED;
  dst.resize(at + static_cast<size_t>(outLen));
  op.pending = 0;
  return CKR_OK;
}

CK_RV cipherInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey, bool enc) {
  OpCall call;
  if (CK_RV rv = call.begin(hSession, true)) return rv;
  ObjRef key(objRef(hKey));
  if (!key) return CKR_OBJECT_HANDLE_INVALID;
  if (pMechanism == nullptr) return CKR_ARGUMENTS_BAD;
  TokenSession* s = call.s();
  Operation& op = call.op();
  opReset(s, false, true);
  const MechanismEntry* row = findMechanism(slotOf(s).table, pMechanism->mechanism);
  if (row == nullptr) return CKR_MECHANISM_INVALID;
  if (!objTrue(key.get(), enc ? CKA_ENCRYPT : CKA_DECRYPT)) return CKR_KEY_FUNCTION_NOT_PERMITTED;
  op.encrypting = enc;
  CK_RV rv;
  if (pMechanism->mechanism == CKM_RSA_PKCS) {
    rv = keyFromObject(call.c(), key.get(), op) ? CKR_OK : CKR_FUNCTION_FAILED;
  } else {
    rv = startCipher(s, call.c(), pMechanism, key.get(), enc);
  }
  if (rv != CKR_OK) {
    opReset(s, false, true);
    return rv;
  }
  op.cipherMech = pMechanism->mechanism;
  return CKR_OK;
}

// RSA PKCS#1 v1.5 encryption or decryption of one block.
CK_RV rsaCipher(Operation& op, crxContext c, CK_BYTE_PTR in, CK_ULONG n, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  // A key of another type has no RSA key, which the crypto API cannot be handed.
  if (op.rsa == nullptr) return CKR_FUNCTION_FAILED;
  const int size = CRX_RSA_size(c, op.rsa);
  if (size <= 0) return CKR_FUNCTION_FAILED;
  if (out == nullptr) {
    *outLen = static_cast<CK_ULONG>(size);
    return CKR_OK;
  }
  // Input the crypto API refuses (more than fits the padding or the modulus) is its failure;
  // refused here, as a length past an int would reach it negative.
  if (op.encrypting ? n > static_cast<CK_ULONG>(size - 11) : n > static_cast<CK_ULONG>(size)) return CKR_FUNCTION_FAILED;
  Bytes buf(static_cast<size_t>(size));
  const int r = op.encrypting
                    ? CRX_RSA_public_encrypt(c, static_cast<int>(n), in, buf.data(), op.rsa, kRsaPkcs1Padding)
                    : CRX_RSA_private_decrypt(c, static_cast<int>(n), in, buf.data(), op.rsa, kRsaPkcs1Padding);
  if (r < 0) {
    wipeBytes(buf);
    return CKR_FUNCTION_FAILED;
  }
  buf.resize(static_cast<size_t>(r));
  return deliver(op, buf, out, outLen);
}

CK_RV cipherOnce(CK_SESSION_HANDLE hSession, CK_BYTE_PTR in, CK_ULONG n, CK_BYTE_PTR out, CK_ULONG_PTR outLen, bool enc) {
  OpCall call;
  if (CK_RV rv = call.begin(hSession, true)) return rv;
  Operation& op = call.op();
  if (op.cipherMech == 0 || op.encrypting != enc) return CKR_MECHANISM_INVALID;
  if (outLen == nullptr || (in == nullptr && n > 0)) return CKR_ARGUMENTS_BAD;
  CK_RV rv;
  if (heldResult(op, out, outLen, &rv)) {
    if (rv == CKR_OK && out != nullptr) opReset(call.s(), false, true);
    return rv;
  }
  if (op.cipherMech == CKM_RSA_PKCS) {
    rv = rsaCipher(op, call.c(), in, n, out, outLen);
    if (out != nullptr && rv != CKR_BUFFER_TOO_SMALL) opReset(call.s(), false, true);
    return rv;
  }
  if (out == nullptr) {
    // GCM has no blocks to estimate by: the text and its tag, or the text without it (a
    // block-based estimate would leave no room for the tag).
    if (op.gcm != nullptr)
      *outLen = enc ? n + static_cast<CK_ULONG>(op.outLen) : (n > static_cast<CK_ULONG>(op.outLen) ? n - op.outLen : 0);
    else
      *outLen = estimate(op, n);
    return CKR_OK;
  }
  Bytes result;
  rv = updateInto(call.c(), op, in, n, result);
  if (rv == CKR_OK) rv = finalInto(call.c(), op, result);
  if (rv != CKR_OK) {
    wipeBytes(result);
    opReset(call.s(), false, true);
    return rv;
  }
  rv = deliver(op, result, out, outLen);
  if (rv == CKR_OK) opReset(call.s(), false, true);
  return rv;
}

CK_RV cipherUpdate(OpCall& call, CK_BYTE_PTR in, CK_ULONG n, CK_BYTE_PTR out, CK_ULONG_PTR outLen, bool enc) {
  Operation& op = call.op();
  if (op.cipherMech == 0 || op.encrypting != enc) return CKR_OPERATION_NOT_INITIALIZED;
  if (op.cipherMech == CKM_RSA_PKCS) return CKR_FUNCTION_FAILED;
  if (outLen == nullptr || (in == nullptr && n > 0)) return CKR_ARGUMENTS_BAD;
  CK_ULONG need;
  if (op.gcm != nullptr) {
    const CK_ULONG total = op.gcmTail.size() + n;
    need = op.encrypting ? n : (total > static_cast<CK_ULONG>(op.outLen) ? total - op.outLen : 0);
  } else {
    need = updateOutput(op, n);
  }
  if (out == nullptr) {
    *outLen = op.gcm != nullptr ? need : estimate(op, n);
    return CKR_OK;
  }
  if (*outLen < need) {
    *outLen = need;
    return CKR_BUFFER_TOO_SMALL;
  }
  Bytes result;
  CK_RV rv = updateInto(call.c(), op, in, n, result);
  if (rv == CKR_OK && result.size() > *outLen) rv = CKR_FUNCTION_FAILED;
  if (rv != CKR_OK) {
    wipeBytes(result);
    return rv;
  }
  if (!result.empty()) std::memcpy(out, result.data(), result.size());
  *outLen = result.size();
  wipeBytes(result);
  return CKR_OK;
}

CK_RV cipherFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR out, CK_ULONG_PTR outLen, bool enc) {
  OpCall call;
  if (CK_RV rv = call.begin(hSession, true)) return rv;
  Operation& op = call.op();
  if (op.cipherMech == 0 || op.encrypting != enc) return CKR_MECHANISM_INVALID;
  if (op.cipherMech == CKM_RSA_PKCS) return CKR_FUNCTION_FAILED;
  if (outLen == nullptr) return CKR_ARGUMENTS_BAD;
  CK_RV rv;
  if (heldResult(op, out, outLen, &rv)) {
    if (rv == CKR_OK && out != nullptr) opReset(call.s(), false, true);
    return rv;
  }
  if (out == nullptr) {
    *outLen = op.gcm != nullptr ? (enc ? static_cast<CK_ULONG>(op.outLen) : 0) : 2 * static_cast<CK_ULONG>(op.blockSize);
    return CKR_OK;
  }
  Bytes result;
  rv = finalInto(call.c(), op, result);
  if (rv != CKR_OK) {
    wipeBytes(result);
    opReset(call.s(), false, true);
    return rv;
  }
  rv = deliver(op, result, out, outLen);
  if (rv == CKR_OK) opReset(call.s(), false, true);
  return rv;
}

// ---------------------------------------------------------------- digest part

bool isDigestMech(CK_MECHANISM_TYPE m) {
  switch (m) {
    case CKM_MD2:
    case CKM_MD5:
    case CKM_SHA_1:
    case CKM_RIPEMD160:
    case CKM_SHA224:
    case CKM_SHA256:
    case CKM_SHA384:
    case CKM_SHA512: return true;
    default: return false;
  }
}

bool startDigest(crxContext c, Operation& op, const char* name) {
  op.md = CRX_EVP_get_digestbyname(c, name);
  if (op.md == nullptr) return false;
  op.mdCtx = CRX_EVP_MD_CTX_new(c);
  return op.mdCtx != nullptr && CRX_EVP_DigestInit(c, op.mdCtx, op.md) == 1;
}

CK_RV digestUpdate(crxContext c, Operation& op, const unsigned char* p, CK_ULONG n) {
  if (n == 0) return CKR_OK;
  return CRX_EVP_DigestUpdate(c, op.mdCtx, p, n) == 1 ? CKR_OK : CKR_FUNCTION_FAILED;
}

// ---------------------------------------------------------------- signatures and MACs

bool isRsaDigest(CK_MECHANISM_TYPE m, const char** name) {
  switch (m) {
    case CKM_MD2_RSA_PKCS: *name = "MD2"; return true;
    case CKM_MD5_RSA_PKCS: *name = "MD5"; return true;
    case CKM_SHA1_RSA_PKCS: *name = "SHA1"; return true;
    case CKM_RIPEMD160_RSA_PKCS: *name = "RIPEMD160"; return true;
    case CKM_SHA224_RSA_PKCS: *name = "SHA224"; return true;
    case CKM_SHA256_RSA_PKCS: *name = "SHA256"; return true;
    case CKM_SHA384_RSA_PKCS: *name = "SHA384"; return true;
    case CKM_SHA512_RSA_PKCS: *name = "SHA512"; return true;
    default: return false;
  }
}

enum class MacKind { None, Cmac, Hmac };

MacKind macKind(CK_MECHANISM_TYPE m, bool* general) {
  *general = false;
  switch (m) {
    case CKM_RC2_MAC_GENERAL:
    case CKM_DES_MAC_GENERAL:
    case CKM_DES3_MAC_GENERAL:
    case CKM_CAST_MAC_GENERAL:
    case CKM_CAMELLIA_MAC_GENERAL:
    case CKM_AES_MAC_GENERAL: *general = true; return MacKind::Cmac;
    case CKM_RC2_MAC:
    case CKM_DES_MAC:
    case CKM_DES3_MAC:
    case CKM_CAST_MAC:
    case CKM_CAMELLIA_MAC:
    case CKM_AES_MAC: return MacKind::Cmac;
    case CKM_MD2_HMAC_GENERAL:
    case CKM_MD5_HMAC_GENERAL:
    case CKM_SHA_1_HMAC_GENERAL:
    case CKM_RIPEMD160_HMAC_GENERAL:
    case CKM_SHA224_HMAC_GENERAL:
    case CKM_SHA256_HMAC_GENERAL:
    case CKM_SHA384_HMAC_GENERAL:
    case CKM_SHA512_HMAC_GENERAL: *general = true; return MacKind::Hmac;
    case CKM_MD2_HMAC:
    case CKM_MD5_HMAC:
    case CKM_SHA_1_HMAC:
    case CKM_RIPEMD160_HMAC:
    case CKM_SHA224_HMAC:
    case CKM_SHA256_HMAC:
    case CKM_SHA384_HMAC:
    case CKM_SHA512_HMAC: return MacKind::Hmac;
    default: return MacKind::None;
  }
}

// The key bytes of a MAC key: CKA_VALUE, cut to CKA_VALUE_LEN when that is given.
CK_RV macKey(TokenObject* key, Bytes* out) {
  if (!objGet(key, CKA_VALUE, out)) return CKR_DATA_INVALID;
  CK_ULONG len = 0;
  if (objUlong(key, CKA_VALUE_LEN, &len)) {
    // A length beyond the value would read past it.
    if (len > out->size()) return CKR_KEY_SIZE_RANGE;
    out->resize(len);
  }
  return CKR_OK;
}

CK_RV generalLength(CK_MECHANISM_PTR m, CK_ULONG* len) {
  if (m->pParameter == nullptr || m->ulParameterLen != sizeof(CK_MAC_GENERAL_PARAMS)) return CKR_MECHANISM_PARAM_INVALID;
  *len = *static_cast<const CK_MAC_GENERAL_PARAMS*>(m->pParameter);
  return CKR_OK;
}

CK_RV startCmac(TokenSession* s, crxContext c, CK_MECHANISM_PTR m, const MechanismEntry* row, TokenObject* keyObj,
                bool general) {
  Operation& op = s->op;
  if (m->mechanism == CKM_RC2_MAC || m->mechanism == CKM_RC2_MAC_GENERAL) return CKR_MECHANISM_PARAM_INVALID;
  Bytes key;
  if (CK_RV rv = macKey(keyObj, &key)) return rv;
  static const char* const kCam[3] = {"CAMELLIA-128-CBC", "CAMELLIA-192-CBC", "CAMELLIA-256-CBC"};
  static const char* const kAes[3] = {"AES-128-CBC", "AES-192-CBC", "AES-256-CBC"};
  const char* name = nullptr;
  if (m->mechanism == CKM_CAMELLIA_MAC || m->mechanism == CKM_CAMELLIA_MAC_GENERAL) {
    // Only real Camellia key lengths: a key of 8 or 259 bytes would be MACed with RC2, a MAC
    // no Camellia MAC of that key matches.
    name = sizedName(key.size(), kCam);
    if (name == nullptr) {
      wipeBytes(key);
      return CKR_MECHANISM_INVALID;
    }
  } else if (m->mechanism == CKM_AES_MAC || m->mechanism == CKM_AES_MAC_GENERAL) {
    name = sizedName(key.size(), kAes);
  } else {
    name = row->algorithm;
  }
  const EVP_CIPHER* cipher = name != nullptr ? CRX_EVP_get_cipherbyname(c, name) : nullptr;
  if (cipher == nullptr) {
    wipeBytes(key);
    return CKR_FUNCTION_FAILED;
  }
  const int bs = CRX_EVP_CIPHER_block_size(c, cipher);
  CK_ULONG len = static_cast<CK_ULONG>(bs);
  if (general) {
    if (CK_RV rv = generalLength(m, &len)) {
      wipeBytes(key);
      return rv;
    }
    if (len > static_cast<CK_ULONG>(bs)) {
      wipeBytes(key);
      return CKR_MECHANISM_PARAM_INVALID;
    }
  }
  if (key.size() == 16 && CRX_EVP_CIPHER_key_length(c, cipher) == 24) key.insert(key.end(), key.begin(), key.begin() + 8);
  op.cipher = cipher;
  op.blockSize = bs;
  op.cmac = CRX_CMAC_CTX_new(c);
  const bool ok = op.cmac != nullptr && CRX_CMAC_Init(c, op.cmac, key.data(), key.size(), cipher, nullptr) == 1;
  wipeBytes(key);
  if (!ok) return CKR_FUNCTION_FAILED;
  op.outLen = static_cast<int>(len);
  return CKR_OK;
}

CK_RV startHmac(TokenSession* s, crxContext c, CK_MECHANISM_PTR m, const MechanismEntry* row, TokenObject* keyObj,
                bool general) {
  Operation& op = s->op;
  Bytes key;
  if (CK_RV rv = macKey(keyObj, &key)) return rv;
  op.md = row->algorithm != nullptr ? CRX_EVP_get_digestbyname(c, row->algorithm) : nullptr;
  const int size = op.md != nullptr ? CRX_EVP_MD_size(c, op.md) : -1;
  if (size <= 0) {
    wipeBytes(key);
    return CKR_FUNCTION_FAILED;
  }
  CK_ULONG len = static_cast<CK_ULONG>(size);
  if (general) {
    if (CK_RV rv = generalLength(m, &len)) {
      wipeBytes(key);
      return rv;
    }
    if (len > static_cast<CK_ULONG>(size)) {
      wipeBytes(key);
      return CKR_MECHANISM_PARAM_INVALID;
    }
  }
  op.hmac = CRX_HMAC_CTX_new(c);
  const bool ok = op.hmac != nullptr &&
                  CRX_HMAC_Init(c, op.hmac, key.empty() ? "" : static_cast<const void*>(key.data()),
                                static_cast<int>(key.size()), op.md) == 1;
  wipeBytes(key);
  if (!ok) return CKR_FUNCTION_FAILED;
  op.outLen = static_cast<int>(len);
  return CKR_OK;
}

CK_RV signInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey, bool verify) {
  OpCall call;
  if (CK_RV rv = call.begin(hSession, true)) return rv;
  ObjRef key(objRef(hKey));
  if (!key) return CKR_OBJECT_HANDLE_INVALID;
  if (pMechanism == nullptr) return CKR_ARGUMENTS_BAD;
  if (!objTrue(key.get(), verify ? CKA_VERIFY : CKA_SIGN)) return verify ? CKR_KEY_FUNCTION_NOT_PERMITTED : CKR_DATA_INVALID;
  TokenSession* s = call.s();
  Operation& op = call.op();
  crxContext c = call.c();
  opReset(s, false, false);
  const MechanismEntry* row = findMechanism(slotOf(s).table, pMechanism->mechanism);
  if (row == nullptr) return CKR_MECHANISM_INVALID;
  const CK_MECHANISM_TYPE m = pMechanism->mechanism;
  CK_RV rv = CKR_OK;
  const char* digest = nullptr;
  bool general = false;
  const MacKind mac = macKind(m, &general);
  if (m == CKM_RSA_PKCS || isRsaDigest(m, &digest)) {
    if (!keyFromObject(c, key.get(), op) || op.rsa == nullptr) {
      rv = CKR_FUNCTION_FAILED;
    } else {
      op.outLen = CRX_RSA_size(c, op.rsa);
      if (digest != nullptr && !startDigest(c, op, digest)) rv = CKR_FUNCTION_FAILED;
    }
  } else if (m == CKM_DSA || m == CKM_DSA_SHA1 || m == CKM_ECDSA || m == CKM_ECDSA_SHA1) {
    const bool dsa = m == CKM_DSA || m == CKM_DSA_SHA1;
    if (!keyFromObject(c, key.get(), op) || (dsa ? op.dsa == nullptr : op.ec == nullptr)) {
      rv = CKR_FUNCTION_FAILED;
    } else {
      // Signatures are r || s, each as long as the subgroup order: the form every PKCS#11
      // caller reads (the kit's token plug-in among them), not the crypto API's DER.
      if (dsa) {
        Bytes q;
        objGet(key.get(), CKA_SUBPRIME, &q);
        op.orderLen = static_cast<int>(der::minimal(q).size());
      } else {
        op.orderLen = ecOrderBytes(c, CRX_EC_KEY_get0_group(c, op.ec));
      }
      op.outLen = 2 * op.orderLen;
      if (op.orderLen <= 0) rv = CKR_FUNCTION_FAILED;
      if (rv == CKR_OK && (m == CKM_DSA_SHA1 || m == CKM_ECDSA_SHA1) && !startDigest(c, op, "SHA1"))
        rv = CKR_FUNCTION_FAILED;
    }
  } else if (mac == MacKind::Cmac) {
    rv = startCmac(s, c, pMechanism, row, key.get(), general);
  } else if (mac == MacKind::Hmac) {
    rv = startHmac(s, c, pMechanism, row, key.get(), general);
  } else {
    rv = CKR_MECHANISM_INVALID;
  }
  if (rv != CKR_OK) {
    opReset(s, false, false);
    return rv;
  }
  op.signMech = m;
  op.verifying = verify;
  return CKR_OK;
}

// The final MAC of an HMAC or CMAC operation, all its bytes.
CK_RV macFinal(crxContext c, Operation& op, Bytes* mac) {
  if (op.hmac != nullptr) {
    unsigned char buf[64];
    unsigned int n = 0;
    if (CRX_HMAC_Final(c, op.hmac, buf, &n) != 1 || n > sizeof buf) return CKR_FUNCTION_FAILED;
    mac->assign(buf, buf + n);
    return CKR_OK;
  }
  if (op.cmac != nullptr) {
    unsigned char buf[32];
    size_t n = sizeof buf;
    if (CRX_CMAC_Final(c, op.cmac, buf, &n) != 1 || n > sizeof buf) return CKR_FUNCTION_FAILED;
    mac->assign(buf, buf + n);
    return CKR_OK;
  }
  return CKR_OPERATION_NOT_INITIALIZED;
}

CK_RV macUpdate(crxContext c, Operation& op, const unsigned char* p, CK_ULONG n) {
  if (n == 0) return CKR_OK;
  if (op.hmac != nullptr) return CRX_HMAC_Update(c, op.hmac, p, n) == 1 ? CKR_OK : CKR_FUNCTION_FAILED;
  if (op.cmac != nullptr) return CRX_CMAC_Update(c, op.cmac, p, n) == 1 ? CKR_OK : CKR_FUNCTION_FAILED;
  return CKR_OPERATION_NOT_INITIALIZED;
}

bool equalBytes(const unsigned char* a, const unsigned char* b, size_t n) {
  unsigned char d = 0;
  for (size_t i = 0; i < n; ++i) d |= a[i] ^ b[i];
  return d == 0;
}

// DSA or ECDSA over the bytes given (a digest or the data itself), as r || s.
CK_RV dsaSign(crxContext c, Operation& op, int type, const unsigned char* d, size_t n, Bytes* sig) {
  const bool dsa = op.dsa != nullptr;
  const int max = dsa ? CRX_DSA_size(c, op.dsa) : CRX_ECDSA_size(c, op.ec);
  if (max <= 0 || n > kApiMax) return CKR_FUNCTION_FAILED;
  Bytes derSig(static_cast<size_t>(max));
  unsigned int len = 0;
  const int r = dsa ? CRX_DSA_sign(c, type, d, static_cast<int>(n), derSig.data(), &len, op.dsa)
                    : CRX_ECDSA_sign(c, type, d, static_cast<int>(n), derSig.data(), &len, op.ec);
  if (r != 1 || len > derSig.size()) return CKR_FUNCTION_FAILED;
  return der::sigToRaw(derSig.data(), len, static_cast<size_t>(op.orderLen), sig) ? CKR_OK : CKR_FUNCTION_FAILED;
}

CK_RV dsaVerify(crxContext c, Operation& op, int type, const unsigned char* d, size_t n, const unsigned char* sig,
                CK_ULONG sigLen) {
  if (sigLen != static_cast<CK_ULONG>(op.outLen)) return CKR_SIGNATURE_LEN_RANGE;
  if (n > kApiMax) return CKR_FUNCTION_FAILED;
  const Bytes derSig = der::rawToSig(sig, sigLen);
  const bool dsa = op.dsa != nullptr;
  const int r = dsa ? CRX_DSA_verify(c, type, d, static_cast<int>(n), derSig.data(), static_cast<int>(derSig.size()), op.dsa)
                    : CRX_ECDSA_verify(c, type, d, static_cast<int>(n), derSig.data(), static_cast<int>(derSig.size()),
                                       op.ec);
  if (r == 1) return CKR_OK;
  return r == 0 ? CKR_SIGNATURE_INVALID : CKR_FUNCTION_FAILED;
}

// The final digest of the operation's digest part.
CK_RV digestFinal(crxContext c, Operation& op, Bytes* out) {
  unsigned char buf[64];
  unsigned int n = 0;
  if (op.mdCtx == nullptr || CRX_EVP_DigestFinal(c, op.mdCtx, buf, &n) != 1 || n > sizeof buf) return CKR_FUNCTION_FAILED;
  out->assign(buf, buf + n);
  return CKR_OK;
}

// The final step of a signature (sig null: its size only) or a verification.
CK_RV signFinalStep(crxContext c, Operation& op, Bytes* sig, const unsigned char* given, CK_ULONG givenLen) {
  const CK_MECHANISM_TYPE m = op.signMech;
  const char* name = nullptr;
  bool general = false;
  if (isRsaDigest(m, &name)) {
    if (op.verifying) {
      // A signature too long for the API's length matches no key.
      if (givenLen > UINT_MAX) return CKR_SIGNATURE_INVALID;
      const int r = CRX_EVP_VerifyFinal(c, op.mdCtx, given, static_cast<unsigned int>(givenLen), op.pkey);
      return r == 1 ? CKR_OK : r == 0 ? CKR_SIGNATURE_INVALID : CKR_FUNCTION_FAILED;
    }
    Bytes buf(static_cast<size_t>(op.outLen) + 16);
    unsigned int n = 0;
    if (CRX_EVP_SignFinal(c, op.mdCtx, buf.data(), &n, op.pkey) != 1 || n > buf.size()) return CKR_FUNCTION_FAILED;
    buf.resize(n);
    *sig = std::move(buf);
    return CKR_OK;
  }
  if (m == CKM_DSA_SHA1 || m == CKM_ECDSA_SHA1) {
    Bytes d;
    if (CK_RV rv = digestFinal(c, op, &d)) return rv;
    const int type = m == CKM_DSA_SHA1 ? CRX_EVP_MD_type(c, op.md) : 0;
    if (op.verifying) {
      const CK_RV rv = dsaVerify(c, op, type, d.data(), d.size(), given, givenLen);
      // Two-part DSA knows only a valid signature and a failure.
      return m == CKM_DSA_SHA1 && rv != CKR_OK ? CKR_FUNCTION_FAILED : rv;
    }
    return dsaSign(c, op, type, d.data(), d.size(), sig);
  }
  if (macKind(m, &general) != MacKind::None) {
    Bytes mac;
    if (CK_RV rv = macFinal(c, op, &mac)) return rv;
    const size_t len = static_cast<size_t>(op.outLen);
    if (mac.size() < len) return CKR_FUNCTION_FAILED;
    if (op.verifying) {
      // The MAC has its one length: a value cut shorter would be checked on fewer bytes, and
      // one of a byte, or none, would pass as a valid signature.
      if (givenLen != len) return CKR_SIGNATURE_LEN_RANGE;
      return equalBytes(mac.data(), given, len) ? CKR_OK : CKR_SIGNATURE_INVALID;
    }
    mac.resize(len);
    *sig = std::move(mac);
    return CKR_OK;
  }
  return CKR_FUNCTION_REJECTED;   // CKM_RSA_PKCS, CKM_DSA and CKM_ECDSA are one-part only
}

bool onePartOnly(CK_MECHANISM_TYPE m) { return m == CKM_RSA_PKCS || m == CKM_DSA || m == CKM_ECDSA; }

// A signature's size is known before anything is fed: a length query or a short buffer is
// answered here and changes nothing.
CK_RV signatureRoom(CK_BYTE_PTR out, CK_ULONG_PTR outLen, CK_ULONG size) {
  if (out != nullptr && *outLen >= size) return CKR_OK;
  const bool query = out == nullptr;
  *outLen = size;
  return query ? CKR_OK : CKR_BUFFER_TOO_SMALL;
}

// Hands a finished signature to the caller's buffer, which signatureRoom has checked.
CK_RV copySignature(const Bytes& sig, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  if (sig.size() > *outLen) return CKR_FUNCTION_FAILED;
  std::memcpy(out, sig.data(), sig.size());
  *outLen = sig.size();
  return CKR_OK;
}

}  // namespace

void opReset(TokenSession* s, bool keepCipher, bool keepDigest) {
  crxContext c = slotOf(s).ops;
  Operation& op = s->op;
  if (!keepCipher) {
    freeCipherPart(c, op);
    // Key objects, MAC contexts and the output length belong to the cipher part (RSA
    // encryption, the GCM tag) or to a signature: freed with a digest's start they would
    // leave the running encryption without its key or its tag.
    freeKeys(c, op);
    freeMacs(c, op);
  }
  if (!keepDigest) freeDigestPart(c, op);
  // A signature needs both parts.
  op.signMech = 0;
  op.verifying = false;
  op.orderLen = 0;
  if (!keepCipher) op.outLen = 0;
  if (!keepCipher && !keepDigest) op.mech = nullptr;
}

// ---------------------------------------------------------------- entries

CK_RV C_EncryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
  return cipherInit(hSession, pMechanism, hKey, true);
}
CK_RV C_DecryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
  return cipherInit(hSession, pMechanism, hKey, false);
}
CK_RV C_Encrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pOut, CK_ULONG_PTR pulOut) {
  return cipherOnce(hSession, pData, ulDataLen, pOut, pulOut, true);
}
CK_RV C_Decrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pOut, CK_ULONG_PTR pulOut) {
  return cipherOnce(hSession, pData, ulDataLen, pOut, pulOut, false);
}
CK_RV C_EncryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pOut,
                      CK_ULONG_PTR pulOut) {
  OpCall call;
  if (CK_RV rv = call.begin(hSession, true)) return rv;
  return cipherUpdate(call, pData, ulDataLen, pOut, pulOut, true);
}
CK_RV C_DecryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pOut,
                      CK_ULONG_PTR pulOut) {
  OpCall call;
  if (CK_RV rv = call.begin(hSession, true)) return rv;
  return cipherUpdate(call, pData, ulDataLen, pOut, pulOut, false);
}
CK_RV C_EncryptFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOut, CK_ULONG_PTR pulOut) {
  return cipherFinal(hSession, pOut, pulOut, true);
}
CK_RV C_DecryptFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOut, CK_ULONG_PTR pulOut) {
  return cipherFinal(hSession, pOut, pulOut, false);
}

CK_RV C_DigestInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism) {
  OpCall call;
  if (CK_RV rv = call.begin(hSession, false)) return rv;
  if (pMechanism == nullptr) return CKR_ARGUMENTS_BAD;
  TokenSession* s = call.s();
  opReset(s, true, false);
  const MechanismEntry* row = findMechanism(slotOf(s).table, pMechanism->mechanism);
  if (row == nullptr || !isDigestMech(pMechanism->mechanism) || row->algorithm == nullptr) return CKR_MECHANISM_INVALID;
  if (!startDigest(call.c(), call.op(), row->algorithm)) {
    opReset(s, true, false);
    return CKR_FUNCTION_FAILED;
  }
  call.op().digestMech = pMechanism->mechanism;
  return CKR_OK;
}

CK_RV C_DigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
  OpCall call;
  if (CK_RV rv = call.begin(hSession, false)) return rv;
  Operation& op = call.op();
  if (op.digestMech == 0) return CKR_OPERATION_NOT_INITIALIZED;
  if (pPart == nullptr && ulPartLen > 0) return CKR_ARGUMENTS_BAD;
  return digestUpdate(call.c(), op, pPart, ulPartLen);
}

namespace {
CK_RV digestOut(OpCall& call, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen, bool* done) {
  Operation& op = call.op();
  *done = false;
  const int size = CRX_EVP_MD_size(call.c(), op.md);
  if (size <= 0) return CKR_FUNCTION_FAILED;
  if (pDigest == nullptr) {
    *pulDigestLen = static_cast<CK_ULONG>(size);
    return CKR_OK;
  }
  if (*pulDigestLen < static_cast<CK_ULONG>(size)) {
    *pulDigestLen = static_cast<CK_ULONG>(size);
    return CKR_BUFFER_TOO_SMALL;
  }
  Bytes d;
  if (CK_RV rv = digestFinal(call.c(), op, &d)) return rv;
  std::memcpy(pDigest, d.data(), d.size());
  *pulDigestLen = d.size();
  *done = true;
  return CKR_OK;
}
}  // namespace

CK_RV C_DigestFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen) {
  OpCall call;
  if (CK_RV rv = call.begin(hSession, false)) return rv;
  if (call.op().digestMech == 0) return CKR_OPERATION_NOT_INITIALIZED;
  if (pulDigestLen == nullptr) return CKR_ARGUMENTS_BAD;
  bool done = false;
  const CK_RV rv = digestOut(call, pDigest, pulDigestLen, &done);
  if (done || (rv != CKR_OK && rv != CKR_BUFFER_TOO_SMALL)) opReset(call.s(), true, false);
  return rv;
}

CK_RV C_Digest(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pDigest,
               CK_ULONG_PTR pulDigestLen) {
  OpCall call;
  if (CK_RV rv = call.begin(hSession, false)) return rv;
  Operation& op = call.op();
  if (op.digestMech == 0) return CKR_OPERATION_NOT_INITIALIZED;
  if (pulDigestLen == nullptr || (pData == nullptr && ulDataLen > 0)) return CKR_ARGUMENTS_BAD;
  const int size = CRX_EVP_MD_size(call.c(), op.md);
  // A buffer too small leaves the operation as it was: nothing is fed before the check.
  if (pDigest != nullptr && size > 0 && *pulDigestLen >= static_cast<CK_ULONG>(size))
    if (CK_RV rv = digestUpdate(call.c(), op, pData, ulDataLen)) {
      opReset(call.s(), true, false);
      return rv;
    }
  bool done = false;
  const CK_RV rv = digestOut(call, pDigest, pulDigestLen, &done);
  // The operation ends with its result, as for C_DigestFinal: kept, a second C_Digest would
  // finish an already finished context and answer a wrong digest.
  if (done || (rv != CKR_OK && rv != CKR_BUFFER_TOO_SMALL)) opReset(call.s(), true, false);
  return rv;
}

CK_RV C_SignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
  return signInit(hSession, pMechanism, hKey, false);
}
CK_RV C_VerifyInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
  return signInit(hSession, pMechanism, hKey, true);
}

CK_RV C_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
             CK_ULONG_PTR pulSignatureLen) {
  OpCall call;
  if (CK_RV rv = call.begin(hSession, true)) return rv;
  Operation& op = call.op();
  crxContext c = call.c();
  if (op.signMech == 0 || op.verifying) return CKR_MECHANISM_INVALID;
  if (pulSignatureLen == nullptr || (pData == nullptr && ulDataLen > 0)) return CKR_ARGUMENTS_BAD;
  const CK_MECHANISM_TYPE m = op.signMech;
  if (m == CKM_DSA_SHA1 || m == CKM_ECDSA_SHA1) return CKR_MECHANISM_INVALID;
  bool general = false;
  const MacKind mac = macKind(m, &general);
  if (pSignature == nullptr && mac != MacKind::None) {
    // A MAC's size query answers the cipher's block or the digest's size, whatever length
    // the mechanism asked for.
    const int full = mac == MacKind::Cmac ? (op.cipher != nullptr ? CRX_EVP_CIPHER_block_size(c, op.cipher) : -1)
                                          : (op.md != nullptr ? CRX_EVP_MD_size(c, op.md) : -1);
    if (full <= 0) return CKR_FUNCTION_FAILED;
    *pulSignatureLen = static_cast<CK_ULONG>(full);
    return CKR_OK;
  }
  // The output size is known before anything is fed, so a short buffer changes nothing.
  const CK_ULONG size = static_cast<CK_ULONG>(op.outLen);
  if (CK_RV rv = signatureRoom(pSignature, pulSignatureLen, size); rv != CKR_OK || pSignature == nullptr) return rv;
  Bytes sig;
  CK_RV rv;
  const char* name = nullptr;
  if (m == CKM_RSA_PKCS) {
    // Data the padding cannot take makes the crypto API fail; a length past an int must not reach it.
    if (ulDataLen > size - 11) {
      rv = CKR_FUNCTION_FAILED;
    } else {
      sig.resize(size);
      const int r = CRX_RSA_private_encrypt(c, static_cast<int>(ulDataLen), pData, sig.data(), op.rsa, kRsaPkcs1Padding);
      rv = r > 0 ? CKR_OK : CKR_FUNCTION_FAILED;
      if (r > 0) sig.resize(static_cast<size_t>(r));
    }
  } else if (isRsaDigest(m, &name)) {
    rv = digestUpdate(c, op, pData, ulDataLen);
    if (rv == CKR_OK) rv = signFinalStep(c, op, &sig, nullptr, 0);
  } else if (m == CKM_DSA) {
    rv = dsaSign(c, op, NID_sha1, pData, ulDataLen, &sig);
  } else if (m == CKM_ECDSA) {
    rv = dsaSign(c, op, 0, pData, ulDataLen, &sig);
  } else if (mac != MacKind::None) {
    rv = macUpdate(c, op, pData, ulDataLen);
    if (rv == CKR_OK) rv = signFinalStep(c, op, &sig, nullptr, 0);
  } else {
    rv = CKR_MECHANISM_INVALID;
  }
  if (rv == CKR_OK) rv = copySignature(sig, pSignature, pulSignatureLen);
  opReset(call.s(), false, false);
  return rv;
}

namespace {
CK_RV partUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen, bool verify) {
  OpCall call;
  if (CK_RV rv = call.begin(hSession, true)) return rv;
  Operation& op = call.op();
  if (op.signMech == 0 || op.verifying != verify) return verify ? CKR_MECHANISM_INVALID : CKR_OPERATION_NOT_INITIALIZED;
  if (pPart == nullptr && ulPartLen > 0) return CKR_ARGUMENTS_BAD;
  if (onePartOnly(op.signMech)) return CKR_FUNCTION_REJECTED;
  bool general = false;
  if (macKind(op.signMech, &general) != MacKind::None) return macUpdate(call.c(), op, pPart, ulPartLen);
  return digestUpdate(call.c(), op, pPart, ulPartLen);
}
}  // namespace

CK_RV C_SignUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
  return partUpdate(hSession, pPart, ulPartLen, false);
}
CK_RV C_VerifyUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
  return partUpdate(hSession, pPart, ulPartLen, true);
}

CK_RV C_SignFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen) {
  OpCall call;
  if (CK_RV rv = call.begin(hSession, true)) return rv;
  Operation& op = call.op();
  if (op.signMech == 0 || op.verifying) return CKR_MECHANISM_INVALID;
  if (pulSignatureLen == nullptr) return CKR_ARGUMENTS_BAD;
  if (onePartOnly(op.signMech)) return CKR_FUNCTION_REJECTED;
  const CK_ULONG size = static_cast<CK_ULONG>(op.outLen);
  if (CK_RV rv = signatureRoom(pSignature, pulSignatureLen, size); rv != CKR_OK || pSignature == nullptr) return rv;
  Bytes sig;
  CK_RV rv = signFinalStep(call.c(), op, &sig, nullptr, 0);
  if (rv == CKR_OK) rv = copySignature(sig, pSignature, pulSignatureLen);
  opReset(call.s(), false, false);
  return rv;
}

CK_RV C_Verify(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
               CK_ULONG ulSignatureLen) {
  OpCall call;
  if (CK_RV rv = call.begin(hSession, true)) return rv;
  Operation& op = call.op();
  crxContext c = call.c();
  if (op.signMech == 0 || !op.verifying) return CKR_MECHANISM_INVALID;
  if ((pData == nullptr && ulDataLen > 0) || (pSignature == nullptr && ulSignatureLen > 0)) return CKR_ARGUMENTS_BAD;
  const CK_MECHANISM_TYPE m = op.signMech;
  if (m == CKM_DSA_SHA1 || m == CKM_ECDSA_SHA1) return CKR_MECHANISM_INVALID;
  CK_RV rv;
  const char* name = nullptr;
  bool general = false;
  if (m == CKM_RSA_PKCS) {
    const int size = CRX_RSA_size(c, op.rsa);
    if (size <= 0) {
      rv = CKR_FUNCTION_FAILED;
    } else if (ulSignatureLen > kApiMax) {
      rv = CKR_FUNCTION_FAILED;
    } else {
      // A signature no block is recovered from (the crypto API refuses it) is not the data's.
      Bytes block(static_cast<size_t>(size));
      const int r = CRX_RSA_public_decrypt(c, static_cast<int>(ulSignatureLen), pSignature, block.data(), op.rsa,
                                           kRsaPkcs1Padding);
      rv = r >= 0 && static_cast<CK_ULONG>(r) == ulDataLen && equalBytes(block.data(), pData, ulDataLen)
               ? CKR_OK
               : CKR_SIGNATURE_INVALID;
    }
  } else if (isRsaDigest(m, &name)) {
    rv = digestUpdate(c, op, pData, ulDataLen);
    if (rv == CKR_OK) rv = signFinalStep(c, op, nullptr, pSignature, ulSignatureLen);
  } else if (m == CKM_DSA) {
    rv = dsaVerify(c, op, NID_sha1, pData, ulDataLen, pSignature, ulSignatureLen);
  } else if (m == CKM_ECDSA) {
    rv = dsaVerify(c, op, 0, pData, ulDataLen, pSignature, ulSignatureLen);
  } else if (macKind(m, &general) != MacKind::None) {
    rv = macUpdate(c, op, pData, ulDataLen);
    if (rv == CKR_OK) rv = signFinalStep(c, op, nullptr, pSignature, ulSignatureLen);
  } else {
    rv = CKR_MECHANISM_INVALID;
  }
  opReset(call.s(), false, false);
  return rv;
}

CK_RV C_VerifyFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen) {
  OpCall call;
  if (CK_RV rv = call.begin(hSession, true)) return rv;
  Operation& op = call.op();
  if (op.signMech == 0 || !op.verifying) return CKR_MECHANISM_INVALID;
  if (pSignature == nullptr && ulSignatureLen > 0) return CKR_ARGUMENTS_BAD;
  if (onePartOnly(op.signMech)) return CKR_FUNCTION_REJECTED;
  const CK_RV rv = signFinalStep(call.c(), op, nullptr, pSignature, ulSignatureLen);
  opReset(call.s(), false, false);
  return rv;
}

CK_RV C_DigestEncryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen, CK_BYTE_PTR pOut,
                            CK_ULONG_PTR pulOut) {
  OpCall call;
  if (CK_RV rv = call.begin(hSession, true)) return rv;
  if (call.op().digestMech == 0) return CKR_OPERATION_NOT_INITIALIZED;
  const CK_RV rv = cipherUpdate(call, pPart, ulPartLen, pOut, pulOut, true);
  if (rv != CKR_OK || pOut == nullptr || ulPartLen == 0) return rv;
  return digestUpdate(call.c(), call.op(), pPart, ulPartLen);
}

CK_RV C_DecryptDigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen, CK_BYTE_PTR pOut,
                            CK_ULONG_PTR pulOut) {
  OpCall call;
  if (CK_RV rv = call.begin(hSession, true)) return rv;
  if (call.op().digestMech == 0) return CKR_OPERATION_NOT_INITIALIZED;
  const CK_RV rv = cipherUpdate(call, pPart, ulPartLen, pOut, pulOut, false);
  if (rv != CKR_OK || pOut == nullptr || *pulOut == 0) return rv;
  return digestUpdate(call.c(), call.op(), pOut, *pulOut);
}

}  // namespace tok
