// The remote agent's program entry.
#pragma once

// The start-up sequence: the anchor's return code after an orderly shutdown, or the
// failure of a start-up step (its exit-code line printed on standard output).
int agentMain(int argc, char** argv);
int appMain(int argc, char** argv);

// The minimal-configuration file named among the arguments (from argument 5 on, the
// first that contains ".tmp"), or null.
const char* diMinimalConfigArgument(int argc, char** argv);
// Reads the minimal-configuration file: its non-empty lines joined without separators.
// false when it cannot be opened.
bool diReadMinimalConfig(const char* path, char** text);

// The minimal configuration from the ".tmp" file's text (CreateMinmalConfig) is in
// diagent/common/options/optminimal.h.
