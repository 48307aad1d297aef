# The commit a build is made from, for what the release dates and names by it
# (the package's entry times and release notes, the manual pages' date):
# COMMIT_FACTS, a file of one line "HASH TIME STATE", HASH the commit's 40
# hex digits, TIME its committer time in seconds since 1970 (UTC), STATE
# "clean", or "changed" when the checkout differs from the commit.
#
# Read at every build, not when configuring, so that a commit made after
# configuring is the one a build names; the file is rewritten only when a
# fact changes, so that nothing is remade otherwise. In a git checkout git
# gives the facts; in a tree made by `git archive` (scripts/reproducible.sh
# builds one) cmake/commit.txt, which git fills as it writes the tree
# (export-subst in .gitattributes). A tree with neither refuses the build.
#
# Included, it adds the target commit_facts; run with -P
# (-DSOURCE=... -DOUT=...), it writes OUT.
if(CMAKE_SCRIPT_MODE_FILE)
    find_program(GIT git)
    set(from_git FALSE)
    if(GIT AND EXISTS ${SOURCE}/.git)
        execute_process(COMMAND ${GIT} -C ${SOURCE} log -1 --format=%H\ %ct
                        OUTPUT_VARIABLE facts OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
        if(status EQUAL 0)
            set(from_git TRUE)
            # The build folder is ignored by the checkout (.gitignore).
            execute_process(COMMAND ${GIT} -C ${SOURCE} status --porcelain --untracked-files=normal
                            OUTPUT_VARIABLE changes RESULT_VARIABLE status)
            if(NOT status EQUAL 0)
                message(FATAL_ERROR "commit_facts: git status failed in ${SOURCE}")
            endif()
            if(changes STREQUAL "")
                string(APPEND facts " clean")
            else()
                string(APPEND facts " changed")
            endif()
        endif()
    endif()
    if(NOT from_git)
        file(READ ${SOURCE}/cmake/commit.txt facts)
        string(STRIP "${facts}" facts)
        # A tree that git archive did not write holds the placeholder as committed.
        if(NOT facts MATCHES "^[0-9a-f]+ [0-9]+$")
            message(FATAL_ERROR "commit_facts: ${SOURCE} is neither a git checkout nor a tree that "
                                "`git archive` wrote (cmake/commit.txt holds \"${facts}\"): "
                                "nothing tells which commit this is")
        endif()
        string(APPEND facts " clean")
    endif()
    if(NOT facts MATCHES "^[0-9a-f]+ [0-9]+ (clean|changed)$")
        message(FATAL_ERROR "commit_facts: no commit facts in ${SOURCE}: \"${facts}\"")
    endif()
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
