// Commands this platform refuses after their checks: BACKUP and RESTORE VAPP (the
// cloud-director layer is not here), BACKUP and ARCHIVE of the snapshot-backup product
// (its access object is not here), BACKUP and RESTORE VSS (no Windows host), and the
// directory-database restores (no directory service).
#pragma once

class Sess_o;
struct VCDTripletElement;

// BACKUP VAPP: 6635 (no ASNODENAME), 109 (VMBACKUPTYPE not FULLVM, more than one
// operand) or the cloud-director start's code (906 here).  Sets MODE IFINCREMENTAL when
// MODE was not given.
int ZrcBackupVAPP(Sess_o* session);
// RESTORE VAPP: 109 (not exactly one operand), 6635 (no ASNODENAME) or the triplet
// parser's code (906 here).
int ZrcRestoreVApp(Sess_o* session);
// The operand count, ASNODENAME and the operand's parse; the code that ends the command.
int ValidateArgumentsRestoreVApp(Sess_o* session, VCDTripletElement& triplet);

// BACKUP and ARCHIVE of the snapshot-backup product: ZrcKestrane(session, 1 or 2).
int ZrcBackupKestrane(Sess_o* session);
int ZrcArchiveKestrane(Sess_o* session);
// The shared body: the product's preparation result (-1 here) after message 7916.
int ZrcKestrane(Sess_o* session, int type);

// BACKUP and RESTORE VSS: message 1138 and -1; with the test flag VSSCLC a fixed text and 0.
int ZrcBackupVSS(Sess_o* session);
int ZrcRestoreVSS(Sess_o* session);

// Directory-database restores: 906 with a trace line.
int ZrcRestoreADDatabase(Sess_o* session, char* workLocation);
int ZrcRestoreADObjects(Sess_o* session);
int ZrcRestoreTombstoneObjects(Sess_o* session);
