#pragma once

#include <QObject>

namespace tirn {

// The setter of an observable field: stores `value` and emits `signal` (with the new value,
// or without argument for a signal that takes none) only when the value changed. True when
// it changed.
template <typename Owner, typename T, typename... SignalArgs>
bool setIfChanged(Owner* owner, T& field, const T& value, void (Owner::*signal)(SignalArgs...))
{
    if (field == value)
        return false;
    field = value;
    if constexpr (sizeof...(SignalArgs) == 0)
        Q_EMIT(owner->*signal)();
    else
        Q_EMIT(owner->*signal)(field);
    return true;
}

} // namespace tirn
