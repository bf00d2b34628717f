#pragma once

namespace velcrest {

class Dialogs;
class KeyStore;

// Run before the main window is made. A settings store that cannot be read is never
// written: the user is told what is wrong with it and either sets it aside (renamed beside
// itself) to start with fresh settings, or quits. True when the program goes on.
bool SettingsUsableAtStart(KeyStore& store, Dialogs& dialogs);

} // namespace velcrest
