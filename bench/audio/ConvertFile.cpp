// Converts one file the way the program does, for timing whole commands side by side with the
// reference encoders (lame, flac, sox) on the same files:
//   tl_bench_audio_ConvertFile SOURCE OUTPUT [--target NAME] [--rate HZ] [--depth BITS]
//       [--channels N] [--mode cbr|vbr|abr] [--kbps N] [--quality Q] [--no-dither]
// An existing OUTPUT is refused, as the program refuses it. The settings that match the
// reference commands: default MP3 against `lame -V 2 -q 2`, `--target flac` against `flac` (level
// 5), `--rate 48000` on a 24-bit 96 kHz WAV against `sox -D in.wav out.wav rate -v 48000`.
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/conversion/FileConversion.h"
#include "platform/NumberText.h"

int main(int argc, char** argv) {
    using namespace tl::AudioConversion;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SOURCE OUTPUT [--target NAME] [--rate HZ] [--depth BITS] [--channels N] "
                             "[--mode cbr|vbr|abr] [--kbps N] [--quality Q] [--no-dither]\n", argv[0]);
        return 2;
    }
    Options options;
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
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
