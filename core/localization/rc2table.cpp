// Build tool: turns the STRINGTABLE of a resource script into the C++ source of the built-in
// message table (BuiltinMessageText). Understands the subset translators use: comments,
// preprocessor lines, LANGUAGE, STRINGTABLE ... BEGIN/END with "number, text" rows.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Token {
    enum Kind { Word, Text, Punct, End } kind = End;
    std::string value;
    int line = 0;
};

class Lexer {
public:
    explicit Lexer(std::string source)
        : m_src(std::move(source))
    {
    }

    Token next()
    {
        skipBlanks();
        Token token;
        token.line = m_line;
        if (m_pos >= m_src.size())
            return token;
        const char c = m_src[m_pos];
        if (c == '"') {
            token.kind = Token::Text;
            token.value = readText();
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            token.kind = Token::Word;
            while (m_pos < m_src.size()
                   && (std::isalnum(static_cast<unsigned char>(m_src[m_pos])) || m_src[m_pos] == '_'))
                token.value += m_src[m_pos++];
        } else {
            token.kind = Token::Punct;
            token.value = std::string(1, c);
            ++m_pos;
        }
        return token;
    }

private:
    void skipBlanks()
    {
        bool lineStart = m_pos == 0 || m_src[m_pos - 1] == '\n';
        while (m_pos < m_src.size()) {
            const char c = m_src[m_pos];
            if (c == '\n') {
                ++m_line;
                ++m_pos;
                lineStart = true;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++m_pos;
            } else if ((lineStart && c == '#') || m_src.compare(m_pos, 2, "//") == 0) {
                skipTo("\n");
            } else if (m_src.compare(m_pos, 2, "/*") == 0) {
                const std::size_t end = m_src.find("*/", m_pos + 2);
                const std::size_t stop = end == std::string::npos ? m_src.size() : end + 2;
                for (; m_pos < stop; ++m_pos)
                    m_line += m_src[m_pos] == '\n';
            } else {
                return;
            }
        }
    }

    void skipTo(const char *marker)
    {
        const std::size_t end = m_src.find(marker, m_pos);
        m_pos = end == std::string::npos ? m_src.size() : end;
    }

    // A quoted text: "" stands for one quote; backslash escapes as the resource compiler reads them.
    std::string readText()
    {
        std::string text;
        ++m_pos;
        while (m_pos < m_src.size()) {
            const char c = m_src[m_pos++];
            if (c == '"') {
                if (m_pos < m_src.size() && m_src[m_pos] == '"') {
                    text += '"';
                    ++m_pos;
                    continue;
                }
                return text;
            }
            if (c == '\n')
                throw std::runtime_error("line " + std::to_string(m_line) + ": text not closed");
            if (c == '\\' && m_pos < m_src.size()) {
                const char e = m_src[m_pos++];
                switch (e) {
                case 'n':
                    text += '\n';
                    break;
                case 't':
                    text += '\t';
                    break;
                case 'r':
                    text += '\r';
                    break;
                case 'a':
                    text += '\a';
                    break;
                case '\\':
                    text += '\\';
                    break;
                case '"':
                    text += '"';
                    break;
                default:
                    text += '\\';
                    text += e;
                    break;
                }
                continue;
            }
            text += c;
        }
        throw std::runtime_error("text not closed at end of file");
    }

    std::string m_src;
    std::size_t m_pos = 0;
    int m_line = 1;
};

std::u16string Utf8ToUtf16(const std::string &in, int line)
{
    std::u16string out;
    for (std::size_t i = 0; i < in.size();) {
        const auto b = static_cast<unsigned char>(in[i]);
        char32_t cp = 0;
        int extra = 0;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            extra = 3;
        } else {
            throw std::runtime_error("line " + std::to_string(line) + ": text is not UTF-8");
        }
        if (extra > 0 && i + extra >= in.size())
            throw std::runtime_error("line " + std::to_string(line) + ": text is not UTF-8");
        for (int k = 1; k <= extra; ++k) {
            const auto cont = static_cast<unsigned char>(in[i + k]);
            if ((cont & 0xC0) != 0x80)
                throw std::runtime_error("line " + std::to_string(line) + ": text is not UTF-8");
            cp = (cp << 6) | (cont & 0x3F);
        }
        i += extra + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::map<long, std::u16string> ReadStringTable(const std::string &source)
{
    Lexer lexer(source);
    std::map<long, std::u16string> table;
    for (Token token = lexer.next(); token.kind != Token::End; token = lexer.next()) {
        if (token.kind != Token::Word || token.value != "STRINGTABLE")
            continue; // LANGUAGE and its numbers, and anything else outside a table
        do
            token = lexer.next();
        while (token.kind != Token::End && token.value != "BEGIN" && token.value != "{");
        for (token = lexer.next(); token.kind != Token::End && token.value != "END" && token.value != "}";
             token = lexer.next()) {
            if (token.kind != Token::Word)
                throw std::runtime_error("line " + std::to_string(token.line) + ": message number expected");
            std::size_t used = 0;
            const long id = std::stol(token.value, &used, 0);
            if (used != token.value.size() || id < 0 || id > 0xFFFF)
                throw std::runtime_error("line " + std::to_string(token.line) + ": bad message number " + token.value);
            token = lexer.next();
            if (token.value == ",")
                token = lexer.next();
            if (token.kind != Token::Text)
                throw std::runtime_error("line " + std::to_string(token.line) + ": text expected");
            if (!table.emplace(id, Utf8ToUtf16(token.value, token.line)).second)
                throw std::runtime_error("line " + std::to_string(token.line) + ": message " + std::to_string(id)
                                         + " given twice");
        }
    }
    return table;
}

std::string GenerateSource(const std::map<long, std::u16string> &table, const std::string &sourceName)
{
    std::ostringstream out;
    out << "// Generated from " << sourceName << " by quillsong_rc2table. Do not edit.\n"
        << "#include \"localization/BuiltinMessages.h\"\n\nnamespace {\n\n";
    for (const auto &[id, text] : table) {
        out << "const char16_t kText" << id << "[] = {";
        for (char16_t unit : text) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(unit));
            out << hex << ", ";
        }
        out << "0};\n";
    }
    out << "\nstruct Entry {\n    qint32 id;\n    const char16_t *text;\n};\n\nconst Entry kEntries[] = {\n";
    for (const auto &entry : table)
        out << "    {" << entry.first << ", kText" << entry.first << "},\n";
    out << "};\n\n} // namespace\n\n"
        << "const char16_t *BuiltinMessageText(qint32 id)\n{\n"
        << "    for (const Entry &entry : kEntries)\n"
        << "        if (entry.id == id)\n            return entry.text;\n"
        << "    return nullptr;\n}\n";
    return out.str();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: quillsong_rc2table <script.rc> <output.cpp>\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "quillsong_rc2table: cannot read " << argv[1] << '\n';
        return 1;
    }
    std::stringstream source;
    source << in.rdbuf();
    try {
        const auto table = ReadStringTable(source.str());
        const std::string generated = GenerateSource(table, argv[1]);
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out << generated;
        if (!out.flush()) {
            std::cerr << "quillsong_rc2table: cannot write " << argv[2] << '\n';
            return 1;
        }
    } catch (const std::exception &error) {
        std::cerr << "quillsong_rc2table: " << argv[1] << ": " << error.what() << '\n';
        return 1;
    }
    return 0;
}
