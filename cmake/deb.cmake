# The Debian package, made by CPack from the install rules (cmake/install.cmake):
# `make deb` configures a Release build for /usr and runs `cpack -G DEB` in it, giving
# kavel_VERSION_ARCH.deb. The library dependencies are read off the programs by
# dpkg-shlibdeps (dpkg-dev) rather than listed by hand, so they follow the libraries
# the build was linked against.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kavel developers")
set(CPACK_PACKAGE_CONTACT "Kavel developers <dev@kavel.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator's terminal for BPSK31 keyboard text")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Kavel is a terminal for BPSK31, the keyboard-to-keyboard amateur-radio text
mode: type to another station, read what comes back, call CQ, run a beacon,
send a text file and identify in Morse. It decodes the varicode alphabet and
a 7-bit ASCII framing, and beside its screen a band view shows the waterfall
and a browser that decodes every station in the passband at once.

It works with a soundcard and a radio, a WAV recording, a modem on a serial
line, or a simulated band built into the program; rig control goes through
hamlib. kavel-modem runs the software modem on its own, kavel-decode prints
the text in a recording and kavel-encode makes one from a text file.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# rigctld, for --rig rigctld.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS libhamlib-utils)

include(CPack)
