# The plug-in's code and its binding table, generated from its data file:
# the same sources make kvx_manager.dll (cmake/plugin.cmake) and the
# white-box tests' objects (cmake/windows.cmake).
set(HOST_TABLE ${CMAKE_SOURCE_DIR}/hostapi/host_table.txt)
add_custom_command(
    OUTPUT ${GENERATED}/host_binding_table.S ${GENERATED}/host_binding_table.h ${GENERATED}/null_stubs.S
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GENERATED}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/gen_host_binding.py
            ${HOST_TABLE} ${GENERATED}/host_binding_table.S ${GENERATED}/host_binding_table.h
            ${GENERATED}/null_stubs.S
    DEPENDS ${HOST_TABLE} ${CMAKE_SOURCE_DIR}/tools/gen_host_binding.py
    COMMENT "Generating the host binding table")

set(PLUGIN_SOURCES
    plugin/plugin_entry.cpp
    plugin/se_translator.cpp
    plugin/startup_check.cpp
    plugin/settings.cpp
    plugin/first_run_notice.cpp
    hostapi/host_binding.cpp
    hostapi/missing_entry.cpp
    hostapi/system_routing.cpp
    device/send_goods_handler.cpp
    device/register_link.cpp
    ${GENERATED}/host_binding_table.S
    ${GENERATED}/host_binding_table.h
    ${GENERATED}/null_stubs.S)
set(PLUGIN_INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR} ${GENERATED})
