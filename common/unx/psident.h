// Identity and security helpers: who may use the password file and client-side
// encryption, the keys of password-file records, and the check of a local user.
#pragma once

// 1 when the calling user may use the password file, else 0.
int psGetpswdA();
// 1 when client-side encryption may be used (PASSWORDACCESS 0 PROMPT, 1 GENERATE;
// ENCRYPTKEY 0 PROMPT, 1 SAVE, 2 GENERATE, 3 NONE).
int psCanUseEncryption(int pswdAuthorized, int passwordAccess, int encryptKey);
// The 16-byte record key of a name (16 characters of the crypt alphabet); 1.
int psCreateCryptoKey(unsigned char* key, char* name);
// As psCreateCryptoKey of the name's first 64 characters.
int psSetUpCryptoKey(unsigned char* key, char* name);
// The key of earlier-format records (version 1 only): 1, or 0 when none can be made.
int psOldCryptoKey(unsigned char* key, char recordVersion);
// 0 when the user exists (and, with a password, the password is right); 109, 212 or 928.
int psVerifyLocalUsernamePassword(char* user, char* password);
// The name under which passwords are stored: the SERVERNAME option value.
char* psGetServerName(char* sessionServer, char* optionServer);
// The real user's name (at least 65 bytes).
void psGetOwner(char* name);
// 1 when the process may prompt (test flag ENABLESCRIPTINPUT, or in the foreground).
int psCanPrompt();

class Sess_o;
struct fileSpec_t;
// Reports an object that could not be read (message 14007 on standard output), unless
// the session runs for an owner who may not use the password file.
void psHandlePermissionDenied(Sess_o* sess, fileSpec_t* name);
