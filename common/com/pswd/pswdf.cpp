// The password front end: the process's password-file object and its lock and generated
// passwords (the routines around a session: pswdsess.cpp).
#include "common/com/pswd/pswdf.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/enc/crypto.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/com/pswd/pspswd.h"
#include "common/com/pswd/psident.h"
#include "common/ut/llist.h"
#include "common/unx/errnotrans.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

// Serves the process's stored passwords through one shared object and makes new random ones. A
// caller builds the object with new_PasswordFile; getPassword and setPassword check the kind, hold
// the object's mutex and pass the work to the virtual file operations, which psPasswordFile
// supplies. Texts handed out by getPassword belong to the caller, who gives them back through
// secureFree with their full size. The generators do not touch the file: they fill the caller's
// buffer from a random source or, under a test flag, from the output of a program.
PasswordFile* pwFile = nullptr;
zorMutex_t pswdFMutex;
namespace {
bool gPswdFMutexMade = false;
}  // namespace

PasswordFile::PasswordFile() { psMutexInit(&pwMutex, nullptr, "pwMutex"); }
PasswordFile::~PasswordFile() { psMutexDestroy(&pwMutex); }

namespace {
// Shared answer of the base class's file operations: a class that leaves one of them out gets a
// trace naming it and RC_UNEXPECTED.
int noFile(const char* what) {
  TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "PasswordFile::%s: no password file behind the front end\n", what);
  return RC_UNEXPECTED;
}
}  // namespace

int PasswordFile::readPassword(char, char*, char*, const char*, unsigned char*, bool) { return noFile("readPassword"); }
int PasswordFile::writePassword(char, const char*, const char*, const char*, unsigned char*) {
  return noFile("writePassword");
}
int PasswordFile::readEncrkeyList(char*, const char*, unsigned char*, LinkedList_t**, bool) {
  return noFile("readEncrkeyList");
}
int PasswordFile::deletePassword(char, const char*, const char*) { return noFile("deletePassword"); }
void PasswordFile::getLockFileName(char* out) {
  if (out) *out = '\0';
}
int PasswordFile::setPasswordFile(const clientOptions*) { return noFile("setPasswordFile"); }

// Kinds 6 and 7 are not in this set, so getPassword and setPassword refuse both with
// RC_NOT_AVAILABLE.
bool PasswordFile::isOtherType(char type) {
  return type == 3 || type == 4 || type == 5 || type == 8 || type == 9;
}

// n must cover the whole block, 65 for one password or count * 64 for a key list; a smaller n
// would leave the tail readable in freed memory.
void PasswordFile::secureFree(char* p, unsigned n) {
  if (!p) return;
  encWipe(p, n);
  zorFree(p, trSrcFile, __LINE__);
}

int PasswordFile::getPassword(char type, char*& out, unsigned* count, char* nodeName, const char* serverName,
                              unsigned char* key, bool convert) {
  const char* fn = "PasswordFile::getPassword";
  out = nullptr;
  // Held until the temporaries are wiped, so an early return added below has to unlock first.
  psMutexLock(&pwMutex, 1);
  TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: type = %d, nodeName = '%s', serverName = '%s'\n", fn, type,
           isOtherType(type) ? "n/a" : (nodeName ? nodeName : ""), serverName ? serverName : "");
  if (type != PSWD_NODE && type != PSWD_ENCRKEY && !isOtherType(type)) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: unknown password type %d\n", fn, type);
    psMutexUnlock(&pwMutex);
    return RC_NOT_AVAILABLE;
  }
  // The key list carries no end mark, so a caller without count could not tell how many slots to
  // read.
  if (type == PSWD_ENCRKEY && !count) {
    psMutexUnlock(&pwMutex);
    return RC_INVALID_PARM;
  }
  int rc = 0;
  if (type != PSWD_ENCRKEY) {
    char buf[PSWD_BUF] = {};
    // The read goes to a stack buffer, so out stays null unless it succeeds. convert is not passed
    // on for these kinds; it matters to the key list alone.
    rc = readPassword(type, buf, nodeName, serverName, key, false);
    if (rc == 0) {
      out = static_cast<char*>(zorCalloc(1, PSWD_BUF, trSrcFile, __LINE__));
      if (out) memcpy(out, buf, PSWD_BUF);
      else rc = RC_NO_MEMORY;
    }
    encWipe(buf, sizeof buf);
  } else {
    *count = 0;
    LinkedList_t* list = nullptr;
    rc = readEncrkeyList(nodeName, serverName, key, &list, convert);
    // rc 0 without a list leaves out null and *count 0, so callers test out before reading slots.
    if (rc == 0 && list) {
      unsigned n = list->llGetNumItems(list);
      TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: found %d encryption keys\n", fn, n);
      // At least one slot is allocated, so an empty list gives a non-null out with count 0.
      out = static_cast<char*>(zorCalloc(n ? n : 1, PSWD_SLOT, trSrcFile, __LINE__));
      if (!out) {
        rc = RC_NO_MEMORY;
      } else {
        unsigned i = 0;
        for (llNode_t* node = list->llGetNextItem(list, nullptr); node && i < n;
             node = list->llGetNextItem(list, node), ++i) {
          const char* text = static_cast<const char*>(list->llGetData(list, node));
          // Slot i begins at byte i * 64, the third at 128. A text of 64 characters fills its slot
          // without a terminator, so readers must stop after 64; shorter texts are zero-padded.
          strncpy(out + i * PSWD_SLOT, text, PSWD_SLOT);
        }
        *count = n;
      }
    }
    // The nodes hold plain passwords and are wiped before the list goes, also when the copy could
    // not be allocated.
    if (list) {
      for (llNode_t* node = list->llGetNextItem(list, nullptr); node; node = list->llGetNextItem(list, node)) {
        char* text = static_cast<char*>(list->llGetData(list, node));
        if (text) encWipe(text, strlen(text));
      }
      delete_LinkedList(list);
    }
  }
  psMutexUnlock(&pwMutex);
  return rc;
}

int PasswordFile::setPassword(char type, const char* password, const char* nodeName, const char* serverName,
                              unsigned char* key) {
  const char* fn = "PasswordFile::setPassword";
  if (type == PSWD_NODE || type == PSWD_ENCRKEY) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: Writing %s password for server '%s' and node '%s'\n", fn,
             type == PSWD_NODE ? "node" : "encryption key", serverName ? serverName : "", nodeName ? nodeName : "");
  } else if (isOtherType(type)) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: Writing password for entity '%s' and user '%s'\n", fn,
             serverName ? serverName : "", nodeName ? nodeName : "");
  } else {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: Unknown type %d. Exiting...\n", fn, type);
    return RC_NOT_AVAILABLE;
  }
  psMutexLock(&pwMutex, 1);
  int rc = writePassword(type, password, nodeName, serverName, key);
  psMutexUnlock(&pwMutex);
  return rc;
}

PasswordFile* new_PasswordFile(const clientOptions* options) {
  void* mem = zorCalloc(1, sizeof(psPasswordFile), trSrcFile, __LINE__);
  if (!mem) return nullptr;
  // The object is built inside zormem memory, so it must end in delete_PasswordFile; a plain
  // delete would use the wrong allocator.
  return new (mem) psPasswordFile(options);
}

void delete_PasswordFile(PasswordFile*& file) {
  if (!file) return;
  // Counterpart of the placement new: the virtual destructor runs by hand, then the block goes
  // back to zormem.
  file->~PasswordFile();
  zorFree(file, trSrcFile, __LINE__);
  file = nullptr;
}

int pswdFMutexInit() {
  // A repeated call changes nothing. The flag itself is not locked, so set-up and destruction must
  // not overlap.
  if (gPswdFMutexMade) return 0;
  if (psMutexInit(&pswdFMutex, nullptr, "pswdFMutex") != 0) return RC_NO_MEMORY;
  gPswdFMutexMade = true;
  return 0;
}

void pswdFMutexDestroy() {
  if (!gPswdFMutexMade) return;
  psMutexDestroy(&pswdFMutex);
  gPswdFMutexMade = false;
}

int passwordGenerateUtility(char* out, char* command) {
  const char* fn = "passwordGenerateUtility";
  TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: entered with '%s'\n", fn, command ? command : "");
  if (!out || !command) return RC_INVALID_PARM;
  memset(out, 0, PSWD_BUF);
  FILE* p = popen(command, "r");
  if (!p) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: could not run the program, errno = %d\n", fn, errno);
    return RC_INVALID_PARM;
  }
  int rc = 0;
  // Stores at most 64 characters and the terminator, which fills the 65 bytes; the rest of a
  // longer line is dropped. A program that prints nothing leaves out empty and gives
  // ERRNO_RC_SYSTEM.
  if (!fgets(out, PSWD_SLOT + 1, p)) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: error reading program's output, errno = %d\n", fn, errno);
    rc = ERRNO_RC_SYSTEM;
  }
  pclose(p);
  size_t n = strlen(out);
  // A line of 64 or more characters arrives without its newline, so the last character is cut just
  // when it is one.
  if (n && out[n - 1] == '\n') out[n - 1] = '\0';
  return rc;
}

namespace {
// Random bytes from the strongest encryption object.
int drawRandom(Crypto* c, unsigned char* buf, unsigned n) {
  c->utRand(buf, n);
  return 0;
}
}  // namespace

int pswdFGeneratePswd(char* out) {
  if (TEST_PASSWORD_GEN_UTILITY.on && TEST_PASSWORD_GEN_UTILITY.text)
    return passwordGenerateUtility(out, TEST_PASSWORD_GEN_UTILITY.text);
  unsigned len = 63;
  // The test flag can set a length from 8 to 63; a value outside that range leaves 63.
  if (TEST_MINPWLENGTH.on && TEST_MINPWLENGTH.value >= 8 && TEST_MINPWLENGTH.value <= 63)
    len = static_cast<unsigned>(TEST_MINPWLENGTH.value);
  int rc = 0;
  Crypto* c = new_Crypto(CRYPTO_STRONGEST, &rc);
  if (!c) return rc;
  static const char kSet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-+&";
  unsigned char buf[63];
  drawRandom(c, buf, len);
  // 41 is the number of characters in kSet and must change with it. A byte of 100 gives index 100
  // - 82 = 18, the letter S.
  for (unsigned i = 0; i < len; ++i) out[i] = kSet[buf[i] % 41];
  out[len] = '\0';
  encWipe(buf, sizeof buf);
  delete_Crypto(c);
  return 0;
}

int pswdFGenerateComplexPswd(char* out) {
  const char* fn = "pswdFGenerateComplexPswd";
  if (TEST_PASSWORD_GEN_UTILITY.on && TEST_PASSWORD_GEN_UTILITY.text)
    return passwordGenerateUtility(out, TEST_PASSWORD_GEN_UTILITY.text);
  TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: ENTER\n", fn);
  int rc = 0;
  Crypto* c = new_Crypto(CRYPTO_STRONGEST, &rc);
  if (!c) return rc;
  static const char* const kSets[4] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", "0123456789",
                                       "~!@#$%^&*_-+=`|(){}[]:;<>,.?/"};
  unsigned char buf[63], cls[63];
  for (;;) {
    drawRandom(c, buf, 63);
    unsigned seen[5] = {};
    for (unsigned i = 0; i < 63; ++i) {
      // Classes count from 1. The first and last positions get class 1 or 2, a letter; the others
      // get 1 to 4. A byte of 7 gives 7 % 2 + 1 = 2 at an end and 7 % 4 + 1 = 4 inside.
      cls[i] = static_cast<unsigned char>((i == 0 || i == 62) ? buf[i] % 2 + 1 : buf[i] % 4 + 1);
      ++seen[cls[i]];
    }
    // A draw with fewer than two positions in some class is thrown away whole, so the class choice
    // is repeated until one fits.
    if (seen[1] >= 2 && seen[2] >= 2 && seen[3] >= 2 && seen[4] >= 2) break;
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__,
             "pswdFGenerateComplexPswd: The array of randomly generated password categories does not meet the "
             "requirements for minimum number of characters from each category. Will retry.\n");
  }
  // New bytes pick the characters, so they do not depend on the bytes that picked the classes.
  drawRandom(c, buf, 63);
  unsigned char fresh[63];
  for (unsigned i = 0; i < 63; ++i) {
    const char* set = kSets[cls[i] - 1];
    const unsigned n = static_cast<unsigned>(strlen(set));
    // In a digit position n is 10, so a byte of 137 gives index 7, the character 7.
    out[i] = set[buf[i] % n];
    // A repeat of the character before: byte i of a fresh draw, until they differ.
    while (i > 0 && out[i] == out[i - 1]) {
      drawRandom(c, fresh, 63);
      out[i] = set[fresh[i] % n];
    }
  }
  out[63] = '\0';
  encWipe(buf, sizeof buf);
  encWipe(fresh, sizeof fresh);
  delete_Crypto(c);
  TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: EXIT, rc = %d.\n", fn, 0);
  return 0;
}
