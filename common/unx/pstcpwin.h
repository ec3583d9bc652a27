// The TCP window and buffer sizes the platform's sockets accept.
#pragma once

// allowed is minimum when requested is below it, else the smaller of requested and
// maximum (a window or buffer size the system accepts).
void psGetAllowedTcpWindowSize(int requested, int minimum, int maximum, int* allowed);
