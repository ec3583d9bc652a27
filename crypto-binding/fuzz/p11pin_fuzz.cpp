// Feeds arbitrary PINs and labels to the token's entries that take them from a caller:
// C_InitToken (SO PIN and label), C_InitPIN (user PIN), C_SetPIN (old and new PIN), each
// followed by the logins that must then work or fail.  Every input starts from an empty
// token folder.
//
// Input: byte 0: bit 0 gives C_SetPIN the wrong old PIN; the rest is SO PIN, label (put in
// a 32-byte block padded with blanks), user PIN and new PIN, separated by newlines.  Every
// PIN lies in a block of exactly its own length.
//
// Properties: a token made with a PIN takes that PIN for the SO login and shows the
// label given; a user PIN set logs in, and after C_SetPIN only the new PIN does; no file
// of the token holds a PIN in clear.
#include <dirent.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto-binding/pkcs11/p11.h"
#include "fuzz/fuzz_util.h"

extern "C" CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR);

namespace {

// A PIN in a block of exactly its length (null when empty).
struct Pin {
  std::unique_ptr<unsigned char[]> p;
  CK_ULONG n = 0;
  explicit Pin(const std::string& s) : n(s.size()) {
    if (n) {
      p.reset(new unsigned char[n]);
      memcpy(p.get(), s.data(), n);
    }
  }
};

#if defined(__clang__)
#define ZOR_NO_CMP_FEEDBACK __attribute__((no_sanitize("coverage")))
#else
#define ZOR_NO_CMP_FEEDBACK
#endif

// Whether hay holds the bytes of s.  A plain loop without coverage feedback: compared by
// memcmp or instrumented, the files' own texts (dates, the store's identifier, the audit
// lines) would come back to the fuzzer as PIN candidates, and such a "PIN" is found in
// the files without the token having kept it there.
ZOR_NO_CMP_FEEDBACK bool holds(const std::string& hay, const std::string& s) {
  const size_t n = s.size();
  for (size_t i = 0; i + n <= hay.size(); ++i) {
    size_t k = 0;
    while (k < n && hay[i + k] == s[k]) ++k;
    if (k == n) return true;
  }
  return false;
}

// Whether any file below dir holds the bytes of s.  A text with one byte value more
// than three times is not looked for: the token refuses such a PIN before anything is
// written, and its runs (36 zero bytes, say) are in the files anyway as padding, so
// finding them there says nothing of a PIN kept in clear.
bool inFiles(const std::string& dir, const std::string& s) {
  if (s.size() < 16) return false;
  unsigned counts[256] = {};
  for (unsigned char c : s)
    if (++counts[c] > 3) return false;
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string path = dir + "/" + e->d_name;
    if (e->d_type == DT_DIR) {
      found = found || inFiles(path, s);
      continue;
    }
    found = found || holds(zorfuzz::ReadFile(path), s);
  }
  closedir(d);
  return found;
}

CK_RV login(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, CK_USER_TYPE who, const Pin& pin) {
  CK_RV rv = f->C_Login(s, who, pin.p.get(), pin.n);
  if (rv == CKR_OK) f->C_Logout(s);
  return rv;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1024) return 0;
  static const std::string root = [] {
    std::string r = zorfuzz::TempDir("p11pin");
    setenv("CRX_PKCS11_ROOT", r.c_str(), 1);
    return r;
  }();
  static CK_FUNCTION_LIST* f = [] {
    CK_FUNCTION_LIST* l = nullptr;
    if (C_GetFunctionList(&l) != CKR_OK) abort();
    return l;
  }();
  zorfuzz::EmptyDir(root);
  if (f->C_Initialize(nullptr) != CKR_OK) abort();
  std::vector<std::string> part = zorfuzz::Split(data + 1, size - 1, '\n', 4);
  part.resize(4);
  const Pin so(part[0]), user(part[2]), fresh(part[3]);
  const std::string label = part[1].substr(0, 32);
  std::unique_ptr<unsigned char[]> labelBlock(new unsigned char[32]);
  memset(labelBlock.get(), ' ', 32);
  memcpy(labelBlock.get(), label.data(), label.size());
  if (f->C_InitToken(0, so.p.get(), so.n, labelBlock.get()) == CKR_OK) {
    CK_TOKEN_INFO info;
    if (f->C_GetTokenInfo(0, &info) != CKR_OK || memcmp(info.label, labelBlock.get(), 32) != 0) __builtin_trap();
    CK_SESSION_HANDLE s = 0;
    if (f->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &s) != CKR_OK) abort();
    if (f->C_Login(s, CKU_SO, so.p.get(), so.n) != CKR_OK) __builtin_trap();
    CK_RV pinRv = f->C_InitPIN(s, user.p.get(), user.n);
    f->C_Logout(s);
    if (pinRv == CKR_OK) {
      if (login(f, s, CKU_USER, user) != CKR_OK) __builtin_trap();
      if (f->C_Login(s, CKU_USER, user.p.get(), user.n) != CKR_OK) __builtin_trap();
      const bool wrongOld = (data[0] & 1) != 0;
      const Pin old(wrongOld ? part[3] : part[2]);
      CK_RV setRv = f->C_SetPIN(s, old.p.get(), old.n, fresh.p.get(), fresh.n);
      if (wrongOld && part[3] != part[2] && setRv != CKR_PIN_INCORRECT) __builtin_trap();
      f->C_Logout(s);
      if (setRv == CKR_OK) {
        if (login(f, s, CKU_USER, fresh) != CKR_OK) __builtin_trap();
        if (part[2] != part[3] && login(f, s, CKU_USER, user) != CKR_PIN_INCORRECT) __builtin_trap();
      }
    }
    f->C_CloseAllSessions(0);
    // The label is in the files as given and, in the audit lines, with its NULs as blanks.
    const std::string lab(reinterpret_cast<const char*>(labelBlock.get()), 32);
    std::string audited = lab;
    for (char& c : audited)
      if (c == '\0') c = ' ';
    for (const std::string& p : {part[0], part[2], part[3]})
      if (lab.find(p) == std::string::npos && audited.find(p) == std::string::npos && inFiles(root, p)) __builtin_trap();
  }
  f->C_Finalize(nullptr);
  return 0;
}
