// Keyboard access to the windows: access keys given to captions as they are shown, and Enter on a
// focused button pressing it as Space does.
#pragma once

#include <QString>
#include <QStringList>

class QAbstractButton;
class QAbstractScrollArea;
class QComboBox;

// The captions with an access key each ("&" before it), unique among them: a caption that brings
// its own key keeps it, the others take the first free letter that starts a word, else any free
// letter or digit. A caption left without a free letter gets none. The message table's texts stay
// as they are; this is what is shown.
QStringList WithAccessKeys(const QStringList &captions);

// The caption without its access key marker, as a screen reader or a test reads it.
QString WithoutAccessKey(const QString &caption);

// Enter and Return on the focused `button` press it. A button that is nobody's default takes no
// Enter otherwise; this makes Enter act where the focus is, never elsewhere.
void EnterPresses(QAbstractButton *button);

// A multi-line box shows where the focus is: its frame takes the highlight colour while it has the
// focus (the style draws no focus on such boxes by itself). The frame keeps its width either way,
// so the text does not move.
void ShowFocusFrame(QAbstractScrollArea *box);

// A list's current entry is also its selected one, so a screen reader reads the list with its
// value ("Sound output: combo box, Default device"), not as an empty list.
void SelectCurrentEntry(QComboBox *list);
