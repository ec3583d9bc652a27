// Certificate validation against an open database through the kit's validators.
#pragma once

#include "kit/keymgmt/ntxkmdb.h"

class NTXASNCertificateContainer;
class NTXASNx509Certificate;
class NTXDBManager;
class NTXVALManager;

// A new manager (the caller deletes it) over the database's trusted certificates,
// certificates and CRLs (and its secondary's), the X.509 method before the PKIX
// method; a null entry gives validators without sources.  Null without a provider or
// for a database kind without sources.
NTXVALManager* KMCMS_MakeNTXVALManager(NTXKM_DBEntry* entry);
// The same for a bare key-database manager (the PKIX method first).
NTXVALManager* KMCMS_MakeNTXVALManager(NTXDBManager* dbManager);
// Throws NTXVALException with the validation code (the subject's name as its text)
// when the certificate does not validate; a self-issued one is checked without the
// database's sources.
void KMCMS_ValidateCert(NTXKM_DBEntry* entry, const NTXASNx509Certificate& cert);
void KMCMS_ValidateCert(NTXDBManager* dbManager, const NTXASNx509Certificate& cert,
                        const NTXASNCertificateContainer* chain);
// certList: entries of a 3-byte big-endian length and that many DER bytes, the target
// first.  0 and *valid 1 when it validates (a self-signed target must be stored); 66
// for a null valid flag or list, 100, 77, 65 for an entry that runs past length, 54,
// or the mapped validation code.
int KMCMS_ValidateCertChain(int handle, const unsigned char* certList, int length, unsigned char* valid);

extern "C" int NTXKM_ValidateCertChain(int handle, const unsigned char* certList, int length, unsigned char* valid);
