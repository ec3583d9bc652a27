// Feeds outside bytes to the LAN-free relay's loop as the client's verbs: identify and
// sign-on, statistics, transactions with their deferred begin, management-class choice
// and end, group handlers, pings, restores, queries and the sign-off, over a session
// whose connection is the input (fuzz/verbfeed.h).  No GetClientInfoResp reaches the
// relay, so it never opens the storage agent's or the server's leg: the relay works with
// neither destination.  The input after byte 0 is a list
// of verbs, each a 2-byte big-endian length and that many bytes (byte 0 is not used).
//
// Properties: the relay ends with the input, counts no more passed on than the client
// sent, and nothing received from a destination it does not have.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/cu/frame/cuverb.h"
#include "common/vs/server/vslanfree.h"
#include "fuzz/verbfeed.h"

namespace {

int feedWrite(Comm_p*, unsigned char* b, unsigned) {
  zorfuzz::VerbFeed::current->inFlight.push_back(b);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  auto verbs = zorfuzz::SplitVerbs(data, size, SIZE_MAX);
  verbs.erase(std::remove_if(verbs.begin(), verbs.end(),
                             [](const std::vector<unsigned char>& v) {
                               // An extended verb too short for its header is left out as well:
                               // its code would be read from bytes of an earlier verb.
                               return v[2] == VB_EXT_MARK &&
                                      (v.size() < 12 || GetVerbCode(v.data()) == VB_GetClientInfoResp);
                             }),
              verbs.end());
  uint64_t fed = 0;
  for (const auto& v : verbs) fed += v.size();
  zorfuzz::VerbFeed feed(std::move(verbs), feedWrite);
  {
    ZccVirtualServerSession s(feed.comm, 0);
    s.sessInit();
    s.sessSetOpenState();
    {
      ZccVsLanFreeProtocol relay;
      relay.ExecuteProtocol(&s);
      // What the relay counts as passed on is at most what the client sent; nothing came
      // from a destination.
      for (vsLfCounter c : {lfRecvFromClient, lfDataRecvFromClient, lfSentToServer, lfDataSentToServer,
                            lfSentToAgent, lfDataSentToAgent})
        if (relay.counter(c) > fed) __builtin_trap();
      if (relay.counter(lfRecvFromServer) != 0 || relay.counter(lfRecvFromAgent) != 0) __builtin_trap();
      if (!relay.WaitForListenThreads()) __builtin_trap();
    }
    feed.giveBack();
  }
  return 0;
}
