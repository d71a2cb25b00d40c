// velkor-sim: every outside peer of the system on loopback, driven by control lines on standard
// input and on the control port.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "control/SimControl.h"
#include "customer/CustomerDesk.h"
#include "customer/VncDesktop.h"
#include "platform/CommandLineHelp.h"
#include "platform/ProcessSignals.h"
#include "relay/RelayFileService.h"
#include "relay/RelayHandshakeServer.h"
#include "rms/RmsServer.h"
#include "rms/ViewerDialogue.h"
#include "web/WebHost.h"

namespace {

constexpr char kUsage[] =
    "Usage: velkor-sim [options]\n"
    "\n"
    "Plays every outside peer of Velkor on 127.0.0.1: the management server, the relay\n"
    "handshake, the relay with the customer's side of a session (its screen, messages and file\n"
    "service), and the web host.\n"
    "Prints \"listening rms=N web=N relay=N file-relay=N control=N display=D vnc=N\" once its\n"
    "ports are bound, then reads control lines from standard input and from the control port;\n"
    "\"help\" lists them. Ends on \"quit\", SIGTERM or SIGINT, or when standard input ends\n"
    "(saying so on standard error): keep standard input open while it should run.\n"
    "\n"
    "Options (a port of 0, the default, is chosen free):\n"
    "  --rms-port N          the management server\n"
    "  --web-port N          the web host (http)\n"
    "  --relay-port N        the relay handshake\n"
    "  --file-relay-port N   the file-service relay\n"
    "  --control-port N      the control port (one control line per line, as on stdin)\n"
    "  --vnc HOST:PORT       the customer's screen is this running VNC server (numeric IPv4\n"
    "                        host); without it the sim starts an Xvnc desktop of its own\n"
    "  -h, --help            print this help and exit\n";

int usageError(const std::string& problem) {
    return velkor::platform::CommandLineHelp::usageError("velkor-sim", problem, kUsage);
}

// "HOST:PORT" with a numeric IPv4 host and a port of 1 to 65535.
bool parseVnc(const std::string& text, std::string& host, std::uint16_t& port) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    char* end = nullptr;
    const long value = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (*end != '\0' || value < 1 || value > 65535) {
        return false;
    }
    host = text.substr(0, colon);
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, long> ports = {{"--rms-port", 0},
                                         {"--web-port", 0},
                                         {"--relay-port", 0},
                                         {"--file-relay-port", 0},
                                         {"--control-port", 0}};
    std::string vncHost;
    std::uint16_t vncPort = 0;
    if (velkor::platform::CommandLineHelp::printIfAsked(argc, argv, kUsage)) {
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool isVnc = option == "--vnc";
        auto found = ports.find(option);
        if (!isVnc && found == ports.end()) {
            return usageError(option.rfind('-', 0) == 0 ? "unknown option " + option
                                                        : "unexpected argument " + option);
        }
        if (i + 1 >= argc) {
            return usageError("option " + option + " needs a value");
        }
        const std::string value = argv[++i];
        if (isVnc) {
            if (!parseVnc(value, vncHost, vncPort)) {
                return usageError("bad value for --vnc: " + value + " (HOST:PORT)");
            }
            continue;
        }
        char* end = nullptr;
        found->second = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || found->second < 0 || found->second > 65535) {
            return usageError("bad value for " + option + ": " + value + " (0 to 65535)");
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    velkor::platform::ProcessSignals::ignoreFileSizeLimitSignal();

    velkor::sim::SimControl control;
    control.quitOnTerminationSignals();
    // Declared before the server, which must stop before its dialogue goes.
    velkor::sim::ViewerDialogue viewer;
    velkor::sim::RmsServer rms;
    velkor::sim::WebHost web;
    velkor::sim::RelayHandshakeServer relay;
    velkor::sim::RelayFileService fileRelay;
    // Declared after the relay: the customer's side goes before the relay that feeds it.
    velkor::sim::VncDesktop desktop;
    velkor::sim::CustomerDesk customer;
    customer.attach(fileRelay);
    customer.registerCommands(control);
    rms.registerCommands(control);
    viewer.attach(rms);
    viewer.registerCommands(control);
    web.registerCommands(control);
    relay.registerCommands(control);
    fileRelay.registerCommands(control);

    const auto port = [&](const char* name) { return static_cast<std::uint16_t>(ports[name]); };
    const std::uint16_t rmsPort = rms.start(port("--rms-port"));
    const std::uint16_t webPort = web.start(port("--web-port"));
    const std::uint16_t relayPort = relay.start(port("--relay-port"));
    const std::uint16_t fileRelayPort = fileRelay.start(port("--file-relay-port"));
    const std::uint16_t controlPort = control.start(port("--control-port"));
    if (rmsPort == 0 || webPort == 0 || relayPort == 0 || fileRelayPort == 0 || controlPort == 0) {
        std::fprintf(stderr, "velkor-sim: a port cannot be bound\n");
        return 1;
    }
    if (vncPort != 0) {
        customer.setVncServer(vncHost, vncPort);
    } else if (desktop.start()) {
        customer.setVncServer("127.0.0.1", desktop.rfbPort());
        customer.setDesktop(&desktop);
    }
    // The viewer is sent to this sim's relay, for the remote screen and the file service alike.
    velkor::sim::ViewerDialogue::Relay viewerRelay;
    viewerRelay.port = fileRelayPort;
    viewer.setRelay(viewerRelay);
    // One line, so readers of the first line also learn where the customer's desktop is.
    std::printf("listening rms=%u web=%u relay=%u file-relay=%u control=%u", rmsPort, webPort,
                relayPort, fileRelayPort, controlPort);
    if (desktop.rfbPort() != 0) {
        std::printf(" display=%s vnc=%u", desktop.displayName().c_str(), desktop.rfbPort());
    }
    std::printf("\n");
    std::fflush(stdout);

    control.run(STDIN_FILENO, stdout);
    // Started with no input (a closed pipe, a background job of a script) the sim would otherwise
    // end at once without a word.
    if (!control.quitRequested()) {
        std::fprintf(stderr, "velkor-sim: standard input ended, stopping\n");
    }

    // The control port goes first so no command reaches a peer that is stopping.
    control.stop();
    customer.stop();
    fileRelay.stop();
    relay.stop();
    web.stop();
    rms.stop();
    desktop.stop();
    return 0;
}
