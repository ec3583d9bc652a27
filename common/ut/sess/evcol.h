// Event collector: gathers catalogue event messages while an operation runs and sends
// them to the server's activity log afterwards.  One collector belongs to one thread.
#pragma once

class DFcgLinkedList;
class Sess_o;

// One queued event.
struct DEventRecord {
  int msgNum;  // catalogue message number; 0: none
  char* insert1;  // owned copies, each may be null
  char* insert2;
  char* insert3;
};

class DEventCollector {
 public:
  // sess (may be null) is the session the events go over.
  explicit DEventCollector(Sess_o* sess);
  // Deletes every event still queued.
  virtual ~DEventCollector();
  DEventCollector(const DEventCollector&) = delete;
  DEventCollector& operator=(const DEventCollector&) = delete;

  // Appends an event with copies of the inserts; 102 when out of memory, else 0.
  int AddEvent(int msgNum, const char* insert1);
  int AddEvent(int msgNum, const char* insert1, const char* insert2, const char* insert3);
  // Sends every event with a message number (holding the session's lock around each
  // send) and empties the list; 0, or 102 when the list cannot be walked.
  int HandleEvents(unsigned char logFlag);
  // Element destructor of the list: frees the inserts and the record.
  static void DataDestructor(void* event);

 private:
  DFcgLinkedList* events;  // null when it could not be made
  Sess_o* sess;            // not owned
};
