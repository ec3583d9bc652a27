// The no-query restore's stream state, shared by its object reader and its verb loop:
// a bounded view of one verb, the state of one stream, and the reader's entry points.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/ba/restore/restdataverbs.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restwrite.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/dc/dcreslst.h"
#include "common/ut/base/byteorder.h"

class Crypto;

namespace nqr {

constexpr unsigned kMd5Len = 16;
constexpr unsigned kFramedDataAt = 51;
constexpr unsigned kMaxPathField = 6000;
constexpr unsigned kHlBuf = kMaxPathField + 2, kLlBuf = 1026, kFsBuf = 1026;
constexpr uint8_t kRestorePathDefault = 255, kRestorePathNoQuery = 5;

// A session that goes through a storage agent, and the in-process backup-set server's.
constexpr uint8_t kSessModeAgent = 1;
constexpr uint8_t kObjectSetSession = 2;
inline bool isLanFree(Sess_o* s) { return s && s->sessGetUint8(SESS_ATTR_SESS_MODE) == kSessModeAgent; }

inline const char* orEmpty(const char* s) { return s ? s : ""; }

// A bounded view of one verb.
using View = rpVerbView;

// A group whose leader came in the stream: its file space and id, and the members the
// server marked as belonging to it.
struct GroupList {
  std::string fsName;
  uint64_t groupId = 0;
  std::vector<std::string> members;
};

// The state of one stream beside RestoreData_t and the object's (rpObjState).
struct Stream : rpObjState {
  Stream() { loop = rpVerbLoop::Stream; }
  bool isSymlink = false;
  bool deferredLink = false;   // a hard link made at the object's end
  bool ended = false;          // EndNoQueryRestore or EndObjectNoQueryRestore came
  bool again = false;          // a folder this run restored and counted before: not counted again
  fileSpec_t* dest = nullptr;  // owned
  uint64_t objId = 0;
  uint32_t fsId = 0;
  char fs[kFsBuf] = {};
  char hl[kHlBuf] = {};
  char ll[kLlBuf] = {};
  // Groups whose leaders came in this stream, and the snapshot-writer state.
  std::vector<GroupList> groups;
  // The half of a sub-file pair in hand, and whether its component path is set.
  pairType_t pairKind = pairNone;
  bool pairPathSet = false;
  bool vssStarted = false;    // the marker object came
  bool vssRequested = false;  // the writer's request was started
  std::string vssFs;
};

// What one request's streams ended, shared by every consumer that runs the request, so
// that a stream resumed after a reopened session starts after it (the server resumes
// from its restart point, which moves only on answers, and sends every folder again)
// and a request sent again from its start counts nothing twice.  Without it the files
// written before the reopen would be asked about as existing files and counted again.
class ResumeMemo {
 public:
  // How a resumed or repeated stream treats an object it brings.
  enum class Seen { New, OnDisk, Counted };
  // An object's end on a stream (restored or failed, either way counted).
  void ended(const std::string& name, bool folder) {
    std::lock_guard<std::mutex> g(mu_);
    (folder ? folders_ : ended_).insert(name);
  }
  // A file counted restored.
  void counted(const std::string& name) {
    std::lock_guard<std::mutex> g(mu_);
    counted_.insert(name);
  }
  // The request resumed after a lost session: what ended before is on disk.
  void resume() {
    std::lock_guard<std::mutex> g(mu_);
    onDisk_.insert(ended_.begin(), ended_.end());
    ended_.clear();
    resumed_ = true;
  }
  // The request sent again from its start.
  void retry() {
    std::lock_guard<std::mutex> g(mu_);
    again_ = true;
  }
  // New for an object this run has not ended; OnDisk for a file a resumed stream passes
  // over (once); Counted for a folder or file written again without being counted.
  Seen seen(const std::string& name, bool folder) {
    std::lock_guard<std::mutex> g(mu_);
    if (!resumed_ && !again_) return Seen::New;
    if (folder) return folders_.count(name) ? Seen::Counted : Seen::New;
    if (resumed_ && onDisk_.erase(name) != 0) return Seen::OnDisk;
    return again_ && counted_.count(name) ? Seen::Counted : Seen::New;
  }

 private:
  std::mutex mu_;
  std::set<std::string> folders_;  // folders ended (restored and counted) in this run
  std::set<std::string> ended_;    // other objects ended since the last resume
  std::set<std::string> onDisk_;   // of the resumed stream: objects ended before it
  std::set<std::string> counted_;  // files counted restored in this run
  bool resumed_ = false;
  bool again_ = false;
};
// The memo of the request the calling thread runs; null outside one.
extern thread_local ResumeMemo* tResume;

// The stream the calling thread reads, and the one that belongs to rd (null when rd is
// not that stream's).
extern thread_local Stream* tStream;
Stream* gStreamOf(RestoreData_t* rd);

// The object reader's steps, one per verb kind of the stream.
void dropObject(Stream& s);
void stopWriting(Stream& s);
int objectData(Stream& s, const View& v);
int ProcessEndObjDataVerb(Stream& s, const View& v);

}  // namespace nqr
