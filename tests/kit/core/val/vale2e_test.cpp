// End to end: a program linked only with the core library validates the test PKI's
// certificates through a manager of a native and a PKIX validator, with trust points
// over a key database made through the store, intermediates in a memory source, CRLs
// behind a CRL cache or at HTTP distribution points (python's http.server), or OCSP
// at openssl's responder; every code must be openssl's verdict through a fixed map of
// its error numbers, and every built chain openssl's -show_chain reversed.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "core/http/http_server_util.h"
#include "core/http/peers_util.h"
#include "val_pki.h"

namespace {
// openssl verify's error numbers and the validation codes that mean the same.
const std::map<int, int> kOpensslToKit = {
    {0, 0},        // ok
    {8, 575012},   // CRL signature failure
    {9, 575017},   // certificate is not yet valid
    {10, 575018},  // certificate has expired
    {11, 575036},  // CRL is not yet valid
    {12, 575037},  // CRL has expired
    {19, 575009},  // self-signed certificate in chain
    {20, 575010},  // unable to get local issuer certificate
    {23, 575032},  // certificate revoked
    {25, 575027},  // path length constraint exceeded
    {47, 575049},  // permitted subtree violation
    {48, 575050},  // excluded subtree violation
};

std::string field(const std::string& out, const std::string& key) {
  const size_t at = out.find(key);
  if (at == std::string::npos) return "";
  const size_t end = out.find_first_of(" \n", at + key.size());
  return out.substr(at + key.size(), end - at - key.size());
}

class ValEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pki().ok()); }
  static ValPki& pki() { return ValPki::get(); }
  std::string run(const std::string& args, int* status) {
    return kitRun("cd '" + pki().dir().path() + "' && env -i " + std::string(ZOR_KIT_VAL_E2E) + " " + args + " 2>&1",
                  status);
  }
  // openssl verify's verdict (a kit code through the map) and its chain, leaf first.
  int opensslVerify(const std::string& cert, const std::string& crls, std::vector<std::string>* chain) {
    std::string cmd = "openssl verify -show_chain -CAfile root.pem -untrusted ints.pem";
    if (!crls.empty()) cmd += " -crl_check_all";
    std::istringstream list(crls);
    for (std::string c; std::getline(list, c, ',');) cmd += " -CRLfile " + c + ".pem";
    int status = 0;
    const std::string out = kitRun("cd '" + pki().dir().path() + "' && " + cmd + " " + cert + ".pem 2>&1", &status);
    int err = 0;
    const size_t at = out.find("error ");
    if (at != std::string::npos) err = std::atoi(out.c_str() + at + 6);
    else if (out.find(": OK") == std::string::npos) err = -1;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);) {
      if (l.rfind("depth=", 0) != 0) continue;
      std::string subject = l.substr(l.find(": ") + 2);
      const size_t u = subject.find(" (untrusted)");
      if (u != std::string::npos) subject.resize(u);
      chain->push_back(subject);
    }
    auto it = kOpensslToKit.find(err);
    EXPECT_NE(it, kOpensslToKit.end()) << "openssl's error " << err << " is not in the map:\n" << out;
    return it == kOpensslToKit.end() ? -1 : it->second;
  }
  std::string subjectOf(const std::string& file) {
    const std::string s = pki().sh("openssl x509 -in " + file + " -inform DER -noout -subject");
    return s.substr(8, s.find('\n') - 8);
  }
};

TEST_F(ValEndToEnd, TheManagerAgreesWithOpenssl) {
  int status = 0;
  pki().sh("mkdir -p kdb");
  std::string out = run("setup kdb/trust pw root.der stray.der int.der", &status);
  ASSERT_EQ(status, 0) << out;
  pki().sh("cat int.pem pl0.pem sub.pem nc.pem > ints.pem && mkdir -p www && cp int.crl root.crl www/");
  // The distribution points name this port.
  KitTempDir logs;
  PeerProcess files({"/usr/bin/python3", "-u", "-m", "http.server", std::to_string(pki().httpPort), "--bind",
                     "127.0.0.1", "--directory", pki().path("www")},
                    logs.file("server.log"), "Serving HTTP on");
  ASSERT_TRUE(files.ok());
  struct Row {
    const char* what;
    const char* cert;
    const char* crls;  // memory CRLs, also given to openssl
    bool http;
  } rows[] = {
      {"good", "good", "", false},
      {"expired", "expired", "", false},
      {"not yet valid", "notyet", "", false},
      {"wrong CA", "otherleaf", "", false},
      {"path too long", "deep", "", false},
      {"name not permitted", "outside", "", false},
      {"name excluded", "excluded", "", false},
      {"name inside", "inside", "", false},
      {"revoked by CRL", "revoked", "int.crl,root.crl", false},
      {"good by CRL", "good", "int.crl,root.crl", false},
      {"CRL expired", "good", "int_expired.crl,root.crl", false},
      {"CRL not yet valid", "good", "int_notyet.crl,root.crl", false},
      {"CRL signature wrong", "good", "int_otherkey.crl,root.crl", false},
      {"revoked by an HTTP CRL", "revoked", "", true},
      {"good by HTTP CRLs", "good", "", true},
  };
  const std::string ints = "--ints int.der,pl0.der,sub.der,nc.der";
  for (const Row& r : rows) {
    std::string args = "validate kdb/trust pw " + ints;
    std::string crlsForOpenssl = r.crls;
    if (*r.crls) args += std::string(" --crls ") + r.crls;
    if (r.http) {
      args += " --http";
      crlsForOpenssl = "int.crl,root.crl";
    }
    out = run(args + " " + r.cert + ".der", &status);
    ASSERT_EQ(status, 0) << r.what << "\n" << out;
    std::vector<std::string> chain;
    const int verdict = opensslVerify(r.cert, crlsForOpenssl, &chain);
    const std::string key = std::string(r.cert) + ".der ";
    EXPECT_EQ(field(out, key + "native "), std::to_string(verdict)) << r.what << "\n" << out;
    EXPECT_EQ(field(out, key + "native " + field(out, key + "native ") + " pkix "), std::to_string(verdict)) << r.what;
    EXPECT_EQ(field(out, "manager "), std::to_string(verdict)) << r.what;
    if (verdict == 0) {
      // Our chain, anchor first, is openssl's reversed (the anchor is the trusted root).
      const size_t at = out.find("chain " + key);
      ASSERT_NE(at, std::string::npos) << out;
      std::istringstream words(out.substr(at + 6 + key.size(), out.find('\n', at) - at - 6 - key.size()));
      std::vector<std::string> ours;
      for (std::string w; words >> w;) ours.push_back(w == "anchor" ? subjectOf("root.der") : subjectOf(w));
      std::vector<std::string> theirs(chain.rbegin(), chain.rend());
      EXPECT_EQ(ours, theirs) << r.what;
    }
  }
}

TEST_F(ValEndToEnd, OcspRowsAgreeWithOpensslsClient) {
  int status = 0;
  pki().sh("mkdir -p kdb2");
  std::string out = run("setup kdb2/trust pw root.der stray.der int.der", &status);
  ASSERT_EQ(status, 0) << out;
  KitTempDir logs;
  PeerProcess responder({"openssl", "ocsp", "-port", std::to_string(pki().ocspPort), "-index", "int/index.txt", "-CA",
                         "int.pem", "-rsigner", "responder.pem", "-rkey", "responder.key", "-nmin", "60", "-ignore_err"},
                        logs.file("responder.log"), "waiting for OCSP client connections", pki().dir().path());
  ASSERT_TRUE(responder.ok());
  for (const char* cert : {"good", "revoked"}) {
    out = run(std::string("validate kdb2/trust pw --ints int.der --ocsp ") + cert + ".der", &status);
    ASSERT_EQ(status, 0) << out;
    const std::string said = kitRun("cd '" + pki().dir().path() + "' && openssl ocsp -issuer int.pem -cert " + cert +
                                    ".pem -url http://127.0.0.1:" + std::to_string(pki().ocspPort) +
                                    " -CAfile root.pem 2>&1");
    const bool revoked = said.find(std::string(cert) + ".pem: revoked") != std::string::npos;
    ASSERT_TRUE(revoked || said.find(std::string(cert) + ".pem: good") != std::string::npos) << said;
    EXPECT_EQ(field(out, "manager "), revoked ? "575032" : "0") << cert << "\n" << out;
  }
}
}  // namespace
