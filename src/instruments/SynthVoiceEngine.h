#pragma once
// The synth voice engines, one per voice name: "default" (also reached as "shared") is the shared
// engine that the Sounds room and the Library audition on; the instrument panels play on engines
// named "panel-…". What exists so far is each engine's last output peak, which the tool dock reads
// to tell which room is sounding. The render thread stores the peak; any thread may read it. The
// list of engines is guarded by a lock of its own.
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tl {

class SynthVoiceEngine {
public:
    // The engine of a voice name, made on first use and kept for the life of the process.
    static std::shared_ptr<SynthVoiceEngine> named(const std::string& voice);
    // Every engine made so far, the shared one included, by voice name.
    static std::vector<std::pair<std::string, std::shared_ptr<SynthVoiceEngine>>> allEngines();

    // The most recent output peak, linear (1.0 is full scale).
    std::atomic<double> lastPeak{0.0};
};

}  // namespace tl
