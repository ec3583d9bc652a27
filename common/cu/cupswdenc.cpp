// The password-keyed encipherment of small buffers: the key is derived from the
// session's password (upper-cased, in the server's code set).
#include "common/cu/cupswdenc.h"

#include <cstdio>
#include <cstring>

#include "common/com/pswd/pswdf.h"
#include "common/com/pswdsess.h"
#include "common/com/sess.h"
#include "common/com/wire/sharedvals.h"
#include "common/cu/anscmcvt.h"
#include "common/enc/crypto.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

// Derives a cipher key from the session's password and runs small buffers through it. The two
// session-level functions first make sure a password is there, through scGetPassword, then pass it
// on with the session's cipher and code set. The buffer-level functions upper-case the password,
// convert it, derive a 32-byte key and call the cipher. Both directions must prepare the password
// in the same way and order, or their keys differ.
void scUpper7(char* t) {
  for (; *t; t++)
    if (*t >= 'a' && *t <= 'z') *t = static_cast<char>(*t - 'a' + 'A');
}

bool scGenerateAccess(Sess_o* s) {
  clientOptions* o = s->sessGetOptions();
  // A session without options counts as not using GENERATE.
  return o != nullptr && o->passwordAccess == 1;
}

// The session's get-password operation.  Start-up installs the password dialogs as the
// hook; a session made without one uses the password it holds, or the password file
// under GENERATE.
int scGetPassword(Sess_o* s) {
  if (s->getPassword) return s->getPassword(s);
  if (textOr(s->sessGetPassword())[0] != '\0') return 0;
  if (scGenerateAccess(s)) return pswdFGetPassword(s);
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "getPassword: no password operation is installed\n");
  return RC_UNEXPECTED;
}

int encryptBufferWithPswd(unsigned char cipher, const char* password, unsigned char* in, unsigned inLen,
                          unsigned char* out, unsigned* outLen, unsigned char codeSet, unsigned char kind) {
  if (password == nullptr || out == nullptr || outLen == nullptr) return RC_INVALID_PARM;
  char pw[65];
  // At most 64 characters count, here and when deciphering, so a 70-character password gives the
  // key of its first 64.
  size_t n = strnlen(password, 64);
  memcpy(pw, password, n);
  pw[n] = '\0';
  int rc = 0;
  Crypto* c = new_Crypto(static_cast<char>(cipher), &rc);
  if (c == nullptr) {
    encWipe(pw, sizeof pw);
    return rc ? rc : 102;
  }
  scUpper7(pw);
  Cvt2ServerCS(codeSet, reinterpret_cast<unsigned char*>(pw), n);
  unsigned char key[32] = {};
  rc = c->utEncKey(reinterpret_cast<unsigned char*>(pw), static_cast<unsigned>(n), key);
  // Wiped before the code is looked at, so a failed derivation leaves no copy behind either.
  encWipe(pw, sizeof pw);
  if (rc == 0) {
    // Each key byte goes up by one, and 0xFF wraps to 0. decryptBufferWithPswd derives its key
    // without this step, so it does not reverse kinds 6 and 7.
    if (kind == 6 || kind == 7)
      for (unsigned char& b : key) b = static_cast<unsigned char>(b + 1);
    rc = c->cipherData(1, key, in, inLen, out, outLen);
  }
  encWipe(key, sizeof key);
  delete_Crypto(c);
  return rc;
}

int decryptBufferWithPswd(unsigned char cipher, char* password, unsigned char* in, unsigned inLen,
                          unsigned char* out, unsigned* outLen, unsigned char codeSet) {
  if (password == nullptr || out == nullptr || outLen == nullptr) return RC_INVALID_PARM;
  int rc = 0;
  Crypto* c = new_Crypto(static_cast<char>(cipher), &rc);
  if (c == nullptr) return rc ? rc : 102;
  size_t n = strnlen(password, 64);
  scUpper7(password);
  Cvt2ServerCS(codeSet, reinterpret_cast<unsigned char*>(password), n);
  unsigned char key[32] = {};
  rc = c->utEncKey(reinterpret_cast<unsigned char*>(password), static_cast<unsigned>(n), key);
  // The first argument picks the direction: 0 deciphers, and the 1 in encryptBufferWithPswd
  // enciphers.
  if (rc == 0) rc = c->cipherData(0, key, in, inLen, out, outLen);
  encWipe(key, sizeof key);
  delete_Crypto(c);
  return rc;
}

int scPswdEncrypt(Sess_o* sess, unsigned char* in, unsigned inLen, unsigned char* out, unsigned* outLen, int kind) {
  int rc = scGetPassword(sess);
  if (rc != 0) return rc;
  const uint8_t cs = sess->sessGetUint8(SESS_ATTR_SERVER_CODESET);
  unsigned char data[80];
  // For these kinds the caller's in and inLen are replaced and play no part. The text is cut at 64
  // bytes, which fits data.
  if (kind == 6 || kind == 7) {
    const char* t = kind == 6 ? textOr(sess->sessGetString(SESS_ATTR_OWNER)) : ZOR_MULTI_USER_TEXT;
    // A session without an owner name is enciphered as root.
    if (kind == 6 && t[0] == '\0') t = "root";
    size_t n = strnlen(t, 64);
    memcpy(data, t, n);
    Cvt2ServerCS(cs, data, n);
    in = data;
    inLen = static_cast<unsigned>(n);
  }
  rc = encryptBufferWithPswd(sess->sessGetUint8(SESS_ATTR_PSWD_CIPHER), textOr(sess->sessGetPassword()), in, inLen, out, outLen, cs,
                             static_cast<unsigned char>(kind));
  encWipe(data, sizeof data);
  return rc;
}

int scPswdDecrypt(Sess_o* sess, unsigned char* in, unsigned inLen, unsigned char* out, unsigned* outLen) {
  int rc = scGetPassword(sess);
  if (rc != 0) return rc;
  // A copy is needed because decryptBufferWithPswd changes the password in place, and the
  // session's own text must stay as it is for later calls.
  char pw[65] = {};
  snprintf(pw, sizeof pw, "%s", textOr(sess->sessGetPassword()));
  rc = decryptBufferWithPswd(sess->sessGetUint8(SESS_ATTR_PSWD_CIPHER), pw, in, inLen, out, outLen, sess->sessGetUint8(SESS_ATTR_SERVER_CODESET));
  encWipe(pw, sizeof pw);
  return rc;
}
