#pragma once
// A bound on the decoded audio that classifications hold at once, across every worker thread.
// The driver classifies as many files at a time as the machine has cores, and each
// classification holds its whole file decoded; sixteen long multichannel files would otherwise
// hold gigabytes together. A classification reserves its bytes before it decodes and gives them
// back when it is done; a reservation that does not fit waits for others to finish. One larger
// than the whole budget waits until nothing else is held and then runs alone, so every file is
// still classified. Any thread; waiting never holds anything another reservation needs.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tl {

class SampleMemoryBudget {
public:
    // The classifiers' shared budget: 512 MiB of samples.
    static SampleMemoryBudget& classification();

    explicit SampleMemoryBudget(uint64_t bytes) : limit_(bytes) {}

    // Bytes reserved until the object is destroyed.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.budget_ = nullptr; }
        Reservation& operator=(Reservation&&) = delete;
        Reservation(const Reservation&) = delete;
        ~Reservation();

    private:
        friend class SampleMemoryBudget;
        Reservation(SampleMemoryBudget* budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        SampleMemoryBudget* budget_ = nullptr;
        uint64_t bytes_ = 0;
    };

    // Blocks until the bytes fit beside what is held (or, for more than the whole budget, until
    // nothing else is held).
    Reservation reserve(uint64_t bytes);

    uint64_t limit() const;
    // The most held at once since the budget was made or the limit last set.
    uint64_t peakHeld() const;
    void setLimitForTesting(uint64_t bytes);

private:
    void release(uint64_t bytes);

    mutable std::mutex lock_;
    std::condition_variable freed_;
    uint64_t limit_;
    uint64_t held_ = 0;
    uint64_t peak_ = 0;
};

}  // namespace tl
