<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>CalibrationPresenter</name>
    <message>
        <source>%1% recorded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use latest reading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OPTIONAL CALIBRATION</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PREVIEW ONLY</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CameraPresenter</name>
    <message>
        <source>In use by another app</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Available</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DisplayControlPresenter</name>
    <message>
        <source>Automatic brightness</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sensor test only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install ddcutil to enable monitor control.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restoring…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manual</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Adjusted by hand — following from %1 %</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1% brightness</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not controlled</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n display(s) detected</source>
        <translation>
            <numerusform>%n display detected</numerusform>
            <numerusform>%n displays detected</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ExportDialog</name>
    <message>
        <source>Export Readings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HeaderRules</name>
    <message>
        <source>Readings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Overview</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Light, at a glance.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your current session, one small measurement at a time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A quieter rhythm for your workspace.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Get to know the light around your desk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image brightness: %1%</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LightPresenter</name>
    <message>
        <source>Relative camera luminance</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Let&apos;s read your room.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An image reading, not a lux measurement.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose a webcam and start a session.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoginAutostart</name>
    <message>
        <source>Could not remove %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not create the folder of %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not write %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MonitorController</name>
    <message>
        <source>Stopped · brightness restored</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore needs attention</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n display(s) need attention</source>
        <translation>
            <numerusform>%n display needs attention</numerusform>
            <numerusform>%n displays need attention</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Following %n display(s)</source>
        <translation>
            <numerusform>Following %n display</numerusform>
            <numerusform>Following %n displays</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>OverviewFooterPresenter</name>
    <message>
        <source>Auto brightness · Original level restored when the session stops.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sensor test only · Monitor brightness stays unchanged.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PreferencesPage</name>
    <message>
        <source>Read less often while the light is steady</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>After three readings in the same light the camera rests twice as long, up to four times the interval; a change in the room, an unlock or a wake brings back the chosen interval. Applies from the next session.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PreferencesPresenter</name>
    <message>
        <source>Granted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not granted</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ReadingsPresenter</name>
    <message numerus="yes">
        <source>%n reading(s) this session</source>
        <translation>
            <numerusform>%n reading this session</numerusform>
            <numerusform>%n readings this session</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SamplingPresenter</name>
    <message>
        <source>Until stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n second(s)</source>
        <translation>
            <numerusform>%n second</numerusform>
            <numerusform>%n seconds</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n minute(s)</source>
        <translation>
            <numerusform>%n minute</numerusform>
            <numerusform>%n minutes</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SleepGuard</name>
    <message>
        <source>Restoring monitor brightness</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StudioMessage</name>
    <message>
        <source>Camera access is off. Add your user to the video group, then log in again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No external displays connected. Connect a monitor and start again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Monitor control could not start. Check the display errors below and DDC/CI access (see lightwren-ddc detect).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not restore: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Restored the brightness of %n monitor(s) after an unexpected stop.</source>
        <translation>
            <numerusform>Restored the brightness of %n monitor after an unexpected stop.</numerusform>
            <numerusform>Restored the brightness of %n monitors after an unexpected stop.</numerusform>
        </translation>
    </message>
    <message>
        <source>Could not export: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not save your preferences to %1. The change lasts until Lightwren quits.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StudioModel</name>
    <message>
        <source>Restoring brightness</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Finishing capture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for permission</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reading your room</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Camera resting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Needs attention</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Session paused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ready when you are</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopping…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Auto Brightness</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Sensor Test</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Saved %n reading(s) to %1.</source>
        <translation>
            <numerusform>Saved %n reading to %1.</numerusform>
            <numerusform>Saved %n readings to %1.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TrayMenu</name>
    <message>
        <source>Open Lightwren</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit Lightwren</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Next reading: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>lightwren::StudioModel</name>
    <message>
        <source>Your webcam is in use by another app — waiting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your webcam is not connected — waiting for it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The camera sees nothing — is it covered?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The last reading did not work — trying again</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
