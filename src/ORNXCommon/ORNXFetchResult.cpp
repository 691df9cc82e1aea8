#include "ORNXCommon/ORNXFetchResult.h"

namespace {

constexpr int kFoundStatus = 302;
constexpr int kTemporaryRedirectStatus = 307;
// The success class.
constexpr int kFirstSuccessStatus = 200;
constexpr int kFirstRedirectStatus = 300;

}  // namespace

bool ORNXFetchResult::Redirect::isTemporary() const
{
    return status == kFoundStatus || status == kTemporaryRedirectStatus;
}

bool ORNXFetchResult::isTemporary() const
{
    return !redirects.isEmpty() && redirects.last().isTemporary();
}

bool ORNXFetchResult::isSuccess() const
{
    return !error && response.statusCode >= kFirstSuccessStatus && response.statusCode < kFirstRedirectStatus;
}
