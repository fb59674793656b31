#include "localization/WindowsLanguageIds.h"

#include <QStringList>

#include <array>

namespace {

struct WindowsLanguage {
    qint32 langId;
    QLocale::Language language;
    QLocale::Territory territory;
    const char *variant; // told apart where Windows has two IDs for one locale
};

// For each language its main ID comes first: that is the ID of a locale whose territory has none.
constexpr std::array<WindowsLanguage, 57> kLanguages{{
    {1033, QLocale::English, QLocale::UnitedStates, nullptr},
    {2057, QLocale::English, QLocale::UnitedKingdom, nullptr},
    {3081, QLocale::English, QLocale::Australia, nullptr},
    {4105, QLocale::English, QLocale::Canada, nullptr},
    {5129, QLocale::English, QLocale::NewZealand, nullptr},
    {6153, QLocale::English, QLocale::Ireland, nullptr},
    {7177, QLocale::English, QLocale::SouthAfrica, nullptr},
    {16393, QLocale::English, QLocale::India, nullptr},
    {1031, QLocale::German, QLocale::Germany, nullptr},
    {2055, QLocale::German, QLocale::Switzerland, nullptr},
    {3079, QLocale::German, QLocale::Austria, nullptr},
    {4103, QLocale::German, QLocale::Luxembourg, nullptr},
    {5127, QLocale::German, QLocale::Liechtenstein, nullptr},
    {3082, QLocale::Spanish, QLocale::Spain, "International Sort"},
    {1034, QLocale::Spanish, QLocale::Spain, "Traditional Sort"},
    {2058, QLocale::Spanish, QLocale::Mexico, nullptr},
    {4106, QLocale::Spanish, QLocale::Guatemala, nullptr},
    {5130, QLocale::Spanish, QLocale::CostaRica, nullptr},
    {6154, QLocale::Spanish, QLocale::Panama, nullptr},
    {7178, QLocale::Spanish, QLocale::DominicanRepublic, nullptr},
    {8202, QLocale::Spanish, QLocale::Venezuela, nullptr},
    {9226, QLocale::Spanish, QLocale::Colombia, nullptr},
    {10250, QLocale::Spanish, QLocale::Peru, nullptr},
    {11274, QLocale::Spanish, QLocale::Argentina, nullptr},
    {13322, QLocale::Spanish, QLocale::Chile, nullptr},
    {18442, QLocale::Spanish, QLocale::Honduras, nullptr},
    {19466, QLocale::Spanish, QLocale::Nicaragua, nullptr},
    {20490, QLocale::Spanish, QLocale::PuertoRico, nullptr},
    {21514, QLocale::Spanish, QLocale::UnitedStates, nullptr},
    {1036, QLocale::French, QLocale::France, nullptr},
    {2060, QLocale::French, QLocale::Belgium, nullptr},
    {3084, QLocale::French, QLocale::Canada, nullptr},
    {4108, QLocale::French, QLocale::Switzerland, nullptr},
    {5132, QLocale::French, QLocale::Luxembourg, nullptr},
    {1040, QLocale::Italian, QLocale::Italy, nullptr},
    {2064, QLocale::Italian, QLocale::Switzerland, nullptr},
    {1043, QLocale::Dutch, QLocale::Netherlands, nullptr},
    {2067, QLocale::Dutch, QLocale::Belgium, nullptr},
    {1044, QLocale::NorwegianBokmal, QLocale::Norway, nullptr},
    {2068, QLocale::NorwegianNynorsk, QLocale::Norway, nullptr},
    {1046, QLocale::Portuguese, QLocale::Brazil, nullptr},
    {2070, QLocale::Portuguese, QLocale::Portugal, nullptr},
    {1041, QLocale::Japanese, QLocale::Japan, nullptr},
    {1042, QLocale::Korean, QLocale::SouthKorea, nullptr},
    {2052, QLocale::Chinese, QLocale::China, nullptr},
    {1028, QLocale::Chinese, QLocale::Taiwan, nullptr},
    {3076, QLocale::Chinese, QLocale::HongKong, nullptr},
    {4100, QLocale::Chinese, QLocale::Singapore, nullptr},
    {1049, QLocale::Russian, QLocale::Russia, nullptr},
    {1045, QLocale::Polish, QLocale::Poland, nullptr},
    {1029, QLocale::Czech, QLocale::CzechRepublic, nullptr},
    {1053, QLocale::Swedish, QLocale::Sweden, nullptr},
    {1030, QLocale::Danish, QLocale::Denmark, nullptr},
    {1035, QLocale::Finnish, QLocale::Finland, nullptr},
    {1032, QLocale::Greek, QLocale::Greece, nullptr},
    {1055, QLocale::Turkish, QLocale::Turkey, nullptr},
    {1038, QLocale::Hungarian, QLocale::Hungary, nullptr},
}};

// LocaleOfLangID falls back to this same locale, so both directions agree on the default.
constexpr qint32 kEnglishUnitedStates = 1033;

} // namespace

qint32 LangIDFromLocale(const QLocale &locale)
{
    // Spanish (Spain) has two rows; 3082 stands before 1034, so a locale never yields 1034.
    for (const WindowsLanguage &entry : kLanguages)
        if (entry.language == locale.language() && entry.territory == locale.territory())
            return entry.langId;
    // The territory has no row of its own here: German in Belgium gives 1031, and Portuguese in
    // Angola gives 1046, the Brazilian ID, because that row comes before 2070.
    for (const WindowsLanguage &entry : kLanguages)
        if (entry.language == locale.language())
            return entry.langId;
    // The "C" locale ends here too, as no row carries its language.
    return kEnglishUnitedStates;
}

qint32 UserDefaultLangID()
{
    const QLocale system = QLocale::system();
    // The language of the user interface can differ from the locale used for numbers and dates, so
    // the first entry of this list is preferred. A bare "fr" becomes French (France) in QLocale,
    // hence 1036. With an empty list the system locale itself is looked up.
    const QStringList preferred = system.uiLanguages();
    return LangIDFromLocale(preferred.isEmpty() ? system : QLocale(preferred.first()));
}

QString LanguageDisplayName(qint32 langId)
{
    for (const WindowsLanguage &entry : kLanguages) {
        if (entry.langId != langId)
            continue;
        QString place = QLocale::territoryToString(entry.territory);
        // The variant keeps names distinct where language and territory are equal: 1034 gives
        // "Spanish (Spain, Traditional Sort)", 3082 "Spanish (Spain, International Sort)".
        if (entry.variant)
            place += QStringLiteral(", ") + QString::fromLatin1(entry.variant);
        return QLocale::languageToString(entry.language) + QStringLiteral(" (") + place + QLatin1Char(')');
    }
    return {};
}

// The variant is lost on this way: 1034 and 3082 both give Spanish (Spain), which LangIDFromLocale
// turns back into 3082.
QLocale LocaleOfLangID(qint32 langId)
{
    for (const WindowsLanguage &entry : kLanguages) {
        if (entry.langId == langId)
            return QLocale(entry.language, entry.territory);
    }
    return QLocale(QLocale::English, QLocale::UnitedStates);
}
