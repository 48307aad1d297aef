# add_man_page(PROGRAM RUNNER NAME INCLUDE [INSTALL]): PROGRAM.1, the manual
# page that help2man makes from the program's own --help and --version,
# which RUNNER runs (the program itself, or a wrapper that runs it under
# Wine); NAME is the page's one-line description, INCLUDE a help2man include
# file with the sections that --help has no room for (FILES, EXAMPLES, SEE
# ALSO). Remade whenever the program is. Dated by the commit the build is
# made from (help2man takes SOURCE_DATE_EPOCH), not by the month of the
# build. With INSTALL, installed into section 1 of the manual: only beside a
# program that is installed itself.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/commit_facts.cmake)
find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
    message(FATAL_ERROR "help2man is missing: run scripts/setup.sh")
endif()
function(add_man_page program runner name include)
    cmake_parse_arguments(PARSE_ARGV 4 page "INSTALL" "" "")
    set(page ${CMAKE_CURRENT_BINARY_DIR}/${program}.1)
    add_custom_command(
        OUTPUT ${page}
        COMMAND sh -c "read -r commit time state <\"$0\" && SOURCE_DATE_EPOCH=$time exec \"$@\""
                ${COMMIT_FACTS} ${HELP2MAN} --no-info --name=${name} --include=${include} --output=${page} ${runner}
        DEPENDS ${program} ${include} ${COMMIT_FACTS}
        COMMENT "Making ${program}'s manual page from its --help"
        VERBATIM)
    add_custom_target(${program}_man_page ALL DEPENDS ${page})
    add_dependencies(${program}_man_page commit_facts)
    if(page_INSTALL)
        install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
endfunction()
