#include "gui/UpdateCheck.h"

#include "platform/ErrorText.h"
#include "localization/Localizer.h"
#include "localization/MessageIds.h"
#include "gui/PageDownload.h"
#include "gui/platform/MessageBox.h"
#include "gui/platform/UrlOpener.h"
#include "platform/ProgramFolder.h"
#include "platform/SettingsStore.h"
#include "localization/ToolsHost.h"
#include "platform/VersionText.h"

#include <QApplication>
#include <QScopeGuard>
#include <QUrl>

using namespace MessageIds;

namespace {

// The number and description a split that cannot be done is reported with.
constexpr int kInvalidProcedureCall = 5;

const QByteArray kUserAgent = QByteArrayLiteral("HTTP Generic");

QWidget *DialogParent()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) ? QApplication::activeWindow() : nullptr;
}

void ShowOk(const QString &text)
{
    platform::ShowMessageBox({text, QString(), platform::MbOkOnly}, DialogParent());
}

// The host the user's settings name, when it is a plain host with an optional port; anything
// else (a path, user name, scheme) is not taken, so the address keeps its fixed form.
QString UserToolsHost()
{
    QString stored =
        GetSetting(ExecutableBaseName(), QStringLiteral("Settings"), QStringLiteral("ToolsHost"), QString()).trimmed();
    if (stored.isEmpty())
        return {};
    QUrl probe;
    probe.setScheme(QStringLiteral("http"));
    probe.setAuthority(stored, QUrl::StrictMode);
    if (!probe.isValid() || probe.host().isEmpty() || !probe.userInfo().isEmpty()
        || probe.authority() != stored.toLower())
        return {};
    return stored;
}

// The host the check asks: the user's, else the built-in one.
QString ConsultedToolsHost()
{
    const QString host = UserToolsHost();
    return host.isEmpty() ? ToolsHost() : host;
}

// Message `id` naming the host that was asked, filled in now (TTY English writes it in capitals,
// like the rest of its texts), so the message never names another site than the one consulted.
QString MessageNamingHost(qint32 id)
{
    const QString host = ConsultedToolsHost();
    return myLoadResString(id).replace(QStringLiteral("%1"),
                                       CurrentLangID == kTtyEnglishLangID ? host.toUpper() : host);
}

} // namespace

QString GetHomePageUrl()
{
    return QStringLiteral("http://") + ConsultedToolsHost() + QStringLiteral("/App_Quillsong.htm");
}

QString GetUrlText(const QString &address)
{
    // The windows answer while the page comes; the cursor says that something is on its way.
    const bool windows = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    if (windows)
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    const PageDownload page = DownloadPage(QUrl(address), kUserAgent);
    if (windows)
        QGuiApplication::restoreOverrideCursor();
    return page.ok ? QString::fromLocal8Bit(page.body) : QString();
}

QString PadVersionString(const QString &version)
{
    const versiontext::PadResult result = versiontext::PadVersion(version);
    if (result.failed) {
        ShowOk(ComposeErrorText(myLoadResString(resErrorPrefix), kInvalidProcedureCall,
                                QStringLiteral("Invalid procedure call or argument"),
                                QStringLiteral(") in procedure PadVersionString of Module modUpdateCheck")));
    }
    return result.padded;
}

QString GetVersionFromPage(const QString &address)
{
    return PadVersionString(versiontext::VersionRunFromPage(GetUrlText(address)));
}

void CheckForUpdatedVersion()
{
    // The window answers while a check waits for the page: a second request then adds nothing.
    static bool checking = false;
    if (checking)
        return;
    checking = true;
    const auto done = qScopeGuard([] { checking = false; });

    const QString published = GetVersionFromPage(GetHomePageUrl());
    const QString running = PadVersionString(versiontext::RunningVersionText(versiontext::Program()));

    if (published.isEmpty()) {
        ShowOk(MessageNamingHost(resHomePageUnreachable));
    } else if (QString::compare(running, published, Qt::CaseSensitive) < 0) {
        const platform::MessageBoxAnswer answer =
            platform::ShowMessageBox({MessageNamingHost(resUpdateAvailableQuestion),
                                      myLoadResString(resUpdateAvailableTitle), platform::MbOkCancel},
                                     DialogParent());
        if (answer == platform::MbAnswerOk)
            platform::OpenUrl(QUrl(GetHomePageUrl()));
    } else {
        ShowOk(myLoadResString(resUpToDate));
    }
}
