// tonalith-lv2-validate <plug-in URI>: loads one installed LV2 plug-in in a process of its own,
// instantiates it at 48 kHz, connects every port, runs blocks of noise and silence of several
// lengths and checks that every output stays finite. The program runs it as a child before hosting
// a plug-in for the first time and reads its report: exit status 0 with the line
// "AU VALIDATION SUCCEEDED" is a pass; a failure ends with an "ERROR: " line that gives the reason.
// A plug-in that crashes or hangs here takes only this process with it.
//
// tonalith-lv2-validate --run-isolated <URI> <sample rate> <max frames>: hosts the plug-in for the
// program, block by block, over the descriptors the program hands it (Lv2IsolatedProtocol.h).
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/hosting/Lv2Instance.h"
#include "audio/hosting/Lv2IsolatedProtocol.h"
#include "audio/hosting/Lv2World.h"
#include "platform/Error.h"
#include "platform/NumberText.h"

namespace {

constexpr double kSampleRate = 48000;
constexpr uint32_t kMaxFrames = 512;

int fail(const std::string& reason) {
    std::printf("ERROR: %s\n", reason.c_str());
    return 1;
}

// A fixed noise sequence, so a failure repeats exactly.
float nextNoise(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);   // -0.5 ..< 0.5
}

bool sendAll(int socket, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(socket, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool receiveAll(int socket, void* data, size_t size) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::recv(socket, bytes, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int runIsolated(const std::string& uri, const std::string& rateText, const std::string& framesText) {
    using namespace tl::lv2isolated;
    const int socket = kSocketDescriptor;
    const auto reply = [&](const std::string& line) { return sendAll(socket, line.data(), line.size()); };
    const auto rate = tl::parseDouble(rateText);
    const auto frames = tl::parseInteger(framesText);
    if (!rate || !(*rate > 0) || !frames || *frames <= 0 || *frames > 65536) {
        reply("ERROR: bad arguments\n");
        return 64;
    }
    const auto maxFrames = static_cast<uint32_t>(*frames);

    std::unique_ptr<tl::Lv2Instance> instance;
    try {
        instance = tl::Lv2Instance::instantiate(uri, *rate, maxFrames);
    } catch (const tl::Error& error) {
        reply("ERROR: " + error.message() + "\n");
        return 1;
    }
    const uint32_t inputs = instance->audioInputCount(), outputs = instance->audioOutputCount();
    const uint32_t ports = instance->portCount();
    const size_t bytes = memoryBytes(inputs, outputs, maxFrames, ports);
    float* memory = nullptr;
    if (bytes > 0) {
        void* mapped = MAP_FAILED;
        if (::ftruncate(kMemoryDescriptor, static_cast<off_t>(bytes)) == 0)
            mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, kMemoryDescriptor, 0);
        if (mapped == MAP_FAILED) {
            reply("ERROR: no shared memory for the plug-in's audio\n");
            return 1;
        }
        memory = static_cast<float*>(mapped);
    }
    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;
    for (uint32_t i = 0; i < inputs; ++i) inputPointers.push_back(memory + channelOffset(i, maxFrames));
    for (uint32_t i = 0; i < outputs; ++i) outputPointers.push_back(memory + channelOffset(inputs + i, maxFrames));
    float* controls = memory + controlOffset(inputs, outputs, maxFrames);
    for (uint32_t i = 0; i < ports; ++i)
        std::atomic_ref<float>(controls[i]).store(instance->control(i).value_or(NAN), std::memory_order_relaxed);
    if (!reply("READY " + std::to_string(inputs) + " " + std::to_string(outputs) + " " + std::to_string(ports) + "\n"))
        return 1;

    uint32_t blockFrames = 0;
    while (receiveAll(socket, &blockFrames, sizeof blockFrames)) {
        for (uint32_t i = 0; i < ports; ++i) {
            const float value = std::atomic_ref<float>(controls[i]).load(std::memory_order_relaxed);
            if (!std::isnan(value)) instance->setControl(i, value);
        }
        instance->run(inputPointers.data(), inputs, outputPointers.data(), outputs, std::min(blockFrames, maxFrames));
        const char done = 1;
        if (!sendAll(socket, &done, 1)) break;
    }
    // The program closed the socket (or went away): clean up and end.
    instance.reset();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], tl::lv2isolated::kModeArgument) == 0) {
        // Whatever the plug-in prints goes to standard error: the program's standard output, which
        // this process inherits, may carry a protocol of its own (the MCP bridge's).
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        return runIsolated(argv[2], argv[3], argv[4]);
    }
    // One stream, in order, whatever the plug-in writes to standard error; line-buffered, so the
    // lines before a crash still reach the reader.
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc != 2 || !*argv[1]) {
        std::printf("usage: tonalith-lv2-validate <plug-in URI>\n");
        return fail("no plug-in URI given");
    }
    const std::string uri = argv[1];
    std::printf("VALIDATING LV2 PLUG-IN %s\n", uri.c_str());
    // Test seam: a validator that never finishes, for the program's time-out handling.
    if (const char* hang = std::getenv("TONALITH_TEST_VALIDATOR_HANG"); hang && std::strcmp(hang, "1") == 0) {
        std::fflush(stdout);
        for (;;) ::pause();
    }

    const auto info = tl::lv2::installedPlugin(uri);
    if (!info) return fail("no LV2 plug-in with this URI is installed");
    std::printf("NAME: %s\n", info->name.c_str());
    std::printf("MANUFACTURER: %s\n", info->manufacturer.c_str());
    std::printf("VERSION: %lld.%lld\n", static_cast<long long>(info->version / 65536),
                static_cast<long long>(info->version % 65536));
    std::printf("BINARY: %s\n", info->libraryPath.c_str());

    std::unique_ptr<tl::Lv2Instance> instance;
    try {
        instance = tl::Lv2Instance::instantiate(uri, kSampleRate, kMaxFrames);
    } catch (const tl::Error& error) {
        return fail(error.message());
    }
    std::printf("INSTANTIATED at 48000 Hz: %u audio in, %u audio out, %u control in, %u control out, %u atom\n",
                instance->audioInputCount(), instance->audioOutputCount(), instance->controlInputCount(),
                instance->controlOutputCount(), instance->atomPortCount());

    std::vector<std::vector<float>> inputs(instance->audioInputCount(), std::vector<float>(kMaxFrames));
    std::vector<std::vector<float>> outputs(instance->audioOutputCount(), std::vector<float>(kMaxFrames));
    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;
    for (auto& channel : inputs) inputPointers.push_back(channel.data());
    for (auto& channel : outputs) outputPointers.push_back(channel.data());

    // Full, short and single-frame blocks; noise on the even ones, silence on the odd ones (so a
    // denormal or feedback blow-up in a decaying tail shows too).
    const uint32_t blockFrames[] = {512, 512, 256, 64, 1, 512, 500, 512, 128, 512, 512, 512, 31, 512, 512, 512};
    uint32_t noise = 0x5eed;
    int block = 0;
    for (const uint32_t frames : blockFrames) {
        const bool withNoise = block % 2 == 0;
        for (auto& channel : inputs)
            for (uint32_t i = 0; i < frames; ++i) channel[i] = withNoise ? nextNoise(noise) : 0.0f;
        instance->run(inputPointers.data(), static_cast<uint32_t>(inputPointers.size()), outputPointers.data(),
                      static_cast<uint32_t>(outputPointers.size()), frames);
        if (!instance->outputsFinite())
            return fail("output is not finite after block " + std::to_string(block + 1) + " (" +
                        std::to_string(frames) + " frames of " + (withNoise ? "noise" : "silence") + ")");
        ++block;
    }
    std::printf("RAN %d blocks of noise and silence: every output finite\n", block);
    instance.reset();
    std::printf("CLEANED UP\n");
    std::printf("AU VALIDATION SUCCEEDED\n");
    return 0;
}
