#pragma once
// The records a file player schedules playback with: a time stamp and a region of a file (start
// frame, frame count, loop count, the moment it starts), laid out as the platform's records so
// their sizes match what the player's properties expect (64 and 112 bytes). The framework's
// player fills them; plain values, any thread.
#include <cstdint>

#include "px/AudioFileService.h"

namespace px {

struct SMPTETime {
    int16_t subframes = 0;
    int16_t subframeDivisor = 0;
    uint32_t counter = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    int16_t hours = 0;
    int16_t minutes = 0;
    int16_t seconds = 0;
    int16_t frames = 0;
};
static_assert(sizeof(SMPTETime) == 24);

// Which fields of a time stamp hold a value.
constexpr uint32_t kAudioTimeStampSampleTimeValid = 1u << 0;
constexpr uint32_t kAudioTimeStampHostTimeValid = 1u << 1;

struct AudioTimeStamp {
    double sampleTime = 0;
    uint64_t hostTime = 0;
    double rateScalar = 0;
    uint64_t wordClockTime = 0;
    SMPTETime smpteTime;
    uint32_t flags = 0;
    uint32_t reserved = 0;
};
static_assert(sizeof(AudioTimeStamp) == 64);

struct ScheduledAudioFileRegion;
using ScheduledAudioFileRegionCompletionProc = void (*)(void* userData, ScheduledAudioFileRegion* region,
                                                        OSStatus result);

struct ScheduledAudioFileRegion {
    AudioTimeStamp timeStamp;
    ScheduledAudioFileRegionCompletionProc completionProc = nullptr;
    void* completionProcUserData = nullptr;
    AudioFileService* audioFile = nullptr;  // not owned
    uint32_t loopCount = 0;
    int64_t startFrame = 0;
    uint32_t framesToPlay = 0;
};
static_assert(sizeof(ScheduledAudioFileRegion) == 112);

// A region of the file that starts at `sampleTime` on the player's timeline; no completion callback.
ScheduledAudioFileRegion createScheduledAudioFileRegion(AudioFileService* audioFile, uint64_t startFrame,
                                                        uint32_t framesToPlay, uint32_t loopCount, double sampleTime);

// The start time that means "at the next render cycle": sample time -1.
AudioTimeStamp createAudioFilePrimeTimeStamp();

}  // namespace px
