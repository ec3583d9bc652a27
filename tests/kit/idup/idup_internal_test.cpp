// Helpers of the builder and the container manager that the exported functions do not
// show: RC2 parameters, contents octets, serial-number comparison, OCSP settings.
#include <gtest/gtest.h>

#include <string>

#include "kit/core/val/ntxvalmethod.h"
#include "kit/idup/vexa_gssenv/src/vexaccon.h"
#include "kit/idup/vexa_pkcs7/src/vexabuilder.h"
#include "kit/idup/vexa_pkcs7/src/vexaenvpki.h"
#include "kit/idup/vexa_pkcs7/src/vexamsg.h"
#include "kit_test_util.h"

namespace {
std::string derOf(const NTXASNObject& o) {
  NTXASNBuffer b;
  vexaEncode(o, b);
  return kitHex(b);
}
}  // namespace

TEST(IdupInternal, Rc2ParametersTable) {
  NTXASNBuffer iv;
  iv.append(reinterpret_cast<const unsigned char*>("\x01\x02\x03\x04\x05\x06\x07\x08"), 8);
  const struct {
    int bits;
    const char* der;  // hex of the parameter, empty when left unset
  } rows[] = {{32, "04 08 01 02 03 04 05 06 07 08"},
              {40, "30 0E 02 02 00 A0 04 08 01 02 03 04 05 06 07 08"},
              {64, "30 0D 02 01 78 04 08 01 02 03 04 05 06 07 08"},
              {128, "30 0D 02 01 3A 04 08 01 02 03 04 05 06 07 08"},
              {1024, "30 0E 02 02 04 00 04 08 01 02 03 04 05 06 07 08"},
              {0, ""},
              {1025, ""}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.bits);
    NTXVEXARC2CBCParameter p;
    NTXVEXAPKCS7Builder::setRC2Parameters(p, iv, r.bits);
    if (*r.der) {
      EXPECT_EQ(derOf(p), r.der);
    } else {
      EXPECT_LT(p.selected(), 0);
    }
  }
}

TEST(IdupInternal, ContentOctetsTable) {
  const struct {
    const char* name;
    std::string in, out;
  } rows[] = {{"short length", kitBytes("04 03 61 62 63"), "abc"},
              {"long length", kitBytes("04 81 03 61 62 63"), "abc"},
              {"high tag number", kitBytes("1f 81 02 02 61 62"), "ab"},
              {"empty", "", ""}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    NTXASNBuffer in, out;
    in.append(reinterpret_cast<const unsigned char*>(r.in.data()), static_cast<unsigned>(r.in.size()));
    NTXVEXAPKCS7Builder::getContentOctets(in, out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.get_storage()), out.get_length()), r.out);
  }
}

TEST(IdupInternal, SerialNumbersIgnoreLeadingZeros) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } rows[] = {{"02 02 00 80", "02 01 80", true}, {"02 02 00 7f", "02 01 7f", true},
              {"02 01 00", "02 01 00", true},    {"02 01 80", "02 01 81", false},
              {"02 02 01 00", "02 01 01", false}};
  for (const auto& r : rows) {
    NTXASNInteger a, b;
    ASSERT_EQ(kitDecodeHex(a, r.a), 0);
    ASSERT_EQ(kitDecodeHex(b, r.b), 0);
    EXPECT_EQ(NTXVEXAGSSEnvPKI::compareSerialNumbers(a, b) == 0, r.equal) << r.a << " / " << r.b;
  }
}

TEST(IdupInternal, OcspSettingsIntoTheMethod) {
  VEXAValEnv s;
  s.ocspEnable = true;
  s.ocspNonceCheck = true;
  s.ocspNonceGeneration = false;
  s.ocspNonceSize = 24;
  s.setText(s.ocspUrl, "http://127.0.0.1:9/", false);
  NTXDataSourceSet none;
  NTXVALMethod::X509 m(&none, &none, &none, nullptr);
  int status = -1;
  EXPECT_EQ(add_ocsp_to_method(s, false, m, status), 0u);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(m.ocspEnable);
  EXPECT_TRUE(m.ocspNonceCheck);
  EXPECT_TRUE(m.ocspNonceGeneration);
  EXPECT_EQ(m.ocspNonceSize, 24);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.ocspURL.getValue()), m.ocspURL.getLength()),
            "http://127.0.0.1:9/");
  EXPECT_NE(m.ocspClient, nullptr);
  EXPECT_NE(m.crlHttpClient, nullptr);
}
