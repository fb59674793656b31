// Where the language modules built for the tests are, and reading them as bytes.
#pragma once

#include "localization/BuiltinMessages.h"
#include "localization/MessageIds.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <vector>

inline QString FixturePath(const QString &name)
{
    return qEnvironmentVariable("QUILLSONG_L10N_FIXTURES") + QLatin1Char('/') + name;
}

inline QString ShippedModulePath(const QString &code)
{
    return qEnvironmentVariable("QUILLSONG_PROGRAM_DIR") + QStringLiteral("/Quillsong_") + code
        + QStringLiteral(".dll");
}

inline std::vector<std::uint8_t> ReadBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

// The long text of Sample.rc, message 1.
inline QString SampleLongText()
{
    return QStringLiteral("0123456789").repeated(130);
}

// Every number of the built-in message table, in order.
inline std::vector<qint32> BuiltinMessageIds()
{
    std::vector<qint32> ids;
    for (qint32 id = MessageIds::resFirst; id <= MessageIds::resLast; ++id)
        if (BuiltinMessageText(id) != nullptr)
            ids.push_back(id);
    return ids;
}
