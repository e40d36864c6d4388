# make package: a Debian package of the release build, installed under /usr.
set(TAVRINO_MAINTAINER "Tavrino maintainers <maintainers@users.noreply.c-seed-5d9ee8ee.example>")

# What Debian asks of every package: its copyright and its changelog, the latter compressed
# without a time stamp.
add_custom_command(OUTPUT changelog.gz
                   COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/changelog > changelog.gz
                   DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog)
add_custom_target(changelog ALL DEPENDS changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrino)
set(CPACK_PACKAGE_VENDOR "The Tavrino developers")
set(CPACK_PACKAGE_CONTACT "${TAVRINO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "play a sound file for each code a serial device sends")
set(CPACK_PACKAGE_DESCRIPTION "\
Tavrino plays sounds for a device on a serial line: a button box, a quiz
buzzer, a microcontroller. It opens one serial port (COM1 to COM9, picked in
its one small window), and whenever the device sends a lower-case letter or a
digit it plays the WAV file named after it (a.wav, 7.wav) from its folder.
USB serial adapters are found by themselves, and a pulled cable is opened
again once it is back. It also runs without a screen.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(TAVRINO_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TAVRINO_HOMEPAGE}")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack would label a cross-built package with the build machine's architecture.
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TAVRINO_DEBIAN_ARCH})
endif()
# The window is laid out for Tahoma's metrics; fonts-wine has a font with them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-wine)
include(CPack)
