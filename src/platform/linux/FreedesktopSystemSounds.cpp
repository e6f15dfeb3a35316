/*
 * Turns the application's sound names into theme events and plays them in order on a queue of its
 * own. play() and beep() pick the event id on the caller's thread and queue a job; the job drops
 * unknown names, reads the desktop's choice, then calls the player, whose non-zero result is
 * logged. The default player keeps one libcanberra context, opened by the first job that needs it.
 * That context and the set of logged keys have no lock: they rely on being used from the queue
 * alone.
 */
#include "platform/linux/FreedesktopSystemSounds.h"

#include "base/DebugLog.h"
#include "base/Localization.h"
#include "base/SerialQueue.h"

#include <QByteArray>

#include <canberra.h>
#include <gio/gio.h>

namespace tirn {

namespace {

const QString soundsLogPrefix = QStringLiteral("APP Sounds: ");
const char* const gnomeSoundSchema = "org.gnome.desktop.sound";

// One libcanberra context for the player's life, opened at the first sound (on the sounds'
// thread, so that making the player never reaches the sound server).
class CanberraSoundContext {
public:
    explicit CanberraSoundContext(QString driver) : m_driver(std::move(driver)) {}
    ~CanberraSoundContext()
    {
        if (m_context)
            ca_context_destroy(m_context);
    }
    CanberraSoundContext(const CanberraSoundContext&) = delete;
    CanberraSoundContext& operator=(const CanberraSoundContext&) = delete;

    int play(const FreedesktopSystemSounds::Event& event)
    {
        // Zero means success throughout, so a non-zero code from either step is returned as it is
        // and ends up in playEvent().
        if (const int opened = open())
            return opened;
        ca_proplist* properties = nullptr;
        if (const int made = ca_proplist_create(&properties))
            return made;
        const QByteArray id = event.id.toUtf8();
        const QByteArray description = event.description.toUtf8();
        const QByteArray theme = event.theme.toUtf8();
        ca_proplist_sets(properties, CA_PROP_EVENT_ID, id.constData());
        ca_proplist_sets(properties, CA_PROP_EVENT_DESCRIPTION, description.constData());
        ca_proplist_sets(properties, CA_PROP_MEDIA_ROLE, "event");
        // Kept by the sound server after the first time, so the start sound comes at once.
        ca_proplist_sets(properties, CA_PROP_CANBERRA_CACHE_CONTROL, "permanent");
        if (!theme.isEmpty())
            ca_proplist_sets(properties, CA_PROP_CANBERRA_XDG_THEME_NAME, theme.constData());
        // With no finish callback, the result tells only whether the sound could be started, not
        // whether it was heard to its end.
        const int played = ca_context_play_full(m_context, 0, properties, nullptr, nullptr);
        ca_proplist_destroy(properties);
        return played;
    }

private:
    int open()
    {
        if (m_context)
            return CA_SUCCESS;
        // A failed creation leaves the pointer null, so the next sound tries again instead of
        // using a half-made context.
        if (const int made = ca_context_create(&m_context)) {
            m_context = nullptr;
            return made;
        }
        // The driver has to be chosen before the first play opens the output, which is why it is
        // set here, right after creation.
        if (!m_driver.isEmpty())
            ca_context_set_driver(m_context, m_driver.toUtf8().constData());
        ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Tirn", CA_PROP_APPLICATION_ID, "tirn",
                                CA_PROP_APPLICATION_ICON_NAME, "tirn", nullptr);
        return CA_SUCCESS;
    }

    QString m_driver;
    ca_context* m_context = nullptr;
};

// Falls back to the alert's text for "bell" and also for an empty id, which playEvent() discards
// before the text is used.
QString soundDescription(const QString& id)
{
    if (id == QLatin1String("audio-volume-change"))
        return L("Début de la dictée");
    if (id == QLatin1String("complete"))
        return L("Dictée terminée");
    return L("Alerte");
}

} // namespace

FreedesktopSystemSounds::FreedesktopSystemSounds() : FreedesktopSystemSounds(canberraPlayer(), &desktopChoice)
{
}

FreedesktopSystemSounds::FreedesktopSystemSounds(Player player, ChoiceReader choice)
    : m_player(std::move(player)), m_choice(std::move(choice)), m_queue(std::make_unique<SerialQueue>("tirn-sounds"))
{
}

FreedesktopSystemSounds::~FreedesktopSystemSounds()
{
    // The queue ends its work before the player goes.
    m_queue.reset();
}

QString FreedesktopSystemSounds::themeSoundName(const QString& name)
{
    if (name == QLatin1String("Pop"))
        return QStringLiteral("audio-volume-change");
    if (name == QLatin1String("Glass"))
        return QStringLiteral("complete");
    return {};
}

// The context cannot be copied but a std::function must be, so copies of the player share one
// context through the shared pointer; it is destroyed with the last copy.
FreedesktopSystemSounds::Player FreedesktopSystemSounds::canberraPlayer(const QString& driver)
{
    auto context = std::make_shared<CanberraSoundContext>(driver);
    return [context](const Event& event) { return context->play(event); };
}

// g_settings_new() aborts the process when the schema is not installed, and reading a key the
// schema lacks is fatal too. Both are therefore checked first, and any absence returns the
// defaults: sounds on, empty theme.
FreedesktopSystemSounds::DesktopChoice FreedesktopSystemSounds::desktopChoice()
{
    DesktopChoice choice;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, gnomeSoundSchema, TRUE) : nullptr;
    if (!schema)
        return choice;
    const bool known =
        g_settings_schema_has_key(schema, "event-sounds") && g_settings_schema_has_key(schema, "theme-name");
    g_settings_schema_unref(schema);
    if (!known)
        return choice;
    GSettings* settings = g_settings_new(gnomeSoundSchema);
    choice.enabled = g_settings_get_boolean(settings, "event-sounds");
    gchar* theme = g_settings_get_string(settings, "theme-name");
    choice.theme = QString::fromUtf8(theme);
    g_free(theme);
    g_object_unref(settings);
    return choice;
}

void FreedesktopSystemSounds::play(const QString& name)
{
    const QString id = themeSoundName(name);
    // The job holds a bare `this`, which relies on the destructor ending the queue while the other
    // members still exist. Name and id are captured by value, as the caller's string may be gone
    // when the job runs.
    m_queue->async([this, name, id] { playEvent(name, id, soundDescription(id)); });
}

void FreedesktopSystemSounds::beep()
{
    const QString id = alertSoundName();
    m_queue->async([this, id] { playEvent(id, id, soundDescription(id)); });
}

void FreedesktopSystemSounds::waitUntilIdle()
{
    // An empty job run synchronously comes back only after the jobs queued before it.
    m_queue->sync([] {});
}

void FreedesktopSystemSounds::playEvent(const QString& requested, const QString& id, const QString& description)
{
    // play("Ping") arrives here with an empty id and is logged under "unknown:Ping"; the requested
    // name serves only for this message.
    if (id.isEmpty()) {
        logOnce(QStringLiteral("unknown:") + requested,
                QStringLiteral("unknown sound \"") + requested + QStringLiteral("\", nothing played"));
        return;
    }
    // Without a reader the defaults apply, so the sound plays. Reading at each sound lets a
    // changed setting take effect from the next one.
    const DesktopChoice choice = m_choice ? m_choice() : DesktopChoice{};
    if (!choice.enabled)
        return;
    const int played = m_player(Event{id, description, choice.theme});
    // The key joins id and error code, so the same sound failing for another reason is logged
    // again, while a repeat of the same failure stays silent.
    if (played != CA_SUCCESS)
        logOnce(QStringLiteral("failed:") + id + QLatin1Char(':') + QString::number(played),
                QStringLiteral("sound \"") + id + QStringLiteral("\" not played (")
                    + QString::fromUtf8(ca_strerror(played)) + QLatin1Char(')'));
}

void FreedesktopSystemSounds::logOnce(const QString& key, const QString& text)
{
    if (m_logged.contains(key))
        return;
    m_logged.insert(key);
    debugLog(soundsLogPrefix + text, QStringLiteral("FLOW"));
}

} // namespace tirn
