// A directory plug-in "libntx8drld_64.so" for the key stores' layout cases that the
// kit's own plug-in cannot show (it always registers and never answers null): the
// directory manager interface over a folder that stands for a directory server (the
// descriptor's server names it).  Entries are DER files by attribute:
//   ca-*.der   cACertificate            user-*.der userCertificate
//   crl-*.der  certificateRevocationList arl-*.der authorityRevocationList
//   url-*.der  a CRL found at the URL in the file of the same name ending ".url"
// A name's entry holds the certificates whose subject, and the lists whose issuer, is
// the name; a name without any is LDAP's "no such object" (result 32).  A folder that
// is not there is a server that does not answer.  The file "password", when present,
// is the bind password validateConnection checks.  Failures follow the descriptor's
// error level: 0 every failure throws (576002 bind, 576004 search), 1 all but 32,
// others none.
//
// The environment word list NTXKIT_STANDIN_NTX8DRLD changes the entry: "silent"
// registers none, "null" answers null.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasncrl.h"
#include "kit/core/keystore/ntxdirmanager.h"
#include "kit/core/runtime/ntxdiag.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxglobal.h"
#include "kit/core/runtime/ntxlibmgr.h"

namespace {

const char kSource[] = "dirtestplugin";

bool has(const char* word) {
  const char* v = getenv("NTXKIT_STANDIN_NTX8DRLD");
  if (!v) return false;
  const std::string words = " " + std::string(v) + " ";
  return words.find(" " + std::string(word) + " ") != std::string::npos;
}

std::string readAll(const std::string& path, bool* ok = nullptr) {
  std::ifstream in(path, std::ios::binary);
  if (ok) *ok = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool folderExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The files of the folder whose names start with prefix and end in ".der", sorted.
std::vector<std::string> filesOf(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> out;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.compare(0, prefix.size(), prefix) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".der") == 0)
        out.push_back(folder + "/" + n);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class FolderDirManager : public NTXDIRManager {
 public:
  explicit FolderDirManager(const NTXDIRConnectInfo::LDAP& info)
      : d_info(static_cast<NTXDIRConnectInfo::LDAP*>(info.duplicate())) {}
  ~FolderDirManager() override { delete d_info; }
  NTXDIRManager* duplicate() const override { return new FolderDirManager(*d_info); }

  NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name& name) override { return certs("ca-", name); }
  NTXASNCertificateContainer* getUserCertificates(const NTXASNx500Name& name) override { return certs("user-", name); }
  NTXASNCRLContainer* getCRLs(const NTXASNx500Name& name) override { return crls({"crl-"}, name); }
  // Authority lists first, then the CRLs, as the attributes are asked for in turn.
  NTXASNCRLContainer* getARLs(const NTXASNx500Name& name) override { return crls({"arl-", "crl-"}, name); }

  NTXASNCRLContainer* getViaURI(const NTXString& uri) override {
    std::unique_ptr<NTXASNCRLContainer> out(new NTXASNCRLContainer(NTXOWNERSHIP_OWNER));
    if (!reachable()) return out.release();
    for (const std::string& f : filesOf(folder(), "url-")) {
      const std::string url = readAll(f.substr(0, f.size() - 4) + ".url");
      if (url != uri.c_str()) continue;
      out->push_back(decoded<NTXASNCertificateList>(f).release());
    }
    if (out->size() == 0) searchFailed(32);
    return out.release();
  }

  bool validateConnection() override {
    bool withPassword = false;
    const std::string password = readAll(folder() + "/password", &withPassword);
    const std::string given(reinterpret_cast<const char*>(d_info->userPassword.getValue()),
                            d_info->userPassword.getLength());
    if (!folderExists(folder()) || (withPassword && password != given))
      throw NTXDIRException(kSource, __LINE__, NTXDIR_ERR_DIR_OPEN_FAILED, "Unable to login to LDAP Server");
    return true;
  }

  bool isKindOf(const NTXString& name) const override {
    return name.compare("FolderDirManager") == 0 || NTXDIRManager::isKindOf(name);
  }
  NTXString getInstanceName() const override { return "FolderDirManager"; }

 private:
  std::string folder() const { return std::string(d_info->server.data(), d_info->server.length()); }

  // A failure the error level lets through: 32 is "no such object".
  void searchFailed(int ldapResult) const {
    const int level = d_info->ldapErrorLevel;
    if (level == 0 || (level == 1 && ldapResult != 32))
      throw NTXDIRException(kSource, __LINE__, NTXDIR_ERR_QUERY_ENTRY_FAILED,
                            ldapResult == 32 ? "No such object" : "Can't contact LDAP server");
  }

  bool reachable() const {
    if (folderExists(folder())) return true;
    searchFailed(81);
    return false;
  }

  template <class T>
  static std::unique_ptr<T> decoded(const std::string& file) {
    const std::string der = readAll(file);
    std::unique_ptr<T> o(new T);
    NTXASNUtility::setDEREncoding(
        NTXASNCBuffer(reinterpret_cast<const unsigned char*>(der.data()), static_cast<unsigned>(der.size())), *o);
    return o;
  }

  // Whether any file of the folder belongs to the name's entry.
  bool entryExists(const NTXASNx500Name& name) const {
    for (const char* p : {"ca-", "user-"})
      for (const std::string& f : filesOf(folder(), p))
        if (NTXASNx500Name::compare(decoded<NTXASNx509Certificate>(f)->tbsCertificate.subject, name) == 0) return true;
    for (const char* p : {"crl-", "arl-"})
      for (const std::string& f : filesOf(folder(), p))
        if (NTXASNx500Name::compare(decoded<NTXASNCertificateList>(f)->tbsCertList.issuer, name) == 0) return true;
    return false;
  }

  NTXASNCertificateContainer* certs(const char* prefix, const NTXASNx500Name& name) {
    std::unique_ptr<NTXASNCertificateContainer> out(new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER));
    if (!reachable()) return out.release();
    if (!entryExists(name)) {
      searchFailed(32);
      return out.release();
    }
    for (const std::string& f : filesOf(folder(), prefix)) {
      std::unique_ptr<NTXASNx509Certificate> c = decoded<NTXASNx509Certificate>(f);
      if (NTXASNx500Name::compare(c->tbsCertificate.subject, name) == 0) out->push_back(c.release());
    }
    return out.release();
  }

  NTXASNCRLContainer* crls(std::vector<const char*> prefixes, const NTXASNx500Name& name) {
    std::unique_ptr<NTXASNCRLContainer> out(new NTXASNCRLContainer(NTXOWNERSHIP_OWNER));
    if (!reachable()) return out.release();
    if (!entryExists(name)) {
      searchFailed(32);
      return out.release();
    }
    for (const char* prefix : prefixes) {
      for (const std::string& f : filesOf(folder(), prefix)) {
        std::unique_ptr<NTXASNCertificateList> c = decoded<NTXASNCertificateList>(f);
        if (NTXASNx500Name::compare(c->tbsCertList.issuer, name) == 0) out->push_back(c.release());
      }
      if (out->size() != 0) break;
    }
    return out.release();
  }

  NTXDIRConnectInfo::LDAP* d_info;  // owned duplicate
};

void* entry(void* arg) {
  if (has("null")) return nullptr;
  if (!arg) throw NTXDIRException(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "args cannot be NULL");
  const NTXDIRConnectInfo::OBJECT* info = static_cast<const NTXDIRConnectInfo::OBJECT*>(arg);
  if (!info->isKindOf("NTXDIRConnectInfo::LDAP"))
    throw NTXDIRException(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "args is invalid");
  const NTXDIRConnectInfo::LDAP& ldap = *static_cast<const NTXDIRConnectInfo::LDAP*>(info);
  if (ldap.driverPath.length() != 0)
    throw NTXDIRException(kSource, __LINE__, NTXDIR_ERR_INVALID_IMPL_LIBRARY, "no client library here");
  if (ldap.initAgent)
    ntxdiag_message(NTXTRACE_COMP_DIR, kSource, __LINE__,
                    "InitAgent set but no driverPath specified ... initAgent is disabled");
  return new FolderDirManager(ldap);
}

struct PluginGlobal {
  PluginGlobal() {
    if (!has("silent")) NTXLibraryManager::addLibEntry("ntx8drld", &entry);
  }
  ~PluginGlobal() { NTXLibraryManager::removeLibEntries(&entry); }
};

NTXCMSGlobal s_kitGlobal;
PluginGlobal s_plugin;

}  // namespace
