// Key-database records written straight into the manager of an open key-database
// file, in batches (the key-ring conversion's path), and the record-level helpers it
// needs: flags, the default record, issuer chains of records, record validation, the
// CRL record, private keys re-encrypted under another password and the time checks.
// Operations without a return code throw the core's exceptions.
#pragma once

#include <cstdint>
#include <vector>

class NTXASNCertificateContainer;
class NTXASNCertificateList;
class NTXASNCRLRecord;
class NTXASNCRLRecordContainer;
class NTXASNKeyPairRecord;
class NTXASNKeyPairRecordContainer;
class NTXASNKeyRecord;
class NTXASNKeyRecordContainer;
class NTXASNLabelString;
class NTXASNObject;
class NTXASNUTF8String;
class NTXASNValidity;
class NTXASNx509Certificate;
class NTXCertItemContainer;
class NTXDBManager;
struct NTXKM_DBEntry;

// A deep copy through the DER encoding (objects of one ASN.1 type).
void KMCMS_CopyObject(const NTXASNObject& from, NTXASNObject& to);
// Now (the library clock) within the validity, both ends included.
bool KMCMS_Within(const NTXASNValidity& validity);
// inner within outer, equal ends included.
bool KMCMS_Within(const NTXASNValidity& inner, const NTXASNValidity& outer);

// Record flags: bit 0 trusted, bit 1 default (a default record holds a key).
bool KMCMS_GetIsTrusted(const NTXASNKeyRecord& record);
bool KMCMS_GetIsDefault(const NTXASNKeyRecord& record);
// 0, or the flags read's code.
int KMCMS_SetIsDefault(NTXASNKeyRecord& record, bool on);
bool KMCMS_IsEncryptedPrivateKeyInfoPresent(const NTXASNKeyRecord& record);
// A copy of the first default key record, or null.
NTXASNKeyRecord* KMCMS_KeyDbGetDefaultKeyRec(NTXDBManager* dbManager);
// out becomes the default record's label when there is one.
void KMCMS_KeyDbGetDefaultKeyRecLabel(NTXDBManager* dbManager, NTXASNUTF8String& out);
// Clears bit 1 of every default record (update results ignored).
void KMCMS_KeyDbTurnOffDefault(NTXDBManager* dbManager);
// The key-pair record of the label, or null; a null label throws 66.
NTXASNKeyPairRecord* KMCMS_GetKeyPairByLabel(NTXDBManager* dbManager, const char* label);
// Copies of the certificates of the container's records.
void KMCMS_GetCertificateContainer(const NTXASNKeyRecordContainer& records, NTXASNCertificateContainer& out);
// A copy of the first record holding the certificate, or null.
NTXASNKeyRecord* KMCMS_GetKeyByCertificate(const NTXASNKeyRecordContainer& records, const NTXASNx509Certificate& cert);
// The label's text, whichever alternative it holds (ntx_malloc'ed).
char* KMCMS_GetStringFromNTXASNLabelString(const NTXASNLabelString& label);

// The issuers of the certificate, anchor first, without the certificate itself, as
// entries of the open database (a null element where none holds one); null for a
// self-issued certificate or a chain of one.  A failed chain throws NTXVALException.
NTXCertItemContainer* KMCMS_GetIssuerChain(NTXKM_DBEntry* entry, const NTXASNx509Certificate& cert);
// The same as records of the manager, the extra records also serving the builder.
NTXASNKeyRecordContainer* KMCMS_GetIssuerChain(NTXDBManager* dbManager, const NTXASNKeyRecord& record,
                                               const NTXASNKeyRecordContainer* extra);

// Version 0, the CRL and the label, no user fields.
void KMCMS_BuildCRLRecord(const NTXASNCertificateList& crl, const NTXASNLabelString& label, NTXASNCRLRecord& record);
// Throws NTXVALException when the record's certificate does not validate against the
// database with the other records' certificates as extra certificates.
void KMCMS_ValidateKeyRecord(NTXDBManager* dbManager, const NTXASNKeyRecord& record,
                             const NTXASNKeyRecordContainer& otherRecords);
// Every key-pair record passes.
void KMCMS_ValidateKeyPairRecord();

// Copies of the records into out (which owns them), each private key decrypted under
// the old password and encrypted under the new one (scheme 52) when they differ: 0 or
// a return code (records copied so far stay in out).
int KMCMS_UpdateKeysWithPasswd(NTXASNKeyRecordContainer& out, const char* newPassword,
                               const NTXASNKeyRecordContainer& in, const char* oldPassword);
int KMCMS_UpdateKeypairsWithPasswd(NTXASNKeyPairRecordContainer& out, const char* newPassword,
                                   const NTXASNKeyPairRecordContainer& in, const char* oldPassword);

// One key record with the records it needs (its issuer chain when validate is set,
// else every record of the batch the database lacks), then the record itself.
void KMCMS_InsertKeyRecord(NTXDBManager* dbManager, NTXASNKeyRecord& record, const NTXASNKeyRecordContainer& batch,
                           bool validate);
void KMCMS_InsertKeyRecord(NTXDBManager* dbManager, NTXASNKeyRecord& record, bool validate);
void KMCMS_InsertKeyPairRecord(NTXDBManager* dbManager, NTXASNKeyPairRecord& record, bool validate);
// 100 for a handle without a key-database manager; duplicates (21 to 28) are passed
// over when ignoreDuplicates is 1; the default key is settled at the end.
int KMCMS_InsertKeyRecords(int handle, const NTXASNKeyRecordContainer& records, unsigned char validate,
                           unsigned char ignoreDuplicates, unsigned char preferNewDefault);
int KMCMS_InsertKeyPairRecords(int handle, const NTXASNKeyPairRecordContainer& records);
int KMCMS_InsertCRLRecords(int handle, const NTXASNCRLRecordContainer& records);
