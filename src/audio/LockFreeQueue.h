#pragma once
// Hand-offs between a render thread and the threads around it, with no lock and no allocation on
// either side once made: a bounded single-producer/single-consumer queue, a planar sample ring
// for one writer and one reader, an intrusive multi-producer stack whose one consumer takes
// everything at once, and WakeSignal, a semaphore a render thread may post to wake a worker.
#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace tl {

// Bounded queue of values for exactly one producer thread and one consumer thread at a time.
template <class T>
class SpscQueue {
public:
    // The capacity is rounded up to a power of two; the only allocation happens here.
    explicit SpscQueue(size_t capacity) {
        size_t size = 2;
        while (size < capacity) size *= 2;
        slots_ = std::make_unique<T[]>(size);
        mask_ = size - 1;
    }
    SpscQueue(const SpscQueue&) = delete;
    SpscQueue& operator=(const SpscQueue&) = delete;

    size_t capacity() const { return mask_ + 1; }

    // Producer: false when full.
    bool push(const T& value) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) > mask_) return false;
        slots_[tail & mask_] = value;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer: false when empty.
    bool pop(T& value) {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        value = std::move(slots_[head & mask_]);
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Consumer: the oldest value without taking it, or nullptr.
    const T* front() const {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return nullptr;
        return &slots_[head & mask_];
    }

    size_t size() const { return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire); }
    bool empty() const { return size() == 0; }

private:
    std::unique_ptr<T[]> slots_;
    size_t mask_ = 0;
    alignas(64) std::atomic<size_t> head_{0};
    alignas(64) std::atomic<size_t> tail_{0};
};

// Planar float frames for one writer and one reader; positions count frames since the ring was
// made, so each side can tell how far the other is.
class SpscSampleRing {
public:
    SpscSampleRing(uint32_t channels, uint32_t capacityFrames)
        : channels_(channels), capacity_(std::max<uint32_t>(capacityFrames, 1)),
          storage_(static_cast<size_t>(channels) * capacity_, 0.0f) {}
    SpscSampleRing(const SpscSampleRing&) = delete;
    SpscSampleRing& operator=(const SpscSampleRing&) = delete;

    uint32_t channelCount() const { return channels_; }
    uint32_t capacity() const { return capacity_; }
    uint64_t written() const { return written_.load(std::memory_order_acquire); }
    uint64_t read() const { return read_.load(std::memory_order_acquire); }
    uint32_t readable() const { return static_cast<uint32_t>(written() - read()); }
    uint32_t writable() const { return capacity_ - readable(); }

    // Writer: appends `frames` frames (at most writable()); a missing source plane writes silence.
    void write(const float* const* planes, uint32_t planeCount, uint32_t frames, uint32_t offset = 0) {
        const uint64_t at = written_.load(std::memory_order_relaxed);
        for (uint32_t c = 0; c < channels_; ++c) {
            const float* source = c < planeCount && planes[c] ? planes[c] + offset : nullptr;
            copyIn(c, at, source, frames);
        }
        written_.store(at + frames, std::memory_order_release);
    }

    // Reader: copies `frames` frames (at most readable()) into planes and consumes them.
    void readInto(float* const* planes, uint32_t frames, uint32_t offset = 0) {
        peekInto(planes, frames, offset);
        skip(frames);
    }
    void peekInto(float* const* planes, uint32_t frames, uint32_t offset = 0) const {
        const uint64_t at = read_.load(std::memory_order_relaxed);
        for (uint32_t c = 0; c < channels_; ++c) copyOut(c, at, planes[c] + offset, frames);
    }
    void skip(uint32_t frames) { read_.store(read_.load(std::memory_order_relaxed) + frames, std::memory_order_release); }

private:
    void copyIn(uint32_t channel, uint64_t at, const float* source, uint32_t frames) {
        float* plane = storage_.data() + static_cast<size_t>(channel) * capacity_;
        const uint32_t start = static_cast<uint32_t>(at % capacity_);
        const uint32_t first = std::min(frames, capacity_ - start);
        if (source) {
            std::memcpy(plane + start, source, sizeof(float) * first);
            std::memcpy(plane, source + first, sizeof(float) * (frames - first));
        } else {
            std::memset(plane + start, 0, sizeof(float) * first);
            std::memset(plane, 0, sizeof(float) * (frames - first));
        }
    }
    void copyOut(uint32_t channel, uint64_t at, float* dest, uint32_t frames) const {
        const float* plane = storage_.data() + static_cast<size_t>(channel) * capacity_;
        const uint32_t start = static_cast<uint32_t>(at % capacity_);
        const uint32_t first = std::min(frames, capacity_ - start);
        std::memcpy(dest, plane + start, sizeof(float) * first);
        std::memcpy(dest + first, plane, sizeof(float) * (frames - first));
    }

    uint32_t channels_;
    uint32_t capacity_;
    std::vector<float> storage_;
    alignas(64) std::atomic<uint64_t> written_{0};
    alignas(64) std::atomic<uint64_t> read_{0};
};

// Items that carry their own link (a member `T* next`) pushed by any number of threads and taken
// all at once by one consumer. Unbounded and lock-free because nothing is allocated to hold them.
template <class T>
class IntrusiveStack {
public:
    void push(T* item) noexcept {
        T* head = head_.load(std::memory_order_relaxed);
        do {
            item->next = head;
        } while (!head_.compare_exchange_weak(head, item, std::memory_order_release, std::memory_order_relaxed));
    }

    // Everything pushed so far, oldest first, linked through `next`.
    T* takeAll() noexcept {
        T* newestFirst = head_.exchange(nullptr, std::memory_order_acquire);
        T* oldestFirst = nullptr;
        while (newestFirst) {
            T* next = newestFirst->next;
            newestFirst->next = oldestFirst;
            oldestFirst = newestFirst;
            newestFirst = next;
        }
        return oldestFirst;
    }

    bool empty() const { return head_.load(std::memory_order_acquire) == nullptr; }

private:
    std::atomic<T*> head_{nullptr};
};

// A counting semaphore a render thread may post (sem_post takes no lock and never blocks).
class WakeSignal {
public:
    WakeSignal() { sem_init(&semaphore_, 0, 0); }
    ~WakeSignal() { sem_destroy(&semaphore_); }
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    void notify() { sem_post(&semaphore_); }

    // Waits for a notice or the timeout; true when woken by a notice.
    bool waitFor(std::chrono::nanoseconds timeout) {
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        const auto total = deadline.tv_nsec + timeout.count();
        deadline.tv_sec += static_cast<time_t>(total / 1000000000);
        deadline.tv_nsec = static_cast<long>(total % 1000000000);
        while (sem_timedwait(&semaphore_, &deadline) != 0) {
            if (errno != EINTR) return false;
        }
        return true;
    }

private:
    sem_t semaphore_{};
};

}  // namespace tl
