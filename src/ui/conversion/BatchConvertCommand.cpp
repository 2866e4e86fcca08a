#include "ui/conversion/BatchConvertCommand.h"

#include <chrono>
#include <memory>

#include "platform/Queue.h"
#include "ui/widgets/AlertView.h"
#include "ui/widgets/ProgressPanel.h"

namespace tl::AudioFormatOperations {
namespace fs = std::filesystem;

namespace {

std::function<void(const FailureAlertText&)>& alertPresenter() {
    static std::function<void(const FailureAlertText&)> presenter;
    return presenter;
}

void showFailureAlert(const FailureAlertText& text) {
    if (alertPresenter()) {
        alertPresenter()(text);
        return;
    }
    AlertView::showWithTitle(QString::fromStdString(text.message), QString::fromStdString(text.informative), false);
}

// Every 0.25 s on the main thread: a Cancel pressed on the panel sets the batch's flag.
struct CancelPoll {
    std::shared_ptr<CancelFlag> flag;
    std::shared_ptr<DelayedWork> pending;
    bool stopped = false;

    static void schedule(const std::shared_ptr<CancelPoll>& poll) {
        poll->pending = afterOnMain(std::chrono::milliseconds(250), [poll] {
            if (poll->stopped) return;
            if (ProgressPanel::shared().cancelState()) poll->flag->set();
            schedule(poll);
        });
    }
    void stop() {
        stopped = true;
        if (pending) pending->cancel();
    }
};

using BatchDone = std::function<void(std::vector<fs::path> written, bool cancelled)>;

// One batch: the panel, the Cancel poll, the background loop and the finish.
void runBatchBehindPanel(const std::vector<fs::path>& files, const Options& options, BatchDone done) {
    if (files.empty()) {
        done({}, false);
        return;
    }
    const std::string title = batchTitle(options.target);
    ProgressPanel::shared().show(title, static_cast<int>(100 * files.size()), true);

    auto flag = std::make_shared<CancelFlag>();
    auto poll = std::make_shared<CancelPoll>();
    poll->flag = flag;
    CancelPoll::schedule(poll);

    Queue::named("convert-files").async([files, options, flag, title, poll, done = std::move(done)] {
        const size_t count = files.size();
        BatchResult result = runBatch(files, options, *flag, [&](size_t index, double fraction) {
            const std::string text = progressText(title, index, count, files[index]);
            const int value = progressValue(index, fraction);
            onMain([text, value] { ProgressPanel::shared().update(text, value); });
        });
        onMain([result = std::move(result), poll, done] {
            poll->stop();
            ProgressPanel::shared().close();
            if (const auto alert = failureAlertText(result.failures)) showFailureAlert(*alert);
            std::vector<fs::path> written;
            for (const auto& outcome : result.outcomes) written.push_back(outcome.output);
            done(std::move(written), result.cancelled);
        });
    });
}

}  // namespace

void convertFiles(const std::vector<fs::path>& files, const Options& options, Completion completion) {
    runBatchBehindPanel(files, options, [completion = std::move(completion)](std::vector<fs::path> written, bool) {
        if (completion) completion(std::move(written));
    });
}

namespace {

struct SampleRateRun {
    std::vector<std::pair<Target, std::vector<fs::path>>> groups;
    std::vector<fs::path> written;
    double sampleRate = 0;
    int bitDepth = 0;
    Completion completion;
    size_t next = 0;
};

// Starts the next group when the one before it has finished; the last calls the completion.
void runNextGroup(const std::shared_ptr<SampleRateRun>& run) {
    if (run->next >= run->groups.size()) {
        if (run->completion) run->completion(std::move(run->written));
        return;
    }
    const auto& [target, group] = run->groups[run->next++];
    runBatchBehindPanel(group, sampleRateOptions(target, run->sampleRate, run->bitDepth),
                        [run](std::vector<fs::path> written, bool cancelled) {
                            run->written.insert(run->written.end(), written.begin(), written.end());
                            if (cancelled) run->next = run->groups.size();
                            runNextGroup(run);
                        });
}

}  // namespace

void convertSampleRateAndBitDepth(const std::vector<fs::path>& files, double sampleRate, int bitDepth, Completion completion) {
    auto run = std::make_shared<SampleRateRun>();
    run->groups = sampleRateGroups(files);
    run->sampleRate = sampleRate;
    run->bitDepth = bitDepth;
    run->completion = std::move(completion);
    runNextGroup(run);
}

void setFailureAlertPresenterForTesting(std::function<void(const FailureAlertText&)> presenter) {
    alertPresenter() = std::move(presenter);
}

}  // namespace tl::AudioFormatOperations
