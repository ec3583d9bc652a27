// FileDBIterator.
#include "kit/dbfile/src/filedbiterator.h"

#include "kit/dbfile/src/dbfiletrace.h"

namespace {
// Walks a table by slot number, turning the position into a file offset from layout figures the
// caller passes in.
const char kSource[] = "dbfile/src/filedbiterator";
}

FileDBIterator::FileDBIterator(const NTXConstString& name) : position(0), tableName(name) {
  DBFILE_TRACE(kSource, "FileDBIterator::ctor");
}

FileDBIterator::~FileDBIterator() { DBFILE_TRACE(kSource, "FileDBIterator::dtor"); }

NTXString FileDBIterator::getClassName() { return "FileDBIterator"; }
NTXString FileDBIterator::getInstanceName() const { return getClassName(); }
bool FileDBIterator::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }

uint64_t FileDBIterator::getFilePosition(uint32_t headerSize, uint32_t recordLength, uint32_t recordsAllocated) const {
  DBFILE_TRACE(kSource, "getFilePosition");
  // Positions count from 0, so with 3 slots allocated position 3 gives 0; with a header of 100 and
  // records of 50, position 2 gives 200.
  if (uint64_t(recordsAllocated) < position + 1) return 0;
  return uint64_t(headerSize) + uint64_t(recordLength) * position;
}
