// The joiner command: the command line as the conversion records it ("knotwell " and every
// argument followed by one blank, the output file in double quotes) and, beside it, the argument
// vector that knotwell is really started with, where every argument is exactly itself.
#pragma once

#include <QString>
#include <QStringList>

class JoinerCommand {
public:
    // Starts a new command: the next argument begins the command line afresh.
    void Reset();

    // Adds one argument unchanged; the first one of a command starts the line with "knotwell ".
    void AddJoinerArgument(const QString &argument);

    // Adds the output file: in double quotes on the recorded line, as it is in the argument vector.
    void AddOutputFileArgument(const QString &fileName);

    const QString &CommandLine() const { return m_commandLine; }
    const QStringList &Arguments() const { return m_arguments; }

private:
    void add(const QString &onLine, const QString &inVector);

    bool m_firstArgument = true;
    QString m_commandLine;
    QStringList m_arguments;
};
