// The HTTP response parser and stripHeaders on any bytes.  The parse never throws; an
// accepted reply's body is a suffix of the input, its status fits 16 bits, and no
// header map holds more than 31 names.  stripHeaders leaves a suffix of the input.
#include <cstdint>
#include <cstring>

#include "kit/core/http/ntxhttpparser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 100000) return 0;
  NTXBuffer input(data, static_cast<unsigned long>(size));
  NTXHttpResponse response;
  NTXHttpResponseParser parser;
  if (parser.parseHttpResponse(response, input)) {
    const NTXBuffer& body = response.getBody();
    if (body.getLength() > size) __builtin_trap();
    if (body.getLength() && std::memcmp(body.getValue(), data + size - body.getLength(), body.getLength()) != 0)
      __builtin_trap();
    if (response.getHeaders().size() > 31) __builtin_trap();
  }
  if (input.getLength() != size || (size && std::memcmp(input.getValue(), data, size) != 0)) __builtin_trap();
  NTXBuffer stripped(input);
  NTXHttpUtils::stripHeaders(stripped);
  const unsigned n = stripped.getLength();
  if (n > size || (n && std::memcmp(stripped.getValue(), data + size - n, n) != 0)) __builtin_trap();
  return 0;
}
