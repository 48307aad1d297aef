# kvx_manager.dll as it ships. The win32 thread model: the runtime linked in
# needs no thread library (winpthreads), so loading the plug-in installs no
# process-wide exception handler in the host's process, and the DLL imports
# no function that starts or steers threads.
#
# The DLL is linked with its debug information into PLUGIN_LINKED_DIR (what
# the tests load); the copy for the host's folder, stripped, goes to the top
# of this build with its debug information beside it in
# kvx_manager.dll.debug, which the copy names in its .gnu_debuglink section.
# `cmake --install` puts the stripped copy into the host's folder.
set(PLUGIN_LINKED_DIR ${CMAKE_BINARY_DIR}/linked CACHE PATH "Where kvx_manager.dll is linked, with its debug information")
set(SHIPPED_PLUGIN ${CMAKE_BINARY_DIR}/kvx_manager.dll)
set(PLUGIN_DEBUG_FILE ${CMAKE_BINARY_DIR}/kvx_manager.dll.debug)

include(cmake/plugin_sources.cmake)
add_library(kvx_manager SHARED
    ${PLUGIN_SOURCES}
    plugin/exception_pool.cpp
    plugin/load_notification.cpp
    plugin/terminate_handler.cpp
    plugin/unwind_tables.cpp
    plugin/kvx_manager.def)
target_include_directories(kvx_manager PRIVATE ${PLUGIN_INCLUDE_DIRECTORIES})
target_link_libraries(kvx_manager PRIVATE mazovia_letters)
set_target_properties(kvx_manager PROPERTIES
    PREFIX "" OUTPUT_NAME kvx_manager
    RUNTIME_OUTPUT_DIRECTORY ${PLUGIN_LINKED_DIR}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
# Every function and datum in a section of its own, so that the link leaves
# out what nothing refers to.
target_compile_options(kvx_manager PRIVATE -ffunction-sections -fdata-sections)
target_link_options(kvx_manager PRIVATE -Wl,--entry=_PluginLoadNotification@12 -Wl,--gc-sections)
# The registration of the unwind tables and the semaphores the runtime makes
# go to plugin/unwind_tables.cpp, which closes the unwinder's lock at unload.
target_link_options(kvx_manager PRIVATE
    -Wl,--wrap=__register_frame_info,--wrap=__deregister_frame_info,--wrap=_imp__CreateSemaphoreW@16)
# The delay-loaded system functions, MessageBoxA among them: the plug-in
# imports no window-system module when it is loaded.
include(cmake/delay_imports.cmake)
add_delay_imports(kvx_manager ${CMAKE_SOURCE_DIR}/hostapi/delay_imports.txt)

add_custom_command(TARGET kvx_manager POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:kvx_manager> ${PLUGIN_DEBUG_FILE}
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${PLUGIN_DEBUG_FILE}
            $<TARGET_FILE:kvx_manager> ${SHIPPED_PLUGIN}
    BYPRODUCTS ${SHIPPED_PLUGIN} ${PLUGIN_DEBUG_FILE}
    COMMENT "Stripping kvx_manager.dll, its debug information into kvx_manager.dll.debug"
    VERBATIM)

install(FILES ${SHIPPED_PLUGIN} DESTINATION .)
