// Finding a file of a folder by its name without regard to case, as the folder listing that finds
// language modules compares names: whatever is listed can also be opened.
#pragma once

#include <QString>

#include <functional>

// Calls `visit` with the name of every regular file (or link to one) directly in `folder`, in the
// order the folder lists them, until it returns false. Returns an error description when the
// folder cannot be listed (whatever was visited before the error stands), else an empty text.
QString ForEachFileIn(const QString &folder, const std::function<bool(const QString &name)> &visit);

// The path of the file in `folder` named `name`: the file of exactly that name when there is one,
// else the first file, in listing order, whose name equals `name` without regard to case. Empty
// when there is none.
QString FindFileIgnoringCase(const QString &folder, const QString &name);
