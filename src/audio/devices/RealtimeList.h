#pragma once
// A list of pointers that a real-time thread walks without locking or allocating while other
// threads replace it: each change publishes a fresh immutable array with one atomic swap and waits
// until the real-time thread has left any walk that may still see the old one, so the caller may
// let go of a removed entry as soon as publish() returns. One real-time thread at a time.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tl {

template <class T>
class RealtimeList {
public:
    RealtimeList() : items_(new std::vector<T*>) {}
    ~RealtimeList() { delete items_.load(); }
    RealtimeList(const RealtimeList&) = delete;
    RealtimeList& operator=(const RealtimeList&) = delete;

    // Off the real-time thread; callers serialise their calls.
    void publish(const std::vector<T*>& items) {
        const std::vector<T*>* previous = items_.exchange(new std::vector<T*>(items), std::memory_order_seq_cst);
        waitForWalkToEnd();
        delete previous;
    }

    // The real-time side: everything between the two calls sees one list.
    const std::vector<T*>& beginWalk() {
        walkSequence_.fetch_add(1, std::memory_order_seq_cst);
        walking() = true;
        return *items_.load(std::memory_order_seq_cst);
    }
    void endWalk() {
        walking() = false;
        walkSequence_.fetch_add(1, std::memory_order_seq_cst);
    }

    // True on a thread that is between beginWalk and endWalk of some list of this kind.
    static bool isWalkingThread() { return walking(); }

private:
    static bool& walking() {
        thread_local bool inside = false;
        return inside;
    }

    void waitForWalkToEnd() const {
        // The swap and the walk's sequence step are both sequentially consistent: a walk that began
        // before the swap shows an odd sequence here, one that begins after it reads the new list.
        if (walking()) return;  // an entry removing itself from inside a walk: waiting would never end
        const uint64_t seen = walkSequence_.load(std::memory_order_seq_cst);
        if (seen % 2 == 0) return;
        while (walkSequence_.load(std::memory_order_acquire) == seen)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    std::atomic<const std::vector<T*>*> items_;
    std::atomic<uint64_t> walkSequence_{0};  // odd while a walk is under way
};

}  // namespace tl
