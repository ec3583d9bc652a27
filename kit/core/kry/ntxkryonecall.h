// The one-call rule of NTXKRYUtility after the provider is settled: the made
// algorithm (none: NTXKRYException 572006 with the text) is run and deleted on every
// way out.
#pragma once

#include <memory>

#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/runtime/ntxerrors.h"

namespace ntxkry {

template <class Made, class Run>
auto oneCall(Made* made, Run run, const char* text = "") {
  std::unique_ptr<Made> algorithm(made);
  if (!algorithm) throw NTXKRYException(NTX_SRC, __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, text);
  return run(*algorithm);
}

}  // namespace ntxkry
