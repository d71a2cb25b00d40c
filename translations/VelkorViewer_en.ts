<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<!-- The application, its menus and the main window. -->
<context>
    <name>Velkor</name>
    <message>
        <source>REMOTE_CONNECTION_MODE</source>
        <translation>Relayed through the server</translation>
    </message>
    <message>
        <source>WAITING_TITLE</source>
        <translation>Connecting to the customer's screen…</translation>
    </message>
    <message>
        <source>SESSION_KEY_LABEL</source>
        <translation>Session key</translation>
    </message>
    <message>
        <source>CONNECT_BUTTON</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>CONNECT_FAILED_UNREACHABLE</source>
        <translation>The management server at %1:%2 cannot be reached.</translation>
    </message>
    <message>
        <source>CONNECT_FAILED_SERVER_REFUSED</source>
        <translation>The management server at %1:%2 refused the connection.</translation>
    </message>
    <message>
        <source>CONNECT_FAILED_LINK_LOST</source>
        <translation>The management server at %1:%2 stopped answering.</translation>
    </message>
    <message>
        <source>CONNECT_FAILED_KEY_REFUSED</source>
        <translation>The management server refused the session key.</translation>
    </message>
    <message>
        <source>CONNECT_FAILED_RELAY_REFUSED</source>
        <translation>The management server refused to relay this session.</translation>
    </message>
    <message>
        <source>LAUNCH_URL_REFUSED_UNREADABLE</source>
        <translation>Launch URL refused: its query cannot be read.</translation>
    </message>
    <message>
        <source>LAUNCH_URL_REFUSED_MISSING</source>
        <translation>Launch URL refused: it has no &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>LAUNCH_URL_REFUSED_ADDRESS</source>
        <translation>Launch URL refused: rmsServerAddr is empty.</translation>
    </message>
    <message>
        <source>LAUNCH_URL_REFUSED_PORT</source>
        <translation>Launch URL refused: rmsServerPort &quot;%1&quot; is not a port from 1 to 65535.</translation>
    </message>
    <message>
        <source>LAUNCH_URL_REFUSED_OS</source>
        <translation>Launch URL refused: remoteOS &quot;%1&quot; is not 0, 1 or 2.</translation>
    </message>
    <message>
        <source>NOT_A_LAUNCH_URL</source>
        <translation>Not a launch URL, ignored: %1</translation>
    </message>
    <message>
        <source>MENU_VIEWER</source>
        <translation>VelkorViewer</translation>
    </message>
    <message>
        <source>MENU_QUIT</source>
        <translation>Quit VelkorViewer</translation>
    </message>
    <message>
        <source>MENU_REMOTE</source>
        <translation>Remote</translation>
    </message>
    <message>
        <source>MENU_REMOTE_CONTROL</source>
        <translation>Remote Control</translation>
    </message>
    <message>
        <source>MENU_REFRESH_SCREEN</source>
        <translation>Refresh Screen</translation>
    </message>
    <message>
        <source>MENU_LANGUAGE_TRANSIT</source>
        <translation>Switch Input Language</translation>
    </message>
    <message>
        <source>MENU_SYSTEM_INFO</source>
        <translation>System Information</translation>
    </message>
    <message>
        <source>MENU_PROCESS_INFO</source>
        <translation>Processes</translation>
    </message>
    <message>
        <source>MENU_VIEW</source>
        <translation>View</translation>
    </message>
    <message>
        <source>MENU_FULL_SCREEN</source>
        <translation>Full Screen</translation>
    </message>
    <message>
        <source>MENU_ORIGINAL_SIZE</source>
        <translation>Actual Size</translation>
    </message>
    <message>
        <source>MENU_FIT_TO_WINDOW</source>
        <translation>Fit to Window</translation>
    </message>
    <message>
        <source>MENU_NAVIGATION</source>
        <translation>Mini-map</translation>
    </message>
    <message>
        <source>MENU_CAPTURE</source>
        <translation>Save Screenshot</translation>
    </message>
    <message>
        <source>MENU_DISPLAY</source>
        <translation>Display</translation>
    </message>
    <message>
        <source>MENU_DISPLAY_ALL</source>
        <translation>All Displays</translation>
    </message>
    <message>
        <source>MENU_DISPLAY_ONE</source>
        <translation>Display 1</translation>
    </message>
    <message>
        <source>MENU_DISPLAY_TWO</source>
        <translation>Display 2</translation>
    </message>
    <message>
        <source>MENU_DISPLAY_THREE</source>
        <translation>Display 3</translation>
    </message>
    <message>
        <source>MENU_DISPLAY_FOUR</source>
        <translation>Display 4</translation>
    </message>
    <message>
        <source>MENU_CHAT</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>MENU_CHAT_START</source>
        <translation>Open Chat</translation>
    </message>
    <message>
        <source>MENU_CHAT_SEND</source>
        <translation>Send Message</translation>
    </message>
    <message>
        <source>MENU_CHAT_AUTO_CONNECT</source>
        <translation>Open Chat Automatically</translation>
    </message>
    <message>
        <source>MENU_SEND_URL</source>
        <translation>Send URL…</translation>
    </message>
    <message>
        <source>MENU_FILE</source>
        <translation>File</translation>
    </message>
    <message>
        <source>MENU_FILE_TRANSFER</source>
        <translation>File Transfer</translation>
    </message>
    <message>
        <source>MENU_DRAW</source>
        <translation>Draw</translation>
    </message>
    <message>
        <source>MENU_WHITEBOARD</source>
        <translation>Whiteboard</translation>
    </message>
    <message>
        <source>MENU_DUAL_WHITEBOARD</source>
        <translation>Dual-Mode Whiteboard</translation>
    </message>
    <message>
        <source>MENU_DRAW_FREE</source>
        <translation>Free Line</translation>
    </message>
    <message>
        <source>MENU_DRAW_LINE</source>
        <translation>Straight Line</translation>
    </message>
    <message>
        <source>MENU_DRAW_CIRCLE</source>
        <translation>Circle</translation>
    </message>
    <message>
        <source>MENU_DRAW_RECTANGLE</source>
        <translation>Rectangle</translation>
    </message>
    <message>
        <source>MENU_COLOR_RED</source>
        <translation>Red</translation>
    </message>
    <message>
        <source>MENU_COLOR_YELLOW</source>
        <translation>Yellow</translation>
    </message>
    <message>
        <source>MENU_COLOR_BLUE</source>
        <translation>Blue</translation>
    </message>
    <message>
        <source>MENU_COLOR_BLACK</source>
        <translation>Black</translation>
    </message>
    <message>
        <source>MENU_WIDTH_THIN</source>
        <translation>Thin</translation>
    </message>
    <message>
        <source>MENU_WIDTH_MEDIUM</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>MENU_WIDTH_THICK</source>
        <translation>Thick</translation>
    </message>
    <message>
        <source>MENU_CLEAR_DRAWING</source>
        <translation>Clear Drawing</translation>
    </message>
    <message>
        <source>MENU_LASER_POINTER</source>
        <translation>Laser Pointer</translation>
    </message>
</context>
<!-- The tool windows. -->
<context>
    <name>Velkor</name>
    <message>
        <source>Agent</source>
        <translation>Technician</translation>
    </message>
    <message>
        <source>Client</source>
        <translation>Customer</translation>
    </message>
    <message>
        <source>Chat</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>Type a message</source>
        <translation>Type a message</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>Send URL</source>
        <translation>Send URL</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>URL</source>
        <translation>URL</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Whiteboard</source>
        <translation>Whiteboard</translation>
    </message>
    <message>
        <source>Draw mode</source>
        <translation>Draw mode</translation>
    </message>
    <message>
        <source>Line width</source>
        <translation>Line width</translation>
    </message>
    <message>
        <source>Draw Mode</source>
        <translation>Draw Mode</translation>
    </message>
    <message>
        <source>Line Width</source>
        <translation>Line Width</translation>
    </message>
    <message>
        <source>Red</source>
        <translation>Red</translation>
    </message>
    <message>
        <source>Yellow</source>
        <translation>Yellow</translation>
    </message>
    <message>
        <source>Black</source>
        <translation>Black</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Blue</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Clear the drawing</source>
        <translation>Clear the drawing</translation>
    </message>
    <message>
        <source>Free line</source>
        <translation>Free line</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>Circle</source>
        <translation>Circle</translation>
    </message>
    <message>
        <source>Rectangle</source>
        <translation>Rectangle</translation>
    </message>
    <message>
        <source>Thin</source>
        <translation>Thin</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>Thick</source>
        <translation>Thick</translation>
    </message>
    <message>
        <source>Screen Sharing Paused</source>
        <translation>Screen Sharing Paused</translation>
    </message>
    <message>
        <source>The customer has paused screen sharing.</source>
        <translation>The customer has paused screen sharing.</translation>
    </message>
    <message>
        <source>The remote screen will be shown again when the customer resumes sharing.</source>
        <translation>The remote screen will be shown again when the customer resumes sharing.</translation>
    </message>
    <message>
        <source>Navigator</source>
        <translation>Navigator</translation>
    </message>
    <message>
        <source>Remote Processes</source>
        <translation>Remote Processes</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Path</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Copy the list to the clipboard</source>
        <translation>Copy the list to the clipboard</translation>
    </message>
    <message>
        <source>End Process</source>
        <translation>End Process</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Remote System Information</source>
        <translation>Remote System Information</translation>
    </message>
    <message>
        <source>System</source>
        <translation>System</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Connection</translation>
    </message>
    <message>
        <source>Computer name</source>
        <translation>Computer name</translation>
    </message>
    <message>
        <source>Processor</source>
        <translation>Processor</translation>
    </message>
    <message>
        <source>Memory</source>
        <translation>Memory</translation>
    </message>
    <message>
        <source>Hard disk</source>
        <translation>Hard disk</translation>
    </message>
    <message>
        <source>(%1 free)</source>
        <translation>(%1 free)</translation>
    </message>
    <message>
        <source>Graphics</source>
        <translation>Graphics</translation>
    </message>
    <message>
        <source>Operating system</source>
        <translation>Operating system</translation>
    </message>
    <message>
        <source>Web browser</source>
        <translation>Web browser</translation>
    </message>
    <message>
        <source>User account</source>
        <translation>User account</translation>
    </message>
    <message>
        <source>Public IP address</source>
        <translation>Public IP address</translation>
    </message>
    <message>
        <source>Private IP address</source>
        <translation>Private IP address</translation>
    </message>
    <message>
        <source>Connection mode</source>
        <translation>Connection mode</translation>
    </message>
    <message>
        <source>Data sent</source>
        <translation>Data sent</translation>
    </message>
    <message>
        <source>Data received</source>
        <translation>Data received</translation>
    </message>
</context>
</TS>
