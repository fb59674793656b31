// The text-to-prompt mapping, case by case: every row gives the typed text and the complete result.
#include "modem/PromptSequencer.h"
#include "modem/PromptTable.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <ostream>

// Pins the full result of BuildPromptList for typed text: the prompt files, the text sent, the
// notices, the upper-cased text and the refusal of texts that are too long. Rows built by Cases
// feed one parameterised test that compares each field exactly, while the plain tests cover letter
// case, the prompt table and the length limit. S, List and Unsupported keep those rows short. The
// printers come first and sit in the namespace of the Qt types, because GoogleTest finds them by
// argument-dependent lookup and would otherwise print a failing string as raw contents.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '(' << l.join(QLatin1StringView(", ")).toStdString() << ')';
}
QT_END_NAMESPACE

namespace {

// Takes UTF-16 so that characters beyond ASCII can be written as escapes; one above U+FFFF becomes
// a surrogate pair. Reading stops at the first null, so a text containing one can't be built this
// way.
QString S(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// Notices are compared whole, blanks and punctuation included, so a change to their wording in
// BuildPromptList has to be made here too.
QString Unsupported(const QString &c)
{
    return QLatin1StringView("    '") + c + QLatin1StringView("'character not supported by Boudot protocol!  Skipped.");
}

QStringList List(std::initializer_list<const char *> names)
{
    QStringList out;
    for (const char *name : names)
        out.append(QString::fromLatin1(name));
    return out;
}

// Rows fill this by position, so a field added or moved in the middle shifts the meaning of the
// values after it.
struct Case {
    // Becomes part of the test's name, so it must stay unique once punctuation and blanks have
    // turned into underscores.
    const char *name;
    QString typed;
    QStringList prompts;
    // What is really sent: unsupported characters are left out and a CR LF pair has become one
    // space.
    QString newText;
    // One entry per unsupported character, in typing order, repeats included.
    QStringList notices;
    // Taken before line breaks are replaced, so "a\r\nb" gives "A\r\nB" here but "A B" in newText.
    QString upperText; // empty: the typed text upper-cased as ASCII is expected
};

// The spelling of the shift files matters: LTRS.wav goes before a letter or space when letters are
// not the current case, while LTRS.WAV closes a text whose last character is neither a letter nor
// a space. An unsupported character leaves the current case alone but counts as the last one, so
// "a+" gets the closing shift although it is already in letters.
std::vector<Case> Cases()
{
    const QString ss = S(u"\u00DF");
    // A surrogate pair, two UTF-16 units, that must yield a single notice.
    const QString grin = S(u"\U0001F600");
    // Traced for "1 2": FIGS.WAV and 1.wav, then LTRS.wav because the space is sent in letters,
    // space.wav, FIGS.WAV again for 2.wav, and the closing LTRS.WAV. A blank makes the current
    // case unknown, so in "A~B" the second letter gets its own LTRS.wav although no figure came
    // between.
    return {
        // The worked examples.
        {"hi", S(u"hi"), List({"smallsilence.wav", "LTRS.wav", "h.wav", "i.wav"}), S(u"HI"), {}, {}},
        {"A1",
         S(u"A1"),
         List({"smallsilence.wav", "LTRS.wav", "a.wav", "FIGS.WAV", "1.wav", "LTRS.WAV"}),
         S(u"A1"),
         {},
         {}},
        {"figure space figure",
         S(u"1 2"),
         List({"smallsilence.wav", "FIGS.WAV", "1.wav", "LTRS.wav", "space.wav", "FIGS.WAV", "2.wav", "LTRS.WAV"}),
         S(u"1 2"),
         {},
         {}},
        {"blank forgets the case",
         S(u"A~B"),
         List({"smallsilence.wav", "LTRS.wav", "a.wav", "BlankChar.wav", "LTRS.wav", "b.wav"}),
         S(u"A~B"),
         {},
         {}},
        {"unsupported in the middle",
         S(u"a*b"),
         List({"smallsilence.wav", "LTRS.wav", "a.wav", "b.wav"}),
         S(u"AB"),
         {Unsupported(S(u"*"))},
         {}},
        {"unsupported alone", S(u"*"), List({"smallsilence.wav", "LTRS.WAV"}), {}, {Unsupported(S(u"*"))}, {}},

        // Edge cases.
        {"letters and spaces only",
         S(u"Hello World "),
         List({"smallsilence.wav", "LTRS.wav", "h.wav", "e.wav", "l.wav", "l.wav", "o.wav", "space.wav", "w.wav",
               "o.wav", "r.wav", "l.wav", "d.wav", "space.wav"}),
         S(u"HELLO WORLD "),
         {},
         {}},
        {"ends in a figure after a space",
         S(u"A 9"),
         List({"smallsilence.wav", "LTRS.wav", "a.wav", "space.wav", "FIGS.WAV", "9.wav", "LTRS.WAV"}),
         S(u"A 9"),
         {},
         {}},
        {"ends in a space after a figure",
         S(u"9 "),
         List({"smallsilence.wav", "FIGS.WAV", "9.wav", "LTRS.wav", "space.wav"}),
         S(u"9 "),
         {},
         {}},
        {"ends in unsupported after a letter",
         S(u"a+"),
         List({"smallsilence.wav", "LTRS.wav", "a.wav", "LTRS.WAV"}),
         S(u"A"),
         {Unsupported(S(u"+"))},
         {}},
        {"unsupported keeps the state",
         S(u"1=2"),
         List({"smallsilence.wav", "FIGS.WAV", "1.wav", "2.wav", "LTRS.WAV"}),
         S(u"12"),
         {Unsupported(S(u"="))},
         {}},
        {"ends in blank", S(u"~"), List({"smallsilence.wav", "BlankChar.wav", "LTRS.WAV"}), S(u"~"), {}, {}},
        {"two blanks in a row",
         S(u"1~~1"),
         List({"smallsilence.wav", "FIGS.WAV", "1.wav", "BlankChar.wav", "BlankChar.wav", "FIGS.WAV", "1.wav",
               "LTRS.WAV"}),
         S(u"1~~1"),
         {},
         {}},
        {"CR LF after letters",
         S(u"a\r\nb"),
         List({"smallsilence.wav", "LTRS.wav", "a.wav", "space.wav", "b.wav"}),
         S(u"A B"),
         {},
         S(u"A\r\nB")},
        {"CR LF after a figure",
         S(u"1\r\n2"),
         List({"smallsilence.wav", "FIGS.WAV", "1.wav", "LTRS.wav", "space.wav", "FIGS.WAV", "2.wav", "LTRS.WAV"}),
         S(u"1 2"),
         {},
         S(u"1\r\n2")},
        {"lone LF",
         S(u"a\nb"),
         List({"smallsilence.wav", "LTRS.wav", "a.wav", "b.wav"}),
         S(u"AB"),
         {Unsupported(S(u"\n"))},
         S(u"A\nB")},
        {"LF CR is no pair",
         S(u"a\n\rb"),
         List({"smallsilence.wav", "LTRS.wav", "a.wav", "b.wav"}),
         S(u"AB"),
         {Unsupported(S(u"\n")), Unsupported(S(u"\r"))},
         S(u"A\n\rB")},
        {"CR CR LF keeps the first CR",
         S(u"a\r\r\n"),
         List({"smallsilence.wav", "LTRS.wav", "a.wav", "space.wav"}),
         S(u"A "),
         {Unsupported(S(u"\r"))},
         S(u"A\r\r\n")},
        {"unsupported text",
         S(u"%+=*"),
         List({"smallsilence.wav", "LTRS.WAV"}),
         {},
         {Unsupported(S(u"%")), Unsupported(S(u"+")), Unsupported(S(u"=")), Unsupported(S(u"*"))},
         {}},
        {"accented letter upper-cased in its notice",
         S(u"\u00e9t\u00e9"),
         List({"smallsilence.wav", "LTRS.wav", "t.wav", "LTRS.WAV"}),
         S(u"T"),
         {Unsupported(S(u"\u00C9")), Unsupported(S(u"\u00C9"))},
         S(u"\u00C9T\u00C9")},
        {"sharp s stays one character",
         S(u"stra\u00DFe"),
         List({"smallsilence.wav", "LTRS.wav", "s.wav", "t.wav", "r.wav", "a.wav", "e.wav"}),
         S(u"STRAE"),
         {Unsupported(ss)},
         S(u"STRA\u00DFE")},
        {"dotless i upper-cases to I",
         S(u"\u0131"),
         List({"smallsilence.wav", "LTRS.wav", "i.wav"}),
         S(u"I"),
         {},
         S(u"I")},
        // The only character that matches a letter without regard to case but is no letter itself.
        {"Kelvin sign is sent as K",
         S(u"\u212A"),
         List({"smallsilence.wav", "LTRS.wav", "k.wav"}),
         S(u"\u212A"),
         {},
         S(u"\u212A")},
        {"emoji is one character",
         S(u"a\U0001F600b"),
         List({"smallsilence.wav", "LTRS.wav", "a.wav", "b.wav"}),
         S(u"AB"),
         {Unsupported(grin)},
         S(u"A\U0001F600B")},
        {"lone surrogate is one character",
         QString(QChar(0xD83D)),
         List({"smallsilence.wav", "LTRS.WAV"}),
         {},
         {Unsupported(QString(QChar(0xD83D)))},
         QString(QChar(0xD83D))},
        {"ready rows are figures",
         S(u"&;/"),
         List({"smallsilence.wav", "FIGS.WAV", "and.wav", "semicolon.wav", "slash.wav", "LTRS.WAV"}),
         S(u"&;/"),
         {},
         {}},
        {"every punctuation mark",
         S(u",?:.'\"#$-()!"),
         List({"smallsilence.wav", "FIGS.WAV", "comma.wav", "question.wav", "colon.wav", "period.wav",
               "singlequote.wav", "quote.wav", "pound.wav", "dollar.wav", "dash.wav", "leftparen.wav", "rightparen.wav",
               "exclamation.wav", "LTRS.WAV"}),
         S(u",?:.'\"#$-()!"),
         {},
         {}},
        {"blank then figure then letter",
         S(u"~1a"),
         List({"smallsilence.wav", "BlankChar.wav", "FIGS.WAV", "1.wav", "LTRS.wav", "a.wav"}),
         S(u"~1A"),
         {},
         {}},
    };
}

class SequencerCase : public testing::TestWithParam<Case> { };

// Uses EXPECT throughout, so one run reports each field of a row that differs.
TEST_P(SequencerCase, GivesTheExactPromptsNoticesAndTexts)
{
    const Case &c = GetParam();
    const PromptSequence result = BuildPromptList(c.typed);
    EXPECT_FALSE(result.TooLong);
    EXPECT_EQ(result.Prompts, c.prompts);
    EXPECT_EQ(result.NewText, c.newText);
    EXPECT_EQ(result.Notices, c.notices);
    // The fallback won't do for the sharp s: toUpper turns it into "SS", giving "STRASSE", while
    // the row expects it kept as one character.
    EXPECT_EQ(result.UpperText, c.upperText.isEmpty() ? c.typed.toUpper() : c.upperText);
}

// GoogleTest wants test names that are unique and free of blanks and punctuation, so "CR LF after
// letters" becomes "CR_LF_after_letters".
INSTANTIATE_TEST_SUITE_P(Table, SequencerCase, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case> &caseInfo) {
                             std::string name;
                             // The cast is needed because std::isalnum is undefined for negative
                             // values, which a plain char may hold.
                             for (const char *p = caseInfo.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(Sequencer, LowerAndUpperCaseGiveTheSameResult)
{
    const PromptSequence lower = BuildPromptList(S(u"abc xyz"));
    const PromptSequence upper = BuildPromptList(S(u"ABC XYZ"));
    EXPECT_EQ(lower.Prompts, upper.Prompts);
    EXPECT_EQ(lower.NewText, S(u"ABC XYZ"));
    EXPECT_EQ(upper.NewText, S(u"ABC XYZ"));
}

// Every row of the table is reachable from the keyboard, and gives its own file in its own shift.
TEST(Sequencer, EveryTableRowIsSent)
{
    for (const prompts::PromptRow &row : prompts::kPromptTable) {
        const QString typed = QString(QChar(static_cast<char16_t>(row.key)));
        const PromptSequence result = BuildPromptList(typed);
        // The length is passed along, so the table's name need not end in a null.
        const QString file = QString::fromLatin1(row.file.data(), static_cast<qsizetype>(row.file.size()));
        // Stops at the first row that yields too little, since the later comparisons would only
        // repeat the failure.
        ASSERT_GE(result.Prompts.size(), 2) << row.file;
        EXPECT_TRUE(result.Notices.isEmpty()) << row.file;
        EXPECT_EQ(result.NewText, typed.toUpper()) << row.file;
        // Letters need the opening shift and no closing one; figures need both. Any other class
        // goes out without a shift before it but still gets the closing LTRS.WAV, as in the "ends
        // in blank" row.
        const QStringList expected = row.cls == prompts::PromptClass::Letters
            ? List({"smallsilence.wav", "LTRS.wav"}) + QStringList{file}
            : row.cls == prompts::PromptClass::Figures
            ? List({"smallsilence.wav", "FIGS.WAV"}) + QStringList{file, QStringLiteral("LTRS.WAV")}
            : List({"smallsilence.wav"}) + QStringList{file, QStringLiteral("LTRS.WAV")};
        EXPECT_EQ(result.Prompts, expected) << row.file;
    }
}

TEST(SequencerLength, LongestTextWorksOneMoreIsRefused)
{
    const PromptSequence longest = BuildPromptList(QString(kLongestPromptText, QLatin1Char('a')));
    EXPECT_FALSE(longest.TooLong);
    // The two extra prompts are the opening silence and LTRS.wav; a text ending in a letter gets
    // no closing shift.
    EXPECT_EQ(longest.Prompts.size(), kLongestPromptText + 2);
    EXPECT_EQ(longest.NewText, QString(kLongestPromptText, QLatin1Char('A')));

    // A refused text is not cut to fit: one character over the limit leaves the prompts, notices
    // and new text empty.
    const PromptSequence tooLong = BuildPromptList(QString(kLongestPromptText + 1, QLatin1Char('a')));
    EXPECT_TRUE(tooLong.TooLong);
    EXPECT_TRUE(tooLong.Prompts.isEmpty());
    EXPECT_TRUE(tooLong.Notices.isEmpty());
    EXPECT_TRUE(tooLong.NewText.isEmpty());
}

TEST(SequencerLength, CountsAfterLineBreakReplacement)
{
    // 32,766 characters typed with a CR LF pair inside: 32,766 after replacement, so it is sent.
    QString typed(kLongestPromptText - 1, QLatin1Char('1'));
    // Two units go into 32,765 figures, making 32,767 typed; the pair then counts as one space,
    // which brings the text back to the limit.
    typed.insert(5, QLatin1StringView("\r\n"));
    // Guards the premise: unless the typed text is over the limit, passing would prove nothing
    // about when the count is taken.
    ASSERT_EQ(typed.size(), kLongestPromptText + 1);
    const PromptSequence result = BuildPromptList(typed);
    EXPECT_FALSE(result.TooLong);
    EXPECT_EQ(result.NewText.size(), kLongestPromptText);
    // The closing shift after the last figure shows that the text was worked through to its end.
    EXPECT_EQ(result.Prompts.back(), QStringLiteral("LTRS.WAV"));
}

TEST(SequencerLength, CountsCharactersNotUtf16Units)
{
    QString emoji;
    // Each turn adds one character but two UTF-16 units, so the accepted text is 65,532 units
    // long.
    for (qsizetype i = 0; i < kLongestPromptText; ++i)
        emoji += S(u"\U0001F600");
    const PromptSequence result = BuildPromptList(emoji);
    EXPECT_FALSE(result.TooLong);
    EXPECT_EQ(result.Notices.size(), kLongestPromptText);
    // Nothing was sendable, yet the silence and the closing shift remain.
    EXPECT_EQ(result.Prompts, List({"smallsilence.wav", "LTRS.WAV"}));

    // Unsupported characters count towards the limit as well, so one more is refused although none
    // of them would be sent.
    const PromptSequence refused = BuildPromptList(emoji + S(u"\U0001F600"));
    EXPECT_TRUE(refused.TooLong);
}

} // namespace
