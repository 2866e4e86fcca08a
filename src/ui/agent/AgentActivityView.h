#pragma once
// The live list of agents' tool calls over the shared AgentActivityLog: a header that says whether
// an outside agent is driving the program right now, and one row per call (time, who, tool,
// argument summary, duration), newest at the bottom. The Agent Activity window shows it; it can
// serve any room that wants the same content. Main thread only.
#include <QAbstractTableModel>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mcp/AgentActivityLog.h"
#include "platform/Notifications.h"

class QLabel;
class QTableView;
class QTimer;

namespace tl {

// The events of the log as table rows: time, source badge, tool, summary, duration.
class AgentActivityModel : public QAbstractTableModel {
public:
    enum Column { timeColumn, sourceColumn, toolColumn, summaryColumn, durationColumn, columnCount_ };
    // Roles beyond Qt's: the badge's fill colour.
    static constexpr int badgeColorRole = Qt::UserRole + 1;

    explicit AgentActivityModel(QObject* parent = nullptr);

    // Takes the log's events, keeping the rows that stay (so a selection survives new calls).
    // Returns the number of events that are new since the last call.
    size_t update(const std::vector<AgentActivityLog::Event>& events);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The row's texts as shown, joined by tabs.
    QString rowText(int row) const;

private:
    std::vector<AgentActivityLog::Event> events_;
};

class AgentActivityView : public QWidget {
public:
    explicit AgentActivityView(AgentActivityLog& log = AgentActivityLog::shared(), QWidget* parent = nullptr);
    ~AgentActivityView() override;

    // An outside agent called less than 8 seconds before `now` (or, by the clock, after it).
    bool externalActive() const;
    // "12s ago", "3m ago", "2h ago": the time from `date` to `now`, in whole seconds cut toward zero.
    QString agoText(WallClock::time_point date) const;
    static QString agoText(WallClock::time_point date, WallClock::time_point now);

    // The view's notion of the current time: set when it is made and on every tick (each second
    // while it is shown).
    WallClock::time_point now() const { return now_; }
    void tick();

    QLabel* statusLabel() const { return status_; }
    QLabel* countLabel() const { return count_; }
    QLabel* hintLabel() const { return hint_; }
    QTableView* table() const { return table_; }
    AgentActivityModel* model() const { return model_; }
    QWidget* indicator() const { return indicator_; }

    // Copies the selected rows, one line each, to the clipboard.
    void copySelection() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshHeader();
    void takeEvents(bool scroll);

    AgentActivityLog& log_;
    WallClock::time_point now_;
    Observation observation_;
    bool refreshPending_ = false;
    QTimer* ticker_ = nullptr;
    QWidget* indicator_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* hint_ = nullptr;
    QTableView* table_ = nullptr;
    AgentActivityModel* model_ = nullptr;
};

}  // namespace tl
