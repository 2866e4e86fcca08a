#include "assistant/HelpStore.h"

#include <QBuffer>
#include <QChar>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QString>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "foundation/SafeWrite.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Resources.h"

namespace tl {
namespace {

// Lower-cased, letters and digits only; Unicode-aware, so "É" and "é" compare equal too.
std::string normalized(const std::string& text) {
    QString out;
    for (const QChar c : QString::fromStdString(text))
        if (c.isLetterOrNumber()) out += c.toLower();
    return out.toStdString();
}

const std::string& requiredString(const nlohmann::json& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end() || !found->is_string())
        throw Error(std::string("A help entry has no text \"") + key + "\"");
    return found->get_ref<const std::string&>();
}

}  // namespace

void from_json(const nlohmann::json& json, HelpEntry& entry) {
    if (!json.is_object()) throw Error("A help entry is not an object");
    entry.id = requiredString(json, "id");
    entry.title = requiredString(json, "title");
    entry.room = requiredString(json, "room");
    entry.keywords.clear();
    if (const auto keywords = json.find("keywords"); keywords != json.end()) {
        if (!keywords->is_array()) throw Error("The keywords of the help entry " + entry.id + " are not a list");
        for (const auto& keyword : *keywords) {
            if (!keyword.is_string()) throw Error("A keyword of the help entry " + entry.id + " is not a text");
            entry.keywords.push_back(keyword.get<std::string>());
        }
    }
}

HelpStore HelpStore::fromCorpus(const std::string& corpusText) {
    const auto document = nlohmann::json::parse(corpusText, nullptr, /*allow_exceptions*/ false);
    if (document.is_discarded() || !document.is_object()) throw Error("The help corpus is not a JSON object");
    const auto entries = document.find("entries");
    if (entries == document.end() || !entries->is_array()) throw Error("The help corpus has no list of entries");
    return HelpStore(entries->get<std::vector<HelpEntry>>());
}

const HelpStore& HelpStore::shared() {
    static const HelpStore* store = [] {
        if (const auto url = resourceURL("HelpCorpus", "json")) {
            std::ifstream in(*url, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            try {
                return new HelpStore(fromCorpus(text.str()));
            } catch (const Error& error) {
                // A damaged corpus is a build fault; the program runs on without help entries.
                log("Help", error.message());
            }
        }
        return new HelpStore({});
    }();  // lives as long as the process
    return *store;
}

const HelpEntry* HelpStore::entry(const std::string& id) const {
    for (const auto& candidate : entries_)
        if (candidate.id == id) return &candidate;
    return nullptr;
}

std::optional<std::string> HelpStore::roomEntryID(const std::string& name) const {
    const std::string key = normalized(name);
    for (const auto& candidate : entries_) {
        if (candidate.id.rfind("room.", 0) != 0) continue;
        if (normalized(candidate.room) == key || normalized(candidate.title) == key) return candidate.id;
        for (const auto& keyword : candidate.keywords)
            if (normalized(keyword) == key) return candidate.id;
    }
    return std::nullopt;
}

void HelpStore::exportPDF(const std::filesystem::path& target) const {
    QString html = "<h1>Tonalith Help</h1>";
    if (entries_.empty()) html += "<p>This build carries no help entries yet.</p>";
    for (const HelpEntry& entry : entries_) {
        html += "<h2>" + QString::fromStdString(entry.title).toHtmlEscaped() + "</h2><p>" +
                QString::fromStdString(entry.id).toHtmlEscaped();
        if (!entry.room.empty()) html += " \u2014 " + QString::fromStdString(entry.room).toHtmlEscaped();
        html += "</p>";
    }
    QTextDocument document;
    document.setHtml(html);
    // Laid out in memory first, so the file on disk is either the whole PDF or untouched.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setTitle("Tonalith Help");
        writer.setCreator("Tonalith");
        writer.setPageSize(QPageSize(QPageSize::A4));
        document.print(&writer);
    }
    if (bytes.isEmpty()) throw Error("The help could not be laid out as a PDF");
    writeFileSafely(target, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                    ExistingFilePolicy::replace);
}

}  // namespace tl
