// Protection environments: services, providers, signer-certificate callbacks and the
// mapping of distinguished names to labels.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "idup_util.h"
#include "kit/idup/vexa_gssenv/src/vexaelements.h"

namespace {
// Drives the environment calls through a full sign and verify round trip, so that a setting counts
// as working only when a message can still be protected and read back. Each test makes its own
// world with a credential and an environment, changes one thing in it and looks at status codes
// and outputs. The helper frees its buffers and option blocks whether or not the round trip
// succeeded. The callback counter is a global shared by the program, so a test that reads it has
// to reset it first.
bool signAndVerify(idup_env_t env) {
  OM_uint32 minor = 0;
  idup_se_protect_options opt = idup_se_alloc_protect_options(&minor);
  opt->service = 1;
  opt->integ_qop = 0x400;
  opt->conf_qop = 0x1F00;
  const std::string data = "provider";
  gss_buffer_desc in = idupText(data), msg{0, nullptr}, out{0, nullptr};
  bool ok = idup_se_singlebuffer_protect(env, opt, nullptr, &in, &minor, &msg, nullptr) == GSS_S_COMPLETE;
  idup_se_pidu_information info = idup_se_alloc_pidu_information(&minor);
  ok = ok && idup_se_singlebuffer_unprotect(env, &msg, nullptr, &minor, &out, info) == GSS_S_COMPLETE &&
       out.length == data.size();
  gss_release_buffer(&minor, &out);
  gss_release_buffer(&minor, &msg);
  idup_se_release_pidu_information(&minor, &info);
  idup_se_release_protect_options(&minor, &opt);
  return ok;
}

int g_checked = 0;
int acceptAll(gss_buffer_t) {
  ++g_checked;
  return 0;
}
}  // namespace

TEST(IdupEnv, ProvidersTable) {
  // One environment serves all rows, so each provider replaces the one set by the row before, and
  // the round trip shows that the switch took effect without a new environment.
  IdupWorld w;
  const struct {
    const char* name;
    OM_uint32 (*call)(idup_env_t);
    OM_uint32 status;
  } rows[] = {{"software without blinding", ntxvexa_software_non_blind, 0},
              {"crypto library, FIPS only", ntxvexa_fips_on, 0},
              {"crypto library", ntxvexa_crx_on, 0},
              {"crypto library, FIPS mode", ntxvexa_crx_non_blind, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.call(w.env), r.status);
    EXPECT_TRUE(signAndVerify(w.env));
    EXPECT_EQ(r.call(nullptr), 10u);
  }
  // No accelerator exists on this platform: the attach fails and the provider stays.
  EXPECT_EQ(ntxvexa_set_accelerator(w.env, 101), 49u);
  EXPECT_EQ(ntxvexa_set_accelerator(w.env, 201), 49u);
  // The value 0 is refused as an argument with 10, unlike the two above, which are accepted and
  // then fail to attach with 49.
  EXPECT_EQ(ntxvexa_set_accelerator(w.env, 0), 10u);
  EXPECT_TRUE(signAndVerify(w.env));
}

TEST(IdupEnv, GrantedServicesFollowRequestAndUsage) {
  IdupWorld w;
  OM_uint32 minor = 0;
  gss_OID_set want = nullptr, granted = nullptr, copy = nullptr;
  gss_create_empty_oid_set(&minor, &want);
  // The granted set is passed by value to the call below, so it must exist beforehand; the call
  // can only fill it.
  gss_create_empty_oid_set(&minor, &granted);
  gss_add_oid_set_member(&minor, VEXAGetOID(30), &want);  // verify
  gss_add_oid_set_member(&minor, VEXAGetOID(22), &want);  // encrypt
  gss_add_oid_set_member(&minor, VEXAGetOID(8), &want);   // not a service
  idup_env_t env = nullptr;
  gss_OID m1 = nullptr, m2 = nullptr;
  int64_t when = 0;
  ASSERT_EQ(idup_establish_env(w.cred, nullptr, nullptr, nullptr, want, &minor, &env, &m1, &m2, &when, granted), 0u);
  // Three identifiers were requested and two are granted. They come back as 22 and then 30,
  // although 30 was requested first, so the order is not that of the request.
  ASSERT_EQ(granted->count, 2u);
  EXPECT_EQ(granted->elements[0].length, VEXAGetOID(22)->length);
  EXPECT_EQ(std::memcmp(granted->elements[0].elements, VEXAGetOID(22)->elements, granted->elements[0].length), 0);
  EXPECT_EQ(std::memcmp(granted->elements[1].elements, VEXAGetOID(30)->elements, granted->elements[1].length), 0);
  EXPECT_EQ(m1, VEXAGetOID(7));
  ASSERT_EQ(idup_inquire_env(env, &minor, &m1, &m2, &when, &copy), 0u);
  EXPECT_EQ(copy->count, 2u);
  gss_release_oid_set(&minor, &copy);
  idup_abolish_env(&env, &minor);
  gss_release_oid_set(&minor, &want);
  gss_release_oid_set(&minor, &granted);
}

TEST(IdupEnv, InquiryOnAnExpiredCredentialClearsTheOutputs) {
  IdupWorld w;
  ASSERT_TRUE(w.env);
  // Created 100 seconds ago with a lifetime of 10, the credential ended 90 seconds ago. The
  // environment was established before this change, so the inquiry has to look at the credential's
  // times again.
  w.cred->creationTime = static_cast<long long>(std::time(nullptr)) - 100;
  w.cred->lifetime = 10;
  OM_uint32 minor = 0;
  // The outputs start with values other than null and 0, so that the checks below can tell
  // clearing from leaving them alone.
  gss_OID m1 = VEXAGetOID(7), m2 = VEXAGetOID(7);
  int64_t when = 1;
  gss_OID_set copy = nullptr;
  EXPECT_EQ(idup_inquire_env(w.env, &minor, &m1, &m2, &when, &copy), static_cast<OM_uint32>(GSS_S_CREDENTIALS_EXPIRED));
  EXPECT_EQ(minor, 18u);
  EXPECT_EQ(m1, nullptr);
  EXPECT_EQ(m2, nullptr);
  EXPECT_EQ(when, 0);
  EXPECT_EQ(copy, nullptr);
}

TEST(IdupEnv, DistinguishedNamesToLabels) {
  IdupWorld w;
  OM_uint32 minor = 0;
  const std::string dns = "CN=User;O=Idup Tests;C=US\nCN=Signer";
  gss_buffer_desc in = idupText(dns), out{0, nullptr};
  ASSERT_EQ(convert_dn_to_user_name(&minor, w.env, &in, &out), GSS_S_COMPLETE);
  // The answer opens with the key database path, followed by one label per name in the order of
  // the input, all separated by newlines.
  EXPECT_EQ(std::string(static_cast<char*>(out.value)), idupFixture().kdb + "\nuser\nsigner");
  // The returned length counts the terminating NUL, unlike the length of the input buffer.
  EXPECT_EQ(out.length, std::strlen(static_cast<char*>(out.value)) + 1);
  gss_release_buffer(&minor, &out);
  const std::string unknown = "CN=Nobody";
  in = idupText(unknown);
  EXPECT_EQ(convert_dn_to_user_name(&minor, w.env, &in, &out), GSS_S_FAILURE);
  EXPECT_EQ(minor, 10u);
  EXPECT_EQ(out.value, nullptr);
}

TEST(IdupEnv, SignerCertificateCallbackAcceptsWithoutValidation) {
  IdupWorld w;
  ntxvexa_signer_cert_callbacks cb{};
  cb.checkCertificate = acceptAll;
  EXPECT_EQ(ntxvexa_set_signer_cert_callback(w.env, &cb), 0u);
  EXPECT_EQ(ntxvexa_set_signer_cert_callback(nullptr, &cb), 10u);
  g_checked = 0;
  EXPECT_TRUE(signAndVerify(w.env));
  // The round trip verifies one signature, so the callback runs once; signing does not call it.
  EXPECT_EQ(g_checked, 1);
}
