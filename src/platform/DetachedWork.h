// Work that its caller does not wait for, but the process's exit does. A stop that must return
// within its limit hands what is still ending (a capture stuck in a call to its server, say) to
// a thread of its own here, as does a caller that must not be held up by a long wait or parse;
// the exit waits for those threads, within a bound, before it tears down what they use (the
// libraries' global state, the static objects).
//
// The exits call drain(): the application's and the tools' ends and the test main's end; the
// application object's destruction drains as well (a post routine), for any other exit.
#pragma once
#include <QString>
#include <functional>
#include <memory>

namespace orv {

namespace DetachedWork {

// How long an exit waits in all for what is still running: work stuck longer (a server that
// answers no more) is left behind with a warning rather than hang the exit.
constexpr int kExitWaitMs = 5000;

// Runs `work` on a thread of its own, which the exit waits for; `what` names it in the exit's
// warning. What `work` holds is released on that thread too, before it counts as ended.
void run(const QString& what, std::function<void()> work);

// Work under way on a thread that was not started here (a queue's thread that ends after its
// owner has let it go): the exit waits until the hold is destroyed.
class Hold {
public:
    explicit Hold(const QString& what);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    std::shared_ptr<void> entry_;
};

// Waits until all such work has ended, at most `limitMs` in all. True when none is left;
// otherwise what still runs is named in a warning and left to end on its own.
bool drain(int limitMs = kExitWaitMs);

}  // namespace DetachedWork

}  // namespace orv
