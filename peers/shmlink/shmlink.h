// The server's end of the shared-memory transport: a handshake over a loopback TCP
// connection names one System V segment and four message queues; verb bytes then travel
// through buffers in the segment and only 16-byte descriptors pass through the queues.
// The TCP connection stays open for the close handshake, and every wait on a queue
// watches it, so a client that goes away ends the wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace shml {

// Body of every queue message, in host byte order.
struct Desc {
  uint32_t index;
  uint32_t offset;    // from the start of the segment
  uint32_t capacity;
  uint32_t length;    // data bytes
};
static_assert(sizeof(Desc) == 16, "a buffer descriptor is 16 bytes");

constexpr uint32_t kBufferSize = 1048576;
constexpr long kMsgType = 1;
// The probe a client sends on the first connection of an open.
constexpr unsigned char kProbe[3] = {0x74, 0xCA, 0xFE};
// Bits of the answer to the probe: the variants the server takes.
enum : uint32_t { kOfferV2 = 2, kOfferV4 = 4 };
// Sent once the session is set up; the client echoes it when it closes.
constexpr uint32_t kCloseWord = 0x434C4F53u;

// The four queues, by what they hold.
enum Queue { kServerFull = 0, kServerEmpty = 1, kClientFull = 2, kClientEmpty = 3 };

// What the handshake offers, and the faults it can show.
struct Offer {
  uint32_t offer = kOfferV2 | kOfferV4;  // the answer to the probe
  bool closeOnProbe = false;             // close the connection instead of answering it
  uint32_t status = 0;                   // the status answered to the buffer size (0: go on)
  uint32_t uid = 0;                      // the user id sent back for a client's segment (variant 4)
  bool closeWord = true;                 // send the close word once set up
  bool world = false;                    // make the segment and queues open to every user
};

// A descriptor names a buffer inside a segment of that size.
bool DescIsSound(const Desc& d, uint64_t segmentSize);

bool SendWord(int fd, uint32_t v);

// One connection.  Log lines go to the note function: "probe refused", "variant V",
// "segment ID", "queue ID KEY" (as each is made), "queues A B C D", "cleaned".
class Link {
 public:
  using Note = std::function<void(const std::string& line)>;
  explicit Link(int fd, Note note = {}) : fd_(fd), note_(std::move(note)) {}
  ~Link() { CleanUp(); }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Runs the server's half of the handshake on the connection: greeting, probe and variant
  // (when probe says the client sends one), buffer size and status, the segment (unless
  // the client brings its own), the queues, the client's status, the buffers of a segment
  // made here and the close word.  False when the session is not set up (objects made so
  // far are removed).
  bool Accept(const Offer& o, bool probe);

  // Waits for a descriptor on q that lies in the segment: 1; 0 when the client closed the
  // control connection (closedByClient() says whether it echoed the close word); -1 on a
  // failure, a descriptor outside the segment or after waitMs.
  int Take(Queue q, Desc* d);
  bool Post(Queue q, const Desc& d);

  // The byte stream of copy mode.  Read gives up to n bytes (posting what Write holds
  // first): the count, 0 when the client closed, -1 on a failure.  Write copies into the
  // server's buffers and posts each one that fills; Flush posts a partly filled one.
  long Read(unsigned char* p, size_t n);
  bool Write(const unsigned char* p, size_t n);
  bool Flush();

  // Ends the session: posts what is held; unless the client closed already, shuts the
  // sending side of the connection (the client's waits end) and waits up to ms for the
  // client's close; then removes the queues and the segment made here.
  void Finish(int ms);
  // Removes the queues and the segment made here, detaches the segment.
  void CleanUp();

  int waitMs = -1;  // how long Take waits (-1: as long as the connection lasts)
  uint32_t variant() const { return variant_; }
  bool closedByClient() const { return closed_; }
  bool echoed() const { return echoed_; }
  unsigned char* base() const { return base_; }
  uint64_t size() const { return size_; }

 private:
  bool ReadAll(void* p, size_t n);
  bool ReadWord(uint32_t* v) { return ReadAll(v, sizeof *v); }
  int MakeQueue(bool world, int* id);
  void Log(const std::string& s) {
    if (note_) note_(s);
  }

  int fd_;
  Note note_;
  uint32_t variant_ = 0;
  int ownSegment_ = -1;  // made here (every variant but 4)
  unsigned char* base_ = nullptr;
  uint64_t size_ = 0;
  int q_[4] = {-1, -1, -1, -1};
  bool cleaned_ = true;
  bool closed_ = false, echoed_ = false;
  // The buffers of the byte stream being read and written.
  bool haveIn_ = false, haveOut_ = false;
  Desc in_{}, out_{};
  uint32_t inPos_ = 0, outLen_ = 0;
};

// Removes the segments and queues that the "segment ID" and "queue ID KEY" lines of a log
// name (the text after a line's last ": " when it has one) and that are still those of the
// process pid, which was stopped before it could: a segment it created, a queue that still
// has the key it was given.
void RemoveLeftovers(int pid, const std::string& log);

}  // namespace shml
