#pragma once

#include <QtGlobal>

namespace tirn::tcp_connections {

// What the HTTP stack does not tell: it keeps its sockets to itself. These look at this
// process's connected TCP sockets whose peer port is `peerPort`.

// Turns Nagle's algorithm off where it is still on. The HTTP stack leaves it on, and on a
// reused keep-alive connection the last part of a request body then waits for the server's
// delayed acknowledgement (about 40 ms) before it leaves. Returns how many sockets changed.
int disableNagle(quint16 peerPort);

// Bytes acknowledged by the peers plus bytes received from them, summed: it grows while
// any of these connections moves data, even when the HTTP stack has handed a whole body to
// the kernel long ago.
quint64 bytesMoved(quint16 peerPort);

} // namespace tirn::tcp_connections
