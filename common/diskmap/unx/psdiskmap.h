// This platform's disk mapper: it can tell no used blocks, so every platform question
// keeps the base's "not supported" answer.
#pragma once

#include "common/diskmap/diskmap.h"

class PsDiskMapper : public DiskMapper {
 public:
  PsDiskMapper() = default;
  explicit PsDiskMapper(SharedUtil* service) : DiskMapper(service) {}
};

// Bytes the plug-in reserves for a mapper it constructs in place.
enum : size_t { PS_DISKMAPPER_SIZE = 2160 };
static_assert(sizeof(PsDiskMapper) <= PS_DISKMAPPER_SIZE);
