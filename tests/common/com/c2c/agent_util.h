// The scripted acceptor daemon and agent of the client-to-client tests: the target
// stand-in's own (peers/target).
#pragma once

#include "peers/target/agent.h"

namespace c2ctest = tgt;
