#include "conversion/JoinerCommand.h"

void JoinerCommand::Reset()
{
    m_firstArgument = true;
}

void JoinerCommand::AddJoinerArgument(const QString &argument)
{
    add(argument, argument);
}

void JoinerCommand::AddOutputFileArgument(const QString &fileName)
{
    add(QLatin1Char('"') + fileName + QLatin1Char('"'), fileName);
}

void JoinerCommand::add(const QString &onLine, const QString &inVector)
{
    if (m_firstArgument) {
        m_firstArgument = false;
        m_commandLine = QStringLiteral("knotwell ") + onLine + QLatin1Char(' ');
        m_arguments = QStringList{inVector};
        return;
    }
    // Appended piece by piece: a long text adds thousands of names, each without a string of its own.
    m_commandLine += onLine;
    m_commandLine += QLatin1Char(' ');
    m_arguments.append(inVector);
}
