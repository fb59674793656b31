// A temporary folder that carries the id of the process that made it in its name
// ("<base>/<prefix><pid>-XXXXXX"), removed with everything in it when the object goes. A process
// that is killed cannot remove its folder; the next one made with the same prefix in the same base
// removes every such folder of this user whose process is gone.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

class OwnedTemporaryFolder {
public:
    OwnedTemporaryFolder(const QString &base, const QString &prefix);

    bool isValid() const { return m_folder && m_folder->isValid(); }
    QString path() const { return isValid() ? m_folder->path() : QString(); }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};
