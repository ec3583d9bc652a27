// Certificates written to files, certificate chains taken out of PKCS#7 signed data,
// the self-signed question and the character-set conversions.
#pragma once

#include <cstdint>

#include "kit/keymgmt/ntxkmdat.h"

class NTXASNKeyRecord;
class NTXASNx509Certificate;
class NTXBuffer;
class NTXDataStore;

// 100, 66, 117, or the writer's code.
int KMCMS_ExportCert(int handle, const char* label, const char* fileName, unsigned char base64);
int KMCMS_ExportCert(NTXDataStore& store, const char* label, const char* fileName, unsigned char base64);
// The bytes into the file: 0; 88 cannot open; 91 a write or the close failed (a
// regular file this call could not complete is removed).
int KMCMS_WriteBufferToFile(const char* fileName, const NTXBuffer& buffer);
int KMCMS_WriteCertToBase64ArmorFile(const char* fileName, const NTXASNx509Certificate& certificate);
int KMCMS_ExtractDERCertFromKeyRec(unsigned char** derOut, uint32_t* lengthOut, const NTXASNKeyRecord& record);
// The certificates of signed data as one chain, root first: 0; 66; 146 not signed data
// or no single chain; 2 no certificate.
int KMCMS_ExtractCertListFromPKCS7Data(const unsigned char* data, int dataLength, NTXKM_CertItemList** out);
int KMCMS_IsSelfSignedCert(const unsigned char* cert, int certLength, unsigned char* isSelfSigned);
void KMCMS_A2E(unsigned char* buffer, int length);
void KMCMS_E2A(unsigned char* buffer, int length);

extern "C" {
int NTXKM_ExportCert(int handle, const char* label, const char* fileName, unsigned char base64);
int NTXKM_ExtractCertListFromPKCS7Data(const unsigned char* data, int dataLength, NTXKM_CertItemList** certList);
int NTXKM_IsSelfSignedCert(const unsigned char* cert, int certLength, unsigned char* isSelfSigned);
void NTXKM_A2E(unsigned char* buffer, int length);
void NTXKM_E2A(unsigned char* buffer, int length);
}
