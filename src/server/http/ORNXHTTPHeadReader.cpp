#include "server/http/ORNXHTTPHeadReader.h"

ORNXHTTPHeadReader::State ORNXHTTPHeadReader::refuse(const QString& why)
{
    refusal_ = why;
    state_ = State::TooLarge;
    return state_;
}

ORNXHTTPHeadReader::State ORNXHTTPHeadReader::take(QByteArray& buffer)
{
    qsizetype start = 0;
    const State state = takeLines(buffer, start);
    buffer.remove(0, start);
    return state;
}

ORNXHTTPHeadReader::State ORNXHTTPHeadReader::takeLines(const QByteArray& buffer, qsizetype& start)
{
    while (state_ == State::Reading) {
        const qsizetype newline = buffer.indexOf('\n', start);
        if (newline < 0) {
            const qsizetype unended = buffer.size() - start;
            if (unended >= kMaxHeaderLineLength)
                return refuse(QStringLiteral("header line longer than %1 bytes").arg(kMaxHeaderLineLength));
            // The head already holds the limit before this line has ended: its end cannot fit.
            if (exceedsHeadLimit(bytes_ + unended, false))
                return refuse(QStringLiteral("request head longer than %1 bytes").arg(kMaxRequestHeadBytes));
            return state_;
        }
        const qsizetype length = newline + 1 - start;
        if (length > kMaxHeaderLineLength)
            return refuse(QStringLiteral("header line longer than %1 bytes").arg(kMaxHeaderLineLength));
        bytes_ += length;
        // An ended line may be the empty one that completes the head.
        if (exceedsHeadLimit(bytes_, true))
            return refuse(QStringLiteral("request head longer than %1 bytes").arg(kMaxRequestHeadBytes));
        QByteArray line = buffer.mid(start, newline - start);
        start = newline + 1;
        if (line.endsWith('\r')) line.chop(1);
        // Every line counts, a stray empty line before the request line too (the request skips
        // it): empty lines alone must not hold a connection open without end.
        ++lines_;
        switch (request_.appendLine(line)) {
            case ORNXHTTPRequest::LineResult::Malformed:
                state_ = State::Malformed;
                break;
            case ORNXHTTPRequest::LineResult::HeaderComplete:
                state_ = State::Complete;
                break;
            case ORNXHTTPRequest::LineResult::NeedMore:
                if (lines_ > kMaxHeaderLines)
                    return refuse(QStringLiteral("more than %1 header lines").arg(kMaxHeaderLines));
                break;
        }
    }
    return state_;
}
