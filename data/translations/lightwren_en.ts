<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>AboutPresenter</name>
    <message>
        <source>Version %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proprietary: no licence to copy, change or redistribute it has been granted yet. The bundled icons are CC0-1.0.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Licence: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Source code: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Readings stay in memory until you export them; no image is ever stored.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Brightness owed to monitors, until it is given back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The login entry, while following the room from login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Brightness learned from your changes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lightwren has no public home yet: its source is a Git repository, passed on with this copy.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>How to get and build it: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Each camera&apos;s last exposure, so a session starts quickly</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AboutWindow</name>
    <message>
        <source>About Lightwren</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>testing build</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lets external monitors follow the light of the room, measured through the webcam and set over DDC/CI.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What it keeps on this computer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CalibrationCard</name>
    <message>
        <source>Find your comfort range</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mark a dim room and a bright room to preview the response.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uses the latest reading from this webcam</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mark bright room</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mark dim room</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Target brightness</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The bright reading must be at least 3 points above the dim reading. Change the room lighting and try again.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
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
    <name>CameraCard</name>
    <message>
        <source>Your webcam</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh cameras</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Images are processed in memory and immediately released.</source>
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
    <message>
        <source>Camera description could not be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No webcam found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>LIGHTWREN_CAMERAS names a file of cameras that cannot be used, so there is no camera to read. Correct the file, then refresh.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect a webcam, then refresh to get started.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This camera sets its own exposure, so readings follow the room only roughly.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CurveChart</name>
    <message>
        <source>Brightness this monitor gets in dim to bright light, with the levels you set by hand</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dim room</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bright room</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DisplayControlCard</name>
    <message>
        <source>Connect an external monitor to get started.</source>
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
    <message>
        <source> · now %1 %</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set by hand to %1 % — learned</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set by hand to %1 %</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ready · all external displays</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Following %n display(s)</source>
        <translation>
            <numerusform>Following %n display</numerusform>
            <numerusform>Following %n displays</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n display(s) need attention</source>
        <translation>
            <numerusform>%n display needs attention</numerusform>
            <numerusform>%n displays need attention</numerusform>
        </translation>
    </message>
    <message>
        <source>Stopped · brightness restored</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore needs attention</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>EDID damaged — named from what could be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enabled monitors follow your room light. New monitors start enabled. Turn one off for manual control; its original brightness is restored.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only camera readings are collected. Turn off Sensor test only in Preferences to control your monitors.</source>
        <translation type="unfinished"></translation>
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
    <message>
        <source>Stop Auto Brightness</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop Sensor Test</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HistoryCard</name>
    <message>
        <source>Light over time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>LATEST 30 READINGS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your first reading starts the story.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HistoryChart</name>
    <message>
        <source>Relative image brightness over time, from zero to one hundred percent</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LightCard</name>
    <message>
        <source>IMAGE BRIGHTNESS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last reading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Camera stays off until you start</source>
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
    <name>Main</name>
    <message>
        <source>&amp;File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Export Readings…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Close Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Preferences…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Refresh Cameras</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Overview</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Readings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Preferences</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Next Page</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pre&amp;vious Page</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;About Lightwren</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export Readings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export numeric readings as JSON</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MessageBanner</name>
    <message>
        <source>Open Camera Settings</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MonitorController</name>
    <message>
        <source>%1 disconnected</source>
        <translation type="unfinished"></translation>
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
    <message numerus="yes">
        <source>%n reading(s)</source>
        <translation>
            <numerusform>%n reading</numerusform>
            <numerusform>%n readings</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PageText</name>
    <message>
        <source>%1 MB</source>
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
    <message>
        <source>Show Lightwren in the system tray</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sessions stop when their time is up, or run until stopped. Following from login starts a session when you log in, hidden in the system tray where there is one. Sleep stops sampling until the computer wakes; a locked screen pauses it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Camera access</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System Settings…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This desktop has no camera privacy settings: the members of the video group may open a webcam.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No external monitor is connected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mains frequency</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>50 Hz</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>60 Hz</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lamps flicker at twice the mains frequency; readings expose for whole flicker periods so they stay steady.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Workspace</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Follow the room from login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Brightness range</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto brightness stays inside this range. Changes are limited to 20 percentage points per reading to avoid sudden jumps.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Diagnostics</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sensor test only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>For camera testing without changing monitor brightness. Stop the current session before switching modes.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Camera &amp; privacy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No microphone access, saved footage, analytics, or network requests. Readings stay in memory until you export them. Calibration is kept for each webcam and resets when you clear the session.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected displays</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All connected external monitors are detected automatically. DDC/CI handles brightness control for each display.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dim-room target</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bright-room target</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Learning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Learn from my changes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When you set a monitor by hand, Lightwren keeps that level with the room&apos;s light and gives it that level in that light again, also after a restart. Changes while you are away, the screen is locked or the computer sleeps are not learned. With learning off, your change lasts until the session ends.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Camera readings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forget what was learned…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forget</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PreferencesPresenter</name>
    <message>
        <source>Open to this user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refused: this user is not in the video group</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not known yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Closing the window stops the session, gives the monitors their brightness back and quits.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This desktop shows no system tray, so there is no icon: closing the window stops the session, gives the monitors their brightness back and quits.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Closing the window keeps Lightwren and its session in the system tray.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (manual)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Learned from your changes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing learned yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Follows the room from its first level</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Forget what was learned for %1?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The levels you set by hand on this monitor are forgotten, with every webcam. It then follows the room again from the level it has now.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ReadingsPage</name>
    <message>
        <source>Clear Session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export JSON…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No readings yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start a session to see real camera measurements here.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CPU is the capture worker&apos;s lifetime average on one core, including startup and cleanup. RAM is the worker&apos;s peak RSS. These exclude this window and the system&apos;s camera services.</source>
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
    <name>ReadingsTable</name>
    <message>
        <source>Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Worker CPU</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Peak RAM</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Format</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SamplingCard</name>
    <message>
        <source>A lighter rhythm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read every</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop after</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Next reading</source>
        <translation type="unfinished"></translation>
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
    <message>
        <source>Faster response uses the camera more often. Choose 30–60 seconds for less CPU usage.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The camera opens briefly for each reading, then rests. Its indicator turns on during capture.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Sidebar</name>
    <message>
        <source>Made for your desk</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On this computer. Only.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No accounts. No uploads.
No saved camera footage.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>LOCAL TESTING BUILD</source>
        <translation type="unfinished"></translation>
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
    <message>
        <source>No webcam to read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Webcam in use elsewhere</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switching a monitor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Monitor control not installed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No monitor to follow</source>
        <translation type="unfinished"></translation>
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
</TS>
