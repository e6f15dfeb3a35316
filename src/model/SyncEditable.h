#pragma once

#include "base/DeviceIdentity.h"
#include "base/DeviceModel.h"
#include "model/EditStamp.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <concepts>

namespace tirn {

// A user-edited synced record that carries the edit stamp (mode, prompt preset, note,
// dictionary entry).
template <typename T>
concept SyncEditable = requires(T& t)
{
    {
        t.id
        } -> std::convertible_to<QUuid>;
    {
        t.updatedAt
        } -> std::same_as<QDateTime&>;
    {
        t.lastEditedDeviceID
        } -> std::same_as<QString&>;
    {
        t.lastEditedDeviceName
        } -> std::same_as<QString&>;
};

// Stamps a user edit: now, or just after the version it edits when that one is dated later
// (EditStamp), this installation's sync identifier and this device's name. Touches nothing
// else; the caller saves.
template <SyncEditable T>
void markEdited(T& record)
{
    record.updatedAt = EditStamp::after(record.updatedAt);
    record.lastEditedDeviceID = DeviceIdentity::deviceID();
    record.lastEditedDeviceName = DeviceModel::marketingName();
}

// The date of the user's deletion of `record`, made now on the version the window holds: no
// earlier than that version (EditStamp), so that every road sees the deletion win over what it
// deleted.
template <SyncEditable T>
QDateTime deletionStamp(const T& record)
{
    return EditStamp::deletionOf(record.updatedAt);
}

} // namespace tirn
