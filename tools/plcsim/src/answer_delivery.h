// Sends one answer frame to the client, disturbed the way a fault says.
#ifndef PLCSIM_ANSWER_DELIVERY_H
#define PLCSIM_ANSWER_DELIVERY_H

#include "plcsim/config.h"
#include "plcsim/requests.h"
#include "socket_io.h"

namespace plcsim {

// What the session does after the answer.
enum class AfterAnswer {
    Continue,  // serve the next request
    Silence,   // answer nothing more; wait for the client to go away
    Close,     // end the connection
};

// `frame` is a whole TPKT frame; `fault` may be null (deliver unchanged).
// Faults that change an answer's content (S7 errors) are the session's job;
// this function handles those that disturb the transport of a finished frame.
AfterAnswer DeliverAnswer(SocketHandle socket, Bytes frame, const Fault* fault, const StopSignal& stop);

// The frame with its TPKT payload cut to the first half, the TPKT length
// telling the truth about what is left.
Bytes TruncateFrame(const Bytes& frame);

// Bytes that cannot be mistaken for the start of a TPKT frame.
Bytes GarbageBytes(size_t count);

}  // namespace plcsim

#endif
