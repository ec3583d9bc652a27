// The PKCS#11 records and constants of the token: the standard header in its usual form
// (p11-kit's pkcs11.h, compatibility names), plus the version 2.20 values that header leaves
// out, with the standard's values.
#ifndef CRYPTO_BINDING_PKCS11_P11_H
#define CRYPTO_BINDING_PKCS11_P11_H

#include "pkcs11.h"

#ifndef CKF_EC_F_2M
#define CKF_EC_F_2M (1UL << 21)
#endif
#ifndef CKF_EC_ECPARAMETERS
#define CKF_EC_ECPARAMETERS (1UL << 22)
#endif

// Mechanism parameter records of version 2.20 that the header lacks.
typedef CK_ULONG CK_RC2_PARAMS;           // effective key bits
typedef struct CK_RC2_CBC_PARAMS {
  CK_ULONG ulEffectiveBits;
  CK_BYTE iv[8];
} CK_RC2_CBC_PARAMS;
typedef CK_ULONG CK_MAC_GENERAL_PARAMS;   // MAC length in bytes

#endif
