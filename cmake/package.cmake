# The package a field engineer takes to a shop: `cmake --build --preset
# release --target package` writes kvx_manager-VERSION-win32.zip (CPack, ZIP)
# with the stripped DLL, its debug file, its PDB, the short install guide, the
# changelog and SHA256SUMS over the five, in one folder of the same name.
#
# `cmake --install` still puts the DLL alone into the host's folder: the
# package's other files are a component of their own, left out of a plain
# install and named to CPack.
# The short guide names the version.
configure_file(${CMAKE_SOURCE_DIR}/docs/INSTALL.txt.in ${CMAKE_BINARY_DIR}/INSTALL.txt @ONLY)
set(PACKAGE_FILES ${SHIPPED_PLUGIN} ${PLUGIN_DEBUG_FILE} ${PLUGIN_PDB}
    ${CMAKE_BINARY_DIR}/INSTALL.txt ${CMAKE_SOURCE_DIR}/CHANGELOG.md)
set(PACKAGE_SUMS ${CMAKE_BINARY_DIR}/SHA256SUMS)
add_custom_command(
    OUTPUT ${PACKAGE_SUMS}
    COMMAND ${CMAKE_COMMAND} -DOUT=${PACKAGE_SUMS} "-DFILES=${PACKAGE_FILES}" -P ${CMAKE_SOURCE_DIR}/cmake/sha256sums.cmake
    DEPENDS ${PACKAGE_FILES} kvx_manager ${CMAKE_SOURCE_DIR}/cmake/sha256sums.cmake
    COMMENT "Writing SHA256SUMS of the package's files"
    VERBATIM)
add_custom_target(package_sums ALL DEPENDS ${PACKAGE_SUMS})

install(FILES ${PACKAGE_FILES} ${PACKAGE_SUMS} DESTINATION . COMPONENT package EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kvx_manager)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME kvx_manager-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
# The package component alone, which holds the DLL too.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};kvx_manager;package;/")
include(CPack)
