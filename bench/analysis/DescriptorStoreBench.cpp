// Descriptor store speed on a large library: stores the descriptors of 100,000 files through
// DescriptorStore (batched into the analysis database, timed until the last row is on disk), then
// looks every file up again twice: cold (a new store and a new connection, so each lookup reads
// its row from SQLite and checks the file's modification time) and warm (the same store again,
// answered from its memory map plus the time check). Prints rows per second for each pass and
// the database's size on disk, then the two parts of a lookup alone. Build with -DTONALITH_BENCH=ON:
//   tl_bench_analysis_DescriptorStoreBench [DIR]      (a temporary folder when none is given)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/AnalysisDB.h"
#include "analysis/DescriptorStore.h"
#include "platform/Queue.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

uintmax_t sizeOnDisk(const fs::path& database) {
    uintmax_t total = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code error;
        auto size = fs::file_size(database.string() + suffix, error);
        if (!error) total += size;
    }
    return total;
}

tl::AudioDescriptors descriptorsFor(int i) {
    tl::AudioDescriptors d;
    d.durationSeconds = 0.5 + i % 1200 / 10.0;
    d.peakDb = -0.1 * (i % 200);
    d.rmsDb = d.peakDb - 12.3;
    d.crestDb = 12.3;
    d.brightness = i % 1000 / 10.0;
    d.noisiness = i % 997 / 10.0;
    d.harmonicity = i % 991 / 10.0;
    if (i % 3 == 0) d.bpm = 90 + i % 60;
    if (i % 5 == 0) d.key = "A minor";
    return d;
}

int lookUpAll(tl::DescriptorStore& store, const std::vector<std::string>& paths) {
    int found = 0;
    for (auto& path : paths) found += store.descriptors(path).has_value();
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path root;
    if (argc > 1) {
        root = argv[1];
    } else {
        std::string pattern = (fs::temp_directory_path() / "tl-descriptor-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return 1;
        root = pattern;
    }
    const fs::path database = root / "Analysis.sqlite";
    fs::remove(database);
    fs::remove(database.string() + "-wal");
    fs::remove(database.string() + "-shm");

    std::vector<std::string> paths;
    paths.reserve(kFolders * kFilesPerFolder);
    for (int folder = 0; folder < kFolders; ++folder) {
        fs::path dir = root / "sounds" / ("Kit " + std::to_string(folder));
        fs::create_directories(dir);
        for (int file = 0; file < kFilesPerFolder; ++file) {
            fs::path path = dir / ("sound " + std::to_string(file) + ".wav");
            if (!fs::exists(path)) std::ofstream(path) << "RIFF";
            paths.push_back(path.string());
        }
    }
    const int rows = int(paths.size());

    {
        tl::AnalysisDB db(database, tl::Queue::named("bench-analysis-db"));
        tl::DescriptorStore store(db, tl::Queue::named("bench-descriptor-store"));
        auto start = Clock::now();
        for (int i = 0; i < rows; ++i) store.store(descriptorsFor(i), paths[i]);
        tl::Queue::named("bench-descriptor-store").sync([] {});
        bool written = db.commit();
        double seconds = secondsSince(start);
        std::printf("store   %d rows in %.3f s: %.0f rows/s (all on disk: %s)\n", rows, seconds, rows / seconds,
                    written ? "yes" : "no");
    }
    std::printf("size    %.1f MB on disk (database, -wal, -shm), %.0f bytes per row\n",
                sizeOnDisk(database) / 1e6, double(sizeOnDisk(database)) / rows);

    tl::AnalysisDB db(database, tl::Queue::named("bench-analysis-db-2"));
    tl::DescriptorStore store(db, tl::Queue::named("bench-descriptor-store-2"));
    auto start = Clock::now();
    int found = lookUpAll(store, paths);
    double seconds = secondsSince(start);
    std::printf("cold    %d of %d found in %.3f s: %.0f rows/s\n", found, rows, seconds, rows / seconds);

    start = Clock::now();
    found = lookUpAll(store, paths);
    seconds = secondsSince(start);
    std::printf("warm    %d of %d found in %.3f s: %.0f rows/s\n", found, rows, seconds, rows / seconds);

    // What a lookup is made of: one database read (a hop onto its queue) and one time check.
    start = Clock::now();
    int read = 0;
    for (auto& path : paths) read += db.row("descriptors", path).has_value();
    seconds = secondsSince(start);
    std::printf("rows    %d database reads alone in %.3f s: %.0f rows/s\n", read, seconds, rows / seconds);
    start = Clock::now();
    size_t stamps = 0;
    for (auto& path : paths) stamps += tl::analysisMtime(path).size();
    seconds = secondsSince(start);
    std::printf("mtime   %d time checks alone in %.3f s: %.0f files/s (%zu bytes)\n", rows, seconds, rows / seconds, stamps);
    return found == rows && read == rows ? 0 : 1;
}
