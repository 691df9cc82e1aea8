// What the embedded server and the media proxy take in a complete request head, judged in one
// place so that both refuse the same heads with the same answer:
//
// - No request body: neither reads one, so a head that announces one (a transfer coding, a
//   length other than 0, lengths that differ or come as a list) is answered 400; reading on
//   would take its body for the next request, and passing the head on would leave the next
//   hop waiting for a body that never comes. A POST or PUT must still say its length, so
//   that it is refused for its method (405) rather than for its framing.
// - GET and HEAD only (405), of HTTP/1.1 or HTTP/1.0 (505).
// Every refusal ends the connection after the answer.
//
// Any thread.
#pragma once
#include <QString>

class ORNXHTTPRequest;

namespace ORNXHTTPRequestCheck {
struct Verdict {
    int status = 0;  // 0: taken; otherwise the status to answer before closing
    QString why;     // for the log: what the head announced
};
Verdict judge(const ORNXHTTPRequest& request);
// Whether a field frames a request body ("Content-Length", "Transfer-Encoding"): one that is
// not sent on must not be announced either.
bool framesBody(const QString& name);
}  // namespace ORNXHTTPRequestCheck
