#pragma once

class QLayout;

namespace tirn {

// Empties a layout whose widgets may be the sender of the signal being handled (a button
// that rebuilds its own row): each widget is hidden and taken out now, and deleted once
// control is back in the event loop.
void clearLayoutLater(QLayout* layout);

} // namespace tirn
