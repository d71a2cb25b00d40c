#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velkor::platform {

// The first thing a program's main does with its command line: "--help" (or "-h") prints the
// usage on standard output; an unknown option or a bad value gets one line naming it and the
// usage on standard error (exit status 2); a windowed program without a display to show its
// windows on, or asked for a platform Qt has no plugin for, gets one line saying so (exit
// status 1). All before anything starts, so none of it needs a display.
class CommandLineHelp {
public:
    static constexpr int kUsageExit = 2;
    static constexpr int kNoDisplayExit = 1;

    // Judges the arguments that are not options (Qt's own set aside, in order): empty when they
    // are good, else the line that names the first bad one.
    using ArgumentCheck = std::function<std::string(const std::vector<std::string>& arguments)>;

    // True when the command line asks for help; the text has then been printed.
    static bool printIfAsked(int argc, char** argv, const char* usage);

    // For a Qt program: besides help, Qt's own options (such as "-platform offscreen") are
    // accepted with their values, any other option is refused, the remaining arguments go to
    // check, and the platform the program would show its windows on must be one Qt has and
    // have a display.
    // Returns the exit status when main must end now, nullopt when the program may start.
    static std::optional<int> checkQtProgram(int argc, char** argv, const char* program,
                                             const char* usage, const ArgumentCheck& check);

    // "<program>: <problem>" and the usage on standard error; returns kUsageExit.
    static int usageError(const char* program, const std::string& problem, const char* usage);

    // An argument the desktop hands over as a URL: valid, with a scheme longer than one letter
    // (a single letter would be a drive).
    static bool isUrl(const std::string& argument);
    // A decimal TCP port, 1 to 65535, as Config::parsePort reads one.
    static bool isPort(const std::string& argument);
};

}  // namespace velkor::platform
