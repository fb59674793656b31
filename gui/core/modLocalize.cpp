/*
 * Finds the texts and language modules for the current language. InitalizeLanguages() settles the
 * language id, swaps the loaded module, lists the modules on disk and then has the fonts applied.
 * myLoadResString() reads from the module whose handle that left behind and falls back to the
 * built-in messages. The id, handle and list are globals, so a language switch sets CurrentLangID
 * and then runs InitalizeLanguages() again.
 */
#include "modLocalize.h"

#include "BuiltinMessages.h"
#include "MessageBoxSeam.h"
#include "ProgramFolder.h"
#include "ResourceLibrary.h"
#include "WindowsLanguageIds.h"

#include <QFile>

#include <array>
#include <filesystem>
#include <limits>

qint32 CurrentLangID = 0;
qint32 LangModuleHandle = 0;
QStringList LoadedLanguages;

namespace {

// Counted in UTF-16 units, not bytes.
constexpr int kResourceBufferLength = 1200;

// Stays null in a program without windows; a language switch then leaves fonts alone.
LanguageFontsApplier fontsApplier = nullptr;

void ReportError(const QString &where, const QString &description)
{
    platform::ShowMessageBox({where + description, QString(), platform::MbOkOnly});
}

// Codes of the language modules in the program folder, in the order the folder lists them.
QStringList ListLanguageModules()
{
    QStringList codes;
    const QString prefix = ExecutableBaseName() + QLatin1Char('_');
    std::error_code error;
    std::filesystem::directory_iterator entry(QFile::encodeName(ProgramFolder()).toStdString(), error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        std::error_code typeError;
        // An entry whose type cannot be read is skipped without ending the listing.
        if (!entry->is_regular_file(typeError))
            continue;
        const QString name = QFile::decodeName(QByteArray::fromStdString(entry->path().filename().string()));
        if (!name.startsWith(prefix, Qt::CaseInsensitive) || !name.endsWith(QLatin1String("DLL"), Qt::CaseInsensitive))
            continue;
        // The three characters before ".DLL": in Quillsong_ENU.DLL, 17 characters long, mid(10, 3)
        // gives ENU.
        codes.append(name.mid(name.size() - 7, 3));
        // The list is counted by a 16-bit counter: it overflows after its 32768th module.
        if (codes.size() > std::numeric_limits<qint16>::max()) {
            ReportError(QStringLiteral("Error in InitalizeLanguages: "), QStringLiteral("Overflow"));
            break;
        }
    }
    // A folder error ends the loop, and the codes found before it are still returned.
    if (error)
        ReportError(QStringLiteral("Error in InitalizeLanguages: "), QString::fromStdString(error.message()));
    return codes;
}

} // namespace

QString myLoadResString(const qint32 &ID)
{
    std::array<char16_t, kResourceBufferLength> buffer{};
    const int count = LoadStringFromLibrary(LangModuleHandle, ID, buffer.data(), kResourceBufferLength);
    // The count sets the length, so the text does not depend on a closing null.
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
    // Zero means no language has been chosen yet; a chosen one is kept.
    if (CurrentLangID == 0)
        CurrentLangID = UserDefaultLangID();
    // The old module is released before its handle is overwritten below, as nothing else here
    // remembers it.
    if (LangModuleHandle > 0)
        FreeResourceLibrary(LangModuleHandle);

    const QString code = LangIDToCode(CurrentLangID);
    const QString module = ProgramFolder() + QLatin1Char('/') + ExecutableBaseName() + QLatin1Char('_') + code
                           + QStringLiteral(".dll");
    LangModuleHandle = LoadLibraryAsDataFile(module, CurrentLangID);

    LoadedLanguages = ListLanguageModules();
    // One empty code stands for having no modules, so the list has an entry in either case.
    if (LoadedLanguages.isEmpty())
        LoadedLanguages = QStringList{QString()};

    // Comes last, so the applier sees the new language id, module and list.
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

QString GetLanguageNameFromCode(const QString &code) { return GetLanguageName(CodeToLangID(code)); }
