// The GUI user's authentication after a sign-on that asks for it, and the password
// (verifier) changes the server may demand afterwards.  Each returns 0 or a code: 52
// the password has expired, 61 and 80 account conditions the server reports, 137 the
// authentication failed.
#pragma once

class Sess_o;

// Relays the GUI's authentication exchange to the server over the server session and
// records the outcome in the GUI session.  first: 1 when no password-expired mark is
// pending (the server's end of the sign-on transaction is then read).
int AuthDiUserWithServer(Sess_o* server, Sess_o* gui, int first);
// Authenticates the GUI with the node's own stored password, in the three messages of
// the challenge: the GUI's key and token under the password, the agent's answer under
// that key, the GUI's proof.  The GUI's form (diSignOnAuth, or the node or user-id
// part of diSignOnAuthEx) is kept for the answers.
int AuthDiUserLocal(Sess_o* server, Sess_o* gui);
// Sends both verifiers to the server as the GUI sent them.
int UpdateAdminVerifier(Sess_o* server, Sess_o* gui, const unsigned char* oldV, unsigned oldLen,
                        const unsigned char* newV, unsigned newLen);
// Changes the node's password on the server; the verifiers come enciphered under the
// GUI session's key when the server authenticates.
int UpdateNodeVerifier(Sess_o* server, Sess_o* gui, const unsigned char* oldV, unsigned oldLen,
                       const unsigned char* newV, unsigned newLen);

// The outcome of an authentication by its node and user-id results (the table of the
// relayed exchange): what the GUI session's password state (-1 unchanged), accepted
// identities and last-access date (0 unchanged, 1 node, 2 user id) become, and the
// result (-1: the exchange's own).
struct diAuthOutcome {
  int pswdState;
  int authWho;
  int date;
  int result;
};
diAuthOutcome diAuthOutcomeOf(int nodeResult, int userResult);

// The authentication exchange of a sign-on through the API, carried by the connection's
// NAS object: 0, 137 (the NAS object is then dropped), 52, 61 or a code.
int ApiAuthDiUserWithServer(Sess_o* server, Sess_o* gui);
// Deletes the connection's NAS object and clears the sign-on through the API.
void diDropApiSignOn(Sess_o* server, Sess_o* gui);
