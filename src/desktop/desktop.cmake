# The application shell and its QML views, compiled into lightwren-desktop beside the model.
# Included from the folder that creates the library: Qt's QML module must live in the target's own
# directory scope, or its generated sources form a dependency cycle with AUTOMOC.
set(desktop_dir ${CMAKE_CURRENT_LIST_DIR})
pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET libudev)

target_sources(lightwren-desktop PRIVATE
    ${desktop_dir}/desktop_main.cpp
    ${desktop_dir}/about_presenter.cpp ${desktop_dir}/about_presenter.h
    ${desktop_dir}/header_presenter.cpp ${desktop_dir}/header_presenter.h
    ${desktop_dir}/header_rules.cpp ${desktop_dir}/header_rules.h
    ${desktop_dir}/qml_types.h
    ${desktop_dir}/symbol_icons.cpp ${desktop_dir}/symbol_icons.h
    ${desktop_dir}/appearance.cpp ${desktop_dir}/appearance.h
    ${desktop_dir}/application_shell.cpp ${desktop_dir}/application_shell.h
    ${desktop_dir}/desktop_services.cpp ${desktop_dir}/desktop_services.h
    ${desktop_dir}/export_dialog.cpp ${desktop_dir}/export_dialog.h
    ${desktop_dir}/display_change_watcher.cpp ${desktop_dir}/display_change_watcher.h
    ${desktop_dir}/lock_watcher.cpp ${desktop_dir}/lock_watcher.h
    ${desktop_dir}/login_autostart.cpp ${desktop_dir}/login_autostart.h
    ${desktop_dir}/quit_controller.cpp ${desktop_dir}/quit_controller.h
    ${desktop_dir}/renderer_choice.cpp ${desktop_dir}/renderer_choice.h
    ${desktop_dir}/self_check_hooks.cpp ${desktop_dir}/self_check_hooks.h
    ${desktop_dir}/single_instance.cpp ${desktop_dir}/single_instance.h
    ${desktop_dir}/sleep_guard.cpp ${desktop_dir}/sleep_guard.h
    ${desktop_dir}/tray_menu.cpp ${desktop_dir}/tray_menu.h
    ${desktop_dir}/unix_signals.cpp ${desktop_dir}/unix_signals.h
    ${desktop_dir}/wake_resume.cpp ${desktop_dir}/wake_resume.h
    ${desktop_dir}/working_set.cpp ${desktop_dir}/working_set.h
)
# On the one file that shows them, so a new version rebuilds no more.
if(LIGHTWREN_PACKAGE)
    set(lightwren_release_build 1)
else()
    set(lightwren_release_build 0)
endif()
set_source_files_properties(${desktop_dir}/about_presenter.cpp PROPERTIES COMPILE_DEFINITIONS
    "LIGHTWREN_VERSION=\"${PROJECT_VERSION}\";LIGHTWREN_LICENSE=\"${LIGHTWREN_LICENSE}\";LIGHTWREN_HOMEPAGE=\"${LIGHTWREN_HOMEPAGE}\";LIGHTWREN_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}\";LIGHTWREN_RELEASE_BUILD=${lightwren_release_build}")
# The pages' presenters: every text and rule the cards show, computed from the model.
set(desktop_presenters
    model_presenter light_presenter history_presenter camera_presenter sampling_presenter
    display_control_presenter calibration_presenter overview_footer_presenter readings_presenter
    reading_table_model preferences_presenter page_text
)
foreach(unit IN LISTS desktop_presenters)
    target_sources(lightwren-desktop PRIVATE ${desktop_dir}/presenters/${unit}.cpp
                                             ${desktop_dir}/presenters/${unit}.h)
endforeach()

set(desktop_qml
    qml/Main.qml
    qml/AboutWindow.qml
    qml/Theme.qml
    qml/Card.qml
    qml/DeskIllustration.qml
    qml/SymbolIcon.qml
    qml/Sidebar.qml
    qml/PageHeader.qml
    qml/MessageBanner.qml
    qml/ToggleSwitch.qml
    qml/ControlEdge.qml
    qml/pages/OverviewPage.qml
    qml/pages/ReadingsPage.qml
    qml/pages/PreferencesPage.qml
    qml/cards/IconLabel.qml
    qml/cards/LightCard.qml
    qml/cards/CaptureIndicator.qml
    qml/cards/HistoryCard.qml
    qml/cards/HistoryChart.qml
    qml/cards/CameraCard.qml
    qml/cards/SamplingCard.qml
    qml/cards/DisplayControlCard.qml
    qml/cards/CalibrationCard.qml
    qml/cards/ReadingsTable.qml
)
file(GLOB desktop_icons RELATIVE ${desktop_dir} CONFIGURE_DEPENDS ${desktop_dir}/icons/*.svg)

set(desktop_qml_paths)
set(desktop_icon_paths)
foreach(file IN LISTS desktop_qml desktop_icons)
    # Resource paths as seen from src/desktop, not from the including folder.
    set_source_files_properties(${desktop_dir}/${file} PROPERTIES QT_RESOURCE_ALIAS ${file})
endforeach()
list(TRANSFORM desktop_qml PREPEND ${desktop_dir}/ OUTPUT_VARIABLE desktop_qml_paths)
list(TRANSFORM desktop_icons PREPEND ${desktop_dir}/ OUTPUT_VARIABLE desktop_icon_paths)
# The application icon, for a desktop whose theme does not have the installed one.
set(application_icon ${desktop_dir}/../../data/icons/lightwren.svg)
set_source_files_properties(${application_icon} PROPERTIES QT_RESOURCE_ALIAS icons/lightwren.svg)
list(APPEND desktop_icon_paths ${application_icon})
# Colours and type sizes every view shares.
set_source_files_properties(${desktop_dir}/qml/Theme.qml PROPERTIES QT_QML_SINGLETON_TYPE TRUE)

qt_add_qml_module(lightwren-desktop
    URI Lightwren
    VERSION 1.0
    RESOURCE_PREFIX /qt/qml
    OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/Lightwren
    NO_PLUGIN
    QML_FILES ${desktop_qml_paths}
    RESOURCES ${desktop_icon_paths}
)

# The generated type registrations include the headers by their bare names.
target_include_directories(lightwren-desktop PRIVATE ${desktop_dir} ${desktop_dir}/presenters)
target_link_libraries(lightwren-desktop PRIVATE Qt6::Gui Qt6::Widgets Qt6::Qml Qt6::Quick Qt6::QuickControls2
                                                Qt6::Svg Qt6::DBus PkgConfig::UDEV)
