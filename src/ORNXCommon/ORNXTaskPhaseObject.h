// Phases of an asynchronous request task, and a carrier for a phase handed to another thread.
#pragma once
#include <cstdint>

enum ORNXTaskPhase : int32_t {
    ORNXTaskPhaseNotStarted = 0,
    ORNXTaskPhaseRunning = 1,  // the request was sent
    ORNXTaskPhaseDone = 2,
};

class ORNXTaskPhaseObject {
public:
    explicit ORNXTaskPhaseObject(ORNXTaskPhase phase) : phase_(phase) {}
    ORNXTaskPhase getTaskPhase() const { return phase_; }

private:
    ORNXTaskPhase phase_;
};
