// Version texts: padding for the ordinal comparison and the published version on the home page.
#include "platform/VersionText.h"

#include <QTest>

using namespace versiontext;
using namespace Qt::StringLiterals;

// Checks the text side of the version check without network or windows: cutting the published
// version out of a page, padding it so that plain string comparison orders versions, and turning
// program versions into text and back. The slots with a _data partner run once per row of its
// table, fetching columns by name, so a column's name and type must match in both. No state is
// shared between the tests, so their order does not matter.
class TestVersionText : public QObject {
    Q_OBJECT
private slots:
    void pad_data();
    void pad();
    void paddedOrderIsNumericOrder();
    void versionRun_data();
    void versionRun();
    void programVersion();
    void parseProgramVersion_data();
    void parseProgramVersion();
};

void TestVersionText::pad_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("padded");
    // Tells two kinds of unusable text apart, both with an empty padded result. In the whole
    // check, a failed one such as 20240101 brings an error box before message 36, while 1..7
    // brings message 36 alone.
    QTest::addColumn<bool>("failed");
    QTest::newRow("running") << u"1.0.6"_s << u"0001.0000.0006"_s << false;
    QTest::newRow("published 1.0.7") << u"1.0.7"_s << u"0001.0000.0007"_s << false;
    QTest::newRow("four parts") << u"1.0.0.6"_s << u"0001.0000.0000.0006"_s << false;
    QTest::newRow("wide parts") << u"12.345.6789"_s << u"0012.0345.6789"_s << false;
    // Padding widens a part but never cuts it, so string order matches numeric order only up to
    // 9999 per part: "12345" sorts before "2000".
    QTest::newRow("part over four digits stays whole") << u"12345.1"_s << u"12345.0001"_s << false;
    QTest::newRow("leading zeros are a number") << u"00012.7"_s << u"0012.0007"_s << false;
    QTest::newRow("three characters are no version") << u"1.1"_s << u""_s << false;
    // Empty text has no dot either, yet does not fail: being shorter than four characters settles
    // it first.
    QTest::newRow("empty") << u""_s << u""_s << false;
    QTest::newRow("four characters without a dot") << u"1234"_s << u""_s << true;
    QTest::newRow("long without a dot") << u"20240101"_s << u""_s << true;
    QTest::newRow("empty part inside") << u"1..2"_s << u""_s << false;
    QTest::newRow("trailing dot") << u"1.0.6."_s << u""_s << false;
    QTest::newRow("trailing dot after four digits") << u"1234."_s << u""_s << false;
    QTest::newRow("leading dot") << u".1.0.6"_s << u""_s << false;
    QTest::newRow("not a number") << u"1.a.2"_s << u""_s << true;
}

void TestVersionText::pad()
{
    QFETCH(QString, version);
    QFETCH(QString, padded);
    QFETCH(bool, failed);
    const PadResult result = PadVersion(version);
    QCOMPARE(result.padded, padded);
    QCOMPARE(result.failed, failed);
}

void TestVersionText::paddedOrderIsNumericOrder()
{
    // Ordinal comparison of padded texts must agree with numeric order of the parts.
    const QStringList ascending = {QStringLiteral("1.0.6"), QStringLiteral("1.0.7"), QStringLiteral("1.0.10"),
                                   QStringLiteral("1.1.0"), QStringLiteral("1.9.0"), QStringLiteral("1.10.0"),
                                   QStringLiteral("2.0.0"), QStringLiteral("10.0.0")};
    // Comparing neighbours is enough, as the order carries over along the list. The strict < also
    // fails if any entry after the first pads to an empty text.
    for (qsizetype i = 1; i < ascending.size(); ++i) {
        const QString lower = PadVersion(ascending.at(i - 1)).padded;
        const QString higher = PadVersion(ascending.at(i)).padded;
        // This overload compares code units without regard to locale: 0001.0000.0007 sorts before
        // 0001.0000.0010, where unpadded 1.0.7 would sort after 1.0.10.
        QVERIFY2(QString::compare(lower, higher) < 0, qPrintable(lower + u" vs "_s + higher));
    }
}

void TestVersionText::versionRun_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("run");
    const QString tail = QStringLiteral("<br>more text");
    QTest::newRow("marker and font") << u"<html><td>>version<</td><font face=\"Helvetica\">1.0.7<br>"_s << u"1.0.7"_s;
    QTest::newRow("marker in upper case")
        << u"<html><td>>VERSION<</td><font face=\"HELVETICA\">1.1.0</font>"_s << u"1.1.0"_s;
    QTest::newRow("version at the end of the page") << u">version< Helvetica\">2.0.1"_s << u"2.0.1"_s;
    QTest::newRow("no markers, ordinary page") << u"<html><head><title>x</title></head>"_s + tail << u""_s;
    // Without markers the run is still read at character 11, here the 4 right after ten filler
    // digits.
    QTest::newRow("no markers, digits at character 11") << u"0123456789"
                                                           "4.5.6 rest"_s
                                                        << u"4.5.6"_s;
    QTest::newRow("marker without font") << u"<p>>version<</p><p>1.0.9</p>"_s + tail << u""_s;
    // The font text counts only after the marker, so the 9.9.9 ahead of it must not be taken.
    QTest::newRow("font only before the marker") << u"Helvetica\">9.9.9 >version< 1.0.9"_s + tail << u""_s;
    QTest::newRow("nothing numeric at the place") << u">version<Helvetica\">v1.0"_s << u""_s;
    QTest::newRow("shorter than ten characters") << u"1234.5678"_s << u""_s;
    // Long enough to be searched, but there is no character 11 to read.
    QTest::newRow("exactly ten characters") << u"0123456789"_s << u""_s;
}

void TestVersionText::versionRun()
{
    QFETCH(QString, page);
    QFETCH(QString, run);
    QCOMPARE(VersionRunFromPage(page), run);
}

void TestVersionText::programVersion()
{
    const ProgramVersion v = Program();
    // The numbers are joined without padding, so QUILLSONG_VERSION must spell out all four parts
    // without leading zeros.
    QCOMPARE(QString::number(v.major) + u'.' + QString::number(v.minor) + u'.' + QString::number(v.build) + u'.'
                 + QString::number(v.revision),
             QStringLiteral(QUILLSONG_VERSION));
    // Four parts become the three-part form that the page publishes, so both sides pad to the same
    // number of parts.
    QCOMPARE(RunningVersionText({1, 0, 0, 6}), QStringLiteral("1.0.6"));
}

void TestVersionText::parseProgramVersion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("revision");
    QTest::newRow("four parts") << u"1.0.0.6"_s << true << 6;
    // A missing fourth part is accepted and leaves the revision at 0.
    QTest::newRow("three parts") << u"2.1.3"_s << true << 0;
    QTest::newRow("five parts") << u"1.0.0.6.1"_s << false << 0;
    // Qt's own number parsing accepts a leading plus, so a sign has to be refused separately.
    QTest::newRow("sign") << u"1.0.0.+6"_s << false << 0;
    QTest::newRow("letters") << u"1.0.x.6"_s << false << 0;
}

void TestVersionText::parseProgramVersion()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, revision);
    ProgramVersion v;
    QCOMPARE(ParseProgramVersion(text, &v), ok);
    // For refused texts the revision column is only a filler and is not compared.
    if (ok)
        QCOMPARE(v.revision, revision);
}

QTEST_GUILESS_MAIN(TestVersionText)
#include "tst_versiontext.moc"
