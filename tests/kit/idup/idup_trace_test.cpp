// The library's trace: started from VEXA_TRACE_FILE, switched by the trace functions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "idup_util.h"
#include "kit/idup/vexa_pkcs7/src/vexaenvpki.h"
#include "kit/idup/vexa_utils/src/vexaglobal.h"

namespace {
// A path of exactly n characters under d (folders of 200 characters on the way).
std::string pathOfLength(const KitTempDir& d, std::size_t n) {
  std::string p = d.path();
  // Each step adds 201 characters while more than 210 are missing, which leaves between 10 and 210
  // for the slash and the file name, below the usual limit of 255 for one name. With a folder path
  // of 20 characters and n = 1023, 1003 are missing, then 802, 601, 400 and 199: four folders, a
  // slash and 198 letters. The subtraction is unsigned, so n must not be less than the length of
  // d's path.
  while (n - p.size() > 210) {
    p += "/" + std::string(200, 'd');
    // The result is ignored: a second call with the same d finds the folders already there and
    // uses them again.
    mkdir(p.c_str(), 0700);
  }
  p += "/";
  p += std::string(n - p.size(), 't');
  return p;
}
// Asks the default trace object, which the whole process shares. A test that leaves it on would
// change what later tests see.
bool tracing() { return NTXTrace::s_defaultTracePtr->isTracing(VEXA_TRACE_COMPONENT, VEXA_RECORD_MESSAGE); }
}  // namespace

// The two long rows sit on either side of the limit: a path of 1023 characters starts the trace
// and one of 1024 does not. An empty value counts as no file.
TEST(IdupTrace, StartFromTheEnvironmentTable) {
  KitTempDir d;
  const struct {
    const char* name;
    std::string value;
    bool on;
  } rows[] = {{"1023 characters", pathOfLength(d, 1023), true},
              {"1024 characters", pathOfLength(d, 1024), false},
              {"empty", "", false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    setenv("VEXA_TRACE_FILE", r.value.c_str(), 1);
    startVEXATraceFromEnv();
    EXPECT_EQ(tracing(), r.on);
    // Runs for every row. Without it the trace started by the first row would still be on when the
    // second row expects it off.
    NTXTrace::s_defaultTracePtr->turnOff();
  }
  unsetenv("VEXA_TRACE_FILE");
}

TEST(IdupTrace, SwitchedByTheTraceFunctions) {
  KitTempDir d;
  unsetenv("VEXA_TRACE_FILE");
  // A null file name is refused with a status of its own, even though the other arguments are
  // plain zeros.
  EXPECT_EQ(ntxvexa_start_trace(nullptr, 0, 0, 0), NTXVEXA_S_TRACE_FAILED);
  const std::string file = d.file("vexa.trc");
  ASSERT_EQ(ntxvexa_start_trace(file.c_str(), 0, VEXA_TRACE_COMPONENT, 0xFFFFFFFFu), 0u);
  OM_uint32 minor = 0;
  gss_OID_set set = nullptr;
  // Called only to leave a record in the trace; the set it returns is released unused.
  gss_indicate_mechs(&minor, &set);
  gss_release_oid_set(&minor, &set);
  EXPECT_EQ(ntxvexa_stop_trace(), 0u);
  EXPECT_FALSE(tracing());
  const std::string text = kitReadFile(file);
  EXPECT_NE(text.find("gss_indicate_mechs()"), std::string::npos);
}

// The PKI interface traces its construction like every other operation of it.
TEST(IdupTrace, ThePkiInterfaceTracesItsConstruction) {
  KitTempDir d;
  unsetenv("VEXA_TRACE_FILE");
  const std::string file = d.file("pki.trc");
  ASSERT_EQ(ntxvexa_start_trace(file.c_str(), 0, VEXA_TRACE_COMPONENT, 0xFFFFFFFFu), 0u);
  {
    // The inner block ends the object's life before the trace is stopped, so that its construction
    // lies wholly within the traced stretch.
    NTXVEXAGSSEnvPKI pki;
    (void)pki;
  }
  EXPECT_EQ(ntxvexa_stop_trace(), 0u);
  const std::string text = kitReadFile(file);
  // The name has to occur twice, and the second search starts one character further on so as not
  // to find the same place again. A destructor's name would not match, since a tilde would follow
  // the colons.
  const std::size_t first = text.find("NTXVEXAGSSEnvPKI::NTXVEXAGSSEnvPKI");
  ASSERT_NE(first, std::string::npos);
  // One entry and one exit record.
  EXPECT_NE(text.find("NTXVEXAGSSEnvPKI::NTXVEXAGSSEnvPKI", first + 1), std::string::npos);
}

TEST(IdupTrace, CertificatesDecodeAndRecipientsComeFromTheContainer) {
  IdupWorld w;
  const std::string der = kitReadFile(idupFixture().file("user.der"));
  gss_buffer_desc cert = idupText(der), subject{0, nullptr}, issuer{0, nullptr}, serial{0, nullptr};
  ASSERT_EQ(ntxvexa_decode_cert(&cert, &subject, &issuer, &serial), 0u);
  EXPECT_EQ(std::string(static_cast<char*>(subject.value)), "CN=User,O=Idup Tests,C=US");
  // The text has 25 characters, so the length of 26 counts the terminating zero as well. That zero
  // is what lets the line above read the value as a C string.
  EXPECT_EQ(subject.length, 26u);
  // 203 as INTEGER contents octets: 00 CB.
  EXPECT_EQ(std::string(static_cast<char*>(serial.value), serial.length), std::string("\x00\xcb", 2));
  gss_name_t name = nullptr;
  // The decoded subject, issuer and serial go straight back in to find the same certificate in the
  // container.
  EXPECT_EQ(ntxvexa_import_recipient_cert(w.cc, &subject, &issuer, &serial, nullptr, nullptr, &name), 0u);
  OM_uint32 minor = 0;
  gss_release_name(&minor, &name);
  // An issuer without a serial is an argument error, 10. A subject alone is an accepted form, so
  // the unknown name below gets as far as the lookup and yields 57.
  EXPECT_EQ(ntxvexa_import_recipient_cert(w.cc, &subject, &issuer, nullptr, nullptr, nullptr, &name), 10u);
  const std::string nobody = "CN=Nobody";
  gss_buffer_desc none = idupText(nobody);
  EXPECT_EQ(ntxvexa_import_recipient_cert(w.cc, &none, nullptr, nullptr, nullptr, nullptr, &name), 57u);
  gss_release_buffer(&minor, &subject);
  gss_release_buffer(&minor, &issuer);
  gss_release_buffer(&minor, &serial);
  // Bytes after the certificate are left alone.
  const std::string followed = der + "trailing bytes";
  // The decoder has to go by the length inside the DER, not by that of the buffer, which is 14
  // bytes longer here.
  gss_buffer_desc longer = idupText(followed);
  ASSERT_EQ(ntxvexa_decode_cert(&longer, &subject, &issuer, &serial), 0u);
  EXPECT_EQ(std::string(static_cast<char*>(subject.value)), "CN=User,O=Idup Tests,C=US");
  gss_release_buffer(&minor, &subject);
  gss_release_buffer(&minor, &issuer);
  gss_release_buffer(&minor, &serial);
  // The same certificate as Base64 text names a recipient too.
  const std::string b64 = kitRun("base64 -w0 '" + idupFixture().file("user.der") + "'");
  gss_buffer_desc text = idupText(b64);
  ASSERT_EQ(ntxvexa_import_name(&text, 2, &name), 0u);
  gss_release_name(&minor, &name);
  const std::string junk = "not a certificate";
  gss_buffer_desc bad = idupText(junk);
  // Decoding and importing report the same status, 54, for bytes that are no certificate.
  EXPECT_EQ(ntxvexa_decode_cert(&bad, &subject, &issuer, &serial), 54u);
  EXPECT_EQ(ntxvexa_import_name(&bad, 1, &name), 54u);
}

// Records of the environment and token functions name their unit without extension
// (the trace keeps the last component of the unit's path).
TEST(IdupTrace, EnvironmentAndTokenRecordsNameTheirUnit) {
  KitTempDir d;
  const std::string file = d.file("units.trc");
  ASSERT_EQ(ntxvexa_start_trace(file.c_str(), 0, VEXA_TRACE_COMPONENT, 0xFFFFFFFFu), 0u);
  OM_uint32 minor = 0;
  // This call and the next three are meant to fail: each is given null or empty arguments, so
  // records are written without any credentials being set up.
  EXPECT_EQ(idup_establish_env(nullptr, nullptr, nullptr, nullptr, nullptr, &minor, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
            GSS_S_FAILURE);
  EXPECT_EQ(minor, 10u);
  EXPECT_EQ(ntxvexa_close_pkcs11token(nullptr), 10u);
  gss_buffer_desc empty{0, nullptr};
  gss_buffer_t held = &empty;
  EXPECT_EQ(vexa_abolish_creds(&held, &minor), static_cast<OM_uint32>(GSS_S_NO_CRED));
  EXPECT_EQ(idup_acquire_cred_with_auth(nullptr, &empty, 0, nullptr, nullptr, &minor, nullptr, nullptr, nullptr,
                                        nullptr),
            static_cast<OM_uint32>(GSS_S_FAILURE));
  EXPECT_EQ(ntxvexa_stop_trace(), 0u);
  const std::string text = kitReadFile(file);
  EXPECT_NE(text.find("One of the pointer output parameters was NULL"), std::string::npos);
  EXPECT_NE(text.find("idup_env"), std::string::npos);
  EXPECT_NE(text.find("iduppkcs11"), std::string::npos);
  // Finding "idup_env" would succeed on "idup_env.cpp" too, so the absence of the extension is
  // checked separately.
  EXPECT_EQ(text.find("idup_env.cpp"), std::string::npos);
  EXPECT_EQ(text.find("iduppkcs11.cpp"), std::string::npos);
  for (const char* unit : {"vexa_ccon", "idup_cred"}) {
    EXPECT_NE(text.find(unit), std::string::npos) << unit;
    EXPECT_EQ(text.find(std::string(unit) + ".cpp"), std::string::npos) << unit;
  }
}
