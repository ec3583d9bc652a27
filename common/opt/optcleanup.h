// The option store's life as the rest of the client sees it: the process-wide block
// and the clean-up that releases a thread's own block.
#pragma once

// The option store; its values and operations come with the option subsystem.
struct clientOptions {
  virtual ~clientOptions() = default;
};

// The process-wide option block (null until the option manager made it).
extern clientOptions* optionsP;

// Destroys and frees an option store; null is accepted.  The thread-specific-data
// clean-up of a thread's option block.
void optmgrCleanUpOpt(clientOptions* options);
