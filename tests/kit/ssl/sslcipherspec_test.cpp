// The cipher spec record of each protocol version from its suite tables, and the
// protocol classes' P_hash and pseudo-random functions with status results.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/core/kry/ntxkryfactory.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslmd.h"
#include "kit/ssl/sslsession.h"
#include "kit/ssl/sslv3.h"

namespace cipherspec_test {

// Renders the twelve fields as one line of text, so a failed comparison prints both whole records
// and shows which field differs. A field left out of the format would go unchecked in the tests
// that compare through it.
std::string describe(const CipherSpec& s) {
  char t[160];
  std::snprintf(t, sizeof t, "fips %d cipher %d mac %d prf %d curve %d type %d export %d hash %d key %d iv %d block %d kx %d",
                s.FIPS_Suite, s.Cipher_Alg, s.MAC_Alg, s.PRF_Hash, s.Curve_Class, s.Cipher_Type, s.Export_Class,
                s.Hash_Size, s.Key_Size, s.IV_Size, s.Block_Size, s.KeyExchange_Alg);
  return t;
}

// A handle whose manager speaks the version of minor (0 SSLv3 .. 3 TLS 1.2), with the
// MD5 and SHA-1 engines a connection makes.
struct VersionHandle {
  SSLHandle h;
  explicit VersionHandle(int minor) {
    h.enabledProtocols = 31;
    // The manager is created with the address of h, which ties it to this object. The tests
    // therefore build each VersionHandle in place and hand it on by reference.
    h.protocolManager = SSLProtocolManager::create(&h);
    // The two bytes are the version as it stands on the wire: minor 1 gives 3, 1 for TLS 1.0 and
    // minor 3 gives 3, 3 for TLS 1.2.
    unsigned char v[2] = {3, static_cast<unsigned char>(minor)};
    h.protocolManager->setProtocol(v);
    h.handshakeMd5 = MD_CreateContext(static_cast<NTXContext*>(nullptr), 1);
    h.handshakeSha1 = MD_CreateContext(static_cast<NTXContext*>(nullptr), 2);
  }
  SSLV3Protocol* p() const { return h.protocolManager->getProtocol(); }
};

// One suite under one version: the status and, for 0, the whole record.
struct SpecRow {
  int minor;
  int32_t suite;
  int rc;
  // Filled for rows with a status of -1 too, but compared only when the look-up returns 0.
  CipherSpec want;
};

// The SSLv3 table's rows (FIPS_Suite, PRF_Hash, Curve_Class and KeyExchange_Alg 0
// except the FIPS flag of the last two), field order of the record.
struct V3Row {
  int32_t suite;
  uint8_t fips;
  int32_t cipher, mac, type, exportClass, hash, key, iv, block;
};
// These rows are expected under all four versions, except the two with the FIPS flag, which are
// expected under SSLv3 alone. Read across, 0x000A is cipher 4, MAC 2, type 1, no export class, a
// 20-byte hash, a 24-byte key, and an IV and block of 8 bytes.
const V3Row kV3Rows[] = {
  {0x0000, 0, 0, 0, 0, 1, 0, 0, 0, 0},    {0x0001, 0, 0, 1, 0, 1, 16, 0, 0, 0},
  {0x0002, 0, 0, 2, 0, 1, 20, 0, 0, 0},   {0x0003, 0, 1, 1, 0, 2, 16, 5, 0, 0},
  {0x0004, 0, 1, 1, 0, 0, 16, 16, 0, 0},  {0x0005, 0, 1, 2, 0, 0, 20, 16, 0, 0},
  {0x0006, 0, 2, 1, 1, 2, 16, 5, 8, 8},   {0x0008, 0, 3, 2, 1, 2, 20, 5, 8, 8},
  {0x0009, 0, 3, 2, 1, 0, 20, 8, 8, 8},   {0x000A, 0, 4, 2, 1, 0, 20, 24, 8, 8},
  {0x002F, 0, 5, 2, 1, 0, 20, 16, 16, 16}, {0x0035, 0, 5, 2, 1, 0, 20, 32, 16, 16},
  {0x0062, 0, 3, 2, 1, 3, 20, 8, 8, 8},   {0x0064, 0, 1, 2, 0, 3, 20, 7, 0, 0},
  {0xFEFE, 1, 3, 2, 1, 0, 20, 8, 8, 8},   {0xFEFF, 1, 4, 2, 1, 0, 20, 24, 8, 8},
};

// The TLS 1.2 table, every field.
struct T12Row {
  int32_t suite;
  int32_t cipher, mac, prf, curve, type, exportClass, hash, key, iv, block, kx;
};
// These rows are expected under TLS 1.2 alone. Their order matters, because a test below takes the
// row of 0xC02C by its index 20, so a new row belongs after it or that index has to move. Rows of
// cipher 6 have MAC 0 and hash size 0, with a 4-byte IV.
const T12Row kT12Rows[] = {
  {0x003B, 0, 3, 1, 1, 0, 1, 32, 0, 0, 0, 0},    {0x003C, 5, 3, 1, 1, 1, 0, 32, 16, 16, 16, 0},
  {0x003D, 5, 3, 1, 1, 1, 0, 32, 32, 16, 16, 0}, {0x009C, 6, 0, 1, 1, 2, 0, 0, 16, 4, 0, 0},
  {0x009D, 6, 0, 2, 2, 2, 0, 0, 32, 4, 0, 0},    {0xC006, 0, 2, 1, 1, 0, 1, 20, 0, 0, 0, 9},
  {0xC007, 1, 2, 1, 1, 0, 0, 20, 16, 0, 0, 9},   {0xC008, 4, 2, 1, 1, 1, 0, 20, 24, 8, 8, 9},
  {0xC009, 5, 2, 1, 1, 1, 0, 20, 16, 16, 16, 9}, {0xC00A, 5, 2, 1, 1, 1, 0, 20, 32, 16, 16, 9},
  {0xC010, 0, 2, 1, 1, 0, 1, 20, 0, 0, 0, 5},    {0xC011, 1, 2, 1, 1, 0, 0, 20, 16, 0, 0, 5},
  {0xC012, 4, 2, 1, 1, 1, 0, 20, 24, 8, 8, 5},   {0xC013, 5, 2, 1, 1, 1, 0, 20, 16, 16, 16, 5},
  {0xC014, 5, 2, 1, 1, 1, 0, 20, 32, 16, 16, 5}, {0xC023, 5, 3, 1, 1, 1, 0, 32, 16, 16, 16, 9},
  {0xC024, 5, 4, 2, 2, 1, 0, 48, 32, 16, 16, 9}, {0xC027, 5, 3, 1, 1, 1, 0, 32, 16, 16, 16, 5},
  {0xC028, 5, 4, 2, 2, 1, 0, 48, 32, 16, 16, 5}, {0xC02B, 6, 0, 1, 1, 2, 0, 0, 16, 4, 0, 9},
  {0xC02C, 6, 0, 2, 2, 2, 0, 0, 32, 4, 0, 9},    {0xC02F, 6, 0, 1, 1, 2, 0, 0, 16, 4, 0, 5},
  {0xC030, 6, 0, 2, 2, 2, 0, 0, 32, 4, 0, 5},
};

// The pseudo-random function's hash comes in as an argument because it depends on the version and
// not on the row. Curve_Class and KeyExchange_Alg keep the zeros of a new CipherSpec, which the
// test of a fresh handle pins down.
CipherSpec fromV3(const V3Row& r, int32_t prf) {
  CipherSpec s;
  s.FIPS_Suite = r.fips;
  s.Cipher_Alg = r.cipher;
  s.MAC_Alg = r.mac;
  s.PRF_Hash = prf;
  s.Cipher_Type = r.type;
  s.Export_Class = r.exportClass;
  s.Hash_Size = r.hash;
  s.Key_Size = r.key;
  s.IV_Size = r.iv;
  s.Block_Size = r.block;
  return s;
}

// FIPS_Suite is the one field that has no column here, so it keeps the zero of a new record.
CipherSpec fromT12(const T12Row& r) {
  CipherSpec s;
  s.Cipher_Alg = r.cipher;
  s.MAC_Alg = r.mac;
  s.PRF_Hash = r.prf;
  s.Curve_Class = r.curve;
  s.Cipher_Type = r.type;
  s.Export_Class = r.exportClass;
  s.Hash_Size = r.hash;
  s.Key_Size = r.key;
  s.IV_Size = r.iv;
  s.Block_Size = r.block;
  s.KeyExchange_Alg = r.kx;
  return s;
}

// Every row under every version, and values no table has.
std::vector<SpecRow> allRows() {
  // Each version gets 16 rows of the first table, 23 of the second and 10 unknown values, which
  // makes 196 look-ups in all. Rows a version must refuse are kept with status -1 rather than left
  // out, so a table leaking into the wrong version is noticed.
  std::vector<SpecRow> rows;
  for (int minor = 0; minor <= 3; ++minor) {
    for (const V3Row& r : kV3Rows) {
      const bool fipsOutsideSslv3 = r.fips && minor > 0;
      // An older suite under TLS 1.2 gets PRF_Hash 1 but keeps Curve_Class 0, whereas a suite such
      // as 0x003C from the newer table has 1 in both.
      rows.push_back({minor, r.suite, fipsOutsideSslv3 ? -1 : 0, fromV3(r, minor == 3 ? 1 : 0)});
    }
    for (const T12Row& r : kT12Rows) rows.push_back({minor, r.suite, minor == 3 ? 0 : -1, fromT12(r)});
    // Several of these sit right beside a real suite: 0x0030 follows 0x002F, 0xC005 precedes
    // 0xC006 and 0xC031 follows 0xC030. 0x10000 needs more than 16 bits; a look-up that cut it to
    // 16 would find the real suite 0x0000 and wrongly succeed.
    for (int32_t unknown : {0x0007, 0x0030, 0x0065, 0x00FF, 0xC001, 0xC005, 0xC031, 0xFEFD, 0xFFFF, 0x10000})
      rows.push_back({minor, unknown, -1, CipherSpec()});
  }
  return rows;
}

TEST(PendingCipherSpec, EveryRowOfBothTablesUnderEachVersion) {
  VersionHandle hs[4] = {VersionHandle(0), VersionHandle(1), VersionHandle(2), VersionHandle(3)};
  const char* const kNames[4] = {"SSLV3Protocol", "TLSV10Protocol", "TLSV11Protocol", "TLSV12Protocol"};
  // Checked first, because the expected rows only make sense if each handle really runs the
  // protocol class of its version.
  for (int minor = 0; minor <= 3; ++minor) ASSERT_TRUE(hs[minor].p()->isKindOf(kNames[minor]));
  for (const SpecRow& r : allRows()) {
    CipherSpec got;
    // Every field starts non-zero, so a field the table does not set shows.
    std::memset(static_cast<void*>(&got), 0x7F, sizeof got);
    const int rc = hs[r.minor].p()->SetPendingCipherSpec(r.suite, got);
    char tag[64];
    std::snprintf(tag, sizeof tag, "suite %04X version 3.%d", static_cast<unsigned>(r.suite), r.minor);
    // A wrong status ends the test here, since the record could not be judged after it. The tag
    // names the suite and version, as the loop covers all rows.
    ASSERT_EQ(rc, r.rc) << tag;
    if (rc == 0) {
      EXPECT_EQ(describe(got), describe(r.want)) << tag;
    }
  }
}

TEST(PendingCipherSpec, AFailedLookUpLeavesTheRecordPartlyCleared) {
  VersionHandle v3(0), t12(3);
  CipherSpec s;
  // Fills the record with values that are mostly not zero, so that the failing look-up after it
  // has something to clear or leave.
  ASSERT_EQ(t12.p()->SetPendingCipherSpec(0xC02C, s), 0);
  ASSERT_EQ(v3.p()->SetPendingCipherSpec(0x0007, s), -1);
  // Index 20 is the row of 0xC02C, the suite looked up above. After the failure PRF_Hash and
  // Curve_Class have gone from 2 to 0 and KeyExchange_Alg from 9 to 0, while cipher 6, type 2, the
  // 32-byte key and the 4-byte IV are still there.
  CipherSpec want = fromT12(kT12Rows[20]);
  want.FIPS_Suite = 0;
  want.PRF_Hash = 0;
  want.Curve_Class = 0;
  want.KeyExchange_Alg = 0;
  EXPECT_EQ(describe(s), describe(want));
}

TEST(PendingCipherSpec, AFreshHandleHoldsTheNullSuiteAndKeysCopyTheRecordWhole) {
  SSLHandle fresh;
  const std::string zero = describe(CipherSpec());
  EXPECT_EQ(describe(fresh.pendingCipherSpec), zero);
  EXPECT_EQ(describe(fresh.readCipherSpec), zero);
  EXPECT_EQ(describe(fresh.writeCipherSpec), zero);
  // Spelling the text out proves that a default CipherSpec really is all zeros. Comparing the
  // handle's records with another default record could not show that, and fromV3 and fromT12 rely
  // on it.
  EXPECT_EQ(zero, "fips 0 cipher 0 mac 0 prf 0 curve 0 type 0 export 0 hash 0 key 0 iv 0 block 0 kx 0");

  VersionHandle v(3);
  for (int i = 0; i < 32; ++i) v.h.clientRandom[i] = v.h.serverRandom[i] = static_cast<unsigned char>(i);
  // The session has to exist before the master secret is made, because the secret is kept in the
  // session's data.
  v.h.session = new NtxSSLSession(false, NTXBuffer("peer", 4));
  const SSLBytes pms(48, 3);
  NTXASNCBuffer premaster(pms.data(), 48);
  // The suite comes first: under TLS 1.2 the master secret is derived with the hash named by the
  // pending record. The write keys then follow from the master secret, and only after that can
  // either direction be switched over.
  ASSERT_EQ(v.p()->SetPendingCipherSpec(0xC02C, v.h.pendingCipherSpec), 0);
  ASSERT_EQ(v.p()->MakeMasterSecret(premaster), 0);
  ASSERT_EQ(v.p()->MakeWriteKeys(), 0);
  v.p()->UpdateWriteKey();
  v.p()->UpdateReadKey();
  EXPECT_EQ(describe(v.h.writeCipherSpec), describe(v.h.pendingCipherSpec));
  EXPECT_EQ(describe(v.h.readCipherSpec), describe(v.h.pendingCipherSpec));
  // The records are copies: changing the pending one later leaves them as they were.
  ASSERT_EQ(v.p()->SetPendingCipherSpec(0x002F, v.h.pendingCipherSpec), 0);
  // Had the records been shared with the pending one, 0x002F would show through here as cipher 5
  // and key exchange 0.
  EXPECT_EQ(v.h.writeCipherSpec.Cipher_Alg, 6);
  EXPECT_EQ(v.h.readCipherSpec.KeyExchange_Alg, 9);
}

// Lets text literals stand as byte arguments. It carries no length, so each caller states one
// without the terminating zero, such as 13 for "master secret".
const unsigned char* u(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

SSLBytes range(const unsigned char* p, std::size_t n) { return SSLBytes(p, p + n); }

SSLBytes fromHex(const char* h) {
  SSLBytes out;
  // Takes two digits at a time, so "297D" becomes 0x29 and 0x7D. An odd last digit is dropped, and
  // h[i + 1] is read only when h[i] is not the terminator.
  for (std::size_t i = 0; h[i] && h[i + 1]; i += 2) out.push_back(static_cast<unsigned char>(std::stoul(std::string(h + i, 2), nullptr, 16)));
  return out;
}

// Known answers of P_MD5, P_SHA-1 and the TLS 1.0 function (openssl kdf TLS1-PRF with
// digest MD5, SHA1 and MD5-SHA1); shorter outputs are their first bytes.
// Secret 0xA0, 0xA1, ... (47 bytes), label "key expansion", seed 01 02 03 04 05 09 08 07.
const char kOddMd5[] =
    "297D62FA6EB91B3A6A60F96B552A324B60EF1A40F44C5150227EF6078D03328AF222A6E8D1F8600686A7FC5F17814672CBA1C6E721A79EAE"
    "639EE7D45935A89EC2102DC9FE241ECC64CC9442A56688C177D5766D02E09A6A1DC94FD6188733A4ACB079A77236E24F";  // bytes 0-23
const char kOddSha1[] =
    "B810C027A1246D21860FF63F9F15DB9413E72105FC883771CD550736256F47CB61588269692F1CB04471CDE18F0490632AB2F9649DC5A33C"
    "32882DE4115148F8EBEF7DAE42EC63F69E59AEE7D33929867E7B92E60319D458E4DFFDA41D496AC299F26B64AAC31BC7";  // bytes 23-46
const char kOddTls10[] =
    "916DA2DDCF9D761BEC6F0F54CA3FE9DF73083B4508C46621EF2BF131A86C7541937A2481B8D77CB6C2D631BE9885D611E1133F83BC623D92"
    "5116CA304864E06629FF5067BCC87D3AFA953AA5765FA14709AEE48B01F94E32F916B27205CE5966354212C3D8F5F988";
// Secret twenty 0x0B bytes, seed "label and seed".
const char kCutSha1[] =
    "85739FAABDEB0DB58F5054DBAD8B97F8AD23F1CF71D83B07EAF498DBD648B93AF53DD8ABFF0B7B70B40FEB56DB16858A42E555D78F9945F5"
    "80DA2C5F107730A4BCB8DACBD3B885769AAF62950CB374A0C6D7D865998EF1F07845D73941B3CDD4A40CD895";
const char kCutMd5[] =
    "851BF5C46CD8D8E7FFFECBBC89B09583791311D171843AF48DA83E2A9FD648E10DF23CB95328ECB167C3DA4E20A1DB8C2EE8F0EA5CCADEC6"
    "0965A2E406EE52F7D2BE362DEBB6659A4E7B58542390148E328A676320F83F604752D51DBF9409721F909C4E";
// TLS 1.2 over "a master secret of forty-eight bytes, not less!!", "master secret" and
// 01 .. 08.
const char kT12Sha256[] =
    "524BF1952C39241FD866E4FF82C34556FF931408015882A03BCC8A67B7916447C818337A8C4A26880AE48CAD7197F2C876BDAF7207DC0DFA"
    "E0EA9D7ECE13C4E91A5B1206EEED72BBC17E74313D5DA98B46C9E44C59F020BBA42A044F15940C26943981900BC0DC743F7F0A34A5BFCB0A"
    "C37DBD6F6B3E30AC4D0A08117045002691F583A835A0522A";
const char kT12Sha384[] =
    "02DB36AECDD879DD3CFF9E80D56DEA15A5A7AE237280C580DF0E3D66B9BAD4D6DE7DFDBC15FAB8F9AFD82FF7578E264596D13864479D6AF5"
    "4B1FAE277B33BAD7C4A744055DE1BADDC4F89A87382AEE74AE99A0274425DCAFFB2875EFB8FA2D02173851A94D667E1B7DDDD03BA5B095D8"
    "28DD98353AB1B37B57B827BC20DCA0014CCE73D37462325C";
// P_SHA-256 under the key "keyed" over "label+seed".
const char kKeyedSha256[] =
    "6A6C4A4AF9DC97C65C808542A7566976CE45109800668DC22986214A27A9E608E87E540D8F107528826AFC029629E044C461713B32B3028A"
    "972AA0FA3E149FDF0D353219E628C569A62709BF5A98B2539BAD2BC99CDB78A653A97BD776DFBBA748FC94B2";

// The first length bytes of a known answer.
SSLBytes known(const char* h, std::size_t length) {
  SSLBytes all = fromHex(h);
  // Without this check, asking for more than the stored answer holds would let resize pad it with
  // zeros, and the comparison would fail for a misleading reason.
  EXPECT_GE(all.size(), length);
  all.resize(length);
  return all;
}

// A secret of 47 bytes gives two halves of 24, one more byte than there is, so byte 23 belongs to
// both. An even length would not show whether the halves are rounded up.
TEST(ProtocolPrf, Tls10HalvesOfAnOddSecretShareTheMiddleByte) {
  VersionHandle v(1);
  unsigned char secret[47];
  for (int i = 0; i < 47; ++i) secret[i] = static_cast<unsigned char>(0xA0 + i);
  // The seed goes in as two pieces, yet the known answers were made over the eight bytes joined,
  // so this also checks that the pieces are fed in order with nothing between them.
  const unsigned char seedA[5] = {1, 2, 3, 4, 5}, seedB[3] = {9, 8, 7};
  // The lengths end at different places in the two hashes' blocks: 48 is exactly three MD5 blocks
  // of 16 but two and a part SHA-1 blocks of 20, and 104 is a whole number of neither.
  for (std::size_t length : {1u, 13u, 48u, 104u}) {
    SSLBytes out(length);
    ASSERT_EQ(v.p()->PRF(out.data(), length, secret, 47, u("key expansion"), 13, seedA, 5, seedB, 3), 0);
    // Bytes 0 to 23 for MD5, 23 to 46 for SHA-1.
    SSLBytes want = known(kOddMd5, length);
    const SSLBytes other = known(kOddSha1, length);
    // The TLS 1.0 function is the two streams combined by exclusive or. The first byte is 0x29
    // from MD5 and 0xB8 from SHA-1, which gives 0x91, the first byte of kOddTls10.
    for (std::size_t i = 0; i < length; ++i) want[i] ^= other[i];
    EXPECT_EQ(out, want) << length;
    EXPECT_EQ(out, known(kOddTls10, length)) << length;
    // The SSLv3 class derives its FIPS suites with the same function.
    VersionHandle v3(0);
    SSLBytes same(length);
    ASSERT_EQ(v3.p()->PRF(same.data(), length, secret, 47, u("key expansion"), 13, seedA, 5, seedB, 3), 0);
    EXPECT_EQ(same, out) << length;
  }
}

TEST(ProtocolPrf, PlainEngineHashIsCutToTheLengthAsked) {
  for (int minor : {0, 1}) {
    VersionHandle v(minor);
    const unsigned char secret[20] = {0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b,
                                      0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b};
    const SSLBytes seed = range(u("label and seed"), 14);
    // For SHA-1 these are part of a block, exactly one block, one and a part, and exactly five.
    // The same engines serve every length, so a call that left state behind would spoil the next
    // answer.
    for (std::size_t length : {13u, 20u, 33u, 100u}) {
      // The 0xEE filling makes a byte that P_Hash never wrote stand out against the known answer.
      SSLBytes sha(length, 0xEE), md5(length, 0xEE);
      // Here the 14 seed bytes come in three pieces of 6, 4 and 4, while the MD5 call below passes
      // them whole with null, zero-length pieces after them. The last argument is the digest size
      // of the engine, 20 for SHA-1 and 16 for MD5.
      ASSERT_EQ(v.p()->P_Hash(sha.data(), length, secret, 20, u("label "), 6, u("and "), 4, u("seed"), 4,
                              v.h.handshakeSha1, 20),
                0);
      ASSERT_EQ(v.p()->P_Hash(md5.data(), length, secret, 20, seed.data(), 14, nullptr, 0, nullptr, 0,
                              v.h.handshakeMd5, 16),
                0);
      EXPECT_EQ(sha, known(kCutSha1, length)) << minor << " " << length;
      EXPECT_EQ(md5, known(kCutMd5, length)) << minor << " " << length;
    }
    // 13 bytes of P_SHA-1 are the first 13 of its first block.
    SSLBytes cut(13), block(20);
    ASSERT_EQ(v.p()->P_Hash(cut.data(), 13, secret, 20, seed.data(), 14, nullptr, 0, nullptr, 0, v.h.handshakeSha1, 20), 0);
    ASSERT_EQ(v.p()->P_Hash(block.data(), 20, secret, 20, seed.data(), 14, nullptr, 0, nullptr, 0, v.h.handshakeSha1, 20),
              0);
    EXPECT_EQ(cut, SSLBytes(block.begin(), block.begin() + 13));
    // A failure comes back as a status, not as an exception.
    unsigned char out[20];
    // The missing digest object is the failure. An exception would escape and fail the test, so a
    // negative return value is the only way through.
    EXPECT_LT(v.p()->P_Hash(out, 20, secret, 20, seed.data(), 14, nullptr, 0, nullptr, 0, nullptr, 20), 0);
  }
}

TEST(ProtocolPrf, Tls12HashFollowsThePendingSuite) {
  VersionHandle v(3);
  const SSLBytes secret = range(u("a master secret of forty-eight bytes, not less!!"), 48);
  const unsigned char cr[4] = {1, 2, 3, 4}, sr[4] = {5, 6, 7, 8};
  struct Case {
    int32_t suite;
    const char* want;
  };
  // 0x002F comes from the older table and still gets the SHA-256 answer, as TLS 1.2 sets PRF_Hash
  // 1 for it. 0xC030 has PRF_Hash 2 and gets the SHA-384 one.
  for (const Case& c : {Case{0x002F, kT12Sha256}, Case{0x009C, kT12Sha256}, Case{0xC030, kT12Sha384}}) {
    // The look-up writes into the handle's own pending record, because PRF takes no hash argument
    // and reads its choice from there.
    ASSERT_EQ(v.p()->SetPendingCipherSpec(c.suite, v.h.pendingCipherSpec), 0);
    for (std::size_t length : {12u, 13u, 48u, 72u, 136u}) {
      SSLBytes out(length);
      ASSERT_EQ(v.p()->PRF(out.data(), length, secret.data(), secret.size(), u("master secret"), 13, cr, 4, sr, 4), 0);
      EXPECT_EQ(out, known(c.want, length)) << c.suite << " " << length;
    }
  }
  // PRF_Hash 0 (a record below TLS 1.2) and any other value: -41, raised by no one.
  for (int32_t prf : {0, 3, -1}) {
    v.h.pendingCipherSpec.PRF_Hash = prf;
    unsigned char out[12];
    EXPECT_EQ(v.p()->PRF(out, 12, secret.data(), secret.size(), u("master secret"), 13, cr, 4, sr, 4),
              SSL_STATUS_BAD_V3_CIPHER)
        << prf;
  }
  // The key derivation passes that status on and keeps the master secret it had.
  v.h.session = new NtxSSLSession(false, NTXBuffer("peer", 4));
  v.h.session->data()->masterSecret = NTXBuffer("an earlier one", 14);
  const SSLBytes pms(48, 3);
  NTXASNCBuffer premaster(pms.data(), 48);
  // The loop above left -1 in the field, so it is set again to the value a record from below TLS
  // 1.2 carries.
  v.h.pendingCipherSpec.PRF_Hash = 0;
  EXPECT_EQ(v.p()->MakeMasterSecret(premaster), SSL_STATUS_BAD_V3_CIPHER);
  const NTXBuffer& kept = v.h.session->data()->masterSecret;
  // The text is built from pointer and length, which does not count on a terminating zero in the
  // buffer.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.getValue()), kept.getLength()), "an earlier one");
}

// The digest already holds its key, "keyed", so the secret handed to P_Hash must change nothing.
// The known answer was made under the digest's key, and any use of "not used" would give other
// bytes.
TEST(ProtocolPrf, Tls12HashOnAKeyedDigestIgnoresTheSecretArgument) {
  VersionHandle v(3);
  const SSLBytes key = range(u("keyed"), 5), seed = range(u("label+seed"), 10);
  for (std::size_t length : {13u, 32u, 100u}) {
    NTXKRYDigestAlgorithm* keyed = nullptr;
    {
      // The buffer object goes out of scope before the digest is used, so the digest must not
      // depend on it. The bytes it was made from live on in key.
      const NTXASNCBuffer k(key.data(), static_cast<unsigned>(key.size()));
      keyed = NTXKRYUtility::getDefaultAlgorithmFactory().make_SHA256_KeyedDigestAlgorithm(k);
    }
    ASSERT_NE(keyed, nullptr);
    SSLBytes out(length);
    ASSERT_EQ(v.p()->P_Hash(out.data(), length, u("not used"), 8, seed.data(), 6, seed.data() + 6, 4, nullptr, 0, keyed,
                            32),
              0);
    // The caller owns the digest that the factory returned; P_Hash only borrows it.
    delete keyed;
    EXPECT_EQ(out, known(kKeyedSha256, length)) << length;
  }
  unsigned char out[12];
  EXPECT_LT(v.p()->P_Hash(out, 12, nullptr, 0, seed.data(), 10, nullptr, 0, nullptr, 0, nullptr, 32), 0);
}

// A handle of the version whose pending keys for suite are made.
void makeKeys(VersionHandle& v, int32_t suite) {
  for (int i = 0; i < 32; ++i) v.h.clientRandom[i] = v.h.serverRandom[i] = static_cast<unsigned char>(i);
  v.h.session = new NtxSSLSession(false, NTXBuffer("peer", 4));
  v.h.premasterSecret.bytes.assign(48, 3);
  // ASSERT macros need a function returning void, and a failure here leaves only this helper, so
  // the calling test still goes on. The suite has to be set before the secrets, as the derivation
  // reads the pending record.
  ASSERT_EQ(v.p()->SetPendingCipherSpec(suite, v.h.pendingCipherSpec), 0);
  NTXASNCBuffer premaster(v.h.premasterSecret.bytes.data(), 48);
  ASSERT_EQ(v.p()->MakeMasterSecret(premaster), 0);
  ASSERT_EQ(v.p()->MakeWriteKeys(), 0);
}

// Installing a suite under TLS 1.2 keys a MAC object per direction; MD5 is refused
// with the bad-argument status (the record is copied first), which the
// ChangeCipherSpec sender raises.
TEST(KeyInstall, TlsTwelveKeysAMacPerDirectionAndRefusesMd5) {
  {
    VersionHandle v(3);
    makeKeys(v, 0x003C);
    EXPECT_EQ(v.p()->UpdateWriteKey(), 0);
    EXPECT_EQ(v.p()->UpdateReadKey(), 0);
    ASSERT_TRUE(v.h.writeMacDigest);
    ASSERT_TRUE(v.h.readMacDigest);
    const unsigned char data[3] = {'a', 'b', 'c'};
    const SSLBytes mac = v.p()->CalcMAC(true, 23, data, sizeof data);
    // The MAC covers an 8-byte sequence number, the type 23, the version 3, 3, the length 0, 3 and
    // then the data: 13 bytes of header and 3 of data make 16. The sequence number is zero because
    // nothing has been written since the key was installed.
    const unsigned char head[16] = {0, 0, 0, 0, 0, 0, 0, 0, 23, 3, 3, 0, 3, 'a', 'b', 'c'};
    // 32 bytes is the hash size of suite 0x003C, and the handle writes with the client's secret.
    // Working the HMAC out separately from the key block shows that the installed object got the
    // right key.
    const SSLBytes key(v.h.keyBlock.clientWriteMacSecret, v.h.keyBlock.clientWriteMacSecret + 32);
    EXPECT_EQ(mac, HMAC_Hash(SSLHash::SHA256, key, head, sizeof head, nullptr));
    // The keyed digests hold the secrets.
    EXPECT_TRUE(v.h.writeMacSecret.bytes.empty());
    EXPECT_TRUE(v.h.readMacSecret.bytes.empty());
  }
  {
    VersionHandle v(3);
    // 0x0004 is a suite with MAC algorithm 1 and a 16-byte hash, which is the MD5 case.
    makeKeys(v, 0x0004);
    EXPECT_EQ(v.p()->UpdateReadKey(), SSL_STATUS_BAD_ARGUMENT);
    // The record has already changed although the call failed, so a caller must not take the new
    // values as a sign that the key was installed.
    EXPECT_EQ(v.h.readCipherSpec.MAC_Alg, 1);
    EXPECT_FALSE(v.h.readMacDigest);
    int code = 0;
    try {
      // The read side was tried above by a direct call; this takes the write side through the
      // sender, where the status turns into an exception. If nothing is thrown, code stays 0 and
      // the check fails.
      v.p()->SendChangeCipherSpec();
    } catch (const NTXException& e) {
      code = e.getError();
    }
    EXPECT_EQ(code, SSL_STATUS_BAD_ARGUMENT);
  }
  {
    // Below TLS 1.2 the same suite installs (its MAC is made on first use).
    VersionHandle v(1);
    makeKeys(v, 0x0004);
    EXPECT_EQ(v.p()->UpdateWriteKey(), 0);
    const unsigned char data[1] = {1};
    EXPECT_EQ(v.p()->CalcMAC(true, 23, data, 1).size(), 16u);
  }
}

// The TLS 1.2 MAC is the installed object's: without one nothing is computed.
TEST(KeyInstall, TlsTwelveMacWithoutItsObjectIsRefused) {
  VersionHandle v(3);
  // Fills the write record directly instead of through UpdateWriteKey, so the suite is in place
  // but no MAC object was ever made.
  ASSERT_EQ(v.p()->SetPendingCipherSpec(0x003C, v.h.writeCipherSpec), 0);
  // A raw secret of the right length is supplied on purpose: a MAC quietly computed from it, as a
  // substitute for the object, would show up as a missing exception.
  v.h.writeMacSecret.bytes.assign(32, 7);
  const unsigned char data[1] = {1};
  int code = 0;
  try {
    (void)v.p()->CalcMAC(true, 23, data, 1);
  } catch (const NTXException& e) {
    code = e.getError();
  }
  EXPECT_EQ(code, SSL_STATUS_UNKNOWN);
  // The refused call must not use up a sequence number.
  EXPECT_EQ(v.h.writeSequence, 0u);
}

}  // namespace cipherspec_test
