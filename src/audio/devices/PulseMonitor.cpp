#include "audio/devices/PulseMonitor.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/Log.h"

namespace tl {
namespace {

std::set<std::string> namesOf(const std::vector<PulseDevice>& devices) {
    std::set<std::string> names;
    for (const auto& device : devices) names.insert(device.name);
    return names;
}

int intProperty(const pa_proplist* properties, const char* key) {
    const char* text = pa_proplist_gets(properties, key);
    if (!text || !*text) return -1;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return (*end == '\0' && value >= 0 && value < 1000) ? static_cast<int>(value) : -1;
}

PulseDevice deviceFrom(const char* name, const char* description, const pa_proplist* properties) {
    PulseDevice device;
    device.name = name ? name : "";
    device.description = description && *description ? description : device.name;
    const char* bus = pa_proplist_gets(properties, "device.bus");
    device.isBluetooth = bus && std::strcmp(bus, "bluetooth") == 0;
    device.alsaCard = intProperty(properties, "alsa.card");
    device.alsaDevice = intProperty(properties, "alsa.device");
    return device;
}

}  // namespace

const PulseDevice* PulseSnapshot::defaultSinkDevice() const {
    for (const auto& sink : sinks)
        if (sink.name == defaultSink) return &sink;
    return nullptr;
}

DeviceChange changeBetween(const PulseSnapshot& before, const PulseSnapshot& after) {
    DeviceChange change;
    change.listChanged = namesOf(before.sinks) != namesOf(after.sinks) ||
                         namesOf(before.sources) != namesOf(after.sources);
    change.defaultOutputChanged = before.defaultSink != after.defaultSink;
    change.defaultInputChanged = before.defaultSource != after.defaultSource;
    return change;
}

struct PulseMonitor::Impl {
    Handler handler;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;

    mutable std::mutex lock;  // guards everything below
    std::condition_variable settledSignal;
    bool settled = false;     // first picture taken, or the connection failed
    PulseSnapshot current;

    // Touched only on libpulse's thread.
    PulseSnapshot pending;
    int outstanding = 0;
    bool queryAgain = false;
    bool closing = false;

    void markSettled() {
        std::lock_guard<std::mutex> guard(lock);
        settled = true;
        settledSignal.notify_all();
    }

    void query() {
        if (outstanding > 0) {
            queryAgain = true;
            return;
        }
        pending = PulseSnapshot{};
        pending.connected = true;
        outstanding = 3;
        pa_operation* operations[] = {
            pa_context_get_server_info(context, &Impl::onServerInfo, this),
            pa_context_get_sink_info_list(context, &Impl::onSink, this),
            pa_context_get_source_info_list(context, &Impl::onSource, this),
        };
        for (pa_operation* operation : operations) {
            if (operation) pa_operation_unref(operation);
            else --outstanding;  // the request was refused at once; its answer never comes
        }
        if (outstanding == 0) finishQuery();
    }

    void finishOne() {
        if (--outstanding == 0) finishQuery();
    }

    void finishQuery() {
        if (closing) return;
        bool first = false;
        PulseSnapshot before;
        {
            std::lock_guard<std::mutex> guard(lock);
            before = current;
            current = pending;
            first = !settled;
            settled = true;
        }
        settledSignal.notify_all();
        if (!first) {
            const DeviceChange change = changeBetween(before, pending);
            if ((change.listChanged || change.defaultOutputChanged || change.defaultInputChanged) && handler)
                handler(change);
        }
        if (queryAgain) {
            queryAgain = false;
            query();
        }
    }

    static void onState(pa_context* context, void* data) {
        auto* self = static_cast<Impl*>(data);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            pa_context_set_subscribe_callback(context, &Impl::onEvent, self);
            if (pa_operation* operation = pa_context_subscribe(
                    context,
                    static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                        PA_SUBSCRIPTION_MASK_SERVER),
                    nullptr, nullptr))
                pa_operation_unref(operation);
            self->query();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: {
            // The server went away (or was never there): keep quiet from now on.
            std::lock_guard<std::mutex> guard(self->lock);
            self->current = PulseSnapshot{};
            self->settled = true;
            self->settledSignal.notify_all();
            break;
        }
        default:
            break;
        }
    }

    static void onEvent(pa_context*, pa_subscription_event_type_t type, uint32_t, void* data) {
        auto* self = static_cast<Impl*>(data);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        const bool device = facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE;
        // A sink's own "change" events come with every volume move; only arrivals and departures
        // (and server changes, which carry the defaults) can change what the hub shows.
        if ((device && kind != PA_SUBSCRIPTION_EVENT_CHANGE) || facility == PA_SUBSCRIPTION_EVENT_SERVER)
            self->query();
    }

    static void onServerInfo(pa_context*, const pa_server_info* info, void* data) {
        auto* self = static_cast<Impl*>(data);
        if (info) {
            self->pending.defaultSink = info->default_sink_name ? info->default_sink_name : "";
            self->pending.defaultSource = info->default_source_name ? info->default_source_name : "";
        }
        self->finishOne();
    }

    static void onSink(pa_context*, const pa_sink_info* info, int last, void* data) {
        auto* self = static_cast<Impl*>(data);
        if (last != 0) {
            self->finishOne();
            return;
        }
        if (info) self->pending.sinks.push_back(deviceFrom(info->name, info->description, info->proplist));
    }

    static void onSource(pa_context*, const pa_source_info* info, int last, void* data) {
        auto* self = static_cast<Impl*>(data);
        if (last != 0) {
            self->finishOne();
            return;
        }
        if (!info) return;
        PulseDevice device = deviceFrom(info->name, info->description, info->proplist);
        device.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
        self->pending.sources.push_back(std::move(device));
    }
};

PulseMonitor::PulseMonitor(Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    impl_->loop = pa_threaded_mainloop_new();
    if (!impl_->loop) return;
    impl_->context = pa_context_new(pa_threaded_mainloop_get_api(impl_->loop), "Tonalith");
    if (!impl_->context) return;
    pa_context_set_state_callback(impl_->context, &Impl::onState, impl_.get());
    // Never start a server of our own: without one there is simply nothing to watch.
    if (pa_context_connect(impl_->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        impl_->markSettled();
        return;
    }
    if (pa_threaded_mainloop_start(impl_->loop) < 0) {
        impl_->markSettled();
        return;
    }
    std::unique_lock<std::mutex> guard(impl_->lock);
    impl_->settledSignal.wait_for(guard, std::chrono::seconds(1), [this] { return impl_->settled; });
}

PulseMonitor::~PulseMonitor() {
    if (!impl_->loop) return;
    pa_threaded_mainloop_lock(impl_->loop);
    impl_->closing = true;
    if (impl_->context) {
        pa_context_set_subscribe_callback(impl_->context, nullptr, nullptr);
        pa_context_set_state_callback(impl_->context, nullptr, nullptr);
        pa_context_disconnect(impl_->context);
        pa_context_unref(impl_->context);
        impl_->context = nullptr;
    }
    pa_threaded_mainloop_unlock(impl_->loop);
    pa_threaded_mainloop_stop(impl_->loop);
    pa_threaded_mainloop_free(impl_->loop);
}

PulseSnapshot PulseMonitor::snapshot() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->current;
}

}  // namespace tl
