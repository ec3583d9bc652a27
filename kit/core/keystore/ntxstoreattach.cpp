// The key stores' algorithm providers for the composite provider: installed when the
// library is loaded, so the composite reaches the stores without depending on them.
#include <memory>

#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/core/keystore/ntxslotmanager.h"
#include "kit/core/keystore/ntxwinstores.h"
#include "kit/core/kry/ntxkrycomposite.h"

namespace {

// A token's provider through its slot manager, logged in when the PIN is not empty.
NTXKRYAlgorithmFactory* attachToken(const NTXKRYAttachInfo::PKCS11& info) {
  std::unique_ptr<NTXPKCS11Manager> manager(NTXPKCS11Manager::connectPKCS11(info.getDllName()));
  std::unique_ptr<NTXSlotManager> slot(manager->getSlotManager(info.getSlotId(), 0));
  if (info.getPin().getLength() != 0) slot->login(info.getPin());
  return slot->getNTXKRYAlgorithmFactory(info);
}

NTXKRYAlgorithmFactory* attachCng(const NTXKRYAttachInfo::MSCNG& info) {
  std::unique_ptr<NTXMSCNGManager> manager(NTXMSCNGManager::connectMSCNG());
  return manager->makeAlgorithmFactory(info);
}

NTXKRYAlgorithmFactory* attachCapi(const NTXKRYAttachInfo::MSCAPI& info) {
  std::unique_ptr<NTXCAPIManager> manager(NTXCAPIManager::connectCAPI());
  std::unique_ptr<NTXCspManager> csp(manager->openCspManager(info.getCspName(), 1));
  NTXKRYAlgorithmFactory* provider = csp ? csp->createAlgorithmFactory() : nullptr;
  // The CSP manager goes before the manager that opened it.
  csp.reset();
  return provider;
}

const NTXKRYStoreAttachers kAttachers = {attachToken, attachCng, attachCapi};

struct Install {
  Install() { ntxkry_installStoreAttachers(&kAttachers); }
} install;

}  // namespace
