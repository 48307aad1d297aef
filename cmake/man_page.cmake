# add_man_page(PROGRAM RUNNER NAME INCLUDE): PROGRAM.1, the manual page that
# help2man makes from the program's own --help and --version, which RUNNER
# runs (the program itself, or a wrapper that runs it under Wine); NAME is
# the page's one-line description, INCLUDE a help2man include file with the
# sections that --help has no room for. Remade whenever the program is;
# installed into section 1 of the manual.
include(GNUInstallDirs)
find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
    message(FATAL_ERROR "help2man is missing: run scripts/setup.sh")
endif()
function(add_man_page program runner name include)
    set(page ${CMAKE_CURRENT_BINARY_DIR}/${program}.1)
    add_custom_command(
        OUTPUT ${page}
        COMMAND ${HELP2MAN} --no-info --name=${name} --include=${include} --output=${page} ${runner}
        DEPENDS ${program} ${include}
        COMMENT "Making ${program}'s manual page from its --help"
        VERBATIM)
    add_custom_target(${program}_man_page ALL DEPENDS ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
