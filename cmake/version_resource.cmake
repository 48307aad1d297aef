# kvx_manager.dll's version resource (plugin/version.rc.in), its numbers from
# the project's version and the commit built, compiled by the MinGW resource
# compiler.
#
# The commit built: its hash (KVX_COMMIT) and its committer time in seconds
# since 1970 (KVX_COMMIT_TIME, the image's and the PDB's time stamp). Taken,
# in this order:
# - as given on the command line (-DKVX_COMMIT=... -DKVX_COMMIT_TIME=...),
#   as the tests' build of a planted copy of the sources gives it;
# - from git, when the source folder is the top of a git checkout; the
#   build configures again when HEAD moves;
# - from cmake/commit.txt, which `git archive` fills (export-subst in
#   .gitattributes), in an archive's tree.
# A tree with none of them is refused: its build number would be made up.
#
# The build number, FileVersion's fourth field, is the commit hash's first
# 16 bits (its first four hex digits): the same in every build of one commit,
# another for another commit but for one in 65,536. Two commits that share
# those digits carry the same FileVersion; ProductVersion's text names the
# commit (12 hex digits), and tells them apart.
set(COMMIT_FILE ${CMAKE_SOURCE_DIR}/cmake/commit.txt)
if(NOT DEFINED KVX_COMMIT OR NOT DEFINED KVX_COMMIT_TIME)
    find_package(Git QUIET)
    set(checkout "")
    if(GIT_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} rev-parse --show-toplevel
                        OUTPUT_VARIABLE checkout OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    file(REAL_PATH ${CMAKE_SOURCE_DIR} source_folder)
    if(checkout AND EXISTS ${checkout})
        file(REAL_PATH ${checkout} checkout)
    endif()
    if(checkout STREQUAL source_folder)
        execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} log -1 "--format=%H %ct" HEAD
                        OUTPUT_VARIABLE commit_line OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
        set(commit_source "git")
        # HEAD, the branch it names and the packed refs: a commit changes one.
        foreach(ref HEAD packed-refs)
            execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} rev-parse --path-format=absolute --git-path ${ref}
                            OUTPUT_VARIABLE ref_file OUTPUT_STRIP_TRAILING_WHITESPACE)
            if(EXISTS ${ref_file})
                set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ref_file})
            endif()
        endforeach()
        execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} symbolic-ref -q HEAD
                        OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(branch)
            execute_process(COMMAND ${GIT_EXECUTABLE} -C ${CMAKE_SOURCE_DIR} rev-parse --path-format=absolute --git-path ${branch}
                            OUTPUT_VARIABLE ref_file OUTPUT_STRIP_TRAILING_WHITESPACE)
            if(EXISTS ${ref_file})
                set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ref_file})
            endif()
        endif()
    else()
        file(READ ${COMMIT_FILE} commit_line)
        string(STRIP "${commit_line}" commit_line)
        set(commit_source "cmake/commit.txt")
        set(status 0)
        if(commit_line MATCHES "Format:")
            message(FATAL_ERROR "The build number and time stamp come from the commit built, and this tree "
                "names none: ${CMAKE_SOURCE_DIR} is not the top of a git checkout, and cmake/commit.txt was not "
                "filled by `git archive` (it still reads \"${commit_line}\"). Build from a git checkout or from "
                "`git archive` of a commit, or give -DKVX_COMMIT=HASH -DKVX_COMMIT_TIME=SECONDS.")
        endif()
    endif()
    if(NOT status EQUAL 0 OR NOT commit_line MATCHES "^([0-9a-f]+) ([0-9]+)$")
        message(FATAL_ERROR "${commit_source} gave no commit and time, but \"${commit_line}\"")
    endif()
    set(KVX_COMMIT ${CMAKE_MATCH_1})
    set(KVX_COMMIT_TIME ${CMAKE_MATCH_2})
endif()
if(NOT KVX_COMMIT MATCHES "^[0-9a-f]+$" OR NOT KVX_COMMIT_TIME MATCHES "^[0-9]+$")
    message(FATAL_ERROR "KVX_COMMIT \"${KVX_COMMIT}\" is no hash, or KVX_COMMIT_TIME \"${KVX_COMMIT_TIME}\" no time")
endif()
string(LENGTH ${KVX_COMMIT} commit_length)
if(commit_length LESS 12)
    message(FATAL_ERROR "KVX_COMMIT \"${KVX_COMMIT}\" is shorter than the 12 hex digits ProductVersion names")
endif()
string(SUBSTRING ${KVX_COMMIT} 0 12 KVX_COMMIT_SHORT)
string(SUBSTRING ${KVX_COMMIT} 0 4 build_number_hex)
math(EXPR KVX_BUILD_NUMBER "0x${build_number_hex}" OUTPUT_FORMAT DECIMAL)

include(cmake/generated_banner.cmake)
generated_banner(VERSION_RESOURCE_BANNER cmake/version_resource.cmake "//" plugin/version.rc.in)
configure_file(${CMAKE_SOURCE_DIR}/plugin/version.rc.in ${GENERATED}/kvx_manager_version.rc @ONLY)
target_sources(kvx_manager PRIVATE ${GENERATED}/kvx_manager_version.rc)
