# The Debian package, made by CPack from the install rules: `cpack -G DEB` in the build folder
# writes quillsong_<version>_amd64.deb, installed under /usr, with its manual pages, copyright file
# and changelog. The libraries it needs come from dpkg-shlibdeps over the programs, so apt installs
# them with it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillsong)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "typed text to a WAV recording of US TTY/TDD tones")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Quillsong turns typed text into a WAV recording of US TTY/TDD tones\n\
(45.45-baud Baudot FSK), so that phone systems, answering machines and test\n\
benches can speak to the text telephones of deaf and hard-of-hearing callers.\n\
The package holds the window program, quillsong-convert for scripts and\n\
knotwell, the WAV joiner.")
set(QUILLSONG_PACKAGE_MAINTAINER "Quillsong maintainers <maintainers@quillsong.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUILLSONG_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# What the programs link comes from dpkg-shlibdeps, added behind these: what they load at run time
# and link nowhere. The window's Qt dialogs read their translations from qt6-translations-l10n;
# qt6-qpa-plugins holds Qt's further platform plugins (the window under -platform vnc).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Packaging and installing take what the build made; they do not first walk the whole tree again.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
