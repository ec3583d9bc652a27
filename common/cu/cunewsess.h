// The first verb of a connection the server opened to the client.
#pragma once

class Sess_o;

enum : unsigned { VB_NewClientSession = 0xA5 };

// Reads one verb: 0 for NewClientSession, 136 for any other, or the receive's code.
int cuGetNewClientSession(Sess_o* sess);
