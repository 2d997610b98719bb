# `make package`: a Debian package of the program, its desktop entry and icon (the install rules in
# src/CMakeLists.txt), stripped, with its dependencies computed by dpkg-shlibdeps from the libraries
# the executable links rather than kept by hand.
if(NOT TARGET velmora-dedi)
  return()
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "${VELMORA_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${VELMORA_VERSION}")
set(CPACK_PACKAGE_VENDOR "${VELMORA_AUTHOR}")
set(CPACK_PACKAGE_CONTACT "${VELMORA_AUTHOR} <support@velmora.dev>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${VELMORA_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "A desktop mail client for ${VELMORA_PRODUCT_NAME} mailboxes: several accounts, new-mail notifications\nand a launcher badge, untrusted mail shown in a sandboxed frame.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "mail")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Spell checking needs dictionaries; the libraries alone do not pull them in.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-en-us | hunspell-dictionary")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "hunspell-ru")
# The mark that tells the installed program its package manager updates it (read by
# facilities::updater_settings): <prefix>/share/<data folder>/packaged-by, in the package only.
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/cmake/package-marker.cmake")
set(CPACK_VELMORA_DATA_DIR_NAME "${VELMORA_DATA_DIR_NAME}")
include(CPack)
