#include "gui/platform/RunningInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QSysInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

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

    // A real folder (no link) of this user's that nobody else may enter: nobody else can have put
    // a lock or a socket there.
    bool isPrivateFolder(const QString &folder)
    {
        struct stat status { };
        return ::lstat(QFile::encodeName(folder).constData(), &status) == 0 && S_ISDIR(status.st_mode)
            && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
    }

    // `folder`, made private (0700) when it is not there yet; empty when it is not private.
    QString ownFolder(const QString &folder)
    {
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return QString();
        return isPrivateFolder(folder) ? folder : QString();
    }

    // Where the lock and the socket live: the session's runtime folder; without one, a folder of
    // our own in the temporary folder, shared by all users; where another user took that name
    // first, one in the user's own cache folder, named after the machine as a home may be shared.
    // Empty when there is no private place at all.
    QString runtimeFolder()
    {
        QString session = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (session.startsWith(QLatin1Char('/')) && isPrivateFolder(session))
            return session;
        const QString user = QString::number(::geteuid());
        if (QString folder = ownFolder(QDir::tempPath() + QStringLiteral("/quillsong-") + user); !folder.isEmpty())
            return folder;
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (cache.isEmpty() || !QDir().mkpath(cache))
            return QString();
        return ownFolder(cache + QStringLiteral("/quillsong-runtime-") + QSysInfo::machineHostName());
    }

    QString runtimeFile(const QString &folder, const QString &applicationName, const QString &suffix)
    {
        return folder + QLatin1Char('/') + applicationName + suffix;
    }

    // A file that another user put there is nobody's lock of ours.
    bool isOwnFile(const QString &file)
    {
        struct stat status { };
        return ::lstat(QFile::encodeName(file).constData(), &status) != 0 || status.st_uid == ::geteuid();
    }

    // The lock holder listens; every connection is a later start asking it to come forward. The
    // socket lies in the user's own runtime folder, so only the user's own programs reach it.
    void listenForLaterStarts(const QString &folder, const QString &applicationName)
    {
        const QString name = runtimeFile(folder, applicationName, QStringLiteral(".socket"));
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
    void askToComeForward(const QString &folder, const QString &applicationName)
    {
        QLocalSocket socket;
        socket.connectToServer(runtimeFile(folder, applicationName, QStringLiteral(".socket")));
        if (socket.waitForConnected(kAskMilliseconds))
            socket.disconnectFromServer();
    }

    bool anotherInstanceHoldsTheLock(const QString &applicationName)
    {
        if (heldLock())
            return false;
        // Without a place of our own there is no telling: the window starts.
        const QString folder = runtimeFolder();
        if (folder.isEmpty())
            return false;

        const QString name = runtimeFile(folder, applicationName, QStringLiteral(".lock"));
        if (!isOwnFile(name))
            QFile::remove(name);
        auto lock = std::make_unique<QLockFile>(name);
        // A lock left by an instance that died is recognised as stale and taken over.
        if (!lock->tryLock(0)) {
            if (lock->error() != QLockFile::LockFailedError)
                return false;
            askToComeForward(folder, applicationName);
            return true;
        }
        heldLock() = std::move(lock);
        listenForLaterStarts(folder, applicationName);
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
