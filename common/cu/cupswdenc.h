// The password-keyed encipherment of small buffers, under a key derived from the
// session's password.  0 or a code.
#pragma once

class Sess_o;

// Upper-cases the ASCII letters of a text in place (names and passwords go to the
// server so).
void scUpper7(char* text);
// True when the session's options say PASSWORDACCESS GENERATE.
bool scGenerateAccess(Sess_o* sess);

// The session's get-password operation: its hook when installed, else 0 when the session
// holds a password, else the password file's under PASSWORDACCESS GENERATE, else 131.
int scGetPassword(Sess_o* sess);
// Enciphers under a key derived from the session password; kind 6 enciphers the owner,
// kind 7 the multi-user marker (both under the key with each byte + 1), any other
// kind the input.  *outLen: the output capacity in, its length out.
int scPswdEncrypt(Sess_o* sess, unsigned char* in, unsigned inLen, unsigned char* out, unsigned* outLen,
                  int kind);
int scPswdDecrypt(Sess_o* sess, unsigned char* in, unsigned inLen, unsigned char* out, unsigned* outLen);
int encryptBufferWithPswd(unsigned char cipher, const char* password, unsigned char* in, unsigned inLen,
                          unsigned char* out, unsigned* outLen, unsigned char codeSet, unsigned char kind);
// The password is upper-cased and converted in place.
int decryptBufferWithPswd(unsigned char cipher, char* password, unsigned char* in, unsigned inLen,
                          unsigned char* out, unsigned* outLen, unsigned char codeSet);
