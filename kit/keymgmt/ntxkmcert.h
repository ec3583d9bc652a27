// X.509 certificates made by the library: self-signed entries with a new key pair,
// the certificate and validity builders, serial numbers and key records.
#pragma once

#include <cstdint>

#include "kit/keymgmt/ntxkmdat.h"

class NTXASNAlgorithmID;
class NTXASNBitString;
class NTXASNEncryptedPrivateKeyInfo;
class NTXASNInteger;
class NTXASNKeyRecord;
class NTXASNLabelString;
class NTXASNMorayTime;
class NTXASNSubjectPublicKeyInfo;
class NTXASNTBSCertificate;
class NTXASNValidity;
class NTXASNx500Name;
class NTXASNx509Certificate;
class NTXBuffer;
class NTXKRYAlgorithmFactory;
class NTXKRYKey;

// The serial bytes as a positive INTEGER: redundant leading zeros dropped, a 00 put
// in front of a first byte with its top bit set (zero is the single byte 00).
void KMCMS_SetSerialNumber(const unsigned char* bytes, unsigned length, NTXASNInteger& serial);
// 8 random bytes as a positive, non-zero serial number.
void KMCMS_MakeRandomSerialNumber(NTXASNInteger& serial);
// notBefore one day back, notAfter days (0: 365) on, in 64-bit time; a notAfter past
// the year 9999 throws the int 129.
void KMCMS_MakeCertificateValidity(int validityDays, NTXASNValidity& validity);
void KMCMS_SetMorayTimeValue(int64_t seconds, NTXASNMorayTime& time);
void KMCMS_BuildTBSCertificate(int version, const NTXASNInteger& serialNumber, const NTXASNAlgorithmID& signature,
                               const NTXASNx500Name& issuer, const NTXASNValidity& validity,
                               const NTXASNx500Name& subject, const NTXASNSubjectPublicKeyInfo& publicKey,
                               const NTXBuffer& extensions, NTXASNTBSCertificate& tbs);
void KMCMS_BuildCertificate(const NTXASNTBSCertificate& tbs, const NTXASNAlgorithmID& signatureAlgorithm,
                            const NTXASNBitString& signature, NTXASNx509Certificate& certificate);
// Builds and signs; a version other than 0 to 2 throws the int 45.
void KMCMS_MakeCertificate(int version, const NTXASNInteger& serialNumber, const NTXASNx500Name& issuer,
                           const NTXASNx500Name& subject, int validityDays, const NTXBuffer& reserved,
                           const NTXBuffer& extensions, const NTXKRYKey& signingKey,
                           const NTXASNSubjectPublicKeyInfo& publicKey, const NTXASNAlgorithmID& signatureAlgorithm,
                           const NTXKRYAlgorithmFactory* factory, NTXASNx509Certificate& certificate);
// A new key pair and its self-signed certificate: 0, 41, or thrown failures.
int KMCMS_MakeSelfSignedCertSigExt(const NTXKRYAlgorithmFactory* factory, int version, int keySize,
                                   const NTXASNx500Name& name, int validityDays, int sigAlg,
                                   const unsigned char* extensions, int extensionsLength, NTXBuffer& certificate,
                                   NTXKRYKey& privateKey);
int KMCMS_CreateSelfSignedCertSigExt(int handle, const char* label, unsigned char isDefault, int version, int keySize,
                                     const _ntxkm_dnitem* subject, int validityDays, int sigAlg,
                                     const unsigned char* extensions, int extensionsLength,
                                     const char* certificateFile, unsigned char asBase64);
int KMCMS_CreateSelfSignedCert(int handle, const char* label, unsigned char isDefault, int version, int keySize,
                               const _ntxkm_dnitem* subject, int validityDays, const char* certificateFile,
                               unsigned char asBase64);
void KMCMS_BuildKeyRecord(const NTXASNx509Certificate& certificate, const NTXASNLabelString& label,
                          NTXASNKeyRecord& record, bool trusted, bool isDefault);
void KMCMS_BuildKeyRecord(const NTXASNx509Certificate& certificate, const NTXASNEncryptedPrivateKeyInfo& key,
                          const NTXASNLabelString& label, NTXASNKeyRecord& record, bool trusted, bool isDefault);

// Issues a certificate for the request's subject and key (or again for a certificate
// given in its place) with the CA entry of caLabel (else the default or first key
// entry): 0; 100, 66, 45, 53 (request not self-signed), 111 (no CA entry), 133, or the
// mapped code.  Serial "0x.." pairs or the string's characters, as a positive INTEGER.
int KMCMS_IssueCertSigExt(int handle, const unsigned char* certRequest, int certRequestLength, const char* caLabel,
                          int version, const char* serialNumber, int validityDays, int sigAlg,
                          const unsigned char* extensions, int extensionsLength, unsigned char copyRequestExtensions,
                          const char* certificateFile, unsigned char asBase64, unsigned char** certificate,
                          int* certificateLength);
int KMCMS_IssueCert(int handle, const unsigned char* certRequest, int certRequestLength, const char* caLabel,
                    int version, const char* serialNumber, int validityDays, const char* certificateFile,
                    unsigned char asBase64, unsigned char** certificate, int* certificateLength);

// Issues a certificate for the record's name and the key (no extensions): as above.
int KMCMS_IssueCertWithSubjectInfoSig(int handle, const _ntxkm_dnitem* subject, const unsigned char* publicKeyInfo,
                                      int publicKeyInfoLength, const char* caLabel, int version,
                                      const unsigned char* serialNumber, int serialNumberLength, int validityDays,
                                      int sigAlg, const char* certificateFile, unsigned char asBase64,
                                      unsigned char** certificate, int* certificateLength);
// The SPKAC's key, challenge and signature bytes (each only when asked for; the
// signature is not verified): 0, 66, or the mapped code with every output null again.
int KMCMS_DecodeSignedPublicKeyAndChallenge(const unsigned char* spkac, int spkacLength, unsigned char** publicKeyInfo,
                                            int* publicKeyInfoLength, char** challenge, unsigned char** signature,
                                            int* signatureLength);

extern "C" {
int NTXKM_IssueCertWithSubjectInfo(int handle, _ntxkm_dnitem* subject, const unsigned char* publicKeyInfo,
                                   int publicKeyInfoLength, const char* caLabel, int version,
                                   const unsigned char* serialNumber, int serialNumberLength, int validityDays,
                                   const char* certificateFile, unsigned char asBase64, unsigned char** certificate,
                                   int* certificateLength);
int NTXKM_IssueCertWithSubjectInfoSig(int handle, _ntxkm_dnitem* subject, const unsigned char* publicKeyInfo,
                                      int publicKeyInfoLength, const char* caLabel, int version,
                                      const unsigned char* serialNumber, int serialNumberLength, int validityDays,
                                      int sigAlg, const char* certificateFile, unsigned char asBase64,
                                      unsigned char** certificate, int* certificateLength);
int NTXKM_DecodeSignedPublicKeyAndChallenge(const unsigned char* spkac, int spkacLength, unsigned char** publicKeyInfo,
                                            int* publicKeyInfoLength, char** challenge, unsigned char** signature,
                                            int* signatureLength);
int NTXKM_IssueCert(int handle, const unsigned char* certRequest, int certRequestLength, const char* caLabel,
                    int version, const char* serialNumber, int validityDays, const char* certificateFile,
                    unsigned char asBase64, unsigned char** certificate, int* certificateLength);
int NTXKM_IssueCertSig(int handle, const unsigned char* certRequest, int certRequestLength, const char* caLabel,
                       int version, const char* serialNumber, int validityDays, int sigAlg,
                       const char* certificateFile, unsigned char asBase64, unsigned char** certificate,
                       int* certificateLength);
int NTXKM_IssueCertSigExt(int handle, const unsigned char* certRequest, int certRequestLength, const char* caLabel,
                          int version, const char* serialNumber, int validityDays, int sigAlg,
                          const unsigned char* extensions, int extensionsLength, unsigned char copyRequestExtensions,
                          const char* certificateFile, unsigned char asBase64, unsigned char** certificate,
                          int* certificateLength);
int NTXKM_CreateSelfSignedCert(int handle, const char* label, unsigned char isDefault, int version, int keySize,
                               _ntxkm_dnitem* subject, int validityDays, const char* certificateFile,
                               unsigned char asBase64);
int NTXKM_CreateSelfSignedCertSigExt(int handle, const char* label, unsigned char isDefault, int version, int keySize,
                                     _ntxkm_dnitem* subject, int validityDays, int sigAlg,
                                     const unsigned char* extensions, int extensionsLength,
                                     const char* certificateFile, unsigned char asBase64);
}
