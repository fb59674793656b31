// The table between Windows language IDs and the three-letter codes that name language modules
// and help pages.
#pragma once

#include <QString>
#include <QtGlobal>

#include <QList>

#include <span>

struct LanguageCode {
    qint32 langId;
    const char *code;
};

// The program's own language: English as a TTY/TDD shows it (primary English, sublanguage 33).
constexpr qint32 kTtyEnglishLangID = 33801;

// Every pair, in the order codes are compared; the extra "no language yet" entry (0) is not in it.
std::span<const LanguageCode> LanguageCodeTable();

// The code of an ID; 0 gives "ENU"; an ID not in the table gives "ERROR", which is then used as a
// code like any other.
QString LangIDToCode(qint32 langId);

// The ID of a code, compared exactly and case-sensitively; any other text gives 1033.
qint32 CodeToLangID(const QString &code);

// The languages whose modules may stand in when there is none of `langId`'s exact code: the others
// of the same primary language, the main country's first (FRA for any French, DEU for any German,
// ESN for any Spanish, ENU for any English), then in table order. TTY English is a choice of its
// own and stands in for nobody.
QList<qint32> SameLanguageStandIns(qint32 langId);
