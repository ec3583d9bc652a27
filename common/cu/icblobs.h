// The list blobs and action data carried in one binary field of the client-to-client
// verbs, and the VChar form they write strings in: a 2-byte big-endian length, then
// that many bytes (UCS-2 big-endian text, or raw bytes for a binary VChar).
//
// Every reader takes the bytes that remain of its blob and never reads past them: a
// VChar, an entry or a count that does not fit the blob is refused with 113.  Packers
// stop before an entry that does not fit the caller's capacity; that is no error, the
// length and index (or cursor) tell where the next blob goes on.
#pragma once

#include <cstdint>

struct LinkedList_t;
struct kvtSnapVolumeList_t;

enum : unsigned {
  IC_BLOB_VERSION = 1,
  IC_APPFS_ITEM = 264,     // application file-space entry
  IC_CHGVOL_ITEM = 2048,   // changed-volume entry: two 1,024-byte names
  IC_LUN_ITEM = 200,       // LUN name
  IC_DBLOG_ITEM = 1032,    // database log path record
  IC_BLOB_NAME = 256,      // name buffer of the list readers
  IC_HW_CRED = 256,        // user name and password buffers of the hardware data
  IC_HW_TEXT = 1025,       // the five texts of the hardware data
  IC_SNAP_TEXT = 1025,     // texts of a snapshot volume record
};

struct icAppFsEntry_t {
  uint64_t size;
  char name[256];
};
static_assert(sizeof(icAppFsEntry_t) == IC_APPFS_ITEM);
struct icChgVolEntry_t {
  char vgName[1024];
  char volName[1024];
};
static_assert(sizeof(icChgVolEntry_t) == IC_CHGVOL_ITEM);
// The flag is kept in host order, as the blob carries it.
struct icDbLogPath_t {
  uint32_t isOverlap;
  char path[1028];
};
static_assert(sizeof(icDbLogPath_t) == IC_DBLOG_ITEM);

// Writes the string as a VChar at buffer (nothing when buffer is null) and sets *length
// to its size (2 + text bytes); a text that cannot be converted or is longer than
// IC_VCHAR_TEXT_MAX bytes gives *length 0 and writes nothing.
void iccuPackVChar(unsigned char* buffer, uint32_t* length, const char* text);
// Reads one VChar string of the remaining bytes at source into a local string of
// capacity bytes: the bytes consumed.  Raises 113 for a length above 16,384 or beyond
// remaining, 136 for a text that does not fit capacity or cannot be converted.
unsigned iccuUnpackVCharFunc(const unsigned char* source, uint32_t remaining, char* destination, unsigned capacity,
                             const char* srcFile, unsigned line);
// Copies one binary VChar: the bytes consumed; raises 113 for a length above capacity or
// beyond remaining.
unsigned iccuVChar2MemFunc(const unsigned char* source, uint32_t remaining, unsigned char* destination,
                           unsigned capacity, const char* srcFile, unsigned line);
#define iccuUnpackVChar(src, rem, dst, cap) iccuUnpackVCharFunc((src), (rem), (dst), (cap), __FILE__, __LINE__)
#define iccuVChar2Mem(src, rem, dst, cap) iccuVChar2MemFunc((src), (rem), (dst), (cap), __FILE__, __LINE__)

// ---- Lists: *length the capacity in and the bytes written out; *index the first item to
// pack in and the first not packed out.  Items are icAppFsEntry_t, icChgVolEntry_t,
// LUN name strings, uint32_t partition numbers and icDbLogPath_t.
void iccuPackAppFsList(unsigned char* blob, uint32_t* length, uint32_t* index, LinkedList_t* list);
void iccuPackChgedVolList(unsigned char* blob, uint32_t* length, uint32_t* index, LinkedList_t* list);
void iccuPackSourceLunList(unsigned char* blob, uint32_t* length, uint32_t* index, LinkedList_t* list);
void iccuPackAppData(unsigned char* blob, uint32_t* length, uint32_t* index, LinkedList_t* list);
void iccuPackDbLogPathList(unsigned char* blob, uint32_t* length, uint32_t* index, LinkedList_t* list);

// Readers append one new item per entry (the list owns it): 0; 113 for another version,
// an entry beyond the blob or a count the blob cannot hold; 102 out of memory (the items
// already appended stay).  count is the number of entries the verb announced.
int iccuUnpackAppFsList(const unsigned char* blob, uint32_t blobLength, uint32_t count, LinkedList_t* list);
int iccuUnPackChgedVolList(const unsigned char* blob, uint32_t blobLength, uint32_t count, LinkedList_t* list);
int iccuUnpackDbLogPathList(const unsigned char* blob, uint32_t blobLength, uint32_t count, LinkedList_t* list);
int iccuUnPackSourceLunList(const unsigned char* blob, uint32_t blobLength, LinkedList_t* list);
int iccuUnpackAppData(const unsigned char* blob, uint32_t blobLength, LinkedList_t* list);

// ---- Action data ----------------------------------------------------------------------

// The user name and password are carried as given: the caller passes them enciphered
// under the link's session key.  *length: the capacity in (nothing is written when the
// data would not fit, *length 0 then), the blob's length out.
void iccuPackInitHWData(unsigned char* blob, uint32_t* length, uint16_t hwType, const unsigned char* user,
                        uint32_t userLength, const unsigned char* password, uint32_t passwordLength,
                        const char* serverName, const char* secondServerName, const char* serverHome,
                        const char* javaHome, const char* csPortNum, uint32_t csTimeOut, uint32_t csCopyRate);
// user and password: IC_HW_CRED bytes each; the five texts IC_HW_TEXT bytes each.
int iccuUnpackInitHWData(const unsigned char* blob, uint32_t blobLength, uint16_t* hwType, unsigned char* user,
                         uint32_t* userLength, unsigned char* password, uint32_t* passwordLength, char* serverName,
                         char* secondServerName, char* serverHome, char* javaHome, char* csPortNum,
                         uint32_t* csTimeOut, uint32_t* csCopyRate);
// Packs records from *cursor on; *cursor is left on the first record not packed (null at
// the end of the chain).
void iccuPackInitSnapshotData(unsigned char* blob, uint32_t* length, uint8_t provider, uint32_t snapType,
                              kvtSnapVolumeList_t** cursor);
// A new chain in *chain (null when empty): 0, 102 or 113 (nothing kept).
int iccuUnpackInitSnapshotData(const unsigned char* blob, uint32_t blobLength, uint8_t* provider,
                               uint32_t* snapType, kvtSnapVolumeList_t** chain);
void iccuPackStartSnapshotData(unsigned char* blob, uint32_t* length, uint32_t snapHandle);
void iccuPackStopSnapshotData(unsigned char* blob, uint32_t* length, uint32_t snapHandle);
void iccuPackCancelSnapshotData(unsigned char* blob, uint32_t* length, uint32_t snapHandle);
int iccuUnpackStartSnapshotData(const unsigned char* blob, uint32_t blobLength, uint32_t* snapHandle);
int iccuUnpackStopSnapshotData(const unsigned char* blob, uint32_t blobLength, uint32_t* snapHandle);
int iccuUnpackCancelSnapshotData(const unsigned char* blob, uint32_t blobLength, uint32_t* snapHandle);
