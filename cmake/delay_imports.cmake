# add_delay_imports(TARGET LIST): links into TARGET the delay-import table
# made from LIST by tools/gen_delay_imports.py, and points the linked image's
# delay-import directory at it: tools/finish_image.py, the one step after
# the link, which also sets the other directories and leaves out of the
# file the zeros that the image's symbols mark. The link depends on it, so
# that an edit to it makes the image again.
function(add_delay_imports target list)
    get_filename_component(stem ${list} NAME_WE)
    set(out ${GENERATED}/${stem}.S)
    add_custom_command(
        OUTPUT ${out}
        COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/gen_delay_imports.py ${list} ${out}
        DEPENDS ${list} ${CMAKE_SOURCE_DIR}/tools/gen_delay_imports.py ${CMAKE_SOURCE_DIR}/tools/generated_file.py
        COMMENT "Generating the delay-import table from ${stem}")
    target_sources(${target} PRIVATE ${out})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/tools/finish_image.py)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/finish_image.py $<TARGET_FILE:${target}>
        VERBATIM)
endfunction()
