#include "platform/XmlPlistCheck.h"

#include <algorithm>
#include <cstring>

namespace orv {

namespace {

bool fail(QString* reason, const char* text)
{
    if (reason) *reason = QString::fromLatin1(text);
    return false;
}

class Scanner {
public:
    explicit Scanner(const QByteArray& data) : begin_(data.constData()), end_(begin_ + data.size()) {}

    bool startsWith(const char* at, const char* text) const
    {
        const size_t length = std::strlen(text);
        return size_t(end_ - at) >= length && std::memcmp(at, text, length) == 0;
    }
    // Just past the first `terminator` at or after `from`; null when there is none.
    const char* skipPast(const char* from, const char* terminator) const
    {
        const size_t length = std::strlen(terminator);
        const char* found = std::search(from, end_, terminator, terminator + length);
        return found == end_ ? nullptr : found + length;
    }

    enum class Markup { Ended, Unterminated, Ambiguous };
    // Finds the '>' that ends the markup starting at `from`. Ambiguous when a '<' or a quoted
    // '<' or '>' comes first: a parser that honours the quotes, and one that does not, could
    // then end the markup in different places.
    Markup markupEnd(const char* from, const char** end) const
    {
        char quote = 0;
        for (const char* p = from; p < end_; ++p) {
            if (*p == '<') return Markup::Ambiguous;
            if (quote) {
                if (*p == quote)
                    quote = 0;
                else if (*p == '>')
                    return Markup::Ambiguous;
            } else if (*p == '"' || *p == '\'') {
                quote = *p;
            } else if (*p == '>') {
                *end = p;
                return Markup::Ended;
            }
        }
        return Markup::Unterminated;
    }
    const char* begin() const { return begin_; }
    const char* end() const { return end_; }

private:
    const char* begin_;
    const char* end_;
};

bool isNameEnd(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>';
}

// Whether the tag name starting at `name` (its markup ends before `end`) is a container.
bool isContainer(const char* name, const char* end)
{
    const auto is = [&](const char* text) {
        const size_t length = std::strlen(text);
        return size_t(end - name) > length && std::memcmp(name, text, length) == 0 && isNameEnd(name[length]);
    };
    return is("array") || is("dict");
}

}  // namespace

namespace XmlPlistCheck {

bool depthIsWithin(const QByteArray& data, int maxDepth, QString* reason)
{
    using Markup = Scanner::Markup;
    const Scanner s(data);
    int depth = 0;
    const char* p = s.begin();
    for (;;) {
        p = static_cast<const char*>(std::memchr(p, '<', size_t(s.end() - p)));
        if (!p) return true;
        // Comments and character data are skipped as the parser skips them; where one does
        // not end, the parser stops.
        if (s.startsWith(p, "<!--")) {
            if (!(p = s.skipPast(p + 4, "-->"))) return true;
            continue;
        }
        if (s.startsWith(p, "<![CDATA[")) {
            if (!(p = s.skipPast(p + 9, "]]>"))) return true;
            continue;
        }
        const char* end = nullptr;
        const Markup markup = s.markupEnd(p + 1, &end);
        if (markup == Markup::Unterminated) return true;  // the parser stops at it as well
        if (markup == Markup::Ambiguous) return fail(reason, "ambiguous markup in property list");
        if (p[1] == '?') {
            // A processing instruction ends at "?>".
            if (end[-1] != '?') return fail(reason, "ambiguous processing instruction in property list");
        } else if (p[1] == '!') {
            // Of the declarations only a document type without an internal subset belongs here.
            if (!s.startsWith(p, "<!DOCTYPE") || std::find(p, end, '[') != end)
                return fail(reason, "unexpected declaration in property list");
        } else {
            const bool closing = p[1] == '/';
            if (isContainer(p + (closing ? 2 : 1), end + 1)) {
                if (closing) {
                    if (depth > 0) --depth;
                } else if (end[-1] != '/' && ++depth > maxDepth) {
                    return fail(reason, "property list nested too deeply");
                }
            }
        }
        p = end + 1;
    }
}

}  // namespace XmlPlistCheck

}  // namespace orv
