#include "audio/hosting/Lv2IsolatedInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/hosting/Lv2IsolatedProtocol.h"
#include "platform/Error.h"
#include "platform/NumberText.h"

extern char** environ;

namespace tl {
namespace {

// How long the plug-in's process may take to load the plug-in, and to answer one block.
constexpr int kReadyTimeoutMs = 20000;
constexpr int kBlockTimeoutMs = 2000;

// Moves a descriptor above the ones the child's set-up writes to, so no dup2 there clobbers another.
int highDescriptor(int fd) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return moved;
}

// Reads the child's first line; empty when it ends or stays silent too long.
std::string readLine(int socket, int timeoutMs) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (line.size() < 4096) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return "";
        pollfd waiting{socket, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return "";
        char c = 0;
        const ssize_t n = ::recv(socket, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return "";
        if (c == '\n') return line;
        line += c;
    }
    return "";
}

}  // namespace

std::unique_ptr<Lv2IsolatedInstance> Lv2IsolatedInstance::start(const std::string& program, const std::string& uri,
                                                                 double sampleRate, uint32_t maxFrames) {
    if (maxFrames == 0 || !(sampleRate > 0)) throw Error("a plug-in needs a sample rate and a block size");
    const std::string failure = "the plug-in could not be started in a separate process";
    std::unique_ptr<Lv2IsolatedInstance> self(new Lv2IsolatedInstance);
    self->uri_ = uri;
    self->sampleRate_ = sampleRate;
    self->maxFrames_ = maxFrames;

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw Error(failure);
    self->socket_ = highDescriptor(pair[0]);
    const int childSocket = highDescriptor(pair[1]);
    self->memoryFile_ = ::memfd_create("tonalith-lv2-isolated", MFD_CLOEXEC);
    if (self->memoryFile_ >= 0) self->memoryFile_ = highDescriptor(self->memoryFile_);
    if (self->socket_ < 0 || childSocket < 0 || self->memoryFile_ < 0) {
        if (childSocket >= 0) ::close(childSocket);
        throw Error(failure);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, childSocket, lv2isolated::kSocketDescriptor);
    posix_spawn_file_actions_adddup2(&actions, self->memoryFile_, lv2isolated::kMemoryDescriptor);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    std::vector<std::string> args = {program, lv2isolated::kModeArgument, uri, shortestNumberText(sampleRate),
                                     std::to_string(maxFrames)};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawnError = ::posix_spawn(&self->pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(childSocket);
    if (spawnError != 0) {
        self->pid_ = -1;
        throw Error(failure);
    }

    const std::string line = readLine(self->socket_, kReadyTimeoutMs);
    if (line.rfind("ERROR: ", 0) == 0) throw Error(failure + ": " + line.substr(7));
    unsigned inputs = 0, outputs = 0, ports = 0;
    char extra = 0;
    if (std::sscanf(line.c_str(), "READY %u %u %u%c", &inputs, &outputs, &ports, &extra) != 3 || inputs > 64 ||
        outputs > 64 || ports > 4096)
        throw Error(failure);
    self->inputs_ = inputs;
    self->outputs_ = outputs;
    self->ports_ = ports;
    self->memoryBytes_ = lv2isolated::memoryBytes(inputs, outputs, maxFrames, ports);
    if (self->memoryBytes_ > 0) {
        void* mapped = ::mmap(nullptr, self->memoryBytes_, PROT_READ | PROT_WRITE, MAP_SHARED, self->memoryFile_, 0);
        if (mapped == MAP_FAILED) throw Error(failure);
        self->memory_ = static_cast<float*>(mapped);
    }
    self->running_ = true;
    return self;
}

Lv2IsolatedInstance::~Lv2IsolatedInstance() {
    stop();
}

void Lv2IsolatedInstance::stop() {
    running_ = false;
    // A closed socket tells the child to clean up and end; one that does not is killed.
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    if (pid_ > 0) {
        int status = 0;
        bool ended = false;
        for (int waited = 0; waited < 100 && !ended; ++waited) {
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            ended = done == pid_ || (done < 0 && errno != EINTR);
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        pid_ = -1;
    }
    if (memory_) ::munmap(memory_, memoryBytes_);
    memory_ = nullptr;
    if (memoryFile_ >= 0) ::close(memoryFile_);
    memoryFile_ = -1;
}

bool Lv2IsolatedInstance::setControl(uint32_t portIndex, float value) {
    if (!memory_ || portIndex >= ports_ || std::isnan(value)) return false;
    std::atomic_ref<float> slot(memory_[lv2isolated::controlOffset(inputs_, outputs_, maxFrames_) + portIndex]);
    if (std::isnan(slot.load(std::memory_order_relaxed))) return false;
    slot.store(value, std::memory_order_relaxed);
    return true;
}

std::optional<float> Lv2IsolatedInstance::control(uint32_t portIndex) const {
    if (!memory_ || portIndex >= ports_) return std::nullopt;
    const float value = std::atomic_ref<float>(memory_[lv2isolated::controlOffset(inputs_, outputs_, maxFrames_) + portIndex])
                            .load(std::memory_order_relaxed);
    if (std::isnan(value)) return std::nullopt;
    return value;
}

void Lv2IsolatedInstance::run(const float* const* inputs, uint32_t inputCount, float* const* outputs,
                              uint32_t outputCount, uint32_t frames) {
    frames = std::min(frames, maxFrames_);
    const auto silence = [&] {
        for (uint32_t i = 0; i < outputCount; ++i)
            if (outputs && outputs[i]) std::memset(outputs[i], 0, frames * sizeof(float));
    };
    if (!running_.load(std::memory_order_relaxed)) return silence();

    for (uint32_t i = 0; i < inputs_; ++i) {
        float* channel = memory_ + lv2isolated::channelOffset(i, maxFrames_);
        if (inputs && i < inputCount && inputs[i])
            std::memcpy(channel, inputs[i], frames * sizeof(float));
        else
            std::memset(channel, 0, frames * sizeof(float));
    }
    bool answered = ::send(socket_, &frames, sizeof frames, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof frames);
    if (answered) {
        pollfd waiting{socket_, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&waiting, 1, kBlockTimeoutMs);
        } while (ready < 0 && errno == EINTR);
        char done = 0;
        answered = ready > 0 && ::recv(socket_, &done, 1, MSG_DONTWAIT) == 1;
    }
    if (!answered) {
        // Dead or hung: from now on the plug-in is silent; the process is reaped when the
        // instance goes away.
        running_.store(false, std::memory_order_relaxed);
        return silence();
    }
    for (uint32_t i = 0; i < outputCount && i < outputs_; ++i)
        if (outputs && outputs[i])
            std::memcpy(outputs[i], memory_ + lv2isolated::channelOffset(inputs_ + i, maxFrames_), frames * sizeof(float));
    for (uint32_t i = outputs_; i < outputCount; ++i)
        if (outputs && outputs[i]) std::memset(outputs[i], 0, frames * sizeof(float));
}

}  // namespace tl
