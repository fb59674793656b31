// The help window: the help page of the current language in a browser, beside the main window.
#pragma once

#include <QWidget>

class QTextBrowser;

class HelpWindow : public QWidget {
    Q_OBJECT

public:
    explicit HelpWindow(QWidget *parent = nullptr);

    // The one help window: loads it (choosing its page) unless it is loaded, then shows it.
    // Closing it unloads it, so the next call loads it afresh.
    static HelpWindow *ShowHelp();
    // The loaded help window, or null.
    static HelpWindow *Loaded();

    // Sets the caption from the message table; called on load and on every language switch.
    // A language switch calls it by the window's object name, "frmHelp" + "_Auto_Init".
    Q_INVOKABLE void frmHelp_Auto_Init();

    // The outer size in twips, as the resize rules see it.
    float FormWidth() const;
    float FormHeight() const;
    void SetFormSize(float widthTwips, float heightTwips);

    QTextBrowser *browserHelp = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void Form_Load();
    void Form_Resize();
    // The page is named by its title, so a screen reader says what it holds.
    void nameThePage();
    // Shrinks the window to the screen's area left to windows when it would be larger, its frame
    // included, and brings a window shown before back onto that area.
    void fitTheScreen();
    // What the window manager's frame adds to the window's size, before it has framed this one too.
    QSize expectedFrame() const;
    double dotsPerInch() const;
};
