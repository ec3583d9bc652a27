// Feeds arbitrary buffers to the password-keyed encipherment: buffers the server
// enciphered with the session password are deciphered (directly and through a session's
// password), and what the client enciphers must decipher to itself.
//
// Input: byte 0: bits 0-1 the cipher (DES-56, AES-128, AES-256), bit 2 the EBCDIC code set,
// bits 3-4 the kind (0, 6, 7, other); byte 1 the password length (mod 65); the password;
// the rest is the buffer.  Every output buffer has exactly the room the cipher may need
// (the input and one block of 16), so a longer write is caught.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/com/commglobal.h"
#include "common/cu/cupswdenc.h"
#include "common/opt/optstore.h"
#include "fuzz/fuzz_util.h"
#include "fuzz/wire_sess.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  static bool ready = sessGlobalInit() == 0;
  if (!ready) return 0;
  static const unsigned char kCiphers[] = {1, 2, 4, 1};
  const unsigned char cipher = kCiphers[data[0] & 3];
  const unsigned char codeSet = (data[0] & 4) ? 22 : 21;
  static const unsigned char kKinds[] = {0, 6, 7, 3};
  const unsigned char kind = kKinds[(data[0] >> 3) & 3];
  size_t pwLen = data[1] % 65;
  if (pwLen > size - 2) pwLen = size - 2;
  const std::string pw(reinterpret_cast<const char*>(data + 2), pwLen);
  std::vector<unsigned char> in(data + 2 + pwLen, data + size);
  const unsigned n = static_cast<unsigned>(in.size());

  // Deciphering what came from outside.
  {
    std::string copy = pw;
    std::vector<unsigned char> out(n + 16);
    unsigned outLen = static_cast<unsigned>(out.size());
    if (decryptBufferWithPswd(cipher, copy.data(), in.data(), n, out.data(), &outLen, codeSet) == 0 &&
        outLen > out.size())
      __builtin_trap();
  }
  // A round trip of the client's own encipherment (the owner and marker kinds use
  // another key and are deciphered by the server only).
  {
    std::vector<unsigned char> sealed(n + 16);
    unsigned sealedLen = static_cast<unsigned>(sealed.size());
    if (encryptBufferWithPswd(cipher, pw.c_str(), in.data(), n, sealed.data(), &sealedLen, codeSet, kind) == 0) {
      if (sealedLen > sealed.size()) __builtin_trap();
      if (kind != 6 && kind != 7) {
        std::string copy = pw;
        std::vector<unsigned char> back(sealedLen + 16);
        unsigned backLen = static_cast<unsigned>(back.size());
        if (decryptBufferWithPswd(cipher, copy.data(), sealed.data(), sealedLen, back.data(), &backLen, codeSet) != 0 ||
            backLen != n || (n && memcmp(back.data(), in.data(), n) != 0))
          __builtin_trap();
      }
    }
  }
  // Through a session holding the password.
  {
    clientOptions opts;
    snprintf(opts.clientDir, sizeof opts.clientDir, "%s", zorfuzz::TempDir("pswdcipher").c_str());
    zorfuzz::WireSess s(&opts);
    s.getPassword = nullptr;
    s.sessSetPassword(pw.c_str());
    s.sessSetUint8(SESS_ATTR_PSWD_CIPHER, cipher);
    s.sessSetUint8(SESS_ATTR_SERVER_CODESET, codeSet);
    std::vector<unsigned char> out(n + 16);
    unsigned outLen = static_cast<unsigned>(out.size());
    if (scPswdDecrypt(&s, in.data(), n, out.data(), &outLen) == 0 && outLen > out.size()) __builtin_trap();
    std::vector<unsigned char> sealed(n > 64 ? n + 16 : 80);
    unsigned sealedLen = static_cast<unsigned>(sealed.size());
    if (scPswdEncrypt(&s, in.data(), n, sealed.data(), &sealedLen, kind) == 0 && sealedLen > sealed.size())
      __builtin_trap();
    optFreeReplList(&opts.replServerList);
    optFreeNameList(&opts.myReplServers);
  }
  return 0;
}
