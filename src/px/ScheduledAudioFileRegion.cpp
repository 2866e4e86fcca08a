#include "px/ScheduledAudioFileRegion.h"

namespace px {

ScheduledAudioFileRegion createScheduledAudioFileRegion(AudioFileService* audioFile, uint64_t startFrame,
                                                        uint32_t framesToPlay, uint32_t loopCount, double sampleTime) {
    ScheduledAudioFileRegion region;
    region.timeStamp.sampleTime = sampleTime;
    region.timeStamp.flags = kAudioTimeStampSampleTimeValid;
    region.audioFile = audioFile;
    region.loopCount = loopCount;
    region.startFrame = static_cast<int64_t>(startFrame);
    region.framesToPlay = framesToPlay;
    return region;
}

AudioTimeStamp createAudioFilePrimeTimeStamp() {
    AudioTimeStamp stamp;
    stamp.sampleTime = -1.0;
    stamp.flags = kAudioTimeStampSampleTimeValid;
    return stamp;
}

}  // namespace px
