#pragma once

#include "base/Clock.h"
#include "base/DeviceIdentity.h"
#include "base/DeviceModel.h"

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

// Stamps a user edit: now, this installation's sync identifier and this device's name.
// Touches nothing else; the caller saves.
template <SyncEditable T>
void markEdited(T& record)
{
    record.updatedAt = Clock::now();
    record.lastEditedDeviceID = DeviceIdentity::deviceID();
    record.lastEditedDeviceName = DeviceModel::marketingName();
}

} // namespace tirn
