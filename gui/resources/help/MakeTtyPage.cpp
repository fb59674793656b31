// Writes the TTY/TDD English help page from the US English one: every text in capitals, as a TTY
// shows it, except what must be typed or is printed as it is (inside <code> and <pre>); tags,
// entities and comments stay as they are, the "other languages" marker goes.
// usage: MakeTtyPage <Quillsong_ENU.htm> <Quillsong_ENX.htm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// Where the English page lists the other languages; the TTY page has no such list.
constexpr const char *kOtherLanguages = "<!-- other languages -->";

bool StartsWithAt(const std::string &text, std::size_t at, const char *prefix)
{
    return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

std::string LowerCase(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string TtyPage(const std::string &page)
{
    std::string out;
    int verbatim = 0; // depth of <code> and <pre>
    std::size_t at = 0;
    while (at < page.size()) {
        const char c = page[at];
        if (StartsWithAt(page, at, kOtherLanguages)) {
            at += std::char_traits<char>::length(kOtherLanguages);
            if (at < page.size() && page[at] == '\n')
                ++at; // with its line
            continue;
        }
        if (StartsWithAt(page, at, "<!--")) {
            const std::size_t end = page.find("-->", at);
            const std::size_t next = end == std::string::npos ? page.size() : end + 3;
            out.append(page, at, next - at);
            at = next;
            continue;
        }
        if (c == '<') {
            const std::size_t end = page.find('>', at);
            const std::size_t next = end == std::string::npos ? page.size() : end + 1;
            const std::string tag = LowerCase(page.substr(at, next - at));
            if (tag.rfind("<code", 0) == 0 || tag.rfind("<pre", 0) == 0)
                ++verbatim;
            else if ((tag.rfind("</code", 0) == 0 || tag.rfind("</pre", 0) == 0) && verbatim > 0)
                --verbatim;
            // The title says which page this is.
            if (tag == "</title>")
                out += " (TTY/TDD)";
            out.append(page, at, next - at);
            at = next;
            continue;
        }
        if (c == '&') {
            const std::size_t end = page.find(';', at);
            if (end != std::string::npos && end - at <= 10) {
                out.append(page, at, end + 1 - at);
                at = end + 1;
                continue;
            }
        }
        out += verbatim > 0 ? c : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        ++at;
    }
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fputs("usage: MakeTtyPage <Quillsong_ENU.htm> <Quillsong_ENX.htm>\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in || page.empty()) {
        std::fprintf(stderr, "MakeTtyPage: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string temporary = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << TtyPage(page);
        if (!out.flush()) {
            std::fprintf(stderr, "MakeTtyPage: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "MakeTtyPage: cannot replace %s\n", argv[2]);
        return 1;
    }
    return 0;
}
