// Converts one file the way the program does, for timing whole commands side by side with the
// reference encoders (lame, flac, sox) on the same files:
//   tl_bench_audio_ConvertFile SOURCE OUTPUT [--target NAME] [--rate HZ] [--depth BITS]
//       [--channels N] [--mode cbr|vbr|abr] [--kbps N] [--quality Q] [--no-dither] [--compare FILE]
// An existing OUTPUT is refused, as the program refuses it. The settings that match the
// reference commands: default MP3 against `lame -V 2 -q 2`, `--target flac` against `flac -5` on
// a 16-bit or 24-bit WAV (the depth follows the source's, as flac's does), `--rate 48000` on a
// 24-bit 96 kHz WAV against `sox -D in.wav out.wav rate -v 48000`.
//
// `--compare FILE` reads OUTPUT and FILE back after converting (the reference tool's output, or
// the source of a lossless copy) and exits with 3 unless both hold the same samples: a run to
// check a converter, kept apart from the runs that time it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "audio/conversion/FileConversion.h"
#include "platform/NumberText.h"

namespace {

// The largest sample difference of two files, or nothing when their rate, channels or length differ.
std::optional<float> largestDifference(const std::string& first, const std::string& second) {
    const auto a = tl::AudioFile::open(first);
    const auto b = tl::AudioFile::open(second);
    if (a->processingFormat() != b->processingFormat() || a->length() != b->length()) return std::nullopt;
    tl::AudioBuffer x(a->processingFormat(), 65536);
    tl::AudioBuffer y(b->processingFormat(), 65536);
    float worst = 0;
    for (;;) {
        const uint32_t got = a->read(x);
        if (got == 0 || b->read(y, got) != got) break;
        for (uint32_t c = 0; c < x.channelCount(); ++c)
            for (uint32_t i = 0; i < got; ++i) worst = std::max(worst, std::fabs(x.channel(c)[i] - y.channel(c)[i]));
    }
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tl::AudioConversion;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SOURCE OUTPUT [--target NAME] [--rate HZ] [--depth BITS] [--channels N] "
                             "[--mode cbr|vbr|abr] [--kbps N] [--quality Q] [--no-dither] [--compare FILE]\n", argv[0]);
        return 2;
    }
    Options options;
    std::string compareWith;
    for (int i = 3; i < argc; ++i) {
        const std::string flag = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw tl::Error(flag + " needs a value");
            return argv[++i];
        };
        const auto integer = [&] {
            const auto parsed = tl::parseInteger(value());
            if (!parsed) throw tl::Error(flag + " takes a whole number");
            return static_cast<int>(*parsed);
        };
        try {
            if (flag == "--target") {
                const auto target = targetFromName(value());
                if (!target) throw tl::Error("unknown target");
                options.target = *target;
            } else if (flag == "--rate") {
                options.sampleRate = tl::parseDouble(value()).value_or(0);
            } else if (flag == "--depth") {
                options.bitDepth = integer();
            } else if (flag == "--channels") {
                options.channels = integer();
            } else if (flag == "--mode") {
                const auto mode = bitRateModeFromRawValue(value());
                if (!mode) throw tl::Error("unknown mode");
                options.bitRateMode = *mode;
            } else if (flag == "--kbps") {
                options.bitRateKbps = integer();
            } else if (flag == "--quality") {
                options.vbrQuality = integer();
            } else if (flag == "--no-dither") {
                options.dither = false;
            } else if (flag == "--compare") {
                compareWith = value();
            } else {
                throw tl::Error("unknown option " + flag);
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 2;
        }
    }
    try {
        const Outcome outcome = convert(argv[1], argv[2], options);
        std::printf("%s: %lld frames, %s\n", outcome.output.c_str(), static_cast<long long>(outcome.frames), outcome.format.c_str());
        if (!compareWith.empty()) {
            const auto difference = largestDifference(outcome.output, compareWith);
            if (!difference) {
                std::printf("%s differs from %s in rate, channels or length\n", outcome.output.c_str(), compareWith.c_str());
                return 3;
            }
            std::printf("largest sample difference from %s: %g\n", compareWith.c_str(), *difference);
            if (*difference != 0) return 3;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
