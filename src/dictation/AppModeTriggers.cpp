/*
 * Chooses a dictation mode from the application in front and, for browsers, from the address of
 * the front tab, and announces it through onTrigger. The rules are loaded into memory once, at
 * construction, and save writes them back whole; the default mode and the on/off switch are read
 * from the settings at each use. Both an activation and applyForFrontmostApp apply the application
 * rule or, failing that, the default mode. Only applyForFrontmostApp goes on to the site rule,
 * whose answer comes later and so triggers second.
 */
#include "dictation/AppModeTriggers.h"

#include "base/SettingsSuite.h"
#include "dictation/ModeChoice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <chrono>

#include <qcoro/qcorotimer.h>

namespace tirn {

namespace {

const QString kModeTriggersKey = QStringLiteral("tirn.mac.modeTriggers");
const QString kURLModeTriggersKey = QStringLiteral("tirn.mac.urlModeTriggers");
const QString kAutoSendKey = QStringLiteral("tirn.mac.autoSendEnter");
const QString kDefaultModeKey = QStringLiteral("tirn.mac.defaultModeID");
const QString kPowerModeEnabledKey = QStringLiteral("tirn.mac.powerModeEnabled");

// A rule table is kept as the text of a JSON object whose values are all texts; anything else
// (including one value that is not text) reads as an empty table.
QMap<QString, QString> loadTable(const QString& key)
{
    QMap<QString, QString> table;
    const auto stored = SettingsSuite::standard().string(key);
    if (!stored)
        return table;
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8());
    if (!doc.isObject())
        return table;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Returns a new empty map, not the one being filled, so that entries read before the bad
        // value are dropped too.
        if (!it.value().isString())
            return {};
        table.insert(it.key(), it.value().toString());
    }
    return table;
}

void saveTable(const SettingsSuite& settings, const QString& key, const QMap<QString, QString>& table)
{
    QJsonObject object;
    for (auto it = table.begin(); it != table.end(); ++it)
        object.insert(it.key(), it.value());
    settings.setString(key, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// The reverse lookup of a rule table: values are compared as exact text, so callers pass the form
// that modeIDString writes.
QStringList keysWithValue(const QMap<QString, QString>& map, const QString& value)
{
    QStringList out;
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it.value() == value)
            out.append(it.key());
    std::sort(out.begin(), out.end());
    return out;
}

// Reads the browser's address and applies the site rule, after the application rule.
QCoro::Task<> applySiteRule(QPointer<AppModeTriggers> self, FrontmostApplication* frontmost, RunningApplication browser)
{
    // A QCoro task runs at once up to its first suspension. This zero-length wait gives control
    // back to the caller before the browser is asked for anything.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    const std::optional<QString> address = co_await frontmost->frontTabAddress(browser);
    // The object may have been destroyed while the address was being read; the QPointer is then
    // null and must be tested before it is used.
    if (!self || !address)
        co_return;
    // An address that matches no pattern triggers nothing, so the choice made by the application
    // rule or the default mode stands.
    if (const auto mode = self->modeIDForAddress(*address))
        self->onTrigger(*mode);
}

} // namespace

AppModeTriggers::AppModeTriggers(FrontmostApplication& frontmost, QObject* parent)
    : QObject(parent), m_frontmost(frontmost)
{
    table = loadTable(kModeTriggersKey);
    urlTable = loadTable(kURLModeTriggersKey);
    const auto autoSend = SettingsSuite::standard().stringArray(kAutoSendKey);
    if (autoSend)
        autoSendModeIDs = QSet<QString>(autoSend->begin(), autoSend->end());
}

AppModeTriggers& AppModeTriggers::shared()
{
    // Created at the first call and never deleted, so its destructor does not run among those of
    // other static objects at exit.
    static AppModeTriggers* instance = new AppModeTriggers(FrontmostApplication::shared());
    return *instance;
}

QString AppModeTriggers::modeIDString(const QUuid& modeID)
{
    return ModeChoice::idString(modeID);
}

std::optional<QUuid> AppModeTriggers::parseModeID(const QString& text)
{
    // QUuid also reads the text with braces (38 characters); the length test leaves only the plain
    // hyphenated form.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // fromString answers unreadable text with the null UUID, so a null result counts as a failure
    // unless the text really spells out the null UUID.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

const QSet<QString>& AppModeTriggers::browserBundleIDs()
{
    static const QSet<QString> browsers = {
        QStringLiteral("firefox"),
        QStringLiteral("firefox-esr"),
        QStringLiteral("org.mozilla.firefox"),
        QStringLiteral("firefox-developer-edition"),
        QStringLiteral("firefox-nightly"),
        QStringLiteral("librewolf"),
        QStringLiteral("io.gitlab.librewolf-community"),
        QStringLiteral("waterfox"),
        QStringLiteral("google-chrome"),
        QStringLiteral("google-chrome-beta"),
        QStringLiteral("google-chrome-unstable"),
        QStringLiteral("com.google.chrome"),
        QStringLiteral("chromium"),
        QStringLiteral("chromium-browser"),
        QStringLiteral("org.chromium.chromium"),
        QStringLiteral("microsoft-edge"),
        QStringLiteral("microsoft-edge-beta"),
        QStringLiteral("com.microsoft.edge"),
        QStringLiteral("brave-browser"),
        QStringLiteral("com.brave.browser"),
        QStringLiteral("opera"),
        QStringLiteral("com.opera.opera"),
        QStringLiteral("vivaldi"),
        QStringLiteral("vivaldi-stable"),
        QStringLiteral("com.vivaldi.vivaldi"),
        QStringLiteral("epiphany"),
        QStringLiteral("org.gnome.epiphany"),
        QStringLiteral("falkon"),
        QStringLiteral("org.kde.falkon"),
        QStringLiteral("app.zen_browser.zen"),
    };
    return browsers;
}

void AppModeTriggers::startObserving()
{
    // Qt would accept a second connection of the same signal and then deliver every activation
    // twice.
    if (m_observing)
        return;
    m_observing = true;
    connect(&m_frontmost, &FrontmostApplication::activated, this, &AppModeTriggers::activated);
}

void AppModeTriggers::activated(const RunningApplication& application)
{
    // The rule is applied in a task of its own, after the announcement has returned.
    QMetaObject::invokeMethod(
        this,
        [this, application] {
            // An activation of this program's own windows changes nothing, so the mode chosen for
            // the application the user came from stays. The lambda holds its own copy of the
            // application, because it runs after the signal's argument may be gone.
            if (application.bundleIdentifier.isEmpty() || application.isOwnProcess)
                return;
            applyApplicationRule(application.bundleIdentifier);
        },
        Qt::QueuedConnection);
}

void AppModeTriggers::applyApplicationRule(const QString& bundleID)
{
    if (!powerModeEnabled())
        return;
    // A rule whose stored text does not parse as a UUID gives no mode here and is treated like a
    // missing rule: the default mode, if one is set, is triggered.
    if (const auto mode = modeIDForBundleID(bundleID))
        onTrigger(*mode);
    else if (const auto fallback = defaultModeID())
        onTrigger(*fallback);
}

void AppModeTriggers::applyForFrontmostApp()
{
    // applyApplicationRule makes the same test, but the site rule below does not pass through it
    // and would otherwise run with power mode switched off.
    if (!powerModeEnabled())
        return;
    const auto app = m_frontmost.frontmostApplication();
    if (!app || app->bundleIdentifier.isEmpty() || app->isOwnProcess)
        return;
    applyApplicationRule(app->bundleIdentifier);
    // The ids in browserBundleIDs are all lower case, hence toLower; the application rule above
    // looks the id up exactly as delivered. Without site rules the browser is not asked for its
    // address at all.
    if (!urlTable.isEmpty() && browserBundleIDs().contains(app->bundleIdentifier.toLower()))
        applySiteRule(QPointer<AppModeTriggers>(this), &m_frontmost, *app);
}

std::optional<QUuid> AppModeTriggers::modeIDForBundleID(const QString& bundleID) const
{
    const auto it = table.constFind(bundleID);
    if (it == table.constEnd())
        return std::nullopt;
    return parseModeID(*it);
}

QStringList AppModeTriggers::bundleIDs(const QUuid& modeID) const
{
    return keysWithValue(table, modeIDString(modeID));
}

QStringList AppModeTriggers::urlPatterns(const QUuid& modeID) const
{
    return keysWithValue(urlTable, modeIDString(modeID));
}

std::optional<QUuid> AppModeTriggers::modeIDForAddress(const QString& address) const
{
    // The stored patterns went through the same normalisation in setURLTrigger, so both sides of
    // the comparison have the same form.
    const QString normalized = normalizeURLPattern(address);
    if (normalized.isEmpty())
        return std::nullopt;
    // Several patterns may be contained in one address: the most specific (longest) decides,
    // and among equally long ones the first in text order, so the choice never varies.
    const QString* best = nullptr;
    const QString* bestValue = nullptr;
    for (auto it = urlTable.constBegin(); it != urlTable.constEnd(); ++it) {
        // An empty text is contained in every address, so an empty key would act as a rule for all
        // sites.
        if (it.key().isEmpty() || !normalized.contains(it.key()))
            continue;
        if (!best || it.key().size() > best->size()) {
            best = &it.key();
            bestValue = &it.value();
        }
    }
    if (!bestValue)
        return std::nullopt;
    return parseModeID(*bestValue);
}

void AppModeTriggers::setURLTrigger(const QString& pattern, const QUuid& modeID)
{
    const QString normalized = normalizeURLPattern(pattern);
    if (normalized.isEmpty())
        return;
    // A pattern has one mode at most: inserting it again replaces the mode it had.
    urlTable.insert(normalized, modeIDString(modeID));
    save();
}

void AppModeTriggers::removeMode(const QUuid& modeID)
{
    const QString id = modeIDString(modeID);
    // keysWithValue returns a list of its own, so removing from the table during the loop does not
    // disturb the iteration.
    for (const QString& key : keysWithValue(table, id))
        table.remove(key);
    for (const QString& key : keysWithValue(urlTable, id))
        urlTable.remove(key);
    autoSendModeIDs.remove(id);
    save();
    // The default mode has a settings entry of its own that save does not write, so it is cleared
    // separately. With no default stored, the comparison is false.
    if (defaultModeID() == modeID)
        setDefaultModeID(std::nullopt);
}

void AppModeTriggers::pruneDeletedModes(const QSet<QUuid>& existingModeIDs)
{
    // With no mode known (an empty or unreadable store), no rule is dropped.
    if (existingModeIDs.isEmpty())
        return;
    QSet<QString> keep;
    for (const QUuid& id : existingModeIDs)
        keep.insert(modeIDString(id));
    // erase returns the iterator after the removed entry. Advancing from the erased one would be
    // invalid, which is why the loop header has no increment.
    for (auto it = table.begin(); it != table.end();)
        it = keep.contains(it.value()) ? std::next(it) : table.erase(it);
    for (auto it = urlTable.begin(); it != urlTable.end();)
        it = keep.contains(it.value()) ? std::next(it) : urlTable.erase(it);
    for (auto it = autoSendModeIDs.begin(); it != autoSendModeIDs.end();)
        it = keep.contains(*it) ? std::next(it) : autoSendModeIDs.erase(it);
    save();
    if (const auto fallback = defaultModeID(); fallback && !existingModeIDs.contains(*fallback))
        setDefaultModeID(std::nullopt);
}

// Writes the two tables and the auto-send list in full, replacing what was stored. The containers
// are public members, so code that edits them directly has to call this for the change to last.
void AppModeTriggers::save() const
{
    const SettingsSuite settings = SettingsSuite::standard();
    saveTable(settings, kModeTriggersKey, table);
    saveTable(settings, kURLModeTriggersKey, urlTable);
    QStringList autoSend(autoSendModeIDs.begin(), autoSendModeIDs.end());
    // QSet has no defined order; sorting makes equal sets give the same stored list.
    std::sort(autoSend.begin(), autoSend.end());
    settings.setStringArray(kAutoSendKey, autoSend);
}

bool AppModeTriggers::sendsReturnAfterInsert(const QUuid& modeID) const
{
    return autoSendModeIDs.contains(modeIDString(modeID));
}

std::optional<QUuid> AppModeTriggers::defaultModeID()
{
    const auto stored = SettingsSuite::standard().string(kDefaultModeKey);
    return stored ? parseModeID(*stored) : std::nullopt;
}

void AppModeTriggers::setDefaultModeID(const std::optional<QUuid>& modeID)
{
    SettingsSuite::standard().setString(kDefaultModeKey,
                                        modeID ? std::optional<QString>(modeIDString(*modeID)) : std::nullopt);
}

bool AppModeTriggers::powerModeEnabled()
{
    // Power mode counts as on until the setting has been stored.
    return SettingsSuite::standard().boolean(kPowerModeEnabledKey).value_or(true);
}

QString AppModeTriggers::normalizeURLPattern(const QString& pattern)
{
    QString s = pattern.trimmed().toLower();
    if (s.startsWith(QLatin1String("https://")))
        s.remove(0, 8);
    if (s.startsWith(QLatin1String("http://")))
        s.remove(0, 7);
    if (s.startsWith(QLatin1String("www.")))
        s.remove(0, 4);
    if (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

QCoro::Task<QList<RunningApplication>> AppModeTriggers::runningApps()
{
    const QList<RunningApplication> apps = co_await m_frontmost.runningApplications();
    co_return apps;
}

QString AppModeTriggers::displayName(const QString& bundleID) const
{
    return m_frontmost.displayName(bundleID);
}

QString AppModeTriggers::appIcon(const QString& bundleID) const
{
    return m_frontmost.iconName(bundleID);
}

} // namespace tirn
