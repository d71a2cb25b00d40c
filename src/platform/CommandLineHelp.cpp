#include "CommandLineHelp.h"

#include <QFileInfo>
#include <QString>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Config.h"

namespace velkor::platform {
namespace {

// The options QGuiApplication and QApplication (and the X11 platform) take for themselves.
constexpr std::string_view kQtOptionsWithValue[] = {"platform",        "platformpluginpath",
                                                    "platformtheme",   "plugin",
                                                    "qwindowgeometry", "qwindowtitle",
                                                    "qwindowicon",     "geometry",
                                                    "title",           "icon",
                                                    "display",         "name",
                                                    "session",         "style",
                                                    "stylesheet",      "qmljsdebugger",
                                                    "visual"};
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount", "testability",
                                         "nograb",  "dograb",      "sync"};

bool isHelp(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The local X server's socket for DISPLAY ":N[.S]" or "unix:N[.S]"; empty for a display
// reached over the network, which cannot be judged from here.
std::string localXSocket(const std::string& display) {
    std::string_view number = display;
    if (number.rfind("unix:", 0) == 0) {
        number.remove_prefix(4);
    }
    if (number.empty() || number.front() != ':') {
        return {};
    }
    number.remove_prefix(1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) {
        return {};
    }
    return "/tmp/.X11-unix/X" + std::string(number);
}

// Why the named platform has no display to show windows on; empty when it has one, or when
// it needs none (offscreen, minimal, a frame buffer).
std::string missingDisplay(const std::string& platform, const std::string& displayOption) {
    const std::string name = platform.substr(0, platform.find(':'));
    const bool x11 = name.empty() || name == "xcb";
    const bool wayland = name.empty() || name.rfind("wayland", 0) == 0;
    if (!x11 && !wayland) {
        return {};
    }
    std::string why;
    if (x11) {
        const std::string display = !displayOption.empty() ? displayOption : environment("DISPLAY");
        const std::string socket = localXSocket(display);
        if (!display.empty() &&
            (socket.empty() || QFileInfo::exists(QString::fromStdString(socket)))) {
            return {};
        }
        why = display.empty() ? "DISPLAY is not set" : "no X server at " + display;
    }
    if (wayland) {
        const std::string runtime = environment("XDG_RUNTIME_DIR");
        const std::string display = environment("WAYLAND_DISPLAY");
        if (!display.empty() && (display.front() == '/' ||
                                 (!runtime.empty() && QFileInfo::exists(QString::fromStdString(
                                                          runtime + "/" + display))))) {
            return {};
        }
        if (!x11) {
            why = display.empty() ? "WAYLAND_DISPLAY is not set" : "no Wayland display " + display;
        }
    }
    return why;
}

}  // namespace

bool CommandLineHelp::printIfAsked(int argc, char** argv, const char* usage) {
    for (int i = 1; i < argc; ++i) {
        if (isHelp(argv[i])) {
            std::fputs(usage, stdout);
            std::fflush(stdout);
            return true;
        }
    }
    return false;
}

int CommandLineHelp::usageError(const char* program, const std::string& problem,
                                const char* usage) {
    std::fprintf(stderr, "%s: %s\n", program, problem.c_str());
    std::fputs(usage, stderr);
    std::fflush(stderr);
    return kUsageExit;
}

std::optional<int> CommandLineHelp::checkQtProgram(int argc, char** argv, const char* program,
                                                   const char* usage, const ArgumentCheck& check) {
    if (printIfAsked(argc, argv, usage)) {
        return 0;
    }
    std::vector<std::string> arguments;
    std::string platform = environment("QT_QPA_PLATFORM");
    std::string displayOption;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.size() < 2 || argument.front() != '-') {
            arguments.emplace_back(argument);
            continue;
        }
        // Qt takes "--name" as "-name", and a value after "=" as well as in the next argument.
        std::string_view name = argument.substr(argument.rfind("--", 0) == 0 ? 2 : 1);
        const std::size_t equals = name.find('=');
        std::optional<std::string> value;
        if (equals != std::string_view::npos) {
            value = std::string(name.substr(equals + 1));
            name = name.substr(0, equals);
        }
        const auto known = [name](const auto& list) {
            for (std::string_view option : list) {
                if (option == name) {
                    return true;
                }
            }
            return false;
        };
        if (known(kQtFlags) && !value) {
            continue;
        }
        if (!known(kQtOptionsWithValue)) {
            return usageError(program, "unknown option " + std::string(argument), usage);
        }
        if (!value) {
            if (i + 1 >= argc) {
                return usageError(program, "option " + std::string(argument) + " needs a value",
                                  usage);
            }
            value = argv[++i];
        }
        if (name == "platform") {
            platform = *value;
        } else if (name == "display") {
            displayOption = *value;
        }
    }
    if (const std::string problem = check(arguments); !problem.empty()) {
        return usageError(program, problem, usage);
    }
    // Qt tries a list of platforms in turn: one with a display is enough.
    std::string why;
    std::size_t from = 0;
    do {
        const std::size_t end = platform.find(';', from);
        why = missingDisplay(platform.substr(from, end - from), displayOption);
        from = end == std::string::npos ? end : end + 1;
    } while (!why.empty() && from != std::string::npos);
    if (!why.empty()) {
        std::fprintf(stderr, "%s: no display to show its windows on (%s); run it on a desktop\n",
                     program, why.c_str());
        return kNoDisplayExit;
    }
    return std::nullopt;
}

bool CommandLineHelp::isUrl(const std::string& argument) {
    const QUrl url(QString::fromStdString(argument), QUrl::StrictMode);
    return url.isValid() && url.scheme().size() > 1;
}

bool CommandLineHelp::isPort(const std::string& argument) {
    return Config::parsePort(argument).has_value();
}

}  // namespace velkor::platform
