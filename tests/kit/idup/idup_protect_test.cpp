// Protect and unprotect through the public functions over the fixture database.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "idup_util.h"

namespace {
struct Protected {
  OM_uint32 major = 0, minor = 0;
  std::string bytes;
};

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
    gss_release_name(&m, &n);
    const std::string der = kitReadFile(idupFixture().file("recip.der"));
    gss_buffer_desc cert = idupText(der);
    EXPECT_EQ(ntxvexa_import_name(&cert, 1, &n), 0u);
    idup_add_name_set_member(targets->target_names, n, &m, &index);
    gss_release_name(&m, &n);
  }
  gss_buffer_desc in = idupText(data), msg{0, nullptr}, sig{0, nullptr};
  p.major = idup_se_singlebuffer_protect(w.env, opt, targets, &in, &p.minor, &msg, &sig);
  gss_buffer_t out = (service == 7 || service == 11) ? &sig : &msg;
  if (out->value) p.bytes.assign(static_cast<char*>(out->value), out->length);
  gss_release_buffer(&m, &msg);
  gss_release_buffer(&m, &sig);
  if (targets) idup_release_target_info(&m, &targets);
  idup_se_release_protect_options(&m, &opt);
  return p;
}
}  // namespace

TEST(IdupProtect, EncryptThenSignCarriesTheEnvelope) {
  IdupWorld w;
  Protected p = protect(w, 6, 0x400, 0x800, "hello", true);
  ASSERT_EQ(p.major, GSS_S_COMPLETE) << p.minor;
  KitTempDir d;
  kitWriteFile(d.file("m.der"), p.bytes);
  const std::string parsed = kitRun("openssl asn1parse -inform DER -in " + d.file("m.der"));
  EXPECT_NE(parsed.find(":pkcs7-envelopedData"), std::string::npos) << parsed;
}
