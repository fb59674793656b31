/*
 * Checks the conversions between numeric Windows language IDs, three-letter codes, locales and
 * English display names, and the choice of a related language when the wanted one is unavailable.
 * The expected pairs are written out here independently of the table under test, while other tests
 * walk that table itself, so a new language needs an entry in both. The tests share only constants
 * and can run in any order.
 */
#include "localization/LanguageCodes.h"
#include "localization/WindowsLanguageIds.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

struct Pair {
    qint32 id;
    const char *code;
};

// The table as published for translators, read in both directions.
const Pair kPairs[] = {
    {1033, "ENU"},  {2057, "ENG"},  {3081, "ENA"},  {4105, "ENC"},  {5129, "ENZ"},  {6153, "ENI"}, {33801, "ENX"},
    {1031, "DEU"},  {2055, "DES"},  {3079, "DEA"},  {4103, "DEL"},  {5127, "DEC"},  {1034, "ESP"}, {2058, "ESM"},
    {3082, "ESN"},  {4106, "ESG"},  {5130, "ESC"},  {6154, "ESA"},  {7178, "ESD"},  {8202, "ESV"}, {9226, "ESO"},
    {10250, "ESR"}, {11274, "ESS"}, {18442, "ESH"}, {19466, "ESI"}, {20490, "ESU"}, {1036, "FRA"}, {2060, "FRB"},
    {3084, "FRC"},  {4108, "FRS"},  {5132, "FRL"},  {1040, "ITA"},  {2064, "ITS"},  {1041, "JPN"}, {1043, "NLD"},
    {2067, "NLB"},  {1044, "NOR"},  {2068, "NON"},  {1046, "PTB"},  {2070, "PTG"},
};

TEST(LanguageCodes, EveryPairBothWays)
{
    for (const Pair &pair : kPairs) {
        const QString code = QString::fromLatin1(pair.code);
        EXPECT_EQ(LangIDToCode(pair.id), code) << pair.id;
        EXPECT_EQ(CodeToLangID(code), pair.id) << pair.code;
        EXPECT_EQ(CodeToLangID(LangIDToCode(pair.id)), pair.id) << pair.id;
    }
    // The loop cannot notice a table entry that kPairs lacks; the equal sizes do.
    EXPECT_EQ(LanguageCodeTable().size(), std::size(kPairs));
}

TEST(LanguageCodes, CodesAreThreeCapitalsAndDistinct)
{
    QSet<QString> seen;
    for (const LanguageCode &entry : LanguageCodeTable()) {
        const QString code = QString::fromLatin1(entry.code);
        EXPECT_EQ(code.size(), 3);
        for (QChar c : code)
            EXPECT_TRUE(c >= QLatin1Char('A') && c <= QLatin1Char('Z')) << entry.code;
        // Two entries with one code would make the way back ambiguous, since CodeToLangID returns
        // a single ID.
        EXPECT_FALSE(seen.contains(code)) << entry.code;
        seen.insert(code);
    }
}

TEST(LanguageCodes, NoLanguageYetIsEnglish)
{
    // Zero is not in kPairs, yet it must give ENU and not ERROR. It does not survive a round trip:
    // 0 gives ENU, and ENU gives 1033.
    EXPECT_EQ(LangIDToCode(0), QStringLiteral("ENU"));
    EXPECT_EQ(CodeToLangID(QStringLiteral("ENU")), 1033);
}

TEST(LanguageCodes, UnknownIdsGiveError)
{
    // 1042, 2052 and 1028 are IDs that LangIDFromLocale does return, for ko_KR, zh_CN and zh_TW,
    // so ERROR can also come up for an ordinary locale.
    for (qint32 id : {1042, 2052, 1028, 65535, -1, 1})
        EXPECT_EQ(LangIDToCode(id), QStringLiteral("ERROR")) << id;
}

TEST(LanguageCodes, UnknownCodesGiveEnglishUnitedStates)
{
    // The match is exact: case, padding and length all count. ERROR is listed because it is what
    // LangIDToCode gives on failure, so 1042 becomes ERROR and then 1033 on the way back.
    for (const char *code : {"ERROR", "fra", "FRA ", " FRA", "FR", "", "ENUX", "Enx"})
        EXPECT_EQ(CodeToLangID(QString::fromLatin1(code)), 1033) << '"' << code << '"';
}

TEST(WindowsLanguageIds, FromLocale)
{
    struct Case {
        const char *locale;
        qint32 id;
    };
    const Case cases[] = {
        {"en_US", 1033},
        {"en_GB", 2057},
        {"fr_FR", 1036},
        {"fr_CA", 3084},
        {"de_DE", 1031},
        {"de_AT", 3079},
        {"es_ES", 3082},
        {"es_MX", 2058},
        {"it_CH", 2064},
        {"nl_BE", 2067},
        {"nb_NO", 1044},
        {"nn_NO", 2068},
        {"pt_BR", 1046},
        {"pt_PT", 2070},
        {"ja_JP", 1041},
        {"ko_KR", 1042},
        {"zh_CN", 2052},
        {"zh_TW", 1028},
        // a territory without an ID of its own: the language's main ID
        {"fr_SN", 1036},
        // a language the table does not know
        {"sw_KE", 1033},
        {"C", 1033},
    };
    // QLocale falls back to the C locale for a name it cannot parse, and C gives 1033, so a
    // mistyped name in a case that expects 1033 would still pass.
    for (const Case &c : cases)
        EXPECT_EQ(LangIDFromLocale(QLocale(QString::fromLatin1(c.locale))), c.id) << c.locale;
}

TEST(WindowsLanguageIds, CoversEveryCodedLanguageAndTheEastAsianOnes)
{
    for (const LanguageCode &entry : LanguageCodeTable()) {
        // TTY English has no display name demanded of it.
        if (entry.langId != kTtyEnglishLangID) {
            EXPECT_FALSE(LanguageDisplayName(entry.langId).isEmpty()) << entry.langId;
        }
    }
    // The loop above does not reach 1042, 1028 and 2052, which have no code in the table.
    for (qint32 id : {1041, 1042, 1028, 2052})
        EXPECT_FALSE(LanguageDisplayName(id).isEmpty()) << id;
}

TEST(WindowsLanguageIds, DisplayNamesInEnglish)
{
    EXPECT_EQ(LanguageDisplayName(1036), QStringLiteral("French (France)"));
    EXPECT_EQ(LanguageDisplayName(1033), QStringLiteral("English (United States)"));
    EXPECT_EQ(LanguageDisplayName(1031), QStringLiteral("German (Germany)"));
    EXPECT_EQ(LanguageDisplayName(3082), QStringLiteral("Spanish (Spain, International Sort)"));
    EXPECT_EQ(LanguageDisplayName(1034), QStringLiteral("Spanish (Spain, Traditional Sort)"));
    // An ID without a name gives an empty string, and so does 0, although LangIDToCode reads 0 as
    // ENU.
    EXPECT_EQ(LanguageDisplayName(12345), QString());
    EXPECT_EQ(LanguageDisplayName(0), QString());
}

TEST(LanguageCodes, SameLanguageStandInsTakeTheMainCountryFirst)
{
    struct Case {
        qint32 langId;
        qint32 first;
    };
    // es_MX, es_AR and the traditional sort take ESN; fr_CA, fr_BE take FRA; de_AT, de_CH take DEU;
    // en_GB takes ENU; es_CL, which has no code, still finds Spanish; TTY English finds ENU.
    const Case cases[] = {{2058, 3082}, {11274, 3082}, {1034, 3082}, {3084, 1036},  {2060, 1036},
                          {3079, 1031}, {2055, 1031},  {2057, 1033}, {13322, 3082}, {kTtyEnglishLangID, 1033},
                          {3082, 1034}, {2070, 1046},  {1046, 2070}};
    for (const Case &c : cases) {
        const QList<qint32> standIns = SameLanguageStandIns(c.langId);
        // An assertion and not an expectation, because first() must not be called on an empty
        // list.
        ASSERT_FALSE(standIns.isEmpty()) << c.langId;
        EXPECT_EQ(standIns.first(), c.first) << c.langId;
        EXPECT_FALSE(standIns.contains(c.langId)) << c.langId;
        EXPECT_FALSE(standIns.contains(kTtyEnglishLangID)) << c.langId;
        // The low ten bits of a Windows language ID hold the primary language: 13322 and 3082 both
        // give 10, so they are both Spanish.
        for (qint32 id : standIns)
            EXPECT_EQ(id & 0x3FF, c.langId & 0x3FF) << c.langId << " -> " << id;
    }
    // Every other French entry follows, so a Belgian module serves a Canadian user without FRA.
    EXPECT_EQ(SameLanguageStandIns(3084), (QList<qint32>{1036, 2060, 4108, 5132}));
    // Languages without a coded relative have none.
    for (qint32 id : {1042, 1041, 2052, 0, 12345})
        EXPECT_TRUE(SameLanguageStandIns(id).isEmpty()) << id;
}

} // namespace
