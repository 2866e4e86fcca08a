#pragma once
// What every test executable shares: a private home for each test process (set up by the test
// main before any test runs), temporary folders and small file helpers.
#include <filesystem>
#include <string>
#include <vector>

namespace tl::test {

// The private home folder of this test process (HOME and the XDG folders point inside it).
std::filesystem::path testHome();

// A fresh folder that is removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void writeText(const std::filesystem::path& path, const std::string& text);
std::string readText(const std::filesystem::path& path);
// Sets the file's access and modification times; throws when it cannot.
void setModificationTime(const std::filesystem::path& path, long seconds, long nanoseconds = 0);
// The names of a folder's entries, sorted (to see what a write left behind).
std::vector<std::string> namesIn(const std::filesystem::path& folder);

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();

private:
    std::string name_;
    std::string previous_;
    bool hadPrevious_ = false;
};

}  // namespace tl::test
