# `cmake --build <build> --target package`: a Debian package of what `cmake --install` puts
# below /usr. The shared-library dependencies are read off the programs by dpkg-shlibdeps;
# what they load at run time without linking it (Qt's platform plugin, a CJK font for the
# Chinese texts, a desktop opener for links) is declared by hand.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "kelt developers")
set(CPACK_PACKAGE_CONTACT "kelt maintainers <maintainers@users.noreply.c-seed-9f98f03c.example>")
# The licence: LICENSE, and /usr/share/doc/kelt/copyright in Debian's machine-readable form.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "five-player card game kelt, with computer players")
# Debian's description: lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "The banker and the holder of the black five against the other three.
kelt-local starts a whole table on this machine: the game server, the hall,
four computer players and the table window. Friends on other machines play
through a lobby from an invitation link (kelt-hall-window); a host runs the
lobby and the game servers as systemd services (installed, not enabled).
License: GPL-3.0-or-later.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
# The host's tools for backups (docs/hosting.md).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sqlite3, postgresql-client")
# The services' user made on install, systemd told of the units; nothing is enabled.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/deploy/debian/postinst;${PROJECT_SOURCE_DIR}/deploy/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
include(CPack)
