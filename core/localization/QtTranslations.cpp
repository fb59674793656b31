/*
 * Keeps the application's Qt translators in step with a chosen language: the earlier set is
 * removed, then a new one is loaded and installed. A static list owns the translators between
 * calls, because Qt is given only pointers to them.
 */
#include "localization/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>
#include <vector>

namespace {

// qtbase holds the texts of the standard buttons and of the file dialog.
constexpr const char *kCatalogs[] = {"qtbase"};

std::vector<std::unique_ptr<QTranslator>> &installed()
{
    static std::vector<std::unique_ptr<QTranslator>> translators;
    return translators;
}

} // namespace

void InstallQtTranslations(const QLocale &language)
{
    if (QCoreApplication::instance() == nullptr)
        return;
    for (const std::unique_ptr<QTranslator> &translator : installed())
        QCoreApplication::removeTranslator(translator.get());
    installed().clear();
    if (language.language() == QLocale::English)
        return;

    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char *catalog : kCatalogs) {
        auto translator = std::make_unique<QTranslator>();
        // A catalog that does not load is passed over, leaving its texts untranslated.
        if (!translator->load(language, QLatin1String(catalog), QStringLiteral("_"), folder))
            continue;
        QCoreApplication::installTranslator(translator.get());
        // Moving the owner does not move the translator itself, so the pointer given to Qt stays
        // valid.
        installed().push_back(std::move(translator));
    }
}
