#include "platform/RunningInstance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

#include <memory>

namespace platform {

namespace {
constinit RunningInstanceSeam runningInstance;

std::unique_ptr<QLockFile> &heldLock()
{
    static std::unique_ptr<QLockFile> lock;
    return lock;
}

bool anotherInstanceHoldsTheLock(const QString &applicationName)
{
    if (heldLock())
        return false;

    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    auto lock = std::make_unique<QLockFile>(folder + QLatin1Char('/') + applicationName + QStringLiteral(".lock"));
    // A lock left by an instance that died is recognised as stale and taken over.
    if (!lock->tryLock(0))
        return lock->error() == QLockFile::LockFailedError;
    heldLock() = std::move(lock);
    return false;
}
} // namespace

bool IsAnotherInstanceRunning(const QString &applicationName)
{
    return runningInstance.Call(&anotherInstanceHoldsTheLock, applicationName);
}

void ReleaseRunningInstance()
{
    heldLock().reset();
}

RunningInstanceTest SetRunningInstanceTest(RunningInstanceTest test)
{
    return runningInstance.SetHandler(std::move(test));
}

} // namespace platform
