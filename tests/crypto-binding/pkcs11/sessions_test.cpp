// Sessions, the session states, the read-write limit, logins, PIN rules and PIN changes, and
// the saves that keep what a login changed whichever way the login ends.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "crypto-binding/pkcs11/token.h"
#include "p11_util.h"

namespace {

using crxstest::ScopedEnv;
using p11test::kOtherPin;
using p11test::kSoPin;
using p11test::kUserPin;
using p11test::Token;
using p11test::Tpl;

struct PinCase {
  const char* name;
  std::string pin;
  CK_RV rv;
};

// Each case breaks at most one rule, so its return code shows which check answered.
TEST(TokenPins, Rules) {
  std::string longPin;
  // 7 and 90 have no common factor, so 90 different bytes from 0x21 to 0x7a come up before the
  // sequence repeats. In 200 characters a byte therefore occurs at most three times, and
  // neighbours differ, which keeps the repeat rules out of this length case.
  for (int i = 0; i < 200; ++i) longPin += static_cast<char>(0x21 + (i * 7) % 90);
  // The repeat cases come in pairs on either side of a limit: fff fails and ff passes, four x fail
  // and three pass. The PIN with a zero byte is built with an explicit length of 16, since the
  // literal would otherwise end at the zero.
  const PinCase cases[] = {
      {"16 bytes of upper, lower and digits", "Abcdefgh12345678", CKR_OK},
      {"the same in lower case", "abcdefgh12345678", CKR_PIN_INVALID},
      {"the same in upper case", "ABCDEFGH12345678", CKR_PIN_INVALID},
      {"no digit or other byte", "AbcdefghIjklmnop", CKR_PIN_INVALID},
      {"other bytes instead of digits", "Abcdefgh-_!?*#%&", CKR_OK},
      {"a run of three", "Abcdefffg1234567", CKR_PIN_INVALID},
      {"a run of two", "Abcdeffgh1234567", CKR_OK},
      {"a byte four times apart", "AbxcdxEfxghx1234", CKR_PIN_INVALID},
      {"a byte three times apart", "AbxcdxEfxgh51234", CKR_OK},
      {"15 bytes", "Abcdefgh1234567", CKR_PIN_LEN_RANGE},
      {"empty", "", CKR_PIN_LEN_RANGE},
      {"zero and high bytes count as other", std::string("Abcdefgh\0\x01\x02\x80\xff\xfe\xfd\xfc", 16), CKR_OK},
      {"no upper limit", longPin, CKR_OK},
  };
  for (const PinCase& c : cases)
    EXPECT_EQ(tok::checkPinRules(reinterpret_cast<const unsigned char*>(c.pin.data()), c.pin.size()), c.rv) << c.name;
  EXPECT_EQ(tok::checkPinRules(nullptr, 16), CKR_ARGUMENTS_BAD);
}

TEST(TokenPins, RulesApplyToEveryCall) {
  Token t;
  // No session is open yet, so C_InitToken can be refused here only for its arguments; an open
  // session would give CKR_SESSION_EXISTS.
  EXPECT_EQ(t.initToken(0, "abcdefgh12345678"), CKR_PIN_INVALID);
  EXPECT_EQ(t.initToken(0, "Abcdefgh1234567"), CKR_PIN_LEN_RANGE);
  EXPECT_EQ(t.f->C_InitToken(0, nullptr, 16, nullptr), CKR_ARGUMENTS_BAD);
  t.prepare(0);
  const CK_SESSION_HANDLE s = t.open(0);
  // A login with a 15-byte PIN is answered with the length error, not with CKR_PIN_INCORRECT.
  EXPECT_EQ(t.login(s, CKU_USER, "Abcdefgh1234567"), CKR_PIN_LEN_RANGE);
  ASSERT_EQ(t.login(s, CKU_SO, kSoPin), CKR_OK);
  // Sixteen bytes of mixed classes, so the length is fine and the run aaa is what has to be
  // refused. The SO login is needed for C_InitPIN, and C_SetPIN gets the right old PIN so that
  // only the new one can fail.
  const std::string weak = "aaaBcdefgh123456";
  EXPECT_EQ(t.f->C_InitPIN(s, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(weak.data())), weak.size()),
            CKR_PIN_INVALID);
  EXPECT_EQ(t.f->C_SetPIN(s, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(kSoPin.data())), kSoPin.size(),
                          reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(weak.data())), weak.size()),
            CKR_PIN_INVALID);
}

TEST(TokenSessions, HandlesAndInfo) {
  Token t;
  // A value that is no result, so the check for 0 below shows that the failed call wrote to the
  // handle.
  CK_SESSION_HANDLE h = 77;
  EXPECT_EQ(t.f->C_OpenSession(0, CKF_RW_SESSION, nullptr, nullptr, &h), CKR_SESSION_PARALLEL_NOT_SUPPORTED);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(t.f->C_OpenSession(0, 0, nullptr, nullptr, &h), CKR_SESSION_PARALLEL_NOT_SUPPORTED);
  EXPECT_EQ(t.f->C_OpenSession(2, CKF_SERIAL_SESSION, nullptr, nullptr, &h), CKR_SLOT_ID_INVALID);
  EXPECT_EQ(t.f->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, nullptr), CKR_ARGUMENTS_BAD);
  const CK_SESSION_HANDLE ro = t.open(0, false);
  const CK_SESSION_HANDLE rw = t.open(0, true);
  EXPECT_NE(ro, 0u);
  EXPECT_NE(ro, rw);
  CK_SESSION_INFO si;
  ASSERT_EQ(t.f->C_GetSessionInfo(ro, &si), CKR_OK);
  EXPECT_EQ(si.state, CKS_RO_PUBLIC_SESSION);
  // The serial flag alone; a read-write session would carry CKF_RW_SESSION as well.
  EXPECT_EQ(si.flags, CKF_SERIAL_SESSION);
  ASSERT_EQ(t.f->C_GetSessionInfo(rw, &si), CKR_OK);
  EXPECT_EQ(si.state, CKS_RW_PUBLIC_SESSION);
  EXPECT_EQ(si.slotID, 0u);
  EXPECT_EQ(t.f->C_GetSessionInfo(rw, nullptr), CKR_ARGUMENTS_BAD);
  CK_TOKEN_INFO ti;
  ASSERT_EQ(t.f->C_GetTokenInfo(0, &ti), CKR_OK);
  // Both sessions count in the total and one of them as read-write, which also shows that the
  // refused calls above left no session behind.
  EXPECT_EQ(ti.ulSessionCount, 2u);
  EXPECT_EQ(ti.ulRwSessionCount, 1u);
  ASSERT_EQ(t.f->C_CloseSession(ro), CKR_OK);
  EXPECT_EQ(t.f->C_CloseSession(ro), CKR_SESSION_HANDLE_INVALID) << "a closed handle";
  EXPECT_EQ(t.f->C_GetSessionInfo(rw + 1000, &si), CKR_SESSION_HANDLE_INVALID) << "a forged handle";
  EXPECT_EQ(t.f->C_GetSessionInfo(0, &si), CKR_SESSION_HANDLE_INVALID);
  // Only rw is left on slot 0 at this point, and its handle has to be dead afterwards.
  EXPECT_EQ(t.f->C_CloseAllSessions(0), CKR_OK);
  EXPECT_EQ(t.f->C_GetSessionInfo(rw, &si), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(t.f->C_CloseAllSessions(3), CKR_SLOT_ID_INVALID);
}

TEST(TokenSessions, ReadWriteLimit) {
  // The library stays uninitialised until the variable is set, so that C_Initialize runs with the
  // limit of 1 in place.
  Token t({}, false);
  ScopedEnv env("CRX_P11_MAX_RW", "1");
  ASSERT_EQ(t.f->C_Initialize(nullptr), CKR_OK);
  const CK_SESSION_HANDLE rw = t.open(0, true);
  CK_SESSION_HANDLE h;
  EXPECT_EQ(t.f->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h), CKR_SESSION_COUNT);
  // Read-only sessions do not use up the limit: open() itself expects CKR_OK for each of the five.
  for (int i = 0; i < 5; ++i) t.open(0, false);
  // The limit is per slot.
  t.open(1, true);
  // Closing the read-write session frees its place, so the next read-write open succeeds although
  // the read-only sessions remain.
  t.f->C_CloseSession(rw);
  t.open(0, true);
}

TEST(TokenSessions, LoginRules) {
  Token t;
  CK_SESSION_HANDLE s = t.open(0);
  EXPECT_EQ(t.login(s, CKU_USER, kUserPin), CKR_CRYPTOKI_NOT_INITIALIZED) << "no keystore yet";
  // C_InitToken is refused with CKR_SESSION_EXISTS while the slot has a session, so this one goes
  // first and a new one follows.
  t.f->C_CloseSession(s);
  ASSERT_EQ(t.initToken(0), CKR_OK);
  s = t.open(0);
  EXPECT_EQ(t.login(s, CKU_USER, kUserPin), CKR_USER_PIN_NOT_INITIALIZED);
  EXPECT_EQ(t.login(s, 7, kUserPin), CKR_USER_TYPE_INVALID);
  // A read-only session has no SO state, so as long as this one is open the SO login fails even
  // through the read-write session s.
  const CK_SESSION_HANDLE second = t.open(0, false);
  EXPECT_EQ(t.login(s, CKU_SO, kSoPin), CKR_SESSION_READ_ONLY_EXISTS);
  t.f->C_CloseSession(second);
  ASSERT_EQ(t.login(s, CKU_SO, kSoPin), CKR_OK);
  EXPECT_EQ(t.login(s, CKU_SO, kSoPin), CKR_USER_ALREADY_LOGGED_IN);
  // The user PIN is not set yet, but the answer is about the other login: who is logged in is
  // looked at before the PIN's state.
  EXPECT_EQ(t.login(s, CKU_USER, kUserPin), CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
  CK_SESSION_INFO si;
  ASSERT_EQ(t.f->C_GetSessionInfo(s, &si), CKR_OK);
  EXPECT_EQ(si.state, CKS_RW_SO_FUNCTIONS);
  CK_SESSION_HANDLE h;
  // While the SO is logged in, both kinds of new session are refused here, read-write too.
  EXPECT_EQ(t.f->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &h), CKR_SESSION_READ_WRITE_SO_EXISTS);
  EXPECT_EQ(t.f->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h),
            CKR_SESSION_READ_WRITE_SO_EXISTS);
  ASSERT_EQ(t.f->C_InitPIN(s, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(kUserPin.data())), kUserPin.size()),
            CKR_OK);
  ASSERT_EQ(t.f->C_Logout(s), CKR_OK);
  EXPECT_EQ(t.f->C_Logout(s), CKR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(t.f->C_GetSessionInfo(s, &si), CKR_OK);
  EXPECT_EQ(si.state, CKS_RW_PUBLIC_SESSION);
  const CK_SESSION_HANDLE ro = t.open(0, false);
  // The login goes through the read-only session but holds for the slot: s changes state without a
  // login of its own, and further logins through s are refused.
  ASSERT_EQ(t.login(ro, CKU_USER, kUserPin), CKR_OK);
  ASSERT_EQ(t.f->C_GetSessionInfo(ro, &si), CKR_OK);
  EXPECT_EQ(si.state, CKS_RO_USER_FUNCTIONS);
  ASSERT_EQ(t.f->C_GetSessionInfo(s, &si), CKR_OK);
  EXPECT_EQ(si.state, CKS_RW_USER_FUNCTIONS) << "the open read-write session is in the read-write state";
  EXPECT_EQ(t.login(s, CKU_USER, kUserPin), CKR_USER_ALREADY_LOGGED_IN);
  EXPECT_EQ(t.login(s, CKU_SO, kSoPin), CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
}

TEST(TokenSessions, InitTokenWithASessionOpen) {
  Token t;
  t.open(0);
  EXPECT_EQ(t.initToken(0), CKR_SESSION_EXISTS);
}

// Six wrong PINs lock the user out, the right PIN included; the count lives in the keystore
// and C_InitPIN resets it.
TEST(TokenSessions, Lockout) {
  Token t;
  t.prepare(0);
  CK_SESSION_HANDLE s = t.open(0);
  // Five failures and then a success. The success has to clear the count: if it stayed at 5, the
  // first wrong PIN of the next loop would make 6 and the second would get CKR_PIN_LOCKED instead
  // of CKR_PIN_INCORRECT.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(t.login(s, CKU_USER, kOtherPin), CKR_PIN_INCORRECT) << i;
  ASSERT_EQ(t.login(s, CKU_USER, kUserPin), CKR_OK) << "five wrong tries leave the sixth";
  ASSERT_EQ(t.f->C_Logout(s), CKR_OK);
  // The sixth failure still answers CKR_PIN_INCORRECT; the lock shows from the next login on.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t.login(s, CKU_USER, kOtherPin), CKR_PIN_INCORRECT) << i;
  EXPECT_EQ(t.login(s, CKU_USER, kUserPin), CKR_PIN_LOCKED);
  EXPECT_EQ(static_cast<unsigned char>(crxstest::readFile(t.keystore(0))[357]), 6);
  // Another instance reads the count from the file.
  {
    // Left uninitialised so that the copied keystore is in its folder before C_Initialize runs.
    Token other({}, false);
    ASSERT_TRUE(crxstest::writeFile(other.lay.p11Root + "/Slot0.kst", crxstest::readFile(t.keystore(0))));
    ASSERT_EQ(other.f->C_Initialize(nullptr), CKR_OK);
    CK_TOKEN_INFO ti;
    ASSERT_EQ(other.f->C_GetTokenInfo(0, &ti), CKR_OK);
    EXPECT_TRUE(ti.flags & CKF_USER_PIN_LOCKED);
  }
  // The user's lock does not touch the SO, who logs in and sets a new user PIN. The last login
  // with that PIN shows the lock is gone.
  ASSERT_EQ(t.login(s, CKU_SO, kSoPin), CKR_OK);
  ASSERT_EQ(t.f->C_InitPIN(s, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(kOtherPin.data())), kOtherPin.size()),
            CKR_OK);
  ASSERT_EQ(t.f->C_Logout(s), CKR_OK);
  EXPECT_EQ(t.login(s, CKU_USER, kOtherPin), CKR_OK);
}

TEST(TokenSessions, SetPin) {
  Token t;
  t.prepare(0);
  CK_SESSION_HANDLE s = t.userSession(0);
  CK_OBJECT_HANDLE o;
  Tpl obj;
  // A token object, so that it must come through the PIN changes and logins below; findAll counts
  // it after each stage.
  obj.ulong(CKA_CLASS, CKO_DATA).boolean(CKA_TOKEN, true).text(CKA_LABEL, "kept").text(CKA_VALUE, "data");
  ASSERT_EQ(t.create(s, obj, &o), CKR_OK);
  auto setPin = [&](const std::string& a, const std::string& b) {
    return t.f->C_SetPIN(s, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(a.data())), a.size(),
                         reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(b.data())), b.size());
  };
  // The new PIN keeps the rules here, so the wrong old one is the only ground for refusal; the
  // next line turns this round.
  EXPECT_EQ(setPin(kOtherPin, kOtherPin), CKR_PIN_INCORRECT);
  EXPECT_EQ(setPin(kUserPin, "short"), CKR_PIN_LEN_RANGE);
  ASSERT_EQ(setPin(kUserPin, kOtherPin), CKR_OK);
  // Still logged in, the token objects reloaded.
  EXPECT_EQ(t.findAll(s).size(), 1u);
  ASSERT_EQ(t.f->C_Logout(s), CKR_OK);
  // The refused old PIN adds one failure, and the right login that follows clears it again.
  EXPECT_EQ(t.login(s, CKU_USER, kUserPin), CKR_PIN_INCORRECT);
  ASSERT_EQ(t.login(s, CKU_USER, kOtherPin), CKR_OK);
  EXPECT_EQ(t.findAll(s).size(), 1u);
  ASSERT_EQ(t.f->C_Logout(s), CKR_OK);
  // The SO's PIN changes the same way and the user keeps access.
  ASSERT_EQ(t.login(s, CKU_SO, kSoPin), CKR_OK);
  // setPin changes the PIN of whoever is logged in, here the SO. The user's PIN and object must be
  // untouched, which the user login further down checks.
  ASSERT_EQ(setPin(kSoPin, "SoNew-Zyxw9876vuts"), CKR_OK);
  ASSERT_EQ(t.f->C_Logout(s), CKR_OK);
  EXPECT_EQ(t.login(s, CKU_SO, kSoPin), CKR_PIN_INCORRECT);
  ASSERT_EQ(t.login(s, CKU_SO, "SoNew-Zyxw9876vuts"), CKR_OK);
  ASSERT_EQ(t.f->C_Logout(s), CKR_OK);
  ASSERT_EQ(t.login(s, CKU_USER, kOtherPin), CKR_OK);
  EXPECT_EQ(t.findAll(s).size(), 1u);
  EXPECT_EQ(setPin(kOtherPin, kOtherPin), CKR_OK) << "the old PIN is not checked against the rules, the new one passes";
  t.f->C_Logout(s);
  // Nobody is logged in any more, so there is no role whose PIN could change, although the old PIN
  // is right.
  EXPECT_EQ(setPin(kOtherPin, kUserPin), CKR_USER_NOT_LOGGED_IN);
}

// The label is taken before the SO PIN is checked, but reaches the keystore only with a
// successful initialisation; the GUID stays with the token.
TEST(TokenSessions, InitTokenAgain) {
  Token t;
  t.prepare(0);
  CK_SESSION_HANDLE s = t.userSession(0);
  CK_OBJECT_HANDLE o;
  Tpl obj;
  obj.ulong(CKA_CLASS, CKO_DATA).boolean(CKA_TOKEN, true).text(CKA_VALUE, "data");
  ASSERT_EQ(t.create(s, obj, &o), CKR_OK);
  ASSERT_EQ(t.f->C_Logout(s), CKR_OK);
  // With this session still open, both C_InitToken calls below would end in CKR_SESSION_EXISTS and
  // not reach the PIN.
  ASSERT_EQ(t.f->C_CloseSession(s), CKR_OK);
  const std::string before = crxstest::readFile(t.keystore(0));
  EXPECT_EQ(t.initToken(0, kOtherPin, "intruder"), CKR_PIN_INCORRECT);
  CK_TOKEN_INFO ti;
  ASSERT_EQ(t.f->C_GetTokenInfo(0, &ti), CKR_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ti.label), 32).substr(0, 8), "intruder");
  // Only the first 356 bytes are compared. The failure counting read at byte 357 in Lockout lies
  // behind them, so a counter there may change without failing this check.
  EXPECT_EQ(crxstest::readFile(t.keystore(0)).substr(0, 356), before.substr(0, 356));
  ASSERT_EQ(t.initToken(0, kSoPin, "renewed"), CKR_OK);
  ASSERT_EQ(t.f->C_GetTokenInfo(0, &ti), CKR_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ti.label), 7), "renewed");
  // Initialising again drops the user PIN as well as the objects, so the user needs a new
  // C_InitPIN.
  EXPECT_EQ(ti.flags & CKF_USER_PIN_INITIALIZED, 0u);
  const std::string after = crxstest::readFile(t.keystore(0));
  EXPECT_EQ(after.size(), 4096u) << "the objects went with the old keystore";
  // Bytes 64 to 99, the 36 characters of a GUID in text form.
  EXPECT_EQ(after.substr(64, 36), before.substr(64, 36)) << "the GUID is kept";
}

// Whichever way a login ends, what it changed is in the file afterwards.
TEST(TokenSessions, EveryEndOfALoginSaves) {
  enum class End { LastSession, AllSessions, Finalize, Logout };
  for (End end : {End::LastSession, End::AllSessions, End::Finalize, End::Logout}) {
    // A new token for each way, so that an object saved in one round cannot pass for a save in the
    // next.
    Token t;
    t.prepare(0);
    CK_SESSION_HANDLE s = t.userSession(0);
    CK_OBJECT_HANDLE o;
    Tpl obj;
    obj.ulong(CKA_CLASS, CKO_DATA).boolean(CKA_TOKEN, true).text(CKA_LABEL, "survivor");
    ASSERT_EQ(t.create(s, obj, &o), CKR_OK);
    switch (end) {
      case End::LastSession: ASSERT_EQ(t.f->C_CloseSession(s), CKR_OK); break;
      case End::AllSessions: ASSERT_EQ(t.f->C_CloseAllSessions(0), CKR_OK); break;
      // The library is started again at once, because the checks below need it and the Token's
      // destructor finalises it once more.
      case End::Finalize:
        ASSERT_EQ(t.f->C_Finalize(nullptr), CKR_OK);
        ASSERT_EQ(t.f->C_Initialize(nullptr), CKR_OK);
        break;
      case End::Logout: ASSERT_EQ(t.f->C_Logout(s), CKR_OK); break;
    }
    CK_TOKEN_INFO ti;
    ASSERT_EQ(t.f->C_GetTokenInfo(0, &ti), CKR_OK);
    EXPECT_EQ(ti.flags & CKF_USER_PIN_INITIALIZED, CKF_USER_PIN_INITIALIZED) << "header read again";
    // userSession expects CKR_OK from its login, so it also shows that the earlier login really
    // ended: a surviving one would give CKR_USER_ALREADY_LOGGED_IN. After Logout the old session
    // is still open beside the new one.
    s = t.userSession(0);
    Tpl q;
    q.text(CKA_LABEL, "survivor");
    EXPECT_EQ(t.find(s, q).size(), 1u) << static_cast<int>(end);
    CK_SESSION_INFO si;
    ASSERT_EQ(t.f->C_GetSessionInfo(s, &si), CKR_OK);
    EXPECT_EQ(si.state, CKS_RW_USER_FUNCTIONS);
  }
}

TEST(TokenSessions, SlotOneNeedsALogin) {
  Token t;
  t.prepare(1);
  // The PIN is set up but nobody logs in, so s is a public session. The same session is refused
  // key generation and allowed a digest.
  const CK_SESSION_HANDLE s = t.open(1);
  CK_MECHANISM m{CKM_SHA256, nullptr, 0};
  // Digests skip the check; operations and key generation do not.
  CK_MECHANISM aes{CKM_AES_KEY_GEN, nullptr, 0};
  CK_OBJECT_HANDLE h;
  EXPECT_EQ(t.f->C_GenerateKey(s, &aes, nullptr, 0, &h), CKR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(t.f->C_DigestInit(s, &m), CKR_OK);
}

}  // namespace
