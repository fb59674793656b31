/*
 * Walks the regular files directly in a folder, handing names to a visitor that can stop the walk,
 * and uses that walk to find a file whose name differs only in case.
 */
#include "localization/CaseInsensitiveFile.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>

QString ForEachFileIn(const QString &folder, const std::function<bool(const QString &name)> &visit)
{
    std::error_code error;
    std::filesystem::directory_iterator entry(QFile::encodeName(folder).toStdString(), error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        // Kept apart from `error`, so an entry whose type cannot be read is skipped without ending
        // the walk.
        std::error_code typeError;
        if (!entry->is_regular_file(typeError))
            continue;
        if (!visit(QFile::decodeName(QByteArray::fromStdString(entry->path().filename().string()))))
            return {};
    }
    return error ? QString::fromStdString(error.message()) : QString();
}

QString FindFileIgnoringCase(const QString &folder, const QString &name)
{
    QString exact = folder + QLatin1Char('/') + name;
    if (QFileInfo(exact).isFile())
        return exact;
    QString found;
    // The walk's error text is dropped: an unreadable folder gives an empty result, like no match.
    // Among several matches, the first in unspecified directory order wins.
    ForEachFileIn(folder, [&](const QString &candidate) {
        if (candidate.compare(name, Qt::CaseInsensitive) != 0)
            return true;
        found = folder + QLatin1Char('/') + candidate;
        return false;
    });
    return found;
}
