// Entry into the snapshot-backup product, which this platform does not have: its
// access object never exists, so both operations answer -1 (after the access object
// has shown catalogue message 1184 on standard error).
#pragma once

class Sess_o;
class DString;

// Prepares a backup of the product's clients; the lists, the repository location and
// the counts are left as they were.  -1 here.
int krnBackupInit(Sess_o* sess, int unused, DString*& policyList, DString*& clientList, DString*& volumeList,
                  char* repositoryLocation, int& policyCount, int& clientCount, int& volumeCount);

// Dismounts one mounted product volume.  -1 here; a null mount point without a message.
int krnEndOffloadMount(const char* mountPoint);
