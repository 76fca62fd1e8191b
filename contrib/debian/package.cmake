# The Debian package: `cpack` in a build configured with LIGHTWREN_PACKAGE=ON (scripts/package.sh).
# It holds what `cmake --install` lays out under /usr, plus the changelog, copyright and maintainer
# scripts Debian asks for.
include(GNUInstallDirs)
set(debian_dir ${CMAKE_CURRENT_LIST_DIR})
set(LIGHTWREN_MAINTAINER "Lightwren developers <lightwren@tamsel.invalid>")

execute_process(COMMAND date -u -R -d "${LIGHTWREN_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE LIGHTWREN_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(${debian_dir}/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
set(LIGHTWREN_COPYRIGHT_SOURCE "")
if(LIGHTWREN_HOMEPAGE)
    set(LIGHTWREN_COPYRIGHT_SOURCE "Source: ${LIGHTWREN_HOMEPAGE}\n")
endif()
configure_file(${debian_dir}/copyright.in ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
# gzip -n: no name or time stamp inside, so the same sources give the same package.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
    COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/debian/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog)
add_custom_target(lightwren-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz ${CMAKE_BINARY_DIR}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lightwren)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${LIGHTWREN_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${LIGHTWREN_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "external monitors that follow the light of the room")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Lightwren turns an ordinary webcam into a room-light sensor and moves the
brightness of every enabled external monitor toward the light of the room,
over DDC/CI through ddcutil. Each reading is the mean brightness of a few
camera frames taken in a short-lived child process; the camera is open only
for that second or two, and no image is stored or sent anywhere.

Every monitor gets its brightness back when a session stops, and after a
crash at the next start or at login. The same command is also a capture probe
that measures a camera and writes a JSON report.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install rules see /usr as the prefix and write below DESTDIR, as `cmake --install` would.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE OFF)

# dpkg-shlibdeps sees the linked libraries; the QML modules the window imports (with what those
# import in turn), the DDC/CI tool and libddcutil (lightwren-ddc serve loads it) are loaded or run at
# run time, where it cannot look.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(lightwren_qml_packages
    qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qtquick qml6-module-qtquick-controls
    qml6-module-qtquick-layouts qml6-module-qtquick-shapes qml6-module-qtquick-templates)
list(JOIN lightwren_qml_packages ", " lightwren_qml_depends)
# qt6-wayland: Qt's Wayland plugin, so the window runs natively in a Wayland session (GNOME's and
# KDE Plasma's default) instead of through XWayland, with nothing for the user to set.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ddcutil, libddcutil4, qt6-wayland, ${lightwren_qml_depends}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${debian_dir}/postinst ${debian_dir}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
