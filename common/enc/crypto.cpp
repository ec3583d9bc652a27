// The encryption object's factory and the operations of the base class.
#include "common/enc/crypto.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "common/com/wire/sharedvals.h"
#include "common/enc/crxcrypt.h"
#include "common/enc/crxlib.h"
#include "common/enc/descrypt.h"
#include "common/mem/zormem.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

unsigned char Crypto::getKeySize(char typeBit) {
  switch (typeBit) {
    case CRYPTO_DES56: return 8;
    case CRYPTO_AES128: return 16;
    case CRYPTO_AES256: return 32;
    default: return 0;
  }
}

int Crypto::encDataInit(char dir, wchar_t* keyPassword) {
  if (!keyPassword) return encDataInit(dir, static_cast<char*>(nullptr));
  char narrow[256];
  mbstate_t st{};
  const wchar_t* src = keyPassword;
  size_t n = wcsrtombs(narrow, &src, sizeof narrow - 1, &st);
  if (n == static_cast<size_t>(-1)) {
    encWipe(narrow, sizeof narrow);
    return RC_INVALID_PARM;
  }
  narrow[n] = '\0';
  int rc = encDataInit(dir, narrow);
  encWipe(narrow, sizeof narrow);
  return rc;
}

uint32_t Crypto::encChecksum(const unsigned char* buf, unsigned len) {
  uint64_t v = 1;
  for (unsigned i = 0; i < len; ++i) {
    unsigned b = buf[i] ? buf[i] : ZOR_CHECKSUM_ZERO_SUBST;
    v = (v * b) % ZOR_KEY_MODULUS;
  }
  return static_cast<uint32_t>(v);
}

void Crypto::printBuffer(const unsigned char* buf, unsigned len, int before, char dir) {
  if (!TR_ENCRYPTDETAIL || !buf) return;
  trPrint("\n     Buffer (%d bytes) %s %s\n", len, before ? "before" : "after", dir == 1 ? "encrypt" : "decrypt");
  auto lines = [](const unsigned char* p, unsigned n) {
    for (unsigned at = 0; at < n; at += 16) {
      int k = static_cast<int>(n - at < 16 ? n - at : 16);
      trPrint("\n     ");
      trPrintStr(p + at, k, 3);
      trPrint("       ");
      trPrintStr(p + at, k, 1);
    }
  };
  if (len <= 64) {
    lines(buf, len);
  } else {
    lines(buf, 32);
    trPrint("\n     .\n     .\n     .");
    lines(buf + len - 32, 32);
  }
  trPrint("\n\n");
}

Crypto* new_Crypto(char typeBit, int* rc) {
  int local = 0;
  if (!rc) rc = &local;
  *rc = 0;
  if (typeBit == CRYPTO_STRONGEST) typeBit = (getEncryptionSupportMap() & CRYPTO_AES256) ? CRYPTO_AES256 : CRYPTO_DES56;
  if (typeBit & CRYPTO_DES56) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "new_Crypto(): creating new DES-56 object\n");
    void* mem = ZORCALLOC(1, sizeof(DESCrypt));
    if (!mem) {
      *rc = RC_NO_MEMORY;
      return nullptr;
    }
    return new (mem) DESCrypt();
  }
  if (typeBit & (CRYPTO_AES128 | CRYPTO_AES256)) {
    const unsigned char kind = (typeBit & CRYPTO_AES128) ? CRYPTO_AES128 : CRYPTO_AES256;
    if (kind == CRYPTO_AES128)
      TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "new_Crypto(): creating new AES-128 object\n");
    else
      TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "new_Crypto(): creating new AES-256 object\n");
    void* mem = ZORCALLOC(1, sizeof(CRXCrypt));
    if (!mem) {
      *rc = RC_NO_MEMORY;
      return nullptr;
    }
    auto* c = new (mem) CRXCrypt(kind, rc);
    if (*rc != 0) {
      delete_Crypto(c);
      return nullptr;
    }
    return c;
  }
  TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "new_Crypto(): invalid parameter: <%d>\n", typeBit);
  *rc = RC_INVALID_PARM;
  return nullptr;
}

void delete_Crypto(Crypto* crypto) {
  if (!crypto) return;
  crypto->~Crypto();
  ZORFREE(crypto);
}

unsigned char getEncryptionSupportMap() {
  return CRXlib::crxIsSupported() ? (CRYPTO_DES56 | CRYPTO_AES128 | CRYPTO_AES256) : CRYPTO_DES56;
}

bool encKernelRandom(unsigned char* buf, unsigned len) {
  unsigned got = 0;
  while (got < len) {
    ssize_t n = getrandom(buf + got, len - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<unsigned>(n);
  }
  return true;
}

