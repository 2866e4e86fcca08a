#pragma once
// The assistant's one-line strip that rooms carry at their bottom edge: type a request to Vessa
// without leaving the room, read her latest reply under the input, double-click it for the whole
// conversation. Every strip talks to the one shared chat engine, so it is the same conversation
// in every room and in the chat pane; a room only adds its fixed context line in front of what is
// typed. Lines typed while Vessa works wait in the strip's own queue and go one per finished
// reply. The queue, the notice and the reply baseline belong to one strip; two rooms share the
// conversation but not those.
//
// Inside the tool dock, with the dock's assistant pane open, the strip hides: the pane beside the
// room already shows the conversation. Main thread only, like the engine and the dock model.
#include <QColor>
#include <QWidget>

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "ui/shell/RoomTool.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tl {

class ClaudeChatEngine;
class ToolDockModel;

// What the hosting room gives its strip.
struct VessaStripSettings {
    std::string room;      // the room's short name, in the accessibility label and the notice
    std::string example;   // an example request, in the empty input field
    std::string context;   // sent in front of every line typed here; ends with a blank
    bool needsFullVessa = false;  // the room's requests need tools the on-device model lacks
    QColor tint;    // the icon and the send button's fill
    QColor ink;     // the typed text
    QColor dim;     // the reply line and the drop button
    QColor ground;  // the strip's background
    QColor line;    // the one-point rule along the top edge
};

// The strip of a hosting room, in the current Hive colours; none for contents that carry none.
std::optional<VessaStripSettings> vessaStripSettings(RoomTool tool);

// How a strip opens the whole conversation inside the main window. The tool dock sets it when it
// is installed (it shows the dock's assistant pane); while it is unset, strips open the
// assistant's chat window instead.
void setToolDockPaneOpener(std::function<void()> showPane);

class VessaStrip : public QWidget {
    Q_OBJECT

public:
    VessaStrip(VessaStripSettings settings, QWidget* parent = nullptr);
    VessaStrip(VessaStripSettings settings, ClaudeChatEngine& chat, ToolDockModel& dock, QWidget* parent = nullptr);

    const VessaStripSettings& settings() const { return settings_; }

    // Return or the button: the typed line goes now, or waits in the queue while Vessa works.
    // A line of only blanks does nothing and stays as typed.
    void submit();
    // Double-click on the reply: the dock's assistant pane, or the chat window without a dock.
    void openConversation();

    std::string command() const;
    const std::deque<std::string>& queued() const { return queued_; }
    // Entries in the conversation just before this strip last sent; −1 before its first send.
    long long replyBaseline() const { return replyBaseline_; }
    const std::string& notice() const { return notice_; }
    // The newest assistant or error entry since this strip's last send, trimmed; none when the
    // newest of them is empty or there is none.
    std::optional<std::string> latestReply() const;
    // What the reply row shows: the notice, else the latest reply; none hides the row.
    std::optional<std::string> replyText() const;
    // Inside the dock with the assistant pane open.
    bool hiddenByDock() const;

    QLineEdit* inputField() const { return input_; }
    QAbstractButton* sendButton() const { return send_; }
    QWidget* icon() const { return icon_; }
    QWidget* queueRow() const { return queueRow_; }
    QLabel* queueLabel() const { return queueLabel_; }
    QPushButton* dropButton() const { return drop_; }
    QLabel* replyLabel() const { return reply_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void sendLine(const std::string& line);
    void sendNextQueued(bool working);
    void refresh();

    VessaStripSettings settings_;
    ClaudeChatEngine& chat_;
    ToolDockModel& dock_;
    std::deque<std::string> queued_;
    long long replyBaseline_ = -1;
    std::string notice_;

    QWidget* icon_ = nullptr;
    QLineEdit* input_ = nullptr;
    QAbstractButton* send_ = nullptr;
    QWidget* queueRow_ = nullptr;
    QLabel* queueLabel_ = nullptr;
    QPushButton* drop_ = nullptr;
    QLabel* reply_ = nullptr;
};

}  // namespace tl
