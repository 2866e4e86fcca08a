// analysis_overview on a folder of 1,000 sounds (10 packs × 10 kits × 10 sounds, plus 2 other
// files a kit), half of them classified, in a store that also holds rows of other files (50,000
// unless a count is given).
// The first call in a fresh process (cold: the store prepares itself, the database opens and its
// paths are read) is set against later calls (warm), and both against their parts: the bare
// folder listing and reading the store's paths plus one lookup per file. The measuring runs in a
// child process so that the cold call really is the process's first.
//   tl_bench_library_AnalysisOverviewBench [OTHER_ROWS]   (makes the tree and the store, then measures)
// Build with -DTONALITH_BENCH=ON in a Release build.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "BenchTiming.h"
#include "library/AnalysisOverviewTools.h"
#include "library/AudioFileExtensions.h"
#include "library/ClassificationStore.h"

namespace fs = std::filesystem;
using Clock = tl::bench::Clock;
using tl::bench::millisecondsSince;
extern char** environ;

namespace {

constexpr int kPacks = 10;
constexpr int kKits = 10;
constexpr int kSounds = 10;
constexpr int kDefaultOtherRows = 50000;
constexpr int kRuns = 20;

template <class Work>
double medianMilliseconds(Work&& work) {
    return tl::bench::medianMilliseconds(kRuns, std::forward<Work>(work));
}

std::vector<std::string> makeTree(const fs::path& root) {
    std::vector<std::string> sounds;
    for (int pack = 0; pack < kPacks; ++pack)
        for (int kit = 0; kit < kKits; ++kit) {
            const fs::path folder = root / ("Pack " + std::to_string(pack)) / ("Kit " + std::to_string(kit));
            fs::create_directories(folder);
            for (int i = 0; i < kSounds; ++i) {
                const fs::path sound = folder / ("Hit " + std::to_string(i) + ".wav");
                std::ofstream(sound, std::ios::binary) << "RIFF";
                sounds.push_back(sound.string());
            }
            std::ofstream(folder / "notes.txt") << "notes";
            std::ofstream(folder / "cover.png") << "png";
        }
    return sounds;
}

int measure(const std::string& root, int otherRows) {
    const auto tool = tl::AnalysisOverviewTools::tools().front();
    const nlohmann::json arguments = {{"folder", root}, {"depth", 2}};

    const auto coldStart = Clock::now();
    const std::string first = tool.handler(arguments);
    const double cold = millisecondsSince(coldStart);
    const double warm = medianMilliseconds([&] { tool.handler(arguments); });
    const double listing = medianMilliseconds([&] { tl::AudioFolderWalk::walk(root, INT_MAX); });
    const auto files = tl::AudioFolderWalk::walk(root, INT_MAX).files;
    size_t heard = 0;
    const double lookups = medianMilliseconds([&] {
        const auto paths = tl::ClassificationStore::shared().classifiedPaths();
        heard = 0;
        for (const auto& file : files) heard += paths.count(file.string());
    });
    const auto reply = nlohmann::json::parse(first);
    std::printf("analysis_overview on %d sounds (%zu classified here, %d other rows in the store)\n",
                reply["files"].get<int>(), heard, otherRows);
    std::printf("  cold (first call of the process)      %8.2f ms\n", cold);
    std::printf("  warm (median of %d)                   %8.2f ms\n", kRuns, warm);
    std::printf("  folder listing alone (median)         %8.2f ms\n", listing);
    std::printf("  store paths + %zu lookups (median)  %8.2f ms\n", files.size(), lookups);
    std::printf("  warm − (listing + lookups)            %8.2f ms\n", warm - listing - lookups);
    return reply["files"] == kPacks * kKits * kSounds ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "measure") return measure(argv[2], std::atoi(argv[3]));
    const int otherRows = argc > 1 ? std::max(0, std::atoi(argv[1])) : kDefaultOtherRows;

    std::string pattern = (fs::temp_directory_path() / "tl-overview-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 2;
    const fs::path work = pattern;
    ::setenv("HOME", (work / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (work / "home/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (work / "home/.cache").c_str(), 1);
    ::unsetenv("TONALITH_TEST_HOOKS");
    fs::create_directories(work / "home");

    const fs::path root = work / "Library";
    const std::vector<std::string> sounds = makeTree(root);
    auto& store = tl::ClassificationStore::shared();
    const tl::StoredClassification answer{"Drums: Kick", 0.9, std::nullopt, 0, std::nullopt};
    for (size_t i = 0; i < sounds.size(); i += 2) store.record(sounds[i], answer);
    for (int i = 0; i < otherRows; ++i) store.record("/elsewhere/Pack/Sound " + std::to_string(i) + ".wav", answer);
    std::printf("store holds %lld rows\n", static_cast<long long>(store.count()));  // count writes them first

    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string rootText = root.string();
    const std::string rowsText = std::to_string(otherRows);
    char* childArguments[] = {const_cast<char*>(self.c_str()), const_cast<char*>("measure"),
                              const_cast<char*>(rootText.c_str()), const_cast<char*>(rowsText.c_str()), nullptr};
    pid_t child = 0;
    int status = 1;
    if (::posix_spawn(&child, self.c_str(), nullptr, nullptr, childArguments, environ) == 0) ::waitpid(child, &status, 0);
    std::error_code error;
    fs::remove_all(work, error);
    return status == 0 ? 0 : 1;
}
