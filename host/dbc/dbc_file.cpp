// The DBC reader: a tokenizer over the whole text, then statements by keyword.
#include "dbc/dbc_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/input_file.h"

namespace host {
namespace {

constexpr uint32_t kMaxFrameBits = 512;  // a CAN FD frame's 64 bytes

struct Token {
    enum Kind { Word, Number, String, Punct, End } kind = End;
    std::string text;
    int line = 0;
};

bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool startsNumber(const std::string& text, size_t i) {
    const auto digitAt = [&](size_t k) {
        return k < text.size() && std::isdigit(static_cast<unsigned char>(text[k])) != 0;
    };
    if (digitAt(i)) {
        return true;
    }
    if (text[i] == '.' && digitAt(i + 1)) {
        return true;
    }
    return (text[i] == '-' || text[i] == '+') &&
           (digitAt(i + 1) || (i + 2 < text.size() && text[i + 1] == '.' && digitAt(i + 2)));
}

std::vector<Token> tokenize(const std::string& text) {
    std::vector<Token> tokens;
    int line = 1;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            ++i;
        } else if (c == '"') {
            Token token{Token::String, "", line};
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    ++i;
                }
                line += text[i] == '\n' ? 1 : 0;
                token.text += text[i];
            }
            if (i >= text.size()) {
                throw DbcError("line " + std::to_string(token.line) + ": unterminated string");
            }
            ++i;
            tokens.push_back(std::move(token));
        } else if (startsNumber(text, i)) {
            const size_t start = i++;
            while (i < text.size() &&
                   (std::isalnum(static_cast<unsigned char>(text[i])) != 0 || text[i] == '.' ||
                    ((text[i] == '-' || text[i] == '+') &&
                     (text[i - 1] == 'e' || text[i - 1] == 'E')))) {
                ++i;
            }
            tokens.push_back({Token::Number, text.substr(start, i - start), line});
        } else if (isWordChar(c)) {
            const size_t start = i;
            while (i < text.size() && isWordChar(text[i])) {
                ++i;
            }
            tokens.push_back({Token::Word, text.substr(start, i - start), line});
        } else {
            tokens.push_back({Token::Punct, std::string(1, c), line});
            ++i;
        }
    }
    tokens.push_back({Token::End, "", line});
    return tokens;
}

// A keyword of a statement that ends with ';' (CM_, BA_DEF_, VAL_TABLE_, ...): upper-case
// letters and underscores ending in '_'. BO_ and SG_ end at their line's content instead.
bool isStatementKeyword(const Token& t) {
    if (t.kind != Token::Word || t.text.size() < 3 || t.text.back() != '_') {
        return false;
    }
    for (const char c : t.text) {
        if (c != '_' && (c < 'A' || c > 'Z')) {
            return false;
        }
    }
    return t.text != "BO_" && t.text != "SG_" && t.text != "NS_" && t.text != "BS_" &&
           t.text != "BU_";
}

class Parser {
  public:
    explicit Parser(const std::string& text) : m_tokens(tokenize(text)) {}

    DbcFile run() {
        while (peek().kind != Token::End) {
            const Token& t = next();
            if (t.kind != Token::Word) {
                continue;
            }
            const int line = t.line;
            const std::string keyword = t.text;
            try {
                statement(t);
                if (keyword == "BO_") {
                    m_skippingSignals = false;
                }
            } catch (const DbcError& error) {
                m_file.skipped.push_back(std::string(error.what()) + "; " + keyword +
                                         (keyword == "BO_" ? " and its signals" : "") +
                                         " left out");
                m_skippingSignals = m_skippingSignals || keyword == "BO_";
                skipRestOfLine(line);
            }
        }
        return std::move(m_file);
    }

  private:
    void statement(const Token& t) {
        if (t.text == "NS_") {
            skipKeywordList();
        } else if (t.text == "BO_") {
            message();
        } else if (t.text == "SG_") {
            signal();
        } else if (t.text == "CM_") {
            comment();
        } else if (t.text == "BA_") {
            attribute();
        } else if (t.text == "BA_DEF_DEF_") {
            attributeDefault();
        } else if (t.text == "VAL_") {
            valueTable();
        } else if (t.text == "SIG_VALTYPE_") {
            valueType();
        } else if (t.text == "SG_MUL_VAL_") {
            extendedMux();
        } else if (isStatementKeyword(t)) {
            skipStatement();
        }
    }

    // After a statement that failed: on to the first token of a later line.
    void skipRestOfLine(int line) {
        while (peek().kind != Token::End && peek().line <= line) {
            next();
        }
    }

    const Token& peek() const { return m_tokens[m_pos]; }
    const Token& next() {
        const Token& t = m_tokens[m_pos];
        if (t.kind != Token::End) {
            ++m_pos;
        }
        return t;
    }
    [[noreturn]] void fail(const std::string& what) const {
        throw DbcError("line " + std::to_string(peek().line) + ": " + what);
    }
    void expect(const char* punct) {
        if (peek().kind != Token::Punct || peek().text != punct) {
            fail(std::string("expected '") + punct + "', found '" + peek().text + "'");
        }
        next();
    }
    bool accept(const char* punct) {
        if (peek().kind == Token::Punct && peek().text == punct) {
            next();
            return true;
        }
        return false;
    }
    std::string word() {
        if (peek().kind != Token::Word) {
            fail("expected a name, found '" + peek().text + "'");
        }
        return next().text;
    }
    std::string string() {
        if (peek().kind != Token::String) {
            fail("expected a quoted text, found '" + peek().text + "'");
        }
        return next().text;
    }
    double number() {
        if (peek().kind != Token::Number) {
            fail("expected a number, found '" + peek().text + "'");
        }
        const std::string& text = next().text;
        const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
        double value = 0.0;
        const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
            fail("'" + text + "' is not a number");
        }
        return value;
    }
    uint32_t unsignedNumber() {
        const double value = number();
        if (value < 0 || value > 4294967295.0 || value != std::floor(value)) {
            fail("expected a whole number");
        }
        return static_cast<uint32_t>(value);
    }
    uint32_t boundedNumber(uint32_t max, const char* what) {
        const uint32_t value = unsignedNumber();
        if (value > max) {
            fail(std::string(what) + " beyond " + std::to_string(max));
        }
        return value;
    }
    void skipStatement() {
        while (peek().kind != Token::End && !accept(";")) {
            next();
        }
    }
    void skipKeywordList() {
        while (peek().kind != Token::End &&
               !(peek().kind == Token::Word && (peek().text == "BS_" || peek().text == "BU_"))) {
            next();
        }
    }

    void message() {
        DbcMessage m;
        m.id = unsignedNumber();
        m.name = word();
        expect(":");
        m.dlc = static_cast<int>(boundedNumber(kMaxFrameBits / 8, "message length"));
        m_file.messages.push_back(std::move(m));
    }

    void signal() {
        if (m_skippingSignals) {
            skipRestOfLine(m_tokens[m_pos - 1].line);
            return;
        }
        if (m_file.messages.empty()) {
            fail("SG_ before any BO_");
        }
        DbcSignal s;
        s.name = word();
        if (peek().kind == Token::Word) {
            muxIndicator(s, next().text);
        }
        expect(":");
        s.startBit = static_cast<int>(boundedNumber(kMaxFrameBits - 1, "start bit"));
        expect("|");
        s.length = static_cast<int>(boundedNumber(kMaxFrameBits, "length"));
        expect("@");
        const uint32_t order = unsignedNumber();
        if (order > 1) {
            fail("byte order is @0 or @1");
        }
        s.intel = order == 1;
        if (accept("-")) {
            s.isSigned = true;
        } else {
            expect("+");
        }
        expect("(");
        s.factor = number();
        expect(",");
        s.offset = number();
        expect(")");
        expect("[");
        s.minimum = number();
        expect("|");
        s.maximum = number();
        expect("]");
        s.unit = string();
        m_file.messages.back().signals.push_back(std::move(s));
    }

    void muxIndicator(DbcSignal& s, const std::string& text) {
        if (text == "M") {
            s.mux = DbcMux::Multiplexor;
            return;
        }
        if (text == "m") {
            // cantools reads a bare "m" as no multiplexing at all.
            m_file.skipped.push_back("line " + std::to_string(peek().line) +
                                     ": multiplexer indicator 'm' without a value; " + s.name +
                                     " read as not multiplexed");
            return;
        }
        const bool alsoMultiplexor = text.size() > 1 && text.back() == 'M';
        const std::string digits = text.substr(1, text.size() - 1 - (alsoMultiplexor ? 1 : 0));
        if (text[0] != 'm' || digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
            fail("'" + text + "' is not a multiplexer indicator");
        }
        s.mux = alsoMultiplexor ? DbcMux::MultiplexedMultiplexor : DbcMux::Multiplexed;
        s.muxValue = static_cast<uint32_t>(std::stoul(digits));
    }

    void comment() {
        if (peek().kind == Token::Word && peek().text == "SG_") {
            next();
            const uint32_t id = unsignedNumber();
            const std::string name = word();
            m_file.comments[{id, name}] = string();
        }
        skipStatement();
    }

    void attribute() {
        const std::string name = string();
        if (name == "GenMsgCycleTime" && peek().kind == Token::Word && peek().text == "BO_") {
            next();
            const uint32_t id = unsignedNumber();
            m_file.cycleTimes[id] = number();
        }
        skipStatement();
    }

    void attributeDefault() {
        const std::string name = string();
        if (name == "GenMsgCycleTime" && peek().kind == Token::Number) {
            m_file.defaultCycleTime = number();
        }
        skipStatement();
    }

    void valueTable() {
        if (peek().kind == Token::Number) {
            const uint32_t id = unsignedNumber();
            if (peek().kind == Token::Word) {
                m_file.valueTables.insert({id, next().text});
            }
        }
        skipStatement();
    }

    void valueType() {
        const uint32_t id = unsignedNumber();
        const std::string name = word();
        accept(":");
        m_file.valueTypes[{id, name}] = static_cast<int>(unsignedNumber());
        skipStatement();
    }

    void extendedMux() {
        const uint32_t id = unsignedNumber();
        m_file.extendedMux.insert({id, word()});
        skipStatement();
    }

    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    bool m_skippingSignals = false;  // the message they belong to was left out
    DbcFile m_file;
};

}  // namespace

DbcFile parseDbc(const std::string& text) {
    return Parser(text).run();
}

DbcFile readDbcFile(const std::string& path) {
    std::string text;
    std::string why;
    if (!platform::readInputFile(path, kMaxDbcBytes, text, why)) {
        throw DbcError("cannot read DBC file " + path + ": " + why);
    }
    try {
        DbcFile file = parseDbc(text);
        // Random bytes, an empty file or one of comments and attributes alone would make a
        // parameter file of bus rows only, which no data source can start from.
        if (std::none_of(file.messages.begin(), file.messages.end(),
                         [](const DbcMessage& m) { return m.id != kIndependentSignalsMessage; })) {
            throw DbcError("no message definition (BO_) in it: not a DBC file, or an empty one");
        }
        return file;
    } catch (const DbcError& error) {
        throw DbcError(path + ": " + error.what());
    }
}

}  // namespace host
