#pragma once

#include <QString>

#include <functional>

class QObject;

namespace tirn {

// Puts a rule every screen keeps (an event filter of the application's, made by `make` with
// the application as its parent) on the running application, once: false when there is no
// application or a rule of that name is there already. The widgets made before it are the
// caller's to bring in line.
bool installApplicationRule(const QString& name, const std::function<QObject*(QObject* application)>& make);

} // namespace tirn
