# Runs inside CPack (CPACK_PRE_BUILD_SCRIPTS), after the files were installed into the package's
# staging folder: marks the packaged program as one its package manager updates. Only packages
# carry the mark; `cmake --install` does not, so a copy installed that way can update itself.
set(_marker
  "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/${CPACK_VELMORA_DATA_DIR_NAME}/packaged-by")
file(WRITE "${_marker}" "${CPACK_GENERATOR}\n")
