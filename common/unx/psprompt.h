// Whether the process may prompt its user.
#pragma once

// 1 when the process may prompt (test flag ENABLESCRIPTINPUT, or in the foreground).
int psCanPrompt();
