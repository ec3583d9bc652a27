// LRU cache operation sequences against the model of its two rings.  Byte 0: bit 0
// picks the size (32 or 100 entries), bits 1-2 the threshold (2 to 5).  Then two
// bytes per operation: the operation (Insert, Find with and without touch, Delete,
// Purge, switch the key's validity) and the key.  After every step both rings equal
// the model's and the ring and chain invariants hold.
#include <cstdint>

#include "core/val/lru_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8001) return 0;
  lruValidity().assign(256, true);
  const unsigned long threshold = 2 + ((data[0] >> 1) & 3);
  InspectableLru cache((data[0] & 1) ? 100 : 32, threshold);
  LruModel model(cache.segmentSize(), threshold);
  for (size_t i = 1; i + 1 < size; i += 2) {
    const int key = data[i + 1];
    switch (data[i] % 6) {
      case 0: {
        const LruEntry e(key, static_cast<int>(i));
        if (cache.Insert(e) != model.insert(e)) __builtin_trap();
        break;
      }
      case 1:
      case 2: {
        LruEntry a(key, -1), b(key, -1);
        const bool touch = data[i] % 6 == 1;
        if (cache.Find(a, touch) != model.find(b, touch) || a.value != b.value) __builtin_trap();
        break;
      }
      case 3:
        cache.Delete(LruEntry(key));
        model.erase(LruEntry(key));
        break;
      case 4:
        cache.Purge();
        model.purge();
        break;
      default:
        lruValidity()[key] = !lruValidity()[key];
    }
    if (!(cache.ring(false) == model.ring(false)) || !(cache.ring(true) == model.ring(true))) __builtin_trap();
    if (!cache.checkInvariants().empty()) __builtin_trap();
  }
  return 0;
}
