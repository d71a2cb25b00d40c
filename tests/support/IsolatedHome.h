#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velkor::test {

// Points HOME, XDG_CONFIG_HOME and XDG_STATE_HOME at a fresh temporary folder for its lifetime
// and restores them (and any other variable set through it) afterwards, so a test never writes
// into the real home folder. Header-only: the test programs that use it link Qt Core.
class IsolatedHome {
public:
    IsolatedHome() {
        const QByteArray root = dir.path().toUtf8();
        set("HOME", root.toStdString());
        set("XDG_CONFIG_HOME", (root + "/config").toStdString());
        set("XDG_STATE_HOME", (root + "/state").toStdString());
    }
    ~IsolatedHome() {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }
    IsolatedHome(const IsolatedHome&) = delete;
    IsolatedHome& operator=(const IsolatedHome&) = delete;

    bool valid() const { return dir.isValid(); }
    QString path() const { return dir.path(); }
    QString configFolder() const { return dir.path() + "/config/Velkor"; }
    QString stateFolder() const { return dir.path() + "/state/Velkor"; }

    // Sets (or, with nullopt, removes) an environment variable until destruction.
    void set(const std::string& name, std::optional<std::string> value) {
        const char* old = std::getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

private:
    QTemporaryDir dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

}  // namespace velkor::test
