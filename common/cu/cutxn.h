// Transactions with the server as the security layer uses them.
#pragma once

#include <cstdint>

class Sess_o;

// Sends EndTxn and receives the server's vote (2 = abort) and reason code; 0 or a code.
int cuEndTxn(Sess_o* sess, uint8_t* vote, uint16_t* reason);
