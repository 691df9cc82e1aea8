#include "server/http/ORNXHTTPRequest.h"

#include <QUrl>

namespace {
// RFC 9110 token characters (method and field names).
bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '.':
        case '^':
        case '_':
        case '`':
        case '|':
        case '~':
            return true;
        default:
            return false;
    }
}

bool isToken(const QByteArray& text)
{
    if (text.isEmpty()) return false;
    for (char c : text)
        if (!isTokenChar(c)) return false;
    return true;
}

bool hasControlChars(const QByteArray& text)
{
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f) return true;
    }
    return false;
}
}  // namespace

bool ORNXHTTPRequest::parseRequestLine(const QByteArray& line)
{
    // Method up to the first blank, version after the last: televisions send file names with
    // raw blanks, which then stay part of the target.
    const qsizetype first = line.indexOf(' ');
    const qsizetype last = line.lastIndexOf(' ');
    if (first <= 0 || last <= first + 1) return false;
    const QByteArray method = line.left(first);
    const QByteArray rawTarget = line.mid(first + 1, last - first - 1);
    const QByteArray version = line.mid(last + 1);
    if (!isToken(method) || rawTarget.trimmed().isEmpty() || hasControlChars(rawTarget) ||
        !version.startsWith("HTTP/"))
        return false;
    QString target = QString::fromUtf8(rawTarget);
    if (!target.startsWith(QLatin1Char('/'))) {
        // Absolute form ("http://host/path?query"): keep what follows the authority.
        const QUrl url(target, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return false;
        target = url.path(QUrl::FullyEncoded);
        if (target.isEmpty()) target = QStringLiteral("/");
        if (url.hasQuery()) target += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    }
    method_ = QString::fromLatin1(method);
    uri_ = target;
    version_ = QString::fromLatin1(version);
    return true;
}

ORNXHTTPRequest::LineResult ORNXHTTPRequest::appendLine(const QByteArray& line)
{
    if (!hasRequestLine()) {
        if (line.isEmpty()) return LineResult::NeedMore;
        raw_ += line + "\r\n";
        return parseRequestLine(line) ? LineResult::NeedMore : LineResult::Malformed;
    }
    raw_ += line + "\r\n";
    if (line.isEmpty()) {
        complete_ = true;
        return LineResult::HeaderComplete;
    }
    const qsizetype colon = line.indexOf(':');
    // A field needs a token name directly before the colon; folded continuation lines
    // (leading blanks) are obsolete and refused.
    if (colon <= 0 || !isToken(line.left(colon)) || hasControlChars(line)) return LineResult::Malformed;
    const QString name = QString::fromLatin1(line.left(colon));
    const QString value = QString::fromUtf8(line.mid(colon + 1)).trimmed();
    headers_.add(name, value);
    return LineResult::NeedMore;
}
