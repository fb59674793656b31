// The texts that name the output formats by hand say what the table of formats has: the manual
// pages, every help page and every language's refusals name each encoding and rate, so a format
// added to the table and left out of a text fails here.
#include "conversion/OutputFormat.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace {

QString ReadText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString SourceFile(const char *relative)
{
    return QStringLiteral(QUILLSONG_SOURCE_DIR "/") + QLatin1StringView(relative);
}

// A manual page as it reads: escapes taken out, the alternating-font macros' arguments run together
// as roff prints them ("pcm16 | ulaw" after .BR reads "pcm16|ulaw"), the lines joined by blanks.
QString ManualText(const QString &roff)
{
    static const QRegularExpression alternating(QStringLiteral("^\\.(BR|RB|IR|RI|BI|IB)\\s+(.*)$"));
    static const QRegularExpression argument(QStringLiteral("\"([^\"]*)\"|(\\S+)"));
    QStringList lines;
    for (QString line : roff.split(QLatin1Char('\n'))) {
        line.replace(QStringLiteral("\\-"), QStringLiteral("-"))
            .replace(QStringLiteral("\\ "), QStringLiteral(" "))
            .remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]|\\\\&")));
        if (const QRegularExpressionMatch macro = alternating.match(line); macro.hasMatch()) {
            QString joined;
            for (auto it = argument.globalMatch(macro.captured(2)); it.hasNext();) {
                const QRegularExpressionMatch word = it.next();
                joined += word.hasCaptured(1) ? word.captured(1) : word.captured(2);
            }
            line = joined;
        } else if (line.startsWith(QStringLiteral(".B ")) || line.startsWith(QStringLiteral(".I "))) {
            line = line.mid(3);
        } else if (line.startsWith(QLatin1Char('.'))) {
            continue;
        }
        lines.append(line);
    }
    return lines.join(QLatin1Char(' ')).simplified();
}

// The text of message `id` in a language's .rc script.
QString RcMessage(const QString &script, int id)
{
    const QRegularExpression line(QStringLiteral("^\\s*%1,\\s*\"(.*)\"\\s*$").arg(id),
                                  QRegularExpression::MultilineOption);
    return line.match(script).captured(1);
}

QStringList EveryRate()
{
    QStringList rates;
    for (const OutputFormat &format : kOutputFormats)
        rates.append(QString::number(format.sampleRate));
    return rates;
}

QStringList EveryKeyword()
{
    QStringList keywords;
    for (const OutputFormat &format : kOutputFormats)
        keywords.append(EncodingKeyword(format.encoding));
    return keywords;
}

void ExpectNamesAll(const QString &text, const QStringList &words, const QString &where)
{
    for (const QString &word : words)
        EXPECT_TRUE(text.contains(word)) << where.toStdString() << " does not name " << word.toStdString();
}

} // namespace

// The converter's page gives --encoding and --rate with every value, in the synopsis and under
// OPTIONS; the window's page names every rate and every encoding.
TEST(FormatDocuments, ManualPagesNameEveryFormat)
{
    const QString converter = ManualText(ReadText(SourceFile("man/quillsong-convert.1")));
    ASSERT_FALSE(converter.isEmpty());
    for (const QString &option :
         {QStringLiteral("--encoding ") + EncodingChoices(), QStringLiteral("--rate ") + RateChoices()})
        EXPECT_EQ(converter.count(option), 2) << option.toStdString() << " in the synopsis and under OPTIONS";
    const QString window = ManualText(ReadText(SourceFile("man/quillsong.1")));
    ASSERT_FALSE(window.isEmpty());
    ExpectNamesAll(window, EveryRate(), QStringLiteral("quillsong.1"));
    for (const OutputFormat &format : kOutputFormats)
        ExpectNamesAll(window, {EncodingName(format.encoding)}, QStringLiteral("quillsong.1"));
}

// Every help page in the program folder, the made ones too, gives the converter's synopsis with
// every encoding and rate (the format names of each language are checked with the page itself).
TEST(FormatDocuments, HelpPagesNameEveryEncodingAndRate)
{
    const QDir program(qEnvironmentVariable("QUILLSONG_PROGRAM_DIR"));
    const QStringList pages = program.entryList({QStringLiteral("Quillsong*.htm")}, QDir::Files);
    ASSERT_GE(pages.size(), 2);
    for (const QString &page : pages) {
        const QString html = ReadText(program.filePath(page));
        for (const QString &option : {QStringLiteral("[--encoding ") + EncodingChoices() + QLatin1Char(']'),
                                      QStringLiteral("[--rate ") + RateChoices() + QLatin1Char(']')})
            EXPECT_TRUE(html.contains(option)) << page.toStdString() << " lacks " << option.toStdString();
    }
}

// The refusals of an unknown encoding (107) and rate (108) name every choice, in every language.
TEST(FormatDocuments, RefusalsNameEveryChoice)
{
    const QDir resources(SourceFile("gui/resources"));
    const QStringList scripts = resources.entryList({QStringLiteral("Quillsong*.rc")}, QDir::Files);
    ASSERT_GE(scripts.size(), 2);
    for (const QString &name : scripts) {
        const QString script = ReadText(resources.filePath(name));
        const QString encodings = RcMessage(script, 107);
        const QString rates = RcMessage(script, 108);
        ASSERT_FALSE(encodings.isEmpty() || rates.isEmpty()) << name.toStdString();
        ExpectNamesAll(encodings.toLower(), EveryKeyword(), name + QStringLiteral(" message 107"));
        ExpectNamesAll(rates, EveryRate(), name + QStringLiteral(" message 108"));
    }
}
