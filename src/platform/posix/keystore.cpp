/*
 * Opens the platform's key store as a registry-file store on the default settings file.
 */
#include "platform/keystore.h"

#include "platform/posix/regfile.h"

namespace velcrest {

std::unique_ptr<KeyStore> OpenPlatformKeyStore() {
    return std::make_unique<RegFileStore>(DefaultRegFilePath());
}

} // namespace velcrest
