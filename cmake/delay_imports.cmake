# add_delay_imports(TARGET LIST): links into TARGET the delay-import table
# made from LIST by tools/gen_delay_imports.py, and points the linked image's
# delay-import directory at it.
function(add_delay_imports target list)
    get_filename_component(stem ${list} NAME_WE)
    set(out ${GENERATED}/${stem}.S)
    add_custom_command(
        OUTPUT ${out}
        COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/gen_delay_imports.py ${list} ${out}
        DEPENDS ${list} ${CMAKE_SOURCE_DIR}/tools/gen_delay_imports.py ${CMAKE_SOURCE_DIR}/tools/generated_file.py
        COMMENT "Generating the delay-import table from ${stem}")
    target_sources(${target} PRIVATE ${out})
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/set_data_directories.py $<TARGET_FILE:${target}>
        VERBATIM)
endfunction()
