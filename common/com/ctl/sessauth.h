// Sign-on and authentication: the negotiation that turns an opened connection into a
// signed-on, authenticated session, the three authentication exchanges, and the
// password-keyed encipherment the sessions start with.  0 or a code; a failure ends the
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

// scPswdEncrypt and the other password-keyed encipherments: common/cu/cupswdenc.h.
// Makes NegotiateSession and the password encipherment the hooks every new session
// starts with (the other hooks stay as they are).
void scInstallSignOnHooks();

