// Validators over the test PKI's memory sources, and a clock the tests set.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/core/val/ntxvalclock.h"
#include "kit/core/val/ntxvalidator.h"
#include "kit/core/val/ntxvalmanager.h"
#include "kit/core/val/ntxvalmethod.h"
#include "val_pki.h"

// The sources of one validation; the method lists them, the test keeps them alive
// until create has returned (the validator holds duplicates).
struct ValSources {
  std::vector<std::unique_ptr<NTXDataSource>> owned;
  NTXDataSourceSet trust, certs, crls;
  NTXDataSource* add(NTXDataSource* s, NTXDataSourceSet& set) {
    owned.emplace_back(s);
    set.insert(s);
    return s;
  }
};

// The root trusted, every intermediate (and the untrusted roots) as certificates.
inline void valStandardSources(ValSources& s, const std::vector<std::string>& crlNames = {}) {
  ValPki& pki = ValPki::get();
  s.add(pki.source({"root"}), s.trust);
  std::vector<std::string> cas = ValPki::intermediates();
  cas.push_back("stray");
  cas.push_back("other");
  s.add(pki.source(cas), s.certs);
  if (!crlNames.empty()) s.add(pki.source({}, crlNames), s.crls);
}

// A validator of the kind (PKIX or native) over the sources; setup adjusts the method.
template <class Setup>
std::unique_ptr<NTXValidator> valMake(bool pkix, ValSources& s, Setup setup) {
  if (pkix) {
    NTXVALMethod::PKIX m(&s.trust, &s.certs, &s.crls, nullptr);
    setup(m);
    return std::unique_ptr<NTXValidator>(NTXValidator::create(m));
  }
  NTXVALMethod::X509 m(&s.trust, &s.certs, &s.crls, nullptr);
  setup(m);
  return std::unique_ptr<NTXValidator>(NTXValidator::create(m));
}
inline std::unique_ptr<NTXValidator> valMake(bool pkix, ValSources& s) {
  return valMake(pkix, s, [](NTXVALMethod::OBJECT&) {});
}

// The validation clock for one scope.
class ValClock {
 public:
  explicit ValClock(long now) {
    s_now = now;
    ntxval_setTimeSource(&ValClock::read);
  }
  ~ValClock() { ntxval_setTimeSource(nullptr); }
  void set(long now) { s_now = now; }
  void advance(long seconds) { s_now += seconds; }
  static long read() { return s_now; }

 private:
  static long s_now;
};
