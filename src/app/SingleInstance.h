#pragma once
// One windowed Tonalith per user: the first to start listens on a local socket in the user's
// runtime folder (owner-only); a later start hands the files named on its command line to it and
// exits, so no second copy competes for the MCP port or the library's files. The running program
// receives the paths through openRequested. A program started on a test MCP port keeps a socket of
// that port, so automation can run it beside the person's own Tonalith. Main thread.
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>

class QLocalServer;

namespace tl {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        running,    // this process is now the one instance and listens
        handedOff,  // a running instance took the paths; this process exits
        unanswered  // an instance holds the socket but did not take the paths in time
    };

    // <runtime folder>/tonalith.sock, or tonalith-<port>.sock for a test port. The runtime folder is
    // XDG_RUNTIME_DIR, else Qt's private per-user runtime folder.
    static QString socketPath(std::optional<uint16_t> testPort);

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands `paths` to the instance that listens on the socket or, when none does, starts listening.
    // Two processes starting together settle it under a lock file beside the socket.
    Role handOffOrListen(const QStringList& paths, std::chrono::milliseconds answerTimeout = std::chrono::seconds(10));

    // The command line's file arguments as absolute paths: every argument after the program path
    // that is not an option (does not start with "-").
    static QStringList fileArguments(const QStringList& arguments);

signals:
    // A later start's paths, in its order, possibly empty (it was started without files).
    void openRequested(const QStringList& paths);

private:
    bool listen();
    void serveConnection();

    QString socketPath_;
    QLocalServer* server_ = nullptr;
};

}  // namespace tl
