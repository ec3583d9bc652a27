// Core objects into API records.  Every converter returns a new record the caller
// frees with the record's free function; failures are thrown (NTXASNException with
// the core's code, std::bad_alloc) after the partly filled record was freed.
#pragma once

#include <cstdint>

#include "kit/keymgmt/ntxkmdat.h"

class NTXASNSubjectPublicKeyInfo;
class NTXASNx509Certificate;
class NTXASNx509Extension;
class NTXASNx509Extensions;
class NTXASNCertificationRequest;
class NTXASNCertificationRequestInfo;
class NTXASNKeyPairRecord;
class NTXCertItem;
class NTXKRYKey;
class NTXKeyCertReqItem;
class NTXKeyCertItem;
class NTXStoreItem;

NTXKM_CertItem* KMCMS_GetCertItemFromAsnCert(const NTXASNx509Certificate& cert);
NTXKM_CertExtensions* KMCMS_GetCertExtensionsFromAsnExtensions(const NTXASNx509Extensions& extensions);
// Null for no extensions.
NTXKM_CertExtItemList* KMCMS_BuildCertExtListFromAsnExtensions(const NTXASNx509Extensions& extensions);
NTXKM_CertExtItem* KMCMS_GetCertExtItemFromAsnExtension(const NTXASNx509Extension& extension);
// A certificate entry (no private key).
_ntxkm_KeyItem* KMCMS_GetKeyItemFromCertItem(const NTXCertItem& item);
// A key entry: hasPrivateKey 1; privateKey the key encrypted under the password (null
// for a token, type 2, and a system store, type 4).
_ntxkm_KeyItem* KMCMS_GetKeyItemFromKeyCertItem(const NTXKeyCertItem& item, const char* password, int dbType);
NTXKM_CertReqItem* KMCMS_GetCertReqItemFromAsnCertReq(const NTXASNCertificationRequest& request);
NTXKM_CertReqInfoItem* KMCMS_GetCertReqInfoItemFromAsnCertReqInfo(const NTXASNCertificationRequestInfo& info);
// Request entries: privateKey the pending key encrypted under the password for a
// key-database file (1) and a PKCS#12 file (5), else null; from a key-pair record the
// key as the record stores it.
NTXKM_ReqKeyItem* KMCMS_GetReqKeyItemFromKeyCertReqItem(const NTXKeyCertReqItem& item, const char* password,
                                                        int dbType = 1);
NTXKM_ReqKeyItem* KMCMS_GetReqKeyItemFromKeyPairRec(const NTXASNKeyPairRecord& record);
// The certificate of a certificate or personal entry into out (others leave it); 0.
int KMCMS_getX509CertificateFromStoreItem(NTXASNx509Certificate& out, const NTXStoreItem& item);
// The public key of a request, certificate or key entry; the private key of a request
// or key entry. Other kinds leave out as it is. Always 0.
int KMCMS_getPublicKRYKeyFromStoreItem(NTXKRYKey& out, const NTXStoreItem& item);
int KMCMS_getPrivateKRYKeyFromStoreItem(NTXKRYKey& out, const NTXStoreItem& item);
// The DER of the certificate's TBSCertificate in a new block: 0, 66, 79 or a mapped code.
int KMCMS_GetUnsignedCertFromCert(const unsigned char* cert, uint32_t length, unsigned char** out,
                                  uint32_t* outLength);

extern "C" int NTXKM_GetUnsignedCertFromCert(const unsigned char* cert, uint32_t length, unsigned char** out,
                                             uint32_t* outLength);
