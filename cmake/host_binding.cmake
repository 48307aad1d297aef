# The binding table and the host services' code are generated from their
# data files while configuring (the host's types are wanted natively too,
# where the simulator's readers are fuzzed): the simulated host's export
# list is read then too. A change to a data file or to the generator
# configures again; a file whose text stays the same is left untouched.
set(HOST_TABLE ${CMAKE_SOURCE_DIR}/hostapi/host_table.txt)
set(HOST_SERVICES ${CMAKE_SOURCE_DIR}/hostapi/host_services.txt)
set(HOST_GENERATOR ${CMAKE_SOURCE_DIR}/tools/gen_host_binding.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${HOST_TABLE} ${HOST_SERVICES} ${HOST_GENERATOR} ${CMAKE_SOURCE_DIR}/tools/generated_file.py)
execute_process(
    COMMAND ${Python3_EXECUTABLE} ${HOST_GENERATOR} ${HOST_TABLE} ${HOST_SERVICES} ${GENERATED}
    RESULT_VARIABLE generated_status ERROR_VARIABLE generated_error)
if(NOT generated_status EQUAL 0)
    message(FATAL_ERROR "${generated_error}")
endif()
