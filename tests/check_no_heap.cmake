# Fails when an object of the plug-in refers to a heap allocation function.
execute_process(COMMAND ${NM} -u ${OBJECTS} OUTPUT_VARIABLE undefined COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]*( _malloc| _calloc| _realloc| __Znwj| __Znaj| __imp__HeapAlloc@12| __imp__LocalAlloc@8| __imp__GlobalAlloc@8)[^\n]*" found "${undefined}")
if(found)
    message(FATAL_ERROR "the plug-in's code refers to the heap:\n${found}")
endif()
list(LENGTH OBJECTS count)
message(STATUS "${count} objects, none refers to the heap")
