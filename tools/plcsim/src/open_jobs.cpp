/*
 * Keeps answers in arrival order and releases them once due; NextSendTime tells the caller when
 * TakeDue will next have something to return.
 */
#include "open_jobs.h"

namespace plcsim {

OpenJobs::OpenJobs(const JobSetting& jobs)
    : delay_(std::chrono::milliseconds(jobs.answer_delay_ms)), newest_first_(jobs.newest_first) {}

void OpenJobs::Add(Bytes frame, const Fault* fault, Clock::time_point arrival) {
    answers_.push_back(Answer{std::move(frame), fault, arrival + delay_});
}

std::optional<OpenJobs::Clock::time_point> OpenJobs::NextSendTime() const {
    if (answers_.empty()) return std::nullopt;
    return newest_first_ ? answers_.back().due : answers_.front().due;
}

std::vector<OpenJobs::Answer> OpenJobs::TakeDue(Clock::time_point now) {
    std::vector<Answer> due;
    if (newest_first_) {
        // The newest answer decides for all: requests A, B, C go out as C, B, A once C is due, and
        // a later arrival postpones the whole batch.
        if (answers_.empty() || answers_.back().due > now) return due;
        due.assign(std::make_move_iterator(answers_.rbegin()), std::make_move_iterator(answers_.rend()));
        answers_.clear();
        return due;
    }
    while (!answers_.empty() && answers_.front().due <= now) {
        due.push_back(std::move(answers_.front()));
        answers_.pop_front();
    }
    return due;
}

}  // namespace plcsim
