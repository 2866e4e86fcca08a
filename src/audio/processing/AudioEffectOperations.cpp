#include "audio/processing/AudioEffectOperations.h"

#include <algorithm>
#include <system_error>

#include "audio/AudioFile.h"
#include "audio/AudioFileWriter.h"
#include "audio/AudioRateNode.h"
#include "audio/AudioUnitNode.h"
#include "audio/conversion/ProcessOutputFolder.h"
#include "audio/processing/ProcessProgressPanel.h"
#include "audio/units/DelayUnit.h"
#include "audio/units/DynamicsProcessor.h"
#include "audio/units/Filters.h"
#include "audio/units/ReverbUnit.h"
#include "audio/units/TimePitchUnit.h"
#include "platform/Log.h"
#include "platform/Queue.h"

namespace tl::AudioEffectOperations {
namespace fs = std::filesystem;

namespace {

std::shared_ptr<AudioNode> behind(ToolkitPlayer& input, std::shared_ptr<AudioNode> node) {
    input.connectInto(node);
    return node;
}

}  // namespace

std::shared_ptr<AudioNode> reverbEffect(ToolkitPlayer& input, int preset, float mix) {
    auto unit = std::make_shared<ReverbUnit>();
    unit->setParameter("wetDryMix", 50);
    unit->loadFactoryPreset(preset);
    unit->setParameter("wetDryMix", mix * 100);
    return behind(input, std::make_shared<AudioUnitNode>(unit));
}

std::shared_ptr<AudioNode> delayEffect(ToolkitPlayer& input, float time, float feedback, float mix) {
    auto unit = std::make_shared<DelayUnit>();
    unit->setParameter("delayTime", time);
    unit->setParameter("feedback", feedback);
    unit->setParameter("wetDryMix", mix);
    return behind(input, std::make_shared<AudioUnitNode>(unit));
}

std::shared_ptr<AudioNode> compressorEffect(ToolkitPlayer& input, float threshold, float attack, float release,
                                            float masterGain) {
    auto unit = std::make_shared<DynamicsProcessor>();
    unit->setParameter("threshold", threshold);
    unit->setParameter("attackTime", attack);
    unit->setParameter("releaseTime", release);
    unit->setParameter("masterGain", masterGain);
    return behind(input, std::make_shared<AudioUnitNode>(unit));
}

std::shared_ptr<AudioNode> pitchEffect(ToolkitPlayer& input, float cents) {
    auto unit = std::make_shared<TimePitchUnit>();
    unit->setParameter("pitch", cents);
    return behind(input, std::make_shared<AudioRateNode>(unit));
}

std::shared_ptr<AudioNode> rateEffect(ToolkitPlayer& input, float rate) {
    auto unit = std::make_shared<TimePitchUnit>();
    unit->setParameter("rate", rate);
    return behind(input, std::make_shared<AudioRateNode>(unit));
}

std::shared_ptr<AudioNode> lowPassEffect(ToolkitPlayer& input, float cutoff, float resonance) {
    auto unit = std::make_shared<ResonantPassFilter>(ResonantPassFilter::Kind::lowPass);
    unit->setParameter("cutoffFrequency", cutoff);
    unit->setParameter("resonance", resonance);
    return behind(input, std::make_shared<AudioUnitNode>(unit));
}

std::shared_ptr<AudioNode> highPassEffect(ToolkitPlayer& input, float cutoff, float resonance) {
    auto unit = std::make_shared<ResonantPassFilter>(ResonantPassFilter::Kind::highPass);
    unit->setParameter("cutoffFrequency", cutoff);
    unit->setParameter("resonance", resonance);
    return behind(input, std::make_shared<AudioUnitNode>(unit));
}

double delayTailSeconds(double delayTime) { return std::min(8 * delayTime + 0.5, 12.0); }

fs::path processFile(const fs::path& source, const std::string& suffix, double lengthScale, double tailSeconds,
                     const EffectBuilder& effect) {
    auto file = AudioFile::open(source);
    auto engine = ToolkitEngine::offline(file->processingFormat());
    ToolkitPlayer player(*engine);
    engine->setOutputNode(effect(player));
    player.load(source);

    const fs::path target = processOutputFolderURL(source, suffix);
    const double seconds = tailSeconds + lengthScale * (static_cast<double>(file->length()) / file->fileFormat().sampleRate);
    std::error_code ignored;
    fs::create_directories(target.parent_path(), ignored);
    // The writer works in a temporary sibling and moves it onto the target only when no file is
    // there; a writer dropped after a failure removes its temporary file.
    auto writer = AudioFileWriter::withFormatOf(target, file->fileFormat(), ExistingFilePolicy::refuse);
    engine->renderToFile(*writer, seconds, [&] { player.play(); });
    writer->finish();
    player.stop();
    engine->stop();
    return target;
}

void processFiles(const std::vector<fs::path>& files, const std::string& title, const std::string& suffix,
                  double lengthScale, double tailSeconds, const EffectBuilder& effect, const Completion& completion) {
    const size_t n = files.size();
    std::vector<fs::path> written;
    for (size_t i = 0; i < n; ++i) {
        const fs::path& file = files[i];
        const bool cancelled = syncOnMainResult([&] {
            auto& panel = ProcessProgressPanel::shared();
            panel.update(title + " " + std::to_string(i + 1) + " of " + std::to_string(n) + ": " + file.filename().string(),
                         static_cast<int>(i));
            return panel.cancelState();
        });
        if (cancelled) break;
        try {
            written.push_back(processFile(file, suffix, lengthScale, tailSeconds, effect));
        } catch (const std::exception& e) {
            printLine("AudioEffectOperations " + title + " failed on " + file.string() + ": " + e.what());
        }
    }
    syncOnMain([&] {
        ProcessProgressPanel::shared().close();
        if (completion) completion(written);
    });
}

void startRun(const std::vector<fs::path>& files, const std::string& title, const std::string& suffix,
              double lengthScale, double tailSeconds, EffectBuilder effect, Completion completion) {
    ProcessProgressPanel::shared().show(title + "…", static_cast<int>(files.size()), true);
    Queue::named("audio-effect-operations")
        .async([files, title, suffix, lengthScale, tailSeconds, effect = std::move(effect),
                completion = std::move(completion)] {
            processFiles(files, title, suffix, lengthScale, tailSeconds, effect, completion);
        });
}

void pitchShiftWithProgress(const std::vector<fs::path>& urls, float cents, Completion completion) {
    startRun(urls, "Pitch Shift", "Pitch", 1, 0, [cents](ToolkitPlayer& input) { return pitchEffect(input, cents); },
             std::move(completion));
}

void timeStretchWithProgress(const std::vector<fs::path>& urls, float rate, Completion completion) {
    startRun(urls, "Time Stretch", "Stretch", 1 / std::max(static_cast<double>(rate), 0.05), 0,
             [rate](ToolkitPlayer& input) { return rateEffect(input, rate); }, std::move(completion));
}

}  // namespace tl::AudioEffectOperations
