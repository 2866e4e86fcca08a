#include "audio/conversion/LameEncoder.h"

#include <fcntl.h>
#include <lame/lame.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <vector>

#include "audio/conversion/ConversionPump.h"

namespace tl::AudioConversion {
namespace fs = std::filesystem;

namespace {

// The encoder handle, released once on every way out.
struct Encoder {
    lame_global_flags* flags = lame_init();
    ~Encoder() {
        if (flags) lame_close(flags);
    }
};

// The temporary file; a close on a failed path ignores its error, the normal close reports it.
struct OutputFile {
    int fd = -1;
    fs::path path;
    ~OutputFile() {
        if (fd >= 0) ::close(fd);
    }
    void write(const unsigned char* bytes, size_t count) {
        while (count > 0) {
            const ssize_t done = ::write(fd, bytes, count);
            if (done < 0 && errno == EINTR) continue;
            if (done < 0) throw FileError::fromErrno(errno, path.string(), "saved");
            bytes += done;
            count -= static_cast<size_t>(done);
        }
    }
    void writeAt(off_t offset, const unsigned char* bytes, size_t count) {
        if (::lseek(fd, offset, SEEK_SET) < 0) throw FileError::fromErrno(errno, path.string(), "saved");
        write(bytes, count);
    }
    // Synced before it is closed, as every file the program writes is before it moves into place.
    void close() {
        const int handle = fd;
        fd = -1;
        const int synced = ::fsync(handle);
        const int err = errno;
        if (::close(handle) != 0 || synced != 0) throw FileError::fromErrno(synced != 0 ? err : errno, path.string(), "saved");
    }
};

}  // namespace

int64_t writeMP3(SourceStream& stream, const fs::path& temporary, const ResolvedFormat& format, const Options& options,
                 const Progress& progress, const StopCheck& stopCheck) {
    const int channels = format.channels;
    const auto capacity = roadCapacity(stream.format().sampleRate, format.sampleRate);
    if (channels < 1 || channels > 2 || !capacity || format.sampleRate > INT32_MAX) throw Failure("no converter for MP3");
    ConversionPump pump(stream, format.sampleRate, *capacity);
    if (!pump.isValid()) throw Failure("no converter for MP3");

    Encoder encoder;
    lame_global_flags* lame = encoder.flags;
    if (!lame) throw Failure("LAME would not start");
    const int rate = static_cast<int>(format.sampleRate);
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, channels);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_quality(lame, 2);
    switch (options.bitRateMode) {
    case BitRateMode::constant:
        lame_set_VBR(lame, vbr_off);
        lame_set_brate(lame, clampedBitRateKbps(options));
        break;
    case BitRateMode::variable:
        lame_set_VBR(lame, vbr_default);
        lame_set_VBR_q(lame, clampedVBRQuality(options));
        break;
    case BitRateMode::average:
        lame_set_VBR(lame, vbr_abr);
        lame_set_VBR_mean_bitrate_kbps(lame, clampedBitRateKbps(options));
        break;
    }
    // Every mode gets the tag: LAME starts its output with a placeholder frame for it.
    lame_set_bWriteVbrTag(lame, 1);
    // LAME quietly moves a rate it does not encode (below 8 kHz) to one it does; the file would
    // then not be what the outcome reports, so that counts as a refusal too.
    if (lame_init_params(lame) < 0 || lame_get_out_samplerate(lame) != rate)
        throw Failure("LAME refused " + formatSummary(format, options));

    OutputFile file;
    file.path = temporary;
    file.fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file.fd < 0) throw Failure("cannot create " + temporary.filename().string());

    std::vector<int16_t> samples(size_t(*capacity) * size_t(channels));
    std::vector<unsigned char> bytes(static_cast<size_t>(std::floor(channels * double(*capacity) * 1.25)) + 7200, 0);
    const int byteCapacity = static_cast<int>(bytes.size());
    Dither noise;
    const bool dither = options.dither && samplesReduced(stream.file().fileFormat(), format, 16);

    int64_t frames = 0;
    for (bool finished = false; !finished;) {
        stopCheck();
        const AudioBuffer& block = pump.next(finished);
        const uint32_t n = block.frameLength();
        if (n > 0) {
            noise.toInt16(block, samples.data(), dither);
            const int encoded = channels == 2
                                    ? lame_encode_buffer_interleaved(lame, samples.data(), static_cast<int>(n), bytes.data(), byteCapacity)
                                    : lame_encode_buffer(lame, samples.data(), nullptr, static_cast<int>(n), bytes.data(), byteCapacity);
            if (encoded < 0) throw Failure("LAME failed while encoding (" + std::to_string(encoded) + ")");
            file.write(bytes.data(), static_cast<size_t>(encoded));
            frames += n;
        }
        if (progress) progress(pump.fractionRead());
    }

    const int flushed = lame_encode_flush(lame, bytes.data(), byteCapacity);
    if (flushed < 0) throw Failure("LAME failed while finishing (" + std::to_string(flushed) + ")");
    file.write(bytes.data(), static_cast<size_t>(flushed));

    const size_t tag = lame_get_lametag_frame(lame, bytes.data(), bytes.size());
    if (tag >= 1 && tag <= bytes.size()) file.writeAt(0, bytes.data(), tag);
    file.close();
    return frames;
}

}  // namespace tl::AudioConversion
