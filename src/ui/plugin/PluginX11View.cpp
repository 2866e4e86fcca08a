#include "ui/plugin/PluginX11View.h"

#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPointer>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstring>

#include "audio/hosting/AudioUnitInstance.h"
#include "audio/hosting/Lv2World.h"
#include "audio/hosting/PluginUnit.h"
#include "platform/Log.h"

namespace tl {

// What the UI is given and what it gives back; the feature arrays must outlive the UI.
struct PluginX11View::Host {
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;

    LV2_URID_Map map{nullptr, [](LV2_URID_Map_Handle, const char* uri) { return lv2::mapUri(uri); }};
    LV2_URID_Unmap unmap{nullptr, [](LV2_URID_Unmap_Handle, LV2_URID urid) { return lv2::unmapUri(urid); }};
    LV2UI_Resize resize{nullptr, nullptr};
    float sampleRate = 48000;
    LV2_Options_Option options[2]{};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    LV2_Feature unmapFeature{LV2_URID__unmap, &unmap};
    LV2_Feature parentFeature{LV2_UI__parent, nullptr};
    LV2_Feature resizeFeature{LV2_UI__resize, &resize};
    LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    const LV2_Feature* features[7] = {&mapFeature,  &unmapFeature,   &parentFeature, &resizeFeature,
                                      &idleFeature, &optionsFeature, nullptr};

    static bool offers(const std::string& feature) {
        for (const char* uri : {LV2_URID__map, LV2_URID__unmap, LV2_UI__parent, LV2_UI__resize, LV2_UI__idleInterface,
                                LV2_OPTIONS__options, LV2_UI__fixedSize, LV2_UI__noUserResize})
            if (feature == uri) return true;
        return false;
    }

    ~Host() {
        if (descriptor && handle) descriptor->cleanup(handle);
        // The library stays loaded: some UIs leave threads or atexit handlers behind.
    }
};

bool PluginX11View::platformHasX11() {
    return QGuiApplication::platformName() == "xcb";
}

PluginX11View::PluginX11View(std::shared_ptr<PluginUnit> unit, QWidget* parent)
    : QWidget(parent), unit_(std::move(unit)), host_(std::make_unique<Host>()) {
    setObjectName("pluginX11View");
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
}

PluginX11View* PluginX11View::create(std::shared_ptr<PluginUnit> unit, const Lv2X11Ui& ui, QWidget* parent) {
    if (!platformHasX11()) return nullptr;
    for (const auto& feature : ui.requiredFeatures)
        if (!Host::offers(feature)) {
            log("PluginWindow", ui.uri + " needs " + feature + ", which this host does not offer");
            return nullptr;
        }
    auto* view = new PluginX11View(std::move(unit), parent);
    if (!view->start(ui)) {
        delete view;
        return nullptr;
    }
    return view;
}

bool PluginX11View::start(const Lv2X11Ui& ui) {
    Host& host = *host_;
    host.library = ::dlopen(ui.binaryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!host.library) {
        const char* reason = ::dlerror();
        log("PluginWindow", ui.uri + " could not be loaded: " + (reason ? reason : "unknown reason"));
        return false;
    }
    const auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(::dlsym(host.library, "lv2ui_descriptor"));
    for (uint32_t index = 0; entry; ++index) {
        const LV2UI_Descriptor* descriptor = entry(index);
        if (!descriptor) break;
        if (descriptor->URI && ui.uri == descriptor->URI) {
            host.descriptor = descriptor;
            break;
        }
    }
    if (!host.descriptor) {
        log("PluginWindow", ui.uri + " is not in its library");
        return false;
    }

    host.resize.handle = this;
    host.resize.ui_resize = [](LV2UI_Feature_Handle handle, int width, int height) {
        static_cast<PluginX11View*>(handle)->resizeUi(width, height);
        return 0;
    };
    host.parentFeature.data = reinterpret_cast<void*>(static_cast<uintptr_t>(winId()));
    if (const auto instance = unit_->instance()) host.sampleRate = static_cast<float>(instance->sampleRate());
    host.options[0] = {LV2_OPTIONS_INSTANCE, 0, lv2::mapUri(LV2_PARAMETERS__sampleRate), sizeof(float),
                       lv2::mapUri(LV2_ATOM__Float), &host.sampleRate};
    host.options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};

    host.handle = host.descriptor->instantiate(host.descriptor, unit_->uri().c_str(), ui.bundlePath.c_str(),
                                               &PluginX11View::writeFromUi, this, &host.widget, host.features);
    if (!host.handle) {
        log("PluginWindow", ui.uri + " did not start");
        return false;
    }
    if (host.descriptor->extension_data)
        host.idle = static_cast<const LV2UI_Idle_Interface*>(host.descriptor->extension_data(LV2_UI__idleInterface));

    // Without a resize call the UI's window tells its size.
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>(); x11 && host.widget) {
        xcb_connection_t* connection = x11->connection();
        const auto window = static_cast<xcb_window_t>(reinterpret_cast<uintptr_t>(host.widget));
        if (xcb_get_geometry_reply_t* geometry =
                xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr)) {
            if (geometry->width > 1 && geometry->height > 1 && uiSize_ == QSize(400, 300))
                resizeUi(geometry->width, geometry->height);
            std::free(geometry);
        }
    }

    for (const Lv2ControlPort& port : unit_->parameters())
        sendToUi(port.index, unit_->value(port.index).value_or(port.defaultValue));
    QPointer<PluginX11View> self(this);
    observerToken_ = unit_->addObserver([self](uint32_t address, float value) {
        QMetaObject::invokeMethod(
            qApp, [self, address, value] { if (self) self->unitChanged(address, value); }, Qt::QueuedConnection);
    });
    idleTimer_.setInterval(30);
    connect(&idleTimer_, &QTimer::timeout, this, [this] {
        if (host_->idle && host_->idle->idle(host_->handle) != 0) {
            idleTimer_.stop();
            if (onClose_) onClose_();
        }
    });
    idleTimer_.start();
    return true;
}

PluginX11View::~PluginX11View() {
    idleTimer_.stop();
    if (observerToken_) unit_->removeObserver(observerToken_);
    host_.reset();
}

void PluginX11View::resizeUi(int width, int height) {
    if (width <= 0 || height <= 0) return;
    uiSize_ = QSize(width, height);
    setFixedSize(uiSize_);
    updateGeometry();
}

void PluginX11View::writeFromUi(void* controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer) {
    // Protocol 0 carries one float for a control port; atom messages are not hosted.
    if (protocol != 0 || size != sizeof(float) || !buffer) return;
    auto* self = static_cast<PluginX11View*>(controller);
    float value = 0;
    std::memcpy(&value, buffer, sizeof value);
    self->lastFromUi_[port] = value;
    self->unit_->setValue(port, value);
}

void PluginX11View::unitChanged(uint32_t address, float value) {
    const auto own = lastFromUi_.find(address);
    if (own != lastFromUi_.end() && own->second == value) return;
    lastFromUi_.erase(address);
    sendToUi(address, value);
}

void PluginX11View::sendToUi(uint32_t address, float value) {
    if (host_->descriptor && host_->handle && host_->descriptor->port_event)
        host_->descriptor->port_event(host_->handle, address, sizeof(float), 0, &value);
}

}  // namespace tl
