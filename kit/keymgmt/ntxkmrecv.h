// Certificates brought into an open database.  Every operation answers 100 for
// handle 0 or a handle without a store, 66 for missing arguments, 5 when the store
// refuses a change, or the mapped code of a decoding, validation or database failure.
#pragma once

// Validates the certificate (a self-issued one on its own) and stores it trusted.
int KMCMS_StoreCACertX(int handle, const unsigned char* cert, int certLength, const char* label);
int KMCMS_StoreCACert(int handle, const unsigned char* cert, int certLength, const char* label);
// Pairs the certificate with the first pending request of its key (108 when none),
// validates it and makes the pair a personal entry under the request's label.
int KMCMS_ReceiveCert(int handle, const unsigned char* cert, int certLength, unsigned char setDefault);
// 1 when an entry with the certificate's key starts and ends no later than it.
int KMCMS_CheckCertAsRenewal(int handle, const unsigned char* cert, int certLength, unsigned char* isRenewal);
// Validates the certificate and puts it in place of the certificate of the first
// entry with its key (label, key and flags kept); 0 and nothing when there is none.
int KMCMS_RenewCert(int handle, const unsigned char* cert, int certLength);

extern "C" {
int NTXKM_StoreCACert(int handle, const unsigned char* cert, int certLength, const char* label);
int NTXKM_ReceiveCert(int handle, const unsigned char* cert, int certLength, unsigned char setDefault);
int NTXKM_CheckCertAsRenewal(int handle, const unsigned char* cert, int certLength, unsigned char* isRenewal);
int NTXKM_RenewCert(int handle, const unsigned char* cert, int certLength);
}
