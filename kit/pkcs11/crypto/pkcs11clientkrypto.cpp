// The module binding's cryptographic calls: encryption, decryption, signing,
// verification, digests and random data.  Each checks the binding and the function,
// calls the module on the caller's session, sizes output with two calls and hands it
// back in an NTXBuffer; a failing result clears a lost session and throws.
#include <memory>

#include "kit/core/runtime/ntxmutex.h"
#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/pkcs11/src/pkcs11client.h"
#include "kit/pkcs11/src/pkcs11trace.h"

namespace {

// Wraps the Cryptoki calls for ciphers, signatures, digests and random data so that callers deal
// in buffers and exceptions. Most wrappers are one macro line, with one shape each for starting an
// operation, feeding it, turning input into output and fetching the closing output. Except for
// random data, the operation's state lives in the module's session: an init call comes first, then
// on the same session either the one-shot call or updates and a final. Sessions are passed by
// pointer because the failure path may clear the caller's handle.
const char kSource[] = "pkcs11clientkrypto";

// Being noreturn lets wrappers such as verify() end without a return statement, so
// PKCS11Client::fail must throw on every path.
[[noreturn]] void raise(CK_RV rv, CK_SESSION_HANDLE* session, int defaultCode, const char* function, int line) {
  PKCS11Client::fail(rv, defaultCode, function, session, kSource, line);
}

// Output of a call sized with two calls; with fallback, a second CKR_BUFFER_TOO_SMALL
// that leaves the length at 0 retries once with the input length plus 16.  A module
// that claims more bytes than it was given room for fails the call: the bytes past the
// room would be read from beyond the array.
template <class Call>
CK_RV sized(Call call, unsigned long inputLength, bool fallback, NTXBuffer& out, CK_SESSION_HANDLE* session,
            int code, const char* function, int line) {
  // A null output pointer makes the module report the size it needs without ending the operation,
  // so the second call can still produce the data.
  CK_ULONG length = 0;
  CK_RV rv = call(nullptr, &length);
  if (rv != CKR_OK) raise(rv, session, code, function, line);
  CK_ULONG room = length;
  // At least one byte is allocated, so the pointer refers to real storage even for a reported size
  // of 0; length still tells the module that it has no room.
  std::unique_ptr<CK_BYTE[]> bytes(new CK_BYTE[room > 0 ? room : 1]);
  rv = call(bytes.get(), &length);
  // CKR_BUFFER_TOO_SMALL leaves the operation active, which is what makes another try possible.
  // For 20 bytes of input the retry offers 36. room is updated as well, because the check below
  // compares against the array now in use.
  if (fallback && rv == CKR_BUFFER_TOO_SMALL && length == 0) {
    room = inputLength + 16;
    length = room;
    bytes.reset(new CK_BYTE[room]);
    rv = call(bytes.get(), &length);
  }
  if (rv == CKR_OK && length > room) rv = CKR_GENERAL_ERROR;
  if (rv != CKR_OK) raise(rv, session, code, function, line);
  // out is assigned only after success, so a failed call leaves it as it was, and in and out may
  // be the same buffer.
  NTXBuffer result(bytes.get(), length);
  out = result;
  return rv;
}

// Cryptoki declares its input parameters as non-const pointers although it only reads them; the
// cast bridges that.
CK_BYTE_PTR bytesOf(const NTXBuffer& b) { return const_cast<CK_BYTE_PTR>(b.getValue()); }

}  // namespace

// The checks every wrapper starts with.
#define P11_CHECK(fn, name)                                                         \
  NTXTraceSentry sentry(kSource, __LINE__, kP11Trace, "PKCS11Client::" name "()"); \
  checkBound(kSource, __LINE__);                                                    \
  checkFunction(reinterpret_cast<const void*>(functionList->fn), #fn, kSource, __LINE__)

// Relies on the enclosing method's parameters being named session, mechanism and key. It ends in a
// return, so it has to be the last thing in the body.
#define P11_INIT(fn, name, code)                                             \
  P11_CHECK(fn, name);                                                       \
  CK_RV rv = functionList->fn(*session, mechanism, key);                     \
  if (rv != CKR_OK) raise(rv, session, code, #fn, __LINE__);                  \
  return rv

// The variable arguments are placed inside the lambda, so callers must spell the output pointer
// and length as p and n. The handle is copied once and serves the sizing call, the real call and a
// retry, while the session pointer itself is kept for the failure path.
#define P11_SIZED(fn, name, code, fallback, ...)                                                     \
  P11_CHECK(fn, name);                                                                               \
  CK_SESSION_HANDLE handle = *session;                                                               \
  return sized([&](CK_BYTE_PTR p, CK_ULONG_PTR n) { return functionList->fn(handle, __VA_ARGS__); }, \
               in.getLength(), fallback, out, session, code, #fn, __LINE__)

// A final call has no input to estimate a size from, so it passes input length 0 and goes without
// the retry.
#define P11_FINAL(fn, name, code)                                                                  \
  P11_CHECK(fn, name);                                                                             \
  CK_SESSION_HANDLE handle = *session;                                                             \
  return sized([&](CK_BYTE_PTR p, CK_ULONG_PTR n) { return functionList->fn(handle, p, n); }, 0, \
               false, out, session, code, #fn, __LINE__)

// For calls that only absorb data: no output, hence a single module call and no sizing.
#define P11_FEED(fn, name, code)                                                         \
  P11_CHECK(fn, name);                                                                   \
  CK_RV rv = functionList->fn(*session, bytesOf(in), in.getLength());                    \
  if (rv != CKR_OK) raise(rv, session, code, #fn, __LINE__);                              \
  return rv

CK_RV PKCS11Client::encryptInit(CK_SESSION_HANDLE* session, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key) {
  P11_INIT(C_EncryptInit, "encryptInit", NTXPKCS11_ERR_ENCRYPTION_FAILED);
}
CK_RV PKCS11Client::encrypt(CK_SESSION_HANDLE* session, const NTXBuffer& in, NTXBuffer& out) {
  P11_SIZED(C_Encrypt, "encrypt", NTXPKCS11_ERR_ENCRYPTION_FAILED, true, bytesOf(in), in.getLength(), p, n);
}
CK_RV PKCS11Client::encryptUpdate(CK_SESSION_HANDLE* session, const NTXBuffer& in, NTXBuffer& out) {
  // Each update replaces the content of out, so the caller has to collect the pieces. A block
  // cipher fed less than one block can yield a length of 0, which is a success.
  P11_SIZED(C_EncryptUpdate, "encryptUpdate", NTXPKCS11_ERR_ENCRYPTION_FAILED, true, bytesOf(in), in.getLength(),
            p, n);
}
CK_RV PKCS11Client::encryptFinal(CK_SESSION_HANDLE* session, NTXBuffer& out) {
  // Delivers what the updates held back, such as the last padded block, and ends the operation.
  P11_FINAL(C_EncryptFinal, "encryptFinal", NTXPKCS11_ERR_ENCRYPTION_FAILED);
}

CK_RV PKCS11Client::decryptInit(CK_SESSION_HANDLE* session, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key) {
  P11_INIT(C_DecryptInit, "decryptInit", NTXPKCS11_ERR_DECRYPTION_FAILED);
}
CK_RV PKCS11Client::decrypt(CK_SESSION_HANDLE* session, const NTXBuffer& in, NTXBuffer& out) {
  P11_SIZED(C_Decrypt, "decrypt", NTXPKCS11_ERR_DECRYPTION_FAILED, true, bytesOf(in), in.getLength(), p, n);
}
CK_RV PKCS11Client::decryptUpdate(CK_SESSION_HANDLE* session, const NTXBuffer& in, NTXBuffer& out) {
  P11_SIZED(C_DecryptUpdate, "decryptUpdate", NTXPKCS11_ERR_DECRYPTION_FAILED, true, bytesOf(in), in.getLength(),
            p, n);
}
CK_RV PKCS11Client::decryptFinal(CK_SESSION_HANDLE* session, NTXBuffer& out) {
  P11_FINAL(C_DecryptFinal, "decryptFinal", NTXPKCS11_ERR_DECRYPTION_FAILED);
}

CK_RV PKCS11Client::signInit(CK_SESSION_HANDLE* session, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key) {
  P11_INIT(C_SignInit, "signInit", NTXPKCS11_ERR_SIGNATURE_FAILED);
}
CK_RV PKCS11Client::signUpdate(CK_SESSION_HANDLE* session, const NTXBuffer& in) {
  P11_FEED(C_SignUpdate, "signUpdate", NTXPKCS11_ERR_SIGNATURE_FAILED);
}
CK_RV PKCS11Client::sign(CK_SESSION_HANDLE* session, const NTXBuffer& in, NTXBuffer& out) {
  // Signs the whole input in one step after signInit(); data fed through signUpdate() is completed
  // with signFinal() instead.
  P11_SIZED(C_Sign, "sign", NTXPKCS11_ERR_SIGNATURE_FAILED, true, bytesOf(in), in.getLength(), p, n);
}
CK_RV PKCS11Client::signFinal(CK_SESSION_HANDLE* session, NTXBuffer& out) {
  P11_FINAL(C_SignFinal, "signFinal", NTXPKCS11_ERR_SIGNATURE_FAILED);
}

CK_RV PKCS11Client::verifyInit(CK_SESSION_HANDLE* session, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key) {
  P11_INIT(C_VerifyInit, "verifyInit", NTXPKCS11_ERR_VERIFICATION_FAILED);
}
CK_RV PKCS11Client::verifyUpdate(CK_SESSION_HANDLE* session, const NTXBuffer& in) {
  P11_FEED(C_VerifyUpdate, "verifyUpdate", NTXPKCS11_ERR_VERIFICATION_FAILED);
}
CK_RV PKCS11Client::verify(CK_SESSION_HANDLE* session, const NTXBuffer& data, const NTXBuffer& signature) {
  // The macro checks the binding before it reads functionList, and the function pointer before the
  // call below uses it.
  P11_CHECK(C_Verify, "verify");
  CK_RV rv = functionList->C_Verify(*session, bytesOf(data), data.getLength(), bytesOf(signature),
                                    signature.getLength());
  // A signature that does not match, or has the wrong length, is an answer and not a failure: it
  // comes back as the return value. Callers must compare the result with CKR_OK, since the absence
  // of an exception does not mean that the signature verified.
  if (rv == CKR_OK || rv == CKR_SIGNATURE_INVALID || rv == CKR_SIGNATURE_LEN_RANGE) return rv;
  raise(rv, session, NTXPKCS11_ERR_VERIFICATION_FAILED, "C_Verify", __LINE__);
}
CK_RV PKCS11Client::verifyFinal(CK_SESSION_HANDLE* session, const NTXBuffer& signature) {
  P11_CHECK(C_VerifyFinal, "verifyFinal");
  CK_RV rv = functionList->C_VerifyFinal(*session, bytesOf(signature), signature.getLength());
  // The same split as in verify(): both mismatch codes are returned, other failures throw.
  if (rv == CKR_OK || rv == CKR_SIGNATURE_INVALID || rv == CKR_SIGNATURE_LEN_RANGE) return rv;
  raise(rv, session, NTXPKCS11_ERR_VERIFICATION_FAILED, "C_VerifyFinal", __LINE__);
}

CK_RV PKCS11Client::digestInit(CK_SESSION_HANDLE* session, CK_MECHANISM* mechanism) {
  // Written out because a digest takes no key, which the init macro would pass.
  P11_CHECK(C_DigestInit, "digestInit");
  CK_RV rv = functionList->C_DigestInit(*session, mechanism);
  if (rv != CKR_OK) raise(rv, session, NTXPKCS11_ERR_DIGEST_FAILED, "C_DigestInit", __LINE__);
  return rv;
}
// Clears a lost session like every other wrapper.
CK_RV PKCS11Client::digestUpdate(CK_SESSION_HANDLE* session, const NTXBuffer& in) {
  P11_FEED(C_DigestUpdate, "digestUpdate", NTXPKCS11_ERR_DIGEST_FAILED);
}
CK_RV PKCS11Client::digest(CK_SESSION_HANDLE* session, const NTXBuffer& in, NTXBuffer& out) {
  // No retry here: a digest's length depends on the mechanism and not on the input, so input
  // length plus 16 would be no useful estimate.
  P11_SIZED(C_Digest, "digest", NTXPKCS11_ERR_DIGEST_FAILED, false, bytesOf(in), in.getLength(), p, n);
}
CK_RV PKCS11Client::digestFinal(CK_SESSION_HANDLE* session, NTXBuffer& out) {
  P11_FINAL(C_DigestFinal, "digestFinal", NTXPKCS11_ERR_DIGEST_FAILED);
}

CK_RV PKCS11Client::seedRandom(CK_SESSION_HANDLE* session, const NTXBuffer& seed) {
  P11_CHECK(C_SeedRandom, "seedRandom");
  CallGuard guard(*this);
  CK_RV rv = functionList->C_SeedRandom(*session, bytesOf(seed), seed.getLength());
  // A token that takes no seed or has no generator is reported through the return value, so
  // callers can carry on without seeding.
  if (rv == CKR_OK || rv == CKR_RANDOM_SEED_NOT_SUPPORTED || rv == CKR_RANDOM_NO_RNG) return rv;
  raise(rv, session, NTXPKCS11_ERR_RANDOMDATAGEN_FAILED, "C_SeedRandom", __LINE__);
}
CK_RV PKCS11Client::generateRandom(CK_SESSION_HANDLE* session, NTXBuffer& out) {
  P11_CHECK(C_GenerateRandom, "generateRandom");
  CallGuard guard(*this);
  // Into out's own storage: the caller's buffer shares it with no other.
  const unsigned long length = out.getLength();
  CK_BYTE none = 0;
  // The length out already has is the number of bytes requested, so the caller sizes it
  // beforehand. An empty buffer has no element 0 to refer to; the local byte then supplies a
  // non-null pointer for a request of 0 bytes.
  CK_BYTE_PTR into = length > 0 ? &out.getMutableReference(0) : &none;
  const CK_RV rv = functionList->C_GenerateRandom(*session, into, length);
  if (rv != CKR_OK) raise(rv, session, NTXPKCS11_ERR_RANDOMDATAGEN_FAILED, "C_GenerateRandom", __LINE__);
  return rv;
}
