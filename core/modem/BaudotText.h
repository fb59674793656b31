// Turns received US TTY codes into text as a TTY prints it, following the LTRS and FIGS shifts.
#pragma once

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

// How the case of what follows a space in figures case is decided.
enum class BaudotSpaceCase {
    LookAhead, // held back until the sender shows its kind: reading a whole recording
    AtOnce,    // decided as the space is printed: listening live, where nothing may wait (and a word
               // begun in doubt is printed as it comes, then put right; see below)
};

class BaudotText {
public:
    explicit BaudotText(BaudotSpaceCase spaceCase = BaudotSpaceCase::LookAhead)
        : m_atOnce(spaceCase == BaudotSpaceCase::AtOnce)
    {
    }

    // Appends what `code` prints to `text`; shifts print nothing. A carriage return and a line feed
    // print as themselves (a TTY's line break is the pair), the blank code as "~" (the notation in
    // which it is typed), the figures-case bell as U+0007.
    void Receive(std::uint8_t code, QString &text);
    // The same, and for each character it prints, `at` (where the code was heard, say) is appended
    // to `printedAt`; characters held back keep the `at` of their own code.
    void Receive(std::uint8_t code, std::int64_t at, QString &text, std::vector<std::int64_t> &printedAt);
    // The same for a code that came damaged (its best guess), or that follows where a character
    // was lost: a shift may have been lost there (see below).
    void ReceiveAfterDoubt(std::uint8_t code, std::int64_t at, QString &text, std::vector<std::int64_t> &printedAt);

    // Decided at once: the characters printed last that belong to a word begun in doubt and may yet
    // be put right when it is judged (0: none), and the `at` of its first code.
    qsizetype Unsettled() const { return m_wordShown; }
    std::int64_t UnsettledSince() const { return m_word.empty() ? 0 : m_word.front().code.at; }
    // Decided at once: the word begun in doubt is judged now, without waiting for its end.
    void JudgeWord(QString &text, std::vector<std::int64_t> &printedAt);
    // Decided at once, a word put right takes back what was printed of it: from `text` and
    // `printedAt`, and where it was printed into an earlier `text`, this many characters before
    // that text's start (counted since the last call).
    qsizetype TakeWithdrawn() { return std::exchange(m_withdrawn, 0); }

    // The end of the call: prints what was held back (see below).
    void Finish(QString &text);
    void Finish(QString &text, std::vector<std::int64_t> &printedAt);
    // The carrier went off: what was held back is printed and the case goes back to letters, as a
    // TTY's does; what was learnt of the sender's kind is kept.
    void CarrierEnded(QString &text, std::vector<std::int64_t> &printedAt);

private:
    // After a space in figures case senders part ways: some take it as a return to letters (unshift
    // on space) and send FIGS again before the next figure, others stay in figures and send LTRS
    // before the next letter. Until the sender shows which kind it is, the characters after such a
    // space are held back; the next shift code tells, because neither kind sends a shift it does not
    // need. Unshift on space is taken when nothing tells.
    //
    // Decided at once, the case after such a space is letters (unshift on space, as most TTYs and
    // minimodem send) until the sender shows that it keeps the case: it sends LTRS while, by that
    // rule, the receiver is already in letters, before any other shift. From then on the call keeps
    // figures over spaces; a FIGS there instead confirms unshift on space. A sender that keeps the
    // case thus prints its first figures after such a space as letters, and every later one right.
    //
    // A shift lost on the line (dropped, or damaged and guessed as another code) leaves a TTY in
    // the wrong case until the next shift or, under unshift on space, the next space in figures.
    // Where a code came in doubt, the word it begins (to the next space, line break or shift) is
    // judged when it ends: read in figures, a word of two or more codes with a vowel among its
    // letters and fewer digits than half its codes was sent in letters (the LTRS before it lost);
    // read in letters, a whole word (after a space, say) of three or more codes without a vowel
    // and more than half digits in figures was sent in figures ("(212)" reads "KWQWL"): the rest
    // of a word damaged in the middle is not taken for a number. The case then stays as the lost shift
    // would have left it; a damaged code at the start of such a word, one bit from that shift,
    // was the shift. Never where no code came in doubt. Decided at once, such a word is printed as
    // it comes, for a live line waits for nothing, and put right where it is judged to be in the
    // other case; it is judged when it ends, when the caller sees the carrier go (JudgeWord), or
    // after a time the caller sets, so a correction never comes long after the word was shown.
    enum class SpaceRule { Unknown, Unshifts, KeepsCase };

    struct Code {
        std::uint8_t code;
        std::int64_t at;
        bool doubt = false; // damaged, or after a character lost
    };
    struct WordCode {
        Code code;
        bool figures; // the case it came in
    };

    void receive(Code code, QString &text, std::vector<std::int64_t> *printedAt);
    void print(Code code, QString &text, std::vector<std::int64_t> *printedAt);
    bool put(Code code, bool figures, QString &text, std::vector<std::int64_t> *printedAt);
    void withdraw(qsizetype count, QString &text, std::vector<std::int64_t> *printedAt);
    void endWord(QString &text, std::vector<std::int64_t> *printedAt);
    void settle(SpaceRule rule, QString &text, std::vector<std::int64_t> *printedAt);

    void receiveAtOnce(Code code, QString &text, std::vector<std::int64_t> *printedAt);

    bool m_atOnce;
    bool m_figures = false; // a TTY is in letters case when the call begins
    // Decided at once: letters taken after a space in figures, and no shift heard since.
    bool m_unshiftedOnSpace = false;
    SpaceRule m_spaceRule = SpaceRule::Unknown;
    bool m_holding = false;
    std::vector<Code> m_held;
    // The word begun by a code in doubt, judged when it ends.
    bool m_doubtfulWord = false;
    bool m_wordWhole = false; // it began after a space or a line break, or with the call
    std::vector<WordCode> m_word;
    qsizetype m_wordShown = 0; // decided at once: what was printed of it
    qsizetype m_withdrawn = 0; // taken back from before the text of the call that put a word right
    bool m_afterBreak = true;  // nothing printed yet, or a space or line break last
};
