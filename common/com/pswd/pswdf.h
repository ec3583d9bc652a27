// The password front end: the abstract password-file object of the process, its
// lock, the node-password routines around sign-on, other credentials and generated
// passwords.
#pragma once

#include "common/unx/sys/psthreadsync.h"
#include "common/ut/base/rc.h"

struct clientOptions;
struct LinkedList_t;

// Record kinds of the password file.
enum : char {
  PSWD_NODE = 0,        // the node's server password
  PSWD_ENCRKEY = 1,     // encryption-key passwords
  PSWD_ENC_USER = 6,    // (trusted agent) the user's name
  PSWD_ENC_PLATFORM = 7,
};

// Return codes of the password layers.
enum : int {
  PSWD_RC_NONE = RC_KEY_NO_PSWD,  // no password is stored or can be had
};

// Slots of the encryption-key password list.
enum : unsigned { PSWD_SLOT = 64, PSWD_ENCR_SLOTS = 3, PSWD_BUF = 65 };

class PasswordFile {
 public:
  PasswordFile();
  PasswordFile(const PasswordFile&) = delete;
  PasswordFile& operator=(const PasswordFile&) = delete;

  // The file operations of the implementation; the base has none (131).
  virtual int readPassword(char type, char* out, char* nodeName, const char* serverName, unsigned char* key,
                           bool convert);
  virtual int writePassword(char type, const char* password, const char* nodeName, const char* serverName,
                            unsigned char* key);
  virtual int readEncrkeyList(char* nodeName, const char* serverName, unsigned char* key, LinkedList_t** list,
                              bool convert);
  // The destructor takes the slot after the key list.
  virtual ~PasswordFile();
  virtual int deletePassword(char type, const char* nodeName, const char* serverName);
  virtual bool isAuthorized() { return true; }
  virtual void setAuthorized(bool) {}
  virtual void getLockFileName(char* out);
  virtual const char* getFileName() { return nullptr; }
  virtual int setPasswordFile(const clientOptions* options);

  // Kind 0 and other credentials: out becomes a new text (65 bytes); kind 1: out holds
  // count slots of 64 bytes (secureFree).  0 or a code; 4321 for an unknown kind.
  int getPassword(char type, char*& out, unsigned* count, char* nodeName, const char* serverName,
                  unsigned char* key, bool convert);
  int setPassword(char type, const char* password, const char* nodeName, const char* serverName,
                  unsigned char* key);
  // Zeroes n bytes and frees them; nothing for none.
  static void secureFree(char* p, unsigned n);
  static bool isOtherType(char type);

  // Guards every read and write of the file.
  zorMutex_t pwMutex;
};

extern PasswordFile* pwFile;
// A psPasswordFile for the options; null when memory runs out.
PasswordFile* new_PasswordFile(const clientOptions* options);
// Destroys the object and sets the pointer to null; null is accepted.
void delete_PasswordFile(PasswordFile*& file);

// The generated-password mutex, held for the life of one trusted-agent request.
extern zorMutex_t pswdFMutex;
int pswdFMutexInit();
void pswdFMutexDestroy();

// out holds at least 65 bytes.
int pswdFGeneratePswd(char* out);
int pswdFGenerateComplexPswd(char* out);
// Runs command and takes its first output line (at most 64 characters) into out.
int passwordGenerateUtility(char* out, char* command);
