// What the window tests that convert share: the main window over a program folder of their own, the
// message boxes it showed, and pressing "&Create WAV File".
#pragma once

#include "ConvertTestSupport.h"
#include "gui/MainWindow.h"
#include "gui/platform/MessageBox.h"
#include "gui/platform/ProcessEnd.h"
#include "platform/ProgramFolder.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

class WindowConversionTest : public QObject {
protected:
    QList<platform::MessageBoxCall> m_boxes;
    std::unique_ptr<ProgramFolderCopy> m_folder;
    std::unique_ptr<MainWindow> m_form;

    // Boxes are recorded and answered OK; the process is never ended.
    void answerTheSeams()
    {
        QApplication::setApplicationName(QStringLiteral("Quillsong"));
        platform::SetMessageBoxHandler([this](const platform::MessageBoxCall &call) {
            m_boxes.append(call);
            return platform::MbAnswerOk;
        });
        platform::SetProcessEndHandler([](int) {});
    }

    // A fresh main window over a program folder of its own, and something else on the clipboard.
    void openTheWindow()
    {
        m_boxes.clear();
        m_folder = std::make_unique<ProgramFolderCopy>();
        SetProgramFolder(m_folder->path());
        m_form = std::make_unique<MainWindow>();
        m_form->frmMain_Auto_Init();
        QGuiApplication::clipboard()->setText(QStringLiteral("what was there before"));
    }

    // Types `text`, names `output`, presses "&Create WAV File" and waits for the conversion to end.
    void convert(const QString &text, const QString &output)
    {
        m_form->txtInputText->setPlainText(text);
        m_form->txtOutputFileName->setText(output);
        QTest::mouseClick(m_form->cmdConstructWavFromString, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->Converting(), 120000);
    }

    QString pane() const { return m_form->txtDiag->toPlainText(); }
    QString output(const QString &name) const { return QDir::tempPath() + QLatin1Char('/') + name; }
};
