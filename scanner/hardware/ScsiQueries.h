// Identification, capacity and geometry of a disk device through the user SCSI request:
// INQUIRY, READ CAPACITY (10, then 16 when 10 saturates) and the two geometry mode pages.
#pragma once

struct SCSIinfo {
  char* devName;
  int fd;
  unsigned char deviceType;
  char* vendor;
  char* product;
  char* serial;
  char* revision;
  long sizeMB;
  long cylinders;
  long heads;
  long sectors;
  long bytesPerSector;
};

struct ScsiCmd_t {
  unsigned char* cdb;
  int cdbLength;
  char* devName;
  int fd;
  void* data;
};

// Fills the record for the device path; 0 when the INQUIRY succeeded, else -1.
int SCSIscan(char* devName, SCSIinfo* info);
int ScsiQueryInquiry(SCSIinfo* info);
int ScsiQueryCapacity(SCSIinfo* info);
int ScsiQueryFormat(SCSIinfo* info);
int ScsiQueryGeometry(SCSIinfo* info);
int ScsiCmd(ScsiCmd_t* cmd);
int ScsiInquiryDecode(void* data, SCSIinfo* info);
int ScsiCapacityDecode(void* data, SCSIinfo* info);
// READ CAPACITY(16) data: an 8-byte last address and a 4-byte block length.
int ScsiCapacity16Decode(void* data, SCSIinfo* info);
int ScsiFormatDecode(void* data, SCSIinfo* info);
int ScsiGeometryDecode(void* data, SCSIinfo* info);
// A cleaned copy of length bytes (malloc), or null for a null text or length 0.
char* CleanString(char* text, int length, int flags);
// Bytes in megabytes as single precision truncates them, at most the largest long.
long MegaBytes(double bytes);
// Releases the record's texts.
void SCSIfree(SCSIinfo* info);
