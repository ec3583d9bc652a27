// The words of the option editor's radios and choices, by value: the word a statement of
// an options file takes and the word the record's dump shows.  A null written word is
// never written (the row's fallback word, if any, stands in); a null shown word belongs
// to a value the dump does not show as a radio.
#pragma once

struct optRadioWord {
  const char* written;
  const char* shown;
};

inline constexpr optRadioWord kAutoFsRenameRadio[] = {{"NO", "no"}, {"YES", "yes"}, {"PROMPT", "prompt"}};
// The reduced view is written under its option word.
inline constexpr optRadioWord kClientViewRadio[] = {{"STANDARD", "standard"}, {"OSTREL", "reduced"}};
inline constexpr optRadioWord kAutodeployRadio[] = {{"YES", "yes"}, {"NOREBOOT", "noreboot"}, {"NO", "no"}};
// Shown as a flag; written as the inverse of REVOKEREMOTEACCESS.
inline constexpr optRadioWord kRemoteAccessRadio[] = {{"NONE", nullptr}, {"ACCESS", nullptr}};
// MANAGEDSERVICES: 0 is never written.
inline constexpr optRadioWord kZirModeRadio[] = {{nullptr, "none"},
                                                 {"SCHEDULE", "schedule"},
                                                 {"WEBCLIENT", "webclient"},
                                                 {"WEBCLIENT SCHEDULE", "webclient schedule"}};
inline constexpr optRadioWord kPasswordAccessRadio[] = {{"PROMPT", "prompt"}, {"GENERATE", "generate"}};
inline constexpr optRadioWord kEncryptKeyRadio[] = {{"PROMPT", "prompt"}, {"SAVE", "save"}, {"GENERATE", "generate"}};
inline constexpr optRadioWord kEncryptionTypeRadio[] = {{"DES56", "DES56"}, {"AES128", "AES128"}, {"AES256", "AES256"}};
// QUIET or VERBOSE: the statement is the word itself.
inline constexpr optRadioWord kVerboseRadio[] = {{"QUIET", "quiet"}, {"VERBOSE", "verbose"}};
inline constexpr optRadioWord kOptionFormatRadio[] = {{"SHORT", "short"}, {"STANDARD", "standard"}};
// REPLACE: replacing read-only files too is written ALL.
inline constexpr optRadioWord kReplaceRadio[] = {{"PROMPT", "prompt"}, {"NO", "no"}, {"YES", "yes"}};
inline constexpr optRadioWord kSchedModeRadio[] = {{"POLLING", "polling"}, {"PROMPTED", "prompted"}};
inline constexpr optRadioWord kSessionInitiationRadio[] = {{"CLIENT", "client"}, {"SERVERONLY", "serveronly"}};
inline constexpr optRadioWord kSnapFsRadio[] = {{"NONE", "none"}, {"JFS", "jfs"}, {"KSPA", "kspa"}, {"VSS", "vss"}};
inline constexpr optRadioWord kSnapImageRadio[] = {
    {"NONE", "none"}, {"JFS", "jfs"}, {"LINUX_LVM", "linux_lvm"}, {"KSPA", "kspa"}, {"VSS", "vss"}};
// The providers by the store's value (the fields beside the radios).
inline constexpr optRadioWord kSnapProviderRadio[] = {{"NONE", nullptr}, {"KSPA", nullptr}, {"VSS", nullptr}};
// KVTMEM is shown but never written.
inline constexpr optRadioWord kCommMethodRadio[] = {{"TCPIP", "TCPIP"},
                                                    {"V6TCPIP", "V6TCPIP"},
                                                    {"NAMEDPIPES", "NAMEDPIPES"},
                                                    {"SHAREDMEM", "SHAREDMEM"},
                                                    {nullptr, "KVTMEM"}};
inline constexpr optRadioWord kSslRequiredRadio[] = {
    {"DEFAULT", "default"}, {"YES", "yes"}, {"NO", "no"}, {"SERVERONLY", "serveronly"}};
// MEMORYEFFICIENTBACKUP with its disk-cache method.
inline constexpr optRadioWord kMemoryEfficientRadio[] = {
    {"NO", "no"}, {"YES", "yes"}, {"DISKCACHEMETHOD", "diskcachemethod"}};
// VMFULLTYPE by the store's value: VSTOR, its one keyword, is 2.
inline constexpr optRadioWord kVmFullTypeRadio[] = {{nullptr, "none"}, {nullptr, "unknown"}, {"VSTOR", "vstor"}};
inline constexpr optRadioWord kVmBackupTypeRadio[] = {
    {"NONE", "none"}, {"FULLVM", "fullvm"}, {"FILE", "file"}, {"HYPERVFULL", "hypervfull"},
    {"HYPERVINCR", "hypervincr"}};
