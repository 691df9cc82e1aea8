// The receiver status of a Cast device as last reported: its applications, input and standby
// flags and the device volume. Fields the device leaves out keep their earlier values.
#pragma once
#include <QList>
#include <cstdint>

#include "cast/OCMediaReceiverApplication.h"

struct OCMediaReceiverStatus {
    int32_t lastRequestId = 0;  // not reported
    QList<OCMediaReceiverApplication> applications;
    bool isActiveInput = false;
    bool isStandBy = false;
    float volumeLevel = 0;
    bool volumeMuted = false;
};
