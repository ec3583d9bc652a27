// NTXDBConnectInfo::OBJECT and FILE.
#include "kit/core/keystore/ntxdbconnectinfo.h"

#include "kit/core/kry/ntxkryutility.h"

namespace {

NTXKRYAlgorithmFactory* duplicateOf(const NTXKRYAlgorithmFactory* factory) {
  return factory ? factory->duplicate() : NTXKRYUtility::getDefaultAlgorithmFactory().duplicate();
}

NTXBuffer bytesOf(const NTXASNCBuffer& password) {
  NTXBuffer b(password);
  b.setSensitiveData();
  return b;
}

}  // namespace

NTXDBConnectInfo::OBJECT::OBJECT(const NTXConstString& name, const NTXASNCBuffer& password, ConnectType type,
                                 AccessMode mode, const NTXKRYAlgorithmFactory* factory)
    : logicalDBName(name),
      logicalDBPassword(bytesOf(password)),
      connectType(type),
      accessMode(mode),
      kryAlgorithmFactory(duplicateOf(factory)) {}

NTXDBConnectInfo::OBJECT::OBJECT(const OBJECT& other)
    : logicalDBName(other.logicalDBName),
      logicalDBPassword(other.logicalDBPassword),
      connectType(other.connectType),
      accessMode(other.accessMode),
      kryAlgorithmFactory(other.kryAlgorithmFactory->duplicate()) {}

NTXDBConnectInfo::OBJECT& NTXDBConnectInfo::OBJECT::operator=(const OBJECT& other) {
  if (&other == this) return *this;
  logicalDBName = other.logicalDBName;
  logicalDBPassword.setPassword(other.logicalDBPassword.getPassword());
  connectType = other.connectType;
  accessMode = other.accessMode;
  setKRYAlgorithmFactory(other.kryAlgorithmFactory);
  return *this;
}

NTXDBConnectInfo::OBJECT::~OBJECT() { delete kryAlgorithmFactory; }

NTXString NTXDBConnectInfo::OBJECT::getClassName() { return "NTXDBConnectInfo::OBJECT"; }
NTXString NTXDBConnectInfo::OBJECT::getInstanceName() const { return getClassName(); }
bool NTXDBConnectInfo::OBJECT::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

void NTXDBConnectInfo::OBJECT::setLogicalDBPassword(const NTXASNCBuffer& password) {
  logicalDBPassword.setPassword(bytesOf(password));
}

void NTXDBConnectInfo::OBJECT::setKRYAlgorithmFactory(const NTXKRYAlgorithmFactory* factory) {
  NTXKRYAlgorithmFactory* copy = factory->duplicate();
  delete kryAlgorithmFactory;
  kryAlgorithmFactory = copy;
}

NTXDBConnectInfo::FILE::FILE(const NTXConstString& name, const NTXASNCBuffer& password, ConnectType type,
                             AccessMode mode, const NTXKRYAlgorithmFactory* factory, const NTXConstString& keyExt,
                             const NTXConstString& reqExt, const NTXConstString& crlExt)
    : OBJECT(name, password, type, mode, factory),
      keyDBExtension(keyExt),
      requestDBExtension(reqExt),
      crlDBExtension(crlExt) {}

NTXDBConnectInfo::FILE::FILE(const FILE& other)
    : OBJECT(other),
      keyDBExtension(other.keyDBExtension),
      requestDBExtension(other.requestDBExtension),
      crlDBExtension(other.crlDBExtension) {}

NTXDBConnectInfo::FILE& NTXDBConnectInfo::FILE::operator=(const FILE& other) {
  if (&other == this) return *this;
  OBJECT::operator=(other);
  keyDBExtension = other.keyDBExtension;
  requestDBExtension = other.requestDBExtension;
  crlDBExtension = other.crlDBExtension;
  return *this;
}

NTXDBConnectInfo::FILE::~FILE() {}

NTXDBConnectInfo::OBJECT* NTXDBConnectInfo::FILE::duplicate() const { return new FILE(*this); }

NTXString NTXDBConnectInfo::FILE::getClassName() { return "NTXDBConnectInfo::FILE"; }
NTXString NTXDBConnectInfo::FILE::getInstanceName() const { return getClassName(); }
bool NTXDBConnectInfo::FILE::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || OBJECT::isKindOf(name);
}
