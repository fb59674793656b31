// The translations that ship in the program folder: complete, in their language, and readable.
#include "localization/BuiltinMessages.h"
#include "localization/LanguageCodes.h"
#include "localization/MessageIds.h"
#include "ModuleFiles.h"
#include "localization/PeStringTable.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using MessageIds::resLast;

QString BuiltIn(qint32 id)
{
    return QString::fromUtf16(BuiltinMessageText(id));
}

class ShippedModule : public ::testing::TestWithParam<std::string> {
protected:
    QString code() const { return QString::fromStdString(GetParam()); }
    std::optional<PeStringTable> read() const
    {
        const auto bytes = ReadBytes(ShippedModulePath(code()));
        EXPECT_FALSE(bytes.empty()) << GetParam();
        // A genuine 32-bit Windows library: MZ, PE, i386 machine, PE32 optional header.
        EXPECT_EQ(bytes.at(0), 'M');
        const std::uint32_t pe = bytes.at(0x3C) | bytes.at(0x3D) << 8;
        EXPECT_EQ(bytes.at(pe + 4) | bytes.at(pe + 5) << 8, 0x014C);
        EXPECT_EQ(bytes.at(pe + 24) | bytes.at(pe + 25) << 8, 0x010B);
        return ParsePeStringTable(bytes, static_cast<std::uint16_t>(CodeToLangID(code())));
    }
    QString text(const PeStringTable &table, qint32 id) const
    {
        const auto found = table.texts.find(static_cast<std::uint16_t>(id));
        return found == table.texts.end() ? QString() : QString::fromStdU16String(found->second);
    }
};

TEST_P(ShippedModule, HoldsEveryMessageInItsLanguage)
{
    const auto table = read();
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->language, CodeToLangID(code()));
    EXPECT_EQ(table->texts.size(), BuiltinMessageIds().size());
    for (qint32 id : BuiltinMessageIds())
        EXPECT_FALSE(text(*table, id).isEmpty()) << GetParam() << ' ' << id;
    // The update messages leave the place of the host that was asked, and the too-long refusal the
    // place of the number, to the program: exactly once each.
    for (qint32 id :
         {MessageIds::resUpdateAvailableQuestion, MessageIds::resHomePageUnreachable, MessageIds::resTextTooLong})
        EXPECT_EQ(text(*table, id).count(QStringLiteral("%1")), 1)
            << GetParam() << ' ' << text(*table, id).toStdString();
    EXPECT_TRUE(text(*table, 36).endsWith(QStringLiteral("%1")));
    EXPECT_FALSE(text(*table, 12).contains(QLatin1Char('@')));
    // The legal line keeps its reservation of rights in every language.
    EXPECT_GT(text(*table, 17).size(), BuiltIn(15).size() + 20) << text(*table, 17).toStdString();
    // Every button and menu caption keeps exactly one access key where the English one has one.
    for (qint32 id : {1, 2, 19})
        EXPECT_EQ(text(*table, id).count(QLatin1Char('&')), 1) << GetParam() << ' ' << id;
    // Texts that are glued to what follows keep their blanks.
    EXPECT_TRUE(text(*table, 0).startsWith(QLatin1Char(' ')) && text(*table, 0).endsWith(QLatin1Char(' ')));
    EXPECT_TRUE(text(*table, 20).endsWith(QLatin1Char(' ')));
}

// Every shipped language, as the build's list names them.
std::vector<std::string> ShippedLanguages()
{
    std::vector<std::string> codes;
    std::stringstream list(QUILLSONG_LANGUAGE_CODES);
    for (std::string code; std::getline(list, code, ',');)
        codes.push_back(code);
    return codes;
}
const std::vector<std::string> kShippedLanguages = ShippedLanguages();

INSTANTIATE_TEST_SUITE_P(Translations, ShippedModule, ::testing::ValuesIn(kShippedLanguages));

TEST(ShippedTranslations, AreTranslated)
{
    struct Case {
        const char *code;
        qint32 id;
        const char16_t *text;
    };
    const Case cases[] = {
        {"FRA", 1, u"&Parcourir..."},
        {"FRA", 2, u"&Créer le fichier"},
        {"FRA", 13, u"Changer de langue"},
        {"FRA", 17, u"© 2003-2025 Vantrell Halcyon. Tous droits réservés."},
        {"FRA", 22, u"Fichier"},
        {"DEU", 1, u"&Ändern..."},
        {"DEU", 23, u"Hilfe"},
        {"DEU", 30, u"Sprache auswählen"},
        {"DEU", 17, u"© 2003-2025 Vantrell Halcyon. Alle Rechte vorbehalten."},
        {"ESN", 2, u"&Crear archivo WAV"},
        {"ESN", 23, u"Ayuda"},
        {"ESN", 39, u"Versión:"},
        {"ESN", 17, u"© 2003-2025 Vantrell Halcyon. Todos los derechos reservados."},
        {"ENU", 17, u"© 2003-2025 Vantrell Halcyon. All rights reserved."},
    };
    for (const Case &c : cases) {
        const auto table = ParsePeStringTable(ReadBytes(ShippedModulePath(QString::fromLatin1(c.code))),
                                              static_cast<std::uint16_t>(CodeToLangID(QString::fromLatin1(c.code))));
        ASSERT_TRUE(table.has_value()) << c.code;
        EXPECT_EQ(table->texts.at(static_cast<std::uint16_t>(c.id)), c.text) << c.code << ' ' << c.id;
    }
}

TEST(ShippedTranslations, TtyEnglishIsTheEnglishInCapitals)
{
    const auto table = ParsePeStringTable(ReadBytes(ShippedModulePath(QStringLiteral("ENX"))), kTtyEnglishLangID);
    ASSERT_TRUE(table.has_value());
    for (qint32 id : BuiltinMessageIds())
        EXPECT_EQ(QString::fromStdU16String(table->texts.at(static_cast<std::uint16_t>(id))), BuiltIn(id).toUpper())
            << id;
}

} // namespace
