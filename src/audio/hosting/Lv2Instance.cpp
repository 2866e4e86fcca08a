#include "audio/hosting/Lv2Instance.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/hosting/Lv2World.h"
#include "platform/Error.h"
#include "platform/NumberText.h"

namespace tl {

// What the host offers the plug-in; the arrays must outlive the instance.
struct Lv2Instance::Features {
    LV2_URID_Map map{nullptr, [](LV2_URID_Map_Handle, const char* uri) { return lv2::mapUri(uri); }};
    LV2_URID_Unmap unmap{nullptr, [](LV2_URID_Unmap_Handle, LV2_URID urid) { return lv2::unmapUri(urid); }};
    float sampleRate = 0;
    int32_t minBlock = 0;
    int32_t maxBlock = 0;
    int32_t nominalBlock = 0;
    LV2_Options_Option options[5]{};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    LV2_Feature unmapFeature{LV2_URID__unmap, &unmap};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* list[5] = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr};

    Features(double rate, uint32_t maxFrames) {
        sampleRate = static_cast<float>(rate);
        maxBlock = static_cast<int32_t>(maxFrames);
        nominalBlock = maxBlock;
        const LV2_URID intType = lv2::mapUri(LV2_ATOM__Int);
        options[0] = {LV2_OPTIONS_INSTANCE, 0, lv2::mapUri(LV2_PARAMETERS__sampleRate), sizeof(float),
                      lv2::mapUri(LV2_ATOM__Float), &sampleRate};
        options[1] = {LV2_OPTIONS_INSTANCE, 0, lv2::mapUri(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), intType, &minBlock};
        options[2] = {LV2_OPTIONS_INSTANCE, 0, lv2::mapUri(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType, &maxBlock};
        options[3] = {LV2_OPTIONS_INSTANCE, 0, lv2::mapUri(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), intType,
                      &nominalBlock};
        options[4] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    }
};

namespace {

// Features the host gives, and plug-in properties that some plug-ins list as required features
// although they ask nothing of the host.
bool hostSupports(const std::string& feature) {
    static const char* const supported[] = {LV2_URID__map, LV2_URID__unmap, LV2_OPTIONS__options,
                                            LV2_BUF_SIZE__boundedBlockLength, LV2_CORE__hardRTCapable,
                                            LV2_CORE__inPlaceBroken, LV2_CORE__isLive};
    return std::any_of(std::begin(supported), std::end(supported), [&](const char* f) { return feature == f; });
}

// Room for an atom port: the plug-in's stated minimum, at least 8 KiB.
size_t atomCapacity(const LilvPlugin* plugin, const LilvPort* port, LilvWorld* world) {
    size_t bytes = 8192;
    LilvNode* minimumSize = lilv_new_uri(world, LV2_RESIZE_PORT__minimumSize);
    if (LilvNodes* sizes = lilv_port_get_value(plugin, port, minimumSize)) {
        LILV_FOREACH (nodes, i, sizes) {
            const LilvNode* size = lilv_nodes_get(sizes, i);
            if (lilv_node_is_int(size) && lilv_node_as_int(size) > 0)
                bytes = std::max(bytes, static_cast<size_t>(lilv_node_as_int(size)));
        }
        lilv_nodes_free(sizes);
    }
    lilv_node_free(minimumSize);
    return bytes;
}

class Nodes {
public:
    explicit Nodes(LilvWorld* world)
        : audio(lilv_new_uri(world, LV2_CORE__AudioPort)), cv(lilv_new_uri(world, LV2_CORE__CVPort)),
          control(lilv_new_uri(world, LV2_CORE__ControlPort)), atom(lilv_new_uri(world, LV2_ATOM__AtomPort)),
          input(lilv_new_uri(world, LV2_CORE__InputPort)), output(lilv_new_uri(world, LV2_CORE__OutputPort)),
          optional(lilv_new_uri(world, LV2_CORE__connectionOptional)) {}
    ~Nodes() {
        for (LilvNode* node : {audio, cv, control, atom, input, output, optional}) lilv_node_free(node);
    }
    Nodes(const Nodes&) = delete;
    Nodes& operator=(const Nodes&) = delete;
    LilvNode *audio, *cv, *control, *atom, *input, *output, *optional;
};

}  // namespace

std::unique_ptr<Lv2Instance> Lv2Instance::instantiate(const std::string& uri, double sampleRate, uint32_t maxFrames) {
    if (maxFrames == 0 || !(sampleRate > 0)) throw Error("a plug-in needs a sample rate and a block size");
    std::lock_guard guard(lv2::worldLock());
    LilvWorld* world = lv2::world();
    const LilvPlugin* plugin = lv2::findPlugin(uri);
    if (!plugin) throw Error("no LV2 plug-in " + uri + " is installed");

    if (LilvNodes* required = lilv_plugin_get_required_features(plugin)) {
        std::string missing;
        LILV_FOREACH (nodes, i, required) {
            const std::string feature = lilv_node_as_uri(lilv_nodes_get(required, i));
            if (!hostSupports(feature)) missing += (missing.empty() ? "" : ", ") + feature;
        }
        lilv_nodes_free(required);
        if (!missing.empty()) throw Error("the plug-in needs a feature this host does not offer: " + missing);
    }

    std::unique_ptr<Lv2Instance> self(new Lv2Instance);
    self->uri_ = uri;
    self->sampleRate_ = sampleRate;
    self->maxFrames_ = maxFrames;
    self->features_ = std::make_unique<Features>(sampleRate, maxFrames);

    const uint32_t portCount = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimums(portCount), maximums(portCount), defaults(portCount);
    lilv_plugin_get_port_ranges_float(plugin, minimums.data(), maximums.data(), defaults.data());
    const Nodes nodes(world);
    self->ports_.resize(portCount);
    for (uint32_t index = 0; index < portCount; ++index) {
        const LilvPort* lilvPort = lilv_plugin_get_port_by_index(plugin, index);
        Port& port = self->ports_[index];
        port.symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, lilvPort));
        const bool isInput = lilv_port_is_a(plugin, lilvPort, nodes.input);
        const bool isOutput = lilv_port_is_a(plugin, lilvPort, nodes.output);
        port.input = isInput;
        if (lilv_port_is_a(plugin, lilvPort, nodes.audio) && (isInput || isOutput)) {
            port.kind = PortKind::audio;
            port.samples.assign(maxFrames, 0.0f);
            (isInput ? self->audioInputs_ : self->audioOutputs_).push_back(index);
        } else if (lilv_port_is_a(plugin, lilvPort, nodes.cv) && (isInput || isOutput)) {
            port.kind = PortKind::cv;
            port.samples.assign(maxFrames, 0.0f);
        } else if (lilv_port_is_a(plugin, lilvPort, nodes.control) && (isInput || isOutput)) {
            port.kind = PortKind::control;
            // The default, else the minimum, else zero (lilv gives NaN for what the plug-in leaves out).
            const float value = !std::isnan(defaults[index]) ? defaults[index]
                                : !std::isnan(minimums[index]) ? minimums[index] : 0.0f;
            port.value = isInput ? value : 0.0f;
        } else if (lilv_port_is_a(plugin, lilvPort, nodes.atom) && (isInput || isOutput)) {
            port.kind = PortKind::atom;
            port.atomBuffer.assign((atomCapacity(plugin, lilvPort, world) + 7) / 8, 0);
        } else if (!lilv_port_has_property(plugin, lilvPort, nodes.optional)) {
            throw Error("the plug-in's port " + port.symbol + " is of a kind this host does not connect");
        }
    }
    self->resetAtomPorts();
    self->controlTargets_ = std::make_unique<std::atomic<float>[]>(portCount);
    for (uint32_t index = 0; index < portCount; ++index) {
        const Port& port = self->ports_[index];
        const bool controlInput = port.kind == PortKind::control && port.input;
        self->controlTargets_[index].store(controlInput ? port.value : NAN, std::memory_order_relaxed);
    }

    self->instance_ = lilv_plugin_instantiate(plugin, sampleRate, self->features_->list);
    if (!self->instance_)
        throw Error("the plug-in could not be instantiated at " + shortestNumberText(sampleRate) + " Hz");
    for (uint32_t index = 0; index < portCount; ++index) {
        Port& port = self->ports_[index];
        void* data = nullptr;
        switch (port.kind) {
        case PortKind::audio:
        case PortKind::cv: data = port.samples.data(); break;
        case PortKind::control: data = &port.value; break;
        case PortKind::atom: data = port.atomBuffer.data(); break;
        case PortKind::unconnected: break;
        }
        lilv_instance_connect_port(self->instance_, index, data);
    }
    lilv_instance_activate(self->instance_);
    self->active_ = true;
    return self;
}

Lv2Instance::~Lv2Instance() {
    if (!instance_) return;
    // Freeing closes the plug-in's library, which lilv tracks in the world.
    std::lock_guard guard(lv2::worldLock());
    if (active_) lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
}

uint32_t Lv2Instance::controlInputCount() const {
    return static_cast<uint32_t>(std::count_if(ports_.begin(), ports_.end(),
                                               [](const Port& p) { return p.kind == PortKind::control && p.input; }));
}

uint32_t Lv2Instance::controlOutputCount() const {
    return static_cast<uint32_t>(std::count_if(ports_.begin(), ports_.end(),
                                               [](const Port& p) { return p.kind == PortKind::control && !p.input; }));
}

uint32_t Lv2Instance::atomPortCount() const {
    return static_cast<uint32_t>(
        std::count_if(ports_.begin(), ports_.end(), [](const Port& p) { return p.kind == PortKind::atom; }));
}

bool Lv2Instance::setControl(uint32_t portIndex, float value) {
    if (portIndex >= ports_.size() || ports_[portIndex].kind != PortKind::control || !ports_[portIndex].input ||
        std::isnan(value))
        return false;
    controlTargets_[portIndex].store(value, std::memory_order_relaxed);
    return true;
}

std::optional<float> Lv2Instance::control(uint32_t portIndex) const {
    if (portIndex >= ports_.size() || ports_[portIndex].kind != PortKind::control || !ports_[portIndex].input)
        return std::nullopt;
    return controlTargets_[portIndex].load(std::memory_order_relaxed);
}

void Lv2Instance::resetAtomPorts() {
    // URIDs are mapped once; the map is only locked the first time.
    static const LV2_URID sequenceType = lv2::mapUri(LV2_ATOM__Sequence);
    static const LV2_URID chunkType = lv2::mapUri(LV2_ATOM__Chunk);
    for (Port& port : ports_) {
        if (port.kind != PortKind::atom) continue;
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(port.atomBuffer.data());
        if (port.input) {
            // An empty event sequence.
            sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
            sequence->atom.type = sequenceType;
            sequence->body.unit = 0;
            sequence->body.pad = 0;
        } else {
            // An empty chunk whose size tells the plug-in how much room it has.
            sequence->atom.size = static_cast<uint32_t>(port.atomBuffer.size() * 8 - sizeof(LV2_Atom));
            sequence->atom.type = chunkType;
        }
    }
}

void Lv2Instance::run(const float* const* inputs, uint32_t inputCount, float* const* outputs, uint32_t outputCount,
                      uint32_t frames) {
    frames = std::min(frames, maxFrames_);
    for (size_t i = 0; i < audioInputs_.size(); ++i) {
        float* buffer = ports_[audioInputs_[i]].samples.data();
        if (inputs && i < inputCount && inputs[i])
            std::memcpy(buffer, inputs[i], frames * sizeof(float));
        else
            std::memset(buffer, 0, frames * sizeof(float));
    }
    resetAtomPorts();
    for (size_t index = 0; index < ports_.size(); ++index)
        if (ports_[index].kind == PortKind::control && ports_[index].input)
            ports_[index].value = controlTargets_[index].load(std::memory_order_relaxed);
    lilv_instance_run(instance_, frames);
    lastFrames_ = frames;
    for (size_t i = 0; i < audioOutputs_.size(); ++i)
        if (outputs && i < outputCount && outputs[i])
            std::memcpy(outputs[i], ports_[audioOutputs_[i]].samples.data(), frames * sizeof(float));
}

bool Lv2Instance::outputsFinite() const {
    for (const Port& port : ports_) {
        if (port.input) continue;
        if (port.kind == PortKind::control && !std::isfinite(port.value)) return false;
        if (port.kind == PortKind::audio || port.kind == PortKind::cv)
            for (uint32_t i = 0; i < lastFrames_; ++i)
                if (!std::isfinite(port.samples[i])) return false;
    }
    return true;
}

}  // namespace tl
