#include "foundation/AssistantToolSubset.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace tl {
namespace {

constexpr std::string_view testHookPrefix = "TEST HOOK";
constexpr int toolDescriptionLimit = 200;
constexpr int propertyDescriptionLimit = 70;
// Gathering whole sentences stops once this many characters are in hand.
constexpr size_t enoughCharacters = 40;

std::string trimmedSpacesAndTabs(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

// The text split into the characters a reader sees (extended grapheme clusters), each as UTF-8.
std::vector<std::string> characters(const std::string& text) {
    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    std::vector<std::string> out;
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        out.push_back(string.mid(start, next - start).toStdString());
        start = next;
    }
    return out;
}

std::string joined(const std::vector<std::string>& chars, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += chars[i];
    return out;
}

bool isSentenceMark(const std::string& c) { return c == "." || c == "!" || c == "?"; }

}  // namespace

void to_json(nlohmann::json& json, const AssistantTool& tool) {
    json = {{"name", tool.name}, {"description", tool.description}, {"inputSchema", tool.inputSchema}};
}

const std::unordered_set<std::string>& assistantToolNames() {
    static const std::unordered_set<std::string> names = {
        "aesthetic", "agent_note", "agent_notes", "analyze", "analyze_mix", "arrange_song",
        "ascension", "balance_start", "bin_add", "bin_remove", "bones", "browse_folder",
        "checkpoint", "checkpoint_list", "checkpoint_restore", "chords_get",
        "chords_set_progression", "chords_show", "classify", "compose_line", "concat_files",
        "controllers_learn", "controllers_list", "controllers_map", "create_collection",
        "descriptors", "detect_bpm", "detect_key", "dj_crossfade", "dj_eq", "dj_load", "dj_play",
        "dj_status", "dj_sync", "drum_bounce", "drum_hit", "drum_kit", "drum_pattern",
        "drum_sample", "drum_stop", "drum_tune", "ensemble", "envelope", "explorer_show",
        "export_ableton", "file_metadata", "find_by_category", "find_duplicates", "find_files",
        "find_similar", "fm_patch", "fm_preset", "freeze", "get_annotation", "get_selection",
        "hang_reports", "help", "import_url", "inbox", "inbox_reply", "job_status", "judge",
        "judge_musical", "knobs_get", "knobs_set", "library_search", "library_similar",
        "list_files", "list_scan_sets", "load_scan_set", "loudness", "lush_stretch",
        "master_and_release", "melody_from_voice", "metadata_read", "metadata_write",
        "midi_perform", "midi_read", "midi_scan", "midi_search", "mix_files", "morph", "mosaic",
        "new_song", "nodes_get", "nodes_kinds", "nodes_preset", "nodes_presets", "nodes_render",
        "nodes_set", "open_window", "pitch_track", "play", "play_layers", "poly_voice", "process",
        "project_add_track", "project_bounce", "project_list", "project_open", "project_save",
        "render_at_tempo", "render_cancel", "render_jobs", "report_bug", "resonate",
        "reveal_in_finder", "reverb", "search", "search_by_text", "search_sounds_web", "sediment",
        "select_file", "set_comment", "set_rating", "slice_at_beats", "slice_file", "song_bounce",
        "song_bounce_arc", "song_map_get", "song_map_show", "song_start", "song_stop",
        "sounds_browse", "sounds_like", "spectral_cross", "spectrogram_image", "spectrum", "speed",
        "status", "stems_reinforce", "stop", "stop_all", "synth_note", "synth_param",
        "synth_preset", "synth_sequence", "tags", "texture_fingerprint", "timeline",
        "tracks_automate", "tracks_bounce", "tracks_clip", "tracks_clips", "tracks_duck",
        "tracks_hardware", "tracks_lane", "tracks_loop", "tracks_missing", "tracks_mix",
        "tracks_notes", "tracks_place", "tracks_play", "tracks_record", "tracks_rename",
        "tracks_snapshot", "tracks_stems", "tracks_takes", "tracks_tempo", "tracks_undo", "tuning",
        "veil", "vocal_remove", "warp", "waveform_image", "wavesets", "wavetable", "widen",
    };
    return names;
}

std::vector<AssistantTool> assistantToolSubset(const std::vector<MCPTool>& tools) {
    const auto& names = assistantToolNames();
    std::vector<AssistantTool> out;
    for (const auto& tool : tools) {
        if (!names.contains(tool.name)) continue;
        if (tool.description.starts_with(testHookPrefix)) continue;
        out.push_back({tool.name, clipDescription(tool.description, toolDescriptionLimit),
                       clipPropertyDescriptions(tool.inputSchema, propertyDescriptionLimit)});
    }
    return out;
}

std::string clipDescription(std::string_view text, int limit) {
    const size_t max = static_cast<size_t>(std::max(limit, 0));
    std::string flat(text);
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    const std::string whole = trimmedSpacesAndTabs(flat);
    const auto chars = characters(whole);
    if (chars.size() <= max && whole.find(". ") == std::string::npos) return whole;

    // Whole sentences from the front. A sentence ends with its mark when a space or the end of the
    // text follows; the space stays with the next sentence. The first sentence is always taken.
    size_t gathered = 0;  // characters taken so far, always a prefix of `chars`
    while (gathered < chars.size()) {
        if (gathered > 0 && gathered >= enoughCharacters) break;
        size_t end = chars.size();
        for (size_t i = gathered; i < chars.size(); ++i) {
            if (isSentenceMark(chars[i]) && (i + 1 == chars.size() || chars[i + 1] == " ")) {
                end = i + 1;
                break;
            }
        }
        gathered = end;
        if (gathered >= max) break;
    }
    std::string kept = trimmedSpacesAndTabs(joined(chars, gathered));
    if (kept.empty()) kept = whole;

    const auto keptChars = characters(kept);
    if (keptChars.size() <= max) return kept;
    size_t cut = max;
    for (size_t i = max; i > 0; --i) {
        if (keptChars[i - 1] == " ") {
            cut = i - 1;
            break;
        }
    }
    return joined(keptChars, cut) + "\u2026";
}

nlohmann::json clipPropertyDescriptions(const nlohmann::json& schema, int limit) {
    if (!schema.is_object()) return schema;
    const auto found = schema.find("properties");
    if (found == schema.end() || !found->is_object()) return schema;
    nlohmann::json properties = nlohmann::json::object();
    for (const auto& [key, value] : found->items()) {
        nlohmann::json property = value;
        if (property.is_object()) {
            const auto description = property.find("description");
            if (description != property.end() && description->is_string())
                *description = clipDescription(description->get<std::string>(), limit);
        }
        properties[key] = std::move(property);
    }
    nlohmann::json out = schema;
    out["properties"] = std::move(properties);
    return out;
}

}  // namespace tl
