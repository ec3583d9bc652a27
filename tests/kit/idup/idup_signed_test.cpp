// Signed data made by openssl: several signers in either order, nesting, and the
// weak digests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "idup_util.h"

namespace {

// One TLV of DER: where it starts, where its contents start, where it ends.
struct Tlv {
  std::size_t at, body, end;
};
// The children of the constructed element whose contents span [from, to).
std::vector<Tlv> children(const std::string& d, std::size_t from, std::size_t to) {
  std::vector<Tlv> out;
  std::size_t i = from;
  while (i + 2 <= to) {
    std::size_t len = static_cast<unsigned char>(d[i + 1]), hl = 2;
    if (len & 0x80) {
      const std::size_t k = len & 0x7f;
      len = 0;
      for (std::size_t j = 0; j < k; ++j) len = (len << 8) | static_cast<unsigned char>(d[i + 2 + j]);
      hl += k;
    }
    out.push_back(Tlv{i, i + hl, i + hl + len});
    i += hl + len;
  }
  return out;
}
// The signer infos SET of a signed-data ContentInfo.
Tlv signerInfos(const std::string& d) {
  const Tlv ci = children(d, 0, d.size())[0];
  const Tlv explicitContent = children(d, ci.body, ci.end)[1];
  const Tlv sd = children(d, explicitContent.body, explicitContent.end)[0];
  return children(d, sd.body, sd.end).back();
}
std::string swapSigners(const std::string& d) {
  const Tlv set = signerInfos(d);
  const std::vector<Tlv> s = children(d, set.body, set.end);
  EXPECT_EQ(s.size(), 2u);
  return d.substr(0, set.body) + d.substr(s[1].at, s[1].end - s[1].at) + d.substr(s[0].at, s[0].end - s[0].at) +
         d.substr(set.end);
}
// Breaks the signature of the signer info at index i (its last byte).
std::string breakSigner(std::string d, std::size_t i) {
  const Tlv set = signerInfos(d);
  const std::vector<Tlv> s = children(d, set.body, set.end);
  d[s[i].end - 1] ^= 0x01;
  return d;
}

struct SignedResult {
  OM_uint32 major, minor;
  std::string originator, data;
};
SignedResult openSigned(IdupWorld& w, const std::string& m) {
  SignedResult r{};
  OM_uint32 x;
  idup_se_pidu_information info = idup_se_alloc_pidu_information(&x);
  gss_buffer_desc msg = idupText(m), out{0, nullptr};
  r.major = idup_se_singlebuffer_unprotect(w.env, &msg, nullptr, &r.minor, &out, info);
  if (info->originator->value) r.originator = static_cast<char*>(info->originator->value);
  if (out.value) r.data.assign(static_cast<char*>(out.value), out.length);
  gss_release_buffer(&x, &out);
  idup_se_release_pidu_information(&x, &info);
  return r;
}

struct SignedFiles {
  KitTempDir dir;
  std::string sh(const std::string& cmd) {
    IdupFixture& f = idupFixture();
    int st = 0;
    kitRun("cd '" + f.folder + "' && { " + cmd + "; } 2>&1", &st);
    EXPECT_EQ(st, 0) << cmd;
    return "";
  }
};
const char* kSign = "openssl cms -sign -binary -nodetach -outform DER";

}  // namespace

TEST(IdupSigned, TwoSignersInEitherOrder) {
  IdupWorld w;
  SignedFiles s;
  const std::string out = s.dir.file("two.der");
  s.sh("printf 'two signers' > two.txt && " + std::string(kSign) +
       " -md sha256 -signer user.pem -inkey user.key -signer signer.pem -inkey signer.key -in two.txt -out " + out);
  const std::string two = kitReadFile(out);
  for (const std::string& m : {two, swapSigners(two)}) {
    SignedResult r = openSigned(w, m);
    EXPECT_EQ(r.major, GSS_S_COMPLETE);
    EXPECT_EQ(r.minor, 34u);
    EXPECT_EQ(r.data, "two signers");
    EXPECT_EQ(r.originator.rfind("retreived from cert\n", 0), 0u) << r.originator;
  }
  // One signature broken: that signer is skipped and the other one verifies the message.
  for (const std::string& m : {breakSigner(two, 0), breakSigner(two, 1), swapSigners(breakSigner(two, 0)),
                               swapSigners(breakSigner(two, 1))}) {
    SignedResult r = openSigned(w, m);
    EXPECT_EQ(r.major, GSS_S_COMPLETE) << r.minor;
    EXPECT_EQ(r.data, "two signers");
  }
  // Both broken: nobody verified.
  SignedResult none = openSigned(w, breakSigner(breakSigner(two, 0), 1));
  EXPECT_EQ(none.major, GSS_S_FAILURE);
  EXPECT_EQ(none.minor, 33u);
}

TEST(IdupSigned, TheLastSignerExaminedDecides) {
  IdupWorld w;
  SignedFiles s;
  // Two signers, but only the first signer's certificate in the message.
  const std::string out = s.dir.file("one-cert.der");
  s.sh("printf 'one cert' > one.txt && " + std::string(kSign) +
       " -nocerts -certfile user.pem -md sha256 -signer user.pem -inkey user.key -signer signer.pem -inkey signer.key"
       " -in one.txt -out " + out);
  const std::string m = kitReadFile(out);
  int passed = 0, unknownLast = 0;
  for (const std::string& x : {m, swapSigners(m)}) {
    SignedResult r = openSigned(w, x);
    if (r.major == GSS_S_COMPLETE) {
      ++passed;
      EXPECT_EQ(r.data, "one cert");
    } else if (r.minor == 19u) {
      ++unknownLast;
      EXPECT_TRUE(r.data.empty());
      EXPECT_TRUE(r.originator.empty());
    }
  }
  // With the unknown signer first the known one verifies; with it last its 19 stands.
  EXPECT_EQ(passed, 1);
  EXPECT_EQ(unknownLast, 1);
}

// The content (SignedData or EnvelopedData) of a ContentInfo.
Tlv contentIn(const std::string& d) {
  const Tlv ci = children(d, 0, d.size())[0];
  const Tlv explicitContent = children(d, ci.body, ci.end)[1];
  return children(d, explicitContent.body, explicitContent.end)[0];
}
// The members of that content (its contents octets).
std::string membersOf(const std::string& d) {
  const Tlv c = contentIn(d);
  return d.substr(c.body, c.end - c.body);
}
// A signed message whose encapsulated content is an OCTET STRING of a content's members,
// with that OCTET STRING turned into the content itself (same length, another tag): the
// signature over the members stays valid.
std::string octetsAsContent(std::string d) {
  const Tlv sd = contentIn(d);
  const Tlv encap = children(d, sd.body, sd.end)[2];
  const Tlv explicitContent = children(d, encap.body, encap.end)[1];
  d[children(d, explicitContent.body, explicitContent.end)[0].at] = 0x30;
  return d;
}
// An enveloped message of data whose encrypted content is declared signed data instead.
std::string envelopedAsSigned(std::string d) {
  const Tlv ed = contentIn(d);
  const Tlv eci = children(d, ed.body, ed.end)[2];
  d[children(d, eci.body, eci.end)[0].end - 1] = 0x02;  // 1.2.840.113549.1.7.1 -> .2
  return d;
}

TEST(IdupSigned, NestingIsBoundedAtFourLayers) {
  IdupWorld w;
  SignedFiles s;
  IdupFixture& f = idupFixture();
  // Signed and enveloped layers in turn: a signed layer carries the envelope below it,
  // an envelope the whole signed message below it.
  s.sh("printf 'deep' > n0.txt && " + std::string(kSign) + " -md sha256 -signer user.pem -inkey user.key -in n0.txt -out n1.der");
  for (int i = 2; i <= 5; ++i) {
    const std::string below = "n" + std::to_string(i - 1) + ".der", made = "n" + std::to_string(i) + ".der";
    if (i % 2 == 0) {
      s.sh("openssl cms -encrypt -aes256 -binary -outform DER -in " + below + " -out " + made + " user.pem");
      kitWriteFile(f.file(made), envelopedAsSigned(kitReadFile(f.file(made))));
    } else {
      kitWriteFile(f.file(made + ".in"), membersOf(kitReadFile(f.file(below))));
      s.sh(std::string(kSign) + " -econtent_type 1.2.840.113549.1.7.3 -md sha256 -signer user.pem -inkey user.key -in " +
           made + ".in -out " + made);
      kitWriteFile(f.file(made), octetsAsContent(kitReadFile(f.file(made))));
    }
  }
  SignedResult four = openSigned(w, kitReadFile(f.file("n4.der")));
  EXPECT_EQ(four.major, GSS_S_COMPLETE) << four.minor;
  EXPECT_EQ(four.data, "deep");
  SignedResult five = openSigned(w, kitReadFile(f.file("n5.der")));
  EXPECT_EQ(five.major, GSS_S_FAILURE);
  EXPECT_EQ(five.minor, 65u);
}

TEST(IdupSigned, TheInnermostSignedLayerNamesTheOriginator) {
  IdupWorld w;
  SignedFiles s;
  IdupFixture& f = idupFixture();
  // User signs the data, the envelope holds that message, Signer signs the envelope.
  s.sh("printf 'layered' > o0.txt && " + std::string(kSign) +
       " -md sha256 -signer user.pem -inkey user.key -in o0.txt -out o1.der && "
       "openssl cms -encrypt -aes256 -binary -outform DER -in o1.der -out o2.der user.pem");
  kitWriteFile(f.file("o2.der"), envelopedAsSigned(kitReadFile(f.file("o2.der"))));
  kitWriteFile(f.file("o3.der.in"), membersOf(kitReadFile(f.file("o2.der"))));
  s.sh(std::string(kSign) + " -econtent_type 1.2.840.113549.1.7.3 -md sha256 -signer signer.pem -inkey signer.key "
       "-in o3.der.in -out o3.der");
  kitWriteFile(f.file("o3.der"), octetsAsContent(kitReadFile(f.file("o3.der"))));
  SignedResult r = openSigned(w, kitReadFile(f.file("o3.der")));
  ASSERT_EQ(r.major, GSS_S_COMPLETE) << r.minor;
  EXPECT_EQ(r.data, "layered");
  EXPECT_NE(r.originator.find("CN=User"), std::string::npos) << r.originator;
  EXPECT_EQ(r.originator.find("CN=Signer"), std::string::npos) << r.originator;
}

TEST(IdupSigned, DataThatIsAMessageIsReturnedAsItIs) {
  IdupWorld w;
  SignedFiles s;
  s.sh("printf 'inner' > d0.txt && " + std::string(kSign) +
       " -md sha256 -signer user.pem -inkey user.key -in d0.txt -out d1.der && " + kSign +
       " -md sha256 -signer user.pem -inkey user.key -in d1.der -out d2.der");
  IdupFixture& f = idupFixture();
  SignedResult r = openSigned(w, kitReadFile(f.file("d2.der")));
  EXPECT_EQ(r.major, GSS_S_COMPLETE) << r.minor;
  EXPECT_EQ(r.data, kitReadFile(f.file("d1.der")));
}

TEST(IdupSigned, WeakDigestVerifies) {
  IdupWorld w;
  SignedFiles s;
  s.sh("printf 'md5' > md5.txt && " + std::string(kSign) +
       " -md md5 -signer user.pem -inkey user.key -in md5.txt -out md5.der");
  SignedResult r = openSigned(w, kitReadFile(idupFixture().file("md5.der")));
  EXPECT_EQ(r.major, GSS_S_COMPLETE) << r.minor;
  EXPECT_EQ(r.data, "md5");
}
