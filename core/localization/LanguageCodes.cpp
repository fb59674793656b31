/*
 * Translates between Windows language IDs and three-letter codes by scanning one fixed table from
 * the top, and ranks the table's languages as substitutes for one another. Neither lookup reports
 * failure: an ID or code that is not found yields a fixed fallback. Substitutes are worked out
 * from the bits of the ID, so they need no table of their own.
 */
#include "localization/LanguageCodes.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<LanguageCode, 40> kTable{{
    {kTtyEnglishLangID, "ENX"},
    {1033, "ENU"},
    {2057, "ENG"},
    {3081, "ENA"},
    {4105, "ENC"},
    {5129, "ENZ"},
    {6153, "ENI"},
    {1031, "DEU"},
    {2055, "DES"},
    {3079, "DEA"},
    {4103, "DEL"},
    {5127, "DEC"},
    {1034, "ESP"},
    {2058, "ESM"},
    {3082, "ESN"},
    {4106, "ESG"},
    {5130, "ESC"},
    {6154, "ESA"},
    {7178, "ESD"},
    {8202, "ESV"},
    {9226, "ESO"},
    {10250, "ESR"},
    {11274, "ESS"},
    {18442, "ESH"},
    {19466, "ESI"},
    {20490, "ESU"},
    {1036, "FRA"},
    {2060, "FRB"},
    {3084, "FRC"},
    {4108, "FRS"},
    {5132, "FRL"},
    {1040, "ITA"},
    {2064, "ITS"},
    {1041, "JPN"},
    {1043, "NLD"},
    {2067, "NLB"},
    {1044, "NOR"},
    {2068, "NON"},
    {1046, "PTB"},
    {2070, "PTG"},
}};

constexpr qint32 kNoLanguageYet = 0;
constexpr qint32 kEnglishUnitedStates = 1033;
// Windows's own main Spanish: Spain with the modern sort, not the traditional sublanguage 1.
constexpr qint32 kSpanishSpainModernSort = 3082;

constexpr qint32 PrimaryLanguage(qint32 langId)
{
    // The low 10 bits are the primary language and the bits above them the sublanguage: 3084 (FRC)
    // is 3 * 1024 + 12, so primary 12, sublanguage 3.
    return langId & 0x3FF;
}
constexpr qint32 Sublanguage(qint32 langId)
{
    return langId >> 10;
}

// 0 for the language's main country, 1 for the others.
int StandInRank(qint32 langId)
{
    // Spanish departs from the sublanguage 1 rule: 1034 (ESP) is 1 * 1024 + 10 yet ranks 1, while
    // 3082 (ESN) ranks 0.
    if (PrimaryLanguage(langId) == PrimaryLanguage(kSpanishSpainModernSort))
        return langId == kSpanishSpainModernSort ? 0 : 1;
    return Sublanguage(langId) == 1 ? 0 : 1;
}

} // namespace

std::span<const LanguageCode> LanguageCodeTable()
{
    return kTable;
}

QString LangIDToCode(qint32 langId)
{
    if (langId == kNoLanguageYet)
        return QStringLiteral("ENU");
    for (const LanguageCode &entry : kTable)
        if (entry.langId == langId)
            return QString::fromLatin1(entry.code);
    return QStringLiteral("ERROR");
}

qint32 CodeToLangID(const QString &code)
{
    for (const LanguageCode &entry : kTable)
        if (code == QLatin1String(entry.code))
            return entry.langId;
    return kEnglishUnitedStates;
}

QList<qint32> SameLanguageStandIns(qint32 langId)
{
    QList<qint32> standIns;
    for (const LanguageCode &entry : kTable) {
        // TTY English is 33 * 1024 + 9 and so shares primary language 9 with the other English
        // entries; it has to be excluded by its ID.
        if (entry.langId != langId && entry.langId != kTtyEnglishLangID
            && PrimaryLanguage(entry.langId) == PrimaryLanguage(langId))
            standIns.append(entry.langId);
    }
    // Stability keeps table order within a rank: for 2058 (ESM) the list 1034, 3082, 4106, ...
    // becomes 3082, 1034, 4106, ...
    std::stable_sort(standIns.begin(), standIns.end(),
                     [](qint32 a, qint32 b) { return StandInRank(a) < StandInRank(b); });
    return standIns;
}
