// The Tags window over the shared tag store of the test process: the prompts' texts, the "New
// tag" command, the window's actions with answers given in place of a person, its layout rules
// and the one window behind the Window menu's "Tags…".
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <deque>

#include "metadata/TagStore.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"
#include "support/TestApplication.h"
#include "ui/tags/TagPrompts.h"
#include "ui/tags/TagsWindowController.h"
#include "ui/tags/TagsWindowModel.h"
#include "ui/tags/TagsWindowView.h"

namespace tl {
namespace {

// Answers the prompts from queues and records what was asked.
struct ScriptedPrompts {
    std::deque<std::optional<std::string>> names;
    std::deque<ChangeFilesAnswer> answers;
    std::vector<std::string> asked;
    std::vector<std::pair<std::string, std::string>> failures;

    TagPrompts prompts() {
        TagPrompts p;
        p.askName = [this](const std::string& title, const std::string& initial) {
            asked.push_back(title + "|" + initial);
            auto name = names.front();
            names.pop_front();
            return name;
        };
        p.askChangeFiles = [this](const std::string& verb, const std::string& tag, int64_t count) {
            asked.push_back(changeFilesMessage(verb, tag, count));
            const auto answer = answers.front();
            answers.pop_front();
            return answer;
        };
        p.showFailure = [this](const std::string& message, const std::string& informative) {
            failures.emplace_back(message, informative);
        };
        return p;
    }
};

// The store's change notices arrive on the main queue's next turn.
void settle() { drainMainQueue(); }

class TagsWindowTest : public ::testing::Test {
protected:
    void SetUp() override { test::application(); }
    TagStore& store = TagStore::shared();
};

}  // namespace

TEST(TagPrompts, QuestionAndTitleTexts) {
    EXPECT_EQ(changeFilesMessage("Rename", "kick", 1), "Rename \"kick\" on 1 file too?");
    EXPECT_EQ(changeFilesMessage("Delete", "kick", 2), "Delete \"kick\" on 2 files too?");
    EXPECT_EQ(changeFilesInformative("Delete"),
              "Change the Files takes the tag off every sound that carries it. Only the List leaves the sounds as they are.");
    EXPECT_EQ(changeFilesInformative("Rename"),
              "Change the Files renames the tag on every sound that carries it. Only the List leaves the sounds as they are.");
    EXPECT_EQ(newTagPromptTitle(0), "New tag");
    EXPECT_EQ(newTagPromptTitle(1), "New tag for 1 sound");
    EXPECT_EQ(newTagPromptTitle(2), "New tag for 2 sounds");
}

// Answers the next modal prompt: types into its field (when given) and presses the named button.
void answerNextPrompt(const QString& button, std::optional<QString> typed = std::nullopt) {
    QTimer::singleShot(0, [button, typed] {
        QWidget* prompt = QApplication::activeModalWidget();
        ASSERT_NE(prompt, nullptr);
        if (typed) prompt->findChild<QLineEdit*>()->setText(*typed);
        for (QAbstractButton* b : prompt->findChildren<QAbstractButton*>())
            if (b->text() == button) return b->click();
        FAIL() << "no button " << button.toStdString();
    });
}

TEST_F(TagsWindowTest, PromptsAnswerWhatWasChosen) {
    answerNextPrompt("OK", QString(" \n Kick \t"));
    EXPECT_EQ(askTagName("New tag", ""), "Kick");
    answerNextPrompt("OK", QString(" \n "));
    EXPECT_EQ(askTagName("New tag", "x"), std::nullopt);
    answerNextPrompt("Cancel");
    EXPECT_EQ(askTagName("Rename the tag", "kick"), std::nullopt);

    const std::pair<const char*, ChangeFilesAnswer> buttons[] = {{"Change the Files", ChangeFilesAnswer::changeFiles},
                                                                 {"Only the List", ChangeFilesAnswer::onlyList},
                                                                 {"Cancel", ChangeFilesAnswer::cancel}};
    for (const auto& [title, answer] : buttons) {
        SCOPED_TRACE(title);
        answerNextPrompt(title);
        EXPECT_EQ(askChangeFiles("Delete", "kick", 3), answer);
    }
}

TEST_F(TagsWindowTest, NewTagCommandPutsTheTagOnTheSoundsOrShowsTheRefusal) {
    ScriptedPrompts script;
    script.names = {std::nullopt, "dusty", "a|b", "loose"};
    makeTag({}, script.prompts());                          // no name: nothing happens
    makeTag({"/s/1.wav", "/s/2.wav"}, script.prompts());
    EXPECT_EQ(store.tags("/s/2.wav"), std::vector<std::string>{"dusty"});
    makeTag({"/s/1.wav"}, script.prompts());
    ASSERT_EQ(script.failures.size(), 1u);
    EXPECT_EQ(script.failures[0].first, "That tag could not be made");
    EXPECT_EQ(script.failures[0].second, "a tag cannot contain | or # (they mark tags in a search)");
    makeTag({}, script.prompts());
    EXPECT_EQ(store.group("loose"), "Tags");
    EXPECT_EQ(script.asked, (std::vector<std::string>{"New tag|", "New tag for 2 sounds|", "New tag for 1 sound|", "New tag|"}));
}

TEST_F(TagsWindowTest, RenamingAndDeletingAskAboutTheFilesOnlyWhenFilesCarryTheTag) {
    ScriptedPrompts script;
    TagsWindowModel model(script.prompts());
    store.setTags({"kick"}, {"/d/a.wav", "/d/b.wav"});
    store.newTag("unused", std::nullopt);

    // Its own text again: nothing asked, nothing changed.
    script.names = {"kick"};
    model.renameTag("kick");
    EXPECT_EQ(script.asked.size(), 1u);

    // No file carries it: renamed without a question, the status emptied.
    script.names = {"spare"};
    model.renameTag("unused");
    EXPECT_EQ(script.asked.size(), 2u);
    EXPECT_EQ(store.existingTag("spare"), "spare");
    EXPECT_EQ(model.status(), "");

    // Cancel changes nothing; Only the List keeps the files; Change the Files counts them.
    script.names = {"Kick808", "Kick808", "Kick909"};
    script.answers = {ChangeFilesAnswer::cancel, ChangeFilesAnswer::onlyList, ChangeFilesAnswer::changeFiles};
    model.renameTag("kick");
    EXPECT_EQ(store.existingTag("kick"), "kick");
    model.renameTag("kick");
    EXPECT_EQ(store.tags("/d/a.wav"), std::vector<std::string>{"kick"});
    EXPECT_EQ(model.status(), "");
    store.renameTag("Kick808", "kick", false);
    model.renameTag("kick");
    EXPECT_EQ(model.status(), "2 file(s) now carry Kick909");
    EXPECT_EQ(script.asked.back(), "Rename \"kick\" on 2 files too?");

    script.answers = {ChangeFilesAnswer::changeFiles};
    model.deleteTag("Kick909");
    EXPECT_EQ(model.status(), "Kick909 taken off 2 file(s)");
    EXPECT_TRUE(store.tags("/d/b.wav").empty());

    // A refusal of the store is the status, word for word.
    script.names = {"spare"};
    store.newTag("other", std::nullopt);
    model.renameTag("other");
    EXPECT_EQ(model.status(), "there is a tag 'spare' already \u2014 delete one or give the files the other");
}

TEST_F(TagsWindowTest, ModelFollowsTheStoreAndReportsEachAction) {
    TagsWindowModel model;
    EXPECT_TRUE(model.addTag("snare", "Drums"));
    EXPECT_FALSE(model.addTag("  ", "Drums"));
    EXPECT_EQ(model.status(), "a tag is 1 to 64 characters");
    EXPECT_EQ(model.addGroup(" Perc\t"), "Perc");
    EXPECT_EQ(model.addGroup(""), std::nullopt);
    EXPECT_EQ(model.status(), "a group is 1 to 64 characters");
    store.setTags({"snare"}, {"/d/s.wav"});
    settle();
    ASSERT_EQ(model.groups().size(), 3u);
    EXPECT_EQ(model.groups()[1].name, "Drums");
    EXPECT_EQ(model.count("snare"), 1);
    EXPECT_EQ(model.count("never"), 0);

    // An existing tag added again goes into the picked group instead of being made twice.
    EXPECT_TRUE(model.addTag("SNARE", "Perc"));
    settle();
    EXPECT_TRUE(model.groups()[1].tags.empty());
    EXPECT_EQ(model.groups()[2].tags, std::vector<std::string>{"snare"});

    // Delete Group and Move Tag refusals are dropped; the status stays.
    model.pruneMissingFiles();
    EXPECT_EQ(model.status(), "1 missing file(s) left the store; 0 on unplugged drives kept");
    model.moveTag("nothing", "Perc");
    model.deleteGroup("nothing");
    EXPECT_EQ(model.status(), "1 missing file(s) left the store; 0 on unplugged drives kept");

    model.setFinderTags(true);
    EXPECT_TRUE(model.finderTags());
    EXPECT_EQ(model.importButtonTitle(), "Import from Pelisound\u2026");
}

TEST_F(TagsWindowTest, ShowRequestCarriesTheTag) {
    std::string shown;
    const Observation watch = NotificationCenter::shared().observe(showTagInLibraryNotification, [&](const Notification& n) {
        shown = std::any_cast<std::string>(n.userInfo.at("tag"));
    });
    TagsWindowModel model;
    model.showTag("dusty kick");
    EXPECT_EQ(shown, "dusty kick");
}

TEST_F(TagsWindowTest, ViewListsGroupsAndDisablesDeletingTheLastOne) {
    TagsWindowView view;
    auto deleteGroupEnabled = [&view](const std::string& group) {
        auto* section = view.findChild<QWidget*>(QString::fromStdString("group:" + group));
        auto* button = section->findChild<QToolButton*>();
        for (QAction* item : button->menu()->actions())
            if (item->text() == "Delete Group") return item->isEnabled();
        return true;
    };
    auto labels = [&view](const std::string& group) {
        QStringList texts;
        for (const QLabel* label : view.findChild<QWidget*>(QString::fromStdString("group:" + group))->findChildren<QLabel*>())
            texts << label->text();
        return texts;
    };
    EXPECT_FALSE(deleteGroupEnabled("Tags"));
    EXPECT_TRUE(labels("Tags").contains("No tags yet."));

    store.newGroup("Drums");
    store.newTag("kick", std::string("Drums"));
    settle();
    EXPECT_TRUE(deleteGroupEnabled("Tags"));
    EXPECT_TRUE(deleteGroupEnabled("Drums"));
    EXPECT_TRUE(labels("Drums").contains("kick"));
    EXPECT_TRUE(labels("Drums").contains("0"));

    // Add Tag is disabled for a blank field; Return runs it anyway and the refusal is the status.
    auto* addTag = view.findChild<QPushButton*>();
    for (QPushButton* button : view.findChildren<QPushButton*>())
        if (button->text() == "Add Tag") addTag = button;
    EXPECT_FALSE(addTag->isEnabled());
    view.addTag();
    EXPECT_EQ(view.model().status(), "a tag is 1 to 64 characters");
}

TEST_F(TagsWindowTest, WindowMenuItemShowsTheOneWindow) {
    QMenuBar bar;
    QMenu* windowMenu = bar.addMenu("Window");
    TagsWindowController::startup(&bar);
    EXPECT_EQ(test::menuTitles(windowMenu), QStringList{"Tags\u2026"});
    QMenuBar none;
    TagsWindowController::startup(&none);  // no Window menu: nothing, and no failure

    windowMenu->actions().front()->trigger();
    QWidget* first = TagsWindowController::window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), "Tags");
    first->close();
    TagsWindowController::show();
    EXPECT_EQ(TagsWindowController::window(), first);
    EXPECT_TRUE(first->isVisible());
}

}  // namespace tl
