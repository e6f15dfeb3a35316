#pragma once

#include <QMetaType>
#include <QString>

namespace tirn {

// The observable state of an on-device engine's model. Two values are equal when their
// cases are, and for `failed` their messages too.
class EngineModelState {
public:
    enum class Kind { failed, notLoaded, downloading, optimizing, ready };

    EngineModelState() = default;
    static EngineModelState failed(const QString& message) { return {Kind::failed, message}; }
    static EngineModelState notLoaded() { return {Kind::notLoaded, {}}; }
    static EngineModelState downloading() { return {Kind::downloading, {}}; }
    static EngineModelState optimizing() { return {Kind::optimizing, {}}; }
    static EngineModelState ready() { return {Kind::ready, {}}; }

    Kind kind() const { return m_kind; }
    bool is(Kind k) const { return m_kind == k; }
    // The description of the error that ended the last load (`failed` only).
    const QString& message() const { return m_message; }
    bool operator==(const EngineModelState& o) const { return m_kind == o.m_kind && m_message == o.m_message; }
    bool operator!=(const EngineModelState& o) const { return !(*this == o); }
    // "failed(<message>)", "notLoaded", "downloading", "optimizing", "ready".
    QString debugName() const;

private:
    EngineModelState(Kind kind, QString message) : m_kind(kind), m_message(std::move(message)) {}
    Kind m_kind = Kind::notLoaded;
    QString m_message;
};

} // namespace tirn

Q_DECLARE_METATYPE(tirn::EngineModelState)
