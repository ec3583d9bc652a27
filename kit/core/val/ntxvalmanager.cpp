/*
 * Puts one request to the validators in list order and reduces their answers to one result. Each
 * walk starts from the "no appropriate validator" code and tests the previous result before it
 * calls the next validator, so an empty list needs no case of its own. The manager either borrows
 * its list or deletes it, as the ownership flag says.
 */
#include "kit/core/val/ntxvalmanager.h"

#include <memory>

#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {
constexpr unsigned kVal = NTXTRACE_COMP_VAL;
const char kSource[] = "ntxvalmanager";
}  // namespace

NTXVALManager::NTXVALManager(NTXValidatorContainer* validators, const Ownership& owner)
    : list(validators), ownership(owner) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXVALManager::ctor");
  // A throw here skips the destructor.
  if (!list) throw NTXVALException(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "Validator list cannot be NULL");
}

NTXVALManager::~NTXVALManager() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXVALManager::dtor");
  if (ownership == OWNER) delete list;
}

NTXVALManager* NTXVALManager::duplicate() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXVALManager::duplicate");
  // The 1 makes the new container delete its elements, so an exception further down also frees the
  // duplicates gathered so far.
  std::unique_ptr<NTXValidatorContainer> copy(new NTXValidatorContainer(1));
  for (NTXValidator* v : list->set) {
    std::unique_ptr<NTXValidator> d(v->duplicate());
    // The duplicate is let go only once the set holds it; if insert refuses or throws, the
    // unique_ptr still deletes it.
    if (copy->set.insert(d.get())) d.release();
  }
  NTXVALManager* m = new NTXVALManager(copy.get(), OWNER);
  // Released only after the manager exists: were its construction to throw, the container would
  // still be freed here, and released earlier it would leak.
  copy.release();
  return m;
}

int NTXVALManager::validateCertificate(const NTXASNx509Certificate& certificate,
                                       const NTXASNCertificateContainer* extra) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "validateCertificate");
  int rc = NTXVAL_ERR_NO_APPROPRIATE_VALIDATOR;
  for (NTXValidator* v : list->set) {
    // With validators answering 575018, 0 and 575032, the second call ends the walk and 0 is
    // returned; with 575032 first, the others are not asked.
    if (rc == 0 || rc == NTXVAL_ERR_REVOKED_CERT) break;
    rc = v->validateCertificate(certificate, extra);
  }
  return rc;
}

// A revoked verdict is final here as well: the next validator must not turn a
// revoked certificate of the chain into a valid one.
int NTXVALManager::validateCertificateChain(const NTXASNCertificateContainer& chain) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "validateCertificateChain");
  int rc = NTXVAL_ERR_NO_APPROPRIATE_VALIDATOR;
  for (NTXValidator* v : list->set) {
    if (rc == 0 || rc == NTXVAL_ERR_REVOKED_CERT) break;
    rc = v->validateCertificateChain(chain);
  }
  return rc;
}

NTXValidator::ChainResult NTXVALManager::buildCertificateChain(const NTXASNx509Certificate& certificate,
                                                               const NTXASNCertificateContainer* extra) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "buildCertificateChain");
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  // The subject text is built only when this trace type is on.
  if (t && t->isTracing(kVal, NTXTRACE_TYPE_VALCHAIN)) {
    NTXString text = NTXASNUtility::getRFC2253String(certificate.tbsCertificate.subject, false, NTXASN_STRREP_UTF8);
    text += "\n";
    t->write(kVal, NTX_SRC, __LINE__, NTXTRACE_TYPE_VALCHAIN, text.c_str(), text.size());
  }
  NTXValidator::ChainResult result(nullptr, NTXVAL_ERR_NO_APPROPRIATE_VALIDATOR);
  for (NTXValidator* v : list->set) {
    // Only 0 stops this walk; a revoked code does not.
    if (result.rc == 0) break;
    NTXValidator::ChainResult next = v->buildCertificateChain(certificate, extra);
    // The earlier chain, perhaps null, is dropped only when its successor is there, so the caller
    // receives one chain to delete at most.
    delete result.value;
    result = next;
  }
  return result;
}
