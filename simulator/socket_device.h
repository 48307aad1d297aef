// The collective device at the end of the simulated host's link: a TCP
// connection on loopback (to device-sim). The simulator's own choices, not
// the real host's: the address and port come from the scenario, not from
// the register's "Param" entry (whose fields only the plug-in and the
// simulated host's link services look at); one unit of the receive time-out
// lasts timeUnitMs milliseconds.
#pragma once
#include <cstdint>
#include <string>

#include "simhost/simhost.h"

// How the link fared in the latest command.
struct SocketLinkState {
    bool openFailed;
    bool sendFailed;
    bool timedOut;        // a receive ended with no byte in time
    bool dropped;         // the device closed the connection
    bool stopped;         // the wait for an answer ended with the run's stop
    int32_t linesSent;
    int32_t acknowledged;  // lines answered with ACK
    int32_t otherAnswers;  // lines answered with any other byte
};

// The device to give SimSetDevice; connects to address:port at each open.
SimDevice *SocketDevice(const std::string &address, uint16_t port, int32_t timeUnitMs);
SocketLinkState &SocketLink();  // cleared by each open
