// Objects and attributes: the template checks of creation and change, sensitive values,
// searches, copies with the sensitivity carry-over, and forged handles.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto-binding/pkcs11/token.h"
#include "p11_util.h"

namespace {

using p11test::Bytes;
using p11test::Token;
using p11test::Tpl;

// Builds a data object with exactly four attributes. The size check in CopyDestroyAndSize counts
// them and the 9 bytes of "some data", so adding an attribute or changing the value here breaks
// that sum.
Tpl dataObject(bool token, const std::string& label = "data") {
  Tpl t;
  t.ulong(CKA_CLASS, CKO_DATA).boolean(CKA_TOKEN, token).text(CKA_LABEL, label).text(CKA_VALUE, "some data");
  return t;
}

// A 16-byte AES key whose two protection flags are set independently, so tests can tell which of
// them hides the value. It carries no label, and CKA_ENCRYPT is there for the test that changes it
// with a wrong length.
Tpl aesKey(bool token, bool sensitive, bool extractable) {
  Tpl t;
  t.ulong(CKA_CLASS, CKO_SECRET_KEY)
      .ulong(CKA_KEY_TYPE, CKK_AES)
      .boolean(CKA_TOKEN, token)
      .boolean(CKA_SENSITIVE, sensitive)
      .boolean(CKA_EXTRACTABLE, extractable)
      .boolean(CKA_ENCRYPT, true)
      .bytes(CKA_VALUE, Bytes(16, 0x42));
  return t;
}

// Runs through the refusals in the order login, read-only session, template. Both sessions are
// opened before the login because the first check needs a token nobody is logged in to.
TEST(TokenObjects, CreationChecks) {
  Token t;
  t.prepare(0);
  const CK_SESSION_HANDLE rw = t.open(0, true);
  const CK_SESSION_HANDLE ro = t.open(0, false);
  // A nonzero start shows that the failed creation below sets the handle to 0 and does not merely
  // leave it alone.
  CK_OBJECT_HANDLE h = 99;
  Tpl tok = dataObject(true);
  EXPECT_EQ(t.create(rw, tok, &h), CKR_USER_NOT_LOGGED_IN) << "a token object needs a login";
  EXPECT_EQ(h, 0u);
  Tpl ses = dataObject(false);
  EXPECT_EQ(t.create(ro, ses, &h), CKR_OK) << "session objects from any session";
  // The login is made through ro yet counts for rw too: login state belongs to the token, not to
  // one session. From here on ro is refused for being read-only and no longer for lacking a login.
  ASSERT_EQ(t.login(ro, CKU_USER, p11test::kUserPin), CKR_OK);
  EXPECT_EQ(t.create(ro, tok, &h), CKR_TOKEN_WRITE_PROTECTED) << "from a read-only session";
  EXPECT_EQ(t.create(rw, tok, &h), CKR_OK);

  // Gives the absurd-length case a pointer that is not null, so the length alone is what gets
  // refused.
  int x = 0;
  struct Case {
    const char* name;
    Tpl tpl;
    CK_RV rv;
  };
  // Two kinds of refusal are kept apart. When class and key type lead to no template (missing,
  // unknown, DES2, or a class of the wrong size) the answer is CKR_ARGUMENTS_BAD. When a template
  // is found but an attribute does not fit it, the answer is CKR_TEMPLATE_INCONSISTENT. That is
  // why four bytes give one code for CKA_CLASS and the other for CKA_VALUE_LEN. A null pointer
  // with length 5 is a bad argument, while null with length 0 is a valid empty value.
  Case cases[] = {
      {"secret key without a key type", Tpl().ulong(CKA_CLASS, CKO_SECRET_KEY).bytes(CKA_VALUE, Bytes(16)),
       CKR_ARGUMENTS_BAD},
      {"no class", Tpl().text(CKA_LABEL, "x"), CKR_ARGUMENTS_BAD},
      {"unknown class", Tpl().ulong(CKA_CLASS, 0x77), CKR_ARGUMENTS_BAD},
      {"DES2 has no template", Tpl().ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_DES2), CKR_ARGUMENTS_BAD},
      {"attribute outside the template", Tpl().ulong(CKA_CLASS, CKO_DATA).bytes(CKA_MODULUS, Bytes(4)),
       CKR_TEMPLATE_INCONSISTENT},
      {"boolean of two bytes", Tpl().ulong(CKA_CLASS, CKO_DATA).bytes(CKA_TOKEN, Bytes(2)), CKR_TEMPLATE_INCONSISTENT},
      {"class of four bytes", Tpl().bytes(CKA_CLASS, Bytes(4)), CKR_ARGUMENTS_BAD},
      {"number of four bytes",
       Tpl().ulong(CKA_CLASS, CKO_SECRET_KEY).ulong(CKA_KEY_TYPE, CKK_AES).bytes(CKA_VALUE_LEN, Bytes(4)),
       CKR_TEMPLATE_INCONSISTENT},
      {"trusted needs the SO",
       Tpl().ulong(CKA_CLASS, CKO_CERTIFICATE).ulong(CKA_CERTIFICATE_TYPE, CKC_X_509).boolean(CKA_TRUSTED, true),
       CKR_USER_NOT_LOGGED_IN},
      {"null value with a length", Tpl().ulong(CKA_CLASS, CKO_DATA).raw(CKA_LABEL, nullptr, 5), CKR_ARGUMENTS_BAD},
      {"absurd length", Tpl().ulong(CKA_CLASS, CKO_DATA).raw(CKA_LABEL, &x, CK_UNAVAILABLE_INFORMATION),
       CKR_ATTRIBUTE_VALUE_INVALID},
      {"data object with a null empty label", Tpl().ulong(CKA_CLASS, CKO_DATA).raw(CKA_LABEL, nullptr, 0), CKR_OK},
  };
  // The user is logged in during the loop, so the trusted case shows that a user login does not
  // stand in for that of the SO.
  for (Case& c : cases) EXPECT_EQ(t.create(rw, c.tpl, &h), c.rv) << c.name;
  EXPECT_EQ(t.f->C_CreateObject(rw, nullptr, 2, &h), CKR_ARGUMENTS_BAD);
  Tpl ok = dataObject(false);
  // A missing place for the handle is reported as a bad object handle, not as CKR_ARGUMENTS_BAD.
  EXPECT_EQ(t.f->C_CreateObject(rw, ok.data(), ok.size(), nullptr), CKR_OBJECT_HANDLE_INVALID);
  EXPECT_EQ(t.f->C_CreateObject(rw + 999, ok.data(), ok.size(), &h), CKR_SESSION_HANDLE_INVALID);
}

// No login is made and no template names CKA_TOKEN, so the successful creations also show that
// leaving it out yields a session object.
TEST(TokenObjects, CertificateTemplates) {
  Token t;
  const CK_SESSION_HANDLE s = t.open(0);
  CK_OBJECT_HANDLE h;
  // The template follows the attributes: an owner makes it an attribute certificate.
  Tpl x509;
  x509.ulong(CKA_CLASS, CKO_CERTIFICATE).ulong(CKA_CERTIFICATE_TYPE, CKC_X_509).bytes(CKA_SUBJECT, Bytes(3, 1));
  EXPECT_EQ(t.create(s, x509, &h), CKR_OK);
  Tpl attr;
  // No certificate type is given: CKA_OWNER alone selects the template in which CKA_ATTR_TYPES is
  // allowed.
  attr.ulong(CKA_CLASS, CKO_CERTIFICATE).bytes(CKA_OWNER, Bytes(3, 1)).bytes(CKA_ATTR_TYPES, Bytes(2, 1));
  EXPECT_EQ(t.create(s, attr, &h), CKR_OK);
  Tpl wrong;
  wrong.ulong(CKA_CLASS, CKO_CERTIFICATE).bytes(CKA_ATTR_TYPES, Bytes(2, 1));
  EXPECT_EQ(t.create(s, wrong, &h), CKR_TEMPLATE_INCONSISTENT) << "no owner: an X.509 certificate lacks CKA_ATTR_TYPES";
}

// Protection flags move one way only: sensitive may be raised but not lowered, extractable lowered
// but not raised.
TEST(TokenObjects, AttributeChanges) {
  Token t;
  t.prepare(0);
  const CK_SESSION_HANDLE s = t.userSession(0);
  CK_OBJECT_HANDLE key;
  // The key starts in the strictest state, sensitive and not extractable, so the first two cases
  // both try to loosen it.
  Tpl k = aesKey(false, true, false);
  ASSERT_EQ(t.create(s, k, &key), CKR_OK);
  struct Case {
    const char* name;
    Tpl change;
    CK_RV rv;
  };
  // All cases act on the same key in turn, so a refused change must leave it fit for the next one.
  // The last case repeats the value already held and passes, which shows that the rule is about
  // the direction of the change and not about naming the attribute.
  Case cases[] = {
      {"sensitive back to false", Tpl().boolean(CKA_SENSITIVE, false), CKR_TEMPLATE_INCONSISTENT},
      {"unextractable back to extractable", Tpl().boolean(CKA_EXTRACTABLE, true), CKR_TEMPLATE_INCONSISTENT},
      {"local is read-only", Tpl().boolean(CKA_LOCAL, false), CKR_ATTRIBUTE_READ_ONLY},
      {"a new value of the wrong length", Tpl().bytes(CKA_ENCRYPT, Bytes(4, 1)), CKR_TEMPLATE_INCONSISTENT},
      {"a type outside the template", Tpl().bytes(CKA_MODULUS, Bytes(4, 1)), CKR_TEMPLATE_INCONSISTENT},
      {"a label", Tpl().text(CKA_LABEL, "renamed"), CKR_OK},
      {"sensitive stays true", Tpl().boolean(CKA_SENSITIVE, true), CKR_OK},
  };
  for (Case& c : cases)
    EXPECT_EQ(t.f->C_SetAttributeValue(s, key, c.change.data(), c.change.size()), c.rv) << c.name;
  // The key was created without a label, so this value can only come from the change.
  EXPECT_EQ(t.get(s, key, CKA_LABEL), crxstest::bytesOf("renamed"));
  // An object that is not modifiable takes no change at all.
  CK_OBJECT_HANDLE fixed;
  // The same label change succeeded on the key above, so CKA_MODIFIABLE is what stops it here.
  Tpl f = dataObject(false);
  f.boolean(CKA_MODIFIABLE, false);
  ASSERT_EQ(t.create(s, f, &fixed), CKR_OK);
  Tpl label;
  label.text(CKA_LABEL, "x");
  EXPECT_EQ(t.f->C_SetAttributeValue(s, fixed, label.data(), label.size()), CKR_TEMPLATE_INCONSISTENT);
}

// Sets CKA_TOKEN on a live session object, then logs out and in again to see whether it outlasts
// the login.
TEST(TokenObjects, SessionObjectBecomesATokenObject) {
  Token t;
  t.prepare(0);
  CK_SESSION_HANDLE s = t.userSession(0);
  CK_OBJECT_HANDLE h;
  Tpl d = dataObject(false, "moved");
  ASSERT_EQ(t.create(s, d, &h), CKR_OK);
  Tpl toToken;
  toToken.boolean(CKA_TOKEN, true);
  ASSERT_EQ(t.f->C_SetAttributeValue(s, h, toToken.data(), toToken.size()), CKR_OK);
  ASSERT_EQ(t.f->C_Logout(s), CKR_OK);
  ASSERT_EQ(t.login(s, CKU_USER, p11test::kUserPin), CKR_OK);
  // Searches by label instead of reusing h, so the test does not depend on the old handle
  // surviving the logout.
  Tpl q;
  q.text(CKA_LABEL, "moved");
  const auto found = t.find(s, q);
  ASSERT_EQ(found.size(), 1u) << "kept in the keystore";
  EXPECT_TRUE(t.getBool(s, found[0], CKA_TOKEN));
}

TEST(TokenObjects, SensitiveValuesAreNotRevealed) {
  Token t;
  const CK_SESSION_HANDLE s = t.open(0);
  CK_OBJECT_HANDLE key;
  // Sensitive but extractable, so CKA_SENSITIVE alone must hide the value.
  Tpl k = aesKey(false, true, true);
  ASSERT_EQ(t.create(s, k, &key), CKR_OK);
  CK_BYTE value[32], cls[8];
  // The middle entry is readable and stands between two that fail for different reasons. The order
  // matters: the modulus, which an AES key does not have, comes last, and its error is the one
  // returned.
  CK_ATTRIBUTE a[3] = {{CKA_VALUE, value, sizeof value}, {CKA_CLASS, cls, sizeof cls}, {CKA_MODULUS, nullptr, 0}};
  EXPECT_EQ(t.f->C_GetAttributeValue(s, key, a, 3), CKR_ATTRIBUTE_TYPE_INVALID) << "the last error met";
  EXPECT_EQ(a[0].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  // Shows that the call goes on after the refused first entry instead of stopping there.
  EXPECT_EQ(a[1].ulValueLen, sizeof(CK_ULONG)) << "the other entries are still filled";
  EXPECT_EQ(a[2].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  // Asked for alone, the value yields its own error, which the call above covered with the later
  // one.
  CK_ATTRIBUTE v{CKA_VALUE, value, sizeof value};
  EXPECT_EQ(t.f->C_GetAttributeValue(s, key, &v, 1), CKR_ATTRIBUTE_SENSITIVE);
  // Unextractable hides the value too; extractable and not sensitive shows it.
  CK_OBJECT_HANDLE k2, k3;
  Tpl unextractable = aesKey(false, false, false), open = aesKey(false, false, true);
  ASSERT_EQ(t.create(s, unextractable, &k2), CKR_OK);
  ASSERT_EQ(t.create(s, open, &k3), CKR_OK);
  EXPECT_EQ(t.f->C_GetAttributeValue(s, k2, &v, 1), CKR_ATTRIBUTE_SENSITIVE);
  // A null pointer turns the call into a length query. It uses an entry of its own because a
  // refused read overwrites the length in v.
  CK_ATTRIBUTE len{CKA_VALUE, nullptr, 0};
  EXPECT_EQ(t.f->C_GetAttributeValue(s, k3, &len, 1), CKR_OK);
  EXPECT_EQ(len.ulValueLen, 16u);
  CK_BYTE small[4];
  CK_ATTRIBUTE shortBuf{CKA_VALUE, small, sizeof small};
  EXPECT_EQ(t.f->C_GetAttributeValue(s, k3, &shortBuf, 1), CKR_BUFFER_TOO_SMALL);
  // With 4 bytes offered for 16, the length comes back as unavailable and not as 16. A caller
  // learns the size needed only from the null query above.
  EXPECT_EQ(shortBuf.ulValueLen, CK_UNAVAILABLE_INFORMATION);
  EXPECT_EQ(t.get(s, k3, CKA_VALUE), Bytes(16, 0x42));
  EXPECT_EQ(t.f->C_GetAttributeValue(s, k3, nullptr, 1), CKR_ARGUMENTS_BAD);
  // A sensitive RSA private key hides its private parts.
  CK_OBJECT_HANDLE rsa;
  Tpl r;
  // The bytes do not form a real RSA key; creation accepts them, and the test is only about which
  // parts can be read. The prime is hidden while the modulus, which is public, stays readable.
  r.ulong(CKA_CLASS, CKO_PRIVATE_KEY).ulong(CKA_KEY_TYPE, CKK_RSA).boolean(CKA_SENSITIVE, true)
      .bytes(CKA_MODULUS, Bytes(8, 3)).bytes(CKA_PRIME_1, Bytes(4, 5));
  ASSERT_EQ(t.create(s, r, &rsa), CKR_OK);
  CK_RV rv;
  t.get(s, rsa, CKA_PRIME_1, &rv);
  EXPECT_EQ(rv, CKR_ATTRIBUTE_SENSITIVE);
  EXPECT_EQ(t.get(s, rsa, CKA_MODULUS), Bytes(8, 3));
}

// Counts what a search sees before and after a login, then steps through the states of a search:
// not started, running, finished, ended.
TEST(TokenObjects, Searches) {
  Token t;
  t.prepare(0);
  {
    // The token objects are made in a session that is closed before the next one opens. Closing
    // the last session ends the login, so s below starts without one.
    const CK_SESSION_HANDLE u = t.userSession(0);
    CK_OBJECT_HANDLE h;
    for (int i = 0; i < 3; ++i) {
      Tpl d = dataObject(true, "token");
      ASSERT_EQ(t.create(u, d, &h), CKR_OK);
    }
    t.f->C_CloseSession(u);
  }
  const CK_SESSION_HANDLE s = t.open(0);
  CK_OBJECT_HANDLE h;
  for (int i = 0; i < 5; ++i) {
    // i runs from 0 to 4, giving two objects labelled "odd" (1 and 3) and three labelled "even".
    Tpl d = dataObject(false, i % 2 ? "odd" : "even");
    ASSERT_EQ(t.create(s, d, &h), CKR_OK);
  }
  EXPECT_EQ(t.findAll(s).size(), 5u) << "without a login only session objects";
  Tpl odd;
  odd.text(CKA_LABEL, "odd");
  EXPECT_EQ(t.find(s, odd).size(), 2u);
  ASSERT_EQ(t.login(s, CKU_USER, p11test::kUserPin), CKR_OK);
  // The 5 session objects plus the 3 token objects, which the login makes visible although they
  // belong to no open session.
  EXPECT_EQ(t.findAll(s).size(), 8u);

  CK_OBJECT_HANDLE out[10];
  CK_ULONG n = 7;
  EXPECT_EQ(t.f->C_FindObjects(s, out, 10, &n), CKR_OPERATION_NOT_INITIALIZED);
  // An empty template matches every visible object.
  ASSERT_EQ(t.f->C_FindObjectsInit(s, nullptr, 0), CKR_OK);
  // Refused while objects are still to come; the same call passes further down once the search has
  // run dry.
  EXPECT_EQ(t.f->C_FindObjectsInit(s, nullptr, 0), CKR_OPERATION_ACTIVE);
  // Asking for no objects is valid and does not end the search: the next call still starts with
  // the first.
  ASSERT_EQ(t.f->C_FindObjects(s, out, 0, &n), CKR_OK);
  EXPECT_EQ(n, 0u);
  // The 8 objects come as 6 and then 2. The short second batch tells the caller that nothing is
  // left.
  ASSERT_EQ(t.f->C_FindObjects(s, out, 6, &n), CKR_OK);
  EXPECT_EQ(n, 6u);
  ASSERT_EQ(t.f->C_FindObjects(s, out, 6, &n), CKR_OK);
  EXPECT_EQ(n, 2u);
  // A finished search keeps answering with no objects until it is ended.
  ASSERT_EQ(t.f->C_FindObjects(s, out, 6, &n), CKR_OK);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(t.f->C_FindObjectsInit(s, nullptr, 0), CKR_OK) << "a finished search may start again";
  // Bad arguments do not end the search either, as the C_FindObjectsFinal below still succeeds.
  EXPECT_EQ(t.f->C_FindObjects(s, nullptr, 1, &n), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(t.f->C_FindObjects(s, out, 1, nullptr), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(t.f->C_FindObjectsFinal(s), CKR_OK);
  EXPECT_EQ(t.f->C_FindObjects(s, out, 1, &n), CKR_OPERATION_NOT_INITIALIZED);
  // A null template is accepted only with a count of 0.
  EXPECT_EQ(t.f->C_FindObjectsInit(s, nullptr, 3), CKR_ARGUMENTS_BAD);
}

// Values have no length limit: an object holds a 17 MiB value, and a search for that value
// finds it and no object with another value of the same length.
TEST(TokenObjects, LongValuesAreStoredAndSearchedWhole) {
  Token t;
  t.prepare(0);
  const CK_SESSION_HANDLE s = t.open(0);
  // 17 * 1048576 = 17825792 bytes.
  const Bytes big(17u << 20, 0x5a);
  Bytes other = big;
  // Only the last byte differs, so a comparison that looked at the length or at a leading part
  // would wrongly find the object.
  other.back() = 0x5b;
  CK_OBJECT_HANDLE h = 0, g = 0;
  Tpl d;
  d.ulong(CKA_CLASS, CKO_DATA).boolean(CKA_TOKEN, false).bytes(CKA_VALUE, big);
  ASSERT_EQ(t.create(s, d, &h), CKR_OK);
  Tpl e;
  // A second object with a short value, which the search for the long one must leave out.
  e.ulong(CKA_CLASS, CKO_DATA).boolean(CKA_TOKEN, false).bytes(CKA_VALUE, Bytes{1});
  ASSERT_EQ(t.create(s, e, &g), CKR_OK);
  Tpl same;
  same.bytes(CKA_VALUE, big);
  EXPECT_EQ(t.find(s, same), std::vector<CK_OBJECT_HANDLE>{h});
  Tpl differs;
  differs.bytes(CKA_VALUE, other);
  EXPECT_TRUE(t.find(s, differs).empty());
}

// A search walks the lists as they are at each call: an object made after it began is still
// found, one destroyed before it was reached is not.
TEST(TokenObjects, SearchSeesTheListsAsTheyAreNow) {
  Token t;
  const CK_SESSION_HANDLE s = t.open(0);
  std::vector<CK_OBJECT_HANDLE> made(4);
  for (CK_OBJECT_HANDLE& h : made) {
    Tpl d = dataObject(false, "x");
    ASSERT_EQ(t.create(s, d, &h), CKR_OK);
  }
  ASSERT_EQ(t.f->C_FindObjectsInit(s, nullptr, 0), CKR_OK);
  CK_OBJECT_HANDLE out[10];
  CK_ULONG n = 0;
  ASSERT_EQ(t.f->C_FindObjects(s, out, 2, &n), CKR_OK);
  ASSERT_EQ(n, 2u);
  // Handles come back in the order of creation; the checks below rely on that to know which object
  // is next.
  EXPECT_EQ(std::vector<CK_OBJECT_HANDLE>(out, out + 2), (std::vector<CK_OBJECT_HANDLE>{made[0], made[1]}));
  // Destroys the very object the search would return next. The search must step over it without
  // failing or stopping.
  ASSERT_EQ(t.f->C_DestroyObject(s, made[2]), CKR_OK);
  CK_OBJECT_HANDLE later;
  Tpl d = dataObject(false, "later");
  ASSERT_EQ(t.create(s, d, &later), CKR_OK);
  ASSERT_EQ(t.f->C_FindObjects(s, out, 10, &n), CKR_OK);
  // Of the first four only made[3] is left, and the new object follows it because it was added at
  // the end.
  EXPECT_EQ(std::vector<CK_OBJECT_HANDLE>(out, out + n), (std::vector<CK_OBJECT_HANDLE>{made[3], later}));
  EXPECT_EQ(t.f->C_FindObjectsFinal(s), CKR_OK);
}

TEST(TokenObjects, CopyDestroyAndSize) {
  Token t;
  const CK_SESSION_HANDLE s = t.open(0);
  CK_OBJECT_HANDLE src, copy;
  Tpl d = dataObject(false, "original");
  ASSERT_EQ(t.create(s, d, &src), CKR_OK);
  Tpl label;
  label.text(CKA_LABEL, "copy");
  // The template overrides the label; the checks below show that value and class come from the
  // source.
  ASSERT_EQ(t.f->C_CopyObject(s, src, label.data(), label.size(), &copy), CKR_OK);
  EXPECT_NE(copy, src);
  EXPECT_EQ(t.get(s, copy, CKA_LABEL), crxstest::bytesOf("copy"));
  EXPECT_EQ(t.get(s, copy, CKA_VALUE), crxstest::bytesOf("some data"));
  EXPECT_EQ(t.getUlong(s, copy, CKA_CLASS), static_cast<CK_ULONG>(CKO_DATA));
  CK_ULONG size = 0;
  ASSERT_EQ(t.f->C_GetObjectSize(s, copy, &size), CKR_OK);
  // Each attribute counts 64 bytes plus its value: class 8, token flag 1, "copy" 4 and "some data"
  // 9, so 256 + 22 = 278. With the source's label of 8 bytes it would be 282.
  EXPECT_EQ(size, 4u * 64 + 8 + 1 + 4 + 9);
  EXPECT_EQ(t.f->C_GetObjectSize(s, copy, nullptr), CKR_ARGUMENTS_BAD);
  // A missing place for the new handle gives CKR_FUNCTION_FAILED here, unlike C_CreateObject,
  // which reports a bad object handle.
  EXPECT_EQ(t.f->C_CopyObject(s, src, label.data(), label.size(), nullptr), CKR_FUNCTION_FAILED);
  // Copying into a token object is a token write: refused here without a login.
  Tpl toToken;
  toToken.boolean(CKA_TOKEN, true);
  EXPECT_EQ(t.f->C_CopyObject(s, src, toToken.data(), toToken.size(), &copy), CKR_USER_NOT_LOGGED_IN);
  // Sensitivity is never lowered by a copy.
  CK_OBJECT_HANDLE key, keyCopy;
  Tpl k = aesKey(false, true, true);
  ASSERT_EQ(t.create(s, k, &key), CKR_OK);
  Tpl lower;
  lower.boolean(CKA_SENSITIVE, false);
  EXPECT_EQ(t.f->C_CopyObject(s, key, lower.data(), lower.size(), &keyCopy), CKR_TEMPLATE_INCONSISTENT);
  ASSERT_EQ(t.f->C_DestroyObject(s, src), CKR_OK);
  // The handle is dead after the first call, and destroying it again is an error, not a silent
  // success.
  EXPECT_EQ(t.f->C_DestroyObject(s, src), CKR_OBJECT_HANDLE_INVALID);
  CK_RV rv;
  t.get(s, src, CKA_LABEL, &rv);
  EXPECT_EQ(rv, CKR_OBJECT_HANDLE_INVALID);
  t.get(s, 0xdeadbeef, CKA_LABEL, &rv);
  EXPECT_EQ(rv, CKR_OBJECT_HANDLE_INVALID) << "a forged handle";
  // Session objects die with their session.
  t.f->C_CloseSession(s);
  const CK_SESSION_HANDLE s2 = t.open(0);
  t.get(s2, copy, CKA_LABEL, &rv);
  EXPECT_EQ(rv, CKR_OBJECT_HANDLE_INVALID);
}

// The sensitivity carry-over of copies and derived keys, rule by rule.
struct Carry {
  const char* name;
  // The four flags are, in order, always-sensitive, sensitive, never-extractable and extractable.
  // Absent is a state of its own: a derivation fills an absent flag in, whereas a false one is
  // compared.
  int srcAS, srcS, srcNE, srcE;   // -1 absent, 0 false, 1 true
  int dstAS, dstS, dstNE, dstE;
  // Passed on to carryOver: true for a derived key, false for a copy.
  bool deriving;
  CK_RV rv;
  int wantAS, wantS, wantNE, wantE;   // the target afterwards (-1 absent, 9 not looked at)
};

// A negative value adds nothing, so the attribute is really absent and not false.
void setFlag(tok::TokenObject* o, CK_ATTRIBUTE_TYPE t, int v) {
  if (v >= 0) tok::objSetBool(o, t, v != 0);
}
// The inverse of setFlag. v has no initial value and is read only when objBool reports that the
// attribute exists.
int flagOf(tok::TokenObject* o, CK_ATTRIBUTE_TYPE t) {
  bool v;
  return tok::objBool(o, t, &v) ? (v ? 1 : 0) : -1;
}

TEST(TokenObjects, SensitivityCarryOver) {
  // Always-sensitive in the target is checked against the source's sensitive: a copy with 0
  // against 1 is refused. A copy that lacks the flag while the source has it fails too, where a
  // derivation takes it over. Never-extractable works the same way against extractable: deriving
  // from 1 and 0 with both absent gives 0 and 0. If the source's own flag is already false, the
  // derived key gets false: from 0 and 1 it becomes 0 and 1.
  const Carry cases[] = {
      {"copy keeps equal values", 1, 1, -1, 0, 1, 1, -1, 0, false, CKR_OK, 1, 1, -1, 0},
      // The rule compares the target's never-extractable with the source's extractable.
      {"copy: never-extractable checked against extractable", -1, -1, 1, 1, -1, -1, 1, 1, false, CKR_OK, -1, -1, 1, 1},
      {"copy of a never-extractable unextractable key fails as written", -1, -1, 1, 0, -1, -1, 1, 0, false,
       CKR_TEMPLATE_INCONSISTENT, 9, 9, 9, 9},
      {"copy without always-sensitive fails", 1, 1, -1, -1, -1, 1, -1, -1, false, CKR_TEMPLATE_INCONSISTENT, 9, 9, 9, 9},
      {"copy of an ever-revealed key fails", 0, 1, -1, -1, 0, 1, -1, -1, false, CKR_TEMPLATE_INCONSISTENT, 9, 9, 9, 9},
      {"copy lowering sensitive fails", -1, 1, -1, -1, -1, 0, -1, -1, false, CKR_TEMPLATE_INCONSISTENT, 9, 9, 9, 9},
      {"derive takes always-sensitive from sensitive", 1, 1, -1, -1, -1, -1, -1, -1, true, CKR_OK, 1, 1, -1, -1},
      {"derive from an ever-revealed key", 0, 0, -1, -1, -1, -1, -1, -1, true, CKR_OK, 0, 0, -1, -1},
      {"derive with a lower sensitive fails", -1, 1, -1, -1, -1, 0, -1, -1, true, CKR_TEMPLATE_INCONSISTENT, 9, 9, 9, 9},
      {"derive takes never-extractable from extractable", -1, -1, 1, 0, -1, -1, -1, -1, true, CKR_OK, -1, -1, 0, 0},
      {"derive with never-extractable that differs fails", -1, -1, 1, 0, -1, -1, 1, -1, true, CKR_TEMPLATE_INCONSISTENT,
       9, 9, 9, 9},
      {"derive from an ever-extractable key", -1, -1, 0, 1, -1, -1, -1, -1, true, CKR_OK, -1, -1, 0, 1},
      {"copy of an ever-extractable key fails", -1, -1, 0, 1, -1, -1, 0, 1, false, CKR_TEMPLATE_INCONSISTENT, 9, 9, 9, 9},
      {"extractable that differs fails", -1, -1, -1, 1, -1, -1, -1, 0, true, CKR_TEMPLATE_INCONSISTENT, 9, 9, 9, 9},
      {"nothing to carry", -1, -1, -1, -1, -1, -1, -1, -1, false, CKR_OK, -1, -1, -1, -1},
  };
  // This test calls the object functions directly and makes no Token, so it builds the templates
  // itself before the first object.
  tok::buildTemplates();
  for (const Carry& c : cases) {
    // Fresh objects for each row, as carryOver writes to its target and a flag left over would
    // alter the next result.
    tok::TokenObject* src = tok::objNew();
    tok::TokenObject* dst = tok::objNew();
    setFlag(src, CKA_ALWAYS_SENSITIVE, c.srcAS);
    setFlag(src, CKA_SENSITIVE, c.srcS);
    setFlag(src, CKA_NEVER_EXTRACTABLE, c.srcNE);
    setFlag(src, CKA_EXTRACTABLE, c.srcE);
    setFlag(dst, CKA_ALWAYS_SENSITIVE, c.dstAS);
    setFlag(dst, CKA_SENSITIVE, c.dstS);
    setFlag(dst, CKA_NEVER_EXTRACTABLE, c.dstNE);
    setFlag(dst, CKA_EXTRACTABLE, c.dstE);
    EXPECT_EQ(tok::carryOver(src, dst, c.deriving), c.rv) << c.name;
    // After a refusal the target is not examined; the 9s in those rows are placeholders that no
    // check reads.
    if (c.rv == CKR_OK) {
      EXPECT_EQ(flagOf(dst, CKA_ALWAYS_SENSITIVE), c.wantAS) << c.name;
      EXPECT_EQ(flagOf(dst, CKA_SENSITIVE), c.wantS) << c.name;
      EXPECT_EQ(flagOf(dst, CKA_NEVER_EXTRACTABLE), c.wantNE) << c.name;
      EXPECT_EQ(flagOf(dst, CKA_EXTRACTABLE), c.wantE) << c.name;
    }
    // Reached after a mismatch too, because the checks above are EXPECT and do not leave the loop.
    tok::discardObject(src);
    tok::discardObject(dst);
  }
}

}  // namespace
