#include "gui/AboutWindow.h"

#include "gui/AccessibleRoles.h"
#include "gui/KeyboardAccess.h"
#include "gui/resources/artwork/Artwork.h"
#include "gui/LanguageFonts.h"
#include "localization/Localizer.h"
#include "gui/layout/MainWindowLayout.h"
#include "localization/MessageIds.h"
#include "platform/VersionText.h"

#include <QApplication>
#include <QCursor>
#include <QFontInfo>
#include <QMenu>
#include <QPointer>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace MessageIds;

namespace {

constexpr float kClientWidth = 6090;
constexpr float kClientHeight = 3285;

QPointer<AboutWindow> &loadedWindow()
{
    static QPointer<AboutWindow> window;
    return window;
}

// The design's 8.25 pt, or as much larger as the desktop's font is larger than the usual one.
QFont SansSerif825()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8.25 * TwipScaleForFont(QFontInfo(QApplication::font()).pointSizeF()));
    return font;
}

// A number written as the platform writes a non-negative one: a blank in the sign position.
QString WithSignBlank(int number)
{
    return u' ' + QString::number(number);
}

// Language IDs are whole numbers; a tag that is not one changes nothing.
bool LangIdFromTag(const QString &tag, qint32 *langId)
{
    bool ok = false;
    const double value = tag.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < std::numeric_limits<qint32>::min()
        || value > std::numeric_limits<qint32>::max())
        return false;
    *langId = static_cast<qint32>(std::lround(value));
    return true;
}

} // namespace

AboutWindow::AboutWindow(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(artwork::ProgramIcon());
    setAutoFillBackground(true);
    // The window's default font, which labels without a font of their own use.
    setFont(SansSerif825());

    // Twips grow with the font, as the main window's do.
    const double dpi = logicalDpiX() * TwipScaleForFont(QFontInfo(QApplication::font()).pointSizeF());
    auto place = [dpi](QWidget *control, float left, float top, float width, float height) {
        control->setGeometry(PixelsFromTwips(TwipsRect{left, top, width, height}, dpi));
    };
    auto label = [this](const char *name) {
        auto *control = new QLabel(this);
        control->setObjectName(QLatin1StringView(name));
        return control;
    };
    // Picture boxes take exactly the size of their pictures.
    auto picture = [&label, dpi](const char *name, const QPixmap &pixmap, float left, float top) {
        QLabel *control = label(name);
        control->setPixmap(pixmap);
        control->move(PixelsFromTwips(left, dpi), PixelsFromTwips(top, dpi));
        control->resize(pixmap.size());
        return control;
    };

    // cmdOK comes first, so it is first in the tab order and has the focus when the window opens.
    cmdOK = new QPushButton(this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    place(cmdOK, 4680, 2760, 1275, 375);

    picHalcyonLogo = picture("picHalcyonLogo", artwork::HalcyonLogo(), 180, 60);

    lblVersionTitle = label("lblVersionTitle");
    QFont bold = SansSerif825();
    bold.setBold(true);
    lblVersionTitle->setFont(bold);
    lblVersionTitle->setAlignment(Qt::AlignRight | Qt::AlignTop);
    place(lblVersionTitle, 3240, 300, 975, 195);

    lblVersion = label("lblVersion");
    lblVersion->setText(QStringLiteral(" "));
    place(lblVersion, 4260, 300, 1755, 255);

    lblCopyright = label("lblCopyright");
    place(lblCopyright, 180, 1140, 5835, 195);
    lblTrademark = label("lblTrademark");
    place(lblTrademark, 180, 1500, 5835, 195);

    lblChangeLanguage = new LinkLabel(this);
    lblChangeLanguage->setObjectName(QStringLiteral("lblChangeLanguage"));
    QFont link = SansSerif825();
    link.setUnderline(true);
    lblChangeLanguage->setFont(link);
    lblChangeLanguage->SetColour(QColor(0, 0, 255));
    connect(lblChangeLanguage, &LinkLabel::activated, this, &AboutWindow::lblChangeLanguage_Click);
    place(lblChangeLanguage, 180, 1860, 2895, 195);

    picVantrellLogo = picture("picVantrellLogo", artwork::VantrellLogo(), 60, 2280);

    lblVantrellAddress1 = label("lblVantrellAddress1");
    place(lblVantrellAddress1, 1680, 2460, 2835, 195);
    lblVantrellAddress2 = label("lblVantrellAddress2");
    place(lblVantrellAddress2, 1680, 2700, 2835, 195);
    lblVantrellAddress3 = label("lblVantrellAddress3");
    place(lblVantrellAddress3, 1680, 2940, 2835, 195);

    // The language menu is never shown as a menu bar, only popped up.
    mnuSelectLanguage = new QMenu(this);
    mnuSelectLanguage->setObjectName(QStringLiteral("mnuSelectLanguage"));
    addLanguageItem(QStringLiteral("LanguageList"));

    connect(cmdOK, &QPushButton::clicked, this, &AboutWindow::cmdOK_Click);

    setFixedSize(PixelsFromTwips(kClientWidth, dpi), PixelsFromTwips(kClientHeight, dpi));
    Form_Load();
}

QAction *AboutWindow::addLanguageItem(const QString &caption)
{
    QAction *item = mnuSelectLanguage->addAction(caption);
    const int index = static_cast<int>(mnuLanguageList.size());
    item->setObjectName(QStringLiteral("mnuLanguageList_%1").arg(index));
    connect(item, &QAction::triggered, this, [this, index] { mnuLanguageList_Click(index); });
    mnuLanguageList.append(item);
    return item;
}

AboutWindow *AboutWindow::ShowAbout(QWidget *owner)
{
    if (!loadedWindow())
        loadedWindow() = new AboutWindow(owner);
    AboutWindow *window = loadedWindow();
    // Modal without blocking the caller: the rest of the program takes no input while it is shown.
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    window->raise();
    window->activateWindow();
    window->cmdOK->setFocus();
    return window;
}

AboutWindow *AboutWindow::Loaded()
{
    return loadedWindow();
}

QString AboutWindow::VersionLabelText(int major, int minor, int revision)
{
    return WithSignBlank(major) + myLoadResString(resVersionDot) + QString::number(minor) + myLoadResString(resBuild)
        + WithSignBlank(revision);
}

void AboutWindow::frmAbout_Auto_Init()
{
    setWindowTitle(myLoadResString(resAppTitle));
    // The caption is the program's name, as the help window's is; what a screen reader announces
    // tells the two apart.
    setAccessibleName(WithoutAccessKey(myLoadResString(resAbout)) + QStringLiteral(" - ")
                      + myLoadResString(resAppTitle));
    picHalcyonLogo->setAccessibleName(myLoadResString(resProductLogoName));
    picVantrellLogo->setAccessibleName(myLoadResString(resCompanyLogoName));
    cmdOK->setText(myLoadResString(resOK));
    lblVantrellAddress2->setText(myLoadResString(resAddressCityState));
    lblVantrellAddress3->setText(myLoadResString(resAddressCountry));
    lblChangeLanguage->setText(myLoadResString(resChangeLanguage));
    lblTrademark->setText(myLoadResString(resTrademark));
    lblCopyright->setText(myLoadResString(resLegalNotice));
    lblVantrellAddress1->setText(myLoadResString(resCompanyName));
    lblVersionTitle->setText(myLoadResString(resVersionLabel));
    mnuSelectLanguage->setTitle(myLoadResString(resSelectLanguage));
    // With a larger font a row is as tall as its text; with the usual one the design stays exact.
    if (TwipScaleForFont(QFontInfo(QApplication::font()).pointSizeF()) > 1) {
        for (QLabel *row : findChildren<QLabel *>()) {
            if (row->pixmap().isNull())
                row->resize(row->width(), std::max(row->height(), row->sizeHint().height()));
        }
    }
}

void AboutWindow::Form_Load()
{
    frmAbout_Auto_Init();

    const versiontext::ProgramVersion version = versiontext::Program();
    lblVersion->setText(VersionLabelText(version.major, version.minor, version.revision));

    // Never empty afterwards: with no module found it holds one empty code, the built-in table.
    InitalizeLanguages();

    // One module or none leaves nothing to choose.
    if (LoadedLanguages.size() == 1) {
        mnuLanguageList.at(0)->setText(myLoadResString(resNoLoadedLanguages));
        mnuLanguageList.at(0)->setData(QStringLiteral("1033"));
        return;
    }
    for (qsizetype i = 0; i < LoadedLanguages.size(); ++i) {
        QAction *item = i == 0 ? mnuLanguageList.at(0) : addLanguageItem(QString());
        item->setText(GetLanguageNameFromCode(LoadedLanguages.at(i)));
        item->setData(u' ' + QString::number(CodeToLangID(LoadedLanguages.at(i))));
    }
}

void AboutWindow::lblChangeLanguage_Click()
{
    // At the mouse pointer when the mouse is on the link, else (from the keyboard) under the link.
    const QPoint pointer = QCursor::pos();
    const bool byMouse = lblChangeLanguage->rect().contains(lblChangeLanguage->mapFromGlobal(pointer));
    mnuSelectLanguage->popup(byMouse ? pointer
                                     : lblChangeLanguage->mapToGlobal(lblChangeLanguage->rect().bottomLeft()));
}

void AboutWindow::mnuLanguageList_Click(int index)
{
    setCursor(Qt::WaitCursor);

    qint32 langId = 0;
    if (index >= 0 && index < mnuLanguageList.size()
        && LangIdFromTag(mnuLanguageList.at(index)->data().toString(), &langId))
        CurrentLangID = langId;

    InitalizeLanguages();

    for (QWidget *window : ProgramWindows()) {
        ApplyFormFonts(window);
        // A window takes part by offering "<its name>_Auto_Init"; one without it is skipped.
        const QByteArray operation = window->objectName().toLatin1() + "_Auto_Init";
        if (window->metaObject()->indexOfMethod(operation + "()") >= 0)
            QMetaObject::invokeMethod(window, operation.constData(), Qt::DirectConnection);
        window->update();
        for (QWidget *control : window->findChildren<QWidget *>())
            control->update();
    }

    unsetCursor();
}

void AboutWindow::cmdOK_Click()
{
    hide();
}
