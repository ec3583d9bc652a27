// The clock of the validation code: the CRL cache's expiry, the OCSP checks and
// responses, and the path validation plug-in's validity checks read the time here,
// so tests move time without waiting.
#pragma once

class NTXASNMorayTime;

// Seconds since 1970 from the time source, else from the system.
long ntxval_now();
// The time source (null: the system's clock); process-wide.
void ntxval_setTimeSource(long (*now)());
// ntxval_now into a time value: 0 or the engine's code.
int ntxval_setNow(NTXASNMorayTime& time);
// seconds since 1970 into a time value: 0 or the engine's code.
int ntxval_setTime(NTXASNMorayTime& time, long seconds);
