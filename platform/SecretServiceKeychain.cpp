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
    qCWarning(lcKeychain) << "Secret Service" << what << "failed:" << (error ? error->message : "unknown error");
    if (error)
        g_error_free(error);
    return KeychainStatus::notAvailable;
}

qint32 store(const KeychainItem& item)
{
    Attributes attrs;
    attrs.put("account", item.account.toHex());
    attrs.put("service", item.service.toUtf8().toHex());
    attrs.put("generic", item.generic.toHex());
    const QByteArray label = "Orvel " + (item.service.isEmpty() ? item.account : item.service.toUtf8());
    SecretValue* value = secret_value_new(item.data.constData(), item.data.size(), "application/octet-stream");
    GError* error = nullptr;
    const gboolean ok = secret_password_storev_binary_sync(schema(), attrs.table, SECRET_COLLECTION_DEFAULT,
                                                           label.constData(), value, nullptr, &error);
    secret_value_unref(value);
    return ok ? KeychainStatus::success : failure(error, "store");
}

qint32 lookup(const KeychainQuery& query, QByteArray* data)
{
    Attributes attrs;
    if (!toAttributes(query, attrs))
        return KeychainStatus::itemNotFound;
    GError* error = nullptr;
    SecretValue* value = secret_password_lookupv_binary_sync(schema(), attrs.table, nullptr, &error);
    if (error)
        return failure(error, "lookup");
    if (!value)
        return KeychainStatus::itemNotFound;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    if (data)
        *data = QByteArray(bytes, static_cast<qsizetype>(length));
    secret_value_unref(value);
    return KeychainStatus::success;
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

qint32 SecretServiceKeychain::add(const KeychainItem& item)
{
    const qint32 existing = lookup(KeychainQuery {item.account, item.service, std::nullopt}, nullptr);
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
    Attributes attrs;
    if (!toAttributes(query, attrs))
        return KeychainStatus::itemNotFound;
    GError* error = nullptr;
    GList* items = secret_password_searchv_sync(schema(), attrs.table, SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
                                                nullptr, &error);
    if (error)
        return failure(error, "search");
    if (!items)
        return KeychainStatus::itemNotFound;
    auto* first = static_cast<SecretRetrievable*>(items->data);
    if (out) {
        GHashTable* attributes = secret_retrievable_get_attributes(first);
        auto attribute = [&](const char* key) {
            const auto* v = static_cast<const char*>(g_hash_table_lookup(attributes, key));
            return v ? QByteArray::fromHex(QByteArray(v)) : QByteArray();
        };
        out->account = attribute("account");
        out->service = QString::fromUtf8(attribute("service"));
        out->generic = attribute("generic");
        g_hash_table_unref(attributes);
        SecretValue* value = secret_retrievable_retrieve_secret_sync(first, nullptr, &error);
        if (error) {
            g_list_free_full(items, g_object_unref);
            return failure(error, "retrieve");
        }
        if (value) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            out->data = QByteArray(bytes, static_cast<qsizetype>(length));
            secret_value_unref(value);
        }
    }
    g_list_free_full(items, g_object_unref);
    return KeychainStatus::success;
}

qint32 SecretServiceKeychain::remove(const KeychainQuery& query)
{
    Attributes attrs;
    if (!toAttributes(query, attrs))
        return KeychainStatus::itemNotFound;
    GError* error = nullptr;
    const gboolean removed = secret_password_clearv_sync(schema(), attrs.table, nullptr, &error);
    if (error)
        return failure(error, "clear");
    return removed ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

} // namespace platform
