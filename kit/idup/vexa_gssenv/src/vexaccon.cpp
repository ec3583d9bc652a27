// The credential container manager, the validation settings and the set-up of a
// container's validation manager.
#include "kit/idup/vexa_gssenv/src/vexaccon.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/http/ntxhttpcrlclient.h"
#include "kit/core/http/ntxocspclient.h"
#include "kit/core/keystore/ntxdirconnectinfo.h"
#include "kit/core/keystore/ntxdirdatasrc.h"
#include "kit/core/keystore/ntxdirmanager.h"
#include "kit/core/keystore/ntxmemdatasrc.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/core/val/ntxcrlcachemgr.h"
#include "kit/core/val/ntxhttpdatasource.h"
#include "kit/core/val/ntxocspcache.h"
#include "kit/core/val/ntxvalidator.h"
#include "kit/core/val/ntxvalmanager.h"
#include "kit/idup/vexa_utils/src/vexaglobal.h"

// Keeps credential containers behind opaque handles and builds for each one, on first use, the
// manager that validates certificates. A container ties together a key record list, an optional
// token record list, the validation settings and that manager. Building it sorts the database's
// certificates into trust anchors and others, adds LDAP and HTTP sources for CRLs, and applies the
// OCSP settings to each validation method. Settings are read when the manager is built, so they
// must be set before the first validation. A container's lock guards the build and the writing of
// results, not the validation itself.
#define SENTRY(text) NTXTraceSentry sentry(NTX_SRC, __LINE__, VEXA_TRACE_COMPONENT, text)

namespace {
// Clears the caller's pointer after freeing, so a second call does nothing. A secret is
// overwritten up to its terminator first, which has to happen while the memory is still owned.
void freeText(char*& p, bool secret) {
  if (!p) return;
  if (secret) ntx_memset(p, 0, std::strlen(p), nullptr);
  std::free(p);
  p = nullptr;
}
}  // namespace

// Zero in several of these fields means "not set" and not a real size: a zero nonce size keeps the
// method's own default, a zero OCSP cache size creates no cache, and CRL lifetime and size both
// zero leave out the caching layer. Response limits are in bytes: 20480 is 20 KB for OCSP and
// 204800 is 200 KB for CRLs.
VEXAValEnv::VEXAValEnv()
    : ocspEnable(false), ocspNonceCheck(false), ocspNonceGeneration(false), ocspViaPost(true), uriCdpDisable(false),
      pkixMode(false), pkcs11OnlyTrusted(true), ocspNonceSize(0), ocspClientCacheSize(0), ocspMaxResponseSize(20480),
      ocspTimeout(30), httpCdpMaxResponseSize(204800), httpCdpTimeout(30), httpCdpCacheSize(0), ocspProxyPort(0),
      httpProxyPort(0), ldapPort(0), ldapVersion(2), crlCacheLifetime(0), crlCacheSize(0), ocspUrl(nullptr),
      ocspProxyName(nullptr), httpProxyName(nullptr), ldapServer(nullptr), ldapUser(nullptr), ldapPassword(nullptr),
      ldapDriverPath(nullptr) {}

VEXAValEnv::~VEXAValEnv() {
  freeText(ocspUrl, false);
  freeText(ocspProxyName, false);
  freeText(httpProxyName, false);
  freeText(ldapServer, false);
  freeText(ldapUser, false);
  freeText(ldapPassword, true);
  freeText(ldapDriverPath, false);
}

// Replaces a text field with a private copy, or just clears it when text is null. The old value is
// freed before the new one is read, so text must not point into the field being set. If memory
// runs out the field stays null. The copy comes from malloc because freeText releases it with
// free.
void VEXAValEnv::setText(char*& field, const char* text, bool secret) {
  freeText(field, secret);
  if (!text) return;
  const std::size_t n = std::strlen(text);
  char* c = static_cast<char*>(std::malloc(n + 1));
  if (!c) throw std::bad_alloc();
  std::memcpy(c, text, n + 1);
  field = c;
}

// Returns the address of the pointer so that setText can replace it; null means the id is not a
// text setting. Nothing here marks the password as secret, so a caller changing NTX_LDAP_USER_PW
// must pass secret as true itself to have the old value wiped.
char** VEXAValEnv::textField(int id) {
  switch (id) {
    case NTX_LDAP_SERVER: return &ldapServer;
    case NTX_LDAP_USER: return &ldapUser;
    case NTX_LDAP_USER_PW: return &ldapPassword;
    case NTX_LDAP_DRIVER_PATH: return &ldapDriverPath;
    case NTX_OCSP_URL: return &ocspUrl;
    case NTX_OCSP_PROXY_SERVER_NAME: return &ocspProxyName;
    case NTX_HTTP_PROXY_SERVER_NAME: return &httpProxyName;
    default: return nullptr;
  }
}

// A caller must negate the value for NTX_OCSP_RETRIEVE_VIA_GET on both reading and writing:
// turning GET on means storing false in ocspViaPost. The other ids map straight to their fields.
bool* VEXAValEnv::boolField(int id) {
  switch (id) {
    case NTX_OCSP_ENABLE: return &ocspEnable;
    case NTX_OCSP_NONCE_CHECK_ENABLE: return &ocspNonceCheck;
    case NTX_OCSP_NONCE_GENERATION_ENABLE: return &ocspNonceGeneration;
    case NTX_URI_CDP_DISABLE: return &uriCdpDisable;
    case NTX_PKIX_CERT_VALIDATION_MODE: return &pkixMode;
    case NTX_PKCS11_ONLY_TRUSTED: return &pkcs11OnlyTrusted;
    case NTX_OCSP_RETRIEVE_VIA_GET: return &ocspViaPost;  // stored inverted
    default: return nullptr;
  }
}

// No range is checked here. The values are held as long long and narrowed where they are used,
// time-outs to int and ports to unsigned, so whoever writes through this pointer must keep them
// within those types.
long long* VEXAValEnv::intField(int id) {
  switch (id) {
    case NTX_OCSP_NONCE_SIZE: return &ocspNonceSize;
    case NTX_OCSP_CLIENT_CACHE_SIZE: return &ocspClientCacheSize;
    case NTX_OCSP_MAX_RESPONSE_SIZE: return &ocspMaxResponseSize;
    case NTX_OCSP_TIMEOUT: return &ocspTimeout;
    case NTX_HTTP_CDP_MAX_RESPONSE_SIZE: return &httpCdpMaxResponseSize;
    case NTX_HTTP_CDP_TIMEOUT: return &httpCdpTimeout;
    case NTX_HTTP_CDP_CACHE_SIZE: return &httpCdpCacheSize;
    case NTX_OCSP_PROXY_SERVER_PORT: return &ocspProxyPort;
    case NTX_HTTP_PROXY_SERVER_PORT: return &httpProxyPort;
    case NTX_LDAP_SERVER_PORT: return &ldapPort;
    case NTX_LDAP_SERVER_VERSION: return &ldapVersion;
    case NTX_CRL_CACHE_ENTRY_LIFETIME: return &crlCacheLifetime;
    case NTX_CRL_CACHE_SIZE: return &crlCacheSize;
    default: return nullptr;
  }
}

// These are outputs of validateCert, which replaces all four after each completed validation, so
// they describe the last one to finish.
NTXBuffer* VEXAValEnv::resultField(int id) {
  switch (id) {
    case NTX_VALIDATION_LOG: return &validationLog;
    case NTX_VALIDATIONFAIL_SUBJECT: return &validationFailSubject;
    case NTX_UNKNOWNREVOCATIONSTATUS_SUBJECT: return &unknownRevocationSubject;
    case NTX_UNKNOWNREVOCATIONSTATUS_SUBJECT_NOAIA: return &unknownRevocationSubjectNoAIA;
    default: return nullptr;
  }
}

// Adds a directory source for CRLs if a server is configured. The return value and status are
// always 0; failures leave as exceptions. Every source created is appended to made, whose owner
// deletes it, while crlSources only refers to it.
unsigned add_ldap(const VEXAValEnv& s, NTXDataSourceSet& crlSources, bool& uriFlag, int& status,
                  std::deque<NTXDataSource*>& made) {
  SENTRY("add_ldap()");
  status = 0;
  if (!s.ldapServer) return 0;
  NTXDIRConnectInfo::LDAPVersion version;
  if (s.ldapVersion == 2) version = NTXDIRConnectInfo::LDAP_V2;
  else if (s.ldapVersion == 3) version = NTXDIRConnectInfo::LDAP_V3;
  else throw NTXException(NTX_SRC, __LINE__, NTX_ERR_INVALID_ARGUMENT, "ldap version");
  // Unset password, user and driver path are passed on as empty strings, not as null.
  NTXBuffer pw = NTXKRYUtility::getPasswordAsBuffer(s.ldapPassword ? s.ldapPassword : "");
  NTXDIRConnectInfo::LDAP info(NTXConstString(s.ldapServer), static_cast<int>(s.ldapPort),
                               NTXConstString(s.ldapUser ? s.ldapUser : ""), pw.get(),
                               NTXConstString(s.ldapDriverPath ? s.ldapDriverPath : ""), nullptr, version,
                               NTXDIRConnectInfo::LDAP_ERRORS_ALL);
  std::unique_ptr<NTXDIRManager> dir(NTXDIRManager::connectDIR(info));
  NTXString line = NTXString("Server: ") + s.ldapServer + ",Port: " + NTXString(std::to_string(s.ldapPort).c_str()) +
                   ",Version: " + NTXString(std::to_string(s.ldapVersion).c_str()) +
                   ",User: " + (s.ldapUser ? s.ldapUser : "");
  try {
    // The connection test mainly serves the trace. If it fails, the source is still added, so an
    // unreachable server does not prevent the manager from being built. Only the two error codes
    // tested below are passed on to the caller.
    dir->validateConnection();
    VEXA_MSG((line + ".  connection succeed").c_str());
  } catch (const NTXException& e) {
    VEXA_MSG((line + ".  connection falied").c_str());
    traceVEXAException(&e);
    if (e.getError() == 576008 || e.getError() == 576009) throw;
  }
  // The comparison is exact and case-sensitive, so "uri" counts as an ordinary server name. The
  // flag ends up in dnCdpDisable of each method.
  if (std::strcmp(s.ldapServer, "URI") == 0) uriFlag = true;
  NTXDataSource* src = new NTXDIRDataSource(dir.release());
  made.push_back(src);
  // Either setting alone is enough to enable the cache. It wraps the directory source by reference
  // and replaces it in crlSources, so lookups go through the cache only.
  if (s.crlCacheLifetime != 0 || s.crlCacheSize != 0) {
    NTXDataSource* cache = new NTXCRLCacheManager(*src, static_cast<unsigned long>(s.crlCacheLifetime),
                                                  static_cast<unsigned long>(s.crlCacheSize));
    // Must follow src in made: deletion runs from the back, so the cache goes before the source it
    // refers to.
    made.push_back(cache);
    crlSources.insert(cache);
  } else {
    crlSources.insert(src);
  }
  return 0;
}

// Copies the revocation settings into one validation method. Exceptions are turned into a status,
// 4 for a toolkit exception, 1 for lack of memory, a thrown int as it is and 37 for anything else,
// and a nonzero status makes the return value 0xD0000, the value of GSS_S_FAILURE.
unsigned add_ocsp_to_method(const VEXAValEnv& s, bool uriFlag, NTXVALMethod::OBJECT& m, int& status) {
  SENTRY("add_ocsp_to_method()");
  status = 0;
  try {
    // An LDAP server named "URI" is no directory: distribution points given as
    // directory names are not looked up.
    m.dnCdpDisable = uriFlag;
    m.uriCdpDisable = s.uriCdpDisable;
    m.ocspEnable = s.ocspEnable;
    // The length leaves out the terminating zero, so the buffer holds just the URL's characters.
    if (s.ocspUrl) m.ocspURL = NTXBuffer(s.ocspUrl, std::strlen(s.ocspUrl));
    m.ocspNonceCheck = s.ocspNonceCheck;
    // Checking a nonce requires that the request carried one, so checking forces generation: check
    // on with generation off still gives true.
    m.ocspNonceGeneration = s.ocspNonceCheck ? true : s.ocspNonceGeneration;
    if (s.ocspNonceSize != 0) m.ocspNonceSize = static_cast<int>(s.ocspNonceSize);
    if (s.ocspClientCacheSize != 0) m.ocspCache = new NTXOcspCache(static_cast<unsigned long>(s.ocspClientCacheSize));
    NTXOcspClient* oc = new NTXOcspClient(static_cast<int>(s.ocspMaxResponseSize), s.ocspViaPost,
                                          static_cast<int>(s.ocspTimeout));
    if (s.ocspProxyName) oc->setProxy(s.ocspProxyName, static_cast<unsigned>(s.ocspProxyPort));
    // The new client is fully configured before the old one is deleted, so an exception from
    // setProxy leaves the method with a usable client pointer. The CRL client below follows the
    // same order.
    delete m.ocspClient;
    m.ocspClient = oc;
    NTXHttpCRLClient* hc =
        new NTXHttpCRLClient(static_cast<int>(s.httpCdpMaxResponseSize), static_cast<int>(s.httpCdpTimeout));
    if (s.httpProxyName) hc->setProxy(s.httpProxyName, static_cast<unsigned>(s.httpProxyPort));
    delete m.crlHttpClient;
    m.crlHttpClient = hc;
  } catch (const NTXException& e) {
    traceVEXAException(&e);
    VEXA_MSG("Nutex exception thrown while add ocsp.");
    status = 4;
  } catch (const std::bad_alloc&) {
    status = 1;
  } catch (int v) {
    status = v;
  } catch (...) {
    status = 37;
  }
  return status ? 0xD0000u : 0;
}

// Builds a complete manager and replaces target only at the end; if a method cannot be set up, the
// status is returned and target is left alone. Exceptions from add_ldap pass through to the
// caller.
unsigned CreateValManager(VEXAKeyRecordList* keyRecords, const VEXAValEnv& s, NTXVALManager*& target) {
  SENTRY("CreateValManager");
  NTXASNCertificateContainer* trusted = new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
  NTXASNCertificateContainer* others = new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
  NTXASNCRLContainer* crls = new NTXASNCRLContainer(NTXOWNERSHIP_OWNER);
  std::deque<NTXDataSource*> made;
  // Deletes the sources from last to first on every way out, including early returns and
  // exceptions. The source sets are declared later and so are destroyed earlier, which means no
  // set outlives the sources it refers to. The sources themselves live only until this function
  // returns.
  struct Release {
    std::deque<NTXDataSource*>& m;
    ~Release() {
      while (!m.empty()) {
        delete m.back();
        m.pop_back();
      }
    }
  } release{made};
  // Only the list passed in is used, and both callers in the container manager pass the database
  // list, so certificates on a token do not reach the validators through it.
  if (keyRecords) {
    for (VEXAKeyRecord* r : keyRecords->set) {
      std::unique_ptr<NTXASNx509Certificate> c(new NTXASNx509Certificate(NTXASN_ORDINARY));
      // An unreadable record is skipped without failing the build. A record marked trusted whose
      // certificate is not self-signed joins the others: it can help build a path but cannot end
      // one.
      if (r->getCertificate(*c) != 0) continue;
      // Only what the database marks trusted anchors a path.
      (r->trusted && NTXKRYUtility::isSelfSigned(*c, nullptr) ? trusted : others)->push_back(c.release());
    }
  }
  made.push_back(new NTXMemoryDataSource(trusted, nullptr));
  NTXDataSource* trustSource = made.back();
  // The CRL container starts empty, and this source is not added to crlSources; CRLs are looked up
  // through LDAP, if configured, and HTTP.
  made.push_back(new NTXMemoryDataSource(others, crls));
  NTXDataSource* certSource = made.back();
  NTXDataSourceSet trustPoints, certSources, crlSources;
  trustPoints.insert(trustSource);
  certSources.insert(certSource);
  bool uri = false;
  int status = 0;
  add_ldap(s, crlSources, uri, status, made);
  // The distribution-point source's client has a fixed limit and time-out.
  NTXHttpCRLClient* cdp = new NTXHttpCRLClient(204800, 30);
  if (s.httpProxyName) cdp->setProxy(s.httpProxyName, static_cast<unsigned>(s.httpProxyPort));
  // Without a configured size the source is created with the flag false and the cache manager's
  // default size; with one, the flag is true and the configured size applies.
  if (s.httpCdpCacheSize != 0)
    made.push_back(new NTXHttpDataSource(cdp, true, static_cast<unsigned>(s.httpCdpCacheSize)));
  else
    made.push_back(new NTXHttpDataSource(cdp, false, static_cast<unsigned>(NTXCRLCacheManager::defaultCacheSize)));
  crlSources.insert(made.back());
  std::unique_ptr<NTXValidatorContainer> list(new NTXValidatorContainer(1));
  // By default the list gets two validators, X.509 and PKIX. In PKIX mode only the second is
  // created, so the block below runs in both cases.
  if (!s.pkixMode) {
    NTXVALMethod::X509 method(&trustPoints, &certSources, &crlSources, nullptr);
    if (add_ocsp_to_method(s, uri, method, status) != 0) return static_cast<unsigned>(status);
    list->set.insert(NTXValidator::create(method));
  }
  {
    NTXVALMethod::PKIX method(&trustPoints, &certSources, &crlSources, nullptr);
    if (add_ocsp_to_method(s, uri, method, status) != 0) return static_cast<unsigned>(status);
    list->set.insert(NTXValidator::create(method));
  }
  delete target;
  target = new NTXVALManager(list.get(), NTXVALManager::OWNER);
  // The manager was created as owner of the list, so the unique_ptr must let go here or the list
  // would be deleted twice.
  list.release();
  return 0;
}

namespace {
// A live container holds its own address in self, and that match is what makes a handle valid.
// Null or a mismatch gives null. Passing a null text suppresses the trace message.
VEXACredContainer* containerOf(NTXVEXACConManager::Handle h, const char* text = "Could not find credential container handle in list") {
  VEXACredContainer* c = static_cast<VEXACredContainer*>(h);
  if (!c || c->self != c) {
    if (text) VEXA_MSG(text);
    return nullptr;
  }
  return c;
}
}  // namespace

// Takes over records, which remove later deletes, so the caller must not free them. A null name
// becomes an empty one. self is set after the other fields, since it is what marks the container
// as valid.
unsigned NTXVEXACConManager::insert(VEXAKeyRecordList* records, const char* name, Handle* out) {
  SENTRY("NTXVEXACConManager::insert()");
  VEXACredContainer* c = new VEXACredContainer;
  c->name = NTXString(name ? name : "");
  c->keyRecords = records;
  c->tokenKeyRecords = nullptr;
  c->valManager = nullptr;
  c->self = c;
  *out = c;
  return 0;
}

// Takes ownership of records and deletes the list held before. Passing the list already held must
// not free it, hence the comparison; passing null drops the token list. The handle is used
// unchecked, so the caller must have validated it.
void NTXVEXACConManager::addPKCS11KeyRecList(VEXAKeyRecordList* records, Handle handle) {
  SENTRY("NTXVEXACConManager::addPKCS11KeyRecList()");
  VEXACredContainer* c = static_cast<VEXACredContainer*>(handle);
  if (c->tokenKeyRecords != records) delete c->tokenKeyRecords;
  c->tokenKeyRecords = records;
}

// A null handle counts as already removed and returns 0, though containerOf still traces a message
// for it. A handle that fails the check returns 11.
unsigned NTXVEXACConManager::remove(Handle handle) {
  SENTRY("NTXVEXACConManager::remove()");
  VEXACredContainer* c = containerOf(handle);
  if (!handle) return 0;
  // Freeing a stale or foreign pointer would corrupt the heap.
  if (!c) return 11;
  // Withdraws the validity mark before anything is freed.
  c->self = nullptr;
  delete c->valManager;
  delete c->tokenKeyRecords;
  delete c->keyRecords;
  delete c;
  return 0;
}

bool NTXVEXACConManager::handleIsValid(Handle handle) {
  SENTRY("NTXVEXACConManager::handleIsValid()");
  return containerOf(handle) != nullptr;
}

// The two list getters do not check the handle: their callers do.
unsigned NTXVEXACConManager::getCredContDBMgrPtr(Handle handle, VEXAKeyRecordList** out) {
  SENTRY("NTXVEXACConManager::getCredContDBMgrPtr()");
  *out = static_cast<VEXACredContainer*>(handle)->keyRecords;
  return 0;
}

unsigned NTXVEXACConManager::getPKCS11KeyRecListPtr(Handle handle, VEXAKeyRecordList** out) {
  SENTRY("NTXVEXACConManager::getPKCS11KeyRecListPtr()");
  *out = static_cast<VEXACredContainer*>(handle)->tokenKeyRecords;
  return 0;
}

// The text belongs to the container and is gone once the container is removed; an invalid handle
// gives null.
const char* NTXVEXACConManager::getCredContName(Handle handle) {
  SENTRY("NTXVEXACConManager::getCredContName()");
  VEXACredContainer* c = containerOf(handle);
  return c ? c->name.c_str() : nullptr;
}

// Points at the live settings inside the container, not a copy, so writes take effect directly. A
// manager that has already been built does not pick them up.
VEXAValEnv* NTXVEXACConManager::getValEnv(Handle handle) {
  SENTRY("NTXVEXACConManager::getValEnv()");
  VEXACredContainer* c = containerOf(handle);
  return c ? &c->valEnv : nullptr;
}

// Only looks and never builds, so it tells whether a change of settings can still influence the
// first build.
bool NTXVEXACConManager::isValManagerCreated(Handle handle) {
  SENTRY("NTXVEXACConManager::isValManagerCreated()");
  VEXACredContainer* c = containerOf(handle);
  if (!c) return false;
  NTXMutexLocker locker(&c->lock);
  return c->valManager != nullptr;
}

NTXVALManager* NTXVEXACConManager::getValManager(Handle handle) {
  SENTRY("NTXVEXACConManager::getValManager()");
  VEXACredContainer* c = containerOf(handle);
  if (!c) return nullptr;
  NTXMutexLocker locker(&c->lock);
  // Building under the lock keeps two threads from each creating a manager. The status is not
  // needed: if the build fails the pointer stays null, null is returned, and the next call tries
  // again.
  if (!c->valManager) CreateValManager(c->keyRecords, c->valEnv, c->valManager);
  return c->valManager;
}

// Validates on a private copy of the manager and stores the collected texts in the container. True
// means the result code was 0. When it returns false for a bad handle or a missing manager, the
// result texts of an earlier validation remain.
bool NTXVEXACConManager::validateCert(Handle handle, const NTXASNx509Certificate& certificate) {
  SENTRY("NTXVEXACConManager::validateCert()");
  VEXACredContainer* c = containerOf(handle, "validateCert:invalid ccHandle");
  if (!c) return false;
  std::unique_ptr<NTXVALManager> dup;
  {
    NTXMutexLocker locker(&c->lock);
    if (!c->valManager) CreateValManager(c->keyRecords, c->valEnv, c->valManager);
    if (!c->valManager) {
      VEXA_MSG("no validation manager!");
      return false;
    }
    // Copied under the lock, then used without it. Validation may wait on OCSP or CRL servers, and
    // holding the lock that long would block every other user of this container.
    dup.reset(c->valManager->duplicate());
  }
  const int rc = dup->validateCertificate(certificate, nullptr);
  if (rc != 0) {
    NTXString t = NTXString("validateCert:rc = ") + NTXString(std::to_string(rc).c_str()) + " " +
                  NTXUtility::getErrorString(rc);
    VEXA_MSG(t.c_str());
  }
  // Taken again because the results are shared. When two validations overlap, the texts come from
  // whichever reaches this point last.
  NTXMutexLocker locker(&c->lock);
  NTXString log, noaia, unknown, fail;
  // Texts of all validators are joined. With both the X.509 and PKIX validators present, the same
  // subject can therefore appear twice.
  for (NTXValidator* v : dup->list->set) {
    NTXVALMethod::OBJECT* m = v->getValidationMethod();
    if (!m) continue;
    log += m->logText;
    noaia += m->unknownRevocationSubjectNamesNoAIA;
    // The validators never raise the undetermined flag for an undetermined CRL status,
    // so the names themselves count too: on the flag alone this text would stay empty.
    if (m->ocspUndetermined || m->unknownRevocationSubjectNames.length() != 0) unknown += m->unknownRevocationSubjectNames;
    fail += m->valFailSubjectNames;
  }
  c->valEnv.validationLog = NTXBuffer(log);
  c->valEnv.unknownRevocationSubjectNoAIA = NTXBuffer(noaia);
  c->valEnv.unknownRevocationSubject = NTXBuffer(unknown);
  c->valEnv.validationFailSubject = NTXBuffer(fail);
  return rc == 0;
}

// Finds the first readable certificate with the wanted subject and, if an issuer is given, also
// the wanted issuer and serial number. Returns 0 with the certificate in out, 10 if the serial
// number cannot be set, or 57 if nothing matches. The handle is not checked here.
unsigned NTXVEXACConManager::getRecipientCert(Handle handle, const NTXASNCBuffer& subject, const NTXASNCBuffer& issuer,
                                              const NTXASNCBuffer& serial, NTXASNCBuffer& out) {
  SENTRY("NTXVEXACConManager::getRecipientCert()");
  VEXACredContainer* c = static_cast<VEXACredContainer*>(handle);
  NTXASNx500Name wantSubject(NTXASN_ORDINARY), wantIssuer(NTXASN_ORDINARY);
  NTXASNInteger wantSerial(NTXASN_ORDINARY);
  NTXASNUtility::setRFC2253Name(wantSubject, subject, NTXASNStrRepType(5), false);
  // An empty issuer turns off both extra tests and the serial is ignored. If several certificates
  // share a subject, the first in list order is then returned.
  const bool withIssuer = !issuer.empty();
  if (withIssuer) {
    NTXASNUtility::setRFC2253Name(wantIssuer, issuer, NTXASNStrRepType(5), false);
    const int rc = wantSerial.set_value(serial.data(), serial.length());
    if (rc != 0) {
      NTXString t = NTXString("bad issuer name format: ") + NTXString(std::to_string(rc).c_str()) + " " +
                    NTXUtility::getErrorString(rc);
      VEXA_MSG(t.c_str());
      return 10;
    }
  }
  // The database list comes before the token list, so a match in the database wins.
  for (VEXAKeyRecordList* list : {c->keyRecords, c->tokenKeyRecords}) {
    if (!list || (list == c->tokenKeyRecords && list == c->keyRecords)) continue;
    for (VEXAKeyRecord* r : list->set) {
      NTXASNx509Certificate cert(NTXASN_ORDINARY);
      if (r->getCertificate(cert) != 0) continue;
      if (NTXASNx500Name::compare(cert.tbsCertificate.subject, wantSubject) != 0) continue;
      // An issuer and serial number together identify one certificate, so both must agree. The
      // serial is compared first, which spares the name comparison for most other certificates of
      // the same subject.
      if (withIssuer && (NTXASNObject::compare(cert.tbsCertificate.serialNumber, wantSerial) != 0 ||
                         NTXASNx500Name::compare(cert.tbsCertificate.issuer, wantIssuer) != 0))
        continue;
      // Reads the record again through the overload that fills a buffer; the decoded object above
      // served only for comparison.
      r->getCertificate(out);
      return 0;
    }
  }
  return 57;
}
