// Test main: owns the QCoreApplication whose thread is the main thread of every test.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/DetachedWork.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    // What the tests left running in the background ends before the process tears down.
    orv::DetachedWork::drain();
    return status;
}
