// Eight threads validate through duplicates of one manager, over one CRL cache, one
// HTTP CRL source (python's http.server) and one OCSP cache (openssl's responder).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/http/http_server_util.h"
#include "kit/core/http/ntxocspclient.h"
#include "kit/core/val/ntxcrlcachemgr.h"
#include "kit/core/val/ntxhttpdatasource.h"
#include "kit/core/val/ntxocspcache.h"
#include "val_util.h"

namespace {
// Five cases over six rounds in eight threads give 240 validations. The threads only count
// mismatches, and the main thread judges the totals after the joins.
TEST(ValThreads, DuplicatedManagersOverSharedSources) {
  ValPki& pki = ValPki::get();
  ASSERT_TRUE(pki.ok());
  KitTempDir logs;
  // The leaves' distribution points end in /int.crl and the intermediates' in /root.crl, so the
  // served directory must hold the CRLs under exactly these names.
  pki.sh("mkdir -p www && cp int.crl root.crl www/");
  PeerProcess files({"/usr/bin/python3", "-u", "-m", "http.server", std::to_string(pki.httpPort), "--bind",
                     "127.0.0.1", "--directory", pki.path("www")},
                    logs.file("server.log"), "Serving HTTP on");
  ASSERT_TRUE(files.ok());
  PeerProcess responder({"openssl", "ocsp", "-port", std::to_string(pki.ocspPort), "-index", "int/index.txt", "-CA",
                         "int.pem", "-rsigner", "responder.pem", "-rkey", "responder.key", "-nmin", "60", "-ignore_err"},
                        logs.file("responder.log"), "waiting for OCSP client connections", pki.dir().path());
  ASSERT_TRUE(responder.ok());

  std::unique_ptr<NTXMemoryDataSource> directory(pki.source({}, {"int", "root"}));
  ValSources s;
  valStandardSources(s);
  s.add(new NTXCRLCacheManager(*directory, 0, 0), s.crls);
  s.add(new NTXHttpDataSource(nullptr, true, 50), s.crls);
  NTXOcspCache ocspCache(256);
  NTXValidatorContainer* list = new NTXValidatorContainer(1);
  NTXVALManager manager(list, NTXVALManager::OWNER);
  // One native and one PKIX validator go into the same list. Both methods point at the one
  // ocspCache on the stack, which is declared before the manager and so destroyed after it.
  for (bool pkix : {false, true})
    list->set.insert(valMake(pkix, s, [&](NTXVALMethod::OBJECT& m) {
                       m.ocspEnable = true;
                       m.ocspClient = new NTXOcspClient(65536, true, 30);
                       m.ocspCache = &ocspCache;
                     }).release());

  // "deep" fails because its issuer "sub" is itself a CA below "pl0", whose pathlen:0 allows no
  // further CA. "plain" names neither a distribution point nor a responder and must still pass.
  struct Case {
    const char* cert;
    int code;
  } cases[] = {{"good", 0}, {"revoked", NTXVAL_ERR_REVOKED_CERT}, {"expired", NTXVAL_ERR_CERT_EXPIRED},
               {"plain", 0}, {"deep", NTXVAL_ERR_BASIC_CONSTRAINTS_PATHLENGTH_EXCEEEDED}};
  std::atomic<int> wrong{0}, done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Each thread decodes its own certificates, as each connection of a caller does: an
    // ASN.1 object caches its encoding on first use and is not shared between threads.
    std::vector<std::unique_ptr<NTXASNx509Certificate>> certs;
    for (const Case& c : cases) certs.push_back(pki.cert(c.cert));
    // t is copied because the loop goes on changing it, and the certificates move into the
    // closure. manager, cases and the counters are held by reference, so the threads must be
    // joined before this scope ends.
    threads.emplace_back([&, t, certs = std::move(certs)] {
      std::unique_ptr<NTXVALManager> mine(manager.duplicate());
      for (int round = 0; round < 6; ++round)
        for (size_t i = 0; i < certs.size(); ++i) {
          // Each thread starts at a different offset, so that different certificates are validated
          // at the same moment. Thread 3 begins with case 3 and reaches case 0 at i = 2, since (2
          // + 3) % 5 = 0.
          const size_t k = (i + static_cast<size_t>(t)) % certs.size();
          if (mine->validateCertificate(*certs[k], nullptr) != cases[k].code) ++wrong;
          ++done;
        }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // Without this count, a thread that skipped its work would pass unseen, because wrong would stay
  // 0.
  EXPECT_EQ(done.load(), 8 * 6 * 5);
}
}  // namespace
