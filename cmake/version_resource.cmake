# kvx_manager.dll's version resource (plugin/version.rc.in), its numbers from
# the project's version, compiled by the MinGW resource compiler.
include(cmake/generated_banner.cmake)
generated_banner(VERSION_RESOURCE_BANNER cmake/version_resource.cmake "//" plugin/version.rc.in)
configure_file(${CMAKE_SOURCE_DIR}/plugin/version.rc.in ${GENERATED}/kvx_manager_version.rc @ONLY)
target_sources(kvx_manager PRIVATE ${GENERATED}/kvx_manager_version.rc)
