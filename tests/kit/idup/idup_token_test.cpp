// PKCS#11 token credentials on SoftHSM2: opening, adding a token's key-certificate
// pairs to a container, a credential by token label, signing with the key on the
// token (verified by openssl) and decrypting on the token.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "idup_util.h"
#include "p11_fixture.h"

namespace {
// Wraps the three strings in buffers and returns the library's status unchanged, so that callers
// can compare the exact code.
OM_uint32 open(const std::string& module, const std::string& label, const std::string& pin, ntxvexa_token_t* t) {
  gss_buffer_desc m = idupText(module), l = idupText(label), p = idupText(pin);
  return ntxvexa_open_pkcs11token(&m, &l, &p, t);
}

// Gives each test a token holding the fixture user's private key and certificate. Both objects are
// written with the same "c1" and "tok"; the signing test later names its credential by "tok".
struct TokenWorld {
  std::unique_ptr<p11fix::Token> token;
  TokenWorld() {
    token.reset(new p11fix::Token(p11fix::Module::SoftHsm, "idup token"));
    IdupFixture& f = idupFixture();
    token->writeObject("privkey", f.file("user.p8"), "c1", "tok");
    token->writeObject("cert", f.file("user.der"), "c1", "tok");
  }
};
}  // namespace

TEST(IdupToken, OpenStatusTable) {
  TokenWorld t;
  ntxvexa_token_t h = nullptr;
  // Module and label are right and only the PIN differs, so 52 belongs to the PIN. The handle has
  // to stay null after the failure.
  EXPECT_EQ(open(t.token->module, "idup token", p11fix::kOtherPin, &h), 52u);
  EXPECT_EQ(h, nullptr);
  // The label differs from the token's only in case, so this also pins down that labels are
  // compared case-sensitively.
  EXPECT_EQ(open(t.token->module, "IDUP TOKEN", p11fix::kUserPin, &h), 51u);
  EXPECT_EQ(open("/nonexistent/module.so", "idup token", p11fix::kUserPin, &h), 53u);
  gss_buffer_desc m = idupText(t.token->module);
  // Null label and PIN pointers are an argument error, 10, which is distinct from the statuses for
  // a wrong label or PIN.
  EXPECT_EQ(ntxvexa_open_pkcs11token(&m, nullptr, nullptr, &h), 10u);
  ASSERT_EQ(open(t.token->module, "idup token", p11fix::kUserPin, &h), 0u);
  EXPECT_EQ(ntxvexa_close_pkcs11token(h), 0u);
  EXPECT_EQ(ntxvexa_close_pkcs11token(nullptr), 10u);
}

TEST(IdupToken, SignAndDecryptWithTheKeyOnTheToken) {
  TokenWorld t;
  ntxvexa_token_t h = nullptr;
  ASSERT_EQ(open(t.token->module, "idup token", p11fix::kUserPin, &h), 0u);
  IdupWorld w;
  // The token's pairs go into the container before the credential is acquired, because the name
  // below is looked up in that container.
  ASSERT_EQ(ntxvexa_add_pkcs11token_to_creds(w.cc, h), 0u);
  OM_uint32 minor = 0, timeRec = 0;
  // A name of two lines: "PKCS11" stands where a container credential has its database path, and
  // the second line is the label given to the token's objects.
  const std::string text = "PKCS11\ntok";
  gss_buffer_desc nt = idupText(text);
  gss_name_t name = nullptr;
  ASSERT_EQ(gss_import_name(&minor, &nt, nullptr, &name), GSS_S_COMPLETE);
  gss_cred_id_t cred = nullptr;
  gss_OID_set mechs = nullptr, granted = nullptr;
  gss_buffer_t usage = nullptr;
  ASSERT_EQ(idup_acquire_cred_with_auth(name, w.cc, GSS_C_INDEFINITE, nullptr, nullptr, &minor, &cred, &mechs, &usage,
                                        &timeRec),
            GSS_S_COMPLETE)
      << minor;
  // The usage buffer carries an OM_uint32 of flag bits. 0x78 is 0x40 + 0x20 + 0x10 + 0x08, and the
  // exact comparison fails on a missing bit as well as on an extra one.
  EXPECT_EQ(*static_cast<OM_uint32*>(usage->value), 0x78u);
  gss_create_empty_oid_set(&minor, &granted);
  idup_env_t env = nullptr;
  gss_OID m1, m2;
  int64_t when;
  ASSERT_EQ(idup_establish_env(cred, nullptr, nullptr, nullptr, nullptr, &minor, &env, &m1, &m2, &when, granted), 0u);
  // The environment is told of the token before the first protect call. The handle h stays open
  // for as long as the environment is in use and is closed last on both ways out of the test.
  EXPECT_EQ(ntxvexa_add_pkcs11token_algorithm(env, h), 0u);
  // Service 1 signed on the token, checked by openssl.
  idup_se_protect_options opt = idup_se_alloc_protect_options(&minor);
  opt->service = 1;
  opt->integ_qop = 0x400;
  opt->conf_qop = 0x1F00;
  const std::string data = "signed on the token";
  gss_buffer_desc in = idupText(data), msg{0, nullptr};
  const OM_uint32 signed1 = idup_se_singlebuffer_protect(env, opt, nullptr, &in, &minor, &msg, nullptr);
  if (signed1 == GSS_S_FAILURE && minor == 55) {
    // Signing on the token needs the token crypto provider in the PKCS#11 plug-in.
    idup_se_release_protect_options(&minor, &opt);
    // GTEST_SKIP returns from the test at once, so everything acquired so far is released before
    // it: the environment first, then the credential, and the token handle at the end.
    idup_abolish_env(&env, &minor);
    gss_release_oid_set(&minor, &granted);
    idup_release_buffer(&minor, &usage);
    gss_release_oid_set(&minor, &mechs);
    gss_release_cred(&minor, &cred);
    gss_release_name(&minor, &name);
    ntxvexa_close_pkcs11token(h);
    GTEST_SKIP() << "the PKCS#11 plug-in has no token crypto provider in this tree";
  }
  EXPECT_EQ(signed1, GSS_S_COMPLETE) << minor;
  // The check above does not stop the test, so after a failed protect call msg may be empty and
  // there is nothing to give to openssl.
  if (msg.value) {
    KitTempDir d;
    kitWriteFile(d.file("m.der"), std::string(static_cast<char*>(msg.value), msg.length));
    int st = 0;
    // Without "-purpose any" openssl would also require the signer's certificate to be fit for
    // S/MIME signing. Because of 2>&1 the output mixes the content with openssl's own messages, so
    // the data is searched for in it rather than compared with the whole.
    const std::string out = kitRun("openssl cms -verify -inform DER -binary -purpose any -CAfile '" +
                                       idupFixture().file("ca.pem") + "' -in " + d.file("m.der") + " 2>&1",
                                   &st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_NE(out.find(data), std::string::npos);
  }
  // Releasing empties msg, which is used again as the output of the second protect call.
  gss_release_buffer(&minor, &msg);
  // Service 2 addressed to the token's certificate, opened on the token.
  idup_target_info targets = idup_alloc_target_info(&minor);
  const std::string der = kitReadFile(idupFixture().file("user.der"));
  gss_buffer_desc cert = idupText(der);
  gss_name_t r = nullptr;
  // user.der is the certificate that was also written to the token, so the matching private key is
  // there to open the message. The 1 goes with DER bytes; the trace tests pass 2 with Base64 text.
  ASSERT_EQ(ntxvexa_import_name(&cert, 1, &r), 0u);
  OM_uint32 index = 0;
  idup_add_name_set_member(targets->target_names, r, &minor, &index);
  gss_release_name(&minor, &r);
  // The options object is reused: only these three fields change, and the others stay as they were
  // for service 1.
  opt->service = 2;
  opt->integ_qop = 0xF00;
  opt->conf_qop = 0x800;
  ASSERT_EQ(idup_se_singlebuffer_protect(env, opt, targets, &in, &minor, &msg, nullptr), GSS_S_COMPLETE) << minor;
  idup_se_pidu_information info = idup_se_alloc_pidu_information(&minor);
  gss_buffer_desc out{0, nullptr};
  EXPECT_EQ(idup_se_singlebuffer_unprotect(env, &msg, nullptr, &minor, &out, info), GSS_S_COMPLETE) << minor;
  // A failed call can leave out.value null, and a std::string must not be built from a null
  // pointer. The empty string takes its place, so the test reports a mismatch instead of crashing.
  EXPECT_EQ(std::string(static_cast<char*>(out.value ? out.value : const_cast<char*>("")), out.length), data);
  gss_release_buffer(&minor, &out);
  gss_release_buffer(&minor, &msg);
  idup_se_release_pidu_information(&minor, &info);
  idup_release_target_info(&minor, &targets);
  idup_se_release_protect_options(&minor, &opt);
  idup_abolish_env(&env, &minor);
  gss_release_oid_set(&minor, &granted);
  idup_release_buffer(&minor, &usage);
  gss_release_oid_set(&minor, &mechs);
  gss_release_cred(&minor, &cred);
  gss_release_name(&minor, &name);
  ntxvexa_close_pkcs11token(h);
}
