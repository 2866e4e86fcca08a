#pragma once
// Applies one effect of the toolkit to sound files offline and writes one new processed file per
// source (<base>_<suffix>[ N].<extension>, never replacing a file), with the shared progress panel
// showing which file is worked on and offering Cancel; and the builders that put one effect behind
// a toolkit player with given settings (used here and by the effect dialogs' live previews).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/processing/EffectToolkit.h"

namespace tl {

namespace AudioEffectOperations {

using Completion = std::function<void(std::vector<std::filesystem::path>)>;

// ---- effect builders: the unit's defaults, then the settings given (clamped to each range) ----

// `preset`: a reverb room number (ReverbUnit::Room); `mix` 0…1.
std::shared_ptr<AudioNode> reverbEffect(ToolkitPlayer& input, int preset, float mix);
// `time` in seconds (0…2), `feedback` and `mix` in per cent.
std::shared_ptr<AudioNode> delayEffect(ToolkitPlayer& input, float time, float feedback, float mix);
// dB, seconds, seconds, dB.
std::shared_ptr<AudioNode> compressorEffect(ToolkitPlayer& input, float threshold, float attack, float release,
                                            float masterGain);
std::shared_ptr<AudioNode> pitchEffect(ToolkitPlayer& input, float cents);
// 1 = unchanged, 0.5 = half speed and twice as long.
std::shared_ptr<AudioNode> rateEffect(ToolkitPlayer& input, float rate);
// Hz and dB.
std::shared_ptr<AudioNode> lowPassEffect(ToolkitPlayer& input, float cutoff, float resonance);
std::shared_ptr<AudioNode> highPassEffect(ToolkitPlayer& input, float cutoff, float resonance);

// Render length of the Delay command: 8 repeats plus half a second, at most 12 s.
double delayTailSeconds(double delayTime);

// One file: renders tail + lengthScale × the source's duration through the effect into a new file
// with the source's format. Throws the reader's, writer's, render's and safe-write errors.
std::filesystem::path processFile(const std::filesystem::path& source, const std::string& suffix, double lengthScale,
                                  double tailSeconds, const EffectBuilder& effect);

// The run. The caller has shown the progress panel. Panel updates, the Cancel check, the closing
// of the panel and the completion happen on the main thread; files are rendered on the calling
// thread, in order; a failing file is printed and skipped.
void processFiles(const std::vector<std::filesystem::path>& files, const std::string& title, const std::string& suffix,
                  double lengthScale, double tailSeconds, const EffectBuilder& effect, const Completion& completion);

// Main thread: show the panel ("Pitch Shift…" / "Time Stretch…") and start the run on a worker;
// return at once.
void pitchShiftWithProgress(const std::vector<std::filesystem::path>& urls, float cents, Completion completion);
void timeStretchWithProgress(const std::vector<std::filesystem::path>& urls, float rate, Completion completion);

// Main thread: shows the panel with "<title>…" and starts processFiles on a worker.
void startRun(const std::vector<std::filesystem::path>& files, const std::string& title, const std::string& suffix,
              double lengthScale, double tailSeconds, EffectBuilder effect, Completion completion);

}  // namespace AudioEffectOperations
}  // namespace tl
