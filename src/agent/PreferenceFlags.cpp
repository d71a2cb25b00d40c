#include "PreferenceFlags.h"

#include <cstring>

#include "AgentKeys.h"
#include "platform/UserDefaults.h"

namespace velkor::agent {

namespace {

// The sheet ticks "keep the id" for an absent key and leaves every other box empty.
bool shownWhenAbsent(const char* key) {
    return std::strcmp(key, kConfigSaveIdKey) == 0;
}

}  // namespace

bool preferenceFlag(const char* key) {
    const platform::UserDefaults& prefs = platform::UserDefaults::standard();
    const QString name = QLatin1String(key);
    return prefs.objectForKey(name).isValid() ? prefs.boolForKey(name) : shownWhenAbsent(key);
}

}  // namespace velkor::agent
