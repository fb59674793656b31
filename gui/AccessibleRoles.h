// Roles that Qt's own accessibility gives wrongly for this program's windows and controls: a plain
// top-level widget is exposed as a filler, a progress bar's value is read as a percentage, and a
// label has no action. Installed once, before the first window is shown.
#pragma once

#include <QLabel>
#include <QProgressBar>

void InstallAccessibleRoles();

// A meter whose accessible name carries its reading in words ("Level: -16 dB"): exposed as a text
// without a value, so nothing reads the number as a percentage or reads out every change.
class LevelBar : public QProgressBar {
    Q_OBJECT

public:
    using QProgressBar::QProgressBar;
};

// A label that works as a link: it takes the focus, shows it, and Enter, Space, a click or the
// accessible Press action activate it.
class LinkLabel : public QLabel {
    Q_OBJECT

public:
    // The least contrast of text against its background that reads (WCAG's 4.5:1).
    static constexpr double kLeastContrast = 4.5;

    explicit LinkLabel(QWidget *parent = nullptr);

    // The link's colour as designed. It is shown where it reads on the window's background, in
    // the light palette and the dark alike; where it does not, the palette's link colour is, or
    // else the window's text colour (the underline still marks the link).
    void SetColour(const QColor &colour);

signals:
    void activated();

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showColour();

    QColor m_colour;
};

// The contrast ratio of two colours, 1 to 21, as WCAG defines it from their relative luminance.
double ContrastRatio(const QColor &one, const QColor &other);
