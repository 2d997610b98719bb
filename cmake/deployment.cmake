# Reads the chosen deployment's settings and writes the identity header.
set(_deployment_file "${CMAKE_SOURCE_DIR}/config/${VELMORA_DEPLOYMENT}.cmake")
if(NOT EXISTS "${_deployment_file}")
  message(FATAL_ERROR "unknown deployment '${VELMORA_DEPLOYMENT}' (no ${_deployment_file})")
endif()
include("${_deployment_file}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_deployment_file}")
configure_file("${CMAKE_SOURCE_DIR}/src/config/identity.h.in" "${CMAKE_BINARY_DIR}/generated/config/identity.h" @ONLY)
