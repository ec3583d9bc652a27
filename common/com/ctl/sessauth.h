// Sign-on and authentication: the negotiation that turns an opened connection into a
// signed-on, authenticated session, the three authentication exchanges, and the
// password-keyed encipherment of small buffers.  0 or a code; a failure ends the
// session (closes the connection) unless its step says otherwise.
#pragma once

#include <cstdint>

class Sess_o;

// Identify, credentials, sign-on, authentication, password settlement: 0, 443 (signed
// on, a password expires soon) or the first failure.
int NegotiateSession(Sess_o* sess);
// Fills the start-up block from the options and initialises a session still
// uninitialised, then opens it.
int scInitializeTheSession(Sess_o* sess);
int scIdentifyTheSession(Sess_o* sess);
int scSetUpAuthentication(Sess_o* sess);
int scSignOnTheSession(Sess_o* sess);
int scSignOnAsAdmin(Sess_o* sess, const char* adminName, const char* token, uint16_t flag);
int scAuthenticateTheSession(Sess_o* sess);
// The encrypted exchange for one identity, and for node and user id.
int Authenticate(Sess_o* sess);
int AuthenticateEx(Sess_o* sess);
int AuthenticateSimple(Sess_o* sess);

// Enciphers under a key derived from the session password; kind 6 enciphers the owner,
// kind 7 the multi-user marker (both under the key with each byte + 1), any other
// kind the input.  *outLen: the output capacity in, its length out.
int scPswdEncrypt(Sess_o* sess, unsigned char* in, unsigned inLen, unsigned char* out, unsigned* outLen,
                  int kind);
int scPswdDecrypt(Sess_o* sess, unsigned char* in, unsigned inLen, unsigned char* out, unsigned* outLen);
int encryptBufferWithPswd(unsigned char cipher, const char* password, unsigned char* in, unsigned inLen,
                          unsigned char* out, unsigned* outLen, unsigned char codeSet, unsigned char kind);
// The password is upper-cased and converted in place.
// Makes NegotiateSession and the password encipherment the hooks every new session
// starts with (the other hooks stay as they are).
void scInstallSignOnHooks();

int decryptBufferWithPswd(unsigned char cipher, char* password, unsigned char* in, unsigned inLen,
                          unsigned char* out, unsigned* outLen, unsigned char codeSet);
