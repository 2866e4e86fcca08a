// The FLAC backend of AudioFileWriter: libFLAC at compression level 5 (what the `flac` tool
// writes by default), fed integer planes quantised straight from the float planes it is given,
// its frames gathered into large writes. The file holds STREAMINFO and libFLAC's own (empty)
// VORBIS_COMMENT block, then the frames.
//
// The MD5 of the samples that STREAMINFO carries is taken on a queue of the writer's own while
// libFLAC encodes the same block on the caller's thread (hashing there would cost the encoder
// a tenth of its time), and is written into STREAMINFO once the encoder has finished.
#include <FLAC/stream_encoder.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/AudioFileWriterBackends.h"
#include "audio/SamplePacking.h"
#include "platform/Error.h"
#include "platform/Queue.h"

// Exported by libFLAC but left out of its headers; its maintainers keep the signature fixed for
// the programs that declare it themselves.
extern "C" FLAC__bool FLAC__stream_encoder_set_do_md5(FLAC__StreamEncoder* encoder, FLAC__bool value);

namespace tl {
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kCompressionLevel = 5;
constexpr uint32_t kBlockFrames = 4096;            // level 5's block, named so it cannot drift
// Quantised and handed to the encoder at once; as large as the conversion's blocks, so that the
// hashing queue is woken once per block.
constexpr uint32_t kChunkFrames = 8 * kBlockFrames;
constexpr size_t kOutputBytes = 1u << 20;          // encoded bytes gathered per write(2)
constexpr size_t kBlocks = 3;  // quantised chunks in flight: one being encoded, the others hashed
// Where STREAMINFO's MD5 lies in the file: after "fLaC", the block header and 18 bytes of sizes,
// rate, channels, depth and length.
constexpr off_t kMD5Offset = 4 + 4 + 18;
constexpr size_t kMD5Bytes = 16;

// The MD5 FLAC defines over the samples: each one little-endian in whole bytes, channels
// interleaved. Fed in order, from one thread at a time.
class SampleDigest {
public:
    SampleDigest() : context_(EVP_MD_CTX_new()) {
        if (context_ && !EVP_DigestInit_ex(context_, EVP_md5(), nullptr)) {
            EVP_MD_CTX_free(context_);
            context_ = nullptr;
        }
    }
    ~SampleDigest() { EVP_MD_CTX_free(context_); }
    SampleDigest(const SampleDigest&) = delete;
    SampleDigest& operator=(const SampleDigest&) = delete;

    // False where the library offers no MD5 (a FIPS-only setup); the encoder hashes then.
    bool isReady() const { return context_ != nullptr; }

    // `planes[c]` holds `frames` samples right-aligned in `bits` bits.
    void add(const int32_t* const* planes, uint32_t channels, uint32_t frames, uint32_t bits) {
        const uint32_t width = (bits + 7) / 8;
        bytes_.resize(size_t(frames) * channels * width);
        switch (width) {
        case 1: pack<1>(planes, channels, frames); break;
        case 2: pack<2>(planes, channels, frames); break;
        default: pack<3>(planes, channels, frames); break;
        }
        EVP_DigestUpdate(context_, bytes_.data(), bytes_.size());
    }

    std::array<uint8_t, kMD5Bytes> finish() {
        std::array<uint8_t, kMD5Bytes> digest{};
        unsigned int size = 0;
        EVP_DigestFinal_ex(context_, digest.data(), &size);
        return digest;
    }

private:
    // Frame after frame: one pass of sequential stores, several times faster than a strided
    // pass per channel. On a little-endian machine a sample's low bytes are copied as they lie.
    template <uint32_t Width>
    void pack(const int32_t* const* planes, uint32_t channels, uint32_t frames) {
        uint8_t* out = bytes_.data();
        for (uint32_t i = 0; i < frames; ++i)
            for (uint32_t c = 0; c < channels; ++c, out += Width) {
                const auto value = static_cast<uint32_t>(planes[c][i]);
                if constexpr (std::endian::native == std::endian::little) {
                    std::memcpy(out, &value, Width);
                } else {
                    for (uint32_t b = 0; b < Width; ++b) out[b] = static_cast<uint8_t>(value >> (8 * b));
                }
            }
    }

    EVP_MD_CTX* context_;
    std::vector<uint8_t> bytes_;
};

class FlacWriter final : public AudioFileWriter::Backend {
public:
    FlacWriter(const fs::path& temporary, const fs::path& target, const WriterSpec& spec)
        : target_(target), channels_(spec.format.channelCount), bits_(spec.format.bitsPerChannel) {
        // The temporary was made (and is held) by the writer; it is never created here.
        fd_ = ::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0) throw FileError::fromErrno(errno, target.string(), "saved");
        encoder_ = FLAC__stream_encoder_new();
        const bool configured = encoder_ && FLAC__stream_encoder_set_channels(encoder_, channels_) &&
                                FLAC__stream_encoder_set_bits_per_sample(encoder_, bits_) &&
                                FLAC__stream_encoder_set_sample_rate(encoder_, static_cast<uint32_t>(spec.format.sampleRate)) &&
                                FLAC__stream_encoder_set_compression_level(encoder_, kCompressionLevel) &&
                                FLAC__stream_encoder_set_blocksize(encoder_, kBlockFrames) &&
                                FLAC__stream_encoder_set_do_md5(encoder_, !digest_.isReady());
        const auto status = configured ? FLAC__stream_encoder_init_stream(encoder_, &FlacWriter::written, &FlacWriter::seek,
                                                                          &FlacWriter::tell, nullptr, this)
                                       : FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR;
        if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
            const std::string reason = FLAC__StreamEncoderInitStatusString[status];
            if (encoder_) FLAC__stream_encoder_delete(encoder_);
            encoder_ = nullptr;
            ::close(fd_);
            fd_ = -1;
            ::unlink(temporary.c_str());
            throwCannotSave(target, "the FLAC encoder refused it (" + reason + ")");
        }
        for (Block& block : blocks_) block.samples.resize(size_t(kChunkFrames) * channels_);
        output_.reserve(kOutputBytes);
    }

    ~FlacWriter() override {
        // Deleting a running encoder finishes the stream first; nobody wants that file any more.
        failedWrite_ = true;
        if (encoder_) FLAC__stream_encoder_delete(encoder_);
        if (fd_ >= 0) ::close(fd_);
    }

    void write(const float* const* planes, uint32_t frames) override {
        for (uint32_t done = 0; done < frames;) {
            const uint32_t count = std::min(kChunkFrames, frames - done);
            Block& block = blocks_[nextBlock_];
            nextBlock_ = (nextBlock_ + 1) % kBlocks;
            waitUntilHashed(block);
            const FLAC__int32* chunk[kMaxFileChannels];
            for (uint32_t c = 0; c < channels_; ++c) {
                int32_t* plane = block.samples.data() + size_t(c) * kChunkFrames;
                quantise(planes[c] + done, count, plane, bits_);
                chunk[c] = plane;
            }
            if (digest_.isReady()) {
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    block.hashing = true;
                }
                // The encoder only reads the block too, so both may hold it at once.
                hasher_.async([this, &block, count] {
                    const int32_t* hashed[kMaxFileChannels];
                    for (uint32_t c = 0; c < channels_; ++c) hashed[c] = block.samples.data() + size_t(c) * kChunkFrames;
                    digest_.add(hashed, channels_, count, bits_);
                    {
                        std::lock_guard<std::mutex> guard(lock_);
                        block.hashing = false;
                    }
                    hashed_.notify_all();
                });
            }
            if (!FLAC__stream_encoder_process(encoder_, chunk, count)) failed("writing failed");
            done += count;
        }
    }

    void finish() override {
        // The encoder codes the last short block and rewrites STREAMINFO (length, frame sizes,
        // and the MD5 when it took it itself) through the seek callback.
        const bool finished = FLAC__stream_encoder_finish(encoder_);
        if (!finished || !flush()) failed("closing failed");
        if (digest_.isReady()) {
            hasher_.sync([] {});
            const auto md5 = digest_.finish();
            if (::pwrite(fd_, md5.data(), md5.size(), kMD5Offset) != ssize_t(md5.size())) {
                error_ = errno;
                failed("closing failed");
            }
        }
        FLAC__stream_encoder_delete(encoder_);
        encoder_ = nullptr;
        syncAndClose(fd_, target_);
    }

private:
    static FLAC__StreamEncoderWriteStatus written(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                                  uint32_t, uint32_t, void* self) {
        auto& writer = *static_cast<FlacWriter*>(self);
        if (writer.failedWrite_) return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        writer.output_.insert(writer.output_.end(), buffer, buffer + bytes);
        if (writer.output_.size() >= kOutputBytes && !writer.flush()) return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }

    static FLAC__StreamEncoderSeekStatus seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self) {
        auto& writer = *static_cast<FlacWriter*>(self);
        if (!writer.flush() || ::lseek(writer.fd_, off_t(offset), SEEK_SET) < 0) {
            writer.error_ = writer.error_ ? writer.error_ : errno;
            return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
        }
        writer.position_ = offset;
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }

    static FLAC__StreamEncoderTellStatus tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self) {
        const auto& writer = *static_cast<const FlacWriter*>(self);
        *offset = writer.position_ + writer.output_.size();
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    // Writes out what is gathered. False, with the reason kept, when the disk refuses it.
    bool flush() {
        if (failedWrite_) return false;
        for (size_t done = 0; done < output_.size();) {
            const ssize_t count = ::write(fd_, output_.data() + done, output_.size() - done);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) {
                error_ = count < 0 ? errno : ENOSPC;
                failedWrite_ = true;
                return false;
            }
            done += size_t(count);
        }
        position_ += output_.size();
        writeback_.wrote(fd_, output_.size());
        output_.clear();
        return true;
    }

    struct Block {
        std::vector<int32_t> samples;  // one chunk, channel after channel
        bool hashing = false;          // under lock_
    };

    void waitUntilHashed(const Block& block) {
        std::unique_lock<std::mutex> guard(lock_);
        hashed_.wait(guard, [&] { return !block.hashing; });
    }

    [[noreturn]] void failed(const std::string& what) {
        if (error_ == ENOSPC || error_ == EDQUOT) throw FileError::fromErrno(error_, target_.string(), "saved");
        const std::string reason = error_ ? std::strerror(error_) : FLAC__stream_encoder_get_resolved_state_string(encoder_);
        throwCannotSave(target_, what + " (" + reason + ")");
    }

    fs::path target_;
    uint32_t channels_;
    uint32_t bits_;
    int fd_ = -1;
    FLAC__StreamEncoder* encoder_ = nullptr;
    std::vector<FLAC__byte> output_;  // encoded bytes not yet written
    uint64_t position_ = 0;          // the file offset output_ starts at
    WritebackHint writeback_;
    int error_ = 0;                  // errno of the first failed write or seek
    bool failedWrite_ = false;
    SampleDigest digest_;
    std::array<Block, kBlocks> blocks_;
    size_t nextBlock_ = 0;
    std::mutex lock_;
    std::condition_variable hashed_;
    // Declared last, so that it is gone, its work done, before the blocks and the digest it uses.
    Queue hasher_{"flac-md5"};
};

}  // namespace

std::unique_ptr<AudioFileWriter::Backend> makeFlacBackend(const fs::path& temporary, const fs::path& target,
                                                          const WriterSpec& spec) {
    return std::make_unique<FlacWriter>(temporary, target, spec);
}

}  // namespace tl
