#include "Keychain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

// libsecret pulls in GLib, whose headers use the word "signals" as a member name.
#undef signals
#include <libsecret/secret.h>

Q_DECLARE_LOGGING_CATEGORY(lcKeychain)

namespace platform {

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

bool toAttributes(const KeychainQuery& query, Attributes& attrs)
{
    KeychainQuery q = query;
    if (q.persistentReference) {
        const auto resolved = KeychainStore::resolve(*q.persistentReference);
        if (!resolved)
            return false;
        q.account = resolved->account;
        q.service = resolved->service;
    }
    if (q.account)
        attrs.put("account", q.account->toHex());
    if (q.service)
        attrs.put("service", q.service->toUtf8().toHex());
    return true;
}

qint32 failure(GError* error, const char* what)
{
    // A locked collection that stays locked (no one to ask, or the user declined) is not a missing
    // keychain: the caller must not take it for one, nor for a missing item.
    const bool locked = g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED);
    qCWarning(lcKeychain) << "Secret Service" << what << "failed:" << (error ? error->message : "unknown error");
    if (error)
        g_error_free(error);
    return locked ? KeychainStatus::interactionNotAllowed : KeychainStatus::notAvailable;
}

// The items matching a query, straight from the D-Bus service: libsecret's own password calls may
// pick its file backend instead (in a sandbox, or by an environment variable), and secrets never go
// to a file. Unlocking asks the user, so it is done only for a caller that reads or deletes.
struct Search {
    GList* items = nullptr;
    qint32 status = KeychainStatus::success;
    Search(const KeychainQuery& query, SecretSearchFlags flags)
    {
        Attributes attrs;
        if (!toAttributes(query, attrs)) {
            status = KeychainStatus::itemNotFound;
            return;
        }
        GError* error = nullptr;
        items = secret_service_search_sync(nullptr, schema(), attrs.table, SecretSearchFlags(SECRET_SEARCH_ALL | flags),
                                           nullptr, &error);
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

// Adds the item, or replaces the data of the one with the same attributes.
qint32 store(const KeychainItem& item)
{
    Attributes attrs;
    attrs.put("account", item.account.toHex());
    attrs.put("service", item.service.toUtf8().toHex());
    attrs.put("generic", item.generic.toHex());
    SecretValue* value = secret_value_new(item.data.constData(), item.data.size(), "application/octet-stream");
    GError* error = nullptr;
    const gboolean ok = secret_service_store_sync(nullptr, schema(), attrs.table, SECRET_COLLECTION_DEFAULT,
                                                  label(item).constData(), value, nullptr, &error);
    secret_value_unref(value);
    return ok ? KeychainStatus::success : failure(error, "store");
}

} // namespace

bool SecretServiceKeychain::isAvailable()
{
    // Without a session bus GLib would try to autolaunch one; do not let it.
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (address.isEmpty() && (runtime.isEmpty() || !QFileInfo::exists(QFile::decodeName(runtime) + QStringLiteral("/bus"))))
        return false;
    // A bus without any Secret Service (running or startable) is answered here: libsecret would
    // only complain loudly before failing.
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const QString secretsName = QStringLiteral("org.freedesktop.secrets");
    if (!bus || (!bus->isServiceRegistered(secretsName).value() && !bus->activatableServiceNames().value().contains(secretsName)))
        return false;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        if (error)
            g_error_free(error);
        return false;
    }
    // Asking for the collections makes the service answer, or fail, now rather than at first use.
    const gboolean loaded = secret_service_load_collections_sync(service, nullptr, &error);
    g_object_unref(service);
    if (!loaded && error)
        g_error_free(error);
    return loaded;
}

void SecretServiceKeychain::reconnect()
{
    secret_service_disconnect();
}

qint32 SecretServiceKeychain::add(const KeychainItem& item)
{
    const qint32 existing = copy(KeychainQuery {item.account, item.service, std::nullopt}, nullptr);
    if (existing == KeychainStatus::success)
        return KeychainStatus::duplicateItem;
    if (existing != KeychainStatus::itemNotFound)
        return existing;
    return store(item);
}

qint32 SecretServiceKeychain::update(const KeychainQuery& query, const QByteArray& data)
{
    KeychainItem item;
    const qint32 found = copy(query, &item);
    if (found != KeychainStatus::success)
        return found;
    item.data = data;
    return store(item);
}

qint32 SecretServiceKeychain::copy(const KeychainQuery& query, KeychainItem* out)
{
    const Search search(query, out ? SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS) : SECRET_SEARCH_NONE);
    if (search.status != KeychainStatus::success || !out)
        return search.status;
    auto* first = static_cast<SecretItem*>(search.items->data);
    SecretValue* value = secret_item_get_secret(first);
    if (!value) {
        qCWarning(lcKeychain) << "Secret Service item is locked";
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

qint32 SecretServiceKeychain::remove(const KeychainQuery& query)
{
    // Unlocked first, so that an item of a locked collection is refused rather than left in place
    // and reported as not found.
    const Search search(query, SECRET_SEARCH_UNLOCK);
    if (search.status != KeychainStatus::success)
        return search.status;
    for (GList* it = search.items; it; it = it->next) {
        if (secret_item_get_locked(static_cast<SecretItem*>(it->data))) {
            qCWarning(lcKeychain) << "Secret Service item is locked";
            return KeychainStatus::interactionNotAllowed;
        }
    }
    for (GList* it = search.items; it; it = it->next) {
        GError* error = nullptr;
        if (!secret_item_delete_sync(static_cast<SecretItem*>(it->data), nullptr, &error))
            return failure(error, "delete");
    }
    return KeychainStatus::success;
}

} // namespace platform
