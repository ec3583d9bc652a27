// Feeds arbitrary response record streams to the printer and the formatter: the first
// byte chooses the display mode (0-2), the delimiting (none, comma, tab) and the size of
// the verbs the stream is cut into.  Every run ends, reads no byte beyond the input and
// writes nothing outside the output it is given.
#include <cstdint>
#include <cstdio>

#include "client/adm/admfmt.h"
#include "client/adm/admglob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static FILE* sink = fopen("/dev/null", "w");
  adm::ResetState();
  adm::displayMode = data[0] % 3;
  adm::commadelim = (data[0] / 3) % 3 == 1;
  adm::tabdelim = (data[0] / 3) % 3 == 2;
  adm::mode = adm::MODE_CONSOLE;
  adm::quietmode = 1;
  adm::fileout = 1;
  adm::outfileStream = sink;
  adm::admMemStream m;
  m.data = data + 1;
  m.size = size - 1;
  m.chunk = static_cast<uint16_t>(1 + (data[0] >> 4) * 7);
  adm::FMTANCHOR a;
  adm::admUseMemStream(&a, &m);
  adm::ProcessResponse(&a, nullptr);
  if (m.at > m.size) __builtin_trap();
  adm::outfileStream = nullptr;
  adm::fileout = 0;
  return 0;
}
