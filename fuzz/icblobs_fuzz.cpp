// Feeds an outside blob to every list and action-data reader.  The first input byte
// chooses the reader and, for the readers told a count, the next four bytes are the
// count the verb announced; the rest is the blob.  No reader reads past the blob.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/cu/snaplist.h"
#include "common/cu/icblobs.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/llist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > 0x1FFFF) return 0;
  const unsigned which = data[0] % 9;
  const uint32_t count = GetFour(data + 1) % 4096;
  // The blob in a buffer of its own size, so that a read past it is seen.
  std::vector<unsigned char> blob(data + 5, data + size);
  const uint32_t n = static_cast<uint32_t>(blob.size());
  LinkedList_t* list = new_LinkedList(StandardFreeDestructor, 0);
  if (list == nullptr) return 0;
  switch (which) {
    case 0: iccuUnpackAppFsList(blob.data(), n, count, list); break;
    case 1: iccuUnPackChgedVolList(blob.data(), n, count, list); break;
    case 2: iccuUnpackDbLogPathList(blob.data(), n, count, list); break;
    case 3: iccuUnPackSourceLunList(blob.data(), n, list); break;
    case 4: iccuUnpackAppData(blob.data(), n, list); break;
    case 5: {
      unsigned char user[IC_HW_CRED], pw[IC_HW_CRED];
      char t[5][IC_HW_TEXT];
      uint32_t ul = 0, pl = 0, a = 0, b = 0;
      uint16_t hw = 0;
      if (iccuUnpackInitHWData(blob.data(), n, &hw, user, &ul, pw, &pl, t[0], t[1], t[2], t[3], t[4], &a, &b) == 0 &&
          (ul > IC_HW_CRED || pl > IC_HW_CRED))
        __builtin_trap();
      break;
    }
    case 6: {
      uint8_t prov = 0;
      uint32_t type = 0;
      kvtSnapVolumeList_t* chain = nullptr;
      if (iccuUnpackInitSnapshotData(blob.data(), n, &prov, &type, &chain) == 0) freeSnapList(chain, 1);
      else if (chain != nullptr) __builtin_trap();
      break;
    }
    case 7: {
      char out[64];
      try {
        iccuUnpackVChar(blob.data(), n, out, sizeof out);
        if (memchr(out, 0, sizeof out) == nullptr) __builtin_trap();
      } catch (int) {
      }
      break;
    }
    default: {
      uint32_t h = 0;
      iccuUnpackStartSnapshotData(blob.data(), n, &h);
      break;
    }
  }
  // A list that was appended to holds only whole items.
  delete_LinkedList(list);
  return 0;
}
