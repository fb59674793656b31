#include "localization/Localizer.h"

#include "localization/BuiltinMessages.h"
#include "localization/CaseInsensitiveFile.h"
#include "platform/MessageBoxSeam.h"
#include "platform/ProgramFolder.h"
#include "localization/QtTranslations.h"
#include "localization/ResourceLibrary.h"
#include "localization/WindowsLanguageIds.h"

#include <array>
#include <limits>

qint32 CurrentLangID = 0;
qint32 LangModuleHandle = 0;
QStringList LoadedLanguages;

namespace {

constexpr int kResourceBufferLength = 1200;

LanguageFontsApplier fontsApplier = nullptr;

void ReportError(const QString &where, const QString &description)
{
    platform::ShowMessageBox({where + description, QString(), platform::MbOkOnly});
}

QString ModuleFileName(const QString &code)
{
    return ExecutableBaseName() + QLatin1Char('_') + code + QStringLiteral(".dll");
}

// Codes of the language modules in the program folder, in the order the folder lists them.
QStringList ListLanguageModules()
{
    QStringList codes;
    const QString prefix = ExecutableBaseName() + QLatin1Char('_');
    const QString error = ForEachFileIn(ProgramFolder(), [&](const QString &name) {
        if (!name.startsWith(prefix, Qt::CaseInsensitive) || !name.endsWith(QLatin1String("DLL"), Qt::CaseInsensitive))
            return true;
        // The name was matched without regard to case, so is its code: quillsong_fra.dll is French.
        codes.append(name.mid(name.size() - 7, 3).toUpper());
        // The list is counted by a 16-bit counter: it overflows after its 32768th module.
        if (codes.size() > std::numeric_limits<qint16>::max()) {
            ReportError(QStringLiteral("Error in InitalizeLanguages: "), QStringLiteral("Overflow"));
            return false;
        }
        return true;
    });
    if (!error.isEmpty())
        ReportError(QStringLiteral("Error in InitalizeLanguages: "), error);
    return codes;
}

// Loads the module of the current language, found by its name without regard to case, as the
// list finds it. When its exact code has none, a module of the same language stands in, and the
// current language becomes that module's, so that help page and Qt's texts follow it too.
qint32 LoadModuleOfCurrentLanguage()
{
    QList<qint32> candidates{CurrentLangID};
    candidates += SameLanguageStandIns(CurrentLangID);
    for (qint32 langId : candidates) {
        const QString file = FindFileIgnoringCase(ProgramFolder(), ModuleFileName(LangIDToCode(langId)));
        if (file.isEmpty())
            continue;
        if (const qint32 handle = LoadLibraryAsDataFile(file, langId); handle > 0) {
            CurrentLangID = langId;
            return handle;
        }
    }
    return 0;
}

} // namespace

QString myLoadResString(const qint32 &ID)
{
    std::array<char16_t, kResourceBufferLength> buffer{};
    const int count = LoadStringFromLibrary(LangModuleHandle, ID, buffer.data(), kResourceBufferLength);
    if (count >= 1)
        return QString::fromUtf16(buffer.data(), count);

    if (const char16_t *builtin = BuiltinMessageText(ID))
        return QString::fromUtf16(builtin);
    ReportError(QStringLiteral("error in myLoadResString: "),
                QStringLiteral("Resource with identifier '%1' not found").arg(ID));
    return QString();
}

void InitalizeLanguages()
{
    if (CurrentLangID == 0)
        CurrentLangID = UserDefaultLangID();
    if (LangModuleHandle > 0)
        FreeResourceLibrary(LangModuleHandle);

    LangModuleHandle = LoadModuleOfCurrentLanguage();

    LoadedLanguages = ListLanguageModules();
    if (LoadedLanguages.isEmpty())
        LoadedLanguages = QStringList{QString()};

    // Qt's own buttons and dialogs speak the language of the texts: English without a module.
    InstallQtTranslations(LangModuleHandle > 0 ? LocaleOfLangID(CurrentLangID) : QLocale(QLocale::English));

    if (fontsApplier != nullptr)
        fontsApplier();
}

void SetLanguageFontsApplier(LanguageFontsApplier applier)
{
    fontsApplier = applier;
}

QString GetLanguageName(qint32 langId)
{
    if (langId == kTtyEnglishLangID)
        return QStringLiteral("English (TTY/TDD)");
    const QString name = LanguageDisplayName(langId);
    return name.isEmpty() ? QStringLiteral("(error)") : name;
}

QString GetLanguageNameFromCode(const QString &code)
{
    return GetLanguageName(CodeToLangID(code));
}
