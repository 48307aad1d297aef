# kvx_manager.dll as it ships, with the win32 thread model, in a build of
# its own: the DLL links no runtime (below), so no thread library
# (winpthreads) either, and loading the plug-in installs no process-wide
# exception handler in the host's process; the DLL imports no function that
# starts or steers threads.
#
# The DLL is linked with its debug information into PLUGIN_LINKED_DIR (what
# the tests load); the copy for the host's folder, stripped, goes to the top
# of this build with its debug information beside it in
# kvx_manager.dll.debug, which the copy names in its .gnu_debuglink section,
# and the PDB kvx_manager.pdb that the linker writes (public symbols and
# sections; the lines stay in the .debug file, since GCC writes DWARF), which
# both copies' debug directory names in its CodeView record. `cmake --install`
# puts the stripped copy into the host's folder. The link map,
# kvx_manager.map, lies at the top of this build.
set(PLUGIN_LINKED_DIR ${CMAKE_BINARY_DIR}/linked CACHE PATH "Where kvx_manager.dll is linked, with its debug information")
set(SHIPPED_PLUGIN ${CMAKE_BINARY_DIR}/kvx_manager.dll)
set(PLUGIN_DEBUG_FILE ${CMAKE_BINARY_DIR}/kvx_manager.dll.debug)
set(PLUGIN_PDB ${CMAKE_BINARY_DIR}/kvx_manager.pdb)

include(cmake/plugin_sources.cmake)
add_library(kvx_manager SHARED
    ${PLUGIN_SOURCES}
    plugin/load_notification.cpp
    plugin/kvx_manager.def)
target_include_directories(kvx_manager PRIVATE ${PLUGIN_INCLUDE_DIRECTORIES})
target_link_libraries(kvx_manager PRIVATE mazovia_letters)
set_target_properties(kvx_manager PROPERTIES
    PREFIX "" OUTPUT_NAME kvx_manager
    RUNTIME_OUTPUT_DIRECTORY ${PLUGIN_LINKED_DIR}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
# No C or C++ runtime in the host's process: nothing of the plug-in throws
# or catches, so no exception support and no unwind tables (the debug
# information keeps its frames for debuggers), and the link takes no start-up
# code and no C library; its entry point is the plug-in's own. Of the
# runtime's libraries only the delay-load helper (libmingwex) and the
# compiler's own helpers (libgcc) are linked. Every function and datum in a
# section of its own, so that the link leaves out what nothing refers to.
target_compile_options(kvx_manager PRIVATE
    -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -ffunction-sections -fdata-sections)
target_link_options(kvx_manager PRIVATE
    -nostdlib -Wl,--entry=_PluginLoadNotification@12 -Wl,--gc-sections
    -Wl,-Map=${CMAKE_BINARY_DIR}/kvx_manager.map -Wl,--pdb=kvx_manager.pdb)
# Its tables folded into fewer sections, which the loader maps one by one at
# each load (the script's header says which and why). After the link,
# tools/finish_image.py sets the directories that ld then leaves empty and
# leaves the zeros at the end of .data out of the file: add_delay_imports
# (below) runs it, and an edit to it links the DLL again.
set(PLUGIN_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/plugin/kvx_manager.ld)
target_link_options(kvx_manager PRIVATE -Wl,-T,${PLUGIN_LINKER_SCRIPT})
set_property(TARGET kvx_manager APPEND PROPERTY LINK_DEPENDS ${PLUGIN_LINKER_SCRIPT})
target_link_libraries(kvx_manager PRIVATE mingwex gcc kernel32)
# The delay-loaded system functions, MessageBoxA among them: the plug-in
# imports no window-system module when it is loaded.
include(cmake/delay_imports.cmake)
add_delay_imports(kvx_manager ${CMAKE_SOURCE_DIR}/hostapi/delay_imports.txt)

# The release's own parts: the version resource, the same bytes from any
# build folder (PE_OBJCOPY), the package.
include(cmake/version_resource.cmake)
include(cmake/reproducible.cmake)

# The commit's time into the images and the PDB (tools/finish_image.py);
# the debug information from a copy without the debug directory, which
# objcopy --only-keep-debug cannot write into the .rdata it empties; the
# stripped copy's length made even again after objcopy's string table.
set(FINISH_IMAGE Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/finish_image.py --time-stamp ${KVX_COMMIT_TIME})
set(DEBUG_SOURCE ${CMAKE_BINARY_DIR}/kvx_manager.dll.for-debug)
add_custom_command(TARGET kvx_manager POST_BUILD
    COMMAND ${FINISH_IMAGE} --pdb ${PLUGIN_PDB} $<TARGET_FILE:kvx_manager>
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/finish_image.py --without-debug-directory
            $<TARGET_FILE:kvx_manager> ${DEBUG_SOURCE}
    COMMAND ${PE_OBJCOPY} --only-keep-debug ${DEBUG_SOURCE} ${PLUGIN_DEBUG_FILE}
    COMMAND ${CMAKE_COMMAND} -E rm ${DEBUG_SOURCE}
    COMMAND ${PE_OBJCOPY} --strip-all --add-gnu-debuglink=${PLUGIN_DEBUG_FILE}
            $<TARGET_FILE:kvx_manager> ${SHIPPED_PLUGIN}
    COMMAND ${FINISH_IMAGE} ${SHIPPED_PLUGIN}
    BYPRODUCTS ${SHIPPED_PLUGIN} ${PLUGIN_DEBUG_FILE} ${PLUGIN_PDB}
    COMMENT "Stripping kvx_manager.dll, its debug information into kvx_manager.dll.debug"
    VERBATIM)

install(FILES ${SHIPPED_PLUGIN} DESTINATION .)
include(cmake/package.cmake)
