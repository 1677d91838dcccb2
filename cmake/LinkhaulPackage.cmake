# The Debian package (make package, or cpack -G DEB in the build folder):
# everything the install rules put under the prefix, with its dependencies
# read from the binaries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME linkhaul)
set(CPACK_PACKAGE_VENDOR Quarbit)
set(CPACK_PACKAGE_CONTACT "${LINKHAUL_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${LINKHAUL_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "share links of a cloud-storage service in a window")
set(CPACK_PACKAGE_DESCRIPTION [[
Quarbit Linkhaul opens the public share links of a cloud-storage service
(Baidu Netdisk). Paste a share link and its extraction code, and the
share's files and folders appear in a list; browse the folders, tick rows
and get their direct download addresses, answering the service's captcha
when it asks for one.

The package holds the window (linkhaul) and a terminal tool over the same
core (linkhaul-cli) for shells and scripts.]])
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's CJK font is not linked, so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-wqy-microhei)
# Qt's own dialogs in Chinese, and a font for the emoji in file names.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-noto-color-emoji")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
