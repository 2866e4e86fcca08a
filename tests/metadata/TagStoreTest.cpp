#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <atomic>
#include <thread>

#include "mcp/MCPTool.h"
#include "metadata/TagStore.h"
#include "platform/Defaults.h"
#include "platform/ExtendedAttributes.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

using namespace tl;
using namespace tl::test;
namespace fs = std::filesystem;

namespace {

std::string refusal(const std::function<void()>& change) {
    try {
        change();
    } catch (const MCPToolError& error) {
        return error.what();
    }
    return "";
}

nlohmann::json onDisk(const TagStore& store) { return nlohmann::json::parse(readText(store.file())); }

std::vector<std::string> groupTags(const TagStore& store, const std::string& name) {
    for (const auto& group : store.groups()) {
        if (group.name == name) return group.tags;
    }
    return {"<no group " + name + ">"};
}

// Counts "didUpdateTags" as the main queue delivers it, from the changes made after it was made.
struct UpdateCounter {
    UpdateCounter() {
        drainMainQueue();
        observation = NotificationCenter::shared().observe("didUpdateTags", [this](const Notification&) { ++count; });
    }
    int count = 0;
    Observation observation;
    int delivered() {
        drainMainQueue();
        return count;
    }
};

}  // namespace

TEST(TagStore, NewTagNamesFollowTheRules) {
    TempFolder folder;
    TagStore store(folder / "tags.json");
    const std::string sixtyFour(64, 'a');
    struct Case { std::string name; std::string refusal; };
    const Case cases[] = {
        {sixtyFour, ""},
        {sixtyFour + "a", "a tag is 1 to 64 characters"},
        {" \n ", "a tag is 1 to 64 characters"},
        {"kick|snare", "a tag cannot contain | or # (they mark tags in a search)"},
        {"#1", "a tag cannot contain | or # (they mark tags in a search)"},
        {"tag:dark", "a tag cannot contain | or # (they mark tags in a search)"},
        {"Tag:dark", ""},
        {"ééééé", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal([&] { store.newTag(c.name); }), c.refusal);
    }
    EXPECT_EQ(store.newTag("  Kick \n"), "Kick");
    EXPECT_EQ(store.newTag("\u00A0pad\u2028"), "pad");  // Unicode spaces and line separators trim too
    EXPECT_EQ(store.newTag("kick"), "Kick");
    EXPECT_EQ(store.newTag("KICK", std::string("Drums")), "Kick");
    EXPECT_EQ(groupTags(store, "Tags"), (std::vector<std::string>{sixtyFour, "Tag:dark", "ééééé", "pad"}));
    EXPECT_EQ(groupTags(store, "Drums"), (std::vector<std::string>{"Kick"}));
    EXPECT_EQ(store.existingTag(" ÉÉÉÉÉ "), "ééééé");
}

TEST(TagStore, RenamesAndDeletesTagsAndGroups) {
    TempFolder folder;
    TagStore store(folder / "tags.json");
    store.newTag("Kick", std::string("Drums"));
    store.newTag("snare", std::string("Perc"));
    store.setTags({"Kick", "snare"}, {"/a.wav", "/b.wav"});

    EXPECT_EQ(refusal([&] { store.renameTag("Kick", "Snare", true); }),
              "there is a tag 'snare' already — delete one or give the files the other");
    EXPECT_EQ(refusal([&] { store.renameTag("Hat", "x", true); }), "no tag 'Hat'");
    EXPECT_EQ(refusal([&] { store.renameTag("Kick", "a#b", true); }), "a tag is 1 to 64 characters, without | or #");
    EXPECT_EQ(store.renameTag("Kick", "KICK", true), 2);
    EXPECT_EQ(store.tags("/a.wav"), (std::vector<std::string>{"KICK", "snare"}));
    EXPECT_EQ(store.renameTag("kick", "tag:boom", false), 0);  // a leading tag: is only refused for new tags
    EXPECT_EQ(store.tags("/a.wav"), (std::vector<std::string>{"KICK", "snare"}));
    EXPECT_EQ(groupTags(store, "Drums"), (std::vector<std::string>{"tag:boom"}));

    // Renaming Drums onto an existing Perc in another case merges them into Perc.
    store.renameGroup("Drums", "perc");
    EXPECT_EQ(groupTags(store, "Perc"), (std::vector<std::string>{"snare", "tag:boom"}));
    EXPECT_EQ(store.groups().size(), 2u);  // Tags, Perc
    EXPECT_EQ(refusal([&] { store.renameGroup("Nope", "x"); }), "no group 'Nope'");
    EXPECT_EQ(refusal([&] { store.renameGroup("Perc", "  "); }), "a group needs a name");

    store.deleteGroup("Tags");
    EXPECT_EQ(refusal([&] { store.deleteGroup("perc"); }), "the last group stays");
    store.newGroup("Loops");
    store.deleteGroup("Perc");
    EXPECT_EQ(groupTags(store, "Loops"), (std::vector<std::string>{"snare", "tag:boom"}));

    EXPECT_EQ(store.deleteTag("SNARE", true), 2);
    EXPECT_EQ(store.tags("/a.wav"), (std::vector<std::string>{"KICK"}));  // renamed in the vocabulary only
    store.removeTags({"kick"}, {"/a.wav", "/b.wav"});
    EXPECT_EQ(store.snapshot().files.size(), 0u);
    EXPECT_EQ(onDisk(store)["groups"], nlohmann::json::parse(R"([{"name":"Loops","tags":["tag:boom"]}])"));
}

TEST(TagStore, ChangesFilesAndCarriesThemThroughRenames) {
    TempFolder folder;
    TagStore store(folder / "tags.json");
    store.setTags({"dark", "Dark", "kick"}, {"/s/a.wav", "/s/b.wav"});
    EXPECT_EQ(store.tags("/s/a.wav"), (std::vector<std::string>{"dark", "kick"}));
    EXPECT_EQ(refusal([&] { store.setTags({"ok", "bad|name"}, {"/s/c.wav"}); }),
              "a tag cannot contain | or # (they mark tags in a search)");
    EXPECT_TRUE(store.tags("/s/c.wav").empty());
    EXPECT_TRUE(store.existingTag("ok"));  // made before the refusal, and kept

    store.addTags({"KICK", "wet"}, {"/s/a.wav", "/s/new.wav"});
    EXPECT_EQ(store.tags("/s/a.wav"), (std::vector<std::string>{"dark", "kick", "wet"}));
    EXPECT_EQ(store.tags("/s/new.wav"), (std::vector<std::string>{"kick", "wet"}));
    EXPECT_EQ(store.paths("Kick"), (std::vector<std::string>{"/s/a.wav", "/s/b.wav", "/s/new.wav"}));
    EXPECT_EQ(store.pathsWithAllTags({"dark", "WET"}), (std::vector<std::string>{"/s/a.wav"}));

    store.removeTags({"Dark", "Kick"}, {"/s/b.wav", "/s/none.wav"});
    EXPECT_FALSE(store.snapshot().files.contains("/s/b.wav"));
    store.setTags({}, {"/s/new.wav"});
    EXPECT_FALSE(store.snapshot().files.contains("/s/new.wav"));

    UpdateCounter updates;
    store.addTags({}, {"/s/a.wav"});
    EXPECT_EQ(updates.delivered(), 0);  // an empty list changes and saves nothing

    // A file without tags moved onto a tagged path takes that path's tags away.
    store.setTags({"x"}, {"/s/old.wav"});
    store.moveFile("/s/old.wav", "/s/moved.wav");
    EXPECT_EQ(store.tags("/s/moved.wav"), (std::vector<std::string>{"x"}));
    store.moveFile("/s/untagged.wav", "/s/moved.wav");
    EXPECT_TRUE(store.tags("/s/moved.wav").empty());
    EXPECT_FALSE(onDisk(store)["files"].contains("/s/moved.wav"));
    EXPECT_EQ(updates.delivered(), 4);  // the new tag x, its file, and the two moves
}

TEST(TagStore, PruneKeepsFilesOfUnpluggedDrives) {
    TempFolder folder;
    TagStore store(folder / "tags.json");
    writeText(folder / "here.wav", "x");
    const std::string here = (folder / "here.wav").string();
    const std::string gone = (folder / "gone.wav").string();
    const std::string unplugged = "/mnt/tl-test-no-such-drive/loops/a.wav";
    store.setTags({"t"}, {here, gone, unplugged});
    EXPECT_EQ(store.pruneMissingFiles(), std::make_pair(1, 1));
    std::vector<std::string> left{here, unplugged};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(store.paths("t"), left);
    EXPECT_EQ(store.pruneMissingFiles(), std::make_pair(0, 1));
}

TEST(TagStore, KeepsTheDocumentAcrossLaunches) {
    TempFolder folder;
    const fs::path file = folder / "tags.json";
    writeText(file, R"({"groups": [{"name": "Drums", "tags": ["Kick"], "colour": 3}], "files": {"/s/a.wav": ["Kick"]},
                        "importedPelisoundAt": 762516900, "importedPelisoundNote": "1 new tags", "extra": true})");
    {
        TagStore store(file);
        ASSERT_TRUE(store.importInfo());
        EXPECT_EQ(std::chrono::system_clock::to_time_t(store.importInfo()->at), 762516900 + 978307200);
        store.addTags({"a/b"}, {"/s/a.wav"});
        EXPECT_EQ(store.summary()["imported_pelisound"]["at"], "2025-03-01T10:15:00Z");
    }
    const std::string text = readText(file);
    EXPECT_NE(text.find(R"("\/s\/a.wav")"), std::string::npos) << text;  // slashes escaped
    EXPECT_NE(text.find("\n  \"files\""), std::string::npos) << text;    // pretty-printed
    EXPECT_EQ(text.find("colour"), std::string::npos);                      // unknown keys not written back
    EXPECT_EQ(text.find("extra"), std::string::npos);
    TagStore again(file);
    EXPECT_EQ(again.tags("/s/a.wav"), (std::vector<std::string>{"Kick", "a/b"}));
    EXPECT_EQ(onDisk(again)["importedPelisoundAt"], 762516900);
}

TEST(TagStore, SetsAsideATagsFileThatDoesNotDecode) {
    struct Case { const char* name; std::string text; };
    const Case cases[] = {
        {"not JSON", "{groups"},
        {"no files", R"({"groups": []})"},
        {"a tag that is not text", R"({"groups": [{"name": "G", "tags": [1]}], "files": {}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        writeText(folder / "tags.json", c.text);
        TagStore store(folder / "tags.json");
        EXPECT_EQ(store.groups(), (std::vector<TagGroup>{{"Tags", {}}}));
        const auto names = namesIn(folder.path());
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(names[0].starts_with("tags.unreadable-")) << names[0];
        EXPECT_EQ(readText(folder / names[0]), c.text);  // the person's file is kept whole
        store.newTag("fresh");
        EXPECT_EQ(namesIn(folder.path()).size(), 2u);
    }
    TempFolder empty;
    writeText(empty / "tags.json", R"({"groups": [], "files": {}})");
    EXPECT_EQ(TagStore(empty / "tags.json").groups(), (std::vector<TagGroup>{{"Tags", {}}}));
}

// Makes a folder immutable (nothing in it can be renamed or replaced) for the life of the object;
// `made` is false where the file system or the process's rights do not allow it.
struct ImmutableFolder {
    explicit ImmutableFolder(const fs::path& folder) : fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY)) {
        int flags = 0;
        made = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
               (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    }
    ~ImmutableFolder() {
        int flags = 0;
        if (made && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) ::close(fd);
    }
    int fd;
    bool made = false;
};

TEST(TagStore, AnUnreadableFileThatCannotBeSetAsideIsNeverOverwritten) {
    TempFolder folder;
    writeText(folder / "tags.json", "{damaged");
    ImmutableFolder locked(folder.path());
    if (!locked.made) GTEST_SKIP() << "folders cannot be made immutable here";
    TagStore store(folder / "tags.json");
    UpdateCounter updates;
    EXPECT_EQ(refusal([&] { store.newTag("kick"); }),
              "the tags could not be saved: tags.json would not read and could not be set aside");
    EXPECT_EQ(readText(folder / "tags.json"), "{damaged");
    EXPECT_EQ(updates.delivered(), 0);
}

TEST(TagStore, AFailedSaveIsReportedAndNotAnnounced) {
    TempFolder folder;
    writeText(folder / "blocker", "a file where the tags folder should be");
    TagStore store(folder / "blocker" / "tags.json");
    UpdateCounter updates;
    const std::string sentence = refusal([&] { store.newTag("kick"); });
    EXPECT_TRUE(sentence.starts_with("the tags could not be saved: ")) << sentence;
    EXPECT_TRUE(refusal([&] { store.setTags({"kick"}, {"/a.wav"}); }).starts_with("the tags could not be saved"));
    EXPECT_EQ(store.tags("/a.wav"), (std::vector<std::string>{"kick"}));  // kept in memory for the next save
    EXPECT_EQ(updates.delivered(), 0);
}

TEST(TagStore, ConcurrentSavesLeaveTheNewestDocumentOnDisk) {
    TempFolder folder;
    TagStore store(folder / "tags.json");
    constexpr int threads = 8;
    constexpr int changesPerThread = 25;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&store, t] {
            for (int i = 0; i < changesPerThread; ++i) {
                const std::string path = "/s/" + std::to_string(t) + "-" + std::to_string(i) + ".wav";
                store.addTags({"t" + std::to_string(t), "shared"}, {path});
                if (i % 5 == 4) store.removeTags({"shared"}, {path});
            }
        });
    }
    for (auto& worker : workers) worker.join();
    const TagStore::File memory = store.snapshot();
    EXPECT_EQ(memory.files.size(), size_t(threads * changesPerThread));
    // Whatever order the saves ran in, the last one written holds every change.
    EXPECT_EQ(onDisk(store), tagStoreFileJson(memory));
    EXPECT_EQ(TagStore(store.file()).snapshot().files, memory.files);
}

TEST(TagStore, ASlowSaveNeverLandsAfterANewerOne) {
    TempFolder folder;
    TagStore store(folder / "tags.json");
    std::atomic<bool> inSlowSave{false};
    std::atomic<int> saves{0};
    store.setBeforeWriteForTesting([&] {
        if (saves++ != 0) return;
        inSlowSave = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the first save holds an older snapshot
    });
    std::thread slow([&] { store.newTag("older"); });
    while (!inSlowSave) std::this_thread::yield();
    store.newTag("newer");
    slow.join();
    EXPECT_EQ(onDisk(store)["groups"][0]["tags"], nlohmann::json::parse(R"(["older", "newer"])"));
}

TEST(TagStore, MirrorsTagsToTheFileManagerWithoutTakingThePersonsOwn) {
    TempFolder folder;
    const fs::path sound = folder / "a.wav";
    writeText(sound, "x");
    if (!ExtendedAttributes::supportsUserAttributes(sound)) GTEST_SKIP() << "no user attributes here";
    const std::string path = sound.string();
    TagStore store(folder / "tags.json");
    store.setTags({"Kick"}, {path});
    EXPECT_TRUE(ExtendedAttributes::tags(sound).empty());  // the option is off
    Defaults::standard().setBool(TagStore::finderTagsKey(), true);

    ExtendedAttributes::setTags(sound, {"Red"});
    store.setTags({"Kick"}, {path});
    EXPECT_EQ(ExtendedAttributes::tags(sound), (std::vector<std::string>{"Red", "Kick"}));
    store.setTags({"Snare", "a,b"}, {path});  // a name with a comma cannot go into the attribute
    EXPECT_EQ(ExtendedAttributes::tags(sound), (std::vector<std::string>{"Red", "Snare"}));
    EXPECT_EQ(store.snapshot().finderWritten->at(path), (std::vector<std::string>{"Snare"}));

    // A tag the person set themselves stays when the store takes it off.
    ExtendedAttributes::setTags(sound, {"Red", "Snare", "Mine"});
    store.addTags({"mine"}, {path});
    store.removeTags({"Mine", "Snare", "a,b"}, {path});
    EXPECT_EQ(ExtendedAttributes::tags(sound), (std::vector<std::string>{"Red", "Mine"}));
    EXPECT_FALSE(store.snapshot().finderWritten);

    // A relative path is a key like any other but never reaches a file.
    fs::current_path(folder.path());
    store.setTags({"Loud"}, {"a.wav"});
    EXPECT_EQ(ExtendedAttributes::tags(sound), (std::vector<std::string>{"Red", "Mine"}));
}

TEST(TagStore, SearchTermsMarkWholeTagTerms) {
    using Term = TagStore::SearchTerm;
    struct Case { std::string text; std::vector<Term> terms; };
    const Case cases[] = {
        {"kick  #dark", {{"kick", false}, {"dark", true}}},
        {"TAG:wet \"big room\"", {{"wet", true}, {"big room", false}}},
        {"#\"dark pad\" x", {{"dark pad", true}, {"x", false}}},
        {"# tag: \"\"", {}},
        {"\"", {{"\"", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TagStore::searchTerms(c.text), c.terms);
    }
}
