/*
 * Drives a PKCS#11 library through its function list and packs arguments and results for the
 * tests. A Tpl gathers attributes that mostly point into its own storage, and Token passes that
 * array to object creation and searches. Token takes the function list from its layout,
 * initialises the library unless told otherwise and finalises it on destruction. Setting up a slot
 * has a fixed order: initialise the token, open a session, log in as SO, set the user PIN, log
 * out, close. Failed sessions and logins are reported as gtest expectations, and the handle is
 * returned all the same.
 */
#include "p11_util.h"

#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

namespace p11test {

const std::string kSoPin = "SoPin-Abcd1234efgh";
const std::string kUserPin = "UsPin-Wxyz5678ijkl";
const std::string kOtherPin = "NewPin-Qrst9012mnop";

Tpl& Tpl::boolean(CK_ATTRIBUTE_TYPE t, bool v) & { return bytes(t, Bytes{static_cast<unsigned char>(v ? 1 : 0)}); }

Tpl& Tpl::ulong(CK_ATTRIBUTE_TYPE t, CK_ULONG v) & { return bytes(t, ulongBytes(v)); }

Tpl& Tpl::bytes(CK_ATTRIBUTE_TYPE t, const Bytes& v) & {
  store_.push_back(v);
  // The attribute points at the stored copy, not at v, so the caller's value may go away.
  // push_back on a deque keeps references to earlier elements valid, so pointers already in attrs_
  // still hold.
  Bytes& b = store_.back();
  attrs_.push_back({t, b.empty() ? nullptr : b.data(), b.size()});
  return *this;
}

Tpl& Tpl::text(CK_ATTRIBUTE_TYPE t, const std::string& v) & { return bytes(t, Bytes(v.begin(), v.end())); }

Tpl& Tpl::raw(CK_ATTRIBUTE_TYPE t, void* p, CK_ULONG len) & {
  // Nothing is copied: p has to stay valid until the last call that uses the template.
  attrs_.push_back({t, p, len});
  return *this;
}

Bytes ulongBytes(CK_ULONG v) {
  Bytes b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

Bytes octetString(const Bytes& v) {
  Bytes b(2 + v.size());
  b[0] = 0x04;
  // One length byte is written, so a 65-byte v becomes 04 41 and the 65 bytes, 67 in all. From 128
  // bytes on DER needs a longer length form.
  b[1] = static_cast<unsigned char>(v.size());
  std::memcpy(b.data() + 2, v.data(), v.size());
  return b;
}

std::string rvName(CK_RV rv) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", rv);
  return buf;
}

Token::Token(crxlayout::Builds builds, bool initialize) : lay(builds) {
  f = lay.functions();
  // With initialize false the caller can first set the environment or place a keystore file, then
  // call C_Initialize itself.
  if (f != nullptr && initialize) {
    EXPECT_EQ(f->C_Initialize(nullptr), CKR_OK);
  }
}

Token::~Token() {
  if (f != nullptr) f->C_Finalize(nullptr);
}

std::string Token::keystore(CK_SLOT_ID slot) const { return lay.p11Root + "/Slot" + std::to_string(slot) + ".kst"; }
std::string Token::auditLog(CK_SLOT_ID slot) const { return lay.p11Root + "/Slot" + std::to_string(slot) + ".aud"; }

CK_SESSION_HANDLE Token::open(CK_SLOT_ID slot, bool rw) {
  CK_SESSION_HANDLE h = 0;
  const CK_RV rv = f->C_OpenSession(slot, CKF_SERIAL_SESSION | (rw ? CKF_RW_SESSION : 0), nullptr, nullptr, &h);
  EXPECT_EQ(rv, CKR_OK) << rvName(rv);
  return h;
}

CK_RV Token::initToken(CK_SLOT_ID slot, const std::string& soPin, const std::string& label) {
  CK_UTF8CHAR l[32];
  // The label field is 32 bytes, blank-padded and without a terminator; a longer label is cut at
  // 32.
  std::memset(l, ' ', sizeof l);
  std::memcpy(l, label.data(), std::min<size_t>(label.size(), 32));
  return f->C_InitToken(slot, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(soPin.data())), soPin.size(), l);
}

CK_RV Token::login(CK_SESSION_HANDLE s, CK_USER_TYPE who, const std::string& pin) {
  return f->C_Login(s, who, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())), pin.size());
}

void Token::prepare(CK_SLOT_ID slot, const std::string& userPin) {
  ASSERT_EQ(initToken(slot), CKR_OK);
  const CK_SESSION_HANDLE s = open(slot);
  ASSERT_EQ(login(s, CKU_SO, kSoPin), CKR_OK);
  ASSERT_EQ(f->C_InitPIN(s, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(userPin.data())), userPin.size()),
            CKR_OK);
  ASSERT_EQ(f->C_Logout(s), CKR_OK);
  ASSERT_EQ(f->C_CloseSession(s), CKR_OK);
}

CK_SESSION_HANDLE Token::userSession(CK_SLOT_ID slot, const std::string& pin) {
  const CK_SESSION_HANDLE s = open(slot);
  const CK_RV rv = login(s, CKU_USER, pin);
  EXPECT_EQ(rv, CKR_OK) << rvName(rv);
  return s;
}

CK_RV Token::create(CK_SESSION_HANDLE s, Tpl& t, CK_OBJECT_HANDLE* h) {
  return f->C_CreateObject(s, t.data(), t.size(), h);
}

Bytes Token::get(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE t, CK_RV* rvOut) {
  // Two calls: the null pointer asks for the length, the second call fills a buffer of that size.
  // If either fails the result is empty and rvOut gets that call's code.
  CK_ATTRIBUTE a{t, nullptr, 0};
  CK_RV rv = f->C_GetAttributeValue(s, o, &a, 1);
  Bytes v;
  if (rv == CKR_OK) {
    v.resize(a.ulValueLen);
    a.pValue = v.data();
    rv = f->C_GetAttributeValue(s, o, &a, 1);
    v.resize(rv == CKR_OK ? a.ulValueLen : 0);
  }
  if (rvOut != nullptr) *rvOut = rv;
  return v;
}

CK_ULONG Token::getUlong(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE t) {
  const Bytes v = get(s, o, t);
  CK_ULONG u = 0;
  EXPECT_EQ(v.size(), sizeof u);
  if (v.size() == sizeof u) std::memcpy(&u, v.data(), sizeof u);
  return u;
}

bool Token::getBool(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE t) {
  const Bytes v = get(s, o, t);
  EXPECT_EQ(v.size(), 1u);
  return !v.empty() && v[0] != 0;
}

std::vector<CK_OBJECT_HANDLE> Token::find(CK_SESSION_HANDLE s, Tpl& t) {
  std::vector<CK_OBJECT_HANDLE> out;
  EXPECT_EQ(f->C_FindObjectsInit(s, t.data(), t.size()), CKR_OK);
  // Handles come in batches of three until a batch is empty: seven matches arrive as 3, 3, 1, 0.
  // The small batch makes longer searches continue over several calls.
  for (;;) {
    CK_OBJECT_HANDLE h[3];
    CK_ULONG n = 0;
    const CK_RV rv = f->C_FindObjects(s, h, 3, &n);
    EXPECT_EQ(rv, CKR_OK);
    if (rv != CKR_OK || n == 0) break;
    out.insert(out.end(), h, h + n);
  }
  EXPECT_EQ(f->C_FindObjectsFinal(s), CKR_OK);
  return out;
}

std::vector<CK_OBJECT_HANDLE> Token::findAll(CK_SESSION_HANDLE s) {
  Tpl none;
  return find(s, none);
}

std::vector<std::vector<std::string>> auditLines(const std::string& path) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(crxstest::readFile(path));
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (first) {
      first = false;
      continue;
    }
    std::vector<std::string> cols;
    std::string col;
    std::istringstream ls(line);
    while (std::getline(ls, col, ',')) cols.push_back(col);
    out.push_back(cols);
  }
  return out;
}

}  // namespace p11test
