#include "gui/Program.h"

#include "platform/ErrorText.h"
#include "localization/Localizer.h"
#include "gui/MainWindow.h"
#include "localization/MessageIds.h"
#include "gui/platform/MessageBox.h"
#include "gui/platform/ProcessEnd.h"
#include "platform/ProgramFolder.h"
#include "platform/SettingsStore.h"

#include <cmath>
#include <functional>

namespace Program {

using namespace MessageIds;

namespace {

    MainWindow *&mainFormSlot()
    {
        static MainWindow *form = nullptr;
        return form;
    }

    const QString kSection = QStringLiteral("Settings");

    // The numbers the settings routines report their failures with.
    constexpr int kTypeMismatch = 13;

    void showSettingsError(const SettingsError &error, const QString &tail)
    {
        platform::ShowMessageBox(
            {ComposeErrorText(myLoadResString(resErrorPrefix), error.number, error.description, tail), QString(),
             platform::MbOkOnly},
            Window());
    }

    void saveOne(const QString &key, const QString &value)
    {
        SettingsError error;
        if (!SaveSetting(ExecutableBaseName(), kSection, key, value, &error))
            showSettingsError(error, QStringLiteral(") in procedure SaveSettings of Module Module1"));
    }

    QString twipsText(float twips)
    {
        return QString::number(static_cast<qint64>(std::lround(twips)));
    }

    // A key that is not there leaves the coordinate alone: applying the current value would pin the
    // window where it stands and take the choice of place from the window manager. A number that no
    // window can have (not finite, not whole, beyond any screen) counts as not there.
    void loadOne(const QString &key, double dotsPerInch, const std::function<void(float)> &apply)
    {
        const QString tail = QStringLiteral(") in procedure LoadSettings of Module Module1");
        SettingsError error;
        const QString text = GetSetting(ExecutableBaseName(), kSection, key, QString(), &error);
        if (error.number != 0) {
            showSettingsError(error, tail);
            return;
        }
        if (text.isNull())
            return;
        bool isNumber = false;
        const double value = text.trimmed().toDouble(&isNumber);
        if (!isNumber) {
            showSettingsError(
                {kTypeMismatch, QStringLiteral("Type mismatch: \"%1\" under %2 is not a number").arg(text, key)}, tail);
            return;
        }
        if (IsScreenTwips(value, dotsPerInch))
            apply(static_cast<float>(value));
    }

} // namespace

MainWindow *Window()
{
    return mainFormSlot();
}

void SetWindow(MainWindow *form)
{
    mainFormSlot() = form;
}

void ExitProgram()
{
    // A reading thread must not post to the application while it is torn down.
    if (MainWindow *form = Window())
        form->StopReading();
    SaveSettings();
    platform::EndProcess(0);
}

void SaveSettings()
{
    MainWindow *form = Window();
    if (form == nullptr)
        return;
    // A window that is not shown yet and was never moved has no place of its own: the window
    // manager chooses it when the window appears. Storing that 0,0 would pin every later start to
    // the corner, so the position waits for a real one (the exit stores it).
    if (form->isVisible() || form->testAttribute(Qt::WA_Moved)) {
        saveOne(QStringLiteral("FormLeft"), twipsText(form->FormLeft()));
        saveOne(QStringLiteral("FormTop"), twipsText(form->FormTop()));
    }
    saveOne(QStringLiteral("FormWidth"), twipsText(form->FormWidth()));
    saveOne(QStringLiteral("FormHeight"), twipsText(form->FormHeight()));
    saveOne(QStringLiteral("EXEPath"), ProgramFolder());
}

void LoadSettings()
{
    MainWindow *form = Window();
    if (form == nullptr)
        return;
    const double dpi = form->logicalDpiX();
    loadOne(QStringLiteral("FormLeft"), dpi, [form](float v) { form->SetFormLeft(v); });
    loadOne(QStringLiteral("Formtop"), dpi, [form](float v) { form->SetFormTop(v); });
    loadOne(QStringLiteral("FormWidth"), dpi, [form](float v) { form->SetFormWidth(v); });
    loadOne(QStringLiteral("FormHeight"), dpi, [form](float v) { form->SetFormHeight(v); });
}

void DiagOutput(const QString &line)
{
    if (Window() == nullptr)
        SetWindow(new MainWindow); // the main window lives until the program ends
    Window()->DiagOutput(line);
}

} // namespace Program
