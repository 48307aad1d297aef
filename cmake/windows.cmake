# The Windows side, cross-compiled: the plug-in, the simulated host and the
# tests, which ctest runs under Wine in a prefix of this build's own (the
# toolchain file names the compilers only).
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/scripts/wine-run.sh;${CMAKE_BINARY_DIR}/wineprefix")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

# The plug-in's code, for the white-box tests and the benchmarks.
include(cmake/plugin_sources.cmake)
add_library(kvx_objects OBJECT ${PLUGIN_SOURCES})
target_include_directories(kvx_objects PUBLIC ${PLUGIN_INCLUDE_DIRECTORIES})
target_link_libraries(kvx_objects PUBLIC mazovia_letters)
# Each program that links them prepares the table's slots before main.
target_sources(kvx_objects INTERFACE ${CMAKE_SOURCE_DIR}/tests/support/prepared_slots.cpp)

# kvx_manager.dll itself is built with the win32 thread model, which
# GoogleTest cannot use, so in a build of its own (plugin/, made by
# cmake/plugin.cmake as the release preset makes it). It is linked into bin/,
# with its debug information, beside the tests that load it; the stripped
# copy that ships stays in plugin/, with the PDB.
set(SHIPPED_PLUGIN ${CMAKE_BINARY_DIR}/plugin/kvx_manager.dll)
set(PLUGIN_PDB ${CMAKE_BINARY_DIR}/plugin/kvx_manager.pdb)
include(ExternalProject)
ExternalProject_Add(kvx_manager
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/plugin
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DMINGW_THREAD_MODEL=win32
               -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DPLUGIN_LINKED_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    BUILD_ALWAYS TRUE
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/kvx_manager.dll ${SHIPPED_PLUGIN} ${PLUGIN_PDB})

include(cmake/delay_imports.cmake)
include(cmake/simhost.cmake)

add_subdirectory(simulator)

add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
add_subdirectory(tests)
add_subdirectory(bench)
