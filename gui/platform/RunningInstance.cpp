#include "platform/RunningInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <functional>
#include <memory>

namespace platform {

namespace {
    constinit RunningInstanceSeam runningInstance;

    // How long a later start waits for the running instance to take its request.
    constexpr int kAskMilliseconds = 3000;

    std::unique_ptr<QLockFile> &heldLock()
    {
        static std::unique_ptr<QLockFile> lock;
        return lock;
    }

    // Where the running instance listens for later starts, beside its lock.
    std::unique_ptr<QLocalServer> &listener()
    {
        static std::unique_ptr<QLocalServer> server;
        return server;
    }

    std::function<void()> &comeForward()
    {
        static std::function<void()> handler;
        return handler;
    }

    QString runtimeFile(const QString &applicationName, const QString &suffix)
    {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (folder.isEmpty())
            folder = QDir::tempPath();
        return folder + QLatin1Char('/') + applicationName + suffix;
    }

    // The lock holder listens; every connection is a later start asking it to come forward. The
    // socket lies in the user's own runtime folder, so only the user's own programs reach it.
    void listenForLaterStarts(const QString &applicationName)
    {
        const QString name = runtimeFile(applicationName, QStringLiteral(".socket"));
        // We hold the lock: a socket left there belongs to an instance that died.
        QLocalServer::removeServer(name);
        auto server = std::make_unique<QLocalServer>();
        server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server->listen(name))
            return;
        QObject::connect(server.get(), &QLocalServer::newConnection, server.get(), [server = server.get()] {
            while (QLocalSocket *later = server->nextPendingConnection()) {
                later->disconnectFromServer();
                later->deleteLater();
                if (comeForward())
                    comeForward()();
            }
        });
        listener() = std::move(server);
    }

    // A later start asks the running instance to show itself: the connection is the request. An
    // instance that does not listen changes nothing.
    void askToComeForward(const QString &applicationName)
    {
        QLocalSocket socket;
        socket.connectToServer(runtimeFile(applicationName, QStringLiteral(".socket")));
        if (socket.waitForConnected(kAskMilliseconds))
            socket.disconnectFromServer();
    }

    bool anotherInstanceHoldsTheLock(const QString &applicationName)
    {
        if (heldLock())
            return false;

        auto lock = std::make_unique<QLockFile>(runtimeFile(applicationName, QStringLiteral(".lock")));
        // A lock left by an instance that died is recognised as stale and taken over.
        if (!lock->tryLock(0)) {
            if (lock->error() != QLockFile::LockFailedError)
                return false;
            askToComeForward(applicationName);
            return true;
        }
        heldLock() = std::move(lock);
        listenForLaterStarts(applicationName);
        return false;
    }
} // namespace

bool IsAnotherInstanceRunning(const QString &applicationName)
{
    return runningInstance.Call(&anotherInstanceHoldsTheLock, applicationName);
}

void ReleaseRunningInstance()
{
    listener().reset();
    heldLock().reset();
}

void WhenStartedAgain(std::function<void()> comeToTheFront)
{
    comeForward() = std::move(comeToTheFront);
}

RunningInstanceTest SetRunningInstanceTest(RunningInstanceTest test)
{
    return runningInstance.SetHandler(std::move(test));
}

} // namespace platform
