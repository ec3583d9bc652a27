// The tests' own reader of the kit's binary trace file, byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Every component and every record type.
inline constexpr unsigned kTraceAll = 0xFFFFFFFFu;

struct TraceRecord {
  uint32_t component, time, pid, sequence, type, depth;
  std::string file;
  uint32_t line;
  std::string raw;   // the M stored bytes
  std::string text;  // the caller's text (before the NUL)
  // The decoded 32-byte extension (valid when hasExtension).
  bool hasExtension = false;
  uint16_t extLength = 0, extVersion = 0, extMillis = 0, extThreadLength = 0;
  std::string extTag, extThread;
  uint32_t extSeconds = 0;
};

inline uint32_t traceGet32(const std::string& b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
         (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}

// Parses whole records; false (with what was read so far) when the bytes do not
// end exactly at a record boundary or an extension is malformed.
inline bool traceParse(const std::string& b, std::vector<TraceRecord>& out) {
  size_t at = 0;
  while (at < b.size()) {
    if (b.size() - at < 36) return false;
    TraceRecord r;
    r.component = traceGet32(b, at);
    r.time = traceGet32(b, at + 4);
    r.pid = traceGet32(b, at + 8);
    r.sequence = traceGet32(b, at + 12);
    r.type = traceGet32(b, at + 16);
    r.depth = traceGet32(b, at + 20);
    const uint32_t n = traceGet32(b, at + 24);
    if (b.size() - at < 36ull + n) return false;
    r.file = b.substr(at + 28, n);
    r.line = traceGet32(b, at + 28 + n);
    const uint32_t m = traceGet32(b, at + 32 + n);
    if (b.size() - at - 36 - n < m) return false;
    r.raw = b.substr(at + 36 + n, m);
    if (m) {
      if (m < 65 || r.raw[m - 65] != '\0') return false;
      r.text = r.raw.substr(0, m - 65);
      const std::string hex = r.raw.substr(m - 64);
      std::string ext;
      for (size_t i = 0; i < 64; i += 2) {
        auto nib = [](char c) -> int {
          if (c >= '0' && c <= '9') return c - '0';
          if (c >= 'A' && c <= 'F') return c - 'A' + 10;
          return -1;
        };
        int hi = nib(hex[i]), lo = nib(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        ext += char(hi * 16 + lo);
      }
      r.hasExtension = true;
      r.extLength = uint16_t((uint8_t(ext[0]) << 8) | uint8_t(ext[1]));
      r.extTag = ext.substr(2, 4);
      r.extVersion = uint16_t((uint8_t(ext[6]) << 8) | uint8_t(ext[7]));
      r.extSeconds = traceGet32(ext, 8);
      r.extMillis = uint16_t((uint8_t(ext[12]) << 8) | uint8_t(ext[13]));
      r.extThreadLength = uint16_t((uint8_t(ext[14]) << 8) | uint8_t(ext[15]));
      r.extThread = ext.substr(16, 16);
    }
    out.push_back(r);
    at += 36 + n + m;
  }
  return true;
}

inline std::vector<TraceRecord> traceRecords(const std::string& bytes, bool* whole = nullptr) {
  std::vector<TraceRecord> out;
  bool ok = traceParse(bytes, out);
  if (whole) *whole = ok;
  return out;
}
