# The plug-in's code and its binding table: the same sources make
# kvx_manager.dll (cmake/plugin.cmake) and the white-box tests' objects
# (cmake/windows.cmake).
#
# The binding table and the host services' code are generated from their
# data files while configuring: the simulated host's export list is read
# then too. A change to a data file or to the generator configures again.
set(HOST_TABLE ${CMAKE_SOURCE_DIR}/hostapi/host_table.txt)
set(HOST_SERVICES ${CMAKE_SOURCE_DIR}/hostapi/host_services.txt)
set(HOST_GENERATOR ${CMAKE_SOURCE_DIR}/tools/gen_host_binding.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${HOST_TABLE} ${HOST_SERVICES} ${HOST_GENERATOR})
execute_process(
    COMMAND ${Python3_EXECUTABLE} ${HOST_GENERATOR} ${HOST_TABLE} ${HOST_SERVICES} ${GENERATED}
    RESULT_VARIABLE generated_status ERROR_VARIABLE generated_error)
if(NOT generated_status EQUAL 0)
    message(FATAL_ERROR "${generated_error}")
endif()

set(PLUGIN_SOURCES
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
    hostapi/text_format.cpp
    device/send_goods_handler.cpp
    device/register_link.cpp
    ${GENERATED}/host_binding_table.S
    ${GENERATED}/null_stubs.S)
set(PLUGIN_INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR} ${GENERATED})
