#pragma once
// The addresses of the outside services: a build value for each, which the
// environment variable of the same name overrides at run time (tests point
// them at loopback peers). An empty address means "not configured".
#include <QString>

namespace pictorum {

enum class Service {
    ImageShack,    // PICTORUM_IMAGESHACK_URL: the root "/" of its host takes uploads
    Kartinex,      // PICTORUM_KARTINEX_URL: uploads go to "/imageshare.html" below it
    Site,          // PICTORUM_SITE_URL: the maker's web site
    Update,        // PICTORUM_UPDATE_URL: the update server
    UpdatePubKey,  // PICTORUM_UPDATE_PUBKEY: the update publisher's Ed25519 key (hex)
};

// The environment variable that overrides the service's build value.
const char *ServiceVariable(Service service);
// The address in force, trimmed; empty when not configured.
QString ServiceAddress(Service service);
// The same without trailing "/", for appending absolute paths.
QString ServiceBaseAddress(Service service);

} // namespace pictorum
