# The commit a build is made from: the one home of where it is read from.
# Its facts are one line "HASH TIME STATE": HASH the commit's 40 hex
# digits, TIME its committer time in seconds since 1970 (UTC), STATE
# "clean", or "changed" when the checkout differs from the commit.
#
# In a git checkout (the source folder the top of one) git gives them; in a
# tree made by `git archive` (scripts/reproducible.sh builds one)
# cmake/commit.txt, which git fills as it writes the tree (export-subst in
# .gitattributes). A tree with neither is refused: what is named and dated
# by the commit would be made up.
#
# Two readings of the same facts:
# - when configuring (read_commit_facts), for the version resource's build
#   number and the image's time stamps (cmake/version_resource.cmake);
# - at every build (the target commit_facts writing COMMIT_FACTS), for what
#   the release dates and names by it and what must see a change made after
#   configuring: the package's entry times and release notes, the manual
#   pages' date. The file is rewritten only when a fact changes, so that
#   nothing is remade otherwise.
#
# Run with -P (-DSOURCE=... -DOUT=...), it writes OUT.

# read_commit_facts(SOURCE OUT_VARIABLE [RECONFIGURE_ON_COMMIT]): the facts'
# line for SOURCE; with RECONFIGURE_ON_COMMIT, a commit in its checkout makes
# the build configure again.
function(read_commit_facts source out)
    find_program(GIT git)
    set(checkout "")
    if(GIT)
        execute_process(COMMAND ${GIT} -C ${source} rev-parse --show-toplevel
                        OUTPUT_VARIABLE checkout OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    # A copy of the tree inside another checkout is no checkout of its own.
    file(REAL_PATH ${source} source_folder)
    if(checkout AND EXISTS ${checkout})
        file(REAL_PATH ${checkout} checkout)
    endif()
    if(checkout AND checkout STREQUAL source_folder)
        execute_process(COMMAND ${GIT} -C ${source} log -1 "--format=%H %ct" HEAD
                        OUTPUT_VARIABLE facts OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
        set(from "git")
        if(ARGV2 STREQUAL "RECONFIGURE_ON_COMMIT")
            # HEAD, the branch it names and the packed refs: a commit changes one.
            execute_process(COMMAND ${GIT} -C ${source} symbolic-ref -q HEAD
                            OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            foreach(ref HEAD packed-refs ${branch})
                execute_process(COMMAND ${GIT} -C ${source} rev-parse --path-format=absolute --git-path ${ref}
                                OUTPUT_VARIABLE ref_file OUTPUT_STRIP_TRAILING_WHITESPACE)
                if(EXISTS ${ref_file})
                    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ref_file})
                endif()
            endforeach()
        endif()
        if(status EQUAL 0)
            # The build folder is ignored by the checkout (.gitignore).
            execute_process(COMMAND ${GIT} -C ${source} status --porcelain --untracked-files=normal
                            OUTPUT_VARIABLE changes RESULT_VARIABLE status)
        endif()
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "git gave no commit and time for ${source}")
        endif()
    else()
        file(READ ${source}/cmake/commit.txt facts)
        string(STRIP "${facts}" facts)
        set(from "cmake/commit.txt")
        set(changes "")
        if(facts MATCHES "Format:")
            message(FATAL_ERROR "What is named and dated by the commit built (the build number, the time "
                "stamps, the package) comes from that commit, and this tree names none: ${source} is not the "
                "top of a git checkout, and cmake/commit.txt was not filled by `git archive` (it still reads "
                "\"${facts}\"). Build from a git checkout or from `git archive` of a commit.")
        endif()
    endif()
    if(NOT facts MATCHES "^[0-9a-f]+ [0-9]+$")
        message(FATAL_ERROR "${from} gave no commit and time, but \"${facts}\"")
    endif()
    if(changes STREQUAL "")
        set(${out} "${facts} clean" PARENT_SCOPE)
    else()
        set(${out} "${facts} changed" PARENT_SCOPE)
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    read_commit_facts(${SOURCE} facts)
    file(WRITE ${OUT}.new "${facts}\n")
    file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
    file(REMOVE ${OUT}.new)
    return()
endif()

include_guard(GLOBAL)
set(COMMIT_FACTS ${CMAKE_BINARY_DIR}/commit-facts.txt)
add_custom_target(commit_facts
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DOUT=${COMMIT_FACTS}
            -P ${CMAKE_SOURCE_DIR}/cmake/commit_facts.cmake
    BYPRODUCTS ${COMMIT_FACTS}
    COMMENT "Reading the commit the build is made from"
    VERBATIM)
