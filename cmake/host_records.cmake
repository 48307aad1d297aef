# host_records: the header of the records and bytes that the host and the
# plug-in share, generated from hostapi/host_records.txt by
# tools/gen_host_records.py while configuring, for every target on either
# side (hostapi/host_services.h includes it); a change to the data file or
# to the generator configures again.
set(HOST_RECORDS ${CMAKE_SOURCE_DIR}/hostapi/host_records.txt)
set(HOST_RECORDS_GENERATOR ${CMAKE_SOURCE_DIR}/tools/gen_host_records.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${HOST_RECORDS} ${HOST_RECORDS_GENERATOR} ${CMAKE_SOURCE_DIR}/tools/generated_file.py)
execute_process(
    COMMAND ${Python3_EXECUTABLE} ${HOST_RECORDS_GENERATOR} ${HOST_RECORDS} ${GENERATED}/hostapi/host_records.h
    RESULT_VARIABLE records_status ERROR_VARIABLE records_error)
if(NOT records_status EQUAL 0)
    message(FATAL_ERROR "${records_error}")
endif()
add_library(host_records INTERFACE)
target_include_directories(host_records INTERFACE ${GENERATED})
