// NTXDataSource.
#include "kit/core/keystore/ntxdatasource.h"

// Supplies the interface's destructor and class-name answers; a derived isKindOf can fall back on
// the one here.
NTXDataSource::~NTXDataSource() {}
NTXString NTXDataSource::getClassName() { return "NTXDataSource"; }
NTXString NTXDataSource::getInstanceName() const { return getClassName(); }
bool NTXDataSource::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }
