// The verb stream of a backup set on local volumes: whole verbs read one at a time
// through the volume reader, a verb followed across the end of one volume into the next,
// every volume asked of the client through the in-process session, and a wrongly mounted
// continuation found by checking that a whole verb follows the one that crossed over; it
// is asked for anew, and a name given again for it is taken as right (the volume before
// it is short).
//
// The read-ahead buffer holds at most one verb, with how many of its bytes came from the
// volume it began on and whether it crossed into another volume itself; a verb handed
// out from there that crossed is checked in its turn, so no verb is lost.
#pragma once

#include <cstdint>
#include <string>

#include "common/pvr/pvrobj.h"
#include "common/ut/DFccBuffer.h"
#include "common/ut/base/rc.h"

class ZccVirtualServerSession;
class ZccVirtualServerCU;

enum : unsigned {
  VS_READAHEAD_SIZE = 1048576,
  VS_VOLNAME_SIZE = 1280,  // a volume name of at most 1,279 characters
  VS_MAX_REASKS = 16,      // times one continuation volume is asked for again
};

enum : int {
  VS_RC_NOT_A_VERB = 49,   // a record header without the verb mark, or a length past its buffer
  VS_RC_DECLINED = RC_USER_QUIT,    // the client declined a volume
  VS_RC_SHORT_VOLUME = 50, // the volume a verb began on ends short: the one after it is mounted from its start
};

// Fills a mount request's sizes from the client's 16 record-format bytes (four
// big-endian numbers: default block size, block size, default and wanted buffer count).
void vsRecordFormatToMount(const unsigned char format[16], pvrDevOpen_t* req);

class ZccPvrSession {
 public:
  // reader: the volume reader this object owns (null: a new one).
  explicit ZccPvrSession(ZccVirtualServerSession* session, ZccPvrObj* reader = nullptr);
  virtual ~ZccPvrSession();
  ZccPvrSession(const ZccPvrSession&) = delete;
  ZccPvrSession& operator=(const ZccPvrSession&) = delete;

  // The next whole verb in out (cursor at the base): 0; 49 for a record that is not a
  // verb or longer than out; 101 when the client declined a volume; 50 when a verb
  // crossed into a volume it does not continue and the client gave that volume again
  // when asked anew (the volume the verb began on is short; the one given is mounted
  // from its start, for skipToNextObject); the reader's code.
  virtual int readVerb(DFccBuffer& out);
  // After readVerb found a record that is no verb where an object header was due: reads
  // on, one byte at a time, to the next object header or table of contents, which goes
  // into out whole.  0; RC_NO_MORE when the volumes end first; the reader's code.
  virtual int skipToNextObject(DFccBuffer& out);
  // Backup sets are read only: -1.
  virtual int writeVerb(DFccBuffer&) { return -1; }
  // Makes volume number the mounted one (rewinds it when it is), asking the client
  // otherwise: Confirm first for a number above 1, then GetVolumeInfo.  0, 101, 102, 136,
  // the session's or the mount's code.
  virtual int getVolume(ZccVirtualServerSession& session, uint8_t volumeOrder, uint8_t volumeNumber);
  // Dismounts the mounted volume; 0.
  virtual int releaseVolume();
  // Exactly want bytes to buf's cursor, changing volumes as needed; fromFirstVolume gets
  // how many came from the volume mounted when the call began.
  int ReadRequestedAmount(DFccBuffer& buf, uint32_t want, uint32_t& fromFirstVolume);

  bool pvrsUsable() const { return reader && codec && readAhead && readAhead->base; }
  int pvrsMounted() const { return mounted; }
  uint8_t pvrsVolume() const { return curVol; }
  // The number of the volume declined since the last request for volume 1 (a client
  // that kept giving continuations that did not fit is taken to decline), 0 when none.
  uint8_t pvrsDeclined() const { return declined; }
  // The name of the volume last mounted as number n, empty when none was.
  const char* pvrsVolumeName(uint8_t n) const { return volNames[n].c_str(); }

 private:
  // Reads the rest of the verb that b holds the first bytes of.  firstPass: the bytes
  // from the first volume are added to tally; changed: a volume change happened.
  int readRest(DFccBuffer& b, uint32_t& tally, bool firstPass, bool& changed);
  // The rest of readVerb once the verb in out crossed into another volume (rc: how its
  // first read ended, 0 or the wrong-volume answer): a whole verb must follow it there.
  int readCrossed(DFccBuffer& out, uint32_t tally, int rc);

  // Tells the user that the volume named name ends inside a verb that the volumes
  // given after it do not continue.
  static void reportShortVolume(const char* name);

  ZccPvrObj* reader = nullptr;
  int mounted = 0;
  uint8_t curVol = 0;
  char curName[VS_VOLNAME_SIZE] = "";  // the name of the mounted volume
  std::string volNames[256];           // by volume number: the name last mounted as it
  uint8_t declined = 0;                // the last volume number declined
  ZccVirtualServerSession* session = nullptr;
  ZccVirtualServerCU* codec = nullptr;
  DFccBuffer* readAhead = nullptr;
  uint32_t aheadTally = 0;   // bytes of the read-ahead verb from the volume it began on
  bool aheadCrossed = false; // the read-ahead verb crossed into another volume
};
