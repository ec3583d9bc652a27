// FileDBIterator: a walk over one table kind: the index of the next slot to look at and
// the class name of the table kind ("FileDBKeyStorage", "FileDBKeyPairStorage",
// "FileDBCRLStorage").  It holds no table: any table of its kind accepts it.
#pragma once

#include <cstdint>

#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/runtime/ntxconststring.h"

class FileDBIterator : public NTXDBIterator {
 public:
  explicit FileDBIterator(const NTXConstString& tableName);
  ~FileDBIterator() override;
  // True for "FileDBIterator" only.
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();

  // headerSize + recordLength * position, or 0 when the position is past the last of
  // recordsAllocated slots.
  uint64_t getFilePosition(uint32_t headerSize, uint32_t recordLength, uint32_t recordsAllocated) const;

  uint64_t position;
  NTXConstString tableName;
};
