#include "app/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <cstdlib>

#include "platform/Log.h"

namespace tl {

namespace {

// One request a line: {"open": [absolute paths]}; the running instance answers "ok" once it has
// taken them, so the later start exits only when nothing can be lost.
constexpr char kAnswer[] = "ok\n";

QString runtimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && QFileInfo(QString::fromLocal8Bit(runtime)).isDir()) return QString::fromLocal8Bit(runtime);
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

}  // namespace

QString SingleInstance::socketPath(std::optional<uint16_t> testPort) {
    const QString name = testPort ? QString("tonalith-%1.sock").arg(*testPort) : QString("tonalith.sock");
    return QDir(runtimeFolder()).filePath(name);
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent) : QObject(parent), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();  // removes the socket file, so the next start listens at once
}

QStringList SingleInstance::fileArguments(const QStringList& arguments) {
    QStringList paths;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.isEmpty() || argument.startsWith('-')) continue;
        paths << QFileInfo(argument).absoluteFilePath();
    }
    return paths;
}

SingleInstance::Role SingleInstance::handOffOrListen(const QStringList& paths, std::chrono::milliseconds answerTimeout) {
    QDir().mkpath(QFileInfo(socketPath_).absolutePath());
    // Held from the look for a running instance until this one listens: of two programs started
    // together, one listens and the other finds it.
    QLockFile lock(socketPath_ + ".lock");
    lock.setStaleLockTime(std::chrono::seconds(30));
    const bool locked = lock.tryLock(std::chrono::seconds(15));

    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (socket.waitForConnected(2000)) {
        QJsonObject request;
        request["open"] = QJsonArray::fromStringList(paths);
        socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        const auto deadline = std::chrono::steady_clock::now() + answerTimeout;
        while (!socket.canReadLine() && std::chrono::steady_clock::now() < deadline &&
               socket.state() == QLocalSocket::ConnectedState)
            socket.waitForReadyRead(100);
        if (socket.canReadLine() && socket.readLine() == kAnswer) return Role::handedOff;
        return Role::unanswered;
    }
    if (!locked) log("SingleInstance", "could not take the start-up lock; starting without it");
    listen();  // a program that cannot listen still runs, only without the hand-over
    return Role::running;
}

bool SingleInstance::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Nothing answered, so a socket file left there belongs to a program that ended without closing it.
    QLocalServer::removeServer(socketPath_);
    if (!server_->listen(socketPath_)) {
        log("SingleInstance", "cannot listen on " + socketPath_.toStdString() + ": " + server_->errorString().toStdString());
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::serveConnection);
    return true;
}

void SingleInstance::serveConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > (1 << 20)) socket->abort();  // no request is that long
                return;
            }
            const QJsonDocument request = QJsonDocument::fromJson(socket->readLine());
            QStringList paths;
            for (const auto& path : request.object().value("open").toArray())
                if (path.isString()) paths << path.toString();
            socket->write(kAnswer);
            socket->flush();
            emit openRequested(paths);
        });
    }
}

}  // namespace tl
