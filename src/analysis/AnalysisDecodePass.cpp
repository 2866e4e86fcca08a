#include "analysis/AnalysisDecodePass.h"

#include "audio/AudioBuffer.h"
#include "audio/AudioFile.h"

namespace tl {

AnalysisDecodePass::AnalysisDecodePass(const std::filesystem::path& file) : reader_(AudioFile::open(file)) {}

AnalysisDecodePass::AnalysisDecodePass(std::unique_ptr<AudioFile> reader) : reader_(std::move(reader)) {}

AnalysisDecodePass::~AnalysisDecodePass() = default;

void AnalysisDecodePass::add(DecodeConsumer& consumer) { consumers_.push_back(&consumer); }

void AnalysisDecodePass::run(std::stop_token stop) {
    struct Taker {
        DecodeConsumer* consumer;
        bool taking = true;
        std::exception_ptr failure;
    };
    std::vector<Taker> takers;
    for (DecodeConsumer* consumer : consumers_) takers.push_back({consumer});

    if (reader_->framePosition() != 0) reader_->setFramePosition(0);
    for (Taker& taker : takers) {
        try {
            taker.consumer->begin(*reader_);
        } catch (...) {
            taker.taking = false;
            taker.failure = std::current_exception();
        }
    }
    auto anyTaking = [&] {
        for (const Taker& taker : takers)
            if (taker.taking) return true;
        return false;
    };

    DecodeConsumer::End end;
    if (anyTaking()) {
        AudioBuffer block(reader_->processingFormat(), kBlockFrames);
        while (anyTaking()) {
            if (stop.stop_requested()) {
                end.stopped = true;
                break;
            }
            uint32_t frames = 0;
            try {
                frames = reader_->read(block);
            } catch (...) {
                end.readError = std::current_exception();
                break;
            }
            if (frames == 0) break;
            for (Taker& taker : takers) {
                if (!taker.taking) continue;
                try {
                    taker.taking = taker.consumer->consume(block);
                } catch (...) {
                    taker.taking = false;
                    taker.failure = std::current_exception();
                }
            }
        }
    }
    for (Taker& taker : takers) taker.consumer->finish(end, taker.failure);
}

}  // namespace tl
