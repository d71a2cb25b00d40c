<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Velkor</name>
    <message>
        <source>Velkor Installer</source>
        <translation>Velkor Installer</translation>
    </message>
    <message>
        <source>Velkor installation in progress</source>
        <translation>Velkor installation in progress</translation>
    </message>
    <message>
        <source>Velkor installation successful</source>
        <translation>Velkor installation successful</translation>
    </message>
    <message>
        <source>Velkor installation failed</source>
        <translation>Velkor installation failed</translation>
    </message>
    <message>
        <source>Install the VelkorAgent</source>
        <translation>Install the VelkorAgent</translation>
    </message>
    <message>
        <source>Install the VelkorViewer</source>
        <translation>Install the VelkorViewer</translation>
    </message>
    <message>
        <source>Installed in the /Applications/Velkor Directory</source>
        <translation>Installed in the %1 Directory</translation>
    </message>
    <message>
        <source>The installer does not contain %1</source>
        <translation>The installer does not contain %1</translation>
    </message>
    <message>
        <source>The folder %1 could not be created</source>
        <translation>The folder %1 could not be created</translation>
    </message>
    <message>
        <source>The old %1 could not be removed</source>
        <translation>The old %1 could not be removed</translation>
    </message>
    <message>
        <source>%1 could not be copied</source>
        <translation>%1 could not be copied</translation>
    </message>
    <message>
        <source>The folder %1 cannot be written to</source>
        <translation>The folder %1 cannot be written to</translation>
    </message>
    <message>
        <source>Velkor cannot be installed in %1: its path holds a blank or a special character</source>
        <translation>Velkor cannot be installed in %1: its path holds a blank or a special character</translation>
    </message>
    <message>
        <source>Another Velkor installation is in progress</source>
        <translation>Another Velkor installation is in progress</translation>
    </message>
    <message>
        <source>VelkorViewer could not be registered for its launch URLs</source>
        <translation>VelkorViewer could not be registered for its launch URLs</translation>
    </message>
    <message>
        <source>The installation stops after the current step</source>
        <translation>The installation stops after the current step</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Do you want to move the 'Velkor' Installer to the Trash?</source>
        <translation>Do you want to move the 'Velkor' Installer to the Trash?</translation>
    </message>
    <message>
        <source>If you want to keep the downloaded installer,
please press the 'Stay' button

Run /Applications/Velkor/VelkorAgent.app</source>
        <translation>If you want to keep the downloaded installer,
please press the 'Stay' button

Run %1</translation>
    </message>
    <message>
        <source>Move to Trash</source>
        <translation>Move to Trash</translation>
    </message>
    <message>
        <source>Stay</source>
        <translation>Stay</translation>
    </message>
</context>
</TS>
