#include "base/SettingsWriteStatus.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

namespace tirn {

namespace {

QString folderOf(const QString& filePath)
{
    return QFileInfo(filePath).absolutePath();
}

} // namespace

SettingsWriteStatus& SettingsWriteStatus::shared()
{
    static SettingsWriteStatus* status = [] {
        auto* made = new SettingsWriteStatus;
        // The writer's thread may be the first to ask: the status belongs to the main thread all
        // the same, whose screens follow it.
        if (QCoreApplication* app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *status;
}

QList<SettingsWriteStatus::Refusal> SettingsWriteStatus::refusals() const
{
    std::lock_guard lock(m_mutex);
    return m_refusals;
}

void SettingsWriteStatus::reportFailure(const QString& filePath, const QString& problem)
{
    const QString folder = folderOf(filePath);
    bool began = false;
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        m_refusedFiles.insert(filePath);
        const auto known =
            std::find_if(m_refusals.begin(), m_refusals.end(), [&](const Refusal& r) { return r.folder == folder; });
        if (known == m_refusals.end()) {
            m_refusals.append({folder, problem});
            began = changed = true;
        } else if (known->problem != problem) {
            known->problem = problem;
            changed = true;
        }
    }
    if (began)
        Q_EMIT folderRefused(folder, problem);
    if (changed)
        Q_EMIT refusalsChanged();
}

void SettingsWriteStatus::reportSuccess(const QString& filePath)
{
    const QString folder = folderOf(filePath);
    bool ended = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_refusedFiles.remove(filePath))
            return;
        const bool stillRefused = std::any_of(m_refusedFiles.cbegin(), m_refusedFiles.cend(),
                                              [&](const QString& other) { return folderOf(other) == folder; });
        if (!stillRefused)
            ended = m_refusals.removeIf([&](const Refusal& r) { return r.folder == folder; }) > 0;
    }
    if (ended)
        Q_EMIT refusalsChanged();
}

} // namespace tirn
