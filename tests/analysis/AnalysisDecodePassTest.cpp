#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "analysis/AnalysisDecodePass.h"
#include "analysis/DigitalEar.h"
#include "analysis/WaveformAnalyzer.h"
#include "analysis/WaveformPyramid.h"
#include "analysis/beats/VDSPBeatDetector.h"
#include "audio/AudioConverter.h"
#include "audio/AudioFile.h"
#include "support/TestSupport.h"
#include "SuiteSignals.h"

using tl::VDSPBeatDetector;
namespace fs = std::filesystem;

namespace {

// The real reader of a file, counting how often it is opened and every frame it decodes; it can
// be told to fail once a number of frames has been read.
struct Counts {
    int opens = 0;
    int64_t frames = 0;
};

class CountingReader : public tl::AudioFile {
public:
    CountingReader(const fs::path& file, Counts& counts, int64_t failAfter = -1)
        : inner_(tl::AudioFile::open(file)), counts_(counts), failAfter_(failAfter) {
        ++counts_.opens;
        path_ = inner_->path();
        fileFormat_ = inner_->fileFormat();
    }
    void setFramePosition(int64_t frame) override {
        inner_->setFramePosition(frame);
        position_ = inner_->framePosition();
    }
    uint32_t read(tl::AudioBuffer& into, uint32_t frames) override {
        if (failAfter_ >= 0 && counts_.frames >= failAfter_) throw tl::Error("the disk went away");
        const uint32_t n = inner_->read(into, frames);
        counts_.frames += n;
        position_ = inner_->framePosition();
        return n;
    }

private:
    std::unique_ptr<tl::AudioFile> inner_;
    Counts& counts_;
    int64_t failAfter_;
};

// Eight seconds of stereo at 48 kHz: clicks at 120 BPM over quiet noise, the right side softer,
// so the levels reader resamples and the pyramid's channels differ.
fs::path writeLoop(const tl::test::TempFolder& folder) {
    const double rate = 48000;
    std::vector<float> left(size_t(8 * rate));
    for (size_t i = 0; i < left.size(); ++i) left[i] = 0.01f * float(std::sin(double(i) * 0.37));
    for (double t = 0.1; t < 8; t += 0.5)
        for (size_t j = 0; j < 240; ++j)
            left[size_t(t * rate) + j] += 0.8f * float(std::exp(-double(j) / 70) * std::sin(double(j) * 0.26));
    std::vector<float> right = left;
    for (float& v : right) v *= 0.5f;
    const fs::path file = folder / "loop.wav";
    tl::test::writeWav(file, {left, right}, 48000);
    return file;
}

void expectSamePyramid(const tl::WaveformPyramid& a, const tl::WaveformPyramid& b) {
    EXPECT_EQ(a.mins, b.mins);
    EXPECT_EQ(a.maxs, b.maxs);
    EXPECT_EQ(a.channelMins, b.channelMins);
    EXPECT_EQ(a.channelMaxs, b.channelMaxs);
    EXPECT_EQ(a.samplesPerPeak, b.samplesPerPeak);
    EXPECT_EQ(a.duration, b.duration);
}

}  // namespace

TEST(AnalysisDecodePass, DecodesAFileOnceForThePyramidTheBeatsTheLevelsAndTheDigest) {
    tl::test::TempFolder folder;
    const fs::path file = writeLoop(folder);

    Counts counts;
    tl::AnalysisDecodePass pass(std::make_unique<CountingReader>(file, counts));
    const int64_t length = pass.file().length();
    tl::WaveformPyramidBuilder pyramid(256);
    VDSPBeatDetector::MonoSampleCollector mono;
    tl::DigitalEar::StereoWindowReader whole({}, {}, 3600);
    tl::DigitalEar::StereoWindowReader head(0.5, 1.5, 3600);  // stops taking blocks early
    tl::AudioDigestBuilder digest(200);
    for (tl::DecodeConsumer* consumer :
         std::initializer_list<tl::DecodeConsumer*>{&pyramid, &mono, &whole, &head, &digest})
        pass.add(*consumer);
    pass.run();
    EXPECT_EQ(counts.opens, 1);
    EXPECT_EQ(counts.frames, length);

    // Each result is the one its own reader gives.
    expectSamePyramid(pyramid.take(), tl::buildPyramid(file, 256));
    tl::AudioDigest shared;
    digest.take(shared);
    tl::WaveformAnalyzer analyzer;
    const tl::AudioDigest digestAlone = analyzer.analyze(file, 200);
    EXPECT_EQ(shared.peaks, digestAlone.peaks);
    EXPECT_EQ(shared.duration, digestAlone.duration);
    EXPECT_EQ(shared.channelCount, 2);
    const VDSPBeatDetector::MonoSamples samples = mono.take();
    EXPECT_EQ(samples.samples, VDSPBeatDetector::loadMonoSamples(file).samples);
    EXPECT_EQ(samples.sampleRate, 48000);
    const auto detected = VDSPBeatDetector().detect(samples, "loop.wav");
    const auto alone = VDSPBeatDetector().detect(file);
    EXPECT_EQ(detected.beatTimes, alone.beatTimes);
    EXPECT_EQ(detected.estimatedTempoBPM, alone.estimatedTempoBPM);
    ASSERT_TRUE(detected.estimatedTempoBPM);
    EXPECT_NEAR(*detected.estimatedTempoBPM, 120, 1.5);

    const auto levels = whole.take();
    const auto levelsAlone = tl::DigitalEar::readStereoWindow(file, {}, {}, 3600);
    EXPECT_EQ(levels.left, levelsAlone.left);
    EXPECT_EQ(levels.right, levelsAlone.right);
    const auto window = head.take();
    ASSERT_EQ(window.left.size(), 44100u);
    EXPECT_TRUE(std::equal(window.left.begin(), window.left.end(), levels.left.begin() + 22050));

    // Converting block by block gives what one pull of the whole file through the converter gives.
    auto reader = tl::AudioFile::open(file);
    auto converter = tl::AudioConverter::make(reader->processingFormat(), {44100, 2});
    tl::AudioBuffer chunk(reader->processingFormat(), 65536), output({44100, 2}, 65536);
    const auto input = tl::fileInputBlock(*reader, chunk, reader->length(), false);
    std::vector<float> pulled;
    std::string error;
    for (;;) {
        const auto status = converter->convert(output, error, input);
        pulled.insert(pulled.end(), output.channel(0), output.channel(0) + output.frameLength());
        if (status != tl::ConverterOutputStatus::haveData) break;
    }
    EXPECT_EQ(levels.left, pulled);
}

TEST(AnalysisDecodePass, AReadErrorOrAStopEndsThePassForEachConsumerInItsOwnWay) {
    tl::test::TempFolder folder;
    const fs::path file = writeLoop(folder);

    Counts counts;
    tl::AnalysisDecodePass failing(std::make_unique<CountingReader>(file, counts, 100000));
    tl::WaveformPyramidBuilder pyramid(256);
    VDSPBeatDetector::MonoSampleCollector mono;
    tl::DigitalEar::StereoWindowReader levels({}, {}, 3600);
    failing.add(pyramid);
    failing.add(mono);
    failing.add(levels);
    failing.run();
    // The pyramid keeps the peaks of what was read (a damaged tail); the beats and levels fail.
    const auto partial = pyramid.take();
    EXPECT_EQ(partial.peakCount(), (counts.frames + partial.samplesPerPeak - 1) / partial.samplesPerPeak);
    EXPECT_LT(partial.peakCount(), (384000 + partial.samplesPerPeak - 1) / partial.samplesPerPeak);
    try {
        mono.take();
        ADD_FAILURE() << "the mono mixdown of a failed read was given";
    } catch (const VDSPBeatDetector::BeatDetectorError& e) {
        EXPECT_STREQ(e.what(), "AVAssetReader failed: the disk went away");
    }
    EXPECT_THROW(levels.take(), tl::Error);

    // A stop before the first read cancels the pyramid and reads nothing.
    Counts stopped;
    tl::AnalysisDecodePass pass(std::make_unique<CountingReader>(file, stopped));
    tl::WaveformPyramidBuilder cancelled(256);
    pass.add(cancelled);
    std::stop_source stop;
    stop.request_stop();
    pass.run(stop.get_token());
    EXPECT_THROW(cancelled.take(), tl::WaveformBuildCancelled);
    EXPECT_EQ(stopped.frames, 0);
}
