// FLAC files from the program's writer, read back with libFLAC's own decoder rather than the
// program's reader: every integer step, the stream's layout and the MD5 of the samples, and the
// float quantisation the encoder is fed.
#include <FLAC/stream_decoder.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "AudioFileFixtures.h"
#include "audio/AudioFileWriter.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::TempFolder;

json flacSettings(double rate, uint32_t channels, uint32_t bits) {
    return {{"AVFormatIDKey", "flac"}, {"AVSampleRateKey", rate}, {"AVNumberOfChannelsKey", channels}, {"AVEncoderBitDepthHintKey", bits}};
}

// A FLAC file as libFLAC decodes it, with the decoder checking the MD5 in STREAMINFO.
struct DecodedFlac {
    FLAC__StreamMetadata_StreamInfo info{};
    std::vector<FLAC__MetadataType> blocks;
    std::vector<std::vector<int32_t>> samples;  // per channel
    bool decoded = false;
    bool md5Matches = false;  // FLAC__stream_decoder_finish's verdict
};

DecodedFlac decodeFlac(const fs::path& path) {
    DecodedFlac out;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    FLAC__stream_decoder_set_md5_checking(decoder, true);
    FLAC__stream_decoder_set_metadata_respond_all(decoder);
    const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                          void* client) {
        auto& d = *static_cast<DecodedFlac*>(client);
        d.samples.resize(frame->header.channels);
        for (uint32_t c = 0; c < frame->header.channels; ++c)
            d.samples[c].insert(d.samples[c].end(), buffer[c], buffer[c] + frame->header.blocksize);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto metadata = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* client) {
        auto& d = *static_cast<DecodedFlac*>(client);
        d.blocks.push_back(block->type);
        if (block->type == FLAC__METADATA_TYPE_STREAMINFO) d.info = block->data.stream_info;
    };
    const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    if (FLAC__stream_decoder_init_file(decoder, path.c_str(), write, metadata, error, &out) == FLAC__STREAM_DECODER_INIT_STATUS_OK)
        out.decoded = FLAC__stream_decoder_process_until_end_of_stream(decoder);
    out.md5Matches = FLAC__stream_decoder_finish(decoder);
    FLAC__stream_decoder_delete(decoder);
    return out;
}

TEST(FlacWriter, GivesBackEveryIntegerStepWithLevelFiveBlocksAndTheSamplesMD5) {
    struct Case {
        const char* name;
        double rate;
        uint32_t channels, bits, frames;
        std::vector<uint32_t> pieces;  // frames per write(), repeated until all are written
    };
    const Case cases[] = {
        // Pieces that do not line up with the encoder's blocks or the writer's chunks.
        {"16-bit stereo", 44100, 2, 16, 3 * 16384 + 1001, {5000, 16384, 1}},
        {"24-bit stereo at 96 kHz", 96000, 2, 24, 40000, {32768}},
        {"8-bit mono", 22050, 1, 8, 9000, {4096, 777}},
        {"16-bit, six channels", 48000, 6, 16, 20000, {20000}},
        {"shorter than a block", 44100, 2, 24, 100, {100}},
    };
    TempFolder folder;
    std::mt19937 random(7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t top = (1 << (c.bits - 1)) - 1;
        std::uniform_int_distribution<int32_t> step(-top - 1, top);
        std::vector<std::vector<int32_t>> expected(c.channels, std::vector<int32_t>(c.frames));
        AudioBuffer source({c.rate, c.channels}, c.frames);
        for (uint32_t ch = 0; ch < c.channels; ++ch) {
            for (uint32_t i = 0; i < c.frames; ++i) expected[ch][i] = step(random);
            expected[ch][0] = -top - 1;  // both ends of the range
            expected[ch][1] = top;
            for (uint32_t i = 0; i < c.frames; ++i) source.channel(ch)[i] = std::ldexp(float(expected[ch][i]), 1 - int(c.bits));
        }
        source.setFrameLength(c.frames);

        const fs::path path = folder / (std::string(c.name) + ".flac");
        {
            AudioFileWriter writer(path, flacSettings(c.rate, c.channels, c.bits));
            for (uint32_t done = 0, piece = 0; done < c.frames; ++piece) {
                const uint32_t count = std::min(c.pieces[piece % c.pieces.size()], c.frames - done);
                AudioBuffer part(source.format(), count);
                part.copyFrom(source, done, 0, count);
                part.setFrameLength(count);
                writer.write(part);
                done += count;
            }
            writer.finish();
        }

        const DecodedFlac back = decodeFlac(path);
        ASSERT_TRUE(back.decoded);
        EXPECT_EQ(back.blocks, (std::vector<FLAC__MetadataType>{FLAC__METADATA_TYPE_STREAMINFO, FLAC__METADATA_TYPE_VORBIS_COMMENT}));
        EXPECT_EQ(back.info.max_blocksize, 4096u);
        EXPECT_EQ(back.info.sample_rate, uint32_t(c.rate));
        EXPECT_EQ(back.info.channels, c.channels);
        EXPECT_EQ(back.info.bits_per_sample, c.bits);
        EXPECT_EQ(back.info.total_samples, c.frames);
        // The decoder checks the MD5 only when one is there.
        EXPECT_TRUE(std::any_of(std::begin(back.info.md5sum), std::end(back.info.md5sum), [](FLAC__byte b) { return b != 0; }));
        EXPECT_TRUE(back.md5Matches);
        EXPECT_EQ(back.samples, expected);
    }
}

TEST(FlacWriter, QuantisesFloatsToTheNearestStepAndClipsToFullScale) {
    // In steps of the depth: ties go to the even step, anything past full scale is clipped.
    const double values[] = {0.0, 0.49, 0.5, 0.51, 1.5, 2.5, -0.5, -1.5, -2.5, 1000.25, -1000.75, 1e9, -1e9};
    TempFolder folder;
    for (const uint32_t bits : {16u, 24u}) {
        SCOPED_TRACE(bits);
        const double scale = std::ldexp(1.0, int(bits) - 1);
        AudioBuffer buffer(AudioFormat::mono(44100), std::size(values));
        std::vector<int32_t> expected;
        for (size_t i = 0; i < std::size(values); ++i) {
            buffer.channel(0)[i] = static_cast<float>(values[i] / scale);
            expected.push_back(static_cast<int32_t>(std::nearbyint(std::clamp(values[i], -scale, scale - 1))));
        }
        buffer.setFrameLength(std::size(values));
        const fs::path path = folder / ("q" + std::to_string(bits) + ".flac");
        test::writeAudio(path, flacSettings(44100, 1, bits), buffer);
        const DecodedFlac back = decodeFlac(path);
        ASSERT_TRUE(back.decoded);
        ASSERT_EQ(back.samples.size(), 1u);
        EXPECT_EQ(back.samples[0], expected);
        EXPECT_TRUE(back.md5Matches);
    }
}

}  // namespace
}  // namespace tl
