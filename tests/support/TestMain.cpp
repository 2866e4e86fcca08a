// The main of every test executable. Before any test runs it gives the process a private home, so
// no test reads or writes the real user's settings, documents or caches, and clears the program's
// switches so a developer's environment cannot change a result.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

extern char** environ;

// Defined by the platform layer when the test links it: waits for work still queued, so no queue
// thread is writing or calling a library while the process exits.
extern "C" void tlFinishPendingQueueWork() __attribute__((weak));

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "tl-home-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 2;
    const fs::path home = pattern;
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    fs::create_directories(home / "Documents");
    std::vector<std::string> switches;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("TONALITH_", 0) == 0) switches.push_back(entry.substr(0, entry.find('=')));
    }
    for (const auto& name : switches) ::unsetenv(name.c_str());
    // Live engines in tests play on the silent device, never on a developer's sound card; and no
    // test reaches the developer's session bus (their keyring, their desktop): tests that need a
    // bus start a private one.
    ::setenv("TONALITH_AUDIO_DEVICE", "null", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tonalith-test-bus", 1);

    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (tlFinishPendingQueueWork) tlFinishPendingQueueWork();
    std::error_code ec;
    fs::remove_all(home, ec);
    return result;
}
