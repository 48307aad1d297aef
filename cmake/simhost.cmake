# The simulated host TARVIK.dll, in variants that lack chosen services or
# declare them otherwise. Each variant goes into host/<variant>/; a test
# picks one through WINEPATH.
# Its exports: the services the plug-in calls (generated from
# hostapi/host_services.txt) and the host's own for the tests.
file(STRINGS ${GENERATED}/simhost/service_exports.txt SIMHOST_EXPORT_LINES REGEX "^[0-9]+")
file(STRINGS ${CMAKE_SOURCE_DIR}/simhost/exports.txt SIMHOST_OWN_EXPORT_LINES REGEX "^[0-9]+")
list(APPEND SIMHOST_EXPORT_LINES ${SIMHOST_OWN_EXPORT_LINES})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/simhost/exports.txt)
include(cmake/generated_banner.cmake)
generated_banner(SIMHOST_DEF_BANNER cmake/simhost.cmake ";" hostapi/host_services.txt simhost/exports.txt)

set(SIMHOST_SOURCES
    simhost/state.cpp
    simhost/services.cpp
    simhost/system.cpp
    simhost/table.cpp
    simhost/link.cpp
    simhost/probes.S
    simhost/bench_service.S)

# add_simulated_host(VARIANT [ordinal ...] [DEFINES definition ...]): a
# TARVIK.dll without those services, built with those definitions.
function(add_simulated_host variant)
    cmake_parse_arguments(PARSE_ARGV 1 host "" "" "DEFINES")
    set(def "${SIMHOST_DEF_BANNER}\nLIBRARY \"TARVIK.dll\"\nEXPORTS\n")
    foreach(ordinal IN LISTS SIMHOST_EXPORT_LINES)
        if(NOT ordinal IN_LIST host_UNPARSED_ARGUMENTS)
            string(APPEND def "    Service${ordinal} @${ordinal} NONAME\n")
        endif()
    endforeach()
    set(def_file ${CMAKE_BINARY_DIR}/host/TARVIK-${variant}.def)
    file(WRITE ${def_file}.new "${def}")
    file(COPY_FILE ${def_file}.new ${def_file} ONLY_IF_DIFFERENT)

    add_library(simhost_${variant} SHARED ${SIMHOST_SOURCES} ${def_file})
    target_include_directories(simhost_${variant} PUBLIC ${CMAKE_SOURCE_DIR} ${GENERATED})
    target_compile_definitions(simhost_${variant} PRIVATE SIMHOST_BUILD ${host_DEFINES})
    target_link_libraries(simhost_${variant} PRIVATE mazovia_letters)
    set_target_properties(simhost_${variant} PROPERTIES
        PREFIX "" OUTPUT_NAME TARVIK
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/host/${variant}
        ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/host/${variant})
endfunction()

add_simulated_host(full)
# Hosts that lack a service the plug-in reports through: its own message box;
# one whose ordinal names a replacement (30120: 20 bytes); services whose
# ordinals name none or one of another size than their own.
add_simulated_host(no52028 52028)
add_simulated_host(no30120 30120)
add_simulated_host(no52158 52158)
add_simulated_host(unsized 52133 52356 52363)
# A host that declares 52374 with six arguments and 52361 with seven.
add_simulated_host(zero52361 DEFINES SIMHOST_ZERO_TO_52361)
