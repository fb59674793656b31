// The About window: version, the maker's lines and logos, and the choice of the language of every
// window of the program.
#pragma once

#include "gui/AccessibleRoles.h"

#include <QDialog>
#include <QList>

class QAction;
class QLabel;
class QMenu;
class QPushButton;

class AboutWindow : public QDialog {
    Q_OBJECT

public:
    explicit AboutWindow(QWidget *parent = nullptr);

    // The one About window: loads it (building its language menu) unless it is loaded, then shows
    // it modally over `owner`. OK hides it and keeps it loaded; the close box unloads it.
    static AboutWindow *ShowAbout(QWidget *owner);
    // The loaded About window, or null.
    static AboutWindow *Loaded();

    // Sets every translatable text of the window from the message table.
    // A language switch calls it by the window's object name, "frmAbout" + "_Auto_Init".
    Q_INVOKABLE void frmAbout_Auto_Init();

    // The text of the version label for a version: " 1" "." "0" " Build " " 6".
    static QString VersionLabelText(int major, int minor, int revision);

    QLabel *picHalcyonLogo = nullptr;
    QLabel *lblVersionTitle = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblCopyright = nullptr;
    QLabel *lblTrademark = nullptr;
    LinkLabel *lblChangeLanguage = nullptr; // takes the focus; Enter, Space or a click open the menu
    QLabel *picVantrellLogo = nullptr;
    QLabel *lblVantrellAddress1 = nullptr;
    QLabel *lblVantrellAddress2 = nullptr;
    QLabel *lblVantrellAddress3 = nullptr;
    QPushButton *cmdOK = nullptr;
    QMenu *mnuSelectLanguage = nullptr;
    QList<QAction *> mnuLanguageList; // each item's tag (its data) holds the language ID as text

public slots:
    void lblChangeLanguage_Click();
    void mnuLanguageList_Click(int index);
    void cmdOK_Click();

private:
    void Form_Load();
    QAction *addLanguageItem(const QString &caption);
};
