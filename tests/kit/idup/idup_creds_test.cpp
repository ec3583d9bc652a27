// Credential containers, the parameter store, stash files and IDUP credentials.
#include <gtest/gtest.h>

#include <ctime>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "idup_util.h"
#include "kit/core/keystore/ntxstashmask.h"
#include "kit/idup/vexa_gssenv/src/vexaccon.h"
#include "kit/idup/vexa_idup/src/vexa_credparams.h"

namespace {
OM_uint32 establish(const std::string& kdb, const std::string* password, OM_uint32* minor, gss_buffer_t* cc,
                    vexa_usage_callback cb = idupAnswer) {
  int reserved = 0;
  gss_buffer_desc name = idupText(kdb);
  gss_buffer_desc pw = password ? idupText(*password) : gss_buffer_desc{0, nullptr};
  return vexa_establish_creds(cb, &name, password ? &pw : nullptr, &reserved, minor, cc);
}
int wrongAnswer(OM_uint32 pid, OM_uint32* answer) {
  *answer = pid;
  return 0;
}
void writeStash(const std::string& path, const std::string& password, std::size_t length, mode_t mode,
                bool zero = true) {
  std::string bytes(length, zero ? '\0' : 'p');
  std::memcpy(&bytes[0], password.data(), std::min(password.size(), length));
  for (char& c : bytes) c = static_cast<char>(c ^ NTX_STASH_MASK);
  kitWriteFile(path, bytes);
  chmod(path.c_str(), mode);
}
}  // namespace

TEST(IdupCreds, StashFilesTable) {
  KitTempDir d;
  const struct {
    const char* name;
    const char* kdb;     // the database name given
    const char* stash;   // the stash file written
    std::size_t length;
    mode_t mode;
    bool zero;
    OM_uint32 minor;     // 14: the stash was read, the (absent) database not
  } rows[] = {{".kdb becomes .sth", "a.kdb", "a.sth", 129, 0600, true, 14},
              {"no dot gets .sth", "b", "b.sth", 129, 0600, true, 14},
              {"dot two from the end", "c.b", "c.sth", 129, 0600, true, 14},
              {"dot far from the end", "d.longext", "d.longext.sth", 129, 0600, true, 14},
              {"longer file counts 129 bytes", "e.kdb", "e.sth", 200, 0600, true, 14},
              {"128 bytes", "f.kdb", "f.sth", 128, 0600, true, 10},
              {"readable by others", "g.kdb", "g.sth", 129, 0644, true, 14},
              {"no zero byte", "h.kdb", "h.sth", 129, 0600, false, 10},
              {"no stash file", "i.kdb", "none.sth", 129, 0600, true, 10}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    writeStash(d.file(r.stash), "pw", r.length, r.mode, r.zero);
    OM_uint32 minor = 0;
    gss_buffer_t cc = nullptr;
    EXPECT_EQ(establish(d.file(r.kdb), nullptr, &minor, &cc), GSS_S_FAILURE);
    EXPECT_EQ(minor, r.minor);
    EXPECT_EQ(cc, nullptr);
  }
  OM_uint32 minor = 0;
  gss_buffer_t cc = nullptr;
  EXPECT_EQ(establish(d.file(std::string(420, 'n') + ".kdb"), nullptr, &minor, &cc), GSS_S_FAILURE);
  EXPECT_EQ(minor, 10u);
}

TEST(IdupCreds, EstablishChecksTable) {
  IdupFixture& f = idupFixture();
  const std::string good = "kdb-pass-1", bad = "wrong";
  OM_uint32 minor = 0;
  gss_buffer_t cc = nullptr;
  EXPECT_EQ(establish(f.kdb, &good, &minor, &cc, wrongAnswer), GSS_S_FAILURE);
  EXPECT_EQ(minor, 45u);
  EXPECT_EQ(establish(f.kdb, &good, &minor, &cc, nullptr), GSS_S_FAILURE);
  EXPECT_EQ(minor, 10u);
  EXPECT_EQ(establish(f.kdb, &bad, &minor, &cc), GSS_S_FAILURE);
  EXPECT_EQ(minor, 14u);
  int reserved = 0;
  EXPECT_EQ(vexa_establish_creds(idupAnswer, nullptr, nullptr, &reserved, &minor, &cc), GSS_S_COMPLETE);
  ASSERT_NE(cc, nullptr);
  EXPECT_EQ(vexa_abolish_creds(&cc, &minor), GSS_S_COMPLETE);
  EXPECT_EQ(cc, nullptr);
  EXPECT_EQ(vexa_abolish_creds(&cc, &minor), GSS_S_NO_CRED);
  EXPECT_EQ(minor, 10u);
}

TEST(IdupCreds, ParameterRecordArrays) {
  IdupWorld w;
  VEXACredBoolParam bools[] = {{435, 1}, {0, 1}};
  VEXACredIntParam ints[] = {{318, 9}, {315, 4096}};
  const std::string url = "http://127.0.0.1:2/";
  VEXACredBufParam bufs[] = {{221, const_cast<char*>(url.c_str()), url.size()}};
  ASSERT_EQ(setCredParams(w.cc, bools, 2, ints, 2, bufs, 1), GSS_S_COMPLETE);
  VEXACredBoolParam gotBools[] = {{435, 0}};
  VEXACredIntParam gotInts[] = {{318, 0}, {315, 0}};
  VEXACredBufParam gotBufs[] = {{221, nullptr, 0}};
  ASSERT_EQ(getCredParams(w.cc, gotBools, 1, gotInts, 2, gotBufs, 1), GSS_S_COMPLETE);
  EXPECT_EQ(gotBools[0].value, 1);
  EXPECT_EQ(gotInts[0].value, 9);
  EXPECT_EQ(gotInts[1].value, 4096);
  ASSERT_NE(gotBufs[0].value, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(gotBufs[0].value), gotBufs[0].length), url);
  gss_buffer_desc release{static_cast<size_t>(gotBufs[0].length), gotBufs[0].value};
  OM_uint32 minor;
  gss_release_buffer(&minor, &release);
  // An unknown id stops the walk; the records before it stay written.
  VEXACredIntParam partly[] = {{318, 11}, {304, 1}, {315, 1}};
  EXPECT_EQ(setCredParams(w.cc, nullptr, 0, partly, 3, nullptr, 0), GSS_S_FAILURE);
  int32_t v = 0;
  ntxvexa_cred_get_int(w.cc, 318, &v);
  EXPECT_EQ(v, 11);
  ntxvexa_cred_get_int(w.cc, 315, &v);
  EXPECT_EQ(v, 4096);
  // No container: nothing is read.
  EXPECT_EQ(getCredParams(nullptr, gotBools, 1, nullptr, 0, nullptr, 0), GSS_S_FAILURE);
}

TEST(IdupCreds, ParameterDefaultsAndChanges) {
  IdupWorld w;
  const struct {
    int id;
    int value;
  } bools[] = {{426, 0}, {427, 0}, {428, 0}, {435, 0}, {429, 0}, {422, 0}, {431, 1}},
    ints[] = {{324, 0}, {326, 0}, {315, 20480}, {318, 30}, {316, 204800}, {319, 30}, {327, 0}, {314, 2}};
  for (const auto& r : bools) {
    int32_t v = -1;
    EXPECT_EQ(ntxvexa_cred_get_bool(w.cc, r.id, &v), GSS_S_COMPLETE) << r.id;
    EXPECT_EQ(v, r.value) << r.id;
  }
  for (const auto& r : ints) {
    int32_t v = -1;
    EXPECT_EQ(ntxvexa_cred_get_int(w.cc, r.id, &v), GSS_S_COMPLETE) << r.id;
    EXPECT_EQ(v, r.value) << r.id;
  }
  int32_t v = 0;
  EXPECT_EQ(ntxvexa_cred_set_bool(w.cc, 435, 1), GSS_S_COMPLETE);
  ntxvexa_cred_get_bool(w.cc, 435, &v);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(ntxvexa_cred_set_int(w.cc, 318, 7), GSS_S_COMPLETE);
  ntxvexa_cred_get_int(w.cc, 318, &v);
  EXPECT_EQ(v, 7);
  const std::string pw = "secret", url = "http://127.0.0.1:1/", empty = "";
  gss_buffer_desc b = idupText(pw);
  EXPECT_EQ(ntxvexa_cred_set_buf(w.cc, 211, &b), GSS_S_COMPLETE);
  gss_buffer_desc out{1, nullptr};
  EXPECT_EQ(ntxvexa_cred_get_buf(w.cc, 211, &out), GSS_S_COMPLETE);
  EXPECT_EQ(out.length, 0u);
  b = idupText(url);
  ntxvexa_cred_set_buf(w.cc, 221, &b);
  ntxvexa_cred_get_buf(w.cc, 221, &out);
  EXPECT_EQ(std::string(static_cast<char*>(out.value), out.length), url);
  OM_uint32 minor;
  gss_release_buffer(&minor, &out);
  b = idupText(empty);
  ntxvexa_cred_set_buf(w.cc, 221, &b);
  ntxvexa_cred_get_buf(w.cc, 221, &out);
  EXPECT_EQ(out.length, 0u);
  // Unknown identifiers, and result texts that cannot be set.
  EXPECT_EQ(ntxvexa_cred_set_buf(w.cc, 235, &b), GSS_S_FAILURE);
  EXPECT_EQ(ntxvexa_cred_get_int(w.cc, 304, &v), GSS_S_FAILURE);
  EXPECT_EQ(ntxvexa_cred_get_bool(w.cc, 1, &v), GSS_S_FAILURE);
  EXPECT_EQ(ntxvexa_cred_get_int(nullptr, 318, &v), GSS_S_FAILURE);
  EXPECT_EQ(ntxvexa_cred_get_buf(w.cc, 248, &out), GSS_S_COMPLETE);
  gss_release_buffer(&minor, &out);
}

// An empty text leaves the setting without a value, so that no LDAP source or OCSP
// responder is made from it.
TEST(IdupCreds, EmptyTextClearsTheSetting) {
  OM_uint32 minor = 1;
  int reserved = 0;
  gss_buffer_t cc = nullptr;
  ASSERT_EQ(vexa_establish_creds(idupAnswer, nullptr, nullptr, &reserved, &minor, &cc), GSS_S_COMPLETE);
  VEXAValEnv* env = NTXVEXACConManager::getValEnv(*static_cast<void**>(cc->value));
  ASSERT_NE(env, nullptr);
  const std::string server = "ldap.example", url = "http://127.0.0.1:1/", empty;
  gss_buffer_desc b = idupText(server);
  ASSERT_EQ(ntxvexa_cred_set_buf(cc, 209, &b), GSS_S_COMPLETE);
  b = idupText(url);
  ASSERT_EQ(ntxvexa_cred_set_buf(cc, 221, &b), GSS_S_COMPLETE);
  ASSERT_STREQ(env->ldapServer, "ldap.example");
  b = idupText(empty);
  EXPECT_EQ(ntxvexa_cred_set_buf(cc, 209, &b), GSS_S_COMPLETE);
  EXPECT_EQ(ntxvexa_cred_set_buf(cc, 221, &b), GSS_S_COMPLETE);
  EXPECT_EQ(env->ldapServer, nullptr);
  EXPECT_EQ(env->ocspUrl, nullptr);
  gss_buffer_desc out{1, nullptr};
  EXPECT_EQ(ntxvexa_cred_get_buf(cc, 209, &out), GSS_S_COMPLETE);
  EXPECT_EQ(out.length, 0u);
  EXPECT_EQ(out.value, nullptr);
  EXPECT_EQ(vexa_abolish_creds(&cc, &minor), GSS_S_COMPLETE);
}

TEST(IdupCreds, AcquireGrantsWhatTheKeysAllow) {
  const struct {
    const char* labels;
    OM_uint32 requested;
    OM_uint32 granted;
  } rows[] = {{"user", 0x80, 0x78},  {"signer", 0x78, 0x68}, {"recip", 0x78, 0x58},
              {"recip", 0x10, 0x10}, {"user", 0x08, 0x08},   {"signer,recip", 0x78, 0x78}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.labels) + " " + std::to_string(r.requested));
    IdupWorld w(r.labels, r.requested);
    EXPECT_EQ(w.grantedUsage, r.granted);
  }
}

TEST(IdupCreds, AcquireRefusalsTable) {
  IdupWorld w;
  IdupFixture& f = idupFixture();
  const struct {
    const char* name;
    std::string text;
    OM_uint32 major, minor;
  } rows[] = {{"unknown label", f.kdb + "\nnobody", GSS_S_BAD_NAME, 10},
              {"expired record", f.kdb + "\nexpired", GSS_S_FAILURE, 59},
              {"certificate without key", f.kdb + "\nca", GSS_S_FAILURE, 58},
              {"another database", "/elsewhere/other.kdb\nuser", GSS_S_FAILURE, 10}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    OM_uint32 minor = 0;
    gss_buffer_desc t = idupText(r.text);
    gss_name_t n = nullptr;
    ASSERT_EQ(gss_import_name(&minor, &t, nullptr, &n), GSS_S_COMPLETE);
    gss_cred_id_t cred = nullptr;
    gss_OID_set mechs = nullptr;
    gss_buffer_t usage = nullptr;
    OM_uint32 timeRec = 0;
    EXPECT_EQ(idup_acquire_cred_with_auth(n, w.cc, 60, nullptr, nullptr, &minor, &cred, &mechs, &usage, &timeRec),
              r.major);
    EXPECT_EQ(minor, r.minor);
    EXPECT_EQ(cred, nullptr);
    gss_release_name(&minor, &n);
  }
}

TEST(IdupCreds, InquireAndRelease) {
  IdupWorld w;
  OM_uint32 minor = 0, lifetime = 0, init = 0, acc = 0;
  gss_name_t name = nullptr;
  gss_buffer_t usage = nullptr;
  gss_OID_set mechs = nullptr;
  ASSERT_EQ(gss_inquire_cred(&minor, w.cred, &name, &lifetime, &usage, &mechs), GSS_S_COMPLETE);
  EXPECT_EQ(lifetime, GSS_C_INDEFINITE);
  EXPECT_EQ(*static_cast<OM_uint32*>(usage->value), 0x78u);
  idup_release_buffer(&minor, &usage);
  gss_release_oid_set(&minor, &mechs);
  gss_release_name(&minor, &name);
  EXPECT_EQ(gss_inquire_cred_by_mech(w.cred, VEXAGetOID(21), &minor, &name, &init, &acc, &usage), GSS_S_BAD_MECH);
  EXPECT_EQ(minor, 10u);
  gss_buffer_t dn = nullptr;
  ASSERT_EQ(convert_name_to_dn(&minor, w.cred, &dn), GSS_S_COMPLETE);
  EXPECT_EQ(dn->length, std::strlen(static_cast<char*>(dn->value)) + 1);
  idup_release_buffer(&minor, &dn);
  // Acquiring a credential with a lifetime gives the moment it expires; inquiring it
  // later reports the seconds left.
  const std::string keep = idupFixture().kdb + "\nuser";
  gss_buffer_desc t = idupText(keep);
  gss_name_t n = nullptr;
  gss_import_name(&minor, &t, nullptr, &n);
  gss_cred_id_t shortCred = nullptr;
  OM_uint32 timeRec = 0;
  const OM_uint32 before = static_cast<OM_uint32>(std::time(nullptr));
  ASSERT_EQ(idup_acquire_cred_with_auth(n, w.cc, 600, nullptr, nullptr, &minor, &shortCred, &mechs, &usage, &timeRec),
            GSS_S_COMPLETE);
  const OM_uint32 after = static_cast<OM_uint32>(std::time(nullptr));
  EXPECT_GE(timeRec, before + 600u);
  EXPECT_LE(timeRec, after + 600u);
  idup_release_buffer(&minor, &usage);
  gss_release_oid_set(&minor, &mechs);
  ASSERT_EQ(gss_inquire_cred(&minor, shortCred, &name, &lifetime, &usage, &mechs), GSS_S_COMPLETE);
  EXPECT_LE(lifetime, 600u);
  EXPECT_GE(lifetime, 590u);
  gss_release_name(&minor, &name);
  gss_release_name(&minor, &n);
  idup_release_buffer(&minor, &usage);
  gss_release_oid_set(&minor, &mechs);
  EXPECT_EQ(gss_release_cred(&minor, &shortCred), GSS_S_COMPLETE);
  EXPECT_EQ(shortCred, nullptr);
  EXPECT_EQ(gss_release_cred(&minor, &shortCred), GSS_S_FAILURE);
  EXPECT_EQ(minor, 10u);
}

TEST(IdupCreds, CredentialWithoutNameHasNoKeys) {
  IdupWorld w;
  OM_uint32 minor = 0, timeRec = 0;
  gss_cred_id_t cred = nullptr;
  gss_OID_set mechs = nullptr;
  gss_buffer_t usage = nullptr;
  ASSERT_EQ(idup_acquire_cred_with_auth(nullptr, w.cc, GSS_C_INDEFINITE, nullptr, nullptr, &minor, &cred, &mechs,
                                        &usage, &timeRec),
            GSS_S_COMPLETE);
  EXPECT_EQ(timeRec, GSS_C_INDEFINITE);
  EXPECT_EQ(*static_cast<OM_uint32*>(usage->value), 0x48u);
  gss_buffer_t dn = nullptr;
  EXPECT_EQ(convert_name_to_dn(&minor, cred, &dn), GSS_S_FAILURE);
  EXPECT_EQ(minor, 19u);
  idup_release_buffer(&minor, &usage);
  gss_release_oid_set(&minor, &mechs);
  gss_release_cred(&minor, &cred);
}

TEST(IdupCreds, LifetimeZeroExpiresAtOnce) {
  IdupWorld w;
  const std::string text = idupFixture().kdb + "\nuser";
  gss_buffer_desc t = idupText(text);
  OM_uint32 minor = 0, timeRec = 0;
  gss_name_t n = nullptr;
  gss_import_name(&minor, &t, nullptr, &n);
  gss_cred_id_t cred = nullptr;
  gss_OID_set mechs = nullptr, granted = nullptr;
  gss_buffer_t usage = nullptr;
  ASSERT_EQ(idup_acquire_cred_with_auth(n, w.cc, 0, nullptr, nullptr, &minor, &cred, &mechs, &usage, &timeRec),
            GSS_S_COMPLETE);
  gss_create_empty_oid_set(&minor, &granted);
  idup_env_t env = nullptr;
  gss_OID m1, m2;
  int64_t when;
  EXPECT_EQ(idup_establish_env(cred, nullptr, nullptr, nullptr, nullptr, &minor, &env, &m1, &m2, &when, granted),
            GSS_S_CREDENTIALS_EXPIRED);
  EXPECT_EQ(minor, 18u);
  OM_uint32 lifetime = 0;
  gss_name_t name = nullptr;
  gss_buffer_t u2 = nullptr;
  gss_OID_set m3 = nullptr;
  EXPECT_EQ(gss_inquire_cred(&minor, cred, &name, &lifetime, &u2, &m3), GSS_S_CREDENTIALS_EXPIRED);
  gss_release_oid_set(&minor, &granted);
  idup_release_buffer(&minor, &usage);
  gss_release_oid_set(&minor, &mechs);
  gss_release_cred(&minor, &cred);
  gss_release_name(&minor, &n);
}
