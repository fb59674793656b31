/*
 * Chooses the language module for the user's language, loads text from it and gives the controls
 * of the program's windows a font for its script. InitalizeLanguages ties this together: it
 * settles CurrentLangID, which decides both the module's file name and the face ApplyLanguageFont
 * sets, and stores the handle that myLoadResString reads through. Text the module lacks comes from
 * the built-in messages.
 */
#include "modLocalize.h"

#include "BuiltinMessages.h"
#include "ProgramFolder.h"
#include "ResourceLibrary.h"
#include "WindowsLanguageIds.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QMenu>
#include <QTextBrowser>
#include <QWidget>

#include <array>
#include <filesystem>
#include <limits>

// 0 means not chosen yet: InitalizeLanguages then takes the user's default language, and keeps any
// other value.
qint32 CurrentLangID = 0;
qint32 LangModuleHandle = 0;
QStringList LoadedLanguages;

namespace {

constexpr int kResourceBufferLength = 1200;
constexpr qint32 kKorean = 1042;
constexpr qint32 kChineseTaiwan = 1028;
constexpr qint32 kJapanese = 1041;
constexpr qint32 kChinesePrc = 2052;

void ReportError(const QString &where, const QString &description)
{
    // With the title left empty, the real dialog shows the application name.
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
        // Kept apart from `error`, so an entry whose type cannot be read is skipped without ending
        // the listing.
        std::error_code typeError;
        if (!entry->is_regular_file(typeError))
            continue;
        const QString name = QFile::decodeName(QByteArray::fromStdString(entry->path().filename().string()));
        if (!name.startsWith(prefix, Qt::CaseInsensitive) || !name.endsWith(QLatin1String("DLL"), Qt::CaseInsensitive))
            continue;
        // Counted from the end, past the four characters of ".dll": "quillsong_deu.dll" has 17
        // characters, so mid(10, 3) gives "deu".
        codes.append(name.mid(name.size() - 7, 3));
        // The list is counted by a 16-bit counter: it overflows after its 32768th module.
        if (codes.size() > std::numeric_limits<qint16>::max()) {
            ReportError(QStringLiteral("Error in InitalizeLanguages: "), QStringLiteral("Overflow"));
            break;
        }
    }
    // Set when the folder could not be opened or read to its end; codes found before that are
    // still returned.
    if (error)
        ReportError(QStringLiteral("Error in InitalizeLanguages: "), QString::fromStdString(error.message()));
    return codes;
}

} // namespace

// Every window of the program, shown or not; popups and tooltips are not windows of their own.
QList<QWidget *> ProgramWindows()
{
    QList<QWidget *> windows;
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // Compared as a whole, not bit by bit: Qt::Popup and Qt::ToolTip contain the Qt::Window
        // bit too.
        const Qt::WindowType type = widget->windowType();
        if (type == Qt::Window || type == Qt::Dialog)
            windows.append(widget);
    }
    return windows;
}

namespace {

// Menus and the page browser have no font of their own to set; their inner parts are skipped too.
bool HasOwnFont(const QWidget *control)
{
    return !qobject_cast<const QMenu *>(control) && !qobject_cast<const QTextBrowser *>(control);
}

// Goes down one level at a time, so skipping a control skips all it contains. Child windows are
// left out here; ProgramWindows lists dialogs among them separately.
void ApplyToControls(QWidget *parent)
{
    for (QWidget *control : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (control->isWindow() || !HasOwnFont(control))
            continue;
        // Starting from the control's own font keeps its size and weight; only the family changes.
        QFont font = control->font();
        ApplyLanguageFont(font);
        control->setFont(font);
        ApplyToControls(control);
    }
}

} // namespace

// Asks the language module first, then the built-in messages. An ID found in neither is reported
// to the user and gives an empty string.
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
    // A repeated call, as after a change of CurrentLangID, gives back the previous module before
    // its handle is overwritten.
    if (LangModuleHandle > 0)
        FreeResourceLibrary(LangModuleHandle);

    const QString code = LangIDToCode(CurrentLangID);
    const QString module = ProgramFolder() + QLatin1Char('/') + ExecutableBaseName() + QLatin1Char('_') + code
                           + QStringLiteral(".dll");
    LangModuleHandle = LoadLibraryAsDataFile(module, CurrentLangID);

    LoadedLanguages = ListLanguageModules();
    // One empty code stands in when no module is found, so the list has at least one entry after
    // this call.
    if (LoadedLanguages.isEmpty())
        LoadedLanguages = QStringList{QString()};

    for (QWidget *window : ProgramWindows())
        ApplyFormFonts(window);
}

QString GetLanguageName(qint32 langId)
{
    if (langId == kTtyEnglishLangID)
        return QStringLiteral("English (TTY/TDD)");
    const QString name = LanguageDisplayName(langId);
    return name.isEmpty() ? QStringLiteral("(error)") : name;
}

QString GetLanguageNameFromCode(const QString &code) { return GetLanguageName(CodeToLangID(code)); }

// Changes the controls inside the window, not the window's own font; null is ignored.
void ApplyFormFonts(QWidget *window)
{
    if (window)
        ApplyToControls(window);
}

void ApplyLanguageFont(QFont &font)
{
    // The character set that goes with each face has no counterpart in QFont; the face alone
    // carries the script.
    switch (CurrentLangID) {
    case kKorean:
        font.setFamily(QStringLiteral(u"\uAD74\uB9BC")); // Gulim
        break;
    case kChineseTaiwan:
        font.setFamily(QStringLiteral(u"\u65B0\u7D30\u660E\u9AD4")); // PMingLiU
        break;
    case kJapanese:
        font.setFamily(QStringLiteral(u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF")); // MS PGothic
        break;
    case kChinesePrc:
        font.setFamily(QStringLiteral(u"\u5B8B\u4F53")); // SimSun
        break;
    default:
        // Clears the family, so a face set for an earlier language does not stay behind.
        font.setFamily(QString());
        break;
    }
}
