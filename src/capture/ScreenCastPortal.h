// The desktop portal's screen cast (org.freedesktop.portal.ScreenCast), as the capture needs
// it: one session that casts one monitor or one window, chosen by the user in the portal's
// own picker (or restored from an earlier choice), handed over as a PipeWire node on a
// PipeWire connection of its own. DesktopScreenCastPortal talks to the real portal over
// D-Bus; tests may install another.
#pragma once
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class ScreenCastPortal {
public:
    // The portal's source types (a bit set).
    enum SourceType : uint32_t { Monitor = 1, Window = 2 };

    enum class Outcome {
        Started,
        Cancelled,    // the user closed the picker
        Unavailable,  // no portal, or one without ScreenCast
        Failed,       // the portal refused or did not answer
    };

    struct Request {
        uint32_t sourceTypes = Monitor | Window;
        QString restoreToken;  // empty: the user chooses in the picker
        // Ends this start() when set (any thread): it returns Cancelled at its next step, also
        // when the flag was set before it began. Whoever sets it calls cancel() afterwards, so
        // that a start() waiting for the user looks at once. Without it, cancel() alone ends
        // the start() that waits.
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    struct Result {
        Outcome outcome = Outcome::Failed;
        QString error;        // why, for the log, when not started
        int pipewireFd = -1;  // owned by the receiver of the result
        uint32_t nodeId = 0;
        uint32_t sourceType = 0;  // Monitor or Window, as the portal reports it (0: not told)
        int width = 0;            // the source's size as the portal reports it (0: not told)
        int height = 0;
        QString restoreToken;  // hands the same choice to a later session without asking
    };

    virtual ~ScreenCastPortal() = default;
    // Opens a session and starts the cast; blocks until the portal answers (the user may be
    // choosing meanwhile). Any thread; one session at a time.
    virtual Result start(const Request& request) = 0;
    // Ends the session that start() opened (nothing when there is none).
    virtual void close() = 0;
    // Ends a start() that waits for the user's choice: it returns Cancelled and the picker
    // closes. A start() whose request carries a `cancelled` flag ends only once that flag is
    // set. Returns at once; any thread. Nothing when no start() waits.
    virtual void cancel() {}
    // Called once (on any thread) when the portal or the compositor ends the running session.
    virtual void setSessionClosedHandler(std::function<void()> handler) = 0;
};
