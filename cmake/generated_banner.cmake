# generated_banner(VAR GENERATOR COMMENT SOURCE...): sets VAR to the first
# line of a file that GENERATOR writes from the SOURCEs, in the form
# tools/generated_file.py gives every generated file; COMMENT is the
# file's comment form ("//", "#", ";" or "/*").
function(generated_banner var generator comment)
    execute_process(
        COMMAND ${Python3_EXECUTABLE} -c
                "import sys; sys.path.insert(0, sys.argv[1]); from generated_file import banner; print(banner(sys.argv[2], sys.argv[4:], sys.argv[3]), end='')"
                ${CMAKE_SOURCE_DIR}/tools ${generator} "${comment}" ${ARGN}
        OUTPUT_VARIABLE line RESULT_VARIABLE status ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "generated_banner: ${error}")
    endif()
    set(${var} "${line}" PARENT_SCOPE)
endfunction()
