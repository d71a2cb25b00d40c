<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Velkor</name>
    <message>
        <source>Confirm</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>LOGIN_ERROR</source>
        <translation>Login failed</translation>
    </message>
    <message>
        <source>LOGIN_ERROR_NOT_EXIST</source>
        <translation>The ID or password is not correct.</translation>
    </message>
    <message>
        <source>LOGIN_ERROR_ALREADY_LOGIN</source>
        <translation>The login could not be completed. Check your network and try again.</translation>
    </message>
    <message>
        <source>LOGIN_ERROR_SERVER_UNREACHABLE</source>
        <translation>The management server %1 could not be reached at port %2. Check the server address and port, and your network.</translation>
    </message>
    <message>
        <source>FORCE_LOGIN_POPUP_TITLE</source>
        <translation>This account is logged in on another computer</translation>
    </message>
    <message>
        <source>FORCE_LOGIN_POPUP_MSG</source>
        <translation>Computer: %1
Public address: %2

End the login there and log in here?</translation>
    </message>
    <message>
        <source>SERVER_CONNECT_ERROR</source>
        <translation>Cannot reach the server</translation>
    </message>
    <message>
        <source>SERVER_CONNECT_FAILED</source>
        <translation>The version information could not be loaded. Check your network connection.</translation>
    </message>
    <message>
        <source>DOWNLOAD_NEWAPP</source>
        <translation>A new version of VelkorAgent is available</translation>
    </message>
    <message>
        <source>DOWNLOAD_NEWAPP_MSG1</source>
        <translation>%1

Open the download page now?</translation>
    </message>
    <message>
        <source>DOWNLOAD_NEWAPP_MSG2</source>
        <translation>Open the download page now?</translation>
    </message>
    <message>
        <source>Login Progress</source>
        <translation>Logging in</translation>
    </message>
    <message>
        <source>Duplicate Login: You are logined in on another PC.</source>
        <translation>Duplicate login: you are logged in on another PC.</translation>
    </message>
    <message>
        <source>Account verification failed: Please check your network</source>
        <translation>Account verification failed: please check your network</translation>
    </message>
    <message>
        <source>Account authentication failure: Please check ID / Password</source>
        <translation>Account authentication failed: please check your ID and password</translation>
    </message>
    <message>
        <source>Account verification complete</source>
        <translation>Account verified</translation>
    </message>
    <message>
        <source>Error log check error</source>
        <translation>The trouble list could not be loaded</translation>
    </message>
    <message>
        <source>Error creating new session</source>
        <translation>The new session could not be created</translation>
    </message>
    <message>
        <source>Completed creating new session</source>
        <translation>New session created</translation>
    </message>
    <message>
        <source>MaxWaitingNumber3</source>
        <translation>Up to 3 waiting sessions</translation>
    </message>
    <message>
        <source>MaxWaitingNumber6</source>
        <translation>Up to 6 waiting sessions</translation>
    </message>
    <message>
        <source>SESSION_NOT_SUPPORT_POPUP_TITLE</source>
        <translation>Mobile devices are not supported</translation>
    </message>
    <message>
        <source>SESSION_NOT_SUPPORT_POPUP_MSG</source>
        <translation>The customer connected from a mobile device, which is not supported. The session was removed.</translation>
    </message>
    <message>
        <source>SESSION_LOGOUT_POPUP_TITLE</source>
        <translation>You have been logged out</translation>
    </message>
    <message>
        <source>SESSION_LOGOUT_POPUP_MSG</source>
        <translation>The server ended this login. VelkorAgent will close.</translation>
    </message>
    <message>
        <source>QUIT_POPUP_TITLE</source>
        <translation>Quit VelkorAgent?</translation>
    </message>
    <message>
        <source>QUIT_POPUP_MSG</source>
        <translation>Your waiting sessions end when you quit.</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>Online</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Expired</source>
        <translation>Expired</translation>
    </message>
    <message>
        <source>SessionRestore</source>
        <translation>Restoring session</translation>
    </message>
    <message>
        <source>Session</source>
        <translation>Session</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>Number</translation>
    </message>
</context>
</TS>
