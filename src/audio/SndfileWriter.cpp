// The libsndfile backend of AudioFileWriter: WAV, AIFF/AIFC and CAF.
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "audio/AudioFileWriterBackends.h"
#include "audio/SamplePacking.h"
#include "platform/Error.h"

namespace tl {
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kChunkFrames = 4096;

int sndfileFormat(const WriterSpec& spec) {
    const AudioFileFormat& f = spec.format;
    int major = 0;
    switch (spec.container) {
    case WriterContainer::wav: major = SF_FORMAT_WAV; break;
    case WriterContainer::aiff: major = SF_FORMAT_AIFF; break;
    case WriterContainer::caf: major = SF_FORMAT_CAF; break;
    case WriterContainer::flac:
    case WriterContainer::m4a: return 0;  // their own backends
    }
    int subtype = 0;
    if (f.isFloat) {
        subtype = f.bitsPerChannel == 64 ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT;
    } else {
        switch (f.bitsPerChannel) {
        case 8: subtype = f.isSigned ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_U8; break;
        case 16: subtype = SF_FORMAT_PCM_16; break;
        case 24: subtype = SF_FORMAT_PCM_24; break;
        case 32: subtype = SF_FORMAT_PCM_32; break;
        default: return 0;
        }
    }
    // libsndfile writes the plain AIFF form only for the file's own byte order; an explicit
    // order gives AIFC ('twos', 'sowt', ...).
    int endian = SF_ENDIAN_FILE;
    if (f.bitsPerChannel > 8 && (spec.container == WriterContainer::caf || (f.container == "AIFC" && !f.isFloat)))
        endian = f.isBigEndian ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE;
    return major | subtype | endian;
}

class SndfileWriter final : public AudioFileWriter::Backend {
public:
    SndfileWriter(const fs::path& temporary, const fs::path& target, const WriterSpec& spec)
        : target_(target), channels_(spec.format.channelCount),
          integerBits_(spec.format.isFloat ? 0 : spec.format.bitsPerChannel) {
        SF_INFO info{};
        info.samplerate = static_cast<int>(spec.format.sampleRate);
        info.channels = static_cast<int>(spec.format.channelCount);
        info.format = sndfileFormat(spec);
        if (info.format == 0 || !sf_format_check(&info)) throwCannotSave(target, "libsndfile cannot write this sample format");
        // The temporary was made (and is held) by the writer; it is never created here.
        fd_ = ::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0) throw FileError::fromErrno(errno, target.string(), "saved");
        file_ = sf_open_fd(fd_, SFM_WRITE, &info, SF_FALSE);
        if (!file_) {
            const std::string reason = sf_strerror(nullptr);
            ::close(fd_);
            ::unlink(temporary.c_str());
            throwCannotSave(target, "libsndfile refused it (" + reason + ")");
        }
        // Out-of-range floats are clipped to full scale instead of wrapping around.
        sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        if (integerBits_) integers_.resize(size_t(kChunkFrames) * channels_);
        else interleaved_.resize(size_t(kChunkFrames) * channels_);
    }

    ~SndfileWriter() override {
        if (file_) sf_close(file_);
        if (fd_ >= 0) ::close(fd_);
    }

    void write(const float* const* planes, uint32_t frames) override {
        for (uint32_t done = 0; done < frames;) {
            const uint32_t count = std::min(kChunkFrames, frames - done);
            const float* chunk[kMaxFileChannels];
            for (uint32_t c = 0; c < channels_; ++c) chunk[c] = planes[c] + done;
            if (integerBits_) {
                // Quantised here rather than by libsndfile, which scales by 2^(bits-1) - 1 when
                // writing but reads back with 2^(bits-1): round trips stay within half a step.
                interleave(chunk, channels_, count, integers_.data(), integerBits_);
                if (sf_writef_int(file_, integers_.data(), count) != count) failed("writing failed");
            } else {
                interleave(chunk, channels_, count, interleaved_.data());
                if (sf_writef_float(file_, interleaved_.data(), count) != count) failed("writing failed");
            }
            done += count;
        }
        writeback_.wrote(fd_, uint64_t(frames) * channels_ * 4);  // as 32-bit samples: close enough for a hint
    }

    void finish() override {
        SNDFILE* file = file_;
        file_ = nullptr;
        if (sf_close(file) != 0) failed("closing failed");  // the header is completed here
        syncAndClose(fd_, target_);
    }

private:
    [[noreturn]] void failed(const std::string& what) {
        const int err = errno;
        const bool systemError = !file_ || sf_error(file_) == SF_ERR_SYSTEM;
        const std::string reason = file_ ? sf_strerror(file_) : "";
        if (systemError && (err == ENOSPC || err == EDQUOT)) throw FileError::fromErrno(err, target_.string(), "saved");
        throwCannotSave(target_, what + (reason.empty() ? "" : " (" + reason + ")"));
    }

    fs::path target_;
    uint32_t channels_;
    uint32_t integerBits_;  // 0 for floating-point files
    int fd_ = -1;
    SNDFILE* file_ = nullptr;
    std::vector<float> interleaved_;
    std::vector<int32_t> integers_;
    WritebackHint writeback_;
};

}  // namespace

std::unique_ptr<AudioFileWriter::Backend> makeSndfileBackend(const fs::path& temporary, const fs::path& target,
                                                             const WriterSpec& spec) {
    return std::make_unique<SndfileWriter>(temporary, target, spec);
}

}  // namespace tl
