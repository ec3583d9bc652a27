// Keys inserted, deleted, imported and exported.  Every copy between stores goes
// through KMCMS_ImportKeysDS.  Every operation answers 100 for handle 0 or a handle
// without a store, 66 for a missing argument, 5 when a store refuses a change, 117 for
// a label that names no entry, or the mapped code of a kit failure; none throws.
//
// Trust: certificates read from PKCS#7 or PEM files are stored trusted only below an
// anchor the database already trusts; a self-signed certificate that is not yet a
// trusted entry stops the import with 147 (NTXKM_StoreCACert makes anchors).
#pragma once

#include <cstdint>

#include "kit/keymgmt/ntxkmdat.h"

class NTXBuffer;
class NTXDataStore;
class NTXKRYAlgorithmFactory;
class NTXASNBuffer;

// A certificate entry (epkiLength 0) or a key entry whose key, under the database's
// password, must belong to the certificate (62 when it does not).
int KMCMS_InsertKey(int handle, const char* label, int32_t certLength, const unsigned char* cert,
                    int32_t epkiLength, const unsigned char* epki, unsigned char trusted, unsigned char setDefault);
int KMCMS_InsertReqKey(int handle, const char* label, int32_t reqLength, const unsigned char* req,
                       int32_t epkiLength, const unsigned char* epki);
// The key entry of the label, else its certificate entry.
int KMCMS_DeleteKey(int handle, const char* label);
int KMCMS_DeleteRequestKeyPair(int handle, const char* label);
// Copies the listed entries (every certificate and key entry for null) in list order;
// newLabel renames each.  A key entry whose key does not belong to its certificate
// stops the copy with 62, nothing of it copied.  Entries copied before stay.
int KMCMS_ImportKeysDS(NTXDataStore* target, NTXDataStore* source, const NTXKM_LabelList* labels,
                       const char* newLabel, const NTXKRYAlgorithmFactory* factory);
int KMCMS_ImportKeys(int handle, const char* srcFileName, const char* srcPassword, const NTXKM_LabelList* labels,
                     const char* newLabel);
// 120 for a wrong password, 119 for data that is no PFX.
int KMCMS_ImportKeysFromPFXData(int handle, const unsigned char* data, int32_t dataLength, const char* password,
                                unsigned char strongEncryption);
// PKCS#7 for names holding ".p7", ".eml" or ".smime", PEM for ".arm" or ".pem", else
// PKCS#12 (89 when the file is missing).
int KMCMS_ImportKeysFromPFXFile(int handle, const char* fileName, const char* password,
                                unsigned char strongEncryption);
int KMCMS_ImportKeysFromP7Data(int handle, const unsigned char* data, int32_t dataLength);
int KMCMS_ExportKeysToPFXData(int handle, unsigned char** dataOut, int32_t* lengthOut, const char* password,
                              const NTXKM_LabelList* labels, unsigned char strongEncryption);
// Target type 1 a PKCS#12 file, else a key-database file; created when missing.
int KMCMS_ExportKeys(int handle, int targetType, const char* targetFileName, const char* targetPassword,
                     const NTXKM_LabelList* labels, unsigned char fipsMode);
// The Base64 body after the header of a PKCS#7 or S/MIME file, decoded: its length
// (0 for none).  A missing file throws NTXException 89.
long KMCMS_ReadP7MimeFile(NTXASNBuffer& buffer, const char* fileName);
// The body of PKCS#7 or S/MIME bytes: the offset after the first blank line, or the
// size when there is none.
unsigned long KMCMS_P7MimeBodyOffset(const unsigned char* data, unsigned long size);
// The whole file; a missing or unreadable one throws NTXException 89.
int KMCMS_ReadWholeFile(NTXBuffer& buffer, const char* fileName);

extern "C" {
int NTXKM_InsertKey(int handle, const char* label, int32_t certLength, const unsigned char* cert,
                    int32_t epkiLength, const unsigned char* epki, unsigned char trusted, unsigned char setDefault);
int NTXKM_InsertKeyItem(int handle, const _ntxkm_KeyItem* item);
int NTXKM_InsertReqKey(int handle, const char* label, int32_t reqLength, const unsigned char* req,
                       int32_t epkiLength, const unsigned char* epki);
int NTXKM_InsertReqKeyItem(int handle, const NTXKM_ReqKeyItem* item);
int NTXKM_DeleteKey(int handle, const char* label);
int NTXKM_DeleteRequestKeyPair(int handle, const char* label);
int NTXKM_ImportKeysEx(int handle, const char* srcFileName, const char* srcPassword, const NTXKM_LabelList* labels,
                       const char* newLabel);
int NTXKM_ImportKeys(int handle, const char* srcFileName, const char* srcPassword, const NTXKM_LabelList* labels);
int NTXKM_ImportKeysFromPFXData(int handle, const unsigned char* data, int32_t dataLength, const char* password,
                                unsigned char strongEncryption);
int NTXKM_ImportKeysFromPFXFileEx(int handle, const char* fileName, const char* password,
                                  unsigned char strongEncryption);
int NTXKM_ImportKeysFromPFXFile(int handle, const char* fileName, const char* password);
// The PFX block comes from NTXKM_Malloc; the caller frees it with NTXKM_Free.
int NTXKM_ExportKeysToPFXData(int handle, unsigned char** dataOut, int32_t* lengthOut, const char* password,
                              const NTXKM_LabelList* labels, unsigned char strongEncryption);
int NTXKM_ExportKeysEx(int handle, int targetType, const char* targetFileName, const char* targetPassword,
                       const NTXKM_LabelList* labels, unsigned char fipsMode);
int NTXKM_ExportKeys(int handle, int targetType, const char* targetFileName, const char* targetPassword,
                     const NTXKM_LabelList* labels);
}
