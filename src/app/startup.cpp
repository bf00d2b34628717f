/*
 * Gates the start on the settings store: undamaged passes, damaged passes only once the user
 * agrees and it is set aside.
 */
#include "app/startup.h"

#include "platform/keystore.h"
#include "ui/dialogs.h"

namespace velcrest {

bool SettingsUsableAtStart(KeyStore& store, Dialogs& dialogs) {
    const std::optional<std::string> damage = store.Damage();
    if (!damage) {
        return true;
    }
    if (!dialogs.AskSetAsideSettings(*damage)) {
        return false;
    }
    bool setAside = false;
    RunReportingErrors(dialogs, [&] {
        const std::string keptAs = store.SetAside();
        // Set before the message, so it stands even if showing that fails.
        setAside = true;
        dialogs.ShowInformation("The damaged settings file was kept as " + keptAs +
                                ". Velcrest starts with fresh settings.");
    });
    return setAside;
}

} // namespace velcrest
