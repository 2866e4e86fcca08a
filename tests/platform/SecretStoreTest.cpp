#include "platform/SecretStore.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "platform/ChildProcess.h"
#include "support/PrivateSessionBus.h"
#include "support/TestSupport.h"

namespace {

void expectUnavailable() {
    const tl::SecretAnswer got = tl::SecretStore::get("history-key");
    EXPECT_EQ(got.status, tl::SecretStatus::unavailable);
    EXPECT_FALSE(got.problem.empty());
    EXPECT_TRUE(got.value.empty());
    const tl::SecretAnswer set = tl::SecretStore::set("history-key", "Tonalith test", "s3cret");
    EXPECT_EQ(set.status, tl::SecretStatus::unavailable);
    EXPECT_FALSE(set.problem.empty());
}

}  // namespace

TEST(SecretStore, WithoutASessionBusEverythingIsUnavailable) {
    tl::test::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tonalith-test-bus");
    expectUnavailable();
}

// A private session bus that can start no services, so no Secret Service can be activated on it
// even on a desktop that has a keyring installed.
TEST(SecretStore, ABusWithoutASecretServiceIsUnavailable) {
    tl::test::TempFolder temp;
    tl::test::writeText(temp / "bus.conf",
                        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                        "<busconfig><type>session</type><listen>unix:tmpdir=" +
                            temp.path().string() +
                            "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                            "<allow own=\"*\"/></policy></busconfig>\n");
    tl::test::PrivateSessionBus bus("--config-file=" + (temp / "bus.conf").string());
    if (!bus.available()) GTEST_SKIP() << "no dbus-daemon to run a private session bus";
    expectUnavailable();
}
