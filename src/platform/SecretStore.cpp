#include "platform/SecretStore.h"

#include <libsecret/secret.h>

#include <memory>

#include "platform/AppIdentity.h"

namespace tl {
namespace {

struct SchemaFree {
    void operator()(SecretSchema* schema) const { secret_schema_unref(schema); }
};

std::unique_ptr<SecretSchema, SchemaFree> schema() {
    const std::string name = bundleIdentifier().value_or("Tonalith") + ".Secret";
    return std::unique_ptr<SecretSchema, SchemaFree>(
        secret_schema_new(name.c_str(), SECRET_SCHEMA_NONE, "name", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr));
}

SecretAnswer unavailable(GError* error) {
    SecretAnswer answer;
    answer.status = SecretStatus::unavailable;
    answer.problem = error && error->message ? error->message : "the Secret Service refused the request";
    if (error) g_error_free(error);
    return answer;
}

}  // namespace

SecretAnswer SecretStore::get(const std::string& name) {
    GError* error = nullptr;
    const auto s = schema();
    gchar* secret = secret_password_lookup_sync(s.get(), nullptr, &error, "name", name.c_str(), nullptr);
    if (error) {
        if (secret) secret_password_free(secret);
        return unavailable(error);
    }
    SecretAnswer answer;
    if (!secret) {
        answer.status = SecretStatus::notFound;
        return answer;
    }
    answer.status = SecretStatus::found;
    answer.value = secret;
    secret_password_free(secret);  // wipes the copy libsecret made
    return answer;
}

SecretAnswer SecretStore::set(const std::string& name, const std::string& label, const std::string& value) {
    GError* error = nullptr;
    const auto s = schema();
    const gboolean stored = secret_password_store_sync(s.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       value.c_str(), nullptr, &error, "name", name.c_str(), nullptr);
    if (error || !stored) return unavailable(error);
    SecretAnswer answer;
    answer.status = SecretStatus::found;
    return answer;
}

}  // namespace tl
