#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace velkor::agent {

// The version document of the maker's web host: a JSON array whose first element is an object
// with "version", "versioncode", "forceUpgrade" and "information". Pure parsing, any thread.
class VersionReply {
public:
    // The document as logged ("Array: %@"): compact JSON of the whole array.
    QString arrayText;
    // "version" as it stands (a null QString when absent), for the log.
    QString versionText;
    // "version" read as a decimal number of its leading part (0 when absent).
    float version = 0.0f;
    // "versioncode": the address of the upgrade page.
    QString versioncode;
    // "forceUpgrade" read as an integer (0 when absent).
    int forceUpgrade = 0;
    QString information;

    // Null when the body is not JSON, or JSON that is not an array whose first element is an
    // object: all of them are handled like a body that does not parse.
    static std::optional<VersionReply> parse(const QByteArray& body);

    // The leading decimal number of a text ("1.10" is 1.1, "2.0.5" is 2.0, "x" is 0), or a
    // JSON number as it is, 1 for true; 0 for anything else.
    static float floatValue(const QJsonValue& value);
    static float floatValue(const QString& text);
    // The leading integer of a text ("1x" is 1), a JSON number cut to an integer, 1 for true;
    // 0 for anything else.
    static int intValue(const QJsonValue& value);

    // True when versioncode is an http or https address with a host, the only kind the upgrade
    // question may open.
    bool hasValidUpgradeSite() const;
};

}  // namespace velkor::agent
