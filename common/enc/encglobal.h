// Process-wide objects of the security layer that the common start-up creates and
// the shutdown releases: the key ring (common/com/ctl/keyring.h), the password-file
// objects (common/com/pswd/pswdf.h) and the crypto library's context.
#pragma once

// Releases the crypto binding's process-wide state.
void crxGlobalCleanUp();
// The platform layer's exit clean-up: the stat helper and the stored program path.
void psCleanUpatExit();
