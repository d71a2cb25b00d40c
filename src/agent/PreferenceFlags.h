#pragma once

namespace velkor::agent {

// A boolean flag of the preferences as the settings sheet shows it: a present key reads as its
// value, an absent one as the box the sheet shows for it (ticked only for keeping the id), so
// what the sheet shows is what is in effect everywhere. Main thread, like the preferences.
bool preferenceFlag(const char* key);

}  // namespace velkor::agent
