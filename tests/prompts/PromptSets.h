// Prompt sets to test against: the one the build wrote into the program folder (8000 Hz), and sets
// made by the synthesiser at other rates into the test's temporary folder.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

struct PromptFile {
    QString name;
    bool silent = false;
    std::uint8_t code = 0; // Baudot code, when not silent
};

// Every file the table asks for, table rows first, then the control prompts.
QList<PromptFile> ExpectedPromptFiles();

// The folder that holds the prompt set of `rate`, synthesised on first use; empty when that failed.
QString PromptSetFolder(int rate);

// A fresh empty folder under the test's temporary folder.
QString FreshFolder(const QString &name);
