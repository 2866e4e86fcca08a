#pragma once
// The exception trap around library calls that report misuse by throwing instead of returning an
// error (installing or removing a tap, opening an input, preparing or starting a player or an
// engine): TLCatch runs the callable and hands back what it threw as a value, so the failure
// becomes an ordinary message instead of ending the process. Exceptions derived from
// std::exception are caught; any other thrown object goes on to the caller's own handlers.
// Synchronous on the calling thread; no state, no lock, so any thread may call it.
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace tl {

// What the callable threw.
struct CaughtException {
    std::string name;                   // the exception's type, e.g. "std::logic_error"
    std::optional<std::string> reason;  // its what(), none when that is empty

    // The text callers report: the reason, or the name when there is no reason.
    std::string message() const { return reason ? *reason : name; }

    static CaughtException from(const std::exception& exception);
};

// None when the callable ran to its end, whatever value of its own it produced (that value is the
// callable's business); the caught exception when it threw. Work done before the throw stays done.
template <class Block>
std::optional<CaughtException> TLCatch(Block&& block) {
    try {
        std::forward<Block>(block)();
    } catch (const std::exception& exception) {
        return CaughtException::from(exception);
    }
    return std::nullopt;
}

}  // namespace tl
