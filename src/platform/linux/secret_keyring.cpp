// GLib first: Qt's keyword macros would break its headers.
#include <libsecret/secret.h>

#include "platform/linux/secret_keyring.h"
#include "platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <cstdio>

namespace pictorum {
namespace {

const SecretSchema kSchema = {
    "org.pictorum.Secret",
    SECRET_SCHEMA_NONE,
    {
        {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"id", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

struct GObjectUnref {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using GOwned = std::unique_ptr<T, GObjectUnref>;

struct ErrorHolder {
    GError *error = nullptr;
    ~ErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
    GError **out() { return &error; }
    QString text() const { return error ? QString::fromUtf8(error->message) : QString(); }
};

struct AttributesOwner {
    GHashTable *table;
    ~AttributesOwner() { g_hash_table_unref(table); }
};

struct ItemListOwner {
    GList *list = nullptr;
    ~ItemListOwner() { g_list_free_full(list, g_object_unref); }
};

using Status = IKeyring::Status;
using Reply = IKeyring::Reply;

Reply Answer(Status status, QString detail = {})
{
    Reply r;
    r.status = status;
    r.detail = std::move(detail);
    return r;
}

// What an error of the bus or the keyring means to the caller.
Reply FromError(const ErrorHolder &e)
{
    const GError *error = e.error;
    if (!error)
        return Answer(Status::Failed, QStringLiteral("the keyring gave no reason"));
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        return Answer(Status::Locked, e.text());
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT)
        return Answer(Status::Unavailable, e.text());
    if (error->domain == G_IO_ERROR || error->domain == G_DBUS_ERROR)
        return Answer(Status::Unavailable, e.text());
    return Answer(Status::Failed, e.text());
}

// The Secret Service on the session bus. libsecret shares one service, and
// with it GLib's shared session bus connection, for the whole process; GLib
// ends the process when that connection closes unless told not to, so it
// is told here before libsecret uses it. Once the bus has gone, no keyring
// answers until the program starts again.
struct KeyringConnection {
    GOwned<SecretService> service;
    IKeyring::Reply problem;
};

KeyringConnection Connect()
{
    KeyringConnection c;
    if (!SessionBusConfigured()) {
        c.problem = Answer(Status::Unavailable, QStringLiteral("no session bus"));
        return c;
    }
    ErrorHolder e;
    GOwned<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, e.out()));
    if (!bus) {
        c.problem = FromError(e);
        return c;
    }
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    if (g_dbus_connection_is_closed(bus.get())) {
        c.problem = Answer(Status::Unavailable, QStringLiteral("the session bus has gone"));
        return c;
    }
    c.service.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, e.out()));
    if (!c.service)
        c.problem = FromError(e);
    return c;
}

// The default collection, where items are written: Ok, Locked or why not.
Reply DefaultCollection(SecretService *service, GOwned<SecretCollection> *collection)
{
    ErrorHolder e;
    collection->reset(secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                       nullptr, e.out()));
    if (e.error)
        return FromError(e);
    if (!*collection)
        return Answer(Status::Unavailable, QStringLiteral("the keyring has no default collection"));
    if (secret_collection_get_locked(collection->get()))
        return Answer(Status::Locked, QStringLiteral("the keyring is locked"));
    return Answer(Status::Ok);
}

GHashTable *Attributes(const QByteArray &application, const QByteArray &id)
{
    return secret_attributes_build(&kSchema, "application", application.constData(), "id", id.constData(), nullptr);
}

} // namespace

bool SessionBusConfigured()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

SecretServiceKeyring::SecretServiceKeyring(QString application)
    : application_(application.toUtf8()), cancellable_(g_cancellable_new(), g_object_unref)
{
}

SecretServiceKeyring::~SecretServiceKeyring()
{
    // A prompt still up is dismissed: the program does not wait for it.
    g_cancellable_cancel(static_cast<GCancellable *>(cancellable_.get()));
    if (!unlocker_.joinable())
        return;
    // libsecret may never return from a prompt that failed oddly; ending
    // the program must not hang on it.
    for (int i = 0; i < 200 && unlocking_->load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (unlocking_->load())
        unlocker_.detach();
    else
        unlocker_.join();
}

Reply SecretServiceKeyring::read(const QString &id)
{
    std::lock_guard lock(mutex_);
    const KeyringConnection c = Connect();
    if (!c.service)
        return c.problem;
    const AttributesOwner attributes{Attributes(application_, id.toUtf8())};
    ErrorHolder e;
    // Locked items are listed too, so that locked can be told from missing;
    // none is unlocked here (that would prompt).
    ItemListOwner items{secret_service_search_sync(c.service.get(), &kSchema, attributes.table, SECRET_SEARCH_ALL,
                                                   nullptr, e.out())};
    if (e.error)
        return (FromError(e));
    bool locked = false;
    for (GList *at = items.list; at; at = at->next) {
        auto *item = static_cast<SecretItem *>(at->data);
        if (secret_item_get_locked(item)) {
            locked = true;
            continue;
        }
        if (!secret_item_load_secret_sync(item, nullptr, e.out()))
            return (FromError(e));
        SecretValue *value = secret_item_get_secret(item);
        if (!value)
            continue;
        gsize length = 0;
        const gchar *bytes = secret_value_get(value, &length);
        Reply r = Answer(Status::Ok);
        r.secret = QByteArray(bytes, qsizetype(length));
        secret_value_unref(value);
        return r;
    }
    if (locked)
        return Answer(Status::Locked, QStringLiteral("the keyring is locked"));
    // Nothing found: a locked default collection may hide its items.
    GOwned<SecretCollection> collection;
    const Reply state = DefaultCollection(c.service.get(), &collection);
    if (state.status != Status::Ok)
        return (state);
    return Answer(Status::Missing, QStringLiteral("the keyring holds no such entry"));
}

Reply SecretServiceKeyring::write(const QString &id, const QString &label, const QByteArray &secret)
{
    std::lock_guard lock(mutex_);
    const KeyringConnection c = Connect();
    if (!c.service)
        return c.problem;
    // libsecret would unlock a locked collection with a prompt before
    // storing; a write must never wait for the user.
    GOwned<SecretCollection> collection;
    const Reply state = DefaultCollection(c.service.get(), &collection);
    if (state.status != Status::Ok)
        return (state);
    const AttributesOwner attributes{Attributes(application_, id.toUtf8())};
    SecretValue *value = secret_value_new(secret.constData(), gssize(secret.size()), "text/plain");
    ErrorHolder e;
    const gboolean stored = secret_service_store_sync(c.service.get(), &kSchema, attributes.table,
                                                      SECRET_COLLECTION_DEFAULT, label.toUtf8().constData(), value,
                                                      nullptr, e.out());
    secret_value_unref(value);
    if (!stored)
        return (FromError(e));
    return Answer(Status::Ok);
}

Reply SecretServiceKeyring::remove(const QString &id)
{
    std::lock_guard lock(mutex_);
    const KeyringConnection c = Connect();
    if (!c.service)
        return c.problem;
    GOwned<SecretCollection> collection;
    const Reply state = DefaultCollection(c.service.get(), &collection);
    if (state.status != Status::Ok)
        return (state);
    const AttributesOwner attributes{Attributes(application_, id.toUtf8())};
    ErrorHolder e;
    if (secret_service_clear_sync(c.service.get(), &kSchema, attributes.table, nullptr, e.out()))
        return Answer(Status::Ok);
    if (e.error)
        return (FromError(e));
    return Answer(Status::Missing, QStringLiteral("the keyring holds no such entry"));
}

void SecretServiceKeyring::requestUnlock()
{
    std::lock_guard lock(mutex_);
    if (unlocking_->exchange(true))
        return;  // a prompt is up already
    if (unlocker_.joinable())
        unlocker_.join();
    // The prompt may stay up as long as the user likes; the thread waits for
    // it, nobody else does. It holds what it uses, not the keyring.
    unlocker_ = std::thread([cancellable = cancellable_, unlocking = unlocking_] {
        const KeyringConnection c = Connect();
        GOwned<SecretCollection> collection;
        if (c.service && DefaultCollection(c.service.get(), &collection).status == Status::Locked) {
            GList objects{collection.get(), nullptr, nullptr};
            ErrorHolder e;
            GList *unlocked = nullptr;
            secret_service_unlock_sync(c.service.get(), &objects, static_cast<GCancellable *>(cancellable.get()),
                                       &unlocked, e.out());
            g_list_free_full(unlocked, g_object_unref);
        }
        *unlocking = false;
    });
}

std::unique_ptr<IKeyring> createKeyring()
{
    return std::make_unique<SecretServiceKeyring>();
}

} // namespace pictorum
