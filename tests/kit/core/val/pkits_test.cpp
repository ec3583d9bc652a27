// The RFC 5280 validator over the public path validation test suite's certificates
// and CRLs: its trust anchor as the only trust point, every other CA certificate in a
// certificate source, every CRL in a CRL source, CRL checking on.  Each end entity
// gets the code of the table.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxmemdatasrc.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/core/val/ntxvalidator.h"
#include "kit/core/val/ntxvalmethod.h"
#include "val_util.h"

namespace {
std::string pkitsCode(int code) { return code == 0 ? "0" : NTXUtility::getErrorString(code).c_str(); }

std::string pkitsRead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> pkitsList(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(n.substr(0, n.size() - suffix.size()));
  }
  closedir(d);
  return names;
}

template <class T>
T* pkitsDecode(const std::string& der) {
  if (der.empty()) return nullptr;
  std::unique_ptr<T> v(new T);
  try {
    NTXASNUtility::setDEREncoding(
        NTXASNCBuffer(reinterpret_cast<const unsigned char*>(der.data()), static_cast<unsigned>(der.size())), *v);
  } catch (const NTXException&) {
    return nullptr;
  }
  return v.release();
}

const std::string kPkitsDir = ZOR_PKITS_DIR;

class Pkits : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kPkitsDir.empty() || pkitsList(kPkitsDir + "/certs", ".crt").empty())
      GTEST_SKIP() << "the path validation test suite's files are not installed";
  }
  // The code of the end entity name (without ".crt") under the RFC 5280 validator.
  static int validate(const std::string& ee, std::string* unknown = nullptr) {
    static Fixture f;
    std::unique_ptr<NTXASNx509Certificate> c(pkitsDecode<NTXASNx509Certificate>(pkitsRead(kPkitsDir + "/certs/" + ee + ".crt")));
    if (!c) return -1;
    ValSources s;
    s.trust.insert(f.trust.get());
    s.certs.insert(f.certs.get());
    s.crls.insert(f.crls.get());
    std::unique_ptr<NTXValidator> v =
        valMake(true, s, [](NTXVALMethod::OBJECT& m) { static_cast<NTXVALMethod::X509&>(m).crlRevocationCheck = true; });
    const int rc = v->validateCertificate(*c, nullptr);
    if (unknown) *unknown = v->getValidationMethod()->unknownRevocationSubjectNames.c_str();
    return rc;
  }

 private:
  struct Fixture {
    Fixture() {
      NTXASNCertificateContainer* anchors = new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
      NTXASNCertificateContainer* cas = new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
      NTXASNCRLContainer* lists = new NTXASNCRLContainer(NTXOWNERSHIP_OWNER);
      for (const std::string& n : pkitsList(kPkitsDir + "/certs", ".crt")) {
        if (n.size() > 2 && n.compare(n.size() - 2, 2, "EE") == 0) continue;
        NTXASNx509Certificate* c = pkitsDecode<NTXASNx509Certificate>(pkitsRead(kPkitsDir + "/certs/" + n + ".crt"));
        if (c) (n == "TrustAnchorRootCertificate" ? anchors : cas)->push_back(c);
      }
      for (const std::string& n : pkitsList(kPkitsDir + "/crls", ".crl")) {
        NTXASNCertificateList* l = pkitsDecode<NTXASNCertificateList>(pkitsRead(kPkitsDir + "/crls/" + n + ".crl"));
        if (l) lists->push_back(l);
      }
      trust.reset(new NTXMemoryDataSource(anchors, new NTXASNCRLContainer(NTXOWNERSHIP_OWNER)));
      certs.reset(new NTXMemoryDataSource(cas, new NTXASNCRLContainer(NTXOWNERSHIP_OWNER)));
      crls.reset(new NTXMemoryDataSource(new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER), lists));
    }
    std::unique_ptr<NTXDataSource> trust, certs, crls;
  };
};

struct PkitsRow {
  const char* ee;
  int code;
};

#include "pkits_table.inc"

TEST_F(Pkits, EveryEndEntityGetsItsCode) {
  std::map<std::string, int> expected;
  for (const PkitsRow& r : kPkitsRows) expected[r.ee] = r.code;
  for (const std::string& ee : pkitsList(kPkitsDir + "/certs", ".crt")) {
    if (ee.size() < 2 || ee.compare(ee.size() - 2, 2, "EE") != 0) continue;
    auto it = expected.find(ee);
    const int got = validate(ee);
    if (it == expected.end()) {
      ADD_FAILURE() << "no row for " << ee << " (gives " << pkitsCode(got) << ")";
      continue;
    }
    EXPECT_EQ(pkitsCode(got), pkitsCode(it->second)) << ee;
  }
}
// Two CRLs of the CA that each cover only some reasons, key compromise in neither: the
// status is undetermined, the path accepted and the end entity listed as unknown.
TEST_F(Pkits, ReasonsNoCrlCoversLeaveTheStatusUnknown) {
  std::string unknown;
  EXPECT_EQ(pkitsCode(validate("InvalidonlySomeReasonsTest17EE", &unknown)), "0");
  EXPECT_NE(unknown.find("onlySomeReasons EE Certificate Test17"), std::string::npos) << unknown;
  // Between them the two CRLs of the other case cover every reason: nothing is unknown.
  EXPECT_EQ(pkitsCode(validate("ValidonlySomeReasonsTest18EE", &unknown)), "0");
  EXPECT_EQ(unknown.find("Test18"), std::string::npos) << unknown;
}
}  // namespace
