// Helpers of the token's tests: a token over a fresh copy of the library, templates,
// attribute reads, and the PINs the tests use.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "crxlayout.h"
#include "crxs_util.h"
#include "crypto-binding/pkcs11/p11.h"   // the standard header with the values it lacks

namespace p11test {

using crxstest::Bytes;

// Sixteen and more bytes of mixed classes, no byte more than three times, no run of three.
extern const std::string kSoPin;
extern const std::string kUserPin;
extern const std::string kOtherPin;

// A caller's template: values are kept by the object.
class Tpl {
 public:
  Tpl() = default;
  Tpl(Tpl&&) = default;   // the values stay where they are
  Tpl& operator=(Tpl&&) = default;
  Tpl(const Tpl&) = delete;
  Tpl& operator=(const Tpl&) = delete;
  Tpl& boolean(CK_ATTRIBUTE_TYPE t, bool v) &;
  Tpl& ulong(CK_ATTRIBUTE_TYPE t, CK_ULONG v) &;
  Tpl& bytes(CK_ATTRIBUTE_TYPE t, const Bytes& v) &;
  Tpl& text(CK_ATTRIBUTE_TYPE t, const std::string& v) &;
  Tpl& raw(CK_ATTRIBUTE_TYPE t, void* p, CK_ULONG len) &;   // as given, pointer and length
  // The same on a temporary, so that Tpl().ulong(...).text(...) builds one in place.
  Tpl&& boolean(CK_ATTRIBUTE_TYPE t, bool v) && { return std::move(boolean(t, v)); }
  Tpl&& ulong(CK_ATTRIBUTE_TYPE t, CK_ULONG v) && { return std::move(ulong(t, v)); }
  Tpl&& bytes(CK_ATTRIBUTE_TYPE t, const Bytes& v) && { return std::move(bytes(t, v)); }
  Tpl&& text(CK_ATTRIBUTE_TYPE t, const std::string& v) && { return std::move(text(t, v)); }
  Tpl&& raw(CK_ATTRIBUTE_TYPE t, void* p, CK_ULONG len) && { return std::move(raw(t, p, len)); }
  CK_ATTRIBUTE* data() { return attrs_.empty() ? nullptr : attrs_.data(); }
  CK_ULONG size() const { return attrs_.size(); }

 private:
  std::vector<CK_ATTRIBUTE> attrs_;
  std::deque<Bytes> store_;
};

// A token over a fresh copy of the library (its own keystore folder), initialised.
class Token {
 public:
  explicit Token(crxlayout::Builds builds = {}, bool initialize = true);
  ~Token();
  Token(const Token&) = delete;
  Token& operator=(const Token&) = delete;

  crxlayout::Layout lay;
  CK_FUNCTION_LIST* f = nullptr;

  std::string keystore(CK_SLOT_ID slot) const;   // SlotN.kst
  std::string auditLog(CK_SLOT_ID slot) const;   // SlotN.aud

  // An open session (the test fails when it cannot be opened).
  CK_SESSION_HANDLE open(CK_SLOT_ID slot, bool rw = true);
  CK_RV initToken(CK_SLOT_ID slot, const std::string& soPin = kSoPin, const std::string& label = "test token");
  CK_RV login(CK_SESSION_HANDLE s, CK_USER_TYPE who, const std::string& pin);
  // C_InitToken, then the user PIN through an SO session that is closed again.
  void prepare(CK_SLOT_ID slot, const std::string& userPin = kUserPin);
  // A read-write session logged in as the user.
  CK_SESSION_HANDLE userSession(CK_SLOT_ID slot, const std::string& pin = kUserPin);

  CK_RV create(CK_SESSION_HANDLE s, Tpl& t, CK_OBJECT_HANDLE* h);
  // One attribute's value; rv the call's result.
  Bytes get(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE t, CK_RV* rv = nullptr);
  CK_ULONG getUlong(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE t);
  bool getBool(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE t);
  // Every object a search with t finds.
  std::vector<CK_OBJECT_HANDLE> find(CK_SESSION_HANDLE s, Tpl& t);
  std::vector<CK_OBJECT_HANDLE> findAll(CK_SESSION_HANDLE s);
};

// The audit log's event lines (the header line dropped), split at commas.
std::vector<std::vector<std::string>> auditLines(const std::string& path);

Bytes ulongBytes(CK_ULONG v);
// A DER OCTET STRING of fewer than 128 bytes around v.
Bytes octetString(const Bytes& v);
std::string rvName(CK_RV rv);
// s filled with blanks to n characters, as the token's fixed-width fields hold text.
inline std::string padded(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

}  // namespace p11test
