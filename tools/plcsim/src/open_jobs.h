// The answers to the requests a connection has open, held until a controller
// working on them would send them: each no earlier than the answer delay
// after its own request arrived, the delays of open requests running side by
// side; oldest first, or all together newest first.
#ifndef PLCSIM_OPEN_JOBS_H
#define PLCSIM_OPEN_JOBS_H

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "plcsim/config.h"
#include "plcsim/requests.h"

namespace plcsim {

class OpenJobs {
public:
    using Clock = std::chrono::steady_clock;

    struct Answer {
        Bytes frame;                   // the whole TPKT frame
        const Fault* fault = nullptr;  // how to disturb its delivery
        Clock::time_point due;         // arrival of the request plus the delay
    };

    explicit OpenJobs(const JobSetting& jobs);

    // The requests open: received, their answers not yet sent.
    size_t Count() const { return answers_.size(); }

    void Add(Bytes frame, const Fault* fault, Clock::time_point arrival);

    // When the next answer is to go out; nullopt while no request is open.
    // Oldest first: the oldest one's due time. Newest first: the newest
    // one's, so that requests arriving within the delay of each other are
    // answered together.
    std::optional<Clock::time_point> NextSendTime() const;

    // The answers to send at `now`, in the order to send them; they are no
    // longer open afterwards.
    std::vector<Answer> TakeDue(Clock::time_point now);

private:
    std::chrono::milliseconds delay_;
    bool newest_first_;
    std::deque<Answer> answers_;  // in the order their requests arrived
};

}  // namespace plcsim

#endif
