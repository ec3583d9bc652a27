// NTXDataStore and its iterator base.
#include "kit/core/keystore/ntxdatastore.h"

#include "kit/core/kry/ntxkryutility.h"

// Gives the store and iterator bases their class names and manages the store's provider, which the
// store's destructor deletes. A null d_factory stands for the kit's default, asked for on each
// call and never owned.
NTXDataStore::Iterator::~Iterator() {}
NTXString NTXDataStore::Iterator::getClassName() { return "NTXDataStore::Iterator"; }
NTXString NTXDataStore::Iterator::getInstanceName() const { return getClassName(); }
bool NTXDataStore::Iterator::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

NTXDataStore::NTXDataStore() : d_factory(nullptr) {}
NTXDataStore::~NTXDataStore() { delete d_factory; }

NTXString NTXDataStore::getClassName() { return "NTXDataStore"; }
NTXString NTXDataStore::getInstanceName() const { return getClassName(); }
bool NTXDataStore::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

const NTXKRYAlgorithmFactory& NTXDataStore::getAlgorithmFactory() const {
  return d_factory ? *d_factory : NTXKRYUtility::getDefaultAlgorithmFactory();
}

void NTXDataStore::setAlgorithmFactory(NTXKRYAlgorithmFactory* factory) {
  // Without this test, setting the provider already held would delete it and then keep the
  // dangling pointer.
  if (factory == d_factory) return;
  delete d_factory;
  d_factory = factory;
}
