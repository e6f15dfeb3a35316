#pragma once

#include "base/KeychainKey.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace tirn {

// One cloud service the program can call, as the settings list it: its name and icon, the
// keychain account of its API key, the page where keys are made, and its models.
struct CloudProviderInfo {
    QString id;
    QString displayName;
    QString icon; // a symbol name (ui/common/SymbolIcons)
    KeychainKey keychainKey = KeychainKey::groqAPIKey;
    QUrl consoleURL;
    QStringList transcriptionModels;
    QStringList aiModels;

    bool operator==(const CloudProviderInfo& other) const = default;

    // The eight services, in the settings' order; built once.
    static const QList<CloudProviderInfo>& all();
};

size_t qHash(const CloudProviderInfo& info, size_t seed = 0);

} // namespace tirn
