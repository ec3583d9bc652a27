// Feeds arbitrary attribute blocks from the server to the platform-attribute
// reader.  Input: 8 bytes of network common header, then the block.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/fio/attrib.h"
#include "common/fio/lbattr.h"
#include "common/unx/attr/psnetattr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65535) return 0;
  unsigned char hdr[8] = {};
  memcpy(hdr, data, size < 8 ? size : 8);
  size_t off = size < 8 ? size : 8;
  // The block holds exactly the bytes given.
  std::vector<unsigned char> block(data + off, data + size);
  Attrib a{};
  a.size = size;
  transSrvAttribDep(hdr, &a, block.empty() ? nullptr : block.data(),
                    static_cast<uint32_t>(block.size()));
  if (!block.empty()) {
    Attrib b{};
    transSrvAttribDep(hdr, &b, block.data(), static_cast<uint32_t>(block.size()));
  }

  // The local-backup block is always 28 bytes where it is read.
  unsigned char lb[LB_DEPATTR_NET_LEN] = {};
  memcpy(lb, data + off, block.size() < sizeof lb ? block.size() : sizeof lb);
  localBkupDepAttrib_t rec{};
  lbNetToDepAttib(&rec, lb, hdr[0]);
  lbNetToDepAttib(&rec, lb, lb[0]);
  return 0;
}
