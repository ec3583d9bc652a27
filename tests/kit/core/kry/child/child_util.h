// Helpers of the child program that runs the composite provider's cases in a layout
// (kit_layout.h, kit_layout_child.h): the notes the stand-ins leave and the texts of
// recording objects.
#pragma once

#include "kit_layout_child.h"
#include "kry_recording.h"

inline int countRecords(const std::vector<TraceRecord>& records, uint32_t component, uint32_t type,
                        const std::string& piece) {
  return KitTraceCapture::count(records, component, type, piece);
}

// The notes the stand-ins wrote into NTXKIT_TEST_LOG.
inline std::string standinNotes() { return kitReadFile(layoutDir() + "/log"); }

inline std::string bufferText(const NTXBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

