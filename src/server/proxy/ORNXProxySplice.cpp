#include "server/proxy/ORNXProxySplice.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "server/http/ORNXSigpipeBlock.h"

namespace {
void closeIfOpen(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}
}  // namespace

std::unique_ptr<ORNXProxySplice> ORNXProxySplice::create(int source, uint64_t length)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(source);
        return nullptr;
    }
    ::fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);  // a smaller pipe only means more pumps
    const int capacity = ::fcntl(fds[1], F_GETPIPE_SZ);
    return std::unique_ptr<ORNXProxySplice>(
        new ORNXProxySplice(source, fds[0], fds[1], length, uint64_t(std::max(capacity, 4096))));
}

ORNXProxySplice::ORNXProxySplice(int source, int pipeRead, int pipeWrite, uint64_t length, uint64_t capacity)
    : source_(source), pipeRead_(pipeRead), pipeWrite_(pipeWrite), left_(length), capacity_(capacity)
{
}

ORNXProxySplice::~ORNXProxySplice()
{
    // A notifier may be the one whose signal is being delivered right now.
    for (QSocketNotifier* notifier : {sourceNotifier_.data(), sinkNotifier_.data()}) {
        if (!notifier) continue;
        notifier->setEnabled(false);
        QObject::disconnect(notifier, nullptr, nullptr, nullptr);
        notifier->deleteLater();
    }
    closeIfOpen(source_);
    closeIfOpen(pipeRead_);
    closeIfOpen(pipeWrite_);
}

void ORNXProxySplice::start(int sink, QObject* context, std::function<void()> wake)
{
    if (started() || sink < 0) return;
    sink_ = sink;
    sourceNotifier_ = new QSocketNotifier(source_, QSocketNotifier::Read, context);
    sinkNotifier_ = new QSocketNotifier(sink_, QSocketNotifier::Write, context);
    QObject::connect(sourceNotifier_, &QSocketNotifier::activated, sourceNotifier_, wake);
    QObject::connect(sinkNotifier_, &QSocketNotifier::activated, sinkNotifier_, wake);
    watch();
}

ORNXProxySplice::Result ORNXProxySplice::pump()
{
    Result result;
    if (!started() || finished_) return result;
    ORNXSigpipeBlock sigpipe;
    for (int round = 0; round < kRoundsPerPump; ++round) {
        bool moved = false;
        if (left_ > 0 && !sourceEnded_ && held_ < capacity_) {
            const ssize_t n =
                ::splice(source_, nullptr, pipeWrite_, nullptr, size_t(std::min(left_, capacity_ - held_)),
                         SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (n > 0) {
                left_ -= uint64_t(n);
                held_ += uint64_t(n);
                result.in += uint64_t(n);
                moved = true;
            } else if (n == 0) {
                sourceEnded_ = true;
            } else if (errno != EAGAIN && errno != EINTR) {
                // (EAGAIN: the socket is empty, or the pipe has no free slot)
                result.outcome = Outcome::SourceFailed;
                result.error = errno;
                break;
            }
        }
        if (held_ > 0) {
            const ssize_t n = ::splice(pipeRead_, nullptr, sink_, nullptr, size_t(held_),
                                       SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (n > 0) {
                held_ -= uint64_t(n);
                result.out += uint64_t(n);
                moved = true;
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                if (errno == EPIPE) sigpipe.noteEpipe();
                result.outcome = Outcome::SinkFailed;
                result.error = errno;
                break;
            }
        }
        if (held_ == 0 && left_ == 0) {
            result.outcome = Outcome::Done;
            break;
        }
        if (held_ == 0 && sourceEnded_) {
            result.outcome = Outcome::SourceEnded;
            break;
        }
        if (!moved) break;
    }
    finished_ = result.outcome != Outcome::Going;
    watch();
    return result;
}

void ORNXProxySplice::watch()
{
    // With bytes in the pipe the television's socket is what the pump waits for (the pump
    // has just filled it as far as it could); with none, the server's socket.
    if (sourceNotifier_) sourceNotifier_->setEnabled(!finished_ && held_ == 0);
    if (sinkNotifier_) sinkNotifier_->setEnabled(!finished_ && held_ > 0);
}
