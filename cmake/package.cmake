# The package a field engineer takes to a shop: `cmake --build --preset
# release --target package` writes kvx_manager-VERSION-win32.zip, one folder
# of the same name holding the stripped DLL, its debug file and PDB, the short
# install guide, the changelog and the release notes as text for Windows
# (UTF-8 with a byte-order mark, CR LF), the whole guide in guide/ (its
# pages in HTML with their pictures) and SHA256SUMS over all of them
# (tools/make_package.py). The folder as zipped lies beside the ZIP.
#
# The ZIP is the same bytes from any checkout of the commit: its entries
# sorted, dated by the commit (cmake/commit_facts.cmake), modes fixed. Made
# by a tool of our own rather than CPack, whose archives take the files'
# times, modes and order.
#
# `cmake --install` puts the DLL alone into the host's folder.
include(cmake/commit_facts.cmake)

# The files of the package taken as they are.
set(PACKAGE_FILES ${SHIPPED_PLUGIN} ${PLUGIN_DEBUG_FILE} ${PLUGIN_PDB})
# The short guide names the version.
configure_file(${CMAKE_SOURCE_DIR}/docs/INSTALL.txt.in ${CMAKE_BINARY_DIR}/INSTALL.txt @ONLY)
set(PACKAGE_TEXTS INSTALL.txt=${CMAKE_BINARY_DIR}/INSTALL.txt CHANGELOG.txt=${CMAKE_SOURCE_DIR}/CHANGELOG.md)

# The guide's pages, made by cmark-gfm (Debian's, scripts/setup.sh): GitHub's
# own CommonMark with its tables, so that the pages read as the guides do on
# the forge; a small C program with no other needs.
find_program(CMARK_GFM cmark-gfm)
if(NOT CMARK_GFM)
    message(FATAL_ERROR "cmark-gfm is missing: run scripts/setup.sh")
endif()
set(GUIDES ${CMAKE_SOURCE_DIR}/docs/install.pl.md ${CMAKE_SOURCE_DIR}/docs/install.en.md)
set(GUIDE_FOLDER ${CMAKE_BINARY_DIR}/guide)
file(GLOB GUIDE_PICTURES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.png)
add_custom_command(
    OUTPUT ${GUIDE_FOLDER}/install.pl.html ${GUIDE_FOLDER}/install.en.html
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/guide_html.py ${CMARK_GFM} ${GUIDE_FOLDER} ${GUIDES}
    DEPENDS ${GUIDES} ${GUIDE_PICTURES} ${CMAKE_SOURCE_DIR}/tools/guide_html.py
    COMMENT "Making the guide's pages"
    VERBATIM)

set(PACKAGE_NAME kvx_manager-${PROJECT_VERSION}-win32)
set(PACKAGE_ZIP ${CMAKE_BINARY_DIR}/${PACKAGE_NAME}.zip)
set(package_entries)
foreach(file IN LISTS PACKAGE_FILES)
    get_filename_component(name ${file} NAME)
    list(APPEND package_entries file:${name}=${file})
endforeach()
foreach(text IN LISTS PACKAGE_TEXTS)
    list(APPEND package_entries text:${text})
endforeach()
list(APPEND package_entries notes:RELEASE-NOTES.txt=kvx_manager.dll folder:guide=${GUIDE_FOLDER})
add_custom_command(
    OUTPUT ${PACKAGE_ZIP}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/make_package.py
            ${PACKAGE_ZIP} ${COMMIT_FACTS} ${PROJECT_VERSION} ${package_entries}
    DEPENDS ${PACKAGE_FILES} kvx_manager ${CMAKE_BINARY_DIR}/INSTALL.txt ${CMAKE_SOURCE_DIR}/CHANGELOG.md
            ${GUIDE_FOLDER}/install.pl.html ${GUIDE_FOLDER}/install.en.html ${COMMIT_FACTS}
            ${CMAKE_SOURCE_DIR}/tools/make_package.py
    BYPRODUCTS ${CMAKE_BINARY_DIR}/${PACKAGE_NAME}
    COMMENT "Writing ${PACKAGE_NAME}.zip"
    VERBATIM)
# CMake keeps the name "package" for CPack while a build folder holds CPack's
# configuration, which the builds that packed with CPack left.
file(REMOVE ${CMAKE_BINARY_DIR}/CPackConfig.cmake ${CMAKE_BINARY_DIR}/CPackSourceConfig.cmake)
add_custom_target(package DEPENDS ${PACKAGE_ZIP})
add_dependencies(package commit_facts)
