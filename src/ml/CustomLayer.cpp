#include "ml/CustomLayer.h"

#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "ml/TCSoundClassifierPreprocessing.h"

namespace tl::ml {
namespace {

struct Registry {
    std::mutex lock;
    std::map<std::string, CustomLayerFactory> factories;
};

Registry& registry() {
    // The built-in classes are entered here rather than by static registrars, which a static
    // library's linker would drop.
    static Registry* shared = [] {
        auto* r = new Registry;
        r->factories["TCSoundClassifierPreprocessing"] = [](const ModelDescription& d, const nlohmann::json& p) {
            return std::unique_ptr<CustomLayer>(TCSoundClassifierPreprocessing::make(d, p));
        };
        return r;
    }();
    return *shared;
}

}  // namespace

void registerCustomLayer(const std::string& className, CustomLayerFactory factory) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    r.factories[className] = std::move(factory);
}

bool isCustomLayerRegistered(const std::string& className) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    return r.factories.count(className) != 0;
}

std::unique_ptr<CustomLayer> makeCustomLayer(const std::string& className, const ModelDescription& description,
                                             const nlohmann::json& parameters) {
    CustomLayerFactory factory;
    {
        auto& r = registry();
        std::lock_guard guard(r.lock);
        auto it = r.factories.find(className);
        if (it == r.factories.end()) throw Error("No layer class named " + className + " is known.");
        factory = it->second;
    }
    return factory(description, parameters);
}

}  // namespace tl::ml
