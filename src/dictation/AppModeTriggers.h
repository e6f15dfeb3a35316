#pragma once

#include "platform/FrontmostApplication.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

// Power mode: the application that comes to the front, and the address of a browser's front
// tab when a dictation starts, choose the active dictation mode. Rules live in the standard
// settings of this computer and name modes by their upper-case UUID text. Main thread.
class AppModeTriggers : public QObject {
    Q_OBJECT
public:
    // Loads the rules from the standard settings.
    explicit AppModeTriggers(FrontmostApplication& frontmost, QObject* parent = nullptr);

    static AppModeTriggers& shared();

    // Called whenever a rule selects a mode; set by the application at start-up.
    std::function<void(const QUuid&)> onTrigger = [](const QUuid&) {};
    QMap<QString, QString> table;    // application id -> mode identifier string
    QMap<QString, QString> urlTable; // normalised site pattern -> mode identifier string
    QSet<QString> autoSendModeIDs;   // modes after whose insertion Return is pressed

    void startObserving();
    // Applies the rules to the application in front; returns at once (a browser's address is
    // read afterwards).
    void applyForFrontmostApp();

    std::optional<QUuid> modeIDForBundleID(const QString& bundleID) const;
    QStringList bundleIDs(const QUuid& modeID) const;
    QStringList urlPatterns(const QUuid& modeID) const;
    // The site rule for an address: the longest contained pattern wins.
    std::optional<QUuid> modeIDForAddress(const QString& address) const;
    void setURLTrigger(const QString& pattern, const QUuid& modeID);
    void removeMode(const QUuid& modeID);
    void pruneDeletedModes(const QSet<QUuid>& existingModeIDs);
    void save() const;
    bool sendsReturnAfterInsert(const QUuid& modeID) const;

    static std::optional<QUuid> defaultModeID();
    static void setDefaultModeID(const std::optional<QUuid>& modeID);
    static bool powerModeEnabled();
    static QString normalizeURLPattern(const QString& pattern);

    QCoro::Task<QList<RunningApplication>> runningApps();
    QString displayName(const QString& bundleID) const;
    QString appIcon(const QString& bundleID) const;

    // The browsers whose front-tab address is asked for (desktop-file ids and window classes).
    static const QSet<QString>& browserBundleIDs();
    // A mode identifier string: canonical upper-case UUID text.
    static QString modeIDString(const QUuid& modeID);
    // The inverse: only the 36-character form parses.
    static std::optional<QUuid> parseModeID(const QString& text);

private:
    void applyApplicationRule(const QString& bundleID);
    void activated(const tirn::RunningApplication& application);

    FrontmostApplication& m_frontmost;
    bool m_observing = false;
};

} // namespace tirn
