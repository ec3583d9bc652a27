// The address text of a connection, asked of its communication method.
#include "common/com/comm.h"

int psTcpGetIpString(Comm_p* comm, char* text) {
  if (!comm || !text) return -1;
  const bool got = text[0] == '\0' ? commGetValue(comm, TCP_IPADDRESS_STRING_FROM_SOCKET, text)
                                   : commGetValue(comm, TCP_HOST_TO_IPADDRESS_STRING, text);
  return got ? 0 : -1;
}
