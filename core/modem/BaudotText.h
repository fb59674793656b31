// Turns received US TTY codes into text as a TTY prints it, following the LTRS and FIGS shifts.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class BaudotText {
public:
    // Appends what `code` prints to `text`; shifts print nothing. A carriage return and a line feed
    // print as themselves (a TTY's line break is the pair), the blank code as "~" (the notation in
    // which it is typed), the figures-case bell as U+0007.
    void Receive(std::uint8_t code, QString &text);
    // The same, and for each character it prints, `at` (where the code was heard, say) is appended
    // to `printedAt`; characters held back keep the `at` of their own code.
    void Receive(std::uint8_t code, std::int64_t at, QString &text, std::vector<std::int64_t> &printedAt);

    // The end of the call: prints what was held back (see below).
    void Finish(QString &text);
    void Finish(QString &text, std::vector<std::int64_t> &printedAt);

private:
    // After a space in figures case senders part ways: some take it as a return to letters (unshift
    // on space) and send FIGS again before the next figure, others stay in figures and send LTRS
    // before the next letter. Until the sender shows which kind it is, the characters after such a
    // space are held back; the next shift code tells, because neither kind sends a shift it does not
    // need. Unshift on space is taken when nothing tells.
    enum class SpaceRule { Unknown, Unshifts, KeepsCase };

    struct Code {
        std::uint8_t code;
        std::int64_t at;
    };

    void receive(Code code, QString &text, std::vector<std::int64_t> *printedAt);
    void print(Code code, QString &text, std::vector<std::int64_t> *printedAt);
    void settle(SpaceRule rule, QString &text, std::vector<std::int64_t> *printedAt);

    bool m_figures = false; // a TTY is in letters case when the call begins
    SpaceRule m_spaceRule = SpaceRule::Unknown;
    bool m_holding = false;
    std::vector<Code> m_held;
};
