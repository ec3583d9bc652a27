// The key info helpers: every accessor of a PKCS#8 RSA key writes its entry and exit
// records under the common component.
#include <gtest/gtest.h>

#include <string>

#include "kit/pkcs11/src/ntxkeyinfo.h"
#include "kit_openssl.h"
#include "kit_test_util.h"
#include "kit_trace.h"

namespace {

// All sixteen accessors are called while a capture runs, and the records are then counted by
// function name. The values themselves are checked for the modulus length and the public exponent
// only.
TEST(P11KeyInfo, PrivateKeyNumbersAreTracedUnderTheCommonComponent) {
  KitTempDir dir;
  kitSh(dir, "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out k.pem 2>/dev/null && "
             "openssl pkcs8 -topk8 -nocrypt -in k.pem -outform DER -out k.p8");
  const std::string der = kitFile(dir, "k.p8");
  NTXPrivateKeyInfo info(NTXBuffer(der.data(), der.size()));
  // Started after the key has been parsed, so the records counted below come from the calls in
  // this test and not from the constructor.
  KitTraceCapture trace;
  const NTXBuffer one("\x01", 1);
  // 1024 / 8 = 128. The modulus has its top bit set, so its DER INTEGER carries a leading zero
  // byte and 129 content bytes; 128 shows that this byte is not in the result.
  EXPECT_EQ(info.getModulus(true).getLength(), 128u);
  // 01 00 01 is 65537, the exponent openssl genpkey uses when none is asked for.
  EXPECT_EQ(info.getPublicExponent().compare(NTXBuffer("\x01\x00\x01", 3)), 0);
  info.getPrivateExponent(true);
  info.getPrime1(true);
  info.getPrime2(true);
  info.getExponent1(true);
  info.getExponent2(true);
  info.getCoefficient(true);
  // The inner call enters getModulus a second time, which is why the loop below asks for at least
  // one entry and not for exactly one.
  info.setModulus(info.getModulus(false));
  info.setPublicExponent(one);
  info.setPrivateExponent(one);
  info.setPrime1(one);
  info.setPrime2(one);
  info.setExponent1(one);
  info.setExponent2(one);
  info.setCoefficient(one);
  const std::vector<TraceRecord> records = trace.stop();
  for (const char* name :
       {"getModulus", "getPublicExponent", "getPrivateExponent", "getPrime1", "getPrime2", "getExponent1",
        "getExponent2", "getCoefficient", "setModulus", "setPublicExponent", "setPrivateExponent", "setPrime1",
        "setPrime2", "setExponent1", "setExponent2", "setCoefficient"}) {
    const std::string full = std::string("NTXPrivateKeyInfo::") + name + "()";
    const int entries = KitTraceCapture::count(records, NTXTRACE_COMP_COMMON, NTXTRACE_TYPE_ENTRY, full);
    // Without this check a function that traces nothing would pass the next line with 0 exits for
    // 0 entries.
    EXPECT_GE(entries, 1) << full;
    EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_COMMON, NTXTRACE_TYPE_EXIT, full), entries) << full;
  }
}

TEST(P11KeyInfo, OneHelperObjectIsAssignedToAnother) {
  KitTempDir dir;
  kitSh(dir, "for k in a b; do openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out $k.pem 2>/dev/null && "
             "openssl pkcs8 -topk8 -nocrypt -in $k.pem -outform DER -out $k.p8 && "
             "openssl pkey -in $k.pem -pubout -outform DER -out $k.spki; done");
  const std::string spkiA = kitFile(dir, "a.spki"), spkiB = kitFile(dir, "b.spki");
  const std::string p8A = kitFile(dir, "a.p8"), p8B = kitFile(dir, "b.p8");
  // Two equal keys would let every comparison below hold even if the assignment did nothing.
  ASSERT_NE(spkiA, spkiB);
  const NTXSubjectPublicKeyInfo publicA(NTXBuffer(spkiA.data(), spkiA.size()));
  NTXSubjectPublicKeyInfo publicB(NTXBuffer(spkiB.data(), spkiB.size()));
  publicB = publicA;
  EXPECT_EQ(publicB.getModulus(false).compare(publicA.getModulus(false)), 0);
  // The whole encoding is compared after the single number, so a part that the assignment left
  // behind would show up here.
  const NTXBuffer publicDER = publicB.getDER();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(publicDER.getValue()), publicDER.getLength()), spkiA);

  const NTXPrivateKeyInfo privateA(NTXBuffer(p8A.data(), p8A.size()));
  NTXPrivateKeyInfo privateB(NTXBuffer(p8B.data(), p8B.size()));
  privateB = privateA;
  EXPECT_EQ(privateB.getPrime1(false).compare(privateA.getPrime1(false)), 0);
  const NTXBuffer privateDER = privateB.getDER();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(privateDER.getValue()), privateDER.getLength()), p8A);
  // Assigning an object to itself keeps it.
  NTXPrivateKeyInfo& same = privateB;
  // The reference names privateB itself; an operator that dropped its own contents before copying
  // would lose the key here.
  privateB = same;
  const NTXBuffer again = privateB.getDER();
  EXPECT_EQ(again.compare(privateDER), 0);
}

}  // namespace
