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
        <source>FORCE_LOGIN_POPUP_MSG</source>
        <translation>Logged in on %1 (%2). Take over?</translation>
    </message>
</context>
</TS>
