// Embedded metadata of a library folder: makes 1,000 WAV files of a second of audio each, carrying
// the chunks sound libraries ship (bext, iXML, acid, LIST/INFO, SNDM), and 1,000 AAC files in
// M4A, then reads every file's metadata the way the Library does and prints the time per format.
//   tl_bench_px_MetadataReaderBench [DIR]     (a fresh folder under $TMPDIR when none is given)
// Build with -DTONALITH_BENCH=ON.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "audio/AudioBuffer.h"
#include "audio/AudioFileWriter.h"
#include "px/PXEmbeddedMetadataReader.h"
#include "px/PXSNMDHeader.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int kFiles = 1000;

void putLE16(Bytes& b, uint32_t v) { for (int i = 0; i < 2; ++i) b.push_back(uint8_t(v >> (8 * i))); }
void putLE32(Bytes& b, uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); }
void putBE16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v >> 8)); b.push_back(uint8_t(v)); }
void putBE32(Bytes& b, uint32_t v) { for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i))); }
void putText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

void putChunk(Bytes& b, const char* id, const Bytes& body) {
    putText(b, id);
    putLE32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
}

Bytes sndmRecord(const std::string& key, const std::string& value) {
    Bytes b;
    putBE32(b, static_cast<uint32_t>(12 + value.size()));
    putBE32(b, px::PXSNMDHeader::keyToToken(key));
    putBE16(b, static_cast<uint16_t>(value.size()));
    putBE16(b, 0);
    putText(b, value);
    return b;
}

Bytes wavWithChunks(int index) {
    const std::string name = "Kick " + std::to_string(index);
    Bytes fmt;
    putLE16(fmt, 1);
    putLE16(fmt, 2);
    putLE32(fmt, 44100);
    putLE32(fmt, 44100 * 4);
    putLE16(fmt, 4);
    putLE16(fmt, 16);
    Bytes bext(602, 0);
    std::memcpy(bext.data(), name.data(), name.size());
    std::memcpy(bext.data() + 256, "Tonalith bench", 14);
    const std::string ixml = "<?xml version=\"1.0\"?><BWFXML><PROJECT>Drums</PROJECT><SCENE>" + name +
                             "</SCENE><TAKE>1</TAKE><NOTE>close mic</NOTE></BWFXML>";
    Bytes acid;
    putLE32(acid, 0);
    putLE16(acid, 60);
    acid.insert(acid.end(), 6, 0);
    putLE32(acid, 4);
    putLE16(acid, 4);
    putLE16(acid, 4);
    putLE32(acid, 0x42F00000);  // 120.0f
    Bytes info;
    putText(info, "INFO");
    putChunk(info, "INAM", Bytes(name.begin(), name.end()));
    putChunk(info, "IART", {'B', 'e', 'n', 'c', 'h', 0});
    putChunk(info, "ICMT", {'a', ' ', 'd', 'r', 'y', ' ', 'k', 'i', 'c', 'k', 0});
    Bytes sndm = sndmRecord("Keywords", "kick drum acoustic");
    const Bytes bpm = sndmRecord("BPM", "120");
    sndm.insert(sndm.end(), bpm.begin(), bpm.end());

    Bytes body;
    putText(body, "WAVE");
    putChunk(body, "fmt ", fmt);
    putChunk(body, "bext", bext);
    putChunk(body, "iXML", Bytes(ixml.begin(), ixml.end()));
    putChunk(body, "acid", acid);
    putChunk(body, "LIST", info);
    putChunk(body, "SNDM", sndm);
    Bytes audio(44100 * 4);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = uint8_t(i * 7 + index);
    putChunk(body, "data", audio);
    Bytes file;
    putText(file, "RIFF");
    putLE32(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

std::vector<fs::path> makeWavs(const fs::path& folder) {
    std::vector<fs::path> paths;
    for (int i = 0; i < kFiles; ++i) {
        paths.push_back(folder / ("Kick " + std::to_string(i) + ".wav"));
        const Bytes bytes = wavWithChunks(i);
        std::ofstream(paths.back(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    return paths;
}

std::vector<fs::path> makeM4as(const fs::path& folder) {
    const fs::path first = folder / "Loop 0.m4a";
    tl::AudioFileWriter writer(first, {{"AVFormatIDKey", "aac "}, {"AVSampleRateKey", 44100}, {"AVNumberOfChannelsKey", 2}});
    tl::AudioBuffer buffer(tl::AudioFormat{44100, 2}, 44100);
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < 44100; ++i) buffer.channel(c)[i] = 0.25f * (float(i % 100) - 50.0f) / 50.0f;
    buffer.setFrameLength(44100);
    writer.write(buffer);
    writer.finish();
    std::vector<fs::path> paths{first};
    for (int i = 1; i < kFiles; ++i) {
        paths.push_back(folder / ("Loop " + std::to_string(i) + ".m4a"));
        fs::copy_file(first, paths.back());
    }
    return paths;
}

void readAll(const char* label, const std::vector<fs::path>& paths) {
    size_t found = 0;
    const auto start = Clock::now();
    for (const auto& path : paths) {
        px::PXEmbeddedMetadataReader reader(path.string());
        found += reader.displayType() != px::kEmbeddedMetadataNone || !reader.attributes().empty();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-4s %zu files, %zu with metadata: %.3f s, %.3f ms a file\n", label, paths.size(), found, seconds,
                1000 * seconds / double(paths.size()));
}

}  // namespace

int main(int argc, char** argv) {
    fs::path folder;
    bool made = false;
    if (argc > 1) {
        folder = argv[1];
        fs::create_directories(folder);
    } else {
        const char* tmp = std::getenv("TMPDIR");
        folder = fs::path(tmp && *tmp ? tmp : "/tmp") / ("tonalith-metadata-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        made = true;
    }
    fs::create_directories(folder / "wav");
    fs::create_directories(folder / "m4a");
    const auto wavs = makeWavs(folder / "wav");
    const auto m4as = makeM4as(folder / "m4a");
    readAll("wav", wavs);
    readAll("m4a", m4as);
    if (made) fs::remove_all(folder);
    return 0;
}
