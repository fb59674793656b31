// A text is either prepared for conversion or refused, and only a prepared text can be converted.
#include "conversion/ConversionEngine.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <variant>

namespace {

// Convert's arguments after what it converts.
template <typename Converted>
constexpr bool kConvertTakes =
    std::is_invocable_v<decltype(&ConversionEngine::Convert), ConversionEngine &, Converted, const QString &,
                        const QString &, const ConversionTexts &, const ConversionPane &>;

// A prepared text comes from Prepare alone, which gives a refused text none: a refusal, a prompt
// sequence built elsewhere (a too long text's included) or nothing at all is no argument for Convert.
static_assert(kConvertTakes<const PreparedText &>);
static_assert(!kConvertTakes<TextRefusal>);
static_assert(!kConvertTakes<const PromptSequence &>);
static_assert(!std::is_constructible_v<PreparedText, PromptSequence>);
static_assert(!std::is_default_constructible_v<PreparedText>);

struct Refused {
    const char *name;
    QString text;
    TextRefusal refusal;
    QString messageHas;
};

} // namespace

TEST(PreparedText, ARefusedTextHasNoSequence)
{
    const Refused rows[] = {
        {"empty", QString(), TextRefusal::Empty, QStringLiteral("You must first enter some text")},
        {"one character too long", QString(kLongestPromptText + 1, QLatin1Char('a')), TextRefusal::TooLong,
         QString::number(kLongestPromptText)},
    };
    for (const Refused &row : rows) {
        const auto prepared = ConversionEngine::Prepare(row.text);
        EXPECT_FALSE(std::holds_alternative<PreparedText>(prepared)) << row.name;
        ASSERT_TRUE(std::holds_alternative<TextRefusal>(prepared)) << row.name;
        EXPECT_EQ(std::get<TextRefusal>(prepared), row.refusal) << row.name;
        EXPECT_TRUE(ConversionEngine::RefusalMessage(row.refusal).contains(row.messageHas)) << row.name;
    }
}

TEST(PreparedText, AnAcceptedTextCarriesItsSequence)
{
    for (const QString &text : {QStringLiteral("Hi\r\nGA"), QString(kLongestPromptText, QLatin1Char('a'))}) {
        const auto prepared = ConversionEngine::Prepare(text);
        ASSERT_TRUE(std::holds_alternative<PreparedText>(prepared));
        const PromptSequence &sequence = std::get<PreparedText>(prepared).Sequence();
        const PromptSequence expected = BuildPromptList(text);
        EXPECT_EQ(sequence.Prompts, expected.Prompts);
        EXPECT_EQ(sequence.NewText, expected.NewText);
        EXPECT_FALSE(sequence.NewText.isEmpty());
    }
}
