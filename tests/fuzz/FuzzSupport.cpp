#include "FuzzSupport.h"

#include <QCoreApplication>

#include "ORNXCommon/ORNXLogger.h"

void fuzz::initialize(int* argc, char*** argv)
{
    static QCoreApplication* app = new QCoreApplication(*argc, *argv);  // lives for the run
    (void)app;
    ORNXLogger::instance().setStderrLoggingEnabled(false);
}
