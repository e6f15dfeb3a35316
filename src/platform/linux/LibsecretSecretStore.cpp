#include "platform/linux/LibsecretSecretStore.h"

#include <mutex>
#include <optional>

#include <libsecret/secret.h>

namespace tirn {

namespace {

// The generic schema that `secret-tool` also uses; the name is not matched, so items made
// by hand with `secret-tool store service … account …` are found too.
const SecretSchema* itemSchema()
{
    static const SecretSchema schema = {"org.freedesktop.Secret.Generic",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {
                                            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

std::int32_t statusOf(const GError* error)
{
    if (!error)
        return secret_status::failed;
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        return secret_status::locked;
    if (error->domain == G_IO_ERROR)
        return secret_status::notAvailable; // no session bus, or it went away
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            return secret_status::notAvailable;
        default:
            break;
        }
    }
    return secret_status::failed;
}

// The main context of every conversation with the service, made the calling thread's default
// for the conversation's length. GDBus hands the objects made during a call (the service, its
// items) to the thread-default context: their signals and the release of their subscriptions
// are queued there. A worker thread's own context is never iterated, so what was queued would
// stay for the thread's life; this one is drained at the end of every conversation. One for the
// process, since libsecret keeps one service object for the process, bound to the context it
// was made in.
GMainContext* conversationContext()
{
    static GMainContext* const context = g_main_context_new();
    return context;
}

// Conversations run one at a time in the process: a context is the default of one thread at a
// time.
std::mutex& conversationMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Makes the conversation's context the thread's default while it lives, and then dispatches
// what the conversation left queued there.
class Conversation {
public:
    Conversation() : m_lock(conversationMutex()) { g_main_context_push_thread_default(conversationContext()); }
    ~Conversation()
    {
        while (g_main_context_iteration(conversationContext(), FALSE)) {}
        g_main_context_pop_thread_default(conversationContext());
    }
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;

private:
    std::lock_guard<std::mutex> m_lock;
};

// Owns the references that one call collects, so every return path releases them.
struct Call {
    SecretService* service = nullptr;
    GHashTable* attributes = nullptr;
    GList* items = nullptr;
    SecretValue* value = nullptr;
    GError* error = nullptr;

    ~Call()
    {
        if (value)
            secret_value_unref(value);
        if (items)
            g_list_free_full(items, g_object_unref);
        if (attributes)
            g_hash_table_unref(attributes);
        if (service)
            g_object_unref(service);
        if (error)
            g_error_free(error);
    }

    // Connects to the service (with an encrypted session, so secrets never cross the bus
    // in the clear) and builds the item's attributes; a null account matches every account.
    std::int32_t open(const QString& serviceName, const QString& account)
    {
        service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (!service)
            return error ? statusOf(error) : secret_status::notAvailable;
        const QByteArray s = serviceName.toUtf8();
        const QByteArray a = account.toUtf8();
        attributes = account.isNull()
            ? secret_attributes_build(itemSchema(), "service", s.constData(), nullptr)
            : secret_attributes_build(itemSchema(), "service", s.constData(), "account", a.constData(), nullptr);
        return attributes ? secret_status::success : secret_status::failed;
    }

    // Opens, then finds the items at the address.
    std::int32_t find(const QString& serviceName, const QString& account, SecretSearchFlags flags)
    {
        if (const auto status = open(serviceName, account); status != secret_status::success)
            return status;
        items = secret_service_search_sync(service, itemSchema(), attributes, flags, nullptr, &error);
        if (error)
            return statusOf(error);
        return items ? secret_status::success : secret_status::itemNotFound;
    }
};

// The item no longer exists on the service: it was deleted after a search listed it.
bool isGone(const GError* error)
{
    if (!error)
        return false;
    if (error->domain == SECRET_ERROR)
        return error->code == SECRET_ERROR_NO_SUCH_OBJECT;
    return error->domain == G_DBUS_ERROR
        && (error->code == G_DBUS_ERROR_UNKNOWN_METHOD || error->code == G_DBUS_ERROR_UNKNOWN_OBJECT
            || error->code == G_DBUS_ERROR_UNKNOWN_INTERFACE);
}

SecretValue* newValue(const QByteArray& bytes)
{
    return secret_value_new(bytes.isEmpty() ? "" : bytes.constData(), bytes.size(), "application/octet-stream");
}

} // namespace

std::int32_t LibsecretSecretStore::update(const QString& service, const QString& account, const QByteArray& bytes)
{
    const Conversation conversation;
    Call call;
    if (const auto status = call.find(service, account, SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK));
        status != secret_status::success)
        return status;
    call.value = newValue(bytes);
    for (GList* l = call.items; l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (secret_item_get_locked(item))
            return secret_status::locked;
        if (!secret_item_set_secret_sync(item, call.value, nullptr, &call.error))
            return statusOf(call.error);
    }
    return secret_status::success;
}

std::int32_t LibsecretSecretStore::add(const QString& service, const QString& account, const QByteArray& bytes)
{
    const Conversation conversation;
    Call call;
    if (const auto status = call.open(service, account); status != secret_status::success)
        return status;
    call.value = newValue(bytes);
    // The label is what keyring managers show; the account names the secret, never holds it.
    const QByteArray label = account.toUtf8();
    if (!secret_service_store_sync(call.service, itemSchema(), call.attributes, SECRET_COLLECTION_DEFAULT,
                                   label.constData(), call.value, nullptr, &call.error))
        return statusOf(call.error);
    return secret_status::success;
}

std::int32_t LibsecretSecretStore::lookup(const QString& service, const QString& account, QByteArray& bytes)
{
    const Conversation conversation;
    Call call;
    if (const auto status =
            call.find(service, account, SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS));
        status != secret_status::success)
        return status;
    auto* item = static_cast<SecretItem*>(call.items->data);
    // An item that stays locked exists: that is a failure to read, not a missing secret.
    if (secret_item_get_locked(item))
        return secret_status::locked;
    call.value = secret_item_get_secret(item);
    if (!call.value)
        return secret_status::failed;
    gsize length = 0;
    const gchar* data = secret_value_get(call.value, &length);
    bytes = QByteArray(data, qsizetype(length));
    return secret_status::success;
}

std::int32_t LibsecretSecretStore::lookupAll(const QString& service, QHash<QString, QByteArray>& items)
{
    const Conversation conversation;
    // One search unlocks the collection (one prompt at most); the secrets are then loaded item
    // by item. An item deleted by another program while the search gathers its results fails
    // the search, so it is asked again; one deleted before its secret is loaded is left out.
    std::optional<Call> call;
    std::int32_t found = secret_status::failed;
    for (int attempt = 0; attempt < 5; ++attempt) {
        call.emplace();
        found = call->find(service, QString(), SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK));
        if (!isGone(call->error))
            break;
    }
    if (found == secret_status::itemNotFound)
        return secret_status::success;
    if (found != secret_status::success)
        return found;
    for (GList* l = call->items; l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (secret_item_get_locked(item))
            return secret_status::locked;
        GError* loadError = nullptr;
        if (!secret_item_load_secret_sync(item, nullptr, &loadError)) {
            if (isGone(loadError)) {
                g_error_free(loadError);
                continue;
            }
            const std::int32_t status = statusOf(loadError);
            if (loadError)
                g_error_free(loadError);
            return status;
        }
        GHashTable* attributes = secret_item_get_attributes(item);
        const auto* account =
            attributes ? static_cast<const gchar*>(g_hash_table_lookup(attributes, "account")) : nullptr;
        const QString name = account ? QString::fromUtf8(account) : QString();
        if (attributes)
            g_hash_table_unref(attributes);
        SecretValue* value = secret_item_get_secret(item);
        if (!value)
            continue; // deleted between the search and the load
        gsize length = 0;
        const gchar* data = secret_value_get(value, &length);
        // Saving updates an account's item in place, so an account has one item.
        if (!name.isEmpty() && !items.contains(name))
            items.insert(name, QByteArray(data, qsizetype(length)));
        secret_value_unref(value);
    }
    return secret_status::success;
}

std::int32_t LibsecretSecretStore::remove(const QString& service, const QString& account)
{
    const Conversation conversation;
    Call call;
    if (const auto status = call.open(service, account); status != secret_status::success)
        return status;
    if (secret_service_clear_sync(call.service, itemSchema(), call.attributes, nullptr, &call.error))
        return secret_status::success;
    return call.error ? statusOf(call.error) : secret_status::itemNotFound;
}

} // namespace tirn
