# The plug-in's code and its binding table: the same sources make
# kvx_manager.dll (cmake/plugin.cmake) and the white-box tests' objects
# (cmake/windows.cmake).
include(cmake/host_binding.cmake)

set(PLUGIN_SOURCES
    plugin/plugin_entry.cpp
    plugin/se_translator.cpp
    plugin/startup_check.cpp
    plugin/register_table_hook.cpp
    plugin/first_run_notice.cpp
    hostapi/module_state.cpp
    hostapi/host_binding.cpp
    hostapi/missing_entry.cpp
    hostapi/settings.cpp
    hostapi/system_routing.cpp
    hostapi/text_format.cpp
    device/send_goods_handler.cpp
    device/register_link.cpp
    ${GENERATED}/host_binding_table.S
    hostapi/host_binder.S
    ${GENERATED}/null_stubs.S)
set(PLUGIN_INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR} ${GENERATED})
