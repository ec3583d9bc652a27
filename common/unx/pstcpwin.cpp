// The TCP window and buffer sizes the platform's sockets accept.
#include "common/unx/pstcpwin.h"

void psGetAllowedTcpWindowSize(int requested, int minimum, int maximum, int* allowed) {
  if (!allowed) return;
  if (requested < minimum) *allowed = minimum;
  else *allowed = requested < maximum ? requested : maximum;
}
