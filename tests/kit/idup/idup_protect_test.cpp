// Protect and unprotect through the public functions over the fixture database.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "idup_util.h"
#include "kit/idup/vexa_name/src/vexaoid.h"
#include "kit/idup/vexa_pkcs7/src/vexabuilder.h"
#include "kit/idup/vexa_pkcs7/src/vexaenvpki.h"
#include "kit/idup/vexa_pkcs7/src/vexamsg.h"

namespace {
// Holds the result of one protect call; bytes stays empty when the call produced no output.
struct Protected {
  OM_uint32 major = 0, minor = 0;
  std::string bytes;
};

// Runs one complete protect call and releases everything it allocated, so a test only deals with
// the statuses and the bytes. With withTargets the message gets two recipients, imported in
// different ways: one by database path and label, the other from a DER certificate.
Protected protect(IdupWorld& w, int service, int integ, int conf, const std::string& data, bool withTargets) {
  Protected p;
  OM_uint32 m;
  idup_se_protect_options opt = idup_se_alloc_protect_options(&m);
  opt->service = service;
  opt->integ_qop = integ;
  opt->conf_qop = conf;
  idup_target_info targets = nullptr;
  if (withTargets) {
    targets = idup_alloc_target_info(&m);
    const std::string name = idupFixture().kdb + "\nuser";
    gss_buffer_desc t = idupText(name);
    gss_name_t n = nullptr;
    gss_import_name(&m, &t, nullptr, &n);
    OM_uint32 index = 0;
    idup_add_name_set_member(targets->target_names, n, &m, &index);
    // The name is released as soon as it has been added, so the set has to stand on its own from
    // here on.
    gss_release_name(&m, &n);
    const std::string der = kitReadFile(idupFixture().file("recip.der"));
    gss_buffer_desc cert = idupText(der);
    EXPECT_EQ(ntxvexa_import_name(&cert, 1, &n), 0u);
    idup_add_name_set_member(targets->target_names, n, &m, &index);
    gss_release_name(&m, &n);
  }
  gss_buffer_desc in = idupText(data), msg{0, nullptr}, sig{0, nullptr};
  p.major = idup_se_singlebuffer_protect(w.env, opt, targets, &in, &p.minor, &msg, &sig);
  // Services 7 and 11 deliver a detached signature through the second output; the other services
  // are read from the message buffer.
  gss_buffer_t out = (service == 7 || service == 11) ? &sig : &msg;
  if (out->value) p.bytes.assign(static_cast<char*>(out->value), out->length);
  // Both buffers are released whatever the status, which covers the output that was not read and
  // the failed calls.
  gss_release_buffer(&m, &msg);
  gss_release_buffer(&m, &sig);
  if (targets) idup_release_target_info(&m, &targets);
  idup_se_release_protect_options(&m, &opt);
  return p;
}
}  // namespace

TEST(IdupProtect, EncryptThenSignCarriesTheEnvelope) {
  IdupWorld w;
  // With service 6 the signature is the outer layer, so asn1parse can list the type of the
  // envelope inside it without any key. The test needs the openssl program on the path.
  Protected p = protect(w, 6, 0x400, 0x800, "hello", true);
  ASSERT_EQ(p.major, GSS_S_COMPLETE) << p.minor;
  KitTempDir d;
  kitWriteFile(d.file("m.der"), p.bytes);
  const std::string parsed = kitRun("openssl asn1parse -inform DER -in " + d.file("m.der"));
  EXPECT_NE(parsed.find(":pkcs7-envelopedData"), std::string::npos) << parsed;
}

namespace {
// Collects what the message information reports along with the data, so that tests can compare the
// codes found in a message with the ones asked for.
struct Unprotected {
  OM_uint32 major = 0, minor = 0;
  int service = 0, integ = 0, conf = 0;
  std::string data, originator;
};

// Runs one unprotect call. With detached the caller supplies the signed content, otherwise a null
// pointer says that the message carries it. The information fields are read after failures too, so
// they rely on the allocation having set up protect_options and originator.
Unprotected unprotect(IdupWorld& w, const std::string& message, const std::string* detached = nullptr) {
  Unprotected u;
  OM_uint32 m;
  idup_se_pidu_information info = idup_se_alloc_pidu_information(&m);
  gss_buffer_desc msg = idupText(message), out{0, nullptr};
  gss_buffer_desc content = detached ? idupText(*detached) : gss_buffer_desc{0, nullptr};
  u.major = idup_se_singlebuffer_unprotect(w.env, &msg, detached ? &content : nullptr, &u.minor, &out, info);
  u.service = info->protect_options->service;
  u.integ = info->protect_options->integ_qop;
  u.conf = info->protect_options->conf_qop;
  if (out.value) u.data.assign(static_cast<char*>(out.value), out.length);
  if (info->originator->value) u.originator = static_cast<char*>(info->originator->value);
  gss_release_buffer(&m, &out);
  idup_se_release_pidu_information(&m, &info);
  return u;
}

// Flips one byte of the message at the first occurrence of marker, offset bytes on.
std::string flipAfter(std::string m, const std::string& marker, std::size_t offset) {
  // Offset 0 is the byte right after the marker. The missing marker is reported with EXPECT
  // because the fatal ASSERT forms need a function that returns void.
  const std::size_t at = m.find(marker);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) m[at + marker.size() + offset] ^= 0x01;
  return m;
}
// The same after every occurrence of marker.
std::string flipAfterEach(std::string m, const std::string& marker, std::size_t offset) {
  // The search goes on one byte further each time, so a message with several recipient infos is
  // changed in all of them. Without any match the message comes back unchanged and nothing is
  // reported.
  for (std::size_t at = m.find(marker); at != std::string::npos; at = m.find(marker, at + 1))
    m[at + marker.size() + offset] ^= 0x01;
  return m;
}
// The tag and length bytes are part of the marker, so offsets count from the value that follows
// the identifier.
const std::string kMessageDigestOid("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x09\x04", 11);
}  // namespace

TEST(IdupProtect, RequestChecksTable) {
  IdupWorld w;
  // Services run from 1 to 11. Recipients are required where something is encrypted and refused
  // where it is only signed. Two kinds of bad quality share GSS_S_BAD_QOP: an unknown code such as
  // 0x900 gives minor 7, while a known code that contradicts the service, such as no encryption
  // with service 3, gives 10.
  const struct {
    const char* name;
    int service, integ, conf;
    bool targets;
    OM_uint32 major, minor;
  } rows[] = {{"service 0", 0, 0x400, 0x1F00, false, GSS_S_FAILURE, 10},
              {"service 12", 12, 0x400, 0x800, true, GSS_S_FAILURE, 10},
              {"sign only with recipients", 1, 0x400, 0x1F00, true, GSS_S_FAILURE, 10},
              {"encrypt without recipients", 2, 0xF00, 0x800, false, GSS_S_FAILURE, 10},
              {"conf 0x900", 2, 0xF00, 0x900, true, GSS_S_BAD_QOP, 7},
              {"no encryption with service 3", 3, 0x400, 0x1F00, true, GSS_S_BAD_QOP, 10},
              {"no signature with service 1", 1, 0xF00, 0x1F00, false, GSS_S_BAD_QOP, 10},
              {"integ 0x700", 1, 0x700, 0x1F00, false, GSS_S_BAD_QOP, 7},
              {"DES", 2, 0xF00, 0x200, true, GSS_S_COMPLETE, 0},
              {"RC2", 2, 0xF00, 0x300, true, GSS_S_COMPLETE, 0},
              {"RC4", 2, 0xF00, 0x600, true, GSS_S_COMPLETE, 0},
              {"MD5", 1, 0x200, 0x1F00, false, GSS_S_COMPLETE, 0},
              {"encrypt only without signature", 2, 0xF00, 0x800, true, GSS_S_COMPLETE, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Protected p = protect(w, r.service, r.integ, r.conf, "data", r.targets);
    EXPECT_EQ(p.major, r.major);
    EXPECT_EQ(p.minor, r.minor);
  }
}

TEST(IdupProtect, ZeroQualityMeansSha1AndTripleDes) {
  IdupWorld w;
  Protected p = protect(w, 3, 0, 0, "zero", true);
  ASSERT_EQ(p.major, GSS_S_COMPLETE) << p.minor;
  Unprotected u = unprotect(w, p.bytes);
  ASSERT_EQ(u.major, GSS_S_COMPLETE) << u.minor;
  // The message names algorithms and not codes, so a request of 0 comes back as the explicit code
  // of the algorithm that was used.
  EXPECT_EQ(u.integ, 0x300);
  EXPECT_EQ(u.conf, 0x100);
  EXPECT_EQ(u.data, "zero");
  // The weak ciphers come back as their codes.
  for (const int conf : {0x200, 0x400}) {
    Protected d = protect(w, 3, 0x400, conf, "des", true);
    ASSERT_EQ(d.major, GSS_S_COMPLETE) << d.minor;
    Unprotected ud = unprotect(w, d.bytes);
    ASSERT_EQ(ud.major, GSS_S_COMPLETE) << ud.minor;
    // DES was asked for as 0x200 and as 0x400, but both write the same algorithm identifier, and
    // reading it back always yields 0x200.
    EXPECT_EQ(ud.conf, 0x200);
    EXPECT_EQ(ud.data, "des");
  }
}

TEST(IdupProtect, DetachedSignatureOnlyInItsOutput) {
  IdupWorld w;
  Protected p = protect(w, 7, 0x400, 0x1F00, "apart", false);
  ASSERT_EQ(p.major, GSS_S_COMPLETE);
  const std::string content = "apart";
  // The signature holds no content, so verification needs the same bytes handed in beside it. The
  // data output stays empty because the caller already has them.
  Unprotected u = unprotect(w, p.bytes, &content);
  ASSERT_EQ(u.major, GSS_S_COMPLETE) << u.minor;
  EXPECT_EQ(u.service, 7);
  EXPECT_TRUE(u.data.empty());
  const std::string other = "apArt";
  // One changed letter gives 33, the same status as a digest attribute that was altered inside the
  // message.
  EXPECT_EQ(unprotect(w, p.bytes, &other).minor, 33u);
}

TEST(IdupProtect, MessageDigestThatDiffersFailsTheSigner) {
  IdupWorld w;
  Protected p = protect(w, 1, 0x400, 0x1F00, "digest me", false);
  ASSERT_EQ(p.major, GSS_S_COMPLETE);
  // SET { OCTET STRING { digest } }: the byte after the SET, tag and length headers.
  Unprotected u = unprotect(w, flipAfter(p.bytes, kMessageDigestOid, 4 + 10));
  EXPECT_EQ(u.major, GSS_S_FAILURE);
  EXPECT_EQ(u.minor, 33u);
}

TEST(IdupProtect, BrokenEnvelopeAlwaysGivesOneStatus) {
  IdupWorld w;
  // With 16-byte blocks, 100 bytes are padded by 12 to 112, and the changed byte below counts on
  // this length.
  Protected p = protect(w, 2, 0xF00, 0x800, std::string(100, 'e'), true);
  ASSERT_EQ(p.major, GSS_S_COMPLETE);
  // A wrapped key that does not unwrap, and content whose last block does not decrypt:
  // the cipher block before it flips the padding length (12 for 100 bytes) to 76, so
  // the padding is wrong whatever the key.
  const std::string rsa("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01\x05\x00", 13);
  // The explicit 13 above keeps the final zero byte in the marker. The offset passes the octet
  // string header and lands inside the wrapped key. Every recipient info is changed, because one
  // intact key would be enough to open the message.
  Unprotected badKey = unprotect(w, flipAfterEach(p.bytes, rsa, 4 + 40));
  std::string badContent = p.bytes;
  // The message ends with the ciphertext, so 16 bytes before its last byte lies the byte that CBC
  // combines with the padding length: 12 xor 0x40 is 76, more than a block can hold.
  badContent[badContent.size() - 1 - 16] ^= 0x40;
  Unprotected badData = unprotect(w, badContent);
  // The key that did not unwrap is replaced by a random one, which ends as a wrong key
  // does: almost always a padding that fails (26), rarely a plaintext that does not decode.
  EXPECT_TRUE(badKey.minor == 26u || badKey.minor == 54u) << badKey.minor;
  EXPECT_EQ(badData.minor, 26u);
  EXPECT_EQ(badKey.major, GSS_S_FAILURE);
}

TEST(IdupProtect, KeyEncryptionOtherThanRsaIsRefusedAsUnwrap) {
  IdupWorld w;
  Protected p = protect(w, 2, 0xF00, 0x800, "sealed", true);
  ASSERT_EQ(p.major, GSS_S_COMPLETE);
  // 1.2.840.113549.1.1.1 becomes 1.2.840.113549.1.1.0 in every recipient info.
  const std::string pkcs1("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x01", 10);
  // The marker stops one byte short of the full identifier, so offset 0 hits its last arc. The
  // wrapped keys stay intact, which leaves the algorithm as the only reason for the 27.
  Unprotected u = unprotect(w, flipAfterEach(p.bytes, pkcs1, 0));
  EXPECT_EQ(u.major, GSS_S_FAILURE);
  EXPECT_EQ(u.minor, 27u);
}

TEST(IdupProtect, DecryptedSignedDataThatDoesNotDecodeIs54) {
  IdupWorld w;
  Protected p = protect(w, 3, 0x400, 0x800, std::string(64, 's'), true);
  ASSERT_EQ(p.major, GSS_S_COMPLETE);
  // encryptedContentInfo: the signedData type, the algorithm SEQUENCE, then [0] with the
  // ciphertext; a byte of its first block garbles the first plaintext block, and the
  // padding at the end still holds.
  const std::string signedOid("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02", 11);
  std::string m = p.bytes;
  // The outer type is enveloped data, so the signed type searched for here is the one named next
  // to the ciphertext.
  std::size_t at = m.rfind(signedOid);
  ASSERT_NE(at, std::string::npos);
  at += signedOid.size();
  ASSERT_EQ(static_cast<unsigned char>(m[at]), 0x30u);
  // Skips the algorithm sequence: two header bytes plus its contents, which works while the length
  // fits the short form, below 128.
  at += 2 + static_cast<unsigned char>(m[at + 1]);
  ASSERT_EQ(static_cast<unsigned char>(m[at]), 0x80u);
  const unsigned char len = static_cast<unsigned char>(m[at + 1]);
  // A long-form length has its high bit set and gives the number of length bytes in the low seven:
  // 0x82 means two more, so the header takes 4 bytes, while a short length leaves it at 2.
  at += 2 + (len & 0x80 ? (len & 0x7f) : 0);
  ASSERT_LT(at + 40, m.size());
  // In CBC a changed ciphertext byte spoils its own block and one byte of the next. The first
  // block holds the opening headers of the signed data, so decryption succeeds and the decoding
  // after it fails.
  m[at + 1] ^= 0x5a;
  Unprotected u = unprotect(w, m);
  EXPECT_EQ(u.major, GSS_S_FAILURE);
  EXPECT_EQ(u.minor, 54u);
}

TEST(IdupProtect, EnvironmentWithoutVerificationRefusesSignedMessages) {
  IdupWorld w;
  // The message is made in the full environment first, so the refusal below can only come from the
  // environment that reads it.
  Protected p = protect(w, 1, 0x400, 0x1F00, "x", false);
  ASSERT_EQ(p.major, GSS_S_COMPLETE);
  OM_uint32 minor = 0;
  gss_OID_set want = nullptr, granted = nullptr;
  gss_create_empty_oid_set(&minor, &want);
  gss_create_empty_oid_set(&minor, &granted);
  gss_add_oid_set_member(&minor, VEXAGetOID(24), &want);
  idup_env_t signOnly = nullptr;
  gss_OID m1, m2;
  int64_t when;
  ASSERT_EQ(idup_establish_env(w.cred, nullptr, nullptr, nullptr, want, &minor, &signOnly, &m1, &m2, &when, granted),
            GSS_S_COMPLETE);
  // Only the requested service is granted, so this environment may sign but not verify.
  EXPECT_EQ(granted->count, 1u);
  idup_env_t keep = w.env;
  w.env = signOnly;
  Unprotected u = unprotect(w, p.bytes);
  EXPECT_EQ(u.minor, 41u);
  // No content is handed out when its signature could not be checked.
  EXPECT_TRUE(u.data.empty());
  // The world gets its own environment back before it is torn down, and the borrowed one is
  // abolished separately.
  w.env = keep;
  idup_abolish_env(&signOnly, &minor);
  gss_release_oid_set(&minor, &want);
  gss_release_oid_set(&minor, &granted);
}

TEST(IdupProtect, GarbageIsRefusedAsNoContentInfo) {
  IdupWorld w;
  // In order: no bytes at all, an indefinite length with nothing after it, a well-formed sequence
  // with an unknown content type, plain text, and a length of 4294967295 in a message of six
  // bytes. The last one checks that a claimed length is compared with what is there before it is
  // used.
  const std::string rows[] = {"", std::string("\x30\x80", 2), std::string("\x30\x05\x06\x03\x2a\x03\x04", 7),
                              "plain text", std::string("\x30\x84\xff\xff\xff\xff", 6)};
  for (const std::string& r : rows) {
    Unprotected u = unprotect(w, r);
    EXPECT_EQ(u.major, GSS_S_FAILURE);
    EXPECT_TRUE(u.minor == 44u || u.minor == 20u) << u.minor;
  }
}

TEST(IdupProtect, ExpiredRecipientIsRefused) {
  IdupWorld w;
  OM_uint32 m = 0, minor = 0;
  idup_se_protect_options opt = idup_se_alloc_protect_options(&m);
  opt->service = 2;
  opt->integ_qop = 0xF00;
  opt->conf_qop = 0x800;
  idup_target_info targets = idup_alloc_target_info(&m);
  const std::string text = idupFixture().kdb + "\nexpired";
  gss_buffer_desc t = idupText(text);
  gss_name_t n = nullptr;
  gss_import_name(&m, &t, nullptr, &n);
  OM_uint32 index = 0;
  idup_add_name_set_member(targets->target_names, n, &m, &index);
  gss_release_name(&m, &n);
  const std::string data = "late";
  gss_buffer_desc in = idupText(data), msg{0, nullptr};
  // The expired certificate belongs to the only recipient. The signature output may be null
  // because service 2 makes no detached signature.
  EXPECT_EQ(idup_se_singlebuffer_protect(w.env, opt, targets, &in, &minor, &msg, nullptr), GSS_S_FAILURE);
  EXPECT_EQ(minor, 59u);
  // A refused recipient must leave no partial message behind.
  EXPECT_EQ(msg.value, nullptr);
  idup_release_target_info(&m, &targets);
  idup_se_release_protect_options(&m, &opt);
}

TEST(IdupProtect, CredentialWithoutKeysHasNoSigner) {
  IdupWorld w;
  OM_uint32 minor = 0, timeRec = 0, m = 0;
  gss_cred_id_t cred = nullptr;
  gss_OID_set mechs = nullptr, granted = nullptr;
  gss_buffer_t usage = nullptr;
  ASSERT_EQ(idup_acquire_cred_with_auth(nullptr, w.cc, GSS_C_INDEFINITE, nullptr, nullptr, &minor, &cred, &mechs,
                                        &usage, &timeRec),
            GSS_S_COMPLETE);
  gss_create_empty_oid_set(&minor, &granted);
  gss_OID_set want = nullptr;
  gss_create_empty_oid_set(&minor, &want);
  gss_add_oid_set_member(&minor, VEXAGetOID(24), &want);
  idup_env_t env = nullptr;
  gss_OID m1, m2;
  int64_t when;
  // Ask for signing although the credential cannot: the environment grants nothing.
  ASSERT_EQ(idup_establish_env(cred, nullptr, nullptr, nullptr, want, &minor, &env, &m1, &m2, &when, granted), 0u);
  // Establishing succeeds although nothing was granted, so a caller has to look at the granted set
  // and not only at the status.
  EXPECT_EQ(granted->count, 0u);
  idup_env_t keep = w.env;
  w.env = env;
  Protected p = protect(w, 1, 0x400, 0x1F00, "no signer", false);
  // The missing signer shows up only when signing is tried, with a status of its own and not as a
  // bad request.
  EXPECT_EQ(p.minor, 30u);
  w.env = keep;
  idup_abolish_env(&env, &m);
  gss_release_oid_set(&m, &want);
  gss_release_oid_set(&m, &granted);
  idup_release_buffer(&m, &usage);
  gss_release_oid_set(&m, &mechs);
  gss_release_cred(&m, &cred);
}

TEST(IdupProtect, OversizedAndMissingBuffersAreRefused) {
  IdupWorld w;
  OM_uint32 minor = 0, m = 0;
  char byte = 0;
  // The length is 2 to the 32nd, which would become 0 if it were cut to the 32 bits that
  // vexaDecode takes. Only one byte really stands behind it, so the refusal must come before any
  // data is read.
  gss_buffer_desc huge{0x100000000ull, &byte}, out{0, nullptr};
  idup_se_pidu_information info = idup_se_alloc_pidu_information(&m);
  EXPECT_EQ(idup_se_singlebuffer_unprotect(w.env, &huge, nullptr, &minor, &out, info), GSS_S_FAILURE);
  EXPECT_EQ(minor, 10u);
  EXPECT_EQ(idup_se_singlebuffer_unprotect(w.env, nullptr, nullptr, &minor, &out, info), GSS_S_FAILURE);
  EXPECT_EQ(minor, 10u);
  gss_buffer_desc small{1, &byte};
  EXPECT_EQ(idup_se_singlebuffer_unprotect(w.env, &small, nullptr, &minor, nullptr, info), GSS_S_FAILURE);
  EXPECT_EQ(minor, 10u);
  EXPECT_EQ(idup_se_singlebuffer_unprotect(w.env, &small, nullptr, &minor, &out, nullptr), GSS_S_FAILURE);
  EXPECT_EQ(minor, 10u);
  // Without a place for the minor status the call still has to fail through its return value.
  EXPECT_EQ(idup_se_singlebuffer_unprotect(w.env, &small, nullptr, nullptr, &out, info), GSS_S_FAILURE);
  idup_se_protect_options opt = idup_se_alloc_protect_options(&m);
  opt->service = 1;
  opt->integ_qop = 0x400;
  opt->conf_qop = 0x1F00;
  gss_buffer_desc msg{0, nullptr};
  EXPECT_EQ(idup_se_singlebuffer_protect(w.env, opt, nullptr, &huge, &minor, &msg, nullptr), GSS_S_FAILURE);
  EXPECT_EQ(minor, 10u);
  // Service 1 delivers its result in the message buffer, so here that output cannot be left out.
  EXPECT_EQ(idup_se_singlebuffer_protect(w.env, opt, nullptr, &small, &minor, nullptr, nullptr), GSS_S_FAILURE);
  EXPECT_EQ(minor, 10u);
  idup_se_release_protect_options(&m, &opt);
  idup_se_release_pidu_information(&m, &info);
}

TEST(IdupProtect, EveryVariantStartsFromADataLayer) {
  IdupWorld w;
  KitTempDir d;
  const struct {
    int service;
    bool targets;
  } rows[] = {{1, false}, {2, true}, {3, true}, {6, true}, {7, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.service);
    // Each service gets its own trace file, so a line left by an earlier row cannot satisfy the
    // search.
    const std::string file = d.file("variant" + std::to_string(r.service) + ".trc");
    ASSERT_EQ(ntxvexa_start_trace(file.c_str(), 0, 0xFFFFFFFFu, 0xFFFFFFFFu), 0u);
    // Rows without recipients only sign, so they must pass the code for no encryption, or the
    // request is refused before anything is built.
    Protected p = protect(w, r.service, 0x400, r.targets ? 0x800 : 0x1F00, "layers", r.targets);
    // Tracing is stopped before the file is read and before any check that could end the row.
    ASSERT_EQ(ntxvexa_stop_trace(), 0u);
    EXPECT_EQ(p.major, GSS_S_COMPLETE) << p.minor;
    EXPECT_NE(kitReadFile(file).find("NTXVEXAPKCS7Builder::buildData"), std::string::npos);
  }
}

TEST(IdupProtect, ADetachedSignatureOfAnEnvelopeNamesDataWithoutContent) {
  IdupWorld w;
  // Service 2 accepts a signature quality although it does not sign.
  const Protected sealed = protect(w, 2, 0x400, 0x800, "sealed", true);
  ASSERT_EQ(sealed.major, GSS_S_COMPLETE) << sealed.minor;
  NTXVEXAContentInfo envelope;
  ASSERT_EQ(vexaDecode(reinterpret_cast<const unsigned char*>(sealed.bytes.data()),
                       static_cast<unsigned>(sealed.bytes.size()), envelope),
            0);
  NTXVEXAGSSEnvPKI pki;
  pki.setEnvHandle(w.env);
  NTXVEXAPKCS7Builder builder;
  builder.setPKIInterface(&pki);
  NTXASNAlgorithmID sha256;
  NTXVEXAPKCS7Builder::setAlgorithm(sha256, VEXA_OID_SHA256);
  NTXVEXAContentInfo out;
  // The envelope is given as the content to sign, with the detached flag set. The result must name
  // plain data as its type, not enveloped data, and carry no content.
  ASSERT_EQ(builder.buildSignedData(sha256, envelope, nullptr, true, out), 0u);
  // The reference points into out, so it is good only while out stays unchanged.
  const NTXVEXASignedContentInfo& carried = out.content.inner.signedData.contentInfo;
  NTXVEXAInternalOID data;
  ASSERT_EQ(data.SetFromGssOID(VEXAGetOID(VEXA_OID_DATA)), 0u);
  EXPECT_TRUE(data.IsEqual(carried.contentType));
  EXPECT_FALSE(carried.content.is_present());
}

TEST(IdupProtect, ADataContentInfoWithoutContentIsCarriedWithoutContent) {
  IdupWorld w;
  NTXVEXAGSSEnvPKI pki;
  pki.setEnvHandle(w.env);
  NTXVEXAPKCS7Builder builder;
  builder.setPKIInterface(&pki);
  NTXASNAlgorithmID sha256;
  NTXVEXAPKCS7Builder::setAlgorithm(sha256, VEXA_OID_SHA256);
  NTXVEXAContentInfo bare;
  vexaOidOf(VEXA_OID_DATA, bare.contentType);
  NTXASNBuffer external;
  external.append("x");
  NTXVEXAContentInfo out;
  // The detached flag is false and separate bytes are supplied, yet the content stays absent,
  // because the content info passed in has none. The external bytes must not be copied into the
  // message.
  ASSERT_EQ(builder.buildSignedData(sha256, bare, &external, false, out), 0u);
  const NTXVEXASignedContentInfo& carried = out.content.inner.signedData.contentInfo;
  NTXVEXAInternalOID data;
  ASSERT_EQ(data.SetFromGssOID(VEXAGetOID(VEXA_OID_DATA)), 0u);
  EXPECT_TRUE(data.IsEqual(carried.contentType));
  EXPECT_FALSE(carried.content.is_present());
}
