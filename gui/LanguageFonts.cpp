#include "gui/LanguageFonts.h"

#include "localization/Localizer.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QMenu>
#include <QTextBrowser>
#include <QWidget>

namespace {

constexpr qint32 kKorean = 1042;
constexpr qint32 kChineseTaiwan = 1028;
constexpr qint32 kJapanese = 1041;
constexpr qint32 kChinesePrc = 2052;

// Menus and the page browser have no font of their own to set; their inner parts are skipped too.
bool HasOwnFont(const QWidget *control)
{
    return !qobject_cast<const QMenu *>(control) && !qobject_cast<const QTextBrowser *>(control);
}

void ApplyToControls(QWidget *parent)
{
    for (QWidget *control : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (control->isWindow() || !HasOwnFont(control))
            continue;
        QFont font = control->font();
        ApplyLanguageFont(font);
        control->setFont(font);
        ApplyToControls(control);
    }
}

void ApplyFontsOfEveryWindow()
{
    for (QWidget *window : ProgramWindows())
        ApplyFormFonts(window);
}

} // namespace

void InstallLanguageFonts()
{
    SetLanguageFontsApplier(&ApplyFontsOfEveryWindow);
}

// Every window of the program, shown or not; popups and tooltips are not windows of their own.
QList<QWidget *> ProgramWindows()
{
    QList<QWidget *> windows;
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (type == Qt::Window || type == Qt::Dialog)
            windows.append(widget);
    }
    return windows;
}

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
        // No face of its own: the desktop's ordinary interface face. An empty family would leave
        // the choice to fontconfig, which often falls back to a serif face.
        font.setFamily(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        break;
    }
}
