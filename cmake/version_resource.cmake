# kvx_manager.dll's version resource (plugin/version.rc.in), its numbers from
# the project's version, compiled by the MinGW resource compiler.
set(VERSION_RESOURCE_BANNER "Generated from plugin/version.rc.in by cmake/version_resource.cmake; do not edit.")
configure_file(${CMAKE_SOURCE_DIR}/plugin/version.rc.in ${GENERATED}/kvx_manager_version.rc @ONLY)
target_sources(kvx_manager PRIVATE ${GENERATED}/kvx_manager_version.rc)
