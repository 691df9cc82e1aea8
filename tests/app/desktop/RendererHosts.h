// The network of the desktop tests: gmediarender, named `name`, in host 2 of `hosts`, and the
// calling thread moved into host 1 with the SDK told to use that host's interface. False when
// the thread could not enter host 1.
#pragma once
#include <QString>

#include "support/NetnsHosts.h"

bool startRendererAndEnterHost(testing_support::NetnsHosts& hosts, const QString& name);
