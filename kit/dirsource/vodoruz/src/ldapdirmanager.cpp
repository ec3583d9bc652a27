// LDAPDIRManager: look-ups by name and by URL, the one retry, the error levels.
#include "kit/dirsource/vodoruz/src/ldapdirmanager.h"

#include <memory>
#include <string>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasncrl.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/dirsource/vodoruz/src/ldapclient.h"
#include "kit/dirsource/vodoruz/src/ldapsearch.h"
#include "kit/dirsource/vodoruz/src/ldaptrace.h"
#include "kit/dirsource/vodoruz/src/ldapvalues.h"

namespace {

const char kSource[] = "vodoruz/src/ldapdirmanager";
const char kHeader[] = "Data Read Trace Limited to 256 Bytes:";
// The same text without the colon; look-ups of lists by name use it, while those by URL dump under
// kHeader.
const char kHeaderLists[] = "Data Read Trace Limited to 256 Bytes";

// Callers pass the returned temporary straight into a look-up. It lives until that call ends, so
// the pointers doSearch takes into its strings stay valid throughout the search.
std::vector<NTXString> names(std::initializer_list<const char*> list) {
  std::vector<NTXString> out;
  for (const char* n : list) out.emplace_back(n);
  return out;
}

// The values of one attribute of an entry, in order.
template <class F>
void eachValue(LDAPAttributeMap& map, const NTXString& name, F f) {
  // The map orders by strcasecmp, so a server's "CACERTIFICATE" is found under "cACertificate".
  // The const_cast only satisfies the key type; nothing writes to the name. An absent name gives
  // an empty range and f is not called.
  auto range = map.equal_range(const_cast<char*>(name.c_str()));
  for (auto it = range.first; it != range.second; ++it) f(*it->second);
}

}  // namespace

// The destructor does not run when a constructor throws, so the descriptor copy is deleted by hand
// here. The client needs no such step: if its creation fails, the pointer is still null.
LDAPDIRManager::LDAPDIRManager(const NTXDIRConnectInfo::LDAP& descriptor)
    : info(static_cast<NTXDIRConnectInfo::LDAP*>(descriptor.duplicate())), client(nullptr) {
  DIR_TRACE(kSource, "LDAPDIRManager::LDAPDIRManager");
  try {
    commonCtor();
  } catch (...) {
    delete info;
    throw;
  }
}

// Each copy gets its own descriptor and its own client, so two managers do not share a session and
// each may delete what it holds. A session open in the other manager is not carried over.
LDAPDIRManager::LDAPDIRManager(const LDAPDIRManager& other)
    : NTXDIRManager(), info(static_cast<NTXDIRConnectInfo::LDAP*>(other.info->duplicate())), client(nullptr) {
  DIR_TRACE(kSource, "LDAPDIRManager::LDAPDIRManager");
  try {
    commonCtor();
  } catch (...) {
    delete info;
    throw;
  }
}

LDAPDIRManager::~LDAPDIRManager() {
  DIR_TRACE(kSource, "LDAPDIRManager::~LDAPDIRManager");
  delete client;
  delete info;
}

void LDAPDIRManager::commonCtor() {
  DIR_TRACE(kSource, "LDAPDIRManager::commonCtor");
  // Any setting other than LDAP_V3 is taken as version 2.
  const int version = info->ldapVersion == NTXDIRConnectInfo::LDAP_V3 ? 3 : 2;
  client = new LDAPClient(info->server, info->driverPath, const_cast<NTXAgent*>(info->initAgent), info->port,
                          version);
}

NTXDIRManager* LDAPDIRManager::duplicate() const {
  DIR_TRACE(kSource, "LDAPDIRManager::duplicate");
  return new LDAPDIRManager(*this);
}

bool LDAPDIRManager::isKindOf(const NTXString& name) const {
  DIR_TRACE(kSource, "LDAPDIRManager::isKindOf");
  return name.compare("LDAPDIRManager") == 0 || NTXDIRManager::isKindOf(name);
}

NTXString LDAPDIRManager::getInstanceName() const {
  DIR_TRACE(kSource, "LDAPDIRManager::getInstanceName");
  return "LDAPDIRManager";
}

void LDAPDIRManager::login() {
  DIR_TRACE(kSource, "LDAPDIRManager::login");
  // Without a user DN both arguments are null and the stored password is not read. The casts give
  // the nulls the type const char*.
  if (info->userDN.length() == 0)
    client->login(static_cast<const char*>(nullptr), static_cast<const char*>(nullptr));
  else
    client->login(info->userDN, info->userPassword.get());
}

// An open session is used as it stands and only a missing one is bound, so login's exception is
// the failure signal here. It does not pass through maybeThrowIt, so the error level cannot hide
// it.
bool LDAPDIRManager::validateConnection() {
  DIR_TRACE(kSource, "LDAPDIRManager::validateConnection");
  if (!client) throw NTXDIRException(kSource, __LINE__, NTXDIR_ERR_DIR_OPEN_FAILED, "Unable to login to LDAP Server");
  if (!client->ld) login();
  client->logout(true);
  return true;
}

// The entry a look-up of a name searches under; only with a client to search with.
NTXString LDAPDIRManager::searchBase(const NTXASNx500Name& name) const {
  if (!client) throw NTXDIRException(kSource, __LINE__, NTXDIR_ERR_DIR_OPEN_FAILED, "Unable to login to LDAP Server");
  return NTXASNUtility::getRFC2253String(name, false, NTXASNStrRepType(5));
}

// Scope 0 is the LDAP base scope: only the entry with exactly this name is read. The unique_ptr
// frees the container and what it has gathered if the search or a decoding throws; on success the
// caller owns it, possibly empty.
NTXASNCertificateContainer* LDAPDIRManager::getCACertificates(const NTXASNx500Name& name) {
  DIR_TRACE(kSource, "LDAPDIRManager::getCACertificates");
  const NTXString base = searchBase(name);
  std::unique_ptr<NTXASNCertificateContainer> out(new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER));
  getCertificates(base.c_str(), names({"cACertificate"}), out.get(), 0);
  return out.release();
}

// Scope 2 is the LDAP subtree scope, so certificates of entries below the name are returned as
// well, unlike getCACertificates, which reads the named entry alone.
NTXASNCertificateContainer* LDAPDIRManager::getUserCertificates(const NTXASNx500Name& name) {
  DIR_TRACE(kSource, "LDAPDIRManager::getUserCertificates");
  const NTXString base = searchBase(name);
  std::unique_ptr<NTXASNCertificateContainer> out(new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER));
  getCertificates(base.c_str(), names({"userCertificate"}), out.get(), 2);
  return out.release();
}

NTXASNCRLContainer* LDAPDIRManager::getCRLs(const NTXASNx500Name& name) {
  DIR_TRACE(kSource, "LDAPDIRManager::getCRLs");
  const NTXString base = searchBase(name);
  std::unique_ptr<NTXASNCRLContainer> out(new NTXASNCRLContainer(NTXOWNERSHIP_OWNER));
  // The order of the names is the order of the result: getRevocationLists goes through all entries
  // for the first name before it turns to the second.
  getRevocationLists(base.c_str(), names({"certificateRevocationList;binary", "certificateRevocationList"}),
                     out.get());
  return out.release();
}

NTXASNCRLContainer* LDAPDIRManager::getARLs(const NTXASNx500Name& name) {
  DIR_TRACE(kSource, "LDAPDIRManager::getARLs");
  const NTXString base = searchBase(name);
  std::unique_ptr<NTXASNCRLContainer> out(new NTXASNCRLContainer(NTXOWNERSHIP_OWNER));
  // Ordinary revocation lists are asked for too, after the authority ones, so the container can
  // hold both kinds, and a caller must not assume that it holds authority lists alone.
  getRevocationLists(base.c_str(),
                     names({"authorityRevocationList;binary", "authorityRevocationList",
                            "certificateRevocationList;binary", "certificateRevocationList"}),
                     out.get());
  return out.release();
}

NTXASNCRLContainer* LDAPDIRManager::getViaURI(const NTXString& uri) {
  DIR_TRACE(kSource, "LDAPDIRManager::getViaURI");
  if (!client) throw NTXDIRException(kSource, __LINE__, NTXDIR_ERR_DIR_OPEN_FAILED, "No LDAP client available");
  std::unique_ptr<NTXASNCRLContainer> out(new NTXASNCRLContainer(NTXOWNERSHIP_OWNER));
  getRevocationListsByURI(uri, out.get());
  return out.release();
}

// Returns the client's count for the search, or 0 when an error is suppressed by the error level,
// so callers cannot tell a suppressed failure from no match. The entries stay in the client until
// LDAPSearchResults copies them.
int LDAPDIRManager::doSearch(const char* base, const std::vector<NTXString>& attributes, int scope) {
  DIR_TRACE(kSource, "LDAPDIRManager::doSearch");
  const NTXString filter = presenceFilter(attributes);
  std::vector<char*> array;
  // The array borrows the strings of attributes, which must outlive the search, and ends with the
  // null pointer that the LDAP C interface expects of an attribute list.
  for (const NTXString& a : attributes) array.push_back(const_cast<char*>(a.c_str()));
  array.push_back(nullptr);
  for (int retries = 1;;) {
    try {
      // The bind sits inside the try, so a failed login is also subject to maybeThrowIt and may
      // come out as 0. After a retry's logout the loop returns to this test before it searches
      // again.
      if (!client->ld) login();
      return client->search(base, 0 + scope, filter.c_str(), array.data(), 0);
    } catch (const NTXDIRException& e) {
      // All three must hold: the query itself failed, the result code is 81 or 91, and no retry
      // has been made. With 81 twice in a row, the first sets retries to 0 and loops; the second
      // falls through to maybeThrowIt.
      if (e.getError() == NTXDIR_ERR_QUERY_ENTRY_FAILED && serverIsDown(client->getErrno()) && retries == 1) {
        retries = 0;
        // Written before the logout, while the client still holds the code and text of the failed
        // search.
        dirTraceMessage(kSource, __LINE__,
                        "Error(" + std::to_string(client->getErrno()) + ") from ldap_search().  " +
                            client->errorMessage(0) + "  Retrying.");
        // The dead session is unbound, not only forgotten: each retry would otherwise leave
        // a session handle and its socket open, and a server that restarts often would use
        // up the process's descriptors, failing every later connection.
        client->logout(true);
        continue;
      }
      if (maybeThrowIt(e)) throw NTXDIRException(e);
      return 0;
    }
  }
}

// Unlike doSearch this neither calls login nor retries: init_client prepares the client and one
// search follows. A failure in either step is traced, then thrown or turned into 0 by the error
// level.
int LDAPDIRManager::doSearchByURI(const NTXString& uri, int attributesOnly) {
  DIR_TRACE(kSource, "LDAPDIRManager::doSearchByURI");
  try {
    client->init_client();
    return client->searchByURI(uri, attributesOnly);
  } catch (const NTXDIRException& e) {
    dirTraceMessage(kSource, __LINE__,
                    "Error(" + std::to_string(client->getErrno()) + ") from ldap_url_search_st().  " +
                        client->errorMessage(0));
    if (maybeThrowIt(e)) throw NTXDIRException(e);
    return 0;
  }
}

bool LDAPDIRManager::serverIsDown(int ldapResult) {
  DIR_TRACE(kSource, "LDAPDIRManager::serverIsDown");
  // The leading :: picks the free function; without it the method would call itself without end.
  return ::serverIsDown(ldapResult);
}

// The decision rests on the error level and the client's current result code, not on the exception
// passed in. It must therefore be asked before another client call can change that code.
bool LDAPDIRManager::maybeThrowIt(const NTXDIRException&) {
  DIR_TRACE(kSource, "LDAPDIRManager::maybeThrowIt");
  switch (info->ldapErrorLevel) {
    case NTXDIRConnectInfo::LDAP_ERRORS_ALL:
      return true;
    case NTXDIRConnectInfo::LDAP_ERRORS_BUT_NO_SUCH_OBJECT:
      // A missing entry counts as an empty result at this level, while any other code is still
      // thrown.
      return client->getErrno() != LDAP_NO_SUCH_OBJECT;
    default:
      return false;
  }
}

void LDAPDIRManager::getCertificates(const char* base, const std::vector<NTXString>& attributes,
                                     NTXASNCertificateContainer* out, int scope) {
  DIR_TRACE(kSource, "LDAPDIRManager::getCertificates");
  // This return is required, not just a shortcut: the LDAPSearchResults constructor throws when
  // the client has no entries.
  if (doSearch(base, attributes, scope) == 0) return;
  LDAPSearchResults results(*client);
  // A server may name certificate values with the binary transfer option whatever was
  // asked for: those are the attribute's values too.
  const NTXString binary = attributes[0] + ";binary";
  while (LDAPAttributeMap* entry = results.next()) {
    // One name is chosen for each entry: the ";binary" values are read only if the entry has none
    // under the plain name. An entry with neither gives an empty range and adds nothing.
    const bool plain = entry->count(const_cast<char*>(attributes[0].c_str())) != 0;
    eachValue(*entry, plain ? attributes[0] : binary, [&](const NTXBuffer& value) {
      // Null means text that is no encoded object, and it is skipped. A decoding error is not
      // caught here, so one malformed value ends the whole look-up. The owning container takes
      // over each object pushed.
      if (NTXASNx509Certificate* c = decodeDirectoryValue<NTXASNx509Certificate>(value, kHeader)) out->push_back(c);
    });
  }
}

void LDAPDIRManager::getRevocationLists(const char* base, const std::vector<NTXString>& attributes,
                                        NTXASNCRLContainer* out) {
  DIR_TRACE(kSource, "LDAPDIRManager::getRevocationLists");
  if (doSearch(base, attributes, 0) == 0) return;
  LDAPSearchResults results(*client);
  // Names form the outer loop, so with two entries the result holds the first name's lists from
  // both entries, then the second name's.
  for (const NTXString& name : attributes) {
    while (LDAPAttributeMap* entry = results.next()) {
      eachValue(*entry, name, [&](const NTXBuffer& value) {
        if (NTXASNCertificateList* c = decodeDirectoryValue<NTXASNCertificateList>(value, kHeaderLists))
          out->push_back(c);
      });
    }
    // next stays at the end once it has answered null; without the rewind, each name after the
    // first would find no entries.
    results.rewind();
  }
}

void LDAPDIRManager::getRevocationListsByURI(const NTXString& uri, NTXASNCRLContainer* out) {
  DIR_TRACE(kSource, "LDAPDIRManager::getRevocationListsByURI");
  if (doSearchByURI(uri, 0) == 0) return;
  LDAPSearchResults results(*client);
  while (LDAPAttributeMap* entry = results.next()) {
    // The URL chooses the attributes, so every value is tried whatever its name. That includes the
    // "dn" text LDAPSearchResults adds, which normally decodes to null and is passed over.
    for (auto& [name, value] : *entry) {
      (void)name;
      // The try encloses a single value, so a certificate or other DER object among the values
      // costs only itself and the loop goes on. The look-ups by name have no such catch.
      try {
        if (NTXASNCertificateList* c = decodeDirectoryValue<NTXASNCertificateList>(*value, kHeader)) out->push_back(c);
      } catch (const NTXASNException&) {
        // not a CRL: the value is left out
      }
    }
  }
}
