#pragma once
// How the program and an isolated plug-in's process (tonalith-lv2-validate --run-isolated) talk.
// The child gets a stream socket as descriptor 3 and a shared memory file as descriptor 4. After
// instantiating, the child sizes the memory, maps it and sends "READY <inputs> <outputs>\n" (or
// "ERROR: <reason>\n" and exits). Each block: the program writes the input channels into the
// memory and sends the frame count (uint32_t); the child runs the plug-in, writes the output
// channels and answers with one byte. A closed socket ends the child.
#include <cstddef>
#include <cstdint>

namespace tl::lv2isolated {

inline constexpr int kSocketDescriptor = 3;
inline constexpr int kMemoryDescriptor = 4;
inline constexpr const char* kModeArgument = "--run-isolated";

// Channel c of the memory: inputs first, then outputs, each maxFrames floats.
inline size_t memoryBytes(uint32_t inputs, uint32_t outputs, uint32_t maxFrames) {
    return (static_cast<size_t>(inputs) + outputs) * maxFrames * sizeof(float);
}
inline size_t channelOffset(uint32_t channel, uint32_t maxFrames) {
    return static_cast<size_t>(channel) * maxFrames;   // in floats
}

}  // namespace tl::lv2isolated
