#include "tvclients/TVClientRequest.h"

#include <QCoreApplication>

#include "ORNXCommon/ORNXFetcher.h"

std::shared_ptr<ORNXFetcher> TVClientRequest::send(const QUrl& url, const QByteArray& method,
                                                   int64_t timeoutNs, Completion completion, bool httpsOnly,
                                                   bool refusesLocalTargets)
{
    ORNXFetchRequest request;
    request.request = QNetworkRequest(url);
    request.method = method;
    ORNXFetchPolicy policy;
    policy.httpsOnly = httpsOnly;
    policy.followRedirects = false;
    policy.maxBytes = kMaxBodyBytes;
    policy.timeoutNs = timeoutNs;
    policy.refusesLocalTargets = refusesLocalTargets;
    ORNXFetcher::Handlers handlers;
    handlers.finished = [completion = std::move(completion)](const ORNXFetchResult& result) {
        Outcome outcome;
        outcome.answered = !result.error && result.response.statusCode > 0;
        outcome.status = result.response.statusCode;
        outcome.body = result.body;
        if (result.error) outcome.error = result.error->description();
        if (completion) completion(outcome);
    };
    return ORNXFetcher::start(request, policy, std::move(handlers), QCoreApplication::instance());
}
