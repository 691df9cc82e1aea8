// The network of the desktop tests: gmediarender, named `name`, in host 2 of `hosts`, and the
// calling thread moved into host 1 with the SDK told to use that host's interface. Answers the
// renderer's process (its pid is gmediarender's), or nullptr when the thread could not enter
// host 1.
#pragma once
#include <QString>

#include "support/NetnsHosts.h"

testing_support::ChildProcess* startRendererAndEnterHost(testing_support::NetnsHosts& hosts,
                                                         const QString& name);
// gmediarender, named `name`, in host `index` of `hosts` (a second television); nullptr when it
// could not be started.
testing_support::ChildProcess* startRenderer(testing_support::NetnsHosts& hosts, int index,
                                             const QString& name);
// The renderer's own transport state ("PLAYING", "STOPPED", ...) as its AVTransport answers
// GetTransportInfo, asked from host 1 with curl (outside our stack); `location` is the
// renderer's description URL. Empty when it did not answer.
QString rendererTransportState(testing_support::NetnsHosts& hosts, const QString& location);
// A film of `seconds` (a test pattern and a tone, H.264 and AAC in MP4) made by ffmpeg in a
// fresh temporary folder: its path, or empty when ffmpeg failed (its error in `error`).
QString makeTestMovie(int seconds, QByteArray* error = nullptr);
