// Folder scan speed on a large library: makes a tree of 100,000 files (1,000 folders, mixed sound,
// MIDI and other files, a few hidden ones), then walks and recognises it with the deep scan, and
// walks it a second time in the same process, where every unchanged folder comes from the listing
// cache. Time whole commands against `find DIR -type f` over the same tree (/usr/bin/time -v,
// several runs, medians); the cached walk is the difference between scan2 and scan:
//   tl_bench_library_FolderWalkBench make DIR        (once)
//   tl_bench_library_FolderWalkBench scan DIR        one deep scan
//   tl_bench_library_FolderWalkBench scan2 DIR       a deep scan, then a second (cached) one
//   tl_bench_library_FolderWalkBench walk DIR        the agents' bounded folder walk
//   find DIR -type f
// Each mode also prints its own in-process times. Build with -DTONALITH_BENCH=ON.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "library/AudioFileExtensions.h"
#include "library/scan/FolderScanManager.h"
#include "platform/Queue.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTopFolders = 10;
constexpr int kSubFolders = 100;
constexpr int kFilesPerFolder = 100;

int makeTree(const fs::path& root) {
    // Per folder: 60 WAV/AIFF/FLAC sounds, 10 MIDI files, 28 other files, 2 hidden files.
    const char* soundExtensions[] = {"wav", "aif", "flac", "WAV", "mp3", "ogg"};
    const char* otherExtensions[] = {"txt", "png", "asd", "pdf"};
    const std::string body(64, 's');
    long files = 0;
    for (int top = 0; top < kTopFolders; ++top)
        for (int sub = 0; sub < kSubFolders; ++sub) {
            const fs::path folder = root / ("Pack " + std::to_string(top)) / ("Kit " + std::to_string(sub));
            fs::create_directories(folder);
            for (int i = 0; i < kFilesPerFolder; ++i) {
                std::string name;
                if (i < 60)
                    name = "Sound " + std::to_string(i) + "." + soundExtensions[i % 6];
                else if (i < 70)
                    name = "Groove " + std::to_string(i) + ".mid";
                else if (i < 98)
                    name = "Note " + std::to_string(i) + "." + otherExtensions[i % 4];
                else
                    name = ".hidden " + std::to_string(i) + ".wav";
                std::ofstream(folder / name, std::ios::binary) << body;
                ++files;
            }
        }
    std::printf("made %ld files in %d folders under %s\n", files, kTopFolders * kSubFolders, root.c_str());
    return 0;
}

struct CountingDelegate : tl::FolderScanManagerDelegate {
    size_t delivered = 0;
    bool done = false;
    void folderScanStateDidChange(tl::FolderScanState state, const fs::path&, bool) override {
        done = state == tl::FolderScanState::completed || state == tl::FolderScanState::paused;
    }
    void folderScanDidFindFiles(const std::vector<fs::path>& files, const fs::path&) override {
        delivered += files.size();
    }
};

double scanOnce(tl::FolderScanManager& manager, CountingDelegate& delegate, const fs::path& root) {
    const auto start = Clock::now();
    delegate.done = false;
    delegate.delivered = 0;
    manager.forgetJob(root);
    manager.startScan(root);
    tl::runMainQueueUntil([&] { return delegate.done; }, std::chrono::minutes(10));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s make|scan|scan2|walk DIR\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const fs::path root = argv[2];
    if (mode == "make") return makeTree(root);
    if (mode == "walk") {
        const auto start = Clock::now();
        const auto result = tl::AudioFolderWalk::walk(root.string(), 1 << 30);
        std::printf("walk: %zu files in %.3f s\n", result.files.size(),
                    std::chrono::duration<double>(Clock::now() - start).count());
        return 0;
    }
    if (mode != "scan" && mode != "scan2") return 2;
    tl::FolderScanManager manager([](const fs::path&) { return false; });
    CountingDelegate delegate;
    manager.delegate = &delegate;
    const double first = scanOnce(manager, delegate, root);
    std::printf("scan: %zu files in %.3f s\n", delegate.delivered, first);
    if (mode == "scan2") {
        const double second = scanOnce(manager, delegate, root);
        std::printf("cached scan: %zu files in %.3f s\n", delegate.delivered, second);
    }
    manager.delegate = nullptr;
    return 0;
}
