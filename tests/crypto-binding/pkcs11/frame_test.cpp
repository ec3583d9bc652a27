// The token frame: the information records, the two slots over the crypto library builds,
// initialisation and finalisation, the read-write limit and the token flags.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "p11_util.h"
#include "platform/crxlib/crxlib.h"

namespace {

using crxlayout::Build;
using crxstest::ScopedEnv;
using p11test::padded;
using p11test::Token;

// Calls the token through its C function list and pins down the answers a caller sees before,
// during and after initialisation. Token fixtures built with false as their second argument leave
// C_Initialize to the test, which matters where an environment variable or a fault has to be in
// place first; the others arrive initialised. Tests then compare information records, flags and
// slot counts with the builds, keystores or failed logins they have set up. The fixed-width record
// fields carry no terminating zero, so they are turned into strings by explicit length here and
// compared with padded text.
std::string text(const CK_UTF8CHAR* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

TEST(TokenFrame, InfoBeforeInitialisation) {
  Token t({}, false);
  CK_INFO info;
  ASSERT_EQ(t.f->C_GetInfo(&info), CKR_OK);
  EXPECT_EQ(info.cryptokiVersion.major, 2);
  EXPECT_EQ(info.cryptokiVersion.minor, 20);
  EXPECT_EQ(text(info.manufacturerID, 32), padded("QRN", 32));
  EXPECT_EQ(text(info.libraryDescription, 32), padded("QRN CRX Software PKCS#11", 32));
  EXPECT_EQ(info.libraryVersion.major, 0);
  EXPECT_EQ(info.flags, 0u);
  EXPECT_EQ(t.f->C_GetInfo(nullptr), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(t.f->C_Finalize(nullptr), CKR_OK) << "finalising before any initialisation";
  CK_ULONG n = 0;
  EXPECT_EQ(t.f->C_GetSlotList(CK_FALSE, nullptr, &n), CKR_CRYPTOKI_NOT_INITIALIZED);
}

TEST(TokenFrame, BothSlotsAndTheirRecords) {
  Token t;
  CK_INFO info;
  ASSERT_EQ(t.f->C_GetInfo(&info), CKR_OK);
  EXPECT_EQ(text(info.libraryDescription, 32), padded("CRX (FIPS)", 32));
  EXPECT_EQ(info.libraryVersion.major, 8);
  EXPECT_EQ(info.libraryVersion.minor, 3);

  CK_SLOT_ID one[1];
  CK_ULONG n = 1;
  EXPECT_EQ(t.f->C_GetSlotList(CK_TRUE, one, &n), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(n, 2u);
  // The nines mark untouched entries. With room for four, just the first two are written and n
  // shrinks from 4 to 2, so two[2] keeps its 9.
  CK_SLOT_ID two[4] = {9, 9, 9, 9};
  n = 4;
  ASSERT_EQ(t.f->C_GetSlotList(CK_FALSE, two, &n), CKR_OK);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(two[0], 0u);
  EXPECT_EQ(two[1], 1u);
  EXPECT_EQ(two[2], 9u);

  CK_SLOT_INFO si;
  ASSERT_EQ(t.f->C_GetSlotInfo(0, &si), CKR_OK);
  EXPECT_EQ(text(si.slotDescription, 64), padded("CRX " CRXLIB_NEW_VERSION, 64));
  EXPECT_EQ(text(si.manufacturerID, 32), padded("QRN", 32));
  EXPECT_EQ(si.flags, CKF_TOKEN_PRESENT);
  ASSERT_EQ(t.f->C_GetSlotInfo(1, &si), CKR_OK);
  // The classic build's long version text is cut so that the suffix fits in 63 characters.
  const std::string d1 = text(si.slotDescription, 64);
  // The sum is 4 for the prefix, 52 of the version text and 7 for the suffix with its leading
  // blank, 63 in all. The last of the 64 bytes is then a blank, not a terminator. The expectation
  // holds while the version text has at least 52 characters.
  EXPECT_EQ(d1.substr(0, 63), "CRX " + std::string(CRXLIB_CLASSIC_VERSION).substr(0, 52) + " (FIPS)");
  EXPECT_EQ(d1[63], ' ');
  EXPECT_EQ(t.f->C_GetSlotInfo(2, &si), CKR_SLOT_ID_INVALID);
  EXPECT_EQ(t.f->C_GetSlotInfo(0, nullptr), CKR_ARGUMENTS_BAD);

  CK_TOKEN_INFO ti;
  ASSERT_EQ(t.f->C_GetTokenInfo(0, &ti), CKR_OK);
  EXPECT_EQ(text(ti.label, 32), padded("CRX", 32));
  EXPECT_EQ(text(ti.model, 16), padded("CRX Software", 16));
  EXPECT_EQ(text(ti.serialNumber, 16), padded("00000000", 16));
  EXPECT_EQ(ti.flags, CKF_RNG | CKF_RESTORE_KEY_NOT_NEEDED | CKF_DUAL_CRYPTO_OPERATIONS);
  EXPECT_EQ(ti.ulMaxPinLen, 32u);
  EXPECT_EQ(ti.ulMinPinLen, 16u);
  EXPECT_EQ(ti.ulFreePublicMemory, CK_UNAVAILABLE_INFORMATION);
  EXPECT_EQ(ti.ulTotalPrivateMemory, 0u);
  ASSERT_EQ(t.f->C_GetTokenInfo(1, &ti), CKR_OK);
  EXPECT_EQ(text(ti.label, 32), padded("CRX_FIPS", 32));
  // No keystore yet: login is not asked for even on slot 1.
  EXPECT_EQ(ti.flags & CKF_LOGIN_REQUIRED, 0u);
  EXPECT_EQ(t.f->C_GetTokenInfo(5, &ti), CKR_SLOT_ID_INVALID);

  // The order matters: the second C_Initialize is refused but leaves the module running, so
  // C_Finalize still succeeds, after which a session is refused until the module is initialised
  // again.
  EXPECT_EQ(t.f->C_Initialize(nullptr), CKR_CRYPTOKI_ALREADY_INITIALIZED);
  EXPECT_EQ(t.f->C_Finalize(nullptr), CKR_OK);
  CK_SESSION_HANDLE s;
  EXPECT_EQ(t.f->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &s), CKR_CRYPTOKI_NOT_INITIALIZED);
  EXPECT_EQ(t.f->C_Initialize(nullptr), CKR_OK) << "again after C_Finalize";
}

TEST(TokenFrame, KeystoreFlags) {
  Token t;
  // Slot 1 alone gets a keystore. Its label then differs from the default seen without one, and
  // slot 0 is read afterwards to show that the flags belong to a slot and not to the module.
  t.prepare(1);
  CK_TOKEN_INFO ti;
  ASSERT_EQ(t.f->C_GetTokenInfo(1, &ti), CKR_OK);
  EXPECT_EQ(ti.flags & CKF_LOGIN_REQUIRED, CKF_LOGIN_REQUIRED);
  EXPECT_EQ(ti.flags & (CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED), CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED);
  EXPECT_EQ(text(ti.label, 32), padded("test token", 32));
  ASSERT_EQ(t.f->C_GetTokenInfo(0, &ti), CKR_OK);
  EXPECT_EQ(ti.flags & (CKF_LOGIN_REQUIRED | CKF_TOKEN_INITIALIZED), 0u);
}

// Four failures is the final try and five shows the PIN locked; a login is refused only once
// the count is above five.
TEST(TokenFrame, PinCountFlags) {
  Token t;
  t.prepare(0);
  const CK_SESSION_HANDLE s = t.open(0);
  CK_TOKEN_INFO ti;
  // Each pass adds one failure. The low-count flag is on from the first one, while the other two
  // are on for a single pass: at 4 the final try shows, at 5 it goes off and locked comes on
  // instead. The SO count is separate and stays clear.
  for (int fails = 1; fails <= 5; ++fails) {
    EXPECT_EQ(t.login(s, CKU_USER, p11test::kOtherPin), CKR_PIN_INCORRECT) << fails;
    ASSERT_EQ(t.f->C_GetTokenInfo(0, &ti), CKR_OK);
    EXPECT_TRUE(ti.flags & CKF_USER_PIN_COUNT_LOW) << fails;
    EXPECT_EQ((ti.flags & CKF_USER_PIN_FINAL_TRY) != 0, fails == 4) << fails;
    EXPECT_EQ((ti.flags & CKF_USER_PIN_LOCKED) != 0, fails == 5) << fails;
    EXPECT_EQ(ti.flags & CKF_SO_PIN_COUNT_LOW, 0u);
  }
  // The count stands at five and five is not above five, so the right PIN is still taken although
  // the locked flag was just reported.
  EXPECT_EQ(t.login(s, CKU_USER, p11test::kUserPin), CKR_OK) << "five failures still leave a try";
}

TEST(TokenFrame, ReadWriteLimitSwitch) {
  struct Case {
    const char* value;
    CK_ULONG maxRw;
  };
  // A maximum of 0 means no limit in PKCS#11, so an unset variable, no, N and 0 give an unlimited
  // count, while 1 and yes set it to one session. The order also relies on a new Token starting
  // afresh: the unset case gives 0, yet the next pass expects 1.
  for (const Case& c : {Case{nullptr, 0}, Case{"1", 1}, Case{"yes", 1}, Case{"no", 0}, Case{"N", 0}, Case{"0", 0}}) {
    Token t({}, false);
    ScopedEnv env("CRX_P11_MAX_RW", c.value);
    ASSERT_EQ(t.f->C_Initialize(nullptr), CKR_OK);
    CK_TOKEN_INFO ti;
    ASSERT_EQ(t.f->C_GetTokenInfo(0, &ti), CKR_OK);
    EXPECT_EQ(ti.ulMaxRwSessionCount, c.maxRw) << (c.value ? c.value : "(unset)");
  }
  // Once off, the limit stays off for the life of the process.
  Token t({}, false);
  {
    // The inner scope ends this setting before the next one is made. The same Token is used on
    // both sides of C_Finalize, so the 0 expected at the end comes from what the module
    // remembered, not from the variable, which by then says 1.
    ScopedEnv env("CRX_P11_MAX_RW", "no");
    ASSERT_EQ(t.f->C_Initialize(nullptr), CKR_OK);
    ASSERT_EQ(t.f->C_Finalize(nullptr), CKR_OK);
  }
  ScopedEnv env("CRX_P11_MAX_RW", "1");
  ASSERT_EQ(t.f->C_Initialize(nullptr), CKR_OK);
  CK_TOKEN_INFO ti;
  ASSERT_EQ(t.f->C_GetTokenInfo(0, &ti), CKR_OK);
  EXPECT_EQ(ti.ulMaxRwSessionCount, 0u);
}

TEST(TokenFrame, SlotsOverEachSetOfBuilds) {
  struct Case {
    const char* name;
    crxlayout::Builds builds;
    CK_ULONG slots;
    const char* description;
    const char* slot0;   // first characters of slot 0's description, or "" for a device error
  };
  // The first build of a pair is the new one and the second the classic one, as the first two rows
  // show. Slot 0 falls back to the classic build when the new one is absent. Slot 1 has no such
  // fallback, so a new build alone gives one slot and the library text without FIPS.
  const Case cases[] = {
      {"classic build alone: both slots over it", {Build::None, Build::Regular}, 2, "CRX (FIPS)", "CRX 8.2.0.0 classic"},
      {"new build alone: no FIPS slot", {Build::Regular, Build::None}, 1, "CRX", "CRX 8.3.0.0 new"},
      {"below 1.09", {Build::Old, Build::Old}, 2, "CRX (FIPS)", "CRX 1.8.0.0 old fixture"},
      // Without any loadable build both slots count, without a crypto context.
      {"no build at all", {Build::None, Build::None}, 2, "CRX (FIPS)", ""},
      {"builds lacking an entry", {Build::Missing, Build::Missing}, 2, "CRX (FIPS)", ""},
  };
  for (const Case& c : cases) {
    Token t(c.builds);
    CK_ULONG n = 0;
    ASSERT_EQ(t.f->C_GetSlotList(CK_TRUE, nullptr, &n), CKR_OK) << c.name;
    EXPECT_EQ(n, c.slots) << c.name;
    CK_INFO info;
    ASSERT_EQ(t.f->C_GetInfo(&info), CKR_OK);
    EXPECT_EQ(text(info.libraryDescription, 32), padded(c.description, 32)) << c.name;
    CK_SLOT_INFO si;
    if (*c.slot0 == '\0') {
      // Counted, without a crypto context.
      EXPECT_EQ(t.f->C_GetSlotInfo(0, &si), CKR_DEVICE_ERROR) << c.name;
    } else {
      ASSERT_EQ(t.f->C_GetSlotInfo(0, &si), CKR_OK) << c.name;
      EXPECT_EQ(text(si.slotDescription, 64).substr(0, std::strlen(c.slot0)), c.slot0) << c.name;
    }
  }
}

// Slot 0 whose crypto library does not attach is not set up; its failure blocks both builds
// for the process, so slot 1 counts without a context: two slots, neither usable.
TEST(TokenFrame, AttachFailureOfSlot0) {
  Token t({}, false);
  // Set before C_Initialize so that the attach done there fails. The call still returns CKR_OK, so
  // the slot records are where the failure shows.
  ScopedEnv fault("CRXLIB_FAULTS", "attach");
  EXPECT_EQ(t.f->C_Initialize(nullptr), CKR_OK);
  CK_ULONG n = 9;
  ASSERT_EQ(t.f->C_GetSlotList(CK_TRUE, nullptr, &n), CKR_OK);
  EXPECT_EQ(n, 2u);
  CK_SLOT_INFO si;
  EXPECT_EQ(t.f->C_GetSlotInfo(0, &si), CKR_DEVICE_ERROR);
  EXPECT_EQ(t.f->C_GetSlotInfo(1, &si), CKR_DEVICE_ERROR);
  CK_SESSION_HANDLE s;
  EXPECT_EQ(t.f->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &s), CKR_CRYPTOKI_NOT_INITIALIZED);
}

TEST(TokenFrame, OldLibraryHasNoKeystoreOnSlot0) {
  // Below 1.09 slot 0 has no keystore context: its token cannot be initialised, while slot 1
  // keeps its keystore with slot 0's context.
  Token t({Build::Old, Build::Old});
  EXPECT_EQ(t.initToken(0), CKR_FUNCTION_FAILED);
  EXPECT_EQ(t.initToken(1), CKR_OK);
}

TEST(TokenFrame, CorruptKeystoreStillSetsTheSlotsUp) {
  {
    Token t;
    t.prepare(0);
    t.prepare(1);
  }
  crxlayout::Layout lay;
  for (int slot : {0, 1})
    ASSERT_TRUE(crxstest::writeFile(lay.p11Root + "/Slot" + std::to_string(slot) + ".kst", std::string(100, 'x')));
  CK_FUNCTION_LIST* f = lay.functions();
  // Slot 0's damage is not reported; slot 1's is the result of the call.
  EXPECT_EQ(f->C_Initialize(nullptr), CKR_DEVICE_MEMORY);
  // The error from C_Initialize does not undo the set-up: both slots are counted as usual, and the
  // module is finalised at the end like one that started well.
  CK_ULONG n = 0;
  EXPECT_EQ(f->C_GetSlotList(CK_TRUE, nullptr, &n), CKR_OK);
  EXPECT_EQ(n, 2u);
  f->C_Finalize(nullptr);
}

TEST(TokenFrame, UnofferedEntries) {
  Token t;
  const CK_SESSION_HANDLE s = t.open(0);
  CK_ULONG n = 0;
  // The null pointers and the made-up key handle 1 are not what gets reported: the entries refuse
  // as not offered before such arguments matter.
  EXPECT_EQ(t.f->C_GetOperationState(s, nullptr, &n), CKR_FUNCTION_NOT_SUPPORTED);
  EXPECT_EQ(t.f->C_SetOperationState(s, nullptr, 0, 0, 0), CKR_FUNCTION_NOT_SUPPORTED);
  EXPECT_EQ(t.f->C_DigestKey(s, 1), CKR_FUNCTION_NOT_SUPPORTED);
  EXPECT_EQ(t.f->C_SignRecoverInit(s, nullptr, 1), CKR_FUNCTION_NOT_SUPPORTED);
  EXPECT_EQ(t.f->C_VerifyRecoverInit(s, nullptr, 1), CKR_FUNCTION_NOT_SUPPORTED);
  EXPECT_EQ(t.f->C_SignEncryptUpdate(s, nullptr, 0, nullptr, &n), CKR_FUNCTION_NOT_SUPPORTED);
  EXPECT_EQ(t.f->C_DecryptVerifyUpdate(s, nullptr, 0, nullptr, &n), CKR_FUNCTION_NOT_SUPPORTED);
  EXPECT_EQ(t.f->C_GetFunctionStatus(s), CKR_FUNCTION_NOT_SUPPORTED);
  EXPECT_EQ(t.f->C_CancelFunction(s), CKR_FUNCTION_NOT_SUPPORTED);
  CK_SLOT_ID slot;
  EXPECT_EQ(t.f->C_WaitForSlotEvent(0, &slot, nullptr), CKR_FUNCTION_NOT_SUPPORTED);
  CK_FUNCTION_LIST* list = nullptr;
  EXPECT_EQ(t.f->C_GetFunctionList(&list), CKR_OK);
  EXPECT_EQ(list, t.f);
  EXPECT_EQ(list->version.major, 2);
  EXPECT_EQ(list->version.minor, 20);
}

}  // namespace
