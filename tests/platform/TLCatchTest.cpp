#include "platform/TLCatch.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/Error.h"

namespace tl {
namespace {

// An exception whose what() is empty, as a library's bare exception can be.
struct Unexplained : std::exception {
    const char* what() const noexcept override { return ""; }
};

TEST(TLCatch, TurnsAThrownExceptionIntoTheReturnedValue) {
    struct Case {
        const char* name;
        void (*block)();
        std::optional<std::string> caughtName;
        std::string message;
    };
    const Case cases[] = {
        {"runs to its end", [] {}, std::nullopt, ""},
        {"reason is the message", [] { throw std::logic_error("tap already installed on bus 0"); }, "std::logic_error",
         "tap already installed on bus 0"},
        {"the program's own errors too", [] { throw Error("The input could not be opened"); }, "tl::Error",
         "The input could not be opened"},
        {"no reason: the name stands in", [] { throw Unexplained(); }, "tl::(anonymous namespace)::Unexplained",
         "tl::(anonymous namespace)::Unexplained"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto caught = TLCatch(c.block);
        ASSERT_EQ(caught.has_value(), c.caughtName.has_value());
        if (!caught) continue;
        EXPECT_EQ(caught->name, *c.caughtName);
        EXPECT_EQ(caught->message(), c.message);
        EXPECT_EQ(caught->reason.has_value(), c.message != *c.caughtName);
    }
}

TEST(TLCatch, KeepsWorkDoneBeforeTheThrowAndIgnoresTheBlocksOwnResult) {
    int steps = 0;
    const auto caught = TLCatch([&] {
        ++steps;
        throw std::runtime_error("engine not running");
        ++steps;
    });
    ASSERT_TRUE(caught);
    EXPECT_EQ(steps, 1);  // not retried, not undone

    // A block that produces an error value of its own still counts as having run to its end.
    const auto ownError = TLCatch([] { return std::string("device busy"); });
    EXPECT_FALSE(ownError);
}

TEST(TLCatch, LeavesThrownObjectsThatAreNoExceptionToTheCaller) {
    EXPECT_THROW(TLCatch([] { throw 42; }), int);
}

}  // namespace
}  // namespace tl
