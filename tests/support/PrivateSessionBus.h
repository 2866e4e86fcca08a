#pragma once
// A D-Bus session bus of the test's own (dbus-daemon), pointed to by DBUS_SESSION_BUS_ADDRESS
// for the object's lifetime and stopped with it. available() is false where no daemon can run;
// tests then skip.
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"
#include "support/TestSupport.h"

namespace tl::test {

class PrivateSessionBus {
public:
    // `configuration` chooses the bus: "--session" (the standard session bus) or
    // "--config-file=<path>".
    explicit PrivateSessionBus(const std::string& configuration = "--session") {
        const auto daemon = runProcess({"dbus-daemon", configuration, "--fork", "--print-address=1", "--print-pid=1"},
                                       {.timeout = std::chrono::seconds(10)});
        if (!daemon.started || daemon.exitCode != 0) return;
        const auto newline = daemon.output.find('\n');
        address_ = daemon.output.substr(0, newline);
        pid_ = std::stoi(daemon.output.substr(newline + 1));
        environment_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address_.c_str());
    }
    ~PrivateSessionBus() {
        environment_.reset();
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool available() const { return pid_ > 0; }
    const std::string& address() const { return address_; }

private:
    std::string address_;
    pid_t pid_ = -1;
    std::unique_ptr<ScopedEnv> environment_;
};

}  // namespace tl::test
