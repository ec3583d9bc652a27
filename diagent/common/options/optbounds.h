// The widths and ranges of the options whose GUI record has no field of their own for
// them: the record's dump shows them.
#pragma once

#include <cstddef>

struct optRange {
  long long min;
  long long max;
};

// INCLEXCL, DFSINCLEXCL and the schedule and snapshot commands; also how much of an
// include-exclude file name the file record keeps.
inline constexpr size_t kIeFileWidth = 1280;

inline constexpr optRange kCheckThresholdsRange{1, 9999};
inline constexpr optRange kReconcileIntervalRange{0, 9999};
inline constexpr optRange kMaxRecallDaemonsRange{2, 99};
inline constexpr optRange kMinRecallDaemonsRange{1, 99};
inline constexpr optRange kMaxReconcileProcRange{1, 99};
inline constexpr optRange kMaxThresholdProcRange{1, 99};
inline constexpr optRange kMigFileExpirationRange{0, 9999};
