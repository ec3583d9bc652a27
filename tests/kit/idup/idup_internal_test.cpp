// Helpers of the builder and the container manager that the exported functions do not
// show: RC2 parameters, contents octets, serial-number comparison, OCSP settings.
#include <gtest/gtest.h>

#include <string>

#include "kit/core/val/ntxvalmethod.h"
#include "kit/idup/include/vexaidup.h"
#include "kit/idup/vexa_gssenv/src/vexaccon.h"
#include "kit/idup/vexa_name/src/vexaname.h"
#include "kit/idup/vexa_name/src/vexaoid.h"
#include "kit/idup/vexa_pkcs7/src/vexabuilder.h"
#include "kit/idup/vexa_pkcs7/src/vexaenvpki.h"
#include "kit/idup/vexa_pkcs7/src/vexamsg.h"
#include "kit/idup/vexa_utils/src/vexaglobal.h"
#include "kit_test_util.h"

namespace {
// Calls the builder, the PKI helper and the OCSP setup directly, mostly through tables whose rows
// pair an input with the expected result. Values are often encoded and read back before use, so
// that the code under test sees them in the state a received message would have. Failures that a
// return value does not tell apart are found through trace files: tracing is started, one
// operation runs, tracing is stopped, and only then is the file read. Output arguments tend to be
// filled beforehand, so that an output left untouched shows up.
std::string derOf(const NTXASNObject& o) {
  NTXASNBuffer b;
  vexaEncode(o, b);
  return kitHex(b);
}
}  // namespace

TEST(IdupInternal, Rc2ParametersTable) {
  NTXASNBuffer iv;
  // The length is given explicitly and the bytes are copied into the buffer, which every row then
  // uses as the same 8-byte vector.
  iv.append(reinterpret_cast<const unsigned char*>("\x01\x02\x03\x04\x05\x06\x07\x08"), 8);
  const struct {
    int bits;
    // The integer is not always the key size: 40 bits gives A0, or 160, 64 gives 78, or 120, and
    // 128 gives 3A, or 58, while 1024 is written as itself, 04 00. With 32 bits there is no
    // integer and the vector stands alone instead of inside a sequence.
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
      // A negative selection means that no alternative of the choice was set, which is how sizes
      // outside the range, here 0 and 1025, are left.
      EXPECT_LT(p.selected(), 0);
    }
  }
}

TEST(IdupInternal, ContentOctetsTable) {
  const struct {
    const char* name;
    // The header to skip varies in size. In the high tag number row 1f announces a longer tag, 81
    // has its top bit set and so continues it, 02 ends it, and the next 02 is the length, which
    // leaves 61 62.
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
  // Only leading zero bytes are ignored: 00 80 equals 80, though as signed integers they differ,
  // while 01 00 and 01 differ because that zero is at the end. A lone zero still equals itself.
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
    // Only equality is checked; the sign of a nonzero result is not relied on here.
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
  // Starts at -1 so that the 0 checked below must have been written by the call.
  int status = -1;
  EXPECT_EQ(add_ocsp_to_method(s, false, m, status), 0u);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(m.ocspEnable);
  EXPECT_TRUE(m.ocspNonceCheck);
  // The setting above was false, yet with the nonce check enabled generation comes out true: a
  // nonce can be checked in a response only if the request carried one.
  EXPECT_TRUE(m.ocspNonceGeneration);
  EXPECT_EQ(m.ocspNonceSize, 24);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.ocspURL.getValue()), m.ocspURL.getLength()),
            "http://127.0.0.1:9/");
  EXPECT_NE(m.ocspClient, nullptr);
  // The client for CRLs is expected as well, even though the URI argument of the call was false.
  EXPECT_NE(m.crlHttpClient, nullptr);
}

TEST(IdupInternal, UriServerSwitchesBothMethods) {
  for (const bool uri : {false, true}) {
    SCOPED_TRACE(uri);
    VEXAValEnv s;
    // The setting is kept in step with the argument passed below, so the two never contradict each
    // other in this test.
    s.uriCdpDisable = !uri;
    NTXDataSourceSet none;
    NTXVALMethod::X509 native(&none, &none, &none, nullptr);
    NTXVALMethod::PKIX pkix(&none, &none, &none, nullptr);
    NTXVALMethod::OBJECT* const methods[] = {&native, &pkix};
    for (NTXVALMethod::OBJECT* m : methods) {
      int status = -1;
      EXPECT_EQ(add_ocsp_to_method(s, uri, *m, status), 0u);
      EXPECT_EQ(status, 0);
      // The two kinds of distribution point exclude each other. With uri true, lookups by
      // directory name are disabled and those by URI enabled; with uri false it is the other way
      // round.
      EXPECT_EQ(m->dnCdpDisable, uri);
      EXPECT_EQ(m->uriCdpDisable, !uri);
    }
  }
}

TEST(IdupInternal, SignedMembersThatDoNotDecodeAreTraced) {
  // The explicit lengths are needed because some of these strings contain a zero byte, at which
  // the plain constructor would stop.
  const std::string version("\x02\x01\x01", 3), digests("\x31\x00", 2),
      content("\x30\x0b\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x01", 13), signers("\x31\x00", 2);
  // The order matters, as the failing column of the table is an index into this array.
  const char* const texts[] = {"Failed to decode signed data version", "Failed to decode signed data digestAlgorithm",
                               "Failed to decode signed data contentInfo",
                               "Failed to decode signed data certificates", "Failed to decode signed data signerInfos"};
  const struct {
    const char* name;
    std::string members;
    int failing;       // index into texts, -1 for none
    bool signersRead;  // what the call answers: the signer infos decoded
  } rows[] = {
      {"whole", version + digests + content + signers, -1, true},
      {"version of another type", std::string("\x04\x01\x01", 3) + digests + content + signers, 0, false},
      {"digest algorithms not a set", version + std::string("\x30\x00", 2) + content + signers, 1, false},
      {"content info not a sequence", version + digests + std::string("\x04\x00", 2) + signers, 2, false},
      {"certificate that is a number",
       version + digests + content + std::string("\xa0\x03\x02\x01\x05", 5) + signers, 3, false},
      {"no signer infos", version + digests + content, 4, false},
      // Reading goes on with the signer infos right where the failing member stood.
      {"no content info", version + digests + signers, 2, true},
  };
  KitTempDir d;
  int i = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row gets a trace file of its own, so a message from an earlier row cannot satisfy or
    // spoil a later check.
    const std::string file = d.file("members" + std::to_string(i++) + ".trc");
    ASSERT_EQ(ntxvexa_start_trace(file.c_str(), 0, VEXA_TRACE_COMPONENT, 0xFFFFFFFFu), 0u);
    NTXVEXASignedData sd(NTXASN_ORDINARY);
    const bool read = vexaReadSignedMembers(reinterpret_cast<const unsigned char*>(r.members.data()),
                                            static_cast<unsigned>(r.members.size()), sd);
    // Tracing is stopped before the file is read, so that the text searched below is complete.
    ASSERT_EQ(ntxvexa_stop_trace(), 0u);
    const std::string trace = kitReadFile(file);
    EXPECT_EQ(read, r.signersRead);
    // The loop covers the first four texts and demands that exactly the failing one is present.
    // The fifth is checked separately below, and only for the rows that settle it: a failure at an
    // earlier member may or may not bring the signer infos down with it.
    for (int t = 0; t < 4; ++t) EXPECT_EQ(trace.find(texts[t]) != std::string::npos, t == r.failing) << texts[t];
    if (r.failing < 0) {
      EXPECT_EQ(trace.find(texts[4]), std::string::npos);
    }
    if (r.failing == 4) {
      EXPECT_NE(trace.find(texts[4]), std::string::npos);
    }
  }
}

TEST(IdupInternal, EnvelopeRefusedBeforeItsRecipientsLeavesNoNamesOrAlgorithm) {
  const struct {
    const char* name;
    int type;
    unsigned status;
  } rows[] = {{"data, not an envelope", VEXA_OID_DATA, 20u},
              {"envelope without recipients", VEXA_OID_ENVELOPED_DATA, 10u}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    NTXVEXAPKCS7Builder b;
    NTXVEXAContentInfo built;
    vexaOidOf(r.type, built.contentType);
    if (r.type == VEXA_OID_DATA) {
      // The selected alternative has to agree with the content type set above: 0 goes with plain
      // data and 4 with the envelope.
      built.content.inner.select(0);
      built.content.inner.data.set_value(reinterpret_cast<const unsigned char*>("x"), 1);
    } else {
      built.content.inner.select(4);
      NTXVEXAEnvelopedData& ed = built.content.inner.envelopedData;
      ed.version.set_value(0);
      vexaOidOf(VEXA_OID_DATA, ed.encryptedContentInfo.contentType);
      // The recipient list stays empty on purpose. The content algorithm is filled in all the
      // same, so that the structure can be encoded and read back.
      NTXVEXAPKCS7Builder::setAlgorithm(ed.encryptedContentInfo.contentEncryptionAlgorithm, VEXA_OID_RSA_ENCRYPTION);
      NTXVEXAPKCS7Builder::setNullParameters(ed.encryptedContentInfo.contentEncryptionAlgorithm);
    }
    // As received: encoded and read back.
    NTXASNBuffer der(NTXASN_ORDINARY);
    vexaEncode(built, der);
    // The envelope is allocated on the heap and passed by address because the call may take it
    // over and clear the pointer.
    NTXVEXAContentInfo* envelope = new NTXVEXAContentInfo;
    ASSERT_EQ(vexaReadInto(der, *envelope), 0) << kitHex(der);
    // This pointer starts non-null and must be null after the call, so both refusals have to clear
    // it.
    NTXVEXAInternalNameSet* names = new NTXVEXAInternalNameSet;
    NTXVEXAContentInfo* out = nullptr;
    NTXASNAlgorithmID* algorithm = nullptr;
    EXPECT_EQ(b.parseEnvelopedData(&names, &envelope, &out, &algorithm), r.status);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(algorithm, nullptr);
    EXPECT_EQ(out, nullptr);
    // With status 10 the envelope has been taken from the caller, while with 20, where the type
    // was wrong from the start, the caller still holds it. The deletes below suit both cases,
    // since deleting a null pointer does nothing.
    EXPECT_EQ(envelope == nullptr, r.status == 10u);
    delete envelope;
    delete names;
  }
}

TEST(IdupInternal, ParseDataCopiesTheValueAndKeepsDataWithoutContent) {
  const struct {
    const char* name;
    bool withContent;
    std::string bytes;
    // The explicit length keeps the zero byte in the middle, which shows that the value is copied
    // by length and not as a C string.
    std::string expected;
  } rows[] = {{"no content", false, "", "held"},
              {"empty value", true, "", ""},
              {"bytes", true, std::string("a\0b", 3), std::string("a\0b", 3)}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    NTXVEXAPKCS7Builder b;
    NTXVEXAContentInfo ci;
    vexaOidOf(VEXA_OID_DATA, ci.contentType);
    // Declared outside the block below because given may point to it until the end of the row.
    NTXVEXAContentInfo again;
    const NTXVEXAContentInfo* given = &ci;
    if (r.withContent) {
      NTXASNBuffer in(NTXASN_ORDINARY);
      in.append(reinterpret_cast<const unsigned char*>(r.bytes.data()), static_cast<unsigned>(r.bytes.size()));
      ASSERT_EQ(b.buildData(in, ci), 0u);
      // Through the encoding, as a received message.
      NTXASNBuffer der(NTXASN_ORDINARY);
      vexaEncode(ci, der);
      ASSERT_EQ(vexaReadInto(der, again), 0);
      given = &again;
    }
    NTXBuffer data;
    // The earlier contents separate two cases that would otherwise look alike: a message without
    // content leaves "held" in place, while a present but empty value replaces it with nothing.
    data.assign(4, "held");
    EXPECT_EQ(b.parseData(*given, data), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.getValue()), data.getLength()), r.expected);
  }
}

TEST(IdupInternal, ClassifyingOperationsAreTraced) {
  NTXVEXAContentInfo ci;
  vexaOidOf(VEXA_OID_DATA, ci.contentType);
  NTXASNAlgorithmID sha(NTXASN_ORDINARY);
  NTXVEXAPKCS7Builder::setAlgorithm(sha, VEXA_OID_SHA256);
  const struct {
    const char* text;
    // The lambdas capture nothing and so convert to this pointer type; each takes both arguments
    // even where it uses one or none.
    void (*call)(const NTXVEXAContentInfo&, const NTXASNAlgorithmID&);
  } rows[] = {
      {"NTXVEXAPKCS7Builder::isContentTypeEqual",
       [](const NTXVEXAContentInfo& c, const NTXASNAlgorithmID&) {
         EXPECT_TRUE(NTXVEXAPKCS7Builder::isContentTypeEqual(&c, VEXAGetOID(VEXA_OID_DATA)));
       }},
      {"NTXVEXAPKCS7Builder::isValidContentType",
       [](const NTXVEXAContentInfo&, const NTXASNAlgorithmID&) {
         EXPECT_TRUE(NTXVEXAPKCS7Builder::isValidContentType(VEXAGetOID(VEXA_OID_ENVELOPED_DATA)));
       }},
      {"NTXVEXAPKCS7Builder::determineQualityOfSigning",
       [](const NTXVEXAContentInfo&, const NTXASNAlgorithmID& a) {
         EXPECT_EQ(NTXVEXAPKCS7Builder::determineQualityOfSigning(a), 4);
       }},
      {"NTXVEXAPKCS7Builder::determineDigestEncryptionAlgorithm",
       [](const NTXVEXAContentInfo&, const NTXASNAlgorithmID& a) {
         // SHA-256 is a digest and not a digest encryption algorithm, so the answer is false, but
         // the call must still leave its entry in the trace.
         EXPECT_FALSE(NTXVEXAPKCS7Builder::determineDigestEncryptionAlgorithm(a));
       }},
      {"NTXVEXAPKCS7Builder::setPKIInterface",
       [](const NTXVEXAContentInfo&, const NTXASNAlgorithmID&) {
         NTXVEXAPKCS7Builder b;
         b.setPKIInterface(nullptr);
       }},
  };
  KitTempDir d;
  int i = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    const std::string file = d.file("classify" + std::to_string(i++) + ".trc");
    ASSERT_EQ(ntxvexa_start_trace(file.c_str(), 0, VEXA_TRACE_COMPONENT, 0xFFFFFFFFu), 0u);
    r.call(ci, sha);
    ASSERT_EQ(ntxvexa_stop_trace(), 0u);
    // The operation is looked for by its name anywhere in the file, so other trace entries around
    // it do no harm.
    EXPECT_NE(kitReadFile(file).find(r.text), std::string::npos);
  }
}
