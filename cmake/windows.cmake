# The Windows side, cross-compiled: the plug-in, the simulated host and the
# tests, which ctest runs under Wine in a prefix of this build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/scripts/wine-run.sh;${CMAKE_BINARY_DIR}/wineprefix")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

# Everything links the runtime statically: the results need system DLLs only.
add_link_options(-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp)
add_compile_options(-Wall -Wextra)

# The binding table and the host services' code, generated from their data
# files while configuring: the simulated host's export list is read here
# too. A change to a data file or to the generator configures again.
set(HOST_TABLE ${CMAKE_SOURCE_DIR}/hostapi/host_table.txt)
set(HOST_SERVICES ${CMAKE_SOURCE_DIR}/hostapi/host_services.txt)
set(HOST_GENERATOR ${CMAKE_SOURCE_DIR}/tools/gen_host_binding.py)
set(GENERATED ${CMAKE_BINARY_DIR}/generated)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${HOST_TABLE} ${HOST_SERVICES} ${HOST_GENERATOR})
execute_process(
    COMMAND ${Python3_EXECUTABLE} ${HOST_GENERATOR} ${HOST_TABLE} ${HOST_SERVICES} ${GENERATED}
    RESULT_VARIABLE generated_status ERROR_VARIABLE generated_error)
if(NOT generated_status EQUAL 0)
    message(FATAL_ERROR "${generated_error}")
endif()

# The plug-in's code, shared by the DLL and the white-box tests.
add_library(kvx_objects OBJECT
    plugin/plugin_entry.cpp
    plugin/se_translator.cpp
    plugin/startup_check.cpp
    plugin/register_table_hook.cpp
    plugin/settings.cpp
    plugin/first_run_notice.cpp
    hostapi/module_state.cpp
    hostapi/host_binding.cpp
    hostapi/missing_entry.cpp
    hostapi/system_routing.cpp
    device/send_goods_handler.cpp
    device/register_link.cpp
    ${GENERATED}/host_binding_table.S
    ${GENERATED}/null_stubs.S)
target_include_directories(kvx_objects PUBLIC ${CMAKE_SOURCE_DIR} ${GENERATED})

add_library(kvx_manager SHARED plugin/load_notification.cpp plugin/runtime_once.cpp plugin/kvx_manager.def
            $<TARGET_OBJECTS:kvx_objects>)
target_include_directories(kvx_manager PRIVATE ${CMAKE_SOURCE_DIR} ${GENERATED})
set_target_properties(kvx_manager PROPERTIES PREFIX "" OUTPUT_NAME kvx_manager)
# The runtime's pthread_once goes to plugin/runtime_once.cpp.
target_link_options(kvx_manager PRIVATE -Wl,--entry=_PluginLoadNotification@12 -Wl,--wrap=pthread_once)
# The delay-loaded system functions, MessageBoxA among them: the plug-in
# imports no window-system module when it is loaded.
include(cmake/delay_imports.cmake)
add_delay_imports(kvx_manager ${CMAKE_SOURCE_DIR}/hostapi/delay_imports.txt)

include(cmake/simhost.cmake)

add_subdirectory(simulator)

add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
add_subdirectory(tests)
add_subdirectory(bench)
