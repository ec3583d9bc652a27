#include "common/enc/encmap.h"

// DES-56 is the client's own code and always there.  AES-128 and AES-256 come from
// the crypto library binding, which this build does not carry yet.
unsigned getEncryptionSupportMap() { return 1; }
