#include "SecretServiceBackend.h"

#include <QLoggingCategory>

#include <utility>

// libsecret pulls in GLib, whose headers use the word "signals" as a member name.
#undef signals
#include <libsecret/secret.h>

Q_LOGGING_CATEGORY(lcSecretService, "orvel.keychain")

namespace platform::secretservice {

namespace {

const SecretSchema* schema()
{
    static const SecretSchema s = {
        "com.quenlo.orvel.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"generic", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

// Attribute values are hex so that any bytes of an account survive the string attributes.
struct Attributes {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
    ~Attributes() { g_hash_table_unref(table); }
    void put(const char* key, const QByteArray& value) { g_hash_table_insert(table, (gpointer)key, g_strdup(value.constData())); }
};

qint32 failure(GError* error, const char* what)
{
    // A locked collection that stays locked (no one to ask, or the user declined) is not a missing
    // keychain: the caller must not take it for one, nor for a missing item.
    const bool locked = g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED);
    qCWarning(lcSecretService) << "Secret Service" << what << "failed:" << (error ? error->message : "unknown error");
    if (error)
        g_error_free(error);
    return locked ? KeychainStatus::interactionNotAllowed : KeychainStatus::notAvailable;
}

// What an unlock prompt answered, told by the service's signals.
struct PromptWait {
    bool completed = false;
    bool dismissed = false;
    bool vanished = false;

    static void completedSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                                gpointer self)
    {
        auto* wait = static_cast<PromptWait*>(self);
        gboolean dismissed = FALSE;
        g_variant_get(parameters, "(bv)", &dismissed, nullptr);
        wait->completed = true;
        wait->dismissed = dismissed;
    }
    static void ownerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                             gpointer self)
    {
        const gchar* newOwner = nullptr;
        g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &newOwner);
        if (!newOwner || !*newOwner)
            static_cast<PromptWait*>(self)->vanished = true;
    }
};

// libsecret's side of one call: its cancellable, cancelled by the call's cancel().
class Cancellable {
public:
    explicit Cancellable(SecretServiceCall& call)
        : m_call(call)
    {
        GCancellable* c = m_cancellable;
        m_call.setCancelHook([c] { g_cancellable_cancel(c); });
    }
    ~Cancellable()
    {
        m_call.setCancelHook({});
        g_object_unref(m_cancellable);
    }
    Cancellable(const Cancellable&) = delete;
    Cancellable& operator=(const Cancellable&) = delete;
    GCancellable* get() const { return m_cancellable; }

    // Unlocks the objects, asking the user through the service's prompt; false (with its status)
    // when the unlock failed. Declining the prompt is no failure: the objects just stay locked.
    // The prompt is driven here rather than by libsecret: it is never withdrawn (a prompt the user
    // has not answered stays up for as long as they take), and a service that leaves the bus under
    // it ends the wait at once (libsecret's own wait stops in a GLib assertion then).
    bool unlock(GList* objects, qint32* status)
    {
        if (!m_call.mayPrompt()) {
            *status = KeychainStatus::interactionNotAllowed;
            return false;
        }
        auto* first = G_DBUS_PROXY(objects->data);
        GDBusConnection* bus = g_dbus_proxy_get_connection(first);
        gchar* owner = g_dbus_proxy_get_name_owner(first);
        if (!owner) {
            *status = KeychainStatus::notAvailable;
            return false;
        }
        GVariantBuilder paths;
        g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
        for (GList* it = objects; it; it = it->next)
            g_variant_builder_add(&paths, "o", g_dbus_proxy_get_object_path(G_DBUS_PROXY(it->data)));

        // Signals and the cancellation reach this call's own loop.
        PromptWait wait;
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        const guint ownerWatch = g_dbus_connection_signal_subscribe(
            bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", owner,
            G_DBUS_SIGNAL_FLAGS_NONE, &PromptWait::ownerChanged, &wait, nullptr);
        GSource* cancelled = g_cancellable_source_new(m_cancellable);
        g_source_set_callback(cancelled, G_SOURCE_FUNC(+[](GCancellable*, gpointer) -> gboolean { return G_SOURCE_REMOVE; }),
                              nullptr, nullptr);
        g_source_attach(cancelled, context);

        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus, owner, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                                                      "Unlock", g_variant_new("(ao)", &paths), G_VARIANT_TYPE("(aoo)"),
                                                      G_DBUS_CALL_FLAGS_NONE, -1, m_cancellable, &error);
        guint completion = 0;
        if (reply) {
            const gchar* prompt = nullptr;
            g_variant_get(reply, "(@ao&o)", nullptr, &prompt);
            if (g_strcmp0(prompt, "/") == 0) {
                wait.completed = true;
            } else {
                completion = g_dbus_connection_signal_subscribe(bus, owner, "org.freedesktop.Secret.Prompt", "Completed", prompt,
                                                                nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &PromptWait::completedSignal,
                                                                &wait, nullptr);
                m_call.setWaitingOnUser(true);
                GVariant* shown = g_dbus_connection_call_sync(bus, owner, prompt, "org.freedesktop.Secret.Prompt", "Prompt",
                                                              g_variant_new("(s)", ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                                                              m_cancellable, &error);
                if (shown)
                    g_variant_unref(shown);
                while (!error && !wait.completed && !wait.vanished && !g_cancellable_is_cancelled(m_cancellable))
                    g_main_context_iteration(context, TRUE);
                m_call.setWaitingOnUser(false);
            }
            g_variant_unref(reply);
        }
        if (completion)
            g_dbus_connection_signal_unsubscribe(bus, completion);
        g_dbus_connection_signal_unsubscribe(bus, ownerWatch);
        g_source_destroy(cancelled);
        g_source_unref(cancelled);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        g_free(owner);

        if (wait.completed && !wait.dismissed)
            return true;
        // However the unlock failed (declined, the prompter gone), a service that is still there
        // keeps the objects locked: never a missing keychain. One that left is none.
        if (error)
            failure(error, "unlock");
        else
            qCWarning(lcSecretService) << "Secret Service unlock" << (wait.vanished ? "ended: the service left the bus" : "declined");
        *status = wait.vanished ? KeychainStatus::notAvailable : KeychainStatus::interactionNotAllowed;
        return false;
    }

private:
    SecretServiceCall& m_call;
    GCancellable* m_cancellable = g_cancellable_new();
};

// The items matching a query, straight from the D-Bus service: libsecret's own password calls may
// pick its file backend instead (in a sandbox, or by an environment variable), and secrets never go
// to a file. Unlocking asks the user, so it is done only for a caller that reads or deletes.
struct Search {
    GList* items = nullptr;
    qint32 status = KeychainStatus::success;
    Search(Cancellable& cancellable, const KeychainQuery& query, bool unlock)
    {
        Attributes attrs;
        if (query.account)
            attrs.put("account", query.account->toHex());
        if (query.service)
            attrs.put("service", query.service->toUtf8().toHex());
        GError* error = nullptr;
        items = secret_service_search_sync(nullptr, schema(), attrs.table, SECRET_SEARCH_ALL, cancellable.get(), &error);
        if (error) {
            status = failure(error, "search");
            return;
        }
        if (!items) {
            status = KeychainStatus::itemNotFound;
            return;
        }
        if (!unlock)
            return;
        GList* locked = nullptr;
        for (GList* it = items; it; it = it->next) {
            if (secret_item_get_locked(static_cast<SecretItem*>(it->data)))
                locked = g_list_prepend(locked, it->data);
        }
        if (!locked)
            return;
        const bool unlocked = cancellable.unlock(locked, &status);
        g_list_free(locked);
        if (!unlocked)
            return;
        // The proxies found before still say locked: they are found afresh.
        g_list_free_full(std::exchange(items, nullptr), g_object_unref);
        items = secret_service_search_sync(nullptr, schema(), attrs.table, SECRET_SEARCH_ALL, cancellable.get(), &error);
        if (error)
            status = failure(error, "search");
        else if (!items)
            status = KeychainStatus::itemNotFound;
    }
    ~Search() { g_list_free_full(items, g_object_unref); }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;
};

QByteArray label(const KeychainItem& item)
{
    // Shown by keyring managers and sent as D-Bus text: it must be valid UTF-8 whatever the account's bytes.
    const QString name = item.service.isEmpty() ? QString::fromUtf8(item.account) : item.service;
    return (QStringLiteral("Orvel ") + name).toUtf8();
}

// Adds the item to the default collection, or replaces the data of the one with the same attributes.
// A locked collection is unlocked first, asking the user, so that the wait for an answer is known
// as such.
qint32 store(Cancellable& cancellable, const KeychainItem& item)
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable.get(), &error);
    if (!service)
        return failure(error, "connecting");
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                                    cancellable.get(), &error);
    g_object_unref(service);
    if (error)
        return failure(error, "finding the default collection");
    // Without a default collection the service would make one, asking the user for a new
    // keyring's password on a prompt that may never show: that is a store refused.
    if (!collection) {
        qCWarning(lcSecretService) << "Secret Service has no default collection";
        return KeychainStatus::noDefaultKeychain;
    }
    qint32 status = KeychainStatus::success;
    // Once the unlock succeeded the collection's proxy may still say locked: the store tells.
    if (secret_collection_get_locked(collection)) {
        GList one = {collection, nullptr, nullptr};
        if (!cancellable.unlock(&one, &status)) {
            g_object_unref(collection);
            return status;
        }
    }
    g_object_unref(collection);
    Attributes attrs;
    attrs.put("account", item.account.toHex());
    attrs.put("service", item.service.toUtf8().toHex());
    attrs.put("generic", item.generic.toHex());
    SecretValue* value = secret_value_new(item.data.constData(), item.data.size(), "application/octet-stream");
    const gboolean ok = secret_service_store_sync(nullptr, schema(), attrs.table, SECRET_COLLECTION_DEFAULT,
                                                  label(item).constData(), value, cancellable.get(), &error);
    secret_value_unref(value);
    return ok ? KeychainStatus::success : failure(error, "store");
}

qint32 copyFirst(Cancellable& cancellable, const KeychainQuery& query, KeychainItem* out)
{
    const Search search(cancellable, query, out != nullptr);
    if (search.status != KeychainStatus::success || !out)
        return search.status;
    auto* first = static_cast<SecretItem*>(search.items->data);
    if (secret_item_get_locked(first)) {
        qCWarning(lcSecretService) << "Secret Service item is locked";
        return KeychainStatus::interactionNotAllowed;
    }
    GError* error = nullptr;
    if (!secret_item_load_secret_sync(first, cancellable.get(), &error))
        return failure(error, "reading a secret");
    SecretValue* value = secret_item_get_secret(first);
    if (!value) {
        qCWarning(lcSecretService) << "Secret Service item is locked";
        return KeychainStatus::interactionNotAllowed;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    out->data = QByteArray(bytes, static_cast<qsizetype>(length));
    secret_value_unref(value);
    GHashTable* attributes = secret_item_get_attributes(first);
    auto attribute = [&](const char* key) {
        const auto* v = static_cast<const char*>(g_hash_table_lookup(attributes, key));
        return v ? QByteArray::fromHex(QByteArray(v)) : QByteArray();
    };
    out->account = attribute("account");
    out->service = QString::fromUtf8(attribute("service"));
    out->generic = attribute("generic");
    g_hash_table_unref(attributes);
    return KeychainStatus::success;
}

class LibsecretBackend final : public SecretServiceBackend {
public:
    bool isAvailable(SecretServiceCall& call) override
    {
        Cancellable cancellable(call);
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable.get(), &error);
        if (!service) {
            if (error)
                g_error_free(error);
            return false;
        }
        // Asking for the collections makes the service answer, or fail, now rather than at first use.
        const gboolean loaded = secret_service_load_collections_sync(service, cancellable.get(), &error);
        g_object_unref(service);
        if (!loaded && error)
            g_error_free(error);
        return loaded;
    }

    void reconnect() override { secret_service_disconnect(); }

    qint32 add(SecretServiceCall& call, const KeychainItem& item) override
    {
        Cancellable cancellable(call);
        const qint32 existing = copyFirst(cancellable, KeychainQuery {item.account, item.service, std::nullopt}, nullptr);
        if (existing == KeychainStatus::success)
            return KeychainStatus::duplicateItem;
        if (existing != KeychainStatus::itemNotFound)
            return existing;
        return store(cancellable, item);
    }

    qint32 update(SecretServiceCall& call, const KeychainQuery& query, const QByteArray& data) override
    {
        Cancellable cancellable(call);
        KeychainItem item;
        const qint32 found = copyFirst(cancellable, query, &item);
        if (found != KeychainStatus::success)
            return found;
        item.data = data;
        return store(cancellable, item);
    }

    qint32 copy(SecretServiceCall& call, const KeychainQuery& query, KeychainItem* out) override
    {
        Cancellable cancellable(call);
        return copyFirst(cancellable, query, out);
    }

    qint32 remove(SecretServiceCall& call, const KeychainQuery& query) override
    {
        Cancellable cancellable(call);
        // Unlocked first, so that an item of a locked collection is refused rather than left in
        // place and reported as not found.
        const Search search(cancellable, query, true);
        if (search.status != KeychainStatus::success)
            return search.status;
        for (GList* it = search.items; it; it = it->next) {
            if (secret_item_get_locked(static_cast<SecretItem*>(it->data))) {
                qCWarning(lcSecretService) << "Secret Service item is locked";
                return KeychainStatus::interactionNotAllowed;
            }
        }
        for (GList* it = search.items; it; it = it->next) {
            GError* error = nullptr;
            if (!secret_item_delete_sync(static_cast<SecretItem*>(it->data), cancellable.get(), &error))
                return failure(error, "delete");
        }
        return KeychainStatus::success;
    }
};

} // namespace

} // namespace platform::secretservice

extern "C" Q_DECL_EXPORT platform::secretservice::SecretServiceBackend* orvelSecretServiceBackend()
{
    static platform::secretservice::LibsecretBackend backend;
    return &backend;
}
